// The import model's operations on hand-built tables and values: the
// expanded-tree count (cycles, depth, memo), colour bytes, appearance tags,
// the snapshot folder, the pool size, thread start failures and node normals.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <Poly_Triangulation.hxx>

#include "BodyExtraction.h"
#include "TessellationPool.h"
#include "WorkerState.h"
#include "detail/color_bytes.h"
#include "detail/expanded_tree.h"
#include "detail/node_normal.h"
#include "detail/thread_start.h"

using formwright::DefinitionTable;

namespace {

// A table from (parent, child) placements; every named id gets a definition.
DefinitionTable tableOf(const std::vector<std::pair<std::string, std::string>>& placements)
{
    // Repeated pairs add repeated children: three ("r", "p") pairs give two definitions and three
    // occurrences under r, all with the occurrence id "r>p". These ids are therefore not unique in
    // the tables built here.
    DefinitionTable table;
    auto ensure = [&](const std::string& id) -> formwright::Definition& {
        formwright::Definition& d = table[id];
        d.definitionId = id;
        return d;
    };
    for (const auto& [parent, child] : placements) {
        // The child gets its entry even when it never appears as a parent, so a leaf is a
        // definition with no children and not a missing key. The reference returned for the parent
        // is used at once and not kept across later insertions into the table.
        ensure(child);
        formwright::Occurrence occurrence;
        occurrence.occurrenceId = parent + ">" + child;
        occurrence.definitionId = child;
        ensure(parent).children.push_back(occurrence);
    }
    return table;
}

} // namespace

TEST(FormwrightModel, ExpandedTreeCountsEachPlacement)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> placements;
        std::uint64_t nodes, leaves;
    } cases[] = {
        {"part placed three times", {{"r", "p"}, {"r", "p"}, {"r", "p"}}, 4, 3},
        // A sub-assembly placed twice, holding a part placed twice: 1 + 2 (1 + 2).
        {"repeated sub-assembly", {{"r", "s"}, {"r", "s"}, {"s", "p"}, {"s", "p"}}, 7, 4},
        // Two paths to one part are no cycle.
        {"diamond", {{"r", "a"}, {"r", "b"}, {"a", "c"}, {"b", "c"}}, 5, 2},
    };
    // Counts are by path from the root, not by definition. In the diamond, c is one definition
    // reached through a and through b, so the nodes are r + (a + c) + (b + c) = 5 and the leaves
    // 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = formwright::detail::countExpandedTree(tableOf(c.placements), "r");
        EXPECT_EQ(count.nodes, c.nodes);
        EXPECT_EQ(count.leaves, c.leaves);
    }
    // A root without children counts as a node and as a leaf, so neither count is zero for a lone
    // part.
    DefinitionTable single;
    single["only"].definitionId = "only";
    const auto one = formwright::detail::countExpandedTree(single, "only");
    EXPECT_EQ(one.nodes, 1u);
    EXPECT_EQ(one.leaves, 1u);
}

TEST(FormwrightModel, CyclesFailAndDeepChainsDoNotOverflow)
{
    const std::vector<std::vector<std::pair<std::string, std::string>>> cyclic = {
        {{"r", "r"}},
        {{"r", "a"}, {"a", "b"}, {"b", "a"}},
        // The cycle lies behind a part that was already counted.
        {{"r", "p"}, {"r", "a"}, {"a", "p"}, {"a", "b"}, {"b", "c"}, {"c", "a"}},
    };
    // The cycle check is exercised through computeStatistics, not countExpandedTree, to show that
    // the failure reaches the caller with its exact text. In the second and third graphs the root
    // is not on the cycle, so looking only for a return to "r" would miss it.
    for (std::size_t k = 0; k < cyclic.size(); ++k) {
        SCOPED_TRACE(k);
        formwright::WorkerState state;
        state.definitions = tableOf(cyclic[k]);
        state.rootDefinitionId = "r";
        try {
            formwright::computeStatistics(state);
            // A non-fatal failure, so the remaining graphs still run when one of them is accepted.
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "ProductDefinition graph has a cycle");
        }
    }

    // Each level one placement deeper: a recursive count would need 200 000
    // stack frames.
    std::vector<std::pair<std::string, std::string>> chain;
    // 199,999 placements name the ids "0" to "199999", which makes 200,000 definitions. Only the
    // last has no children, hence the single leaf.
    for (int k = 0; k < 200000 - 1; ++k)
        chain.emplace_back(std::to_string(k), std::to_string(k + 1));
    const auto count = formwright::detail::countExpandedTree(tableOf(chain), "0");
    EXPECT_EQ(count.nodes, 200000u);
    EXPECT_EQ(count.leaves, 1u);

    // 70 levels each placing the next twice: 2^71 - 1 nodes saturate.
    std::vector<std::pair<std::string, std::string>> doubling;
    // Level k holds 2^k nodes, for k from 0 to 70, although the table has just 71 definitions. The
    // sum does not fit in 64 bits, so the count must stop at the maximum instead of wrapping to a
    // small number. The case also needs the memo: visiting the nodes one by one would never
    // finish.
    for (int k = 0; k < 70; ++k)
        for (int twice = 0; twice < 2; ++twice)
            doubling.emplace_back(std::to_string(k), std::to_string(k + 1));
    EXPECT_EQ(formwright::detail::countExpandedTree(tableOf(doubling), "0").nodes,
              std::numeric_limits<std::uint64_t>::max());

    // An unknown root is a different kind of failure from a cycle: std::logic_error and
    // std::runtime_error are unrelated types, so a handler for one does not catch the other. A
    // type derived from std::logic_error would pass here too.
    EXPECT_THROW(formwright::detail::countExpandedTree(tableOf({{"r", "p"}}), "absent"),
                 std::logic_error);
}

TEST(FormwrightModel, StatisticsOfAHandBuiltTable)
{
    formwright::WorkerState state;
    state.definitions = tableOf({{"r", "p"}, {"r", "p"}, {"r", "p"}});
    state.rootDefinitionId = "r";
    // The reference points into the state's own table, so the edits below are what
    // computeStatistics sees. Only p gets geometry; r keeps its placements and nothing else.
    formwright::Definition& part = state.definitions["p"];
    part.layers = {"Ombrelix:appearance:air"};
    part.volumeMm3 = 1.0;
    part.faces.resize(3);
    part.faces[0].colorSource = part.faces[1].colorSource = "default";
    part.faces[2].colorSource = "face_surface";
    part.mesh = formwright::DefinitionMesh{};
    part.mesh->vertexCount = 9;
    part.mesh->triangleCount = 3;
    formwright::computeStatistics(state);
    const formwright::ImportStatistics& s = state.statistics;
    // Figures of a definition count once however often it is placed: p has 3 triangles and 3 faces
    // and stands in the tree three times, yet both totals are 3 and not 9. The edges do count
    // repeated placements, so they are 3 for a single parent and child pair. p is the drawable
    // definition and r the empty one.
    EXPECT_EQ(s.definitions, 2u);
    EXPECT_EQ(s.definition_edges, 3u);
    EXPECT_EQ(s.expanded_nodes, 4u);
    EXPECT_EQ(s.occurrences, 3u);
    EXPECT_EQ(s.leafInstances, 3u);
    EXPECT_EQ(s.drawable_definitions, 1u);
    EXPECT_EQ(s.empty_definitions, 1u);
    EXPECT_EQ(s.mesh_triangles, 3u);
    EXPECT_EQ(s.faces, 3u);
    EXPECT_EQ(s.definitions_with_layers, 1u);
    // Setting volumeMm3 on p is enough for it to count as having validation properties.
    EXPECT_EQ(s.definitionsWithValidationProperties, 1u);
    // The whole map is compared, so an extra key, even one with a zero count, would fail the test.
    EXPECT_EQ(s.faceColorSources,
              (std::map<std::string, std::uint64_t>{{"default", 2}, {"face_surface", 1}}));
    // The memory figure depends on the machine and the run, so only its presence can be checked.
    EXPECT_GT(s.peak_working_set_bytes, 0u);
}

TEST(FormwrightModel, ColourBytesAndAppearanceTags)
{
    // Values are clamped to 0..1 and scaled by 255 with rounding to nearest: 0.5 gives 127.5 and
    // so 128, 0.25 gives 63.75 and so 64. NaN must be handled before the conversion, since casting
    // it to an integer is undefined; it becomes 0.
    const struct {
        double component;
        int byte;
    } components[] = {{1.2, 255}, {-0.1, 0}, {0.5, 128},       {0.25, 64},
                      {1.0, 255}, {0.0, 0},  {std::nan(""), 0}};
    for (const auto& c : components) {
        SCOPED_TRACE(c.component);
        EXPECT_EQ(formwright::detail::unitToByte(c.component), c.byte);
    }
    // Quantity_Color keeps linear components, so the bytes come out as given only if the
    // conversion goes back to sRGB. Taken linearly, the 0.5 would be about 0.214 and give byte 55
    // instead of 128.
    const formwright::Rgb8 grey =
        formwright::colorToRgb8(Quantity_Color(0.5, 0.25, 1.0, Quantity_TOC_sRGB));
    EXPECT_EQ(grey, (formwright::Rgb8{128, 64, 255}));

    // The tag needs an exact match: other case, a space before or after, an empty name or a
    // missing prefix gives the empty string.
    const struct {
        const char* layer;
        const char* tag;
    } layers[] = {
        {"Ombrelix:appearance:copper", "copper"},
        {"Ombrelix:appearance:ferrite", "ferrite"},
        {"Ombrelix:appearance:air", "air"},
        {"Ombrelix:appearance:Copper", ""},
        {"Ombrelix:appearance:copper ", ""},
        {" Ombrelix:appearance:air", ""},
        {"Ombrelix:appearance:", ""},
        {"copper", ""},
    };
    for (const auto& c : layers) {
        SCOPED_TRACE(c.layer);
        EXPECT_EQ(formwright::layerAppearanceTag(c.layer), c.tag);
    }
}

TEST(FormwrightModel, SnapshotFolderAndPoolSize)
{
    // Trailing slashes must be dropped before taking the parent, because std::filesystem sees an
    // empty last element after a slash: the parent path of "/w/task/staging/" is
    // "/w/task/staging". A bare folder name has an empty parent, and the root stays itself.
    const struct {
        const char* staging;
        const char* folder;
    } folders[] = {
        {"/w/task/staging", "/w/task"},
        {"/w/task/staging/", "/w/task"},
        {"/w/task/staging//", "/w/task"},
        {"staging/", ""},
        {"a/b/", "a"},
        {"/", "/"},
    };
    for (const auto& c : folders) {
        SCOPED_TRACE(c.staging);
        EXPECT_EQ(formwright::progressFolder(c.staging), std::filesystem::path(c.folder));
    }

    // Two hardware threads are left free, at least one thread is used while there are items, and
    // there are never more threads than items: 16 threads with 40 items give 14, with 5 items 5.
    // The count 0, which the standard library reports when it does not know, must not wrap when 2
    // is subtracted.
    const struct {
        std::uint64_t hardware, items, threads;
    } pools[] = {{0, 5, 1}, {1, 5, 1}, {2, 5, 1}, {3, 5, 1}, {16, 5, 5}, {16, 40, 14}, {16, 0, 0}};
    for (const auto& c : pools) {
        SCOPED_TRACE(testing::Message()
                     << c.hardware << " hardware threads, " << c.items << " items");
        EXPECT_EQ(formwright::tessellationPoolSize(c.hardware, c.items), c.threads);
    }
}

TEST(FormwrightModel, AThreadThatCannotStartLeavesNoneRunning)
{
    std::atomic<int> ran{0};
    int starts = 0;
    std::exception_ptr error;
    const std::size_t started = formwright::detail::runOnThreads(
        4, [&] { ++ran; }, error,
        [&](const std::function<void()>& body) {
            if (++starts == 2)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(body);
        });
    // The first thread ran and was joined; the second start failed and
    // stopped the starting; no thread is left to terminate the program.
    EXPECT_EQ(started, 1u);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(starts, 2);
    // Must stop the test when null, because rethrowing a null exception pointer is undefined. The
    // start failure is handed back through this pointer and not thrown by runOnThreads.
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), std::system_error);
}

TEST(FormwrightModel, ZeroLengthNormalsTakeAnAdjacentTriangles)
{
    // Nodes 1, 2, 3 on the x axis (triangle 1 has no area); triangle 2 winds
    // 1, 4, 2, whose normal is -z.
    Poly_Triangulation t(4, 2, false, true);
    // Nodes and triangles are numbered from 1, while the returned vector starts at 0, so n[0]
    // belongs to node 1.
    t.SetNode(1, gp_Pnt(0, 0, 0));
    t.SetNode(2, gp_Pnt(1, 0, 0));
    t.SetNode(3, gp_Pnt(2, 0, 0));
    t.SetNode(4, gp_Pnt(0, 1, 0));
    t.SetTriangle(1, Poly_Triangle(1, 2, 3));
    t.SetTriangle(2, Poly_Triangle(1, 4, 2));
    // A zero vector cannot become a gp_Dir, whose constructor throws on it, so nodes 1 and 3 need
    // a substitute. Nodes 2 and 4 also belong to triangle 2 but keep their stored directions,
    // which shows that the triangle is consulted only for a missing normal.
    t.SetNormal(1, gp_Vec3f(0, 0, 0));
    t.SetNormal(2, gp_Vec3f(0, 0, 2));
    t.SetNormal(3, gp_Vec3f(0, 0, 0));
    t.SetNormal(4, gp_Vec3f(1, 0, 0));
    const std::vector<gp_Dir> n = formwright::detail::nodeNormals(t);
    ASSERT_EQ(n.size(), 4u);
    EXPECT_TRUE(n[0].IsEqual(gp_Dir(0, 0, -1), 1e-12)); // from triangle 2
    EXPECT_TRUE(n[1].IsEqual(gp_Dir(0, 0, 1), 1e-12));  // stored, made unit
    EXPECT_TRUE(n[2].IsEqual(gp_Dir(0, 0, 1), 1e-12));  // no triangle with area
    EXPECT_TRUE(n[3].IsEqual(gp_Dir(1, 0, 0), 1e-12));
}
