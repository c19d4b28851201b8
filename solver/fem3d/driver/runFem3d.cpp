// The free run entry: mesh, system and parser live for one call and are
// freed by their owners on every road, status returns and exceptions too.
#include "runFem3d.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "driver/detail/run_dispatch.h"
#include "driver/detail/run_messages.h"
#include "fem3d_Coupling.h"
#include "fem3d_Parser.h"
#include "yException3D.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>

namespace {

using voluna::detail::seconds_since;
using voluna::detail::send_time;

constexpr const char* kEntryName = "runFem3d";

int run(const char* problem, const char* code, ISolverContext* context, ISolverProgress* progress,
        KOR::ILogger* logger)
{
    if (!problem || !code)
        return 1;
    if (!voluna::detail::has_problem_row(code))
        return voluna::detail::refuse_unknown_code();
    std::printf("%s\n", kEntryName);
    if (logger)
        logger->log(kEntryName);
    const std::clock_t start = std::clock();
    if (progress) {
        voluna::detail::send_start(progress, kEntryName, problem, start);
        if (progress->isCanceled())
            return 0;
    }

    auto mesh = std::make_unique<Fem3d_Mesh>();
    auto sys = std::make_unique<Fem3d_Sys>(0);
    sys->context = context;
    sys->progress = progress;
    sys->logger = logger;
    sys->initiation_sys(problem);
    sys->sys_aux = 0.0;
    sys->defer_edge_list = voluna::detail::defers_edge_list(code);

    // The coupling record goes before the mesh its analyses' records point into.
    std::unique_ptr<fem3d_Coupling> coupling;
    {
        fem3d_Parser parser;
        parser.get_input_data(nullptr, sys.get(), mesh.get(), nullptr, -1);
        coupling.reset(parser.coupling);
        parser.coupling = nullptr;
    }
    if (coupling)
        coupling->main_sys = sys.get();
    else
        std::printf("[null coupling] %s %d\n", kEntryName, 138);
    sys->end_time();

    const int status =
        voluna::detail::dispatch_problem(code, sys.get(), mesh.get(), coupling.get());
    // A formulation that failed never prints the success marker, which the
    // host reads as a solved run.
    if (status != 0)
        return status;

    coupling.reset();
    sys.reset();
    mesh.reset();
    std::cout << "The solving process is done.\n"
              << "Time Cost:" << seconds_since(start) << "s" << std::flush;
    if (progress) {
        if (progress->isCanceled()) {
            progress->setMessage("Aborted!");
        } else {
            progress->setMessage("Completed!");
            progress->setPosition(100);
        }
        send_time(progress, start);
        if (!progress->isCanceled())
            progress->setMessage("Completed!");
    }
    return status;
}

} // namespace

void checkVersion3(int& major, int& minor)
{
    major = 1;
    minor = 1;
}

int runFem3d(const char* problem, const char* code, ISolverContext* context,
             ISolverProgress* progress, KOR::ILogger* logger, const char* /*settings*/)
{
    try {
        return run(problem, code, context, progress, logger);
    } catch (const yException3D& e) {
        e.print();
        throw;
    }
}
