// The structured test mesh of the Planix benchmarks: a unit square of n x n
// cells split along their rising diagonals (2 n^2 triangles, left and right
// halves domains 0 and 1), built as a mesh reader builds it, up to a stage.
#pragma once

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <array>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace planix_bench {

struct MeshInput {
    std::vector<std::array<double, 2>> xy;
    std::vector<std::array<int, 3>> triangles;
    std::vector<int> domain; // domain number per triangle
};

// A square of n x n cells, each split along its rising diagonal (2 n^2
// triangles); the left and right halves are domains 0 and 1.
inline MeshInput structured_square(int n)
{
    MeshInput in;
    in.xy.reserve(static_cast<std::size_t>(n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            in.xy.push_back({static_cast<double>(i) / n, static_cast<double>(j) / n});
    in.triangles.reserve(2 * static_cast<std::size_t>(n) * n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            const int b = a + 1;
            const int c = a + n + 1;
            const int d = c + 1;
            const int region = 2 * i < n ? 0 : 1;
            in.triangles.push_back({a, b, d});
            in.triangles.push_back({a, d, c});
            in.domain.push_back(region);
            in.domain.push_back(region);
        }
    }
    return in;
}

// How far build_mesh goes: the chained lists only, then the edge list,
// then the neighbour-edge arrays, then the triangles grouped by domain (the
// square's rows alternate between its two domains, so the chain is rebuilt).
enum Stage { kLists = 0, kEdges = 1, kNeighbours = 2, kGrouped = 3 };

// The domain list of the square: domains 0 to count - 1 (the square's own
// halves are 0 and 1).
inline void add_domains(Fem2d_Mesh& mesh, int count = 2)
{
    mesh.domains = new fem2d_DomainList();
    fem2d_DomainList& list = *mesh.domains;
    for (int id = 0; id < count; ++id) {
        auto* d = new fem2d_Domain();
        d->id = id;
        if (list.tail)
            list.tail->link_next(d);
        else
            list.head = d;
        list.tail = d;
        ++list.count;
    }
}

inline std::unique_ptr<Fem2d_Mesh> build_mesh(const MeshInput& in, int stage)
{
    auto mesh = std::make_unique<Fem2d_Mesh>();
    mesh->points = new fem2d_PointList();
    mesh->edges = new fem2d_EdgeList();
    mesh->triangles = new fem2d_TriangleList();

    std::vector<fem2d_Point*> by_id(in.xy.size());
    fem2d_PointList& points = *mesh->points;
    for (std::size_t i = 0; i < in.xy.size(); ++i) {
        auto* p = new fem2d_Point(static_cast<int>(i), in.xy[i][0], in.xy[i][1]);
        (points.tail ? points.tail->next : points.head) = p;
        points.tail = p;
        by_id[i] = p;
    }
    points.count = static_cast<int>(in.xy.size());

    fem2d_TriangleList& triangles = *mesh->triangles;
    for (std::size_t k = 0; k < in.triangles.size(); ++k) {
        auto* t = new fem2d_Triangle();
        t->id = static_cast<int>(k);
        t->domain_index = in.domain[k];
        for (int v = 0; v < 3; ++v) {
            t->points[v] = by_id[in.triangles[k][v]];
            ++t->points[v]->panel_count;
        }
        (triangles.tail ? triangles.tail->next : triangles.head) = t;
        triangles.tail = t;
    }
    triangles.count = static_cast<int>(in.triangles.size());

    if (stage >= kEdges)
        mesh->edges->build_edge_list(mesh->triangles, mesh->points);
    if (stage >= kNeighbours)
        mesh->rebuild_neighbour_edges();
    if (stage >= kGrouped) {
        add_domains(*mesh);
        mesh->domains->group_triangles_by_domain(mesh->triangles);
    }
    return mesh;
}

// Peak resident size of the process so far.
inline double peak_rss_bytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0; // ru_maxrss is in KiB on Linux
}

} // namespace planix_bench
