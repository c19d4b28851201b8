// The program the store crash test kills: the real server (so that legacy
// authoring is saved through HTTP by the test) with, beside it, a loop that
// saves simulation authoring, streams mesh generations and puts artifacts
// through the server's own store and an artifact store on the same blob
// folder. Every acknowledged step is appended to the acknowledgement file.
//   korapp_crash_child <projects root> <acknowledgement file> <seed>
#include "FdWrite.h"
#include "FilesystemStore.h"
#include "JsonText.h"
#include "Server.h"

#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

using namespace kor;
using namespace kor::app;

namespace {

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

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const std::string root = argv[1];
    const int ackFd = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    auto artifacts = artifactstore::FilesystemStore::New(root + "/blobs");
    if (ackFd < 0 || artifacts.err)
        return 1;
    Store* store = nullptr;
    Config cfg;
    cfg.ProjectsRoot = root;
    cfg.Port = "0";
    ServerOptions options;
    options.onStore = [&store](Store& s) { store = &s; };
    Server server(cfg, std::move(options));
    std::thread loop([&] {
        storeLoop(*store, *artifacts.value, ackFd, static_cast<unsigned>(std::atoi(argv[3])));
    });
    loop.detach();
    return server.RunContext(Context::background()) ? 1 : 0;
}
