// The flux object, its element kernel and the flux across boundaries,
// terminals, ports and marked point sets. The kernel sums w_i times the
// element's flux across edge i, as the coupling of the nodal gradients
// (and Whitney-mass of the edge unknowns, the magnet term) with the Whitney
// function of edge i: with weights -1/+1 on the edges leaving an electrode
// this is the discrete charge (or current) on the electrode. An edge's
// crossing is read along the local edge direction (corner i to corner j of
// slot i + j - 1), the orientation of the Whitney functions.
#include "fem2d_Flux.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "fem2d_Basis.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem2d_shape_derivative_matrix.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException2D.h"

#include "detail/element_matrix_buffer.h"
#include "detail/permeability_curve.h"
#include "detail/solution_arrays.h"
#include "detail/text_copy.h"
#include "detail/triangle_edges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

using planix_detail::copy_text;
using planix_detail::kEdgeEnds;
using planix_detail::text_or_empty;

namespace {

constexpr int kReservedFirst = 944; // Dirichlet ids counted by the plain flux integration
constexpr int kReservedLast = 983;
constexpr int kPermanentMagnetFlux = 6;
constexpr int kReluctivityOverB = 1; // spline kind of the B-H curve: H/B over B
constexpr double kFemto = 1e15;      // capacitances are printed and stored in fF
constexpr const char* kCapacitanceLine = "[%s, %s], value = %e fF\n";
constexpr const char* kSensitiveBoxLine =
    " sensitive flux. xmin=%lg, xmax=%lg, ymin=%lg, ymax=%lg\n";
constexpr const char* kSensitiveLine = " %s, value = %e\n";

// References of the two ends of slot p along its local direction.
void end_references(const fem2d_Triangle* t, int p, int* r0, int* r1)
{
    *r0 = t->points[kEdgeEnds[p][0]]->reference;
    *r1 = t->points[kEdgeEnds[p][1]]->reference;
}

// -1 leaving reference a, +1 entering it, 0 otherwise; true when any is not 0.
bool crossing_weights(const fem2d_Triangle* t, int a, double w[3])
{
    bool any = false;
    for (int p = 0; p < 3; ++p) {
        int r0, r1;
        end_references(t, p, &r0, &r1);
        w[p] = (r0 == a && r1 != a) ? -1.0 : ((r1 == a && r0 != a) ? 1.0 : 0.0);
        any = any || w[p] != 0.0;
    }
    return any;
}

bool same_name(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Flags of an edge with end references r0, r1 for one port record.
void port_flags(const fem2d_Dirichlet* head, const fem_PortParam* r, int r0, int r1, bool* f0,
                bool* f1)
{
    *f0 = *f1 = false;
    for (const fem2d_Dirichlet* d = head; d; d = d->next) {
        if (d->domain_ref < 0) {
            if (r->pid_0 == nullptr || r->count_0 < 1 || d->panel_ref != r->pid_0[0])
                continue;
            for (const fem2d_Dirichlet* e = head; e && !(*f0 && *f1); e = e->next) {
                if (!same_name(e->name(), d->name()))
                    continue;
                *f0 = *f0 || e->panel_ref == r0;
                *f1 = *f1 || e->panel_ref == r1;
            }
            return;
        }
        if (d->domain_ref == r->did_0) {
            *f0 = *f0 || d->domain_ref == r0;
            *f1 = *f1 || d->domain_ref == r1;
            if (*f0 && *f1)
                return;
        }
    }
}

double entry_at(const double* a, int i)
{
    return a != nullptr ? a[i] : 0.0;
}

// u: nodal values, edge unknowns, then the edge sources of the triangle
// (mesh lists; an absent array reads as zeros, without allocating).
void gather_element_values(const Fem2d_Mesh& mesh, const fem2d_Triangle* t, double* u)
{
    const double* nodal = mesh.points->solution;
    const double* edge = mesh.edges->solution;
    const double* source = mesh.edges->source;
    const int ne = t->domain->num_edge_dofs();
    for (int p = 0; p < 3; ++p) {
        u[p] = entry_at(nodal, t->points[p]->id);
        u[3 + ne + p] = entry_at(source, t->edges[p]->id);
    }
    for (int q = 0; q < ne && q < 3; ++q)
        u[3 + q] = entry_at(edge, t->edges[q]->id);
}

// The permeability at the triangle's |H| (the reluctivity spline over B
// built once when no road has built it).
double nonlinear_coefficient(const Fem2d_Mesh& mesh, fem2d_Triangle* t)
{
    fem_Material* material = t->domain->material;
    planix_detail::ensure_bh_spline(material, kReluctivityOverB);
    double h[2];
    const double* nodal = mesh.points->solution;
    const double* edge = mesh.edges->solution;
    const double* source = mesh.edges->source;
    if (nodal && edge && source) {
        t->one_form_field(h, 0.0, 0.0, nodal, edge, source);
    } else {
        const planix_detail::SolutionArrays a = planix_detail::solution_arrays(mesh, nullptr);
        t->one_form_field(h, 0.0, 0.0, a.nodal, a.edge, a.edge_source);
    }
    return planix_detail::permeability_at(*material->BH_spline(0),
                                          std::hypot(h[0], h[1]) / mesh.unit)
        .mu;
}

fem_Circuit_Param* as_param(fem_PortParam* r)
{
    return static_cast<fem_Circuit_Param*>(r);
}

} // namespace

fem2d_Flux::fem2d_Flux(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_) : sys(sys_), mesh(mesh_)
{
    elm_mtx_allocation();
}

fem2d_Flux::fem2d_Flux(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, int num_links_, double** link_matrix_)
    : sys(sys_), mesh(mesh_), num_links(num_links_), link_matrix(link_matrix_)
{
    elm_mtx_allocation();
}

fem2d_Flux::fem2d_Flux(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, double angle)
    : sys(sys_), mesh(mesh_), phase_mode(1), phase_angle(angle)
{
    elm_mtx_allocation();
}

fem2d_Flux& fem2d_Flux::operator=(const fem2d_Flux& other)
{
    if (this == &other)
        return *this;
    auto name = copy_text(other.file_name);
    double** const buffer = planix_detail::copy_element_matrix(other.elm_buffer);
    elm_mtx_delete();
    delete[] file_name;
    sys = other.sys;
    mesh = other.mesh;
    solution = other.solution;
    flux_d = other.flux_d;
    flux_q = other.flux_q;
    std::copy(std::begin(other.flux_before), std::end(other.flux_before), flux_before);
    std::copy(std::begin(other.flux_after), std::end(other.flux_after), flux_after);
    std::copy(std::begin(other.ldlq_sums), std::end(other.ldlq_sums), ldlq_sums);
    step_state = other.step_state;
    file_name = name.release();
    flux_file = other.flux_file;
    voltage_file = other.voltage_file;
    ldlq_file = other.ldlq_file;
    elm_buffer = buffer;
    num_links = other.num_links;
    link_matrix = other.link_matrix;
    phase_mode = other.phase_mode;
    phase_angle = other.phase_angle;
    max_induced_voltage = other.max_induced_voltage;
    return *this;
}

fem2d_Flux::~fem2d_Flux()
{
    elm_mtx_delete();
    delete[] file_name;
}

void fem2d_Flux::elm_mtx_allocation()
{
    planix_detail::renew_element_matrix(elm_buffer);
}

void fem2d_Flux::elm_mtx_delete()
{
    planix_detail::free_element_matrix(elm_buffer);
}

short fem2d_Flux::flux_kind() const
{
    return (sys->problem_type >= 0 && sys->problem_type <= 2) ? short(sys->problem_type) : short(0);
}

double fem2d_Flux::flux_linked_to_triangle(double* w, fem2d_Triangle* t, const fem2d_Basis& basis,
                                           short kind)
{
    if (w[0] == 0.0 && w[1] == 0.0 && w[2] == 0.0)
        return 0.0;
    fem2d_Domain* d = t->domain;
    const int ne = d->num_edge_dofs();
    double u[9] = {};
    gather_element_values(*mesh, t, u);

    double factor = 0.0;
    if (d->is_nonlinear())
        factor = nonlinear_coefficient(*mesh, t);
    fem2d_elementary_matrix m(kind, t, basis, factor, mesh->unit, 1, elm_buffer);
    double sum = 0.0;
    m.coupling_matrix();
    for (int i = 0; i < 3; ++i)
        if (w[i] != 0.0)
            for (int p = 0; p < 3; ++p)
                sum += w[i] * elm_buffer[p][i] * u[p];
    if (ne > 0) {
        m.mass_matrix();
        for (int i = 0; i < 3; ++i)
            if (w[i] != 0.0)
                for (int j = 0; j < 3; ++j)
                    sum += w[i] * elm_buffer[i][j] * u[ne + 3 + j];
    }
    for (const fem_Source* s : d->sources) {
        if (s == nullptr || s->type() != kPermanentMagnetFlux)
            continue;
        const double mag[2] = {s->value(0), s->value(1)};
        m.flux_triangle_matrix();
        for (int i = 0; i < 3; ++i)
            if (w[i] != 0.0)
                sum += w[i] * (elm_buffer[i][0] * mag[0] + elm_buffer[i][1] * mag[1]);
    }
    if (sys->axisymmetric)
        sum *= 2.0 * std::numbers::pi * t->calc_distance_to_z_axis();
    return sum;
}

double fem2d_Flux::flux_linked_to_terminal(int reference)
{
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const short kind = flux_kind();
    double sum = 0.0, w[3];
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->excluded && crossing_weights(t, reference, w))
            sum += flux_linked_to_triangle(w, t, basis, kind);
    return sum;
}

double fem2d_Flux::nodal_element_flux_integration()
{
    double total = 0.0;
    if (sys->bndcd_list == nullptr)
        return total;
    for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
        if (d->id >= kReservedFirst && d->id <= kReservedLast)
            total += flux_linked_to_terminal(d->id);
    return total;
}

void fem2d_Flux::nodal_element_flux_integration(fem_Circuit_Port* port)
{
    if (port == nullptr)
        return;
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const short kind = flux_kind();
    const fem2d_Dirichlet* head = sys->bndcd_list ? sys->bndcd_list->dirichlet_head : nullptr;
    for (fem_PortParam* r = port->param_list; r; r = r->next) {
        double s = 0.0;
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            if (t->excluded)
                continue;
            double w[3] = {0.0, 0.0, 0.0};
            for (int p = 0; p < 3; ++p) {
                int r0, r1;
                end_references(t, p, &r0, &r1);
                if (r0 == r1)
                    continue;
                bool f0, f1;
                port_flags(head, r, r0, r1, &f0, &f1);
                w[p] = (f0 && !f1) ? -1.0 : ((f1 && !f0) ? 1.0 : 0.0);
            }
            s += flux_linked_to_triangle(w, t, basis, kind);
        }
        if (sys->problem_type == 0) {
            const double c = s * kFemto / mesh->unit;
            as_param(r)->set_port_value(0, c);
            std::printf(kCapacitanceLine, text_or_empty(port->name), text_or_empty(r->name), c);
        } else if (sys->problem_type == 1) {
            as_param(r)->set_port_value(0, 1.0 / s);
        }
    }
}

void fem2d_Flux::edge_element_flux_register(fem_Circuit_Port* port)
{
    if (port == nullptr || sys->bndcd_list == nullptr)
        return;
    fem_PortParam* r = port->param_list;
    for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d && r;
         d = d->next, r = r->next) {
        const fem2d_Edge* e = d->cut_edge;
        const double x = (e && e->link_obj ? e->link_obj->value : 0.0) * d->cut_orientation;
        // The links run from the first terminal: x is the flux into the
        // terminal, its charge -x. Like the primal's, the value holds the
        // model's length unit once.
        if (sys->problem_type == 0)
            as_param(r)->set_port_value(1, -x * kFemto / mesh->unit);
        else if (sys->problem_type == 1)
            as_param(r)->set_port_value(1, 1.0 / x);
    }
}

void fem2d_Flux::sensitive_flux_integration(fem_Circuit_Port* port)
{
    if (port == nullptr || sys->bndcd_list == nullptr)
        return;
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const short kind = flux_kind();
    double box[4] = {mesh->xmax_, mesh->xmin_, mesh->ymax_, mesh->ymin_};
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->label != 0) {
            box[0] = std::min(box[0], p->x);
            box[1] = std::max(box[1], p->x);
            box[2] = std::min(box[2], p->y);
            box[3] = std::max(box[3], p->y);
        }
    std::printf(kSensitiveBoxLine, box[0], box[1], box[2], box[3]);
    fem_PortParam* r = port->param_list;
    for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d && r;
         d = d->next, r = r->next) {
        double s = 0.0, w[3];
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            if (!t->excluded && crossing_weights(t, d->id, w))
                for (int j = 0; j < 3; ++j)
                    if (t->points[j]->label != 0)
                        s += sensitive_flux_linked_to_triangle(w, t, basis, kind, j);
        if (sys->problem_type == 0) {
            as_param(r)->set_port_value(0, s * kFemto);
            std::printf(kSensitiveLine, text_or_empty(d->name()), s * kFemto);
        } else if (sys->problem_type == 1) {
            as_param(r)->set_port_value(0, 1.0 / s);
        }
    }
}

double fem2d_Flux::sensitive_flux_linked_to_triangle(double* w, fem2d_Triangle* t,
                                                     const fem2d_Basis& basis, short kind,
                                                     int point)
{
    const fem2d_Domain* d = t->domain;
    const int ne = d->num_edge_dofs();
    double u[planix_detail::kElementMatrixRows + 3] = {};
    gather_element_values(*mesh, t, u);
    const int dir[2] = {0, 1};
    fem2d_shape_derivative_matrix m(kind, t, basis, point, dir, elm_buffer, mesh->unit, 1);
    const int nt = std::min(d->num_element_dofs(), planix_detail::kElementMatrixRows);
    double sum = 0.0;
    m.coupling_derivative();
    for (int i = 0; i < 3; ++i)
        if (w[i] != 0.0)
            for (int p = 0; p < nt; ++p)
                sum += w[i] * elm_buffer[p][i] * u[p];
    m.mass_derivative();
    for (int i = 0; i < 3; ++i)
        if (w[i] != 0.0)
            for (int c = 0; c < 3; ++c)
                sum += w[i] * elm_buffer[i][c] * u[ne + 3 + c];
    return sum;
}
