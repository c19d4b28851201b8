// Edges, facets, normals and volumes built from the elements: one and two
// tetrahedra by hand, and the box of n^3 cubes against closed-form counts.
#include "box_mesh.h"
#include "mesh_reading.h"

#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using voluna_test::read_prbmsh_text;

constexpr double kTol = 1e-12; // sums of a few hundred products of exact box coordinates

// The element lists its vertices as 3 1 2 0, out of order on purpose: the test below expects them
// sorted by id. The swap of 0 and 3 alone would make the signed volume negative, while the sorted
// order makes it positive.
const char* const kOneTetra = "Node {4}\n"
                              " 0 0 0 0\n"
                              " 1 1 0 0\n"
                              " 2 0 1 0\n"
                              " 3 0 0 1\n"
                              "Element {1}\n"
                              " 0 TETLIN 1 3 1 2 0 0 0 0 0\n";

TEST(MeshConstruction, OneTetrahedronGetsSortedVerticesOrientedEdgesAndOuterNormals)
{
    auto mesh = read_prbmsh_text(kOneTetra);
    const fem3d_Element* el = mesh->elements->head;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(el->vertices[i]->id, i);
    ASSERT_EQ(mesh->edges->count, 6);
    // Edge k runs from the lower to the higher id, in lexicographic order. With a single element
    // the edge ids equal the local numbers, because ids are given out as edges are first met.
    const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(el->edges[k]->id, k);
        EXPECT_EQ(el->edges[k]->p[0]->id, pairs[k][0]);
        EXPECT_EQ(el->edges[k]->p[1]->id, pairs[k][1]);
    }
    ASSERT_EQ(mesh->facets->count, 4);
    const double centroid[3] = {0.25, 0.25, 0.25};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        fem3d_Facet* f = el->facets[s];
        EXPECT_EQ(f->id, s);
        EXPECT_EQ(f->elem[0], el);
        EXPECT_EQ(f->elem[1], nullptr);
        // The centre is null until this call, so it must come before the reads below.
        f->center_point_set();
        const double to_centroid[3] = {centroid[0] - f->center->x, centroid[1] - f->center->y,
                                       centroid[2] - f->center->z};
        // An outer normal points away from the centroid, so the product is negative. For the
        // slanted face the centre is (1/3, 1/3, 1/3) and the normal (1, 1, 1)/sqrt(3); each
        // component towards the centroid is -1/12, which gives about -0.144.
        EXPECT_LT(f->on[0] * to_centroid[0] + f->on[1] * to_centroid[1] + f->on[2] * to_centroid[2],
                  0.0);
        EXPECT_NEAR(std::hypot(f->on[0], f->on[1], f->on[2]), 1.0, kTol);
    }
    EXPECT_NEAR(voluna_test::total_volume(*mesh), 1.0 / 6.0, kTol);
    EXPECT_EQ(el->tetra->orientation, 1.0);
}

// Centres are made on request only, at the mean of the vertices, and once.
TEST(MeshConstruction, CentresAreMadeOnRequest)
{
    auto mesh = read_prbmsh_text(kOneTetra);
    fem3d_Element* el = mesh->elements->head;
    EXPECT_EQ(el->tetra->center, nullptr);
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next)
        EXPECT_EQ(f->center, nullptr);
    const fem3d_Point* c = el->get_center_point();
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->x, 0.25, kTol);
    EXPECT_NEAR(c->y, 0.25, kTol);
    EXPECT_NEAR(c->z, 0.25, kTol);
    // The second call must return the same point, not a new one with equal coordinates.
    EXPECT_EQ(el->get_center_point(), c);
    fem3d_Facet* f = el->facets[3]; // (1, 2, 3): the slanted face
    f->center_point_set();
    ASSERT_NE(f->center, nullptr);
    EXPECT_NEAR(f->center->x, 1.0 / 3.0, kTol);
    EXPECT_NEAR(f->center->y, 1.0 / 3.0, kTol);
    EXPECT_NEAR(f->center->z, 1.0 / 3.0, kTol);
}

TEST(MeshConstruction, TwoTetrahedraShareTheirFace)
{
    const char* text = "Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 1 1 1\n"
                       "Element {2}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n 1 TETLIN 1 1 2 3 4 0 0 0 0\n";
    auto mesh = read_prbmsh_text(text);
    // Each tetrahedron has 6 edges and 4 facets; the common face (1, 2, 3) is counted once, so 6 +
    // 6 - 3 = 9 edges and 4 + 4 - 1 = 7 facets.
    EXPECT_EQ(mesh->edges->count, 9);
    EXPECT_EQ(mesh->facets->count, 7);
    const fem3d_Element* first = mesh->elements->head;
    const fem3d_Element* second = first->next;
    const fem3d_Facet* shared = first->facets[3]; // (1, 2, 3)
    // The same face has different local numbers: it is the last facet of the first element,
    // opposite vertex 0, and the first facet of the second, opposite vertex 4. The element read
    // first takes slot 0 of the facet.
    EXPECT_EQ(second->facets[0], shared);
    EXPECT_EQ(shared->elem[0], first);
    EXPECT_EQ(shared->elem[1], second);
    EXPECT_EQ(first->edges[3], second->edges[0]); // (1, 2)
    EXPECT_EQ(first->edges[5], second->edges[3]); // (2, 3)
    // The argument is a local facet number, so the neighbour is found from both sides, and a facet
    // with one element gives null.
    EXPECT_EQ(first->neighbor_element(3), second);
    EXPECT_EQ(second->neighbor_element(0), first);
    EXPECT_EQ(first->neighbor_element(0), nullptr);
}

struct BoxCase {
    int n;
};

class BoxMesh : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxMesh, CountsVolumesAndSideReferences)
{
    const int n = GetParam().n;
    const double length = 2.0;
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, n, length);
    std::string printed;
    auto mesh = voluna_test::read_prbmsh_file(path, &printed);
    const auto counts = voluna_test::box_counts(n);
    EXPECT_EQ(mesh->points->count, counts.points);
    EXPECT_EQ(mesh->edges->count, counts.edges);
    EXPECT_EQ(mesh->facets->count, counts.facets);
    EXPECT_EQ(mesh->elements->count, counts.elements);
    // A solid box has no enclosed hole, so the reader prints 0 and no warning; the cavity test at
    // the end covers the other outcome.
    EXPECT_NE(printed.find(" Betti number = 0\n"), std::string::npos);
    EXPECT_EQ(printed.find("Maybe mesh error."), std::string::npos);
    EXPECT_NEAR(voluna_test::total_volume(*mesh), length * length * length, kTol);
    std::map<int, double> side_area;
    std::map<int, int> side_facets;
    int boundary = 0;
    for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        if (f->elem[1] == nullptr)
            ++boundary;
        // Facets without a positive reference are inside the box or unmarked; a marked one must
        // have a single element.
        if (f->ref > 0) {
            EXPECT_EQ(f->elem[1], nullptr);
            side_area[f->ref] += f->area();
            ++side_facets[f->ref];
        }
    }
    EXPECT_EQ(boundary, counts.boundary_facets);
    // Checked before the loop because operator[] on a map would quietly add a missing side with
    // zero.
    ASSERT_EQ(side_area.size(), 6u);
    for (int ref = 1; ref <= 6; ++ref) {
        SCOPED_TRACE(ref);
        // Each side is n by n squares, each cut into two triangles: n = 5 gives 50 facets, whose
        // areas add up to 4 for length 2.
        EXPECT_EQ(side_facets[ref], 2 * n * n);
        EXPECT_NEAR(side_area[ref], length * length, kTol);
    }
    // Version 2: every edge on a side carries a side's reference, no other.
    auto coord = [](const fem3d_Point* p, int axis) {
        return axis == 0 ? p->x : (axis == 1 ? p->y : p->z);
    };
    for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
        bool on_side = false;
        // Both ends must lie on the same side plane. An edge from (0, 0, 0) to (2, 2, 2) has both
        // ends on the surface but shares no plane, so it counts as inside. The comparison is
        // exact, so the end coordinates must be exactly 0 and the length.
        for (int axis = 0; axis < 3; ++axis)
            for (double end : {0.0, length})
                on_side = on_side || (coord(e->p[0], axis) == end && coord(e->p[1], axis) == end);
        EXPECT_EQ(e->file_ref > 0, on_side) << "edge " << e->id;
    }
}

// The boxes of prisms and bricks: the boundary facets cover the six sides
// (6 L^2) with unit normals. A prism's side keeps its points as (a, b, a',
// b'), whose fan over a crosses itself: it had no area and a NaN normal.
TEST(MeshConstruction, PrismAndBrickFacetsHaveTheirAreasAndUnitNormals)
{
    const double length = 2.0;
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        auto mesh = read_prbmsh_text(voluna_test::solid_box_prbmsh_text(kind, 2, length));
        double boundary = 0.0;
        int quads = 0;
        for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
            const double n = std::hypot(f->normal(0), f->normal(1), f->normal(2));
            // A NaN normal fails this check too, since no comparison with NaN holds.
            EXPECT_NEAR(n, 1.0, kTol) << "facet " << f->id;
            EXPECT_GT(f->area(), 0.0) << "facet " << f->id;
            quads += f->n_points == 4;
            // Facets between two elements are left out of the sum, which leaves the surface: 6
            // sides of area 4, 24 in all.
            if (f->elem[1] == nullptr)
                boundary += f->area();
        }
        // Guards against a mesh without quadrilaterals, for which the checks above would pass
        // without testing them.
        EXPECT_GT(quads, 0);
        EXPECT_NEAR(boundary, 6.0 * length * length, kTol);
    }
}

// With n = 1 every point is a corner of the box; 2 and 5 add points inside it.
INSTANTIATE_TEST_SUITE_P(Cubes, BoxMesh, testing::Values(BoxCase{1}, BoxCase{2}, BoxCase{5}),
                         [](const testing::TestParamInfo<BoxCase>& info) {
                             // The names become n1, n2 and n5, as googletest accepts only letters,
                             // digits and underscores in them.
                             return "n" + std::to_string(info.param.n);
                         });

TEST(MeshConstruction, BoxWithACavityIsReportedAndStillRead)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "cavity.prbmsh").string();
    // The last argument leaves one cube out of the 27. The cubes have side 1 and 6 tetrahedra
    // each, so 156 elements and a volume of 26 remain.
    voluna_test::write_box_prbmsh(path, 3, 3.0, true);
    std::string printed;
    auto mesh = voluna_test::read_prbmsh_file(path, &printed);
    EXPECT_EQ(mesh->elements->count, 6 * 27 - 6);
    // The cavity raises the printed number to 1 and adds the warning, but reading goes on and
    // returns a usable mesh.
    EXPECT_NE(printed.find(" Betti number = 1\nMaybe mesh error.\n"), std::string::npos) << printed;
    EXPECT_NEAR(voluna_test::total_volume(*mesh), 26.0, kTol);
}

} // namespace
