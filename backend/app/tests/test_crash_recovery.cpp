// Crash test of the project store: the real program on an ephemeral
// loopback port is driven by several clients with creates, renames and
// deletes and killed with SIGKILL at each point of a table, right after a
// chosen acknowledgement with the other clients' requests in flight, then
// restarted. After every kill the database passes its integrity check, and
// after every restart each project the API reported created is listed and
// opens with its last reported name or the one in flight, no acknowledged
// deletion comes back, and no folder but the listed projects is left. The
// clients' seeds are fixed.
#include "SqliteMetadataStore.h"
#include "kill_points.h"
#include "program_fixture.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kor::app;
using namespace kor::app::program_test;
using kor::app::testing::Acknowledgements;
using kor::app::testing::KillPoint;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kClients = 3;
constexpr unsigned kSeed = 20u;

const KillPoint kKillPoints[] = {
    {"", 0},       {"create", 1}, {"rename", 1}, {"delete", 1}, {"", 6},
    {"create", 5}, {"rename", 4}, {"delete", 3}, {"", 15},      {"create", 10},
    {"rename", 9}, {"delete", 6}, {"", 40},
};

// What one client knows of its own projects. Each client renames and
// deletes only the projects it created, so its knowledge is exact up to the
// one request it has in flight at the kill.
struct ClientState {
    std::map<std::string, std::set<std::string>> acked; // id -> names it may carry
    std::set<std::string> creating;                     // names of a create in flight
    std::set<std::string> deleting;                     // ids with a delete in flight
    std::set<std::string> deleted;                      // acknowledged deletions
};

std::string field(const std::string& body, const std::string& key)
{
    const std::string tag = "\"" + key + "\":\"";
    const auto at = body.find(tag);
    if (at == std::string::npos)
        return "<absent>";
    return body.substr(at + tag.size(), body.find('"', at + tag.size()) - at - tag.size());
}

// Creates, renames and deletes until the program dies.
void drive(int port, unsigned seed, ClientState& st, const std::atomic<bool>& killed,
           const std::string& prefix, Acknowledgements& acks)
{
    std::mt19937 rng(seed);
    httplib::Client http("127.0.0.1", port);
    http.set_keep_alive(true);
    http.set_connection_timeout(60s);
    http.set_read_timeout(60s);
    int counter = 0;
    while (!killed) {
        const unsigned op = st.acked.empty() ? 0 : rng() % 5;
        if (op <= 1) {
            const std::string name = prefix + std::to_string(++counter);
            st.creating.insert(name);
            const auto r =
                http.Post("/api/projects", "{\"name\":\"" + name + "\"}", "application/json");
            if (r && r->status == 200) {
                st.acked[field(r->body, "projectId")] = {name};
                st.creating.erase(name);
                acks.add("create");
            } else if (!killed) {
                ADD_FAILURE() << "create answered " << (r ? r->status : -1);
            }
            continue;
        }
        auto it = st.acked.begin();
        std::advance(it, rng() % st.acked.size());
        const std::string id = it->first;
        if (op <= 3) {
            const std::string name = prefix + std::to_string(++counter);
            it->second.insert(name);
            const auto r =
                http.Put("/api/projects/" + id, "{\"name\":\"" + name + "\"}", "application/json");
            if (r && r->status == 200) {
                it->second = {name};
                acks.add("rename");
            } else if (!killed)
                ADD_FAILURE() << "rename answered " << (r ? r->status : -1);
            continue;
        }
        st.deleting.insert(id);
        const auto r = http.Delete("/api/projects/" + id);
        if (r && r->status == 200) {
            st.acked.erase(id);
            st.deleting.erase(id);
            st.deleted.insert(id);
            acks.add("delete");
        } else if (!killed) {
            ADD_FAILURE() << "delete answered " << (r ? r->status : -1);
        }
    }
}

std::set<std::string> listed_ids(httplib::Client& http)
{
    std::set<std::string> listed;
    const auto list = http.Get("/api/projects");
    EXPECT_TRUE(list && list->status == 200);
    if (!list)
        return listed;
    for (std::size_t at = list->body.find("\"project_id\":\""); at != std::string::npos;
         at = list->body.find("\"project_id\":\"", at + 1))
        listed.insert(field(list->body.substr(at), "project_id"));
    return listed;
}

// The name a project opens with, or "" when it does not exist.
std::string opened_name(httplib::Client& http, const std::string& id)
{
    const auto got = http.Get("/api/projects/" + id);
    EXPECT_TRUE(got);
    if (!got || got->status == 404)
        return "";
    EXPECT_EQ(got->status, 200) << id;
    return field(got->body, "name");
}

// Checks the restarted program and settles what was in flight: nothing
// acknowledged is lost, nothing deleted comes back, a request in flight
// either took effect whole or not at all, and no folder is left that is
// not a listed project.
void check_after_restart(int port, const std::string& root, std::vector<ClientState>& clients)
{
    httplib::Client http("127.0.0.1", port);
    http.set_keep_alive(true);
    http.set_read_timeout(60s);
    const std::set<std::string> listed = listed_ids(http);
    std::set<std::string> known;
    for (ClientState& st : clients) {
        for (const std::string& id : st.deleting) {
            if (opened_name(http, id).empty()) {
                st.acked.erase(id);
                st.deleted.insert(id);
            }
        }
        st.deleting.clear();
        for (auto& [id, names] : st.acked) {
            EXPECT_TRUE(listed.count(id)) << "acknowledged project " << id << " is not listed";
            const std::string name = opened_name(http, id);
            EXPECT_TRUE(names.count(name)) << id << " opens with name '" << name << "'";
            names = {name};
            known.insert(id);
        }
        for (const std::string& id : st.deleted) {
            EXPECT_FALSE(listed.count(id)) << "deleted project " << id << " is listed";
            EXPECT_EQ(opened_name(http, id), "") << "deleted project " << id << " opens";
        }
    }
    for (const std::string& id : listed) {
        if (known.count(id))
            continue;
        // Only a create in flight at the kill may have landed unacknowledged, whole.
        const std::string name = opened_name(http, id);
        bool adopted = false;
        for (ClientState& st : clients)
            if (st.creating.count(name)) {
                st.acked[id] = {name};
                adopted = true;
            }
        EXPECT_TRUE(adopted) << "unexpected project " << id << " named '" << name << "'";
    }
    for (ClientState& st : clients)
        st.creating.clear();
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.is_directory()) {
            EXPECT_TRUE(listed.count(entry.path().filename().string()))
                << "leftover folder " << entry.path().filename() << " after the restart";
        }
    }
}

} // namespace

TEST(CrashRecovery, ProjectsSurviveSigkillAtChosenMoments)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    const std::string log = dir.path() + "/backend.log";
    std::vector<ClientState> clients(kClients);
    std::size_t acknowledged = 0;
    for (std::size_t run = 0; run < std::size(kKillPoints); ++run) {
        const KillPoint& point = kKillPoints[run];
        SCOPED_TRACE("run " + std::to_string(run) + ", killed " +
                     kor::app::testing::describe(point));
        Program program(root, log);
        const int port = program.wait_for_port();
        ASSERT_GT(port, 0) << read_all(log);
        check_after_restart(port, root, clients);
        std::atomic<bool> killed{false};
        Acknowledgements acks;
        std::vector<std::thread> drivers;
        for (int c = 0; c < kClients; ++c)
            drivers.emplace_back(drive, port, kSeed + 31 * static_cast<unsigned>(run) + c,
                                 std::ref(clients[c]), std::cref(killed),
                                 "c" + std::to_string(c) + "-k" + std::to_string(run) + "-",
                                 std::ref(acks));
        EXPECT_TRUE(acks.await(point)) << "the clients never got there";
        killed = true;
        program.kill();
        for (std::thread& t : drivers)
            t.join();
        // The database opens on first use; a kill before that leaves none.
        const std::string db = root + "/" + kMetadataFileName;
        if (fs::exists(db)) {
            ASSERT_EQ(integrity_check(db), "ok");
        }
        if (HasFatalFailure())
            return;
        for (const ClientState& st : clients)
            acknowledged += st.acked.size() + st.deleted.size();
    }
    Program last(root, log);
    const int port = last.wait_for_port();
    ASSERT_GT(port, 0);
    check_after_restart(port, root, clients);
    std::size_t deleted = 0;
    for (const ClientState& st : clients)
        deleted += st.deleted.size();
    // The loop really changed projects between the kills.
    EXPECT_GT(acknowledged, 20u);
    EXPECT_GT(deleted, 0u);
}
