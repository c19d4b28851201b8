// Global quantities of one solution of the kept problem: torque and forces
// by virtual work, stored energy, ohmic loss, conductor flux linkage, the
// phase flux linkages and the phase currents with their copper loss. The
// force, energy and flux evaluators do the integrations; these members pick
// the domains and lay the results out. Values are per unit depth of the
// modelled sector, unscaled.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Energy.h"
#include "fem2d_Flux.h"
#include "fem2d_Force.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

#include "detail/wrapper_records.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int kTorque = 0;
constexpr int kNodalForces = 1;
constexpr int kForce = 2;
constexpr int kCurrentSource = 1;
constexpr int kCurrentDensitySource = 4;
constexpr short kConductivityGlobal = 1;

std::vector<int> force_domain_ids(const Fem2d_Mesh& mesh)
{
    std::vector<int> ids;
    for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        if (d->force_computation())
            ids.push_back(d->id);
    return ids;
}

// Sizes the record for the mode; false for an unknown mode.
bool size_force_record(KOR::FieldQuantityValue& record, int mode, int n_points, bool axisymmetric)
{
    switch (mode) {
    case kTorque:
        planix_detail::reshape(record, 1, 1);
        return true;
    case kNodalForces:
        planix_detail::reshape(record, n_points, 2);
        return true;
    case kForce:
        planix_detail::reshape(record, 1, axisymmetric ? 1 : 2);
        return true;
    default:
        return false;
    }
}

void copy_forces(fem2d_Force& force, const Fem2d_Mesh& mesh, int mode, bool axisymmetric,
                 KOR::FieldQuantityValue& record)
{
    double* v = record.values;
    if (mode == kTorque) {
        v[0] = force.torque;
    } else if (mode == kNodalForces) {
        const double* fx = force.nodal_force(0);
        const double* fy = force.nodal_force(1);
        for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
            v[p->id] = fx[p->id];
            v[record.m + p->id] = fy[p->id];
        }
    } else if (axisymmetric) {
        v[0] = force.force_y;
    } else {
        v[0] = force.force_x;
        v[1] = force.force_y;
    }
}

// sum over the vertices of (re^2 + im^2) / 3, or of the squared time
// derivative / 3; 0 where the problem type has no ohmic loss.
double ohmic_vertex_sum(const fem2d_Triangle& t, const fem2d_Solution& s, int problem_type,
                        double dt)
{
    double sum = 0.0;
    for (const fem2d_Point* p : t.points) {
        const int i = p->id;
        if (problem_type == 3 && s.nodal_values && s.nodal_values_imag) {
            sum += (s.nodal_values[i] * s.nodal_values[i] +
                    s.nodal_values_imag[i] * s.nodal_values_imag[i]) /
                   3.0;
        } else if (problem_type == 4 && s.linked && s.linked->nodal_values && s.nodal_values) {
            const double rate = (s.nodal_values[i] - s.linked->nodal_values[i]) / dt;
            sum += rate * rate / 3.0;
        }
    }
    return sum;
}

// Whether the source's name starts with (prefix) or is (whole) the phase letter.
bool names_phase(const fem_Source* s, char phase, bool whole)
{
    const char* name = s->get_name();
    if (!name || name[0] != phase)
        return false;
    return !whole || name[1] == '\0';
}

} // namespace

void CFem2dRunWrapper::evaluate_torque(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                                       int mode, bool harmonic)
{
    planix_detail::require_problem(system, mesh, "evaluate_torque");
    planix_detail::require_arguments(solution, record, "evaluate_torque");
    auto force = harmonic ? std::make_unique<fem2d_Force>(system, mesh, 0.0)
                          : std::make_unique<fem2d_Force>(system, mesh);
    force->solution = solution;
    double axis[2] = {0.0, 0.0};
    force->set_axis(axis);
    if (mode == kTorque)
        force->set_torque();
    if (!size_force_record(*record, mode, mesh->points->count, system->axisymmetric))
        return;
    std::vector<int> ids = force_domain_ids(*mesh);
    if (ids.empty())
        return;
    force->nodal_force_allocation(mesh->points->count);
    struct NodalArrays { // the evaluator's destructor keeps them: free them on every way out
        fem2d_Force& f;
        ~NodalArrays() { f.nodal_force_delete(); }
    } nodal_arrays{*force};
    force->derivative_of_energy(static_cast<int>(ids.size()), ids.data());
    copy_forces(*force, *mesh, mode, system->axisymmetric, *record);
}

void CFem2dRunWrapper::evaluate_energy(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                                       int method, bool harmonic)
{
    planix_detail::require_problem(system, mesh, "evaluate_energy");
    planix_detail::require_arguments(solution, record, "evaluate_energy");
    // The h-oriented eddy currents with in-plane currents keep H in the
    // nodal values, which the vector-potential forms would read as A.
    const int type = system->problem_type;
    if ((type == 3 || type == 4) && system->inplane_e) {
        fem2d_Energy energy(system, mesh);
        energy.cmplx = harmonic;
        energy.field_strength_energy_integration(solution);
    } else {
        const fem2d_Energy energy(system, mesh, method, 0.0, harmonic, solution);
    }
    planix_detail::reshape(*record, 1, 1);
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->energy_computation())
            record->values[0] += d->energy;
}

void CFem2dRunWrapper::evaluate_ohm_loss(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                                         int distribution)
{
    planix_detail::require_problem(system, mesh, "evaluate_ohm_loss");
    planix_detail::require_arguments(solution, record, "evaluate_ohm_loss");
    if (distribution == 1)
        planix_detail::reshape(*record, mesh->points->count, 1);
    if (distribution != 0)
        return; // a per-point distribution is not defined: the zeros stay
    planix_detail::reshape(*record, 1, 1);
    const int type = system->problem_type;
    const double omega = 2.0 * std::numbers::pi * system->frequency;
    // The stored A is s times A in Wb/m and the area is in model units (1/s^2
    // of m^2): their product is already in SI units, W per metre of depth.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!t->domain || !t->domain->is_conductor() || !t->domain->material)
            continue;
        t->set_area(); // computed when still unknown
        const double sigma = t->domain->material->get_material(kConductivityGlobal);
        const double s = ohmic_vertex_sum(*t, *solution, type, system->time_step);
        if (type == 3)
            record->values[0] += 0.5 * omega * omega * sigma * s * t->area();
        else if (type == 4)
            record->values[0] += sigma * s * t->area();
    }
}

void CFem2dRunWrapper::evaluate_flux(fem2d_Solution* solution, KOR::FieldQuantityValue* record)
{
    planix_detail::require_problem(system, mesh, "evaluate_flux");
    planix_detail::require_arguments(solution, record, "evaluate_flux");
    fem2d_Flux flux(system, mesh);
    flux.solution = solution;
    planix_detail::reshape(*record, 1, 1);
    record->values[0] += flux.filtered_domain_flux_integration();
}

void CFem2dRunWrapper::evaluate_phase_flux(fem2d_Solution* solution, const char*,
                                           KOR::FieldQuantityValue* record, double* out)
{
    planix_detail::require_problem(system, mesh, "evaluate_phase_flux");
    planix_detail::require_arguments(solution, record, "evaluate_phase_flux");
    motion_fixed = true;
    constexpr char kPhases[3] = {'A', 'B', 'C'};
    for (int k = 0; k < 3; ++k) {
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            d->unset_flux();
            for (const fem_Source* s : d->sources)
                if (s && names_phase(s, kPhases[k], k > 0)) {
                    d->set_flux();
                    d->set_flux_direction(s->direction());
                }
        }
        const bool found = getFieldQuantities(solution, "Flux", record, true, 0, nullptr, 0) == 0;
        out[k] = (found && record->values) ? record->values[0] : 0.0;
        record->clear();
    }
}

void CFem2dRunWrapper::evaluate_current(double scale, double, double time, double* i, double& loss)
{
    if (!system || !system->source_list)
        return;
    constexpr char kPhases[3] = {'A', 'B', 'C'};
    int count[3] = {0, 0, 0};
    for (fem_Source* s : system->source_list->sources) {
        if (!s || (s->type() != kCurrentSource && s->type() != kCurrentDensitySource))
            continue;
        for (int k = 0; k < 3; ++k) {
            if (!names_phase(s, kPhases[k], false))
                continue;
            if (count[k] == 0) {
                s->update_time_space(time, nullptr);
                i[k] = s->value() * scale * s->s_direction();
            }
            ++count[k];
        }
    }
    loss = (count[0] * i[0] * i[0] + count[1] * i[1] * i[1] + count[2] * i[2] * i[2]) *
           system->winding_resistance * system->sector_number;
}
