// The shared parameter sweep of the 3-D formulations.
#include "formulations/solve/parametric_sweep.h"

#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "detail/error_codes.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Param.h"
#include "yException3D.h"

#include <cstdio>
#include <vector>

namespace voluna::detail {

namespace {

// Takes the 1-based sample number: i = 0 prints 1.
constexpr const char* kParameterBanner = "-----------Solving with %d th parameters -----------";
// Longer lines are cut here, so with many parameters the last ones and the closing newline can be
// lost.
constexpr std::size_t kLineLimit = 255;

} // namespace

std::string sweep_line(const Fem3d_Sys* sys, const SweepStyle& style, int i)
{
    std::string line;
    if (!style.name_parameters) {
        char banner[256];
        std::snprintf(banner, sizeof banner, kParameterBanner, i + 1);
        line = banner;
    } else {
        line = "Solving with parameter " + std::to_string(i + 1) + ": ";
        for (const fem_Param* p : sys->parameters) {
            char value[64];
            // A parameter without a value pointer shows as 0.000000; snprintf cuts a very long
            // number, such as 1e300 in %f, to 63 characters.
            std::snprintf(value, sizeof value, "%f", p->value_ptr ? *p->value_ptr : 0.0);
            line += std::string(p->name() ? p->name() : "") + " (" + value + " ); ";
        }
        line += "\n";
    }
    if (line.size() > kLineLimit)
        line.resize(kLineLimit);
    return line;
}

namespace {

// The shared loop; with chains, a sample's records run from the one handed
// to its solve to the end of the chain, and rows receives each record's
// sample.
int sweep(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const SweepStyle& style, const SampleSolve& solve,
          std::vector<int>* rows)
{
    fem3d_SolutionList* list = sys->solution_list;
    if (list == nullptr || list->head == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "Parameter sweep: the system has no solution record");
    // Must come before the loop, whose bound n_combinations is valid only once the labels are
    // made.
    list->allocate_labels(sys->parameters);
    fem3d_Solution* record = list->head;
    record->solution_vector_allocation(mesh, sys->problem_type);
    int status = 0;
    for (int i = 0; i < list->n_combinations; ++i) {
        const int count = list->n_combinations;
        record->id = i;
        std::printf("---------------------------------\n");
        std::printf("Solving with parameters: \n");
        list->update_params(i, sys->parameters);
        const std::string line = sweep_line(sys, style, i);
        if (sys->progress) {
            sys->progress->setMessage(line.c_str());
            // Multiplies before the integer division: i = 1 of 4 at scale 100 gives 200 / 4 = 50.
            // At scale 99 the last sample reports 99.
            sys->progress->setPosition((i + 1) * style.position_scale / count);
            if (sys->progress->isCanceled()) {
                // The sample's fresh record ends the chain unsolved.
                if (rows)
                    rows->push_back(i);
                break;
            }
        } else if (style.name_parameters) {
            std::printf("%s", line.c_str());
        }
        const SampleOutcome outcome = solve(record);
        // If sample 0 makes three records, rows gets 0, 0, 0 and record stops at the third, where
        // the next sample is attached. This runs before the outcome is tested, so a failed
        // sample's records have rows too.
        if (rows) {
            rows->push_back(i);
            for (; record->next; record = record->next)
                rows->push_back(i);
        }
        // A cancel with status 0 ends the sweep but still returns 0.
        if (outcome.status != 0 || outcome.cancelled) {
            status = outcome.status;
            break;
        }
        // Skipped after the last sample, so that no unsolved record is left at the end of the
        // chain.
        if (i + 1 < count)
            list->allocate_next_solution(record, mesh, sys->problem_type);
    }
    record->next = nullptr;
    list->tail = record;
    return status;
}

} // namespace

int run_parametric_sweep(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const SweepStyle& style,
                         const SampleSolve& solve)
{
    return sweep(sys, mesh, style, solve, nullptr);
}

int run_chained_sweep(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const SweepStyle& style,
                      const SampleSolve& solve)
{
    std::vector<int> rows;
    const int status = sweep(sys, mesh, style, solve, &rows);
    // Labels wait until the loop has ended, when rows holds one entry per record in chain order; a
    // cancelled or failed sweep is labelled too.
    sys->solution_list->label_records(rows);
    return status;
}

} // namespace voluna::detail
