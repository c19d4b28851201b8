// The mortar cut: reconnecting the triangles of the slave side of a mortar
// interface to the interface's duplicated points and edges.
#include "fem2d_TriangleList.h"

#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"

namespace {

// Local vertex pairs in edge order: edge k joins vertices kPairs[k].
constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};

// Moves triangle edge k onto its twin and the edge's two vertices onto
// theirs; `replaced` tracks the vertices already moved for this triangle.
void move_to_twin_edge(fem2d_Triangle& t, int k, bool replaced[3])
{
    fem2d_Edge* e = t.edges[k];
    if (e->triangle1 == &t) {
        e->triangle1 = e->triangle2;
        e->triangle2 = nullptr;
    } else if (e->triangle2 == &t) {
        e->triangle2 = nullptr;
    }
    t.edges[k] = e->twin;
    for (const int v : kPairs[k]) {
        if (!replaced[v] && t.points[v]->twin) {
            t.points[v] = t.points[v]->twin;
            replaced[v] = true;
        }
    }
    e->twin->triangle1 = &t;
}

// Replaces the remaining duplicated vertices and, when the triangle moved
// at all, makes the edges' end points follow its vertices.
void move_vertices_to_twins(fem2d_Triangle& t, bool moved)
{
    for (fem2d_Point*& p : t.points) {
        if (p->twin) {
            p = p->twin;
            moved = true;
        }
    }
    if (!moved)
        return;
    t.edges[0]->p1 = t.points[0];
    t.edges[0]->p2 = t.points[1];
    t.edges[1]->p1 = t.points[0];
    t.edges[1]->p2 = t.points[2];
    t.edges[2]->p1 = t.points[1];
    t.edges[2]->p2 = t.points[2];
}

} // namespace

void fem2d_TriangleList::link_mortar_slave(fem2d_DomainList*, fem2d_BndcdList* bc)
{
    if (!bc)
        return;
    for (const fem2d_Mortar* mortar = bc->mortar_head; mortar; mortar = mortar->next) {
        if (!mortar->master)
            continue;
        const int interface = mortar->master->id;
        for (fem2d_Triangle* t = head; t; t = t->next) {
            // Triangles of no bound region are left alone: their side is unknown.
            if (!t->domain || t->domain->mortar_master())
                continue;
            bool replaced[3] = {false, false, false};
            bool moved = false;
            for (int k = 0; k < 3; ++k) {
                if (t->edges[k]->reference == interface && t->edges[k]->twin) {
                    move_to_twin_edge(*t, k, replaced);
                    moved = true;
                }
            }
            move_vertices_to_twins(*t, moved);
        }
    }
}
