// The geometry information payload and the CAD topology view of an
// expanded CAD geometry, on a hand-built geometry.
#include "JsonText.h"
#include "NativeGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::app {
namespace {

// Checks how a CAD geometry turns into JSON and how edited regions and names are carried over to
// it. Entities are grouped by dimension, from points at 0 to solids at 3, and the helper derives
// their fields from the tag: tag 2 gets entity id 12 and owner body-2. The first tests build the
// payload, reduce it to the topology view and write the inventory. The later ones resolve regions
// through link records, decode region documents and rename fallback document nodes. Results are
// mostly compared as serialized text, so key order and the difference between null and an empty
// list count too.
cadassembly::Entity entity(std::int64_t id, int dim, std::vector<std::int64_t> children, double lo)
{
    cadassembly::Entity e;
    e.ID = id;
    e.Ref.DefinitionID = "D";
    e.Ref.OccurrencePath = {"o1"};
    e.Ref.EntityDim = dim;
    e.Ref.EntityID = static_cast<std::uint64_t>(id + 10);
    e.Bounds = {lo, 0, 0, lo + 1, 1, 1};
    e.Children = std::move(children);
    e.Owners = {"body-" + std::to_string(id)};
    return e;
}

TEST(NativeGeometry, PayloadAndTopologyView)
{
    cadassembly::Geometry g;
    g.Entities[1] = {entity(1, 1, {}, 0)};
    g.Entities[2] = {entity(1, 2, {1}, 0), entity(2, 2, {1}, 1)};
    // Face 1 bounds solids 1 and 4; face 2 only solid 4.
    g.Entities[3] = {entity(1, 3, {1}, 0), entity(2, 3, {}, 1), entity(3, 3, {}, 2),
                     entity(4, 3, {1, 2}, 3)};
    g.Bounds = {0, 0, 0, 4, 1, 1};
    // Two entries share the name m.step. The expected hash is that of the later one, made of the
    // letter b, so the last match decides.
    const std::vector<assetFileEntry> files = {{"m.step", std::string(64, 'a'), 1, false},
                                               {"other", std::string(64, 'c'), 1, false},
                                               {"m.step", std::string(64, 'b'), 1, false}};
    const json::Value payload = nativeGeometryPayload("g-000007", "m.step", files, g);
    // Follows the keys down from the payload and gives a marker text when one is missing, which
    // keeps an absent key distinct from a null value.
    auto at = [&](std::initializer_list<const char*> path) {
        const json::Value* v = &payload;
        for (const char* key : path)
            v = v ? v->find(key) : nullptr;
        return v ? json::to_string(*v) : std::string("<absent>");
    };
    EXPECT_EQ(at({"authority"}), R"("occt")");
    EXPECT_EQ(at({"geometry_generation_id"}), R"("g-000007")");
    EXPECT_EQ(at({"source_sha256"}), "\"" + std::string(64, 'b') + "\"");
    // No points were put into the geometry, yet the list is empty and not null.
    EXPECT_EQ(at({"entities", "points"}), "[]");
    EXPECT_EQ(at({"entities", "volumes"}), "[1,2,3,4]");
    // The solids list their faces, and this map turns the relation round. Solid 1 names face 1 and
    // solid 4 names faces 1 and 2, so face 1 gets [1,4] and face 2 gets [4]. Solids 2 and 3 name
    // no face and add nothing.
    EXPECT_EQ(at({"topology", "face_volumes"}), R"({"1":[1,4],"2":[4]})");
    EXPECT_EQ(at({"topology", "face_curves"}), R"({"1":[1],"2":[1]})");
    // Keys join dimension and tag, so 2:2 is the second face. The dimension is needed because tags
    // repeat between dimensions.
    EXPECT_EQ(at({"cad_references", "2:2"}),
              R"({"occurrence_path":["o1"],"definition_id":"D","entity_dim":2,"entity_id":12})");
    EXPECT_EQ(at({"cad_owners", "3:4"}), R"(["body-4"])");
    EXPECT_EQ(at({"bounds", "global"}), "[0,0,0,4,1,1]");

    // The view is taken from the payload, not from the geometry, and leaves out the counts and the
    // source hash.
    const json::Value topology = cadTopologyFromGeometryInfo(payload);
    EXPECT_EQ(json::to_string(*topology.find("face_volumes")), R"({"1":[1,4],"2":[4]})");
    EXPECT_EQ(topology.find("counts"), nullptr);
    EXPECT_EQ(topology.find("source_sha256"), nullptr);

    // Without entities the view has empty lists and maps, never null; an
    // entry named like no file leaves the hash out.
    const json::Value empty = nativeGeometryPayload("g-1", "x.step", {}, cadassembly::Geometry{});
    EXPECT_EQ(empty.find("source_sha256"), nullptr);
    const json::Value view = cadTopologyFromGeometryInfo(empty);
    for (const char* key : {"points", "curves", "faces", "volumes"})
        EXPECT_EQ(json::to_string(*view.find(key)), "[]") << key;
    for (const char* key : {"face_volumes", "face_curves", "curve_points"})
        EXPECT_EQ(json::to_string(*view.find(key)), "{}") << key;
    // A payload without the expected sections still gives the complete shape, so a reader of the
    // view needs no check for missing keys.
    EXPECT_EQ(
        json::to_string(cadTopologyFromGeometryInfo(json::Value::map())),
        R"({"points":[],"curves":[],"faces":[],"volumes":[],"face_volumes":{},"face_curves":{},"curve_points":{}})");
}

TEST(NativeGeometry, InventoryPerDimension)
{
    cadassembly::Geometry faces;
    faces.Entities[1] = {entity(1, 1, {}, 0)};
    faces.Entities[2] = {entity(1, 2, {1}, 0)};
    faces.Entities[2][0].Centroid = {0.5, 0.5, 0};
    faces.Entities[2][0].Measure = 0.25;
    // The inventory comes back as text and is parsed again here. Its model dimension is the
    // highest one that has entities, which is 2 while there are only a curve and a face.
    auto doc = json::parse(nativeCADInventory(faces).value).value;
    EXPECT_EQ(json::to_string(*doc.find("model_dimension")), "2");
    EXPECT_TRUE(doc.find("points")->is_null()) << "a dimension without entities is null";
    EXPECT_EQ(*doc.find("entities"), *doc.find("surfaces"));
    EXPECT_EQ(
        json::to_string(doc.find("surfaces")->items().at(0)),
        R"({"boundary_tags":[1],"bounds":[0,0,0,1,1,1],"centroid":[0.5,0.5,0],"entity_dim":2,"measure":0.25,"source_tag":1})");

    // One solid raises the model dimension to 3. The entities list then holds the solids, while
    // the surfaces keep their own list.
    faces.Entities[3] = {entity(1, 3, {1}, 0)};
    doc = json::parse(nativeCADInventory(faces).value).value;
    EXPECT_EQ(json::to_string(*doc.find("model_dimension")), "3");
    EXPECT_EQ(doc.find("entities")->items().at(0).find("entity_dim")->text(), "3") << "the solids";
    EXPECT_EQ(doc.find("surfaces")->items().at(0).find("entity_dim")->text(), "2");

    // JSON has no number for NaN. The bad value sits on a face of what is now a 3-D model, so
    // dimensions below the highest are checked as well.
    faces.Entities[2][0].Centroid[1] = std::nan("");
    EXPECT_TRUE(nativeCADInventory(faces).err) << "a centroid that is not finite is refused";
}

// Links of two instances of definition B (the first not exact), one of A
// whose face 2 is exact and face 3 is not, and one of E with no tags.
const char* kLinks = R"([
  {"body_instance":{"definition_id":"B"},"status":"ambiguous","target_source_tags":[9]},
  {"body_instance":{"definition_id":"A"},"status":"exact","target_source_tags":[7,3],
   "faces":[{"face_id":2,"status":"exact","source_tags":[11,7]},{"face_id":3,"status":"partial","source_tags":[12]}]},
  {"body_instance":{"definition_id":"B"},"status":"exact","target_source_tags":[7],"faces":[{"face_id":3,"status":"exact","source_tags":[13]}]},
  {"body_instance":{"definition_id":"E"},"status":"exact","target_source_tags":[]},
  {"body_instance":{"definition_id":"E"},"status":"exact","target_source_tags":[5]}
])";

TEST(NativeGeometry, EditedRegionsResolveThroughExactLinks)
{
    const json::Value links = json::parse(kLinks).value;
    // Each row gives a region, the model dimension and the expected outcome. Body members carry
    // face number 0, as the face plays no part in finding them; face members name a body and one
    // of its faces.
    struct Case {
        const char* name;
        cadedit::Region region;
        std::int64_t dimension;
        const char* level;
        const char* members;
        std::int64_t unresolved;
    } cases[] = {
        {"body tags 7 3 and 7 merge",
         {"r", "R", "body", {{"A", 0}, {"B", 0}}, false},
         3,
         "domain",
         R"([{"source_tag":3},{"source_tag":7}])",
         0},
        {"only an exact face maps",
         {"r", "R", "face", {{"A", 2}, {"A", 3}}, false},
         3,
         "boundary",
         R"([{"source_tag":7},{"source_tag":11}])",
         1},
        {"a face search passes to the next exact link",
         {"r", "R", "face", {{"B", 3}}, false},
         3,
         "boundary",
         R"([{"source_tag":13}])",
         0},
        {"a face of a 2-D model is a domain",
         {"r", "R", "face", {{"A", 2}}, false},
         2,
         "domain",
         R"([{"source_tag":7},{"source_tag":11}])",
         0},
        {"the first exact link is empty",
         {"r", "R", "body", {{"E", 0}}, false},
         3,
         "domain",
         "null",
         1},
        {"unknown body, reselection",
         {"r", "R", "body", {{"Z", 0}, {"A", 0}}, true},
         3,
         "domain",
         R"([{"source_tag":3},{"source_tag":7}])",
         2},
    };
    for (const Case& c : cases) {
        // In the merge row, A gives tags 7 and 3, B's ambiguous link is passed over and its exact
        // one gives 7 again, so the result is the sorted set 3, 7. For E, the first exact link has
        // no tags and ends the search, so the 5 in the next link is not used.
        const auto catalog = resolveEditedRegions({c.region}, c.dimension, links, "g-000003");
        EXPECT_EQ(catalog.SchemaVersion, 1) << c.name;
        EXPECT_EQ(catalog.GeometryGenerationID, "g-000003") << c.name;
        EXPECT_EQ(catalog.ModelDimension, c.dimension) << c.name;
        ASSERT_EQ(catalog.Items.size(), 1u) << c.name;
        const json::Value item = catalog.toJSON().find("items")->items()[0];
        // The level depends on the model too: a face is a boundary of a 3-D model but a domain of
        // a 2-D one.
        EXPECT_EQ(item.find("entity_level")->text(), c.level) << c.name;
        // A region for which no tag was found has null members, not an empty list.
        EXPECT_EQ(json::to_string(*item.find("members")), c.members) << c.name;
        // Members that map to nothing are counted, and a region marked for reselection adds one
        // more. In the last row Z is unknown and the mark is set, which makes 2, although A still
        // resolves.
        EXPECT_EQ(catalog.Items[0].UnresolvedMembers, c.unresolved) << c.name;
    }
    EXPECT_TRUE(resolveEditedRegions({}, 3, json::Value(), "g").Items.empty());
    // A default JSON value is not a list, so the member finds no link and counts as unresolved
    // instead of causing a failure.
    EXPECT_EQ(resolveEditedRegions({{"r", "R", "body", {{"A", 0}}, false}}, 3, json::Value(), "g")
                  .Items[0]
                  .UnresolvedMembers,
              1)
        << "links that are not a list map nothing";
}

TEST(NativeGeometry, RegionDocumentKeepsItsAssemblyText)
{
    // The text starts with the three bytes of a UTF-8 byte order mark, which the decoder has to
    // skip before parsing.
    const auto doc = decodeGeometryRegionDocument(
        "\xEF\xBB\xBF"
        R"({"schema_version":2,"geometry_generation_id":"g-1","model_dimension":3,"items":[],
            "cad_regions":[{"id":"r","name":"R","kind":"body","members":[{"body_id":"A"}],"needs_reselection":false}],
            "cad_assembly":{"z":1, "definitions":{}}})");
    ASSERT_FALSE(doc.err) << doc.err.text();
    EXPECT_EQ(doc.value.Catalog.SchemaVersion, 2);
    ASSERT_EQ(doc.value.CADRegions.size(), 1u);
    EXPECT_EQ(doc.value.CADRegions[0].Members.at(0).BodyID, "A");
    // The assembly is kept as text with its spaces removed but its keys in the order sent, so z
    // stays ahead of definitions.
    EXPECT_EQ(doc.value.CADAssembly, R"({"z":1,"definitions":{}})");
    // The CAD sections are optional, and leaving them out gives empty values without an error.
    const auto plain = decodeGeometryRegionDocument(R"({"schema_version":1,"items":[]})");
    ASSERT_FALSE(plain.err);
    EXPECT_TRUE(plain.value.CADRegions.empty());
    EXPECT_TRUE(plain.value.CADAssembly.empty());
    EXPECT_TRUE(decodeGeometryRegionDocument("{").err);
    // Valid JSON of the wrong type is an error as well: items must be a list, not a number.
    EXPECT_TRUE(decodeGeometryRegionDocument(R"({"items":7})").err);
}

TEST(CadStructure, FallbackDocumentNamesFollowTheModel)
{
    // Both nodes carry the same name, so a rename that matched on the name and not on the kind
    // would show in the second one.
    const std::string doc = R"({"hierarchy_source":"generated_fallback","nodes":[
        {"id":"n1","kind":"document","name":"Assembly1"},{"id":"n2","kind":"part","name":"Assembly1"}]})";
    struct Case {
        const char* source;
        const char* original;
        bool changed;
        const char* name;
    } cases[] = {
        {"generated_fallback", "Gearbox.STEP", true, "Gearbox"},
        {"generated_fallback", " dir/Motor ", true, "Motor"},
        {"generated_fallback", ".step", false, "Assembly1"},
        {"generated_fallback", "", false, "Assembly1"},
        {"native", "Gearbox.STEP", false, "Assembly1"},
    };
    for (const Case& c : cases) {
        // The call changes the document in place, so each row starts from a fresh parse.
        json::Value v = json::parse(doc).value;
        v.set("hierarchy_source", c.source);
        // The new name is the trimmed base name without its STEP ending in either letter case:
        // Gearbox.STEP gives Gearbox, and dir/Motor with spaces around it gives Motor. A name that
        // is empty after this, such as .step, leaves the document alone. So does a native
        // hierarchy, whose names come from the model.
        EXPECT_EQ(setFallbackDocumentName(v, c.original), c.changed) << c.original;
        EXPECT_EQ(v.find("nodes")->items()[0].find("name")->text(), c.name) << c.original;
        EXPECT_EQ(v.find("nodes")->items()[1].find("name")->text(), "Assembly1")
            << "only document nodes";
        EXPECT_FALSE(setFallbackDocumentName(v, c.original)) << "a second call changes nothing";
    }
}

} // namespace
} // namespace kor::app
