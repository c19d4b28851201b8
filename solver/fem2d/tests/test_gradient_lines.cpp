// Gradient lines of a nodal field on the Laplace solver's mesh: node
// patches, the trace of a linear field (a straight line along the gradient
// whose ends give back the field at the node), the flagged ends of traces
// that cannot go on, and the VTK polyline file.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Edge.h"
#include "fem2d_Laplace.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kWidth = 4.0, kHeight = 2.0;
constexpr int kNx = 8, kNy = 4;

// [0, 4] x [0, 2] in 8 x 4 cells, interior points moved off the grid lines
// so that a horizontal line meets edges, not nodes; the points of the left
// and right sides carry the stop mark 10.
struct TraceCase {
    ombrelix_test::TempFolder folder;
    ombrelix_test::WorkingFolder here{folder.path()};
    Fem2d_Sys sys{0, "laplace"};
    std::unique_ptr<Fem2d_Mesh> mesh = make_rectangle(kNx, kNy, 0.0, 0.0, kWidth, kHeight);
    fem2d_Laplace laplace;
    std::vector<double> field;

    explicit TraceCase(const std::function<double(double, double)>& f)
    {
        int k = 0;
        for (fem2d_Point* p = mesh->points->head; p; p = p->next, ++k) {
            const bool side = p->x < 1e-12 || p->x > kWidth - 1e-12;
            const bool border = side || p->y < 1e-12 || p->y > kHeight - 1e-12;
            if (!border) {
                p->x += 0.07 * std::sin(1.3 * k);
                p->y += 0.06 * std::cos(2.9 * k);
            }
            if (side)
                p->label = 10;
        }
        field.resize(static_cast<std::size_t>(mesh->points->count));
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            field[static_cast<std::size_t>(p->id)] = f(p->x, p->y);
        sys.verbose = false;
        laplace.initialize(&sys, mesh.get(), 1);
        laplace.get_neighbor_triangles();
    }
    ~TraceCase()
    {
        for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
            delete p->patch;
            p->patch = nullptr;
        }
    }
    TraceCase(const TraceCase&) = delete;
    TraceCase& operator=(const TraceCase&) = delete;

    const fem2d_Point& point(int id) const { return *point_by_id(*mesh, id); }
    std::string read(const std::string& name) const
    {
        std::ifstream in(folder.path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Interior point (i, j) = (3, 2) of the grid, tag = id + 1.
constexpr int kNode = 2 * (kNx + 1) + 3;
constexpr int kTag = kNode + 1;

} // namespace

TEST(GradientLines, PatchesCloseAroundInteriorPointsAndOpenOnTheBorder)
{
    TraceCase c([](double x, double) { return x; });
    const fem2d_NodePatch& inner = *c.point(kNode).patch;
    EXPECT_EQ(inner.label, -98);
    EXPECT_EQ(inner.panel_count, 6);
    EXPECT_EQ(inner.spoke_edges[6], inner.spoke_edges[0]);
    EXPECT_NEAR(inner.angle_sum, 360.0, 1e-9);
    for (int j = 0; j < inner.panel_count; ++j) {
        const fem2d_Edge* ring = inner.opposite_edges[j];
        EXPECT_NE(ring->p1, &c.point(kNode));
        EXPECT_NE(ring->p2, &c.point(kNode));
    }
    // The middle of the bottom side: an open fan of 180 degrees between the
    // two border edges.
    const fem2d_NodePatch& border = *c.point(4).patch;
    EXPECT_EQ(border.label, -97);
    EXPECT_NEAR(border.angle_sum, 180.0, 1e-9);
    const fem2d_Edge* first = border.spoke_edges[0];
    const fem2d_Edge* last = border.spoke_edges[border.panel_count];
    EXPECT_NE(first, last);
    for (const fem2d_Edge* e : {first, last}) {
        EXPECT_TRUE(e->triangle1 == nullptr || e->triangle2 == nullptr);
        EXPECT_NEAR(e->p1->y, 0.0, 1e-15);
        EXPECT_NEAR(e->p2->y, 0.0, 1e-15);
    }
}

TEST(GradientLines, LinearFieldTracesAStraightLineWhoseEndsGiveTheFieldBack)
{
    TraceCase c([](double x, double) { return x; });
    const fem2d_Point& node = c.point(kNode);
    const GradLineSol r = c.laplace.gradientLine(kTag, c.field.data(), true);
    EXPECT_FALSE(r.no_gradient);
    EXPECT_FALSE(r.open_end);
    EXPECT_NEAR(r.gradient[0], 1.0, 1e-12);
    EXPECT_NEAR(r.gradient[1], 0.0, 1e-12);
    ASSERT_NE(r.forward_end, nullptr);
    ASSERT_NE(r.backward_end, nullptr);
    EXPECT_NEAR(r.forward_end->x, kWidth, 1e-9);
    EXPECT_NEAR(r.forward_end->y, node.y, 1e-9);
    EXPECT_NEAR(r.backward_end->x, 0.0, 1e-9);
    EXPECT_NEAR(r.backward_end->y, node.y, 1e-9);
    EXPECT_EQ(r.forward_edge->p1->label, 10);
    EXPECT_EQ(r.forward_edge->p2->label, 10);
    EXPECT_NEAR(r.length, kWidth, 1e-9);
    EXPECT_NEAR(r.ratio, (kWidth - node.x) / kWidth, 1e-9);

    // The field at both ends blended by the ratio is the field at the node,
    // for the traced field and for any other linear one given by pairs.
    EXPECT_NEAR(c.laplace.alpha_coefficient_at_node(kTag, c.field.data(), false), node.x, 1e-9);
    std::vector<std::pair<int, double>> pairs;
    for (const fem2d_Point* p = c.mesh->points->head; p; p = p->next)
        pairs.emplace_back(p->id, 3.0 - p->x + 2.0 * p->y);
    EXPECT_NEAR(c.laplace.displacement_GradientLine(kTag, c.field.data(), pairs, false),
                3.0 - node.x + 2.0 * node.y, 1e-9);

    // The line of the node across a bottom border edge is that of the edge's
    // third corner.
    const GradLineSol side = c.laplace.gradientLine_from_Neumann(3, 4, c.field.data(), false);
    const GradLineSol third = c.laplace.gradientLine(2 + (kNx + 1) + 1 + 1, c.field.data(), false);
    EXPECT_NEAR(side.length, kWidth, 1e-9);
    EXPECT_DOUBLE_EQ(side.ratio, third.ratio);
    EXPECT_DOUBLE_EQ(c.laplace.alpha_coef_on_neumann_boundary({1, 2, 3}, c.field.data()), 0.0);
}

TEST(GradientLines, LineFileHoldsOnePolylineCellPerSegment)
{
    TraceCase c([](double x, double y) { return x + 0.2 * y; });
    const GradLineSol r = c.laplace.gradientLine(kTag, c.field.data(), true);
    ASSERT_FALSE(r.open_end);
    const std::string text = c.read("gradient_NodeTag" + std::to_string(kTag) + ".vtk");
    ASSERT_EQ(
        text.rfind(
            "# vtk DataFile Version 2.0\ngradientLine\nASCII\n\nDATASET UNSTRUCTURED_GRID\nPOINTS ",
            0),
        0u)
        << text;
    int points = 0, cells = 0, size = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("POINTS"), "POINTS %d double", &points), 1);
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("\nCELLS"), "\nCELLS %d %d", &cells, &size), 2);
    // One segment joins each new point to the one before it, and the two
    // halves both start at the node.
    EXPECT_EQ(cells, points - 1);
    EXPECT_EQ(size, 3 * cells);
    EXPECT_GT(cells, kNx);
    std::istringstream lines(text.substr(text.find("CELL_TYPES")));
    std::string line;
    int threes = 0, ones = 0;
    while (std::getline(lines, line)) {
        threes += line == "3";
        ones += line == "1";
    }
    EXPECT_EQ(threes, cells);
    EXPECT_EQ(ones, cells);
    EXPECT_NE(text.find("\nCELL_DATA   " + std::to_string(cells) +
                        "\nSCALARS   Highlight   int\nLOOKUP_TABLE default\n"),
              std::string::npos);
}

TEST(GradientLines, TracesThatCannotGoOnEndFlagged)
{
    {
        SCOPED_TRACE("constant field");
        TraceCase c([](double, double) { return 2.0; });
        const GradLineSol r = c.laplace.gradientLine(kTag, c.field.data(), true);
        EXPECT_TRUE(r.no_gradient);
        EXPECT_EQ(r.length, 0.0);
        EXPECT_FALSE(std::filesystem::exists(c.folder.path() /
                                             ("gradient_NodeTag" + std::to_string(kTag) + ".vtk")));
        EXPECT_EQ(c.laplace.alpha_coefficient_at_node(kTag, c.field.data(), false), 0.0);
        EXPECT_EQ(c.laplace.displacement_GradientLine(kTag, c.field.data(), {}, false), 0.0);
        EXPECT_EQ(c.laplace.displacement_neighbor_zone(kTag, c.field.data(), false), 0.0);
    }
    {
        // Flat beyond x = 2.5: the forward trace runs into edges without
        // a gradient and stops there.
        SCOPED_TRACE("flat region");
        TraceCase c([](double x, double) { return std::min(x, 2.5); });
        const GradLineSol r = c.laplace.gradientLine(kTag, c.field.data(), false);
        EXPECT_FALSE(r.no_gradient);
        EXPECT_TRUE(r.open_end);
        ASSERT_NE(r.forward_end, nullptr);
        EXPECT_GT(r.forward_end->x, 2.0);
        EXPECT_LT(r.forward_end->x, 3.5);
        EXPECT_NEAR(r.backward_end->x, 0.0, 1e-9);
    }
    {
        // From a node of the right side the gradient points out of the mesh.
        SCOPED_TRACE("gradient out of the mesh");
        TraceCase c([](double x, double) { return x; });
        const GradLineSol r =
            c.laplace.gradientLine(2 * (kNx + 1) + kNx + 1, c.field.data(), false);
        EXPECT_TRUE(r.open_end);
        EXPECT_NEAR(r.backward_end->x, 0.0, 1e-9);
    }
    {
        SCOPED_TRACE("no such node");
        TraceCase c([](double x, double) { return x; });
        const GradLineSol r = c.laplace.gradientLine(100000, c.field.data(), false);
        EXPECT_EQ(r.length, 0.0);
        EXPECT_EQ(r.forward_end, nullptr);
        EXPECT_TRUE(c.laplace.gradientLine_from_Neumann(1, 100000, c.field.data(), false).open_end);
    }
}

TEST(GradientLines, SecondLineRunsBackFromAPointOnAnEdge)
{
    TraceCase c([](double x, double) { return x; });
    // Start on the right side of the cell left of the node's column: the
    // start triangle is the one left of that edge, marked by its corner.
    const int b = 2 * (kNx + 1) + 2, d = b + kNx + 1; // (2, 2) and (2, 3)
    fem2d_Edge* e = edge_between(*c.mesh, b, d);
    ASSERT_NE(e, nullptr);
    fem2d_Point* left_corner = point_by_id(*c.mesh, b - 1);
    left_corner->label = -20;
    fem2d_Point start(0, 0.5 * (e->p1->x + e->p2->x), 0.5 * (e->p1->y + e->p2->y));
    const GradLineSol r = c.laplace.gradientLine_new(kTag, e, &start, c.field.data());
    EXPECT_FALSE(r.open_end);
    // The first step (into the start triangle) is not counted.
    EXPECT_GT(r.length, start.x - 2.0 * kWidth / kNx);
    EXPECT_LT(r.length, start.x);
    const std::string text = c.read("second_gradient_NodeTag" + std::to_string(kTag) + ".vtk");
    // It ends on the left side.
    EXPECT_TRUE(text.find("\n0.000000  ") != std::string::npos ||
                text.find("\n-0.000000  ") != std::string::npos)
        << text;
}
