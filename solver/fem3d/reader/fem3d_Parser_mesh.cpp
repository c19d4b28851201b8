// The .prbmsh and keyword mesh readers: node and element sections, the
// facet and edge reference tables, node ordering with references carried
// along, and the edge and facet construction of the mesh. Node numbers
// must follow on from the first one and element numbers likewise, the
// "Node" section must come first, and every node reference must lie inside
// the node section; anything else is refused before a pointer is formed.
#include "fem3d_Parser.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "yException3D.h"

#include "detail/element_tables.h"
#include "detail/mesh_text.h"
#include "detail/prefetch.h"
#include "reader/detail/surface_mesh.h"
#include "reader/parser_words.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vd = voluna::detail;

namespace {

constexpr int kStructureType = vd::kTextErrorType;
constexpr int kStructureCode = vd::kMeshStructureCode;
constexpr int kRefColumns = 6;
constexpr int kMaxVertices = 8; // a hexahedron's
constexpr const char* kPointOutOfRange = "Build_tetra_list error! Point out of range.";
constexpr int kBadMeshType = 1;
constexpr int kBadMeshCode = 1;
constexpr const char* kNoPoints = "no points";

// Edge-reference columns (01, 02, 12, 03, 13, 23) exchanged when two
// tetrahedron nodes swap places.
constexpr int kEdgeColumnSwaps[4][4][2][2] = {
    {{}, {{1, 2}, {3, 4}}, {{0, 2}, {3, 5}}, {{0, 4}, {1, 5}}},
    {{}, {}, {{0, 1}, {4, 5}}, {{0, 3}, {2, 5}}},
    {{}, {}, {}, {{1, 3}, {2, 4}}},
    {},
};

// Six columns of one int per element, zero-filled, with the column
// pointers the reader's interfaces take.
class RefTable {
public:
    explicit RefTable(int rows) : values_(static_cast<std::size_t>(kRefColumns) * rows, 0)
    {
        for (int c = 0; c < kRefColumns; ++c)
            columns_[c] = values_.data() + static_cast<std::size_t>(c) * rows;
    }
    int** columns() { return columns_; }
    // The nonzero entries as (first id + row, column, value).
    std::vector<std::array<int, 3>> nonzero(int first_id) const
    {
        std::vector<std::array<int, 3>> out;
        const std::size_t rows = values_.size() / kRefColumns;
        for (int c = 0; c < kRefColumns; ++c)
            for (std::size_t r = 0; r < rows; ++r)
                if (const int v = values_[c * rows + r]; v != 0)
                    out.push_back({first_id + static_cast<int>(r), c, v});
        return out;
    }

private:
    std::vector<int> values_;
    int* columns_[kRefColumns] = {};
};

[[noreturn]] void point_out_of_range(int number, int first, std::size_t count)
{
    std::printf("%s\n", kPointOutOfRange);
    throw yException3D(kBadMeshType, kBadMeshCode, "%s node %d is not among the nodes %d to %ld",
                       kPointOutOfRange, number, first,
                       static_cast<long>(first) + static_cast<long>(count) - 1);
}

// A coordinate that is not a finite number would reach the solve as NaN.
void require_finite_coordinates(int number, const double (&xyz)[3])
{
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(xyz[axis]))
            vd::mesh_fail(vd::kNoDoubleType, vd::kNoDoubleCode,
                          "node %d: its %c coordinate %g is not a finite number", number,
                          "xyz"[axis], xyz[axis]);
}

// Runs read; a yException3D it throws is thrown again naming the line of
// text where it stopped ("line N: ", the line after the last when the text
// ended), unless its message names a line already.
template <class Read> void naming_the_line(const vd::MeshText& text, Read read)
{
    try {
        read();
    } catch (const yException3D& e) {
        if (e.message.starts_with("line "))
            throw;
        if (text.at_end())
            throw yException3D(e.type, e.code, "line %d (the file has %d lines): %s",
                               text.line_number() + 1, text.line_number(), e.message.c_str());
        throw yException3D(e.type, e.code, "line %d: %s", text.line_number(), e.message.c_str());
    }
}

// Node lines into a new point list; numbers must run on from the first.
void read_node_lines(Fem3d_Mesh* mesh, vd::MeshText& text, int count)
{
    auto* points = new fem3d_PointList;
    if (mesh->points) {
        mesh->points->delete_point_list();
        delete mesh->points;
    }
    mesh->points = points;
    std::string_view line;
    int first_number = 0;
    for (int k = 0; k < count; ++k) {
        if (!text.next(line))
            line = std::string_view();
        vd::Words words(line);
        words.skip_lone_brace();
        const int number = vd::line_integer(words);
        const double x = vd::line_double(words), y = vd::line_double(words),
                     z = vd::line_double(words);
        require_finite_coordinates(number, {x, y, z});
        if (k == 0)
            first_number = number;
        else if (number != first_number + k)
            vd::mesh_fail(kStructureType, kStructureCode,
                          "line %d: node %d where node %d must follow", text.line_number(), number,
                          first_number + k);
        auto* p = new fem3d_Point;
        p->id = number;
        p->set_coor(x, y, z);
        (points->tail ? points->tail->next : points->head) = p;
        points->tail = p;
        vd::grow_bounding_box(mesh, x, y, z, k == 0);
    }
    points->count = count;
    std::printf(" xmin=%g, xmax=%g, ymin=%g, ymax=%g, zmin=%g, zmax=%g\n", mesh->xmin(),
                mesh->xmax(), mesh->ymin(), mesh->ymax(), mesh->zmin(), mesh->zmax());
    std::printf(" feature_size=%g\n", mesh->feature_size());
}

// The points of the mesh by position in the list, and the first id.
std::vector<fem3d_Point*> point_positions(const Fem3d_Mesh* mesh, int& base)
{
    std::vector<fem3d_Point*> positions;
    if (mesh->points == nullptr)
        vd::mesh_fail(kStructureType, kStructureCode,
                      "an Element or Edge section before the Node section");
    positions.reserve(mesh->points->count);
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
        positions.push_back(p);
    base = positions.empty() ? 0 : positions.front()->id;
    return positions;
}

fem3d_Point* point_at(const std::vector<fem3d_Point*>& positions, int base, int number)
{
    const long position = static_cast<long>(number) - base;
    if (number < 0 || position < 0 || position >= static_cast<long>(positions.size()))
        point_out_of_range(number, base, positions.size());
    return positions[position];
}

// The shape record takes the element's number. Its centre is made on
// request (fem3d_Element::get_center_point): as a full point record it
// would hold more than the element and its shape together.
void set_shape_id(fem3d_Element* el)
{
    if (el->tetra)
        el->tetra->id = el->id;
    else if (el->prism)
        el->prism->id = el->id;
    else
        el->hexa->id = el->id;
}

// A "Node <n>" or "Element <m>" header's count, refused unless positive.
int node_section_count(vd::Words& words)
{
    const int n = vd::header_count(words);
    if (n <= 0)
        throw yException3D(kBadMeshType, kBadMeshCode, "%s", kNoPoints);
    return n;
}

int element_section_count(vd::Words& words, const vd::MeshText& text)
{
    const int m = vd::header_count(words);
    if (m <= 0)
        vd::mesh_fail(kStructureType, kStructureCode, "line %d: Element count %d must be positive",
                      text.line_number(), m);
    return m;
}

// Element lines into a new element list, with the facet references (and,
// from version 2 on, the edge references) at each element's position.
void read_element_lines(Fem3d_Mesh* mesh, vd::MeshText& text, int count, int** facet_refs,
                        int** edge_refs)
{
    int base = 0;
    const std::vector<fem3d_Point*> positions = point_positions(mesh, base);
    auto* elements = new fem3d_ElementList;
    if (mesh->elements) {
        mesh->elements->delete_element_list();
        delete mesh->elements;
    }
    mesh->elements = elements;
    const bool with_edges = mesh->version > 1 && edge_refs != nullptr;
    std::string_view line;
    int first_number = 0;
    for (int k = 0; k < count; ++k) {
        if (!text.next(line))
            line = std::string_view();
        vd::Words words(line);
        words.skip_first_char();
        words.skip_lone_brace();
        const int number = vd::line_integer(words);
        if (k == 0)
            first_number = number;
        else if (number != first_number + k)
            vd::mesh_fail(kStructureType, kStructureCode,
                          "line %d: element %d where element %d must follow", text.line_number(),
                          number, first_number + k);
        std::string_view word;
        words.next(word);
        const int kind = vd::element_kind(word);
        const auto& table = vd::kKindTables[kind];
        const int domain = vd::line_integer(words);
        fem3d_Point* vertices[kMaxVertices];
        for (int i = 0; i < table.n_vertices; ++i)
            vertices[i] = point_at(positions, base, vd::line_integer(words));
        for (int j = 0; j < table.n_facets; ++j) {
            const int ref = vd::line_integer(words);
            if (facet_refs)
                facet_refs[j][k] = ref;
        }
        if (with_edges)
            for (int j = 0; j < table.n_edges; ++j) {
                const int ref = vd::line_integer(words);
                if (j < kRefColumns) // prisms and hexahedra carry more; only tetrahedra use them
                    edge_refs[j][k] = ref;
            }
        // Chained only once its whole line was read: a refused line leaves
        // no element without its nodes for a later step to walk.
        auto* el = new fem3d_Element;
        el->make_shape(kind);
        el->id = number;
        set_shape_id(el);
        el->domain_id = domain;
        std::copy(vertices, vertices + table.n_vertices, el->vertices);
        (elements->tail ? elements->tail->next : elements->head) = el;
        elements->tail = el;
        ++elements->count;
    }
}

void swap_columns(int** table, int a, int b, int row)
{
    if (table)
        std::swap(table[a][row], table[b][row]);
}

// Selection sort of the first n nodes by id; each swap carries the
// columns of the facets opposite the two nodes along, and for tetrahedra
// the edge columns. A prism sorts its bottom triangle and moves each top
// node with the bottom node below it, so the element keeps its shape; its
// quadrilateral facet opposite bottom node a is facet 4 - a.
void order_nodes(fem3d_Element* el, int n, int row, int** facet_refs, int** edge_refs)
{
    const bool prism = el->kind == 1;
    const int opposite = prism ? 4 : 3;
    for (int a = 0; a + 1 < n; ++a) {
        int b = a;
        for (int j = a + 1; j < n; ++j)
            if (el->vertices[j]->id < el->vertices[b]->id)
                b = j;
        if (b == a)
            continue;
        std::swap(el->vertices[a], el->vertices[b]);
        if (prism)
            std::swap(el->vertices[a + 3], el->vertices[b + 3]);
        swap_columns(facet_refs, opposite - a, opposite - b, row);
        if (edge_refs && el->kind == 0)
            for (const auto& pair : kEdgeColumnSwaps[a][b])
                swap_columns(edge_refs, pair[0], pair[1], row);
    }
}

} // namespace

void fem3d_Parser::element_numbering_order(int** facet_refs, int** edge_refs, int version)
{
    int row = 0;
    const fem3d_Element* ahead = vd::vertex_lookahead_start(mesh->elements->head);
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next, ++row) {
        vd::prefetch_vertices(ahead);
        if (el->kind == 0)
            order_nodes(el, 4, row, facet_refs, version > 1 ? edge_refs : nullptr);
        else if (el->kind == 1)
            order_nodes(el, 3, row, facet_refs, nullptr);
    }
}

void fem3d_Parser::element_numbering_order()
{
    element_numbering_order(nullptr, nullptr, 1);
}

void fem3d_Parser::assign_facet_ref(int** facet_refs)
{
    int row = 0;
    for (fem3d_Element* el = mesh->elements->head; el != nullptr; el = el->next, ++row)
        for (int j = 0; j < el->n_facets; ++j)
            if (facet_refs[j][row] != 0)
                el->facets[j]->ref = facet_refs[j][row];
}

void fem3d_Parser::read_nodes(FILE* file, int count)
{
    vd::MeshText text(file, vd::MeshText::Mode::stream, true);
    read_node_lines(mesh, text, count);
}

void fem3d_Parser::read_elements(FILE* file, int count, int** facet_refs, int** edge_refs)
{
    vd::MeshText text(file, vd::MeshText::Mode::stream, true);
    read_element_lines(mesh, text, count, facet_refs, edge_refs);
}

namespace {

// The elements of an all-tetrahedron list in list order, and their vertex
// ids, four per element: read once for the edge count and the facets.
struct TetraIds {
    std::vector<fem3d_Element*> order;
    std::vector<int> vertex_ids;
};

TetraIds tetra_ids(const fem3d_ElementList& elements)
{
    TetraIds ids;
    const auto count = static_cast<std::size_t>(std::max(elements.count, 0));
    ids.order.reserve(count);
    ids.vertex_ids.reserve(4 * count);
    const fem3d_Element* ahead = vd::vertex_lookahead_start(elements.head);
    for (fem3d_Element* el = elements.head; el != nullptr; el = el->next) {
        vd::prefetch_vertices(ahead);
        ids.order.push_back(el);
        for (int m = 0; m < 4; ++m)
            ids.vertex_ids.push_back(el->vertices[m]->id);
    }
    return ids;
}

// The distinct vertex pairs of the tetrahedra with these vertex ids: the
// count of the edge list its builder would make, without its records. The
// pairs are bucketed by their lower point id, each bucket sorted.
int count_tetra_edges(const std::vector<int>& vertex_ids)
{
    if (vertex_ids.empty())
        return 0;
    const int largest = *std::max_element(vertex_ids.begin(), vertex_ids.end());
    std::vector<int> start(static_cast<std::size_t>(largest) + 2, 0);
    const auto& table = vd::kKindTables[0];
    const auto pair = [&](std::size_t row, int k) {
        const int a = vertex_ids[4 * row + static_cast<std::size_t>(table.edge_vertices[k][0])];
        const int b = vertex_ids[4 * row + static_cast<std::size_t>(table.edge_vertices[k][1])];
        return std::pair<int, int>(std::min(a, b), std::max(a, b));
    };
    const std::size_t rows = vertex_ids.size() / 4;
    for (std::size_t row = 0; row < rows; ++row)
        for (int k = 0; k < table.n_edges; ++k)
            ++start[static_cast<std::size_t>(pair(row, k).first) + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<int> upper(static_cast<std::size_t>(start.back()));
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t row = 0; row < rows; ++row)
        for (int k = 0; k < table.n_edges; ++k) {
            const auto [a, b] = pair(row, k);
            upper[static_cast<std::size_t>(fill[static_cast<std::size_t>(a)]++)] = b;
        }
    int count = 0;
    for (std::size_t a = 0; a + 1 < start.size(); ++a) {
        const auto first = upper.begin() + start[a];
        const auto last = upper.begin() + start[a + 1];
        std::sort(first, last);
        count += static_cast<int>(std::unique(first, last) - first);
    }
    return count;
}

// One side of a tetrahedron: its point ids ascending and its place,
// 4 x element position + side.
struct KeptSide {
    int a, b, c;
    int place;
};

bool side_before(const KeptSide& x, const KeptSide& y)
{
    return std::tie(x.a, x.b, x.c, x.place) < std::tie(y.a, y.b, y.c, y.place);
}

// The point ids of side s of the tetrahedron with vertex ids v, ascending.
std::array<int, 3> side_ids(const int v[4], int s)
{
    const auto& table = vd::kKindTables[0];
    std::array<int, 3> id{v[table.facet_vertices[s][0]], v[table.facet_vertices[s][1]],
                          v[table.facet_vertices[s][2]]};
    std::sort(id.begin(), id.end());
    return id;
}

// The sides of the tetrahedra ordered by (a, b, c, place). They are counted
// out by their smallest id, which keeps each bucket in place order, and
// each bucket is then sorted on its own: one sort of the whole would pass
// over all 4 n sides about log n times.
std::vector<KeptSide> sides_by_points(const std::vector<int>& vertex_ids)
{
    std::vector<KeptSide> sides(vertex_ids.size());
    if (vertex_ids.empty())
        return sides;
    const auto [low, high] = std::minmax_element(vertex_ids.begin(), vertex_ids.end());
    const long long span = static_cast<long long>(*high) - *low + 1;
    const int smallest = *low;
    const std::size_t rows = vertex_ids.size() / 4;
    if (span > 2 * static_cast<long long>(sides.size()) + 1024) { // sparse ids: one sort
        for (std::size_t row = 0; row < rows; ++row)
            for (int s = 0; s < 4; ++s) {
                const auto id = side_ids(&vertex_ids[4 * row], s);
                sides[4 * row + s] = {id[0], id[1], id[2], static_cast<int>(4 * row) + s};
            }
        std::sort(sides.begin(), sides.end(), side_before);
        return sides;
    }
    std::vector<int> start(static_cast<std::size_t>(span) + 1, 0);
    for (std::size_t row = 0; row < rows; ++row)
        for (int s = 0; s < 4; ++s)
            ++start[static_cast<std::size_t>(side_ids(&vertex_ids[4 * row], s)[0] - smallest) + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t row = 0; row < rows; ++row)
        for (int s = 0; s < 4; ++s) {
            const auto id = side_ids(&vertex_ids[4 * row], s);
            const auto slot =
                static_cast<std::size_t>(fill[static_cast<std::size_t>(id[0] - smallest)]++);
            sides[slot] = {id[0], id[1], id[2], static_cast<int>(4 * row) + s};
        }
    for (std::size_t i = 0; i + 1 < start.size(); ++i)
        std::sort(sides.begin() + start[i], sides.begin() + start[i + 1], side_before);
    return sides;
}

// The facets of the all-tetrahedron element list ids was read from, as
// build_facet_list numbers them (first appearance in list order, points by id, the first element
// that holds a facet its first side, the last its second, outer normals on
// the boundary), made only for those that carry a file reference, lie on
// the boundary or between two domains; the list's count is the whole
// list's and the other facets' element slots stay null. The facets are
// keyed by their sorted point ids, one key per element side.
void build_kept_facets(fem3d_FacetList& list, const TetraIds& ids, int** facet_refs)
{
    const std::vector<fem3d_Element*>& order = ids.order;
    std::vector<int> domain(order.size());
    for (std::size_t row = 0; row < order.size(); ++row)
        domain[row] = order[row]->domain_id;
    const std::vector<KeptSide> sides = sides_by_points(ids.vertex_ids);
    struct Facet {
        int first;            // place of the first side
        int last;             // place of the last side
        std::size_t from, to; // its run in sides
        bool kept;
    };
    const auto element_at = [&](int place) { return order[static_cast<std::size_t>(place / 4)]; };
    const auto domain_at = [&](int place) { return domain[static_cast<std::size_t>(place / 4)]; };
    const auto referenced = [&](int place) { return facet_refs[place % 4][place / 4] != 0; };
    // A facet's runs are in place order, so its first side is the run's first.
    const auto same_points = [&](std::size_t i, std::size_t j) {
        return sides[j].a == sides[i].a && sides[j].b == sides[i].b && sides[j].c == sides[i].c;
    };
    std::size_t runs = sides.empty() ? 0 : 1;
    for (std::size_t i = 1; i < sides.size(); ++i)
        runs += same_points(i - 1, i) ? 0 : 1;
    std::vector<Facet> facets;
    facets.reserve(runs);
    std::vector<int> facet_at(sides.size(), -1); // by the place of its first side
    for (std::size_t i = 0; i < sides.size();) {
        std::size_t j = i + 1;
        bool kept = referenced(sides[i].place);
        while (j < sides.size() && same_points(i, j)) {
            kept = kept || referenced(sides[j].place) ||
                   domain_at(sides[j].place) != domain_at(sides[i].place);
            ++j;
        }
        facet_at[static_cast<std::size_t>(sides[i].place)] = static_cast<int>(facets.size());
        facets.push_back({sides[i].place, sides[j - 1].place, i, j, kept || j - i == 1});
        i = j;
    }
    const auto& table = vd::kKindTables[0];
    list.head = list.tail = nullptr;
    list.count = static_cast<int>(facets.size());
    int id = 0;
    for (const int index : facet_at) {
        if (index < 0)
            continue;
        const Facet& g = facets[static_cast<std::size_t>(index)];
        const int k = id++;
        if (!g.kept)
            continue;
        fem3d_Element* first = element_at(g.first);
        auto* f = new fem3d_Facet;
        f->make_triangle_storage();
        fem3d_Point* key[3];
        for (int m = 0; m < 3; ++m)
            key[m] = first->vertices[table.facet_vertices[g.first % 4][m]];
        std::sort(key, key + 3,
                  [](const fem3d_Point* x, const fem3d_Point* y) { return x->id < y->id; });
        for (int m = 0; m < 3; ++m)
            f->points[m] = key[m];
        f->id = k;
        f->elem[0] = first;
        f->elem[1] = g.to - g.from > 1 ? element_at(g.last) : nullptr;
        for (std::size_t i = g.from; i < g.to; ++i)
            element_at(sides[i].place)->facets[sides[i].place % 4] = f;
        (list.tail ? list.tail->next : list.head) = f;
        list.tail = f;
        if (f->elem[1] == nullptr)
            f->get_outer_normal();
    }
    if (list.tail)
        list.tail->next = nullptr;
}

bool all_tetrahedra(const fem3d_ElementList& elements)
{
    for (const fem3d_Element* el = elements.head; el != nullptr; el = el->next)
        if (el->kind != 0 || el->n_vertices != 4)
            return false;
    return true;
}

// Edges and facets of a freshly read element section, the facet references
// and the topology check. An all-tetrahedron mesh of a run that asked for it
// gets the edge count alone and keeps the nonzero edge references, and
// of the facets only those with a reference, on the boundary or between
// domains (Fem3d_Mesh::require_edges builds both lists when a step needs
// them).
void build_mesh_structure(fem3d_Parser& parser, int version, RefTable& facet_refs,
                          RefTable* edge_refs)
{
    Fem3d_Mesh* const mesh = parser.mesh;
    parser.element_numbering_order(facet_refs.columns(), edge_refs ? edge_refs->columns() : nullptr,
                                   version);
    if (parser.sys && parser.sys->formulation > 0)
        mesh->elements->element_points_reorder();
    const bool defer = parser.sys && parser.sys->defer_edge_list && all_tetrahedra(*mesh->elements);
    int n_edges = 0;
    TetraIds ids;
    if (defer) {
        mesh->edges = nullptr;
        mesh->deferred_edge_refs.clear();
        if (edge_refs && version >= 2 && mesh->elements->head)
            mesh->deferred_edge_refs = edge_refs->nonzero(mesh->elements->head->id);
        ids = tetra_ids(*mesh->elements);
        n_edges = count_tetra_edges(ids.vertex_ids);
    } else {
        mesh->edges = new fem3d_EdgeList;
        mesh->edges->build_edge_list(mesh->elements, mesh->points, version,
                                     edge_refs ? edge_refs->columns() : nullptr);
        n_edges = mesh->edges->count;
    }
    std::printf(" n_edges  =%d\n", n_edges);
    mesh->facets = new fem3d_FacetList;
    mesh->facet_list_partial = defer;
    if (defer)
        build_kept_facets(*mesh->facets, ids, facet_refs.columns());
    else
        mesh->facets->build_facet_list(mesh->elements, mesh->points);
    std::printf(" n_facets =%d\n", mesh->facets->count);
    parser.assign_facet_ref(facet_refs.columns());
    const int betti =
        mesh->points->count + mesh->facets->count - n_edges - mesh->elements->count - 1;
    std::printf(" Betti number = %d\n", betti);
    if (betti != 0)
        std::printf("Maybe mesh error.\n");
}

bool starts_with(std::string_view word, std::string_view keyword)
{
    return word.substr(0, keyword.size()) == keyword;
}

void read_part_edges(Fem3d_Mesh* mesh, vd::MeshText& text, int count)
{
    int base = 0;
    const std::vector<fem3d_Point*> positions = point_positions(mesh, base);
    std::printf("start pt id = %d\n", base);
    std::string_view line;
    for (int k = 0; k < count; ++k) {
        if (!text.next(line))
            line = std::string_view();
        vd::Words words(line);
        words.skip_first_char();
        words.skip_lone_brace();
        const int number = vd::line_integer(words);
        std::string_view word;
        words.next(word);
        vd::line_integer(words);
        const int n1 = vd::line_integer(words), n2 = vd::line_integer(words);
        fem3d_Point* const a = point_at(positions, base, n1);
        fem3d_Point* const b = point_at(positions, base, n2);
        std::printf("%d, pid1 = %d, pid2 = %d, pt1->id = %d, pt2->id = %d\n", k, n1, n2, a->id,
                    b->id);
        fem3d_Edge* e = mesh->edges ? mesh->edges->get_edge_by_points(a, b) : nullptr;
        if (e == nullptr)
            std::printf("edge is not found!\n");
        else
            e->id = number;
    }
}

} // namespace

void fem3d_Parser::read_edges_part_mesh(FILE* file, int count)
{
    vd::MeshText text(file, vd::MeshText::Mode::stream, true);
    read_part_edges(mesh, text, count);
}

void fem3d_Parser::read_prbmsh(FILE* file, bool part)
{
    vd::MeshText text(file, vd::MeshText::Mode::whole, true);
    // A refused line is named in the error (the file's name is the caller's).
    naming_the_line(text, [&] {
        std::string_view line;
        bool have_elements = false;
        while (text.next(line)) {
            vd::Words words(line);
            std::string_view first;
            if (!words.next(first))
                continue;
            if (starts_with(first, "Version")) {
                std::printf("Version\n");
                mesh->version = vd::header_count(words);
            } else if (starts_with(first, "Node")) {
                if (mesh->points != nullptr && mesh->points->head != nullptr)
                    vd::mesh_fail(kStructureType, kStructureCode, "line %d: a second Node section",
                                  text.line_number());
                const int n = node_section_count(words);
                read_node_lines(mesh, text, n);
                std::printf(" n_points =%d\n", n);
            } else if (starts_with(first, "Element")) {
                if (mesh->points == nullptr || have_elements)
                    vd::mesh_fail(kStructureType, kStructureCode, "line %d: Element section %s",
                                  text.line_number(),
                                  have_elements ? "repeated" : "before the Node section");
                const int m = element_section_count(words, text);
                std::printf(" n_tetras =%d\n", m);
                RefTable facet_refs(m);
                RefTable edge_refs(mesh->version >= 2 ? m : 0);
                RefTable* const edges = mesh->version >= 2 ? &edge_refs : nullptr;
                read_element_lines(mesh, text, m, facet_refs.columns(),
                                   edges ? edges->columns() : nullptr);
                build_mesh_structure(*this, mesh->version, facet_refs, edges);
                have_elements = true;
            } else if (starts_with(first, "Edge")) {
                if (!part)
                    continue;
                if (!have_elements)
                    vd::mesh_fail(kStructureType, kStructureCode,
                                  "line %d: Edge section before the Element section",
                                  text.line_number());
                const int k = vd::header_count(words);
                std::printf(" n_edges =%d\n", k);
                read_part_edges(mesh, text, k);
            } else if (starts_with(first, "SurfaceMesh")) {
                std::printf("SurfaceMesh\n");
                new_surface_mesh(true);
                vd::read_surface_part(bem_mesh, text);
                return;
            }
        }
    });
}

void fem3d_Parser::read_mesh(FILE* file)
{
    vd::MeshText text(file, vd::MeshText::Mode::whole, true);
    std::string_view line;
    while (text.next(line)) {
        vd::Words words(line);
        std::string_view first;
        if (!words.next(first))
            continue;
        if (starts_with(first, "Title")) {
            char title[256] = {};
            get_char(std::string(line).c_str(), static_cast<int>(words.position()), title);
            std::printf(" title = %s end\n", title);
            if (sys) {
                delete[] sys->title;
                const std::size_t n = std::strlen(title);
                sys->title = new char[n + 4]();
                std::memcpy(sys->title, title, n);
                std::printf(" fem3d_sys->title = %s end\n", sys->title);
            }
        } else if (starts_with(first, "Node")) {
            const int n = node_section_count(words);
            read_node_lines(mesh, text, n);
            std::printf(" n_points =%d\n", n);
        } else if (starts_with(first, "Element")) {
            const int m = element_section_count(words, text);
            std::printf(" n_tetras =%d\n", m);
            RefTable facet_refs(m);
            read_element_lines(mesh, text, m, facet_refs.columns(), nullptr);
        }
    }
}
