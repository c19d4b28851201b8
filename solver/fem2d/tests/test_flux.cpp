// Flux object: a capacitor port against eps0 w / d, the mean potential of a
// conductor, the cotree source base's sum rule, cut fluxes, the phase table,
// the d-q flux at theta = 0, the induced voltage, the Ld/Lq row and the
// object's construction and copy.
#include "fem2d_Flux.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Source.h"
#include "support/mesh_fixtures.h"
#include "support/post_fixtures.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using post_fixtures::kEps0;
using post_fixtures::rectangle_problem;

namespace {

constexpr int kEdgeEnds[3][2] = {{0, 1}, {0, 2}, {1, 2}};

// phi = y / d between plates of width w; the top plate's points carry panel
// reference 7, a Dirichlet entry "top" on panel 7 and a port record for it.
// The crossing weights make the sum of the weighted Whitney functions of a
// triangle the gradient of chi, the P1 function that is 1 on the plate's
// points, so the kernel sums int eps grad phi . grad chi = the outward flux
// eps dphi/dy w = +eps0 w / d on the plate at potential 1: the charge, positive.
TEST(Flux, CapacitorPortGivesEps0WOverDInFemtofarad)
{
    const double w = 2.0, d = 0.5;
    for (double unit : {1.0, 1e-3}) {
        SCOPED_TRACE(testing::Message() << "unit " << unit);
        auto pr = rectangle_problem(6, 4, w, d, 0, unit);
        pr->set_nodal([&](double, double y) { return y / d; });
        for (fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
            if (p->y > d - 1e-12)
                p->reference = 7;
        pr->sys.bndcd_list = new fem2d_BndcdList;
        auto* top = new fem2d_Dirichlet;
        top->id = 7;
        top->panel_ref = 7;
        top->set_name("top");
        pr->sys.bndcd_list->add_dirichlet(top);
        fem_Circuit_Port port;
        auto* record = new fem_Circuit_Param;
        record->set_name("top");
        record->count_0 = 1;
        record->init_pid();
        record->set_pid_0(0, 7);
        port.param_list = record;
        fem2d_Flux flux(&pr->sys, pr->mesh.get());
        testing::internal::CaptureStdout();
        flux.nodal_element_flux_integration(&port);
        const std::string out = testing::internal::GetCapturedStdout();
        const double c = kEps0 * w / d * 1e15; // fF per metre of depth
        // Exact P1 integrals of a linear field: rounding only.
        EXPECT_NEAR(record->value, c, 1e-12 * c);
        EXPECT_NE(out.find("[, top], value = "), std::string::npos);
        // The reserved-id form counts entries 944..983 only.
        EXPECT_EQ(flux.nodal_element_flux_integration(), 0.0);
        top->id = 944;
        for (fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
            if (p->reference == 7)
                p->reference = 944;
        EXPECT_NEAR(flux.nodal_element_flux_integration() * 1e15 / unit, c, 1e-12 * c);
        port.delete_param_list();
    }
}

// The top plate's points, reached from the triangles below them: the nodal
// form sums the kernel over the listed triangles (s1 = +eps0 w / d, as for
// the port above) and gives -s1, the edge form the potential difference
// along the plate (0 on an equipotential).
TEST(Flux, MarkedPointSetOnAPlateCarriesItsCharge)
{
    const double w = 2.0, d = 0.5;
    auto pr = rectangle_problem(4, 2, w, d, 0, 1e-2);
    pr->set_nodal([&](double, double y) { return y / d; });
    std::vector<long> elements;
    std::vector<short> counts;
    std::vector<std::vector<long>> points;
    for (fem2d_Triangle* t = pr->mesh->triangles->head; t; t = t->next) {
        std::vector<long> on_top;
        for (const fem2d_Point* p : t->points)
            if (p->y > d - 1e-12)
                on_top.push_back(p->id);
        if (on_top.empty())
            continue;
        elements.push_back(t->id);
        counts.push_back(static_cast<short>(on_top.size()));
        points.push_back(on_top);
    }
    std::vector<long*> point_ids;
    for (auto& v : points)
        point_ids.push_back(v.data());
    fem2d_Flux flux(&pr->sys, pr->mesh.get());
    double q = 0.0;
    flux.nodal_element_flux_integration(static_cast<int>(elements.size()), elements.data(),
                                        counts.data(), point_ids.data(), &q);
    const double c = kEps0 * w / d;
    EXPECT_NEAR(q, -c, 1e-12 * c);
    double v = 1.0;
    flux.edge_element_flux_integration(static_cast<int>(elements.size()), elements.data(),
                                       counts.data(), point_ids.data(), &v);
    EXPECT_EQ(v, 0.0);
    long bad_point = 999;
    long* bad_ids[] = {&bad_point};
    short one[] = {1};
    EXPECT_THROW(flux.nodal_element_flux_integration(1, elements.data(), one, bad_ids, &q),
                 yException2D);
}

// The sensitivity of the plate's charge to a y move of the marked points
// (the row below the plate) is the central difference of the terminal flux.
TEST(Flux, SensitiveFluxIsTheDerivativeOfThePlateCharge)
{
    const double w = 2.0, d = 0.5;
    auto pr = rectangle_problem(4, 4, w, d, 0);
    pr->set_nodal([&](double x, double y) { return y / d + 0.3 * x * y; });
    const double row = d * 3.0 / 4.0;
    for (fem2d_Point* p = pr->mesh->points->head; p; p = p->next) {
        p->reference = p->y > d - 1e-12 ? 944 : 0;
        p->label = std::fabs(p->y - row) < 1e-12 ? 1 : 0;
    }
    pr->sys.bndcd_list = new fem2d_BndcdList;
    auto* top = new fem2d_Dirichlet;
    top->id = 944;
    top->set_name("top");
    pr->sys.bndcd_list->add_dirichlet(top);
    fem_Circuit_Port port;
    auto* record = new fem_Circuit_Param;
    port.param_list = record;
    fem2d_Flux flux(&pr->sys, pr->mesh.get());
    testing::internal::CaptureStdout();
    flux.sensitive_flux_integration(&port);
    testing::internal::GetCapturedStdout();
    const double sensitivity = record->value / 1e15;
    // h = 1e-6 of the plate gap: truncation ~1e-12, rounding ~1e-10 relative.
    const double h = 1e-6;
    const auto move = [&](double dy) {
        for (fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
            if (p->label != 0)
                p->y += dy;
    };
    move(h);
    const double q_plus = flux.flux_linked_to_terminal(944);
    move(-2.0 * h);
    const double q_minus = flux.flux_linked_to_terminal(944);
    move(h);
    const double fd = (q_plus - q_minus) / (2.0 * h);
    ASSERT_NE(fd, 0.0);
    EXPECT_NEAR(sensitivity, fd, 1e-6 * std::fabs(fd));
    port.delete_param_list();
}

TEST(Flux, UniformPotentialConductorLinksPotentialTimesArea)
{
    auto pr = rectangle_problem(3, 2, 1.5, 0.8, 2);
    pr->domain->conductor_flag = true;
    pr->set_nodal([](double, double) { return 5.0; });
    fem2d_Flux flux(&pr->sys, pr->mesh.get());
    testing::internal::CaptureStdout();
    EXPECT_NEAR(flux.flux_linked_to_conductor_1(1), 5.0 * 1.5 * 0.8, 1e-13);
    EXPECT_EQ(flux.flux_linked_to_conductor_1(99), 0.0); // no triangle carries it
    long ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    double mean = 0.0;
    flux.flux_linked_to_conductor_1(12, ids, &mean);
    EXPECT_NEAR(mean, 5.0, 1e-13);
    long bad[] = {12};
    EXPECT_THROW(flux.flux_linked_to_conductor_1(1, bad, &mean), yException2D);
    testing::internal::GetCapturedStdout();
}

// q0 - q1 + q2 (along the local edges) = signed area / conductor area. The
// unit current leaves through the conductor's cut: one boundary edge with a
// link record, which stays out of the tree.
TEST(Flux, CotreeSourceBaseSatisfiesItsSumRuleInEveryTriangle)
{
    auto pr = rectangle_problem(5, 4, 2.0, 1.0, 2);
    pr->domain->conductor_flag = true;
    fem2d_Edge* cut = mesh_fixtures::edge_between(*pr->mesh, 0, 1);
    ASSERT_NE(cut, nullptr);
    cut->link_obj = new fem2d_LinkObj;
    fem2d_Flux flux(&pr->sys, pr->mesh.get());
    testing::internal::CaptureStdout();
    flux.flux_linked_to_conductor_0(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("on port: eg->v_value = "), std::string::npos);
    const double total_area = 2.0;
    for (fem2d_Triangle* t = pr->mesh->triangles->head; t; t = t->next) {
        SCOPED_TRACE(testing::Message() << "triangle " << t->id);
        const double sign[3] = {1.0, -1.0, 1.0};
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double o = t->edges[k]->p1 == t->points[kEdgeEnds[k][0]] ? 1.0 : -1.0;
            sum += sign[k] * o * t->edges[k]->aux_value;
            EXPECT_GT(t->edges[k]->label, 0); // tree (1) or assigned cotree (2)
        }
        const double x[3] = {t->points[0]->x, t->points[1]->x, t->points[2]->x};
        const double y[3] = {t->points[0]->y, t->points[1]->y, t->points[2]->y};
        const double signed_area =
            0.5 * ((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
        EXPECT_NEAR(sum, signed_area / total_area, 1e-14);
    }
}

TEST(Flux, ConductorWithoutHolesHasNoCutFluxAndASingularSystemIsReported)
{
    auto pr = rectangle_problem(2, 2, 1.0, 1.0, 2);
    pr->domain->conductor_flag = true;
    pr->set_nodal([](double x, double y) { return x + y; });
    double rows[2][1] = {{1.0}, {0.0}};
    double* link_matrix[2] = {rows[0], rows[1]};
    fem2d_Flux flux(&pr->sys, pr->mesh.get(), 1, link_matrix);
    EXPECT_EQ(flux.max_induced_voltage, 0.0);
    EXPECT_EQ(flux.flux_d, 0.0);
    EXPECT_EQ(flux.flux_q, 0.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(flux.flux_linked_to_cuts(1), 0.0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" flux across the cuts = 0.000000e+00, n_triagles=0\n"), std::string::npos);

    rows[0][0] = 0.0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(flux.flux_linked_to_cuts(1), yException2D);
    testing::internal::GetCapturedStdout();
}

// Five one-column conductors along x with phi = (x - 1)^2: column means
// 0.5, 0.5, 2.5, 6.5, 12.5 (the P1 mean of a column is the mean of its two
// edge values). Sources "A", "AA", "B", "a", "A1".
struct PhaseProblem {
    Fem2d_Sys sys{0, "phase_case"};
    fem_Material copper{2};
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::vector<double> nodal;
    fem_Source sources[5] = {fem_Source(2), fem_Source(2), fem_Source(2), fem_Source(2),
                             fem_Source(2)};

    PhaseProblem()
    {
        sys.verbose = false;
        copper.sigma = 5.8e7;
        copper.mu = post_fixtures::kMu0;
        mesh = mesh_fixtures::make_rectangle(5, 2, 0.0, 0.0, 5.0, 1.0);
        std::vector<mesh_fixtures::DomainSpec> specs;
        const char* names[5] = {"A", "AA", "B", "a", "A1"};
        for (int k = 0; k < 5; ++k)
            specs.emplace_back(k + 1, &copper, std::string("coil") + std::to_string(k));
        mesh_fixtures::add_domains(*mesh, specs);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            const double cx = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
            t->domain_index = static_cast<int>(cx) + 1;
        }
        mesh_fixtures::bind_domains(*mesh);
        int k = 0;
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next, ++k) {
            d->conductor_flag = true;
            d->set_num_element_dofs(3);
            sources[k].set_name(const_cast<char*>(names[k]));
            sources[k].parallel_paths = 2;
            d->sources.push_back(&sources[k]);
        }
        nodal.assign(static_cast<std::size_t>(mesh->points->count), 0.0);
        set_scale(1.0);
        mesh->points->solution = nodal.data();
    }
    ~PhaseProblem()
    {
        mesh->points->solution = nullptr;
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            d->sources.clear();
        for (fem_Source& s : sources)
            s.set_name(nullptr);
    }
    void set_scale(double f)
    {
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            nodal[p->id] = f * (p->x - 1.0) * (p->x - 1.0);
    }
};

TEST(Flux, PhaseTableTakesExactNamesAndReturnConductorsCancel)
{
    PhaseProblem pr;
    fem2d_Flux flux(&pr.sys, pr.mesh.get());
    double a = 1, b = 1, c = 1;
    testing::internal::CaptureStdout();
    flux.domain_flux_integration_1(0, &a, &b, &c);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(a, 0.0, 1e-13); // "A" and "AA" cancel; "a" and "A1" are no phase
    EXPECT_NEAR(b, 2.5, 1e-13);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(pr.sys.parallel_paths, 2.0);
}

// theta = 0 (time step 0): flux_d = 2/3 (psiA - psiB/2 - psiC/2) and
// flux_q = 2/3 (-psiB + psiC) sqrt(3)/2; the voltage uses the time of one
// mechanical degree, 1 / (360 f / p).
TEST(Flux, DqFluxAtThetaZeroAndTheInducedVoltageMaximum)
{
    PhaseProblem pr;
    pr.sys.frequency = 50.0;
    pr.sys.pole_pairs = 4;
    pr.sys.sector_number = 2;
    fem2d_Flux flux(&pr.sys, pr.mesh.get());
    testing::internal::CaptureStdout();
    flux.domain_flux_integration_1(0);
    EXPECT_EQ(flux.max_induced_voltage_(), 0.0);
    EXPECT_NEAR(flux.flux_after[1], 2.5, 1e-13);
    EXPECT_NEAR(flux.flux_d, 2.0 / 3.0 * (-1.25), 1e-13);
    EXPECT_NEAR(flux.flux_q, 2.0 / 3.0 * (-2.5) * std::sqrt(3.0) / 2.0, 1e-13);
    pr.set_scale(3.0);
    flux.domain_flux_integration_1(1);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(flux.flux_before[1], 2.5, 1e-13);
    EXPECT_NEAR(flux.flux_after[1], 7.5, 1e-12);
    const double dt = 1.0 / (360.0 * 50.0 / 4.0);
    const double e = 5.0 / dt * 2.0 / 2.0; // sector number 2, parallel paths 2
    EXPECT_NEAR(flux.max_induced_voltage_(), e, 1e-12 * e);
    EXPECT_EQ(pr.sys.rotor_angle, 0.0);
}

TEST(Flux, FluxFilesCarryTheirHeadersAndTheLdLqRow)
{
    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys(0, "flux_files");
    sys.target_current = 10.0;
    sys.target_theta = 30.0;
    sys.rotor_angle = 0.0;
    const std::string project = folder.path().string() + "/";
    std::snprintf(sys.project_folder, sizeof sys.project_folder, "%s", project.c_str());
    fem2d_Flux flux(&sys, nullptr);
    const std::string base = project + "case";
    testing::internal::CaptureStdout();
    flux.register_flux_file(base.c_str());
    flux.register_InducedVoltage_file("ignored");
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(flux.file_name, (base + "_Fulx.txt").c_str());
    double values[3] = {1.0, 2.0, 3.0};
    flux.register_fluxdq_vtk(values, 0.4, 0.6, 3);
    flux.register_back_EMF(1, values);
    flux.close_field_file();
    flux.close_voltage_file();
    flux.close_field_file(); // harmless twice

    std::ifstream in(base + "_Fulx.txt");
    std::string header, row;
    std::getline(in, header);
    std::getline(in, row);
    EXPECT_EQ(header, "flux A   flux B   flux C  flux_d   flux_q    Lq     Ld     pos  ");
    std::istringstream cols(row);
    double v[8];
    for (double& x : v)
        cols >> x;
    const double alpha = 30.0 / 180.0 * std::numbers::pi;
    // Printed with %e: 7 significant digits.
    EXPECT_NEAR(v[5], 0.6 / (10.0 * 1.414 * std::cos(alpha)), 1e-6 * v[5]);
    EXPECT_NEAR(v[6], 0.4 / (10.0 * 1.414 * std::sin(alpha)), 1e-6 * v[6]);
    EXPECT_EQ(v[7], 0.0);
    std::ifstream volt(project + "table_InducedVoltage.txt");
    std::getline(volt, header);
    EXPECT_EQ(header, "time   phaseA   phaseB   phaseC");
    EXPECT_THROW(flux.register_ldlq_vtk(values, 3), yException2D);
    const std::string missing = project + "none/x";
    testing::internal::CaptureStdout();
    EXPECT_THROW(flux.register_ldlq_file(missing.c_str()), yException2D);
    testing::internal::GetCapturedStdout();
}

TEST(Flux, AssignmentGivesTheTargetItsOwnBufferAndName)
{
    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys(0, "copy");
    fem2d_Flux source(&sys, nullptr, 0.5);
    const std::string base = (folder.path() / "c").string();
    testing::internal::CaptureStdout();
    source.register_ldlq_file(base.c_str());
    testing::internal::GetCapturedStdout();
    source.close_ldlq_file();
    source.elm_mtx()[3][4] = 7.0;
    fem2d_Flux target(&sys, nullptr);
    target = source;
    EXPECT_NE(target.elm_mtx(), source.elm_mtx());
    EXPECT_EQ(target.elm_mtx()[3][4], 7.0);
    EXPECT_NE(target.file_name, source.file_name);
    EXPECT_STREQ(target.file_name, source.file_name);
    EXPECT_EQ(target.phase_mode, 1);
}

// Two Dirichlet entries beside a one-record port: only the first pair is
// used; the walk stops at the shorter chain.
TEST(Flux, PortEntriesStopAtTheShorterChain)
{
    auto pr = rectangle_problem(2, 2, 1.0, 1.0, 0);
    pr->sys.bndcd_list = new fem2d_BndcdList;
    fem2d_Edge* cut = mesh_fixtures::edge_between(*pr->mesh, 0, 1);
    cut->link_obj = new fem2d_LinkObj;
    cut->link_obj->value = 2.0;
    for (int k = 0; k < 2; ++k) {
        auto* d = new fem2d_Dirichlet;
        d->id = 944 + k;
        d->cut_edge = cut;
        d->cut_orientation = -1.0;
        pr->sys.bndcd_list->add_dirichlet(d);
    }
    fem_Circuit_Port port;
    auto* record = new fem_Circuit_Param;
    port.param_list = record;
    fem2d_Flux flux(&pr->sys, pr->mesh.get());
    flux.edge_element_flux_register(&port);
    EXPECT_EQ(record->value_2, 2.0 * 1e15); // the charge: minus the flux into the terminal
    testing::internal::CaptureStdout();
    flux.sensitive_flux_integration(&port); // no marked point: zero sensitivity
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(record->value, 0.0);
    port.delete_param_list();
}

// More linked conductor edges than links: only the first linked edge's row
// matches the link, so the cut current is its source value alone; the
// extra rows are neither written past the system nor used.
TEST(Flux, CutRowsAreBoundedByTheLinkCount)
{
    auto pr = rectangle_problem(3, 1, 3.0, 1.0, 2);
    pr->domain->conductor_flag = true;
    pr->set_nodal([](double x, double) { return x; });
    std::vector<fem2d_Edge*> linked;
    for (fem2d_Edge* e = pr->mesh->edges->head; e; e = e->next)
        if (e->triangle2 == nullptr && linked.size() < 3) {
            e->link_obj = new fem2d_LinkObj;
            e->link_obj->n_link = 1;
            e->link_obj->cut_ids = new int[1]{1};
            e->link_obj->coefficients = new double[1]{1.0};
            linked.push_back(e);
        }
    double rows[2][1] = {{1.0}, {0.5}};
    double* link_matrix[2] = {rows[0], rows[1]};
    fem2d_Flux flux(&pr->sys, pr->mesh.get(), 1, link_matrix);
    testing::internal::CaptureStdout();
    flux.flux_linked_to_conductor_0(1);
    // The cotree source values the rows carry, set by hand.
    const auto cut_flux = [&](double first, double extra) {
        linked[0]->aux_value = first;
        for (std::size_t k = 1; k < linked.size(); ++k)
            linked[k]->aux_value = extra * static_cast<double>(k);
        return flux.flux_linked_to_cuts(1);
    };
    const double base = cut_flux(1.5, 7.0);
    const double other_extras = cut_flux(1.5, -40.0);
    const double doubled = cut_flux(3.0, 7.0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: flux across the cuts of domain 1: edge"), std::string::npos);
    ASSERT_NE(base, 0.0);
    EXPECT_EQ(other_extras, base); // the same operations on the same values
    // The flux is linear in the cut current, which is the first row's value.
    EXPECT_NEAR(doubled, 2.0 * base, 1e-14 * std::fabs(base));
}

TEST(Flux, PortWithoutCurrentDensityIsRefused)
{
    auto pr = rectangle_problem(2, 2, 1.0, 1.0, 2);
    pr->domain->conductor_flag = true;
    fem_Circuit_Port port;
    port.name = new char[4]{'a', 'i', 'r', '\0'};
    auto* record = new fem_Circuit_Param;
    record->set_name("air");
    record->value = 3.0;
    port.param_list = record;
    fem2d_Flux flux(&pr->sys, pr->mesh.get());
    testing::internal::CaptureStdout();
    EXPECT_THROW(flux.domain_flux_integration(&port, 1), yException2D);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: port air: no conductor carries a current-density source"),
              std::string::npos);
    EXPECT_EQ(record->value, 3.0);
    port.delete_param_list();
}

} // namespace
