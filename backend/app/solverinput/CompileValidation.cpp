// The compile input checks: mode and required parts, the mesh binding
// document, material assignments and the shared assignment id namespace,
// in the order the compile reports them; the feature, capability and
// result-control checks are called from here in their place.
#include "CompileValidation.h"

#include "JsonHelpers.h"
#include "QuotedText.h"

#include <map>
#include <set>
#include <tuple>

namespace kor::solverinput {

namespace {

std::string compileAt(const std::string& prefix, std::size_t i)
{
    return prefix + "[" + std::to_string(i) + "]";
}

void appendDiagnostics(std::vector<Diagnostic>& out, const std::vector<Diagnostic>& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Levels are matched by exact text, and "point" is accepted only in 3 dimensions. A dimension
// other than 2 or 3 supports no level, so with model dimension 0 every entry is reported here on
// top of the binding's own dimension diagnostic.
bool levelSupported(const std::string& level, std::int64_t dimension)
{
    if (dimension == 2)
        return level == "domain" || level == "boundary" || level == "edge";
    if (dimension == 3)
        return level == "domain" || level == "boundary" || level == "edge" || level == "point";
    return false;
}

// The "ProblemType" of params as text: a text as it stands, a number as its
// digits, anything else empty.
std::string problemTypeText(const std::optional<json::Value>& params)
{
    // v stays null when params are absent, are not an object or lack the key, and the next line
    // tests it before reading the text.
    const json::Value* v = params && params->is_object() ? params->find("ProblemType") : nullptr;
    return v && (v->is_string() || v->is_number()) ? v->text() : std::string();
}

// Runs all checks on each entry without stopping at the first failure, so one entry can give
// several diagnostics. Two imported entries on "domain" with solver tag 4, for example, make the
// second one both a duplicate entity and a duplicate solver tag.
void checkEntries(const MeshBinding& b, std::vector<Diagnostic>& out)
{
    using Key = std::pair<std::string, std::int64_t>;
    // The keys pair level and tag, so tag 3 on "domain" and tag 3 on "boundary" do not collide.
    std::set<Key> entities, physical, solver;
    // Any other mode, even one validateMeshBinding has just reported as invalid, is handled like
    // an imported mesh: source tags go unchecked and the solver tag identifies the region.
    const bool cadBound = b.Mode == kModeCADBound;
    for (std::size_t i = 0; i < b.Entries.size(); ++i) {
        const MeshBindingEntry& e = b.Entries[i];
        const std::string p = compileAt("mesh_binding.entries", i);
        if (!levelSupported(e.EntityLevel, b.ModelDimension))
            out.push_back(errorDiagnostic("mesh_binding.unsupported_entity_level",
                                          p + ".entity_level",
                                          "entity level is not supported by this model dimension"));
        if (cadBound && e.SourceTag < 1)
            out.push_back(errorDiagnostic("mesh_binding.invalid_source_tag", p + ".source_tag",
                                          "source tag must be positive"));
        if (e.PhysicalTag < 1)
            out.push_back(errorDiagnostic("mesh_binding.invalid_physical_tag", p + ".physical_tag",
                                          "physical tag must be positive"));
        // Zero is a valid solver tag, while physical tags start at 1.
        if (e.SolverTag < 0)
            out.push_back(errorDiagnostic("mesh_binding.invalid_solver_tag", p + ".solver_tag",
                                          "solver tag must not be negative"));
        // A CAD-bound entry names its topology entity by source tag; every
        // entry of an imported mesh has source tag 0 and names its region
        // by solver tag.
        if (!entities.insert({e.EntityLevel, cadBound ? e.SourceTag : e.SolverTag}).second)
            out.push_back(errorDiagnostic("mesh_binding.duplicate_entity", p,
                                          "each topology entity must have exactly one binding"));
        // Tags that failed the range check are recorded as well, so two entries of one level with
        // physical tag 0 each get the invalid tag diagnostic and the second also the duplicate
        // one.
        if (!physical.insert({e.EntityLevel, e.PhysicalTag}).second)
            out.push_back(errorDiagnostic("mesh_binding.duplicate_physical_tag",
                                          p + ".physical_tag",
                                          "physical tags must be unique per entity level"));
        if (!solver.insert({e.EntityLevel, e.SolverTag}).second)
            out.push_back(errorDiagnostic("mesh_binding.duplicate_solver_tag", p + ".solver_tag",
                                          "solver tags must be unique per entity level"));
    }
}

// Gathers the ids of several lists in one map. The first list to use an id owns it and later uses
// are reported, so the order of the visit calls decides which assignment is named as the owner and
// which as the duplicate.
class IDNamespace {
public:
    template <class List> void visit(const List& list, const char* owner)
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            record(list[i].ID, compileAt(owner, i));
    }
    std::vector<Diagnostic> out;

private:
    void record(const std::string& id, const std::string& path)
    {
        // Ids are compared without surrounding space, so "a" and " a " count as the same id.
        const std::string trimmed(trimUnicodeSpace(id));
        // Blank ids claim nothing, otherwise two assignments without an id would be reported as
        // sharing one.
        if (trimmed.empty())
            return;
        // emplace leaves an existing entry alone, so each repeat names the first owner. With "a"
        // at material_assignments[0], boundary_assignments[1] and source_assignments[2], the last
        // two both point to material_assignments[0].
        const auto [it, inserted] = owners_.emplace(trimmed, path);
        if (!inserted)
            out.push_back(errorDiagnostic("assignment.duplicate_id", path + ".id",
                                          "assignment id " + quoted(trimmed) +
                                              " is already used by " + it->second));
    }
    std::map<std::string, std::string> owners_;
};

} // namespace

// Collects the diagnostics of all checks in a fixed order instead of stopping at the first
// problem. The append order is the report order, so moving a call changes what the caller sees
// first.
std::vector<Diagnostic> validateCompileInput(const AuthoringProjection& input)
{
    std::vector<Diagnostic> out;
    if (!input.Params)
        out.push_back(errorDiagnostic("compile.missing_params", "params", "params are required"));
    // An unsupported mode is the only early exit. The result then holds this diagnostic, preceded
    // at most by the one for missing params.
    if (input.Mode != "mesh_bound") {
        out.push_back(errorDiagnostic("compile.invalid_mode", "mode",
                                      "unsupported compile mode " + quoted(input.Mode)));
        return out;
    }
    // Without a binding there is no model dimension to compare, so the Dimension check is skipped
    // too, while the material and later checks still run.
    if (!input.Binding) {
        out.push_back(errorDiagnostic("compile.missing_mesh_binding", "mesh_binding",
                                      "CAD-bound input requires a mesh binding"));
    } else {
        appendDiagnostics(out, validateMeshBinding(*input.Binding));
        const auto [dimension, valid] =
            paramsModelDimension(input.Params ? &*input.Params : nullptr);
        // The dimensions are compared only when params declare a valid one, so this chain adds at
        // most one diagnostic. Dimension 3 against a binding of 2, for instance, gives just the
        // mismatch.
        if (!valid)
            out.push_back(errorDiagnostic("compile.missing_model_dimension", "params.Dimension",
                                          "CAD-bound params must declare Dimension as 2 or 3"));
        else if (dimension != input.Binding->ModelDimension)
            out.push_back(
                errorDiagnostic("compile.params_dimension_mismatch", "params.Dimension",
                                "params Dimension and mesh binding model dimension differ"));
    }
    appendDiagnostics(out, validateMaterialAssignments(input.Materials));
    appendDiagnostics(out,
                      validateFeatureAssignments(input.BoundaryAssignments, input.SourceAssignments,
                                                 input.PortAssignments, input.CircuitAssignments,
                                                 input.MotionAssignments, input.InitialAssignments,
                                                 problemTypeText(input.Params)));
    appendDiagnostics(out, validatePhysicsCapability(input));
    if (input.ResultControl)
        appendDiagnostics(out, validateResultControlCatalog(input.ResultControl->SchemaVersion,
                                                            input.ResultControl->Items,
                                                            input.ResultControl->Num));
    // This also covers the materials, whose ids were already checked among themselves. Two
    // materials named "m1" therefore give both material.duplicate_id and assignment.duplicate_id.
    appendDiagnostics(out, validateAssignmentIDNamespace(input));
    return out;
}

// The checks are independent of each other: entries are still examined when the schema version,
// mode or model dimension is wrong.
std::vector<Diagnostic> validateMeshBinding(const MeshBinding& b)
{
    std::vector<Diagnostic> out;
    if (b.SchemaVersion != 1)
        out.push_back(errorDiagnostic(
            "mesh_binding.unsupported_schema", "mesh_binding.schema_version",
            "unsupported mesh binding schema version " + std::to_string(b.SchemaVersion)));
    if (b.Mode != kModeCADBound && b.Mode != kModeImported)
        out.push_back(
            errorDiagnostic("mesh_binding.invalid_mode", "mesh_binding.mode",
                            "mesh compilation requires a generated or imported mesh binding"));
    // Each row holds a pointer to a text of b, the diagnostic code and the path. A text of nothing
    // but space counts as missing in the loop below.
    const std::tuple<const std::string*, const char*, const char*> required[] = {
        {&b.MeshGenerationID, "mesh_binding.missing_mesh_generation",
         "mesh_binding.mesh_generation_id"},
        {&b.MeshHash, "mesh_binding.missing_mesh_hash", "mesh_binding.mesh_hash"},
        {&b.Driver, "mesh_binding.missing_driver", "mesh_binding.driver"}};
    for (const auto& [text, code, path] : required)
        if (trimUnicodeSpace(*text).empty())
            out.push_back(errorDiagnostic(code, path, "value is required"));
    if (b.ModelDimension != 2 && b.ModelDimension != 3)
        out.push_back(errorDiagnostic("mesh_binding.invalid_model_dimension",
                                      "mesh_binding.model_dimension",
                                      "model dimension must be 2 or 3"));
    if (b.Entries.empty())
        out.push_back(errorDiagnostic("mesh_binding.empty", "mesh_binding.entries",
                                      "mesh binding requires region entries"));
    checkEntries(b, out);
    return out;
}

std::vector<Diagnostic>
validateMaterialAssignments(const std::vector<MaterialAssignment>& materials)
{
    // An empty list gives this single diagnostic. The requirement sits here and not in
    // validateMaterialAssignmentItems, which accepts an empty list and returns nothing for it.
    if (materials.empty())
        return {errorDiagnostic("material.empty", "material_assignments",
                                "CAD-bound compilation requires at least one material assignment")};
    return validateMaterialAssignmentItems(materials);
}

std::vector<Diagnostic>
validateMaterialAssignmentItems(const std::vector<MaterialAssignment>& materials)
{
    std::vector<Diagnostic> out;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < materials.size(); ++i) {
        const MaterialAssignment& m = materials[i];
        const std::string p = compileAt("material_assignments", i);
        const std::string id(trimUnicodeSpace(m.ID));
        // Only a nonblank id reaches the insert, so several blank ids are each reported as missing
        // and never as duplicates.
        if (id.empty())
            out.push_back(errorDiagnostic("material.missing_id", p + ".id",
                                          "material assignment id is required"));
        else if (!ids.insert(id).second)
            out.push_back(errorDiagnostic("material.duplicate_id", p + ".id",
                                          "material assignment id must be unique"));
        if (trimUnicodeSpace(m.Name).empty())
            out.push_back(errorDiagnostic("material.missing_name", p + ".name",
                                          "material assignment name is required"));
        if (m.Kind != "material")
            out.push_back(errorDiagnostic("material.invalid_kind", p + ".kind",
                                          "material assignment kind must be material"));
        // Zero passes; only negative ids are refused.
        if (m.MaterialID < 0)
            out.push_back(errorDiagnostic("material.invalid_material_id", p + ".material_id",
                                          "material id must not be negative"));
        if (m.Scope.Kind != "all" && m.Scope.Kind != "direct")
            out.push_back(
                errorDiagnostic("scope.invalid_kind", p + ".scope.kind", "unsupported scope kind"));
    }
    return out;
}

std::vector<Diagnostic> validateAssignmentIDNamespace(const AuthoringProjection& input)
{
    IDNamespace ids;
    ids.visit(input.Materials, "material_assignments");
    ids.visit(input.BoundaryAssignments, "boundary_assignments");
    ids.visit(input.SourceAssignments, "source_assignments");
    ids.visit(input.PortAssignments, "port_assignments");
    ids.visit(input.CircuitAssignments, "circuit_assignments");
    ids.visit(input.MotionAssignments, "motion_assignments");
    ids.visit(input.InitialAssignments, "initial_value_assignments");
    if (input.ResultControl)
        ids.visit(input.ResultControl->Items, "result_control.items");
    // out is a member of ids and not a local variable itself, so without std::move the return
    // would copy the vector.
    return std::move(ids.out);
}

} // namespace kor::solverinput
