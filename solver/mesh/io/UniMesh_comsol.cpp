// COMSOL plain-text mesh of a unified mesh: one object "mesh1" with edge,
// triangle and (in 3-D) tetrahedron element types. Element counts are those
// of the walks that write the elements, so the header always agrees with the
// records. Vertex indices are node ids; the file is consistent when they run
// 0 .. n-1 in list order (as after rearrange_id).
#include "UniMesh.h"

#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <fstream>
#include <vector>

namespace {
// Turns the lists of a unified mesh into text in two stages. The edge, block and facet lists are
// first walked into TypeBlock buffers; then the header, the node coordinates and the buffers are
// written, the latter through write_type. Tetrahedra are gathered before triangles because their
// presence decides the dimension, and with it the facet filter, the reference shift, the number of
// coordinates and the number of type sections. The result is 0, or 1 when the file cannot be
// opened or the stream has failed.
constexpr const char* kUnableToOpen = "Unable to open file '%s'";

// elements and indices run in parallel: entry k of indices is the reference of element k, so the
// two must be pushed together.
struct TypeBlock {
    const char* name;
    int vertices;
    std::vector<std::vector<int>> elements;
    std::vector<int> indices;
};

void write_type(std::ofstream& out, int number, const TypeBlock& t, bool leading_blank_lines)
{
    if (leading_blank_lines)
        out << "\n\n";
    out << "# Type #" << number << "\n\n3 " << t.name << " # type name\n\n\n";
    out << t.vertices << " # number of vertices per element\n";
    out << t.elements.size() << " # number of elements\n# Elements\n";
    for (const auto& e : t.elements) {
        for (std::size_t k = 0; k < e.size(); ++k)
            out << (k ? " " : "") << e[k];
        out << "\n";
    }
    out << "\n"
        << t.indices.size()
        << " # number of geometric entity indices\n# Geometric entity indices\n";
    for (int v : t.indices)
        out << v << "\n";
}
} // namespace

int UniMesh::writeCOMSOLMesh(const std::string& path, double)
{
    std::ofstream out(path);
    if (!out) {
        std::printf(kUnableToOpen, path.c_str());
        return 1;
    }
    TypeBlock edge_type{"edg", 2, {}, {}};
    for (mesh_Edge* e = edges ? edges->head_edge : nullptr; e; e = e->next)
        if (e->ref > 0) {
            edge_type.elements.push_back({e->first->id, e->second->id});
            edge_type.indices.push_back(e->ref);
        }
    TypeBlock tet_type{"tet", 4, {}, {}};
    for (mesh_Block* b = blocks ? blocks->head_block : nullptr; b; b = b->next) {
        if (!b->tetra)
            continue;
        // With flip set, slots 1 and 2 trade places, which reverses the orientation: node ids 4,
        // 5, 7, 9 are written as 4 7 5 9.
        const int s1 = b->flip ? 2 : 1;
        const int s2 = b->flip ? 1 : 2;
        tet_type.elements.push_back(
            {b->points[0]->id, b->points[s1]->id, b->points[s2]->id, b->points[3]->id});
        tet_type.indices.push_back(b->ref);
    }
    const bool volume = !tet_type.elements.empty();
    TypeBlock tri_type{"tri", 3, {}, {}};
    // In a volume mesh, facets without a positive reference are left out and the others are
    // written one lower, so reference 1 becomes 0; in a plane mesh references stand unchanged.
    for (mesh_Facet* f = facets ? facets->head_facet : nullptr; f; f = f->next)
        if (f->n_points >= 3 && (!volume || f->ref > 0)) {
            tri_type.elements.push_back({f->points[0]->id, f->points[1]->id, f->points[2]->id});
            tri_type.indices.push_back(volume ? f->ref - 1 : f->ref);
        }
    // Sixteen digits after the point give 17 significant ones, enough to read a double back
    // unchanged.
    out.setf(std::ios::scientific, std::ios::floatfield);
    out.precision(16);
    out << "\n# Major & minor version\n0 1 \n1 # number of tags \n5 mesh1 \n1 # number of types\n3 "
           "obj \n";
    out << "\n# --------- Object 0 ----------\n\n0 0 1 \n4 Mesh # class\n4 # version\n";
    if (volume)
        out << "3 # sdim\n";
    else if (!tri_type.elements.empty())
        out << "2 # sdim\n";
    out << NbNodes()
        << " # number of mesh vertices\n0 # lowest mesh vertex index\n\n# Mesh vertex "
           "coordinates\n";
    for (mesh_Point* p = points ? points->head_point : nullptr; p; p = p->next) {
        out << p->x << " " << p->y;
        if (volume)
            out << " " << p->z;
        out << "\n";
    }
    out << "\n\n" << (volume ? 3 : 2) << " # number of element types\n\n\n";
    write_type(out, 1, edge_type, false);
    out << "\n";
    write_type(out, 2, tri_type, true);
    out << "\n";
    if (volume)
        write_type(out, 3, tet_type, true);
    return out ? 0 : 1;
}
