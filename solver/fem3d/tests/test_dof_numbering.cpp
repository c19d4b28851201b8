// DOF records, numbering, sparsity patterns and the tree gauge: counts of
// one tetrahedron, the e-oriented numbering order, groups sharing a row,
// rows growing past their first 50 columns, spanning forests checked by an
// independent union-find, and the grounding of floating conductors' v.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "mesh_reading.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem_CircuitList.h"
#include "fem_Material.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

using voluna_test::read_prbmsh_text;

const char* const kOneTetra =
    "Node {4}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\nElement {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n";

std::vector<int> column_counts(const fem3d_DofList& list)
{
    std::vector<int> n;
    for (const fem3d_Dof* d = list.head; d && static_cast<int>(n.size()) < list.num_dofs;
         d = d->next)
        n.push_back(d->ncol);
    return n;
}

TEST(DofPatterns, OneTetrahedronCountsEdgeAndMechanicalEntries)
{
    for (int symmetric : {1, 0}) {
        SCOPED_TRACE(symmetric);
        auto mesh = read_prbmsh_text(kOneTetra);
        Fem3d_Sys sys(0);
        sys.problem_type = 2;
        sys.sys_option = static_cast<std::uint8_t>(symmetric);
        fem3d_BndcdList none;
        fem3d_DofList list(&sys, mesh.get());
        testing::internal::CaptureStdout();
        list.edge_element_dof_initiation(&none, nullptr);
        list.build_edge_element_dof();
        list.edge_element_non_zero_entries(nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(list.num_dofs, 6);
        if (symmetric) {
            EXPECT_EQ(column_counts(list), (std::vector<int>{6, 5, 4, 3, 2, 1}));
            EXPECT_EQ(list.non_zero_entries, 21);
        } else {
            EXPECT_EQ(column_counts(list), std::vector<int>(6, 6));
            EXPECT_EQ(list.non_zero_entries, 36);
        }
        EXPECT_NE(
            out.find(" num_no_zero_entries =     " + std::to_string(list.non_zero_entries) + "\n"),
            std::string::npos)
            << out;
    }
    auto mesh = read_prbmsh_text(kOneTetra);
    Fem3d_Sys sys(0);
    sys.problem_type = 15;
    fem3d_DofList list(&sys, mesh.get());
    testing::internal::CaptureStdout();
    list.nodal_element_dof_initiation_mech(nullptr);
    list.build_nodal_element_dof_mech();
    list.nodal_element_non_zero_entries_mech();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(list.num_dofs, 12);
    EXPECT_EQ(list.non_zero_entries, 78); // upper triangle of 12 x 12 with the diagonal
    EXPECT_NE(out.find(" num_no_zero_entries =     78\n"), std::string::npos) << out;
}

// Two free edges, two link unknowns, two free points and a circuit entry:
// rows in the order edges, links, points, circuits.
TEST(DofNumbering, EOrientedRowsFollowTheBlockOrder)
{
    auto mesh = read_prbmsh_text(kOneTetra);
    Fem3d_Sys sys(0);
    sys.problem_type = 3;
    for (fem3d_Edge* e = mesh->edges->head; e; e = e->next)
        e->dof_no = (e->id == 1 || e->id == 3) ? -1 : -2;
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        p->dof_no[0] = (p->id == 0 || p->id == 2) ? -1 : -2;
    mesh->edges->n_link = 2;
    fem_CircuitList circuits;
    auto* node = new fem_CircuitNode;
    circuits.head = circuits.tail = node;
    circuits.count = 1;
    mesh->circuit_list = &circuits;
    fem3d_DofList list(&sys, mesh.get());
    testing::internal::CaptureStdout();
    list.build_e_oriented_dof();
    const std::string out = testing::internal::GetCapturedStdout();
    const fem3d_Edge* e1 = mesh->edges->head->next;
    const fem3d_Edge* e3 = e1->next->next;
    EXPECT_EQ(e1->dof_no, 0);
    EXPECT_EQ(e1->dof, list.head);
    EXPECT_EQ(e3->dof_no, 1);
    EXPECT_EQ(mesh->points->head->dof_no[0], 4);
    EXPECT_EQ(mesh->points->head->next->next->dof_no[0], 5);
    EXPECT_EQ(node->row, 6);
    EXPECT_EQ(list.num_scalar, 2);
    EXPECT_EQ(list.num_circuit, 1);
    EXPECT_EQ(list.num_dofs, 7);
    EXPECT_NE(out.find(" (2 + 0 + 2 + 0 + 2+ 1 = 7 )\n"), std::string::npos) << out;
    int row = 0;
    for (const fem3d_Dof* d = list.head; d; d = d->next)
        EXPECT_EQ(d->row, row++);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(list.get_dof_by_row(9), nullptr);
    mesh->circuit_list = nullptr;
    delete_node_list(circuits.head);
}

TEST(DofNumbering, FloatingGroupsTakeOneRowEach)
{
    auto mesh = read_prbmsh_text(kOneTetra);
    Fem3d_Sys sys(0);
    sys.problem_type = 0;
    fem3d_BndcdList bc;
    const int refs[3] = {7, 8, 9}; // 8 has no point
    for (int r : refs) {
        auto* f = new fem3d_Floating;
        f->id = r;
        bc.floating.append(f);
    }
    sys.bndcd_list = &bc;
    int k = 0;
    for (fem3d_Point* p = mesh->points->head; p; p = p->next, ++k) {
        p->ref = k < 2 ? 7 : (k == 2 ? 9 : -1);
        p->dof_no[0] = -1;
    }
    fem3d_DofList list(&sys, mesh.get());
    list.build_nodal_element_dof();
    const fem3d_Point* p = mesh->points->head;
    EXPECT_EQ(p->dof_no[0], 0);
    EXPECT_EQ(p->next->dof_no[0], 0);
    EXPECT_EQ(p->dof[0], p->next->dof[0]);
    EXPECT_EQ(p->next->next->dof_no[0], 1);
    EXPECT_EQ(p->next->next->next->dof_no[0], 2);
    EXPECT_EQ(list.num_dofs, 3);
    sys.bndcd_list = nullptr;
    bc.delete_bndcd_list();
}

// Rows past their first 16 columns, and past 50, keep every column once, in
// insertion order.
TEST(DofRecords, ColumnsGrowPastFiftyWithoutRepeats)
{
    fem3d_DofList list;
    fem3d_Dof d(0);
    for (int c = 1; c < 52; ++c) {
        list.col_insert(&d, c);
        list.col_insert(&d, c); // already listed: nothing
        if (c == 15 || c == 16 || c == 17 || c == 49 || c == 50 || c == 51) {
            EXPECT_EQ(d.ncol, c + 1);
            for (int k = 0; k <= c; ++k)
                ASSERT_EQ(d.col[k], k);
        }
    }
    list.col_insert0(&d, 25);
    EXPECT_EQ(d.ncol, 52);
    for (int c = 52; c < 60; ++c)
        list.col_insert(&d, c);
    d.reset_col();
    EXPECT_EQ(d.ncol, 1);
    EXPECT_EQ(d.col[0], 0);
    for (int k = 1; k < 60; ++k)
        EXPECT_EQ(d.col[k], -1);
    d.add_grp_pair(3, &d);
    fem3d_Dof other(1);
    d.add_grp_pair(3, &other);
    ASSERT_EQ(d.grp_pairs.size(), 1u);
    EXPECT_EQ(d.grp_pairs[0].second, &d);
}

// Independent check of a forest: no branch closes a cycle.
bool branches_form_a_forest(Fem3d_Mesh& mesh, int& branches)
{
    std::vector<int> parent(mesh.points->count);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    branches = 0;
    for (fem3d_Edge* e = mesh.edges->head; e; e = e->next) {
        if (e->dof_no != -3)
            continue;
        ++branches;
        const int a = find(e->p[0]->id), b = find(e->p[1]->id);
        if (a == b)
            return false;
        parent[a] = b;
    }
    return true;
}

TEST(TreeGauge, OneTetrahedronKeepsThreeOfSixEdges)
{
    auto mesh = read_prbmsh_text(kOneTetra);
    Fem3d_Sys sys(0);
    sys.problem_type = 2;
    sys.use_direct_solver = true;
    fem3d_BndcdList none;
    fem3d_DofList list(&sys, mesh.get());
    testing::internal::CaptureStdout();
    list.edge_element_dof_initiation(&none, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    int branches = 0;
    EXPECT_TRUE(branches_form_a_forest(*mesh, branches));
    EXPECT_EQ(branches, 3);
    const char* lines[] = {" number of points in excluded region: 0\n",
                           " number of point on dirichlet: 0\n",
                           " number of points slave: 0\n",
                           " number of points master: 0\n",
                           " number of inner points: 4\n",
                           "expected tree branchs: 4\n",
                           " number of unknown edges: 6\n",
                           " number of tree branches: 3\n"};
    for (const char* l : lines)
        EXPECT_NE(out.find(l), std::string::npos) << l;
}

// The box's sides by reference (1: x = 0, 2: x = 1, 3: y = 0).
bool on_side(const fem3d_Point* p, int side)
{
    const double c[] = {p->x, p->x, p->y};
    return std::abs(c[side - 1] - (side == 2 ? 1.0 : 0.0)) < 1e-12;
}

// The vector potential's tree on the box with Dirichlet sides: with every
// fixed side's points joined first (a side's potential gradient vanishes
// along it), the branches must join every point without closing a cycle.
// Then no gradient is left free: two opposite sides must be joined by one
// tree path, or the gradient that is 1 on one of them and 0 on the other
// stays in the system. Adjacent sides are one piece, joined by no branch.
// The steady current's dual keeps the pieces one component: there the
// integral between two insulating pieces is the current the cut rows hold.
TEST(TreeGauge, BoxForestsSpanTheMeshWithItsFixedSidesJoined)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, 4, 1.0);
    struct Case {
        const char* what;
        std::vector<int> sides;
        int problem_type;
        int joins;      // branches beyond one per point off the fixed sides
        int components; // left by the branches and the sides
    };
    const Case cases[] = {{"no Dirichlet side", {}, 2, -1, 1},
                          {"one side", {1}, 2, 0, 1},
                          {"two opposite sides", {1, 2}, 2, 1, 1},
                          {"two adjacent sides", {1, 3}, 2, 0, 1},
                          {"opposite sides, the steady current's dual", {1, 2}, 1, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mesh = voluna_test::read_prbmsh_file(path);
        Fem3d_Sys sys(0);
        sys.problem_type = c.problem_type;
        sys.use_direct_solver = true;
        fem3d_BndcdList bc;
        for (int side : c.sides) {
            auto* d = new fem3d_Dirichlet;
            d->id = side;
            bc.dirichlet.append(d);
        }
        fem3d_DofList list(&sys, mesh.get());
        testing::internal::CaptureStdout();
        list.edge_element_dof_initiation(&bc, nullptr);
        testing::internal::GetCapturedStdout();

        std::vector<int> parent(mesh->points->count);
        std::iota(parent.begin(), parent.end(), 0);
        auto find = [&](int x) {
            while (parent[x] != x)
                x = parent[x] = parent[parent[x]];
            return x;
        };
        int fixed = 0;
        const fem3d_Point* first_fixed = nullptr;
        for (fem3d_Point* p = mesh->points->head; p; p = p->next)
            for (int side : c.sides)
                if (on_side(p, side)) {
                    ++fixed;
                    if (!first_fixed)
                        first_fixed = p;
                    // Each side joins its points; adjacent sides share an edge.
                    for (fem3d_Point* q = mesh->points->head; q; q = q->next)
                        if (on_side(q, side))
                            parent[find(q->id)] = find(p->id);
                    break;
                }
        int branches = 0;
        bool cycle = false;
        for (fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
            if (e->dof_no != -3)
                continue;
            ++branches;
            const int a = find(e->p[0]->id), b = find(e->p[1]->id);
            cycle = cycle || a == b;
            parent[a] = b;
        }
        EXPECT_FALSE(cycle);
        int components = 0;
        for (fem3d_Point* p = mesh->points->head; p; p = p->next)
            components += find(p->id) == p->id;
        EXPECT_EQ(components, c.components);
        EXPECT_EQ(branches, mesh->points->count - fixed + c.joins);
        for (fem3d_Edge* e = mesh->edges->head; e; e = e->next)
            for (int side : c.sides)
                if (on_side(e->p[0], side) && on_side(e->p[1], side)) {
                    EXPECT_NE(e->dof_no, -3) << e->id;
                }
        bc.delete_bndcd_list();
    }
}

double centroid_x(const fem3d_Element* el)
{
    double x = 0.0;
    for (int i = 0; i < el->n_vertices; ++i)
        x += el->vertices[i]->x / el->n_vertices;
    return x;
}

// The e-oriented marking on a box with conducting slabs at x < 0.25 and
// x > 0.75 in air: a slab that no condition touches has v held at exactly
// one point, its lowest, before the tree gauge; a slab with a floating
// entry on its face x = 0 keeps that face's points held and no other.
TEST(EOrientedMarking, FloatingConductorsAreGroundedOncePerRegion)
{
    struct Case {
        const char* what;
        bool right_slab;
        bool floating_face;
    };
    const Case cases[] = {{"one floating slab", false, false},
                          {"a slab held by a floating face", false, true},
                          {"two floating slabs", true, false},
                          {"a held slab and a floating one", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        voluna_test::BoxProblem p(4, 1.0, 1.0, 3);
        auto slab_of = [](const fem3d_Element* el) {
            const double x = centroid_x(el);
            return x < 0.25 ? 0 : x > 0.75 ? 1 : -1;
        };
        for (int s = 0; s < (c.right_slab ? 2 : 1); ++s) {
            fem3d_Domain& d =
                p.add_domain(s + 1, [&, s](const fem3d_Element* el) { return slab_of(el) == s; });
            p.material_of(d).set_permeability(1.0);
            p.material_of(d).set_conduc(1e6);
            d.set_eddycurrent();
            d.set_conductor(true);
        }
        p.material_of(p.add_domain(3)).set_permeability(1.0);
        if (c.floating_face) {
            auto* f = new fem3d_Floating;
            f->id = 1;
            p.bc.floating.append(f);
        }
        struct Unlink {
            Fem3d_Sys& sys;
            ~Unlink() { sys.bndcd_list = nullptr; }
        } unlink{p.sys};
        p.sys.bndcd_list = &p.bc;
        fem3d_DofList list(&p.sys, p.mesh.get());
        testing::internal::CaptureStdout();
        list.e_oriented_dof_initiation(&p.bc);
        testing::internal::GetCapturedStdout();

        for (int s = 0; s < (c.right_slab ? 2 : 1); ++s) {
            SCOPED_TRACE(s);
            std::set<const fem3d_Point*> slab;
            for (const fem3d_Element* el = p.mesh->elements->head; el; el = el->next)
                if (slab_of(el) == s)
                    slab.insert(el->vertices, el->vertices + el->n_vertices);
            ASSERT_FALSE(slab.empty());
            const fem3d_Point* lowest = *std::min_element(
                slab.begin(), slab.end(), [](auto* a, auto* b) { return a->id < b->id; });
            const bool face_held = c.floating_face && s == 0;
            for (const fem3d_Point* q : slab) {
                const bool on_face = std::abs(q->x) < 1e-12;
                EXPECT_EQ(q->dof_no[0] == -2, face_held ? on_face : q == lowest) << q->id;
            }
        }
    }
}

} // namespace
