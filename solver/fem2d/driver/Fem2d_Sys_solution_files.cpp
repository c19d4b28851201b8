// Keyword solution files of the 2-D problem system: the nodal and the edge
// form, each read into the value arrays that the mesh's point and edge
// lists point at. Ids are list positions, so every array is addressed by
// position below the list's count.
#include "Fem2d_Sys.h"

#include "Fem2d_Mesh.h"
#include "detail/keyword_solution.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "yException2D.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kExceptionType = 10; // input reading
constexpr int kExceptionCode = 2;
constexpr const char* kNodalFile = "nodal solution file";
constexpr const char* kEdgeFile = "edge solution file";

// Ids in list order, at most count of them (the arrays hold count values).
template <typename Entity> std::vector<int> ids_of(const Entity* head, int count)
{
    std::vector<int> ids;
    // Stops at whichever ends first, the chain or the count: 5 entries with a count of 3 give 3
    // ids, 2 entries with a count of 3 give 2. The size of the result is therefore a safe length
    // for the value arrays.
    for (const Entity* e = head; e && static_cast<int>(ids.size()) < count; e = e->next)
        ids.push_back(e->id);
    return ids;
}

// Keeps the id vectors alive in the caller while the keyword targets point into them.
struct MeshIds {
    std::vector<int> points;
    std::vector<int> edges;
};

// Called before anything else in both readers, because they dereference the mesh and its two lists
// right afterwards.
MeshIds mesh_ids(const Fem2d_Mesh* mesh, const char* what)
{
    if (!mesh || !mesh->points || !mesh->edges)
        throw yException2D(kExceptionType, kExceptionCode,
                           "%s: no mesh with point and edge lists to read into", what);
    return {ids_of(mesh->points->head, mesh->points->count),
            ids_of(mesh->edges->head, mesh->edges->count)};
}

// Passes the address of the ids' storage, so the vector must stay alive and unchanged until the
// read is done; a temporary must not be given here.
planix::detail::KeywordTarget target(const std::vector<int>& ids, double* real, double* imag)
{
    return {ids.data(), static_cast<int>(ids.size()), real, imag};
}

// Clears the point values left by an earlier read. Arrays that are absent are skipped, and the
// imaginary one is touched only for a complex read; the edge arrays are not cleared here.
void zero_nodal_values(const fem2d_PointList& points, std::size_t n, bool complex)
{
    if (points.solution)
        std::fill_n(points.solution, n, 0.0);
    if (complex && points.solution_imag)
        std::fill_n(points.solution_imag, n, 0.0);
}

void read_nodal(FILE* file, Fem2d_Mesh* mesh, bool complex)
{
    using planix::detail::KeywordBlock;
    const MeshIds ids = mesh_ids(mesh, kNodalFile);
    const fem2d_PointList& p = *mesh->points;
    const fem2d_EdgeList& e = *mesh->edges;
    zero_nodal_values(p, ids.points.size(), complex);
    // The first block goes to the points and the other two to the edges. The block count passed
    // below must follow the length of this table.
    const KeywordBlock blocks[] = {
        {"NodalSolution1", 14, target(ids.points, p.solution, p.solution_imag)},
        {"NodalSolution2", 14, target(ids.edges, e.solution, e.solution_imag)},
        {"EdgeSource", 10, target(ids.edges, e.source, e.source_imag)},
    };
    planix::detail::read_keyword_solution(file, kNodalFile, blocks, 3, complex);
}

void read_edge(FILE* file, Fem2d_Mesh* mesh, bool complex)
{
    using planix::detail::KeywordBlock;
    const MeshIds ids = mesh_ids(mesh, kEdgeFile);
    const fem2d_PointList& p = *mesh->points;
    const fem2d_EdgeList& e = *mesh->edges;
    zero_nodal_values(p, ids.points.size(), complex);
    // Despite its name, EdgeSolution1 fills the point values; the other three blocks fill edge
    // arrays, with LinkEdgeSolution going to link_values rather than solution.
    const KeywordBlock blocks[] = {
        {"EdgeSolution1", 13, target(ids.points, p.solution, p.solution_imag)},
        {"EdgeSolution2", 13, target(ids.edges, e.solution, e.solution_imag)},
        {"LinkEdgeSolution", 0, target(ids.edges, e.link_values, e.link_values_imag)},
        {"EdgeSource", 10, target(ids.edges, e.source, e.source_imag)},
    };
    planix::detail::read_keyword_solution(file, kEdgeFile, blocks, 4, complex);
}

} // namespace

void Fem2d_Sys::read_nodal_solution(FILE* file, Fem2d_Mesh* mesh)
{
    read_nodal(file, mesh, false);
}

// The unnamed double is not used: it only selects this overload, which reads imaginary parts as
// well.
void Fem2d_Sys::read_nodal_solution(FILE* file, double, Fem2d_Mesh* mesh)
{
    read_nodal(file, mesh, true);
}

void Fem2d_Sys::read_edge_solution(FILE* file, Fem2d_Mesh* mesh)
{
    read_edge(file, mesh, false);
}

// As with the nodal form, the ignored double marks the complex variant.
void Fem2d_Sys::read_edge_solution(FILE* file, double, Fem2d_Mesh* mesh)
{
    read_edge(file, mesh, true);
}
