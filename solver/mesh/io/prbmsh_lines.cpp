// Lines of the solver mesh text written by the entities: nodes, tetrahedra,
// prisms, hexahedra, triangles, edges. Node references are node ids (the
// mesh writer checks that they equal the positions the reader takes).
#include "detail/element_tables.h"
#include "mesh_Block.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"
#include "mesh_Point.h"

namespace {
using gridova_detail::kTetraSlotOfColumn;

const char* block_word(const mesh_Block& b)
{
    if (b.tetra)
        return "TETLIN";
    if (b.prism)
        return "PSMLIN";
    if (b.hexa)
        return "HEXLIN";
    return nullptr;
}

long ref_of(const mesh_Entity* e)
{
    return e ? e->ref : 0;
}
} // namespace

void mesh_Point::writePrbmsh(FILE* file, double scale)
{
    std::fprintf(file, "%8d %-25.16e %-25.16e %-25.16e\n", id, x * scale, y * scale, z * scale);
}

void mesh_Block::writePrbmsh(FILE* file, int id_offset, int)
{
    const char* word = block_word(*this);
    if (!word)
        return;
    // A hexahedron's 26 numbers in 9 columns each would pass the readers'
    // 255-character lines: they are written without padding.
    const char* number = hexa ? "%ld " : "%8ld ";
    std::fprintf(file, "%8d %s %8d ", id - id_offset, word, ref - 1);
    for (int k = 0; k < n_points; ++k)
        std::fprintf(file, number, static_cast<long>(points[k]->id));
    for (int k = 0; k < n_block_facets; ++k)
        std::fprintf(file, number, ref_of(facets[k]));
    for (int c = 0; c < n_block_edges; ++c)
        std::fprintf(file, number, ref_of(edges[tetra ? kTetraSlotOfColumn[c] : c]));
    std::fputc('\n', file);
}

void mesh_Facet::writePrbmsh(FILE* file, int id_offset, int)
{
    if (n_points != 3)
        return;
    std::fprintf(file, "%8d %s %8d ", id - id_offset, "TRI3LIN", ref - 1);
    for (int k = 0; k < 3; ++k)
        std::fprintf(file, "%8ld ", static_cast<long>(points[k]->id));
    std::fprintf(file, "%8ld %8ld %8ld ", ref_of(edges[0]), ref_of(edges[1]), ref_of(edges[2]));
    std::fputc('\n', file);
}

void mesh_Edge::writePrbmsh(FILE* file, int id_offset, int)
{
    std::fprintf(file, "%8d %s %8d ", id - id_offset, "SEG2LIN", ref - 1);
    std::fprintf(file, "%8ld %8ld ", static_cast<long>(first->id), static_cast<long>(second->id));
    std::fputc('\n', file);
}
