// The binding plan and its finalisation, on the cases of the format: dense
// domain and boundary tags, edges and points keeping their ids, 2-D points
// at the level "edge", and the refusals with their diagnostics in order.
#include "GmshBindingPlan.h"

#include "JsonText.h"

#include <gtest/gtest.h>

using namespace kor::meshbinding;

namespace {

// Checks the plan and its finalisation in memory, without a gmsh run. BuildGmshPlan is called with
// source tags out of order, repeated or not positive, and the plans it yields are passed on to
// FinalizeGmshBinding with hand-written inventories. The helper flattens every diagnostic to "code
// @ path: message", so comparing two lists checks code, path, text and order at once.
std::vector<std::string> codes(const std::vector<Diagnostic>& diags)
{
    std::vector<std::string> out;
    for (const Diagnostic& d : diags)
        out.push_back(d.Code + " @ " + d.Path + ": " + d.Message);
    return out;
}

} // namespace

TEST(GmshBindingPlan, GroupsOfThreeAndTwoDimensionalPlans)
{
    // Source tags go in unsorted and are ranked from 1 after sorting: domains 5, 2 become 2 with
    // tag 1 and 5 with tag 2, boundaries 9, 4, 7 become 1, 2, 3 in the order 4, 7, 9. The blanks
    // around the geometry id must be gone in the plan.
    auto p = BuildGmshPlan(" g-1 ", 3, "hash", 1, false, {5, 2}, {9, 4, 7}, {3}, {11});
    ASSERT_FALSE(p.err);
    EXPECT_EQ(p.result.Plan.GeometryGenerationID, "g-1");
    const std::vector<PhysicalGroup> want3 = {
        {"domain", 2, 1, "domain_2"},     {"domain", 5, 2, "domain_5"},
        {"boundary", 4, 1, "boundary_4"}, {"boundary", 7, 2, "boundary_7"},
        {"boundary", 9, 3, "boundary_9"}, {"edge", 3, 3, "edge_3"},
        {"point", 11, 11, "point_11"}};
    EXPECT_EQ(p.result.Plan.Groups, want3);
    // Element order 0 passes like order 1. The same tags give six groups in 2-D, one fewer than in
    // 3-D, and the point group is still last.
    p = BuildGmshPlan("g-1", 2, "hash", 0, false, {5, 2}, {9, 4, 7}, {3}, {11});
    ASSERT_FALSE(p.err);
    EXPECT_EQ(p.result.Plan.Groups.back(), (PhysicalGroup{"edge", 11, 11, "point_11"}));
    EXPECT_EQ(p.result.Plan.Groups.size(), 6u);
}

TEST(GmshBindingPlan, RefusalsInOrder)
{
    struct Case {
        const char* name;
        PlanOutcome outcome;
        std::vector<std::string> diagnostics;
    };
    // The outcomes are computed while the table is built. Tags 0, 0 show the order within one
    // list: one "must be positive" for each tag first, then a single "duplicate" for the repeated
    // value.
    const Case cases[] = {
        {"repeated domain",
         BuildGmshPlan("g", 3, "h", 1, false, {3, 3}, {}, {}, {}),
         {"mesh_binding.duplicate_source_tag @ domain_source_tags: duplicate topology source tag "
          "3"}},
        {"zero boundaries twice",
         BuildGmshPlan("g", 3, "h", 1, false, {1}, {0, 0}, {}, {}),
         {"mesh_binding.invalid_source_tag @ boundary_source_tags: topology source tags must be "
          "positive",
          "mesh_binding.invalid_source_tag @ boundary_source_tags: topology source tags must be "
          "positive",
          "mesh_binding.duplicate_source_tag @ boundary_source_tags: duplicate topology source tag "
          "0"}},
        {"dimension, save all, no domains",
         BuildGmshPlan("g", 4, "h", 1, true, {}, {}, {}, {}),
         {"mesh_binding.invalid_model_dimension @ model_dimension: generated Gmsh solver mesh "
          "requires model dimension 2 or 3",
          "mesh_binding.save_all_forbidden @ save_all: Mesh.SaveAll is forbidden for CAD-bound "
          "MSH2 solver output",
          "mesh_binding.missing_domains @ domain_source_tags: at least one domain entity is "
          "required"}},
        {"blank hash and order 2",
         BuildGmshPlan("g", 3, "  ", 2, false, {1}, {}, {}, {}),
         {"mesh_binding.missing_topology_hash @ topology_hash: topology hash is required",
          "mesh_binding.element_order_unsupported @ element_order: generated Gmsh solver mesh "
          "supports first-order "
          "elements only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.outcome.err.is(errInvalidPlan()));
        // A refusal carries diagnostics but an empty plan, so a caller has to test the error
        // before it uses the groups.
        EXPECT_TRUE(c.outcome.result.Plan.Groups.empty());
        EXPECT_EQ(codes(c.outcome.result.Diagnostics), c.diagnostics);
    }
}

TEST(GmshBindingPlan, FinalizeChecksTheInventory)
{
    const TagPlan plan3 = BuildGmshPlan("g", 3, "h", 1, false, {5, 2}, {4}, {3}, {11}).result.Plan;
    // The domain tags stand in reverse order on purpose: the inventory is compared as a sorted
    // set. Point 11 is mapped to mesh node 42.
    MeshInventory inv{" m-000001 ", std::string(64, 'f'), {2, 1}, {1}, {3}, {{11, 42}}};
    auto b = FinalizeGmshBinding(plan3, inv);
    // gtest evaluates the streamed text only on failure, so front() is not called on the empty
    // list of a passing run.
    ASSERT_FALSE(b.err) << codes(b.result.Diagnostics).front();
    const auto& entries = b.result.Binding.Entries;
    EXPECT_EQ(b.result.Binding.MeshGenerationID, "m-000001");
    // The last entry is the point, and its solver tag is the node 42, not the physical tag 11.
    EXPECT_EQ(entries.back().SolverTag, 42);
    EXPECT_EQ(entries.front().SolverTag, 1);
    EXPECT_EQ(kor::solverinput::encodeMeshBinding(b.result.Binding).find("terminal_sides"),
              std::string::npos);

    // Two faults in one inventory give two diagnostics, the hash before the tags.
    inv.DomainTags = {1, 2, 3};
    inv.MeshHash = " ";
    b = FinalizeGmshBinding(plan3, inv);
    ASSERT_TRUE(b.err.is(errInvalidPlan()));
    EXPECT_EQ(
        codes(b.result.Diagnostics),
        (std::vector<std::string>{
            "mesh_binding.missing_mesh_hash @ mesh_hash: mesh hash is required",
            "mesh_binding.domain_inventory_mismatch @ domain_tags: expected domain tags [1 2], "
            "got [1 2 3]"}));
    EXPECT_TRUE(b.result.Binding.Entries.empty());

    // 2-D: domains ranked from 0; the plan without boundaries and points
    // against a mesh without them passes.
    const TagPlan plan2 = BuildGmshPlan("g", 2, "h", 1, false, {7, 8, 9}, {}, {}, {}).result.Plan;
    b = FinalizeGmshBinding(plan2, MeshInventory{"m", "h", {1, 2, 3}, {}, {}, {}});
    ASSERT_FALSE(b.err);
    // Sources 7, 8, 9 have physical tags 1, 2, 3 and solver tags 0, 1, 2.
    EXPECT_EQ(b.result.Binding.Entries[2].SolverTag, 2);
    const auto back = decodeTagPlan(plan3.toJSON());
    ASSERT_FALSE(back.err);
    EXPECT_EQ(back.value.Groups, plan3.Groups);
}
