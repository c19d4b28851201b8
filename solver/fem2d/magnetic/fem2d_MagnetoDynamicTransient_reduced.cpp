// The members of the transient formulation that serve the run wrapper
// outside the time stepping: the reduced-model sweeps (the static
// e-oriented system of each sample projected onto a reduced-order model's
// basis) and the single nonlinear static step of a digital-twin run. They
// solve into one record of the object's own, reused from call to call and
// freed by clear_data, so repeated calls keep their memory flat.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Force.h"
#include "fem2d_MOR.h"
#include "fem2d_MapSolution.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Table.h"
#include "fem_Util.h"
#include "yException2D.h"

#include "detail/formulation_support.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/transient_steps.h"
#include "motion/detail/reduced_projection.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Solves static field problems into one solution record that the object owns, through two entry
// routes that share a preparation step. A sweep over a reduced-order model assembles the full
// system for each sample, projects it onto the model's basis, expands the reduced answer back to
// the unknowns and maps it to the mesh. The single step runs Newton passes on the full system
// instead. Both routes end in the torque from the force domains, and the preparation must come
// first because it sets the record, the numbering and the unknowns they write to.
constexpr const char* kSeparator = "---------------------------------\n";
constexpr const char* kSolvingWith = "Solving with parameters: \n";
constexpr int kStaticKind = 1;      // element kind of the static e-oriented system
constexpr int kSingleStepCap = 100; // Newton passes of a single step
constexpr double kSingleStepTolerance = 1e-7;
constexpr int kMissingInputTypeMagnetoDynamicTransientReduced = 10;
constexpr int kMissingInputCodeMagnetoDynamicTransientReduced = 4;
constexpr const char* kNoSystem = "Magneto Dynamic Transient solver: no system or mesh to solve";

// Torque about the origin of the force domains by the energy derivative.
double force_domain_torque(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution)
{
    int n = 0;
    int* ids = nullptr;
    mesh->domains->force_domain_ids(n, ids);
    // The id array comes back through the reference and belongs to this function; the holder frees
    // it even if the force evaluation throws.
    const std::unique_ptr<int[]> owned(ids);
    fem2d_Force force(sys, mesh);
    force.solution = solution;
    double axis[2] = {0.0, 0.0};
    force.set_axis(axis);
    force.set_torque();
    if (n > 0) {
        force.derivative_of_energy(n, owned.get());
        force.nodal_force_delete();
    }
    return force.torque;
}

// The coordinate test comes first, so a coordinate matrix is reported as such whatever its
// symmetric flag says.
planix_motion::Storage storage_of(const Fem_Matrix& m)
{
    if (m.coo)
        return planix_motion::Storage::coordinate;
    return m.symmetric ? planix_motion::Storage::symmetric : planix_motion::Storage::full_rows;
}

} // namespace

// Clears the shared solution pointer only when it points at the owned record, so a record from
// elsewhere stays current. A second call does nothing, since both owned pointers are null by then.
void fem2d_MagnetoDynamicTransient::release_reduced_record()
{
    if (solution == own_record_)
        solution = nullptr;
    delete own_record_;
    own_record_ = nullptr;
    delete kept_mesh_; // the mesh reads its former arrays again
    kept_mesh_ = nullptr;
}

void fem2d_MagnetoDynamicTransient::start_reduced_member(fem2d_DofList& list)
{
    if (!system || !mesh)
        throw yException2D(kMissingInputTypeMagnetoDynamicTransientReduced,
                           kMissingInputCodeMagnetoDynamicTransientReduced, "%s", kNoSystem);
    // Both checks stand ahead of the allocations, so a throw here leaves the record and the
    // current solution as they were.
    planix::magnetic::refuse_driven_conductors(system, "the reduced-model and single steps");
    // Made on the first call only; later calls reuse both objects until release_reduced_record
    // deletes them.
    if (!own_record_) {
        kept_mesh_ = new planix_motion::MeshValuesKept(mesh);
        own_record_ = new fem2d_Solution;
    }
    own_record_->solution_vector_allocation(mesh, system->problem_type, nullptr);
    solution = own_record_;
    // The kernels read the fixed values from the nodal array.
    if (system->bndcd_list)
        system->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    planix_detail::edge_potential_dofs(system, mesh, list);
    num_dofs = list.num_dofs();
    // With a nonzero sys_option the count leaves out one entry per unknown: 1000 unknowns and 7000
    // entries give 6000.
    num_entries =
        system->sys_option != 0 ? list.non_zero_entries() - num_dofs : list.non_zero_entries();
    renew_unknowns(num_dofs);
}

int fem2d_MagnetoDynamicTransient::fem2d_mdt_mor_linear(Fem2d_Sys* sys, Fem2d_Mesh* m,
                                                        fem2d_MOR* model)
{
    return mor_sweep(sys, m, model, false);
}

int fem2d_MagnetoDynamicTransient::fem2d_mdt_mor_nonlinear(Fem2d_Sys* sys, Fem2d_Mesh* m,
                                                           fem2d_MOR* model)
{
    return mor_sweep(sys, m, model, true);
}

int fem2d_MagnetoDynamicTransient::mor_sweep(Fem2d_Sys* sys, Fem2d_Mesh* m, fem2d_MOR* model,
                                             bool nonlinear_materials)
{
    system = sys;
    mesh = m;
    fem2d_DofList list(sys, m);
    start_reduced_member(list);
    const int n_samples = model->num_samples;
    auto table = std::make_unique<fem_Table>();
    table->ftable_allocate(n_samples);
    // Starts at zero, so the first sample's change equals its solution and the printed error is 1
    // for a nonzero field. The length is at least one even with no unknowns.
    std::vector<double> previous(static_cast<std::size_t>(num_dofs > 0 ? num_dofs : 1), 0.0);
    std::vector<double> change(previous.size(), 0.0);

    for (int k = 0; k < n_samples; ++k) {
        std::printf("%s", kSeparator);
        std::printf("%s", kSolvingWith);
        model->update_params(k, sys->parameters);
        if (nonlinear_materials)
            for (fem2d_Triangle* t = m->triangles->head; t; t = t->next) {
                // Reluctivity is interpolated from the sample's parameters, so each sample takes
                // one linear solve and no Newton loop.
                if (t->domain && t->domain->is_nonlinear())
                    t->set_nu_by_intepolation(model->param_values);
                else
                    t->set_nu(0.0);
            }
        // The first parameter serves as the assembly time: values {0.02, 5} give 0.02, and an
        // empty set gives -1.
        const double t = model->param_values.empty() ? -1.0 : model->param_values.front();
        planix_detail::OwnedMatrix a;
        planix::formulations::size_matrix(a.get(), list, sys);
        {
            fem2d_matrix_equation equation(sys, m, a.get(), &list, kStaticKind, true);
            equation.vector_potential_matrix_assembly(t, true, nullptr);
        }
        planix_motion::solve_reduced_row(*a.get(), storage_of(*a.get()), *model, k);
        // The full matrix is dropped once projected; the rest of the sample works from the reduced
        // solution held by the model.
        a.clear();
        model->restore_solution(k, unknowns);
        fem2d_MapSolution(sys, m).map_vector_potential(unknowns, solution);
        if (nonlinear_materials) {
            for (int i = 0; i < num_dofs; ++i)
                change[static_cast<std::size_t>(i)] =
                    unknowns[i] - previous[static_cast<std::size_t>(i)];
            // Relative change from the previous sample, for the printout only; it does not steer
            // the sweep.
            const double e = fem_Util::sqnorm_vector(change.data(), num_dofs) /
                             fem_Util::sqnorm_vector(unknowns, num_dofs);
            std::printf("iteration %d, error = %e\n", 0, e);
            std::copy(unknowns, unknowns + num_dofs, previous.begin());
            // Needs the field just mapped into the solution, and precedes the torque evaluation on
            // the same mesh.
            m->update_nonlinear_mu(solution);
        }
        torque = force_domain_torque(sys, m, solution);
        table->x_set_value(k, sys->current_time);
        table->y_set_value(k, torque);
    }
    // The old table is replaced only after the last sample, so an exception during the sweep
    // leaves it in place. The model owns the new one from here.
    delete model->torque_table;
    model->torque_table = table.release();
    return 0;
}

int fem2d_MagnetoDynamicTransient::fem2d_mdt_single_step_simulation(double time)
{
    fem2d_DofList list(system, mesh);
    start_reduced_member(list);
    std::printf("nonlinear iteration=%d\n", 1);
    // Starting above the tolerance guarantees a first pass; the loop then ends once the error
    // falls below 1e-7 or after 100 passes.
    double e = 1.0;
    planix_detail::OwnedMatrix work;
    for (int pass = 1; pass <= kSingleStepCap && e >= kSingleStepTolerance; ++pass)
        e = newton_pass(list, nullptr, work.get(), nullptr, time, -1, pass, true, 0);
    // Evaluated once, on the field left by the last pass.
    torque = force_domain_torque(system, mesh, solution);
    return 0;
}
