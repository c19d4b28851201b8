/*
 * Exercises a source from its start values through ids, signs and stored components to the number
 * it yields, either from those components or from expressions parsed out of JSON text. An
 * expression is parsed first, then compiled, and then follows the time and position last stored in
 * the source, so update_time_space comes before a read. Id queries depend on the dimension and,
 * for signs, on the kind of source. The closing tests check copying, where sources share arrays
 * and lists share source pointers, and what is shared must outlast any single holder.
 */
#include "fem_Source.h"
#include "fem_SourceList.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

using nlohmann::json;

namespace {

// A source of `dimension` filled from a problem-file item of `kind`.
void fill(fem_Source& source, const char* kind, const char* item)
{
    // The item text does not name its kind, so it is set separately before parsing. A failed
    // ASSERT ends only this function; the calling test goes on.
    source.set_string_type(kind);
    ASSERT_EQ(source.parsefromJsonSolver(json::parse(item), 1.0), 0) << source.error_message();
}

} // namespace

TEST(FemSource, NewSourceHasTheStartValues)
{
    const fem_Source source(2);
    EXPECT_EQ(source.dimension, 2);
    EXPECT_EQ(source.s_direction(), 1);
    EXPECT_EQ(source.s_turns(), 1);
    EXPECT_EQ(source.group_id(), -1);
    EXPECT_EQ(source.time, 0.0);
    EXPECT_FALSE(source.is_terminal());
    EXPECT_EQ(source.local_values, nullptr);
    EXPECT_EQ(source.local_x, nullptr);
    EXPECT_EQ(source.local_y, nullptr);
    EXPECT_EQ(source.local_z, nullptr);
    EXPECT_EQ(source.get_name(), nullptr);
    EXPECT_EQ(source.domain_id(), -1); // no head face yet
    EXPECT_EQ(source.panel_id(), -1);  // no head edge yet
}

TEST(FemSource, IdQueriesDispatchOnTheDimension)
{
    // The head fields show where an id was stored, while the query fields show how it is read
    // back. The same pair of ids lands in face and edge for dimension 2, but in volume and face
    // for dimension 3.
    struct Case {
        int dimension;
        int domain_id, panel_id; // answers after set_domain_id(11), set_panel_id(22)
        int head_face, head_domain, head_edge;
        int is_panel_22, is_domain_11;
    };
    const Case cases[] = {
        {2, 11, 22, 11, -1, 22, 1, 1}, // domain = face, panel = edge
        {3, 11, 22, 22, 11, -1, 1, 1}, // domain = volume, panel = face
        {5, 5, 5, -1, -1, -1, 5, 5},   // answers the dimension, stores nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dimension " << c.dimension);
        fem_Source source(c.dimension);
        source.set_domain_id(11);
        source.set_panel_id(22);
        EXPECT_EQ(source.domain_id(), c.domain_id);
        EXPECT_EQ(source.panel_id(), c.panel_id);
        EXPECT_EQ(source.head_face_id(), c.head_face);
        EXPECT_EQ(source.head_domain_id(), c.head_domain);
        EXPECT_EQ(source.head_edge_id(), c.head_edge);
        EXPECT_EQ(source.is_panel_id(22), c.is_panel_22);
        EXPECT_EQ(source.is_domain_id(11), c.is_domain_11);
        // Dimension 5 answers 5 even for the ids just passed to the setters, so a zero for a
        // foreign id is expected only from 2 and 3.
        if (c.dimension != 5) {
            EXPECT_EQ(source.is_panel_id(23), 0);
            EXPECT_EQ(source.is_domain_id(12), 0);
        }
    }
}

TEST(FemSource, TwoDimensionalDomainSignFollowsTheReferenceFaces)
{
    fem_Source coil(2);
    fill(coil, "Coil2d", R"j({"value": 1, "geo_id_pos": [3], "geo_id_neg": [4]})j");
    // The result carries a sign and is no plain yes or no: 1 for a positive reference face, -1 for
    // a negative one, 0 for a face in neither list.
    EXPECT_EQ(coil.is_domain_id(3), 1);
    EXPECT_EQ(coil.is_domain_id(4), -1);
    EXPECT_EQ(coil.is_domain_id(5), 0);

    // A voltage source answers by face membership even with reference faces.
    fem_Source voltage(2);
    fill(voltage, "Voltage",
         R"j({"value": 1, "geo_id_pos": [3], "geo_id_neg": [4], "geo_id": [5]})j");
    // Face 4 is listed as negative yet gives 1, because the kind of source decides whether the
    // sign counts.
    EXPECT_EQ(voltage.is_domain_id(4), 1);
    EXPECT_EQ(voltage.is_domain_id(5), 1);
    EXPECT_EQ(voltage.is_domain_id(6), 0);
}

TEST(FemSource, SettersStoreWhatTheAccessorsRead)
{
    fem_Source source(2);
    // Only the sign of the input is kept, and zero counts as negative.
    const double directions[][2] = {{2.5, 1}, {0.0, -1}, {-3.0, -1}};
    for (const auto& d : directions) {
        source.set_direction(d[0]);
        EXPECT_EQ(source.s_direction(), d[1]) << d[0];
    }
    // The group id keeps the low 16 bits, so a larger number wraps around.
    source.set_group_id(70000); // 70000 - 65536 = 4464
    EXPECT_EQ(source.group_id(), 4464);

    source.set_value(1, 2.5);
    // Components run from 0 to 2. Writes to 3 and -1 are ignored, and the neighbouring components
    // must still read zero afterwards.
    source.set_value(3, 9.0);
    source.set_value(-1, 9.0);
    EXPECT_EQ(source.value(0), 0.0);
    EXPECT_EQ(source.value(1), 2.5);
    EXPECT_EQ(source.value(2), 0.0);

    const double pos[3] = {1.0, 2.0, 3.0};
    source.update_time_space(0.5, pos);
    // A null position updates the time alone and keeps the last coordinates.
    source.update_time_space(0.75, nullptr);
    EXPECT_EQ(source.time, 0.75);
    EXPECT_EQ(source.pos_x, 1.0);
    EXPECT_EQ(source.pos_y, 2.0);
    EXPECT_EQ(source.pos_z, 3.0);
}

TEST(FemSource, LocalEvaluationWithPhase)
{
    // A marker value for the second output, to show when local_evaluation leaves it unwritten.
    constexpr double kUntouched = -99.0;
    fem_Source source(2);
    source.set_value(10.0);

    double out[2] = {0.0, kUntouched};
    source.local_evaluation(314.159, 0.0, out);
    EXPECT_EQ(out[0], 10.0); // no phase: the value itself
    EXPECT_EQ(out[1], kUntouched);

    source.phase_flag = true;
    source.phase_deg = 90.0;
    // 10 cos(pi/2) is 6e-16 in doubles; 1e-12 allows that rounding only.
    source.local_evaluation(314.159, 0.0, out);
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_EQ(out[1], kUntouched);

    // A negative first argument asks for the two parts of the phasor instead of an instantaneous
    // value: 10 cos 90° = 0 goes to the first output and 10 sin 90° = 10 to the second.
    source.local_evaluation(-1.0, 0.0, out);
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(out[1], 10.0);

    // The instantaneous value at t uses omega t + p; the stored time is not used.
    source.phase_deg = 60.0;
    source.update_time_space(5.0, nullptr);
    // Here omega t = 100 * 0.01 = 1 and 60° is pi / 3, so the result is 10 cos(2.047), about
    // -4.59. The stored time of 5 would give a different angle.
    source.local_evaluation(100.0, 0.01, out);
    EXPECT_DOUBLE_EQ(out[0], 10.0 * std::cos(1.0 + std::numbers::pi / 3.0));
}

TEST(FemSource, ExpressionFollowsTimeAndPosition)
{
    fem_Source source(2);
    fill(source, "Current", R"j({"v_type": "expression", "value": "2*t + x", "geo_id": 1})j");
    ASSERT_TRUE(source.is_expr());
    ASSERT_EQ(source.compile_expressions_initial(), 0) << source.error_message();

    const double pos[3] = {3.0, 0.0, 0.0};
    source.update_time_space(0.5, pos);
    // 2 * 0.5 + 3 = 4. After the next update x is still 3, since no position is passed, and the
    // result is 2 * 2 + 3 = 7.
    EXPECT_DOUBLE_EQ(source.value(), 4.0);
    source.update_time_space(2.0, nullptr);
    EXPECT_DOUBLE_EQ(source.value(), 7.0);

    double out[2] = {0.0, 0.0};
    // The time argument is 0, but the expression uses the stored time 2 and still gives 7.
    source.local_evaluation(0.0, 0.0, out);
    EXPECT_DOUBLE_EQ(out[0], 7.0);
    // Stores the present result of the expression, which s_value() then returns.
    source.update_exp_s();
    EXPECT_DOUBLE_EQ(source.s_value(), 7.0);

    // A new text is compiled against the same variables.
    source.set_exp_s_string("3*t");
    EXPECT_EQ(source.exp_s_string(), "3*t");
    // 3 * 2 = 6 at the stored time, with no further call to compile_expressions_initial.
    EXPECT_DOUBLE_EQ(source.value(), 6.0);
}

TEST(FemSource, VectorExpressionComponents)
{
    fem_Source magnet(3);
    fill(magnet, "PermanentMagnet",
         R"j({"v_type": "vector expression", "value": ["x", "2*y", "t*z"]})j");
    ASSERT_EQ(magnet.compile_expressions_initial(), 0) << magnet.error_message();
    const double pos[3] = {1.0, 3.0, 4.0};
    magnet.update_time_space(0.5, pos);
    EXPECT_DOUBLE_EQ(magnet.value(0), 1.0);
    EXPECT_DOUBLE_EQ(magnet.value(1), 6.0);
    EXPECT_DOUBLE_EQ(magnet.value(2), 2.0);
    // Without an index, value() gives the length of the vector: 1 + 36 + 4 = 41 under the root.
    EXPECT_DOUBLE_EQ(magnet.value(), std::sqrt(41.0));
}

TEST(FemSource, ExpressionThatDoesNotCompileIsReported)
{
    fem_Source source(2);
    fill(source, "Current", R"j({"v_type": "expression", "value": "2*t +", "geo_id": 1})j");
    // Set before compiling, so that there is a known number to fall back on when the expression
    // cannot be evaluated.
    source.set_value(1.5);
    EXPECT_GT(source.compile_expressions_initial(), 0);
    EXPECT_NE(source.error_message().find("2*t +"), std::string::npos) << source.error_message();
    EXPECT_EQ(source.value(), 1.5); // the stored value stands in
}

TEST(FemSource, CopiesShareArraysAndEvaluateTheirOwnVariables)
{
    fem_Source original(2);
    fill(original, "Current", R"j({"v_type": "expression", "value": "10*t", "name": "I"})j");
    original.local_x = new double[2]{1.0, 2.0};
    ASSERT_EQ(original.compile_expressions_initial(), 0);
    {
        fem_Source copy(original);
        EXPECT_EQ(copy.local_x, original.local_x);
        EXPECT_STREQ(copy.get_name(), "I");
        // The copy compiles for itself so that its expression reads its own time. With t = 1 in
        // the copy and t = 2 in the original the results are 10 and 20; variables shared between
        // them would make both equal.
        ASSERT_EQ(copy.compile_expressions_initial(), 0);
        copy.update_time_space(1.0, nullptr);
        original.update_time_space(2.0, nullptr);
        EXPECT_DOUBLE_EQ(copy.value(), 10.0);
        EXPECT_DOUBLE_EQ(original.value(), 20.0);
    }
    // The copy is gone; the shared array is still the original's.
    EXPECT_EQ(original.local_x[1], 2.0);

    fem_Source assigned(3);
    // The target holds an array that the original lacks. After the assignment the pointer must be
    // null, not left over from the old state.
    assigned.local_y = new double[1]{5.0};
    assigned = original;
    EXPECT_EQ(assigned.local_y, nullptr);
    EXPECT_EQ(assigned.local_x, original.local_x);
    const fem_Source& same = assigned;
    // Releasing the target's arrays before taking over the source's would destroy local_x here, as
    // both sides are one object.
    assigned = same; // self-assignment
    EXPECT_EQ(assigned.local_x[0], 1.0);
}

TEST(FemSourceList, CopiesShareSourcesAndEachIsDeletedOnce)
{
    auto* list = new fem_SourceList;
    list->count = 4;
    // The null entry checks that copying and deleting a list cope with a gap.
    list->sources = {new fem_Source(2), nullptr, new fem_Source(3), new fem_Source(2)};
    list->sources[2]->local_values = new double[3]();
    {
        const fem_SourceList copy(*list);
        EXPECT_EQ(copy.count, 4);
        EXPECT_EQ(copy.sources, list->sources);
    }
    // The copy deleted nothing that the list still holds.
    EXPECT_EQ(list->sources[2]->dimension, 3);

    fem_SourceList other;
    other = *list;
    // The list is on the heap so that it can go while the other one lives on. The sources must
    // survive this and are released with the last list, at the end of the test.
    delete list;
    EXPECT_EQ(other.sources[3]->dimension, 2);
    EXPECT_EQ(other.sources[1], nullptr);
}
