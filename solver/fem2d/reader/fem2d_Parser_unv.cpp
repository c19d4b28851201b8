// The UNV mesh reader: node dataset 2411 and element dataset 2412. Line
// elements (linear beams) carry the edge references; triangles carry their
// domain as physical property number minus one. The mesh is built in a
// scratch mesh and handed over when the file was accepted, so a refused file
// leaves the mesh as it was. A file without line elements still gets the
// edges of its triangles.
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "yException2D_Parse.h"

#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include "detail/list_chain.h"
#include "detail/text_lines.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using planix_detail::parse_fail;

namespace {

constexpr int kFormatCode = 7;
constexpr int kRepeatEdgeCode = 8;
constexpr int kElementTypeCode = 9;
constexpr const char* kFileLine = "  file_unv_name: %s\n";
constexpr std::string_view kDatasetEnd = "    -1";
constexpr std::string_view kNodeDataset = "  2411";
constexpr std::string_view kElementDataset = "  2412";
// The element kinds are the type times 1000 plus the node count: type 21 with 2 nodes gives 21002,
// type 41 with 3 nodes gives 41003.
constexpr int kBeam = 21002;
constexpr int kPlaneStressTriangle = 41003;
constexpr int kShellTriangle = 91003;
// A UNV record line is 80 columns; anything past this is not a UNV line.
constexpr std::size_t kMaxUnvLine = 4096;

// Tells for which element types the record has one more line between its header and its node
// labels. Such a line must be consumed, or it would be read as the labels.
bool has_extra_line(int descriptor)
{
    switch (descriptor) {
    case 11:
    case 21:
    case 22:
    case 23:
    case 24:
    case 31:
    case 32:
        return true;
    default:
        return false;
    }
}

// Reads up to n integers of a line; the number read.
int read_integers(std::string_view line, int line_number, int* values, int n)
{
    planix_detail::Words words(line, line_number);
    std::string_view w;
    int got = 0;
    // Stops at the first word that is no integer, so callers compare the result with n before
    // using the values.
    while (got < n && words.next(w) && planix_detail::leading_integer(w, values[got]))
        ++got;
    return got;
}

// Fills the scratch mesh in one pass over the text. The node dataset has to come first, because
// elements are resolved to points while they are read; finish then renumbers and completes the
// edges. The mesh is held by reference and must outlive the reader.
class UnvReader {
public:
    UnvReader(std::string_view text, Fem2d_Mesh& scratch)
        : lines_(text, false, kMaxUnvLine), mesh_(scratch)
    {
    }

    void run()
    {
        std::string_view line;
        while (lines_.next(line)) {
            // The delimiter both opens and closes a dataset, and neither use matters here. Lines
            // of other datasets match none of the tests and are passed over one by one.
            if (line.find(kDatasetEnd) != std::string_view::npos)
                continue;
            if (line.find(kNodeDataset) != std::string_view::npos)
                read_nodes();
            else if (line.find(kElementDataset) != std::string_view::npos)
                read_elements();
        }
        finish();
    }

private:
    [[noreturn]] void format_error(const char* what)
    {
        parse_fail(kFormatCode, "unv format error: %s (line %d)", what, lines_.line_number());
    }

    void read_nodes()
    {
        // A list that already exists shows that a node dataset was read before, so no separate
        // flag is kept.
        if (mesh_.points)
            format_error("a second node dataset");
        mesh_.points = new fem2d_PointList();
        fem2d_PointList& list = *mesh_.points;
        std::string_view line;
        while (lines_.next(line) && line.find(kDatasetEnd) == std::string_view::npos) {
            int head[4];
            // All four integers must be present, though only the first, the label, is used.
            if (read_integers(line, lines_.line_number(), head, 4) != 4)
                format_error("a node record without four integers");
            if (!lines_.next(line))
                format_error("a node record without coordinates");
            std::string coordinates(line);
            // Fortran writes double precision exponents with D, which is turned into E for the
            // number parser: "1.5D+02" becomes "1.5E+02", that is 150. The change is made on a
            // copy because line is only a view.
            std::replace(coordinates.begin(), coordinates.end(), 'D', 'E');
            planix_detail::Words words(coordinates, lines_.line_number());
            double xyz[3];
            std::string_view w;
            // The third coordinate must be there and be a number, but the plane mesh drops it.
            for (double& v : xyz)
                if (!words.next(w) || !planix_detail::leading_number(w, v))
                    format_error("a node record without three coordinates");
            // Strictly ascending labels are what allows the binary search in point_of; this also
            // refuses duplicates.
            if (!labelled_.empty() && head[0] <= last_label_)
                format_error("node labels do not ascend");
            if (head[0] < 0)
                format_error("a negative node label");
            last_label_ = head[0];
            auto* p = new fem2d_Point(head[0], xyz[0], xyz[1]);
            planix_detail::append_to_chain(list.head, list.tail, p);
            // Must run before the count goes up, since a count of 0 marks the first point, which
            // sets all four limits of the box.
            widen_box(*p, list.count == 0);
            ++list.count;
            labelled_.push_back(p);
        }
    }

    fem2d_Point* point_of(int label)
    {
        // lower_bound gives the first label that is not smaller, so equality has to be tested as
        // well: with labels 1, 3 and 7, a search for 5 lands on 7 and is refused.
        const auto at = std::lower_bound(labelled_.begin(), labelled_.end(), label,
                                         [](const fem2d_Point* p, int l) { return p->id < l; });
        if (at == labelled_.end() || (*at)->id != label)
            parse_fail(kFormatCode,
                       "unv format error: node label %d of line %d is not in the node dataset",
                       label, lines_.line_number());
        return *at;
    }

    void read_elements()
    {
        if (!mesh_.points)
            format_error("the element dataset comes before the node dataset");
        if (mesh_.triangles)
            format_error("a second element dataset");
        // Edges and triangles are created together, so finish may use the edge list whenever the
        // triangle list exists.
        mesh_.edges = new fem2d_EdgeList();
        mesh_.triangles = new fem2d_TriangleList();
        std::string_view line;
        while (lines_.next(line) && line.find(kDatasetEnd) == std::string_view::npos) {
            int head[6];
            // A line without six integers ends the dataset without an error, and the elements read
            // up to then are kept. Of the six, the label, type, property and node count are used.
            if (read_integers(line, lines_.line_number(), head, 6) != 6)
                break;
            if (has_extra_line(head[1]) && !lines_.next(line))
                format_error("an element record ends early");
            if (!lines_.next(line))
                format_error("an element record without its node labels");
            // The type and the node count are separate fields: a kind made of
            // another pair (40 and 1003) is no triangle, and the count must
            // fit the label array. Wide enough for any pair the file holds.
            const long long kind = head[1] * 1000LL + head[5];
            const int n = kind == kBeam ? 2 : 3;
            if ((kind != kBeam && kind != kPlaneStressTriangle && kind != kShellTriangle) ||
                head[5] != n)
                parse_fail(kElementTypeCode, "Invalid element type%lld", kind);
            int labels[3];
            if (read_integers(line, lines_.line_number(), labels, n) != n)
                format_error("an element record with too few node labels");
            if (kind == kBeam)
                add_edge(head[0], head[2], point_of(labels[0]), point_of(labels[1]));
            else
                add_triangle(head[0], head[2], labels);
        }
        // The file's labels were needed only while reading; edges and triangles now get
        // consecutive ids.
        reassign(mesh_.edges->head);
        reassign(mesh_.triangles->head);
    }

    // Adds a beam as an edge between two points, with the lower id first, so that 5-2 and 2-5
    // count as the same pair. Renumbering in finish follows the ascending label order and so keeps
    // p1 below p2.
    void add_edge(int label, int reference, fem2d_Point* a, fem2d_Point* b)
    {
        if (b->id < a->id)
            std::swap(a, b);
        auto* e = new fem2d_Edge();
        e->p1 = a;
        e->p2 = b;
        e->id = label;
        e->reference = reference;
        // An edge from a node to itself is reported like a repeated one, and the test comes first
        // so that such a pair never reaches the neighbour table. The edge is in no list yet, hence
        // the delete.
        if (a == b || mesh_.points->neighbor_edge_insert(a, b, e)) {
            delete e;
            parse_fail(kRepeatEdgeCode, "Repeat edge!\n");
        }
        planix_detail::append_to_chain(mesh_.edges->head, mesh_.edges->tail, e);
        ++mesh_.edges->count;
    }

    void add_triangle(int label, int property, const int* labels)
    {
        // All three nodes are resolved and compared before anything is allocated, so a refused
        // triangle leaves no trace in the mesh.
        fem2d_Point* v[3] = {point_of(labels[0]), point_of(labels[1]), point_of(labels[2])};
        if (v[0] == v[1] || v[0] == v[2] || v[1] == v[2])
            format_error("a triangle names one node twice");
        auto* t = new fem2d_Triangle();
        planix_detail::append_to_chain(mesh_.triangles->head, mesh_.triangles->tail, t);
        ++mesh_.triangles->count;
        t->id = label;
        // Property numbers count from 1 and domain indices from 0, so property 3 means domain 2.
        t->domain_index = property - 1;
        for (int k = 0; k < 3; ++k) {
            t->points[k] = v[k];
            ++v[k]->panel_count;
        }
    }

    template <class Node> static void reassign(Node* head)
    {
        planix_detail::reassign_ids_from_0(head);
    }

    void widen_box(const fem2d_Point& p, bool first)
    {
        if (first || p.x < mesh_.xmin())
            mesh_.set_xmin(p.x);
        if (first || p.x > mesh_.xmax())
            mesh_.set_xmax(p.x);
        if (first || p.y < mesh_.ymin())
            mesh_.set_ymin(p.y);
        if (first || p.y > mesh_.ymax())
            mesh_.set_ymax(p.y);
    }

    // Points renumbered from 0, triangle vertices ordered by id, the edge
    // list completed from the triangles.
    void finish()
    {
        if (!mesh_.points)
            format_error("no node dataset");
        planix_detail::reassign_ids_from_0(mesh_.points->head);
        // A file with nodes only is accepted; the mesh then has points but neither edges nor
        // triangles.
        if (!mesh_.triangles)
            return;
        mesh_.triangles->array_size = mesh_.triangles->count;
        // Runs after the points were renumbered, because the vertices are ordered by those ids,
        // and before the edge list is built from the triangles.
        mesh_.triangles->triangle_points_reorder();
        // Edges read from beams carry references and are kept, with the triangles' remaining edges
        // added to them. Without beams the whole list comes from the triangles.
        if (mesh_.edges->head)
            mesh_.edges->build_edge_list_appended(mesh_.triangles, mesh_.points);
        else
            mesh_.edges->build_edge_list(mesh_.triangles, mesh_.points);
    }

    planix_detail::TextLines lines_;
    Fem2d_Mesh& mesh_;
    std::vector<fem2d_Point*>
        labelled_; // in ascending label order (labels are the ids until finish)
    int last_label_ = -1;
};

} // namespace

// Returns 1 when the path is null or the file cannot be opened, and 0 on success. Errors in the
// content are thrown instead.
int fem2d_Parser::read_unvmsh(const char* path)
{
    FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file)
        return 1;
    std::printf(kFileLine, path);
    const std::string text = planix_detail::read_rest(file);
    // Closed before parsing, so an exception from the reader leaves no open file behind.
    std::fclose(file);
    Fem2d_Mesh scratch;
    UnvReader(text, scratch).run();
    if (mesh) {
        // Reached only after the whole text was accepted. The exchanges below move the lists and
        // clear the scratch pointers, so each list has one owner. With no target mesh the file is
        // merely checked.
        mesh->delete_mesh();
        mesh->points = std::exchange(scratch.points, nullptr);
        mesh->edges = std::exchange(scratch.edges, nullptr);
        mesh->triangles = std::exchange(scratch.triangles, nullptr);
        mesh->set_xmin(scratch.xmin());
        mesh->set_xmax(scratch.xmax());
        mesh->set_ymin(scratch.ymin());
        mesh->set_ymax(scratch.ymax());
    }
    return 0;
}
