// Reconciliation through the built program on gmsh's prepared geometry:
// hand-written assembly manifests of the fixtures' bodies (values from the
// boxes' own dimensions) against the inventory. Every body of two touching
// boxes is exact on the volume gmsh gives it, with gmsh's boundary faces,
// and the document passes the backend's links check; two coincident copies
// of one part are ambiguous; a body placed where nothing is stays unmapped.
#include "inspector_runs.h"

#include "CadAssembly.h"
#include "JsonText.h"
#include "NodeIDs.h"
#include "detail/module_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

namespace ombrelix::inspector::fixture {
namespace {

using kor::json::Value;

// The JSON of one axis-aligned box body [x0, x0+1] x [0,1] x [0,1] with its six
// faces numbered from firstFace (x min, x max, y min, y max, z min, z max),
// and, for the first box, the edge along x at y = z = 0 with its end points.
struct BoxBody {
    // Fragments of JSON without the enclosing list brackets, so that the lists of several bodies
    // can be joined with commas. curves and points stay empty for a body without the edge.
    std::string body, faces, curves, points;
};

// Writes a JSON list of numbers. The comma goes in once out holds more than the opening bracket;
// no numbers give "[]".
std::string nums(std::initializer_list<double> xs)
{
    std::string out = "[";
    for (double x : xs)
        out += (out.size() > 1 ? "," : "") + kor::json::format_double(x);
    return out + "]";
}

// The box is a unit cube, which is why every area, length and volume is written as 1. Face ids run
// from firstFace to firstFace + 5, so two bodies in one definition need ranges that don't overlap.
BoxBody boxBody(int bodyID, double x0, int firstFace, bool withEdge)
{
    BoxBody b;
    const double x1 = x0 + 1;
    const double cx = x0 + 0.5;
    // Each entry pairs a face's bounds with its centroid, and its position sets the face id. The
    // tests count on this order: with firstFace 1 the x max face is 2, and with firstFace 7 the x
    // min face is 7.
    const std::array<std::pair<std::string, std::string>, 6> faces = {{
        {nums({x0, 0, 0, x0, 1, 1}), nums({x0, 0.5, 0.5})},
        {nums({x1, 0, 0, x1, 1, 1}), nums({x1, 0.5, 0.5})},
        {nums({x0, 0, 0, x1, 0, 1}), nums({cx, 0, 0.5})},
        {nums({x0, 1, 0, x1, 1, 1}), nums({cx, 1, 0.5})},
        {nums({x0, 0, 0, x1, 1, 0}), nums({cx, 0.5, 0})},
        {nums({x0, 0, 1, x1, 1, 1}), nums({cx, 0.5, 1})},
    }};
    std::string ids;
    for (int i = 0; i < 6; ++i) {
        const int id = firstFace + i;
        ids += (i ? "," : "") + std::to_string(id);
        // Index 2 is the y min face, which contains the edge at y = z = 0. The z min face touches
        // that edge as well but lists no curve here.
        const bool edge = withEdge && i == 2;
        b.faces += (b.faces.empty() ? "" : ",") + std::string(R"({"faceId":)") +
                   std::to_string(id) + R"(,"curveIds":)" + (edge ? "[1]" : "[]") +
                   R"(,"localBounds":)" + faces[i].first + R"(,"centroidMm":)" + faces[i].second +
                   R"(,"areaMm2":1})";
    }
    b.body = R"({"bodyId":)" + std::to_string(bodyID) + R"(,"kind":"solid","faceIds":[)" + ids +
             R"(],"localBounds":)" + nums({x0, 0, 0, x1, 1, 1}) + R"(,"centroidMm":)" +
             nums({cx, 0.5, 0.5}) + R"(,"volumeMm3":1})";
    if (withEdge) {
        // The curve names a single point, the one at its x0 end.
        b.curves = R"({"curveId":1,"pointIds":[1],"localBounds":)" + nums({x0, 0, 0, x1, 0, 0}) +
                   R"(,"centroidMm":)" + nums({cx, 0, 0}) + R"(,"lengthMm":1})";
        b.points = R"({"pointId":1,"position":)" + nums({x0, 0, 0}) + "}";
    }
    return b;
}

// definitions is pasted in as the members of a JSON object, so it must be "id":{...} pairs without
// outer braces. The artifact id has to equal the one given to validateLinks in the first test.
std::string manifest(const std::string& definitions, const std::string& root = "model")
{
    return R"({"format":"ombrelix-cad-assembly-v1","assemblyArtifactId":"cad-assembly:abc:v","rootDefinitionId":")" +
           root + R"(","units":{"length":"mm"},"definitions":{)" + definitions + "}}";
}

std::string twoBoxesManifest()
{
    // The boxes meet in the plane x = 1, which is face 2 of body 1 (its x max) and face 7 of body
    // 2 (its x min). Body 1 alone carries the edge, so the curves and points lists hold one entry
    // each.
    const BoxBody a = boxBody(1, 0, 1, true), b = boxBody(2, 1, 7, false);
    return manifest(
        R"("model":{"definitionId":"model","name":"Two boxes","children":[],"bodies":[)" + a.body +
        "," + b.body + R"(],"faces":[)" + a.faces + "," + b.faces + R"(],"curves":[)" + a.curves +
        R"(],"points":[)" + a.points + "]}");
}

// Runs gmsh and the inventory on a STEP of the script; the report.
GmshReport prepare(const TempDir& dir, const std::string& geo)
{
    // The order matters: gmshReport merges this STEP and saves prepared.brep with its tags file,
    // and the inventory run then reads them.
    writeGmshStep(dir.path(), geo, "model.step");
    GmshReport r = gmshReport(dir.path(), "model.step");
    const ToolRun run = runInspector(
        {"inventory", "--input", "prepared.brep", "--output", "inventory.json"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The backend adds the identity before it reconciles.
    Value inv = readJSON(dir.file("inventory.json"));
    // The first test fills its Source with the same generation id, hash and topology hash; change
    // them in both places together.
    Value identity = Value::map();
    identity.set("generation_id", "g-000001");
    identity.set("source_sha256", std::string(64, 'a'));
    identity.set("topology_hash", "topo1");
    inv.set("identity", identity);
    writeFile(dir.file("inventory.json"), kor::json::to_string(inv));
    return r;
}

// Needs prepare to have run in the same folder, as the inventory it reads is the one written
// there.
Value reconcileIn(const TempDir& dir, const std::string& assembly)
{
    writeFile(dir.file("assembly.json"), assembly);
    const ToolRun run = runInspector({"reconcile", "--assembly", "assembly.json", "--inventory",
                                      "inventory.json", "--output", "links.json"},
                                     dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return readJSON(dir.file("links.json"));
}

// A null pointer or a value that is not a list gives an empty vector, so a missing field compares
// like an empty list. Elements that aren't integers become 0.
std::vector<std::int64_t> ints(const Value* v)
{
    std::vector<std::int64_t> out;
    if (v && v->is_array())
        for (const Value& x : v->items())
            out.push_back(x.as_int64().value_or(0));
    return out;
}

// The tag of the entity gmsh reports at a centroid.
int gmshTagAt(const GmshReport& r, int dim, std::array<double, 3> c)
{
    // Compares within one dimension and takes the first entity whose centroid lies within 1e-9 in
    // model units. The 0 returned otherwise means "not found", and callers test for it.
    for (const GmshEntity& e : r.entities[dim])
        if (std::hypot(e.centroid[0] - c[0], e.centroid[1] - c[1], e.centroid[2] - c[2]) < 1e-9)
            return e.tag;
    return 0;
}

// Returns a pointer into links, so the document must outlive it; null when no link has the id.
const Value* linkOf(const Value& links, const std::string& id)
{
    for (const Value& l : links.find("links")->items())
        if (l.find("body_instance")->find("id")->text() == id)
            return &l;
    return nullptr;
}

// Looks up a face, curve or point in the named list of one body's link. The pointer goes into
// link's document, and null means the id is not listed.
const Value* entityLink(const Value& link, const char* list, const char* key, int id)
{
    for (const Value& x : link.find(list)->items())
        if (x.find(key)->as_int64().value_or(0) == id)
            return &x;
    return nullptr;
}

TEST(Reconcile, TouchingBoxesAreExactAndPassTheBackendsCheck)
{
    TempDir dir;
    // Fusion merges the touching sides: two boxes of six faces leave 11 faces, with the one at x =
    // 1 bounding both volumes.
    const GmshReport gmsh = prepare(dir, "Box(1) = {0,0,0, 1,1,1};\nBox(2) = {1,0,0, 1,1,1};\n");
    const Value links = reconcileIn(dir, twoBoxesManifest());
    // The occurrence path is empty because both bodies sit directly in the root definition.
    const std::string left = kor::cadassembly::bodyInstanceID({}, "model", 1);
    const std::string right = kor::cadassembly::bodyInstanceID({}, "model", 2);
    const int leftVolume = gmshTagAt(gmsh, 3, {0.5, 0.5, 0.5}),
              rightVolume = gmshTagAt(gmsh, 3, {1.5, 0.5, 0.5});
    const int shared = gmshTagAt(gmsh, 2, {1, 0.5, 0.5});
    // One check for three lookups: the product is 0 as soon as one of the tags was not found.
    ASSERT_NE(leftVolume * rightVolume * shared, 0);
    struct Expected {
        std::string id;
        int volume;
        double x0;
    };
    for (const Expected& x : {Expected{left, leftVolume, 0}, Expected{right, rightVolume, 1}}) {
        SCOPED_TRACE(x.id);
        const Value* link = linkOf(links, x.id);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->find("status")->text(), "exact");
        EXPECT_EQ(ints(link->find("target_source_tags")), std::vector<std::int64_t>{x.volume});
        std::vector<std::int64_t> boundary;
        for (const auto& [face, volumes] : gmsh.faceVolumes)
            for (const int v : volumes)
                if (v == x.volume)
                    boundary.push_back(face);
        // The comparison below goes by position, so the link has to list its boundary tags in
        // ascending order.
        std::sort(boundary.begin(), boundary.end());
        EXPECT_EQ(ints(link->find("boundary_source_tags")), boundary)
            << "gmsh's boundary of the volume";
        // The same gmsh face is looked up from both sides: as face 2 of the left box and as face 7
        // of the right one. Both must name the single shared tag.
        const int sharedCadFace = x.x0 == 0 ? 2 : 7;
        const Value* face = entityLink(*link, "faces", "face_id", sharedCadFace);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->find("status")->text(), "exact");
        EXPECT_EQ(ints(face->find("source_tags")), std::vector<std::int64_t>{shared});
        EXPECT_EQ(link->find("faces")->items().size(), 6u);
    }
    const Value* leftLink = linkOf(links, left);
    const Value* curve = entityLink(*leftLink, "curves", "curve_id", 1);
    ASSERT_TRUE(curve);
    // Of the two boxes only the left one declares a curve, whose middle is (0.5, 0, 0). gmsh's
    // curve with that centroid must be its sole source.
    EXPECT_EQ(ints(curve->find("source_tags")),
              std::vector<std::int64_t>{gmshTagAt(gmsh, 1, {0.5, 0, 0})});
    const Value* point = entityLink(*leftLink, "points", "point_id", 1);
    ASSERT_TRUE(point);
    EXPECT_EQ(ints(point->find("source_tags")),
              std::vector<std::int64_t>{gmshTagAt(gmsh, 0, {0, 0, 0})});
    EXPECT_EQ(links.find("statistics")->find("exact")->as_int64().value_or(0), 2);
    EXPECT_EQ(links.find("model_dimension")->as_int64().value_or(0), 3);

    // The expected tags come from gmsh's report and not from the inventory, so a numbering mistake
    // in the inventory can't confirm itself.
    kor::cadassembly::Source source;
    source.Geometry = {"", "p", "item", "g-000001"};
    source.SHA256 = std::string(64, 'a');
    source.TopologyHash = "topo1";
    source.ModelDimension = 3;
    for (const GmshEntity& v : gmsh.entities[3])
        source.DomainTags.push_back(v.tag);
    for (const GmshEntity& f : gmsh.entities[2])
        source.FaceTags.push_back(f.tag);
    for (const auto& [face, volumes] : gmsh.faceVolumes)
        source.FaceVolumes[face].assign(volumes.begin(), volumes.end());
    // A false result means that the document was accepted. The list names both body instances and
    // the id equals the manifest's.
    EXPECT_FALSE(kor::cadassembly::detail::validateLinks(
        readFile(dir.file("links.json")), "cad-assembly:abc:v", {left, right}, source))
        << readFile(dir.file("links.json"));
}

TEST(Reconcile, CoincidentCopiesAreAmbiguousAndAStrayBodyIsUnmapped)
{
    TempDir dir;
    // Two boxes in the same place fuse into one volume, so copies a and b compete for a single
    // target.
    prepare(dir, "Box(1) = {0,0,0, 1,1,1};\nBox(2) = {0,0,0, 1,1,1};\n");
    const BoxBody part = boxBody(1, 0, 1, false);
    // The matrix is stored by rows and the fourth number of each row is the translation. The stray
    // occurrence differs from this one by a 5 there, which moves the part to x from 5 to 6, where
    // there is no geometry.
    const std::string identity = "[1,0,0,0, 0,1,0,0, 0,0,1,0]";
    const std::string assembly = manifest(
        R"("asm":{"definitionId":"asm","children":[
           {"occurrenceId":"a","definitionId":"part","localMatrix3x4":)" +
            identity + R"(},
           {"occurrenceId":"b","definitionId":"part","localMatrix3x4":)" +
            identity + R"(},
           {"occurrenceId":"stray","definitionId":"part","localMatrix3x4":[1,0,0,5, 0,1,0,0, 0,0,1,0]}],
           "bodies":[],"faces":[]},
         "part":{"definitionId":"part","children":[],"bodies":[)" +
            part.body + R"(],"faces":[)" + part.faces + "]}",
        "asm");
    const Value links = reconcileIn(dir, assembly);
    const std::pair<const char*, const char*> cases[] = {
        {"a", "ambiguous"}, {"b", "ambiguous"}, {"stray", "unmapped"}};
    for (const auto& [occurrence, status] : cases) {
        SCOPED_TRACE(occurrence);
        // All three occurrences share definition "part" and body 1; the occurrence path alone
        // tells their ids apart.
        const Value* link =
            linkOf(links, kor::cadassembly::bodyInstanceID({occurrence}, "part", 1));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->find("status")->text(), status);
        EXPECT_TRUE(ints(link->find("target_source_tags")).empty());
        // The first face must carry its body's status, so an ambiguous or unmapped body does not
        // show an exact face.
        EXPECT_EQ(link->find("faces")->items().at(0).find("status")->text(), status);
    }
    const Value* stats = links.find("statistics");
    EXPECT_EQ(stats->find("ambiguous")->as_int64().value_or(0), 2);
    EXPECT_EQ(stats->find("unmapped")->as_int64().value_or(0), 1);
    // Neither ambiguous copy claims the volume, so volume 1, the only one, is reported as an
    // orphan.
    EXPECT_EQ(ints(stats->find("orphan_target_source_tags")), std::vector<std::int64_t>{1});
}

TEST(Reconcile, BadInputsFailWithTheirMessage)
{
    TempDir dir;
    // Gives the cases a good inventory, so their failure comes from the assembly. They are, in
    // order, broken JSON, a definition that contains itself, and a child whose definition does not
    // exist.
    prepare(dir, "Box(1) = {0,0,0, 1,1,1};\n");
    const std::pair<std::string, std::string> cases[] = {
        {"{", "ombrelix-cad-inspector reconcile: read CAD assembly: "},
        {manifest(
             R"("model":{"children":[{"occurrenceId":"o","definitionId":"model","localMatrix3x4":[1,0,0,0,0,1,0,0,0,0,1,0]}]})"),
         "ombrelix-cad-inspector reconcile: read CAD assembly: CAD assembly definition graph "
         "contains a cycle at model"},
        {manifest(R"("model":{"children":[{"occurrenceId":"o","definitionId":"gone"}]})"),
         "ombrelix-cad-inspector reconcile: read CAD assembly: CAD assembly references missing "
         "definition gone"},
    };
    for (const auto& [assembly, message] : cases) {
        SCOPED_TRACE(message);
        writeFile(dir.file("assembly.json"), assembly);
        const ToolRun run = runInspector({"reconcile", "--assembly", "assembly.json", "--inventory",
                                          "inventory.json", "--output", "links.json"},
                                         dir.path());
        EXPECT_EQ(run.exitCode, 1);
        // rfind from position 0 can match only at the start, so this tests for a prefix. The first
        // case needs that, since the parser's own wording follows its message.
        EXPECT_EQ(run.output.rfind(message, 0), 0u) << run.output;
    }
    // Overwrites the good inventory, so it has to come after the loop. The assembly is made valid
    // again to leave the inventory as the one cause of failure.
    writeFile(dir.file("inventory.json"), R"({"format":"something else"})");
    writeFile(dir.file("assembly.json"), twoBoxesManifest());
    const ToolRun run = runInspector({"reconcile", "--assembly", "assembly.json", "--inventory",
                                      "inventory.json", "--output", "links.json"},
                                     dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("inventory: unsupported format \"something else\""),
              std::string::npos)
        << run.output;
    // Covers all the failing runs above, which share this output name.
    EXPECT_FALSE(std::filesystem::exists(dir.file("links.json")));
}

} // namespace
} // namespace ombrelix::inspector::fixture
