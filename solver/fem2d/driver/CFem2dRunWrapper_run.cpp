// The run members of the wrapper: each replaces the kept objects with a
// fresh system and mesh, reads the problem, dispatches on the whole code,
// prints the done line, then saves the solutions (the marker comes first:
// the host matches it even when saving fails). Host objects are passed on
// and never freed. yException2D is printed here and thrown on.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "detail/error_codes.h"
#include "detail/run_dispatch.h"
#include "detail/run_messages.h"
#include "fem2d_Coupling.h"
#include "fem2d_Parser.h"
#include "fem_SolverOutput.h"
#include "geo2d_Model.h"
#include "yException2D.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kRunName = "CFem2dRunWrapper::runFem2d";
constexpr const char* kUserRunName = "CFem2dRunWrapper::runFem2d_user";
constexpr const char* kParserDone = "FEMSOLVER2D parser done\n";
constexpr const char* kDone = "The solving process is done.\n";
constexpr const char* kSaving = "Saving current solutions ...";

void send_start_messages(ISolverProgress* progress, const char* name, const char* problem,
                         std::clock_t start)
{
    progress->setMessage(name);
    progress->setPosition(0);
    planix_detail::send_time_messages(progress, start);
    progress->setMessage(planix_detail::format_cut("Starting %s", problem).c_str());
}

// Position 100 and the time messages, then the cancel query: true when the
// host cancelled ("Aborted!"), false after "Completed!".
bool send_end_messages(ISolverProgress* progress, std::clock_t start)
{
    progress->setPosition(100);
    planix_detail::send_time_messages(progress, start);
    if (progress->isCanceled()) {
        progress->setMessage("Aborted!");
        return true;
    }
    progress->setMessage("Completed!");
    return false;
}

template <typename Body> int printing_exceptions(Body body)
{
    try {
        return body();
    } catch (const yException2D& e) {
        e.print();
        throw;
    }
}

} // namespace

void CFem2dRunWrapper::make_problem(const char* problem, ISolverContext* context,
                                    ISolverProgress* progress, KOR::ILogger* logger)
{
    if (!problem)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kPathCode, "%s",
                           "CFem2dRunWrapper: no problem path given");
    mesh = new Fem2d_Mesh();
    system = new Fem2d_Sys(0, problem);
    system->initiation_sys(problem, verbose);
    system->context = context;
    system->progress = progress;
    system->logger = logger;
}

void CFem2dRunWrapper::read_problem(const char* problem, ISolverProgress* progress,
                                    const char* problem_text)
{
    fem2d_Parser parser;
    parser.get_input_data(nullptr, system, mesh, problem, problem_text);
    coupling = parser.coupling;
    parser.coupling = nullptr;
    if (system->logger)
        system->logger->log(kParserDone);
    if (coupling)
        for (Fem2d_Sys* part : coupling->parts) {
            part->verbose = verbose;
            part->progress = progress;
        }
}

int CFem2dRunWrapper::runFem2d(const char* problem, const char* code, ISolverContext* context,
                               ISolverProgress* progress, KOR::ILogger* logger)
{
    return printing_exceptions([&] {
        const std::clock_t start = std::clock();
        std::printf("rank: %d \n", rank);
        std::printf("%s\n", kRunName);
        std::fflush(stdout);
        if (progress) {
            progress->setRangeMinimum(0);
            progress->setRangeMaximum(100);
            if (verbose) {
                send_start_messages(progress, kRunName, problem ? problem : "", start);
            } else {
                progress->logText(kRunName);
                progress->logText(
                    planix_detail::format_cut("Starting %s", problem ? problem : "").c_str());
            }
        }
        release_kept();
        make_problem(problem, context, progress, logger);
        geometry_model = new geo2d_Model(0, 0, 0);
        geometry_model->mesh = mesh;
        system->geometry_model = geometry_model;
        system->defer_edge_list = planix_detail::defers_edge_list(code);
        if (rank == 0)
            read_problem(problem, progress, nullptr);
        fem_phase_done("read");
        system->defer_edge_list = false; // a read of another kind leaves it set
        if (system->motion_list)
            mesh->require_edges();
        system->complete_edges_after_solve = !edges_on_first_request;
        const int status = planix_detail::dispatch_problem(planix_detail::RunEntry::wrapper, code,
                                                           system, mesh, coupling, this, rank);
        // A cancelled deformation ends the run as cancelled; a refused one throws.
        if (status == planix_detail::kStatusDeformationCancelled)
            return 0;
        if (status != planix_detail::kStatusRan)
            return status;
        fem_phase_done("post-processing");
        solved = true;
        std::printf("%s", kDone);
        if (rank != 0)
            return 0;
        if (progress && verbose) {
            if (send_end_messages(progress, start)) {
                progress->setStatusText(kSaving);
                save_after_cancel(code);
                return 0;
            }
        } else if (progress) {
            progress->logText(
                planix_detail::format_cut("Time used: %.3f", planix_detail::seconds_since(start))
                    .c_str());
        } else {
            planix_detail::print_time_lines(start);
        }
        save_existing_solutions(code);
        fem_phase_done("write");
        return 0;
    });
}

int CFem2dRunWrapper::runFem2d_user(const char* problem, const char* code, ISolverContext* context,
                                    ISolverProgress* progress, KOR::ILogger* logger,
                                    const char* problem_text)
{
    return printing_exceptions([&] {
        std::printf("%s\n", kUserRunName);
        if (logger)
            logger->log(kUserRunName);
        const std::clock_t start = std::clock();
        if (progress) {
            progress->setMessage(kUserRunName);
            progress->setRangeMinimum(0);
            progress->setRangeMaximum(100);
            progress->setPosition(0);
            planix_detail::send_time_messages(progress, start);
            progress->setMessage(
                planix_detail::format_cut("Starting %s", problem ? problem : "").c_str());
        }
        // The geometry model stays (only the member runFem2d makes one),
        // unless other copies still hold it with the rest.
        geo2d_Model* const model = geometry_model;
        const bool sole_holder = kept_token_.use_count() == 1;
        geometry_model = nullptr;
        release_kept();
        geometry_model = sole_holder ? model : nullptr;
        make_problem(problem, context, progress, logger);
        // A kept model must not point at the mesh just freed.
        if (geometry_model)
            geometry_model->mesh = mesh;
        read_problem(problem, progress, problem_text);
        const int status = planix_detail::dispatch_problem(
            planix_detail::RunEntry::wrapper_user, code, system, mesh, coupling, this, rank);
        if (status != planix_detail::kStatusRan)
            return status;
        solved = true;
        std::printf("%s", kDone);
        if (progress) {
            if (send_end_messages(progress, start))
                return 0;
        } else {
            planix_detail::print_time_lines(start);
        }
        if (coupling)
            save_solutions_couple(code);
        else if (system->write_solution)
            save_solutions();
        return 0;
    });
}

// The cancelled run saves what it has; an exception is printed here and
// again by the run member's own handler.
void CFem2dRunWrapper::save_after_cancel(const char* code)
{
    try {
        save_existing_solutions(code);
    } catch (const yException2D& e) {
        e.print();
        throw;
    }
}
