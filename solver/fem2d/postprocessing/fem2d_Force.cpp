// Force and torque by virtual work. For a triangle outside the body with a
// body point c, the share of c's move in direction j is -x^T D x / 2 (energy,
// fixed potentials) or +x^T D x / 2 (co-energy), D the derivative of the
// element matrix for that move and x the element's Whitney edge values (the
// potential differences along the local edges) and edge unknowns. Element
// matrices carry the length unit s, coordinates are model units, so forces
// are divided by s^2 (s in axisymmetric problems) and torques by s.
#include "fem2d_Force.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem2d_shape_derivative_matrix.h"
#include "yException2D.h"

#include "detail/element_matrix_buffer.h"
#include "detail/solution_arrays.h"
#include "detail/triangle_edges.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using planix_detail::at_phase;
using planix_detail::edge_orientation;
using planix_detail::geometry_point;
using planix_detail::kEdgeEnds;
using planix_detail::quadratic_form;

namespace {

constexpr int kErrorTypeForce = 11;
constexpr int kErrorCode = 7;
constexpr const char* kCoenergyLine = " derivative of co-energy\n";
constexpr const char* kForceLine = " force = %e %e N/%s\n";
constexpr const char* kLorentzLine = " total_force_x= %e ,  total_force_y=%e  \n";
constexpr int kMaxValues = 6; // three Whitney values and at most three edge unknowns

fem2d_Triangle* first_triangle(Fem2d_Mesh* mesh)
{
    return mesh->triangles ? mesh->triangles->head : nullptr;
}

fem2d_Point* first_point(Fem2d_Mesh* mesh)
{
    return mesh->points ? mesh->points->head : nullptr;
}

fem2d_Domain* first_domain(Fem2d_Mesh* mesh)
{
    return mesh->domains ? mesh->domains->head : nullptr;
}

bool is_force_domain(const fem2d_Triangle* t)
{
    return t->domain != nullptr && t->domain->force_computation();
}

short energy_kind(int problem_type)
{
    switch (problem_type) {
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
    case 8:
        return 2;
    default:
        return 0;
    }
}

short coenergy_kind(int problem_type)
{
    return (problem_type == 1 || problem_type == 2) ? short(problem_type) : short(0);
}

// A point tied by a periodic link to a marked point is its image (the
// ghost of a turned band line in a sector): it moves with the body.
void mark_periodic_images(Fem2d_Mesh* mesh)
{
    for (fem2d_Point* p = first_point(mesh); p; p = p->next) {
        fem2d_Point* q = p->link ? p->link->target.point : nullptr;
        if (!q || q == p)
            continue;
        if (q->label == 1)
            p->label = 1;
        else if (p->label == 1)
            q->label = 1;
    }
}

// The force flags of the domains: set for the listed ids, clear elsewhere.
void flag_force_domains(Fem2d_Mesh* mesh, int n, const int* domain_ids)
{
    for (fem2d_Domain* d = first_domain(mesh); d; d = d->next) {
        d->force_computation_set(false);
        for (int i = 0; i < n && domain_ids != nullptr; ++i)
            if (domain_ids[i] == d->id)
                d->force_computation_set(true);
    }
}

// The first steps of mark_layer, with also(p) and also(t) run on every
// point and triangle passed: every label 0, then the points of the force
// domains' triangles and their periodic images 1.
template <class Also> void mark_body_points(Fem2d_Mesh* mesh, Also also)
{
    for (fem2d_Point* p = first_point(mesh); p; p = p->next) {
        also(p);
        p->label = 0;
    }
    for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next) {
        also(t);
        t->label = 0;
        if (is_force_domain(t))
            for (fem2d_Point* p : t->points)
                p->label = 1;
    }
    mark_periodic_images(mesh);
}

// The last step of mark_layer for one triangle: label 1 when it is active
// (and outside the force domains unless they are included) and touches a
// marked point.
void mark_layer_triangle(fem2d_Triangle* t, bool include_force_domains)
{
    if (t->excluded || (!include_force_domains && is_force_domain(t)))
        return;
    for (const fem2d_Point* p : t->points)
        if (p->label == 1)
            t->label = 1;
}

// Marks the points of the force domains' triangles and their periodic
// images, then the layer of active triangles around them (label 1); every
// other label is 0.
void mark_layer(Fem2d_Mesh* mesh, bool include_force_domains)
{
    mark_body_points(mesh, [](auto*) {});
    for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next)
        mark_layer_triangle(t, include_force_domains);
}

// x: the potential differences along the local edges (plus the edge-wise
// extra values, when given, turned to the local direction), then the edge
// unknowns; complex values are seen at phi.
void gather(const fem2d_Triangle* t, const planix_detail::SolutionArrays& a, const double* extra,
            const double* extra_imag, bool cmplx, double phi, double* x)
{
    for (int p = 0; p < 3; ++p) {
        const int ia = t->points[kEdgeEnds[p][0]]->id, ib = t->points[kEdgeEnds[p][1]]->id;
        const int e = t->edges[p]->id;
        const double o = edge_orientation(t, p);
        x[p] = a.nodal[ib] - a.nodal[ia] + (extra ? o * extra[e] : 0.0);
        if (cmplx)
            x[p] = at_phase(
                x[p], a.nodal_imag[ib] - a.nodal_imag[ia] + (extra_imag ? o * extra_imag[e] : 0.0),
                phi);
    }
    const int ne = t->domain->num_edge_dofs();
    for (int q = 0; q < ne && q < 3; ++q) {
        const int e = t->edges[q]->id;
        x[3 + q] = cmplx ? at_phase(a.edge[e], a.edge_imag[e], phi) : a.edge[e];
    }
}

void require_result_array(const double* out)
{
    if (out == nullptr)
        throw yException2D(kErrorTypeForce, kErrorCode, "force: no result array");
}

// out = {torque, 0} when the torque is asked for, else the force {x, y}.
void store_result(const fem2d_Force& force, double* out)
{
    out[0] = force.torque_enabled ? force.torque : force.force_x;
    out[1] = force.torque_enabled ? 0.0 : force.force_y;
}

} // namespace

fem2d_Force::fem2d_Force(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_) : sys(sys_), mesh(mesh_)
{
    elm_mtx_allocation();
}

fem2d_Force::fem2d_Force(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, double angle)
    : sys(sys_), mesh(mesh_), cmplx(true), phase_angle(angle)
{
    elm_mtx_allocation();
}

fem2d_Force::~fem2d_Force()
{
    elm_mtx_delete();
}

void fem2d_Force::elm_mtx_allocation()
{
    planix_detail::renew_element_matrix(elm_mtx);
}

void fem2d_Force::elm_mtx_delete()
{
    planix_detail::free_element_matrix(elm_mtx);
}

void fem2d_Force::nodal_force_allocation(int n)
{
    if (n < 0)
        throw yException2D(kErrorTypeForce, kErrorCode, "force: %d nodal force entries", n);
    nodal_force_delete();
    nodal_force_x = new double[static_cast<std::size_t>(n)]();
    nodal_force_y = new double[static_cast<std::size_t>(n)]();
    nodal_force_extra = new double[static_cast<std::size_t>(n)]();
    nodal_count_ = n;
}

void fem2d_Force::nodal_force_initiation(int n)
{
    const int m = std::min(n, nodal_count_);
    for (double* a : {nodal_force_x, nodal_force_y, nodal_force_extra})
        if (a != nullptr)
            std::fill(a, a + std::max(m, 0), 0.0);
}

void fem2d_Force::nodal_force_delete()
{
    for (double** a : {&nodal_force_x, &nodal_force_y, &nodal_force_extra}) {
        delete[] * a;
        *a = nullptr;
    }
    nodal_count_ = 0;
}

double* fem2d_Force::nodal_force(int i)
{
    return i == 0 ? nodal_force_x : (i == 1 ? nodal_force_y : nullptr);
}

void fem2d_Force::set_axis(double* p)
{
    axis[0] = p[0];
    axis[1] = p[1];
}

void fem2d_Force::domain_identification(int n, int* domain_ids)
{
    flag_force_domains(mesh, n, domain_ids);
    mark_layer(mesh, false);
}

void fem2d_Force::domain_identification(int n, long* triangle_ids)
{
    const int count = mesh->triangles ? mesh->triangles->count : 0;
    if (n < 0 || (n > 0 && triangle_ids == nullptr))
        throw yException2D(kErrorTypeForce, kErrorCode, "force: %d listed triangles without ids",
                           n);
    std::vector<char> listed(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < n; ++i) {
        if (triangle_ids[i] < 0 || triangle_ids[i] >= count)
            throw yException2D(kErrorTypeForce, kErrorCode, "force: triangle id %ld outside 0..%d",
                               triangle_ids[i], count - 1);
        listed[static_cast<std::size_t>(triangle_ids[i])] = 1;
    }
    for (fem2d_Domain* d = first_domain(mesh); d; d = d->next)
        d->force_computation_set(false);
    for (fem2d_Point* p = first_point(mesh); p; p = p->next)
        p->label = 0;
    for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next) {
        if (t->id < 0 || t->id >= count || !listed[static_cast<std::size_t>(t->id)])
            continue;
        if (t->domain)
            t->domain->force_computation_set(true);
        for (fem2d_Point* p : t->points)
            p->label = 1;
    }
    for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next) {
        t->label = 0;
        if (!t->excluded)
            for (const fem2d_Point* p : t->points)
                if (p->label == 1)
                    t->label = 1;
    }
}

// The zeroing of the results, the domain identification and the energy
// derivative, with the passes that touch disjoint fields run as one: the
// zeroing with the marking of the body points, the layer mark of a
// triangle just before its share is taken (which reads point labels only).
// Only the points of triangles ever take a share, so zeroing the shares of
// all points is zeroing those of the triangles' points.
void fem2d_Force::derivative_of_energy(int n, int* domain_ids)
{
    struct {
        void operator()(fem2d_Point* p) const { p->aux_c = p->aux_d = 0.0; }
        void operator()(fem2d_Triangle* t) const { t->force_x = t->force_y = 0.0; }
    } zero;
    flag_force_domains(mesh, n, domain_ids);
    mark_body_points(mesh, zero);
    const int n_points = mesh->points ? mesh->points->count : 0;
    if (nodal_force_x == nullptr)
        nodal_force_allocation(n_points);
    nodal_force_initiation(n_points);
    if (solution == nullptr) {
        for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next)
            mark_layer_triangle(t, false);
    }
    energy_derivative(energy_kind(sys->problem_type), true);
}

void fem2d_Force::derivative_of_energy(short kind)
{
    energy_derivative(kind, false);
}

void fem2d_Force::energy_derivative(short kind, bool mark_layer_first)
{
    if (solution == nullptr)
        throw yException2D(kErrorTypeForce, kErrorCode, "force: no solution to differentiate");
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const planix_detail::SolutionArrays a = planix_detail::solution_arrays(*mesh, solution);
    const double s = mesh->unit;
    force_x = force_y = torque = total_force_x = total_force_y = 0.0;

    for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next) {
        if (mark_layer_first)
            mark_layer_triangle(t, false);
        if (is_force_domain(t) || t->domain == nullptr)
            continue;
        if (t->points[0]->label == 0 && t->points[1]->label == 0 && t->points[2]->label == 0)
            continue;
        const int ne = t->domain->num_edge_dofs();
        double x[kMaxValues] = {};
        gather(t, a, a.has_third ? a.third : nullptr, a.has_third_imag ? a.third_imag : nullptr,
               cmplx, phase_angle, x);
        for (int c = 0; c < 3; ++c) {
            fem2d_Point* pt = t->points[c];
            if (pt->label == 0)
                continue;
            const fem2d_Point* g = geometry_point(pt);
            const double dx = g->x - axis[0], dy = g->y - axis[1];
            for (int j = 0; j < 2; ++j) {
                const int dir[2] = {j == 0 ? 1 : 0, j == 1 ? 1 : 0};
                fem2d_shape_derivative_matrix d(kind, t, basis, c, dir, elm_mtx, s, 2);
                if (sys->axisymmetric && !d.axisymmetric_set())
                    d.set_axisymmetric_z(true, t);
                if (kind == 2)
                    d.curl_stiffness_derivative_inverse();
                else
                    d.curl_stiffness_derivative();
                const double f = -quadratic_form(elm_mtx, x, x, 3 + ne, 3 + ne) / 2.0;
                (j == 0 ? force_x : force_y) += f;
                double* nodal = j == 0 ? nodal_force_x : nodal_force_y;
                if (nodal != nullptr && pt->id >= 0 && pt->id < nodal_count_)
                    nodal[pt->id] += f;
                (j == 0 ? pt->aux_c : pt->aux_d) += f;
                if (torque_enabled)
                    torque += j == 1 ? dx * f : -dy * f;
            }
        }
    }

    const double force_scale = sys->axisymmetric ? s : s * s;
    force_x /= force_scale;
    force_y /= force_scale;
    torque /= s;
    const int n_points = std::min(mesh->points ? mesh->points->count : 0, nodal_count_);
    for (double* nodal : {nodal_force_x, nodal_force_y})
        if (nodal != nullptr)
            for (int i = 0; i < n_points; ++i)
                nodal[i] /= force_scale;
    for (fem2d_Point* p = first_point(mesh); p; p = p->next) {
        p->aux_c /= s * s;
        p->aux_d /= s * s;
        total_force_x += p->aux_c;
        total_force_y += p->aux_d;
    }
}

void fem2d_Force::derivative_of_energy(short kind, int n, long* triangle_ids, double* out)
{
    require_result_array(out);
    domain_identification(n, triangle_ids);
    derivative_of_energy(kind);
    store_result(*this, out);
}

void fem2d_Force::derivative_of_coenergy(int n, int* domain_ids)
{
    std::fputs(kCoenergyLine, stdout);
    domain_identification(n, domain_ids);
    derivative_of_coenergy(coenergy_kind(sys->problem_type));
}

void fem2d_Force::derivative_of_coenergy(short kind)
{
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const planix_detail::SolutionArrays a = planix_detail::solution_arrays(*mesh, nullptr);
    const double s = mesh->unit;
    force_x = force_y = torque = 0.0;

    for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next) {
        if (t->excluded || t->label == 0 || is_force_domain(t) || t->domain == nullptr)
            continue;
        const int ne = t->domain->num_edge_dofs();
        double x[kMaxValues] = {};
        gather(t, a, a.edge_source, a.edge_source_imag, cmplx, phase_angle, x);
        for (int c = 0; c < 3; ++c) {
            const fem2d_Point* pt = t->points[c];
            if (pt->label == 0)
                continue;
            const double dx = pt->x - axis[0], dy = pt->y - axis[1];
            for (int j = 0; j < 2; ++j) {
                const int dir[2] = {j == 0 ? 1 : 0, j == 1 ? 1 : 0};
                fem2d_shape_derivative_matrix d(kind, t, basis, c, dir, elm_mtx, s, 1);
                d.curl_stiffness_derivative();
                const double f = quadratic_form(elm_mtx, x, x, 3 + ne, 3 + ne) / 2.0;
                (j == 0 ? force_x : force_y) += f;
                if (torque_enabled)
                    torque += j == 1 ? dx * f : -dy * f;
            }
        }
    }
    force_x /= s * s;
    force_y /= s * s;
    torque /= s;
    std::printf(kForceLine, force_x, force_y, mesh->unit_name.c_str());
}

void fem2d_Force::derivative_of_coenergy(short kind, int n, long* triangle_ids, double* out)
{
    require_result_array(out);
    domain_identification(n, triangle_ids);
    derivative_of_coenergy(kind);
    store_result(*this, out);
}

void fem2d_Force::calulate_lorenz_force(int /*n*/, int* /*ids*/)
{
    if (solution == nullptr || solution->nodal_values == nullptr)
        throw yException2D(kErrorTypeForce, kErrorCode, "force: no solution for the Lorentz force");
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const double* u = solution->nodal_values;
    const double s = mesh->unit;
    if (sys->formulation == 1) {
        for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next) {
            if (!is_force_domain(t))
                continue;
            const double x[3] = {u[t->points[0]->id], u[t->points[1]->id], u[t->points[2]->id]};
            fem2d_elementary_matrix m(2, t, basis, 0.0, s, 1, elm_mtx);
            for (int j = 0; j < 2; ++j) {
                m.lorenz_force_matrix(j);
                (j == 0 ? total_force_x : total_force_y) -= quadratic_form(elm_mtx, x, x, 3, 3);
            }
        }
    } else if (sys->formulation == 0) {
        const fem2d_Solution* previous = solution->linked;
        if (previous == nullptr || previous->nodal_values == nullptr)
            return;
        const double* u0 = previous->nodal_values;
        const double dt = sys->time_step;
        for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next) {
            if (!is_force_domain(t))
                continue;
            double g[3], x[3];
            for (int p = 0; p < 3; ++p) {
                const int id = t->points[p]->id;
                g[p] = (u[id] - u0[id]) / dt;
                x[p] = u[id];
            }
            fem2d_elementary_matrix m(1, t, basis, 0.0, s, 1, elm_mtx);
            for (int j = 0; j < 2; ++j) {
                m.lorenz_force_matrix(j);
                double sum = 0.0;
                for (int p = 0; p < 3; ++p)
                    for (int q = 0; q < 3; ++q)
                        sum += g[p] * elm_mtx[p][q] * x[q];
                (j == 0 ? total_force_x : total_force_y) -= sum / (s * s * s);
            }
        }
    }
    force_x = total_force_x;
    force_y = total_force_y;
    if (sys->verbose)
        std::printf(kLorentzLine, total_force_x, total_force_y);
}

void fem2d_Force::calculate_force()
{
    std::vector<int> ids;
    for (fem2d_Domain* d = first_domain(mesh); d; d = d->next)
        if (d->force_computation())
            ids.push_back(d->id);
    int* data = ids.empty() ? nullptr : ids.data();
    if (lorenz)
        calulate_lorenz_force(static_cast<int>(ids.size()), data);
    else
        derivative_of_energy(static_cast<int>(ids.size()), data);
}
