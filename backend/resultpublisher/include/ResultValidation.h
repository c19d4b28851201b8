// The checks on what a result offers: fields of the canonical result,
// static globals, one typed series at a time and the calculation supports.
// Pure functions: each returns no error or one plain text error naming the
// first offending record (frames and values by position).
#pragma once

#include "ResultManifest.h"

namespace kor::resultpublisher {

Error ValidateFields(const std::vector<ManifestField>& fields);
Error ValidateGlobals(const std::vector<ManifestGlobal>& globals);
Error ValidateSeries(const ManifestSeries& series);
Error ValidateSupports(std::int64_t dimension, const std::vector<ManifestSupport>& supports);

// One finite value without component names, or one finite value per name
// for the names "x,y", "r,z" or "x,y,z".
bool validQuantityValue(const QuantityValue& values, const std::vector<std::string>& components);
// Empty, or [low, high] of finite numbers with low <= high.
bool validOptionalFieldRange(const std::vector<double>& range);
// Sample s of an equally spaced grid of num_samples points over the
// parameter's range must lie within 1e-9 * max(1, |expected|) of value;
// the error names the position, not the sample id.
Error validateParameterValue(std::int64_t sampleID, const std::string& seriesID,
                             std::size_t position, double value, const SeriesParameter& parameter);

} // namespace kor::resultpublisher
