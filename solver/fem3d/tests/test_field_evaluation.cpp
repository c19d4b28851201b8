// Fields inside tetrahedra: the Whitney functions on the reference element,
// facet fluxes in both orientations, strains, point location, solid
// angles, and patch tests on a distorted box (a linear potential and the
// edge values of A = B0 x r / 2 are reproduced exactly in every element).
#include "box_mesh.h"
#include "mesh_reading.h"

#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_Tetra.h"
#include "fem_Jacobian3.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using voluna_test::read_prbmsh_text;

// Sums of a few products of O(1) coordinates.
constexpr double kTol = 1e-12;

// A mesh of one tetrahedron with the given points as ids 0..3.
std::unique_ptr<Fem3d_Mesh> one_tetra(const double p[4][3])
{
    std::string text = "Node {4}\n";
    for (int k = 0; k < 4; ++k)
        text += " " + std::to_string(k) + " " + std::to_string(p[k][0]) + " " +
                std::to_string(p[k][1]) + " " + std::to_string(p[k][2]) + "\n";
    text += "Element {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n";
    return read_prbmsh_text(text);
}

const double kReference[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

fem3d_Tetra& tetra_of(Fem3d_Mesh& mesh)
{
    return *mesh.elements->head->tetra;
}

TEST(FieldEvaluation, WhitneyFunctionsOnTheReferenceTetrahedron)
{
    auto mesh = one_tetra(kReference);
    fem3d_Tetra& t = tetra_of(*mesh);
    const double zero_nodal[4] = {0, 0, 0, 0};
    double edge[6] = {0, 0, 0, 1, 0, 0}; // E3 = (V1, V2)
    double out[3];
    t.curl_field(out, 0.2, 0.2, 0.2, edge, nullptr);
    EXPECT_NEAR(out[0], 0.0, kTol);
    EXPECT_NEAR(out[1], 0.0, kTol);
    EXPECT_NEAR(out[2], 2.0, kTol);
    const double e0[6] = {1, 0, 0, 0, 0, 0};
    t.one_form_field(out, 0.0, 0.0, 0.0, zero_nodal, nullptr, e0);
    EXPECT_NEAR(out[0], 1.0, kTol);
    EXPECT_NEAR(out[1], 0.0, kTol);
    EXPECT_NEAR(out[2], 0.0, kTol);
    const double facet[4] = {0, 0, 0, 1}; // F3 = (V1, V2, V3)
    const double no_edges[6] = {};
    t.two_form_field(out, 1.0 / 3, 1.0 / 3, 1.0 / 3, no_edges, nullptr, facet);
    for (double c : out)
        EXPECT_NEAR(c, 2.0 / 3.0, kTol);
    // Flux through F3: normal (1,1,1)/sqrt 3, area sqrt 3 / 2.
    EXPECT_NEAR((out[0] + out[1] + out[2]) / std::sqrt(3.0) * std::sqrt(3.0) / 2.0, 1.0, kTol);
    t.grad_field(out, 0.1, 0.1, 0.1);
    EXPECT_EQ(out[0], 0.0);
}

// Each facet function carries flux 1 through its own facet, along the
// right-hand normal of its point order, whatever the sign of det J.
TEST(FieldEvaluation, FacetFluxIsOneInBothOrientations)
{
    const double positive[4][3] = {{0.1, 0, 0}, {1.2, 0.1, 0}, {0.2, 0.9, 0.1}, {0.3, 0.2, 1.1}};
    const double negative[4][3] = {{0.1, 0, 0}, {0.2, 0.9, 0.1}, {1.2, 0.1, 0}, {0.3, 0.2, 1.1}};
    static constexpr int kFacet[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    for (const auto* p : {positive, negative}) {
        auto mesh = one_tetra(p);
        fem3d_Tetra& t = tetra_of(*mesh);
        const fem3d_Element* el = mesh->elements->head;
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message()
                         << (p == positive ? "positive" : "negative") << " facet " << k);
            double values[4] = {0, 0, 0, 0};
            values[el->facets[k]->id] = 1.0;
            const fem3d_Point* a = el->vertices[kFacet[k][0]];
            const fem3d_Point* b = el->vertices[kFacet[k][1]];
            const fem3d_Point* c = el->vertices[kFacet[k][2]];
            const double u[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
            const double v[3] = {c->x - a->x, c->y - a->y, c->z - a->z};
            const double n2[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                  u[0] * v[1] - u[1] * v[0]};
            // Local coordinates of the facet centroid.
            double local[4] = {0, 0, 0, 0}; // barycentric weights
            for (int m = 0; m < 3; ++m)
                local[kFacet[k][m]] = 1.0 / 3.0;
            double B[3];
            const double no_edges[6] = {};
            t.two_form_field(B, local[1], local[2], local[3], no_edges, nullptr, values);
            // Flux = B . n A with n A = n2 / 2.
            EXPECT_NEAR((B[0] * n2[0] + B[1] * n2[1] + B[2] * n2[2]) / 2.0, 1.0, 1e-12);
        }
    }
}

TEST(FieldEvaluation, StrainsOfLinearDisplacements)
{
    const double p[4][3] = {{0, 0, 0}, {1.1, 0.2, 0}, {0.1, 0.9, 0.2}, {0.3, 0.1, 1.3}};
    auto mesh = one_tetra(p);
    fem3d_Tetra& t = tetra_of(*mesh);
    struct Case {
        const char* name;
        double grad[3][3]; // du_d / dx_j
        double strain[6];
    };
    const double a = 0.5, b = -1.5, c = 2.0, g = 0.8;
    const Case cases[] = {
        {"stretch", {{a, 0, 0}, {0, b, 0}, {0, 0, c}}, {a, b, c, 0, 0, 0}},
        {"shear xy", {{0, 0, 0}, {g, 0, 0}, {0, 0, 0}}, {0, 0, 0, 0, 0, g / 2}},
    };
    // The stride is the class-wide largest unknown count, raised here.
    mesh->points->head->set_number_of_avilable_dofs(3);
    for (bool piezo : {false, true}) {
        if (piezo)
            mesh->points->head->set_number_of_avilable_dofs(4);
        const int n = fem3d_Point::get_max_num_dof();
        for (const Case& cs : cases) {
            SCOPED_TRACE(testing::Message() << cs.name << (piezo ? " piezo" : ""));
            std::vector<double> nodal(4 * n, 0.0);
            for (int k = 0; k < 4; ++k) {
                const double x[3] = {p[k][0], p[k][1], p[k][2]};
                for (int d = 0; d < 3; ++d)
                    nodal[k * n + d] =
                        cs.grad[d][0] * x[0] + cs.grad[d][1] * x[1] + cs.grad[d][2] * x[2];
                if (n > 3)
                    nodal[k * n + 3] = 7.0 * k; // a potential that must not enter
            }
            double out[6];
            if (piezo)
                t.strain_piezo_field(out, 0.25, 0.25, 0.25, nodal.data(), nullptr);
            else
                t.strain_field(out, 0.25, 0.25, 0.25, nodal.data(), nullptr);
            for (int v = 0; v < 6; ++v)
                EXPECT_NEAR(out[v], cs.strain[v], kTol) << v;
        }
    }
}

TEST(FieldEvaluation, PointLocationCountsTheBoundaryAsInside)
{
    auto mesh = one_tetra(kReference);
    fem3d_Tetra& t = tetra_of(*mesh);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(t.inside_test(1.0, 0.0, 0.0));
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.inside_test(-1e-15, 0.2, 0.2));
    EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
    double xi, eta, zeta;
    t.get_local_coordinates(0.1, 0.2, 0.3, xi, eta, zeta);
    EXPECT_NEAR(xi, 0.1, kTol);
    EXPECT_NEAR(eta, 0.2, kTol);
    EXPECT_NEAR(zeta, 0.3, kTol);
}

TEST(FieldEvaluation, SolidAnglesOfTheRegularTetrahedronAgree)
{
    const double s = 1.0 / std::sqrt(2.0);
    const double p[4][3] = {{1, 0, -s}, {-1, 0, -s}, {0, 1, s}, {0, -1, s}};
    auto mesh = one_tetra(p);
    fem3d_Tetra& t = tetra_of(*mesh);
    // 3 acos(1/3) - pi = 0.55129 sr, printed as degrees.
    const double expected = (3.0 * std::acos(1.0 / 3.0) - M_PI) * 180.0 / M_PI;
    double a[4], b[4];
    t.get_solid_angle2(&a[0], &a[1], &a[2], &a[3]);
    t.get_solid_angle(&b[0], &b[1], &b[2], &b[3]);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(a[k], expected, 1e-4) << k; // the mesh text holds six decimals of 1/sqrt 2
        EXPECT_NEAR(b[k], expected, 1e-4) << k;
    }
    EXPECT_NEAR(expected, 31.59, 0.01);
}

// Peak |B| of a core-loss element: a lone solution sets it, a solution with
// only a next one changes nothing, one inside a series only at a peak.
TEST(FieldEvaluation, PeakFluxDensityOfATimeSeries)
{
    auto mesh = one_tetra(kReference);
    fem3d_Element* el = mesh->elements->head;
    fem3d_Domain domain;
    domain.set_coreloss();
    el->domain = &domain;
    double e_low[6] = {0, 0, 0, 1, 0, 0},
           e_high[6] = {0, 0, 0, 3, 0, 0}; // curl (0, 0, 2) and (0, 0, 6)
    fem3d_Solution before, now, after;
    before.edge = e_low;
    now.edge = e_high;
    after.edge = e_low;
    const double scale = 0.5; // |B| / scale^2
    mesh->elements->Calc_maxB_test(&before, scale);
    EXPECT_NEAR(el->peak_flux_density, 8.0, kTol);
    before.next = &now;
    el->peak_flux_density = -1.0;
    mesh->elements->Calc_maxB_test(&before, scale);
    EXPECT_EQ(el->peak_flux_density, -1.0);
    now.previous = &before;
    now.next = &after;
    mesh->elements->Calc_maxB_test(&now, scale);
    EXPECT_NEAR(el->peak_flux_density, 24.0, kTol);
    now.edge = e_low; // no longer above both neighbours
    el->peak_flux_density = -1.0;
    mesh->elements->Calc_maxB_test(&now, scale);
    EXPECT_EQ(el->peak_flux_density, -1.0);
    for (fem3d_Solution* s : {&before, &now, &after}) {
        s->edge = nullptr;
        s->next = s->previous = nullptr;
    }
    el->domain = nullptr;
}

// A box of 3^3 cubes whose inner points are moved at random.
std::unique_ptr<Fem3d_Mesh> distorted_box()
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, 3, 1.0);
    auto mesh = voluna_test::read_prbmsh_file(path);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> shift(-0.08, 0.08);
    for (fem3d_Point* p = mesh->points->head; p; p = p->next) {
        double* c[3] = {&p->x, &p->y, &p->z};
        for (double* v : c)
            if (*v > 1e-9 && *v < 1.0 - 1e-9)
                *v += shift(random);
    }
    return mesh;
}

TEST(FieldEvaluation, PatchTestsOnADistortedBox)
{
    auto mesh = distorted_box();
    const double grad[3] = {0.7, -1.3, 2.1};
    std::vector<double> nodal(mesh->points->count);
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        nodal[p->id] = 0.4 + grad[0] * p->x + grad[1] * p->y + grad[2] * p->z;
    // Edge values of A = B0 x r / 2: A(midpoint) . (p1 - p0), exact for linear A.
    const double B0[3] = {0.3, -0.5, 1.1};
    std::vector<double> edge(mesh->edges->count);
    for (fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
        const double m[3] = {(e->p[0]->x + e->p[1]->x) / 2, (e->p[0]->y + e->p[1]->y) / 2,
                             (e->p[0]->z + e->p[1]->z) / 2};
        const double A[3] = {(B0[1] * m[2] - B0[2] * m[1]) / 2, (B0[2] * m[0] - B0[0] * m[2]) / 2,
                             (B0[0] * m[1] - B0[1] * m[0]) / 2};
        edge[e->id] = A[0] * (e->p[1]->x - e->p[0]->x) + A[1] * (e->p[1]->y - e->p[0]->y) +
                      A[2] * (e->p[1]->z - e->p[0]->z);
    }
    int negative = 0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        fem3d_Tetra& t = *el->tetra;
        double g[3], B[3];
        t.grad_field(g, 0.2, 0.3, 0.1, nodal.data(), nullptr);
        t.curl_field(B, 0.0, 0.0, 0.0, edge.data(), nullptr);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(g[i], grad[i], 1e-11) << el->id;
            EXPECT_NEAR(B[i], B0[i], 1e-11) << el->id;
        }
        t.two_form_field(B, 0.1, 0.1, 0.1, edge.data(), nullptr, nullptr);
        EXPECT_NEAR(B[2], B0[2], 1e-11) << el->id;
        const fem_Jacobian3 j(t.vertices[0], t.vertices[1], t.vertices[2], t.vertices[3], 0);
        negative += j.det < 0.0;
    }
    EXPECT_GT(negative, 0); // both orientations are exercised
}

} // namespace
