// The edge tree of a boundary-element surface: on closed genus-0 surfaces
// the tree has V - 1 branches and every edge's expression reproduces the
// potential difference along it (the facet relations e0 - e1 + e2 = 0 then
// hold), also with the edges of a Neumann face, or of the plane z = 0 of a
// model with symmetry images, excluded; the spanning-tree marks of single
// triangles and of a closed surface; and the VTK dump.
#include "Fem3d_Mesh.h"
#include "bem_Mesh.h"
#include "bem_TreeRecord.h"
#include "box_mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "mesh_reading.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Surface {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int, 3>> facets; // node positions, ascending in each facet
};

// The surface of the cube [0, n]^3 in n x n squares per side, each split
// into two triangles: V = 6 n^2 + 2 points.
Surface cube_surface(int n)
{
    Surface s;
    std::map<std::array<int, 3>, int> index;
    auto point = [&](std::array<int, 3> g) {
        const auto [it, added] = index.emplace(g, static_cast<int>(s.points.size()));
        if (added)
            s.points.push_back({double(g[0]), double(g[1]), double(g[2])});
        return it->second;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side <= n; side += n)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    auto at = [&](int a, int b) {
                        std::array<int, 3> g{};
                        g[axis] = side;
                        g[(axis + 1) % 3] = a;
                        g[(axis + 2) % 3] = b;
                        return point(g);
                    };
                    const int p00 = at(i, j), p10 = at(i + 1, j), p01 = at(i, j + 1),
                              p11 = at(i + 1, j + 1);
                    for (std::array<int, 3> t :
                         {std::array<int, 3>{p00, p10, p11}, std::array<int, 3>{p00, p11, p01}}) {
                        std::sort(t.begin(), t.end());
                        s.facets.push_back(t);
                    }
                }
    return s;
}

Surface octahedron()
{
    Surface s;
    s.points = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    s.facets = {{0, 2, 4}, {1, 2, 4}, {1, 3, 4}, {0, 3, 4},
                {0, 2, 5}, {1, 2, 5}, {1, 3, 5}, {0, 3, 5}};
    return s;
}

std::string surface_text(const Surface& s)
{
    std::ostringstream out;
    out << "SurfaceMesh\nNode " << s.points.size() << "\n";
    for (std::size_t i = 0; i < s.points.size(); ++i)
        out << " " << i << " " << s.points[i][0] << " " << s.points[i][1] << " " << s.points[i][2]
            << "\n";
    out << "Element " << s.facets.size() << "\n";
    for (std::size_t f = 0; f < s.facets.size(); ++f)
        out << " " << f << " TRI3LIN 0 -1 " << s.facets[f][0] << " " << s.facets[f][1] << " "
            << s.facets[f][2] << " 1\n";
    return out.str();
}

// A parser that read the surface and keeps (and frees) its mesh.
struct ReadSurface {
    Fem3d_Mesh mesh;
    fem3d_Parser parser{nullptr, &mesh};

    explicit ReadSurface(const Surface& s)
    {
        std::string text = surface_text(s);
        FILE* file = fmemopen(text.data(), text.size(), "r");
        testing::internal::CaptureStdout();
        parser.read_prbmsh(file, false);
        testing::internal::GetCapturedStdout();
        std::fclose(file);
    }
    bem_Mesh& bem() { return *parser.bem_mesh; }
};

// Builds the tree; returns the printed text.
std::string build_tree(bem_Mesh& m, fem3d_BndcdList* conditions)
{
    testing::internal::CaptureStdout();
    try {
        m.build_spanning_tree(conditions);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

int branch_count(bem_Mesh& m)
{
    int n = 0;
    for (fem3d_Edge* e = m.edges->head; e != nullptr; e = e->bem_next)
        n += e->tree != nullptr && e->tree->branch;
    return n;
}

// Gives each branch the potential difference phi(p1) - phi(p0) along it and
// checks that every tree edge's expression reproduces its own difference:
// the facet relations then hold, since the differences of a potential do.
void expect_expressions_reproduce(bem_Mesh& m, const std::vector<double>& phi)
{
    auto difference = [&](const fem3d_Edge* e) {
        return phi[e->p[1]->bem_id] - phi[e->p[0]->bem_id];
    };
    for (fem3d_Edge* e = m.edges->head; e != nullptr; e = e->bem_next) {
        if (e->tree == nullptr)
            continue;
        double value = 0.0;
        for (std::size_t i = 0; i < e->tree->edges.size(); ++i) {
            const fem3d_Edge* b = e->tree->edges[i];
            ASSERT_TRUE(b->tree != nullptr && b->tree->branch)
                << "edge " << e->bem_id << " names a non-branch";
            value += e->tree->signs[i] * difference(b);
        }
        // Differences of order 1 summed over at most a few dozen terms.
        EXPECT_NEAR(value, difference(e), 1e-12) << "edge " << e->bem_id;
    }
}

std::vector<double> random_potential(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> phi(n);
    for (double& v : phi)
        v = u(gen);
    return phi;
}

TEST(EdgeTree, ClosedGenusZeroSurfacesHaveVMinusOneBranches)
{
    struct Row {
        const char* name;
        Surface surface;
    };
    const Row rows[] = {
        {"octahedron", octahedron()}, {"cube 1", cube_surface(1)}, {"cube 3", cube_surface(3)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReadSurface r(row.surface);
        bem_Mesh& m = r.bem();
        const int v = m.n_points;
        ASSERT_EQ(v - m.n_edges + m.n_facets, 2); // genus 0
        const std::string printed = build_tree(m, nullptr);
        EXPECT_EQ(branch_count(m), v - 1);
        EXPECT_EQ(printed, "number of tree branches: " + std::to_string(v - 1) + "\n");
        int numbered = 0;
        for (fem3d_Edge* e = m.edges->head; e != nullptr; e = e->bem_next) {
            if (e->tree->branch) {
                EXPECT_EQ(e->tree->branch_number, numbered++);
            }
        }
        expect_expressions_reproduce(m, random_potential(v, 7));
    }
}

TEST(EdgeTree, ASingleTriangleHasTwoBranches)
{
    Surface s;
    s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.facets = {{0, 1, 2}};
    ReadSurface r(s);
    bem_Mesh& m = r.bem();
    EXPECT_EQ(build_tree(m, nullptr), "number of tree branches: 2\n");
    fem3d_Facet* f = m.facets->head;
    const bem_TreeRecord* e2 = f->edges[2]->tree;
    ASSERT_EQ(e2->edges.size(), 2u); // e2 = e1 - e0
    EXPECT_EQ(e2->edges[0], f->edges[1]);
    EXPECT_EQ(e2->signs[0], 1);
    EXPECT_EQ(e2->edges[1], f->edges[0]);
    EXPECT_EQ(e2->signs[1], -1);
    EXPECT_EQ(f->edges[2]->tree->branch, 0);
}

// The edges of the face z = 0 are excluded, as a Neumann boundary or as
// the plane z = 0 of a model with symmetry images (no surface current
// crosses it): the potential is one constant there, so the tree has V -
// (points of that face) branches and reproduces every potential constant
// on the face.
TEST(EdgeTree, ExcludedEdgesOfTheFaceZ0HoldThePotentialConstant)
{
    for (const bool images : {false, true})
        for (int n : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << (images ? "images" : "Neumann") << ", cube " << n);
            ReadSurface r(cube_surface(n));
            bem_Mesh& m = r.bem();
            constexpr int kNeumannId = 7;
            fem3d_BndcdList conditions;
            if (images) {
                auto* open = new fem3d_BemBoundary;
                open->symmetry[0] = open->symmetry[1] = open->symmetry[2] = 1;
                conditions.add_bem(open);
            } else {
                for (fem3d_Edge* e = m.edges->head; e != nullptr; e = e->bem_next)
                    if (e->p[0]->z == 0.0 && e->p[1]->z == 0.0)
                        e->ref = kNeumannId;
                conditions.add_neumann(kNeumannId);
            }
            build_tree(m, &conditions);
            int on_face = 0;
            for (fem3d_Point* p = m.points->head; p != nullptr; p = p->bem_next)
                on_face += p->z == 0.0;
            EXPECT_EQ(branch_count(m), m.n_points - on_face);
            for (fem3d_Edge* e = m.edges->head; e != nullptr; e = e->bem_next)
                EXPECT_EQ(e->tree_index == -2, e->p[0]->z == 0.0 && e->p[1]->z == 0.0);
            std::vector<double> phi = random_potential(m.n_points, 11);
            for (fem3d_Point* p = m.points->head; p != nullptr; p = p->bem_next)
                if (p->z == 0.0)
                    phi[p->bem_id] = 0.25;
            expect_expressions_reproduce(m, phi);
            conditions.delete_bndcd_list();
        }
}

// The facets in a shuffled order (the same on every platform).
void shuffle_facets(Surface& s, unsigned seed)
{
    std::mt19937 gen(seed);
    for (std::size_t i = s.facets.size(); i > 1; --i)
        std::swap(s.facets[i - 1], s.facets[gen() % i]);
}

// One, two or three Neumann faces of the cube (z = 0, x = 0, y = 0) in facet
// orders that reach facets whose middle edge is excluded with every edge
// known: eliminating with e2 = e0 there (instead of e2 = -e0) leaves a later
// facet with no branch to eliminate, and the tree no longer reproduces the
// potential.
TEST(EdgeTree, ExcludedFacesInShuffledFacetOrders)
{
    struct Row {
        int faces;
        unsigned seed;
    };
    const Row rows[] = {{1, 151}, {1, 255}, {2, 37},  {2, 214},
                        {2, 250}, {3, 214}, {3, 231}, {3, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.faces << " faces, order " << row.seed);
        Surface s = cube_surface(2);
        shuffle_facets(s, row.seed);
        ReadSurface r(s);
        bem_Mesh& m = r.bem();
        auto on_faces = [&](const fem3d_Point* p) {
            return p->z == 0.0 || (row.faces >= 2 && p->x == 0.0) ||
                   (row.faces >= 3 && p->y == 0.0);
        };
        auto in_one_face = [&](const fem3d_Edge* e) {
            const fem3d_Point* a = e->p[0];
            const fem3d_Point* b = e->p[1];
            return (a->z == 0.0 && b->z == 0.0) || (row.faces >= 2 && a->x == 0.0 && b->x == 0.0) ||
                   (row.faces >= 3 && a->y == 0.0 && b->y == 0.0);
        };
        constexpr int kNeumannId = 3;
        for (fem3d_Edge* e = m.edges->head; e != nullptr; e = e->bem_next)
            if (in_one_face(e))
                e->ref = kNeumannId;
        fem3d_BndcdList conditions;
        conditions.add_neumann(kNeumannId);
        EXPECT_NO_THROW(build_tree(m, &conditions));
        conditions.delete_bndcd_list();
        int on = 0;
        std::vector<double> phi = random_potential(m.n_points, row.seed);
        for (fem3d_Point* p = m.points->head; p != nullptr; p = p->bem_next)
            if (on_faces(p)) {
                phi[p->bem_id] = -0.5;
                ++on;
            }
        EXPECT_EQ(branch_count(m), m.n_points - on);
        expect_expressions_reproduce(m, phi);
    }
}

// The boundary-element mesh gathered from the box's boundary facets: all
// six sides make a closed genus-0 surface of the volume mesh's own
// entities, whose tree has V - 1 branches; one side alone is an open
// square. A second gathering renumbers the same entities.
TEST(EdgeTree, MeshGatheredFromTheVolumeMeshsBoundary)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    const int n = 2;
    voluna_test::write_box_prbmsh(path, n, 10.0);
    auto mesh = voluna_test::read_prbmsh_file(path);
    std::vector<fem3d_BemBoundary> sides(6);
    for (int k = 0; k < 6; ++k) {
        sides[k].panel_id = k + 1;
        sides[k].next = k < 5 ? &sides[k + 1] : nullptr;
    }
    bem_Mesh m;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "gathering " << round + 1);
        m.build_bem_mesh(&sides[0], mesh.get());
        EXPECT_EQ(m.n_facets, voluna_test::box_counts(n).boundary_facets);
        EXPECT_EQ(m.n_points, 6 * n * n + 2);
        EXPECT_EQ(m.n_points - m.n_edges + m.n_facets, 2);
        EXPECT_EQ(m.length_scale, mesh->scaling_factor);
        int k = 0;
        for (fem3d_Facet* f = m.facets->head; f != nullptr; f = f->bem_next, ++k) {
            EXPECT_EQ(f->bem_id, k);
            ASSERT_NE(f->elem[0], nullptr);
            EXPECT_EQ(f->elem[0]->bem_adjacent, 1);
            EXPECT_GT(m.facet_sizes[k], 0.0);
        }
        k = 0;
        for (fem3d_Point* p = m.points->head; p != nullptr; p = p->bem_next, ++k)
            EXPECT_EQ(p->bem_id, k);
        // Sides in id order: the first facets are those of x = 0.
        EXPECT_EQ(m.facets->head->ref, 1);
        EXPECT_EQ(m.facets->tail->ref, 6);
    }
    EXPECT_EQ(build_tree(m, nullptr),
              "number of tree branches: " + std::to_string(m.n_points - 1) + "\n");
    expect_expressions_reproduce(m, random_potential(m.n_points, 3));

    sides[4].next = nullptr; // z = 0 alone
    bem_Mesh side;
    side.build_bem_mesh(&sides[4], mesh.get());
    EXPECT_EQ(side.n_facets, 2 * n * n);
    EXPECT_EQ(side.n_points, (n + 1) * (n + 1));
    EXPECT_EQ(side.n_points - side.n_edges + side.n_facets, 1); // a disc
    for (fem3d_Facet* f = side.facets->head; f != nullptr; f = f->bem_next)
        EXPECT_NEAR(f->on[2], -1.0, 1e-12); // the outer normal of the side z = 0
}

TEST(SpanningTreeMarks, SingleTriangles)
{
    Surface s;
    s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.facets = {{0, 1, 2}};
    {
        ReadSurface r(s);
        bem_Mesh& m = r.bem();
        m.set_spanning_tree_mark();
        EXPECT_EQ(m.spanning_tree_count, 2);
        EXPECT_EQ(m.spanning_tree_mark[0], 0); // the first edge seen
        EXPECT_EQ(m.spanning_tree_mark[1], 1);
        EXPECT_EQ(m.spanning_tree_mark[2], 1);
        testing::internal::CaptureStdout();
        m.set_spanning_tree_mark();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Please check the code. The spanning_tree_mark has already been set!\n");
        EXPECT_EQ(m.spanning_tree_count, 2);
    }
    {
        ReadSurface r(s);
        bem_Mesh& m = r.bem();
        int flags[3] = {1, 0, 0};
        m.edge_flags = flags;
        m.set_spanning_tree_mark();
        m.edge_flags = nullptr; // not the mesh's to free
        EXPECT_EQ(m.spanning_tree_count, 1);
        EXPECT_EQ(m.spanning_tree_mark[0], 0); // marked 1, set back by the final pass
        EXPECT_EQ(m.edge_kinds[0], 1);
        EXPECT_EQ(m.spanning_tree_mark[1], 1);
        EXPECT_EQ(m.spanning_tree_mark[2], 0);
    }
}

// On a closed genus-0 surface the marks 1 are V - 1 edges, as many as the
// tree's branches: the last facet finds its three edges marked 0 and frees
// nothing (its relation follows from the others), instead of taking back a
// spare it does not have.
TEST(SpanningTreeMarks, ClosedSurfaceMarksVMinusOneEdges)
{
    for (int n : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << (n == 0 ? "octahedron" : "cube ") << n);
        ReadSurface r(n == 0 ? octahedron() : cube_surface(n));
        bem_Mesh& m = r.bem();
        m.set_spanning_tree_mark();
        int marked = 0;
        for (int e = 0; e < m.n_edges; ++e) {
            EXPECT_TRUE(m.spanning_tree_mark[e] == 0 || m.spanning_tree_mark[e] == 1) << e;
            marked += m.spanning_tree_mark[e] == 1;
        }
        EXPECT_EQ(marked, m.n_points - 1);
        EXPECT_EQ(m.spanning_tree_count, marked);
    }
}

TEST(SurfaceVtk, WritesTheMeshWithItsValues)
{
    Surface s;
    s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    s.facets = {{0, 1, 2}, {0, 1, 3}};
    ReadSurface r(s);
    bem_Mesh& m = r.bem();
    double charges[2] = {1.5e-9, -2.0};
    double potentials[4] = {0.0, 1.0, 2.0, 3.0};
    m.facets->value0 = charges;
    m.points->solution = potentials;
    m.facets->head->on[2] = 1.0;
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "multidomain_notsame_side1.vtk").string();
    m.write_vtk(path.c_str());
    m.facets->value0 = nullptr;
    m.points->solution = nullptr;
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string expected =
        "# vtk DataFile Version 3.0\nTembrin_Coupled\nASCII\nDATASET UNSTRUCTURED_GRID\n\n"
        "POINTS 4 double\n0.000000000000000 0.000000000000000 0.000000000000000\n"
        "1.000000000000000 0.000000000000000 0.000000000000000\n"
        "0.000000000000000 1.000000000000000 0.000000000000000\n"
        "0.000000000000000 0.000000000000000 1.000000000000000\n"
        "\nCELLS 2 8\n3 0 1 2\n3 0 1 3\n"
        "\nCELL_TYPES 2\n5\n5\n"
        "\nCELL_DATA 2\nSCALARS  mask  double\nLOOKUP_TABLE default\n1\n1\n"
        "SCALARS  q  double 1\nLOOKUP_TABLE default\n1.500000e-09\n-2.000000e+00\n"
        "VECTORS norm_vector double\n0.000000  0.000000  1.000000\n0.000000  0.000000  0.000000\n"
        "\nPOINT_DATA 4\nSCALARS  phi  double\nLOOKUP_TABLE default\n"
        "0.000000e+00\n1.000000e+00\n2.000000e+00\n3.000000e+00\n";
    EXPECT_EQ(text, expected);

    testing::internal::CaptureStdout();
    m.write_vtk((folder.path() / "missing" / "x.vtk").string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("can not open ", 0), 0u);
}

} // namespace
