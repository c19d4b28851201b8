// Steps every 2-D formulation repeats around its solve: the progress
// checkpoints of a run with a host context, sizing a Fem_Matrix for a
// dof list in the system's storage mode, the real linear solve with the
// system's solver settings, and an owner that releases a solve's unknown
// vector on every way out (a cancel or an exception included), and the
// keeper of a "both" run's primal values; the matrix owner is
// detail/owned_matrix.h.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Solution;

namespace planix::formulations {

// With a context: the message (when not null) to progress slot 0 and the
// position (when >= 0) to slot 7, then the cancel query; true when the
// host cancelled. Without a context or progress object: false, nothing sent.
bool checkpoint(const Fem2d_Sys* sys, const char* message, int position);
// The stage message alone, sent only with a context and progress object.
void stage_message(const Fem2d_Sys* sys, const char* message);

// Sizes matrix for the list: symmetric storage (the system's default)
// keeps the upper entries apart from the diagonal, coordinate storage
// every entry of a row. The values are laid out by fem2d_matrix_equation.
void size_matrix(Fem_Matrix* matrix, const fem2d_DofList& list, const Fem2d_Sys* sys);

// A problem without a "Boundary Condition" section (an insulated heat
// problem) gets an empty list of its own, so the numbering and assembly
// steps read a list that says so instead of none.
void ensure_bndcd_list(Fem2d_Sys* sys);

// The point references of a nodal numbering: cleared, then the periodic
// pairs (when the system has any), the Dirichlet and the floating entries.
void assign_nodal_references(Fem2d_Sys* sys, Fem2d_Mesh* mesh);

// fem_MSolver::solver on the real system with the system's settings.
void solve_real(const Fem2d_Sys* sys, Fem_Matrix* matrix, double* x, int rank);
// The same on the complex system, on rank 0.
void solve_complex(const Fem2d_Sys* sys, Fem_Matrix* matrix, std::complex<double>* x);

// The sample loop of a parameter sweep over the system's solution list:
// labels, the records of an earlier run after the head freed, one record
// per sample chained (each linked to the one before) and handed to
// set_solution, in_sweep set while the loop runs. solve_sample runs once
// per sample after the parameter banner; a non-zero status ends the sweep
// and is returned (the chain then ends at that sample's record).
int run_parameter_sweep(Fem2d_Sys* sys, Fem2d_Mesh* mesh, bool& in_sweep,
                        const std::function<void(fem2d_Solution*)>& set_solution,
                        const std::function<int()>& solve_sample);

// The sample loop of the sweeps that solve into records prepared here (the
// electrostatic and magnetostatic entries): labels, the head record
// allocated and handed to set_solution, the system's parameter_bound set
// while the loop runs (and put back after), per sample the banner, the
// parameter values and the boundary values at the current time, then
// solve_sample. The next record is the one an earlier run left chained or
// a new one; solve_sample returns true when the run was cancelled, and the
// chain then ends at that sample's record. A system without a solution
// record throws yException2D (10, 4) naming owner.
void run_bound_sweep(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const char* owner,
                     const std::function<void(fem2d_Solution*)>& set_solution,
                     const std::function<bool()>& solve_sample);

// True when a source of the system is a Current (kind 1) or a current
// density (kind 4).
bool has_current_sources(const Fem2d_Sys* sys);
// The steady in-plane current of those sources, solved into solution: the
// drive of the h-oriented forms. Leaves the problem type and formulation
// at 1 (the assembly adds the conductor current as a source only there),
// every Dirichlet entry inactive and the triangles identified for type 1.
void steady_source_solve(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution);

// A formulation's own assembly and map around a shared solve.
struct SolveSteps {
    std::function<void(Fem_Matrix*)> setup; // sizes the matrix when it must and assembles it
    std::function<void()> map;              // maps the formulation's x
    // The solves take only the fixed values the set-up assigns and the
    // nodal assembly of a scalar potential it runs (its first value set),
    // so the spread nodal road may stand in for it.
    bool nodal_scalar = false;
    // The same for the plane-elastic assembly (stiffness, fixed
    // displacements and loads): the spread elastic road may stand in.
    bool nodal_elastic = false;
};

// One solve: the set-up on an owned matrix, n unknowns (the list's) bound
// to x, the stage message (when not null), the real solve on rank 0, the
// matrix freed, the map; x is freed and nulled after, on every way out.
void solve_and_map(const Fem2d_Sys* sys, const fem2d_DofList& list, const SolveSteps& steps,
                   double*& x, int& n, const char* message);

// Reads the system's primal solution file (nodal values) into the mesh,
// the edge solution zeroed first; the edge solution from the dual file.
// `file` holds the stream while it is open and is null again after (a
// throwing read included); a file that cannot be opened leaves the mesh as
// it is.
void load_primal_file(Fem2d_Sys* sys, Fem2d_Mesh* mesh, std::FILE*& file);
void load_dual_file(Fem2d_Sys* sys, Fem2d_Mesh* mesh, std::FILE*& file);

// The element error estimate of the mapped field into the case's error
// file: form 1 the one-form (nodal potential) estimate, form 2 the
// two-form (flux function) one; flag is the estimator's own argument.
void write_error_estimate(Fem2d_Sys* sys, Fem2d_Mesh* mesh, int form, int flag);

// Binds a formulation's unknown pointer: allocate() makes n zeroed doubles
// (new[]), and the owner frees them and nulls the pointer when it goes.
class UnknownsOwner {
public:
    explicit UnknownsOwner(double*& x) : x_(x) {}
    ~UnknownsOwner() { reset(); }
    UnknownsOwner(const UnknownsOwner&) = delete;
    UnknownsOwner& operator=(const UnknownsOwner&) = delete;
    double* allocate(std::size_t n);
    void reset();

private:
    double*& x_;
};

// A "both" run's answer is its primal solution: the file a reload reads
// and what its post-processing evaluates. The dual pass maps into the same
// nodal values, so the keeper copies the record's nodal values when made
// (nothing for a null record) and puts them back when it goes.
class KeptNodalValues {
public:
    explicit KeptNodalValues(fem2d_Solution* record);
    ~KeptNodalValues();
    KeptNodalValues(const KeptNodalValues&) = delete;
    KeptNodalValues& operator=(const KeptNodalValues&) = delete;

private:
    fem2d_Solution* record_;
    std::vector<double> values_;
};

} // namespace planix::formulations
