// Load figures of the project file and simulation import routes, through
// the server on loopback with the file store in a temporary projects root:
// - ProjectFile1GiB: a 1 GiB project file uploaded (POST .../files) and
//   downloaded (GET .../files/{name}, read in blocks and dropped); counters
//   give the time and the peak resident memory above the level before each
//   direction (the kernel's peak is reset first through /proc/self/clear_refs).
// - ImportMillionTriangles: a generated 2-D ".prbmsh" of 1 002 528 triangles
//   imported as a simulation (POST .../simulations/import); time and peak
//   memory growth the same way.
// - SubmitRunOver200MBMesh: a simulation whose active mesh is a generated
//   ".prbmsh" of about 200 MB, with electrostatic authoring saved, is
//   submitted (POST .../simulations/{id}/runs): time of the submission alone
//   (snapshot checks, compile over the mesh binding, artifacts, commit, job);
//   the first submission stores the documents, later ones of the same
//   snapshot find them stored (the benchmark's time is the mean of three).
// - ArtifactDownload1GiB: a 1 GiB artifact put into the server's blob store
//   and downloaded (GET /api/artifacts/{id}, checked against its id while it
//   streams, read in blocks and dropped); time, throughput and peak memory
//   growth, and the status of a second request with "If-None-Match" (304).
// The client streams its bodies from blocks or from the file, so the figures
// are the server's.
#include "FilesystemStore.h"
#include "Server.h"
#include "byte_stream.h"
#include "loopback_server.h"
#include "square_mesh.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "JsonText.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <unistd.h>

using namespace kor::app;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFileBytes = std::int64_t(1) << 30;
const std::string kBoundary = "bench-boundary-5c1e";

// The server with the file store on a fresh root, removed afterwards.
class Running {
public:
    Running() : root_("kor-bench-routes"), server_(root_.config()) {}
    int port() const { return server_.port(); }
    const std::string& root() const { return root_.path(); }
    // A new project's id.
    std::string project()
    {
        httplib::Client client("127.0.0.1", port());
        const auto r = client.Post("/api/projects", "{\"name\":\"bench\"}", "application/json");
        const std::string key = "\"projectId\":\"";
        const auto at = r ? r->body.find(key) : std::string::npos;
        return at == std::string::npos ? "" : r->body.substr(at + key.size(), 32);
    }

private:
    kor::bench::ProjectsRoot root_;
    kor::bench::LoopbackServer server_;
};

using kor::bench::reset_peak_rss;
using kor::bench::status_kb;

// Fills up to n bytes of the file part at a given offset; returns the count.
using PartSource = std::function<std::size_t(std::int64_t offset, char* buf, std::size_t n)>;

// POSTs a multipart form whose plain fields come first and whose file part
// of `size` bytes is streamed from source.
httplib::Result postForm(httplib::Client& client, const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::string& fileName, std::int64_t size, const PartSource& source)
{
    std::string head;
    for (const auto& [name, value] : fields)
        head += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                "\"\r\n\r\n" + value + "\r\n";
    head += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            fileName + "\"\r\n\r\n";
    const std::string tail = "\r\n--" + kBoundary + "--\r\n";
    const std::size_t total = head.size() + static_cast<std::size_t>(size) + tail.size();
    return client.Post(
        path.c_str(), total,
        [&, block = std::vector<char>(1 << 16)](std::size_t offset, std::size_t length,
                                                httplib::DataSink& sink) mutable {
            std::size_t pos = offset;
            const std::size_t end = std::min(total, offset + length);
            while (pos < end) {
                if (pos < head.size()) {
                    sink.write(head.data() + pos, head.size() - pos);
                    pos = head.size();
                } else if (pos < head.size() + static_cast<std::size_t>(size)) {
                    const std::int64_t at = static_cast<std::int64_t>(pos - head.size());
                    const std::size_t want =
                        std::min<std::size_t>(block.size(), static_cast<std::size_t>(size - at));
                    const std::size_t got = source(at, block.data(), want);
                    if (got == 0)
                        return false;
                    sink.write(block.data(), got);
                    pos += got;
                } else {
                    const std::size_t k = pos - head.size() - static_cast<std::size_t>(size);
                    sink.write(tail.data() + k, tail.size() - k);
                    pos = total;
                }
            }
            return true;
        },
        ("multipart/form-data; boundary=" + kBoundary).c_str());
}

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ProjectFile1GiB(benchmark::State& state)
{
    Running server;
    const std::string project = server.project();
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", server.port());
        client.set_write_timeout(120, 0);
        client.set_read_timeout(120, 0);
        reset_peak_rss();
        long before = status_kb("VmRSS");
        auto t0 = Clock::now();
        const auto up = postForm(client, "/api/projects/" + project + "/files", {}, "big.bin",
                                 kFileBytes, [](std::int64_t, char* buf, std::size_t n) {
                                     std::fill(buf, buf + n, 'f');
                                     return n;
                                 });
        state.counters["upload_s"] = seconds_since(t0);
        state.counters["upload_rss_growth_MB"] =
            static_cast<double>(status_kb("VmHWM") - before) / 1024.0;
        if (!up || up->status != 200) {
            state.SkipWithError("upload failed");
            break;
        }
        reset_peak_rss();
        before = status_kb("VmRSS");
        t0 = Clock::now();
        std::int64_t received = 0;
        const auto down = client.Get("/api/projects/" + project + "/files/big.bin",
                                     [&received](const char*, std::size_t n) {
                                         received += static_cast<std::int64_t>(n);
                                         return true;
                                     });
        state.counters["download_s"] = seconds_since(t0);
        state.counters["download_rss_growth_MB"] =
            static_cast<double>(status_kb("VmHWM") - before) / 1024.0;
        if (!down || down->status != 200 || received != kFileBytes)
            state.SkipWithError("download failed");
    }
}
BENCHMARK(BM_ProjectFile1GiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_ImportMillionTriangles(benchmark::State& state)
{
    const std::string path =
        kor::bench::write_square_mesh(708, "import"); // 2 n^2 = 1 002 528 triangles
    const auto size = static_cast<std::int64_t>(fs::file_size(path));
    Running server;
    const std::string project = server.project();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        httplib::Client client("127.0.0.1", server.port());
        client.set_write_timeout(120, 0);
        client.set_read_timeout(120, 0);
        reset_peak_rss();
        const long before = status_kb("VmRSS");
        const auto t0 = Clock::now();
        const auto r =
            postForm(client, "/api/projects/" + project + "/simulations/import",
                     {{"name", "big"}, {"problem_type", "es"}, {"dimension", "2"}}, "square.prbmsh",
                     size, [&in](std::int64_t, char* buf, std::size_t n) {
                         in.read(buf, static_cast<std::streamsize>(n));
                         return static_cast<std::size_t>(in.gcount());
                     });
        state.counters["import_s"] = seconds_since(t0);
        state.counters["rss_growth_MB"] = static_cast<double>(status_kb("VmHWM") - before) / 1024.0;
        state.counters["file_MB"] = static_cast<double>(size) / (1 << 20);
        if (!r || r->status != 201)
            state.SkipWithError(r ? r->body.c_str() : "import failed");
    }
    fs::remove(path);
}
BENCHMARK(BM_ImportMillionTriangles)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// One air region at 0 V on every boundary: enough for a compile over a
// mesh of any size.
const char* const kPlainParams = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"es","unit":"mm"},
  "solver":{"formulation":{"kind":"primal"},"linear":{"kind":"direct","algorithm":"mumps"}},
  "parameters":[],"materials":[{"id":"air","name":"Air","properties":{"epsilon_r":1}}],
  "assignments":{"materials":[{"id":"m-air","name":"Air","material_id":"air","scope":{"kind":"all"},"domain_flags":{}}],
    "boundaries":[{"id":"b-ground","name":"Ground","feature":"Dirichlet","scope":{"kind":"all","entity_level":"boundary"},
                   "properties":{"v_type":"scalar const","value":0}}],
    "sources":[],"ports":[],"circuits":[],"motions":[],"initial_values":[]}})";
const char* const kEmptyResultControl = R"({"schema_version":2,"requests":[]})";

std::string member(const std::string& body, const char* key)
{
    const auto doc = kor::json::parse(body);
    const kor::json::Value* v = doc.err || !doc.value.is_object() ? nullptr : doc.value.find(key);
    return v && v->is_string() ? v->text() : "";
}

void BM_SubmitRunOver200MBMesh(benchmark::State& state)
{
    const std::string path =
        kor::bench::write_square_mesh(935, "submit"); // 2 n^2 = 1 748 450 triangles, about 200 MB
    const auto size = static_cast<std::int64_t>(fs::file_size(path));
    Running server;
    const std::string project = server.project();
    httplib::Client client("127.0.0.1", server.port());
    client.set_write_timeout(300, 0);
    client.set_read_timeout(300, 0);
    std::ifstream in(path, std::ios::binary);
    const std::string sims = "/api/projects/" + project + "/simulations";
    const auto made = postForm(
        client, sims + "/import", {{"name", "big"}, {"problem_type", "es"}, {"dimension", "2"}},
        "square.prbmsh", size, [&in](std::int64_t, char* buf, std::size_t n) {
            in.read(buf, static_cast<std::streamsize>(n));
            return static_cast<std::size_t>(in.gcount());
        });
    fs::remove(path);
    if (!made || made->status != 201) {
        state.SkipWithError(made ? made->body.c_str() : "import failed");
        return;
    }
    const std::string sim = member(made->body, "simulation_id");
    const std::string saveBody = R"({"expected_authoring_version":")" +
                                 member(made->body, "authoring_version") + R"(","params":)" +
                                 kPlainParams + R"(,"result_control":)" + kEmptyResultControl + "}";
    const auto saved = client.Put(sims + "/" + sim + "/authoring", saveBody, "application/json");
    if (!saved || saved->status != 200) {
        state.SkipWithError(saved ? saved->body.c_str() : "authoring save failed");
        return;
    }
    const std::string runBody = R"({"expectedAuthoringVersion":")" +
                                member(saved->body, "authoring_version") +
                                R"(","authoredSnapshot":{"params":)" + kPlainParams +
                                R"(,"result_control":)" + kEmptyResultControl + "}}";
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto r = client.Post(sims + "/" + sim + "/runs", runBody, "application/json");
        const double took = seconds_since(t0);
        if (state.iterations() == 0)
            state.counters["first_submit_s"] = took;
        state.counters["mesh_MB"] = static_cast<double>(size) / (1 << 20);
        // Accepted: 200 once queued (501 in a build without the queue).
        if (!r || (r->status != 200 && r->status != 501))
            state.SkipWithError(r ? r->body.c_str() : "submission failed");
    }
}
BENCHMARK(BM_SubmitRunOver200MBMesh)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

void BM_ArtifactDownload1GiB(benchmark::State& state)
{
    Running server;
    auto blobs = kor::artifactstore::FilesystemStore::New(server.root() + "/blobs");
    kor::bench::Pattern bytes(kFileBytes, 7);
    const auto put = blobs.err ? kor::Result<kor::artifactstore::Artifact>{{}, blobs.err}
                               : blobs.value->Put(kor::Context::background(), bytes);
    if (put.err) {
        state.SkipWithError(put.err.text().c_str());
        return;
    }
    const std::string path = "/api/artifacts/" + put.value.ID;
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(120, 0);
        reset_peak_rss();
        const long before = status_kb("VmRSS");
        const auto t0 = Clock::now();
        std::int64_t received = 0;
        const auto down = client.Get(path, [&received](const char*, std::size_t n) {
            received += static_cast<std::int64_t>(n);
            return true;
        });
        const double took = seconds_since(t0);
        state.counters["download_s"] = took;
        state.counters["download_MB_per_s"] = static_cast<double>(kFileBytes) / (1 << 20) / took;
        state.counters["rss_growth_MB"] = static_cast<double>(status_kb("VmHWM") - before) / 1024.0;
        if (!down || down->status != 200 || received != kFileBytes)
            state.SkipWithError("download failed");
        const auto again = client.Get(path, {{"If-None-Match", "\"" + put.value.ID + "\""}});
        state.counters["if_none_match_status"] = again ? again->status : 0;
    }
}
BENCHMARK(BM_ArtifactDownload1GiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
