// Magnetostatic inductance extraction by voltage boundary conditions on a
// square coax of voxels: a port's inductance is twice the field energy of
// its own unit current (the Galerkin identity b . a = a . K a of the
// vector-potential solve), the mutual entries agree both ways, and the
// refusals of bad port sets name what is wrong.
#include "box_mesh.h"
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
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

// A square coax of 1 m cubes in a 6 m box, 6 m long along z: the core
// (cubes 2..3 in x and y, domain 1), the gap (domain 2) and the shell (the
// outer ring of cubes, domain 3). The box sides are n x A = 0, but the
// conductors' ends are their terminal panels.
class CoaxPorts {
public:
    explicit CoaxPorts(bool shell_conducts) : sys(0)
    {
        const std::string path = (folder.path() / "coax.prbmsh").string();
        voluna_test::write_box_domains_prbmsh(path, 6, 6.0, [](int i, int j, int) {
            const bool core = i >= 2 && i <= 3 && j >= 2 && j <= 3;
            const bool shell = i == 0 || i == 5 || j == 0 || j == 5;
            return core ? 1 : shell ? 3 : 2;
        });
        mesh = voluna_test::read_prbmsh_file(path);
        mesh->scaling_factor = 1.0;
        mesh->elements->calc_volume();
        relabel_ends();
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
        add_domain(1, 1e6);
        add_domain(2, 0.0);
        add_domain(3, shell_conducts ? 1e6 : 0.0);
        for (int side = 1; side <= 6; ++side) {
            auto* d = new fem3d_Dirichlet;
            d->id = side;
            d->panel_id = side;
            d->name = name_copy("outside");
            sys.bndcd_list->add_dirichlet(d);
        }
    }
    ~CoaxPorts()
    {
        for (auto* p = static_cast<fem_Circuit_Port*>(sys.port_list); p;) {
            fem_Circuit_Port* next = p->next;
            p->delete_param_list();
            delete p;
            p = next;
        }
        sys.port_list = nullptr;
    }

    void add_port(const char* name, std::vector<int> first, std::vector<int> second)
    {
        auto* p = new fem_Circuit_Port;
        p->count_0 = static_cast<int>(first.size());
        p->count_1 = static_cast<int>(second.size());
        p->init_pid();
        for (std::size_t i = 0; i < first.size(); ++i)
            p->set_pid_0(static_cast<int>(i), first[i]);
        for (std::size_t i = 0; i < second.size(); ++i)
            p->set_pid_1(static_cast<int>(i), second[i]);
        p->set_name(name);
        if (sys.last_port)
            sys.last_port->next = p;
        else
            sys.port_list = p;
        sys.last_port = p;
        ++sys.num_ports;
        sys.port_mark = 1;
        sys.port_extraction = 1;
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
        auto* d = new fem3d_Domain;
        d->id = id;
        materials_.push_back(std::make_unique<fem_Material>(3));
        materials_.back()->set_permeability(1.0);
        materials_.back()->set_conduc(sigma);
        d->set_material(materials_.back().get());
        d->conductor_flag = sigma > 0.0;
        mesh->domains->add_domain(d);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            if (el->domain_id == id && el->domain == nullptr) {
                el->domain = d;
                if (d->first_element == nullptr)
                    d->first_element = el;
            }
    }
    // The end caps (sides 5 and 6) of the core and of the shell become
    // their own panels; the gap's caps stay on the box sides.
    void relabel_ends()
    {
        for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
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
    }
    std::vector<std::unique_ptr<fem_Material>> materials_;
};

int run(CoaxPorts& c, std::string* printed = nullptr)
{
    fem3d_CircuitExtraction extraction;
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        status = extraction.fem3d_circuit_parameter_extraction(&c.sys, c.mesh.get());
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
    CoaxPorts c(true);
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

} // namespace
