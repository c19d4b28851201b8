// The solutions of one 3-D run (sweep samples, time steps, modes), chained
// by next/previous, with the label table of a parameter sweep. The list
// owns its solutions and labels (released by delete_solution_list, which
// the destructor also runs); it is not copied.
#pragma once

#include <vector>

class Fem3d_Mesh;
class fem3d_Solution;
class fem_Param;

class fem3d_SolutionList {
public:
    fem3d_Solution* head = nullptr;
    fem3d_Solution* tail = nullptr;
    int n_combinations = 1;
    int n_swept = 0;
    int** labels = nullptr;        // n_combinations rows of n_swept value indices
    double* frequencies = nullptr; // not owned

    fem3d_SolutionList() = default;
    fem3d_SolutionList(const fem3d_SolutionList&) = delete;
    fem3d_SolutionList& operator=(const fem3d_SolutionList&) = delete;
    ~fem3d_SolutionList();

    // 1 when cursor is null; else appends a solution allocated for the mesh
    // and problem type, moves cursor to it and returns 0.
    int allocate_next_solution(fem3d_Solution*& cursor, Fem3d_Mesh* mesh, int problem_type);
    // The odometer table of the swept parameters (the first varies
    // fastest); n_combinations becomes the product of their sample counts.
    void allocate_labels(std::vector<fem_Param*> params);
    // Drives every swept parameter to its value of label row r; returns the
    // last one's value (0 without swept parameters).
    double update_params(int r, std::vector<fem_Param*> params);
    // The chain's records, in order, take their positions as indices and
    // the label rows rows[k] of the current table (one row per record,
    // several records may share a sample's row): n_combinations becomes
    // the number of records. A row outside the table, or a count other
    // than the chain's, raises yException3D (3, 1050031).
    void label_records(const std::vector<int>& rows);
    // Frees the solutions and the labels; a second call frees nothing.
    void delete_solution_list();

private:
    int label_rows_ = 0;
};
