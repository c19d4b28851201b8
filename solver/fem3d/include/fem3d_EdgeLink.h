// Link record of an edge or facet unknown that stands for a weighted sum of
// link unknowns: n signed 1-based link numbers with their coefficients. The
// record owns its three arrays (new[]); copies get their own.
#pragma once

class fem3d_Dof;

class fem3d_EdgeLink {
public:
    int n = 0;
    int* ids = nullptr; // +k / -k: link unknown k - 1 with its orientation
    double* coeffs = nullptr;
    int marker = -1; // -1 until the DOF builders attach the records
    fem3d_Dof** dofs = nullptr;
    double value = 0.0;

    fem3d_EdgeLink() = default;
    fem3d_EdgeLink(const fem3d_EdgeLink& other);
    fem3d_EdgeLink& operator=(const fem3d_EdgeLink&) = delete;
    ~fem3d_EdgeLink();
};
