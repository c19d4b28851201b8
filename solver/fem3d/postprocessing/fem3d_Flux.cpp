// Conductor, port and cut integrals. With Whitney edge functions W and the
// reference table R_rk = int curl W_r . W_k (reference element), the
// physical integral of curl(sum s_r W_r) . (sum a_k W_k) over a tetrahedron
// is sigma_e sum s_r R_rk a_k (sigma_e the sign of det J) for edge values
// in metres, whatever the mesh unit. The stiffness K carries 1 / sigma and
// the length scale, so y K z is a resistance for current potentials y, z.
//
// Edge arrays by role: `solution` real edge values, `solution2` imaginary,
// `source` edge source, `value0` mid-edge nodal values and `value5` the
// conductor source of the circuit extraction. Point arrays: `solution`
// nodal values, `source` and `aux_value2` the first and second port
// potentials.
#include "fem3d_Flux.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "fem3d_Basis.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/source_phasors.h"
#include "detail/error_codes.h"
#include "detail/saturation_curve.h"
#include "mesh/detail/id_rows.h"
#include "mesh/detail/solid_fields.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using voluna::detail::at;
using voluna::detail::attach_tables;
using voluna::detail::form;
using voluna::detail::text_or_empty;

// Also the length of the per-element arrays a, w, u, p, q and v below. The loops fill them without
// a bound check, so an element's edge count, or its vertices plus mid-edge values, must not exceed
// 20.
constexpr int kRowsFlux = 20;
constexpr int kNoSourceType = 11;
constexpr int kNoSourceCode = 1053012;
constexpr short kConductivityFlux = 1;
constexpr short kPermeabilityFlux = 2;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
// The phase that singles out the imaginary part: cos is 0 to rounding and sin is 1, so
// gather_phase returns im instead of re.
constexpr double kQuarterTurn = 1.5707963267948966; // pi / 2
constexpr double kReportFloor = 1e-18;

constexpr const char* kConductorLine =
    " number of elements=%d, flux1=%e, flux2=%e, flux3=%e, flux4=%e\n";
constexpr const char* kPhaseLine =
    " number of elements=%d, flux1=%e, flux2=%e, flux3=%e, flux4=%e, R_dc=%e\n";
constexpr const char* kCutLine = " number of elements=%d, flux2=%e, flux3=%e\n";
constexpr const char* kConductorReport = " conductor: %d, flux = %e volume=%e \n";
constexpr const char* kDomainReport = " domain: %s, flux = %e volume=%e \n";
constexpr const char* kPortReport = " LR {%s}{%s} = %10.6e H, %10.6e Ohm\n";

// Sum over all entries of A y (n rows, m columns).
double row_sums(double** a, int n, const double* y, int m)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            sum += a[i][j] * y[j];
    return sum;
}

// Coefficient of local edge function k: the global edge value, signed
// where a prism's local edge runs against its global edge (tetrahedra and
// hexahedra number their edges along the global direction).
double edge_sign(const fem3d_Element& el, int k)
{
    return el.kind == 0 ? 1.0 : voluna::detail::edge_orientation(el, k);
}

void gather_flux_edges(const fem3d_Element& el, const double* values, double* out)
{
    // The sign is taken from the element while the value belongs to the mesh edge, so two elements
    // that share an edge may hold opposite local coefficients for the same field.
    for (int k = 0; k < el.n_edges; ++k)
        out[k] = edge_sign(el, k) * at(values, el.edges[k]->id);
}

// a(x) = cos x re + sin x im of the element's edges.
void gather_phase(const fem3d_Element& el, const double* re, const double* im, double x,
                  double* out)
{
    const double c = std::cos(x), s = std::sin(x);
    for (int k = 0; k < el.n_edges; ++k) {
        const int e = el.edges[k]->id;
        // The sign multiplies both parts, as it belongs to the edge direction and not to the
        // phase. A null im counts as a zero imaginary part, and the result is then cos x times re.
        // At x = 0 the result is re itself.
        out[k] = edge_sign(el, k) * (c * at(re, e) + (im ? s * im[e] : 0.0));
    }
}

bool included(const fem3d_Element& el)
{
    return !el.excluded;
}

// Largest |values| over the edges of the elements that pick selects.
template <class Pick>
double largest_on(const fem3d_ElementList& elements, const double* values, Pick pick)
{
    // A missing array and an array of zeros both give 0, which flux_linked_to_conductor_1 takes as
    // "no source here" and returns before dividing.
    double m = 0.0;
    if (values == nullptr)
        return m;
    for (const fem3d_Element* el = elements.head; el; el = el->next)
        if (pick(*el))
            for (int k = 0; k < el->n_edges; ++k)
                m = std::max(m, std::fabs(values[el->edges[k]->id]));
    return m;
}

// sum_k a_k (W_k0 + W_k1 + W_k2) of the conductor-flux matrix.
double column_sums(double** w, const double* a, int n)
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += a[k] * (w[k][0] + w[k][1] + w[k][2]);
    return sum;
}

const double* stored_port_source(const Fem3d_Mesh& mesh, int j)
{
    // Throwing here keeps a missing source from being read as zeros, which would come out as a
    // plausible inductance or resistance of 0.
    if (j < 0 || mesh.port_edge_values == nullptr || mesh.port_edge_values[j] == nullptr)
        throw yException3D(kNoSourceType, kNoSourceCode,
                           "stored port source %d: the circuit extraction has not filled it", j);
    return mesh.port_edge_values[j];
}

} // namespace

// Edge arrays of one integral (see the file comment).
struct fem3d_Flux::Arrays {
    // Borrowed pointers into the attached solution or the mesh's edge list. The struct frees
    // nothing, so it must not outlive them.
    const double* edge;
    const double* edge_imag;
    const double* source;
};

fem3d_Flux::fem3d_Flux()
{
    elm_mtx_allocation();
}

fem3d_Flux::fem3d_Flux(int count, double** vectors) : user_count_(count), user_vectors_(vectors)
{
    elm_mtx_allocation();
}

fem3d_Flux::~fem3d_Flux()
{
    elm_mtx_delete();
}

void fem3d_Flux::elm_mtx_allocation()
{
    // Releasing first lets the method be called again without leaking the old rows. The
    // constructors come through here too, so elm_mtx_ must already hold its empty initial value
    // from the class and delete_rows must accept it.
    elm_mtx_delete();
    elm_mtx_ = voluna::detail::new_rows(kRowsFlux);
}

void fem3d_Flux::elm_mtx_delete()
{
    // The count must equal the one given to new_rows, otherwise rows leak or pointers past the
    // table are freed.
    voluna::detail::delete_rows(elm_mtx_, kRowsFlux);
}

fem3d_Flux::Arrays fem3d_Flux::edge_arrays(bool from_solution) const
{
    // An attached solution takes precedence over the mesh's arrays. Its imaginary part is left
    // null here, and linkage_of_elements picks it up itself when the problem is harmonic.
    if (from_solution && solution_)
        return {solution_->edge, nullptr, solution_->edge_source};
    const fem3d_EdgeList* e = fem3d_mesh_->edges;
    return {e->solution, e->solution2, e->source};
}

namespace {

// The four printed sums of a conductor's linkage.
struct LinkageSums {
    // flux3 is what the callers go on to use. The other three are printed beside it for
    // comparison.
    double flux1 = 0.0, flux2 = 0.0, flux3 = 0.0, flux4 = 0.0;
};

// flux1, flux2 and flux4 of one tetrahedron from its edge values a; flux3
// (the weighted linkage) with weights w.
void add_linkage(fem3d_Element* el, const double* a, const double* w, double** rows, double scale,
                 Fem3d_Sys& sys, LinkageSums& sums)
{
    {
        // The kernels all write into the same rows, so the sum of one has to be taken before the
        // next one runs. This first kernel works with length scale 1, unlike the ones after it.
        fem3d_elementary_matrix em(kPermeabilityFlux, el, 1.0, rows, 1.0, 1);
        attach_tables(em, *el, sys);
        em.one_form_conductor_flux_matrix(0);
        sums.flux1 += column_sums(rows, a, el->n_edges);
    }
    fem3d_elementary_matrix em(kPermeabilityFlux, el, 0.0, rows, scale, 2);
    attach_tables(em, *el, sys);
    em.one_form_reference_matrix();
    const int ne = el->n_edges;
    // Twelve ones cover the edges of a hexahedron, the largest element here, and the remaining
    // entries are zero. With this vector on the left, form adds up all rows of the matrix applied
    // to a.
    const double ones[kRowsFlux] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    sums.flux2 += form(rows, ones, ne, a, ne);
    // The weights stand on the curl side of the table, so this is the integral of curl w . a. The
    // reference table does not know the vertex order of the element, hence the orientation factor.
    // Without it, mirrored elements would cancel their neighbours.
    sums.flux3 += el->orientation * form(rows, w, ne, a, ne);
    em.two_form_one_form_reference_matrix();
    sums.flux4 += row_sums(rows, el->n_facets, a, ne);
}

} // namespace

double fem3d_Flux::flux_linked_to_conductor(int id)
{
    // Angle 0 takes the real part of the edge values, and the label marks are ignored.
    return linkage_of_elements(id, false, 0.0);
}

double fem3d_Flux::linkage_of_elements(int id, bool selected_only, double angle)
{
    const Arrays arr = edge_arrays(true);
    // A time-harmonic solve links Re(A e^(-j angle)) through the weights
    // of the source's own shape: its turned edge source turned back by the
    // phase of the "Current" source that drives the conductor.
    const bool harmonic = fem3d_sys_->problem_type == 3 && !fem3d_sys_->lorenz_gauge;
    const double* imag = harmonic && solution_ ? solution_->edge_imag : nullptr;
    const double* source_imag = harmonic && solution_ ? solution_->edge_source_imag : nullptr;
    // The phase stays 0 unless there is an imaginary source, a domain with this id and a source
    // list. With phase 0 the shape is the signed real edge source.
    double p = 0.0;
    const fem3d_DomainList* domains = fem3d_mesh_->domains;
    const fem3d_Domain* d = source_imag && domains ? domains->get_domain_by_id(id) : nullptr;
    if (d && fem3d_sys_->source_list) {
        const std::vector<fem_Source*>& sources = fem3d_sys_->source_list->sources;
        p = voluna::detail::driving_phase(sources.data(), static_cast<int>(sources.size()), *d,
                                          *domains);
    }
    // Both passes below take their weights from this one lambda. The maximum of the first pass is
    // a valid divisor in the second just because the same phase is applied in both.
    const auto shape = [&](const fem3d_Element& el, double* w) {
        gather_phase(el, arr.source, source_imag, p, w);
    };
    // The normaliser is the whole conductor's, so that the linkages of a
    // partition of its elements add up to the conductor's.
    double m = 0.0;
    double a[kRowsFlux] = {}, w[kRowsFlux] = {};
    // This pass ignores the label marks on purpose and runs over the whole conductor. After the
    // division the largest weight has magnitude 1: edge sources 0, 250 and -500 become 0, 0.5 and
    // -1.
    for (const fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next)
        if (included(*el) && el->domain_id == id) {
            shape(*el, w);
            for (int k = 0; k < el->n_edges; ++k)
                m = std::max(m, std::fabs(w[k]));
        }
    // A conductor without source links nothing. Returning here avoids a division by zero and also
    // leaves out the printed line.
    if (m == 0.0)
        return 0.0;
    LinkageSums sums;
    int counted = 0;
    for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next) {
        // The labels are those set by the element-list overload of domain_flux_integration. They
        // have a meaning here only when selected_only is true.
        if (!included(*el) || el->domain_id != id || (selected_only && !el->label))
            continue;
        ++counted;
        gather_phase(*el, arr.edge, imag, angle, a);
        shape(*el, w);
        for (int k = 0; k < el->n_edges; ++k)
            w[k] /= m;
        add_linkage(el, a, w, elm_mtx_, fem3d_mesh_->scaling_factor, *fem3d_sys_, sums);
    }
    std::printf(kConductorLine, counted, sums.flux1, sums.flux2, sums.flux3, sums.flux4);
    return sums.flux3;
}

double fem3d_Flux::flux_linked_to_conductor_1(int id, double x)
{
    const fem3d_EdgeList& edges = *fem3d_mesh_->edges;
    // The conductor source is real, so its peak can be read from the raw edge values. The
    // orientation sign does not matter under the absolute value.
    const double* t = edges.value5;
    const double m = largest_on(*fem3d_mesh_->elements, t, [id](const fem3d_Element& el) {
        return included(el) && el.domain_id == id;
    });
    if (m == 0.0)
        return 0.0;
    const double scale = fem3d_mesh_->scaling_factor;
    // r_dc is divided by omega, so any problem type that uses r_dc in the result needs a nonzero
    // frequency.
    const double omega = kTwoPi * fem3d_sys_->frequency;
    LinkageSums sums;
    double r_dc = 0.0;
    int counted = 0;
    double a[kRowsFlux] = {}, w[kRowsFlux] = {}, u[kRowsFlux] = {};
    for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next) {
        if (!included(*el) || el->domain_id != id)
            continue;
        ++counted;
        gather_phase(*el, edges.solution, edges.solution2, x, a);
        gather_flux_edges(*el, t, w);
        for (int k = 0; k < el->n_edges; ++k)
            w[k] /= m;
        add_linkage(el, a, w, elm_mtx_, scale, *fem3d_sys_, sums);
        fem3d_elementary_matrix em(kConductivityFlux, el, 0.0, elm_mtx_, scale, 2);
        attach_tables(em, *el, *fem3d_sys_);
        em.one_form_stiffness_matrix();
        gather_flux_edges(*el, edges.source, u);
        // The factor sin x switches the ohmic term with the phase: at x = 0 it vanishes, at pi / 2
        // it counts in full. As u stands on both sides of the form, the term goes with sin
        // squared.
        for (int k = 0; k < el->n_edges; ++k)
            u[k] *= std::sin(x);
        // Kept negative and over omega so that it adds to a flux. With u K u = 0.02 and omega =
        // 1000 it is -2e-5, and the port method's factor -omega turns that back into 0.02 ohm.
        r_dc -= form(elm_mtx_, u, el->n_edges, u, el->n_edges) / omega;
    }
    std::printf(kPhaseLine, counted, sums.flux1, sums.flux2, sums.flux3, sums.flux4, r_dc);
    // For problem type 2 the ohmic term is printed but kept out of the result. There the
    // resistance comes from flux_linked_to_cut_R.
    return fem3d_sys_->problem_type == 2 ? sums.flux3 : sums.flux3 + r_dc;
}

// The first argument is not read: the integral runs over all included conductor elements, and the
// port potentials in the point arrays decide what is linked.
double fem3d_Flux::flux_linked_to_conductor_by_node_src(int, double x)
{
    const int type = fem3d_sys_->problem_type;
    const fem3d_PointList& points = *fem3d_mesh_->points;
    const fem3d_EdgeList& edges = *fem3d_mesh_->edges;
    // For type 2 the phase acts as a switch: x = 0 asks for the linkage, anything else for the
    // power. The comparison with 0.0 is exact, so callers have to pass the literal. Type 3
    // computes both and combines them at the end.
    const bool linkage = type != 2 || x == 0.0;
    const bool power = type == 3 || (type == 2 && x != 0.0);
    const double omega = kTwoPi * fem3d_sys_->frequency;
    double total = 0.0, sum = 0.0;
    double a[kRowsFlux] = {}, p[kRowsFlux] = {}, q[kRowsFlux] = {};
    for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next) {
        if (!included(*el) || el->domain == nullptr || !el->domain->is_conductor())
            continue;
        const int nv = el->n_vertices, ne = el->n_edges;
        for (int i = 0; i < nv; ++i) {
            // p is the potential of the first port and q that of the second. Outside the power
            // branch q is not needed and is set to 0.
            p[i] = at(points.source, el->vertices[i]->id);
            q[i] = power ? at(points.aux_value2, el->vertices[i]->id) : 0.0;
        }
        // Gradient kernels need the inverse metric of mode 1.
        fem3d_elementary_matrix em(kConductivityFlux, el, 0.0, elm_mtx_,
                                   fem3d_mesh_->scaling_factor, 1);
        attach_tables(em, *el, *fem3d_sys_);
        if (linkage) {
            gather_phase(*el, edges.solution, edges.solution2, x, a);
            em.nodal_one_form_coupling_matrix();
            // The gradient of p, weighted with the conductivity, gives the current density of the
            // port, and its product with a is the linkage. It is added before the stiffness kernel
            // below overwrites the same rows.
            total += form(elm_mtx_, p, nv, a, ne);
        }
        if (power) {
            em.nodal_stiffness_matrix();
            const double v = form(elm_mtx_, q, nv, p, nv);
            // For type 3 the power is stored as -v / omega, so that the caller's factor -omega
            // restores it. For type 2 it is returned as it is.
            sum += type == 3 ? -v / omega : v;
        }
    }
    if (type == 2)
        return x == 0.0 ? total : sum;
    // At x = 0 this leaves the linkage of the real part. At pi / 2 it is the linkage of the
    // imaginary part minus v / omega, which times -omega gives v - omega * total, a resistance.
    return std::sin(x) * sum + total;
}

double fem3d_Flux::flux_linked_to_cut(int id)
{
    const fem3d_EdgeList& edges = *fem3d_mesh_->edges;
    double m = 0.0;
    // The maximum covers the whole mesh and not just domain id. The domains that cut_sum adds up
    // therefore share one divisor, and their fluxes stay comparable.
    for (int e = 0; edges.solution && e < edges.count; ++e)
        m = std::max(m, std::fabs(edges.solution[e]));
    if (m == 0.0)
        return 0.0;
    const double* nodal = fem3d_mesh_->points->solution;
    const double scale = fem3d_mesh_->scaling_factor;
    double flux2 = 0.0, flux3 = 0.0;
    int counted = 0;
    double v[kRowsFlux] = {}, a[kRowsFlux] = {}, w[kRowsFlux] = {};
    for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next) {
        if (!included(*el) || el->domain_id != id)
            continue;
        ++counted;
        const int nv = el->n_vertices, ne = el->n_edges;
        // Mid-edge nodal values exist on tetrahedra of domains that carry them, at most one per
        // edge. They follow the vertices in v, so a full tetrahedron has 4 + 6 = 10 nodal entries.
        const int extra = el->kind == 0 && el->domain ? std::min(el->domain->n_mid_edge_dof, 6) : 0;
        for (int i = 0; i < nv; ++i)
            v[i] = at(nodal, el->vertices[i]->id);
        // Unlike the edge values, these take no orientation sign, because a nodal value at a
        // mid-edge has no direction.
        for (int i = 0; i < extra; ++i)
            v[nv + i] = at(edges.value0, el->edges[i]->id);
        gather_flux_edges(*el, edges.solution, a);
        gather_flux_edges(*el, edges.source, w);
        for (int k = 0; k < ne; ++k)
            w[k] /= m;
        const double f = permeability_factor(*el);
        fem3d_elementary_matrix em(kPermeabilityFlux, el, 0.0, elm_mtx_, scale, 1);
        attach_tables(em, *el, *fem3d_sys_);
        em.nodal_one_form_coupling_matrix();
        // The field is grad v + a, and the two kernels integrate its two parts against the same
        // weights. The nodal part must be summed before the mass matrix replaces the rows.
        flux2 += f * form(elm_mtx_, v, nv + extra, w, ne);
        em.one_form_mass_matrix();
        flux3 += f * form(elm_mtx_, a, ne, w, ne);
    }
    std::printf(kCutLine, counted, flux2, flux3);
    return flux2 + flux3;
}

double fem3d_Flux::permeability_factor(const fem3d_Element& el) const
{
    // The kernels integrate with the material's own permeability. For a nonlinear domain this
    // factor corrects it to the secant value B / H at the element's field, and for a linear one
    // nothing changes.
    if (el.domain == nullptr || !el.domain->is_nonlinear())
        return 1.0;
    const fem3d_EdgeList& edges = *fem3d_mesh_->edges;
    double field[3];
    // The field is sampled at one point, local coordinates (0, 0, 0), and the factor then holds
    // for the whole element.
    const double origin[3] = {0.0, 0.0, 0.0};
    if (el.kind == 0 && el.tetra)
        el.tetra->one_form_field(field, 0.0, 0.0, 0.0, fem3d_mesh_->points->solution, edges.value0,
                                 edges.solution);
    else
        voluna::detail::solid_one_form_field(el, origin, fem3d_mesh_->points->solution,
                                             edges.solution, field);
    // The gradient is taken per mesh unit. Dividing by the scaling factor brings it to metres:
    // with 1e-3, a magnitude of 2 becomes 2000, the value with which the curve is entered.
    const double h = std::sqrt(field[0] * field[0] + field[1] * field[1] + field[2] * field[2]) /
                     fem3d_mesh_->scaling_factor;
    fem_Material* material = el.domain->material;
    // At zero field B / H is undefined, and without a spline there is no curve to read. Both cases
    // keep the linear permeability. cut_sum builds the missing spline before it integrates.
    if (h == 0.0 || material == nullptr || material->bh_splines.empty() ||
        material->bh_splines[0] == nullptr)
        return 1.0;
    double b = 0.0, slope = 0.0;
    voluna::detail::curve_flux_density(*material->bh_splines[0], h, &b, &slope);
    // With B / H = 1.5e-3 and a material value of 6e-3 the factor is 0.25, so a saturated element
    // contributes a quarter of its linear flux.
    return b / h / material->get_material(kPermeabilityFlux);
}

double fem3d_Flux::flux_linked_to_cut_R(int j)
{
    const fem3d_EdgeList& edges = *fem3d_mesh_->edges;
    // The value -1 selects the conductor source now held in value5, and other values select the
    // stored source of port record j.
    const double* z = j == -1 ? edges.value5 : stored_port_source(*fem3d_mesh_, j);
    if (z == nullptr || edges.source == nullptr)
        throw yException3D(kNoSourceType, kNoSourceCode,
                           "the resistance needs the edge source and the conductor source");
    double sum = 0.0;
    double y[kRowsFlux] = {}, zv[kRowsFlux] = {};
    for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next) {
        // Elements are picked by their own conductor flag and not by a domain id, so the sum
        // covers all conductors at once.
        if (!el->conductor)
            continue;
        gather_flux_edges(*el, edges.source, y);
        gather_flux_edges(*el, z, zv);
        fem3d_elementary_matrix em(kConductivityFlux, el, 0.0, elm_mtx_,
                                   fem3d_mesh_->scaling_factor, 2);
        attach_tables(em, *el, *fem3d_sys_);
        em.one_form_stiffness_matrix();
        sum += form(elm_mtx_, y, el->n_edges, zv, el->n_edges);
    }
    // The sign of the sum depends on how the two sources are directed against each other, while a
    // resistance is reported as positive.
    return std::fabs(sum);
}

void fem3d_Flux::domain_flux_integration()
{
    for (fem3d_Domain* d = fem3d_mesh_->domains->head; d; d = d->next) {
        if (!d->is_conductor())
            continue;
        const double volume = d->calc_volume();
        const double flux = flux_linked_to_conductor(d->id);
        std::printf(kConductorReport, d->id, flux, volume);
    }
}

// Restricts the sum to conductors whose domain asks for flux computation. The angle matters for a
// harmonic solution and is handed on unchanged.
double fem3d_Flux::filtered_domain_flux_integration(double angle)
{
    double total = 0.0;
    for (fem3d_Domain* d = fem3d_mesh_->domains->head; d; d = d->next) {
        if (!d->is_conductor() || !d->flux_computation())
            continue;
        const double volume = d->calc_volume();
        const double flux = linkage_of_elements(d->id, false, angle);
        std::printf(kConductorReport, d->id, flux, volume);
        total += flux;
    }
    return total;
}

void fem3d_Flux::domain_flux_integration(int n, int* indices, double* out)
{
    const int span = voluna::detail::element_id_span(*fem3d_mesh_);
    // Kept at least one entry long. With an empty mesh the span is 0 and any index given is
    // rejected by the check below.
    std::vector<char> selected(span > 0 ? span : 1, 0);
    for (int i = 0; i < n; ++i) {
        if (indices[i] < 0 || indices[i] >= span)
            throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                               "element index %d outside 0 .. %d", indices[i], span - 1);
        selected[indices[i]] = 1;
    }
    // Every element is written, not just the selected ones, so that marks of an earlier call do
    // not survive. The labels stay set after this method returns.
    for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next)
        el->label = selected[el->id];
    // Each conductor once, in the order its first selected element comes,
    // over its selected elements only.
    std::vector<const fem3d_Element*> firsts;
    // Comparing domain ids keeps a conductor with several selected elements from being added
    // several times, since linkage_of_elements already covers all its selected elements in one
    // call.
    for (const fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next)
        if (el->label && !el->excluded && el->domain && el->domain->is_conductor() &&
            std::none_of(firsts.begin(), firsts.end(),
                         [el](const fem3d_Element* f) { return f->domain_id == el->domain_id; }))
            firsts.push_back(el);
    *out = 0.0;
    for (const fem3d_Element* first : firsts) {
        first->domain->calc_volume();
        *out += linkage_of_elements(first->domain_id, true, 0.0);
    }
}

double fem3d_Flux::conductor_sum(double x)
{
    double sum = 0.0;
    for (fem3d_Domain* d = fem3d_mesh_->domains->head; d; d = d->next)
        if (d->is_conductor())
            sum += flux_linked_to_conductor_1(d->id, x);
    return sum;
}

void fem3d_Flux::domain_flux_integration(fem_Circuit_Port* port)
{
    const int type = fem3d_sys_->problem_type;
    if (type != 2 && type != 3) {
        std::printf(" Invalide problem type: %d\n", type);
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kProblemTypeCode,
                           " Invalide problem type: %d\n", type);
    }
    fem3d_EdgeList& edges = *fem3d_mesh_->edges;
    int j = 0;
    // j counts the records in list order and indexes the stored sources, so both must be in the
    // same order.
    for (fem_PortParam* record = port->param_list; record; record = record->next, ++j) {
        double inductance = 0.0, resistance = 0.0;
        if (type == 2) {
            const double* stored = stored_port_source(*fem3d_mesh_, j);
            if (edges.value5 == nullptr)
                throw yException3D(kNoSourceType, kNoSourceCode,
                                   "the port extraction needs the conductor source");
            // The integrals below read the conductor source from value5, so the record's stored
            // source has to be copied there first. An edge shared by elements is written
            // repeatedly with the same value. After the loop value5 keeps the last record's
            // source.
            for (const fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next)
                for (int k = 0; k < el->n_edges; ++k)
                    edges.value5[el->edges[k]->id] = stored[el->edges[k]->id];
            inductance = conductor_sum(0.0);
            resistance = flux_linked_to_cut_R(-1);
            record->value_2 = inductance;
        } else {
            const double omega = kTwoPi * fem3d_sys_->frequency;
            inductance = conductor_sum(0.0);
            // At a quarter turn the sum holds the imaginary linkage and the ohmic term over omega.
            // The factor -omega turns both into ohms.
            resistance = -omega * conductor_sum(kQuarterTurn);
        }
        record->cvalue_2 = {inductance, resistance};
        std::printf(kPortReport, text_or_empty(port->name), text_or_empty(record->name), inductance,
                    resistance);
    }
}

void fem3d_Flux::domain_flux_integration_by_node_src(fem_Circuit_Port* port)
{
    const int type = fem3d_sys_->problem_type;
    if (type != 2 && type != 3)
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kProblemTypeCode,
                           "node-source port \"%s\": problem type %d is not magnetic",
                           text_or_empty(port->name), type);
    fem3d_PointList& points = *fem3d_mesh_->points;
    fem3d_CircuitExtraction extraction;
    extraction.fem3d_sys = fem3d_sys_;
    extraction.fem3d_mesh = fem3d_mesh_;
    const double omega = kTwoPi * fem3d_sys_->frequency;
    int i = 0;
    for (fem_PortParam* r = port->param_list; r; r = r->next, ++i) {
        // Clears the potentials of the previous record, so that points the next read does not set
        // cannot add to its integrals.
        if (points.source)
            std::fill(points.source, points.source + points.count, 0.0);
        extraction.read_nodeport_src(i, 0);
        if (type == 2) {
            const double b = flux_linked_to_conductor_by_node_src(-1, 0.0);
            // For type 2 any nonzero phase selects the power branch, so the value of the quarter
            // turn itself does not enter the result.
            const double c = flux_linked_to_conductor_by_node_src(-1, kQuarterTurn);
            r->value_2 = b;
            // The signed linkage stays in value_2. The complex pair takes its magnitude and a
            // resistance cut off at 0.
            r->cvalue_2 = {std::fabs(b), std::max(c, 0.0)};
        } else {
            const double d = std::fabs(flux_linked_to_conductor_by_node_src(-1, 0.0));
            const double rr =
                std::fabs(-omega * flux_linked_to_conductor_by_node_src(-1, kQuarterTurn));
            r->cvalue = {d, rr};
            std::printf(kPortReport, text_or_empty(port->name), text_or_empty(r->name), d, rr);
        }
    }
}

double fem3d_Flux::cut_sum(bool print)
{
    double sum = 0.0;
    for (fem3d_Domain* d = fem3d_mesh_->domains->head; d; d = d->next) {
        const double volume = d->calc_volume();
        fem_Material* material = d->material;
        // One B-over-H spline per material: the integral reads the first.
        if (d->is_nonlinear() && material && material->bh_splines.empty())
            material->build_spline_BH_interpolation_function(0);
        const double flux = flux_linked_to_cut(d->id);
        if (print)
            std::printf(kDomainReport, text_or_empty(material ? material->get_name() : nullptr),
                        flux, volume);
        sum += flux;
    }
    return sum;
}

void fem3d_Flux::cut_flux_integration()
{
    cut_sum(true);
}

void fem3d_Flux::cut_flux_integration(fem_Circuit_Port* port)
{
    for (fem_PortParam* record = port->param_list; record; record = record->next)
        record->value = cut_sum(true);
}

void fem3d_Flux::cut_flux_integration_cpe(fem_Circuit_Port* port, const char* name, int length,
                                          int j)
{
    fem_PortParam* record = port->param_list;
    for (; record; record = record->next) {
        const int own = record->name ? static_cast<int>(std::strlen(record->name)) : 0;
        // Comparing over the longer of the two lengths makes this an equality test and not a
        // prefix test: record "R1" against "R12" compares 3 characters and fails at the
        // terminator.
        if (record->name && name &&
            std::strncmp(record->name, name, static_cast<std::size_t>(std::max(own, length))) == 0)
            break;
    }
    if (record == nullptr)
        return;
    const double value = cut_sum(false);
    // With j = -1 the record reports the cut flux, otherwise the resistance with stored source j.
    // The cut flux is computed in both cases, as it also goes into cvalue.
    double reported = j == -1 ? value : flux_linked_to_cut_R(j);
    // Negative values fall under the floor too: -3e-6 is reported as 0, while its magnitude 3e-6
    // still reaches the real part of cvalue.
    if (reported < kReportFloor)
        reported = 0.0;
    std::printf(" %s, real value = %e\n", record->name, reported);
    std::printf(" %s, value = %e\n", record->name, value);
    record->value = reported;
    record->cvalue = {std::fabs(value), reported};
}
