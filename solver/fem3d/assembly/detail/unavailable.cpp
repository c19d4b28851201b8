// Refusals of the requests this build cannot serve.
#include "assembly/detail/unavailable.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <cstdio>
#include <string>

namespace voluna::detail {

namespace {

// Type and code of the exception; callers can tell a refusal from other errors by this pair.
constexpr int kUnavailableType = 11;
constexpr int kUnavailableCode = 0;
// These three are compared with fem_Source::type() and must stay in step with its numbering.
constexpr int kPermanentMagnet = 6;
constexpr int kFieldIntensity = 7;
constexpr int kFluxDensity = 8;

} // namespace

void not_available(const char* what)
{
    // Printed as well as thrown, so the message reaches the standard output even where the
    // exception is caught and dropped.
    std::printf("%s: not available in this build\n", what);
    // The text goes in as an argument and not as the format, so a percent sign in a domain or
    // material name is printed as it stands.
    throw yException3D(kUnavailableType, kUnavailableCode, "%s: not available in this build", what);
}

void refuse_tensor_expressions(const Fem3d_Mesh& mesh, const char* formulation, bool permeability,
                               ConductivityRead conductivity)
{
    // A mesh without a domain list gives a null start and passes with nothing to refuse.
    for (const fem3d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next) {
        const fem_Material* m = d->material;
        // The tensors matter only in anisotropic materials, so an isotropic material with
        // expressions is accepted.
        if (!m || !m->is_anisotropic() || !m->is_expr())
            continue;
        // For eddy_current_domains the answer depends on the domain, so it is worked out anew in
        // each turn; for none it stays false.
        const bool sigma_read =
            conductivity == ConductivityRead::every_domain ||
            (conductivity == ConductivityRead::eddy_current_domains && d->is_eddycurrent());
        // Permeability is tested first: a material with both as expressions is reported for its
        // permeability if that is read, and for its conductivity only if permeability is not.
        const char* what = permeability && m->is_expr_mu()    ? "permeability"
                           : sigma_read && m->is_expr_sigma() ? "conductivity"
                                                              : nullptr;
        if (what == nullptr)
            continue;
        const std::string text =
            std::string(formulation) + ": domain " + (d->name() ? d->name() : "?") +
            " is of the anisotropic material " + (m->get_name() ? m->get_name() : "?") +
            ", whose " + what + " is an expression";
        // This call does not return, so only the first offending domain in list order is reported.
        not_available(text.c_str());
    }
}

void refuse_permanent_magnets(const Fem3d_Mesh& mesh, const char* formulation)
{
    for (const fem3d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next)
        for (const fem_Source* s : d->sources) {
            if (s == nullptr || s->type() != kPermanentMagnet)
                continue;
            // A missing name becomes "?", because building a std::string from a null pointer is
            // undefined.
            const std::string text = std::string(formulation) + ": the permanent magnet " +
                                     (s->get_name() ? s->get_name() : "?") + " of domain " +
                                     (d->name() ? d->name() : "?");
            not_available(text.c_str());
        }
}

void refuse_uniform_field_sources(const std::vector<fem_Source*>& sources, const char* formulation)
{
    for (const fem_Source* s : sources) {
        if (s == nullptr || (s->type() != kFieldIntensity && s->type() != kFluxDensity))
            continue;
        // The filter above lets just two types through, so whatever is not a field intensity here
        // is a flux density.
        const std::string text =
            std::string(formulation) + ": the imposed field of the " +
            (s->type() == kFieldIntensity ? "\"MagneticFieldIntensity\"" : "\"FluxDensity\"") +
            " source " + (s->get_name() ? s->get_name() : "?");
        not_available(text.c_str());
    }
}

} // namespace voluna::detail
