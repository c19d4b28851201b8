// The solutions of a run in chain order (first to last through
// fem2d_Solution::next) and the label table of a parameter sweep: one row
// per solution holding the sample index of every sampled (bound)
// parameter, the first parameter turning fastest. The list owns the
// solutions and the table.
#pragma once

#include <vector>

class fem2d_Solution;
class fem_Param;

class fem2d_SolutionList {
public:
    fem2d_Solution* first = nullptr;
    fem2d_Solution* last = nullptr;
    int num_solutions = 1;
    int num_sampled = 0;
    int** labels = nullptr; // num_solutions rows of num_sampled ints

    fem2d_SolutionList() = default;
    fem2d_SolutionList(const fem2d_SolutionList&) = delete;
    fem2d_SolutionList& operator=(const fem2d_SolutionList&) = delete;
    ~fem2d_SolutionList();

    // Counts and label rows from the sampled parameters; a second call
    // starts again from one solution. An empty list changes nothing.
    void allocate_labels(const std::vector<fem_Param*>& parameters);
    // Each sampled parameter's driven value = its sample of label row `row`.
    // A row outside the table throws yException2D (10, 2).
    void update_params(int row, const std::vector<fem_Param*>& parameters);
    // Frees every solution and the label table; the list is empty after.
    void delete_solution_list();

private:
    void free_labels();
};
