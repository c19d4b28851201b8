// The magnetostatic sweeps beyond the plain one, against known answers:
// a square whose boundary values are swept has A = a_b (1 - y) + a_t y,
// so its energy grows as the square of the swept value and a two-mode
// POD basis reproduces every sample, sampled or between samples; a magnet
// of radius a and magnetisation M turning in a uniform B0 feels
// T = pi a^2 M B0 cos(theta) per metre at rotor angle theta, whatever
// order the angles come in.
#include "support/band_machine.h"
#include "support/machine_files.h"
#include "support/ms_problem_files.h"
#include "support/read_problem.h"
#include "support/spm_machine.h"
#include "support/swept_square.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MOR.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_MotionList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "fem_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace mf = machine_files;
using swept_square::sweep_item;

constexpr double kMu0 = 4e-7 * std::numbers::pi;

// The first parameter drives the top side's A, the second the bottom's.
class SweptSquare : public ms_files::ReadProblem {
public:
    explicit SweptSquare(const std::string& json)
        : ReadProblem(ms_files::rectangle(4, 4, 1.0, 1.0), json)
    {
        swept_square::bind_sides(*sys);
    }

    // The closed form at p, y taken across the square (its side in the
    // mesh's length unit).
    double exact(const fem2d_Point& p, double top, double bottom) const
    {
        double side = 0.0;
        for (const fem2d_Point* q = mesh->points->head; q; q = q->next)
            side = std::max(side, q->y);
        return bottom * (1 - p.y / side) + top * p.y / side;
    }
    // max |A - exact| over the points of a field.
    double error(const double* a, double top, double bottom) const
    {
        double worst = 0.0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            worst = std::max(worst, std::fabs(a[p->id] - exact(*p, top, bottom)));
        return worst;
    }
};

// The energy per metre of a P1 field: sum of |grad A|^2 / (2 mu0) area.
double field_energy(const Fem2d_Mesh& mesh, const double* a)
{
    double w = 0.0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        const fem2d_Point* p[3] = {t->points[0], t->points[1], t->points[2]};
        const double b[3] = {p[1]->y - p[2]->y, p[2]->y - p[0]->y, p[0]->y - p[1]->y};
        const double c[3] = {p[2]->x - p[1]->x, p[0]->x - p[2]->x, p[1]->x - p[0]->x};
        const double area2 = b[0] * c[1] - b[1] * c[0];
        double gx = 0.0, gy = 0.0;
        for (int k = 0; k < 3; ++k) {
            gx += b[k] * a[p[k]->id] / area2;
            gy += c[k] * a[p[k]->id] / area2;
        }
        w += (gx * gx + gy * gy) / (2 * kMu0) * std::fabs(area2) / 2;
    }
    return w;
}

} // namespace

TEST(MagnetostaticSweeps, EnergyGrowsAsTheSquareOfTheSweptValue)
{
    SweptSquare run(swept_square::problem(sweep_item("top", 1, 1.0, 4.0, 4), 1));
    fem2d_MagnetoStatic m;
    testing::internal::CaptureStdout();
    ASSERT_EQ(m.parametric_analysis(run.sys.get(), run.mesh.get()), 0);
    testing::internal::GetCapturedStdout();
    // W = v^2 / (2 mu0) for A = v y on the unit square.
    int k = 0;
    for (const fem2d_Solution* s = run.sys->solution_list->first; s; s = s->next, ++k) {
        const double v = 1.0 + k;
        EXPECT_NEAR(field_energy(*run.mesh, s->nodal_values), v * v / (2 * kMu0),
                    1e-9 * v * v / kMu0)
            << v;
    }
    EXPECT_EQ(k, 4);
}

TEST(MagnetostaticSweeps, PodRunEqualsTheFullRunAtAndBetweenTheSamples)
{
    // Full sweep of 3 x 2 samples, a basis of its two modes, then the
    // reduced sweep over the samples and over a finer resampling: the two
    // modes span every field of the family, so the reduced field is the
    // full one to rounding.
    for (const int refine : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "resampled x" << refine);
        SweptSquare run(swept_square::problem(
            sweep_item("top", 1, 1.0, 3.0, 3) + ", " + sweep_item("bottom", 2, -1.0, 2.0, 2), 2));
        fem2d_MagnetoStatic full;
        testing::internal::CaptureStdout();
        ASSERT_EQ(full.parametric_analysis(run.sys.get(), run.mesh.get()), 0);
        fem2d_MOR model(run.sys.get(), run.mesh.get(), false);
        model.generate_reduction_model();
        ASSERT_EQ(model.num_basis, 2);
        for (fem_Param* p : run.sys->parameters)
            p->resampling(refine);
        model.allocate_reduced_solution_labels(run.sys->parameters);
        fem2d_MagnetoStatic reduced;
        ASSERT_EQ(reduced.fem2d_magnetostatic_mor(run.sys.get(), run.mesh.get(), &model), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(model.num_samples, 6 * refine * refine);

        std::vector<double> x(static_cast<std::size_t>(model.num_dofs));
        std::vector<double> field(static_cast<std::size_t>(run.mesh->points->count));
        for (int j = 0; j < model.num_samples; ++j) {
            const double top = run.sys->parameters[0]->sample(static_cast<int>(model.labels[j][0]));
            const double bottom =
                run.sys->parameters[1]->sample(static_cast<int>(model.labels[j][1]));
            model.restore_solution(j, x.data());
            for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next) {
                const int d = p->current_dof_number[0];
                field[static_cast<std::size_t>(p->id)] =
                    d >= 0 ? x[static_cast<std::size_t>(d)] : run.exact(*p, top, bottom);
            }
            EXPECT_LT(run.error(field.data(), top, bottom),
                      1e-10 * (std::fabs(top) + std::fabs(bottom)))
                << "row " << j;
        }
        int torque_lines = 0;
        for (std::size_t at = out.find("torque:   "); at != std::string::npos;
             at = out.find("torque:   ", at + 1))
            ++torque_lines;
        EXPECT_EQ(torque_lines, model.num_samples);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(run.sys->project_folder) /
                                            "table_torque_mor.txt"));
    }
}

namespace {

using band_machine::band_half_plane;
using band_machine::band_machine_json;
using band_machine::exact_torque;
using band_machine::kB0;
using band_machine::kBox;
using band_machine::kM;
using band_machine::kRadius;

// Rows (x, columns...) of a table file written by fem_Table_Multicol::print.
std::vector<std::vector<double>> read_table(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string labels;
    std::getline(in, labels);
    int rows = 0, columns = 0;
    in >> rows >> columns;
    std::vector<std::vector<double>> table(
        static_cast<std::size_t>(std::max(rows, 0)),
        std::vector<double>(static_cast<std::size_t>(columns + 1)));
    for (auto& row : table)
        for (double& v : row)
            in >> v;
    EXPECT_TRUE(in) << path << " is short";
    return table;
}

} // namespace

TEST(MagnetostaticSweeps, RotorSweepGivesTheMagnetTorqueEvenWhenTheAngleFalls)
{
    // Angles 0, 30, 60, 0, 30, 60: the wrap of the two-parameter sweep
    // turns the band back by 60 degrees.
    ms_files::ReadProblem run(mf::sector(band_half_plane()), band_machine_json());
    ASSERT_EQ(run.sys->bndcd_list->num_mortar, 0);
    // The sweep's own parameters drive the rotor angle and nothing; the
    // motion's step parameter is not swept here.
    double pass = 0.0;
    for (fem_Param* p : run.sys->parameters) {
        const std::string name = p->name();
        p->is_bound = name == "theta" || name == "pass";
        p->value_ptr = name == "theta"  ? &run.sys->rotor_angle
                       : name == "pass" ? &pass
                                        : p->value_ptr;
    }
    int swept = 0;
    for (const fem_Param* p : run.sys->parameters)
        swept += p->is_bound;
    ASSERT_EQ(swept, 2);
    run.sys->rotor_angle = 0.0;
    fem2d_MagnetoStatic m;
    testing::internal::CaptureStdout();
    ASSERT_EQ(m.parametric_analysis_motor_specific(run.sys.get(), run.mesh.get()), 0);
    testing::internal::GetCapturedStdout();

    const auto table =
        read_table(std::filesystem::path(run.sys->project_folder) / "table_torque.txt");
    ASSERT_EQ(table.size(), 6u);
    const double peak = exact_torque(0.0) / 2; // the half model
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(testing::Message() << "sample " << k);
        const double degrees = 30.0 * static_cast<double>(k % 3);
        EXPECT_NEAR(table[k][0], degrees, 1e-12);
        EXPECT_NEAR(table[k][1], static_cast<double>(k / 3), 1e-12);
        // 2 % of the peak: the virtual-work layer and the polygonal magnet.
        EXPECT_NEAR(table[k].back(), exact_torque(degrees) / 2, 0.02 * peak);
    }
    // The repeated angles give the same torque: the band went back.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(table[k + 3].back(), table[k].back(), 1e-9 * peak);
    int records = 0;
    for (const fem2d_Solution* s = run.sys->solution_list->first; s; s = s->next, ++records)
        EXPECT_EQ(s->sample, records);
    EXPECT_EQ(records, 6);
}

TEST(MagnetostaticSweeps, NonlinearTestMarksTheDomainsWithABhTable)
{
    SweptSquare run(swept_square::problem(sweep_item("top", 1, 1.0, 2.0, 2), 1));
    fem2d_Domain* d = run.mesh->domains->head;
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(d->is_nonlinear());
    fem2d_MagnetoStatic m;
    m.fem2d_mesh = run.mesh.get();
    m.nonlinear_test();
    EXPECT_FALSE(d->is_nonlinear());
    d->material->BH_table_allocate(3);
    m.nonlinear_test();
    EXPECT_TRUE(d->is_nonlinear());
}

namespace {

// What a sweep of the small surface-magnet machine varies: a belt's
// current density (the stiffness stays), the outer boundary's A (it
// stays), or the stator iron's reluctivity through each triangle's table
// (it changes every sample).
enum class Swept { belt_current, outer_value, iron_reluctivity };

struct PodMachine {
    spm_machine::Machine machine;
    ms_files::ReadProblem run;
    fem2d_MotionList* motions;
    double unused = 0.0;
    fem_Param* param = nullptr;
    double* driven = nullptr;

    explicit PodMachine(Swept swept)
        : run(spm_machine::mesh(machine),
              spm_machine::json(machine, spm_machine::mesh(machine), {}, false)),
          motions(run.sys->motion_list)
    {
        Fem2d_Sys& sys = *run.sys;
        sys.motion_list = nullptr; // no band: the mesh stays between samples
        for (fem_Param* p : sys.parameters)
            p->is_bound = false;
        run.mesh->triangles->triangle_domain_identification(run.mesh->domains, sys.problem_type);
        driven = &unused;
        if (swept == Swept::belt_current) {
            for (fem_Source* s : sys.source_list->sources)
                if (s && s->source_name && std::string(s->source_name) == "A")
                    driven = &s->scalar_value;
        } else if (swept == Swept::outer_value) {
            driven = &sys.bndcd_list->dirichlet_head->value_;
        } else {
            // nu from 1/(1000 mu0) at p = 0 to 1/(200 mu0) at p = 1.
            for (fem2d_Domain* d = run.mesh->domains->head; d; d = d->next)
                if (d->id == spm_machine::kStatorIron)
                    d->set_nonlinear();
            for (fem2d_Triangle* t = run.mesh->triangles->head; t; t = t->next) {
                if (!t->domain || !t->domain->is_nonlinear())
                    continue;
                auto* table = new fem_Table();
                table->ftable_allocate(2);
                table->x_set_value(0, 0.0);
                table->y_set_value(0, 1.0 / (1000 * kMu0));
                table->x_set_value(1, 1.0);
                table->y_set_value(1, 1.0 / (200 * kMu0));
                delete t->nu_table;
                t->nu_table = table;
            }
        }
        param = new fem_Param();
        param->id = static_cast<int>(sys.parameters.size()) + 1;
        param->set_name("swept");
        param->is_bound = true;
        param->value_ptr = driven;
        sys.parameters.push_back(param);
    }
    ~PodMachine() { run.sys->motion_list = motions; }

    // The reduced coordinates of the samples values, one run over all.
    std::vector<std::vector<double>> reduced(const std::vector<double>& values)
    {
        param->set_min(values.front());
        param->set_max(values.back());
        param->set_num_samples(static_cast<int>(values.size()));
        param->sampling("table", values.data(), static_cast<int>(values.size()));
        fem2d_Solution arrays; // the model's numbering writes the fixed values
        arrays.solution_vector_allocation(run.mesh.get(), run.sys->problem_type, nullptr);
        fem2d_MOR model(run.sys.get(), run.mesh.get(), true);
        constexpr int kBasis = 6;
        model.real_basis = new double*[kBasis];
        for (int b = 0; b < kBasis; ++b) {
            model.real_basis[b] = new double[static_cast<std::size_t>(model.num_dofs)];
            for (int i = 0; i < model.num_dofs; ++i)
                model.real_basis[b][i] = std::sin(0.01 * (b + 1) * i) + 0.1 * b;
        }
        model.num_basis = kBasis;
        model.allocate_reduced_solution_labels(run.sys->parameters);
        fem2d_MagnetoStatic m;
        m.mor_pod(run.sys.get(), run.mesh.get(), &model);
        std::vector<std::vector<double>> rows;
        for (int j = 0; j < model.num_samples; ++j)
            rows.emplace_back(model.real_coords[j], model.real_coords[j] + kBasis);
        return rows;
    }
};

} // namespace

TEST(MagnetostaticSweeps, PodSweepSamplesEqualTheSamplesSolvedAlone)
{
    // The sweep numbers the machine once and reuses its stiffness while the
    // reluctivities stay; each sample must still be what a run of that
    // sample alone gives.
    const struct {
        Swept swept;
        std::vector<double> values;
    } cases[] = {
        {Swept::belt_current, {-2e6, 1e6, 3e6, 0.0}},
        {Swept::outer_value, {0.0, 2e-3, -1e-3}},
        {Swept::iron_reluctivity, {0.0, 1.0, 1.0, 0.25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(c.swept));
        PodMachine machine(c.swept);
        testing::internal::CaptureStdout();
        const auto swept = machine.reduced(c.values);
        std::vector<std::vector<double>> alone;
        for (double v : c.values)
            alone.push_back(machine.reduced({v}).front());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(swept.size(), c.values.size());
        double largest = 0.0;
        for (const auto& row : swept)
            for (double a : row)
                largest = std::max(largest, std::fabs(a));
        ASSERT_GT(largest, 0.0);
        for (std::size_t j = 0; j < swept.size(); ++j)
            for (std::size_t b = 0; b < swept[j].size(); ++b)
                EXPECT_NEAR(swept[j][b], alone[j][b], 1e-12 * largest)
                    << "sample " << j << ", vector " << b;
        // The samples differ: the sweep solved each anew.
        EXPECT_GT(std::fabs(swept[1][0] - swept[0][0]), 1e-6 * largest);
    }
}

namespace {

// A rotor-angle sweep solved in full and reduced, compared by point: the
// band's turn renumbers the unknowns of every sample past one band cell,
// while the basis holds the numbering of the mesh at rest.
struct AngleSweep {
    std::vector<std::vector<double>> full;    // by sample, the full field by point id
    std::vector<std::vector<double>> reduced; // by sample, the reduced field by point id
    std::vector<std::vector<double>> basis;   // the basis vectors on the rest numbering
    std::vector<int> rest_dof;                // by point id, free points at rest; -1 others
    std::vector<double> full_torque, reduced_torque;
};

// Binds a new parameter "theta" to the rotor angle (the problem's own
// parameters unbound).
fem_Param* bind_angle(Fem2d_Sys& sys)
{
    for (fem_Param* p : sys.parameters)
        p->is_bound = false;
    auto* p = new fem_Param();
    p->id = static_cast<int>(sys.parameters.size()) + 1;
    p->set_name("theta");
    p->is_bound = true;
    p->value_ptr = &sys.rotor_angle;
    sys.parameters.push_back(p);
    return p;
}

void sample_at(fem_Param& p, const std::vector<double>& angles)
{
    p.set_min(angles.front());
    p.set_max(angles.back());
    p.set_num_samples(static_cast<int>(angles.size()));
    p.sampling("table", angles.data(), static_cast<int>(angles.size()));
}

std::vector<double> torque_column(const std::filesystem::path& path)
{
    std::vector<double> out;
    for (const auto& row : read_table(path))
        out.push_back(row.back());
    return out;
}

// Full solves at every angle; snapshots at every other angle, their basis,
// then the reduced sweep over every angle.
AngleSweep sweep_angles(const ms_files::Mesh& geometry, const std::string& json,
                        const std::vector<double>& angles)
{
    AngleSweep out;
    std::vector<double> snapshot_angles;
    for (std::size_t k = 0; k < angles.size(); k += 2)
        snapshot_angles.push_back(angles[k]);
    {
        ms_files::ReadProblem run(geometry, json);
        run.mesh->triangles->triangle_domain_identification(run.mesh->domains,
                                                            run.sys->problem_type);
        sample_at(*bind_angle(*run.sys), angles);
        run.sys->rotor_angle = 0.0;
        fem2d_MagnetoStatic m;
        testing::internal::CaptureStdout();
        EXPECT_EQ(m.parametric_analysis_motor_specific(run.sys.get(), run.mesh.get()), 0);
        testing::internal::GetCapturedStdout();
        out.full.resize(angles.size());
        for (const fem2d_Solution* s = run.sys->solution_list->first; s; s = s->next)
            out.full[static_cast<std::size_t>(s->sample)].assign(
                s->nodal_values, s->nodal_values + run.mesh->points->count);
        out.full_torque =
            torque_column(std::filesystem::path(run.sys->project_folder) / "table_torque.txt");
    }
    ms_files::ReadProblem run(geometry, json);
    run.mesh->triangles->triangle_domain_identification(run.mesh->domains, run.sys->problem_type);
    fem_Param* theta = bind_angle(*run.sys);
    sample_at(*theta, snapshot_angles);
    run.sys->rotor_angle = 0.0;
    fem2d_MagnetoStatic m;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.parametric_analysis_motor_specific(run.sys.get(), run.mesh.get()), 0);
    fem2d_Solution arrays; // the model's numbering writes the fixed values
    arrays.solution_vector_allocation(run.mesh.get(), run.sys->problem_type, nullptr);
    fem2d_MOR model(run.sys.get(), run.mesh.get(), true);
    model.generate_reduction_model();
    out.rest_dof.assign(static_cast<std::size_t>(run.mesh->points->count), -1);
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        if (!p->link)
            out.rest_dof[static_cast<std::size_t>(p->id)] = p->current_dof_number[0];
    for (int q = 0; q < model.num_basis; ++q)
        out.basis.emplace_back(model.real_basis[q], model.real_basis[q] + model.num_dofs);
    sample_at(*theta, angles);
    run.sys->rotor_angle = 0.0;
    model.allocate_reduced_solution_labels(run.sys->parameters);
    m.mor_pod(run.sys.get(), run.mesh.get(), &model);
    testing::internal::GetCapturedStdout();
    out.reduced_torque =
        torque_column(std::filesystem::path(run.sys->project_folder) / "table_torque_mor.txt");
    // The reduced field by point from the coordinates and the rest basis.
    for (int j = 0; j < model.num_samples; ++j) {
        std::vector<double> field(out.rest_dof.size(), 0.0);
        for (std::size_t id = 0; id < field.size(); ++id)
            if (out.rest_dof[id] >= 0)
                for (int q = 0; q < model.num_basis; ++q)
                    field[id] += model.real_coords[j][q] *
                                 out.basis[static_cast<std::size_t>(q)]
                                          [static_cast<std::size_t>(out.rest_dof[id])];
        out.reduced.push_back(std::move(field));
    }
    return out;
}

// Relative L2 distance of a from b over the points free at rest.
double relative_error(const AngleSweep& s, const std::vector<double>& a,
                      const std::vector<double>& b)
{
    double num = 0.0, den = 0.0;
    for (std::size_t id = 0; id < s.rest_dof.size(); ++id)
        if (s.rest_dof[id] >= 0) {
            num += (a[id] - b[id]) * (a[id] - b[id]);
            den += b[id] * b[id];
        }
    return std::sqrt(num / den);
}

// The relative L2 error of the best fit of the field in the basis span
// (Gram-Schmidt on the basis vectors): what the truncation allows.
double best_fit_error(const AngleSweep& s, const std::vector<double>& field)
{
    const std::size_t n = s.basis.empty() ? 0 : s.basis.front().size();
    std::vector<double> a(n, 0.0);
    for (std::size_t id = 0; id < s.rest_dof.size(); ++id)
        if (s.rest_dof[id] >= 0)
            a[static_cast<std::size_t>(s.rest_dof[id])] = field[id];
    double norm = 0.0;
    for (const double v : a)
        norm += v * v;
    std::vector<std::vector<double>> q;
    for (std::vector<double> v : s.basis) {
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& e : q) {
                double dot = 0.0;
                for (std::size_t i = 0; i < n; ++i)
                    dot += e[i] * v[i];
                for (std::size_t i = 0; i < n; ++i)
                    v[i] -= dot * e[i];
            }
        double len = 0.0;
        for (const double x : v)
            len += x * x;
        len = std::sqrt(len);
        for (double& x : v)
            x /= len;
        double dot = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            dot += v[i] * a[i];
        for (std::size_t i = 0; i < n; ++i)
            a[i] -= dot * v[i];
        q.push_back(std::move(v));
    }
    double rest = 0.0;
    for (const double v : a)
        rest += v * v;
    return std::sqrt(rest / norm);
}

} // namespace

TEST(MagnetostaticSweeps, PodAngleSweepUnderATurningBandMatchesTheFullSolvesByPoint)
{
    // Snapshots at every other angle: there the reduced sample is the full
    // solve to rounding; between them it is within the basis's best fit.
    // Each turn passes band cells, so the samples number their unknowns
    // anew and append ghost images on the sector's side: periodic on the
    // machine's sector, anti-periodic on the magnet's half plane.
    mf::Sector half_plane = band_half_plane();
    half_plane.n_theta = 36;
    const spm_machine::Machine machine;
    const struct {
        const char* name;
        ms_files::Mesh geometry;
        std::string json;
        std::vector<double> angles;
    } cases[] = {
        {"periodic sector",
         spm_machine::mesh(machine),
         spm_machine::json(machine, spm_machine::mesh(machine), {}, false),
         {0.0, 1.0, 2.0, 3.0, 4.0}},
        {"anti-periodic half plane",
         mf::sector(half_plane),
         band_machine_json(),
         {0.0, 7.5, 15.0, 22.5, 30.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AngleSweep s = sweep_angles(c.geometry, c.json, c.angles);
        ASSERT_EQ(s.full.size(), c.angles.size());
        ASSERT_EQ(s.reduced.size(), c.angles.size());
        ASSERT_EQ(s.full_torque.size(), c.angles.size());
        ASSERT_EQ(s.reduced_torque.size(), c.angles.size());
        double torque_scale = 0.0;
        for (const double t : s.full_torque)
            torque_scale = std::max(torque_scale, std::fabs(t));
        ASSERT_GT(torque_scale, 0.0);
        for (std::size_t k = 0; k < c.angles.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "angle " << c.angles[k]);
            const double error = relative_error(s, s.reduced[k], s.full[k]);
            if (k % 2 == 0) {
                EXPECT_LT(error, 1e-9);
                EXPECT_NEAR(s.reduced_torque[k], s.full_torque[k], 1e-8 * torque_scale);
            } else {
                const double floor = best_fit_error(s, s.full[k]);
                EXPECT_GT(floor, 1e-9); // the angle lies outside the span
                EXPECT_LT(error, 2.0 * floor);
            }
        }
    }
}

TEST(MagnetostaticSweeps, PodCurrentSweepOfASectorGivesTheFullFieldAtItsSnapshots)
{
    // Belt A alone swept: away from its own value the sector carries a net
    // current and A at the apex (linked to itself by the periodic sides)
    // leaves 0. The basis spans the snapshots, so each reduced sample must
    // be its snapshot to rounding, the apex included.
    PodMachine machine(Swept::belt_current);
    Fem2d_Sys& sys = *machine.run.sys;
    Fem2d_Mesh& mesh = *machine.run.mesh;
    const fem2d_Point* apex = nullptr;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (p->link && p->link->target.point == p)
            apex = p;
    ASSERT_NE(apex, nullptr) << "the sector has no self-linked apex";

    const double j0 = *machine.driven;
    const std::vector<double> values = {0.5 * j0, 1.5 * j0, j0};
    fem_Param& param = *machine.param;
    param.set_min(values.front());
    param.set_max(values.back());
    param.set_num_samples(static_cast<int>(values.size()));
    param.sampling("table", values.data(), static_cast<int>(values.size()));
    testing::internal::CaptureStdout();
    fem2d_MagnetoStatic full;
    ASSERT_EQ(full.parametric_analysis(&sys, &mesh), 0);
    std::vector<std::vector<double>> snapshots;
    for (const fem2d_Solution* s = sys.solution_list->first; s; s = s->next)
        snapshots.emplace_back(s->nodal_values, s->nodal_values + mesh.points->count);
    fem2d_Solution arrays;
    arrays.solution_vector_allocation(&mesh, sys.problem_type, nullptr);
    fem2d_MOR model(&sys, &mesh, true);
    model.generate_reduction_model();
    model.allocate_reduced_solution_labels(sys.parameters);
    fem2d_MagnetoStatic reduced;
    ASSERT_EQ(reduced.fem2d_magnetostatic_mor(&sys, &mesh, &model), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(model.num_basis, 2);
    ASSERT_EQ(snapshots.size(), values.size());
    ASSERT_EQ(model.num_samples, static_cast<int>(values.size()));

    std::vector<double> x(static_cast<std::size_t>(model.num_dofs));
    for (int j = 0; j < model.num_samples; ++j) {
        SCOPED_TRACE(testing::Message() << "belt A x" << values[static_cast<std::size_t>(j)] / j0);
        const std::vector<double>& a = snapshots[static_cast<std::size_t>(j)];
        double largest = 0.0;
        for (const double v : a)
            largest = std::max(largest, std::fabs(v));
        ASSERT_GT(largest, 0.0);
        model.restore_solution(j, x.data());
        double worst = 0.0;
        for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
            const int d = p->current_dof_number[0];
            if (d >= 0)
                worst = std::max(worst, std::fabs(x[static_cast<std::size_t>(d)] -
                                                  a[static_cast<std::size_t>(p->id)]));
        }
        EXPECT_LT(worst, 1e-10 * largest);
        EXPECT_NEAR(x[static_cast<std::size_t>(apex->current_dof_number[0])],
                    a[static_cast<std::size_t>(apex->id)], 1e-10 * largest);
    }
    // Off its own value the apex is not at 0: the case tests the apex.
    double largest = 0.0;
    for (const double v : snapshots[0])
        largest = std::max(largest, std::fabs(v));
    EXPECT_GT(std::fabs(snapshots[0][static_cast<std::size_t>(apex->id)]), 1e-3 * largest);
}
