// Element error estimates. For a triangle T the finite-element energy e_T is
// compared with the energy of a field rebuilt on T's Whitney edge functions
// from the mean of T's and its neighbour's flux across each edge (one-form
// kinds) or the mean tangential field along it (two-form kinds): the estimate
// is e_T - R / 2, zero for a field that is exactly linear in a homogeneous
// region. The edge values are taken along the local edge direction (corner i
// to corner j of slot i + j - 1), the orientation of the Whitney functions.
// Triangles of nonlinear domains are not estimated: they are skipped with a
// warning per domain and take no part in the total.
#include "fem2d_ErrorEstimation.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem_Material.h"
#include "yException2D.h"

#include "detail/element_energy.h"
#include "detail/element_matrix_buffer.h"
#include "detail/error_codes.h"
#include "detail/solution_arrays.h"
#include "detail/text_copy.h"
#include "detail/triangle_edges.h"

#include <cstdio>
#include <numbers>
#include <vector>

using planix_detail::kEdgeEnds;
using planix_detail::quadratic_form;
using planix_detail::text_or_empty;

namespace {

constexpr const char* kCountLine = " number of elements integrated = %d\n";
constexpr const char* kDomainLine = "  %d %s %s: energy = %e J, diff_energy = %e J\n";
constexpr const char* kTotalLine = " energy = %e J\n";
// A steady current's form (k = 1 without a frequency) integrates sigma
// |E|^2 / 2, or rho |J|^2 / 2: half its loss, no energy of the field. The
// lines say the loss, twice the sums; the estimates' ratios stay.
constexpr const char* kDomainLossLine = "  %d %s %s: loss = %e W/m, diff_loss = %e W/m\n";
constexpr const char* kTotalLossLine = " loss = %e W/m\n";
constexpr double kLossOfTheForm = 2.0;
constexpr const char* kNonlinearWarning = "Warning: error estimation skips the nonlinear domain %d "
                                          "(%s): its triangles are not estimated\n";
constexpr const char* kElementLine = "%d %e %e %e %e\n";
constexpr int kMaxValuesErrorEstimationEstimate = 15;
constexpr int kTriangleIdType = 11;
constexpr int kTriangleIdCode = 5;

// w = coefficient times s for the material kinds 0, 1, 2; 1 otherwise.
double weight(short k, const fem2d_Triangle* t, double s)
{
    return (k >= 0 && k <= 2) ? t->domain->material->get_material(k) * s : 1.0;
}

bool usable_neighbour(const fem2d_Triangle* n)
{
    return n != nullptr && !n->excluded && n->domain != nullptr && !n->domain->is_nonlinear();
}

struct Chosen {
    const double* nodal;
    const double* edge;
    const double* source;
};

// x: nodal values, edge unknowns, then the three edge sources (one-form) or
// link values (two-form) of the triangle's edges.
void gather(const fem2d_Triangle* t, const Chosen& v, bool two_form, double* x)
{
    const int ne = t->domain->num_edge_dofs();
    for (int p = 0; p < 3; ++p) {
        x[p] = v.nodal[t->points[p]->id];
        const fem2d_Edge* e = t->edges[p];
        x[3 + ne + p] = two_form ? (e->link_obj ? e->link_obj->value : 0.0) : v.source[e->id];
    }
    for (int q = 0; q < ne; ++q)
        x[3 + q] = v.edge[t->edges[q]->id];
}

// The element's energy with its edge sources: plain matrices in form 1,
// reluctivity (inverse) in form 2.
double element_energy(short k, fem2d_Triangle* t, const fem2d_Basis& basis, double s, bool two_form,
                      const double* x, double** buffer)
{
    const int nt = t->domain->num_element_dofs();
    const double* src = x + 3 + t->domain->num_edge_dofs();
    fem2d_elementary_matrix m(k, t, basis, 0.0, s, two_form ? 2 : 1, buffer);
    return planix_detail::element_source_energy(m, two_form, buffer, x, nt, src);
}

void field_of(const fem2d_Triangle* t, const Chosen& v, bool two_form, double out[2])
{
    if (two_form)
        t->two_form_field(out, 0.0, 0.0, v.nodal, v.edge);
    else
        t->one_form_field(out, 0.0, 0.0, v.nodal, v.edge, v.source);
}

// r[p]: the mean of T's and its neighbour's weighted flux across local edge
// p (one-form) or of their tangential field along it (two-form).
void edge_residuals(short k, const fem2d_Triangle* t, const Chosen& v, double s, bool two_form,
                    double r[3])
{
    const double w_t = weight(k, t, s);
    double field_t[2];
    field_of(t, v, two_form, field_t);
    for (int p = 0; p < 3; ++p) {
        const fem2d_Point* pa = t->points[kEdgeEnds[p][0]];
        const fem2d_Point* pb = t->points[kEdgeEnds[p][1]];
        const double dx = pb->x - pa->x, dy = pb->y - pa->y;
        const fem2d_Triangle* n = t->neighbor_triangle(p);
        double field_n[2] = {field_t[0], field_t[1]};
        double w_n = w_t;
        if (usable_neighbour(n)) {
            w_n = weight(k, n, s);
            field_of(n, v, two_form, field_n);
            if (two_form && w_n == 0.0) {
                field_n[0] = field_t[0];
                field_n[1] = field_t[1];
                w_n = w_t;
            }
        }
        if (two_form)
            r[p] = (field_n[0] / w_n + field_t[0] / w_t) * dx / 2.0 +
                   (field_n[1] / w_n + field_t[1] / w_t) * dy / 2.0;
        else
            r[p] = -(field_n[0] * w_n + field_t[0] * w_t) * dy / 2.0 +
                   (field_n[1] * w_n + field_t[1] * w_t) * dx / 2.0;
    }
}

// r^T M r with the Whitney mass divided by (one-form) or times (two-form) c.
double residual_energy(short k, fem2d_Triangle* t, const fem2d_Basis& basis, double s,
                       bool two_form, const double r[3], double** buffer)
{
    fem2d_elementary_matrix m(k, t, basis, 0.0, s, two_form ? 1 : 2, buffer);
    two_form ? m.mass_matrix() : m.mass_matrix_inverse();
    return quadratic_form(buffer, r, r, 3, 3);
}

bool takes_part(const fem2d_Triangle* t, short k, bool two_form)
{
    const fem2d_Domain* d = t->domain;
    return !t->excluded && d != nullptr && !d->is_nonlinear() &&
           (two_form || k != 1 || d->is_conductor());
}

} // namespace

void fem2d_ErrorEstimation::one_form_element_error_estimation(short k)
{
    estimate(k, false);
}

void fem2d_ErrorEstimation::one_form_element_error_estimation(short k, bool cmplx_, int part_,
                                                              double value)
{
    if (file == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "error estimation: no open error file");
    cmplx = cmplx_;
    part = part_;
    std::fprintf(file, "%d %e\n", part, value);
    estimate(k, false);
}

void fem2d_ErrorEstimation::two_form_element_error_estimation(short k)
{
    estimate(k, true);
}

void fem2d_ErrorEstimation::two_form_element_error_estimation(short k, bool cmplx_, int part_,
                                                              double /*value*/)
{
    cmplx = cmplx_;
    part = part_;
    estimate(k, true);
}

void fem2d_ErrorEstimation::estimate(short k, bool two_form)
{
    if (file == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "error estimation: no open error file");
    const planix_detail::SolutionArrays a = planix_detail::solution_arrays(*mesh, nullptr);
    const bool imaginary = cmplx && part == 2;
    const Chosen v = imaginary ? Chosen{a.nodal_imag, a.edge_imag, a.edge_source_imag}
                               : Chosen{a.nodal, a.edge, a.edge_source};
    const double s = mesh->unit;
    const double f = (!two_form && k == 1 && cmplx) ? 2.0 * std::numbers::pi * sys->frequency : 1.0;

    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        d->energy = 0.0;
        d->aux_value = 0.0; // the domain's estimate sum
        if (d->is_nonlinear())
            std::printf(kNonlinearWarning, d->id, text_or_empty(d->name()));
    }

    fem2d_Basis b0, b1;
    b0.set_integration(0);
    b1.set_integration(1);
    const int n_triangles = mesh->triangles->count;
    std::vector<fem2d_Triangle*> taking_part;
    double total = 0.0;

    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!takes_part(t, k, two_form))
            continue;
        if (t->id < 0 || t->id >= n_triangles)
            throw yException2D(kTriangleIdType, kTriangleIdCode,
                               "error estimation: triangle id %d outside 0..%d", t->id,
                               n_triangles - 1);
        double x[kMaxValuesErrorEstimationEstimate] = {};
        gather(t, v, two_form, x);
        // The element matrices carry one power of s: dividing by it gives J
        // per metre of depth, as the energy integration does, whatever the unit.
        const double e_model = element_energy(k, t, two_form ? b1 : b0, s, two_form, x, elm_mtx);
        double r[3];
        edge_residuals(k, t, v, s, two_form, r);
        const double element_error =
            (e_model - residual_energy(k, t, two_form ? b0 : b1, s, two_form, r, elm_mtx) / 2.0) /
            s;
        const double e_t = e_model / s;
        t->domain->energy += e_t;
        total += e_t;
        t->refine_error = element_error;
        t->domain->aux_value += element_error;
        taking_part.push_back(t);
    }

    for (const fem2d_Triangle* t : taking_part) {
        const double relative = t->refine_error / total;
        std::fprintf(file, kElementLine, t->id, relative, relative, relative, relative);
    }
    std::printf(kCountLine, static_cast<int>(taking_part.size()));
    const bool steady_current = k == 1 && f == 1.0;
    if (!two_form) {
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            d->energy *= f * f;
            d->aux_value *= f * f;
            const char* material = text_or_empty(d->material ? d->material->get_name() : nullptr);
            if (steady_current)
                std::printf(kDomainLossLine, d->id, text_or_empty(d->name()), material,
                            kLossOfTheForm * d->energy, kLossOfTheForm * d->aux_value);
            else
                std::printf(kDomainLine, d->id, text_or_empty(d->name()), material, d->energy,
                            d->aux_value);
        }
    }
    if (steady_current)
        std::printf(kTotalLossLine, kLossOfTheForm * total);
    else
        std::printf(kTotalLine, total * f * f);
}
