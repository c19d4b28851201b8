// Crash test of the calculation settings, simulations and blobs: a child
// runs the real server, saving simulation authoring, mesh generations and
// artifacts through its store in a loop, while this test saves legacy
// authoring through HTTP. Each run of the child stops at a point of a table,
// one file operation of the store (the n-th rename, fsync or link of its
// loop or of its server threads, before or after the call), reports it, and
// is killed there with SIGKILL; the next run starts on what it left. After
// every kill the database passes its integrity check, every blob hashes to
// its own name, and every acknowledged save reads back whole with its
// version: parameters, result control (and selections) carry the same
// counter. A save in flight at the kill may have landed, whole, or not at
// all.
#include "Eventually.h"
#include "FileStore.h"
#include "JsonText.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>

using namespace kor;
using namespace kor::app;
using namespace kor::app::program_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Where a run of the child stops: "<role> <call> <n> <before|after>" (see
// crash_child.cpp). The server's first calls are its start-up's, before it
// listens; its later ones mostly the legacy saves of this test; the loop's
// walk through simulation saves, mesh generations and artifacts.
const char* const kStopPoints[] = {
    "server rename 1 before", "server fsync 1 after",   "loop fsync 1 before",
    "loop rename 1 before",   "loop rename 1 after",    "loop fsync 3 after",
    "loop rename 2 before",   "loop link 1 before",     "loop link 1 after",
    "loop rename 4 after",    "loop fsync 6 before",    "loop rename 7 before",
    "loop link 2 after",      "loop rename 11 after",   "loop fsync 14 before",
    "server rename 4 before", "server rename 5 after",  "server fsync 6 before",
    "server fsync 8 after",   "server rename 9 before", "server rename 12 after",
};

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
        } else if (kind == "stop") {
            std::string point;
            std::getline(in, point);
        } else {
            std::getline(in, acks.error);
        }
    }
    return acks;
}

// The stop line of the acknowledgement file once the child wrote it whole.
std::string stopLine(const std::string& path)
{
    const std::string text = read_all(path);
    const auto at = text.find("stop ");
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n'))
        return "";
    const auto end = text.find('\n', at);
    return end == std::string::npos ? "" : text.substr(at + 5, end - at - 5);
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

// The legacy project as the store reads it after a kill (what the next
// server serves), against what the client knows.
void checkLegacy(const std::string& root, Legacy& known)
{
    fileStore store(root);
    const auto state = store.GetProjectAuthoring("legacy");
    ASSERT_TRUE(state.found) << state.err.text();
    const std::string version = formatStoreTime(state.value.Project.AuthoringVersion);
    const long long paramsN = counterIn(state.value.Params);
    const long long rcN = counterOf(state.value.ResultControl);
    EXPECT_EQ(paramsN, rcN) << "parameters and result control of one save";
    if (version == known.version) {
        EXPECT_EQ(paramsN, known.n);
    } else {
        EXPECT_EQ(paramsN, known.inFlight) << "only the save in flight may have landed";
        known = {version, paramsN, -1};
    }
    ASSERT_FALSE(store.Close());
}

// Saves legacy authoring until the program dies.
void driveLegacy(int port, Legacy& known, const std::atomic<bool>& killed)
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
    for (std::size_t run = 0; run < std::size(kStopPoints); ++run) {
        const std::string point = kStopPoints[run];
        SCOPED_TRACE("stop at " + point);
        const std::string acksPath = dir.path() + "/acks-" + std::to_string(run);
        Program child(root, log, {root, acksPath, std::to_string(run), point},
                      OMBRELIX_CRASH_CHILD);
        std::atomic<bool> killed{false};
        std::thread killer([&] {
            EXPECT_TRUE(kor::testing::eventually([&] { return !stopLine(acksPath).empty(); }))
                << "the child never reached its stop";
            killed = true;
            child.kill();
        });
        // The legacy saves go on until the kill; a stop in the start-up
        // comes before the server listens.
        int port = 0;
        EXPECT_TRUE(kor::testing::eventually([&] {
            return (port = child.listening_port()) > 0 || killed;
        })) << read_all(log);
        const long long before = legacy.n;
        if (port > 0)
            driveLegacy(port, legacy, killed);
        killer.join();
        legacySaves += legacy.n - before;
        EXPECT_EQ(stopLine(acksPath), point);
        const std::string db = root + "/" + kMetadataFileName;
        ASSERT_EQ(integrity_check(db), "ok");
        checkBlobs(root);
        checkLegacy(root, legacy);
        ChildAcks acks = readAcks(acksPath, settled);
        ASSERT_TRUE(acks.error.empty()) << acks.error;
        simSaves += acks.simN - settled.simN;
        checkSimulation(root, acks, settled);
        if (HasFatalFailure())
            return;
    }
    // The runs really saved between the kills, through HTTP and in the loop.
    EXPECT_GT(legacySaves, 0);
    EXPECT_GT(simSaves, 0);
    std::printf("legacy saves %lld, simulation saves %lld over %zu stops\n", legacySaves, simSaves,
                std::size(kStopPoints));
    RecordProperty("legacy_saves", static_cast<int>(legacySaves));
    RecordProperty("simulation_saves", static_cast<int>(simSaves));
}
