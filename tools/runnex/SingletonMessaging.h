// The message layer of a run started alone. Started without mpirun, Open MPI
// still picks its message layer by opening every interconnect library it
// was built with (PSM, libfabric, ...), a fifth of a second of each run; a
// process alone talks only to itself, which the ob1 layer does over its
// self transport at once. Runs under a launcher, and a user's own choice,
// are left as they are.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace runnex {

// Open MPI's variable for the message layer (its "pml" component).
inline constexpr const char* kMessageLayerVariable = "OMPI_MCA_pml";

// Reads one environment variable: its value, or null when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The message layer to set for a process with this environment: "ob1" when
// no launcher started it (none of its rank variables set) and the user set
// no layer; nothing otherwise.
std::optional<std::string_view> singleton_message_layer(const EnvironmentLookup& lookup);

// Sets the layer of singleton_message_layer in the environment, where MPI_Init
// reads it. Runs before MPI starts.
void choose_singleton_message_layer();

} // namespace runnex
