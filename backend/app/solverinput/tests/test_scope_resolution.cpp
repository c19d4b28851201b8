// Scope resolution against a mesh binding, the compilation trace, and the
// mesh binding document's JSON form.
#include "MeshBinding.h"
#include "ScopeResolution.h"

#include "JsonText.h"

#include <gtest/gtest.h>

using namespace kor::solverinput;
using Tags = std::vector<std::int64_t>;

namespace {

// Shared fixture for the scope tests. At the domain level it holds solver tags 7, 3, 7 and 12, so
// 7 occurs twice and the entries are not in solver-tag order; the boundary entry with tag 9 must
// stay out of domain results. The third number of an entry is the one a direct member is matched
// on: member 4 gives 12 through the last entry.
MeshBinding binding()
{
    MeshBinding b;
    b.SchemaVersion = 1;
    b.Mode = kModeCADBound;
    b.MeshGenerationID = "m-000002";
    b.Entries = {{"domain", 1, 1, 7},
                 {"domain", 2, 2, 3},
                 {"domain", 3, 3, 7},
                 {"boundary", 4, 1, 9},
                 {"domain", 5, 4, 12}};
    return b;
}

// Flattens each diagnostic into one string, so a single vector comparison covers code, path,
// wording and order, and a failure prints readable text.
std::vector<std::string> codes(const ResolvedScope& r)
{
    std::vector<std::string> out;
    for (const Diagnostic& d : r.Diagnostics)
        out.push_back(d.Code + " @ " + d.Path + ": " + d.Message);
    return out;
}

} // namespace

TEST(ScopeResolution, Table)
{
    struct Case {
        const char* name;
        Scope scope;
        Tags tags;
        std::vector<std::string> diagnostics;
    };
    // The first row shows that "all" looks at neither its generation "other" nor its member 99:
    // domain tags 7, 3, 7, 12 come back sorted and without repeats as 3, 7, 12. In the fifth row
    // member 1 would give 7, yet the expected tags are empty, because one unbound member voids the
    // whole scope.
    const Case cases[] = {
        {"all at the target level", {"all", "other", "domain", {{99}}}, {3, 7, 12}, {}},
        {"all with an empty level",
         {"all", "", "", {}},
         {},
         {"scope.entity_level_mismatch @ p.entity_level: scope level \"\" cannot target "
          "\"domain\""}},
        {"direct, foreign generation and wrong level",
         {"direct", "m-9", "boundary", {{42}}},
         {},
         {"scope.mesh_generation_mismatch @ p.mesh_generation_id: direct scope and mesh binding "
          "use different mesh "
          "generations",
          "scope.entity_level_mismatch @ p.entity_level: scope level \"boundary\" cannot target "
          "\"domain\""}},
        {"direct members 4, 1, 3 give 12, 7, 7",
         {"direct", "m-000002", "domain", {{4}, {1}, {3}}},
         {7, 12},
         {}},
        {"direct member bound only at another level",
         {"direct", "m-000002", "domain", {{1}, {8}, {9}}},
         {},
         {"scope.binding_not_found @ p.members[1].region_tag: mesh region tag 8 has no domain mesh "
          "binding",
          "scope.binding_not_found @ p.members[2].region_tag: mesh region tag 9 has no domain mesh "
          "binding"}},
        {"direct without members",
         {"direct", "m-000002", "domain", {}},
         {},
         {"scope.empty @ p: scope resolves to no solver targets"}},
        {"kind in capitals",
         {"All", "", "domain", {}},
         {},
         {"scope.invalid_kind @ p.kind: unsupported scope kind"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "domain" is the level being targeted, and "p" is the prefix that the expected diagnostic
        // paths start with, as in p.members[1].region_tag.
        const ResolvedScope r = resolveScope(c.scope, "domain", binding(), "p");
        // Compares exact order and count, so members 4, 1, 3 must come out as 7, 12 and not as 12,
        // 7, 7.
        EXPECT_EQ(r.Tags, c.tags);
        // A foreign generation and a wrong level are both reported, generation first. That row
        // expects no further message for its member 42, nor scope.empty on top.
        EXPECT_EQ(codes(r), c.diagnostics);
    }
}

TEST(ScopeResolution, TraceKeepsTagsAndSortsBindings)
{
    // The scope has no members here, so the bindings in the trace can come from nothing but the
    // solver tags 7 and 3 passed in.
    const CompilationTrace t = buildCompilationTrace(
        "a1", "scope", "domain", {}, Scope{"direct", "m-000002", "domain", {}}, {7, 3}, binding());
    // The tags stay in the caller's order, while the bindings below are sorted.
    EXPECT_EQ(t.SolverTags, (Tags{7, 3}));
    // Two tags give three bindings, since 7 is bound from sources 1 and 3. The assertion must stop
    // the test on a mismatch because the next lines index into the vector.
    ASSERT_EQ(t.Bindings.size(), 3u);
    EXPECT_EQ(t.Bindings[0].SolverTag, 3);
    // Bindings with the same solver tag 7 follow in source order, 1 before 3.
    EXPECT_EQ(t.Bindings[1].SourceTag, 1);
    EXPECT_EQ(t.Bindings[2].SourceTag, 3);
    // With {} passed as the fourth argument, the written trace must hold null for vendor_paths,
    // not an empty array.
    EXPECT_EQ(kor::json::to_string(t.toJSON()).find("\"vendor_paths\":null") != std::string::npos,
              true);
}

TEST(MeshBindingDocument, ImportedFormRoundTrips)
{
    // Physical tags are numbered by position from 1, separately for each list: domain tags 3 and 8
    // get 1 and 2, and boundary tags 1 and 4 get 1 and 2 again.
    const MeshBinding b = importedMeshBinding("m-000001", std::string(64, 'a'), 2, {3, 8}, {1, 4});
    const std::string text = encodeMeshBinding(b);
    // The comparison is on exact text, so key order and the empty geometry_generation_id and
    // topology_hash count as part of the form.
    EXPECT_EQ(text, "{\"schema_version\":1,\"mode\":\"imported\",\"geometry_generation_id\":\"\","
                    "\"mesh_generation_id\":"
                    "\"m-000001\",\"model_dimension\":2,\"topology_hash\":\"\",\"mesh_hash\":\"" +
                        std::string(64, 'a') +
                        "\",\"driver\":\"prbmsh-import\",\"entries\":[{\"entity_level\":\"domain\","
                        "\"source_tag\":0,"
                        "\"physical_tag\":1,\"solver_tag\":3},{\"entity_level\":\"domain\","
                        "\"source_tag\":0,\"physical_tag\":"
                        "2,\"solver_tag\":8},{\"entity_level\":\"boundary\",\"source_tag\":0,"
                        "\"physical_tag\":1,"
                        "\"solver_tag\":1},{\"entity_level\":\"boundary\",\"source_tag\":0,"
                        "\"physical_tag\":2,\"solver_tag\":"
                        "4}]}");
    // The reader must skip a leading UTF-8 byte-order mark, which the encoder does not write.
    const auto back = decodeMeshBindingText("\xEF\xBB\xBF" + text);
    ASSERT_FALSE(back.err) << back.err.text();
    EXPECT_EQ(back.value, b);
    // A fraction in an integer field is an error, and so is a number given as a string inside an
    // entry; unknown keys and a null mode are accepted.
    EXPECT_TRUE(decodeMeshBindingText(R"({"schema_version":1.5})").err);
    EXPECT_TRUE(decodeMeshBindingText(R"({"entries":[{"source_tag":"1"}]})").err);
    EXPECT_FALSE(decodeMeshBindingText(R"({"unknown":1,"mode":null})").err);
}
