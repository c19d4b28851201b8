// The numbering builders: each takes the unknowns the marking left free
// (-1) block by block in its own order, the entities of a block in list
// order, and gives each the next row and a record. "Linked" entities are
// numbered through link_to_dof (the record lists them); "assigned" ones
// only get their number and record.
#include "fem3d_DofList.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem_CircuitList.h"

#include "assembly/detail/dof_marks.h"
#include "assembly/detail/dof_numbering.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kDirectCurrent = 1;
constexpr int kQuasiMagnetostatic = 3;

constexpr const char* kEdgeElementHeader = " num_dofs (edges + facets + links +gauge= total)";
constexpr const char* kEdgeElementCounts = " (%d + %d + %d + %d= %d )\n";
constexpr const char* kEOrientedHeader =
    " num_dofs (edges + facets + cuts + links + scalar+ circuits = total)";
constexpr const char* kEOrientedCounts = " (%d + %d + %d + %d + %d+ %d = %d )\n";
constexpr const char* kWaveHeader = " num_dofs (edges + facets + cuts + links + scalar = total)";
constexpr const char* kWaveCounts = " (%d + %d + %d + %d + %d = %d )\n";
constexpr const char* kHOrientedLine =
    " num_dofs (nodal + edge + cuts + links = total) (%d + %d + %d + %d = %d)\n";
constexpr const char* kNodeDofLine = " node elements node dof: %d\n";
constexpr const char* kNodeEdgeDofLine = " node elements node + edge dof: %d\n";

enum class Numbering { linked, assigned };

// Free edges (dof_no -1) in list order; returns their count.
int number_free_edges(vd::RowCursor& cursor, fem3d_EdgeList* edges, Numbering how)
{
    int n = 0;
    for (fem3d_Edge* e = edges ? edges->head : nullptr; e != nullptr; e = e->next) {
        if (e->dof_no != -1)
            continue;
        const int row = cursor.row();
        fem3d_Dof* const d = cursor.take();
        if (how == Numbering::linked) {
            e->link_to_dof(d, row);
        } else {
            e->dof_no = row;
            e->dof = d;
        }
        ++n;
    }
    return n;
}

// Points whose first slot is free; returns their count.
int number_free_points(vd::RowCursor& cursor, fem3d_PointList* points, Numbering how)
{
    int n = 0;
    for (fem3d_Point* p = points ? points->head : nullptr; p != nullptr; p = p->next) {
        if (p->dof_no[0] != -1)
            continue;
        const int row = cursor.row();
        fem3d_Dof* const d = cursor.take();
        if (how == Numbering::linked) {
            p->link_to_dof(d, row);
        } else {
            p->dof_no[0] = row;
            p->dof[0] = d;
        }
        ++n;
    }
    return n;
}

// The floating terminal faces of an eddy-current extraction: the free points
// of face k (> 0) share one row, the potential of the face.
int number_terminal_faces(vd::RowCursor& cursor, fem3d_PointList* points,
                          const std::vector<int>& faces)
{
    std::map<int, std::pair<int, fem3d_Dof*>> rows;
    for (fem3d_Point* p = points ? points->head : nullptr; p != nullptr; p = p->next) {
        if (p->dof_no[0] != -1 || p->id < 0 || p->id >= static_cast<int>(faces.size()) ||
            faces[p->id] <= 0)
            continue;
        auto [at, made] = rows.try_emplace(faces[p->id], 0, nullptr);
        if (made) {
            at->second.first = cursor.row();
            at->second.second = cursor.take();
        }
        p->link_to_dof(at->second.second, at->second.first);
    }
    return static_cast<int>(rows.size());
}

// Slot `slot` of every point whose slot is free, each with its own record.
int number_point_slot(vd::RowCursor& cursor, fem3d_PointList* points, int slot)
{
    int n = 0;
    for (fem3d_Point* p = points ? points->head : nullptr; p != nullptr; p = p->next) {
        if (slot >= p->n_dof || p->dof_no[slot] != -1)
            continue;
        p->dof_no[slot] = cursor.row();
        p->dof[slot] = cursor.take();
        ++n;
    }
    return n;
}

// The mid-edge (second-order) potentials of the kept elements whose domain
// carries them, on the domain's first n_mid_edge_dof edges of each element,
// each with its own record. An edge whose end points are one unknown (an
// equipotential terminal face) or are both held keeps the linear trace of
// the potential: its mid-edge value is 0 and not an unknown. Returns the
// count.
int number_mid_edges(vd::RowCursor& cursor, Fem3d_Mesh* mesh)
{
    int n = 0;
    vd::for_each_kept_element(mesh, [&](fem3d_Element* el) {
        const int k = el->domain ? std::min(el->domain->n_mid_edge_dof, el->n_edges) : 0;
        for (int i = 0; i < k; ++i) {
            fem3d_Edge* e = el->edges[i];
            if (e->dof2_no != -1)
                continue;
            const int r0 = e->p[0]->dof_no[0];
            const int r1 = e->p[1]->dof_no[0];
            if ((r0 < 0 && r1 < 0) || r0 == r1) {
                e->dof2_no = -2;
                vd::set_value(mesh->edges->value0, e->id, 0.0);
                continue;
            }
            e->dof2_no = cursor.row();
            e->dof2 = cursor.take();
            ++n;
        }
    });
    return n;
}

// Every slave edge whose master has a row shares the master's record.
void link_slave_edges(fem3d_EdgeList* edges)
{
    for (fem3d_Edge* e = edges ? edges->head : nullptr; e != nullptr; e = e->next) {
        const fem3d_Edge* m = e->master ? e->master->edge() : nullptr;
        if (m && m->dof && m->dof_no >= 0)
            e->link_to_dof(m->dof, m->dof_no);
    }
}

// Circuit entries still free get the next rows; the domains of their
// conductor group take the row as marker and the record as circuit_dof.
int number_circuits(vd::RowCursor& cursor, Fem3d_Mesh* mesh)
{
    if (mesh->circuit_list == nullptr)
        return 0;
    int n = 0;
    for (fem_CircuitNode* c = mesh->circuit_list->head; c != nullptr; c = c->next) {
        if (c->row != -1)
            continue;
        c->row = cursor.row();
        c->dof = cursor.take();
        if (mesh->domains)
            for (fem3d_Domain* d = mesh->domains->head; d != nullptr; d = d->next)
                if (d->aux_int_a == c->group) {
                    d->marker = c->row;
                    d->circuit_dof = c->dof;
                }
        ++n;
    }
    return n;
}

int problem_type(const fem3d_DofList& list)
{
    return list.sys ? list.sys->problem_type : -1;
}

} // namespace

void fem3d_DofList::build_edge_element_dof()
{
    vd::RowCursor cursor(*this);
    const int n_edges = number_free_edges(cursor, mesh->edges, Numbering::linked);
    if (problem_type(*this) != kDirectCurrent)
        link_slave_edges(mesh->edges);
    const int n_links =
        vd::number_edge_links(cursor, mesh->edges) + vd::number_facet_links(cursor, mesh->facets);
    cursor.finish();
    std::printf("%s", kEdgeElementHeader);
    std::printf(kEdgeElementCounts, n_edges, 0, n_links, 0, num_dofs);
}

void fem3d_DofList::build_e_oriented_dof()
{
    vd::RowCursor cursor(*this);
    const int n_edges = number_free_edges(cursor, mesh->edges, Numbering::linked);
    const int n_edge_links = vd::number_edge_links(cursor, mesh->edges);
    const int n_facet_links = vd::number_facet_links(cursor, mesh->facets);
    num_scalar = number_terminal_faces(cursor, mesh->points, terminal_faces);
    num_scalar += number_free_points(cursor, mesh->points, Numbering::linked);
    std::printf(kNodeDofLine, num_scalar);
    num_scalar += number_mid_edges(cursor, mesh);
    std::printf(kNodeEdgeDofLine, num_scalar);
    num_circuit = number_circuits(cursor, mesh);
    cursor.finish();
    std::printf("%s", kEOrientedHeader);
    std::printf(kEOrientedCounts, n_edges, 0, n_edge_links, n_facet_links, num_scalar, num_circuit,
                num_dofs);
}

void fem3d_DofList::build_e_oriented_dof_darwin()
{
    vd::RowCursor cursor(*this);
    number_free_edges(cursor, mesh->edges, Numbering::assigned);
    vd::number_edge_links(cursor, mesh->edges);
    vd::number_facet_links(cursor, mesh->facets);
    if (problem_type(*this) == kQuasiMagnetostatic)
        vd::number_point_groups(cursor, sys, mesh->points, vd::GroupKind::floating,
                                vd::GroupJoin::free_points, false);
    int n_points = 0;
    for (int slot = 0; slot < 2; ++slot)
        n_points += number_point_slot(cursor, mesh->points, slot);
    cursor.finish();
    std::printf(kNodeDofLine, n_points);
    std::printf(kNodeEdgeDofLine, n_points);
}

void fem3d_DofList::build_e_oriented_dof_wv()
{
    vd::RowCursor cursor(*this);
    const int n_edges = number_free_edges(cursor, mesh->edges, Numbering::assigned);
    const int n_edge_links = vd::number_edge_links(cursor, mesh->edges);
    const int n_facet_links = vd::number_facet_links(cursor, mesh->facets);
    cursor.finish();
    std::printf("%s", kWaveHeader);
    std::printf(kWaveCounts, n_edges, 0, n_edge_links, n_facet_links, 0, num_dofs);
}

void fem3d_DofList::build_edge_nodal_element_dof()
{
    vd::RowCursor cursor(*this);
    number_free_edges(cursor, mesh->edges, Numbering::assigned);
    vd::number_edge_links(cursor, mesh->edges);
    vd::number_facet_links(cursor, mesh->facets);
    first_nodal_row = cursor.row();
    number_free_points(cursor, mesh->points, Numbering::assigned);
    cursor.finish();
}

void fem3d_DofList::build_h_oriented_dof()
{
    vd::RowCursor cursor(*this);
    const int n_groups = vd::number_point_groups(cursor, sys, mesh->points, vd::GroupKind::floating,
                                                 vd::GroupJoin::any_point, false);
    const int n_points = number_free_points(cursor, mesh->points, Numbering::assigned);
    const int n_edges = number_free_edges(cursor, mesh->edges, Numbering::assigned);
    const int n_edge_links = vd::number_edge_links(cursor, mesh->edges);
    const int n_facet_links = vd::number_facet_links(cursor, mesh->facets);
    cursor.finish();
    std::printf(kHOrientedLine, n_points + n_groups, n_edges, n_edge_links, n_facet_links,
                num_dofs);
}

void fem3d_DofList::build_nodal_element_dof()
{
    vd::RowCursor cursor(*this);
    vd::number_point_groups(cursor, sys, mesh->points, vd::GroupKind::floating,
                            vd::GroupJoin::any_point, true);
    vd::number_point_groups(cursor, sys, mesh->points, vd::GroupKind::impedance,
                            vd::GroupJoin::any_point, true);
    number_free_points(cursor, mesh->points, Numbering::linked);
    cursor.finish();
}

void fem3d_DofList::build_nodal_element_dof_mech()
{
    vd::RowCursor cursor(*this);
    for (fem3d_Point* p = mesh->points ? mesh->points->head : nullptr; p != nullptr; p = p->next)
        for (int k = 0; k < p->n_dof; ++k)
            if (p->dof_no[k] == -1) {
                p->dof_no[k] = cursor.row();
                p->dof[k] = cursor.take();
            }
    cursor.finish();
}
