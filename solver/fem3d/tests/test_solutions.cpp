// Solution records: the arrays each problem type allocates and links into
// the mesh, phase rotation, sweep labels, and the solution and result
// readers with continuation lines and checked ids.
#include "mesh_reading.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Param.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

namespace {

// Point ids run from 0 to 4 and edge ids from 0 to 8. The tests below use these limits: edge 8 is
// accepted, edge 9 and point 7 are refused.
const char* const kTwoTetra =
    "Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 1 1 1\n"
    "Element {2}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n 1 TETLIN 1 1 2 3 4 0 0 0 0\n";

// Reads text through a memory file with one of the solution's readers.
template <class Read> void read_text(const std::string& text, Read read)
{
    // The stream needs a writable buffer that outlives it, and the size without the closing null
    // puts end of file right behind the last character.
    std::string copy = text;
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_NE(f, nullptr);
    read(f);
    std::fclose(f);
}

// One row of the table: a flag is true when the solution must own that array after the allocation
// for the type, and false when the pointer must stay null.
struct AllocationCase {
    int type;
    bool facet, facet_imag, nodal_imag, edge_imag, edge;
};

TEST(Solution, AllocationLinksTheArraysOfEachProblemType)
{
    // Type 3, for example, has real and imaginary nodal and edge arrays but no facet array, while
    // type 15 has neither edge nor facet arrays.
    const AllocationCase cases[] = {
        {0, true, false, false, false, true},    {1, false, false, false, false, true},
        {2, false, false, false, true, true},    {3, false, false, true, true, true},
        {5, true, true, true, true, true},       {7, false, false, true, true, true},
        {11, true, false, false, false, true},   {12, true, false, false, false, true},
        {15, false, false, false, false, false}, {16, false, false, true, false, true},
    };
    auto mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    for (const AllocationCase& c : cases) {
        SCOPED_TRACE(c.type);
        // All cases share one mesh, and each solution ends with its pass of the loop. Clearing the
        // links keeps an address from the previous case from passing as a new one.
        mesh->edges->solution = nullptr;
        mesh->facets->value0 = nullptr;
        fem3d_Solution s;
        s.solution_vector_allocation(mesh.get(), c.type);
        EXPECT_EQ(mesh->points->solution, s.nodal);
        EXPECT_EQ(mesh->points->source, s.nodal_source);
        EXPECT_EQ(s.facet != nullptr, c.facet);
        EXPECT_EQ(s.facet_imag != nullptr, c.facet_imag);
        EXPECT_EQ(s.nodal_imag != nullptr, c.nodal_imag);
        EXPECT_EQ(s.edge_imag != nullptr, c.edge_imag);
        EXPECT_EQ(s.edge != nullptr, c.edge);
        if (c.facet) {
            EXPECT_EQ(mesh->facets->value0, s.facet);
        }
        // Where there is an imaginary edge array, the facet list is linked to edge_facet_imag as
        // well.
        if (c.edge_imag) {
            EXPECT_EQ(mesh->facets->solution2, s.edge_facet_imag);
        }
        if (c.type == 15) {
            EXPECT_EQ(mesh->edges->solution, nullptr); // left as it was
        }
        if (c.type == 16) {
            EXPECT_EQ(mesh->edges->solution, s.edge);
            EXPECT_EQ(mesh->points->solution2, s.nodal_imag);
        }
        // For types 15 to 17 three values per node are checked, for the others one.
        const int n = c.type >= 15 && c.type <= 17 ? 3 : 1;
        for (int i = 0; i < n * s.n_nodes; ++i)
            EXPECT_EQ(s.nodal[i], 0.0);
    }
}

TEST(Solution, PhaseRotationMultipliesByExpMinusJTheta)
{
    auto mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    fem3d_Solution s;
    // The rotation mixes real and imaginary parts, so the test takes a type that allocates both.
    s.solution_vector_allocation(mesh.get(), 3);
    s.nodal[0] = 2.0;
    s.nodal_imag[0] = 1.0;
    s.edge[4] = 3.0;
    // An angle of zero must change nothing, not even in the last bit, since cos 0 is exactly 1 and
    // sin 0 exactly 0.
    s.multiply_with_phase(0.0);
    EXPECT_EQ(s.nodal[0], 2.0);
    EXPECT_EQ(s.nodal_imag[0], 1.0);
    // The factor is -j: (2 + j) * (-j) = 1 - 2j for the node and 3 * (-j) = -3j for the edge.
    s.multiply_with_phase(std::numbers::pi / 2);
    // Rounding of cos(pi/2) ~ 6e-17 times the values.
    EXPECT_NEAR(s.nodal[0], 1.0, 1e-15);
    EXPECT_NEAR(s.nodal_imag[0], -2.0, 1e-15);
    EXPECT_NEAR(s.edge[4], 0.0, 1e-15);
    EXPECT_NEAR(s.edge_imag[4], -3.0, 1e-15);
}

TEST(SolutionList, LabelsEnumerateTheSweepFirstParameterFastest)
{
    fem_Param a, b, fixed;
    double target_a = 0.0, target_b = 0.0;
    a.is_bound = true;
    a.value_ptr = &target_a;
    a.set_min(1.0);
    a.set_max(2.0);
    // The table values 10 and 20 lie outside the range 1 to 2 set above; the sweep takes them as
    // they are.
    a.sampling("table", (const double[]){10.0, 20.0}, 2);
    b.is_bound = true;
    b.value_ptr = &target_b;
    b.sampling("table", (const double[]){1.0, 2.0, 3.0}, 3);
    // An unbound parameter takes no part in the sweep: it adds no label column and does not change
    // the number of combinations.
    fixed.is_bound = false;
    fem3d_SolutionList list;
    list.allocate_labels({&a, &fixed, &b});
    list.allocate_labels({&a, &fixed, &b}); // a second call does not multiply the count
    ASSERT_EQ(list.n_combinations, 6);
    ASSERT_EQ(list.n_swept, 2);
    // Row r holds the sample index of a, r % 2, and then that of b, r / 2. Row 3 is {1, 1}, and
    // there are 2 * 3 = 6 rows.
    const int expected[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(list.labels[r][0], expected[r][0]);
        EXPECT_EQ(list.labels[r][1], expected[r][1]);
    }
    // Combination 3 has the labels {1, 1}, so the second table value of each parameter is written
    // through its value_ptr: 20.0 and 2.0.
    EXPECT_EQ(list.update_params(3, {&a, &fixed, &b}), 2.0);
    EXPECT_EQ(target_a, 20.0);
    EXPECT_EQ(target_b, 2.0);
    // The combinations are numbered from 0 to 5, so 6 is the first one past the end.
    EXPECT_THROW(list.update_params(6, {&a, &fixed, &b}), yException3D);
    // With nothing swept, combination 0 is still accepted and gives 0.0.
    fem3d_SolutionList empty;
    empty.allocate_labels({&fixed});
    EXPECT_EQ(empty.update_params(0, {&fixed}), 0.0);
}

TEST(SolutionList, NextSolutionsChainWithRisingIds)
{
    auto mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    fem3d_SolutionList list;
    fem3d_Solution* cursor = nullptr;
    // Without a solution to follow on from, the call reports 1; the first record has to be put in
    // by hand.
    EXPECT_EQ(list.allocate_next_solution(cursor, mesh.get(), 0), 1);
    list.head = list.tail = cursor = new fem3d_Solution;
    cursor->set_id(0);
    // Each successful call returns 0 and moves cursor on to a new record whose id is one higher.
    // Two calls after id 0 end at id 2, with id 1 as its previous.
    EXPECT_EQ(list.allocate_next_solution(cursor, mesh.get(), 0), 0);
    EXPECT_EQ(list.allocate_next_solution(cursor, mesh.get(), 0), 0);
    EXPECT_EQ(list.tail, cursor);
    EXPECT_EQ(cursor->id, 2);
    EXPECT_EQ(cursor->previous->id, 1);
    // The mesh is linked to the arrays of the newest solution, so results mapped afterwards land
    // there.
    EXPECT_EQ(mesh->points->solution, cursor->nodal);
}

TEST(Solution, SolutionFileSectionsWithContinuationLines)
{
    auto mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    fem3d_Solution s;
    s.solution_vector_allocation(mesh.get(), 0);
    // A leftover value at a point that the file does not mention shows whether the reader clears
    // the array first.
    s.nodal[4] = 9.0;
    // The first line is passed over until a section title appears. The line "0 99" follows one
    // without a backslash, so it is outside the block and point 0 keeps 1.5.
    read_text(
        "header line\nNodalSolution1\n0 1.5 1 2.5 \\\n2 3.5 \\\n3 4.5\n0 99\nEdgeSource\n8 -1\n",
        [&](FILE* f) { s.read_nodal_solution(f, mesh.get()); });
    EXPECT_EQ(s.nodal[0], 1.5);
    EXPECT_EQ(s.nodal[1], 2.5);
    EXPECT_EQ(s.nodal[2], 3.5);
    EXPECT_EQ(s.nodal[3], 4.5);
    EXPECT_EQ(s.nodal[4], 0.0); // skipped by the file, cleared first
    EXPECT_EQ(mesh->edges->source[8], -1.0);
    // The nodal section wants rising ids below the point count, whole numbers and tokens of
    // bounded length. Each breach ends in the same exception type and code.
    const struct {
        const char* name;
        std::string text;
        int code;
    } refused[] = {
        {"id beyond the counts", "NodalSolution1\n0 1.0 7 2.0\n", 2},
        {"ids out of order", "NodalSolution1\n3 1.0 1 2.0\n", 2},
        {"malformed entry", "NodalSolution1\n0 1.0 oops\n", 2},
        {"over-long token", "NodalSolution1\n0 " + std::string(80, '1') + "\n", 2},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            read_text(c.text, [&](FILE* f) { s.read_nodal_solution(f, mesh.get()); });
            ADD_FAILURE() << "accepted";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, c.code);
        }
    }
}

// Numbers read as strtod reads them, whatever the spelling: fast decimal
// parsing must not change a value, an out-of-range or partial token, or
// the 0 of an unreadable one. The lines end without a line end.
TEST(Solution, SolutionValuesReadAsStrtodReadsThem)
{
    // The list mixes plain decimals with a hexadecimal number, subnormals, overflow in both
    // directions, partial tokens such as "1.5abc", and tokens without any number, for which strtod
    // gives 0.
    const char* const tokens[] = {
        "1.23456789e-01",
        "-9.87654321e+05",
        "+1.5",
        "0x1p3",
        "1e-320",
        "4.9406564584124654e-324",
        "1e400",
        "-1e400",
        "2.5E+02",
        "1.5abc",
        "abc",
        "-0",
        "inf",
        "-nan",
        "1e5e5",
        ".",
        "-",
        "1.7976931348623157e308",
        "0.1",
        "123456789012345678901234567890",
    };
    auto mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    fem3d_Solution s;
    s.solution_vector_allocation(mesh.get(), 1);
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        // No token stands for 42, so a reader that skipped an unreadable token instead of storing
        // 0 would be noticed.
        s.edge[2] = 42.0;
        read_text(std::string("2 ") + token,
                  [&](FILE* f) { s.read_edge_solution_real(f, mesh.get()); });
        const double expected = std::strtod(token, nullptr);
        // A NaN never compares equal, and its bits may differ between parsers, so being a NaN is
        // enough. The other values are compared bit by bit, which also tells -0 from 0.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(s.edge[2]));
        else
            EXPECT_EQ(std::memcmp(&s.edge[2], &expected, sizeof expected), 0)
                << s.edge[2] << " vs " << expected;
    }
}

TEST(Solution, ResultDataLinesStoreByCheckedId)
{
    auto mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    fem3d_Solution s;
    s.solution_vector_allocation(mesh.get(), 3);
    // The brackets may stand apart from the numbers or touch them, and the ids need not rise: 3,
    // 7, then 1. The last line is not reached because the one before it has no backslash.
    read_text("3 ( 1.0 2.0 ) 7 (3.0 4.0) \\\n1 (5 6)\nnot read\n",
              [&](FILE* f) { s.read_edge_solution_complex(f, mesh.get()); });
    EXPECT_EQ(s.edge[3], 1.0);
    EXPECT_EQ(s.edge_imag[3], 2.0);
    EXPECT_EQ(s.edge[7], 3.0);
    EXPECT_EQ(s.edge_imag[7], 4.0);
    EXPECT_EQ(s.edge[1], 5.0);
    try {
        // The mesh has nine edges, so id 9 is the first one out of range. This reader reports code
        // 3, where the nodal section reports 2.
        read_text("9 1.0\n", [&](FILE* f) { s.read_edge_solution_real(f, mesh.get()); });
        ADD_FAILURE() << "accepted";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 3);
    }
    // The points get four unknowns before the allocation for type 22, which then has four values
    // per node. The count is shared by the whole class, so tests run later in the same process can
    // see it too.
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        p->set_number_of_avilable_dofs(4);
    fem3d_Solution four;
    four.solution_vector_allocation(mesh.get(), 22);
    read_text("4 1 2 3 4\n", [&](FILE* f) { four.read_nodal_solution_real(f, mesh.get()); });
    // The values of point 4 start at 4 * 4 = 16.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(four.nodal[16 + k], k + 1.0);
}

} // namespace
