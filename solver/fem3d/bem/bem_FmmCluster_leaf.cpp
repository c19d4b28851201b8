// The unknowns of a leaf and its expansion vectors: per facet maps from
// the facet's unknowns to positions in the leaf's source and target lists,
// the single- and double-layer source moments (one centroid point per
// facet, the tree's one-point rule), the target vectors that evaluate the
// local expansion, and their exchange for a transposed operator. Facet
// unknowns are the facets' positions in the mesh's chain, as the
// boundary-element dof maps number them.
//
// The normal derivative of R_n^k = rho^n Y_n^k comes from the ladder
// relations d/dz R_n^k = sqrt((n-k)(n+k)) R_(n-1)^k,
// (d/dx + i d/dy) R_n^k = s sqrt((n-k)(n-k-1)) R_(n-1)^(k+1) (s = 1 for
// k >= 0, else -1) and (d/dx - i d/dy) R_n^k = s' sqrt((n+k)(n+k-1))
// R_(n-1)^(k-1) (s' = 1 for k <= 0, else -1): no division by sin theta or
// rho, so a centroid on the leaf's axis or at its centre takes the limits.
#include "bem_FmmTree.h"

#include "bem_Matrix.h"
#include "bem_QuadratureRule.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"

#include <algorithm>
#include <cmath>
#include <complex>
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

// g(n, k) = nu . grad R_n^k for n < p, from R (rho^n Y_n^k, n < p).
void normal_derivatives(const double* R, int p, const double nu[3], double* g)
{
    auto at = [&](int n, int k) -> std::complex<double> {
        if (n < 0 || k < -n || k > n)
            return 0.0;
        const int q = n * n + n + k;
        return {R[2 * q], R[2 * q + 1]};
    };
    for (int n = 0; n < p; ++n)
        for (int k = -n; k <= n; ++k) {
            const double dz_c = std::sqrt(static_cast<double>((n - k) * (n + k)));
            const double up_c =
                (k >= 0 ? 1.0 : -1.0) * std::sqrt(static_cast<double>((n - k) * (n - k - 1)));
            const double dn_c =
                (k <= 0 ? 1.0 : -1.0) * std::sqrt(static_cast<double>((n + k) * (n + k - 1)));
            const std::complex<double> dz = dz_c * at(n - 1, k);
            const std::complex<double> up = up_c * at(n - 1, k + 1), dn = dn_c * at(n - 1, k - 1);
            const std::complex<double> dx = 0.5 * (up + dn),
                                       dy = (up - dn) / std::complex<double>(0.0, 2.0);
            const std::complex<double> v = nu[0] * dx + nu[1] * dy + nu[2] * dz;
            const int q = n * n + n + k;
            g[2 * q] = v.real();
            g[2 * q + 1] = v.imag();
        }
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
    const bool double_layer = m->skip_self_terms != 0;
    if (double_layer)
        double_moments.assign(row * static_cast<std::size_t>(n_sources), 0.0);
    std::vector<double> t(row), plain(row), g(row);
    const double a = m->trial_layout.vertex == 1 ? 1.0 / 3.0 : 1.0;
    const bem_LocalMap& map = *source_map;
    for (int i = 0; i < n_facets; ++i) {
        fem3d_Facet* f = facets[static_cast<std::size_t>(i)];
        double x[3];
        rule_point(rule, f, x);
        const double d[3] = {x[0] - center[0], x[1] - center[1], x[2] - center[2]};
        solid_harmonics(*tables, d, p, -1, t.data());
        if (double_layer) {
            solid_harmonics(*tables, d, p, 1, plain.data());
            normal_derivatives(plain.data(), p, f->on, g.data());
        }
        const double w = a * f->area() * rule->weights[0] * m->length_scale;
        for (int k = 0; k < source_per_facet; ++k) {
            const int e =
                map.entries[static_cast<std::size_t>(map.offsets[static_cast<std::size_t>(i)] + k)];
            if (e < 0)
                continue;
            double* out = single_moments.data() + row * static_cast<std::size_t>(e);
            for (std::size_t q = 0; q < row; ++q)
                out[q] += w * t[q];
            if (!double_layer)
                continue;
            // Term (n, j) takes nu . grad R_n^-j.
            double* dl = double_moments.data() + row * static_cast<std::size_t>(e);
            for (int n = 0; n < p; ++n)
                for (int j = -n; j <= n; ++j) {
                    const int to = n * n + n + j, from = n * n + n - j;
                    dl[2 * to] += w * g[2 * from];
                    dl[2 * to + 1] += w * g[2 * from + 1];
                }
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

void bem_FmmCluster::transpose_vectors(bem_Matrix* m)
{
    std::swap(source_per_facet, target_per_facet);
    if (target_map_own != nullptr)
        std::swap(source_map, target_map_own);
    std::swap(n_sources, n_targets);
    std::swap(sources, targets);
    const std::size_t row = static_cast<std::size_t>(2 * n_terms);
    // Row k of a new set is row k of an old one, term (n, j) from (n, -j).
    auto mirrored = [&](const std::vector<double>& in, int rows, double sign) {
        std::vector<double> out(row * static_cast<std::size_t>(rows), 0.0);
        for (int k = 0; k < rows; ++k)
            for (int n = 0; n < p; ++n)
                for (int j = -n; j <= n; ++j) {
                    const std::size_t base = row * static_cast<std::size_t>(k);
                    const std::size_t to = base + 2 * static_cast<std::size_t>(n * n + n + j);
                    const std::size_t from = base + 2 * static_cast<std::size_t>(n * n + n - j);
                    if (from + 1 < in.size()) {
                        out[to] = sign * in[from];
                        out[to + 1] = sign * in[from + 1];
                    }
                }
        return out;
    };
    std::vector<double> new_targets = mirrored(double_moments, n_targets, -1.0);
    std::vector<double> new_sources = mirrored(target_vectors, n_sources, 1.0);
    target_vectors = std::move(new_targets);
    (m->skip_self_terms != 0 ? double_moments : single_moments) = std::move(new_sources);
}
