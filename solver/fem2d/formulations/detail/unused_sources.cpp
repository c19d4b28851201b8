// Names the domain sources the vector-potential kernels do not assemble.
// A kind read under several names (kind 1: "Coil", "Coil2d", "Current")
// is named by all of them, since the record keeps only the number.
#include "formulations/detail/unused_sources.h"

#include "Fem2d_Mesh.h"
#include "SourceKindTables.h"
#include "assembly/detail/current_density.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem_Source.h"
#include "yException2D.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kPermanentMagnet = 6;
constexpr char kUnusedSource[] = "Warning: source \"%s\" of kind %s on domain \"%s\" (id %d) is "
                                 "not used by the %s formulation; it is "
                                 "ignored.\n";
constexpr int kDomainCurrentType = 11;
constexpr int kDomainCurrentCode = 0;
constexpr char kDomainCurrent[] =
    "Eddy Current solver: the %s source \"%s\" on domain \"%s\" (id %d) in the h-oriented solve "
    "with in-plane currents is not available in this build";

// "Coil/Coil2d/Current" for kind 1; "kind 17" for a number without a name.
std::string kind_names(int kind)
{
    std::string names;
    for (const kor_kinds::NameEntry& e : kor_kinds::kKindNames)
        if (e.id == kind)
            names += (names.empty() ? "" : "/") + std::string(e.name);
    return names.empty() ? "kind " + std::to_string(kind) : names;
}

const char* text_or(const char* text, const char* fallback)
{
    return text && *text ? text : fallback;
}

} // namespace

namespace planix::formulations {

int warn_unused_domain_sources(const Fem2d_Mesh& mesh, const char* problem)
{
    int lines = 0;
    for (const fem2d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next)
        for (const fem_Source* s : d->sources) {
            if (!s || planix_detail::drives_current_density(*s) || s->type() == kPermanentMagnet)
                continue;
            std::printf(kUnusedSource, text_or(s->get_name(), "(unnamed)"),
                        kind_names(s->type()).c_str(), text_or(d->name(), "(unnamed)"), d->id,
                        problem);
            ++lines;
        }
    return lines;
}

void refuse_domain_currents_h_oriented(const Fem2d_Mesh& mesh)
{
    for (const fem2d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next)
        for (const fem_Source* s : d->sources)
            // A terminal (a source on a boundary line) feeds the steady
            // pre-solve, whatever domain it also names. An in-plane
            // magnetisation has no term in an out-of-plane field.
            if (s && ((planix_detail::drives_current_density(*s) && s->panel_id() < 0) ||
                      s->type() == kPermanentMagnet))
                throw yException2D(kDomainCurrentType, kDomainCurrentCode, kDomainCurrent,
                                   kind_names(s->type()).c_str(),
                                   text_or(s->get_name(), "(unnamed)"),
                                   text_or(d->name(), "(unnamed)"), d->id);
}

} // namespace planix::formulations
