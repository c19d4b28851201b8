// The feature sections of the solver input: the frame (problem-type block,
// section order, motions, initial values, empty sections) and the boundary
// conditions with the conductor-region check of electrostatic problems.
#include "JsonHelpers.h"
#include "detail/compile_steps.h"

namespace kor::solverinput::detail {

namespace {

using json::Value;

constexpr const char* kOverlappingConductor =
    "; floating conductors and port panels require distinct regions";
constexpr const char* kFloatingRegion = "One floating conductor must use one mesh boundary region "
                                        "containing its entire surface; separate assignments "
                                        "represent separate conductors";

std::string base(const char* list, std::size_t i)
{
    return std::string(list) + "[" + std::to_string(i) + "]";
}

std::string tagsText(const std::vector<std::int64_t>& tags)
{
    std::string out = "[";
    for (std::size_t i = 0; i < tags.size(); ++i)
        out += (i ? " " : "") + std::to_string(tags[i]);
    return out + "]";
}

// Writes one item for each boundary region: a scope of three regions gives three items but a
// single trace with three paths. Any failed check leaves the assignment out before an item is
// added.
void compileSingleBoundary(FeatureCompile& fc, const BoundaryAssignment& a, const std::string& path,
                           std::vector<Value>& items)
{
    if (!a.Scope) {
        fc.diagnostics.push_back(errorDiagnostic("feature.missing_scope", path + ".scope",
                                                 a.Feature + " requires a boundary scope"));
        return;
    }
    auto [tags, ok] = fc.resolve(*a.Scope, "boundary", path + ".scope");
    if (!ok)
        return;
    // Since each region becomes an item of its own, a floating conductor spread over two regions
    // would turn into two conductors. It must therefore resolve to exactly one.
    if (a.Feature == "floating" && tags.size() != 1) {
        fc.diagnostics.push_back(
            errorDiagnostic("feature.floating_region", path + ".scope", kFloatingRegion));
        return;
    }
    // The claim is made before any item is written, so a conflict on one region drops the whole
    // assignment.
    if (!fc.claimConductorRegions(tags, path + ".scope", a.Feature))
        return;
    std::vector<std::string> paths;
    for (std::int64_t tag : tags) {
        Value body = propertyCopy(a.Properties);
        // floating and bem do not pass on authored properties; the body starts empty and receives
        // only the keys set below.
        if (a.Feature == "floating")
            body = Value::map();
        if (a.Feature == "bem") {
            body = Value::map();
            body.set("sym", tagList({0, 0, 0}));
        }
        // Set after the copied properties, so the name and geometry keys win over authored
        // properties of the same name.
        body.set("name", a.Name);
        body.set("geo_type", "p");
        body.set("geo_id", static_cast<long long>(tag));
        Value item = Value::map();
        item.set(a.Feature, std::move(body));
        // The path uses the list's size before the push, which is the index the new item is about
        // to get.
        paths.push_back(fc.itemPath("Boundary Condition", items.size(), a.Feature, "geo_id"));
        items.push_back(std::move(item));
    }
    fc.trace(a.ID, "scope", "boundary", std::move(paths), *a.Scope, tags);
}

// Unlike the single boundaries, this writes one item for the pair, with all master and all slave
// regions as lists, and one trace for each side.
void compileMatchingBoundary(FeatureCompile& fc, const BoundaryAssignment& a,
                             const std::string& path, std::vector<Value>& items)
{
    if (!a.Master || !a.Slave) {
        fc.diagnostics.push_back(
            errorDiagnostic("feature.missing_paired_scope", path,
                            "matching_boundary requires explicit master and slave scopes"));
        return;
    }
    auto [master, masterOK] = fc.resolve(*a.Master, "boundary", path + ".master");
    auto [slave, slaveOK] = fc.resolve(*a.Slave, "boundary", path + ".slave");
    // Both sides are resolved before this test, so problems in either scope are reported in one
    // run.
    if (!masterOK || !slaveOK)
        return;
    Value body = propertyCopy(a.Properties);
    body.set("name", a.Name);
    body.set("master", tagList(master));
    body.set("slave", tagList(slave));
    Value item = Value::map();
    item.set("matching_boundary", std::move(body));
    const std::size_t index = items.size();
    items.push_back(std::move(item));
    fc.trace(a.ID, "master", "boundary",
             {fc.itemPath("Boundary Condition", index, "matching_boundary", "master")}, *a.Master,
             master);
    fc.trace(a.ID, "slave", "boundary",
             {fc.itemPath("Boundary Condition", index, "matching_boundary", "slave")}, *a.Slave,
             slave);
}

void compileMotions(FeatureCompile& fc)
{
    const auto& motions = fc.projection.MotionAssignments;
    if (motions.empty())
        return;
    std::vector<Value> items;
    for (std::size_t i = 0; i < motions.size(); ++i) {
        const MotionAssignment& m = motions[i];
        const std::string path = base("motion_assignments", i);
        auto [tags, ok] = fc.resolve(m.Scope, "domain", path + ".scope");
        if (!ok)
            continue;
        // A domain can follow one motion only. Regions already claimed are gathered first so that
        // a single message names all of them, and the later motion is dropped whole.
        std::vector<std::int64_t> taken;
        for (std::int64_t tag : tags)
            if (fc.movingDomains.count(tag))
                taken.push_back(tag);
        if (!taken.empty()) {
            fc.diagnostics.push_back(
                errorDiagnostic("feature.overlapping_motion_scope", path + ".scope",
                                "moving domains " + tagsText(taken) +
                                    " are already controlled by an earlier motion assignment"));
            continue;
        }
        fc.movingDomains.insert(tags.begin(), tags.end());
        // Index and id count the motions written, not those authored. If the second of three is
        // rejected, the third gets id 1, while diagnostics still refer to it as
        // motion_assignments[2].
        const std::size_t index = items.size();
        Value item = propertyCopy(m.Properties);
        item.set("name", m.Name);
        item.set("mov_domains", tagList(tags));
        item.set("num_mov_domains", static_cast<long long>(tags.size()));
        item.set("id", static_cast<long long>(index));
        items.push_back(std::move(item));
        fc.trace(m.ID, "moving_domains", "domain",
                 {"Motion.items[" + std::to_string(index) + "].mov_domains"}, m.Scope, tags);
    }
    // Motion sits at the top level of the parameters, not in the problem-type block, so its trace
    // paths carry no problem-type prefix.
    writeSection(fc.params, "Motion", std::move(items));
}

void compileInitialValues(FeatureCompile& fc)
{
    const auto& values = fc.projection.InitialAssignments;
    // More than one value is an error, but the first is still written, so the section has content
    // alongside the diagnostic.
    if (values.size() >= 2)
        fc.diagnostics.push_back(
            errorDiagnostic("feature.multiple_initial_values", "initial_value_assignments",
                            "the bundled solver reads one global InitialValue only"));
    if (values.empty())
        return;
    Value item = Value::map();
    item.set("InitialValue", propertyCopy(values[0].Properties));
    // The trace is filled in by hand because an initial value has no scope to resolve.
    CompilationTrace t;
    t.AssignmentID = values[0].ID;
    t.SlotName = "value";
    t.VendorPaths = {fc.problemType + ".InitialValueList.items[0].InitialValue.value"};
    fc.traces.push_back(std::move(t));
    std::vector<Value> items;
    items.push_back(std::move(item));
    writeSection(fc.block(), "InitialValueList", std::move(items));
}

// Clears sections for which nothing was authored, so no earlier content remains in the parameters.
// Boundary conditions are not handled here, because their section is written even when the list is
// empty.
void writeEmptySections(FeatureCompile& fc)
{
    const AuthoringProjection& p = fc.projection;
    if (p.SourceAssignments.empty())
        writeSection(fc.block(), "Source", {});
    // PortList is emptied only where the block already has one; it is not added to the others.
    if (p.PortAssignments.empty() && fc.block().find("PortList"))
        writeSection(fc.block(), "PortList", {});
    const auto [dimension, known] = paramsModelDimension(&fc.params);
    // Circuits is likewise emptied where present, but a 2-D qms problem gets the empty section
    // even if it had none.
    if (p.CircuitAssignments.empty() &&
        (fc.block().find("Circuits") || (fc.problemType == "qms" && known && dimension == 2)))
        writeSection(fc.block(), "Circuits", {});
    if (p.MotionAssignments.empty())
        writeSection(fc.params, "Motion", {});
    if (p.InitialAssignments.empty())
        writeSection(fc.block(), "InitialValueList", {});
}

} // namespace

// Resolves a scope to its region tags and adds every diagnostic, warnings included, to the shared
// list. On an error it returns no tags and false, so callers need only stop. The projection's
// Binding must be set, as it is dereferenced unchecked.
std::pair<std::vector<std::int64_t>, bool>
FeatureCompile::resolve(const Scope& scope, const std::string& level, const std::string& path)
{
    ResolvedScope r = resolveScope(scope, level, *projection.Binding, path);
    const bool ok = !hasError(r.Diagnostics);
    for (Diagnostic& d : r.Diagnostics)
        diagnostics.push_back(std::move(d));
    return {ok ? std::move(r.Tags) : std::vector<std::int64_t>{}, ok};
}

void FeatureCompile::trace(const std::string& assignmentID, const std::string& slot,
                           const std::string& level, std::vector<std::string> paths,
                           const Scope& scope, const std::vector<std::int64_t>& tags)
{
    traces.push_back(
        buildCompilationTrace(assignmentID, slot, level, paths, scope, tags, *projection.Binding));
}

// Records who uses each boundary region of an es problem and returns false if any tag conflicts.
// Dirichlet followed by Neumann on region 5 is allowed; floating followed by a port on region 5 is
// refused.
bool FeatureCompile::claimConductorRegions(const std::vector<std::int64_t>& tags,
                                           const std::string& path, const std::string& kind)
{
    if (problemType != "es")
        return true;
    const bool exclusive = kind == "floating" || kind == "port" || kind == "reference";
    bool ok = true;
    for (std::int64_t tag : tags) {
        const auto it = owners.find(tag);
        if (it == owners.end()) {
            owners[tag] = {path, exclusive, kind};
            continue;
        }
        // Two uses may share a region if neither is exclusive. The one exception lets a port take
        // over a Dirichlet region, which relies on boundaries being compiled before ports.
        if ((!it->second.exclusive && !exclusive) ||
            (it->second.kind == "Dirichlet" && kind == "port")) {
            // The newest user becomes the owner. After a port has taken over a Dirichlet region, a
            // second port there meets an exclusive owner and is refused.
            it->second = {path, exclusive, kind};
            continue;
        }
        diagnostics.push_back(errorDiagnostic("feature.overlapping_conductor_scope", path,
                                              "Boundary region " + std::to_string(tag) +
                                                  " is also assigned by " + it->second.path +
                                                  kOverlappingConductor));
        // The loop goes on after a conflict so that each conflicting region gets its own
        // diagnostic.
        ok = false;
    }
    return ok;
}

std::string FeatureCompile::itemPath(const std::string& section, std::size_t index,
                                     const std::string& key, const std::string& field) const
{
    return problemType + "." + section + ".items[" + std::to_string(index) + "]." + key + "." +
           field;
}

void compileBoundaryAssignments(FeatureCompile& fc)
{
    const auto& boundaries = fc.projection.BoundaryAssignments;
    std::vector<Value> items;
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        const BoundaryAssignment& a = boundaries[i];
        // The index is that of the authored list, not of the written items. In a coupled problem
        // this prefix is what remapPaths translates back to the full document.
        const std::string path = base("boundary_assignments", i);
        const std::string& f = a.Feature;
        if (f == "Dirichlet" || f == "Neumann" || f == "Mixed" || f == "floating" || f == "bem")
            compileSingleBoundary(fc, a, path, items);
        else if (f == "matching_boundary")
            compileMatchingBoundary(fc, a, path, items);
    }
    writeSection(fc.block(), "Boundary Condition", std::move(items));
}

Result<std::pair<std::vector<CompilationTrace>, std::vector<Diagnostic>>>
compileFeatureAssignments(json::Value& params, const AuthoringProjection& projection)
{
    const Value* type = params.find("ProblemType");
    // A missing or non-string type is treated as empty and reported as a diagnostic with no
    // traces; the Error part of the result stays clear.
    const std::string problemType = trimmed(type && type->is_string() ? type->text() : "");
    if (problemType.empty())
        return {{{},
                 {errorDiagnostic("feature.missing_problem_type", "params.ProblemType",
                                  "feature codecs require ProblemType")}},
                Error()};
    // The block must exist before the steps run, since they write their sections into it.
    if (Value* block = params.find(problemType); !block || !block->is_object())
        params.set(problemType, Value::map());
    FeatureCompile fc{params, projection, problemType, {}, {}, {}, {}, Error()};
    // The order matters for ports: a reference port adds items to the boundary section, so that
    // section must already have been written. Run the other way round, the boundary step would
    // overwrite those items.
    compileBoundaryAssignments(fc);
    compileSourceAssignments(fc);
    compilePortAssignments(fc);
    compileCircuitAssignments(fc);
    compileMotions(fc);
    compileInitialValues(fc);
    writeEmptySections(fc);
    // A failure is an Error rather than a finding about the input, and it discards the traces and
    // diagnostics gathered so far.
    if (fc.failure)
        return {{}, fc.failure};
    return {{std::move(fc.traces), std::move(fc.diagnostics)}, Error()};
}

} // namespace kor::solverinput::detail
