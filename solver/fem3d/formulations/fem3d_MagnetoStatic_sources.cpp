// Edge source values of the magnetostatic formulation: the line integrals
// of imposed magnet, H and B fields along the edges, those of the uniform
// vector-potential field in the auxiliary edge array, the per-edge link
// tables of coil cuts, the rescaling of coil sources for a time, and the
// save and restore of the edge source array.
//
// Per-domain currents are indexed by domain number, so their array is
// sized by the largest number, not by the domain count.
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kCurrent = 1;
constexpr int kPermanentMagnet = 6;
constexpr int kFieldIntensityMagnetoStaticSources = 7;
constexpr int kFluxDensityMagnetoStaticSources = 8;
// 1 / (4 pi 1e-7): H in A/m of a flux density in T, as the files store it.
constexpr double kInverseMu0 = 795774.7154594876;
constexpr const char* kNoConductor = "-----error---non conductor detected\n";
constexpr const char* kSeveralLinks = "maybe error\n";

// Rejects null entries and sources with a negative domain number, so the caller can dereference
// whatever passes without testing it again.
bool imposes_field(const fem_Source* s)
{
    return s && s->domain_id() >= 0 &&
           (s->type() == kPermanentMagnet || s->type() == kFieldIntensityMagnetoStaticSources ||
            s->type() == kFluxDensityMagnetoStaticSources);
}

// Looks at the elements as well as the domain list, so a number carried only by an element still
// counts. The search starts at 0, so an empty mesh gives 0 and a caller that adds one has at least
// one slot.
int largest_domain_number(const Fem3d_Mesh* mesh)
{
    int n = 0;
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        n = std::max(n, d->id);
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        n = std::max(n, el->domain_id);
    return n;
}

// The first edge with a non-zero link id among the facets of the panel
// whose panel source is a "Current" source.
const fem3d_Edge* linked_edge_of_panel(const Fem3d_Mesh* mesh, const fem3d_Panel* panel)
{
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        // Panels are matched by id, not by pointer. A facet counts only when its terminal has a
        // source of the current type.
        if (f->terminal == nullptr || f->terminal->id != panel->id || f->edges == nullptr ||
            f->terminal->source == nullptr || f->terminal->source->type() != kCurrent)
            continue;
        for (int k = 0; k < f->n_edges; ++k) {
            const fem3d_EdgeLink* l = f->edges[k]->links;
            for (int j = 0; l && j < l->n; ++j)
                if (l->ids[j] != 0)
                    return f->edges[k];
        }
    }
    return nullptr;
}

} // namespace

void fem3d_MagnetoStatic::h_oriented_imposed_source_update()
{
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    // Values are gathered here first and added to the edge sources at the end. An edge shared by
    // several elements is therefore counted once, however many elements visit it.
    std::vector<double> work(static_cast<std::size_t>(std::max(edges->count, 0)), 0.0);
    const double s = fem3d_mesh->scaling_factor;
    const std::vector<fem_Source*> none;
    const auto& sources = fem3d_sys->source_list ? fem3d_sys->source_list->sources : none;
    for (const fem_Source* src : sources) {
        if (!imposes_field(src))
            continue;
        // The edge values are line integrals in amperes: H (A/m) along an
        // edge of mesh length times s metres per mesh unit.
        const double f = src->type() == kFluxDensityMagnetoStaticSources ? kInverseMu0 * s : s;
        // For a flux density of 1 T, a scale of 0.001 and an edge 2 mesh units long in the field
        // direction, the edge value is 795774.7 * 0.001 * 2, about 1591.5 A.
        const double H[3] = {src->value(0) * f, src->value(1) * f, src->value(2) * f};
        for (const fem3d_Element* el = fem3d_mesh->elements->head; el; el = el->next) {
            if (!src->is_domain_id(el->domain_id))
                continue;
            for (int k = 0; k < el->n_edges; ++k) {
                const fem3d_Edge* e = el->edges[k];
                // This assigns and does not add: neighbouring elements of one source compute the
                // same value for a shared edge. Where two sources meet at an edge, the later one
                // in the list decides it.
                work[e->id] = (e->p[1]->x - e->p[0]->x) * H[0] + (e->p[1]->y - e->p[0]->y) * H[1] +
                              (e->p[1]->z - e->p[0]->z) * H[2];
            }
        }
    }
    // Adds to what the edge sources already hold, so a second call without a reset in between
    // would count the imposed fields twice.
    for (int i = 0; i < edges->count; ++i)
        edges->source[i] += work[i];
}

void fem3d_MagnetoStatic::e_oriented_imposed_source_update()
{
    namespace vd = voluna::detail;
    fem3d_SolutionList* list = fem3d_sys->solution_list;
    fem3d_Solution* current = sol ? sol : (list ? list->head : nullptr);
    if (current == nullptr || list == nullptr || list->head == nullptr)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "Uniform imposed vector-potential field: the system has no solution record");
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    const int count = std::max(edges->count, 0);
    std::vector<double> work(static_cast<std::size_t>(count), 0.0);
    for (const fem3d_Element* el = fem3d_mesh->elements->head; el; el = el->next)
        for (int k = 0; k < el->n_edges; ++k) {
            const fem3d_Edge* e = el->edges[k];
            const double mx = 0.5 * (e->p[0]->x + e->p[1]->x), my = 0.5 * (e->p[0]->y + e->p[1]->y);
            const double dx = e->p[1]->x - e->p[0]->x, dy = e->p[1]->y - e->p[0]->y;
            // The field is (-y/2, x/2, 0), whose curl is 1 along z. It is linear, so its midpoint
            // value times the edge vector is the exact line integral. From (1,0) to (1,2), mx = 1,
            // my = 1, dx = 0 and dy = 2 give 0.5 * (1 * 2 - 1 * 0) = 1.
            work[e->id] = 0.5 * (mx * dy - my * dx);
        }
    if (current->edge_aux == nullptr)
        current->edge_aux = new double[count]();
    if (list->head->edge_aux == nullptr)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "Uniform imposed vector-potential field: the first solution record has no "
            "auxiliary edge array");
    // The edge list points at the record's own array and holds no copy, so the additions below
    // change the first solution record directly.
    edges->value1 = list->head->edge_aux;
    for (int i = 0; i < count; ++i)
        edges->value1[i] += work[i];
}

void fem3d_MagnetoStatic::get_link_src_info(Fem3d_Mesh* mesh)
{
    // Only the first mesh with links fills the tables. Later calls return here and keep them.
    if (max_link_count > 0)
        return;
    fem3d_EdgeList* edges = mesh->edges;
    // The largest absolute id serves both as the highest link number and as the width of each
    // table row. With ids 1 and -3 on one edge the width is 3 and its row reads 1, -3, 0, where 0
    // marks an unused place.
    int largest = 0;
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        for (int j = 0; e->links && j < e->links->n; ++j)
            largest = std::max(largest, std::abs(e->links->ids[j]));
    // With no links the count stays 0 and no table is allocated; update_e_src_coeff tests that
    // count before it reads a table.
    if (largest == 0)
        return;
    fem3d_mesh = mesh;
    max_link_count = largest;
    link_dof_ids = new int*[edges->count]();
    link_coefficients = new double*[edges->count]();
    for (int i = 0; i < edges->count; ++i) {
        link_dof_ids[i] = new int[largest]();
        link_coefficients[i] = new double[largest]();
    }
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        for (int j = 0; e->links && j < e->links->n && j < largest; ++j) {
            link_dof_ids[e->id][j] = e->links->ids[j];
            link_coefficients[e->id][j] = e->links->coeffs[j];
        }
    // Comes after the copy, because the loop above reads the links from the edges.
    edges->reset_link();
}

// Needs the link tables from get_link_src_info and the saved sources from e_src_2_src_temp;
// without either it returns and leaves source2 as it was. The saved values are read and never
// changed, so each call scales from the same base and scalings do not pile up over time.
void fem3d_MagnetoStatic::update_e_src_coeff(Fem3d_Sys*, Fem3d_Mesh* mesh, double t)
{
    if (mesh->panels == nullptr || mesh->panels->head == nullptr || max_link_count == 0 ||
        edge_source_backup == nullptr || mesh->edges->source2 == nullptr)
        return;
    fem3d_EdgeList* edges = mesh->edges;
    const int n_links = max_link_count;
    std::vector<double> current(static_cast<std::size_t>(largest_domain_number(mesh)) + 1, 0.0);
    std::vector<double> L(static_cast<std::size_t>(n_links), 0.0), U(L);
    for (int i = 0; i < edges->count; ++i)
        edges->source2[i] = 0.0;
    for (const fem3d_Panel* panel = mesh->panels->head; panel; panel = panel->next) {
        if (panel->source == nullptr)
            continue;
        const fem3d_Edge* e = linked_edge_of_panel(mesh, panel);
        if (e == nullptr)
            continue;
        fem_Source* s = panel->source;
        s->update_time_space(t, nullptr);
        const double v = s->value();
        int side = -1;
        // Runs from side 1 down to side 0, so side 0 wins when both sides are conductors.
        for (int k = 1; k >= 0; --k)
            if (panel->side_domain[k] && panel->side_domain[k]->is_conductor())
                side = k;
        int index = 0;
        if (side < 0)
            std::printf("%s", kNoConductor);
        else
            index = panel->side_domain[side]->id;
        if (index >= 0 && index < static_cast<int>(current.size()))
            current[static_cast<std::size_t>(index)] = v;
        const int* ids = link_dof_ids[e->id];
        const int nonzero =
            static_cast<int>(std::count_if(ids, ids + n_links, [](int k) { return k != 0; }));
        if (nonzero > 1)
            std::printf("%s", kSeveralLinks);
        // Link ids are signed and start at 1. The sign is dropped here, and k - 1 indexes the
        // arrays.
        const int k = std::abs(ids[0]);
        const double c = link_coefficients[e->id][0];
        if (k < 1 || k > n_links || c == 0.0)
            continue;
        // U is the link value that reproduces the saved edge source, and L is the same value
        // scaled by the panel's source. With a saved value of 6, a coefficient of 2 and a source
        // of 5, U is 3 and L is 15, so this link gives the edge 2 * 15 = 30, which is 6 * 5.
        U[k - 1] = edge_source_backup[e->id] / c;
        L[k - 1] = U[k - 1] * v;
    }
    auto link_sum = [&](int edge, const std::vector<double>& values) {
        double sum = 0.0;
        for (int j = 0; j < n_links; ++j) {
            const int k = std::abs(link_dof_ids[edge][j]);
            if (k >= 1 && k <= n_links)
                sum += values[k - 1] * link_coefficients[edge][j];
        }
        return sum;
    };
    for (int i = 0; i < edges->count; ++i)
        edges->source2[i] += link_sum(i, L);
    // Two passes make the result independent of element order: the first marks the edges of
    // conductors, the second clears those that also touch a non-conductor. Only edges with
    // conductors all around stay marked.
    std::vector<char> inside(static_cast<std::size_t>(edges->count), 0);
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        for (int k = 0; el->conductor && k < el->n_edges; ++k)
            inside[el->edges[k]->id] = 1;
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        for (int k = 0; !el->conductor && k < el->n_edges; ++k)
            inside[el->edges[k]->id] = 0;
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!el->conductor || el->domain_id < 0 ||
            el->domain_id >= static_cast<int>(current.size()))
            continue;
        for (int k = 0; k < el->n_edges; ++k) {
            const int i = el->edges[k]->id;
            // Takes the link part out of the saved value and scales the rest by the domain's
            // current. Assigning keeps an edge shared by several elements from being summed
            // repeatedly, but it also discards the link sum stored earlier.
            if (inside[i])
                edges->source2[i] = (edge_source_backup[i] - link_sum(i, U)) *
                                    current[static_cast<std::size_t>(el->domain_id)];
        }
    }
    // Puts the scaled link part back on the marked edges. It has to follow the whole element loop,
    // since a later element sharing the edge would overwrite it.
    for (int i = 0; i < edges->count; ++i)
        if (inside[i])
            edges->source2[i] += link_sum(i, L);
}

void fem3d_MagnetoStatic::e_src_2_src_temp(Fem3d_Mesh* mesh)
{
    const int n = mesh->edges->count;
    // Allocated on the first call and reused afterwards, so the edge count must not grow between
    // calls.
    if (edge_source_backup == nullptr)
        edge_source_backup = new double[n > 0 ? n : 1]();
    std::copy(mesh->edges->source, mesh->edges->source + n, edge_source_backup);
}

void fem3d_MagnetoStatic::e_src_temp_2_e_src(Fem3d_Mesh* mesh)
{
    // With nothing saved, the current sources stay as they are.
    if (edge_source_backup == nullptr)
        return;
    std::copy(edge_source_backup, edge_source_backup + mesh->edges->count, mesh->edges->source);
}

// Makes the rescaled values from update_e_src_coeff the active edge sources, replacing the
// previous ones.
void fem3d_MagnetoStatic::e_src_qmst_2_e_src(Fem3d_Mesh* mesh)
{
    const fem3d_EdgeList* edges = mesh->edges;
    if (edges->source2 == nullptr || edges->source == nullptr)
        return;
    std::copy(edges->source2, edges->source2 + edges->count, edges->source);
}

void fem3d_MagnetoStatic::add_source_to_solution(Fem3d_Mesh* mesh)
{
    const fem3d_EdgeList* edges = mesh->edges;
    // Replaces the edge solution with the sources; earlier solution values are not summed in.
    std::copy(edges->source, edges->source + edges->count, edges->solution);
}
