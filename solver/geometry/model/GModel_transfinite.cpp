// Transfinite (structured) mesh settings handed to gmsh: corner vertices of
// four-sided surfaces and six-sided volumes, node counts of their curves
// from the curve lengths, and corner orders carried from a marked volume to
// its marked neighbours. Lengths and areas are the OpenCASCADE masses of
// the bound shapes. Node counts are numbers of nodes: ceil(L / h) + 1.
//
// setTransfiniteConner (surface): 0, 1 null, 2 not 4 distinct corners.
// setTransfiniteConner (volume): 0, 1 null, 2 no surface of positive area,
// 3 base loop without 4 vertices, 4 base orientation neither 1 nor -1, 5 not
// 8 curves off the base, 6 not 8 corners, 7 a shared surface without 4
// vertices, 8 a neighbour without 8 corners.
// setTransfiniteRegion: 0, 1 null, 2 no corners, 3 a null corner, 4 a
// surface not found, 8 a curve not found.
// setTransfiniteFace: 0, 1 null, 2 no corners, 3 a null corner, 4 more than
// one loop, 5 no loop or an empty loop, 6 no opposite side.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "occ/OCC_Internals.h"

#include "gmsh_model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

inline namespace shapel {

namespace {
constexpr double kNoLength = 1e100;
constexpr double kNoSizeGiven = 1e-10; // sizes at or below it ask for the shortest curve

double mass_of(const GModel& m, int dim, int tag)
{
    double mass = 0.0;
    if (const OCC_Internals* occ = m.getOCCInternals())
        occ->getMass(dim, tag, mass);
    return mass;
}

double length_of(const GEdge* e)
{
    return mass_of(*e->model(), 1, e->tag());
}

int node_count(double length, double h)
{
    return static_cast<int>(std::ceil(length / h)) + 1;
}

bool contains(const std::vector<GEdge*>& v, const GEdge* e)
{
    return std::find(v.begin(), v.end(), e) != v.end();
}

GVertex* other_end(const GEdge* e, const GVertex* v)
{
    return e->getBeginVertex() == v ? e->getEndVertex() : e->getBeginVertex();
}

std::vector<GEdge*> curves_not_on(GEntity* volume, GFace* f)
{
    std::vector<GEdge*> out;
    for (GEdge* e : volume->edges())
        if (!contains(f->edges(), e))
            out.push_back(e);
    return out;
}

std::vector<int> corner_tags(const std::vector<GVertex*>& corners)
{
    std::vector<int> tags;
    for (const GVertex* v : corners)
        tags.push_back(v->tag());
    return tags;
}

void transfinite_curve(GEdge* e, int nodes)
{
    if (e->transfiniteFlag)
        return;
    gridova_detail::gmsh_transfinite_curve(e->tag(), nodes);
    e->transfiniteFlag = true;
}

// The corners of volume `r` carried across its surface f to neighbour n:
// each vertex of f followed along n's curves off f. 0, 7 or 8.
int carry_corners(GRegion* r, GRegion* n, GFace* f)
{
    n->transfiniteCorners.clear();
    const std::vector<GEdge*> a = curves_not_on(r, f);
    const std::vector<GEdge*> b = curves_not_on(n, f);
    const std::vector<GVertex*> shared = f->vertices();
    if (shared.size() != 4)
        return 7;
    std::map<GVertex*, GVertex*> image;
    for (GVertex* v : shared)
        for (GEdge* s : v->adjacentEdges) {
            if (contains(a, s))
                image[other_end(s, v)] = v;
            else if (contains(b, s))
                image[v] = other_end(s, v);
        }
    for (GVertex* c : r->transfiniteCorners)
        if (const auto it = image.find(c); it != image.end())
            n->transfiniteCorners.push_back(it->second);
    return n->transfiniteCorners.size() == 8 ? 0 : 8;
}

// Corners of a volume without any: a base quadrangle (the largest surface)
// in the order its orientation gives, then the far end of each vertical curve.
int volume_corners(GModel& m, GRegion* r)
{
    GFace* base = nullptr;
    double largest = 0.0;
    for (GFace* f : r->faces())
        if (const double area = mass_of(m, 2, f->tag()); area > largest) {
            largest = area;
            base = f;
        }
    if (!base)
        return 2;
    const auto at = std::find(r->boundaryFaces.begin(), r->boundaryFaces.end(), base);
    const std::size_t pos = static_cast<std::size_t>(at - r->boundaryFaces.begin());
    const int o = pos < r->faceSigns.size() ? r->faceSigns[pos] : 0;
    std::vector<GVertex*> loop = base->getVerticesInLoop();
    if (loop.size() != 4)
        return 3;
    if (o == 1)
        std::reverse(loop.begin(), loop.end());
    else if (o != -1)
        return 4;
    r->transfiniteCorners = loop;
    const std::vector<GEdge*> vertical = curves_not_on(r, base);
    if (vertical.size() != 8)
        return 5;
    for (int i = 0; i < 4; ++i) {
        GVertex* c = r->transfiniteCorners[static_cast<std::size_t>(i)];
        for (GEdge* e : c->adjacentEdges)
            if (contains(vertical, e))
                r->transfiniteCorners.push_back(other_end(e, c));
    }
    return 0;
}

// The positions of a face's loop split into the sides of a quadrangle: the
// shortest corner-to-corner curve p, side a, the opposite curve, side b,
// walking the loop cyclically from p.
struct LoopSides {
    std::size_t p = 0, opposite = 0;
    std::vector<std::size_t> a, b;
};

bool split_sides(const std::vector<GEdge*>& loop, const std::set<GVertex*>& corners, LoopSides& s,
                 double& shortest)
{
    const auto corner_to_corner = [&](const GEdge* e) {
        return corners.count(e->getBeginVertex()) && corners.count(e->getEndVertex());
    };
    const std::size_t n = loop.size();
    shortest = kNoLength;
    for (std::size_t i = 0; i < n; ++i)
        if (corner_to_corner(loop[i]))
            if (const double l = length_of(loop[i]); l < shortest) {
                shortest = l;
                s.p = i;
            }
    if (n < 4)
        return false;
    s.a.push_back((s.p + 1) % n);
    std::size_t k = 2;
    for (; k < n; ++k) {
        const std::size_t i = (s.p + k) % n;
        if (corner_to_corner(loop[i])) {
            s.opposite = i;
            break;
        }
        s.a.push_back(i);
    }
    if (k == n)
        return false;
    for (++k; k < n; ++k)
        s.b.push_back((s.p + k) % n);
    return !s.b.empty();
}

// Spreads d more segments over the curves of a side, the first ones first.
void add_segments(std::vector<int>& counts, const std::vector<std::size_t>& side, int d)
{
    const int n = static_cast<int>(side.size());
    for (int j = 0; j < n; ++j)
        counts[side[static_cast<std::size_t>(j)]] += d / n + (j < d % n ? 1 : 0);
}

int segments(const std::vector<int>& counts, const std::vector<std::size_t>& side)
{
    int total = 0;
    for (std::size_t i : side)
        total += counts[i] - 1;
    return total;
}
} // namespace

int GModel::setTransfiniteConner(GFace* face)
{
    if (!face)
        return 1;
    if (!face->transfiniteCorners.empty())
        return 0;
    for (GEdge* e : face->edges()) {
        if (e->faces().size() != 1)
            continue;
        for (GVertex* v : {e->getBeginVertex(), e->getEndVertex()})
            if (v && std::find(face->transfiniteCorners.begin(), face->transfiniteCorners.end(),
                               v) == face->transfiniteCorners.end())
                face->transfiniteCorners.push_back(v);
    }
    return face->transfiniteCorners.size() == 4 ? 0 : 2;
}

int GModel::setTransfiniteConner(GRegion* region)
{
    if (!region)
        return 1;
    if (region->transfiniteCorners.empty())
        if (const int status = volume_corners(*this, region))
            return status;
    if (region->transfiniteCorners.size() != 8)
        return 6;
    std::vector<std::pair<GRegion*, GFace*>> neighbours;
    for (GFace* f : region->faces()) {
        if (!f->adjacentRegion1 || !f->adjacentRegion2)
            continue;
        if (f->adjacentRegion1 == region && f->adjacentRegion2->transfiniteFlag)
            neighbours.emplace_back(f->adjacentRegion2, f);
        else if (f->adjacentRegion2 == region && f->adjacentRegion1->transfiniteFlag)
            neighbours.emplace_back(f->adjacentRegion1, f);
    }
    for (const auto& [n, f] : neighbours)
        if (n->transfiniteCorners.size() != 8)
            if (const int status = carry_corners(region, n, f))
                return status;
    return 0;
}

int GModel::setTransfiniteRegion(GRegion* region, double size)
{
    if (!region)
        return 1;
    const std::vector<GVertex*>& c = region->transfiniteCorners;
    if (c.empty())
        return 2;
    if (c.size() != 8)
        return 0;
    if (std::find(c.begin(), c.end(), nullptr) != c.end())
        return 3;
    double h = size;
    if (h <= kNoSizeGiven) {
        h = kNoLength;
        for (GEdge* e : std::vector<GEdge*>(region->edges()))
            h = std::min(h, length_of(e));
    }
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        GEdge* bottom = region->getEdgeByVertices({c[i], c[j]});
        GEdge* top = region->getEdgeByVertices({c[i + 4], c[j + 4]});
        GEdge* vertical = region->getEdgeByVertices({c[i], c[i + 4]});
        if (!bottom || !top || !vertical)
            return 8;
        const int n = node_count(length_of(bottom), h);
        transfinite_curve(bottom, n);
        transfinite_curve(top, n);
        transfinite_curve(vertical, node_count(length_of(vertical), h));
    }
    const int sides[6][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {3, 2, 6, 7},
                             {0, 3, 7, 4}, {0, 1, 2, 3}, {4, 5, 6, 7}};
    std::vector<std::pair<GFace*, std::vector<GVertex*>>> surfaces;
    for (const auto& side : sides) {
        std::vector<GVertex*> corners;
        for (int k : side)
            corners.push_back(c[static_cast<std::size_t>(k)]);
        GFace* f = region->getFaceByVertices(std::set<GVertex*>(corners.begin(), corners.end()));
        if (!f)
            return 4;
        surfaces.emplace_back(f, corners);
    }
    for (const auto& [f, corners] : surfaces)
        if (!f->transfiniteFlag) {
            gridova_detail::gmsh_transfinite_surface(f->tag(), "Left", corner_tags(corners));
            f->transfiniteFlag = true;
        }
    gridova_detail::gmsh_transfinite_volume(region->tag(), corner_tags(c));
    return 0;
}

int GModel::setTransfiniteFace(GFace* face, double size)
{
    if (!face)
        return 1;
    const std::vector<GVertex*>& corners = face->transfiniteCorners;
    if (corners.empty())
        return 2;
    if (corners.size() != 4)
        return 0;
    if (std::find(corners.begin(), corners.end(), nullptr) != corners.end())
        return 3;
    const std::set<GVertex*> c(corners.begin(), corners.end());
    std::vector<int> cornerTags;
    for (GVertex* v : face->getVerticesInLoop())
        if (c.count(v))
            cornerTags.push_back(v->tag());
    if (face->edgeLoops.size() > 1)
        return 4;
    if (face->edgeLoops.empty())
        return 5;
    std::vector<GEdge*> loop;
    face->edgeLoops.front().getEdges(loop);
    if (loop.empty())
        return 5;
    LoopSides s;
    double shortest = kNoLength;
    if (!split_sides(loop, c, s, shortest))
        return 6;
    int k = 1;
    double h = shortest;
    if (size > kNoSizeGiven) {
        const double lo = length_of(loop[s.opposite]);
        h = std::min(size, lo);
        k = std::max(static_cast<int>(std::ceil(length_of(loop[s.p]) / size)),
                     static_cast<int>(std::ceil(lo / h)));
    }
    std::vector<int> counts(loop.size(), 0);
    counts[s.p] = counts[s.opposite] = k + 1;
    for (const auto* side : {&s.a, &s.b})
        for (std::size_t i : *side)
            counts[i] = node_count(length_of(loop[i]), h);
    const int d = segments(counts, s.b) - segments(counts, s.a);
    if (d > 0)
        add_segments(counts, s.a, d);
    else if (d < 0)
        add_segments(counts, s.b, -d);
    for (std::size_t i = 0; i < loop.size(); ++i)
        gridova_detail::gmsh_transfinite_curve(loop[i]->tag(), counts[i]);
    gridova_detail::gmsh_transfinite_surface(face->tag(), "Right", cornerTags);
    return 0;
}

} // namespace shapel
