// Runs of the built runnex for its tests: a fresh run folder per test, the
// problem files they write, and the program started in that folder, alone
// or under mpirun, with its exit code and output.
#pragma once

#include <complex>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runnex_test {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path);
// The last word of a table file read as a number.
double last_number(const std::string& text);
void write_file(const fs::path& path, const std::string& text);

// The rows of numbers of a table file (its lines that hold a decimal point
// and nothing but numbers).
std::vector<std::vector<double>> table_rows(const fs::path& path);

// How often what occurs in text.
std::size_t count_of(const std::string& text, const std::string& what);

// The line a run prints once its solve succeeded (the host reads it as a
// solved run).
inline constexpr const char* kSolvedLine = "The solving process is done.";

// The nodal values, by id, of a NODAL_REAL block of a .korres file: block
// 0 is the first, -1 the last; empty when there is no such block.
std::vector<double> korres_nodal_values(const std::string& korres, int block = 0);

// The values after "SCALARS  <name>" in a VTK text (its first lookup table).
std::vector<double> vtk_point_scalars(const std::string& vtk, const std::string& name);

// The numbers after each "key" in printed, in order.
std::vector<double> printed_after(const std::string& printed, const std::string& key);

// The complex values of a section ("EDGE_COMPLEX", "NODAL_COMPLEX") of a
// .korres text's record (the first unless told), in the file's order; a
// real section's ("EDGE_REAL") as complex values of no imaginary part.
std::vector<std::complex<double>> korres_section(const std::string& text, const std::string& kind,
                                                 int label = 0);

// The largest |a - b| over the entries, over the largest |a|.
double relative_spread(const std::vector<std::complex<double>>& a,
                       const std::vector<std::complex<double>>& b);

// The " index value" entries of the first block of a lumped-solution file.
std::vector<double> lumped_entries(const std::string& text);

// The " id value" pairs of the block `block` of a solution dump
// ("EdgeSolution1" of an edge dump), by id.
std::map<int, double> dump_values(const std::string& text,
                                  const std::string& block = "NodalSolution1");

// The names of the files in folder but the run's log (a 3-D run writes
// one), sorted: what a failed run leaves is its problem and its mesh.
std::vector<std::string> files_but_the_log(const fs::path& folder);

// The volume of the tetrahedron of corners x[0] .. x[3].
double tetrahedron_volume(const double (&x)[4][3]);

// <temp>/runnex_<suite>_<test>_<pid>_<n>/ (n counts the folders made) with an empty output/ folder,
// removed with its contents at the end.
class RunFolder {
public:
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// nx x ny rectangles of w x h (mm), each cut into two triangles, region 1;
// boundary references 1 bottom, 2 right, 3 top, 4 left.
std::string grid_prbmsh(int nx, int ny, double w, double h);
// One entry of a request file: its "type" and the text of its quantity
// object.
struct Request {
    std::string type, quantity;
};
// The request file of the entries, "postprocessing_1" on, each asking at
// the phase theta (degrees), given beside its type.
std::string requests_at_phase(double theta, const std::vector<Request>& entries);
// The quantity object of a "Table" of the global quantities `columns` over
// the parameter of id row_parameter (named after the first column).
std::string table_quantity(int row_parameter, const std::vector<std::string>& columns);

// Plates 10 mm wide, 2 mm apart, at 0 and 1 V, free sides, direct solver.
std::string capacitor_json();
void write_capacitor(const RunFolder& run, int nx = 10, int ny = 2);

constexpr int kKilledBySignal = -1;
constexpr int kTimedOut = -2;

struct Outcome {
    int exit_code = kKilledBySignal;
    std::string out, err;
};

// Runs runnex with args in folder; with signal_after_line, sends SIGTERM as
// soon as that text appears in its standard output.
Outcome run_runnex(const fs::path& folder, const std::vector<std::string>& args,
                   const std::string& signal_after_line = "");
// The same, sending SIGTERM as soon as the file written (relative to
// folder) is closed after writing: for runs that print nothing before.
Outcome run_runnex_signalled_at_file(const fs::path& folder, const std::vector<std::string>& args,
                                     const fs::path& written);

// Runs `mpirun -n ranks runnex args` in folder (as root, oversubscribed);
// after limit_seconds the whole job is killed and the outcome is kTimedOut.
Outcome run_runnex_ranks(const fs::path& folder, int ranks, const std::vector<std::string>& args,
                         int limit_seconds);
// Runs args alone in one and under `mpirun -n 2` in two (limit_seconds):
// both succeed, and the shared run says notes times (once a system the
// ranks assemble) that the ranks assemble their own blocks, the lone run
// never. The two runs' outcomes, alone first.
std::pair<Outcome, Outcome> expect_alone_and_shared(const fs::path& one, const fs::path& two,
                                                    const std::vector<std::string>& args,
                                                    int limit_seconds, std::size_t notes = 1);
// The values of OMP_NUM_THREADS and OPENBLAS_NUM_THREADS for a run (unset
// when empty); the runs take one thread of each otherwise.
struct ThreadVariables {
    std::optional<std::string> omp, openblas;
};

// The same for an mpirun command line of one's own (after "mpirun"), with
// the thread variables of threads when given.
Outcome run_mpirun(const fs::path& folder, const std::vector<std::string>& mpirun_args,
                   int limit_seconds, const std::optional<ThreadVariables>& threads = std::nullopt);

} // namespace runnex_test
