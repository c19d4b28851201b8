// The magnetostatic vector-potential solver against known answers: a
// uniformly magnetised sphere (B inside 2 mu0 M / 3, field energy
// mu0 M^2 V / 6) in metre and millimetre units, a magnet filling a box
// with natural sides (B = mu_r mu0 M), the edge values of an
// imposed flux density, the one-time formulation exchange, a failed solve,
// and the refusals of this build.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kInverseMu0 = 795774.7154594876;
constexpr double kMagnetisation = 8.0e5; // A/m

// The magnetised eighth sphere (radius 0.5 m, domain 2) in its box; mu_r
// of the sphere as given, air around it, M along z.
std::string sphere_json(double mu_r, const std::string& unit = "m")
{
    return R"({"title": "magnet", "Unit": ")" + unit + R"(", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                   {"name": "magnet", "id": 2, "mu_r": )" +
           std::to_string(mu_r) + R"(}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "walls", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, )" +
           std::to_string(kMagnetisation) +
           R"(], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
}

// Runs f with standard output captured and returns what it printed; the
// capture ends on every way out, so an exception leaves none behind.
template <class F> std::string printed_by(F&& f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// A problem folder "Kor" with a mesh fixture and the given JSON, run
// through the run wrapper, which keeps the solved system and mesh.
struct WrapperRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;

    WrapperRun(const std::string& json,
               const std::string& mesh = std::string(VOLUNA_TEST_DATA) + "/magnet_sphere.prbmsh")
    {
        fs::copy_file(mesh, base + ".prbmsh");
        std::ofstream(base + ".json") << json;
        printed = printed_by(
            [&] { status = wrapper.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1); });
    }
    // B of an element (T) from the mapped edge values.
    std::array<double, 3> flux_density(fem3d_Element* el) const
    {
        std::array<double, 3> b{};
        el->tetra->curl_field(b.data(), 0.0, 0.0, 0.0, wrapper.mesh->edges->solution, nullptr);
        const double s = wrapper.mesh->scaling_factor;
        for (double& c : b)
            c /= s * s;
        return b;
    }
    // Volume of the magnet's elements (m^3).
    double magnet_volume() const
    {
        const double s = wrapper.mesh->scaling_factor;
        double v = 0.0;
        for (const fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next)
            if (el->domain_id == 2)
                v += el->volume * s * s * s;
        return v;
    }
    double domain_energy_sum() const
    {
        double w = 0.0;
        for (const fem3d_Domain* d = wrapper.mesh->domains->head; d; d = d->next)
            w += d->energy;
        return w;
    }
};

// Volume-weighted mean B over the sphere's elements (m^3 and T).
std::array<double, 3> mean_inner_field(const WrapperRun& run)
{
    std::array<double, 3> sum{};
    double volume = 0.0;
    for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
        if (el->domain_id != 2)
            continue;
        const std::array<double, 3> b = run.flux_density(el);
        for (int c = 0; c < 3; ++c)
            sum[c] += b[c] * el->volume;
        volume += el->volume;
    }
    for (double& c : sum)
        c /= volume;
    return sum;
}

// A magnet loads curl M, so B = mu (H + M) inside it. The sphere's inner
// field is uniform with B = -2 mu0 H (demagnetising factor 1/3), hence
// B = 2 mu_r mu0 M / (mu_r + 2): 2/3 mu0 M for mu_r 1, mu0 M for mu_r 2.
// The field energy, mu H^2 / 2 inside plus the outer dipole field's, is
// mu0 M^2 V / 6 for mu_r 1 and mu0 M^2 V / 2 for mu_r 2; the eighth model
// holds an eighth. 3 %: the faceted sphere of this coarse mesh. The
// fixture's coordinates are millimetres: "m" shrinks them to metres, "mm"
// keeps them with a scaling factor of 1e-3; both are the same magnet.
TEST(Magnetostatic, MagnetisedSphereHasTheUniformInnerFieldAndItsEnergy)
{
    struct Case {
        double mu_r;
        const char* unit;
        double field, energy; // of mu0 M and of mu0 M^2 V
    };
    const Case cases[] = {
        {1.0, "m", 2.0 / 3.0, 1.0 / 6.0}, {1.0, "mm", 2.0 / 3.0, 1.0 / 6.0}, {2.0, "m", 1.0, 0.5}};
    const double radius = 0.5e-3;
    const double volume = 4.0 / 3.0 * std::numbers::pi * radius * radius * radius;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mu_r " << c.mu_r << ", " << c.unit);
        WrapperRun run(sphere_json(c.mu_r, c.unit));
        ASSERT_EQ(run.status, 0) << run.printed;
        EXPECT_NEAR(run.magnet_volume() * 8.0, volume, 0.03 * volume);
        const double field = c.field * kMu0 * kMagnetisation;
        const std::array<double, 3> b = mean_inner_field(run);
        EXPECT_NEAR(b[2], field, 0.03 * field);
        EXPECT_LT(std::hypot(b[0], b[1]), 0.03 * field);
        const double energy = c.energy * kMu0 * kMagnetisation * kMagnetisation * volume / 8.0;
        EXPECT_NEAR(run.domain_energy_sum(), energy, 0.03 * energy);
        EXPECT_NE(run.printed.find("   magnet magnet: energy = "), std::string::npos)
            << run.printed;
        EXPECT_TRUE(fs::exists(run.folder.path() / "Kor1.korres"));
    }
}

// A box (1 mm cubes, "mm") filled with one magnet and no Dirichlet side:
// H = 0 solves curl H = 0 with n x H = 0 on every side, so B = mu_r mu0 M
// in each element, which edge elements hold exactly; 1e-9 of mu0 M is the
// rounding of the direct solve. The load stands on the box's sides only.
TEST(Magnetostatic, MagnetFillingANaturalBoxCarriesItsOwnFlux)
{
    ombrelix_test::TempFolder mesh_folder;
    const std::string mesh = (mesh_folder.path() / "box.prbmsh").string();
    voluna_test::write_box_domains_prbmsh(mesh, 3, 3.0, [](int, int, int) { return 2; });
    const double M[3] = {-2.0e5, 3.0e5, 6.0e5};
    for (double mu_r : {1.0, 1.5}) {
        SCOPED_TRACE(mu_r);
        const std::string json =
            R"({"title": "box", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 1, "items": [
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "magnet", "id": 2, "mu_r": )" +
            std::to_string(mu_r) + R"(}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 0, "items": []},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [)" +
            std::to_string(M[0]) + ", " + std::to_string(M[1]) + ", " + std::to_string(M[2]) +
            R"(], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
        WrapperRun run(json, mesh);
        ASSERT_EQ(run.status, 0) << run.printed;
        const double size = kMu0 * std::hypot(M[0], M[1], M[2]);
        for (fem3d_Element* el = run.wrapper.mesh->elements->head; el; el = el->next) {
            const std::array<double, 3> b = run.flux_density(el);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(b[c], mu_r * kMu0 * M[c], 1e-9 * size) << "element " << el->id;
        }
    }
}

// The coax (radii a 1, b 3 and c 4 mm) carries +I in its core and -I in
// its shell, each as a uniform axial density; n x A = 0 on the outer
// cylinder and the end caps holds the two-dimensional field exactly. Its
// energy per length is mu0 I^2 / (4 pi) [1/4 + ln(b/a) + c^4 / (c^2 - b^2)^2
// ln(c/b) - (3c^2 - b^2) / (4 (c^2 - b^2))], I taken over the meshed core
// (the shell's density returns it through the meshed shell). The faceted
// cross-sections make the error fall as h^2 (measured: 0.95 % at h 0.5 mm,
// 0.18 % at 0.25 mm): halving h must cut it by well over 3.
std::string coax_json(double core_density, double shell_density)
{
    auto density = [](int domain, double j) {
        return R"({"CurrentDensity": {"name": "j)" + std::to_string(domain) +
               R"(", "value": [0, 0, )" + std::to_string(j) +
               R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )" +
               std::to_string(domain) + "}}";
    };
    return R"({"title": "coax", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 2, "items": [)" +
           density(1, core_density) + ", " + density(3, shell_density) + "]}}}";
}

TEST(Magnetostatic, CoaxEnergyPerLengthConvergesAsTheSquareOfTheMeshSize)
{
    const double a = 1e-3, b = 3e-3, c = 4e-3, length = 4e-3;
    const double core_density = 1e7; // A/m^2
    double error[2] = {};
    const char* fixtures[] = {"coax_h0.5.prbmsh", "coax_h0.25.prbmsh"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(fixtures[k]);
        // Meshed cross-sections (mm^2 to m^2) from the element volumes.
        std::map<int, double> area;
        {
            auto mesh =
                voluna_test::read_prbmsh_file(std::string(VOLUNA_TEST_DATA) + "/" + fixtures[k]);
            mesh->elements->calc_volume();
            for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
                area[el->domain_id] += el->volume * 1e-9 / length;
        }
        const double current = core_density * area[1];
        WrapperRun run(coax_json(core_density, -current / area[3]),
                       std::string(VOLUNA_TEST_DATA) + "/" + fixtures[k]);
        ASSERT_EQ(run.status, 0) << run.printed;
        const double c2 = c * c, b2 = b * b;
        const double per_length =
            kMu0 * current * current / (4.0 * std::numbers::pi) *
            (0.25 + std::log(b / a) + c2 * c2 / ((c2 - b2) * (c2 - b2)) * std::log(c / b) -
             (3.0 * c2 - b2) / (4.0 * (c2 - b2)));
        error[k] = std::fabs(run.domain_energy_sum() / length - per_length) / per_length;
        EXPECT_LT(error[k], 0.02);
    }
    EXPECT_LT(error[1], error[0] / 3.0) << error[0] << " then " << error[1];
}

// The busbar example (a 10 x 10 mm bar at the centre of a 60 mm square box,
// 40 mm long, 1 A/mm^2, n x A = 0 on the box) holds the field of its cross-
// section in every layer. Its energy per metre is the double sine series
// of -lap A = mu0 J in the square with A = 0 on the sides:
// W' = 1/2 sum mu0 J_mn^2 / k_mn^2 L^2 / 4 over odd m, n (even terms vanish
// by symmetry). 1 %: the example's grid (measured -0.50 %).
TEST(Magnetostatic, BusbarExampleStoresTheEnergyOfItsCrossSection)
{
    const std::string folder = std::string(OMBRELIX_EXAMPLES) + "/busbar3d/output";
    std::ifstream in(folder + "/Kor.json");
    ASSERT_TRUE(in.good());
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WrapperRun run(json, folder + "/Kor.prbmsh");
    ASSERT_EQ(run.status, 0) << run.printed;
    const double L = 0.06, a = 0.025, b = 0.035, density = 1e6, length = 0.04;
    const double pi = std::numbers::pi;
    auto integral = [&](int m) {
        return L / (m * pi) * (std::cos(m * pi * a / L) - std::cos(m * pi * b / L));
    };
    double series = 0.0;
    for (int m = 1; m <= 801; m += 2)
        for (int n = 1; n <= 801; n += 2) {
            const double j = 4.0 * density / (L * L) * integral(m) * integral(n);
            const double k2 = (m * pi / L) * (m * pi / L) + (n * pi / L) * (n * pi / L);
            series += 0.5 * kMu0 * j * j / k2 * L * L / 4.0;
        }
    EXPECT_NEAR(run.domain_energy_sum() / length, series, 0.01 * series);
}

// "primal" becomes the vector potential (1) once per system: a second run
// entry on the same system solves the vector potential again.
TEST(Magnetostatic, PrimalIsExchangedOnceAndSolvesTheVectorPotential)
{
    WrapperRun run(sphere_json(1.0));
    ASSERT_EQ(run.status, 0) << run.printed;
    Fem3d_Sys& sys = *run.wrapper.system;
    EXPECT_EQ(sys.formulation, 1);
    EXPECT_TRUE(sys.formulation_switched);
    const double before = mean_inner_field(run)[2];
    fem3d_MagnetoStatic again;
    int status = -1;
    printed_by([&] { status = again.fem3d_magnetostatic(&sys, run.wrapper.mesh); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sys.formulation, 1);
    EXPECT_NEAR(mean_inner_field(run)[2], before, 1e-9 * std::fabs(before));
}

// A permeability that is not a number reaches the linear solve, whose
// answer is not finite: nothing is mapped (the edge values stay 0), an
// "Error: " line is printed and the run entry returns a status.
TEST(Magnetostatic, FailedSolveMapsNothingAndReturnsAStatus)
{
    WrapperRun run(sphere_json(1.0));
    ASSERT_EQ(run.status, 0) << run.printed;
    Fem3d_Mesh& mesh = *run.wrapper.mesh;
    for (fem3d_Domain* d = mesh.domains->head; d; d = d->next)
        if (d->id == 2)
            d->material->set_permeability(std::nan(""));
    std::fill(mesh.edges->solution, mesh.edges->solution + mesh.edges->count, 0.0);
    fem3d_MagnetoStatic again;
    int status = 0;
    const std::string printed =
        printed_by([&] { status = again.fem3d_magnetostatic(run.wrapper.system, &mesh); });
    EXPECT_NE(status, 0);
    EXPECT_NE(printed.find("Error: "), std::string::npos) << printed;
    EXPECT_TRUE(std::all_of(mesh.edges->solution, mesh.edges->solution + mesh.edges->count,
                            [](double v) { return v == 0.0; }));
}

// "FluxDensity" B along x gives each edge of its domain B / mu0 times the
// edge's x extent (scaling factor 1); a magnet listed after it writes M . d
// on its own domain's edges, the last writer winning on shared edges.
TEST(Magnetostatic, ImposedFieldsBecomeEdgeLineIntegrals)
{
    voluna_test::BoxProblem p(2, 1.0, 1.0, 2);
    auto left = [](const fem3d_Element* el) {
        double x = 0.0;
        for (int k = 0; k < 4; ++k)
            x += el->vertices[k]->x / 4.0;
        return x < 0.5;
    };
    p.add_domain(1, left);
    p.add_domain(2);
    fem3d_SourceList sources;
    auto* flux = new fem_Source(3);
    flux->set_type(8);
    flux->set_domain_id(1);
    flux->set_value(0, 1.2);
    auto* magnet = new fem_Source(3);
    magnet->set_type(6);
    magnet->set_domain_id(2);
    magnet->set_value(1, 3.0);
    sources.sources = {flux, magnet};
    p.sys.source_list = &sources;
    fem3d_MagnetoStatic ms;
    ms.fem3d_sys = &p.sys;
    ms.fem3d_mesh = p.mesh.get();
    ms.h_oriented_imposed_source_update();
    std::vector<int> owner(p.mesh->edges->count, 0);
    for (const fem3d_Element* el = p.mesh->elements->head; el; el = el->next)
        for (int k = 0; k < el->n_edges; ++k)
            owner[el->edges[k]->id] = el->domain_id; // the later domain wins, as sources do
    for (const fem3d_Edge* e = p.mesh->edges->head; e; e = e->next) {
        const double dx = e->p[1]->x - e->p[0]->x, dy = e->p[1]->y - e->p[0]->y;
        const double expected = owner[e->id] == 2 ? 3.0 * dy : 1.2 * kInverseMu0 * dx;
        EXPECT_NEAR(p.edge_source[e->id], expected, 1e-9 * kInverseMu0) << e->id;
    }
    p.sys.source_list = nullptr;
}

// The uniform unit field along z as edge values of A = B x r / 2: by
// Stokes the oriented edge values around every facet add up to the flux
// of B through it (its signed area projected on the xy plane), whatever
// the box's offset from the origin; a second call adds the values again;
// the edge list reads the first solution's array. Without a solution
// record, or when the list's first has no array, (10, 4).
TEST(Magnetostatic, UniformImposedVectorPotentialCarriesTheFieldsFlux)
{
    voluna_test::BoxProblem p(2, 1.0, 1.0, 2);
    p.add_domain(1);
    for (fem3d_Point* q = p.mesh->points->head; q; q = q->next) {
        q->x += 0.3;
        q->y -= 0.7;
        q->z += 0.2;
    }
    fem3d_SolutionList list;
    list.head = list.tail = new fem3d_Solution;
    p.sys.solution_list = &list;
    fem3d_MagnetoStatic ms;
    ms.fem3d_sys = &p.sys;
    ms.fem3d_mesh = p.mesh.get();
    ms.e_oriented_imposed_source_update();
    const double* a = p.mesh->edges->value1;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, list.head->edge_aux);
    int facets = 0;
    for (const fem3d_Facet* f = p.mesh->facets->head; f; f = f->next) {
        ASSERT_NE(f->edges, nullptr);
        const fem3d_Point* const* q = f->points;
        const double flux = 0.5 * ((q[1]->x - q[0]->x) * (q[2]->y - q[0]->y) -
                                   (q[1]->y - q[0]->y) * (q[2]->x - q[0]->x));
        // The loop q0 -> q1 -> q2 -> q0: each edge counts along its direction.
        double circulation = 0.0;
        for (int k = 0; k < 3; ++k) {
            const fem3d_Point* from = q[k];
            const fem3d_Point* to = q[(k + 1) % 3];
            for (int j = 0; j < f->n_edges; ++j) {
                const fem3d_Edge* e = f->edges[j];
                if (e->p[0] == from && e->p[1] == to)
                    circulation += a[e->id];
                else if (e->p[0] == to && e->p[1] == from)
                    circulation -= a[e->id];
            }
        }
        EXPECT_NEAR(circulation, flux, 1e-14) << "facet " << f->id;
        ++facets;
    }
    EXPECT_GT(facets, 0);
    const std::vector<double> once(a, a + p.mesh->edges->count);
    ms.e_oriented_imposed_source_update();
    for (int i = 0; i < p.mesh->edges->count; ++i)
        EXPECT_DOUBLE_EQ(a[i], 2.0 * once[i]) << i;

    // Refusals: no solution record; a current solution while the list's first has no array.
    fem3d_Solution other;
    struct Case {
        const char* name;
        fem3d_SolutionList* list;
        fem3d_Solution* current;
        const char* detail;
    } cases[] = {{"no solution list", nullptr, nullptr, "the system has no solution record"},
                 {"first without an array", &list, &other, "has no auxiliary edge array"}};
    delete[] list.head->edge_aux;
    list.head->edge_aux = nullptr;
    for (const Case& c : cases) {
        p.sys.solution_list = c.list;
        ms.sol = c.current;
        try {
            ms.e_oriented_imposed_source_update();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 10) << c.name;
            EXPECT_EQ(e.code, 4) << c.name;
            EXPECT_NE(e.message.find(c.detail), std::string::npos) << c.name << ": " << e.message;
        }
    }
    delete[] other.edge_aux;
    other.edge_aux = nullptr;
    p.mesh->edges->value1 = nullptr;
    p.sys.solution_list = nullptr;
}

// The solver input compiler writes an empty "Motion" section into every
// problem: it holds no motion and the magnet solves; a rotation stepped
// through its "angle" sweep asks for magnetostatic motion, which this build
// refuses.
TEST(Magnetostatic, EmptyMotionSectionIsNoMotion)
{
    const auto with_motion = [](const std::string& section) {
        std::string doc = sphere_json(1.0);
        doc.insert(1, R"("Motion": )" + section + ", ");
        return doc;
    };
    for (const char* section : {R"({"items": [], "num": 0})", "{}", "null"}) {
        WrapperRun run(with_motion(section));
        EXPECT_EQ(run.status, 0) << section << run.printed;
    }
    try {
        WrapperRun moving(
            with_motion(R"({"num": 1, "items": [{"id": 1, "num_mov_domains": 1, "mov_domains": [2],
            "type": "rotation", "steps_motion": 4, "rotation": {"rotation_angle": 5, "direction": [0, 0, 1]}}]})"));
        ADD_FAILURE() << "no exception: " << moving.printed;
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("magnetostatic motion: not available in this build"),
                  std::string::npos)
            << e.message;
    }
}

// Refusals: another problem type and "bem" keep their own codes; the roads
// of later builds say "not available in this build".
struct RefusalCase {
    const char* name;
    std::function<void(voluna_test::BoxProblem&)> set;
    int type, code;
};

TEST(Magnetostatic, RefusesWhatThisBuildDoesNotSolve)
{
    const RefusalCase cases[] = {
        {"problem type", [](auto& p) { p.sys.problem_type = 0; }, 4, 1050009},
        {"bem", [](auto& p) { p.sys.bem_method = 1; }, 2, 1050001},
        {"FEM-BEM", [](auto& p) { p.sys.bem_method = 2; }, 11, 0},
        {"dual in a coupled chain",
         [](auto& p) {
             p.sys.formulation = 1;
             p.sys.is_coupled = true;
         },
         11, 0},
        {"L_Port without a port", [](auto& p) { p.sys.port_extraction = 1; }, 4, 1050009},
        {"nonlinear without its curve",
         [](auto& p) { p.mesh->domains->head->material->BH_table_allocate(3); }, 10, 4},
        {"motion",
         [](auto& p) {
             p.sys.motions = new fem3d_MotionList;
             p.sys.motions->head = new fem3d_Motion;
             p.sys.motions->head->set_slip_boundary(true);
         },
         11, 0},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        voluna_test::BoxProblem p(1, 1.0, 1.0, 2);
        p.add_domain(1);
        c.set(p);
        fem3d_MagnetoStatic ms;
        try {
            printed_by([&] { ms.fem3d_magnetostatic(&p.sys, p.mesh.get()); });
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, c.type);
            EXPECT_EQ(e.code, c.code);
            if (c.type == 11) {
                EXPECT_NE(e.message.find("not available in this build"), std::string::npos)
                    << e.message;
            }
        }
    }
}

} // namespace
