// The helpers shared by the mortar runs: coupling and mortar look-up, the
// run's solution records, the torque probe and the coupled direct solve.
#include "motion/detail/mortar_run.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CouplingList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Mortar.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_MSolver.h"
#include "yException2D.h"

#include "detail/record_chain.h"

#include <algorithm>
#include <cstdio>

namespace planix_motion {

namespace {

constexpr const char* kNotImplemented = "Error: Not implemented!";
constexpr int kErrorType = 11;
constexpr int kNoCouplingCode = 27;
constexpr int kNoMortarCode = 28;

}  // namespace

fem2d_Coupling* mortar_coupling(const Fem2d_Sys& sys)
{
    fem2d_Coupling* c = sys.coupling_list ? sys.coupling_list->head : nullptr;
    if (c && c->kind == 0)
        return c;
    std::printf("%s", kNotImplemented);
    throw yException2D(kErrorType, kNoCouplingCode, "Rotating machine: the problem has no mortar coupling");
}

fem2d_Mortar& first_mortar(const Fem2d_Sys& sys)
{
    fem2d_Mortar* m = sys.bndcd_list ? sys.bndcd_list->mortar_head : nullptr;
    if (!m)
        throw yException2D(kErrorType, kNoMortarCode, "Rotating machine: the problem has no mortar boundary");
    return *m;
}

fem2d_Solution* start_record(Fem2d_Sys& sys, Fem2d_Mesh* mesh)
{
    if (!sys.solution_list)
        sys.solution_list = new fem2d_SolutionList();
    fem2d_SolutionList& list = *sys.solution_list;
    list.allocate_labels(std::vector<fem_Param*>(sys.parameters));
    if (!list.first)
        list.first = list.last = new fem2d_Solution();
    fem2d_Solution* s = list.first;
    s->sample = 0;
    s->solution_vector_allocation(mesh, sys.problem_type, nullptr);
    return s;
}

fem2d_Solution* next_record(fem2d_Solution* current, Fem2d_Mesh* mesh, int problem_type, int step)
{
    fem2d_Solution* next = planix_detail::next_record(current, mesh, problem_type);
    next->linked = current;
    next->sample = step;
    if (current->nodal_values && next->nodal_values && next->num_points == current->num_points)
        std::copy(current->nodal_values, current->nodal_values + current->num_points, next->nodal_values);
    return next;
}

bool direct_solve(const Fem2d_Sys& sys, Fem_Matrix* K, double* out)
{
    if (!sys.use_direct_solver)
        return false;
    fem_MSolver solver;
    solver.solver(K, out, nullptr, true, sys.solver_method, sys.progress, sys.tolerance, sys.max_iterations,
                  sys.krylov_dimension, 0, true);
    return true;
}

TorqueProbe::TorqueProbe(Fem2d_Sys* sys, Fem2d_Mesh* mesh) : force_(sys, mesh)
{
    double axis[2] = {0.0, 0.0};
    force_.set_axis(axis);
    force_.set_torque();
    int* ids = nullptr;
    mesh->domains->force_domain_ids(n_, ids);
    ids_.reset(ids);
}

TorqueProbe::~TorqueProbe()
{
    force_.close_torque_file();
    force_.nodal_force_delete();
}

double TorqueProbe::at(fem2d_Solution* solution)
{
    if (n_ == 0)
        return 0.0;
    force_.solution = solution;
    force_.derivative_of_energy(n_, ids_.get());
    return force_.torque;
}

}  // namespace planix_motion
