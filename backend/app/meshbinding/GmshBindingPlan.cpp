// The gmsh binding plan and its finalisation into a mesh binding.
#include "GmshBindingPlan.h"

#include "JsonDecode.h"

#include <algorithm>

namespace kor::meshbinding {

namespace {

using solverinput::errorDiagnostic;
using Tags = std::vector<std::int64_t>;
using Diags = std::vector<Diagnostic>;

// Once a first non-blank character is known to exist, the search for the last one cannot fail. For
// " ab " the first is at 1 and the last at 2, which gives a length of 2.
std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\n\r\v\f");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\n\r\v\f") - b + 1);
}

void append(Diags& to, const Diags& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Sorts the tags and reports problems without removing anything, so the returned list still holds
// invalid and repeated tags. For {3, 1, 3, 0} it returns {0, 1, 3, 3} with one invalid and one
// duplicate diagnostic. The duplicateFormat argument is a plain prefix to which the tag is
// appended, not a printf format.
std::pair<Tags, Diags> normalize(Tags tags, const std::string& path, const char* invalidCode,
                                 const char* invalidMessage, const char* duplicateCode,
                                 const char* duplicateFormat)
{
    std::sort(tags.begin(), tags.end());
    Diags diags;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] < 1)
            diags.push_back(errorDiagnostic(invalidCode, path, invalidMessage));
        // Sorting has put equal tags side by side, so comparing neighbours is enough. A tag that
        // occurs three times is reported twice.
        if (i > 0 && tags[i] == tags[i - 1])
            diags.push_back(
                errorDiagnostic(duplicateCode, path, duplicateFormat + std::to_string(tags[i])));
    }
    return {std::move(tags), std::move(diags)};
}

// Go's %v of an integer slice: "[1 2 3]".
std::string formatList(const Tags& tags)
{
    std::string out = "[";
    for (std::size_t i = 0; i < tags.size(); ++i)
        out += (i ? " " : "") + std::to_string(tags[i]);
    return out + "]";
}

// With dense set, physical tags count up from 1 in the order of tags; otherwise they equal the
// source tags. Sorted sources {4, 7, 9} become 1, 2, 3 or stay 4, 7, 9. The name carries the
// source tag in both cases, so "domain_7" may have physical tag 2. Counting restarts with each
// call, so a physical tag is unique only within its level.
void addGroups(std::vector<PhysicalGroup>& groups, const Tags& tags, const std::string& level,
               const char* prefix, bool dense)
{
    std::int64_t position = 0;
    for (const std::int64_t tag : tags)
        groups.push_back({level, tag, dense ? ++position : tag, prefix + std::to_string(tag)});
}

// The point level's name: "point" in a 3-D plan, "edge" in a 2-D one.
std::string pointLevel(std::int64_t dimension)
{
    return dimension == 3 ? "point" : "edge";
}

// Compares the tags found in the mesh with those planned for one level. Both lists are sorted, so
// the order in the mesh does not matter, but repeats do: {5, 5} against a planned {5} gives a
// duplicate diagnostic and a mismatch. The level name also forms the diagnostic code and path.
void checkLevel(const TagPlan& plan, const std::string& level, Tags meshTags, Diags& diags)
{
    auto [sorted, d] = normalizeInventoryTags(std::move(meshTags), level + "_tags");
    append(diags, d);
    const Tags expected = groupPhysicalTags(plan.Groups, level);
    if (sorted != expected)
        diags.push_back(errorDiagnostic(
            "mesh_binding." + level + "_inventory_mismatch", level + "_tags",
            "expected tags " + formatList(expected) + ", got " + formatList(sorted)));
}

} // namespace

// The shared error for a refused plan or binding. It says only that something failed; the reasons
// are in the Diagnostics returned with it.
const Error& errInvalidPlan()
{
    static const Error e = Error::make("invalid mesh binding plan");
    return e;
}

// The keys must stay in step with those read by decodeTagPlan.
json::Value TagPlan::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("geometry_generation_id", GeometryGenerationID);
    v.set("model_dimension", ModelDimension);
    v.set("topology_hash", TopologyHash);
    v.set("driver", Driver);
    json::Value groups = json::Value::array();
    for (const PhysicalGroup& g : Groups) {
        json::Value item = json::Value::record();
        item.set("entity_level", g.EntityLevel);
        item.set("source_tag", g.SourceTag);
        item.set("physical_tag", g.PhysicalTag);
        item.set("name", g.Name);
        groups.push_back(std::move(item));
    }
    // A plan without groups is written with a null here, not with an empty array.
    v.set("groups", Groups.empty() ? json::Value() : std::move(groups));
    return v;
}

// Reads the fields in order and keeps the first error, after which the remaining reads are
// skipped. It checks the JSON shape, not the meaning: tag values, levels and the dimension are
// taken as they come.
Result<TagPlan> decodeTagPlan(const json::Value& v)
{
    auto r = json::RecordReader::open(v, "TagPlan");
    if (r.err)
        return {{}, r.err};
    TagPlan p;
    Error err = r.value.text("geometry_generation_id", p.GeometryGenerationID);
    if (!err)
        err = r.value.integer("model_dimension", p.ModelDimension);
    if (!err)
        err = r.value.text("topology_hash", p.TopologyHash);
    if (!err)
        err = r.value.text("driver", p.Driver);
    // Without a "groups" member the pointer is null, the loop does not run and the plan has no
    // groups.
    const json::Value* groups = err ? nullptr : r.value.raw("groups");
    if (groups && !groups->is_array())
        err = Error::make("json: cannot unmarshal " + std::string(json::kind_name(*groups)) +
                          " into field \"groups\"");
    for (std::size_t i = 0; groups && !err && i < groups->items().size(); ++i) {
        auto g = json::RecordReader::open(groups->items()[i], "PhysicalGroup");
        PhysicalGroup pg;
        err = g.err;
        if (!err)
            err = g.value.text("entity_level", pg.EntityLevel);
        if (!err)
            err = g.value.integer("source_tag", pg.SourceTag);
        if (!err)
            err = g.value.integer("physical_tag", pg.PhysicalTag);
        if (!err)
            err = g.value.text("name", pg.Name);
        // A group may be appended half filled when one of its fields fails, but the error return
        // below then discards the whole plan.
        p.Groups.push_back(pg);
    }
    if (err)
        return {{}, err};
    return {std::move(p), Error()};
}

// For tags that come from the CAD topology. It differs from normalizeInventoryTags, which handles
// tags found in the mesh, in its codes and messages only.
std::pair<Tags, Diags> normalizeSourceTags(Tags tags, const std::string& path)
{
    return normalize(std::move(tags), path, "mesh_binding.invalid_source_tag",
                     "topology source tags must be positive", "mesh_binding.duplicate_source_tag",
                     "duplicate topology source tag ");
}

std::pair<Tags, Diags> normalizeInventoryTags(Tags tags, const std::string& path)
{
    return normalize(std::move(tags), path, "mesh_binding.invalid_inventory_tag",
                     "CAD-bound mesh inventory tags must be positive",
                     "mesh_binding.duplicate_inventory_tag", "duplicate mesh inventory tag ");
}

// Returns the tags sorted, so that they can be compared with == against a normalized inventory and
// searched with lower_bound. A level without groups gives an empty list.
Tags groupPhysicalTags(const std::vector<PhysicalGroup>& groups, const std::string& level)
{
    Tags tags;
    for (const PhysicalGroup& g : groups)
        if (g.EntityLevel == level)
            tags.push_back(g.PhysicalTag);
    std::sort(tags.begin(), tags.end());
    return tags;
}

// Gathers the problems of all inputs before giving up, so the caller sees them together. On
// failure the plan holds its header fields but no groups, and err is errInvalidPlan.
// FinalizeGmshBinding later checks the finished mesh against this plan.
PlanOutcome BuildGmshPlan(const std::string& geometryGenerationID, std::int64_t modelDimension,
                          const std::string& topologyHash, std::int64_t elementOrder, bool saveAll,
                          const Tags& domainSourceTags, const Tags& boundarySourceTags,
                          const Tags& edgeSourceTags, const Tags& pointSourceTags)
{
    PlanOutcome out;
    TagPlan& plan = out.result.Plan;
    plan.GeometryGenerationID = trim(geometryGenerationID);
    plan.ModelDimension = modelDimension;
    plan.TopologyHash = trim(topologyHash);
    plan.Driver = kGmshFileDriver;
    Diags& diags = out.result.Diagnostics;
    if (plan.GeometryGenerationID.empty())
        diags.push_back(errorDiagnostic("mesh_binding.missing_geometry_generation",
                                        "geometry_generation_id",
                                        "geometry generation id is required"));
    if (plan.TopologyHash.empty())
        diags.push_back(errorDiagnostic("mesh_binding.missing_topology_hash", "topology_hash",
                                        "topology hash is required"));
    if (modelDimension != 2 && modelDimension != 3)
        diags.push_back(
            errorDiagnostic("mesh_binding.invalid_model_dimension", "model_dimension",
                            "generated Gmsh solver mesh requires model dimension 2 or 3"));
    // An order of 0 is accepted alongside 1.
    if (elementOrder != 0 && elementOrder != 1)
        diags.push_back(
            errorDiagnostic("mesh_binding.element_order_unsupported", "element_order",
                            "generated Gmsh solver mesh supports first-order elements only"));
    if (saveAll)
        diags.push_back(
            errorDiagnostic("mesh_binding.save_all_forbidden", "save_all",
                            "Mesh.SaveAll is forbidden for CAD-bound MSH2 solver output"));
    // Edge tags are checked in a 2-D plan as well, although no groups are made from them there.
    auto [domains, d1] = normalizeSourceTags(domainSourceTags, "domain_source_tags");
    auto [boundaries, d2] = normalizeSourceTags(boundarySourceTags, "boundary_source_tags");
    auto [edges, d3] = normalizeSourceTags(edgeSourceTags, "edge_source_tags");
    auto [points, d4] = normalizeSourceTags(pointSourceTags, "point_source_tags");
    for (const Diags* d : {&d1, &d2, &d3, &d4})
        append(diags, *d);
    // Domains are the one level that must be present; boundaries, edges and points may be empty.
    if (domains.empty())
        diags.push_back(errorDiagnostic("mesh_binding.missing_domains", "domain_source_tags",
                                        "at least one domain entity is required"));
    if (!diags.empty()) {
        out.err = errInvalidPlan();
        return out;
    }
    // Domains and boundaries get dense physical tags, numbered by sorted source tag: domain
    // sources {12, 5} give domain_5 the tag 1 and domain_12 the tag 2. Edges and points keep their
    // source tags as physical tags.
    addGroups(plan.Groups, domains, "domain", "domain_", true);
    addGroups(plan.Groups, boundaries, "boundary", "boundary_", true);
    // A 2-D plan uses the level name "edge" for its points, so adding real edges there would mix
    // the two under one level.
    if (modelDimension == 3)
        addGroups(plan.Groups, edges, "edge", "edge_", false);
    addGroups(plan.Groups, points, pointLevel(modelDimension), "point_", false);
    return out;
}

// Checks that the mesh holds exactly the planned tags on the levels in use, then writes one entry
// per planned group in plan order. No binding is filled in while there is a diagnostic.
BindingOutcome FinalizeGmshBinding(const TagPlan& plan, const MeshInventory& inventory)
{
    BindingOutcome out;
    Diags& diags = out.result.Diagnostics;
    const std::string generation = trim(inventory.MeshGenerationID);
    const std::string hash = trim(inventory.MeshHash);
    if (generation.empty())
        diags.push_back(errorDiagnostic("mesh_binding.missing_mesh_generation",
                                        "mesh_generation_id", "mesh generation id is required"));
    if (hash.empty())
        diags.push_back(errorDiagnostic("mesh_binding.missing_mesh_hash", "mesh_hash",
                                        "mesh hash is required"));
    // These sorted lists are compared with the plan even if they contain invalid or repeated tags,
    // so one bad tag can lead to two diagnostics.
    auto [domains, d1] = normalizeInventoryTags(inventory.DomainTags, "domain_tags");
    auto [boundaries, d2] = normalizeInventoryTags(inventory.BoundaryTags, "boundary_tags");
    append(diags, d1);
    append(diags, d2);
    const Tags planDomains = groupPhysicalTags(plan.Groups, "domain");
    if (domains != planDomains)
        diags.push_back(errorDiagnostic("mesh_binding.domain_inventory_mismatch", "domain_tags",
                                        "expected domain tags " + formatList(planDomains) +
                                            ", got " + formatList(domains)));
    const Tags planBoundaries = groupPhysicalTags(plan.Groups, "boundary");
    if (boundaries != planBoundaries)
        diags.push_back(errorDiagnostic("mesh_binding.boundary_inventory_mismatch", "boundary_tags",
                                        "expected boundary tags " + formatList(planBoundaries) +
                                            ", got " + formatList(boundaries)));
    const std::string points = pointLevel(plan.ModelDimension);
    Tags pointTags;
    // The keys of PointNodes are the physical tags of the points and the values their mesh nodes;
    // the level check needs just the keys.
    for (const auto& [tag, node] : inventory.PointNodes)
        pointTags.push_back(tag);
    checkLevel(plan, points, pointTags, diags);
    // In a 2-D plan the "edge" level has already been checked with the point tags, and the
    // inventory's EdgeTags are not looked at.
    if (plan.ModelDimension == 3)
        checkLevel(plan, "edge", inventory.EdgeTags, diags);
    if (!diags.empty()) {
        out.err = errInvalidPlan();
        return out;
    }
    MeshBinding& b = out.result.Binding;
    b.SchemaVersion = 1;
    b.Mode = solverinput::kModeCADBound;
    b.GeometryGenerationID = plan.GeometryGenerationID;
    b.MeshGenerationID = generation;
    b.ModelDimension = plan.ModelDimension;
    b.TopologyHash = plan.TopologyHash;
    b.MeshHash = hash;
    b.Driver = plan.Driver;
    for (const PhysicalGroup& g : plan.Groups) {
        // The solver's number for an entity starts as its physical tag, which stands for
        // boundaries, 3-D domains and 3-D edges. The branches below replace it for points and for
        // 2-D domains.
        std::int64_t solver = g.PhysicalTag;
        // Comparing with the name from pointLevel makes this branch catch "point" groups in 3-D
        // and "edge" groups in 2-D.
        if (g.EntityLevel == points) {
            const auto it = inventory.PointNodes.find(g.PhysicalTag);
            solver = it == inventory.PointNodes.end()
                         ? 0
                         : it->second; // present: the level check passed
        } else if (g.EntityLevel == "domain" && plan.ModelDimension == 2) {
            // A 2-D domain is numbered from zero by its place among the sorted domain tags: with
            // planned tags {1, 2, 3}, tag 2 becomes 1. Searching instead of subtracting one also
            // works for tags with gaps, so 8 in {3, 8} becomes 1.
            solver = std::lower_bound(planDomains.begin(), planDomains.end(), g.PhysicalTag) -
                     planDomains.begin();
        }
        b.Entries.push_back({g.EntityLevel, g.SourceTag, g.PhysicalTag, solver});
    }
    return out;
}

} // namespace kor::meshbinding
