// Parameter sweeps of the magnetostatic formulation beyond the plain
// sweep: the rotating-machine sweep (the band turned to each sample's
// rotor angle, the torque tabulated), the POD reduced sweep (each sample's
// stiffness projected onto a reduced-order model's basis, the full field
// restored from the reduced solve) and the marking of nonlinear domains.
// The band turns by the signed change of the rotor angle from one sample
// to the next, so samples may come in any order.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Force.h"
#include "fem2d_MOR.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_RotatingMachinary.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "fem_Table.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "detail/path_join.h"
#include "detail/record_chain.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/magnetostatic_steps.h"
#include "motion/detail/reduced_projection.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr const char* kSeparator = "---------------------------------\n";
constexpr const char* kSolvingWith = "Solving with parameters: \n";
constexpr const char* kTorqueFile = "table_torque.txt";
constexpr const char* kTorqueMorFile = "table_torque_mor.txt";
constexpr const char* kTorqueLabel = "torque";
// The printed torque of a reduced sample is divided by 6, as the
// established output reads; the table keeps the computed torque.
constexpr double kPrintedTorqueDivisor = 6.0;
// Electrical degrees to seconds at 50 Hz (360 degrees in 1/50 s), the
// motor sources' time of the reduced sweep.
constexpr double kDegreesPerSecond = 18000.0;
constexpr double kMotorAngleOffset = 90.0;
constexpr double kRotorAngleFactor = 3.0;

// The first motion, when it turns a band: the protocol of the motion
// steps (turn from the undone mesh, solve, undo).
class RotorBand {
public:
    RotorBand(Fem2d_Sys* sys, Fem2d_Mesh* mesh, bool dynamic_eccentricity) : sys_(sys), mesh_(mesh)
    {
        if (!sys->motion_list || !sys->motion_list->head || sys->lorentz_motion)
            return;
        motion_ = sys->motion_list->head;
        motion_->fem2d_sys = sys;
        if (!motion_->is_rotation())
            return;
        if (dynamic_eccentricity && motion_->dynamic_eccentricity)
            motion_->mark_moving_points(sys->bndcd_list, mesh, 1);
        motion_->moving_band_initiation(sys->bndcd_list, mesh);
        rotates_ = true;
    }
    bool rotates() const { return rotates_; }
    fem2d_Motion* motion() const { return motion_; }

    // The band turned by the signed change of the rotor angle.
    void turn(double delta)
    {
        if (!rotates_)
            return;
        motion_->rotate_moving_band(sys_->bndcd_list, mesh_, delta);
        if (motion_->static_eccentricity)
            motion_->mark_moving_points(sys_->bndcd_list, mesh_, 1);
        motion_->rotate_sources(sys_->bndcd_list, mesh_, 1);
    }
    void undo()
    {
        if (!rotates_)
            return;
        if (motion_->static_eccentricity)
            motion_->mark_moving_points(sys_->bndcd_list, mesh_, -1);
        motion_->restore_mesh_rotation(mesh_);
        motion_->rotate_sources(sys_->bndcd_list, mesh_, -1);
    }

private:
    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    fem2d_Motion* motion_ = nullptr;
    bool rotates_ = false;
};

// Torque about the origin of the force domains by the energy derivative.
class TorqueMeter {
public:
    TorqueMeter(Fem2d_Sys* sys, Fem2d_Mesh* mesh) : force_(sys, mesh)
    {
        double axis[2] = {0.0, 0.0};
        force_.set_axis(axis);
        force_.set_torque();
        int* ids = nullptr;
        mesh->domains->force_domain_ids(n_, ids);
        ids_.reset(ids);
    }
    double measure(fem2d_Solution* solution)
    {
        if (n_ == 0)
            return 0.0;
        force_.solution = solution;
        force_.derivative_of_energy(n_, ids_.get());
        force_.nodal_force_delete();
        return force_.torque;
    }

private:
    fem2d_Force force_;
    int n_ = 0;
    std::unique_ptr<int[]> ids_;
};

// One column per parameter (at least one, for the torque), one row per
// sample; written sample by sample.
std::unique_ptr<fem_Table_Multicol> sample_table(const Fem2d_Sys& sys, int rows)
{
    const int columns = std::max<int>(1, static_cast<int>(sys.parameters.size()));
    auto table = std::make_unique<fem_Table_Multicol>(columns);
    table->ftable_allocate(rows);
    return table;
}

// The sampled parameters' values of the current sample into row k: the
// first as x, the further ones in columns 0, 1, ...; labels at row 0.
void write_sample_row(fem_Table_Multicol& table, const Fem2d_Sys& sys, int k)
{
    int l = 0;
    for (const fem_Param* p : sys.parameters) {
        if (!p->is_bound)
            continue;
        if (l >= table.n_col() + 1)
            break;
        const double v = p->value_ptr ? *p->value_ptr : 0.0;
        if (l == 0) {
            if (k == 0)
                table.set_label_x(p->name());
            table.x_set_value(k, v);
        } else {
            if (k == 0)
                table.set_label_y(l - 1, p->name());
            table.y_set_value(l - 1, k, v);
        }
        ++l;
    }
}

void update_current_sources(Fem2d_Sys* sys)
{
    if (!sys->source_list)
        return;
    for (fem_Source* s : sys->source_list->sources)
        if (s && s->type() == 1 && s->expr_flag)
            s->update_time_space(sys->current_time, nullptr);
}

// The per-triangle reluctivity tables of the motor sweep: x the first
// sampled parameter's samples, the further ones in the next columns, the
// last column left for the nonlinear assembly.
void build_param_tables(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    const fem2d_SolutionList& list = *sys->solution_list;
    const int columns = std::max<int>(1, static_cast<int>(sys->parameters.size()));
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded || !t->domain || !t->domain->is_nonlinear())
            continue;
        auto table = std::make_unique<fem_Table_Multicol>(columns);
        table->ftable_allocate(list.num_solutions);
        for (int j = 0; j < list.num_solutions; ++j) {
            int l = 0;
            for (const fem_Param* p : sys->parameters) {
                if (!p->is_bound)
                    continue;
                const double v = p->sample(list.labels[j][l]);
                if (l == 0)
                    table->x_set_value(j, v);
                else if (l - 1 < columns - 1)
                    table->y_set_value(l - 1, j, v);
                ++l;
            }
        }
        delete t->loss_table;
        t->loss_table = table.release();
    }
}

// A numbering made once outlasts the samples when the fixed points are
// those of the system's Dirichlet entries alone: every entry active (an
// inactive one still fixes its points in the nodal values) and no nodal
// entry.
bool numbering_outlasts_samples(const Fem2d_Sys& sys)
{
    const fem2d_BndcdList* list = sys.bndcd_list;
    if (!list)
        return true;
    if (list->nodal_head)
        return false;
    for (const fem2d_Dirichlet* d = list->dirichlet_head; d; d = d->next)
        if (!d->is_active())
            return false;
    return true;
}

void print_banner()
{
    std::printf("%s", kSeparator);
    std::printf("%s", kSolvingWith);
}

} // namespace

// One static solve of the sample at the mesh as it stands: the parametric
// road of the entry, without its dispatch (a motion list would send the
// entry to the motion-step drivers).
static void solve_sample(fem2d_MagnetoStatic& m, Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    bool nonlinear = false;
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        nonlinear = nonlinear || d->is_nonlinear();
    m.set_nonlinear_flag(nonlinear);
    m.time = sys->current_time;
    m.vector_potential_solver_parametric();
}

int fem2d_MagnetoStatic::parametric_analysis_motor_specific(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    fem2d_SolutionList* list = sys->solution_list;
    if (!list || !list->first)
        throw yException2D(planix::magnetic::kMissingInputType, planix::magnetic::kMissingInputCode,
                           "%s", planix::magnetic::kNoRecord);
    list->allocate_labels(std::vector<fem_Param*>(sys->parameters));
    const int n = list->num_solutions;
    std::unique_ptr<fem_Table_Multicol> table = sample_table(*sys, n);
    fem2d_Solution* record = list->first;
    RotorBand band(sys, mesh, false);
    TorqueMeter torque(sys, mesh);
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    if (sys->is_motor)
        build_param_tables(sys, mesh);

    for (int k = 0; k < n; ++k) {
        record->sample = k;
        print_banner();
        const double before = sys->rotor_angle;
        list->update_params(k, sys->parameters);
        const double delta = sys->rotor_angle - before;
        if (band.motion() && band.motion()->eccentricity_displacement != 0.0)
            std::printf("delta: %e \n", band.motion()->eccentricity_displacement);
        write_sample_row(*table, *sys, k);
        update_current_sources(sys);
        band.turn(delta);
        record->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        solution = record;
        solve_sample(*this, sys, mesh);
        if (k == 0)
            table->set_label_y(table->n_col() - 1, kTorqueLabel);
        table->y_set_value(table->n_col() - 1, k, torque.measure(record));
        if (k + 1 < n) {
            record = planix_detail::next_record(record, mesh, sys->problem_type);
            record->sample = k + 1;
        } else {
            planix_detail::end_chain_at(*list, record);
        }
        band.undo();
    }
    table->print(planix_detail::join_path(sys->project_folder, kTorqueFile).c_str());
    return 0;
}

int fem2d_MagnetoStatic::fem2d_magnetostatic_mor(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_MOR* model)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    model->is_complex = false;
    if (!sys->bndcd_list || sys->bndcd_list->num_mortar <= 0) {
        mor_pod(sys, mesh, model);
        return 0;
    }
    fem2d_RotatingMachinary machine;
    machine.sys = sys;
    machine.mesh = mesh;
    machine.fem2d_rmmd_mor_nonlinear(sys, mesh, model);
    return 0;
}

void fem2d_MagnetoStatic::mor_pod(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_MOR* model)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    // The run's own record, freed at the end; the mesh then reads what it
    // read before (the reduced fields stay in the model's rows).
    const planix_motion::MeshValuesKept kept(mesh);
    auto record = std::make_unique<fem2d_Solution>();
    solution = record.get();
    struct ForgetRecord {
        fem2d_Solution*& s;
        ~ForgetRecord() { s = nullptr; }
    } forget{solution};
    const int n_samples = model->num_samples;
    delete model->torque_table;
    model->torque_table = nullptr;
    std::unique_ptr<fem_Table_Multicol> table = sample_table(*sys, n_samples);
    TorqueMeter torque(sys, mesh);
    RotorBand band(sys, mesh, true);
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    sys->rotor_angle = 0.0;

    // Without a turning band the mesh stays as it is from one sample to the
    // next: the numbering and the matrix pattern are made once, and a
    // sample whose reluctivities are those of the last assembled one has
    // that sample's stiffness and reduced matrix, so that only its
    // right-hand side is assembled and projected.
    const bool keep_numbering = !band.rotates() && numbering_outlasts_samples(*sys);
    std::unique_ptr<fem2d_DofList> list;
    planix_detail::OwnedMatrix matrix;
    planix_motion::ReducedProjection projection(*model);
    std::vector<double> nu, assembled_nu;
    std::vector<fem2d_Triangle*> feeding; // the triangles of the right-hand side
    nu.reserve(static_cast<std::size_t>(std::max(mesh->triangles->count, 0)));
    bool any_nonlinear = false;
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        any_nonlinear = any_nonlinear || d->is_nonlinear();

    for (int j = 0; j < n_samples; ++j) {
        const double before = sys->rotor_angle;
        print_banner();
        model->update_params(j, sys->parameters);
        band.turn(sys->rotor_angle - before);
        solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        // The kernels read the fixed values from the nodal array.
        if (sys->bndcd_list)
            sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);

        const bool renumber = !keep_numbering || !list;
        if (renumber) {
            matrix.clear();
            list = std::make_unique<fem2d_DofList>(sys, mesh);
            vector_potential_variable_management(*list);
            planix::formulations::size_matrix(matrix.get(), *list, sys);
            assembled_nu.clear();
            feeding.clear();
        } else {
            planix_detail::LocalBndcdList local;
            build_local_bndcdlist(local.list);
            list->vector_potential_dirichlet_values(local.list);
        }
        // Without a nonlinear domain every reluctivity would be set to 0
        // again, as the last sample left it on the same mesh.
        const bool reluctivities_kept = !renumber && !any_nonlinear;
        if (!reluctivities_kept) {
            nu.clear();
            for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
                if (t->domain && t->domain->is_nonlinear())
                    t->set_nu_by_intepolation(model->param_values);
                else
                    t->set_nu(0.0);
                if (keep_numbering) // compared with the next sample's only on a mesh that stays
                    nu.push_back(t->nu);
            }
        }
        const bool same_stiffness =
            !renumber && projection.projected() && (reluctivities_kept || nu == assembled_nu);
        {
            fem2d_matrix_equation equation(sys, mesh, matrix.get(), list.get(), 1, true);
            bool element_sources = true;
            if (sys->is_motor) {
                element_sources = false;
                equation.reset_rhs_vector();
                equation.rhs_update(
                    (sys->eangle + kMotorAngleOffset + kRotorAngleFactor * sys->rotor_angle) /
                        kDegreesPerSecond,
                    nullptr);
            }
            if (same_stiffness)
                equation.vector_potential_rhs_assembly(-1.0, element_sources, feeding);
            else
                equation.vector_potential_matrix_assembly(-1.0, element_sources, nullptr);
        }
        // A turned band numbered the sample anew: its projection and the
        // restored field read the basis carried to that numbering.
        std::optional<planix_motion::BasisOnSample> carried;
        std::optional<planix_motion::ReducedProjection> turned;
        if (band.rotates()) {
            carried.emplace(*model, *mesh);
            turned.emplace(*model);
        }
        planix_motion::ReducedProjection& used = turned ? *turned : projection;
        if (!same_stiffness) {
            used.project(*matrix.get(), matrix->coo         ? planix_motion::Storage::coordinate
                                        : matrix->symmetric ? planix_motion::Storage::symmetric
                                                            : planix_motion::Storage::full_rows);
            if (!reluctivities_kept)
                assembled_nu.swap(nu);
        }
        used.solve(*matrix.get(), *model, j);
        if (!keep_numbering)
            matrix.clear();

        planix::formulations::UnknownsOwner unknowns(x);
        unknowns.allocate(static_cast<std::size_t>(list->num_dofs()));
        num_dofs = list->num_dofs();
        model->restore_solution(j, x);
        carried.reset();
        solution->num_dofs = num_dofs;
        vector_potential_solution_map();

        write_sample_row(*table, *sys, j);
        const double t = torque.measure(solution);
        if (j == 0)
            table->set_label_y(table->n_col() - 1, kTorqueLabel);
        table->y_set_value(table->n_col() - 1, j, t);
        std::printf("torque:   %f \n", t / kPrintedTorqueDivisor);
        solution->solution_vector_delete();
        band.undo();
    }
    if (band.rotates() && band.motion()->dynamic_eccentricity)
        band.motion()->mark_moving_points(sys->bndcd_list, mesh, -1);
    table->print(planix_detail::join_path(sys->project_folder, kTorqueMorFile).c_str());
}

void fem2d_MagnetoStatic::nonlinear_test()
{
    for (fem2d_Domain* d = fem2d_mesh->domains->head; d; d = d->next)
        if (d->material && d->material->bh_count != 0)
            d->set_nonlinear();
}
