// The wave run entry and solve: the skin depths of the conductors, the
// steady-current pre-solve of "Current" sources, the wave numbering (the
// ports' edges fixed), the port fields, the three value sets combined into
// (K - omega^2 M_eps + j omega (M_sigma + abc)) x = b1 - omega^2 b3 +
// j omega b2, the iterative complex solve and the complex maps into the
// primal solution file and the mesh.
//
// A port's field E on its panel of unit normal n runs across the port along
// k = E x n / |E|; an edge of the port with midpoint projection s on k
// carries (p2 - p1) . E times cos((s - c) (pi / 2) / (W / 2)), c and W the
// centre and width of the panel's bounding box along k: the full line
// integral on the centre line, nothing at the two sides.
#include "fem3d_WavePropagation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_IterativeSettings.h"
#include "fem_MSolver.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/solution_file.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/local_list.h"
#include "formulations/solve/stage.h"
#include "formulations/sources/source_field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kWave = 7;
constexpr int kCurrent = 1;
constexpr int kVoltage = 2;
constexpr int kElectricField = 9;
// Stands in for a frequency of exactly zero, so that the skin depth below has a nonzero divisor.
constexpr double kZeroFrequencyTakes = 50.0; // Hz
constexpr const char* kIncompatible =
    "Electromagnetic wave solver : problem definition incompatible";
constexpr const char* kIncompatibleLine =
    "Electromagnetic wave solver: problem definition incompatible\n";
constexpr const char* kStarting = "Starting run e_oriented_solver";
constexpr const char* kVariables = "Variable management ...";
constexpr const char* kSetup = "Matrix equation setup ...";
constexpr const char* kSolving = "Solving matrix equation ...";
constexpr const char* kConverged = "Linear solver converged with %d iterations and error of %e\n";
// A port field whose component along its panel is below this share of
// its magnitude has no direction across the port.
constexpr double kTangentialShare = 1e-9;

const std::vector<fem_Source*>& sources_of(const Fem3d_Sys* sys)
{
    // The empty vector is static because the function returns a reference, which must stay valid
    // when the system has no source list. Entries may be null; the loops over the result test for
    // that.
    static const std::vector<fem_Source*> none;
    return sys->source_list ? sys->source_list->sources : none;
}

[[noreturn]] void refuse(const char* format, auto... values)
{
    // This overload takes a format with its values. A call with a message alone picks the plain
    // overload below, because a non-template function wins over a template on an equal match.
    throw yException3D(vd::kInputErrorType, vd::kMissingInputCode, format, values...);
}

// A message without values: an argument, never the format.
[[noreturn]] void refuse(const char* message)
{
    throw yException3D(vd::kInputErrorType, vd::kMissingInputCode, "%s", message);
}

double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The direction across a port, its centre and half width along it.
struct PortFrame {
    // The cross product is divided by |E| and not by its own length, so k is a unit vector only
    // when E lies in the panel's plane; otherwise it is shorter. centre, half_width and the edge
    // projections all carry the same factor, which cancels in the cosine's argument.
    double k[3];
    double centre;
    double half_width;
};

// One pass over the facets gathers the panel's bounding box and keeps its last facet for the
// normal. Since a single normal stands for the whole port, the panel is taken as flat.
PortFrame port_frame(const Fem3d_Mesh* mesh, int panel, const double E[3])
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Starting from opposite infinities lets the first point set both ends of the box.
    double lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
    fem3d_Facet* last = nullptr;
    for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        if (f->ref != panel)
            continue;
        last = f;
        for (int i = 0; i < f->n_points; ++i) {
            const double p[3] = {f->points[i]->x, f->points[i]->y, f->points[i]->z};
            for (int d = 0; d < 3; ++d) {
                lo[d] = std::min(lo[d], p[d]);
                hi[d] = std::max(hi[d], p[d]);
            }
        }
    }
    if (last == nullptr)
        refuse("Electromagnetic wave solver: the port panel %d has no facets", panel);
    // Reversing the normal only reverses k: centre and projection change sign together, and the
    // cosine is even, so the profile does not depend on which way the facet faces.
    const double n[3] = {last->normal(0), last->normal(1), last->normal(2)};
    const double magnitude = std::sqrt(dot3(E, E));
    PortFrame frame{};
    frame.k[0] = E[1] * n[2] - E[2] * n[1];
    frame.k[1] = E[2] * n[0] - E[0] * n[2];
    frame.k[2] = E[0] * n[1] - E[1] * n[0];
    // The comparison is written as a negated greater-than so that NaN components are refused too.
    // A zero field is refused as well, before the division by its magnitude.
    if (!(std::sqrt(dot3(frame.k, frame.k)) > kTangentialShare * magnitude) || magnitude == 0.0)
        refuse("Electromagnetic wave solver: the port field (%g, %g, %g) of panel %d has no "
               "component along "
               "its panel",
               E[0], E[1], E[2], panel);
    for (double& c : frame.k)
        c /= magnitude;
    double width = 0.0, centre[3];
    for (int d = 0; d < 3; ++d) {
        // The box's extent along k is the sum of its sides weighted by |k|: sides of 2 and 1 with
        // k = (0.6, 0.8, 0) give 1.2 + 0.8 = 2, so half_width is 1.
        width += (hi[d] - lo[d]) * std::fabs(frame.k[d]);
        centre[d] = 0.5 * (lo[d] + hi[d]);
    }
    frame.centre = dot3(frame.k, centre);
    frame.half_width = 0.5 * width;
    return frame;
}

} // namespace

// Reports the stage and tells the caller whether to stop. cancelled_ is only ever raised here, so
// once a cancel is seen every later call also returns true.
bool fem3d_WavePropagation::stage(const char* text)
{
    if (vd::report_stage(fem3d_sys, text))
        cancelled_ = true;
    return cancelled_;
}

int fem3d_WavePropagation::fem3d_wave_propagation(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    status_ = 0;
    cancelled_ = false;
    const vd::OwnedFile log(std::fopen(sys->log_path, "a+"));
    if (!log)
        throw yException3D(vd::kRunFileType, vd::kRunFileCode, "Unable to open the log file %s",
                           sys->log_path);
    log_file = log.get();
    // Declared after log, so it is destroyed first: log_file is already null when the file is
    // closed, on a normal return and on an exception alike.
    struct LogRelease {
        FILE*& f;
        ~LogRelease() { f = nullptr; }
    } release{log_file};
    if (sys->problem_type != kWave) {
        std::printf("%s", kIncompatibleLine);
        throw yException3D(vd::kProblemType, vd::kIncompatibleCode, "%s", kIncompatible);
    }
    if (sys->frequency < 0.0)
        refuse("Electromagnetic wave solver: the frequency %g Hz is negative", sys->frequency);
    // The replacement is written back into the system, so everything that reads sys->frequency
    // later sees 50 Hz as well. Negative values have been refused above.
    if (sys->frequency == 0.0)
        sys->frequency = kZeroFrequencyTakes;
    frequence_ = sys->frequency;
    std::printf(" Frequency: %e\n", frequence_);
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        if (d->material == nullptr)
            continue;
        if (d->is_conductor()) {
            const double mu = d->material->get_material("MU"),
                         sigma = d->material->get_material("SIGMA");
            // sqrt(2 / (mu sigma omega)), for information only. MU = 4 pi 1e-7 and SIGMA = 5.8e7
            // at 50 Hz give about 9.3e-3 m.
            std::printf(" Domain %s: penetration depth: %e m\n", d->name() ? d->name() : "",
                        std::sqrt(2.0 / (mu * sigma * 2.0 * std::numbers::pi * frequence_)));
            d->unset_eddycurrent();
        }
        d->displacementcurrent_identification();
    }
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        refuse("Electromagnetic wave solver: the system has no solution record");
    // Every conductor's conductivity is read, the domains marked by it.
    vd::refuse_tensor_expressions(*mesh, "the wave formulation", true,
                                  vd::ConductivityRead::every_domain);
    sol = sys->solution_list->head;
    sol->solution_vector_allocation(mesh, kWave);
    bool driven = false;
    // Only current and voltage sources need the steady-current field first. A run driven by ports
    // alone goes straight on to the wave solve.
    for (const fem_Source* s : sources_of(sys))
        driven = driven || (s && (s->type() == kCurrent || s->type() == kVoltage));
    if (driven) {
        vd::SourceFieldSetup setup;
        setup.solver = "Electromagnetic wave solver";
        setup.cuts_per_conductor = sys->formulation == 0 || sys->formulation == 2;
        setup.direct = true;
        // Both unsuccessful outcomes leave before the wave solve; a cancel additionally raises
        // cancelled_, so the two can be told apart afterwards.
        switch (vd::presolve_sources(sys, mesh, kWave, setup, status_)) {
        case vd::SourceField::Cancelled:
            cancelled_ = true;
            return status_;
        case vd::SourceField::Failed:
            return status_;
        case vd::SourceField::Solved:
            break;
        }
    }
    mesh->elements->element_domain_identification(sys, mesh);
    std::printf("\n Reinititation for EddyCurrent, fem3d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem3d_sys->forumlation=%d\n", sys->formulation);
    mesh->domains->mark_conducting_domains();
    // Any other formulation runs no wave solve here and returns the status as it stands.
    if (sys->formulation == 0 || sys->formulation == 2) {
        fem_switch_to_iterative(*sys);
        e_oriented_solver();
    }
    return status_;
}

void fem3d_WavePropagation::e_oriented_variable_management(fem3d_DofList& dofs)
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    // The conductor Neumann conditions are taken off the facets while the edges receive their
    // Dirichlet references, and put back by add_conductor_neumann() below. The two calls belong
    // together around that assignment.
    if (bc)
        bc->remove_conductor_neumann(facets);
    edges->clear_reference();
    if (bc)
        edges->assign_dirichlet_reference(bc, facets, nullptr);
    edges->reset_link();
    edges->reset_dof();
    if (bc)
        bc->add_conductor_neumann(facets);
    {
        // The copied Dirichlet conditions are needed for the initiation only, so the list ends
        // with this block.
        const vd::LocalList local;
        if (bc)
            bc->copy_dirichlet_to(local.list);
        dofs.e_oriented_dof_initiation_test(local.list);
    }
    // A port imposes its field: the edges of its panel are known values.
    for (const fem_Source* s : sources_of(fem3d_sys)) {
        if (s == nullptr || s->type() != kElectricField)
            continue;
        for (fem3d_Facet* f = facets->head; f; f = f->next)
            if (f->ref == s->panel_id())
                for (int k = 0; k < f->n_edges; ++k)
                    f->edges[k]->dof_no = f->edges[k]->dof2_no = -2;
    }
    // The edges are numbered first, then the matrix entries are counted;
    // e_oriented_equation_setup() sizes its matrix from both results.
    dofs.build_e_oriented_dof_wv();
    dofs.e_oriented_non_zero_entries();
}

// Writes the port values straight into the edge solution. The caller must have reset that array
// before, and the port edges must already be out of the numbering.
void fem3d_WavePropagation::excite_ports()
{
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    const double scale = fem3d_mesh->scaling_factor;
    for (const fem_Source* s : sources_of(fem3d_sys)) {
        if (s == nullptr || s->type() != kElectricField)
            continue;
        const int panel = s->panel_id();
        std::printf(" panel_id = %d\n", panel);
        const double E[3] = {s->value(0), s->value(1), s->value(2)};
        const PortFrame frame = port_frame(fem3d_mesh, panel, E);
        for (fem3d_Facet* f = fem3d_mesh->facets->head; f; f = f->next) {
            if (f->ref != panel)
                continue;
            for (int k = 0; k < f->n_edges; ++k) {
                const fem3d_Edge* e = f->edges[k];
                const fem3d_Point& p1 = *e->p[0];
                const fem3d_Point& p2 = *e->p[1];
                const double mid[3] = {0.5 * (p1.x + p2.x), 0.5 * (p1.y + p2.y),
                                       0.5 * (p1.z + p2.z)};
                // With k along x and a panel from 0 to 0.02, centre and half width are both 0.01:
                // an edge with its midpoint at 0.01 gets 1, one at 0.015 gets about 0.707 and one
                // at 0.02 gets 0.
                const double a = std::cos((dot3(frame.k, mid) - frame.centre) *
                                          (std::numbers::pi / 2.0) / frame.half_width);
                std::printf(" cos(angle) = %e\n", a);
                const double along[3] = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
                // The value is assigned and not added, because an edge shared by two facets of the
                // panel is visited twice. On an edge common to two ports the later source in the
                // list wins. An edge 2 mesh units long, parallel to a field of 100 with scale
                // 0.001, sign 1 and a = 1, carries 0.2.
                edges->solution[e->id] = e->sign * dot3(along, E) * scale * a;
            }
        }
    }
}

void fem3d_WavePropagation::e_oriented_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    fem3d_mesh->points->reset_solution();
    fem3d_mesh->points->reset_source();
    const int n = dofs.num_dofs;
    const int z = dofs.non_zero_entries - n;
    std::printf(" dim=%d, size=%d\n", n, z);
    // Three value sets share one sparsity pattern: K in the first, the conductivity and
    // absorbing-boundary terms in the second, the permittivity mass in the third.
    // combine_value_sets() depends on this split.
    matrix->initiation(n, z);
    matrix->initiation2(n, z);
    matrix->initiation3(n, z);
    matrix->symmetric = true;
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, 4);
    equation.e_oriented_matrix_assembly(nullptr);
    equation.e_oriented_time2_term_matrix_assembly();
    // The absorbing-boundary term takes omega as an argument, formed from the same frequence_ that
    // combine_value_sets() uses.
    equation.e_oriented_abc_matrix_assembly(2.0 * std::numbers::pi * frequence_);
    equation.elm_mtx_delete();
}

// Folds the three sets in place into a complex system: the first becomes the real part, the second
// the imaginary part. It must run exactly once per assembly, since a second pass would scale the
// second set by omega again. With omega = 2 and diagonal values 5, 2 and 0.5 the result is 5 - 4 *
// 0.5 = 3 and 2 * 2 = 4.
void fem3d_WavePropagation::combine_value_sets(Fem_Matrix& m) const
{
    const double omega = 2.0 * std::numbers::pi * frequence_;
    const double omega2 = omega * omega;
    std::printf(" omega=%e, omega*omega=%e\n", omega, omega2);
    for (int i = 0; i < m.dim; ++i) {
        // The value is printed before and after the change, for every thousandth row only, to keep
        // the output short on large systems.
        if (i % 1000 == 0)
            std::printf(" mat->diagonal[%d] = %e %e", i, m.diagonal[i], omega2 * m.diagonal3[i]);
        m.diagonal2[i] *= omega;
        m.diagonal[i] -= omega2 * m.diagonal3[i];
        if (i % 1000 == 0)
            std::printf(" = %e %e\n", m.diagonal[i], m.diagonal2[i]);
    }
    // The last row start is the number of stored off-diagonal terms, which all three sets share.
    const int entries = m.row_start[m.dim];
    for (int k = 0; k < entries; ++k) {
        m.terms2[k] *= omega;
        m.terms[k] -= omega2 * m.terms3[k];
    }
    for (int i = 0; i < m.dim; ++i) {
        m.rhs2[i] *= omega;
        if (m.rhs[i] != 0.0 || m.rhs2[i] != 0.0 || m.rhs3[i] != 0.0)
            std::printf(" row=%d, rhs=%e %e %e\n", i, m.rhs[i], m.rhs2[i], omega2 * m.rhs3[i]);
        m.rhs[i] -= omega2 * m.rhs3[i];
    }
    // The third set is cleared last because each loop above still reads from it.
    m.matrix3_clear();
}

// Returns true only when cx_ holds a solution. Otherwise cancelled_ or status_ records why, and
// the caller leaves without mapping anything.
bool fem3d_WavePropagation::solve(Fem_Matrix& m)
{
    if (stage(kSolving))
        return false;
    fem_MSolver solver;
    const int status = vd::solve_linear_complex(fem3d_sys, &m, cx_, solver);
    if (!vd::solve_succeeded(status, cancelled_, status_))
        return false;
    // Iteration count and error are logged for the iterative solver only, and only while the log
    // file is open.
    if (!fem3d_sys->use_direct_solver && log_file)
        std::fprintf(log_file, kConverged, solver.iterations, solver.error);
    return true;
}

void fem3d_WavePropagation::e_oriented_solver()
{
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setMessage(kStarting);
    if (stage(kVariables))
        return;
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    e_oriented_variable_management(dofs);
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    // The reset comes before excite_ports(); the other way round it would wipe the port values.
    edges->reset_solution();
    excite_ports();
    if (stage(kSetup))
        return;
    num_dofs = dofs.num_dofs;
    // cx_ is tied to this scope, so everything that reads it, including e_oriented_solution_map(),
    // has to run before the method returns.
    const vd::OwnedComplexVector unknowns(cx_, num_dofs);
    // When every edge is fixed there is nothing to solve, yet the port values are still mapped
    // below.
    if (num_dofs > 0) {
        vd::OwnedMatrix matrix;
        e_oriented_equation_setup(matrix.get(), dofs);
        combine_value_sets(*matrix.get());
        if (!solve(*matrix.get()))
            return;
    }
    // Values on edges that have an unknown are added to it; the fixed
    // edges keep theirs (the ports' fields).
    for (fem3d_Edge* e = edges->head; e; e = e->next) {
        if (e->dof_no < 0 || edges->solution[e->id] == 0.0)
            continue;
        const std::complex<double> before = cx_[e->dof_no];
        std::printf(" cx_[%d] = (%e, %e) a=%e ", e->dof_no, before.real(), before.imag(),
                    edges->solution[e->id]);
        // The edge value is real, so only the real part moves: (2, 1) with an edge value of 0.5
        // becomes (2.5, 1). The edge value is then cleared so that it does not count twice.
        cx_[e->dof_no] += edges->solution[e->id];
        edges->solution[e->id] = 0.0;
        std::printf(" cx_ = (%e, %e)\n", cx_[e->dof_no].real(), cx_[e->dof_no].imag());
    }
    for (int i = 0; i < num_dofs; i += 5000)
        std::printf(" cx_[%d] = (%e, %e) \n", i, cx_[i].real(), cx_[i].imag());
    e_oriented_solution_map();
}

void fem3d_WavePropagation::e_oriented_solution_map()
{
    vd::write_complex_primal_file(fem3d_sys, fem3d_mesh, cx_);
}

void fem3d_WavePropagation::e_oriented_energy_integration(double t)
{
    fem3d_Energy energy(fem3d_sys, fem3d_mesh, 0);
    // log_file is null once fem3d_wave_propagation() has returned, so the integration has a log
    // only while a run is in progress.
    energy.log_file = log_file;
    energy.elm_mtx_allocation();
    energy.one_form_element_energy_integration(short{1}, t, false, 0.0);
    energy.two_form_element_energy_integration(short{2}, t);
    energy.elm_mtx_delete();
}

void fem3d_WavePropagation::set_solution()
{
    // The load methods read into sol, so either this call or a run has to come before them. The
    // system must already have a solution list.
    sol = fem3d_sys->solution_list->head;
}

void fem3d_WavePropagation::load_solution(const char* name, double angle)
{
    vd::read_solution_at_angle(name, angle, sol, fem3d_mesh);
}

void fem3d_WavePropagation::load_primal_solution(double angle)
{
    load_solution(fem3d_sys->primal_solution_name, angle);
}

void fem3d_WavePropagation::load_dual_solution(double angle)
{
    load_solution(fem3d_sys->dual_solution_name, angle);
}
