// FieldReference: the pieces found on the numbering's unknowns (a union of
// the unknowns each included triangle joins), their grounds and the shift.
#include "formulations/detail/field_reference.h"

#include "Fem2d_Mesh.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include "detail/dof_marks.h"
#include "detail/matrix_equation_dofs.h"

#include <cmath>
#include <cstddef>
#include <numeric>

namespace planix::formulations {

namespace {

// Follows the parent links to the entry that is its own parent, the piece's representative. Each
// step also hooks i to its grandparent, so chains shorten as they are read: with 3 -> 2 -> 1 -> 0,
// a call for 3 leaves 3 pointing at 1 and returns 0.
int piece_root(std::vector<int>& parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// The absolute value makes the corner orientation irrelevant; a negative area would corrupt the
// mean taken in centre().
double piece_area(const fem2d_Triangle& t)
{
    const fem2d_Point* a = t.points[0];
    const fem2d_Point* b = t.points[1];
    const fem2d_Point* c = t.points[2];
    return 0.5 * std::fabs((b->x - a->x) * (c->y - a->y) - (c->x - a->x) * (b->y - a->y));
}

} // namespace

// Works in passes that depend on their order: join the unknowns, mark the roots that something
// holds, collect the triangles of the remaining roots, then gather points and choose grounds. An
// empty result means nothing needs a reference.
FieldReference FieldReference::find(const Fem2d_Mesh& mesh, const fem2d_DofList& list)
{
    FieldReference reference;
    const int n = list.num_dofs();
    if (n <= 0 || !mesh.points || !mesh.triangles || (list.bndcd && list.bndcd->mortar_head))
        return reference;
    // One included triangle without a domain, or with edge unknowns, gives up the search for the
    // whole mesh.
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (!t->excluded && (!t->domain || t->domain->num_edge_dofs() != 0))
            return reference;
    std::vector<int> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    // A number of n or more would index past the arrays below, so it is read as fixed.
    const auto number = [n](const fem2d_Point* p) {
        const int r = *p->current_dof_number;
        return r < n ? r : planix_detail::kFixedDof;
    };
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        int first = -1;
        for (const fem2d_Point* p : t->points) {
            const int r = number(p);
            if (r < 0)
                continue;
            // first is a root and stays one, since the roots of the later corners are hung under
            // it. Corners with the still separate unknowns 5, 2 and 9 give parent[2] = parent[9] =
            // 5.
            if (first < 0)
                first = piece_root(parent, r);
            else
                parent[static_cast<std::size_t>(piece_root(parent, r))] = first;
        }
    }
    // Held: a fixed corner, or a corner paired anti-periodically.
    std::vector<char> held(static_cast<std::size_t>(n), 0);
    std::vector<int> piece_of(static_cast<std::size_t>(n), -1);
    // Needs the finished unions: a root taken earlier could still be hung under another, and its
    // mark would be lost.
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        bool holds = false;
        int root = -1;
        for (const fem2d_Point* p : t->points) {
            const int r = number(p);
            holds = holds || r < 0 || planix_detail::point_factor(p) != 1.0;
            if (r >= 0)
                root = piece_root(parent, r);
        }
        if (root < 0)
            continue;
        // One holding triangle marks the root, and so excludes the whole piece.
        if (holds)
            held[static_cast<std::size_t>(root)] = 1;
    }
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        // The free corners of a triangle share one root after the joining, so whichever comes
        // first identifies the piece.
        const int r = number(t->points[0]) >= 0   ? number(t->points[0])
                      : number(t->points[1]) >= 0 ? number(t->points[1])
                                                  : number(t->points[2]);
        if (r < 0)
            continue;
        const int root = piece_root(parent, r);
        if (held[static_cast<std::size_t>(root)])
            continue;
        // Maps the root to its position in pieces_, -1 until its first triangle arrives. piece_of
        // keeps its size, so this reference survives the growth of pieces_.
        int& piece = piece_of[static_cast<std::size_t>(root)];
        if (piece < 0) {
            piece = static_cast<int>(reference.pieces_.size());
            reference.pieces_.emplace_back();
        }
        reference.pieces_[static_cast<std::size_t>(piece)].triangles.push_back(t);
    }
    if (reference.pieces_.empty())
        return reference;
    // Every point on a piece's unknowns; its ground the first of them (in
    // mesh order) whose unknown it shares with no other point.
    std::vector<int> sharing(static_cast<std::size_t>(n), 0);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (const int r = number(p); r >= 0)
            ++sharing[static_cast<std::size_t>(r)];
    for (fem2d_Point* p = mesh.points->head; p; p = p->next) {
        const int r = number(p);
        if (r < 0)
            continue;
        // Stays -1 for held pieces and for unknowns that no included triangle touches.
        const int piece = piece_of[static_cast<std::size_t>(piece_root(parent, r))];
        if (piece < 0)
            continue;
        Piece& into = reference.pieces_[static_cast<std::size_t>(piece)];
        into.points.push_back(p);
        if (!into.ground && !p->link && sharing[static_cast<std::size_t>(r)] == 1)
            into.ground = p;
    }
    // A piece whose every unknown is shared keeps its numbering.
    std::erase_if(reference.pieces_, [](const Piece& p) { return !p.ground; });
    return reference;
}

// Dereferences ground unchecked, since find() drops the pieces without one.
void FieldReference::fix_grounds(Fem2d_Mesh& mesh) const
{
    for (const Piece& piece : pieces_) {
        *piece.ground->current_dof_number = planix_detail::kFixedDof;
        planix_detail::value_slot(mesh.points->solution, mesh.points->count, piece.ground->id,
                                  "nodal value") = 0.0;
    }
}

// The integral of a linear field over a triangle is its area times the mean of its corner values.
// Areas 1 and 3 with corner means 2 and 6 give 20 / 4 = 5, which is then taken from each value of
// the piece.
void FieldReference::centre(Fem2d_Mesh& mesh) const
{
    double* values = mesh.points->solution;
    if (!values)
        return;
    for (const Piece& piece : pieces_) {
        double integral = 0.0, area = 0.0;
        for (const fem2d_Triangle* t : piece.triangles) {
            const double a = piece_area(*t);
            double sum = 0.0;
            for (const fem2d_Point* p : t->points)
                sum += values[p->id];
            integral += a * sum / 3.0;
            area += a;
        }
        if (!(area > 0.0))
            continue;
        const double mean = integral / area;
        // Goes over the points, not the triangle corners, so that a value shared by several
        // triangles is shifted once.
        for (const fem2d_Point* p : piece.points)
            values[p->id] -= mean;
    }
}

} // namespace planix::formulations
