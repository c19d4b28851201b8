// Crash test of the calculation settings, simulations and blobs: a child
// runs the real server, saving simulation authoring, mesh generations and
// artifacts through its store in a loop, while this test saves legacy
// authoring through HTTP; the child is killed with SIGKILL at random moments
// and restarted, 60 times. After every kill the database passes its
// integrity check, every blob hashes to its own name, and every
// acknowledged save reads back whole with its version: parameters, result
// control (and selections) carry the same counter. A save in flight at the
// kill may have landed, whole, or not at all. OMBRELIX_CRASH_SEED overrides
// the fixed seed.
#include "FileStore.h"
#include "JsonText.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <regex>
#include <sstream>

using namespace kor;
using namespace kor::app;
using namespace kor::app::program_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kKills = 60;
constexpr int kMaxKillDelayMillis = 300;

// What the acknowledgement file says of the child's last run.
struct ChildAcks {
    std::string simVersion; // of the last acknowledged simulation save
    long long simN = 0;
    long long tried = 0; // the counter of the save in flight
    std::vector<std::pair<std::string, std::string>> generations; // id, blob
    std::vector<std::string> artifacts;
    std::string error;
};

ChildAcks readAcks(const std::string& path, ChildAcks acks)
{
    std::istringstream in(read_all(path));
    std::string kind;
    while (in >> kind) {
        if (kind == "sim") {
            in >> acks.simVersion >> acks.simN;
        } else if (kind == "try") {
            in >> acks.tried;
        } else if (kind == "gen") {
            std::string id, blob;
            in >> id >> blob;
            acks.generations.emplace_back(id, blob);
        } else if (kind == "art") {
            std::string id;
            in >> id;
            acks.artifacts.push_back(id);
        } else {
            std::getline(in, acks.error);
        }
    }
    return acks;
}

// True once the child acknowledged a simulation save in its acks file (a
// whole "sim" line).
bool simulationSaved(const std::string& path)
{
    const std::string text = read_all(path);
    const auto at = text.rfind("sim ");
    return at != std::string::npos && (at == 0 || text[at - 1] == '\n') &&
           text.find('\n', at) != std::string::npos;
}

// Every file named like a blob holds the bytes of its name; the others are
// unfinished writes (".tmp-*").
void checkBlobs(const std::string& root)
{
    static const std::regex blobName("[0-9a-f]{64}");
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root + "/blobs", ec)) {
        if (!e.is_regular_file())
            continue;
        const std::string name = e.path().filename().string();
        if (name.rfind(".tmp-", 0) == 0)
            continue;
        ASSERT_TRUE(std::regex_match(name, blobName)) << e.path();
        EXPECT_EQ(Sha256::hex_of_file(e.path().string()).value, name) << e.path();
    }
}

// The counter "n" of a document; 0 before the first save (no member).
long long counterIn(const json::Value& v)
{
    const json::Value* n = v.is_object() ? v.find("n") : nullptr;
    return n ? n->as_int64().value_or(-1) : 0;
}

long long counterOf(const std::string& json)
{
    return counterIn(json::parse(json).value);
}

// The legacy project's authoring as the client knows it.
struct Legacy {
    std::string version;
    long long n = 0;
    long long inFlight = -1;
};

void checkLegacy(httplib::Client& http, Legacy& known)
{
    const auto r = http.Get("/api/projects/legacy/authoring");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const auto v = json::parse(r->body).value;
    const std::string version = v.find("authoring_version")->text();
    const long long paramsN = counterIn(*v.find("params"));
    const long long rcN = counterOf(json::to_string(*v.find("result_control")));
    EXPECT_EQ(paramsN, rcN) << "parameters and result control of one save";
    if (version == known.version) {
        EXPECT_EQ(paramsN, known.n);
    } else {
        EXPECT_EQ(paramsN, known.inFlight) << "only the save in flight may have landed";
        known = {version, paramsN, -1};
    }
}

// Saves legacy authoring until the program dies.
void driveLegacy(int port, Legacy& known, const std::atomic<bool>& killed,
                 std::atomic<int>& acknowledged)
{
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(60s);
    http.set_read_timeout(60s);
    while (!killed) {
        const long long n = known.n + 1;
        known.inFlight = n;
        const std::string body =
            "{\"expected_authoring_version\":\"" + known.version +
            "\",\"params\":{\"model\":{\"problem_type\":\"es\",\"dimension\":2},\"n\":" +
            std::to_string(n) + "},\"result_control\":{\"n\":" + std::to_string(n) + "}}";
        const auto r = http.Put("/api/projects/legacy/authoring", body, "application/json");
        if (!r || r->status != 200) {
            if (!killed)
                ADD_FAILURE() << "save answered " << (r ? r->status : -1) << " "
                              << (r ? r->body : "");
            return;
        }
        known = {json::parse(r->body).value.find("authoring_version")->text(), n, -1};
        ++acknowledged;
    }
}

// The simulation as the store reads it after a kill, against the child's
// acknowledgements.
void checkSimulation(const std::string& root, const ChildAcks& acks, ChildAcks& settled)
{
    fileStore store(root);
    const auto state = store.GetSimulationAuthoring("simproj", "s");
    ASSERT_TRUE(state.found) << state.err.text();
    const long long paramsN = counterIn(state.value.Params);
    EXPECT_EQ(counterOf(state.value.ResultControl), paramsN);
    EXPECT_EQ(counterOf(state.value.Selections), paramsN);
    const std::string version = formatRecordTime(state.value.Simulation.AuthoringVersion);
    if (version != acks.simVersion)
        EXPECT_TRUE(paramsN == acks.tried && paramsN == acks.simN + 1)
            << "found " << paramsN << ", acknowledged " << acks.simN << ", in flight "
            << acks.tried;
    else
        EXPECT_EQ(paramsN, acks.simN);
    settled.simVersion = version;
    settled.simN = paramsN;
    for (const auto& [generation, blob] : acks.generations)
        EXPECT_EQ(Sha256::hex_of(
                      store.ReadGenerationFile("simproj", "mesh", generation, "mesh.prbmsh").value),
                  blob)
            << generation;
    for (const std::string& id : acks.artifacts)
        EXPECT_TRUE(fs::exists(root + "/blobs/" + id.substr(0, 2) + "/" + id)) << id;
    ASSERT_FALSE(store.Close());
}

// The legacy project and the simulation the child saves, made before the first start.
void seed(const std::string& root)
{
    fileStore store(root);
    Project legacy;
    legacy.ProjectID = "legacy";
    ASSERT_FALSE(store.CreateProject(legacy));
    Project current;
    current.ProjectID = "simproj";
    current.WorkspaceVersion = 3;
    ASSERT_FALSE(store.CreateProject(current));
    Simulation s;
    s.ProjectID = "simproj";
    s.SimulationID = "s";
    s.Name = "s";
    s.SourceKind = "imported";
    s.ProblemType = "es";
    s.Dimension = 2;
    ASSERT_FALSE(store.CreateSimulation(
        s, json::parse("{\"model\":{\"problem_type\":\"es\",\"dimension\":2},\"n\":0}").value,
        "{\"n\":0}", {}));
    ASSERT_FALSE(
        store
            .SaveSimulationAuthoring(
                "simproj", "s",
                formatRecordTime(
                    store.GetSimulationAuthoring("simproj", "s").value.Simulation.AuthoringVersion),
                json::parse("{\"model\":{\"problem_type\":\"es\",\"dimension\":2},\"n\":0}").value,
                "{\"n\":0}", {{"{\"n\":0}", ""}})
            .err);
    ASSERT_FALSE(store.Close());
}

} // namespace

TEST(StoreCrash, AcknowledgedSavesSurviveSigkill)
{
    const char* env_seed = std::getenv("OMBRELIX_CRASH_SEED");
    const unsigned seedValue =
        env_seed ? static_cast<unsigned>(std::strtoul(env_seed, nullptr, 10)) : 27u;
    SCOPED_TRACE("OMBRELIX_CRASH_SEED=" + std::to_string(seedValue));
    std::mt19937 rng(seedValue);
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    const std::string log = dir.path() + "/child.log";
    seed(root);
    if (HasFatalFailure())
        return;
    Legacy legacy{formatStoreTime(fileStore(root).GetProject("legacy").value.AuthoringVersion), 0,
                  -1};
    ChildAcks settled;
    settled.simN = 0;
    long long legacySaves = 0, simSaves = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::string acksPath = dir.path() + "/acks-" + std::to_string(kill);
        Program child(root, log, {root, acksPath, std::to_string(rng())}, OMBRELIX_CRASH_CHILD);
        const int port = child.wait_for_port();
        ASSERT_GT(port, 0) << read_all(log);
        {
            httplib::Client http("127.0.0.1", port);
            checkLegacy(http, legacy);
        }
        // Every other run arms its kill only once a legacy save and a
        // simulation save have been acknowledged (at most two minutes), so
        // that a slow, loaded machine still saves between kills; the others
        // may kill during start-up too.
        std::atomic<bool> killed{false};
        std::atomic<int> acknowledged{0};
        std::thread killer([&, afterASave = kill % 2 == 1,
                            delay = std::chrono::milliseconds(rng() % kMaxKillDelayMillis)] {
            const auto saved = [&] { return acknowledged > 0 && simulationSaved(acksPath); };
            for (const auto limit = std::chrono::steady_clock::now() + 120s;
                 afterASave && !saved() && std::chrono::steady_clock::now() < limit;)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(delay);
            killed = true;
            child.kill();
        });
        const long long before = legacy.n;
        driveLegacy(port, legacy, killed, acknowledged);
        killer.join();
        legacySaves += legacy.n - before;
        const std::string db = root + "/" + kMetadataFileName;
        ASSERT_EQ(integrity_check(db), "ok");
        checkBlobs(root);
        ChildAcks acks = readAcks(acksPath, settled);
        ASSERT_TRUE(acks.error.empty()) << acks.error;
        simSaves += acks.simN - settled.simN;
        checkSimulation(root, acks, settled);
        if (HasFatalFailure())
            return;
    }
    // The loops really saved between the kills: at least one legacy save in
    // each run that waited for one, whatever the machine's load.
    EXPECT_GT(legacySaves, kKills / 3);
    EXPECT_GT(simSaves, kKills / 3);
    std::printf("legacy saves %lld, simulation saves %lld over %d kills\n", legacySaves, simSaves,
                kKills);
    RecordProperty("legacy_saves", static_cast<int>(legacySaves));
    RecordProperty("simulation_saves", static_cast<int>(simSaves));
}
