/*
 * Builds a magnetic problem in memory around a written mesh, runs the port extraction on it and
 * hands back the results. The MagneticPorts constructor writes the mesh into its own folder, reads
 * it and fills the system with domains and held panels. Ports are appended next, and
 * run_extraction then works on that system and mesh. Matrix entries come from the ports' parameter
 * records, so they can be read only after an extraction has made them. coax sets up one geometry
 * on this class and retags the facets that its ports name as terminals.
 */
#include "magnetic_ports.h"

#include "box_mesh.h"
#include "conducting_domain.h"
#include "mesh_reading.h"
#include "port_chain.h"

#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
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
#include <numbers>
#include <sstream>

namespace voluna_test {

namespace {

char* name_copy(const char* text)
{
    char* out = new char[std::strlen(text) + 4]();
    std::strcpy(out, text);
    return out;
}

// Port i of the chain, then record j of its parameter list, both counted from 0: (1, 0) takes one
// step along the ports and none along the records. The walks stop on the counts alone, so both
// must exist.
const fem_PortParam& record(const Fem3d_Sys& sys, int i, int j)
{
    auto* p = static_cast<fem_Circuit_Port*>(sys.port_list);
    while (i-- > 0)
        p = p->next;
    fem_PortParam* r = p->param_list;
    while (j-- > 0)
        r = r->next;
    return *r;
}

// The box's sides x = 0, x = length, y = 0 and y = length as references 1
// to 4 on their facets and on their edges that carry none yet.
void reference_xy_sides(Fem3d_Mesh& mesh, double length)
{
    const auto side = [length](const fem3d_Point* const* points, int n) {
        for (int s = 0; s < 4; ++s) {
            // s runs over x = 0, x = length, y = 0, y = length: s = 1 compares x with length, s =
            // 2 compares y with 0.
            const double at = s % 2 == 0 ? 0.0 : length;
            bool on = true;
            for (int k = 0; k < n && on; ++k)
                on = std::fabs((s < 2 ? points[k]->x : points[k]->y) - at) < 1e-9 * length;
            // The first side that holds all the points wins, so an edge along x = 0, y = 0 gets 1
            // and not 3.
            if (on)
                return s + 1;
        }
        return 0;
    };
    for (fem3d_Facet* f = mesh.facets->head; f; f = f->next)
        if (f->ref <= 0)
            f->ref = side(f->points, f->n_points);
    for (fem3d_Edge* e = mesh.edges->head; e; e = e->next)
        if (e->ref <= 0)
            e->ref = side(e->p, 2);
}

} // namespace

// The position in sigma gives the domain number: sigma[0] belongs to domain 1, so the list must
// follow the numbering that write puts in the mesh.
MagneticPorts::MagneticPorts(const std::function<void(const std::string&)>& write,
                             const std::vector<double>& sigma, const std::vector<int>& walls)
    : sys(0)
{
    const std::string path = (folder.path() / "mesh.prbmsh").string();
    write(path);
    mesh = read_prbmsh_file(path);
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
        add_conducting_domain(*mesh, static_cast<int>(i) + 1, sigma[i], materials_);
    // Each held side serves as both the condition's id and its panel, so a facet given another
    // reference later is no longer on a panel named here.
    for (const int side : walls) {
        auto* d = new fem3d_Dirichlet;
        d->id = side;
        d->panel_id = side;
        d->name = name_copy("outside");
        sys.bndcd_list->add_dirichlet(d);
    }
}

// The body runs before the members are destroyed, so sys still holds the chain that is freed here.
MagneticPorts::~MagneticPorts()
{
    delete_ports(sys);
}

void MagneticPorts::add_port(const char* name, const std::vector<int>& first,
                             const std::vector<int>& second)
{
    append_port(sys, name, first, second);
}

double MagneticPorts::entry(int i, int j) const
{
    return record(sys, i, j).cvalue_2.real();
}

std::complex<double> MagneticPorts::complex_entry(int i, int j) const
{
    return record(sys, i, j).cvalue;
}

// The integration leaves its result on the domains, and their sum is the total. The element
// matrices have to be allocated before it and are released after it.
double MagneticPorts::energy()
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

// The suffix is joined to the base name as it stands, with no separator added. A file that can't
// be opened gives an empty string.
std::string MagneticPorts::read(const std::string& suffix) const
{
    std::ifstream in(std::string(sys.primal_solution_name) + suffix);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::unique_ptr<MagneticPorts> coax(double sigma, int kind)
{
    const auto domain_of = [](int i, int j, int) {
        // Six cells of 1 m a side: cell (2, 3) is core, (0, 4) shell and (1, 2) gap. The third
        // index is ignored, so the section is the same all along z.
        const bool core = i >= 2 && i <= 3 && j >= 2 && j <= 3;
        const bool shell = i == 0 || i == 5 || j == 0 || j == 5;
        return core ? 1 : shell ? 3 : 2;
    };
    auto c = std::make_unique<MagneticPorts>(
        [kind, domain_of](const std::string& path) {
            if (kind == 0)
                write_box_domains_prbmsh(path, 6, 6.0, domain_of);
            else
                std::ofstream(path) << solid_layers_prbmsh_text(kind, 6, 6.0, domain_of, true);
        },
        std::vector<double>{sigma, 0.0, sigma}, std::vector<int>{1, 2, 3, 4, 5, 6});
    if (kind != 0)
        reference_xy_sides(*c->mesh, 6.0);
    for (fem3d_Facet* f = c->mesh->facets->head; f; f = f->next) {
        // Only the two end faces are retagged. The gap's facets there match neither test below and
        // keep 5 or 6, which stay among the held panels.
        if (f->ref != 5 && f->ref != 6)
            continue;
        // The mean of three corners lies strictly inside its cell, so the comparisons never meet a
        // cell border. Corners (2, 2), (3, 2), (3, 3) give (2.67, 2.33), which is core.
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

void make_air_anisotropic(Fem3d_Mesh& mesh, const double (*tensor)[3])
{
    constexpr double kMu0 = 4e-7 * std::numbers::pi;
    for (fem3d_Domain* d = mesh.domains->head; d; d = d->next)
        if (!d->is_conductor()) {
            fem_Material& m = *d->material;
            // Read before the material turns anisotropic, as the relative number that scales every
            // entry: with 1 here, a tensor entry of 2 is stored as 2.
            const double mu = m.get_material(short{2}) / kMu0;
            m.set_anisotropic();
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m.set_permeability(mu * tensor[i][j], i, j);
        }
}

// The capture has to be ended on each way out, since googletest allows one stdout capture at a
// time. printed is filled only when the extraction returns.
int run_extraction(MagneticPorts& c, std::string* printed)
{
    fem3d_CircuitExtraction extraction;
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        status = extraction.fem3d_circuit_parameter_extraction(&c.sys, c.mesh.get());
    } catch (const yException3D& e) {
        const std::string out = testing::internal::GetCapturedStdout();
        // Keeps the last 3000 characters: 5000 characters of output are shown from position 2000.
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

} // namespace voluna_test
