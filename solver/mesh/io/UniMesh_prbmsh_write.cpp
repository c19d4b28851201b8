// Writing a unified mesh as solver mesh text. The file is written only when
// it reads back as written: node ids must be their positions 0 .. n-1 in
// list order (the reader takes node references as positions), and every
// element must have a line kind (triangles in 2-D; tetrahedra, prisms and
// hexahedra in 3-D). Elements are numbered by position.
#include "UniMesh.h"

#include "detail/file_guard.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr const char* kUnableToOpenPrbmsh = "Unable to open file '%s'";
constexpr const char* kDimension = "Dimension : %d \n";
constexpr const char* kNodesNotPositions =
    "Node %d at position %d: node ids must run 0 .. n-1 in list order.\n";
constexpr const char* kUnwritableElement = "Element %d of type %d has no solver mesh line.\n";
constexpr const char* kPassEdgeId = "pass edge id:\n";

bool nodes_are_positions(const mesh_PointList& nodes)
{
    int position = 0;
    for (const mesh_Point* p = nodes.head_point; p; p = p->next, ++position) {
        if (p->id != position) {
            std::printf(kNodesNotPositions, p->id, position);
            return false;
        }
    }
    return position == nodes.mesh_EntityList::count;
}

template <class T> bool all_writable(const T* head, bool (*writable)(const T&))
{
    for (const T* e = head; e; e = e->next) {
        if (!writable(*e)) {
            std::printf(kUnwritableElement, e->id, static_cast<int>(e->type));
            return false;
        }
    }
    return true;
}

bool block_writable(const mesh_Block& b)
{
    return b.tetra || b.prism || b.hexa;
}
bool facet_writable(const mesh_Facet& f)
{
    return f.n_points == 3;
}

template <class T> int element_count(const T* head)
{
    int n = 0;
    for (; head; head = head->next)
        ++n;
    return n;
}

template <class T> void write_elements(FILE* file, T* head)
{
    int position = 0;
    for (T* e = head; e; e = e->next, ++position)
        e->writePrbmsh(file, e->id - position, 0);
}

// Edges in ascending id order; ids missing between the smallest and the
// largest are listed after "pass edge id:".
void write_edge_section(FILE* file, const mesh_EdgeList* list)
{
    std::vector<mesh_Edge*> sorted;
    for (mesh_Edge* e = list ? list->head_edge : nullptr; e; e = e->next)
        sorted.push_back(e);
    const auto by_id = [](const mesh_Edge* a, const mesh_Edge* b) { return a->id < b->id; };
    // Builders number edges in list order: one pass spares the sort then.
    if (!std::is_sorted(sorted.begin(), sorted.end(), by_id))
        std::stable_sort(sorted.begin(), sorted.end(), by_id);
    std::fprintf(file, "\nEdge  {%d}\n", static_cast<int>(sorted.size()));
    std::vector<int> missing;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            for (int id = sorted[i - 1]->id + 1; id < sorted[i]->id; ++id)
                missing.push_back(id);
        sorted[i]->writePrbmsh(file, 0, 0);
    }
    std::fputc('\n', file);
    std::printf("%s", kPassEdgeId);
    for (int id : missing)
        std::printf("%d\n", id);
}
} // namespace

int UniMesh::writePrbmsh(const std::string& path, double scale_, bool write_edges)
{
    gridova_detail::FileGuard file(path, "w");
    if (!file) {
        std::printf(kUnableToOpenPrbmsh, path.c_str());
        return 1;
    }
    if (!points)
        return 2;
    dimension = getDim();
    if (dimension != 3 && dimension != 2) {
        std::printf(kDimension, dimension);
        return 3;
    }
    const bool writable = nodes_are_positions(*points) &&
                          (dimension == 3 ? all_writable(blocks->head_block, block_writable)
                                          : all_writable(facets->head_facet, facet_writable));
    if (!writable)
        return 3;
    FILE* out = file.get();
    std::fprintf(out, "Version  {");
    std::fprintf(out, "%d}\n", version);
    std::fprintf(out, "Node  {%d}\n", points->mesh_EntityList::count);
    for (mesh_Point* p = points->head_point; p; p = p->next)
        p->writePrbmsh(out, scale_);
    std::fputc('\n', out);
    if (dimension == 3) {
        std::fprintf(out, "Element  {%d}\n", element_count(blocks->head_block));
        write_elements(out, blocks->head_block);
    } else {
        std::fprintf(out, "Element  {%d}\n", element_count(facets->head_facet));
        write_elements(out, facets->head_facet);
    }
    std::fputc('\n', out);
    if (write_edges)
        write_edge_section(out, edges);
    return 0;
}
