// Kernels in the inverse-material (reluctivity) form: the vector-potential
// stiffness with conductor cuts, solid conductors, current-density sources
// (transient values or phasors), circuit currents and magnetisation; the
// right-hand-side passes; the field-circuit linkage; the complex
// electrodynamic matrix and the eddy-current conductivity term.
// Magnetisation is given in coordinate system 0 (Cartesian) or 1 (polar
// about the origin); any other system is refused (detail/magnetisation.h).
#include "fem2d_matrix_equation.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "assembly/detail/current_density.h"
#include "detail/magnetisation.h"
#include "detail/matrix_equation_dofs.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Dof.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_Edge.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem_Circuit.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException2D.h"

#include <cmath>
#include <cstdio>
#include <numbers>

using planix_detail::domain_edge_dofs;
using planix_detail::GatherOptions;
using planix_detail::LocalDofs;

namespace {

constexpr int kMagnetisationEquationVector = 6;
constexpr int kMissingSecondSetType = 11;
constexpr int kMissingSecondSet = 22; // the matrix does not fit the assembly
constexpr double kTinyReluctivity = 1e-12;
constexpr double kLargeM0 = 1e7;
constexpr double kLargeM1 = 1e8;
constexpr const char* kRhsCheckText = " RHS should be checked! \n";
constexpr const char* kRhsCheckValuesText = " %f   %f   %f \n";

bool in_group(const fem2d_DomainGroup* group, const fem2d_Triangle* t)
{
    return !group || group->contains_domain(t->domain);
}

// Value of a current-density source as the 2-D kernels read it: at time
// >= 0 the transient value v cos(omega t + phase), at time < 0 the phasor
// (v cos phase, v sin phase); the imaginary part is 0 without a phase.
void evaluate_current_density(const fem_Source* s, double time, double omega, double out[2])
{
    out[0] = 0.0;
    out[1] = 0.0;
    if (time >= 0.0)
        s->local_evaluation(omega, time, out);
    else
        s->local_evaluation(-1.0, time, out); // a negative omega asks Corvex for the phasor
}

// Fixed points of a time-harmonic conductor: the Dirichlet A is real, so
// j*omega*M*A enters the imaginary right-hand side alone. The solver
// scales the second value set by omega but not its right-hand side, hence
// omega here.
void move_harmonic_fixed_values(const fem2d_Triangle* t, const LocalDofs& local, double* const* M,
                                double omega, const double* nodal_known, double* rhs2, int dim)
{
    for (int i = 0; i < 3; ++i) {
        const int r = local.number[i];
        if (r < 0 || r >= dim)
            continue;
        for (int j = 0; j < 3; ++j)
            if (local.number[j] < 0)
                rhs2[r] -= omega * M[i][j] * local.factor[i] * nodal_known[t->points[j]->id];
    }
}

int truncated_turns(const fem2d_Domain* d)
{
    return static_cast<int>(d->source_direction);
}

} // namespace

// --- vector-potential assembly ----------------------------------------------------------

void fem2d_matrix_equation::vector_potential_matrix_assembly(double time, bool source_terms_,
                                                             fem2d_DomainGroup* group)
{
    source_terms = source_terms_;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded || !in_group(group, t))
            continue;
        double coefficient = 0.0;
        if (property == 2) {
            coefficient = std::abs(t->nu) < kTinyReluctivity ? 0.0 : 1.0 / t->nu;
        } else if (property == 1) {
            // Conductivity: the conductors of an eddy-current problem, or
            // every conductor of a steady-current one (its current function).
            const bool steady_current = sys->problem_type == 1;
            if (!t->domain || !t->domain->is_conductor() ||
                !(steady_current || t->domain->is_eddycurrent()))
                continue;
        }
        fem2d_elementary_matrix elm(property, t, basis, coefficient, length_unit, 2, elm_mtx);
        if (axisymmetric && !elm.axisymmetric_set())
            elm.set_axisymmetric_inverse(axisymmetric, t);
        vector_potential_add_to_equation(t, elm, time);
    }
}

void fem2d_matrix_equation::vector_potential_rhs_assembly(double time, bool source_terms_,
                                                          std::vector<fem2d_Triangle*>& feeding)
{
    if (sys->problem_type != 2 || property != 2)
        throw yException2D(
            kMissingSecondSetType, kMissingSecondSet,
            "matrix equation: a right-hand side alone needs magnetostatics, not type %d",
            sys->problem_type);
    source_terms = source_terms_;
    const bool listed = !feeding.empty();
    // Visits t when it feeds the right-hand side; true when it did.
    const auto visit = [&](fem2d_Triangle* t) {
        LocalDofs local;
        planix_detail::gather_local_dofs(
            t, GatherOptions{dof_side, domain_edge_dofs(t), true, nodal_solution, edge_solution},
            local);
        bool lifts = false;
        for (int i = 0; i < local.count && !lifts; ++i)
            lifts = local.number[i] < 0;
        fem2d_Domain* d = t->domain;
        const bool loads =
            source_terms && d && (!d->sources.empty() || sys->circuit_current_source);
        if (!lifts && !loads)
            return false;
        const double coefficient = std::abs(t->nu) < kTinyReluctivity ? 0.0 : 1.0 / t->nu;
        fem2d_elementary_matrix elm(property, t, basis, coefficient, length_unit, 2, elm_mtx);
        if (axisymmetric && !elm.axisymmetric_set())
            elm.set_axisymmetric_inverse(axisymmetric, t);
        if (lifts) {
            elm.stiffness_matrix_inverse();
            lift_fixed_values(local, elm_mtx);
        }
        if (loads)
            add_vector_sources(t, elm, local, time);
        return true;
    };
    if (listed) {
        for (fem2d_Triangle* t : feeding)
            visit(t);
        return;
    }
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->excluded && visit(t))
            feeding.push_back(t);
}

void fem2d_matrix_equation::vector_potential_add_to_equation(fem2d_Triangle* t,
                                                             fem2d_elementary_matrix& elm,
                                                             double time)
{
    LocalDofs local;
    planix_detail::gather_local_dofs(
        t, GatherOptions{dof_side, domain_edge_dofs(t), true, nodal_solution, edge_solution},
        local);
    elm.stiffness_matrix_inverse();
    scatter_square(local, elm_mtx, 1);

    const int type = sys->problem_type;
    if (type == 0 || type == 1 || type == 11 || type == 12) // the schemes with terminal links
        add_cut_links(t, elm, local);
    fem2d_Domain* d = t->domain;
    if (!d)
        return;
    // The steady current's h-oriented solve (formulations 1 and 2): the
    // conductor current density's loads.
    if (type == 1 && (sys->formulation == 1 || sys->formulation == 2) && d->is_conductor() &&
        edge_source) {
        elm.cross_gradient_matrix();
        const double x[3] = {edge_source[t->edges[0]->id], edge_source[t->edges[1]->id],
                             edge_source[t->edges[2]->id]};
        for (int p = 0; p < 3; ++p)
            if (local.number[p] >= 0)
                matrix->rhs[local.number[p]] +=
                    elm_mtx[p][0] * x[0] + elm_mtx[p][1] * x[1] + elm_mtx[p][2] * x[2];
    }
    const int k = d->circuit_dof_id;
    double coupling[3], mass[3], diagonal = 0.0;
    if (type == 3 && harmonic_conductor_entries(t, coupling, mass, diagonal))
        for (int p = 0; p < 3; ++p) {
            const int r = *t->points[p]->current_dof_number;
            if (r >= 0)
                matrix->mat_store(r, k, coupling[p], 0.0);
        }
    if (source_terms)
        add_vector_sources(t, elm, local, time);
}

// Conductor-cut unknowns of the dual electrostatic and steady-current
// formulations: the coupling block B of the edges' links, its transpose
// (lifting known values) and the links' mass block.
void fem2d_matrix_equation::add_cut_links(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                          const LocalDofs& local)
{
    const fem2d_LinkObj* links[3] = {t->edges[0]->link_obj, t->edges[1]->link_obj,
                                     t->edges[2]->link_obj};
    if (!links[0] && !links[1] && !links[2])
        return;
    auto link_number = [](const fem2d_LinkObj* lo, int k) {
        return lo->dofs && lo->dofs[k] ? lo->dofs[k]->number : -1;
    };
    elm.coupling_matrix_inverse();
    double B[planix_detail::kMaxLocalDofs][3];
    for (int p = 0; p < local.count; ++p)
        for (int e = 0; e < 3; ++e)
            B[p][e] = elm_mtx[p][e];
    for (int e = 0; e < 3; ++e) {
        const fem2d_LinkObj* lo = links[e];
        if (!lo)
            continue;
        for (int k = 0; k < lo->n_link; ++k) {
            const int nk = link_number(lo, k);
            const double ck = lo->coefficients[k];
            for (int p = 0; p < local.count; ++p)
                if (local.number[p] >= 0)
                    matrix->mat_store(local.number[p], nk, B[p][e] * ck * local.factor[p], 0.0);
            if (nk < 0)
                continue;
            for (int q = 0; q < local.count; ++q)
                matrix->mat_store(nk, local.number[q], B[q][e] * ck * local.factor[q],
                                  local.known[q]);
        }
    }
    elm.mass_matrix_inverse();
    for (int e = 0; e < 3; ++e) {
        const fem2d_LinkObj* lo = links[e];
        if (!lo)
            continue;
        for (int k = 0; k < lo->n_link; ++k) {
            const int nk = link_number(lo, k);
            if (nk < 0)
                continue;
            for (int f = 0; f < 3; ++f) {
                const fem2d_LinkObj* lf = links[f];
                if (!lf)
                    continue;
                for (int j = 0; j < lf->n_link; ++j)
                    matrix->mat_store(nk, link_number(lf, j),
                                      elm_mtx[e][f] * lo->coefficients[k] * lf->coefficients[j],
                                      0.0);
            }
        }
    }
    // The terminals' potentials: the link row takes the boundary term, the
    // sum over the terminal edges of V times the link's flux into the
    // triangle (its coefficient in the triangle's own edge orientation,
    // c_k sigma_e sign(t): +1 where the path starts, -1 where it ends), so
    // a link between V1 and V2 gets V1 - V2 whatever the mesh numbering.
    constexpr double kEdgeSigma[3] = {1.0, -1.0, 1.0}; // local signs of e0, e1, e2
    for (int e = 0; e < 3; ++e) {
        const fem2d_Edge* edge = t->edges[e];
        const fem2d_LinkObj* lo = links[e];
        if (!lo || edge->reference == 0 || edge->aux_value == 0.0)
            continue;
        const double local_sign = kEdgeSigma[e] * t->sign();
        for (int k = 0; k < lo->n_link; ++k) {
            const int nk = link_number(lo, k);
            if (nk >= 0)
                matrix->rhs[nk] += edge->aux_value * lo->coefficients[k] * local_sign;
        }
    }
}

// Step 5 of the vector-potential kernel: current densities (transient or
// phasor), circuit currents and magnetisation.
void fem2d_matrix_equation::add_vector_sources(fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                               const LocalDofs& local, double time)
{
    // The steady current's h-oriented field (formulations 1 and 2) is out of
    // plane: an out-of-plane current (a domain's density, current or
    // circuit) and an in-plane magnetisation have no term in it, and a
    // terminal's current comes from the steady solve's density alone.
    if (sys->problem_type == 1 && (sys->formulation == 1 || sys->formulation == 2))
        return;
    fem2d_Domain* d = t->domain;
    const double omega = 2.0 * std::numbers::pi * sys->frequency;
    const bool second_rhs = matrix->rhs2 != nullptr;
    const auto density_scale = [&](const fem_Source* s) {
        return s ? planix_detail::current_density_scale(*s, *d, *mesh->domains) : 0.0;
    };
    if (time >= 0.0) {
        for (fem_Source* s : d->sources) {
            const double scale = density_scale(s);
            if (scale == 0.0)
                continue;
            elm.source_vector();
            s->update_time_space(time, nullptr);
            double value[2];
            evaluate_current_density(s, time, omega, value);
            double re = value[0] * scale * d->source_dir();
            const double im = value[1] * scale * d->source_dir();
            if (sys->motor_app_state && !sys->motor_current_found)
                re *= sys->motor_current;
            if (conductor_current_rhs(t, re))
                continue;
            add_local_rhs(local, elm_mtx, 0, re);
            if ((element_type == 3 || element_type == 4) && second_rhs)
                add_local_rhs2(local, elm_mtx, im);
        }
    } else {
        add_circuit_current(t, elm, local);
        for (fem_Source* s : d->sources) {
            const double scale = density_scale(s);
            if (scale == 0.0)
                continue;
            elm.source_vector();
            s->update_time_space(-1.0, nullptr);
            double value[2];
            evaluate_current_density(s, -1.0, omega, value);
            const double re = value[0] * scale * d->source_dir();
            const double im = value[1] * scale * d->source_dir();
            if (harmonic_conductor_rhs(t, re, im))
                continue;
            add_local_rhs(local, elm_mtx, 0, re);
            if (sys->problem_type == 3 && second_rhs)
                add_local_rhs2(local, elm_mtx, im);
        }
    }
    add_magnetisation(t, elm, local, true);
}

// The circuits' initial currents as source densities of their domains.
void fem2d_matrix_equation::add_circuit_current(fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                                const LocalDofs& local)
{
    fem2d_CircuitList* circuits = sys->circuit_list;
    if (!sys->circuit_current_source)
        return;
    if (circuits && !circuits->areas_ready)
        planix_detail::sum_circuit_areas(*mesh, circuits);
    const fem_Circuit* c = t->domain->circuit();
    if (!c)
        return;
    elm.source_vector();
    const double J =
        t->domain->circuit_dir() * c->initial_current() * c->num_turns() / c->related_area;
    add_local_rhs(local, elm_mtx, 0, J);
}

// (G m) of every magnetisation source of the triangle's domain.
void fem2d_matrix_equation::add_magnetisation(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                              const LocalDofs& local, bool check_size)
{
    for (const fem_Source* s : t->domain->sources) {
        if (!s || s->type() != kMagnetisationEquationVector)
            continue;
        const auto [m0, m1] = planix::detail::magnetisation_pair(*s, *t);
        if (check_size && (m0 > kLargeM0 || m1 > kLargeM1)) {
            std::printf("%s", kRhsCheckText);
            std::printf(kRhsCheckValuesText, static_cast<double>(t->points[0]->id),
                        static_cast<double>(t->points[1]->id),
                        static_cast<double>(t->points[2]->id));
        }
        elm.gradient_matrix(1);
        for (int p = 0; p < local.count; ++p) {
            const int r = local.number[p];
            if (r >= 0)
                matrix->rhs[r] += (elm_mtx[p][0] * m0 + elm_mtx[p][1] * m1) * local.factor[p];
        }
    }
}

void fem2d_matrix_equation::add_local_rhs2(const LocalDofs& local, double* const* K, double value)
{
    for (int i = 0; i < local.count; ++i) {
        const int r = local.number[i];
        if (r >= 0)
            matrix->rhs2[r] += K[i][0] * value * local.factor[i];
    }
}

// --- right-hand-side passes ------------------------------------------------------------------

void fem2d_matrix_equation::rhs_update(double time, fem2d_DomainGroup* group)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        // Only the domain's own sources load the right-hand side: a triangle
        // without any needs no element matrix.
        if (t->excluded || !in_group(group, t) || !t->domain || t->domain->sources.empty())
            continue;
        fem2d_elementary_matrix elm(property, t, basis, 0.0, length_unit, 2, elm_mtx);
        rhs_add_element_sources(t, elm, time);
    }
}

void fem2d_matrix_equation::rhs_add_element_sources(fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                                    double time)
{
    fem2d_Domain* d = t->domain;
    if (!d)
        return;
    LocalDofs local;
    planix_detail::gather_local_dofs(
        t, GatherOptions{0, domain_edge_dofs(t), true, nullptr, nullptr}, local);
    const double omega = 2.0 * std::numbers::pi * sys->frequency;
    for (fem_Source* s : d->sources) {
        const double scale = s ? planix_detail::current_density_scale(*s, *d, *mesh->domains) : 0.0;
        if (scale == 0.0)
            continue;
        elm.source_vector();
        s->update_time_space(time, nullptr);
        double value[2];
        evaluate_current_density(s, time, omega, value);
        if (conductor_current_rhs(t, value[0] * scale * d->source_dir()) ||
            harmonic_conductor_rhs(t, value[0] * scale * d->source_dir(),
                                   value[1] * scale * d->source_dir()))
            continue;
        add_local_rhs(local, elm_mtx, 0, value[0] * scale * d->source_dir());
        if (matrix->rhs2)
            add_local_rhs2(local, elm_mtx, value[1] * scale * d->source_dir());
    }
    add_magnetisation(t, elm, local, false);
}

void fem2d_matrix_equation::rhs_assembly()
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        fem2d_elementary_matrix elm(property, t, basis, 0.0, length_unit, 2, elm_mtx);
        extraction_rhs_add_element_sources(t, elm);
    }
}

void fem2d_matrix_equation::extraction_rhs_add_element_sources(fem2d_Triangle* t,
                                                               fem2d_elementary_matrix& elm)
{
    fem2d_Domain* d = t->domain;
    if (!d)
        return;
    LocalDofs local;
    planix_detail::gather_local_dofs(
        t, GatherOptions{0, domain_edge_dofs(t), true, nullptr, nullptr}, local);
    for (const fem_Source* s : d->sources) {
        const double scale = s ? planix_detail::current_density_scale(*s, *d, *mesh->domains) : 0.0;
        if (scale == 0.0)
            continue;
        elm.source_vector();
        add_local_rhs(local, elm_mtx, 0, s->s_value() * scale * d->source_dir());
    }
    add_magnetisation(t, elm, local, false);
}

// --- field-circuit linkage ---------------------------------------------------------------------

void fem2d_matrix_equation::circuit_link_add_to_matrix(fem2d_Triangle* t,
                                                       fem2d_elementary_matrix& elm)
{
    const fem2d_Domain* d = t->domain;
    const fem_Circuit* c = d ? d->circuit() : nullptr;
    if (!c)
        return;
    LocalDofs local;
    planix_detail::gather_local_dofs(
        t, GatherOptions{0, domain_edge_dofs(t), true, nullptr, nullptr}, local);
    elm.source_vector();
    const double w = c->num_turns() * d->circuit_dir() / c->related_area / mesh->unit;
    double* row = circuit_matrix[c->id()];
    for (int p = 0; p < local.count; ++p)
        if (local.number[p] >= 0)
            row[local.number[p]] += elm_mtx[p][0] * w * local.factor[p];
}

// --- electrodynamics and the eddy-current time term ----------------------------------------------

void fem2d_matrix_equation::electrodynamic_matrix_assembly()
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded || !t->domain || !t->domain->material)
            continue;
        fem_Material* material = t->domain->material;
        const double sigma = material->get_material(short{1});
        const double epsilon = material->get_material(short{0});
        fem2d_elementary_matrix elm(property, t, basis, 1.0, length_unit, 1, elm_mtx);
        electrodynamic_add_to_equation(t, elm, sys->frequency, sigma, epsilon);
    }
}

// First set sigma K, second set epsilon K; fixed point columns move the
// complex known value e + i f as (sigma e - omega epsilon f) and
// (omega epsilon e + sigma f).
void fem2d_matrix_equation::electrodynamic_add_to_equation(fem2d_Triangle* t,
                                                           fem2d_elementary_matrix& elm,
                                                           double frequency, double sigma,
                                                           double epsilon)
{
    if (!matrix->terms2 || !matrix->rhs2)
        throw yException2D(kMissingSecondSetType, kMissingSecondSet,
                           "matrix equation: the electrodynamic matrix needs a second value set");
    const double omega = 2.0 * std::numbers::pi * frequency;
    LocalDofs local;
    planix_detail::gather_local_dofs(
        t, GatherOptions{0, domain_edge_dofs(t), true, nodal_solution, edge_solution}, local);
    elm.stiffness_matrix();
    for (int i = 0; i < local.count; ++i) {
        const int r = local.number[i];
        if (r < 0)
            continue;
        for (int j = 0; j < local.count; ++j) {
            const int c = local.number[j];
            const double k = elm_mtx[i][j] * local.factor[i] * local.factor[j];
            if (c >= 0 || i >= 3 || j >= 3) {
                matrix->mat_store(r, c, sigma * k, local.known[j]);
                matrix->mat2_store(r, c, epsilon * k, local.known[j]);
                continue;
            }
            const double e = local.known[j];
            const double f = nodal_solution_imag ? nodal_solution_imag[t->points[j]->id] : 0.0;
            matrix->rhs[r] -= k * (sigma * e - omega * epsilon * f);
            matrix->rhs2[r] -= k * (omega * epsilon * e + sigma * f);
        }
    }
}

void fem2d_matrix_equation::eddy_current_time_term_matrix_assembly()
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded || !t->domain || !t->domain->is_eddycurrent())
            continue;
        fem2d_elementary_matrix elm(1, t, basis, 0.0, length_unit, 1, elm_mtx);
        if (axisymmetric && !elm.axisymmetric_set())
            elm.set_axisymmetric(axisymmetric, t);
        time_term_add_to_second_matrix(t, elm);
    }
}

// Consistent conductivity mass into the second set, and for a solid
// conductor its coupling and resistance entries. In a time-harmonic
// eddy-current system a fixed column's known A moves j*omega*sigma*M*A to
// the right-hand side; the transient schemes step constant fixed values,
// which cancel in the time difference, so there fixed columns add nothing.
void fem2d_matrix_equation::time_term_add_to_second_matrix(fem2d_Triangle* t,
                                                           fem2d_elementary_matrix& elm)
{
    LocalDofs local;
    planix_detail::gather_local_dofs(
        t, GatherOptions{dof_side, domain_edge_dofs(t), true, nullptr, nullptr}, local);
    elm.nodal_mass_matrix(0);
    scatter_square(local, elm_mtx, 2);
    if (sys->problem_type == 3 && nodal_solution)
        move_harmonic_fixed_values(t, local, elm_mtx, 2.0 * std::numbers::pi * sys->frequency,
                                   nodal_solution, matrix->rhs2, matrix->dim);

    const fem2d_Domain* d = t->domain;
    const int k = d->circuit_dof_id;
    if (sys->problem_type == 4 && k >= 0)
        return add_transient_conductor(t, elm, local);
    double coupling[3], mass[3], diagonal = 0.0;
    if (sys->problem_type != 3 || !d->material ||
        !harmonic_conductor_entries(t, coupling, mass, diagonal))
        return;
    for (int p = 0; p < 3; ++p) {
        const int r = *t->points[p]->current_dof_number;
        if (r >= 0)
            matrix->mat2_store(k, r, mass[p], 0.0);
    }
    matrix->mat_store(k, k, diagonal, 0.0);
}

bool fem2d_matrix_equation::harmonic_conductor_entries(fem2d_Triangle* t, double coupling[3],
                                                       double mass[3], double& diagonal)
{
    const fem2d_Domain* d = t->domain;
    if (!d || d->circuit_dof_id < 0)
        return false;
    fem2d_elementary_matrix elm(1, t, basis, 0.0, length_unit, 1, elm_mtx);
    elm.source_vector();
    const int turns = truncated_turns(d);
    const double w = turns / d->area;
    const bool eddy = d->is_eddycurrent() && d->material;
    const double sigma = eddy ? d->material->get_material(short{1}) : 0.0;
    for (int p = 0; p < 3; ++p) {
        coupling[p] = -elm_mtx[p][0] * w;
        mass[p] = eddy ? -sigma * elm_mtx[p][0] * turns * mesh->unit : 0.0;
    }
    diagonal = eddy ? turns * t->area() / d->area : 0.0;
    return true;
}

// A current-driven conductor of the transient steps: its unknown w (the
// time integral of the voltage per length, signed by the conductor's
// direction T) makes J = sigma (T dw/dt - dA/dt), so that the conductivity
// set holds the form sigma * integral of (A - T w)^2: the mass of A, the
// coupling -T sigma integral(N) and sigma times the area. The step matrix
// stays symmetric and positive definite; the conductor row's right-hand
// side is T times the imposed current (conductor_current_rhs).
void fem2d_matrix_equation::add_transient_conductor(const fem2d_Triangle* t,
                                                    fem2d_elementary_matrix& elm,
                                                    const LocalDofs& local)
{
    const fem2d_Domain* d = t->domain;
    const int k = d->circuit_dof_id;
    const double weight = elm.factor; // sigma with the unit power of the mass above
    const double T = d->source_direction < 0.0 ? -1.0 : 1.0;
    elm.source_vector();
    for (int p = 0; p < 3; ++p) {
        const int r = local.number[p];
        if (r < 0)
            continue;
        const double c = -T * weight * elm_mtx[p][0] * local.factor[p];
        matrix->mat2_store(r, k, c, 0.0);
        matrix->mat2_store(k, r, c, 0.0);
    }
    matrix->mat2_store(k, k, weight * t->area(), 0.0);
}

bool fem2d_matrix_equation::harmonic_conductor_rhs(const fem2d_Triangle* t, double re, double im)
{
    const fem2d_Domain* d = t->domain;
    const int k = d->circuit_dof_id;
    if (sys->problem_type != 3 || k < 0)
        return false;
    matrix->rhs[k] += d->source_direction * re * t->area();
    if (matrix->rhs2)
        matrix->rhs2[k] += d->source_direction * im * t->area();
    return true;
}

bool fem2d_matrix_equation::conductor_current_rhs(const fem2d_Triangle* t, double value)
{
    const fem2d_Domain* d = t->domain;
    if (sys->problem_type != 4 || d->circuit_dof_id < 0)
        return false;
    const double T = d->source_direction < 0.0 ? -1.0 : 1.0;
    matrix->rhs[d->circuit_dof_id] += T * value * t->area();
    return true;
}
