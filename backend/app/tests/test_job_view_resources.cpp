// The rules that fill the job views' resource records, the analysis
// capabilities of a manifest, and the result scopes and materials resolved
// from a revision's documents.
#include "AnalysisCapabilities.h"
#include "ArtifactResource.h"
#include "ResultScopes.h"

#include "JsonText.h"

#include <gtest/gtest.h>

namespace kor::app {
namespace {

// A parse error is recorded with EXPECT, so the test is marked failed but still runs on with
// whatever value the parser left.
json::Value parsed(const std::string& text)
{
    auto v = json::parse(text);
    EXPECT_FALSE(v.err) << text;
    return v.value;
}

TEST(ArtifactResource, FormatsPresentationsAndRepresentations)
{
    struct Case {
        const char* role;
        const char* format;
        const char* kind;
        const char* label;
        bool representation;
    };
    // Both slash and backslash end a folder name, the label keeps its letter case and the format
    // is lower-cased. A .txt counts as a table when its name begins with "table" in any case, so
    // "TABLE.TXT" is one and "torque_table.txt" is not. A dot in a folder ("a.b/c") or at the very
    // end ("ends.") gives no format, and "canonical" is a vtu without having an extension.
    const Case cases[] = {
        {"output/case.KORRES", "korres", "korres", "case.KORRES", false},
        {"output\\model.sol", "sol", "sol", "model.sol", false},
        {"output/table_torque.txt", "txt", "table", "table_torque.txt", false},
        {"output/TABLE.TXT", "txt", "table", "TABLE.TXT", false},
        {"output/torque_table.txt", "txt", "evidence", "torque_table.txt", false},
        {"logs/solver.log", "log", "evidence", "solver.log", false},
        {"canonical", "vtu", "evidence", "canonical", true},
        {"series/flux/step_3.VTU", "vtu", "evidence", "step_3.VTU", true},
        {"calculation/mesh_boundary.vtk", "vtk", "evidence", "mesh_boundary.vtk", true},
        {"series/000001/frame.json", "json", "evidence", "frame.json", false},
        {"mesh.PRBMSH", "prbmsh", "evidence", "mesh.PRBMSH", false},
        {"solver-input", "", "evidence", "solver-input", false},
        {"a.b/c", "", "evidence", "c", false},
        {"ends.", "", "evidence", "ends.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(artifactFormat(c.role), c.format);
        EXPECT_EQ(attemptArtifactPresentation(c.role),
                  (std::pair<std::string, std::string>{c.kind, c.label}));
        EXPECT_EQ(representationNeeded(c.role), c.representation);
    }
}

TEST(ArtifactResource, MetadataTextsAndCellArrays)
{
    // Keys are tried in the order given. The blank "label" is passed over, and "name" comes back
    // untrimmed as "Flux ". A number such as "kind" does not count as text, so it gives the same
    // empty answer as a missing key or a null value.
    const json::Value meta = parsed(R"({"label":"  ","name":"Flux ","kind":3})");
    EXPECT_EQ(stringMetadata(meta, {"label", "name"}), "Flux ");
    EXPECT_EQ(stringMetadata(meta, {"kind", "missing"}), "");
    EXPECT_EQ(stringMetadata(json::Value(), {"label"}), "");
    // Surrounding spaces are removed before the name is compared, and a name that is not accepted
    // gives an empty string, not an error.
    EXPECT_EQ(normalizeRequiredCellArray(" facet_refs "), "facet_refs");
    EXPECT_EQ(normalizeRequiredCellArray("edge_refs"), "edge_refs");
    EXPECT_EQ(normalizeRequiredCellArray("domain_ids"), "");
    // Form-style escaping: a space becomes a plus, the slash is escaped as well, and the two UTF-8
    // bytes of the accented letter become two escapes. This file must therefore stay encoded as
    // UTF-8.
    EXPECT_EQ(queryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
}

// The ids of the capabilities offered and the supports of the first.
std::pair<std::string, std::string> offered(const std::string& manifest)
{
    const json::Value list = derivation::AnalysisCapabilities(parsed(manifest));
    std::string ids, supports;
    for (const json::Value& c : list.items())
        ids += (ids.empty() ? "" : " ") + c.find("id")->text();
    // An empty list has no front item, so the second text stays empty in that case. Otherwise it
    // is two JSON arrays written back to back, supports first and source kinds second.
    if (!list.items().empty())
        supports = json::to_string(*list.items().front().find("supports")) +
                   json::to_string(*list.items().front().find("source_kinds"));
    return {ids, supports};
}

TEST(AnalysisCapabilities, FollowTheManifest)
{
    // The ids are compared as one joined text, so the order in which they are offered matters as
    // much as which ones are there.
    const std::string all =
        "reduction.average reduction.rms reduction.integral reduction.minimum "
        "reduction.maximum point.value measurement.geometry measurement.distance";
    // The role is what counts: the case whose one field is "internal" loses the reductions and
    // point.value and keeps the two measurements.
    const std::string physical = R"("fields":[{"role":"physical"}])";
    struct Case {
        const char* name;
        std::string manifest;
        std::string ids;
        std::string firstSupportsAndSources;
    };
    // The dimension gives the first support, volume for 3 and surface for 2, and the manifest's
    // supports follow in their own order without repeats. A boundary is a surface in 3-D but a
    // line in 2-D, where an edge adds nothing. Dimension 1 leaves just the distance measurement.
    // Field frames alone bring back the full list without a physical field, and the source kind
    // changes to "field_series".
    const Case cases[] = {
        {"3-D, boundary then edge",
         R"({"dimension":3,)" + physical + R"(,"supports":[{"kind":"boundary"},{"kind":"edge"}]})",
         all, R"(["volume","surface","line"]["canonical_result"])"},
        {"3-D, edge first",
         R"({"dimension":3,)" + physical + R"(,"supports":[{"kind":"edge"},{"kind":"boundary"}]})",
         all, R"(["volume","line","surface"]["canonical_result"])"},
        {"2-D edge adds nothing",
         R"({"dimension":2,)" + physical +
             R"(,"supports":[{"kind":"boundary"},{"kind":"edge"},{"kind":"boundary"}]})",
         all, R"(["surface","line"]["canonical_result"])"},
        {"no fields, no series", R"({"dimension":2,"fields":[{"role":"internal"}]})",
         "measurement.geometry measurement.distance", R"(["surface"]["canonical_result"])"},
        {"no dimension", R"({"dimension":1})", "measurement.distance",
         R"(["distance"]["canonical_result"])"},
        {"field frames only", R"({"dimension":2,"series":[{"kind":"field_frames"}]})", all,
         R"(["surface"]["field_series"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [ids, first] = offered(c.manifest);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(first, c.firstSupportsAndSources);
    }
}

// The second column of an entry is the id that the catalog's selections refer to. Domains are
// translated to the last column (11 to 4), boundaries and edges to the third (21 to 7, 31 to 5).
// The two columns hold different numbers on purpose, so reading the wrong one changes the result.
solverinput::MeshBinding binding(std::int64_t dimension)
{
    solverinput::MeshBinding b;
    b.GeometryGenerationID = "g1";
    b.ModelDimension = dimension;
    b.Entries = {{"domain", 11, 101, 4},  {"domain", 12, 102, 2},  {"domain", 13, 103, 9},
                 {"boundary", 21, 7, 70}, {"boundary", 22, 8, 80}, {"edge", 31, 5, 50}};
    return b;
}

// The generation id and dimension must agree with those of the binding. Some ids and names carry
// spaces to show that they are trimmed, and "none" selects nothing.
solverinput::SelectionCatalog catalog(std::int64_t dimension)
{
    solverinput::SelectionCatalog c;
    c.GeometryGenerationID = "g1";
    c.ModelDimension = dimension;
    c.Items = {{0, " coil ", "Coil", "domain", {{11}, {12}, {13}}},
               {0, "walls", " Walls ", "boundary", {{21}, {22}}},
               {0, "rim", "Rim", "edge", {{31}}},
               {0, "none", "None", "domain", {}}};
    return c;
}

// The boundary ids are spread over two support records. The one that the test expects to keep, 8,
// stands in the second, so a lookup that stopped at the first record would lose it.
const char* const kScopeManifest = R"({"domain_ids":[1,2,3,4],
  "supports":[{"kind":"boundary","ids":[1]},{"kind":"boundary","ids":[8,9]},{"kind":"edge","ids":[5]}]})";

TEST(ResultScopes, TranslateSelectionsIntoResultIDs)
{
    const json::Value manifest = parsed(kScopeManifest);
    auto in3d = resolveResultScopeCatalog(catalog(3), binding(3), manifest);
    ASSERT_FALSE(in3d.err) << in3d.err.text();
    // "coil" refers to 11, 12 and 13, which become 4, 2 and 9. The manifest has no domain 9, so it
    // is dropped, and the rest is sorted to [2,4]. "walls" becomes 7 and 8, of which the manifest
    // knows 8. A selection without entities stays in the answer with an empty id list.
    EXPECT_EQ(
        json::to_string(in3d.value),
        R"({"geometry_generation_id":"g1","selections":[)"
        R"({"id":"coil","name":"Coil","entity_level":"domain","support":"volume","scope_kind":"top_domains","ids":[2,4]},)"
        R"({"id":"walls","name":"Walls","entity_level":"boundary","support":"surface","scope_kind":"boundaries","ids":[8]},)"
        R"({"id":"rim","name":"Rim","entity_level":"edge","support":"line","scope_kind":"edges","ids":[5]},)"
        R"({"id":"none","name":"None","entity_level":"domain","support":"volume","scope_kind":"top_domains","ids":[]}]})");
    // With one dimension less the same selections move down one support: domains become surfaces
    // and boundaries become lines. Three of the four selections remain, so index 0 is "coil" and
    // index 1 is "walls".
    auto in2d = resolveResultScopeCatalog(catalog(2), binding(2), manifest);
    ASSERT_FALSE(in2d.err);
    EXPECT_EQ(in2d.value.find("selections")->items().size(), 3u)
        << "the edge selection is left out";
    EXPECT_EQ(in2d.value.find("selections")->items()[0].find("support")->text(), "surface");
    EXPECT_EQ(in2d.value.find("selections")->items()[1].find("support")->text(), "line");

    // A different geometry generation and a different dimension are each enough to refuse the
    // whole catalog with the same error, because the ids would belong to another model.
    auto other = catalog(3);
    other.GeometryGenerationID = "g2";
    EXPECT_EQ(resolveResultScopeCatalog(other, binding(3), manifest).err.text(), kScopesMismatch);
    EXPECT_EQ(resolveResultScopeCatalog(catalog(2), binding(3), manifest).err.text(),
              kScopesMismatch);
}

TEST(ResultScopes, MaterialsFollowTheSolverInput)
{
    // Domain 5 is listed twice but appears once in the answer. Materials keep the order of the
    // Material section, not that of the domains, and Copper is left out because no domain uses it.
    auto input = decodeResultMaterialInput(parsed(R"({
      "Domain":{"items":[{"id":5,"materialID":2},{"id":6,"materialID":1},{"id":7,"materialID":2},{"id":5,"materialID":2}]},
      "Material":{"items":[{"id":1,"name":"Iron"},{"id":2,"name":"Air"},{"id":3,"name":"Copper"}]}})"));
    ASSERT_FALSE(input.err) << input.err.text();
    EXPECT_EQ(
        json::to_string(resolveResultMaterials(input.value)),
        R"([{"id":1,"name":"Iron","domain_ids":[6]},{"id":2,"name":"Air","domain_ids":[5,7]}])");
    // An id of the wrong type fails the decoding, and the message names both the item and the
    // member.
    EXPECT_EQ(
        decodeResultMaterialInput(parsed(R"({"Domain":{"items":[{"id":"x","materialID":1}]}})"))
            .err.text(),
        "Domain item has no integer \"id\"");
    // Missing sections are not an error: an empty input decodes to no domains and no materials,
    // which resolves to an empty array.
    EXPECT_EQ(
        json::to_string(resolveResultMaterials(decodeResultMaterialInput(parsed("{}")).value)),
        "[]");
}

} // namespace
} // namespace kor::app
