// Domain groups of a motion and the node patches of the moving parts.
#include "support/mesh_fixtures.h"

#include "Fem_Matrix.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_MovingMortar.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"

#include <gtest/gtest.h>

using namespace mesh_fixtures;

TEST(DomainGroupList, AppendNumbersLooksUpAndMarksEddyCurrentGroups)
{
    fem2d_Domain plain, eddy;
    eddy.set_eddycurrent();
    fem2d_DomainGroupList list(nullptr, nullptr);
    fem2d_DomainGroup* groups[3] = {new fem2d_DomainGroup, new fem2d_DomainGroup,
                                    new fem2d_DomainGroup};
    groups[0]->domains = {&plain};
    groups[1]->domains = {&plain, &eddy};
    groups[2]->mtx = new Fem_Matrix(); // freed with its group
    groups[2]->mtx->initiation(3, 2);
    for (fem2d_DomainGroup* g : groups)
        list.build_domaingroup_list(g);

    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.head, groups[0]);
    EXPECT_EQ(list.tail, groups[2]);
    for (int id = 0; id < 3; ++id)
        EXPECT_EQ(list.get_grp_by_id(id), groups[id]);
    EXPECT_EQ(list.get_grp_by_id(3), nullptr);

    list.identify_eddy_current_group();
    EXPECT_FALSE(groups[0]->is_eddy_current_group());
    EXPECT_TRUE(groups[1]->is_eddy_current_group());
    // The mark is only ever set, never cleared.
    groups[1]->domains = {&plain};
    list.identify_eddy_current_group();
    EXPECT_TRUE(groups[1]->is_eddy_current_group());

    EXPECT_TRUE(groups[1]->contains_domain(&plain));
    EXPECT_FALSE(groups[0]->contains_domain(&eddy));

    list.delete_domaingroup_list();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
    list.delete_domaingroup_list(); // a second delete finds nothing
}

// Three cells in a row: the left one (domain 1) and the right one (domain 3)
// move, with different materials; the middle one (domain 2) is the band.
TEST(MovingMortarNodePatches, CoverTheFirstMaterialsMovingDomainsAndTheBand)
{
    auto mesh = make_rectangle(3, 1);
    set_domain_range(*mesh, 0, 1, 1);
    set_domain_range(*mesh, 2, 3, 2);
    set_domain_range(*mesh, 4, 5, 3);
    fem2d_DomainList* domains = add_domains(*mesh, {{1}, {2}, {3}});
    bind_domains(*mesh);
    domains->group_triangles_by_domain(mesh->triangles);
    fem2d_Domain* left = domains->head;
    fem2d_Domain* band = left->next;
    fem2d_Domain* right = band->next;
    left->material_id = 5;
    band->material_id = 5;
    right->material_id = 6;

    auto* motion = new fem2d_Motion();
    motion->moving_domains = {left, right};
    motion->domain_groups = new fem2d_DomainGroupList(nullptr, mesh.get());
    auto* moving_group = new fem2d_DomainGroup;
    moving_group->domains = {left, right};
    auto* band_group = new fem2d_DomainGroup;
    band_group->domains = {band};
    band_group->upd_matrix_motion = true;
    motion->domain_groups->build_domaingroup_list(moving_group);
    motion->domain_groups->build_domaingroup_list(band_group);
    fem2d_MotionList motions;
    motions.head = motions.tail = motion;
    motions.count = 1;

    fem2d_MovingMortar solver;
    EXPECT_EQ(solver.build_node_patches(&motions), 0);

    // Points 3 and 7 belong to the right cell alone, whose material differs
    // from the first moving domain's.
    const bool has_patch[] = {true, true, true, false, true, true, true, false};
    for (int id = 0; id < 8; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(point_by_id(*mesh, id)->patch != nullptr, has_patch[id]);
    }
    EXPECT_EQ(point_by_id(*mesh, 0)->patch->domain, left);
    EXPECT_EQ(point_by_id(*mesh, 2)->patch->domain, band);
    EXPECT_NE(left->first_node_patch, nullptr);
    EXPECT_NE(band->first_node_patch, nullptr);
    EXPECT_EQ(right->first_node_patch, nullptr);
    delete motion; // frees its domain groups
}

// A null list, a motion without moving domains or groups, and null entries
// in the domain arrays build nothing and do not fail.
TEST(MovingMortarNodePatches, MissingMotionDataBuildsNothing)
{
    fem2d_MovingMortar solver;
    EXPECT_EQ(solver.build_node_patches(nullptr), 0);

    auto mesh = make_rectangle(1, 1);
    fem2d_DomainList* domains = add_domains(*mesh, {{0}});
    bind_domains(*mesh);
    domains->group_triangles_by_domain(mesh->triangles);

    fem2d_Motion bare;
    fem2d_Motion with_nulls;
    with_nulls.moving_domains = {nullptr, domains->head};
    bare.next = &with_nulls;
    fem2d_MotionList motions;
    motions.head = &bare;
    motions.tail = &with_nulls;
    EXPECT_EQ(solver.build_node_patches(&motions), 0);
    for (int id = 0; id < 4; ++id)
        EXPECT_EQ(point_by_id(*mesh, id)->patch, nullptr) << id;
}
