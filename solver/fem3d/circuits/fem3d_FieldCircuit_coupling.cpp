// The coordinate-storage blocks of the field-circuit coupling. Entries are
// written in the stated order into the row, column and first-set value
// arrays of already-allocated coordinate matrices; the counts go back to
// the caller, which passes them to the products and solves. Every write is
// checked against the target's capacity (its `size`).
#include "fem3d_FieldCircuit.h"

#include "Fem_Matrix.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/text_buffer.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

namespace vd = voluna::detail;

// Couplings of this magnitude or below get no entry, which keeps near-zero links out of the
// pattern and out of the counts.
constexpr double kCouplingFloor = 1e-15;
// Row k of P couples unknown nf + k, so any coupled entry needs n to be at least nf + k + 1.
constexpr int kLinkedCircuits = 3;
constexpr const char* kCannotOpen = "can not open %s!\n";
constexpr const char* kFull =
    "field-circuit coupling: the coordinate matrix %s holds %d entries, %d are written";
constexpr const char* kBadRow = "field-circuit coupling: link-matrix row %d is outside 0 to %d";

// Appends entries to a coordinate matrix, refusing to pass its capacity.
class CooSink {
public:
    // The sink borrows the matrix and the name without owning them, so both must outlive it.
    CooSink(Fem_Matrix* m, const char* name, int start = 0) : m_(m), name_(name), k_(start) {}

    void add(int row, int column, double value)
    {
        // The test comes before the three writes. With a size of 10 the eleventh entry throws,
        // reporting 10 held and 11 written, and the first ten stay in the matrix.
        if (k_ >= m_->size)
            throw yException3D(vd::kInputErrorType, vd::kBadInputCode, kFull, name_, m_->size,
                               k_ + 1);
        m_->row_index[k_] = row;
        m_->col_index[k_] = column;
        m_->terms[k_] = value;
        ++k_;
    }
    int count() const { return k_; }

private:
    Fem_Matrix* m_;
    const char* name_;
    // Both the next free position and the running count. Repeated row and column pairs are
    // appended as separate entries, not merged.
    int k_;
};

// F's e entries into M as they stand and into S times a.
void copy_field(const Fem_Matrix* field, int e, double a, CooSink& M, CooSink& S)
{
    // The same k lands at the same position in M and S when both sinks start level, so the field
    // part has one pattern in both.
    for (int k = 0; k < e; ++k) {
        M.add(field->row_index[k], field->col_index[k], field->terms[k]);
        S.add(field->row_index[k], field->col_index[k], a * field->terms[k]);
    }
}

bool coupled(double p)
{
    return std::fabs(p) > kCouplingFloor;
}

// The coupling and circuit blocks of S (and of M when given) and of T.
void circuit_blocks(int nf, int n, double a, double b, double** P, double** Ra, double** Lb,
                    CooSink* M, CooSink& S, CooSink& T)
{
    // Across all the blocks S equals a times M plus T divided by b, entry by entry, so b must not
    // be zero. A change to one matrix has to be carried into the others.
    for (int j = 0; j < nf; ++j)
        for (int k = 0; k < kLinkedCircuits; ++k)
            if (coupled(P[k][j])) {
                if (M)
                    M->add(j, nf + k, -P[k][j]);
                S.add(j, nf + k, -a * P[k][j]);
            }
    // Only the diagonals of Ra and Lb are read. With a = 0.5, b = 0.01, Ra = 2 and Lb = 0.03, M
    // takes 2 and S takes 3 + 1 = 4.
    for (int r = nf; r < n; ++r) {
        const int m = r - nf;
        if (M)
            M->add(r, r, Ra[m][m]);
        S.add(r, r, Lb[m][m] / b + a * Ra[m][m]);
    }
    for (int k = 0; k < kLinkedCircuits; ++k)
        for (int j = 0; j < nf; ++j)
            if (coupled(P[k][j])) {
                T.add(nf + k, j, P[k][j]);
                S.add(nf + k, j, P[k][j] / b);
            }
    for (int r = nf; r < n; ++r)
        T.add(r, r, Lb[r - nf][r - nf]);
}

// Both conversions: each stored entry and its mirror, then the diagonal,
// which the last `apart` rows keep aside in `kept`.
int csr_to_coo(int n, int apart, const Fem_Matrix* csr, Fem_Matrix* coo, double* kept)
{
    for (int i = 0; i < n; ++i)
        coo->rhs[i] = csr->rhs[i];
    CooSink out(coo, "of the conversion");
    for (int j = 0; j < n; ++j) {
        for (int p = csr->row_start[j]; p < csr->row_start[j + 1]; ++p) {
            out.add(j, csr->col_index[p], csr->terms[p]);
            out.add(csr->col_index[p], j, csr->terms[p]);
        }
        if (j < n - apart)
            out.add(j, j, csr->diagonal[j]);
        else
            kept[j - (n - apart)] = csr->diagonal[j];
    }
    return out.count();
}

} // namespace

void fem3d_FieldCircuit::matrix_CSR_to_COO(int n, int* count, Fem_Matrix* csr, Fem_Matrix* coo)
{
    *count = csr_to_coo(n, 0, csr, coo, nullptr);
}

// Fills val_diognal, which COO_matrix_assembling_for_3d_dc reads back, so this conversion has to
// run before that assembly. The array must hold n_circuit_rows values.
void fem3d_FieldCircuit::matrix_CSR_to_COO(int n, Fem_Matrix* csr, Fem_Matrix* coo)
{
    if (n_circuit_rows < 0 || n_circuit_rows > n || (n_circuit_rows > 0 && val_diognal == nullptr))
        throw yException3D(
            vd::kInputErrorType, vd::kBadInputCode,
            "field-circuit coupling: %d circuit rows of %d unknowns without their kept diagonals",
            n_circuit_rows, n);
    csr_to_coo(n, n_circuit_rows, csr, coo, val_diognal);
}

void fem3d_FieldCircuit::COO_matrix_assembling(int nf, int n, int entries, int* n_t, int* n_m,
                                               int* n_s, double a, double b, Fem_Matrix* field,
                                               double** P, double** Ra, double** Lb, Fem_Matrix* T,
                                               Fem_Matrix* M, Fem_Matrix* S)
{
    CooSink m(M, "M"), s(S, "S"), t(T, "T");
    copy_field(field, entries, a, m, s);
    // With c coupled pairs, M ends with entries + c + (n - nf) entries, S with entries + 2c + (n -
    // nf) and T with c + (n - nf). For 100 field entries, c = 4 and three circuit rows that is
    // 107, 111 and 7.
    circuit_blocks(nf, n, a, b, P, Ra, Lb, &m, s, t);
    *n_t = t.count();
    *n_m = m.count();
    *n_s = s.count();
}

void fem3d_FieldCircuit::COO_matrix_assembling_for_NRloop(int nf, int n, int, int* n_t, int* n_s,
                                                          double a, double b, double** P,
                                                          double** Ra, double** Lb, Fem_Matrix* T,
                                                          Fem_Matrix* S)
{
    CooSink s(S, "S"), t(T, "T");
    // The null pointer leaves M out: only the coupling and circuit blocks are written, without the
    // field entries.
    circuit_blocks(nf, n, a, b, P, Ra, Lb, nullptr, s, t);
    *n_t = t.count();
    *n_s = s.count();
}

void fem3d_FieldCircuit::COO_matrix_assembling_for_3d_dc(int nf, int, int entries, int* n_t,
                                                         int* n_m, int* n_s, double a, double b,
                                                         Fem_Matrix* field, double**, double** Ra,
                                                         double** Lb, Fem_Matrix* T, Fem_Matrix* M,
                                                         Fem_Matrix* S)
{
    // Here nf already includes the circuit rows, which are its last ones: nf = 10 with 3 circuit
    // rows gives rows 7 to 9.
    const int first = nf - n_circuit_rows;
    if (n_circuit_rows < 0 || first < 0 || (n_circuit_rows > 0 && val_diognal == nullptr))
        throw yException3D(
            vd::kInputErrorType, vd::kBadInputCode,
            "field-circuit coupling: %d circuit rows of %d unknowns without their kept diagonals",
            n_circuit_rows, nf);
    CooSink m(M, "M"), s(S, "S"), t(T, "T");
    copy_field(field, entries, a, m, s);
    for (int r = first; r < nf; ++r) {
        const int k = r - first;
        std::printf("row=%d, val_diognal[] = %e \n", r, val_diognal[k]);
        // The diagonal set aside by the conversion returns here, joined with the resistance in a
        // single entry per row.
        m.add(r, r, val_diognal[k] + Ra[k][k]);
        s.add(r, r, Lb[k][k] / b + a * Ra[k][k] + a * val_diognal[k]);
    }
    for (int r = first; r < nf; ++r)
        t.add(r, r, Lb[r - first][r - first]);
    *n_t = t.count();
    *n_m = m.count();
    *n_s = s.count();
}

void fem3d_FieldCircuit::Matrix_COO_write_to_file(const char* path, int count, Fem_Matrix* m)
{
    // An existing file is overwritten. A failed open is only printed, so the caller gets no sign
    // of it.
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        std::printf(kCannotOpen, path);
        return;
    }
    {
        ydetail::TextBuffer text(out); // "%d     %d    %e\n" a line
        for (int k = 0; k < count && k < m->size; ++k) {
            // Indices are zero-based in memory and one-based in the file.
            text.integer(m->row_index[k] + 1);
            text.text("     ");
            text.integer(m->col_index[k] + 1);
            text.text("    ");
            text.scientific(m->terms[k]);
            text.text("\n");
        }
    }
    std::fclose(out);
}

// Copies the n_cuts + 1 rows of link_matrix without the given one, leaving a square matrix. With
// n_cuts = 2 and row = 1, rows 0 and 2 become rows 0 and 1. The caller owns two arrays, the values
// starting at rows[0] and the row pointers, and must release each with delete[], the values first.
double** fem3d_FieldCircuit::get_link_matrix(int row)
{
    if (row < 0 || row > n_cuts || link_matrix == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode, kBadRow, row, n_cuts);
    const int n = n_cuts;
    auto rows = std::make_unique<double*[]>(static_cast<std::size_t>(n > 0 ? n : 1));
    auto values = std::make_unique<double[]>(static_cast<std::size_t>(n > 0 ? n * n : 1));
    int out = 0;
    for (int r = 0; r <= n; ++r) {
        if (r == row)
            continue;
        rows[out] = values.get() + static_cast<std::size_t>(out) * n;
        for (int c = 0; c < n; ++c)
            rows[out][c] = link_matrix[r][c];
        ++out;
    }
    // With no cuts the loop sets no row pointer, so the one-element value block is hung on rows[0]
    // to stay reachable for the caller.
    if (n == 0)
        rows[0] = values.get();
    // Ownership is given up only after both allocations and the copy, so an exception before this
    // point frees whatever was allocated.
    values.release();
    return rows.release();
}
