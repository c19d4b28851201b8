// The build of the fast multipole tree: boxes halved along their long
// axes down to the level limit, the level arrays in depth-first pre-order,
// the leaf list, and the near and interaction lists. A near list holds
// every touching same-level box found (boxes split along different axes
// may exceed 27); a facet centre outside its leaf's box is refused.
#include "bem_FmmTree.h"

#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "../detail/error_codes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace vd = voluna::detail;

namespace {

constexpr char kCentreOutside[] = "Error! center: %f, %f, %f, bd: %f, %f; %f, %f; %f, %f\n";
// An absolute slack in mesh units for rounding in the centroid and the halved bounds.
constexpr double kBoxMargin = 1e-8;
// Storage grows as the square of the order: order 8 means 64 complex terms per unknown of a leaf.
constexpr int kMaxOrder = 8;

// The point array wins over the linked list when both exist; a negative count or a missing list
// yields no points.
std::vector<fem3d_Point*> all_points(const bem_Mesh* m)
{
    std::vector<fem3d_Point*> out;
    if (m->point_array != nullptr) {
        out.assign(m->point_array, m->point_array + std::max(m->n_points, 0));
        return out;
    }
    for (fem3d_Point* p = m->points ? m->points->head : nullptr; p != nullptr; p = p->bem_next)
        out.push_back(p);
    return out;
}

// The boxes must overlap on all three axes after widening by a's tolerance. The comparisons are
// strict: [0, 1] and [1, 2] fail at tolerance 0 and pass at 0.01.
bool touches(const bem_FmmCluster& a, const bem_FmmCluster& b)
{
    const double t = a.touch_tolerance;
    for (int k = 0; k < 3; ++k)
        if (!(a.box[2 * k + 1] + t > b.box[2 * k] && b.box[2 * k + 1] > a.box[2 * k] - t))
            return false;
    return true;
}

bool by_level_index(const bem_FmmCluster* a, const bem_FmmCluster* b)
{
    return a->level_index < b->level_index;
}

// The axes to halve, in order of decreasing extent.
std::vector<int> halved_axes(const double box[6])
{
    std::array<int, 3> axis = {0, 1, 2};
    auto extent = [&](int k) { return box[2 * k + 1] - box[2 * k]; };
    std::stable_sort(axis.begin(), axis.end(), [&](int a, int b) { return extent(a) > extent(b); });
    const double e1 = extent(axis[0]), e2 = extent(axis[1]), e3 = extent(axis[2]);
    // Extents 5, 2, 1 halve the longest axis only, which keeps the boxes from growing ever more
    // slender.
    if (e1 > 2 * e2)
        return {axis[0]};
    // Extents 4, 3, 1 halve the two long axes. A flat mesh, with third extent 0, ends here or
    // above, so its flat axis is not split.
    if (e2 > 2 * e3)
        return {axis[0], axis[1]};
    // Catches a gradual taper such as 3, 1.6, 1, where neither neighbouring ratio exceeds 2 but
    // the overall one does.
    if (e1 > 2 * e3)
        return {axis[0]};
    return {axis[0], axis[1], axis[2]};
}

// The centre is both the splitting point of the box and the origin of the leaf's expansions, so
// moving it later would invalidate computed moments.
void set_center(bem_FmmCluster& c)
{
    for (int k = 0; k < 3; ++k)
        c.center[k] = 0.5 * (c.box[2 * k] + c.box[2 * k + 1]);
}

// Can fail when the mesh's point list does not span the vertices of its facets, because the root
// box is drawn around that list.
void check_in_box(const bem_FmmCluster& leaf, const fem3d_Facet* f)
{
    double c[3];
    facet_centroid(f, c);
    for (int k = 0; k < 3; ++k)
        if (c[k] < leaf.box[2 * k] - kBoxMargin || c[k] > leaf.box[2 * k + 1] + kBoxMargin) {
            const double* b = leaf.box;
            std::printf(kCentreOutside, c[0], c[1], c[2], b[0], b[1], b[2], b[3], b[4], b[5]);
            throw yException3D(
                vd::kModelRecordType, vd::kModelRecordCode,
                "fast multipole tree: the centre of facet %d lies outside its leaf's box",
                f->bem_id);
        }
}

} // namespace

// Clusters share the caller's rule without owning it. subdivide does not pass it on, so this has
// to be called after the tree is built.
void bem_FmmCluster::set_quadrature_rule(bem_QuadratureRule* r)
{
    rule = r;
    for (auto& c : children)
        c->set_quadrature_rule(r);
}

// Recursive split by facet centroid. Every box above level_limit is divided however few facets it
// holds, so all leaves lie on that level. The caller sets n_facets, p and level_limit; the root
// then derives its own centroids, positions and box.
void bem_FmmCluster::subdivide(bem_Mesh* mesh, const std::vector<fem3d_Facet*>& root_facets)
{
    if (parent == nullptr) {
        centroids.assign(3 * root_facets.size(), 0.0);
        positions.resize(root_facets.size());
        for (std::size_t i = 0; i < root_facets.size(); ++i) {
            root_facets[i]->center_point_set();
            const fem3d_Point* c = root_facets[i]->center;
            centroids[3 * i] = c->x;
            centroids[3 * i + 1] = c->y;
            centroids[3 * i + 2] = c->z;
            positions[i] = static_cast<int>(i);
        }
        const double inf = std::numeric_limits<double>::infinity();
        for (int k = 0; k < 3; ++k) {
            box[2 * k] = inf;
            box[2 * k + 1] = -inf;
        }
        for (const fem3d_Point* q : all_points(mesh)) {
            const double x[3] = {q->x, q->y, q->z};
            for (int k = 0; k < 3; ++k) {
                box[2 * k] = std::min(box[2 * k], x[k]);
                box[2 * k + 1] = std::max(box[2 * k + 1], x[k]);
            }
        }
    }
    set_center(*this);
    const std::vector<int> axes = halved_axes(box);
    const int n_axes = static_cast<int>(axes.size());
    std::vector<std::vector<int>> groups(std::size_t{1} << n_axes); // facet indices by child code
    for (int i = 0; i < n_facets; ++i) {
        int code = 0;
        // Builds the child code with the first axis as the highest bit: upper half on the first of
        // two axes and lower on the second gives binary 10, or 2. A centroid exactly on the centre
        // goes to the upper half.
        for (int a : axes)
            code = 2 * code + (centroids[3 * i + a] >= center[a] ? 1 : 0);
        groups[static_cast<std::size_t>(code)].push_back(i);
    }
    for (std::size_t code = 0; code < groups.size(); ++code) {
        const std::vector<int>& g = groups[code];
        // Empty boxes get no child, so an index into children is not a child code.
        if (g.empty())
            continue;
        auto child = std::make_unique<bem_FmmCluster>();
        bem_FmmCluster& d = *child;
        d.self = &d;
        d.parent = this;
        d.level = level + 1;
        d.n_facets = static_cast<int>(g.size());
        d.p = p;
        d.level_limit = level_limit;
        std::copy(box, box + 6, d.box);
        for (int b = 0; b < n_axes; ++b) {
            const int a = axes[static_cast<std::size_t>(b)];
            // Reads the bits back in the same order; for code 2 of two axes, b = 0 gives upper and
            // b = 1 lower. An upper half raises the low bound to the centre, a lower half drops
            // the high bound.
            const bool upper = ((code >> (n_axes - 1 - b)) & 1U) != 0;
            d.box[2 * a + (upper ? 0 : 1)] = center[a];
        }
        // Needed for leaves, which do not enter subdivide and would otherwise have no centre.
        set_center(d);
        d.positions.reserve(g.size());
        for (int i : g)
            d.positions.push_back(positions[static_cast<std::size_t>(i)]);
        if (d.level != level_limit) {
            d.centroids.reserve(3 * g.size());
            for (int i : g)
                d.centroids.insert(d.centroids.end(), centroids.begin() + 3 * i,
                                   centroids.begin() + 3 * i + 3);
            d.subdivide(mesh, root_facets);
        } else {
            // Positions refer to the whole root chain, not to the parent's subset, so they stay
            // valid at any depth.
            for (int pos : d.positions) {
                fem3d_Facet* f = root_facets[static_cast<std::size_t>(pos)];
                check_in_box(d, f);
                d.facets.push_back(f);
            }
            d.collect_leaf_points();
        }
        children.push_back(std::move(child));
    }
    n_children = static_cast<int>(children.size());
    centroids.clear();
    centroids.shrink_to_fit();
    // Leaves keep their positions because they serve as facet unknowns; inner boxes have handed
    // theirs down, and the root keeps its full list.
    if (parent != nullptr)
        positions.clear();
}

// Two facets with a common edge give 6 entries and 4 points. Sorting by bem_id brings repeats
// together, which relies on distinct points having distinct ids, and also fixes the order of the
// leaf's point unknowns.
void bem_FmmCluster::collect_leaf_points()
{
    points.clear();
    for (fem3d_Facet* f : facets)
        for (int k = 0; k < 3; ++k)
            points.push_back(f->points[k]);
    std::sort(points.begin(), points.end(),
              [](const fem3d_Point* a, const fem3d_Point* b) { return a->bem_id < b->bem_id; });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const fem3d_Point* a, const fem3d_Point* b) { return a == b; }),
                 points.end());
    n_points = static_cast<int>(points.size());
}

// Each cluster fills its children's lists and then descends, since a child's own children are
// derived from its finished near list. Siblings are near without a test, as their boxes meet at
// the parent's centre.
void bem_FmmCluster::build_near_lists()
{
    for (auto& d : children) {
        d->near.clear();
        for (auto& e : children)
            if (e.get() != d.get())
                d->near.push_back(e.get());
        d->near_coarser.clear();
    }
    if (!near.empty())
        for (auto& d : children) {
            // A childless neighbour stays near for all descendants, touching or not: it has no
            // children for an interaction list to gather, so dropping it would lose its
            // contribution.
            d->near_coarser = near_coarser;
            for (bem_FmmCluster* n : near)
                if (n->n_children == 0)
                    d->near_coarser.push_back(n);
            for (bem_FmmCluster* n : near) {
                // Children lie inside n's box, so if n does not touch d none of them needs
                // testing.
                if (n->n_children == 0 || !touches(*n, *d))
                    continue;
                for (auto& e : n->children)
                    if (touches(*e, *d))
                        d->near.push_back(e.get());
            }
        }
    for (auto& d : children)
        d->build_near_lists();
}

// Takes the children of the parent's near clusters that are not near this one: if a neighbour of
// the parent has 8 children and 3 are near, the other 5 are listed. Needs finished near lists and
// level_index values.
void bem_FmmCluster::build_interaction_list()
{
    interaction.clear();
    if (parent != nullptr && !parent->near.empty()) {
        // A sorted copy leaves the order of near itself alone; binary_search needs the same
        // ordering as the sort.
        std::vector<bem_FmmCluster*> sorted_near = near;
        std::sort(sorted_near.begin(), sorted_near.end(), by_level_index);
        std::vector<bem_FmmCluster*> gathered;
        for (bem_FmmCluster* n : parent->near)
            for (auto& e : n->children)
                gathered.push_back(e.get());
        std::sort(gathered.begin(), gathered.end(), by_level_index);
        gathered.erase(std::unique(gathered.begin(), gathered.end(),
                                   [](const bem_FmmCluster* a, const bem_FmmCluster* b) {
                                       // All gathered clusters are on one level, where level_index
                                       // identifies a cluster.
                                       return a->level_index == b->level_index;
                                   }),
                       gathered.end());
        for (bem_FmmCluster* g : gathered) {
            if (g == this)
                continue;
            if (!std::binary_search(sorted_near.begin(), sorted_near.end(), g, by_level_index))
                interaction.push_back(g);
        }
    }
    for (auto& d : children)
        d->build_interaction_list();
}

// The steps depend on each other: depth sizes the level arrays, these assign level_index, and the
// interaction lists compare by it.
void bem_FmmTree::build(bem_Mesh* mesh, int order)
{
    if (mesh == nullptr || mesh->facets == nullptr || mesh->n_facets <= 0)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "fast multipole tree: the boundary-element mesh has no facets");
    // Children start at level 1 and the recursion stops only on equality with the limit, so a
    // limit of 0 would never be met.
    if (num_level < 1)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "fast multipole tree: level limit %d, at least 1 is needed", num_level);
    if (order < 1 || order > kMaxOrder)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "fast multipole tree: expansion order %d outside 1 .. %d", order,
                           kMaxOrder);
    const std::vector<fem3d_Facet*> chain = mesh->facet_chain();
    depth = 1;
    auto r = std::make_unique<bem_FmmCluster>();
    r->self = r.get();
    r->level_limit = num_level;
    r->p = order;
    if (mesh->point_array != nullptr) {
        r->points.assign(mesh->point_array, mesh->point_array + std::max(mesh->n_points, 0));
    } else {
        for (fem3d_Point* q : all_points(mesh))
            if (q->dof_no[0] >= 0)
                r->points.push_back(q);
    }
    r->n_points = static_cast<int>(r->points.size());
    r->facets = chain;
    r->n_facets = static_cast<int>(chain.size());
    r->subdivide(mesh, chain);
    // Moving the pointer leaves the root object at its address, so the children's parent pointers
    // remain valid.
    root = std::move(r);
    update_depth();
    count_level_clusters();
    fill_level_lists();
    first_leaf = nullptr;
    leaf_count = 0;
    bem_FmmCluster* last = nullptr;
    // The root always has children, so the search starts at level 1. leaf_index and the next_leaf
    // chain follow the same order.
    for (int l = 1; l < depth; ++l)
        for (bem_FmmCluster* c : levels[static_cast<std::size_t>(l)])
            if (c->n_children == 0) {
                c->leaf_index = leaf_count++;
                (last ? last->next_leaf : first_leaf) = c;
                last = c;
            }
    root->build_near_lists();
    root->build_interaction_list();
}

// Depth counts levels including the root's: a level limit of 3 gives levels 0 to 3 and depth 4. It
// is only ever raised here, so build resets it to 1 first.
void bem_FmmTree::update_depth()
{
    std::vector<bem_FmmCluster*> stack = {root.get()};
    while (!stack.empty()) {
        bem_FmmCluster* c = stack.back();
        stack.pop_back();
        if (c->n_children > 0)
            depth = std::max(depth, c->children.front()->level + 1);
        for (auto& d : c->children)
            stack.push_back(d.get());
    }
}

// Indexes level_sizes by cluster level, so depth must already be final.
void bem_FmmTree::count_level_clusters()
{
    level_sizes.assign(static_cast<std::size_t>(depth), 0);
    std::vector<bem_FmmCluster*> stack = {root.get()};
    while (!stack.empty()) {
        bem_FmmCluster* c = stack.back();
        stack.pop_back();
        ++level_sizes[static_cast<std::size_t>(c->level)];
        for (auto& d : c->children)
            stack.push_back(d.get());
    }
}

void bem_FmmTree::fill_level_lists()
{
    levels.assign(static_cast<std::size_t>(depth), {});
    for (int l = 0; l < depth; ++l)
        levels[static_cast<std::size_t>(l)].reserve(
            static_cast<std::size_t>(level_sizes[static_cast<std::size_t>(l)]));
    std::vector<bem_FmmCluster*> stack = {root.get()};
    while (!stack.empty()) {
        bem_FmmCluster* c = stack.back();
        stack.pop_back();
        std::vector<bem_FmmCluster*>& lv = levels[static_cast<std::size_t>(c->level)];
        c->level_index = static_cast<int>(lv.size());
        lv.push_back(c);
        // Pushed in reverse so that the first child is popped first; siblings thereby get
        // consecutive level_index values.
        for (auto it = c->children.rbegin(); it != c->children.rend(); ++it)
            stack.push_back(it->get());
    }
}
