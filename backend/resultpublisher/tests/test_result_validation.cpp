// The checks on fields, globals, series and supports: one table per check,
// each row one change to a record that passes.
#include "ResultValidation.h"

#include <gtest/gtest.h>

#include <functional>

namespace kor::resultpublisher {
namespace {

// A point field that passes every check: 4 tuples of 3 components make 12 values, all of them
// finite, with an ordered range and the physical role that a renderable field needs.
ManifestField field(const char* name = "B", const char* association = "point")
{
    return {name, association, 3, "float64", 4, 12, 12, {0, 1}, "T", "physical", true};
}

// A series of plain values over a grid of 3 samples from 0 to 1, so samples 1, 2 and 3 lie at 0,
// 0.5 and 1.
ManifestSeries global_series()
{
    ManifestSeries s;
    s.ID = "torque";
    s.Label = "Torque";
    s.Kind = "global_values";
    s.Quantity = "torque";
    s.Parameter = {1, "t", "s", "uniform", 3, {0, 1}};
    // Uses samples 1 and 3 and skips 2: the index counts without gaps, while sample ids only have
    // to rise.
    s.Values = {{0, 1, 0.0, {1}, ""}, {1, 3, 1.0, {2}, ""}};
    return s;
}

// A series of two frames that take both samples of the grid, at 0 and 1. The frames share one
// topology hash, as the fixed policy demands.
ManifestSeries frame_series()
{
    ManifestSeries s;
    s.ID = "flux";
    s.Label = "Flux";
    s.Kind = "field_frames";
    s.Quantity = "flux";
    s.FieldName = "B";
    s.FieldAssociation = "cell";
    s.FieldComponents = 3;
    s.TopologyPolicy = "fixed";
    s.Parameter = {1, "t", "", "equal-spaced", 2, {0, 1}};
    // The first frame has no field range and the second has one, so the passing row also shows
    // that a frame's range is optional.
    s.Frames = {{0, 1, 0.0, "h", {}, "", 0, ""}, {1, 2, 1.0, "h", {0, 2}, "", 0, ""}};
    return s;
}

// A row edits the passing record in place, which keeps each table down to what differs.
template <class T> struct Case {
    const char* name;
    std::function<void(T&)> change;
    const char* error; // "" when the changed record passes
};

TEST(ValidateFields, FieldRules)
{
    // The message tells which check refused a row. With 2 components the field itself is still
    // accepted and only the renderable rule fails, while 0 components is already an invalid field.
    // Names are unique per association and compared after trimming, so " B " clashes with "B" on
    // points, but a cell field "B" does not.
    const Case<std::vector<ManifestField>> cases[] = {
        {"as made", [](auto&) {}, ""},
        {"equal range ends",
         [](auto& f) {
             // Equal ends are a valid range for a field that has one value everywhere; only a
             // falling range is refused.
             f[0].Range = {2, 2};
         },
         ""},
        {"point and cell of one name", [](auto& f) { f.push_back(field("B", "cell")); }, ""},
        {"blank name", [](auto& f) { f[0].Name = "  "; }, "invalid result field \"  \""},
        {"unknown association", [](auto& f) { f[0].Association = "node"; },
         "invalid result field \"B\""},
        {"no components", [](auto& f) { f[0].Components = 0; }, "invalid result field \"B\""},
        {"more finite than values", [](auto& f) { f[0].FiniteValueCount = 13; },
         "invalid result field \"B\""},
        {"unknown role", [](auto& f) { f[0].Role = "debug"; }, "invalid result field \"B\""},
        {"same name after trimming", [](auto& f) { f.push_back(field(" B ")); },
         "duplicate result field \" B \" (point)"},
        {"reversed range",
         [](auto& f) {
             f[0].Range = {3, 2};
         },
         "invalid range for result field \"B\""},
        {"one-number range", [](auto& f) { f[0].Range = {3}; },
         "invalid range for result field \"B\""},
        {"renderable 2 components", [](auto& f) { f[0].Components = 2; },
         "invalid renderable result field \"B\""},
        {"renderable without finite values", [](auto& f) { f[0].FiniteValueCount = 0; },
         "invalid renderable result field \"B\""},
        {"renderable internal", [](auto& f) { f[0].Role = "internal"; },
         "invalid renderable result field \"B\""},
        {"renderable without range", [](auto& f) { f[0].Range.clear(); },
         "invalid renderable result field \"B\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ManifestField> fields{field()};
        // The change gets the whole list and not one field, so that a row can also append a second
        // field.
        c.change(fields);
        // The text of no error is "", which is why passing rows can share this comparison.
        EXPECT_EQ(ValidateFields(fields).text(), c.error);
    }
}

TEST(ValidateGlobals, ValueAndComponentRules)
{
    // Component names must be a known list in a fixed order, with one value per name. Without
    // names exactly one finite value is allowed.
    const Case<ManifestGlobal> cases[] = {
        {"scalar", [](auto&) {}, ""},
        {"x y vector",
         [](auto& g) {
             g.Components = {"x", "y"};
             g.Value = {1, 2};
         },
         ""},
        {"r z vector",
         [](auto& g) {
             g.Components = {"r", "z"};
             g.Value = {1, 2};
         },
         ""},
        {"y x order",
         [](auto& g) {
             // The names are the ones that passed above, merely swapped, so it is the order that
             // fails.
             g.Components = {"y", "x"};
             g.Value = {1, 2};
         },
         "invalid static global \"W\""},
        {"three names two values",
         [](auto& g) {
             g.Components = {"x", "y", "z"};
             g.Value = {1, 2};
         },
         "invalid static global \"W\""},
        {"two values no names",
         [](auto& g) {
             // Two values without names are refused, because nothing says which direction each one
             // belongs to.
             g.Value = {1, 2};
         },
         "invalid static global \"W\""},
        {"no value", [](auto& g) { g.Value.clear(); }, "invalid static global \"W\""},
        {"infinite value", [](auto& g) { g.Value = {1.0 / 0.0}; }, "invalid static global \"W\""},
        {"blank label", [](auto& g) { g.Label = " "; }, "invalid static global \"W\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManifestGlobal g{"W", "Energy", "energy", {1.5}, {}, "J"};
        c.change(g);
        EXPECT_EQ(ValidateGlobals({g}).text(), c.error);
    }
    const ManifestGlobal a{"W", "Energy", "energy", {1}, {}, ""};
    ManifestGlobal b = a;
    // Blanks around an id do not make it a new one. The message quotes "W" without the blanks,
    // unlike the field check, which quotes the name as stored.
    b.ID = " W ";
    EXPECT_EQ(ValidateGlobals({a, b}).text(), "duplicate static global \"W\"");
}

TEST(ValidateSeries, GlobalValueSeries)
{
    // An index must equal its place in the list, and sample ids must rise and stay within the 3
    // samples, so 4 is too far. Sample 3 belongs at 0 + 2 * 0.5 = 1, which is why 0.75 is refused;
    // "sample 1" in that message is the place in the list, not the sample id. A field name of one
    // blank also counts as present, and this kind may not have one.
    const Case<ManifestSeries> cases[] = {
        {"sample ids 1 and 3 of 3", [](auto&) {}, ""},
        {"one value", [](auto& s) { s.Values.pop_back(); },
         "invalid global-value series \"torque\""},
        {"blank field name stored", [](auto& s) { s.FieldName = " "; },
         "invalid global-value series \"torque\""},
        {"with frames", [](auto& s) { s.Frames = frame_series().Frames; },
         "invalid global-value series \"torque\""},
        {"index off", [](auto& s) { s.Values[1].Index = 2; },
         "invalid value 1 in series \"torque\""},
        {"sample not increasing", [](auto& s) { s.Values[1].SampleID = 1; },
         "invalid value 1 in series \"torque\""},
        {"sample past grid", [](auto& s) { s.Values[1].SampleID = 4; },
         "invalid value 1 in series \"torque\""},
        {"grid point missed", [](auto& s) { s.Values[1].ParameterValue = 0.75; },
         "sample 1 has inconsistent parameter value in series \"torque\""},
        {"one sample", [](auto& s) { s.Parameter.NumSamples = 1; },
         "invalid typed series \"torque\""},
        {"empty range",
         [](auto& s) {
             // A parameter range needs a real length, in contrast to a field range, whose ends may
             // be equal.
             s.Parameter.Range = {1, 1};
         },
         "invalid typed series \"torque\""},
        {"parameter id 0", [](auto& s) { s.Parameter.ID = 0; }, "invalid typed series \"torque\""},
        {"unknown sampling", [](auto& s) { s.Parameter.SamplingType = "log"; },
         "invalid typed series \"torque\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManifestSeries s = global_series();
        c.change(s);
        EXPECT_EQ(ValidateSeries(s).text(), c.error);
    }
}

TEST(ValidateSeries, FieldFrameSeries)
{
    // A kind that is not known is reported with the field-frame message, so that text does not
    // prove that the series was of that kind.
    const Case<ManifestSeries> cases[] = {
        {"as made", [](auto&) {}, ""},
        {"per-frame topology",
         [](auto& s) {
             s.TopologyPolicy = "per_frame";
             // The same changed hash is refused in the next row, where the policy is still fixed;
             // only per_frame lets the topology differ between frames.
             s.Frames[1].TopologyHash = "g";
         },
         ""},
        {"fixed topology changes", [](auto& s) { s.Frames[1].TopologyHash = "g"; },
         "inconsistent topology in series \"flux\""},
        {"unknown kind", [](auto& s) { s.Kind = "table"; }, "invalid field-frame series \"flux\""},
        {"one frame", [](auto& s) { s.Frames.pop_back(); }, "invalid field-frame series \"flux\""},
        {"with values", [](auto& s) { s.Values = global_series().Values; },
         "invalid field-frame series \"flux\""},
        {"reversed series range",
         [](auto& s) {
             // This is the range of the whole series; the row after it breaks the range of one
             // frame, which is reported with the frame's place.
             s.FieldRange = {2, 1};
         },
         "invalid field range in series \"flux\""},
        {"reversed frame range",
         [](auto& s) {
             s.Frames[1].FieldRange = {2, 1};
         },
         "invalid field range for frame 1 in series \"flux\""},
        {"blank topology hash", [](auto& s) { s.Frames[0].TopologyHash = ""; },
         "invalid frame 0 in series \"flux\""},
        {"first sample 0", [](auto& s) { s.Frames[0].SampleID = 0; },
         "invalid frame 0 in series \"flux\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManifestSeries s = frame_series();
        c.change(s);
        EXPECT_EQ(ValidateSeries(s).text(), c.error);
    }
}

TEST(ValidateSeries, ParameterToleranceIsRelativeAboveOne)
{
    // Both grids have 3 samples, so sample 2 lies in the middle: at 0.5 here and at 1000 on the
    // next grid.
    const SeriesParameter unit{1, "t", "", "uniform", 3, {0, 1}};    // sample 2 at 0.5
    const SeriesParameter wide{1, "t", "", "uniform", 3, {0, 2000}}; // sample 2 at 1000
    // Near 0.5 an offset of 1e-10 passes and 1e-8 fails. Near 1000 an offset of 0.9e-6 passes,
    // although it is 90 times the one refused here, and 2e-6 fails. The allowed offset thus grows
    // with the value.
    EXPECT_FALSE(validateParameterValue(2, "s", 1, 0.5 + 1e-10, unit));
    EXPECT_TRUE(validateParameterValue(2, "s", 1, 0.5 + 1e-8, unit));
    EXPECT_FALSE(validateParameterValue(2, "s", 1, 1000 + 0.9e-6, wide));
    EXPECT_TRUE(validateParameterValue(2, "s", 1, 1000 + 2e-6, wide));
}

TEST(ValidateSupports, KindDimensionAndIds)
{
    // A boundary has one dimension less than the model: 2 in 3-D and 1 in 2-D. An edge support has
    // dimension 1 and is accepted only in 3-D.
    const ManifestSupport boundary3{"boundary", 2, "facet_refs", {1, 4}, {}};
    const ManifestSupport edge{"edge", 1, "edge_refs", {2}, {}};
    struct SupportCase {
        const char* name;
        std::int64_t dimension;
        std::vector<ManifestSupport> supports;
        const char* error;
    };
    // The bad supports are copies of the good one with one member changed, so each refusal has a
    // single cause.
    ManifestSupport badMarker = boundary3;
    badMarker.Marker = "edge_refs";
    ManifestSupport repeated = boundary3;
    repeated.IDs = {1, 1};
    ManifestSupport zero = boundary3;
    zero.IDs = {0};
    ManifestSupport none = boundary3;
    none.IDs = {};
    // Wrong in every other way too, with dimension 7, an unknown marker and no ids. That it is
    // still reported as a duplicate shows that the check for a repeated kind comes first.
    ManifestSupport secondBoundary{"boundary", 7, "x", {}, {}};
    // An empty id list is an invalid support, whereas a repeated id or an id of 0 is reported as
    // bad region ids. Having no supports at all is fine.
    const SupportCase cases[] = {
        {"3-D boundary and edge", 3, {boundary3, edge}, ""},
        {"2-D boundary", 2, {{"boundary", 1, "facet_refs", {3}, {}}}, ""},
        {"none", 2, {}, ""},
        {"edge in 2-D", 2, {edge}, "edge calculation support is unavailable for dimension 2"},
        {"boundary of wrong dimension", 2, {boundary3}, "invalid calculation support \"boundary\""},
        {"wrong marker", 3, {badMarker}, "invalid calculation support \"boundary\""},
        {"unknown kind",
         3,
         {{"volume", 3, "facet_refs", {1}, {}}},
         "invalid calculation support \"volume\""},
        {"empty ids", 3, {none}, "invalid calculation support \"boundary\""},
        {"repeated id", 3, {repeated}, "invalid region ids for calculation support \"boundary\""},
        {"id 0", 3, {zero}, "invalid region ids for calculation support \"boundary\""},
        {"second boundary",
         3,
         {boundary3, secondBoundary},
         "duplicate calculation support \"boundary\""},
    };
    for (const SupportCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidateSupports(c.dimension, c.supports).text(), c.error);
    }
}

} // namespace
} // namespace kor::resultpublisher
