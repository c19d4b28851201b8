// Use resolution: a picked face, body or part instance of a view becomes
// the solver tags it stands for, by the exact topology links; any other
// mapping fails with its fixed reason code.
#include "detail/module_state.h"

namespace kor::cadassembly {

namespace {

using detail::mappingRank;
using detail::mappingReason;

// Turns a node of the current view into a use target for one of three intents, or into an error.
// Module::Resolve first checks that the view is current and its files ready, then loads the
// projection and chooses by node kind. A face goes to resolveFace, which reads the link of its
// parent body; a body or part instance goes to resolveBodies, which needs an exact link for each
// body involved. Only the mesh intent pairs tags with a dimension, through entitiesOf.
std::vector<TopologyEntity> entitiesOf(int dimension, const std::vector<std::int64_t>& tags)
{
    std::vector<TopologyEntity> out;
    for (const std::int64_t tag : tags)
        out.push_back({dimension, tag});
    return out;
}

// The caller must have checked that the node has a display reference with a face ID, since both
// are dereferenced here. The parent ID must be the body instance ID under which the link is
// stored.
Result<UseTarget> resolveFace(const assemblyProjection& p, const Node& node,
                              const std::string& intent)
{
    const auto link = p.links.find(node.ParentID);
    if (link == p.links.end())
        return {{}, Error::make("mapping_unresolved")};
    for (const detail::faceLink& f : link->second.faces) {
        // The sign is tested before the cast, because -1 would turn into the largest unsigned
        // value and could match a real ID.
        if (f.face_id < 0 || static_cast<std::uint64_t>(f.face_id) != *node.DisplayRef->FaceID)
            continue;
        if (f.status != "exact" || f.source_tags.empty())
            return {{}, Error::make(mappingReason(f.status))};
        const std::vector<std::int64_t> tags = detail::sortedUnique(f.source_tags);
        UseTarget t;
        // The model dimension decides what a face can be: a boundary to pick in 3D, a domain in
        // 2D. A boundary pick on a 2D face therefore ends in the error.
        if (p.modelDimension == 3 && intent == "boundary_pick")
            t = {"pick_seed", "boundary", {}, tags, {}};
        else if (p.modelDimension == 2 && intent == "material_domain")
            t = {"direct_scope", "domain", tags, {}, {}};
        else if (p.modelDimension == 2 && intent == "mesh_domain")
            t = {"mesh_seed", "", {}, {}, entitiesOf(2, tags)};
        else
            return {{}, Error::make("unsupported CAD face use intent")};
        return {std::move(t), Error()};
    }
    return {{}, Error::make("mapping_unresolved")};
}

// All or nothing: a single body without a usable exact link fails the request, so a part never
// resolves to only some of its domains.
Result<UseTarget> resolveBodies(const assemblyProjection& p, const std::vector<std::string>& bodies,
                                const std::string& intent)
{
    // Also reached for a part instance with no recorded bodies, which would otherwise give a
    // target without tags.
    if (bodies.empty())
        return {{}, Error::make("mapping_unresolved")};
    std::vector<std::int64_t> domains, boundaries;
    std::string kept;
    for (const std::string& id : bodies) {
        const auto link = p.links.find(id);
        if (link != p.links.end() && link->second.status == "exact" &&
            !link->second.target_source_tags.empty()) {
            domains.insert(domains.end(), link->second.target_source_tags.begin(),
                           link->second.target_source_tags.end());
            boundaries.insert(boundaries.end(), link->second.boundary_source_tags.begin(),
                              link->second.boundary_source_tags.end());
            continue;
        }
        const std::string reason =
            link == p.links.end() ? "mapping_unresolved" : mappingReason(link->second.status);
        // Keeps the highest-ranked reason over all bodies, and the first one on a tie. Each reason
        // must rank above the empty string, or the failure would be lost and the remaining bodies'
        // tags returned.
        if (mappingRank(reason) > mappingRank(kept))
            kept = reason;
    }
    if (!kept.empty())
        return {{}, Error::make(kept)};
    // Bodies of one part can share a boundary face, so the joined lists may hold repeats.
    domains = detail::sortedUnique(std::move(domains));
    boundaries = detail::sortedUnique(std::move(boundaries));
    UseTarget t;
    if (intent == "material_domain") {
        t = {"direct_scope", "domain", domains, {}, {}};
    } else if (intent == "boundary_pick") {
        t = {"pick_seed", "boundary", {}, boundaries, {}};
    } else if (intent == "mesh_domain") {
        t = {"mesh_seed", "", {}, {}, entitiesOf(p.modelDimension, domains)};
    } else {
        return {{}, Error::make("unsupported CAD assembly use intent")};
    }
    return {std::move(t), Error()};
}

} // namespace

Result<UseTarget> Module::Resolve(const Context& ctx, const GenerationRef& ref,
                                  const std::string& requestedView, const std::string& nodeID,
                                  const std::string& intent)
{
    const auto source = sources_->Resolve(ctx, ref);
    if (source.err)
        return {{}, source.err};
    // The view ID is worked out again from the current source, so a node picked in an older view
    // is refused before its ID is looked up in newer data.
    if (requestedView != detail::viewID(source.value))
        return {{}, Error::make("stale_generation")};
    if (!detail::ready(config_, source.value))
        return {{}, Error::make("mapping_unresolved")};
    const auto projection = detail::loadProjection(config_, source.value);
    if (projection.err)
        return {{}, projection.err};
    const assemblyProjection& p = projection.value;
    const auto it = p.nodes.find(nodeID);
    if (it == p.nodes.end())
        return {{}, Error::make("CAD assembly node not found")};
    const Node& node = it->second;
    // This test guards the dereferences in resolveFace. A face node without a face ID falls
    // through to the last error.
    if (node.Kind == "cad_face" && node.DisplayRef && node.DisplayRef->FaceID)
        return resolveFace(p, node, intent);
    // A single body is passed as a list of one, so it follows the same rules as a part.
    if (node.Kind == "body_instance")
        return resolveBodies(p, {node.ID}, intent);
    if (node.Kind == "part_instance") {
        const auto bodies = p.bodyInstances.find(node.ID);
        return resolveBodies(
            p, bodies == p.bodyInstances.end() ? std::vector<std::string>{} : bodies->second,
            intent);
    }
    return {{}, Error::make("CAD assembly node cannot be used for CAE authoring")};
}

} // namespace kor::cadassembly
