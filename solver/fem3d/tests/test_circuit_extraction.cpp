// Circuit extraction against known answers: two concentric spheres in a
// grounded box give a symmetric capacitance matrix whose C11 is the
// spherical capacitor's 4 pi eps a b / (b - a) and whose terminal charge is
// the 2 W / V^2 of the same solve. Also the lumped-solution and node-port
// files read back as written, and the refusals of the extraction.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "port_chain.h"
#include "shell_mesh.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Flux.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kEps0 = 8.854187817e-12;

char* name_copy(const char* text)
{
    char* out = new char[std::strlen(text) + 4]();
    std::strcpy(out, text);
    return out;
}

// An electrostatic problem on a .prbmsh file with its ports: a system
// named after base, one domain per element domain id, Dirichlet entries
// named by their panels and a port chain.
class PortProblem {
public:
    PortProblem(const std::string& mesh_path, const std::string& base) : sys(0)
    {
        mesh = voluna_test::read_prbmsh_file(mesh_path);
        mesh->scaling_factor = 1.0;
        mesh->elements->calc_volume();
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        testing::internal::GetCapturedStdout();
        sys.problem_type = 0;
        sys.use_direct_solver = true;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
    }

    void add_domain(int id, double eps_r)
    {
        auto* d = new fem3d_Domain;
        d->id = id;
        materials_.push_back(std::make_unique<fem_Material>(3));
        materials_.back()->set_permit(eps_r);
        d->set_material(materials_.back().get());
        mesh->domains->add_domain(d);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            if (el->domain_id == id && el->domain == nullptr) {
                el->domain = d;
                if (d->first_element == nullptr)
                    d->first_element = el;
            }
    }
    void add_dirichlet(int panel, const char* name)
    {
        auto* d = new fem3d_Dirichlet;
        d->id = panel;
        d->panel_id = panel;
        d->name = name_copy(name);
        sys.bndcd_list->add_dirichlet(d);
    }
    fem_Circuit_Port* add_port(const char* name, std::vector<int> first,
                               std::vector<int> second = {-1})
    {
        return voluna_test::append_port(sys, name, first, second);
    }
    fem_Circuit_Port* port(int i) const
    {
        auto* p = static_cast<fem_Circuit_Port*>(sys.port_list);
        while (i-- > 0)
            p = p->next;
        return p;
    }
    static fem_PortParam* record(fem_Circuit_Port* p, int j)
    {
        fem_PortParam* r = p->param_list;
        while (j-- > 0)
            r = r->next;
        return r;
    }
    double entry(int i, int j) const { return record(port(i), j)->value; }
    // An extraction bound to the problem with the ports' parameter records.
    void bind(fem3d_CircuitExtraction& extraction)
    {
        extraction.fem3d_sys = &sys;
        extraction.fem3d_mesh = mesh.get();
        extraction.ms_md_circuit_param_initiation_with_external_port();
    }

    ~PortProblem() { voluna_test::delete_ports(sys); }

    std::vector<std::unique_ptr<fem_Material>> materials_;
    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
};

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Inner sphere a = 1 m (panel 1), middle sphere b = 2 m (panel 2), the box
// of half-side 4 m (panel 3) grounded; air throughout. The fine mesh holds
// C11 within 1 %, the coarse one serves the cases that need no accuracy.
struct Spheres {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    std::unique_ptr<PortProblem> p;
    explicit Spheres(bool fine = true)
    {
        const std::string mesh = (folder.path() / "spheres.prbmsh").string();
        if (fine)
            voluna_test::write_spheres_in_box_prbmsh(mesh, 3, 9, 12, 1.0, 2.0, 4.0);
        else
            voluna_test::write_spheres_in_box_prbmsh(mesh, 1, 3, 4, 1.0, 2.0, 4.0);
        p = std::make_unique<PortProblem>(mesh, base);
        p->add_domain(1, 1.0);
        p->add_domain(2, 1.0);
        p->add_dirichlet(1, "inner");
        p->add_dirichlet(2, "outer");
        p->add_dirichlet(3, "box");
        p->add_port("inner", {1});
        p->add_port("outer", {2});
    }
};

TEST(CapacitanceExtraction, ConcentricSpheresGiveTheSphericalCapacitorSymmetrically)
{
    Spheres s;
    PortProblem& p = *s.p;
    fem3d_CircuitExtraction extraction;
    testing::internal::CaptureStdout();
    const int status = extraction.fem3d_circuit_parameter_extraction(&p.sys, p.mesh.get());
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    EXPECT_EQ(p.sys.port_extraction, 0);
    const double a = 1.0, b = 2.0;
    const double C = 4 * std::numbers::pi * kEps0 * a * b / (b - a) * 1e15; // fF
    const double c11 = p.entry(0, 0), c12 = p.entry(0, 1), c21 = p.entry(1, 0), c22 = p.entry(1, 1);
    EXPECT_NEAR(c11, C, 0.01 * C);
    EXPECT_LE(std::fabs(c12 - c21), 1e-10 * std::fabs(c11)) << c12 << " " << c21;
    // The middle sphere shields the inner one: its charge is the inner's
    // opposite, and it sees the box besides.
    EXPECT_NEAR(c12, -c11, 1e-6 * c11);
    EXPECT_GT(c22, c11 * 1.1);
    EXPECT_NE(printed.find(" inner, value = "), std::string::npos);
    // One file, one block of four entries, as read back.
    const std::string text =
        read_text(std::string(p.sys.primal_solution_name) + "_lumped_capacitance");
    char expected[256];
    std::snprintf(expected, sizeof expected, "LumpedSolution(0)\n 0 %g 1 %g 2 %g 3 %g\n", c11, c12,
                  c21, c22);
    EXPECT_EQ(text, expected);

    // The lumped-parameter query reads the same four values back, row by row.
    CFem3dRunWrapper wrapper;
    wrapper.system = &p.sys;
    wrapper.mesh = p.mesh.get();
    KOR::FieldQuantityValue record;
    wrapper.evaluate_lumped_parameter(&record, 0, 0);
    wrapper.system = nullptr;
    wrapper.mesh = nullptr;
    ASSERT_EQ(record.m, 4);
    ASSERT_EQ(record.n, 1);
    EXPECT_EQ(record.values[0], c11);
    EXPECT_EQ(record.values[1], c12);
    EXPECT_EQ(record.values[3], c22);
}

TEST(CapacitanceExtraction, TerminalChargeIsTwiceTheEnergyOfTheSameSolve)
{
    Spheres s(false);
    PortProblem& p = *s.p;
    fem3d_CircuitExtraction extraction;
    testing::internal::CaptureStdout();
    ASSERT_EQ(extraction.fem3d_circuit_parameter_extraction(&p.sys, p.mesh.get()), 0);
    // The last solve (outer sphere at 1 V) is still on the mesh.
    fem3d_Flux flux;
    flux.fem3d_sys_ = &p.sys;
    flux.fem3d_mesh_ = p.mesh.get();
    flux.nodal_element_flux_integration(p.port(1));
    fem3d_Energy energy(&p.sys, p.mesh.get(), 0);
    energy.nodal_element_energy_integration(false);
    testing::internal::GetCapturedStdout();
    double w = 0.0;
    for (const fem3d_Domain* d = p.mesh->domains->head; d; d = d->next)
        w += d->energy;
    const double q = PortProblem::record(p.port(1), 1)->value * 1e-15; // C for 1 V
    EXPECT_NEAR(q, 2 * w, 1e-6 * q);

    // The terminals' elements kept from another port's integration give the
    // charges of the walk over the whole mesh, bit for bit, and hold only
    // elements that touch a terminal.
    const double whole[2] = {PortProblem::record(p.port(1), 0)->value,
                             PortProblem::record(p.port(1), 1)->value};
    fem3d_Flux::TerminalElements kept;
    flux.keep_terminal_elements(&kept);
    testing::internal::CaptureStdout();
    flux.nodal_element_flux_integration(p.port(0));
    flux.nodal_element_flux_integration(p.port(1));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(PortProblem::record(p.port(1), 0)->value, whole[0]);
    EXPECT_EQ(PortProblem::record(p.port(1), 1)->value, whole[1]);
    EXPECT_NE(whole[0], 0.0);
    ASSERT_EQ(kept.by_panel.size(), 2u);
    for (const auto& [panel, terminal] : kept.by_panel) {
        EXPECT_TRUE(terminal.any_point) << panel;
        EXPECT_GT(terminal.elements.size(), 0u) << panel;
        EXPECT_LT(terminal.elements.size(), static_cast<std::size_t>(p.mesh->elements->count))
            << panel;
    }
}

// The last solve holds the outer sphere at 1 V: the inner sphere carries
// -C11 over its surface, -C11 / (4 pi a^2) per area.
TEST(CapacitanceExtraction, ChargeDensityFileReadsInVtkWithTheMeshCounts)
{
    Spheres s;
    PortProblem& p = *s.p;
    fem3d_CircuitExtraction extraction;
    testing::internal::CaptureStdout();
    ASSERT_EQ(extraction.fem3d_circuit_parameter_extraction(&p.sys, p.mesh.get()), 0);
    const std::string base = s.base + "_charge";
    {
        fem3d_RgstSolution out(base.c_str(), &p.sys, p.mesh.get());
        out.open_field_file_vtk(-1);
        out.register_mesh_vtk();
        out.register_charge_density_vtk(0, 0.0);
        out.close_field_file();
    }
    testing::internal::GetCapturedStdout();
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName((base + ".vtk").c_str());
    reader->Update();
    ASSERT_EQ(reader->GetErrorCode(), 0);
    vtkUnstructuredGrid* grid = reader->GetOutput();
    ASSERT_NE(grid, nullptr);
    int elements = 0;
    for (const fem3d_Element* el = p.mesh->elements->head; el; el = el->next)
        ++elements;
    EXPECT_EQ(grid->GetNumberOfPoints(), p.mesh->points->count);
    EXPECT_EQ(grid->GetNumberOfCells(), elements);
    vtkDataArray* density = grid->GetPointData()->GetScalars("Charge_Density");
    ASSERT_NE(density, nullptr);
    ASSERT_EQ(density->GetNumberOfTuples(), p.mesh->points->count);
    double sum = 0.0;
    int n = 0;
    for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
        if (q->ref == 1) {
            sum += density->GetTuple1(q->id);
            ++n;
        }
    const double expected = -p.entry(0, 0) * 1e-15 / (4 * std::numbers::pi);
    ASSERT_GT(n, 0);
    EXPECT_NEAR(sum / n, expected, 0.03 * std::fabs(expected));
}

// The spherical capacitor a = 1 m (panel 1) inside b = 3 m (panel 2) in
// both formulations: the nodal pass bounds C = 4 pi eps a b / (b - a) from
// above, the dual (edge) pass from below, in each row C12 = -C11 (the
// field ends on the outer sphere) and the dual entry is the 2 W / V^2 of
// its own solve. With the inner port alone the outer sphere is a grounded
// Dirichlet surface that no port names: it must still be a terminal of
// the dual (else it floats uncharged and the dual holds no field).
TEST(CapacitanceExtraction, DualPassBoundsTheSphericalCapacitorFromBelow)
{
    const double a = 1.0, b = 3.0;
    const double C = 4 * std::numbers::pi * kEps0 * a * b / (b - a) * 1e15; // fF
    for (const bool both_ports : {false, true}) {
        SCOPED_TRACE(both_ports ? "ports on both spheres" : "a port on the inner sphere");
        ombrelix_test::TempFolder folder;
        const std::string mesh = (folder.path() / "shell.prbmsh").string();
        voluna_test::write_shell_prbmsh(mesh, 2, 6, a, b);
        PortProblem p(mesh, (folder.path() / "Kor").string());
        p.add_domain(1, 1.0);
        p.add_dirichlet(1, "inner");
        p.add_dirichlet(2, "outer");
        p.add_port("inner", {1});
        if (both_ports)
            p.add_port("outer", {2});
        p.sys.formulation = 2;
        p.sys.tetra_table->set_integration(2);
        p.sys.prism_table->set_integration(2);
        p.sys.hexa_table->set_integration(2);
        fem3d_CircuitExtraction extraction;
        testing::internal::CaptureStdout();
        const int status = extraction.fem3d_circuit_parameter_extraction(&p.sys, p.mesh.get());
        // The last port's dual solve is still on the mesh.
        fem3d_Energy energy(&p.sys, p.mesh.get(), 2);
        energy.elm_mtx_allocation();
        energy.edge_element_energy_integration();
        energy.elm_mtx_delete();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << printed;
        double w = 0.0;
        for (const fem3d_Domain* d = p.mesh->domains->head; d; d = d->next)
            w += d->energy;
        const int n = both_ports ? 2 : 1;
        for (int i = 0; i < n; ++i) {
            const fem_PortParam* own = PortProblem::record(p.port(i), i);
            EXPECT_GE(own->value, C);
            EXPECT_LE(own->value_2, C);
            // This coarse shell leaves the nodal value 1.8 % above and the
            // dual 9.2 % below the closed form.
            EXPECT_NEAR(own->value, C, 0.03 * C);
            EXPECT_NEAR(own->value_2, C, 0.12 * C);
            if (both_ports) {
                const fem_PortParam* other = PortProblem::record(p.port(i), 1 - i);
                EXPECT_NEAR(other->value, -own->value, 1e-6 * own->value);
                EXPECT_NEAR(other->value_2, -own->value_2, 1e-6 * own->value_2);
            }
        }
        // The records hold the file's six significant digits.
        const double last = PortProblem::record(p.port(n - 1), n - 1)->value_2 * 1e-15;
        EXPECT_NEAR(2.0 * w, last, 1e-5 * last);
        EXPECT_NE(printed.find("inner, inner, value = "), std::string::npos) << printed;
        // The primal, dual and mean blocks, read back into the records.
        const std::string text =
            read_text(std::string(p.sys.primal_solution_name) + "_lumped_capacitance");
        const std::size_t b0 = text.find("LumpedSolution(0)\n"),
                          b1 = text.find("LumpedSolution(1)\n"),
                          b2 = text.find("LumpedSolution(2)\n");
        EXPECT_EQ(b0, 0u) << text;
        EXPECT_LT(b0, b1) << text;
        EXPECT_LT(b1, b2) << text;
        EXPECT_NE(b2, std::string::npos) << text;
        char mean[64];
        std::snprintf(mean, sizeof mean, "LumpedSolution(2)\n 0 %g",
                      0.5 * (PortProblem::record(p.port(0), 0)->value +
                             PortProblem::record(p.port(0), 0)->value_2));
        EXPECT_NE(text.find(mean), std::string::npos) << text;
    }
}

TEST(CapacitanceExtraction, RefusesWhatItCannotExtract)
{
    struct Case {
        const char* name;
        std::function<void(PortProblem&)> set;
        int type, code;
    };
    const Case cases[] = {
        {"another problem type", [](PortProblem& p) { p.sys.problem_type = 5; }, 4, 1050009},
        {"a port without panels", [](PortProblem& p) { p.port(1)->count_0 = 0; }, 3, 1050031},
        {"a formulation of another number", [](PortProblem& p) { p.sys.formulation = 3; }, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spheres s(false);
        c.set(*s.p);
        fem3d_CircuitExtraction extraction;
        testing::internal::CaptureStdout();
        try {
            extraction.fem3d_circuit_parameter_extraction(&s.p->sys, s.p->mesh.get());
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, c.type) << e.message;
            EXPECT_EQ(e.code, c.code) << e.message;
        }
    }
}

TEST(LumpedFiles, BlocksWrapAtTenAndReadBackIntoTheRecords)
{
    Spheres s(false);
    PortProblem& p = *s.p;
    p.add_port("third", {3});
    p.add_port("fourth", {3});
    fem3d_CircuitExtraction extraction;
    p.bind(extraction);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            PortProblem::record(p.port(i), j)->value = 10 * i + j + 0.5;
            PortProblem::record(p.port(i), j)->value_2 = -(10 * i + j);
        }
    p.sys.formulation = 2;
    extraction.lumped_solution_map(2, 0, -1, -1);
    const std::string path = std::string(p.sys.primal_solution_name) + "_lumped_capacitance";
    const std::string text = read_text(path);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "LumpedSolution(0)\n");
    EXPECT_NE(text.find(" 9 21.5 \\\n 10 22.5"), std::string::npos) << text;
    EXPECT_NE(text.find("LumpedSolution(2)\n 0 0.25 "), std::string::npos) << text;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            PortProblem::record(p.port(i), j)->value = PortProblem::record(p.port(i), j)->value_2 =
                0;
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    extraction.read_lumped_solution(f, 0);
    std::fclose(f);
    EXPECT_EQ(PortProblem::record(p.port(3), 2)->value, 32.5);
    EXPECT_EQ(PortProblem::record(p.port(3), 2)->value_2, -32);
    EXPECT_EQ(PortProblem::record(p.port(1), 0)->value_2, -10);

    // A value that does not parse names its line; an index past the records too.
    const std::pair<const char*, const char*> bad_files[] = {
        {"LumpedSolution(0)\n 0 1.5 1 x2\n", "line 2: \"x2\" is not a number"},
        {"LumpedSolution(0)\n 0 1 \\\n 16 2\n", "line 3: entry 16 is beyond"},
        {"LumpedSolution(0)\n 0 1 2 3 1 2\n", "line 2: entry 1 comes out of order"},
    };
    for (const auto& [bad, message] : bad_files) {
        std::ofstream(path) << bad;
        FILE* g = std::fopen(path.c_str(), "r");
        try {
            extraction.read_lumped_solution(g, 0);
            ADD_FAILURE() << bad;
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_NE(e.message.find(message), std::string::npos) << e.message;
        }
        std::fclose(g);
    }
}

TEST(LumpedFiles, NodePortSourceKeepsTheNonZeroPointsPerAmpere)
{
    Spheres s(false);
    PortProblem& p = *s.p;
    fem3d_CircuitExtraction extraction;
    extraction.fem3d_sys = &p.sys;
    extraction.fem3d_mesh = p.mesh.get();
    fem3d_PointList* points = p.mesh->points;
    delete[] points->solution;
    points->solution = new double[points->count]();
    int nonzero = 0;
    for (const fem3d_Point* q = points->head; q; q = q->next)
        if (q->id % 3 == 0 && nonzero < 45) {
            points->solution[q->id] = 2.0 * (q->id + 1);
            ++nonzero;
        }
    extraction.field_file_name_nodeport_src(2, 4.0);
    const std::string path = s.folder.path().string() + "/_node_port_src_2";
    const std::string text = read_text(path);
    EXPECT_EQ(text.rfind("node_port_src\n", 0), 0u);
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 4) << text; // the header and 20, 20 and 5 entries
    std::vector<double> second(points->count, 0.0), first(points->count, 0.0);
    points->aux_value2 = second.data();
    extraction.read_nodeport_src(2, 1);
    for (const fem3d_Point* q = points->head; q; q = q->next)
        EXPECT_EQ(second[q->id], points->solution[q->id] / 4.0) << q->id;
    std::remove(path.c_str());
    points->source = first.data();
    try {
        extraction.read_nodeport_src(2, 0);
        ADD_FAILURE() << "a missing file was read";
    } catch (const yException3D& e) {
        EXPECT_NE(e.message.find(path), std::string::npos) << e.message;
    }
    points->aux_value2 = nullptr;
    points->source = nullptr;
    delete[] points->solution;
    points->solution = nullptr;
}

} // namespace

namespace {

// A 1 m box of air, z = 0 (panel 5) at 0 V and z = 1 m (panel 6) at 1 V,
// solved: the field is uniform and the P1 potential exact.
struct PlateBox {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    std::unique_ptr<PortProblem> p;
    PlateBox(double sigma)
    {
        const std::string mesh = (folder.path() / "box.prbmsh").string();
        voluna_test::write_box_prbmsh(mesh, 2, 1.0);
        p = std::make_unique<PortProblem>(mesh, base);
        p->add_domain(1, 2.0);
        p->materials_.back()->sigma = sigma;
        p->add_dirichlet(5, "bottom");
        p->add_dirichlet(6, "top");
        p->sys.bndcd_list->dirichlet.tail->value = 1.0;
        fem3d_ElectroStatic es;
        testing::internal::CaptureStdout();
        const int status = es.fem3d_electrostatic(&p->sys, p->mesh.get());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
    }
};

} // namespace

// The terminal list's charges: +-eps A V / d on the plates, and the shares
// file with one line per point.
TEST(TerminalFlux, TerminalListChargesAndTheirSharesFile)
{
    PlateBox box(0.0);
    PortProblem& p = *box.p;
    for (int id : {6, 5}) {
        auto* t = new fem3d_Terminal;
        t->id = id;
        t->name = name_copy(id == 6 ? "top" : "bottom");
        p.sys.bndcd_list->add_terminal(t);
    }
    fem3d_Flux flux;
    flux.fem3d_sys_ = &p.sys;
    flux.fem3d_mesh_ = p.mesh.get();
    testing::internal::CaptureStdout();
    flux.nodal_element_flux_integration();
    const std::string printed = testing::internal::GetCapturedStdout();
    const double q = 2.0 * kEps0;
    EXPECT_NEAR(p.sys.bndcd_list->terminal.head->value, q, 1e-9 * q);
    EXPECT_NEAR(p.sys.bndcd_list->terminal.head->next->value, -q, 1e-9 * q);
    EXPECT_NE(printed.find(" top, value = "), std::string::npos) << printed;
    const std::string text = read_text(box.base + "_flux.sol");
    EXPECT_EQ(text.rfind("NodeSolution\nPrbFile " + box.base +
                             "\nQuantities 1 ScalarPotential\nTimeSteps 1\n",
                         0),
              0u);
    int lines = 0;
    double shares = 0.0;
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 4; ++i)
        std::getline(in, line);
    while (std::getline(in, line)) {
        ++lines;
        shares += std::stod(line.substr(line.find_last_of(' ')));
    }
    EXPECT_EQ(lines, p.mesh->points->count);
    // Both plates' shares: +q and -q.
    EXPECT_NEAR(shares, 0.0, 1e-6 * q);
}

// The time-harmonic form: plates at 0 and 1 + 0.5 j volts over sigma and
// eps give I = (sigma + j w eps) A / d (1 + 0.5 j), G = Re I, C = Im I / w.
TEST(TerminalFlux, ComplexFormGivesTheAdmittanceOfTheSlab)
{
    const double sigma = 0.01, omega = 2 * std::numbers::pi * 1e6;
    PlateBox box(sigma);
    PortProblem& p = *box.p;
    p.add_port("bottom", {5});
    p.add_port("top", {6});
    fem3d_CircuitExtraction extraction;
    p.bind(extraction);
    int n = 0;
    for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
        n = std::max(n, q->dof_no[0] + 1);
    std::vector<std::complex<double>> z(n);
    for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
        if (q->dof_no[0] >= 0)
            z[q->dof_no[0]] = p.mesh->points->solution[q->id] * std::complex<double>(1.0, 0.5);
    fem3d_Dirichlet* top = p.sys.bndcd_list->dirichlet.tail;
    top->value = std::abs(std::complex<double>(1.0, 0.5));
    top->phase = std::arg(std::complex<double>(1.0, 0.5));
    const double before = p.mesh->points->solution[p.mesh->points->head->next->id];
    fem3d_Flux flux;
    flux.fem3d_sys_ = &p.sys;
    flux.fem3d_mesh_ = p.mesh.get();
    testing::internal::CaptureStdout();
    flux.nodal_element_flux_integration(p.port(1), z.data(), n, omega);
    const std::string printed = testing::internal::GetCapturedStdout();
    const double eps = 2.0 * kEps0;
    const std::complex<double> current =
        std::complex<double>(sigma, omega * eps) * std::complex<double>(1.0, 0.5);
    const fem_PortParam* r = PortProblem::record(p.port(1), 1); // the top entry
    EXPECT_NEAR(r->cvalue.real(), current.real(), 1e-9 * std::abs(current));
    EXPECT_NEAR(r->cvalue.imag(), current.imag() / omega * 1e15,
                1e-9 * std::abs(current) / omega * 1e15);
    EXPECT_NEAR(PortProblem::record(p.port(1), 0)->cvalue.real(), -current.real(),
                1e-9 * std::abs(current));
    EXPECT_NE(printed.find(" GC {top}{top} = "), std::string::npos) << printed;
    EXPECT_EQ(p.mesh->points->solution[p.mesh->points->head->next->id], before);

    // Fewer records than Dirichlet entries is refused, naming the port.
    PortProblem::record(p.port(1), 0)->next = nullptr;
    try {
        flux.nodal_element_flux_integration(p.port(1), z.data(), n, omega);
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_NE(e.message.find("\"top\""), std::string::npos) << e.message;
    }
    PortProblem::record(p.port(1), 0)->next = const_cast<fem_PortParam*>(r);
}

// A copper-like bar of 1 m^3 (sigma = 1e3 S/m) between x = 0 (panel 1) and
// x = 1 m (panel 2, grounded by the problem): R = L / (sigma A), exact for
// the uniform field, from either end; the two ports' matrix is symmetric.
TEST(ResistanceExtraction, BarGivesLOverSigmaAFromEitherEnd)
{
    ombrelix_test::TempFolder folder;
    const std::string mesh = (folder.path() / "bar.prbmsh").string();
    voluna_test::write_box_prbmsh(mesh, 2, 1.0);
    PortProblem p(mesh, (folder.path() / "Kor").string());
    p.sys.problem_type = 1;
    p.add_domain(1, 1.0);
    p.materials_.back()->sigma = 1e3;
    p.add_dirichlet(2, "far end");
    p.add_port("forth", {1}, {2});
    p.add_port("back", {2}, {1});
    fem3d_CircuitExtraction extraction;
    testing::internal::CaptureStdout();
    const int status = extraction.fem3d_circuit_parameter_extraction(&p.sys, p.mesh.get());
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    const double R = 1.0 / 1e3;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_NEAR(p.entry(i, j), R, 1e-9 * R) << i << " " << j;
    EXPECT_NE(printed.find(" port name: forth, dirich name : forth\n"), std::string::npos)
        << printed;
    for (const char* suffix : {"_lumped_resistance", "_lumped_resistance0"})
        EXPECT_EQ(read_text(std::string(p.sys.primal_solution_name) + suffix)
                      .rfind("LumpedSolution(0)\n 0 0.001 ", 0),
                  0u)
            << suffix;
}

// Records that collect through no terminal are refused through the port's
// error, naming the excited port and the record: the sum over no element
// would read as an infinite resistance.
TEST(ResistanceExtraction, RefusesRecordsWithoutATerminal)
{
    struct RefusalCase {
        const char* what;
        std::vector<int> first, second;
        const char* said;
    };
    const RefusalCase cases[] = {
        {"a panel without facets", {9}, {2}, "names no terminal"},
        {"the excited panel on both sides", {1}, {1}, "names both sides"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        ombrelix_test::TempFolder folder;
        const std::string mesh = (folder.path() / "bar.prbmsh").string();
        voluna_test::write_box_prbmsh(mesh, 2, 1.0);
        PortProblem p(mesh, (folder.path() / "Kor").string());
        p.sys.problem_type = 1;
        p.add_domain(1, 1.0);
        p.materials_.back()->sigma = 1e3;
        p.add_dirichlet(2, "far end");
        p.add_port("forth", {1}, {2});
        p.add_port("bad", c.first, c.second);
        fem3d_CircuitExtraction extraction;
        testing::internal::CaptureStdout();
        try {
            extraction.fem3d_circuit_parameter_extraction(&p.sys, p.mesh.get());
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.code, 1050031);
            EXPECT_NE(e.message.find("\"forth\""), std::string::npos) << e.message;
            EXPECT_NE(e.message.find("\"bad\""), std::string::npos) << e.message;
            EXPECT_NE(e.message.find(c.said), std::string::npos) << e.message;
        }
    }
}

// A three-terminal conductor: two bars (1 m x 1 m section, 3 m long, sigma
// = 1e3 S/m) from their own terminals at x = 0 (T1 at y in [0, 1], T2 at y
// in [2, 3]) into a shared plate at x in [3, 4] whose far side is the
// common ground. The plate conducts 1e6 times better, so it stays within
// about 1e-7 V of ground: each port's own entry is its bar's L / (sigma A),
// the other entry is 1 / |I| of the small current that leaks into the
// other bar, the same both ways (the discrete problem is symmetric).
TEST(ResistanceExtraction, ThreeTerminalConductorGivesASymmetricMatrix)
{
    ombrelix_test::TempFolder folder;
    const std::string mesh = (folder.path() / "fork.prbmsh").string();
    voluna_test::write_box_domains_prbmsh(mesh, 4, 4.0, [](int i, int j, int k) {
        if (k != 0 || j == 3)
            return 0;
        if (i == 3)
            return 2;
        return j == 1 ? 0 : 1;
    });
    PortProblem p(mesh, (folder.path() / "Kor").string());
    // The x = 0 side (panel 1) is both bars' ends: the second bar's becomes panel 7.
    constexpr int kSecond = 7;
    for (fem3d_Facet* f = p.mesh->facets->head; f; f = f->next)
        if (f->ref == 1 && f->points[0]->y + f->points[1]->y + f->points[2]->y > 3 * 1.5)
            f->ref = kSecond;
    p.sys.problem_type = 1;
    p.add_domain(1, 1.0);
    p.materials_.back()->sigma = 1e3;
    p.add_domain(2, 1.0);
    p.materials_.back()->sigma = 1e9;
    p.add_dirichlet(2, "ground");
    p.add_port("T1", {1}, {2});
    p.add_port("T2", {kSecond}, {2});
    fem3d_CircuitExtraction extraction;
    testing::internal::CaptureStdout();
    const int status = extraction.fem3d_circuit_parameter_extraction(&p.sys, p.mesh.get());
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    const double R = 3.0 / 1e3;
    // The plate's potential (relative 1e-7) is the only departure from the bar.
    EXPECT_NEAR(p.entry(0, 0), R, 1e-5 * R);
    EXPECT_NEAR(p.entry(1, 1), R, 1e-5 * R);
    const double r12 = p.entry(0, 1), r21 = p.entry(1, 0);
    EXPECT_TRUE(std::isfinite(r12));
    EXPECT_GT(r12, 1e3 * R) << "the plate couples the bars only weakly";
    // The leak current is 1e-7 of the bar's: rounding of the O(1)
    // potentials leaves it about 1e-9 relative.
    EXPECT_NEAR(r12, r21, 1e-6 * r12);
}

// The numbers of a nodal solution dump (ids and values, six digits).
std::vector<double> dump_numbers(const std::string& path)
{
    std::istringstream in(read_text(path));
    std::vector<double> numbers;
    for (std::string word; in >> word;) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end != word.c_str() && *end == '\0')
            numbers.push_back(v);
    }
    return numbers;
}

// The extractions under mpirun: every rank assembles the ports' system for
// its own tetrahedra, factorised at the first port and substituted at the
// others. The spheres' capacitance matrix and the bar's resistances agree
// with rank 0's road to 1e-10; with a sensitivity parameter (the middle
// sphere moved along z) each port's derivative solve substitutes in the
// same factors, its dumped field rank 0's to the dump's six digits. Run
// under mpirun by CTest.
TEST(DistributedSolves, PortExtractionsOfEveryRankGiveRankZerosAnswer)
{
    struct Extracted {
        std::vector<double> values;      // the matrix, row by row
        std::vector<double> derivatives; // the ports' derivative dumps
        std::string out;
        int status = -1;
    };
    enum class Case { kCapacitance, kSensitivity, kResistance };
    for (const Case c : {Case::kCapacitance, Case::kSensitivity, Case::kResistance}) {
        SCOPED_TRACE(static_cast<int>(c));
        const auto run = [c] {
            Extracted r;
            ombrelix_test::TempFolder folder;
            std::unique_ptr<Spheres> spheres;
            std::unique_ptr<PortProblem> bar;
            PortProblem* p = nullptr;
            if (c != Case::kResistance) {
                spheres = std::make_unique<Spheres>(false);
                p = spheres->p.get();
            } else {
                const std::string mesh = (folder.path() / "bar.prbmsh").string();
                voluna_test::write_box_prbmsh(mesh, 3, 1.0);
                bar = std::make_unique<PortProblem>(mesh, (folder.path() / "Kor").string());
                p = bar.get();
                p->sys.problem_type = 1;
                p->add_domain(1, 1.0);
                p->materials_.back()->sigma = 1e3;
                p->add_dirichlet(2, "far end");
                p->add_port("forth", {1}, {2});
                p->add_port("back", {2}, {1});
            }
            if (c == Case::kSensitivity) {
                p->sys.senstv_params = new fem3d_SenstvPrmtList;
                auto* e = new fem3d_SenstvPrmt;
                e->n_panel_ids = 1;
                e->panel_ids = new int[1]{2};
                e->direction[2] = 1;
                p->sys.senstv_params->add(e);
                ++p->sys.senstv_params->count;
            }
            fem3d_CircuitExtraction extraction;
            testing::internal::CaptureStdout();
            r.status = extraction.fem3d_circuit_parameter_extraction(&p->sys, p->mesh.get());
            r.out = testing::internal::GetCapturedStdout();
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    r.values.push_back(p->entry(i, j));
            if (c == Case::kSensitivity) {
                for (const char* port : {"_senstv_0_0", "_senstv_1_0"}) {
                    const std::vector<double> d =
                        dump_numbers(std::string(p->sys.primal_solution_name) + port);
                    r.derivatives.insert(r.derivatives.end(), d.begin(), d.end());
                }
                p->sys.senstv_params->delete_senstvprmt_list();
                delete p->sys.senstv_params;
                p->sys.senstv_params = nullptr;
            }
            return r;
        };
        Extracted spread, alone;
        if (!test_support::both_roads(1, run, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        EXPECT_NE(alone.values[0], 0.0);
        EXPECT_LT(test_support::relative_difference(spread.values, alone.values), 1e-10);
        ASSERT_EQ(spread.derivatives.size(), alone.derivatives.size());
        if (c == Case::kSensitivity) {
            ASSERT_GT(alone.derivatives.size(), 10u);
            EXPECT_LT(test_support::relative_difference(spread.derivatives, alone.derivatives),
                      1e-5);
        }
    }
}
