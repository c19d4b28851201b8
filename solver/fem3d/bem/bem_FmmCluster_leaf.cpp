// The unknowns of a leaf and its expansion vectors: per facet maps from
// the facet's unknowns to positions in the leaf's source and target lists,
// the single-layer source moments (one centroid point per facet, the
// tree's one-point rule) and the target vectors that evaluate the local
// expansion. Facet unknowns are the facets' positions in the mesh's chain,
// as the boundary-element dof maps number them.
#include "bem_FmmTree.h"

#include "bem_Matrix.h"
#include "bem_QuadratureRule.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"

#include <algorithm>
#include <unordered_map>

namespace {

// The centroid of facet f through the rule's first point.
void rule_point(const bem_QuadratureRule* rule, const fem3d_Facet* f, double x[3])
{
    double v[9];
    copy_triangle_vertices(f, v);
    triangle_point(rule->xi[0], rule->eta[0], v, x);
}

void fill_map(const bem_FmmCluster& c, int per_facet, bem_LocalMap& map)
{
    map.n_facets = c.n_facets;
    map.n_entries = per_facet * c.n_facets;
    map.entries.assign(static_cast<std::size_t>(map.n_entries), -1);
    map.offsets.resize(static_cast<std::size_t>(c.n_facets));
    std::unordered_map<int, int> position;
    for (std::size_t k = 0; k < c.point_unknowns.size(); ++k)
        position.emplace(c.point_unknowns[k], static_cast<int>(k));
    for (int i = 0; i < c.n_facets; ++i) {
        map.offsets[static_cast<std::size_t>(i)] = i * per_facet;
        int* e = map.entries.data() + i * per_facet;
        if (per_facet != 3) {
            e[0] = i;
            continue;
        }
        for (int v = 0; v < 3; ++v) {
            const int u = c.facets[static_cast<std::size_t>(i)]->points[v]->dof_no[0];
            const auto it = u >= 0 ? position.find(u) : position.end();
            e[v] = it != position.end() ? it->second : -1;
        }
    }
}

// The list of one side: point unknowns (nodal) or facet unknowns (constant).
std::vector<int> unknown_list(const bem_FmmCluster& c, const bem_Layout& l)
{
    std::vector<int> out;
    for (int v = 0; v < l.vertex; ++v)
        out.insert(out.end(), c.point_unknowns.begin(), c.point_unknowns.end());
    for (int v = 0; v < l.facet; ++v)
        out.insert(out.end(), c.positions.begin(), c.positions.end());
    return out;
}

} // namespace

void bem_FmmCluster::build_local_maps()
{
    if (source_map == nullptr)
        source_map = std::make_unique<bem_LocalMap>();
    point_unknowns.clear();
    for (const fem3d_Point* q : points)
        if (q->dof_no[0] >= 0)
            point_unknowns.push_back(q->dof_no[0]);
    fill_map(*this, source_per_facet, *source_map);
    if (target_per_facet == source_per_facet) {
        target_map_own.reset();
        return;
    }
    target_map_own = std::make_unique<bem_LocalMap>();
    fill_map(*this, target_per_facet, *target_map_own);
}

void bem_FmmCluster::compute_source_moments(bem_Matrix* m)
{
    sources = unknown_list(*this, m->trial_layout);
    targets = unknown_list(*this, m->test_layout);
    n_sources = static_cast<int>(sources.size());
    n_targets = static_cast<int>(targets.size());
    n_terms = p * p;
    const std::size_t row = static_cast<std::size_t>(2 * n_terms);
    single_moments.assign(row * static_cast<std::size_t>(n_sources), 0.0);
    double_moments.clear();
    std::vector<double> t(row);
    const double a = m->trial_layout.vertex == 1 ? 1.0 / 3.0 : 1.0;
    const bem_LocalMap& map = *source_map;
    for (int i = 0; i < n_facets; ++i) {
        fem3d_Facet* f = facets[static_cast<std::size_t>(i)];
        double x[3];
        rule_point(rule, f, x);
        const double d[3] = {x[0] - center[0], x[1] - center[1], x[2] - center[2]};
        solid_harmonics(*tables, d, p, -1, t.data());
        const double w = a * f->area() * rule->weights[0] * m->length_scale;
        for (int k = 0; k < source_per_facet; ++k) {
            const int e =
                map.entries[static_cast<std::size_t>(map.offsets[static_cast<std::size_t>(i)] + k)];
            if (e < 0)
                continue;
            double* out = single_moments.data() + row * static_cast<std::size_t>(e);
            for (std::size_t q = 0; q < row; ++q)
                out[q] += w * t[q];
        }
    }
}

void bem_FmmCluster::compute_target_vectors(bem_Matrix* m)
{
    const std::size_t row = static_cast<std::size_t>(2 * n_terms);
    target_vectors.assign(row * static_cast<std::size_t>(n_targets), 0.0);
    std::vector<double> t(row);
    const double b = m->test_layout.vertex == 1 ? 1.0 / 3.0 : 1.0;
    const bem_LocalMap& map = *target_map();
    for (int i = 0; i < n_facets; ++i) {
        fem3d_Facet* f = facets[static_cast<std::size_t>(i)];
        double x[3];
        rule_point(rule, f, x);
        const double d[3] = {x[0] - center[0], x[1] - center[1], x[2] - center[2]};
        solid_harmonics(*tables, d, p, 1, t.data());
        const double w = b * f->area() * m->length_scale;
        for (int k = 0; k < target_per_facet; ++k) {
            const int e =
                map.entries[static_cast<std::size_t>(map.offsets[static_cast<std::size_t>(i)] + k)];
            if (e < 0)
                continue;
            double* out = target_vectors.data() + row * static_cast<std::size_t>(e);
            for (std::size_t q = 0; q < row; ++q)
                out[q] += w * t[q];
        }
    }
}

void bem_FmmCluster::copy_target_vectors(bem_Matrix* m)
{
    const std::size_t row = static_cast<std::size_t>(2 * n_terms);
    target_vectors.assign(row * static_cast<std::size_t>(n_targets), 0.0);
    const double s = m->length_scale;
    for (int r = 0; r < n_targets && r < n_sources; ++r) {
        const double* in = single_moments.data() + row * static_cast<std::size_t>(r);
        double* out = target_vectors.data() + row * static_cast<std::size_t>(r);
        for (int n = 0; n < p; ++n)
            for (int k = -n; k <= n; ++k) {
                const int to = n * n + n + k, from = n * n + n - k;
                out[2 * to] = s * in[2 * from];
                out[2 * to + 1] = s * in[2 * from + 1];
            }
    }
}
