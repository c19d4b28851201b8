// The exported field-circuit run: the edge vector potential whose last two
// unknowns are the currents of two circuits, stepped by backward Euler.
// The field rows carry no time derivative; a circuit row is the field
// matrix's row with its diagonal d replaced by L / dt + R + d and its
// right-hand side L / dt times the previous current plus the voltage at t.
// The step matrix does not change, so it is factorised once, in the field
// matrix's symmetric pattern (it is K with two other diagonal entries); the
// VTK writer keeps the mesh's geometry from step to step. Also the class's
// uncoupled solves and set-ups on the same numbering.
#include "fem3d_FieldCircuit.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_DofList.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElementList.h"
#include "fem3d_FacetList.h"
#include "fem3d_MagnetoDynamicTransient.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_CircuitList.h"
#include "fem_IterativeSettings.h"
#include "fem_MpiTeam.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/solution_file.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/local_list.h"
#include "formulations/solve/stage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kMagnetostatic = 1;
// The circuit currents are the last two unknowns, n - 2 and n - 1; the sizes and row offsets of
// the march rest on this.
constexpr int kCircuitRows = 2;
// With the values below, L / dt is 1.0 / 0.001 = 1000, so a circuit row's diagonal gains
// 1000.99971638 on top of the field matrix's own entry.
constexpr double kResistance = 0.99971638; // ohm
constexpr double kInductance = 1.0;        // H
constexpr double kTimeStep = 0.001;        // s
constexpr int kSteps = 20;
constexpr double kOmega = 314.1592653589793; // rad/s: 50 Hz
// Shifts of 0, 240 and 120 degrees in radians. The march drives two circuits and so uses the first
// two; the length of the array is the limit that circuit_rows enforces.
constexpr std::array<double, 3> kPhases = {0.0, 4.1887902047863905, 2.0943951023931953};
constexpr double kSwitchAmplitude = 380.0;
constexpr double kConducting = 1.0;
constexpr double kBlocking = 10000.0;
constexpr double kDiodeThreshold = 0.7;
constexpr int kFieldFile = 2;
constexpr int kVtkFile = 4;
constexpr int kCurrentTable = 10;
constexpr const char* kFinalValues = "final_value_linear.txt";

// Clears the system's direct-solver flag and restores its solver kind on
// every way out; the march solves with MUMPS while it is held.
class DirectSolves {
public:
    explicit DirectSolves(Fem3d_Sys* sys) : sys_(sys), method_(sys->solver_method)
    {
        // The solver kind was copied in the initialiser list, before this body overwrites it. The
        // flag is not saved: whatever it was, it is false afterwards.
        sys_->use_direct_solver = true;
        sys_->solver_method = 0;
    }
    ~DirectSolves()
    {
        sys_->use_direct_solver = false;
        sys_->solver_method = method_;
    }
    DirectSolves(const DirectSolves&) = delete;
    DirectSolves& operator=(const DirectSolves&) = delete;

private:
    Fem3d_Sys* sys_;
    int method_;
};

// A coordinate matrix flagged unsymmetric, its values freed when it goes.
struct CooMatrix {
    Fem_Matrix m;
    CooMatrix(int n, int entries)
    {
        // At least one entry is allocated, because the count can be 0: two unknowns without
        // coupling give h = 0 + 2 - 2 = 0 for C.
        m.initiation_COO(n, std::max(entries, 1));
        m.coo = true;
        m.symmetric = false;
    }
    ~CooMatrix() { m.matrix_clear(); }
    CooMatrix(const CooMatrix&) = delete;
    CooMatrix& operator=(const CooMatrix&) = delete;
};

// A square circuit matrix with `value` on its diagonal.
struct CircuitMatrix {
    std::array<std::array<double, kCircuitRows>, kCircuitRows> values{};
    // These pointers lead into this object's own values. What get() returns is valid as long as
    // the object lives, and a copy's rows would still point at the original.
    std::array<double*, kCircuitRows> rows{};
    explicit CircuitMatrix(double value)
    {
        for (int k = 0; k < kCircuitRows; ++k) {
            values[k][k] = value;
            rows[k] = values[k].data();
        }
    }
    double** get() { return rows.data(); }
};

// The symmetric image of a coordinate matrix that holds K's entries, their
// mirrors and one diagonal entry a row (`entries` in all), as M and S do:
// K's pattern and off-diagonal values with the matrix's own diagonal, whose
// LDL^T factors are half the size of the coordinate form's LU. False (image
// untouched) when the matrix is not of that form.
bool symmetric_image(const Fem_Matrix& k, const Fem_Matrix& c, int entries, Fem_Matrix& image)
{
    const int n = k.dim;
    // The image reuses K's index arrays, so K has to be in symmetric compressed-row form, counted
    // from 0, and of the same size as the coordinate matrix.
    if (!k.symmetric || k.coo || c.dim != n || k.row_start[0] != 0)
        return false;
    const int off = k.row_start[n];
    // Each stored off-diagonal entry of K appears twice and each row adds one diagonal: with n = 4
    // and off = 3 the matrix must have 10 entries.
    if (entries != 2 * off + n || entries > c.size)
        return false;
    std::vector<double> diagonal(static_cast<std::size_t>(n), 0.0);
    std::vector<char> seen(static_cast<std::size_t>(n), 0);
    int found = 0;
    for (int e = 0; e < entries; ++e) {
        // Only the diagonal is gathered and checked. The off-diagonal entries are not compared
        // with K's, so the caller has to pass a matrix that was built from this K.
        const int r = c.row_index[e];
        if (r != c.col_index[e])
            continue;
        // A second diagonal entry in a row refuses the image, since the copy below has room for
        // one value a row and the other would be lost.
        if (r < 0 || r >= n || seen[static_cast<std::size_t>(r)])
            return false;
        seen[static_cast<std::size_t>(r)] = 1;
        diagonal[static_cast<std::size_t>(r)] = c.terms[e];
        ++found;
    }
    if (found != n)
        return false;
    // Nothing is allocated or written in the image before this point, which is what leaves it
    // untouched on each false return.
    image.initiation(n, off);
    image.symmetric = true;
    std::copy(k.row_start, k.row_start + n + 1, image.row_start);
    std::copy(k.col_index, k.col_index + off, image.col_index);
    std::copy(k.terms, k.terms + off, image.terms);
    std::copy(diagonal.begin(), diagonal.end(), image.diagonal);
    return true;
}

// Solves of one coordinate matrix of the march through its symmetric image
// when it has one (its right-hand side copied in at each solve), else as
// it stands; factorised once.
class MarchSolves {
public:
    MarchSolves(Fem3d_Sys* sys, const Fem_Matrix& k, Fem_Matrix& c, int entries)
        : c_(c), symmetric_(symmetric_image(k, c, entries, *image_.get())),
          solves_(sys, symmetric_ ? image_.get() : &c)
    {
    }
    int solve(double* x)
    {
        // The caller writes its right-hand side into the coordinate matrix, but the image has a
        // separate one that the solver reads. Without this copy a solve would use an old load.
        if (symmetric_)
            std::copy(c_.rhs, c_.rhs + c_.dim, image_.get()->rhs);
        return solves_.solve(x);
    }

private:
    Fem_Matrix& c_;
    // The order of these members matters, because they are initialised as declared: the image has
    // to exist before symmetric_image fills it, and symmetric_ has to be known before solves_
    // picks its matrix.
    vd::OwnedMatrix image_;
    bool symmetric_;
    vd::RepeatedSolve solves_;
};

double circuit_voltage(double t, int k, double amplitude)
{
    // At exactly t = 0 the voltage is 0 for each phase; the bare sine would start the second at
    // -0.866 times the amplitude. At t = 0.001 and amplitude 1 the first two phases give sin(18°)
    // = 0.309 and sin(258°) = -0.978.
    return t != 0.0 ? amplitude * std::sin(kOmega * t + kPhases[static_cast<std::size_t>(k)]) : 0.0;
}

// The circuit rows of a right-hand-side update, at most the three phases.
int circuit_rows(int first, int rows)
{
    const int c = rows - first;
    // The count becomes an index into kPhases, so a fourth row would read past its end. A count of
    // 0 passes and drives nothing.
    if (c < 0 || c > static_cast<int>(kPhases.size()))
        throw yException3D(
            vd::kInputErrorType, vd::kBadInputCode,
            "field-circuit coupling: %d circuit rows (rows %d to %d); at most %zu are driven", c,
            first, rows - 1, kPhases.size());
    return c;
}

// The mesh's circuit list replaced by one entry per source, printed.
void circuits_from_sources(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    // The nodes go before the list, as the list holds the pointer to their head.
    if (mesh->circuit_list)
        delete_node_list(mesh->circuit_list->head);
    delete mesh->circuit_list;
    mesh->circuit_list = new fem_CircuitList();
    // Without a source list the count is 0 and the mesh gets an empty circuit list, not a null
    // one.
    const int n = sys->source_list ? static_cast<int>(sys->source_list->sources.size()) : 0;
    for (int i = 0; i < n; ++i) {
        auto* node = new fem_CircuitNode();
        node->printed = 1;
        mesh->circuit_list->add_circuit_port(node);
    }
}

// The mesh's arrays that pointed into the record's freed ones are nulled.
void release_record(fem3d_Solution* record, Fem3d_Mesh* mesh)
{
    // The addresses are noted before the delete, because afterwards the record can no longer be
    // asked which arrays were its own.
    const std::array<const double*, 12> owned = {record->edge,
                                                 record->edge_source,
                                                 record->edge_aux,
                                                 record->nodal,
                                                 record->nodal_source,
                                                 record->edge_imag,
                                                 record->edge_source_imag,
                                                 record->nodal_imag,
                                                 record->nodal_source_imag,
                                                 record->facet,
                                                 record->edge_aux2,
                                                 record->edge_aux3};
    record->solution_vector_delete();
    const auto forget = [&](double*& a) {
        // An array that the mesh got from elsewhere is not in the list and keeps its pointer; only
        // those that would now dangle are cleared.
        if (a && std::find(owned.begin(), owned.end(), a) != owned.end())
            a = nullptr;
    };
    fem3d_EdgeList* edges = mesh->edges;
    fem3d_PointList* points = mesh->points;
    for (double** a : {&edges->solution, &edges->source, &edges->value0, &edges->value1,
                       &edges->value2, &edges->value3, &edges->value5, &edges->solution2,
                       &edges->source2, &points->solution, &points->source, &points->solution2})
        forget(*a);
    if (mesh->facets)
        forget(mesh->facets->value0);
}

} // namespace

bool fem3d_FieldCircuit::solved(int status)
{
    // A cancelled solve sets its own flag and leaves status_ as it is, so a cancelled run still
    // returns 0. The callers stop at false in both cases and need no test of their own.
    if (status == vd::kSolveCancelled)
        cancelled_ = true;
    else if (status != 0)
        status_ = status;
    return status == 0;
}

int fem3d_FieldCircuit::fem3d_fieldcircuit(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    // Both results are reset so that the same object can run again without inheriting an earlier
    // failure or cancel.
    status_ = 0;
    cancelled_ = false;
    sys->problem_type = kMagnetostatic;
    mesh->elements->element_domain_identification(sys, mesh);
    std::printf("\n Inititation for FieldCircuit solver, fem3d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem3d_sys->forumlation=%d\n", sys->formulation);
    fem_MpiTeam::note_single_rank("the field-circuit march");
    circuits_from_sources(sys, mesh);
    set_solution();
    // Tested before the clean-up below is armed: at this point no solution arrays have been
    // allocated by this run.
    if (sol == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "field-circuit solve: the system has no solution record");
    // The record's earlier arrays go first with the mesh's pointers at them:
    // a new allocation frees them but points again only at the ones it makes.
    release_record(sol, mesh);
    sol->solution_vector_allocation(mesh, sys->problem_type);
    try {
        field_circuit_solver();
    } catch (...) {
        // vector_potential_variable_management turns this flag on before the march's own guard
        // exists. An error or a cancel in between would leave it on if it were not cleared here,
        // and likewise on the normal way out.
        sys->use_direct_solver = false;
        release_record(sol, mesh);
        delete[] solution;
        solution = nullptr;
        throw;
    }
    sys->use_direct_solver = false;
    release_record(sol, mesh);
    // The last state is in the final-value file; the object keeps nothing.
    delete[] solution;
    solution = nullptr;
    return status_;
}

void fem3d_FieldCircuit::set_solution()
{
    // The run works with the first record of the list; an empty or missing list gives null, which
    // fem3d_fieldcircuit turns into an error.
    sol = fem3d_sys->solution_list ? fem3d_sys->solution_list->head : nullptr;
}

void fem3d_FieldCircuit::field_circuit_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    vector_potential_variable_management(dofs);
    if (cancelled_)
        return;
    nonlinear_flag = false;
    vector_potential_solve_FCcoupled_equation_linear(dofs);
    // A failed or cancelled march writes no field file here. The VTK files of the steps that were
    // finished before it stay.
    if (status_ != 0 || cancelled_)
        return;
    vector_potential_solution_map();
    fem3d_RgstSolution field(fem3d_sys->case_name(), kFieldFile);
    field.sys = fem3d_sys;
    field.mesh = fem3d_mesh;
    field.open_field_file();
    field.register_two_form_field(short{-1}, 1.0, 1);
    field.close_field_file();
}

void fem3d_FieldCircuit::vector_potential_variable_management(fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    fem3d_BndcdList* bc = sys->bndcd_list;
    fem3d_FacetList* facets = mesh->facets;
    if (bc) {
        bc->add_VI_soucre_to_dirichlet(sys->source_list);
        bc->identify_conductor_facets(mesh);
    }
    // References from an earlier run are cleared before the points and edges take new ones from
    // the facet list.
    mesh->points->clear_reference();
    mesh->points->assign_cond_terminal_reference(facets);
    mesh->edges->clear_reference();
    mesh->edges->assign_cond_terminal_reference(facets);
    if (vd::report_stage(sys, "Generating cuts ...")) {
        cancelled_ = true;
        return;
    }
    std::printf("Generating cuts ...\n");
    // Cuts are built only while the mesh has no linked edges, so a mesh that already carries them
    // keeps its own.
    if (mesh->edges->n_link == 0) {
        fem3d_Cut cut;
        cut.sys = sys;
        cut.mesh = mesh;
        cut.bndcd_list = bc;
        if (mesh->domains)
            mesh->domains->conductor_group_identification(mesh);
        cut.build_cuts();
    }
    if (bc)
        bc->add_conductor_neumann(facets);
    if (vd::report_stage(sys, "Variable management ...")) {
        cancelled_ = true;
        return;
    }
    // The march solves directly: the numbering gauges the edge unknowns by
    // a tree, without which the curl-curl rows are singular.
    sys->use_direct_solver = true;
    {
        // The converted conditions go into a temporary list that lives for this one call, so the
        // system's own boundary list is not the one handed to the numbering.
        vd::LocalList local;
        if (bc)
            bc->copy_neumann_as_dirichlet_to(local.list);
        dofs.edge_element_dof_initiation(local.list, nullptr);
    }
    fem_switch_to_iterative(*sys);
    // The numbering comes first and the entries are counted on it. The march takes its vector
    // length from num_dofs and its matrix sizes from non_zero_entries.
    dofs.build_edge_element_dof();
    dofs.edge_element_non_zero_entries(nullptr);
}

void fem3d_FieldCircuit::vector_potential_solve_FCcoupled_equation_linear(fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const int n = dofs.num_dofs;
    const int stored = dofs.non_zero_entries;
    // The rows n - 2 and n - 1 are addressed directly below, so fewer than two unknowns would give
    // a negative index.
    if (n < kCircuitRows)
        throw yException3D(
            vd::kInputErrorType, vd::kBadInputCode,
            "field-circuit solve: %d unknowns, the two circuit currents need at least two", n);
    n_circuit_rows = kCircuitRows;
    std::array<double, kCircuitRows> kept{};
    val_diognal = kept.data();
    // val_diognal points at an array on this function's stack. This guard nulls the member on each
    // way out, including a throw, so that it does not outlive the array.
    struct KeptDiagonal {
        double*& member;
        ~KeptDiagonal() { member = nullptr; }
    } kept_owner{val_diognal};

    const int off_diagonal = stored - n;
    // The field matrix in full coordinate form, both triangles, without the two circuit diagonals.
    // With n = 5 and stored = 9 there are 4 off-diagonal entries, so h = 8 + 5 - 2 = 11; M and S
    // add two and get 13 = 2 * 4 + 5, the count symmetric_image asks for. T needs one entry for
    // each circuit row.
    const int h = 2 * off_diagonal + n - kCircuitRows;
    vd::OwnedMatrix k_owner;
    Fem_Matrix& K = *k_owner.get();
    K.initiation(n, off_diagonal);
    K.symmetric = true;
    CooMatrix C(n, h), M(n, h + kCircuitRows), S(n, h + kCircuitRows), T(n, kCircuitRows);
    CircuitMatrix R(kResistance), L(kInductance);

    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    // Old circuit values are zeroed before the assembly. Nodes whose index lies outside the list's
    // count are passed over.
    if (fem_CircuitList* circuits = mesh->circuit_list; circuits && circuits->values)
        for (const fem_CircuitNode* c = circuits->head; c; c = c->next)
            if (c->index >= 0 && c->index < std::max(circuits->count, 1))
                circuits->values[c->index] = 0.0;
    {
        fem3d_matrix_equation equation(sys, mesh, &K, dofs, sys->formulation);
        equation.edge_element_matrix_assembly(nullptr);
    }
    // K is kept beside its coordinate copy: its pattern is needed for the symmetric images and its
    // right-hand side at each step.
    matrix_CSR_to_COO(n, &K, &C.m);

    std::vector<double> x_prev(static_cast<std::size_t>(n), 0.0), w(x_prev), x(x_prev);
    delete[] solution;
    // Held in the member because the mapping onto the mesh reads it from there. If the march
    // throws, fem3d_fieldcircuit frees it.
    solution = new double[static_cast<std::size_t>(n)]();
    num_dofs = n;

    // The assembly returns through these the number of entries it filled in T, M and S; the
    // products, the dumps and the symmetric images below rely on these counts.
    int n_t = 0, n_m = 0, n_s = 0;
    COO_matrix_assembling_for_3d_dc(n, n, h, &n_t, &n_m, &n_s, 1.0, kTimeStep, &C.m, nullptr,
                                    R.get(), L.get(), &T.m, &M.m, &S.m);
    filed_circuit_rhs_update(0.0, n, n, &K, &M.m);
    Matrix_COO_write_to_file("matrix_T.dat", n_t, &T.m);
    Matrix_COO_write_to_file("matrix_M.dat", n_m, &M.m);

    const DirectSolves direct(sys);
    // The state at t = 0 solves M, with both circuit voltages 0. If the field rows carry no load
    // either, the solution is 0, which x_prev already holds, so the factorisation is saved.
    if (std::any_of(M.m.rhs, M.m.rhs + n, [](double v) { return v != 0.0; })) {
        MarchSolves initial(sys, K, M.m, n_m); // leaves M's values in place
        if (!solved(initial.solve(x.data())))
            return;
        x_prev = x;
    }

    fem3d_RgstSolution vtk(sys->case_name(), kVtkFile);
    vtk.sys = sys;
    vtk.mesh = mesh;
    vtk.hold_mesh_geometry(); // the march's mesh stays as it is
    fem3d_RgstSolution currents(sys->case_name(), kCurrentTable);
    currents.sys = sys;
    currents.mesh = mesh;
    std::printf("Start time iteration\n");
    currents.register_circuit_current(kSteps * kTimeStep, kTimeStep);
    // Built once before the loop. The values of S must not change from here on; only its
    // right-hand side is rewritten at each step.
    MarchSolves factors(sys, K, S.m, n_s);
    for (int k = 1; k <= kSteps; ++k) {
        // Computed from k and not summed up, so rounding does not build up. The last step, k = 20,
        // is at 0.02 s, one full period at 50 Hz.
        const double t = k * kTimeStep;
        // The load is built with += below, so what the last step left has to be cleared first.
        std::fill(S.m.rhs, S.m.rhs + n, 0.0);
        std::fill(x.begin(), x.end(), 0.0);
        std::fill(w.begin(), w.end(), 0.0);
        // T holds the inductances, so w is L times the previous current and dividing by the step
        // gives the backward Euler term: a current of 0.5 A adds 0.5 / 0.001 = 500 to its row.
        T.m.mat_vec_COO(n_t, x_prev.data(), w.data());
        for (int r = 0; r < n; ++r)
            S.m.rhs[r] += w[static_cast<std::size_t>(r)] / kTimeStep;
        std::printf("time=%f\n", t);
        // M's right-hand side serves as scratch space for the load at time t, which is then added
        // to the history term in S.
        std::fill(M.m.rhs, M.m.rhs + n, 0.0);
        filed_circuit_rhs_update(t, n, n, &K, &M.m);
        for (int r = 0; r < n; ++r)
            S.m.rhs[r] += M.m.rhs[r];
        if (!solved(factors.solve(x.data())))
            return;
        std::printf("current1=%f  current2=%f  \n", x[static_cast<std::size_t>(n - 2)],
                    x[static_cast<std::size_t>(n - 1)]);
        currents.write_transient_current(x.data(), n - kCircuitRows, kCircuitRows);
        // The new state is saved before the next pass clears x; the next history term is formed
        // from it.
        x_prev = x;
        std::copy(x.begin(), x.end(), solution);
        // The state goes onto the mesh before the VTK calls, since these are given only field
        // numbers and not the vector.
        vector_potential_solution_map();
        vtk.open_field_file_vtk(k);
        vtk.register_mesh_vtk();
        vtk.register_one_form_field_dc_vtk(short{-1}, 1.0, 0);
        vtk.register_two_form_field_vtk(short{2}, -1.0);
        vtk.close_field_file();
    }
    currents.close_field_file();

    std::FILE* out = std::fopen(kFinalValues, "w");
    if (out == nullptr) {
        std::printf("Error: can not open %s!\n", kFinalValues);
        throw yException3D(vd::kRunFileType, vd::kOutputFileCode,
                           "field-circuit solve: can not open %s", kFinalValues);
    }
    for (int r = 0; r < n; ++r)
        std::fprintf(out, "%e  \n", solution[r]);
    // Output is buffered, so a full disk may show up only when the file is closed; the result of
    // the close is therefore checked.
    const bool written = std::fclose(out) == 0;
    if (!written)
        throw yException3D(vd::kRunFileType, vd::kOutputFileCode,
                           "field-circuit solve: writing %s failed", kFinalValues);
}

void fem3d_FieldCircuit::filed_circuit_rhs_update(double t, int n, int rows, Fem_Matrix* source,
                                                  Fem_Matrix* target)
{
    // n_circuit_rows has to be set before this call, as the march does. With n = rows = 10 and two
    // circuits, rows 0 to 7 are copied from the source and rows 8 and 9 are overwritten with the
    // voltages of unit amplitude.
    const int first = n - n_circuit_rows;
    const int c = circuit_rows(first, rows);
    for (int r = 0; r < first; ++r)
        target->rhs[r] = source->rhs[r];
    for (int k = 0; k < c; ++k)
        target->rhs[first + k] = circuit_voltage(t, k, 1.0);
}

void fem3d_FieldCircuit::filed_circuit_rhs_res_update(double t, int nf, int n, Fem_Matrix* source,
                                                      Fem_Matrix* target, double** resistance)
{
    const int c = circuit_rows(nf, n);
    for (int r = 0; r < nf; ++r)
        target->rhs[r] = source->rhs[r];
    for (int k = 0; k < c; ++k) {
        const double v = circuit_voltage(t, k, kSwitchAmplitude);
        // Each phase acts as a switch with a threshold of 0.7. At t = 0.001 the first is at 380 *
        // 0.309 = 117.4 and gets resistance 1, the second at -371.7 and gets 10000. At t = 0 the
        // resistances stay as the caller set them.
        if (t != 0.0)
            resistance[k][k] = v > kDiodeThreshold ? kConducting : kBlocking;
        target->rhs[nf + k] = v;
    }
}

void fem3d_FieldCircuit::vector_potential_solution_map()
{
    // Writes the dump and sets the mesh's edge values from the member solution, which therefore
    // has to be filled before the call.
    std::ofstream out = vd::open_output_file(fem3d_sys->primal_solution_name);
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_edge_solution_dump(out, solution);
}

void fem3d_FieldCircuit::vector_potential_equation_setup(Fem_Matrix* m, fem3d_DofList& dofs,
                                                         int iteration, int)
{
    const int n = dofs.num_dofs;
    m->initiation(n, dofs.non_zero_entries - n);
    m->symmetric = true;
    // Passes count from 1. Only the first clears the mesh's potentials; clearing them later would
    // wipe the state that the last pass mapped and around which the Newton matrix is assembled.
    if (iteration == 1) {
        fem3d_mesh->edges->reset_solution();
        fem3d_mesh->points->reset_solution();
        fem3d_mesh->points->reset_source();
    }
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, m, dofs, fem3d_sys->formulation);
    if (iteration == 1) {
        equation.edge_element_matrix_assembly(nullptr);
        return;
    }
    // The pass number is set before the assembly, and the caller must have mapped its latest
    // solution onto the mesh by then.
    equation.set_nl_step(iteration);
    equation.edge_element_non_linear_matrix_assembly(-1);
}

void fem3d_FieldCircuit::update_nl_Matrix_M(Fem_Matrix* m, fem3d_DofList& dofs, int iteration)
{
    vector_potential_equation_setup(m, dofs, iteration, 0);
}

void fem3d_FieldCircuit::scalar_potential_equation_setup(Fem_Matrix* m, fem3d_DofList& dofs,
                                                         int iteration)
{
    const int n = dofs.num_dofs;
    m->initiation(n, dofs.non_zero_entries - n);
    m->symmetric = true;
    // As with the edge unknowns, pass 1 starts from cleared potentials and assembles the linear
    // system; later passes must keep what is on the points.
    if (iteration == 1) {
        fem3d_mesh->edges->reset_solution();
        fem3d_mesh->points->reset_solution();
        fem3d_mesh->points->reset_source();
    }
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, m, dofs, fem3d_sys->formulation);
    if (iteration == 1) {
        equation.nodal_element_matrix_assembly(-1.0, true, nullptr);
        return;
    }
    // The Newton system of the increment at the potentials the caller
    // mapped onto the points after the last pass.
    equation.set_nl_step(iteration);
    equation.nodal_element_non_linear_matrix_assembly();
}

void fem3d_FieldCircuit::vector_potential_solve_equation(fem3d_DofList& dofs)
{
    vd::OwnedMatrix owner;
    Fem_Matrix& m = *owner.get();
    vector_potential_equation_setup(&m, dofs, 1, 0);
    num_dofs = dofs.num_dofs;
    // Nothing below reads x; it is there to hold the storage behind solution during this call,
    // which is why the result is mapped before the return.
    const vd::OwnedVector x(solution, num_dofs);
    if (vd::report_stage(fem3d_sys, "Solving matrix equation ...")) {
        cancelled_ = true;
        return;
    }
    if (!solved(vd::solve_linear(fem3d_sys, &m, solution)))
        return;
    vector_potential_solution_map();
}

void fem3d_FieldCircuit::vector_potential_solve_nl_equation(fem3d_DofList& dofs)
{
    constexpr int kPasses = 20;
    constexpr double kTolerance = 1e-6;
    const int n = dofs.num_dofs;
    num_dofs = n;
    const vd::OwnedVector x(solution, n);
    std::vector<double> dx(static_cast<std::size_t>(n), 0.0);
    std::printf("nonlinear iteration=%d\n", 1);
    const std::string folder = fem3d_sys->project_folder;
    // Starts above the tolerance so that the first pass is entered.
    double error = 1.0;
    for (int i = 1; i <= kPasses && error >= kTolerance; ++i) {
        // Each pass gets a new matrix, freed at the end of the pass, because the setup allocates
        // its arrays afresh.
        vd::OwnedMatrix owner;
        Fem_Matrix& m = *owner.get();
        vector_potential_equation_setup(&m, dofs, i, 0);
        if (i == 1) {
            m.matrix_print(folder.c_str());
            m.rhs_print(folder.c_str());
        }
        if (vd::report_stage(fem3d_sys, "Solving matrix equation ...")) {
            cancelled_ = true;
            return;
        }
        std::fill(dx.begin(), dx.end(), 0.0);
        if (!solved(vd::solve_linear(fem3d_sys, &m, dx.data())))
            return;
        // Each solve gives an increment. From a zero start pass 1 makes the solution equal to dx,
        // so its error is 1 and at least a second pass follows unless everything is 0.
        for (int j = 0; j < n; ++j)
            solution[j] += dx[static_cast<std::size_t>(j)];
        // Mapped before the next pass, whose matrix is assembled at the values on the mesh.
        vector_potential_solution_map();
        if (i == 1)
            if (std::FILE* out = std::fopen((folder + "/solution").c_str(), "w")) {
                std::fprintf(out, " dim = %d\n", n);
                for (int j = 0; j < n; ++j)
                    std::fprintf(out, " i=%d, dig=%e\n", j, solution[j]);
                std::fclose(out);
            }
        // These are sums of squares, so the tolerance of 1e-6 means a relative change of 1e-3: an
        // increment of norm 0.002 on a solution of norm 1 gives 4e-6 and goes on, one of 0.0009
        // gives 8.1e-7 and stops. Starting dx_max at -1 lets the first entry count even when it is
        // 0.
        double step = 0.0, size = 0.0, dx_max = -1.0;
        int i_max = 0;
        for (int j = 0; j < n; ++j) {
            const double d2 = dx[static_cast<std::size_t>(j)] * dx[static_cast<std::size_t>(j)];
            step += d2;
            size += solution[j] * solution[j];
            if (d2 > dx_max) {
                dx_max = d2;
                i_max = j;
            }
        }
        // A pass with nothing to solve (no increment, no solution) has converged.
        error = size > 0.0 ? step / size : (step > 0.0 ? 1.0 : 0.0);
        std::printf("iteration %d, error = %e\n", i, error);
        std::printf("i_max = %d, dx_max = %e, x_max = %e\n", i_max, std::max(dx_max, 0.0),
                    n > 0 ? solution[i_max] * solution[i_max] : 0.0);
        // Running out of passes is a warning only: status_ is not set and the last state stays
        // mapped on the mesh.
        if (i == kPasses && error >= kTolerance)
            std::printf(
                "Warning: the field-circuit Newton solve stopped after %d passes at error %e\n", i,
                error);
    }
}

void fem3d_FieldCircuit::scalar_potential_solution_map()
{
    std::ofstream out = vd::open_output_file(fem3d_sys->dual_solution_name);
}

void fem3d_FieldCircuit::e_oriented_variable_management(fem3d_DofList& dofs)
{
    // The work is done by the transient solver's routine on a temporary object that borrows this
    // object's system, mesh and log; the numbering comes back in dofs.
    fem3d_MagnetoDynamicTransient shared;
    shared.fem3d_sys = fem3d_sys;
    shared.fem3d_mesh = fem3d_mesh;
    shared.log_file = log_file;
    shared.e_oriented_variable_management(dofs);
}

void fem3d_FieldCircuit::nonlinear_test()
{
    fem3d_MagnetoDynamicTransient shared;
    shared.fem3d_sys = fem3d_sys;
    shared.fem3d_mesh = fem3d_mesh;
    shared.nonlinear_test();
}

void fem3d_FieldCircuit::load_primal_solution()
{
    // The local owner holds the file, and the member only lends the handle to the reader; it is
    // nulled again before the owner goes. sol must have been set by set_solution beforehand.
    const vd::OwnedFile f = vd::open_solution_file(fem3d_sys->primal_solution_name);
    file = f.get();
    sol->read_edge_solution(file, fem3d_mesh);
    file = nullptr;
}

void fem3d_FieldCircuit::load_dual_solution()
{
    const vd::OwnedFile f = vd::open_solution_file(fem3d_sys->dual_solution_name);
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    // The edge values of an earlier solution are zeroed first, so that they do not remain beside
    // the nodal solution read below.
    if (edges->solution)
        for (const fem3d_Edge* e = edges->head; e; e = e->next)
            if (e->id >= 0 && e->id < edges->count)
                edges->solution[e->id] = 0.0;
    file = f.get();
    sol->read_nodal_solution(file, fem3d_mesh);
    file = nullptr;
}

// Grows a tree over the candidate edges by giving joined points a common label. Edges 0-1, 2-3,
// 1-2 and 0-3 in that order make the groups 2 and 3, merge them into 3, and leave out the last
// edge, whose ends already agree.
void fem3d_FieldCircuit::build_tree(int candidate)
{
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    fem3d_PointList* points = fem3d_mesh->points;
    // A point label of 0 means not reached yet. New groups count from 2, so they do not mix with
    // points that the caller labelled 1 beforehand, which act as one group already joined.
    int next_label = 2;
    int unknown = 0, branches = 0;
    for (fem3d_Edge* e = edges->head; e; e = e->next) {
        if (e->label != candidate)
            continue;
        ++unknown;
        fem3d_Point* a = e->p[0];
        fem3d_Point* b = e->p[1];
        if (a->label == 0 && b->label == 0) {
            a->label = b->label = next_label++;
        } else if (a->label == 0 || b->label == 0) {
            (a->label == 0 ? a : b)->label = a->label == 0 ? b->label : a->label;
        } else if (a->label != b->label) {
            // Both labels are copied first, because the loop also relabels a itself; comparing
            // with a->label would stop matching from there on.
            const int from = a->label, to = b->label;
            for (fem3d_Point* p = points->head; p; p = p->next)
                if (p->label == from)
                    p->label = to;
        } else {
            // Both ends are in the same group, so this edge would close a loop: it keeps its label
            // and its value.
            continue;
        }
        // A tree edge leaves the candidates and its value is fixed at 0. The guard passes over ids
        // outside the solution array.
        e->label = 1;
        if (edges->solution && e->id >= 0 && e->id < edges->count)
            edges->solution[e->id] = 0.0;
        ++branches;
    }
    // The first number counts all candidates, tree edges included: the example of four edges
    // prints 4 and 3, which leaves one free unknown.
    std::printf(" number of unknown edges: %d\n", unknown);
    std::printf(" number of tree branches: %d\n", branches);
}
