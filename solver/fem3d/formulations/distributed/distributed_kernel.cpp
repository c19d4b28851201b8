// The shared steps of the distributed 3-D solves (distributed_kernel.h).
#include "formulations/distributed/distributed_kernel.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "assembly/detail/edge_newton_walk.h"
#include "detail/whitney_tables.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_SourceList.h"
#include "fem3d_elementary_matrix.h"
#include "fem3d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "formulations/distributed/distributed_blocks.h"
#include "formulations/distributed/distributed_solids.h"
#include "formulations/solve/linear_solve.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace voluna::detail {

// The element count is rounded down and multiplied back, so a partial element in either array
// fails. With 10 ints and 20 reals per element, 30 and 60 pass as three elements, while 31 ints
// give 3 * 10 = 30 and are refused. Two empty arrays pass as zero elements.
bool whole_tetrahedra(const fem_ElementBlock& block, std::size_t ints, std::size_t reals)
{
    const std::size_t count = block.ints.size() / ints;
    return block.ints.size() == count * ints && block.reals.size() == count * reals;
}

// The result points into the caller's reals, which must outlive it. A count of 0 gives a null
// pointer, meaning no weights were packed.
Weights weights_at(const double* reals, std::size_t count)
{
    return {count ? reals : nullptr, count == kFullTensorWeights};
}

void check_block(const fem_ElementBlock& block, std::size_t ints, std::size_t reals)
{
    if (!whole_tetrahedra(block, ints, reals))
        bad_block(std::to_string(block.ints.size()) + " ints and " +
                  std::to_string(block.reals.size()) + " reals do not fit whole tetrahedra");
}

// Unlike the blocks check_block accepts, these end in one extra int, the position of their first
// element among all n_elements. With 10 ints per element, 21 ints ending in 5 mean two elements, 5
// and 6, so n_elements must be at least 7. A block without elements still needs that last int.
IndexedBlock indexed_block(const fem_ElementBlock& block, std::size_t ints, std::size_t reals,
                           long long n_elements)
{
    // The empty case is taken first because size() - 1 would wrap round on an unsigned 0.
    const std::size_t count = block.ints.empty() ? 0 : (block.ints.size() - 1) / ints;
    if (block.ints.empty() || block.ints.size() != count * ints + 1 ||
        block.reals.size() != count * reals)
        bad_block(std::to_string(block.ints.size()) + " ints and " +
                  std::to_string(block.reals.size()) + " reals do not fit whole tetrahedra");
    const int first = block.ints.back();
    // The sum is formed in long long so that a large first index cannot overflow int and slip past
    // the bound.
    if (first < 0 || first + static_cast<long long>(count) > n_elements)
        bad_block("tetrahedra " + std::to_string(first) + " + " + std::to_string(count) + " of " +
                  std::to_string(n_elements));
    return {count, first};
}

// Integral over the tetrahedron of v times the curl of edge function i, both constant there. The
// reference curl maps to J curl / det and the volume is |det| / 6, so only the determinant's sign
// survives: a det of -2 gives the factor -1/6. A det of 0 must not reach this division. The edge's
// own sign is left to the caller.
double uniform_curl_load(const fem_Jacobian3& jacobian, const double* v, int i)
{
    double load = 0.0;
    for (int r = 0; r < 3; ++r)
        load += v[r] * (jacobian.jacobian[r][0] * kEdgeCurl[i][0] +
                        jacobian.jacobian[r][1] * kEdgeCurl[i][1] +
                        jacobian.jacobian[r][2] * kEdgeCurl[i][2]);
    return load * std::fabs(jacobian.det) / (6.0 * jacobian.det);
}

double magnet_load(const fem_Jacobian3& jacobian, const double* magnetisation, double factor, int i)
{
    return factor * uniform_curl_load(jacobian, magnetisation, i);
}

// An exact comparison without tolerance: however small, a component counts.
bool nonzero3(const double* v)
{
    return v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0;
}

bool loads_nodal(const fem_Source* s)
{
    return s && (s->type() == kCharge || s->type() == kChargeDensity || s->type() == kHeatSource);
}

// A null array counts as all zeros, so callers may pass an optional source unchecked.
bool holds_nonzero(const double* values, int n)
{
    for (int i = 0; values && i < n; ++i)
        if (values[i] != 0.0)
            return true;
    return false;
}

// A tensor material counts only for permittivity, or for a conductivity that is not an expression;
// with another code, thermal conductivity included, the answer is false.
bool tensor_weighted(const fem3d_Element* el, short code)
{
    if (!tensor_material(el))
        return false;
    const fem_Material* m = el->domain->material;
    return code == kPermittivity ||
           (code == kConductivity && !(m->is_expr() && m->is_expr_sigma()));
}

bool solid_layout(const fem3d_Element* el, short code)
{
    const bool tetrahedron = el->kind == 0 && el->n_vertices == 4;
    return (tetrahedron || nodal_solid(el)) &&
           (plain_material(el, code) || tensor_weighted(el, code)) &&
           solid_facets_formed(el, code == kThermalConductivity);
}

// Reads six edges and four facets without checking the element's shape, so it is for tetrahedra
// only. A link list that exists but is empty counts as no link.
bool unlinked(const fem3d_Element* el)
{
    for (int k = 0; k < 6; ++k)
        if (el->edges[k]->links && el->edges[k]->links->n > 0)
            return false;
    for (int k = 0; k < 4; ++k)
        if (el->facets[k]->links && el->facets[k]->links->n > 0)
            return false;
    return true;
}

// An impedance panel counts for every formulation, whereas sources and Neumann values count only
// when nodal is set.
bool panels_load(const Fem3d_Mesh& mesh, bool nodal)
{
    for (const fem3d_Panel* p = mesh.panels ? mesh.panels->head : nullptr; p; p = p->next)
        if (p->impedance || (nodal && (loads_nodal(p->source) || p->neumann)))
            return true;
    return false;
}

void pack_edge_signs(const fem3d_Element* el, std::vector<double>& reals)
{
    for (int k = 0; k < 6; ++k) {
        const fem3d_Edge* e = el->edges[k];
        // An edge tied to a master takes the sign stored with that tie instead of its own.
        reals.push_back(e->master ? e->master->sign() : static_cast<double>(e->sign));
    }
}

// Values are looked up by edge id, not by unknown number, so fixed edges are found too. Without an
// array six zeros are still packed, which keeps the offsets of whatever follows.
void pack_edge_values(const fem3d_Element* el, const double* values, std::vector<double>& reals)
{
    for (int k = 0; k < 6; ++k)
        reals.push_back(values ? values[el->edges[k]->id] : 0.0);
}

// Appends 4 ints and 20 reals: 12 corner coordinates, 4 signs, 4 values by point id. The order is
// the layout a reader must index by, and missing values are packed as zeros to hold it. Each
// vertex must already have its dof_no array.
void pack_points(const fem3d_Element* el, const double* values, fem_ElementBlock& b)
{
    for (int k = 0; k < 4; ++k)
        b.ints.push_back(el->vertices[k]->dof_no[0]);
    pack_corners(el, b.reals);
    for (int k = 0; k < 4; ++k)
        b.reals.push_back(el->vertices[k]->master ? el->vertices[k]->master->sign() : 1.0);
    for (int k = 0; k < 4; ++k)
        b.reals.push_back(values ? values[el->vertices[k]->id] : 0.0);
}

// Corners stay in mesh units, so the length scale goes into the coefficients. A stiffness has a
// volume (scale cubed) and two gradients (each 1 / scale), leaving one factor of scale; a heat
// source keeps the full cube. A scale of 0.001 gives 1e-3 for sigma and 1e-9 for q.
NodalCoefficients conduction_coefficients(const fem3d_Element* el, double scale, short code,
                                          bool losses)
{
    fem3d_Domain* d = el->domain;
    const double volume_scale = scale * scale * scale;
    double q = 0.0;
    for (const fem_Source* s : d->sources)
        if (s && s->type() == kHeatSource)
            q += s->value() * volume_scale;
    // The magnitude is taken so that stored losses heat the element whatever their sign.
    if (losses && el->energy != 0.0)
        q += std::fabs(el->energy) * volume_scale;
    const double sigma = code == kConductivity ? fem3d_elementary_matrix::conductivity(el)
                                               : d->material->get_material(code);
    return {sigma * scale, q};
}

// Each flux follows the facet's own normal, which is not turned outward here. An area of 2 with
// area_scale 1e-6, a normal along z and J = (0, 0, 5) gives 1e-5. Several current density sources
// add up.
void current_density_fluxes(fem3d_Element* el, double area_scale, double flux[4])
{
    for (int f = 0; f < 4; ++f)
        flux[f] = 0.0;
    for (const fem_Source* s : el->domain->sources) {
        if (!s || s->type() != kCurrentDensity)
            continue;
        const double J[3] = {s->value(0), s->value(1), s->value(2)};
        for (int f = 0; f < 4; ++f) {
            fem3d_Facet* facet = el->facets[f];
            flux[f] +=
                facet->area() * area_scale *
                (facet->normal(0) * J[0] + facet->normal(1) * J[1] + facet->normal(2) * J[2]);
        }
    }
}

void pack_impressed_field(const fem3d_Element* el, double scale, std::vector<double>& reals)
{
    double field[3] = {0.0, 0.0, 0.0};
    for (const fem_Source* s : el->domain->sources) {
        if (!s || (s->type() != kFieldIntensity && s->type() != kFluxDensity))
            continue;
        // A flux density is divided by mu0 to become a field strength, so both kinds of source can
        // be summed in one vector.
        const double factor = s->type() == kFieldIntensity ? scale : scale / kMu0;
        for (int c = 0; c < 3; ++c)
            field[c] += s->value(c) * factor;
    }
    reals.insert(reals.end(), field, field + 3);
}

// Three reals are appended even without a magnet, so the offsets behind them stay fixed. The
// single factor of scale is what a curl load needs: volume gives scale cubed and the curl of an
// edge function 1 / scale squared.
void pack_magnetisation(const fem3d_Element* el, double scale, std::vector<double>& reals)
{
    double magnetisation[3] = {0.0, 0.0, 0.0};
    for (const fem_Source* s : el->domain->sources)
        if (s && s->type() == kPermanentMagnet)
            for (int c = 0; c < 3; ++c)
                magnetisation[c] += s->value(c) * scale;
    reals.insert(reals.end(), magnetisation, magnetisation + 3);
}

std::unique_ptr<fem_DistributedSystem> spread_system(int kernel, int n, bool symmetric,
                                                     const std::vector<fem3d_Element*>& elements,
                                                     const Packer& pack, bool indexed,
                                                     const char* noun)
{
    return std::make_unique<fem_DistributedSystem>(kernel, n, symmetric, false, true,
                                                   rank_blocks(elements, pack, indexed, noun));
}

// Clears re and im before anything else, so it must run before add_domain_source_rhs on the same
// vector. Vectors left empty mean there is no coil load; the assembly pass is then skipped.
void coil_source_rhs(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int kind,
                     std::vector<double>& re, std::vector<double>* im)
{
    re.clear();
    if (im)
        im->clear();
    const fem3d_EdgeList& edges = *mesh->edges;
    if (!holds_nonzero(edges.source, edges.count) &&
        !(im && holds_nonzero(edges.source2, edges.count)))
        return;
    rhs_pass(sys, mesh, dofs, kind, re, im,
             [](fem3d_matrix_equation& e) { e.conductor_edge_source_rhs(); });
}

// Adds to what re already holds, where an empty re stands for zeros. A load that is zero
// throughout leaves re untouched, so an empty one stays empty. Otherwise re must have the length
// of the assembled right-hand side.
void add_domain_source_rhs(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int kind,
                           std::vector<double>& re)
{
    std::vector<double> rhs;
    rhs_pass(sys, mesh, dofs, kind, rhs, nullptr,
             [](fem3d_matrix_equation& e) { e.domain_source_rhs(); });
    if (!holds_nonzero(rhs.data(), dofs.num_dofs))
        return;
    if (re.empty())
        re.assign(rhs.size(), 0.0);
    for (std::size_t i = 0; i < rhs.size(); ++i)
        re[i] += rhs[i];
}

// Only tetrahedra (kind 0) contribute. The result stays empty when none of them carries a
// magnetisation, otherwise it has n entries.
std::vector<double> solid_magnet_load(const std::vector<fem3d_Element*>& elements, double scale,
                                      int n)
{
    std::vector<double> load;
    for (const fem3d_Element* el : elements) {
        std::vector<double> reals;
        if (el->kind != 0)
            continue;
        pack_magnetisation(el, scale, reals);
        if (!nonzero3(reals.data()))
            continue;
        pack_corners(el, reals);
        pack_edge_signs(el, reals);
        // reals now holds the magnetisation at 0 to 2, the corners at 3 to 14 and the edge signs
        // at 15 to 20, so edge 2 finds its sign at 17.
        const fem_Jacobian3 jacobian = element_map(reals.data() + 3);
        // Sizes the vector at the first magnet; later calls change nothing and keep the sums.
        load.resize(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < 6; ++i)
            if (const int row = el->edges[i]->dof_no; row >= 0)
                load[static_cast<std::size_t>(row)] +=
                    magnet_load(jacobian, reals.data(), reals[15 + i], i);
    }
    return load;
}

// Builds a system for one solve and drops it on return, so no factors are kept. No pass values are
// sent, hence the blocks are not indexed.
int solve_spread(int kernel, Fem3d_Sys* sys, Fem3d_Mesh* mesh, int n, const Packer& pack, double* x,
                 const double* rhs_extra, const char* noun)
{
    const auto system =
        spread_system(kernel, n, sys->sys_option != 0, kept_shapes(mesh), pack, false, noun);
    return checked_solution(system->solve_once({}, rhs_extra, x), n, x);
}

// Fills coefficient by position in elements. Saturable elements get scale / nu from the curve at
// the present solution; the others take linear(e), which must already include the length scale.
void newton_coefficients(const std::vector<fem3d_Element*>& elements, const double* solution,
                         double scale, bool curves,
                         const std::function<double(std::size_t)>& linear, double* coefficient,
                         double* c2)
{
    EdgeNewtonWalk walk(kMagnetostaticCurve, scale);
    for (std::size_t e = 0; e < elements.size(); ++e) {
        fem3d_Element* el = elements[e];
        if (curves && el->domain->is_nonlinear()) {
            const EdgeNewtonPoint point = walk.point(el, solution, nullptr);
            coefficient[e] = scale / point.nu;
            // c2 is written for saturable elements only, so the caller must preset the entries of
            // the others.
            if (c2)
                c2[e] = point.c2;
        } else {
            coefficient[e] = linear(e);
        }
    }
    if (curves)
        walk.print_summary();
}

double linear_pass_coefficient(const fem3d_Element* el, double scale, bool tensors)
{
    if (tensors && !el->domain->is_nonlinear())
        return scale;
    return fem3d_elementary_matrix::permeability(el) * scale;
}

bool holds_solids(const Fem3d_Mesh& mesh)
{
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (!el->excluded && el->kind != 0)
            return true;
    return false;
}

// The edge and facet counts are tested before unlinked, which reads that many entries. A domain
// with a marker of 0 or more passes only with windings, a nonlinear one only with saturable.
bool e_oriented_element(const fem3d_Element* el, bool saturable, bool windings, bool tensors)
{
    const bool shaped = plain_tetrahedron(el, kPermeability) || (tensors && tensor_tetrahedron(el));
    if (!shaped || el->n_edges != 6 || el->n_facets != 4 || el->bem_adjacent != 0 || !el->tetra)
        return false;
    const fem3d_Domain* d = el->domain;
    if ((d->marker >= 0 && !windings) || (d->is_nonlinear() && !saturable))
        return false;
    return unlinked(el);
}

// A voltage drive counts in either case; voltage_only merely makes current drives be ignored.
bool driven(const Fem3d_Sys& sys, bool voltage_only)
{
    if (sys.source_list)
        for (const fem_Source* s : sys.source_list->sources)
            if (s && ((s->type() == kCurrentDrive && !voltage_only) || s->type() == kVoltageDrive))
                return true;
    return false;
}

// The flag is 1 only where the domain is both a conductor and an eddy-current one. Sigma is packed
// regardless, so a reader must look at the flag and not at sigma being non-zero.
void pack_conduction(const fem3d_Element* el, double sigma, std::vector<double>& reals)
{
    reals.push_back(sigma);
    reals.push_back(el->domain->is_conductor() && el->domain->is_eddycurrent() ? 1.0 : 0.0);
}

} // namespace voluna::detail
