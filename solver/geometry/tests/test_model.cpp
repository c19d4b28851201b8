// The model registry, accessors, removal, queries and loops, on hand-built
// models with known topology.
#include "registry_test.h"
#include "shapel_fixtures.h"
#include "yExceptionGeo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

using namespace shapel_test;

namespace {
using DimTags = std::vector<std::pair<int, int>>;

// Runs f while gtest holds back standard output and returns what was printed. Captures cannot be
// nested, so f must not start one itself. Several tests drop the result and use this just to keep
// messages out of the test log.
std::string captured(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Flattens a loop into signed tags in walking order: a curve with tag 3 walked against its own
// direction gives -3.
std::vector<int> loop_tags(const GEdgeLoop& loop)
{
    std::vector<int> out;
    for (const GEdgeSigned& s : loop)
        out.push_back(s.getSign() * s.getEdge()->tag());
    return out;
}
} // namespace

using ModelRegistry = RegistryTest;

TEST_F(ModelRegistry, CurrentCreatesOneModelOnEmptyRegistry)
{
    GModel* first = nullptr;
    EXPECT_EQ(captured([&] { first = GModel::current(-1); }),
              "No current model available: creating one");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "");
    GModel* again = nullptr;
    // The empty string proves that nothing was created this time: -1 now finds the model made by
    // the first call.
    EXPECT_EQ(captured([&] { again = GModel::current(-1); }), "");
    EXPECT_EQ(again, first);
    EXPECT_EQ(GModel::list.size(), 1u);
}

// Creating B hides A, and deleting B shows A again. In the second half the older model goes
// instead, and B must stay both visible and listed.
TEST_F(ModelRegistry, VisibilityFollowsCreationAndDeletion)
{
    auto* a = new GModel("A");
    auto* b = new GModel("B");
    EXPECT_EQ(a->getVisibility(), 0);
    EXPECT_EQ(b->getVisibility(), 1);
    captured([&] { delete b; });
    EXPECT_EQ(a->getVisibility(), 1);

    b = new GModel("B");
    captured([&] { delete a; });
    EXPECT_EQ(b->getVisibility(), 1);
    EXPECT_EQ(GModel::list, std::vector<GModel*>{b});
}

TEST_F(ModelRegistry, CurrentIndexBeyondListAnswersLastModel)
{
    auto* a = new GModel("A");
    auto* b = new GModel("B");
    EXPECT_EQ(GModel::current(5), b);
    // The index is stored as given and not cut down to the list size. The next call with -1
    // therefore starts from 5, with two models listed, and still has to end at the last one.
    EXPECT_EQ(GModel::_current, 5);
    EXPECT_EQ(GModel::current(-1), b);
    EXPECT_EQ(GModel::current(0), a);
    // setCurrent answers with the position in the list: b is at 1, a at 0.
    EXPECT_EQ(GModel::setCurrent(b), 1);
    GModel copy(*a); // not registered
    // A model that is not in the list leaves the current index alone, so the answer is still 1,
    // the position of b.
    EXPECT_EQ(GModel::setCurrent(&copy), 1);
    EXPECT_EQ(a->setAsCurrent(), 0);
}

TEST_F(ModelRegistry, FindByNameWithAndWithoutFileName)
{
    auto* early = new GModel("motor");
    auto* late = new GModel("motor");
    new GModel("other");
    // Of two models with the same name the later one wins, so a search from the front would fail
    // here.
    EXPECT_EQ(GModel::findByName("motor"), late);
    late->fileNames.insert("rotor.step");
    // The file name excludes: a model that already holds it is passed over. With rotor.step on
    // late the search falls back to early, and once both hold it nothing is left to find.
    EXPECT_EQ(GModel::findByName("motor", "rotor.step"), early);
    early->fileNames.insert("rotor.step");
    EXPECT_EQ(GModel::findByName("motor", "rotor.step"), nullptr);
    EXPECT_EQ(GModel::findByName("none"), nullptr);
}

TEST_F(ModelRegistry, DeleteModelsEmptiesTheList)
{
    new GModel("1");
    make_box_model();
    make_two_squares_model();
    captured([] { GModel::deleteModels(); });
    EXPECT_TRUE(GModel::list.empty());
}

TEST_F(ModelRegistry, CopySharesEntitiesAndDeletesNone)
{
    GModel* box = make_box_model();
    {
        // The inner block ends the copy's life before the checks on box below, so they run after
        // its destructor.
        GModel copy(*box);
        EXPECT_EQ(copy.getNumFaces(), 6u);
        EXPECT_EQ(copy.getFaceByTag(3), box->getFaceByTag(3));
    }
    // The copy's destruction left the source's entities alive (ASan would
    // report a use after free here otherwise).
    EXPECT_EQ(box->getFaceByTag(3)->edges().size(), 4u);
    // The copy neither entered the registry nor took its source out when it was destroyed.
    EXPECT_EQ(GModel::list.size(), 1u);
}

TEST_F(ModelRegistry, DestroyKeepsOrDropsTheName)
{
    GModel* box = make_box_model();
    // With true the name survives and just the entities go; with false, as for the squares below,
    // the name is cleared too.
    EXPECT_EQ(captured([&] { box->destroy(true); }), "Destroying model box");
    EXPECT_EQ(box->getName(), "box");
    EXPECT_EQ(
        box->getNumVertices() + box->getNumEdges() + box->getNumFaces() + box->getNumRegions(), 0u);
    GModel* squares = make_two_squares_model();
    captured([&] { squares->destroy(false); });
    EXPECT_EQ(squares->getName(), "");
}

TEST_F(ModelRegistry, AccessorsAddAndLookups)
{
    GModel* m = make_two_squares_model();
    EXPECT_EQ(m->getNumVertices(), 6u);
    EXPECT_EQ(m->getNumEdges(), 7u);
    EXPECT_EQ(m->getNumFaces(), 2u);
    EXPECT_EQ((*m->firstEdge())->tag(), 1);
    auto* twin = new TestEdge(m, 3, m->getVertexByTag(1), m->getVertexByTag(6));
    // Curve 3 already exists, so this add changes nothing and the model does not take twin over.
    // That is why the test deletes twin itself further down.
    m->add(twin);
    EXPECT_NE(m->getEdgeByTag(3), twin); // the first curve with tag 3 stays
    // Removal has to go by identity as well as tag: twin shares tag 3 with the stored curve, which
    // must still be found afterwards.
    m->remove(static_cast<GEdge*>(twin));
    EXPECT_NE(m->getEdgeByTag(3), nullptr);
    delete twin;
    m->setElementaryName(2, 5, "iron");
    // A second name for the same dimension and tag replaces the first, so the count stays at 1.
    // Removal then goes by the name, and a pair without a name reads as an empty string.
    m->setElementaryName(2, 5, "copper");
    EXPECT_EQ(m->elementaryNames.size(), 1u);
    EXPECT_EQ(m->getElementaryName(2, 5), "copper");
    m->removeElementaryName("copper");
    EXPECT_EQ(m->getElementaryName(2, 5), "");
    EXPECT_EQ(m->getEntityByTag(1, 7)->tag(), 7);
    EXPECT_EQ(m->getEntityByTag(4, 1), nullptr);
    auto* empty = new GModel("empty");
    EXPECT_EQ(empty->firstVertex(), empty->lastVertex());
    EXPECT_EQ(empty->getDim(), -1);
}

TEST_F(ModelRegistry, RemoveRespectsHigherDimensions)
{
    GModel* box = make_box_model();
    // The recursive flag does not override the check on higher dimensions: surface 1 still bounds
    // the volume, so nothing is removed.
    box->remove(2, 1, true); // bounds the volume
    EXPECT_EQ(box->getNumFaces(), 6u);
    // No entity has dimension 7, so the call must pass without effect.
    box->remove(7, 1, true);
    EXPECT_EQ(box->getNumRegions(), 1u);

    GModel* squares = make_two_squares_model();
    std::vector<GEntity*> removed;
    // The pointers are collected before the removal, because afterwards the model no longer leads
    // to the entities that the test has to delete.
    squares->getEntities(removed);
    squares->remove(2, 2, true);
    // Surface 2 goes with curves 2, 7 and 4 and vertices 3 and 6; curve 6 and
    // vertices 2 and 5 stay, as surface 1 still uses them.
    EXPECT_EQ(squares->getNumFaces(), 1u);
    EXPECT_EQ(squares->getNumEdges(), 4u);
    EXPECT_NE(squares->getEdgeByTag(6), nullptr);
    EXPECT_EQ(squares->getNumVertices(), 4u);
    EXPECT_EQ(squares->getVertexByTag(3), nullptr);
    // Removed entities are not deleted and no longer owned by the model.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) // surfaces before their curves
        if (!squares->getEntityByTag((*it)->dim(), (*it)->tag()))
            delete *it;
}

TEST_F(ModelRegistry, BoundaryTagsOfTwoSquares)
{
    GModel* m = make_two_squares_model();
    DimTags out;
    // The flags after out are combined, oriented and recursive. Combined drops curve 6, which both
    // squares share: 4 + 4 - 2 = 6 curves, ordered by tag whatever their sign.
    EXPECT_TRUE(m->getBoundaryTags({{2, 1}, {2, 2}}, out, true, true, false));
    EXPECT_EQ(out, (DimTags{{1, 1}, {1, 2}, {1, -3}, {1, -4}, {1, -5}, {1, 7}}));
    out.clear();
    m->getBoundaryTags({{2, 1}, {2, 2}}, out, false, true, false);
    EXPECT_EQ(out.size(), 8u); // the shared curve twice
    // out is deliberately not empty here: results are appended, so the four curves of surface 1
    // take places 1 to 4 behind the existing pair.
    out.assign({{1, 9}});
    m->getBoundaryTags({{2, 1}}, out, false, false, false);
    EXPECT_EQ(out.front(), (std::pair<int, int>{1, 9})); // kept on entry
    EXPECT_EQ(out[4], (std::pair<int, int>{1, 5}));      // unsigned without oriented
    out.clear();
    m->getBoundaryTags({{1, -6}}, out, true, true, true);
    EXPECT_EQ(out, (DimTags{{0, 2}, {0, 5}})); // combined reorders by tag
    out.clear();
    m->getBoundaryTags({{1, -6}}, out, false, true, true);
    // Without combined the order follows the direction: curve 6 runs from vertex 2 to 5, so -6
    // gives 5 first.
    EXPECT_EQ(out, (DimTags{{0, 5}, {0, 2}}));
    out.clear();
    m->getBoundaryTags({{0, 3}}, out, false, true, true);
    // Recursion goes down to vertices, so a vertex given as input comes back as itself. Without
    // recursion it has no boundary and out stays empty.
    EXPECT_EQ(out, (DimTags{{0, 3}}));
    out.clear();
    m->getBoundaryTags({{0, 3}}, out, false, true, false);
    EXPECT_TRUE(out.empty());
    bool ok = true;
    EXPECT_EQ(captured([&] {
                  ok = m->getBoundaryTags({{2, 8}, {1, 1}}, out, false);
              }),
              "Unknown model face with tag 8");
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.size(), 2u); // the other pair is still processed

    DimTags closure;
    EXPECT_TRUE(m->getBoundaryAndInnerTags({{2, 1}, {2, 2}}, closure, false));
    // The closure holds the two surfaces themselves, their 7 curves and 6 vertices, with shared
    // entities counted once: 15 in all.
    EXPECT_EQ(closure.size(), 2u + 7u + 6u);
    EXPECT_EQ(m->getMaxElementaryNumber(-1), 7);
    EXPECT_EQ(m->getMaxElementaryNumber(2), 2);
    EXPECT_EQ(m->getDim(), 2);
    EXPECT_FALSE(m->empty());
}

TEST_F(ModelRegistry, BoxBoundaryOfBoundaryIsEmptyAndBoxQueries)
{
    GModel* box = make_box_model();
    DimTags faces, curves;
    box->getBoundaryTags({{3, 1}}, faces, false, true, false);
    EXPECT_EQ(faces.size(), 6u);
    EXPECT_EQ(faces.front(), (std::pair<int, int>{2, -1}));
    // The signed surfaces from the first call are fed straight back in. Their 24 curve uses cancel
    // in pairs, leaving none of the 12 curves.
    box->getBoundaryTags(faces, curves, true, true, false);
    EXPECT_TRUE(curves.empty()); // every curve bounds two surfaces
    DimTags corners;
    box->getBoundaryTags({{3, 1}}, corners, false, true, true);
    // A corner is reached through three surfaces but listed once, even though combined is off.
    EXPECT_EQ(corners.size(), 8u);

    std::vector<GEntity*> inBox;
    box->getEntitiesInBox(inBox, SBoundingBox3d(SPoint3(0, 0, 0), SPoint3(1, 1, 0)), 1);
    EXPECT_EQ(inBox.size(), 4u); // the curves of z = 0, touching counts
    box->getEntitiesInBox(inBox, SBoundingBox3d(SPoint3(-1, -1, -1), SPoint3(2, 2, 2)), -1);
    // inBox still held four curves before this query. The total of 27, not 31, shows that
    // getEntitiesInBox replaces the content, unlike getBoundaryTags.
    EXPECT_EQ(inBox.size(), 8u + 12u + 6u + 1u);
    std::vector<GEntity*> all;
    box->getEntities(all, 2);
    EXPECT_EQ(all.size(), 6u);
    // The vector is sized exactly once for the requested dimension, with no spare capacity from
    // growing step by step.
    EXPECT_EQ(all.capacity(), all.size());

    SBoundingBox3d b;
    std::string unsupported;
    for (int i = 0; i < 12 + 6 + 1; ++i) // every curve, surface and volume
        unsupported += "Does not support to get bounds for this type of entities.";
    // The message has no line break, so its 19 prints run together into one string. Vertices print
    // nothing, and the unit box still comes out right.
    EXPECT_EQ(captured([&] { b = box->bounds(); }), unsupported);
    EXPECT_EQ(b.MinPt[0], 0.0);
    EXPECT_EQ(b.MaxPt[2], 1.0);
    EXPECT_EQ(box->buildMesh(0), 1);
    box->setSelection(1);
    EXPECT_EQ(box->getRegionByTag(1)->getSelection(), 1);
    EXPECT_EQ(box->getVertexByTag(8)->getSelection(), 1);
}

TEST_F(ModelRegistry, CurvesOnlyModelIsEmpty)
{
    auto* m = new GModel("curves");
    auto* a = new TestVertex(m, 1, 0, 0, 0);
    auto* b = new TestVertex(m, 4, 1, 0, 0);
    m->add(a);
    m->add(b);
    m->add(new TestEdge(m, 9, a, b));
    // empty() is true despite two vertices and a curve, while getDim() answers 1, so neither can
    // stand in for the other.
    EXPECT_TRUE(m->empty());
    EXPECT_EQ(m->getDim(), 1);
    EXPECT_EQ(m->getMaxElementaryNumber(-1), 9);
    EXPECT_EQ(m->assignBoundaryEdgeIndex_2d(), 1);
}

TEST_F(ModelRegistry, BoundaryChainOfSquareWithHole)
{
    auto* m = new GModel("holed");
    const double xy[8][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 1}, {2, 1}, {2, 2}, {1, 2}};
    for (int i = 0; i < 8; ++i)
        m->add(new TestVertex(m, i + 1, xy[i][0], xy[i][1], 0));
    for (int i = 0; i < 4; ++i) {
        m->add(
            new TestEdge(m, i + 1, m->getVertexByTag(i + 1), m->getVertexByTag((i + 1) % 4 + 1)));
        // The hole's curves 5 to 8 join vertices 5 to 8 in the same turning sense as the outer
        // ones; for i = 3, curve 8 runs from vertex 8 back to 5. The surface below therefore takes
        // them with sign -1.
        m->add(
            new TestEdge(m, i + 5, m->getVertexByTag(i + 5), m->getVertexByTag((i + 1) % 4 + 5)));
    }
    GFace* f =
        add_face(*m, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, -1}, {6, -1}, {7, -1}, {8, -1}});
    EXPECT_EQ(m->assignBoundaryEdgeIndex_2d(), 0);
    for (int t = 1; t <= 4; ++t) {
        EXPECT_EQ(m->getEdgeByTag(t)->boundaryCount, 4) << t; // the chain's length
        // Numbering runs against the tags: curves 1, 2, 3, 4 get 0, 3, 2, 1.
        EXPECT_EQ(m->getEdgeByTag(t)->boundaryIndex, (4 - (t - 1)) % 4) << t;
    }
    for (int t = 5; t <= 8; ++t) {
        // The hole shares no vertex with the outer square, so the walk never reaches it. Its
        // curves keep -1 in both fields, yet the call still reports 0.
        EXPECT_EQ(m->getEdgeByTag(t)->boundaryIndex, -1) << t;
        EXPECT_EQ(m->getEdgeByTag(t)->boundaryCount, -1) << t;
    }

    // Loops of the surface from its wire: the outer square and the hole.
    f->edgeLoops.emplace_back(std::vector<GEdge*>{m->getEdgeByTag(1), m->getEdgeByTag(3),
                                                  m->getEdgeByTag(2), m->getEdgeByTag(4)});
    // The curves were handed over as 1, 3, 2, 4; the loop has put them end to end, all walked
    // forwards.
    EXPECT_EQ(loop_tags(f->edgeLoops.back()), (std::vector<int>{1, 2, 3, 4}));
    std::vector<GVertex*> starts = f->getVerticesInLoop();
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts[1]->tag(), 2);
}

TEST_F(ModelRegistry, OpenOrBranchingChainsStop)
{
    // Curve 1 from vertex 1 to 2 and curve 2 from 1 to 3, alone on a surface:
    // the walk from vertex 1 reaches vertex 3, where no unnumbered curve is left.
    auto* m = new GModel("open");
    m->add(new TestVertex(m, 1, 0, 0, 0));
    m->add(new TestVertex(m, 2, 1, 0, 0));
    m->add(new TestVertex(m, 3, 0, 1, 0));
    m->add(new TestEdge(m, 1, m->getVertexByTag(1), m->getVertexByTag(2)));
    m->add(new TestEdge(m, 2, m->getVertexByTag(1), m->getVertexByTag(3)));
    add_face(*m, 1, {{1, 1}, {2, -1}});
    // Code 4 reports a chain that does not close. Indices given before the stop are kept, so after
    // a failure the curves may be partly numbered.
    EXPECT_EQ(m->assignBoundaryEdgeIndex_2d(), 4);
    EXPECT_EQ(m->getEdgeByTag(2)->boundaryIndex, 1);

    auto* single = new GModel("single");
    single->add(new TestVertex(single, 1, 0, 0, 0));
    single->add(new TestVertex(single, 2, 1, 0, 0));
    single->add(new TestEdge(single, 1, single->getVertexByTag(1), single->getVertexByTag(2)));
    add_face(*single, 1, {{1, 1}});
    // A lone boundary curve is a separate case with its own code, 3.
    EXPECT_EQ(single->assignBoundaryEdgeIndex_2d(), 3);

    GModel* squares = make_two_squares_model();
    EXPECT_EQ(squares->assignBoundaryEdgeIndex_2d(), 0);
    GEdge* bottom = squares->getEdgeByTag(1);
    EXPECT_EQ(bottom->boundaryCount, 6);
    // An interior curve gets count 0, which differs from the -1 of a boundary curve that the walk
    // did not reach.
    EXPECT_EQ(squares->getEdgeByTag(6)->boundaryCount, 0); // interior
    // Around the chain and back.
    GEdge* e = bottom;
    // Six steps in a chain of six must pass the highest index once, so this also checks the wrap
    // back to 0.
    for (int i = 0; i < 6; ++i)
        e = e->getNextByIndex(1);
    EXPECT_EQ(e, bottom);
    EXPECT_EQ(bottom->getNextByIndex(-1)->getNextByIndex(1), bottom);
}
