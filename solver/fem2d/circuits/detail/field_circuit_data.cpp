/*
 * Gathers and checks the circuits of a problem, fills their R and L, and provides the storage for
 * the coupled matrices. A CircuitSet is built from the checked list, coupled_counts turns its
 * sizes into entry counts, CooMatrix reserves that many entries and CooSink fills them one at a
 * time. Bad ids, oversized counts and full matrices end in a yException2D.
 */
#include "circuits/detail/field_circuit_data.h"

#include "Fem2d_Sys.h"
#include "fem2d_CircuitList.h"
#include "fem_Circuit.h"
#include "yException2D.h"

#include <cstdio>
#include <limits>

namespace planix_circuits {

namespace {

constexpr int kCircuitType = 11;
constexpr int kNoCircuitCode = 153012;
constexpr int kCircuitIdCode = 29;
constexpr int kCapacityCode = 27;

} // namespace

SymmetricStorage::SymmetricStorage(Fem2d_Sys* sys) : sys_(sys), saved_(sys->sys_option)
{
    // The old option returns in the destructor, so it is put back when an exception leaves the
    // scope as well.
    sys_->sys_option = 1;
}

SymmetricStorage::~SymmetricStorage()
{
    sys_->sys_option = saved_;
}

void RowArray::resize(int rows, int cols)
{
    // Negative sizes count as zero, and at least one row pointer is kept so that get() has an
    // element to point to. Row pointers taken before a resize must not be used after it.
    const std::size_t r = static_cast<std::size_t>(rows > 0 ? rows : 0);
    const std::size_t c = static_cast<std::size_t>(cols > 0 ? cols : 0);
    values_.assign(r * c, 0.0);
    pointers_.resize(r > 0 ? r : 1, nullptr);
    for (std::size_t i = 0; i < r; ++i)
        pointers_[i] = values_.data() + i * c;
}

// Members are initialised in declaration order, so circuits must stay declared before m, and n and
// m before N.
CircuitSet::CircuitSet(const Fem2d_Sys* sys, int n_field)
    : circuits(circuits_in_order(sys)), n(n_field), m(static_cast<int>(circuits.size())), N(n + m)
{
    fill_resistance_inductance(circuits, R, L);
}

std::vector<fem_Circuit*> circuits_in_order(const Fem2d_Sys* sys)
{
    std::vector<fem_Circuit*> circuits;
    if (sys->circuit_list)
        for (fem_Circuit* c = sys->circuit_list->head; c; c = c->next)
            circuits.push_back(c);
    if (circuits.empty())
        throw yException2D(kCircuitType, kNoCircuitCode, "No circuit is defined!");
    const int m = static_cast<int>(circuits.size());
    // With m circuits, ids that are in range and distinct use each of 0 to m - 1 once. Ids 2, 0, 1
    // pass; 0, 0, 2 stop at the second circuit.
    std::vector<bool> seen(circuits.size(), false);
    for (const fem_Circuit* c : circuits) {
        const int id = c->id();
        if (id < 0 || id >= m || seen[static_cast<std::size_t>(id)])
            throw yException2D(
                kCircuitType, kCircuitIdCode,
                "field-circuit solver: circuit id %d is not one of 0 to %d or repeats", id, m - 1);
        seen[static_cast<std::size_t>(id)] = true;
    }
    return circuits;
}

void fill_resistance_inductance(const std::vector<fem_Circuit*>& circuits, RowArray& R, RowArray& L)
{
    const int m = static_cast<int>(circuits.size());
    R.resize(m, m);
    L.resize(m, m);
    for (int k = 0; k < m; ++k) {
        R[k][k] = circuits[static_cast<std::size_t>(k)]->resistance();
        L[k][k] = circuits[static_cast<std::size_t>(k)]->inductance();
        std::printf("R[%d][%d]=%f\n", k, k, R[k][k]);
        std::printf("L[%d][%d]=%f\n", k, k, L[k][k]);
    }
}

// The sums are formed in long long so that they can be compared with the int range before
// narrowing. Checking a is enough, as t and mm do not exceed it for sizes of zero or more: n =
// 100, m = 3, F = 700 give t = 303, mm = 1003 and a = 1309.
CoupledCounts coupled_counts(long long n, long long m, long long F)
{
    const long long t = n * m + m;
    const long long mm = F + n * m + m;
    const long long a = F + 2 * n * m + m * m;
    if (a > std::numeric_limits<int>::max())
        throw yException2D(
            kCircuitType, kCapacityCode,
            "field-circuit solver: %lld coupled entries exceed the matrix index range", a);
    return {static_cast<int>(t), static_cast<int>(mm), static_cast<int>(a)};
}

void CooMatrix::allocate(int n, int capacity)
{
    matrix_.matrix_clear();
    matrix_.initiation_COO(n, capacity);
    matrix_.symmetric = false;
    matrix_.coo = true;
}

void CooSink::add(int row, int col, double value)
{
    // The test comes before the write, so a full matrix is left unchanged and count_ stays at its
    // capacity.
    if (count_ >= m_->size)
        throw yException2D(kCircuitType, kCapacityCode,
                           "field-circuit solver: matrix %s is full at %d entries", name_,
                           m_->size);
    m_->row_index[count_] = row;
    m_->col_index[count_] = col;
    m_->terms[count_] = value;
    ++count_;
}

} // namespace planix_circuits
