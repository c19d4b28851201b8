// The corner loop of a moving part's outline, which the moving-mesh mortar
// starts from: a part alone in its mesh gives its corners in walk order,
// back to the first; an outline the walk cannot close is refused before
// any solve.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_Point.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// 4 x 2 cells over [0, 2] x [0, 1]; the left `moving_columns` columns are
// domain 1 (with its node patches), the rest domain 2.
std::unique_ptr<Fem2d_Mesh> part_mesh(int moving_columns)
{
    auto mesh = make_rectangle(4, 2, 0.0, 0.0, 2.0, 1.0);
    // Triangles run row by row, two per cell.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            const int first = 2 * (4 * row + col);
            set_domain_range(*mesh, first, first + 1, col < moving_columns ? 1 : 2);
        }
    fem2d_DomainList* list = add_domains(*mesh, {{1}, {2}});
    bind_domains(*mesh);
    list->group_triangles_by_domain(mesh->triangles);
    list->get_domain_by_id(1)->build_node_patches();
    return mesh;
}

} // namespace

TEST(MovingPartOutline, PartAloneInItsMeshGivesItsCornersInWalkOrder)
{
    auto mesh = part_mesh(4);
    fem2d_Motion m;
    m.moving_domains.push_back(mesh->domains->get_domain_by_id(1));
    m.build_boundary_loop(mesh.get());
    ASSERT_EQ(m.loop_corners.size(), 5u);
    EXPECT_EQ(m.loop_corners.front(), m.loop_corners.back());
    std::set<std::pair<double, double>> corners;
    for (const fem2d_Point* p : m.loop_corners)
        corners.emplace(p->x, p->y);
    EXPECT_EQ(corners, (std::set<std::pair<double, double>>{
                           {0.0, 0.0}, {2.0, 0.0}, {2.0, 1.0}, {0.0, 1.0}}));
    EXPECT_EQ(m.moving_points.size(), 15u);
}

TEST(MovingPartOutline, OutlineThatDoesNotCloseIsRefused)
{
    struct Case {
        const char* name;
        int moving_columns;
        bool listed_twice;
        const char* message;
    };
    const Case cases[] = {
        // Its side on domain 2 lies inside the mesh: the walk along the
        // border ends where the part meets domain 2.
        {"part glued to another domain", 2, false, "does not close"},
        {"part listed twice", 4, true, "no corner used once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = part_mesh(c.moving_columns);
        fem2d_Motion m;
        m.kind = 3;
        fem2d_Domain* part = mesh->domains->get_domain_by_id(1);
        m.moving_domains.push_back(part);
        if (c.listed_twice)
            m.moving_domains.push_back(part);
        try {
            m.build_boundary_loop(mesh.get());
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 25);
            EXPECT_NE(e.message.find("Moving part of motion 3"), std::string::npos) << e.message;
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
    }
}
