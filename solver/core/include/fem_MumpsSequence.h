// A real MUMPS instance for a sequence of systems on one sparsity pattern,
// such as the rotor positions of a sweep: the analysis (ordering and
// symbolic factorisation) runs for the first system and again only when
// the order or the pattern of stored entries changes; every solve
// refactorises with the matrix's current values. Rank 0 holds the matrix;
// under mpirun the other ranks join each step as they join the
// factor-once solves. The destructor ends the instance.
#pragma once

#include <memory>

class Fem_Matrix;

class fem_MumpsSequence {
public:
    // positive_definite: the caller's matrices in symmetric storage are
    // symmetric positive definite, factorised without pivoting.
    explicit fem_MumpsSequence(bool positive_definite = false);
    ~fem_MumpsSequence();
    fem_MumpsSequence(const fem_MumpsSequence&) = delete;
    fem_MumpsSequence& operator=(const fem_MumpsSequence&) = delete;

    // Solves matrix x = matrix->rhs into x (dim entries); the matrix is
    // only read. 0 on success; 1 when MUMPS reports an error (its failure
    // line printed), after which the next solve analyses anew. Input that
    // cannot be handed to MUMPS, or a call on a rank other than 0 of a
    // run of several processes, throws yExceptionLib (21, 1052003).
    int solve(Fem_Matrix* matrix, double* x);
    // Solves with the factors of the last solve, not refactorised: the
    // matrix's right-hand side only is read (its dimension must be the
    // factors'). 0 on success; 1 without factors or when MUMPS reports an
    // error, after which the next solve analyses anew.
    int substitute(const Fem_Matrix* matrix, double* x);
    // Whether factors of a dim-unknown system are kept.
    bool factorised(int dim) const;
    // Analyses run so far.
    int analyses() const { return analyses_; }

private:
    struct Instance;
    std::unique_ptr<Instance> instance_;
    bool positive_definite_;
    int analyses_ = 0;
    void end();
};
