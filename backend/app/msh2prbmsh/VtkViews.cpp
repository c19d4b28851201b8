// The legacy VTK views. Every view has the same layout: header, POINTS,
// CELLS, CELL_TYPES and one integer cell array; numbers are written with
// printf's "%.16e" and "%d" forms.
#include "VtkViews.h"

#include "detail/text_scan.h"

#include <algorithm>

namespace kor::msh2prbmsh {

using detail::appendInt;

namespace {

// These four are the cell type numbers of the VTK format and must agree with the node count
// written for each cell.
constexpr int kVtkVertex = 1;
constexpr int kVtkLine = 3;
constexpr int kVtkTriangle = 5;
constexpr int kVtkTetra = 10;

void appendHead(std::string& out, std::string_view title, std::size_t points)
{
    out += "# vtk DataFile Version 3.0\n";
    // The title fills the second line of the header, so it must not contain a line feed.
    out += title;
    out += "\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS ";
    appendInt(out, static_cast<std::int64_t>(points));
    out += " double\n";
}

void appendPoint(std::string& out, const node& n)
{
    detail::appendSci16(out, n.X);
    out += ' ';
    detail::appendSci16(out, n.Y);
    out += ' ';
    detail::appendSci16(out, n.Z);
    out += '\n';
}

void appendCellsHeader(std::string& out, std::size_t cells, int nodesPerCell)
{
    out += "CELLS ";
    appendInt(out, static_cast<std::int64_t>(cells));
    out += ' ';
    // The second number is the count of integers in the list that follows, where each cell has its
    // node count and then its nodes: 5 tetrahedra give 5 * (4 + 1) = 25.
    appendInt(out, static_cast<std::int64_t>(cells) * (nodesPerCell + 1));
    out += '\n';
}

void appendCellTypes(std::string& out, std::size_t cells, int type)
{
    out += "CELL_TYPES ";
    appendInt(out, static_cast<std::int64_t>(cells));
    out += '\n';
    // The format wants one type per cell, even though all cells of a view have the same one.
    for (std::size_t i = 0; i < cells; ++i) {
        appendInt(out, type);
        out += '\n';
    }
}

template <class Value>
void appendCellData(std::string& out, std::string_view name, const std::vector<Value>& values)
{
    // The values are matched to the cells by position, so they must come in the order in which the
    // cells were written.
    out += "CELL_DATA ";
    appendInt(out, static_cast<std::int64_t>(values.size()));
    out += "\nSCALARS ";
    out += name;
    out += " int 1\nLOOKUP_TABLE default\n";
    for (const Value& v : values) {
        appendInt(out, static_cast<std::int64_t>(v));
        out += '\n';
    }
}

// A domain view: all nodes in index order, the cells with their domains.
template <class Cell>
std::string writeDomainView(const std::vector<node>& nodes, const std::vector<Cell>& cells,
                            std::string_view title, int type, std::size_t bytesPerCell)
{
    // Taken from the size of the cell's node array, so one template serves triangles and
    // tetrahedra; the VTK type passed in must fit it.
    constexpr int perCell = static_cast<int>(std::tuple_size_v<decltype(Cell::Nodes)>);
    std::string out;
    // An estimate only: a longer text makes the string grow and loses nothing.
    out.reserve(nodes.size() * 48 + cells.size() * bytesPerCell + 128);
    appendHead(out, title, nodes.size());
    for (const node& n : nodes)
        appendPoint(out, n);
    appendCellsHeader(out, cells.size(), perCell);
    for (const Cell& c : cells) {
        appendInt(out, perCell);
        // Node ids are written unchanged as point numbers. This is right only because all nodes
        // are written and each id equals its index.
        for (const std::int64_t v : c.Nodes) {
            out += ' ';
            appendInt(out, v);
        }
        out += '\n';
    }
    appendCellTypes(out, cells.size(), type);
    std::vector<std::int64_t> domains;
    domains.reserve(cells.size());
    for (const Cell& c : cells)
        domains.push_back(c.Domain);
    appendCellData(out, "domainID", domains);
    return out;
}

// A view of keyed cells (faces or lines) with positive references, sorted
// by reference then nodes; points numbered by first appearance.
template <std::size_t K>
ViewText writeKeyedView(const std::vector<node>& nodes,
                        const std::map<std::array<std::int64_t, K>, std::int64_t>& map,
                        std::string_view title, std::string_view arrayName, int type,
                        std::size_t bytesPerCell)
{
    using Cell = std::pair<std::int64_t, std::array<std::int64_t, K>>; // reference, nodes
    std::vector<Cell> cells;
    for (const auto& [key, ref] : map)
        if (ref > 0)
            cells.emplace_back(ref, key);
    // Pairs compare by their first member and then the second, so putting the reference first
    // groups the cells by reference and makes the output order independent of the element order in
    // the file.
    std::sort(cells.begin(), cells.end());
    // Maps a node id to its point number in this view, while the vector below holds the reverse.
    // Cells {4,7} and {4,9} give 4, 7 and 9 the numbers 0, 1 and 2, and nodes used by no cell are
    // not written.
    std::map<std::int64_t, std::int64_t> pointOf;
    std::vector<std::int64_t> order;
    for (const Cell& c : cells)
        for (const std::int64_t v : c.second)
            if (pointOf.emplace(v, static_cast<std::int64_t>(order.size())).second)
                order.push_back(v);
    ViewText view;
    std::string& out = view.Text;
    out.reserve(order.size() * 48 + cells.size() * bytesPerCell + 128);
    appendHead(out, title, order.size());
    // Ids serve as indexes into the nodes here, so the keys must come from a mesh whose references
    // were checked.
    for (const std::int64_t v : order)
        appendPoint(out, nodes[static_cast<std::size_t>(v)]);
    appendCellsHeader(out, cells.size(), static_cast<int>(K));
    for (const Cell& c : cells) {
        appendInt(out, static_cast<std::int64_t>(K));
        for (const std::int64_t v : c.second) {
            out += ' ';
            // Every node of these cells was numbered in the loop above, so the lookup adds no
            // entry.
            appendInt(out, pointOf[v]);
        }
        out += '\n';
    }
    appendCellTypes(out, cells.size(), type);
    std::vector<std::int64_t> refs;
    refs.reserve(cells.size());
    for (const Cell& c : cells)
        refs.push_back(c.first);
    appendCellData(out, arrayName, refs);
    // Tells the caller how many cells were written; with no positive reference it is 0 and the
    // text still has all its sections.
    view.Cells = static_cast<std::int64_t>(cells.size());
    return view;
}

} // namespace

faceKey makeFaceKey(std::int64_t a, std::int64_t b, std::int64_t c)
{
    faceKey k{a, b, c};
    // Sorting gives a face one key whichever element names it: 7, 2, 5 and 5, 7, 2 both become {2,
    // 5, 7}. The turning direction of the corners is lost, so a key says nothing about the side
    // the face looks to.
    std::sort(k.begin(), k.end());
    return k;
}

edgeKey makeEdgeKey(std::int64_t a, std::int64_t b)
{
    // The smaller id goes first, so an edge walked in either direction finds the same map entry.
    return a <= b ? edgeKey{a, b} : edgeKey{b, a};
}

std::string writeResultVTK(const std::vector<node>& nodes, const std::vector<tetElem>& cells)
{
    return writeDomainView(nodes, cells, "KOR msh2prbmsh volume mesh", kVtkTetra, 48);
}

std::string writeResultVTK2D(const std::vector<node>& nodes, const std::vector<triElem>& cells)
{
    return writeDomainView(nodes, cells, "KOR msh2prbmsh 2D domain mesh", kVtkTriangle, 40);
}

ViewText writeBoundaryVTK(const std::vector<node>& nodes, const FaceMap& faces)
{
    return writeKeyedView<3>(nodes, faces, "KOR msh2prbmsh boundary mesh", "facet_refs",
                             kVtkTriangle, 32);
}

ViewText writeLineVTK(const std::vector<node>& nodes, const EdgeMap& edges, std::string_view title,
                      std::string_view arrayName)
{
    return writeKeyedView<2>(nodes, edges, title, arrayName, kVtkLine, 24);
}

ViewText writeEdgeVTK(const std::vector<node>& nodes, const EdgeMap& edges)
{
    return writeLineVTK(nodes, edges, "KOR msh2prbmsh edge mesh", "edge_refs");
}

ViewText writeBoundaryLineVTK(const std::vector<node>& nodes, const EdgeMap& edges)
{
    // Differs from the 3D edge view in title and array name only: in 2D the edges are the
    // boundary, so their array has the same name as that of the 3D boundary faces.
    return writeLineVTK(nodes, edges, "KOR msh2prbmsh 2D boundary mesh", "facet_refs");
}

std::string writePointVTK(const std::vector<node>& nodes, const PointMap& points)
{
    std::string out;
    out.reserve(points.size() * 64 + 128);
    appendHead(out, "KOR mesh point support", points.size());
    // Writes one point per map entry without merging, so two tags on the same node give two points
    // at the same place.
    for (const auto& [tag, index] : points)
        appendPoint(out, nodes[static_cast<std::size_t>(index)]);
    appendCellsHeader(out, points.size(), 1);
    // Each cell is a single vertex that uses its own point, so cell j refers to point j.
    std::int64_t j = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        out += "1 ";
        appendInt(out, j++);
        out += '\n';
    }
    appendCellTypes(out, points.size(), kVtkVertex);
    std::vector<std::int64_t> indexes;
    // Goes through the map in the same order as the points above, so each value lands on its own
    // vertex. The value is the node's index in the mesh; the tag is not written.
    for (const auto& [tag, index] : points)
        indexes.push_back(index);
    appendCellData(out, "node_refs", indexes);
    return out;
}

} // namespace kor::msh2prbmsh
