// Reconciliation. Each body instance of the assembly is placed in world
// coordinates (the shared geometry expansion of the backend) and matched to
// the inventory: an entity matches when centroid, box and measure agree
// within the tolerance (Reconcile.h); failing one such entity, the entities
// whose boxes lie inside the body's box match together when their summed
// measure, measure-weighted centroid and joint box agree. A body whose
// domains no other body claims is "exact"; two bodies claiming the same set
// are "ambiguous"; bodies that share part of their sets are
// "non_separable"; a body without a match is "unmapped".
#include "Reconcile.h"

#include "CadGeometry.h"
#include "JsonText.h"
#include "NodeIDs.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace ombrelix::inspector {

namespace {

using kor::Error;
using kor::json::Value;
using Tags = std::vector<std::int64_t>;

// Written into the "format" field of every links document that reconcile returns.
constexpr const char* kLinksFormat = "ombrelix-cad-topology-links-v1";

// The common form in which placed assembly entities and inventory entities are compared, so that
// Matcher needs only one set of rules. The box keeps the order min x, y, z then max x, y, z.
struct Props {
    std::array<double, 6> box{};
    std::array<double, 3> centroid{};
    double measure = 0;
};

Props propsOf(const kor::cadassembly::Entity& e)
{
    return {{e.Bounds[0], e.Bounds[1], e.Bounds[2], e.Bounds[3], e.Bounds[4], e.Bounds[5]},
            e.Centroid,
            e.Measure};
}

Props propsOf(const InventoryEntity& e)
{
    return {e.bounds, e.centroid, e.measure};
}

// Holds the inventory by reference, so the inventory must outlive the matcher. eps is an absolute
// length, already scaled by the model's diagonal.
struct Matcher {
    const Inventory& inv;
    double eps; // the length tolerance

    bool sameBox(const std::array<double, 6>& a, const std::array<double, 6>& b) const
    {
        // The comparison is negated so that a NaN coordinate counts as a mismatch; written as a
        // plain "> eps" test, it would let NaN pass.
        for (int i = 0; i < 6; ++i)
            if (!(std::abs(a[i] - b[i]) <= eps))
                return false;
        return true;
    }
    bool same(const Props& a, const Props& b, int dim) const
    {
        const double d = std::hypot(a.centroid[0] - b.centroid[0], a.centroid[1] - b.centroid[1],
                                    a.centroid[2] - b.centroid[2]);
        if (!(d <= eps))
            return false;
        // A point is settled by its position alone; its measure and box are not looked at.
        if (dim == 0)
            return true;
        // The tolerance gains one factor of the diagonal per dimension above 1. With a diagonal of
        // 100, eps is 1e-4, so lengths may differ by 1e-4, areas by 1e-4 * 100 = 0.01 and volumes
        // by 1e-4 * 10000 = 1.
        const double measureTol = eps * std::pow(inv.diagonal, dim - 1);
        return std::abs(a.measure - b.measure) <= measureTol && sameBox(a.box, b.box);
    }
    // The outer box is widened by eps on every side, so pieces that touch its border still count
    // as inside.
    bool inside(const std::array<double, 6>& inner, const std::array<double, 6>& outer) const
    {
        for (int k = 0; k < 3; ++k)
            if (!(inner[k] >= outer[k] - eps && inner[k + 3] <= outer[k + 3] + eps))
                return false;
        return true;
    }
    // The candidates that stand for a: those that match alone, else those
    // inside its box when together they match; empty when neither.
    Tags matchSet(const Props& a, int dim, const Tags& candidates) const
    {
        // singles may end up with more than one tag when several candidates coincide within the
        // tolerance; all of them are returned.
        Tags singles, within;
        for (const std::int64_t tag : candidates) {
            // Candidates must be tags the inventory holds in this dimension, because the result of
            // find is dereferenced without a check.
            const Props b = propsOf(*inv.find(dim, tag));
            if (same(a, b, dim))
                singles.push_back(tag);
            else if (dim > 0 && inside(b.box, a.box))
                within.push_back(tag);
        }
        // A lone entity inside the box has already failed the single match, so a joint test needs
        // at least two. In that case singles is empty and means no match.
        if (!singles.empty() || within.size() < 2)
            return singles;
        Props joint;
        // The box starts inverted, so the first entity's bounds replace every value in the min and
        // max below.
        joint.box = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
        for (const std::int64_t tag : within) {
            const InventoryEntity& e = *inv.find(dim, tag);
            joint.measure += e.measure;
            for (int k = 0; k < 3; ++k) {
                // Sums centroids weighted by measure; the division follows after the loop. For a 2
                // by 1 face split into areas 0.5 and 1.5 with centroids at x = 0.25 and 1.25, the
                // sum is 0.125 + 1.875 = 2, and 2 / 2 gives x = 1, the centroid of the whole face.
                joint.centroid[k] += e.measure * e.centroid[k];
                joint.box[k] = std::min(joint.box[k], e.bounds[k]);
                joint.box[k + 3] = std::max(joint.box[k + 3], e.bounds[k + 3]);
            }
        }
        // Guards the division below against a zero or NaN total.
        if (!(joint.measure > 0))
            return {};
        for (double& c : joint.centroid)
            c /= joint.measure;
        // The set is accepted or refused as a whole; no subsets are tried, so one further entity
        // inside the box changes the sums and can prevent the match.
        return same(a, joint, dim) ? within : Tags{};
    }
};

Tags allTags(const Inventory& inv, int dim)
{
    Tags t;
    for (const InventoryEntity& e : inv.entities[dim])
        t.push_back(e.tag);
    return t;
}

// dim is the dimension of the given tags; the result lies one lower. The set keeps an entity
// shared by two parents, such as a curve between adjacent faces, from appearing twice, and puts
// the tags in ascending order. Tags without an entity are skipped.
Tags childrenOf(const Inventory& inv, int dim, const Tags& tags)
{
    std::set<std::int64_t> out;
    for (const std::int64_t tag : tags)
        if (const InventoryEntity* e = inv.find(dim, tag))
            out.insert(e->children.begin(), e->children.end());
    return {out.begin(), out.end()};
}

// Takes the tags by value, so sorting and removing duplicates leaves the caller's list as it was.
Value tagList(Tags tags)
{
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    Value a = Value::array();
    for (const std::int64_t t : tags)
        a.push_back(static_cast<long long>(t));
    return a;
}

// One body instance with its placed entities (positions in the expansion).
struct PlacedBody {
    kor::cadassembly::BodyInstance instance;
    std::array<std::vector<std::size_t>, 3> entities; // points, curves, faces owned
    // Points into the expanded geometry, which must stay alive and unchanged as long as the body
    // is used.
    const kor::cadassembly::Entity* solid = nullptr;
    Tags domains;                            // matched domain tags
    std::map<std::size_t, Tags> faceMatches; // 2-D: face position -> tags
    std::string status = "unmapped";
};

std::vector<PlacedBody> placeBodies(const std::vector<kor::cadassembly::BodyInstance>& instances,
                                    const kor::cadassembly::Geometry& g)
{
    std::vector<PlacedBody> bodies;
    // Maps to positions, not pointers, because the vector may move its elements while it grows.
    std::map<std::string, std::size_t> byID;
    for (const auto& b : instances) {
        byID[b.ID] = bodies.size();
        bodies.push_back({b, {}, nullptr, {}, {}, "unmapped"});
    }
    for (int dim = 0; dim < 3; ++dim)
        for (std::size_t i = 0; i < g.Entities[dim].size(); ++i)
            for (const std::string& owner : g.Entities[dim][i].Owners)
                if (const auto it = byID.find(owner); it != byID.end())
                    bodies[it->second].entities[dim].push_back(i);
    // Iterates by reference because the address of the element is kept. Only a solid's first owner
    // receives it.
    for (const auto& solid : g.Entities[3])
        if (const auto it = byID.find(solid.Owners.empty() ? "" : solid.Owners[0]);
            it != byID.end())
            bodies[it->second].solid = &solid;
    return bodies;
}

void matchDomains(const Matcher& m, const kor::cadassembly::Geometry& g, PlacedBody& b)
{
    if (m.inv.modelDimension == 3) {
        // Without a solid the domains stay empty, and the body remains "unmapped".
        if (b.solid)
            b.domains = m.matchSet(propsOf(*b.solid), 3, allTags(m.inv, 3));
        return;
    }
    std::set<std::int64_t> domains;
    for (const std::size_t face : b.entities[2]) {
        Tags tags = m.matchSet(propsOf(g.Entities[2][face]), 2, allTags(m.inv, 2));
        // One face without a match leaves the whole body without domains. Face matches recorded
        // before this point stay behind, but linkOf reads them only for exact bodies.
        if (tags.empty())
            return;
        // The insert has to come before the move below, which empties tags.
        domains.insert(tags.begin(), tags.end());
        b.faceMatches[face] = std::move(tags);
    }
    b.domains.assign(domains.begin(), domains.end());
}

// Must run after every body has its domains, since each status depends on the claims of the
// others. Domains are compared as lists, which works because both branches of matchDomains deliver
// them in ascending order.
void settleStatuses(std::vector<PlacedBody>& bodies)
{
    std::map<std::int64_t, std::vector<std::size_t>> claims;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        for (const std::int64_t d : bodies[i].domains)
            claims[d].push_back(i);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        PlacedBody& b = bodies[i];
        if (b.domains.empty())
            continue;
        b.status = "exact";
        // "non_separable" sticks once set, whatever the order of claims. Bodies with {1} and {1}
        // both become "ambiguous"; {1, 2} and {2, 3} both become "non_separable". With {1, 2}, {1,
        // 2} and {2}, the first is "ambiguous" after domain 1 and turns "non_separable" when the
        // third body appears at domain 2.
        for (const std::int64_t d : b.domains)
            for (const std::size_t other : claims[d])
                if (other != i)
                    b.status = (b.status != "non_separable" && bodies[other].domains == b.domains)
                                   ? "ambiguous"
                                   : "non_separable";
    }
}

// A non-empty otherwise is the status given to every entity, with no tags and without calling
// match. When it is empty, match decides for each entity, so an exact body can still have single
// entities marked "unmapped".
Value entityLinks(const char* key, const std::vector<std::size_t>& placed,
                  const std::vector<kor::cadassembly::Entity>& list,
                  const std::function<Tags(std::size_t)>& match, const std::string& otherwise)
{
    Value out = Value::array();
    for (const std::size_t i : placed) {
        Tags tags = otherwise.empty() ? match(i) : Tags{};
        Value x = Value::record();
        // The document carries the entity's own id; i is only its position in the expansion.
        x.set(key, static_cast<unsigned long long>(list[i].Ref.EntityID));
        x.set("status", !otherwise.empty() ? otherwise : tags.empty() ? "unmapped" : "exact");
        x.set("source_tags", tagList(tags));
        out.push_back(x);
    }
    return out;
}

Value linkOf(const Matcher& m, const kor::cadassembly::Geometry& g, const PlacedBody& b)
{
    const Inventory& inv = m.inv;
    const bool exact = b.status == "exact";
    const bool volumes = inv.modelDimension == 3;
    // The three lists descend from the matched domains: faces, their curves, then the points of
    // those. They serve as candidates below, so a coincident entity that belongs only to another
    // domain is not picked up.
    const Tags faces = exact ? (volumes ? childrenOf(inv, 3, b.domains) : b.domains) : Tags{};
    const Tags curves = exact ? childrenOf(inv, 2, faces) : Tags{};
    const Tags points = exact ? childrenOf(inv, 1, curves) : Tags{};
    Value instance = Value::record();
    instance.set("id", b.instance.ID);
    Value path = Value::array();
    for (const std::string& p : b.instance.OccurrencePath)
        path.push_back(p);
    instance.set("occurrence_path", path);
    instance.set("definition_id", b.instance.DefinitionID);
    instance.set("body_id", static_cast<unsigned long long>(b.instance.BodyID));
    Value link = Value::record();
    link.set("body_instance", instance);
    link.set("status", b.status);
    // The domains claimed by a body that is not exact are left out; only its status shows the
    // conflict.
    link.set("target_source_tags", tagList(exact ? b.domains : Tags{}));
    link.set("boundary_source_tags", tagList(exact ? (volumes ? faces : curves) : Tags{}));
    const std::string otherwise = exact ? "" : b.status;
    link.set("faces", entityLinks(
                          "face_id", b.entities[2], g.Entities[2],
                          [&](std::size_t i) {
                              if (!volumes) {
                                  // In 2-D the faces are the domains themselves, so the matches
                                  // found by matchDomains are reused.
                                  const auto it = b.faceMatches.find(i);
                                  return it == b.faceMatches.end() ? Tags{} : it->second;
                              }
                              return m.matchSet(propsOf(g.Entities[2][i]), 2, faces);
                          },
                          otherwise));
    // For other bodies the "curves" and "points" keys are absent, while "faces" is still written
    // with the body's status.
    if (exact) {
        link.set("curves", entityLinks(
                               "curve_id", b.entities[1], g.Entities[1],
                               [&](std::size_t i) {
                                   return m.matchSet(propsOf(g.Entities[1][i]), 1, curves);
                               },
                               ""));
        link.set("points", entityLinks(
                               "point_id", b.entities[0], g.Entities[0],
                               [&](std::size_t i) {
                                   return m.matchSet(propsOf(g.Entities[0][i]), 0, points);
                               },
                               ""));
    }
    return link;
}

// Gives an empty string when identity is not an object, the key is missing or its value is not a
// string.
std::string textOf(const Value& identity, const char* key)
{
    const Value* v = identity.is_object() ? identity.find(key) : nullptr;
    return v && v->is_string() ? v->text() : std::string();
}

} // namespace

kor::Result<Value> reconcile(const std::string& assemblyManifest, const Inventory& inventory,
                             const Value& identity)
{
    const auto instances = kor::cadassembly::listBodyInstances(assemblyManifest);
    if (instances.err)
        return {{}, Error::wrap("read CAD assembly", instances.err)};
    const auto g = kor::cadassembly::ExpandGeometry(assemblyManifest);
    if (g.err)
        return {{}, Error::wrap("read CAD assembly", g.err)};
    // Parsed again only to read the artifact id; the instances and the geometry come from the two
    // calls above.
    const auto parsed = kor::json::parse(assemblyManifest);
    const Value* artifact =
        parsed.value.is_object() ? parsed.value.find("assemblyArtifactId") : nullptr;
    const Matcher m{inventory, kMatchTolerance * inventory.diagonal};
    std::vector<PlacedBody> bodies = placeBodies(instances.value, g.value);
    for (PlacedBody& b : bodies)
        matchDomains(m, g.value, b);
    settleStatuses(bodies);

    const int domainDim = inventory.modelDimension == 3 ? 3 : 2;
    std::map<std::string, int> counts;
    std::set<std::int64_t> owned;
    Value links = Value::array();
    for (const PlacedBody& b : bodies) {
        ++counts[b.status];
        // Only exact bodies own their domains, so a domain claimed by ambiguous or non-separable
        // bodies is listed among the orphans.
        if (b.status == "exact")
            owned.insert(b.domains.begin(), b.domains.end());
        links.push_back(linkOf(m, g.value, b));
    }
    Tags orphans;
    for (const InventoryEntity& e : inventory.entities[domainDim])
        if (!owned.count(e.tag))
            orphans.push_back(e.tag);
    Value stats = Value::record();
    stats.set("body_instances", static_cast<long long>(bodies.size()));
    stats.set("topology_entities", static_cast<long long>(inventory.entities[domainDim].size()));
    // Indexing the map yields 0 for a status that no body has, so all four keys are present and
    // add up to "body_instances".
    for (const char* status : {"exact", "unmapped", "ambiguous", "non_separable"})
        stats.set(status, counts[status]);
    stats.set("orphan_target_source_tags", tagList(orphans));
    Value id = Value::record();
    id.set("generation_id", textOf(identity, "generation_id"));
    id.set("source_sha256", textOf(identity, "source_sha256"));
    id.set("assembly_artifact_id",
           artifact && artifact->is_string() ? artifact->text() : std::string());
    id.set("topology_hash", textOf(identity, "topology_hash"));
    Value doc = Value::record();
    doc.set("format", kLinksFormat);
    doc.set("identity", id);
    doc.set("model_dimension", inventory.modelDimension);
    doc.set("statistics", stats);
    doc.set("links", links);
    return {std::move(doc), Error()};
}

} // namespace ombrelix::inspector
