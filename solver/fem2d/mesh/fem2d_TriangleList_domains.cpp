// Triangle list: binding to domains and problem participation, conductor
// flags, reluctivity tables of nonlinear domains, circuit conductor areas
// and the flux-density extrema of the core-loss evaluation.
#include "fem2d_TriangleList.h"

#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem_Circuit.h"
#include "fem_Material.h"
#include "fem_Table.h"
#include "yException2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {
// Every exception thrown here carries this same type and code, so only the message tells the
// errors apart.
constexpr int kErrorType = 1;
constexpr int kErrorCode = 1;
constexpr const char* kDomainNotDefined =
    "triangle_domain_identification error! domain not defined.";

// Problem types whose participation test reads the material.
enum ProblemType {
    // These values are matched against the caller's plain int, so renumbering one changes which
    // test a problem gets.
    kElectrostatic = 0,
    kSteadyCurrent = 1,
    kSteadyHeat = 11,
    kStationaryElastic = 15,
    kForcedVibration = 16,
    kTransientElastic = 17,
};
constexpr short kElasticityMatrix = 8;

// Slots of the extrema after max_b (fem2d_Triangle::aux_doubles).
enum BExtremum { kBxAtMax = 0, kByAtMax = 1, kMaxBx = 2, kMaxBy = 3, kMaxBr = 4, kMaxBt = 5 };

// A null list counts as "not found" and so ends in the same error as an unknown id.
fem2d_Domain* find_domain(const fem2d_DomainList* domains, int id)
{
    return domains ? domains->get_domain_by_id(id) : nullptr;
}

// Throws instead of returning null, so callers can chain the property lookup; `what` names the
// calling operation in the message.
fem_Material& material_of(const fem2d_Domain& d, const char* what)
{
    if (!d.material)
        throw yException2D(kErrorType, kErrorCode, "%s error! domain %d has no material.", what,
                           d.id);
    return *d.material;
}

bool excluded_from(fem2d_Domain& d, int problem_type)
{
    constexpr const char* what = "triangle_domain_identification";
    switch (problem_type) {
    case kElectrostatic:
        // Electrostatics and steady current split the domains between them: a nonzero SIGMA is
        // excluded here and kept in the next case, and zero the other way round.
        return material_of(d, what).get_material("SIGMA") != 0.0;
    case kSteadyCurrent:
        return material_of(d, what).get_material("SIGMA") == 0.0;
    case kStationaryElastic:
        return material_of(d, what).get_material(kElasticityMatrix, 0, 0) == 0.0;
    case kForcedVibration: {
        fem_Material& m = material_of(d, what);
        // Both properties must be nonzero for the domain to take part.
        return m.get_material("RHO") == 0.0 || m.get_material("SIGMA") == 0.0;
    }
    case kTransientElastic:
        return material_of(d, what).get_material("RHO") == 0.0;
    case kSteadyHeat:
        // The domain's own setting decides here, so a domain without a material does not throw.
        return !d.heat_computation();
    default:
        // Other problem types keep every domain and never ask for its material.
        return false;
    }
}

bool in_coreloss_domain(const fem2d_Triangle* t)
{
    // A triangle not yet bound to a domain counts as outside, so before
    // triangle_domain_identification() has run the extrema loops would skip it silently.
    return t->domain && t->domain->is_coreloss();
}

bool in_nonlinear_domain(const fem2d_Triangle* t)
{
    return t->domain && t->domain->is_nonlinear();
}

const double* nodal_values(const fem2d_Solution* s, const char* what)
{
    // Callers use this mainly for the check and discard the pointer: it must pass before
    // flux_density() reads the values.
    if (!s || !s->nodal_values)
        throw yException2D(kErrorType, kErrorCode, "%s error! solution without nodal values.",
                           what);
    return s->nodal_values;
}

// B of the solution at vertex 0 of t, in the units of B / length_scale^2.
void flux_density(const fem2d_Triangle* t, const fem2d_Solution* s, double length_scale, double* b)
{
    // The nodal part of the field is constant over the triangle; the choice of vertex 0 matters
    // only where edges carry link values.
    t->two_form_field(b, 0.0, 0.0, s->nodal_values, s->edge_values);
    // A length_scale of 2 divides B by 4; it must not be 0.
    const double scale = length_scale * length_scale;
    b[0] /= scale;
    b[1] /= scale;
}

double flux_density_modulus(const fem2d_Triangle* t, const fem2d_Solution* s, double length_scale)
{
    double b[2];
    flux_density(t, s, length_scale, b);
    return std::hypot(b[0], b[1]);
}
} // namespace

void fem2d_TriangleList::triangle_domain_identification(fem2d_DomainList* domains, int problem_type)
{
    int n_excluded = 0;
    for (fem2d_Triangle* t = head; t; t = t->next) {
        // The stored domain_index is looked up as a domain id, not as a position in the list.
        fem2d_Domain* d = find_domain(domains, t->domain_index);
        if (!d) {
            std::printf("%s\n", kDomainNotDefined);
            throw yException2D(kErrorType, kErrorCode, "%s", kDomainNotDefined);
        }
        t->set_domain(d);
        t->excluded = excluded_from(*d, problem_type);
        if (t->excluded)
            ++n_excluded;
    }
    // Stored only after the whole chain succeeded. If a lookup throws midway, the triangles before
    // it are already bound while the old count remains.
    excluded_count = n_excluded;
}

// Needs the domains bound by triangle_domain_identification() first; an unbound triangle throws.
void fem2d_TriangleList::conductor_identification()
{
    for (fem2d_Triangle* t = head; t; t = t->next) {
        if (!t->domain)
            throw yException2D(kErrorType, kErrorCode,
                               "conductor_identification error! triangle %d has no domain.", t->id);
        t->is_conductor =
            material_of(*t->domain, "conductor_identification").get_material("SIGMA") != 0.0;
    }
}

void fem2d_TriangleList::set_temp_permeability(int k, double nu)
{
    for (fem2d_Triangle* t = head; t; t = t->next) {
        if (!in_nonlinear_domain(t) || !t->nu_table)
            continue;
        // A nu of zero or more is applied directly and k is ignored. A negative nu selects sample
        // k of each triangle's own table: nu = -1 with k = 3 needs at least 4 samples.
        if (nu >= 0.0) {
            t->set_nu(nu);
            continue;
        }
        if (k < 0 || k >= t->nu_table->count)
            throw yException2D(
                kErrorType, kErrorCode,
                "set_temp_permeability error! sample %d outside the table of %d samples.", k,
                t->nu_table->count);
        t->set_nu(t->nu_table->y[k]); // index checked above; y_value takes a short
    }
}

void fem2d_TriangleList::init_nu_table_nonlinear_domain(int n)
{
    for (fem2d_Triangle* t = head; t; t = t->next) {
        // Reads the exclusion flag, so participation has to be settled before the tables are
        // created.
        if (t->excluded || !in_nonlinear_domain(t))
            continue;
        auto table = std::make_unique<fem_Table>();
        table->ftable_allocate(n);
        // The new table is complete before the old one is deleted, so a failed allocation leaves
        // the triangle's table in place. After release() the triangle owns it and frees it in its
        // destructor.
        delete t->nu_table;
        t->nu_table = table.release();
    }
}

void fem2d_TriangleList::calc_circuits_related_conductor_area(fem2d_CircuitList* circuits)
{
    if (!circuits)
        return;
    for (fem2d_Triangle* t = head; t; t = t->next) {
        if (!t->domain)
            continue;
        for (fem_Circuit* c = circuits->head; c; c = c->next)
            if (t->domain->circuit() == c)
                c->related_area += t->area();
    }
    circuits->areas_ready = true;
}

void fem2d_TriangleList::Calc_maxB(fem2d_SolutionList* solutions, double length_scale)
{
    if (!solutions)
        return;
    for (fem2d_Solution* s = solutions->first; s; s = s->next) {
        nodal_values(s, "Calc_maxB");
        // max_b is only ever raised, starting from its present value: 1.2 followed by moduli 0.9
        // and 1.5 ends at 1.5.
        for (fem2d_Triangle* t = head; t; t = t->next)
            if (in_coreloss_domain(t))
                t->max_b = std::max(t->max_b, flux_density_modulus(t, s, length_scale));
    }
}

void fem2d_TriangleList::Calc_maxB_test(fem2d_Solution* s, double length_scale)
{
    nodal_values(s, "Calc_maxB_test");
    for (fem2d_Triangle* t = head; t; t = t->next) {
        if (!in_coreloss_domain(t))
            continue;
        // The centre is needed for the radial direction below and is created on first use.
        if (!t->center)
            t->set_center();
        double b[2];
        flux_density(t, s, length_scale, b);
        // Radial and tangential parts about the origin; atan gives the
        // direction up to a sign, which the moduli do not see.
        const double theta = std::atan(t->center->y / t->center->x);
        // For a centre at (-3, 4) this gives c = 0.6 and sn = -0.8, opposite to the true
        // direction. With b = (1, 2) the radial part is -1 instead of 1, and its modulus is the
        // same.
        const double c = std::cos(theta);
        const double sn = std::sin(theta);
        const double modulus = std::hypot(b[0], b[1]);
        // Both components are stored together, with their signs, from the solution with the
        // largest modulus; a tie keeps the earlier one.
        if (modulus > t->max_b) {
            t->max_b = modulus;
            t->aux_doubles[kBxAtMax] = b[0];
            t->aux_doubles[kByAtMax] = b[1];
        }
        double* m = t->aux_doubles;
        // These maxima are independent and may come from different calls. After b = (3, 4) and
        // then (4, 1), max_b is 5 with components 3 and 4, while the largest |Bx| is 4.
        m[kMaxBx] = std::max(m[kMaxBx], std::fabs(b[0]));
        m[kMaxBy] = std::max(m[kMaxBy], std::fabs(b[1]));
        m[kMaxBr] = std::max(m[kMaxBr], std::fabs(b[0] * c + b[1] * sn));
        m[kMaxBt] = std::max(m[kMaxBt], std::fabs(-b[0] * sn + b[1] * c));
    }
}

void fem2d_TriangleList::Calc_maxB_localmax(fem2d_Solution* s, double length_scale)
{
    nodal_values(s, "Calc_maxB_localmax");
    const bool alone = !s->linked && !s->next;
    const bool between = s->linked && s->next;
    // A solution with just one neighbour cannot be judged as a local maximum, so nothing changes.
    if (!alone && !between)
        return;
    if (between) {
        nodal_values(s->linked, "Calc_maxB_localmax");
        nodal_values(s->next, "Calc_maxB_localmax");
    }
    for (fem2d_Triangle* t = head; t; t = t->next) {
        if (!in_coreloss_domain(t))
            continue;
        const double b = flux_density_modulus(t, s, length_scale);
        // This overwrites max_b, even with a smaller value. Moduli 1.0, 1.3, 1.1 store 1.3 over an
        // earlier 1.6; the comparison is strict, so 1.3, 1.3, 1.1 stores nothing.
        if (alone || (b > flux_density_modulus(t, s->linked, length_scale) &&
                      b > flux_density_modulus(t, s->next, length_scale)))
            t->max_b = b;
    }
}
