// Region parents and terminal sides: one pass fills the face and edge maps,
// one pass walks the cells in file order.
#include "RegionParents.h"

#include "Convert.h"
#include "PrbmshFormat.h"
#include "VtkViews.h"

#include <cmath>
#include <set>

namespace kor::msh2prbmsh {

namespace {

using ParentSets = std::map<std::string, std::set<std::string>>;

// Builds names such as "bc:3" or "point:12"; the prefix keeps equal numbers of different kinds
// apart.
std::string key(const char* kind, std::int64_t n)
{
    return std::string(kind) + ":" + std::to_string(n);
}

template <class Map, class Key> std::int64_t parentRefOf(const Map& m, const Key& k)
{
    const auto it = m.find(k);
    // Zero stands for a missing entry. The maps hold positive references only, so callers can skip
    // whatever is not above zero.
    return it == m.end() ? 0 : it->second;
}

RegionParents sorted(const ParentSets& sets)
{
    RegionParents out;
    // The sets have already removed duplicates and put the parents in text order, not number
    // order: "bc:10" comes before "bc:2".
    for (const auto& [child, parents] : sets)
        out[child] = {parents.begin(), parents.end()};
    return out;
}

Result<RegionParents> parents2D(std::string_view text, const std::set<std::int64_t>& points)
{
    auto mesh = parsePrbmsh2D(text);
    if (mesh.err)
        return {{}, mesh.err};
    // The map is complete before any parent is recorded, because a reference may stand on only one
    // of the triangles sharing an edge. If domain 1 gives the edge reference 4 and its neighbour
    // in domain 2 gives 0, both domains still become parents of "bc:4". Of differing references
    // the later one stays.
    EdgeMap edges;
    for (const triElem& t : mesh.value.Cells)
        for (int k = 0; k < 3; ++k)
            if (t.EdgeRefs[k] > 0)
                edges[makeEdgeKey(t.Nodes[kTriEdges[k][0]], t.Nodes[kTriEdges[k][1]])] =
                    t.EdgeRefs[k];
    ParentSets sets;
    for (const triElem& t : mesh.value.Cells) {
        const std::string d = key("domain", t.Domain);
        // A node gets parents only if the caller asked for it; the others would fill the result
        // with entries nobody requested.
        for (const std::int64_t n : t.Nodes)
            if (points.count(n))
                sets[key("point", n)].insert(d);
        for (int k = 0; k < 3; ++k) {
            const std::int64_t a = t.Nodes[kTriEdges[k][0]], b = t.Nodes[kTriEdges[k][1]];
            const std::int64_t r = parentRefOf(edges, makeEdgeKey(a, b));
            if (r <= 0)
                continue;
            sets[key("bc", r)].insert(d);
            // Both ends of a referenced edge lie on the boundary, so a requested point there gets
            // the boundary as a parent besides its domains.
            for (const std::int64_t n : {a, b})
                if (points.count(n))
                    sets[key("point", n)].insert(key("bc", r));
        }
    }
    return {sorted(sets), Error()};
}

// Collects the positive references of all cells; when a face or edge has several, the last in file
// order stays. Passing null for the edges skips them, as ReadTerminalSides does.
void fillMaps(const PrbmshMesh<tetElem>& mesh, FaceMap& faces, EdgeMap* edges)
{
    for (const tetElem& t : mesh.Cells) {
        for (int k = 0; k < 4; ++k)
            if (t.FacetRefs[k] > 0)
                faces[makeFaceKey(t.Nodes[kTetFaces[k][0]], t.Nodes[kTetFaces[k][1]],
                                  t.Nodes[kTetFaces[k][2]])] = t.FacetRefs[k];
        if (edges)
            for (int k = 0; k < 6; ++k)
                if (t.EdgeRefs[k] > 0)
                    (*edges)[makeEdgeKey(t.Nodes[kTetEdges[k][0]], t.Nodes[kTetEdges[k][1]])] =
                        t.EdgeRefs[k];
    }
}

Result<RegionParents> parents3D(std::string_view text, const std::set<std::int64_t>& points)
{
    auto mesh = parsePrbmsh(text);
    if (mesh.err)
        return {{}, mesh.err};
    FaceMap faces;
    EdgeMap edges;
    // As in 2D, both maps must be complete before the walk, so that an element finds references
    // given only by a neighbour.
    fillMaps(mesh.value, faces, &edges);
    ParentSets sets;
    const auto pointParent = [&](std::int64_t n, const std::string& parent) {
        if (points.count(n))
            sets[key("point", n)].insert(parent);
    };
    for (const tetElem& t : mesh.value.Cells) {
        const std::string d = key("domain", t.Domain);
        for (const std::int64_t n : t.Nodes)
            pointParent(n, d);
        // The domain becomes a parent of each referenced edge of the cell, and that edge a parent
        // of the requested points at its two ends.
        for (int k = 0; k < 6; ++k) {
            const std::int64_t a = t.Nodes[kTetEdges[k][0]], b = t.Nodes[kTetEdges[k][1]];
            const std::int64_t r = parentRefOf(edges, makeEdgeKey(a, b));
            if (r <= 0)
                continue;
            sets[key("edge", r)].insert(d);
            pointParent(a, key("edge", r));
            pointParent(b, key("edge", r));
        }
        for (int k = 0; k < 4; ++k) {
            const std::int64_t f[3] = {t.Nodes[kTetFaces[k][0]], t.Nodes[kTetFaces[k][1]],
                                       t.Nodes[kTetFaces[k][2]]};
            const std::int64_t ref = parentRefOf(faces, makeFaceKey(f[0], f[1], f[2]));
            if (ref <= 0)
                continue;
            const std::string bc = key("bc", ref);
            sets[bc].insert(d);
            for (const std::int64_t n : f)
                pointParent(n, bc);
            // Walks the sides of the face as node pairs (0,1), (1,2) and (2,0), the remainder
            // closing the ring. A referenced edge on a referenced face thus gets the boundary as a
            // parent too.
            for (int e = 0; e < 3; ++e)
                if (const std::int64_t r = parentRefOf(edges, makeEdgeKey(f[e], f[(e + 1) % 3]));
                    r > 0)
                    sets[key("edge", r)].insert(bc);
        }
    }
    return {sorted(sets), Error()};
}

// What is known of one boundary as seen from one domain: its distinct faces, and the centre and
// normal of the largest face so far. The area field holds twice the real area, which is enough for
// comparing.
struct sideRecord {
    TerminalSide side;
    std::set<faceKey> faces;
    double area = 0;
};

using vec3 = std::array<double, 3>;

vec3 sub(const node& a, const node& b)
{
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

} // namespace

Result<RegionParents> ReadRegionParents(std::string_view text, std::int64_t dimension,
                                        const std::vector<std::int64_t>& pointNodes)
{
    const std::set<std::int64_t> points(pointNodes.begin(), pointNodes.end());
    // Any dimension other than 2 is read as 3D.
    return dimension == 2 ? parents2D(text, points) : parents3D(text, points);
}

// Finds the domains that touch every face of a boundary and gives each such side a centre and a
// normal pointing out of the domain. All cells must be visited first, since the test compares face
// counts.
Result<std::vector<TerminalSide>> ReadTerminalSides(std::string_view text)
{
    auto mesh = parsePrbmsh(text);
    if (mesh.err)
        return {{}, mesh.err};
    const auto& nodes = mesh.value.Nodes;
    FaceMap faces;
    fillMaps(mesh.value, faces, nullptr);
    // Sets are used because a face between two tetrahedra is visited twice; counting visits would
    // break the comparison at the end.
    std::map<std::int64_t, std::set<faceKey>> boundaryFaces;
    std::map<std::pair<std::int64_t, std::int64_t>, sideRecord> sides;
    for (const tetElem& t : mesh.value.Cells)
        for (int k = 0; k < 4; ++k) {
            const std::int64_t f[3] = {t.Nodes[kTetFaces[k][0]], t.Nodes[kTetFaces[k][1]],
                                       t.Nodes[kTetFaces[k][2]]};
            const faceKey fk = makeFaceKey(f[0], f[1], f[2]);
            const std::int64_t b = parentRefOf(faces, fk);
            if (b <= 0)
                continue;
            boundaryFaces[b].insert(fk);
            sideRecord& s = sides[{b, t.Domain}];
            s.side.BoundaryID = b;
            s.side.DomainID = t.Domain;
            s.faces.insert(fk);
            // The local corner numbers 0 to 3 add up to 6, so taking off the three of the face
            // leaves the corner opposite: for corners 0, 1 and 3 it is 2.
            const std::int64_t fourth =
                t.Nodes[6 - kTetFaces[k][0] - kTetFaces[k][1] - kTetFaces[k][2]];
            // The parser has checked that every reference is in range and every id equals its
            // index, so the nodes are looked up directly.
            const node &p0 = nodes[f[0]], &p1 = nodes[f[1]], &p2 = nodes[f[2]], &p3 = nodes[fourth];
            const vec3 u = sub(p1, p0), v = sub(p2, p0), w = sub(p3, p0);
            const vec3 n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                            u[0] * v[1] - u[1] * v[0]};
            // The length of the cross product is twice the area of the triangle.
            const double a = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Keeps the first of equally large faces. A face of zero area is skipped as well,
            // since the stored area starts at 0, and this also guards the division by the length
            // below.
            if (s.area >= a)
                continue;
            s.side.Center = {(p0.X + p1.X + p2.X) / 3, (p0.Y + p1.Y + p2.Y) / 3,
                             (p0.Z + p1.Z + p2.Z) / 3};
            // The fourth corner lies on the inner side, so a normal pointing towards it is turned
            // round. For a face (0,0,0), (1,0,0), (0,1,0) and fourth corner (0,0,1) the product is
            // (0,0,1) and its dot product with w is 1, which gives the outward normal (0,0,-1).
            const double sign = n[0] * w[0] + n[1] * w[1] + n[2] * w[2] > 0 ? -1.0 : 1.0;
            s.side.OutwardNormal = {sign * n[0] / a, sign * n[1] / a, sign * n[2] / a};
            s.area = a;
        }
    std::vector<TerminalSide> out;
    for (const auto& [id, s] : sides) // ordered by boundary, then domain
        if (s.area > 0 && s.faces.size() == boundaryFaces[id.first].size())
            out.push_back(s.side);
    return {std::move(out), Error()};
}

} // namespace kor::msh2prbmsh
