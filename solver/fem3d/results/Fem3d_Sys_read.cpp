// The solution texts of the 3-D problem system read back into the mesh:
// the edge and nodal forms, each section along its entity list into the
// list's value array.
#include "Fem3d_Sys.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "detail/solution_text.h"

#include <cstddef>
#include <cstdio>

namespace {

// A section whose entries are stored along a list into one array.
template <class Entity>
voluna::detail::SectionSpec list_section(const char* keyword, std::size_t compare,
                                         voluna::detail::ListWalker<Entity>& walker, double* array,
                                         int size)
{
    // The walker is captured by reference and must outlive the returned spec. The array pointer,
    // size and keyword are copied here, so an array allocated afterwards would not be seen.
    return {keyword,
            compare,
            {1, false},
            [&walker] { walker.restart(); },
            [&walker, array, size, keyword](int id, const double* v) {
                Entity* e = walker.find(id);
                // A section whose array is not allocated fails on its first entry instead of being
                // dropped. The callers pass the list's count as size: with a count of 5, id 4 has
                // a slot and id 5 is refused.
                if (array == nullptr || e->id >= size)
                    voluna::detail::solution_fail(voluna::detail::kIdRangeCode,
                                                  "%s: id %d has no value slot", keyword, id);
                array[e->id] = v[0];
            }};
}

// The nodal dump of fem3d_MapSolution leaves zero entries out, so a slot the text does not name
// must already hold zero and not the value of an earlier solution.
void clear_arrays(Fem3d_Mesh* mesh, int edge_order)
{
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        if (mesh->points->solution && p->id < mesh->points->count)
            mesh->points->solution[p->id] = 0.0;
    // value0 is cleared at order 2 only, and may be absent even then.
    if (edge_order == 2 && mesh->edges && mesh->edges->value0)
        for (fem3d_Edge* e = mesh->edges->head; e; e = e->next)
            if (e->id < mesh->edges->count)
                mesh->edges->value0[e->id] = 0.0;
}

} // namespace

void Fem3d_Sys::read_edge_solution(FILE* file, Fem3d_Mesh* mesh)
{
    clear_arrays(mesh, edge_order);
    voluna::detail::ListWalker<fem3d_Point> pw(mesh->points->head);
    // One edge walker serves three sections, which is why each spec carries an action that
    // restarts it.
    voluna::detail::ListWalker<fem3d_Edge> ew(mesh->edges->head);
    const int np = mesh->points->count, ne = mesh->edges->count;
    voluna::detail::read_solution_file(
        file, {list_section("EdgeSolution1", 13, pw, mesh->points->solution, np),
               list_section("EdgeSolution2", 13, ew, mesh->edges->value0, ne),
               list_section("LinkEdgeSolution", 0, ew, mesh->edges->solution, ne),
               list_section("EdgeSource", 10, ew, mesh->edges->source, ne)});
}

void Fem3d_Sys::read_nodal_solution(FILE* file, Fem3d_Mesh* mesh)
{
    clear_arrays(mesh, edge_order);
    voluna::detail::ListWalker<fem3d_Point> pw(mesh->points->head);
    voluna::detail::ListWalker<fem3d_Edge> ew(mesh->edges->head);
    const int np = mesh->points->count, ne = mesh->edges->count;
    // The number beside each keyword is the keyword's own length, 14 for NodalSolution1 and 10 for
    // EdgeSource, while the headings the dump writes go on with "(nodal dof)" or "(edge dof)".
    voluna::detail::read_solution_file(
        file, {list_section("NodalSolution1", 14, pw, mesh->points->solution, np),
               list_section("NodalSolution2", 14, ew, mesh->edges->value0, ne),
               list_section("EdgeSource", 10, ew, mesh->edges->source, ne)});
}
