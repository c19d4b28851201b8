// Coupled problems: the authoring document of two fields (a primary
// electromagnetic field and a structural or thermal secondary field) is
// checked, split into two single-field documents, each compiled on the
// single-field road, and the two results merged into one solver input, one
// post-processing request and one manifest.
#include "Compile.h"

#include "Ids.h"
#include "JsonText.h"
#include "Sha256.h"
#include "detail/compile_steps.h"

#include <set>
#include <type_traits>
#include <utility>

namespace kor::solverinput {

namespace {

using json::Value;

// One supported pairing of a primary and a secondary field, with the dimensions it accepts.
// Row.code becomes the ProblemType of the merged input, while primary and secondary become the
// ProblemType of the two nested documents and name their blocks. The joule flag decides who keeps
// initial values, whether parametric items are joined and whether the result is marked time
// dependent.
struct CoupledRow {
    std::string code, kind;
    bool joule = false;
    std::string primary, secondary;
    std::vector<std::int64_t> dimensions;
};

// Maps the authored problem type to its row. It has no failure result: a type that matches nothing
// falls through to the mp-ms-elst row, and checkCoupling then reports the mismatch.
CoupledRow selectRow(const std::string& problemType)
{
    // The seven characters removed are the three of "mp-" and the four of "-hct", so "mp-qmst-hct"
    // (11 characters) yields the 4 characters "qmst" and "mp-sc-hct" yields "sc".
    if (problemType == "mp-sc-hct" || problemType == "mp-qms-hct" || problemType == "mp-qmst-hct") {
        // The primary code sits between "mp-" and "-hct".
        return {problemType, "joule_heating",
                true,        problemType.substr(3, problemType.size() - 7),
                "hct",       {3}};
    }
    if (problemType == "mp-qms-fvbr")
        return {problemType, "magnetic_force", false, "qms", "fvbr", {2}};
    return {"mp-ms-elst", "magnetic_force", false, "ms", "elst", {2, 3}};
}

std::string at(const char* prefix, std::size_t i)
{
    return std::string(prefix) + "[" + std::to_string(i) + "]";
}

// Turns errors into warnings in place, so that hasError no longer stops a forced compile while the
// messages still reach the caller.
void demote(std::vector<Diagnostic>& diagnostics)
{
    for (Diagnostic& d : diagnostics)
        if (d.Severity == kSeverityError)
            d.Severity = kSeverityWarning;
}

// Step 3: the combination, the solvers, the outputs, then tags and ids.
std::vector<Diagnostic> checkCoupling(const ParamsAuthoringDocumentV2& doc,
                                      const ResultControlAuthoringDocumentV2& results,
                                      const CoupledRow& row)
{
    // The checks do not stop at the first failure; they collect every finding, so coupling may
    // still be absent in the later ones and each of them tests it before use.
    std::vector<Diagnostic> out;
    const std::string& type = doc.Model.ProblemType;
    const auto& coupling = doc.Coupling;
    // Plain "ms" is accepted besides the row's own code, because selectRow sends it to the
    // mp-ms-elst row. Any other type that fell through to that row fails here.
    const bool rowType = type == row.code || (row.code == "mp-ms-elst" && type == "ms");
    bool dimension = false;
    for (std::int64_t d : row.dimensions)
        dimension = dimension || d == doc.Model.Dimension;
    if (!coupling || coupling->Kind != row.kind || !rowType || !dimension)
        out.push_back(errorDiagnostic(
            "coupling.unsupported", "params.coupling",
            "coupling requires its matching problem, dimension and secondary solver"));
    const auto& motions = doc.Assignments.Motions;
    // Only Joule rows may step the primary field in time. For the magnetic_force rows a primary
    // Time is refused under the same code as a motion.
    if ((motions && !motions->empty()) || (!row.joule && doc.Solver.Time))
        out.push_back(
            errorDiagnostic("coupling.motion_unsupported", "params.assignments.motions",
                            "coupling requires a fixed mesh and no primary time stepping"));
    if (row.code == "mp-ms-elst" && coupling &&
        (coupling->Solver.Time || coupling->Solver.Frequency))
        out.push_back(errorDiagnostic("coupling.static_required", "params.coupling.solver",
                                      "magnetic_force requires a static structural solver"));
    if (row.code == "mp-qms-fvbr" && coupling &&
        (coupling->Solver.Time || !coupling->Solver.Frequency))
        out.push_back(errorDiagnostic("coupling.harmonic_required",
                                      "params.coupling.solver.frequency",
                                      "FVBR requires a harmonic structural solver"));
    // Compared only when both fields step in time. Ten magnetic steps with eight thermal steps are
    // refused; ten with ten pass.
    if (row.code == "mp-qmst-hct" && doc.Solver.Time && coupling && coupling->Solver.Time &&
        coupling->Solver.Time->Steps < doc.Solver.Time->Steps)
        out.push_back(errorDiagnostic(
            "coupling.thermal_steps_shorter_than_magnetic", "params.coupling.solver.time.steps",
            "HCT time steps must cover QMST time steps for the bundled solver"));
    bool field = false;
    // One field request is enough, whichever of the two fields it belongs to.
    for (const AuthoringResultRequestV2& r : results.Requests)
        field = field || r.Kind == "field";
    if (!field)
        out.push_back(errorDiagnostic("coupling.field_required", "result_control.requests",
                                      "coupling requires at least one explicit field output"));

    // One set serves all lists visited below, so a boundary and a source may not share an ID
    // either. mergeField depends on this: it matches traces to projections by assignment ID alone,
    // across both fields.
    std::set<std::string> ids;
    const auto tag = [&](const std::string& physics, const std::string& path) {
        // An empty tag is valid and means the primary field, as keepTagged applies it.
        if (!physics.empty() && physics != row.primary && physics != row.secondary)
            out.push_back(errorDiagnostic("coupling.invalid_physics", path + ".physics",
                                          "physics must belong to the coupled fields"));
    };
    const auto id = [&](const std::string& value, const std::string& path) {
        // The first holder of an ID passes; the second and later ones are reported at their own
        // path.
        if (!ids.insert(value).second)
            out.push_back(
                errorDiagnostic("coupling.duplicate_id", path + ".id",
                                "assignment and result IDs must be unique across both fields"));
    };
    const auto visit = [&](const auto& list, const char* prefix) {
        if (!list)
            return;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string path = at(prefix, i);
            using Item = std::decay_t<decltype((*list)[i])>;
            // The lists hold different item types, and not all need have a Physics member. The
            // compile-time test lets one visitor check tags where they exist and IDs in every
            // case.
            if constexpr (requires(const Item& x) { x.Physics; })
                tag((*list)[i].Physics, path);
            id((*list)[i].ID, path);
        }
    };
    const AuthoringAssignmentsV2& a = doc.Assignments;
    visit(a.Materials, "params.assignments.materials");
    visit(a.Boundaries, "params.assignments.boundaries");
    visit(a.Sources, "params.assignments.sources");
    visit(a.Ports, "params.assignments.ports");
    visit(a.Circuits, "params.assignments.circuits");
    visit(a.InitialValues, "params.assignments.initial_values");
    // Requests is a plain vector, and visit expects something it can test for presence, hence the
    // optional around a copy.
    const std::optional<std::vector<AuthoringResultRequestV2>> requests = results.Requests;
    visit(requests, "result_control.requests");
    return out;
}

using PathMap = std::vector<std::pair<std::string, std::string>>;

// One field's share of the authored problem. The paths pairs map a path prefix in the reduced
// documents or their compiled form to the authored prefix, for use by remapPaths once the field
// has been compiled.
struct FieldDocument {
    ParamsAuthoringDocumentV2 params;
    ResultControlAuthoringDocumentV2 results;
    PathMap paths;
};

// The items of a tagged list that belong to the field, untagged, with the
// path map's entries for them.
template <class T>
void keepTagged(std::optional<std::vector<T>>& list, bool primary, const std::string& code,
                const char* authored, const char* compiled, PathMap& paths)
{
    if (!list)
        return;
    std::vector<T> kept;
    for (std::size_t m = 0; m < list->size(); ++m) {
        T item = (*list)[m];
        // Untagged items go to the primary field. An item whose tag names neither field, which a
        // forced compile can let through, is kept by neither.
        if (!(item.Physics == code || (primary && item.Physics.empty())))
            continue;
        // The nested document has a single field, so the tag has done its work and is removed.
        item.Physics.clear();
        const std::size_t n = kept.size();
        // Filtering renumbers the items. If items 0 and 2 of three belong to the field, they
        // become 0 and 1, and the entry for new index 1 leads back to authored index 2.
        paths.emplace_back(at(authored, n), at(authored, m));
        // Diagnostics may also name the compiled list, such as boundary_assignments[1], so that
        // prefix gets its own entry. Requests pass a null pointer because they have no such second
        // name.
        if (compiled)
            paths.emplace_back(at(compiled, n), at(authored, m));
        kept.push_back(std::move(item));
    }
    *list = std::move(kept);
}

template <class T> void clearList(std::optional<std::vector<T>>& list)
{
    if (list)
        list->clear();
}

// Builds a single-field document by copying the whole authored one and taking away what belongs to
// the other field. Whatever is not touched here, materials among it, therefore goes to both
// fields.
FieldDocument fieldDocument(const ParamsAuthoringDocumentV2& doc,
                            const ResultControlAuthoringDocumentV2& results, const CoupledRow& row,
                            bool primary)
{
    FieldDocument f;
    ParamsAuthoringDocumentV2& p = f.params;
    p = doc;
    // With the coupling removed and a single-field problem type set below, the nested call to
    // Compile handles an ordinary one-field document.
    p.Coupling.reset();
    const std::string& code = primary ? row.primary : row.secondary;
    p.Model.ProblemType = code;
    // The secondary field is solved with the settings under coupling. The default solver covers a
    // document without coupling, so nothing is dereferenced that is not there.
    if (!primary)
        p.Solver = doc.Coupling ? doc.Coupling->Solver : AuthoringSolverV2{};
    AuthoringAssignmentsV2& a = p.Assignments;
    keepTagged(a.Boundaries, primary, code, "params.assignments.boundaries", "boundary_assignments",
               f.paths);
    keepTagged(a.Sources, primary, code, "params.assignments.sources", "source_assignments",
               f.paths);
    if (!primary) {
        clearList(a.Ports);
        clearList(a.Circuits);
    }
    // Initial values go to one field only: the secondary in Joule rows, the primary in
    // magnetic_force rows.
    if (primary == row.joule)
        clearList(a.InitialValues);
    // In a Joule row the qms document loses its "time" parameters, while the hct document keeps
    // them.
    if (row.joule && primary && code == "qms" && p.Parameters) {
        std::vector<AuthoringParameterV2> kept;
        for (const AuthoringParameterV2& q : *p.Parameters)
            if (q.Kind != "time")
                kept.push_back(q);
        *p.Parameters = std::move(kept);
    }
    // This looks at the solver already chosen for this field, so it must follow the assignment of
    // p.Solver. It starts again from the authored parameters, which also brings back any time
    // parameter filtered out just above.
    if (row.joule && p.Solver.Time) {
        const AuthoringTimeV2& t = *p.Solver.Time;
        p.Parameters = doc.Parameters;
        if (p.Parameters)
            for (AuthoringParameterV2& q : *p.Parameters)
                if (q.Kind == "time") {
                    // The time axis follows the field's own stepping and replaces the authored
                    // sampling. With 10 steps of 0.5 the range is 0 to 5 and the samples are 11,
                    // one for each step and one for the start.
                    q.Sampling.Range = {0, static_cast<double>(t.Steps) * t.Dt};
                    q.Sampling.Samples = t.Steps + 1;
                }
    }
    f.results.SchemaVersion = results.SchemaVersion;
    // The copy is wrapped in an optional to suit keepTagged. It holds a value from the start and
    // keepTagged never resets it, so the dereference below is valid.
    std::optional<std::vector<AuthoringResultRequestV2>> requests = results.Requests;
    keepTagged(requests, primary, code, "result_control.requests", nullptr, f.paths);
    f.results.Requests = std::move(*requests);
    // The secondary's solver was moved up from the coupling section, so params.solver.time.steps
    // must be reported as params.coupling.solver.time.steps.
    if (!primary)
        f.paths.emplace_back("params.solver.", "params.coupling.solver.");
    return f;
}

// Rewrites nested paths to the places the author knows. Entries end in "]" or ".", so the prefix
// for item [1] cannot match item [10].
void remapPaths(std::vector<Diagnostic>& diagnostics, const PathMap& paths)
{
    for (Diagnostic& d : diagnostics)
        for (const auto& [from, to] : paths)
            if (d.Path.compare(0, from.size(), from) == 0) {
                d.Path = to + d.Path.substr(from.size());
                // Only one entry may apply. With the pairs [1] to [2] and [2] to [4], going on
                // would move a diagnostic from item 1 to 2 and then wrongly to 4.
                break;
            }
}

// Every number as a double, so that the merged documents write numbers in
// one form.
void numbersAsDoubles(Value& v)
{
    if (v.is_number()) {
        // A number that has no double form is left as it stands.
        if (const auto x = v.as_double())
            v = Value(*x);
        return;
    }
    for (Value& item : v.items())
        numbersAsDoubles(item);
    for (auto& [key, member] : v.members())
        numbersAsDoubles(member);
}

// Returns the object stored under key, creating it when it is missing. A value of another kind is
// replaced by an empty map, so its former content is lost.
Value& child(Value& parent, const char* key)
{
    Value* v = parent.find(key);
    if (!v || !v->is_object())
        v = &parent.set(key, Value::map());
    return *v;
}

// Shifts the "id" of every item of a list by e.
void shiftIDs(Value& items, std::int64_t e)
{
    if (!items.is_array())
        return;
    for (Value& item : items.items()) {
        Value* id = item.is_object() ? item.find("id") : nullptr;
        // Items that are not objects, or have no numeric id, are left alone.
        if (id && id->is_number())
            if (const auto x = id->as_double())
                *id = Value(*x + static_cast<double>(e));
    }
}

// Encodes three bytes as four digits and pads the last group with "=". The single byte "A" (0x41)
// gives the word 0x410000, whose first two six-bit groups are both 16, hence "QQ==".
std::string base64(const std::string& bytes)
{
    static const char* const digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t w = 0;
        for (std::size_t k = 0; k < 3; ++k)
            w = (w << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // A group of n bytes fills n + 1 digits: one byte gives two digits and two padding signs,
        // two bytes give three digits and one.
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? digits[(w >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::string sha256Hex(const std::string& bytes)
{
    const auto d = Sha256::of(bytes);
    return hex_lower(d.data(), d.size());
}

// State carried from the first field to the second. The primary must be merged first, since its
// input becomes the base of solverInput and its manifest the base of the result; the secondary
// only adds to them. Keys in entries are counted across both fields.
struct Merge {
    CoupledRow row;
    std::set<std::string> materialIDs;
    CompileResult result;
    Value solverInput;
    Value entries = Value::map();
};

// Steps 9 to 12 for one compiled field.
Error mergeField(Merge& m, const CompileResult& field, bool primary, bool authoredTime)
{
    auto parsed = json::parse(field.SolverInput);
    if (parsed.err)
        return Error::wrap("decode field solver input", parsed.err);
    Value input = std::move(parsed.value);
    if (!input.is_object())
        return Error::make("decode field solver input: not a JSON object");
    numbersAsDoubles(input);
    const std::string& code = primary ? m.row.primary : m.row.secondary;
    // A document with primary time stepping sets the apply flag inside the sc block here, on the
    // compiled input. The chain of child calls creates any level that is missing.
    if (m.row.joule && code == "sc" && authoredTime)
        child(child(child(child(input, "sc"), "Problem Description"), "Solver"), "time")
            .set("apply", true);

    // The offset for the secondary's parametric ids. It stays 0 for the primary and for
    // magnetic_force rows, and then no id is changed below.
    std::int64_t e = 0;
    if (m.row.joule && !primary) {
        Value& parametric = child(m.solverInput, "Parametric");
        Value* items = parametric.find("items");
        std::vector<Value> joined =
            items && items->is_array() ? items->items() : std::vector<Value>{};
        // The primary's items come first and keep their ids; the secondary's are shifted by the
        // number of primary items. With two primary items, a secondary id of 1 becomes 3.
        e = static_cast<std::int64_t>(joined.size());
        const Value* fieldParametric = input.find("Parametric");
        const Value* more = fieldParametric && fieldParametric->is_object()
                                ? fieldParametric->find("items")
                                : nullptr;
        if (more && more->is_array()) {
            Value shifted = *more;
            shiftIDs(shifted, e);
            for (Value& item : shifted.items())
                joined.push_back(std::move(item));
        }
        // Counted before the items are moved out, so that num agrees with the joined list.
        const auto count = static_cast<long long>(joined.size());
        Value list = Value::array();
        for (Value& item : joined)
            list.push_back(std::move(item));
        parametric.set("items", std::move(list));
        parametric.set("num", count);
    }

    if (primary) {
        // The primary's input and manifest are taken whole. The projections are cleared because
        // the loop at the end adds them again under their new keys.
        m.solverInput = std::move(input);
        m.result.Manifest = field.Manifest;
        m.result.Manifest.PostprocessingProjections.clear();
    } else {
        // Of the secondary's input only its own block is taken, besides the parametric items
        // joined above. If it has none, a block of that name brought in by the primary is erased,
        // so it cannot pass for the secondary's result.
        if (const Value* block = input.find(code))
            m.solverInput.set(code, *block);
        else
            m.solverInput.erase(code);
        // Materials are compiled in both fields. The primary's traces for them are already
        // present, so the secondary's are skipped to avoid listing each one twice.
        for (const CompilationTrace& t : field.Manifest.Trace)
            if (!m.materialIDs.count(t.AssignmentID))
                m.result.Manifest.Trace.push_back(t);
    }

    // Entries are kept as raw text, so one that needs no change goes into the merged document
    // without being decoded.
    std::map<std::string, std::string> raw;
    if (field.Postprocessing && !field.Postprocessing->empty()) {
        auto members = json::raw_members(*field.Postprocessing);
        if (members.err)
            return Error::wrap("decode field post-processing", members.err);
        for (auto& [key, text] : members.value)
            raw[key] = std::move(text);
    }
    for (PostprocessingProjection projection : field.Manifest.PostprocessingProjections) {
        const std::string old = projection.CompiledKey;
        Value entry;
        if (auto it = raw.find(old); it != raw.end()) {
            entry = Value::raw(it->second);
            // Only a shifted field with a parameter has to be decoded. The id in the projection
            // and those in the entry's parameter items move by the same e, so they keep pointing
            // at the joined parametric items.
            if (e > 0 && projection.Parameter) {
                projection.Parameter->ID += e;
                auto decoded = json::parse(it->second);
                if (decoded.err)
                    return Error::wrap("decode field post-processing", decoded.err);
                entry = std::move(decoded.value);
                if (!entry.is_object())
                    return Error::make("decode field post-processing: entry " + old +
                                       " is not an object");
                numbersAsDoubles(entry);
                Value& parameters = child(entry, "Parameters");
                if (Value* items = parameters.find("items"))
                    shiftIDs(*items, e);
            }
        }
        // Numbering continues over both fields: if the primary left two entries, the secondary's
        // first one is postprocessing_3.
        const std::string key = "postprocessing_" + std::to_string(m.entries.members().size() + 1);
        m.entries.set(key, std::move(entry));
        for (CompilationTrace& t : m.result.Manifest.Trace) {
            // IDs are unique across the fields, so this touches only traces of the same
            // assignment, even where both fields used the same old key.
            if (t.AssignmentID != projection.AssignmentID)
                continue;
            for (std::string& path : t.VendorPaths)
                if (const auto pos = path.find(old + "."); pos != std::string::npos)
                    path.replace(pos, old.size(), key);
        }
        projection.CompiledKey = key;
        m.result.Manifest.PostprocessingProjections.push_back(std::move(projection));
    }
    return Error();
}

} // namespace

namespace detail {

// Compiles both fields through Compile and merges them. Validation failures return a result that
// carries its diagnostics together with the error; decoding failures before the checks return an
// empty result.
Result<CompileResult> compileCoupledFields(const CompileRequest& request)
{
    auto params = json::parse(json::to_string(request.Snapshot.Params));
    if (params.err)
        return {{}, params.err};
    auto doc = decodeParamsDocument(params.value);
    if (doc.err)
        return {{}, Error::wrap("decode authoring params", doc.err)};
    auto rcText = json::parse(request.Snapshot.ResultControlJSON);
    if (rcText.err)
        return {{}, Error::wrap("decode authored result control", rcText.err)};
    auto results = decodeResultControlDocument(rcText.value);
    if (results.err)
        return {{}, Error::wrap("decode authored result control", results.err)};
    const ParamsAuthoringDocumentV2& document = doc.value;

    Merge m;
    m.row = selectRow(document.Model.ProblemType);
    std::vector<Diagnostic> checks = checkCoupling(document, results.value, m.row);
    // Force does not help a document without a coupling section: its errors stay errors and stop
    // the compile.
    if (request.Force && document.Coupling)
        demote(checks);
    if (hasError(checks)) {
        CompileResult r;
        r.Diagnostics = checks;
        return {std::move(r), validationError(std::move(checks))};
    }
    m.result.Diagnostics = std::move(checks);
    if (const auto& materials = document.Assignments.Materials)
        for (const AuthoringMaterialAssignmentV2& a : *materials)
            m.materialIDs.insert(a.ID);

    // The primary comes first, because mergeField builds the secondary on what the primary left in
    // m.
    for (const bool primary : {true, false}) {
        FieldDocument f = fieldDocument(document, results.value, m.row, primary);
        CompileRequest nested;
        auto fieldParams = json::parse(json::to_string(encodeParamsDocument(f.params)));
        if (fieldParams.err)
            return {std::move(m.result), fieldParams.err};
        nested.Snapshot.Params = std::move(fieldParams.value);
        std::string rc;
        if (Error e = json::write(encodeResultControlDocument(f.results), rc))
            return {std::move(m.result), e};
        nested.Snapshot.ResultControlJSON = std::move(rc);
        nested.MeshBinding = request.MeshBinding;
        nested.Force = request.Force;
        // Set only for the primary sc field of a Joule row. The nested document may carry
        // Solver.Time, and mergeField later marks that time as applied.
        nested.AllowSteadyCurrentTime = m.row.joule && primary && m.row.primary == "sc";
        auto compiled = Compile(nested);
        // Diagnostics are collected before the error is looked at, so warnings survive a failed
        // field and those of the first field stay ahead of those of the second.
        std::vector<Diagnostic> fieldDiagnostics = std::move(compiled.value.Diagnostics);
        remapPaths(fieldDiagnostics, f.paths);
        for (Diagnostic& d : fieldDiagnostics)
            m.result.Diagnostics.push_back(std::move(d));
        if (compiled.err) {
            CompileResult r;
            r.Diagnostics = std::move(m.result.Diagnostics);
            // When errors were diagnosed, the returned error is rebuilt from the merged list with
            // authored paths; otherwise the nested error is passed on as it is.
            if (hasError(r.Diagnostics)) {
                Error e = validationError(r.Diagnostics);
                return {std::move(r), e};
            }
            return {std::move(r), compiled.err};
        }
        if (Error e = mergeField(m, compiled.value, primary, document.Solver.Time.has_value()))
            return {std::move(m.result), e};
    }

    // The input still carries the primary's ProblemType at this point, so it is overwritten with
    // the coupled code.
    Value& M = m.solverInput;
    M.set("ProblemType", m.row.code);
    M.set("coupling", true);
    if (m.row.joule)
        M.set("TimeDependent", true);
    Value info = Value::map();
    Value analysis = Value::array();
    analysis.push_back(m.row.primary);
    analysis.push_back(m.row.secondary);
    info.set("ProblemType", m.row.code);
    info.set("type", "weak");
    info.set("analysis", std::move(analysis));
    M.set("coupling_info", std::move(info));

    CompileResult& r = m.result;
    std::string input, post;
    if (Error e = json::write(M, input))
        return {std::move(r), e};
    if (Error e = json::write(m.entries, post))
        return {std::move(r), e};
    Value snapshot = Value::map();
    // The authored hash covers the authored parameters and the result control as text. Encoding
    // the text in base64 keeps its exact bytes, so a change of spacing alone changes the hash.
    snapshot.set("Params", params.value);
    snapshot.set("ResultControlJSON", base64(request.Snapshot.ResultControlJSON));
    auto authored = canonicalJSONHash(snapshot);
    if (authored.err)
        return {std::move(r), authored.err};
    r.SolverInput = std::move(input);
    r.Postprocessing = std::move(post);
    // The hashes are taken from the very strings returned. They replace those copied from the
    // primary's manifest, which described its input alone.
    r.Manifest.KorSHA256 = sha256Hex(r.SolverInput);
    r.Manifest.PostprocessingSHA256 = sha256Hex(*r.Postprocessing);
    r.Manifest.AuthoredInputSHA256 = std::move(authored.value);
    return {std::move(r), Error()};
}

} // namespace detail

} // namespace kor::solverinput
