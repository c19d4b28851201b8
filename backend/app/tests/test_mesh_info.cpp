// The store-free parts of the mesh information and domain id routes: the
// side file's normalised summary, the choice of side file and of domain
// source, and when a stored document still matches its source.
#include "DomainIDs.h"
#include "JsonText.h"
#include "MeshInfo.h"
#include "Sha256.h"

#include <gtest/gtest.h>

using namespace kor::app;

namespace {

// The result is compared as text, so the order of the members counts as well as their values.
std::string normalized(const std::string& side)
{
    const auto doc = kor::json::parse(side);
    EXPECT_FALSE(doc.err) << side;
    return kor::json::to_string(normalizeMeshInfo(doc.value));
}

// The choices tested below go by name, so size and the other members are left empty.
std::vector<ProjectFile> filesNamed(std::initializer_list<const char*> names)
{
    std::vector<ProjectFile> files;
    for (const char* n : names)
        files.push_back({n, 0, "", "", ""});
    return files;
}

} // namespace

TEST(MeshInfo, NormalizedSummaryFillsOnlyWhatIsMissing)
{
    const std::string tail =
        R"("available_fields":[],"cell_types":[],"has_boundary_markers":false,"n_surface_faces":null})";
    // First case: 30 coordinates make 10 points; the blank type is counted among the 4 cells but
    // not among the sorted, distinct types. Second: the blank "sourceFile" gives way to
    // "source_file", the point count stays text, and 12 surface cells fill both the cell and the
    // surface count. Third: volume cells fill the cell count alone. Fourth: the existing 99 is
    // kept, and the field "facet_refs" is what sets the boundary marker flag.
    struct Case {
        const char* side;
        std::string answer;
    } const cases[] = {
        {R"({"mesh":{"points":[0,0,0,1,0,0,0,1,0,1,1,0,0,0,1,1,0,1,0,1,1,1,1,1,2,2,2,3,3,3],)"
         R"("cells":[{"type":"triangle"},{"type":"tetra"},{"type":"triangle"},{"type":" "}]}})",
         R"({"mesh":{"points":[0,0,0,1,0,0,0,1,0,1,1,0,0,0,1,1,0,1,0,1,1,1,1,1,2,2,2,3,3,3],)"
         R"("cells":[{"type":"triangle"},{"type":"tetra"},{"type":"triangle"},{"type":" "}]},)"
         R"("source_kind":"","file_name":"","file_size":0,"n_points":10,"n_cells":4,"available_fields":[],)"
         R"("cell_types":["tetra","triangle"],"has_boundary_markers":false,"n_surface_faces":null})"},
        {R"({"metadata":{"surfaceCellCount":12,"sourceFile":" ","source_file":"a.vtk","pointCount":"7"}})",
         R"({"metadata":{"surfaceCellCount":12,"sourceFile":" ","source_file":"a.vtk","pointCount":"7"},)"
         R"("source_kind":"","file_name":"a.vtk","file_size":0,"n_points":"7","n_cells":12,"available_fields":[],)"
         R"("cell_types":[],"has_boundary_markers":false,"n_surface_faces":12})"},
        {R"({"metadata":{"volumeCellCount":5}})",
         R"({"metadata":{"volumeCellCount":5},"source_kind":"","file_name":"","file_size":0,"n_points":0,)"
         R"("n_cells":5,)" +
             tail},
        {R"({"n_points":99,"source_kind":"upload","fields":[{"array_name":"facet_refs"}]})",
         R"({"n_points":99,"source_kind":"upload","fields":[{"array_name":"facet_refs"}],"file_name":"",)"
         R"("file_size":0,"n_cells":0,"available_fields":[{"array_name":"facet_refs"}],"cell_types":[],)"
         R"("has_boundary_markers":true,"n_surface_faces":null})"},
    };
    for (const Case& c : cases) {
        // The expected text goes through the same parser and writer as the result, so spelling
        // differences cannot cause a failure.
        const auto answer = kor::json::parse(c.answer);
        ASSERT_FALSE(answer.err) << c.answer;
        EXPECT_EQ(normalized(c.side), kor::json::to_string(answer.value)) << c.side;
    }
}

TEST(MeshInfo, SideFileAndDomainSourceChoice)
{
    // MESH_INFO.json is chosen although two other side files stand before it. Without it, the side
    // file of a mesh is taken but that of a preview is not, even when it is the only one.
    const auto files = filesNamed(
        {"a_preview.vtk.kor_mesh.json", "b.vtk.kor_mesh.json", "MESH_INFO.json", "x.vtk"});
    EXPECT_EQ(findMeshInfoCache(files), "MESH_INFO.json");
    EXPECT_EQ(findMeshInfoCache(filesNamed({"a_preview.vtk.kor_mesh.json", "b.vtk.kor_mesh.json"})),
              "b.vtk.kor_mesh.json");
    EXPECT_EQ(findMeshInfoCache(filesNamed({"a_preview.vtk.kor_mesh.json"})), "");
    // For a given source the name must be the source plus ".kor_mesh.json", with no falling back
    // to the general file: "x.vtk" has no such file and gives an empty string, as does a blank
    // source.
    EXPECT_EQ(findMeshInfoCacheForSource(files, "b.vtk"), "b.vtk.kor_mesh.json");
    EXPECT_EQ(findMeshInfoCacheForSource(files, "x.vtk"), "");
    EXPECT_EQ(findMeshInfoCacheForSource(files, " "), "");

    // mesh_result.vtk is preferred to a generated .prbmsh. Otherwise a .prbmsh is taken, with its
    // ending matched in any letter case, and ahead of a generated .vtu. Neither ".msh" nor
    // ".prbmsh.bak" counts, so the last case finds nothing.
    struct Case {
        std::vector<ProjectFile> files;
        const char* source;
    } const sources[] = {
        {filesNamed({"generated_mesh.prbmsh", "mesh_result.vtk"}), "mesh_result.vtk"},
        {filesNamed({"generated_mesh.vtu", "Kor.prbmsh"}), "Kor.prbmsh"},
        {filesNamed({"notes.txt", "Motor.PRBMSH", "b.prbmsh"}), "Motor.PRBMSH"},
        {filesNamed({"model.msh", "kor.prbmsh.bak"}), ""},
    };
    for (const Case& c : sources)
        EXPECT_EQ(findDomainIDsSource(c.files), c.source);
}

TEST(MeshInfo, StoredDocumentsAgainstTheirSource)
{
    const std::string bytes = "SCALARS domainID int 1\nLOOKUP_TABLE default\n1\n";
    const std::string sha = kor::Sha256::hex_of(bytes);
    // The same hash in capitals, which must not match: hashes are compared letter by letter. The
    // cast to unsigned char is needed because toupper is undefined for negative values.
    std::string upper = sha;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The source name is trimmed but compared with its letter case. A missing hash, or one that is
    // not text such as 7, leaves the name to decide alone. A byte order mark is accepted, and a
    // document that is not an object never matches.
    struct Case {
        std::string stored;
        bool valid;
    } const cases[] = {
        {R"({"generated_from":" m.vtk "})", true},
        {"\xEF\xBB\xBF"
         R"({"generated_from":"m.vtk","source_sha256":")" +
             sha + R"("})",
         true},
        {R"({"generated_from":"m.vtk","source_sha256":")" + upper + R"("})", false},
        {R"({"generated_from":"m.vtk","source_sha256":7})", true},
        {R"({"generated_from":"M.vtk"})", false},
        {R"(["m.vtk"])", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(domainIDsMatchSource(c.stored, "m.vtk", bytes), c.valid) << c.stored;

    // The ids 3, 1, 3, 2 are sorted and repeats removed, so the count is 3 and not 4. An empty
    // hash is left out instead of being written as an empty text, and the document ends without a
    // newline.
    const std::string doc = domainIDsDocument("m.vtk", "", {3, 1, 3, 2});
    EXPECT_EQ(doc.find("source_sha256"), std::string::npos);
    EXPECT_NE(doc.find("\"domain_ids\": [\n    1,\n    2,\n    3\n  ],\n  \"num_domains\": 3\n}"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.back(), '\n');

    // The name is trimmed here as well, but a byte order mark makes the document fail to match,
    // unlike the domain id check above.
    EXPECT_TRUE(facetRefsMatchSource(R"({"generated_from":" m.vtk"})", "m.vtk"));
    EXPECT_FALSE(facetRefsMatchSource("\xEF\xBB\xBF"
                                      R"({"generated_from":"m.vtk"})",
                                      "m.vtk"));
    EXPECT_FALSE(facetRefsMatchSource(R"({"generated_from":"n.vtk"})", "m.vtk"));
}
