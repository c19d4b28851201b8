// The free run entry: mesh, system and parser live for one call. Every
// object made here is owned by a guard, so early statuses and exceptions
// free them too; the coupling record of a coupled problem goes first, since
// its sub-systems share the main system's material list.
#include "runFem2d.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "detail/error_codes.h"
#include "detail/run_dispatch.h"
#include "detail/run_messages.h"
#include "fem2d_Coupling.h"
#include "fem2d_Parser.h"
#include "yException2D.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr const char* kEntryName = "runFem2d";
constexpr const char* kParserDone = "FEMSOLVER2D parser done\n";
constexpr const char* kSettingsError = "parsing message exception";
constexpr const char* kDone = "The solving process is done.\n";
constexpr const char* kNoPath = "runFem2d: no problem path or problem code given";

// The run's objects, freed in this order: coupling, system, mesh.
struct RunObjects {
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::unique_ptr<Fem2d_Sys> system;
    std::unique_ptr<fem2d_Coupling> coupling;
    void release()
    {
        coupling.reset();
        system.reset();
        mesh.reset();
    }
    ~RunObjects() { release(); }
};

void send_start_messages(ISolverProgress* progress, const char* problem, std::clock_t start)
{
    progress->setMessage(kEntryName);
    progress->setRangeMinimum(0);
    progress->setRangeMaximum(100);
    progress->setPosition(0);
    planix_detail::send_time_messages(progress, start);
    progress->setMessage(planix_detail::format_cut("Starting %s", problem).c_str());
}

// Reads the "MatrixSolver" member of the settings text into the system.
// Returns false for a "formula" other than 0 and 1. A text that is not JSON
// or holds values of the wrong type leaves the defaults.
bool apply_settings(const char* settings, Fem2d_Sys& sys)
{
    try {
        const nlohmann::json root = nlohmann::json::parse(settings);
        const nlohmann::json& solver = root.at("MatrixSolver");
        if (!solver.contains("formula"))
            return true;
        sys.solver_settings.formula = solver.at("formula").get<int>();
        if (sys.solver_settings.formula == 0) {
            if (solver.contains("iterlimit"))
                sys.solver_settings.iterlimit = solver.at("iterlimit").get<int>();
            if (solver.contains("tol"))
                sys.solver_settings.tol = solver.at("tol").get<double>();
        } else if (sys.solver_settings.formula != 1) {
            return false;
        }
    } catch (const std::exception&) {
        if (sys.progress)
            sys.progress->setMessage(kSettingsError);
    }
    return true;
}

void send_end_messages(ISolverProgress* progress, const char* settings, std::clock_t start)
{
    progress->setPosition(100);
    planix_detail::send_time_messages(progress, start);
    progress->setMessage(progress->isCanceled() ? "Aborted!" : "Completed!");
    if (settings)
        progress->setMessage(settings);
}

int run(const char* problem, const char* code, ISolverContext* context, ISolverProgress* progress,
        KOR::ILogger* logger, const char* settings)
{
    std::printf("%s\n", kEntryName);
    if (logger)
        logger->log(kEntryName);
    const std::clock_t start = std::clock();
    if (!problem || !code)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kPathCode, "%s", kNoPath);
    if (progress)
        send_start_messages(progress, problem, start);

    RunObjects run;
    run.mesh = std::make_unique<Fem2d_Mesh>();
    run.system = std::make_unique<Fem2d_Sys>(2, problem);
    Fem2d_Sys& sys = *run.system;
    sys.initiation_sys(problem, true);
    sys.context = context;
    sys.progress = progress;
    sys.logger = logger;

    fem2d_Parser parser;
    sys.defer_edge_list = planix_detail::defers_edge_list(code);
    parser.get_input_data(nullptr, &sys, run.mesh.get(), problem, nullptr);
    sys.defer_edge_list = false; // a read of another kind leaves it set
    run.coupling.reset(parser.coupling);
    parser.coupling = nullptr;
    if (sys.logger)
        sys.logger->log(kParserDone);

    if (settings) {
        if (!apply_settings(settings, sys))
            return planix_detail::kStatusBadFormula;
        if (progress)
            planix_detail::send_time_messages(progress, start);
    }

    const int status =
        planix_detail::dispatch_problem(planix_detail::RunEntry::free_function, code, &sys,
                                        run.mesh.get(), run.coupling.get(), nullptr, 0);
    if (status != planix_detail::kStatusRan)
        return status;

    run.release();
    std::printf("%s", kDone);
    if (progress) {
        send_end_messages(progress, settings, start);
        progress->setMessage("Aborted! return 0");
    }
    return 0;
}

} // namespace

void checkVersion2(int& major, int& minor)
{
    major = 1;
    minor = 1;
}

int runFem2d(const char* problem, const char* code, ISolverContext* context,
             ISolverProgress* progress, KOR::ILogger* logger, const char* settings)
{
    try {
        return run(problem, code, context, progress, logger, settings);
    } catch (const yException2D& e) {
        e.print();
        throw;
    }
}
