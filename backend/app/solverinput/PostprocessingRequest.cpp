// Compilation of the result-control catalog into the solver post-processing
// request, its projection records and trace entries. Frame lists are sized
// from the frame count, computed arithmetically, so a range of any length
// from a document costs nothing to check.
#include "PostprocessingRequest.h"

#include "JsonHelpers.h"
#include "JsonText.h"

#include <algorithm>
#include <cmath>

namespace kor::solverinput {

namespace {

using json::Value;

// The path uses the zero-based index, while request keys count from one: "result_control.items[0]"
// belongs to "postprocessing_1".
std::string itemPath(std::size_t k)
{
    return "result_control.items[" + std::to_string(k) + "]";
}

// Text made up of spaces comes back empty, just like a missing member, so later tests for an empty
// name catch both.
std::string requestTextOf(const Value* v)
{
    return v && v->is_string() ? std::string(trimUnicodeSpace(v->text())) : std::string();
}

Value integers(const std::vector<std::int64_t>& list)
{
    Value out = Value::array();
    for (const std::int64_t n : list)
        out.push_back(n);
    return out;
}

// Builds the object stored under the request's type. Optional settings are left out when unset, so
// the solver does not receive placeholder values.
Value quantityBlock(const ResultRequest& r, std::int64_t dimension)
{
    Value block = Value::map();
    block.set("name", solverQuantity(r.Type, r.Quantity));
    // An explicit null is treated like an absent phase.
    if (r.Phase && !r.Phase->is_null())
        block.set("phase", *r.Phase);
    if (r.CoreLossMethod)
        block.set("Method_Coreloss", *r.CoreLossMethod);
    // The block is written whenever coefficients were given, even if none of its members is set.
    if (const auto& c = r.CoreLossCoefficients) {
        Value coe = Value::map();
        if (c->Kh)
            coe.set("kh", *c->Kh);
        if (c->Kc)
            coe.set("kc", *c->Kc);
        if (c->Ke)
            coe.set("ke", *c->Ke);
        // This coefficient is passed on for 3D models alone; in other dimensions it is dropped
        // without a diagnostic.
        if (c->KcStein && dimension == 3)
            coe.set("kcStein", *c->KcStein);
        block.set("Coe_Coreloss", std::move(coe));
    }
    if (r.ModalOrder)
        block.set("modalOrder", *r.ModalOrder);
    return block;
}

// The shape of "sample_id" depends on the request: a list together with a stride for a sequence,
// otherwise a single integer, which is left out when no sample was chosen.
Value parametersBlock(const ResultRequest& r)
{
    Value items = Value::array();
    for (const ResultControlParameterSampling& s : r.Parameters) {
        Value item = Value::map();
        item.set("id", s.ID);
        item.set("name", s.Name);
        if (r.Sequence) {
            item.set("every_k_slice", s.EveryKSlice);
            item.set("sample_id", integers(s.SampleID));
        } else if (s.SingleSampleID) {
            item.set("sample_id", *s.SingleSampleID);
        }
        items.push_back(std::move(item));
    }
    Value block = Value::map();
    // The count has to be taken before the next line moves the list away.
    block.set("num", static_cast<std::int64_t>(items.items().size()));
    block.set("items", std::move(items));
    return block;
}

// Sequences are split by type. Without a sequence, exactly one parameter makes a slice; none, or
// two and more, count as static.
std::string outputKind(const ResultRequest& r)
{
    if (r.Sequence)
        return r.Type == "GlobalQuantity" ? "global_values" : "field_frames";
    return r.Parameters.size() == 1 ? "parametric_slice" : "static";
}

// The projection axis of a request's one sampling, or a diagnostic when its
// frames are too many to list.
void addAxis(const ResultRequest& r, std::size_t k, const ParametricIdentities& identities,
             PostprocessingProjection& projection, std::vector<Diagnostic>& diagnostics)
{
    // An axis describes one varying parameter, so requests with none or several get no axis.
    if (r.Parameters.size() != 1)
        return;
    const ResultControlParameterSampling& s = r.Parameters[0];
    const auto identity = identities.find(s.ID);
    // An unknown id is passed over without a diagnostic here, and the projection stays without a
    // parameter.
    if (identity == identities.end())
        return;
    // The count is computed arithmetically before any list is built. Without this test
    // projectionAxis would cut the list at the limit, and the loss would go unreported.
    if (r.Sequence && s.SampleID.size() >= 2 && s.EveryKSlice > 0 &&
        sequenceFrameCount(s.SampleID[0], s.SampleID[1], s.EveryKSlice) > kMaxProjectedFrames) {
        diagnostics.push_back(errorDiagnostic(
            "result_control.too_many_frames", itemPath(k) + ".parameters[0].sample_id",
            "sequence output lists at most " + std::to_string(kMaxProjectedFrames) + " frames"));
        return;
    }
    projection.Parameter = projectionAxis(s, r.Sequence, identity->second);
}

} // namespace

// Empty kind, unit and physics reference are left out; the remaining members are written even when
// their lists are empty.
Value PostprocessingProjectionAxis::toJSON() const
{
    Value v = Value::record();
    v.set("id", ID);
    v.set("name", Name);
    if (!Kind.empty())
        v.set("kind", Kind);
    if (!Unit.empty())
        v.set("unit", Unit);
    if (!PhysicsReference.empty())
        v.set("physics_reference", PhysicsReference);
    v.set("sampling_type", SamplingType);
    v.set("num_samples", NumSamples);
    Value range = Value::array();
    range.push_back(Range[0]);
    range.push_back(Range[1]);
    v.set("range", std::move(range));
    v.set("mode", Mode);
    v.set("sample_ids", integers(SampleIDs));
    Value values = Value::array();
    for (const double x : SampleValues)
        values.push_back(x);
    v.set("sample_values", std::move(values));
    return v;
}

// The parameter is present just when addAxis found an axis for the request.
Value PostprocessingProjection::toJSON() const
{
    Value v = Value::record();
    v.set("assignment_id", AssignmentID);
    if (!AssignmentName.empty())
        v.set("assignment_name", AssignmentName);
    v.set("compiled_key", CompiledKey);
    v.set("output_kind", OutputKind);
    v.set("type", Type);
    v.set("quantity", Quantity);
    v.set("physics", Physics);
    if (Parameter)
        v.set("parameter", Parameter->toJSON());
    return v;
}

// Maps a catalog quantity to the solver's name, and anything unlisted passes through unchanged.
// The type matters: "Temperature" becomes "Temp" for a field quantity alone, and "force" becomes
// "Force" for the other types alone.
std::string solverQuantity(const std::string& type, const std::string& quantity)
{
    if (type == "FieldQuantity") {
        if (quantity == "Loss")
            return "Ohmic_Loss";
        if (quantity == "Temperature")
            return "Temp";
        return quantity;
    }
    if (quantity == "force")
        return "Force";
    if (quantity == "torque")
        return "Torque";
    return quantity;
}

// A failed read gives zero together with false, so callers have to test the flag: zero is also a
// valid result.
std::pair<std::int64_t, bool> postprocessingInteger(const Value* v)
{
    const auto [n, ok] = contractInteger(v);
    return ok ? std::pair{n, true} : std::pair<std::int64_t, bool>{0, false};
}

// Infinity and NaN count as failures here, so range bounds and the sample values derived from them
// start from finite numbers.
std::pair<double, bool> postprocessingFloat(const Value* v)
{
    const auto [x, ok] = contractFloat64(v);
    return ok && std::isfinite(x) ? std::pair{x, true} : std::pair{0.0, false};
}

// Accepts exactly two finite numbers in strictly increasing order: [0, 10] passes, while [5, 5]
// and [10, 0] fail.
std::pair<std::array<double, 2>, bool> postprocessingRange(const Value* v)
{
    if (!v || !v->is_array() || v->items().size() != 2)
        return {{}, false};
    const auto [lo, loOk] = postprocessingFloat(&v->items()[0]);
    const auto [hi, hiOk] = postprocessingFloat(&v->items()[1]);
    if (!loOk || !hiOk || !(lo < hi))
        return {{}, false};
    return {{lo, hi}, true};
}

// Counts the samples from start to end, with the end included when the stride lands on it. From 1
// to 10 with stride 3 the result is 9 / 3 + 1 = 4, for samples 1, 4, 7 and 10. From 1 to 9 it is
// 3.
std::int64_t sequenceFrameCount(std::int64_t start, std::int64_t end, std::int64_t stride)
{
    // A reversed range or a stride below one has no frames. Returning early also keeps a zero
    // stride out of the division.
    if (start > end || stride < 1)
        return 0;
    // The difference of two 64-bit numbers may not fit in 64 bits, so it is computed in the wider
    // type.
    const __int128 frames = (static_cast<__int128>(end) - start) / stride + 1;
    return static_cast<std::int64_t>(frames);
}

// Returns the usable parameters by id, along with diagnostics. Entries whose id, count or range
// cannot be read are skipped silently; entries that can be read but break a rule are reported.
std::pair<ParametricIdentities, std::vector<Diagnostic>>
collectParametricIdentities(const Value& params)
{
    std::pair<ParametricIdentities, std::vector<Diagnostic>> out;
    const Value* parametric = params.is_object() ? params.find("Parametric") : nullptr;
    const Value* items =
        parametric && parametric->is_object() ? parametric->find("items") : nullptr;
    if (!items || !items->is_array())
        return out;
    for (std::size_t k = 0; k < items->items().size(); ++k) {
        const Value& item = items->items()[k];
        if (!item.is_object())
            continue;
        const auto [id, idOk] = postprocessingInteger(item.find("id"));
        const auto [count, countOk] = postprocessingInteger(item.find("num_samples"));
        const auto [range, rangeOk] = postprocessingRange(item.find("range"));
        if (!idOk || !countOk || !rangeOk)
            continue;
        const std::string path = "Parametric.items[" + std::to_string(k) + "]";
        // The values are matched to the fields by position, so a change to the field order of this
        // type has to be repeated here.
        parametricIdentity identity{requestTextOf(item.find("name")),
                                    requestTextOf(item.find("kind")),
                                    requestTextOf(item.find("unit")),
                                    requestTextOf(item.find("physics_reference")),
                                    requestTextOf(item.find("sampling_type")),
                                    count,
                                    range};
        // The first accepted entry keeps the id. The duplicate test comes first, so a repeated id
        // is reported as such even if the entry has other faults.
        if (out.first.count(id)) {
            out.second.push_back(errorDiagnostic("result_control.duplicate_parametric_id",
                                                 path + ".id", "parameter IDs must be unique"));
        } else if (id <= 0 || count <= 0 || identity.name.empty() ||
                   identity.samplingType.empty()) {
            out.second.push_back(errorDiagnostic("result_control.invalid_parametric", path,
                                                 "referenced Parametric requires positive "
                                                 "id/count, name, range, and sampling_type"));
        } else {
            out.first.emplace(id, std::move(identity));
        }
    }
    return out;
}

// Combines the request's sampling with the parameter's description. It lists the sample numbers
// first and then computes the physical value of each one.
PostprocessingProjectionAxis projectionAxis(const ResultControlParameterSampling& s, bool sequence,
                                            const parametricIdentity& identity)
{
    PostprocessingProjectionAxis axis{s.ID,
                                      identity.name,
                                      identity.kind,
                                      identity.unit,
                                      identity.physicsReference,
                                      identity.samplingType,
                                      identity.numSamples,
                                      identity.rangeValues,
                                      "single_sample",
                                      {},
                                      {}};
    // The same conditions guard the frame limit in addAxis. A sequence that lacks two endpoints or
    // a positive stride falls through to the single sample, and its mode stays "single_sample".
    if (sequence && s.SampleID.size() >= 2 && s.EveryKSlice > 0) {
        axis.Mode = "sequence";
        const std::int64_t frames = sequenceFrameCount(s.SampleID[0], s.SampleID[1], s.EveryKSlice);
        // The limit applies to the reservation as well as to the loop, so memory stays bounded for
        // callers that did not check the count.
        axis.SampleIDs.reserve(static_cast<std::size_t>(std::min(frames, kMaxProjectedFrames)));
        for (std::int64_t f = 0; f < frames && f < kMaxProjectedFrames; ++f)
            axis.SampleIDs.push_back(s.SampleID[0] + f * s.EveryKSlice);
    } else if (s.SingleSampleID) {
        axis.SampleIDs.push_back(*s.SingleSampleID);
    }
    const auto [lo, hi] = identity.rangeValues;
    // Sample numbers start at 1 and are spread evenly over the range. For a range of 0 to 10 with
    // 5 samples, number 3 gives 0 + 10 * 2 / 4 = 5 and number 5 gives 10. A single sample maps to
    // the lower bound, which avoids dividing by zero.
    for (const std::int64_t e : axis.SampleIDs)
        axis.SampleValues.push_back(identity.numSamples <= 1
                                        ? lo
                                        : lo + ((hi - lo) * double(e - 1)) /
                                                   double(identity.numSamples - 1));
    return axis;
}

// Turns each request of the catalog into an entry of the solver request and a projection record,
// plus a trace when its domains were resolved. Problems with a request become diagnostics and do
// not stop the loop.
SolverPostprocessing compileSolverPostprocessing(const std::string& physics,
                                                 const AuthoringProjection& projection)
{
    SolverPostprocessing out;
    // Without a result control section, the result stays empty and no request text is produced.
    if (!projection.ResultControl)
        return out;
    static const Value kNoParams;
    static const MeshBinding kNoBinding;
    const MeshBinding& binding = projection.Binding ? *projection.Binding : kNoBinding;
    // Just the identities are used; the diagnostics of the collection are not added to this
    // result.
    const ParametricIdentities identities =
        collectParametricIdentities(projection.Params ? *projection.Params : kNoParams).first;
    Value request = Value::map();
    const auto& items = projection.ResultControl->Items;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const ResultRequest& r = items[k];
        // The key follows the position in the catalog and links the request entry, the projection
        // and the trace, so all three have to use the same string.
        const std::string key = "postprocessing_" + std::to_string(k + 1);
        Value entry = Value::map();
        entry.set("physics", physics);
        entry.set("type", r.Type);
        entry.set(r.Type, quantityBlock(r, binding.ModelDimension));
        if (!r.Parameters.empty()) {
            if (r.Sequence)
                entry.set("sequence", true);
            entry.set("Parameters", parametersBlock(r));
        }
        // The last field, the parameter axis, starts empty and is filled by addAxis where one
        // applies.
        PostprocessingProjection p{r.ID,          r.Name, key,
                                   outputKind(r), r.Type, solverQuantity(r.Type, r.Quantity),
                                   physics,       {}};
        addAxis(r, k, identities, p, out.Diagnostics);
        out.Projections.push_back(std::move(p));
        // A request for all domains, or one without a scope, gets no "Domain" member.
        if (!r.AllDomains && r.Scope) {
            ResolvedScope resolved =
                resolveScope(*r.Scope, "domain", binding, itemPath(k) + ".scope");
            const bool failed = hasError(resolved.Diagnostics);
            // Diagnostics are passed on even when the scope resolved, so findings below error
            // level are kept.
            out.Diagnostics.insert(out.Diagnostics.end(), resolved.Diagnostics.begin(),
                                   resolved.Diagnostics.end());
            // After a failed resolution the entry still goes into the request, but without domains
            // and without a trace; the error diagnostics tell the caller.
            if (!failed) {
                std::vector<std::int64_t> domains;
                // The request counts domains from one, so tags 0 and 2 are written as 1 and 3. The
                // trace below receives the tags unshifted.
                for (const std::int64_t t : resolved.Tags)
                    domains.push_back(t + 1);
                entry.set("Domain", integers(domains));
                out.Traces.push_back(buildCompilationTrace(r.ID, "domain_scope", "domain",
                                                           {key + ".Domain"}, *r.Scope,
                                                           resolved.Tags, binding));
            }
        }
        request.set(key, std::move(entry));
    }
    // Orders the traces by assignment id. The stable sort keeps the catalog order among equal ids,
    // so the output is the same from run to run.
    std::stable_sort(out.Traces.begin(), out.Traces.end(),
                     [](const CompilationTrace& a, const CompilationTrace& b) {
                         return a.AssignmentID < b.AssignmentID;
                     });
    std::string bytes;
    // When writing fails, everything collected is cleared, so the caller gets the error alone and
    // no records for a request that does not exist.
    if (Error e = json::write(request, bytes)) {
        out.Err = e;
        out.Diagnostics.clear();
        out.Traces.clear();
        out.Projections.clear();
        return out;
    }
    out.Request = std::move(bytes);
    return out;
}

} // namespace kor::solverinput
