// Result requests through the real server, solver host and post-processing
// tool: a quantity the result catalog does not offer is refused before a
// run is queued, and a rotor sweep that asks only for global quantities and
// a field sequence is published with its torque series, one row per rotor
// position, and its frames. The rotor
// is the permanent magnet of examples/rotating_magnet turned on its moving
// band in a uniform field, whose torque is pi a^2 M B0 cos(theta).
#include "Eventually.h"
#include "JsonText.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#if defined(OMBRELIX_RUNNEX_PROGRAM) && defined(OMBRELIX_PYVISTA_TOOL_PROGRAM)

using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kJson = "application/json";
constexpr int kSteps = 18;             // rotor positions, 10 degrees apart
constexpr double kRadius = 0.01;       // magnet radius (m)
constexpr double kMagnetisation = 8e5; // A/m, along x
constexpr double kField = 0.5;         // T, the uniform field the box's potential imposes

const kor::json::Value* at(const kor::json::Value& v, std::initializer_list<const char*> path)
{
    const kor::json::Value* p = &v;
    for (const char* key : path)
        p = p && p->is_object() ? p->find(key) : nullptr;
    return p;
}

std::string text(const std::string& body, std::initializer_list<const char*> path)
{
    const auto doc = kor::json::parse(body);
    const kor::json::Value* v = doc.err ? nullptr : at(doc.value, path);
    if (!v)
        return "<absent>";
    return v->is_string() ? v->text() : kor::json::to_string(*v);
}

double number(const kor::json::Value* v)
{
    return v && v->is_number() ? std::stod(kor::json::to_string(*v)) : std::nan("");
}

// The example's half model (domains 1 magnet, 2 band, 3 air; boundary
// references 2 right, 3 top and bottom, 10 rim, 11 and 12 the two halves
// of the diameter) under the version line the backend's reader expects.
std::string rotorMesh()
{
    const std::string example =
        read_all(std::string(OMBRELIX_REPO_ROOT) + "/examples/rotating_magnet/output/Kor.prbmsh");
    const auto nodes = example.find("Node");
    return nodes == std::string::npos ? "" : "Version  {2}\n" + example.substr(nodes);
}

// The import numbers boundary tags by their position among the references
// (2, 3, 10, 11, 12 become 1..5); domains keep theirs.
std::string params(const std::string& generation)
{
    const auto scope = [&](std::initializer_list<int> tags) {
        std::string members;
        for (int t : tags)
            members += (members.empty() ? "" : ",") + std::string(R"({"region_tag":)") +
                       std::to_string(t) + "}";
        return R"({"kind":"direct","mesh_generation_id":")" + generation + R"(","members":[)" +
               members + "]}";
    };
    return R"({"schema_version":2,"mode":"mesh_bound",
 "model":{"dimension":2,"problem_type":"ms","unit":"m","nr_sym":2},
 "solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}},
 "parameters":[{"id":"angle","name":"angle","kind":"angle","unit":"deg",
                "sampling":{"kind":"uniform","range":[0,170],"samples":18}}],
 "materials":[{"id":"air","name":"Air","properties":{"mu_r":1}}],
 "assignments":{
   "materials":[{"id":"m-magnet","name":"Magnet","material_id":"air","scope":)" +
           scope({1}) +
           R"(,"domain_flags":{"is_force":true}},
                {"id":"m-air","name":"Air","material_id":"air","scope":)" +
           scope({2, 3}) +
           R"(,"domain_flags":{}}],
   "boundaries":[{"id":"b-diameter","name":"Diameter","feature":"matching_boundary","master":)" +
           scope({4}) + R"(,"slave":)" + scope({5}) + R"(,"properties":{"sign":-1}},
                 {"id":"b-right","name":"Right","feature":"Dirichlet","scope":)" +
           scope({1}) +
           R"(,"properties":{"v_type":"scalar const","value":-0.05}}],
   "sources":[{"id":"s-magnet","name":"Magnet","feature":"PermanentMagnet","scope":)" +
           scope({1}) +
           R"(,"properties":{"v_type":"vector const","coordinate_type":"Cartesian","value":[800000,0]}}],
   "ports":[],"circuits":[],
   "motions":[{"id":"mo-rotor","name":"Rotor","scope":)" +
           scope({1}) +
           R"(,"properties":{"axis":"rotation_z","increment":10,"steps":18,"reference_point":[0,0,0],"initial_position":0}}],
   "initial_values":[]}})";
}

std::string request(const char* id, const char* kind, const char* quantity, const char* sampling)
{
    return std::string(R"({"id":")") + id + R"(","name":")" + quantity + R"(","kind":")" + kind +
           R"(","quantity":")" + quantity + R"(","target":{"kind":"all_domains"},"sampling":)" +
           sampling + "}";
}

struct ResultRequestRuns : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    std::string project, sim, generation;

    void SetUp() override
    {
        fs::create_directories(root);
        program = std::make_unique<Program>(
            root, dir.path() + "/backend.log",
            std::vector<std::string>{"--data-dir", root, "--port", "0", "--solver-path",
                                     OMBRELIX_RUNNEX_PROGRAM, "--postprocess-command",
                                     OMBRELIX_PYVISTA_TOOL_PROGRAM, "--postprocess-args",
                                     "finalize-result"});
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
        const auto made = http->Post("/api/projects", R"({"name":"rotor"})", kJson);
        ASSERT_TRUE(made);
        project = text(made->body, {"projectId"});
        httplib::MultipartFormDataItems items{
            {"name", "rotor", "", ""},
            {"problem_type", "ms", "", ""},
            {"dimension", "2", "", ""},
            {"file", rotorMesh(), "rotor.prbmsh", "application/octet-stream"}};
        const auto imported = http->Post(sims() + "/import", items);
        ASSERT_TRUE(imported);
        ASSERT_EQ(imported->status, 201) << imported->body;
        sim = text(imported->body, {"simulation_id"});
        generation = text(http->Get(sims() + "/" + sim + "/authoring")->body, {"mesh", "active"});
    }
    std::string sims() const { return "/api/projects/" + project + "/simulations"; }

    // Saves the authoring with these requests and posts its run: the answer.
    httplib::Result run(const std::string& requests)
    {
        const std::string p = params(generation);
        const std::string rc = R"({"schema_version":2,"requests":[)" + requests + "]}";
        const std::string authoring = sims() + "/" + sim + "/authoring";
        const std::string version =
            text(http->Get(authoring)->body, {"simulation", "authoring_version"});
        const auto saved = http->Put(authoring,
                                     R"({"expected_authoring_version":")" + version +
                                         R"(","params":)" + p + R"(,"result_control":)" + rc + "}",
                                     kJson);
        EXPECT_TRUE(saved && saved->status == 200) << (saved ? saved->body : "no answer");
        const std::string saved_version = saved ? text(saved->body, {"authoring_version"}) : "";
        return http->Post(sims() + "/" + sim + "/runs",
                          R"({"expectedAuthoringVersion":")" + saved_version +
                              R"(","authoredSnapshot":{"params":)" + p + R"(,"result_control":)" +
                              rc + "}}",
                          kJson);
    }
    // The job view once it reads DONE or FAILED (at most two minutes).
    std::string finished(const std::string& job)
    {
        std::string view;
        kor::testing::eventually([&] {
            const auto v = http->Get("/api/jobs/" + job + "/view");
            view = v ? v->body : "";
            const std::string status = text(view, {"status"});
            return status == "DONE" || status == "FAILED";
        });
        return view;
    }
};

} // namespace

TEST_F(ResultRequestRuns, QuantityTheCatalogDoesNotOfferIsRefusedBeforeARunIsQueued)
{
    // "E" is no quantity of a magnetostatic problem ("Mag_B", "B_Field" are).
    const auto answer = run(request("r-e", "field", "E", R"({"kind":"static"})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << answer->body;
    EXPECT_EQ(text(answer->body, {"error"}), "compile project revision: solver input validation "
                                             "failed: result_control.unsupported_quantity at "
                                             "result_control.items[0].quantity: result request "
                                             "\"r-e\" asks for the field quantity \"E\", which a "
                                             "2-D ms problem does not offer");
    const auto jobs = http->Get("/api/projects/" + project + "/job-views");
    ASSERT_TRUE(jobs);
    EXPECT_EQ(text(jobs->body, {}), "[]") << jobs->body;
}

TEST_F(ResultRequestRuns, RotorSweepOfGlobalsAndFramesIsPublishedWithItsSeries)
{
    const auto answer = run(
        request("r-torque", "global", "Torque", R"({"kind":"sequence","parameter_id":"angle"})") +
        "," + request("r-energy", "global", "energy", R"({"kind":"static"})") + "," +
        request("r-b", "field", "Mag_B",
                R"({"kind":"sequence","parameter_id":"angle","stride":6})"));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const std::string view = finished(text(answer->body, {"jobId"}));
    ASSERT_EQ(text(view, {"status"}), "DONE") << view;

    const auto doc = kor::json::parse(view);
    ASSERT_FALSE(doc.err);
    const kor::json::Value* set = at(doc.value, {"active_result_set"});
    const kor::json::Value* series = at(*set, {"series"});
    ASSERT_TRUE(series && series->is_array() && series->items().size() == 2) << view;
    const kor::json::Value& torque = series->items()[0];
    EXPECT_EQ(text(kor::json::to_string(torque), {"id"}), "r-torque");
    EXPECT_EQ(text(kor::json::to_string(torque), {"kind"}), "global_values");
    EXPECT_EQ(text(kor::json::to_string(torque), {"parameter", "name"}), "angle");

    // The downloaded values: one row per rotor position, each the torque of
    // the whole magnet (the half model's doubled) within 2 % of the
    // amplitude (the band's mesh is coarse).
    const std::string url = text(kor::json::to_string(torque), {"value_resource", "url"});
    const auto file = http->Get(url);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->status, 200) << url;
    const auto values = kor::json::parse(file->body);
    ASSERT_FALSE(values.err) << file->body;
    const kor::json::Value* rows = at(values.value, {"values"});
    ASSERT_TRUE(rows && rows->is_array()) << file->body;
    ASSERT_EQ(rows->items().size(), std::size_t{kSteps});
    const double amplitude = M_PI * kRadius * kRadius * kMagnetisation * kField;
    for (int k = 0; k < kSteps; ++k) {
        const kor::json::Value& row = rows->items()[k];
        const double theta = 10.0 * k;
        SCOPED_TRACE(theta);
        EXPECT_EQ(number(at(row, {"sample_id"})), k + 1);
        EXPECT_DOUBLE_EQ(number(at(row, {"parameter_value"})), theta);
        EXPECT_NEAR(number(at(row, {"value"})), amplitude * std::cos(theta * M_PI / 180.0),
                    0.02 * amplitude);
    }

    // |B| at 0, 60 and 120 degrees (samples 1, 7, 13): one downloadable
    // frame each, whose range spans from below B0 / 2 (beside the magnet,
    // where its field opposes the applied one) to above mu0 M / 2.
    const kor::json::Value& flux = series->items()[1];
    const std::string b = kor::json::to_string(flux);
    EXPECT_EQ(text(b, {"id"}), "r-b");
    EXPECT_EQ(text(b, {"kind"}), "field_frames");
    EXPECT_EQ(text(b, {"field_name"}), "Mag_B");
    const kor::json::Value* frames = at(flux, {"frames"});
    ASSERT_TRUE(frames && frames->is_array() && frames->items().size() == 3) << b;
    for (int k = 0; k < 3; ++k) {
        const kor::json::Value& frame = frames->items()[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(number(at(frame, {"sample_id"})), 1 + 6 * k);
        EXPECT_DOUBLE_EQ(number(at(frame, {"parameter_value"})), 60.0 * k);
        const kor::json::Value* range = at(frame, {"field_range"});
        ASSERT_TRUE(range && range->is_array() && range->items().size() == 2);
        EXPECT_LT(number(&range->items()[0]), 0.5 * kField);
        EXPECT_GT(number(&range->items()[1]), 0.5 * kMagnetisation * 4e-7 * M_PI);
        const auto grid = http->Get(text(kor::json::to_string(frame), {"resource", "url"}));
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->status, 200);
        EXPECT_NE(grid->body.find("<VTKFile type=\"UnstructuredGrid\""), std::string::npos);
    }

    // The static energy is a global of its own.
    const kor::json::Value* globals = at(*set, {"globals"});
    ASSERT_TRUE(globals && globals->is_array() && globals->items().size() == 1) << view;
    EXPECT_EQ(text(kor::json::to_string(globals->items()[0]), {"quantity"}), "energy");
    EXPECT_GT(number(at(globals->items()[0], {"value"})), 0.0);
}

#endif
