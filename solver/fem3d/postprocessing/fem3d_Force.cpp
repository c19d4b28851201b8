// Virtual-work forces: the layer of elements that touch a force domain from
// outside is the only part whose shape changes when the domain moves
// rigidly, so the force is the derivative of the layer's co-energy
// 1/2 x^T M x (x: the edge values of grad phi, M: the edge mass matrix) or,
// for vector potentials, minus that of its energy 1/2 x^T F x (x: the facet
// fluxes, F: the facet mass matrix with 1/mu) with respect to the domain's
// corner coordinates, divided by the length scale for newtons.
#include "fem3d_Force.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "ISolverProgress.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix_derivative.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/saturation_curve.h"
#include "detail/whitney_tables.h"
#include "mesh/detail/id_rows.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Both derivative loops read at most a 12 by 12 block of the matrix: 6 edges plus 6 edge-node
// values in the co-energy form, 4 facets plus 8 facet-pair values in the energy form. Raising
// either limit must keep n within this row count.
constexpr int kRowsForce = 20;
constexpr int kMaxFacetPairs = 8; // two one-form unknowns on each facet
constexpr const char* kInvalidTypeForce = " Invalide problem type: %d\n";

using voluna::detail::at;
using voluna::detail::element_id_span;
using voluna::detail::point_id_span;

// An element without a domain counts as outside, so it can belong to the layer around the moving
// body.
bool in_force_domain(const fem3d_Element& el)
{
    return el.domain && el.domain->force_computation();
}

const char* material_name(const fem3d_Domain& d)
{
    return d.material && d.material->get_name() ? d.material->get_name() : "";
}

} // namespace

// Borrowed views of the solution arrays, taken either from the solution object or from the mesh
// lists, so that the assembly loop need not know the source. Nothing here is owned, and the edge
// entries are null when the mesh has no edge list.
struct fem3d_Force::Values {
    const double* nodal;
    const double* nodal_imag;
    const double* edge;
    const double* edge_imag;
    const double* edge_source;
    const double* nodal_edge; // second-order nodal values on the edges
    const double* nodal_edge_imag;
};

fem3d_Force::fem3d_Force(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_) : sys(sys_), mesh(mesh_) {}

// Also releases what an exception left behind: the element matrix stays allocated when a
// derivative method throws midway, and the file stays open until close_force_file or this point.
fem3d_Force::~fem3d_Force()
{
    delete[] force_domain_ids;
    nodal_force_delete();
    elm_mtx_delete();
    if (file)
        std::fclose(file);
}

void fem3d_Force::set_axis(const double* p)
{
    for (int k = 0; k < 3; ++k)
        axis_point[k] = p[k];
}

// One zeroed array per direction, indexed by point id, so n must exceed the largest id in use. At
// least one entry is allocated even for n = 0, which keeps the pointers non-null.
void fem3d_Force::nodal_force_allocation(int n)
{
    nodal_force_delete();
    for (double*& a : nodal_forces)
        a = new double[n > 0 ? n : 1]();
    // Set last, because nodal_force_delete above resets it to 0; the accumulation loops use it as
    // their upper bound for point ids.
    n_nodal_ = n;
}

// Clears for reuse without reallocating. The smaller of n and the allocated length is used, so a
// larger n cannot write past the end.
void fem3d_Force::nodal_force_initiation(int n)
{
    for (double* a : nodal_forces)
        if (a)
            std::fill(a, a + std::min(n, n_nodal_), 0.0);
}

void fem3d_Force::nodal_force_delete()
{
    for (double*& a : nodal_forces) {
        delete[] a;
        a = nullptr;
    }
    n_nodal_ = 0;
}

// Dropping the old matrix first makes a repeated call harmless, including one that follows a run
// which threw before its own elm_mtx_delete.
void fem3d_Force::elm_mtx_allocation()
{
    elm_mtx_delete();
    elm_mtx = voluna::detail::new_rows(kRowsForce);
}

void fem3d_Force::elm_mtx_delete()
{
    voluna::detail::delete_rows(elm_mtx, kRowsForce);
}

// Saves the ids of the flagged domains, since the flags themselves are changed later while forces
// are computed. The list is non-null afterwards even when no domain is flagged; other methods test
// it for null to learn whether it has been built.
void fem3d_Force::determine_force_domain()
{
    delete[] force_domain_ids;
    const int n = mesh->domains ? mesh->domains->count : 0;
    force_domain_ids = new int[n > 0 ? n : 1];
    nr_force_domains = 0;
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->force_computation() && nr_force_domains < n)
            force_domain_ids[nr_force_domains++] = d->id;
}

// Rewrites the flag of every domain from the saved ids, clearing as well as setting: with ids {2,
// 5}, domain 5 is switched on and domain 3 off. Needs determine_force_domain to have run.
void fem3d_Force::set_domain_force()
{
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        d->force_computation_set(std::find(force_domain_ids, force_domain_ids + nr_force_domains,
                                           d->id) != force_domain_ids + nr_force_domains);
}

void fem3d_Force::domain_identification()
{
    set_domain_force();
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->force_computation())
            std::printf(" domain %s\n", material_name(*d));
    element_point_identification();
}

// Marks the points of the flagged domains, then the elements outside them that share at least one
// such point; a single common corner is enough. It reads the domain flags, so it must run again
// whenever they change.
void fem3d_Force::element_point_identification()
{
    point_layer_.assign(point_id_span(*mesh), 0);
    element_layer_.assign(element_id_span(*mesh), 0);
    int n_points = 0, n_elements = 0;
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (in_force_domain(*el))
            for (int k = 0; k < el->n_vertices; ++k) {
                char& mark = point_layer_[el->vertices[k]->id];
                // Counts a point only on its first visit, so np is the number of distinct points
                // although neighbouring elements share them.
                n_points += mark == 0;
                mark = 1;
            }
    // Needs a second pass: an element's points may be marked by a force-domain element that comes
    // later in the list.
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || in_force_domain(*el))
            continue;
        for (int k = 0; k < el->n_vertices; ++k)
            if (point_layer_[el->vertices[k]->id]) {
                element_layer_[el->id] = 1;
                ++n_elements;
                // One marked corner settles it; going on would count the same element again in nt.
                break;
            }
    }
    std::printf(" np=%d, nt=%d\n", n_points, n_elements);
}

// Both derivative methods add into these values, so they must start from zero. Points shared by
// several elements are simply cleared more than once, which is why this has to finish before any
// accumulation begins.
void fem3d_Force::zero_layer_forces()
{
    for (int k = 0; k < 3; ++k)
        force[k] = 0.0;
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        for (int k = 0; k < el->n_vertices; ++k)
            for (double& f : el->vertices[k]->force)
                f = 0.0;
}

// Sums 1/2 x^T (dM/dp) x over the layer for each marked corner and each axis. The unknowns x stay
// fixed while the corner moves, so only the matrix is differentiated. The result goes to the total
// force, the nodal arrays and the points, all unscaled until finish_force.
void fem3d_Force::derivative_of_coenergy()
{
    short kind = -1;
    switch (sys->problem_type) {
    case 0:
        kind = 0;
        break;
    case 1:
        kind = 1;
        break;
    case 2:
    case 3:
        kind = 2;
        break;
    default:
        std::printf(kInvalidTypeForce, sys->problem_type);
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kProblemTypeCode,
                           kInvalidTypeForce, sys->problem_type);
    }
    // Catches missing or differently sized marks only. A change of domain flags leaves the size as
    // it was, so callers that change flags call element_point_identification themselves.
    if (element_layer_.size() != static_cast<std::size_t>(element_id_span(*mesh)))
        element_point_identification();
    refuse_shapes_in_layer(true);
    elm_mtx_allocation();
    const Values v =
        solution ? Values{solution->nodal,          solution->nodal_imag,  solution->edge,
                          solution->edge_imag,      solution->edge_source, solution->nodal_edge,
                          solution->nodal_edge_imag}
                 : Values{mesh->points->solution,
                          mesh->points->solution2,
                          mesh->edges ? mesh->edges->solution : nullptr,
                          mesh->edges ? mesh->edges->solution2 : nullptr,
                          mesh->edges ? mesh->edges->source : nullptr,
                          mesh->edges ? mesh->edges->value0 : nullptr,
                          mesh->edges ? mesh->edges->value2 : nullptr};
    // Takes the value at one phase angle as cos(angle) times the real part plus sin(angle) times
    // the imaginary part. At angle 0 only the real arrays contribute.
    const double c = std::cos(angle), s_ = std::sin(angle);
    const double s = mesh->scaling_factor;
    const bool with_edges = sys->problem_type == 2 || sys->problem_type == 3;
    zero_layer_forces();
    double moment[3] = {0.0, 0.0, 0.0};
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || !element_layer_[el->id] || in_force_domain(*el))
            continue;
        // Edge differences of the potential (plus the edge values), then
        // the second-order nodal values on the edges.
        const int nen = el->domain ? el->domain->n_mid_edge_dof : 0;
        // Keeps n at 12 or less, the length of x, and k within the six edges of the tetrahedron.
        if (nen < 0 || nen > 6)
            throw yException3D(
                voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                "virtual-work force: element %d has %d edge-node unknowns (at most 6)", el->id,
                nen);
        const int n = 6 + nen;
        double x[12];
        for (int i = 0; i < 6; ++i) {
            const fem3d_Edge* e = el->tetra->edges[i];
            const int a = e->p[0]->id, b = e->p[1]->id;
            // The difference runs from p[0] to p[1], the edge's own stored direction. Potentials
            // of 2 at p[0] and 5 at p[1] give 3 at angle 0. Swapping the ends would flip its sign
            // relative to the edge value added below.
            x[i] = c * (at(v.nodal, b) - at(v.nodal, a)) +
                   s_ * (at(v.nodal_imag, b) - at(v.nodal_imag, a));
            if (with_edges)
                x[i] += c * at(v.edge, e->id) + s_ * at(v.edge_imag, e->id);
        }
        for (int k = 0; k < nen; ++k) {
            const int id = el->tetra->edges[k]->id;
            x[6 + k] = c * at(v.nodal_edge, id) + s_ * at(v.nodal_edge_imag, id);
        }
        // Only corners on the force domain move; the layer's other corners stay put and give no
        // share. An element touching with one corner therefore yields three derivatives, one with
        // a whole facet on the domain yields nine.
        for (int j = 0; j < 4; ++j) {
            fem3d_Point* p = el->vertices[j];
            if (!point_layer_[p->id])
                continue;
            for (int d = 0; d < 3; ++d) {
                // Unit displacement along axis d: for d = 1 it is (0, 1, 0).
                const int direction[3] = {d == 0, d == 1, d == 2};
                fem3d_elementary_matrix_derivative dm(kind, 0.0, el, sys->tetra_table, j, direction,
                                                      elm_mtx, s, 1);
                // Refills the shared elm_mtx for this corner and axis, so the quadratic form has
                // to be evaluated before the next pass.
                dm.coenergy_derivative_matrix();
                double g = 0.0;
                for (int r = 0; r < n; ++r)
                    for (int q = 0; q < n; ++q)
                        g += x[r] * elm_mtx[r][q] * x[q];
                g *= 0.5;
                force[d] += g;
                if (nodal_forces[d] && p->id < n_nodal_)
                    nodal_forces[d][p->id] += g;
                p->force[d] += g;
                if (torque_on) {
                    const double r[3] = {p->x - axis_point[0], p->y - axis_point[1],
                                         p->z - axis_point[2]};
                    moment[(d + 1) % 3] += r[(d + 2) % 3] * g; // r x (g e_d)
                    moment[(d + 2) % 3] -= r[(d + 1) % 3] * g;
                }
            }
        }
    }
    // The moment vector is projected on the unit axis of the first motion: a moment of (0, 0, 3)
    // with axis (0, 0, 2) gives 3 * 2 / 2 = 3. Without a motion, or with a zero axis, the torque
    // stays 0.
    torque = 0.0;
    if (torque_on && sys->motions && sys->motions->head) {
        const double* a = sys->motions->head->axis;
        const double norm = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (norm > 0.0)
            torque = (moment[0] * a[0] + moment[1] * a[1] + moment[2] * a[2]) / norm;
    }
    finish_force(s);
    std::printf(" force = %e %e %e N\n", force[0], force[1], force[2]);
    elm_mtx_delete();
}

// Throws for any layer element that is not a tetrahedron (kind 0), since the derivative loops read
// el->tetra directly. Must be called after the layer has been marked.
void fem3d_Force::refuse_shapes_in_layer(bool outside_force_domains_only) const
{
    // The whole layer is checked first, so a refusal reports no partial force.
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (!el->excluded && element_layer_[el->id] &&
            !(outside_force_domains_only && in_force_domain(*el)) && el->kind != 0)
            throw yException3D(
                voluna::detail::kLaterBuildType, voluna::detail::kLaterBuildCode,
                "virtual-work force with the prism or hexahedron %d in the layer: not available in "
                "this build",
                el->id);
}

void fem3d_Force::finish_force(double s)
{
    for (double& f : force)
        f /= s;
    std::printf(" force = %e %e %e N\n", force[0], force[1], force[2]);
    // The torque is not divided by s: its lever arm is in mesh units and its force share is per
    // mesh unit, so the two scale factors cancel.
    std::printf(" torque = %e N.m\n", torque);
    for (int d = 0; d < 3; ++d)
        for (int i = 0; nodal_forces[d] && i < n_nodal_; ++i)
            nodal_forces[d][i] /= s;
    // Only marked points received shares, so the others are still zero and need no scaling. The
    // marks must be the ones used in the assembly.
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        if (point_layer_[p->id])
            for (double& f : p->force)
                f /= s;
}

// Computes the force on each force domain separately. With all flags set at once, two touching
// domains would be treated as one body and neither would appear in the other's layer; with one
// flag at a time, each does. The force left in the members and points is that of the last domain
// handled.
void fem3d_Force::derivative_of_coenergy(double theta, int step_)
{
    std::printf(" derivative of co-energy\n");
    angle = theta;
    step = step_;
    determine_force_domain();
    const int n = point_id_span(*mesh);
    nodal_force_allocation(n);
    // Clears the flags only after determine_force_domain has saved the ids, because that method
    // reads them.
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        d->unset_force();
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        if (std::find(force_domain_ids, force_domain_ids + nr_force_domains, d->id) ==
            force_domain_ids + nr_force_domains)
            continue;
        d->set_force();
        std::printf(" domain %s\n", material_name(*d));
        nodal_force_initiation(n);
        // The layer differs for each domain, so the marks are rebuilt after set_force and before
        // the assembly.
        element_point_identification();
        derivative_of_coenergy();
        d->unset_force();
    }
    nodal_force_delete();
}

namespace {

// Facet fluxes of the element's edge values: the circulation a -> b -> c
// around local facet (a, b, c) is A_ab - A_ac + A_bc (local edges ascend).
void facet_circulations(const fem3d_Element& el, const double* re, const double* im, double c,
                        double s, double* x)
{
    namespace vd = voluna::detail;
    // Finds the local edge joining two local vertices. It matches only the order stored in the
    // table, so the lower vertex has to come first.
    const auto edge_of = [](int a, int b) {
        for (int k = 0; k < 6; ++k)
            if (vd::kTetraEdgeVertices[k][0] == a && vd::kTetraEdgeVertices[k][1] == b)
                return k;
        return 0;
    };
    for (int i = 0; i < 4; ++i) {
        const int* f = vd::kTetraFacetVertices[i];
        const int e[3] = {edge_of(f[0], f[1]), edge_of(f[0], f[2]), edge_of(f[1], f[2])};
        // The middle edge is stored as a to c but walked from c to a, hence the minus. With A_ab =
        // 1, A_ac = 4 and A_bc = 2 the circulation is 1 - 4 + 2 = -1.
        const double sign[3] = {1.0, -1.0, 1.0};
        x[i] = 0.0;
        for (int k = 0; k < 3; ++k) {
            const int id = el.tetra->edges[e[k]]->id;
            x[i] += sign[k] * (c * at(re, id) + (im ? s * im[id] : 0.0));
        }
    }
}

// The facet's own two-form value: its link value, replaced by the facet
// array's value at phase where that is non-zero.
double facet_value_at_phase(const fem3d_Facet& f, const double* re, const double* im, double c,
                            double s)
{
    if (re && re[f.id] != 0.0)
        return c * re[f.id] + (im ? s * im[f.id] : 0.0);
    return f.links ? f.links->value : 0.0;
}

} // namespace

// Reluctivity of a nonlinear element at its present field, read from the first B-H spline of its
// material. Returns 0 when the domain is linear or has no material or curve, so 0 means that no
// curve value applies.
double fem3d_Force::reluctivity(const fem3d_Element& el, const double* edge) const
{
    const fem3d_Domain* d = el.domain;
    if (d == nullptr || !d->is_nonlinear() || d->material == nullptr ||
        d->material->bh_splines.empty())
        return 0.0;
    double b[3];
    // The curl is evaluated at one point only, which suffices because first-order edge functions
    // have a constant curl in a tetrahedron.
    el.tetra->curl_field(b, 0.0, 0.0, 0.0, edge, nullptr);
    const double s = mesh->scaling_factor;
    double h = 0.0, slope = 0.0;
    // Dividing by s * s converts the curl from mesh units to the flux density the curve expects:
    // with s = 0.001, a curl of 1.5e-6 is looked up as 1.5.
    voluna::detail::curve_reluctivity(*d->material->bh_splines[0],
                                      std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) / (s * s),
                                      &h, &slope);
    return h != 0.0 ? 1.0 / h : 0.0;
}

// Counterpart of derivative_of_coenergy for flux unknowns: x holds four facet fluxes followed by
// the facet-pair values, and each share is subtracted because the energy enters with a minus sign.
// Besides force it adds the result to total_force, which is not reset here and so grows with each
// call.
void fem3d_Force::derivative_of_energy()
{
    short kind = -1;
    switch (sys->problem_type) {
    case 0:
        kind = 0;
        break;
    case 1:
        kind = 1;
        break;
    case 2:
    case 3:
    case 4:
    case 7:
        kind = 2;
        break;
    default:
        std::printf(kInvalidTypeForce, sys->problem_type);
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kProblemTypeCode,
                           " Invalid problem type: %d\n", sys->problem_type);
    }
    if (element_layer_.size() != static_cast<std::size_t>(element_id_span(*mesh)))
        element_point_identification();
    refuse_shapes_in_layer(false);
    // Checked over the whole layer before any work, because x has a fixed length of 4 +
    // kMaxFacetPairs.
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (!el->excluded && element_layer_[el->id] && el->domain &&
            (el->domain->n_facet_dof < 0 || el->domain->n_facet_dof > kMaxFacetPairs))
            throw yException3D(
                voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                "virtual-work force: element %d has %d facet-pair unknowns (at most %d)", el->id,
                el->domain->n_facet_dof, kMaxFacetPairs);
    elm_mtx_allocation();
    // Imaginary arrays are used for problem type 3 only; for the other types they stay null and
    // the sine terms drop out.
    const bool harmonic = sys->problem_type == 3;
    const double* edge = solution ? solution->edge : mesh->edges->solution;
    const double* edge_imag =
        harmonic ? (solution ? solution->edge_imag : mesh->edges->solution2) : nullptr;
    const double* facet =
        solution ? solution->facet : (mesh->facets ? mesh->facets->value0 : nullptr);
    const double* facet_imag =
        harmonic
            ? (solution ? solution->facet_imag : (mesh->facets ? mesh->facets->value1 : nullptr))
            : nullptr;
    // A null first array in the solution object means it carries no facet-pair values; the whole
    // table is then treated as absent and those unknowns read as 0.
    const double* const* pair = solution
                                    ? (solution->edge_facet[0] ? solution->edge_facet : nullptr)
                                    : (mesh->facets ? mesh->facets->solution : nullptr);
    const double* const* pair_imag =
        harmonic ? (solution ? (solution->edge_facet_imag[0] ? solution->edge_facet_imag : nullptr)
                             : (mesh->facets ? mesh->facets->solution2 : nullptr))
                 : nullptr;
    const double c = std::cos(angle), s_ = std::sin(angle);
    const double s = mesh->scaling_factor;
    zero_layer_forces();
    double moment = 0.0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!el->excluded && element_layer_[el->id]) {
            // Facet fluxes, then the facet-pair values: facet 0 first,
            // facet 0 second, facet 1 first, ...
            const int nfp = el->domain ? el->domain->n_facet_dof : 0;
            const int n = 4 + nfp;
            double x[4 + kMaxFacetPairs];
            facet_circulations(*el, edge, edge_imag, c, s_, x);
            for (int i = 0; i < 4; ++i)
                x[i] += facet_value_at_phase(*el->tetra->facets[i], facet, facet_imag, c, s_);
            for (int m = 0; m < nfp; ++m) {
                // Two unknowns per facet: m = 5 gives facet 5 / 2 = 2 and its second value, 5 % 2
                // = 1. This order has to agree with the rows of the derivative matrix.
                const int f = el->tetra->facets[m / 2]->id, which = m % 2;
                x[4 + m] = c * (pair && pair[which] ? pair[which][f] : 0.0) +
                           s_ * (pair_imag && pair_imag[which] ? pair_imag[which][f] : 0.0);
            }
            // Depends on the element's field only, so it is computed once and shared by all its
            // corner and axis derivatives.
            const double nu = reluctivity(*el, edge);
            for (int j = 0; j < 4; ++j) {
                fem3d_Point* p = el->vertices[j];
                if (!point_layer_[p->id])
                    continue;
                for (int d = 0; d < 3; ++d) {
                    const int direction[3] = {d == 0, d == 1, d == 2};
                    fem3d_elementary_matrix_derivative dm(kind, nu, el, sys->tetra_table, j,
                                                          direction, elm_mtx, s, 2);
                    dm.energy_derivative_matrix();
                    double g = 0.0;
                    for (int r = 0; r < n; ++r)
                        for (int q = 0; q < n; ++q)
                            g += x[r] * elm_mtx[r][q] * x[q];
                    g *= 0.5;
                    // Minus sign of the energy form; the nodal arrays and the points below must
                    // follow it, or their sums would no longer match the total.
                    force[d] -= g;
                    if (nodal_forces[d] && p->id < n_nodal_)
                        nodal_forces[d][p->id] -= g;
                    p->force[d] -= g;
                    // The moment of the share -g e_d: (r x F)_z.
                    if (torque_on && d == 0)
                        moment += (p->y - axis_point[1]) * g;
                    else if (torque_on && d == 1)
                        moment -= (p->x - axis_point[0]) * g;
                }
            }
        }
        if (torque_on)
            std::printf("torque: %e\n", moment);
    }
    // Signed: its magnitude alone would lose the sense of turn.
    torque = moment;
    finish_force(s);
    for (int d = 0; d < 3; ++d)
        total_force[d] += force[d];
    std::printf("total force = %e %e %e N\n", total_force[0], total_force[1], total_force[2]);
    elm_mtx_delete();
}

// Chooses the energy form (true) or the co-energy form (false). When use_formulation is set, any
// non-zero formulation means energy. Otherwise types 2, 3 and 4 use energy unless the formulation
// is 1, and other types always do. Type 2 with formulation 1 thus gives true with the flag and
// false without it.
bool fem3d_Force::get_force_formulation(bool use_formulation) const
{
    if (use_formulation)
        return sys->formulation != 0;
    const int t = sys->problem_type;
    if (t == 2 || t == 3 || t == 4)
        return sys->formulation != 1;
    return true;
}

// Computes all force domains together as one body, unlike the per-domain loop of
// derivative_of_coenergy(theta, step_). The saved id list is built on first use and reused later,
// so the same domains are selected at each step whatever their flags have become.
void fem3d_Force::derivative_of_energy_md(double theta, int step_, double, bool use_formulation)
{
    std::printf(" derivative of energy\n");
    angle = theta;
    step = step_;
    const int n = point_id_span(*mesh);
    nodal_force_allocation(n);
    if (force_domain_ids == nullptr)
        determine_force_domain();
    set_domain_force();
    nodal_force_initiation(n);
    // Must follow set_domain_force, as the marks are derived from the flags it restores.
    element_point_identification();
    // A primal (nodal) electrostatic solution has no edge values for the
    // energy derivative: its force is the co-energy derivative.
    const bool energy =
        sys->problem_type == 0 ? sys->formulation != 0 : get_force_formulation(use_formulation);
    formu = energy ? 1 : 0;
    if (energy)
        derivative_of_energy();
    else
        derivative_of_coenergy();
}

// Volume force J x B summed over the elements of the force domains themselves, not over the layer
// around them. It fills only the total force; point forces, nodal arrays and torque are left as
// they were.
void fem3d_Force::calculate_force_lorenz()
{
    if (force_domain_ids == nullptr)
        determine_force_domain();
    set_domain_force();
    const double* edge = solution ? solution->edge : mesh->edges->solution;
    const double* source = solution ? solution->edge_source : mesh->edges->source;
    for (double& f : force)
        f = 0.0;
    const double s = mesh->scaling_factor;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!in_force_domain(*el))
            continue;
        // B and J as element constants: a tetrahedron's curls, a prism's or
        // hexahedron's at its centre.
        double b[3], j[3];
        voluna::detail::element_curl(*el, edge, b);
        // The current density is the curl of the source edge values, so it is obtained in the same
        // way as B.
        voluna::detail::element_curl(*el, source, j);
        const double v =
            el->kind == 0 && el->tetra ? el->tetra->volume : voluna::detail::element_volume(*el);
        force[0] += (j[1] * b[2] - j[2] * b[1]) * v;
        force[1] += (j[2] * b[0] - j[0] * b[2]) * v;
        force[2] += (j[0] * b[1] - j[1] * b[0]) * v;
    }
    // Both curls carry a factor s squared and the volume is short of s cubed, which leaves one
    // factor s to divide out.
    for (double& f : force)
        f /= s;
}

void fem3d_Force::force_file_name()
{
    std::printf(" type = %s\n", "_nodal_force");
    file_name = std::string(sys->case_name()) + "_nodal_force" + ".sol";
}

// Closes an earlier file before opening the new one, and truncates existing contents. The header
// is written at once, so register_nodal_force can append its rows directly.
void fem3d_Force::open_force_file()
{
    force_file_name();
    if (file)
        std::fclose(file);
    file = std::fopen(file_name.c_str(), "w+");
    if (file == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "Unable to open the force file %s", file_name.c_str());
    write_header();
}

void fem3d_Force::write_header()
{
    if (file == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "the force file %s is not open", file_name.c_str());
    time_steps = 1;
    std::fprintf(file, "ElementSolution\nPrbFile %s\nQuantities 1 Force\nTimeSteps %d\n",
                 sys->case_name(), time_steps);
}

// Writes one row per tetrahedron of the force domains: its id, then x, y and z of the point force
// at each of the four corners. It reads the forces stored on the points, so a derivative method
// has to run first.
void fem3d_Force::register_nodal_force()
{
    if (file == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "the force file %s is not open", file_name.c_str());
    if (sys->context && sys->progress) {
        sys->progress->setMessage("Registering force ...");
        if (sys->progress->isCanceled())
            return;
    }
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        if (!d->force_computation())
            continue;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            if (el->kind != 0 || el->tetra == nullptr)
                continue;
            // Copied before the domain test, so tetrahedra of other domains get their volume too.
            el->tetra->volume = el->volume;
            if (el->domain != d)
                continue;
            double values[12];
            bool any = false;
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 3; ++c) {
                    // Corner k and component c go to slot 3k + c: the z force of corner 2 lands in
                    // values[8].
                    values[3 * k + c] = el->vertices[k]->force[c];
                    any = any || values[3 * k + c] != 0.0;
                }
            // Elements whose corners all carry zero force, typically those inside the body, get no
            // row.
            if (!any)
                continue;
            std::fprintf(file, "%d", el->tetra->id);
            for (double value : values)
                std::fprintf(file, " %e", value);
            std::fputs("\n", file);
        }
    }
}

// Does nothing if no file is open. Otherwise it reports write errors that fprintf left unnoticed,
// including those that only show when fclose flushes the buffer.
void fem3d_Force::close_force_file()
{
    if (file == nullptr)
        return;
    // The error state must be read before fclose, since the stream cannot be used afterwards.
    const bool failed = std::ferror(file) != 0;
    const bool close_failed = std::fclose(file) != 0;
    // Cleared before the throw, so the destructor does not close the same stream a second time.
    file = nullptr;
    if (failed || close_failed)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kFileErrorCode,
                           "Unable to write the force file %s", file_name.c_str());
}
