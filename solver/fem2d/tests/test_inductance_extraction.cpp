// Inductance and resistance-inductance extraction against closed forms.
// The resistance-inductance case is a conductor at the bottom of a slot
// (iron walls: natural conditions; A = 0 across the slot top): the field is
// one-dimensional, A = J/(j w sigma) + C cosh(k y) in the conductor and
// linear in the air above it, and Field's formula gives the skin-effect
// rise of the resistance. Linear triangles converge as h^2.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_PortList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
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

class SlotProblem {
public:
    SlotProblem(int ny, double f)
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
        sys.bndcd_list->add_dirichlet(top);
        auto* list = new fem2d_PortList;
        auto* port = new fem_Circuit_Port;
        port->set_name("bar");
        port->count_0 = port->count_1 = 1;
        port->init_pid();
        port->set_pid_0(0, kBar);
        port->set_pid_1(0, 1);
        list->head = list->tail = port;
        list->count = 1;
        sys.port_list = list;
    }
    ~SlotProblem()
    {
        mesh->points->solution = mesh->points->solution_imag = nullptr;
        mesh->edges->solution = mesh->edges->solution_imag = nullptr;
        mesh->edges->source = mesh->edges->source_imag = nullptr;
    }
    SlotProblem(const SlotProblem&) = delete;
    SlotProblem& operator=(const SlotProblem&) = delete;

    cplx run()
    {
        fem2d_EddyCurrent ec;
        testing::internal::CaptureStdout();
        try {
            EXPECT_EQ(ec.fem2d_eddy_current(&sys, mesh.get()), 0);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
        const auto* port = static_cast<fem2d_PortList*>(sys.port_list)->head;
        return static_cast<const fem_Circuit_Param*>(port->param_list)->complex_port_value(0);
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
