// Previews through the real backend program: the local preview's paths
// (with the real preview tool) and the VTP representation routes' disk
// cache and shared conversions (with a preview script that counts its runs).
#include "Eventually.h"
#include "JsonText.h"
#include "PreviewCache.h"
#include "Sha256.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

// Two tetrahedra as a legacy VTK grid.
constexpr const char* kTwoTets = R"(# vtk DataFile Version 3.0
two
ASCII
DATASET UNSTRUCTURED_GRID
POINTS 5 double
0 0 0 1 0 0 0 1 0 0 0 1 1 1 1
CELLS 2 10
4 0 1 2 3
4 1 2 3 4
CELL_TYPES 2
10
10
)";

// Each call makes its own client, so the parallel requests of a test do not wait for one another
// on a shared connection. The caller must test the result before reading it, as it is empty when
// no response came.
httplib::Result get(int port, const std::string& target)
{
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(120, 0);
    return c.Get(target);
}

// A client of the started program (its requests fail when it did not listen).
httplib::Client clientOf(Program& program, const std::string& log)
{
    // A fatal assertion cannot be used in a function that returns a value, so a failed start is
    // only recorded here. Port 1 then stands in for the missing one, and the test's requests fail.
    const int port = program.wait_for_port();
    EXPECT_GT(port, 0) << read_all(log);
    httplib::Client c("127.0.0.1", port > 0 ? port : 1);
    c.set_read_timeout(120, 0);
    return c;
}

// Appends a marker to the one preview-cache entry under root, so that a
// request served from the cache shows it.
bool markCachedPreview(const std::string& root)
{
    // Expects exactly one entry: with several, the last one listed would be marked, whichever that
    // is. A missing cache folder throws, and an empty one returns false.
    std::string entry;
    for (const auto& e : fs::directory_iterator(root + "/cache/preview-domain-surfaces-v1"))
        entry = e.path().string();
    if (entry.empty())
        return false;
    std::ofstream(entry, std::ios::app) << "<!-- cached -->";
    return true;
}

std::string pathQuery(const std::string& path)
{
    // Encoding keeps characters of the path that have a meaning in a query, such as an ampersand
    // or a plus sign, from changing it.
    return "/api/local-preview?path=" + httplib::detail::encode_query_param(path);
}

TEST(PreviewRoutes, LocalPreviewPathsAnswerByWhereTheyLead)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects", allowed = dir.path() + "/allowed",
                      outside = dir.path() + "/outside";
    // The folder has an accepted file ending on purpose, so it passes the ending check and reaches
    // the one for regular files.
    fs::create_directories(allowed + "/folder.vtk");
    fs::create_directories(outside);
    std::ofstream(allowed + "/a.vtk") << kTwoTets;
    std::ofstream(outside + "/b.vtk") << kTwoTets;
    // The link lies inside the allowed root but leads out of it, so comparing the path text alone
    // would let it through.
    fs::create_symlink(outside + "/b.vtk", allowed + "/link.vtk");
    // A sidecar that is a link out of the root is replaced, never written through.
    std::ofstream(allowed + "/c.vtk") << kTwoTets;
    std::ofstream(outside + "/target") << "kept";
    // A sidecar is named by adding .vtp to the full file name, so this link sits exactly where the
    // preview of c.vtk will be written.
    fs::create_symlink(outside + "/target", allowed + "/c.vtk.vtp");
    // The allowlist takes several roots separated by colons. The first does not exist, which must
    // not keep the second from working.
    Program backend(
        root, dir.path() + "/backend.log",
        {"--preview-command", OMBRELIX_PYVISTA_TOOL_PROGRAM, "--preview-args", "preview"},
        OMBRELIX_BACKEND_PROGRAM, {"APP_LOCAL_PREVIEW_ALLOWED_ROOTS=/nonexistent:" + allowed});
    const int port = backend.wait_for_port();
    ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
    struct Case {
        std::string path;
        int status;
        std::string error;
    };
    // The rows also fix the order of the checks. The .stl file does not exist, yet it is refused
    // for its ending and not reported as missing. The path with the double dot begins with the
    // allowed root as text, but resolves to the folder beside it.
    const std::vector<Case> cases = {
        {"", 400, "path is required"},
        {"relative/a.vtk", 400, "path must be absolute"},
        {allowed + "/a.stl", 400, "path must be a .vtk, .vtu, or .vtp file"},
        {outside + "/b.vtk", 403, "local preview path is not in the configured allowlist"},
        {allowed + "/link.vtk", 403, "local preview path is not in the configured allowlist"},
        {allowed + "/../outside/b.vtk", 403,
         "local preview path is not in the configured allowlist"},
        {allowed + "/folder.vtk", 400, "path must be a file"},
        {allowed + "/missing.vtk", 404, "local file not found"},
        {allowed + "/a.vtk", 200, ""},
        {allowed + "/c.vtk", 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = get(port, pathQuery(c.path));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        if (!c.error.empty()) {
            // Error answers are JSON objects, so the message is compared after decoding.
            const auto doc = kor::json::parse(r->body);
            ASSERT_FALSE(doc.err) << r->body;
            EXPECT_EQ(doc.value.find("error")->text(), c.error);
            continue;
        }
        EXPECT_NE(r->body.find("type=\"PolyData\""), std::string::npos);
        EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
        // The name offered to the client replaces the ending, while the sidecar on disk adds one:
        // a.vtk is offered as a.vtp but stored as a.vtk.vtp.
        const std::string name = fs::path(c.path).stem().string() + ".vtp";
        EXPECT_EQ(r->get_header_value("Content-Disposition"), "inline; filename=\"" + name + "\"");
        EXPECT_EQ(read_all(c.path + ".vtp"), r->body); // the sidecar beside the file
    }
    // lstat looks at the entry itself. A plain stat would follow a link that was still there and
    // report its regular target, so the check would pass wrongly.
    struct stat st {};
    ASSERT_EQ(::lstat((allowed + "/c.vtk.vtp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The old target keeps its text, which shows that the preview did not go through the link.
    EXPECT_EQ(read_all(outside + "/target"), "kept");
    // A fresh sidecar answers without a conversion: a marker in it comes back.
    std::ofstream(allowed + "/a.vtk.vtp", std::ios::app) << "<!-- sidecar -->";
    const auto again = get(port, pathQuery(allowed + "/a.vtk"));
    ASSERT_TRUE(again);
    EXPECT_NE(again->body.find("<!-- sidecar -->"), std::string::npos);
}

// A preview "tool" that counts its runs, waits for the release file, and
// writes the VTP (and a side file) named after its last argument.
std::string countingTool(const std::string& dir)
{
    // The loop leaves src at the last argument, the file to convert. Each run adds one line to the
    // runs file before it waits, so a test can see that a conversion has started while it is still
    // held back. The output repeats all arguments, and the JSON side file reports the same
    // facet_refs array that the requests ask for.
    const std::string path = dir + "/tool.sh";
    std::ofstream(path)
        << "#!/bin/sh\n"
           "for a in \"$@\"; do src=$a; done\n"
           "echo run >> "
        << dir
        << "/runs\n"
           "while [ ! -e "
        << dir
        << "/release ]; do sleep 0.01; done\n"
           "printf '<?xml version=\"1.0\"?>\\n<VTKFile type=\"PolyData\">%s</VTKFile>\\n' \"$*\" > "
           "\"$src.vtp\"\n"
           "printf "
           "'{\"fields\":[{\"arrayName\":\"facet_refs\",\"location\":\"cell\",\"tupleCount\":3}],"
           "\"metadata\":{\"surfaceCellCount\":3}}' > \"$src.kor_mesh.json\"\n";
    // The backend runs the script as a command, so it needs the execute permission, which a newly
    // written file lacks.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Counts lines, one for each run. Before the first run the file does not exist, which counts as 0.
std::size_t runsOf(const std::string& dir)
{
    const std::string text = fs::exists(dir + "/runs") ? read_all(dir + "/runs") : "";
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(PreviewRoutes, RepresentationsShareOneConversionAndRebuildATornCacheEntry)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    const std::string blob = "<VTKFile type=\"UnstructuredGrid\"></VTKFile>";
    // Artifacts are stored under the SHA-256 of their content, in a folder named by its first two
    // digits. The test writes the blob there itself, so folder and file name must both match the
    // hash.
    const std::string id = kor::Sha256::hex_of(blob);
    fs::create_directories(root + "/blobs/" + id.substr(0, 2));
    std::ofstream(root + "/blobs/" + id.substr(0, 2) + "/" + id) << blob;
    Program backend(root, dir.path() + "/backend.log",
                    {"--preview-command", countingTool(dir.path()), "--preview-args", "preview"});
    const int port = backend.wait_for_port();
    ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
    // The array name has an encoded space on either side. The response header below shows it
    // trimmed.
    const std::string target =
        "/api/artifacts/" + id + "/representations/vtp?required_cell_array=%20facet_refs%20";

    std::vector<std::future<httplib::Result>> requests;
    // The async policy starts a thread for each request at once. Deferred calls would not be sent
    // until their results were fetched, and no conversion would start for the wait below. The
    // references captured stay valid because all futures are read within this test.
    for (int i = 0; i < 8; ++i)
        requests.push_back(std::async(std::launch::async, [&] { return get(port, target); }));
    // Every request is in before the one conversion may end.
    EXPECT_TRUE(kor::testing::eventually([&] { return runsOf(dir.path()) > 0; }));
    // The release file ends the wait in the script. It stays in place, so later conversions run
    // through without stopping.
    std::ofstream(dir.path() + "/release");
    std::string first;
    for (auto& f : requests) {
        const auto r = f.get();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("X-Required-Cell-Array"), "facet_refs");
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/vnd.vtk.vtp+xml");
        // The first body serves as the reference for the other seven.
        if (first.empty())
            first = r->body;
        EXPECT_EQ(r->body, first);
    }
    // Eight requests led to one run, so the others waited for its result instead of starting their
    // own.
    EXPECT_EQ(runsOf(dir.path()), 1u);
    // The id in this header also names the cache entry, which the test needs to find the file on
    // disk. As with artifacts, the first two digits give the folder.
    const std::string identity = get(port, target)->get_header_value("X-Representation-ID");
    EXPECT_EQ(runsOf(dir.path()), 1u); // from the disk cache
    const std::string entry =
        root + "/cache/representations/" + identity.substr(0, 2) + "/" + identity + ".vtp";
    // Fatal on mismatch, because the next step overwrites this file and makes sense only if it is
    // the entry being served.
    ASSERT_EQ(read_all(entry), first);

    // A torn entry is a miss: built again and replaced.
    std::ofstream(entry) << first.substr(0, first.size() / 2);
    // The half that is left lacks the closing tag. The answer must come from a new conversion, not
    // from the torn text.
    const auto rebuilt = get(port, target);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->status, 200);
    EXPECT_TRUE(rebuilt->body.ends_with("</VTKFile>\n")) << rebuilt->body;
    // One run for the eight requests and one for the rebuild; the request served from the cache
    // added none.
    EXPECT_EQ(runsOf(dir.path()), 2u);
    // The rebuilt text has also replaced the torn entry, so the damage costs only one conversion.
    EXPECT_EQ(read_all(entry), rebuilt->body);

    struct Case {
        std::string target;
        int status;
    };
    const std::string base = "/api/artifacts/" + id + "/representations/";
    // A complete, valid filter. The refused variants below differ from it in one point each.
    const std::string spec = R"({"field":"E","association":"cell","min":0,"max":1,"invert":false,)"
                             R"("boundary":"cells","point_rule":"all"})";
    const auto q = [](const std::string& s) { return httplib::detail::encode_query_param(s); };
    // Wrong parameters give 400: an array name that is not accepted, a missing spec, a minimum of
    // 2 above a maximum of 1, or a control character in the field name. An identity that does not
    // match the representation is a conflict, 409. An unknown artifact gives 404 whether or not
    // its id has the form of a hash.
    const std::vector<Case> cases = {
        {base + "vtp?required_cell_array=mask", 400},
        {base + "vtp?identity=" + std::string(64, 'a'), 409},
        {base + "vector-vtp", 400},
        {base + "threshold-vtp", 400},
        {base + "threshold-vtp?spec=" +
             q(R"({"field":"E","association":"cell","min":2,"max":1,"invert":false,)"
               R"("boundary":"cells","point_rule":"all"})"),
         400},
        {base + "threshold-vtp?spec=" +
             q(R"({"field":"E\u0001","association":"cell","min":0,"max":1,)"
               R"("invert":false,"boundary":"cells","point_rule":"all"})"),
         400},
        {base + "threshold-vtp?spec=" + q(spec), 503}, // the script writes no threshold output
        {"/api/artifacts/" + std::string(64, 'b') + "/representations/vtp", 404},
        {"/api/artifacts/nothex/representations/vtp", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto r = get(port, c.target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
    }
    // The failed threshold conversion must leave a trace in the log as well, not just a 503 for
    // the client.
    EXPECT_NE(read_all(dir.path() + "/backend.log").find("threshold representation"),
              std::string::npos);
}

// Follows the keys into nested objects and returns the text found there. Invalid JSON, a missing
// key or a value that is not a string all give an empty string, so a caller needs no separate
// checks.
std::string member(const std::string& body, std::initializer_list<const char*> path)
{
    const auto doc = kor::json::parse(body);
    const kor::json::Value* v = doc.err ? nullptr : &doc.value;
    for (const char* key : path)
        v = v && v->is_object() ? v->find(key) : nullptr;
    return v && v->is_string() ? v->text() : "";
}

TEST(PreviewRoutes, SimulationMeshFilesServeTheirVtpPreviewsFromTheCache)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    Program backend(
        root, dir.path() + "/backend.log",
        {"--preview-command", OMBRELIX_PYVISTA_TOOL_PROGRAM, "--preview-args", "preview"});
    // One client serves the whole test, as its requests follow one another.
    httplib::Client http = clientOf(backend, dir.path() + "/backend.log");
    const auto created = http.Post("/api/projects", "{\"name\":\"p\"}", "application/json");
    ASSERT_TRUE(created && created->status == 200);
    // The project id is assigned by the program, so the address is built from the answer.
    const std::string sims =
        "/api/projects/" + member(created->body, {"projectId"}) + "/simulations";
    // The fields of an item are name, content, file name and content type. The first three items
    // have no file name and are sent as plain form values; only the last is a file.
    const httplib::MultipartFormDataItems items = {
        {"name", "s", "", ""},
        {"problem_type", "es", "", ""},
        {"dimension", "3", "", ""},
        {"file", read_all(std::string(OMBRELIX_APP_TEST_DATA) + "/meshes/two_tets.prbmsh"),
         "m.prbmsh", ""}};
    const auto imported = http.Post(sims + "/import", items);
    // The body is read for the message only when a response exists, as an empty result must not be
    // dereferenced.
    ASSERT_TRUE(imported && imported->status == 201) << (imported ? imported->body : "");
    const std::string sim = sims + "/" + member(imported->body, {"simulation_id"});
    const auto state = http.Get(sim + "/authoring");
    ASSERT_TRUE(state && state->status == 200);
    const auto doc = kor::json::parse(state->body).value;
    // The file addresses contain the id of the mesh generation, which the import created and only
    // the authoring state tells.
    const std::string gen = doc.find("mesh")->find("generations")->items().at(0).find("id")->text();
    const std::string files = sim + "/meshes/" + gen + "/files/";

    // This must come before the first preview request, since that request creates the side file.
    EXPECT_EQ(http.Get(files + "mesh_result.vtk.kor_mesh.json")->status,
              404); // no preview made yet
    const auto first = http.Get(files + "mesh_result.vtk?format=vtp");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    EXPECT_NE(first->body.find("type=\"PolyData\""), std::string::npos);
    // The header gives only a file name, to be resolved against the address of the mesh file. It
    // is the same file that was missing a moment ago.
    EXPECT_EQ(first->get_header_value("X-Mesh-Info-Url"), "mesh_result.vtk.kor_mesh.json");
    EXPECT_EQ(first->get_header_value("Cache-Control"), "private, max-age=3600");
    EXPECT_EQ(first->get_header_value("Content-Disposition"),
              "inline; filename=\"mesh_result.vtp\"");
    // The side file exists now without a request of its own for a conversion.
    const auto side = http.Get(files + "mesh_result.vtk.kor_mesh.json");
    ASSERT_EQ(side->status, 200);
    EXPECT_EQ(side->get_header_value("Content-Type"), "application/json");
    EXPECT_NE(side->body.find("\"surfaceCellCount\""), std::string::npos);
    // The cache answers the next request: a marker put into the entry comes back.
    ASSERT_TRUE(markCachedPreview(root));
    EXPECT_NE(http.Get(files + "mesh_result.vtk?format=vtp")->body.find("<!-- cached -->"),
              std::string::npos);
    // Only VTK views get previews; "VTP" asks for the file itself.
    const auto own = http.Get(files + "mesh_result.vtk?format=VTP");
    // The first 14 characters are the start of a legacy VTK header, so the stored file came back
    // unconverted.
    EXPECT_EQ(own->body.substr(0, 14), "# vtk DataFile");
    EXPECT_EQ(http.Get(files + "m.prbmsh?format=vtp")->status, 200);
    // A generation that does not exist is not found, even though the file name is one that the
    // real generation has.
    EXPECT_EQ(http.Get(sim + "/meshes/m-999999/files/mesh_result.vtk?format=vtp")->status, 404);
}

TEST(PreviewRoutes, ThresholdFilterIsReencodedFromItsKnownKeys)
{
    // The keys are out of order, the maximum is written as 1e1 and there is an additional key
    // whose value looks like a command line option, which must not reach the tool.
    const std::string spec =
        R"({"point_rule":"all","field":"E","association":"point","min":0,"max":1e1,)"
        R"("invert":false,"boundary":"cells","plane":{"kind":"clip","axis":2,"position":-0.5,)"
        R"("invert":true},"extra":"--surface-only"})";
    const auto decoded = kor::app::decodeThresholdSpec(spec);
    ASSERT_TRUE(decoded);
    // Unknown keys are dropped, numbers written anew, the keys in their order.
    EXPECT_EQ(
        kor::app::escapedThresholdSpec(*decoded),
        httplib::detail::encode_query_param(
            R"({"field":"E","association":"point","min":0,"max":10,"invert":false,"boundary":"cells",)"
            R"("point_rule":"all","plane":{"kind":"clip","axis":2,"position":-0.5,"invert":true}})"));
    // Trailing spaces do not alter the meaning of JSON, so only the length can be the reason for
    // the refusal: 4096 spaces plus the filter itself exceed 4096 bytes.
    EXPECT_FALSE(kor::app::decodeThresholdSpec(spec + std::string(4096, ' '))); // over 4 KiB
    // Each row spoils one value: a minimum given as a string, a maximum of 1e999 that is too large
    // for a double, and a component of 3.
    for (const char* bad :
         {R"({"field":"E","association":"point","min":"0","max":1,"invert":false,)"
          R"("boundary":"cells","point_rule":"all"})",
          R"({"field":"E","association":"point","min":0,"max":1e999,"invert":false,)"
          R"("boundary":"cells","point_rule":"all"})",
          R"({"field":"E","association":"point","min":0,"max":1,"invert":false,)"
          R"("boundary":"cells","point_rule":"all","component":3})"})
        EXPECT_FALSE(kor::app::decodeThresholdSpec(bad)) << bad;
}

} // namespace

// A legacy project's VTK file previews through the real tool; its side file
// follows the conversion and the second request is served from the cache.
TEST(PreviewRoutes, ProjectFilePreviewsThroughTheTool)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    // A legacy project (workspace version 0) with a VTK file among its files.
    fs::create_directories(root + "/old");
    // The project is written straight to disk before the program starts, as the create route is
    // not used here.
    std::ofstream(root + "/old/project.json")
        << R"({"project_id":"old","name":"Old","created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z",)"
           R"("authoring_version":"2024-05-01T10:00:00Z","job_count":0})";
    std::ofstream(root + "/old/grid.vtk") << kTwoTets;
    Program backend(
        root, dir.path() + "/backend.log",
        {"--preview-command", OMBRELIX_PYVISTA_TOOL_PROGRAM, "--preview-args", "preview"});
    httplib::Client http = clientOf(backend, dir.path() + "/backend.log");
    const std::string files = "/api/projects/old/files";

    // Must run before the first preview, which creates this side file.
    EXPECT_EQ(http.Get(files + "/grid.vtk.kor_mesh.json")->status, 404) << "no preview made yet";
    const auto first = http.Get(files + "/grid.vtk?format=vtp");
    ASSERT_TRUE(first);
    // The log is added to the message because a failure of the tool may be explained only there.
    ASSERT_EQ(first->status, 200) << first->body << read_all(dir.path() + "/backend.log");
    EXPECT_NE(first->body.find("type=\"PolyData\""), std::string::npos);
    // Two tetrahedra sharing one face: six outer triangles.
    EXPECT_NE(first->body.find("NumberOfPolys=\"6\""), std::string::npos)
        << first->body.substr(0, 400);
    EXPECT_NE(first->body.find("Name=\"facet_refs\""), std::string::npos);
    EXPECT_EQ(first->get_header_value("X-Mesh-Info-Url"), "grid.vtk.kor_mesh.json");
    // The conversion requested above wrote this file too, so no further preview is needed.
    const auto side = http.Get(files + "/grid.vtk.kor_mesh.json");
    ASSERT_TRUE(side);
    EXPECT_EQ(side->status, 200) << side->body;
    // Two tetrahedra have 8 faces; the shared one is counted twice and lies inside, which leaves
    // 6. The count agrees with the polygons in the VTP.
    EXPECT_NE(side->body.find("\"surfaceCellCount\":6"), std::string::npos) << side->body;
    // Only one preview was made under this new root, so the single cache entry belongs to
    // grid.vtk.
    ASSERT_TRUE(markCachedPreview(root));
    EXPECT_NE(http.Get(files + "/grid.vtk?format=vtp")->body.find("<!-- cached -->"),
              std::string::npos);
    // The whole text is compared, so neither the preview nor the marker in its cache entry has
    // touched the project's own file.
    EXPECT_EQ(http.Get(files + "/grid.vtk")->body, kTwoTets)
        << "without the format the file itself";
}
