// UNV exchange of a unified mesh: datasets 2411 (nodes), 2412 (elements)
// and an empty 2477. Written elements are labelled 1, 2, 3 ... across edges,
// facets and blocks, so that no label repeats in the file. The reader
// refers to nodes by label through point_map; a label that is negative,
// above 10^8, repeated or unknown refuses the file (the mesh left empty).
#include "UniMesh.h"

#include "detail/element_tables.h"
#include "detail/file_guard.h"
#include "detail/id_map.h"
#include "detail/list_append.h"
#include "detail/text_lines.h"
#include "detail/unv_records.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

namespace {
// Converts a mesh to UNV text and builds one back from it. On reading, one scan looks for dataset
// numbers: the node dataset fills the point list and point_map, then the element dataset turns
// records into edges, triangles and tetrahedra. These find each other through the neighbour arrays
// kept in the nodes, so an element links only to what was read before it: edges first, then
// facets, then blocks, the order in which the writer emits them. Node ids hold the file's labels
// until the elements are done and are then renumbered. A non-zero status from a step ends the
// reading.
constexpr const char* kUnableToOpen = "Unable to open file '%s'";
constexpr const char* kFailedToOpen = "Failed to open file.\n";
constexpr const char* kRepeatEdge = "Repeat edge!\n";
constexpr const char* kRepeatFacet = "Repeat facet!\n";
constexpr const char* kRepeatNeighbor = "Repeat set neighbor element of facet [%d, %d, %d]. \n";
constexpr const char* kInvalidType = "Invalid type %d.\n";
constexpr const char* kBadLabel = "Node label %d is outside 0 .. 100000000.\n";
constexpr const char* kRepeatedLabel = "Node label %d appears twice.\n";
constexpr const char* kUnknownNode =
    "Element %d refers to node label %d, which the file does not hold.\n";
constexpr const char* kNoElements = "The UNV file holds no elements.\n";
constexpr const char* kShortRecord = "Element %d: its record ends early.\n";
constexpr const char* kRepeatedDataset = "A second dataset %d is not read.\n";
constexpr const char* kElementsFirst = "Dataset %d comes before the nodes.\n";
// point_map has a slot for every number up to the largest label, used or not, so this bound limits
// its size: 10^8 pointers of 8 bytes already take 800 MB.
constexpr int kMaxLabel = 100000000;
// Statuses 2 to 5 are what readUnvFile returns for a refused file; 0 is success and 1 a file that
// did not open.
constexpr int kBadNodeRecord = 2;
constexpr int kBadCoordinates = 3;
constexpr int kCountMismatch = 4;
constexpr int kBadElement = 5;

// The width of 6 gives four blanks and "-1", exactly the text UnvReader searches for as the end of
// a dataset.
void delimiter(FILE* f)
{
    std::fprintf(f, "%6d\n", -1);
}

// The leading blanks of a key count in the match: "  2411" is found in a header printed with %6d,
// but not in "12411".
bool contains(const std::string& line, const char* key)
{
    return line.find(key) != std::string::npos;
}

// Descriptors whose records carry an additional line between the six integers and the node labels;
// read_elements has to step over it.
bool is_beam(int descriptor)
{
    return descriptor == 11 || (descriptor >= 21 && descriptor <= 24) || descriptor == 31 ||
           descriptor == 32;
}

// The first n integers of a line (each within int); false when fewer.
bool read_ints(const std::string& line, int* out, int n)
{
    gridova_detail::Words words(line);
    for (int k = 0; k < n; ++k) {
        long long v = 0;
        // The range is tested in long long before the cast, so 3000000000 refuses the line instead
        // of wrapping. Entries of out stored before a failure remain set.
        if (!words.next_int(v) || v < INT_MIN || v > INT_MAX)
            return false;
        out[k] = static_cast<int>(v);
    }
    return true;
}

// Registered edge between a and b at either node (the last match at a first).
mesh_Edge* registered_edge(mesh_Point* a, mesh_Point* b)
{
    // The second pass swaps the ends, so an edge stored as b to a in the array of b is found too,
    // and callers need not know its direction.
    for (int pass = 0; pass < 2; ++pass, std::swap(a, b))
        for (int i = a->n_edges - 1; i >= 0; --i)
            if (a->neighbor_edges[i]->first == a && a->neighbor_edges[i]->second == b)
                return a->neighbor_edges[i];
    return nullptr;
}

// Compares position by position and looks only in the array of p. The caller must therefore pass
// the nodes in the order used at registration, which for a volume mesh is ascending id.
mesh_Facet* registered_facet(mesh_Point* p, mesh_Point* q, mesh_Point* r)
{
    for (int i = p->n_facets - 1; i >= 0; --i) {
        mesh_Facet* f = p->neighbor_facets[i];
        if (f->points[0] == p && f->points[1] == q && f->points[2] == r)
            return f;
    }
    return nullptr;
}

void sort_by_id(mesh_Point** p, int n)
{
    std::sort(p, p + n, [](const mesh_Point* a, const mesh_Point* b) { return a->id < b->id; });
}

// Closes a list read from the file: count, end, ids from 0.
void close_list(mesh_EntityList& list, int n)
{
    // The count has to be set before end_by_entity, which empties a list whose count is 0. Ids are
    // shifted, not renumbered: labels 4, 5, 7 become 0, 1, 3, so gaps left by skipped records
    // stay.
    list.mesh_EntityList::count = n;
    if (n == 0)
        list.delete_entity_list();
    else
        list.end_by_entity(list.end());
}

// Holds the state of one reading: the mesh being filled, the open file and the counts of accepted
// elements. It does not clean up after a failure; readUnvFile empties the half-built mesh.
class UnvReader {
public:
    UnvReader(UniMesh& mesh, FILE* file, int dim) : mesh_(mesh), file_(file), dim_(dim) {}

    // Scans line by line. The two known dataset numbers hand the file position to their reader,
    // which consumes lines through the closing delimiter; lines of other datasets, such as 2477,
    // match nothing and are passed over.
    int read()
    {
        std::string line;
        bool any_elements = false;
        while (gridova_detail::read_line(file_, line)) {
            if (contains(line, "    -1"))
                continue;
            int status = 0;
            if (contains(line, "  2411")) {
                status = read_nodes();
            } else if (contains(line, "  2412")) {
                status = read_elements();
                any_elements = true;
            }
            if (status != 0)
                return status;
        }
        // Nodes alone are not a mesh: a file without dataset 2412 ends with status 5.
        if (!any_elements || !mesh_.points) {
            std::printf("%s", kNoElements);
            return kBadElement;
        }
        // Count comes second because finish_edges may replace the edge list.
        finish_edges();
        mesh_.Count();
        return 0;
    }

private:
    // Each node takes two lines, four integers starting with the label and then three coordinates.
    // The label is stored as the id, and the map is built only after the loop, when the largest
    // label is known.
    int read_nodes()
    {
        if (mesh_.points) {
            std::printf(kRepeatedDataset, 2411);
            return kBadNodeRecord;
        }
        mesh_.points = new mesh_PointList;
        std::string line;
        int n = 0;
        int largest = -1;
        while (gridova_detail::read_line(file_, line) && !contains(line, "    -1")) {
            int record[4];
            if (!read_ints(line, record, 4))
                return kBadNodeRecord;
            const int label = record[0];
            if (label < 0 || label > kMaxLabel) {
                std::printf(kBadLabel, label);
                return kBadNodeRecord;
            }
            if (!gridova_detail::read_line(file_, line))
                return kBadCoordinates;
            // sscanf does not know the Fortran exponent letter: "1.5D+01" would stop after 1.5,
            // while "1.5E+01" gives 15.
            std::replace(line.begin(), line.end(), 'D', 'E');
            auto* p = new mesh_Point(label, 0, 0, 0);
            // The point joins the list before its coordinates are parsed, so on a bad line the
            // list already owns it and the cleanup reaches it.
            gridova_detail::append(*mesh_.points, p);
            ++n;
            if (std::sscanf(line.c_str(), "%lf %lf %lf", &p->x, &p->y, &p->z) != 3)
                return kBadCoordinates;
            largest = std::max(largest, label);
        }
        mesh_.points->mesh_EntityList::count = n;
        if (n == 0)
            mesh_.points->delete_entity_list();
        // Labels 1, 2, 5 give six slots, with 0, 3 and 4 null to mark unknown labels. Without
        // nodes, largest is -1 and the map is empty.
        mesh_.point_map.assign(static_cast<std::size_t>(largest + 1), nullptr);
        for (mesh_Point* p = mesh_.points->head_point; p; p = p->next) {
            // Repeated labels show up here, as the second point finds its slot taken.
            if (mesh_.point_map[static_cast<std::size_t>(p->id)]) {
                std::printf(kRepeatedLabel, p->id);
                return kBadNodeRecord;
            }
            mesh_.point_map[static_cast<std::size_t>(p->id)] = p;
        }
        return 0;
    }

    // The nodes of an element record; false (message printed) when a label is unknown.
    bool nodes_of(const std::string& line, int label, int n, mesh_Point** out)
    {
        gridova_detail::Words words(line);
        for (int k = 0; k < n; ++k) {
            long long node = 0;
            if (!words.next_int(node)) {
                std::printf(kShortRecord, label);
                return false;
            }
            out[k] = gridova_detail::lookup(mesh_.point_map, node);
            if (!out[k]) {
                std::printf(kUnknownNode, label, static_cast<int>(node));
                return false;
            }
        }
        return true;
    }

    // Needs the points and point_map from read_nodes, and runs once per file, since existing edges
    // count as a second dataset. Of the six integers, r[0] is the label, r[1] the descriptor, r[2]
    // becomes ref and r[5] is the number of nodes.
    int read_elements()
    {
        if (mesh_.edges || !mesh_.points) {
            std::printf(mesh_.edges ? kRepeatedDataset : kElementsFirst, 2412);
            return kBadElement;
        }
        mesh_.edges = new mesh_EdgeList;
        mesh_.facets = new mesh_FacetList;
        mesh_.blocks = new mesh_BlockList;
        n_edges_ = n_facets_ = n_blocks_ = 0;
        std::string line;
        while (gridova_detail::read_line(file_, line) && !contains(line, "    -1")) {
            int r[6];
            if (!read_ints(line, r, 6))
                break;
            // A beam has its additional line read and dropped here; otherwise its numbers would be
            // looked up as node labels.
            if (is_beam(r[1]) && !gridova_detail::read_line(file_, line))
                return std::printf(kShortRecord, r[0]), kBadElement;
            if (!gridova_detail::read_line(file_, line))
                return std::printf(kShortRecord, r[0]), kBadElement;
            // Descriptor and node count are joined into one number, so both must fit: a triangle
            // 91 with 3 nodes gives 91003, a tetrahedron 111 with 4 gives 111004.
            const int code = r[1] * 1000 + r[5];
            mesh_Point* nodes[4];
            const int n = code == 21002                      ? 2
                          : (code == 41003 || code == 91003) ? 3
                          : code == 111004                   ? 4
                                                             : 0;
            // A quadrangle, 94004, is reported and skipped without failing the file; its node line
            // is already consumed, so the loop goes on with the next record.
            if (n == 0) {
                std::printf(kInvalidType, code);
                continue;
            }
            if (!nodes_of(line, r[0], n, nodes))
                return kBadElement;
            if (n == 2)
                add_edge(nodes, r[0], r[2]);
            else if (n == 3)
                add_triangle(nodes, r[0], r[2]);
            else
                add_tetra(nodes, r[0], r[2]);
        }
        close_list(*mesh_.edges, n_edges_);
        close_list(*mesh_.facets, n_facets_);
        close_list(*mesh_.blocks, n_blocks_);
        // Waits until the tetrahedra have filled block1 and block2. It picks facets with fewer
        // than two neighbours and those between blocks of different ref. block2 is set only after
        // block1, so testing it first keeps block1->ref off a null pointer.
        for (mesh_Facet* f = mesh_.facets->head_facet; f; f = f->next)
            if (!f->block2 || f->block1->ref != f->block2->ref)
                f->get_outer_normal();
        // Comes after the element loop, because the ordering by id and the messages there work
        // with file labels.
        if (mesh_.points->reassign_id_from_0() != 0)
            return kCountMismatch;
        return 0;
    }

    // Stores the edge from the lower to the higher label: nodes 7 and 3 give first 3 and second 7.
    void add_edge(mesh_Point** nodes, int label, int ref)
    {
        if (nodes[1]->id < nodes[0]->id)
            std::swap(nodes[0], nodes[1]);
        auto* e = new mesh_Edge;
        e->first = nodes[0];
        e->second = nodes[1];
        // A non-zero result means that the pair is already registered. The new edge is then in no
        // list and is deleted here; the first one read keeps its id and ref.
        if (mesh_.points->neighbor_edge_insert(nodes[0], nodes[1], e)) {
            std::printf("%s", kRepeatEdge);
            delete e;
            return;
        }
        e->id = label;
        e->ref = ref;
        gridova_detail::append(*mesh_.edges, e);
        ++n_edges_;
    }

    void add_triangle(mesh_Point** nodes, int label, int ref)
    {
        // In 3-D the nodes are sorted so that add_tetra, which sorts its faces the same way, finds
        // the facet: 9, 3, 7 is registered as 3, 7, 9. In 2-D the file's order is kept, and with
        // it the orientation.
        if (dim_ == 3)
            sort_by_id(nodes, 3);
        auto* f = new mesh_Facet(KORSM_LinearTriangle);
        std::copy(nodes, nodes + 3, f->points);
        if (mesh_.points->neighbor_facet_insert(nodes[0], nodes[1], nodes[2], f)) {
            std::printf("%s", kRepeatFacet);
            delete f;
            return;
        }
        f->id = label;
        f->ref = ref;
        // A side whose edge has not been read yet gets a null slot.
        f->edges[0] = registered_edge(nodes[0], nodes[1]);
        f->edges[1] = registered_edge(nodes[0], nodes[2]);
        f->edges[2] = registered_edge(nodes[1], nodes[2]);
        gridova_detail::append(*mesh_.facets, f);
        ++n_facets_;
    }

    // Links the new block to facets and edges already registered. Faces without a facet record are
    // normal inside a volume and leave facets[k] unassigned here.
    void add_tetra(mesh_Point** nodes, int label, int ref)
    {
        const auto& kFaces = gridova_detail::kTetraFaceNodes;
        const auto& kEdges = gridova_detail::kTetraEdgeNodes;
        auto* b = new mesh_Block;
        b->attach_shape(KORSM_LinearTetra);
        std::copy(nodes, nodes + 4, b->points);
        b->id = label;
        b->ref = ref;
        gridova_detail::append(*mesh_.blocks, b);
        ++n_blocks_;
        for (int k = 0; k < 4; ++k)
            ++nodes[k]->n_elements;
        for (int k = 0; k < 4; ++k) {
            mesh_Point* face[3] = {nodes[kFaces[k][0]], nodes[kFaces[k][1]], nodes[kFaces[k][2]]};
            sort_by_id(face, 3);
            mesh_Facet* f = registered_facet(face[0], face[1], face[2]);
            if (!f)
                continue;
            b->facets[k] = f;
            // The first tetrahedron on a facet becomes block1, the second block2. A third is only
            // reported: it still points to the facet, but the facet does not point back.
            if (!f->block1)
                f->block1 = b;
            else if (!f->block2)
                f->block2 = b;
            else
                std::printf(kRepeatNeighbor, face[0]->id, face[1]->id, face[2]->id);
        }
        for (int k = 0; k < 6; ++k)
            b->edges[k] = registered_edge(nodes[kEdges[k][0]], nodes[kEdges[k][1]]);
    }

    // Without beam records the edges come from the elements; facets of a
    // volume mesh then get their edge slots from the built edges.
    void finish_edges()
    {
        // One accepted beam record is enough to keep the edges as read; nothing is built then.
        if (mesh_.NbEdges() > 0)
            return;
        delete mesh_.edges;
        mesh_.edges = new mesh_EdgeList;
        if (dim_ == 2) {
            mesh_.edges->build_edge_list(mesh_.facets, mesh_.points);
            return;
        }
        mesh_.edges->build_edge_list(mesh_.blocks, mesh_.points);
        // The build above works from the blocks, so the separately read facets look up their edges
        // by node pairs.
        for (mesh_Facet* f = mesh_.facets->head_facet; f; f = f->next) {
            f->edges[0] = mesh_.get_edge_by_points(f->points[1], f->points[2]);
            f->edges[1] = mesh_.get_edge_by_points(f->points[0], f->points[2]);
            f->edges[2] = mesh_.get_edge_by_points(f->points[0], f->points[1]);
        }
    }

    UniMesh& mesh_;
    FILE* file_;
    int dim_;
    int n_edges_ = 0;
    int n_facets_ = 0;
    int n_blocks_ = 0;
};
} // namespace

// Labels advance only when a record was really written, so a refused element leaves no gap: of
// three edges with the second refused, the others get 1 and 2 and the next facet 3.
int UniMesh::writeUNV(const std::string& path, double scale_)
{
    gridova_detail::FileGuard guard(path, "w");
    if (!guard) {
        std::printf(kUnableToOpen, path.c_str());
        return 1;
    }
    if (!points)
        return 2;
    FILE* file = guard.get();
    delimiter(file);
    std::fprintf(file, "%6d\n", 2411);
    for (mesh_Point* p = points->head_point; p; p = p->next)
        if (p->id >= 0)
            p->writeUNV(file, scale_);
    delimiter(file);
    delimiter(file);
    std::fprintf(file, "%6d\n", 2412);
    int label = 1;
    // Edges with ref 0 are left out. The reader does not miss them as long as no edge at all is
    // written, since it then builds its own.
    for (mesh_Edge* e = edges ? edges->head_edge : nullptr; e; e = e->next)
        if (e->ref != 0 && gridova_detail::write_unv_edge(file, *e, label, e->ref))
            ++label;
    const int dim = getDim();
    // In 2-D the facets are the elements themselves and are written whatever their ref; in 3-D
    // only those with a non-zero ref are.
    for (mesh_Facet* f = facets && dim >= 2 ? facets->head_facet : nullptr; f; f = f->next)
        if ((dim == 2 || f->ref != 0) && gridova_detail::write_unv_facet(file, *f, label, f->ref))
            ++label;
    for (mesh_Block* b = blocks ? blocks->head_block : nullptr; b; b = b->next)
        if (gridova_detail::write_unv_block(file, *b, label, b->ref))
            ++label;
    delimiter(file);
    delimiter(file);
    std::fprintf(file, "%6d\n", 2477);
    delimiter(file);
    return 0;
}

// The file is opened before the old mesh is deleted, so a wrong path leaves the mesh as it was.
// After that the old content is gone, whatever the status.
int UniMesh::readUnvFile(const std::string& path, int dim)
{
    gridova_detail::FileGuard file(path, "r");
    if (!file) {
        std::printf("%s", kFailedToOpen);
        return 1;
    }
    // read_nodes and read_elements take existing points or edges for a repeated dataset, so the
    // mesh must be emptied first.
    delete_mesh();
    const int status = UnvReader(*this, file.get(), dim).read();
    if (status != 0)
        delete_mesh();
    return status;
}
