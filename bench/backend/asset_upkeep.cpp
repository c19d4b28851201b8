// The asset upkeep of the file store over a large root, and a project
// listing while it runs:
//   asset_upkeep ROOT [PROJECTS [GENERATIONS_PER_PROJECT]]
// Writes PROJECTS projects (default 200) with GENERATIONS_PER_PROJECT mesh
// generations each (default 10), every one a file of its own blob named in
// the project's mesh manifest, plus one orphan blob per project; everything
// is dated two hours back through the store's clock. Then times, each with
// the store lock held for its whole run, the orphan-blob cleanup, the
// generation cleanup (one previous generation kept) and the metadata rebuild
// (with the asset index), while another thread lists the projects without
// pause; prints each time and the slowest listing during it. Not a test.
#include "FileStore.h"
#include "JsonText.h"
#include "Sha256.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using namespace kor::app;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs pass while a thread lists the projects; prints both figures.
void measure(fileStore& store, const char* name, const std::function<std::string()>& pass)
{
    std::atomic<bool> done{false};
    Clock::duration slowest{};
    long listings = 0;
    std::thread lister([&] {
        while (!done) {
            const auto t0 = Clock::now();
            const auto list = store.ListProjects();
            const auto d = Clock::now() - t0;
            if (list.err)
                std::fprintf(stderr, "listing failed: %s\n", list.err.text().c_str());
            slowest = std::max(slowest, d);
            ++listings;
        }
    });
    const auto t0 = Clock::now();
    const std::string result = pass();
    const auto took = Clock::now() - t0;
    done = true;
    lister.join();
    std::printf("%-22s %9.1f ms (%s); %ld listings meanwhile, slowest %.1f ms\n", name, ms(took),
                result.c_str(), listings, ms(slowest));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: asset_upkeep ROOT [PROJECTS [GENERATIONS_PER_PROJECT]]\n");
        return 2;
    }
    const std::string root = argv[1];
    const int projects = argc > 2 ? std::atoi(argv[2]) : 200;
    const int generations = argc > 3 ? std::atoi(argv[3]) : 10;
    // Two hours ahead: what the set-up writes is past the cleanups' hour.
    fileStore store(root, [] { return nowUTC() + std::chrono::hours(2); });
    const auto setup = Clock::now();
    for (int p = 0; p < projects; ++p) {
        Project project;
        project.ProjectID = "upkeep" + std::to_string(100000 + p);
        project.WorkspaceVersion = 2; // a project-level mesh catalog
        if (kor::Error e = store.CreateProject(project)) {
            std::fprintf(stderr, "create project: %s\n", e.text().c_str());
            return 1;
        }
        std::string listed;
        std::string active;
        for (int g = 0; g < generations; ++g) {
            const std::string bytes =
                project.ProjectID + " mesh " + std::to_string(g) + std::string(4096, 'm');
            const auto saved = store.SaveNextGenerationAsset(project.ProjectID, kAssetKindMesh,
                                                             "mesh.prbmsh", false, bytes);
            if (saved.err) {
                std::fprintf(stderr, "save generation: %s\n", saved.err.text().c_str());
                return 1;
            }
            active = saved.value.GenerationID;
            listed += std::string(g ? "," : "") + R"({"id":")" + saved.value.GenerationID +
                      R"(","files":[{"name":"mesh.prbmsh","sha256":")" + saved.value.BlobID +
                      R"(","size":)" + std::to_string(bytes.size()) + "}]}";
        }
        const std::string manifest =
            R"({"version":1,"active":")" + active + R"(","generations":[)" + listed + "]}";
        if (kor::Error e = store.SaveProjectCatalog(project.ProjectID, kAssetKindMesh, manifest)) {
            std::fprintf(stderr, "save manifest: %s\n", e.text().c_str());
            return 1;
        }
        const std::string orphan = kor::Sha256::hex_of(project.ProjectID);
        std::filesystem::create_directories(root + "/blobs/" + orphan.substr(0, 2));
        std::FILE* f =
            std::fopen((root + "/blobs/" + orphan.substr(0, 2) + "/" + orphan).c_str(), "w");
        if (f)
            std::fclose(f);
    }
    std::printf("%d projects of %d generations written in %.1f s\n", projects, generations,
                ms(Clock::now() - setup) / 1000);
    measure(store, "orphan-blob cleanup", [&] {
        const auto r = store.CleanupOrphanBlobs();
        return r.err ? r.err.text() : std::to_string(r.value) + " blobs deleted";
    });
    measure(store, "generation cleanup", [&] {
        const auto r = store.CleanupOldGenerations(1);
        return r.err ? r.err.text() : std::to_string(r.value) + " generations deleted";
    });
    measure(store, "metadata rebuild", [&] {
        const auto r = store.RebuildMetadata();
        return r.err ? r.err.text() : std::to_string(r.value.ProjectsScanned) + " projects";
    });
    measure(store, "orphan-blob cleanup", [&] {
        const auto r = store.CleanupOrphanBlobs();
        return r.err ? r.err.text() : std::to_string(r.value) + " blobs deleted";
    });
    store.Close();
    return 0;
}
