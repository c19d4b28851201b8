// Writes the projects root of the listing benchmark (project_listing.sh):
//   listing_fixture ROOT PROJECTS JOBS_PER_PROJECT
// The projects are created through the file store (project.json and the
// metadata index, as the API creates them); their jobs are written straight
// into the store's layout, {project}/jobs/{job id}/job.json, as finished
// solve records of the size a real run leaves (parameters, a compile
// manifest, the last log lines). The backend started on the root afterwards
// sees them as jobs of earlier runs.
#include "FileStore.h"
#include "Job.h"
#include "JsonText.h"
#include "Project.h"
#include "StoreFiles.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace kor::app;

namespace {

// 32 hexadecimal digits: an 8-digit tag and two numbers.
std::string hexID(const char* tag, int a, int b)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.8s%012x%012x", tag, a, b);
    return buf;
}

kor::json::Value parsed(const char* text)
{
    auto v = kor::json::parse(text);
    if (v.err) {
        std::fprintf(stderr, "listing_fixture: %s\n", v.err.text().c_str());
        std::exit(1);
    }
    return v.value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: listing_fixture ROOT PROJECTS JOBS_PER_PROJECT\n");
        return 2;
    }
    const std::string root = argv[1];
    const int projects = std::atoi(argv[2]);
    const int jobs = std::atoi(argv[3]);
    std::filesystem::create_directories(root);

    const kor::json::Value params = parsed(
        R"({"frequency_hz":50,"gap_mm":1.5,"voltage_v":230,"turns":120,"material":"M250-35A"})");
    const kor::json::Value compilation = parsed(
        R"({"schema_version":1,"solver":"planix","dimension":2,"analysis":"electrostatic","mesh":{"nodes":10201,)"
        R"("triangles":20000},"documents":{"input":"sha256:9f2c0d5b7e1a4c3d8b6a5f4e3d2c1b0a9f8e7d6c5b4a3f2e1d0c9b8a7f6e5d4c"}})");
    const auto base = kor::parse_rfc3339("2026-01-01T00:00:00Z").value;

    std::vector<std::string> ids;
    {
        fileStore store(root);
        for (int p = 0; p < projects; ++p) {
            Project project;
            project.ProjectID = hexID("b55c0000", 0, p);
            project.Name = "listing " + std::to_string(p);
            if (kor::Error e = store.CreateProject(project)) {
                std::fprintf(stderr, "listing_fixture: create project: %s\n", e.text().c_str());
                return 1;
            }
            ids.push_back(project.ProjectID);
        }
    }
    // The job files, eight projects at a time (each file is written and
    // synced as the store writes its records).
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto writeJobs = [&] {
        for (int p = next++; p < projects && !failed; p = next++) {
            for (int j = 0; j < jobs; ++j) {
                Job job;
                job.ProjectID = ids[static_cast<std::size_t>(p)];
                job.JobID = hexID("b55d0000", p, j);
                job.Name = "run " + std::to_string(j);
                job.Status = "DONE";
                job.Kind = "solve";
                job.SimulationID = hexID("b55e0000", p, 0);
                job.CreatedAt = base + std::chrono::minutes(j);
                job.StartedAt = job.CreatedAt + std::chrono::seconds(1);
                job.FinishedAt = job.CreatedAt + std::chrono::seconds(42);
                job.Progress = 1.0;
                job.ReturnCode = 0;
                job.LastLogLines =
                    std::vector<std::string>{"assembling 20000 triangles", "solving 10201 unknowns",
                                             "The solving process is done."};
                job.Params = params;
                job.Compilation = compilation;
                const std::string dir = root + "/" + job.ProjectID + "/jobs/" + job.JobID;
                std::filesystem::create_directories(dir);
                if (kor::Error e = writeJSONFile(dir + "/job.json", job.toJSON())) {
                    std::fprintf(stderr, "listing_fixture: write job: %s\n", e.text().c_str());
                    failed = true;
                    return;
                }
            }
        }
    };
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back(writeJobs);
    for (auto& w : writers)
        w.join();
    if (failed)
        return 1;
    std::printf("%d projects of %d jobs under %s\n", projects, jobs, root.c_str());
    return 0;
}
