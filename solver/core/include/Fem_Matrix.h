// The sparse matrix of every formulation: compressed rows (symmetric storage
// keeps the diagonal apart and the strict upper triangle in the rows) or
// coordinate storage, with up to three value sets on one pattern. The data
// members are read and written directly by the solver libraries, so their
// order is fixed. Arrays are released only by the clear operations and the
// assignment operator; the destructor releases nothing (matrices share arrays
// through shallow copies).
#pragma once

#include <complex>
#include <vector>

class Fem_LinEqn;

class Fem_Matrix {
public:
    int* row_start;   // dim + 1 row starts (profile form: column starts)
    int* row_index;   // size rows of the stored entries; coordinate storage only
    int* col_index;   // size columns of the stored entries
    double* diagonal; // first set
    double* terms;
    double* rhs;
    double* diagonal2; // second set: imaginary parts, or a second real matrix
    double* terms2;
    double* rhs2;
    double* diagonal3; // third set: a further matrix on the same pattern
    double* terms3;
    double* rhs3;
    int dim;  // number of rows n
    int size; // number of stored entries
    bool coo;
    bool symmetric;

    // --- construction, sizing and release ---------------------------------

    // Empty symmetric-storage matrix.
    Fem_Matrix();
    // Shares other's pattern and first set (pointers copied); no second or
    // third set.
    explicit Fem_Matrix(Fem_Matrix* other);
    // Releases nothing.
    ~Fem_Matrix();

    // Allocates pattern and first set, zeroed; flags unchanged. Does not
    // release arrays already present. Throws yExceptionLib on n or nnz < 0.
    void initiation(int n, int nnz);
    // As initiation plus row_index; switches to coordinate storage.
    void initiation_COO(int n, int nnz);
    // Allocate the second (third) set, zeroed. Throw yExceptionLib 1052003
    // when n or nnz differ from dim or size.
    void initiation2(int n, int nnz);
    void initiation2_COO(int n, int nnz);
    void initiation3(int n, int nnz);
    // Allocate only the first value set for a pattern already in place.
    void initiation_value(int n, int nnz);
    void initiation_value_COO(int n, int nnz, bool own_rhs);
    // Release pattern and first set (matrix_clear), second, third set.
    void matrix_clear();
    void matrix2_clear();
    void matrix3_clear();
    void matrix_clear_value();
    void matrix_clear_value_COO(bool own_rhs);
    // Zero diagonal and terms (and rhs when clear_rhs); the pattern stays.
    void matrix_reevaluation(bool clear_rhs);
    void set_rhs_zero();
    void set_dim(int n);
    void set_size(int nnz);
    // Copies src's pattern and first set into this matrix's existing arrays,
    // which must have src's sizes (yExceptionLib 1052003 otherwise).
    void duplicate(Fem_Matrix* src);
    // Copies src (pattern, first and second set), then releases src's arrays
    // and deletes src: src must be a heap object, such as a sum.
    Fem_Matrix& operator=(Fem_Matrix& src);
    // A new heap matrix holding the sum; the caller owns it. Throws
    // yExceptionLib (11, 1052003) when the structures differ.
    Fem_Matrix& operator+(Fem_Matrix& other);

    // --- assembly: j < 0 marks a prescribed dof of known value v ------------

    void mat_store(int i, int j, double a, double v);
    void mat2_store(int i, int j, double a, double v);
    void mat3_store(int i, int j, double a, double v);
    // Adds a to (i, j) of the symmetric matrix; 0 when not in the pattern.
    int add_term(int i, int j, double a);
    void add_rhs(int i, double a);

    // --- products: y is cleared first ----------------------------------------

    // y = A x over symmetric storage, rows and columns below n.
    void mat_vec(int n, const double* x, double* y);
    void mat2_vec(int n, const double* x, double* y);
    // y = (A1 + i A2) x over symmetric storage, no conjugation.
    void mat_vec(int n, const std::complex<double>* x, std::complex<double>* y);
    // y = A x over full rows (coordinate storage or another full-row form).
    void mat_vec_nosym(int n, const double* x, double* y);
    void mat2_vec_nosym(int n, const double* x, double* y);
    // Coordinate products over the first count stored entries; y has dim.
    void mat_vec_COO(int count, const double* x, double* y);
    void mat2_vec_COO(int count, const double* x, double* y);
    void mat_tvec_COO(int count, const double* x, double* y);
    void mat_vec_COO_complex(const std::complex<double>* x, std::complex<double>* y);
    // Block products of the symmetric matrix, B = A[r0..r1, c0..c1] with
    // c0 >= r0 and c1 >= r1 (yExceptionLib 1052004 otherwise).
    void submat_vec(int r0, int r1, int c0, int c1, const double* x, double* y);
    void submat_vec2(int r0, int r1, int c0, int c1, const double* x, double*& y);
    void subvec_mat(int r0, int r1, int c0, int c1, const double* x, double* y);
    void subvec_mat2(int r0, int r1, int c0, int c1, const double* x, double* y);

    // --- queries ---------------------------------------------------------------

    // Value stored at (i, j), searched in row i only; 0 when absent.
    double get_mat_value(int i, int j);
    double get_mat_value2(int i, int j);
    // Row holding stored position k; -1 outside symmetric storage or range.
    int get_row(int k);

    // --- constraints and profile form -------------------------------------------

    // Eliminates dof[0] of each equation, in order (symmetric storage).
    // Throws yExceptionLib 1052005 when a needed position is missing.
    void add_constraint(std::vector<Fem_LinEqn*> eqs);
    // Fills a freshly constructed matrix with this one in profile form.
    void matrix_to_profile(Fem_Matrix* profile);

    // --- printers: files are named prefix + "/" + a fixed name ------------------

    void matrix_print(const char* prefix);
    void matrix_print();
    void matrix_print_row(int i);
    void matrix2_print(const char* prefix);
    void matrix_component_print(const char* prefix);
    void matrix2_component_print(const char* prefix);
    void matrix_component_print_coo(const char* prefix);
    void matrix2_component_print_coo(const char* prefix);
    void rhs_print(const char* prefix);
    void rhs2_print(const char* prefix);
    // Row i with every stored entry of row or column i, to "matrix_equation".
    void matrix_equation_print(int i);
};
