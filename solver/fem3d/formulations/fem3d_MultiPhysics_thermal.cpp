// The electro-thermal chain and the excitation-period detection of the
// field problem's time-dependent Dirichlet values and current sources.
//
// When the heat step is at least twice the excitation period the chain
// averages the conduction losses over one period and drives every heat
// step with the average (directly solved field steps, or, without boundary
// current sources and time-dependent sources, the superposition of one
// unit solve per electrode group); otherwise the two problems step
// together. Either way each heat step receives the losses of its own field
// steps only, in W/m^3, averaged over the number of integrations made.
#include "fem3d_MultiPhysics.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Coupling.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_MagnetoDynamicTransient.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SourceList.h"
#include "fem_Circuit_Port.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "formulations/steps/multiphysics_steps.h"
#include "mesh/detail/id_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

// The stage banners come in pairs, one with its own line breaks and one without, and chain_stage
// receives both. This one is also printed directly by the averaging passes, which do not call
// chain_stage for their field steps.
constexpr const char* kDirectCurrentLine =
    "\n ------------- calculate directcurrent field ------------- \n";
constexpr const char* kDirectCurrentText =
    "------------- calculate directcurrent field -------------";
constexpr const char* kTransientHeatLineMultiPhysicsThermal =
    "\n ------------- calculate heat conduction transient field ------------- \n";
constexpr const char* kTransientHeatTextMultiPhysicsThermal =
    "------------- calculate heat conduction transient field -------------";
constexpr const char* kNoPorts = "the electro-thermal chain: the averaged unit solves need the "
                                 "field problem's Dirichlet entries, and sub-problem "
                                 "0 has none";
constexpr const char* kChain = "electro-thermal";
constexpr const char* kMagnetoChain = "transient magneto-thermal";
constexpr const char* kTransientMagneticLineMultiPhysicsThermal =
    "\n ------------- calculate transient magnetodynamic field ------------- \n";
constexpr const char* kTransientMagneticText =
    "------------- calculate transient magnetodynamic field -------------";
constexpr int kTransientMagneticMultiPhysicsThermal = 4;

// Analysis type that electrothermal_solver asks for at position 0 of the coupling; position 1 must
// hold the transient heat type below.
constexpr int kSteadyCurrent = 1;
constexpr int kTransientHeatMultiPhysicsThermal = 12;
// Source kinds as fem_Source::type() reports them. The period search looks at kCurrentKind alone,
// while excitation_at and scan_boundary_sources also take kCurrentDensityKind.
constexpr int kCurrentKind = 1;
constexpr int kCurrentDensityKind = 4;
constexpr int kVoltageKind = 2;
// Shifts tried per time step in the period searches. It matches the divisor 20 of their grids, so
// 20 * N shifts of dt / 20 span N * dt; changing one without the other changes the range searched.
constexpr int kShiftCount = 20;

// Evaluating leaves the entry standing at time t, with its value overwritten. A caller that probes
// several times has to end on the one whose value the next solve should see.
double dirichlet_at(fem3d_Dirichlet* d, double t)
{
    d->t = t;
    d->update_value();
    return d->value;
}

// The source is moved to time t first, because value(t) is read from its updated state; as with
// dirichlet_at, it stays at the last time probed.
double source_at(fem_Source* s, double t)
{
    s->update_time_space(t, nullptr);
    return s->value(t);
}

// Euclidean distance of two four-sample fingerprints; zero means that all four samples agree
// exactly. For example (0, 3, 4, 0) against zeros gives 5.
double distance4(const double a[4], const double b[4])
{
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

// Collects the expression-valued sources of either kind; passing the same kind twice selects just
// that one. The pointers are borrowed from the system's source list, and a missing list gives an
// empty result.
std::vector<fem_Source*> timed_sources(Fem3d_Sys* sys, int kind, int other_kind)
{
    std::vector<fem_Source*> found;
    if (sys->source_list)
        for (fem_Source* s : sys->source_list->sources)
            if (s && (s->type() == kind || s->type() == other_kind) && s->is_expr())
                found.push_back(s);
    return found;
}

// Time-dependent Dirichlet entries at time t, and current sources too.
void excitation_at(Fem3d_Sys* sys, double t)
{
    // Entries without an expression are passed over and keep their present value, so whoever
    // overwrites those must put them back itself.
    for (fem3d_Dirichlet* d = sys->bndcd_list ? sys->bndcd_list->dirichlet.head : nullptr; d;
         d = d->next)
        if (d->is_expression)
            dirichlet_at(d, t);
    for (fem_Source* s : timed_sources(sys, kCurrentKind, kCurrentDensityKind))
        s->update_time_space(t, nullptr);
}

// Both flags choose the road of the averaging mode: either one set means directly solved field
// steps instead of the superposition of unit solves.
struct BoundarySources {
    bool interface = false;
    bool timed = false;
};

// Boundary current sources between two conductors, and time-dependent ones.
BoundarySources scan_boundary_sources(const Fem3d_Mesh* mesh)
{
    BoundarySources b;
    // The walk ends early once both flags are set, since no further facet can change the result.
    for (const fem3d_Facet* f = mesh->facets->head; f && !(b.interface && b.timed); f = f->next) {
        const fem_Source* s = f->terminal ? f->terminal->source : nullptr;
        if (s == nullptr || (s->type() != kCurrentKind && s->type() != kCurrentDensityKind))
            continue;
        // A facet counts as an interface only with an element on both sides and both of them
        // conductors; an outer facet lacks one neighbour and can still set the timed flag.
        if (f->elem[0] && f->elem[1] && f->elem[0]->conductor && f->elem[1]->conductor)
            b.interface = true;
        if (s->is_expr())
            b.timed = true;
    }
    return b;
}

// Adds the elements' loss densities into sums, then zeroes them.
void collect_losses(Fem3d_Mesh* mesh, std::vector<double>& sums)
{
    // Zeroing right after adding lets the next field step start from nothing, so no step is
    // counted twice. The vector is indexed by element id and must therefore span all ids, not just
    // the number of elements.
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        sums[static_cast<std::size_t>(el->id)] += el->energy;
        el->energy = 0.0;
    }
}

void set_average(Fem3d_Mesh* mesh, const std::vector<double>& sums, int count)
{
    // A count of zero divides by 1, which leaves the sums as they are instead of producing NaN.
    const double n = count > 0 ? count : 1;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        el->energy = sums[static_cast<std::size_t>(el->id)] / n;
}

// The switching rule of the lock-step mode: the elements of the
// semiconductor domains that the step's switch values leave idle.
void exclude_switched(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    // The flags come from the entries' present values, so excitation_at must have run for this
    // step before. One positive entry with the prefix is enough.
    bool up = false, down = false;
    for (fem3d_Dirichlet* d = sys->bndcd_list ? sys->bndcd_list->dirichlet.head : nullptr; d;
         d = d->next) {
        if (d->name && std::strncmp(d->name, "Up_", 3) == 0 && d->value > 0.0)
            up = true;
        if (d->name && std::strncmp(d->name, "Down_", 5) == 0 && d->value > 0.0)
            down = true;
    }
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        const char* name = el->domain ? el->domain->name() : nullptr;
        if (name == nullptr)
            continue;
        // A positive "Up_" value idles the "Igbt_down" domains and a positive "Down_" value the
        // "Igbt_up" ones, while "Frd" domains are excluded whatever the switches say. The mark is
        // only set here, never cleared.
        if ((up && std::strncmp(name, "Igbt_down", 9) == 0) ||
            (down && std::strncmp(name, "Igbt_up", 7) == 0) || std::strncmp(name, "Frd", 3) == 0)
            el->excluded = 1;
    }
}

// Runs one complete field solve into the given record; the solver object lives for this call only,
// so whatever the chain needs later must be in the mesh or the record.
int direct_current_solve(Fem3d_Sys* field, Fem3d_Mesh* mesh, fem3d_Solution* record)
{
    fem3d_DirectCurrent dc;
    dc.set_solution(record);
    return dc.fem3d_direct_current(field, mesh);
}

// Advances the heat problem by one step from the loss densities now in the elements. The mesh is
// bound to the heat system here, so each field step that follows has to bind the field system
// again. The last argument passes the previous record along from call to call.
int thermal_heat_step(fem3d_Coupling* c, Fem3d_Sys* heat_sys, int step, fem3d_Solution*& last,
                      bool one_point)
{
    heat_sys->is_coupled = true;
    vd::bind_analysis(heat_sys, c->mesh);
    fem3d_HeatConductionTransient heat;
    heat.set_solution(vd::step_record(heat_sys, c->mesh, step, last));
    // In lock-step mode the heat solver is to make a single time point per call. The count stays
    // at 1 in heat_sys afterwards, which is why the solvers read its step count before their first
    // heat step.
    if (one_point)
        heat_sys->num_time_steps = 1;
    return heat.fem3d_transient_heat(heat_sys, c->mesh);
}

// The chain's single steps are the linear e-oriented ones of sources
// without a circuit: other roads are refused before any step.
void refuse_coupled_step(const Fem3d_Sys* field, const Fem3d_Mesh* mesh,
                         const fem3d_MagnetoDynamicTransient& t)
{
    // Formulations 1 and 2 are the ones let through; the nonlinear domains and voltage sources are
    // checked after it, so the first obstacle met is the one reported.
    if (field->formulation != 1 && field->formulation != 2)
        vd::not_available("the transient magneto-thermal chain of the h-oriented formulation");
    for (const fem3d_Domain* dom = mesh->domains ? mesh->domains->head : nullptr; dom;
         dom = dom->next)
        if (dom->is_nonlinear())
            vd::not_available("the transient magneto-thermal chain of a nonlinear field problem");
    if (t.voltage_driven || field->voltage_sources)
        vd::not_available("the transient magneto-thermal chain of voltage or circuit sources");
}

// The step's loss integration takes the induced field only: the Joule heat
// of a "Current" or "Voltage" source's own current would be missing, so a
// field driven by one is refused before its source pre-solve.
void refuse_driven_sources(const Fem3d_Sys* field)
{
    if (field->source_list == nullptr)
        return;
    for (const fem_Source* s : field->source_list->sources)
        if (s && (s->type() == kCurrentKind || s->type() == kVoltageKind))
            vd::not_available(
                "the transient magneto-thermal chain of a field driven by \"Current\" or "
                "\"Voltage\" sources (their Joule heat)");
}

// Each element's temperature, the mean of its corners' (for the field's
// temperature-dependent materials).
void element_temperatures(Fem3d_Mesh* mesh)
{
    const double* temperature = mesh->points->coupling_value;
    const int span = vd::point_id_span(*mesh);
    // Without coupled temperatures the elements keep the ones they have.
    if (temperature == nullptr)
        return;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        double sum = 0.0;
        int corners = 0;
        // At most the first four vertices count, and ids outside the temperature array are skipped
        // so that they cannot index past it. Corners at 300, 310, 320 and 330 give 315.
        for (int k = 0; k < 4 && k < el->n_vertices; ++k)
            if (const int id = el->vertices[k]->id; id >= 0 && id < span) {
                sum += temperature[id];
                ++corners;
            }
        // An element with no usable corner keeps its old temperature; the check also prevents a
        // division by zero.
        if (corners > 0)
            el->temperature = sum / corners;
    }
}

} // namespace

// Finds the period by comparing each expression-valued entry with itself shifted in time: four
// samples near time 0 form a fingerprint, and the shift that reproduces it best is the period. The
// longest period of the entries becomes excitation_period. The entries' values are changed while
// probing.
void fem3d_MultiPhysics::check_dirichlet_frequency_of_dirich(Fem3d_Sys* sys, double dt)
{
    excitation_period = 0.0;
    std::vector<fem3d_Dirichlet*> timed;
    for (fem3d_Dirichlet* d = sys->bndcd_list ? sys->bndcd_list->dirichlet.head : nullptr; d;
         d = d->next)
        if (d->is_expression)
            timed.push_back(d);
    // Nothing varies in time, or there is no step to build a grid from: one field step counts as
    // the period, and the excitation passes as periodic so that averaging remains possible.
    if (timed.empty() || dt <= 0.0) {
        excitation_period = dt;
        periodic_excitation = true;
        return;
    }
    const int N = sys->num_time_steps;
    // The search grid is twenty times finer than the field step, so dt = 0.001 is probed every
    // 0.00005.
    const double h = dt / 20.0;
    double best = 100.0, largest = 0.0;
    bool any = false, all_constant = true;
    for (fem3d_Dirichlet* d : timed) {
        double p = 0.0;
        const double y0 = dirichlet_at(d, 0.0);
        double l = h;
        // Walks to the first grid time at which the value leaves its start value. An entry that
        // rests at first, such as a delayed pulse, would otherwise give a flat fingerprint that
        // matches nearly anywhere.
        while (dirichlet_at(d, l) == y0 && l < 2.0 * N * dt)
            l += h;
        if (l >= 2.0 * N * dt)
            break;
        all_constant = false;
        // The three samples from the first change onwards record the direction of the curve as
        // well. A sine is zero again after half a period, but there the following samples have the
        // opposite sign and the shift does not match.
        const double S[4] = {y0, dirichlet_at(d, l), dirichlet_at(d, l + h),
                             dirichlet_at(d, l + 2.0 * h)};
        for (int u = 0; u < kShiftCount * N; ++u) {
            // Shifts start at five grid steps, dt / 4, because a smaller one could match merely by
            // lying close to the fingerprint itself. With N = 10 the last of the 200 shifts is 204
            // h, a little beyond 10 dt.
            const double tau = (u + 5) * h;
            const double Sp[4] = {dirichlet_at(d, tau), dirichlet_at(d, tau + l),
                                  dirichlet_at(d, tau + l + h), dirichlet_at(d, tau + l + 2.0 * h)};
            const double J = distance4(S, Sp);
            // An exact match ends the search, so the shortest matching shift wins over its
            // multiples.
            if (J == 0.0) {
                p = tau;
                break;
            }
            // Failing an exact match, the closest shift is kept, but only one below 1.0 in time;
            // exact matches have no such limit.
            if (J < best && tau < 1.0) {
                p = tau;
                best = J;
            }
        }
        largest = std::max(largest, p);
        any = any || p != 0.0;
        // Puts the entry back to its value at time 0 after the probing.
        dirichlet_at(d, 0.0);
    }
    if (all_constant) {
        excitation_period = dt;
        periodic_excitation = true;
        return;
    }
    excitation_period = largest;
    // A period shorter than the field step cannot be resolved by the field steps and does not
    // count as periodic.
    periodic_excitation = any && largest != 0.0 && largest >= dt;
}

// Uses the fingerprint search of the Dirichlet check on the timed current sources, but with
// tolerances relative to each source's amplitude and with repeated passes, each on a grid scaled
// to the period found before. A source without any match makes the excitation aperiodic.
void fem3d_MultiPhysics::check_dirichlet_frequency_of_source(Fem3d_Sys* sys, double dt)
{
    const std::vector<fem_Source*> timed = timed_sources(sys, kCurrentKind, kCurrentKind);
    excitation_period = 0.0;
    if (timed.empty() || dt <= 0.0) {
        excitation_period = dt;
        periodic_excitation = true;
        return;
    }
    const int N = sys->num_time_steps;
    std::vector<double> amplitude(timed.size(), 0.0);
    // The amplitude is the largest magnitude at the N field time points; it scales the tolerances
    // below, so that weak and strong sources are judged alike.
    for (std::size_t i = 0; i < timed.size(); ++i)
        for (int k = 0; k < N; ++k)
            amplitude[i] = std::max(amplitude[i], std::fabs(source_at(timed[i], k * dt)));
    double c = dt, q = 0.0;
    for (int pass = 0;; ++pass) {
        if (pass > 0) {
            const double b = excitation_period;
            // Passes go on until two successive estimates differ by at most one field step. On the
            // first check q is still 0, so a first estimate of at most dt ends the search at once,
            // and one below dt is reported as not periodic.
            if (std::fabs(b - q) <= dt) {
                if (b == 0.0 || b < dt)
                    periodic_excitation = false;
                break;
            }
            // The next grid follows the estimate instead of the field step: a period of 0.042
            // gives c = 0.002 and a grid step h = 0.0001, which is 1/420 of the period.
            c = b / 21.0;
        }
        const double h = c / 20.0;
        // The later passes need 21 times the shifts because c is now 1/21 of the period. With N =
        // 10 that is 4200 shifts of h, again ten estimated periods.
        const int limit = pass == 0 ? kShiftCount * N : 21 * kShiftCount * N;
        double largest = 0.0;
        bool all_constant = true;
        for (std::size_t i = 0; i < timed.size(); ++i) {
            fem_Source* s = timed[i];
            const double y0 = source_at(s, 0.0);
            double f = h;
            // The first change is sought within 2 N c only, so a source that never changes cannot
            // hold the loop forever.
            while (source_at(s, f) == y0 && f < 2.0 * N * c)
                f += h;
            if (f >= 2.0 * N * c)
                break;
            all_constant = false;
            // The offsets f, 3 f and 6 f spread the fingerprint wider than the Dirichlet check
            // does; the shifted samples below must use the same offsets for the distance to mean
            // anything.
            const double S[4] = {y0, source_at(s, f), source_at(s, 3.0 * f), source_at(s, 6.0 * f)};
            // A near match has to come within 4 percent of the amplitude: with an amplitude of 100
            // A, a distance of 5 is no candidate while 3 is.
            double best = 0.04 * amplitude[i], p = 0.0;
            for (int m = 0; m < limit; ++m) {
                const double tau = m * c / 20.0 + 5.0 * h;
                const double Sp[4] = {source_at(s, tau), source_at(s, tau + f),
                                      source_at(s, tau + 3.0 * f), source_at(s, tau + 6.0 * f)};
                const double B = distance4(S, Sp);
                // Rounding in the source's expression rarely leaves an exact zero, so a distance
                // below 1e-9 of the amplitude also counts as exact and ends the search.
                if (B == 0.0 || B < 1e-9 * amplitude[i]) {
                    p = tau;
                    break;
                }
                if (B < best && tau < 1.0) {
                    p = tau;
                    best = B;
                }
            }
            // Returns the source to time 0 before the result is judged, so the early return below
            // leaves it there too.
            source_at(s, 0.0);
            if (p == 0.0) {
                periodic_excitation = false;
                return;
            }
            largest = std::max(largest, p);
        }
        if (all_constant) {
            excitation_period = dt;
            periodic_excitation = true;
            return;
        }
        // The old estimate is kept for the convergence test at the head of the next pass, so it
        // must be saved before the new one replaces it.
        q = excitation_period;
        excitation_period = largest;
        periodic_excitation = true;
    }
}

// Rebuilds the system's port list with one port per distinct Dirichlet name, in the order of first
// appearance, and returns their number. Entries sharing a name form one electrode group and are
// driven together in the unit solves.
int fem3d_MultiPhysics::alternative_param_initiation(Fem3d_Sys* sys)
{
    std::vector<const char*> names;
    for (fem3d_Dirichlet* d = sys->bndcd_list ? sys->bndcd_list->dirichlet.head : nullptr; d;
         d = d->next) {
        const char* name = d->name ? d->name : "";
        if (std::none_of(names.begin(), names.end(),
                         [&](const char* n) { return std::strcmp(n, name) == 0; }))
            names.push_back(name);
    }
    // The old ports are deleted first, each one's successor being read before the delete. Pointers
    // to them held elsewhere are invalid from here on.
    for (auto* port = static_cast<fem_Circuit_Port*>(sys->port_list); port;) {
        fem_Circuit_Port* next = port->next;
        port->delete_param_list();
        delete port;
        port = next;
    }
    // Cleared at once so that the system does not keep pointers to deleted ports; with no
    // Dirichlet entries both stay null.
    sys->port_list = nullptr;
    sys->last_port = nullptr;
    fem_Circuit_Port* last = nullptr;
    for (const char* name : names) {
        auto* port = new fem_Circuit_Port();
        port->set_name(name);
        if (last)
            last->next = port;
        else
            sys->port_list = port;
        last = port;
    }
    sys->last_port = last;
    sys->num_ports = static_cast<int>(names.size());
    return sys->num_ports;
}

// Copies the present Dirichlet values into saved_dirichlet_values, replacing an earlier copy;
// release_initial_dirich_value writes them back. The pair brackets the unit solves, which
// overwrite every entry.
void fem3d_MultiPhysics::restore_initial_dirich_value(Fem3d_Sys* sys)
{
    delete[] saved_dirichlet_values;
    const int n = sys->bndcd_list ? sys->bndcd_list->dirichlet.count : 0;
    // At least one zeroed element is allocated, so the array is non-null even without entries.
    saved_dirichlet_values = new double[n > 0 ? n : 1]();
    int i = 0;
    for (fem3d_Dirichlet* d = n > 0 ? sys->bndcd_list->dirichlet.head : nullptr; d && i < n;
         d = d->next)
        saved_dirichlet_values[i++] = d->value;
}

// Values are matched by position in the list, so no entry may be added, removed or moved since
// they were saved. The array itself is kept. Without a saved copy nothing happens.
void fem3d_MultiPhysics::release_initial_dirich_value(Fem3d_Sys* sys)
{
    if (saved_dirichlet_values == nullptr || sys->bndcd_list == nullptr)
        return;
    int i = 0;
    const int n = sys->bndcd_list->dirichlet.count;
    for (fem3d_Dirichlet* d = sys->bndcd_list->dirichlet.head; d && i < n; d = d->next)
        d->value = saved_dirichlet_values[i++];
}

// Runs the steady-current and heat problems of one coupling. The period checks choose the mode,
// then either each field step is followed by a heat step, or each heat step uses losses averaged
// over a period. A nonzero solver status is returned at once; a stop asked for by chain_stage or
// chain_position returns 0.
int fem3d_MultiPhysics::electrothermal_solver(fem3d_Coupling* c)
{
    Fem3d_Sys* field = vd::analysis_of_type(c, 0, kSteadyCurrent, kChain);
    Fem3d_Sys* heat_sys = vd::analysis_of_type(c, 1, kTransientHeatMultiPhysicsThermal, kChain);
    Fem3d_Mesh* mesh = c->mesh;
    initial_temperature = heat_sys->initial_value;
    periodic_excitation = false;
    const double a = field->time_step, b = heat_sys->time_step;
    check_dirichlet_frequency_of_dirich(field, a);
    // Saved because the source check overwrites excitation_period; the longer of the two periods
    // is then used.
    const double dirichlet_period = excitation_period;
    excitation_period = 0.0;
    periodic_excitation = false;
    check_dirichlet_frequency_of_source(field, a);
    excitation_period = std::max(excitation_period, dirichlet_period);
    vd::bind_analysis(field, mesh);
    const BoundarySources sources = scan_boundary_sources(mesh);
    // Example: a Dirichlet period of 0.02 without timed current sources averages for a heat step
    // of 0.05, but runs in lock-step for 0.03, which is below 0.04.
    const bool averaging = periodic_excitation && b >= 2.0 * excitation_period;
    const bool dependent = vd::temperature_dependent(field);
    vd::start_temperatures(c, initial_temperature);
    field->end_time();
    const int N0 = field->num_time_steps, N1 = heat_sys->num_time_steps;
    // At least one field solve per averaging pass: a period shorter than the
    // field step, or a field problem without time points, still has losses.
    const int C = std::max({N0, a > 0.0 ? static_cast<int>(excitation_period / a) + 1 : 0, 1});
    // Indexed by element id, hence sized by the id span and not by the element count.
    std::vector<double> sums(static_cast<std::size_t>(vd::element_id_span(*mesh)) + 1, 0.0);
    fem3d_Solution* field_last = nullptr;
    fem3d_Solution* heat_last = nullptr;
    field->is_coupled = true;

    if (!averaging) {
        vd::build_labels(c);
        for (int i = 0; i < N0; ++i) {
            vd::set_multiphysics_step_index(i);
            for (fem3d_Dirichlet* d = field->bndcd_list ? field->bndcd_list->dirichlet.head
                                                        : nullptr;
                 d; d = d->next)
                if (d->is_expression) {
                    // The earlier time is evaluated first and serves the printout only; the
                    // evaluation at i * a comes second so that the entry is left at the current
                    // step. At i = 0 the earlier time is held at 0.
                    const double before = dirichlet_at(d, std::max(i * a - a, 0.0));
                    const double now = dirichlet_at(d, i * a);
                    std::printf(" it=%d,t=%f,%f  val = %f,%f\n", i, i * a - a, i * a, before, now);
                }
            excitation_at(field, i * a);
            if (vd::chain_stage(c, kDirectCurrentLine, kDirectCurrentText))
                return 0;
            vd::bind_analysis(field, mesh);
            // Comes after excitation_at, whose switch values it reads, and before the solve that
            // is to see the exclusions.
            exclude_switched(field, mesh);
            if (const int status =
                    direct_current_solve(field, mesh, vd::step_record(field, mesh, i, field_last)))
                return status;
            if (vd::chain_stage(c, kTransientHeatLineMultiPhysicsThermal,
                                kTransientHeatTextMultiPhysicsThermal))
                return 0;
            // One heat step per field step: the heat record carries the field's index i, and the
            // number of steps made is N0, not the heat problem's own count.
            if (const int status = thermal_heat_step(c, heat_sys, i, heat_last, true))
                return status;
            if (vd::chain_position(c, N0 > 0 ? i * 100 / N0 : 100))
                return 0;
        }
        return 0;
    }

    // The superposition scales unit solutions by the electrodes' values alone. Boundary current
    // sources between conductors or timed ones are not covered by such a scaling, so they need a
    // full solve per time point.
    const bool direct = sources.interface || sources.timed;
    for (int l = 0; l < N1; ++l) {
        // Without temperature-dependent materials the losses cannot change from one heat step to
        // the next, so the average of step 0 is left in the elements and reused. Otherwise the
        // whole period is computed again.
        if (l == 0 || dependent) {
            std::fill(sums.begin(), sums.end(), 0.0);
            int integrations = 0;
            if (direct) {
                vd::build_labels(c);
                vd::zero_losses(mesh);
                field->formulation = sources.interface ? 1 : 0;
                for (int j = 0; j < C; ++j) {
                    excitation_at(field, j * a);
                    field->end_time();
                    std::printf("%s", kDirectCurrentLine);
                    vd::bind_analysis(field, mesh);
                    if (const int status = direct_current_solve(
                            field, mesh, vd::step_record(field, mesh, j, field_last)))
                        return status;
                    collect_losses(mesh, sums);
                    ++integrations;
                    // Stops at the first time point that reaches the period, or after C points.
                    // With a = 0.25 and a period of 1, the points 0, 0.25, 0.5, 0.75 and 1 are
                    // solved: five integrations, both ends included.
                    if (!(j + 1 < C && j * a < excitation_period))
                        break;
                }
            } else {
                // The port order fixed here is the index order of port_potentials and port_values,
                // so the list must not change until the averaging pass is done.
                const int n_ports = alternative_param_initiation(field);
                if (n_ports == 0) {
                    std::printf("%s\n", kNoPorts);
                    throw yException3D(vd::kProblemType, vd::kIncompatibleCode, "%s", kNoPorts);
                }
                const int span = vd::point_id_span(*mesh);
                // Releases the potentials of an earlier pass before n_ports_ and the array are
                // replaced; with temperature-dependent materials this road is taken at each heat
                // step.
                free_port_potentials();
                port_potentials = new double*[n_ports];
                n_ports_ = n_ports;
                for (int k = 0; k < n_ports; ++k)
                    port_potentials[k] = new double[span > 0 ? span : 1]();
                // The unit solves overwrite all entries, and excitation_at would later restore
                // only the ones with an expression; constant voltages would be lost without this
                // copy.
                restore_initial_dirich_value(field);
                int k = 0;
                for (auto* port = static_cast<fem_Circuit_Port*>(field->port_list); port;
                     port = port->next, ++k) {
                    // One electrode group is set to 1 and the others to 0, so the resulting nodal
                    // potential is the response to a unit value on that group alone.
                    for (fem3d_Dirichlet* d = field->bndcd_list->dirichlet.head; d; d = d->next)
                        d->value = d->name && port->name && std::strcmp(d->name, port->name) == 0
                                       ? 1.0
                                       : 0.0;
                    vd::bind_analysis(field, mesh);
                    if (const int status = direct_current_solve(
                            field, mesh, vd::step_record(field, mesh, 0, field_last)))
                        return status;
                    // Copied out because the next port's solve writes its own result to the same
                    // point array.
                    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
                        if (p->id >= 0 && p->id < span)
                            port_potentials[k][p->id] = mesh->points->solution[p->id];
                }
                release_initial_dirich_value(field);
                vd::build_labels(c);
                // Clears the loss densities after the unit solves, so that only the superposed
                // fields enter the sums.
                vd::zero_losses(mesh);
                std::vector<double> port_values(static_cast<std::size_t>(n_ports), 0.0);
                for (int i = 0; i < C; ++i) {
                    excitation_at(field, i * a);
                    k = 0;
                    for (auto* port = static_cast<fem_Circuit_Port*>(field->port_list); port;
                         port = port->next, ++k) {
                        port_values[k] = 0.0;
                        // The first entry with the port's name supplies the group's value; entries
                        // of one name are taken to share it.
                        for (fem3d_Dirichlet* d = field->bndcd_list->dirichlet.head; d; d = d->next)
                            if (d->name && port->name && std::strcmp(d->name, port->name) == 0) {
                                port_values[k] = d->value;
                                break;
                            }
                    }
                    field->end_time();
                    std::printf("%s", kDirectCurrentLine);
                    vd::bind_analysis(field, mesh);
                    vd::step_record(field, mesh, i, field_last);
                    for (fem3d_Point* p = mesh->points->head; p; p = p->next) {
                        if (p->id < 0 || p->id >= span)
                            continue;
                        double v = 0.0;
                        // Linear superposition: with unit potentials 0.75 and 0.25 at a point and
                        // electrode values 10 and 2, the potential is 7.5 + 0.5 = 8. Losses are
                        // quadratic in the field, so the potentials are added first and the losses
                        // integrated from their sum.
                        for (int q = 0; q < n_ports; ++q)
                            v += port_potentials[q][p->id] * port_values[q];
                        mesh->points->solution[p->id] = v;
                    }
                    // Nothing is solved here: the object only integrates the losses of the
                    // potential just written to the points, so the system, mesh and log file are
                    // set by hand.
                    fem3d_DirectCurrent dc;
                    dc.fem3d_sys = field;
                    dc.fem3d_mesh = mesh;
                    dc.log_file = field->log_file;
                    dc.scalar_potential_energy_integration();
                    collect_losses(mesh, sums);
                    ++integrations;
                    if (!(i + 1 < C && i * a < excitation_period))
                        break;
                }
            }
            // Divides by the integrations really made, which may be fewer than C when the period
            // is reached earlier.
            set_average(mesh, sums, integrations);
        }
        vd::set_multiphysics_step_index(l);
        if (vd::chain_stage(c, kTransientHeatLineMultiPhysicsThermal,
                            kTransientHeatTextMultiPhysicsThermal))
            return 0;
        if (const int status = thermal_heat_step(c, heat_sys, l, heat_last, false))
            return status;
        if (vd::chain_position(c, N1 > 0 ? l * 100 / N1 : 100))
            return 0;
    }
    return 0;
}

// The transient magneto-thermal chain. The field steps at dt0 from time 0
// (one record per time point, as alone); heat step l >= 1 covers
// ((l - 1) dt1, l dt1] and receives the mean loss density of the field
// steps that end in it. A heat step that no field step reaches (the field's
// time points ran out, or dt1 < dt0) keeps the mean of the last excitation
// period (one field step in lock-step mode). The chain's heat therefore
// equals the field's delivered loss over the steps they share.
int fem3d_MultiPhysics::transientmagnetodynamic_thermal_solver(fem3d_Coupling* c)
{
    Fem3d_Sys* field =
        vd::analysis_of_type(c, 0, kTransientMagneticMultiPhysicsThermal, kMagnetoChain);
    Fem3d_Sys* heat_sys =
        vd::analysis_of_type(c, 1, kTransientHeatMultiPhysicsThermal, kMagnetoChain);
    Fem3d_Mesh* mesh = c->mesh;
    initial_temperature = heat_sys->initial_value;
    periodic_excitation = false;
    excitation_period = 0.0;
    const double d = field->time_step, e = heat_sys->time_step;
    check_dirichlet_frequency_of_source(field, d);
    const bool averaging = periodic_excitation && e >= 2.0 * excitation_period;
    // Length of the window from which a heat step without field steps takes its losses. Without
    // timed current sources the period equals d, which gives 1 + 1 = 2 field steps in averaging
    // mode; lock-step mode keeps one.
    const int period_steps =
        averaging && d > 0.0 ? std::max(1, static_cast<int>(excitation_period / d) + 1) : 1;
    std::printf(" transient magneto-thermal chain: %s mode, excitation period %e s\n",
                averaging ? "averaging" : "lock-step", excitation_period);
    vd::build_labels(c);
    vd::start_temperatures(c, initial_temperature);
    const bool dependent = vd::temperature_dependent(field);
    field->is_coupled = true;
    vd::bind_analysis(field, mesh);
    fem3d_MagnetoDynamicTransient transient;
    // The records' sources closed as alone; the chain's status.
    const auto finish_transient = [&transient](fem3d_MagnetoDynamicTransient&, int status) {
        // Each return after a successful prepare_run goes through here, so the records are closed
        // on a stop or a failed step as well.
        transient.finish_coupled_records();
        return status;
    };
    refuse_driven_sources(field);
    if (!transient.prepare_run(field, mesh))
        return transient.status();
    // Receives the transient object for its voltage_driven flag, so it follows prepare_run and
    // still precedes the first field step.
    refuse_coupled_step(field, mesh, transient);
    transient.prepare_e_oriented();
    const int N0 = field->num_time_steps, N1 = heat_sys->num_time_steps;
    const std::size_t span = static_cast<std::size_t>(vd::element_id_span(*mesh)) + 1;
    std::vector<std::vector<double>> recent; // the last period_steps field steps' densities
    std::vector<double> sums(span, 0.0), carried(span, 0.0);
    fem3d_Solution* heat_last = nullptr;
    int i = 0; // field steps made
    for (int l = 0; l < N1; ++l) {
        if (l > 0) {
            std::fill(sums.begin(), sums.end(), 0.0);
            int made = 0;
            // Field step i ends at (i + 1) d; with d = 0.25 and e = 1, heat step 1 takes four of
            // them. The relative margin absorbs rounding: 3 * 0.1 is slightly more than 0.3 in
            // doubles and would otherwise slip into the next heat step. N0 time points give at
            // most N0 - 1 steps.
            while (i + 1 < N0 && (i + 1) * d <= l * e * (1.0 + 1e-12)) {
                if (vd::chain_stage(c, kTransientMagneticLineMultiPhysicsThermal,
                                    kTransientMagneticText))
                    return finish_transient(transient, 0);
                // The temperatures left by the last heat step must reach the elements before the
                // field step evaluates its materials.
                if (dependent)
                    element_temperatures(mesh);
                field->current_step = i;
                transient.start_coupled_step();
                // The heat step in between bound the mesh to the heat system, so the field is
                // bound again. The elements also still hold the average written for that heat
                // step, which zero_losses removes before the new integration.
                vd::bind_analysis(field, mesh);
                vd::zero_losses(mesh);
                {
                    // The unknowns are numbered afresh for each step; the block ends the list's
                    // life before the status is examined.
                    fem3d_DofList dofs(field, mesh);
                    dofs.log_file = field->log_file;
                    transient.e_oriented_variable_management(dofs);
                    transient.e_oriented_solve_transient_equation_cp(dofs);
                }
                if (transient.status() != 0 || transient.cancelled())
                    return finish_transient(transient, transient.status());
                std::vector<double> step(span, 0.0);
                for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
                    step[static_cast<std::size_t>(el->id)] = 0.5 * el->energy;
                for (std::size_t k = 0; k < span; ++k)
                    sums[k] += step[k];
                recent.push_back(std::move(step));
                // Drops the oldest step, so the window holds the newest period_steps field steps
                // even across heat step boundaries.
                if (recent.size() > static_cast<std::size_t>(period_steps))
                    recent.erase(recent.begin());
                ++i;
                ++made;
            }
            if (made > 0) {
                // The mean of this heat step's own field steps; the window average computed next
                // is kept apart and does not touch it.
                for (std::size_t k = 0; k < span; ++k)
                    sums[k] /= made;
                // Divides by the steps present, since early in the run the window may not be full
                // yet.
                std::fill(carried.begin(), carried.end(), 0.0);
                for (const std::vector<double>& step : recent)
                    for (std::size_t k = 0; k < span; ++k)
                        carried[k] += step[k] / static_cast<double>(recent.size());
            } else {
                // Until a first field step is made, carried is zero and so are the losses. With d
                // = 1 and e = 0.4, heat steps 1 and 2 get none, step 3 (up to 1.2) takes the first
                // field step and step 4 reuses it.
                sums = carried;
            }
            for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
                el->energy = sums[static_cast<std::size_t>(el->id)];
        }
        vd::set_multiphysics_step_index(l);
        if (vd::chain_stage(c, kTransientHeatLineMultiPhysicsThermal,
                            kTransientHeatTextMultiPhysicsThermal))
            return finish_transient(transient, 0);
        // The heat solver finds its source in the elements' energy, which is why the averages had
        // to be written there first.
        if (const int status = thermal_heat_step(c, heat_sys, l, heat_last, false))
            return finish_transient(transient, status);
        if (vd::chain_position(c, N1 > 0 ? l * 100 / N1 : 100))
            return finish_transient(transient, 0);
    }
    return finish_transient(transient, 0);
}
