// The matrix-equation object: material codes by problem type, the pattern
// laid out from the DOF chain, the workspace's life, the value pointers,
// the lower-triangle fill and the per-domain arrays of the source update.
#include "assembly_fixture.h"
#include "mesh_reading.h"

#include "Fem_Matrix.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

namespace {

using voluna_test::read_prbmsh_text;

// A unit right tetrahedron: 4 nodes and 6 edges, one element of domain 1. Most tests below need
// the mesh only because the equation object takes one, so the smallest mesh will do.
const char* const kOneTetra =
    "Node {4}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\nElement {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n";

// A two-row chain: row 0 couples to row 1, row 1 has only its diagonal.
struct TwoRows {
    // The list is filled by hand instead of by numbering a mesh. The three entries counted are the
    // two diagonals and the coupling (0, 1); the mirrored (1, 0) is never inserted, which the
    // pattern test relies on.
    TwoRows()
    {
        list.head = new fem3d_Dof(0);
        list.tail = list.head->next = new fem3d_Dof(1);
        list.col_insert(list.head, 1);
        list.num_dofs = 2;
        list.non_zero_entries = 3;
    }
    fem3d_DofList list;
};

TEST(MatrixEquation, MaterialCodesByProblemType)
{
    auto mesh = read_prbmsh_text(kOneTetra);
    struct Case {
        int type, formulation, code;
    };
    // Columns are type, formulation, expected code. Only type 12 is tried with several
    // formulations: 1 gives code 4, while 0 and 2 give 5. Other types share a code, such as 2 and
    // 18.
    const Case cases[] = {{0, 0, 0},  {5, 0, 0},  {1, 0, 1},  {2, 0, 2},  {18, 0, 2}, {11, 0, 5},
                          {12, 1, 4}, {12, 0, 5}, {12, 2, 5}, {15, 0, 8}, {24, 0, 8}};
    fem3d_DofList list;
    Fem_Matrix m;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " formulation " << c.formulation);
        Fem3d_Sys sys(c.formulation);
        sys.problem_type = c.type;
        sys.formulation = c.formulation;
        // The list comes before the matrix here, and the matrix has not been allocated. The tests
        // that work on an allocated matrix pass it before the list, so the argument order selects
        // the constructor.
        fem3d_matrix_equation eq(&sys, mesh.get(), list, &m, 0);
        EXPECT_EQ(eq.material_code, c.code);
        EXPECT_EQ(eq.nl_step, 1);
        // Deleting must also null the pointer: that is what lets the second delete and the new
        // allocation follow.
        eq.elm_mtx_delete();
        EXPECT_EQ(eq.elm_mtx, nullptr);
        eq.elm_mtx_delete(); // harmless twice
        eq.elm_mtx_allocation();
        EXPECT_NE(eq.elm_mtx, nullptr);
    }
    Fem3d_Sys bad(0);
    bad.problem_type = 9;
    testing::internal::CaptureStdout();
    try {
        fem3d_matrix_equation eq(&bad, mesh.get(), list, &m, 0);
        FAIL();
    } catch (const yException3D& e) {
        EXPECT_EQ(e.code, 1050012);
        EXPECT_EQ(e.message, "Invalid problem type: 9\n");
    }
    // The printed line and the exception's message are separate texts, each compared whole, so
    // changing either one breaks this test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Invalide problem type: 9\n");
}

TEST(MatrixEquation, PatternInBothStorages)
{
    auto mesh = read_prbmsh_text(kOneTetra);
    for (bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric);
        Fem3d_Sys sys(0);
        sys.problem_type = 0;
        // The storage is chosen twice, here for the equation object and again in allocate_matrix,
        // and the two must agree.
        sys.sys_option = symmetric ? 1 : 0;
        TwoRows rows;
        Fem_Matrix m;
        voluna_test::allocate_matrix(m, rows.list, symmetric);
        fem3d_matrix_equation eq(&sys, mesh.get(), &m, rows.list, 0);
        if (symmetric) {
            // Symmetric storage keeps only entries above the diagonal in the pattern: row 0 holds
            // column 1 and row 1 is empty, so the starts are 0, 1, 1.
            EXPECT_EQ((std::vector<int>{m.row_start[0], m.row_start[1], m.row_start[2]}),
                      (std::vector<int>{0, 1, 1}));
            EXPECT_EQ(m.col_index[0], 1);
        } else {
            // Full storage holds the diagonal in the pattern too: row 0 has columns 0 and 1, row 1
            // has column 1, so the starts are 0, 2, 3.
            EXPECT_EQ((std::vector<int>{m.row_start[0], m.row_start[1], m.row_start[2]}),
                      (std::vector<int>{0, 2, 3}));
            EXPECT_EQ(m.row_index[2], 1);
            EXPECT_EQ(m.col_index[2], 1); // the single-column row holds its diagonal
            m.terms[0] = 5.0;             // (0, 0)
            m.terms[1] = 7.0;             // (0, 1)
            eq.fem_matrix_symmetric(&m);  // (1, 0) has no entry: nothing to copy into
            EXPECT_EQ(m.terms[1], 7.0);
        }
        m.matrix_clear();
    }
}

TEST(MatrixEquation, ValuePointersComeFromTheSolutionAndBack)
{
    auto mesh = read_prbmsh_text(kOneTetra);
    // One value for each of the tetrahedron's 4 nodes and 6 edges.
    std::vector<double> a(4), b(4), c(6), x(6);
    mesh->points->solution = a.data();
    mesh->edges->solution = c.data();
    mesh->edges->solution2 = x.data();
    Fem3d_Sys sys(0);
    sys.problem_type = 2;
    fem3d_DofList list;
    Fem_Matrix m;
    fem3d_matrix_equation eq(&sys, mesh.get(), list, &m, 0);
    fem3d_Solution s;
    s.nodal = b.data();
    // Only the nodal array is set in the solution, so the node pointer switches to it and
    // edge_value_b becomes null, while edge_value_x still points at the mesh's second edge array.
    eq.set_solution(&s);
    EXPECT_EQ(eq.node_value, b.data());
    EXPECT_EQ(eq.edge_value_b, nullptr);
    EXPECT_EQ(eq.edge_value_x, x.data());
    eq.reset_solution_vectors();
    EXPECT_EQ(eq.node_value, a.data());
    EXPECT_EQ(eq.edge_value_b, c.data());
    EXPECT_EQ(eq.edge_value_x, x.data());
    // The vectors own these arrays and are destroyed before the mesh, so the borrowed pointers are
    // taken back first.
    s.nodal = nullptr;
    mesh->points->solution = nullptr;
    mesh->edges->solution = mesh->edges->solution2 = nullptr;
}

// Domain numbers above the domain count index the per-domain arrays: a
// voltage source puts its value into its domain's coil row.
TEST(MatrixEquation, SourceUpdateIndexesDomainsByNumber)
{
    voluna_test::BoxProblem p(1, 1.0, 1.0, 3);
    fem3d_Domain& coil = p.add_domain(40);
    // The source below carries the same group number 3; marker 0 is the row its value lands in,
    // hence the check on rhs[0].
    coil.aux_int_a = 3; // conductor group
    coil.marker = 0;
    TwoRows rows;
    Fem_Matrix m;
    voluna_test::allocate_matrix(m, rows.list, true);
    fem3d_SourceList sources;
    auto* v = new fem_Source(3);
    v->set_type(2);
    v->set_value(12.5);
    v->set_group_id(3);
    sources.sources.push_back(v);
    sources.count = 1;
    p.sys.source_list = &sources;
    {
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), &m, rows.list, 1);
        eq.edge_element_rhs_update(0.0, nullptr);
    }
    EXPECT_EQ(m.rhs[0], 12.5);
    // The count, not the vector's size, sets how many sources are visited, so index 1 must end in
    // an exception and not in a read past the end.
    sources.count = 2; // more announced than stored
    {
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), &m, rows.list, 1);
        EXPECT_THROW(eq.edge_element_rhs_update(0.0, nullptr), std::out_of_range);
    }
    // The source list is declared after the problem and dies first, so the pointer to it is
    // dropped here.
    p.sys.source_list = nullptr;
    m.matrix_clear();
}

} // namespace
