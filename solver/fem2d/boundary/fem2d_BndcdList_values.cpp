// Dirichlet values: writing them into the point and edge arrays of a solve,
// and following time for the entries given by an expression or a table.
#include "fem2d_BndcdList.h"

#include "Fem_Spline.h"
#include "fem2d_Bndcd.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "yException2D.h"

#include "detail/dof_marks.h"

#include <cstdio>

namespace {

constexpr const char* kContradictory = "dirichlet boundary condition contradictory!";
constexpr int kPointConflict = 16;
constexpr int kEdgeConflict = 15;
constexpr int kMissingArray = 19;
constexpr int kDirichletTypeBndcdListValues = 11;
using planix_detail::kFixedDof;

// Zero-valued entries take no part; a NaN counts as a value.
bool prescribes(double v)
{
    return !(v == 0.0);
}

[[noreturn]] void throw_conflict(int code)
{
    std::printf("%s\n", kContradictory);
    throw yException2D(kDirichletTypeBndcdListValues, code, "%s", kContradictory);
}

// Stores v as the value of point p, fixing its dof; a second value throws.
void fix_point(fem2d_Point& p, double* solution, int count, double v)
{
    // The check comes first because p.id indexes the solution array, which holds count values.
    if (p.id < 0 || p.id >= count)
        throw yException2D(kDirichletTypeBndcdListValues, kMissingArray,
                           "dirichlet values: point id %d outside the %d points", p.id, count);
    // A slot that is no longer zero was already written by an earlier entry, which relies on
    // assign_dirichlet_values clearing the slots first. Equal values conflict too: two entries
    // that both set 5.0 on a point throw.
    if (prescribes(solution[p.id]))
        throw_conflict(kPointConflict);
    *p.current_dof_number = kFixedDof;
    solution[p.id] = v;
}

} // namespace

// Writes nonzero values to the points: Dirichlet entries by matching a point's reference to the
// entry id, nodal entries by matching the point id. A point reached by both throws a conflict, and
// values written before the throw stay in the array.
void fem2d_BndcdList::assign_dirichlet_values(fem2d_PointList& points, fem2d_EdgeList& edges)
{
    if (!points.solution)
        throw yException2D(kDirichletTypeBndcdListValues, kMissingArray,
                           "dirichlet values: the point list has no solution array");
    for (const fem2d_Point* p = points.head; p; p = p->next)
        if (p->id >= 0 && p->id < points.count)
            points.solution[p->id] = 0.0;

    // An inactive entry (the field's values during the steady source solve)
    // holds nothing: the numbering left its points free.
    for (const fem2d_Dirichlet* d = dirichlet_head; d; d = d->next) {
        if (!d->is_active() || !prescribes(d->value()))
            continue;
        for (fem2d_Point* p = points.head; p; p = p->next)
            if (p->reference == d->id)
                fix_point(*p, points.solution, points.count, d->value());
    }
    for (const fem2d_NodalBndcd* n = nodal_head; n; n = n->next) {
        if (!prescribes(n->value()))
            continue;
        for (fem2d_Point* p = points.head; p; p = p->next)
            if (p->id == n->id)
                fix_point(*p, points.solution, points.count, n->value());
    }

    // Edges get no prescribed value here; earlier edge solutions and link values are reset to
    // zero, the edge array where there is one.
    for (fem2d_Edge* e = edges.head; e; e = e->next) {
        if (edges.solution && e->id >= 0 && e->id < edges.count)
            edges.solution[e->id] = 0.0;
        if (e->link_obj)
            e->link_obj->value = 0.0;
    }
}

void fem2d_BndcdList::assign_dirichlet_values_to_edges(fem2d_EdgeList& edges)
{
    // Clearing first is what makes the later test a duplicate test: a nonzero aux_value can then
    // come just from an earlier entry with the same id.
    for (fem2d_Edge* e = edges.head; e; e = e->next)
        e->aux_value = 0.0;
    for (const fem2d_Dirichlet* d = dirichlet_head; d; d = d->next) {
        if (!d->is_active() || !prescribes(d->value()))
            continue;
        for (fem2d_Edge* e = edges.head; e; e = e->next) {
            if (e->reference != d->id)
                continue;
            if (prescribes(e->aux_value))
                throw_conflict(kEdgeConflict);
            e->aux_value = d->value();
        }
    }
}

// Brings time-dependent entries to time t. An expression takes precedence over a table, and an
// entry with neither, or with its expression or spline unset, keeps its value.
void fem2d_BndcdList::update_transient_values(double t)
{
    for (fem2d_Dirichlet* d = dirichlet_head; d; d = d->next) {
        if (d->is_expression()) {
            if (!d->expression)
                continue;
            // The entry's time is set before expression_value is called, so the evaluation can use
            // the new t.
            d->time = t;
            d->set_value(d->expression_value());
        } else if (d->is_table() && d->spline) {
            double value = 0.0;
            double slope = 0.0;
            d->spline->interpolation(t, &value, &slope);
            d->set_value(value);
            std::printf("dr:%s, time:%e, value:%e\n", d->name() ? d->name() : "", t, value);
        }
    }
}
