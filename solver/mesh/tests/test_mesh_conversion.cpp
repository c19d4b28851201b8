// Conversion of unified meshes into Planix's and Voluna's meshes and back.
#include "mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem3d_Mesh.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_PointList.h"

#include <gtest/gtest.h>

#include <vector>

using namespace gridova_test;

// Sends small unified meshes through setup_fem_mesh into a 2D or 3D solver mesh, then walks the
// solver's linked lists to check domains, references and neighbours. The 2D case also imports the
// result into a second UniMesh and compares it with the source, while the 3D case goes one way and
// checks the summed volume. The last test passes meshes that cannot be converted and expects
// status 2 with the inspected solver lists still null.
TEST(SolverMeshConversion, TwoDomainTrianglesRoundTripTheirDomains)
{
    auto mesh = make_two_domain_square();
    Fem2d_Mesh solver;
    ASSERT_EQ(mesh->setup_fem_mesh(&solver), 0);
    std::vector<int> domains;
    for (fem2d_Triangle* t = solver.triangles->head; t; t = t->next)
        domains.push_back(t->domain_index);
    // Solver domains count from 0 and facet references from 1, so references 1, 1, 2, 2 arrive as
    // 0, 0, 1, 1 and the import below has to add the one back.
    EXPECT_EQ(domains, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(solver.points->count, 6);
    int boundary = 0;
    for (fem2d_Edge* e = solver.edges->head; e; e = e->next) {
        ASSERT_NE(e->p1, nullptr);
        ASSERT_NE(e->triangle1, nullptr);
        boundary += e->triangle2 == nullptr;
        EXPECT_EQ(e->reference, e->triangle2 ? 0 : 7);
    }
    // Four triangles have 12 sides; 6 lie on the rim and the other 6 pair up into 3 interior
    // edges.
    EXPECT_EQ(boundary, 6);

    UniMesh back;
    ASSERT_EQ(back.import_fem2d_mesh(&solver), 0);
    back.Count();
    std::vector<int> refs;
    for (mesh_Facet* f = back.facets->head_facet; f; f = f->next) {
        refs.push_back(f->ref);
        ASSERT_NE(f->points[2], nullptr);
        // The map is indexed by node id and must return the very object the facet points to, not
        // an equal copy.
        EXPECT_EQ(f->points[2], back.point_map[f->points[2]->id]);
    }
    EXPECT_EQ(refs, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(back.NbEdges(), mesh->NbEdges());
    EXPECT_EQ(back.dimension, 2);
    // A second import frees what the first made (checked by the leak sanitizer).
    ASSERT_EQ(back.import_fem2d_mesh(&solver), 0);
}

TEST(SolverMeshConversion, TetrahedraFillVolunaMesh)
{
    auto mesh = make_box(2);
    Fem3d_Mesh solver;
    ASSERT_EQ(mesh->setup_fem_mesh(&solver), 0);
    int elements = 0;
    for (fem3d_Element* e = solver.elements->head; e; e = e->next, ++elements) {
        EXPECT_EQ(e->kind, 0);
        EXPECT_EQ(e->n_vertices, 4);
        EXPECT_EQ(e->n_edges, 6);
        EXPECT_EQ(e->n_facets, 4);
        EXPECT_EQ(e->domain_id, 0);
        for (int k = 0; k < 4; ++k)
            ASSERT_NE(e->facets[k], nullptr);
    }
    // Six tetrahedra per cell and 2 x 2 x 2 cells give 48.
    EXPECT_EQ(elements, 48);
    int boundary = 0;
    for (fem3d_Facet* f = solver.facets->head; f; f = f->next) {
        ASSERT_NE(f->elem[0], nullptr);
        if (!f->elem[1]) {
            ++boundary;
            EXPECT_GT(f->ref, 0);
        }
    }
    EXPECT_EQ(boundary, 48); // 12 n^2
    solver.elements->calc_volume();
    double volume = 0.0;
    for (fem3d_Element* e = solver.elements->head; e; e = e->next)
        volume += e->volume;
    EXPECT_NEAR(volume, 1.0, 1e-14); // 48 exact volumes of 1/48
}

TEST(SolverMeshConversion, IncompleteMeshesAreRefused)
{
    Fem3d_Mesh solver;
    UniMesh empty;
    EXPECT_EQ(empty.setup_fem_mesh(&solver), 2);
    // A refusal comes before any points are stored, and the same solver object goes into the next
    // refused conversion.
    EXPECT_EQ(solver.points, nullptr);

    auto mesh = make_box(1);
    mesh->blocks->head_block->facets[2] = nullptr; // as a UNV tetrahedron with an interior face
    EXPECT_EQ(mesh->setup_fem_mesh(&solver), 2);
    EXPECT_EQ(solver.elements, nullptr);

    Fem2d_Mesh solver2d;
    UniMesh nodes_only;
    add_nodes(nodes_only, {{0, 0, 0}});
    EXPECT_EQ(nodes_only.setup_fem_mesh(&solver2d), 2);
    EXPECT_EQ(solver2d.points, nullptr);
}
