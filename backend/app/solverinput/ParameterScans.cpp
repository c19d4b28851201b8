// Parameter scan points: the scan's axes give one value each per point
// (cartesian: mixed-radix digits of the index, last axis fastest; rows: the
// row at the index), and each axis's setter writes its value into a copy of
// the params document whose numbers are all doubles.
#include "ParameterScans.h"

#include "AuthoringCapabilities.h"
#include "Compile.h"
#include "JsonText.h"
#include "QuotedText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

namespace kor::solverinput {

namespace {

using json::Value;

// Limits the values generated by range and increment sampling. Listed values are not held to it;
// they are bounded by the point limit of the whole scan.
constexpr std::int64_t kMaxAxisValues = 10000;

// Puts the validation text in front of the reason and chains to ErrValidationFailed().
Error scanError(const std::string& reason)
{
    return Error::chain(ErrValidationFailed().text() + ": parameter scan: " + reason,
                        ErrValidationFailed());
}

// Rounded to 14 significant decimal digits, as printed and read back.
double round14(double x)
{
    char buf[64];
    // One digit before the point and 13 after it make 14, so 0.30000000000000004 comes back as
    // 0.3. Infinities and NaN survive the trip, so a finiteness test on the result still works.
    std::snprintf(buf, sizeof buf, "%.13e", x);
    return std::strtod(buf, nullptr);
}

// Every number of the copy becomes the double it reads as.
Error numbersAsDoubles(Value& v)
{
    if (v.is_number()) {
        // An integer beyond 2^53 can lose its last digits here: 9007199254740993 becomes
        // 9007199254740992.
        const std::optional<double> x = v.as_double();
        if (!x || !std::isfinite(*x))
            return Error::make("number " + v.text() + " is out of range");
        v = Value(*x);
        return Error();
    }
    // Values of other kinds reach both loops and are expected to have no items and no members. An
    // error stops the walk with earlier numbers already converted, so the caller must drop the
    // copy.
    for (Value& item : v.items())
        if (Error e = numbersAsDoubles(item))
            return e;
    for (auto& member : v.members())
        if (Error e = numbersAsDoubles(member.second))
            return e;
    return Error();
}

// The shortest text that reads back as x: plain notation for a decimal
// exponent from -4 to 5, else with an exponent of at least two digits.
std::string expressionText(double x)
{
    char buf[64];
    auto sci = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const std::string s(buf, sci.ptr);
    const std::size_t e = s.find('e');
    const int exponent = e == std::string::npos ? 0 : std::atoi(s.c_str() + e + 1);
    // 250000 has exponent 5 and stays plain, 1000000 becomes 1e+06 and 0.00001 becomes 1e-05. The
    // range also keeps the fixed form within buf, which 1e300 written out in full would overrun.
    if (x != 0 && (exponent < -4 || exponent > 5))
        return s;
    auto fixed = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, fixed.ptr);
}

// Gives the one text used for a target that cannot be set, whichever step of resolveSetter refused
// it.
Error targetError(std::string_view kind, std::string_view id, std::string_view property)
{
    return Error::make("target " + std::string(kind) + "/" + std::string(id) + "/" +
                       std::string(property) + " is missing or is not a supported numeric input");
}

// Returns the first item with this id, or null, and accepts a null list so that callers can pass a
// failed find directly. The pointer leads into the list and is good only while the list is not
// rearranged.
Value* findByID(Value* list, std::string_view id)
{
    if (!list || !list->is_array())
        return nullptr;
    for (Value& item : list->items()) {
        if (!item.is_object())
            continue;
        const Value* itemID = item.find("id");
        if (itemID && itemID->is_string() && itemID->text() == id)
            return &item;
    }
    return nullptr;
}

bool isText(const Value* v, std::string_view text)
{
    return v && v->is_string() && v->text() == text;
}

Value* targetItem(Value& params, std::string_view kind, std::string_view id)
{
    if (!params.is_object())
        return nullptr;
    if (kind == "material")
        return findByID(params.find("materials"), id);
    if (kind == "global_parameter")
        return findByID(params.find("global_parameters"), id);
    // The id plays no part in the search here, since the solver has a single frequency object. It
    // can be scanned only while its kind is constant.
    if (kind == "frequency") {
        Value* solver = params.find("solver");
        Value* frequency = solver && solver->is_object() ? solver->find("frequency") : nullptr;
        return frequency && frequency->is_object() && isText(frequency->find("kind"), "constant")
                   ? frequency
                   : nullptr;
    }
    Value* assignments = params.find("assignments");
    if (!assignments || !assignments->is_object())
        return nullptr;
    // A kind other than boundary or source ends up in motions, so the kind must have been checked
    // before this call, as resolveSetter does.
    const char* list = kind == "boundary" ? "boundaries" : kind == "source" ? "sources" : "motions";
    return findByID(assignments->find(list), id);
}

// Finds the number to overwrite and returns a function that writes it. That function holds a raw
// pointer into params, so params must stay alive and unmoved until it has run. The errors carry no
// text because scanTargetSetter replaces them.
Result<ScanSetter> resolveSetter(Value& params, std::string_view kind, std::string_view id,
                                 std::string_view property, std::optional<std::int64_t> component)
{
    if (!isScanTarget(kind, property))
        return {{}, Error::make("")};
    Value* item = targetItem(params, kind, id);
    if (!item)
        return {{}, Error::make("")};
    if (kind == "global_parameter") {
        if (component)
            return {{}, Error::make("")};
        // A global parameter holds an expression, so the number is written as text that reads back
        // as exactly the same double.
        return {[item](double x) { item->set("expression", Value(expressionText(x))); }, Error()};
    }
    Value* place = item;
    // For a frequency the property sits directly on the object; the other kinds reaching this
    // point keep theirs under properties.
    if (kind != "frequency") {
        place = item->find("properties");
        if (!place || !place->is_object())
            return {{}, Error::make("")};
    }
    const bool complex = isText(place->find("v_type"), "complex");
    if (property == "phase" && complex)
        return {{}, Error::make("")};
    std::string key(property);
    // A key such as value.real goes one level down: the six characters of "value." are cut and
    // real is looked up inside the value object. This needs v_type complex and no component.
    if (key.rfind("value.", 0) == 0) {
        if (!complex || component)
            return {{}, Error::make("")};
        place = place->find("value");
        if (!place || !place->is_object())
            return {{}, Error::make("")};
        key = key.substr(6);
    }
    // A scan replaces a number that is already there and does not create a missing property.
    Value* slot = place->find(key);
    if (!slot)
        return {{}, Error::make("")};
    if (component) {
        const std::int64_t c = *component;
        // Components count from zero. Negative ones are refused before the cast to an unsigned
        // index, which would turn them into huge numbers.
        if (!slot->is_array() || c < 0 || c >= static_cast<std::int64_t>(slot->items().size()))
            return {{}, Error::make("")};
        slot = &slot->items()[static_cast<std::size_t>(c)];
    }
    // Expression objects, references and text are refused here, and so is a whole array named
    // without a component.
    if (!slot->is_number())
        return {{}, Error::make("")};
    return {[slot](double x) { *slot = Value(x); }, Error()};
}

// Expects a finite Start, which scanAxisValues has checked. End is included only if a step lands
// on it: 0 to 1 by 0.4 gives 0, 0.4 and 0.8.
Result<std::vector<double>> rangeValues(const ScanSampling& s)
{
    if (!std::isfinite(s.End) || !std::isfinite(s.Step) || s.Step == 0)
        return {{}, Error::make("range requires finite end and nonzero step")};
    // The small term makes up for division error: 0.3 / 0.1 comes out just below 3, and without it
    // a range from 0 to 0.3 would lose its last value.
    const double count = std::floor((s.End - s.Start) / s.Step + 1e-10) + 1;
    // A step pointing away from End gives a count below 1: 0 to 1 by -0.1 yields -9. Testing the
    // double first also keeps the cast to an integer below within range.
    if (!std::isfinite(count) || count < 1 || count > kMaxAxisValues)
        return {{}, Error::make("range must produce 1 to 10000 values in the step direction")};
    std::vector<double> values;
    // Each value is computed from Start instead of the one before it, so rounding errors do not
    // add up along the axis.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(count); ++i)
        values.push_back(round14(s.Start + static_cast<double>(i) * s.Step));
    return {std::move(values), Error()};
}

Result<std::vector<double>> incrementValues(const ScanSampling& s)
{
    // The start value is a point too, so 9999 increments already make 10000 values.
    if (s.Increments.empty() || s.Increments.size() > static_cast<std::size_t>(kMaxAxisValues - 1))
        return {{}, Error::make("provide 1 to 9999 increments")};
    std::vector<double> values{s.Start};
    for (double step : s.Increments) {
        // Each increment builds on the rounded value before it: start 1 with increments 0.1 and
        // 0.2 gives 1, 1.1 and 1.3. Negative and zero increments are allowed.
        const double next = round14(values.back() + step);
        if (!std::isfinite(step) || !std::isfinite(next))
            return {{}, Error::make("increments and generated values must be finite")};
        values.push_back(next);
    }
    return {std::move(values), Error()};
}

bool allFinite(const std::vector<double>& values)
{
    for (double x : values)
        if (!std::isfinite(x))
            return false;
    return true;
}

} // namespace

// The index counts from zero, and targets and values run in parallel, one entry per axis.
Value ScanPoint::toJSON() const
{
    Value targets = Value::array();
    for (const ScanTarget& t : Targets)
        targets.push_back(encodeAuthoringScanTarget(t));
    Value values = Value::array();
    for (double x : Values)
        values.push_back(Value(x));
    Value v = Value::record();
    v.set("index", Value(static_cast<long long>(Index)));
    v.set("total", Value(static_cast<long long>(Total)));
    v.set("targets", std::move(targets));
    v.set("values", std::move(values));
    return v;
}

Result<std::vector<double>> scanAxisValues(const ScanAxis& axis)
{
    // Listed values are returned unchanged and may be empty or not finite; the caller has to test
    // for both.
    if (!axis.Sampling)
        return {axis.Values, Error()};
    // HasValues is tested as well, so an empty list given together with sampling is still refused.
    if (axis.HasValues || !axis.Values.empty())
        return {{}, Error::make("choose values or sampling, not both")};
    const ScanSampling& s = *axis.Sampling;
    if (!std::isfinite(s.Start))
        return {{}, Error::make("start must be finite")};
    if (s.Kind == "range")
        return rangeValues(s);
    if (s.Kind == "increments")
        return incrementValues(s);
    return {{}, Error::make("unknown scan sampling kind " + quoted(s.Kind))};
}

Result<ScanSetter> scanTargetSetter(Value& params, std::string_view kind, std::string_view id,
                                    std::string_view property,
                                    std::optional<std::int64_t> component)
{
    auto setter = resolveSetter(params, kind, id, property, component);
    if (setter.err)
        return {{}, targetError(kind, id, property)};
    return setter;
}

// Returns the params document for one point along with a description of that point. The whole scan
// is validated whichever index is asked for, and an error returns no document.
Result<AppliedScanPoint> ApplyParameterScanPoint(const Value& params, std::int64_t index)
{
    // Copying through text leaves the caller's params untouched, so the setters can write freely.
    std::string text;
    if (Error e = json::write(params, text))
        return {{}, scanError(e.text())};
    auto copy = json::parse(text);
    if (copy.err)
        return {{}, scanError(copy.err.text())};
    Value doc = std::move(copy.value);
    if (Error e = numbersAsDoubles(doc))
        return {{}, scanError(e.text())};
    const Value* raw = doc.is_object() ? doc.find("scan") : nullptr;
    auto decoded = decodeAuthoringScan(raw ? *raw : Value());
    if (decoded.err)
        return {{}, scanError(decoded.err.text())};
    const AuthoringScan& scan = decoded.value;
    if (scan.Axes.empty())
        return {{}, scanError("add at least one target")};
    const bool rows = scan.Mode == "rows";
    if (!rows && scan.Mode != "cartesian")
        return {{}, scanError("mode must be cartesian or rows")};

    // Rows fix the total at once; for cartesian scans it starts at 1 and is multiplied by the
    // length of each axis.
    std::int64_t total = rows ? static_cast<std::int64_t>(scan.Rows.size()) : 1;
    std::set<std::string> identities;
    std::vector<ScanSetter> setters;
    std::vector<std::vector<double>> axisValues;
    for (const ScanAxis& axis : scan.Axes) {
        // Targets are compared by their encoded text. Two axes on one target would overwrite each
        // other, and the reported values would no longer match the document.
        if (!identities.insert(json::to_string(encodeAuthoringScanTarget(axis.Target))).second)
            return {{}, scanError("duplicate target")};
        const ScanTarget& t = axis.Target;
        // The setters point into doc, so doc must not be moved or restructured until they have
        // run.
        auto setter = scanTargetSetter(doc, t.Kind, t.ID, t.Property, t.Component);
        if (setter.err)
            return {{}, scanError(setter.err.text())};
        setters.push_back(std::move(setter.value));
        if (rows)
            continue;
        auto values = scanAxisValues(axis);
        if (values.err)
            return {{}, scanError(values.err.text())};
        // An empty axis must be caught before the next test, which divides by count.
        if (values.value.empty())
            return {{}, scanError("each target needs values")};
        const auto count = static_cast<std::int64_t>(values.value.size());
        // Dividing the maximum by count shows whether the product would overflow without computing
        // it.
        if (std::numeric_limits<std::int64_t>::max() / count < total)
            return {{}, scanError("combination count is too large")};
        if (!allFinite(values.value))
            return {{}, scanError("values must be finite")};
        total *= count;
        if (total > kMaxScanPoints)
            return {
                {},
                scanError("a scan may hold at most " + std::to_string(kMaxScanPoints) + " points")};
        axisValues.push_back(std::move(values.value));
    }
    if (rows) {
        if (total > kMaxScanPoints)
            return {
                {},
                scanError("a scan may hold at most " + std::to_string(kMaxScanPoints) + " points")};
        // A single row of the wrong length fails the scan, even when index selects another row.
        for (const std::vector<double>& row : scan.Rows)
            if (row.size() != scan.Axes.size())
                return {{}, scanError("each row must have one value per target")};
        for (const std::vector<double>& row : scan.Rows)
            if (!allFinite(row))
                return {{}, scanError("values must be finite")};
    }
    // A rows scan without rows has a total of 0, so no index is accepted.
    if (index < 0 || index >= total)
        return {{}, scanError("point index is outside the scan")};

    ScanPoint point;
    point.Index = index;
    point.Total = total;
    if (rows) {
        point.Values = scan.Rows[static_cast<std::size_t>(index)];
    } else {
        point.Values.resize(axisValues.size());
        std::int64_t rest = index;
        // Works from the last axis to the first. With axes of 2 and 3 values, index 4 gives 4 % 3
        // = 1 for the last axis, leaves 4 / 3 = 1, and gives 1 % 2 = 1 for the first: the second
        // value of both.
        for (std::size_t k = axisValues.size(); k-- > 0;) {
            const auto count = static_cast<std::int64_t>(axisValues[k].size());
            point.Values[k] = axisValues[k][static_cast<std::size_t>(rest % count)];
            rest /= count;
        }
    }
    // Setters and values share the order of the axes, so k names the same target in both.
    for (std::size_t k = 0; k < setters.size(); ++k)
        setters[k](point.Values[k]);
    for (const ScanAxis& axis : scan.Axes)
        point.Targets.push_back(axis.Target);
    // The move comes last because the setters above still needed their pointers into doc.
    return {{std::move(doc), std::move(point)}, Error()};
}

} // namespace kor::solverinput
