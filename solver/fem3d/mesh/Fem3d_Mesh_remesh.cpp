// The mesh side of moving parts: the calls into the geometry library's
// current model go through the remesh seam, region tag = domain id + 1;
// the moving points turn or shift in place and come back from their
// `initial` copies; a rigid turn also turns the boundary normals and the
// magnets it carries. The mesh and part files the seam writes are in the
// unit the reader takes a mesh file in (millimetres, the model's unit
// under "mode" 2), whatever the model's unit; parts read back are scaled
// into the model's unit.
#include "Fem3d_Mesh.h"

#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "yException3D.h"

#include "detail/element_tables.h"
#include "mesh/detail/kept_source_values.h"
#include "mesh/detail/remesh_seam.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr const char* kNoFace = "\n Can't find face by tag = %d \n";
constexpr const char* kNoRegion = "\n Can't find region by tag = %d \n";

constexpr const char* kWrong = "something is wrong!";
constexpr int kRemeshType = 11;
constexpr int kRemeshCode = 25;       // as the geometry seam's failures
constexpr double kMillimetre = 0.001; // m: a mesh file's length unit

// The files' lengths per length of the mesh: millimetres per model unit
// when the reader scales a mesh file's millimetres into the unit, else 1
// (in "mm", or under "mode" 2, whose mesh files are in the unit itself).
double file_scale(const Fem3d_Mesh& mesh)
{
    return mesh.scaled ? mesh.scaling_factor / kMillimetre : 1.0;
}

int region_tag(int domain)
{
    return domain + 1;
}

std::vector<int> region_tags(const std::vector<int>& domains)
{
    std::vector<int> tags;
    for (int id : domains)
        tags.push_back(region_tag(id));
    return tags;
}

std::string part_file(const Fem3d_Sys* sys, int step)
{
    std::string folder = sys ? sys->project_folder : "";
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "part_mesh_" + std::to_string(step) + ".prbmsh";
}

template <class Node> int count_from(const Node* head)
{
    int n = 0;
    for (const Node* q = head; q; q = q->next)
        ++n;
    return n;
}

// The entity before `first` in the chain from head (null when first is the
// head or not in the chain).
template <class Node> Node* before(Node* head, const Node* first)
{
    for (Node* q = head; q; q = q->next)
        if (q->next == first)
            return q;
    return nullptr;
}

// The first motion of the system, or null.
fem3d_Motion* first_motion(const Fem3d_Sys* sys)
{
    return sys && sys->motions ? sys->motions->head : nullptr;
}

// The motion's axis of unit length (z without one).
void unit_axis(const double* given, double axis[3])
{
    const double length = std::hypot(given[0], given[1], given[2]);
    axis[0] = 0.0;
    axis[1] = 0.0;
    axis[2] = 1.0;
    if (length > 0.0)
        for (int k = 0; k < 3; ++k)
            axis[k] = given[k] / length;
}

// The panel links of the sources and conditions made again, without the
// reader's one-time conversions of the source values (a total force per
// area, a current density times the area): their kinds and values stay.
void relink_panels(Fem3d_Sys* sys, fem3d_PanelList* panels, double length_scale)
{
    if (!sys)
        return;
    if (fem3d_SourceList* sources = sys->source_list)
        voluna::detail::relink_keeping_source_values(
            *sources, [&] { sources->assign_source_to_panel(panels, length_scale); });
    if (sys->bndcd_list)
        sys->bndcd_list->assign_bndcd_to_panel(panels);
}

// The magnets of the first motion's domains turned with the part.
void turn_magnets(Fem3d_Sys* sys, fem3d_DomainList* domains, double angle, const double axis[3])
{
    fem3d_Motion* motion = first_motion(sys);
    if (!motion || !sys->source_list || !domains || angle == 0.0)
        return;
    fem3d_Point origin;
    double direction[3] = {axis[0], axis[1], axis[2]};
    sys->source_list->rotate_magnet_sources(domains, motion->domains, angle, &origin, direction);
}

[[noreturn]] void refuse(const char* what, int domain)
{
    throw yException3D(kRemeshType, kRemeshCode, "Remeshing domain %d: %s", domain, what);
}

using PairKey = std::array<int, 2>;
using TripleKey = std::array<int, 3>;

// A new part's entities in the solver's order: every edge from its smaller
// point id, each tetrahedron's and prism's vertices by ascending id, and
// its edge and facet slots taken again from its own edges and facets by
// the vertices the kind's tables give them (sorting the vertices alone
// would leave the slots of the old order).
void put_in_solver_order(Fem3d_Mesh& part)
{
    for (fem3d_Edge* e = part.edges->head; e; e = e->next)
        e->number_order();
    part.elements->element_points_reorder();
    for (fem3d_Element* el = part.elements->head; el; el = el->next) {
        if (el->kind != 0 && el->kind != 1)
            continue;
        const voluna::detail::KindTables& t = voluna::detail::kKindTables[el->kind];
        std::vector<fem3d_Edge*> edges(el->edges, el->edges + el->n_edges);
        std::vector<fem3d_Facet*> facets(el->facets, el->facets + el->n_facets);
        for (int k = 0; k < t.n_edges && k < el->n_edges; ++k) {
            const fem3d_Point* a = el->vertices[t.edge_vertices[k][0]];
            const fem3d_Point* b = el->vertices[t.edge_vertices[k][1]];
            for (fem3d_Edge* e : edges)
                if (e && ((e->p[0] == a && e->p[1] == b) || (e->p[0] == b && e->p[1] == a)))
                    el->edges[k] = e;
        }
        for (int k = 0; k < t.n_facets && k < el->n_facets; ++k) {
            std::set<const fem3d_Point*> wanted;
            for (int m = 0; m < t.facet_size[k]; ++m)
                wanted.insert(el->vertices[t.facet_vertices[k][m]]);
            for (fem3d_Facet* f : facets) {
                if (!f || f->n_points != t.facet_size[k])
                    continue;
                bool all = true;
                for (int m = 0; m < f->n_points; ++m)
                    all = all && wanted.count(f->points[m]);
                if (all)
                    el->facets[k] = f;
            }
        }
    }
}

// A view's lists: new list records over shared entities.
Fem3d_Mesh* new_view()
{
    auto* v = new Fem3d_Mesh;
    v->points = new fem3d_PointList;
    v->edges = new fem3d_EdgeList;
    v->facets = new fem3d_FacetList;
    v->elements = new fem3d_ElementList;
    return v;
}

bool on_absorbing_boundary(const fem3d_BndcdList* list, int ref)
{
    for (const fem3d_Absorbing* a = list ? list->absorbing.head : nullptr; a; a = a->next)
        if (a->id == ref)
            return true;
    return false;
}

// A step's part: the domain meshed again into the step's file and read
// back, its elements in the solver's order with their domains and
// conductors known; refused when the step gave no mesh.
std::unique_ptr<Fem3d_Mesh> remeshed_part(Fem3d_Mesh& mesh, Fem3d_Sys* sys, int domain, int step)
{
    const std::string path = part_file(sys, step);
    mesh.remesh_domain(domain, path.c_str());
    std::unique_ptr<Fem3d_Mesh> part(voluna_mesh::remesh_seam().convert_current_mesh());
    if (!part || !part->elements || !part->elements->head)
        refuse("the step gave no part mesh", domain);
    part->elements->element_domain_identification(sys, &mesh);
    put_in_solver_order(*part);
    part->elements->conductor_identification();
    return part;
}

// The sorted point ids of an edge or a facet.
std::vector<int> point_ids(const fem3d_Edge* e)
{
    return {std::min(e->p[0]->id, e->p[1]->id), std::max(e->p[0]->id, e->p[1]->id)};
}

std::vector<int> point_ids(const fem3d_Facet* f)
{
    std::vector<int> ids;
    for (int k = 0; k < f->n_points; ++k)
        ids.push_back(f->points[k]->id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A chain's entities ordered by their sorted point ids.
template <class Entity> std::vector<Entity*> by_point_ids(Entity* head)
{
    std::vector<std::pair<std::vector<int>, Entity*>> keyed;
    for (Entity* q = head; q; q = q->next)
        keyed.emplace_back(point_ids(q), q);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entity*> ordered;
    for (auto& [key, q] : keyed)
        ordered.push_back(q);
    return ordered;
}

// The part's entities chained in `ordered` after the fixed part's tail,
// the part's and the main list's ends set.
template <class Entity, class List>
void relink(const std::vector<Entity*>& ordered, Entity* fixed_tail, List& part, List& main)
{
    if (ordered.empty())
        return;
    for (std::size_t k = 0; k < ordered.size(); ++k)
        ordered[k]->next = k + 1 < ordered.size() ? ordered[k + 1] : nullptr;
    fixed_tail->next = ordered.front();
    part.head = ordered.front();
    part.tail = main.tail = ordered.back();
}

// A facet the part shares with the fixed part knows the fixed element on
// its other side: each (facet, fixed element) pair puts the element on the
// side that no part element holds.
void set_fixed_sides(const fem3d_ElementList& part_elements,
                     const std::vector<std::pair<fem3d_Facet*, fem3d_Element*>>& facet_sides)
{
    std::set<const fem3d_Element*> in_part;
    for (const fem3d_Element* el = part_elements.head; el; el = el->next)
        in_part.insert(el);
    for (const auto& [f, el] : facet_sides) {
        if (f->elem[0] == el || f->elem[1] == el)
            continue;
        const int side = f->elem[0] && in_part.count(f->elem[0]) ? 1 : 0;
        f->elem[side] = el;
    }
}

// Every facet's terminal panel (its reference's) and every panel's first
// facet, after the facet list changed.
void link_facets_to_panels(fem3d_PanelList* panels, const fem3d_FacetList& facets)
{
    for (fem3d_Panel* panel = panels ? panels->head : nullptr; panel; panel = panel->next)
        panel->first_facet = nullptr;
    for (fem3d_Facet* f = facets.head; f; f = f->next) {
        f->terminal = nullptr;
        for (fem3d_Panel* panel = panels ? panels->head : nullptr; panel; panel = panel->next)
            if (panel->id == f->ref) {
                f->terminal = panel;
                if (!panel->first_facet)
                    panel->first_facet = f;
                break;
            }
    }
}

} // namespace

void Fem3d_Mesh::reassembly_model_mesh_to_shift_selected_domain_to_end(int domain, const char* path)
{
    const int tag = region_tag(domain);
    if (!voluna_mesh::remesh_seam().reassemble_region_last(*this, tag, path ? path : "",
                                                           file_scale(*this)))
        std::printf(kNoFace, tag);
}

void Fem3d_Mesh::remesh_domain(int domain, const char* path)
{
    const int tag = region_tag(domain);
    if (!voluna_mesh::remesh_seam().remesh_region(tag, path ? path : "", file_scale(*this)))
        std::printf(kNoRegion, tag);
}

void Fem3d_Mesh::rotate_mesh_movepart_inside(double angle, fem3d_Point* centre, double* axis)
{
    for (fem3d_Point* p = points ? points->head : nullptr; p; p = p->next)
        if (p->in_moving_part)
            p->self_rotation(angle, centre, axis);
}

void Fem3d_Mesh::translate_mesh_movepart_inside(double dx, double dy, double dz)
{
    for (fem3d_Point* p = points ? points->head : nullptr; p; p = p->next)
        if (p->in_moving_part) {
            p->x += dx;
            p->y += dy;
            p->z += dz;
        }
}

void Fem3d_Mesh::restore_moved_mesh()
{
    for (fem3d_Point* p = points ? points->head : nullptr; p; p = p->next)
        if (p->initial) {
            p->x = p->initial->x;
            p->y = p->initial->y;
            p->z = p->initial->z;
        }
}

void Fem3d_Mesh::update_mesh_rotation(fem3d_Motion* motion, double angle, fem3d_SourceList* sources)
{
    if (!motion)
        return;
    const double length = std::hypot(motion->axis[0], motion->axis[1], motion->axis[2]);
    double axis[3] = {0.0, 0.0, 1.0};
    if (length > 0.0)
        for (int k = 0; k < 3; ++k)
            axis[k] = motion->axis[k] / length;
    double c[3];
    motion->get_ref_pt(c);
    fem3d_Point centre;
    centre.set_coor(c[0], c[1], c[2]);
    const fem3d_Point origin;
    const fem3d_BndcdList* conditions = sys ? sys->bndcd_list : nullptr;
    for (fem3d_Point* p = points ? points->head : nullptr; p; p = p->next)
        p->moved = 0;
    for (fem3d_Facet* f = facets ? facets->head : nullptr; f; f = f->next)
        f->normal_rotated = 0;
    for (fem3d_Element* el = elements ? elements->head : nullptr; el; el = el->next) {
        if (!motion->is_motion_domain(el->domain_id))
            continue;
        for (int k = 0; k < el->n_vertices; ++k) {
            fem3d_Point* v = el->vertices[k];
            if (v->moved)
                continue;
            if (!v->initial) {
                v->initial = new fem3d_Point;
                v->initial->set_coor(v->x, v->y, v->z);
            }
            v->self_rotation(angle, &centre, axis);
        }
        for (int k = 0; k < el->n_facets; ++k) {
            fem3d_Facet* f = el->facets[k];
            if (!f->normal_rotated && on_absorbing_boundary(conditions, f->ref))
                f->outer_normal_rotation(angle, &origin, axis);
        }
    }
    if (sources && domains)
        sources->rotate_magnet_sources(domains, motion->domains, angle,
                                       const_cast<fem3d_Point*>(&origin), axis);
}

void Fem3d_Mesh::prepare_remesh(Fem3d_Sys* sys, int domain, std::vector<int> domains)
{
    require_facets();
    require_edges();
    if (!part_meshes.empty())
        delete_part_meshes();
    if (sys && !this->sys)
        this->sys = sys;
    reassembly_model_mesh_to_shift_selected_domain_to_end(domain, sys ? sys->mesh_file : "");
    store_part_mesh_before_remesh(domain);
    mark_points_inside_mv_domain(domain, domains);
    elements->element_domain_identification(sys, this);
    delete panels;
    panels = new fem3d_PanelList();
    fem3d_PanelList::build_panel_list(panels, facets, 0);
    if (this->domains)
        this->domains->build_domain_panels(panels->head, elements->head, facets->head);
    relink_panels(sys, panels, scaling_factor);
}

int Fem3d_Mesh::store_part_mesh_before_remesh(int domain)
{
    if (!points || !edges || !facets || !elements)
        refuse("the mesh has no lists", domain);
    fem3d_Element* first = nullptr;
    for (fem3d_Element* el = elements->head; el && !first; el = el->next)
        if (el->domain_id == domain)
            first = el;
    part_first_point = part_first_edge = part_first_facet = INT_MAX;
    fem3d_Point* first_point = nullptr;
    fem3d_Edge* first_edge = nullptr;
    fem3d_Facet* first_facet = nullptr;
    int n_elements = 0;
    for (fem3d_Element* el = first; el; el = el->next, ++n_elements) {
        for (int k = 0; k < el->n_vertices; ++k)
            if (el->vertices[k] && el->vertices[k]->id < part_first_point) {
                part_first_point = el->vertices[k]->id;
                first_point = el->vertices[k];
            }
        for (int k = 0; k < el->n_edges; ++k)
            if (el->edges[k] && el->edges[k]->id < part_first_edge) {
                part_first_edge = el->edges[k]->id;
                first_edge = el->edges[k];
            }
        for (int k = 0; k < el->n_facets; ++k)
            if (el->facets[k] && el->facets[k]->id < part_first_facet) {
                part_first_facet = el->facets[k]->id;
                first_facet = el->facets[k];
            }
    }
    // Without the domain's elements (or with a domain that owns the whole
    // mesh) there is no fixed part to splice a new mesh into.
    if (!first || !first_point || !first_edge || !first_facet || first == elements->head ||
        first_point == points->head || first_edge == edges->head || first_facet == facets->head)
        refuse("its elements and their points, edges and facets must follow those of the other "
               "domains",
               domain);

    std::unique_ptr<Fem3d_Mesh> part(new_view());
    part->owns_ = false;
    part->points->head = first_point;
    part->points->tail = points->tail;
    part->points->count = count_from(first_point);
    part->edges->head = first_edge;
    part->edges->tail = edges->tail;
    part->edges->count = count_from(first_edge);
    part->facets->head = first_facet;
    part->facets->tail = facets->tail;
    part->facets->count = count_from(first_facet);
    part->elements->head = first;
    part->elements->tail = elements->tail;
    part->elements->count = n_elements;
    for (fem3d_Point* p = part->points->head; p; p = p->next)
        p->clear_neighbor_edge();
    for (fem3d_Edge* e = part->edges->head; e; e = e->next) {
        e->p[0]->push_neighbour_edge(e);
        e->p[1]->push_neighbour_edge(e);
    }
    part->rebuild_neighbour_facets();

    std::unique_ptr<Fem3d_Mesh> fixed(new_view());
    fixed->owns_ = false;
    fixed->points->head = points->head;
    fixed->points->tail = before(points->head, first_point);
    fixed->points->count = points->count - part->points->count;
    fixed->edges->head = edges->head;
    fixed->edges->tail = before(edges->head, first_edge);
    fixed->edges->count = edges->count - part->edges->count;
    fixed->facets->head = facets->head;
    fixed->facets->tail = before(facets->head, first_facet);
    fixed->facets->count = facets->count - part->facets->count;
    fixed->elements->head = elements->head;
    fixed->elements->tail = before(elements->head, first);
    fixed->elements->count = elements->count - n_elements;

    remesh_domain_ = domain;
    spliced_ = part.get();
    part_meshes.push_back(fixed.release());
    part_meshes.push_back(part.release());
    return 0;
}

void Fem3d_Mesh::replace_part_mesh(Fem3d_Mesh* part, int domain)
{
    if (part_meshes.size() < 2)
        return;
    if (!part || !part->points || !part->edges || !part->facets || !part->elements ||
        !part->points->head || !part->edges->head || !part->facets->head || !part->elements->head)
        refuse("the part mesh is empty", domain);
    if (part == part_meshes[0])
        refuse("the fixed part is not a part mesh", domain);
    const Fem3d_Mesh& fixed = *part_meshes[0];
    const int P = fixed.points->tail->id;
    const int E = fixed.edges->tail->id;
    const int F = fixed.facets->tail->id;

    // Part's entities by their points' model ids (the ids the geometry
    // library gave them; a spliced part is numbered on from the fixed part).
    const auto model_id = [this](const fem3d_Point* p) {
        const auto it = model_ids_.find(p);
        return it == model_ids_.end() ? p->id : it->second;
    };
    int largest = P;
    for (fem3d_Point* p = part->points->head; p; p = p->next) {
        if (model_id(p) <= P)
            throw yException3D(
                kRemeshType, kRemeshCode,
                "Remeshing domain %d: point %d of the part lies in the fixed part (ids up to %d)",
                domain, model_id(p), P);
        largest = std::max(largest, model_id(p));
    }
    std::vector<fem3d_Point*> by_id(static_cast<std::size_t>(largest - P + 1), nullptr);
    for (fem3d_Point* p = part->points->head; p; p = p->next)
        by_id[static_cast<std::size_t>(model_id(p) - P)] = p;
    const auto pair_of = [&](const fem3d_Point* a, const fem3d_Point* b) {
        const int i = model_id(a), j = model_id(b);
        return i < j ? PairKey{i, j} : PairKey{j, i};
    };
    const auto triple_of = [&](const fem3d_Point* a, const fem3d_Point* b, const fem3d_Point* c) {
        TripleKey k{model_id(a), model_id(b), model_id(c)};
        std::sort(k.begin(), k.end());
        return k;
    };
    std::map<PairKey, fem3d_Edge*> part_edges;
    for (fem3d_Edge* e = part->edges->head; e; e = e->next)
        part_edges.emplace(pair_of(e->p[0], e->p[1]), e);
    std::map<TripleKey, fem3d_Facet*> part_facets;
    for (fem3d_Facet* f = part->facets->head; f; f = f->next)
        if (!f->is_quad)
            part_facets.emplace(triple_of(f->points[0], f->points[1], f->points[2]), f);

    const auto point_of = [&](fem3d_Point* p) -> fem3d_Point* {
        if (p->id <= P)
            return p;
        const auto k = static_cast<std::size_t>(model_id(p) - P);
        fem3d_Point* q = k < by_id.size() ? by_id[k] : nullptr;
        if (!q)
            throw yException3D(kRemeshType, kRemeshCode,
                               "Remeshing domain %d: the part has no point %d", domain,
                               model_id(p));
        return q;
    };
    const auto edge_of = [&](fem3d_Edge* e) -> fem3d_Edge* {
        if (e->p[0]->id <= P || e->p[1]->id <= P) {
            std::printf("%s", kWrong);
            throw yException3D(kRemeshType, kRemeshCode,
                               "Remeshing domain %d: %s edge %d (points %d, %d) of the old part "
                               "ends in the fixed part",
                               domain, kWrong, e->id, e->p[0]->id, e->p[1]->id);
        }
        const auto it = part_edges.find(pair_of(point_of(e->p[0]), point_of(e->p[1])));
        if (it == part_edges.end())
            throw yException3D(
                kRemeshType, kRemeshCode,
                "Remeshing domain %d: the part has no edge for edge %d (points %d, %d)", domain,
                e->id, model_id(e->p[0]), model_id(e->p[1]));
        return it->second;
    };

    // Every change is worked out before the lists change.
    std::vector<std::pair<fem3d_Point**, fem3d_Point*>> point_slots;
    std::vector<std::pair<fem3d_Edge**, fem3d_Edge*>> edge_slots;
    std::vector<std::pair<fem3d_Facet**, fem3d_Facet*>> facet_slots;
    std::vector<std::pair<fem3d_Facet*, fem3d_Element*>> facet_sides;
    const fem3d_Element* last_fixed = fixed.elements->tail;
    for (fem3d_Element* el = elements->head; el; el = el->next) {
        for (int k = 0; k < el->n_vertices; ++k)
            if (el->vertices[k]->id > P)
                point_slots.emplace_back(&el->vertices[k], point_of(el->vertices[k]));
        for (int k = 0; k < el->n_edges; ++k)
            if (el->edges[k] && el->edges[k]->id > E)
                edge_slots.emplace_back(&el->edges[k], edge_of(el->edges[k]));
        for (int k = 0; k < el->n_facets; ++k) {
            fem3d_Facet* f = el->facets[k];
            if (!f || f->id <= F || f->is_quad)
                continue;
            const auto it = part_facets.find(
                triple_of(point_of(f->points[0]), point_of(f->points[1]), point_of(f->points[2])));
            if (it == part_facets.end())
                throw yException3D(
                    kRemeshType, kRemeshCode,
                    "Remeshing domain %d: the part has no facet for facet %d of element %d", domain,
                    f->id, el->id);
            facet_slots.emplace_back(&el->facets[k], it->second);
            facet_sides.emplace_back(it->second, el);
        }
        if (el == last_fixed)
            break;
    }
    for (fem3d_Facet* f = facets->head; f; f = f->next) {
        for (int k = 0; k < f->n_points; ++k)
            if (f->points[k]->id > P)
                point_slots.emplace_back(&f->points[k], point_of(f->points[k]));
        for (int k = 0; k < f->n_edges; ++k)
            if (f->edges[k] && f->edges[k]->id > E)
                edge_slots.emplace_back(&f->edges[k], edge_of(f->edges[k]));
        if (f == fixed.facets->tail)
            break;
    }
    for (fem3d_Edge* e = edges->head; e; e = e->next) {
        for (int k = 0; k < 2; ++k)
            if (e->p[k]->id > P)
                point_slots.emplace_back(&e->p[k], point_of(e->p[k]));
        if (e == fixed.edges->tail)
            break;
    }

    // The lists end with the fixed part again.
    const std::uint8_t active = fixed.elements->tail->next ? fixed.elements->tail->active : 1;
    points->head = fixed.points->head;
    points->tail = fixed.points->tail;
    points->count = fixed.points->count;
    points->tail->next = nullptr;
    edges->copy(fixed.edges);
    edges->tail->next = nullptr;
    facets->copy(fixed.facets);
    facets->tail->next = nullptr;
    elements->head = fixed.elements->head;
    elements->tail = fixed.elements->tail;
    elements->count = fixed.elements->count;
    elements->tail->next = nullptr;
    for (auto& [slot, q] : point_slots)
        *slot = q;
    for (auto& [slot, e] : edge_slots)
        *slot = e;
    for (auto& [slot, f] : facet_slots)
        *slot = f;
    set_fixed_sides(*part->elements, facet_sides);

    points->append(part->points);
    edges->append(part->edges);
    facets->append(part->facets);
    elements->append(part->elements);
    // The part's entities continue the fixed part's numbering, so that the
    // id-indexed tables of the solvers stay within the counts; the points
    // keep their model ids for the next splice.
    fem3d_Domain* remeshed = domains ? domains->get_domain_by_id(domain) : nullptr;
    int next_id = fixed.elements->tail->id;
    for (fem3d_Element* el = part->elements->head; el; el = el->next) {
        el->domain = remeshed;
        el->active = active;
        el->id = ++next_id;
    }
    // Points in the order of their model ids, so that every orientation
    // taken from comparing point ids (edges, sorted element vertices) holds.
    std::vector<fem3d_Point*> ordered;
    for (fem3d_Point* p = part->points->head; p; p = p->next)
        ordered.push_back(p);
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [&](const fem3d_Point* a, const fem3d_Point* b) { return model_id(a) < model_id(b); });
    for (std::size_t k = 0; k < ordered.size(); ++k)
        ordered[k]->next = k + 1 < ordered.size() ? ordered[k + 1] : nullptr;
    fixed.points->tail->next = ordered.front();
    part->points->head = ordered.front();
    part->points->tail = points->tail = ordered.back();
    next_id = P;
    for (fem3d_Point* p : ordered) {
        model_ids_[p] = model_id(p);
        p->id = ++next_id;
    }
    // A step's edges and facets in the order of their points' ids, so that
    // a part read back from its file numbers them as the remeshed one did
    // (the first part keeps its order).
    if (part != part_meshes[1]) {
        relink(by_point_ids(part->edges->head), fixed.edges->tail, *part->edges, *edges);
        relink(by_point_ids(part->facets->head), fixed.facets->tail, *part->facets, *facets);
    }
    next_id = E;
    for (fem3d_Edge* e = part->edges->head; e; e = e->next)
        e->id = ++next_id;
    next_id = F;
    for (fem3d_Facet* f = part->facets->head; f; f = f->next)
        f->id = ++next_id;
    link_facets_to_panels(panels, *facets);
    spliced_ = part;
}

void Fem3d_Mesh::try_remesh_rotation(Fem3d_Sys* sys, int domain, std::vector<int> domains,
                                     double angle, int step)
{
    fem3d_Motion* motion = first_motion(sys);
    if (!motion || !motion->rotation_flag)
        return;
    double c[3];
    motion->get_ref_pt(c);
    double axis[3];
    unit_axis(motion->axis, axis);
    voluna_mesh::remesh_seam().rotate_regions(region_tags(domains), angle, c, axis);
    fem3d_Point centre;
    centre.set_coor(c[0], c[1], c[2]);
    rotate_mesh_movepart_inside(angle, &centre, axis);
    turn_magnets(sys, this->domains, angle, axis);
    std::unique_ptr<Fem3d_Mesh> part = remeshed_part(*this, sys, domain, step);
    part_meshes.push_back(part.get());
    replace_part_mesh(part.release(), domain);
}

void Fem3d_Mesh::try_remesh_translation(Fem3d_Sys* sys, int domain, std::vector<int> domains,
                                        double dx, double dy, double dz, int step)
{
    fem3d_Motion* motion = first_motion(sys);
    if (!motion || !motion->translation_flag)
        return;
    voluna_mesh::remesh_seam().translate_regions(region_tags(domains), dx, dy, dz);
    translate_mesh_movepart_inside(dx, dy, dz);
    std::unique_ptr<Fem3d_Mesh> part = remeshed_part(*this, sys, domain, step);
    part_meshes.push_back(part.get());
    replace_part_mesh(part.release(), domain);
}

void Fem3d_Mesh::try_remesh(Fem3d_Sys* sys, int domain, std::vector<int> domains, double a,
                            double b, double c, int step)
{
    if (domains.empty())
        refuse("no moving domain is given", domain);
    voluna_mesh::remesh_seam().translate_region_mesh(region_tag(domains.front()), a, b, c);
    std::unique_ptr<Fem3d_Mesh> part = remeshed_part(*this, sys, domain, step);
    unlisted_.push_back(part.get());
    replace_part_mesh(part.release(), domain);
}

void Fem3d_Mesh::restore_mesh_rotate(int domain, double angle, fem3d_Point* centre, double* axis,
                                     int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= part_meshes.size())
        throw std::out_of_range("invalid vector<T> subscript");
    if (index == 0)
        refuse("the fixed part (index 0) is not a part mesh to restore", domain);
    rotate_mesh_movepart_inside(angle, centre, axis);
    double direction[3];
    unit_axis(axis, direction);
    turn_magnets(sys, domains, angle, direction);
    replace_part_mesh(part_meshes[static_cast<std::size_t>(index)], domain);
}

void Fem3d_Mesh::restore_mesh_translation(int domain, double dx, double dy, double dz, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= part_meshes.size())
        throw std::out_of_range("invalid vector<T> subscript");
    if (index == 0)
        refuse("the fixed part (index 0) is not a part mesh to restore", domain);
    translate_mesh_movepart_inside(dx, dy, dz);
    replace_part_mesh(part_meshes[static_cast<std::size_t>(index)], domain);
}

int Fem3d_Mesh::restore_part_meshes(Fem3d_Sys* sys, int count, int domain, std::vector<int> domains)
{
    prepare_remesh(sys, domain, domains);
    if (count <= 1)
        return 0;
    const std::size_t kept = part_meshes.size();
    for (int s = 1; s < count; ++s) {
        const std::string name = part_file(sys, s);
        std::printf("  file_prbmsh_name: %s\n", name.c_str());
        std::FILE* file = std::fopen(name.c_str(), "r");
        if (!file) {
            for (std::size_t i = kept; i < part_meshes.size(); ++i)
                delete part_meshes[i];
            part_meshes.resize(kept);
            return 1;
        }
        struct Closer {
            std::FILE* f;
            ~Closer() { std::fclose(f); }
        } closer{file};
        // The reader makes the part's lists.
        auto part = std::make_unique<Fem3d_Mesh>();
        fem3d_Parser parser;
        parser.sys = sys;
        parser.mesh = part.get();
        parser.read_prbmsh(file, true);
        // The file's millimetres into the model's unit, as the reader
        // scaled the mesh file.
        if (scaled) {
            part->scaling_factor = scaling_factor;
            part->scale_mesh();
        }
        part->elements->element_domain_identification(this->domains, sys ? sys->problem_type : 2,
                                                      false);
        // The file numbers from 0; the part continues this mesh's numbering.
        for (fem3d_Point* p = part->points->head; p; p = p->next)
            p->id += part_first_point;
        for (fem3d_Edge* e = part->edges->head; e; e = e->next)
            e->id += part_first_edge;
        for (fem3d_Facet* f = part->facets->head; f; f = f->next)
            f->id += part_first_facet;
        part_meshes.push_back(part.release());
    }
    return 0;
}

void Fem3d_Mesh::recover_unimesh(Fem3d_Sys* /*sys*/, int /*unused*/, int /*unused*/)
{
    voluna_mesh::remesh_seam().drop_working_mesh();
}

void Fem3d_Mesh::splice_first_part_back()
{
    if (part_meshes.size() < 2 || !spliced_ || spliced_ == part_meshes[1])
        return;
    replace_part_mesh(part_meshes[1], remesh_domain_);
}
