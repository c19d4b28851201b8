// The edge tree of the boundary-element mesh: every edge outside the
// Neumann boundaries becomes a signed sum of tree branches such that each
// facet's relation e0 - e1 + e2 = 0 holds between its edge slots (the
// circulation of a gradient around the facet, with the edges directed from
// the lower point number). A facet whose relation already follows from the
// others imposes nothing; one that cannot be imposed is refused, naming it.
// With symmetry images the edges in the plane z = 0 are left out too: the
// images in that plane keep their sources' sign, so the surface currents
// run along it and none crosses it.
#include "bem_Mesh.h"

#include "bem_TreeRecord.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "../detail/error_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vd = voluna::detail;

namespace {

constexpr char kTreeWrong[] = "Error: the built tree is wrong!";
constexpr char kNoRedundantTree[] = "Error: no redundant tree is found!";

using Record = bem_TreeRecord;

// A null condition list is treated like an empty one, so no edge is then left out on account of a
// Neumann boundary.
bool in_neumann_list(const fem3d_BndcdList* conditions, int id)
{
    for (const fem3d_Neumann* c = conditions ? conditions->neumann.head : nullptr; c != nullptr;
         c = c->next)
        if (c->id == id)
            return true;
    return false;
}

// One nonzero symmetry entry is enough. The head of the boundary list is the one entry consulted,
// and a null or empty list means no images.
bool has_images(const fem3d_BndcdList* conditions)
{
    const fem3d_BemBoundary* open = conditions ? conditions->bem.head : nullptr;
    return open != nullptr &&
           (open->symmetry[0] != 0 || open->symmetry[1] != 0 || open->symmetry[2] != 0);
}

// Both end points must lie within the tolerance. An edge that touches the plane with one end stays
// in the tree.
bool in_plane_z0(const fem3d_Edge* e, double tolerance)
{
    return std::fabs(e->p[0]->z) <= tolerance && std::fabs(e->p[1]->z) <= tolerance;
}

// Counts the edge whatever its sign. An excluded edge has no record and so contains nothing.
int occurrences(const Record* r, const fem3d_Edge* e)
{
    return r ? static_cast<int>(std::count(r->edges.begin(), r->edges.end(), e)) : 0;
}

// Appends factor times the terms of source (none for an excluded edge).
void append_terms(Record& target, const Record* source, int factor)
{
    if (source == nullptr)
        return;
    for (std::size_t i = 0; i < source->edges.size(); ++i) {
        target.edges.push_back(source->edges[i]);
        target.signs.push_back(factor * source->signs[i]);
    }
}

// expression := sum of factors[i] times the terms of sources[i].
void assign(Record* target, const Record* a, int fa, const Record* b, int fb)
{
    // The sum is built aside and then moved in, so the old terms of target are replaced and not
    // extended. The branch flag of target is left as it is.
    Record sum;
    append_terms(sum, a, fa);
    append_terms(sum, b, fb);
    target->edges = std::move(sum.edges);
    target->signs = std::move(sum.signs);
    remove_cancelling_edges(target);
}

// A branch is a free unknown, so its expression is itself with sign +1. Sums can then treat
// branches and dependent edges alike.
void make_branch(fem3d_Edge* e)
{
    e->tree->branch = 1;
    e->tree->edges.assign(1, e);
    e->tree->signs.assign(1, 1);
}

// An edge is new while its record holds no terms. An excluded edge has no record and never counts
// as new; it enters the sums below as zero.
bool is_new(const fem3d_Edge* e)
{
    return e->tree != nullptr && e->tree->edges.empty();
}

// The expression of e0 - e1 + e2, cancelled: empty when the facet's relation
// already holds.
bool relation_holds(fem3d_Edge* const e[3])
{
    Record residual;
    append_terms(residual, e[0]->tree, 1);
    append_terms(residual, e[1]->tree, -1);
    append_terms(residual, e[2]->tree, 1);
    remove_cancelling_edges(&residual);
    return residual.edges.empty();
}

} // namespace

// Removes terms of the same edge with opposite signs in pairs, so (a, b, -a) becomes (b). The
// signs are +1 or -1, which means a doubled term can only stand as two entries of equal sign; such
// a pair is reported on stdout and kept, and the scan goes on.
void remove_cancelling_edges(bem_TreeRecord* record)
{
    auto& edges = record->edges;
    auto& signs = record->signs;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            if (edges[j] != edges[i])
                continue;
            if (signs[j] == signs[i]) {
                std::printf("%s\n", kTreeWrong);
                continue;
            }
            // The larger index j goes first, so that i still points at its own term. Both arrays
            // shrink together, because signs[k] belongs to edges[k].
            edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(j));
            signs.erase(signs.begin() + static_cast<std::ptrdiff_t>(j));
            edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(i));
            signs.erase(signs.begin() + static_cast<std::ptrdiff_t>(i));
            // The next pass must look at the term that has moved into slot i. At i = 0 the
            // unsigned index wraps round and the loop's ++i brings it back to 0.
            --i;
            break;
        }
    }
}

// Scales with the largest coordinate magnitude, so the plane test does not depend on the length
// unit: coordinates up to 50 give 5e-8. A mesh without points gives 0.
double bem_Mesh::plane_tolerance() const
{
    double largest = 0.0;
    for (const fem3d_Point* p = points ? points->head : nullptr; p != nullptr; p = p->bem_next)
        largest = std::max({largest, std::fabs(p->x), std::fabs(p->y), std::fabs(p->z)});
    return 1e-9 * largest;
}

// Makes fresh edge records, imposes one relation per facet, then numbers the branches. Between
// facets the expressions name current branches only: a relation either defines edges that had no
// terms yet, or turns one branch into a dependent edge, which is then replaced wherever it occurs.
void bem_Mesh::build_spanning_tree(fem3d_BndcdList* conditions)
{
    int tree_edges = 0;
    const bool images = has_images(conditions);
    const double tolerance = images ? plane_tolerance() : 0.0;
    for (fem3d_Edge* e = edges ? edges->head : nullptr; e != nullptr; e = e->bem_next) {
        delete e->tree;
        e->tree = nullptr;
        if (in_neumann_list(conditions, e->ref) || (images && in_plane_z0(e, tolerance))) {
            e->tree_index = -2;
            continue;
        }
        e->tree_index = tree_edges++;
        e->tree = new bem_TreeRecord;
    }
    for (fem3d_Facet* f = facets ? facets->head : nullptr; f != nullptr; f = f->bem_next) {
        fem3d_Edge* const e[3] = {f->edges[0], f->edges[1], f->edges[2]};
        const int excluded =
            (e[0]->tree == nullptr) + (e[1]->tree == nullptr) + (e[2]->tree == nullptr);
        if (excluded >= 2)
            continue;
        Record* const t[3] = {e[0]->tree, e[1]->tree, e[2]->tree};
        const bool n0 = is_new(e[0]), n1 = is_new(e[1]), n2 = is_new(e[2]);
        // Each case solves the relation for one new slot, after making any other new slot a
        // branch. With three new edges, e0 = 2 and e1 = 5 would give e2 = e1 - e0 = 3, and 2 - 5 +
        // 3 = 0.
        if (n0 && n1 && n2) {
            make_branch(e[0]);
            make_branch(e[1]);
            assign(t[2], t[1], 1, t[0], -1);
        } else if (n0 && n1) {
            make_branch(e[0]);
            // If e2 is excluded its null record adds nothing, and e1 becomes equal to e0.
            assign(t[1], t[0], 1, t[2], 1);
        } else if (n1 && n2) {
            make_branch(e[1]);
            assign(t[2], t[1], 1, t[0], -1);
        } else if (n0 && n2) {
            make_branch(e[2]);
            assign(t[0], t[1], 1, t[2], -1);
        } else if (n2) {
            assign(t[2], t[1], 1, t[0], -1);
        } else if (n1) {
            assign(t[1], t[0], 1, t[2], 1);
        } else if (n0) {
            assign(t[0], t[1], 1, t[2], -1);
        } else {
            // Each attempt (x, y, z, a) is the facet relation as x = y + a z.
            struct Attempt {
                int x, y, z, a;
            };
            // All three solved forms are tried, because find_redundant_branch takes its candidate
            // from x alone and a branch may occur in just one of the slots.
            static constexpr Attempt kAll[] = {{0, 1, 2, -1}, {1, 2, 0, 1}, {2, 1, 0, -1}};
            // With e0 = 0 the relation reduces to e1 = e2, so the factor applied to slot 0 has no
            // effect.
            static constexpr Attempt kNo0[] = {{1, 2, 0, -1}, {2, 0, 1, 1}};
            // e1 = 0 gives e2 = -e0: the second attempt is e2 = e1 - e0.
            static constexpr Attempt kNo1[] = {{0, 1, 2, -1}, {2, 1, 0, -1}};
            static constexpr Attempt kNo2[] = {{0, 1, 2, -1}, {1, 2, 0, 1}};
            const Attempt* attempts = kAll;
            int n_attempts = 3;
            if (t[0] == nullptr || t[1] == nullptr || t[2] == nullptr) {
                attempts = t[0] == nullptr ? kNo0 : t[1] == nullptr ? kNo1 : kNo2;
                n_attempts = 2;
            }
            fem3d_Edge* eliminated = nullptr;
            for (int k = 0; k < n_attempts && eliminated == nullptr; ++k) {
                const Attempt& at = attempts[k];
                eliminated = find_redundant_branch(e[at.x], e[at.y], e[at.z], at.a);
            }
            if (eliminated != nullptr) {
                // The facet's own slots are already rewritten by now; other edges may still name
                // the eliminated branch.
                substitute_branch(eliminated);
            } else if (!relation_holds(e)) {
                // Reached when no term can be eliminated and the sum is still not zero. With e0 =
                // b, e1 = -b and e2 excluded, both slots share b and the relation would demand 2b
                // = 0.
                std::printf("%s (facet %d)\n", kNoRedundantTree, f->bem_id);
                throw yException3D(
                    vd::kModelRecordType, vd::kModelRecordCode,
                    "%s The relation of facet %d (edges %d, %d, %d) cannot be imposed",
                    kNoRedundantTree, f->bem_id, e[0]->bem_id, e[1]->bem_id, e[2]->bem_id);
            }
        }
    }
    // Numbers are given only after the last facet, since an elimination can clear the branch flag
    // of an edge up to then.
    int branches = 0;
    for (fem3d_Edge* e = edges ? edges->head : nullptr; e != nullptr; e = e->bem_next) {
        if (e->tree == nullptr)
            continue;
        remove_cancelling_edges(e->tree);
        if (e->tree->branch)
            e->tree->branch_number = branches++;
    }
    std::printf("number of tree branches: %d\n", branches);
}

// Looks for a branch b that occurs once in x and not in y or z; only then can the relation be
// solved for b without b on the right side. On success the records of x and b are rewritten and b
// is returned for substitute_branch. On null nothing has changed.
fem3d_Edge* bem_Mesh::find_redundant_branch(fem3d_Edge* x, fem3d_Edge* y, fem3d_Edge* z, int a)
{
    Record* const rx = x->tree;
    if (rx == nullptr || rx->edges.empty())
        return nullptr;
    for (std::size_t i = 0; i < rx->edges.size(); ++i) {
        fem3d_Edge* const b = rx->edges[i];
        if (occurrences(rx, b) != 1 || occurrences(y->tree, b) != 0 || occurrences(z->tree, b) != 0)
            continue;
        // The sign is its own inverse, so multiplying by it divides by it. For x = -b + c, y = d,
        // z = g and a = -1, this gives b = c - d + g.
        const int e = rx->signs[i];
        // x = e b + rest = y + a z gives b = e (y + a z - rest).
        Record expression;
        for (std::size_t j = 0; j < rx->edges.size(); ++j)
            if (j != i) {
                expression.edges.push_back(rx->edges[j]);
                expression.signs.push_back(-e * rx->signs[j]);
            }
        append_terms(expression, y->tree, e);
        append_terms(expression, z->tree, e * a);
        Record relation;
        append_terms(relation, y->tree, 1);
        append_terms(relation, z->tree, a);
        // Both new expressions are complete before any record is written, because b can be x
        // itself and then shares its record.
        b->tree->branch = 0;
        b->tree->edges = std::move(expression.edges);
        b->tree->signs = std::move(expression.signs);
        rx->edges = std::move(relation.edges);
        rx->signs = std::move(relation.signs);
        for (fem3d_Edge* touched : {x, y, z, b})
            if (touched->tree)
                remove_cancelling_edges(touched->tree);
        return b;
    }
    return nullptr;
}

void bem_Mesh::substitute_branch(fem3d_Edge* b)
{
    // The replacement does not contain b, as find_redundant_branch made sure; otherwise the scan
    // below, which also passes over the appended terms, would not end.
    const Record replacement = *b->tree;
    for (fem3d_Edge* e = edges ? edges->head : nullptr; e != nullptr; e = e->bem_next) {
        if (e == b || e->tree == nullptr)
            continue;
        Record* const r = e->tree;
        for (std::size_t i = 0; i < r->edges.size();) {
            if (r->edges[i] != b) {
                ++i;
                continue;
            }
            const int d = r->signs[i];
            r->edges.erase(r->edges.begin() + static_cast<std::ptrdiff_t>(i));
            r->signs.erase(r->signs.begin() + static_cast<std::ptrdiff_t>(i));
            // The replacement takes over the sign b had here. With b = c + d, the expression b - c
            // becomes -c + c + d, and the cancelling below leaves d.
            append_terms(*r, &replacement, d);
        }
        remove_cancelling_edges(r);
    }
}
