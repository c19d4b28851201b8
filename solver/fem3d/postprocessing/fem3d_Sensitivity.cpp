// Design sensitivities of electric solutions: parameter marks, the direct
// co-energy derivative with its right-hand side (nodal and flux forms), the adjoint
// capacitance derivative, the panel normals of normal moves and the
// solution-file reader.
//
// Units: the derivative workspace differentiates the SI element matrices
// along a move of one mesh unit, so u^T dK u is in farads per mesh unit
// (printed times 1e15, fF); the adjoint result is returned times 1e12.
#include "fem3d_Sensitivity.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Dof.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_elementary_matrix_derivative.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/solution_file.h"
#include "detail/whitney_tables.h"
#include "mesh/detail/id_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

namespace vd = voluna::detail;

constexpr int kMaxParameters = 6;
constexpr int kRowsSensitivity = 20;
constexpr int kLineLength = 4096;

int domain_id_span(const Fem3d_Mesh& mesh)
{
    int span = 0;
    for (const fem3d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next)
        span = std::max(span, d->id + 1);
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        span = std::max(span, el->domain_id + 1);
    return span;
}

bool listed(int id, const int* ids, int count)
{
    for (int k = 0; ids && k < count; ++k)
        if (ids[k] == id)
            return true;
    return false;
}

const fem3d_SenstvPrmt* entry_at(const Fem3d_Sys* sys, int n)
{
    const fem3d_SenstvPrmt* e = sys->senstv_params ? sys->senstv_params->head : nullptr;
    for (int k = 0; e && k < n; ++k)
        e = e->next;
    if (e == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "sensitivity parameter %d: the problem has no such parameter", n);
    return e;
}

// Sensitivities are evaluated on tetrahedra only.
void require_tetrahedron(const fem3d_Element* el)
{
    if (el->kind == 0)
        return;
    const char* kind = el->kind == 1 ? "prism" : "hexahedron";
    std::printf("Error: sensitivity: the %s element %d (domain %d) of the design region has no "
                "derivative kernel; "
                "design regions take tetrahedra\n",
                kind, el->id, el->domain_id);
    throw yException3D(
        vd::kProblemType, vd::kIncompatibleCode,
        "sensitivity: the %s element %d of domain %d: design regions take tetrahedra only", kind,
        el->id, el->domain_id);
}

// The flagged points' box, from the mesh box with its bounds exchanged.
void print_design_box(const Fem3d_Mesh& mesh)
{
    double lo[3] = {mesh.xmax(), mesh.ymax(), mesh.zmax()};
    double hi[3] = {mesh.xmin(), mesh.ymin(), mesh.zmin()};
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next) {
        if (!p->moved)
            continue;
        const double c[3] = {p->x, p->y, p->z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    std::printf(
        " sensitive co_energy. xmin=%lg, xmax=%lg, ymin=%lg, ymax=%lg, zmin=%lg, zmax=%lg\n", lo[0],
        hi[0], lo[1], hi[1], lo[2], hi[2]);
}

// a^T M b over the 4 x 4 block of the workspace rows.
double bilinear(double** m, const double* a, const double* b)
{
    double s = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s += a[i] * m[i][j] * b[j];
    return s;
}

// The rows of the workspace after the derivative of the nodal stiffness
// along the move of `moving` corners in `direction`.
void stiffness_derivative(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, fem3d_Element* el,
                          double** rows, const int moving[4], const int direction[3])
{
    fem3d_elementary_matrix_derivative dm(static_cast<short>(sys.problem_type), 0.0, el,
                                          sys.tetra_table, moving, direction, moving, direction,
                                          rows, mesh.scaling_factor, 1);
    dm.nodal_stiffness_derivative();
}

// The move of a design point of a normal move: against the panel normal
// at the point (the arrays of panel_point_normals), made unit; zero off
// the panels. Every element sharing the point moves it alike, so the
// elements' derivatives add up to the derivative of one moved mesh (an
// element's own facet normal would tear the mesh: the sphere's dC/da came
// out 23 % low).
void vertex_move(const fem3d_Sensitivity& s, int id, double w[3])
{
    w[0] = w[1] = w[2] = 0.0;
    if (!s.panel_weight || s.panel_weight[id] == 0.0)
        return;
    const double n[3] = {s.panel_normal_x[id], s.panel_normal_y[id], s.panel_normal_z[id]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length == 0.0)
        return;
    for (int k = 0; k < 3; ++k)
        w[k] = -n[k] / length;
}

// The design region of the flux (edge and facet) form: the vertices of the
// elements of domains flagged for sensitivity analysis; a kept element with
// such a vertex is selected.
void flag_sensitivity_domains(Fem3d_Mesh& mesh)
{
    for (fem3d_Point* p = mesh.points->head; p; p = p->next)
        p->moved = 0;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (el->domain && el->domain->sensitivity_analysis())
            for (int k = 0; k < el->n_vertices; ++k)
                el->vertices[k]->moved = 1;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        el->label = 0;
        for (int k = 0; k < el->n_vertices && !el->excluded && !el->label; ++k)
            el->label = el->vertices[k]->moved ? 1 : 0;
    }
}

// The flux solution on the mesh: the real edge values, the facet-pair
// values and the facets' link totals (each may be absent: zero).
struct FluxArrays {
    const double* edge = nullptr;
    const double* pair[2] = {nullptr, nullptr};
    const double* link = nullptr;
};

FluxArrays flux_arrays(const Fem3d_Mesh& mesh)
{
    FluxArrays a;
    a.edge = mesh.edges ? mesh.edges->solution : nullptr;
    if (mesh.facets) {
        if (mesh.facets->solution) {
            a.pair[0] = mesh.facets->solution[0];
            a.pair[1] = mesh.facets->solution[1];
        }
        a.link = mesh.facets->value0;
    }
    return a;
}

double value_at(const double* values, int id)
{
    return values ? values[id] : 0.0;
}

int link_row(const fem3d_EdgeLink& link, int g)
{
    return link.dofs && link.dofs[g] ? link.dofs[g]->row : -1;
}

// One element of the flux form, by its facet fluxes x = G e + f (G the
// signed circulation of the edge values e around each facet, f the link
// totals of its facets) followed by its facet-pair values (two per facet):
// the energy is x^T M x / 2 with M the facet mass matrix (the curls of the
// facet pairs after the facets), so the curl-curl, edge-facet and facet
// mass terms of a corner's move are G^T dM G, G^T dM and dM. The
// workspace's own edge-facet coupling derivative is not used: it reads the
// table's facet integrals, which the tables of a dual run leave at zero
// (a plate capacitor's sum came out 3000 times too large).
class FluxElement {
public:
    FluxElement(fem3d_Element& el, const FluxArrays& a) : el_(el)
    {
        n_pairs_ = el.domain ? el.domain->n_facet_dof : 0;
        if (n_pairs_ < 0 || n_pairs_ > kMaxPairs)
            throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                               "sensitivity: element %d has %d facet-pair unknowns", el.id,
                               n_pairs_);
        for (int k = 0; k < 4; ++k) {
            const fem3d_Facet* f = el.facets[k];
            x_[k] = f && f->links ? value_at(a.link, f->id) : 0.0;
            for (int c = 0; c < 3; ++c)
                x_[k] += kCirculationSign[c] * value_at(a.edge, el.edges[facet_edge(k, c)]->id);
        }
        for (int m = 0; m < n_pairs_; ++m)
            x_[4 + m] = value_at(a.pair[m % 2], el.facets[m / 2]->id);
    }

    // e^T dK e + 2 e^T dC f + f^T dF f = x^T dM x for corner j moved along
    // `along`.
    double sum(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, double** m, int j, const int along[3])
    {
        double w[4 + kMaxPairs];
        mass_derivative_times_x(sys, mesh, m, j, along, w);
        double s = 0.0;
        for (int i = 0; i < 4 + n_pairs_; ++i)
            s += x_[i] * w[i];
        return s;
    }

    // rhs -= dK e + dC f (= G^T dM x) on the edge rows and -= the pairs'
    // rows of dM x on theirs; -= dC^T e + dF f (= the facet rows of dM x) on
    // the link rows of the facets, each with its link's sign.
    void subtract_terms(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, double** m, int j,
                        const int along[3], double* rhs)
    {
        double w[4 + kMaxPairs];
        mass_derivative_times_x(sys, mesh, m, j, along, w);
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c)
                if (const int row = el_.edges[facet_edge(k, c)]->dof_no; row >= 0)
                    rhs[row] -= kCirculationSign[c] * w[k];
            const fem3d_EdgeLink* link = el_.facets[k] ? el_.facets[k]->links : nullptr;
            for (int g = 0; link && g < link->n; ++g)
                if (const int row = link_row(*link, g); row >= 0)
                    rhs[row] -= (link->ids[g] < 0 ? -1.0 : 1.0) * w[k];
        }
        for (int p = 0; p < n_pairs_; ++p)
            if (const int row = el_.facets[p / 2]->dof_no[p % 2]; row >= 0)
                rhs[row] -= w[4 + p];
    }

private:
    static constexpr int kMaxPairs = 8;
    // Facet (a, b, c) of local vertices a < b < c is circled by the edges
    // (a, b), (a, c) and (b, c) with these signs.
    static constexpr double kCirculationSign[3] = {1.0, -1.0, 1.0};

    static int facet_edge(int facet, int c)
    {
        const int* v = vd::kTetraFacetVertices[facet];
        const int a = c == 2 ? v[1] : v[0], b = c == 0 ? v[1] : v[2];
        for (int k = 0; k < 6; ++k)
            if (vd::kTetraEdgeVertices[k][0] == a && vd::kTetraEdgeVertices[k][1] == b)
                return k;
        return 0;
    }

    // w = dM x for corner j moved along `along`.
    void mass_derivative_times_x(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, double** m, int j,
                                 const int along[3], double* w) const
    {
        fem3d_elementary_matrix_derivative dm(static_cast<short>(sys.problem_type), 0.0, &el_,
                                              sys.tetra_table, j, along, m, mesh.scaling_factor, 2);
        dm.energy_derivative_matrix();
        const int n = 4 + n_pairs_;
        for (int i = 0; i < n; ++i) {
            w[i] = 0.0;
            for (int k = 0; k < n; ++k)
                w[i] += m[i][k] * x_[k];
        }
    }

    fem3d_Element& el_;
    int n_pairs_ = 0;
    double x_[4 + kMaxPairs] = {};
};

// The solution array of type 1 to 4 (null for another type).
double** array_of(fem3d_Sensitivity& s, int type)
{
    switch (type) {
    case 1:
        return &s.solution_1;
    case 2:
        return &s.solution_2;
    case 3:
        return &s.solution_3;
    case 4:
        return &s.solution_4;
    default:
        return nullptr;
    }
}

} // namespace

fem3d_Sensitivity::fem3d_Sensitivity(Fem3d_Sys* sys, Fem3d_Mesh* mesh, double scale)
    : fem3d_sys_(sys), fem3d_mesh_(mesh), elm_mtx(vd::new_rows(kRowsSensitivity)),
      scaling_factor(scale)
{
}

fem3d_Sensitivity::~fem3d_Sensitivity()
{
    vd::delete_rows(elm_mtx, kRowsSensitivity);
    for (double* a : {reference_solution, solution_1, solution_2, solution_3, solution_4,
                      panel_weight, panel_normal_x, panel_normal_y, panel_normal_z})
        delete[] a;
}

void fem3d_Sensitivity::store_reference_solution()
{
    const int n = vd::point_id_span(*fem3d_mesh_);
    delete[] reference_solution;
    reference_solution = new double[n > 0 ? n : 1]();
    const fem3d_PointList& points = *fem3d_mesh_->points;
    for (const fem3d_Point* p = points.head; p && points.solution; p = p->next)
        reference_solution[p->id] = points.solution[p->id];
}

void fem3d_Sensitivity::prepare_parameters()
{
    Fem3d_Mesh& mesh = *fem3d_mesh_;
    const int count = fem3d_sys_->senstv_params ? fem3d_sys_->senstv_params->count : 0;
    if (count > kMaxParameters) {
        std::printf("Error: %d sensitivity parameters; at most %d are evaluated\n", count,
                    kMaxParameters);
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "%d sensitivity parameters; at most %d are evaluated", count,
                           kMaxParameters);
    }
    parameter_count = count;
    const int n_points = vd::point_id_span(mesh);
    const int n_domains = domain_id_span(mesh);
    for (fem3d_Point* p = mesh.points->head; p; p = p->next)
        p->moved = 0;
    // Each record marks its own entry's points; the flags hold them all.
    const fem3d_SenstvPrmt* e =
        fem3d_sys_->senstv_params ? fem3d_sys_->senstv_params->head : nullptr;
    for (int j = 0; j < count && e; ++j, e = e->next) {
        parameters[j] = std::make_unique<fem3d_SensitivityParameter>();
        fem3d_SensitivityParameter& r = *parameters[j];
        r.point_marks.assign(static_cast<std::size_t>(n_points), 0);
        r.domain_marks.assign(static_cast<std::size_t>(n_domains), 0);
        const auto mark = [&](fem3d_Point* p) {
            p->moved = 1;
            r.point_marks[static_cast<std::size_t>(p->id)] = 1;
        };
        if (e->domain_oriented) {
            for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
                if (listed(el->domain_id, e->domain_ids, e->n_domain_ids))
                    for (int k = 0; k < el->n_vertices; ++k)
                        mark(el->vertices[k]);
        } else {
            for (fem3d_Facet* f = mesh.facets->head; f; f = f->next)
                if (listed(f->ref, e->panel_ids, e->n_panel_ids))
                    for (int k = 0; k < 3; ++k)
                        mark(f->points[k]);
        }
    }
    int selected = 0;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        el->label = 0;
        if (el->excluded)
            continue;
        for (int k = 0; k < el->n_vertices && !el->label; ++k)
            el->label = el->vertices[k]->moved ? 1 : 0;
        if (!el->label)
            continue;
        ++selected;
        for (int i = 0; i < count; ++i)
            if (el->domain_id >= 0)
                parameters[i]->domain_marks[static_cast<std::size_t>(el->domain_id)] = 1;
    }
    for (int i = 0; i < count; ++i) {
        for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
            if (const int m = parameters[i]->point_marks[static_cast<std::size_t>(p->id)]; m != 0)
                std::printf("%d %f %f %f %d\n", p->id, p->x, p->y, p->z, m);
        std::printf(" nelm=%d \n", selected);
    }
}

void fem3d_Sensitivity::scalar_potential_sensitivity(Fem_Matrix* matrix, fem3d_DofList&, int i)
{
    if (i < 0 || i >= parameter_count || !parameters[i])
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "sensitivity parameter %d: not prepared", i);
    Fem3d_Mesh& mesh = *fem3d_mesh_;
    const fem3d_SensitivityParameter& r = *parameters[i];
    const fem3d_SenstvPrmt* entry = entry_at(fem3d_sys_, i);
    const bool by_normal = !entry->domain_oriented && entry->out_normal;
    if (by_normal)
        panel_point_normals(entry, entry->n_panel_ids);
    const double length = std::sqrt(static_cast<double>(entry->direction[0] * entry->direction[0] +
                                                        entry->direction[1] * entry->direction[1] +
                                                        entry->direction[2] * entry->direction[2]));
    print_design_box(mesh);
    double up[3] = {0.0, 0.0, 0.0}, dn[3] = {0.0, 0.0, 0.0};
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        el->label =
            el->domain_id >= 0 ? r.domain_marks[static_cast<std::size_t>(el->domain_id)] : 0;
        if (el->excluded || !el->label)
            continue;
        require_tetrahedron(el);
        double u[4];
        int moving[4] = {0, 0, 0, 0}, sign = 1;
        const fem3d_Point* first_moving = nullptr;
        for (int l = 0; l < 4; ++l) {
            const fem3d_Point* p = el->vertices[l];
            u[l] = reference_solution ? reference_solution[p->id] : 0.0;
            const int m = r.point_marks[static_cast<std::size_t>(p->id)];
            if (m == 0)
                continue;
            moving[l] = 1;
            if (!first_moving)
                first_moving = p;
            if (m < 0)
                sign = -1;
        }
        if (!first_moving)
            continue;
        // Co-energy sums: the moving corners translated along x, y and z.
        double du[4] = {0.0, 0.0, 0.0, 0.0};
        for (int d = 0; d < 3; ++d) {
            const int unit[3] = {d == 0, d == 1, d == 2};
            stiffness_derivative(*fem3d_sys_, mesh, el, elm_mtx, moving, unit);
            const double sum = bilinear(elm_mtx, u, u);
            if (first_moving->x > 0.0)
                up[d] += sum;
            else if (first_moving->x < 0.0)
                dn[d] += sum;
            if (by_normal)
                continue;
            const double w = length > 0.0 ? entry->direction[d] / length : 0.0;
            for (int l = 0; l < 4; ++l)
                for (int m = 0; m < 4; ++m)
                    du[l] += sign * w * elm_mtx[l][m] * u[m];
        }
        // The right-hand side of a normal move: each corner along its own
        // point's normal, the derivative of corner l alone along d.
        for (int c = 0; by_normal && c < 4; ++c) {
            if (!moving[c])
                continue;
            double w[3];
            vertex_move(*this, el->vertices[c]->id, w);
            const int alone[4] = {c == 0, c == 1, c == 2, c == 3};
            for (int d = 0; d < 3; ++d) {
                if (w[d] == 0.0)
                    continue;
                const int unit[3] = {d == 0, d == 1, d == 2};
                stiffness_derivative(*fem3d_sys_, mesh, el, elm_mtx, alone, unit);
                for (int l = 0; l < 4; ++l)
                    for (int m = 0; m < 4; ++m)
                        du[l] += sign * w[d] * elm_mtx[l][m] * u[m];
            }
        }
        for (int l = 0; l < 4; ++l) {
            const int row = el->vertices[l]->dof_no[0];
            if (row >= 0)
                matrix->rhs[row] -= du[l];
        }
    }
    const char* unit = mesh.unit.c_str();
    std::printf(" up sensitivity = %e %e %e fF/%s\n", 1e15 * up[0], 1e15 * up[1], 1e15 * up[2],
                unit);
    std::printf("  dn sensitivity = %e %e %e fF/%s\n", 1e15 * dn[0], 1e15 * dn[1], 1e15 * dn[2],
                unit);
}

void fem3d_Sensitivity::vector_potential_sensitivity(Fem_Matrix* matrix, fem3d_DofList&)
{
    Fem3d_Mesh& mesh = *fem3d_mesh_;
    flag_sensitivity_domains(mesh);
    print_design_box(mesh);
    const FluxArrays arrays = flux_arrays(mesh);
    double up[3] = {0.0, 0.0, 0.0}, dn[3] = {0.0, 0.0, 0.0};
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (!el->label)
            continue;
        require_tetrahedron(el);
        FluxElement fe(*el, arrays);
        for (int j = 0; j < 4; ++j) {
            const fem3d_Point* p = el->vertices[j];
            if (!p->moved)
                continue;
            // The co-energy sums of vertex j along x, y and z.
            for (int d = 0; d < 3; ++d) {
                const int unit[3] = {d == 0, d == 1, d == 2};
                const double sum = fe.sum(*fem3d_sys_, mesh, elm_mtx, j, unit);
                if (p->x > 0.0)
                    up[d] -= sum;
                else if (p->x < 0.0)
                    dn[d] -= sum;
            }
            // The right-hand side of the move along x away from x = 0.
            const int outward[3] = {p->x > 0.0 ? 1 : -1, 0, 0};
            fe.subtract_terms(*fem3d_sys_, mesh, elm_mtx, j, outward, matrix->rhs);
        }
    }
    const char* unit = mesh.unit.c_str();
    std::printf(" up sensitivity = %e %e %e fF/%s\n", 1e15 * up[0], 1e15 * up[1], 1e15 * up[2],
                unit);
    std::printf(" dn sensitivity = %e %e %e fF/%s\n", 1e15 * dn[0], 1e15 * dn[1], 1e15 * dn[2],
                unit);
}

double fem3d_Sensitivity::adjoint_sensitivity(int a, int b, int n)
{
    if (n < 0 || n >= parameter_count || !parameters[n])
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "sensitivity parameter %d: not prepared", n);
    Fem3d_Mesh& mesh = *fem3d_mesh_;
    const fem3d_SenstvPrmt* entry = entry_at(fem3d_sys_, n);
    if (!entry->domain_oriented)
        panel_point_normals(entry, entry->n_panel_ids);
    print_design_box(mesh);
    read_nodal_solution_file(a, 1, -1);
    read_nodal_solution_file(b, 2, -1);
    const fem3d_SensitivityParameter& r = *parameters[n];
    double acc[3] = {0.0, 0.0, 0.0}, total = 0.0;
    const double length = std::sqrt(static_cast<double>(entry->direction[0] * entry->direction[0] +
                                                        entry->direction[1] * entry->direction[1] +
                                                        entry->direction[2] * entry->direction[2]));
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        int moving[4] = {0, 0, 0, 0};
        bool any = false;
        for (int l = 0; l < 4 && l < el->n_vertices; ++l)
            if (r.point_marks[static_cast<std::size_t>(el->vertices[l]->id)] != 0)
                moving[l] = 1, any = true;
        const bool in_domain =
            el->domain_id >= 0 && r.domain_marks[static_cast<std::size_t>(el->domain_id)] != 0;
        if (el->excluded || !any || !in_domain)
            continue;
        require_tetrahedron(el);
        double A[4], B[4];
        for (int l = 0; l < 4; ++l) {
            A[l] = solution_1[el->vertices[l]->id];
            B[l] = solution_2[el->vertices[l]->id];
        }
        if (entry->domain_oriented || !entry->out_normal) {
            for (int d = 0; d < 3; ++d) {
                if (entry->direction[d] == 0)
                    continue;
                const int unit[3] = {d == 0, d == 1, d == 2};
                stiffness_derivative(*fem3d_sys_, mesh, el, elm_mtx, moving, unit);
                const double s = bilinear(elm_mtx, A, B);
                acc[d] += s;
                total += s * (length > 0.0 ? entry->direction[d] / length : 0.0);
            }
            continue;
        }
        // A normal move: each marked corner alone along its point's normal
        // (acc keeps the corners' translations).
        for (int c = 0; c < 4; ++c) {
            if (!moving[c])
                continue;
            double w[3];
            vertex_move(*this, el->vertices[c]->id, w);
            const int alone[4] = {c == 0, c == 1, c == 2, c == 3};
            for (int d = 0; d < 3; ++d) {
                const int unit[3] = {d == 0, d == 1, d == 2};
                stiffness_derivative(*fem3d_sys_, mesh, el, elm_mtx, alone, unit);
                const double s = bilinear(elm_mtx, A, B);
                acc[d] += s;
                total += s * w[d];
            }
        }
    }
    const char* unit = mesh.unit.c_str();
    std::printf(" up sensitivity = %e %e %e fF/%s\n", 1e15 * acc[0], 1e15 * acc[1], 1e15 * acc[2],
                unit);
    std::printf(" dn sensitivity = %e %e %e fF/%s\n", 0.0, 0.0, 0.0, unit);
    std::printf(" panel_oriented sensitivity = %e fF/%s\n", 1e15 * total, unit);
    return total * 1e12;
}

void fem3d_Sensitivity::panel_point_normals(const fem3d_SenstvPrmt* entry, int n_panels)
{
    const int n = vd::point_id_span(*fem3d_mesh_);
    for (double** a : {&panel_weight, &panel_normal_x, &panel_normal_y, &panel_normal_z}) {
        delete[] * a;
        *a = new double[n > 0 ? n : 1]();
    }
    for (fem3d_Facet* f = fem3d_mesh_->facets->head; f; f = f->next) {
        if (!listed(f->ref, entry->panel_ids, n_panels))
            continue;
        f->get_outer_normal();
        const double area = f->area();
        if (area <= 0.0)
            continue;
        for (int k = 0; k < 3; ++k) {
            const int id = f->points[k]->id;
            panel_normal_x[id] += f->on[0] / area;
            panel_normal_y[id] += f->on[1] / area;
            panel_normal_z[id] += f->on[2] / area;
            panel_weight[id] += 1.0 / area;
        }
    }
    for (int id = 0; id < n; ++id)
        if (panel_weight[id] != 0.0) {
            panel_normal_x[id] /= panel_weight[id];
            panel_normal_y[id] /= panel_weight[id];
            panel_normal_z[id] /= panel_weight[id];
        }
}

void fem3d_Sensitivity::element_moving_direction(const fem3d_SenstvPrmt* entry, int n_panels,
                                                 const fem3d_Element* el, int t[3], double w[3],
                                                 int n)
{
    for (int k = 0; k < 4 && k < el->n_facets; ++k) {
        fem3d_Facet* f = el->facets[k];
        if (f == nullptr || !listed(f->ref, entry->panel_ids, n_panels))
            continue;
        f->get_outer_normal();
        for (int c = 0; c < 3; ++c) {
            if (f->on[c] == 0.0) {
                t[c] = 0;
                continue;
            }
            w[c] = -f->on[c];
            t[c] = -f->on[c] >= 0.0 ? 1 : -1;
        }
        return;
    }
    const fem3d_SensitivityParameter& r = *parameters[n];
    double S[3] = {0.0, 0.0, 0.0};
    int marked = 0;
    for (int l = 0; l < 4 && l < el->n_vertices; ++l) {
        const int id = el->vertices[l]->id;
        if (r.point_marks[static_cast<std::size_t>(id)] == 0)
            continue;
        ++marked;
        if (panel_normal_x) {
            S[0] += panel_normal_x[id];
            S[1] += panel_normal_y[id];
            S[2] += panel_normal_z[id];
        }
    }
    if (marked == 0)
        return;
    for (int c = 0; c < 3; ++c) {
        if (S[c] == 0.0) {
            w[c] = 0.0;
            t[c] = 0;
            continue;
        }
        w[c] = -S[c] / marked;
        t[c] = S[c] <= 0.0 ? 1 : -1;
    }
}

void fem3d_Sensitivity::read_nodal_solution_file(int number, int type, int second)
{
    const std::string base = fem3d_sys_->primal_solution_name;
    const std::string name =
        second >= 0 ? base + "_senstv_" + std::to_string(number) + "_" + std::to_string(second)
                    : base + "_" + std::to_string(number);
    double** slot = array_of(*this, type);
    if (slot == nullptr)
        return;
    const int n = std::max(vd::point_id_span(*fem3d_mesh_), 1);
    if (*slot == nullptr)
        *slot = new double[n];
    double* values = *slot;
    std::fill(values, values + n, 0.0);
    const vd::OwnedFile file = vd::open_solution_file(name.c_str());
    char line[kLineLength];
    bool in_block = false;
    const fem3d_Point* cursor = fem3d_mesh_->points->head;
    while (std::fgets(line, sizeof line, file.get())) {
        if (!in_block) {
            char word[32] = {};
            in_block =
                std::sscanf(line, "%31s", word) == 1 && std::strcmp(word, "NodalSolution1") == 0;
            continue;
        }
        const char* p = line;
        int id = 0, used = 0;
        char text[64];
        while (std::sscanf(p, "%d%63s%n", &id, text, &used) == 2) {
            p += used;
            while (cursor && cursor->id != id)
                cursor = cursor->next;
            if (cursor == nullptr)
                throw yException3D(vd::kRunFileType, vd::kRunFileCode,
                                   "solution file %s: point %d is not in the mesh (or out of the "
                                   "point list's order)",
                                   name.c_str(), id);
            values[id] = std::strtod(text, nullptr);
        }
        if (std::strchr(line, '\\') == nullptr)
            in_block = false;
    }
}
