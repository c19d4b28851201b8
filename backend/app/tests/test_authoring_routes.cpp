// The project authoring and selections routes through the real program on
// an ephemeral loopback port, with --data-dir a temporary projects root into
// which two legacy projects (workspace version 0) are copied before start:
// one without documents, one whose documents begin with a byte-order mark.
#include "JsonText.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kJson = "application/json";

// Every test starts its own program on its own copy of the projects, so saves in one test do not
// reach another. Destruction runs backwards: the client, then the program, then the folder.
struct Routes : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    int port = 0;

    void SetUp() override
    {
        // The fixtures are copied because the tests save into them; the data folder itself stays
        // as it is.
        const fs::path data = OMBRELIX_APP_TEST_DATA;
        fs::create_directories(root);
        for (const char* fixture : {"legacy-plain", "legacy-bom"})
            fs::copy(data / fixture, fs::path(root) / fixture, fs::copy_options::recursive);
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"});
        // Port 0 lets the system choose, so the real port is known only once the program has
        // reported it. A failed ASSERT in SetUp makes gtest skip the test body, and the log
        // printed with it says why the program did not start.
        port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(10));
    }
    // A request that got no answer gives status -1 and an empty body, so a comparison fails with a
    // readable pair instead of reading an empty result.
    std::pair<int, std::string> get(const std::string& path)
    {
        const auto r = http->Get(path);
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
    std::pair<int, std::string> put(const std::string& path, const std::string& body)
    {
        const auto r = http->Put(path, body, kJson);
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
    // The version that a next save must name. An answer without that member, such as an error
    // object, gives an empty string. The pointer leads into v, so the text is taken before v goes
    // away.
    std::string version(const std::string& project)
    {
        const auto v = kor::json::parse(get("/api/projects/" + project + "/authoring").second);
        const kor::json::Value* text =
            v.value.is_object() ? v.value.find("authoring_version") : nullptr;
        return text ? text->text() : "";
    }
};

// params and rc are spliced in as raw JSON, so a caller can send null, an array or unusual
// spacing: save("x", "null", "{}") sends "params":null. version is put between quotes unescaped
// and must hold no quote itself.
std::string save(const std::string& version, const std::string& params, const std::string& rc)
{
    return "{\"expected_authoring_version\":\"" + version + "\",\"params\":" + params +
           ",\"result_control\":" + rc + "}";
}

// Written with problem_type before dimension and with 1.50, so that an answer shows whether params
// were encoded anew: they come back with sorted members and 1.5.
const std::string kModel2d = R"({"model":{"problem_type":"es","dimension":2},"n":1.50})";

} // namespace

TEST_F(Routes, LegacyAuthoringReadAndSave)
{
    // A project without documents reads as empty params and a result control with no requests, not
    // as an error.
    EXPECT_EQ(get("/api/projects/legacy-plain/authoring"),
              (std::pair<int, std::string>{
                  200, "{\"authoring_version\":\"2024-05-01T10:00:00.25Z\",\"params\":{},"
                       "\"result_control\":{\"schema_version\":2,\"requests\":[]}}\n"}));
    EXPECT_EQ(get("/api/projects/legacy-bom/authoring").second,
              "{\"authoring_version\":\"2024-05-01T10:00:00Z\",\"params\":{\"mesh\":{\"size\":1.5},"
              "\"model\":"
              "{\"dimension\":2,\"problem_type\":\"ms\"}},\"result_control\":{\"schema_version\":2,"
              "\"requests\":"
              "[{\"id\":\"torque\"}]}}\n")
        << "documents with a byte-order mark read like documents without";

    const std::string v0 = "2024-05-01T10:00:00.25Z";
    // The result control is sent with spaces around and inside it. The stored file is expected to
    // lose the outer ones and keep the inner ones.
    const auto saved = put("/api/projects/legacy-plain/authoring",
                           save(v0, kModel2d, R"( {"b" : 1, "a": "<x>"} )"));
    ASSERT_EQ(saved.first, 200) << saved.second;
    // Read back with a separate GET, so the version in the save's answer is checked against what
    // the next reader gets.
    const std::string v1 = version("legacy-plain");
    EXPECT_EQ(saved.second, "{\"authoring_version\":\"" + v1 + "\"}\n");
    EXPECT_NE(v1, v0);
    EXPECT_EQ(get("/api/projects/legacy-plain/authoring").second,
              "{\"authoring_version\":\"" + v1 +
                  "\",\"params\":{\"model\":{\"dimension\":2,\"problem_type\":\"es\"},"
                  "\"n\":1.5},\"result_control\":{\"b\":1,\"a\":\"\\u003cx\\u003e\"}}\n")
        << "the result control keeps its member order";
    EXPECT_EQ(read_all(root + "/legacy-plain/result_control.json"), R"({"b" : 1, "a": "<x>"})");

    // A blank version answers 400 and not 409, so completeness is checked before the version is
    // compared. Null params count as absent, while an array counts as invalid JSON.
    const struct {
        const char* name;
        std::string body;
        int status;
        std::string error;
    } cases[] = {
        {"stale version", save(v0, kModel2d, "{}"), 409,
         "project authoring changed; refresh before saving"},
        {"other dimension", save(v1, R"({"model":{"problem_type":"es","dimension":3}})", "{}"), 409,
         "problem type and dimension cannot be changed after project creation"},
        {"params null", save(v1, "null", "{}"), 400, "complete authored snapshot is required"},
        {"blank version", save("  ", kModel2d, "{}"), 400,
         "complete authored snapshot is required"},
        {"no result control", "{\"expected_authoring_version\":\"" + v1 + "\",\"params\":{}}", 400,
         "complete authored snapshot is required"},
        {"params not an object", save(v1, "[1]", "{}"), 400, "invalid json"},
        {"not json", "{\"expected", 400, "invalid json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(put("/api/projects/legacy-plain/authoring", c.body),
                  (std::pair<int, std::string>{c.status, "{\"error\":\"" + c.error + "\"}\n"}));
    }
    // Names v1 again, which works only if none of the refused saves above moved the version. A
    // result control of null is accepted here, although leaving the member out was refused.
    EXPECT_EQ(put("/api/projects/legacy-plain/authoring",
                  save(v1, R"({"model":{"problem_type":"es","dimension":2.0}})", "null"))
                  .first,
              200)
        << "2.0 is the same dimension";
    EXPECT_EQ(get("/api/projects/nothing/authoring").first, 404);
    EXPECT_EQ(put("/api/projects/nothing/authoring", save(v1, kModel2d, "{}")),
              (std::pair<int, std::string>{404, "{\"error\":\"project not found\"}\n"}));
}

TEST_F(Routes, LegacySavesAreCheckedAsTheirFormIs)
{
    // A document of the current form is decoded: one that does not decode is
    // refused with the decoder's path, one that does is kept and the answer
    // names what a run of it would refuse. A document of an older form is
    // kept as sent once the workspace migration could make its simulation
    // from it, and refused with the migration's own reason otherwise.
    // Nothing refused is stored.
    const struct {
        const char* name;
        std::string params;
        std::string path; // of the refusal's diagnostic
        // Text looked for anywhere in the answer: a diagnostic code in the first case, a message
        // in the others.
        std::string error;
    } refusals[] = {
        {"current form, dimension as text",
         R"({"schema_version":2,"model":{"problem_type":"es","dimension":"2"}})",
         "params.model.dimension", "authoring_v2.invalid_document"},
        {"no schema, model not an object", R"({"model":5})", "params.model",
         "legacy project has no simulation definition"},
        {"no schema, no model", R"({"mesh":{}})", "params.model",
         "legacy project has no simulation definition"},
        {"version 1, dimension 2.5",
         R"({"schema_version":1,"model":{"problem_type":"es","dimension":2.5}})",
         "params.model.dimension", "legacy project has invalid dimension"},
        {"no schema, dimension in words", R"({"model":{"problem_type":"es","dimension":"two"}})",
         "params.model.dimension", "legacy project has invalid dimension"},
        {"no schema, problem type a number", R"({"model":{"problem_type":7,"dimension":2}})",
         "params.model", "simulation problem type and dimension cannot be changed after creation"},
    };
    // Read once for all refusals. It stays current because none of them stores anything, so a 400
    // below cannot be a stale version, which would answer 409.
    const std::string v0 = version("legacy-plain");
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const auto refused = put("/api/projects/legacy-plain/authoring", save(v0, c.params, "{}"));
        EXPECT_EQ(refused.first, 400) << refused.second;
        // The closing quote is part of the search, so params.model does not match an answer that
        // names params.model.dimension.
        EXPECT_NE(refused.second.find(R"("path":")" + c.path + "\""), std::string::npos)
            << refused.second;
        EXPECT_NE(refused.second.find(c.error), std::string::npos) << refused.second;
        EXPECT_EQ(version("legacy-plain"), v0) << "a refused save stores nothing";
    }
    // A dimension of "2" as text is refused in the current form but kept in these older ones,
    // because it can be turned into a number.
    for (const char* params :
         {"{}", R"({"model":{"problem_type":"es","dimension":"2"}})",
          R"({"schema_version":1,"model":{"problem_type":"es","dimension":"2"}})"}) {
        SCOPED_TRACE(params);
        // The version is read anew for each save, since the save before it has changed it.
        const auto saved = put("/api/projects/legacy-plain/authoring",
                               save(version("legacy-plain"), params, "{}"));
        EXPECT_EQ(saved.first, 200) << saved.second;
        EXPECT_EQ(saved.second.find("diagnostics"), std::string::npos) << saved.second;
    }
    // The kept older form opens as a simulation.
    const auto opened = get("/api/projects/legacy-plain/workspace");
    // What opens here is the last document kept by the loop, the version 1 form with its dimension
    // as text.
    EXPECT_EQ(opened.first, 200) << opened.second;
    EXPECT_NE(opened.second.find(R"("problem_type":"es")"), std::string::npos) << opened.second;

    // A current-form draft with a permeability no physics takes is kept.
    const std::string draft =
        R"({"schema_version":2,"mode":"mesh_bound","model":{"dimension":2,"problem_type":"ms","unit":"mm"},)"
        R"("solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}},"parameters":[],)"
        R"("materials":[{"id":"iron","name":"Iron","properties":{"mu_r":-5}}],"assignments":{"materials":[],)"
        R"("boundaries":[],"sources":[],"ports":[],"circuits":[],"motions":[],"initial_values":[]}})";
    // The draft keeps the model ms in dimension 2 that legacy-bom already has; another model would
    // be refused as a change of problem type or dimension.
    const auto kept =
        put("/api/projects/legacy-bom/authoring", save(version("legacy-bom"), draft, "{}"));
    EXPECT_EQ(kept.first, 200) << kept.second;
    // The finding comes inside a 200 answer, with the index of the material in its path. The saves
    // above that had nothing to report carry no diagnostics member at all.
    EXPECT_NE(kept.second.find(R"("code":"authoring_v2.invalid_material_value")"),
              std::string::npos)
        << kept.second;
    EXPECT_NE(kept.second.find(R"("path":"params.materials[0].properties.mu_r")"),
              std::string::npos)
        << kept.second;
    // The value reads back as -5, so the draft was neither corrected nor dropped.
    EXPECT_NE(get("/api/projects/legacy-bom/authoring").second.find(R"("mu_r":-5)"),
              std::string::npos);
}

TEST_F(Routes, CurrentLayoutProjectsAskForASimulation)
{
    // A project made through the API has the current layout, where calculation settings belong to
    // a simulation and not to the project.
    const auto created = http->Post("/api/projects", "{\"name\":\"new\"}", kJson);
    ASSERT_TRUE(created);
    const std::string id = kor::json::parse(created->body).value.find("projectId")->text();
    const std::string select =
        "{\"error\":\"select a simulation to read or save calculation settings\"}\n";
    EXPECT_EQ(get("/api/projects/" + id + "/authoring"),
              (std::pair<int, std::string>{409, select}));
    // The version "x" is not one the project ever gave out, yet the answer asks for a simulation:
    // the layout is checked before the version.
    EXPECT_EQ(put("/api/projects/" + id + "/authoring", save("x", kModel2d, "{}")),
              (std::pair<int, std::string>{409, select}));
    EXPECT_EQ(put("/api/projects/" + id + "/selections", "{\"schema_version\":1}"),
              (std::pair<int, std::string>{409, select}));
    // Reading selections still works at project level; only saving them needs a simulation.
    EXPECT_EQ(get("/api/projects/" + id + "/selections").first, 200);
    // The preview works without a simulation, and an empty request gives empty lists, not an
    // error.
    EXPECT_EQ(
        http->Post("/api/projects/" + id + "/authoring/parameters/preview", "{}", kJson)->body,
        "{\"values\":{},\"diagnostics\":[]}\n");
    EXPECT_EQ(get("/api/jobs/job_1/parameters"),
              (std::pair<int, std::string>{404, "{\"error\":\"job not found\"}\n"}));
}

TEST_F(Routes, SelectionsReadDefaultAndSave)
{
    // Without a stored document the answer is an empty catalog with dimension 0 and no generation,
    // not a 404.
    EXPECT_EQ(get("/api/projects/legacy-plain/selections"),
              (std::pair<int, std::string>{200, "{\"schema_version\":1,\"geometry_generation_id\":"
                                                "\"\",\"model_dimension\":0,\"items\":[]}\n"}));
    EXPECT_EQ(get("/api/projects/legacy-bom/selections").second,
              "{\"schema_version\":1,\"geometry_generation_id\":\"g-000001\",\"model_dimension\":2,"
              "\"items\":[{\"id\":"
              "\"s1\",\"name\":\"Coil\",\"entity_level\":\"domain\",\"members\":[{\"source_tag\":3}"
              "]}]}\n");
    // Holds an empty member list, a count of unresolved members on one item only, and an unknown
    // top-level member x, to show what a save keeps.
    const std::string catalog =
        R"({"schema_version":1,"geometry_generation_id":"g-000002","model_dimension":3,)"
        R"("items":[{"unresolved_members":2,"id":"a","name":"A","entity_level":"boundary",)"
        R"("members":[]},{"id":"b","name":"B","entity_level":"edge","members":[{"source_tag":7}]}],"x":1})";
    EXPECT_EQ(put("/api/projects/legacy-plain/selections", catalog),
              (std::pair<int, std::string>{200, "{}\n"}));
    // The unknown x is gone, the empty members list of a comes back as null, and
    // unresolved_members stays on a without appearing on b.
    EXPECT_EQ(get("/api/projects/legacy-plain/selections").second,
              "{\"schema_version\":1,\"geometry_generation_id\":\"g-000002\",\"model_dimension\":3,"
              "\"items\":[{"
              "\"unresolved_members\":2,\"id\":\"a\",\"name\":\"A\",\"entity_level\":\"boundary\","
              "\"members\":null},"
              "{\"id\":\"b\",\"name\":\"B\",\"entity_level\":\"edge\",\"members\":[{\"source_tag\":"
              "7}]}]}\n");
    // The file is indented by two spaces, unlike the compact answer.
    EXPECT_NE(read_all(root + "/legacy-plain/selections.json").find("\n  \"schema_version\": 1,"),
              std::string::npos);
    // A version sent as text is valid JSON of the wrong type and gets the same answer as a broken
    // document.
    EXPECT_EQ(put("/api/projects/legacy-plain/selections", "{\"schema_version\":\"1\"}").second,
              "{\"error\":\"invalid json\"}\n");
    EXPECT_EQ(put("/api/projects/nothing/selections", catalog).first, 404);
    EXPECT_EQ(get("/api/projects/nothing/selections").first, 404);
}

TEST_F(Routes, OneOfThirtyTwoConcurrentSavesWins)
{
    // Every client names this one version. The save that wins replaces it, so the other 31 no
    // longer match and get 409.
    const std::string expected = version("legacy-bom");
    const std::string body =
        save(expected, R"({"model":{"problem_type":"ms","dimension":2}})", "{}");
    // Atomic because the 32 threads count at the same time.
    std::atomic<int> ok{0}, conflict{0}, other{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 32; ++c)
        clients.emplace_back([&] {
            // Each thread has its own client, because one shared httplib client would send the
            // requests one after another and nothing would compete.
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::seconds(30));
            const auto r = client.Put("/api/projects/legacy-bom/authoring", body, kJson);
            // A request without an answer becomes -1 and is counted as other, so a time-out cannot
            // pass for a conflict.
            const int status = r ? r->status : -1;
            (status == 200 ? ok : status == 409 ? conflict : other)++;
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(conflict, 31);
    EXPECT_EQ(other, 0);
}
