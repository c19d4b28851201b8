// Tag binding, shape import and synchronisation of the OpenCASCADE back end
// on shapes with known topology.
#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "occ/OCCAttributesRTree.h"
#include "occ/OCCVertex.h"
#include "occ/OCC_Internals.h"
#include "occ_fixtures.h"
#include "yExceptionGeo.h"

#include <BRepBuilderAPI_MakeVertex.hxx>
#include <Standard_NoSuchObject.hxx>
#include <Standard_TypeMismatch.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

using namespace shapel_test;

// Each owns what it would otherwise share with a copy.
static_assert(!std::is_copy_constructible_v<OCC_Internals> &&
              !std::is_copy_assignable_v<OCC_Internals>);
static_assert(!std::is_copy_constructible_v<OCCAttributesRTree> &&
              !std::is_copy_assignable_v<OCCAttributesRTree>);

namespace {
using DimTags = std::vector<std::pair<int, int>>;

// Lists the highest tag per dimension, from -2 to 3: shells, wires, vertices, edges, faces,
// solids. A fully bound box gives {1, 6, 8, 12, 6, 1}.
std::vector<int> max_tags(const OCC_Internals& occ)
{
    std::vector<int> out;
    for (int dim = -2; dim <= 3; ++dim)
        out.push_back(occ.getMaxTag(dim));
    return out;
}

// Keeps the order in which the set is walked, so comparing the result with one_to(n) also checks
// that the entities come in ascending tag order.
template <class Set> std::vector<int> tags_of(const Set& set)
{
    std::vector<int> out;
    for (const auto* e : set)
        out.push_back(e->tag());
    return out;
}

// The tags 1 to n in order; n = 0 gives an empty list.
std::vector<int> one_to(int n)
{
    std::vector<int> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(i);
    return out;
}

// The shape must have at least one face, since Current on an exhausted explorer throws. The result
// shares its data by handle, so it outlives a temporary box passed in.
TopoDS_Face first_face(const TopoDS_Shape& s)
{
    TopExp_Explorer exp(s, TopAbs_FACE);
    return TopoDS::Face(exp.Current());
}
} // namespace

TEST(OccBinding, RecursiveBoxBindingNumbersEveryKindInExplorationOrder)
{
    OCC_Internals occ;
    const TopoDS_Shape box = makeBox(10, 20, 30);
    TopExp_Explorer solid(box, TopAbs_SOLID);
    // The recursive form gives the solid tag 1 and numbers its sub-shapes as the exploration meets
    // them for the first time.
    occ.bind(TopoDS::Solid(solid.Current()), 1, true, true);
    EXPECT_EQ(max_tags(occ), (std::vector<int>{1, 6, 8, 12, 6, 1}));
    // Only vertices, edges, faces and the solid carry attribute records.
    EXPECT_EQ(occ.attributes()->size(), 8u + 12u + 6u + 1u);
    // Tags follow the exploration: the first face's wire holds edges 1 to 4.
    TopExp_Explorer faces(box, TopAbs_FACE);
    EXPECT_EQ(occ._find(2, faces.Current()), 1);
    // The four edges of one square wire are all new when the first face is visited, so they take 1
    // to 4 in turn.
    int expected = 1;
    for (TopExp_Explorer e(faces.Current(), TopAbs_EDGE); e.More(); e.Next())
        EXPECT_EQ(occ._find(1, e.Current()), expected++);

    DimTags all;
    occ._getAllDimTags(all);
    // The list runs from the lowest dimension to the highest, 34 pairs in all, so the shell comes
    // first and the solid last.
    ASSERT_EQ(all.size(), 1u + 6u + 8u + 12u + 6u + 1u);
    EXPECT_EQ(all.front(), std::make_pair(-2, 1));
    EXPECT_EQ(all.back(), std::make_pair(3, 1));
    DimTags faceTags;
    occ._getAllDimTags(faceTags, 2);
    EXPECT_EQ(faceTags.size(), 6u);
    EXPECT_EQ(occ._getMaxDim(), 3);
}

TEST(OccBinding, ImportShapesReportsEveryVisitAndASecondImportBindsNothing)
{
    OCC_Internals occ;
    const TopoDS_Shape box = makeBox(10, 20, 30);
    DimTags tags;
    // A null pointer is answered with false before anything is bound or reported.
    EXPECT_FALSE(occ.importShapes(nullptr, false, tags));
    EXPECT_TRUE(tags.empty());
    ASSERT_TRUE(occ.importShapes(&box, false, tags));
    // The list counts visits, not entities: 6 faces with 4 edges each make 24, and 2 vertices per
    // edge make 48. Shared shapes repeat with the tag they already have, which is why just 12
    // edges and 8 vertices are bound below.
    ASSERT_EQ(tags.size(), 1u + 6u + 24u + 48u);
    EXPECT_GE(tags.capacity(), 1000u);
    EXPECT_EQ(tags[0], std::make_pair(3, 1));
    // Pairs come grouped by dimension, highest first, so the six faces follow the solid in tag
    // order.
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(tags[i], std::make_pair(2, i));
    // The two zeros show that this form of the import gives shells and wires no tags.
    EXPECT_EQ(max_tags(occ), (std::vector<int>{0, 0, 8, 12, 6, 1}));

    DimTags again;
    occ.importShapes(&box, false, again);
    // Shapes that are already bound are reported again with their old tags, so a caller gets the
    // same list either way.
    EXPECT_EQ(again, tags);
    EXPECT_EQ(max_tags(occ), (std::vector<int>{0, 0, 8, 12, 6, 1}));
    DimTags onlyNew;
    // With these flags just newly bound shapes are reported. The box is bound already, so the list
    // stays empty.
    occ._multiBind(box, -1, onlyNew, false, false, true, false);
    EXPECT_TRUE(onlyNew.empty());

    OCC_Internals highest;
    DimTags top;
    // Asking for the highest dimension stops at the solid; its faces, edges and vertices remain
    // unbound.
    highest.importShapes(&box, true, top);
    EXPECT_EQ(top, (DimTags{{3, 1}}));
    EXPECT_EQ(max_tags(highest), (std::vector<int>{0, 0, 0, 0, 0, 1}));
}

TEST(OccBinding, AGivenTagNamesOneEntity)
{
    OCC_Internals occ;
    const TopoDS_Shape face = first_face(makeBox(1, 1, 1));
    DimTags tags;
    // One tag cannot name a face and its edges at once, so an explicit tag goes to the face alone
    // and the other dimensions stay at 0.
    occ._multiBind(face, 7, tags, false);
    EXPECT_EQ(tags, (DimTags{{2, 7}}));
    EXPECT_EQ(max_tags(occ), (std::vector<int>{0, 0, 0, 0, 7, 0}));
}

TEST(OccBinding, RebindingKeepsTagsAndUnbindingRespectsParents)
{
    OCC_Internals occ;
    const TopoDS_Face face = first_face(makeBox(1, 1, 1));
    occ.bind(face, 3, false, false);
    occ.bind(face, 9, true, false); // keeps 3, still binds the sub-shapes
    EXPECT_EQ(occ._find(2, face), 3);
    // The refused 9 must not raise the maximum, or later automatic tags would skip numbers.
    EXPECT_EQ(occ.getMaxTag(2), 3);
    EXPECT_EQ(occ.getMaxTag(1), 4);
    EXPECT_EQ(occ.getMaxTag(0), 4);

    TopExp_Explorer e(face, TopAbs_EDGE);
    const TopoDS_Edge edge = TopoDS::Edge(e.Current());
    const int edgeTag = occ._find(1, edge);
    occ.unbind(edge, edgeTag, false);
    EXPECT_TRUE(occ._isBound(1, edge)); // kept: a bound face holds it
    // With the face gone no bound parent holds the edges, so the recursive form can release them
    // together with their vertices.
    occ.unbind(face, 3, true);
    EXPECT_FALSE(occ._isBound(2, face));
    EXPECT_FALSE(occ._isBound(1, edge));
    // The maxima fall back once the highest tags are released; they are not high-water marks.
    EXPECT_EQ(max_tags(occ), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    // The released pair is remembered so that the next synchronisation can remove the matching
    // entity.
    EXPECT_TRUE(occ.removedDimTags().count({2, 3}));
    EXPECT_TRUE(occ.getChanged());

    // Within the valid dimensions a missing tag or shape throws. Outside them, as with 5 and -3
    // below, the lookups answer with a null shape or -1, and setMaxTag does nothing.
    EXPECT_THROW(occ._find(2, 3), Standard_NoSuchObject);
    EXPECT_THROW(occ._find(1, edge), Standard_NoSuchObject);
    // The general form takes the dimension as an argument and checks it against the shape: a face
    // passed as dimension 1 is a type mismatch.
    EXPECT_THROW(occ.bind(TopoDS_Shape(face), 0, 1, false, false), Standard_TypeMismatch);
    EXPECT_EQ(occ._find(5, 1).IsNull(), true);
    EXPECT_EQ(occ._find(-3, face), -1);
    occ.setMaxTag(4, 10);
    EXPECT_EQ(occ.getMaxTag(4), 0);
}

TEST(OccBinding, ANewShapeOnAHeldTagTakesTheTagOnly)
{
    OCC_Internals occ;
    const TopoDS_Vertex a = BRepBuilderAPI_MakeVertex(gp_Pnt(0, 0, 0)).Vertex();
    const TopoDS_Vertex b = BRepBuilderAPI_MakeVertex(gp_Pnt(1, 0, 0)).Vertex();
    occ.bind(a, 5);
    // Tag 5 now leads to b, yet a still leads to 5. The two directions of the lookup are therefore
    // not inverse to each other after a tag is reused.
    occ.bind(b, 5);
    EXPECT_TRUE(occ._find(0, 5).IsSame(b));
    EXPECT_EQ(occ._find(0, a), 5);
}

using OccImport = RegistryTest;

TEST_F(OccImport, BoxGetsOneEntityPerBoundShape)
{
    const TopoDS_Shape box = makeBox(10, 20, 30);
    GModel* m = new GModel("box");
    EXPECT_EQ(m->importOCCShape(&box), 1);
    EXPECT_EQ(tags_of(m->getRegions()), one_to(1));
    EXPECT_EQ(tags_of(m->getFaces()), one_to(6));
    EXPECT_EQ(tags_of(m->getEdges()), one_to(12));
    EXPECT_EQ(tags_of(m->getVertices()), one_to(8));
    OCC_Internals* occ = m->getOCCInternals();
    ASSERT_NE(occ, nullptr);
    // The import ends with a synchronisation, which clears the change flag.
    EXPECT_FALSE(occ->getChanged());
    // Every entity carries the shape bound to its tag.
    for (GFace* f : m->getFaces())
        EXPECT_EQ(occ->_find(2, *static_cast<TopoDS_Shape*>(f->getNativePtr())), f->tag());
    GRegion* r = m->getRegionByTag(1);
    EXPECT_EQ(r->faces().size(), 6u);
    // Links are checked in both directions: the region lists its faces, and each face names the
    // region. Each edge of a closed box must know exactly two faces.
    for (GFace* f : m->getFaces()) {
        EXPECT_EQ(f->edges().size(), 4u);
        EXPECT_EQ(f->getRegion(0), r);
    }
    for (GEdge* e : m->getEdges()) {
        ASSERT_NE(e->getBeginVertex(), nullptr);
        ASSERT_NE(e->getEndVertex(), nullptr);
        EXPECT_EQ(e->faces().size(), 2u);
    }
    // A repeated synchronisation has to recognise the entities by tag; creating them anew would
    // raise this sum.
    const std::size_t before = m->getNumVertices() + m->getNumEdges() + m->getNumFaces();
    occ->synchronize(m);
    EXPECT_EQ(m->getNumVertices() + m->getNumEdges() + m->getNumFaces(), before);
    TopExp_Explorer v(box, TopAbs_VERTEX);
    EXPECT_EQ(m->getVertexForOCCShape(&v.Current()), m->getVertexByTag(occ->_find(0, v.Current())));
    // Deletes the model inside quiet, so whatever that prints stays out of the test output.
    quiet([&] { delete m; });
}

TEST_F(OccImport, UnboundSubShapesAreNumberedAfterTheModelsTags)
{
    GModel* m = new GModel("numbered");
    const TopoDS_Vertex lone = BRepBuilderAPI_MakeVertex(gp_Pnt(100, 0, 0)).Vertex();
    // Tag 20 is taken in the model before the back end exists, so new vertices have to be numbered
    // past it.
    m->add(new OCCVertex(m, 20, lone));
    m->createOCCInternals();
    const TopoDS_Shape box = makeBox(1, 1, 1);
    TopExp_Explorer solid(box, TopAbs_SOLID);
    // Binds the solid without recursion. Its faces, edges and vertices have no tags until the
    // synchronisation creates entities for them.
    m->getOCCInternals()->bind(TopoDS::Solid(solid.Current()), 1, false, true);
    m->getOCCInternals()->synchronize(m);
    // The eight corners take 21 to 28, after the highest vertex tag. Numbering is per dimension,
    // so edges, faces and the region still start at 1.
    std::vector<int> expected{20};
    for (int t = 21; t <= 28; ++t)
        expected.push_back(t);
    EXPECT_EQ(tags_of(m->getVertices()), expected);
    EXPECT_EQ(tags_of(m->getEdges()), one_to(12));
    EXPECT_EQ(tags_of(m->getFaces()), one_to(6));
    EXPECT_EQ(tags_of(m->getRegions()), one_to(1));
    // The entities bound themselves: a second synchronisation creates nothing.
    m->getOCCInternals()->synchronize(m);
    // The eight corners and the lone vertex.
    EXPECT_EQ(m->getNumVertices(), 9u);
    EXPECT_EQ(m->getNumEdges(), 12u);
    quiet([&] { delete m; });
}

TEST_F(OccImport, AnUnboundFaceLeavesTheModelAtTheNextSynchronisation)
{
    const TopoDS_Shape box = makeBox(1, 1, 1);
    const TopoDS_Face face = first_face(box);
    GModel* m = new GModel("faces");
    quiet([&] { m->importOCCShape(&face); });
    ASSERT_EQ(m->getNumFaces(), 1u);
    OCC_Internals* occ = m->getOCCInternals();
    // Not recursive: the four edges and their vertices remain bound, and so they must survive the
    // next synchronisation.
    occ->unbind(face, 1, false);
    EXPECT_TRUE(occ->getChanged());
    occ->synchronize(m);
    EXPECT_EQ(m->getNumFaces(), 0u); // deleted, not only dropped
    EXPECT_EQ(m->getNumEdges(), 4u);
    EXPECT_FALSE(occ->getChanged());
    // The synchronisation uses up the list of released tags, so a later one does not act on them
    // again.
    EXPECT_TRUE(occ->removedDimTags().empty());
    // The edges outlive the face, so each has to drop its link to it; otherwise it would point to
    // a deleted object.
    for (GEdge* e : m->getEdges())
        EXPECT_TRUE(e->faces().empty());
    quiet([&] { delete m; });
}

TEST_F(OccImport, ANullShapeCreatesTheBackEndOnly)
{
    GModel* m = new GModel("empty");
    // A null shape returns 1, as a box does, so the return value does not tell the two cases
    // apart.
    EXPECT_EQ(m->importOCCShape(nullptr), 1);
    EXPECT_NE(m->getOCCInternals(), nullptr);
    EXPECT_TRUE(m->getVertices().empty());
    EXPECT_EQ(m->getFaceForOCCShape(nullptr), nullptr);
    quiet([&] { delete m; });
}
