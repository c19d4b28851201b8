// Inductance and resistance-inductance extraction against closed forms.
// Inductance: a coax (solid conductor inside a return shell at r = b) and
// two flat bus bars between iron walls, both read from problem files; the
// per-unit-length answers are mu0/(8 pi) + mu0/(2 pi) ln(b/a) and
// mu0 (d + 2t/3)/w.
// The resistance-inductance case is a conductor at the bottom of a slot
// (iron walls: natural conditions; A = 0 across the slot top): the field is
// one-dimensional, A = J/(j w sigma) + C cosh(k y) in the conductor and
// linear in the air above it, and Field's formula gives the skin-effect
// rise of the resistance. Linear triangles converge as h^2.
#include "support/mesh_fixtures.h"
#include "support/ms_problem_files.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Parser.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_PortList.h"
#include "fem2d_Sensitivity.h"
#include "fem2d_SenstvPrmt.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "fem_Table_Multicol.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"
#include "replace_once.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

using cplx = std::complex<double>;

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m
constexpr double kSigma = 5.8e7;                 // S/m
constexpr double kWidth = 0.004, kHeight = 0.01,
                 kGap = 0.01; // slot width, conductor, air above (m)
constexpr int kBar = 1, kAir = 2;

double frequency_for(double xi) // skin depth delta = kHeight / xi
{
    const double delta = kHeight / xi;
    return 2.0 / (delta * delta * kMu0 * kSigma) / (2.0 * std::numbers::pi);
}

// Mean potential over the conductor per ampere: (1/t) int_0^t A dy for
// J = 1/(w t), with A'(0) = 0 and A(t + g) = 0.
cplx slot_flux_linkage(double f)
{
    const double omega = 2.0 * std::numbers::pi * f;
    const cplx k = std::sqrt(cplx(0.0, omega * kMu0 * kSigma));
    const double J = 1.0 / (kWidth * kHeight);
    const cplx Ap = J / cplx(0.0, omega * kSigma);
    const cplx C = -Ap / (std::cosh(k * kHeight) + k * kGap * std::sinh(k * kHeight));
    return (Ap * kHeight + C * std::sinh(k * kHeight) / k) / kHeight;
}

// Impedance per metre from the flux linkage: the impressed field J/sigma
// drives the current 1 - j w sigma S psi.
cplx impedance(cplx psi, double f)
{
    const double omega = 2.0 * std::numbers::pi * f;
    const double area = kWidth * kHeight;
    return 1.0 / (kSigma * area) / (1.0 - cplx(0.0, omega * kSigma * area) * psi);
}

// A port on the bar (new; the port list takes it).
fem_Circuit_Port* bar_port(const char* name)
{
    auto* port = new fem_Circuit_Port;
    port->set_name(name);
    port->count_0 = port->count_1 = 1;
    port->init_pid();
    port->set_pid_0(0, kBar);
    port->set_pid_1(0, 1);
    return port;
}

class SlotProblem {
public:
    // top: the potential fixed on the air's top (Wb/m).
    SlotProblem(int ny, double f, double top_value = 0.0)
        : sys(0, "slot"), mesh(make_rectangle(2, ny, 0.0, 0.0, kWidth, kHeight + kGap))
    {
        sys.problem_type = 3;
        sys.inplane_e = false;
        sys.frequency = f;
        sys.has_ports = true;
        sys.use_direct_solver = true; // double-complex MUMPS
        sys.solver_method = 0;
        sys.bndcd_list = new fem2d_BndcdList;
        sys.solution_list = new fem2d_SolutionList;
        const std::string base = (folder.path() / "slot").string();
        std::snprintf(sys.case_name_text, sizeof sys.case_name_text, "%s", base.c_str());
        std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name,
                      "%s_primal_solution", base.c_str());
        copper.set_conduc(kSigma);
        copper.set_permeability(1.0);
        air.set_conduc(0.0);
        air.set_permeability(1.0);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            double yc = 0.0;
            for (const auto* p : t->points)
                yc += p->y / 3.0;
            t->domain_index = yc < kHeight ? kBar : kAir;
        }
        add_domains(*mesh, {DomainSpec(kBar, &copper, "bar"), DomainSpec(kAir, &air, "air")});
        bind_domains(*mesh);
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            d->conductor_identification();
            d->eddycurrent_identification();
        }
        auto* top = new fem2d_Dirichlet;
        top->id = kTop;
        top->set_value(top_value);
        sys.bndcd_list->add_dirichlet(top);
        auto* list = new fem2d_PortList;
        fem_Circuit_Port* port = bar_port("bar");
        list->head = list->tail = port;
        list->count = 1;
        sys.port_list = list;
    }
    ~SlotProblem() { detach_solution_arrays(*mesh); }
    SlotProblem(const SlotProblem&) = delete;
    SlotProblem& operator=(const SlotProblem&) = delete;

    // The first port's flux linkage per ampere; the run's output into out.
    cplx run(std::string* out = nullptr)
    {
        fem2d_EddyCurrent ec;
        testing::internal::CaptureStdout();
        try {
            EXPECT_EQ(ec.fem2d_eddy_current(&sys, mesh.get()), 0);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        return linkages().front();
    }
    // Every port's flux linkage per ampere, after a run.
    std::vector<cplx> linkages() const
    {
        std::vector<cplx> psi;
        for (const auto* port = static_cast<fem2d_PortList*>(sys.port_list)->head; port;
             port = port->next)
            psi.push_back(
                static_cast<const fem_Circuit_Param*>(port->param_list)->complex_port_value(0));
        return psi;
    }
    // A second port on the bar, after the first.
    void add_second_port()
    {
        auto* list = static_cast<fem2d_PortList*>(sys.port_list);
        fem_Circuit_Port* port = bar_port("bar again");
        list->tail->next = port;
        list->tail = port;
        ++list->count;
    }

    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem_Material copper{1};
    fem_Material air{1};
};

} // namespace

TEST(ResistanceInductanceExtraction, SlotConductorFluxLinkageConvergesToTheClosedForm)
{
    const double f = frequency_for(2.0); // two skin depths in the conductor
    const cplx exact = slot_flux_linkage(f);
    double errors[3];
    const int ny[3] = {8, 16, 32};
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(ny[m]);
        SlotProblem pb(ny[m], f);
        errors[m] = std::abs(pb.run() - exact) / std::abs(exact);
    }
    EXPECT_LT(errors[2], 2e-3);
    // Second order: halving h divides the error by about four.
    EXPECT_GT(errors[0] / errors[1], 3.0);
    EXPECT_GT(errors[1] / errors[2], 3.5);
}

TEST(ResistanceInductanceExtraction, ResistanceIsDcAtLowFrequencyAndRisesByFieldsFactor)
{
    struct Case {
        double xi;    // conductor height over skin depth
        double ratio; // R / R_dc by Field: xi (sinh 2xi + sin 2xi) / (cosh 2xi - cos 2xi)
    };
    const auto field = [](double xi) {
        return xi * (std::sinh(2 * xi) + std::sin(2 * xi)) / (std::cosh(2 * xi) - std::cos(2 * xi));
    };
    const double r_dc = 1.0 / (kSigma * kWidth * kHeight); // ohm per metre
    for (const Case& c : {Case{0.05, field(0.05)}, Case{1.0, field(1.0)}, Case{3.0, field(3.0)}}) {
        SCOPED_TRACE(c.xi);
        const double f = frequency_for(c.xi);
        // The closed-form flux linkage reproduces Field's factor exactly.
        EXPECT_NEAR(impedance(slot_flux_linkage(f), f).real() / r_dc, c.ratio, 1e-9 * c.ratio);
        SlotProblem pb(32, f);
        const double r = impedance(pb.run(), f).real();
        // h = t/16 with at most three skin depths: 1 % covers the h^2 error.
        EXPECT_NEAR(r / r_dc, c.ratio, 1e-2 * c.ratio);
    }
    EXPECT_NEAR(field(0.05), 1.0, 1e-5); // the low-frequency case is the DC resistance
}

TEST(ResistanceInductanceExtraction, PortSourceIsCreatedAndTheFileWritten)
{
    SlotProblem pb(4, 50.0);
    pb.run();
    ASSERT_NE(pb.sys.source_list, nullptr);
    ASSERT_EQ(pb.sys.source_list->sources.size(), 1u);
    const fem_Source* s = pb.sys.source_list->sources[0];
    EXPECT_EQ(s->type(), 4);
    EXPECT_EQ(std::string(s->get_name()), "bar");
    EXPECT_NEAR(s->s_value(), 1.0 / (kWidth * kHeight), 1e-9 / (kWidth * kHeight));
    EXPECT_TRUE(std::filesystem::exists(pb.folder.path() /
                                        "slot_primal_solution_lumped_resistance_inductance"));
    EXPECT_EQ(pb.sys.problem_type, 3); // the entry's flags are restored
}

TEST(ResistanceInductanceExtraction, PortWithoutConductorAreaIsRefused)
{
    SlotProblem pb(4, 50.0);
    static_cast<fem2d_PortList*>(pb.sys.port_list)->head->pid_0[0] = 77; // no such domain
    try {
        pb.run();
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 33);
    }
}

namespace {

struct PortSpec {
    const char* name;
    std::vector<int> domains;
    std::vector<int> signs;
};

// A magnetostatic problem read from its files, with ports added by hand
// (the reader's port ids are shifted against the domain ids).
class MsPorts : public ms_files::ReadProblem {
public:
    MsPorts(const ms_files::Mesh& mesh_file, const std::string& json,
            const std::vector<PortSpec>& ports)
        : ReadProblem(mesh_file, json, [](Fem2d_Sys& sys) {
              // Port and sensitivity files go beside the case, not to the working folder.
              std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name,
                            "%s_primal_solution", sys.case_name());
          })
    {
        auto* list = new fem2d_PortList;
        for (const PortSpec& p : ports) {
            auto* port = new fem_Circuit_Port;
            port->set_name(p.name);
            port->count_0 = port->count_1 = static_cast<int>(p.domains.size());
            port->init_pid();
            for (std::size_t k = 0; k < p.domains.size(); ++k) {
                port->set_pid_0(static_cast<int>(k), p.domains[k]);
                port->set_pid_1(static_cast<int>(k), p.signs[k]);
            }
            (list->tail ? list->tail->next : list->head) = port;
            list->tail = port;
            ++list->count;
        }
        delete static_cast<fem2d_PortList*>(sys->port_list);
        sys->port_list = list;
        sys->has_ports = true;
    }
    void run()
    {
        fem2d_MagnetoStatic ms;
        testing::internal::CaptureStdout();
        try {
            EXPECT_EQ(ms.fem2d_magnetostatic(sys.get(), mesh.get()), 0);
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
    }
    double L(int i, int j) const
    {
        const fem_Circuit_Port* p = static_cast<fem2d_PortList*>(sys->port_list)->head;
        for (int k = 0; k < i; ++k)
            p = p->next;
        const fem_PortParam* e = p->param_list;
        for (int k = 0; k < j; ++k)
            e = e->next;
        return static_cast<const fem_Circuit_Param*>(e)->port_value(0);
    }

    std::string output;
};

// Bars of thickness t at the bottom (domain 1) and top (domain 3) of a
// slot of width w, gap d between them (domain 2); A = 0 on the bottom.
std::string bars_json()
{
    return R"({"title": "bus bars", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "go", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "return", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
}

// File numbers, read as mm under either unit: the bars are 10 um wide (the
// inductance per length depends on the ratios only).
constexpr double kBarWidth = 0.01, kBarThickness = 0.002, kBarGap = 0.001;

ms_files::Mesh bars_mesh(int cells_per_mm)
{
    const double height = 2 * kBarThickness + kBarGap;
    return ms_files::rectangle(
        2, static_cast<int>(5 * cells_per_mm), kBarWidth, height, [](double, double y) {
            return y < kBarThickness ? 1 : (y < kBarThickness + kBarGap ? 2 : 3);
        });
}

double coax_error(int rings_per_unit)
{
    const double a = 1.0, b = 5.0;
    MsPorts pb(ms_files::coax(rings_per_unit, 5 * rings_per_unit, 1.0 / rings_per_unit),
               ms_files::coax_json(1e6), {{"coax", {1}, {1}}});
    pb.run();
    const double exact =
        kMu0 / (8 * std::numbers::pi) + kMu0 / (2 * std::numbers::pi) * std::log(b / a);
    return std::fabs(pb.L(0, 0) - exact) / exact;
}

} // namespace

TEST(InductanceExtraction, CoaxWithItsReturnConvergesToTheClosedForm)
{
    // The mean potential over the conductor per ampere is the energy
    // inductance; P1 and the polygonal rims converge as h^2.
    const double e2 = coax_error(2);
    const double e4 = coax_error(4);
    const double e8 = coax_error(8);
    EXPECT_LT(e8, 1e-3);
    EXPECT_GT(e2 / e4, 3.0);
    EXPECT_GT(e4 / e8, 3.0);
}

TEST(InductanceExtraction, BusBarPairGivesMu0TimesGapPlusTwoThirdsThicknessOverWidth)
{
    const double exact = kMu0 * (kBarGap + 2.0 * kBarThickness / 3.0) / kBarWidth;
    double errors[2];
    const int cells[2] = {2, 8};
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(cells[m]);
        MsPorts pb(bars_mesh(cells[m]), bars_json(), {{"pair", {1, 3}, {1, -1}}});
        pb.run();
        errors[m] = std::fabs(pb.L(0, 0) - exact) / exact;
        EXPECT_NE(pb.output.find("currentdensity="), std::string::npos);
    }
    // The field is one-dimensional: the nodal values are exact and only the
    // integral of the quadratic potential over the bars errs, as h^2.
    EXPECT_LT(errors[1], 1e-3);
    EXPECT_GT(errors[0] / errors[1], 12.0);
}

TEST(InductanceExtraction, TwoPortMatrixIsSymmetricAndCombinesToTheLoop)
{
    MsPorts pb(bars_mesh(8), bars_json(), {{"go", {1}, {1}}, {"back", {3}, {1}}});
    pb.run();
    const double loop = kMu0 * (kBarGap + 2.0 * kBarThickness / 3.0) / kBarWidth;
    // Symmetry holds to the solve's rounding; the loop to the h^2 error.
    EXPECT_NEAR(pb.L(0, 1), pb.L(1, 0), 1e-9 * pb.L(0, 0));
    EXPECT_NEAR(pb.L(0, 0) + pb.L(1, 1) - 2.0 * pb.L(0, 1), loop, 1e-3 * loop);
    std::ifstream in(pb.base + "_primal_solution_lumped_inductance");
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "LumpedSolution(0)");
    double values[4];
    int index = 0;
    for (int k = 0; k < 4; ++k)
        in >> index >> values[k];
    EXPECT_EQ(index, 3);
    EXPECT_NEAR(values[1], pb.L(0, 1), 1e-5 * std::fabs(pb.L(0, 1))); // "%g": 6 digits
    EXPECT_NEAR(values[2], pb.L(1, 0), 1e-5 * std::fabs(pb.L(1, 0)));
}

namespace {

// One linear motion step (step 2) of the bus bars driven by a two-sided
// current-density source (forward in the lower bar, back in the upper
// one), which makes it a terminal. Returns the step's field.
std::vector<double> bars_motion_step(bool extract, fem_Table_Multicol* table,
                                     std::string* base = nullptr)
{
    std::string json = bars_json();
    json.replace(
        json.find(R"(    "Boundary Condition")"), 0,
        R"(    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": 1e6, )"
        R"("v_type": "scalar const", "geo_type": "d", "geo_id_pos": [1], "geo_id_neg": [3]}}]},
)");
    MsPorts pb(bars_mesh(8), json, {});
    pb.sys->has_ports = false;
    fem2d_MagnetoStatic ms;
    ms.fem2d_sys = pb.sys.get();
    ms.fem2d_mesh = pb.mesh.get();
    pb.mesh->triangles->triangle_domain_identification(pb.mesh->domains, pb.sys->problem_type);
    ms.set_solution();
    ms.solution->solution_vector_allocation(pb.mesh.get(), pb.sys->problem_type, nullptr);
    testing::internal::CaptureStdout();
    {
        fem2d_DofList dofs(pb.sys.get(), pb.mesh.get());
        ms.vector_potential_variable_management(dofs);
        ms.vector_potential_solve_equation(dofs, 2, extract, table);
    }
    testing::internal::GetCapturedStdout();
    delete[] ms.x; // motion-step solves keep x for the next step
    ms.x = nullptr;
    // The step's own field and sources are back in place.
    EXPECT_EQ(pb.mesh->points->solution, ms.solution->nodal_values);
    EXPECT_EQ(pb.sys->source_list->sources[0]->s_value(), 1e6);
    if (base)
        *base = pb.base;
    if (extract) {
        EXPECT_TRUE(std::filesystem::exists(pb.base + "_primal_solution_lumped_inductance2"));
    }
    return {ms.solution->nodal_values, ms.solution->nodal_values + pb.mesh->points->count};
}

} // namespace

TEST(InductanceExtraction, MotionStepTabulatesTheTerminalSourcePortAndKeepsTheStepsField)
{
    fem_Table_Multicol table(1);
    table.ftable_allocate(3);
    const std::vector<double> with = bars_motion_step(true, &table);
    const std::vector<double> without = bars_motion_step(false, nullptr);
    EXPECT_EQ(with, without);
    const double exact = kMu0 * (kBarGap + 2.0 * kBarThickness / 3.0) / kBarWidth;
    EXPECT_NEAR(table.y_value(0, 2), exact, 1e-3 * exact); // h^2 error of the bar integrals
    EXPECT_EQ(table.x_value(2), 2.0);
    EXPECT_STREQ(table.label_x, "Motion step");
}

namespace {

// A permeable layer (mu_r = 4, domain 1, the sensitivity domain) between
// air slabs (domain 9) in [0, 1] x [0, 4]; A = 0 at the bottom and A1 at
// the top, natural sides: a one-dimensional field.
std::string layer_json(double a_top)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "layer", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "layer", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 9, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 4.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": )"
      << a_top << R"(}}]}
  }
}
)";
    return s.str();
}

// A saturating B-H curve, as a material's "mu_r".
constexpr const char* kSaturatingCurve =
    R"({"bh_curve": {"num": 5, "H": [0, 100, 200, 400, 1000], "B": [0, 0.5, 0.9, 1.2, 1.4]}})";

// The same with the layer's iron on the saturating curve.
std::string saturating_layer_json(double a_top)
{
    std::string json = layer_json(a_top);
    test_support::replace_once(json, R"("mu_r": 4.0}]})",
                               std::string(R"("mu_r": )") + kSaturatingCurve + "}]}",
                               "the layer's problem");
    return json;
}

// The layer's problem with the slabs about the layer on the saturating curve.
std::string saturating_gap_json()
{
    std::string json = layer_json(1e-3);
    test_support::replace_once(json, R"({"name": "air", "id": 1, "mu_r": 1.0})",
                               std::string(R"({"name": "air", "id": 1, "mu_r": )") +
                                   kSaturatingCurve + "}",
                               "the layer's problem");
    return json;
}

// The layer as the one sensitivity domain of a domain-oriented parameter,
// no ports; the parameter's record is returned for the test's settings.
fem2d_SenstvPrmt* sense_layer(MsPorts& pb)
{
    pb.sys->has_ports = false;
    pb.mesh->domains->get_domain_by_id(1)->sensitivity_analysis_set(true);
    pb.mesh->domains->get_domain_by_id(9)->sensitivity_analysis_set(false);
    pb.sys->senstv_prmt_list = new fem2d_SenstvPrmtList;
    auto* r = new fem2d_SenstvPrmt;
    r->domain_oriented = true;
    r->domain_ids = {1};
    pb.sys->senstv_prmt_list->add(r);
    pb.sys->senstv_prmt_list->count = 1;
    return r;
}

} // namespace

TEST(MagnetostaticSensitivity, RigidMoveOfThePermeableLayerShiftsItsPotential)
{
    // nu A' is the same in every layer, so A' = A1/7 in the air and 4 A1/7
    // in the iron; the layer moving down (the kernels' speed -1 below the
    // split height) slides its lower face down the lower slab's profile:
    // dA/dp = -A'_air on the layer's points, 0 elsewhere; exact in P1.
    const double a_top = 1e-3;
    std::string json = layer_json(a_top);
    const std::string layer = R"("name": "layer", "materialID": 2, "is_force": false)";
    json.replace(json.find(layer), layer.size(),
                 R"("name": "layer", "materialID": 2, "is_force": true)");
    MsPorts pb(ms_files::rectangle(2, 8, 1.0, 4.0,
                                   [](double, double y) { return y > 1.0 && y < 2.0 ? 1 : 9; }),
               json, {});
    sense_layer(pb)->direction[1] = 1;
    constexpr double kUntouched = 123.0; // no force computation writes it
    for (fem2d_Triangle* t = pb.mesh->triangles->head; t; t = t->next)
        t->force_x = kUntouched;
    pb.run();
    // The sensitivity road leaves out the static road's energy, force (of
    // the layer's force flag) and result file.
    EXPECT_EQ(pb.output.find(" energy in "), std::string::npos) << pb.output;
    EXPECT_FALSE(std::filesystem::exists(pb.base + ".vtk"));
    for (const fem2d_Domain* d = pb.mesh->domains->head; d; d = d->next)
        EXPECT_EQ(d->energy, 0.0) << d->id;
    for (const fem2d_Triangle* t = pb.mesh->triangles->head; t; t = t->next)
        EXPECT_EQ(t->force_x, kUntouched) << t->id;
    fem2d_Sensitivity reader(pb.sys.get(), pb.mesh.get());
    reader.read_solution_file(0, 1, 0);
    const double* primal = pb.sys->solution_list->first->nodal_values;
    for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next) {
        const double y = p->y * 1e3; // the reader scales the model's millimetres to metres
        const bool moves = y > 1.0 - 1e-9 && y < 2.0 + 1e-9;
        // Per metre of move (the model's unit is the millimetre); the file
        // carries 9 significant digits.
        const double slope = a_top / 7.0 / 1e-3;
        EXPECT_NEAR(reader.file_solution[0][p->id], moves ? -slope : 0.0, 1e-8 * slope) << y;
        // The record keeps the primal field.
        const double exact = y <= 1.0 ? a_top / 7.0 * y
                                      : (y <= 2.0 ? a_top / 7.0 * (1.0 + 4.0 * (y - 1.0))
                                                  : a_top / 7.0 * (5.0 + (y - 2.0)));
        EXPECT_NEAR(primal[p->id], exact, 1e-9 * a_top) << y;
    }
}

TEST(MagnetostaticSensitivity, NonlinearLayerIteratesFreezesAndReleasesItsReluctivity)
{
    // No closed form (the derivative solves use the frozen secant
    // reluctivity): the road's course is checked.
    MsPorts pb(ms_files::rectangle(2, 8, 1.0, 4.0,
                                   [](double, double y) { return y > 1.0 && y < 2.0 ? 1 : 9; }),
               saturating_layer_json(1e-3), {});
    sense_layer(pb);
    pb.sys->verbose = true; // the iteration lines
    pb.run();
    EXPECT_NE(pb.output.find("iteration 1, error = "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(std::string(pb.sys->primal_solution_name) + "_senstv_0_0"));
    int frozen = 0, tables = 0;
    for (const fem2d_Triangle* t = pb.mesh->triangles->head; t; t = t->next) {
        frozen += t->nu_frozen;
        tables += t->nu_table != nullptr;
    }
    EXPECT_EQ(frozen, 0);
    EXPECT_GT(tables, 0); // the layer's triangles recorded their working point
}

// The eddy-current extraction under mpirun: every rank assembles
// K + j omega M of its own triangles, factorised at the first port and
// substituted for the second (the bar again). Both ports agree with rank
// 0's road and with each other, and the first with the closed form. With a
// potential fixed on the top the ports' solves lift no fixed value on
// either road (the spread one stayed on rank 0): the same linkages.
TEST(DistributedPasses, ResistanceInductanceExtractionGivesRankZerosAnswer)
{
    struct Extracted {
        std::vector<cplx> psi;
        std::string out;
    };
    const double f = frequency_for(2.0);
    for (const double top : {0.0, 1e-3}) {
        SCOPED_TRACE(top);
        const auto run = [f, top] {
            SlotProblem pb(16, f, top);
            pb.add_second_port();
            Extracted r;
            pb.run(&r.out);
            r.psi = pb.linkages();
            return r;
        };
        Extracted spread, alone;
        if (!test_support::both_roads(1, run, spread, alone))
            continue;
        test_support::expect_spread_note(spread.out, alone.out);
        if (alone.psi.size() != 2u || spread.psi.size() != 2u) {
            ADD_FAILURE() << "two linkages expected";
            continue;
        }
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_LT(std::abs(spread.psi[k] - alone.psi[k]), 1e-10 * std::abs(alone.psi[0]))
                << "port " << k;
            EXPECT_LT(std::abs(spread.psi[k] - spread.psi[0]), 1e-10 * std::abs(alone.psi[0]))
                << "port " << k;
        }
        EXPECT_LT(std::abs(alone.psi[0] - slot_flux_linkage(f)),
                  1e-2 * std::abs(slot_flux_linkage(f)));
    }
}

// The magnetostatic sensitivity under mpirun: every rank assembles its own
// triangles' share of the primal passes and of the derivative matrix,
// factorised at the first of two parameters (the layer moving down, twice)
// and substituted for the second. The primal field agrees with rank 0's
// road to 1e-10 and the derivative files to their 9 digits, with linear
// slabs about the layer and with saturating ones: there the derivative
// varies, so the frozen reluctivities' matrix and the last Newton pass's
// Jacobian give different derivatives.
TEST(DistributedPasses, MagnetostaticSensitivityGivesRankZerosAnswer)
{
    struct Run {
        std::vector<double> primal, first, second; // by point id
        std::string out;
    };
    for (const bool saturating : {false, true}) {
        const auto run = [saturating] {
            MsPorts pb(
                ms_files::rectangle(2, 8, 1.0, 4.0,
                                    [](double, double y) { return y > 1.0 && y < 2.0 ? 1 : 9; }),
                saturating ? saturating_gap_json() : layer_json(1e-3), {});
            sense_layer(pb)->direction[1] = 1;
            auto* again = new fem2d_SenstvPrmt;
            again->domain_oriented = true;
            again->domain_ids = {1};
            again->direction[1] = 1;
            pb.sys->senstv_prmt_list->add(again);
            pb.sys->senstv_prmt_list->count = 2;
            pb.run();
            Run r;
            r.out = pb.output;
            const fem2d_Solution* record = pb.sys->solution_list->first;
            r.primal.assign(record->nodal_values, record->nodal_values + pb.mesh->points->count);
            fem2d_Sensitivity reader(pb.sys.get(), pb.mesh.get());
            reader.read_solution_file(0, 1, 0);
            r.first = reader.file_solution[0];
            reader.read_solution_file(0, 1, 1);
            r.second = reader.file_solution[0];
            return r;
        };
        Run spread, alone;
        if (!test_support::both_roads(1, run, spread, alone))
            continue;
        test_support::expect_spread_note(spread.out, alone.out);
        EXPECT_EQ(spread.primal.size(), alone.primal.size());
        EXPECT_EQ(spread.second.size(), alone.second.size());
        EXPECT_LT(test_support::relative_difference(spread.primal, alone.primal), 1e-10)
            << saturating;
        EXPECT_LT(test_support::relative_difference(spread.first, alone.first), 1e-8) << saturating;
        EXPECT_LT(test_support::relative_difference(spread.second, alone.first), 1e-8)
            << saturating;
        EXPECT_GT(*std::max_element(alone.first.begin(), alone.first.end()) -
                      *std::min_element(alone.first.begin(), alone.first.end()),
                  0.0)
            << saturating;
    }
}
