// The edge and hybrid forms of the coupled finite-element / boundary-element
// system on the bottom side (z = 0, two triangles, four points, five edges)
// of a one-cube box: the boundary numbering, the widened pattern and the
// coupled matrix, each matrix read back whole and compared with the dense
// matrix built from its blocks by hand (K, B on the boundary unknowns, the
// surface operator H1 between edge and point unknowns). Then the refusals.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Dense = std::vector<std::vector<double>>;

// The one-cube box with its side z = 0 gathered as the boundary mesh, and a
// finite-element list of one unknown per mesh edge (row k for the k-th edge)
// but the edges listed in `prescribed` (by position in the boundary chain).
struct Side {
    ombrelix_test::TempFolder folder;
    std::unique_ptr<Fem3d_Mesh> mesh;
    fem3d_BemBoundary bottom;
    bem_Mesh surface;
    fem3d_DofList fem;
    std::vector<fem3d_Edge*> boundary_edges;
    std::vector<fem3d_Point*> boundary_points;

    explicit Side(std::vector<int> prescribed = {})
    {
        const std::string path = (folder.path() / "box.prbmsh").string();
        voluna_test::write_box_prbmsh(path, 1, 10.0);
        mesh = voluna_test::read_prbmsh_file(path);
        bottom.panel_id = 5;
        surface.build_bem_mesh(&bottom, mesh.get());
        for (fem3d_Edge* e = surface.edges->head; e != nullptr; e = e->bem_next)
            boundary_edges.push_back(e);
        for (fem3d_Point* p = surface.points->head; p != nullptr; p = p->bem_next)
            boundary_points.push_back(p);
        for (int k : prescribed)
            boundary_edges[static_cast<std::size_t>(k)]->dof_no = -2;
        fem.sys = nullptr;
        fem.mesh = mesh.get();
        int row = 0;
        for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next) {
            if (e->dof_no == -2)
                continue;
            auto* d = new fem3d_Dof(row);
            (fem.tail ? fem.tail->next : fem.head) = d;
            fem.tail = d;
            e->dof = d;
            e->dof_no = row++;
        }
        fem.num_dofs = row;
        for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
            p->dof_no[0] = -1;
    }
};

// K(i, j) of the finite-element matrix: symmetric, diagonally dominant,
// its entries distinct.
double k_sym(int i, int j)
{
    const int a = std::min(i, j), b = std::max(i, j);
    return (a == b ? 10.0 : 0.0) + 1.0 / (1.0 + a + 2.0 * b);
}
double k_entry(int i, int j)
{
    return k_sym(i, j);
}
// B(a, b), symmetric, and H1(edge row, point index).
double b_entry(int a, int b)
{
    return 100.0 + 10.0 * std::min(a, b) + std::max(a, b);
}
double h_entry(int row, int point)
{
    return -(1.0 + row) - 0.1 * point;
}

// fem on the list as it is now, with K on its pattern and rhs i + 1 (the
// system's storage; unsymmetric rows hold their diagonal as an entry).
void lay_out_fem(Fem3d_Sys& sys, Fem3d_Mesh* mesh, fem3d_DofList& list, Fem_Matrix& fem)
{
    list.sys = &sys;
    long entries = 0;
    for (const fem3d_Dof* d = list.head; d != nullptr; d = d->next)
        entries += d->ncol;
    list.non_zero_entries = static_cast<int>(entries);
    voluna_test::allocate_matrix(fem, list, sys.sys_option != 0);
    fem3d_matrix_equation eq(&sys, mesh, &fem, list, 0);
    for (int i = 0; i < fem.dim; ++i) {
        fem.diagonal[i] = k_entry(i, i);
        fem.rhs[i] = i + 1.0;
        for (int k = fem.row_start[i]; k < fem.row_start[i + 1]; ++k)
            fem.terms[k] = k_sym(i, fem.col_index[k]);
    }
}

// The whole symmetric matrix of symmetric storage (each stored entry once).
Dense read_back(const Fem_Matrix& m)
{
    Dense a(static_cast<std::size_t>(m.dim),
            std::vector<double>(static_cast<std::size_t>(m.dim), 0.0));
    for (int i = 0; i < m.dim; ++i) {
        a[i][i] += m.diagonal[i];
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k) {
            EXPECT_GT(m.col_index[k], i) << "row " << i;
            a[i][m.col_index[k]] += m.terms[k];
            a[m.col_index[k]][i] += m.terms[k];
        }
    }
    return a;
}

// The whole matrix of unsymmetric storage (its entries, diagonal included).
Dense read_back_rows(const Fem_Matrix& m)
{
    Dense a(static_cast<std::size_t>(m.dim),
            std::vector<double>(static_cast<std::size_t>(m.dim), 0.0));
    for (int i = 0; i < m.dim; ++i)
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
            a[i][m.col_index[k]] += m.terms[k];
    return a;
}

void expect_matrix(const Dense& got, const Dense& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        for (std::size_t j = 0; j < want.size(); ++j)
            EXPECT_DOUBLE_EQ(got[i][j], want[i][j]) << "(" << i << ", " << j << ")";
}

// A dense operator of n rows and columns with B's entries and rhs 0.5 a.
void fill_operator(bem_Matrix& B, int n)
{
    B.rows = B.columns = n;
    B.allocate_dense();
    for (int a = 0; a < n; ++a) {
        B.rhs[a] = 0.5 * a;
        for (int b = 0; b < n; ++b)
            B.dense_rows[a][b] = b_entry(a, b);
    }
}

// H1 of rows x columns zeroed, in the operator's layout (one block).
void allocate_h1(bem_Matrix& B, int rows, int columns)
{
    B.surface_rows = rows;
    B.surface_columns = columns;
    B.H1 = new double*[static_cast<std::size_t>(rows)];
    B.H1[0] = new double[static_cast<std::size_t>(rows * columns)]();
    for (int r = 1; r < rows; ++r)
        B.H1[r] = B.H1[0] + r * columns;
}

} // namespace

// Edge unknowns: the boundary edges with an edge row are numbered in chain
// order (a prescribed one gets no boundary index and no coupling columns),
// each takes every later boundary edge once (a pair the finite-element
// pattern couples already is not appended again), and the e-oriented
// assembly gives K + B on the boundary rows, B's right-hand side added.
TEST(FemBemEdgeCoupling, CoupledMatrixIsKPlusBOnTheBoundaryEdges)
{
    Side side({2});
    const std::vector<fem3d_Edge*>& be = side.boundary_edges;
    ASSERT_EQ(be.size(), 5u);
    ASSERT_EQ(side.boundary_points.size(), 4u);
    // The first two free boundary edges already coupled by the pattern.
    const int r0 = std::min(be[0]->dof_no, be[1]->dof_no),
              r1 = std::max(be[0]->dof_no, be[1]->dof_no);
    side.fem.col_insert(side.fem.get_dof_by_row(r0), r1);
    Fem3d_Sys sys(0);
    sys.problem_type = 0;
    sys.sys_option = 1;
    Fem_Matrix fem;
    lay_out_fem(sys, side.mesh.get(), side.fem, fem);
    const std::vector<int> fem_columns(be[0]->dof->col, be[0]->dof->col + be[0]->dof->ncol);

    fem3d_DofList boundary(&sys, side.mesh.get());
    testing::internal::CaptureStdout();
    boundary.set_bem_edge_dof(&side.surface);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of Dofs for bem system: 4\n");
    EXPECT_EQ(boundary.num_dofs, 4);
    const int index[5] = {0, 1, -1, 2, 3};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(be[static_cast<std::size_t>(k)]->bem_dof_no, index[k]) << k;

    side.fem.edge_resize_for_bemcoupling(&side.surface);
    const int n = side.fem.num_dofs;
    std::vector<int> boundary_of(static_cast<std::size_t>(n), -1);
    for (int k = 0; k < 5; ++k)
        if (be[static_cast<std::size_t>(k)]->dof_no >= 0)
            boundary_of[static_cast<std::size_t>(be[static_cast<std::size_t>(k)]->dof_no)] =
                index[k];
    EXPECT_EQ(be[0]->dof->ncol_fem, static_cast<int>(fem_columns.size()));
    EXPECT_EQ(std::vector<int>(be[0]->dof->col, be[0]->dof->col + be[0]->dof->ncol_fem),
              fem_columns);
    for (const fem3d_Dof* d = side.fem.head; d != nullptr; d = d->next) {
        SCOPED_TRACE(d->row);
        const int b = boundary_of[static_cast<std::size_t>(d->row)];
        EXPECT_EQ(d->bem, b >= 0);
        EXPECT_EQ(d->bem_index, b);
        for (int k = 0; k < d->ncol; ++k)
            for (int l = k + 1; l < d->ncol; ++l)
                EXPECT_NE(d->col[k], d->col[l]); // no column twice
    }

    Fem_Matrix coupled;
    voluna_test::allocate_matrix(coupled, side.fem, true);
    bem_Matrix B;
    fill_operator(B, 4);
    {
        fem3d_matrix_equation eq(&sys, side.mesh.get(), &coupled, side.fem, 0);
        eq.e_oriented_assembly_fem_bem(&B, &fem, &side.surface);
    }
    Dense want(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
    for (int i = 0; i < n; ++i) {
        want[i][i] = k_entry(i, i);
        for (int k = fem.row_start[i]; k < fem.row_start[i + 1]; ++k)
            want[i][fem.col_index[k]] = want[fem.col_index[k]][i] = k_sym(i, fem.col_index[k]);
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (boundary_of[i] >= 0 && boundary_of[j] >= 0)
                want[i][j] += b_entry(boundary_of[i], boundary_of[j]);
    // Four boundary edges: six pairs, one of them in the pattern already.
    EXPECT_EQ(coupled.row_start[n] - fem.row_start[n], 5);
    expect_matrix(read_back(coupled), want);
    for (int i = 0; i < n; ++i)
        EXPECT_DOUBLE_EQ(coupled.rhs[i],
                         i + 1.0 + (boundary_of[i] >= 0 ? 0.5 * boundary_of[i] : 0.0))
            << i;
    coupled.matrix_clear();
    fem.matrix_clear();
}

// The nodal form puts B's diagonal and right-hand side into the second set
// for problem types 13 and 3, the first for 0 and 2, and nowhere for any
// other type; the boundary columns take B in the set of its diagonal (the
// first for every type but 13 and 3).
TEST(FemBemEdgeCoupling, NodalFormPlacesTheOperatorsDiagonalByProblemType)
{
    const struct {
        int type;
        bool first, second;
    } cases[] = {
        {0, true, false}, {2, true, false}, {13, false, true}, {3, false, true}, {5, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Fem3d_Sys sys(0);
        sys.problem_type = c.type;
        sys.sys_option = 1;
        // Two rows, both on the boundary (indices 0, 1), not coupled by fem.
        fem3d_DofList list(&sys, nullptr);
        list.head = new fem3d_Dof(0);
        list.tail = list.head->next = new fem3d_Dof(1);
        list.num_dofs = 2;
        list.non_zero_entries = 2;
        Fem_Matrix fem;
        voluna_test::allocate_matrix(fem, list, true);
        auto mesh = voluna_test::read_prbmsh_text("Node {4}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 "
                                                  "1\nElement {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n");
        {
            fem3d_matrix_equation eq(&sys, mesh.get(), &fem, list, 0);
        }
        fem.diagonal[0] = 1.0;
        fem.diagonal[1] = 2.0;
        for (int r = 0; r < 2; ++r) {
            fem3d_Dof* d = r == 0 ? list.head : list.tail;
            d->bem = true;
            d->bem_index = r;
            d->ncol_fem = 1;
        }
        list.col_insert(list.head, 1);
        list.non_zero_entries = 3;
        Fem_Matrix coupled;
        voluna_test::allocate_matrix(coupled, list, true);
        coupled.initiation2(2, 1);
        bem_Matrix B;
        fill_operator(B, 2);
        {
            fem3d_matrix_equation eq(&sys, mesh.get(), &coupled, list, 0);
            for (int i = 0; i < 2; ++i)
                coupled.diagonal2[i] = coupled.rhs2[i] = 0.0;
            coupled.terms2[0] = 0.0;
            eq.nodal_assembly_fem_bem(&B, &fem, nullptr);
        }
        EXPECT_DOUBLE_EQ(coupled.diagonal[1], 2.0 + (c.first ? b_entry(1, 1) : 0.0));
        EXPECT_DOUBLE_EQ(coupled.rhs[1], c.first ? 0.5 : 0.0);
        EXPECT_DOUBLE_EQ(coupled.diagonal2[1], c.second ? b_entry(1, 1) : 0.0);
        EXPECT_DOUBLE_EQ(coupled.rhs2[1], c.second ? 0.5 : 0.0);
        EXPECT_DOUBLE_EQ(coupled.terms[0], c.second ? 0.0 : b_entry(0, 1));
        EXPECT_DOUBLE_EQ(coupled.terms2[0], c.second ? b_entry(0, 1) : 0.0);
        coupled.matrix_clear();
        coupled.matrix2_clear();
        fem.matrix_clear();
    }
}

// Hybrid unknowns, symmetric storage: the edge rows of the region first,
// the four boundary points after them (row n_f + boundary index). The
// splice numbers the points, the hybrid pattern gives each edge row its
// facets' points and each point row the rest of the boundary block, and
// the coupled matrix is [[K, H1], [H1^T, B]]; returning the dofs restores
// the list's chain end.
TEST(FemBemHybridCoupling, CoupledMatrixIsKH1AndBInTheirBlocks)
{
    Side side;
    Fem3d_Sys sys(0);
    sys.problem_type = 2;
    sys.sys_option = 1;
    Fem_Matrix fem;
    lay_out_fem(sys, side.mesh.get(), side.fem, fem);
    const int n_f = side.fem.num_dofs;
    fem3d_Dof* const last = side.fem.tail;

    fem3d_DofList points(&sys, side.mesh.get());
    testing::internal::CaptureStdout();
    points.set_bem_nodal_dof(&side.surface, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of Dofs for bem system: 4\n");
    side.fem.hybrid_potential_variable_management(&points, &side.surface);
    EXPECT_EQ(side.fem.num_dofs, n_f + 4);
    EXPECT_EQ(side.fem.tail, points.tail);
    for (int i = 0; i < 4; ++i) {
        const fem3d_Point* p = side.boundary_points[static_cast<std::size_t>(i)];
        EXPECT_EQ(p->dof_no[0], n_f + i);
        EXPECT_EQ(p->bem_dof->row, n_f + i);
    }
    side.fem.hybrid_resize_for_bemcoupling(&side.surface, &points);
    for (int i = 0; i < 4; ++i) {
        const fem3d_Dof* r = side.boundary_points[static_cast<std::size_t>(i)]->bem_dof;
        std::vector<int> block;
        for (int c = n_f + i; c < n_f + 4; ++c)
            block.push_back(c);
        EXPECT_EQ(std::vector<int>(r->col, r->col + r->ncol), block) << i;
        EXPECT_TRUE(r->bem);
        EXPECT_EQ(r->bem_index, i);
    }

    bem_Matrix B;
    fill_operator(B, 4);
    B.mesh = &side.surface;
    // The assembled H1, the points numbered as the operator's columns while
    // it is built: no edge row sees a constant potential, and each sees the
    // points of its facets only.
    for (fem3d_Point* p : side.boundary_points)
        p->dof_no[0] = p->bem_dof_no[0];
    B.assemble_surface_operator(true, &sys, side.mesh.get());
    for (int i = 0; i < 4; ++i)
        side.boundary_points[static_cast<std::size_t>(i)]->dof_no[0] = n_f + i;
    ASSERT_EQ(B.surface_columns, 4);
    EXPECT_EQ(B.H2, nullptr); // suppressed by default
    Dense want(static_cast<std::size_t>(n_f + 4),
               std::vector<double>(static_cast<std::size_t>(n_f + 4), 0.0));
    for (const fem3d_Edge* e : side.boundary_edges) {
        ASSERT_LT(e->dof_no, B.surface_rows);
        double sum = 0.0, size = 0.0;
        for (int t = 0; t < 4; ++t)
            sum += B.H1[e->dof_no][t], size += std::fabs(B.H1[e->dof_no][t]);
        EXPECT_NEAR(sum, 0.0, 1e-15) << e->dof_no;
        EXPECT_GT(size, 0.3) << e->dof_no;
    }
    for (fem3d_Facet* f : side.surface.facet_chain())
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) {
                const int d = f->edges[k]->dof_no, t = f->points[l]->bem_dof_no[0];
                want[d][n_f + t] = want[n_f + t][d] = B.H1[d][t];
            }
    for (int i = 0; i < n_f; ++i) {
        want[i][i] = k_entry(i, i);
        for (int k = fem.row_start[i]; k < fem.row_start[i + 1]; ++k)
            want[i][fem.col_index[k]] = want[fem.col_index[k]][i] = k_sym(i, fem.col_index[k]);
    }
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            want[n_f + a][n_f + b] = b_entry(a, b);

    Fem_Matrix coupled;
    voluna_test::allocate_matrix(coupled, side.fem, true);
    {
        fem3d_matrix_equation eq(&sys, side.mesh.get(), &coupled, side.fem, 0);
        eq.hybrid_assembly_fem_bem(&B, &fem, &side.surface);
    }
    // The four outer edges see three points, the diagonal four; the point
    // rows hold 3 + 2 + 1 later points.
    EXPECT_EQ(coupled.row_start[n_f + 4] - fem.row_start[n_f], 4 * 3 + 4 + 6);
    expect_matrix(read_back(coupled), want);
    for (int i = 0; i < n_f; ++i)
        EXPECT_DOUBLE_EQ(coupled.rhs[i], i + 1.0);

    // The compressed H1 (one row per boundary edge on its row's point
    // columns) gives the same coupled matrix.
    {
        bem_Matrix C;
        fill_operator(C, 4);
        C.mesh = &side.surface;
        C.assemble_surface_operator(false, &sys, side.mesh.get());
        EXPECT_EQ(C.surface_operator_dense, 0);
        EXPECT_EQ(C.surface_rows, side.surface.n_edges);
        for (const fem3d_Edge* e : side.boundary_edges)
            for (int at = C.row_starts[e->bem_id]; at < C.row_starts[e->bem_id + 1]; ++at)
                EXPECT_DOUBLE_EQ(C.values[at], B.H1[e->dof_no][C.entry_columns[at]]) << e->dof_no;
        Fem_Matrix again;
        voluna_test::allocate_matrix(again, side.fem, true);
        {
            fem3d_matrix_equation eq(&sys, side.mesh.get(), &again, side.fem, 0);
            eq.hybrid_assembly_fem_bem(&C, &fem, &side.surface);
        }
        expect_matrix(read_back(again), want);
        again.matrix_clear();
    }

    // The vector / scalar form writes H1 into the same edge rows' nodal
    // columns, and leaves the matrix as it is without the dense operator.
    side.fem.first_nodal_row = n_f;
    {
        fem3d_matrix_equation eq(&sys, side.mesh.get(), side.fem, &coupled, 0); // the values stay
        for (int i = 0; i < n_f; ++i)
            for (int k = coupled.row_start[i]; k < coupled.row_start[i + 1]; ++k)
                if (coupled.col_index[k] >= n_f)
                    coupled.terms[k] = 0.0;
        Dense before = read_back(coupled);
        B.surface_operator_dense = 0;
        eq.hybrid_assembly_fem_fem(&B, &coupled, &side.surface);
        expect_matrix(read_back(coupled), before);
        B.surface_operator_dense = 1;
        eq.hybrid_assembly_fem_fem(&B, &coupled, &side.surface);
        for (int i = 0; i < n_f; ++i)
            for (int j = n_f; j < n_f + 4; ++j)
                before[i][j] = before[j][i] = want[i][j];
        expect_matrix(read_back(coupled), before);
    }

    side.fem.hybrid_return_dof(&points);
    EXPECT_EQ(side.fem.tail, last);
    EXPECT_EQ(last->next, nullptr);
    coupled.matrix_clear();
    fem.matrix_clear();
}

// Unsymmetric storage: each edge row takes all its facets' points, each
// point row its facets' edges (the transposed coupling) and then the whole
// boundary block, and the coupled rows read back as the same block matrix.
TEST(FemBemHybridCoupling, UnsymmetricStorageHoldsWholeRows)
{
    Side side;
    Fem3d_Sys sys(0);
    sys.problem_type = 2;
    sys.sys_option = 0;
    Fem_Matrix fem;
    lay_out_fem(sys, side.mesh.get(), side.fem, fem);
    const int n_f = side.fem.num_dofs;
    fem3d_DofList points(&sys, side.mesh.get());
    testing::internal::CaptureStdout();
    points.set_bem_nodal_dof(&side.surface, true);
    testing::internal::GetCapturedStdout();
    side.fem.hybrid_potential_variable_management(&points, &side.surface);
    side.fem.hybrid_resize_for_bemcoupling(&side.surface, &points);

    bem_Matrix B;
    fill_operator(B, 4);
    allocate_h1(B, n_f, 4);
    Dense want(static_cast<std::size_t>(n_f + 4),
               std::vector<double>(static_cast<std::size_t>(n_f + 4), 0.0));
    for (int i = 0; i < n_f; ++i)
        want[i][i] = k_entry(i, i);
    for (fem3d_Facet* f : side.surface.facet_chain())
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) {
                const int d = f->edges[k]->dof_no, t = f->points[l]->bem_dof_no[0];
                B.H1[d][t] = h_entry(d, t);
                want[d][n_f + t] = want[n_f + t][d] = h_entry(d, t);
            }
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            want[n_f + a][n_f + b] = b_entry(a, b);
    Fem_Matrix coupled;
    voluna_test::allocate_matrix(coupled, side.fem, false);
    {
        fem3d_matrix_equation eq(&sys, side.mesh.get(), &coupled, side.fem, 0);
        eq.hybrid_assembly_fem_bem(&B, &fem, &side.surface);
    }
    // Edge rows: own entry and 3 or 4 points; point rows: 3 or 5 edges and 4 points.
    EXPECT_EQ(coupled.row_start[n_f + 4], n_f + (4 * 3 + 4) + (2 * 3 + 2 * 5) + 4 * 4);
    expect_matrix(read_back_rows(coupled), want);
    side.fem.hybrid_return_dof(&points);
    coupled.matrix_clear();
    fem.matrix_clear();
}

// A boundary point with a row and without a boundary index is refused
// (the numbering used to print the error and go on), naming the point.
TEST(FemBemHybridCoupling, IncompatibleNumberingsAreRefused)
{
    Side side;
    Fem3d_Sys sys(0);
    sys.sys_option = 1;
    side.fem.sys = &sys;
    fem3d_DofList points(&sys, side.mesh.get());
    testing::internal::CaptureStdout();
    points.set_bem_nodal_dof(&side.surface, true);
    side.fem.hybrid_potential_variable_management(&points, &side.surface);
    side.boundary_points[2]->bem_dof_no[0] = -1;
    try {
        side.fem.hybrid_resize_for_bemcoupling(&side.surface, &points);
        ADD_FAILURE() << "no refusal";
    } catch (const yException3D& e) {
        EXPECT_NE(e.message.find("the fem and bem dofs are not compatible!"), std::string::npos)
            << e.message;
        EXPECT_NE(e.message.find("point " + std::to_string(side.boundary_points[2]->id)),
                  std::string::npos)
            << e.message;
    }
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Error: the fem and bem dofs are not compatible!\n"),
              std::string::npos);
    side.fem.hybrid_return_dof(&points);
}

// The points and then the facets numbered in one list; a negative counter
// numbers the points only.
TEST(FemBemHybridCoupling, NodalFacetNumbering)
{
    Side side;
    for (int counter_start : {0, -1}) {
        SCOPED_TRACE(counter_start);
        fem3d_DofList list(nullptr, side.mesh.get());
        int counter = counter_start;
        testing::internal::CaptureStdout();
        list.set_bem_nodal_facet_dof(&side.surface, true, &counter);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (counter_start == 0) {
            EXPECT_EQ(printed, "Number of Dofs for bem system: 4\nNumber of Dofs for bem "
                               "system(nodal and facet dof): 6\n");
            EXPECT_EQ(list.num_dofs, 6);
            EXPECT_EQ(counter, 2);
            int k = 0;
            for (fem3d_Facet* f : side.surface.facet_chain()) {
                EXPECT_EQ(f->bem_dof_no, 4 + k);
                EXPECT_EQ(f->bem_id, k++);
            }
        } else {
            EXPECT_EQ(printed, "Number of Dofs for bem system: 4\n");
            EXPECT_EQ(list.num_dofs, 4);
            EXPECT_EQ(counter, -1);
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(side.boundary_points[static_cast<std::size_t>(i)]->bem_dof_no[0], i);
    }
}
