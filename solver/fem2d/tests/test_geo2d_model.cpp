// The 2-D geometry model: tag tables, ownership through delete_geo, copies,
// circle centres, the one-circle inside test, signed edges and loops, and
// region connectivity.
#include "fem2d_Point.h"
#include "fem_Point2.h"
#include "geo2d_Circle.h"
#include "geo2d_Edge.h"
#include "geo2d_EdgeLoop.h"
#include "geo2d_EdgeSigned.h"
#include "geo2d_Face.h"
#include "geo2d_Model.h"
#include "geo2d_Region.h"
#include "geo2d_Vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Counts live instances so that tests see every entity deleted exactly once.
struct CountedVertex : geo2d_Vertex {
    // Shared by every test that uses it, so each such test sets it to 0 before it creates its
    // first instance; a leftover count would shift its expectations.
    static inline int alive = 0;
    CountedVertex() { ++alive; }
    // A compiler-generated copy constructor would not count, while the destructor would still
    // subtract, and the total could fall below zero.
    CountedVertex(const CountedVertex& v) : geo2d_Vertex(v) { ++alive; }
    // The override makes a delete through a geo2d_Vertex pointer, the only kind the model's table
    // holds, reach this count.
    ~CountedVertex() override { --alive; }
};

// Returns a heap object because the model it is handed to deletes it; a caller that keeps it must
// delete it itself.
geo2d_Vertex* vertex(int tag)
{
    auto* v = new geo2d_Vertex;
    v->tag = tag;
    v->geom_type = geo_point;
    return v;
}

// n mesh points equally spaced counter-clockwise on a circle, starting at
// angle 0; the caller owns them.
std::vector<std::unique_ptr<fem2d_Point>> points_on_circle(int n, double cx, double cy, double r)
{
    std::vector<std::unique_ptr<fem2d_Point>> pts;
    for (int i = 0; i < n; ++i) {
        // With n = 8 the step is pi/4, so nodes 0, 2 and 4 sit at 0, 90 and 180 degrees.
        const double t = 2.0 * std::numbers::pi * i / n;
        pts.push_back(std::make_unique<fem2d_Point>(i, cx + r * std::cos(t), cy + r * std::sin(t)));
    }
    return pts;
}

// The circle only borrows the points, so the vector must outlive any use of its nodes. The centre
// stays null until calculate_center runs.
geo2d_Circle* circle_through(const std::vector<std::unique_ptr<fem2d_Point>>& pts)
{
    auto* c = new geo2d_Circle;
    for (const auto& p : pts)
        c->nodes.push_back(p.get());
    return c;
}

} // namespace

TEST(Geo2dModel, TablesGrowToTheTagAndLookupsAnswerNullOutside)
{
    geo2d_Model model; // (0, 0, 0): one slot per table
    EXPECT_EQ(model.vertices.size(), 1u);
    EXPECT_EQ(model.edges.size(), 1u);
    EXPECT_EQ(model.faces.size(), 1u);
    EXPECT_EQ(model.mesh, nullptr);
    EXPECT_TRUE(model.name.empty());

    geo2d_Vertex* v = vertex(5);
    model.add_vertex(v);
    // The tag is the slot index, so tag 5 needs slots 0 to 5, six in all.
    EXPECT_EQ(model.vertices.size(), 6u);
    EXPECT_EQ(model.get_vertex_by_tag(5), v);
    EXPECT_EQ(v->model, &model);
    // Three ways to miss: tag 4 is an empty slot inside the table, 6 is the first index past its
    // end, and -1 lies before its start.
    EXPECT_EQ(model.get_vertex_by_tag(4), nullptr);
    EXPECT_EQ(model.get_vertex_by_tag(6), nullptr);
    EXPECT_EQ(model.get_vertex_by_tag(-1), nullptr);
    EXPECT_EQ(model.get_edge_by_tag(0), nullptr);
    EXPECT_EQ(model.get_face_by_tag(1000), nullptr);

    model.add_vertex(nullptr);
    EXPECT_EQ(model.vertices.size(), 6u);
    auto untagged = std::make_unique<geo2d_Vertex>(); // tag -1: not stored, caller keeps it
    model.add_vertex(untagged.get());
    EXPECT_EQ(untagged->model, nullptr);
    EXPECT_EQ(model.vertices.size(), 6u);
}

TEST(Geo2dModel, SetGeoNumKeepsCoveredEntitiesAndDeletesCutOnes)
{
    CountedVertex::alive = 0;
    // The arguments are the highest tags, not the sizes: 3, 2 and 1 give 4, 3 and 2 slots, since
    // slot 0 exists too.
    geo2d_Model model(3, 2, 1);
    EXPECT_EQ(model.vertices.size(), 4u);
    EXPECT_EQ(model.edges.size(), 3u);
    EXPECT_EQ(model.faces.size(), 2u);

    auto* v1 = new CountedVertex;
    v1->tag = 1;
    auto* v3 = new CountedVertex;
    v3->tag = 3;
    model.add_vertex(v1);
    model.add_vertex(v3);

    model.set_geo_num(10, 2, 1); // larger: both kept
    EXPECT_EQ(model.vertices.size(), 11u);
    EXPECT_EQ(model.get_vertex_by_tag(1), v1);
    EXPECT_EQ(model.get_vertex_by_tag(3), v3);

    model.set_geo_num(2, 2, 1); // tag 3 is cut off: the model owned it
    EXPECT_EQ(model.vertices.size(), 3u);
    EXPECT_EQ(model.get_vertex_by_tag(1), v1);
    // v3 dangles after the shrink, so the deletion is shown by the count dropping from 2 to 1 and
    // not through the pointer.
    EXPECT_EQ(CountedVertex::alive, 1);
}

TEST(Geo2dModel, DeleteGeoDeletesEachEntityOnceAndTwiceIsHarmless)
{
    CountedVertex::alive = 0;
    {
        // The inner block destroys the model before the final count, so its destructor is also
        // exercised on tables that delete_geo has already emptied and that were then refilled.
        geo2d_Model model;
        auto* v = new CountedVertex;
        v->tag = 2;
        model.add_vertex(v);
        // Changing the tag does not move the stored pointer: slot 2 keeps it and the next
        // add_vertex puts it in slot 4 as well. Deleting slot by slot without a check for repeats
        // would free it twice.
        v->tag = 4;
        model.add_vertex(v);                              // the same vertex in two slots
        auto refused = std::make_unique<CountedVertex>(); // tag -1
        model.add_vertex(refused.get());
        EXPECT_EQ(CountedVertex::alive, 2);

        model.delete_geo();
        EXPECT_EQ(CountedVertex::alive, 1); // the refused one stays the caller's
        EXPECT_TRUE(model.vertices.empty());
        EXPECT_TRUE(model.edges.empty());
        EXPECT_TRUE(model.faces.empty());
        model.delete_geo();
        EXPECT_TRUE(model.vertices.empty());
        // The table now has no slot at all, so even tag 0 has to be caught by the range check.
        EXPECT_EQ(model.get_vertex_by_tag(0), nullptr);

        // A plain vertex leaves the counter alone, so the count after the block still speaks only
        // for the two counted ones.
        model.add_vertex(vertex(0)); // refilling after delete_geo grows the emptied table
        EXPECT_NE(model.get_vertex_by_tag(0), nullptr);
    }
    EXPECT_EQ(CountedVertex::alive, 0);
}

TEST(Geo2dModel, CopyDuplicatesEntitiesAndRelinksThem)
{
    // Declared before the models because the circles in the source and in both copies point at
    // these same mesh points.
    auto pts = points_on_circle(8, 0.0, 0.0, 1.0);
    auto source = std::make_unique<geo2d_Model>();
    source->name = "rotor";
    geo2d_Vertex* v = vertex(1);
    geo2d_Circle* c = circle_through(pts);
    c->tag = 1;
    ASSERT_EQ(c->calculate_center(), 0);
    // A full circle is a closed edge, so it begins and ends at the same vertex.
    c->vertex_begin = v;
    c->vertex_end = v;
    // The back links from vertex to edge and from edge to face form cycles, so a copy has to
    // create its entities first and then translate each link to its own counterpart.
    v->edges.push_back(c);
    auto* f = new geo2d_Face;
    f->tag = 1;
    f->edges.push_back(c);
    f->loops.emplace_back();
    f->loops.back().edges.emplace_back(1, c);
    c->faces.push_back(f);
    source->add_vertex(v);
    source->add_edge(c);
    source->add_face(f);

    geo2d_Model copy(*source);
    geo2d_Model assigned(2, 2, 2);
    // Gives the target content of its own under a tag the source lacks; the lookup of tag 2 below
    // shows that assignment drops it instead of merging.
    assigned.add_vertex(vertex(2));
    assigned = *source;
    source.reset(); // the copies must not depend on the source's entities

    for (geo2d_Model* m : {&copy, &assigned}) {
        EXPECT_EQ(m->name, "rotor");
        geo2d_Vertex* cv = m->get_vertex_by_tag(1);
        // The cast fails if the circle was copied as a plain geo2d_Edge, which would lose its
        // centre and radius.
        auto* cc = dynamic_cast<geo2d_Circle*>(m->get_edge_by_tag(1));
        geo2d_Face* cf = m->get_face_by_tag(1);
        ASSERT_TRUE(cv && cc && cf);
        EXPECT_EQ(m->get_vertex_by_tag(2), nullptr);
        EXPECT_EQ(cv->model, m);
        EXPECT_EQ(cc->model, m);
        EXPECT_EQ(cf->model, m);
        // The source is gone by now, so a link that was copied without being translated would
        // point at freed memory.
        EXPECT_EQ(cv->edges.at(0), cc);
        EXPECT_EQ(cc->getBeginVertex(), cv);
        EXPECT_EQ(cc->faces.at(0), cf);
        EXPECT_EQ(cf->edges.at(0), cc);
        EXPECT_EQ(cf->loops.at(0).edges.at(0).edge, cc);
        ASSERT_NE(cc->center, nullptr);
        EXPECT_EQ(cc->nodes.size(), 8u); // mesh links are shared
        fem_Point2 origin(0, 0.0, 0.0);
        // Works without another calculate_center call, because the centre and radius came along
        // with the copied circle.
        EXPECT_TRUE(cf->is_inside(&origin));
    }
    EXPECT_NE(copy.get_edge_by_tag(1), assigned.get_edge_by_tag(1));
}

TEST(Geo2dEntities, DimAndKind)
{
    geo2d_Vertex v;
    geo2d_Edge e;
    geo2d_Circle c;
    geo2d_Face f;
    geo2d_Entity* all[] = {&v, &e, &c, &f};
    const int dims[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(all[i]->dim(), dims[i]);
    // A plain vertex starts without a kind, which is why the vertex helper sets geo_point, whereas
    // a circle has its kind from construction.
    EXPECT_EQ(v.geoType(), geo_none);
    EXPECT_EQ(c.geoType(), geo_circle);
    EXPECT_EQ(c.center, nullptr);
    EXPECT_EQ(e.getBeginVertex(), nullptr);
    EXPECT_EQ(e.getEndVertex(), nullptr);
    EXPECT_EQ(v.tag, -1);
}

TEST(Geo2dCircle, CentreFromEightNodesUsesNodesZeroTwoFour)
{
    auto pts = points_on_circle(8, 1.0, 1.0, 2.0);
    std::unique_ptr<geo2d_Circle> c(circle_through(pts));
    // Move a node that is not sampled: the answer must not change.
    pts[1]->x = 100.0;
    // The sampled nodes lie at (3, 1), (1, 3) and (-1, 1), which are all at distance 2 from (1,
    // 1). A result of 0 means success, 1 that no centre was found.
    ASSERT_EQ(c->calculate_center(), 0);
    ASSERT_NE(c->center, nullptr);
    // cos/sin of multiples of pi/4 round to ~1e-16; the circumcentre formula
    // differences keep the error within a few ulps of the coordinates.
    EXPECT_NEAR(c->center->x, 1.0, 1e-14);
    EXPECT_NEAR(c->center->y, 1.0, 1e-14);
    EXPECT_NEAR(c->radius, 2.0, 1e-14);
    EXPECT_EQ(c->center->id, 0);

    // A second call reuses the centre it made.
    const fem_Point2* made = c->center;
    ASSERT_EQ(c->calculate_center(), 0);
    EXPECT_EQ(c->center, made);
}

TEST(Geo2dCircle, TooFewOrCollinearNodesLeaveTheCentreAlone)
{
    geo2d_Circle empty;
    EXPECT_EQ(empty.calculate_center(), 1);
    EXPECT_EQ(empty.center, nullptr);

    auto three = points_on_circle(3, -2.0, 0.5, 3.0);
    std::unique_ptr<geo2d_Circle> c(circle_through(three));
    ASSERT_EQ(c->calculate_center(), 0);    // samples 0, 1, 2
    EXPECT_NEAR(c->center->x, -2.0, 1e-14); // a few ulps of |x| <= 5
    EXPECT_NEAR(c->center->y, 0.5, 1e-14);
    EXPECT_NEAR(c->radius, 3.0, 1e-14);

    std::vector<std::unique_ptr<fem2d_Point>> line;
    for (int i = 0; i < 8; ++i)
        line.push_back(std::make_unique<fem2d_Point>(i, i, 2.0 * i));
    // All points satisfy y = 2x, so there are enough nodes but no circle passes through the
    // samples.
    std::unique_ptr<geo2d_Circle> straight(circle_through(line));
    // Preset values make an unwanted write visible. The centre comes from new because the circle
    // frees it.
    straight->center = new fem_Point2(0, 7.0, 8.0);
    straight->radius = 9.0;
    EXPECT_EQ(straight->calculate_center(), 1);
    EXPECT_EQ(straight->center->x, 7.0);
    EXPECT_EQ(straight->radius, 9.0);
}

TEST(Geo2dCircle, CopiesOwnTheirCentre)
{
    auto pts = points_on_circle(8, 0.0, 0.0, 1.0);
    std::unique_ptr<geo2d_Circle> c(circle_through(pts));
    ASSERT_EQ(c->calculate_center(), 0);

    geo2d_Circle copy(*c);
    ASSERT_NE(copy.center, nullptr);
    EXPECT_NE(copy.center, c->center);
    EXPECT_EQ(copy.radius, c->radius);

    geo2d_Circle assigned;
    assigned = copy;
    EXPECT_NE(assigned.center, copy.center);

    // The move takes over the centre and must null the old pointer, or both destructors would free
    // it.
    geo2d_Circle moved(std::move(copy));
    EXPECT_EQ(copy.center, nullptr);
    ASSERT_NE(moved.center, nullptr);
    c.reset(); // every centre is freed once (leak check / ASan)
}

TEST(Geo2dFace, InsideOnlyForAFaceBoundedByOneCircle)
{
    auto pts = points_on_circle(16, 0.0, 0.0, 1.0);
    std::unique_ptr<geo2d_Circle> c(circle_through(pts));
    // The face does not own its edges: the circle belongs to the unique_ptr and the chord below
    // lives on the stack.
    geo2d_Face disc;
    disc.edges.push_back(c.get());
    fem_Point2 inside(0, 0.999, 0.0);
    EXPECT_FALSE(disc.is_inside(&inside)); // centre not computed yet
    ASSERT_EQ(c->calculate_center(), 0);
    // The radius comes from node 0 at (1, 0) exactly; the point at distance
    // 1 along y is 1 up to rounding of the centre, so test it at (1, 0).
    fem_Point2 at_node(0, 1.0, 0.0);
    EXPECT_TRUE(disc.is_inside(&inside));
    // The comparison is strict: distance 1 against radius 1 counts as outside, while 0.999 is
    // inside.
    EXPECT_FALSE(disc.is_inside(&at_node));

    geo2d_Edge chord;
    chord.geom_type = geo_line;
    geo2d_Face two;
    two.edges = {c.get(), &chord};
    // The point lies within the circle, but a second edge is enough to make the answer false.
    EXPECT_FALSE(two.is_inside(&inside));

    geo2d_Face square;
    // A single edge does not suffice either; it has to be a circle, and this one is a line.
    square.edges = {&chord};
    EXPECT_FALSE(square.is_inside(&inside));
    EXPECT_FALSE(disc.is_inside(nullptr));
}

TEST(Geo2dEdgeLoop, SignedEdgesAndLoopOperations)
{
    geo2d_Vertex a, b;
    geo2d_Edge e1, e2, e3;
    e1.vertex_begin = &a;
    e1.vertex_end = &b;
    e2.vertex_begin = &b;
    e2.vertex_end = &a;

    const geo2d_EdgeSigned forward(1, &e1);
    const geo2d_EdgeSigned backward(-1, &e1);
    EXPECT_EQ(forward.getBeginVertex(), &a);
    EXPECT_EQ(forward.getEndVertex(), &b);
    EXPECT_EQ(backward.getBeginVertex(), &b);
    EXPECT_EQ(backward.getEndVertex(), &a);
    EXPECT_EQ(geo2d_EdgeSigned(0, &e1).getBeginVertex(), &b); // any sign but 1 runs against

    geo2d_EdgeLoop loop;
    EXPECT_EQ(loop.count(), 0);
    loop.edges = {forward, geo2d_EdgeSigned(-1, &e2), geo2d_EdgeSigned(1, &e3)};
    loop.erase(loop.begin() + 1);
    // Both vectors start with stale entries, one and three of them, to show that the getters
    // replace the content and do not append.
    std::vector<geo2d_Edge*> edges{&e2};
    std::vector<int> signs{7, 7, 7};
    loop.getEdges(edges);
    loop.getSigns(signs);
    EXPECT_EQ(edges, (std::vector<geo2d_Edge*>{&e1, &e3}));
    // The -1 left together with e2, so signs and edges still match by index.
    EXPECT_EQ(signs, (std::vector<int>{1, 1}));

    const geo2d_EdgeLoop copy(loop);
    geo2d_EdgeLoop moved(std::move(loop));
    EXPECT_EQ(copy.count(), 2);
    EXPECT_EQ(moved.count(), 2);
}

TEST(Geo2dRegion, ConnectivityThroughSharedEdges)
{
    // e01 joins f0 to f1 and e12 joins f1 to f2, while e3 belongs to f3 alone. So f0 and f2 touch
    // only through f1.
    geo2d_Edge e01, e12, e3;
    geo2d_Face f0, f1, f2, f3;
    f0.edges = {&e01};
    f1.edges = {&e01, &e12};
    f2.edges = {&e12};
    f3.edges = {&e3};

    struct Case {
        const char* name;
        std::vector<geo2d_Face*> faces;
        bool connected;
    };
    // In the out-of-order row f2 is followed by f0, which shares no edge with it until f1 links
    // them; comparing just list neighbours would wrongly report a gap. An empty list counts as
    // connected.
    const Case cases[] = {
        {"no faces", {}, true},
        {"one face", {&f3}, true},
        {"chain in order", {&f0, &f1, &f2}, true},
        {"chain out of order", {&f2, &f0, &f1}, true},
        {"two apart", {&f0, &f3}, false},
        {"chain and an island", {&f0, &f1, &f2, &f3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        geo2d_Region r;
        r.faces = c.faces;
        EXPECT_EQ(r.is_simply_connected(), c.connected);
    }

    geo2d_Region r;
    r.faces = {&f0};
    fem_Point2 p(0, 0.0, 0.0);
    EXPECT_FALSE(r.is_inside(&p));
    EXPECT_TRUE(r.get_boundary_edges().empty());
    std::vector<geo2d_EdgeLoop> loops(2);
    r.get_combined_edge_loops(loops);
    EXPECT_EQ(loops.size(), 2u);
}
