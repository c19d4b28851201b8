// The project file, asset and preview routes through the real program on an
// ephemeral loopback port with --data-dir a temporary projects root: uploads
// of plain files and meshes (a legacy project keeps its meshes at project
// level, a current one refuses them), downloads with byte ranges, the asset
// catalogs and the preview image. An unknown project is answered before the
// upload's body is read.
#include "JsonText.h"
#include "program_fixture.h"
#include "test_support.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

using namespace kor::app::program_test;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

constexpr const char* kJson = "application/json";
// The download and preview GET routes answer with this plain text, while the other routes wrap
// their message in JSON through error(). Both end in a newline, and the tests compare whole
// bodies, so the newline counts.
const std::string kNotFound = "404 page not found\n";

// Builds the exact body of a refused request: error("x") gives {"error":"x"} and a newline. Going
// through the JSON writer means quotes or backslashes in a message are escaped rather than pasted
// in.
std::string error(const std::string& message)
{
    kor::json::Value body = kor::json::Value::record();
    body.set("error", message);
    return kor::json::to_string(body) + "\n";
}

std::string mesh(const std::string& name)
{
    return read_all(std::string(OMBRELIX_APP_TEST_DATA) + "/meshes/" + name);
}

// Each test gets its own projects root, its own running program and a client on that program's
// port, so nothing stored by one test is seen by another. Member order matters: root is built from
// dir, and as members are destroyed in reverse, the client goes first, then the program, and the
// temporary folder last.
struct ProjectFileRoutes : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    int port = 0;
    // Holds the project's id as the API returned it, which is also its folder name under root.
    std::string current; // a project made through the API (workspace version 3)
    // Serves both as the folder name in the test data and as the project id in the URLs.
    const std::string legacy = "legacy-plain";

    // The legacy project is copied in before the program starts, so it is found as an existing
    // folder; the current one is created over HTTP once the program answers. A fatal assertion
    // here leaves SetUp early, and GoogleTest then does not run the test body.
    void SetUp() override
    {
        fs::create_directories(root);
        fs::copy(fs::path(OMBRELIX_APP_TEST_DATA) / legacy, fs::path(root) / legacy,
                 fs::copy_options::recursive);
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"});
        // Port 0 on the command line lets the system choose a free port, so the real number is
        // known only after the program has started.
        port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(30));
        const auto r = http->Post("/api/projects", "{\"name\":\"p\"}", kJson);
        ASSERT_TRUE(r);
        current = kor::json::parse(r->body).value.find("projectId")->text();
    }
    // Turns a transport failure into status -1 with an empty body. No expected answer has that
    // status, so a lost connection shows up as a failed comparison instead of a dereference of an
    // empty result.
    static Answer of(const httplib::Result& r)
    {
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    // Sends one multipart part named "file". The name under test travels as the part's file name
    // and not in the URL, so names such as "a/b/table.csv" or ".." reach the server unchanged by
    // any path handling.
    Answer upload(const std::string& project, const std::string& fileName,
                  const std::string& content)
    {
        const httplib::MultipartFormDataItems items = {
            {"file", content, fileName, "application/octet-stream"}};
        return of(http->Post("/api/projects/" + project + "/files", items));
    }
    // Reads the mesh catalog straight from disk, which shows what was really stored and not what a
    // route reports.
    std::string manifest(const std::string& project)
    {
        return read_all(root + "/" + project + "/mesh_manifest.json");
    }
};

} // namespace

TEST_F(ProjectFileRoutes, UploadListAndDownload)
{
    // Taken before the first upload, so that it can be compared with the record on disk after the
    // refused attempts on "project.json".
    const std::string record = read_all(root + "/" + current + "/project.json");
    // Every case uploads the five bytes "hello", hence the size 5 in the accepted answers. Only
    // notes.txt and table.csv are stored, and the listing further down depends on that.
    const struct {
        const char* name;
        std::string fileName;
        Answer answer;
    } uploads[] = {
        {"plain file", "notes.txt", {200, "{\"name\":\"notes.txt\",\"size\":5}\n"}},
        {"folders are dropped", "a/b/table.csv", {200, "{\"name\":\"table.csv\",\"size\":5}\n"}},
        {"parameters in capitals",
         "PARAMS.JSON",
         {400, error("project parameters must be saved through the authoring endpoint")}},
        {"the project record", "project.json", {400, error("unsafe file name")}},
        {"the preview image", ".project-preview.png", {400, error("unsafe file name")}},
        {"the mesh catalog", "mesh_manifest.json", {400, error("unsafe file name")}},
        {"a hidden name", ".tmp-x", {400, error("unsafe file name")}},
        {"a blank in the name", "my notes.txt", {400, error("unsafe file name")}},
        {"the parent folder", "..", {400, error("unsafe file name")}},
        {"the parent folder after a folder", "a/..", {400, error("unsafe file name")}},
        {"the folder itself", ".", {400, error("unsafe file name")}},
        {"a folder without a name", "dir/", {400, error("unsafe file name")}},
        {"a mesh of a current-layout project",
         "rotor.prbmsh",
         {409, error("select a simulation to read or save calculation settings")}},
        {"an authoring-owned name",
         "result_control.json",
         {500, error("save project file failed")}},
    };
    for (const auto& c : uploads) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(upload(current, c.fileName, "hello"), c.answer);
    }
    EXPECT_EQ(read_all(root + "/" + current + "/project.json").substr(0, 60), record.substr(0, 60))
        << "no upload replaced the project record";
    EXPECT_EQ(get("/api/projects/" + current).first, 200);
    EXPECT_FALSE(fs::exists(root + "/" + current + "/assets/mesh"))
        << "a refused mesh upload stores nothing";
    EXPECT_FALSE(fs::exists(root + "/" + current + "/file")) << "a refused name is not replaced";
    // A second upload under the same name replaces the first: the size goes from 5 to 11 and the
    // listing below still has one entry for notes.txt.
    EXPECT_EQ(upload(current, "notes.txt", "hello again").first, 200);
    EXPECT_EQ(upload("nothing", "notes.txt", "x"), (Answer{404, error("project not found")}));

    const auto listed = kor::json::parse(get("/api/projects/" + current + "/files").second).value;
    std::vector<std::string> names;
    for (const auto& f : listed.items())
        names.push_back(f.find("name")->text() + ":" + kor::json::to_string(*f.find("size")));
    // Sorted so that the test does not depend on the order in which the route lists files.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt:11", "table.csv:5"}));
    EXPECT_EQ(get("/api/projects/nothing/files"), (Answer{404, error("project not found")}));

    const std::string base = "/api/projects/" + current + "/files/";
    EXPECT_EQ(get(base + "notes.txt"), (Answer{200, "hello again"}));
    EXPECT_EQ(get(base + "notes.txt?format=vtp"), (Answer{200, "hello again"}))
        << "not a VTK source";
    // Both ends of a byte range are inclusive and count from 0. In "hello again" the bytes 6, 7
    // and 8 are "a", "g" and "a", and the 11 after the slash is the full length.
    const auto part = http->Get(base + "notes.txt", {{"Range", "bytes=6-8"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "aga");
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 6-8/11");
    EXPECT_EQ(get(base + "mesh.VTU?format=vtp"), (Answer{404, kNotFound}))
        << "no such preview source";
    EXPECT_EQ(get(base + "missing.txt"), (Answer{404, kNotFound}));
    // The record does exist on disk, as it was read at the start of this test, yet the route
    // answers as if it did not.
    EXPECT_EQ(get(base + "project.json"), (Answer{404, kNotFound}));
    EXPECT_EQ(get("/api/projects/nothing/files/notes.txt"), (Answer{404, kNotFound}));
}

// Names of the store's own records and folders, in any case, and names no
// file system takes, are refused before anything is stored; the project
// still lists its simulations and jobs afterwards.
TEST_F(ProjectFileRoutes, StoreNamesAreNotProjectFiles)
{
    // The list mixes folder names, record files and changed capitals. The last entry has 300
    // characters, to be set against the 255 that are accepted below.
    const std::string names[] = {"jobs",
                                 "simulations",
                                 "assets",
                                 "mesh-tasks",
                                 "geometry-info",
                                 "attempts",
                                 "blobs",
                                 "cache",
                                 "layout.json",
                                 "kor_metadata.sqlite",
                                 "kor_metadata.sqlite-wal",
                                 "geometry_manifest.json",
                                 "Jobs",
                                 "SIMULATIONS",
                                 std::string(300, 'a')};
    for (const std::string& name : names) {
        // Cut to 40 characters so that the 300-character name does not flood the failure output.
        SCOPED_TRACE(name.substr(0, 40));
        EXPECT_EQ(upload(current, name, "x"), (Answer{400, error("unsafe file name")}));
        EXPECT_EQ(upload(legacy, name, "x"), (Answer{400, error("unsafe file name")}));
    }
    EXPECT_EQ(upload(current, std::string(255, 'a'), "x").first, 200)
        << "the longest name a folder takes";
    for (const std::string& project : {current, legacy}) {
        EXPECT_EQ(get("/api/projects/" + project + "/simulations").first, 200);
        EXPECT_EQ(get("/api/projects/" + project).first, 200);
        // No jobs folder is fine, and so is a real one. What must not be there is a plain file
        // called "jobs", which is what an accepted upload of that name would have left.
        EXPECT_TRUE(fs::is_directory(root + "/" + project + "/jobs") ||
                    !fs::exists(root + "/" + project + "/jobs"));
    }
}

// A project folder whose jobs cannot be read (here "jobs" is a plain file)
// is logged and passed over at start: the job another project had running
// when the backend was killed is still sealed, and both projects list.
TEST_F(ProjectFileRoutes, AnUnreadableProjectDoesNotStopTheRestart)
{
    const std::string other =
        kor::json::parse(http->Post("/api/projects", "{\"name\":\"q\"}", kJson)->body)
            .value.find("projectId")
            ->text();
    // The program has to be gone before the files are changed, so that the next start is the first
    // to see them.
    program->kill();
    {
        // Both streams in this block are temporaries, closed at the end of their statement, so the
        // content is written out before the program starts again.
        std::ofstream(root + "/" + current + "/jobs") << "not a folder";
        // The folder name and the job_id inside job.json must stay the same text. RUNNING is the
        // state that the restart is expected to turn into FAILED.
        const std::string jobDir =
            root + "/" + other + "/jobs/job_0123456789abcdef0123456789abcdef";
        fs::create_directories(jobDir);
        std::ofstream(jobDir + "/job.json")
            << "{\"job_id\":\"job_0123456789abcdef0123456789abcdef\",\"project_id\":\"" << other
            << "\",\"status\":\"RUNNING\",\"created_at\":\"2026-01-01T00:00:00Z\"}";
    }
    // The new program is started before the assignment destroys the old object. That works here
    // because the old process has already been killed and the new one asks for a free port of its
    // own.
    program =
        std::make_unique<Program>(root, dir.path() + "/backend.log",
                                  std::vector<std::string>{"--data-dir", root, "--port", "0"});
    port = program->wait_for_port();
    ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
    // The restarted program has a new port, so the client made in SetUp can no longer be used.
    http = std::make_unique<httplib::Client>("127.0.0.1", port);
    // Read from disk as soon as the port is known, without any request first: the sealing must
    // therefore be complete by the time the program announces its port.
    const auto job = kor::json::parse(
        read_all(root + "/" + other + "/jobs/job_0123456789abcdef0123456789abcdef/job.json"));
    ASSERT_FALSE(job.err);
    EXPECT_EQ(job.value.find("status")->text(), "FAILED");
    EXPECT_EQ(job.value.find("error")->text(),
              "backend restarted before the job reached a terminal state");
    const auto listed = get("/api/projects");
    EXPECT_EQ(listed.first, 200);
    EXPECT_NE(listed.second.find(current), std::string::npos);
    EXPECT_NE(listed.second.find(other), std::string::npos);
    // The damaged project is passed over but not silently: the log line has to carry its id.
    EXPECT_NE(read_all(dir.path() + "/backend.log").find("skip project jobs " + current),
              std::string::npos);
}

TEST_F(ProjectFileRoutes, MeshUploadsOfALegacyProject)
{
    // The first of three uploads, each of which publishes a generation: a mesh that converts, one
    // that fails to convert, and a format that is not converted at all. All three answer 200, and
    // conversion_status tells them apart.
    const auto done = upload(legacy, "capacitor.prbmsh", mesh("capacitor.prbmsh"));
    EXPECT_EQ(
        done,
        (Answer{200,
                "{\"name\":\"capacitor.prbmsh\",\"size\":3448,\"conversion_status\":\"done\"}\n"}));
    auto doc = kor::json::parse(manifest(legacy)).value;
    EXPECT_EQ(doc.find("active")->text(), "m-000001");
    EXPECT_EQ(doc.find("version")->text(), "1");
    EXPECT_EQ(doc.find("source_kind")->text(), "upload");
    EXPECT_EQ(doc.find("preview_boundary_file")->text(), "mesh_boundary.vtk");
    EXPECT_EQ(doc.find("mesh_binding_file")->text(), "mesh_binding.json");
    // The list belongs to doc, which is assigned anew further down, so it should be used only
    // before that point. The uploaded mesh comes first and the binding file last.
    const auto& files = doc.find("generations")->items()[0].find("files")->items();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.front().find("name")->text(), "capacitor.prbmsh");
    EXPECT_EQ(files.back().find("name")->text(), "mesh_binding.json");
    // The domain ids are written at project level, beside the manifest and not inside the
    // generation's folder.
    const std::string ids = read_all(root + "/" + legacy + "/domain_ids.json");
    EXPECT_NE(ids.find("\"generated_from\": \"capacitor.prbmsh\""), std::string::npos) << ids;
    EXPECT_NE(ids.find("\"num_domains\": 1"), std::string::npos) << ids;

    const std::string original =
        read_all(std::string(OMBRELIX_REPO_ROOT) + "/examples/capacitor/output/Kor.prbmsh");
    // A failed conversion does not fail the upload. Only the start of the message is checked, up
    // to the line number, so the wording after it may change.
    const auto failed = upload(legacy, "kor.prbmsh", original);
    ASSERT_EQ(failed.first, 200);
    EXPECT_NE(failed.second.find(
                  "\"conversion_status\":\"conversion_failed\",\"conversion_error\":\"line 1: "),
              std::string::npos)
        << failed.second;
    EXPECT_EQ(
        upload(legacy, "part.unv", "unv"),
        (Answer{200,
                "{\"name\":\"part.unv\",\"size\":3,\"conversion_status\":\"not_applicable\"}\n"}));
    // The manifest has to be read again, as doc still holds the state after the first upload. The
    // active id is now m-000003 because the failed conversion used up a number too.
    doc = kor::json::parse(manifest(legacy)).value;
    EXPECT_EQ(doc.find("active")->text(), "m-000003");
    EXPECT_EQ(doc.find("active_mesh_file")->text(), "part.unv");
    // find gives a null pointer for a key that is absent, so this states that the active
    // generation offers no preview result.
    EXPECT_EQ(doc.find("preview_result_file"), nullptr);
    // Each publication removes the generations beyond the active one and one previous.
    EXPECT_EQ(doc.find("generations")->items().size(), 2u);
    EXPECT_FALSE(fs::exists(root + "/" + legacy + "/assets/mesh/m-000001"));

    const auto listed = get("/api/projects/" + legacy + "/files").second;
    EXPECT_NE(listed.find("\"name\":\"part.unv\""), std::string::npos);
    // The manifest lies in the project folder but is not shown as one of the user's files.
    EXPECT_EQ(listed.find("mesh_manifest.json"), std::string::npos);
    const auto assets = get("/api/projects/" + legacy + "/assets");
    ASSERT_EQ(assets.first, 200);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The rest of the mesh entry is left out of the comparison.
    EXPECT_EQ(assets.second.rfind("{\"geometry\":{\"version\":3,\"active_id\":\"\",\"items\":[]},"
                                  "\"mesh\":{\"version\":1,",
                                  0),
              0u)
        << assets.second;
}

TEST_F(ProjectFileRoutes, ConcurrentMeshUploadsKeepEveryGeneration)
{
    // Atomic because eight threads add to it.
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::seconds(30));
            const httplib::MultipartFormDataItems items = {
                {"file", std::string(c + 1, 'u'), "p.unv", ""}};
            const auto r = client.Post("/api/projects/" + legacy + "/files", items);
            // Adds 1 for a 200 and 0 otherwise; a failed connection is caught by the first operand
            // before the status is read.
            ok += r && r->status == 200;
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(ok, 8);
    // The cleanup after each publication keeps the active generation and one
    // previous, and spares what the other uploads have stored but not yet
    // published: every generation the manifest names is on disk.
    const auto listed = kor::json::parse(manifest(legacy)).value;
    // Fatal on purpose: with an empty list the loop below would check nothing and still pass.
    ASSERT_EQ(listed.find("generations")->items().size(), 2u);
    for (const auto& g : listed.find("generations")->items())
        EXPECT_TRUE(
            fs::exists(root + "/" + legacy + "/assets/mesh/" + g.find("id")->text() + "/p.unv"))
            << g.find("id")->text();
}

TEST_F(ProjectFileRoutes, AssetsAndPreviewImage)
{
    // A project without any mesh still gets a complete catalog, with version 0 and empty texts in
    // place of missing keys.
    EXPECT_EQ(
        get("/api/projects/" + current + "/assets"),
        (Answer{
            200,
            "{\"geometry\":{\"version\":3,\"active_id\":\"\",\"items\":[]},\"mesh\":{\"version\":0,"
            "\"active_mesh_file\":\"\",\"source_kind\":\"\",\"generated_from\":\"\",\"updated_at\":"
            "\"\"}}\n"}));
    EXPECT_EQ(get("/api/projects/nothing/assets"), (Answer{404, error("project not found")}));

    const std::string path = "/api/projects/" + current + "/preview";
    // The eight-byte PNG signature. The first escape ends after 89 because P is not a hexadecimal
    // digit.
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    EXPECT_EQ(get(path), (Answer{404, kNotFound}));
    // The order matters: the accepted saves come last and the largest is the final one, so it is
    // the image the download below must return. The limit is 4 * 1024 * 1024 = 4194304 bytes,
    // signature included, which is why 8 is taken off the filler.
    const struct {
        const char* name;
        std::string project, body;
        Answer answer;
    } saves[] = {
        {"a JPEG",
         current,
         "\xFF\xD8\xFF\xE0 jpeg",
         {400, error("project preview must be a PNG image")}},
        {"shorter than the signature",
         current,
         png.substr(0, 7),
         {400, error("project preview must be a PNG image")}},
        {"unknown project", "nothing", png, {404, error("project not found")}},
        {"the signature alone", current, png, {200, "{\"saved\":true}\n"}},
        {"exactly 4 MiB",
         current,
         png + std::string(4194304 - 8, 'y'),
         {200, "{\"saved\":true}\n"}},
    };
    for (const auto& c : saves) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(of(http->Put("/api/projects/" + c.project + "/preview", c.body, "image/png")),
                  c.answer);
    }
    // One byte over 4 MiB is refused from the head (the body is not sent).
    kor::app::testing::RawConnection conn(port);
    ASSERT_TRUE(conn.send("PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Length: 4194305\r\n\r\n" + png));
    const auto over = conn.answer();
    EXPECT_EQ((Answer{over.status, over.body}),
              (Answer{413, error("project preview is too large")}));
    // The size of exactly 4194304 shows both that the later save replaced the bare signature and
    // that the refused one left the stored image alone.
    const auto image = http->Get(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->body.size(), 4194304u);
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(image->get_header_value("Cache-Control"), "no-store");
}

// A body announced as large to an unknown project or simulation is refused
// from its head alone: nothing of it is sent, and the answer comes at once.
TEST_F(ProjectFileRoutes, UnknownTargetsAnswerBeforeTheBody)
{
    // In the last case the project exists and only the simulation is unknown, which gives a
    // different message under the same status.
    const struct {
        const char* name;
        std::string path;
        Answer answer;
    } targets[] = {
        {"file upload", "/api/projects/nothing/files", {404, error("project not found")}},
        {"simulation import",
         "/api/projects/nothing/simulations/import",
         {404, error("project not found")}},
        {"mesh import",
         "/api/projects/" + current + "/simulations/nothing/meshes/import",
         {404, error("file does not exist")}},
    };
    for (const auto& c : targets) {
        SCOPED_TRACE(c.name);
        // A fresh connection for each case, since the previous one is left with a request whose
        // body never came.
        kor::app::testing::RawConnection conn(port);
        ASSERT_TRUE(conn.connected());
        // Written by hand because an ordinary client would go on to send the body. The head
        // announces 1 GiB (1073741824 bytes) and ends with the blank line, so a server that read
        // the body first would have nothing to answer yet.
        ASSERT_TRUE(conn.send("POST " + c.path +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: multipart/form-data; "
                              "boundary=b\r\nContent-Length: 1073741824\r\n\r\n"));
        const auto answer = conn.answer(std::chrono::milliseconds(5000));
        EXPECT_EQ((Answer{answer.status, answer.body}), c.answer);
    }
}
