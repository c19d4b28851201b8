// Boundary line list: one line per edge tag in first-occurrence order, the
// summed lengths, the domains on the sides of a line and the edges' links.
#include "support/mesh_fixtures.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_Point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kLengthRounding = 1e-12; // sums of a few edge lengths of order 1
constexpr double kGrid = 1e-9;            // coordinates of the fixture grids are exact to rounding

std::vector<int> line_ids(const Fem2d_Mesh& mesh)
{
    std::vector<int> ids;
    for (const fem2d_Line* l = mesh.lines->head; l; l = l->next)
        ids.push_back(l->id);
    return ids;
}

void clear_tags(Fem2d_Mesh& mesh)
{
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        e->reference = 0;
}

} // namespace

TEST(LineList, MeshWithoutTagsGetsOneEmptyLine)
{
    auto mesh = make_rectangle(2, 2);
    clear_tags(*mesh);
    fem2d_LineList::build_line_list(mesh.get());
    ASSERT_NE(mesh->lines, nullptr);
    ASSERT_NE(mesh->lines->head, nullptr);
    EXPECT_EQ(mesh->lines->head->id, -1);
    EXPECT_EQ(mesh->lines->head->length, 0.0);
    EXPECT_EQ(mesh->lines->head->next, nullptr);
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        EXPECT_EQ(e->line, nullptr);
}

TEST(LineList, LinesFollowTheFirstOccurrenceOfTheirTagsAndSumLengths)
{
    // Points on the x axis at 0, 1, 3, 6, 10 closed by an apex: the bottom
    // edges have lengths 1, 2, 3, 4. Tags 5, 5, 5 then 2.
    MeshSpec spec;
    spec.coordinates = {{0, 0}, {1, 0}, {3, 0}, {6, 0}, {10, 0}, {5, 5}};
    spec.triangles = {{0, 1, 5}, {1, 2, 5}, {2, 3, 5}, {3, 4, 5}};
    auto mesh = make_mesh(spec);
    const int tags[][3] = {{0, 1, 5}, {1, 2, 5}, {2, 3, 5}, {3, 4, 2}};
    for (const auto& t : tags)
        edge_between(*mesh, t[0], t[1])->reference = t[2];
    // The tag order in the edge list decides the line order.
    std::vector<int> first_seen;
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->reference &&
            std::find(first_seen.begin(), first_seen.end(), e->reference) == first_seen.end())
            first_seen.push_back(e->reference);

    fem2d_LineList::build_line_list(mesh.get());
    EXPECT_EQ(line_ids(*mesh), first_seen);
    ASSERT_EQ(first_seen.size(), 2u);
    for (const fem2d_Line* l = mesh->lines->head; l; l = l->next) {
        SCOPED_TRACE(l->id);
        EXPECT_NEAR(l->length, l->id == 5 ? 6.0 : 4.0, kLengthRounding);
        EXPECT_EQ(l->base_next, l->next);
    }
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (!e->reference) {
            EXPECT_EQ(e->line, nullptr);
            continue;
        }
        ASSERT_NE(e->line, nullptr);
        EXPECT_EQ(e->line->id, e->reference);
    }
}

TEST(LineList, SidesComeFromTheFirstEdgesTriangles)
{
    // 2 x 1 cells: domain 1 on the left cell, domain 2 on the right; the
    // interface x = 0.5 carries tag 7, the bottom side keeps tag 1.
    auto mesh = make_rectangle(2, 1);
    set_domain_range(*mesh, 0, 1, 1);
    set_domain_range(*mesh, 2, 3, 2);
    fem2d_DomainList* domains = add_domains(*mesh, {{1}, {2}});
    bind_domains(*mesh);
    ASSERT_EQ(tag_edges(
                  *mesh, [](double x, double) { return std::fabs(x - 0.5) < kGrid; }, 7),
              1);
    fem2d_LineList::build_line_list(mesh.get());

    const fem2d_Line* interface = nullptr;
    const fem2d_Line* bottom = nullptr;
    for (const fem2d_Line* l = mesh->lines->head; l; l = l->next) {
        if (l->id == 7)
            interface = l;
        if (l->id == kBottom)
            bottom = l;
    }
    ASSERT_NE(interface, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_NEAR(interface->length, 1.0, kLengthRounding);
    EXPECT_EQ(
        (std::set<const fem_Domain*>{interface->left_domain, interface->right_domain}),
        (std::set<const fem_Domain*>{domains->get_domain_by_id(1), domains->get_domain_by_id(2)}));
    EXPECT_NEAR(bottom->length, 1.0, kLengthRounding);
    EXPECT_NE(bottom->left_domain, nullptr);
    EXPECT_EQ(bottom->right_domain, nullptr); // outer boundary: no second triangle
}

TEST(LineList, RebuildReplacesTheLinesAndDeleteMeshFreesThem)
{
    auto mesh = make_rectangle(1, 1);
    fem2d_LineList::build_line_list(mesh.get());
    EXPECT_EQ(line_ids(*mesh).size(), 4u);
    clear_tags(*mesh);
    edge_between(*mesh, 0, 1)->reference = 9;
    fem2d_LineList::build_line_list(mesh.get());
    EXPECT_EQ(line_ids(*mesh), (std::vector<int>{9}));
    EXPECT_EQ(mesh->lines->count, 1);
    EXPECT_EQ(mesh->lines->tail, mesh->lines->head);
    mesh->lines->delete_line_list();
    EXPECT_EQ(mesh->lines->head, nullptr);
    mesh->lines->delete_line_list();
    fem2d_LineList::build_line_list(mesh.get());
    mesh->delete_mesh();
    EXPECT_EQ(mesh->lines, nullptr);
}
