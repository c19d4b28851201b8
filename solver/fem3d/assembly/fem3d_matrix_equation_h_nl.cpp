// Nonlinear field-strength (h-oriented) assembly: the secant walk, which
// gives each element of a nonlinear domain the permeability B(h) / h of
// its current field; the static walk, whose later passes of nl_type 0 add
// the potential's Newton term x G G^T / V to the second value set (G with
// the edges' present impressed field, value3) and -K phi to the first
// right-hand side (detail/potential_newton.h); and the tangent of the
// time-derivative term (the J part) against the previous time step. The
// secant evaluation takes H
// from the nodal potential, the edge-borne values and the edge values; h
// = |H| / L; (B, dB/dH) from the material's first B-H curve; mu = B / h;
// mu' = (dB/dH - mu) / h; x = mu' / mu^2 / h / L^3. An element of exactly
// zero field takes the curve's slope at h = 0 and no tangent term. A first
// pass takes the permeability B / h at the element's stored field
// intensity (the material's own permeability while that is 0): the
// curve's value B there is a flux density, not a permeability (a straight
// B = mu H curve gave mu h). Both passes take their permeabilities from
// detail/h_oriented_secants.h, as the distributed steps do.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Dof.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"

#include "assembly/detail/field_secant.h"
#include "assembly/detail/h_oriented_secants.h"
#include "assembly/detail/potential_newton.h"

#include <cstdio>

namespace {

namespace vd = voluna::detail;

constexpr short kConductivityHNl = 1;
constexpr short kPermeabilityHNl = 2;

using Secant = vd::FieldSecant;

bool nonlinear(const fem3d_Element* el)
{
    return el->domain && el->domain->is_nonlinear();
}

// The secant evaluation of an element at a local point.
Secant secant_at(const fem3d_Element* el, const double* nodal, const double* edge_nodal,
                 const double* edge, double L, double xi, double eta, double zeta)
{
    vd::saturable_tetra(el);
    return vd::field_secant(el, nodal, edge_nodal, edge, L, xi, eta, zeta);
}

} // namespace

void fem3d_matrix_equation::h_oriented_non_linear_matrix_assembly()
{
    vd::HOrientedSecants secants(nl_step, false,
                                 {node_value, edge_value, edge_value_b, unit_scale});
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        const double coefficient = secants.permeability(el);
        {
            fem3d_elementary_matrix em(kPermeabilityHNl, el, coefficient, elm_mtx, unit_scale, 1);
            attach_table(em, el);
            h_oriented_tm_add_to_equation(el, em);
        }
        if (el->domain && el->domain->is_eddycurrent()) {
            fem3d_elementary_matrix em(kConductivityHNl, el, 0.0, elm_mtx, unit_scale, 2);
            attach_table(em, el);
            h_oriented_add_to_equation(el, em);
        }
    }
}

void fem3d_matrix_equation::h_oriented_non_linear_matrix_assembly_ms()
{
    nl_count = 0;
    vd::HOrientedSecants secants(nl_step, true, {node_value, edge_value, edge_value_b, unit_scale});
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        const double coefficient = secants.permeability(el);
        const double x = nl_step >= 2 && nonlinear(el) ? secants.secant().x : 0.0;
        ++nl_count;
        {
            fem3d_elementary_matrix em(kPermeabilityHNl, el, coefficient, elm_mtx, unit_scale, 1);
            attach_table(em, el);
            secants.print_coefficient(el, em.coefficient);
            h_oriented_tm_add_to_equation(el, em);
            if (nl_step >= 2 && nl_type == 0)
                h_oriented_nl_add_to_equation_ms(el, em, x);
        }
        if (el->domain && el->domain->is_eddycurrent()) {
            fem3d_elementary_matrix em(kConductivityHNl, el, 0.0, elm_mtx, unit_scale, 2);
            attach_table(em, el);
            h_oriented_add_to_equation(el, em);
        }
    }
}

void fem3d_matrix_equation::h_oriented_nl_add_to_equation_ms(fem3d_Element* el,
                                                             fem3d_elementary_matrix& em, double x)
{
    vd::PotentialUnknowns u;
    u.n = em.n_nodal;
    for (int c = 0; c < u.n; ++c) {
        const bool vertex = c < el->n_vertices;
        const fem3d_Point* p = vertex ? el->vertices[c] : nullptr;
        const fem3d_Edge* e = vertex ? nullptr : el->edges[c - el->n_vertices];
        const double* values = vertex ? node_value : edge_value;
        u.dof[c] = vertex ? p->dof_no[0] : e->dof2_no;
        u.factor[c] = 1.0;
        u.value[c] = values ? values[vertex ? p->id : e->id] : 0.0;
    }
    vd::add_potential_newton_term(*el, em, u, mesh->edges->value3, x, 2, *matrix);
}

void fem3d_matrix_equation::h_oriented_non_linear_matrix_assembly_J_part(double* y, double* z)
{
    nl_count = 0;
    if (nl_step <= 1)
        return;
    int printed = 0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        double coefficient = 0.0, x = 0.0;
        if (nonlinear(el)) {
            const Secant s =
                secant_at(el, node_value, edge_value, edge_value_b, unit_scale, 0.25, 0.25, 0.25);
            if (printed < 2) {
                std::printf("3 mu= %e,dmu_dh=%e,h=%e,coeff =%e\n", s.mu, s.dmu, s.h, s.x);
                ++printed;
            }
            coefficient = s.mu;
            x = s.x;
            ++nl_count;
        }
        vd::saturable_tetra(el);
        fem3d_elementary_matrix em(kPermeabilityHNl, el, coefficient, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        h_oriented_nl_add_to_equation_J_part(el, em, x, y, z);
    }
}

void fem3d_matrix_equation::h_oriented_nl_add_to_equation_J_part(fem3d_Element* el,
                                                                 fem3d_elementary_matrix& em,
                                                                 double x, double* y, double* z)
{
    fem3d_Tetra& t = vd::saturable_tetra(el);
    Fem_Matrix& m = *matrix;
    const double* s_now = mesh->edges->value3;
    auto at = [](const double* v, int i) { return v && i >= 0 ? v[i] : 0.0; };
    // Values by local vertex and edge.
    double phi[4], b[6], s[6], Yv[4], Ye[6], ze[6];
    int vdof[4], edof[6];
    for (int v = 0; v < 4; ++v) {
        const fem3d_Point* p = t.vertices[v];
        phi[v] = at(node_value, p->id);
        vdof[v] = p->dof_no[0];
        Yv[v] = at(y, vdof[v]);
    }
    for (int e = 0; e < 6; ++e) {
        const fem3d_Edge* edge = t.edges[e];
        b[e] = at(edge_value_b, edge->id);
        s[e] = at(s_now, edge->id);
        ze[e] = at(z, edge->id);
        edof[e] = edge->dof_no;
        Ye[e] = at(y, edof[e]);
        if (const fem3d_EdgeLink* l = edge->links)
            for (int k = 0; k < l->n; ++k)
                if (l->dofs && l->dofs[k])
                    Ye[e] += l->coeffs[k] * at(y, l->dofs[k]->row);
    }
    double K[4][4], C[4][6], M[6][6];
    em.nodal_stiffness_matrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            K[i][j] = elm_mtx[i][j];
    em.nodal_one_form_coupling_matrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 6; ++j)
            C[i][j] = elm_mtx[i][j];
    em.one_form_mass_matrix_extended();
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            M[i][j] = elm_mtx[i][j];
    const double V = el->volume;
    const double factor = V != 0.0 ? x / V : 0.0;

    // Vertex block.
    double gv[4], Gv[4], Fv[4];
    for (int v = 0; v < 4; ++v) {
        gv[v] = Gv[v] = Fv[v] = 0.0;
        for (int w = 0; w < 4; ++w) {
            gv[v] += K[v][w] * phi[w];
            Fv[v] += K[v][w] * Yv[w];
        }
        double cs = 0.0;
        for (int e = 0; e < 6; ++e) {
            gv[v] += C[v][e] * (b[e] - s[e]);
            cs += C[v][e] * s[e];
            Fv[v] += C[v][e] * (Ye[e] + ze[e]);
        }
        Gv[v] = gv[v] + cs;
    }
    for (int v = 0; v < 4; ++v) {
        if (vdof[v] < 0)
            continue;
        for (int w = 0; w < 4; ++w)
            m.mat2_store(vdof[v], vdof[w], (Gv[w] - Fv[w]) * Gv[v] * factor, 0.0);
        m.rhs[vdof[v]] -= gv[v];
    }

    // Edge block.
    double ge[6], Ge[6], Fe[6];
    for (int e = 0; e < 6; ++e) {
        ge[e] = Fe[e] = 0.0;
        double ms = 0.0;
        for (int v = 0; v < 4; ++v) {
            ge[e] += C[v][e] * phi[v];
            Fe[e] += C[v][e] * Yv[v];
        }
        for (int f = 0; f < 6; ++f) {
            ge[e] += M[e][f] * (b[f] - s[f]);
            ms += M[e][f] * s[f];
            Fe[e] += M[e][f] * (Ye[f] + ze[f]);
        }
        Ge[e] = ge[e] + ms;
    }
    for (int e = 0; e < 6; ++e) {
        if (edof[e] < 0)
            continue;
        for (int f = 0; f < 6; ++f)
            m.mat2_store(edof[e], edof[f], (Ge[f] - Fe[f]) * Ge[e] * factor, 0.0);
        m.rhs[edof[e]] -= ge[e];
    }

    // Link rows: the edge rows again, times the coefficients of the numbered links.
    for (int e = 0; e < 6; ++e) {
        const fem3d_EdgeLink* l = t.edges[e]->links;
        if (l == nullptr || l->dofs == nullptr)
            continue;
        double c = 0.0;
        for (int k = 0; k < l->n; ++k)
            if (l->dofs[k] && l->dofs[k]->row >= 0)
                c += l->coeffs[k];
        const double g1 = c * ge[e], G1 = c * Ge[e];
        for (int k = 0; k < l->n; ++k) {
            const int r = l->dofs[k] ? l->dofs[k]->row : -1;
            if (r < 0)
                continue;
            for (int f = 0; f < 6; ++f)
                m.mat2_store(r, edof[f], c * (Ge[f] - Fe[f]) * G1 * factor, 0.0);
            m.rhs[r] -= g1;
        }
    }
}
