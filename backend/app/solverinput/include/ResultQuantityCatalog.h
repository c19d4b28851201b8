// The quantities that result requests may name, by problem type, model
// dimension and formulation, in their offering order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::solverinput {

struct QuantityModel {
    std::string ProblemType;    // the base code, trimmed and lower case ("ms", "qmst", ...)
    std::int64_t Dimension = 0; // 2 or 3
    std::string Formulation;    // the formulation kind, trimmed and lower case; empty when unset
    bool InplaneE = false;      // 2-D: the in-plane electric field form
};

// Trimmed; "temp", "force" and "torque" (any case) become "Temperature",
// "Force" and "Torque".
std::string normalizeQuantity(std::string_view name);
// The field quantities offered for the model; none for a type the table lacks.
std::vector<std::string> fieldQuantityOptions(const QuantityModel& model);
// The global quantities offered for a type in a dimension (2 or 3).
std::vector<std::string> globalQuantityOptions(std::int64_t dimension,
                                               const std::string& problemType);

} // namespace kor::solverinput
