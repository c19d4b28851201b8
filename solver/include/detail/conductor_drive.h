// The refusal of a drive that no conductor carries, shared by the 2-D and
// 3-D problem readers: a current or voltage on a boundary that only
// domains of sigma 0 border, or on an eddy-current domain of sigma 0.
// Header-only, over the libraries' own source and domain records.
#pragma once

#include <string>

namespace ydetail {

inline constexpr int kCurrentSourceKind = 1;
inline constexpr int kVoltageSourceKind = 2;

// The drive ("the Current source", "the Dirichlet boundary condition"),
// its name, its reference, "current" or "voltage", the domains beside it.
inline constexpr const char* kNoConductorBeside =
    "the %s \"%s\" on boundary reference %d carries its %s into no conductor: %s";
// The source's kind and name, the domain's name and id.
inline constexpr const char* kNoConductorDriven =
    "the %s source \"%s\" drives the eddy-current domain \"%s\" (id %d), whose sigma is 0";

inline const char* name_or_unnamed(const char* name)
{
    return name && *name ? name : "(unnamed)";
}

// "Current" or "Voltage" for a source of those kinds, else null.
template <class Source> const char* drive_kind(const Source* s)
{
    return s == nullptr                      ? nullptr
           : s->type() == kCurrentSourceKind ? "Current"
           : s->type() == kVoltageSourceKind ? "Voltage"
                                             : nullptr;
}

// "domain "a" (id 1) has sigma = 0" for the domains on a boundary's two
// sides (either may be null, or both the same).
template <class Domain> std::string insulating_sides(const Domain* first, const Domain* second)
{
    std::string text;
    int named = 0;
    for (const Domain* d : {first, second})
        if (d != nullptr && (named == 0 || d != first))
            text += (named++ ? " and \"" : "\"") + std::string(name_or_unnamed(d->name())) +
                    "\" (id " + std::to_string(d->id) + ")";
    if (named == 0)
        return "it borders no domain";
    return (named == 1 ? "domain " : "domains ") + text + (named == 1 ? " has" : " have") +
           " sigma = 0";
}

} // namespace ydetail
