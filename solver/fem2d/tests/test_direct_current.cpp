// The steady-current formulation through its run entry: a conducting bar
// driven through a voltage terminal. The potential varies along x only,
// where P1 elements are exact at the nodes, so the tolerances cover the
// rounding of the assembly and the direct solve.
#include "support/h_field_runs.h"
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_LinEqn.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DirectCurrent.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Flux.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// The sum of a link's coefficients: its value is that times the one cut's
// value, with the sign of the edge's orientation across the cut.
double link_coefficients(const fem2d_LinkObj& link)
{
    double sum = 0.0;
    for (int k = 0; k < link.n_link; ++k)
        sum += link.coefficients[k];
    return sum;
}

constexpr int kVoltageSource = 2;
// Nodal values are exact up to the rounding of a small direct solve.
constexpr double kNodalExact = 1e-9;

// A bar [0, L] x [0, w] of conductivity sigma: the left end is the
// terminal of a voltage source, the right end grounded (unless not
// grounded: then no Dirichlet entry).
class Bar {
public:
    Bar(double L_, double w_, double sigma, double V_, bool grounded = true)
        : L(L_), w(w_), V(V_), sys(0, "dc_case"), mesh(make_rectangle(10, 3, 0.0, 0.0, L_, w_))
    {
        sys.problem_type = 1;
        sys.verbose = false;
        sys.use_direct_solver = true;
        sys.bndcd_list = new fem2d_BndcdList;
        sys.solution_list = new fem2d_SolutionList;
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution;
        sys.source_list = new fem_SourceList;
        auto* source = new fem_Source(2); // owned by the source list
        source->set_type(kVoltageSource);
        source->set_value(V);
        source->set_panel_id(kLeft);
        sys.source_list->sources.push_back(source);
        if (grounded) {
            auto* ground = new fem2d_Dirichlet;
            ground->id = kRight;
            sys.bndcd_list->add_dirichlet(ground);
            ++sys.bndcd_list->num_dirichlet;
        }
        const std::string base = (folder.path() / "dc_case").string();
        std::snprintf(sys.case_name_text, sizeof sys.case_name_text, "%s", base.c_str());
        material.sigma = sigma;
        add_domains(*mesh, {DomainSpec(0, &material)});
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain_index = 0;
        bind_domains(*mesh);
        mesh->domains->head->conductor_identification();
    }
    ~Bar() { detach_solution_arrays(*mesh); }

    // A source of the given kind bound to the bar's domain (its terminal
    // side too when panel >= 0), as the reader binds an item's "geo_id" or
    // "dom_id"; owned by the source list.
    fem_Source* add_domain_source(int type, double value, int panel = -1)
    {
        auto* s = new fem_Source(2);
        s->set_type(type);
        s->set_value(value);
        if (panel >= 0)
            s->set_panel_id(panel);
        fem2d_Domain* d = mesh->domains->head;
        d->area = L * w; // as the reader measures it
        s->set_domain_id(d->id);
        d->set_source(s);
        d->set_source_dir(1);
        sys.source_list->sources.push_back(s);
        return s;
    }

    int run(std::string* out = nullptr)
    {
        fem2d_DirectCurrent dc;
        testing::internal::CaptureStdout();
        int status = -1;
        try {
            status = dc.fem2d_direct_current(&sys, mesh.get());
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        return status;
    }
    int files_with(const std::string& extension) const
    {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            n += entry.path().extension() == extension;
        return n;
    }
    double max_error_linear() const
    {
        const double* u = mesh->points->solution;
        double worst = 0.0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            worst = std::max(worst, std::fabs(u[p->id] - V * (1.0 - p->x / L)));
        return worst;
    }

    double L, w, V;
    ombrelix_test::TempFolder folder;
    fem_Material material{2};
    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
};

} // namespace

TEST(DirectCurrent, BarHasALinearPotentialAndItsResistance)
{
    const double L = 0.5, w = 0.1, sigma = 5.8e7, V = 0.01;
    Bar bar(L, w, sigma, V);
    ASSERT_EQ(bar.run(), 0);
    EXPECT_LT(bar.max_error_linear(), kNodalExact * V);
    // The current through the grounded end gives R = L / (sigma w) per
    // metre of depth.
    // sigma du/dn on the grounded end, n outward: -V / R, the current
    // leaving the source through the bar.
    fem2d_Flux flux(&bar.sys, bar.mesh.get());
    const double R = L / (sigma * w);
    EXPECT_NEAR(flux.flux_linked_to_terminal(kRight), -V / R, 1e-9 * V / R);
    // The terminal entry made for the source is gone again.
    EXPECT_EQ(bar.sys.bndcd_list->num_dirichlet, 1);
    ASSERT_NE(bar.sys.bndcd_list->dirichlet_head, nullptr);
    EXPECT_EQ(bar.sys.bndcd_list->dirichlet_head->next, nullptr);
    EXPECT_EQ(bar.sys.bndcd_list->dirichlet_head->id, kRight);
}

TEST(DirectCurrent, OnlyFormulationOneWritesTheResultFile)
{
    struct Case {
        int formulation;
        int result_files; // the current density goes to the source-result file
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.formulation);
        Bar bar(0.5, 0.1, 1.0e6, 1.0);
        bar.sys.formulation = c.formulation;
        ASSERT_EQ(bar.run(), 0);
        EXPECT_EQ(bar.files_with(".korsrc"), c.result_files);
        EXPECT_EQ(bar.files_with(".korres"), 0);
        EXPECT_EQ(bar.sys.bndcd_list->num_dirichlet, 1); // terminals removed
    }
}

TEST(DirectCurrent, CurrentSourceRunsTheHOrientedStepAndRestoresTheDensity)
{
    // A Current source's terminal is held at 1 V, as the voltage source of
    // 1 V holds it, so both runs find the same normalised density; the
    // current run scales it by the source current for the h-oriented solve
    // and back, which must leave it as it was (up to two roundings).
    Bar by_voltage(0.5, 0.1, 1.0e6, 1.0);
    by_voltage.sys.formulation = 1;
    ASSERT_EQ(by_voltage.run(), 0);
    Bar by_current(0.5, 0.1, 1.0e6, 1.0);
    by_current.sys.source_list->sources[0]->set_type(1);
    by_current.sys.source_list->sources[0]->set_value(4.0);
    by_current.sys.formulation = 1;
    ASSERT_EQ(by_current.run(), 0);
    EXPECT_EQ(by_current.files_with(".korsrc"), 1);
    EXPECT_EQ(by_current.sys.bndcd_list->num_dirichlet, 1);
    const fem2d_Solution& a = *by_voltage.sys.solution_list->first;
    const fem2d_Solution& b = *by_current.sys.solution_list->first;
    ASSERT_EQ(a.num_edges, b.num_edges);
    double largest = 0.0;
    for (int i = 0; i < a.num_edges; ++i)
        largest = std::max(largest, std::fabs(a.edge_source[i]));
    ASSERT_GT(largest, 0.0);
    for (int i = 0; i < a.num_edges; ++i)
        EXPECT_NEAR(b.edge_source[i], a.edge_source[i], 1e-12 * largest) << i;
}

// The h-oriented field of a steady source's run (its Dirichlet entries off
// in the potential's solve): the current density fixes only H's gradient,
// and a conductor that no fixed value holds takes zero mean over its area,
// each piece for itself, whatever point the solve grounds. Strips carrying
// the current I between their ends: H = J0 (y - yc) in a piece of centre
// yc, J0 its current over its width. Held sides keep their values: H = J0
// y + c.
TEST(DirectCurrent, HOrientedFieldOfAnUnheldConductorHasZeroMean)
{
    using h_field::Strip;
    const struct {
        const char* name;
        double gap; // the insulating rows |y| < gap / 2 between two strips
        bool held = false;
    } cases[] = {{"one strip", 0.0},
                 {"two strips beside an insulating gap", 0.25},
                 {"its sides held", 0.0, true}};
    const double I = 2.0, c = 5.0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Strip strip("2.0", 0, k.gap);
        const double width = Strip::kHalf - k.gap / 2; // of each piece
        const double j0 = I / (k.gap > 0.0 ? 2.0 : 1.0) / (k.gap > 0.0 ? width : 2 * Strip::kHalf);
        if (k.held) {
            strip.hold(kTop, j0 * Strip::kHalf + c);
            strip.hold(kBottom, -j0 * Strip::kHalf + c);
        }
        ASSERT_EQ(strip.solve(), 0) << strip.output;
        const double* h = strip.sys.solution_list->last->nodal_values;
        ASSERT_NE(h, nullptr);
        double worst = 0.0;
        for (const fem2d_Point* p = strip.mesh->points->head; p; p = p->next) {
            if (std::fabs(p->y) < k.gap / 2)
                continue; // inside the gap: no unknown
            const double centre = k.gap > 0.0 ? std::copysign(k.gap / 2 + width / 2, p->y) : 0.0;
            worst =
                std::max(worst, std::fabs(h[p->id] - j0 * (p->y - centre) - (k.held ? c : 0.0)));
        }
        EXPECT_LT(worst, 1e-9 * (j0 * Strip::kHalf + c));
    }
}

// The h-oriented field is out of plane: a domain's out-of-plane current
// (a density, or a current spread over the domain) has no term in it, nor
// has the domain that a terminal names. A Current source of 4 A drives the
// field of the grounded bar, which those sources on the bar leave as it is.
TEST(DirectCurrent, HOrientedFieldTakesNoLoadsFromTheDomainsSources)
{
    const auto field = [](int extra_type, bool on_terminal) {
        Bar bar(0.5, 0.1, 5.8e7, 0.01);
        bar.sys.formulation = 1;
        bar.sys.source_list->sources[0]->set_type(1);
        bar.sys.source_list->sources[0]->set_value(4.0);
        if (extra_type > 0)
            bar.add_domain_source(extra_type, extra_type == 1 ? 3.0 : 1.0e6,
                                  on_terminal ? kRight : -1);
        EXPECT_EQ(bar.run(), 0);
        const double* h = bar.mesh->points->solution;
        return std::vector<double>(h, h + bar.mesh->points->count);
    };
    const std::vector<double> plain = field(0, false);
    ASSERT_TRUE(std::any_of(plain.begin(), plain.end(), [](double v) { return v != 0.0; }));
    const struct {
        const char* name;
        int type;
        bool on_terminal;
    } cases[] = {{"a current density", 4, false},
                 {"a current bound to the domain", 1, false},
                 {"a terminal naming the domain", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(test_support::relative_difference(field(c.type, c.on_terminal), plain), 1e-12);
    }
}

// A Current bound to a domain alone has no terminal, so the steady current
// does not see it: it neither starts the h-oriented solve nor scales the
// density, wherever it stands in the source list. The bar driven by its
// ends (held at 0 and 1 V, or a voltage terminal and the ground) runs no
// h-oriented solve with a domain's Current of 1 A or 3 A, as without one;
// the bar driven by a Current terminal takes that terminal's current
// alone, with a domain's Current of 3 A listed before it or without one,
// and its field (held at 0 by the ground) doubles with the current.
TEST(DirectCurrent, HOrientedFieldFollowsTheTerminalsNotADomainsCurrent)
{
    enum class Drive { held_ends, voltage_terminal, current_terminal };
    struct Solved {
        std::vector<double> field, density;
    };
    const auto run = [](Drive drive, double terminal_current, double domain_current) {
        Bar bar(0.5, 0.1, 5.8e7, 1.0);
        bar.sys.formulation = 1;
        std::vector<fem_Source*>& sources = bar.sys.source_list->sources;
        if (drive == Drive::held_ends) {
            delete sources[0];
            sources.clear();
            auto* held = new fem2d_Dirichlet;
            held->id = kLeft;
            held->set_value(1.0);
            bar.sys.bndcd_list->add_dirichlet(held);
            ++bar.sys.bndcd_list->num_dirichlet;
        } else if (drive == Drive::current_terminal) {
            sources[0]->set_type(1);
            sources[0]->set_value(terminal_current);
        }
        if (domain_current != 0.0) {
            bar.add_domain_source(1, domain_current);
            std::rotate(sources.begin(), sources.end() - 1, sources.end()); // listed first
        }
        Solved r;
        EXPECT_EQ(bar.run(), 0);
        r.field.assign(bar.mesh->points->solution,
                       bar.mesh->points->solution + bar.mesh->points->count);
        const fem2d_Solution& s = *bar.sys.solution_list->first;
        r.density.assign(s.edge_source, s.edge_source + s.num_edges);
        return r;
    };
    const auto same = [](const Solved& a, const Solved& b) {
        EXPECT_LT(test_support::relative_difference(a.field, b.field), 1e-12);
        EXPECT_LT(test_support::relative_difference(a.density, b.density), 1e-12);
    };
    for (const Drive drive : {Drive::held_ends, Drive::voltage_terminal}) {
        SCOPED_TRACE(drive == Drive::held_ends ? "ends held at 0 and 1 V" : "a voltage terminal");
        const Solved plain = run(drive, 0.0, 0.0);
        ASSERT_TRUE(std::any_of(plain.density.begin(), plain.density.end(),
                                [](double v) { return v != 0.0; }));
        for (const double amperes : {1.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << "a domain's Current of " << amperes << " A");
            same(run(drive, 0.0, amperes), plain);
        }
    }
    SCOPED_TRACE("a Current terminal");
    const Solved two = run(Drive::current_terminal, 2.0, 0.0);
    ASSERT_TRUE(std::any_of(two.field.begin(), two.field.end(), [](double v) { return v != 0.0; }));
    {
        SCOPED_TRACE("a domain's Current of 3 A listed first");
        same(run(Drive::current_terminal, 2.0, 3.0), two);
    }
    const Solved four = run(Drive::current_terminal, 4.0, 0.0);
    std::vector<double> doubled = two.field;
    for (double& h : doubled)
        h *= 2.0;
    EXPECT_LT(test_support::relative_difference(four.field, doubled), 1e-12);
}

// Formulation 2 runs formulation 0's potential and then formulation 1's,
// with the current density and the h-oriented solve it drives: a Current
// source's run leaves formulation 1's field.
TEST(DirectCurrent, BothFormulationsLeaveTheHOrientedFieldOfTheCurrent)
{
    std::vector<double> fields[2];
    for (const int formulation : {1, 2}) {
        SCOPED_TRACE(formulation);
        Bar bar(0.5, 0.1, 1.0e6, 1.0);
        bar.sys.formulation = formulation;
        bar.sys.source_list->sources[0]->set_type(1);
        bar.sys.source_list->sources[0]->set_value(4.0);
        ASSERT_EQ(bar.run(), 0);
        const double* h = bar.mesh->points->solution;
        fields[formulation - 1].assign(h, h + bar.mesh->points->count);
    }
    EXPECT_TRUE(std::any_of(fields[0].begin(), fields[0].end(), [](double v) { return v != 0.0; }));
    EXPECT_LT(test_support::relative_difference(fields[1], fields[0]), 1e-12);
}

TEST(DirectCurrent, ParametricRunChainsOneSolutionPerSample)
{
    // The grounded end's potential is swept over 0, 1, 2 V with the
    // terminal at V: the potential is V + (g - V) x / L in sample g.
    const double L = 0.5, V = 3.0;
    Bar bar(L, 0.1, 1.0e6, V);
    auto* p = new fem_Param; // owned by the system
    p->set_name("g");
    const double samples[] = {0.0, 1.0, 2.0};
    p->sampling("table", samples, 3);
    p->is_bound = true;
    p->value_ptr = &bar.sys.bndcd_list->dirichlet_head->value_;
    bar.sys.parameters.push_back(p);
    fem2d_DirectCurrent dc;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dc.parametric_analysis(&bar.sys, bar.mesh.get()), 0);
    testing::internal::GetCapturedStdout();
    const fem2d_SolutionList& list = *bar.sys.solution_list;
    std::vector<const fem2d_Solution*> chain;
    for (const fem2d_Solution* s = list.first; s; s = s->next)
        chain.push_back(s);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(list.last, chain.back());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double g = samples[i];
        double worst = 0.0;
        for (const fem2d_Point* pt = bar.mesh->points->head; pt; pt = pt->next)
            worst = std::max(worst,
                             std::fabs(chain[i]->nodal_values[pt->id] - (V + (g - V) * pt->x / L)));
        EXPECT_LT(worst, kNodalExact * V);
    }
}

TEST(DirectCurrent, WrongProblemTypeReturnsOneWithItsMessage)
{
    Bar bar(1.0, 1.0, 1.0, 1.0);
    bar.sys.problem_type = 0;
    fem2d_DirectCurrent dc;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dc.fem2d_direct_current(&bar.sys, bar.mesh.get()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Direct Current solver: problem definition incompatible\n");
    EXPECT_EQ(bar.sys.solution_list->first->nodal_values, nullptr);
}

TEST(DirectCurrent, CopiesOwnTheirConstraintEquations)
{
    fem2d_DirectCurrent a;
    auto* e = new Fem_LinEqn(2);
    e->dof[0] = 3;
    e->dof[1] = 4;
    e->coeff[0] = 1.0;
    e->coeff[1] = -1.0;
    e->rhs = 2.5;
    a.constraint_equations.push_back(e);
    const fem2d_DirectCurrent b(a);
    fem2d_DirectCurrent c;
    c.constraint_equations.push_back(new Fem_LinEqn(1)); // replaced by the assignment
    c = a;
    for (const fem2d_DirectCurrent* copy : {&b, static_cast<const fem2d_DirectCurrent*>(&c)}) {
        ASSERT_EQ(copy->constraint_equations.size(), 1u);
        const Fem_LinEqn* q = copy->constraint_equations[0];
        EXPECT_NE(q, e);
        EXPECT_EQ(q->ndof, 2);
        EXPECT_EQ(q->dof[1], 4);
        EXPECT_EQ(q->coeff[1], -1.0);
        EXPECT_EQ(q->rhs, 2.5);
    }
    EXPECT_THROW(a.vector_potential_solver(), yException2D); // no system to solve
}

TEST(DirectCurrent, DualPathGivesTheBarResistanceForATerminalCurrent)
{
    // The bar driven by a Current source of I on its left end, the right end
    // grounded, the long sides insulated (Neumann). The current function has
    // J = I / w uniform, exact in P1, so the dual energy is 1/2 R I^2 with
    // R = L / (sigma w) per metre of depth, the terminal potential 2 W / I
    // equals the primal one for that current, and every link of the cut
    // carries I.
    const double L = 0.5, w = 0.1, sigma = 1.0e6, I = 3.0;
    const double R = L / (sigma * w);
    auto make_bar = [&](Bar& bar) {
        fem_Source* s = bar.sys.source_list->sources[0];
        s->set_type(1); // Current
        s->set_value(I);
        for (int id : {kTop, kBottom}) {
            auto* n = new fem2d_Neumann;
            n->id = id;
            bar.sys.bndcd_list->add_neumann(n);
            ++bar.sys.bndcd_list->num_neumann;
        }
        // The panels and their sources, as the problem reader links them.
        fem2d_LineList::build_line_list(bar.mesh.get());
        bar.mesh->lines->assign_sources(bar.sys.source_list, bar.mesh->lines);
    };

    // Primal: the current terminal drives I, which leaves through the
    // ground; the terminal's potential over I gives the resistance.
    Bar primal(L, w, sigma, 1.0);
    make_bar(primal);
    ASSERT_EQ(primal.run(), 0);
    fem2d_Flux flux(&primal.sys, primal.mesh.get());
    EXPECT_NEAR(flux.flux_linked_to_terminal(kRight), -I, 1e-9 * I);
    const fem2d_Point* left = primal.mesh->points->head; // at x = 0
    ASSERT_EQ(left->x, 0.0);
    const double primal_R = primal.mesh->points->solution[left->id] / I;
    EXPECT_NEAR(primal_R, R, 1e-9 * R);

    Bar bar(L, w, sigma, 1.0);
    make_bar(bar);
    const std::string dual = (bar.folder.path() / "dc_dual_solution").string();
    std::snprintf(bar.sys.dual_solution_name, sizeof bar.sys.dual_solution_name, "%s",
                  dual.c_str());
    bar.sys.use_direct_solver = false; // symmetric storage for the constraint; CG
    bar.sys.max_iterations = 10000;
    bar.sys.tolerance = 1e-12;
    fem2d_DirectCurrent dc;
    dc.sys = &bar.sys;
    dc.mesh = bar.mesh.get();
    dc.set_solution();
    dc.solution->solution_vector_allocation(bar.mesh.get(), 1, nullptr);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        testing::internal::CaptureStdout();
        dc.vector_potential_solver();
        const std::string out = testing::internal::GetCapturedStdout();
        // One constraint, made by the first run and found by the second.
        ASSERT_EQ(dc.constraint_equations.size(), 1u);
        EXPECT_NE(out.find(run == 0 ? "test=0 \n" : "test=1 \n"), std::string::npos);
        EXPECT_DOUBLE_EQ(dc.constraint_equations[0]->rhs, I);
        double energy = 0.0;
        for (const fem2d_Domain* d = bar.mesh->domains->head; d; d = d->next)
            energy += d->energy;
        // CG to a relative residual of 1e-12 on a field exact in P1.
        EXPECT_NEAR(2.0 * energy / (I * I), R, 1e-8 * R);
        EXPECT_NEAR(2.0 * energy / I, primal_R * I, 1e-8 * R * I); // the terminal potential
        int linked = 0;
        for (const fem2d_Edge* e = bar.mesh->edges->head; e; e = e->next)
            if (e->link_obj) {
                ++linked;
                // the cut carries +I
                EXPECT_NEAR(e->link_obj->value, link_coefficients(*e->link_obj) * I, 1e-8 * I);
            }
        EXPECT_GT(linked, 0);
        EXPECT_TRUE(std::filesystem::exists(dual));
        EXPECT_EQ(bar.sys.bndcd_list->num_dirichlet, 1); // terminal entries removed
    }
}

// The primal potential under mpirun: every rank assembles the stiffness of
// its own triangles, rank 0 lifting the source terminal's and the ground's
// values, in formulations 0, 1 and 2. In the last two a Current source of
// 4 A drives the h-oriented solve that follows, whose resistivity
// stiffness the ranks assemble too: held by the ground, and between two
// Current terminals with no ground (the field grounded and centred), each
// also with sources on the bar's domain (the terminals naming it, a
// current density and a magnet), which load the field with nothing; a
// voltage source drives none and leaves no nodal field. The nodal field
// left on the mesh (the h-oriented one when it ran), the current density,
// the energies and, where the nodal field is the potential, the grounded
// end's flux agree with rank 0's road.
TEST(DistributedPasses, DirectCurrentPotentialGivesRankZerosAnswer)
{
    struct Solved {
        std::vector<double> potential;
        std::vector<double> density;
        std::vector<double> energies;
        double current = 0.0;
        std::string out;
    };
    struct Case {
        int formulation;
        bool current_source;
        bool grounded = true;
        bool domain_sources = false;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{1, true}, Case{1, true, false},
                         Case{2, true}, Case{1, true, true, true}, Case{1, true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "formulation " << c.formulation
                                        << (c.current_source ? ", a current source" : "")
                                        << (c.grounded ? "" : " between two terminals, no ground")
                                        << (c.domain_sources ? ", the domain's sources" : ""));
        const auto run = [c] {
            Bar bar(0.5, 0.1, 5.8e7, 0.01, c.grounded);
            bar.sys.formulation = c.formulation;
            if (c.current_source) {
                bar.sys.source_list->sources[0]->set_type(1);
                bar.sys.source_list->sources[0]->set_value(4.0);
            }
            if (!c.grounded) {
                auto* out = new fem_Source(2); // owned by the source list
                out->set_type(1);
                out->set_value(4.0);
                out->set_panel_id(kRight);
                bar.sys.source_list->sources.push_back(out);
            }
            if (c.domain_sources) {
                // The terminals naming the bar, a current density and a
                // magnet. The potential takes the magnet's in-plane load,
                // sigma M w = 5.8 A through the bar's ends, as much as the
                // terminal's current: the terminal's potential, solved from
                // the two, is no small difference of large ones (a magnet of
                // 1e5 A/m drove 5.8e11 A, and the roads' rounding of it
                // showed in the 4 A left).
                fem2d_Domain* d = bar.mesh->domains->head;
                for (fem_Source* s : bar.sys.source_list->sources) {
                    s->set_domain_id(d->id);
                    d->set_source(s);
                }
                d->set_source_dir(1);
                bar.add_domain_source(4, 1.0e6);
                fem_Source* magnet = bar.add_domain_source(6, 0.0);
                magnet->set_value(0, 1.0e-6);
                magnet->set_value(1, 2.0e-7);
            }
            Solved r;
            EXPECT_EQ(bar.run(&r.out), 0);
            r.potential.assign(bar.mesh->points->solution,
                               bar.mesh->points->solution + bar.mesh->points->count);
            const fem2d_Solution& s = *bar.sys.solution_list->first;
            if (s.edge_source)
                r.density.assign(s.edge_source, s.edge_source + s.num_edges);
            for (const fem2d_Domain* d = bar.mesh->domains->head; d; d = d->next)
                r.energies.push_back(d->energy);
            fem2d_Flux flux(&bar.sys, bar.mesh.get());
            r.current = flux.flux_linked_to_terminal(kRight);
            return r;
        };
        Solved spread, alone;
        if (!test_support::both_roads(1, run, spread, alone))
            continue;
        test_support::expect_spread_note(spread.out, alone.out, true);
        if (fem_MpiTeam::world_size() > 1) {
            EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
                << spread.out;
            // One note per spread system: the potential's (twice in formulation
            // 2; a Current terminal's potential is solved at 1 V and at 0 V),
            // and the h-oriented field's.
            const std::string note = "ranks assemble their own blocks";
            std::size_t notes = 0;
            for (std::size_t at = spread.out.find(note); at != std::string::npos;
                 at = spread.out.find(note, at + 1))
                ++notes;
            const std::size_t potentials =
                (c.formulation == 2 ? 2u : 1u) * (c.current_source ? 2u : 1u);
            EXPECT_EQ(notes, potentials + (c.current_source ? 1u : 0u)) << spread.out;
        }
        EXPECT_EQ(spread.potential.size(), alone.potential.size());
        EXPECT_LT(test_support::relative_difference(spread.potential, alone.potential), 1e-10);
        EXPECT_EQ(spread.density.size(), alone.density.size());
        EXPECT_LT(test_support::relative_difference(spread.density, alone.density), 1e-10);
        EXPECT_EQ(spread.energies.size(), alone.energies.size());
        EXPECT_TRUE(!alone.energies.empty() && alone.energies[0] > 0.0);
        EXPECT_LT(test_support::relative_difference(spread.energies, alone.energies), 1e-10);
        if (!c.current_source) {
            EXPECT_NEAR(spread.current, alone.current, 1e-10 * std::fabs(alone.current));
        }
        const bool field = std::any_of(alone.potential.begin(), alone.potential.end(),
                                       [](double v) { return v != 0.0; });
        EXPECT_EQ(field, c.formulation == 0 || c.current_source);
        if (c.formulation == 0) { // the current leaves the source through the bar
            EXPECT_LT(alone.current, 0.0);
        }
    }
}
