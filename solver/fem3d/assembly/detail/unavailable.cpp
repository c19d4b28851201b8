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

} // namespace voluna::detail
