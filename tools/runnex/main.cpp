// runnex: the solver host. "runnex [options] <dim> <problem base> <code>"
// solves one problem with the 2-D or the 3-D library, then evaluates the
// entries of "<folder>/postprocessing.json" when that file exists. MPI is started as a
// singleton (no mpirun) and finalised on every path after it started.
// Under mpirun, rank 0 solves and post-processes while the other ranks join
// its MUMPS solves (a 3-D run solves on rank 0 alone); every rank exits with
// rank 0's code (or its own failure).
// Exit codes: 0 success, 1 usage (an unknown problem code included), 2 a
// library status other than 0 (a code that is not the document's problem
// among them) or a failed solve (a linear solver's failure, a value that is
// not finite), 3 a library exception, 4 any other failure, 6 a post-processing entry that
// failed after a completed solve (the others still run), 128 + the signal
// number after a run cancelled by SIGINT or SIGTERM. (5 is no longer used.)
// A run that exits 2, 3 or 4 leaves no result files: rank 0 removes what it
// wrote into the problem's folder (its log kept). A request file that cannot
// be read ends a completed solve with 4 but keeps what the solve saved.
#include "CFem2dRunWrapper.h"
#include "CFem3dRunWrapper.h"
#include "HostObjects.h"
#include "ModelMesh.h"
#include "PostProcessingRequests.h"
#include "QuietOutput.h"
#include "ResultFiles.h"
#include "detail/mpi_leak_check.h"
#include "fem_MpiTeam.h"
#include "fem_SolverOutput.h"
#include "runFem2d.h"
#include "runFem3d.h"
#include "yExceptionBase.h"
#include "ySolveFailure.h"

#include <mpi.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

enum ExitCode {
    kSuccess = 0,
    kUsage = 1,
    kStatus = 2,
    kLibraryException = 3,
    kOtherFailure = 4,
    kPostprocessing = 6,
};

constexpr const char* kStatusLine = "runnex: the solver returned status %d\n";
// The status both libraries return for a problem code they have no row for.
constexpr int kUnknownCodeStatus = 1040001;
constexpr const char* kTeamLine =
    "runnex: %d processes: rank 0 reads, solves and post-processes the problem; "
    "the others join its MUMPS factorisations of %d unknowns or more.\n";

constexpr const char* kTeamLine3d =
    "runnex: %d processes: rank 0 reads and solves the 3-D problem; the others join its MUMPS "
    "factorisations of %d unknowns or more.\n";

constexpr const char* kUsageText =
    "usage: runnex [--quiet | --verbose] [--free [--settings FILE]] [--probe-folder DIR]\n"
    "              [--geometry FILE.brep [--mesh-config FILE.json]] <dim> <problem base> <code>\n"
    "  <dim>           2d or 3d\n"
    "  <problem base>  the problem files without extension, e.g. output/Kor\n"
    "  <code>          the problem code, e.g. es, ms, sc, hcs\n"
    "  --quiet         no progress or log lines; only the run's result,\n"
    "                  warning and error lines are printed\n"
    "  --verbose       also the linear solvers' statistics and trace lines\n"
    "  --free          run through the free entry runFem2d or runFem3d instead of\n"
    "                  the run wrapper\n"
    "  --settings FILE the solver settings text of the free entry\n"
    "  --probe-folder DIR  where \"DataTable\" requests read their probe points\n"
    "                  (default: the problem's folder)\n"
    "  --geometry FILE.brep  mesh this shape through gmsh before the run and solve on\n"
    "                  that mesh instead of the problem's mesh files\n"
    "  --mesh-config FILE.json  the mesh configuration of --geometry: sizes, items,\n"
    "                  name, directory, formats (default: gmsh's sizes)\n";

struct Options {
    std::string dimension;
    std::string problem;
    std::string code;
    bool quiet = false;
    bool verbose = false;
    bool free_entry = false;
    std::optional<std::string> settings_file;
    std::string probe_folder; // empty: the problem's folder
    std::string geometry;     // empty: the mesh comes from the problem's files
    std::string mesh_config;
};

struct UsageError {
    std::string message;
};

Options parse_options(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--quiet")
            options.quiet = true;
        else if (word == "--verbose")
            options.verbose = true;
        else if (word == "--free")
            options.free_entry = true;
        else if (word == "--probe-folder") {
            if (i + 1 >= argc)
                throw UsageError{"--probe-folder needs a folder"};
            options.probe_folder = argv[++i];
        } else if (word == "--geometry" || word == "--mesh-config") {
            if (i + 1 >= argc)
                throw UsageError{word + " needs a file"};
            (word == "--geometry" ? options.geometry : options.mesh_config) = argv[++i];
        } else if (word == "--settings") {
            if (i + 1 >= argc)
                throw UsageError{"--settings needs a file"};
            options.settings_file = argv[++i];
        } else if (word.size() > 1 && word[0] == '-')
            throw UsageError{"unknown option " + word};
        else
            positional.push_back(word);
    }
    if (positional.size() != 3)
        throw UsageError{"expected <dim> <problem base> <code>"};
    if (options.quiet && options.verbose)
        throw UsageError{"--quiet and --verbose exclude each other"};
    if (options.settings_file && !options.free_entry)
        throw UsageError{"--settings goes with --free"};
    if (!options.mesh_config.empty() && options.geometry.empty())
        throw UsageError{"--mesh-config goes with --geometry"};
    options.dimension = positional[0];
    options.problem = positional[1];
    options.code = positional[2];
    if (options.dimension != "2d" && options.dimension != "3d")
        throw UsageError{"unknown dimension " + options.dimension};
    if (options.problem.empty() || options.code.empty())
        throw UsageError{"empty problem base or code"};
    return options;
}

std::string read_settings(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UsageError{"cannot read the settings file " + path};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// MPI_Init on construction, MPI_Finalize on destruction (after the leak
// check of a sanitizer build).
class MpiSession {
public:
    MpiSession() { ombrelix::mpi_init_unchecked(nullptr, nullptr); }
    ~MpiSession() { ombrelix::mpi_finalize_after_leak_check(); }
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;
    int rank() const
    {
        int r = 0;
        MPI_Comm_rank(MPI_COMM_WORLD, &r);
        return r;
    }
    int size() const
    {
        int s = 1;
        MPI_Comm_size(MPI_COMM_WORLD, &s);
        return s;
    }
};

// The host objects of a run. A quiet run prints no progress or log lines,
// but its library still asks whether the run was cancelled.
struct Host {
    explicit Host(bool quiet_run) : quiet(quiet_run) {}
    ISolverContext* context() { return &host_context; }
    ISolverProgress* progress()
    {
        return quiet ? static_cast<ISolverProgress*>(&quiet_progress) : &printing_progress;
    }
    KOR::ILogger* logger() { return quiet ? nullptr : &printing_logger; }

    bool quiet;
    runnex::HostContext host_context;
    runnex::HostProgress printing_progress{stdout};
    runnex::QuietProgress quiet_progress;
    runnex::HostLogger printing_logger{stdout};
};

// One request entry; a failure is reported and the next entry still runs.
template <class Wrapper>
bool postprocess_entry(Wrapper& wrapper, const Options& options, int n, ISolverContext* context,
                       ISolverProgress* progress, KOR::ILogger* logger)
{
    try {
        const int status = runnex::run_postprocessing_entry(wrapper, options.problem, options.code,
                                                            n, context, progress, logger);
        if (status == 0)
            return true;
        std::fprintf(stderr, "runnex: post-processing entry %d failed with status %d\n", n, status);
    } catch (const ySolveFailure&) {
        throw; // a value that is not finite ends the run
    } catch (const yExceptionBase& e) {
        std::fprintf(stderr,
                     "runnex: post-processing entry %d: library exception type %d code %d: %s\n", n,
                     e.type, e.code, e.message.c_str());
    }
    return false;
}

// Every entry of the problem's request, when it has one: kSuccess when each
// was answered, else kPostprocessing.
template <class Wrapper>
int postprocess_request(Wrapper& wrapper, const Options& options, ISolverContext* context,
                        ISolverProgress* progress, KOR::ILogger* logger)
{
    const std::string request = runnex::request_path(options.problem);
    if (!std::filesystem::exists(request))
        return kSuccess;
    bool all_answered = true;
    for (const int n : runnex::request_entries(request))
        all_answered =
            postprocess_entry(wrapper, options, n, context, progress, logger) && all_answered;
    return all_answered ? kSuccess : kPostprocessing;
}

// The exit code of a solve that returned status or was cancelled; none when
// its post-processing may follow. A code without a problem row is a usage
// error.
std::optional<int> stop_after_solve(int status, const Options& options)
{
    if (status == kUnknownCodeStatus) {
        std::fprintf(stderr, "runnex: unknown problem code \"%s\" for %s\n%s", options.code.c_str(),
                     options.dimension.c_str(), kUsageText);
        return kUsage;
    }
    if (status != 0) {
        std::fprintf(stderr, kStatusLine, status);
        return kStatus;
    }
    if (runnex::cancel_requested()) {
        std::fprintf(stderr, "runnex: the run was cancelled (signal %d)\n",
                     runnex::cancel_signal());
        return 128 + runnex::cancel_signal();
    }
    return std::nullopt;
}

int solve_and_postprocess(const Options& options, const std::optional<std::string>& settings,
                          const MpiSession& mpi)
{
    Host host(options.quiet);
    ISolverContext* context = host.context();
    ISolverProgress* progress = host.progress();
    KOR::ILogger* logger = host.logger();
    const char* problem = options.problem.c_str();
    const char* code = options.code.c_str();

    CFem2dRunWrapper wrapper(mpi.rank(), mpi.size(), true);
    wrapper.set_probe_folder(options.probe_folder.c_str());
    // The requests below go through PostProcessingEntry, which builds a
    // partial edge list whole before it reads it.
    wrapper.edges_on_first_request = true;
    // A verbose run through the wrapper prints the wall seconds of each phase.
    if (options.verbose && !options.free_entry)
        fem_start_phases();
    const int status = options.free_entry
                           ? runFem2d(problem, code, context, progress, logger,
                                      settings ? settings->c_str() : nullptr)
                           : wrapper.runFem2d(problem, code, context, progress, logger);
    fem_stop_phases();
    if (const std::optional<int> stop = stop_after_solve(status, options))
        return *stop;
    return postprocess_request(wrapper, options, context, progress, logger);
}

// The 3-D road: the run wrapper (which saves the ".korres" file), or the
// free entry runFem3d, with the same host objects.
int solve_3d(const Options& options, const std::optional<std::string>& settings)
{
    // The other ranks of a 3-D run serve rank 0 until the run ends: the
    // whole run is one phase, so that its solves may use them (the systems
    // every rank assembles need the phase).
    const fem_MpiTeam::Phase phase;
    Host host(options.quiet);
    ISolverContext* context = host.context();
    ISolverProgress* progress = host.progress();
    KOR::ILogger* logger = host.logger();
    const char* problem = options.problem.c_str();
    const char* code = options.code.c_str();
    CFem3dRunWrapper wrapper;
    // The requests below go through PostProcessingEntry_Brief, which
    // completes the kept mesh before it reads it.
    wrapper.edges_on_first_request = true;
    if (options.verbose && !options.free_entry)
        fem_start_phases();
    const int status = options.free_entry
                           ? runFem3d(problem, code, context, progress, logger,
                                      settings ? settings->c_str() : nullptr)
                           : wrapper.runFem3d(problem, code, context, progress, logger, -1);
    fem_stop_phases();
    if (const std::optional<int> stop = stop_after_solve(status, options))
        return *stop;
    return postprocess_request(wrapper, options, context, progress, logger);
}

// The exit code of body, with every failure reported and mapped.
template <typename Body> int exit_code_of(Body body)
{
    try {
        return body();
    } catch (const ySolveFailure& e) {
        // A failed solve is a failed status: its "Error:" line names the phase.
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", e.message.c_str());
        return kStatus;
    } catch (const yExceptionBase& e) {
        std::fprintf(stderr, "runnex: library exception type %d code %d: %s\n", e.type, e.code,
                     e.message.c_str());
        return kLibraryException;
    } catch (const runnex::ModelInputError& e) {
        std::fprintf(stderr, "runnex: %s\n", e.message.c_str());
        return kUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "runnex: %s\n", e.what());
        return kOtherFailure;
    } catch (...) {
        std::fprintf(stderr, "runnex: unknown exception\n");
        return kOtherFailure;
    }
}

// Whether a run that ends with code failed: its result files go.
bool failed(int code)
{
    return code == kStatus || code == kLibraryException || code == kOtherFailure;
}

// Rank 0, the only rank of a run of one process: solves and
// post-processes, then ends the run for any other ranks with its exit code.
// A failed run removes the files it wrote into the problem's folder, unless
// only its request file failed: that is found after the solve completed,
// and no request was evaluated.
int run_rank_zero(const Options& options, const std::optional<std::string>& settings,
                  const MpiSession& mpi)
{
    const runnex::ResultFiles results(options.problem);
    const bool three_d = options.dimension == "3d";
    if (mpi.size() > 1 && three_d)
        std::printf(kTeamLine3d, mpi.size(), fem_MpiTeam::kSharedMinimum);
    else if (mpi.size() > 1)
        std::printf(kTeamLine, mpi.size(), fem_MpiTeam::kSharedMinimum);
    bool solve_kept = false;
    const int code = exit_code_of([&] {
        try {
            return three_d ? solve_3d(options, settings)
                           : solve_and_postprocess(options, settings, mpi);
        } catch (const runnex::RequestFileError& e) {
            std::fprintf(stderr, "runnex: %s; no request was evaluated, the solve's results stay\n",
                         e.what());
            solve_kept = true;
            return static_cast<int>(kOtherFailure);
        }
    });
    fem_MpiTeam::end_run(code);
    if (failed(code) && !solve_kept)
        results.remove_written();
    return code;
}

// Any other rank: the wrapper's run on this rank serves rank 0's solves
// (the free entry runs on rank 0 alone), then the rank serves until rank 0
// ends the run. It exits with rank 0's code, or its own when rank 0
// succeeded; a failure while serving aborts the whole run.
int run_other_rank(const Options& options, const MpiSession& mpi)
{
    const bool rank_zero_alone = options.free_entry || options.dimension == "3d";
    const int own = rank_zero_alone ? kSuccess : exit_code_of([&] {
        CFem2dRunWrapper wrapper(mpi.rank(), mpi.size(), true);
        const int status = wrapper.runFem2d(options.problem.c_str(), options.code.c_str(), nullptr,
                                            nullptr, nullptr);
        if (status == 0)
            return kSuccess;
        std::fprintf(stderr, kStatusLine, status);
        return kStatus;
    });
    int rank_zero = kSuccess;
    if (!fem_MpiTeam::run_ended(rank_zero))
        rank_zero = fem_MpiTeam::serve(true).status;
    return rank_zero != kSuccess ? rank_zero : own;
}

int run(const Options& options)
{
    const std::optional<std::string> settings =
        options.settings_file ? std::optional<std::string>(read_settings(*options.settings_file))
                              : std::nullopt;
    fem_set_solver_diagnostics(options.verbose);
    MpiSession mpi;
    // After MPI_Init, so that no handler the MPI library installs replaces
    // ours and no helper MPI starts writes into the quiet filter; it ends
    // before MPI_Finalize. Quiet or not, a cancel ends the run with 128 + n.
    std::optional<runnex::QuietOutput> quiet_output;
    if (options.quiet)
        quiet_output.emplace();
    runnex::install_cancel_handlers();
    // Every rank meshes the same shape, so that each reads the same mesh.
    std::optional<runnex::ModelMesh> model;
    if (!options.geometry.empty()) {
        const int failed = exit_code_of([&] {
            runnex::HostProgress progress{stdout};
            model.emplace(options.geometry, options.mesh_config,
                          options.quiet ? nullptr : &progress);
            return kSuccess;
        });
        if (failed != kSuccess)
            return failed;
    }
    return mpi.rank() == 0 ? run_rank_zero(options, settings, mpi) : run_other_rank(options, mpi);
}

} // namespace

// The program's entry, called by launcher.cpp after its huge-page restart.
extern "C" [[gnu::visibility("default")]] int runnex_host_main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    try {
        return run(parse_options(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "runnex: %s\n%s", e.message.c_str(), kUsageText);
        return kUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "runnex: %s\n", e.what());
        return kOtherFailure;
    }
}
