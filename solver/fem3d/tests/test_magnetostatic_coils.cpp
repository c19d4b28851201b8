// The magnetostatic coils driven by "Current" and "Voltage" sources: a
// straight bar of section A and length L across a box (n x A = 0 on the
// box), driven from one end cap to the other. The steady-current solve of
// its sources carries a uniform J = N I / A, which the edges of the first-
// order elements hold exactly, so the field and its energy are those of
// the "CurrentDensity" source N I / A in the bar (1e-8, the solves'
// rounding). A "Voltage" coil draws I = V / R with R = N^2 L / (sigma A).
#include "box_mesh.h"
#include "conducting_domain.h"
#include "mesh_reading.h"
#include "port_chain.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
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
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The bar: cubes 1..2 in x and y of a 4 m box of 1 m cubes, along z.
constexpr int kCells = 4;
constexpr double kBarArea = 4.0, kBarLength = 4.0;
constexpr double kSigma = 2.0e3;
// Panels of the bar's end caps on the box sides z = 0 and z = 4.
constexpr int kCapBottom = 7, kCapTop = 8, kSecondBottom = 9, kSecondTop = 10;

char* name_copy(const char* text)
{
    char* out = new char[std::strlen(text) + 1];
    std::strcpy(out, text);
    return out;
}

// Bars along z across a box of 1 m cubes: domain 1 (end caps 7 and 8),
// domain 3 (end caps 9 and 10), air 2; n x A = 0 on the box sides.
struct BarLayout {
    int cells;
    std::function<int(int, int, int)> domain_of;
};

// The one bar of section 2 x 2 m in a 4 m box.
const BarLayout kOneBar{
    kCells, [](int i, int j, int) { return i >= 1 && i <= 2 && j >= 1 && j <= 2 ? 1 : 2; }};

class BarCoil {
public:
    explicit BarCoil(const BarLayout& layout = kOneBar) : sys(0)
    {
        const std::string path = (folder.path() / "bar.prbmsh").string();
        voluna_test::write_box_domains_prbmsh(path, layout.cells, layout.cells, layout.domain_of);
        mesh = voluna_test::read_prbmsh_file(path);
        mesh->scaling_factor = 1.0;
        mesh->elements->calc_volume();
        testing::internal::CaptureStdout();
        sys.initiation_sys((folder.path() / "Kor").string().c_str());
        testing::internal::GetCapturedStdout();
        sys.problem_type = 2;
        sys.formulation = 0; // "primal" as read
        sys.use_direct_solver = true;
        sys.tolerance = 1e-14;
        sys.max_iterations = 20000;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
        sys.source_list = new fem3d_SourceList;
        mesh->domains = new fem3d_DomainList;
        add_domain(1, kSigma);
        add_domain(2, 0.0);
        for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
            if (el->domain_id == 3) {
                add_domain(3, kSigma);
                break;
            }
        for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
            if (f->ref != 5 && f->ref != 6)
                continue;
            const int d = f->elem[0] ? f->elem[0]->domain_id : 2;
            if (d != 2)
                f->ref = (d == 1 ? kCapBottom : kSecondBottom) + (f->ref == 6 ? 1 : 0);
        }
        if (mesh->panels == nullptr)
            mesh->panels = new fem3d_PanelList;
        fem3d_PanelList::build_panel_list(mesh->panels, mesh->facets, 0);
        for (fem3d_Panel* p = mesh->panels->head; p; p = p->next)
            for (int side = 0; side < 2; ++side)
                if (p->first_facet && p->first_facet->elem[side]) {
                    p->side_domain[side] = p->first_facet->elem[side]->domain;
                    p->side_index[side] = p->side_domain[side]->id;
                }
        for (int side = 1; side <= 6; ++side) {
            auto* d = new fem3d_Dirichlet;
            d->id = side;
            d->panel_id = side;
            d->name = name_copy("walls");
            sys.bndcd_list->add_dirichlet(d);
        }
    }

    // A "Current" (1) or "Voltage" (2) source on a panel of a bar, read
    // as the problem reader reads it: the bar (domain 1, or 3 for panels 9
    // and 10) is the domain it enters.
    fem_Source& add_source(int kind, int panel, double value, int turns)
    {
        auto* s = new fem_Source(3);
        sys.source_list->sources.push_back(s);
        s->set_string_type(kind == 1 ? "Current" : "Voltage");
        const nlohmann::json item = {
            {"name", "coil"},    {"value", value},  {"v_type", "scalar const"},
            {"geo_type", "p"},   {"geo_id", panel}, {"dom_id", panel >= kSecondBottom ? 3 : 1},
            {"num_turns", turns}};
        EXPECT_EQ(s->parsefromJsonSolver(item, 1.0), 0) << s->error_message();
        for (fem3d_Panel* p = mesh->panels->head; p; p = p->next)
            if (p->id == panel)
                p->source = s;
        return *s;
    }

    void add_density(double J, int domain = 1)
    {
        auto* s = new fem_Source(3);
        s->set_type(4);
        s->set_value(2, J);
        sys.source_list->sources.push_back(s);
        mesh->domains->get_domain_by_id(domain)->set_source(s);
    }

    // Entry (i, j) of the extracted matrix: the flux port j links per
    // ampere of port i (H).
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

    int run()
    {
        testing::internal::CaptureStdout();
        sys.bndcd_list->build_terminal_list(&sys, mesh.get());
        fem3d_MagnetoStatic ms;
        int status = -1;
        try {
            status = ms.fem3d_magnetostatic(&sys, mesh.get());
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
        return status;
    }

    double energy() const
    {
        double w = 0.0;
        for (const fem3d_Domain* d = mesh->domains->head; d; d = d->next)
            w += d->energy;
        return w;
    }

    ~BarCoil() { voluna_test::delete_ports(sys); }

    ombrelix_test::TempFolder folder;
    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
    std::string printed;

private:
    void add_domain(int id, double sigma)
    {
        voluna_test::add_conducting_domain(*mesh, id, sigma, materials_,
                                           id == 1   ? "first"
                                           : id == 3 ? "second"
                                                     : "air");
    }
    std::vector<std::unique_ptr<fem_Material>> materials_;
};

// Runs the problem, failing with the exception's message and the end of
// what the run printed.
int run_or_report(BarCoil& p)
{
    try {
        return p.run();
    } catch (const yException3D& e) {
        ADD_FAILURE() << e.message << "\n"
                      << p.printed.substr(p.printed.size() > 3000 ? p.printed.size() - 3000 : 0);
        return -1;
    }
}

// The largest difference of the two runs' edge values over the largest
// edge value of the reference.
double field_difference(const BarCoil& run, const BarCoil& reference)
{
    double diff = 0.0, size = 0.0;
    for (const fem3d_Edge* e = reference.mesh->edges->head; e; e = e->next) {
        const double a = reference.mesh->edges->solution[e->id];
        diff = std::max(diff, std::fabs(run.mesh->edges->solution[e->id] - a));
        size = std::max(size, std::fabs(a));
    }
    return diff / size;
}

// N I through the bar from its bottom cap (+I there, -I on the top cap: one
// cut carries it) against J = N I / A along +z. 1e-8 on the energy and
// 1e-7 on the edge values: the conjugate-gradient rounding of the current
// solve (measured 3e-9); a lost turn count, a flipped direction or a field
// left in the air fails either.
TEST(MagnetostaticCoils, CurrentCoilCarriesTheFieldOfItsCurrentDensity)
{
    const double I = 3.0;
    const int N = 5;
    BarCoil density;
    density.add_density(N * I / kBarArea);
    ASSERT_EQ(run_or_report(density), 0) << density.printed;
    BarCoil coil;
    coil.add_source(1, kCapBottom, I, N);
    coil.add_source(1, kCapTop, -I, N);
    ASSERT_EQ(run_or_report(coil), 0) << coil.printed;
    EXPECT_NEAR(coil.energy(), density.energy(), 1e-8 * density.energy());
    EXPECT_LT(field_difference(coil, density), 1e-7);
    // The problem is magnetostatic again, and the current solve's
    // terminals are gone from the Dirichlet list.
    EXPECT_EQ(coil.sys.problem_type, 2);
    EXPECT_EQ(coil.sys.formulation, 1);
    for (const fem3d_Dirichlet* d = coil.sys.bndcd_list->dirichlet.head; d; d = d->next)
        EXPECT_LE(d->id, 6) << d->id;
}

// V across the bar (V on the bottom cap, 0 on the top) with N turns: the
// coil's resistance N^2 L / (sigma A), so N I / A = V sigma / (N L) along
// +z; with the terminals swapped the current and the field turn round.
TEST(MagnetostaticCoils, VoltageCoilDrawsVOverItsResistance)
{
    const double V = 0.6;
    const int N = 3;
    const double R = N * N * kBarLength / (kSigma * kBarArea);
    const double I = V / R;
    BarCoil density;
    density.add_density(N * I / kBarArea);
    ASSERT_EQ(run_or_report(density), 0) << density.printed;
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "V on the top cap" : "V on the bottom cap");
        BarCoil coil;
        coil.add_source(2, kCapBottom, swapped ? 0.0 : V, N);
        coil.add_source(2, kCapTop, swapped ? V : 0.0, N);
        ASSERT_EQ(run_or_report(coil), 0) << coil.printed;
        EXPECT_NEAR(coil.energy(), density.energy(), 1e-8 * density.energy());
        BarCoil& reference = density;
        double diff = 0.0, size = 0.0;
        for (const fem3d_Edge* e = reference.mesh->edges->head; e; e = e->next) {
            const double a = (swapped ? -1.0 : 1.0) * reference.mesh->edges->solution[e->id];
            diff = std::max(diff, std::fabs(coil.mesh->edges->solution[e->id] - a));
            size = std::max(size, std::fabs(a));
        }
        EXPECT_LT(diff / size, 1e-7);
    }
}

// The outer ring of columns of a 4 m box, lining its sides.
const BarLayout kWallTube{
    4, [](int i, int j, int) { return i == 0 || i == 3 || j == 0 || j == 3 ? 1 : 2; }};

// A tube lining the box's sides (the outer ring of columns of a 4 m box,
// its outside on the n x A = 0 walls, whose Dirichlet entries the current
// solve sees on the conductor) driven from cap to cap: the solve's cut
// leaves the coil's current out (measured: 4e-8 of it), so the field
// would be that of no current; the check of the panels' currents refuses
// it, naming the source.
TEST(MagnetostaticCoils, RefusesACoilWhoseCurrentTheSolveDoesNotCarry)
{
    BarCoil p(kWallTube);
    p.add_source(1, kCapBottom, 1.0, 1);
    p.add_source(1, kCapTop, -1.0, 1);
    try {
        const int status = p.run();
        ADD_FAILURE() << "no exception, status " << status;
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050009);
        EXPECT_NE(e.message.find("of the source \"coil\", not its 1 ampere-turns"),
                  std::string::npos)
            << e.message;
    }
}

// A voltage source whose panel touches no conductor drives nothing: an
// error naming it; three terminals on one conductor are a circuit (a later
// build's field-circuit coupling).
struct VoltageRefusal {
    const char* name;
    std::vector<int> panels;
    int type, code;
    const char* says;
};

TEST(MagnetostaticCoils, RefusesVoltageCoilsItCannotDrive)
{
    const VoltageRefusal cases[] = {
        {"no conductor", {1}, 4, 1050009, "voltage source \"coil\" drives no current (its panel 1"},
        {"three terminals", {kCapBottom, kCapTop, kCapTop}, 11, 0, "not available in this build"},
    };
    for (const VoltageRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        BarCoil p;
        for (const int panel : c.panels)
            p.add_source(2, panel, 1.0, 1);
        try {
            p.run();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, c.type);
            EXPECT_EQ(e.code, c.code);
            EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
        }
    }
}

// Two bars of 1 m^2 (columns (1, 1) and (3, 2)) across a 5 m box: each a
// port from its bottom cap to its top.
const BarLayout kTwoBars{5, [](int i, int j, int) {
                             return i == 1 && j == 1 ? 1 : i == 3 && j == 2 ? 3 : 2;
                         }};

// The field energies (J) of 1 A / 1 m^2 along +z in the first bar, in the
// second, and in both.
std::array<double, 3> two_bar_energies()
{
    std::array<double, 3> W{};
    const std::vector<std::vector<int>> driven = {{1}, {3}, {1, 3}};
    for (std::size_t k = 0; k < 3; ++k) {
        BarCoil density(kTwoBars);
        for (const int d : driven[k])
            density.add_density(1.0, d);
        EXPECT_EQ(run_or_report(density), 0) << density.printed;
        W[k] = density.energy();
    }
    return W;
}

// The inductance matrix by current sources against the field energies of
// "CurrentDensity" runs of the same bars (1 A / 1 m^2, an independent road:
// no current solve, no flux integral): L11 = 2 W1, L22 = 2 W2, and the
// mutual 2 W12 - L11 - L22 with both bars carrying 1 A. 1e-7 relative to
// L11: the current solves' rounding (the unit current is uniform in each
// bar, which the edges hold exactly); a flux taken over the wrong port's
// current, a lost factor 2 or a source left scaled fails it.
TEST(InductanceByCurrents, TwoBarsMatchTheEnergiesOfTheirCurrentDensities)
{
    std::array<double, 3> W{};
    ASSERT_NO_FATAL_FAILURE(W = two_bar_energies());
    BarCoil ports(kTwoBars);
    voluna_test::append_port(ports.sys, "first", {kCapBottom}, {kCapTop});
    voluna_test::append_port(ports.sys, "second", {kSecondBottom}, {kSecondTop});
    ports.sys.port_extraction = 1;
    fem3d_CircuitExtraction extraction;
    extraction.fem3d_sys = &ports.sys;
    extraction.fem3d_mesh = ports.mesh.get();
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        status = extraction.inductance_extraction_with_external_port();
    } catch (const yException3D& e) {
        const std::string out = testing::internal::GetCapturedStdout();
        FAIL() << e.message << "\n" << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    const double L11 = 2.0 * W[0], L22 = 2.0 * W[1], M = W[2] - W[0] - W[1];
    EXPECT_NEAR(ports.entry(0, 0), L11, 1e-7 * L11)
        << printed.substr(printed.size() > 3000 ? printed.size() - 3000 : 0);
    EXPECT_NEAR(ports.entry(1, 1), L22, 1e-7 * L11);
    EXPECT_NEAR(ports.entry(0, 1), M, 1e-7 * L11);
    EXPECT_NEAR(ports.entry(1, 0), M, 1e-7 * L11);
    EXPECT_EQ(ports.sys.port_extraction, 0);
    EXPECT_EQ(ports.sys.problem_type, 2);
    EXPECT_NE(printed.find(" port name: first, src name : first\n"), std::string::npos);

    // The lumped-parameter query reads the written matrix back, row by row
    // (the file holds the printed digits, %g).
    std::ifstream in(std::string(ports.sys.primal_solution_name) + "_lumped_inductance");
    ASSERT_TRUE(in.good());
    CFem3dRunWrapper wrapper;
    wrapper.system = &ports.sys;
    wrapper.mesh = ports.mesh.get();
    KOR::FieldQuantityValue record;
    wrapper.evaluate_lumped_parameter(&record, 0, 0);
    wrapper.system = nullptr;
    wrapper.mesh = nullptr;
    ASSERT_EQ(record.m, 4);
    ASSERT_EQ(record.n, 1);
    const double expected[4] = {L11, M, M, L22};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(record.values[k], expected[k], 1e-5 * L11) << k;
}

// The lumped-parameter query of a magnetostatic extraction reads the block
// of its formulation from a file that holds both (hand-written, every
// value distinct): the vector potential's for "primal", the scalar
// potential's for "dual", their mean for "both", with the formulation as
// the problem file numbers it or as a run left it exchanged; which 1 the
// second values of the pairs. Exact: the file's numbers are short.
TEST(InductanceByCurrents, LumpedQueryReadsTheBlockOfItsFormulation)
{
    BarCoil ports(kTwoBars);
    voluna_test::append_port(ports.sys, "first", {kCapBottom}, {kCapTop});
    voluna_test::append_port(ports.sys, "second", {kSecondBottom}, {kSecondTop});
    std::ofstream(std::string(ports.sys.primal_solution_name) + "_lumped_inductance")
        << "LumpedComplexSolution(0)\n 0 4 40 1 1 10 2 1.5 15 3 6 60\n"
        << "LumpedComplexSolution(1)\n 0 2 20 1 0.5 5 2 0.25 2.5 3 3 30\n";
    struct QueryCase {
        const char* name;
        int formulation;
        bool exchanged;
        int which;
        std::array<double, 4> expected;
    };
    const QueryCase cases[] = {
        {"primal as read", 0, false, 0, {2.0, 0.5, 0.25, 3.0}},
        {"dual as read", 1, false, 0, {4.0, 1.0, 1.5, 6.0}},
        {"primal exchanged", 1, true, 0, {2.0, 0.5, 0.25, 3.0}},
        {"dual exchanged", 0, true, 0, {4.0, 1.0, 1.5, 6.0}},
        {"both", 2, false, 0, {3.0, 0.75, 0.875, 4.5}},
        {"dual, second values", 1, false, 1, {40.0, 10.0, 15.0, 60.0}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ports.sys.formulation = c.formulation;
        ports.sys.formulation_switched = c.exchanged;
        CFem3dRunWrapper wrapper;
        wrapper.system = &ports.sys;
        wrapper.mesh = ports.mesh.get();
        KOR::FieldQuantityValue record;
        wrapper.evaluate_lumped_parameter(&record, 0, c.which);
        wrapper.system = nullptr;
        wrapper.mesh = nullptr;
        ASSERT_EQ(record.m, 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(record.values[k], c.expected[static_cast<std::size_t>(k)]) << k;
    }
}

// The older member takes its ports from the conductor domains that touch a
// source panel (both bars, each driven by a 1 A "Current" source between
// its caps) and the field of those sources: the same matrix as the
// energies above (1e-7, as there), with one record per conductor domain.
TEST(InductanceByCurrents, OlderMemberTakesItsPortsFromTheDrivenConductors)
{
    std::array<double, 3> W{};
    ASSERT_NO_FATAL_FAILURE(W = two_bar_energies());
    BarCoil coils(kTwoBars);
    coils.add_source(1, kCapBottom, 1.0, 1);
    coils.add_source(1, kCapTop, -1.0, 1);
    coils.add_source(1, kSecondBottom, 1.0, 1);
    coils.add_source(1, kSecondTop, -1.0, 1);
    testing::internal::CaptureStdout();
    coils.sys.bndcd_list->build_terminal_list(&coils.sys, coils.mesh.get());
    fem3d_CircuitExtraction extraction;
    extraction.fem3d_sys = &coils.sys;
    extraction.fem3d_mesh = coils.mesh.get();
    int status = -1;
    try {
        status = extraction.inductance_extraction();
    } catch (const yException3D& e) {
        const std::string out = testing::internal::GetCapturedStdout();
        FAIL() << e.message << "\n" << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    EXPECT_NE(printed.find(" cnt = 2, port = second, dm = second\n"), std::string::npos) << printed;
    const double L11 = 2.0 * W[0], L22 = 2.0 * W[1], M = W[2] - W[0] - W[1];
    EXPECT_NEAR(coils.entry(0, 0), L11, 1e-7 * L11);
    EXPECT_NEAR(coils.entry(1, 1), L22, 1e-7 * L11);
    EXPECT_NEAR(coils.entry(0, 1), M, 1e-7 * L11);
    EXPECT_NEAR(coils.entry(1, 0), M, 1e-7 * L11);
}

// A "Voltage" coil beside the ports would carry its unit current in every
// port's solve (its solve ignores its value): refused before anything is
// solved.
TEST(InductanceByCurrents, RefusesVoltageCoilsBesideThePorts)
{
    BarCoil p(kTwoBars);
    voluna_test::append_port(p.sys, "first", {kCapBottom}, {kCapTop});
    p.add_source(2, kSecondBottom, 1.0, 1);
    fem3d_CircuitExtraction extraction;
    extraction.fem3d_sys = &p.sys;
    extraction.fem3d_mesh = p.mesh.get();
    testing::internal::CaptureStdout();
    try {
        extraction.inductance_extraction_with_external_port();
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("\"Voltage\" sources in an inductance extraction by current "
                                 "sources: not available"),
                  std::string::npos)
            << e.message;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("Calculation of source field"), std::string::npos) << printed;
}

// The extraction checks each port's current the same way: the tube lining
// the walls as a port is refused, naming the port.
TEST(InductanceByCurrents, RefusesAPortWhoseCurrentTheSolveDoesNotCarry)
{
    BarCoil p(kWallTube);
    voluna_test::append_port(p.sys, "tube", {kCapBottom}, {kCapTop});
    fem3d_CircuitExtraction extraction;
    extraction.fem3d_sys = &p.sys;
    extraction.fem3d_mesh = p.mesh.get();
    testing::internal::CaptureStdout();
    try {
        extraction.inductance_extraction_with_external_port();
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050009);
        EXPECT_NE(e.message.find("the current solve of port \"tube\" carries"), std::string::npos)
            << e.message;
    }
    testing::internal::GetCapturedStdout();
}

} // namespace
