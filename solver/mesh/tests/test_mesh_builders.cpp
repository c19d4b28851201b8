// Edge and facet builders, counts and copies on known meshes.
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <map>

using namespace gridova_test;

// For n = 1 the formulas give 8 nodes, 12 + 6 + 1 = 19 edges, 12 + 6 = 18 facets and 6 tetrahedra,
// and 8 + 18 - 19 - 6 - 1 = 0. Sizes above 1 also test that neighbouring cubes share the entities
// on their common faces.
TEST(MeshBuilders, BoxOfTetrahedraHasTheClosedFormCounts)
{
    for (int n : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        auto mesh = make_box(n);
        const int nodes = (n + 1) * (n + 1) * (n + 1);
        // Grid edges, one diagonal per square face, one body diagonal per cube.
        const int edges = 3 * n * (n + 1) * (n + 1) + 3 * n * n * (n + 1) + n * n * n;
        // Two triangles per square face, six inside each cube.
        const int facets = 6 * n * n * (n + 1) + 6 * n * n * n;
        const int tetras = 6 * n * n * n;
        EXPECT_EQ(mesh->NbNodes(), nodes);
        EXPECT_EQ(mesh->NbEdges(), edges);
        EXPECT_EQ(mesh->NbFaces(), facets);
        EXPECT_EQ(mesh->NbBlocks(), tetras);
        EXPECT_EQ(nodes + facets - edges - tetras - 1, 0); // Betti number of a ball
        EXPECT_EQ(mesh->dimension, 3);
        EXPECT_EQ(mesh->GetMeshInfo().NbTetras(KORSM_Linear), tetras);

        std::map<int, double> side_area;
        int boundary = 0;
        for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next) {
            // A second block means an interior facet; only those with one block are summed by
            // side.
            if (f->block2)
                continue;
            ++boundary;
            EXPECT_GT(f->ref, 0);
            side_area[f->ref] += f->area();
        }
        // Six sides of n^2 squares with two triangles each, so 48 for n = 2.
        EXPECT_EQ(boundary, 12 * n * n);
        EXPECT_EQ(mesh->GetMeshInfo().NbTriangles(), 12 * n * n); // boundary facets carry refs
        ASSERT_EQ(side_area.size(), 6u);
        for (const auto& [side, area] : side_area)
            EXPECT_NEAR(area, 1.0, 1e-13) << "side " << side; // sum of n^2 exact halves
    }
}

// Pins the slot order that other code may index by. The two tetrahedra share the face (1, 2, 3),
// so 6 + 6 - 3 = 9 edges and 4 + 4 - 1 = 7 facets remain.
TEST(MeshBuilders, TetrahedronLocalNumbering)
{
    UniMesh mesh;
    add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
    mesh_Block* b = add_block(mesh, KORSM_LinearTetra, {0, 1, 2, 3}, 1);
    add_block(mesh, KORSM_LinearTetra, {1, 2, 3, 4}, 1);
    build_3d(mesh);
    EXPECT_EQ(mesh.NbEdges(), 9);
    EXPECT_EQ(mesh.NbFaces(), 7);
    mesh_Facet* f0 = b->facets[0];
    EXPECT_EQ(f0->points[0]->id, 0);
    EXPECT_EQ(f0->points[1]->id, 1);
    EXPECT_EQ(f0->points[2]->id, 2);
    // Edge slots opposite nodes 0, 1, 2: (1,2), (0,2), (0,1).
    EXPECT_EQ(f0->edges[0], b->edges[3]);
    EXPECT_EQ(f0->edges[1], b->edges[1]);
    EXPECT_EQ(f0->edges[2], b->edges[0]);
    // Slot 3 holds the face (1, 2, 3), the one the second tetrahedron also has, so both of its
    // block pointers are set. Face 0 lies on the boundary and has only the first.
    mesh_Facet* shared = b->facets[3];
    EXPECT_NE(shared->block1, nullptr);
    EXPECT_NE(shared->block2, nullptr);
    EXPECT_EQ(f0->block2, nullptr);
}

TEST(MeshBuilders, TwoTrianglesShareOneEdge)
{
    UniMesh mesh;
    add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    mesh_Facet* a = add_facet(mesh, KORSM_LinearTriangle, {0, 1, 2}, 1);
    // Lists the common edge as 2, 1 where the first triangle has 1, 2, so the test fails if the
    // builder treats the two directions as different edges.
    mesh_Facet* b = add_facet(mesh, KORSM_LinearTriangle, {3, 2, 1}, 1);
    mesh.edges = new mesh_EdgeList;
    mesh.edges->build_edge_list(mesh.facets, mesh.points);
    EXPECT_EQ(mesh.edges->mesh_EntityList::count, 5);
    mesh_Edge* shared = mesh.get_edge_by_points(mesh.point_map[2], mesh.point_map[1]);
    ASSERT_NE(shared, nullptr);
    // The lookup must give the same edge whichever end comes first, while the stored edge itself
    // starts at the lower id.
    EXPECT_EQ(shared, mesh.get_edge_by_points(mesh.point_map[1], mesh.point_map[2]));
    EXPECT_EQ(shared->first->id, 1);
    // The builder walks the facets in list order: the triangle that makes the edge becomes facet1
    // and the later one facet2.
    EXPECT_EQ(shared->facet1, a);
    EXPECT_EQ(shared->facet2, b);
}

TEST(MeshBuilders, HexahedraSharingAFaceInOppositeOrderShareOneFacet)
{
    UniMesh mesh;
    std::vector<std::array<double, 3>> xyz;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                xyz.push_back({double(i), double(j), double(k)});
    add_nodes(mesh, xyz);
    // Ids in a grid of 3 x 2 x 2 nodes, matching the loops above. The common face has n(1, 0, 0) =
    // 1, n(1, 1, 0) = 4, n(1, 0, 1) = 7 and n(1, 1, 1) = 10. Its canonical cycle starts at 1 and
    // goes towards 4, the lower neighbour, so both cubes get 1, 4, 10, 7 and the key (1, 4, 10).
    const auto n = [](int i, int j, int k) { return i + 3 * (j + 2 * k); };
    add_block(mesh, KORSM_LinearHexa,
              {n(0, 0, 0), n(1, 0, 0), n(1, 1, 0), n(0, 1, 0), n(0, 0, 1), n(1, 0, 1), n(1, 1, 1),
               n(0, 1, 1)},
              1);
    // The second cube is given mirrored, so its face at x = 1 runs the other way.
    add_block(mesh, KORSM_LinearHexa,
              {n(1, 0, 1), n(2, 0, 1), n(2, 1, 1), n(1, 1, 1), n(1, 0, 0), n(2, 0, 0), n(2, 1, 0),
               n(1, 1, 0)},
              1);
    build_3d(mesh);
    EXPECT_EQ(mesh.NbFaces(), 11); // 6 + 6 - 1 shared
    EXPECT_EQ(mesh.NbEdges(), 20); // 12 + 12 - 4 shared
    // Counts the facets with two blocks. The totals above could also hold with a wrong pairing, so
    // the single shared face is checked by itself.
    int shared = 0;
    for (mesh_Facet* f = mesh.facets->head_facet; f; f = f->next)
        shared += f->block2 != nullptr;
    EXPECT_EQ(shared, 1);
}

TEST(UniMeshCopy, CopyIsIndependentOfItsSource)
{
    auto source = make_box(1);
    UniMesh copy;
    copy.copy(source.get());
    // Frees the source before the checks, so a pointer still leading into it could not pass as
    // part of the copy.
    source.reset();
    EXPECT_EQ(copy.NbBlocks(), 6);
    mesh_Point* a = copy.point_map[0];
    // In the box with n = 1, node 7 is (1, 1, 1), so nodes 0 and 7 are the ends of the main
    // diagonal that all six tetrahedra share.
    mesh_Point* b = copy.point_map[7];
    mesh_Edge* diagonal = copy.get_edge_by_points(b, a);
    ASSERT_NE(diagonal, nullptr);
    EXPECT_EQ(diagonal, copy.edge_map[diagonal->id]); // the copy's own edge
    // Comparing addresses with the copy's own maps shows that the blocks were relinked to copied
    // facets and points; equal ids alone would not prove it.
    for (mesh_Block* blk = copy.blocks->head_block; blk; blk = blk->next)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(blk->facets[k], copy.facet_map[blk->facets[k]->id]);
            EXPECT_EQ(blk->points[k], copy.point_map[blk->points[k]->id]);
        }
    // Counts again from the copied lists, so the 18 facets are not just a total carried over from
    // the source.
    copy.Count();
    EXPECT_EQ(copy.NbFaces(), 18);
}

// getDim() tells no nodes (-1) from nodes alone (0), while empty() is true for both: nodes without
// elements do not make a mesh non-empty.
TEST(UniMeshQueries, EmptyAndNodesOnlyMeshes)
{
    UniMesh mesh;
    EXPECT_EQ(mesh.getDim(), -1);
    EXPECT_TRUE(mesh.empty());
    EXPECT_EQ(mesh.version, 2);
    add_nodes(mesh, {{0, 0, 0}});
    EXPECT_EQ(mesh.getDim(), 0);
    EXPECT_TRUE(mesh.empty());
    mesh.delete_mesh();
    EXPECT_TRUE(mesh.point_map.empty()); // no stale entries after the lists are freed
}
