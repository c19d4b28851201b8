// Reading meshes generated through the gmsh library. gmsh keeps process-wide
// state: each test starts and finalises the library, and CTest runs every
// test in a process of its own.
#include "mesh_fixtures.h"

#include "detail/gmsh_model.h"

#include <gmsh.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>

using namespace gridova_test;

namespace {
// googletest calls TearDown() even after a fatal assertion in the test body, so the library is
// finalised before another test starts it again.
class GmshSession : public testing::Test {
protected:
    void SetUp() override
    {
        // The last argument keeps gmsh from reading the user's configuration files, which could
        // change the mesh options and so the generated mesh.
        gmsh::initialize(0, nullptr, false);
        gmsh::option::setNumber("General.Terminal", 0);
    }
    void TearDown() override { gmsh::finalize(); }
};

// Uses x and y only, so it holds for meshes in a plane of constant z. The absolute value makes the
// node order irrelevant.
double triangle_area(const mesh_Facet* f)
{
    const mesh_Point* const* p = f->points;
    return 0.5 * std::abs((p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) -
                          (p[2]->x - p[0]->x) * (p[1]->y - p[0]->y));
}
} // namespace

TEST_F(GmshSession, SquareSplitInTwoSurfaces)
{
    gmsh::model::add("square");
    gmsh::model::occ::addRectangle(0, 0, 0, 0.5, 1, 1);
    gmsh::model::occ::addRectangle(0.5, 0, 0, 0.5, 1, 2);
    gmsh::vectorpair out;
    std::vector<gmsh::vectorpair> map;
    // Fragmenting makes the line x = 0.5 one curve shared by both rectangles. Without it each
    // surface would have its own copy of that line and its nodes, and no mesh edge would join the
    // two domains.
    gmsh::model::occ::fragment({{2, 1}}, {{2, 2}}, out, map);
    // Geometry made through the occ kernel becomes visible to the model, and so to the mesher,
    // only after this call.
    gmsh::model::occ::synchronize();
    gmsh::option::setNumber("Mesh.MeshSizeMax", 0.2);
    gmsh::model::mesh::generate(2);

    std::vector<std::size_t> node_tags;
    std::vector<double> coords, params;
    // These tags are the reference for the comparison below, so they are read after generation and
    // before the mesh under test takes in the model.
    gmsh::model::mesh::getNodes(node_tags, coords, params);

    UniMesh mesh;
    ASSERT_EQ(mesh.readMeshFromGmshModel("square", -1, -1), 0);
    EXPECT_EQ(mesh.dimension, 2);
    EXPECT_EQ(mesh.NbNodes(), static_cast<int>(node_tags.size()));
    std::size_t i = 0;
    for (mesh_Point* p = mesh.points->head_point; p; p = p->next, ++i)
        EXPECT_EQ(p->id, static_cast<int>(node_tags[i]) - 1); // in gmsh's order, ids = tags - 1
    std::map<int, double> area;
    int facets = 0;
    // Areas are summed per surface ref; a ref seen for the first time starts at 0. A triangle lost
    // or given to the wrong surface would move a sum away from 0.5.
    for (mesh_Facet* f = mesh.facets->head_facet; f; f = f->next, ++facets)
        area[f->ref] += triangle_area(f);
    EXPECT_EQ(facets, mesh.NbFaces());
    ASSERT_EQ(area.size(), 2u);
    for (const auto& [tag, a] : area)
        EXPECT_NEAR(a, 0.5, 1e-12) << "surface " << tag; // each half of the unit square

    // Boundary edges carry the tag of their curve; interior edges 0.
    gmsh::vectorpair curves;
    gmsh::model::getEntities(curves, 1);
    std::set<int> curve_tags;
    for (const auto& [d, t] : curves)
        curve_tags.insert(t);
    for (mesh_Edge* e = mesh.edges->head_edge; e; e = e->next) {
        const bool on_outer = !e->facet2;
        // An interface edge lies between facets of different surfaces. facet2 is tested first
        // because an outer edge has none to read a ref from.
        const bool on_interface = e->facet2 && e->facet1->ref != e->facet2->ref;
        if (on_outer || on_interface)
            EXPECT_TRUE(curve_tags.count(e->ref)) << "edge " << e->id << " ref " << e->ref;
        else
            EXPECT_EQ(e->ref, 0) << "edge " << e->id;
    }
}

TEST_F(GmshSession, UnitCubeTetrahedra)
{
    gmsh::model::add("cube");
    gmsh::model::occ::addBox(0, 0, 0, 1, 1, 1);
    gmsh::model::occ::synchronize();
    gmsh::option::setNumber("Mesh.MeshSizeMax", 0.3);
    gmsh::model::mesh::generate(3);

    std::vector<std::size_t> node_tags;
    std::vector<double> coords, params;
    gmsh::model::mesh::getNodes(node_tags, coords, params);
    // Ids are compared as sets here, so this test checks which ids exist and not the order of the
    // nodes.
    std::set<int> expected_ids;
    for (std::size_t t : node_tags)
        expected_ids.insert(static_cast<int>(t) - 1);

    UniMesh mesh;
    ASSERT_EQ(mesh.readMeshFromGmshModel("cube", -1, -1), 0);
    EXPECT_EQ(mesh.dimension, 3);
    std::set<int> ids;
    for (mesh_Point* p = mesh.points->head_point; p; p = p->next)
        ids.insert(p->id);
    EXPECT_EQ(ids, expected_ids); // node ids are the tags minus 1
    double volume = 0.0;
    int blocks = 0;
    for (mesh_Block* b = mesh.blocks->head_block; b; b = b->next, ++blocks) {
        // A block marked flip is expected to have a negative signed volume, so the factor makes
        // the product positive for both orientations. A flat tetrahedron fails either way.
        EXPECT_GT(tetra_volume(b) * (b->flip ? -1 : 1), 0.0);
        volume += std::abs(tetra_volume(b));
        EXPECT_EQ(b->ref, 1);
    }
    EXPECT_EQ(blocks, mesh.NbBlocks());
    EXPECT_EQ(mesh.blocks->min_id, 0);
    EXPECT_NEAR(volume, 1.0, 1e-12); // sum of a few hundred tetrahedra
    int boundary = 0;
    for (mesh_Facet* f = mesh.facets->head_facet; f; f = f->next)
        if (!f->block2) {
            ++boundary;
            // A facet with a single block lies on the surface of the box, which has six faces,
            // hence a ref from 1 to 6.
            EXPECT_GE(f->ref, 1);
            EXPECT_LE(f->ref, 6);
        }
    EXPECT_GT(boundary, 0);
    // Euler's relation for a solid ball: nodes - edges + facets - blocks = 1. One tetrahedron
    // gives 4 - 6 + 4 - 1 = 1. An edge or facet built twice where elements meet would break the
    // sum.
    EXPECT_EQ(mesh.NbNodes() + mesh.NbFaces() - mesh.NbEdges() - mesh.NbBlocks() - 1, 0);
}

TEST_F(GmshSession, UnknownModelLeavesAnEmptyMesh)
{
    gmsh::model::add("present");
    UniMesh mesh;
    auto box = make_box(1);
    // The mesh is filled first, so the checks below show that a failed read drops the earlier
    // content as well.
    mesh.copy(box.get());
    // Keeps what the failing read prints out of the test log. googletest allows one stdout capture
    // at a time, so each start needs its matching GetCapturedStdout().
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh.readMeshFromGmshModel("absent", -1, -1), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mesh.points, nullptr);
    EXPECT_TRUE(mesh.point_map.empty());
}

// Runs without the GmshSession fixture, since these steps take plain vectors and need no running
// library.
TEST(GmshSteps, ReadnodesRefusesCoordinatesNotThreePerTag)
{
    UniMesh mesh;
    std::vector<std::size_t> tags = {1, 2};
    // Two tags need six coordinates and only five are given, which is refused with 1 before any
    // node list is made.
    std::vector<double> coords = {0, 0, 0, 1, 0};
    EXPECT_EQ(mesh.readnodes(tags, coords), 1);
    EXPECT_EQ(mesh.points, nullptr);
    // The three coordinates fit the single tag, so result 2 comes from the size of the tag and not
    // from a length mismatch.
    std::vector<std::size_t> big = {200000000};
    std::vector<double> one = {0, 0, 0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh.readnodes(big, one), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mesh.point_map.empty());

    std::vector<std::size_t> three = {1, 2, 3};
    std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The same mesh object accepts valid nodes after both refusals, and the element steps below
    // look up their tags among these three nodes.
    ASSERT_EQ(mesh.readnodes(three, xyz), 0);
    std::vector<int> types = {2};
    std::vector<std::vector<std::size_t>> elements = {{1}}, nodes = {{1, 2, 9}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh.readelements_2d(1, types, elements, nodes), 2); // node tag 9 is not held
    testing::internal::GetCapturedStdout();
    // The facet list exists by now but stays empty: the refused triangle leaves nothing behind,
    // although its tags 1 and 2 are known.
    EXPECT_EQ(mesh.facets->head_facet, nullptr);

    // An entity without tetrahedra adds no block and counts none.
    std::vector<int> triangles_only = {2};
    std::vector<std::vector<std::size_t>> one_triangle = {{1}}, corners = {{1, 2, 3}};
    EXPECT_EQ(mesh.readelements_3d(4, triangles_only, one_triangle, corners), 0);
    EXPECT_EQ(mesh.blocks->head_block, nullptr);
    EXPECT_EQ(mesh.blocks->mesh_EntityList::count, 0);
}

namespace {
// Whether a file of that name is mapped into this process.
bool mapped(const std::string& name)
{
    // Linux lists the mapped files of the process here. If the file cannot be opened, the loop
    // does not run and the result is false.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/" + name) != std::string::npos)
            return true;
    return false;
}
} // namespace

// The seam maps the gmsh module only for a call that needs gmsh: asking
// whether gmsh is initialised, finalising it and taking its log do not.
TEST(GmshSeam, LoadsTheGmshModuleOnTheFirstCallThatNeedsGmsh)
{
    constexpr const char* kModule = "libgridova_gmsh.so";
    // A module mapped by an earlier test would make the checks for its absence fail, so the test
    // is skipped when it shares a process with one.
    if (mapped(kModule))
        GTEST_SKIP() << "an earlier test of this process loaded the module";
    // These three calls must come before gmsh_initialize(), because the check after them shows
    // that none of them mapped the module.
    EXPECT_FALSE(gridova_detail::gmsh_is_initialized());
    gridova_detail::gmsh_finalize();
    EXPECT_TRUE(gridova_detail::gmsh_log_take().empty());
    EXPECT_FALSE(mapped(kModule));
    gridova_detail::gmsh_initialize();
    EXPECT_TRUE(mapped(kModule));
    EXPECT_TRUE(gridova_detail::gmsh_is_initialized());
    // A newly added model has no mesh, so a node count of 0 shows that calls reach the library
    // through the module.
    gridova_detail::gmsh_add_model("seam");
    EXPECT_EQ(gridova_detail::gmsh_node_count(), 0u);
    gridova_detail::gmsh_finalize();
    EXPECT_FALSE(gridova_detail::gmsh_is_initialized());
}
