// Motor applications on a small surface-magnet machine with linear iron:
// the back EMF against static phase flux linkages at the same positions,
// the working-point search for a target torque, the copper loss and its
// heat, the efficiency of a motor and of a generator, and the refusals.
#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Coupling.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Flux.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_MultiPhysics.h"
#include "fem2d_Parser.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include "support/parser_fixtures.h"
#include "support/spm_machine.h"
#include "support/spm_run.h"
#include "support/table_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace spm = spm_machine;

using spm::MachineRun;

using table_file::rows;

TEST(MotorBackEmf, FiveStepsAtThreeThousandRpmMatchStaticPhaseFluxLinkages)
{
    // 3000 rpm, 1e-4 s: 1.8 degrees per step; 8 pole pairs: ceil(60 / 1.8 / 8) = 5 steps.
    spm::Settings s;
    MachineRun run(s, false);
    run.system.time_step = 1e-4;
    run.system.e0_speed = 3000.0;
    run.system.sector_number = 8;
    run.system.thickness = 0.1;
    fem2d_MagnetoStatic ms;
    ms.fem2d_sys = &run.system;
    ms.fem2d_mesh = &run.mesh;
    ms.solution = run.fresh_record();
    run.mesh.triangles->triangle_domain_identification(run.mesh.domains, run.system.problem_type);
    testing::internal::CaptureStdout();
    ms.vector_potential_solver_calculate_backEMF();
    const std::string out = testing::internal::GetCapturedStdout();
    int positions = 0;
    for (std::size_t at = out.find(" position= "); at != std::string::npos;
         at = out.find(" position= ", at + 1))
        ++positions;
    EXPECT_EQ(positions, 5);
    EXPECT_NE(out.find(" position= 7.200000"), std::string::npos) << "the fifth at 4 x 1.8 degrees";
    std::ifstream e0(run.file("E0.csv"));
    std::string header, line;
    std::getline(e0, header);
    std::getline(e0, line);
    EXPECT_EQ(header.rfind(",speed,E0", 0), 0u);
    double zero = -1, speed = 0, E0 = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &zero, &speed, &E0), 3);
    EXPECT_EQ(speed, 3000.0);
    ASSERT_GT(E0, 0.0);

    // The same five positions by the motion steps, magnets alone; phase
    // flux linkages of each step's field, voltages between steps.
    MachineRun reference(s, false);
    reference.system.time_step = 1e-4;
    reference.system.sector_number = 8;
    reference.system.thickness = 0.1;
    reference.system.motion_list->head->steps_motion = 4;
    reference.switch_currents_off();
    fem2d_MagnetoStatic road;
    ASSERT_EQ(road.fem2d_magnetostatic(&reference.system, &reference.mesh), 0);
    std::vector<std::array<double, 3>> psi;
    for (fem2d_Solution* r = reference.system.solution_list->first; r; r = r->next) {
        reference.mesh.points->solution = r->nodal_values;
        reference.mesh.edges->solution = r->edge_values;
        fem2d_Flux flux(&reference.system, &reference.mesh);
        std::array<double, 3> p{};
        flux.domain_flux_integration_1(0, &p[0], &p[1], &p[2]);
        psi.push_back(p);
    }
    reference.mesh.points->solution = nullptr;
    reference.mesh.edges->solution = nullptr;
    ASSERT_EQ(psi.size(), 5u);
    double largest = 0.0;
    for (std::size_t j = 1; j < psi.size(); ++j)
        for (int k = 0; k < 3; ++k)
            largest = std::max(largest, std::fabs(psi[j][k] - psi[j - 1][k]) / 1e-4 * 8.0);
    EXPECT_NEAR(E0, largest / std::sqrt(2.0), 1e-5 * largest);
}

// The best torque of the climb over the current angle at the start position.
double best_torque_at(double current, const spm::Machine& m)
{
    MachineRun probe(spm::Settings{}, true, m);
    fem2d_MagnetoStatic climb;
    climb.fem2d_sys = &probe.system;
    climb.fem2d_mesh = &probe.mesh;
    probe.mesh.triangles->triangle_domain_identification(probe.mesh.domains,
                                                         probe.system.problem_type);
    probe.system.motor_app_state = true;
    probe.system.motor_current = current;
    double unused = 0.0, T = 0.0, t = 0.0;
    testing::internal::CaptureStdout();
    climb.vector_potential_solver_calculate_maxTorque(unused, T, t);
    testing::internal::GetCapturedStdout();
    return T;
}

TEST(MotorOptimization, TorqueGrowsLinearlyWithCurrentAtTheHarmonicModelsRate)
{
    // Known answer: the 2-D harmonic field of the parallel magnets between
    // ideal iron at r = 6 mm and r = 14.3 mm (B_r fundamental 0.41 T at
    // the winding's inner rim) acting on the six belts gives 0.0360 N m per
    // ampere for the whole machine (8 sectors, 0.1 m). The torque without
    // current, which a smooth stator would not have, comes from the coarse
    // mesh and falls with refinement; the linear part is compared on the
    // twice-refined mesh, within its discretisation error (7 % here).
    spm::Machine m;
    m.n_theta *= 2;
    m.rotor_rings *= 2;
    m.air_rings *= 2;
    const double T0 = best_torque_at(0.0, m);
    const double T10 = best_torque_at(10.0, m);
    const double T20 = best_torque_at(20.0, m);
    EXPECT_NEAR(T20 - T0, 2.0 * (T10 - T0), 0.01 * (T10 - T0));
    EXPECT_NEAR((T10 - T0) / 10.0, 0.0360, 0.1 * 0.0360);
    EXPECT_LT(std::fabs(T0), 0.5 * (T10 - T0));
}

TEST(MotorOptimization, WorkingPointMeetsTheTargetTorqueAndAveragesTheSecondHalf)
{
    // A target the machine reaches: twice the best torque at 10 A.
    spm::Settings s;
    s.k_c = 1e-3;
    MachineRun probe(s, true);
    ASSERT_EQ(probe.system.motion_list->head->steps_motion, 100);
    fem2d_MagnetoStatic climb;
    climb.fem2d_sys = &probe.system;
    climb.fem2d_mesh = &probe.mesh;
    probe.mesh.triangles->triangle_domain_identification(probe.mesh.domains,
                                                         probe.system.problem_type);
    probe.system.motor_app_state = true;
    probe.system.motor_current = 10.0;
    double unused = 0.0, T10 = 0.0, t10 = 0.0;
    climb.vector_potential_solver_calculate_maxTorque(unused, T10, t10);
    ASSERT_GT(T10, 0.0);

    s.target_torque = 2.0 * T10;
    MachineRun run(s, true);
    CFem2dRunWrapper results(0, 1, false);
    fem2d_MagnetoStatic ms;
    testing::internal::CaptureStdout();
    ms.fem2d_magnetostatic_motor_optimization_app(
        &run.system, &run.mesh, results.motor_core_loss, results.current, results.torque,
        results.current_angle, results.max_torque, results.min_torque);
    const std::string out = testing::internal::GetCapturedStdout();
    // The search ends on a pass whose best torque meets the target to 1e-4.
    std::vector<std::pair<double, double>> passes; // current after the pass, its best torque
    for (std::size_t p = out.find("Test "); p != std::string::npos; p = out.find("Test ", p + 1)) {
        int i = 0;
        double current = 0.0, best = 0.0, theta = 0.0;
        if (std::sscanf(out.c_str() + p,
                        "Test %d:Test current = %lf A, Max_torque= %lf Nm, theta = %lf", &i,
                        &current, &best, &theta) == 4)
            passes.emplace_back(current, best);
    }
    ASSERT_GE(passes.size(), 2u);
    ASSERT_LE(passes.size(), 31u);
    EXPECT_NEAR(passes.back().second, s.target_torque, 1e-4 * s.target_torque);
    // The loss sweeps then rescale the current until the average torque of
    // the turning rotor is within 0.5 % of the target.
    EXPECT_NEAR(results.torque, s.target_torque, 0.005 * s.target_torque);
    EXPECT_NEAR(results.current_angle, t10, 1e-12) << "the angle does not move with the current";
    EXPECT_LE(results.min_torque, results.torque);
    EXPECT_GE(results.max_torque, results.torque);

    // Losses and torque are averaged over steps 51 to 100.
    const auto loss = rows(run.file("Kor_table_coreloss.txt"));
    const auto torque = rows(run.file("Kor_table_torque.txt"));
    ASSERT_EQ(loss.size(), 101u);
    double loss_sum = 0.0, torque_sum = 0.0;
    for (int i = 51; i <= 100; ++i) {
        loss_sum += loss[i][1];
        torque_sum += torque[i][1];
    }
    EXPECT_GT(results.motor_core_loss, 0.0);
    EXPECT_NEAR(results.motor_core_loss, loss_sum / 50.0, 1e-5 * results.motor_core_loss);
    EXPECT_NEAR(results.torque, torque_sum / 50.0, 1e-5 * results.torque);
}

TEST(MotorOptimization, ZeroTargetTorqueIsRefused)
{
    spm::Settings s;
    s.target_torque = 0.0;
    MachineRun run(s, true);
    fem2d_MagnetoStatic ms;
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    EXPECT_THROW(
        ms.fem2d_magnetostatic_motor_optimization_app(&run.system, &run.mesh, a, b, c, d, e, f),
        yException2D);
}

TEST(MotorThermalChain, MagnetostaticStageGivesTheCurrentSourceWorkingPoint)
{
    // The chain's motor stage on the machine as sub-problem 0 (its second
    // sub-problem of no heat type is skipped) against the driver called on
    // the same problem read afresh: the same numbers, and the loss run's
    // averages over steps 51 to 100 of its tables.
    spm::Settings s;
    s.drive_mode = 2;
    s.k_c = 1e-3;
    s.target_current = 10.0;
    s.target_theta = 30.0;
    MachineRun chained(s, true), direct(s, true);
    struct Borrowed {
        MachineRun& run;
        fem2d_Coupling coupling;
        Fem2d_Sys other{2, "case"};
        explicit Borrowed(MachineRun& r) : run(r), coupling(&r.mesh)
        {
            coupling.parts = {&run.system, &other};
            coupling.kind = 2;
        }
        ~Borrowed()
        {
            coupling.parts.clear(); // neither is the coupling's
            // The stage marked the machine as sharing a main system's
            // lists; here it owns them.
            run.system.shares_model = false;
        }
    } borrowed(chained);
    double temperature = -1.0, loss = 0, current = 0, torque = 0, angle = 0, max_torque = 0,
           min_torque = 0;
    fem2d_MultiPhysics chain;
    testing::internal::CaptureStdout();
    ASSERT_EQ(chain.magnetothermal_solver_motorApp(&borrowed.coupling, temperature, loss, current,
                                                   torque, angle, max_torque, min_torque),
              0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("\n ------------- calculate magnetostatic field ------------- \n", 0), 0u)
        << out;
    EXPECT_EQ(temperature, -1.0) << "no heat stage ran";
    EXPECT_TRUE(chained.system.shares_model);

    CFem2dRunWrapper r(0, 1, false);
    fem2d_MagnetoStatic ms;
    testing::internal::CaptureStdout();
    ms.fem2d_magnetostatic_motor_optimization_app(&direct.system, &direct.mesh, r.motor_core_loss,
                                                  r.current, r.torque, r.current_angle,
                                                  r.max_torque, r.min_torque);
    testing::internal::GetCapturedStdout();
    // Two runs of one problem in the same order of operations: bit for bit.
    EXPECT_EQ(loss, r.motor_core_loss);
    EXPECT_EQ(torque, r.torque);
    EXPECT_EQ(angle, r.current_angle);
    EXPECT_EQ(max_torque, r.max_torque);
    EXPECT_EQ(min_torque, r.min_torque);
    EXPECT_EQ(current, 10.0);
    EXPECT_EQ(chain.stage_current, 10.0);
    // The current angle's time offset: 30 electrical degrees at the
    // machine's frequency.
    EXPECT_NEAR(angle, 30.0 / 360.0 / chained.system.frequency, 1e-15);

    const auto losses = rows(chained.file("Kor_table_coreloss.txt"));
    const auto torques = rows(chained.file("Kor_table_torque.txt"));
    ASSERT_EQ(losses.size(), 101u);
    ASSERT_EQ(torques.size(), 101u);
    double loss_sum = 0.0, torque_sum = 0.0;
    for (int i = 51; i <= 100; ++i) {
        loss_sum += losses[i][1];
        torque_sum += torques[i][1];
    }
    // The tables hold 7 significant digits ("%e").
    EXPECT_GT(loss, 0.0);
    EXPECT_NEAR(loss, loss_sum / 50.0, 1e-5 * loss);
    EXPECT_NEAR(torque, torque_sum / 50.0, 1e-5 * std::fabs(torque));
    EXPECT_LE(min_torque, std::fabs(torque));
    EXPECT_GE(max_torque, std::fabs(torque));
}

TEST(MotorCopperLoss, ThreeISquaredRSpreadOverTheWinding)
{
    spm::Settings s;
    s.resistance = 0.05;
    MachineRun run(s, true);
    run.mesh.triangles->triangle_domain_identification(run.mesh.domains, run.system.problem_type);
    fem2d_MagnetoStatic ms;
    const double P = ms.calculate_total_copperloss(&run.system, &run.mesh, 20.0);
    EXPECT_DOUBLE_EQ(P, 3.0 * 400.0 * 0.05);
    // The heat density integrates back to P over the machine's winding
    // (sectors x modelled area x half-turn length).
    const double u2 = run.mesh.unit * run.mesh.unit;
    double heat = 0.0;
    for (const fem2d_Triangle* t = run.mesh.triangles->head; t; t = t->next)
        heat += t->element_loss * t->area() * u2;
    EXPECT_NEAR(heat * run.system.sector_number * run.system.half_turn_length, P, 1e-9 * P);
    // A point gets the mean over the triangles that use it: some density
    // where it touches the winding, none elsewhere.
    std::vector<bool> in_winding(static_cast<std::size_t>(run.mesh.points->count), false);
    for (const fem2d_Triangle* t = run.mesh.triangles->head; t; t = t->next)
        if (t->element_loss > 0.0)
            for (const fem2d_Point* p : t->points)
                in_winding[static_cast<std::size_t>(p->id)] = true;
    for (const fem2d_Point* p = run.mesh.points->head; p; p = p->next) {
        if (in_winding[static_cast<std::size_t>(p->id)]) {
            EXPECT_GT(p->point_loss, 0.0) << p->id;
        } else {
            EXPECT_EQ(p->point_loss, 0.0) << p->id;
        }
    }
}

TEST(MotorEfficiencyMap, MotorAndGeneratorEfficiencies)
{
    for (int mode : {1, 2}) {
        spm::Settings s;
        s.drive_mode = 4;
        s.motor_mode = mode;
        s.k_c = 1e-3;
        s.target_current = 15.0;
        MachineRun run(s, true);
        double loss = 0, h = 0, c = 0, e = 0, cu = 0, eta = 0, unused = -7.0, T = 0, gamma = 0;
        fem2d_MagnetoStatic ms;
        ms.fem2d_magnetostatic_motor_app_map_FEM(&run.system, &run.mesh, loss, h, c, e, cu, eta,
                                                 unused, T, gamma);
        EXPECT_EQ(unused, -7.0) << "not written";
        EXPECT_NEAR(cu, 3.0 * 15.0 * 15.0 * 0.05 / 1000.0, 1e-15);
        EXPECT_NEAR(loss, h + c + e, 1e-12 * loss);
        ASSERT_NE(T, 0.0);
        const double P = T * run.system.target_speed / 9550.0;
        const double expected = mode == 1 ? P / (P + loss + cu) : (P - loss - cu) / P;
        EXPECT_NEAR(eta, expected, 1e-12) << "mode " << mode;
    }
}

} // namespace
