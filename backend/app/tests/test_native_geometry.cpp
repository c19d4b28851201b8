// The geometry information payload and the CAD topology view of an
// expanded CAD geometry, on a hand-built geometry.
#include "JsonText.h"
#include "NativeGeometry.h"

#include <gtest/gtest.h>

namespace kor::app {
namespace {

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
    g.Entities[3] = {entity(1, 3, {1}, 0), entity(2, 3, {}, 1), entity(3, 3, {}, 2), entity(4, 3, {1, 2}, 3)};
    g.Bounds = {0, 0, 0, 4, 1, 1};
    const std::vector<assetFileEntry> files = {{"m.step", std::string(64, 'a'), 1, false},
                                               {"other", std::string(64, 'c'), 1, false},
                                               {"m.step", std::string(64, 'b'), 1, false}};
    const json::Value payload = nativeGeometryPayload("g-000007", "m.step", files, g);
    auto at = [&](std::initializer_list<const char*> path) {
        const json::Value* v = &payload;
        for (const char* key : path)
            v = v ? v->find(key) : nullptr;
        return v ? json::to_string(*v) : std::string("<absent>");
    };
    EXPECT_EQ(at({"authority"}), R"("occt")");
    EXPECT_EQ(at({"geometry_generation_id"}), R"("g-000007")");
    EXPECT_EQ(at({"source_sha256"}), "\"" + std::string(64, 'b') + "\"");
    EXPECT_EQ(at({"entities", "points"}), "[]");
    EXPECT_EQ(at({"entities", "volumes"}), "[1,2,3,4]");
    EXPECT_EQ(at({"topology", "face_volumes"}), R"({"1":[1,4],"2":[4]})");
    EXPECT_EQ(at({"topology", "face_curves"}), R"({"1":[1],"2":[1]})");
    EXPECT_EQ(at({"cad_references", "2:2"}), R"({"occurrence_path":["o1"],"definition_id":"D","entity_dim":2,"entity_id":12})");
    EXPECT_EQ(at({"cad_owners", "3:4"}), R"(["body-4"])");
    EXPECT_EQ(at({"bounds", "global"}), "[0,0,0,4,1,1]");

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
    EXPECT_EQ(json::to_string(cadTopologyFromGeometryInfo(json::Value::map())),
              R"({"points":[],"curves":[],"faces":[],"volumes":[],"face_volumes":{},"face_curves":{},"curve_points":{}})");
}

TEST(CadStructure, FallbackDocumentNamesFollowTheModel)
{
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
        json::Value v = json::parse(doc).value;
        v.set("hierarchy_source", c.source);
        EXPECT_EQ(setFallbackDocumentName(v, c.original), c.changed) << c.original;
        EXPECT_EQ(v.find("nodes")->items()[0].find("name")->text(), c.name) << c.original;
        EXPECT_EQ(v.find("nodes")->items()[1].find("name")->text(), "Assembly1") << "only document nodes";
        EXPECT_FALSE(setFallbackDocumentName(v, c.original)) << "a second call changes nothing";
    }
}

}  // namespace
}  // namespace kor::app
