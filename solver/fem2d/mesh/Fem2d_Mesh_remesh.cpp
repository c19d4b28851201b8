// Remeshing of moving parts: the remesh domain's part of the lists (its
// triangles, interior and boundary points and edges) is kept as the tail of
// the lists, so that each step swaps only that tail for the part the
// geometry library made. Every call into the geometry and mesh libraries
// goes through mesh/detail/geometry_seam.h. Part 0 is a view into this
// mesh; parts 1.. are owned meshes, linked in one at a time. The mesh and
// part files the steps write are in the unit the reader takes a mesh file
// in (millimetres, the model's unit under "mode" 2), whatever the model's
// unit; parts read back are scaled into the model's unit.
#include "Fem2d_Mesh.h"

#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Parser.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/path_join.h"
#include "mesh/detail/geometry_seam.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kNoFace = "\n Can't find face by tag = %d \n";
constexpr const char* kPartFile = "part_mesh_";
constexpr int kPartErrorType = 11;
constexpr int kPartErrorCode = 25;
constexpr double kMillimetre = 0.001; // m: a mesh file's length unit

// The files' lengths per length of the mesh: millimetres per model unit
// when the reader scales a mesh file's millimetres into the unit, else 1
// (in "mm", or under "mode" 2, whose mesh files are in the unit itself).
double file_scale(const Fem2d_Mesh& mesh)
{
    return mesh.scaled ? mesh.unit / kMillimetre : 1.0;
}

// A swapped-in part's points and edges carry no matching links: every
// matching pair is paired again on the mesh as it now is, with the map
// found when the problem was read (the sides that move, move together).
// The points outside the part keep their links.
void pair_matching_sides(Fem2d_Mesh& mesh, const Fem2d_Sys* sys, int a, int step, bool pair = true)
{
    if (!sys || !sys->bndcd_list || !mesh.edges)
        return;
    for (fem2d_MtchBndr* m = sys->bndcd_list->matching_head; m; m = m->next) {
        if (!m->master || !m->slave)
            continue;
        m->master_edges.clear();
        m->slave_edges.clear();
        for (fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
            if (e->reference == m->master->id)
                m->master_edges.push_back(e);
            if (e->reference == m->slave->id)
                m->slave_edges.push_back(e);
        }
        if (pair && m->pair_points(&mesh) != 0)
            throw yException2D(
                kPartErrorType, kPartErrorCode,
                "Remeshing domain %d: the matching boundary %s does not pair at step %d", a,
                m->name() ? m->name() : "", step);
    }
}

// The face of domain a in the geometry model.
int face_tag(int a)
{
    return a + 1;
}

std::string part_file(const Fem2d_Sys* sys, int step)
{
    const std::string name = std::string(kPartFile) + std::to_string(step) + ".prbmsh";
    return planix_detail::join_path(sys ? sys->project_folder : "", name.c_str());
}

template <class Node> int count_from(const Node* head)
{
    int n = 0;
    for (const Node* q = head; q; q = q->next)
        ++n;
    return n;
}

// A mesh read back from the remeshing run's mesh file, without the
// geometry model that reordered it: the remesh domain's triangles and the
// points they use were written last, but the reader numbered the edges in
// triangle order, so the domain's boundary edges lie among the others. The
// edges of the domain's triangles are moved last, in their order, and all
// edges renumbered from 0. False, with nothing changed, when the triangles
// or points of the domain do not end their lists.
bool put_saved_part_last(Fem2d_Mesh& mesh, int a)
{
    if (!mesh.points || !mesh.edges || !mesh.triangles)
        return false;
    std::set<const fem2d_Point*> part_points;
    bool in_part = false;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->domain_index != a) {
            if (in_part)
                return false;
            continue;
        }
        in_part = true;
        part_points.insert(t->points, t->points + 3);
    }
    std::size_t tail_points = 0;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        if (tail_points > 0 && !part_points.count(p))
            return false;
        tail_points += part_points.count(p);
    }
    if (!in_part || tail_points != part_points.size())
        return false;
    const auto in_domain = [a](const fem2d_Triangle* t) { return t && t->domain_index == a; };
    fem2d_Edge* heads[2] = {nullptr, nullptr};
    fem2d_Edge* tails[2] = {nullptr, nullptr};
    for (fem2d_Edge* e = mesh.edges->head; e;) {
        fem2d_Edge* next = e->next;
        const int k = in_domain(e->triangle1) || in_domain(e->triangle2) ? 1 : 0;
        e->next = nullptr;
        (tails[k] ? tails[k]->next : heads[k]) = e;
        tails[k] = e;
        e = next;
    }
    if (tails[0])
        tails[0]->next = heads[1];
    mesh.edges->head = heads[0] ? heads[0] : heads[1];
    mesh.edges->tail = tails[1] ? tails[1] : tails[0];
    mesh.edges->reassign_id_from_0();
    return true;
}

} // namespace

void Fem2d_Mesh::prepare_remesh(Fem2d_Sys* sys, int a, std::vector<int> moving_ids)
{
    if (!part_meshes.empty())
        delete_part_meshes();
    reassembly_model_mesh_to_shift_selected_domain_to_end(a, sys ? sys->mesh_file : "", false);
    store_part_mesh_before_remesh(a);
    mark_points_inside_mv_domain(a, moving_ids);
    if (triangles && domains)
        triangles->triangle_domain_identification(domains, sys ? sys->problem_type : 2);
}

void Fem2d_Mesh::reassembly_model_mesh_to_shift_selected_domain_to_end(int a, const char* path,
                                                                       bool keep_current)
{
    if (!planix_mesh::geometry_seam().reassemble_face_last(*this, face_tag(a), path ? path : "",
                                                           file_scale(*this), keep_current))
        std::printf(kNoFace, face_tag(a));
}

int Fem2d_Mesh::store_part_mesh_before_remesh(int a)
{
    auto part = std::make_unique<Fem2d_Mesh>();
    part->points = new fem2d_PointList();
    part->edges = new fem2d_EdgeList();
    part->triangles = new fem2d_TriangleList();
    fem2d_Triangle* first = nullptr;
    for (fem2d_Triangle* t = triangles ? triangles->head : nullptr; t && !first; t = t->next)
        if (t->domain_index == a)
            first = t;
    part_first_edge = part_first_point = INT_MAX;
    fem2d_Edge* first_edge = nullptr;
    fem2d_Point* first_point = nullptr;
    int n_triangles = 0;
    for (fem2d_Triangle* t = first; t; t = t->next, ++n_triangles)
        for (int k = 0; k < 3; ++k) {
            if (t->edges[k] && t->edges[k]->id < part_first_edge) {
                part_first_edge = t->edges[k]->id;
                first_edge = t->edges[k];
            }
            if (t->points[k]->id < part_first_point) {
                part_first_point = t->points[k]->id;
                first_point = t->points[k];
            }
        }
    part->triangles->head = first;
    part->triangles->tail = triangles ? triangles->tail : nullptr;
    part->triangles->count = n_triangles;
    part->edges->head = first_edge;
    part->edges->tail = edges ? edges->tail : nullptr;
    part->edges->count = count_from(first_edge);
    part->points->head = first_point;
    part->points->tail = points ? points->tail : nullptr;
    part->points->count = count_from(first_point);
    if (first_point)
        part->rebuild_neighbour_edges();
    // Part 0 is a view into this mesh, kept (and emptied before it goes)
    // by the mesh; part_meshes lists it without owning it.
    release_part_view();
    part_view_ = std::move(part);
    part_meshes.push_back(part_view_.get());
    return 0;
}

void Fem2d_Mesh::mark_points_inside_mv_domain(int a, std::vector<int> moving_ids)
{
    if (!points || !triangles)
        return;
    const std::set<int> moving(moving_ids.begin(), moving_ids.end());
    for (fem2d_Point* p = points->head; p; p = p->next)
        p->label = 0;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        if (!moving.count(t->domain_index))
            continue;
        for (fem2d_Edge* e : t->edges) {
            if (!e || !e->triangle1 || !e->triangle2)
                continue;
            const int d1 = e->triangle1->domain_index, d2 = e->triangle2->domain_index;
            if ((a == d1 && moving.count(d2)) || (a == d2 && moving.count(d1)))
                e->p1->label = e->p2->label = 1;
        }
    }
    for (fem2d_Triangle* t = triangles->head; t; t = t->next)
        if (moving.count(t->domain_index))
            for (fem2d_Point* p : t->points)
                if (p->label == 0)
                    p->inside_moving_part = true;
    for (fem2d_Point* p = points->head; p; p = p->next)
        p->label = 0;
}

void Fem2d_Mesh::translate_mesh_movepart_inside(double dx, double dy)
{
    for (fem2d_Point* p = points ? points->head : nullptr; p; p = p->next)
        if (p->inside_moving_part) {
            p->x += dx;
            p->y += dy;
        }
}

void Fem2d_Mesh::try_remesh(Fem2d_Sys* sys, int a, std::vector<int> moving_ids, double dx,
                            double dy, int step)
{
    std::vector<int> tags;
    for (int id : moving_ids)
        tags.push_back(face_tag(id));
    planix_mesh::geometry_seam().translate_faces(tags, dx, dy);
    translate_mesh_movepart_inside(dx, dy);
    remesh_domain(a, part_file(sys, step).c_str());
    std::unique_ptr<Fem2d_Mesh> part(planix_mesh::geometry_seam().convert_current_mesh());
    if (!part || !part->triangles)
        throw yException2D(kPartErrorType, kPartErrorCode,
                           "Remeshing domain %d: step %d gave no part mesh", a, step);
    part->triangles->triangle_domain_identification(domains, sys ? sys->problem_type : 2);
    part->triangles->triangle_points_reorder();
    // The part linked in until now, to go back to when the new one does not fit.
    const fem2d_Triangle* first = nullptr;
    if (triangles && part->triangles->head)
        for (const fem2d_Triangle* t = triangles->head; t && !first; t = t->next)
            if (t->id == part->triangles->head->id)
                first = t;
    Fem2d_Mesh* linked = nullptr;
    for (Fem2d_Mesh* held : part_meshes)
        if (first && held && held->triangles && held->triangles->head == first)
            linked = held;
    Fem2d_Mesh* kept = part.release();
    part_meshes.push_back(kept);
    replace_part_mesh(kept, a);
    try {
        pair_matching_sides(*this, sys, a, step);
    } catch (const yException2D&) {
        if (linked) {
            replace_part_mesh(linked, a);
            translate_mesh_movepart_inside(-dx, -dy);
            part_meshes.pop_back();
            delete kept;
            pair_matching_sides(*this, sys, a, step, false); // the sides' edges of the mesh kept
        }
        throw;
    }
}

void Fem2d_Mesh::remesh_domain(int a, const char* path)
{
    if (!planix_mesh::geometry_seam().remesh_face(face_tag(a), path ? path : "", file_scale(*this)))
        std::printf(kNoFace, face_tag(a));
}

void Fem2d_Mesh::restore_mesh(int a, double dx, double dy, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= part_meshes.size() || !part_meshes[index])
        planix_mesh::geometry_not_available(
            "the part meshes of a remeshing motion come from the geometry model");
    translate_mesh_movepart_inside(dx, dy);
    replace_part_mesh(part_meshes[static_cast<std::size_t>(index)], a);
}

void Fem2d_Mesh::recover_unimesh(Fem2d_Sys* /*sys*/, int /*unused*/, int /*unused*/)
{
    planix_mesh::geometry_seam().drop_working_mesh();
}

int Fem2d_Mesh::restore_part_meshes(Fem2d_Sys* sys, int count, int a, std::vector<int> moving_ids)
{
    if (planix_mesh::geometry_seam().holds_model()) {
        prepare_remesh(sys, a, moving_ids);
    } else {
        // The mesh came from the files the remeshing run wrote.
        if (!part_meshes.empty())
            delete_part_meshes();
        if (!put_saved_part_last(*this, a))
            throw yException2D(kPartErrorType, kPartErrorCode,
                               "Restoring the remeshed parts of domain %d: the mesh does not end "
                               "with the domain's "
                               "triangles and points, as the remeshing run wrote its mesh file",
                               a);
        store_part_mesh_before_remesh(a);
        mark_points_inside_mv_domain(a, moving_ids);
        if (triangles && domains)
            triangles->triangle_domain_identification(domains, sys ? sys->problem_type : 2);
    }
    const int first_triangle = part_meshes.empty() || !part_meshes[0]->triangles->head
                                   ? 0
                                   : part_meshes[0]->triangles->head->id;
    for (int i = 1; i < count; ++i) {
        auto part = std::make_unique<Fem2d_Mesh>();
        part->points = new fem2d_PointList();
        part->edges = new fem2d_EdgeList();
        part->triangles = new fem2d_TriangleList();
        const std::string name = part_file(sys, i);
        std::printf("  file_prbmsh_name: %s\n", name.c_str());
        std::FILE* file = std::fopen(name.c_str(), "r");
        if (!file)
            return 1;
        struct Closer {
            std::FILE* f;
            ~Closer() { std::fclose(f); }
        } closer{file};
        fem2d_Parser parser;
        parser.system = sys;
        parser.mesh = part.get();
        parser.read_prbmsh(file);
        // The file's millimetres into the model's unit, as the reader
        // scaled the mesh file.
        if (scaled) {
            part->unit = unit;
            part->scale_mesh();
        }
        part->triangles->triangle_domain_identification(domains, sys ? sys->problem_type : 2);
        // The file numbers from 0; the part continues this mesh's numbering.
        for (fem2d_Edge* e = part->edges->head; e; e = e->next)
            e->id += part_first_edge;
        for (fem2d_Point* p = part->points->head; p; p = p->next)
            p->id += part_first_point;
        for (fem2d_Triangle* t = part->triangles->head; t; t = t->next)
            t->id += first_triangle;
        part->rebuild_neighbour_edges();
        part_meshes.push_back(part.release());
    }
    return 0;
}

void Fem2d_Mesh::translate_boundary_points_back(int a, int b, double dx, double dy)
{
    if (!points || !edges)
        return;
    for (fem2d_Point* p = points->head; p; p = p->next)
        p->label = 0;
    for (fem2d_Edge* e = edges->head; e; e = e->next) {
        if (!e->triangle1 || !e->triangle2)
            continue;
        const int d1 = e->triangle1->domain_index, d2 = e->triangle2->domain_index;
        if ((d1 == a && d2 == b) || (d1 == b && d2 == a))
            e->p1->label = e->p2->label = 1;
    }
    for (fem2d_Point* p = points->head; p; p = p->next)
        if (p->label == 1) {
            p->x += dx;
            p->y += dy;
            p->label = 0;
        }
}
