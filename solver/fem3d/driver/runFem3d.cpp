// The free run entry: mesh, system and parser live for one call and are
// freed by their owners on every road, status returns and exceptions too.
#include "runFem3d.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "driver/detail/run_dispatch.h"
#include "fem3d_Parser.h"
#include "yException3D.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>

namespace {

constexpr const char* kEntryName = "runFem3d";

// Processor seconds since start.
double seconds_since(std::clock_t start)
{
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

[[gnu::format(printf, 2, 3)]] void send(ISolverProgress* progress, const char* format, ...)
{
    char buffer[256] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    progress->setMessage(buffer);
}

void send_time(ISolverProgress* progress, std::clock_t start)
{
    send(progress, "Timestamp %.3f", seconds_since(start));
    const std::time_t now = std::time(nullptr);
    send(progress, "Date and Time: \t%s", std::ctime(&now));
}

int run(const char* problem, const char* code, ISolverContext* context, ISolverProgress* progress,
        KOR::ILogger* logger)
{
    if (!problem || !code)
        return 1;
    std::printf("%s\n", kEntryName);
    if (logger)
        logger->log(kEntryName);
    const std::clock_t start = std::clock();
    if (progress) {
        send(progress, "%s", kEntryName);
        progress->setRangeMinimum(0);
        progress->setRangeMaximum(100);
        progress->setPosition(0);
        send_time(progress, start);
        send(progress, "Starting %s", problem);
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

    fem3d_Parser parser;
    parser.get_input_data(nullptr, sys.get(), mesh.get(), nullptr, -1);
    const bool coupled = parser.coupling != nullptr;
    if (!coupled)
        std::printf("[null coupling] %s %d\n", kEntryName, 138);
    sys->end_time();

    const int status = voluna::detail::dispatch_problem(code, sys.get(), mesh.get(), coupled);
    if (status == voluna::detail::kStatusNoProblem || status == voluna::detail::kStatusNotRun)
        return status;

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

int runFem3d(const char* problem, const char* code, ISolverContext* context, ISolverProgress* progress,
             KOR::ILogger* logger, const char* /*settings*/)
{
    try {
        return run(problem, code, context, progress, logger);
    } catch (const yException3D& e) {
        e.print();
        throw;
    }
}
