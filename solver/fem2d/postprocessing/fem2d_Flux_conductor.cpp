// Flux linked to conductors. The potential form integrates the solved
// potential over the conductor (integral / area = mean potential). The
// source-base form spreads a unit current over the conductor as values on
// the cotree edges of its mesh (every triangle's signed edge sum equals its
// signed area over the conductor's area) and weighs the element flux kernel
// with them; the flux through the cuts of a conductor with holes is added by
// flux_linked_to_cuts. Edge values are stored along the edge (first point to
// second) and turned to the local direction where a triangle reads them.
#include "fem2d_Flux.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/error_codes.h"
#include "detail/triangle_edges.h"
#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_MSolver.h"
#include "fem_Source.h"
#include "yException2D.h"
#include "yExceptionLib.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <numeric>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

using planix_detail::edge_orientation;
using planix_detail::kEdgeEnds;

namespace {

constexpr double kSlotSign[3] = {1.0, -1.0, 1.0}; // boundary 0 -> 1 -> 2 -> 0 through slots 0, 2, 1
constexpr int kCurrent = 1;
constexpr int kCurrentDensity = 4;
constexpr int kTestFirst = 136; // conductor ids summed by the inductance test print
constexpr int kTestLast = 145;
constexpr short kPermeability = 2;
constexpr int kErrorType = 11;
constexpr int kCutCode = 8;
constexpr int kPortCode = 9;
constexpr const char* kNoCurrentLine = "Error: port %s: no conductor carries a current-density "
                                       "source; its inductance is not computed\n";

bool in_domain(const fem2d_Triangle* t, int domain_id)
{
    return t != nullptr && t->domain != nullptr && t->domain->id == domain_id;
}

bool conductor_boundary(const fem2d_Edge* e)
{
    return e->conductor_mark == 1;
}

// Conductor-boundary edge with a link record next to the domain.
bool linked_edge_of(const fem2d_Edge* e, int domain_id)
{
    return conductor_boundary(e) && e->link_obj != nullptr &&
           (in_domain(e->triangle1, domain_id) || in_domain(e->triangle2, domain_id));
}

bool begins_with(const char* text, const char* prefix)
{
    return text != nullptr && prefix != nullptr &&
           std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int link_column(int link_number)
{
    return std::abs(link_number) - 1;
}

} // namespace

bool fem2d_Flux::prepare_cotree()
{
    if (reuse_cotree_ && !cotree_labels_.empty()) {
        std::size_t i = 0;
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
            e->label = cotree_labels_[i++];
            e->aux_value = 0.0;
        }
        return true;
    }
    build_cotree_in_conductor_for_source_vector();
    if (!reuse_cotree_)
        return false;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        cotree_labels_.push_back(e->label);
        e->aux_value = 0.0;
    }
    return true;
}

void fem2d_Flux::build_cotree_in_conductor_for_source_vector()
{
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        e->label = 0;
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->label = 0;
    mesh->edges->conductor_boundary_test();
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (t->domain && t->domain->is_conductor())
            for (fem2d_Edge* e : t->edges)
                e->label = conductor_boundary(e) ? -1 : -2;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->label == -1 && e->link_obj == nullptr) {
            e->label = 1;
            e->p1->label = e->p2->label = 1;
        }
    build_tree(-2);
}

// Spanning forest over the edges with the given mark. Components are merged
// through a union-find over their labels, so a merge costs no mesh scan;
// the points get their component's final label at the end.
void fem2d_Flux::build_tree(int mark)
{
    std::vector<int> parent{0, 1}; // label l -> parent label; 0 unlabelled
    const auto root = [&parent](int l) {
        while (parent[l] != l)
            l = parent[l] = parent[parent[l]];
        return l;
    };
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        while (p->label >= static_cast<int>(parent.size()))
            parent.push_back(static_cast<int>(parent.size()));
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (e->label != mark)
            continue;
        const int l0 = e->p1->label > 0 ? root(e->p1->label) : 0;
        const int l1 = e->p2->label > 0 ? root(e->p2->label) : 0;
        if (l0 != 0 && l0 == l1)
            continue; // cotree edge
        e->label = 1;
        if (l0 == 0 && l1 == 0) {
            const int l = static_cast<int>(parent.size());
            parent.push_back(l);
            e->p1->label = e->p2->label = l;
        } else if (l0 == 0) {
            e->p1->label = l1;
        } else if (l1 == 0) {
            e->p2->label = l0;
        } else {
            parent[l0] = l1;
        }
    }
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->label > 0)
            p->label = root(p->label);
}

void fem2d_Flux::assign_source_base_on_cotree_of_conductor(int domain_id, bool zeroed)
{
    if (!zeroed)
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            e->aux_value = 0.0;
    // The domain's triangles in list order, each with its signed area.
    struct Cell {
        fem2d_Triangle* t;
        double a, signed_a;
    };
    std::vector<Cell> domain;
    std::unordered_map<const fem2d_Triangle*, int> index;
    double area = 0.0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (in_domain(t, domain_id)) {
            const fem_Jacobian2 j = fem2d_elementary_matrix::triangle_jacobian(t);
            const double a = j.abs_det / 2.0;
            index.emplace(t, static_cast<int>(domain.size()));
            domain.push_back({t, a, a * j.sign});
            area += a;
        }
    // Passes over the list in order, each triangle that has one unassigned
    // edge (label < 0) and two assigned ones (label > 0) assigning it, until
    // a pass assigns nothing. Replayed as events in (pass, position) order:
    // a triangle's readiness changes only when one of its edges is
    // assigned, so each is visited at the first pass position after that.
    const auto ready_edge = [](const fem2d_Triangle* t) {
        for (int k = 0; k < 3; ++k) {
            if (t->edges[k]->label >= 0)
                continue;
            if (t->edges[(k + 1) % 3]->label <= 0 || t->edges[(k + 2) % 3]->label <= 0)
                return -1;
            return k;
        }
        return -1;
    };
    using Event = std::pair<long long, int>; // (pass, position)
    std::priority_queue<Event, std::vector<Event>, std::greater<>> events;
    for (int i = 0; i < static_cast<int>(domain.size()); ++i)
        if (ready_edge(domain[static_cast<std::size_t>(i)].t) >= 0)
            events.push({0, i});
    while (!events.empty()) {
        const auto [pass, i] = events.top();
        events.pop();
        const Cell& c = domain[static_cast<std::size_t>(i)];
        fem2d_Triangle* t = c.t;
        const int k = ready_edge(t);
        if (k < 0)
            continue;
        fem2d_Edge* e = t->edges[k];
        // Signed local sum: sum_k sign_k o_k q_k = a * orientation.
        double others = 0.0;
        for (int m = 0; m < 3; ++m)
            if (m != k)
                others += kSlotSign[m] * edge_orientation(t, m) * t->edges[m]->aux_value;
        e->aux_value = (c.signed_a - others) / (kSlotSign[k] * edge_orientation(t, k));
        e->label = 2;
        for (const fem2d_Triangle* u : {e->triangle1, e->triangle2}) {
            const auto found = u && u != t ? index.find(u) : index.end();
            if (found == index.end() || ready_edge(u) < 0)
                continue;
            events.push({found->second > i ? pass : pass + 1, found->second});
        }
    }
    if (area <= 0.0)
        return;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        e->aux_value /= area;
        if (linked_edge_of(e, domain_id))
            std::printf("on port: eg->v_value = %f\n", e->aux_value);
    }
}

double fem2d_Flux::flux_linked_to_conductor_0(int domain_id)
{
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    build_cotree_in_conductor_for_source_vector();
    assign_source_base_on_cotree_of_conductor(domain_id);
    double s = 0.0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded || !in_domain(t, domain_id))
            continue;
        double w[3];
        for (int p = 0; p < 3; ++p)
            w[p] = edge_orientation(t, p) * t->edges[p]->aux_value;
        s += flux_linked_to_triangle(w, t, basis, kPermeability);
    }
    std::printf(" flux=%e\n", s);
    return s;
}

std::vector<double> fem2d_Flux::get_link_matrix(int skipped_row) const
{
    const int n = num_links;
    std::vector<double> l(static_cast<std::size_t>(n) * n, 0.0);
    if (link_matrix == nullptr)
        return l;
    for (int i = 0, row = 0; i <= n && row < n; ++i) {
        if (i == skipped_row)
            continue;
        for (int j = 0; j < n; ++j)
            l[static_cast<std::size_t>(row) * n + j] = link_matrix[i][j];
        ++row;
    }
    return l;
}

double fem2d_Flux::flux_linked_to_cuts(int domain_id)
{
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const int n = std::max(num_links, 0);
    std::vector<double> rhs(static_cast<std::size_t>(n), 0.0), c(static_cast<std::size_t>(n), 0.0);
    std::vector<double> l = get_link_matrix(n);
    for (int p = 0; p < n; ++p) {
        std::printf(" %d ", p);
        for (int j = 0; j < n; ++j)
            std::printf(" %f ", l[static_cast<std::size_t>(p) * n + j]);
        std::printf(" = %e\n", rhs[p]);
    }

    // One row per linked edge of the conductor, at most one per link.
    std::vector<double> rows(static_cast<std::size_t>(n) * n, 0.0),
        b(static_cast<std::size_t>(n), 0.0);
    int m = 0;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (!linked_edge_of(e, domain_id))
            continue;
        std::printf(" eg: %d, current = %e\n", e->id, e->aux_value);
        if (m >= n) {
            std::printf("Warning: flux across the cuts of domain %d: edge %d exceeds the %d links; "
                        "not used\n",
                        domain_id, e->id, n);
            continue;
        }
        const fem2d_LinkObj* link = e->link_obj;
        for (int k = 0; k < link->n_link; ++k) {
            std::printf("  %d, %f;", link->cut_ids[k], link->coefficients[k]);
            const int col = link_column(link->cut_ids[k]);
            if (col >= 0 && col < n)
                rows[static_cast<std::size_t>(m) * n + col] = link->coefficients[k];
        }
        std::printf("\n");
        b[m++] = e->aux_value;
    }
    for (int r = 0; r < m; ++r)
        for (int j = 0; j < n && link_matrix != nullptr; ++j) {
            bool equal = true;
            for (int k = 0; k < n; ++k)
                equal = equal && rows[static_cast<std::size_t>(r) * n + k] == link_matrix[j][k];
            std::printf("i=%d, j=%d, test=%d->", r, j, 1);
            std::printf("test=%d\n", equal ? 1 : 0);
            if (equal) {
                rhs[j] = b[r];
                break;
            }
        }
    for (double v : rhs)
        std::printf("rhs = %e\n", v);
    if (n > 0) {
        std::vector<double*> lr(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            lr[i] = l.data() + static_cast<std::size_t>(i) * n;
        try {
            fem_MSolver solver;
            solver.LU(n, lr.data(), rhs.data(), c.data());
        } catch (const yExceptionLib&) {
            throw yException2D(kErrorType, kCutCode,
                               "flux across the cuts of domain %d: the link matrix is singular",
                               domain_id);
        }
        for (int i = 0; i < n; ++i)
            std::printf(" link_current: %d, %e\n", i, c[i]);
    }

    double sum = 0.0;
    int count = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        double w[3] = {0.0, 0.0, 0.0};
        int non_zero = 0;
        for (int p = 0; p < 3; ++p) {
            const fem2d_LinkObj* link = t->edges[p]->link_obj;
            for (int k = 0; link && k < link->n_link; ++k) {
                const int col = link_column(link->cut_ids[k]);
                if (col >= 0 && col < n)
                    w[p] += c[col] * link->coefficients[k];
            }
            w[p] *= edge_orientation(t, p);
            non_zero += w[p] != 0.0;
        }
        if (non_zero == 2) {
            sum += flux_linked_to_triangle(w, t, basis, kPermeability);
            ++count;
        }
    }
    std::printf(" flux across the cuts = %e, n_triagles=%d\n", sum, count);
    return sum;
}

double fem2d_Flux::conductor_potential_integral(int domain_id, bool imaginary, bool skip_inactive)
{
    const double* nodal = nullptr;
    if (solution != nullptr)
        nodal = imaginary ? solution->nodal_values_imag : solution->nodal_values;
    else
        nodal = imaginary ? mesh->points->solution_imag : mesh->points->solution;
    const bool zeroed = prepare_cotree();
    assign_source_base_on_cotree_of_conductor(domain_id, zeroed);
    if (nodal == nullptr)
        return 0.0;
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    double s = 0.0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!in_domain(t, domain_id) || (skip_inactive && t->excluded))
            continue;
        fem2d_elementary_matrix m(kPermeability, t, basis, 0.0, mesh->unit, 2, elm_buffer);
        m.source_vector();
        for (int i = 0; i < 3; ++i)
            s += elm_buffer[i][0] * nodal[t->points[i]->id];
    }
    if (sys->axisymmetric)
        s *= 2.0 * std::numbers::pi;
    return s;
}

double fem2d_Flux::flux_linked_to_conductor_1(int domain_id)
{
    return conductor_potential_integral(domain_id, false, false);
}

double fem2d_Flux::flux_linked_to_conductor_complex(int domain_id, double part)
{
    return conductor_potential_integral(domain_id, part != 0.0, true);
}

void fem2d_Flux::flux_linked_to_conductor_1(int n, long* triangle_ids, double* out)
{
    const int count = mesh->triangles->count;
    if (n < 0 || (n > 0 && triangle_ids == nullptr) || out == nullptr)
        throw yException2D(kErrorType, kCutCode,
                           "conductor flux: %d listed triangles without ids or result", n);
    std::vector<char> listed(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < n; ++i) {
        if (triangle_ids[i] < 0 || triangle_ids[i] >= count)
            throw yException2D(kErrorType, kCutCode,
                               "conductor flux: triangle id %ld outside 0..%d", triangle_ids[i],
                               count - 1);
        listed[static_cast<std::size_t>(triangle_ids[i])] = 1;
    }
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->label = (t->id >= 0 && t->id < count && listed[static_cast<std::size_t>(t->id)]) ? 1 : 0;
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const double* nodal = mesh->points->solution;
    const double* nodal_i = mesh->points->solution_imag;
    const double* edge = mesh->edges->solution;
    const double* edge_i = mesh->edges->solution_imag;
    const auto at = [](const double* a, int i) { return a ? a[i] : 0.0; };
    double flux = 0.0, flux2 = 0.0, area = 0.0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded || t->label != 1)
            continue;
        const int ne = std::min(t->domain->num_edge_dofs(), 3);
        double u[6] = {};
        for (int p = 0; p < 3; ++p) {
            const int id = t->points[p]->id;
            u[p] = phase_mode == 1 ? at(nodal, id) * std::cos(phase_angle) +
                                         at(nodal_i, id) * std::sin(phase_angle)
                                   : at(nodal, id);
        }
        for (int q = 0; q < ne; ++q) {
            const int id = t->edges[q]->id;
            u[3 + q] = phase_mode == 1 ? at(edge, id) * std::cos(phase_angle) +
                                             at(edge_i, id) * std::sin(phase_angle)
                                       : at(edge, id);
        }
        const int k = std::min(t->domain->num_element_dofs(), 3 + ne);
        fem2d_elementary_matrix m(kPermeability, t, basis, 0.0, mesh->unit, 2, elm_buffer);
        m.source_vector();
        for (int i = 0; i < k; ++i)
            flux += elm_buffer[i][0] * u[i];
        m.conductor_flux_matrix();
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < 3; ++j)
                flux2 += 0.5 * elm_buffer[i][j] * m.get_det() * u[i];
        area += t->area();
    }
    std::printf(" flux=%e, flux2=%e\n", flux, flux2);
    *out = area > 0.0 ? flux / area / mesh->unit : 0.0;
}

void fem2d_Flux::domain_flux_integration(fem_Circuit_Port* port, int method)
{
    if (port == nullptr)
        return;
    double current = 0.0;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        if (!d->is_conductor() || !begins_with(d->name(), port->name))
            continue;
        for (const fem_Source* s : d->sources)
            if (s != nullptr && s->type() == kCurrentDensity) {
                d->compute_area(mesh->triangles);
                std::printf("current density = %e, area = %e \n", s->value(), d->area);
                current = s->value() * d->area;
            }
    }
    std::printf("current = %e \n", current);
    if (current == 0.0) {
        std::printf(kNoCurrentLine, port->name ? port->name : "");
        throw yException2D(kErrorType, kPortCode,
                           "port %s: no current-density source, no inductance",
                           port->name ? port->name : "");
    }
    for (fem_PortParam* r = port->param_list; r; r = r->next)
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            if (!d->is_conductor() || !begins_with(d->name(), r->name))
                continue;
            auto* param = static_cast<fem_Circuit_Param*>(r);
            if (method == 0) {
                param->set_port_value(
                    0, (flux_linked_to_conductor_0(d->id) + flux_linked_to_cuts(d->id)) / current);
            } else if (method == 1) {
                d->compute_area(mesh->triangles);
                param->set_port_value(1, flux_linked_to_conductor_1(d->id) / d->area / current);
            } else {
                std::printf(" invalid flag\n");
            }
        }
}

void fem2d_Flux::domain_flux_integration_0()
{
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->is_conductor()) {
            d->compute_area(mesh->triangles);
            flux_linked_to_conductor_0(d->id);
            flux_linked_to_cuts(d->id);
        }
}

void fem2d_Flux::domain_flux_integration_test()
{
    double flux = 0.0, area = 0.0;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->is_conductor() && d->id >= kTestFirst && d->id <= kTestLast) {
            d->compute_area(mesh->triangles);
            flux += flux_linked_to_conductor_1(d->id);
            area += d->area;
        }
    if (sys->axisymmetric)
        flux *= 2.0 * std::numbers::pi;
    std::printf("**********Inductance: %e\n************", flux / area);
}

double fem2d_Flux::filtered_domain_flux_integration()
{
    double total = 0.0;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        if (!d->is_conductor() || !d->flux_computation())
            continue;
        d->compute_area(mesh->triangles);
        const double flux = flux_linked_to_conductor_1(d->id) / (d->area * mesh->unit);
        const fem_Source* first = d->sources.empty() ? nullptr : d->sources.front();
        const int turns =
            (first != nullptr && (first->type() == kCurrent || first->type() == kCurrentDensity))
                ? first->num_turns()
                : 1;
        total += flux * d->flux_direction() * turns;
        if (d->flux_direction() == -1.0)
            std::printf(" conductor: %d \n", d->id);
        std::printf(" conductor: %d, flux = %e, area = %e\n", d->id, flux, d->area * mesh->unit);
    }
    return total;
}

void fem2d_Flux::domain_flux_integration_for_KORMotor(std::FILE* file)
{
    if (file == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "conductor flux: no open file for the motor line");
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->is_conductor()) {
            d->compute_area(mesh->triangles);
            std::fprintf(file, "   %d   %e", d->id, flux_linked_to_conductor_1(d->id) / d->area);
        }
    std::fprintf(file, " \n");
}
