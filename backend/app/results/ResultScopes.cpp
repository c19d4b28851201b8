// The result scope catalog and the result materials of a job's result set.
// Both are worked out on every view from the documents of the job's
// project revision; a missing revision or document, or selections that no
// longer fit the mesh binding, simply leave the part out.
#include "ResultScopes.h"
#include "ArtifactResource.h"
#include "Server.h"

#include "ConfigEnv.h"
#include "RevisionErrors.h"
#include "RevisionService.h"
#include "detail/json_fields.h"

#include <algorithm>

namespace kor::app {

using namespace detail;

namespace {

// Scope kind, support and the binding tag a selection's members map to.
struct scopeRule {
    const char* scopeKind;
    const char* support;
    // Domains are matched by solver tag, boundaries and edges by physical tag. Mixing them up
    // would compare numbers from different tag series.
    bool solverTag; // else the physical tag
};

// The support follows from level and model dimension: a boundary is a "surface" in 3D and a "line"
// in 2D. Edges exist only in 3D, where they differ from boundaries. For another combination the
// result is false and rule is left as it was.
bool ruleFor(const std::string& level, std::int64_t dimension, scopeRule& rule)
{
    if (level == "domain" && (dimension == 2 || dimension == 3))
        rule = {"top_domains", dimension == 2 ? "surface" : "volume", true};
    else if (level == "boundary" && (dimension == 2 || dimension == 3))
        rule = {"boundaries", dimension == 2 ? "line" : "surface", false};
    else if (level == "edge" && dimension == 3)
        rule = {"edges", "line", false};
    else
        return false;
    return true;
}

// The set makes the list ascending and free of duplicates, so equal scopes give equal JSON.
json::Value integers(const std::set<std::int64_t>& ids)
{
    json::Value out = json::Value::array();
    for (const std::int64_t id : ids)
        out.push_back(static_cast<long long>(id));
    return out;
}

// Gives the first entry with the role, or null. The pointer leads into the list and is valid only
// while that list lives unchanged.
const projectrevision::ManifestArtifact*
byRole(const std::vector<projectrevision::ManifestArtifact>& list, const std::string& role)
{
    for (const auto& a : list)
        if (a.Role == role)
            return &a;
    return nullptr;
}

Result<std::int64_t> integerItem(const json::Value& item, const char* key, const char* what)
{
    const json::Value* v = item.find(key);
    // A missing member, a non-number and a number that is no 64-bit integer all end in the same
    // error, so the dereference below has a value.
    if (!v || !v->is_number() || !v->as_int64())
        return {0, Error::make(std::string(what) + " item has no integer \"" + key + "\"")};
    return {*v->as_int64(), Error()};
}

} // namespace

resultScopeAvailabilityMap resultScopeAvailability(const json::Value& manifest)
{
    // The three kinds are created even when the manifest names none of them.
    // resolveResultScopeCatalog relies on this, since its at() would throw on a missing key.
    resultScopeAvailabilityMap out{{"top_domains", {}}, {"boundaries", {}}, {"edges", {}}};
    for (const json::Value& id : itemsOf(manifest.find("domain_ids")))
        out["top_domains"].insert(intOf(&id));
    for (const json::Value& s : itemsOf(manifest.find("supports"))) {
        const std::string kind = textOf(s.find("kind"));
        if (kind != "boundary" && kind != "edge")
            continue;
        std::set<std::int64_t>& ids = out[kind == "boundary" ? "boundaries" : "edges"];
        // Two boundary supports with ids 1, 2 and then 3 leave only 3.
        ids.clear(); // the last support of a kind counts
        for (const json::Value& id : itemsOf(s.find("ids")))
            ids.insert(intOf(&id));
    }
    return out;
}

Result<json::Value> resolveResultScopeCatalog(const solverinput::SelectionCatalog& catalog,
                                              const solverinput::MeshBinding& binding,
                                              const json::Value& manifest)
{
    // Tags can be compared only within one geometry generation and dimension. The bare
    // kScopesMismatch text matters, because Server::resultScopeCatalog recognises this case by it.
    if (catalog.GeometryGenerationID != binding.GeometryGenerationID ||
        catalog.ModelDimension != binding.ModelDimension)
        return {{}, Error::make(kScopesMismatch)};
    const resultScopeAvailabilityMap available = resultScopeAvailability(manifest);
    json::Value selections = json::Value::array();
    for (const solverinput::NamedSelection& s : catalog.Items) {
        scopeRule rule{};
        // A selection whose level has no scope in this dimension is dropped. One that has a scope
        // but finds no available tag stays in the catalog with an empty "ids" list.
        if (!ruleFor(s.EntityLevel, binding.ModelDimension, rule))
            continue;
        const std::set<std::int64_t>& allowed = available.at(rule.scopeKind);
        std::set<std::int64_t> ids;
        // One source tag may have several binding entries, and several members may lead to one
        // tag; the set merges them. A domain member with source tag 5, bound to solver tags 12 and
        // 13, gives only 12 if the manifest lists 12 and not 13.
        for (const solverinput::SelectionMember& m : s.Members)
            for (const solverinput::MeshBindingEntry& e : binding.Entries)
                if (e.EntityLevel == s.EntityLevel && e.SourceTag == m.SourceTag) {
                    const std::int64_t tag = rule.solverTag ? e.SolverTag : e.PhysicalTag;
                    if (allowed.count(tag))
                        ids.insert(tag);
                }
        json::Value rec = json::Value::record();
        rec.set("id", trimSpace(s.ID));
        rec.set("name", trimSpace(s.Name));
        rec.set("entity_level", s.EntityLevel);
        rec.set("support", rule.support);
        rec.set("scope_kind", rule.scopeKind);
        rec.set("ids", integers(ids));
        selections.push_back(std::move(rec));
    }
    json::Value out = json::Value::record();
    out.set("geometry_generation_id", catalog.GeometryGenerationID);
    out.set("selections", std::move(selections));
    return {std::move(out), Error()};
}

// Collects the domain-to-material links and the material names. One item without an integer id, or
// a domain without an integer "materialID", fails the whole decoding instead of being skipped.
Result<resultMaterialInput> decodeResultMaterialInput(const json::Value& solverInput)
{
    resultMaterialInput in;
    // The written return type keeps this a reference; a deduced one would copy the item list. A
    // section that is absent or not an object is handed to itemsOf as null.
    const auto items = [&](const char* section) -> const std::vector<json::Value>& {
        const json::Value* s = solverInput.is_object() ? solverInput.find(section) : nullptr;
        return itemsOf(s && s->is_object() ? s->find("items") : nullptr);
    };
    for (const json::Value& d : items("Domain")) {
        auto id = integerItem(d, "id", "Domain");
        auto material = integerItem(d, "materialID", "Domain");
        if (id.err || material.err)
            return {{}, id.err ? id.err : material.err};
        in.Domains.push_back({id.value, material.value});
    }
    for (const json::Value& m : items("Material")) {
        auto id = integerItem(m, "id", "Material");
        if (id.err)
            return {{}, id.err};
        in.Materials.push_back({id.value, textOf(m.find("name"))});
    }
    return {std::move(in), Error()};
}

// Turns the links round, from domain to material into material to domains. With materials 1 and 2
// and domains 10 and 11 both using material 1, the result is one record with "domain_ids" 10 and
// 11. Material 2 is left out as unused, and a domain naming an unknown material appears nowhere.
json::Value resolveResultMaterials(const resultMaterialInput& input)
{
    json::Value out = json::Value::array();
    for (const auto& m : input.Materials) {
        std::set<std::int64_t> domains;
        for (const auto& d : input.Domains)
            if (d.MaterialID == m.ID)
                domains.insert(d.ID);
        if (domains.empty())
            continue;
        json::Value rec = json::Value::record();
        rec.set("id", static_cast<long long>(m.ID));
        rec.set("name", m.Name);
        rec.set("domain_ids", integers(domains));
        out.push_back(std::move(rec));
    }
    return out;
}

// A null value without an error means that the job has no catalog to show. Failed reads and
// undecodable documents are passed on as errors.
Result<json::Value> Server::resultScopeCatalog(const Context& ctx, const std::string& jobID,
                                               const json::Value& manifest)
{
    auto revision = revisionRepo->GetRevisionForJob(ctx, jobID);
    if (revision.err)
        return {{},
                revision.err.is(projectrevision::ErrRevisionNotFound()) ? Error() : revision.err};
    auto documents = revisions->Manifest(ctx, revision.value.ID);
    if (documents.err)
        return {{}, documents.err};
    const auto* selections = byRole(documents.value.Authored, "selections");
    const auto* binding = byRole(documents.value.Authored, "mesh-binding");
    if (!selections || !binding)
        return {json::Value(), Error()};
    auto selectionBytes = artifactstore::ReadArtifact(ctx, *artifacts, selections->ArtifactID);
    if (selectionBytes.err)
        return {{}, selectionBytes.err};
    auto bindingBytes = artifactstore::ReadArtifact(ctx, *artifacts, binding->ArtifactID);
    if (bindingBytes.err)
        return {{}, bindingBytes.err};
    auto catalog = solverinput::decodeSelectionCatalog(selectionBytes.value);
    if (catalog.err)
        return {{}, Error::wrap("decode selections", catalog.err)};
    auto meshBinding = solverinput::decodeMeshBindingText(bindingBytes.value);
    if (meshBinding.err)
        return {{}, Error::wrap("decode mesh-binding", meshBinding.err)};
    auto resolved = resolveResultScopeCatalog(catalog.value, meshBinding.value, manifest);
    // The comparison needs the exact text, so wrapping the error on its way here would turn a
    // harmless mismatch into a failed request.
    if (resolved.err && resolved.err.text() == kScopesMismatch)
        return {json::Value(), Error()};
    return resolved;
}

Result<std::pair<json::Value, json::Value>> Server::resultMaterials(const Context& ctx,
                                                                    const std::string& jobID)
{
    // The first value is the material list and the second the mesh resource. This pair of empty
    // array and null is returned both when there is nothing to show and beside an error.
    const std::pair<json::Value, json::Value> none{json::Value::array(), json::Value()};
    auto revision = revisionRepo->GetRevisionForJob(ctx, jobID);
    if (revision.err)
        return {none,
                revision.err.is(projectrevision::ErrRevisionNotFound()) ? Error() : revision.err};
    if (revision.value.SolveInputArtifactID.empty())
        return {none, Error()};
    auto documents = revisions->Manifest(ctx, revision.value.ID);
    if (documents.err)
        return {none, documents.err};
    // A revision with this compiled document gets no material list, and its solver input is not
    // read at all.
    if (byRole(documents.value.Compiled, "case-preset-import"))
        return {none, Error()};
    auto solverInput = readArtifactJSON(ctx, revision.value.SolveInputArtifactID);
    if (solverInput.err)
        return {none, solverInput.err};
    auto input = decodeResultMaterialInput(solverInput.value);
    if (input.err)
        return {none, input.err};
    json::Value mesh;
    // Without an active mesh the materials are still returned and the mesh stays null. The values
    // below follow the field order of artifactResourceFields; the true asks for a surface
    // representation, so the record gets format "vtp" and a representation URL, with the revision
    // ID as its version.
    if (const auto* active = byRole(documents.value.References, "active-mesh"))
        mesh =
            artifactResource({revision.value.ID + ":material-context", active->ArtifactID,
                              active->Role, "calculation_mesh", "Calculation mesh material context",
                              active->Size, revision.value.ID, true, json::Value()});
    return {{resolveResultMaterials(input.value), std::move(mesh)}, Error()};
}

} // namespace kor::app
