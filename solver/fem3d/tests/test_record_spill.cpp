// Parked solution records: released while parked, back bit for bit on
// restore (the solution and nodal arrays always, a side array only when it
// held a nonzero value; a kept auxiliary array stays in place), and whole
// again when the spill goes unrestored.
#include "mesh_reading.h"

#include "Fem3d_Mesh.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Solution.h"

#include "results/detail/record_spill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The two tetrahedra share the face of nodes 1, 2 and 3, so the mesh has 6 + 6 - 3 = 9 distinct
// edges.
const char* const kTwoTetra =
    "Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 1 1 1\n"
    "Element {2}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n 1 TETLIN 1 1 2 3 4 0 0 0 0\n";
constexpr int kStaticMagnetic = 2;

// A static magnetic record with a solution of distinct values (one of them
// the smallest subnormal, so a text round trip would show) and one nonzero
// auxiliary value.
void fill(fem3d_Solution& s, int n_edges)
{
    // The factor sqrt(2) and the 1/3 give values with no short decimal form, so a rounded copy
    // would compare unequal.
    for (int i = 0; i < n_edges; ++i)
        s.edge[i] = std::sqrt(2.0) * (i + 1) - 1.0 / 3.0;
    // This replaces the value the loop gave edge 0, so it has to come after the loop.
    s.edge[0] = 4.9406564584124654e-324;
    // One nonzero entry, in the last place, is enough to make this side array come back; a check
    // for nonzero values that stopped early would lose it.
    s.edge_aux2[n_edges - 1] = -7.25;
}

std::vector<double> values(const double* a, int n)
{
    // A null array gives an empty vector, so an array that was not restored fails the comparison
    // with its saved values instead of being read through null.
    return a ? std::vector<double>(a, a + n) : std::vector<double>{};
}

TEST(RecordSpill, ParkedRecordsComeBackBitForBitWithoutTheirZeroSideArrays)
{
    auto mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    const int n_edges = mesh->edges->count;
    fem3d_Solution first, second, current;
    for (fem3d_Solution* s : {&first, &second})
        s->solution_vector_allocation(mesh.get(), kStaticMagnetic);
    fill(first, n_edges);
    fill(second, n_edges);
    // Both records had the same fill. Edge 1 was 2 * sqrt(2) - 1/3, about 2.495, and is now 5, so
    // a restore that swapped the two records would show.
    second.edge[1] = 5.0;
    // Copies, because parking releases the arrays themselves.
    const std::vector<double> first_edge = values(first.edge, n_edges),
                              second_edge = values(second.edge, n_edges);
    // Allocated after the other two, so the mesh's edge list points at this record's array while
    // they are parked.
    current.solution_vector_allocation(mesh.get(), kStaticMagnetic);

    voluna::detail::RecordSpill spill(*mesh, kStaticMagnetic);
    const double* const kept_aux = second.edge_aux;
    spill.park(first);
    spill.park(second, true);
    EXPECT_EQ(second.edge_aux, kept_aux) << "the kept auxiliary array stays in place";
    // edge_aux is left out of this list because the two records differ there: only the second was
    // parked with its auxiliary array kept.
    for (const fem3d_Solution* s : {&first, &second})
        for (const double* a : {s->nodal, s->nodal_source, s->edge, s->edge_source, s->edge_aux2,
                                s->edge_aux3, s->edge_imag, s->edge_source_imag})
            EXPECT_EQ(a, nullptr);
    EXPECT_EQ(first.edge_aux, nullptr);
    EXPECT_EQ(mesh->edges->solution, current.edge) << "the mesh keeps the current record";
    spill.restore();

    EXPECT_EQ(values(first.edge, n_edges), first_edge);
    EXPECT_EQ(values(second.edge, n_edges), second_edge);
    for (const fem3d_Solution* s : {&first, &second}) {
        ASSERT_NE(s->nodal, nullptr) << "read without a null check";
        // Only the first nodal value is compared. It is zero, yet the array is back, unlike a side
        // array of zeros.
        EXPECT_EQ(values(s->nodal, 1), std::vector<double>{0.0});
        ASSERT_NE(s->edge_aux2, nullptr);
        EXPECT_EQ(s->edge_aux2[n_edges - 1], -7.25);
        for (const double* a :
             {s->nodal_source, s->edge_source, s->edge_aux3, s->edge_imag, s->edge_source_imag})
            EXPECT_EQ(a, nullptr);
    }
    EXPECT_EQ(first.edge_aux, nullptr);
    EXPECT_EQ(second.edge_aux, kept_aux);
}

TEST(RecordSpill, OnlyTheStaticMagneticRecordParksAndAnUnrestoredSpillRestoresWhenItGoes)
{
    auto mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    const int n_edges = mesh->edges->count;
    constexpr int kEddyCurrents = 3;
    fem3d_Solution harmonic;
    harmonic.solution_vector_allocation(mesh.get(), kEddyCurrents);
    // The address is compared, not the values: an array released and filled again could hold equal
    // numbers elsewhere.
    const double* const kept = harmonic.edge;
    {
        voluna::detail::RecordSpill spill(*mesh, kEddyCurrents);
        spill.park(harmonic);
    }
    EXPECT_EQ(harmonic.edge, kept);

    fem3d_Solution record;
    record.solution_vector_allocation(mesh.get(), kStaticMagnetic);
    fill(record, n_edges);
    const std::vector<double> edge = values(record.edge, n_edges);
    {
        // The record is declared outside this block, so it outlives the spill, whose destructor
        // writes the arrays back into it at the closing brace.
        voluna::detail::RecordSpill spill(*mesh, kStaticMagnetic);
        spill.park(record);
        EXPECT_EQ(record.edge, nullptr);
    }
    EXPECT_EQ(values(record.edge, n_edges), edge);
}

} // namespace
