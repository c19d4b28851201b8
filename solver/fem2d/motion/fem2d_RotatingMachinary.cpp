// The rotating-machine entry and the building blocks its solvers share:
// point references, the three mortar numberings, side-matrix assembly,
// the map of a coupled solution onto the mesh (slave interface points from
// the projected master values), the energies and the common B-H curve of
// the nonlinear domains.
#include "fem2d_RotatingMachinary.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_CouplingList.h"
#include "fem2d_DirectCurrent.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Energy.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Mortar.h"
#include "fem2d_MortarNode.h"
#include "fem2d_Parser.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_IterativeSettings.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/owned_matrix.h"
#include "motion/detail/reduced_projection.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr const char* kFrequencyLine = " Frequency: %e\n";
constexpr const char* kDepthLine = " Domain %d: penetration depth: %e\n";
constexpr const char* kInitiationLine =
    "\n Inititation for Rotating Machine, fem2d_sys->problem_type=%d\n";
constexpr const char* kFormulationLine = " fem2d_sys->forumlation=%d\n";
constexpr const char* kDualNotSupported = "Dual formulation is not supported here";
constexpr const char* kBuildDofs = "Build local and global dofs ...\n";
constexpr const char* kNonZeroEntries = "Performing fem2d_nodal_element_non_zero_entries()\n";
constexpr const char* kNoCurveFile = "Warning: the B-H curve file %s cannot be opened; the "
                                     "nonlinear materials keep their own curves\n";
constexpr double kTwoPi = 6.283185307179586;
// Size of the local curve arrays in set_domain_nonlinear, and so the limit on the points of a
// curve file.
constexpr int kCurveCapacity = 100;
constexpr short kConductivity = 1;
constexpr short kPermeability = 2;
constexpr int kCurrentSource = 1;
constexpr int kCurrentDensitySource = 4;
constexpr int kSplineOfPoints = 1;

// Decides whether formulation 1 needs the direct-current pre-solve. Null entries and other source
// types are passed over.
bool has_current_source(const Fem2d_Sys& sys)
{
    if (!sys.source_list)
        return false;
    for (const fem_Source* s : sys.source_list->sources)
        if (s && (s->type() == kCurrentSource || s->type() == kCurrentDensitySource))
            return true;
    return false;
}

void print_penetration_depths(const Fem2d_Mesh& mesh, double frequency)
{
    if (!mesh.domains)
        return;
    for (fem2d_Domain* d = mesh.domains->head; d; d = d->next) {
        if (!d->is_conductor() || !d->material)
            continue;
        const double sigma = d->material->get_material(kConductivity);
        const double mu = d->material->get_material(kPermeability);
        // The depth is sqrt(2 / (omega mu sigma)), with mu used as the material returns it. For 50
        // Hz, sigma 5.8e7 and mu 1.2566e-6 this prints about 9.35e-3. The value is only printed,
        // not stored.
        std::printf(kDepthLine, d->id, std::sqrt(2.0 / (kTwoPi * frequency * mu * sigma)));
    }
}

// The first solution of the list; an empty list gets one, allocated.
fem2d_Solution* first_solution(Fem2d_Sys& sys, Fem2d_Mesh* mesh)
{
    // A new list or record is stored in the system, so later calls find the same one. clear_data
    // does not delete it.
    if (!sys.solution_list)
        sys.solution_list = new fem2d_SolutionList();
    fem2d_SolutionList& list = *sys.solution_list;
    if (!list.first) {
        list.first = list.last = new fem2d_Solution();
        list.first->solution_vector_allocation(mesh, sys.problem_type, nullptr);
    }
    return list.first;
}

// Side 1 is the slave side; a point without a mortar node is on neither side.
bool is_slave_side(const fem2d_Point& p)
{
    return p.mortar_node && p.mortar_node->mortar_link_side() == 1;
}

// The slave value index of p, or -1 when p takes no projected value.
int slave_index(const fem2d_Point& p, int ns)
{
    if (!is_slave_side(p))
        return -1;
    // The second mechanical number indexes the projected slave values. The range check keeps
    // unnumbered points from reading outside the array of ns values.
    const int j = p.mech_dof_numbers[1];
    return j >= 0 && j < ns ? j : -1;
}

// Linked points take their value times the link factor: with a factor of -1, a solved 0.3 is
// stored as -0.3. Points without a link keep their sign.
double periodic_sign(const fem2d_Point& p)
{
    return p.link ? p.link->factor : 1.0;
}

// ns of the coupling whose numbers the mesh carries, 0 without one.
int slave_count(const Fem2d_Sys* sys)
{
    // Only the first coupling of the list counts. A result of 0 makes slave_index return -1 for
    // every point, so the slave values are then never read.
    const fem2d_Coupling* c = sys && sys->coupling_list ? sys->coupling_list->head : nullptr;
    return c ? c->num_slave_dofs() : 0;
}

// n must be the row count used at allocation. The pointer is taken by reference and set to null,
// so a second call does nothing.
template <class Row> void delete_rows(Row**& rows, int n)
{
    if (!rows)
        return;
    for (int i = 0; i < n; ++i)
        delete[] rows[i];
    delete[] rows;
    rows = nullptr;
}

} // namespace

// Prepares the mesh and the solution record, then hands over to the solver of the chosen
// formulation. Returns 1 for the dual formulation 2, which is not solved, and 0 otherwise.
int fem2d_RotatingMachinary::fem2d_rotatingMachine_magneto_dynamic(Fem2d_Sys* sys_,
                                                                   Fem2d_Mesh* mesh_, int n)
{
    sys = sys_;
    mesh = mesh_;
    result_stream = sys->result_stream;
    frequency = sys->frequency;
    std::printf(kFrequencyLine, frequency);
    print_penetration_depths(*mesh, frequency);
    if (sys->formulation == 1 && has_current_source(*sys)) {
        // The pre-solve runs as a direct-current problem; the caller's
        // problem type and formulation are put back after it.
        const int problem_type = sys->problem_type;
        const int formulation = sys->formulation;
        sys->problem_type = 1;
        sys->formulation = 0;
        // The domain identification depends on the problem type, so it runs here for the pre-solve
        // and again below once the caller's type is back.
        mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
        fem2d_DirectCurrent pre_solve;
        pre_solve.fem2d_direct_current(sys, mesh);
        sys->problem_type = problem_type;
        sys->formulation = formulation;
    }
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    // Linking is done only for mortars whose slave side was generated, and after the final domain
    // identification.
    if (sys->bndcd_list)
        for (fem2d_Mortar* m = sys->bndcd_list->mortar_head; m; m = m->next)
            if (m->slave_generated())
                mesh->triangles->link_mortar_slave(mesh->domains, sys->bndcd_list);
    std::printf(kInitiationLine, sys->problem_type);
    std::printf(kFormulationLine, sys->formulation);
    solution = first_solution(*sys, mesh);
    if (sys->formulation == 0 || sys->formulation == 2) {
        fem_switch_to_iterative(*sys);
        if (sys->formulation == 2) {
            std::printf("%s", kDualNotSupported);
            return 1;
        }
        // The nonlinear flag and the common curve have to be in place before the solver starts.
        set_domain_nonlinear();
        e_oriented_solver_mortar_ms(n);
        return 0;
    }
    if (sys->formulation == 1) {
        fem_switch_to_iterative(*sys);
        h_oriented_solver_mortar(n);
    }
    return 0;
}

fem2d_RotatingMachinary::~fem2d_RotatingMachinary()
{
    clear_data();
}

// Releases what the object owns and resets the pointers, so it can run more than once; the
// destructor relies on it as well.
void fem2d_RotatingMachinary::clear_data()
{
    // The current solution may be the step record deleted below. It is dropped first so that no
    // dangling pointer remains, while a record held by the system's list stays in use.
    if (solution == step_record_)
        solution = nullptr;
    delete kept_values_; // the mesh reads the arrays it read before the single steps
    kept_values_ = nullptr;
    delete step_record_;
    step_record_ = nullptr;
    delete[] force_domain_ids;
    force_domain_ids = nullptr;
    num_force_domains = 0;
    first_call = true;
    planix_detail::delete_matrix(moving_matrix);
    planix_detail::delete_matrix(stationary_matrix);
    planix_detail::delete_matrix(coupled_matrix);
    // The row counts must still be those of the allocation: the projection and the master-slave
    // matrix have one row per master unknown, the slave mass matrix one per slave unknown.
    delete_rows(projection, num_master);
    delete_rows(master_slave, num_master);
    delete_rows(slave_mass, num_slave);
    // An x that this object does not own is left alone, pointer included.
    if (owns_x_) {
        delete[] x;
        x = nullptr;
        owns_x_ = false;
    }
    delete[] slave_values;
    slave_values = nullptr;
}

void fem2d_RotatingMachinary::assign_point_references()
{
    fem2d_PointList* points = mesh->points;
    points->assign_mortar_reference(mesh->edges, sys->bndcd_list);
    points->assign_master_slave_reference(mesh->edges, sys->bndcd_list);
    points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
}

// Numbers the unknowns of the coupling and counts its matrix entries, working on a copy of the
// mortar, matching and Dirichlet conditions rather than on the system's own list.
void fem2d_RotatingMachinary::e_oriented_variable_management(fem2d_Coupling* c)
{
    std::printf("%s", kBuildDofs);
    fem2d_BndcdList local;
    // Releases the copy on every way out, including an exception from the coupling. The coupling
    // must therefore not keep pointers into the copied list after this method returns.
    struct Release {
        fem2d_BndcdList& list;
        ~Release() { list.delete_bndcd_list(); }
    } release{local};
    sys->bndcd_list->copy_mortar_to(&local);
    sys->bndcd_list->copy_matching_to(&local);
    sys->bndcd_list->copy_dirichlet_to(&local);
    c->mortar_dof_initiation(&local);
    c->build_mortar_dof();
    std::printf("%s", kNonZeroEntries);
    // Needs the numbering built just above, since the entries are counted per unknown.
    c->mortar_non_zero_entries();
}

// Both formulations share one numbering.
void fem2d_RotatingMachinary::h_oriented_variable_management(fem2d_Coupling* c)
{
    e_oriented_variable_management(c);
}

// Step 1 assembles the linear system, with the time term when eddy currents are on. Any other step
// assembles the nonlinear form, and value is then not used.
void fem2d_RotatingMachinary::e_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list,
                                                        int step, bool, double value)
{
    const int n = list.num_dofs();
    // The list counts the diagonal among its entries, whereas the matrix wants them apart: 5
    // unknowns with 17 entries give 12 off the diagonal.
    const int off_diagonal = list.non_zero_entries() - n;
    // Existing row starts mean that the matrix already has its pattern from an earlier assembly.
    if (matrix->row_start) {
        matrix->matrix_clear_value(); // a reassembly replaces the values of the kept pattern
        matrix->initiation_value(n, off_diagonal);
    } else {
        matrix->initiation(n, off_diagonal);
    }
    if (eddy_current) {
        matrix->matrix2_clear();
        matrix->initiation2(n, off_diagonal);
    }
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, eddy_current ? 4 : 1, true);
    if (step == 1) {
        equation.vector_potential_matrix_assembly(value, true, nullptr);
        if (eddy_current)
            equation.eddy_current_time_term_matrix_assembly();
        return;
    }
    equation.set_nl_step(step);
    equation.vector_potential_non_linear_matrix_assembly(-1.0, 0, nullptr);
}

// Unlike the e-oriented set-up, this sets up both matrices from the start on each call. The second
// one is prepared for the time term assembled last.
void fem2d_RotatingMachinary::h_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    mesh->points->reset_source();
    const int n = list.num_dofs();
    const int off_diagonal = list.non_zero_entries() - n;
    matrix->initiation(n, off_diagonal);
    matrix->initiation2(n, off_diagonal);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, 3, true);
    equation.vector_potential_matrix_assembly(0.0, true, nullptr);
    equation.nodal_element_time_term_matrix_assembly(nullptr);
}

// Solved points take their value from x and slave interface points from s. Points that are
// neither, such as those with a negative number and no slave side, keep what the record already
// holds.
void fem2d_RotatingMachinary::nodal_solution_map(const double* s)
{
    if (!solution || !solution->nodal_values)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Rotating machine: no solution record to map the solution into");
    solution->num_dofs = num_unknowns;
    const int ns = slave_count(sys);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        // The number is read through a pointer, so each point must have its current numbering set
        // before the map runs.
        const int c = *p->current_dof_number;
        if (c >= 0 && c < num_unknowns)
            solution->nodal_values[p->id] = x[c] * periodic_sign(*p);
        else if (const int j = slave_index(*p, ns); j >= 0)
            solution->nodal_values[p->id] = s[j] * periodic_sign(*p);
    }
}

// Follows the same choice as the real version but writes into the mesh's real and imaginary
// arrays, not into the solution record.
void fem2d_RotatingMachinary::nodal_solution_map(const std::complex<double>* s)
{
    double* re = mesh->points->solution;
    double* im = mesh->points->solution_imag;
    if (!re || !im)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Rotating machine: the mesh has no complex nodal arrays to map into");
    const int ns = slave_count(sys);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        const int c = *p->current_dof_number;
        std::complex<double> v;
        if (c >= 0 && c < num_unknowns)
            v = cx[c] * periodic_sign(*p);
        else if (const int j = slave_index(*p, ns); j >= 0)
            v = s[j] * periodic_sign(*p);
        else
            continue;
        re[p->id] = v.real();
        im[p->id] = v.imag();
    }
}

// Both maps read x, so the system must have been solved before this call.
void fem2d_RotatingMachinary::h_oriented_solution_map()
{
    fem2d_MapSolution map(sys, mesh);
    map.map_nodal_solution(x);
    map.map_vector_potential(x, nullptr);
}

void fem2d_RotatingMachinary::set_domain_nonlinear()
{
    bool any = false;
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        any = any || d->is_nonlinear();
    // A mesh with linear domains only leaves non_linear untouched and never looks for the curve
    // file.
    if (!any)
        return;
    // Set before the file is probed: without a readable file the problem is still nonlinear, only
    // with the materials' own curves.
    non_linear = true;
    // The file is opened just to see whether it can be read; the parser gets the path and opens it
    // itself.
    if (std::FILE* probe = std::fopen(bh_curve_path.c_str(), "r")) {
        std::fclose(probe);
    } else {
        std::printf(kNoCurveFile, bh_curve_path.c_str());
        return;
    }
    double b[kCurveCapacity] = {};
    double h[kCurveCapacity] = {};
    int count = 0;
    fem2d_Parser parser;
    parser.read_BHcurve(bh_curve_path.c_str(), b, h, &count); // more than 100 points are refused
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        if (!d->is_nonlinear() || !d->material)
            continue;
        fem_Material& m = *d->material;
        // The table is sized to the points actually read, not to the capacity, so the unused zeros
        // at the end of the arrays do not enter the curve.
        m.BH_table_allocate(count);
        for (int i = 0; i < count; ++i) {
            m.H_set_value(i, h[i]);
            m.B_set_value(i, b[i]);
        }
        // Built after the loop because the interpolation needs all the points of the table.
        m.build_spline_BH_interpolation_function(kSplineOfPoints);
    }
}

void fem2d_RotatingMachinary::vector_potential_energy_integration()
{
    // The constructor does the integration; the object is not used afterwards.
    fem2d_Energy energy(sys, mesh, 1, 0.0, false, nullptr);
}

// Computes s = R^T x, summing down the columns of R since its rows belong to the masters. With two
// masters, one slave, R = (0.25, 0.75) and x = (4, 8), the slave value is 1 + 6 = 7. Only the
// first nm entries of x are read.
void fem2d_RotatingMachinary::slave_values_from_master(double** R, const double* x_master,
                                                       double* s, int nm, int ns)
{
    for (int j = 0; j < ns; ++j) {
        double v = 0.0;
        for (int i = 0; i < nm; ++i)
            v += R[i][j] * x_master[i];
        s[j] = v;
    }
}

void fem2d_RotatingMachinary::slave_values_from_master(double** R,
                                                       const std::complex<double>* x_master,
                                                       std::complex<double>* s, int nm, int ns)
{
    // R is real, so the real and imaginary parts are projected independently with the same
    // weights.
    for (int j = 0; j < ns; ++j) {
        std::complex<double> v = 0.0;
        for (int i = 0; i < nm; ++i)
            v += R[i][j] * x_master[i];
        s[j] = v;
    }
}
