/*
 * Produces triangulated spheres as surface-mesh text, returned as a string. Both public functions
 * start from a coarse solid on the unit sphere, refine it with subdivide, and apply radius and
 * centre only while printing. One starts from an icosahedron and takes the reference as an
 * argument; the other starts from an octahedron, can keep a quarter of it or mirror it in z, and
 * writes reference 1.
 */
#include "sphere_surface.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace voluna_test {

namespace {

using Vec = std::array<double, 3>;

Vec on_unit_sphere(const Vec& v)
{
    // The vector must not be zero; midpoints meet this because no facet edge joins opposite
    // points.
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

// Splits every facet into four, level times, the new points pushed out
// onto the unit sphere (each edge's midpoint made once).
void subdivide(std::vector<Vec>& points, std::vector<std::array<int, 3>>& facets, int level)
{
    for (int l = 0; l < level; ++l) {
        // Shared by all facets of one level, so neighbours get the same new point and the surface
        // has no cracks. It starts empty at each level, as the split edges are gone by then.
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            // Neighbouring facets run along their common edge in opposite directions, hence the
            // ordered pair.
            const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
            const auto it = middle.find(key);
            if (it != middle.end())
                return it->second;
            const Vec& p = points[a];
            const Vec& q = points[b];
            // The growing vector may move its storage, so p and q must not be used after this
            // call.
            points.push_back(on_unit_sphere({p[0] + q[0], p[1] + q[1], p[2] + q[2]}));
            const int n = static_cast<int>(points.size()) - 1;
            middle.emplace(key, n);
            return n;
        };
        std::vector<std::array<int, 3>> finer;
        finer.reserve(facets.size() * 4);
        for (const auto& f : facets) {
            const int a = mid(f[0], f[1]), b = mid(f[1], f[2]), c = mid(f[2], f[0]);
            // All four children keep the parent's turning sense, so normals stay on the same side.
            // One level takes the icosahedron from 12 points and 20 facets to 42 and 80.
            finer.push_back({f[0], a, c});
            finer.push_back({f[1], b, a});
            finer.push_back({f[2], c, b});
            finer.push_back({a, b, c});
        }
        facets.swap(finer);
    }
}

} // namespace

std::string sphere_surface_text(double radius, int level, int ref, const double centre[3])
{
    // The golden ratio makes all edges of the icosahedron equal.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Vec> points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                               {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                               {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (Vec& p : points)
        p = on_unit_sphere(p);
    std::vector<std::array<int, 3>> facets = {
        {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
        {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    subdivide(points, facets, level);
    const double zero[3] = {0.0, 0.0, 0.0};
    // A null centre means the origin.
    const double* c = centre ? centre : zero;
    std::string text = "SurfaceMesh\nVersion 2\nNode " + std::to_string(points.size()) + "\n";
    char line[160];
    for (std::size_t k = 0; k < points.size(); ++k) {
        std::snprintf(line, sizeof line, " %zu %.17g %.17g %.17g\n", k,
                      c[0] + radius * points[k][0], c[1] + radius * points[k][1],
                      c[2] + radius * points[k][2]);
        text += line;
    }
    text += "Element " + std::to_string(facets.size()) + "\n";
    for (std::size_t k = 0; k < facets.size(); ++k) {
        std::snprintf(line, sizeof line, " %zu TRI3LIN 0 -1 %d %d %d %d\n", k, facets[k][0],
                      facets[k][1], facets[k][2], ref);
        text += line;
    }
    return text;
}

std::string octahedron_sphere_text(double radius, int level, const double centre[3], bool quarter,
                                   bool mirrored)
{
    // All six points stay in the list for a quarter too, so the facet indices are the same in both
    // cases. The two facets here cover x >= 0, y >= 0, and their cut edges stay exactly in those
    // planes, since midpoints of zero coordinates are zero.
    std::vector<Vec> points = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    std::vector<std::array<int, 3>> facets = {{0, 1, 2}, {0, 5, 1}};
    if (!quarter) {
        const std::vector<std::array<int, 3>> rest = {{1, 3, 2}, {1, 5, 3}, {3, 4, 2},
                                                      {3, 5, 4}, {4, 0, 2}, {4, 5, 0}};
        facets.insert(facets.end(), rest.begin(), rest.end());
    }
    subdivide(points, facets, level);
    // Mirrors in the plane z = 0, not about the centre: with centre z = 2 and radius 1, the top
    // point moves from 3 to -3. Unlike above, centre must not be null.
    const double zs = mirrored ? -1.0 : 1.0;
    std::string text = "SurfaceMesh\nNode " + std::to_string(points.size()) + "\n";
    char line[160];
    for (std::size_t k = 0; k < points.size(); ++k) {
        std::snprintf(line, sizeof line, " %zu %.17g %.17g %.17g\n", k,
                      centre[0] + radius * points[k][0], centre[1] + radius * points[k][1],
                      zs * (centre[2] + radius * points[k][2]));
        text += line;
    }
    text += "Element " + std::to_string(facets.size()) + "\n";
    for (std::size_t k = 0; k < facets.size(); ++k) {
        // A reflection reverses the turning sense, and swapping two nodes restores it: facet (0,
        // 1, 2) with normal along (1, 1, 1) is written as (0, 2, 1), whose mirrored normal is
        // along (1, 1, -1), still outward.
        const int second = mirrored ? facets[k][2] : facets[k][1],
                  third = mirrored ? facets[k][1] : facets[k][2];
        std::snprintf(line, sizeof line, " %zu TRI3LIN 0 -1 %d %d %d 1\n", k, facets[k][0], second,
                      third);
        text += line;
    }
    return text;
}

} // namespace voluna_test
