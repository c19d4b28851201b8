// Triangle geometry and field evaluation against closed forms: P1 fields of
// linear data are exact, so the tolerances only cover rounding.
#include "support/mesh_fixtures.h"

#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Table.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kRounding = 1e-12; // a few ulps of O(1) sums

// Values of f at every point of the mesh, indexed by point id.
template <typename F> std::vector<double> sample(const Fem2d_Mesh& mesh, F f)
{
    // The point id is used directly as the index, so ids must run from 0 to count - 1; a larger id
    // would write outside the vector.
    std::vector<double> values(mesh.points->count);
    for (fem2d_Point* p = mesh.points->head; p; p = p->next)
        values[p->id] = f(p->x, p->y);
    return values;
}

std::unique_ptr<Fem2d_Mesh> reference_triangle(bool clockwise)
{
    MeshSpec spec{{{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, {}};
    if (clockwise)
        spec = MeshSpec{{{0, 0}, {0, 1}, {1, 0}}, {{0, 1, 2}}, {}};
    return make_mesh(spec);
}

} // namespace

TEST(TriangleGeometry, ReferenceTriangleAreaSignQualityAndAngles)
{
    for (const bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        const auto mesh = reference_triangle(clockwise);
        fem2d_Triangle* t = mesh->triangles->head;
        t->set_area();
        EXPECT_DOUBLE_EQ(t->area(), 0.5);
        EXPECT_EQ(t->sign(), clockwise ? -1 : 1);
        // The value equals twice the inradius over the circumradius: with legs of 1 that is 2 *
        // 0.2929 / 0.7071 = 0.8284, against 1 for an equilateral triangle.
        EXPECT_NEAR(t->quality(), 2.0 * (std::sqrt(2.0) - 1.0), kRounding);
        double a0, a1, a2;
        t->get_angle(&a0, &a1, &a2);
        EXPECT_NEAR(a0, 90.0, 1e-10); // degrees; acos near 0 loses a few digits
        EXPECT_NEAR(a1 + a2, 90.0, 1e-10);
        EXPECT_NEAR(a1, 45.0, 1e-10);
    }
}

TEST(TriangleGeometry, SetAreaKeepsAStoredAreaWhileSetSignRecomputes)
{
    const auto mesh = reference_triangle(false);
    fem2d_Triangle* t = mesh->triangles->head;
    t->set_area();
    // Exchanging two vertex pointers turns the signed area from 0.5 to -0.5. Code that reorders
    // vertices has to call set_sign, since a second set_area leaves the old sign.
    std::swap(t->points[1], t->points[2]); // now clockwise
    t->set_area();
    EXPECT_EQ(t->sign(), 1) << "set_area does nothing once the area is set";
    t->set_sign();
    EXPECT_EQ(t->sign(), -1);
}

TEST(TriangleGeometry, AnglesOfEveryTriangleSumTo180)
{
    const auto mesh = make_annulus(2, 12, 1.0, 3.0);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        double a[3];
        t->get_angle(&a[0], &a[1], &a[2]);
        EXPECT_NEAR(a[0] + a[1] + a[2], 180.0, 1e-9) << "triangle " << t->id; // acos rounding
    }
}

TEST(TriangleGeometry, LocalCoordinatesInvertTheAffineMap)
{
    const auto mesh = make_mesh({{{1, 1}, {4, 2}, {2, 5}}, {{0, 1, 2}}, {}});
    fem2d_Triangle* t = mesh->triangles->head;
    const double xi = 0.3, eta = 0.45;
    // The sides from vertex 0 are (3, 1) and (1, 4), so the map has determinant 11. Here p is
    // (2.35, 3.1), and inverting gives xi = (4 * 1.35 - 2.1) / 11 = 0.3.
    fem2d_Point p(0, 1 + 3 * xi + 1 * eta, 1 + 1 * xi + 4 * eta);
    double got_xi, got_eta;
    t->get_local_coordinates(&p, &got_xi, &got_eta);
    EXPECT_NEAR(got_xi, xi, kRounding);
    EXPECT_NEAR(got_eta, eta, kRounding);
    EXPECT_NEAR(t->calc_distance_to_z_axis(), 7.0 / 3.0, kRounding);
    // The two arguments weight vertices 0 and 1, and vertex 2 takes the rest, 0.5, giving 2.4. The
    // xi, eta of get_local_coordinates belong to vertices 1 and 2 instead; read that way, the same
    // pair would give 1.9.
    EXPECT_NEAR(t->calc_distance_to_z_axis(0.2, 0.3), 0.2 * 1 + 0.3 * 4 + 0.5 * 2, kRounding);
}

TEST(TriangleGeometry, CircumcentreAndNeighbours)
{
    const auto mesh = make_mesh({{{0, 0}, {4, 0}, {1, 1}}, {{0, 1, 2}}, {}});
    fem2d_Triangle* t = mesh->triangles->head;
    t->__compute_r__xy();
    EXPECT_NEAR(t->circumcenter_x, 2.0, kRounding);
    EXPECT_NEAR(t->circumcenter_y, -1.0, kRounding);

    const auto square = make_rectangle(1, 1);
    fem2d_Triangle* first = square->triangles->head;
    fem2d_Triangle* second = first->next;
    int across = -1;
    for (int k = 0; k < 3; ++k)
        if (first->neighbor_triangle(k))
            across = k;
    ASSERT_GE(across, 0);
    EXPECT_EQ(first->neighbor_triangle(across), second);
    // Local edge 1 joins vertices 2 and 0, not 1 and 2 as a cyclic numbering would have it.
    EXPECT_EQ(first->find_edge(first->points[2], first->points[0]), first->edges[1]);
    EXPECT_EQ(first->find_edge(first->points[0], second->points[1]), nullptr);
}

TEST(TriangleGeometry, CoefficientLookupByEdgeId)
{
    const auto mesh = reference_triangle(false);
    fem2d_Triangle* t = mesh->triangles->head;
    // The array is three groups of three by local edge: reactance at 0 to 2, r_Fw at 3 to 5, h at
    // 6 to 8. Filled with 1 to 9, edge 2 must read 3, 6 and 9.
    for (int i = 0; i < 9; ++i)
        t->r_coefficients[i] = i + 1.0;
    const int id2 = t->edges[2]->id;
    EXPECT_EQ(t->r_get_reactance(id2), 3.0);
    EXPECT_EQ(t->r_get_r_Fw(id2), 6.0);
    EXPECT_EQ(t->r_get_h(id2), 9.0);
    // For an id that is not an edge of this triangle both getters return 0, but r_get_h stays
    // silent while r_get_reactance prints a message. googletest allows one stdout capture at a
    // time, so the first is collected before the second starts.
    testing::internal::CaptureStdout();
    EXPECT_EQ(t->r_get_h(99), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(t->r_get_reactance(99), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "________error in <r_get_reactance>.\n");
}

// The obtuse triangle (0,0), (4,0), (1,1): circumcentre (2, -1) outside,
// beyond edge 0; mid-side (2, 0). The 3-4-5 triangle: incentre (1, 1) with
// inradius 1, whatever the vertex order.
TEST(TriangleGeometry, ControlPointsAndTheirEdgeDistances)
{
    // In the table, type 1 takes the circumcentre for kind 10, moves it to the mid-side for kind
    // 12 when it falls outside, and takes the centroid for kind 0. Type 2 gives the incentre with
    // kinds 0 and 10, and type 3 the centroid.
    struct Case {
        const char* what;
        std::array<int, 3> order;
        int type, kind;
        double cx, cy;
        // Distances are signed: a control point beyond an edge has a negative h there, such as -1
        // for the circumcentre (2, -1) and the edge on y = 0.
        std::array<double, 3> h; // by edge id
    };
    const std::vector<std::array<double, 2>> obtuse = {{0, 0}, {4, 0}, {1, 1}};
    const std::vector<std::array<double, 2>> right = {{0, 0}, {3, 0}, {0, 4}};
    // Obtuse triangle, edges 0-1 (length 4), 0-2 (sqrt 2), 1-2 (sqrt 10):
    // h = (Cy, (Cx - Cy) / sqrt 2, (4 - Cx - 3 Cy) / sqrt 10).
    const double r2 = std::sqrt(2.0);
    const double r10 = std::sqrt(10.0);
    const Case cases[] = {
        {"obtuse, circumcentre", {0, 1, 2}, 1, 10, 2.0, -1.0, {-1.0, 3.0 / r2, 5.0 / r10}},
        {"obtuse, mid-side", {0, 1, 2}, 1, 12, 2.0, 0.0, {0.0, r2, 2.0 / r10}},
        {"obtuse, other kind: centroid",
         {0, 1, 2},
         1,
         0,
         5.0 / 3.0,
         1.0 / 3.0,
         {1.0 / 3.0, 2.0 * r2 / 3.0, 4.0 / 3.0 / r10}},
        {"centroid for other types",
         {0, 1, 2},
         3,
         10,
         5.0 / 3.0,
         1.0 / 3.0,
         {1.0 / 3.0, 2.0 * r2 / 3.0, 4.0 / 3.0 / r10}},
        {"incentre", {0, 1, 2}, 2, 0, 1.0, 1.0, {1.0, 1.0, 1.0}},
        {"incentre, clockwise", {2, 1, 0}, 2, 10, 1.0, 1.0, {1.0, 1.0, 1.0}},
        {"right triangle, circumcentre", {0, 1, 2}, 1, 12, 1.5, 2.0, {2.0, 1.5, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name selects the geometry: a case whose text starts with "obtuse", or one of type 3,
        // runs on the obtuse triangle and the rest on the 3-4-5 one. Rewording a name can thus
        // change the triangle under the expected numbers.
        const bool is_obtuse = std::string(c.what).rfind("obtuse", 0) == 0 || c.type == 3;
        const auto mesh = make_mesh(MeshSpec{is_obtuse ? obtuse : right, {c.order}, {}});
        fem2d_Triangle* t = mesh->triangles->head;
        t->r_center(c.type, c.kind);
        EXPECT_NEAR(t->control_x, c.cx, kRounding);
        EXPECT_NEAR(t->control_y, c.cy, kRounding);
        for (const fem2d_Edge* e : t->edges) {
            EXPECT_NEAR(t->r_get_h(e->id), c.h[e->id], kRounding) << "edge " << e->id;
            // r_Fw is the signed distance over the edge length, so the obtuse circumcentre gives
            // -1 / 4 on edge 0. Reactance stays 0 because there is no region material to supply a
            // permittivity.
            EXPECT_NEAR(t->r_get_r_Fw(e->id), c.h[e->id] / e->length(), kRounding)
                << "edge " << e->id;
            EXPECT_EQ(t->r_get_reactance(e->id), 0.0) << "no region material";
        }
    }
}

TEST(TriangleGeometry, ReactanceScalesWithTheRegionPermittivity)
{
    const auto mesh = make_mesh(MeshSpec{{{0, 0}, {3, 0}, {0, 4}}, {{0, 1, 2}}, {}});
    fem_Material material(2);
    material.epsilon = 2.5;
    fem2d_Domain region;
    region.material = &material;
    fem2d_Triangle* t = mesh->triangles->head;
    t->domain = &region;
    t->r_center(2, 0);
    // With the incentre, h is 1 on all sides and r_Fw is 1/3, 1/4 and 1/5, so the reactances come
    // to 0.8333, 0.625 and 0.5.
    for (int id = 0; id < 3; ++id)
        EXPECT_NEAR(t->r_get_reactance(id), 2.5 * t->r_get_r_Fw(id), kRounding) << "edge " << id;
    // The mesh is declared first and so outlives region; clearing the pointer keeps mesh teardown
    // from finding a dangling domain.
    t->domain = nullptr;
}

TEST(TriangleFields, ReferenceTriangleHatFunction)
{
    const auto mesh = reference_triangle(false);
    const fem2d_Triangle* t = mesh->triangles->head;
    // This is the hat of vertex 1, which on the reference triangle is u = x. The gradient is (1,
    // 0) and the curl (du/dy, -du/dx) is (0, -1); two_form_field is expected to match that curl
    // here.
    const double nodal[3] = {0.0, 1.0, 0.0};
    double g[2], c[2], b[2];
    t->grad_field(g, 0.2, 0.2, nodal, nullptr);
    t->curl_field(c, 0.2, 0.2, nodal, nullptr);
    t->two_form_field(b, 0.2, 0.2, nodal, nullptr);
    EXPECT_NEAR(g[0], 1.0, kRounding);
    EXPECT_NEAR(g[1], 0.0, kRounding);
    EXPECT_NEAR(c[0], 0.0, kRounding);
    EXPECT_NEAR(c[1], -1.0, kRounding);
    EXPECT_NEAR(b[0], 0.0, kRounding);
    EXPECT_NEAR(b[1], -1.0, kRounding);
}

TEST(TriangleFields, GradientAndCurlOfLinearDataAreExactOnEveryTriangle)
{
    const auto mesh = make_sector(3, 5, 0.5, 2.0);
    const auto u = sample(*mesh, [](double x, double y) { return 2.5 * x - 1.5 * y + 0.75; });
    // P1 gradients are constant inside a triangle, so the three corners and the centroid must
    // agree. The constant 0.75 drops out, and a gradient of (2.5, -1.5) turns into the curl (-1.5,
    // -2.5).
    const double points[][2] = {{0, 0}, {1, 0}, {0, 1}, {1.0 / 3, 1.0 / 3}};
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        for (const auto& q : points) {
            double g[2], c[2];
            t->grad_field(g, q[0], q[1], u.data(), nullptr);
            t->curl_field(c, q[0], q[1], u.data(), nullptr);
            EXPECT_NEAR(g[0], 2.5, 1e-11) << "triangle " << t->id; // rounding, cells of size ~0.3
            EXPECT_NEAR(g[1], -1.5, 1e-11) << "triangle " << t->id;
            EXPECT_NEAR(c[0], -1.5, 1e-11);
            EXPECT_NEAR(c[1], -2.5, 1e-11);
        }
    }
}

TEST(TriangleFields, MovedVerticesChangeTheMapButNotTheValues)
{
    const auto mesh = reference_triangle(false);
    fem2d_Triangle* t = mesh->triangles->head;
    // Move vertex 1 from (1, 0) to (2, 0): the hat of vertex 1 now rises 1 over 2.
    fem2d_Point* p1 = t->points[1];
    p1->moved = new fem2d_Point(0, 2.0, 0.0);
    p1->has_moved = true;
    const double nodal[3] = {0.0, 1.0, 0.0};
    double g[2];
    t->grad_field(g, 0.3, 0.3, nodal, nullptr);
    EXPECT_NEAR(g[0], 0.5, kRounding);
    EXPECT_NEAR(g[1], 0.0, kRounding);
    // With vertex 1 at (2, 0) the area would be 1, so 0.5 shows that set_area reads the original
    // coordinates while grad_field above used the moved ones.
    t->set_area();
    EXPECT_DOUBLE_EQ(t->area(), 0.5) << "geometry operations keep the unmoved points";
}

// A Whitney field has continuous tangential components across every edge.
TEST(TriangleFields, WhitneyFieldIsTangentiallyContinuousAcrossSharedEdges)
{
    const auto mesh = make_rectangle(3, 2, 0.0, 0.0, 1.5, 1.0);
    std::vector<double> whitney(mesh->edges->count);
    for (int i = 0; i < mesh->edges->count; ++i)
        whitney[i] = std::sin(1.0 + 0.7 * i);
    const std::vector<double> zeros(mesh->points->count, 0.0);
    int shared = 0;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (!e->triangle2)
            continue;
        ++shared;
        const double s = 0.37; // position along the edge
        fem2d_Point q(0, e->p1->x + s * (e->p2->x - e->p1->x),
                      e->p1->y + s * (e->p2->y - e->p1->y));
        const fem_Vector2 tangent = e->tangent_v(1);
        double tangential[2];
        int side = 0;
        // The same physical point has its own xi, eta in either triangle. The coefficient belongs
        // to the edge, so both sides must apply the same edge direction or the two values would
        // differ in sign.
        for (fem2d_Triangle* t : {e->triangle1, e->triangle2}) {
            double xi, eta, v[2];
            t->get_local_coordinates(&q, &xi, &eta);
            t->one_form_field(v, xi, eta, zeros.data(), nullptr, whitney.data());
            tangential[side++] = v[0] * tangent.x + v[1] * tangent.y;
        }
        EXPECT_NEAR(tangential[0], tangential[1], 1e-12) << "edge " << e->id; // rounding
        // The line integral over the edge is its coefficient: t.v is constant along it.
        EXPECT_NEAR(tangential[0] * e->length(), whitney[e->id], 1e-12) << "edge " << e->id;
    }
    EXPECT_GT(shared, 0);
}

TEST(TriangleFields, WhitneyOfEdgeZeroOnTheReferenceTriangle)
{
    const auto mesh = reference_triangle(false);
    const fem2d_Triangle* t = mesh->triangles->head;
    std::vector<double> whitney(3, 0.0);
    whitney[t->edges[0]->id] = 1.0;
    double v[2];
    // W0 is l0 grad l1 - l1 grad l0. At vertex 0 that is grad l1 = (1, 0), and at vertex 2 both l0
    // and l1 are 0, so the field vanishes.
    t->two_form_face_field(v, 0.0, 0.0, whitney.data());
    EXPECT_NEAR(v[0], 1.0, kRounding);
    EXPECT_NEAR(v[1], 0.0, kRounding);
    t->two_form_face_field(v, 0.0, 1.0, whitney.data());
    EXPECT_NEAR(v[0], 0.0, kRounding);
    EXPECT_NEAR(v[1], 0.0, kRounding);
    const double nodal[3] = {0.0, 1.0, 0.0};
    t->one_form_field(v, 0.0, 0.0, nodal, nullptr, whitney.data());
    EXPECT_NEAR(v[0], 2.0, kRounding) << "nodal gradient (1, 0) added";
    EXPECT_NEAR(v[1], 0.0, kRounding);
}

TEST(TriangleFields, TwoFormAddsTheQuarterTurnedLinkField)
{
    const auto mesh = reference_triangle(false);
    fem2d_Triangle* t = mesh->triangles->head;
    // The link object of the edge supplies the Whitney coefficient here instead of an array
    // argument, and zero nodal data leave that part alone in the result.
    t->edges[0]->link_obj = new fem2d_LinkObj();
    t->edges[0]->link_obj->value = 1.0;
    const double nodal[3] = {0.0, 0.0, 0.0};
    double b[2];
    t->two_form_field(b, 0.0, 0.0, nodal, nullptr);
    // W0(0, 0) = (1, 0) turned to (w_y, -w_x) = (0, -1)
    EXPECT_NEAR(b[0], 0.0, kRounding);
    EXPECT_NEAR(b[1], -1.0, kRounding);
}

TEST(TriangleFields, StrainIsExactForAnAffineDisplacement)
{
    const auto mesh = make_rectangle(3, 3, 0.0, 0.0, 2.0, 1.0);
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->set_number_of_avilable_dofs(2);
    // The displacement vector below is interleaved, x at 2 * id and y at 2 * id + 1, so the test
    // stops here if the class reports another number of dofs per point.
    ASSERT_EQ(fem2d_Point::get_max_num_dof(), 2);
    // u = (0.01 x + 0.03 y, -0.02 x + 0.04 y) + rigid shift
    std::vector<double> u(2 * mesh->points->count);
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        u[2 * p->id] = 0.01 * p->x + 0.03 * p->y + 0.5;
        u[2 * p->id + 1] = -0.02 * p->x + 0.04 * p->y - 0.25;
    }
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        double s[3];
        t->strain_field(s, 1.0 / 3, 1.0 / 3, u.data(), nullptr);
        // The entries are xx, yy and xy. The shear is half the sum of the cross derivatives, 0.5 *
        // (0.03 - 0.02) = 0.005, not the engineering value 0.01; the constant shifts 0.5 and -0.25
        // cause no strain.
        EXPECT_NEAR(s[0], 0.01, 1e-14) << "triangle " << t->id; // rounding of O(0.01) sums
        EXPECT_NEAR(s[1], 0.04, 1e-14);
        EXPECT_NEAR(s[2], 0.5 * (0.03 - 0.02), 1e-14) << "tensor shear strain";
    }
}

TEST(TriangleRecord, CopiesOwnTheirCentreAndTables)
{
    const auto mesh = reference_triangle(false);
    fem2d_Triangle* t = mesh->triangles->head;
    t->set_center();
    t->nu_table = new fem_Table();
    t->nu_table->ftable_allocate(2);
    {
        // The inner scope destroys both copies while t is still in use. If a copy shared the
        // centre or the table, its destructor would free records that t still holds, and the last
        // check would read freed memory.
        fem2d_Triangle copy(*t);
        EXPECT_NE(copy.center, t->center);
        EXPECT_NE(copy.nu_table, t->nu_table);
        EXPECT_DOUBLE_EQ(copy.center->x, 1.0 / 3);
        EXPECT_EQ(copy.points[1], t->points[1]) << "vertices stay shared";
        fem2d_Triangle assigned;
        assigned = *t;
        EXPECT_NE(assigned.center, t->center);
    } // both copies free only their own records
    EXPECT_DOUBLE_EQ(t->center->y, 1.0 / 3);
}
