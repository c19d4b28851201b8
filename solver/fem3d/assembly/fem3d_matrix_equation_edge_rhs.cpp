// Right-hand sides of the edge-element family, added to an assembled
// matrix once per time step: the source field of current-driven conductors
// scaled by the source amplitude, the impressed fields of the h-oriented and
// scalar-potential formulations, and conductors driven by a nodal potential.
// The per-domain amplitudes and drive marks are indexed by domain number and
// sized by the largest number, not by the domain count.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "fem3d_Dof.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/domain_groups.h"
#include "assembly/detail/h_oriented_secants.h"
#include "assembly/detail/unavailable.h"
#include "detail/saturation_curve.h"
#include "mesh/detail/solid_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr int kCurrent = 1;
constexpr int kVoltage = 2;
constexpr int kFieldIntensity = 7;
constexpr int kFluxDensity = 8;
constexpr int kNonlinearType = 11;
constexpr int kNonlinearCode = 1050016;

// Returns -1 for a null or empty list, so the caller's n, this result plus one, becomes 0 and its
// tables are empty. With domains numbered 2 and 7 it returns 7 and the tables get eight slots,
// most of them unused.
int largest_domain_number(const fem3d_DomainList* domains)
{
    int n = -1;
    for (const fem3d_Domain* d = domains ? domains->head : nullptr; d; d = d->next)
        n = std::max(n, d->id);
    return n;
}

// A domain without a positive group number matches no source. Of a source's sub-groups only the
// first is compared, and only if the source has some.
bool matches_source(const fem3d_Domain* d, const fem_Source* s)
{
    const int g = d->aux_int_a; // the conductor-group number
    if (g <= 0)
        return false;
    return g == s->group_id() || (s->sub_group_count > 0 && g == s->sub_group_id(0));
}

// A null array counts as no field, so callers can pass optional arrays unchecked. The comparison
// with zero is exact: one tiny nonzero edge value is enough for the element to be loaded.
bool carries(const double* values, const fem3d_Element* el)
{
    for (int e = 0; values && e < el->n_edges; ++e)
        if (values[el->edges[e]->id] != 0.0)
            return true;
    return false;
}

} // namespace

// Works in two passes. The first evaluates each source at t, records amplitude and drive per
// domain and writes the rows of voltage-driven conductors; the second walks the elements and loads
// those in current-driven domains. The group restricts the second pass only.
void fem3d_matrix_equation::edge_element_rhs_update(double t, fem3d_DomainGroup* group)
{
    const int n = largest_domain_number(mesh->domains) + 1;
    std::vector<double> amplitude(std::max(n, 0), 0.0);
    // -1 marks a domain without a current or voltage source, 0 a current drive and 1 a voltage
    // drive. The element pass loads only domains marked 0.
    std::vector<int> drive(std::max(n, 0), -1);
    // Rows already set during this call. The list starts empty on each call, so every time step
    // replaces a conductor's row instead of adding to the previous step's value.
    std::vector<int> voltage_rows;
    fem3d_SourceList* sources = sys->source_list;
    const int count = sources ? sources->count : 0;
    for (int k = 0; k < count; ++k) {
        // The count is held apart from the vector, so the index is checked against the real size
        // before it is used.
        if (k >= static_cast<int>(sources->sources.size()))
            throw std::out_of_range("invalid vector<T> subscript");
        fem_Source* s = sources->sources[k];
        // The source must be brought to time t before its value is read on the next line.
        s->update_time_space(t, nullptr);
        const double v = s->value();
        const fem3d_Domain* last = nullptr;
        for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
            if (!matches_source(d, s) || d->id < 0 || d->id >= n)
                continue;
            // If several sources match one domain, the last in the list decides its amplitude.
            amplitude[d->id] = v;
            if (s->type() == kVoltage)
                drive[d->id] = 1;
            else if (s->type() == kCurrent)
                drive[d->id] = 0;
            // The last matching domain supplies the matrix row for the voltage, through its
            // marker. A marker outside the matrix leaves the voltage without a row.
            last = d;
        }
        // The terminals of one conductor share its row: the first sets it,
        // the others add (each along the circuit's unit current).
        if (s->type() == kVoltage && last && last->marker >= 0 && last->marker < matrix->dim) {
            const int m = last->marker;
            const bool first =
                std::find(voltage_rows.begin(), voltage_rows.end(), m) == voltage_rows.end();
            if (first)
                voltage_rows.push_back(m);
            // Example: the row holds 3 and two terminals share it. The first, with v = 10 and
            // direction 1, sets it to 10; the second, with v = 4 and direction -1, brings it to 6.
            // The old 3 is dropped.
            matrix->rhs[m] = (first ? 0.0 : matrix->rhs[m]) + v * s->s_direction();
        }
    }
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || !el->conductor || !voluna::detail::in_group(group, el))
            continue;
        fem3d_elementary_matrix em(material_code, el, 0.0, elm_mtx, unit_scale, 2);
        attach_table(em, el);
        const int id = el->domain_id;
        // The id is checked because it indexes tables that cover 0 to n - 1 only.
        if (id >= 0 && id < n && drive[id] == 0)
            edge_element_add_to_rhs(el, em, 0.0, amplitude[id]);
    }
}

// Adds up to three loads to the free edges' rows: the edge source field scaled by a, then the
// domain's current densities, then its impressed fields. Only the first is scaled by a. Each
// matrix call refills the shared elm_mtx, so a block has to be used up before the next one is
// computed.
void fem3d_matrix_equation::edge_element_add_to_rhs(fem3d_Element* el, fem3d_elementary_matrix& em,
                                                    double, double a)
{
    Fem_Matrix& m = *matrix;
    fem3d_Domain* domain = el->domain;
    const int ne = el->n_edges;
    if (carries(edge_source, el) && domain && domain->is_conductor()) {
        em.one_form_reference_matrix();
        for (int i = 0; i < ne; ++i) {
            const int r = el->edges[i]->dof_no;
            if (r < 0)
                continue;
            // The local edge signs of a prism, as in the assembly.
            double s = 0.0;
            // Sums over the first index, so row i takes the transposed block. The signs of the
            // source edges go in here, and that of the row's own edge when the sum is stored.
            for (int j = 0; j < ne; ++j)
                s += voluna::detail::local_edge_sign(*el, j) * elm_mtx[j][i] *
                     edge_source[el->edges[j]->id] * el->orientation;
            m.rhs[r] += a * voluna::detail::local_edge_sign(*el, i) * s;
        }
    }
    // The loads below read the domain's source list, so an element without a domain ends here.
    if (domain == nullptr)
        return;
    // Current densities as in the assembly (fluxes of the element's own J);
    // field-intensity and flux-density sources without link rows.
    add_current_density(el, em, false);
    // One flux per facet; six is enough for a hexahedron, which has the most.
    double phi[6];
    for (const fem_Source* s : domain->sources) {
        if (s == nullptr || (s->type() != kFieldIntensity && s->type() != kFluxDensity))
            continue;
        // The facet fluxes in mesh units load in SI lengths times unit_scale,
        // as in the assembly: s coefficient H0, H0 = B0 / mu0 for a flux
        // density, over the curl-facet block of that coefficient.
        const double coefficient = impressed_curl_facet_block(el, em);
        // A flux density of 1 T stands for about 795775 A/m after the division by mu0; a field
        // intensity is used as it is.
        const double factor =
            (s->type() == kFieldIntensity ? coefficient : coefficient / kMu0) * unit_scale;
        const double v[3] = {factor * s->value(0), factor * s->value(1), factor * s->value(2)};
        for (int f = 0; f < el->n_facets; ++f) {
            // A prism's area vector already combines area and normal, so its dot product with v is
            // the flux. Other elements multiply the facet's area by its normal.
            if (el->kind == 1) {
                double a[3];
                voluna::detail::prism_facet_area_vector(*el, f, a);
                phi[f] = a[0] * v[0] + a[1] * v[1] + a[2] * v[2];
                continue;
            }
            fem3d_Facet* facet = el->facets[f];
            phi[f] = facet->area() *
                     (facet->normal(0) * v[0] + facet->normal(1) * v[1] + facet->normal(2) * v[2]);
        }
        for (int i = 0; i < ne; ++i) {
            const int r = el->edges[i]->dof_no;
            if (r < 0)
                continue;
            // The fluxes of all facets are gathered before the edge's sign is applied once, in the
            // store below.
            double s_i = 0.0;
            for (int f = 0; f < el->n_facets; ++f)
                s_i += elm_mtx[i][f] * phi[f];
            m.rhs[r] += voluna::detail::local_edge_sign(*el, i) * s_i;
        }
    }
}

// Overwrites the row instead of adding to it, and does not check the row number; the caller must
// pass a valid one.
void fem3d_matrix_equation::edge_element_add_to_rhs_V_src(int row, double v)
{
    matrix->rhs[row] = v;
}

namespace {

// Reluctivity-like coefficient of a nonlinear element at its centre field
// f (A/m), with the B-over-H curve's value y and slope (continued beyond
// its table).
struct CurvePoint {
    double f, y, slope;
};

// Evaluates the field at the tetrahedron's centroid, where all barycentric coordinates are 0.25. A
// field of (3, 4, 0) with scale 0.001 gives f = 5 / 0.001 = 5000. The element must have a domain.
CurvePoint curve_at_centre(fem3d_Element* el, const double* nodal, const double* edge, double scale,
                           int curve)
{
    double h[3];
    el->tetra->one_form_field(h, 0.25, 0.25, 0.25, nodal, nullptr, edge);
    CurvePoint c{std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]) / scale, 0.0, 0.0};
    // At zero field the curve is not looked up, so y and slope stay 0 and a missing curve goes
    // unreported. Callers must test f before dividing by any of the three.
    if (c.f == 0.0)
        return c;
    Fem_Spline* spline = el->domain->material ? el->domain->material->BH_spline(curve) : nullptr;
    if (spline == nullptr)
        throw yException3D(kNonlinearType, kNonlinearCode, "domain %d has no B-H curve %d.",
                           el->domain_id, curve);
    voluna::detail::curve_flux_density(*spline, c.f, &c.y, &c.slope);
    return c;
}

[[noreturn]] void nonlinear_failure()
{
    std::printf(" nonlinear computation error!\n");
    throw yException3D(kNonlinearType, kNonlinearCode, "nonlinear computation error!\n");
}

} // namespace

void fem3d_matrix_equation::edge_element_rhs_update_h_oriented(double t)
{
    // Each element at the permeability of the last secant pass (its stored
    // field strength), the one the pass's matrix holds: a load at the
    // material's own permeability set M(x) x = b against a saturated core.
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        fem3d_elementary_matrix em(2, el, voluna::detail::stored_field_permeability(el), elm_mtx,
                                   unit_scale, 1);
        attach_table(em, el);
        edge_element_add_to_rhs_h_oriented(el, em, t, 0.0);
    }
}

// Moves the known edge field to the second right-hand side: minus the mass block times the field
// on edge rows and their link rows, then minus the coupling block times the field on nodal rows.
void fem3d_matrix_equation::edge_element_add_to_rhs_h_oriented(fem3d_Element* el,
                                                               fem3d_elementary_matrix& em, double,
                                                               double)
{
    const double* hs = mesh->edges->value3;
    if (!carries(hs, el) || matrix->rhs2 == nullptr)
        return;
    double* rhs2 = matrix->rhs2;
    if (el->kind == 0)
        em.one_form_mass_matrix_extended();
    else
        em.one_form_mass_matrix();
    for (int i = 0; i < el->n_edges; ++i) {
        double s = 0.0;
        for (int j = 0; j < el->n_edges; ++j)
            s += voluna::detail::local_edge_sign(*el, j) * hs[el->edges[j]->id] * elm_mtx[i][j];
        // With the sign applied to both row and column, an entry between two reversed edges keeps
        // its value: -1 times -1 is 1.
        s *= voluna::detail::local_edge_sign(*el, i);
        const fem3d_Edge* e = el->edges[i];
        if (e->dof_no >= 0)
            rhs2[e->dof_no] -= s;
        // Link rows are loaded even when the edge has no row of its own. A link without a valid
        // unknown is skipped.
        for (int g = 0; e->links && g < e->links->n; ++g) {
            const fem3d_Dof* d = e->links->dofs ? e->links->dofs[g] : nullptr;
            if (d && d->row >= 0)
                rhs2[d->row] -= e->links->coeffs[g] * s;
        }
    }
    // Replaces the mass block in elm_mtx, so the edge rows must be finished by now. Nodal rows
    // need no sign of their own, only that of each column's edge.
    em.nodal_one_form_coupling_matrix();
    for (int n = 0; n < el->n_vertices; ++n) {
        const int d = el->vertices[n]->dof_no[0];
        if (d < 0)
            continue;
        for (int j = 0; j < el->n_edges; ++j)
            rhs2[d] -=
                voluna::detail::local_edge_sign(*el, j) * hs[el->edges[j]->id] * elm_mtx[n][j];
    }
}

void fem3d_matrix_equation::edge_element_rhs_update_phi_formula(double t)
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        // Before the second nonlinear step there is no solution to evaluate the curve at, so the
        // coefficient stays 0, as for linear elements.
        const bool nonlinear = el->domain && el->domain->is_nonlinear() && nl_step >= 2;
        double coefficient = 0.0, c2 = 0.0;
        if (nonlinear) {
            const CurvePoint c = curve_at_centre(el, node_value, edge_value_b, unit_scale, 1);
            // With f = 0 the curve value is 0 too, and the divisions below would fail.
            if (c.f == 0.0)
                nonlinear_failure();
            coefficient = c.y;
            c2 = c.slope / (c.y * c.y) / c.f / (unit_scale * unit_scale * unit_scale);
        }
        fem3d_elementary_matrix em(2, el, coefficient, elm_mtx, unit_scale, 1);
        // Sets the tetrahedron basis directly instead of calling attach_table, so every element on
        // this path is treated as a tetrahedron.
        em.element_kind = 0;
        em.tetra_basis = &tetra_table;
        edge_element_add_to_rhs_phi_formula(el, em, t, c2);
    }
    fem3d_EdgeList* edges = mesh->edges;
    // Allocated on first use and zeroed by the trailing parentheses; later calls reuse it.
    if (edges->source2 == nullptr)
        edges->source2 = new double[edges->count]();
    // Copied after the element loop, so source2 ends up holding the field that this call loaded.
    if (edges->source)
        std::copy(edges->source, edges->source + edges->count, edges->source2);
}

void fem3d_matrix_equation::edge_element_add_to_rhs_phi_formula(fem3d_Element* el,
                                                                fem3d_elementary_matrix& em, double,
                                                                double)
{
    const double* hs = mesh->edges->source;
    em.nodal_one_form_coupling_matrix();
    if (!carries(hs, el))
        return;
    // Subtracts the coupling block times the source field, row by row, from the first right-hand
    // side; fixed vertices are passed over.
    for (int n = 0; n < el->n_vertices; ++n) {
        const int d = el->vertices[n]->dof_no[0];
        if (d < 0)
            continue;
        for (int j = 0; j < el->n_edges; ++j)
            matrix->rhs[d] -= hs[el->edges[j]->id] * elm_mtx[n][j];
    }
}

void fem3d_matrix_equation::edge_element_matrix_assembly_add_rhs_by_node_src()
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || el->domain == nullptr || !el->domain->is_conductor())
            continue;
        fem3d_elementary_matrix em(material_code, el, 0.0, elm_mtx, unit_scale, 2);
        attach_table(em, el);
        edge_element_add_to_equation_by_node_src(el, em, nullptr);
    }
}

// Loads each free edge with the nodal potential's contribution, the sum over the vertices of
// potential times coupling entry, scaled by the material's values. The caller guarantees a domain.
void fem3d_matrix_equation::edge_element_add_to_equation_by_node_src(fem3d_Element* el,
                                                                     fem3d_elementary_matrix& em,
                                                                     double*)
{
    fem_Material* material = el->domain->material;
    const double sigma = material ? material->get_material(short{1}) : 0.0;
    // A missing material gives sigma = 0 and returns here, which is why the material can be read
    // without a null check below.
    if (sigma <= 0.0 || node_value_b == nullptr)
        return;
    const double mu = material->get_material(short{2});
    em.nodal_one_form_coupling_matrix();
    for (int i = 0; i < el->n_edges; ++i) {
        const int r = el->edges[i]->dof_no;
        if (r < 0)
            continue;
        // The coupling block is stored with the node index first, so edge i reads down a column.
        for (int n = 0; n < el->n_vertices; ++n)
            matrix->rhs[r] += node_value_b[el->vertices[n]->id] * elm_mtx[n][i] * sigma / mu;
    }
}
