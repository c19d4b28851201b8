// Motion steps: the step of one time step, the speed of a Lorentz motion,
// the band turned to a numbered step (with the period-crossing test of an
// anti-periodic sector), the sources of the moving domains turned with the
// rotor, and the domain groups of a remeshed or deformed motion.
#include "fem2d_Motion.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_MotionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Param.h"
#include "fem_Source.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPeriodMin = 0.001;             // degrees: shorter periods are no sector
constexpr double kPeriodMax = 359.0;             // degrees: longer periods are a full turn
constexpr double kFoldMarginMotionSteps = 0.001; // degrees

// Drops the sign and takes off whole periods; an angle within the margin below a full period
// already counts as the next one. With a period of 90, 135 gives 45 and 89.9995 gives -0.0005. The
// period must be positive or the loop would not end.
double folded(double a, double period)
{
    double v = std::fabs(a);
    while (v > period - kFoldMarginMotionSteps)
        v -= period;
    return v;
}

int group_first_domain_id(const fem2d_DomainGroupList* groups, int id)
{
    int n = 0;
    for (const fem2d_DomainGroup* g = groups ? groups->head : nullptr; g; g = g->next)
        ++n;
    // Ids are looked up only in a complete set of three groups, as build_motion_domain_groups
    // makes it. A null list counts as zero groups and so returns here, before it is used.
    if (n != 3)
        return -1;
    const fem2d_DomainGroup* g = groups->get_grp_by_id(id);
    return g && !g->domains.empty() && g->domains.front() ? g->domains.front()->id : -1;
}

} // namespace

// A positive speed takes precedence over a given step: a speed of 600 with dt = 0.01 sets a step
// of 6. If neither is positive, the stored step stays as it was.
void fem2d_Motion::set_step_from_speed(double dt)
{
    if (is_rotation()) {
        if (motion_vector[9] > 0.0)
            motion_vector[10] = motion_vector[9] * dt;
        else if (step_delta() > 0.0)
            motion_vector[10] = step_delta();
    } else if (is_translation()) {
        if (motion_vector[3] > 0.0)
            motion_vector[4] = motion_vector[3] * dt;
        else if (step > 0.0)
            motion_vector[4] = step;
    }
}

// The JSON object is a copy, so looking up an absent key with [] adds a null to the copy and not
// to the caller's data.
void fem2d_Motion::read_speed(nlohmann::json obj, std::vector<fem_Param*> parameters)
{
    if (is_rotation()) {
        const nlohmann::json& w = obj["anglevelocity"];
        // A plain number is read directly; an absent or non-numeric value makes get throw.
        if (!w.is_object() || !w.contains("param")) {
            anglevelocity = w.get<double>();
            return;
        }
        const int id = w["param"].get<int>();
        for (fem_Param* p : parameters)
            if (p && p->id == id) {
                // The parameter keeps the address of anglevelocity, so this object must stay in
                // place for as long as the parameter may write through it. If no parameter has the
                // id, anglevelocity is unchanged.
                p->is_bound = true;
                anglevelocity = p->sample(0);
                p->value_ptr = &anglevelocity;
            }
        return;
    }
    if (!is_translation() && !is_levitation())
        return;
    delete[] velocity;
    // The array starts at zero, so the third component stays 0, and so do the others when neither
    // key is present.
    velocity = new double[3]();
    if (obj.contains("velocity")) {
        velocity[0] = obj["velocity"][0].get<double>();
        velocity[1] = obj["velocity"][1].get<double>();
    }
    // Read last, so a direction overrides a velocity. It is scaled by the speed but not
    // normalised: speed 2 with direction (0.6, 0.8) gives (1.2, 1.6).
    if (obj.contains("direction")) {
        velocity[0] = motion_vector[3] * obj["direction"][0].get<double>();
        velocity[1] = motion_vector[3] * obj["direction"][1].get<double>();
    }
}

// Going from a to b in small steps, the folded angle drops only where a period ends. Since the
// sign is dropped, a turn from -88 to -92 with a period of 90 compares 88 with 2 and is true as
// well.
bool fem2d_Motion::angle_greater_mod_period(double a, double b) const
{
    if (band_period < kPeriodMin || band_period > kPeriodMax)
        return false;
    return folded(a, band_period) > folded(b, band_period);
}

bool fem2d_Motion::rotate_to_step(Fem2d_Mesh* mesh, int n)
{
    if (n <= 0)
        return false;
    const fem2d_MotionList* list = fem2d_sys ? fem2d_sys->motion_list : nullptr;
    // The step comes from the first motion in the list, the start angle from this one.
    const double a = list && list->head ? list->head->motion_vector[10] : motion_vector[10];
    const double i0 = motion_vector[11];
    // Must be reset before the turn, as rotate_moving_band multiplies it by the entry's sign for
    // each period it folds away.
    period_sign = 1;
    // The angle passed is the total up to step n, not the increment, and rotate_moving_band adds
    // it to band_angle.
    rotate_moving_band(fem2d_sys ? fem2d_sys->bndcd_list : nullptr, mesh, n * a + i0);
    // With a step of 4, start 0 and period 90, step 23 goes from 88 to 92, which folds to 2, so a
    // crossing is seen. It is reported only if band_sign() is -1.
    const bool crossed = angle_greater_mod_period((n - 1) * a + i0, n * a + i0);
    return crossed && band_sign() == -1;
}

// Overwrites the source values in place, so repeated calls add up. With band_angle unchanged and
// period_sign 1 or -1, a call with k = -1 reverses one with k = 1.
void fem2d_Motion::rotate_sources(fem2d_BndcdList* /*bndcds*/, Fem2d_Mesh* mesh, int k)
{
    if (!mesh || !mesh->domains)
        return;
    const double theta = band_angle * std::numbers::pi / 180.0 * k;
    const double c = std::cos(theta), s = std::sin(theta);
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        for (const fem2d_Domain* m : moving_domains) {
            if (!m || m->id != d->id)
                continue;
            for (fem_Source* src : d->sources) {
                if (!src)
                    continue;
                if (src->coord_sys() == 0) {
                    // Both components are read before either is written, since each new value
                    // needs both. At 90 degrees (1, 0) becomes (0, 1), or (0, -1) when period_sign
                    // is -1.
                    const double p = src->value(0), q = src->value(1);
                    src->set_value(0, (p * c - q * s) * period_sign);
                    src->set_value(1, (p * s + q * c) * period_sign);
                }
                if (src->coord_sys() == 1)
                    src->set_value(0, src->value(0) * period_sign);
            }
        }
}

// Sorts the domains into three groups: moving, their direct neighbours as band, and the rest as
// stationary. The moving group has to be complete before the second pass, which uses it to skip
// edges between two moving domains.
void fem2d_Motion::build_motion_domain_groups(Fem2d_Sys* system, Fem2d_Mesh* mesh)
{
    if (!mesh || !mesh->domains || !mesh->triangles)
        return;
    auto* groups = new fem2d_DomainGroupList(system, mesh);
    fem2d_DomainGroup* moving = new fem2d_DomainGroup();
    fem2d_DomainGroup* stationary = new fem2d_DomainGroup();
    fem2d_DomainGroup* band = new fem2d_DomainGroup();
    fem2d_DomainList& domains = *mesh->domains;
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!is_moving_domain(t->domain_index))
            continue;
        fem2d_Domain* d = domains.get_domain_by_id(t->domain_index);
        if (d && !moving->contains_domain(d))
            moving->domains.push_back(d);
    }
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!is_moving_domain(t->domain_index))
            continue;
        fem2d_Domain* T = domains.get_domain_by_id(t->domain_index);
        for (const fem2d_Edge* e : t->edges) {
            if (!e || !e->triangle1 || !e->triangle2)
                continue;
            fem2d_Domain* L = domains.get_domain_by_id(e->triangle1->domain_index);
            fem2d_Domain* R = domains.get_domain_by_id(e->triangle2->domain_index);
            if (L == R || (moving->contains_domain(L) && moving->contains_domain(R)))
                continue;
            fem2d_Domain* other = nullptr;
            // The neighbour is the domain across the edge from the moving one; one already in the
            // band group is not added again.
            if (L == T && !band->contains_domain(R))
                other = R;
            else if (R == T && !band->contains_domain(L))
                other = L;
            if (!other)
                continue;
            // Remeshing is tested before deformation. With both off the band group stays empty and
            // the neighbours end up stationary.
            if (remesh()) {
                band->domains.push_back(other);
                other->set_remesh(true);
            } else if (mesh_deformation_on) {
                band->domains.push_back(other);
                other->set_mesh_deformation(true);
            }
        }
    }
    for (fem2d_Domain* d = domains.head; d; d = d->next)
        if (!band->contains_domain(d) && !moving->contains_domain(d))
            stationary->domains.push_back(d);
    // The accessors below ask for ids 0 and 2, the places of moving and band in this order.
    for (fem2d_DomainGroup* g : {moving, stationary, band})
        groups->build_domaingroup_list(g);
    delete domain_groups;
    domain_groups = groups;
}

int fem2d_Motion::moving_domain_id() const
{
    return group_first_domain_id(domain_groups, 0);
}

// Gives -1 when the groups are not built or the band group is empty.
int fem2d_Motion::band_group_domain_id() const
{
    return group_first_domain_id(domain_groups, 2);
}
