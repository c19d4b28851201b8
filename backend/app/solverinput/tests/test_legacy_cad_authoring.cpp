// The legacy CAD authoring migration: direct scopes rebound through the
// active binding at their slot's level, result-control scopes after them,
// documents left alone, and one table of failures that leave the params
// document as it was.
#include "JsonText.h"
#include "LegacyCADAuthoring.h"

#include <gtest/gtest.h>

#include <string>

using namespace kor;
using namespace kor::solverinput;
using json::Value;

namespace {

// A bad text is recorded with EXPECT, because ASSERT macros return without a value and cannot
// stand in a function that returns one. The test then runs on with whatever v.value holds, so the
// first failure shown is the one to read.
Value parse(const std::string& text)
{
    auto v = json::parse(text);
    EXPECT_FALSE(v.err) << v.err.text() << "\n" << text;
    return v.value;
}

// The default generation "m-2" is the text that the migrated scopes must carry as
// mesh_generation_id, so changing it here means changing the expected strings below.
MeshBinding binding(std::vector<MeshBindingEntry> entries, std::string generation = "m-2")
{
    MeshBinding b;
    b.SchemaVersion = 1;
    b.Mode = kModeCADBound;
    b.MeshGenerationID = std::move(generation);
    b.ModelDimension = 2;
    b.Entries = std::move(entries);
    return b;
}

// Boundary 7 (region 12), domains 7 (region 3) and 1 (region 5).
MeshBinding plateBinding()
{
    // The second number is looked up as source_tag and the third comes back as region_tag. Tag 7
    // exists at both levels, so the answer shows which level was searched: 12 for a boundary, 3
    // for a domain. Tag 1 is a domain alone and tag 9 a boundary alone, so a search at the wrong
    // level fails instead of finding something else.
    return binding(
        {{"boundary", 7, 12, 0}, {"domain", 7, 3, 0}, {"domain", 1, 5, 0}, {"boundary", 9, 14, 0}});
}

// Without a level the entity_level key is left out altogether, which leaves the choice to the slot
// that holds the scope. The members are pasted in as raw JSON, so a caller can pass null, 7 or an
// empty string to get an odd or an empty list.
std::string direct(const std::string& members, const std::string& level = "")
{
    return R"({"kind":"direct",)" +
           (level.empty() ? std::string() : R"("entity_level":")" + level + R"(",)") +
           R"("members":[)" + members + "]}";
}

} // namespace

TEST(LegacyCADAuthoring, DocumentsOutsideTheCADModeComeBackAsTheyWere)
{
    // The scope kind "weird" would be refused in a CAD document, so success shows that the scopes
    // were not migrated. The odd spaces in rc show that the text itself comes back and is not
    // parsed and written again.
    for (
        const char* params :
        {R"({"mode":"mesh_bound","assignments":{"boundaries":[{"id":"b","scope":{"kind":"weird"}}]}})",
         R"({"assignments":{}})"}) {
        Value p = parse(params);
        const std::string rc = R"({ "requests" : [ ] })";
        const auto r = MigrateLegacyCADAuthoring(p, rc, MeshBinding{});
        ASSERT_FALSE(r.err) << r.err.text();
        EXPECT_EQ(r.value, rc);
        EXPECT_EQ(json::to_string(p), json::to_string(parse(params)));
    }
    // Only "all" scopes: the mode changes, the result control stays byte for byte.
    Value p = parse(
        R"({"mode":"cad_bound","assignments":{"materials":[{"id":"m1","scope":{"kind":"all"}}]}})");
    // An empty binding is enough here, since no scope has a tag to look up.
    const auto r = MigrateLegacyCADAuthoring(p, " {\"requests\":[]} ", MeshBinding{});
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value, " {\"requests\":[]} ");
    EXPECT_EQ(
        json::to_string(p),
        R"({"assignments":{"materials":[{"id":"m1","scope":{"kind":"all"}}]},"mode":"mesh_bound"})");
}

TEST(LegacyCADAuthoring, DirectScopesTakeTheRegionsOfTheirLevel)
{
    // Slots differ in their level: HeatFlux turns tag 7 into boundary region 12, while Current
    // turns the same tag into domain region 3. s-own names "domain" and must get region 5, as tag
    // 1 has no boundary entry. The empty panel_1 is valid, and the text under "notes" must be
    // passed over.
    Value p = parse(R"({"mode":"cad_bound","assignments":{
        "boundaries":[{"id":"b1","feature":"Dirichlet","scope":)" +
                    direct(R"({"source_tag":7})") + R"(}],
        "sources":[{"id":"s-heat","feature":"HeatFlux","scope":)" +
                    direct(R"({"source_tag":7})") + R"(},
                   {"id":"s-cur","feature":"Current","scope":)" +
                    direct(R"({"source_tag":7},{"source_tag":1})") + R"(},
                   {"id":"s-own","feature":"HeatFlux","scope":)" +
                    direct(R"({"source_tag":1})", "domain") + R"(}],
        "ports":[{"id":"p1","panel_0":)" +
                    direct(R"({"source_tag":9})") + R"(,"panel_1":)" + direct("") + R"(}],
        "materials":[{"id":"m1","scope":)" +
                    direct(R"({"source_tag":1})") + R"(}],
        "notes":"a text is not a list"}})");
    // r1 uses tag 7 without a level and gets domain region 3; r3 names boundary and gets 14 for
    // tag 9, which has no domain entry. r2 has no scope and must keep its target.
    const std::string rc = R"({"schema_version":2,"requests":[
        {"id":"r1","target":{"kind":"scope","scope":)" +
                           direct(R"({"source_tag":7})") + R"(}},
        {"id":"r2","target":{"kind":"all_domains"}},
        {"id":"r3","target":{"kind":"scope","scope":)" +
                           direct(R"({"source_tag":9})", "boundary") + R"(}}]})";
    const auto r = MigrateLegacyCADAuthoring(p, rc, plateBinding());
    ASSERT_FALSE(r.err) << r.err.text();
    const auto scope = [&](const char* list, int i, const char* slot = "scope") {
        return json::to_string(*p.find("assignments")->find(list)->items().at(i).find(slot));
    };
    EXPECT_EQ(scope("boundaries", 0),
              R"({"kind":"direct","members":[{"region_tag":12}],"mesh_generation_id":"m-2"})");
    EXPECT_EQ(scope("sources", 0),
              R"({"kind":"direct","members":[{"region_tag":12}],"mesh_generation_id":"m-2"})");
    EXPECT_EQ(
        scope("sources", 1),
        R"({"kind":"direct","members":[{"region_tag":3},{"region_tag":5}],"mesh_generation_id":"m-2"})");
    EXPECT_EQ(
        scope("sources", 2),
        R"({"entity_level":"domain","kind":"direct","members":[{"region_tag":5}],"mesh_generation_id":"m-2"})");
    EXPECT_EQ(scope("ports", 0, "panel_0"),
              R"({"kind":"direct","members":[{"region_tag":14}],"mesh_generation_id":"m-2"})");
    EXPECT_EQ(scope("ports", 0, "panel_1"),
              R"({"kind":"direct","members":[],"mesh_generation_id":"m-2"})");
    EXPECT_EQ(scope("materials", 0),
              R"({"kind":"direct","members":[{"region_tag":5}],"mesh_generation_id":"m-2"})");
    EXPECT_EQ(p.find("mode")->text(), "mesh_bound");
    // The result control is written anew, its scopes at level "domain" unless named.
    EXPECT_EQ(
        r.value,
        R"({"requests":[)"
        R"({"id":"r1","target":{"kind":"scope","scope":{"kind":"direct","members":[{"region_tag":3}],"mesh_generation_id":"m-2"}}},)"
        R"({"id":"r2","target":{"kind":"all_domains"}},)"
        R"({"id":"r3","target":{"kind":"scope","scope":{"entity_level":"boundary","kind":"direct","members":[{"region_tag":14}],"mesh_generation_id":"m-2"}}}],)"
        R"("schema_version":2})");
}

TEST(LegacyCADAuthoring, FailuresLeaveTheDocumentAsItWas)
{
    struct Case {
        const char* name;
        std::string assignments, requests;
        MeshBinding binding;
        // The full text of the expected error, or "*" where it is enough that there is one.
        std::string error;
    };
    // This scope resolves with plateBinding, tag 7 to region 12. In the rows that use it the
    // failure therefore comes from the binding or from the result control.
    const std::string ok =
        R"("boundaries":[{"id":"b1","scope":)" + direct(R"({"source_tag":7})") + "}]";
    MeshBinding imported = plateBinding();
    imported.Mode = kModeImported;
    // Errors name the list, the item's id and the slot; a numeric id is printed as its number. A
    // missing source_tag and a null member both count as tag 0, which has no entry. 7.5 is refused
    // and not cut to 7, which would have matched boundary 7. Two regions for one tag are refused
    // as well, since nothing says which one is meant.
    const Case cases[] = {
        {"two entries for one tag",
         R"("materials":[{"id":"m1","scope":)" + direct(R"({"source_tag":7})") + "}]", "[]",
         binding({{"domain", 7, 3, 0}, {"domain", 7, 4, 0}}),
         "materials/m1/scope: legacy CAD domain 7 has no unique active mesh region"},
        {"a tag of another level only",
         R"("materials":[{"id":"m1","scope":)" + direct(R"({"source_tag":9})") + "}]", "[]",
         plateBinding(),
         "materials/m1/scope: legacy CAD domain 9 has no unique active mesh region"},
        {"a member without a tag", R"("boundaries":[{"id":3,"master":)" + direct("{}") + "}]", "[]",
         plateBinding(),
         "boundaries/3/master: legacy CAD boundary 0 has no unique active mesh region"},
        {"a null member", R"("boundaries":[{"id":"b","slave":)" + direct("null") + "}]", "[]",
         plateBinding(),
         "boundaries/b/slave: legacy CAD boundary 0 has no unique active mesh region"},
        {"a member that is no record", R"("boundaries":[{"id":"b","scope":)" + direct("7") + "}]",
         "[]", plateBinding(), "boundaries/b/scope: legacy CAD member is not an object"},
        {"a fractional tag",
         R"("boundaries":[{"id":"b","scope":)" + direct(R"({"source_tag":7.5})") + "}]", "[]",
         plateBinding(), "boundaries/b/scope: legacy CAD member source_tag is not an integer"},
        {"another kind", R"("circuits":[{"id":"c1","positive":{"kind":"selection"}}])", "[]",
         plateBinding(),
         "circuits/c1/positive: legacy CAD scope selection requires explicit reselection"},
        {"no kind, no id", R"("initial_values":[{"scope":{"members":[]}}])", "[]", plateBinding(),
         "initial_values/<nil>/scope: legacy CAD scope <nil> requires explicit reselection"},
        {"no active mesh", ok, "[]", MeshBinding{},
         "boundaries/b1/scope: legacy CAD scope requires its active CAD mesh binding"},
        {"an imported binding", ok, "[]", imported,
         "boundaries/b1/scope: legacy CAD scope requires its active CAD mesh binding"},
        {"a request scope, without a prefix", ok,
         R"([{"id":"r1","target":{"kind":"scope","scope":)" + direct(R"({"source_tag":8})") + "}}]",
         plateBinding(), "legacy CAD domain 8 has no unique active mesh region"},
        {"an undecodable result control", ok, "[", plateBinding(), "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = R"({"mode":"cad_bound","assignments":{)" + c.assignments + "}}";
        Value p = parse(text);
        const auto r =
            MigrateLegacyCADAuthoring(p, R"({"requests":)" + c.requests + "}", c.binding);
        ASSERT_TRUE(r.err);
        if (c.error != "*") {
            EXPECT_EQ(r.err.text(), c.error);
        }
        // The text is parsed afresh because p was handed over to be changed. For the request with
        // tag 8 this means that the boundary scope, which does resolve, must still hold source_tag
        // 7 and the mode must still be cad_bound.
        EXPECT_EQ(json::to_string(p), json::to_string(parse(text)));
    }
}
