// Steps shared by the problem reader's section files: value and parameter
// binding, counted sections, names, and the machine settings that read_json
// reaches after the binding steps.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

class Fem2d_Sys;
class fem2d_Coupling;
class fem2d_Motion;
class fem_Param;

namespace planix_reader {

using json = nlohmann::json;

// Most samples a swept parameter or a time axis may have (80 MB of
// doubles): larger counts are refused rather than exhausting memory.
inline constexpr int kMaxSamples = 10'000'000;

// An int read from the problem JSON: a JSON integer, or a number truncated
// as the JSON library does, refused with the library's out-of-range error
// when it does not fit an int (the library's own conversion is undefined
// there). Other JSON types give the library's type error.
struct Int {
    int value = 0;
    operator int() const { return value; }
};
void from_json(const json& j, Int& out);

// A zero-filled copy of text, length + 4 bytes (new[]).
char* copy_name(const std::string& text);

// The number of items a counted section reads: "num" (required), with the
// count error line when it differs from the length of "items". "items"
// shorter than "num" fails on the first missing item with the JSON
// library's out-of-range error; a negative "num" reads nothing.
int counted_items(const json& section, const char* count_error_line);

// Ids of "param" references as given -> ids in the system's parameters.
using ParameterIds = std::map<int, int>;

// A number, or {"param": id}: every parameter of the system with that id is
// marked swept, field takes its first sample and becomes its target.
void read_bound_value(Fem2d_Sys* system, const json& value, double& field, const ParameterIds& ids);

// One more than the largest id among the first num_parameters parameters
// (1 when there are none).
int next_parameter_id(const Fem2d_Sys* system);
// The parameter found by name (its id names its 1-based position), or a new
// one appended with the next id; null when the id does not match the
// position (the ids are kept equal to the positions by the readers).
fem_Param* find_or_append_parameter(Fem2d_Sys* system, const char* name, double max, int n_samples,
                                    bool* created);

// "motor", "nr_sym", "thickness", "Motor_optimization" and "launcher" of
// the problem root.
void read_machine_settings(Fem2d_Sys* system, fem2d_Coupling* coupling, const json& root,
                           const ParameterIds& ids);
void read_launcher(Fem2d_Sys* system, const json& root);

// First motion of a system's motion list, or null.
fem2d_Motion* first_motion(const Fem2d_Sys* system);

} // namespace planix_reader
