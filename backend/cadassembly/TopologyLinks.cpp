// The check of a topology links document before a run publishes it: format
// and identities, one link per body instance of the assembly, known tags,
// exact links that own their domains alone and list exactly the boundary
// faces of those domains, face mappings inside their body's topology, and
// statistics that agree with the links.
#include "detail/module_state.h"

#include "JsonText.h"
#include "QuotedText.h"

#include <algorithm>
#include <map>
#include <set>

namespace kor::cadassembly::detail {

namespace {

// Decodes a links document and checks it against the current geometry and the assembly's body
// instances, stopping at the first rule that fails. validateLinks handles the document-wide rules
// and passes each exact link to checkExact, which compares it with the sets built by setsOf and
// then hands its faces to checkFaces. One set of owned domains lives through the whole link loop:
// checkExact claims domains in it, and whatever stays unclaimed must equal the reported orphans.
// Links with another status have only their ID, status and domain tags checked.
constexpr const char* kLinksFormat = "ombrelix-cad-topology-links-v1";

bool knownStatus(const std::string& s)
{
    return s == "exact" || s == "unmapped" || s == "ambiguous" || s == "non_separable";
}

// Takes its own copy because the test sorts: 4, 7, 4 becomes 4, 4, 7, and the equal neighbours
// show the repeat. The caller's order is untouched.
bool hasRepeats(std::vector<std::int64_t> values)
{
    std::sort(values.begin(), values.end());
    return std::adjacent_find(values.begin(), values.end()) != values.end();
}

struct sourceSets {
    std::set<std::int64_t> domains, boundaries;
    std::map<std::int64_t, std::set<std::int64_t>> adjacency; // domain -> faces
};

sourceSets setsOf(const Source& s)
{
    sourceSets out;
    out.domains.insert(s.DomainTags.begin(), s.DomainTags.end());
    out.boundaries.insert(s.FaceTags.begin(), s.FaceTags.end());
    // Turns the face-to-volumes map around into domain-to-faces. A face listed with volumes 1 and
    // 2 is filed under both, so an interface counts as a boundary of each side. Volumes that are
    // not domain tags are dropped.
    for (const auto& [face, volumes] : s.FaceVolumes)
        for (const std::int64_t v : volumes)
            if (out.domains.count(v))
                out.adjacency[v].insert(face);
    return out;
}

Error checkFaces(const bodyLink& link, const std::set<std::int64_t>& allowed)
{
    std::set<std::int64_t> seen;
    for (const faceLink& f : link.faces) {
        // IDs start at 1, and the insert both tests for a repeat and records the ID. An entry left
        // at the default 0 is refused here.
        if (f.face_id < 1 || !seen.insert(f.face_id).second)
            return Error::make("invalid or duplicate face mapping");
        if (!knownStatus(f.status))
            return Error::make("invalid face mapping status");
        if (f.status == "exact" && f.source_tags.empty())
            return Error::make("exact face mapping is empty");
        // Runs for every status, so even an ambiguous face may only name tags from the allowed
        // set.
        for (const std::int64_t tag : f.source_tags)
            if (!allowed.count(tag))
                return Error::make("face mapping is outside its body topology");
    }
    return Error();
}

Error checkExact(const bodyLink& link, const sourceSets& sets, int modelDimension,
                 std::set<std::int64_t>& owned)
{
    if (link.target_source_tags.empty())
        return Error::make("exact CAD topology link must reference at least one domain");
    if (hasRepeats(link.target_source_tags))
        return Error::make("exact CAD topology link contains duplicate domains");
    std::set<std::int64_t> expected;
    // Repeats within this link were refused above, so a failed insert here means that an earlier
    // exact link already claimed the domain.
    for (const std::int64_t domain :
         std::set<std::int64_t>(link.target_source_tags.begin(), link.target_source_tags.end())) {
        if (!owned.insert(domain).second)
            return Error::make("exact domain " + std::to_string(domain) +
                               " is owned by more than one body instance");
        // The expected boundary is a plain union: domains with faces {5, 6} and {6, 7} need {5, 6,
        // 7}, with the shared face 6 kept. A domain without adjacent faces adds nothing, so the
        // expected set can be empty.
        if (const auto it = sets.adjacency.find(domain); it != sets.adjacency.end())
            expected.insert(it->second.begin(), it->second.end());
    }
    if (hasRepeats(link.boundary_source_tags))
        return Error::make("exact CAD topology link contains duplicate boundaries");
    for (const std::int64_t tag : link.boundary_source_tags)
        if (!sets.boundaries.count(tag))
            return Error::make("CAD topology link references unknown boundary " +
                               std::to_string(tag));
    // Compared as sets, so the order in the document is free. Repeats had to be refused
    // beforehand, because the set would hide them.
    if (std::set<std::int64_t>(link.boundary_source_tags.begin(),
                               link.boundary_source_tags.end()) != expected)
        return Error::make("CAD topology link boundary adjacency differs for exact domains");
    // In a 2D model a face stands for a domain itself, so its tags must come from the link's
    // domains; otherwise they must be among its boundary faces.
    const std::vector<std::int64_t>& allowed =
        modelDimension == 2 ? link.target_source_tags : link.boundary_source_tags;
    return checkFaces(link, std::set<std::int64_t>(allowed.begin(), allowed.end()));
}

} // namespace

Error validateLinks(std::string_view bytes, const std::string& assemblyArtifact,
                    const std::set<std::string>& bodyInstances, const Source& s)
{
    const auto parsed = json::parse(bytes);
    // A parse error is put into an empty result, so that parse and decode failures share the one
    // wrapped message below.
    const auto decoded =
        parsed.err ? Result<linksDocument>{{}, parsed.err} : decodeLinks(parsed.value);
    if (decoded.err)
        return Error::wrap("decode CAD topology links", decoded.err);
    const linksDocument& doc = decoded.value;
    if (doc.format != kLinksFormat)
        return Error::make("unsupported CAD topology links format " + kor::quoted(doc.format));
    if (doc.generation_id != s.Geometry.GenerationID || doc.source_sha256 != s.SHA256 ||
        doc.assembly_artifact_id != assemblyArtifact || doc.topology_hash != s.TopologyHash)
        return Error::make("CAD topology link identities do not match current geometry");
    const sourceSets sets = setsOf(s);
    std::map<std::string, std::int64_t> counts;
    std::set<std::string> seen;
    std::set<std::int64_t> owned;
    for (const bodyLink& link : doc.links) {
        if (link.id.empty())
            return Error::make("CAD topology link has an empty body instance ID");
        if (!seen.insert(link.id).second)
            return Error::make("CAD topology links contain duplicate body instance " + link.id);
        if (!knownStatus(link.status))
            return Error::make("CAD topology link has invalid status " + kor::quoted(link.status));
        ++counts[link.status];
        // Must come before checkExact, so that the owned set only ever holds known domains.
        for (const std::int64_t tag : link.target_source_tags)
            if (!sets.domains.count(tag))
                return Error::make("CAD topology link references unknown domain " +
                                   std::to_string(tag));
        if (link.status == "exact")
            if (Error e = checkExact(link, sets, s.ModelDimension, owned))
                return e;
    }
    const linksStatistics& st = doc.statistics;
    // A status that no link uses reads as 0 from the map, so the document must report 0 for it
    // too.
    if (st.body_instances != static_cast<std::int64_t>(doc.links.size()) ||
        st.topology_entities != static_cast<std::int64_t>(sets.domains.size()) ||
        st.exact != counts["exact"] || st.unmapped != counts["unmapped"] ||
        st.ambiguous != counts["ambiguous"] || st.non_separable != counts["non_separable"])
        return Error::make("CAD topology link statistics do not match links");
    // Equal sizes alone would accept {a, b} for {a, c}. Together with the lookup of every expected
    // ID below, they prove that both sets are the same.
    if (seen.size() != bodyInstances.size())
        return Error::make("CAD topology links do not cover all assembly body instances");
    for (const std::string& id : bodyInstances)
        if (!seen.count(id))
            return Error::make("CAD topology links are missing assembly body instance " + id);
    // Only exact links claim domains. With domains 1, 2, 3 and exact links owning 1 and 3, the
    // reported orphans must be 2, even if an ambiguous link names domain 2.
    std::set<std::int64_t> orphans;
    for (const std::int64_t d : sets.domains)
        if (!owned.count(d))
            orphans.insert(d);
    if (orphans != std::set<std::int64_t>(st.orphan_target_source_tags.begin(),
                                          st.orphan_target_source_tags.end()))
        return Error::make("CAD topology orphan domains do not match links");
    return Error();
}

} // namespace kor::cadassembly::detail
