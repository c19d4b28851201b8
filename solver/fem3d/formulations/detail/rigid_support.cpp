// The held-solid check of the static elastic solve: see the header. A
// rigid motion u(x) = a + w x (x - c) of a part is held when the fixed
// components, as rows in (a, w), have rank six; the rank is that of their
// 6 x 6 Gram matrix by Cholesky with diagonal pivoting, the lever arms
// scaled by the part's size so that the six columns weigh alike.
#include "formulations/detail/rigid_support.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace voluna::detail {

namespace {

constexpr int kMotions = 6;
// A pivot below this share of the largest diagonal entry is round-off
// (supports on one line leave the summation's error, n 1e-16 at worst for
// n fixed components); a support patch 1e-4 of the part's size across
// still leaves 1e-8 to its rotations.
constexpr double kRankTolerance = 1e-10;
constexpr int kNamedDomains = 6;

using Gram = std::array<std::array<double, kMotions>, kMotions>;

int root_of(std::vector<int>& parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

int rank_of(Gram g)
{
    double largest = 0.0;
    for (int i = 0; i < kMotions; ++i)
        largest = std::max(largest, g[i][i]);
    if (largest <= 0.0)
        return 0;
    std::array<bool, kMotions> used{};
    int rank = 0;
    for (; rank < kMotions; ++rank) {
        int j = -1;
        for (int i = 0; i < kMotions; ++i)
            if (!used[i] && (j < 0 || g[i][i] > g[j][j]))
                j = i;
        if (g[j][j] <= kRankTolerance * largest)
            break;
        used[j] = true;
        for (int i = 0; i < kMotions; ++i)
            for (int k = 0; k < kMotions; ++k)
                if (!used[i] && !used[k])
                    g[i][k] -= g[i][j] * g[j][k] / g[j][j];
    }
    return rank;
}

struct Part {
    double centre[3] = {0.0, 0.0, 0.0};
    double size = 0.0;
    int points = 0;
    Gram gram{};
    std::set<int> domains;
};

std::string domain_names(const std::set<int>& domains)
{
    std::string text;
    int named = 0;
    for (const int d : domains) {
        if (named == kNamedDomains) {
            text += ", ...";
            break;
        }
        text += (named++ ? ", " : "") + std::to_string(d);
    }
    return text;
}

} // namespace

void refuse_unheld_solid(const Fem3d_Mesh* mesh, const char* analysis)
{
    const fem3d_Element* first = mesh->elements ? mesh->elements->head : nullptr;
    int span = 0;
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
        span = std::max(span, p->id + 1);
    // The kept elements' points, joined into parts.
    std::vector<int> parent(span, -1);
    for (const fem3d_Element* el = first; el; el = el->next) {
        if (el->excluded)
            continue;
        for (int i = 0; i < el->n_vertices; ++i) {
            const int v = el->vertices[i]->id;
            if (parent[v] < 0)
                parent[v] = v;
            const int a = root_of(parent, v);
            const int b = root_of(parent, el->vertices[0]->id);
            if (a != b)
                parent[a] = b;
        }
    }
    std::vector<int> part_of(span, -1);
    std::vector<Part> parts;
    for (const fem3d_Element* el = first; el; el = el->next) {
        if (el->excluded || el->n_vertices == 0)
            continue;
        int& index = part_of[root_of(parent, el->vertices[0]->id)];
        if (index < 0) {
            index = static_cast<int>(parts.size());
            parts.emplace_back();
        }
        parts[index].domains.insert(el->domain_id);
    }
    auto part = [&](const fem3d_Point* p) -> Part* {
        return parent[p->id] < 0 ? nullptr : &parts[part_of[root_of(parent, p->id)]];
    };
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
        if (Part* q = part(p)) {
            q->centre[0] += p->x;
            q->centre[1] += p->y;
            q->centre[2] += p->z;
            ++q->points;
        }
    for (Part& q : parts)
        for (double& c : q.centre)
            c /= q.points;
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
        if (Part* q = part(p))
            q->size = std::max(q->size, std::hypot(p->x - q->centre[0], p->y - q->centre[1], p->z - q->centre[2]));
    // Each fixed component adds its row: e_k for the translation, the k-th
    // component of w x d (d the scaled lever arm) for the rotation.
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next) {
        Part* q = part(p);
        if (q == nullptr)
            continue;
        const double h = q->size > 0.0 ? q->size : 1.0;
        const double d[3] = {(p->x - q->centre[0]) / h, (p->y - q->centre[1]) / h, (p->z - q->centre[2]) / h};
        const double rows[3][kMotions] = {{1.0, 0.0, 0.0, 0.0, d[2], -d[1]},
                                          {0.0, 1.0, 0.0, -d[2], 0.0, d[0]},
                                          {0.0, 0.0, 1.0, d[1], -d[0], 0.0}};
        for (int k = 0; k < 3 && k < p->n_dof; ++k) {
            if (p->dof_no[k] >= 0)
                continue;
            for (int i = 0; i < kMotions; ++i)
                for (int j = 0; j < kMotions; ++j)
                    q->gram[i][j] += rows[k][i] * rows[k][j];
        }
    }
    for (const Part& q : parts) {
        const int free_motions = kMotions - rank_of(q.gram);
        if (free_motions == 0)
            continue;
        const std::string domains = domain_names(q.domains);
        const char* noun = q.domains.size() == 1 ? "domain" : "domains";
        std::printf("Error: %s: the solid of %s %s is not held: its fixed displacements leave %d of its 6 rigid "
                    "motions free (no solution exists; a support must lie on the domains the problem keeps)\n",
                    analysis, noun, domains.c_str(), free_motions);
        throw yException3D(kInputErrorType, kBadInputCode,
                           "%s: the solid of %s %s is not held: its fixed displacements leave %d of its 6 rigid "
                           "motions free",
                           analysis, noun, domains.c_str(), free_motions);
    }
}

} // namespace voluna::detail
