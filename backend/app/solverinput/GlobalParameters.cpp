// Evaluation of the global parameter list. Parameters refer to each other by
// name and are evaluated depth first, but on an explicit stack of frames
// (one suspended expression run per parameter in progress), so a chain of
// any length needs no call-stack depth. A failure is remembered with its
// text unless its evaluation met a parameter that an outer frame holds in
// progress, or went through a parameter that was not remembered: such a
// failure depends on the entry point (the cycle message names the parameter
// met again) and is evaluated again at the next reference instead.
#include "GlobalParameters.h"

#include "AuthoringCapabilities.h"
#include "JsonText.h"
#include "QuotedText.h"
#include "detail/parameter_expression.h"

#include <climits>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace kor::solverinput {

namespace {

using detail::parameterDimension;
using detail::parameterQuantity;

// Checks the identities of the whole list and, if they hold, evaluates each parameter and stores
// its value under its ID. evaluate() drives a loop over frames_: a run that meets an unvisited
// name suspends, begin() starts that name, and its outcome is then delivered to the suspended run
// below. settle() records outcomes in states_, so later references and later top-level calls can
// reuse them. The identity check must come first, because names and IDs serve as map keys from
// then on.
constexpr const char* kIdentityMessage = "Parameter ID must be nonempty and unique";
constexpr const char* kNameMessage =
    "Use a unique identifier; sqrt, pi, t, time, x, y and z are reserved";
constexpr const char* kNotFinite = "expression must produce a finite value";
constexpr const char* kReservedNames[] = {"sqrt", "pi", "t", "time", "x", "y", "z"};

std::string parameterPath(std::size_t i)
{
    return "params.global_parameters[" + std::to_string(i) + "]";
}

bool isReservedName(const std::string& name)
{
    for (const char* r : kReservedNames)
        if (name == r)
            return true;
    return false;
}

std::vector<Diagnostic> checkIdentities(const std::vector<GlobalParameter>& parameters)
{
    std::vector<Diagnostic> out;
    std::unordered_set<std::string> ids, names;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const GlobalParameter& p = parameters[i];
        // The first holder of an ID or a name passes and later holders are reported: the IDs a, a,
        // b give one error, at index 1. One parameter can fail both tests and then gives two
        // errors.
        if (p.ID.empty() || ids.count(p.ID))
            out.push_back(
                errorDiagnostic("parameter.identity", parameterPath(i) + ".id", kIdentityMessage));
        ids.insert(p.ID);
        if (!isValidGlobalParameterName(p.Name) || names.count(p.Name) || isReservedName(p.Name))
            out.push_back(
                errorDiagnostic("parameter.name", parameterPath(i) + ".name", kNameMessage));
        names.insert(p.Name);
    }
    return out;
}

enum class Visit : std::uint8_t { Unvisited, InProgress, Done, Failed };

// The visit state tells which of the other fields count. The parse result is kept apart from it:
// when a failed parameter goes back to Unvisited, its expression is not parsed a second time.
struct ParameterState {
    Visit visit = Visit::Unvisited;
    parameterQuantity quantity; // Done: canonical value, dimension, referenced
    std::string failure;        // Failed: the remembered text
    int depth = 0;              // InProgress: position of its frame
    bool parsed = false, parseOk = false;
    detail::ParsedExpression expression;
};

class ParameterEvaluator {
public:
    // Both arguments are held by reference and must outlive the evaluator. A repeated name would
    // map to its last index, so names must already be known to be unique.
    ParameterEvaluator(const std::vector<GlobalParameter>& parameters, ParameterEvaluation& out)
        : parameters_(parameters), states_(parameters.size()), out_(out)
    {
        for (std::size_t i = 0; i < parameters.size(); ++i)
            byName_[parameters[i].Name] = i;
    }

    // The outcome of parameter i, evaluated from a state with nothing in progress.
    detail::EvaluationOutcome evaluate(std::size_t i);

private:
    // One parameter in progress. Its place in frames_ equals the depth stored in its state, which
    // makes minHit comparable with depths. INT_MAX means that no parameter in progress was met.
    struct Frame {
        std::size_t index;
        std::unique_ptr<detail::ExpressionRun> run;
        int minHit = INT_MAX;     // shallowest in-progress frame met below this one
        bool settledBelow = true; // every parameter evaluated below was remembered
    };
    struct Begun {
        bool immediate; // finished without a frame (unit or parse failure)
        detail::EvaluationOutcome outcome;
    };

    Begun begin(std::size_t i);
    detail::EvaluationOutcome finish(const Frame& frame);
    // Remembers the outcome, or returns i to unvisited (false).
    bool settle(std::size_t i, const detail::EvaluationOutcome& outcome, bool contextFree);
    detail::LookupAnswer lookup(const std::string& name, Frame& frame, std::size_t& pending);

    const std::vector<GlobalParameter>& parameters_;
    // Sized once in the constructor and not resized, so references to its elements stay valid
    // while frames are pushed and popped.
    std::vector<ParameterState> states_;
    std::unordered_map<std::string, std::size_t> byName_;
    std::vector<Frame> frames_;
    ParameterEvaluation& out_;
};

detail::LookupAnswer answerOf(const detail::EvaluationOutcome& o)
{
    detail::LookupAnswer a;
    if (o.ok) {
        a.quantity = o.quantity;
    } else {
        a.kind = detail::LookupAnswer::Kind::Failure;
        a.failure = o.failure;
    }
    return a;
}

detail::EvaluationOutcome failed(std::string text)
{
    return {false, {}, std::move(text)};
}

ParameterEvaluator::Begun ParameterEvaluator::begin(std::size_t i)
{
    ParameterState& s = states_[i];
    const GlobalParameter& p = parameters_[i];
    // Set before the unit and parse tests, so a caller that gets an immediate outcome must pass it
    // to settle(); otherwise the parameter would stay in progress and later references would be
    // taken for cycles.
    s.visit = Visit::InProgress;
    // This is the index that the frame gets when it is pushed below.
    s.depth = static_cast<int>(frames_.size());
    // The unit is tested before the expression, so a parameter with both wrong reports the unit.
    // finish() relies on this test when it dereferences the unit without looking again.
    if (!findParameterUnit(p.Unit))
        return {true, failed("unsupported unit " + quoted(p.Unit))};
    if (!s.parsed) {
        s.parsed = true;
        s.parseOk = detail::parseParameterExpression(p.Expression, s.expression);
    }
    if (!s.parseOk)
        return {true, failed("invalid expression for " + p.Name)};
    frames_.push_back({i, std::make_unique<detail::ExpressionRun>(s.expression)});
    return {false, {}};
}

// Answers a name from the recorded state without evaluating anything. For an unvisited parameter
// it sets pending and answers Pending, and evaluate() then has to begin that parameter; pending
// has no meaning after other answers.
detail::LookupAnswer ParameterEvaluator::lookup(const std::string& name, Frame& frame,
                                                std::size_t& pending)
{
    const auto it = byName_.find(name);
    if (it == byName_.end())
        return {detail::LookupAnswer::Kind::Failure, {}, "undefined parameter " + quoted(name)};
    const ParameterState& s = states_[it->second];
    switch (s.visit) {
    case Visit::Done:
        return {detail::LookupAnswer::Kind::Value, s.quantity, {}};
    case Visit::Failed:
        return {detail::LookupAnswer::Kind::Failure, {}, s.failure};
    case Visit::InProgress:
        // The smallest depth is kept, so a later hit on a deeper frame cannot hide an earlier hit
        // on a shallower one.
        frame.minHit = std::min(frame.minHit, s.depth);
        return {detail::LookupAnswer::Kind::Failure,
                {},
                "cyclic parameter reference: " + parameters_[it->second].Name};
    case Visit::Unvisited:
        break;
    }
    pending = it->second;
    return {detail::LookupAnswer::Kind::Pending, {}, {}};
}

// Steps 6 to 8: the unit applied to the evaluated expression.
detail::EvaluationOutcome ParameterEvaluator::finish(const Frame& frame)
{
    if (frame.run->failed())
        return failed(frame.run->failure());
    const GlobalParameter& p = parameters_[frame.index];
    const parameterUnit& unit = *findParameterUnit(p.Unit);
    parameterDimension unitDimension{};
    for (std::size_t k = 0; k < unitDimension.size(); ++k)
        unitDimension[k] = unit.Dimension[k];
    const parameterQuantity& q = frame.run->result();
    double canonical = q.value;
    // A plain number without reference or dimension is taken in the parameter's own unit: with
    // Scale 0.001 and Offset 0, a result of 5 becomes canonical 0.005 and is stored with value 5.
    // Other results are already canonical and must match the unit's dimension; a referenced 0.01
    // stays 0.01 and gets the value 10.
    if (!q.referenced && q.dimension == parameterDimension{})
        canonical = q.value * unit.Scale + unit.Offset;
    else if (q.dimension != unitDimension)
        return failed("expression dimension does not match unit " + p.Unit);
    if (!std::isfinite(canonical))
        return failed(kNotFinite);
    (*out_.Values)[p.ID] = {(canonical - unit.Offset) / unit.Scale, canonical, p.Unit};
    // The quantity is marked as referenced, so that an expression built on it can be told from a
    // plain number even when it has no dimension.
    return {true, {canonical, unitDimension, true}, {}};
}

bool ParameterEvaluator::settle(std::size_t i, const detail::EvaluationOutcome& outcome,
                                bool contextFree)
{
    ParameterState& s = states_[i];
    // contextFree matters for failures only; a success is remembered in either case. An unvisited
    // parameter is evaluated again at its next reference.
    if (!outcome.ok && !contextFree) {
        s.visit = Visit::Unvisited;
        return false;
    }
    if (outcome.ok) {
        s.visit = Visit::Done;
        s.quantity = outcome.quantity;
    } else {
        s.visit = Visit::Failed;
        s.failure = outcome.failure;
    }
    return true;
}

detail::EvaluationOutcome ParameterEvaluator::evaluate(std::size_t top)
{
    // An earlier call may have settled this parameter as a dependency of another one, in which
    // case no frame is needed.
    if (states_[top].visit == Visit::Done)
        return {true, states_[top].quantity, {}};
    if (states_[top].visit == Visit::Failed)
        return failed(states_[top].failure);
    const Begun first = begin(top);
    if (first.immediate) {
        // Unit and parse failures depend on the parameter alone, not on who refers to it, so they
        // count as context free and are remembered.
        settle(top, first.outcome, true);
        return first.outcome;
    }
    std::optional<detail::LookupAnswer> delivery;
    for (;;) {
        // Fetched anew on each pass, because begin() may push to frames_ and so invalidate a
        // reference taken earlier.
        Frame& frame = frames_.back();
        if (delivery) {
            // Hands the answer to the run that suspended on a name; this must happen before run()
            // continues it.
            frame.run->resume(*delivery);
            delivery.reset();
        }
        std::size_t pending = 0;
        const bool finished =
            frame.run->run([&](const std::string& name) { return lookup(name, frame, pending); });
        if (!finished) {
            // If a frame was pushed, the next pass works on it and nothing is delivered yet. If
            // the outcome is immediate, the same frame stays on top and receives the answer on the
            // next pass.
            const Begun next = begin(pending);
            if (next.immediate) {
                settle(pending, next.outcome, true);
                delivery = answerOf(next.outcome);
            }
            continue;
        }
        const detail::EvaluationOutcome outcome = finish(frame);
        // Copied out because pop_back() destroys the frame.
        const int minHit = frame.minHit;
        const std::size_t index = frame.index;
        // Take a that refers to b, and b that refers to a, started at a. b has depth 1 and minHit
        // 0, so its failure is not remembered. a has depth 0 and minHit 0, but settledBelow is now
        // false, so it is not remembered either. A parameter that refers just to itself has minHit
        // equal to its depth and is remembered.
        const bool contextFree = minHit >= states_[index].depth && frame.settledBelow;
        frames_.pop_back();
        const bool remembered = settle(index, outcome, contextFree);
        if (frames_.empty())
            return outcome;
        // The frame below rests on this outcome, so it inherits both the shallowest hit and the
        // fact that something was not remembered.
        frames_.back().minHit = std::min(frames_.back().minHit, minHit);
        frames_.back().settledBelow = frames_.back().settledBelow && remembered;
        delivery = answerOf(outcome);
    }
}

json::Value recordedJSON(const RecordedValues& recorded)
{
    json::Value out = json::Value::map();
    for (const auto& [id, fields] : recorded) {
        json::Value f = json::Value::map();
        for (const auto& [key, value] : fields)
            f.set(key, value);
        out.set(id, std::move(f));
    }
    return out;
}

} // namespace

json::Value ParameterEvaluation::toJSON() const
{
    json::Value v = json::Value::record();
    // The key values is present in either case, with null when there are none, whereas
    // source_values and boundary_values are left out when empty.
    if (Values) {
        json::Value values = json::Value::map();
        for (const auto& [id, pv] : *Values) {
            json::Value one = json::Value::record();
            one.set("value", pv.Value);
            one.set("canonical_value", pv.CanonicalValue);
            one.set("unit", pv.Unit);
            values.set(id, std::move(one));
        }
        v.set("values", std::move(values));
    } else {
        v.set("values", nullptr);
    }
    v.set("diagnostics", diagnosticsJSON(Diagnostics));
    if (!SourceValues.empty())
        v.set("source_values", recordedJSON(SourceValues));
    if (!BoundaryValues.empty())
        v.set("boundary_values", recordedJSON(BoundaryValues));
    return v;
}

ParameterEvaluation EvaluateGlobalParameters(const std::vector<GlobalParameter>& parameters)
{
    ParameterEvaluation out;
    out.Diagnostics = checkIdentities(parameters);
    // Evaluation is skipped as a whole on an identity error, so these diagnostics do not mix with
    // expression errors.
    if (hasError(out.Diagnostics))
        return out;
    ParameterEvaluator evaluator(parameters, out);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const detail::EvaluationOutcome o = evaluator.evaluate(i);
        // A failure is reported at the parameter's own index and does not stop the loop, so the
        // remaining parameters still get their values.
        if (!o.ok)
            out.Diagnostics.push_back(errorDiagnostic("parameter.expression",
                                                      parameterPath(i) + ".expression", o.failure));
    }
    return out;
}

} // namespace kor::solverinput
