// The mortar machine at one rotor angle at a time: single steps, the two
// reduced runs and the fixed-point run, on the magnet turning in a uniform
// field (a full circle, moving magnet and air ring, stationary air; see
// the mortar sweep's tests). Known answers come from the mortar sweep of
// the same problem: its record at an angle is the static solve there, and
// a basis built from the sweep's records spans every one of them, so a
// Galerkin solve on it gives the record back. These runs work on one rank.
#include "support/machine_files.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_MOR.h"
#include "fem2d_Mortar.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RotatingMachinary.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_Param.h"
#include "fem_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace mf = machine_files;

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kB0 = 0.5;
constexpr double kM = 0.2 * kB0 / kMu0;
constexpr double kBox = 0.04;
// Interface nodes every 5 degrees, positions every 7.5: odd positions put
// the master nodes half-way between the slave nodes.
constexpr int kSteps = 4;
constexpr double kStep = 7.5;

mf::Sector machine_mesh()
{
    mf::Sector g;
    g.span = 360.0;
    g.n_theta = 72;
    g.rotor_radius = 10.0;
    g.rotor_rings = 6;
    g.band_width = 0.5;
    g.air_radius = 20.0;
    g.air_rings = 4;
    g.box = kBox * 1e3;
    g.box_rings = 4;
    return g;
}

std::string machine_json()
{
    mf::MortarMachine m;
    m.magnetisation = kM;
    m.b0 = kB0;
    m.box_m = kBox;
    m.steps = kSteps;
    m.step = kStep;
    m.direct = false;
    return mf::mortar_machine_json(m);
}

// The problem read afresh; the system owns the added parameter.
struct Machine : ms_files::ReadProblem {
    Machine() : ReadProblem(mf::sector(machine_mesh()), machine_json()) {}

    // A parameter driving mor_angle through the given samples (degrees),
    // the only swept one.
    void bind_angle(const std::vector<double>& degrees)
    {
        for (fem_Param* q : sys->parameters)
            q->is_bound = false; // the reader's own sweep of the motion's positions
        auto* p = new fem_Param();
        p->set_name("angle");
        p->set_num_samples(static_cast<int>(degrees.size()));
        p->sampling("table", degrees.data(), static_cast<int>(degrees.size()));
        p->is_bound = true;
        p->value_ptr = &sys->mor_angle;
        sys->parameters.push_back(p);
    }
};

// The mortar sweep at 0, 7.5, ..., 30 degrees, a record per position,
// solved directly as the problem's single steps are (the entry's
// iterative solves stop about 4e-4 of the field short on this mesh).
struct Sweep : Machine {
    Sweep()
    {
        mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
        if (sys->bndcd_list->mortar_head->slave_generated())
            mesh->triangles->link_mortar_slave(mesh->domains, sys->bndcd_list);
        sys->use_direct_solver = true;
        fem2d_RotatingMachinary machine;
        machine.sys = sys.get();
        machine.mesh = mesh.get();
        testing::internal::CaptureStdout();
        machine.e_oriented_solver_mortar_ms(0);
        testing::internal::GetCapturedStdout();
    }

    const fem2d_Solution& record(int position) const
    {
        const fem2d_Solution* s = sys->solution_list->first;
        for (int i = 0; i < position && s; ++i)
            s = s->next;
        EXPECT_NE(s, nullptr);
        return *s;
    }

    // The sweep's torque at a position, from its table.
    double torque(int position) const
    {
        std::FILE* f = std::fopen((folder.path() / "table_torque.txt").c_str(), "r");
        EXPECT_NE(f, nullptr);
        char labels[256];
        double angle = 0.0, value = 0.0;
        int rows = 0, columns = 0;
        EXPECT_NE(std::fgets(labels, sizeof labels, f), nullptr);
        EXPECT_EQ(std::fscanf(f, "%d %d", &rows, &columns), 2);
        for (int i = 0; i <= position; ++i)
            EXPECT_EQ(std::fscanf(f, "%lf %lf", &angle, &value), 2);
        std::fclose(f);
        return value;
    }
};

// max |a - b| / max |b| over every point of the mesh (slave copies of the
// interface included).
double field_error(const Fem2d_Mesh& mesh, const double* a, const double* b)
{
    double worst = 0.0, scale = 0.0;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        worst = std::max(worst, std::fabs(a[p->id] - b[p->id]));
        scale = std::max(scale, std::fabs(b[p->id]));
    }
    return worst / scale;
}

double exact_torque(double degrees)
{
    return std::numbers::pi * 0.01 * 0.01 * kM * kB0 * std::cos(degrees * std::numbers::pi / 180.0);
}

// Two direct solves of one system: rounding times the condition.
constexpr double kSolveAgreement = 1e-9;

} // namespace

TEST(MortarSingleStep, EqualsTheSweepAtTheAngleAndPlacesTheRotorAbsolutely)
{
    const Sweep sweep;
    Machine m;
    m.sys->use_direct_solver = true;
    fem2d_RotatingMachinary machine;
    machine.sys = m.sys.get();
    machine.mesh = m.mesh.get();
    // 22.5 then 7.5 degrees: the second call reuses the side matrices and
    // stands at 7.5, not at the sum of both.
    for (const int position : {3, 1, 0}) {
        SCOPED_TRACE(testing::Message() << "position " << position);
        m.sys->mor_angle = kStep * position;
        testing::internal::CaptureStdout();
        ASSERT_EQ(machine.fem2d_rmmd_singlestep_simulation(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_LT(field_error(*m.mesh, machine.solution->nodal_values,
                              sweep.record(position).nodal_values),
                  kSolveAgreement);
        // The sweep's table holds 7 significant digits ("%e").
        EXPECT_NEAR(machine.torque, sweep.torque(position), 1e-6 * std::fabs(machine.torque));
        // The virtual-work torque of the polygonal magnet: 2 % of the peak.
        EXPECT_NEAR(machine.torque, exact_torque(kStep * position), 0.02 * exact_torque(0.0));
    }
    machine.clear_data();
    machine.clear_data(); // harmless twice
    EXPECT_EQ(machine.solution, nullptr);
    EXPECT_TRUE(machine.first_call);
}

TEST(MortarReducedRuns, BasisOfTheSweepReproducesTheSweep)
{
    Sweep sweep;
    fem2d_MOR model(sweep.sys.get(), sweep.mesh.get(), false);
    testing::internal::CaptureStdout();
    model.generate_reduction_model();
    testing::internal::GetCapturedStdout();
    ASSERT_GT(model.num_basis, 0);
    // Samples out of order, a falling angle included: each is placed
    // absolutely, whatever the twins' last position.
    const std::vector<int> positions = {2, 0, 4, 1, 3};
    std::vector<double> degrees;
    for (const int p : positions)
        degrees.push_back(kStep * p);
    sweep.bind_angle(degrees);
    testing::internal::CaptureStdout();
    model.allocate_reduced_solution_labels(std::vector<fem_Param*>(sweep.sys->parameters));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(model.num_samples, static_cast<int>(positions.size()));

    // The truncation's share: a snapshot's part outside the kept basis.
    double truncation = 0.0;
    for (int i = 0; i <= kSteps; ++i) {
        const fem2d_Solution& s = sweep.record(i);
        std::vector<double> c(static_cast<std::size_t>(model.num_basis), 0.0);
        double norm = 0.0, kept = 0.0;
        for (const fem2d_Point* p = sweep.mesh->points->head; p; p = p->next) {
            const int d = p->current_dof_number[0];
            if (d < 0)
                continue;
            norm += s.nodal_values[p->id] * s.nodal_values[p->id];
            for (int j = 0; j < model.num_basis; ++j)
                c[static_cast<std::size_t>(j)] += model.real_basis[j][d] * s.nodal_values[p->id];
        }
        for (const double v : c)
            kept += v * v;
        truncation = std::max(truncation, std::sqrt(std::max(norm - kept, 0.0) / norm));
    }
    // 1e-8 relative, or ten times the truncation where the basis drops a
    // mode (the Galerkin solve is within the best approximation, in the
    // energy norm, times the condition of the mortar system's few modes).
    const double tolerance = std::max(1e-8, 10.0 * truncation);

    fem2d_RotatingMachinary with_torque;
    with_torque.sys = sweep.sys.get();
    with_torque.mesh = sweep.mesh.get();
    testing::internal::CaptureStdout();
    ASSERT_EQ(with_torque.fem2d_rmmd_mor(nullptr, nullptr, &model), 0);
    const std::string output = testing::internal::GetCapturedStdout();
    std::size_t banners = 0;
    for (std::size_t at = output.find("Solving with parameters: \n"); at != std::string::npos;
         at = output.find("Solving with parameters: \n", at + 1))
        ++banners;
    EXPECT_EQ(banners, positions.size());
    ASSERT_NE(model.torque_table, nullptr);
    ASSERT_EQ(model.torque_table->n_item(), static_cast<int>(positions.size()));

    std::vector<double> x(static_cast<std::size_t>(model.num_dofs));
    for (std::size_t l = 0; l < positions.size(); ++l) {
        SCOPED_TRACE(testing::Message() << "sample " << l << " at " << degrees[l] << " degrees");
        const fem2d_Solution& s = sweep.record(positions[l]);
        model.restore_solution(static_cast<int>(l), x.data());
        double worst = 0.0, scale = 0.0;
        for (const fem2d_Point* p = sweep.mesh->points->head; p; p = p->next) {
            const int d = p->current_dof_number[0];
            if (d < 0)
                continue;
            worst =
                std::max(worst, std::fabs(x[static_cast<std::size_t>(d)] - s.nodal_values[p->id]));
            scale = std::max(scale, std::fabs(s.nodal_values[p->id]));
        }
        EXPECT_LT(worst / scale, tolerance);
        EXPECT_DOUBLE_EQ(model.torque_table->x[l], degrees[l]);
        // The torque follows the field to its tolerance; the sweep's table holds 7 significant
        // digits ("%e").
        EXPECT_NEAR(model.torque_table->y[l], sweep.torque(positions[l]),
                    std::max(tolerance, 1e-6) * exact_torque(0.0));
    }
    // The mesh reads the sweep's last record again.
    EXPECT_EQ(sweep.mesh->points->solution, sweep.sys->solution_list->last->nodal_values);

    // The run on the single-step data ends with the last sample's field on
    // its record.
    fem2d_RotatingMachinary linear;
    linear.sys = sweep.sys.get();
    linear.mesh = sweep.mesh.get();
    testing::internal::CaptureStdout();
    ASSERT_EQ(linear.fem2d_rmmd_mor_linear(nullptr, nullptr, &model), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_LT(field_error(*sweep.mesh, linear.solution->nodal_values,
                          sweep.record(positions.back()).nodal_values),
              tolerance);
    linear.clear_data();
    EXPECT_EQ(sweep.mesh->points->solution, sweep.sys->solution_list->last->nodal_values);
}

TEST(MortarReducedRuns, FixedPointRunTakesOneHundredPassesAtTheFirstSample)
{
    const Sweep sweep;
    Machine m;
    m.sys->use_direct_solver = true;
    m.bind_angle({kStep * 3, 0.0});
    fem2d_MOR model(m.sys.get(), m.mesh.get(), false);
    testing::internal::CaptureStdout();
    model.allocate_reduced_solution_labels(std::vector<fem_Param*>(m.sys->parameters));
    testing::internal::GetCapturedStdout();
    fem2d_RotatingMachinary machine;
    machine.sys = m.sys.get();
    machine.mesh = m.mesh.get();
    testing::internal::CaptureStdout();
    ASSERT_EQ(machine.fem2d_rmmd_mor_nonlinear(nullptr, nullptr, &model), 0);
    const std::string output = testing::internal::GetCapturedStdout();

    std::istringstream lines(output);
    std::vector<double> errors;
    for (std::string line; std::getline(lines, line);) {
        int k = -1;
        double err = 0.0;
        if (std::sscanf(line.c_str(), "iteration %d, error = %lf", &k, &err) == 2) {
            EXPECT_EQ(k, static_cast<int>(errors.size()));
            errors.push_back(err);
        }
    }
    ASSERT_EQ(errors.size(), 100u);
    EXPECT_DOUBLE_EQ(errors[0], 1.0); // the first pass starts from zero
    // Linear materials: every later pass solves the same system again.
    for (std::size_t k = 1; k < errors.size(); ++k)
        EXPECT_LT(errors[k], 1e-12) << "pass " << k;
    EXPECT_DOUBLE_EQ(m.sys->mor_angle, kStep * 3);
    EXPECT_LT(field_error(*m.mesh, machine.solution->nodal_values, sweep.record(3).nodal_values),
              kSolveAgreement);
}
