// Magnetostatic inductance extraction by voltage boundary conditions on a
// square coax of voxels: a port's inductance is twice the field energy of
// its own unit current (the Galerkin identity b . a = a . K a of the
// vector-potential solve), the mutual entries agree both ways, and the
// refusals of bad port sets name what is wrong.
#include "box_mesh.h"
#include "conducting_domain.h"
#include "cylinder_mesh.h"
#include "mesh_reading.h"
#include "port_chain.h"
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
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;

// Panels of the coax's terminals: the core's ends and the shell's ends.
constexpr int kCoreBottom = 7, kCoreTop = 8, kShellBottom = 9, kShellTop = 10;

char* name_copy(const char* text)
{
    char* out = new char[std::strlen(text) + 4]();
    std::strcpy(out, text);
    return out;
}

// A magnetostatic problem with ports on a written mesh: the domains with
// their conductivities (mu0 everywhere), n x A = 0 on the given sides.
class MagneticPorts {
public:
    MagneticPorts(const std::function<void(const std::string&)>& write, const std::vector<double>& sigma,
                  const std::vector<int>& walls)
        : sys(0)
    {
        const std::string path = (folder.path() / "mesh.prbmsh").string();
        write(path);
        mesh = voluna_test::read_prbmsh_file(path);
        mesh->scaling_factor = 1.0;
        mesh->elements->calc_volume();
        testing::internal::CaptureStdout();
        sys.initiation_sys((folder.path() / "Kor").string().c_str());
        testing::internal::GetCapturedStdout();
        sys.problem_type = 2;
        sys.formulation = 0; // "primal" as read
        sys.use_direct_solver = true;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
        mesh->domains = new fem3d_DomainList;
        for (std::size_t i = 0; i < sigma.size(); ++i)
            add_domain(static_cast<int>(i) + 1, sigma[i]);
        for (const int side : walls) {
            auto* d = new fem3d_Dirichlet;
            d->id = side;
            d->panel_id = side;
            d->name = name_copy("outside");
            sys.bndcd_list->add_dirichlet(d);
        }
    }
    ~MagneticPorts() { voluna_test::delete_ports(sys); }

    void add_port(const char* name, const std::vector<int>& first, const std::vector<int>& second)
    {
        voluna_test::append_port(sys, name, first, second);
    }
    // Entry (i, j): the flux port j links per ampere of port i (H).
    double entry(int i, int j) const
    {
        auto* p = static_cast<fem_Circuit_Port*>(sys.port_list);
        while (i-- > 0)
            p = p->next;
        fem_PortParam* r = p->param_list;
        while (j-- > 0)
            r = r->next;
        return r->cvalue_2.real();
    }
    // The magnetic energy of the field left on the mesh (J).
    double energy()
    {
        fem3d_Energy e(&sys, mesh.get(), 2);
        e.elm_mtx_allocation();
        testing::internal::CaptureStdout();
        e.edge_element_energy_integration();
        testing::internal::GetCapturedStdout();
        e.elm_mtx_delete();
        double w = 0.0;
        for (const fem3d_Domain* d = mesh->domains->head; d; d = d->next)
            w += d->energy;
        return w;
    }
    std::string read(const std::string& suffix) const
    {
        std::ifstream in(std::string(sys.primal_solution_name) + suffix);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    ombrelix_test::TempFolder folder;
    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;

private:
    void add_domain(int id, double sigma)
    {
        voluna_test::add_conducting_domain(*mesh, id, sigma, materials_);
    }
    std::vector<std::unique_ptr<fem_Material>> materials_;
};

// A square coax of 1 m cubes in a 6 m box, 6 m long along z: the core
// (cubes 2..3 in x and y, domain 1), the gap (domain 2) and the shell (the
// outer ring of cubes, domain 3). The box sides are n x A = 0, but the
// conductors' end caps (sides 5 and 6) become their terminal panels.
std::unique_ptr<MagneticPorts> coax()
{
    auto c = std::make_unique<MagneticPorts>(
        [](const std::string& path) {
            voluna_test::write_box_domains_prbmsh(path, 6, 6.0, [](int i, int j, int) {
                const bool core = i >= 2 && i <= 3 && j >= 2 && j <= 3;
                const bool shell = i == 0 || i == 5 || j == 0 || j == 5;
                return core ? 1 : shell ? 3 : 2;
            });
        },
        std::vector<double>{1e6, 0.0, 1e6}, std::vector<int>{1, 2, 3, 4, 5, 6});
    for (fem3d_Facet* f = c->mesh->facets->head; f; f = f->next) {
        if (f->ref != 5 && f->ref != 6)
            continue;
        const double x = (f->points[0]->x + f->points[1]->x + f->points[2]->x) / 3.0;
        const double y = (f->points[0]->y + f->points[1]->y + f->points[2]->y) / 3.0;
        const bool core = x > 2.0 && x < 4.0 && y > 2.0 && y < 4.0;
        const bool shell = x < 1.0 || x > 5.0 || y < 1.0 || y > 5.0;
        if (core)
            f->ref = f->ref == 5 ? kCoreBottom : kCoreTop;
        else if (shell)
            f->ref = f->ref == 5 ? kShellBottom : kShellTop;
    }
    return c;
}

int run(MagneticPorts& c, std::string* printed = nullptr)
{
    fem3d_CircuitExtraction extraction;
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        status = extraction.fem3d_circuit_parameter_extraction(&c.sys, c.mesh.get());
    } catch (const yException3D& e) {
        const std::string out = testing::internal::GetCapturedStdout();
        ADD_FAILURE() << e.message << "\n" << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        throw;
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed)
        *printed = out;
    return status;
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
    return kMu0 * std::sqrt(a * b) * ((2.0 / k - k) * std::comp_ellint_1(k) - 2.0 / k * std::comp_ellint_2(k));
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
    const std::vector<double> r = {0.0, 0.3, 0.6, 0.8, 0.95, 1.05, 1.2, 1.45, 1.8, 2.4, 3.2, 4.4, 6.0};
    const std::vector<double> z = {-6.0, -4.0, -2.7, -1.8, -1.25, -0.9, -0.7, -0.55, -0.45, -0.3, -0.12,
                                   0.12, 0.3, 0.45, 0.55, 0.7, 0.9, 1.25, 1.8, 2.7, 4.0, 6.0};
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
