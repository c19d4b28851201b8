// One linear constraint among degrees of freedom:
// x[dof[0]] + sum_{m>=1} coeff[m] x[dof[m]] = rhs. dof[0] is the eliminated
// one; coeff[0] is never read. The equation owns its two arrays.
#pragma once

#include <cstdio>

class Fem_LinEqn {
public:
    int* dof;
    double* coeff;
    double rhs;
    int ndof;

    // Allocates n dofs and coefficients (left for the caller to fill), rhs 0.
    explicit Fem_LinEqn(int n);
    // Copies own their arrays: a copy never shares them with its source.
    Fem_LinEqn(const Fem_LinEqn& other);
    Fem_LinEqn& operator=(const Fem_LinEqn& other);
    ~Fem_LinEqn();

    int num_dof();
    // Writes the equation to standard output and to file.
    void equation_print(FILE* file);
    void equation_print();

private:
    void equation_clear();
};
