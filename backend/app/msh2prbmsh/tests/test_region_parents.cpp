// Region parents and terminal sides on hand-made 3-D meshes: two tetrahedra
// (domains 1 and 2) sharing the face 1-2-3, and a 2-D square.
#include "RegionParents.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kor::msh2prbmsh;

namespace {

// Nodes 0 (0,0,0), 1 (1,0,0), 2 (0,1,0), 3 (0,0,1), 4 (1,1,1); cell A is
// 0 1 2 3 (domain 1), cell B is 1 2 3 4 (domain 2). Face slots 123 124 134
// 234; edge slots 12 13 23 14 24 34.
std::string twoTets(const std::string& a, const std::string& b)
{
    return "Version  {2}\nNode  {5}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n3 0 0 1\n4 1 1 1\n\nElement  "
           "{2}\n0 TETLIN 1 0 1 2 3 " +
           a + "\n1 TETLIN 2 1 2 3 4 " + b + "\n";
}

using Keys = std::vector<std::string>;
const double kThird = 1.0 / 3.0, kInvSqrt3 = 1.0 / std::sqrt(3.0);

void expectSide(const TerminalSide& s, std::int64_t boundary, std::int64_t domain,
                std::array<double, 3> center, std::array<double, 3> normal)
{
    EXPECT_EQ(s.BoundaryID, boundary);
    EXPECT_EQ(s.DomainID, domain);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s.Center[i], center[i], 1e-15);
        EXPECT_NEAR(s.OutwardNormal[i], normal[i], 1e-15);
    }
}

} // namespace

TEST(RegionParents, SharedFaceHasBothDomainsWhicheverCellCarriesIt)
{
    // Reference 5 on the shared face: carried by both cells, or by A only.
    for (const auto& mesh : {twoTets("0 0 0 5 0 0 0 0 0 0", "5 0 0 0 0 0 0 0 0 0"),
                             twoTets("0 0 0 5 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 0")}) {
        const auto parents = ReadRegionParents(mesh, 3, {});
        ASSERT_FALSE(parents.err) << parents.err.text();
        EXPECT_EQ(parents.value, (RegionParents{{"bc:5", Keys{"domain:1", "domain:2"}}}));
        const auto sides = ReadTerminalSides(mesh);
        ASSERT_FALSE(sides.err);
        ASSERT_EQ(sides.value.size(), 2u);
        expectSide(sides.value[0], 5, 1, {kThird, kThird, kThird},
                   {kInvSqrt3, kInvSqrt3, kInvSqrt3});
        expectSide(sides.value[1], 5, 2, {kThird, kThird, kThird},
                   {-kInvSqrt3, -kInvSqrt3, -kInvSqrt3});
    }
}

TEST(RegionParents, ConductorWithTwoTerminalsEdgesAndPoints)
{
    // Terminal 7 on A's face 0-1-2 (z = 0), terminal 8 on B's face 1-2-4,
    // reference 6 split over A's face 0-1-3 and B's face 1-3-4, edge 9 on 1-2.
    const std::string mesh = twoTets("7 6 0 0 0 0 9 0 0 0", "0 8 6 0 0 0 0 0 0 0");
    const auto parents = ReadRegionParents(mesh, 3, {1, 4});
    ASSERT_FALSE(parents.err) << parents.err.text();
    EXPECT_EQ(parents.value,
              (RegionParents{
                  {"bc:6", Keys{"domain:1", "domain:2"}},
                  {"bc:7", Keys{"domain:1"}},
                  {"bc:8", Keys{"domain:2"}},
                  {"edge:9", Keys{"bc:7", "bc:8", "domain:1", "domain:2"}},
                  {"point:1", Keys{"bc:6", "bc:7", "bc:8", "domain:1", "domain:2", "edge:9"}},
                  {"point:4", Keys{"bc:6", "bc:8", "domain:2"}},
              }));
    const auto sides = ReadTerminalSides(mesh);
    ASSERT_FALSE(sides.err);
    ASSERT_EQ(sides.value.size(), 2u); // reference 6 touches two domains with one face each
    expectSide(sides.value[0], 7, 1, {kThird, kThird, 0}, {0, 0, -1});
    EXPECT_EQ(sides.value[1].BoundaryID, 8);
    EXPECT_EQ(sides.value[1].DomainID, 2);
    // The normal of face 1-2-4 points away from node 3.
    const auto& n = sides.value[1].OutwardNormal;
    EXPECT_LT(n[0] * (0 - 1) + n[1] * (0 - 0) + n[2] * (1 - 0), 0);
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-15);

    const auto none = ReadRegionParents(mesh, 3, {});
    EXPECT_EQ(none.value.count("point:1"), 0u);
}

TEST(RegionParents, TwoDimensionalMeshAndErrors)
{
    const std::string square =
        "Version  {2}\nNode  {4}\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n\nElement  {2}\n"
        "0 TRI3LIN 10 0 1 2 1 0 0\n1 TRI3LIN 2 0 2 3 0 4 2\n";
    const auto parents = ReadRegionParents(square, 2, {0});
    ASSERT_FALSE(parents.err) << parents.err.text();
    EXPECT_EQ(parents.value,
              (RegionParents{{"bc:1", Keys{"domain:10"}},
                             {"bc:2", Keys{"domain:2"}},
                             {"bc:4", Keys{"domain:2"}},
                             {"point:0", Keys{"bc:1", "bc:4", "domain:10", "domain:2"}}}));
    EXPECT_TRUE(ReadTerminalSides(square).err);
    EXPECT_TRUE(ReadRegionParents(square, 3, {}).err);
}
