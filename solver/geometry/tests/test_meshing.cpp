// Meshing a model through gmsh: the mesh read back carries our tags, sizes
// and periodic copies reach gmsh, transfinite blocks and quadrangles come
// out structured, and every failure ends in the library's exception with
// gmsh finalised.
#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "mesh_measures.h"
#include "meshing_fixture.h"
#include "null_progress.h"
#include "occ/OCC_Internals.h"
#include "shapel_fixtures.h"
#include "yExceptionGeo.h"

#include "gmsh_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace shapel_test;

namespace {

class LogRecorder : public ombrelix_test::NullProgress {
public:
    void logText(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

double mass(GModel* m, int dim, int tag)
{
    double value = 0.0;
    m->getOCCInternals()->getMass(dim, tag, value);
    return value;
}

int code_of(const std::function<void()>& f)
{
    int code = 0;
    quiet([&] {
        try {
            f();
        } catch (const yExceptionGeo& e) {
            EXPECT_EQ(e.type, 6);
            code = e.code;
        }
    });
    return code;
}

using Meshing = MeshingTest;

// The facets gmsh makes on each surface sum to that surface's area, read
// under our tag: gmsh binds the imported shape's entities in our order.
TEST_F(Meshing, EachSurfaceMeshCoversTheSurfaceOfItsTag)
{
    struct Case {
        const char* name;
        TopoDS_Shape shape;
    };
    const Case cases[] = {
        {"square with a hole", makeSquareWithHole()},
        {"two rectangles", fuse({makeRectangle(1, 2), makeRectangle(3, 2, 1, 0)})},
        {"ring sector", makeRingSector(1, 2, 0.5 * std::numbers::pi)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GModel* m = import(c.shape, c.name);
        build(m, mesh_config("0.2", "0"));
        ASSERT_NE(m->currentMesh, nullptr);
        for (GFace* f : m->getFaces()) {
            SCOPED_TRACE(f->tag());
            // 1 %: the chords of the ring's arcs at size 0.2 lose about 0.1 %.
            EXPECT_NEAR(facet_area(*m->currentMesh, f->tag()), mass(m, 2, f->tag()),
                        0.01 * mass(m, 2, f->tag()));
            EXPECT_EQ(f->getNumMeshElements(), [&] {
                std::size_t n = 0;
                for (const mesh_Facet* t = m->currentMesh->facets->head_facet; t; t = t->next)
                    n += t->ref == f->tag();
                return n;
            }());
        }
    }
}

TEST_F(Meshing, EachVolumeMeshFillsTheVolumeOfItsTag)
{
    GModel* m = import(fuse({makeBox(1, 1, 1), makeBox(2, 1, 1, 1, 0, 0)}), "boxes");
    build(m, mesh_config("0.3", "0"));
    ASSERT_EQ(m->getNumRegions(), 2u);
    for (GRegion* r : m->getRegions()) {
        SCOPED_TRACE(r->tag());
        // Plane faces: the tetrahedra fill each box exactly, to rounding.
        EXPECT_NEAR(block_volume(*m->currentMesh, r->tag()), mass(m, 3, r->tag()), 1e-12);
        EXPECT_GT(r->meshBlocks.size(), 0u);
    }
    EXPECT_EQ(m->meshes.size(), 0u); // the built mesh is current, not listed
    UniMesh* first = m->currentMesh;
    build(m, mesh_config("0.5", "0"));
    EXPECT_EQ(m->currentMesh, first); // a second build reuses it
}

// The 90-degree ring sector: the radial side on the y axis copies the mesh
// of the side on the x axis. Sizes grade the master side (fine inside,
// coarse outside), so a copy taken the wrong way round shows.
TEST_F(Meshing, APeriodicSideCarriesTheRotatedMasterNodes)
{
    GModel* m = import(makeRingSector(1, 2, 0.5 * std::numbers::pi), "sector");
    int master = -1, slave = -1;
    for (GEdge* e : m->getEdges()) {
        const SBoundingBox3d b = e->bounds();
        if (std::abs(b.max().y()) < 1e-6)
            master = e->tag();
        if (std::abs(b.max().x()) < 1e-6)
            slave = e->tag();
    }
    ASSERT_GT(master, 0);
    ASSERT_GT(slave, 0);
    build(m,
          mesh_config("0.3", "0",
                      {config_item(kCurveCopyItem, 2, {slave}, {master}, ""),
                       config_item(kSizeItem, 3, {1}, {}, "0.3"),
                       config_item(kSizeItem, 1, {m->getEdgeByTag(master)->getBeginVertex()->tag()},
                                   {}, "0.03")}));
    std::vector<double> masterRadii, slaveRadii;
    for (const mesh_Point* p : m->getEdgeByTag(master)->meshVertices)
        masterRadii.push_back(p->x);
    for (const mesh_Point* p : m->getEdgeByTag(slave)->meshVertices) {
        EXPECT_NEAR(p->x, 0.0, 1e-9);
        slaveRadii.push_back(p->y);
    }
    ASSERT_GT(masterRadii.size(), 5u);
    ASSERT_EQ(masterRadii.size(), slaveRadii.size());
    std::sort(masterRadii.begin(), masterRadii.end());
    std::sort(slaveRadii.begin(), slaveRadii.end());
    for (std::size_t i = 0; i < masterRadii.size(); ++i)
        EXPECT_NEAR(slaveRadii[i], masterRadii[i], 1e-9) << i;
}

// Structured meshes, counted: a unit cube with size 0.25 has 5 nodes per
// curve; a lone 2 x 1 rectangle with 0.5 has 5 x 3 nodes; the quadrangle
// whose shortest side (length 1) comes last in its loop gets sides of
// 4 and 6 nodes (the long sides levelled to 5 segments each).
TEST_F(Meshing, TransfiniteSettingsGiveStructuredMeshes)
{
    struct Case {
        const char* name;
        TopoDS_Shape shape;
        int dimension;
        const char* size;
        int nodes, elements;
    };
    const Case cases[] = {
        {"unit cube", makeBox(1, 1, 1), 4, "0.25", 125, 4 * 4 * 4 * 6},
        {"lone rectangle", makeRectangle(2, 1), 3, "0.5", 15, 16},
        {"shortest side last", makePolygon({{0, 0}, {2, 0}, {2, 1.2}, {0, 1}}), 3, "0.5", 24, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GModel* m = import(c.shape, c.name);
        if (c.dimension == 3) {
            std::vector<GEdge*> loop;
            m->getFaceByTag(1)->edgeLoops.front().getEdges(loop);
            ASSERT_EQ(loop.size(), 4u);
            if (std::string(c.name) == "shortest side last") {
                ASSERT_NEAR(mass(m, 1, loop.back()->tag()), 1.0, 1e-12);
            }
        }
        build(m,
              mesh_config("0", "0", {config_item(kTransfiniteItem, c.dimension, {1}, {}, c.size)}));
        EXPECT_EQ(node_count(*m->currentMesh), c.nodes);
        const std::size_t elements = c.dimension == 4 ? m->getRegionByTag(1)->meshBlocks.size()
                                                      : m->getFaceByTag(1)->getNumMeshElements();
        EXPECT_EQ(elements, static_cast<std::size_t>(c.elements));
    }
}

TEST_F(Meshing, GmshLogLinesReachTheProgressObject)
{
    LogRecorder recorder;
    GModel::setProgressHandler(&recorder);
    GModel* m = import(makeRectangle(1, 1), "logged");
    build(m, mesh_config("0.5", "0"));
    GModel::setProgressHandler(nullptr);
    EXPECT_TRUE(std::any_of(recorder.lines.begin(), recorder.lines.end(), [](const std::string& l) {
        return l.find("Meshing 2D") != std::string::npos;
    }));
    const std::string printed = quiet([&] {
        KOR::yMeshConfiguration c = mesh_config("0.5", "0");
        m->buildMesh(&c);
    });
    EXPECT_NE(printed.find("Meshing 2D"), std::string::npos); // no progress object: standard output
}

// Every failure leaves as yExceptionGeo with gmsh finalised.
TEST_F(Meshing, FailuresEndInTheLibraryExceptionWithGmshClosed)
{
    GModel* plain = make_two_squares_model(); // no OpenCASCADE shape
    for (GFace* f : plain->getFaces())
        f->setVisibility(0);
    KOR::yMeshConfiguration config = mesh_config("0", "0");
    EXPECT_EQ(code_of([&] { plain->buildMesh(&config); }), 1010003);
    for (GFace* f : plain->getFaces())
        EXPECT_EQ(f->getVisibility(), 1);
    EXPECT_EQ(code_of([&] { plain->buildMesh(nullptr); }), 1010001);

    GModel* holed = import(makeSquareWithHole(), "holed"); // 8 corners: not transfinite
    KOR::yMeshConfiguration transfinite =
        mesh_config("0", "0", {config_item(kTransfiniteItem, 3, {1}, {}, "1")});
    EXPECT_EQ(code_of([&] { holed->buildMesh(&transfinite); }), 1010003);
    EXPECT_FALSE(gridova_detail::gmsh_is_initialized());
    EXPECT_EQ(holed->currentMesh, nullptr);
}

} // namespace
