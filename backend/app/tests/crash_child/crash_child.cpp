// The program the store crash test kills: the real server (so that legacy
// authoring is saved through HTTP by the test) with, beside it, a loop that
// saves simulation authoring, streams mesh generations and puts artifacts
// through the server's own store and an artifact store on the same blob
// folder. Every acknowledged step is appended to the acknowledgement file.
// The stop point names one file operation of the store ("loop rename 3
// after": the third rename of the loop's thread, once it is done; "server"
// counts the other threads: start-up and HTTP handlers). The thread that
// reaches it appends "stop <point>" to the acknowledgement file and blocks
// there until the test kills the program; "none" never stops.
//   korapp_crash_child <projects root> <acknowledgement file> <seed> <stop point>
#include "FdWrite.h"
#include "FilesystemStore.h"
#include "JsonText.h"
#include "Server.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

extern "C" {
int __real_rename(const char* from, const char* to);
int __real_fsync(int fd);
int __real_link(const char* from, const char* to);
}

using namespace kor;
using namespace kor::app;

namespace {

// The stop point, set once before any thread starts.
struct StopPoint {
    std::string role = "none"; // "loop", "server" or "none"
    std::string op;            // "rename", "fsync" or "link"
    int n = 0;
    bool after = false;
    int ackFd = -1;
};
StopPoint g_stop;
std::atomic<int> g_counts[2][3]; // [loop, server][rename, fsync, link]
thread_local bool t_loop = false;

int opIndex(const char* op)
{
    return op[0] == 'r' ? 0 : op[0] == 'f' ? 1 : 2;
}

// At the stop point, reports it and blocks the calling thread for good.
void stopIfAt(const char* op, int n, bool after)
{
    if (g_stop.role == "none" || g_stop.op != op || g_stop.n != n || g_stop.after != after ||
        (g_stop.role == "loop") != t_loop)
        return;
    const std::string line = "stop " + g_stop.role + " " + g_stop.op + " " + std::to_string(n) +
                             (after ? " after" : " before") + "\n";
    write_all(g_stop.ackFd, line.data(), line.size());
    for (;;)
        ::pause();
}

// Counts the call of its thread's role and runs it between the two points.
template <class Call> int around(const char* op, Call call)
{
    const int n = ++g_counts[t_loop ? 0 : 1][opIndex(op)];
    stopIfAt(op, n, false);
    const int r = call();
    stopIfAt(op, n, true);
    return r;
}

StopPoint parseStop(const std::string& text)
{
    StopPoint p;
    std::istringstream in(text);
    std::string when;
    in >> p.role;
    if (p.role != "none")
        in >> p.op >> p.n >> when;
    p.after = when == "after";
    return p;
}

void ack(int fd, const std::string& line)
{
    write_all(fd, line.data(), line.size());
}

std::string randomBytes(std::mt19937& rng, std::size_t n)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Saves simulation authoring in a loop: params, result control and
// selections all carry the same counter.
void storeLoop(Store& store, artifactstore::Store& artifacts, int ackFd, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int step = 0;; ++step) {
        const auto state = store.GetSimulationAuthoring("simproj", "s");
        if (state.err || !state.found) {
            ack(ackFd, "error read " + state.err.text() + "\n");
            return;
        }
        const json::Value* last = state.value.Params.find("n");
        const std::string n = std::to_string((last ? last->as_int64().value_or(0) : 0) + 1);
        const auto params =
            json::parse("{\"model\":{\"problem_type\":\"es\",\"dimension\":2},\"n\":" + n + "}");
        const std::string version = formatRecordTime(state.value.Simulation.AuthoringVersion);
        ack(ackFd, "try " + n + "\n");
        const auto saved =
            store.SaveSimulationAuthoring("simproj", "s", version, params.value,
                                          "{\"n\":" + n + "}", {{"{\"n\":" + n + "}", ""}});
        if (saved.err) {
            ack(ackFd, "error save " + saved.err.text() + "\n");
            return;
        }
        ack(ackFd, "sim " + formatRecordTime(saved.value.AuthoringVersion) + " " + n + "\n");
        if (step % 3 == 0) {
            StringReader mesh(randomBytes(rng, rng() % 200000));
            const auto g =
                store.SaveNextGenerationAssetReader("simproj", "mesh", "mesh.prbmsh", mesh, false);
            if (!g.err)
                ack(ackFd, "gen " + g.value.GenerationID + " " + g.value.BlobID + "\n");
        }
        if (step % 3 == 1) {
            StringReader blob(randomBytes(rng, rng() % 200000));
            const auto a = artifacts.Put(Context::background(), blob);
            if (!a.err)
                ack(ackFd, "art " + a.value.ID + "\n");
        }
    }
}

} // namespace

extern "C" {
int __wrap_rename(const char* from, const char* to)
{
    return around("rename", [&] { return __real_rename(from, to); });
}
int __wrap_fsync(int fd)
{
    return around("fsync", [&] { return __real_fsync(fd); });
}
int __wrap_link(const char* from, const char* to)
{
    return around("link", [&] { return __real_link(from, to); });
}
}

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const std::string root = argv[1];
    const int ackFd = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    auto artifacts = artifactstore::FilesystemStore::New(root + "/blobs");
    if (ackFd < 0 || artifacts.err)
        return 1;
    g_stop = parseStop(argv[4]);
    g_stop.ackFd = ackFd;
    Store* store = nullptr;
    Config cfg;
    cfg.ProjectsRoot = root;
    cfg.Port = "0";
    ServerOptions options;
    options.onStore = [&store](Store& s) { store = &s; };
    Server server(cfg, std::move(options));
    std::thread loop([&] {
        t_loop = true;
        storeLoop(*store, *artifacts.value, ackFd, static_cast<unsigned>(std::atoi(argv[3])));
    });
    loop.detach();
    return server.RunContext(Context::background()) ? 1 : 0;
}
