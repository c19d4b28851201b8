// Linear kernels of the scalar (nodal) formulations: stiffness with its
// boundary-line and area sources, fixed-value (port) right-hand sides,
// elasticity, time and mass terms, and the time-dependent loads.
// Units: coordinates are in mesh units of u metres and every term is taken
// per u of depth, so the element matrices carry u, area sources u^3 and
// line loads u^2; a mesh in millimetres and one in metres give the same
// field. Boundary-line terms are shared among the included triangles that
// own the edge, so an edge inside the mesh is counted once.
#include "fem2d_matrix_equation.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "detail/material_tensor.h"
#include "detail/matrix_equation_dofs.h"
#include "detail/p1_stiffness.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem2d_elementary_matrix_mech.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using planix_detail::domain_edge_dofs;
using planix_detail::GatherOptions;
using planix_detail::LocalDofs;

namespace {

constexpr const char* kCentersText = "__centers acquired over.\n";
constexpr const char* kNeumannTraceText = " %d, %d, %d ";
constexpr int kNoAreaType = 1;
constexpr int kNoAreaCode = 2;

// Source kinds of the shared kind table.
constexpr int kCurrent = 1;
constexpr int kCharge = 3;
constexpr int kCurrentDensity = 4;
constexpr int kChargeDensity = 5;
constexpr int kMagnetisation = 6;
constexpr int kHeatSource = 13;
constexpr int kHeatFlux = 14;
constexpr int kSurfaceTraction = 15;
constexpr int kBodyForce = 16;

// 1 / (included triangles owning the edge): 1 on the outer boundary, 1/2
// on a line between two included triangles.
double line_share(const fem2d_Edge* e)
{
    int owners = 0;
    for (const fem2d_Triangle* t : {e->triangle1, e->triangle2})
        if (t && !t->excluded)
            ++owners;
    return owners > 1 ? 1.0 / owners : 1.0;
}

double known_value(const double* values, int index)
{
    return values ? values[index] : 0.0;
}

// Equation number of component a of a point (two-component problems).
int component_equation(const fem2d_Point* p, int a, int side)
{
    return side == 0 ? p->dof_numbers[a] : planix_detail::point_equation(p, side);
}

int component_equation(const fem2d_Edge* e, int a, int side)
{
    return side == 0 ? e->dof_numbers[a] : planix_detail::edge_equation(e, side);
}

// True when some boundary line of the mesh has a source, a Neumann or a
// mixed entry.
bool lines_carry_loads(const Fem2d_Mesh* mesh)
{
    if (!mesh->lines)
        return false;
    for (const fem2d_Line* l = mesh->lines->head; l; l = l->next)
        if (l->source || l->neumann || l->mixed)
            return true;
    return false;
}

// A region whose triangles take only the 3 x 3 point stiffness: a material,
// no edge unknowns, a shape the element buffer holds, and no area sources
// unless with_loads (their loads then go to the right-hand side alone).
bool point_stiffness_only(const fem2d_Domain* d, int type, bool with_loads)
{
    if (!d || !d->material || d->num_edge_dofs() != 0)
        return false;
    if (d->num_element_dofs() < 1 || d->num_element_dofs() > planix_detail::kMaxLocalDofs)
        return false;
    return with_loads || type == 4 || d->sources.empty();
}

bool carries_point_losses(const fem2d_Triangle* t)
{
    return t->points[0]->point_loss != 0.0 || t->points[1]->point_loss != 0.0 ||
           t->points[2]->point_loss != 0.0;
}

// Whether an edge of t lies on a line with a mixed entry: the heat
// problems' convection, which adds to the matrix.
bool on_mixed_line(const fem2d_Triangle* t)
{
    for (const fem2d_Edge* e : t->edges)
        if (e->line && e->line->mixed)
            return true;
    return false;
}

// The scalar-form coefficient c of fem2d_elementary_matrix (mode 1, a
// nonzero material value); false for the tensor form (a material value of
// 0, or an anisotropic material's tensor).
bool scalar_coefficient(fem_Material& m, short property, double u, double& c)
{
    constexpr short kDensity = 3;
    constexpr short kHeatCapacity = 4;
    if (planix_detail::anisotropic_in(m, property))
        return false;
    c = property == kHeatCapacity ? m.get_material(kHeatCapacity) * m.get_material(kDensity) * u * u
                                  : m.get_material(property);
    if (c == 0.0)
        return false;
    c *= property == kDensity ? u * u * u : u;
    return true;
}

// The tensor form's metric weights of fem2d_elementary_matrix (mode 1, a
// material value of 0 or an anisotropic material): a = (1,1) u weighs the
// y-derivatives, b = (0,0) u the x-derivatives, with the coefficient 1.
void tensor_coefficient(fem_Material& m, short property, double u, double& a, double& b)
{
    a = m.get_material(property, 1, 1) * u;
    b = m.get_material(property, 0, 0) * u;
}

// scatter_square for a 3 x 3 block into the first value set of a CSR
// matrix, same order of additions; a column is found by a search of its
// row (a few entries), from the end as the slot map keeps the last one.
void scatter_point_block(Fem_Matrix& m, const LocalDofs& local, const double (&k)[3][3])
{
    for (int i = 0; i < 3; ++i) {
        const int r = local.number[i];
        if (r < 0 || r >= m.dim)
            continue;
        const double si = local.factor[i];
        const int begin = m.row_start[r];
        const int end = m.row_start[r + 1];
        for (int j = 0; j < 3; ++j) {
            const int c = local.number[j];
            const double v = k[i][j] * si * local.factor[j];
            if (c < 0) {
                m.rhs[r] -= v * local.known[j];
                continue;
            }
            if (c >= m.dim)
                continue;
            if (c == r)
                m.diagonal[r] += v;
            if (c > r) {
                for (int s = end - 1; s >= begin; --s) {
                    if (m.col_index[s] == c) {
                        m.terms[s] += v;
                        break;
                    }
                }
            }
        }
    }
}

// The point block of t with scale s and metric weights a, b (its area
// stored, as the element matrix stores it).
void point_block(fem2d_Triangle& t, double s, double (&block)[3][3], double a = 1.0, double b = 1.0)
{
    const fem2d_Point* const* p = t.points;
    const double corners[6] = {p[0]->x, p[0]->y, p[1]->x, p[1]->y, p[2]->x, p[2]->y};
    t.set_area(0.5 * planix_detail::p1_corner_stiffness(corners, s, block, a, b));
}

// How the point-stiffness road gathers a triangle's three point unknowns:
// periodic factors when the problem pairs boundaries, known values from
// the nodal solution.
GatherOptions point_gather(const fem2d_matrix_equation& eq)
{
    const fem2d_BndcdList* bc = eq.sys->bndcd_list;
    return GatherOptions{eq.dof_side, 0, bc && bc->num_matching > 0, eq.nodal_solution,
                         eq.edge_solution};
}

// The point block's scale: the region's coefficient times the radius about
// the symmetry axis of an axisymmetric problem.
double point_scale(fem2d_matrix_equation& eq, const fem2d_Triangle* t, double factor)
{
    return (eq.axisymmetric ? t->calc_distance_to_axis(eq.symmetry_axis) : 1.0) * factor;
}

} // namespace

// Edges are visited per triangle in no useful memory order, so a pass over a
// mesh whose lines carry no load does not touch them at all.
class fem2d_matrix_equation::LineScan {
public:
    explicit LineScan(fem2d_matrix_equation& eq) : eq_(eq)
    {
        eq_.scan_lines_ = lines_carry_loads(eq_.mesh);
    }
    ~LineScan() { eq_.scan_lines_ = true; }
    LineScan(const LineScan&) = delete;
    LineScan& operator=(const LineScan&) = delete;

private:
    fem2d_matrix_equation& eq_;
};

// --- assembly loops -------------------------------------------------------------

// The centre-based road of both nodal loops: each included triangle's
// centre first, then one assembly over the centres.
void fem2d_matrix_equation::assemble_by_centers(int by_centers)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->excluded)
            t->r_center(by_centers, 10);
    std::printf("%s", kCentersText);
    center_based_matrix_assembly();
}

bool fem2d_matrix_equation::point_stiffness_road(const fem2d_Triangle* t, PointRoadCache& cache,
                                                 bool with_loads) const
{
    const int type = sys->problem_type;
    const bool edge_loads = edge_source && type != 4;
    const bool heat = type == 11 || type == 12;
    if (t->domain != cache.domain) {
        cache.domain = t->domain;
        // The steady heat's assembly takes the element road throughout.
        const bool loads_free = with_loads || (type != 11 && !edge_loads);
        const bool point_only = loads_free && point_stiffness_only(cache.domain, type, with_loads);
        cache.a = cache.b = 1.0;
        cache.fast = point_only && scalar_coefficient(*cache.domain->material, property,
                                                      length_unit, cache.factor);
        // The tensor form on the spread road alone: rank 0's assembly keeps
        // the element road's arithmetic.
        cache.tensor = !cache.fast && point_only && with_loads;
        if (cache.tensor) {
            tensor_coefficient(*cache.domain->material, property, length_unit, cache.a, cache.b);
            cache.factor = 1.0;
            cache.fast = true;
        }
    }
    if (!cache.fast)
        return false;
    if (with_loads)
        return true;
    const bool on_line =
        scan_lines_ && (t->edges[0]->line || t->edges[1]->line || t->edges[2]->line);
    // A coupled stage's losses on the points heat the transient problem too.
    return !on_line && !(heat && carries_point_losses(t));
}

void fem2d_matrix_equation::nodal_element_matrix_assembly(int by_centers)
{
    if (by_centers != 0) {
        assemble_by_centers(by_centers);
        return;
    }
    const LineScan scan(*this);
    // A triangle that only adds its point stiffness (no edge unknowns, no
    // loads) skips the element-matrix object: its coefficient is taken once
    // per region and its 3 x 3 block formed in place, with the same
    // arithmetic as fem2d_elementary_matrix::stiffness_matrix.
    const GatherOptions gather = point_gather(*this);
    PointRoadCache cache;
    double block[3][3];
    double* const rows[3] = {block[0], block[1], block[2]};
    LocalDofs local;
    const bool csr = !matrix->coo && matrix->diagonal && matrix->terms && matrix->rhs;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        if (point_stiffness_road(t, cache, false)) {
            point_block(*t, point_scale(*this, t, cache.factor), block);
            planix_detail::gather_local_dofs(t, gather, local);
            if (csr)
                scatter_point_block(*matrix, local, block);
            else
                scatter_square(local, rows, 1);
            continue;
        }
        fem2d_elementary_matrix elm(property, t, basis, 0.0, length_unit, 1, elm_mtx);
        if (axisymmetric)
            elm.set_axisymmetric_about_axis(true, symmetry_axis, t);
        nodal_element_add_to_equation(t, elm);
    }
}

bool fem2d_matrix_equation::nodal_point_stiffness_scales(std::vector<double>& scales,
                                                         std::vector<double>& metric)
{
    const LineScan scan(*this);
    PointRoadCache cache;
    scales.clear();
    metric.clear();
    bool tensor = false;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        if (!point_stiffness_road(t, cache, true)) {
            scales.clear();
            metric.clear();
            return false;
        }
        scales.push_back(point_scale(*this, t, cache.factor));
        metric.push_back(cache.a);
        metric.push_back(cache.b);
        tensor = tensor || cache.tensor;
    }
    if (!tensor)
        metric.clear();
    return true;
}

bool fem2d_matrix_equation::nodal_convection_weights(std::vector<double>& weights)
{
    const LineScan scan(*this);
    weights.clear();
    const int type = sys->problem_type;
    if (!scan_lines_ || (type != 11 && type != 12))
        return false;
    const double u2 = length_unit * length_unit;
    bool any = false;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        double w[3] = {0.0, 0.0, 0.0};
        if (on_mixed_line(t)) {
            fem2d_elementary_matrix elm(property, t, basis, 0.0, length_unit, 1, elm_mtx);
            elm.edge_mass_load_matrix();
            for (int k = 0; k < 3; ++k) {
                const fem2d_Edge* e = t->edges[k];
                if (!e->line || !e->line->mixed)
                    continue;
                int a = 0, b = 0;
                while (a < 3 && t->points[a] != e->p1)
                    ++a;
                while (b < 3 && t->points[b] != e->p2)
                    ++b;
                if (a == 3 || b == 3 || a == b)
                    return false;
                // The pair by the corner it leaves out.
                w[3 - a - b] += elm_mtx[k][0] * e->line->mixed->neumann_value * u2 * line_share(e) *
                                edge_radius(e);
                any = true;
            }
        }
        weights.insert(weights.end(), w, w + 3);
    }
    if (!any)
        weights.clear();
    return any;
}

void fem2d_matrix_equation::nodal_point_stiffness_rhs(bool with_loads,
                                                      const std::vector<double>* coefficients)
{
    const LineScan scan(*this);
    const GatherOptions gather = point_gather(*this);
    PointRoadCache cache;
    double block[3][3];
    double* const rows[3] = {block[0], block[1], block[2]};
    LocalDofs local;
    rhs_only_ = true;
    const struct RhsOnly {
        bool& flag;
        ~RhsOnly() { flag = false; }
    } restore{rhs_only_};
    // Per triangle the lift, then its loads: the additions of the
    // assembly, in its order.
    std::size_t e = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        const double coefficient = coefficients ? coefficients->at(e) : 0.0;
        ++e;
        if (!point_stiffness_road(t, cache, true))
            continue;
        planix_detail::gather_local_dofs(t, gather, local);
        if (local.number[0] < 0 || local.number[1] < 0 || local.number[2] < 0) {
            point_block(*t, point_scale(*this, t, cache.factor), block, cache.a, cache.b);
            lift_fixed_values(local, rows);
        }
        if (!with_loads || !element_loads(t))
            continue;
        fem2d_elementary_matrix elm(property, t, basis, coefficient, length_unit, 1, elm_mtx);
        if (axisymmetric)
            elm.set_axisymmetric_about_axis(true, symmetry_axis, t);
        add_element_loads(t, elm, local);
    }
}

void fem2d_matrix_equation::nodal_element_matrix_assembly_external_port(int skip)
{
    if (skip != 0)
        return;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        fem2d_elementary_matrix elm(property, t, basis, 0.0, length_unit, 1, elm_mtx);
        if (axisymmetric)
            elm.set_axisymmetric_about_axis(true, symmetry_axis, t);
        nodal_element_add_to_equation_external_port(t, elm);
    }
}

void fem2d_matrix_equation::nodal_element_matrix_assembly_mech(int by_centers)
{
    if (by_centers != 0) {
        assemble_by_centers(by_centers);
        return;
    }
    const LineScan scan(*this);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        fem2d_elementary_matrix_mech mech(property, t, basis, length_unit, 1, elm_mtx);
        nodal_element_add_to_equation_mech(t, mech);
    }
}

void fem2d_matrix_equation::nodal_element_time_term_matrix_assembly(double* values)
{
    const int type = sys->problem_type;
    const short time_property = type == 12 ? 4 : (type == 6 ? 0 : 2);
    const bool radius_step = type == 12 || type == 6;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        fem2d_elementary_matrix elm(time_property, t, basis, 0.0, length_unit, 1, elm_mtx);
        if (radius_step && axisymmetric)
            elm.set_axisymmetric_about_axis(true, symmetry_axis, t);
        // The heat capacity's mass is weighted by the radius as the
        // conduction's stiffness is.
        if (type == 12)
            nodal_element_tm_add_to_equation(t, elm, nullptr, 1, false);
        else
            nodal_element_tm_add_to_equation(t, elm, values, 0, type == 6);
    }
}

void fem2d_matrix_equation::nodal_time_term_scales(std::vector<double>& scales)
{
    constexpr short kHeatCapacity = 4;
    scales.clear();
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        const fem2d_elementary_matrix elm(kHeatCapacity, t, basis, 0.0, length_unit, 1, elm_mtx);
        scales.push_back(point_scale(*this, t, elm.factor));
    }
}

bool fem2d_matrix_equation::nodal_time_stiffness_scales(std::vector<double>& scales)
{
    constexpr short kPermittivity = 0;
    scales.clear();
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        double c = 0.0;
        fem_Material* m = t->domain ? t->domain->material : nullptr;
        if (!m || !scalar_coefficient(*m, kPermittivity, length_unit, c)) {
            scales.clear();
            return false;
        }
        scales.push_back(point_scale(*this, t, c));
    }
    return true;
}

void fem2d_matrix_equation::nodal_scaled_lift(const std::vector<double>& scales,
                                              const double* values)
{
    double block[3][3];
    double* const rows[3] = {block[0], block[1], block[2]};
    LocalDofs local;
    std::size_t e = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        const double s = e < scales.size() ? scales[e] : 0.0;
        ++e;
        planix_detail::gather_local_dofs(t, GatherOptions{dof_side, 0, true, values, nullptr},
                                         local);
        if (local.number[0] >= 0 && local.number[1] >= 0 && local.number[2] >= 0)
            continue;
        point_block(*t, s, block);
        lift_fixed_values(local, rows);
    }
}

void fem2d_matrix_equation::nodal_elastic_local_dofs(const fem2d_Triangle* t,
                                                     LocalDofs& local) const
{
    const int nd = t->points[0]->ndof();
    const int point_stride = fem2d_Point::get_max_num_dof();
    const int edge_stride = fem2d_Edge::get_max_num_dof();
    const int n_edge = domain_edge_dofs(t);
    local.count = (3 + n_edge) * nd;
    for (int i = 0; i < 3 + n_edge; ++i) {
        for (int a = 0; a < nd; ++a) {
            const int l = i * nd + a;
            if (i < 3) {
                const fem2d_Point* p = t->points[i];
                local.number[l] = component_equation(p, a, dof_side);
                local.factor[l] =
                    planix_detail::entry_factor(planix_detail::point_factor(p), local.number[l]);
                local.known[l] = known_value(nodal_solution, point_stride * p->id + a);
            } else {
                const fem2d_Edge* e = t->edges[i - 3];
                local.number[l] = component_equation(e, a, dof_side);
                local.factor[l] =
                    planix_detail::entry_factor(planix_detail::edge_factor(e), local.number[l]);
                local.known[l] = known_value(edge_solution, edge_stride * e->id + a);
            }
        }
    }
}

void fem2d_matrix_equation::nodal_elastic_rhs()
{
    const LineScan scan(*this);
    LocalDofs local;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        nodal_elastic_local_dofs(t, local);
        const bool fixed =
            std::any_of(local.number, local.number + local.count, [](int r) { return r < 0; });
        const bool loads = scan_lines_ || (t->domain && !t->domain->sources.empty());
        if (!fixed && !loads)
            continue;
        fem2d_elementary_matrix_mech mech(property, t, basis, length_unit, 1, elm_mtx);
        // The lift as scatter_square forms it, then the loads, in the
        // assembly's order.
        if (fixed) {
            mech.stiffness_matrix();
            lift_fixed_values(local, elm_mtx);
        }
        const int nd = t->points[0]->ndof();
        add_traction_loads(t, mech, nd);
        add_body_forces(t, mech, local, nd);
    }
    nodal_forces_add_to_rhs();
}

void fem2d_matrix_equation::nodal_element_mass_matrix_assembly_mech_diagonal()
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        fem2d_elementary_matrix elm(3, t, basis, 0.0, length_unit, 1, elm_mtx);
        nodal_element_tm_add_to_equation_mech_diagonal(t, elm);
    }
}

// --- per-triangle kernels ---------------------------------------------------------

void fem2d_matrix_equation::nodal_element_add_to_equation(fem2d_Triangle* t,
                                                          fem2d_elementary_matrix& elm)
{
    const fem2d_BndcdList* bc = sys->bndcd_list;
    const bool with_factors = bc && bc->num_matching > 0;
    LocalDofs local;
    planix_detail::gather_local_dofs(
        t,
        GatherOptions{dof_side, domain_edge_dofs(t), with_factors, nodal_solution, edge_solution},
        local);
    elm.stiffness_matrix();
    scatter_square(local, elm_mtx, 1);
    add_element_loads(t, elm, local);
}

bool fem2d_matrix_equation::element_loads(const fem2d_Triangle* t) const
{
    const int type = sys->problem_type;
    if (scan_lines_ && (t->edges[0]->line || t->edges[1]->line || t->edges[2]->line))
        return true;
    if (type == 4)
        return false;
    if ((t->domain && !t->domain->sources.empty()) ||
        ((type == 11 || type == 12) && carries_point_losses(t)))
        return true;
    return edge_source &&
           (edge_source[t->edges[0]->id] != 0.0 || edge_source[t->edges[1]->id] != 0.0 ||
            edge_source[t->edges[2]->id] != 0.0);
}

void fem2d_matrix_equation::add_element_loads(fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                              const LocalDofs& local)
{
    // Most triangles have no load, so each step is entered only when the
    // triangle has a boundary line or sources.
    const int type = sys->problem_type;
    const bool on_line =
        scan_lines_ && (t->edges[0]->line || t->edges[1]->line || t->edges[2]->line);
    if (on_line && (type == 11 || type == 12))
        add_convection(t, elm);
    if (on_line)
        add_line_loads(t, elm);
    if (type == 4)
        return;
    const bool with_sources = t->domain && !t->domain->sources.empty();
    if (with_sources)
        add_area_sources(t, elm, local);
    add_edge_sources(t, elm, local);
    if (with_sources && type != 11)
        add_magnetisation_sources(t, elm, local);
    // The loss a coupled magnetic stage left on the points heats both the
    // steady and the transient heat problem.
    if (type == 11 || type == 12)
        add_nodal_losses(elm, local, t);
    if (on_line)
        add_neumann_loads(t, elm);
}

void fem2d_matrix_equation::nodal_element_add_to_equation_external_port(
    fem2d_Triangle* t, fem2d_elementary_matrix& elm)
{
    LocalDofs local{};
    planix_detail::gather_local_dofs(
        t, GatherOptions{0, domain_edge_dofs(t), true, nodal_solution, edge_solution}, local);
    elm.stiffness_matrix();
    lift_fixed_values(local, elm_mtx);
}

void fem2d_matrix_equation::nodal_element_add_to_equation_mech(fem2d_Triangle* t,
                                                               fem2d_elementary_matrix_mech& mech)
{
    const int nd = t->points[0]->ndof();
    LocalDofs local;
    nodal_elastic_local_dofs(t, local);
    mech.stiffness_matrix();
    scatter_square(local, elm_mtx, 1);
    add_traction_loads(t, mech, nd);
    add_body_forces(t, mech, local, nd);
}

void fem2d_matrix_equation::nodal_element_tm_add_to_equation(fem2d_Triangle* t,
                                                             fem2d_elementary_matrix& elm,
                                                             const double* values, int times_radius,
                                                             bool stiffness)
{
    if (stiffness)
        elm.stiffness_matrix();
    else
        elm.nodal_mass_matrix(axisymmetric ? times_radius : 0);
    LocalDofs local;
    planix_detail::gather_local_dofs(
        t, GatherOptions{dof_side, 0, true, values ? values : nodal_solution, nullptr}, local);
    scatter_square(local, elm_mtx, 2);
}

void fem2d_matrix_equation::nodal_element_tm_add_to_equation_mech_diagonal(
    fem2d_Triangle* t, fem2d_elementary_matrix& elm)
{
    elm.nodal_mass_matrix(0);
    const int nd = t->points[0]->ndof();
    for (int a = 0; a < nd; ++a) {
        LocalDofs local;
        local.count = 3;
        for (int i = 0; i < 3; ++i) {
            local.number[i] = component_equation(t->points[i], a, dof_side);
            local.factor[i] = planix_detail::point_factor(t->points[i]);
            local.known[i] = 0.0; // fixed columns add nothing
        }
        scatter_square(local, elm_mtx, 2);
    }
}

// --- time-dependent loads --------------------------------------------------------------

void fem2d_matrix_equation::h_oriented_rhs_update(double time)
{
    if (sys->problem_type == 4 && sys->formulation == 1)
        add_conductor_edge_sources();
    if (!source_terms || time < 0.0)
        return;
    if (sys->coupled) {
        add_coupled_loads(time);
        return;
    }
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        fem2d_elementary_matrix_mech mech(property, t, basis, length_unit, 1, elm_mtx);
        mech.edge_load_matrix();
        for (int k = 0; k < 3; ++k) {
            const fem2d_Edge* e = t->edges[k];
            fem_Source* s = e->line ? e->line->source : nullptr;
            if (!s || s->type() != kSurfaceTraction)
                continue;
            s->update_time_space(time, nullptr);
            const double force[2] = {s->value(0), s->value(1)};
            const fem2d_Point* ends[2] = {e->p1, e->p2};
            for (int p = 0; p < 2; ++p)
                for (int r = 0; r < 2; ++r) {
                    const int row = ends[p]->dof_numbers[r];
                    if (row >= 0)
                        matrix->rhs[row] += elm_mtx[k][p] * force[r];
                }
        }
    }
}

void fem2d_matrix_equation::nodal_forces_add_to_rhs()
{
    if (!sys->coupled || dof_side != 0)
        return;
    const double u = mesh->unit;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        const double s = static_cast<int>(planix_detail::point_factor(p));
        const int rx = p->dof_numbers[0];
        const int ry = p->dof_numbers[1];
        if (p->aux_c != 0.0 && rx >= 0)
            matrix->rhs[rx] += p->aux_c * u * s;
        if (p->aux_d != 0.0 && ry >= 0)
            matrix->rhs[ry] += p->aux_d * u * s;
    }
}

// --- private steps of the scalar kernel ---------------------------------------------------

// The radius that weighs a scalar potential's loads about the symmetry axis
// of an axisymmetric problem, as it weighs the stiffness (1 in a planar
// one): the triangle's centre's, an edge's midpoint's.
double fem2d_matrix_equation::triangle_radius(const fem2d_Triangle* t) const
{
    return axisymmetric ? t->calc_distance_to_axis(const_cast<double*>(symmetry_axis)) : 1.0;
}

double fem2d_matrix_equation::edge_radius(const fem2d_Edge* e) const
{
    return axisymmetric ? 0.5 * (e->p1->x + e->p2->x) : 1.0;
}

// Convection h (T - T_ambient) on boundary lines with a mixed entry: the
// edge mass h u^2 L/3 on each end's diagonal and h u^2 L/6 between them.
void fem2d_matrix_equation::add_convection(const fem2d_Triangle* t, fem2d_elementary_matrix& elm)
{
    bool have_masses = false;
    const double u2 = length_unit * length_unit;
    for (int k = 0; k < 3; ++k) {
        const fem2d_Edge* e = t->edges[k];
        if (!e->line || !e->line->mixed)
            continue;
        if (!have_masses) {
            elm.edge_mass_load_matrix();
            have_masses = true;
        }
        const double w =
            elm_mtx[k][0] * e->line->mixed->neumann_value * u2 * line_share(e) * edge_radius(e);
        const fem2d_Point* ends[2] = {e->p1, e->p2};
        for (int a = 0; a < 2; ++a) {
            const int row = *ends[a]->current_dof_number;
            if (row < 0)
                continue;
            for (int b = 0; b < 2; ++b) {
                const double v = a == b ? 2.0 * w : w;
                const int column = *ends[b]->current_dof_number;
                // A right-hand side alone takes only the fixed ends' lift.
                if (!rhs_only_ || column < 0)
                    matrix->mat_store(row, column, v, known_value(nodal_solution, ends[b]->id));
            }
        }
    }
}

// Heat flux sources (kind 14) and the ambient term h T_ambient of mixed
// entries, L/2 u^2 per end point.
void fem2d_matrix_equation::add_line_loads(const fem2d_Triangle* t, fem2d_elementary_matrix& elm)
{
    bool have_loads = false;
    const double u2 = length_unit * length_unit;
    for (int k = 0; k < 3; ++k) {
        const fem2d_Edge* e = t->edges[k];
        const fem2d_Line* line = e->line;
        if (!line)
            continue;
        double load = 0.0;
        if (line->source && line->source->type() == kHeatFlux)
            load += line->source->value();
        if (line->mixed)
            load += line->mixed->dirichlet_value * line->mixed->neumann_value;
        if (load == 0.0)
            continue;
        if (!have_loads) {
            elm.edge_load_matrix();
            have_loads = true;
        }
        add_edge_rhs(e, elm_mtx[k], load * u2 * line_share(e) * edge_radius(e));
    }
}

// Charge density (kind 5) and heat source (kind 13) of the domain, per u^3;
// a charge (kind 3, C per metre of depth) is the density of the charge over
// the domain's area in square metres (u^2 times the area in model units).
void fem2d_matrix_equation::add_area_sources(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                             const LocalDofs& local)
{
    if (!t->domain)
        return;
    const double u3 = length_unit * length_unit * length_unit;
    const double radius = triangle_radius(t);
    bool have_vector = false;
    for (const fem_Source* s : t->domain->sources) {
        if (!s || (s->type() != kCharge && s->type() != kChargeDensity && s->type() != kHeatSource))
            continue;
        double density = s->value();
        if (s->type() == kCharge) {
            if (!(t->domain->area > 0.0))
                throw yException2D(kNoAreaType, kNoAreaCode,
                                   "domain %d has no area to turn a source into a density",
                                   t->domain->id);
            density /= t->domain->area * length_unit * length_unit;
        }
        if (!have_vector) {
            elm.source_vector();
            have_vector = true;
        }
        add_local_rhs(local, elm_mtx, 0, density * u3 * radius);
    }
}

// Given edge values (the dual solution of another formulation) enter
// through the coupling matrix.
void fem2d_matrix_equation::add_edge_sources(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                             const LocalDofs& local)
{
    if (!edge_source)
        return;
    const double x[3] = {edge_source[t->edges[0]->id], edge_source[t->edges[1]->id],
                         edge_source[t->edges[2]->id]};
    if (x[0] == 0.0 && x[1] == 0.0 && x[2] == 0.0)
        return;
    elm.coupling_matrix();
    for (int i = 0; i < local.count; ++i) {
        const int r = local.number[i];
        if (r < 0)
            continue;
        const double g = elm_mtx[i][0] * x[0] + elm_mtx[i][1] * x[1] + elm_mtx[i][2] * x[2];
        matrix->rhs[r] -= g * local.factor[i];
    }
}

// In-plane vector sources (kind 6): minus the gradient term of M.
void fem2d_matrix_equation::add_magnetisation_sources(const fem2d_Triangle* t,
                                                      fem2d_elementary_matrix& elm,
                                                      const LocalDofs& local)
{
    if (!t->domain)
        return;
    bool have_gradient = false;
    for (const fem_Source* s : t->domain->sources) {
        if (!s || s->type() != kMagnetisation)
            continue;
        if (!have_gradient) {
            elm.gradient_matrix(0);
            have_gradient = true;
        }
        // The radius of an axisymmetric problem weighs the load as it
        // weighs the stiffness.
        const double mx = s->value(0) * elm.radius;
        const double my = s->value(1) * elm.radius;
        for (int i = 0; i < local.count; ++i) {
            const int r = local.number[i];
            if (r >= 0)
                matrix->rhs[r] -= (elm_mtx[i][0] * mx + elm_mtx[i][1] * my) * local.factor[i];
        }
    }
}

// Loss density left on the points by a coupled magnetic run, per u^3.
void fem2d_matrix_equation::add_nodal_losses(fem2d_elementary_matrix& elm, const LocalDofs& local,
                                             const fem2d_Triangle* t)
{
    if (t->points[0]->point_loss == 0.0 && t->points[1]->point_loss == 0.0 &&
        t->points[2]->point_loss == 0.0)
        return;
    elm.source_vector();
    const double u3 = length_unit * length_unit * length_unit * triangle_radius(t);
    for (int i = 0; i < 3; ++i) {
        const int r = local.number[i];
        if (r >= 0)
            matrix->rhs[r] += elm_mtx[i][0] * t->points[i]->point_loss * u3 * local.factor[i];
    }
}

// Neumann entries (a flux per area) and, for steady current, line sources
// of kind 1 (a total current, spread over the edge length) or 4.
void fem2d_matrix_equation::add_neumann_loads(const fem2d_Triangle* t, fem2d_elementary_matrix& elm)
{
    const double u2 = length_unit * length_unit;
    for (int k = 0; k < 3; ++k) {
        const fem2d_Edge* e = t->edges[k];
        const fem2d_Line* line = e->line;
        if (!line)
            continue;
        const fem_Source* s = line->source;
        const bool current_line =
            sys->problem_type == 1 && s && (s->type() == kCurrent || s->type() == kCurrentDensity);
        if (!line->neumann && !current_line)
            continue;
        elm.edge_load_matrix();
        const double share = line_share(e);
        if (line->neumann) {
            std::printf(kNeumannTraceText, k, line->id, e->reference);
            add_edge_rhs(e, elm_mtx[k], line->neumann->value() * u2 * share * edge_radius(e));
        }
        if (current_line) {
            std::printf(kNeumannTraceText, k, line->id, e->reference);
            // A density weighs by the radius as the fluxes do; a total
            // current is spread over the edge as it stands.
            const double value =
                s->type() == kCurrent ? s->value() / e->length() : s->value() * edge_radius(e);
            add_edge_rhs(e, elm_mtx[k], value * u2 * share);
        }
    }
}

// Surface tractions (kind 15) of the lines: static, or a phasor for forced
// vibration.
void fem2d_matrix_equation::add_traction_loads(const fem2d_Triangle* t,
                                               fem2d_elementary_matrix& elm, int nd)
{
    const int type = sys->problem_type;
    if (!scan_lines_ || (type != 15 && type != 16))
        return;
    elm.edge_load_matrix();
    for (int k = 0; k < 3; ++k) {
        const fem2d_Edge* e = t->edges[k];
        const fem_Source* s = e->line ? e->line->source : nullptr;
        if (!s || s->type() != kSurfaceTraction)
            continue;
        const double phase = type == 16 ? s->s_phase() * std::numbers::pi / 180.0 : 0.0;
        const fem2d_Point* ends[2] = {e->p1, e->p2};
        for (int p = 0; p < 2; ++p)
            for (int r = 0; r < nd; ++r) {
                const int row = ends[p]->dof_numbers[r];
                if (row < 0)
                    continue;
                const double f = elm_mtx[k][p] * s->value(r);
                matrix->rhs[row] += f * std::cos(phase);
                if (type == 16 && matrix->rhs2)
                    matrix->rhs2[row] += f * std::sin(phase);
            }
    }
}

// Body forces (kind 16) of the domain.
void fem2d_matrix_equation::add_body_forces(const fem2d_Triangle* t, fem2d_elementary_matrix& elm,
                                            const LocalDofs& local, int nd)
{
    const int type = sys->problem_type;
    if (!t->domain || (type != 15 && type != 16))
        return;
    bool have_vector = false;
    for (const fem_Source* s : t->domain->sources) {
        if (!s || s->type() != kBodyForce)
            continue;
        if (!have_vector) {
            elm.source_vector();
            have_vector = true;
        }
        const double phase = type == 16 ? s->s_phase() * std::numbers::pi / 180.0 : 0.0;
        for (int l = 0; l < local.count; ++l) {
            const int row = local.number[l];
            if (row < 0)
                continue;
            const double f = elm_mtx[l / nd][0] * s->value(l % nd) * local.factor[l];
            matrix->rhs[row] += f * std::cos(phase);
            if (type == 16 && matrix->rhs2)
                matrix->rhs2[row] += f * std::sin(phase);
        }
    }
}

// Transient vector-potential magnetics: the conductors' edge values through
// the cross-gradient matrix, on a cleared right-hand side.
void fem2d_matrix_equation::add_conductor_edge_sources()
{
    reset_rhs_vector();
    if (!edge_source)
        return;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded || !t->domain || !t->domain->is_conductor())
            continue;
        fem2d_elementary_matrix elm(1, t, basis, 0.0, length_unit, 2, elm_mtx);
        elm.cross_gradient_matrix();
        const double x[3] = {edge_source[t->edges[0]->id], edge_source[t->edges[1]->id],
                             edge_source[t->edges[2]->id]};
        for (int i = 0; i < 3; ++i) {
            const int r = planix_detail::point_equation(t->points[i], dof_side);
            if (r >= 0)
                matrix->rhs[r] +=
                    elm_mtx[i][0] * x[0] + elm_mtx[i][1] * x[1] + elm_mtx[i][2] * x[2];
        }
    }
}

// Point loads of a coupled elasticity system at cos(omega t).
void fem2d_matrix_equation::add_coupled_loads(double time)
{
    if (dof_side != 0)
        return;
    const double w = std::cos(2.0 * std::numbers::pi * sys->frequency * time);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (p->aux_c == 0.0 && p->aux_d == 0.0)
            continue;
        const double s = planix_detail::point_factor(p);
        if (p->dof_numbers[0] >= 0)
            matrix->rhs[p->dof_numbers[0]] += p->aux_c * w * s;
        if (p->dof_numbers[1] >= 0)
            matrix->rhs[p->dof_numbers[1]] += p->aux_d * w * s;
    }
}

// column of K times value times the row factor into every free row.
void fem2d_matrix_equation::add_local_rhs(const LocalDofs& local, double* const* K, int column,
                                          double value)
{
    for (int i = 0; i < local.count; ++i) {
        const int r = local.number[i];
        if (r >= 0)
            matrix->rhs[r] += K[i][column] * value * local.factor[i];
    }
}

// load_row[p] times value into the first numbers of the edge's end points.
void fem2d_matrix_equation::add_edge_rhs(const fem2d_Edge* e, const double* load_row, double value)
{
    const int r1 = *e->p1->current_dof_number;
    const int r2 = *e->p2->current_dof_number;
    if (r1 >= 0)
        matrix->rhs[r1] += load_row[0] * value;
    if (r2 >= 0)
        matrix->rhs[r2] += load_row[1] * value;
}
