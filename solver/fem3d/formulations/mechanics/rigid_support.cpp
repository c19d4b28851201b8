// The held-solid check of the static elastic solve: see the header. A
// rigid motion u(x) = a + w x (x - c) of a part is held when the fixed
// components, as rows in (a, w), have rank six. Elements that share a facet
// make one part; parts that meet only at points or edges make a cluster
// whose motions (six a part) are tied where they meet, three rows a shared
// point, and the cluster is held when its rows have full rank. The rank is
// that of the rows' Gram matrix by Cholesky with diagonal pivoting, the
// lever arms scaled by the cluster's size so that the columns weigh alike.
#include "formulations/mechanics/rigid_support.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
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

// A cluster of more parts than this is checked as one rigid part (the
// check of parts meeting at points or edges grows as their count cubed).
constexpr int kMaxJoinedParts = 32;

using Gram = std::vector<double>; // n x n, row-major

int root_of(std::vector<int>& parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void join(std::vector<int>& parent, int a, int b)
{
    a = root_of(parent, a);
    b = root_of(parent, b);
    if (a != b)
        parent[a] = b;
}

int rank_of(Gram g, int n)
{
    double largest = 0.0;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, g[i * n + i]);
    if (largest <= 0.0)
        return 0;
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    int rank = 0;
    for (; rank < n; ++rank) {
        int j = -1;
        for (int i = 0; i < n; ++i)
            if (!used[i] && (j < 0 || g[i * n + i] > g[j * n + j]))
                j = i;
        if (g[j * n + j] <= kRankTolerance * largest)
            break;
        used[j] = true;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k)
                if (!used[i] && !used[k])
                    g[i * n + k] -= g[i * n + j] * g[j * n + k] / g[j * n + j];
    }
    return rank;
}

// A cluster of parts that meet at points or edges (one part when they do
// not), its parts numbered from 0.
struct Cluster {
    double centre[3] = {0.0, 0.0, 0.0};
    double size = 0.0;
    int points = 0;
    int parts = 0;
    Gram gram;
    std::set<int> domains;
};

using MotionRow = std::array<double, kMotions>;
using MotionRows = std::array<MotionRow, 3>;

// The rows of point p's displacement components in a part's motion (a, w)
// about the cluster's centre, the lever arm d scaled by its size: e_k for
// the translation, the k-th component of w x d.
MotionRows motion_rows(const Cluster& q, const fem3d_Point* p)
{
    const double h = q.size > 0.0 ? q.size : 1.0;
    const double d[3] = {(p->x - q.centre[0]) / h, (p->y - q.centre[1]) / h,
                         (p->z - q.centre[2]) / h};
    return {{{1.0, 0.0, 0.0, 0.0, d[2], -d[1]},
             {0.0, 1.0, 0.0, -d[2], 0.0, d[0]},
             {0.0, 0.0, 1.0, d[1], -d[0], 0.0}}};
}

// Adds row (over parts a and b's columns: +row on a's, -row on b's; b < 0
// none) to the cluster's Gram matrix.
void add_row(Cluster& c, const MotionRow& row, int a, int b)
{
    const int n = kMotions * c.parts;
    for (int i = 0; i < kMotions; ++i)
        for (int j = 0; j < kMotions; ++j) {
            const double v = row[i] * row[j];
            c.gram[(a * kMotions + i) * n + a * kMotions + j] += v;
            if (b < 0)
                continue;
            c.gram[(b * kMotions + i) * n + b * kMotions + j] += v;
            c.gram[(a * kMotions + i) * n + b * kMotions + j] -= v;
            c.gram[(b * kMotions + i) * n + a * kMotions + j] -= v;
        }
}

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

std::string unheld_solid(const Fem3d_Mesh* mesh, const char* analysis)
{
    std::vector<const fem3d_Element*> kept;
    for (const fem3d_Element* el = mesh->elements ? mesh->elements->head : nullptr; el;
         el = el->next)
        if (!el->excluded && el->n_vertices > 0)
            kept.push_back(el);
    int span = 0;
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
        span = std::max(span, p->id + 1);
    // Clusters: the kept elements' points joined through their elements.
    std::vector<int> parent(span, -1);
    for (const fem3d_Element* el : kept)
        for (int i = 0; i < el->n_vertices; ++i) {
            const int v = el->vertices[i]->id;
            if (parent[v] < 0)
                parent[v] = v;
            join(parent, v, el->vertices[0]->id);
        }
    // Parts: the kept elements joined through their shared facets (all one
    // part where an element has no facets).
    std::vector<int> element_parent(kept.size());
    bool faceted = true;
    for (std::size_t e = 0; e < kept.size(); ++e) {
        element_parent[e] = static_cast<int>(e);
        faceted = faceted && kept[e]->facets;
    }
    if (faceted) {
        // An element's place among the kept, by its address.
        std::vector<std::pair<const fem3d_Element*, int>> place;
        place.reserve(kept.size());
        for (std::size_t e = 0; e < kept.size(); ++e)
            place.emplace_back(kept[e], static_cast<int>(e));
        std::sort(place.begin(), place.end());
        const auto place_of = [&place](const fem3d_Element* el) {
            const auto at = std::lower_bound(place.begin(), place.end(), std::pair{el, -1});
            return at != place.end() && at->first == el ? at->second : -1;
        };
        for (std::size_t e = 0; e < kept.size(); ++e)
            for (int f = 0; f < kept[e]->n_facets; ++f) {
                const fem3d_Facet* facet = kept[e]->facets[f];
                if (!facet)
                    continue;
                for (const fem3d_Element* other : facet->elem) {
                    const int o = other && other != kept[e] ? place_of(other) : -1;
                    if (o >= 0)
                        join(element_parent, static_cast<int>(e), o);
                }
            }
    } else {
        for (std::size_t e = 0; e < kept.size(); ++e)
            element_parent[e] = 0;
    }
    // Each cluster's parts, numbered in order of meeting.
    std::vector<int> cluster_of(span, -1);
    std::vector<Cluster> clusters;
    std::vector<int> part_number(kept.size(), -1);
    std::vector<int> element_cluster(kept.size());
    for (std::size_t e = 0; e < kept.size(); ++e) {
        int& c = cluster_of[root_of(parent, kept[e]->vertices[0]->id)];
        if (c < 0) {
            c = static_cast<int>(clusters.size());
            clusters.emplace_back();
        }
        element_cluster[e] = c;
        clusters[c].domains.insert(kept[e]->domain_id);
        int& part = part_number[root_of(element_parent, static_cast<int>(e))];
        if (part < 0)
            part = clusters[c].parts++;
    }
    for (Cluster& c : clusters) {
        if (c.parts > kMaxJoinedParts)
            c.parts = 1;
        c.gram.assign(static_cast<std::size_t>(kMotions * c.parts) * kMotions * c.parts, 0.0);
    }
    const auto part_of_element = [&](std::size_t e) {
        const Cluster& c = clusters[element_cluster[e]];
        return c.parts == 1 ? 0 : part_number[root_of(element_parent, static_cast<int>(e))];
    };
    // Each point's first part, and the others that meet it.
    std::vector<int> first_part(span, -1);
    std::vector<std::pair<int, int>> meetings; // point, another part
    for (std::size_t e = 0; e < kept.size(); ++e) {
        const int part = part_of_element(e);
        for (int i = 0; i < kept[e]->n_vertices; ++i) {
            const int v = kept[e]->vertices[i]->id;
            if (first_part[v] < 0)
                first_part[v] = part;
            else if (first_part[v] != part)
                meetings.emplace_back(v, part);
        }
    }
    std::sort(meetings.begin(), meetings.end());
    meetings.erase(std::unique(meetings.begin(), meetings.end()), meetings.end());
    const auto cluster = [&](const fem3d_Point* p) -> Cluster* {
        return parent[p->id] < 0 ? nullptr : &clusters[cluster_of[root_of(parent, p->id)]];
    };
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
        if (Cluster* q = cluster(p)) {
            q->centre[0] += p->x;
            q->centre[1] += p->y;
            q->centre[2] += p->z;
            ++q->points;
        }
    for (Cluster& q : clusters)
        for (double& c : q.centre)
            c /= q.points;
    std::vector<const fem3d_Point*> point_by_id(span, nullptr);
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
        if (Cluster* q = cluster(p)) {
            q->size = std::max(
                q->size, std::hypot(p->x - q->centre[0], p->y - q->centre[1], p->z - q->centre[2]));
            point_by_id[p->id] = p;
        }
    // Each fixed component adds its row on the point's first part, each
    // meeting three rows that tie the two parts' motions there.
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next) {
        Cluster* q = cluster(p);
        if (q == nullptr)
            continue;
        const MotionRows rows = motion_rows(*q, p);
        for (int k = 0; k < 3 && k < p->n_dof; ++k)
            if (p->dof_no[k] < 0)
                add_row(*q, rows[k], first_part[p->id], -1);
    }
    for (const auto& [v, part] : meetings) {
        const fem3d_Point* p = point_by_id[v];
        Cluster* q = p ? cluster(p) : nullptr;
        if (q == nullptr || q->parts == 1)
            continue;
        const MotionRows rows = motion_rows(*q, p);
        for (int k = 0; k < 3; ++k)
            add_row(*q, rows[k], first_part[v], part);
    }
    for (const Cluster& q : clusters) {
        const int motions = kMotions * q.parts;
        const int free_motions = motions - rank_of(q.gram, motions);
        if (free_motions == 0)
            continue;
        const std::string domains = domain_names(q.domains);
        const char* noun = q.domains.size() == 1 ? "domain" : "domains";
        const std::string what =
            q.parts == 1 ? "its fixed displacements leave " + std::to_string(free_motions) +
                               " of its 6 rigid motions free"
                         : "its fixed displacements and the points or edges where its " +
                               std::to_string(q.parts) + " parts meet leave " +
                               std::to_string(free_motions) + " of their " +
                               std::to_string(motions) + " rigid motions free";
        return std::string(analysis) + ": the solid of " + noun + " " + domains +
               " is not held: " + what;
    }
    return {};
}

void refuse_unheld(const std::string& message)
{
    if (message.empty())
        return;
    std::printf(
        "Error: %s (no solution exists; a support must lie on the domains the problem keeps)\n",
        message.c_str());
    throw yException3D(kInputErrorType, kBadInputCode, "%s", message.c_str());
}

void refuse_unheld_solid(const Fem3d_Mesh* mesh, const char* analysis)
{
    refuse_unheld(unheld_solid(mesh, analysis));
}

} // namespace voluna::detail
