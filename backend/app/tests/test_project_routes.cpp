// The project routes through real loopback HTTP, with a temporary projects
// root (file store) and without one (memory store): create, list with
// summaries, get, rename, delete a project, delete a job, and the error
// answers with their fixed texts.
#include "Job.h"
#include "JsonText.h"
#include "Server.h"
#include "StoreFiles.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

using namespace kor::app;
namespace fs = std::filesystem;

namespace {

// Owns a uniquely named folder and removes it with all its contents on destruction. The tests
// declare it before their Backend, and since locals are destroyed in reverse order, the server has
// stopped before its projects root is deleted.
class TempDir {
public:
    TempDir()
    {
        std::string templ = (fs::temp_directory_path() / "kor-routes-XXXXXX").string();
        // mkdtemp overwrites the six trailing X characters in place, so it needs the writable
        // buffer of templ. It returns a pointer into that buffer, and path_ copies the name before
        // templ goes away.
        path_ = ::mkdtemp(templ.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The server on an ephemeral loopback port, stopped with the guard.
class Backend {
public:
    // Returns only once the server is listening, so a test can send its first request at once. An
    // empty projectsRoot selects the memory store.
    explicit Backend(const std::string& projectsRoot)
    {
        Config cfg;
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide. The number really bound comes back through onListening.
        cfg.Port = "0";
        cfg.ProjectsRoot = projectsRoot;
        std::promise<int> port;
        ServerOptions options;
        // The callback holds a reference to a local promise. That works because the constructor
        // waits for the value below before the promise goes out of scope.
        options.onListening = [&port](int p) { port.set_value(p); };
        server_ = std::make_unique<Server>(std::move(cfg), std::move(options));
        auto [ctx, cancel] = kor::Context::with_cancel(kor::Context::background());
        cancel_ = cancel;
        // std::launch::async forces a thread of its own. A deferred task would not start until
        // done_.get(), and the wait for the port below would never end. The context is captured as
        // c because a structured binding cannot be captured by its own name in C++17.
        done_ = std::async(std::launch::async, [this, c = ctx] { return server_->RunContext(c); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port.get_future().get());
    }
    // The order matters: cancelling makes RunContext return, and done_.get() then waits for it, so
    // the thread no longer uses server_ when the members are destroyed. Waiting first would block
    // forever. The error RunContext returns is not checked.
    ~Backend()
    {
        cancel_();
        done_.get();
    }
    httplib::Client& http() { return *client_; }

private:
    std::unique_ptr<Server> server_;
    kor::Context::CancelFn cancel_;
    std::future<kor::Error> done_;
    std::unique_ptr<httplib::Client> client_;
};

// Uses EXPECT because ASSERT works only in functions returning void. A request that got no answer
// is recorded as a failure and parsed as an empty text, so the empty result is not dereferenced.
kor::json::Value body_of(const httplib::Result& r)
{
    EXPECT_TRUE(r);
    auto v = kor::json::parse(r ? r->body : "");
    EXPECT_FALSE(v.err) << (r ? r->body : "");
    return v.value;
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An absent member gives "<absent>", which keeps it apart from an empty text and shows up plainly
// in a failed comparison. Numbers come back as their text too, so a count of 2 is compared with
// "2".
std::string text_of(const kor::json::Value& v, const char* key)
{
    const kor::json::Value* m = v.find(key);
    return m ? m->text() : "<absent>";
}

// Returns the new project's id, which the create answer calls projectId while get and list call it
// project_id. A request without an answer counts as status 0 and so fails the check.
std::string create(httplib::Client& http, const std::string& body)
{
    const auto r = http.Post("/api/projects", body, "application/json");
    EXPECT_EQ(r ? r->status : 0, 200);
    return text_of(body_of(r), "projectId");
}

// Writes a job record straight into the project folder, past the running server and its index.
// Only the id "j2" gets the later date, 2 January against 1 January, which makes it the latest job
// wherever it is listed. A failed ASSERT here ends this helper, not the calling test.
void write_job(const std::string& root, const std::string& project, const std::string& id,
               const std::string& kind)
{
    Job j;
    j.ProjectID = project;
    j.JobID = id;
    // The record says "succeeded" while the listing is expected to say "DONE", so the tests also
    // cover the translation of stored states.
    j.Status = "succeeded";
    j.Kind = kind;
    j.CreatedAt =
        kor::parse_rfc3339(id == "j2" ? "2024-01-02T00:00:00Z" : "2024-01-01T00:00:00Z").value;
    ASSERT_FALSE(writeJSONFile(root + "/" + project + "/jobs/" + id + "/job.json", j.toJSON()));
}

// One request with its expected answer. The answer field holds only the message; the loop wraps it
// in the error object and the closing newline.
struct ErrorCase {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* answer;
};

} // namespace

TEST(ProjectRoutes, CreateListGetRenameDelete)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    Backend backend(root);
    auto& http = backend.http();
    // Compared as raw text: an empty store must answer an empty array, not null, and end in a
    // newline.
    EXPECT_EQ(http.Get("/api/projects")->body, "[]\n");

    const std::string bare = create(http, "{}");
    // Creating keeps the blanks around a name, as the get below confirms, whereas the rename
    // further down trims them.
    const std::string named = create(http, "{\"name\":\"  spaced  \"}");
    EXPECT_EQ(bare.size(), 32u);
    EXPECT_TRUE(fs::exists(root + "/" + named + "/project.json"));
    EXPECT_TRUE(fs::exists(root + "/" + named + "/assets"));

    const auto got = body_of(http.Get("/api/projects/" + bare));
    // A project created without a name has no name member at all, rather than an empty or null
    // one.
    EXPECT_EQ(got.find("name"), nullptr);
    EXPECT_EQ(text_of(got, "workspace_version"), "3");
    EXPECT_TRUE(got.find("supports_run")->as_bool());
    EXPECT_EQ(got.find("folder_path"), nullptr); // only the list carries the summary
    EXPECT_EQ(text_of(body_of(http.Get("/api/projects/" + named)), "name"), "  spaced  ");

    const auto list = body_of(http.Get("/api/projects"));
    ASSERT_EQ(list.items().size(), 2u);
    for (const auto& p : list.items()) {
        // The listed path must be absolute and free of "." and ".." parts. lexically_normal works
        // on the text alone and does not resolve links.
        EXPECT_EQ(text_of(p, "folder_path"),
                  fs::absolute(root + "/" + text_of(p, "project_id")).lexically_normal().string());
        EXPECT_TRUE(p.find("problem_definitions")->is_array());
        // latest_job must be present and null for a project without jobs; leaving the member out
        // would not do.
        EXPECT_TRUE(p.find("latest_job")->is_null());
    }

    const auto renamed =
        http.Put("/api/projects/" + named, "{\"name\":\"  new name \"}", "application/json");
    ASSERT_EQ(renamed->status, 200);
    const auto answer = body_of(renamed);
    EXPECT_EQ(text_of(answer, "name"), "new name");
    // The time in the rename answer must be the one a later get reads, so the answer has to report
    // what was stored.
    EXPECT_EQ(text_of(answer, "updated_at"),
              text_of(body_of(http.Get("/api/projects/" + named)), "updated_at"));

    const auto deleted = http.Delete("/api/projects/" + bare);
    EXPECT_EQ(deleted->status, 200);
    // The whole text is compared because parsing would lose the member order and the final
    // newline.
    EXPECT_EQ(deleted->body, "{\"item_id\":\"" + bare +
                                 "\",\"item_type\":\"project\",\"message\":\"Project deleted\"}\n");
    EXPECT_FALSE(fs::exists(root + "/" + bare));
    EXPECT_EQ(http.Get("/api/projects/" + bare)->status, 404);
    EXPECT_EQ(body_of(http.Get("/api/projects")).items().size(), 1u);
}

TEST(ProjectRoutes, ErrorAnswers)
{
    TempDir dir;
    Backend backend(dir.path() + "/projects");
    auto& http = backend.http();
    const std::string id = create(http, "{}");
    const std::string project = "/api/projects/" + id;
    // The cases also fix the order of the checks. A blank name or a broken body sent to an unknown
    // project gives 400, so the body is judged before the project is looked up; only a valid
    // rename gets as far as 404. %2E%2E decodes to ".." and must not reach the folder above the
    // root, and a%00b decodes to an id with a NUL byte inside.
    const ErrorCase cases[] = {
        {"POST", "/api/projects", "", 400, "invalid json"},
        {"POST", "/api/projects", "{\"name\":5}", 400, "invalid json"},
        {"POST", "/api/projects", "[1", 400, "invalid json"},
        {"PUT", "/api/projects/unknown", "{\"name\":\"   \"}", 400, "project name is required"},
        {"PUT", "/api/projects/unknown", "{\"name\":\"x\"}", 404, "project not found"},
        {"PUT", "/api/projects/unknown", "nope", 400, "invalid json"},
        {"GET", "/api/projects/unknown", "", 404, "project not found"},
        {"DELETE", "/api/projects/unknown", "", 404, "project not found"},
        {"GET", "/api/projects/%2E%2E", "", 404, "project not found"},
        {"PUT", "/api/projects/%2E%2E", "{\"name\":\"x\"}", 404, "project not found"},
        {"DELETE", "/api/projects/%2E%2E", "", 404, "project not found"},
        {"GET", "/api/projects/a%00b", "", 404, "project not found"},
        {"DELETE", "/api/projects/unknown/jobs/j1", "", 404, "project not found"},
        {"DELETE", "/api/projects/%2E%2E/jobs/j1", "", 404, "project not found"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.body = c.body;
        // Sending a hand-built request lets the method be plain data, so one loop serves POST,
        // PUT, GET and DELETE.
        const auto r = http.send(req);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, std::string("{\"error\":\"") + c.answer + "\"}\n");
    }
    // After all the refused calls, the deletes of ".." among them, the one real project and the
    // root's layout file must still be there.
    EXPECT_EQ(http.Get(project)->status, 200);
    EXPECT_TRUE(fs::exists(dir.path() + "/projects/layout.json"));

    // A project-level run of a project that keeps its settings per
    // simulation answers as the authoring read does, not 500.
    const std::string perSimulation =
        "{\"error\":\"select a simulation to read or save calculation settings\"}\n";
    const auto read = http.Get(project + "/authoring");
    const auto run = http.Post(project + "/runs", "{}", "application/json");
    // The loop goes over pointers because an httplib::Result owns its response and cannot be
    // copied into a list.
    for (const auto* r : {&read, &run}) {
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->status, 409);
        EXPECT_EQ((*r)->body, perSimulation);
    }
}

TEST(ProjectRoutes, JobsInTheListAndDeletingAJob)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    std::string a, b;
    {
        // The first server only creates the two projects. It stops at the end of this block, so
        // the records written next are found by a second server starting on the same root.
        Backend first(root);
        a = create(first.http(), "{\"name\":\"a\"}");
        b = create(first.http(), "{\"name\":\"b\"}");
    }
    // Records written behind the store's back are indexed by the next start.
    write_job(root, a, "j1", "");
    write_job(root, a, "j2", "");
    // Project b gets nothing but a mesh job, which lets the list and the single get be told apart
    // by their counts: 0 and 1.
    write_job(root, b, "m1", "mesh");
    Backend backend(root);
    auto& http = backend.http();

    const auto raw = http.Get("/api/projects");
    // Members in their declared order, as the front end receives them.
    EXPECT_NE(
        raw->body.find("\"latest_job\":{\"job_id\":\"j2\",\"created_at\":\"2024-01-02T00:00:00Z\","
                       "\"status\":\"DONE\"}"),
        std::string::npos);
    const auto list = body_of(raw);
    for (const auto& p : list.items()) {
        if (text_of(p, "project_id") == a) {
            EXPECT_EQ(text_of(p, "job_count"), "2");
        } else {
            EXPECT_EQ(text_of(p, "job_count"), "0"); // mesh jobs are not counted in the list
            EXPECT_TRUE(p.find("latest_job")->is_null());
        }
    }
    EXPECT_EQ(text_of(body_of(http.Get("/api/projects/" + b)), "job_count"), "1"); // but are by get

    // j1 belongs to project a. Asking for it through b must answer 404 and leave the record in a's
    // folder alone.
    const auto foreign = http.Delete("/api/projects/" + b + "/jobs/j1");
    EXPECT_EQ(foreign->status, 404);
    EXPECT_EQ(foreign->body, "{\"error\":\"job not found\"}\n");
    EXPECT_TRUE(fs::exists(root + "/" + a + "/jobs/j1/job.json"));

    const auto deleted = http.Delete("/api/projects/" + a + "/jobs/j1");
    EXPECT_EQ(deleted->status, 200);
    EXPECT_EQ(deleted->body,
              "{\"item_id\":\"j1\",\"item_type\":\"job\",\"message\":\"Job deleted\"}\n");
    EXPECT_FALSE(fs::exists(root + "/" + a + "/jobs/j1"));
    const auto after = body_of(http.Get("/api/projects"));
    for (const auto& p : after.items())
        if (text_of(p, "project_id") == a) {
            EXPECT_EQ(text_of(p, "job_count"), "1");
        }
    // Deleting the same job twice answers 404 the second time, and ".." as a job id is answered
    // the same way.
    EXPECT_EQ(http.Delete("/api/projects/" + a + "/jobs/j1")->status, 404);
    EXPECT_EQ(http.Delete("/api/projects/" + a + "/jobs/..")->status, 404);

    // The job index rebuild on request takes in a record written meanwhile.
    write_job(root, b, "j3", "");
    const auto rebuilt = http.Post("/api/jobs/index/rebuild", "", "application/json");
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->status, 200);
    // The three jobs scanned are j2 in project a and m1 and j3 in project b, since j1 was deleted
    // above. The rebuild counts the mesh job although the list leaves it out.
    EXPECT_EQ(rebuilt->body,
              "{\"rebuilt\":true,\"projects_scanned\":2,\"jobs_scanned\":3,\"skipped\":0,"
              "\"warnings\":[]}\n");
    const auto reindexed = body_of(http.Get("/api/projects"));
    for (const auto& p : reindexed.items())
        if (text_of(p, "project_id") == b) {
            // The one job counted is j3; m1 stays uncounted after the rebuild as well.
            EXPECT_EQ(text_of(p, "job_count"), "1");
        }
}

TEST(ProjectRoutes, JobIndexRebuildNeedsAProjectsRoot)
{
    // With no projects root there are no folders to scan, and the route says so with 501 instead
    // of reporting an empty rebuild.
    Backend backend("");
    const auto r = backend.http().Post("/api/jobs/index/rebuild", "", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 501);
    EXPECT_EQ(r->body, "{\"error\":\"job index rebuild unsupported\"}\n");
}

TEST(ProjectRoutes, LegacyProjectsNameTheirProblemDefinitions)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    Backend backend(root);
    auto& http = backend.http();
    // A dimension of 3 is taken as it is and the text "2" becomes the number 2. The fraction 2.5
    // and the model without a problem_type both give an empty list of definitions.
    const std::pair<const char*, const char*> legacy[] = {
        {"num3", "{\"model\":{\"problem_type\":\"magnetostatic\",\"dimension\":3}}"},
        {"text2", "{\"model\":{\"problem_type\":\"electrostatic\",\"dimension\":\"2\"}}"},
        {"frac", "{\"model\":{\"problem_type\":\"thermal\",\"dimension\":2.5}}"},
        {"untyped", "{\"model\":{\"dimension\":2}}"},
    };
    for (const auto& [id, params] : legacy) {
        // These records carry no workspace_version, unlike the hand-made ones in the next listing
        // test, which set it to 3.
        kor::json::Value p = kor::json::Value::record();
        p.set("project_id", id);
        p.set("created_at", "2024-01-01T00:00:00Z");
        ASSERT_FALSE(writeJSONFile(root + "/" + id + "/project.json", p));
        ASSERT_FALSE(writeFileAtomic(root + "/" + id + "/params.json", params));
    }
    const auto raw = http.Get("/api/projects");
    // The raw answer puts problem_type before dimension. The parsed comparison below sees the
    // reverse, so the order sent can be checked only here.
    EXPECT_NE(raw->body.find("[{\"problem_type\":\"magnetostatic\",\"dimension\":3}]"),
              std::string::npos);
    const auto list = body_of(raw);
    // All four folders were written while the server was running and must be listed without a
    // restart.
    ASSERT_EQ(list.items().size(), 4u);
    for (const auto& p : list.items()) {
        // Parsed back, objects are maps with sorted keys.
        const std::string defs = kor::json::to_string(*p.find("problem_definitions"));
        const std::string id = text_of(p, "project_id");
        if (id == "num3")
            EXPECT_EQ(defs, "[{\"dimension\":3,\"problem_type\":\"magnetostatic\"}]");
        else if (id == "text2")
            EXPECT_EQ(defs, "[{\"dimension\":2,\"problem_type\":\"electrostatic\"}]");
        else
            EXPECT_EQ(defs, "[]") << id;
    }
    // A legacy project's parameter file changes the next listing.
    ASSERT_FALSE(writeFileAtomic(root + "/untyped/params.json",
                                 "{\"model\":{\"problem_type\":\"thermal\",\"dimension\":2}}"));
    // "untyped" gave an empty list above; with a problem_type added to its parameters it must now
    // show a definition.
    EXPECT_NE(
        http.Get("/api/projects")->body.find("[{\"problem_type\":\"thermal\",\"dimension\":2}]"),
        std::string::npos);
}

TEST(ProjectRoutes, TheListingFollowsTheProjectFiles)
{
    // Each listing reflects the project files as they are now: one edited
    // in place (same inode and size), one folder added and one removed by
    // hand, and a rename through the API.
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    Backend backend(root);
    auto& http = backend.http();
    const std::string a = create(http, "{\"name\":\"aaaa\"}");
    const std::string b = create(http, "{\"name\":\"gone\"}");
    // Fetches the list afresh on each call and sorts the names, so the comparisons do not depend
    // on the order of the listing. A project without a name would appear as "<absent>".
    const auto names = [&] {
        std::vector<std::string> out;
        const auto listed = body_of(http.Get("/api/projects"));
        for (const auto& p : listed.items())
            out.push_back(text_of(p, "name"));
        std::sort(out.begin(), out.end());
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(), (Names{"aaaa", "gone"}));
    // Asked a second time with nothing changed in between, so the edit below meets a listing that
    // has already been repeated.
    EXPECT_EQ(names(), (Names{"aaaa", "gone"}));
    {
        const std::string path = root + "/" + a + "/project.json";
        std::string doc = read_all(path);
        const auto at = doc.find("\"aaaa\"");
        ASSERT_NE(at, std::string::npos) << doc;
        // The six characters are the name with its quotes. Six replace six, so the file keeps its
        // size and a check of the size alone would miss the edit.
        doc.replace(at, 6, "\"zzzz\"");
        // Opening with both in and out keeps the existing content and inode; out alone would
        // truncate the file first. The stream closes at the end of the block, which flushes the
        // text before the next listing.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.write(doc.data(), static_cast<std::streamsize>(doc.size()));
    }
    EXPECT_EQ(names(), (Names{"gone", "zzzz"}));
    fs::remove_all(root + "/" + b);
    fs::create_directories(root + "/hand");
    kor::json::Value p = kor::json::Value::record();
    p.set("project_id", "hand");
    p.set("name", "hand");
    p.set("created_at", "2024-01-01T00:00:00Z");
    p.set("workspace_version", 3);
    ASSERT_FALSE(writeJSONFile(root + "/hand/project.json", p));
    EXPECT_EQ(names(), (Names{"hand", "zzzz"}));
    EXPECT_EQ(http.Put("/api/projects/" + a, "{\"name\":\"renamed\"}", "application/json")->status,
              200);
    EXPECT_EQ(names(), (Names{"hand", "renamed"}));

    // The listing is answered again without reading the folders while no
    // change is seen in them: each change below must still be seen.
    const auto writeProject = [&](const std::string& folder, const std::string& name) {
        kor::json::Value record = kor::json::Value::record();
        record.set("project_id", folder);
        record.set("name", name);
        record.set("created_at", "2024-01-01T00:00:00Z");
        record.set("workspace_version", 3);
        // The error is handed back so that each caller can assert on it; a failed ASSERT inside
        // the lambda would not end the test.
        return writeJSONFile(root + "/" + folder + "/project.json", record);
    };
    // A folder moved by hand, then its file edited where it now is.
    fs::rename(root + "/hand", root + "/moved");
    // Only the folder has moved. The record inside still says "hand", so the listed name stays the
    // same.
    EXPECT_EQ(names(), (Names{"hand", "renamed"}));
    ASSERT_FALSE(writeProject("moved", "moved"));
    EXPECT_EQ(names(), (Names{"moved", "renamed"}));
    // A folder removed and made again under the same name.
    fs::remove_all(root + "/moved");
    fs::create_directories(root + "/moved");
    // A folder without a project.json is not listed, so the empty new folder must not bring the
    // old entry back.
    EXPECT_EQ(names(), (Names{"renamed"}));
    ASSERT_FALSE(writeProject("moved", "again"));
    EXPECT_EQ(names(), (Names{"again", "renamed"}));
    // A file beside the project file, and a file at the root, change nothing.
    ASSERT_FALSE(writeFileAtomic(root + "/moved/notes.txt", "n"));
    ASSERT_FALSE(writeFileAtomic(root + "/notes.txt", "n"));
    EXPECT_EQ(names(), (Names{"again", "renamed"}));
    // The project file removed, then written again.
    fs::remove(root + "/moved/project.json");
    // Here the folder stays and only its project.json is gone, which must be enough to drop the
    // project.
    EXPECT_EQ(names(), (Names{"renamed"}));
    ASSERT_FALSE(writeProject("moved", "back"));
    EXPECT_EQ(names(), (Names{"back", "renamed"}));
}

TEST(ProjectRoutes, TheListingSaysWhichProjectsHaveAPreview)
{
    // Both stores; the file store's kept listing must see the image arrive.
    TempDir dir;
    // The empty second root runs the same checks on the memory store. The folder outlives both
    // servers because it is declared outside the loop.
    for (const std::string& root : {dir.path() + "/projects", std::string()}) {
        SCOPED_TRACE(root.empty() ? "memory store" : "file store");
        Backend backend(root);
        auto& http = backend.http();
        const std::string shown = create(http, "{\"name\":\"shown\"}");
        const std::string blank = create(http, "{\"name\":\"blank\"}");
        // Keyed by project id, so the order of the listing does not matter.
        const auto previews = [&] {
            std::map<std::string, bool> out;
            const auto listed = body_of(http.Get("/api/projects"));
            for (const auto& p : listed.items())
                out[text_of(p, "project_id")] = p.find("has_preview")->as_bool();
            return out;
        };
        using Previews = std::map<std::string, bool>;
        EXPECT_EQ(previews(), (Previews{{shown, false}, {blank, false}}));
        // The length 8 covers the PNG signature exactly. What follows is not real image data, and
        // the upload is still expected to succeed.
        const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "image";
        ASSERT_EQ(http.Put("/api/projects/" + shown + "/preview", png, "image/png")->status, 200);
        // The upload must change the flag of its own project only.
        EXPECT_EQ(previews(), (Previews{{shown, true}, {blank, false}}));
        EXPECT_EQ(http.Get("/api/projects/" + blank + "/preview")->status, 404);
    }
}

TEST(ProjectRoutes, MemoryStoreWithoutProjectsRoot)
{
    Backend backend("");
    auto& http = backend.http();
    // A null name is accepted as no name, whereas a number in its place is refused as invalid
    // json.
    const std::string id = create(http, "{\"name\":null}");
    const auto list = body_of(http.Get("/api/projects"));
    ASSERT_EQ(list.items().size(), 1u);
    // The memory store has no folder to name, so the member is left out.
    EXPECT_EQ(list.items()[0].find("folder_path"), nullptr);
    EXPECT_EQ(http.Put("/api/projects/" + id, "{\"name\":\"n\"}", "application/json")->status, 200);
    EXPECT_EQ(http.Delete("/api/projects/" + id)->status, 200);
    EXPECT_EQ(http.Get("/api/projects")->body, "[]\n");
}

TEST(ProjectRoutes, UnusableIndexLeavesNoHalfMadeProject)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fs::create_directories(root);
    // The index file is prepared and closed before the server starts, so the server finds it
    // already there with a user_version it cannot work with.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root + "/kor_metadata.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 11", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Backend backend(root);
    auto& http = backend.http();
    const auto created = http.Post("/api/projects", "{\"name\":\"x\"}", "application/json");
    EXPECT_EQ(created->status, 500);
    EXPECT_EQ(created->body, "{\"error\":\"create project failed\"}\n");
    // Listing still answers normally with the unusable index, and the failed project does not
    // appear in it.
    EXPECT_EQ(http.Get("/api/projects")->body, "[]\n");
    // Plain files such as the prepared database may remain in the root; only a leftover folder
    // would be a half-made project.
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_FALSE(e.is_directory()) << e.path(); // the project folder was removed again
}

// Bodies are decoded as their first JSON value: text after it is not read,
// a null body names nothing, and invalid UTF-8 or an unpaired surrogate
// escape in the name is stored as U+FFFD.
TEST(ProjectRoutes, BodiesDecodeTheirFirstValue)
{
    TempDir dir;
    Backend backend(dir.path() + "/projects");
    auto& http = backend.http();
    struct NameCase {
        const char* body;
        const char* stored; // nullptr: no name
    };
    const NameCase cases[] = {
        {"null", nullptr},
        {"{\"name\":\"a\"} trailing text", "a"},
        {"{\"name\":\"a\xff"
         "b\"}",
         "a\xEF\xBF\xBD"
         "b"},
        {"{\"name\":\"\\ud800x\"}", "\xEF\xBF\xBDx"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.body);
        const auto created = http.Post("/api/projects", c.body, "application/json");
        ASSERT_TRUE(created);
        ASSERT_EQ(created->status, 200) << created->body;
        const std::string id = text_of(body_of(created), "projectId");
        const kor::json::Value project = body_of(http.Get("/api/projects/" + id));
        // A null expectation means the member must be missing from the project, not merely empty.
        if (c.stored) {
            EXPECT_EQ(text_of(project, "name"), c.stored);
        } else {
            EXPECT_EQ(project.find("name"), nullptr);
        }
    }
}
