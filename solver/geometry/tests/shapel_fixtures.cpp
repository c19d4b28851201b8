// Test-only entities and hand-built models.
#include "shapel_fixtures.h"

#include <cmath>

namespace shapel_test {

// The length is the straight distance between the ends. It is set only when both vertices are
// given, since either may be null.
TestEdge::TestEdge(GModel* m, int tag, GVertex* a, GVertex* b, bool degenerate)
    : GEdge(m, tag, a, b), degenerate_(degenerate)
{
    if (a && b) {
        const double dx = b->x() - a->x(), dy = b->y() - a->y(), dz = b->z() - a->z();
        setLength(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
}

// Linear interpolation without clamping: from x = 0 to x = 2, t = 0.25 gives 0.5. Both end
// vertices must exist.
GPoint TestEdge::point(double t) const
{
    const GVertex* a = getBeginVertex();
    const GVertex* b = getEndVertex();
    return GPoint(a->x() + t * (b->x() - a->x()), a->y() + t * (b->y() - a->y()),
                  a->z() + t * (b->z() - a->z()), this, t);
}

// The curves must already be in the model, as they are looked up by tag. The link is stored on
// both sides, so the surface knows its curves and each curve its surface.
GFace* add_face(GModel& m, int tag, const std::vector<std::pair<int, int>>& signedCurves)
{
    auto* f = new TestFace(&m, tag);
    for (const auto& [curve, sign] : signedCurves) {
        GEdge* e = m.getEdgeByTag(curve);
        f->setEdge(e, sign);
        e->addFace(f);
    }
    m.add(f);
    return f;
}

GModel* make_box_model()
{
    auto* m = new GModel("box");
    fill_box_model(*m);
    return m;
}

void fill_box_model(GModel& model)
{
    GModel* m = &model;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                m->add(new TestVertex(m, 1 + i + 2 * j + 4 * k, i, j, k));
    // Curves between vertices that differ in one coordinate, lower tag first.
    int tag = 0;
    // Tag minus one holds the coordinates as bits. Only clear bits are followed, so each curve is
    // made once: vertex 1 links to 2, 3 and 5, vertex 8 starts none, and the total is 12.
    for (int a = 1; a <= 8; ++a)
        for (int bit : {1, 2, 4})
            if (((a - 1) & bit) == 0)
                m->add(new TestEdge(m, ++tag, m->getVertexByTag(a), m->getVertexByTag(a + bit)));
    auto* r = new GRegion(m, 1);
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            std::vector<std::pair<int, int>> curves;
            for (GEdge* e : m->edges) {
                // Exact comparison works because the coordinates are stored as exactly 0 or 1.
                const auto on_side = [&](const GVertex* v) { return (v->xyz()[axis] == side); };
                if (on_side(e->getBeginVertex()) && on_side(e->getEndVertex()))
                    curves.emplace_back(e->tag(), 1);
            }
            // The tag follows axis and side, so z = 0 gives 1 + 2 * 2 + 0 = 5. All four curves
            // carry sign +1, so the signs do not describe a closed walk.
            GFace* f = add_face(*m, 1 + 2 * axis + side, curves);
            r->setFace(f, side == 0 ? -1 : 1);
            f->addRegion(r);
        }
    m->add(r);
}

GModel* make_two_squares_model()
{
    auto* m = new GModel("two squares");
    fill_two_squares_model(*m);
    return m;
}

void fill_two_squares_model(GModel& model)
{
    GModel* m = &model;
    const double xy[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    for (int i = 0; i < 6; ++i)
        m->add(new TestVertex(m, i + 1, xy[i][0], xy[i][1], 0.0));
    const int ends[7][2] = {{1, 2}, {2, 3}, {4, 5}, {5, 6}, {1, 4}, {2, 5}, {3, 6}};
    for (int i = 0; i < 7; ++i)
        m->add(
            new TestEdge(m, i + 1, m->getVertexByTag(ends[i][0]), m->getVertexByTag(ends[i][1])));
    // Surface 1 runs 1-2-5-4-1, taking curves 3 and 5 backwards. Curve 6 is shared with opposite
    // signs in the two surfaces.
    add_face(*m, 1, {{1, 1}, {6, 1}, {3, -1}, {5, -1}});
    add_face(*m, 2, {{2, 1}, {7, 1}, {4, -1}, {6, -1}});
}

} // namespace shapel_test
