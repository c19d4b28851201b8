// The field-circuit solver object: special members, the entry that picks
// the coupled solve, the solution loads and the nonlinear marks. The solves
// number and assemble under symmetric storage (restored afterwards), since
// the field block is mirrored into coordinate form from its upper triangle.
#include "fem2d_FieldCircuit.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_IterativeSettings.h"
#include "fem_Material.h"
#include "fem_Motion.h"
#include "yException2D.h"

#include "circuits/detail/field_circuit_data.h"
#include "detail/error_codes.h"
#include "detail/record_chain.h"
#include "detail/unsupported_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Prepares and starts the coupled field-circuit solve and manages the memory it works in.
// fem2d_fieldcircuit checks the mesh and the solution record, readies the first record and sets
// the nonlinear flag; field_circuit_solver then fixes the circuit depth, sets up the storage and
// the numbering and picks the solve. The object owns its step arrays, link matrix and voltage file
// name, which the small release helpers free for both the destructor and the assignment. System,
// mesh and solution record are only pointed to.
constexpr int kThicknessType = 11;
constexpr int kThicknessCode = 30;

// The coupled steps mirror the symmetric field block into coordinate form,
// and their field assembly has no velocity term.
constexpr const char* kVelocityTerm = "Field-circuit solver: the coupled steps take a symmetric "
                                      "field block without a velocity term; domain %d "
                                      "moves with the velocity of motion %d";

// Closes a file on every way out of a scope, also when a reader throws. unique_ptr does not call
// its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using SolutionFile = std::unique_ptr<std::FILE, FileCloser>;

char* copy_text(const char* text)
{
    if (!text)
        return nullptr;
    // One byte more for the terminator: "ab" takes 3. The caller owns the copy and must free it
    // with delete[].
    const std::size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

// A null source or a count of zero or less gives null, so an array allocated for zero unknowns is
// copied as null and not as its single spare element.
double* copy_values(const double* values, int n)
{
    if (!values || n <= 0)
        return nullptr;
    double* copy = new double[static_cast<std::size_t>(n)];
    std::copy(values, values + n, copy);
    return copy;
}

// Looks up the first domain with a velocity term only to name it in the message; -1 stands in
// where no such domain or no motion is found. The mesh must have a domain list.
[[noreturn]] void refuse_velocity_term(const Fem2d_Mesh& mesh)
{
    const fem2d_Domain* d = mesh.domains->head;
    while (d && !d->lorenz())
        d = d->next;
    const fem_Motion* m = d ? d->motion : nullptr;
    throw yException2D(planix_detail::kUnsupportedInputType, planix_detail::kUnsupportedInputCode,
                       kVelocityTerm, d ? d->id : -1, m ? m->kind : -1);
}

SolutionFile open_solution_file(const char* path)
{
    SolutionFile f(std::fopen(path, "r"));
    if (!f)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "field-circuit solver: cannot open the solution file %s", path);
    return f;
}

} // namespace

fem2d_FieldCircuit::fem2d_FieldCircuit() = default;

fem2d_FieldCircuit::~fem2d_FieldCircuit()
{
    close_voltage_file();
    delete[] voltage_file_name;
    free_link_matrix();
    free_step_arrays();
}

fem2d_FieldCircuit& fem2d_FieldCircuit::operator=(const fem2d_FieldCircuit& other)
{
    if (this == &other)
        return *this;
    // All copies are made before any member changes, so an allocation that throws leaves the
    // target's members as they were.
    std::unique_ptr<char[]> name(copy_text(other.voltage_file_name));
    std::unique_ptr<double[]> field(copy_values(other.field_x, other.num_field_dofs));
    std::unique_ptr<double[]> coupled(copy_values(other.coupled_x, other.num_unknowns));
    double** links = nullptr;
    if (other.link_matrix) {
        const int cols = std::max(other.n_cuts, 0);
        // The matrix has one row more than it has columns: 2 cuts give 3 rows of 2 values. With no
        // cuts there is one row with a single zero, so that the row pointer is valid, and nothing
        // is copied into it.
        links = new double*[static_cast<std::size_t>(cols) + 1];
        for (int r = 0; r <= cols; ++r) {
            links[r] = new double[static_cast<std::size_t>(cols > 0 ? cols : 1)]();
            std::copy(other.link_matrix[r], other.link_matrix[r] + cols, links[r]);
        }
    }
    // Must run while n_cuts still holds the target's own value, because the number of rows to free
    // comes from it; the new value is taken over further down.
    free_link_matrix();
    free_step_arrays();
    delete[] voltage_file_name;
    fem2d_sys = other.fem2d_sys;
    fem2d_mesh = other.fem2d_mesh;
    solution_file = nullptr;
    voltage_file = nullptr;
    voltage_file_name = name.release();
    write_voltage = other.write_voltage;
    num_dofs = other.num_dofs;
    field_x = field.release();
    coupled_x = coupled.release();
    time = other.time;
    nonlinear_flag = other.nonlinear_flag;
    diode_flag = other.diode_flag;
    end_time = other.end_time;
    theta = other.theta;
    num_field_dofs = other.num_field_dofs;
    num_unknowns = other.num_unknowns;
    time_step = other.time_step;
    n_cuts = other.n_cuts;
    link_matrix = links;
    solution = other.solution;
    circuit_depth_ = other.circuit_depth_;
    return *this;
}

// Returns 0 on completion; the checks here report failure by exception. The domain and triangle
// check has to come first, as the steps after it use both without asking.
int fem2d_FieldCircuit::fem2d_fieldcircuit(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    if (!mesh || !mesh->domains || !mesh->triangles)
        throw yException2D(planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
                           "Field-circuit solver: the mesh has no domains or triangles");
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    std::printf("\n Inititation for FieldCircuit solver, fem2d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    std::printf("load BH curve...\n");
    fem2d_SolutionList* list = sys->solution_list;
    if (!list || !list->first)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Field-circuit solver: the system has no solution record");
    list->allocate_labels(std::vector<fem_Param*>(sys->parameters));
    // The first record is used again on a repeated run, with its sample set back to 0 and its
    // vectors allocated anew for this mesh and circuit list.
    solution = list->first;
    planix_detail::release_records_after(solution);
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, sys->circuit_list);
    // The flag is found afresh on each run, and one nonlinear domain is enough to set it.
    nonlinear_flag = false;
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->is_nonlinear()) {
            nonlinear_flag = true;
            break;
        }
    fem_switch_to_iterative(*sys);
    field_circuit_solver();
    return 0;
}

// Needs nonlinear_flag set beforehand, as it chooses between the linear and the nonlinear solve. A
// velocity term is refused before anything is numbered or assembled.
void fem2d_FieldCircuit::field_circuit_solver()
{
    Fem2d_Sys* sys = fem2d_sys;
    if (sys->lorentz_motion)
        refuse_velocity_term(*fem2d_mesh);
    take_circuit_depth();
    // Has to stand before the DOF list, which is numbered under this storage. Locals are destroyed
    // in reverse order, so the list goes first and the storage guard after it, also when a solve
    // throws.
    const planix_circuits::SymmetricStorage symmetric(sys);
    fem2d_DofList list(sys, fem2d_mesh);
    vector_potential_variable_management(list);
    diode_flag = false;
    if (!nonlinear_flag && !diode_flag)
        vector_potential_solve_FCcoupled_equation_linear(list);
    else if (!nonlinear_flag)
        vector_potential_solve_FCcoupled_diode_equation_former(list);
    else if (!diode_flag)
        vector_potential_solve_nl_FCcoupled_equation(list);
    else
        vector_potential_solve_nl_FCcoupled_diode_equation(list);
}

void fem2d_FieldCircuit::take_circuit_depth()
{
    const double thickness = fem2d_sys->thickness;
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // values.
    if (!(thickness > 0.0))
        throw yException2D(kThicknessType, kThicknessCode,
                           "Field-circuit solver: the thickness %e must be positive", thickness);
    // The thickness is given in mesh units: 50 with a unit of 0.001 gives a depth of 0.05.
    circuit_depth_ = thickness * fem2d_mesh->unit;
}

// Gives null when the system has no solution list; the two load functions refuse to run on that.
void fem2d_FieldCircuit::set_solution()
{
    solution = fem2d_sys->solution_list ? fem2d_sys->solution_list->first : nullptr;
}

void fem2d_FieldCircuit::load_primal_solution()
{
    if (!solution)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "field-circuit solver: no solution record to load into");
    SolutionFile f = open_solution_file(fem2d_sys->primal_solution_name);
    // The member only borrows the handle, which f closes on return; it is set back to null once
    // the read is done.
    solution_file = f.get();
    solution->read_edge_solution(solution_file, fem2d_mesh);
    solution_file = nullptr;
}

void fem2d_FieldCircuit::load_dual_solution()
{
    if (!solution)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "field-circuit solver: no solution record to load into");
    // The primal load reads edge values; this one resets the edges' solution and then reads nodal
    // values.
    fem2d_mesh->edges->reset_solution();
    SolutionFile f = open_solution_file(fem2d_sys->dual_solution_name);
    solution_file = f.get();
    solution->read_nodal_solution(solution_file, fem2d_mesh);
    solution_file = nullptr;
}

// Only sets marks and never clears one: a domain already marked stays so even if its material has
// no BH points. Domains without a material are passed over.
void fem2d_FieldCircuit::nonlinear_test()
{
    for (fem2d_Domain* d = fem2d_mesh->domains->head; d; d = d->next)
        if (d->material && d->material->bh_count != 0)
            d->set_nonlinear();
}

void fem2d_FieldCircuit::free_link_matrix()
{
    if (!link_matrix)
        return;
    // Frees n_cuts + 1 rows, so n_cuts must not change between allocation and release. The pointer
    // is cleared below, which makes a second call harmless.
    for (int r = 0; r <= n_cuts; ++r)
        delete[] link_matrix[r];
    delete[] link_matrix;
    link_matrix = nullptr;
}

void fem2d_FieldCircuit::close_voltage_file()
{
    // fclose must not be given a null pointer, and clearing the member keeps a second call from
    // closing the stream twice.
    if (voltage_file)
        std::fclose(voltage_file);
    voltage_file = nullptr;
}

// n counts the field unknowns and N all coupled ones. With n = 5 and N = 8, field_x gets 5 zeros
// and coupled_x gets 8; a size of zero still gets one element, so neither pointer is null. The
// assignment copies by the two counts stored at the end, so they must match the arrays.
void fem2d_FieldCircuit::allocate_step_arrays(int n, int N)
{
    free_step_arrays();
    coupled_x = new double[static_cast<std::size_t>(N > 0 ? N : 1)]();
    renew_field_x(n);
    num_field_dofs = n;
    num_unknowns = N;
}

// Discards the old values and starts again from zeros. num_field_dofs is not updated here, so an n
// that differs from it needs the count changed as well.
void fem2d_FieldCircuit::renew_field_x(int n)
{
    release_field_x();
    field_x = new double[static_cast<std::size_t>(n > 0 ? n : 1)]();
}

// Drops the field vector alone and leaves coupled_x in place.
void fem2d_FieldCircuit::release_field_x()
{
    delete[] field_x;
    field_x = nullptr;
}

void fem2d_FieldCircuit::free_step_arrays()
{
    delete[] coupled_x;
    coupled_x = nullptr;
    release_field_x();
}
