// The magnetic kind of the coupling operator against the exterior field of
// a sphere. The field outside a permeable sphere (relative permeability
// mu_r) in a uniform field H0 is H0 plus the field of a dipole of moment
// m = 4 pi a^3 (mu_r - 1) / (mu_r + 2) H0, so its tangential field on the
// sphere is 3 / (mu_r + 2) times H0's. R maps the edge values of an
// exterior vector potential to the edge-tested tangential field
// (integral of w . n x H), and its right-hand side is minus that of H0:
// R a_r - rhs is 3 / (mu_r + 2) times -rhs. The quadratic form a^T R a is
// the dipole's field energy outside, mu0 m^2 / (6 pi a^3).
#include "Fem3d_Sys.h"
#include "bem/detail/boundary_numbering.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "bem_surface.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "sphere_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;

// The sphere's text with every facet's points in ascending number (as a
// volume mesh's facets hold them; the edge tree relies on it).
std::string sorted_sphere(double radius, int level)
{
    std::istringstream in(voluna_test::sphere_surface_text(radius, level));
    std::string out, line;
    bool elements = false;
    while (std::getline(in, line)) {
        if (line.rfind("Element", 0) == 0) {
            elements = true;
        } else if (elements) {
            std::istringstream fields(line);
            std::string index, type, a, b;
            std::array<int, 3> v{};
            int ref = 0;
            fields >> index >> type >> a >> b >> v[0] >> v[1] >> v[2] >> ref;
            std::sort(v.begin(), v.end());
            line = " " + index + " " + type + " " + a + " " + b + " " + std::to_string(v[0]) + " " +
                   std::to_string(v[1]) + " " + std::to_string(v[2]) + " " + std::to_string(ref);
        }
        out += line + "\n";
    }
    return out;
}

struct Field {
    double m[3]; // dipole moment at the origin (A m^2)
    // A = mu0 / (4 pi) m x x / |x|^3
    void potential(const double* x, double* a) const
    {
        const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        const double c = kMu0 / (4 * M_PI * r * r * r);
        a[0] = c * (m[1] * x[2] - m[2] * x[1]);
        a[1] = c * (m[2] * x[0] - m[0] * x[2]);
        a[2] = c * (m[0] * x[1] - m[1] * x[0]);
    }
};

// The sphere's boundary-element mesh with outward normals, every edge a
// numbered unknown and (sorted facets) the edge tree built.
struct Sphere {
    voluna_test::BemSurface surface;
    std::vector<fem3d_Edge*> edges;

    Sphere(double radius, int level, bool sorted = true)
        : surface(sorted ? sorted_sphere(radius, level)
                         : voluna_test::sphere_surface_text(radius, level))
    {
        bem_Mesh* m = surface.mesh;
        // The normal of the point order (set by the reader's surface),
        // turned outward; orient tells whether it was turned.
        for (fem3d_Facet* f : m->facet_chain()) {
            const double outward = f->on[0] * f->points[0]->x + f->on[1] * f->points[0]->y +
                                   f->on[2] * f->points[0]->z;
            f->orient = outward < 0.0 ? -1 : 1;
            if (outward < 0.0)
                for (double& c : f->on)
                    c = -c;
        }
        for (fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next) {
            e->dof_no = static_cast<int>(edges.size());
            edges.push_back(e);
        }
        // The edge tree's facet relation runs each edge from the lower
        // point number: unsorted facets take the nodal potential only.
        if (sorted) {
            testing::internal::CaptureStdout();
            m->build_spanning_tree(nullptr);
            testing::internal::GetCapturedStdout();
        }
    }

    // Line integrals of A along every edge, from its p[0] to its p[1]
    // (five-point Gauss rule), by dof number.
    std::vector<double> edge_values(const Field& field) const
    {
        static const double xg[5] = {-0.9061798459386640, -0.5384693101056831, 0.0,
                                     0.5384693101056831, 0.9061798459386640};
        static const double wg[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                     0.4786286704993665, 0.2369268850561891};
        std::vector<double> a(edges.size(), 0.0);
        for (const fem3d_Edge* e : edges) {
            const fem3d_Point* p = e->p[0];
            const fem3d_Point* q = e->p[1];
            const double d[3] = {q->x - p->x, q->y - p->y, q->z - p->z};
            double sum = 0.0;
            for (int g = 0; g < 5; ++g) {
                const double t = 0.5 * (1.0 + xg[g]);
                const double x[3] = {p->x + t * d[0], p->y + t * d[1], p->z + t * d[2]};
                double A[3];
                field.potential(x, A);
                sum += 0.5 * wg[g] * (A[0] * d[0] + A[1] * d[1] + A[2] * d[2]);
            }
            a[static_cast<std::size_t>(e->dof_no)] = sum;
        }
        return a;
    }
};

std::vector<double> product(const bem_Matrix& r, const std::vector<double>& x)
{
    std::vector<double> y(static_cast<std::size_t>(r.rows), 0.0);
    r.mat_vec(x.data(), y.data());
    return y;
}

double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

// A vector potential problem (formulation 1 after the exchange) with a
// uniform "MagneticFieldIntensity" source of h0 along z.
struct MagneticSystem {
    Fem3d_Sys sys{0};
    fem3d_SourceList sources;

    explicit MagneticSystem(double h0)
    {
        sys.problem_type = 2;
        sys.formulation = 1;
        sys.bem_method = 2;
        auto* h = new fem_Source;
        h->set_type(7);
        h->set_value(0, 0.0);
        h->set_value(1, 0.0);
        h->set_value(2, h0);
        sources.sources.push_back(h);
        sys.source_list = &sources;
    }
    ~MagneticSystem() { sys.source_list = nullptr; }
};

struct Outcome {
    double energy_error, tangential_error;
    std::vector<double> r; // R row by row
    int rows = 0;
};

Outcome sphere_outcome(int level, bool nodal, bool sorted = true)
{
    constexpr double a = 0.5, h0 = 1000.0;
    Sphere sphere(a, level, sorted);
    MagneticSystem system(h0);
    bem_Matrix r;
    r.nodal_potential = nodal ? 1 : 0;
    testing::internal::CaptureStdout();
    r.build_coupling_matrix(&system.sys, sphere.surface.mesh, nullptr, true);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Time cost in building matrix R...\n"), std::string::npos);
    const int n = static_cast<int>(sphere.edges.size());
    EXPECT_EQ(r.kind, 'a');
    EXPECT_EQ(r.rows, n);
    EXPECT_EQ(r.columns, n);
    EXPECT_NE(r.P, nullptr);
    EXPECT_NE(r.D, nullptr);
    EXPECT_NE(r.Q, nullptr);
    const int points = sphere.surface.mesh->n_points;
    if (nodal) {
        // Every point but the last carries a potential.
        EXPECT_EQ(r.P->rows, points - 1);
        EXPECT_EQ(sphere.surface.mesh->points->tail->dof_no[0], -1);
    } else {
        EXPECT_EQ(r.P->rows, points - 1); // tree branches of a closed genus-0 surface
    }
    for (fem3d_Facet* f : sphere.surface.mesh->facet_chain())
        EXPECT_EQ(f->eps_ratio, 1.0);
    // The dipole of an infinitely permeable sphere, m = 4 pi a^3 H0: its
    // tangential field cancels H0's.
    const Field dipole{{0.0, 0.0, 4 * M_PI * a * a * a * h0}};
    const std::vector<double> x = sphere.edge_values(dipole);
    const std::vector<double> rx = product(r, x);
    const double m = dipole.m[2];
    const double energy = kMu0 * m * m / (6 * M_PI * a * a * a);
    const std::vector<double> b(r.rhs, r.rhs + r.rows);
    std::vector<double> residual(rx);
    for (std::size_t i = 0; i < residual.size(); ++i)
        residual[i] -= b[i];
    Outcome out{std::fabs(dot(x, rx) / energy - 1.0),
                std::sqrt(dot(residual, residual) / dot(b, b)),
                {},
                n};
    for (int i = 0; i < n; ++i)
        out.r.insert(out.r.end(), r.dense_rows[i], r.dense_rows[i] + n);
    return out;
}

// The edge tree's operator over three meshes (20, 80 and 320 facets): the
// energy and the tangential field fall with the facet size (about halving
// on the last refinement). The nodal potential spans the same surface
// currents (the surface curls of the point functions): its R agrees. The
// operator is built on one rank; its callers' roads say how they run
// under mpirun.
TEST(BoundaryElementMagneticCoupling, ExteriorFieldOfAPermeableSphere)
{
    std::vector<Outcome> tree, nodal;
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE(level);
        tree.push_back(sphere_outcome(level, false));
        nodal.push_back(sphere_outcome(level, true));
        const Outcome& t = tree.back();
        const Outcome& p = nodal.back();
        double largest = 0.0, gap = 0.0;
        for (std::size_t k = 0; k < t.r.size(); ++k) {
            largest = std::fmax(largest, std::fabs(t.r[k]));
            gap = std::fmax(gap, std::fabs(t.r[k] - p.r[k]));
        }
        EXPECT_LT(gap, 1e-8 * largest);
        EXPECT_NEAR(p.energy_error, t.energy_error, 1e-6);
    }
    const double energy_limits[3] = {0.10, 0.075, 0.042};
    const double field_limits[3] = {0.33, 0.13, 0.056};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(tree[static_cast<std::size_t>(k)].energy_error, energy_limits[k]);
        EXPECT_LT(tree[static_cast<std::size_t>(k)].tangential_error, field_limits[k]);
    }
    EXPECT_LT(tree[2].energy_error, 0.6 * tree[1].energy_error);
    EXPECT_LT(tree[2].tangential_error, 0.6 * tree[1].tangential_error);
    // A surface mesh whose facets keep their points unsorted: the nodal
    // potential gives the same field.
    const Outcome unsorted = sphere_outcome(1, true, false);
    EXPECT_NEAR(unsorted.energy_error, nodal[1].energy_error, 1e-6);
    EXPECT_NEAR(unsorted.tangential_error, nodal[1].tangential_error, 1e-6);
}

// The finite-element / boundary-element road: the boundary edges keep
// their finite-element rows in dof_no and their boundary indices in
// bem_dof_no (as set_bem_edge_dof leaves them); built under the boundary
// edge numbering the operator is the one of the boundary indices, and the
// edges get their rows back.
TEST(BoundaryElementMagneticCoupling, BoundaryEdgesCarryTheirBoundaryIndicesWhileItIsBuilt)
{
    const Outcome reference = sphere_outcome(1, true);
    Sphere sphere(0.5, 1);
    std::vector<int> rows;
    for (fem3d_Edge* e : sphere.edges) {
        e->bem_dof_no = e->dof_no;
        e->dof_no = 1000 + 3 * e->bem_dof_no; // rows far beyond the boundary block
        rows.push_back(e->dof_no);
    }
    MagneticSystem system(1000.0);
    bem_Matrix r;
    r.nodal_potential = 1;
    testing::internal::CaptureStdout();
    {
        const voluna::detail::BoundaryEdgeNumbering numbering(sphere.surface.mesh);
        r.build_coupling_matrix(&system.sys, sphere.surface.mesh, nullptr, true);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.rows, reference.rows);
    double largest = 0.0, gap = 0.0;
    for (int i = 0; i < r.rows; ++i)
        for (int j = 0; j < r.columns; ++j) {
            const double want = reference.r[static_cast<std::size_t>(i * r.rows + j)];
            largest = std::fmax(largest, std::fabs(want));
            gap = std::fmax(gap, std::fabs(r.dense_rows[i][j] - want));
        }
    EXPECT_LT(gap, 1e-12 * largest);
    for (std::size_t k = 0; k < sphere.edges.size(); ++k)
        EXPECT_EQ(sphere.edges[k]->dof_no, rows[k]);
}

} // namespace
