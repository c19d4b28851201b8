// The helpers shared by the mortar runs: coupling and mortar look-up, the
// run's solution records, the torque probe and the coupled direct solve.
#include "motion/detail/mortar_run.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CouplingList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_Mortar.h"
#include "fem2d_MortarNode.h"
#include "fem2d_Point.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_MSolver.h"
#include "fem_Motion.h"
#include "yException2D.h"
#include "ySolveFailure.h"

#include "detail/record_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace planix_motion {

namespace {

// Sets up a mortar run and serves its later positions. A run fetches its coupling and mortar entry
// first, so that a problem it cannot turn is refused by exception before anything is solved.
// start_record then gives the first solution and next_record hangs one more behind the current one
// per position or step. direct_solve returns false when the caller must iterate instead, and
// TorqueProbe reads the torque of a solved record.
constexpr const char* kNotImplemented = "Error: Not implemented!";
constexpr int kErrorType = 11;
constexpr int kNoCouplingCode = 27;
constexpr int kNoMortarCode = 28;
constexpr int kMumps = 0; // the problem's direct-solver kind
constexpr int kSeamCode = 35;

// True for an open slave interface whose angles were taken as the whole
// circle: one of its edges crosses the 0 degree ray about the centre, and
// no single range of angles holds it.
bool open_across_the_seam(const fem2d_Mortar& m)
{
    // The shorter arc between the ends of each slave edge is summed; a closed circle adds up to 2
    // pi, an open sector to less. An edge from 359 to 1 degrees has d = 358 and counts min(358, 2)
    // = 2, so a sector from 315 to 45 degrees covers 90 of 360 and gives true. The factor 1 - 1e-9
    // keeps rounding in the sum from making a closed circle look open.
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    if (m.range_length < kTwoPi)
        return false;
    double covered = 0.0;
    for (const fem2d_Edge* e : m.slave_edges) {
        if (!e->p1->mortar_node || !e->p2->mortar_node)
            continue;
        const double d = std::fabs(e->p1->mortar_node->angle - e->p2->mortar_node->angle);
        covered += std::min(d, kTwoPi - d);
    }
    return covered < kTwoPi * (1.0 - 1e-9);
}

} // namespace

fem2d_Coupling* mortar_coupling(const Fem2d_Sys& sys)
{
    // Looks at the head of the list alone: a coupling of kind 0 further down is not found.
    fem2d_Coupling* c = sys.coupling_list ? sys.coupling_list->head : nullptr;
    if (c && c->kind == 0)
        return c;
    std::printf("%s", kNotImplemented);
    throw yException2D(kErrorType, kNoCouplingCode,
                       "Rotating machine: the problem has no mortar coupling");
}

fem2d_Mortar& first_mortar(const Fem2d_Sys& sys)
{
    fem2d_Mortar* m = sys.bndcd_list ? sys.bndcd_list->mortar_head : nullptr;
    if (!m)
        throw yException2D(kErrorType, kNoMortarCode,
                           "Rotating machine: the problem has no mortar boundary");
    // Its moved master edges would wrap by the whole circle, not by the
    // sector: a wrong coupling, so refused.
    if (m->motion && m->motion->is_rotation() && open_across_the_seam(*m))
        throw yException2D(kErrorType, kSeamCode,
                           "Rotating machine: the sector interface of mortar %s crosses the 0 "
                           "degree ray about its "
                           "centre; turn the model so that the sector starts at or after it",
                           m->name() ? m->name() : "");
    return *m;
}

fem2d_Solution* start_record(Fem2d_Sys& sys, Fem2d_Mesh* mesh)
{
    // An existing first solution is reused, not appended to, so its sample number goes back to 0.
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
    // Values are carried over by position in the array, which makes sense only while both records
    // have the same number of points; otherwise the new arrays stay as allocated.
    if (current->nodal_values && next->nodal_values && next->num_points == current->num_points)
        std::copy(current->nodal_values, current->nodal_values + current->num_points,
                  next->nodal_values);
    return next;
}

bool direct_solve(const Fem2d_Sys& sys, Fem_Matrix* K, double* out)
{
    // On false nothing has been written to out.
    if (!sys.use_direct_solver)
        return false;
    fem_MSolver solver;
    solver.solver(K, out, nullptr, true, sys.solver_method, sys.progress, sys.tolerance,
                  sys.max_iterations, sys.krylov_dimension, 0, true);
    return true;
}

bool direct_solve(const Fem2d_Sys& sys, Fem_Matrix* K, double* out, fem_MumpsSequence& mumps)
{
    // The sequence object is used for MUMPS alone; another direct method goes through the plain
    // overload and leaves mumps untouched.
    if (!sys.use_direct_solver || sys.solver_method != kMumps)
        return direct_solve(sys, K, out);
    if (const int status = mumps.solve(K, out); status != 0)
        throw ySolveFailure("the linear solve", "status " + std::to_string(status), status);
    return true;
}

TorqueProbe::TorqueProbe(Fem2d_Sys* sys, Fem2d_Mesh* mesh) : force_(sys, mesh)
{
    double axis[2] = {0.0, 0.0};
    force_.set_axis(axis);
    force_.set_torque();
    // force_domain_ids sets n_ and hands back the array, which ids_ then owns.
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
    // Without force domains force_ is left alone, so its torque member keeps its earlier value.
    if (n_ == 0)
        return 0.0;
    force_.solution = solution;
    force_.derivative_of_energy(n_, ids_.get());
    return force_.torque;
}

} // namespace planix_motion
