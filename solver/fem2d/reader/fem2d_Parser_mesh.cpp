// The .prbmsh mesh reader and its node and element sections. The file is
// read into memory once and scanned line by line; what is read is built in
// a scratch mesh and handed to the reader's mesh only when the whole file
// was accepted, so a refused file leaves the mesh as it was and leaks
// nothing. Node ids run 0, 1, 2, ... in file order and index the point
// array directly; element numbers run consecutively. Triangle centres are
// not made here: each is a whole point record (a third of the mesh's
// memory), made by set_center where a caller needs one, from the points
// as they are then (after the unit scaling).
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "yException2D.h"
#include "yException2D_Parse.h"

#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include "detail/list_chain.h"
#include "detail/text_lines.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using planix_detail::parse_fail;
using planix_detail::TextLines;
using planix_detail::Words;

namespace {

constexpr const char* kNodesLine = "  nodes: %d\n";
constexpr const char* kTrianglesLine = "  triangles: %d\n";
constexpr const char* kEdgesLine = "  edges: %d\n";
constexpr const char* kNoMeshFile = "Error: No mesh file exist.";
constexpr int kNoMeshFileType = 10;
constexpr int kNoMeshFileCode = 1050031;
constexpr const char* kCountMissingLine = "GetInteger error! No input read.\n";
constexpr int kCountMissingCode = 1;
constexpr int kZeroNodesCode = 2;
constexpr const char* kPointRange = "Built_triangle_list error! Point out of range.";
constexpr std::size_t kMinElementLine = 18; // "0 T 1 0 1 2 0 0 0" and its line end

// n element lines need at least 18 n - 1 characters (the last without a line end).
bool room_for_elements(int count, std::size_t remaining)
{
    return count == 0 || kMinElementLine * static_cast<std::size_t>(count) - 1 <= remaining;
}

// Hands out the next line with its number; false at the end.
using NextLine = std::function<bool(std::string_view&, int&)>;

bool starts_with(std::string_view word, std::string_view key)
{
    return word.substr(0, key.size()) == key;
}

// The count word after a section keyword.
int section_count(Words& words, const char* section)
{
    std::string_view word;
    int count = 0;
    if (!words.next(word)) {
        std::printf("%s", kCountMissingLine);
        parse_fail(kCountMissingCode, "get integer field error (%s count on line %d)", section,
                   words.line_number());
    }
    if (!planix_detail::leading_integer(word, count))
        parse_fail(kCountMissingCode, "get integer field error (%s count on line %d is \"%.*s\")",
                   section, words.line_number(), static_cast<int>(word.size()), word.data());
    if (count < 0)
        parse_fail(kCountMissingCode, "%s count %d on line %d is negative", section, count,
                   words.line_number());
    return count;
}

void widen_box(Fem2d_Mesh& mesh, const fem2d_Point& p, bool first)
{
    if (first || p.x < mesh.xmin())
        mesh.set_xmin(p.x);
    if (first || p.x > mesh.xmax())
        mesh.set_xmax(p.x);
    if (first || p.y < mesh.ymin())
        mesh.set_ymin(p.y);
    if (first || p.y > mesh.ymax())
        mesh.set_ymax(p.y);
}

// Reads count node lines into a new point list of `into` (which owns it
// from the start). The first id sets the numbering when first_id is null;
// otherwise ids must run from *first_id.
void read_node_lines(const NextLine& next, int count, Fem2d_Mesh& into, const int* first_id)
{
    into.points = new fem2d_PointList();
    fem2d_PointList& list = *into.points;
    std::string_view line;
    int line_number = 0;
    int expected = first_id ? *first_id : 0;
    for (int i = 0; i < count; ++i) {
        if (!next(line, line_number))
            parse_fail(kZeroNodesCode, "the file ends at line %d, after %d of %d node lines",
                       line_number, i, count);
        Words words(line, line_number);
        words.skip_lone_brace();
        const int id = words.integer("node id");
        double x = 0.0, y = 0.0;
        try {
            x = words.number("x");
            y = words.number("y");
        } catch (const yException2D_Parse& e) {
            throw yException2D_Parse(e.code, "node " + std::to_string(id) + ": " + e.message);
        }
        if (id != expected)
            parse_fail(
                planix_detail::kNodeOrderCode,
                "node id %d on line %d: node ids must run 0, 1, 2, ... in file order (expected %d)",
                id, line_number, expected);
        ++expected;
        auto* p = new fem2d_Point(id, x, y);
        planix_detail::append_to_chain(list.head, list.tail, p);
        widen_box(into, *p, i == 0);
    }
    list.count = count;
}

// Selection sort of one triangle's vertices by id; the side references
// (ref[k]: side slot k) follow the swaps, so that ref[k] ends as the sorted
// triangle's side slot k.
void sort_vertices_by_id(fem2d_Point* vertex[3], int id[3], int ref[3])
{
    for (int j = 0; j < 3; ++j) {
        int m = j;
        for (int q = j + 1; q < 3; ++q)
            if (id[q] < id[m])
                m = q;
        if (m == j)
            continue;
        std::swap(vertex[j], vertex[m]);
        std::swap(id[j], id[m]);
        std::swap(ref[2 - j], ref[2 - m]);
    }
}

// Reads count element lines into a new triangle list of `into`; the k-th
// edge reference of element i goes to references[k][i]. With sorted, each
// triangle's vertices are sorted by id as they are read (the node numbers
// are the point ids: they run on from the first one).
void read_element_lines(const NextLine& next, int count, bool sorted, Fem2d_Mesh& into,
                        int** references)
{
    std::vector<fem2d_Point*> by_position;
    by_position.reserve(into.points->count > 0 ? into.points->count : 0);
    for (fem2d_Point* p = into.points->head; p; p = p->next)
        by_position.push_back(p);
    const int first_id = by_position.empty() ? 0 : by_position.front()->id;
    const long n_points = static_cast<long>(by_position.size());
    // Triangles per point, counted here and added to the points after the
    // last line: one pass over the point records instead of three scattered
    // writes per triangle.
    std::vector<int> uses(by_position.size(), 0);

    into.triangles = new fem2d_TriangleList();
    fem2d_TriangleList& list = *into.triangles;
    std::string_view line;
    int line_number = 0;
    int previous_number = 0;
    for (int i = 0; i < count; ++i) {
        if (!next(line, line_number))
            parse_fail(planix_detail::kElementOrderCode,
                       "the file ends at line %d, after %d of %d element lines", line_number, i,
                       count);
        Words words(line, line_number);
        words.skip_lone_brace();
        const int number = words.integer("element number");
        std::string_view kind;
        if (!words.next(kind))
            parse_fail(planix_detail::kMissingIntegerCode, "element line %d has no element word",
                       line_number);
        const int domain = words.integer("domain number");
        fem2d_Point* vertices[3];
        int nodes[3];
        for (int k = 0; k < 3; ++k) {
            const int node = nodes[k] = words.integer("node id");
            const long position = static_cast<long>(node) - first_id;
            if (position < 0 || position >= n_points) {
                std::printf("Built_triangle_list error! Point out of range.\n");
                parse_fail(planix_detail::kPointRangeCode,
                           "%s (line %d: node %d is not among the nodes %d to %ld)", kPointRange,
                           line_number, node, first_id, first_id + n_points - 1);
            }
            vertices[k] = by_position[static_cast<std::size_t>(position)];
            ++uses[static_cast<std::size_t>(position)];
        }
        int refs[3];
        for (int& r : refs)
            r = words.integer("edge reference");
        if (sorted)
            sort_vertices_by_id(vertices, nodes, refs);
        for (int k = 0; k < 3; ++k)
            references[k][i] = refs[k];
        if (i > 0 && number != previous_number + 1)
            parse_fail(planix_detail::kElementOrderCode,
                       "element number %d on line %d does not follow %d: element numbers must run "
                       "consecutively",
                       number, line_number, previous_number);
        previous_number = number;

        auto* t = new fem2d_Triangle();
        planix_detail::append_to_chain(list.head, list.tail, t);
        t->id = number;
        t->domain_index = domain;
        for (int k = 0; k < 3; ++k)
            t->points[k] = vertices[k];
    }
    list.count = count;
    list.array_size = count;
    for (std::size_t i = 0; i < by_position.size(); ++i)
        by_position[i]->panel_count += uses[i];
}

// Selection sort of each triangle's points by id; with references, the
// sides' references follow the swaps so that array k ends as side slot k's.
void order_triangle_points(fem2d_TriangleList* triangles, int** references)
{
    if (!triangles)
        return;
    int i = 0;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next, ++i) {
        int ids[3], refs[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            ids[k] = t->points[k]->id;
            if (references)
                refs[k] = references[k][i];
        }
        sort_vertices_by_id(t->points, ids, refs);
        if (references)
            for (int k = 0; k < 3; ++k)
                references[k][i] = refs[k];
    }
}

// Moves the scratch mesh's point, edge and triangle lists and bounding box
// into the target, whose previous lists are freed.
void hand_over(Fem2d_Mesh& scratch, Fem2d_Mesh& target)
{
    target.delete_mesh_structure();
    target.points = std::exchange(scratch.points, nullptr);
    target.edges = std::exchange(scratch.edges, nullptr);
    target.triangles = std::exchange(scratch.triangles, nullptr);
    target.edge_list_partial = scratch.edge_list_partial;
    target.set_xmin(scratch.xmin());
    target.set_xmax(scratch.xmax());
    target.set_ymin(scratch.ymin());
    target.set_ymax(scratch.ymax());
}

bool verbose_of(const Fem2d_Sys* system)
{
    return system ? system->verbose : true;
}

// Reads a .prbmsh text into the scratch mesh; with kept_edges only the
// boundary, interface and referenced edges are made.
void read_prbmsh_text(std::string_view text, Fem2d_Mesh& scratch, bool verbose, bool kept_edges)
{
    TextLines lines(text, true);
    const NextLine next = [&lines](std::string_view& l, int& n) {
        const bool ok = lines.next(l);
        n = lines.line_number();
        return ok;
    };
    std::string_view line;
    while (lines.next(line)) {
        Words words(line, lines.line_number());
        std::string_view first;
        if (!words.next(first))
            continue;
        const int line_number = lines.line_number();
        if (starts_with(first, "Node")) {
            if (scratch.points)
                parse_fail(planix_detail::kSectionOrderCode,
                           "a second node section begins on line %d", line_number);
            const int count = section_count(words, "node");
            if (verbose)
                std::printf(kNodesLine, count);
            if (count == 0)
                throw yException2D_Parse(kZeroNodesCode, "node number is zero");
            const int first_id = 0;
            read_node_lines(next, count, scratch, &first_id);
        } else if (starts_with(first, "Element")) {
            if (!scratch.points)
                parse_fail(planix_detail::kSectionOrderCode,
                           "the element section on line %d comes before any node section",
                           line_number);
            if (scratch.triangles)
                parse_fail(planix_detail::kSectionOrderCode,
                           "a second element section begins on line %d", line_number);
            const int count = section_count(words, "element");
            if (verbose)
                std::printf(kTrianglesLine, count);
            // An element line holds at least nine words: refuse a count that
            // the rest of the file cannot hold before sizing anything by it.
            if (!room_for_elements(count, lines.remaining()))
                parse_fail(
                    planix_detail::kElementOrderCode,
                    "the element count %d on line %d exceeds what the rest of the file can hold",
                    count, line_number);
            std::vector<int> storage(3 * static_cast<std::size_t>(count));
            int* references[3] = {storage.data(), storage.data() + count,
                                  storage.data() + 2 * count};
            read_element_lines(next, count, true, scratch, references);
            scratch.edges = new fem2d_EdgeList();
            if (kept_edges)
                scratch.edges->build_edge_list_kept(scratch.triangles, scratch.points, references);
            else
                scratch.edges->build_edge_list(scratch.triangles, scratch.points);
            scratch.edge_list_partial = kept_edges;
            if (verbose)
                std::printf(kEdgesLine, scratch.edges->count);
            scratch.triangles->assign_edge_ref(references);
        }
    }
}

} // namespace

void fem2d_Parser::read_prbmsh(FILE* file)
{
    line_number_ = 0;
    const planix_detail::FileText text(file);
    Fem2d_Mesh scratch;
    const bool kept_edges = system && std::exchange(system->defer_edge_list, false);
    read_prbmsh_text(text.view(), scratch, verbose_of(system), kept_edges);
    if (mesh)
        hand_over(scratch, *mesh);
}

void fem2d_Parser::read_prbmsh(Fem2d_Mesh* mesh_, const char* path)
{
    mesh = mesh_;
    FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file)
        throw yException2D(kNoMeshFileType, kNoMeshFileCode, "%s", kNoMeshFile);
    try {
        read_prbmsh(file);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
}

void fem2d_Parser::read_nodes(FILE* file, int count)
{
    if (!mesh)
        return;
    const NextLine next = [this, file](std::string_view& l, int& n) {
        thread_local char buffer[256];
        get_string(file, buffer);
        n = line_number_;
        l = buffer;
        return !(l.empty() && std::feof(file));
    };
    Fem2d_Mesh scratch;
    read_node_lines(next, count, scratch, nullptr);
    mesh->points = std::exchange(scratch.points, nullptr);
    mesh->set_xmin(scratch.xmin());
    mesh->set_xmax(scratch.xmax());
    mesh->set_ymin(scratch.ymin());
    mesh->set_ymax(scratch.ymax());
}

void fem2d_Parser::read_elements(FILE* file, int count, int** references)
{
    if (!mesh || !mesh->points)
        parse_fail(planix_detail::kSectionOrderCode, "element lines read before any node list");
    const NextLine next = [this, file](std::string_view& l, int& n) {
        thread_local char buffer[256];
        get_string(file, buffer);
        n = line_number_;
        l = buffer;
        return !(l.empty() && std::feof(file));
    };
    Fem2d_Mesh scratch;
    scratch.points = mesh->points;
    try {
        read_element_lines(next, count, false, scratch, references);
    } catch (...) {
        scratch.points = nullptr;
        throw;
    }
    scratch.points = nullptr;
    mesh->triangles = std::exchange(scratch.triangles, nullptr);
}

void fem2d_Parser::triangle_numbering_order(int** references)
{
    if (mesh)
        order_triangle_points(mesh->triangles, references);
}

void fem2d_Parser::triangle_numbering_order()
{
    if (!mesh || !mesh->triangles)
        return;
    order_triangle_points(mesh->triangles, nullptr);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        for (fem2d_Edge* e : t->edges)
            if (e && e->p1 && e->p2 && e->p2->id < e->p1->id)
                std::swap(e->p1, e->p2);
        const auto before = [](const fem2d_Edge* a, const fem2d_Edge* b) {
            if (!a || !b)
                return false;
            return a->p1->id != b->p1->id ? a->p1->id < b->p1->id : a->p2->id < b->p2->id;
        };
        for (int j = 0; j < 3; ++j) {
            int m = j;
            for (int q = j + 1; q < 3; ++q)
                if (before(t->edges[q], t->edges[m]))
                    m = q;
            std::swap(t->edges[j], t->edges[m]);
        }
    }
}

void fem2d_Parser::assign_edge_ref(int** references)
{
    if (!mesh || !mesh->triangles)
        return;
    int i = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next, ++i)
        for (int k = 0; k < 3; ++k)
            if (references[k][i] != 0 && t->edges[k])
                t->edges[k]->reference = references[k][i];
}

void fem2d_Parser::read_mesh(FILE* file, char*)
{
    const std::string text = planix_detail::read_rest(file);
    TextLines lines(text, true);
    const NextLine next = [&lines](std::string_view& l, int& n) {
        const bool ok = lines.next(l);
        n = lines.line_number();
        return ok;
    };
    Fem2d_Mesh scratch;
    std::string_view line;
    std::string title;
    while (lines.next(line)) {
        Words words(line, lines.line_number());
        std::string_view first;
        if (!words.next(first))
            continue;
        if (starts_with(first, "Title")) {
            std::string_view word;
            words.skip_lone_brace();
            if (words.next(word)) {
                if (!word.empty() && word.front() == '{')
                    word.remove_prefix(1);
                if (!word.empty() && word.back() == '}')
                    word.remove_suffix(1);
            }
            title.assign(word);
            std::printf(" title = %s end\n", title.c_str());
        } else if (starts_with(first, "Node")) {
            if (scratch.points)
                parse_fail(planix_detail::kSectionOrderCode,
                           "a second node section begins on line %d", lines.line_number());
            const int count = section_count(words, "node");
            if (count == 0)
                throw yException2D_Parse(kZeroNodesCode, "node number is zero");
            const int first_id = 0;
            read_node_lines(next, count, scratch, &first_id);
            std::printf(" n_points =%d\n", count);
        } else if (starts_with(first, "Element")) {
            if (!scratch.points || scratch.triangles)
                parse_fail(planix_detail::kSectionOrderCode, "misplaced element section on line %d",
                           lines.line_number());
            const int count = section_count(words, "element");
            std::printf(" n_elements =%d\n", count);
            if (!room_for_elements(count, lines.remaining()))
                parse_fail(
                    planix_detail::kElementOrderCode,
                    "the element count %d on line %d exceeds what the rest of the file can hold",
                    count, lines.line_number());
            std::vector<int> storage(3 * static_cast<std::size_t>(count));
            int* references[3] = {storage.data(), storage.data() + count,
                                  storage.data() + 2 * count};
            read_element_lines(next, count, false, scratch, references);
        }
    }
    if (system && !title.empty()) {
        delete[] system->title;
        system->title = new char[title.size() + 4]();
        std::memcpy(system->title, title.data(), title.size());
        std::printf(" fem2d_sys->title = %s end\n", system->title);
    }
    if (mesh) {
        hand_over(scratch, *mesh);
    }
}
