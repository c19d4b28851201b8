// The motion record and list as constructed, their release by the problem
// system, and the node patch's commit of a moved position.
#include "Fem2d_Sys.h"
#include "ex_expression.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(Motion, NewRecordHoldsTheConstructionValues)
{
    // The checks below see construction values alone, since a const record cannot be filled in
    // between.
    const fem2d_Motion m;
    EXPECT_EQ(m.next, nullptr);
    EXPECT_EQ(m.domain_groups, nullptr);
    EXPECT_EQ(m.period_sign, 1);
    EXPECT_EQ(m.min_ref, -1);
    EXPECT_EQ(m.max_ref, -1);
    EXPECT_EQ(m.band_domain_id, -1);
    EXPECT_EQ(m.band2_domain_id, -1);
    EXPECT_EQ(m.band_ref, -1);
    EXPECT_EQ(m.band2_ref, -1);
    EXPECT_EQ(m.band_layer_start, -1);
    EXPECT_EQ(m.num_band_layers, 0);
    EXPECT_EQ(m.steps_motion, 0);
    EXPECT_EQ(m.band_mode, 0);
    EXPECT_EQ(m.name, nullptr);
    EXPECT_FALSE(m.unknown_speed);
    EXPECT_FALSE(m.has_transverse_expression);
    EXPECT_FALSE(m.mesh_deformation_on);
    EXPECT_TRUE(m.active);
    EXPECT_EQ(m.band_period_sign, 1.0);
    EXPECT_TRUE(m.transverse_text.empty());
    for (double v : m.motion_vector)
        EXPECT_EQ(v, 0.0);
    // The base keeps its own construction values.
    EXPECT_FALSE(m.is_rotation());
    EXPECT_FALSE(m.remesh());
}

TEST(Motion, NewRecordHasEmptyListsAndUncompiledExpressions)
{
    const fem2d_Motion m;
    EXPECT_TRUE(m.moving_domains.empty());
    EXPECT_TRUE(m.background_domains.empty());
    EXPECT_TRUE(m.band_points.empty());
    EXPECT_TRUE(m.band_edges.empty());
    EXPECT_TRUE(m.mid_domains.empty());
    EXPECT_TRUE(m.corner_patches.empty());
    // An expression that was never compiled evaluates to NaN instead of failing. NaN compares
    // unequal even to itself, hence isnan and not EXPECT_EQ.
    EXPECT_TRUE(std::isnan(m.transverse_expression.value()));
    EXPECT_TRUE(std::isnan(m.speed_expression.value()));
    // The two expressions need separate handles, or compiling one would overwrite the other.
    EXPECT_NE(m.transverse_expression.get(), m.speed_expression.get());
}

TEST(Motion, TransverseExpressionFollowsTheExpressionTime)
{
    fem2d_Motion m;
    // A result of 0 means the text compiled. The ASSERT ends the test otherwise, as the value
    // below would mean nothing.
    ASSERT_EQ(ex::compile_expression_time_dependent(m.transverse_expression.get(), "0.5 * t + 1",
                                                    m.expression_time),
              0);
    // Set after compiling, with no recompile: the expression must read the field when it is
    // evaluated, not keep the time it saw at compilation. 0.5 * 4 + 1 = 3 is exact in binary, so
    // plain equality holds.
    m.expression_time = 4.0;
    EXPECT_EQ(m.transverse_expression.value(), 3.0);
}

TEST(MotionList, NewListIsEmptyAndEnabled)
{
    const fem2d_MotionList list;
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(list.enabled);
}

// Two named motions in the system's list are freed with it; a sharing
// system leaves them alone (ASan shows a double delete or use after free).
TEST(MotionList, SystemFreesItsMotionsUnlessItSharesThem)
{
    auto make_list = [] {
        auto* list = new fem2d_MotionList();
        for (int i = 0; i < 2; ++i) {
            auto* m = new fem2d_Motion();
            m->name = new char[8]();
            std::strcpy(m->name, "rotor");
            (list->tail ? list->tail->next : list->head) = m;
            // The link above has to come first: it hangs the motion on the old tail, or on head
            // while the tail is still null.
            list->tail = m;
            ++list->count;
        }
        return list;
    };
    // Built outside the block below so that it outlives both systems.
    fem2d_MotionList* shared = make_list();
    {
        Fem2d_Sys owner(2, "case");
        owner.motion_list = make_list();
        // Released by hand so the null pointer can be checked while the system still exists; its
        // destructor runs later, at the end of the block.
        owner.delete_sys();
        EXPECT_EQ(owner.motion_list, nullptr);

        Fem2d_Sys sub(2, "case");
        sub.shares_model = true;
        sub.motion_list = shared;
    }
    EXPECT_STREQ(shared->head->name, "rotor"); // still alive after the sharing system went
    // The shared list still belongs to the test, so it is freed here. The next pointer is read
    // before the delete because the node is gone afterwards.
    for (fem2d_Motion* m = shared->head; m;) {
        fem2d_Motion* next = m->next;
        delete m;
        m = next;
    }
    delete shared;
}

TEST(NodePatch, CommitMovesTheBasePointAndMarksThePatch)
{
    fem2d_Point base(7, 1.0, 2.0);
    fem2d_NodePatch patch(&base);
    patch.x = 1.5;
    patch.y = -0.25;
    patch.commit_position();
    EXPECT_EQ(base.x, 1.5);
    EXPECT_EQ(base.y, -0.25);
    EXPECT_EQ(base.id, 7);
    EXPECT_EQ(patch.label, -98);
}
