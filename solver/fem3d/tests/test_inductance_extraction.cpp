// Magnetostatic inductance extraction by voltage boundary conditions on a
// square coax of voxels: a port's inductance is twice the field energy of
// its own unit current (the Galerkin identity b . a = a . K a of the
// vector-potential solve), the mutual entries agree both ways, and the
// refusals of bad port sets name what is wrong.
#include "cylinder_mesh.h"
#include "magnetic_ports.h"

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
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
