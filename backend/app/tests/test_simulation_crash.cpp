// Crash test of the simulation mesh routes: the real program on an
// ephemeral loopback port is driven by clients that create simulations from
// a solver mesh, import further meshes, choose and remove them, and is
// killed with SIGKILL at each point of a table: right after a chosen
// acknowledgement, with the other clients' requests in flight. After every
// restart every simulation lists and reads, every acknowledged simulation
// is there, its active mesh is one of its generations, and every generation
// its manifest names has each file on disk with the size and SHA-256 of its
// entry. The clients' seeds are fixed.
#include "JsonText.h"
#include "Sha256.h"
#include "kill_points.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>

using namespace kor::app::program_test;
using kor::app::testing::Acknowledgements;
using kor::app::testing::KillPoint;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kClients = 3;
constexpr unsigned kSeed = 20261218u;

// "import": a simulation created from a mesh; "mesh": a mesh imported into
// one; "active": the active mesh chosen; "delete": a mesh removed.
const KillPoint kKillPoints[] = {
    {"", 0},     {"import", 1}, {"", 2},       {"mesh", 1},   {"active", 1}, {"delete", 1},
    {"mesh", 3}, {"", 6},       {"import", 2}, {"active", 2}, {"delete", 2}, {"", 10},
};

// Follows the keys through nested objects and returns the string at the end. A missing key, a step
// that is not an object or a final value that is not a string all give "", so callers get a failed
// comparison instead of a null pointer.
std::string member(const kor::json::Value& v, std::initializer_list<const char*> path)
{
    const kor::json::Value* at = &v;
    for (const char* key : path)
        at = at && at->is_object() ? at->find(key) : nullptr;
    return at && at->is_string() ? at->text() : "";
}

// Creates, imports, chooses and removes until the program dies; records
// the ids of the simulations the program acknowledged.
void drive(int port, unsigned seed, const std::string& project, const std::string& mesh,
           const std::atomic<bool>& killed, std::mutex& mu, std::set<std::string>& acked,
           Acknowledgements& acks)
{
    // Each client thread has its own generator, so its sequence of draws needs no lock and is not
    // disturbed by the others.
    std::mt19937 rng(seed);
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(60s);
    http.set_read_timeout(60s);
    const std::string sims = "/api/projects/" + project + "/simulations";
    while (!killed) {
        std::vector<std::string> known;
        {
            // The ids are copied under the lock and used without it. Holding it through the HTTP
            // calls would make the clients take turns, and few requests would be in flight at the
            // kill.
            std::lock_guard lock(mu);
            known.assign(acked.begin(), acked.end());
        }
        // With no simulation acknowledged yet, creating one is the only choice. After that 0
        // creates, 1 to 3 import a mesh, 4 chooses the active one and 5 removes one, so half of
        // the draws are imports.
        const unsigned op = known.empty() ? 0 : rng() % 6;
        // Between 0 and 63 added newlines vary the size and digest of the uploads, so they are not
        // all the same file.
        const std::string body = mesh + std::string(rng() % 64, '\n');
        if (op == 0) {
            const httplib::MultipartFormDataItems items = {{"name", "s", "", ""},
                                                           {"problem_type", "es", "", ""},
                                                           {"dimension", "2", "", ""},
                                                           {"file", body, "m.prbmsh", ""}};
            const auto r = http.Post(sims + "/import", items);
            if (r && r->status == 201) {
                {
                    // The id is stored before the acknowledgement is counted, because the count
                    // can trigger the kill. An id whose answer was lost is not stored, and its
                    // simulation may or may not exist after the restart.
                    std::lock_guard lock(mu);
                    acked.insert(member(kor::json::parse(r->body).value, {"simulation_id"}));
                }
                acks.add("import");
            }
            continue;
        }
        const std::string sim = sims + "/" + known[rng() % known.size()];
        const auto state = http.Get(sim + "/authoring");
        if (!state || state->status != 200)
            continue;
        const auto doc = kor::json::parse(state->body).value;
        // The clients work on the same simulations, so another one may change this version before
        // the request below arrives. Such a request can be refused, and the loop then goes on with
        // a fresh read.
        const std::string version = member(doc, {"simulation", "authoring_version"});
        const kor::json::Value* generations = doc.find("mesh")->find("generations");
        // A removal or choice needs some id even when no generation is listed. The fixed one keeps
        // the request well formed, whatever the answer.
        const std::string some =
            generations && !generations->items().empty()
                ? member(generations->items()[rng() % generations->items().size()], {"id"})
                : "m-000001";
        // The kind travels with the result, so a single place below decides what counts as
        // acknowledged. Creation has already left the loop body, so op is between 1 and 5 here.
        const auto send = [&]() -> std::pair<const char*, httplib::Result> {
            if (op <= 3) {
                const httplib::MultipartFormDataItems items = {
                    {"expected_authoring_version", version, "", ""},
                    {"file", body, "n.prbmsh", ""}};
                return {"mesh", http.Post(sim + "/meshes/import", items)};
            }
            if (op == 4)
                return {"active", http.Put(sim + "/meshes/active",
                                           R"({"expected_authoring_version":")" + version +
                                               R"(","generation_id":")" + some + "\"}",
                                           "application/json")};
            return {"delete", http.Delete(sim + "/meshes/" + some,
                                          R"({"expected_authoring_version":")" + version + "\"}",
                                          "application/json")};
        };
        const auto [kind, r] = send();
        if (r && r->status >= 200 && r->status < 300)
            acks.add(kind);
    }
}

// Every simulation lists and reads; every generation its manifest names is
// whole on disk. Returns the listed ids.
std::set<std::string> checkSimulations(httplib::Client& http, const std::string& root,
                                       const std::string& project)
{
    std::set<std::string> listed;
    const auto list = http.Get("/api/projects/" + project + "/simulations");
    EXPECT_TRUE(list && list->status == 200) << (list ? list->body : "no answer");
    if (!list || list->status != 200)
        return listed;
    const auto simulations = kor::json::parse(list->body);
    for (const auto& sim : simulations.value.items()) {
        const std::string id = member(sim, {"simulation_id"});
        // The id counts as listed before its document is read. A simulation that fails to read is
        // therefore reported as that and not also as gone.
        listed.insert(id);
        const auto state =
            http.Get("/api/projects/" + project + "/simulations/" + id + "/authoring");
        EXPECT_TRUE(state && state->status == 200)
            << id << " " << (state ? state->body : "no answer");
        if (!state || state->status != 200)
            continue;
        const auto doc = kor::json::parse(state->body).value;
        const kor::json::Value* mesh = doc.find("mesh");
        const kor::json::Value* generations = mesh->find("generations");
        std::set<std::string> ids;
        for (std::size_t g = 0; generations && g < generations->items().size(); ++g) {
            const auto& generation = generations->items()[g];
            ids.insert(member(generation, {"id"}));
            // The path holds the project and the generation but no simulation id, so the
            // simulations of a project keep their meshes under one folder.
            const std::string folder =
                root + "/" + project + "/assets/mesh/" + member(generation, {"id"}) + "/";
            for (const auto& f : generation.find("files")->items()) {
                const std::string path = folder + member(f, {"name"});
                // The digest is computed anew from the file on disk, so a file cut short or half
                // written by the kill differs from its entry.
                const auto sha = kor::Sha256::hex_of_file(path);
                EXPECT_FALSE(sha.err) << path;
                EXPECT_EQ(sha.value, member(f, {"sha256"})) << path;
                // The size is not a string, so member() would give "" for it and its JSON text is
                // compared instead. A missing file counts as 0, as asking for its size would
                // throw.
                EXPECT_EQ(kor::json::to_string(*f.find("size")),
                          std::to_string(fs::exists(path) ? fs::file_size(path) : 0))
                    << path;
            }
        }
        // An empty value means that no mesh is active, which is allowed. Any other must be among
        // the ids gathered from the same document.
        const std::string active = member(*mesh, {"active"});
        EXPECT_TRUE(active.empty() || ids.count(active))
            << id << " names the unlisted active mesh " << active;
    }
    return listed;
}

} // namespace

TEST(SimulationCrash, ImportsSurviveSigkill)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    const std::string log = dir.path() + "/backend.log";
    fs::create_directories(root);
    const std::string mesh =
        read_all(std::string(OMBRELIX_APP_TEST_DATA) + "/meshes/capacitor.prbmsh");
    const std::vector<std::string> args = {"--data-dir", root, "--port", "0"};

    std::string project;
    // The project and the acknowledged ids outlive the runs, so each restart is checked against
    // everything acknowledged since the first.
    std::set<std::string> acked;
    const std::size_t runs = std::size(kKillPoints);
    // There is one start more than there are kill points: 12 points give 13 starts. The last one
    // checks what the twelfth kill left and starts no clients.
    for (std::size_t run = 0; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Program program(root, log, args);
        const int port = program.wait_for_port();
        ASSERT_GT(port, 0) << read_all(log);
        httplib::Client http("127.0.0.1", port);
        http.set_read_timeout(60s);
        if (project.empty()) {
            const auto r = http.Post("/api/projects", "{\"name\":\"crash\"}", "application/json");
            ASSERT_TRUE(r && r->status == 200);
            project = member(kor::json::parse(r->body).value, {"projectId"});
        }
        const std::set<std::string> listed = checkSimulations(http, root, project);
        // The check goes one way. The list may hold more simulations than were acknowledged, since
        // the kill can fall between the storing and the answer.
        for (const std::string& id : acked)
            EXPECT_TRUE(listed.count(id)) << "acknowledged simulation " << id << " is gone";
        // Leaving here on the last run also keeps the table from being read past its end.
        if (::testing::Test::HasFailure() || run == runs)
            break;

        const KillPoint& point = kKillPoints[run];
        SCOPED_TRACE("killed " + kor::app::testing::describe(point));
        // These are new in each run, so the acknowledgements of earlier runs do not count towards
        // this kill point. The threads hold references to them and are joined before they go out
        // of scope.
        std::atomic<bool> killed{false};
        std::mutex mu;
        Acknowledgements acks;
        std::vector<std::thread> clients;
        // The step of 97 keeps the seeds of different runs apart: run 2 gives its three clients
        // kSeed + 194, 195 and 196.
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back(drive, port, kSeed + 97 * static_cast<unsigned>(run) + c, project,
                                 mesh, std::cref(killed), std::ref(mu), std::ref(acked),
                                 std::ref(acks));
        // This must not be an ASSERT: leaving the test here would destroy threads that have not
        // been joined, which ends the process.
        EXPECT_TRUE(acks.await(point)) << "the clients never got there";
        // The flag is set before the kill, so a client whose request breaks off leaves its loop
        // instead of trying a dead port again.
        killed = true;
        program.kill();
        // After the joins no client touches acked any more, which is why the next run and the last
        // check may read it without the mutex.
        for (auto& t : clients)
            t.join();
    }
    EXPECT_GT(acked.size(), 2u) << "the clients made simulations between the kills";
}
