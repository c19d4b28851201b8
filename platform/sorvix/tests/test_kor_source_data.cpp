/*
 * Builds source records from JSON items and checks the values, id sets, unit scaling and name
 * ownership that come out. Most tests go through parsed(), which sets the model dimension and kind
 * before parsing, since both decide how ids are filed and whether values are scaled. The results
 * are then read through the public members and the query methods, with row() fetching distributed
 * values. Refused items are parsed directly on a fresh record instead, so that its defaults can
 * serve as the unchanged state. Expressions are checked as text only; none is compiled here.
 */
#include "KORSourceData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using KORSource::KORSourceData;
using nlohmann::json;

namespace {

// A record of the given kind and dimension filled from `item`; fails the test
// when the item is refused.
KORSourceData parsed(const char* kind, const json& item, int dimension = 2,
                     double unit_scale = 1e-3)
{
    // The dimension has to be in place before parsing: it selects between faces and edges, or
    // volumes and faces, for the ids, and decides whether densities are scaled. EXPECT is used
    // because the fatal ASSERT macros cannot be used in a function that returns a value.
    KORSourceData source;
    source.dimension = dimension;
    EXPECT_EQ(source.set_string_type(kind), 0) << kind;
    EXPECT_EQ(source.parsefromJsonSolver(item, unit_scale), 0) << source.error_message();
    return source;
}

std::vector<double> row(const KORSourceData& source, int point)
{
    // The span only views storage inside the record, and std::span has no equality operator, so
    // the row is copied into a vector that the tests can compare. A point without a row gives an
    // empty vector.
    const auto data = source.getData().getRowData(point);
    return {data.begin(), data.end()};
}

} // namespace

TEST(KORSourceData, KindNamesFollowTheKindTable)
{
    const struct {
        const char* name;
        int id;
    } cases[] = {{"Current", 1},         {"Coil2d", 1}, {"Voltage", 2},     {"CurrentDensity", 4},
                 {"PermanentMagnet", 6}, {"Force", 16}, {"TotalForce", 19}, {"MagneticFlux", 20}};
    // "Current" and "Coil2d" both map to id 1, so source_type alone cannot tell the two names
    // apart afterwards.
    for (const auto& c : cases) {
        KORSourceData source;
        EXPECT_EQ(source.set_string_type(c.name), 0) << c.name;
        EXPECT_EQ(source.source_type, c.id) << c.name;
    }
    KORSourceData source;
    EXPECT_EQ(source.set_string_type("Bogus"), 1);
    EXPECT_EQ(source.source_type, 0);
    EXPECT_EQ(source.set_string_type(nullptr), 1);
}

TEST(KORSourceData, TwoDimensionalDomainCurrent)
{
    const KORSourceData s =
        parsed("Current", json::parse(R"j({"name": "I1", "value": 5.0, "v_type": "scalar const",
        "phase": 30, "geo_type": "d", "geo_id": 4, "direction": -1, "num_turns": 10})j"));
    EXPECT_EQ(s.source_type, 1);
    EXPECT_STREQ(s.source_name, "I1");
    EXPECT_EQ(s.scalar_value, 5.0);
    // A constant ignores the time. The argument must be a double here, because an int would select
    // the overload that returns a vector component.
    EXPECT_EQ(s.value(0.7), 5.0);
    EXPECT_TRUE(s.phase_flag);
    EXPECT_EQ(s.phase_deg, 30.0);
    EXPECT_EQ(s.direction_code, -1);
    EXPECT_EQ(s.turns, 10);
    EXPECT_EQ(s.value_type(), 0);
    EXPECT_FALSE(s.expr_flag);
    EXPECT_FALSE(s.is_terminal());
    // In a 2-D model a "d" id is a domain, which means a face, so 4 lands in the face set and the
    // edge set stays empty.
    EXPECT_EQ(s.head_face_id(), 4);
    EXPECT_EQ(s.head_edge_id(), -1);
    EXPECT_TRUE(s.is_src_face_id(4));
    EXPECT_FALSE(s.is_src_face_id(5));
    EXPECT_EQ(s.length_scale, 1e-3);
}

TEST(KORSourceData, CurrentOnPanelsIsATerminal)
{
    const KORSourceData s2 =
        parsed("Current", json::parse(R"j({"value": 1, "geo_type": "p", "geo_id": 7})j"));
    // A 2-D "p" id is filed as an edge and makes the source a terminal, yet no terminal pair is
    // created; pairs appear in the 3-D record below.
    EXPECT_TRUE(s2.is_terminal());
    EXPECT_EQ(s2.head_edge_id(), 7);
    EXPECT_EQ(s2.io_pairs, 0);

    // In 3-D each "geo_id" face opens its own pair: [12, 13] gives two pairs and two sub-groups,
    // with input_face(0) being 12 and input_face(1) being 13. The single "dom_id" 5 is the input
    // domain.
    const KORSourceData s3 =
        parsed("Current", json::parse(R"j({"value": 2, "v_type": "scalar const", "phase": 0,
        "dom_id": 5, "geo_type": "p", "geo_id": [12, 13], "direction": -1})j"),
               3);
    EXPECT_TRUE(s3.is_terminal());
    EXPECT_EQ(s3.head_face_id(), 12);
    EXPECT_EQ(s3.head_domain_id(), 5);
    EXPECT_EQ(s3.panel_domain_id, 5);
    EXPECT_EQ(s3.io_pairs, 2);
    EXPECT_EQ(s3.sub_group_count, 2);
    EXPECT_EQ(s3.input_face(1), 13);
    EXPECT_EQ(s3.input_domain(0), 5);
    // The item lists input faces only, so the output side of a valid pair reads -1, the same
    // answer as an index outside 0..1.
    EXPECT_EQ(s3.output_face(0), -1);
    EXPECT_EQ(s3.input_face(2), -1);
    EXPECT_EQ(s3.input_face(-1), -1);
}

// A "dom_id" list gives each pair its own conductor; one "dom_id" serves
// every pair.
TEST(KORSourceData, DomainListGivesEachPairItsConductor)
{
    const KORSourceData s = parsed("Voltage", json::parse(R"j({"value": 1, "geo_type": "p",
        "geo_id": [5, 6, 9], "dom_id": [1, 3, 4], "connection_type": 0})j"),
                                   3);
    EXPECT_EQ(s.sub_group_count, 3);
    // With a list, the panel domain is its first entry, while the pairs below take the entries by
    // position: face 5 with domain 1, 6 with 3, 9 with 4.
    EXPECT_EQ(s.panel_domain_id, 1);
    const int faces[] = {5, 6, 9}, domains[] = {1, 3, 4};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(s.input_face(j), faces[j]) << j;
        EXPECT_EQ(s.input_domain(j), domains[j]) << j;
        EXPECT_TRUE(s.is_src_domain_id(domains[j])) << j;
    }
}

TEST(KORSourceData, SubGroupIdsAreSetWithinRangeAndReset)
{
    // Three faces give three pairs, so sub-group indices 0, 1 and 2 are valid and 3 is the first
    // one out of range.
    KORSourceData s = parsed("Current", json::parse(R"j({"value": 1, "dom_id": 2, "geo_type": "p",
        "geo_id": [3, 4, 5]})j"),
                             3);
    EXPECT_EQ(s.sub_group_id(0), -1);
    s.set_sub_group_id(1, 7);
    s.set_sub_group_id(3, 9);  // beyond the pairs: ignored
    s.set_sub_group_id(-1, 9); // ignored
    EXPECT_EQ(s.sub_group_id(1), 7);
    // Reading past the end gives -1 as well, so the ignored write of 9 did not enlarge the list.
    EXPECT_EQ(s.sub_group_id(3), -1);
    s.sub_group_id_initial();
    EXPECT_EQ(s.sub_group_id(1), -1);
}

TEST(KORSourceData, Coil2dHasReferenceFacesOnBothSides)
{
    const KORSourceData s =
        parsed("Coil2d", json::parse(R"j({"value": 100, "v_type": "scalar const",
        "geo_type": "d", "geo_id_pos": [3], "geo_id_neg": [8, 9], "num_turns": 50})j"));
    EXPECT_EQ(s.source_type, 1);
    // The sizes count each side separately, but both sides also enter the ordinary face set. That
    // is why face 8, a negative one, still answers to is_src_face_id(), and why the head is 3, the
    // first positive face.
    EXPECT_EQ(s.ref_faces_positive_size(), 1);
    EXPECT_EQ(s.ref_faces_negative_size(), 2);
    EXPECT_TRUE(s.is_face_pos_id(3));
    EXPECT_FALSE(s.is_face_pos_id(8));
    EXPECT_TRUE(s.is_face_neg_id(9));
    EXPECT_TRUE(s.is_src_face_id(8));
    EXPECT_EQ(s.head_face_id(), 3);
    // A two-sided coil counts as a terminal even with "geo_type" "d", unlike the plain domain
    // current tested earlier.
    EXPECT_TRUE(s.is_terminal());
}

TEST(KORSourceData, ExpressionItemKeepsItsTextUntilCompiled)
{
    const KORSourceData s = parsed("Voltage", json::parse(R"j({"value": "10*sin(2*pi*50*t)",
        "v_type": "expression", "geo_type": "d", "geo_id": [1, 2]})j"));
    EXPECT_EQ(s.source_type, 2);
    EXPECT_TRUE(s.expr_flag);
    // The parser marks an expression as time dependent without compiling it.
    EXPECT_TRUE(s.time_dependent_flag);
    EXPECT_EQ(s.value_type(), 1);
    EXPECT_EQ(s.exp_s_string(), "10*sin(2*pi*50*t)");
    EXPECT_FALSE(s.is_compiled());
    EXPECT_EQ(s.value(0.0), 0.0); // the stored value until compiled
}

TEST(KORSourceData, TableIsInterpolatedLinearlyAndHeldAtItsEnds)
{
    const KORSourceData s = parsed("Current", json::parse(R"j({"v_type": "table",
        "value": [[0, 0], [1, 10], [3, 30]], "geo_id": 1})j"));
    EXPECT_TRUE(s.time_dependent_flag);
    // Pairs of time and expected value. At 0.5 the segment (0, 0) to (1, 10) gives 5; at 2.0,
    // halfway along (1, 10) to (3, 30), the result is 10 + 0.5 * 20 = 20. Times -1 and 5 lie
    // outside the table and take the end values 0 and 30.
    const double cases[][2] = {{-1.0, 0.0}, {0.0, 0.0},  {0.5, 5.0},
                               {2.0, 20.0}, {3.0, 30.0}, {5.0, 30.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(s.value(c[0]), c[1]) << "t = " << c[0];
}

TEST(KORSourceData, DistributionRowsAreFoundByPointId)
{
    // The first number of a row is the point id and the rest are its values. The ids arrive
    // unsorted (7, 2, 9) and the last row is shorter, so the look-up must neither rely on input
    // order nor assume a common row length.
    const KORSourceData s = parsed("Force", json::parse(R"j({"v_type": "distribution",
        "value": [[7, 1, 2, 3], [2, 4, 5, 6], [9, 0.5]]})j"),
                                   3);
    EXPECT_EQ(s.value_type(), 5);
    EXPECT_EQ(s.getData().numRows(), 3);
    EXPECT_EQ(row(s, 7), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(row(s, 2), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(row(s, 9), (std::vector<double>{0.5}));
    EXPECT_TRUE(row(s, 99).empty());
}

TEST(KORSourceData, VectorAndComplexValues)
{
    const KORSourceData magnet =
        parsed("PermanentMagnet", json::parse(R"j({"value": [3, 4], "v_type": "vector const",
        "coordinate_type": "Cylindrical", "geo_id": [2]})j"),
               3);
    EXPECT_EQ(magnet.value(0), 3.0);
    EXPECT_EQ(magnet.value(1), 4.0);
    // Only two components were given; the third keeps 0, and the indices 3 and -1 return 0 instead
    // of reading outside the array.
    EXPECT_EQ(magnet.value(2), 0.0);
    EXPECT_EQ(magnet.value(3), 0.0);
    EXPECT_EQ(magnet.value(-1), 0.0);
    EXPECT_EQ(magnet.coord_system, 1);
    // For a vector, scalar_value holds the magnitude: sqrt(3*3 + 4*4) = 5.
    EXPECT_DOUBLE_EQ(magnet.scalar_value, 5.0);

    // 3 + 3i: amplitude 3 sqrt 2 at 45 degrees, added to the given phase.
    const KORSourceData phasor = parsed("Voltage", json::parse(R"j({"value": {"real": 3, "imag": 3},
        "v_type": "complex", "phase": 10, "geo_id": 1})j"));
    EXPECT_DOUBLE_EQ(phasor.value(0.0), 3.0 * std::sqrt(2.0));
    EXPECT_TRUE(phasor.phase_flag);
    // The angle of the complex value is added to the item's phase and does not replace it: 10 + 45
    // = 55.
    EXPECT_DOUBLE_EQ(phasor.phase_deg, 55.0);
}

TEST(KORSourceData, TwoDimensionalDensitiesAreStoredPerModelUnit)
{
    // SI values in the item; a 2-D record holds a domain J in A/unit^2, a
    // magnetisation in A/unit, a traction times s^2 and a body force times
    // s^3; a 3-D record and every other kind keep SI.
    const struct {
        // Some rows worked out: 1e6 in mm becomes 1e6 * (1e-3)^2 = 1, and in cm 1e6 * (1e-2)^2 =
        // 100. The phasor has magnitude 5e6 and so gives 5. The magnet's second component is -6e5
        // * 1e-3 = -600, and the body force -7.8e4 * (1e-3)^3 = -7.8e-5. The same current density
        // on edges stays at 1e6, so the geometry type matters as well as the kind.
        const char* name;
        const char* kind;
        const char* item;
        int dimension;
        double unit_scale; // metres per model unit
        int component;     // -1: value(0.0), else value(component)
        double expected;
    } cases[] = {
        {"J in mm", "CurrentDensity",
         R"j({"value": 1e6, "v_type": "scalar const", "geo_type": "d", "geo_id": 2})j", 2, 1e-3, -1,
         1.0},
        {"J in cm", "CurrentDensity", R"j({"value": 1e6, "geo_type": "d", "geo_id": 2})j", 2, 1e-2,
         -1, 100.0},
        {"J in m", "CurrentDensity", R"j({"value": 1e6, "geo_type": "d", "geo_id": 2})j", 2, 1.0,
         -1, 1e6},
        {"J on edges", "CurrentDensity", R"j({"value": 1e6, "geo_type": "p", "geo_id": 2})j", 2,
         1e-3, -1, 1e6},
        {"J table", "CurrentDensity",
         R"j({"v_type": "table", "value": [[0, 0], [1, 2e6]], "geo_id": 2})j", 2, 1e-3, -1, 0.0},
        {"J phasor", "CurrentDensity",
         R"j({"v_type": "complex", "value": {"real": 3e6, "imag": 4e6}, "geo_id": 2})j", 2, 1e-3,
         -1, 5.0},
        {"J vector in 3-D", "CurrentDensity",
         R"j({"value": [0, 0, 1e6], "v_type": "vector const", "geo_id": [2]})j", 3, 1e-3, 2, 1e6},
        {"magnet in mm", "PermanentMagnet",
         R"j({"value": [8e5, -6e5], "v_type": "vector const", "geo_id": [2]})j", 2, 1e-3, 1,
         -600.0},
        {"magnet in 3-D", "PermanentMagnet",
         R"j({"value": [0, 0, 8e5], "v_type": "vector const", "geo_id": [2]})j", 3, 1e-3, 2, 8e5},
        {"current in mm", "Current", R"j({"value": 5.0, "geo_type": "d", "geo_id": 2})j", 2, 1e-3,
         -1, 5.0},
        {"traction in mm", "SurfaceTraction",
         R"j({"value": [2e6, -1e6], "v_type": "vector const", "geo_type": "p",
         "geo_id": 2})j",
         2, 1e-3, 1, -1.0},
        {"traction in cm", "SurfaceTraction",
         R"j({"value": [2e6, -1e6], "geo_type": "p", "geo_id": 2})j", 2, 1e-2, 0, 200.0},
        {"traction in 3-D", "SurfaceTraction",
         R"j({"value": [0, 0, 2e6], "geo_type": "p", "geo_id": [2]})j", 3, 1e-3, 2, 2e6},
        {"body force in mm", "Force",
         R"j({"value": [0, -7.8e4], "v_type": "vector const", "geo_id": [2]})j", 2, 1e-3, 1,
         -7.8e-5},
        {"body force in 3-D", "Force", R"j({"value": [0, 0, -7.8e4], "geo_id": [2]})j", 3, 1e-3, 2,
         -7.8e4},
        // The nodal kernels scale these themselves (area sources by s^3, line loads by s^2).
        {"heat source in mm", "Heat_Source", R"j({"value": 1e6, "geo_type": "d", "geo_id": 2})j", 2,
         1e-3, -1, 1e6},
        {"heat flux in mm", "HeatFlux", R"j({"value": 500.0, "geo_type": "p", "geo_id": 2})j", 2,
         1e-3, -1, 500.0},
        {"charge density in mm", "ChargeDensity", R"j({"value": 1e-4, "geo_id": 2})j", 2, 1e-3, -1,
         1e-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KORSourceData s = parsed(c.kind, json::parse(c.item), c.dimension, c.unit_scale);
        // The literal 0.0 picks the overload taking a time and the int component picks the vector
        // one; writing 0 in the first branch would read component 0 instead.
        const double v = c.component < 0 ? s.value(0.0) : s.value(c.component);
        // The tolerance is relative for expected values above 1 and an absolute 1e-12 below that,
        // so 1e6 is allowed an error of 1e-6.
        EXPECT_NEAR(v, c.expected,
                    1e-12 * std::max(1.0, std::fabs(c.expected))); // one product's rounding
    }
    // The table's later row, the magnet's magnitude, the distributed rows.
    const KORSourceData table =
        parsed("CurrentDensity",
               json::parse(R"j({"v_type": "table", "value": [[0, 0], [1, 2e6]], "geo_id": 2})j"));
    // Halfway to the second row the table gives 1e6 in SI units, which is 1 after the factor 1e-6.
    // The table case above reads only time 0, where the value is 0 with or without scaling.
    EXPECT_NEAR(table.value(0.5), 1.0, 1e-12);
    const KORSourceData magnet =
        parsed("PermanentMagnet",
               json::parse(R"j({"value": [8e5, -6e5], "v_type": "vector const", "geo_id": [2]})j"));
    // The magnitude has to agree with the scaled components: sqrt(800^2 + 600^2) = 1000, not the
    // SI value 1e6.
    EXPECT_NEAR(magnet.scalar_value, 1000.0, 1e-9);
    const KORSourceData rows =
        parsed("CurrentDensity",
               json::parse(R"j({"v_type": "distribution", "value": [[3, 1e6, -2e6]]})j"));
    // This check must stop the test on failure, because the next two lines index the row directly.
    ASSERT_EQ(row(rows, 3).size(), 2u);
    EXPECT_NEAR(row(rows, 3)[0], 1.0, 1e-12);
    EXPECT_NEAR(row(rows, 3)[1], -2.0, 1e-12);
}

TEST(KORSourceData, TwoDimensionalExpressionsAreScaledToTheModelUnit)
{
    // An expression has no number to scale at parse time, so the factor is appended to its text.
    // The brackets make it apply to the whole expression; without them a sum would have only its
    // last term scaled.
    const KORSourceData j =
        parsed("CurrentDensity", json::parse(R"j({"value": "1e6*sin(t)", "v_type": "expression",
        "geo_type": "d", "geo_id": 2})j"));
    const std::string text = j.exp_s_string();
    const std::string head = "(1e6*sin(t))*";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    // The factor is compared as a number, not as text, so it may be printed in any form that
    // std::stod reads back as (1e-3)^2 = 1e-6.
    EXPECT_DOUBLE_EQ(std::stod(text.substr(head.size())), 1e-6);
    // The same item in 3-D, and a kind without a length, keep their text.
    EXPECT_EQ(parsed("CurrentDensity",
                     json::parse(R"j({"value": "1e6*sin(t)", "v_type": "expression",
        "geo_id": [2]})j"),
                     3)
                  .exp_s_string(),
              "1e6*sin(t)");
    EXPECT_EQ(
        parsed("Voltage", json::parse(R"j({"value": "2*t", "v_type": "expression", "geo_id": 1})j"))
            .exp_s_string(),
        "2*t");
}

TEST(KORSourceData, MalformedItemsAreRefusedAndChangeNothing)
{
    // Two near-identical rows take different paths: 1e12 is a floating-point number to the JSON
    // library and is refused as not an integer, while 99999999999 is an integer that does not fit
    // an int. In the last two rows "dom_id" is a list, and a list must match the "geo_id" count
    // even when it is empty or there is only one id.
    const struct {
        const char* kind;
        const char* item;
        const char* message;
    } cases[] = {
        {"Current", "[1, 2]", "must be an object"},
        {"Bogus", R"j({"value": 1})j", "source kind is unknown"},
        {"Current", R"j({"v_type": "scalar const"})j", "\"value\" is missing"},
        {"Current", R"j({"value": "abc", "v_type": "scalar const"})j", "expected a number"},
        {"Current", R"j({"value": 1, "v_type": "sometimes"})j", "unknown value kind"},
        {"Current", R"j({"value": 1, "geo_id": 1.5})j", "not an integer"},
        {"Current", R"j({"value": 1, "geo_id": ["a"]})j", "expected an integer"},
        {"Current", R"j({"value": 1, "geo_type": "q", "geo_id": 1})j", "expected \"d\" or \"p\""},
        {"Current", R"j({"value": 1, "num_turns": 1e12})j", "not an integer"},
        {"Current", R"j({"value": 1, "num_turns": 99999999999})j", "out of the int range"},
        {"Current", R"j({"value": 1, "name": 5})j", "key \"name\""},
        {"Current", R"j({"v_type": "table", "value": [[0, 1], [2]]})j", "table row"},
        {"Current", R"j({"v_type": "table", "value": [[1, 1], [0, 2]]})j", "must not decrease"},
        {"Force", R"j({"v_type": "distribution", "value": [[1, 2], [1, 3]]})j",
         "more than one row"},
        {"Force", R"j({"v_type": "distribution", "value": [[1]]})j", "distribution row"},
        {"PermanentMagnet", R"j({"v_type": "vector const", "value": [1, 2, 3, 4]})j",
         "1 to 3 components"},
        {"PermanentMagnet", R"j({"value": [1, 2], "coordinate_type": "Polar"})j",
         "unknown coordinate system"},
        {"Current", R"j({"value": null})j", "cannot tell the value kind"},
        {"Voltage", R"j({"value": 1, "geo_type": "p", "geo_id": [5, 6], "dom_id": [1]})j",
         "one domain per \"geo_id\" (2), found 1"},
        {"Voltage", R"j({"value": 1, "geo_type": "p", "geo_id": 5, "dom_id": []})j",
         "one domain per \"geo_id\" (1), found 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        KORSourceData source;
        source.set_string_type(c.kind);
        // Saved after set_string_type(), whose result is left unchecked because "Bogus" is meant
        // to fail. For that row the unchanged kind is 0.
        const int kind = source.source_type;
        // A scale of 1.0 is acceptable to the parser, so a refusal here comes from the item or the
        // kind.
        EXPECT_GT(source.parsefromJsonSolver(json::parse(c.item), 1.0), 0);
        EXPECT_NE(source.error_message().find(c.message), std::string::npos)
            << source.error_message();
        EXPECT_EQ(source.source_type, kind);
        EXPECT_EQ(source.source_name, nullptr);
        EXPECT_EQ(source.scalar_value, 0.0);
        // Several items carry a usable "geo_id" next to the bad key, so an empty face set shows
        // that ids read before the error are not kept either.
        EXPECT_EQ(source.head_face_id(), -1);
    }

    KORSourceData source;
    source.set_string_type("Current");
    // The item itself is acceptable; only the zero length scale causes the refusal.
    EXPECT_GT(source.parsefromJsonSolver(json::parse(R"j({"value": 1})j"), 0.0), 0);
    EXPECT_NE(source.error_message().find("length scale"), std::string::npos);
}

TEST(KORSourceData, CallersNameIsSharedByCopiesAndNeverFreed)
{
    char caller_name[] = "coil A"; // on the stack: freeing it would be caught by the sanitizer
    KORSourceData source;
    source.set_string_type("Current");
    source.source_name = caller_name;
    ASSERT_EQ(source.parsefromJsonSolver(json::parse(R"j({"value": 1})j"), 1.0), 0);
    // An item without "name" leaves the pointer that the caller stored before parsing.
    EXPECT_EQ(source.source_name, caller_name);
    {
        // The inner scope destroys this copy while the original is still in use, so a destructor
        // that freed the shared name would show up here.
        const KORSourceData copy(source);
        EXPECT_EQ(copy.source_name, caller_name);
    }

    // Parsing a "name" replaces the caller's pointer with a string the record owns. From then on a
    // copy needs its own duplicate: equal text at a different address.
    ASSERT_EQ(source.parsefromJsonSolver(json::parse(R"j({"value": 1, "name": "B"})j"), 1.0), 0);
    const KORSourceData copy(source);
    EXPECT_STREQ(copy.source_name, "B");
    EXPECT_NE(copy.source_name, source.source_name);
}
