// The "SurfaceMesh" part of a mesh file: surface nodes and facets read into
// a boundary-element mesh (file numbers as surface numbers, facet nodes by
// position, one edge per shared side), the lines the reader skips, and the
// refusals of bad input, each naming what is wrong.
#include "Fem3d_Mesh.h"
#include "bem_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// Reads text as a .prbmsh file with a parser of its own; the parser keeps
// (and frees) the surface mesh.
struct SurfaceRead {
    // The parser is given the address of the mesh, so the mesh is declared first and destroyed
    // last.
    Fem3d_Mesh mesh;
    fem3d_Parser parser{nullptr, &mesh};
    std::string printed;

    // The text is taken by value because fmemopen needs a writable buffer for as long as the file
    // is open.
    void read(std::string text)
    {
        FILE* file = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(file, nullptr);
        testing::internal::CaptureStdout();
        try {
            parser.read_prbmsh(file, false);
        } catch (...) {
            // The capture has to end before the exception goes on; otherwise the next read in the
            // same process could not start its own. The printed text also stays available after a
            // refusal.
            printed = testing::internal::GetCapturedStdout();
            std::fclose(file);
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
        std::fclose(file);
    }
};

// A tetrahedron's surface: node numbers 11 to 14 in the file, a line
// between the sections and a volume-like section after "SurfaceMesh" that
// the surface part skips.
const char kTetraSurface[] = "SurfaceMesh\n"
                             "Version 2\n"
                             "Node 4\n"
                             " 11 0.0 0.0 0.0\n"
                             " 12 1.0 0.0 0.0\n"
                             " {13} 0.0 1.0 0.0\n"
                             " { 14 0.0 0.0 1.0\n"
                             "Edge 3\n"
                             "Element 4\n"
                             " 1 TRI3LIN 0 -1 0 2 1 5\n"
                             " 2 TRI3LIN 0 -1 0 1 3 6\n"
                             " {3} TRI3LIN 0 1 0 3 2 7\n"
                             " 4 TRI3LIN 1 -1 1 2 3 8\n";

TEST(SurfaceMeshInput, ReadsNodesFacetsAndSharedEdges)
{
    SurfaceRead r;
    // The node and facet numbers in the text come plain, as {13} and as "{ 14", and all three
    // spellings must read as the same kind of number.
    r.read(kTetraSurface);
    EXPECT_EQ(r.printed, "SurfaceMesh\nNode\n n_points =4\n n_facets =4\n");
    const bem_Mesh* m = r.parser.bem_mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->n_points, 4);
    EXPECT_EQ(m->n_facets, 4);
    // Four facets have 4 * 3 = 12 sides, and each edge of the closed surface joins two of them,
    // which leaves 6.
    EXPECT_EQ(m->n_edges, 6); // every side shared by two facets
    EXPECT_EQ(m->edges->count, 6);
    EXPECT_EQ(r.mesh.points, nullptr); // the volume mesh is untouched

    int k = 0;
    const fem3d_Point* by_position[4] = {};
    // The surface lists are chained through bem_next, not next. The points are stored by their
    // place in the file, because the facets refer to that place and not to the number.
    for (const fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next, ++k) {
        // Stops the test before an extra point could be written past the end of by_position.
        ASSERT_LT(k, 4);
        by_position[k] = p;
        EXPECT_EQ(p->bem_id, 11 + k);
        EXPECT_EQ(p->x, k == 1 ? 1.0 : 0.0);
        EXPECT_EQ(p->z, k == 3 ? 1.0 : 0.0);
    }
    EXPECT_EQ(k, 4);

    // nodes holds positions from 0: facet 1 with {0, 2, 1} uses the points numbered 11, 13 and 12.
    struct FacetRow {
        int number, side1, side2, nodes[3], ref;
    };
    const FacetRow rows[] = {{1, 0, -1, {0, 2, 1}, 5},
                             {2, 0, -1, {0, 1, 3}, 6},
                             {3, 0, 1, {0, 3, 2}, 7},
                             {4, 1, -1, {1, 2, 3}, 8}};
    k = 0;
    for (const fem3d_Facet* f = m->facets->head; f != nullptr; f = f->bem_next, ++k) {
        ASSERT_LT(k, 4);
        const FacetRow& row = rows[k];
        SCOPED_TRACE(testing::Message() << "facet " << row.number);
        EXPECT_EQ(f->bem_id, row.number);
        EXPECT_EQ(f->panel_tag[0], row.side1);
        EXPECT_EQ(f->panel_tag[1], row.side2);
        EXPECT_EQ(f->ref, row.ref);
        // The corners must keep the order of the file, since that order fixes which way round the
        // facet runs.
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(f->points[j], by_position[row.nodes[j]]) << "slot " << j;
        // Edge slots 0, 1, 2 join points (0, 1), (0, 2), (1, 2), lower surface number first.
        const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (int s = 0; s < 3; ++s) {
            const fem3d_Edge* e = f->edges[s];
            ASSERT_NE(e, nullptr);
            // The ends are compared as a set because the direction of an edge follows the surface
            // numbers and not the slot. In facet 1, slot 2 joins positions 2 and 1, while its edge
            // runs from 12 to 13.
            const std::set<const fem3d_Point*> ends{e->p[0], e->p[1]};
            EXPECT_EQ(ends, (std::set<const fem3d_Point*>{f->points[pairs[s][0]],
                                                          f->points[pairs[s][1]]}));
            EXPECT_LT(e->p[0]->bem_id, e->p[1]->bem_id);
            EXPECT_TRUE(e->bem_facet[0] == f || e->bem_facet[1] == f);
        }
    }
    // Edges are numbered from 0 in list order. On a closed surface each one must have two
    // different facets.
    int number = 0;
    for (const fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next, ++number) {
        EXPECT_EQ(e->bem_id, number);
        EXPECT_NE(e->bem_facet[0], nullptr);
        EXPECT_NE(e->bem_facet[1], nullptr);
        EXPECT_NE(e->bem_facet[0], e->bem_facet[1]);
        EXPECT_EQ(e->p[0]->n_nb_edge, 0); // the neighbour arrays are released
    }
}

TEST(SurfaceMeshInput, AnOpenSideHasOneFacet)
{
    SurfaceRead r;
    // Two triangles with the common side 1-2 have 3 + 3 - 1 = 5 edges.
    r.read("SurfaceMesh\nNode 4\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 1 1 0\n"
           "Element 2\n 0 TRI3LIN 0 -1 0 1 2 1\n 1 TRI3LIN 0 -1 1 3 2 1\n");
    const bem_Mesh* m = r.parser.bem_mesh;
    EXPECT_EQ(m->n_edges, 5);
    // Counts the edges whose second facet slot is filled. On an open side that slot stays null, so
    // the common side is the one edge counted.
    int shared = 0;
    for (const fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next)
        shared += e->bem_facet[1] != nullptr;
    EXPECT_EQ(shared, 1);
}

TEST(SurfaceMeshInput, BadInputIsRefusedNamingWhatIsWrong)
{
    const std::string nodes3 = "Node 3\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n";
    struct Case {
        const char* what;
        std::string text;
        int type, code;
        const char* message;
    };
    // The expected message may be just a part of the real one. In "first character eaten" the node
    // line has no leading blank, so its 7 is lost and the line is one number short. In the range
    // messages i is the facet and j the corner, both from 0: with three nodes the positions end at
    // 2, so 3 is refused.
    const Case cases[] = {
        {"Node count 0", "SurfaceMesh\nNode 0\n", 1, 1, "no points"},
        {"Node count below 0", "SurfaceMesh\nNode -3\n", 1, 1, "surface Node count -3"},
        {"Element before Node", "SurfaceMesh\nElement 1\n 0 TRI3LIN 0 -1 0 1 2 1\n", 1, 1,
         "before the surface Node section"},
        {"second Node section", "SurfaceMesh\n" + nodes3 + nodes3, 1, 1,
         "a second surface Node section"},
        {"second Element section",
         "SurfaceMesh\n" + nodes3 + "Element 1\n 0 T 0 -1 0 1 2 1\nElement 1\n 0 T 0 -1 0 1 2 1\n",
         1, 1, "a second surface Element section"},
        {"Node count missing", "SurfaceMesh\nNode\n", 3, 1050014,
         "GetInteger error! No input read."},
        {"Element count missing", "SurfaceMesh\n" + nodes3 + "Element\n", 3, 1050014,
         "GetInteger error! No input read."},
        {"coordinate missing", "SurfaceMesh\nNode 1\n 0 1.0 2.0\n", 3, 1050018,
         "get_double error! No input read."},
        {"first character eaten", "SurfaceMesh\nNode 1\n7 1.0 2.0 3.0\n", 3, 1050018,
         "get_double error! No input read."},
        {"facet reference missing", "SurfaceMesh\n" + nodes3 + "Element 1\n 0 TRI3LIN 0 -1 0 1 2\n",
         1, 1, "get_integer error! No input read."},
        {"node one past the last",
         "SurfaceMesh\n" + nodes3 + "Element 2\n 0 T 0 -1 0 1 2 1\n 1 T 0 -1 0 2 3 1\n", 3, 1050022,
         "Build_tetra_list error! Point out of range.point_id: 3, np: 3, i: 1,j: 2"},
        {"negative node", "SurfaceMesh\n" + nodes3 + "Element 1\n 0 T 0 -1 -1 1 2 1\n", 3, 1050022,
         "Build_tetra_list error! Point out of range.point_id: -1, np: 3, i: 0,j: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new mesh and parser for each case, so that sections read before a refusal cannot make
        // the next text look like a second section.
        SurfaceRead r;
        try {
            r.read(c.text);
            // Reached when the read did not throw; without it an accepted bad text would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, c.type);
            EXPECT_EQ(e.code, c.code);
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
    }
}

TEST(SurfaceMeshInput, ASurfaceAfterTheVolumeMeshLeavesTheVolumeWhole)
{
    SurfaceRead r;
    // One file holds both parts. The volume keeps its own four points, and the surface facets go
    // to the parser's mesh.
    r.read("Node {4}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\nElement {1}\n 0 TETLIN 1 0 1 2 3 0 0 "
           "0 0\n" +
           std::string(kTetraSurface));
    ASSERT_NE(r.mesh.points, nullptr);
    EXPECT_EQ(r.mesh.points->count, 4);
    EXPECT_EQ(r.parser.bem_mesh->n_facets, 4);
}

// The solution's boundary-element vectors: a zeroed value per point and per
// facet, made once and linked into the surface mesh's lists; only kind 0
// is an allocator.
TEST(SurfaceMeshInput, SolutionVectorsOfTheSurfaceMesh)
{
    SurfaceRead r;
    r.read(kTetraSurface);
    bem_Mesh* m = r.parser.bem_mesh;
    fem3d_Solution solution;
    // Kind 0 makes one value for each of the four points and four facets and puts the addresses
    // into the surface lists.
    solution.bem_solution_vector_allocation(m, 0);
    ASSERT_NE(solution.nodal, nullptr);
    ASSERT_NE(solution.facet, nullptr);
    EXPECT_EQ(m->points->solution, solution.nodal);
    EXPECT_EQ(m->facets->value0, solution.facet);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(solution.nodal[k], 0.0);
        EXPECT_EQ(solution.facet[k], 0.0);
    }
    // A mark to tell the first array from a new one: a second allocation would bring back 0.0.
    solution.facet[3] = 2.5;
    solution.bem_solution_vector_allocation(m, 0); // once: the values stay
    EXPECT_EQ(m->facets->value0[3], 2.5);

    // The refusal prints its message as well as throwing it, so the output is captured around the
    // call and checked after the catch.
    testing::internal::CaptureStdout();
    try {
        solution.bem_solution_vector_allocation(m, 14);
        ADD_FAILURE() << "kind 14 allocated";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050029);
        EXPECT_EQ(e.message, "Incorrect allocator is used!");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Incorrect allocator is used!\n");
    bem_Mesh empty;
    // A surface mesh that was never filled is refused even with kind 0, and even though this
    // solution already has its vectors.
    EXPECT_THROW(solution.bem_solution_vector_allocation(&empty, 0), yException3D);
    m->points->solution = nullptr; // the solution frees its vectors
    m->facets->value0 = nullptr;
}

} // namespace
