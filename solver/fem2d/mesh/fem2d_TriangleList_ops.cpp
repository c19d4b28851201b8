// Triangle list: vertex ordering, edge references from the mesh file, areas
// and quality, renumbering and the chain surgery of part meshes. The cuts
// mirror the point list: they trust consecutive ids in list order.
#include "fem2d_TriangleList.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem_Jacobian2.h"

#include "detail/list_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {
constexpr const char* kQualityFormat = " quality min = %f, max = %f\n";

// Slot of the edge joining local vertices i < j: (0,1) 0, (0,2) 1, (1,2) 2.
int edge_slot(int i, int j)
{
    return i + j - 1;
}

int local_index(const fem2d_Triangle& t, const fem2d_Point* p)
{
    for (int v = 0; v < 3; ++v)
        if (t.points[v] == p)
            return v;
    return -1;
}

// Puts every edge of t into the slot of the vertex pair it joins. Edges
// that do not join two of t's vertices leave the slots as they were.
void reslot_edges(fem2d_Triangle& t)
{
    fem2d_Edge* slotted[3] = {};
    for (fem2d_Edge* e : t.edges) {
        if (!e)
            return;
        const int a = local_index(t, e->p1);
        const int b = local_index(t, e->p2);
        if (a < 0 || b < 0 || a == b)
            return;
        slotted[edge_slot(std::min(a, b), std::max(a, b))] = e;
    }
    if (!slotted[0] || !slotted[1] || !slotted[2])
        return;
    std::copy(std::begin(slotted), std::end(slotted), std::begin(t.edges));
}

} // namespace

// Selection sort by id; the first of equal ids wins a position.
void fem2d_TriangleList::triangle_points_reorder()
{
    for (fem2d_Triangle* t = head; t; t = t->next) {
        for (int i = 0; i < 2; ++i) {
            int smallest = i;
            for (int j = i + 1; j < 3; ++j)
                if (t->points[j]->id < t->points[smallest]->id)
                    smallest = j;
            std::swap(t->points[i], t->points[smallest]);
        }
        reslot_edges(*t);
    }
}

void fem2d_TriangleList::assign_edge_ref(int** refs)
{
    int i = 0;
    for (fem2d_Triangle* t = head; t; t = t->next, ++i)
        for (int k = 0; k < 3; ++k)
            if (t->edges[k])
                t->edges[k]->reference = refs[k][i];
}

void fem2d_TriangleList::triangle_quality_print()
{
    double q_min = 1.0;
    double q_max = 0.0;
    for (fem2d_Triangle* t = head; t; t = t->next) {
        const fem_Jacobian2 jac(t->points[0], t->points[1], t->points[2]);
        t->set_area(0.5 * jac.abs_det);
        const double q = t->quality();
        q_min = std::min(q_min, q);
        q_max = std::max(q_max, q);
    }
    std::printf(kQualityFormat, q_min, q_max);
}

void fem2d_TriangleList::reassign_id_from_0()
{
    planix_detail::reassign_ids_from_0(head);
}

void fem2d_TriangleList::remove_part_related_to_domain(int domain_number)
{
    fem2d_Triangle* before = nullptr;
    fem2d_Triangle* first = head;
    int kept = 0;
    for (; first && first->domain_index != domain_number; first = first->next) {
        before = first;
        ++kept;
    }
    if (!first)
        return;
    while (first) {
        fem2d_Triangle* following = first->next;
        delete first;
        first = following;
    }
    if (before)
        before->next = nullptr;
    else
        head = nullptr;
    tail = before;
    count = kept;
}

void fem2d_TriangleList::remove_part(int n, bool& shown)
{
    if (fem2d_Triangle* first = planix_detail::cut_chain(*this, n))
        shown = first->shown;
}

void fem2d_TriangleList::move_part_to_mesh_tobe_replaced(int n, Fem2d_Mesh*& target, bool& shown)
{
    fem2d_Triangle* old_tail = tail;
    fem2d_Triangle* first = planix_detail::cut_chain(*this, n);
    if (first && first->shown)
        shown = true;
    if (!target)
        return;
    target->triangles = planix_detail::list_from_chain<fem2d_TriangleList>(first, old_tail);
}
