// The message layer of a run on one machine. Unless told, Open MPI picks its
// message layer by opening every interconnect library it was built with
// (PSM, libfabric, ...), a fifth of a second of each run. A process started
// alone talks only to itself, and ranks that mpirun placed on one node talk
// over shared memory: the ob1 layer does both at once. Ranks on several
// nodes, other launchers and a user's own choice are left as they are.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace runnex {

// Open MPI's variable for the message layer (its "pml" component).
inline constexpr const char* kMessageLayerVariable = "OMPI_MCA_pml";

// Reads one environment variable: its value, or null when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The message layer to set for a process with this environment, when the
// user set none: "ob1" when no launcher started it (none of its rank
// variables set) or when Open MPI's mpirun placed every rank on this node;
// nothing otherwise.
std::optional<std::string_view> message_layer_for(const EnvironmentLookup& lookup);

// Sets the layer of message_layer_for in the environment, where MPI_Init
// reads it. Runs before MPI starts.
void choose_message_layer();

} // namespace runnex
