// The solution chain and the label table of a parameter sweep. A sampled
// parameter is one that drives a system value (fem_Param::is_bound); the
// table is an odometer over the sampled parameters' sample indices.
#include "fem2d_SolutionList.h"

#include "detail/error_codes.h"
#include "fem2d_Solution.h"
#include "fem_Param.h"
#include "yException2D.h"

namespace {

bool is_sampled(const fem_Param* p)
{
    return p && p->is_bound;
}

} // namespace

fem2d_SolutionList::~fem2d_SolutionList()
{
    delete_solution_list();
}

void fem2d_SolutionList::free_labels()
{
    if (labels) {
        for (int r = 0; r < num_solutions; ++r)
            delete[] labels[r];
        delete[] labels;
    }
    labels = nullptr;
}

void fem2d_SolutionList::delete_solution_list()
{
    for (fem2d_Solution* s = first; s;) {
        fem2d_Solution* next = s->next;
        delete s;
        s = next;
    }
    first = last = nullptr;
    free_labels();
}

void fem2d_SolutionList::allocate_labels(const std::vector<fem_Param*>& parameters)
{
    if (parameters.empty())
        return;
    // A repeated call starts again from one solution, never multiplying twice.
    free_labels();
    std::vector<int> counts;
    for (const fem_Param* p : parameters)
        if (is_sampled(p))
            counts.push_back(p->num_samples() > 0 ? p->num_samples() : 1);
    num_sampled = static_cast<int>(counts.size());
    num_solutions = 1;
    for (int c : counts)
        num_solutions *= c;
    labels = new int*[num_solutions];
    std::vector<int> index(counts.size(), 0);
    for (int r = 0; r < num_solutions; ++r) {
        labels[r] = new int[num_sampled > 0 ? num_sampled : 1]();
        for (int i = 0; i < num_sampled; ++i)
            labels[r][i] = index[i];
        for (int i = 0; i < num_sampled; ++i) { // first parameter turns fastest
            if (++index[i] < counts[i])
                break;
            index[i] = 0;
        }
    }
}

void fem2d_SolutionList::update_params(int row, const std::vector<fem_Param*>& parameters)
{
    if (num_sampled == 0)
        return;
    if (!labels || row < 0 || row >= num_solutions)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "label row %d outside the %d solutions of the sweep", row,
                           num_solutions);
    int i = 0;
    for (fem_Param* p : parameters) {
        if (!is_sampled(p) || i >= num_sampled)
            continue;
        const double v = p->sample(labels[row][i++]);
        if (p->value_ptr)
            *p->value_ptr = v;
    }
}
