// The assembly projection and use resolution on published files: node ids
// of a two-level assembly with a repeated part, the capabilities and
// reasons the links give each node, and picks on faces, bodies and
// occurrences turned into targets or the fixed reason codes.
#include "detail/module_state.h"
#include "module_fixture.h"

#include <gtest/gtest.h>

namespace kor::cadassembly {
namespace {

using namespace fixture;

// Links of the fixture: the left copy exact over domain 5 with boundaries
// 11 and 12 (face 7 exact on 11, face 10 ambiguous); the right copy
// ambiguous.
std::string fixtureLinks()
{
    // The ids use percent-encoding: definition "D 1" becomes D%201 and occurrence "o/2" becomes
    // o%2F2, so a slash inside a name is not read as a step of the path. The boundary tags are
    // listed as 12 then 11 on purpose for the pick cases below, which expect them back in
    // ascending order.
    return R"({"format":"ombrelix-cad-topology-links-v1","model_dimension":3,"links":[
 {"body_instance":{"id":"body-instance:o1/p/definition:D%201/body:3","definition_id":"D 1"},"status":"exact",
  "target_source_tags":[5],"boundary_source_tags":[12,11],
  "faces":[{"face_id":7,"status":"exact","source_tags":[11]},{"face_id":10,"status":"ambiguous","source_tags":[]}]},
 {"body_instance":{"id":"body-instance:o%2F2/p/definition:D%201/body:3","definition_id":"D 1"},"status":"ambiguous",
  "target_source_tags":[],"boundary_source_tags":[]}]})";
}

// Runs the module over files the tests write straight into its cache folder, so no extraction has
// to take place. The resolver is shared with the module: a change to resolver->source is what the
// module sees at its next call.
class ProjectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("kor-cad-projection-");
        ASSERT_FALSE(root.empty());
        resolver = std::make_shared<FakeResolver>();
        resolver->source = fixtureSource(root);
        // These settings must equal config(), because the tests use config() to work out where the
        // module will look for its files.
        auto made = New({root + "/cache", root}, resolver, std::make_shared<FakeExtractor>(),
                        std::make_shared<FakeLinker>());
        ASSERT_FALSE(made.err);
        module = std::move(made.module);
    }
    void TearDown() override
    {
        // The module goes before its folder, so nothing it holds can still use the cache while
        // that is deleted.
        module.reset();
        std::filesystem::remove_all(root);
    }
    Config config() const { return {root + "/cache", root}; }
    // Writes the manifest and, on request, the links file. Without links the dimension argument is
    // ignored and the source's topology fields stay as they are, so a test that goes from links to
    // no links must first reset the source.
    void publish(bool withLinks, int dimension = 3)
    {
        Source& s = resolver->source;
        if (withLinks) {
            s.TopologyHash = "topo1";
            s.ModelDimension = dimension;
        }
        // The source gets its topology fields before this point because both path helpers take the
        // source as input; changing it afterwards could leave the files where the module does not
        // look.
        writeText(detail::baseDir(config(), s) + "/cad_assembly.json", twoLevelAssembly());
        if (withLinks)
            writeText(detail::linksPath(config(), s), fixtureLinks());
    }

    std::string root;
    std::shared_ptr<FakeResolver> resolver;
    std::unique_ptr<Module> module;
};

TEST_F(ProjectionTest, NodeIDsEncodeTheOccurrencePathOfEachCopy)
{
    publish(false);
    const auto view = module->Get(Context::background(), resolver->source.Geometry);
    ASSERT_FALSE(view.err) << view.err.text();
    const View& v = view.value;
    EXPECT_EQ(v.RootNodeIDs, std::vector<std::string>{"document:@root"});
    // Eleven ids: the root, and for both copies of "sub" its own occurrence, the part, the body
    // and two faces (1 + 2 x 5). The part is defined once in the manifest but gets a node per
    // occurrence path.
    const std::vector<std::string> ids = {
        "document:@root",
        "occurrence:o1/definition:sub",
        "occurrence:o1/p/definition:D%201",
        "body-instance:o1/p/definition:D%201/body:3",
        "body-instance:o1/p/definition:D%201/body:3/face:10",
        "body-instance:o1/p/definition:D%201/body:3/face:7",
        "occurrence:o%2F2/definition:sub",
        "occurrence:o%2F2/p/definition:D%201",
        "body-instance:o%2F2/p/definition:D%201/body:3",
        "body-instance:o%2F2/p/definition:D%201/body:3/face:10",
        "body-instance:o%2F2/p/definition:D%201/body:3/face:7",
    };
    // The equal size and the lookups together prove the exact set: the listed ids are distinct, so
    // a surplus node would break the count and a missing one its lookup.
    EXPECT_EQ(v.Nodes.size(), ids.size());
    for (const std::string& id : ids)
        EXPECT_TRUE(v.Nodes.count(id)) << id;
    const Node& document = v.Nodes.at("document:@root");
    EXPECT_EQ(document.Name, "Fixture");
    // Children are ordered by their encoded ids: '%' sorts before '1', so o%2F2 comes ahead of o1.
    EXPECT_EQ(*document.Children, (std::vector<std::string>{"occurrence:o%2F2/definition:sub",
                                                            "occurrence:o1/definition:sub"}));
    const Node& left = v.Nodes.at("occurrence:o1/definition:sub");
    EXPECT_EQ(left.Kind, "assembly_instance");
    EXPECT_EQ(left.Name, "Sub") << "an occurrence without a name takes its definition's";
    EXPECT_EQ(v.Nodes.at("occurrence:o%2F2/definition:sub").Name, "Right");
    const Node& part = v.Nodes.at("occurrence:o1/p/definition:D%201");
    EXPECT_EQ(part.Kind, "part_instance");
    EXPECT_EQ(part.ReasonCode, "mapping_unresolved") << "no links file: its bodies have no links";
    const Node& body = v.Nodes.at(kLeftBody);
    EXPECT_EQ(body.Name, "Body 3");
    EXPECT_EQ(body.ReasonCode, "") << "without links a body carries no reason";
    EXPECT_EQ(*body.Children, (std::vector<std::string>{std::string(kLeftBody) + "/face:10",
                                                        std::string(kLeftBody) + "/face:7"}))
        << "children sort as text";
    // The path holds the occurrence ids as separate steps, where the node id joins them with
    // slashes.
    EXPECT_EQ(body.DisplayRef->OccurrencePath, (std::vector<std::string>{"o1", "p"}));
    // With no links, the face and the part carry the reason while the body between them has none,
    // so a caller cannot learn of the missing mapping from the body node alone.
    EXPECT_EQ(v.Nodes.at(std::string(kLeftBody) + "/face:7").ReasonCode, "mapping_unresolved");
    // A leaf has no child list at all, which differs from an empty one; code that dereferences
    // Children must test it first.
    EXPECT_FALSE(v.Nodes.at(std::string(kLeftBody) + "/face:7").Children);
    EXPECT_EQ(v.State.Assembly, "ready");
    EXPECT_EQ(v.State.TopologyLinks, "missing");
    EXPECT_EQ(v.Resources, std::vector<std::string>{"cad_assembly.json"});
}

// The same assembly as above, now with links. A part takes over the outcome of its body: the left
// copy is usable throughout, the right copy is ambiguous. The sub-assembly and the root offer
// nothing and give no reason, since no mapping is expected of them.
TEST_F(ProjectionTest, LinksGiveCapabilitiesAndReasons)
{
    publish(true);
    const auto view = module->Get(Context::background(), resolver->source.Geometry);
    ASSERT_FALSE(view.err) << view.err.text();
    const auto& nodes = view.value.Nodes;
    struct Case {
        std::string id;
        NodeCapabilities caps;
        std::string reason;
    };
    // In this 3-D model face 7 can serve as a boundary but not as a domain. Face 10 is ambiguous
    // although its body is exact, so a face is judged by its own link and not by that of its body.
    const Case cases[] = {
        {kLeftBody, {true, true, true}, ""},
        {std::string(kLeftBody) + "/face:7", {false, true, false}, ""},
        {std::string(kLeftBody) + "/face:10", {false, false, false}, "mapping_ambiguous"},
        {"occurrence:o1/p/definition:D%201", {true, true, true}, ""},
        {kRightBody, {false, false, false}, "mapping_ambiguous"},
        {"occurrence:o%2F2/p/definition:D%201", {false, false, false}, "mapping_ambiguous"},
        {"occurrence:o1/definition:sub", {false, false, false}, ""},
        {"document:@root", {false, false, false}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Node& n = nodes.at(c.id);
        EXPECT_EQ(n.Capabilities.MaterialDomain, c.caps.MaterialDomain);
        EXPECT_EQ(n.Capabilities.BoundaryPick, c.caps.BoundaryPick);
        EXPECT_EQ(n.Capabilities.MeshDomain, c.caps.MeshDomain);
        EXPECT_EQ(n.ReasonCode, c.reason);
    }
    EXPECT_EQ(view.value.State.TopologyLinks, "ready");
}

// Turns a result into one line of text so that a case can state its outcome as a string: s marks
// source tags, b allowed boundary tags, and e an entity as dimension:tag. An error gives its text
// alone.
std::string describe(const Result<UseTarget>& r)
{
    if (r.err)
        return r.err.text();
    // The space is added even when EntityLevel is empty, which is why the mesh seeds below are
    // expected with two spaces, as in "mesh_seed  e2:11".
    std::string out = r.value.Kind + " " + r.value.EntityLevel;
    for (const auto t : r.value.SourceTags)
        out += " s" + std::to_string(t);
    for (const auto t : r.value.AllowedSourceTags)
        out += " b" + std::to_string(t);
    for (const auto& e : r.value.Entities)
        out += " e" + std::to_string(e.EntityDim) + ":" + std::to_string(e.SourceTag);
    return out;
}

TEST_F(ProjectionTest, PicksResolveToTargetsOrReasonCodes)
{
    struct Case {
        int dimension;
        std::string node, intent, expected;
    };
    const std::string face7 = std::string(kLeftBody) + "/face:7";
    // The model dimension decides what a face may be: tag 11 of face 7 is a boundary in 3-D, but a
    // domain and a mesh entity of dimension 2 in 2-D. A body's mesh entity follows the dimension
    // too, so tag 5 gives e3:5 or e2:5. Unknown intents and unusable nodes get fixed texts.
    const Case cases[] = {
        {3, face7, "boundary_pick", "pick_seed boundary b11"},
        {3, face7, "material_domain", "unsupported CAD face use intent"},
        {2, face7, "material_domain", "direct_scope domain s11"},
        {2, face7, "mesh_domain", "mesh_seed  e2:11"},
        {2, face7, "boundary_pick", "unsupported CAD face use intent"},
        {3, std::string(kLeftBody) + "/face:10", "boundary_pick", "mapping_ambiguous"},
        {3, kLeftBody, "material_domain", "direct_scope domain s5"},
        {3, kLeftBody, "boundary_pick", "pick_seed boundary b11 b12"},
        {3, kLeftBody, "mesh_domain", "mesh_seed  e3:5"},
        {2, kLeftBody, "mesh_domain", "mesh_seed  e2:5"},
        {3, kLeftBody, "colour", "unsupported CAD assembly use intent"},
        {3, "occurrence:o1/p/definition:D%201", "material_domain", "direct_scope domain s5"},
        {3, "occurrence:o%2F2/p/definition:D%201", "material_domain", "mapping_ambiguous"},
        {3, kRightBody, "mesh_domain", "mapping_ambiguous"},
        {3, "occurrence:o1/definition:sub", "material_domain",
         "CAD assembly node cannot be used for CAE authoring"},
        {3, "document:@root", "material_domain",
         "CAD assembly node cannot be used for CAE authoring"},
        {3, "body-instance:nowhere", "material_domain", "CAD assembly node not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node + " " + c.intent + " in " + std::to_string(c.dimension) + "-D");
        // The links text says model_dimension 3 in every case, so the 2-D outcomes come from the
        // source's ModelDimension that this call sets.
        publish(true, c.dimension);
        // Taken after publish, which may have changed the source the view id is derived from; an
        // id from before could be refused as stale.
        const std::string view = detail::viewID(resolver->source);
        EXPECT_EQ(describe(module->Resolve(Context::background(), resolver->source.Geometry, view,
                                           c.node, c.intent)),
                  c.expected);
    }
}

TEST_F(ProjectionTest, StaleViewsAndSourcesWithoutLinksAreRefused)
{
    publish(true);
    const std::string view = detail::viewID(resolver->source);
    // The geometry reference, the node and the published files stay the same. The new content hash
    // alone makes the earlier view id out of date.
    resolver->source.SHA256 = std::string(64, 'd');
    EXPECT_EQ(module
                  ->Resolve(Context::background(), resolver->source.Geometry, view, kLeftBody,
                            "material_domain")
                  .err.text(),
              "stale_generation")
        << "a view id from before the CAD file changed";
    // Puts back the original hash and drops the topology fields set by the first publish. The
    // links file written then is still on disk, yet the pick is unresolved because the source no
    // longer refers to it.
    resolver->source = fixtureSource(root);
    publish(false);
    EXPECT_EQ(module
                  ->Resolve(Context::background(), resolver->source.Geometry,
                            detail::viewID(resolver->source), kLeftBody, "material_domain")
                  .err.text(),
              "mapping_unresolved");
}

TEST_F(ProjectionTest, AMissingDefinitionFailsTheView)
{
    std::string manifest = twoLevelAssembly();
    // This text must occur in the fixture's manifest. If it did not, find would return npos and
    // replace would throw, so the test cannot pass on an unchanged manifest.
    const std::string use = "\"definitionId\":\"D 1\",\"name\":\"\"";
    manifest.replace(manifest.find(use), use.size(), "\"definitionId\":\"gone\",\"name\":\"\"");
    // Written by hand because publish would store the intact manifest. One dangling reference
    // fails the whole view instead of leaving out a node.
    writeText(detail::baseDir(config(), resolver->source) + "/cad_assembly.json", manifest);
    EXPECT_EQ(module->Get(Context::background(), resolver->source.Geometry).err.text(),
              "CAD assembly references missing definition gone");
}

} // namespace
} // namespace kor::cadassembly
