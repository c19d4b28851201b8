// The launcher variables are Open MPI's mpirun, MPICH's Hydra and any PMIx
// launcher (srun, prterun): one set means the run has ranks to talk to.
// Open MPI's mpirun also tells each rank how many ranks share its node.
#include "MessageLayer.h"

#include <cstdlib>
#include <string>

namespace runnex {

namespace {

constexpr const char* kLauncherVariables[] = {"OMPI_COMM_WORLD_SIZE", "PMI_RANK", "PMI_SIZE",
                                              "PMIX_RANK"};
constexpr std::string_view kOneMachineLayer = "ob1";

bool is_set(const EnvironmentLookup& lookup, const char* name)
{
    const char* value = lookup(name);
    return value != nullptr && *value != '\0';
}

// Every rank of an Open MPI run on this node: the world's size and the
// node's are the same number.
bool all_ranks_on_this_node(const EnvironmentLookup& lookup)
{
    const char* world = lookup("OMPI_COMM_WORLD_SIZE");
    const char* local = lookup("OMPI_COMM_WORLD_LOCAL_SIZE");
    return world != nullptr && *world != '\0' && local != nullptr &&
           std::string_view(world) == std::string_view(local);
}

} // namespace

std::optional<std::string_view> message_layer_for(const EnvironmentLookup& lookup)
{
    if (is_set(lookup, kMessageLayerVariable))
        return std::nullopt;
    if (all_ranks_on_this_node(lookup))
        return kOneMachineLayer;
    for (const char* name : kLauncherVariables)
        if (is_set(lookup, name))
            return std::nullopt;
    return kOneMachineLayer;
}

void choose_message_layer()
{
    const std::optional<std::string_view> layer =
        message_layer_for([](const char* name) { return std::getenv(name); });
    if (layer)
        ::setenv(kMessageLayerVariable, std::string(*layer).c_str(), 1);
}

} // namespace runnex
