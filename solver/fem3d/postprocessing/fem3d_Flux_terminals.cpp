// Charge and current through terminals of a nodal potential. With chi the
// P1 indicator of a terminal's points, grad chi = sum_e (chi(b) - chi(a)) W_e
// over the edges a -> b (Whitney functions), so an edge weighs -1, +1 or 0
// and the element's share of the terminal flux is
//   sum_e w_e sum_h G_he v_h = int c grad v . grad chi,
// G the nodal-by-edge coupling matrix with the permittivity (charge) or the
// conductivity (current) c. Summed over the elements this is (K v) . chi,
// the charge or current that the discrete field puts on the terminal.
#include "fem3d_Flux.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Circuit_Port.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include "detail/solid_fields.h"
#include "postprocessing/detail/element_forms.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using voluna::detail::at;

constexpr int kRows = 20;
constexpr const char* kChargeLine = " %s, value = %e\n";

double flux_of(const double* w, fem3d_Element* el, Fem3d_Mesh* mesh, double** rows, short code,
               double coefficient, int kind, fem3d_Basis* tetra, fem3d_Prism_Basis* prism, fem3d_Hexa_Basis* hexa)
{
    if (el->kind != kind)
        throw yException3D(3, 1050031, "flux_linked_to_element: element %d is of kind %d, the basis of kind %d",
                           el->id, el->kind, kind);
    fem3d_elementary_matrix em(code, el, coefficient, rows, mesh->scaling_factor, 1);
    em.tetra_basis = tetra;
    em.prism_basis = prism;
    em.hexa_basis = hexa;
    em.nodal_one_form_coupling_matrix();
    const int nv = em.n_nodal < kRows ? em.n_nodal : kRows;
    double v[kRows] = {};
    const double* nodal = mesh->points->solution;
    const double* mid = mesh->edges->value0;
    for (int h = 0; h < nv; ++h)
        v[h] = h < el->n_vertices ? at(nodal, el->vertices[h]->id) : at(mid, el->edges[h - el->n_vertices]->id);
    double sum = 0.0;
    for (int j = 0; j < el->n_edges; ++j) {
        if (w[j] == 0.0)
            continue;
        double g = 0.0;
        for (int h = 0; h < nv; ++h)
            g += em.result[h][j] * v[h];
        sum += w[j] * g;
    }
    return sum;
}

// Weights of the element's edges for the terminal whose points on() picks;
// false when every weight is 0. A prism's local edge running against its
// global edge takes the opposite weight.
template <class On> bool terminal_weights(const fem3d_Element& el, On on, double* w)
{
    bool any = false;
    for (int k = 0; k < el.n_edges; ++k) {
        const fem3d_Edge* e = el.edges[k];
        const bool a = on(e->p[0]), b = on(e->p[1]);
        w[k] = a == b ? 0.0 : (b ? 1.0 : -1.0);
        if (el.kind == 1)
            w[k] *= voluna::detail::edge_orientation(el, k);
        any = any || w[k] != 0.0;
    }
    return any;
}

const char* text(const char* s)
{
    return s ? s : "";
}

// The Dirichlet entries that make terminal c: the first entry on panel c
// and every entry of its name.
std::vector<const fem3d_Dirichlet*> terminal_entries(const fem3d_BndcdList* list, int c)
{
    std::vector<const fem3d_Dirichlet*> out;
    const fem3d_Dirichlet* first = nullptr;
    for (const fem3d_Dirichlet* d = list ? list->dirichlet.head : nullptr; d && !first; d = d->next)
        if (d->panel_id == c || (d->panel_id < 0 && d->id == c))
            first = d;
    if (first == nullptr)
        return out;
    for (const fem3d_Dirichlet* d = list->dirichlet.head; d; d = d->next)
        if (d == first || (first->name && first->name[0] && std::strcmp(text(d->name), first->name) == 0))
            out.push_back(d);
    return out;
}

} // namespace

double fem3d_Flux::flux_linked_to_element(const double* w, fem3d_Element* el, fem3d_Basis& basis, short code,
                                          double coefficient)
{
    return flux_of(w, el, fem3d_mesh_, elm_mtx_, code, coefficient, 0, &basis, nullptr, nullptr);
}

double fem3d_Flux::flux_linked_to_element(const double* w, fem3d_Element* el, fem3d_Prism_Basis& basis,
                                          short code, double coefficient)
{
    return flux_of(w, el, fem3d_mesh_, elm_mtx_, code, coefficient, 1, nullptr, &basis, nullptr);
}

double fem3d_Flux::flux_linked_to_element(const double* w, fem3d_Element* el, fem3d_Hexa_Basis& basis, short code,
                                          double coefficient)
{
    return flux_of(w, el, fem3d_mesh_, elm_mtx_, code, coefficient, 2, nullptr, nullptr, &basis);
}

double fem3d_Flux::element_terminal_flux(const double* w, fem3d_Element* el, short code, double coefficient)
{
    Fem3d_Sys& sys = *fem3d_sys_;
    voluna::detail::require_tables(sys, "the terminal flux");
    switch (el->kind) {
    case 0:
        return flux_linked_to_element(w, el, *sys.tetra_table, code, coefficient);
    case 1:
        return flux_linked_to_element(w, el, *sys.prism_table, code, coefficient);
    default:
        return flux_linked_to_element(w, el, *sys.hexa_table, code, coefficient);
    }
}

void fem3d_Flux::nodal_element_flux_integration(fem_Circuit_Port* port)
{
    const int type = fem3d_sys_->problem_type;
    if (type != 0 && type != 1)
        throw yException3D(4, 1050012, "terminal flux of port \"%s\": problem type %d is not electric",
                           port ? text(port->name) : "", type);
    if (port->count_0 < 1 || port->pid_0 == nullptr)
        throw yException3D(3, 1050031, "terminal flux: port \"%s\" has no panel on its first side",
                           text(port->name));
    const short code = type == 0 ? 0 : 1;
    const int p = port->pid_0[0];
    for (fem_PortParam* r = port->param_list; r; r = r->next) {
        const int r0 = r->count_0 > 0 && r->pid_0 ? r->pid_0[0] : -1;
        const int r1 = r->count_1 > 0 && r->pid_1 ? r->pid_1[0] : -1;
        int c = r0;
        if (type == 1) {
            if (r0 == p && r1 != p)
                c = r1;
            else if (r0 != p && r1 == p)
                c = r0;
            else
                throw yException3D(3, 1050031, "resistance of port \"%s\": its record \"%s\" names %s side of it",
                                   text(port->name), text(r->name), r0 == p ? "both" : "neither");
        }
        if (c < 0)
            throw yException3D(3, 1050031, "terminal flux of port \"%s\": record \"%s\" has no panel",
                               text(port->name), text(r->name));
        const std::vector<const fem3d_Dirichlet*> entries = terminal_entries(fem3d_sys_->bndcd_list, c);
        const auto on = [&](const fem3d_Point* q) {
            for (const fem3d_Dirichlet* d : entries)
                if (q->ref == d->id || (d->domain_id > 0 && q->ref == d->domain_id))
                    return true;
            return false;
        };
        double sum = 0.0;
        double w[kRows];
        for (fem3d_Element* el = fem3d_mesh_->elements->head; el; el = el->next)
            if (!el->excluded && terminal_weights(*el, on, w))
                sum += element_terminal_flux(w, el, code, 0.0);
        if (type == 0) {
            r->value = sum * 1e15;
            std::printf(kChargeLine, text(r->name), r->value);
        } else {
            r->value = 1.0 / std::fabs(sum);
        }
    }
}
