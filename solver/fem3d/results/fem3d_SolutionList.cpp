// The solution list: appending solutions and the label table of a sweep.
#include "fem3d_SolutionList.h"

#include "fem3d_Solution.h"
#include "fem_Param.h"
#include "yException3D.h"

#include "detail/chain.h"

namespace {

constexpr int kRangeType = 3;
constexpr int kRangeCode = 1050031; // the libraries' range error

} // namespace

fem3d_SolutionList::~fem3d_SolutionList()
{
    delete_solution_list();
}

// Returns 1 and changes nothing when cursor is null. Otherwise cursor has to be the last record,
// because its next link is overwritten. On return both cursor and tail stand on the new record, so
// repeated calls grow the chain in order.
int fem3d_SolutionList::allocate_next_solution(fem3d_Solution*& cursor, Fem3d_Mesh* mesh,
                                               int problem_type)
{
    if (cursor == nullptr)
        return 1;
    auto* s = new fem3d_Solution;
    cursor->next = s;
    s->previous = cursor;
    s->solution_vector_allocation(mesh, problem_type);
    s->id = cursor->id + 1;
    tail = s;
    cursor = s;
    return 0;
}

// Builds one row of sample indices per combination of the bound parameters. Two bound parameters
// with 2 and 3 samples give six rows: (0,0), (1,0), (0,1), (1,1), (0,2), (1,2).
void fem3d_SolutionList::allocate_labels(std::vector<fem_Param*> params)
{
    // The old rows are freed by the old label_rows_, so this has to come before the count is set
    // anew.
    for (int r = 0; r < label_rows_; ++r)
        delete[] labels[r];
    delete[] labels;
    labels = nullptr;
    // A second call starts again from one combination.
    n_swept = 0;
    n_combinations = 1;
    std::vector<const fem_Param*> swept;
    for (const fem_Param* p : params)
        if (p && p->is_bound) {
            swept.push_back(p);
            ++n_swept;
            n_combinations *= p->num_samples();
        }
    // A bound parameter without samples makes the product 0 and the table empty. With no bound
    // parameter the product stays 1, which leaves one row.
    label_rows_ = n_combinations > 0 ? n_combinations : 0;
    labels = new int*[label_rows_ > 0 ? label_rows_ : 1];
    std::vector<int> index(n_swept, 0);
    for (int r = 0; r < label_rows_; ++r) {
        labels[r] = new int[n_swept > 0 ? n_swept : 1];
        for (int k = 0; k < n_swept; ++k)
            labels[r][k] = index[k];
        // Odometer step, the first parameter fastest.
        for (int k = 0; k < n_swept; ++k) {
            if (++index[k] < swept[k]->num_samples())
                break;
            index[k] = 0;
        }
    }
}

// Params must hold the same bound parameters in the same order as in allocate_labels, since
// columns are matched by position alone. The result is the last sample set, or 0.0 when none is
// bound.
double fem3d_SolutionList::update_params(int r, std::vector<fem_Param*> params)
{
    if (labels == nullptr || r < 0 || r >= label_rows_)
        throw yException3D(kRangeType, kRangeCode, "label row %d outside 0 .. %d", r,
                           label_rows_ - 1);
    double last = 0.0;
    int k = 0;
    for (fem_Param* p : params) {
        if (p == nullptr || !p->is_bound)
            continue;
        last = p->sample(labels[r][k++]);
        if (p->value_ptr)
            *p->value_ptr = last;
    }
    return last;
}

// Replaces the table of combinations by one row per record, rows[k] naming the combination that
// record k was solved for. A row may occur twice or not at all. Afterwards update_params takes a
// record's position as r.
void fem3d_SolutionList::label_records(const std::vector<int>& rows)
{
    const int n = static_cast<int>(rows.size());
    int records = 0;
    for (const fem3d_Solution* s = head; s; s = s->next)
        ++records;
    if (records != n)
        throw yException3D(kRangeType, kRangeCode, "%d label rows for a chain of %d records", n,
                           records);
    const int columns = n_swept > 0 ? n_swept : 1;
    int** table = new int*[n > 0 ? n : 1];
    for (int k = 0; k < n; ++k) {
        const int r = rows[static_cast<std::size_t>(k)];
        if (labels == nullptr || r < 0 || r >= label_rows_) {
            // The copy is dropped before the throw, which leaves the former table and its counts
            // as they were.
            for (int j = 0; j < k; ++j)
                delete[] table[j];
            delete[] table;
            throw yException3D(kRangeType, kRangeCode, "label row %d outside 0 .. %d", r,
                               label_rows_ - 1);
        }
        table[k] = new int[columns];
        for (int c = 0; c < columns; ++c)
            table[k][c] = n_swept > 0 ? labels[r][c] : 0;
    }
    // The old rows are the source of the copy, so they can go only now.
    for (int r = 0; r < label_rows_; ++r)
        delete[] labels[r];
    delete[] labels;
    labels = table;
    label_rows_ = n;
    n_combinations = n;
    int k = 0;
    // Ids restart at 0 so that a record's id is also its row in the new table.
    for (fem3d_Solution* s = head; s; s = s->next)
        s->id = k++;
}

void fem3d_SolutionList::delete_solution_list()
{
    voluna::detail::delete_chain(head);
    // Null pointers and a zero row count let this run again, as the destructor does after an
    // explicit call.
    head = tail = nullptr;
    for (int r = 0; r < label_rows_; ++r)
        delete[] labels[r];
    delete[] labels;
    labels = nullptr;
    label_rows_ = 0;
}
