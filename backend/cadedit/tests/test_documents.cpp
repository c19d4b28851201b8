// CAD edit documents: sequences of edit requests through Prepare, the 2-D
// rules, the topology rule and the document's JSON form.
#include "CadEditDocument.h"

#include "JsonText.h"

#include <gtest/gtest.h>

namespace kor::cadedit {
namespace {

// Short builders make requests, regions and operation texts, and the tests pass them to Prepare,
// normalize, Equal, validateTopologyEdits and the JSON readers. Most tests are tables: each row
// holds an input and the exact error text expected, where an empty text means the input is
// accepted. Prepare returns the next document and leaves its argument alone, so a test that wants
// a sequence must store the result itself. The version in each request must equal the version of
// the document it is applied to, and each accepted commit, undo or redo raises that by one.
Request request(std::string action, std::uint64_t version, Draft ops = {},
                std::string geometry = "g1")
{
    Request r;
    r.Action = std::move(action);
    r.Version = version;
    r.Operations = std::move(ops);
    r.GeometryID = std::move(geometry);
    return r;
}

// Gives a region that passes validation as it stands. The member's entity number is 0, which a
// body region allows, so a caller that changes Kind to "face" must also set EntityID or the region
// is refused.
Region bodyRegion(std::string id, std::string body)
{
    Region r;
    r.ID = id;
    r.Name = "Region " + id;
    r.Kind = "body";
    r.Members.push_back({std::move(body), 0});
    return r;
}

// Flattens the history so that one string comparison covers the number of entries, their order and
// the stored operation texts. A fresh document gives "[]", and one commit of a box gives "[]"
// followed by "[" + kBoxNorm + "]".
std::string historyText(const Document& d)
{
    std::string out;
    for (const Draft& draft : d.History) {
        out += "[";
        for (std::size_t i = 0; i < draft.size(); ++i)
            out += (i ? "," : "") + draft[i];
        out += "]";
    }
    return out;
}

const std::string kBox = R"({"kind":"box","id":"a","size":[1,2,3]})";
// The form in which kBox is stored after a commit: same members, keys sorted. kCyl is already
// written in that form, so one constant serves as both its input and its expected text.
const std::string kBoxNorm = R"({"id":"a","kind":"box","size":[1,2,3]})";
const std::string kCyl = R"({"id":"b","kind":"cylinder"})";

// Runs request sequences from a fresh document and checks history, cursor and version at the end.
// In the row that commits after an undo, the cursor goes 0, 1, 2, 1; the last commit then drops
// the [box, cylinder] entry, appends [cylinder] and leaves the cursor at 2 with version 4, since
// undo counts as a change too.
TEST(CadEditDocument, ActionSequences)
{
    struct Step {
        Request req;
        std::string message; // empty: accepted
    };
    // Rows are filled by position, so the order of these fields must match the rows below.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string history; // after the last accepted step
        std::int64_t cursor;
        std::uint64_t version;
    } cases[] = {
        {"undo at the start", {{request("undo", 0), "nothing to undo"}}, "[]", 0, 0},
        {"redo at the end",
         {{request("commit", 0, {kBox}), ""}, {request("redo", 1), "nothing to redo"}},
         "[][" + kBoxNorm + "]",
         1,
         1},
        {"undo then redo",
         {{request("commit", 0, {kBox}), ""}, {request("undo", 1), ""}, {request("redo", 2), ""}},
         "[][" + kBoxNorm + "]",
         1,
         3},
        {"commit after undo drops the later entries",
         {{request("commit", 0, {kBox}), ""},
          {request("commit", 1, {kBox, kCyl}), ""},
          {request("undo", 2), ""},
          {request("commit", 3, {kCyl}), ""}},
         "[][" + kBoxNorm + "][" + kCyl + "]",
         2,
         4},
        {"same operations still append", {{request("commit", 0, {}), ""}}, "[][]", 1, 1},
        {"stale version",
         {{request("commit", 0, {kBox}), ""},
          {request("undo", 0), "CAD document changed; reload before editing"}},
         "[][" + kBoxNorm + "]",
         1,
         1},
        {"other geometry",
         {{request("undo", 0, {}, "g2"), "CAD document changed; reload before editing"}},
         "[]",
         0,
         0},
        {"unknown action", {{request("Commit", 0, {kBox}), "unknown CAD edit action"}}, "[]", 0, 0},
        {"inspect without options",
         {{request("inspect", 0, {kBox}), "geometry inspection requires nonnegative thresholds"}},
         "[]",
         0,
         0},
        {"invalid operation",
         {{request("preview", 0, {"[1]"}), "invalid CAD operation"}},
         "[]",
         0,
         0},
        {"null operation",
         {{request("preview", 0, {"null"}), "invalid CAD operation"}},
         "[]",
         0,
         0},
        {"source id",
         {{request("commit", 0, {R"({"id":"source_1","kind":"box"})"}),
           "CAD operations need unique non-source ids and kinds"}},
         "[]",
         0,
         0},
        {"blank id",
         {{request("commit", 0, {R"({"id":"  ","kind":"box"})"}),
           "CAD operations need unique non-source ids and kinds"}},
         "[]",
         0,
         0},
        {"repeated id",
         {{request("commit", 0, {kBox, kBox}),
           "CAD operations need unique non-source ids and kinds"}},
         "[]",
         0,
         0},
        {"missing kind",
         {{request("commit", 0, {R"({"id":"x"})"}),
           "CAD operations need unique non-source ids and kinds"}},
         "[]",
         0,
         0},
    };
    for (const Case& c : cases) {
        Document doc = Document::fresh("g1", 3);
        for (const Step& s : c.steps) {
            auto next = Prepare(doc, s.req);
            EXPECT_EQ(next.err.text(), s.message) << c.name << " / " << s.req.Action;
            // A refused step keeps the previous document, so the checks after the loop see the
            // state left by the last accepted step. Rows that end in an error thereby also prove
            // that the error changed nothing.
            if (!next.err)
                doc = std::move(next.value);
        }
        EXPECT_EQ(historyText(doc), c.history) << c.name;
        EXPECT_EQ(doc.Cursor, c.cursor) << c.name;
        EXPECT_EQ(doc.Version, c.version) << c.name;
        // A fresh document has one history entry but an empty region history. After the first
        // accepted change the two lists must have equal length, because undo and redo pick the
        // regions by the same index as the draft.
        EXPECT_EQ(doc.RegionHistory.size(),
                  doc.History.size() == 1 && doc.Version == 0 ? 0u : doc.History.size())
            << c.name;
    }
}

TEST(CadEditDocument, StaleErrorIsTheSentinelAndInputIsNotChanged)
{
    const Document doc = Document::fresh("g1", 3);
    auto next = Prepare(doc, request("commit", 5, {kBox}));
    // Compares with the shared error object instead of its text, which is how callers tell a stale
    // request from other failures.
    EXPECT_TRUE(next.err.is(ErrDocumentChanged()));
    Document broken = doc;
    // The history holds one entry, so 0 is the largest valid cursor and 1 points past the end.
    broken.Cursor = 1;
    EXPECT_EQ(Prepare(broken, request("commit", 0)).err.text(), "invalid CAD document history");
    // Puts the cursor back first, so that the schema version is the sole reason for the next
    // refusal.
    broken.Cursor = 0;
    broken.SchemaVersion = 2;
    EXPECT_EQ(Prepare(broken, request("commit", 0)).err.text(), "invalid CAD document history");
    auto ok = Prepare(doc, request("commit", 0, {kBox}));
    ASSERT_FALSE(ok.err);
    EXPECT_EQ(historyText(doc), "[]");
    EXPECT_EQ(doc.Version, 0u);
}

TEST(CadEditDocument, InspectionThresholds)
{
    Request r = request("inspect", 0, {kBox});
    // Default options have both thresholds at 0, the lowest accepted value. Leaving the options
    // out altogether is refused, as a row of the action table shows.
    r.Inspection = InspectionOptions{};
    EXPECT_FALSE(Prepare(Document::fresh("g1", 3), r).err) << "both thresholds 0";
    // ShortEdge stays at 0, so one negative threshold is enough for a refusal.
    r.Inspection->SmallFace = -1;
    EXPECT_EQ(Prepare(Document::fresh("g1", 3), r).err.text(),
              "geometry inspection requires nonnegative thresholds");
}

TEST(CadEditDocument, NormalizedOperationForm)
{
    auto n = normalize(
        {R"({ "kind" : "box", "id":"a<b", "v": 1.000, "w": 1e2, "z": {"b":2.50,"a":-0.0} })"});
    ASSERT_FALSE(n.err) << n.err.text();
    EXPECT_EQ(n.value.at(0),
              R"({"id":"a\u003cb","kind":"box","v":1,"w":100,"z":{"a":-0,"b":2.5}})");
    // 1e400 is beyond the range of a double, whose largest value is about 1.8e308, so the
    // operation is refused and not stored as infinity.
    EXPECT_EQ(normalize({R"({"id":"a","kind":"box","v":1e400})"}).err.text(),
              "invalid CAD operation");
    // Equal ignores spacing but not the spelling of numbers: 1 and 1.0 differ here although
    // normalize would turn both into 1. Drafts should therefore be normalized before they are
    // compared.
    EXPECT_TRUE(Equal({R"({"a": 1})"}, {R"({"a":1})"}));
    EXPECT_FALSE(Equal({R"({"a":1})"}, {R"({"a":1.0})"}));
}

// Follows the regions through commits with and without a region list. After the first commit doc
// stays at version 1, so the later requests on it all carry version 1 and branch from the same
// state.
TEST(CadEditDocument, RegionsFollowTheOperations)
{
    Document doc = Document::fresh("g1", 3);
    Request first = request("commit", 0, {kBox});
    first.Regions = std::vector<Region>{bodyRegion("r1", "a")};
    doc = Prepare(doc, first).value;
    ASSERT_EQ(doc.Regions.size(), 1u);

    // Same operations, no regions: the regions stay as they are.
    auto same = Prepare(doc, request("commit", 1, {kBox}));
    ASSERT_FALSE(same.err);
    // The request sends kBox with its keys in another order than the stored text, yet it counts as
    // unchanged: the comparison works on normalized operations.
    EXPECT_EQ(same.value.Regions.at(0).Members.size(), 1u);
    EXPECT_FALSE(same.value.Regions[0].NeedsReselection);

    // Changed operations, no regions: members dropped, reselection asked.
    auto changed = Prepare(doc, request("commit", 1, {kBox, kCyl}));
    ASSERT_FALSE(changed.err);
    EXPECT_TRUE(changed.value.Regions.at(0).Members.empty());
    EXPECT_TRUE(changed.value.Regions[0].NeedsReselection);
    EXPECT_EQ(changed.value.Regions[0].Name, "Region r1");

    // Undo restores the regions of the earlier entry.
    auto undone = Prepare(changed.value, request("undo", 2));
    ASSERT_FALSE(undone.err);
    EXPECT_EQ(undone.value.Regions.at(0).Members.size(), 1u);

    // An empty list removes all regions.
    Request cleared = request("commit", 1, {kBox});
    // The type must be spelled out. Assigning plain {} would empty the optional itself, which
    // means "no regions sent" and would keep the old ones.
    cleared.Regions = std::vector<Region>{};
    EXPECT_TRUE(Prepare(doc, cleared).value.Regions.empty());

    struct Case {
        const char* name;
        std::vector<Region> regions;
        std::string message;
    };
    // Differs from a valid body region in Kind alone, so entity number 0 is what gets it refused.
    // The copy below sets 3 and is accepted.
    Region face = bodyRegion("f", "a");
    face.Kind = "face";
    Region faceOk = face;
    faceOk.Members[0].EntityID = 3;
    Region blank = bodyRegion("b", "a");
    blank.Name = "  ";
    Region noBody = bodyRegion("n", "");
    Region badKind = bodyRegion("k", "a");
    badKind.Kind = "edge";
    const Case cases[] = {
        {"face member with entity 0", {face}, "invalid CAD region member"},
        {"face member with entity 3", {faceOk}, ""},
        {"body member without entity", {bodyRegion("x", "a")}, ""},
        {"blank name", {blank}, "invalid CAD region"},
        {"empty body id", {noBody}, "invalid CAD region member"},
        {"other kind", {badKind}, "invalid CAD region"},
        {"repeated id", {bodyRegion("x", "a"), bodyRegion("x", "b")}, "invalid CAD region"},
    };
    for (const Case& c : cases) {
        Request r = request("commit", 1, {kBox});
        r.Regions = c.regions;
        EXPECT_EQ(Prepare(doc, r).err.text(), c.message) << c.name;
    }
}

// Covers the extra rules for documents of dimension 2. Pattern counts are tried on both sides of
// each limit: 1 and 101 fail, 2 and 100 pass, and a missing count fails like one out of range. An
// offset needs three numbers even when the third is 0, and a rotation axis of [0,0,-1] is refused
// although it lies along Z.
TEST(CadEditDocument, PlanarRuleOfTwoDimensionalModels)
{
    struct Case {
        std::string op;
        std::string message;
    } cases[] = {
        {R"({"id":"e","kind":"extrude"})", "extrude is unavailable for a 2D model"},
        {R"({"id":"u","kind":"union","target":"a"})", ""},
        {R"({"id":"t","kind":"translate","offset":[1,2,0]})", ""},
        {R"({"id":"t","kind":"translate","offset":[1,2,0.5]})",
         "2D translation must stay on the XY plane"},
        {R"({"id":"t","kind":"duplicate","offset":[1,2]})",
         "2D translation must stay on the XY plane"},
        {R"({"id":"l","kind":"linear_pattern","offset":[1,0,0],"count":1})",
         "2D pattern count must be between 2 and 100"},
        {R"({"id":"l","kind":"linear_pattern","offset":[1,0,0],"count":2})", ""},
        {R"({"id":"l","kind":"linear_pattern","offset":[1,0,0],"count":100})", ""},
        {R"({"id":"l","kind":"linear_pattern","offset":[1,0,0],"count":101})",
         "2D pattern count must be between 2 and 100"},
        {R"({"id":"l","kind":"linear_pattern","offset":[1,0,0]})",
         "2D pattern count must be between 2 and 100"},
        {R"({"id":"c","kind":"circular_pattern","origin":[0,0,1],"count":4})",
         "2D mirror or pattern center must stay on the XY plane"},
        {R"({"id":"m","kind":"mirror","origin":[3,0,0]})", ""},
        {R"({"id":"r","kind":"rotate","origin":[0,0,0],"axis":[0,0,1]})", ""},
        {R"({"id":"r","kind":"rotate","origin":[0,0,0],"axis":[0,0,-1]})",
         "2D rotation must use the Z axis"},
        {R"({"id":"p","kind":"planar_face","profile":{"origin":[0,0,0],"normal":[0,0,1],"x_axis":[1,0,0]}})",
         ""},
        {R"({"id":"p","kind":"planar_face","profile":{"origin":[0,0,2],"normal":[0,0,1],"x_axis":[1,0,0]}})",
         "2D sketch must lie on the XY plane at Z=0"},
        {R"({"id":"p","kind":"planar_face"})", "2D sketch must lie on the XY plane at Z=0"},
    };
    for (const Case& c : cases) {
        // Each row starts from its own fresh document, so every request carries version 0 and no
        // row depends on another.
        auto r = Prepare(Document::fresh("g1", 2), request("commit", 0, {c.op}));
        EXPECT_EQ(r.err.text(), c.message) << c.op;
    }
    // A member of the wrong type fails with the reader's message.
    auto typed =
        Prepare(Document::fresh("g1", 2),
                request("commit", 0, {R"({"id":"l","kind":"linear_pattern","count":"2"})"}));
    // Checks just that the message names the member, because its full wording comes from the JSON
    // reader.
    EXPECT_NE(typed.err.text().find("count"), std::string::npos) << typed.err.text();
    // A 3-D model takes any kind.
    EXPECT_FALSE(
        Prepare(Document::fresh("g1", 3), request("commit", 0, {R"({"id":"e","kind":"extrude"})"}))
            .err);
}

// An operation that selects faces or edges may not stay unchanged when something it builds on has
// changed. Resizing box a while keeping fillet f is refused; the same fillet under the new id f2
// counts as a fresh selection and passes.
TEST(CadEditDocument, TopologyEditsAfterAnUpstreamChange)
{
    const std::string box1 = R"({"id":"a","kind":"box","size":[1,1,1]})";
    const std::string box2 = R"({"id":"a","kind":"box","size":[2,1,1]})";
    const std::string fillet = R"({"id":"f","kind":"fillet","target":"a","edges":[3]})";
    const std::string newFillet = R"({"id":"f2","kind":"fillet","target":"a","edges":[3]})";
    const std::string moved = R"({"id":"t","kind":"translate","target":"a"})";
    // Depends on t through "tools", while t depends on the box through "target", so both links
    // have to be followed. The text of t is the same in both drafts, yet the box change behind it
    // reaches c. The error names c and not t, as a translate selects no faces or edges.
    const std::string chamferOfMoved = R"({"id":"c","kind":"chamfer","tools":["t"]})";
    EXPECT_EQ(validateTopologyEdits({box1, fillet}, {box2, fillet}).text(),
              "operation f: upstream geometry changed; reselect faces/edges as a new operation");
    EXPECT_FALSE(validateTopologyEdits({box1, fillet}, {box2, newFillet}));
    EXPECT_FALSE(validateTopologyEdits({box1, fillet}, {box1, fillet}));
    // A change travels through a dependent operation to the next one.
    EXPECT_EQ(
        validateTopologyEdits({box1, moved, chamferOfMoved}, {box2, moved, chamferOfMoved}).text(),
        "operation c: upstream geometry changed; reselect faces/edges as a new operation");
}

TEST(CadEditDocument, JsonFormRoundTrips)
{
    Document doc = Document::fresh("g1", 3);
    Request r = request("commit", 0, {kBox});
    Region face = bodyRegion("r1", "a");
    face.Kind = "face";
    face.Members[0].EntityID = 4;
    // Regions sent with a commit are stored as given, so this flag must come back as true in the
    // JSON below.
    face.NeedsReselection = true;
    r.Regions = std::vector<Region>{face};
    auto prepared = Prepare(doc, r);
    ASSERT_FALSE(prepared.err) << prepared.err.text();
    doc = prepared.value;
    doc.SourceName = "cad_source.step";
    const std::string text = json::to_string(doc.toJSON());
    // The comparison is on exact text, so the order of the members counts as well. The two
    // generation members are empty here and are left out, operations appear as JSON objects and
    // not as quoted strings, and region_history starts with [] for the empty first draft.
    EXPECT_EQ(
        text,
        R"({"model_dimension":3,"regions":[{"id":"r1","name":"Region r1","kind":"face","members":[{"body_id":"a","entity_id":4}],"needs_reselection":true}],)"
        R"("region_history":[[],[{"id":"r1","name":"Region r1","kind":"face","members":[{"body_id":"a","entity_id":4}],"needs_reselection":true}]],)"
        R"("geometry_id":"g1","schema_version":1,"version":1,"source_name":"cad_source.step","history":[[],[)" +
            kBoxNorm + R"(]],"cursor":1})");
    auto back = Document::fromJSON(json::parse(text).value);
    ASSERT_FALSE(back.err) << back.err.text();
    // Writing the document that was read back must give the same text, which would expose a member
    // that is written but not read.
    EXPECT_EQ(json::to_string(back.value.toJSON()), text);

    auto req = Request::fromJSON(
        json::parse(
            R"({"geometry_id":"g1","version":3,"action":"inspect","operations":[{"id":"a","kind":"box"}],"regions":null,"inspection":{"short_edge":0.1}})")
            .value);
    ASSERT_FALSE(req.err) << req.err.text();
    // A null region list reads as absent, which differs from an empty list: absent lets Prepare
    // keep or flag the old regions, while empty removes them.
    EXPECT_FALSE(req.value.Regions.has_value());
    EXPECT_EQ(req.value.Operations.size(), 1u);
    // Members missing from the request are still written, with [] for the targets and 0 for the
    // threshold.
    EXPECT_EQ(json::to_string(req.value.Inspection->toJSON()),
              R"({"targets":[],"short_edge":0.1,"small_face":0})");
    // Version is unsigned, so a negative number must be refused by the reader and not wrap round
    // to a huge value.
    EXPECT_TRUE(Request::fromJSON(json::parse(R"({"version":-1})").value).err);
}

TEST(CadEditDocument, DraftsOverTheOperationLimitAreRefused)
{
    Draft ops;
    // The loop runs up to and including the limit, which gives 10001 operations. Each id is
    // distinct (o0, o1 and so on), so the refusal cannot come from the rule on repeated ids.
    for (std::size_t i = 0; i <= kMaxDraftOperations; ++i)
        ops.push_back(R"({"id":"o)" + std::to_string(i) + R"(","kind":"box"})");
    EXPECT_EQ(Prepare(Document::fresh("g1", 3), request("preview", 0, ops)).err.text(),
              "invalid CAD document history");
    // Dropping one operation leaves exactly 10000, which shows that the limit itself is still
    // accepted.
    ops.pop_back();
    EXPECT_FALSE(Prepare(Document::fresh("g1", 3), request("preview", 0, ops)).err);
}

} // namespace
} // namespace kor::cadedit
