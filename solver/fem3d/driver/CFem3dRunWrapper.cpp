// The run wrapper object: its kept problem, the reading sequence shared by
// its run members, the runs with their save step, and the small mesh
// services of post-processing.
#include "CFem3dRunWrapper.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "detail/error_codes.h"
#include "driver/detail/run_dispatch.h"
#include "driver/detail/run_messages.h"
#include "fem3d_Coupling.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_Tetra.h"
#include "fem_SolverOutput.h"
#include "mesh/detail/id_rows.h"
#include "yException3D.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>

namespace {

using voluna::detail::send;
using voluna::detail::send_time;

constexpr const char* kSolverType = "zul.fem3d.solver";
constexpr int kUnsupportedProblemType = 11;
constexpr int kUnsupportedProblemCode = 5;
constexpr const char* kCouplingNotice =
    "The post processing of coupling problems need to be fixed!\n";

// One prefix rule: a code matches when its first `letters` characters equal those of prefix, and
// the first matching row decides.
struct ProblemTypeRow {
    const char* prefix;
    std::size_t letters;
    int type;
};

// Leading letters compared in this order; "qmst" is told from "qms" below.
constexpr ProblemTypeRow kProblemTypes[] = {
    {"es", 2, 0},    {"sc", 2, 1},    {"ms", 2, 2},    {"qms", 3, 3},   {"qe", 2, 5},
    {"fcc", 3, 9},   {"mvmd", 4, 10}, {"hcs", 3, 11},  {"hct", 3, 12},  {"elst", 4, 15},
    {"fvbr", 4, 16}, {"pzes", 4, 22}, {"pzed", 4, 23}, {"pzef", 4, 24}, {"ma", 2, 19},
    {"spm", 2, 20},  {"eldt", 4, 17}, {"wv", 2, 7},
};

// A null list contains nothing, and a negative count is taken as 0, which leaves an empty range.
bool listed(int id, const int* ids, int count)
{
    return ids && std::find(ids, ids + std::max(count, 0), id) != ids + std::max(count, 0);
}

// Runs body; a yException3D is printed and thrown on unchanged.
template <class Body> int printing_3d_errors(Body body)
{
    // Exceptions of other types pass through without being printed. The bare throw sends on the
    // original object, not a copy of it.
    try {
        return body();
    } catch (const yException3D& e) {
        e.print();
        throw;
    }
}

void log_line(KOR::ILogger* logger, const char* text)
{
    if (logger)
        logger->log(text);
}

} // namespace

CFem3dRunWrapper::~CFem3dRunWrapper()
{
    release_problem();
}

const char* CFem3dRunWrapper::getSolverType() const
{
    return kSolverType;
}

int CFem3dRunWrapper::getDimension() const
{
    return 3;
}

// Each pointer is cleared after its delete, so the function can run repeatedly: before each read,
// after a failed run and again in the destructor.
void CFem3dRunWrapper::release_problem()
{
    // The coupling first: its analyses' records point into the mesh.
    delete coupling;
    coupling = nullptr;
    delete system;
    system = nullptr;
    delete mesh;
    mesh = nullptr;
}

// Replaces the kept problem by a freshly read one. The new mesh and system go straight into the
// members, so if the parser throws they are still owned here and are freed by the next
// release_problem.
void CFem3dRunWrapper::read_problem(const char* problem, const char* text, int subproblem,
                                    ISolverContext* context_, ISolverProgress* progress_,
                                    KOR::ILogger* logger_, bool defer_edges)
{
    release_problem();
    mesh = new Fem3d_Mesh;
    system = new Fem3d_Sys(0);
    // The edge flags and the host's pointers are set before initiation_sys and the parser receive
    // the system.
    system->defer_edge_list = defer_edges;
    system->complete_edges_after_solve = !edges_on_first_request;
    system->context = context_;
    system->progress = progress_;
    system->logger = logger_;
    system->initiation_sys(problem);
    fem3d_Parser parser;
    parser.get_input_data(nullptr, system, mesh, text, subproblem);
    // Ownership of the coupling passes from the parser to the wrapper, which deletes it in
    // release_problem; the parser's pointer is cleared so that only one owner remains.
    coupling = parser.coupling;
    parser.coupling = nullptr;
    // A back pointer without ownership: the system stays the wrapper's own.
    if (coupling)
        coupling->main_sys = system;
    system->end_time();
}

// Reads the problem and keeps it without solving; finalize can later save what the kept system
// holds. A null problem or code returns 1 and leaves an earlier problem in place, though the three
// host pointers are already replaced by then.
int CFem3dRunWrapper::init(const char* problem, const char* code, ISolverContext* context_,
                           ISolverProgress* progress_, KOR::ILogger* logger_, int subproblem)
{
    // Kept because finalize and save_results receive no host pointers of their own.
    context = context_;
    progress = progress_;
    logger = logger_;
    if (problem == nullptr || code == nullptr)
        return 1;
    return printing_3d_errors([&] {
        constexpr const char* kEntry = "CFem3dRunWrapper::init";
        std::printf("%s\n", kEntry);
        log_line(logger_, kEntry);
        if (progress_)
            voluna::detail::send_start(progress_, kEntry, problem, std::clock());
        read_problem(problem, nullptr, subproblem, context_, progress_, logger_);
        return 0;
    });
}

int CFem3dRunWrapper::runFem3d(const char* problem, const char* code, ISolverContext* context_,
                               ISolverProgress* progress_, KOR::ILogger* logger_, int subproblem)
{
    return run_and_save("CFem3dRunWrapper::runFem3d", problem, code, context_, progress_, logger_,
                        nullptr, subproblem, false);
}

// Differs from runFem3d in handing over the input text, fixing the subproblem at -1 and setting
// the user flag, which makes saving depend on the system's keep_solutions.
int CFem3dRunWrapper::runFem3d_user(const char* problem, const char* code, ISolverContext* context_,
                                    ISolverProgress* progress_, KOR::ILogger* logger_,
                                    const char* text)
{
    return run_and_save("CFem3dRunWrapper::runFem3d_user", problem, code, context_, progress_,
                        logger_, text, -1, true);
}

// Common path of both run members: check the code, read, dispatch the solve, complete the edges,
// save and report. It returns 1 for a null argument and otherwise the dispatch's status, except
// that a cancelled run returns 0.
int CFem3dRunWrapper::run_and_save(const char* entry, const char* problem, const char* code,
                                   ISolverContext* context_, ISolverProgress* progress_,
                                   KOR::ILogger* logger_, const char* text, int subproblem,
                                   bool user)
{
    if (problem == nullptr || code == nullptr)
        return 1;
    // Checked before read_problem, so an unknown code does not cost the wrapper the problem it
    // already holds.
    if (!voluna::detail::has_wrapper_row(code))
        return voluna::detail::refuse_unknown_code();
    return printing_3d_errors([&] {
        std::printf("%s\n", entry);
        log_line(logger_, entry);
        // Taken before the read, so the reported time covers reading, solving and saving.
        const std::clock_t start = std::clock();
        if (progress_)
            voluna::detail::send_start(progress_, entry, problem, start);
        int status = 0;
        try {
            // The code decides whether this read may put off the edge list; complete_kept_mesh
            // builds what was put off.
            read_problem(problem, text, subproblem, context_, progress_, logger_,
                         voluna::detail::defers_edge_list(code));
            fem_phase_done("read");
            status = voluna::detail::dispatch_wrapper_problem(code, system, mesh, coupling);
        } catch (...) {
            // The kept mesh stays available after a failed run, so its edges are completed here as
            // well. An error in that step is swallowed after the release, and the throw below
            // still passes on the first exception, the one that stopped the run.
            try {
                complete_kept_mesh();
            } catch (...) {
                release_problem(); // no half-built problem stays for later queries
            }
            throw;
        }
        // Only a solved run with edges_on_first_request set leaves the edges pending; a nonzero
        // status completes them at once.
        if (!edges_on_first_request || status != 0)
            complete_kept_mesh();
        fem_phase_done("post-processing");
        // These two statuses come first, so they reach the caller even when the run was also
        // cancelled.
        if (status == voluna::detail::kStatusNoProblem || status == voluna::detail::kStatusNotRun)
            return status;
        // Tested before the failure status below: a cancelled run returns 0 without saving, even
        // if its linear solve had failed.
        if (progress_ && progress_->isCanceled()) {
            progress_->setMessage("Aborted!");
            progress_->setPosition(100);
            return 0;
        }
        // A formulation that failed saves nothing and never prints the
        // success marker, which the host reads as a solved run.
        if (status != 0)
            return status;
        // A plain run saves without asking; a user run saves only if the system says to keep its
        // solutions.
        if (!user || system->keep_solutions)
            save_results(code);
        fem_phase_done("write");
        std::cout << "The solving process is done.\n"
                  << "Time Cost:" << voluna::detail::seconds_since(start) << "s" << std::flush;
        if (progress_) {
            // Asked again because a cancel may arrive during the save. The answer is stored so
            // that both messages below agree; a plain run sends neither.
            const bool cancelled = user && progress_->isCanceled();
            if (user)
                progress_->setMessage(cancelled ? "Aborted!" : "Completed!");
            progress_->setPosition(100);
            send_time(progress_, start);
            if (user && !cancelled)
                progress_->setMessage("Completed!");
        }
        return status;
    });
}

// Finishes the edge data that a deferred read left open. It may be called with no system or mesh,
// and a mesh that already has its edges is left as it is.
void CFem3dRunWrapper::complete_kept_mesh()
{
    if (system && system->edge_completion) {
        // The callback is moved out and the member cleared before the call, so it runs once even
        // if it throws or leads back here. The explicit null is needed because a moved-from
        // std::function has an unspecified state.
        const std::function<void()> complete = std::move(system->edge_completion);
        system->edge_completion = nullptr;
        complete();
    }
    // Null when the read stopped before the elements, as an eager read leaves it.
    if (mesh == nullptr || mesh->edges != nullptr || mesh->require_edges() == nullptr)
        return;
    // The one record such a run allocates before its solve (a transient
    // run's step records hold no edge arrays).
    fem3d_Solution* first = system && system->solution_list ? system->solution_list->head : nullptr;
    // Runs after require_edges has supplied the edges, and only for a record that has nodal data
    // but no edge data yet, so existing arrays are not replaced.
    if (first && first->nodal && first->edge == nullptr)
        first->edge_vector_allocation(mesh);
}

// Picks one way of saving: a coupling takes precedence, then a sensitivity problem, then the plain
// solutions. The code matters only to the coupled save; finalize passes null for it.
int CFem3dRunWrapper::save_results(const char* code)
{
    if (coupling) {
        const int status = save_solutions_couple(code);
        if (system && system->has_postprocessing)
            std::printf("%s", kCouplingNotice);
        log_line(logger, kCouplingNotice);
        return status;
    }
    // With sensitivity parameters present nothing is written here, and the call still counts as a
    // success.
    if (system && system->senstv_params && system->senstv_params->count > 0)
        return 0;
    return save_solutions();
}

int CFem3dRunWrapper::reload_problem(const char* problem, const char*, ISolverContext* context_,
                                     ISolverProgress* progress_, KOR::ILogger* logger_,
                                     const char* text, int subproblem)
{
    // With a negative subproblem a complete kept problem is reused as it stands, without comparing
    // its name or text with the arguments. A subproblem of 0 or more forces a new read.
    if (mesh && system && subproblem < 0)
        return 0;
    release_problem();
    mesh = new Fem3d_Mesh;
    system = new Fem3d_Sys(0);
    // Unlike read_problem, this sequence leaves the two edge flags as the constructor set them and
    // attaches the host's pointers only after initiation_sys.
    system->initiation_sys(problem);
    system->context = context_;
    system->progress = progress_;
    system->logger = logger_;
    system->mechanics_data = nullptr;
    std::printf("  file_prbmsh_name: %s\n", system->case_name());
    fem3d_Parser parser;
    parser.get_input_data(nullptr, system, mesh, text, subproblem);
    coupling = parser.coupling;
    parser.coupling = nullptr;
    if (coupling)
        coupling->main_sys = system;
    system->end_time();
    // The run members' reading sequence has no such step; here the volumes are computed as part of
    // the reload. The list is tested because a read may leave it null.
    if (mesh->elements)
        mesh->elements->calc_volume();
    return 0;
}

// Saving step for a problem read by init, using the progress and logger stored there. A cancelled
// run returns 0 and writes nothing.
int CFem3dRunWrapper::finalize(const char*)
{
    return printing_3d_errors([&] {
        const std::clock_t start = std::clock();
        if (progress && progress->isCanceled()) {
            progress->setMessage("Aborted!");
            progress->setPosition(100);
            return 0;
        }
        // A failed save returns here, before the success line is printed.
        const int status = save_results(nullptr);
        if (status != 0)
            return status;
        std::cout << "The solving process is done.\n"
                  << "Time Cost:" << voluna::detail::seconds_since(start) << "s" << std::flush;
        if (progress) {
            progress->setPosition(100);
            send_time(progress, start);
        }
        return 0;
    });
}

int CFem3dRunWrapper::get_problem_type(std::string code)
{
    // Must precede the table: "qmst" also starts with "qms", whose row would return 3 instead of
    // 4.
    if (code.compare(0, 4, "qmst") == 0)
        return 4;
    // A code shorter than a row's letters cannot match it, so "q" or an empty code falls through
    // to the exception.
    for (const ProblemTypeRow& row : kProblemTypes)
        if (code.compare(0, row.letters, row.prefix, row.letters) == 0)
            return row.type;
    std::printf("\tError:Problem type %s not supported !\n", code.c_str());
    throw yException3D(kUnsupportedProblemType, kUnsupportedProblemCode,
                       "Error:Problem type %s not supported!", code.c_str());
}

void CFem3dRunWrapper::domainFilter(int* ids, int count)
{
    if (mesh == nullptr || mesh->elements == nullptr)
        return;
    // A null list asks for no filtering: only the shown count is set, and the active flags keep
    // their values. An empty list differs, as it marks every element inactive.
    if (ids == nullptr) {
        mesh->num_elements_show = mesh->elements->count;
        return;
    }
    int marked = 0;
    for (fem3d_Element* e = mesh->elements->head; e; e = e->next) {
        // This flag is what write_vtk_cells tests when it writes shown elements only.
        e->active = listed(e->domain_id, ids, count) ? 1 : 0;
        marked += e->active;
    }
    mesh->num_elements_show = marked;
    mesh->num_points_show = mesh->points ? mesh->points->count : 0;
}

// Marks each vertex of an element in a listed domain. A vertex shared with an unlisted domain is
// marked too, so the interface belongs to the moving part.
void CFem3dRunWrapper::mark_motion_vertex(int* ids, int count)
{
    if (mesh == nullptr || mesh->points == nullptr || mesh->elements == nullptr)
        return;
    // Old marks are cleared first, so calls do not add up; a null or empty list just clears them.
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        p->in_moving_part = 0;
    for (fem3d_Element* e = mesh->elements->head; e; e = e->next)
        if (listed(e->domain_id, ids, count))
            for (int k = 0; k < e->n_vertices; ++k)
                e->vertices[k]->in_moving_part = 1;
}

// Reads only the mesh file, in place of the kept problem, and writes the element quality as a
// field. Whatever problem was held before is gone even if the file cannot be opened.
void CFem3dRunWrapper::getMeshQuanlity(const char* problem)
{
    release_problem();
    mesh = new Fem3d_Mesh;
    system = new Fem3d_Sys(0);
    system->initiation_sys(problem);
    const std::string path = std::string(system->case_name()) + ".prbmsh";
    // The handle closes the file even when read_prbmsh throws; a null pointer never reaches
    // fclose.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file) {
        std::printf("Error: Unable to open the input mesh file *.prbmsh !\n");
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "Error: Unable to open the input mesh file *.prbmsh !");
    }
    fem3d_Parser parser;
    // The parser's targets are set by hand because get_input_data, which receives them in the
    // other readers, is not called.
    parser.sys = system;
    parser.mesh = mesh;
    parser.read_prbmsh(file.get(), false);
    file.reset();
    // Radius ratio of every tetrahedron (0 for other elements) as cell data.
    KOR::FieldQuantityValue record;
    record.kind = 8;
    // Values are indexed by element id and not by list position, so the array must span the ids:
    // with ids 1, 2 and 7 the last value goes to index 7.
    record.Init(voluna::detail::element_id_span(*mesh), 1);
    for (fem3d_Element* e = mesh->elements ? mesh->elements->head : nullptr; e; e = e->next)
        if (e->kind == 0 && e->tetra)
            record.values[e->id] = e->tetra->quality();
    mesh->restore_show_setting();
    writevtk_FieldQuantity(nullptr, "quanlity", &record, 0, -1);
}
