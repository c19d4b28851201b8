// Vector-potential systems on edges assembled from a box mesh: a
// manufactured field loaded as a source field (curl error falling as h,
// the same B gauged and direct or ungauged and iterative), a square busbar
// whose energy per length converges to the two-dimensional answer, and
// magnets on natural sides holding their exact piecewise constant B.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "mesh_reading.h"

#include "Fem_Matrix.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem3d_matrix_equation.h"
#include "fem_MSolver.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "formulations/steps/transient_steps.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using voluna_test::BoxProblem;

constexpr double kMu0 = 1.2566370614359e-6;

// Marks (tree gauge when the direct flag is set), numbers and assembles the
// edge system into m; returns what the steps printed.
std::string assemble_edges(BoxProblem& p, Fem_Matrix& m)
{
    fem3d_DofList list(&p.sys, p.mesh.get());
    testing::internal::CaptureStdout();
    list.edge_element_dof_initiation(&p.bc, nullptr);
    list.build_edge_element_dof();
    list.edge_element_non_zero_entries(nullptr);
    voluna_test::allocate_matrix(m, list, true);
    {
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), &m, list,
                                 1); // the dual tables: curl-edge, face-edge
        eq.edge_element_matrix_assembly(nullptr);
    }
    return testing::internal::GetCapturedStdout();
}

// Assembles and solves; the edge values go into the problem's edge array.
void edge_solve(BoxProblem& p, bool direct = true)
{
    Fem_Matrix m;
    assemble_edges(p, m);
    std::vector<double> x;
    if (direct) {
        x = voluna_test::solve(m);
    } else {
        x.assign(m.dim, 0.0);
        fem_MSolver solver;
        testing::internal::CaptureStdout();
        solver.iterative_solver(&m, x.data(), 1e-14, 5000, 0, nullptr, 1, false, nullptr);
        testing::internal::GetCapturedStdout();
    }
    for (fem3d_Edge* e = p.mesh->edges->head; e; e = e->next)
        if (e->dof_no >= 0)
            p.edge[e->id] = x[e->dof_no];
    m.matrix_clear();
}

using Field = std::function<void(const double* x, double* v)>;

// Circulation of a smooth field along every edge (4-point Gauss).
void edge_circulations(BoxProblem& p, const Field& f, std::vector<double>& out)
{
    static const double t[4] = {0.0694318442029737, 0.3300094782075719, 0.6699905217924281,
                                0.9305681557970263};
    static const double w[4] = {0.1739274225687269, 0.3260725774312731, 0.3260725774312731,
                                0.1739274225687269};
    for (fem3d_Edge* e = p.mesh->edges->head; e; e = e->next) {
        const double a[3] = {e->p[0]->x, e->p[0]->y, e->p[0]->z};
        const double d[3] = {e->p[1]->x - a[0], e->p[1]->y - a[1], e->p[1]->z - a[2]};
        double s = 0.0;
        for (int q = 0; q < 4; ++q) {
            const double x[3] = {a[0] + t[q] * d[0], a[1] + t[q] * d[1], a[2] + t[q] * d[2]};
            double v[3];
            f(x, v);
            s += w[q] * (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]);
        }
        out[e->id] = s;
    }
}

// || curl A_h - B ||_L2 with the 4-point degree-2 rule per element, and ||B||.
void curl_error(BoxProblem& p, const Field& B, double& error, double& norm)
{
    static const double a = 0.5854101966249685, b = 0.1381966011250105;
    error = norm = 0.0;
    for (fem3d_Element* el = p.mesh->elements->head; el; el = el->next) {
        double bh[3];
        el->tetra->curl_field(bh, 0.0, 0.0, 0.0, p.edge.data(), nullptr);
        for (int q = 0; q < 4; ++q) {
            double x[3] = {0.0, 0.0, 0.0};
            for (int k = 0; k < 4; ++k) {
                const double l = k == q ? a : b;
                x[0] += l * el->vertices[k]->x;
                x[1] += l * el->vertices[k]->y;
                x[2] += l * el->vertices[k]->z;
            }
            double v[3];
            B(x, v);
            for (int c = 0; c < 3; ++c) {
                error += el->volume / 4.0 * (bh[c] - v[c]) * (bh[c] - v[c]);
                norm += el->volume / 4.0 * v[c] * v[c];
            }
        }
    }
    error = std::sqrt(error);
    norm = std::sqrt(norm);
}

// A = (0, 0, sin pi x sin pi y) on the unit cube, tangential A = 0 on its
// sides; the source field T = curl A / mu on the edges loads curl T = J.
TEST(EdgeAssembly, ManufacturedSourceFieldConvergesInCurl)
{
    const double pi = M_PI;
    const Field B = [pi](const double* x, double* v) {
        v[0] = pi * std::sin(pi * x[0]) * std::cos(pi * x[1]);
        v[1] = -pi * std::cos(pi * x[0]) * std::sin(pi * x[1]);
        v[2] = 0.0;
    };
    const Field T = [&](const double* x, double* v) {
        B(x, v);
        for (int c = 0; c < 3; ++c)
            v[c] /= kMu0;
    };
    double previous = 0.0;
    for (int n : {2, 4, 8}) {
        SCOPED_TRACE(n);
        BoxProblem p(n, 1.0, 1.0, 2);
        fem3d_Domain& d = p.add_domain(1);
        p.material_of(d).set_permeability(1.0);
        d.set_conductor(true);
        for (int side = 1; side <= 6; ++side)
            p.add_dirichlet(side, 0.0);
        p.assign_references();
        edge_circulations(p, T, p.edge_source);
        edge_solve(p);
        double error, norm;
        curl_error(p, B, error, norm);
        if (previous > 0.0) {
            EXPECT_GT(previous / error, 1.7); // first order: about 2 per halving
        }
        previous = error;
        if (n == 4) {
            // Without the gauge and with an iterative solve the edge values
            // differ by a gradient only: the same B in every element.
            std::vector<double> gauged = p.edge;
            p.sys.use_direct_solver = false;
            std::fill(p.edge.begin(), p.edge.end(), 0.0);
            edge_solve(p, false);
            for (fem3d_Element* el = p.mesh->elements->head; el; el = el->next) {
                double b1[3], b2[3];
                el->tetra->curl_field(b1, 0, 0, 0, gauged.data(), nullptr);
                el->tetra->curl_field(b2, 0, 0, 0, p.edge.data(), nullptr);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(b1[c], b2[c], 1e-7 * norm) << el->id;
            }
        }
    }
}

// Energy per length of the square conductor |x - 1/2|, |y - 1/2| < 1/4 with
// uniform J_z in the grounded unit square: -Laplace(A_z) = mu0 J, by five-point
// differences on a fine grid (conjugate gradients), W' = 1/2 sum J A_z h^2.
double busbar_energy_2d(double J, int N)
{
    const double h = 1.0 / N;
    const int n = N - 1;
    std::vector<double> f(n * n), a(n * n, 0.0), r, p, q(n * n);
    auto cell_share = [&](int i) {
        const double x = (i + 1) * h; // the node's share of the conductor's x range
        const double lo = std::max(x - h / 2, 0.25), hi = std::min(x + h / 2, 0.75);
        return std::max(hi - lo, 0.0) / h;
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            f[i * n + j] = kMu0 * J * cell_share(i) * cell_share(j) * h * h;
    auto apply = [&](const std::vector<double>& x, std::vector<double>& y) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 4.0 * x[i * n + j];
                if (i > 0)
                    s -= x[(i - 1) * n + j];
                if (i < n - 1)
                    s -= x[(i + 1) * n + j];
                if (j > 0)
                    s -= x[i * n + j - 1];
                if (j < n - 1)
                    s -= x[i * n + j + 1];
                y[i * n + j] = s;
            }
    };
    r = f;
    p = r;
    double rr = 0.0;
    for (double v : r)
        rr += v * v;
    const double stop = rr * 1e-26;
    for (int it = 0; it < 10 * n && rr > stop; ++it) {
        apply(p, q);
        double pq = 0.0;
        for (int k = 0; k < n * n; ++k)
            pq += p[k] * q[k];
        const double alpha = rr / pq;
        double rr_new = 0.0;
        for (int k = 0; k < n * n; ++k) {
            a[k] += alpha * p[k];
            r[k] -= alpha * q[k];
            rr_new += r[k] * r[k];
        }
        for (int k = 0; k < n * n; ++k)
            p[k] = r[k] + rr_new / rr * p[k];
        rr = rr_new;
    }
    double w = 0.0;
    for (int k = 0; k < n * n; ++k)
        w += 0.5 * f[k] / kMu0 * a[k];
    return w;
}

// Magnetic energy 1/2 sum |B|^2 / mu0 V of the solved edge field.
double magnetic_energy(BoxProblem& p)
{
    double w = 0.0;
    for (fem3d_Element* el = p.mesh->elements->head; el; el = el->next) {
        double b[3];
        el->tetra->curl_field(b, 0, 0, 0, p.edge.data(), nullptr);
        w += 0.5 * (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) / kMu0 * el->volume;
    }
    return w;
}

// The facets of a fresh mesh hold no flux: loading only facets whose flux is
// already non-zero would give no field at all. Fluxes from the element's
// own J give the 2-D energy per length, converging as h^2.
TEST(EdgeAssembly, SquareBusbarGivesTheTwoDimensionalEnergyPerLength)
{
    const double J = 1e6;
    const double reference = busbar_energy_2d(J, 256);
    double previous = 0.0;
    for (int n : {4, 8}) {
        SCOPED_TRACE(n);
        BoxProblem p(n, 1.0, 1.0, 2);
        auto inside = [](const fem3d_Element* el) {
            double c[2] = {0.0, 0.0};
            for (int k = 0; k < 4; ++k) {
                c[0] += el->vertices[k]->x / 4.0;
                c[1] += el->vertices[k]->y / 4.0;
            }
            return std::fabs(c[0] - 0.5) < 0.25 && std::fabs(c[1] - 0.5) < 0.25;
        };
        fem3d_Domain& bar = p.add_domain(2, inside);
        p.material_of(bar).set_permeability(1.0);
        bar.set_conductor(true);
        fem_Source source(3);
        source.set_type(4);
        source.set_value(2, J);
        bar.set_source(&source);
        fem3d_Domain& air = p.add_domain(1);
        p.material_of(air).set_permeability(1.0);
        for (int side = 1; side <= 6; ++side)
            p.add_dirichlet(side, 0.0);
        p.assign_references();
        edge_solve(p);
        const double w = magnetic_energy(p);
        const double error = std::fabs(w - reference) / reference;
        EXPECT_LT(error, n == 4 ? 0.15 : 0.05) << w << " vs " << reference;
        if (previous > 0.0) {
            EXPECT_GT(previous / error, 3.0); // second order in the energy
        }
        previous = error;
        bar.sources.clear();
    }
}

// A round conductor (radius 0.4 R) in a grounded tube of radius R: the box
// of n^3 cubes mapped onto a cylinder ((u, v) of the square to
// (u sqrt(1 - v^2/2), v sqrt(1 - u^2/2)) R), uniform J_z in the elements
// whose centre lies within the conductor. In the air |B| = mu0 I / (2 pi r)
// with I = J times the meshed cross-section; the error shrinks with h.
double round_conductor_error(int n)
{
    const double R = 1.0, J = 1e6;
    BoxProblem p(n, 1.0, 1.0, 2);
    for (fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next) {
        const double u = 2.0 * pt->x - 1.0, v = 2.0 * pt->y - 1.0;
        pt->x = R * u * std::sqrt(1.0 - v * v / 2.0);
        pt->y = R * v * std::sqrt(1.0 - u * u / 2.0);
    }
    for (fem3d_Facet* f = p.mesh->facets->head; f; f = f->next)
        f->area_ = 0.0; // areas and normals of the moved facets
    p.mesh->elements->calc_volume();
    auto radius = [](const fem3d_Element* el) {
        double c[2] = {0.0, 0.0};
        for (int k = 0; k < 4; ++k) {
            c[0] += el->vertices[k]->x / 4.0;
            c[1] += el->vertices[k]->y / 4.0;
        }
        return std::hypot(c[0], c[1]);
    };
    fem3d_Domain& wire =
        p.add_domain(2, [&](const fem3d_Element* el) { return radius(el) < 0.4 * R; });
    p.material_of(wire).set_permeability(1.0);
    wire.set_conductor(true);
    fem_Source source(3);
    source.set_type(4);
    source.set_value(2, J);
    wire.set_source(&source);
    p.material_of(p.add_domain(1)).set_permeability(1.0);
    for (int side = 1; side <= 6; ++side)
        p.add_dirichlet(side, 0.0);
    p.assign_references();
    edge_solve(p);
    double volume = 0.0;
    for (fem3d_Element* el = p.mesh->elements->head; el; el = el->next)
        if (el->domain == &wire)
            volume += el->volume;
    const double I = J * volume; // the box is one unit high
    double error = 0.0;
    for (fem3d_Element* el = p.mesh->elements->head; el; el = el->next) {
        const double r = radius(el);
        if (r < 0.6 * R || r > 0.85 * R)
            continue;
        double b[3];
        el->tetra->curl_field(b, 0, 0, 0, p.edge.data(), nullptr);
        const double exact = kMu0 * I / (2.0 * M_PI * r);
        error = std::max(error, std::fabs(std::hypot(b[0], b[1], b[2]) - exact) / exact);
    }
    wire.sources.clear();
    return error;
}

TEST(EdgeAssembly, RoundConductorInAGroundedTubeFollowsAmpere)
{
    const double coarse = round_conductor_error(8);
    const double fine = round_conductor_error(16);
    EXPECT_LT(fine, 0.7 * coarse) << coarse << " -> " << fine;
    EXPECT_LT(fine, 0.1); // piecewise-constant B of a 16-cube cross-section
}

// A uniformly magnetised domain with H = 0 everywhere: B = mu_r mu0 M in
// the magnet and 0 outside. That field is exact when the magnet fills the
// box, or is the slab x < L/2 magnetised along z (M in the slab's face, so
// normal B is continuous), under natural sides (n x H = 0) with n x A = 0
// only where B . n = 0 (sides x = L, y = 0, y = L of the slab). The magnet
// meets natural sides in every case, where its load comes from its
// boundary facets alone. Whitney elements hold the piecewise constant B,
// so it is met to rounding: 1e-9 of mu0 M.
TEST(EdgeAssembly, MagnetOnNaturalSidesHoldsItsOwnFlux)
{
    struct Case {
        const char* name;
        bool slab;
        double mu_r, scale;
        double M[3];
        std::vector<int> dirichlet;
    };
    const Case cases[] = {
        {"filled box", false, 1.0, 1.0, {3e5, -2e5, 8e5}, {}},
        {"filled box, mu_r 2, mm", false, 2.0, 1e-3, {3e5, -2e5, 8e5}, {}},
        {"slab", true, 1.0, 1.0, {0.0, 0.0, 8e5}, {}},
        {"slab, mu_r 3, walled", true, 3.0, 1.0, {0.0, 0.0, 8e5}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxProblem p(4, 1.0, c.scale, 2);
        auto in_slab = [&](const fem3d_Element* el) {
            double x = 0.0;
            for (int k = 0; k < 4; ++k)
                x += el->vertices[k]->x / 4.0;
            return !c.slab || x < 0.5;
        };
        fem3d_Domain& magnet = p.add_domain(2, in_slab);
        p.material_of(magnet).set_permeability(c.mu_r);
        fem_Source source(3);
        source.set_type(6);
        for (int k = 0; k < 3; ++k)
            source.set_value(k, c.M[k]);
        magnet.set_source(&source);
        if (c.slab)
            p.material_of(p.add_domain(1)).set_permeability(1.0);
        for (int side : c.dirichlet)
            p.add_dirichlet(side, 0.0);
        p.assign_references();
        edge_solve(p);
        const double s2 = c.scale * c.scale;
        const double size = kMu0 * std::hypot(c.M[0], c.M[1], c.M[2]);
        for (fem3d_Element* el = p.mesh->elements->head; el; el = el->next) {
            double b[3];
            el->tetra->curl_field(b, 0, 0, 0, p.edge.data(), nullptr);
            const double f = el->domain_id == 2 ? c.mu_r * kMu0 : 0.0;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(b[k] / s2, f * c.M[k], 1e-9 * size) << "element " << el->id;
        }
        magnet.sources.clear();
    }
}

// A current density in a stranded coil (a domain without conductivity)
// loads into magnetostatics (problem type 2) and the time-harmonic eddy
// currents (3) what it loads into a conductor (ms and qms dropped it with
// a warning and solved a zero field); the wave problem (7) still reports
// it and loads nothing.
TEST(EdgeAssembly, CurrentDensityOfAStrandedCoilLoadsAsAConductorsDoes)
{
    struct Case {
        int problem_type;
        bool loads;
    };
    for (const Case c : {Case{2, true}, Case{3, true}, Case{7, false}}) {
        SCOPED_TRACE(testing::Message() << "problem type " << c.problem_type);
        std::vector<double> rhs[2];
        std::string printed[2];
        for (const int conductor : {0, 1}) {
            BoxProblem p(2, 1.0, 1.0, c.problem_type);
            fem3d_Domain& coil = p.add_domain(7);
            p.material_of(coil).set_permeability(1.0);
            coil.set_conductor(conductor == 1);
            fem_Source density(3);
            density.set_type(4);
            density.set_value(2, 1.0);
            coil.set_source(&density);
            for (int side = 1; side <= 6; ++side)
                p.add_dirichlet(side, 0.0);
            p.assign_references();
            Fem_Matrix m;
            printed[conductor] = assemble_edges(p, m);
            rhs[conductor].assign(m.rhs, m.rhs + m.dim);
            m.matrix_clear();
            coil.sources.clear();
        }
        EXPECT_TRUE(std::any_of(rhs[1].begin(), rhs[1].end(), [](double v) { return v != 0.0; }));
        const bool reported =
            printed[0].find(
                "Warning: domain 7 is not a conductor: its current density is not loaded.\n") !=
            std::string::npos;
        EXPECT_EQ(reported, !c.loads) << printed[0];
        for (std::size_t i = 0; i < rhs[0].size(); ++i)
            EXPECT_EQ(rhs[0][i], c.loads ? rhs[1][i] : 0.0) << "row " << i;
    }
}

// The assembled curl-curl matrix of a box of prisms or bricks applied to
// the edge values of A = 1/2 B0 x r: a^T K a = |B0|^2 V / mu exactly.
// Some prisms run their local edges against the global ones, so the
// assembly must carry each local edge's sign.
TEST(EdgeAssembly, PrismsAndBricksAssembleWithTheirEdgeSigns)
{
    const double b0[3] = {0.4, -0.3, 1.2};
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        auto mesh = voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(kind, 2, 2.0));
        const double s = 0.01;
        mesh->scaling_factor = s;
        Fem3d_Sys sys{0};
        sys.problem_type = 2;
        sys.tetra_table = new fem3d_Basis;
        sys.prism_table = new fem3d_Prism_Basis;
        sys.hexa_table = new fem3d_Hexa_Basis;
        sys.prism_table->set_integration(1);
        sys.hexa_table->set_integration(1);
        fem_Material material(3);
        material.set_permeability(3.0);
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        auto* domain = new fem3d_Domain;
        domain->id = 1;
        domain->set_material(&material);
        mesh->domains->add_domain(domain);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            el->domain = domain;
            el->domain_id = 1;
            if (domain->first_element == nullptr)
                domain->first_element = el;
        }
        std::vector<double> edge(mesh->edges->count, 0.0), source(mesh->edges->count, 0.0);
        mesh->edges->solution = edge.data();
        mesh->edges->source = source.data();
        fem3d_BndcdList bc;
        Fem_Matrix m;
        fem3d_DofList list(&sys, mesh.get());
        testing::internal::CaptureStdout();
        list.edge_element_dof_initiation(&bc, nullptr);
        list.build_edge_element_dof();
        list.edge_element_non_zero_entries(nullptr);
        voluna_test::allocate_matrix(m, list, true);
        {
            fem3d_matrix_equation eq(&sys, mesh.get(), &m, list, 1);
            eq.edge_element_matrix_assembly(nullptr);
        }
        testing::internal::GetCapturedStdout();
        std::vector<double> a(m.dim, 0.0), ka(m.dim, 0.0);
        int free_edges = 0;
        for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
            if (e->dof_no < 0)
                continue;
            ++free_edges;
            const fem3d_Point* p = e->p[0];
            const fem3d_Point* q = e->p[1];
            const double c[3] = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y),
                                 0.5 * s * (p->z + q->z)};
            const double v[3] = {0.5 * (b0[1] * c[2] - b0[2] * c[1]),
                                 0.5 * (b0[2] * c[0] - b0[0] * c[2]),
                                 0.5 * (b0[0] * c[1] - b0[1] * c[0])};
            a[e->dof_no] = s * (v[0] * (q->x - p->x) + v[1] * (q->y - p->y) + v[2] * (q->z - p->z));
        }
        ASSERT_EQ(free_edges, mesh->edges->count); // no boundary values, no gauge
        m.mat_vec(m.dim, a.data(), ka.data());
        double product = 0.0;
        for (int i = 0; i < m.dim; ++i)
            product += a[i] * ka[i];
        const double mu = material.get_material(short{2});
        const double exact =
            (b0[0] * b0[0] + b0[1] * b0[1] + b0[2] * b0[2]) / mu * std::pow(2.0 * s, 3);
        // A linear A is exact in both edge spaces: rounding only.
        EXPECT_NEAR(product, exact, 1e-10 * exact);
        // A wave problem loads K times the source edges: the right-hand
        // side carries the same signs as the matrix.
        m.matrix_clear();
        sys.problem_type = 7;
        for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next)
            source[e->id] = a[e->dof_no];
        Fem_Matrix wave;
        voluna_test::allocate_matrix(wave, list, true);
        testing::internal::CaptureStdout();
        {
            fem3d_matrix_equation eq(&sys, mesh.get(), &wave, list, 1);
            eq.edge_element_matrix_assembly(nullptr);
        }
        testing::internal::GetCapturedStdout();
        double largest = 0.0;
        for (int i = 0; i < m.dim; ++i)
            largest = std::max(largest, std::fabs(ka[i]));
        for (int i = 0; i < m.dim; ++i)
            EXPECT_NEAR(wave.rhs[i], ka[i], 1e-10 * largest) << i;
        wave.matrix_clear();
        mesh->edges->solution = mesh->edges->source = nullptr;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->domain = nullptr;
        domain->set_material(nullptr);
    }
}

// A box of side 2 mesh units (2 x 2 x 2 cubes of tetrahedra, prisms or
// bricks) in one domain of relative permeability 3 carrying one source,
// its edge system numbered with no boundary values; `scale` metres per
// mesh unit.
struct SourceBox {
    std::unique_ptr<Fem3d_Mesh> mesh;
    Fem3d_Sys sys{0};
    fem_Material material{3};
    fem3d_Domain* domain = new fem3d_Domain;
    std::vector<double> edge, source;
    fem3d_BndcdList bc;

    SourceBox(int kind, double scale, int problem_type, fem_Source* load)
    {
        if (kind == 0) {
            const ombrelix_test::TempFolder folder;
            const std::string path = (folder.path() / "box.prbmsh").string();
            voluna_test::write_box_prbmsh(path, 2, 2.0);
            mesh = voluna_test::read_prbmsh_file(path);
        } else {
            mesh = voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(kind, 2, 2.0));
        }
        mesh->scaling_factor = scale;
        sys.problem_type = problem_type;
        sys.tetra_table = new fem3d_Basis;
        sys.prism_table = new fem3d_Prism_Basis;
        sys.hexa_table = new fem3d_Hexa_Basis;
        sys.prism_table->set_integration(1);
        sys.hexa_table->set_integration(1);
        material.set_permeability(3.0);
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        domain->id = 1;
        domain->set_material(&material);
        domain->set_source(load);
        mesh->domains->add_domain(domain);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            el->domain = domain;
            el->domain_id = 1;
            if (domain->first_element == nullptr)
                domain->first_element = el;
        }
        edge.assign(mesh->edges->count, 0.0);
        source.assign(mesh->edges->count, 0.0);
        mesh->edges->solution = edge.data();
        mesh->edges->source = source.data();
    }
    ~SourceBox()
    {
        mesh->edges->solution = mesh->edges->source = nullptr;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->domain = nullptr;
        domain->sources.clear();
        domain->set_material(nullptr);
    }

    // The right-hand side that the road of the box's problem type loads:
    // the assembly, and for the transient steps (4) also the impressed
    // sources that each step adds.
    std::vector<double> load()
    {
        fem3d_DofList list(&sys, mesh.get());
        Fem_Matrix m;
        testing::internal::CaptureStdout();
        list.edge_element_dof_initiation(&bc, nullptr);
        list.build_edge_element_dof();
        list.edge_element_non_zero_entries(nullptr);
        voluna_test::allocate_matrix(m, list, true);
        {
            fem3d_matrix_equation eq(&sys, mesh.get(), &m, list, 1);
            eq.edge_element_matrix_assembly(nullptr);
        }
        if (sys.problem_type == 4) {
            fem3d_matrix_equation eq(&sys, mesh.get(), list, &m, 3);
            voluna::detail::add_impressed_sources(eq);
        }
        testing::internal::GetCapturedStdout();
        std::vector<double> rhs(m.rhs, m.rhs + m.dim);
        m.matrix_clear();
        return rhs;
    }

    // The edge values (Wb) of A = B x r / 2 in metres, on the unknowns' rows.
    std::vector<double> linear_potential(const double B[3], int rows) const
    {
        const double s = mesh->scaling_factor;
        std::vector<double> a(static_cast<std::size_t>(rows), 0.0);
        for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
            if (e->dof_no < 0 || e->dof_no >= rows)
                continue;
            const fem3d_Point* p = e->p[0];
            const fem3d_Point* q = e->p[1];
            const double c[3] = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y),
                                 0.5 * s * (p->z + q->z)};
            const double v[3] = {0.5 * (B[1] * c[2] - B[2] * c[1]),
                                 0.5 * (B[2] * c[0] - B[0] * c[2]),
                                 0.5 * (B[0] * c[1] - B[1] * c[0])};
            a[static_cast<std::size_t>(e->dof_no)] =
                s * (v[0] * (q->x - p->x) + v[1] * (q->y - p->y) + v[2] * (q->z - p->z));
        }
        return a;
    }
};

// A uniform impressed field H0 ("MagneticFieldIntensity", or
// "FluxDensity" mu0 H0) or a magnet of magnetisation H0 loads the integral
// of H0 . curl w_i; applied to the edge values of any A with a uniform curl
// B1 that load is the work H0 . B1 V, exactly (a linear A is in every edge
// space). A table of elements, source kinds, roads (static, time-harmonic,
// transient) and length units (m, mm, cm, um, km): a box of 2 mesh units
// has the volume (2 s)^3 in every case. Magnets load tetrahedra only.
// Before the mends a flux density loaded 1 / s^2 times its work in the
// static and harmonic assembly and 1 / s times in the steps, a field
// intensity on prisms and bricks 1 / s times; and a prism's sides, whose
// points (a, b, a', b') cross, had no area and a NaN normal, so prisms
// loaded NaN.
TEST(EdgeAssembly, ImpressedFieldLoadsItsWorkInEveryLengthUnit)
{
    const double h0[3] = {300.0, -200.0, 700.0};
    const double b1[3] = {0.4, -0.3, 1.2};
    const char* kinds[] = {"tetrahedra", "prisms", "bricks"};
    struct Road {
        int type;
        const char* name;
    };
    const Road roads[] = {{2, "static"}, {3, "harmonic"}, {4, "transient"}};
    struct Load {
        int type;
        const char* name;
        double factor; // the source's value over H0
    };
    const Load loads[] = {{7, "H0", 1.0}, {8, "B0", kMu0}, {6, "magnet", 1.0}};
    for (const int kind : {0, 1, 2})
        for (const Load& l : loads)
            for (const Road& road : roads)
                for (const double s : {1.0, 1e-3, 1e-2, 1e-6, 1e3}) {
                    if (l.type == 6 && kind != 0)
                        continue;
                    SCOPED_TRACE(testing::Message() << kinds[kind] << ", " << l.name << ", "
                                                    << road.name << ", s = " << s);
                    fem_Source field(3);
                    field.set_type(l.type);
                    for (int c = 0; c < 3; ++c)
                        field.set_value(c, l.factor * h0[c]);
                    SourceBox box(kind, s, road.type, &field);
                    const std::vector<double> rhs = box.load();
                    const std::vector<double> a =
                        box.linear_potential(b1, static_cast<int>(rhs.size()));
                    double work = 0.0;
                    for (std::size_t i = 0; i < rhs.size(); ++i)
                        work += a[i] * rhs[i];
                    const double exact =
                        (h0[0] * b1[0] + h0[1] * b1[1] + h0[2] * b1[2]) * std::pow(2.0 * s, 3);
                    EXPECT_NEAR(work, exact, 1e-9 * std::fabs(exact));
                }
}

// A conductor's source field (edge values of a unit source) loads its
// edge mass rows; the transient steps' load of a current-driven conductor
// at unit amplitude is the time-harmonic assembly's, on every element
// kind. (Prisms: the steps took neither the local edge signs, for the box's
// edges that run against their global edges, nor, in the steps' tables,
// any prism integrals.)
TEST(EdgeAssembly, ConductorSourceFieldLoadsTheStepsAsTheHarmonicAssembly)
{
    const char* kinds[] = {"tetrahedra", "prisms", "bricks"};
    for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE(kinds[kind]);
        SourceBox box(kind, 1e-3, 3, nullptr);
        box.domain->sources.clear();
        box.domain->set_conductor(true);
        box.material.set_conduc(5.8e7);
        for (std::size_t i = 0; i < box.source.size(); ++i)
            box.source[i] = std::sin(1.0 + 0.7 * static_cast<double>(i));
        const std::vector<double> harmonic = box.load();
        fem3d_DofList list(&box.sys, box.mesh.get());
        Fem_Matrix m;
        testing::internal::CaptureStdout();
        list.edge_element_dof_initiation(&box.bc, nullptr);
        list.build_edge_element_dof();
        list.edge_element_non_zero_entries(nullptr);
        voluna_test::allocate_matrix(m, list, true);
        box.sys.problem_type = 4;
        {
            fem3d_matrix_equation eq(&box.sys, box.mesh.get(), list, &m, 3);
            for (fem3d_Element* el = box.mesh->elements->head; el; el = el->next) {
                fem3d_elementary_matrix em(eq.material_code, el, 0.0, eq.elm_mtx, eq.unit_scale, 2);
                em.element_kind = el->kind;
                if (el->kind == 0)
                    em.tetra_basis = &eq.tetra_table;
                else if (el->kind == 1)
                    em.prism_basis = &eq.prism_table;
                else
                    em.hexa_basis = &eq.hexa_table;
                eq.edge_element_add_to_rhs(el, em, 0.0, 1.0);
            }
        }
        testing::internal::GetCapturedStdout();
        const std::vector<double> steps(m.rhs, m.rhs + m.dim);
        m.matrix_clear();
        ASSERT_EQ(steps.size(), harmonic.size());
        double largest = 0.0;
        for (const double v : harmonic)
            largest = std::max(largest, std::fabs(v));
        EXPECT_GT(largest, 0.0);
        for (std::size_t i = 0; i < steps.size(); ++i)
            EXPECT_NEAR(steps[i], harmonic[i], 1e-12 * largest) << "row " << i;
    }
}

} // namespace
