// The matrix equation assembled from real dof lists and element matrices
// and solved with Corvex's direct solver, against closed-form answers. Every
// field below varies along one coordinate of a structured rectangle, where
// P1 elements with exact load integration are exact at the nodes (the 1-D
// Green's function lies in the element space), so the tolerances only cover
// rounding in the assembly and the solve.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Circuit.h"
#include "fem_MSolver.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// Physical constants as literals, independent of the library's own.
constexpr double kMu0 = 4.0e-7 * std::numbers::pi;
constexpr double kEps0 = 8.8541878128e-12;

// Source kinds of the shared kind table.
constexpr int kCurrentDensity = 4;
constexpr int kChargeDensity = 5;
constexpr int kMagnetisation = 6;
constexpr int kHeatSource = 13;

enum class Family { kNodal, kVector };

// A Fem_Matrix frees nothing itself.
struct MatrixGuard {
    Fem_Matrix matrix;
    ~MatrixGuard()
    {
        matrix.matrix2_clear();
        matrix.matrix_clear();
    }
};

// One problem on an in-memory rectangle: the system owns its boundary list,
// the fixture owns materials, sources and the value arrays it attaches to
// the mesh.
class Problem {
public:
    Problem(int problem_type, std::unique_ptr<Fem2d_Mesh> m, int formulation = 0)
        : sys(formulation, "case"), mesh(std::move(m))
    {
        sys.problem_type = problem_type;
        sys.bndcd_list = new fem2d_BndcdList();
        nodal.assign(static_cast<std::size_t>(mesh->points->count), 0.0);
        nodal_imag.assign(nodal.size(), 0.0);
        edge.assign(static_cast<std::size_t>(mesh->edges->count), 0.0);
        mesh->points->solution = nodal.data();
        mesh->points->solution_imag = nodal_imag.data();
        mesh->edges->solution = edge.data();
    }
    ~Problem()
    {
        mesh->points->solution = nullptr;
        mesh->points->solution_imag = nullptr;
        mesh->edges->solution = nullptr;
    }
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;

    fem_Material* add_material()
    {
        materials.push_back(std::make_unique<fem_Material>(2));
        return materials.back().get();
    }

    // Domain ids 0.. with the given materials; region_of(xc, yc) picks a
    // triangle's domain from its centroid.
    void set_domains(
        const std::vector<fem_Material*>& by_id,
        const std::function<int(double, double)>& region_of = [](double, double) { return 0; })
    {
        std::vector<DomainSpec> specs;
        for (std::size_t i = 0; i < by_id.size(); ++i)
            specs.emplace_back(static_cast<int>(i), by_id[i]);
        add_domains(*mesh, specs);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            double xc = 0.0, yc = 0.0;
            for (const fem2d_Point* p : t->points) {
                xc += p->x / 3.0;
                yc += p->y / 3.0;
            }
            t->domain_index = region_of(xc, yc);
        }
        bind_domains(*mesh);
    }

    fem2d_Domain* domain(int id) const { return mesh->domains->get_domain_by_id(id); }

    fem_Source* add_source(int domain_id, int type, double value)
    {
        sources.push_back(std::make_unique<fem_Source>(2));
        fem_Source* s = sources.back().get();
        s->set_type(type);
        s->set_value(value);
        domain(domain_id)->set_source(s);
        return s;
    }

    void add_dirichlet(int reference, double value)
    {
        auto* d = new fem2d_Dirichlet();
        d->id = reference;
        d->set_value(value);
        sys.bndcd_list->add_dirichlet(d);
    }

    // The boundary line of a reference (lines are built on first use).
    fem2d_Line* line(int reference)
    {
        if (!mesh->lines)
            fem2d_LineList::build_line_list(mesh.get());
        for (fem2d_Line* l = mesh->lines->head; l; l = l->next)
            if (l->id == reference)
                return l;
        ADD_FAILURE() << "no line " << reference;
        return nullptr;
    }

    // Numbers the unknowns (nodal or vector-potential family), sizes the
    // matrix in symmetric storage, lets assemble fill it, solves with MUMPS
    // and returns the nodal values by point id (fixed points keep their
    // value, periodic slaves take factor x master).
    std::vector<double> solve(Family family,
                              const std::function<void(fem2d_matrix_equation&)>& assemble,
                              int element_type = 1)
    {
        mesh->points->assign_dirichlet_reference(mesh->edges, sys.bndcd_list);
        fem2d_DofList dofs(&sys, mesh.get());
        if (family == Family::kNodal) {
            dofs.nodal_element_dof_initiation(sys.bndcd_list);
            dofs.build_nodal_element_dof();
            dofs.nodal_element_non_zero_entries();
        } else {
            dofs.vector_potential_dof_initiation(sys.bndcd_list, nullptr);
            dofs.build_vector_potential_dof();
            dofs.vector_potential_non_zero_entries(nullptr);
        }
        const int n = dofs.num_dofs();
        MatrixGuard guard;
        Fem_Matrix& matrix = guard.matrix;
        matrix.initiation(n, dofs.non_zero_entries() - n);
        {
            fem2d_matrix_equation equation(&sys, mesh.get(), &matrix, &dofs, element_type, true);
            assemble(equation);
        }
        std::vector<double> x(static_cast<std::size_t>(n), 0.0);
        fem_MSolver solver;
        solver.solver(&matrix, x.data(), nullptr, true, 0, nullptr, 1e-15, 1000, 1, 0, false);

        std::vector<double> values(nodal.size());
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
            const int r = *p->current_dof_number;
            const double s = p->link ? p->link->factor : 1.0;
            values[static_cast<std::size_t>(p->id)] =
                r >= 0 ? s * x[static_cast<std::size_t>(r)] : nodal[p->id];
        }
        return values;
    }

    std::vector<double> solve_nodal()
    {
        return solve(Family::kNodal,
                     [](fem2d_matrix_equation& e) { e.nodal_element_matrix_assembly(0); });
    }

    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::vector<std::unique_ptr<fem_Material>> materials;
    std::vector<std::unique_ptr<fem_Source>> sources;
    std::vector<double> nodal, nodal_imag, edge;
};

// max over the points of |value - exact(x, y)|.
double max_error(const Fem2d_Mesh& mesh, const std::vector<double>& values,
                 const std::function<double(double, double)>& exact)
{
    double e = 0.0;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        e = std::max(e, std::fabs(values[static_cast<std::size_t>(p->id)] - exact(p->x, p->y)));
    return e;
}

double value_at(const Fem2d_Mesh& mesh, const std::vector<double>& values, double x, double y)
{
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (std::fabs(p->x - x) < 1e-12 * (1.0 + std::fabs(x)) &&
            std::fabs(p->y - y) < 1e-12 * (1.0 + std::fabs(y)))
            return values[static_cast<std::size_t>(p->id)];
    ADD_FAILURE() << "no point at (" << x << ", " << y << ")";
    return NAN;
}

// Relative tolerance of nodally exact answers: a few hundred roundings in
// assembly and the direct solve of a well-conditioned system of this size.
constexpr double kNodalExact = 1e-10;

} // namespace

// --- electrostatics ------------------------------------------------------------

TEST(MatrixEquationElectrostatics, ParallelPlateCapacitorIsExactAtTheNodes)
{
    const double d = 2e-3, V = 100.0;
    Problem pb(0, make_rectangle(4, 8, 0.0, 0.0, 1e-2, d));
    fem_Material* dielectric = pb.add_material();
    dielectric->set_permit(4.0);
    pb.set_domains({dielectric});
    pb.add_dirichlet(kBottom, 0.0);
    pb.add_dirichlet(kTop, V);
    const auto phi = pb.solve_nodal();
    EXPECT_LT(max_error(*pb.mesh, phi, [&](double, double y) { return V * y / d; }),
              kNodalExact * V);
}

TEST(MatrixEquationElectrostatics, TwoDielectricStackDividesTheVoltageByThickness)
{
    // Layers d1 (eps_r 2) and d2 (eps_r 6): the interface lies at V (d1/e1) / (d1/e1 + d2/e2).
    const double d1 = 1.0, d2 = 3.0, e1 = 2.0 * kEps0, e2 = 6.0 * kEps0, V = 10.0;
    Problem pb(0, make_rectangle(2, 8, 0.0, 0.0, 1.0, d1 + d2));
    fem_Material* lower = pb.add_material();
    fem_Material* upper = pb.add_material();
    lower->set_permit(2.0);
    upper->set_permit(6.0);
    pb.set_domains({lower, upper}, [&](double, double y) { return y < d1 ? 0 : 1; });
    pb.add_dirichlet(kBottom, 0.0);
    pb.add_dirichlet(kTop, V);
    const auto phi = pb.solve_nodal();
    const double interface = V * (d1 / e1) / (d1 / e1 + d2 / e2);
    EXPECT_NEAR(value_at(*pb.mesh, phi, 0.5, d1), interface, kNodalExact * V);
    EXPECT_NEAR(value_at(*pb.mesh, phi, 0.0, d1 + d2 / 3.0), interface + (V - interface) / 3.0,
                kNodalExact * V);
}

// --- steady heat -----------------------------------------------------------------

TEST(MatrixEquationHeat, BarWithDirichletEndsIsLinear)
{
    const double L = 0.5, T0 = 300.0, T1 = 350.0;
    Problem pb(11, make_rectangle(10, 2, 0.0, 0.0, L, 0.1));
    fem_Material* steel = pb.add_material();
    steel->set_thermal_conductivity(45.0);
    pb.set_domains({steel});
    pb.add_dirichlet(kLeft, T0);
    pb.add_dirichlet(kRight, T1);
    const auto T = pb.solve_nodal();
    EXPECT_LT(max_error(*pb.mesh, T, [&](double x, double) { return T0 + (T1 - T0) * x / L; }),
              kNodalExact * T1);
}

TEST(MatrixEquationHeat, UniformSourcePeaksAtQLSquaredOverEightK)
{
    const double L = 0.2, k = 2.0, Q = 5e4;
    Problem pb(11, make_rectangle(8, 2, 0.0, 0.0, L, 0.05));
    fem_Material* m = pb.add_material();
    m->set_thermal_conductivity(k);
    pb.set_domains({m});
    pb.add_source(0, kHeatSource, Q);
    pb.add_dirichlet(kLeft, 0.0);
    pb.add_dirichlet(kRight, 0.0);
    const auto T = pb.solve_nodal();
    const double peak = Q * L * L / (8.0 * k);
    EXPECT_NEAR(value_at(*pb.mesh, T, L / 2, 0.0), peak, kNodalExact * peak);
    EXPECT_LT(max_error(*pb.mesh, T, [&](double x, double) { return Q * x * (L - x) / (2.0 * k); }),
              kNodalExact * peak);
}

TEST(MatrixEquationHeat, FluxEndRaisesTheFarEndByQLOverK)
{
    // k dT/dx = q at x = L: T(x) = T0 + q x / k. The whole edge load goes to
    // a boundary edge's ends (its only triangle owns it).
    const double L = 0.3, k = 15.0, q = 2e3, T0 = 20.0;
    Problem pb(11, make_rectangle(6, 3, 0.0, 0.0, L, 0.1));
    fem_Material* m = pb.add_material();
    m->set_thermal_conductivity(k);
    pb.set_domains({m});
    pb.add_dirichlet(kLeft, T0);
    auto* flux = new fem2d_Neumann();
    flux->id = kRight;
    flux->set_value(q);
    pb.sys.bndcd_list->add_neumann(flux);
    pb.line(kRight)->neumann = flux;
    testing::internal::CaptureStdout(); // the kernel traces every Neumann edge
    const auto T = pb.solve_nodal();
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(value_at(*pb.mesh, T, L, 0.1), T0 + q * L / k, kNodalExact * (T0 + q * L / k));
    EXPECT_LT(max_error(*pb.mesh, T, [&](double x, double) { return T0 + q * x / k; }),
              kNodalExact * 100.0);
}

TEST(MatrixEquationHeat, FluxOnAnInteriorLineIsCountedOnce)
{
    // A line source q on x = L inside [0, 2L] with both ends at 0: each side
    // carries q/2, so T(L) = q L / (2k). Both triangles of every edge of the
    // line visit it.
    const double L = 0.1, k = 4.0, q = 800.0;
    Problem pb(11, make_rectangle(4, 2, 0.0, 0.0, 2 * L, 0.05));
    fem_Material* m = pb.add_material();
    m->set_thermal_conductivity(k);
    pb.set_domains({m});
    pb.add_dirichlet(kLeft, 0.0);
    pb.add_dirichlet(kRight, 0.0);
    constexpr int kMiddle = 7;
    ASSERT_EQ(tag_edges(
                  *pb.mesh, [&](double x, double) { return std::fabs(x - L) < 1e-12; }, kMiddle),
              2);
    auto* flux = new fem2d_Neumann();
    flux->id = kMiddle;
    flux->set_value(q);
    pb.sys.bndcd_list->add_neumann(flux);
    pb.line(kMiddle)->neumann = flux;
    testing::internal::CaptureStdout();
    const auto T = pb.solve_nodal();
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(value_at(*pb.mesh, T, L, 0.0), q * L / (2 * k), kNodalExact * q * L / k);
}

TEST(MatrixEquationHeat, ConvectionEndMatchesTheRobinSolution)
{
    // -k dT/dx = h (T - Ta) at x = L: T = T0 + s x, s = -h (T0 - Ta) / (k + h L).
    const double L = 0.4, k = 10.0, h = 25.0, Ta = 290.0, T0 = 400.0;
    Problem pb(11, make_rectangle(8, 2, 0.0, 0.0, L, 0.2));
    fem_Material* m = pb.add_material();
    m->set_thermal_conductivity(k);
    pb.set_domains({m});
    pb.add_dirichlet(kLeft, T0);
    auto* robin = new fem2d_Mixed();
    robin->id = kRight;
    robin->set_neumann_value(h);
    robin->set_dirichlet_value(Ta);
    pb.sys.bndcd_list->add_mixed(robin);
    pb.line(kRight)->mixed = robin;
    const auto T = pb.solve_nodal();
    const double s = -h * (T0 - Ta) / (k + h * L);
    EXPECT_LT(max_error(*pb.mesh, T, [&](double x, double) { return T0 + s * x; }),
              kNodalExact * T0);
}

TEST(MatrixEquationHeat, AntiPeriodicPairFlipsTheSlaveSide)
{
    // [0, 2] with conductivities k1 | k2 split at x = 1, held at V on x = 1,
    // T(0) = -T(2) and k1 T'(0) = -k2 T'(2): T(0) = V (k1 - k2) / (k1 + k2),
    // linear on each side. A periodic pair (+1) would give T(0) = T(2) = V.
    const double k1 = 1.0, k2 = 3.0, V = 8.0;
    Problem pb(11, make_rectangle(8, 2, 0.0, 0.0, 2.0, 0.5));
    fem_Material* left = pb.add_material();
    fem_Material* right = pb.add_material();
    left->set_thermal_conductivity(k1);
    right->set_thermal_conductivity(k2);
    pb.set_domains({left, right}, [](double x, double) { return x < 1.0 ? 0 : 1; });
    constexpr int kMiddle = 7;
    tag_edges(
        *pb.mesh, [](double x, double) { return std::fabs(x - 1.0) < 1e-12; }, kMiddle);
    pb.add_dirichlet(kMiddle, V);
    for (fem2d_Point* p = pb.mesh->points->head; p; p = p->next) // each side owns its corners
        p->reference = p->x == 0.0 ? kLeft : (p->x == 2.0 ? kRight : 0);
    auto* pair = new fem2d_MtchBndr();
    pair->set_name("pair");
    pair->set_master(new fem2d_MasterRef);
    pair->master->id = kLeft;
    pair->set_slave(new fem2d_SlaveRef);
    pair->slave->id = kRight;
    pair->set_sign(-1.0);
    pb.sys.bndcd_list->add_matching(pair);
    testing::internal::CaptureStdout();
    pair->match_boundaries(pb.mesh.get());
    const auto T = pb.solve_nodal();
    testing::internal::GetCapturedStdout();
    const double t0 = V * (k1 - k2) / (k1 + k2);
    auto exact = [&](double x, double) {
        return x < 1.0 ? t0 + (V - t0) * x : V + (-t0 - V) * (x - 1.0);
    };
    EXPECT_NEAR(value_at(*pb.mesh, T, 0.0, 0.0), t0, kNodalExact * V);
    EXPECT_NEAR(value_at(*pb.mesh, T, 2.0, 0.5), -t0, kNodalExact * V);
    EXPECT_LT(max_error(*pb.mesh, T, exact), kNodalExact * V);
}

// --- units --------------------------------------------------------------------------

TEST(MatrixEquationUnits, MetresAndMillimetresGiveTheSameField)
{
    // A charged capacitor (area source, u^3) and a heated bar with a flux end
    // (area source and line load, u^2), each meshed in metres (unit 1) and in
    // millimetres (unit 1e-3), compared at the same physical points.
    struct Case {
        const char* name;
        int problem_type;
        std::function<void(Problem&)> setup;
    };
    const double d = 0.01; // m
    const Case cases[] = {
        {"capacitor", 0,
         [](Problem& pb) {
             fem_Material* m = pb.add_material();
             m->set_permit(3.0);
             pb.set_domains({m});
             pb.add_source(0, kChargeDensity, 2e-6);
             pb.add_dirichlet(kBottom, 0.0);
             pb.add_dirichlet(kTop, 50.0);
         }},
        {"heat bar", 11,
         [](Problem& pb) {
             fem_Material* m = pb.add_material();
             m->set_thermal_conductivity(20.0);
             pb.set_domains({m});
             pb.add_source(0, kHeatSource, 3e6);
             pb.add_dirichlet(kBottom, 300.0);
             auto* flux = new fem2d_Neumann();
             flux->id = kTop;
             flux->set_value(5e3);
             pb.sys.bndcd_list->add_neumann(flux);
             pb.line(kTop)->neumann = flux;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> fields[2];
        for (int scaled = 0; scaled < 2; ++scaled) {
            const double s = scaled ? 1e3 : 1.0; // mesh units per metre
            Problem pb(c.problem_type, make_rectangle(2, 6, 0.0, 0.0, 0.004 * s, d * s));
            pb.mesh->unit = 1.0 / s;
            c.setup(pb);
            testing::internal::CaptureStdout();
            fields[scaled] = pb.solve_nodal();
            testing::internal::GetCapturedStdout();
        }
        double scale = 0.0;
        for (double v : fields[0])
            scale = std::max(scale, std::fabs(v));
        for (std::size_t i = 0; i < fields[0].size(); ++i)
            EXPECT_NEAR(fields[1][i], fields[0][i], kNodalExact * scale) << "point " << i;
    }
    // The capacitor's answer itself: V y / d + rho y (d - y) / (2 eps).
    Problem pb(0, make_rectangle(2, 6, 0.0, 0.0, 4.0, 10.0));
    pb.mesh->unit = 1e-3;
    fem_Material* m = pb.add_material();
    m->set_permit(3.0);
    pb.set_domains({m});
    pb.add_source(0, kChargeDensity, 2e-6);
    pb.add_dirichlet(kBottom, 0.0);
    pb.add_dirichlet(kTop, 50.0);
    const auto phi = pb.solve_nodal();
    const double eps = 3.0 * kEps0;
    EXPECT_LT(max_error(*pb.mesh, phi,
                        [&](double, double y_mm) {
                            const double y = y_mm * 1e-3;
                            return 50.0 * y / d + 2e-6 * y * (d - y) / (2 * eps);
                        }),
              1e-9 * 50.0); // the library's eps0 against the literal: agree to about 1e-11
}

// --- magnetostatics, vector potential --------------------------------------------------------

TEST(MatrixEquationVectorPotential, SlabWithUniformCurrentIsParabolic)
{
    // -(1/mu0) A'' = J between A(0) = A(h) = 0: A = mu0 J y (h - y) / 2.
    // The library's mu0 enters through the material; the literal one checks
    // it to 1e-9 (it is exact to about 1e-10 after the 2019 SI redefinition).
    const double h = 0.02, J = 1e6;
    Problem pb(2, make_rectangle(2, 10, 0.0, 0.0, 0.01, h));
    fem_Material* copper = pb.add_material();
    copper->set_permeability(1.0);
    pb.set_domains({copper});
    pb.add_source(0, kCurrentDensity, J);
    pb.add_dirichlet(kBottom, 0.0);
    pb.add_dirichlet(kTop, 0.0);
    const auto A = pb.solve(Family::kVector, [](fem2d_matrix_equation& e) {
        e.vector_potential_matrix_assembly(-1.0, true, nullptr);
    });
    const double peak = kMu0 * J * h * h / 8.0;
    EXPECT_LT(
        max_error(*pb.mesh, A, [&](double, double y) { return kMu0 * J * y * (h - y) / 2.0; }),
        1e-9 * peak);
}

TEST(MatrixEquationVectorPotential, MagnetisationInAnUndefinedCoordinateSystemIsRefused)
{
    Problem pb(2, make_rectangle(1, 1));
    fem_Material* magnet = pb.add_material();
    pb.set_domains({magnet});
    fem_Source* m = pb.add_source(0, kMagnetisation, 0.0);
    m->set_value(0, 1e5);
    m->coord_system = 2;
    try {
        pb.solve(Family::kVector, [](fem2d_matrix_equation& e) {
            e.vector_potential_matrix_assembly(-1.0, true, nullptr);
        });
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 21);
        EXPECT_NE(e.message.find("coordinate system 2"), std::string::npos) << e.message;
    }
}

// --- elasticity -------------------------------------------------------------------------

TEST(MatrixEquationElasticity, PlateUnderUniformTractionStretchesLinearly)
{
    // Plane stress, rollers on x = 0 (ux = 0) and y = 0 (uy = 0), traction
    // sigma on x = L: ux = sigma x / E, uy = -nu sigma y / E, a linear field
    // that P1 reproduces exactly.
    constexpr int kSurfaceTraction = 15;
    const double L = 2.0, H = 1.0, E = 2e11, nu = 0.3, sigma = 1e8;
    Problem pb(15, make_rectangle(4, 2, 0.0, 0.0, L, H));
    pb.nodal.assign(2 * pb.nodal.size(), 0.0); // two components per point
    pb.mesh->points->solution = pb.nodal.data();
    pb.edge.assign(2 * pb.edge.size(), 0.0); // and per edge: fixed edges store both
    pb.mesh->edges->solution = pb.edge.data();
    fem_Material* steel = pb.add_material();
    steel->set_youngs_modulus(E);
    steel->set_poissons_ratio(nu);
    pb.set_domains({steel});
    for (const auto& [reference, component] : {std::pair{kLeft, 0}, std::pair{kBottom, 1}}) {
        auto* d = new fem2d_Dirichlet();
        d->id = reference;
        d->set_component_value(0.0, component);
        pb.sys.bndcd_list->add_dirichlet(d);
    }
    pb.sources.push_back(std::make_unique<fem_Source>(2));
    fem_Source* traction = pb.sources.back().get();
    traction->set_type(kSurfaceTraction);
    traction->set_value(0, sigma);
    pb.line(kRight)->source = traction;

    pb.mesh->points->assign_dirichlet_reference(pb.mesh->edges, pb.sys.bndcd_list);
    fem2d_DofList dofs(&pb.sys, pb.mesh.get());
    testing::internal::CaptureStdout();
    dofs.nodal_element_dof_initiation_mech(pb.sys.bndcd_list);
    dofs.build_nodal_element_dof_mech();
    dofs.nodal_element_non_zero_entries_mech();
    const int n = dofs.num_dofs();
    MatrixGuard guard;
    guard.matrix.initiation(n, dofs.non_zero_entries() - n);
    {
        fem2d_matrix_equation equation(&pb.sys, pb.mesh.get(), &guard.matrix, &dofs, 1, true);
        equation.nodal_element_matrix_assembly_mech(0);
    }
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    fem_MSolver().solver(&guard.matrix, x.data(), nullptr, true, 0, nullptr, 1e-15, 1000, 1, 0,
                         false);
    testing::internal::GetCapturedStdout();

    // The lumped-by-component mass of the same dofs: the fixed columns move
    // nothing (their known value is 0), and every free dof has positive mass.
    steel->set_density(7850.0);
    {
        MatrixGuard mass;
        mass.matrix.initiation(n, dofs.non_zero_entries() - n);
        mass.matrix.initiation2(n, dofs.non_zero_entries() - n);
        fem2d_matrix_equation equation(&pb.sys, pb.mesh.get(), &mass.matrix, &dofs, 3, true);
        equation.nodal_element_mass_matrix_assembly_mech_diagonal();
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(mass.matrix.rhs2[i], 0.0) << "row " << i;
            EXPECT_GT(mass.matrix.diagonal2[i], 0.0) << "row " << i;
        }
    }

    const double scale = sigma * L / E;
    for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next) {
        SCOPED_TRACE(testing::Message() << "point " << p->id);
        const double exact[2] = {sigma * p->x / E, -nu * sigma * p->y / E};
        for (int a = 0; a < 2; ++a) {
            const int r = p->dof_numbers[a];
            const double u = r >= 0 ? x[static_cast<std::size_t>(r)] : 0.0;
            EXPECT_NEAR(u, exact[a], kNodalExact * scale) << "component " << a;
        }
    }
}
