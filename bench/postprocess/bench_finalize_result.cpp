// finalize-result on a 2-D result of 1 002 528 triangles (a 708 x 708 square
// of split cells, two domains), laid out as a publication work folder: two
// request field files in the solver's legacy VTK text (a point scalar, cell
// vectors), one outline file of the edges, the boundary view and the output
// manifest. The tool runs as a child process; the counters give its wall
// time and its peak resident memory (from wait4), and the input size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kCells = 708; // 2 n^2 = 1 002 528 triangles

// Closes its stream in the destructor, so a writer's text has left the stdio buffer by the time
// the writer returns and layOut can measure the sizes on disk.
struct File {
    explicit File(const fs::path& p) : f(std::fopen(p.c_str(), "w")) {}
    ~File() { std::fclose(f); }
    std::FILE* f;
};

// Opens a legacy VTK file: the header must come first, and the points run row by row, so grid
// point (i, j) has index j * (n + 1) + i. The other writers number their cells by that rule.
void writePoints(std::FILE* f, int n)
{
    std::fprintf(f,
                 "# vtk DataFile Version 2.0\noutput/Kor\nASCII\n\nDATASET "
                 "UNSTRUCTURED_GRID\nPOINTS %d double\n",
                 (n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            std::fprintf(f, "%f  %f  0\n", 10.0 * i / n, 10.0 * j / n);
}

// The triangles a-b-c and a-c-d of cell (i, j), corners counter-clockwise.
void writeTriangles(std::FILE* f, int n)
{
    // The second number counts the integers in the list: a triangle takes four (the 3 and its
    // corners), so 2 n^2 triangles need 8 n^2.
    std::fprintf(f, "CELLS %d %d\n", 2 * n * n, 8 * n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // With n = 708, cell (0, 0) has a = 0, b = 1, c = 710 and d = 709.
            const int a = j * (n + 1) + i, b = a + 1, c = b + n + 1, d = a + n + 1;
            std::fprintf(f, "3   %d  %d  %d\n3   %d  %d  %d\n", a, b, c, a, c, d);
        }
    std::fprintf(f, "CELL_TYPES  %d\n", 2 * n * n);
    // 5 is VTK's cell type for a triangle.
    for (int k = 0; k < 2 * n * n; ++k)
        std::fputs("5\n", f);
}

// Two values per cell, in the order writeTriangles emits its pairs: columns 0 to 353 are domain 1,
// 354 to 707 domain 2. It also opens the CELL_DATA section.
void writeMask(std::FILE* f, int n)
{
    std::fprintf(f, "\nCELL_DATA   %d\nSCALARS   mask   int\nLOOKUP_TABLE default\n", 2 * n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            std::fputs(i < n / 2 ? "1\n1\n" : "2\n2\n", f);
}

void writeScalarFile(const fs::path& path, int n)
{
    File out(path);
    writePoints(out.f, n);
    writeTriangles(out.f, n);
    std::fprintf(out.f, "POINT_DATA %d\nSCALARS  Mag_E   double\nLOOKUP_TABLE default\n",
                 (n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            std::fprintf(out.f, "%e\n", 500.0 + i * 1e-3);
    writeMask(out.f, n);
}

void writeVectorFile(const fs::path& path, int n)
{
    File out(path);
    writePoints(out.f, n);
    writeTriangles(out.f, n);
    // The mask goes before the vectors because it writes the CELL_DATA line they belong under.
    writeMask(out.f, n);
    std::fputs("\nVECTORS   E_Field   double\n", out.f);
    for (int k = 0; k < 2 * n * n; ++k)
        std::fprintf(out.f, "%e %e 0.0 \n", 0.0, -500.0 - k * 1e-6);
}

// The grid's edges as lines, as the solver's outline files have them.
void writeOutline(const fs::path& path, int n)
{
    File out(path);
    writePoints(out.f, n);
    // n (n + 1) horizontal, as many vertical and n^2 diagonal edges: 1 505 208 for n = 708. The
    // conditions in the loop below must produce exactly this number.
    const int edges = 3 * n * n + 2 * n;
    std::fprintf(out.f, "\nCELLS %d %d\n", edges, 3 * edges);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const int a = j * (n + 1) + i;
            if (i < n)
                std::fprintf(out.f, "2   %d  %d \n", a, a + 1);
            if (j < n)
                std::fprintf(out.f, "2   %d  %d \n", a, a + n + 1);
            // a + n + 2 is corner c of the cell, so this is the diagonal its two triangles share.
            if (i < n && j < n)
                std::fprintf(out.f, "2   %d  %d \n", a, a + n + 2);
        }
    std::fprintf(out.f, "\nCELL_TYPES  %d\n", edges);
    for (int k = 0; k < edges; ++k)
        std::fputs("3\n", out.f);
    std::fprintf(out.f, "\nCELL_DATA   %d\nSCALARS   Highlight   int\nLOOKUP_TABLE default\n",
                 edges);
    for (int k = 0; k < edges; ++k)
        std::fputs("0\n", out.f);
}

// The boundary view: the square's sides as lines, references 1 to 4.
void writeBoundary(const fs::path& path, int n)
{
    File out(path);
    writePoints(out.f, n);
    std::fprintf(out.f, "CELLS %d %d\n", 4 * n, 12 * n);
    const int side = n + 1;
    // One pass writes a segment of the bottom, right, top and left side in turn; the references 1
    // to 4 further down follow the same order.
    for (int i = 0; i < n; ++i)
        std::fprintf(out.f, "2 %d %d\n2 %d %d\n2 %d %d\n2 %d %d\n", i, i + 1, i * side + n,
                     (i + 1) * side + n, n * side + i, n * side + i + 1, i * side, (i + 1) * side);
    std::fprintf(out.f, "CELL_TYPES %d\n", 4 * n);
    for (int k = 0; k < 4 * n; ++k)
        std::fputs("3\n", out.f);
    std::fprintf(out.f, "CELL_DATA %d\nSCALARS facet_refs int 1\nLOOKUP_TABLE default\n", 4 * n);
    for (int i = 0; i < n; ++i)
        std::fputs("1\n2\n3\n4\n", out.f);
}

std::uintmax_t layOut(const fs::path& work)
{
    const fs::path solve = work / "input/solve";
    fs::create_directories(solve / "calculation");
    writeScalarFile(solve / "Kor_Mag_E_POST1_0.vtk", kCells);
    writeVectorFile(solve / "Kor_E_Field_POST2_0.vtk", kCells);
    writeOutline(solve / "Kor_Mag_E_POST1_0_Outline2D.vtk", kCells);
    writeBoundary(solve / "calculation/mesh_boundary.vtk", kCells);
    {
        // The inner block closes the manifest before the sizes are summed, so its text is counted
        // too.
        File manifest(solve / "solver_output_manifest.json");
        std::fputs(R"({"base_files":["Kor_E_Field_POST2_0.vtk","Kor_Mag_E_POST1_0.vtk",)"
                   R"("Kor_Mag_E_POST1_0_Outline2D.vtk"],"requests":null})",
                   manifest.f);
    }
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(solve))
        if (e.is_regular_file())
            bytes += e.file_size();
    return bytes;
}

void BM_FinalizeMillionTriangles(benchmark::State& state)
{
    const fs::path work =
        fs::temp_directory_path() / ("bench-pyvista-tool-" + std::to_string(::getpid()));
    fs::remove_all(work);
    const std::uintmax_t input = layOut(work);
    for (auto _ : state) {
        // Without this, a result.vtu left by an earlier pass could be taken for this one's.
        fs::remove_all(work / "output");
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only the child's stdout is silenced. If execl returns, it has failed, and _exit(127)
            // ends the child without running the exit handlers copied from the benchmark; the
            // status check below then reports the failure.
            std::freopen("/dev/null", "w", stdout);
            ::execl(PYVISTA_TOOL_PATH, PYVISTA_TOOL_PATH, "finalize-result", work.c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        // wait4 fills in the usage of this one child; ru_maxrss is in KiB on Linux, hence the
        // division by 1024.
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        // Spans fork to exit, so process start-up is included but the removal of the old output is
        // not.
        state.counters["tool_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["tool_peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["input_MB"] = static_cast<double>(input) / (1 << 20);
        state.counters["result_vtu_MB"] =
            fs::exists(work / "output/result.vtu")
                ? static_cast<double>(fs::file_size(work / "output/result.vtu")) / (1 << 20)
                : 0;
        // A child killed by a signal fails the first test, a non-zero exit code the second.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("finalize-result failed");
    }
    fs::remove_all(work);
}
// Real time, because the work happens in the child and the parent's own processor time hardly
// moves while it waits.
BENCHMARK(BM_FinalizeMillionTriangles)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
