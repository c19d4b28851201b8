// The post-processing entry of the run wrapper: one request entry of a
// solved problem, on the problem the wrapper still holds or on the problem
// reloaded from its files with its saved solutions. Unlike a run, the entry
// returns the request's status, so a host can tell an answered request from
// one that produced nothing. Times are processor seconds (clock()).
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem2d_Coupling.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Parser.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Param.h"
#include "yException2D.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The part meshes of a remeshing motion's samples, read back before the
// solutions (the geometry model reassembles the mesh first).
void restore_remeshed_parts(Fem2d_Sys& sys, Fem2d_Mesh& mesh, const fem2d_Motion& motion)
{
    // front() needs a non-empty list, which PostProcessingEntry checks before it calls this. A
    // null first parameter counts as zero samples, and nothing is read back.
    const int count = sys.parameters.front() ? sys.parameters.front()->num_samples() : 0;
    if (count <= 0)
        return;
    std::vector<int> moving;
    if (const fem2d_DomainGroup* g =
            motion.domain_groups ? motion.domain_groups->get_grp_by_id(0) : nullptr)
        for (const fem2d_Domain* d : g->domains)
            moving.push_back(d->id);
    mesh.restore_part_meshes(&sys, count, motion.band_group_domain_id(), moving);
}

constexpr char kEntryName[] = "CFem2dRunWrapper::PostProcessingEntry";

double elapsed_seconds(std::clock_t start)
{
    // The cast comes before the division, so fractions survive: 1500000 ticks at 1000000 per
    // second give 1.5.
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void log_line(KOR::ILogger* logger, const char* text)
{
    if (logger)
        logger->log(text);
}

// The attribute lets the compiler check the arguments against the format. Unlike log_line, this
// does not test its target, so callers test progress first.
[[gnu::format(printf, 2, 3)]] void send_message(ISolverProgress* progress, const char* format, ...)
{
    char text[256]; // messages are cut at 255 characters
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    progress->setMessage(text);
}

const char* calendar_time()
{
    const std::time_t now = std::time(nullptr);
    // ctime returns a static buffer that the next call overwrites, so the text is to be used at
    // once and not kept.
    const char* text = std::ctime(&now); // 24 characters and a line end
    return text ? text : "\n";
}

void show_all_triangles(Fem2d_Mesh& mesh)
{
    int count = 0;
    for (fem2d_Triangle* t = mesh.triangles ? mesh.triangles->head : nullptr; t; t = t->next) {
        t->shown = true;
        ++count;
    }
    // Flags and counter are set together so that they agree: the counter is the length of the
    // list, or 0 without one.
    mesh.shown_count = count;
}

fem2d_Motion* first_motion(const Fem2d_Sys& sys)
{
    return sys.motion_list ? sys.motion_list->head : nullptr;
}

// Restores every coupled system's solutions, then asks the systems in turn
// until one answers the request; the main system is the wrapper's again
// afterwards. Returns the status of the last system asked.
int process_coupled(CFem2dRunWrapper& w, int entry, bool loaded)
{
    Fem2d_Sys* const main_system = w.system;
    // The destructor puts the main system back on every way out, including an exception from a
    // restore or from OperateProcess, which PostProcessingEntry passes on to its caller.
    struct Restore {
        CFem2dRunWrapper& w;
        Fem2d_Sys* s;
        ~Restore() { w.system = s; }
    } restore{w, main_system};

    const std::vector<Fem2d_Sys*>& parts = w.coupling->parts;
    // The parts are all prepared before the first request goes out. Saved solutions are read only
    // after a reload, by the part's index, while restore_source runs in both cases.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i]->shares_model = true;
        w.system = parts[i];
        if (!loaded)
            w.restore_solution(static_cast<int>(i));
        w.restore_source();
    }
    const int n = static_cast<int>(parts.size());
    int start = loaded ? 10 : 0;
    // Stands when parts is empty: no system is asked, and 1 means not answered.
    int status = 1;
    for (int j = 0; j < n; ++j) {
        parts[static_cast<std::size_t>(j)]->shares_model = true;
        w.system = parts[static_cast<std::size_t>(j)];
        // Multiplying first keeps the integer steps exact at the end: three parts end at 33, 66
        // and 100, where 100 / n * (j + 1) would stop at 99. The next part starts where this one
        // ended.
        const int end = ((j + 1) * 100) / n;
        status = w.OperateProcess(entry, start, end);
        start = end;
        if (status == 0)
            break;
    }
    return status;
}

} // namespace

int CFem2dRunWrapper::reload_problem(const char* problem, const char* /*code*/,
                                     ISolverContext* context, ISolverProgress* progress,
                                     KOR::ILogger* logger, const char* settings)
{
    // Runs first because the pointers to the kept mesh and system are overwritten just below.
    release_kept();
    mesh = new Fem2d_Mesh();
    system = new Fem2d_Sys(0, problem);
    system->initiation_sys(problem, true);
    system->context = context;
    system->progress = progress;
    system->logger = logger;

    fem2d_Parser parser;
    parser.get_input_data(nullptr, system, mesh, problem, settings);
    // The parser is local, so its coupling pointer is carried over to the wrapper here; null means
    // an uncoupled problem and selects the single-system path in PostProcessingEntry.
    coupling = parser.coupling;
    system->end_time();
    return 0;
}

int CFem2dRunWrapper::PostProcessingEntry(const char* problem, const char* code, int entry,
                                          ISolverContext* context, ISolverProgress* progress,
                                          KOR::ILogger* logger, const char* settings)
{
    try {
        log_line(logger, "Enter the PostProcessingEntry...\n");
        std::printf("%s\n", kEntryName);
        log_line(logger, kEntryName);
        const std::clock_t start = std::clock();
        if (progress) {
            progress->setRangeMinimum(0);
            progress->setRangeMaximum(100);
            progress->setPosition(0);
            send_message(progress, "Timestamp %.3f", elapsed_seconds(start));
            send_message(progress, "Date and Time: \t%s", calendar_time());
            send_message(progress, "Evaluating ...");
        }
        // Taken before the reload and not updated by it: further down it still means that the
        // problem was already held, so its solutions are not read from files again. One missing
        // pointer is enough to reload.
        const bool loaded = system && mesh;
        if (!loaded) {
            log_line(logger, "Reload the problem...\n");
            reload_problem(problem, code, context, progress, logger, settings);
        }
        mesh->require_edges();
        if (coupling)
            coupling->system = system;
        show_all_triangles(*mesh);
        std::printf("problem type: %d\n", system->problem_type);
        std::printf("formulation: %d\n", system->formulation);

        int status = 0;
        if (coupling) {
            status = process_coupled(*this, entry, loaded);
        } else {
            if (!loaded) {
                log_line(logger, "Loading solutions ...\n");
                if (progress)
                    send_message(progress, "Loading solutions ...");
                const fem2d_Motion* motion = first_motion(*system);
                if (motion && motion->remesh()) {
                    // Guards the front() call in restore_remeshed_parts; this exit skips the
                    // closing progress and time output.
                    if (system->parameters.empty())
                        return 1;
                    restore_remeshed_parts(*system, *mesh, *motion);
                    if (progress)
                        progress->setPosition(5);
                }
                restore_solution(0);
                if (progress)
                    progress->setPosition(10);
            }
            log_line(logger, "Enter Operate Process...\n");
            // The range ends at 99, which leaves 100 to the closing output below.
            status = OperateProcess(entry, loaded ? 10 : 0, 99);
        }

        if (progress) {
            progress->setPosition(100);
            char text[256];
            std::snprintf(text, sizeof text, "Time used: %.3f", elapsed_seconds(start));
            progress->logText(text);
        } else {
            std::printf("Timestamp %.3f\n", elapsed_seconds(start));
            std::printf("Date and Time: \t%s\n", calendar_time());
        }
        return status;
    } catch (const yException2D& e) {
        // Printed, then rethrown unchanged: a failure reaches the host as an exception, not as a
        // status. Other exception types pass through unprinted.
        e.print();
        throw;
    }
}
