// The link of one edge to the conductor cuts: a sparse vector of
// (cut id, coefficient) terms. Owned by the edge's `link_obj`; the edge list
// frees it when it resets its links or deletes its edges.
#pragma once

class fem2d_Dof;

class fem2d_LinkObj {
public:
    int n_link = 0;                 // number of terms
    int* cut_ids = nullptr;         // owned, n_link entries (1-based, signed)
    double* coefficients = nullptr; // owned, n_link entries
    int link_dof = -1;              // equation number of the link
    fem2d_Dof** dofs = nullptr;     // owned, filled by the constraint set-up
    double value = 0.0;             // value imposed on the link
    int aux_int = 0;
    double value_imag = 0.0; // imaginary part of the link total (complex maps)

    fem2d_LinkObj() = default;
    // Copies the terms; the other fields start afresh.
    fem2d_LinkObj(const fem2d_LinkObj& other);
    fem2d_LinkObj& operator=(const fem2d_LinkObj& other);
    ~fem2d_LinkObj();

private:
    void release();
};
