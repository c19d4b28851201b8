// The compile step of a mesh-bound single-field problem: on a private copy
// of the params document it canonicalises the problem code, writes the
// feature sections, prunes parametric items nothing uses, reports tag
// fields outside the compiled sections and writes the "Domain" section from
// the material assignments.
#include "JsonHelpers.h"
#include "QuotedText.h"
#include "detail/compile_steps.h"

#include <algorithm>

namespace kor::solverinput::detail {

namespace {

using json::Value;

// Tolerates null and non-object input, so lookups can be chained: one missing level makes the
// whole chain return null.
const Value* objectMember(const Value* v, std::string_view key)
{
    return v && v->is_object() ? v->find(key) : nullptr;
}

// Follows ProblemType to the block of that name, then to "Problem Description" and "Solver". It
// finds the block only if the two names agree, which is why canonicalizeProblemTypeForSolver
// renames both and runs before anything that calls this.
const Value* solverBlock(const Value& params)
{
    const Value* type = params.find("ProblemType");
    if (!type || !type->is_string())
        return nullptr;
    return objectMember(objectMember(params.find(type->text()), "Problem Description"), "Solver");
}

bool intEquals(const Value* v, std::int64_t id)
{
    if (!v || !v->is_number())
        return false;
    // The second half of the pair says whether the number converted, so a value that cannot be
    // read as an integer matches no id.
    const auto [n, ok] = contractInteger(v);
    return ok && n == id;
}

// Searches depth first, and an object at any depth whose "param" equals the id counts as a use.
// For id 2, {"a": [{"param": 2}]} matches through the member, then the array item.
bool walkUsesParameter(const Value& v, std::int64_t id)
{
    if (v.is_object()) {
        if (intEquals(v.find("param"), id))
            return true;
        for (const auto& [key, member] : v.members())
            if (walkUsesParameter(member, id))
                return true;
    } else if (v.is_array()) {
        for (const Value& item : v.items())
            if (walkUsesParameter(item, id))
                return true;
    }
    return false;
}

bool activeSolverUsesParameter(const Value& params, std::int64_t id)
{
    const Value* solver = solverBlock(params);
    return solver && solver->is_object() && walkUsesParameter(*solver, id);
}

const Value* motionItems(const Value& params)
{
    const Value* items = objectMember(params.find("Motion"), "items");
    return items && items->is_array() ? items : nullptr;
}

// An empty result means the flag is absent or not a boolean. Both callers treat that as time not
// being applied.
std::optional<bool> timeApplied(const Value& params)
{
    const Value* apply = objectMember(objectMember(solverBlock(params), "time"), "apply");
    if (apply && apply->is_bool())
        return apply->as_bool();
    return std::nullopt;
}

bool catalogNames(const std::optional<ResultControlCatalog>& catalog, std::int64_t id,
                  const std::string& name)
{
    if (!catalog)
        return false;
    for (const ResultRequest& r : catalog->Items)
        for (const ResultControlParameterSampling& s : r.Parameters)
            if ((id > 0 && s.ID == id) || (!name.empty() && s.Name == name))
                return true;
    return false;
}

// Decides whether pruning keeps an item, trying solver controls, motion and the result requests in
// turn. Only when these fail do the reserved names count: "time" is used if the solver applies
// time, and "angle" and "displacement" are used if there is at least one motion item.
bool parametricItemReferenced(const Value& params,
                              const std::optional<ResultControlCatalog>& catalog, std::int64_t id,
                              const std::string& name)
{
    if (id > 0 && activeSolverUsesParameter(params, id))
        return true;
    if (const Value* items = motionItems(params))
        for (const Value& item : items->items())
            if (intEquals(objectMember(objectMember(&item, "lorenz"), "anglevelocity")
                              ? objectMember(objectMember(&item, "lorenz"), "anglevelocity")
                                    ->find("param")
                              : nullptr,
                          id))
                return true;
    if (catalogNames(catalog, id, name))
        return true;
    if (name == "time")
        return timeApplied(params).value_or(false);
    if (name == "angle" || name == "displacement") {
        const Value* items = motionItems(params);
        return items && !items->items().empty();
    }
    return false;
}

bool textIs(const Value* v, std::string_view text)
{
    return v && v->is_string() && v->text() == text;
}

bool numberIs(const Value* v, double x)
{
    if (!v || !v->is_number())
        return false;
    const auto [d, ok] = contractFloat64(v);
    return ok && d == x;
}

// Recognises one exact section: num 1 with a single item of id 1, named "time", uniform, 11
// samples over 0 to 20 s. One differing value, such as 12 samples, makes it an ordinary section
// that the general pruning handles.
std::optional<std::int64_t> unusedSeedTimeParameterID(const Value& params)
{
    if (timeApplied(params).value_or(false))
        return std::nullopt;
    const Value* parametric = params.find("Parametric");
    const Value* items = objectMember(parametric, "items");
    // A non-null items implies that parametric is an object, so the last test can dereference it.
    if (!items || !items->is_array() || items->items().size() != 1 ||
        !intEquals(parametric->find("num"), 1))
        return std::nullopt;
    const Value& item = items->items()[0];
    const Value* range = objectMember(&item, "range");
    if (!item.is_object() || !intEquals(item.find("id"), 1) ||
        !intEquals(item.find("num_samples"), 11) || !range || !range->is_array() ||
        range->items().size() != 2 || !numberIs(&range->items()[0], 0) ||
        !numberIs(&range->items()[1], 20) || !textIs(item.find("name"), "time") ||
        !textIs(item.find("kind"), "time") || !textIs(item.find("unit"), "s") ||
        !textIs(item.find("sampling_type"), "uniform"))
        return std::nullopt;
    return 1;
}

// Drops the whole section without a diagnostic, whereas the pruning loop in
// omitUnreferencedParametricItems records a warning for each item it drops. A use in the solver
// block or a sampling with the same ID in the catalog keeps the section.
void omitUnusedSeedParametric(Value& params, const std::optional<ResultControlCatalog>& catalog)
{
    const auto id = unusedSeedTimeParameterID(params);
    if (!id || activeSolverUsesParameter(params, *id))
        return;
    if (catalog)
        for (const ResultRequest& r : catalog->Items)
            for (const ResultControlParameterSampling& s : r.Parameters)
                if (s.ID == *id)
                    return;
    params.erase("Parametric");
}

// Builds the section paths that findUnsupportedTargetPaths is given as allowed. A section is
// listed only when the projection has assignments for it, so tag fields carried in by the params
// alone are not excused. Without a problem type only "Domain" and possibly "Motion" remain.
std::set<std::string> allowedSections(const Value& params, const AuthoringProjection& p)
{
    std::set<std::string> allowed{"Domain"};
    const Value* type = params.find("ProblemType");
    if (type && type->is_string() && !type->text().empty()) {
        const std::string& pt = type->text();
        if (!p.BoundaryAssignments.empty())
            allowed.insert(pt + ".Boundary Condition");
        if (!p.SourceAssignments.empty())
            allowed.insert(pt + ".Source");
        if (!p.PortAssignments.empty())
            allowed.insert(pt + ".PortList");
        // A port with the "reference" role also opens the boundary section, even when there are no
        // boundary assignments.
        for (const PortAssignment& port : p.PortAssignments)
            if (port.Role == "reference")
                allowed.insert(pt + ".Boundary Condition");
        if (!p.CircuitAssignments.empty())
            allowed.insert(pt + ".Circuits");
        if (!p.InitialAssignments.empty())
            allowed.insert(pt + ".InitialValueList");
    }
    if (!p.MotionAssignments.empty())
        allowed.insert("Motion");
    return allowed;
}

// A "Domain" block with items of its own; the header's empty section is none.
bool passedThroughDomain(const Value& params)
{
    const Value* items = objectMember(params.find("Domain"), "items");
    // Only a missing section or an empty items array gives false; a "Domain" whose items are
    // absent or not an array still counts as passed through.
    return params.find("Domain") && !(items && items->is_array() && items->items().empty());
}

// Keeps the owner and the tag beside the finished JSON, so sorting and path building need not read
// them back out of the value.
struct DomainItem {
    std::string assignmentID;
    std::int64_t solverTag = 0;
    Value value;
};

Value domainItem(const MaterialAssignment& m, std::int64_t tag)
{
    Value v = Value::map();
    // The item's id is the solver tag, not the assignment's ID, so an assignment covering three
    // domains yields three items that differ only here.
    v.set("id", static_cast<long long>(tag));
    v.set("name", m.Name);
    v.set("materialID", static_cast<long long>(m.MaterialID));
    v.set("is_coreloss", m.Flags.IsCoreloss);
    v.set("is_eddycurrent", m.Flags.IsEddycurrent);
    v.set("is_force", m.Flags.IsForce);
    v.set("is_stranded", m.Flags.IsStranded);
    return v;
}

// Steps 10 to 17: the "Domain" section and the material traces.
void compileDomains(const AuthoringProjection& p, CompiledDocument& out)
{
    // The binding is dereferenced unchecked, so the caller must supply a projection that has one.
    const MeshBinding& binding = *p.Binding;
    // Maps each solver tag to the first assignment that claimed it. It drives both the overlap
    // check and the search for unassigned domains.
    std::map<std::int64_t, std::string> owners;
    std::vector<DomainItem> items;
    for (std::size_t i = 0; i < p.Materials.size(); ++i) {
        const MaterialAssignment& m = p.Materials[i];
        const std::string path = "material_assignments[" + std::to_string(i) + "].scope";
        ResolvedScope r = resolveScope(m.Scope, "domain", binding, path);
        // Read before the loop below moves the diagnostics out, because their contents can't be
        // relied on afterwards.
        const bool failed = hasError(r.Diagnostics);
        for (Diagnostic& d : r.Diagnostics)
            out.Diagnostics.push_back(std::move(d));
        // A failed scope claims no tags, so its domains can be reported again below as unassigned.
        if (failed)
            continue;
        for (std::int64_t tag : r.Tags) {
            // emplace leaves an existing entry alone, so the first assignment in list order wins.
            // If A and then B both cover tag 3, A keeps the item and B gets the error.
            const auto [owner, added] = owners.emplace(tag, m.ID);
            if (!added) {
                out.Diagnostics.push_back(errorDiagnostic("material.overlapping_domain", path,
                                                          "solver domain " + std::to_string(tag) +
                                                              " is assigned by both " +
                                                              owner->second + " and " + m.ID));
                continue;
            }
            items.push_back({m.ID, tag, domainItem(m, tag)});
        }
        out.Traces.push_back(
            buildCompilationTrace(m.ID, "scope", "domain", {}, m.Scope, r.Tags, binding));
    }
    // A set, because several binding entries may share a solver tag; each missing tag is reported
    // once, in ascending order.
    std::set<std::int64_t> unassigned;
    for (const MeshBindingEntry& e : binding.Entries)
        if (e.EntityLevel == "domain" && !owners.count(e.SolverTag))
            unassigned.insert(e.SolverTag);
    for (std::int64_t tag : unassigned)
        out.Diagnostics.push_back(errorDiagnostic(
            "material.unassigned_domain", "material_assignments",
            "solver domain " + std::to_string(tag) + " has no material assignment"));
    // Must come before the paths are built, since a path is an index into the sorted list. The
    // overlap check admits each tag once, so the tag alone settles the order.
    std::stable_sort(items.begin(), items.end(), [](const DomainItem& a, const DomainItem& b) {
        return a.solverTag != b.solverTag ? a.solverTag < b.solverTag
                                          : a.assignmentID < b.assignmentID;
    });
    std::map<std::string, std::vector<std::string>> paths;
    std::vector<Value> values;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // If A holds tags 2 and 5 and B holds tag 3, the order is 2, 3, 5: A gets Domain.items[0]
        // and Domain.items[2], and B gets Domain.items[1].
        paths[items[k].assignmentID].push_back("Domain.items[" + std::to_string(k) + "]");
        values.push_back(std::move(items[k].value));
    }
    // The traces were made before the item positions were known, so their paths are filled in
    // here, matched by assignment ID.
    for (CompilationTrace& t : out.Traces)
        if (const auto it = paths.find(t.AssignmentID); it != paths.end())
            t.VendorPaths = it->second;
    sortTraces(out.Traces);
    writeSection(out.Params, "Domain", std::move(values));
}

} // namespace

// Gives traces a fixed order by assignment, then slot; ties keep the order in which they were
// added. Compile.cpp calls it again after merging in the post-processing traces.
void sortTraces(std::vector<CompilationTrace>& traces)
{
    std::stable_sort(traces.begin(), traces.end(),
                     [](const CompilationTrace& a, const CompilationTrace& b) {
                         return a.AssignmentID != b.AssignmentID ? a.AssignmentID < b.AssignmentID
                                                                 : a.SlotName < b.SlotName;
                     });
}

// Renames the problem block along with the code, so that lookups by ProblemType still find it. A
// code with no canonical form leaves params untouched.
void canonicalizeProblemTypeForSolver(Value& params)
{
    const Value* type = params.find("ProblemType");
    // Copied as a string, because the erase and set calls below may invalidate the pointer into
    // params.
    const std::string raw = type && type->is_string() ? type->text() : "";
    const std::string trim = trimmed(raw);
    const std::string canonical = canonicalPhysicsProblemType(trim);
    if (canonical.empty())
        return;
    // The block may be filed under the code as written or under its trimmed form, so both are
    // tried. When the two are equal, the second pass finds nothing because the first has already
    // moved the block.
    for (const std::string& key : {raw, trim}) {
        if (key.empty() || key == canonical)
            continue;
        if (Value* block = params.find(key)) {
            // The content is moved out before the erase, which destroys what block points to.
            Value moved = std::move(*block);
            params.erase(key);
            params.set(canonical, std::move(moved));
        }
    }
    params.set("ProblemType", canonical);
}

std::vector<Diagnostic>
omitUnreferencedParametricItems(Value& params, const std::optional<ResultControlCatalog>& catalog)
{
    // Goes first so that the untouched seed section disappears without the warning the loop below
    // would give.
    omitUnusedSeedParametric(params, catalog);
    std::vector<Diagnostic> out;
    Value* parametric = params.find("Parametric");
    Value* items = parametric && parametric->is_object() ? parametric->find("items") : nullptr;
    if (!items || !items->is_array())
        return out;
    std::vector<Value> kept;
    for (std::size_t i = 0; i < items->items().size(); ++i) {
        Value& item = items->items()[i];
        if (item.is_object()) {
            const std::int64_t id = contractInteger(item.find("id")).first;
            const Value* name = item.find("name");
            const std::string text = name && name->is_string() ? name->text() : "";
            if (!parametricItemReferenced(params, catalog, id, text)) {
                // The index is the position before pruning. With three items and the second
                // unused, the warning names Parametric.items[1] and the written section has num 2.
                out.push_back({kSeverityWarning, "compile.unreferenced_parameter_omitted",
                               "Parametric.items[" + std::to_string(i) + "]",
                               "parameter " + quoted(text) +
                                   " is not referenced by solver controls, motion, or result "
                                   "requests and was omitted "
                                   "from the solver input"});
                continue;
            }
        }
        // Entries that are not objects are kept unexamined. Moving items out doesn't disturb later
        // checks, because the reference search never reads "Parametric".
        kept.push_back(std::move(item));
    }
    // Also reached when the list was empty to begin with, so no "Parametric" section without items
    // is left behind.
    if (kept.empty()) {
        params.erase("Parametric");
        return out;
    }
    writeSection(params, "Parametric", std::move(kept));
    return out;
}

// Errors found in the assignments are returned as diagnostics in a successful result, and the
// caller decides whether they stop the compile. Only a failed clone or feature step returns an
// error.
Result<CompiledDocument> compileCADBound(const AuthoringProjection& p)
{
    auto copy = cloneJSONMap(*p.Params);
    if (copy.err)
        return {{}, copy.err};
    CompiledDocument out;
    out.Params = std::move(copy.value);
    Value& params = out.Params;
    canonicalizeProblemTypeForSolver(params);
    auto features = compileFeatureAssignments(params, p);
    if (features.err)
        return {{}, features.err};
    out.Traces = std::move(features.value.first);
    // Held back because the next statement assigns out.Diagnostics outright; these are appended
    // after the parametric warnings.
    std::vector<Diagnostic> featureList = std::move(features.value.second);
    out.Diagnostics = omitUnreferencedParametricItems(params, p.ResultControl);
    // These keys are stripped only after pruning, because the seed check compares "kind" and
    // "unit".
    if (Value* parametric = params.find("Parametric"); parametric && parametric->is_object())
        if (Value* items = parametric->find("items"); items && items->is_array())
            for (Value& item : items->items())
                if (item.is_object())
                    for (const char* key : {"kind", "unit", "physics_reference"})
                        item.erase(key);
    const std::set<std::string> allowed = allowedSections(params, p);
    for (const std::string& path : findUnsupportedTargetPaths(params, &allowed))
        featureList.push_back(
            errorDiagnostic("compile.unsupported_target_codec", path,
                            "CAD-bound target field has no enabled feature codec"));
    for (Diagnostic& d : featureList)
        out.Diagnostics.push_back(std::move(d));
    // Has to be asked before compileDomains, which replaces the items and would make every
    // document look as if it had brought its own.
    if (passedThroughDomain(params))
        out.Diagnostics.push_back(
            {kSeverityWarning, "passthrough.domain_overridden", "Domain",
             "authored material assignments override the passthrough Domain block"});
    compileDomains(p, out);
    return {std::move(out), Error()};
}

} // namespace kor::solverinput::detail
