// Fem_Matrix: construction, sizing and release of the three value sets,
// assembly stores and queries. Stores find their entry by a linear scan of
// one row; nothing here allocates except the initiation operations and the
// matrix sum. Products, constraints and printers live in their own files.
#include "Fem_Matrix.h"

#include "detail/matrix_checks.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

using corvex_detail::require_index;

namespace {

constexpr const char* kIncompatiblePrinted = " Error: non compatible matrix dimension and size.\n";
constexpr const char* kIncompatibleMessage = "Error: non compatible matrix dimension and size.";
constexpr int kIncompatibleType = 21;
constexpr int kIncompatibleCode = 1052003;
constexpr const char* kStructureWrong = "Error: The matrix structure is wrong!\n";
constexpr const char* kSumMessage =
    "Error: matrices have different structures and can not be added.";
constexpr int kSumType = 11;
constexpr int kSumCode = 1052003;
constexpr const char* kTermMissing = " %d %d %f\n";

template <class T> T* new_zeroed(int count)
{
    return new T[count]();
}

template <class T> void release(T*& array)
{
    delete[] array;
    array = nullptr;
}

template <class T> void copy_array(T* dst, const T* src, int count)
{
    if (dst != nullptr && src != nullptr && count > 0)
        std::copy(src, src + count, dst);
}

void require_sizes(const char* operation, int n, int nnz)
{
    require_index(operation, "dimension", n, INT_MAX);
    require_index(operation, "stored count", nnz, INT_MAX);
}

// The checks of initiation2, initiation2_COO and initiation3.
void require_same_sizes(const Fem_Matrix& m, int n, int nnz)
{
    if (n == m.dim && nnz == m.size)
        return;
    std::printf("%s", kIncompatiblePrinted);
    throw yExceptionLib(kIncompatibleType, kIncompatibleCode, "%s", kIncompatibleMessage);
}

// First stored position of column j in row i, or -1.
int find_in_row(const Fem_Matrix& m, int i, int j)
{
    const int end = m.row_start[i + 1];
    for (int k = m.row_start[i]; k < end; ++k)
        if (m.col_index[k] == j)
            return k;
    return -1;
}

// Coordinate store into row i: every position scanned up to the match
// learns its row.
void store_coo(Fem_Matrix& m, double* values, int i, int j, double a)
{
    const int end = m.row_start[i + 1];
    for (int k = m.row_start[i]; k < end; ++k) {
        m.row_index[k] = i;
        if (m.col_index[k] == j) {
            values[k] += a;
            return;
        }
    }
}

// Symmetric store: the diagonal apart, the strict upper triangle in the
// rows; stores below the diagonal are ignored.
void store_symmetric(Fem_Matrix& m, double* diag, double* values, int i, int j, double a)
{
    if (j == i) {
        diag[i] += a;
    } else if (j > i) {
        const int k = find_in_row(m, i, j);
        if (k >= 0)
            values[k] += a;
    }
}

} // namespace

Fem_Matrix::Fem_Matrix()
    : row_start(nullptr), row_index(nullptr), col_index(nullptr), diagonal(nullptr), terms(nullptr),
      rhs(nullptr), diagonal2(nullptr), terms2(nullptr), rhs2(nullptr), diagonal3(nullptr),
      terms3(nullptr), rhs3(nullptr), dim(0), size(0), coo(false), symmetric(true)
{
}

Fem_Matrix::Fem_Matrix(Fem_Matrix* other) : Fem_Matrix()
{
    row_start = other->row_start;
    row_index = other->row_index;
    col_index = other->col_index;
    diagonal = other->diagonal;
    terms = other->terms;
    rhs = other->rhs;
    dim = other->dim;
    size = other->size;
    coo = other->coo;
    symmetric = other->symmetric;
}

Fem_Matrix::~Fem_Matrix() = default;

void Fem_Matrix::initiation(int n, int nnz)
{
    require_sizes("Fem_Matrix::initiation", n, nnz);
    dim = n;
    size = nnz;
    row_start = new_zeroed<int>(n + 1);
    col_index = new_zeroed<int>(nnz);
    diagonal = new_zeroed<double>(n);
    terms = new_zeroed<double>(nnz);
    rhs = new_zeroed<double>(n);
}

void Fem_Matrix::initiation_COO(int n, int nnz)
{
    require_sizes("Fem_Matrix::initiation_COO", n, nnz);
    initiation(n, nnz);
    row_index = new_zeroed<int>(nnz);
    coo = true;
    symmetric = false;
}

void Fem_Matrix::initiation2(int n, int nnz)
{
    require_same_sizes(*this, n, nnz);
    diagonal2 = new_zeroed<double>(n);
    terms2 = new_zeroed<double>(nnz);
    rhs2 = new_zeroed<double>(n);
}

void Fem_Matrix::initiation2_COO(int n, int nnz)
{
    initiation2(n, nnz);
    coo = true;
}

void Fem_Matrix::initiation3(int n, int nnz)
{
    require_same_sizes(*this, n, nnz);
    diagonal3 = new_zeroed<double>(n);
    terms3 = new_zeroed<double>(nnz);
    rhs3 = new_zeroed<double>(n);
}

void Fem_Matrix::initiation_value(int n, int nnz)
{
    require_sizes("Fem_Matrix::initiation_value", n, nnz);
    if (row_start == nullptr || col_index == nullptr)
        std::printf("%s", kStructureWrong);
    dim = n;
    size = nnz;
    diagonal = new_zeroed<double>(n);
    terms = new_zeroed<double>(nnz);
    rhs = new_zeroed<double>(n);
}

void Fem_Matrix::initiation_value_COO(int n, int nnz, bool own_rhs)
{
    require_sizes("Fem_Matrix::initiation_value_COO", n, nnz);
    if (row_start == nullptr || col_index == nullptr || row_index == nullptr)
        std::printf("%s", kStructureWrong);
    dim = n;
    size = nnz;
    diagonal = new_zeroed<double>(n);
    terms = new_zeroed<double>(nnz);
    if (own_rhs)
        rhs = new_zeroed<double>(n);
}

void Fem_Matrix::matrix_clear()
{
    release(row_start);
    release(row_index);
    release(col_index);
    release(diagonal);
    release(terms);
    release(rhs);
}

void Fem_Matrix::matrix2_clear()
{
    release(diagonal2);
    release(terms2);
    release(rhs2);
}

void Fem_Matrix::matrix3_clear()
{
    release(diagonal3);
    release(terms3);
    release(rhs3);
}

void Fem_Matrix::matrix_clear_value()
{
    release(diagonal);
    release(terms);
    release(rhs);
}

void Fem_Matrix::matrix_clear_value_COO(bool own_rhs)
{
    release(diagonal);
    release(terms);
    if (own_rhs)
        release(rhs);
    else
        rhs = nullptr;
}

void Fem_Matrix::matrix_reevaluation(bool clear_rhs)
{
    if (diagonal != nullptr)
        std::fill(diagonal, diagonal + dim, 0.0);
    if (terms != nullptr)
        std::fill(terms, terms + size, 0.0);
    if (clear_rhs)
        set_rhs_zero();
}

void Fem_Matrix::set_rhs_zero()
{
    if (rhs != nullptr)
        std::fill(rhs, rhs + dim, 0.0);
}

void Fem_Matrix::set_dim(int n)
{
    dim = n;
}

void Fem_Matrix::set_size(int nnz)
{
    size = nnz;
}

void Fem_Matrix::duplicate(Fem_Matrix* src)
{
    constexpr const char* op = "Fem_Matrix::duplicate";
    if (src->dim != dim)
        corvex_detail::throw_size_error(op, "dimension", src->dim, dim);
    if (src->size != size)
        corvex_detail::throw_size_error(op, "stored count", src->size, size);
    copy_array(row_start, src->row_start, dim + 1);
    copy_array(diagonal, src->diagonal, dim);
    copy_array(rhs, src->rhs, dim);
    copy_array(row_index, src->row_index, size);
    copy_array(col_index, src->col_index, size);
    copy_array(terms, src->terms, size);
}

Fem_Matrix& Fem_Matrix::operator=(Fem_Matrix& src)
{
    if (&src == this)
        return *this;
    if (dim > 0 || size > 0) {
        matrix_clear();
        matrix2_clear();
        matrix3_clear();
    }
    dim = src.dim;
    size = src.size;
    const bool src_coo = src.coo;
    const bool src_symmetric = src.symmetric;
    if (src_coo)
        initiation_COO(dim, size);
    else
        initiation(dim, size);
    if (src.terms2 != nullptr) {
        if (src_coo)
            initiation2_COO(dim, size);
        else
            initiation2(dim, size);
    }
    coo = src_coo;
    symmetric = src_symmetric;
    duplicate(&src);
    copy_array(diagonal2, src.diagonal2, dim);
    copy_array(terms2, src.terms2, size);
    copy_array(rhs2, src.rhs2, dim);

    src.matrix_clear();
    src.matrix2_clear();
    src.matrix3_clear();
    delete &src;
    return *this;
}

Fem_Matrix& Fem_Matrix::operator+(Fem_Matrix& other)
{
    if (dim != other.dim || size != other.size || coo != other.coo || symmetric != other.symmetric)
        throw yExceptionLib(kSumType, kSumCode, "%s", kSumMessage);
    constexpr const char* op = "Fem_Matrix::operator+";
    for (const Fem_Matrix* m : {this, &other})
        if (m->diagonal == nullptr || m->terms == nullptr || m->rhs == nullptr)
            corvex_detail::throw_missing_array(op, "first value set");
    if (row_start == nullptr || col_index == nullptr || (coo && row_index == nullptr))
        corvex_detail::throw_missing_array(op, "pattern");

    auto sum = std::make_unique<Fem_Matrix>();
    if (coo)
        sum->initiation_COO(dim, size);
    else
        sum->initiation(dim, size);
    const bool both_second = terms2 != nullptr && other.terms2 != nullptr && diagonal2 != nullptr &&
                             other.diagonal2 != nullptr && rhs2 != nullptr && other.rhs2 != nullptr;
    if (both_second)
        sum->initiation2(dim, size);
    sum->coo = coo;
    sum->symmetric = symmetric;

    copy_array(sum->row_start, row_start, dim + 1);
    copy_array(sum->col_index, col_index, size);
    copy_array(sum->row_index, row_index, size);
    for (int i = 0; i < dim; ++i) {
        sum->diagonal[i] = diagonal[i] + other.diagonal[i];
        sum->rhs[i] = rhs[i] + other.rhs[i];
    }
    for (int k = 0; k < size; ++k)
        sum->terms[k] = terms[k] + other.terms[k];
    if (both_second) {
        for (int i = 0; i < dim; ++i) {
            sum->diagonal2[i] = diagonal2[i] + other.diagonal2[i];
            sum->rhs2[i] = rhs2[i] + other.rhs2[i];
        }
        for (int k = 0; k < size; ++k)
            sum->terms2[k] = terms2[k] + other.terms2[k];
    }
    return *sum.release();
}

void Fem_Matrix::mat_store(int i, int j, double a, double v)
{
    require_index("Fem_Matrix::mat_store", "row", i, dim);
    if (j < 0) {
        rhs[i] -= a * v;
    } else if (coo) {
        if (j == i)
            diagonal[i] += a;
        store_coo(*this, terms, i, j, a);
    } else {
        store_symmetric(*this, diagonal, terms, i, j, a);
    }
}

void Fem_Matrix::mat2_store(int i, int j, double a, double v)
{
    constexpr const char* op = "Fem_Matrix::mat2_store";
    require_index(op, "row", i, dim);
    if (terms2 == nullptr)
        corvex_detail::throw_missing_array(op, "second value set");
    if (j < 0)
        rhs2[i] -= a * v;
    else if (coo)
        store_coo(*this, terms2, i, j, a);
    else
        store_symmetric(*this, diagonal2, terms2, i, j, a);
}

// rhs3 accumulates -M3 v over every column, prescribed or free.
void Fem_Matrix::mat3_store(int i, int j, double a, double v)
{
    constexpr const char* op = "Fem_Matrix::mat3_store";
    require_index(op, "row", i, dim);
    if (terms3 == nullptr)
        corvex_detail::throw_missing_array(op, "third value set");
    rhs3[i] -= a * v;
    if (j >= 0)
        store_symmetric(*this, diagonal3, terms3, i, j, a);
}

// Out-of-range indices count as a pair outside the pattern.
int Fem_Matrix::add_term(int i, int j, double a)
{
    const int r = std::min(i, j);
    const int c = std::max(i, j);
    if (r >= 0 && c < dim) {
        if (i == j) {
            diagonal[i] += a;
            return 1;
        }
        const int k = find_in_row(*this, r, c);
        if (k >= 0) {
            terms[k] += a;
            return 1;
        }
    }
    std::printf(kTermMissing, i, j, a);
    return 0;
}

void Fem_Matrix::add_rhs(int i, double a)
{
    require_index("Fem_Matrix::add_rhs", "row", i, dim);
    rhs[i] += a;
}

double Fem_Matrix::get_mat_value(int i, int j)
{
    require_index("Fem_Matrix::get_mat_value", "row", i, dim);
    const int k = find_in_row(*this, i, j);
    return k >= 0 ? terms[k] : 0.0;
}

double Fem_Matrix::get_mat_value2(int i, int j)
{
    require_index("Fem_Matrix::get_mat_value2", "row", i, dim);
    if (terms2 == nullptr)
        return 0.0;
    const int k = find_in_row(*this, i, j);
    return k >= 0 ? terms2[k] : 0.0;
}

int Fem_Matrix::get_row(int k)
{
    if (coo || !symmetric || k < 0 || k >= size || row_start == nullptr)
        return -1;
    // The last row starting at or before k: empty rows share a start.
    const int* first_after = std::upper_bound(row_start, row_start + dim + 1, k);
    return static_cast<int>(first_after - row_start) - 1;
}
