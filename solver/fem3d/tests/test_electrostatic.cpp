// The electrostatic solver against known answers: a plate capacitor in a
// box with Neumann sides (exact at the nodes, the same field in metres and
// millimetres), floating slabs at the potential of series capacitors, and
// a spherical capacitor whose nodal error and capacitance fall as h^2.
// The dual (edge) formulation: the plate capacitor exactly, its charge
// source through a constraint, and the spherical capacitor bracketed by
// the nodal and the dual energies. Also the refusals, the cancel at a
// stage and a failed solve.
#include "box_mesh.h"
#include "cancelling_progress.h"
#include "facet_records.h"
#include "mesh_reading.h"
#include "shell_mesh.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kEps0 = 8.854187817e-12;

// A mesh read from a .prbmsh file with the system an electrostatic run
// needs: a boundary list, one solution record, the direct solver.
class EsProblem {
public:
    // defer_edges: read as a run entry of "es" reads, its printed lines kept in read_output.
    EsProblem(const std::string& path, double scale, bool defer_edges = false) : sys(0)
    {
        sys.defer_edge_list = defer_edges;
        mesh = std::make_unique<Fem3d_Mesh>();
        {
            std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
            if (!file)
                throw std::runtime_error("cannot open " + path);
            fem3d_Parser parser(&sys, mesh.get());
            testing::internal::CaptureStdout();
            try {
                parser.read_prbmsh(file.get(), false);
            } catch (...) {
                testing::internal::GetCapturedStdout();
                parser.sys = nullptr;
                parser.mesh = nullptr;
                throw;
            }
            read_output = testing::internal::GetCapturedStdout();
            parser.sys = nullptr;
            parser.mesh = nullptr;
        }
        mesh->scaling_factor = scale;
        mesh->elements->calc_volume();
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        sys.problem_type = 0;
        sys.use_direct_solver = true;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
    }

    // A domain of relative permittivity eps_r for the elements pick selects
    // (every element without a domain when pick is empty).
    void add_domain(int id, double eps_r, std::function<bool(const fem3d_Element*)> pick = {})
    {
        auto* d = new fem3d_Domain;
        d->id = id;
        materials_.push_back(std::make_unique<fem_Material>(3));
        materials_.back()->set_permit(eps_r);
        d->set_material(materials_.back().get());
        mesh->domains->add_domain(d);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            if (pick ? pick(el) : el->domain == nullptr) {
                el->domain = d;
                el->domain_id = id;
                if (d->first_element == nullptr)
                    d->first_element = el;
            }
    }
    void add_dirichlet(int ref, double value)
    {
        auto* d = new fem3d_Dirichlet;
        d->id = ref;
        d->value = value;
        sys.bndcd_list->dirichlet.append(d);
    }
    void add_neumann(int ref)
    {
        auto* n = new fem3d_Neumann;
        n->id = ref;
        sys.bndcd_list->neumann.append(n);
    }
    // The dual formulation's files and the energy integrator's tables.
    void set_dual(const std::string& folder)
    {
        sys.formulation = 1;
        std::snprintf(sys.dual_solution_name, sizeof sys.dual_solution_name, "%s/dual.sol",
                      folder.c_str());
        sys.tetra_table = new fem3d_Basis;
        sys.prism_table = new fem3d_Prism_Basis;
        sys.hexa_table = new fem3d_Hexa_Basis;
    }
    double domain_energy() const
    {
        double w = 0.0;
        for (const fem3d_Domain* d = mesh->domains->head; d; d = d->next)
            w += d->energy;
        return w;
    }
    void add_floating(int ref)
    {
        auto* f = new fem3d_Floating;
        f->id = ref;
        sys.bndcd_list->floating.append(f);
    }
    // Runs the driver with its printed lines captured; returns its status.
    int solve()
    {
        fem3d_ElectroStatic es;
        testing::internal::CaptureStdout();
        const int status = es.fem3d_electrostatic(&sys, mesh.get());
        printed = testing::internal::GetCapturedStdout();
        return status;
    }
    double potential(const fem3d_Point* p) const { return mesh->points->solution[p->id]; }

    // E = -grad u of the P1 potential on a tetrahedron (V/m), and its
    // volume (m^3) when asked: grad u solves J g = du by Cramer's rule.
    std::array<double, 3> field(const fem3d_Element* el, double* volume = nullptr) const
    {
        const double s = mesh->scaling_factor;
        double J[3][3], du[3];
        const fem3d_Point* o = el->vertices[0];
        for (int r = 0; r < 3; ++r) {
            const fem3d_Point* q = el->vertices[r + 1];
            J[r][0] = s * (q->x - o->x);
            J[r][1] = s * (q->y - o->y);
            J[r][2] = s * (q->z - o->z);
            du[r] = potential(q) - potential(o);
        }
        const auto det3 = [](const double m[3][3]) {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        const double det = det3(J);
        std::array<double, 3> E;
        for (int c = 0; c < 3; ++c) {
            double Jc[3][3];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    Jc[r][k] = k == c ? du[r] : J[r][k];
            E[c] = -det3(Jc) / det;
        }
        if (volume)
            *volume = std::fabs(det) / 6.0;
        return E;
    }

    // Field energy of the P1 potential, 1/2 eps |E|^2 per element (J).
    double energy() const
    {
        double w = 0.0;
        for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            double volume = 0.0;
            const std::array<double, 3> E = field(el, &volume);
            w += 0.5 * el->domain->material->epsilon * (E[0] * E[0] + E[1] * E[1] + E[2] * E[2]) *
                 volume;
        }
        return w;
    }

    std::vector<std::unique_ptr<fem_Material>> materials_;
    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
    std::string printed;
    std::string read_output;
};

std::string box_file(const ombrelix_test::TempFolder& folder, int n, double length)
{
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, n, length);
    return path;
}

struct Units {
    const char* name;
    double length, scale; // the same 1 m box
};
const Units kUnits[] = {{"m", 1.0, 1.0}, {"mm", 1000.0, 1e-3}};

TEST(Electrostatic, PlateCapacitorIsExactAtTheNodesInEveryUnit)
{
    const double V = 10.0;
    ombrelix_test::TempFolder folder;
    for (const Units& u : kUnits) {
        SCOPED_TRACE(u.name);
        EsProblem p(box_file(folder, 3, u.length), u.scale);
        p.add_domain(1, 2.0);
        p.add_dirichlet(5, 0.0);
        p.add_dirichlet(6, V);
        ASSERT_EQ(p.solve(), 0);
        for (const fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
            EXPECT_NEAR(p.potential(pt), V * pt->z / u.length, 1e-10) << pt->id;
        // C = eps A / d with A = 1 m^2, d = 1 m, whatever the file's unit.
        EXPECT_NEAR(2.0 * p.energy() / (V * V), 2.0 * kEps0, 1e-9 * kEps0);
    }
}

// The problem files of the plate capacitor read by the problem reader: the
// mesh file is in mm (a 1000 mm box); under "m" the reader scales it to
// metres, under "mm" it keeps it. Both give the same physical field,
// V z / (1 m).
TEST(Electrostatic, ProblemFilesInMillimetresAndMetresGiveTheSameField)
{
    const double V = 5.0;
    for (const char* unit : {"m", "mm"}) {
        SCOPED_TRACE(unit);
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        voluna_test::write_box_prbmsh(base + ".prbmsh", 3, 1000.0);
        std::ofstream(base + ".json")
            << R"({"title": "plates", "Unit": ")" << unit << R"(", "ProblemType": "es",
            "Domain": {"num": 1, "items": [{"id": 1, "name": "gap", "materialID": 1, "is_force": false,
                                            "is_eddycurrent": false}]},
            "Material": {"num": 1, "items": [{"name": "oil", "id": 1, "eps_r": 2.5}]},
            "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
              "Boundary Condition": {"num": 2, "items": [
                {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ground", "v_type": "scalar const", "value": 0}},
                {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "plate", "v_type": "scalar const", "value": )"
            << V << "}}]}}}";
        Fem3d_Mesh mesh;
        Fem3d_Sys sys(0);
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        fem3d_Parser parser;
        parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
        fem3d_ElectroStatic es;
        const int status = es.fem3d_electrostatic(&sys, &mesh);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0);
        for (const fem3d_Point* pt = mesh.points->head; pt; pt = pt->next)
            EXPECT_NEAR(mesh.points->solution[pt->id], V * pt->z * mesh.scaling_factor, 1e-10 * V)
                << pt->id;
    }
}

// unite_dirichelet_on_conductor_surface reached through a subclass.
struct Uniting : fem3d_ElectroStatic {
    using fem3d_ElectroStatic::unite_dirichelet_on_conductor_surface;
};

// Electrodes on panels of one conductor become one entry (the first), which
// the panels of the removed ones then carry; an entry beside no conductor
// keeps group -1 and is never joined.
TEST(Electrostatic, ElectrodesOfOneConductorBecomeOneEntry)
{
    fem3d_DomainList domains;
    for (int id : {1, 2, 3}) {
        auto* d = new fem3d_Domain;
        d->id = id;
        d->set_conductor(id != 1);
        d->aux_int_a = id == 1 ? 0 : id - 1; // conductor groups 1 and 2
        domains.add_domain(d);
    }
    fem3d_BndcdList bc;
    fem3d_PanelList panels;
    // Panel (reference) and the domain beside it, in list order.
    const int layout[][2] = {{11, 1}, {12, 2}, {13, 2}, {14, 3}, {15, 2}};
    for (const auto& [ref, side] : layout) {
        auto* d = new fem3d_Dirichlet;
        d->id = ref;
        d->panel_id = ref;
        bc.dirichlet.append(d);
        auto* p = new fem3d_Panel;
        p->id = ref;
        p->side_index[0] = side;
        p->dirichlet = d;
        panels.add_panel(p);
    }
    Uniting es;
    EXPECT_EQ(es.unite_dirichelet_on_conductor_surface(&panels, &domains, &bc, nullptr), 0);
    std::vector<int> kept, groups;
    for (const fem3d_Dirichlet* d = bc.dirichlet.head; d; d = d->next) {
        kept.push_back(d->id);
        groups.push_back(d->conductor_group);
    }
    EXPECT_EQ(kept, (std::vector<int>{11, 12, 14}));
    EXPECT_EQ(groups, (std::vector<int>{-1, 1, 2}));
    EXPECT_EQ(bc.dirichlet.count, 3);
    EXPECT_EQ(bc.dirichlet.tail->id, 14);
    EXPECT_EQ(bc.dirichlet.head->next->domain_id, 2);
    std::vector<int> carried;
    for (const fem3d_Panel* p = panels.head; p; p = p->next)
        carried.push_back(p->dirichlet->id);
    EXPECT_EQ(carried, (std::vector<int>{11, 12, 12, 14, 12}));
    bc.delete_bndcd_list();
}

struct SlabCase {
    const char* name;
    double low, high; // the slab's faces (box of side 1, plates at z = 0 and 1)
    double expected;  // the slab potential over V: series gaps low and 1 - high
};

TEST(Electrostatic, FloatingSlabTakesTheSeriesPotentialAsOneUnknown)
{
    const double V = 6.0;
    const SlabCase cases[] = {{"midway", 3.0 / 8, 5.0 / 8, 0.5},
                              {"low", 2.0 / 8, 4.0 / 8, 0.25 / 0.75}};
    ombrelix_test::TempFolder folder;
    for (const SlabCase& c : cases) {
        SCOPED_TRACE(c.name);
        EsProblem p(box_file(folder, 8, 1.0), 1.0);
        p.add_domain(1, 3.0);
        p.add_dirichlet(5, 0.0);
        p.add_dirichlet(6, V);
        const auto in_slab = [&](const fem3d_Point* q) {
            return q->z > c.low - 1e-9 && q->z < c.high + 1e-9;
        };
        for (fem3d_Facet* f = p.mesh->facets->head; f; f = f->next)
            if (in_slab(f->points[0]) && in_slab(f->points[1]) && in_slab(f->points[2]))
                f->ref = 9;
        p.add_floating(9);
        ASSERT_EQ(p.solve(), 0);
        int row = -1;
        for (const fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next) {
            if (!in_slab(pt))
                continue;
            if (row < 0)
                row = pt->dof_no[0];
            EXPECT_EQ(pt->dof_no[0], row) << pt->id;
            EXPECT_NEAR(p.potential(pt), c.expected * V, 1e-9 * V) << pt->id;
        }
        EXPECT_GE(row, 0);
        EXPECT_NE(p.printed.find(" floating potential 9 = "), std::string::npos);
    }
}

// V (1/r - 1/b) / (1/a - 1/b) between spheres a = 1 m (at V) and b = 3 m.
TEST(Electrostatic, SphericalCapacitorConvergesAsHSquared)
{
    const double a = 1.0, b = 3.0, V = 1.0;
    ombrelix_test::TempFolder folder;
    double previous_potential = 0.0, previous_capacitance = 0.0;
    for (int k : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        const std::string path = (folder.path() / "shell.prbmsh").string();
        voluna_test::write_shell_prbmsh(path, k, 3 * k, a, b);
        double capacitance[2];
        for (int i : {0, 1}) {
            if (i == 1 && k > 1)
                break;
            EsProblem p(path, 1.0);
            p.add_domain(1, 1.0 + i);
            p.add_dirichlet(1, V);
            p.add_dirichlet(2, 0.0);
            ASSERT_EQ(p.solve(), 0);
            capacitance[i] = 2 * p.energy() / (V * V);
            if (i == 1)
                break;
            // Root-mean-square nodal error.
            double sum = 0.0;
            for (const fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next) {
                const double r = std::sqrt(pt->x * pt->x + pt->y * pt->y + pt->z * pt->z);
                const double e = p.potential(pt) - V * (1 / r - 1 / b) / (1 / a - 1 / b);
                sum += e * e;
            }
            const double error = std::sqrt(sum / p.mesh->points->count);
            const double C = 4 * std::numbers::pi * kEps0 * a * b / (b - a);
            const double c_error = std::fabs(capacitance[0] - C) / C;
            // Halving h divides O(h^2) errors by about 4; the bounds leave
            // room for the coarsest mesh, whose cells near the cube's
            // edges are the most distorted.
            if (previous_potential > 0.0) {
                EXPECT_LT(error, previous_potential / 2.5) << error;
                EXPECT_LT(c_error, previous_capacitance / 3.0) << c_error;
            }
            previous_potential = error;
            previous_capacitance = c_error;
        }
        // eps_r = 2 leaves the potentials as they are and doubles C.
        if (k == 1) {
            EXPECT_NEAR(capacitance[1], 2 * capacitance[0], 1e-9 * capacitance[0]);
        }
    }
    EXPECT_LT(previous_capacitance, 0.02);
}

// E inside a sphere of eps_r in a uniform E0: 3 E0 / (eps_r + 2), uniform.
// The sphere (radius 0.5 m, domain 2) sits between plates 10 m apart; its
// dipole field adds about (0.5 / 5)^3 = 1e-3 at the plates. The fixture is
// the eighth x, y, z >= 0: symmetry planes x = 0, y = 0 carry no flux and
// z = 0 (reference 5) is at the plates' mean potential.
TEST(Electrostatic, DielectricSphereHasTheUniformInnerField)
{
    const double eps_r = 4.0, V = 10.0, E0 = V / 10.0;
    EsProblem p(std::string(VOLUNA_TEST_DATA) + "/dielectric_sphere.prbmsh", 1.0);
    p.add_domain(2, eps_r, [](const fem3d_Element* el) { return el->domain_id == 2; });
    p.add_domain(1, 1.0);
    p.add_dirichlet(5, V / 2);
    p.add_dirichlet(6, V);
    ASSERT_EQ(p.solve(), 0);
    const double inner = -3.0 * E0 / (eps_r + 2.0); // E points from the V plate (z = 5) down
    double volume = 0.0, mean = 0.0, worst = 0.0;
    for (const fem3d_Element* el = p.mesh->elements->head; el; el = el->next) {
        if (el->domain_id != 2)
            continue;
        double v = 0.0;
        const std::array<double, 3> E = p.field(el, &v);
        mean += E[2] * v;
        volume += v;
        double c[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 4; ++k) {
            c[0] += el->vertices[k]->x / 4;
            c[1] += el->vertices[k]->y / 4;
            c[2] += el->vertices[k]->z / 4;
        }
        // Elements at the faceted interface carry the largest P1 error.
        if (std::hypot(c[0], c[1], c[2]) < 0.4)
            worst = std::max(worst, std::hypot(E[0], E[1], E[2] - inner) / std::fabs(inner));
    }
    ASSERT_GT(volume, 0.0);
    // The volume mean within 1 %, every element of the core within 3 %.
    EXPECT_NEAR(mean / volume, inner, 0.01 * std::fabs(inner));
    EXPECT_LT(worst, 0.03);
}

using voluna_test::CancellingProgress;

TEST(Electrostatic, CancelAtAStageMapsNothing)
{
    ombrelix_test::TempFolder folder;
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        EsProblem p(box_file(folder, 2, 1.0), 1.0);
        p.add_domain(1, 1.0);
        p.add_dirichlet(5, 0.0);
        p.add_dirichlet(6, 1.0);
        CancellingProgress progress(n);
        int context = 0;
        p.sys.context = reinterpret_cast<ISolverContext*>(&context);
        p.sys.progress = &progress;
        EXPECT_EQ(p.solve(), 0);
        EXPECT_EQ(progress.messages.back(), n == 1   ? "Variable management ..."
                                            : n == 2 ? "Matrix equation setup ..."
                                                     : "Solving matrix equation ...");
        // Nothing mapped: the free points kept the zeros of a fresh record.
        for (const fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
            if (pt->z > 0.25 && pt->z < 0.75) {
                EXPECT_EQ(p.potential(pt), 0.0);
            }
        p.sys.context = nullptr;
        p.sys.progress = nullptr;
    }
}

TEST(Electrostatic, FailedSolveMapsNothingAndReturnsAStatus)
{
    // A potential without any electrode or gauge point: the iterative
    // solver of a zero right-hand side has nothing wrong, so break the
    // solve instead with an unknown direct-solver kind.
    ombrelix_test::TempFolder folder;
    EsProblem p(box_file(folder, 2, 1.0), 1.0);
    p.add_domain(1, 1.0);
    p.add_dirichlet(5, 0.0);
    p.add_dirichlet(6, 1.0);
    p.sys.use_direct_solver = false;
    p.sys.solver_method = 0;
    p.sys.max_iterations = 1000;
    p.sys.tolerance = 1e-12;
    ASSERT_EQ(p.solve(), 0); // the iterative road solves
    p.sys.solution_list->head->solution_vector_allocation(p.mesh.get(), 0);
    p.mesh->domains->head->material->set_permit(std::nan(""));
    const int status = p.solve();
    EXPECT_NE(status, 0);
    EXPECT_NE(p.printed.find("Error: "), std::string::npos) << p.printed;
    for (const fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
        if (pt->z > 0.25 && pt->z < 0.75) {
            EXPECT_EQ(p.potential(pt), 0.0);
        }
}

// The element energies of the scalar potential, the body the
// quasi-electrostatic solver shares: the plate capacitor's domain holds
// 1/2 C V^2 with C = eps A / d.
struct EnergyProbe : fem3d_ElectroStatic {
    void integrate(Fem3d_Sys* s, Fem3d_Mesh* m)
    {
        fem3d_sys = s;
        fem3d_mesh = m;
        scalar_potential_energy_integration();
    }
};

TEST(Electrostatic, ScalarPotentialEnergiesHoldHalfCVSquared)
{
    const double V = 10.0, eps_r = 2.0;
    ombrelix_test::TempFolder folder;
    EsProblem p(box_file(folder, 3, 1.0), 1.0);
    p.add_domain(1, eps_r);
    p.add_dirichlet(5, 0.0);
    p.add_dirichlet(6, V);
    ASSERT_EQ(p.solve(), 0);
    p.sys.tetra_table = new fem3d_Basis;
    p.sys.prism_table = new fem3d_Prism_Basis;
    p.sys.hexa_table = new fem3d_Hexa_Basis;
    EnergyProbe probe;
    testing::internal::CaptureStdout();
    probe.integrate(&p.sys, p.mesh.get());
    testing::internal::GetCapturedStdout();
    const double W = 0.5 * eps_r * kEps0 * V * V;
    EXPECT_NEAR(p.mesh->domains->head->energy, W, 1e-9 * W);
}

// Each edge as (id, end ids, references, second-order mark) and each facet's
// edge ids: what a later step finds of the edge list.
std::vector<std::array<int, 6>> edge_records(const Fem3d_Mesh& mesh)
{
    std::vector<std::array<int, 6>> out;
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next)
        out.push_back({e->id, e->p[0]->id, e->p[1]->id, e->ref, e->file_ref, e->dof2_no});
    for (const fem3d_Facet* f = mesh.facets->head; f; f = f->next)
        out.push_back({f->edges[0]->id, f->edges[1]->id, f->edges[2]->id, -3, -3, -3});
    return out;
}

// The run's own printed lines: those before the direct solver starts and
// after it ends (MUMPS's statistics interleave with them by buffer).
std::string own_lines(const std::string& text)
{
    std::string out, line;
    std::istringstream in(text);
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.find("Initializing MUMPS instance") != std::string::npos)
            inside = true;
        if (!inside)
            out += line + "\n";
        if (line.find("fem_MSolver::Mumpsolver1367") != std::string::npos)
            inside = false;
    }
    return out;
}

// The element chain in reverse, as a step that regroups elements leaves it.
void reverse_elements(Fem3d_Mesh& mesh)
{
    fem3d_Element* reversed = nullptr;
    mesh.elements->tail = mesh.elements->head;
    for (fem3d_Element* el = mesh.elements->head; el;) {
        fem3d_Element* next = el->next;
        el->next = reversed;
        reversed = el;
        el = next;
    }
    mesh.elements->head = reversed;
}

struct DeferredEdgeCase {
    const char* name;
    std::function<std::string(const ombrelix_test::TempFolder&)> mesh_file;
    std::function<void(EsProblem&)> set_up;
    bool facets_before_solve;
};

// A nodal run reads no edge list and only the referenced, boundary and
// interface facets (the printed counts and Betti line as a full read prints
// them), solves so and builds the edge list once after the solve, the facet
// list once when a step asks for it, as the eager read would have held
// them: the same potentials, energies and printed lines, the same edges,
// references, marks, facets and facet edges.
TEST(Electrostatic, NodalRunBuildsItsEdgeListOnceAfterTheSolve)
{
    const DeferredEdgeCase cases[] = {
        {"plates and a floating slab, elements regrouped after the read",
         [](const ombrelix_test::TempFolder& folder) { return box_file(folder, 4, 1.0); },
         [](EsProblem& p) {
             reverse_elements(*p.mesh);
             p.add_domain(1, 3.0);
             p.add_dirichlet(5, 0.0);
             p.add_dirichlet(6, 6.0);
             // The slab's facets are inside the box: a step that marks them
             // asks for the whole facet list first.
             p.mesh->require_facets();
             for (fem3d_Facet* f = p.mesh->facets->head; f; f = f->next)
                 if (f->points[0]->z > 0.49 && f->points[1]->z > 0.49 && f->points[2]->z > 0.49 &&
                     f->points[0]->z < 0.76 && f->points[1]->z < 0.76 && f->points[2]->z < 0.76)
                     f->ref = 9;
             p.add_floating(9);
         },
         true},
        {"spherical capacitor",
         [](const ombrelix_test::TempFolder& folder) {
             const std::string path = (folder.path() / "shell.prbmsh").string();
             voluna_test::write_shell_prbmsh(path, 2, 6, 1.0, 3.0);
             return path;
         },
         [](EsProblem& p) {
             p.add_domain(1, 2.0);
             p.add_dirichlet(1, 1.0);
             p.add_dirichlet(2, 0.0);
         },
         false},
    };
    for (const DeferredEdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ombrelix_test::TempFolder folder;
        const std::string path = c.mesh_file(folder);
        EsProblem eager(path, 1.0);
        EsProblem deferred(path, 1.0, true);
        EXPECT_EQ(deferred.read_output, eager.read_output);
        ASSERT_NE(eager.mesh->edges, nullptr);
        EXPECT_EQ(deferred.mesh->edges, nullptr);
        EXPECT_EQ(deferred.mesh->edge_list_builds, 0);
        EXPECT_EQ(deferred.mesh->facets->count, eager.mesh->facets->count);
        EXPECT_TRUE(deferred.mesh->facet_list_partial);
        EXPECT_FALSE(eager.mesh->facet_list_partial);
        for (EsProblem* p : {&eager, &deferred})
            c.set_up(*p);
        ASSERT_EQ(eager.solve(), 0);
        ASSERT_EQ(deferred.solve(), 0);
        EXPECT_EQ(own_lines(deferred.printed), own_lines(eager.printed));
        ASSERT_NE(deferred.mesh->edges, nullptr);
        EXPECT_EQ(deferred.mesh->edge_list_builds, 1);
        EXPECT_EQ(eager.mesh->edge_list_builds, 0);
        EXPECT_EQ(deferred.mesh->edges->count, eager.mesh->edges->count);
        // The solve left the facets as read (the slab's step asked for them
        // before); a later step that asks for them gets the eager list.
        EXPECT_EQ(deferred.mesh->facet_list_builds, c.facets_before_solve ? 1 : 0);
        deferred.mesh->require_facets();
        EXPECT_EQ(deferred.mesh->facet_list_builds, 1);
        EXPECT_EQ(edge_records(*deferred.mesh), edge_records(*eager.mesh));
        EXPECT_EQ(voluna_test::facet_records(*deferred.mesh),
                  voluna_test::facet_records(*eager.mesh));
        // The element chain stays as the steps left it.
        const auto element_ids = [](const Fem3d_Mesh& m) {
            std::vector<int> ids;
            for (const fem3d_Element* el = m.elements->head; el; el = el->next)
                ids.push_back(el->id);
            return ids;
        };
        EXPECT_EQ(element_ids(*deferred.mesh), element_ids(*eager.mesh));
        EXPECT_EQ(deferred.mesh->elements->tail->id, eager.mesh->elements->tail->id);
        for (const fem3d_Point* q = eager.mesh->points->head; q; q = q->next)
            EXPECT_EQ(deferred.mesh->points->solution[q->id], eager.potential(q)) << q->id;
        // A later step that asks again finds the list.
        EXPECT_EQ(deferred.mesh->require_edges(), deferred.mesh->edges);
        EXPECT_EQ(deferred.mesh->edge_list_builds, 1);
        EXPECT_EQ(deferred.mesh->require_facets(), deferred.mesh->facets);
        EXPECT_EQ(deferred.mesh->facet_list_builds, 1);
        double energy[2];
        int k = 0;
        for (EsProblem* p : {&eager, &deferred}) {
            p->sys.tetra_table = new fem3d_Basis;
            p->sys.prism_table = new fem3d_Prism_Basis;
            p->sys.hexa_table = new fem3d_Hexa_Basis;
            EnergyProbe probe;
            testing::internal::CaptureStdout();
            probe.integrate(&p->sys, p->mesh.get());
            testing::internal::GetCapturedStdout();
            energy[k++] = p->domain_energy();
        }
        EXPECT_GT(energy[0], 0.0);
        EXPECT_NEAR(energy[1], energy[0], 1e-10 * energy[0]);
    }
}

struct RefusalCase {
    const char* name;
    std::function<void(Fem3d_Sys&)> set;
    int type, code;
};

TEST(Electrostatic, RefusesWhatThisBuildDoesNotSolve)
{
    const RefusalCase cases[] = {
        {"problem type", [](Fem3d_Sys& s) { s.problem_type = 1; }, 4, 1050009},
        {"formulation 3", [](Fem3d_Sys& s) { s.formulation = 3; }, 11, 0},
        {"boundary elements without a surface mesh", [](Fem3d_Sys& s) { s.bem_method = 1; }, 10, 4},
        {"FEM-BEM without a \"bem\" boundary", [](Fem3d_Sys& s) { s.bem_method = 2; }, 10, 4},
        {"FEM-BEM of the dual formulation",
         [](Fem3d_Sys& s) {
             s.bem_method = 2;
             s.formulation = 1;
         },
         11, 0},
        {"ports flagged but none read", [](Fem3d_Sys& s) { s.port_extraction = 1; }, 4, 1050009},
    };
    ombrelix_test::TempFolder folder;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EsProblem p(box_file(folder, 1, 1.0), 1.0);
        p.add_domain(1, 1.0);
        c.set(p.sys);
        try {
            p.solve();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, c.type);
            EXPECT_EQ(e.code, c.code);
            if (c.type == 11) {
                EXPECT_NE(e.message.find("not available in this build"), std::string::npos)
                    << e.message;
            }
        }
    }
}

// A plate capacitor between two conducting slabs: the 1 m box of 3 x 3 x 3
// cubes with its bottom layer conductor 7 (its outer face, reference 5,
// at 0 V), its top layer conductor 8 (reference 6 at V) and the dielectric
// layer d = 1/3 m between them, Neumann sides. The conductors become the
// dual's terminals through their conductor groups.
std::unique_ptr<EsProblem> slab_capacitor(const ombrelix_test::TempFolder& folder, double eps_r,
                                          double V, int lower = 7, int upper = 8,
                                          bool defer_edges = false)
{
    const std::string path = (folder.path() / "slabs.prbmsh").string();
    voluna_test::write_box_domains_prbmsh(path, 3, 1.0, [=](int, int, int k) {
        return k == 0 ? lower : k == 2 ? upper : 1;
    });
    auto owner = std::make_unique<EsProblem>(path, 1.0, defer_edges);
    EsProblem& p = *owner;
    p.add_domain(1, eps_r, [](const fem3d_Element* el) { return el->domain_id == 1; });
    for (int id : {lower, upper}) {
        p.add_domain(id, 1.0, [id](const fem3d_Element* el) { return el->domain_id == id; });
        fem3d_Domain* d = p.mesh->domains->get_domain_by_id(id);
        d->material->set_conduc(1.0);
        d->set_conductor(true);
    }
    testing::internal::CaptureStdout();
    p.mesh->elements->element_domain_identification(p.mesh->domains, 0, false);
    testing::internal::GetCapturedStdout();
    if (p.mesh->panels == nullptr)
        p.mesh->panels = new fem3d_PanelList;
    fem3d_PanelList::build_panel_list(p.mesh->panels, p.mesh->facets, 0);
    for (fem3d_Panel* panel = p.mesh->panels->head; panel; panel = panel->next)
        for (int side = 0; side < 2; ++side)
            if (panel->first_facet && panel->first_facet->elem[side]) {
                panel->side_domain[side] = panel->first_facet->elem[side]->domain;
                panel->side_index[side] = panel->side_domain[side]->id;
            }
    for (int side : {1, 2, 3, 4})
        p.add_neumann(side);
    p.add_dirichlet(5, 0.0);
    p.add_dirichlet(6, V);
    for (fem3d_Dirichlet* d = p.sys.bndcd_list->dirichlet.head; d; d = d->next)
        d->panel_id = d->id;
    p.sys.bndcd_list->assign_bndcd_to_panel(p.mesh->panels);
    p.set_dual(folder.path().string());
    return owner;
}

// The charge on terminal `id` after a dual solve: its link facet's value
// times the link's orientation.
double terminal_charge(const EsProblem& p, int id)
{
    for (const fem3d_Terminal* t = p.sys.bndcd_list->terminal.head; t; t = t->next)
        if (t->id == id && t->link_facet)
            return p.mesh->facets->value0[t->link_facet->id] * t->link_coefficient;
    ADD_FAILURE() << "no link on terminal " << id;
    return 0.0;
}

// The dual of the plate capacitor: D is uniform, which the facet links
// and curl T hold exactly, so C = 2 W / V^2 = eps A / d up to the iterative
// solver's tolerance, and the plate's link carries the charge C V.
TEST(ElectrostaticDual, PlateCapacitorHoldsItsChargeOnTheLink)
{
    const double V = 10.0, eps_r = 2.0;
    ombrelix_test::TempFolder folder;
    const auto owner = slab_capacitor(folder, eps_r, V);
    EsProblem& p = *owner;
    ASSERT_EQ(p.solve(), 0) << p.printed;
    const double C = 3.0 * eps_r * kEps0;
    EXPECT_NEAR(2.0 * p.domain_energy() / (V * V), C, 1e-6 * C);
    // The plate's link holds +C V, the grounded one's -C V (the facet
    // values read back from the dual file, times the link's orientation).
    EXPECT_NEAR(terminal_charge(p, 6), C * V, 1e-6 * C * V);
    EXPECT_NEAR(terminal_charge(p, 5), -C * V, 1e-6 * C * V);
}

// The dual solve uses edges: a mesh read without them has them built once
// before the solve starts, with the same charge.
TEST(ElectrostaticDual, DeferredReadBuildsTheEdgesBeforeTheSolve)
{
    const double V = 10.0, eps_r = 2.0;
    ombrelix_test::TempFolder folder;
    const auto owner = slab_capacitor(folder, eps_r, V, 7, 8, true);
    EsProblem& p = *owner;
    EXPECT_EQ(p.mesh->edges, nullptr);
    ASSERT_EQ(p.solve(), 0) << p.printed;
    EXPECT_EQ(p.mesh->edge_list_builds, 1);
    const double C = 3.0 * eps_r * kEps0;
    EXPECT_NEAR(terminal_charge(p, 6), C * V, 1e-6 * C * V);
}

// A conductor domain id that a panel or the auxiliary conductor-surface
// label also carries would mix their references (a wrong field without a
// message): the dual refuses it at set-up, naming both ids.
TEST(ElectrostaticDual, RefusesAConductorIdSharedWithAPanelOrTheAuxiliaryLabel)
{
    struct Case {
        const char* name;
        int lower, upper, aux;
        const char* message;
    };
    const Case cases[] = {
        {"panel", 5, 8, 0, "conductor domain 5 has the id of panel 5;"},
        {"auxiliary label", 7, 9, 9,
         "conductor domain 9 has the id of the auxiliary conductor-surface label 9;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ombrelix_test::TempFolder folder;
        const auto owner = slab_capacitor(folder, 2.0, 10.0, c.lower, c.upper);
        EsProblem& p = *owner;
        if (c.aux > 0)
            p.sys.bndcd_list->out_ref = c.aux;
        try {
            p.solve();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, 4);
            EXPECT_EQ(e.code, 1050009);
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
    }
}

// A "Charge" source on the lower conductor fixes its link through a
// constraint equation (right-hand side minus the charge) in place of the
// voltages: the dual then holds W = Q^2 / (2 C), +Q on that conductor and
// -Q on the other (the eliminated charge is put back after the solve).
TEST(ElectrostaticDual, ChargeSourceFixesTheLinkThroughAConstraint)
{
    const double Q = 2e-10, eps_r = 2.0;
    ombrelix_test::TempFolder folder;
    const auto owner = slab_capacitor(folder, eps_r, 0.0);
    EsProblem& p = *owner;
    auto* charge = new fem_Source(3);
    charge->set_type(3);
    charge->set_value(Q);
    p.sys.source_list = new fem3d_SourceList;
    p.sys.source_list->sources.push_back(charge);
    p.mesh->domains->get_domain_by_id(7)->set_source(charge);
    ASSERT_EQ(p.solve(), 0) << p.printed;
    EXPECT_NE(p.printed.find(" eqn_size = 1 \n"), std::string::npos) << p.printed;
    const double C = 3.0 * eps_r * kEps0;
    EXPECT_NEAR(p.domain_energy(), Q * Q / (2.0 * C), 1e-6 * Q * Q / C);
    EXPECT_NEAR(terminal_charge(p, 5), Q, 1e-6 * Q);
    EXPECT_NEAR(terminal_charge(p, 6), -Q, 1e-6 * Q);
}

// The spherical capacitor a = 1 m (at V) inside b = 3 m from the dual, its
// terminals the two ports: the complementary energy bounds C = 4 pi eps a b
// / (b - a) from below as the nodal potential's energy bounds it from above.
TEST(ElectrostaticDual, SphericalCapacitorIsBracketedByPrimalAndDual)
{
    const double a = 1.0, b = 3.0, V = 1.0;
    const double C = 4 * std::numbers::pi * kEps0 * a * b / (b - a);
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "shell.prbmsh").string();
    voluna_test::write_shell_prbmsh(path, 2, 6, a, b);
    double capacitance[2];
    for (int formulation : {0, 1}) {
        EsProblem p(path, 1.0);
        p.add_domain(1, 1.0);
        p.add_dirichlet(1, V);
        p.add_dirichlet(2, 0.0);
        std::vector<std::unique_ptr<fem_Circuit_Port>> ports;
        for (int panel : {1, 2}) {
            auto port = std::make_unique<fem_Circuit_Port>();
            port->count_0 = 1;
            port->count_1 = 1;
            port->init_pid();
            port->set_pid_0(0, panel);
            port->set_pid_1(0, -1);
            port->set_name(panel == 1 ? "inner" : "outer");
            if (!ports.empty())
                ports.back()->next = port.get();
            ports.push_back(std::move(port));
        }
        p.sys.port_list = ports.front().get();
        p.set_dual(folder.path().string());
        p.sys.formulation = formulation;
        ASSERT_EQ(p.solve(), 0) << p.printed;
        capacitance[formulation] =
            2.0 * (formulation == 0 ? p.energy() : p.domain_energy()) / (V * V);
        if (formulation == 1) {
            // The inner terminal's charge is the C V of the same solve.
            EXPECT_NEAR(terminal_charge(p, 1), capacitance[1] * V, 1e-6 * capacitance[1] * V);
        }
        for (auto& port : ports)
            port->next = nullptr;
        p.sys.port_list = nullptr;
    }
    EXPECT_GE(capacitance[0], C);
    EXPECT_LE(capacitance[1], C);
    // This coarse shell (k = 2) leaves the nodal value 1.8 % above and the
    // dual 9.2 % below the closed form.
    EXPECT_NEAR(capacitance[0], C, 0.03 * C);
    EXPECT_NEAR(capacitance[1], C, 0.12 * C);
}

} // namespace
