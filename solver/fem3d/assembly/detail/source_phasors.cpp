/*
 * Answers two questions about sources: what current density and loss a domain's own sources
 * impose, and which conductor domains a source drives. The loss is built on the phasor sum of the
 * density, and the driving phase on the conductor-group match; both take their angles from the
 * same conversion of degrees to radians. The functions keep no state, so they can be called in any
 * order.
 */
#include "assembly/detail/source_phasors.h"

#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include <cmath>
#include <numbers>

namespace voluna::detail {

namespace {

constexpr int kCurrent = 1;
constexpr int kVoltage = 2;
constexpr int kCurrentDensity = 4;
constexpr short kConductivity = 1;

} // namespace

double source_phase(const fem_Source& s)
{
    return s.is_phase() ? s.s_phase() * std::numbers::pi / 180.0 : 0.0;
}

VectorPhasor imposed_current_density(const fem3d_Element& el, bool harmonic)
{
    VectorPhasor J;
    const fem3d_Domain* d = el.domain;
    if (d == nullptr)
        return J;
    for (const fem_Source* s : d->sources) {
        if (s == nullptr || s->type() != kCurrentDensity)
            continue;
        // With p = 0 the cosine is 1 and the sine 0, so a non-harmonic call adds the plain value
        // and leaves im at zero.
        const double p = harmonic ? source_phase(*s) : 0.0;
        for (int k = 0; k < 3; ++k) {
            J.re[k] += std::cos(p) * s->value(k);
            J.im[k] += std::sin(p) * s->value(k);
        }
    }
    return J;
}

double imposed_density_loss(const fem3d_Element& el, double angle, bool harmonic)
{
    const fem3d_Domain* d = el.domain;
    // Eddy-current conductors are left out here, as are excluded elements and those without a
    // material.
    if (el.excluded || d == nullptr || !d->is_conductor() || d->is_eddycurrent() ||
        d->material == nullptr)
        return 0.0;
    const VectorPhasor phasor = imposed_current_density(el, harmonic);
    double J[3];
    // Expands Re(J e^(-j angle)): a source of phase 90 degrees has re = 0 and im = J, and so shows
    // its full value at angle pi / 2.
    for (int k = 0; k < 3; ++k)
        J[k] = std::cos(angle) * phasor.re[k] + std::sin(angle) * phasor.im[k];
    const double j2 = J[0] * J[0] + J[1] * J[1] + J[2] * J[2];
    // Leaves before the material is read when no current is imposed or its value is zero at this
    // angle.
    if (j2 == 0.0)
        return 0.0;
    fem_Material& m = *d->material;
    // A conductivity given as an expression takes the scalar path below even in an anisotropic
    // material.
    if (m.is_anisotropic() && !m.is_expr_sigma()) {
        double r[3][3];
        fem3d_elementary_matrix::reciprocal_tensor(&el, kConductivity, r);
        double loss = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                loss += J[i] * r[i][k] * J[k];
        return loss;
    }
    const double sigma = m.get_material(kConductivity);
    // A conductivity of zero or less gives no loss instead of a division by it.
    return sigma > 0.0 ? j2 / sigma : 0.0;
}

bool drives_circuit(const fem_Source* s)
{
    // A current source with a single sub-group never counts, whatever its connection type.
    return s && (s->type() == kVoltage ||
                 (s->type() == kCurrent && s->sub_group_count > 1 && s->connection_type() == 1));
}

bool drives_domain(const fem_Source& s, const fem3d_Domain& d, const fem3d_DomainList& domains)
{
    if (d.id == s.domain_id())
        return true;
    // Group 0 means no conductor group, so it must not match another domain that also has 0.
    const int g = d.aux_int_a;
    if (g <= 0)
        return false;
    // Without sub-groups the source's own domain stands for the conductor: if it is in group 3,
    // every domain of group 3 is driven.
    if (s.sub_group_count == 0) {
        const fem3d_Domain* own = domains.get_domain_by_id(s.domain_id());
        return own != nullptr && own->aux_int_a == g;
    }
    // Several sub-groups are searched only for connection type 0; a single one is searched
    // whatever the type.
    if (s.sub_group_count > 1 && s.connection_type() != 0)
        return false;
    for (int j = 0; j < s.sub_group_count; ++j)
        if (s.sub_group_id(j) == g)
            return true;
    return false;
}

double driving_phase(const fem_Source* const* sources, int count, const fem3d_Domain& d,
                     const fem3d_DomainList& domains)
{
    // The first matching source in list order decides, so the order matters when several drive the
    // same conductor.
    for (int k = 0; k < count; ++k)
        if (sources[k] && sources[k]->type() == kCurrent && drives_domain(*sources[k], d, domains))
            return source_phase(*sources[k]);
    return 0.0;
}

} // namespace voluna::detail
