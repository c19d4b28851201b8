// The launcher variables are Open MPI's mpirun, MPICH's Hydra and any PMIx
// launcher (srun, prterun): one set means the run has ranks to talk to.
#include "SingletonMessaging.h"

#include <cstdlib>
#include <string>

namespace runnex {

namespace {

constexpr const char* kLauncherVariables[] = {"OMPI_COMM_WORLD_SIZE", "PMI_RANK", "PMI_SIZE",
                                              "PMIX_RANK"};
constexpr std::string_view kSelfLayer = "ob1";

bool is_set(const EnvironmentLookup& lookup, const char* name)
{
    const char* value = lookup(name);
    return value != nullptr && *value != '\0';
}

} // namespace

std::optional<std::string_view> singleton_message_layer(const EnvironmentLookup& lookup)
{
    if (is_set(lookup, kMessageLayerVariable))
        return std::nullopt;
    for (const char* name : kLauncherVariables)
        if (is_set(lookup, name))
            return std::nullopt;
    return kSelfLayer;
}

void choose_singleton_message_layer()
{
    const std::optional<std::string_view> layer =
        singleton_message_layer([](const char* name) { return std::getenv(name); });
    if (layer)
        ::setenv(kMessageLayerVariable, std::string(*layer).c_str(), 1);
}

} // namespace runnex
