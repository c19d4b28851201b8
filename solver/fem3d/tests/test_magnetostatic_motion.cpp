// The slip-boundary steps of the magnetostatic vector potential on a
// cylinder: a magnetised rotor (r < 0.5, M along x) turns in 30-degree
// steps inside a stator of air with an iron quarter at its rim, over the
// sliding interface r = 0.5. Every position's field in the stator equals
// the static solve of the mesh turned to that position (1e-8), a full turn
// gives the field of the start back, and the mesh, the magnet and the
// pairing are at rest afterwards, also after a cancel.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Motion.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "support/cancelling_progress.h"
#include "support/cylinder_mesh.h"
#include "temp_folder.h"

#include "fem_MpiTeam.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSteps = 12;
constexpr double kStepDegrees = 30.0;
constexpr double kMagnetisation = 8.0e5;

// B(H) = mu0 H + 0.8 (2 / pi) atan(H / 400): saturating near 0.8 T.
std::string saturable_iron()
{
    std::string h, b;
    int n = 0;
    for (double v :
         {0.0, 50.0, 100.0, 200.0, 400.0, 800.0, 1500.0, 3000.0, 6000.0, 1.2e4, 3e4, 1e5, 1e6}) {
        const double bv =
            1.2566370614359e-6 * v + 0.8 * 2.0 / std::numbers::pi * std::atan(v / 400.0);
        h += (n ? ", " : "") + std::to_string(v);
        b += (n ? ", " : "") + std::to_string(bv);
        ++n;
    }
    return R"({"bh_curve": {"num": )" + std::to_string(n) + R"(, "H": [)" + h + R"(], "B": [)" + b +
           "]}}";
}

std::string problem_json(int steps, double magnet_angle, bool force, double step_degrees,
                         bool saturable, bool sleeve = false)
{
    const double mx = kMagnetisation * std::cos(magnet_angle),
                 my = kMagnetisation * std::sin(magnet_angle);
    return R"({"title": "rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": )" +
           std::string(sleeve ? "4" : "3") + R"(, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "rotor", "materialID": 1, "is_force": )" +
           std::string(force ? "true" : "false") + R"(, "is_eddycurrent": false},
    {"id": 3, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "sleeve", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": )" +
           (saturable ? saturable_iron() : std::string("20.0")) + R"(}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": )" +
           std::string(sleeve ? "2" : "1") + R"(, "mov_domains": )" +
           std::string(sleeve ? "[2, 4]" : "[2]") + R"(,
    "type": "rotation", "steps_motion": )" +
           std::to_string(steps) + R"(, "slip_boundary": true,
    "rotation": {"rotation_angle": )" +
           std::to_string(step_degrees) + R"(, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [)" +
           std::to_string(mx) + ", " + std::to_string(my) +
           R"(, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
}

// The rotor problem read from its files, turned by `turns` steps before
// any solve (rotor points and pairing), with the magnet given along the
// turned x axis.
struct RotorProblem {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    std::string printed;

    RotorProblem(int steps, int turns, bool force = false, int phi_cells = kSteps,
                 double step_degrees = kStepDegrees, bool saturable = false, bool sleeve = false)
    {
        std::vector<double> phi;
        for (int j = 0; j < phi_cells; ++j)
            phi.push_back(j * 2.0 * std::numbers::pi / phi_cells);
        voluna_test::write_cylinder_prbmsh(
            base + ".prbmsh", {0.0, 0.25, 0.5, 0.75, 1.0}, phi, {0.0, 0.5, 1.0},
            [phi_cells, sleeve](int i, int j, int) {
                return sleeve && i == 1 ? 4 : i < 2 ? 2 : i == 3 && 4 * j < phi_cells ? 3 : 1;
            },
            [](int, int, int, int) { return 0; }, [](int i) { return i == 2 ? 20 : 0; });
        const double turn = turns * step_degrees * std::numbers::pi / 180.0;
        std::ofstream(base + ".json")
            << problem_json(steps, turn, force, step_degrees, saturable, sleeve);
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        fem3d_Parser parser;
        parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
        printed = testing::internal::GetCapturedStdout();
        if (turns == 0)
            return;
        std::set<fem3d_Point*> rotor;
        for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
            if (el->domain_id == 2 || el->domain_id == 4)
                for (int k = 0; k < 4; ++k)
                    rotor.insert(el->vertices[k]);
        const fem3d_Point centre;
        const double axis[3] = {0.0, 0.0, 1.0};
        for (fem3d_Point* p : rotor)
            p->self_rotation(turn, &centre, axis);
        sys.bndcd_list->slip.head->update_matching_edges(1);
    }

    // The solve's status; what it printed goes to `printed`, also when it
    // throws (the exception then passes on).
    int solve()
    {
        fem3d_MagnetoStatic ms;
        testing::internal::CaptureStdout();
        int status = -1;
        try {
            status = ms.fem3d_magnetostatic(&sys, &mesh);
        } catch (...) {
            printed += testing::internal::GetCapturedStdout();
            throw;
        }
        printed += testing::internal::GetCapturedStdout();
        return status;
    }

    std::vector<fem3d_Solution*> records() const
    {
        std::vector<fem3d_Solution*> r;
        for (fem3d_Solution* s = sys.solution_list->head; s; s = s->next)
            r.push_back(s);
        return r;
    }

    // B (T) of the stator's elements from a record's edge values.
    std::vector<double> stator_field(const fem3d_Solution* record) const
    {
        std::vector<double> b;
        for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
            if (el->domain_id == 2)
                continue;
            double v[3];
            el->tetra->curl_field(v, 0.0, 0.0, 0.0, record->edge, nullptr);
            b.insert(b.end(), v, v + 3);
        }
        return b;
    }
};

// The torques a solve printed, in order.
std::vector<double> torques(const std::string& printed)
{
    std::vector<double> t;
    for (std::size_t at = printed.find(" torque = "); at != std::string::npos;
         at = printed.find(" torque = ", at + 1))
        t.push_back(std::stod(printed.substr(at + 10)));
    return t;
}

void expect_same_field(const std::vector<double>& a, const std::vector<double>& b, double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    double scale = 0.0;
    for (double x : a)
        scale = std::max(scale, std::fabs(x));
    ASSERT_GT(scale, 0.0);
    double worst = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        worst = std::max(worst, std::fabs(a[k] - b[k]));
    EXPECT_LT(worst, tolerance * scale) << "largest |B| " << scale;
}

} // namespace

TEST(MagnetostaticMotion, EverySlipPositionIsTheStaticSolveOfTheTurnedMesh)
{
    RotorProblem sweep(kSteps, 0);
    std::vector<std::array<double, 3>> rest;
    for (const fem3d_Point* p = sweep.mesh.points->head; p; p = p->next)
        rest.push_back({p->x, p->y, p->z});
    ASSERT_EQ(sweep.solve(), 0) << sweep.printed;
    const std::vector<fem3d_Solution*> records = sweep.records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kSteps + 1));
    // The field changes with the position (the iron quarter), and a full
    // turn gives the start back.
    const std::vector<double> start = sweep.stator_field(records.front());
    const std::vector<double> quarter = sweep.stator_field(records[3]);
    double change = 0.0;
    for (std::size_t k = 0; k < start.size(); ++k)
        change = std::max(change, std::fabs(start[k] - quarter[k]));
    EXPECT_GT(change, 1e-3);
    expect_same_field(start, sweep.stator_field(records.back()), 1e-8);
    for (int position : {1, 5}) {
        SCOPED_TRACE(position);
        RotorProblem turned(0, position);
        ASSERT_EQ(turned.solve(), 0) << turned.printed;
        ASSERT_EQ(turned.records().size(), 1u);
        expect_same_field(turned.stator_field(turned.records().front()),
                          sweep.stator_field(records[position]), 1e-8);
    }
    // At rest again: the points, the magnet's direction.
    std::size_t k = 0;
    for (const fem3d_Point* p = sweep.mesh.points->head; p; p = p->next, ++k) {
        ASSERT_NEAR(p->x, rest[k][0], 1e-12);
        ASSERT_NEAR(p->y, rest[k][1], 1e-12);
    }
    const fem_Source* magnet = sweep.sys.source_list->sources.front();
    EXPECT_NEAR(magnet->value(0), kMagnetisation, 1e-6);
    EXPECT_NEAR(magnet->value(1), 0.0, 1e-6);
}

// The rotor's side of the sliding surface (a moving sleeve around the
// magnet) at every position: each slave edge's stored value is its
// master's times the pairing's weight, the edges running against their
// masters (weight -1) among them, so the sleeve's field and energy are
// those of the static solve of the turned mesh (they were not: the stored
// value dropped the weight, and the sleeve's energy read 20 % high).
TEST(MagnetostaticMotion, SlaveEdgesCarryTheirMastersValueWithThePairingsWeight)
{
    RotorProblem sweep(2, 0, false, kSteps, kStepDegrees, false, true);
    ASSERT_EQ(sweep.solve(), 0) << sweep.printed;
    const std::vector<fem3d_Solution*> records = sweep.records();
    ASSERT_EQ(records.size(), 3u);
    const auto sleeve_field = [](const Fem3d_Mesh& mesh, const fem3d_Solution* record) {
        std::vector<double> b;
        for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
            if (el->domain_id != 4)
                continue;
            double v[3];
            el->tetra->curl_field(v, 0.0, 0.0, 0.0, record->edge, nullptr);
            b.insert(b.end(), v, v + 3);
        }
        return b;
    };
    int against = 0;
    for (int position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        RotorProblem turned(0, position, false, kSteps, kStepDegrees, false, true);
        ASSERT_EQ(turned.solve(), 0) << turned.printed;
        // The sweep's pairing of this position, on its turned mesh.
        const double angle = position * kStepDegrees * std::numbers::pi / 180.0;
        fem3d_Motion* motion = sweep.sys.motions->head;
        if (position > 0) {
            sweep.mesh.update_mesh_rotation(motion, angle, nullptr);
            sweep.sys.bndcd_list->slip.head->update_matching_edges(1);
        }
        const fem3d_Solution* record = records[position];
        for (const fem3d_Edge* e = sweep.mesh.edges->head; e; e = e->next) {
            if (!e->master)
                continue;
            const double master = e->master->sign() * record->edge[e->master->edge()->id];
            EXPECT_NEAR(record->edge[e->id], master, 1e-12 * std::fabs(master) + 1e-30)
                << "edge " << e->id;
            against += e->master->sign() < 0.0 && master != 0.0 ? 1 : 0;
        }
        expect_same_field(turned.stator_field(turned.records().front()), sweep.stator_field(record),
                          1e-8);
        const std::vector<double> a = sleeve_field(sweep.mesh, record);
        const std::vector<double> b = sleeve_field(turned.mesh, turned.records().front());
        expect_same_field(b, a, 1e-8);
        if (position > 0) {
            sweep.mesh.restore_moved_mesh();
            sweep.sys.bndcd_list->slip.head->update_matching_edges(1);
        }
    }
    EXPECT_GT(against, 0);
}

// The virtual-work layer of a force domain does not cross the split
// sliding interface, so its force would read 0: refused before any solve.
TEST(MagnetostaticMotion, TheForceOfADomainBehindASlidingBoundaryIsRefused)
{
    RotorProblem problem(2, 0, true);
    testing::internal::CaptureStdout();
    try {
        fem3d_MagnetoStatic ms;
        ms.fem3d_magnetostatic(&problem.sys, &problem.mesh);
        ADD_FAILURE() << "no refusal";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("not available in this build"), std::string::npos) << e.message;
        EXPECT_NE(e.message.find("sliding boundary"), std::string::npos) << e.message;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(problem.records().size(), 1u);
}

// A magnet (r < 0.25) that a moving air sleeve (0.25 < r < 0.5) parts
// from the sliding boundary: its virtual-work layer lies in the sleeve, and
// the torque about the axis at every slip position is that of the static
// solve of the mesh turned there.
TEST(MagnetostaticMotion, TheTorqueOfAMagnetInsideTheSlidingBoundaryIsTheStaticOne)
{
    RotorProblem sweep(3, 0, true, kSteps, kStepDegrees, false, true);
    ASSERT_EQ(sweep.solve(), 0) << sweep.printed;
    const std::vector<double> swept = torques(sweep.printed);
    ASSERT_EQ(swept.size(), 4u) << sweep.printed;
    for (int position : {0, 1, 3}) {
        SCOPED_TRACE(position);
        RotorProblem turned(0, position, true, kSteps, kStepDegrees, false, true);
        ASSERT_EQ(turned.solve(), 0) << turned.printed;
        const std::vector<double> t = torques(turned.printed);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_GT(std::fabs(t[0]), 0.0);
        EXPECT_NEAR(swept[position], t[0], 1e-6 * std::fabs(t[0]));
    }
    EXPECT_GT(std::fabs(swept[1] - swept[0]), 1e-3 * std::fabs(swept[0]));
}

// The magnet is the only source of a linear problem, so the energy is
// quadratic in M: a half turn (M reversed, the mesh mapped onto itself)
// gives the start's torque. Twelve 30-degree slip steps of the magnet in
// its sleeve: the torque has the period of 180 degrees to the printed
// digits, through the pairings across the negative x axis, and it changes
// within a period (the iron quarter).
TEST(MagnetostaticMotion, TheTorqueOfAWholeTurnHasThePeriodOfAHalfTurn)
{
    RotorProblem sweep(kSteps, 0, true, kSteps, kStepDegrees, false, true);
    ASSERT_EQ(sweep.solve(), 0) << sweep.printed;
    const std::vector<double> t = torques(sweep.printed);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(kSteps + 1));
    const int half = kSteps / 2;
    for (int k = 0; k <= half; ++k)
        EXPECT_NEAR(t[k + half], t[k], 1e-6 * std::fabs(t[k])) << "position " << k;
    const auto [low, high] = std::minmax_element(t.begin(), t.end());
    EXPECT_GT(*high - *low, 0.2 * std::fabs(*high));
}

// Steps of two master levels (10 degrees on a 5-degree grid): turned
// slave points land on both sides of the polar angle's jump at the
// negative x axis and still find their masters; four steps turn the rotor
// by 40 degrees, which the static solve of the turned mesh confirms.
TEST(MagnetostaticMotion, StepsOfTwoGridLevelsPairAcrossTheNegativeXAxis)
{
    RotorProblem sweep(4, 0, false, 72, 10.0);
    ASSERT_EQ(sweep.solve(), 0) << sweep.printed;
    const std::vector<fem3d_Solution*> records = sweep.records();
    ASSERT_EQ(records.size(), 5u);
    RotorProblem turned(0, 4, false, 72, 10.0);
    ASSERT_EQ(turned.solve(), 0) << turned.printed;
    expect_same_field(turned.stator_field(turned.records().front()),
                      sweep.stator_field(records.back()), 1e-8);
}

// Saturable iron: every position is solved by Newton passes from zero and
// equals the static (Newton) solve of the mesh turned to it.
TEST(MagnetostaticMotion, SaturableIronIsSolvedByNewtonAtEveryPosition)
{
    RotorProblem sweep(2, 0, false, kSteps, kStepDegrees, true);
    ASSERT_EQ(sweep.solve(), 0) << sweep.printed;
    EXPECT_NE(sweep.printed.find("Non linear problem will be solved."), std::string::npos);
    const std::vector<fem3d_Solution*> records = sweep.records();
    ASSERT_EQ(records.size(), 3u);
    RotorProblem turned(0, 2, false, kSteps, kStepDegrees, true);
    ASSERT_EQ(turned.solve(), 0) << turned.printed;
    expect_same_field(turned.stator_field(turned.records().front()),
                      sweep.stator_field(records.back()), 1e-6);
    // Saturation changes the field: the linear iron of mu_r 20 gives another.
    RotorProblem linear(0, 2);
    ASSERT_EQ(linear.solve(), 0) << linear.printed;
    const std::vector<double> a = linear.stator_field(linear.records().front());
    const std::vector<double> b = turned.stator_field(turned.records().front());
    double change = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        change = std::max(change, std::fabs(a[k] - b[k]));
    EXPECT_GT(change, 1e-3);
}

// A cancel at a position ends the steps there, with the mesh, the magnet
// and the pairing at rest again, and the finished positions' records whole
// (they wait out of memory during the sweep).
TEST(MagnetostaticMotion, ACancelledSweepLeavesTheMeshAtRest)
{
    RotorProblem sweep(kSteps, 0);
    std::vector<std::array<double, 3>> rest;
    for (const fem3d_Point* p = sweep.mesh.points->head; p; p = p->next)
        rest.push_back({p->x, p->y, p->z});
    voluna_test::CancellingProgress progress(3);
    int context = 0;
    sweep.sys.context = reinterpret_cast<ISolverContext*>(&context);
    sweep.sys.progress = &progress;
    const int status = sweep.solve();
    sweep.sys.context = nullptr;
    sweep.sys.progress = nullptr;
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(progress.messages.empty());
    EXPECT_EQ(progress.messages.back(), "Solving for the 2/13 moving step");
    const std::vector<fem3d_Solution*> records = sweep.records();
    ASSERT_EQ(records.size(), 3u);
    RotorProblem turned(0, 1);
    ASSERT_EQ(turned.solve(), 0) << turned.printed;
    ASSERT_NE(records[1]->edge, nullptr);
    expect_same_field(turned.stator_field(turned.records().front()), sweep.stator_field(records[1]),
                      1e-8);
    std::size_t k = 0;
    for (const fem3d_Point* p = sweep.mesh.points->head; p; p = p->next, ++k) {
        ASSERT_NEAR(p->x, rest[k][0], 1e-12);
        ASSERT_NEAR(p->y, rest[k][1], 1e-12);
    }
    const fem_Source* magnet = sweep.sys.source_list->sources.front();
    EXPECT_NEAR(magnet->value(0), kMagnetisation, 1e-6);
    EXPECT_NEAR(magnet->value(1), 0.0, 1e-6);
    // At rest, every slave point lies on its master again.
    for (const fem3d_Point* p : sweep.sys.bndcd_list->slip.head->slave_points) {
        ASSERT_NE(p->master, nullptr);
        const fem3d_Point* m = p->master->point();
        EXPECT_LT(std::hypot(p->x - m->x, p->y - m->y, p->z - m->z), 1e-9);
    }
}

namespace {

// A host whose cancel query throws at its n-th question: an error out of
// the middle of a sweep.
class FailingProgress : public voluna_test::CancellingProgress {
public:
    explicit FailingProgress(int n) : CancellingProgress(n + 1), n_(n) {}
    bool isCanceled() override
    {
        if (++asked_ >= n_)
            throw std::runtime_error("the host failed");
        return false;
    }

private:
    int n_;
    int asked_ = 0;
};

} // namespace

// An error at the fourth position passes on with the mesh at rest and the
// finished positions' records whole: the second position's field is the
// static solve's of the mesh turned there.
TEST(MagnetostaticMotion, AnErrorInASweepGivesBackTheFinishedRecords)
{
    RotorProblem sweep(kSteps, 0);
    std::vector<std::array<double, 3>> rest;
    for (const fem3d_Point* p = sweep.mesh.points->head; p; p = p->next)
        rest.push_back({p->x, p->y, p->z});
    FailingProgress progress(4);
    int context = 0;
    sweep.sys.context = reinterpret_cast<ISolverContext*>(&context);
    sweep.sys.progress = &progress;
    EXPECT_THROW(sweep.solve(), std::runtime_error);
    sweep.sys.context = nullptr;
    sweep.sys.progress = nullptr;
    const std::vector<fem3d_Solution*> records = sweep.records();
    ASSERT_EQ(records.size(), 4u);
    for (const fem3d_Solution* r : records) {
        EXPECT_NE(r->edge, nullptr);
        EXPECT_NE(r->nodal, nullptr);
    }
    RotorProblem turned(0, 2);
    ASSERT_EQ(turned.solve(), 0) << turned.printed;
    expect_same_field(turned.stator_field(turned.records().front()), sweep.stator_field(records[2]),
                      1e-8);
    std::size_t k = 0;
    for (const fem3d_Point* p = sweep.mesh.points->head; p; p = p->next, ++k) {
        ASSERT_NEAR(p->x, rest[k][0], 1e-12);
        ASSERT_NEAR(p->y, rest[k][1], 1e-12);
    }
}

namespace {

struct SlipSweep {
    int status = -1;
    std::vector<std::vector<double>> fields; // every position's B, tetrahedron by tetrahedron
    std::string out;
};

SlipSweep slip_sweep(int steps, bool saturable, bool sleeve)
{
    RotorProblem sweep(steps, 0, sleeve, kSteps, kStepDegrees, saturable, sleeve);
    SlipSweep r;
    r.status = sweep.solve();
    r.out = sweep.printed;
    for (const fem3d_Solution* record : sweep.records()) {
        std::vector<double>& b = r.fields.emplace_back();
        for (fem3d_Element* el = sweep.mesh.elements->head; el && record->edge; el = el->next) {
            double v[3];
            el->tetra->curl_field(v, 0.0, 0.0, 0.0, record->edge, nullptr);
            b.insert(b.end(), v, v + 3);
        }
    }
    return r;
}

int newton_lines(const std::string& out)
{
    int lines = 0;
    for (std::size_t at = out.find("nonlinear iteration error/tolerance"); at != std::string::npos;
         at = out.find("nonlinear iteration error/tolerance", at + 1))
        ++lines;
    return lines;
}

} // namespace

// Under mpirun every slip position's linear solve, or each of its Newton
// passes, is assembled by every rank for its own tetrahedra (the turned
// rotor's corners and the re-paired slave edges' masters and weights
// packed anew at each position): the magnet turning past the iron quarter,
// the same in saturable iron, and the magnet in its sleeve as a force
// domain. Every position's field agrees with rank 0 assembling alone to
// 1e-10, the Newton passes and the torques too.
TEST(DistributedSolves, SlipSweepPositionsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        int steps;
        bool saturable;
        bool sleeve;
    };
    const Case cases[] = {{"a magnet turning past the iron quarter", 3, false, false},
                          {"in saturable iron", 2, true, false},
                          {"a magnet in its sleeve, its torque", 3, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlipSweep spread, alone;
        if (!test_support::both_roads(
                1, [&] { return slip_sweep(c.steps, c.saturable, c.sleeve); }, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        test_support::expect_both_ran(spread, alone);
        if (spread.fields.size() != static_cast<std::size_t>(c.steps + 1) ||
            alone.fields.size() != spread.fields.size()) {
            ADD_FAILURE() << "positions: " << spread.fields.size() << " and "
                          << alone.fields.size();
            continue;
        }
        for (std::size_t k = 0; k < alone.fields.size(); ++k)
            EXPECT_LT(test_support::relative_difference(spread.fields[k], alone.fields[k]), 1e-10)
                << "position " << k;
        // The positions differ: the rotor turned.
        EXPECT_GT(test_support::relative_difference(alone.fields.front(), alone.fields.back()),
                  1e-3);
        EXPECT_EQ(newton_lines(spread.out), newton_lines(alone.out));
        if (c.saturable) {
            EXPECT_GE(newton_lines(alone.out), 2 * (c.steps + 1)) << alone.out;
        }
        const std::vector<double> t = torques(spread.out), u = torques(alone.out);
        EXPECT_EQ(t.size(), c.sleeve ? u.size() : 0u);
        for (std::size_t k = 0; k < t.size() && k < u.size(); ++k)
            EXPECT_NEAR(t[k], u[k], 1e-6 * std::fabs(u[k])) << "position " << k;
        if (c.sleeve) {
            EXPECT_EQ(u.size(), static_cast<std::size_t>(c.steps + 1));
        }
    }
}
