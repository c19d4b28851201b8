// Readers of the solver's solution files (sections matched along the
// entity lists) and of the data lines of result-file sections (stored by
// id). Every id is checked against its list or array before anything is
// stored.
#include "fem3d_Solution.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "detail/solution_text.h"

#include <cmath>

using voluna::detail::EntryForm;
using voluna::detail::ListWalker;
using voluna::detail::SectionSpec;

namespace {

// The first number of a form is how many values its handler may read from v, so a handler that
// uses v[1] needs at least a form of two.
constexpr EntryForm kOne{1, false};
constexpr EntryForm kTwo{2, false};
constexpr EntryForm kFour{4, false};
constexpr EntryForm kComplex{2, true};

// Stores v at array[id] after checking the id against the array's size.
void store_at(double* array, int size, int id, double v, const char* what)
{
    // A missing array is reported as malformed input, an id out of range under its own code. The
    // store at the end relies on solution_fail not returning.
    if (array == nullptr)
        voluna::detail::solution_fail(voluna::detail::kMalformedCode, "%s: no array to store id %d",
                                      what, id);
    if (id < 0 || id >= size)
        voluna::detail::solution_fail(voluna::detail::kIdRangeCode, "%s: id %d outside 0 .. %d",
                                      what, id, size - 1);
    array[id] = v;
}

// Ties a section to a walk along an entity list: one hook rewinds the walker, the other finds the
// entity for an id and hands it to store with the entry's values. The handlers use the entity
// without a null test, so they depend on find yielding one or failing.
template <class Entity>
SectionSpec walked(const char* keyword, std::size_t compare, EntryForm form,
                   ListWalker<Entity>& walker, std::function<void(Entity*, const double*)> store)
{
    // The walker is captured by reference and must outlive the spec, while store is copied into
    // it.
    return {keyword, compare, form, [&walker] { walker.restart(); },
            [&walker, store](int id, const double* v) { store(walker.find(id), v); }};
}

} // namespace

// Clears the values of the listed points and edges first and then reads the file, so an entity
// that the file does not mention ends with 0 and not with a value from an earlier read.
void fem3d_Solution::read_nodal_solution(FILE* file, Fem3d_Mesh* mesh)
{
    fem3d_PointList* const points = mesh->points;
    fem3d_EdgeList* const edges = mesh->edges;
    // Clearing through store_at also tests each point's id against n_nodes before any of the file
    // is read.
    for (fem3d_Point* p = points->head; p; p = p->next)
        store_at(nodal, n_nodes, p->id, 0.0, "NodalSolution1");
    // Edge unknowns are optional. When nodal_edge is set, the mesh must have an edge list, as
    // edges is used here without a test.
    if (nodal_edge)
        for (fem3d_Edge* e = edges->head; e; e = e->next)
            store_at(nodal_edge, n_edges, e->id, 0.0, "NodalSolution2");
    ListWalker<fem3d_Point> pw(points->head);
    // Both edge sections below share this walker, which works because each spec rewinds it through
    // its restart hook. Without an edge list the walk is simply empty.
    ListWalker<fem3d_Edge> ew(edges ? edges->head : nullptr);
    const std::vector<SectionSpec> sections = {
        walked<fem3d_Point>("NodalSolution1", 14, kOne, pw,
                            [&](fem3d_Point* p, const double* v) {
                                store_at(nodal, n_nodes, p->id, v[0], "NodalSolution1");
                            }),
        walked<fem3d_Edge>("NodalSolution2", 14, kOne, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               store_at(nodal_edge, n_edges, e->id, v[0], "NodalSolution2");
                           }),
        walked<fem3d_Edge>("EdgeSource", 10, kOne, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               // Sources belong to the mesh's edge list and not to this record,
                               // and they are not cleared beforehand.
                               store_at(edges->source, n_edges, e->id, v[0], "EdgeSource");
                           }),
    };
    voluna::detail::read_solution_file(file, sections);
}

// Complex counterpart of the reader above. The unnamed double has no effect on the values and
// serves only to select this overload. Each entry carries two numbers, the first for the real
// array and the second for the imaginary one: an entry 3 4 for point 7 gives nodal[7] = 3 and
// nodal_imag[7] = 4.
void fem3d_Solution::read_nodal_solution(FILE* file, double, Fem3d_Mesh* mesh)
{
    fem3d_PointList* const points = mesh->points;
    fem3d_EdgeList* const edges = mesh->edges;
    for (fem3d_Point* p = points->head; p; p = p->next) {
        store_at(nodal, n_nodes, p->id, 0.0, "NodalSolution1");
        store_at(nodal_imag, n_nodes, p->id, 0.0, "NodalSolution1");
    }
    if (nodal_edge && nodal_edge_imag)
        for (fem3d_Edge* e = edges->head; e; e = e->next) {
            store_at(nodal_edge, n_edges, e->id, 0.0, "NodalSolution2");
            store_at(nodal_edge_imag, n_edges, e->id, 0.0, "NodalSolution2");
        }
    ListWalker<fem3d_Point> pw(points->head);
    ListWalker<fem3d_Edge> ew(edges ? edges->head : nullptr);
    const std::vector<SectionSpec> sections = {
        walked<fem3d_Point>("NodalSolution1", 14, kTwo, pw,
                            [&](fem3d_Point* p, const double* v) {
                                store_at(nodal, n_nodes, p->id, v[0], "NodalSolution1");
                                store_at(nodal_imag, n_nodes, p->id, v[1], "NodalSolution1");
                            }),
        walked<fem3d_Edge>("NodalSolution2", 14, kTwo, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               store_at(nodal_edge, n_edges, e->id, v[0], "NodalSolution2");
                               store_at(nodal_edge_imag, n_edges, e->id, v[1], "NodalSolution2");
                           }),
        walked<fem3d_Edge>("EdgeSource", 10, kTwo, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               store_at(edges->source, n_edges, e->id, v[0], "EdgeSource");
                               store_at(edges->source2, n_edges, e->id, v[1], "EdgeSource");
                           }),
    };
    voluna::detail::read_solution_file(file, sections);
}

// Reads the real edge solution in the same two steps, clearing and then reading. Clearing goes
// through this record's own arrays, while the file's values are stored through the arrays that the
// mesh's edge and facet lists point to.
void fem3d_Solution::read_edge_solution(FILE* file, Fem3d_Mesh* mesh)
{
    fem3d_EdgeList* const edges = mesh->edges;
    fem3d_FacetList* const facets = mesh->facets;
    for (fem3d_Edge* e = edges->head; e; e = e->next) {
        store_at(edge, n_edges, e->id, 0.0, "EdgeSolution1");
        store_at(edge_source, n_edges, e->id, 0.0, "EdgeSource");
        // Only the first link of an edge carries the value; further links are not touched.
        if (e->links)
            e->links->value = 0.0;
    }
    if (facets)
        for (fem3d_Facet* f = facets->head; f; f = f->next) {
            // Either of the facet arrays may be absent and is then skipped here, but an
            // EdgeSolution2 entry in the file still needs both arrays of the pair.
            for (double* a : edge_facet)
                if (a)
                    store_at(a, n_facets_, f->id, 0.0, "EdgeSolution2");
            if (f->links)
                f->links->value = 0.0;
            if (facet)
                store_at(facet, n_facets_, f->id, 0.0, "LinkFacetSolution");
        }
    ListWalker<fem3d_Edge> ew(edges->head);
    ListWalker<fem3d_Facet> fw(facets ? facets->head : nullptr);
    // With no facet list this is null, and the handler passes null on so that store_at reports the
    // entry instead of the code indexing a null pointer.
    double** const pair = facets ? facets->solution : nullptr;
    const std::vector<SectionSpec> sections = {
        walked<fem3d_Edge>("EdgeSolution1", 13, kOne, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               store_at(edges->solution, n_edges, e->id, v[0], "EdgeSolution1");
                           }),
        walked<fem3d_Facet>(
            "EdgeSolution2", 13, kTwo, fw,
            [&](fem3d_Facet* f, const double* v) {
                store_at(pair ? pair[0] : nullptr, n_facets_, f->id, v[0], "EdgeSolution2");
                store_at(pair ? pair[1] : nullptr, n_facets_, f->id, v[1], "EdgeSolution2");
            }),
        walked<fem3d_Edge>("LinkEdgeSolution", 0, kOne, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               // A value for an edge without a link is dropped silently, unlike
                               // the array stores, which fail.
                               if (e->links)
                                   e->links->value = v[0];
                           }),
        walked<fem3d_Facet>("LinkFacetSolution", 17, kOne, fw,
                            [&](fem3d_Facet* f, const double* v) {
                                // In this overload a facet's link value goes into an array by
                                // facet id; the overload with theta writes it to the facet's first
                                // link.
                                store_at(facets->value0, n_facets_, f->id, v[0],
                                         "LinkFacetSolution");
                            }),
        walked<fem3d_Edge>("EdgeSource", 10, kOne, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               store_at(edges->source, n_edges, e->id, v[0], "EdgeSource");
                           }),
    };
    voluna::detail::read_solution_file(file, sections);
}

// Complex counterpart, in which theta matters: edge and facet values keep both parts, whereas link
// values are reduced to one real number at that phase.
void fem3d_Solution::read_edge_solution(FILE* file, double theta, Fem3d_Mesh* mesh)
{
    fem3d_EdgeList* const edges = mesh->edges;
    fem3d_FacetList* const facets = mesh->facets;
    for (fem3d_Edge* e = edges->head; e; e = e->next) {
        store_at(edge, n_edges, e->id, 0.0, "EdgeSolution1");
        store_at(edge_imag, n_edges, e->id, 0.0, "EdgeSolution1");
        if (e->links)
            e->links->value = 0.0;
    }
    if (facets)
        for (fem3d_Facet* f = facets->head; f; f = f->next) {
            // The imaginary arrays are cleared only when both real ones exist, and each may itself
            // be null.
            if (edge_facet[0] && edge_facet[1])
                for (double* a :
                     {edge_facet[0], edge_facet[1], edge_facet_imag[0], edge_facet_imag[1]})
                    if (a)
                        store_at(a, n_facets_, f->id, 0.0, "EdgeSolution2");
            if (f->links)
                f->links->value = 0.0;
        }
    // For a value a + ib the number kept is a cos(theta) + b sin(theta). With a = 3 and b = 4,
    // theta = 0 gives 3 and a quarter turn gives 4.
    const double c = std::cos(theta), s = std::sin(theta);
    ListWalker<fem3d_Edge> ew(edges->head);
    ListWalker<fem3d_Facet> fw(facets ? facets->head : nullptr);
    double** const pair = facets ? facets->solution : nullptr;
    double** const pair_imag = facets ? facets->solution2 : nullptr;
    const std::vector<SectionSpec> sections = {
        walked<fem3d_Edge>("EdgeSolution1", 13, kTwo, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               store_at(edges->solution, n_edges, e->id, v[0], "EdgeSolution1");
                               store_at(edges->solution2, n_edges, e->id, v[1], "EdgeSolution1");
                           }),
        walked<fem3d_Facet>(
            "EdgeSolution2", 13, kFour, fw,
            [&](fem3d_Facet* f, const double* v) {
                // The four numbers come as real and imaginary part of the first unknown, then of
                // the second. An entry 1 2 3 4 puts 1 and 3 into the real pair, 2 and 4 into the
                // imaginary pair.
                store_at(pair ? pair[0] : nullptr, n_facets_, f->id, v[0], "EdgeSolution2");
                store_at(pair_imag ? pair_imag[0] : nullptr, n_facets_, f->id, v[1],
                         "EdgeSolution2");
                store_at(pair ? pair[1] : nullptr, n_facets_, f->id, v[2], "EdgeSolution2");
                store_at(pair_imag ? pair_imag[1] : nullptr, n_facets_, f->id, v[3],
                         "EdgeSolution2");
            }),
        // A link edge's complex value is kept as its real part at phase theta,
        // as the link facets are.
        walked<fem3d_Edge>("LinkEdgeSolution", 0, kTwo, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               if (e->links)
                                   e->links->value = v[0] * c + v[1] * s;
                           }),
        walked<fem3d_Facet>("LinkFacetSolution", 17, kTwo, fw,
                            [&](fem3d_Facet* f, const double* v) {
                                if (f->links)
                                    f->links->value = v[0] * c + v[1] * s;
                            }),
        walked<fem3d_Edge>("EdgeSource", 10, kTwo, ew,
                           [&](fem3d_Edge* e, const double* v) {
                               store_at(edges->source, n_edges, e->id, v[0], "EdgeSource");
                               store_at(edges->source2, n_edges, e->id, v[1], "EdgeSource");
                           }),
    };
    voluna::detail::read_solution_file(file, sections);
}

// Values lie interleaved by node: with three unknowns, node 5 fills nodal[15] to nodal[17]. The
// array must therefore hold n_nodes times n numbers.
void fem3d_Solution::read_nodal_solution_real(FILE* file, Fem3d_Mesh* mesh)
{
    // The first point's count is taken for the whole mesh; a mesh without points counts as one
    // unknown per node.
    const int n = mesh->points->head ? mesh->points->head->n_dof : 1;
    if (n != 1 && n != 3 && n != 4) {
        // For other counts the section is still read, with no values per entry and a handler that
        // stores nothing, so nodal stays as it is.
        voluna::detail::read_section(file, {0, false}, [](int, const double*) {});
        return;
    }
    voluna::detail::read_section(file, {n, false}, [&](int id, const double* v) {
        // The id is tested against the number of nodes and not the array's length, which is why
        // store_at does not fit here.
        if (id < 0 || id >= n_nodes)
            voluna::detail::solution_fail(voluna::detail::kIdRangeCode,
                                          "nodal solution: id %d outside 0 .. %d", id, n_nodes - 1);
        for (int k = 0; k < n; ++k)
            nodal[id * n + k] = v[k];
    });
}

// The readers from here on index the arrays directly by id and ignore the mesh. They clear nothing
// first, so an id absent from the section keeps its former value.
void fem3d_Solution::read_nodal_solution_complex(FILE* file, Fem3d_Mesh*)
{
    voluna::detail::read_section(file, kComplex, [&](int id, const double* v) {
        store_at(nodal, n_nodes, id, v[0], "nodal solution");
        store_at(nodal_imag, n_nodes, id, v[1], "nodal solution");
    });
}

void fem3d_Solution::read_edge_solution_real(FILE* file, Fem3d_Mesh*)
{
    voluna::detail::read_section(file, kOne, [&](int id, const double* v) {
        store_at(edge, n_edges, id, v[0], "edge solution");
    });
}

void fem3d_Solution::read_edge_solution_complex(FILE* file, Fem3d_Mesh*)
{
    voluna::detail::read_section(file, kComplex, [&](int id, const double* v) {
        store_at(edge, n_edges, id, v[0], "edge solution");
        store_at(edge_imag, n_edges, id, v[1], "edge solution");
    });
}

void fem3d_Solution::read_edge_source_real(FILE* file, Fem3d_Mesh*)
{
    voluna::detail::read_section(file, kOne, [&](int id, const double* v) {
        store_at(edge_source, n_edges, id, v[0], "edge source");
    });
}

void fem3d_Solution::read_facet_solution_real(FILE* file, Fem3d_Mesh*)
{
    voluna::detail::read_section(file, kOne, [&](int id, const double* v) {
        store_at(facet, n_facets_, id, v[0], "facet solution");
    });
}

// The form with two values is used here for two real unknowns per facet, one for each array, and
// not for a real and an imaginary part.
void fem3d_Solution::read_edge_face_solution_real(FILE* file, Fem3d_Mesh*)
{
    voluna::detail::read_section(file, kComplex, [&](int id, const double* v) {
        store_at(edge_facet[0], n_facets_, id, v[0], "edge-face solution");
        store_at(edge_facet[1], n_facets_, id, v[1], "edge-face solution");
    });
}
