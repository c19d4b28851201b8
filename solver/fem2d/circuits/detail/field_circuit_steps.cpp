/*
 * Builds the coupled system for one mesh position and supplies the steps around its solution. The
 * field or coupling assembly comes first and sets F, the coupled matrices are then sized from it,
 * and the COO assembly fills them. CoupledSystem carries K, G, Kc and the counts between these
 * calls. The band helpers change the mesh and its sources in place, so a turn and its undoing
 * belong together, while the record helpers extend and close the chain of solutions.
 */
#include "circuits/detail/field_circuit_steps.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_FieldCircuit.h"
#include "fem2d_Force.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Circuit.h"
#include "fem_MSolver.h"
#include "yException2D.h"

#include "detail/record_chain.h"
#include "motion/detail/band_geometry.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace planix_circuits {

namespace {

constexpr int kTimeType = 11;
constexpr int kTimeCode = 31;

// Every stored upper entry twice and the diagonal once.
int mirrored_count(const Fem_Matrix& K)
{
    // K.size counts the off-diagonal entries of one triangle: with 3 unknowns and 2 stored entries
    // the mirrored form needs 2 * 2 + 3 = 7.
    return 2 * K.size + K.dim;
}

} // namespace

void CoupledSystem::assemble_field(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list)
{
    K.clear();
    // The diagonal is held apart from the off-diagonal entries, hence the n taken off the count.
    K->initiation(n, list.non_zero_entries() - n);
    {
        fem2d_matrix_equation equation(sys, mesh, K.get(), &list, sys->formulation, true);
        equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
    }
    fill_coupling(sys, mesh, list, *this);
    // F can be read only after K has been initiated, and Kc gets exactly that many entries;
    // assemble_position fills them.
    F = mirrored_count(*K.get());
    Kc.allocate(n, F);
}

void CoupledSystem::assemble_coupling(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                      const double* b)
{
    K.clear();
    // K has no entries here and serves as the carrier of b, which initial_state reads. F = 0 then
    // makes size_coupled reserve room for the coupling and circuit terms alone.
    K->initiation_COO(n, 0);
    std::copy_n(b, n, K->rhs);
    fill_coupling(sys, mesh, list, *this);
    F = 0;
    Kc.allocate(n, 0);
}

void CoupledSystem::size_coupled()
{
    // F must come from one of the two assembly methods for the current position; a stale value
    // would size the matrices for another numbering.
    const CoupledCounts c = coupled_counts(n, m, F);
    T.allocate(n + m, c.T);
    M.allocate(n + m, c.M);
    A.allocate(n + m, c.A);
}

void fill_coupling(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, CoupledSystem& cs)
{
    // The resize also zeroes G, so no coupling of the previous position remains. The rows are
    // filled by constructing the equation object, which is not used further.
    cs.G.resize(cs.m, cs.n);
    fem2d_matrix_equation coupling(sys, mesh, cs.G.get(), &list, sys->formulation, true);
}

// r is updated and not cleared, so the caller puts the parts that do not depend on x there first.
// For d = 2, dt = 0.1, linkage 0.5, R = 1, L = 0.2 and a current of 3, the circuit row drops by 2
// * 0.5 / 0.1 + (1 + 2) * 3 = 19.
void add_residual_terms(const CoupledSystem& cs, double s, double d, RowArray& R, RowArray& L,
                        double dt, const std::vector<double>& x, double* r)
{
    const int n = cs.n;
    for (int k = 0; k < cs.m; ++k) {
        const double* g = cs.G[k];
        const double i_k = x[static_cast<std::size_t>(n + k)];
        double linkage = 0.0;
        for (int q = 0; q < n; ++q) {
            r[q] += s * g[q] * i_k;
            linkage += g[q] * x[static_cast<std::size_t>(q)];
        }
        r[n + k] -= d * linkage / dt + (R[k][k] + L[k][k] / dt) * i_k;
    }
}

void reset_mesh_values(Fem2d_Mesh* mesh)
{
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
}

void reset_mesh_and_currents(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    reset_mesh_values(mesh);
    if (sys->circuit_list)
        sys->circuit_list->reset_solution();
}

fem2d_Motion* start_moving_band(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    // The flag is only ever raised here: a moving_band that is already set stays set and still
    // requires a motion in the list.
    if (sys->motion_list && !sys->lorentz_motion && sys->motion_list->enabled)
        sys->moving_band = true;
    if (!sys->moving_band)
        return nullptr;
    fem2d_Motion* motion = sys->motion_list ? sys->motion_list->head : nullptr;
    if (!motion)
        throw yException2D(planix_motion::kMotionErrorType, planix_motion::kMotionErrorCode,
                           "Field-circuit solver: the motion list holds no motion to step");
    // The motion gets its problem pointer before the band is initiated with it.
    motion->fem2d_sys = sys;
    motion->moving_band_initiation(sys->bndcd_list, mesh);
    return motion;
}

double turn_band(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* motion, double position)
{
    const double angle = motion->motion_vector[10];
    std::printf("%f \n", angle);
    motion->rotate_moving_band(sys->bndcd_list, mesh, angle);
    motion->rotate_sources(sys->bndcd_list, mesh, 1);
    // The position is a running sum owned by the caller, who passes the returned value to the next
    // call.
    position += angle;
    std::printf("\n position= %f\n", position);
    return position;
}

void turn_band_back(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* motion)
{
    // A motion that is not a rotation keeps its displaced mesh and sources; for a rotation both
    // are turned back, the sources by the opposite sign.
    if (!motion->is_rotation())
        return;
    motion->restore_mesh_rotation(mesh);
    motion->rotate_sources(sys->bndcd_list, mesh, -1);
}

std::vector<double> initial_currents(const std::vector<fem_Circuit*>& circuits)
{
    std::vector<double> I(circuits.size());
    for (std::size_t k = 0; k < circuits.size(); ++k) {
        I[k] = circuits[k]->initial_current();
        std::printf("initial current %d : %f \n", static_cast<int>(k), I[k]);
    }
    return I;
}

void require_time_axis(double dt, int steps)
{
    // Written as a negated comparison so that a NaN time step is refused too; with no steps any dt
    // is accepted.
    if (steps > 0 && !(dt > 0.0))
        throw yException2D(kTimeType, kTimeCode,
                           "Field-circuit solver: the time step must be positive (%e)", dt);
}

void initial_state(CoupledSystem& cs, double length_unit, const std::vector<double>& I0,
                   std::vector<double>& x)
{
    const int n = cs.n;
    std::fill(x.begin(), x.end(), 0.0);
    std::vector<double> rhs(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    bool any = false;
    for (int q = 0; q < n; ++q) {
        // Each current adds its share to the field source: b = 1, a length unit of 0.001, G = 200
        // and a current of 5 give 1 + 0.001 * 200 * 5 = 2.
        double v = cs.K->rhs[q];
        for (int k = 0; k < cs.m; ++k)
            v += length_unit * cs.G[k][q] * I0[static_cast<std::size_t>(k)];
        rhs[static_cast<std::size_t>(q)] = v;
        any = any || v != 0.0;
    }
    for (int k = 0; k < cs.m; ++k)
        x[static_cast<std::size_t>(n + k)] = I0[static_cast<std::size_t>(k)];
    // With a right-hand side of zeros the field is zero, which the fill above has already set, so
    // the factorisation is spared.
    if (!any || n == 0)
        return;
    // Kc's right-hand side is borrowed for the solve and then set to b again, so that the initial
    // currents do not enter later uses of Kc.
    std::copy_n(rhs.data(), n, cs.Kc->rhs);
    fem_MSolver().Mumpsolver(cs.Kc.get(), x.data(), 0, nullptr);
    std::copy_n(cs.K->rhs, n, cs.Kc->rhs);
}

void solve_static(CoupledSystem& cs, std::vector<double>& y)
{
    // M and its right-hand side must have been filled by assemble_coupled, and y needs n + m
    // values.
    fem_MSolver().Mumpsolver(cs.M.get(), y.data(), 0, nullptr);
}

void print_currents(const double* currents, int m)
{
    for (int k = 0; k < m; ++k)
        std::printf("%f  ", currents[k]);
    std::printf("\n");
}

ForceDomains::ForceDomains(Fem2d_Sys* sys, Fem2d_Mesh* mesh) : sys_(sys), mesh_(mesh)
{
    int count = 0;
    int* ids = nullptr;
    mesh->domains->force_domain_ids(count, ids);
    // The id array is handed over by the call; the owner releases it after the copy, even if the
    // copy throws.
    const std::unique_ptr<int[]> owned(ids);
    ids_.assign(owned.get(), owned.get() + count);
}

void ForceDomains::evaluate(fem2d_Solution* solution)
{
    if (ids_.empty())
        return;
    fem2d_Force force(sys_, mesh_);
    // The solution, the axis at the origin and the torque mode are set before the derivative is
    // evaluated, and the nodal forces are deleted last.
    force.solution = solution;
    double axis[2] = {0.0, 0.0};
    force.set_axis(axis);
    force.set_torque();
    force.derivative_of_energy(static_cast<int>(ids_.size()), ids_.data());
    force.nodal_force_delete();
}

// s->next is overwritten, so s should be the last record of its chain.
fem2d_Solution* append_record(fem2d_Solution* s)
{
    auto* next = new fem2d_Solution();
    next->linked = s;
    s->next = next;
    return next;
}

void end_records(Fem2d_Sys* sys, fem2d_Solution* last)
{
    last->next = nullptr;
    if (sys->solution_list)
        planix_detail::end_chain_at(*sys->solution_list, last);
}

} // namespace planix_circuits

void fem2d_FieldCircuit::assemble_position(planix_circuits::CoupledSystem& cs, fem2d_DofList& list)
{
    cs.assemble_field(fem2d_sys, fem2d_mesh, list);
    // The conversion needs the Kc that assemble_field has just sized for the mirror of K.
    matrix_CSR_to_COO(cs.n, cs.K.get(), cs.Kc.get());
}

void fem2d_FieldCircuit::assemble_coupled(planix_circuits::CoupledSystem& cs,
                                          planix_circuits::RowArray& R,
                                          planix_circuits::RowArray& L, double weight, double dt)
{
    // Sizing precedes the assembly because the routine writes into T, M and A; it receives nT, nM
    // and nA by address.
    cs.size_coupled();
    COO_matrix_assembling(cs.n, cs.n + cs.m, cs.F, &cs.nT, &cs.nM, &cs.nA, weight, dt, cs.Kc.get(),
                          cs.G.get(), R.get(), L.get(), cs.T.get(), cs.M.get(), cs.A.get());
}
