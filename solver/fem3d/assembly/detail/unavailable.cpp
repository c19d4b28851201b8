// Refusals of the requests this build cannot serve.
#include "assembly/detail/unavailable.h"

#include "yException3D.h"

#include <cstdio>

namespace voluna::detail {

namespace {

constexpr int kUnavailableType = 11;
constexpr int kUnavailableCode = 0;

} // namespace

void not_available(const char* what)
{
    std::printf("%s: not available in this build\n", what);
    throw yException3D(kUnavailableType, kUnavailableCode, "%s: not available in this build", what);
}

void refuse_domain_group(const fem3d_DomainGroup* group, const char* operation)
{
    if (group == nullptr)
        return;
    char what[200];
    std::snprintf(what, sizeof what, "%s with a domain group", operation);
    not_available(what);
}

} // namespace voluna::detail
