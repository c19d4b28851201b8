// Parameter scans of an authoring params document ("scan"): the axes'
// values, the mapping from a point index to one value per axis, and the
// setters that write a point's values into a copy of the document. A point
// is computed from its index alone; the document itself is never changed.
#pragma once

#include "AuthoringDocument.h"
#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kor::solverinput {

// The most points a scan may hold; a larger scan is refused before any
// point is applied.
inline constexpr std::int64_t kMaxScanPoints = 100000;

struct ScanPoint {
    std::int64_t Index = 0;
    std::int64_t Total = 0;
    std::vector<ScanTarget> Targets;
    std::vector<double> Values;

    json::Value toJSON() const;
};

struct AppliedScanPoint {
    json::Value Params; // the copy with the point's values written in
    ScanPoint Point;
};

// The params copy with point `index` applied, or an error that wraps
// ErrValidationFailed ("solver input validation failed: parameter scan: ...").
Result<AppliedScanPoint> ApplyParameterScanPoint(const json::Value& params, std::int64_t index);

// The values of one axis of a cartesian scan: its own list, or its sampling.
Result<std::vector<double>> scanAxisValues(const ScanAxis& axis);

using ScanSetter = std::function<void(double)>;
// The operation that writes one number into `params` at the place the
// target names; `params` must outlive it and keep its shape.
Result<ScanSetter> scanTargetSetter(json::Value& params, std::string_view kind, std::string_view id,
                                    std::string_view property,
                                    std::optional<std::int64_t> component);

} // namespace kor::solverinput
