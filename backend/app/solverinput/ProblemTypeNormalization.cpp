// Problem-type defaults and the normalisation of the params document: the
// block of the problem's own code with its solver settings, the "Harmonic"
// and "TimeDependent" flags, the time axis as a "Parametric" item, and
// steady problems' time-valued properties made constant. Numbers written
// here are doubles.
#include "ProblemTypeNormalization.h"

#include "AuthoringCapabilities.h"
#include "JsonHelpers.h"

#include <cmath>

namespace kor::solverinput {

namespace {

using json::Value;

// 2^63: doubles below it in magnitude have an int64 value.
constexpr double kTwo63 = 9223372036854775808.0;

// The blocks that normalizeAuthoringParams clears away when they do not belong to the current
// problem type. Blocks under other keys are not touched by that loop.
constexpr const char* kNormalizedCodes[] = {"es",  "qes",  "sc",   "ms",   "qms", "qmst", "hcs",
                                            "hct", "elst", "eldt", "fvbr", "ma",  "pzef"};

// An empty list in the document's own form, {"items": [], "num": 0}. The count is stored
// separately, so code that adds an item has to update "num" as well.
Value list()
{
    Value v = Value::map();
    v.set("items", Value::array());
    v.set("num", 0);
    return v;
}

// The member named key, made an empty object when it is not one.
Value& objectMember(Value& parent, const char* key)
{
    // The reference points into parent. Callers finish adding other members to parent before they
    // take it, since an insertion may move the members.
    Value* v = parent.find(key);
    if (!v || !v->is_object())
        return parent.set(key, Value::map());
    return *v;
}

// Unlike objectMember this creates nothing. Null is accepted and passed on, so calls can be nested
// along a path and fail quietly at the first gap.
Value* objectAt(Value* parent, const char* key)
{
    Value* v = parent && parent->is_object() ? parent->find(key) : nullptr;
    return v && v->is_object() ? v : nullptr;
}

// Only absence triggers the default; an authored null or a value of another type stays.
void setDefault(Value& object, const char* key, Value value)
{
    if (!object.find(key))
        object.set(key, std::move(value));
}

// The plain text form of "Dimension": a number's literal or a text.
std::string dimensionText(const Value& params)
{
    // Callers compare the result with "2", so the number 2 and the text "2" select the same rules.
    // An absent or other value takes the path for problems that are not 2D.
    const Value* d = params.find("Dimension");
    return d && (d->is_number() || d->is_string()) ? d->text() : std::string();
}

// A double's integer part when it has one in the int64 range.
bool truncated(double x, std::int64_t& out)
{
    // Converting a double outside the int64 range is undefined behaviour, so the range is tested
    // before the cast. The cast drops a fraction: 3.7 gives 3.
    if (!std::isfinite(x) || x <= -kTwo63 || x >= kTwo63)
        return false;
    out = static_cast<std::int64_t>(x);
    return true;
}

} // namespace

Value defaultProblemTypeBlock(const std::string& code)
{
    Value iterative = Value::map();
    iterative.set("max_iter", 1000.0);
    iterative.set("tolerance", 1e-12);
    iterative.set("type", "ssorcg");
    Value time = Value::map();
    // "apply" is always written, while the step values exist for transient types only.
    // applyProblemTypeDefaults repeats the values 2.0, 10.0 and 50.0 for existing blocks, so both
    // places must change together.
    time.set("apply", isTransientProblemType(code));
    if (isTransientProblemType(code)) {
        time.set("dt", 2.0);
        time.set("steps", 10.0);
    }
    Value solver = Value::map();
    solver.set("type", "iterative");
    solver.set("iterative", std::move(iterative));
    solver.set("physics", code);
    solver.set("time", std::move(time));
    if (isHarmonicProblemType(code))
        solver.set("Frequency", 50.0);
    Value description = Value::map();
    // The plain text form. For a 2D document normalizeProblemFormulation later turns it into
    // {"type": "primal"}.
    description.set("Formulation", "primal");
    description.set("Solver", std::move(solver));
    Value block = Value::map();
    block.set("Problem Description", std::move(description));
    for (const char* key :
         {"Boundary Condition", "Source", "InitialValueList", "PortList", "Sensitive Parameter"})
        block.set(key, list());
    return block;
}

// An existing block is returned as it is, even if members are missing; applyProblemTypeDefaults
// fills those in. A value that is not an object is replaced by the full default.
Value& ensureProblemTypeBlock(Value& params, const std::string& code)
{
    Value* block = params.find(code);
    if (!block || !block->is_object())
        return params.set(code, defaultProblemTypeBlock(code));
    return *block;
}

// The order of the steps matters: the defaults settle "apply", "dt" and "steps", which the time
// representation step then reads.
void normalizeAuthoringParams(Value& params)
{
    if (!params.is_object())
        return;
    // These four members are removed from the material items whatever the problem type is, because
    // this runs before the early return below.
    if (Value* items =
            objectAt(&params, "Material") ? params.find("Material")->find("items") : nullptr;
        items && items->is_array())
        for (Value& item : items->items())
            if (item.is_object())
                for (const char* key : {"category", "visual", "library_id", "library_source"})
                    item.erase(key);
    const Value* type = params.find("ProblemType");
    // The code is copied out of params because the next set may overwrite the value that type
    // points to. A missing, empty or non-text type means "qms".
    const std::string code =
        type && type->is_string() && !type->text().empty() ? type->text() : "qms";
    params.set("ProblemType", code);
    // A code without a normalised block still gets its default block before the function returns.
    ensureProblemTypeBlock(params, code);
    if (!hasNormalizedProblemBlock(code))
        return;
    params.set("Harmonic", isHarmonicProblemType(code));
    params.set("TimeDependent", isTransientProblemType(code));
    applyProblemTypeDefaults(params, code);
    // Changing the problem type therefore discards the settings stored under the previous type.
    for (const char* other : kNormalizedCodes)
        if (code != other)
            params.erase(other);
    normalizeTimeRepresentation(params, code);
    normalizeSteadyStateVTypes(params, code);
}

void applyProblemTypeDefaults(Value& params, const std::string& code)
{
    Value& block = ensureProblemTypeBlock(params, code);
    Value& description = objectMember(block, "Problem Description");
    // This may add "Formulation" to description, so it has to run before the reference to "Solver"
    // is taken.
    normalizeProblemFormulation(description, dimensionText(params));
    Value& solver = objectMember(description, "Solver");
    solver.set("physics", code);
    // The frequency is added before the reference to "time" is taken, for the same reason.
    if (isHarmonicProblemType(code))
        setDefault(solver, "Frequency", 50.0);
    Value& time = objectMember(solver, "time");
    const bool transient = isTransientProblemType(code);
    // Overwritten rather than defaulted: the problem type decides, not an authored flag.
    time.set("apply", transient);
    if (!transient)
        return;
    setDefault(time, "dt", 2.0);
    setDefault(time, "steps", 10.0);
    if (dimensionText(params) == "2")
        time.erase("initial value");
    else
        setDefault(time, "initial value", 0.0);
    // Last: the time axis adds "Parametric" to params, after which no
    // reference into params is used.
    const Value timeCopy = time;
    ensureTransientTimeAxis(params, timeCopy);
}

// 2D documents store the formulation as an object with a "type", others as plain text. The text
// "dual" becomes {"type": "dual"} in 2D, and that object becomes "dual" again outside 2D.
void normalizeProblemFormulation(Value& description, const std::string& dimension)
{
    Value* f = description.find("Formulation");
    if (dimension == "2") {
        if (f && f->is_object()) {
            // Other members of the object and an existing "type" are kept without checking the
            // value.
            setDefault(*f, "type", "primal");
        } else {
            Value object = Value::map();
            object.set("type", f && f->is_string() ? f->text() : std::string("primal"));
            description.set("Formulation", std::move(object));
        }
        return;
    }
    if (!f) {
        description.set("Formulation", "primal");
    } else if (f->is_object()) {
        const Value* type = f->find("type");
        // Outside 2D only "dual" and "both" survive from an object; any other type falls back to
        // "primal". A formulation that is already plain text is left alone.
        const bool kept =
            type && type->is_string() && (type->text() == "dual" || type->text() == "both");
        description.set("Formulation", kept ? type->text() : std::string("primal"));
    }
}

// Adds or updates the item named "time" in "Parametric". Unusable step data leaves params
// unchanged.
void ensureTransientTimeAxis(Value& params, const Value& time)
{
    const auto [dt, dtOk] = contractFloat64(time.find("dt"));
    const auto [steps, stepsOk] = contractFloat64(time.find("steps"));
    std::int64_t whole = 0;
    // The negated comparison also rejects a NaN dt. steps must be a whole number of at least 1:
    // 10.5 truncates to 10, differs from it and ends the function.
    if (!dtOk || !stepsOk || !(dt > 0) || !truncated(steps, whole) || whole < 1 ||
        double(whole) != steps)
        return;
    Value* parametric = params.find("Parametric");
    if (!parametric || !parametric->is_object())
        parametric = &params.set("Parametric", list());
    const Value* old = parametric->find("items");
    // The work is done on a copy that replaces the old items at the end, so timeItem points into
    // the copy.
    Value items = old && old->is_array() ? *old : Value::array();
    std::int64_t next = 1;
    Value* timeItem = nullptr;
    for (Value& item : items.items()) {
        if (!item.is_object())
            continue;
        std::int64_t id = 0;
        // next ends one above the largest usable id: ids 1 and 4 give 5, and no ids give 1.
        // INT64_MAX is left out because adding one would overflow.
        if (const auto [x, ok] = contractFloat64(item.find("id"));
            ok && truncated(x, id) && id >= next && id < INT64_MAX)
            next = id + 1;
        // An existing time item keeps its id and its other members. If several carry the name, the
        // last one is updated.
        if (const Value* name = item.find("name");
            name && name->is_string() && name->text() == "time")
            timeItem = &item;
    }
    if (!timeItem) {
        Value item = Value::map();
        item.set("id", double(next));
        item.set("name", "time");
        timeItem = &items.push_back(std::move(item));
    }
    timeItem->set("kind", "time");
    timeItem->set("unit", "s");
    // steps intervals have steps + 1 end points: dt = 2 and steps = 10 give 11 samples over the
    // range 0 to 20.
    timeItem->set("num_samples", steps + 1);
    Value range = Value::array();
    range.push_back(0.0);
    range.push_back(dt * steps);
    timeItem->set("range", std::move(range));
    timeItem->set("sampling_type", "uniform");
    // The count has to be taken before items is moved from.
    const double count = double(items.items().size());
    parametric->set("items", std::move(items));
    parametric->set("num", count);
}

void normalizeTimeRepresentation(Value& params, const std::string& code)
{
    // If any level of the path is missing or is not an object, the whole chain yields null and
    // nothing changes.
    Value* time = objectAt(
        objectAt(objectAt(objectAt(&params, code.c_str()), "Problem Description"), "Solver"),
        "time");
    if (!time)
        return;
    const Value* apply = time->find("apply");
    // Only an explicit false removes the member. A missing "apply", or one that is not a boolean,
    // gets the default like true does.
    if (apply && apply->is_bool() && !apply->as_bool())
        time->erase("set_from_motion");
    else
        setDefault(*time, "set_from_motion", false);
    const Value* dt = time->find("dt");
    const Value* steps = time->find("steps");
    // When dt and steps are both present they define the time axis, and the other pair is dropped
    // so that the two cannot disagree. With only one of them, the other pair stays.
    if (dt && !dt->is_null() && steps && !steps->is_null()) {
        time->erase("time_step");
        time->erase("total_time");
    }
}

// Transient problems return early because there "scalar time" is a valid kind of value.
void normalizeSteadyStateVTypes(Value& params, const std::string& code)
{
    if (isTransientProblemType(code))
        return;
    Value* block = objectAt(&params, code.c_str());
    if (!block)
        return;
    for (const char* key : {"Boundary Condition", "Source"})
        if (Value* l = block->find(key))
            forceScalarConst(*l);
}

// Looks one level into each item: in {"T": {"v_type": "scalar time", "value": 5}} only v_type
// changes and the 5 stays. Other value types are not touched.
void forceScalarConst(Value& listObject)
{
    Value* items = listObject.is_object() ? listObject.find("items") : nullptr;
    if (!items || !items->is_array())
        return;
    for (Value& item : items->items()) {
        if (!item.is_object())
            continue;
        for (Value::Member& m : item.members())
            if (Value* vType = m.second.is_object() ? m.second.find("v_type") : nullptr;
                vType && vType->is_string() && vType->text() == "scalar time")
                *vType = Value("scalar const");
    }
}

} // namespace kor::solverinput
