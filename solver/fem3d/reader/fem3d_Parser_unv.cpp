// The UNV mesh reader (datasets 2411 nodes and 2412 elements): points in
// file order, beams as edges, shell triangles as facets and linear
// tetrahedra as elements, then the appended edge and facet builds. Labels
// below 0, elements naming labels outside the node dataset and an element
// dataset before the node dataset are refused.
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

#include "reader/parser_words.h"

#include "detail/mesh_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using voluna::detail::read_whole_line;

// read_unvmsh scans for dataset marker lines and lets each pick a reader; both readers work on one
// UnvMesh. The node reader fills the point list and the table by_label, through which the element
// reader turns node labels into points. Beams and shells are also entered in the point list's
// neighbour records, which is how repeats are found. The lists go to the mesh after the whole file
// has been read, so on a format error the UnvMesh destructor frees them. The bounding box is the
// exception: it is written to the mesh while the nodes are read.
constexpr int kUnvType = 3;
constexpr int kBadPointCode = 1010002;
constexpr int kBadCoordinateCode = 1010003;
constexpr int kRepeatEdgeCode = 1010004;
constexpr int kRepeatFacetCode = 1010005;
constexpr int kBadElementCode = 1010007;

// Lets the unique_ptr close the file on every way out of read_unvmsh, exceptions included; it is
// not called for a null pointer.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool has(const std::string& line, const char* text)
{
    return line.find(text) != std::string::npos;
}

// A true answer makes read_unv_elements pass over one extra line before the node line. It does not
// mean the element is accepted: descriptor 24 with 3 nodes gives the key 24003 and is refused.
bool is_beam(int descriptor)
{
    return descriptor == 11 || (descriptor >= 21 && descriptor <= 24) || descriptor == 31 ||
           descriptor == 32;
}

// The entities of one read, built before they are handed to the mesh.
struct UnvMesh {
    // The four lists belong to this object until read_unvmsh swaps their pointers for null.
    fem3d_PointList* points = new fem3d_PointList;
    fem3d_EdgeList* edges = new fem3d_EdgeList;
    fem3d_FacetList* facets = new fem3d_FacetList;
    fem3d_ElementList* elements = new fem3d_ElementList;
    std::vector<fem3d_Point*> by_label; // node label -> point
    // Kept apart from by_label because a node dataset without nodes leaves the table empty and
    // still counts as read.
    bool have_nodes = false;

    UnvMesh() = default;
    // A copy would delete the same four lists a second time.
    UnvMesh(const UnvMesh&) = delete;
    UnvMesh& operator=(const UnvMesh&) = delete;
    // A null pointer marks a list that the mesh has taken over, so it is passed by.
    ~UnvMesh()
    {
        if (points) {
            points->delete_point_list();
            delete points;
        }
        if (edges) {
            edges->delete_edge_list();
            delete edges;
        }
        if (facets) {
            facets->delete_facet_list();
            delete facets;
        }
        if (elements) {
            elements->delete_element_list();
            delete elements;
        }
    }

    // Labels may have gaps. With labels 1, 2 and 5 the table has six slots, of which 0, 3 and 4
    // are null; label 3 is refused for its null slot and label 7 for lying past the end.
    fem3d_Point* point(int label, int element) const
    {
        if (label < 0 || label >= static_cast<int>(by_label.size()) || by_label[label] == nullptr)
            throw yException3D(
                kUnvType, kBadPointCode,
                "unv format error: element %d names node %d, which is not in the file", element,
                label);
        return by_label[label];
    }
};

void read_unv_nodes(FILE* file, UnvMesh& unv, Fem3d_Mesh* mesh)
{
    std::string line;
    std::vector<std::pair<int, fem3d_Point*>> labelled;
    while (read_whole_line(file, line) && !has(line, "    -1")) {
        int label, a, b, c;
        // All four integers must be present, though just the label is used.
        if (std::sscanf(line.c_str(), "%d %d %d %d", &label, &a, &b, &c) != 4)
            throw yException3D(kUnvType, kBadPointCode, "unv format error: point");
        if (label < 0)
            throw yException3D(kUnvType, kBadPointCode, "unv format error: node label %d below 0",
                               label);
        // A missing coordinate line is treated as an empty one, so it ends in the coordinate error
        // below.
        if (!read_whole_line(file, line))
            line.clear();
        // sscanf does not know the Fortran exponent letter D: "1.5D+01" would stop at 1.5, while
        // "1.5E+01" reads as 15.
        std::replace(line.begin(), line.end(), 'D', 'E');
        double x, y, z;
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &x, &y, &z) != 3)
            throw yException3D(kUnvType, kBadCoordinateCode, "unv format error: coordinate");
        auto* p = new fem3d_Point;
        // The file's label serves as the id while elements are read, since sort_by_label compares
        // it; read_unvmsh renumbers later.
        p->id = label;
        p->set_coor(x, y, z);
        (unv.points->tail ? unv.points->tail->next : unv.points->head) = p;
        unv.points->tail = p;
        ++unv.points->count;
        labelled.emplace_back(label, p);
        // The size is 1 just after the first node was stored, which starts the box afresh instead
        // of growing it.
        voluna::detail::grow_bounding_box(mesh, x, y, z, labelled.size() == 1);
    }
    // Starting at -1 gives a table of size 0 when the dataset has no nodes.
    int largest = -1;
    for (const auto& [label, p] : labelled)
        largest = std::max(largest, label);
    unv.by_label.assign(static_cast<std::size_t>(largest + 1), nullptr);
    // If a label occurs twice, the later point takes the slot and both stay in the point list.
    for (const auto& [label, p] : labelled)
        unv.by_label[label] = p;
    unv.have_nodes = true;
}

void sort_by_label(fem3d_Point** p, int n)
{
    std::sort(p, p + n, [](const fem3d_Point* a, const fem3d_Point* b) { return a->id < b->id; });
}

void add_beam(UnvMesh& unv, const std::vector<int>& nodes, int label, int physical)
{
    fem3d_Point* p[2] = {unv.point(nodes[0], label), unv.point(nodes[1], label)};
    // Brings the ends into one order, so that a beam given as 7, 3 and one given as 3, 7 ask for
    // the same pair and count as a repeat.
    sort_by_label(p, 2);
    auto* e = new fem3d_Edge;
    // A non-null answer means the pair is already taken; e is in no list yet and has to be deleted
    // here.
    if (unv.points->neighbor_edge_insert(p[0], p[1], e) != nullptr) {
        delete e;
        throw yException3D(kUnvType, kRepeatEdgeCode, "Repeat edge!");
    }
    e->p[0] = p[0];
    e->p[1] = p[1];
    e->id = label;
    e->ref = physical;
    e->file_ref = physical;
    (unv.edges->tail ? unv.edges->tail->next : unv.edges->head) = e;
    unv.edges->tail = e;
    ++unv.edges->count;
}

void add_shell(UnvMesh& unv, const std::vector<int>& nodes, int label, int physical)
{
    fem3d_Point* p[3] = {unv.point(nodes[0], label), unv.point(nodes[1], label),
                         unv.point(nodes[2], label)};
    sort_by_label(p, 3);
    auto* f = new fem3d_Facet;
    f->make_triangle_storage();
    // Works like the beam's insert, with the three sorted corners as the key.
    if (unv.points->neighbor_facet_insert(p[0], p[1], p[2], f) != nullptr) {
        delete f;
        throw yException3D(kUnvType, kRepeatFacetCode, "Repeat facet!");
    }
    for (int m = 0; m < 3; ++m)
        f->points[m] = p[m];
    f->ref = physical;
    f->id = label;
    (unv.facets->tail ? unv.facets->tail->next : unv.facets->head) = f;
    unv.facets->tail = f;
    ++unv.facets->count;
}

void add_tetrahedron(UnvMesh& unv, const std::vector<int>& nodes, int label, int physical)
{
    auto* el = new fem3d_Element;
    el->make_shape(0);
    (unv.elements->tail ? unv.elements->tail->next : unv.elements->head) = el;
    unv.elements->tail = el;
    ++unv.elements->count;
    for (int i = 0; i < 4; ++i)
        el->vertices[i] = unv.point(nodes[i], label);
    el->id = label;
    el->tetra->id = label;
    // Physical numbers count from 1 and domains from 0, so physical 3 becomes domain 2.
    el->domain_id = physical - 1; // the centre is made on request
}

void read_unv_elements(FILE* file, UnvMesh& unv)
{
    if (!unv.have_nodes)
        throw yException3D(kUnvType, kBadPointCode,
                           "unv format error: element dataset before the node dataset");
    std::string line;
    while (read_whole_line(file, line) && !has(line, "    -1")) {
        int label, descriptor, physical, material, colour, n_nodes;
        if (std::sscanf(line.c_str(), "%d %d %d %d %d %d", &label, &descriptor, &physical,
                        &material, &colour, &n_nodes) != 6)
            return;
        if (is_beam(descriptor))
            read_whole_line(file, line);
        if (!read_whole_line(file, line))
            line.clear();
        std::vector<int> nodes;
        const char* s = line.c_str();
        int value, used;
        // %n reports how many characters were used, which moves s to the next number: in " 12 34"
        // the first pass uses 3 and the second starts at " 34". The numbers are taken from this
        // one line.
        while (static_cast<int>(nodes.size()) < std::max(n_nodes, 0) &&
               std::sscanf(s, "%d%n", &value, &used) == 1) {
            nodes.push_back(value);
            s += used;
        }
        // Joins descriptor and node count into one number: 41 with 3 nodes gives 41003, 111 with 4
        // gives 111004.
        const int key = descriptor * 1000 + n_nodes;
        // The add functions index nodes without a test of their own, so a short list must be
        // refused before they are called.
        if (static_cast<int>(nodes.size()) < n_nodes)
            throw yException3D(kUnvType, kBadPointCode,
                               "unv format error: element %d has fewer than %d nodes", label,
                               n_nodes);
        if (key == 21002)
            add_beam(unv, nodes, label, physical);
        else if (key == 41003 || key == 91003)
            add_shell(unv, nodes, label, physical);
        else if (key == 111004)
            add_tetrahedron(unv, nodes, label, physical);
        else
            throw yException3D(kUnvType, kBadElementCode, "Invalid element type: %d", key);
    }
}

} // namespace

int fem3d_Parser::read_unvmsh(const char* path)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "r"));
    // Returns before the mesh is touched, so a file that cannot be opened leaves the old mesh in
    // place. Past delete_mesh a format error no longer does.
    if (!file)
        return 1;
    std::printf("  file_unv_name: %s\n", path);
    mesh->delete_mesh();
    if (sys)
        std::snprintf(sys->mesh_file, sizeof sys->mesh_file, "%s", path);
    UnvMesh unv;
    std::string line;
    while (read_whole_line(file.get(), line)) {
        if (has(line, "    -1"))
            continue;
        if (has(line, "  2411"))
            read_unv_nodes(file.get(), unv, mesh);
        else if (has(line, "  2412"))
            read_unv_elements(file.get(), unv);
    }
    // Waits until the last element is read, because sorting the corners relies on ids still being
    // file labels.
    unv.points->reassign_id_from_0();
    unv.edges->reassign_id_from_0();
    unv.facets->reassign_id_from_0();
    unv.elements->reassign_id_from_0();
    // Each exchange leaves null behind, which keeps the destructor of unv from freeing a list the
    // mesh now holds.
    mesh->points = std::exchange(unv.points, nullptr);
    mesh->edges = std::exchange(unv.edges, nullptr);
    mesh->facets = std::exchange(unv.facets, nullptr);
    mesh->elements = std::exchange(unv.elements, nullptr);
    element_numbering_order();
    if (sys && sys->formulation > 0)
        mesh->elements->element_points_reorder();
    // Edges that came from beams must survive, so a list that has some is extended; an empty one
    // is built from the start.
    if (mesh->edges->head)
        mesh->edges->build_edge_list_appended(mesh->elements, mesh->points);
    else
        mesh->edges->build_edge_list(mesh->elements, mesh->points, 1, nullptr);
    std::printf(" n_edges  =%d\n", mesh->edges->count);
    if (mesh->facets->head)
        mesh->facets->build_facet_list_appended(mesh->elements, mesh->points);
    else
        mesh->facets->build_facet_list(mesh->elements, mesh->points);
    std::printf(" n_facets =%d\n", mesh->facets->count);
    // The Euler sum less 1. One tetrahedron gives 4 + 4 - 6 - 1 - 1 = 0, and two sharing a face
    // give 5 + 7 - 9 - 2 - 1 = 0. A ring-shaped solid gives -1 without any error in the mesh, so a
    // value other than 0 just prints a hint.
    const int betti =
        mesh->points->count + mesh->facets->count - mesh->edges->count - mesh->elements->count - 1;
    std::printf(" Betti number = %d\n", betti);
    if (betti != 0)
        std::printf("Maybe mesh error.\n");
    return 0;
}
