// Data of the field-circuit solves: the problem's circuits in list order
// (checked once), dense row arrays behind the double** arguments of the
// coupling routines, and a coordinate matrix whose entries are written
// through a sink that refuses to pass its capacity.
#pragma once

#include "Fem_Matrix.h"

#include <cstdint>
#include <vector>

class Fem2d_Sys;
class fem_Circuit;

namespace planix_circuits {

// rows x cols doubles, zeroed; get() hands out row pointers.
class RowArray {
public:
    RowArray() = default;
    RowArray(int rows, int cols) { resize(rows, cols); }
    void resize(int rows, int cols);
    double** get() { return pointers_.data(); }
    double* operator[](int r) { return pointers_[static_cast<std::size_t>(r)]; }
    const double* operator[](int r) const { return pointers_[static_cast<std::size_t>(r)]; }

private:
    std::vector<double> values_;
    std::vector<double*> pointers_;
};

// The circuits of the problem in list order. Throws yException2D (11,
// 153012) "No circuit is defined!" when there is none, and (11, 29) when an
// id lies outside 0 .. m - 1 or repeats (the coupling rows are by id).
std::vector<fem_Circuit*> circuits_in_order(const Fem2d_Sys* sys);

// Symmetric storage while the coupled solve numbers and assembles.
class SymmetricStorage {
public:
    explicit SymmetricStorage(Fem2d_Sys* sys);
    ~SymmetricStorage();
    SymmetricStorage(const SymmetricStorage&) = delete;
    SymmetricStorage& operator=(const SymmetricStorage&) = delete;

private:
    Fem2d_Sys* sys_;
    std::uint8_t saved_;
};

// R and L (m x m) with the circuits' resistance and inductance on the
// diagonals, printed "R[%d][%d]=%f\n", "L[%d][%d]=%f\n".
void fill_resistance_inductance(const std::vector<fem_Circuit*>& circuits, RowArray& R,
                                RowArray& L);

// The circuits of a coupled solve in list order (circuits_in_order) with
// their R and L (fill_resistance_inductance), and the sizes of the coupled
// vector: n field unknowns, then m currents, N = n + m.
struct CircuitSet {
    CircuitSet(const Fem2d_Sys* sys, int n_field);
    std::vector<fem_Circuit*> circuits;
    int n, m, N;
    RowArray R, L;
};

// Number of entries the coupled assembly writes: T, M and A for n field
// unknowns, m circuits and F field entries in coordinate form.
struct CoupledCounts {
    int T, M, A;
};
CoupledCounts coupled_counts(long long n, long long m, long long F);

// A coordinate matrix that owns its arrays (released on every way out).
class CooMatrix {
public:
    CooMatrix() = default;
    CooMatrix(const CooMatrix&) = delete;
    CooMatrix& operator=(const CooMatrix&) = delete;
    ~CooMatrix() { matrix_.matrix_clear(); }
    // n rows, room for exactly capacity entries, zeroed.
    void allocate(int n, int capacity);
    void release() { matrix_.matrix_clear(); }
    Fem_Matrix* get() { return &matrix_; }
    Fem_Matrix* operator->() { return &matrix_; }

private:
    Fem_Matrix matrix_;
};

// Appends entries to a coordinate matrix from position start on.
class CooSink {
public:
    CooSink(Fem_Matrix* matrix, int start, const char* name)
        : m_(matrix), count_(start), name_(name)
    {
    }
    // Throws yException2D (11, 27) naming the matrix when it is full.
    void add(int row, int col, double value);
    int count() const { return count_; }

private:
    Fem_Matrix* m_;
    int count_;
    const char* name_;
};

} // namespace planix_circuits
