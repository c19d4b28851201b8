// The tree gauge: a spanning forest of the free edges, taken in edge-list
// order, whose edges leave the system (DOF number -3, value 0). The points
// of the Dirichlet boundaries start as components: all of them one (label
// 1), or, where the marking asks for it, each connected piece its own, so
// that the tree also joins the pieces and fixes the gradient between them
// (the seeded points and the pieces that hold one then take label 1). A
// region of Lorentz eddy-current domains stays out. An edge becomes a tree
// edge when it starts a component, adds a point to one or joins two.
//
// The component labels are the points' `label` values of the classic walk,
// which relabels every point of a component at each join. Here the labels
// of the points outside the region's interior live in a union-find forest
// (each root carries its label value), so a join costs a union instead of
// a pass over the point list; every decision, and every label left in the
// points at the end, is the one of the classic walk.
#include "fem3d_DofList.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Domain.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "yException3D.h"

#include "assembly/detail/dof_marks.h"
#include "assembly/detail/domain_groups.h"

#include <cstdio>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kExcludedRegion = " number of points in excluded region: %d\n";
constexpr const char* kOnDirichlet = " number of point on dirichlet: %d\n";
constexpr const char* kSlaves = " number of points slave: %d\n";
constexpr const char* kMasters = " number of points master: %d\n";
constexpr const char* kInner = " number of inner points: %d\n";
constexpr const char* kExpected = "expected tree branchs: %d\n";
constexpr const char* kUnknownEdges = " number of unknown edges: %d\n";
constexpr const char* kBranches = " number of tree branches: %d\n";
constexpr int kPointIdType = 3;
constexpr int kPointIdCode = 1050019;

// Point labels: explicit values for the interior points and for values of
// 0 and below, union-find sets for the positive labels of the others.
class Labels {
public:
    Labels(int n_points, const std::vector<unsigned char>& interior)
        : node_(n_points, -1), value_(n_points, 0), interior_(interior)
    {
    }

    int get(int p) { return node_[p] < 0 ? value_[p] : root_value_[find(node_[p])]; }

    void set(int p, int v)
    {
        if (interior_[p] || v <= 0) {
            node_[p] = -1;
            value_[p] = v;
        } else {
            node_[p] = root_for(v);
        }
    }

    // Every point outside the interior labelled la takes lb.
    void relabel(int la, int lb)
    {
        if (la >= static_cast<int>(root_of_value_.size()) || root_of_value_[la] < 0)
            return;
        const int ra = root_of_value_[la];
        const int rb = root_for(lb);
        root_of_value_[la] = -1;
        const int keep = size_[ra] > size_[rb] ? ra : rb;
        const int join = keep == ra ? rb : ra;
        parent_[join] = keep;
        size_[keep] += size_[join];
        root_value_[keep] = lb;
        root_of_value_[lb] = keep;
    }

private:
    int find(int x)
    {
        int r = x;
        while (parent_[r] != r)
            r = parent_[r];
        while (parent_[x] != r) {
            const int up = parent_[x];
            parent_[x] = r;
            x = up;
        }
        return r;
    }

    int root_for(int v)
    {
        if (v >= static_cast<int>(root_of_value_.size()))
            root_of_value_.resize(v + 1, -1);
        if (root_of_value_[v] < 0) {
            root_of_value_[v] = static_cast<int>(parent_.size());
            parent_.push_back(root_of_value_[v]);
            size_.push_back(1);
            root_value_.push_back(v);
        }
        return root_of_value_[v];
    }

    std::vector<int> node_;  // per point: union-find node, or -1 (explicit value)
    std::vector<int> value_; // per point: the explicit value
    const std::vector<unsigned char>& interior_;
    std::vector<int> parent_, size_, root_value_;
    std::vector<int> root_of_value_;
};

// Index of every point (its id), checked once against the point list.
int point_span(const fem3d_PointList* points)
{
    int span = 0;
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next) {
        if (p->id < 0)
            throw yException3D(kPointIdType, kPointIdCode, "tree gauge: point id %d is negative",
                               p->id);
        span = p->id + 1 > span ? p->id + 1 : span;
    }
    return span;
}

fem3d_Point* master_point(const fem3d_Point* p)
{
    return p->master ? p->master->point() : nullptr;
}

// Gauges e and, when allowed, its master and slave edges.
void make_tree_edge(fem3d_Edge* e, double* solution, bool propagate)
{
    e->dof_no = -3;
    vd::set_value(solution, e->id, 0.0);
    if (!propagate)
        return;
    if (e->master) {
        fem3d_Edge* m = e->master->edge();
        m->dof_no = -3;
        vd::set_value(solution, m->id, 0.0);
        if (m->slaves.size() >= 2)
            for (fem3d_MatchingEdge* link : m->slaves)
                if (link->edge() != e)
                    link->edge()->dof_no = -3;
    }
    if (!e->slaves.empty())
        e->set_slave_eg_dof(-3);
}

struct Walk {
    Labels& labels;
    int next_label = 1;

    // Point p and its partners take label v (a new component's ends).
    void label_with_partners(fem3d_Point* p, int v)
    {
        labels.set(p->id, v);
        if (fem3d_Point* m = master_point(p))
            labels.set(m->id, v);
        for (const fem3d_MatchingPoint* s : p->slaves)
            labels.set(s->point()->id, v);
    }

    // Point p joins the component v, with its master, the master's other
    // slaves and its own slaves.
    void grow(fem3d_Point* p, int v)
    {
        labels.set(p->id, v);
        if (fem3d_Point* m = master_point(p)) {
            labels.set(m->id, v);
            for (const fem3d_MatchingPoint* s : m->slaves)
                if (s->point() != p)
                    labels.set(s->point()->id, v);
        }
        for (const fem3d_MatchingPoint* s : p->slaves)
            labels.set(s->point()->id, v);
    }

    // Decides edge e (free, not inside the region); true for a tree edge.
    bool visit(fem3d_Edge* e, double* solution)
    {
        fem3d_Point* a = e->p[0];
        fem3d_Point* b = e->p[1];
        const int la = labels.get(a->id), lb = labels.get(b->id);
        if (la == 0 && lb == 0) {
            make_tree_edge(e, solution, true);
            ++next_label;
            label_with_partners(a, next_label);
            label_with_partners(b, next_label);
            return true;
        }
        if ((la == 0 && lb > 0) || (lb == 0 && la > 0)) {
            fem3d_Point* fresh = la == 0 ? a : b;
            make_tree_edge(e, solution, !fresh->self_image);
            grow(fresh, la == 0 ? lb : la);
            return true;
        }
        if (la > 0 && lb > 0 && la != lb) {
            make_tree_edge(e, solution, !a->self_image && !b->self_image);
            labels.relabel(la, lb);
            return true;
        }
        return false;
    }
};

} // namespace

void fem3d_DofList::tree_gauge_generation(fem3d_BndcdList* L)
{
    tree_gauge_generation(L, {});
}

void fem3d_DofList::tree_gauge_generation(fem3d_BndcdList* L,
                                          const std::vector<unsigned char>& seeded)
{
    tree_gauge_generation(L, seeded, GaugeSetUp{});
}

void fem3d_DofList::tree_gauge_generation(fem3d_BndcdList* L,
                                          const std::vector<unsigned char>& seeded,
                                          const GaugeSetUp& done)
{
    fem3d_PointList* points = mesh->points;
    const int span = point_span(points);
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next) {
        p->label = 0;
        p->gauge_region = p->gauge_interior = 0;
    }
    if (!done.dirichlet_points_referenced)
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
            vd::reference_dirichlet_points(L, f);

    // Each piece's label: 1 for the pieces that hold a seeded point (or for
    // the first piece when no point is seeded), the next ones for the rest.
    const vd::FixedPieces pieces(mesh, L, done.separate_fixed_pieces);
    auto is_seeded = [&](const fem3d_Point* p) {
        return p->id >= 0 && p->id < static_cast<int>(seeded.size()) && seeded[p->id];
    };
    std::vector<int> piece_label(static_cast<std::size_t>(pieces.count()), 0);
    bool any_seeded = false;
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        if (is_seeded(p)) {
            any_seeded = true;
            if (pieces.of(p->id) >= 0)
                piece_label[pieces.of(p->id)] = 1;
        }
    int last_label = any_seeded ? 1 : 0;
    for (int& l : piece_label)
        if (l == 0)
            l = ++last_label;

    std::vector<unsigned char> interior(span, 0);
    Labels labels(span, interior);
    int n_dirichlet = 0, n_slave = 0, n_inner = 0, n_master = 0;
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next) {
        for (const fem3d_Dirichlet* c = L ? L->dirichlet.head : nullptr; c != nullptr; c = c->next)
            if (c->id == p->ref) {
                labels.set(p->id, piece_label[pieces.of(p->id)]);
                ++n_dirichlet;
            }
        if (is_seeded(p) && labels.get(p->id) != 1) {
            labels.set(p->id, 1);
            ++n_dirichlet;
        }
        if (p->master)
            ++n_slave;
        else if (p->slaves.empty())
            ++n_inner;
        else
            ++n_master;
    }
    const bool region = done.lorentz_elements;
    for (fem3d_Element* el = region ? mesh->elements->head : nullptr; el != nullptr; el = el->next)
        if (vd::lorentz_eddy(el))
            for (int i = 0; i < 4 && i < el->n_vertices; ++i)
                if (labels.get(el->vertices[i]->id) == 0)
                    el->vertices[i]->gauge_region = el->vertices[i]->gauge_interior = 1;
    for (fem3d_Element* el = region ? mesh->elements->head : nullptr; el != nullptr; el = el->next)
        if (!vd::lorentz_eddy(el))
            for (int i = 0; i < 4 && i < el->n_vertices; ++i)
                el->vertices[i]->gauge_interior = 0;
    int n_excluded = 0;
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next) {
        if (!p->gauge_interior)
            continue;
        interior[p->id] = 1;
        labels.set(p->id, -1);
        if (fem3d_Point* m = master_point(p))
            labels.set(m->id, -1);
        for (const fem3d_MatchingPoint* s : p->slaves)
            labels.set(s->point()->id, -1);
        ++n_excluded;
    }
    std::printf(kExcludedRegion, n_excluded);
    std::printf(kOnDirichlet, n_dirichlet);
    std::printf(kSlaves, n_slave);
    std::printf(kMasters, n_master);
    std::printf(kInner, n_inner);
    std::printf(kExpected, n_inner + n_master);

    Walk walk{labels, last_label > 1 ? last_label : 1};
    int n_unknown = 0, n_branches = 0;
    double* const solution = mesh->edges->solution;
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next) {
        if (region && e->p[0]->gauge_region && e->p[1]->gauge_region) {
            ++n_unknown;
            continue;
        }
        if (e->dof_no != -1)
            continue;
        ++n_unknown;
        n_branches += walk.visit(e, solution);
    }
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
        p->label = labels.get(p->id);
    std::printf(kUnknownEdges, n_unknown);
    std::printf(kBranches, n_branches);
}
