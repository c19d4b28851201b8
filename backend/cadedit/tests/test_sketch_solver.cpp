// The sketch solver against hand-solved constraint systems, its refusals,
// and the sketch resolution of operation lists.
#include "SketchSolver.h"

#include "JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kor::cadedit {
namespace {

// Runs SolveSketch on small constraint systems whose answer can be worked out by hand, and
// ResolveSketches on operation texts in JSON. Solved coordinates are compared within a tolerance,
// degrees of freedom as exact counts and refusals by their full message, so a reworded message
// breaks these tests. The solver tests build their constraints through con, whose later arguments
// default to zero, so a case names just what its kind uses. The resolution tests go through
// resolvedOne, which reduces a list of one operation to its text or its error.
Constraint con(std::string kind, std::vector<std::int64_t> points, double value = 0,
               Point position = {}, std::int64_t arc = 0)
{
    Constraint c;
    c.Kind = std::move(kind);
    c.Points = std::move(points);
    c.Value = value;
    c.Position = position;
    c.Arc = arc;
    return c;
}

// A rectangle drawn roughly by hand: corner 0 fixed at (1, 2), sides 8 and 3.
std::vector<Constraint> rectangleConstraints()
{
    // Four points bring 8 unknowns. The fixed corner takes 2, the four axis constraints take 4 and
    // the two distances take 2, so nothing stays free.
    return {con("fixed", {0}, 0, {1, 2}), con("horizontal", {0, 1}), con("vertical", {1, 2}),
            con("horizontal", {2, 3}),    con("vertical", {3, 0}),   con("distance", {0, 1}, 8),
            con("distance", {1, 2}, 3)};
}

// The start picks the solution: a distance has no direction, so (-7, 2) is also 8 away from corner
// 0 on the horizontal. Corner 1 starts on the right at x = 9.4, and the test expects x = 1 + 8 =
// 9.
const std::vector<Point> kRoughRectangle = {{0.1, -0.2}, {9.4, 0.5}, {10.3, 4.6}, {-0.4, 5.2}};

TEST(SketchSolver, RectangleReachesHandComputedCorners)
{
    auto solved = SolveSketch({}, kRoughRectangle, rectangleConstraints());
    ASSERT_FALSE(solved.err) << solved.err.text();
    const Point want[] = {{1, 2}, {9, 2}, {9, 5}, {1, 5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(solved.value.Points[i].X, want[i].X, 1e-9) << "point " << i;
        EXPECT_NEAR(solved.value.Points[i].Y, want[i].Y, 1e-9) << "point " << i;
    }
    EXPECT_EQ(solved.value.DegreesOfFreedom, 0);
}

// A point brings two unknowns; fixed removes two, horizontal and distance one each. The cases
// therefore count 4, then 4 - 2 = 2, then 2 - 1 = 1, then 4 - 2 - 1 - 1 = 0.
TEST(SketchSolver, DegreesOfFreedomFollowTheConstraints)
{
    // The two points start about 5.86 apart, so the distance 5 in the third case really has to
    // move something, while its fixed constraint names the place where point 0 already lies.
    const std::vector<Point> two = {{0.25, -3}, {4, 1.5}};
    struct Case {
        const char* name;
        std::vector<Constraint> constraints;
        std::int64_t dof;
    } cases[] = {
        {"free", {}, 4},
        {"fixed", {con("fixed", {0}, 0, {0.25, -3})}, 2},
        {"fixed and distance", {con("fixed", {0}, 0, {0.25, -3}), con("distance", {0, 1}, 5)}, 1},
        {"fixed, horizontal, distance",
         {con("fixed", {0}, 0, {0, 0}), con("horizontal", {0, 1}), con("distance", {0, 1}, 2)},
         0},
    };
    for (const Case& c : cases) {
        auto solved = SolveSketch({}, two, c.constraints);
        ASSERT_FALSE(solved.err) << c.name << ": " << solved.err.text();
        EXPECT_EQ(solved.value.DegreesOfFreedom, c.dof) << c.name;
    }
    // Without constraints the points come back where they were.
    auto free = SolveSketch({}, two, {});
    EXPECT_NEAR(free.value.Points[1].X, 4, 1e-12);
    EXPECT_NEAR(free.value.Points[0].Y, -3, 1e-12);
    // The last case: point 1 lands at distance 2 along x from the origin.
    auto last = SolveSketch({}, two, cases[3].constraints);
    // (-2, 0) would satisfy the same constraints; the start at x = 4 leads to the positive side.
    EXPECT_NEAR(last.value.Points[1].X, 2, 1e-9);
    EXPECT_NEAR(last.value.Points[1].Y, 0, 1e-9);
}

TEST(SketchSolver, ArcRadiusAndDiameterAgainstTheCircleThroughThreePoints)
{
    // Arc 0 runs from (1, 0) to (-1, 0) through (0, 1): the unit circle.
    SketchSegment arc;
    arc.Kind = "arc";
    arc.Through = Point{0, 1};
    // Segment 0 joins points 0 and 1, and con leaves Arc at 0, so the radius, diameter and tangent
    // constraints below all refer to this arc.
    const std::vector<SketchSegment> segments = {arc};
    const std::vector<Point> points = {{1, 0}, {-1, 0}};
    const std::vector<Constraint> fixedEnds = {con("fixed", {0}, 0, {1, 0}),
                                               con("fixed", {1}, 0, {-1, 0})};
    // Copies the fixed ends for each call, so every extra constraint is tried alone. Both ends and
    // the through point are given, which settles the circle: a radius of 1 or a diameter of 2 adds
    // nothing new and is accepted, a radius of 1.5 has no solution.
    auto with = [&](Constraint extra) {
        auto list = fixedEnds;
        list.push_back(std::move(extra));
        return SolveSketch(segments, points, list);
    };
    EXPECT_FALSE(with(con("radius", {}, 1)).err);
    EXPECT_FALSE(with(con("diameter", {}, 2)).err);
    EXPECT_EQ(with(con("radius", {}, 1.5)).err.text(), "草图约束冲突或无法收敛，请检查尺寸和约束");
    // A line from the arc's end point (index 1) to (-1, -3) is tangent: it
    // runs along the circle's tangent at (-1, 0).
    auto tangent = SolveSketch(
        segments, {{1, 0}, {-1, 0}, {-1, -3}},
        {con("fixed", {0}, 0, {1, 0}), con("fixed", {1}, 0, {-1, 0}), con("tangent", {1, 2})});
    ASSERT_FALSE(tangent.err) << tangent.err.text();
    // Tangency at (-1, 0) means a vertical line, which settles x alone. The y of point 2 stays
    // free and is not checked.
    EXPECT_NEAR(tangent.value.Points[2].X, -1, 1e-6);
}

TEST(SketchSolver, RefusalsCarryTheirMessages)
{
    SketchSegment line;
    line.Kind = "line";
    SketchSegment arcNoThrough;
    // Through stays unset. The "negative radius" case uses this arc too and still expects the
    // distance message, so the value has to be checked before the arc.
    arcNoThrough.Kind = "arc";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Point> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case {
        const char* name;
        std::vector<SketchSegment> segments;
        std::vector<Point> points;
        std::vector<Constraint> constraints;
        std::string message;
    } cases[] = {
        {"one point", {}, {{0, 0}}, {}, "草图至少需要两个顶点"},
        {"NaN coordinate", {}, {{0, 0}, {nan, 1}}, {}, "草图坐标必须有限"},
        {"infinite coordinate", {}, {{0, 0}, {1, HUGE_VAL}}, {}, "草图坐标必须有限"},
        {"unknown kind", {}, square, {con("angle", {0, 1})}, "不支持的草图约束 angle"},
        {"wrong point count",
         {},
         square,
         {con("coincident", {0, 1, 2})},
         "约束 coincident 的顶点数量无效"},
        {"index beyond", {}, square, {con("distance", {0, 5}, 1)}, "约束引用了不存在的顶点"},
        {"negative index", {}, square, {con("horizontal", {-1, 0})}, "约束引用了不存在的顶点"},
        {"zero distance", {}, square, {con("distance", {0, 1}, 0)}, "距离必须大于零"},
        {"negative radius", {arcNoThrough}, square, {con("radius", {}, -1)}, "距离必须大于零"},
        {"radius on a line",
         {line},
         square,
         {con("radius", {}, 1)},
         "约束必须引用一个有效的三点圆弧段"},
        {"arc without through",
         {arcNoThrough},
         square,
         {con("radius", {}, 1)},
         "约束必须引用一个有效的三点圆弧段"},
        {"arc index beyond",
         {},
         square,
         {con("diameter", {}, 1, {}, 2)},
         "约束必须引用一个有效的三点圆弧段"},
        {"two distances",
         {},
         square,
         {con("distance", {0, 1}, 1), con("distance", {0, 1}, 2)},
         "草图约束冲突或无法收敛，请检查尺寸和约束"},
        {"parallel on a zero-length side",
         {},
         {{0, 0}, {0, 0}, {1, 1}, {2, 1}},
         {con("parallel", {0, 1, 2, 3})},
         "方向约束不能作用于零长度线段"},
    };
    for (const Case& c : cases) {
        auto solved = SolveSketch(c.segments, c.points, c.constraints);
        EXPECT_EQ(solved.err.text(), c.message) << c.name;
        // A refusal hands back no points, so a caller cannot mistake a half-solved sketch for a
        // result.
        EXPECT_TRUE(solved.value.Points.empty()) << c.name;
    }
    SketchSegment arc;
    arc.Kind = "arc";
    arc.Through = Point{0.5, -0.5};
    // The arc itself is valid and runs from point 0 to point 1. The line from point 2 to point 3
    // touches neither end, which is what gets refused.
    EXPECT_EQ(SolveSketch({arc}, square, {con("tangent", {2, 3}, 0, {}, 0)}).err.text(),
              "相切直线必须连接圆弧端点");
}

TEST(SketchSolver, OverConstrainedSquareIsRefused)
{
    // A unit square fixed at the origin with its four sides; a diagonal of 2
    // instead of sqrt(2) cannot hold together with them.
    const std::vector<Point> square = {{0, 0}, {1.1, 0.1}, {0.9, 1.2}, {-0.1, 0.8}};
    std::vector<Constraint> cs = {con("fixed", {0}, 0, {0, 0}), con("horizontal", {0, 1}),
                                  con("vertical", {1, 2}),      con("horizontal", {2, 3}),
                                  con("vertical", {3, 0}),      con("distance", {0, 1}, 1),
                                  con("distance", {1, 2}, 1)};
    auto ok = SolveSketch({}, square, cs);
    ASSERT_FALSE(ok.err) << ok.err.text();
    EXPECT_NEAR(ok.value.Points[2].X, 1, 1e-9);
    EXPECT_NEAR(ok.value.Points[2].Y, 1, 1e-9);
    // The constraints so far already use up all 8 unknowns and put corner 2 at (1, 1), about 1.414
    // from the origin, so a ninth equation asking for 2 has nothing left to move.
    cs.push_back(con("distance", {0, 2}, 2));
    EXPECT_EQ(SolveSketch({}, square, cs).err.text(), "草图约束冲突或无法收敛，请检查尺寸和约束");
}

TEST(SketchSolver, TooManyPointsAreRefusedBeforeAnyWork)
{
    std::vector<Point> points(kMaxSketchPoints + 1);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {static_cast<double>(i), 0};
    EXPECT_EQ(SolveSketch({}, points, {}).err.text(), "草图顶点数量不能超过 1000 个");
    // Exactly kMaxSketchPoints points pass, so the limit is inclusive. The message above spells
    // the number out, so a change of the constant has to change that text as well.
    points.pop_back();
    EXPECT_FALSE(SolveSketch({}, points, {con("fixed", {0}, 0, {0, 0})}).err);
}

// Resolves a single operation. An error gives an empty string, and its text is lost unless the
// caller passes err.
std::string resolvedOne(const std::string& op, Error* err = nullptr)
{
    auto out = ResolveSketches({op});
    if (err)
        *err = out.err;
    return out.err ? std::string() : out.value.at(0);
}

TEST(SketchResolution, ProfilesWithConstraintsAreSolvedAndWrittenSorted)
{
    // Operations without a profile with constraints only get sorted keys;
    // number literals stay as written.
    EXPECT_EQ(resolvedOne(R"({"kind":"box","id":"b","size":[1.50,2]})"),
              R"({"id":"b","kind":"box","size":[1.50,2]})");
    EXPECT_EQ(resolvedOne(R"({"profile":{"points":[[0,0],[3,0.1]],"z":1},"id":"p"})"),
              R"({"id":"p","profile":{"points":[[0,0],[3,0.1]],"z":1}})");
    // A constraint list moves the points; the constraints stay.
    const std::string solved = resolvedOne(
        R"({"id":"s","kind":"planar_face","profile":{"points":[[0,0],[3,0.1]],"constraints":[{"kind":"horizontal","points":[0,1]},{"kind":"fixed","points":[0],"position":[0,0]},{"kind":"distance","points":[0,1],"value":2}]}})");
    // Parsed instead of compared as text, because solved coordinates are only close to 2 and 0 and
    // their digits are not fixed. pts points into v, so v has to outlive it.
    auto v = json::parse(solved).value;
    const json::Value& pts = *v.find("profile")->find("points");
    EXPECT_NEAR(*pts.items()[1].items()[0].as_double(), 2, 1e-9);
    EXPECT_NEAR(*pts.items()[1].items()[1].as_double(), 0, 1e-9);
    EXPECT_EQ(v.find("profile")->find("constraints")->items().size(), 3u);

    // Four segments: segment 3 ends at point 0, other keys of a segment dropped.
    const std::string square =
        R"({"id":"q","profile":{"constraints":[],"points":[[0,0],[1,0],[1,1],[0,1]],"segments":[)"
        R"({"kind":"line","extra":1},{"kind":"line"},{"kind":"arc","through":[0.5,1.2]},{"kind":"line"}]}})";
    // An empty constraints list is enough to have the segments rewritten. Segment i gets point i
    // as start and the next point as end, wrapping at the last, and its keys come as kind, start,
    // end, through, not sorted.
    EXPECT_EQ(
        resolvedOne(square),
        R"({"id":"q","profile":{"constraints":[],"points":[[0,0],[1,0],[1,1],[0,1]],"segments":[)"
        R"({"kind":"line","start":[0,0],"end":[1,0]},{"kind":"line","start":[1,0],"end":[1,1]},)"
        R"({"kind":"arc","start":[1,1],"end":[0,1],"through":[0.5,1.2]},{"kind":"line","start":[0,1],"end":[0,0]}]}})");
}

// The prefix shows the id as JSON text, quoted for "s1" and bare for 7. A distance without a value
// is refused like zero, and "constraints": null still sends the profile to the solver. Five
// segments on four points fail with a message that has no prefix.
TEST(SketchResolution, FailuresNameTheOperation)
{
    struct Case {
        std::string op;
        std::string message;
    } cases[] = {
        {R"({"id":"s1","profile":{"points":[[0,0],[1,0]],"constraints":[{"kind":"distance","points":[0,1]}]}})",
         "草图 \"s1\": 距离必须大于零"},
        {R"({"id":7,"profile":{"points":[[0,0]],"constraints":null}})",
         "草图 7: 草图至少需要两个顶点"},
        {R"({"id":"m","profile":{"constraints":[],"points":[[0,0],[1,0],[1,1],[0,1]],"segments":[{},{},{},{},{}]}})",
         "圆弧轮廓与顶点数量不匹配"},
    };
    for (const Case& c : cases) {
        Error err;
        resolvedOne(c.op, &err);
        EXPECT_EQ(err.text(), c.message) << c.op;
    }
    // Only the failure itself is required here; the wording is left open.
    Error shape;
    resolvedOne(R"({"id":"x","profile":{"constraints":[],"points":"none"}})", &shape);
    EXPECT_TRUE(shape) << "a profile of the wrong shape fails";
}

} // namespace
} // namespace kor::cadedit
