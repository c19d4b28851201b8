// Magnetostatic inductance extraction by voltage boundary conditions on a
// square coax of voxels: a port's inductance is twice the field energy of
// its own unit current (the Galerkin identity b . a = a . K a of the
// vector-potential solve), the mutual entries agree both ways, and the
// refusals of bad port sets name what is wrong. The scalar potential's
// pass of the older member on closed loops against the port member's.
#include "cylinder_mesh.h"
#include "magnetic_ports.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Point.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;

using voluna_test::coax;
using voluna_test::kCoreBottom;
using voluna_test::kCoreTop;
using voluna_test::kShellBottom;
using voluna_test::kShellTop;
using voluna_test::MagneticPorts;

int run(MagneticPorts& c, std::string* printed = nullptr)
{
    return voluna_test::run_extraction(c, printed);
}

// The last port's field stays on the mesh: its inductance is 2 W / I^2 of
// that field with I = 1 A (1e-8: the solve's rounding; a right-hand side
// and a flux integral that disagree by a factor, mu for one, fail it).
// The coax's own inductance per length, mu0 / (2 pi) (1/4 + ln(r_o / r_i))
// of round conductors, is about 0.3 uH/m here: the entries are of that size.
TEST(InductanceByVoltage, CoaxPortInductanceIsTwiceItsFieldEnergy)
{
    const auto coax_ports = coax();
    MagneticPorts& c = *coax_ports;
    c.add_port("shell", {kShellTop}, {kShellBottom});
    c.add_port("core", {kCoreBottom}, {kCoreTop});
    std::string printed;
    ASSERT_EQ(run(c, &printed), 0) << printed;
    EXPECT_EQ(c.sys.port_extraction, 0);
    const double L = c.entry(1, 1);
    EXPECT_NEAR(L, 2.0 * c.energy(), 1e-8 * L) << printed;
    EXPECT_GT(L, 0.05e-6 * 6.0);
    EXPECT_LT(L, 2e-6 * 6.0);
    // Reciprocity of the symmetric curl-curl problem.
    EXPECT_NEAR(c.entry(0, 1), c.entry(1, 0), 1e-8 * L);
    // Two steady-current solves, each with its resistance line.
    std::size_t lines = 0;
    for (std::size_t at = printed.find("-------Rdc-------="); at != std::string::npos;
         at = printed.find("-------Rdc-------=", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u);
    // Both lumped files hold the complex block of the vector potential.
    for (const char* suffix : {"_lumped_inductance", "_lumped_inductance0"})
        EXPECT_EQ(c.read(suffix).rfind("LumpedComplexSolution(1)\n 0 ", 0), 0u) << suffix;
    // The facet labels are back and the ground entry is gone.
    int n = 0;
    for (const fem3d_Dirichlet* d = c.sys.bndcd_list->dirichlet.head; d; d = d->next)
        ++n;
    EXPECT_EQ(n, 6);
    int core_ends = 0;
    for (const fem3d_Facet* f = c.mesh->facets->head; f; f = f->next)
        core_ends += f->ref == kCoreBottom ? 1 : 0;
    EXPECT_EQ(core_ends, 8); // 2 x 2 cubes, two triangles each
}

// Neumann's mutual inductance of two coaxial circular filaments of radii a
// and b at axial distance d: M = mu0 sqrt(a b) ((2 / k - k) K(k) - 2 / k
// E(k)), k^2 = 4 a b / ((a + b)^2 + d^2).
double neumann_mutual(double a, double b, double d)
{
    const double k = std::sqrt(4.0 * a * b / ((a + b) * (a + b) + d * d));
    return kMu0 * std::sqrt(a * b) *
           ((2.0 / k - k) * std::comp_ellint_1(k) - 2.0 / k * std::comp_ellint_2(k));
}

// Two coaxial loops (mean radius 1 m, section 0.1 m x 0.1 m, 1 m apart) in
// a cylinder of radius 6 m and height 12 m whose walls are n x A = 0. Each
// loop is open over a gap of 0.01 rad at phi = 0; two radial leads on
// either side of the gap carry its current to terminals on the wall, where
// the ground closes it. 3 %: the loops' section (their filament M differs
// by about 0.1 %), the walls (about 0.5 %), the flux through the leads'
// sliver (about 0.2 %), the grounded cells at the wall and the mesh (a
// 44-sided polygon; measured -2.2 %, -3.4 % with 28 sides).
TEST(InductanceByVoltage, CoaxialLoopsMutualMatchesNeumann)
{
    const std::vector<double> r = {0.0,  0.3, 0.6, 0.8, 0.95, 1.05, 1.2,
                                   1.45, 1.8, 2.4, 3.2, 4.4,  6.0};
    const std::vector<double> z = {-6.0,  -4.0, -2.7,  -1.8, -1.25, -0.9, -0.7, -0.55,
                                   -0.45, -0.3, -0.12, 0.12, 0.3,   0.45, 0.55, 0.7,
                                   0.9,   1.25, 1.8,   2.7,  4.0,   6.0};
    const double two_pi = 2.0 * std::numbers::pi;
    std::vector<double> phi = {0.0, 0.01, 0.02, 0.04, 0.08, 0.15};
    for (int j = 1; j < 40; ++j)
        phi.push_back(0.15 + (two_pi - 0.3) * j / 40.0);
    for (const double g : {0.15, 0.08, 0.04, 0.02})
        phi.push_back(two_pi - g);
    const int n_phi = static_cast<int>(phi.size());
    // Loop l (0, 1) in r cell 4 and z cell 7 + 6 l; phi cell 0 is the gap,
    // cells 1 and n_phi - 1 beside it carry the leads out to the wall.
    const auto loop_of = [](int k) { return k == 7 ? 0 : k == 13 ? 1 : -1; };
    MagneticPorts c(
        [&](const std::string& path) {
            voluna_test::write_cylinder_prbmsh(
                path, r, phi, z,
                [&](int i, int j, int k) {
                    const int l = loop_of(k);
                    const bool ring = i == 4 && j != 0;
                    const bool lead = i > 4 && (j == 1 || j == n_phi - 1);
                    return l >= 0 && (ring || lead) ? 2 + l : 1;
                },
                [](int, int, int, int) { return 0; });
        },
        std::vector<double>{0.0, 1e6, 1e6}, std::vector<int>{1, 2, 3});
    // The leads' ends on the wall become the terminals 10 l + 11 (phi just
    // above the gap) and 10 l + 12 (just below it).
    for (fem3d_Facet* f = c.mesh->facets->head; f; f = f->next) {
        const int domain = f->elem[0] ? f->elem[0]->domain_id : 0;
        if (f->ref != 1 || domain < 2)
            continue;
        const double y = f->points[0]->y + f->points[1]->y + f->points[2]->y;
        f->ref = 10 * (domain - 2) + (y > 0.0 ? 11 : 12);
    }
    c.add_port("lower", {11}, {12});
    c.add_port("upper", {21}, {22});
    std::string printed;
    ASSERT_EQ(run(c, &printed), 0) << printed;
    const double M = neumann_mutual(1.0, 1.0, 1.0);
    EXPECT_NEAR(c.entry(0, 1), M, 0.03 * M) << c.entry(0, 1) / M;
    EXPECT_NEAR(c.entry(1, 0), c.entry(0, 1), 1e-8 * c.entry(0, 0));
}

// Two closed coaxial loops (mean radius 1 m, section 0.1 m x 0.1 m, 1 m
// apart, each in two halves: domains 2 and 4 below, 3 and 5 above) on a
// 16-sided grid in a cylinder of air whose walls are held, as the problem
// base.json and base.prbmsh with the "ms" section's last member given,
// "dual". The loops' cross-sections at phi = 0 are panels 11 and 21.
void write_closed_loops(const std::string& base, const std::string& section)
{
    const std::vector<double> r = {0.0, 0.5, 0.8, 0.95, 1.05, 1.2, 1.8, 3.0};
    const std::vector<double> z = {-3.0, -1.5, -0.8, -0.55, -0.45, -0.2,
                                   0.2,  0.45, 0.55, 0.8,   1.5,   3.0};
    constexpr int kSides = 16;
    std::vector<double> phi;
    for (int j = 0; j < kSides; ++j)
        phi.push_back(2.0 * std::numbers::pi * j / kSides);
    const auto loop_of = [](int i, int k) { return i != 3 ? -1 : k == 3 ? 0 : k == 7 ? 1 : -1; };
    voluna_test::write_cylinder_prbmsh(
        base + ".prbmsh", r, phi, z,
        [&](int i, int j, int k) {
            const int l = loop_of(i, k);
            return l < 0 ? 1 : j < kSides / 2 ? 2 + l : 4 + l;
        },
        [&](int i, int j, int k, int side) {
            const int l = loop_of(i, k);
            const bool seam = (j == 0 && side == 0) || (j == kSides - 1 && side == 1);
            return l >= 0 && seam ? 11 + 10 * l : 0;
        });
    std::ofstream(base + ".json") << R"({"title": "loops", "Unit": "m", "mode": 2,
  "ProblemType": "ms",
  "Domain": {"num": 5, "items": [
    {"id": 1, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "lower", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "upper", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 5, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 1e6},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "walls", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "walls", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "walls", "v_type": "scalar const", "value": 0.0}}]},
    )" << section << "}}";
}

// The first block of records of the first two ports: the scalar pass's
// (L, R) pairs.
std::vector<std::complex<double>> scalar_pairs(const Fem3d_Sys& sys)
{
    std::vector<std::complex<double>> out;
    const auto* p = static_cast<const fem_Circuit_Port*>(sys.port_list);
    for (int i = 0; i < 2 && p; ++i, p = p->next) {
        const fem_PortParam* r = p->param_list;
        for (int j = 0; j < 2 && r; ++j, r = r->next)
            out.push_back(r->cvalue);
    }
    return out;
}

// "dual" by the older member, its ports the conductor domains that touch a
// source panel ("lower", "upper", "a", "b") and each port's field that of
// the coils whose name begins with its name (a "Current" of 2 A on each
// loop's section, named after it: "a" and "b" carry none), against the
// port member's ports on the same sections: the loops' 2 x 2 block of the
// inductances is the same (1e-8: the solves' rounding), and the coils keep
// their values. A field of the wrong port, the coils left at 1 A or a
// flux into the record of another name fails it. The older member pairs
// each cut flux with itself (no resistance index): (L, L).
TEST(InductanceByCurrents, OlderMembersScalarSchemeMatchesThePortMembers)
{
    const auto extract = [](const std::string& section, bool older, std::string& printed) {
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        write_closed_loops(base, section);
        Fem3d_Sys sys{0};
        Fem3d_Mesh mesh;
        testing::internal::CaptureStdout();
        std::vector<std::complex<double>> pairs;
        try {
            voluna_test::read_problem(base, sys, mesh);
            fem3d_CircuitExtraction extraction;
            extraction.fem3d_sys = &sys;
            extraction.fem3d_mesh = &mesh;
            extraction.log_file = sys.log_file;
            if (older) {
                sys.bndcd_list->build_terminal_list(&sys, &mesh);
                EXPECT_EQ(extraction.inductance_extraction(), 0);
                for (const fem_Source* s : sys.source_list->sources)
                    EXPECT_EQ(s->s_value(), 2.0);
            } else {
                EXPECT_EQ(extraction.inductance_extraction_with_external_port(), 0);
            }
            pairs = scalar_pairs(sys);
        } catch (const yException3D& e) {
            ADD_FAILURE() << e.message;
        }
        printed = testing::internal::GetCapturedStdout();
        return pairs;
    };
    std::string printed;
    const auto ports = extract(R"("PortList": {"num": 2, "items": [
      {"L_Port": {"name": "lower", "domain_id_0": 2, "domain_id_1": 4, "num_panel_0_id": 1,
                  "num_panel_1_id": 1, "panel_id_0": [11], "panel_id_1": [-1]}},
      {"L_Port": {"name": "upper", "domain_id_0": 3, "domain_id_1": 5, "num_panel_0_id": 1,
                  "num_panel_1_id": 1, "panel_id_0": [21], "panel_id_1": [-1]}}]})",
                               false, printed);
    ASSERT_EQ(ports.size(), 4u) << printed.substr(printed.size() > 3000 ? printed.size() - 3000
                                                                        : 0);
    const auto coils = extract(R"("Source": {"num": 2, "items": [
      {"Current": {"name": "lower", "value": 2.0, "v_type": "scalar const", "geo_type": "p",
                   "geo_id": 11, "dom_id": 2, "num_turns": 1}},
      {"Current": {"name": "upper", "value": 2.0, "v_type": "scalar const", "geo_type": "p",
                   "geo_id": 21, "dom_id": 3, "num_turns": 1}}]})",
                               true, printed);
    ASSERT_EQ(coils.size(), 4u) << printed.substr(printed.size() > 3000 ? printed.size() - 3000
                                                                        : 0);
    EXPECT_NE(printed.find(" port name: upper, src name : upper\n"), std::string::npos);
    const double L = ports[0].real();
    EXPECT_GT(ports[1].real(), 0.0);
    EXPECT_GT(L, ports[1].real());
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(coils[k].real(), ports[k].real(), 1e-8 * L) << k;
        EXPECT_EQ(coils[k].imag(), coils[k].real()) << k;
    }
}

} // namespace
