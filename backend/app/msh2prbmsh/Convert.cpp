// Conversion of gmsh MSH 2 output: nodes renumbered by gmsh id, domain cells
// checked (tags, orientation, duplicates), references gathered into face,
// edge and point maps, then the solver mesh text and its views written.
#include "Convert.h"

#include "detail/text_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <set>

namespace kor::msh2prbmsh {

namespace {

// Turns parsed gmsh records into the solver mesh text, its VTK views and summary lists. The public
// conversions meet in convertParsed, which numbers the nodes, collects the tagged points and then
// takes the 2D or the 3D path. On either path a walk over the elements builds the cells and the
// reference maps, and a fill looks up the sides of the cells in those maps and writes the output.
// The fill has to wait for the whole walk, because a boundary element may stand after the cell it
// bounds. Once numbered, nodes are addressed by position, and NodeIndex is the bridge from gmsh
// ids. Failures come back as Error values and end the conversion.
constexpr std::int64_t kPoint = 15, kLine = 1, kTriangle = 2, kTetra = 4;

std::string str(std::int64_t v)
{
    return std::to_string(v);
}

// Go's %g: the shortest form, in exponent form below 1e-4 and from 1e6 on.
std::string formatG(double x)
{
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "+Inf" : "-Inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    // Zero is given exponent 0 by hand and so prints in fixed form. Otherwise the exponent is read
    // from the text after the e: 1e6 gives "1e+06", hence 6 and exponent form, while 0.0001 gives
    // "1e-04", hence -4 and fixed form.
    const int exp = x == 0 ? 0 : std::stoi(sci.substr(sci.find('e') + 1));
    if (exp < -4 || exp >= 6)
        return sci;
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// gmsh node id -> node index, over the ids sorted ascending.
class NodeIndex {
public:
    // The ids must be strictly ascending and parallel to the node vector, as numberNodes leaves
    // them; find uses binary search and returns the position in this list as the node index.
    explicit NodeIndex(std::vector<std::int64_t> sortedIDs) : ids_(std::move(sortedIDs)) {}
    // The index of a gmsh id, or -1 when no node has it.
    std::int64_t find(std::int64_t id) const
    {
        const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        return it != ids_.end() && *it == id ? it - ids_.begin() : -1;
    }

private:
    std::vector<std::int64_t> ids_;
};

// Both vectors run in parallel: ids[i] is the gmsh id of nodes[i], while nodes[i].ID has been
// overwritten with i.
struct Numbered {
    std::vector<node> nodes; // solver nodes in gmsh id order
    std::vector<std::int64_t> ids;
};

// Sorts by gmsh id and replaces the ids with positions, so gaps vanish: ids 10, 3, 7 become nodes
// 3, 7, 10 with the new ids 0, 1, 2. Two nodes with one id are an error, since an element naming
// that id would be ambiguous.
Result<Numbered> numberNodes(std::vector<node> gmshNodes)
{
    Numbered out;
    out.nodes = std::move(gmshNodes);
    std::stable_sort(out.nodes.begin(), out.nodes.end(),
                     [](const node& a, const node& b) { return a.ID < b.ID; });
    out.ids.reserve(out.nodes.size());
    for (std::size_t i = 0; i < out.nodes.size(); ++i) {
        // The comparison goes against the saved ids, because the ID of the previous node has
        // already been replaced by its position.
        if (!out.ids.empty() && out.nodes[i].ID == out.ids.back())
            return {{}, Error::make("duplicate gmsh node id " + str(out.nodes[i].ID))};
        out.ids.push_back(out.nodes[i].ID);
        out.nodes[i].ID = static_cast<std::int64_t>(i);
    }
    return {std::move(out), Error()};
}

// Maps the physical tag of a point element to its node index. Points without a positive tag are
// skipped before any check, so an untagged point with an unknown node raises no error. When
// several points share a tag, the last one in file order stays.
Error collectPoints(const std::deque<element>& elements, const NodeIndex& index, PointMap& points)
{
    for (const element& e : elements) {
        if (e.Type != kPoint || e.PhysicalTag <= 0)
            continue;
        if (e.Nodes.size() != 1)
            return Error::make("point element " + str(e.ID) + " must contain one node");
        const std::int64_t n = index.find(e.Nodes[0]);
        if (n < 0)
            return Error::make("point element " + str(e.ID) + " references unknown node");
        points[e.PhysicalTag] = n;
    }
    return Error();
}

Error unsupportedError(const std::vector<std::string>& unsupported)
{
    std::string list;
    for (const std::string& s : unsupported)
        list += (list.empty() ? "" : ", ") + s;
    return Error::make("unsupported gmsh element types: " + list);
}

// Keeps one entry per type in the order of first appearance, so many elements of one type add a
// single name to the message.
void noteUnsupported(std::int64_t type, std::vector<std::string>& unsupported)
{
    const std::string name = "type_" + str(type);
    if (std::find(unsupported.begin(), unsupported.end(), name) == unsupported.end())
        unsupported.push_back(name);
}

// Resolves the first `count` gmsh node ids of an element; the first
// unknown one is returned in `unknown` with false.
template <std::size_t N>
bool lookupNodes(const element& e, const NodeIndex& index, std::array<std::int64_t, N>& out,
                 std::int64_t& unknown)
{
    // The element must hold at least N nodes, which the callers check first because this loop does
    // not. Nodes beyond the first N are ignored.
    for (std::size_t k = 0; k < N; ++k) {
        out[k] = index.find(e.Nodes[k]);
        if (out[k] < 0) {
            // This is the gmsh id from the file, not the -1 that find returned, so that a message
            // can name it.
            unknown = e.Nodes[k];
            return false;
        }
    }
    return true;
}

// Gives six times the signed volume, as the determinant of the three edge vectors from the first
// node. Nodes (0,0,0), (1,0,0), (0,1,0), (0,0,1) give 1, a volume of 1/6; swapping two nodes flips
// the sign. The indices must already be resolved, as they address the node vector directly.
double signedVolume6(const std::vector<node>& nodes, const std::array<std::int64_t, 4>& v)
{
    const node& p0 = nodes[static_cast<std::size_t>(v[0])];
    const node& p1 = nodes[static_cast<std::size_t>(v[1])];
    const node& p2 = nodes[static_cast<std::size_t>(v[2])];
    const node& p3 = nodes[static_cast<std::size_t>(v[3])];
    const double a[3] = {p1.X - p0.X, p1.Y - p0.Y, p1.Z - p0.Z};
    const double b[3] = {p2.X - p0.X, p2.Y - p0.Y, p2.Z - p0.Z};
    const double c[3] = {p3.X - p0.X, p3.Y - p0.Y, p3.Z - p0.Z};
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Refuses two cells on the same nodes, whatever their order: the first
// cell in file order that repeats an earlier one is reported with the
// earliest one's domain. Sorted keys of node positions (32-bit ones while
// they fit) keep this at (N + 1) * 4 bytes a cell.
template <std::size_t N, class Position, class Cell>
Error refuseDuplicatesWith(const std::vector<Cell>& cells, const char* kind)
{
    struct Key {
        std::array<Position, N> nodes;
        Position cell;
    };
    // One key per cell, with the cell's position kept beside its nodes so that file order survives
    // the sorting.
    std::vector<Key> keys(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        for (std::size_t k = 0; k < N; ++k)
            keys[i].nodes[k] = static_cast<Position>(cells[i].Nodes[k]);
        // Sorting inside the key makes cells on the same nodes equal whatever their order. It
        // works on a copy, so the cell keeps its own node order and orientation.
        std::sort(keys[i].nodes.begin(), keys[i].nodes.end());
        keys[i].cell = static_cast<Position>(i);
    }
    // Cells on the same nodes become neighbours, the earliest in the file first; the tie on the
    // cell position is what the scan below relies on.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.nodes != b.nodes ? a.nodes < b.nodes : a.cell < b.cell;
    });
    // The cell count serves as "no repeat found", since no cell has that position.
    std::size_t first = 0, repeat = cells.size();
    for (std::size_t i = 1; i < keys.size(); ++i) {
        // Within a group the second entry is the earliest repeat, so later copies need no look.
        // With cells {1,2,3}, {4,5,6}, {6,5,4}, {3,1,2} the groups hold cells 0, 3 and 1, 2; the
        // repeats are 3 and 2, and the smaller one is reported: cell 2 against cell 1. The test i
        // < 2 keeps i - 2 from going below zero.
        const bool secondOfGroup =
            keys[i].nodes == keys[i - 1].nodes && (i < 2 || keys[i - 2].nodes != keys[i].nodes);
        if (secondOfGroup && keys[i].cell < repeat) {
            repeat = keys[i].cell;
            first = keys[i - 1].cell;
        }
    }
    if (repeat == cells.size())
        return Error();
    return Error::make(std::string("duplicate ") + kind + " cell in physical domains " +
                       str(cells[first].Domain) + " and " + str(cells[repeat].Domain));
}

// Chooses the key width. Node indices lie below nodeCount and cell positions below cells.size(),
// so when both limits hold the narrowing casts lose nothing.
template <std::size_t N, class Cell>
Error refuseDuplicates(std::size_t nodeCount, const std::vector<Cell>& cells, const char* kind)
{
    constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    if (nodeCount <= kMax32 && cells.size() < kMax32)
        return refuseDuplicatesWith<N, std::uint32_t>(cells, kind);
    return refuseDuplicatesWith<N, std::uint64_t>(cells, kind);
}

// The edge of a line element: at least two nodes, both known.
Result<edgeKey> lineKey(const element& e, const NodeIndex& index)
{
    std::array<std::int64_t, 2> v{};
    std::int64_t unknown = 0;
    if (e.Nodes.size() < 2)
        return {{}, Error::make("line element " + str(e.ID) + " has fewer than 2 nodes")};
    if (!lookupNodes(e, index, v, unknown))
        return {{}, Error::make("line element " + str(e.ID) + " references unknown node")};
    return {makeEdgeKey(v[0], v[1]), Error()};
}

Error walk3D(const std::deque<element>& elements, const Numbered& numbered, const NodeIndex& index,
             const ConvertChecks& checks, FaceMap& faces, EdgeMap& edges,
             std::vector<tetElem>& tets)
{
    // Unknown types are gathered over the whole walk so that one error can name them all; other
    // failures return at once and therefore come first.
    std::vector<std::string> unsupported;
    for (const element& e : elements) {
        std::int64_t unknown = 0;
        if (e.Type == kLine) {
            const auto key = lineKey(e, index);
            if (key.err)
                return key.err;
            // An untagged line falls back to its elementary id: physical 0 and elementary 12 store
            // 12. A reference of zero or less is not stored, and a later line on the same edge
            // replaces an earlier one.
            if (const std::int64_t r = elementRef(e); r > 0)
                edges[key.value] = r;
        } else if (e.Type == kTriangle) {
            std::array<std::int64_t, 3> v{};
            if (e.Nodes.size() < 3)
                return Error::make("triangle element " + str(e.ID) + " has fewer than 3 nodes");
            if (!lookupNodes(e, index, v, unknown))
                return Error::make("triangle element " + str(e.ID) + " references unknown node");
            if (checks.RequireBoundaryTags && e.PhysicalTag <= 0)
                return Error::make("triangle element " + str(e.ID) + " has physical tag 0");
            // Without the tag check a face with tag 0 still enters the map. Cells read it as 0,
            // just like a missing face, but the face itself is passed on to the boundary view.
            faces[makeFaceKey(v[0], v[1], v[2])] = e.PhysicalTag;
        } else if (e.Type == kTetra) {
            tetElem t;
            if (e.Nodes.size() < 4)
                return Error::make("tet element " + str(e.ID) + " has fewer than 4 nodes");
            if (!lookupNodes(e, index, t.Nodes, unknown))
                return Error::make("tet element " + str(e.ID) + " references unknown node " +
                                   str(unknown));
            const double d = signedVolume6(numbered.nodes, t.Nodes);
            // Written as a negated comparison so that NaN is refused too: d > 0 is false for it.
            // The finite test catches an overflow to infinity.
            if (checks.RefuseInvertedTets && !(d > 0 && std::isfinite(d)))
                return Error::make("non-positive tetrahedral cell " + str(e.ID) +
                                   " in physical domain " + str(e.PhysicalTag) +
                                   " (signed volume: " + formatG(d / 6) + ")");
            if (checks.RequireDomainTags && e.PhysicalTag == 0)
                return Error::make("tet element " + str(e.ID) + " has physical tag 0");
            t.Domain = e.PhysicalTag;
            tets.push_back(t);
        } else if (e.Type != kPoint) {
            noteUnsupported(e.Type, unsupported);
        }
    }
    // Tested before the empty case, so a mesh made of other volume types is told which types it
    // has rather than that it lacks tetrahedra.
    if (!unsupported.empty())
        return unsupportedError(unsupported);
    if (tets.empty())
        return Error::make("msh2 has no tetrahedral volume elements");
    if (checks.RefuseDuplicateCells)
        return refuseDuplicates<4>(numbered.nodes.size(), tets, "tetrahedral");
    return Error();
}

// The 2D counterpart of walk3D: triangles are the cells and lines the boundary. It needs no test
// for an empty result, because convertParsed calls it when a triangle exists, and a triangle
// either becomes a cell or ends the walk with an error.
Error walk2D(const std::deque<element>& elements, const Numbered& numbered, const NodeIndex& index,
             const ConvertChecks& checks, EdgeMap& edges, std::vector<triElem>& tris)
{
    std::vector<std::string> unsupported;
    for (const element& e : elements) {
        std::int64_t unknown = 0;
        if (e.Type == kLine) {
            const auto key = lineKey(e, index);
            if (key.err)
                return key.err;
            if (checks.RequireBoundaryTags && e.PhysicalTag <= 0)
                return Error::make("line boundary element " + str(e.ID) + " has physical tag 0");
            // Here the physical tag is stored as it is, without the fallback to the elementary id
            // that lines have in 3D.
            edges[key.value] = e.PhysicalTag;
        } else if (e.Type == kTriangle) {
            triElem t;
            if (e.Nodes.size() < 3)
                return Error::make("triangle element " + str(e.ID) + " has fewer than 3 nodes");
            if (!lookupNodes(e, index, t.Nodes, unknown))
                return Error::make("triangle element " + str(e.ID) + " references unknown node " +
                                   str(unknown));
            if (checks.RequireDomainTags && e.PhysicalTag == 0)
                return Error::make("triangle domain element " + str(e.ID) + " has physical tag 0");
            t.Domain = e.PhysicalTag;
            tris.push_back(t);
        } else if (e.Type != kPoint) {
            noteUnsupported(e.Type, unsupported);
        }
    }
    if (!unsupported.empty())
        return unsupportedError(unsupported);
    if (checks.RefuseDuplicateCells)
        return refuseDuplicates<3>(numbered.nodes.size(), tris, "triangular");
    return Error();
}

// Zero stands for "no reference"; a side missing from the map and one stored with tag 0 look the
// same to the cell.
template <class Map, class Key> std::int64_t refOf(const Map& map, const Key& key)
{
    const auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// Needs complete maps from walk3D. The references are written into the cells first, because the
// lists made by describeTetMesh are read from them.
Error fill3D(const Numbered& numbered, std::vector<tetElem>& tets, const FaceMap& faces,
             const EdgeMap& edges, const SolverMeshSink& sink, ConversionResult& out)
{
    for (tetElem& t : tets) {
        for (int k = 0; k < 4; ++k)
            t.FacetRefs[k] =
                refOf(faces, makeFaceKey(t.Nodes[kTetFaces[k][0]], t.Nodes[kTetFaces[k][1]],
                                         t.Nodes[kTetFaces[k][2]]));
        for (int k = 0; k < 6; ++k)
            t.EdgeRefs[k] =
                refOf(edges, makeEdgeKey(t.Nodes[kTetEdges[k][0]], t.Nodes[kTetEdges[k][1]]));
    }
    out.Prbmsh = writePrbmsh(numbered.nodes, tets);
    // The sink gets the solver text before the views are built, and an error from it ends the
    // conversion there. An unset sink is skipped.
    if (sink)
        if (Error e = sink(out.Prbmsh))
            return e;
    describeTetMesh(numbered.nodes, tets, faces, edges, out);
    return Error();
}

Error fill2D(const Numbered& numbered, std::vector<triElem>& tris, const EdgeMap& edges,
             const SolverMeshSink& sink, ConversionResult& out)
{
    // Taken before the loop, which overwrites the domains these tags come from.
    const std::vector<std::int64_t> tags = uniqueTriangleDomainIDs(tris);
    for (triElem& t : tris) {
        // Replaces the physical tag by its rank among the sorted tags: with tags 7, 10, 20 a
        // triangle tagged 10 gets domain 1. The search finds an exact match, since the tags were
        // gathered from these same triangles.
        t.Domain = std::lower_bound(tags.begin(), tags.end(), t.Domain) - tags.begin();
        for (int k = 0; k < 3; ++k)
            t.EdgeRefs[k] =
                refOf(edges, makeEdgeKey(t.Nodes[kTriEdges[k][0]], t.Nodes[kTriEdges[k][1]]));
    }
    out.Prbmsh = writePrbmsh2D(numbered.nodes, tris);
    if (sink)
        if (Error e = sink(out.Prbmsh))
            return e;
    describeTriMesh(numbered.nodes, tris, edges, out);
    // Must follow describeTriMesh, which sets DomainTags to the renumbered domains. Afterwards
    // DomainIDs holds 0, 1, 2 and DomainTags the physical tags at the same positions.
    out.DomainTags = tags;
    return Error();
}

// The field callable hands its values to a callback, so a cell can supply one value or several.
// The set gives them back unique and ascending, an order fill2D needs for its binary search. With
// positiveOnly the values 0, 5, 3, 5 become 3, 5.
template <class Cell, class Field>
std::vector<std::int64_t> distinct(const std::vector<Cell>& cells, Field field, bool positiveOnly)
{
    std::set<std::int64_t> values;
    for (const Cell& c : cells)
        field(c, [&](std::int64_t v) {
            if (!positiveOnly || v > 0)
                values.insert(v);
        });
    return {values.begin(), values.end()};
}

} // namespace

// Fills everything in the result that derives from finished cells and maps, but not the solver
// text. The cells must already carry their facet and edge references, or those lists come out
// empty.
void describeTetMesh(const std::vector<node>& nodes, const std::vector<tetElem>& cells,
                     const FaceMap& faces, const EdgeMap& edges, ConversionResult& out)
{
    out.ResultVTK = writeResultVTK(nodes, cells);
    ViewText boundary = writeBoundaryVTK(nodes, faces);
    ViewText edge = writeEdgeVTK(nodes, edges);
    out.BoundaryVTK = std::move(boundary.Text);
    out.BoundaryCellCount = boundary.Cells;
    out.EdgeVTK = std::move(edge.Text);
    out.EdgeCellCount = edge.Cells;
    out.Dimension = 3;
    out.NodeCount = static_cast<std::int64_t>(nodes.size());
    out.TetrahedronCount = static_cast<std::int64_t>(cells.size());
    out.DomainIDs = uniqueDomainIDs(cells);
    // In 3D the domains are still the physical tags, so both lists are equal.
    out.DomainTags = out.DomainIDs;
    out.FacetRefs = uniqueFacetRefs(cells);
    out.EdgeRefs = uniqueEdgeRefs(cells);
}

// Here the edges are the boundary, so the edge view and the edge reference list stay untouched. A
// caller that has renumbered the domains has to set DomainTags itself afterwards.
void describeTriMesh(const std::vector<node>& nodes, const std::vector<triElem>& cells,
                     const EdgeMap& edges, ConversionResult& out)
{
    out.ResultVTK = writeResultVTK2D(nodes, cells);
    ViewText boundary = writeBoundaryLineVTK(nodes, edges);
    out.BoundaryVTK = std::move(boundary.Text);
    out.BoundaryCellCount = boundary.Cells;
    out.Dimension = 2;
    out.NodeCount = static_cast<std::int64_t>(nodes.size());
    out.TriangleCount = static_cast<std::int64_t>(cells.size());
    out.DomainIDs = uniqueTriangleDomainIDs(cells);
    out.DomainTags = out.DomainIDs;
    out.FacetRefs = uniqueTriangleBoundaryRefs(cells);
}

std::int64_t elementRef(const element& e)
{
    return e.PhysicalTag > 0 ? e.PhysicalTag : e.ElementaryID;
}

// Zero and negative domains are kept, unlike in the reference lists, where values of zero or less
// are dropped.
std::vector<std::int64_t> uniqueDomainIDs(const std::vector<tetElem>& cells)
{
    return distinct(
        cells, [](const tetElem& c, auto put) { put(c.Domain); }, false);
}

// Reads the references stored in the cells, not the face map, so the tag of a triangle that bounds
// no cell does not appear.
std::vector<std::int64_t> uniqueFacetRefs(const std::vector<tetElem>& cells)
{
    return distinct(
        cells,
        [](const tetElem& c, auto put) {
            for (auto r : c.FacetRefs)
                put(r);
        },
        true);
}

std::vector<std::int64_t> uniqueEdgeRefs(const std::vector<tetElem>& cells)
{
    return distinct(
        cells,
        [](const tetElem& c, auto put) {
            for (auto r : c.EdgeRefs)
                put(r);
        },
        true);
}

std::vector<std::int64_t> uniqueTriangleDomainIDs(const std::vector<triElem>& cells)
{
    return distinct(
        cells, [](const triElem& c, auto put) { put(c.Domain); }, false);
}

std::vector<std::int64_t> uniqueTriangleBoundaryRefs(const std::vector<triElem>& cells)
{
    return distinct(
        cells,
        [](const triElem& c, auto put) {
            for (auto r : c.EdgeRefs)
                put(r);
        },
        true);
}

// Asks glibc to hand free heap memory back to the system; with other C libraries it does nothing.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

Result<ConversionResult> ConvertCADBound(std::string_view msh2Text)
{
    return convert(msh2Text, ConvertChecks{});
}

// Takes the text by value so that it can be released before the conversion starts; a caller has to
// move its string in to avoid a second copy.
Result<ConversionResult> ConvertCADBoundOwned(std::string msh2Text, const SolverMeshSink& sink)
{
    auto parsed = parseMSH(msh2Text);
    // Swapping with an empty string gives up the buffer, which clear() need not do. The records
    // hold numbers rather than views into the text, so they outlive it.
    std::string().swap(msh2Text); // the records replace the text
    if (parsed.err)
        return {{}, Error::wrap("parse msh", parsed.err)};
    return convertParsed(std::move(parsed.value), ConvertChecks{}, sink);
}

Result<ConversionResult> convert(std::string_view msh2Text, const ConvertChecks& checks)
{
    auto parsed = parseMSH(msh2Text);
    if (parsed.err)
        return {{}, Error::wrap("parse msh", parsed.err)};
    return convertParsed(std::move(parsed.value), checks);
}

Result<ConversionResult> convertParsed(msh2Mesh parsed, const ConvertChecks& checks,
                                       const SolverMeshSink& sink)
{
    auto numbered = numberNodes(std::move(parsed.Nodes));
    if (numbered.err)
        return {{}, numbered.err};
    const NodeIndex index(numbered.value.ids);
    PointMap points;
    // Has to run while the elements still exist, since both paths drop them before writing.
    if (Error e = collectPoints(parsed.Elements, index, points))
        return {{}, e};
    std::deque<element>& elements = parsed.Elements;
    const bool hasTet = std::any_of(elements.begin(), elements.end(),
                                    [](const element& e) { return e.Type == kTetra; });
    const bool hasTri = std::any_of(elements.begin(), elements.end(),
                                    [](const element& e) { return e.Type == kTriangle; });
    ConversionResult out;
    EdgeMap edges;
    // The gmsh elements go once the cells are built from them.
    const auto dropElements = [&] {
        std::deque<element>().swap(elements);
        returnFreedMemory();
    };
    const auto countOf = [&](std::int64_t type) {
        return static_cast<std::size_t>(std::count_if(
            elements.begin(), elements.end(), [&](const element& e) { return e.Type == type; }));
    };
    // A single tetrahedron makes the mesh 3D, and its triangles are then boundary faces. A mesh
    // with neither type also goes the 3D way, where walk3D reports the unsupported types or the
    // lack of tetrahedra.
    if (!hasTet && hasTri) {
        std::vector<triElem> tris;
        tris.reserve(countOf(kTriangle));
        if (Error e = walk2D(elements, numbered.value, index, checks, edges, tris))
            return {{}, e};
        dropElements();
        if (Error e = fill2D(numbered.value, tris, edges, sink, out))
            return {{}, e};
    } else {
        FaceMap faces;
        std::vector<tetElem> tets;
        tets.reserve(countOf(kTetra));
        if (Error e = walk3D(elements, numbered.value, index, checks, faces, edges, tets))
            return {{}, e};
        // The cells hold node indices of their own by now, so the elements can go before the
        // output texts add to the memory in use.
        dropElements();
        if (Error e = fill3D(numbered.value, tets, faces, edges, sink, out))
            return {{}, e};
    }
    if (!points.empty()) {
        out.PointVTK = writePointVTK(numbered.value.nodes, points);
        out.PointNodes = points;
    }
    return {std::move(out), Error()};
}

} // namespace kor::msh2prbmsh
