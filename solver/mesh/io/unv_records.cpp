// UNV records of the mesh entities: node records of dataset 2411 and the
// element records of dataset 2412 (beam 21/24, triangle 91, quadrangle 94,
// tetrahedron 111), material property 0 and colour 7.
#include "detail/unv_records.h"

#include "mesh_Block.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"
#include "mesh_Point.h"

#include <cstdlib>

namespace {
// Formats single mesh entities as UNV records. The three write_unv functions check the type before
// printing, so a false result means that nothing reached the file and the caller can reuse the
// label. Facets and blocks have their orientation computed first and their nodes listed
// accordingly, while the mesh itself keeps its slot order. The writeUNV methods are thin wrappers
// that use the entity's own id as label.
constexpr const char* kUnknownKind = "Unknown element type for UNV export!\n";
constexpr int kColour = 7;

// Six fields of ten columns, the layout read_elements parses. The sign of material is dropped: a
// ref of -3 is written as 3.
void record1(FILE* file, int label, int descriptor, int material, int n_nodes)
{
    std::fprintf(file, "%10d%10d%10d%10d%10d%10d\n", label, descriptor, std::abs(material), 0,
                 kColour, n_nodes);
}

bool unknown()
{
    std::printf("%s", kUnknownKind);
    return false;
}
} // namespace

namespace gridova_detail {

bool write_unv_edge(FILE* file, const mesh_Edge& e, int label, int material)
{
    if (e.type != KORSM_LinearEdge && e.type != KORSM_QuadEdge)
        return unknown();
    const int n = e.getNumMeshPoints();
    record1(file, label, e.type == KORSM_QuadEdge ? 24 : 21, material, n);
    // The additional line of a beam, which read_elements skips for descriptors 21 to 24.
    std::fprintf(file, "%10d%10d%10d\n", 0, 0, 0);
    for (int k = 0; k < n; ++k)
        std::fprintf(file, "%10ld", static_cast<long>(e.getMeshPoint(k)->id));
    std::fputc('\n', file);
    return true;
}

// Nodes in slot order when the x-y projection is counter-clockwise, else reversed.
bool write_unv_facet(FILE* file, mesh_Facet& f, int label, int material)
{
    if (f.type != KORSM_LinearTriangle && f.type != KORSM_LinearQuadrangle)
        return unknown();
    // sign() is used below, so it is brought up to date first; this is why f is not const.
    f.set_sign();
    record1(file, label, f.type == KORSM_LinearTriangle ? 91 : 94, material, f.n_points);
    for (int k = 0; k < f.n_points; ++k) {
        // With a negative sign, a triangle with ids 5, 8, 6 is written as 6, 8, 5.
        const int slot = f.sign() > 0 ? k : f.n_points - 1 - k;
        std::fprintf(file, "%10ld", static_cast<long>(f.points[slot]->id));
    }
    std::fputc('\n', file);
    return true;
}

// Slot order 0, 1, 2, 3 for a positive volume, else 0, 2, 1, 3.
bool write_unv_block(FILE* file, mesh_Block& b, int label, int material)
{
    if (b.type != KORSM_LinearTetra || !b.tetra)
        return unknown();
    // Sets b.flip from the current geometry before it is read. Exchanging two nodes reverses the
    // orientation: ids 4, 7, 9, 12 are written as 4, 9, 7, 12 when flipped.
    b.set_flip();
    static constexpr int kPositive[4] = {0, 1, 2, 3};
    static constexpr int kFlipped[4] = {0, 2, 1, 3};
    const int* order = b.flip ? kFlipped : kPositive;
    record1(file, label, 111, material, 4);
    for (int k = 0; k < 4; ++k)
        std::fprintf(file, "%10ld", static_cast<long>(b.points[order[k]]->id));
    std::fputc('\n', file);
    return true;
}

} // namespace gridova_detail

void mesh_Point::writeUNV(FILE* file, double scale)
{
    // Two lines per node, matching read_nodes. Sixteen decimals give 17 significant digits, enough
    // to restore a double exactly.
    std::fprintf(file, "%10ld%10d%10d%10d\n", static_cast<long>(id), 1, 1, 11);
    std::fprintf(file, "%25.16E%25.16E%25.16E\n", x * scale, y * scale, z * scale);
}

// Ids may repeat between edges, facets and blocks, so UniMesh::writeUNV passes its own running
// labels instead of calling these methods.
void mesh_Edge::writeUNV(FILE* file, int material)
{
    gridova_detail::write_unv_edge(file, *this, id, material);
}

void mesh_Facet::writeUNV(FILE* file, int material)
{
    gridova_detail::write_unv_facet(file, *this, id, material);
}

void mesh_Block::writeUNV(FILE* file, int material)
{
    gridova_detail::write_unv_block(file, *this, id, material);
}
