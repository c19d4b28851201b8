// Mesh container operations that read the domains: moved copies of moving
// domains, the reluctivity update, the display of force domains, a
// domain's boundary points and the swap of a remeshed part.
#include "support/mesh_fixtures.h"

#include "Fem_Spline.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Motion.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kCoordinateRounding = 1e-12; // one rotation of O(1) coordinates
constexpr double kSplineKnot = 1e-9; // relative; the spline solve leaves knots exact to rounding

// 2 x 1 cells of the unit square: triangles 0, 1 (left cell) in domain 1,
// triangles 2, 3 in domain 2; points 0 1 2 / 3 4 5 row by row.
std::unique_ptr<Fem2d_Mesh> two_domain_strip(std::vector<DomainSpec> domains = {{1}, {2}})
{
    auto mesh = make_rectangle(2, 1);
    set_domain_range(*mesh, 0, 1, 1);
    set_domain_range(*mesh, 2, 3, 2);
    add_domains(*mesh, domains);
    bind_domains(*mesh);
    return mesh;
}

std::vector<double> sample(const Fem2d_Mesh& mesh, double (*a)(double, double, double), double k)
{
    std::vector<double> v(static_cast<std::size_t>(mesh.points->count));
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        v[static_cast<std::size_t>(p->id)] = a(p->x, p->y, k);
    return v;
}

double linear_in_y(double, double y, double k)
{
    return k * y; // B = (k, 0)
}

} // namespace

TEST(MeshMovedCopies, RotateGivesEachMovingVertexOneCopyAndReplacesItNextTime)
{
    fem_Motion motion;
    auto mesh = two_domain_strip();
    mesh->domains->get_domain_by_id(1)->set_motion(&motion);
    mesh->rotate_mesh(std::numbers::pi / 2, 0.0, 0.0);
    const bool moving[] = {true, true, false, true, true, false}; // vertices of the left cell
    for (int id = 0; id < 6; ++id) {
        SCOPED_TRACE(id);
        const fem2d_Point* p = point_by_id(*mesh, id);
        EXPECT_EQ(p->has_moved, moving[id]);
        ASSERT_EQ(p->moved != nullptr, moving[id]);
        if (!moving[id])
            continue;
        EXPECT_NEAR(p->moved->x, -p->y, kCoordinateRounding); // a quarter turn about the origin
        EXPECT_NEAR(p->moved->y, p->x, kCoordinateRounding);
    }
    mesh->rotate_mesh(0.0, 0.0, 0.0);
    for (int id : {0, 1, 3, 4}) {
        const fem2d_Point* p = point_by_id(*mesh, id);
        EXPECT_NEAR(p->moved->x, p->x, kCoordinateRounding);
        EXPECT_NEAR(p->moved->y, p->y, kCoordinateRounding);
    }
    mesh->translate_mesh(2.0, -1.0);
    for (int id : {0, 1, 3, 4}) {
        const fem2d_Point* p = point_by_id(*mesh, id);
        EXPECT_DOUBLE_EQ(p->moved->x, p->x + 2.0);
        EXPECT_DOUBLE_EQ(p->moved->y, p->y - 1.0);
    }
    EXPECT_EQ(point_by_id(*mesh, 2)->moved, nullptr);
}

TEST(MeshMovedCopies, LeaveTheClassWideDofMaximumAlone)
{
    fem_Motion motion;
    auto mesh = two_domain_strip();
    mesh->domains->head->set_motion(&motion);
    mesh->points->head->set_number_of_avilable_dofs(2);
    mesh->rotate_mesh(0.3, 0.0, 0.0);
    EXPECT_EQ(fem2d_Point::get_max_num_dof(), 2);
}

TEST(MeshReluctivity, FollowsTheBHCurveOfIncludedNonlinearTriangles)
{
    fem_Material iron(2), air(2);
    iron.set_default_BH(); // table point B = 1 T, H = 555 A/m
    iron.set_bhnonlinear();
    iron.build_spline_BH_interpolation_function(1); // spline 0: H/B over B
    iron.build_spline_BH_interpolation_function(0);
    ASSERT_NE(iron.BH_spline(0), nullptr);
    double nu_at_12 = 0.0;
    iron.BH_spline(0)->interpolation(12.0, &nu_at_12, nullptr);

    const struct {
        double unit;
        double k;        // A = k y
        double expected; // nu of the iron triangles
    } cases[] = {
        {1.0, 1.0, 555.0},     // B = 1 T at a table point
        {0.5, 0.25, 555.0},    // B = k / unit^2
        {1.0, 12.0, nu_at_12}, // exactly 12: still the curve
        {1.0, 12.5, 3.1e9},    // above 12: saturated value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        auto mesh = two_domain_strip({{1, &iron}, {2, &air}});
        mesh->domains->identify_domains();
        mesh->unit = c.unit;
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->set_nu(-1.0);
        triangle_by_id(*mesh, 1)->excluded = true;
        std::vector<double> a = sample(*mesh, linear_in_y, c.k);
        fem2d_Solution s;
        s.nodal_values = new double[a.size()]; // the solution owns its arrays
        std::copy(a.begin(), a.end(), s.nodal_values);
        mesh->update_nonlinear_mu(&s);
        EXPECT_NEAR(triangle_by_id(*mesh, 0)->nu, c.expected, kSplineKnot * c.expected);
        EXPECT_EQ(triangle_by_id(*mesh, 1)->nu, -1.0); // excluded
        EXPECT_EQ(triangle_by_id(*mesh, 2)->nu, -1.0); // linear
    }
}

TEST(MeshReluctivity, NonlinearDomainWithoutCurveIsAnError)
{
    fem_Material iron(2);
    iron.set_bhnonlinear();
    auto mesh = two_domain_strip({{1, &iron}, {2, &iron}});
    mesh->domains->identify_domains();
    std::vector<double> a(6, 0.0);
    fem2d_Solution s;
    s.nodal_values = new double[a.size()]();
    EXPECT_THROW(mesh->update_nonlinear_mu(&s), yException2D);
}

TEST(MeshShowSettings, HideStaticDomainsShowsOnlyForceDomains)
{
    auto mesh = two_domain_strip();
    const int force[] = {2};
    mesh->domains->set_force_domains(force, 1);
    mesh->hide_static_domains_deformation();
    const bool shown[] = {false, false, true, true};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(triangle_by_id(*mesh, k)->shown, shown[k]) << "triangle " << k;
    EXPECT_EQ(mesh->shown_count, 2);
}

TEST(MeshDomainBoundary, PointsOnTheOuterBoundaryOrAnInterface)
{
    // 3 x 3 cells, points 0..15 row by row; the centre cell (triangles 8
    // and 9) is domain 1, the rest domain 2.
    auto mesh = make_rectangle(3, 3);
    set_domain_range(*mesh, 0, 17, 2);
    set_domain_range(*mesh, 8, 9, 1);
    add_domains(*mesh, {{1}, {2}});
    std::vector<int> centre;
    for (const fem2d_Point* p : mesh->get_bnd_pt_on_face(mesh->domains->get_domain_by_id(1)))
        centre.push_back(p->id);
    EXPECT_EQ(centre, (std::vector<int>{5, 6, 9, 10}));
    EXPECT_EQ(mesh->get_bnd_pt_on_face(mesh->domains->get_domain_by_id(2)).size(), 16u);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        EXPECT_EQ(p->label, 0);
}

namespace {

// Left cell (points 0, 1) in domain 1, right cell (points 2..5) in domain 2,
// with the right cell's points, edges (interface included) and triangles
// last in their lists, as a remeshed domain is laid out.
std::unique_ptr<Fem2d_Mesh> mesh_with_tail_part(int* first_edge)
{
    MeshSpec spec;
    spec.coordinates = {{0, 0}, {0, 1}, {0.5, 0}, {0.5, 1}, {1, 0}, {1, 1}};
    spec.triangles = {{0, 2, 3}, {0, 1, 3}, {2, 4, 5}, {2, 3, 5}};
    spec.regions = {2, 2, 3, 3}; // domain numbers 1, 1, 2, 2
    auto mesh = make_mesh(spec);
    std::vector<fem2d_Edge*> all;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        all.push_back(e);
    const auto in_left_only = [](const fem2d_Edge* e) { return e->p1->id < 2 || e->p2->id < 2; };
    std::stable_partition(all.begin(), all.end(), in_left_only);
    *first_edge = static_cast<int>(std::count_if(all.begin(), all.end(), in_left_only));
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i]->id = static_cast<int>(i);
        all[i]->next = i + 1 < all.size() ? all[i + 1] : nullptr;
    }
    mesh->edges->head = all.front();
    mesh->edges->tail = all.back();
    add_domains(*mesh, {{1}, {2}});
    bind_domains(*mesh);
    return mesh;
}

// The right cell split along its other diagonal, numbered to continue the
// mesh: points 2..5, edges from first_edge on with the interface edge
// first, triangles 2 and 3.
std::unique_ptr<Fem2d_Mesh> other_diagonal_part(int first_edge)
{
    MeshSpec spec;
    spec.coordinates = {{0.5, 0}, {0.5, 1}, {1, 0}, {1, 1}};
    spec.triangles = {{0, 1, 2}, {1, 2, 3}};
    auto part = make_mesh(spec);
    for (fem2d_Point* p = part->points->head; p; p = p->next)
        p->id += 2;
    for (fem2d_Triangle* t = part->triangles->head; t; t = t->next)
        t->id += 2;
    std::vector<fem2d_Edge*> all;
    for (fem2d_Edge* e = part->edges->head; e; e = e->next)
        all.push_back(e);
    std::stable_partition(all.begin(), all.end(),
                          [](const fem2d_Edge* e) { return e->p1->id == 2 && e->p2->id == 3; });
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i]->id = first_edge + static_cast<int>(i);
        all[i]->next = i + 1 < all.size() ? all[i + 1] : nullptr;
    }
    part->edges->head = all.front();
    part->edges->tail = all.back();
    part->rebuild_neighbour_edges();
    return part;
}

} // namespace

TEST(MeshPartSwap, ReplacePartMeshLinksThePartAndRedirectsTheRest)
{
    int first_edge = 0;
    auto mesh = mesh_with_tail_part(&first_edge);
    ASSERT_EQ(first_edge, 4);
    auto part = other_diagonal_part(first_edge);
    // The entities that the swap unlinks, to be freed here afterwards.
    std::vector<fem2d_Point*> old_points;
    for (fem2d_Point* p = point_by_id(*mesh, 2); p; p = p->next)
        old_points.push_back(p);
    std::vector<fem2d_Edge*> old_edges;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->id >= first_edge)
            old_edges.push_back(e);
    std::vector<fem2d_Triangle*> old_triangles = {triangle_by_id(*mesh, 2),
                                                  triangle_by_id(*mesh, 3)};
    old_triangles[0]->shown = true;
    for (fem2d_Triangle* t = part->triangles->head; t; t = t->next)
        t->shown = false;

    mesh->replace_part_mesh(part.get(), 2);

    EXPECT_EQ(mesh->points->count, 6);
    EXPECT_EQ(mesh->edges->count, 9);
    EXPECT_EQ(mesh->triangles->count, 4);
    EXPECT_EQ(mesh->points->tail, part->points->tail);
    EXPECT_EQ(point_by_id(*mesh, 2), part->points->head);
    for (int k : {2, 3}) {
        const fem2d_Triangle* t = triangle_by_id(*mesh, k);
        EXPECT_EQ(t->domain, mesh->domains->get_domain_by_id(2));
        EXPECT_TRUE(t->shown);
    }
    // The left cell now uses the part's interface points and edge.
    const fem2d_Triangle* left = triangle_by_id(*mesh, 0);
    const fem2d_Edge* interface = part->edges->head;
    EXPECT_EQ(left->points[1], point_by_id(*part, 2));
    EXPECT_EQ(left->points[2], point_by_id(*part, 3));
    EXPECT_NE(std::find(std::begin(left->edges), std::end(left->edges), interface),
              std::end(left->edges));
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        for (const fem2d_Point* p : {e->p1, e->p2})
            EXPECT_EQ(std::find(old_points.begin(), old_points.end(), p), old_points.end())
                << "edge " << e->id;

    // The mesh's lists own the part's entities now.
    delete part->points;
    delete part->edges;
    delete part->triangles;
    part->reset_pointers();
    for (auto* p : old_points)
        delete p;
    for (auto* e : old_edges)
        delete e;
    for (auto* t : old_triangles)
        delete t;
}

TEST(MeshPartSwap, PartThatDoesNotContinueTheNumberingChangesNothing)
{
    int first_edge = 0;
    auto mesh = mesh_with_tail_part(&first_edge);
    auto part = other_diagonal_part(first_edge + 20);
    fem2d_Triangle* head = mesh->triangles->head;
    EXPECT_THROW(mesh->replace_part_mesh(part.get(), 2), yException2D);
    EXPECT_EQ(mesh->edges->count, 9);
    EXPECT_EQ(mesh->triangles->count, 4);
    EXPECT_EQ(mesh->triangles->head, head);
    EXPECT_EQ(point_by_id(*mesh, 2)->x, 0.5);
    EXPECT_THROW(mesh->replace_part_mesh(nullptr, 2), yException2D);
}
