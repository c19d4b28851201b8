// The checks on fields, globals, series and supports. Every list is walked
// in order and each record's checks run in a fixed order, so the message
// names the first offending record.
#include "ResultValidation.h"

#include "QuotedText.h"
#include "RuntimeModel.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace kor::resultpublisher {

namespace {

// Relative tolerance of a recorded parameter value against its grid point:
// the tool writes values computed in double precision from the same range.
constexpr double kParameterTolerance = 1e-9;

using runtime::trimSpace;

// Text made only of white space counts as missing.
bool given(const std::string& s)
{
    return !trimSpace(s).empty();
}

// Refuses NaN and both infinities. A plain function is needed because std::isfinite is overloaded
// and cannot be passed to std::all_of by name.
bool finite(double x)
{
    return std::isfinite(x);
}

bool is_pair(const std::vector<double>& r)
{
    return r.size() == 2 && finite(r[0]) && finite(r[1]);
}

// Equal ends are allowed, so a constant field with range {5, 5} passes; a series parameter range
// must be strictly increasing instead.
bool ordered_pair(const std::vector<double>& r)
{
    return is_pair(r) && r[0] <= r[1];
}

Error fail(const std::string& text)
{
    return Error::make(text);
}

// Finite values are a subset of all values: 10 values with 8 finite pass, 8 values with 10 finite
// do not.
bool valid_field_header(const ManifestField& f)
{
    return given(f.Name) && (f.Association == "point" || f.Association == "cell") &&
           f.Components > 0 && given(f.Dtype) && f.TupleCount >= 0 && f.FiniteValueCount >= 0 &&
           f.ValueCount >= 0 && f.ValueCount >= f.FiniteValueCount &&
           (f.Role == "physical" || f.Role == "internal");
}

// Stricter than the general range check: an empty range is fine for other fields but not here, and
// at least one value must be finite. Only scalars and three-component vectors qualify.
bool valid_renderable(const ManifestField& f)
{
    return f.Role == "physical" && (f.Components == 1 || f.Components == 3) &&
           ordered_pair(f.Range) && f.FiniteValueCount != 0;
}

// Later checks rely on this one: is_pair comes before Range is indexed, and at least 2 samples
// keep validateParameterValue from dividing by zero.
bool valid_series_header(const ManifestSeries& s)
{
    const SeriesParameter& p = s.Parameter;
    return given(s.ID) && given(s.Label) && given(s.Quantity) && p.ID >= 1 && given(p.Name) &&
           (p.SamplingType == "uniform" || p.SamplingType == "equal-spaced") && p.NumSamples >= 2 &&
           is_pair(p.Range) && p.Range[0] < p.Range[1];
}

// Values and frames exclude each other, so a global-value series that also has frames or names a
// field is refused.
Error validate_global_values(const ManifestSeries& s)
{
    if (s.Values.size() < 2 || !s.Frames.empty() || !s.FieldName.empty() ||
        !s.FieldAssociation.empty())
        return fail("invalid global-value series " + quoted(s.ID));
    // Starting at 0 forces the first sample ID to be at least 1, and each next one must be
    // greater. Gaps are allowed: with 4 samples, the IDs 1, 3, 4 pass, while 1, 3, 3 fail at
    // position 2. Index has no such freedom and must equal the position.
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < s.Values.size(); ++i) {
        const ManifestValue& v = s.Values[i];
        const bool ok = v.Index == static_cast<std::int64_t>(i) && v.SampleID > previous &&
                        v.SampleID <= s.Parameter.NumSamples && finite(v.ParameterValue) &&
                        validQuantityValue(v.Value, s.Components);
        if (!ok)
            return fail("invalid value " + std::to_string(i) + " in series " + quoted(s.ID));
        if (Error e = validateParameterValue(v.SampleID, s.ID, i, v.ParameterValue, s.Parameter))
            return e;
        previous = v.SampleID;
    }
    return Error();
}

// ValidateSeries sends each kind other than global_values here, so the test on Kind is also what
// refuses unknown kinds.
Error validate_field_frames(const ManifestSeries& s)
{
    const bool header = s.Kind == "field_frames" && given(s.FieldName) &&
                        (s.FieldAssociation == "point" || s.FieldAssociation == "cell") &&
                        s.FieldComponents > 0 &&
                        (s.TopologyPolicy == "fixed" || s.TopologyPolicy == "per_frame") &&
                        s.Frames.size() >= 2 && s.Values.empty();
    if (!header)
        return fail("invalid field-frame series " + quoted(s.ID));
    if (!validOptionalFieldRange(s.FieldRange))
        return fail("invalid field range in series " + quoted(s.ID));
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < s.Frames.size(); ++i) {
        const ManifestFrame& f = s.Frames[i];
        const std::string at = std::to_string(i) + " in series " + quoted(s.ID);
        // Has its own message, and so comes before the combined frame check. An absent range is
        // accepted.
        if (!validOptionalFieldRange(f.FieldRange))
            return fail("invalid field range for frame " + at);
        const bool ok = f.Index == static_cast<std::int64_t>(i) && f.SampleID > previous &&
                        f.SampleID <= s.Parameter.NumSamples && given(f.TopologyHash) &&
                        finite(f.ParameterValue);
        if (!ok)
            return fail("invalid frame " + at);
        // Under the fixed policy each frame is compared with the first, whose hash was found
        // non-blank on the first pass. Under per_frame the hashes may differ.
        if (s.TopologyPolicy == "fixed" && f.TopologyHash != s.Frames.front().TopologyHash)
            return fail("inconsistent topology in series " + quoted(s.ID));
        if (Error e = validateParameterValue(f.SampleID, s.ID, i, f.ParameterValue, s.Parameter))
            return e;
        previous = f.SampleID;
    }
    return Error();
}

// A boundary has one dimension less than the calculation: 2 when dimension is 3, 1 when it is 2.
// An edge has dimension 1. Any other kind, or an empty ID list, is refused.
bool valid_support_shape(std::int64_t dimension, const ManifestSupport& s)
{
    if (s.IDs.empty())
        return false;
    if (s.Kind == "edge")
        return s.Dimension == 1 && s.Marker == "edge_refs";
    if (s.Kind == "boundary")
        return s.Dimension == dimension - 1 && s.Marker == "facet_refs";
    return false;
}

// Starting from 0 makes one comparison refuse zero, negative, repeated and unsorted IDs: 2, 5, 9
// pass, 2, 5, 5 do not.
bool increasing_positive(const std::vector<std::int64_t>& ids)
{
    std::int64_t previous = 0;
    for (const std::int64_t id : ids) {
        if (id <= previous)
            return false;
        previous = id;
    }
    return true;
}

} // namespace

// No components means a scalar, which needs exactly one number. An empty value list gets through
// the finite test but fails on the size.
bool validQuantityValue(const QuantityValue& values, const std::vector<std::string>& components)
{
    if (!std::all_of(values.begin(), values.end(), finite))
        return false;
    if (components.empty())
        return values.size() == 1;
    // Joining makes the order count: r then z gives "r,z" and needs two values, while z then r
    // gives "z,r" and is refused.
    std::string joined;
    for (const std::string& c : components)
        joined += (joined.empty() ? "" : ",") + c;
    if (joined != "x,y" && joined != "r,z" && joined != "x,y,z")
        return false;
    return values.size() == components.size();
}

bool validOptionalFieldRange(const std::vector<double>& range)
{
    return range.empty() || ordered_pair(range);
}

// Needs a Range of two entries and at least 2 samples, which ValidateSeries checks first. The
// message gives the position in the list, not the sample ID.
Error validateParameterValue(std::int64_t sampleID, const std::string& seriesID,
                             std::size_t position, double value, const SeriesParameter& parameter)
{
    const double low = parameter.Range[0];
    const double high = parameter.Range[1];
    // Sample IDs start at 1, so sample 1 falls on low and the last one on high. For a range of 0
    // to 10 with 5 samples, sample 3 gives 10 * 2 / 4 + 0 = 5.
    const double expected = (high - low) * static_cast<double>(sampleID - 1) /
                                static_cast<double>(parameter.NumSamples - 1) +
                            low;
    // The floor of 1.0 keeps the tolerance from shrinking to nothing near zero: it is 1e-9 for an
    // expected value of 0 and 5e-9 for 5.
    if (std::fabs(value - expected) <= kParameterTolerance * std::max(1.0, std::fabs(expected)))
        return Error();
    return fail("sample " + std::to_string(position) +
                " has inconsistent parameter value in series " + quoted(seriesID));
}

Error ValidateFields(const std::vector<ManifestField>& fields)
{
    // The key pairs association with name, so a point field and a cell field may share a name.
    // Names are trimmed first, so "T" and " T " on points are duplicates.
    std::set<std::pair<std::string, std::string>> seen;
    for (const ManifestField& f : fields) {
        if (!valid_field_header(f))
            return fail("invalid result field " + quoted(f.Name));
        if (!seen.emplace(f.Association, trimSpace(f.Name)).second)
            return fail("duplicate result field " + quoted(f.Name) + " (" + f.Association + ")");
        if (!validOptionalFieldRange(f.Range))
            return fail("invalid range for result field " + quoted(f.Name));
        if (f.Renderable && !valid_renderable(f))
            return fail("invalid renderable result field " + quoted(f.Name));
    }
    return Error();
}

Error ValidateGlobals(const std::vector<ManifestGlobal>& globals)
{
    std::set<std::string> seen;
    for (const ManifestGlobal& g : globals) {
        if (!given(g.ID) || !given(g.Label) || !given(g.Quantity) ||
            !validQuantityValue(g.Value, g.Components))
            return fail("invalid static global " + quoted(g.ID));
        // IDs that differ only in surrounding white space count as the same one.
        if (!seen.insert(trimSpace(g.ID)).second)
            return fail("duplicate static global " + quoted(trimSpace(g.ID)));
    }
    return Error();
}

Error ValidateSeries(const ManifestSeries& series)
{
    // Must come first: both validators below pass the parameter on to code that indexes its range
    // and divides by the sample count less one.
    if (!valid_series_header(series))
        return fail("invalid typed series " + quoted(series.ID));
    if (series.Kind == "global_values")
        return validate_global_values(series);
    return validate_field_frames(series);
}

Error ValidateSupports(std::int64_t dimension, const std::vector<ManifestSupport>& supports)
{
    std::set<std::string> kinds;
    for (const ManifestSupport& s : supports) {
        // Recorded before the other checks, so a kind that appears twice is reported as a
        // duplicate at its second record.
        if (!kinds.insert(s.Kind).second)
            return fail("duplicate calculation support " + quoted(s.Kind));
        // Tested ahead of the shape, so an edge support outside dimension 3 gets this message even
        // when its own fields are well formed.
        if (s.Kind == "edge" && dimension != 3)
            return fail("edge calculation support is unavailable for dimension " +
                        std::to_string(dimension));
        if (!valid_support_shape(dimension, s))
            return fail("invalid calculation support " + quoted(s.Kind));
        if (!increasing_positive(s.IDs))
            return fail("invalid region ids for calculation support " + quoted(s.Kind));
    }
    return Error();
}

} // namespace kor::resultpublisher
