// Recipe drafts against result set manifests: one table of drafts, each
// accepted or refused with its exact text; normalisation; sealing.
#include "DerivationRecipe.h"

#include "JsonText.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace kor::derivation {
namespace {

// Both drafts and manifests come through here. A syntax error is recorded with EXPECT rather than
// ASSERT because a fatal assertion returns without a value, which a function that returns one
// cannot do. The caller therefore goes on with whatever value the parser left, and later failures
// in the same case may only be consequences of this one.
json::Value parsed(const std::string& text)
{
    auto v = json::parse(text);
    EXPECT_FALSE(v.err) << v.err.text() << " in " << text;
    return v.value;
}

// A 3-D result: B (point vector), V (point scalar), J (cell vector), the
// domain mask; domains 1 and 2, boundaries 5 and 6, edge 9; a fixed and a
// re-meshed series of B.
const char* const k3D = R"({"dimension": 3, "domain_ids": [1, 2],
  "supports": [{"kind": "boundary", "ids": [5, 6]}, {"kind": "edge", "ids": [9]}],
  "fields": [{"name": "B", "association": "point", "components": 3, "role": "physical"},
             {"name": "V", "association": "point", "components": 1, "role": "physical"},
             {"name": "J", "association": "cell", "components": 3, "role": "physical"},
             {"name": "mask", "association": "cell", "components": 1, "role": "internal"}],
  "series": [{"id": "s1", "kind": "field_frames", "field_name": "B", "field_association": "point",
              "field_components": 3, "topology_policy": "fixed"},
             {"id": "s2", "kind": "field_frames", "field_name": "B", "field_association": "point",
              "field_components": 3, "topology_policy": "per_frame"},
             {"id": "g1", "kind": "global_values"}]})";
// A 2-D result with a boundary support and an edge support it cannot use.
const char* const k2D = R"({"dimension": 2, "domain_ids": [1],
  "supports": [{"kind": "boundary", "ids": [1, 2, 3]}, {"kind": "edge", "ids": [4]}],
  "fields": [{"name": "E", "association": "cell", "components": 3, "role": "physical"},
             {"name": "Mag_E", "association": "point", "components": 1, "role": "physical"}]})";
// Same dimension as k2D but with no edge support, so the two together fix the order of two checks.
// An edge scope here is refused because the kind is unavailable; on k2D, which does publish edge
// 4, it passes that check and is refused for needing a 3D result.
const char* const k2DNoEdge = R"({"dimension": 2, "domain_ids": [1],
  "supports": [{"kind": "boundary", "ids": [1]}],
  "fields": [{"name": "Mag_E", "association": "point", "components": 1, "role": "physical"}]})";

// One row of a verdict table. The draft is a std::string because rows are put together by
// concatenation. The error is compared whole, not searched for a fragment, so a changed word or
// index in a message fails the row.
struct Case {
    const char* name;
    const char* manifest;
    std::string draft; // the body {"view": ..., "evaluations": ...}
    std::string error; // empty: accepted
};

// Takes the inside of the array: filter objects separated by commas, without the brackets. The
// draft has no evaluations member, so the verdict depends on the filters alone.
std::string filters(const std::string& list)
{
    return R"({"view": {"filters": [)" + list + "]}}";
}

// Counterpart for evaluations. The draft has no view, so no filter rule can be the one that
// answers.
std::string evaluations(const std::string& list)
{
    return R"({"evaluations": [)" + list + "]}";
}

// An average of V over all domains of a 3-D result, with fields replaced.
std::string average(const std::string& extra = "", const std::string& scope = R"({"kind": "all"})",
                    const std::string& support = "volume", const std::string& op = "average")
{
    // The operator and support are put between quotes, while scope and extra are pasted in as raw
    // JSON. Extra follows the scope directly, so it must begin with its own comma. The field is
    // not added here: a caller passes kV or another field or expressions member, and an empty
    // extra gives a reduction that names neither.
    return R"({"id": "a", "label": "A", "kind": "reduction", "operator": ")" + op +
           R"(", "support": ")" + support +
           R"(", "source": {"kind": "canonical_result"}, "scope": )" + scope + extra + "}";
}

// Begins with a comma so that it can follow another member, either as the extra of average() or at
// the end of a draft whose closing brace is still to come.
const std::string kV = R"(, "field": {"name": "V", "association": "point", "component": "scalar"})";
// Holds only for the filter at index 0. Rows refused at another index, or for the list as a whole,
// write out their full text.
const std::string kPrefixF = "invalid derivation recipe: view.filters[0].";
const std::string kPrefixE = "invalid derivation recipe: evaluations[0].";

// Joins n copies with commas: "x" three times gives "x,x,x". The copies are identical, ids
// included, so a list built this way also breaks the rule on unique ids. That is what lets the
// rows on list size show which check runs first.
std::string repeated(const std::string& item, int n)
{
    std::string out;
    // The comma goes before every item but the first, since JSON allows none after the last.
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + item;
    return out;
}

// Each draft's verdict against its manifest: accepted, or refused with the exact text.
void expect_verdicts(std::span<const Case> cases)
{
    // A draft that does not decode ends the whole function through ASSERT, and the rows after it
    // are not checked. A wrong verdict is only recorded and the loop goes on, so one run can
    // report several wrong rows.
    for (const Case& c : cases) {
        // Puts the row's name on each failure reported until the end of this iteration; the
        // assertions below would otherwise all point at the same few lines.
        SCOPED_TRACE(c.name);
        // Decoding and validation are separate steps. Every row must get through the decoder even
        // when its content is wrong, as an unknown type "warp" does, because the verdict under
        // test is the validator's. Drafts that the decoder itself must refuse belong in
        // DecodingRefusesUnknownMembers.
        const auto draft = decodeRecipeDraft(parsed(c.draft));
        ASSERT_FALSE(draft.err) << draft.err.text();
        const Error e =
            ValidateRecipeDraft(draft.value.Filters, draft.value.Evaluations, parsed(c.manifest));
        // Covers accepted rows too: for them the expected text is empty, so the text of an absent
        // error has to be empty as well.
        EXPECT_EQ(e.text(), c.error);
        // A refusal must also be recognisable by its error value and not just by its wording. An
        // accepted draft has no error to ask, hence the condition.
        if (e) {
            EXPECT_TRUE(e.is(errInvalidDerivationRecipe()));
        }
    }
}

// Several rows break two rules at once, and the text they expect fixes which one is reported. The
// second filter "c" has the unknown type "x" as well, yet the repeated id is named, so ids are
// compared before types are looked at. Keep such rows doubly wrong when editing them, or they no
// longer pin the order.
TEST(RecipeDraft, FiltersAreAcceptedOrRefusedWithTheExactText)
{
    // One id on each side of the length limit: 128 characters are accepted and 129 refused.
    const std::string id128(128, 'a'), id129(129, 'a');
    // The empty draft passes against an empty manifest, although the same manifest is refused for
    // its missing dimension once there is an evaluation. Blanks are treated by member: the id " c"
    // is refused, while the contour field " V " finds V. The contour levels have a lower bound, as
    // 0 is refused, but 1000000000 is accepted. A seed radius of -1 is refused even when no seed
    // shape is given.
    const Case cases[] = {
        {"empty draft, any manifest", "{}", "{}", ""},
        {"clip without plane", k3D, filters(R"({"id": "c", "type": "clip"})"), ""},
        {"id of 128", k3D, filters(R"({"id": ")" + id128 + R"(", "type": "slice"})"), ""},
        {"id of 129", k3D, filters(R"({"id": ")" + id129 + R"(", "type": "slice"})"),
         kPrefixF + "id must be a stable path-safe identifier"},
        {"id with a leading blank", k3D, filters(R"({"id": " c", "type": "clip"})"),
         kPrefixF + "id must be a stable path-safe identifier"},
        {"id beginning with _", k3D, filters(R"({"id": "_c", "type": "clip"})"),
         kPrefixF + "id must be a stable path-safe identifier"},
        {"id with a slash", k3D, filters(R"({"id": "a/b", "type": "clip"})"),
         kPrefixF + "id must be a stable path-safe identifier"},
        {"repeated id before the type", k3D,
         filters(R"({"id": "c", "type": "clip"}, {"id": "c", "type": "x"})"),
         "invalid derivation recipe: view.filters[1].duplicate id \"c\""},
        {"unknown type", k3D, filters(R"({"id": "c", "type": "warp"})"),
         kPrefixF + "type is unsupported"},
        {"zero normal", k3D, filters(R"({"id": "c", "type": "slice", "normal": [0, 0, 0]})"),
         kPrefixF + "normal must contain three finite numbers and be non-zero"},
        {"normal of two", k3D, filters(R"({"id": "c", "type": "clip", "normal": [1, 0]})"),
         kPrefixF + "normal must contain three finite numbers and be non-zero"},
        {"origin of four", k3D, filters(R"({"id": "c", "type": "clip", "origin": [1, 0, 0, 0]})"),
         kPrefixF + "origin must contain three finite numbers"},
        {"contour of a vector", k3D, filters(R"({"id": "c", "type": "contour", "field": "B"})"),
         kPrefixF + "field is not a published scalar field"},
        {"contour of the internal mask", k3D,
         filters(R"({"id": "c", "type": "contour", "field": "mask"})"),
         kPrefixF + "field is not a published scalar field"},
        {"contour levels 0", k3D,
         filters(R"({"id": "c", "type": "contour", "field": "V", "levels": 0})"),
         kPrefixF + "levels must be positive"},
        {"contour levels large", k3D,
         filters(R"({"id": "c", "type": "contour", "field": " V ", "levels": 1000000000})"), ""},
        {"streamline of a vector", k3D,
         filters(R"({"id": "s", "type": "streamline", "field": "B"})"), ""},
        {"streamline of a scalar", k3D,
         filters(R"({"id": "s", "type": "streamline", "field": "V"})"),
         kPrefixF + "field is not a published vector field"},
        {"circle without normal", k3D,
         filters(
             R"({"id": "s", "type": "streamline", "field": "B", "seed_shape": "circle", "seed_center": [0,0,0],
                     "seed_radius": 1})"),
         kPrefixF + "seed surface requires a center and non-zero normal"},
        {"circle without radius", k3D,
         filters(
             R"({"id": "s", "type": "streamline", "field": "B", "seed_shape": "circle", "seed_center": [0,0,0],
                     "seed_normal": [0,0,1]})"),
         kPrefixF + "seed_radius must be positive"},
        {"rectangle of zero height", k3D,
         filters(R"({"id": "s", "type": "streamline", "field": "B", "seed_shape": "rectangle",
                     "seed_center": [0,0,0], "seed_normal": [0,0,1], "seed_width": 1, "seed_height": 0})"),
         kPrefixF + "seed_width and seed_height must be positive"},
        {"triangle seed", k3D,
         filters(R"({"id": "s", "type": "streamline", "field": "B", "seed_shape": "tri"})"),
         kPrefixF + "seed_shape is unsupported"},
        {"negative radius without shape", k3D,
         filters(R"({"id": "s", "type": "streamline", "field": "B", "seed_radius": -1})"),
         kPrefixF + "seed_radius must be positive"},
        {"2048 seeds", k3D,
         filters(R"({"id": "s", "type": "streamline", "field": "B", "n_points": 2048})"), ""},
        {"2049 seeds", k3D,
         filters(R"({"id": "s", "type": "streamline", "field": "B", "n_points": 2049})"),
         kPrefixF + "n_points must be between 1 and 2048"},
        {"no seed", k3D,
         filters(R"({"id": "s", "type": "streamline", "field": "B", "n_points": 0})"),
         kPrefixF + "n_points must be between 1 and 2048"},
        {"65 filters", k3D, filters(repeated(R"({"id": "c", "type": "clip"})", 65)),
         "invalid derivation recipe: view.filters holds more than 64 filters"},
    };
    // The last row lists 65 filters that all have the id "c". A check of each filter in turn would
    // stop at filters[1] with a duplicate id; the expected text names the limit of 64 instead, so
    // the size of the list is tested before its items.
    expect_verdicts(cases);
}

// Most rows start from a valid evaluation and spoil one thing, so the expected text can come only
// from that. Rows with several faults pin the order of checks: a blank label is reported although
// the source is missing too, and so is an unknown kind.
TEST(RecipeDraft, EvaluationsAreAcceptedOrRefusedWithTheExactText)
{
    // Region 7 listed twice is reported as not present, while region 1 listed twice is reported as
    // not unique, so presence is tested before repetition. With scope "all" the ids are not looked
    // up, and the unknown 77 passes. The support that fits a boundary depends on the dimension:
    // surface in the 3-D result, line in the 2-D one. Series "g1" exists in the manifest but holds
    // global values, so as a field series it counts as unavailable.
    const Case cases[] = {
        {"257 evaluations", k3D, evaluations(repeated(average(kV), 257)),
         "invalid derivation recipe: evaluations holds more than 256 evaluations"},
        {"evaluations without dimension", "{}", evaluations(average(kV)),
         "invalid derivation recipe: ResultSet dimension is unavailable"},
        {"average of V", k3D, evaluations(average(kV)), ""},
        {"blank label", k3D, evaluations(R"({"id": "a", "label": " ", "kind": "point"})"),
         kPrefixE + "id and label are required"},
        {"repeated id", k3D, evaluations(average(kV) + "," + average(kV)),
         "invalid derivation recipe: evaluations[1].id must be unique"},
        {"unknown kind", k3D, evaluations(R"({"id": "a", "label": "A", "kind": "guess"})"),
         kPrefixE + "kind is unsupported"},
        {"unknown source", k3D,
         evaluations(R"({"id": "a", "label": "A", "kind": "point", "source": {"kind": "file"}})"),
         kPrefixE + "source.kind is unsupported"},
        {"series of global values", k3D,
         evaluations(
             R"({"id": "a", "label": "A", "kind": "point", "source": {"kind": "field_series",
                         "series_id": "g1"}})"),
         kPrefixE + "source series \"g1\" is unavailable"},
        {"series id not trimmed", k3D,
         evaluations(
             R"({"id": "a", "label": "A", "kind": "point", "source": {"kind": "field_series",
                         "series_id": " s1"}})"),
         kPrefixE + "source.series_id must be normalized"},
        {"all scope with unknown ids", k3D,
         evaluations(average(kV, R"({"kind": "all", "ids": [77]})")), ""},
        {"domain listed twice", k3D,
         evaluations(average(kV, R"({"kind": "top_domains", "ids": [1, 1]})")),
         kPrefixE + "scope.ids must be unique"},
        {"unknown domain listed twice", k3D,
         evaluations(average(kV, R"({"kind": "top_domains", "ids": [7, 7]})")),
         kPrefixE + "region 7 is not present in scope \"top_domains\""},
        {"empty region list", k3D, evaluations(average(kV, R"({"kind": "top_domains"})")),
         kPrefixE + "scope.ids must be a non-empty array"},
        {"boundaries of 3-D need surface", k3D,
         evaluations(average(kV, R"({"kind": "boundaries", "ids": [5]})", "line")),
         kPrefixE + "support must be surface for this ResultSet and scope"},
        {"boundaries of 2-D are lines", k2D,
         evaluations(
             R"({"id": "a", "label": "A", "kind": "reduction", "operator": "average", "support": "line",
                         "source": {"kind": "canonical_result"}, "scope": {"kind": "boundaries", "ids": [3]},
                         "field": {"name": "Mag_E", "association": "point", "component": "scalar"}})"),
         ""},
        {"edges of a 2-D result", k2D,
         evaluations(
             R"({"id": "a", "label": "A", "kind": "measurement", "operator": "measure", "support": "line",
                         "source": {"kind": "canonical_result"}, "scope": {"kind": "edges", "ids": [4]}})"),
         kPrefixE + "edge scope requires a 3D ResultSet"},
        {"edges of a 2-D result without edges", k2DNoEdge,
         evaluations(
             R"({"id": "a", "label": "A", "kind": "measurement", "operator": "measure", "support": "line",
                         "source": {"kind": "canonical_result"}, "scope": {"kind": "edges", "ids": [4]}})"),
         kPrefixE + "scope kind \"edges\" is unavailable for this ResultSet"},
        {"median", k3D, evaluations(average(kV, R"({"kind": "all"})", "volume", "median")),
         kPrefixE + "reduction operator is unsupported"},
        {"measurement by average", k3D,
         evaluations(
             R"({"id": "a", "label": "A", "kind": "measurement", "operator": "average", "support": "volume",
                         "source": {"kind": "canonical_result"}, "scope": {"kind": "all"}})"),
         kPrefixE + "measurement operator must be measure"},
        {"point with maximum", k3D,
         evaluations(
             R"({"id": "a", "label": "A", "kind": "point", "operator": "maximum", "support": "point",
                         "source": {"kind": "canonical_result"}, "scope": {"kind": "all"}, "point": [0, 0, 0],
                         "field": {"name": "B", "association": "point", "component": "z"}})"),
         ""},
        {"point of two numbers", k3D,
         evaluations(R"({"id": "a", "label": "A", "kind": "point", "support": "point",
                         "source": {"kind": "canonical_result"}, "scope": {"kind": "all"}, "point": [0, 0]})"),
         kPrefixE + "point must contain three finite numbers"},
        {"point over a volume", k3D,
         evaluations(R"({"id": "a", "label": "A", "kind": "point", "support": "volume",
                         "source": {"kind": "canonical_result"}, "scope": {"kind": "all"}})"),
         kPrefixE + "point evaluation requires point support"},
        {"distance without operator", k3D,
         evaluations(R"({"id": "a", "label": "A", "kind": "measurement", "support": "distance",
                         "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
                         "points": [[0,0,0],[1,1,1]]})"),
         kPrefixE + "capability is unavailable for this ResultSet"},
        {"distance over a series", k3D,
         evaluations(R"({"id": "a", "label": "A", "kind": "measurement", "operator": "measure",
                         "support": "distance", "source": {"kind": "field_series", "series_id": "s1"},
                         "scope": {"kind": "all"}, "points": [[0,0,0],[1,1,1]]})"),
         kPrefixE + "capability is unavailable for this ResultSet"},
        {"distance over domains", k3D,
         evaluations(R"({"id": "a", "label": "A", "kind": "measurement", "operator": "measure",
                         "support": "distance", "source": {"kind": "canonical_result"},
                         "scope": {"kind": "top_domains", "ids": [1]}, "points": [[0,0,0],[1,1,1]]})"),
         kPrefixE + "distance measurement requires all scope"},
        {"boundary series re-meshed", k3D,
         evaluations(
             R"({"id": "a", "label": "A", "kind": "reduction", "operator": "maximum", "support": "surface",
                         "source": {"kind": "field_series", "series_id": "s2"},
                         "scope": {"kind": "boundaries", "ids": [5]},
                         "field": {"name": "B", "association": "point", "component": "magnitude"}})"),
         kPrefixE + "lower-dimensional series evaluations require fixed topology"},
        {"series field is the series'", k3D,
         evaluations(
             R"({"id": "a", "label": "A", "kind": "reduction", "operator": "maximum", "support": "volume",
                         "source": {"kind": "field_series", "series_id": "s1"}, "scope": {"kind": "all"})" +
             kV + "}"),
         kPrefixE + "field \"V\" (point) is not published by the selected source"},
        {"field and expressions", k3D,
         evaluations(average(kV + R"(, "expressions": [{"id": "e", "label": "E", "text": "1"}])")),
         kPrefixE + "exactly one field or non-empty expressions array is required"},
        {"vector of the own field", k3D,
         evaluations(
             average(R"(, "field": {"name": "B", "association": "point", "component": "vector"})")),
         kPrefixE + "field \"B\" must select magnitude or a scalar component"},
        {"scalar of a vector", k3D,
         evaluations(
             average(R"(, "field": {"name": "B", "association": "point", "component": "scalar"})")),
         kPrefixE + "field \"B\" is vector-valued"},
        {"magnitude of a scalar", k3D,
         evaluations(average(
             R"(, "field": {"name": "V", "association": "point", "component": "magnitude"})")),
         kPrefixE + "field \"V\" is not vector-valued"},
        {"z of a scalar", k3D,
         evaluations(
             average(R"(, "field": {"name": "V", "association": "point", "component": "z"})")),
         kPrefixE + "field \"V\" has no z component"},
        {"wrong association", k3D,
         evaluations(
             average(R"(, "field": {"name": "J", "association": "point", "component": "x"})")),
         kPrefixE + "field \"J\" (point) is not published by the selected source"},
        {"unknown component", k3D,
         evaluations(
             average(R"(, "field": {"name": "J", "association": "cell", "component": "w"})")),
         kPrefixE + "field component \"w\" is unsupported"},
        {"vector in a binding", k3D,
         evaluations(average(R"(, "expressions": [{"id": "e", "label": "E", "text": "b",
            "bindings": [{"symbol": "b", "field": {"name": "B", "association": "point", "component": "vector"}}]}])")),
         ""},
        {"expression without text", k3D,
         evaluations(average(R"(, "expressions": [{"id": "e", "label": "E", "text": ""}])")),
         kPrefixE + "expressions[0] requires id, label, and text"},
        {"expression id repeated", k3D,
         evaluations(average(R"(, "expressions": [{"id": "e", "label": "E", "text": "1"},
                                                  {"id": "e", "label": "F", "text": "2"}])")),
         kPrefixE + "duplicate expression id \"e\""},
        {"binding without symbol", k3D,
         evaluations(average(R"(, "expressions": [{"id": "e", "label": "E", "text": "1",
                                                   "bindings": [{"constant": {"value": 1}}]}])")),
         kPrefixE + "expressions[0].bindings[0].symbol is required"},
        {"symbol repeated", k3D,
         evaluations(average(R"(, "expressions": [{"id": "e", "label": "E", "text": "k",
            "bindings": [{"symbol": "k", "constant": {"value": 1}}, {"symbol": "k", "constant": {"value": 2}}]}])")),
         kPrefixE + "duplicate binding symbol \"k\""},
        {"binding of both", k3D,
         evaluations(average(R"(, "expressions": [{"id": "e", "label": "E", "text": "k",
            "bindings": [{"symbol": "k", "constant": {"value": 1},
                          "field": {"name": "V", "association": "point", "component": "scalar"}}]}])")),
         kPrefixE + "binding \"k\" must select exactly one field or constant"},
        {"constant without value", k3D,
         evaluations(average(R"(, "expressions": [{"id": "e", "label": "E", "text": "k",
            "bindings": [{"symbol": "k", "constant": {"unit": "m"}}]}])")),
         kPrefixE + "constant binding \"k\" requires a finite value"},
        {"binding of an unknown field", k3D,
         evaluations(average(R"(, "expressions": [{"id": "e", "label": "E", "text": "k",
            "bindings": [{"symbol": "k", "field": {"name": "H", "association": "point", "component": "x"}}]}])")),
         kPrefixE + "binding \"k\": field \"H\" (point) is not published by the selected source"},
        {"selection not trimmed", k3D,
         evaluations(average(
             R"(, "field": {"name": "V ", "association": "point", "component": "scalar"})")),
         kPrefixE + "field selection must be normalized"},
    };
    // The later rows deal with what is evaluated. A series offers just its own field: V is
    // published by the result, but "s1" carries B, so V is refused there. The boundary row on "s2"
    // has a valid region, support and field, which leaves the per-frame topology as the reason.
    // The component "vector" is refused for an evaluation's own field but accepted in a binding,
    // where the expression can still work on it. A binding must hold a field or a constant, not
    // both, and a constant with only a unit is refused.
    expect_verdicts(cases);
}

// Runs one draft through validation twice, before and after normalisation, against the same
// manifest. The validator does not trim ids by itself, so a caller with untrimmed input has to
// normalise first.
TEST(RecipeDraft, NormalizationTrimsTextsOnly)
{
    // Blanks surround every text, down to the nested source, scope origin and field. The decoder
    // keeps them; removing them is left to NormalizeRecipeDraft.
    const auto draft =
        decodeRecipeDraft(parsed(R"({"view": {"filters": [{"id": " c1 ", "type": " clip ",
        "origin": [1, 2, 3], "label": " Cut "}]},
      "evaluations": [{"id": " a ", "label": " A ", "kind": " reduction ", "operator": " average ",
        "support": " volume ", "source": {"kind": " canonical_result "},
        "scope": {"kind": " top_domains ", "ids": [2, 1], "origin": {"kind": " selection ", "label": " L "}},
        "field": {"name": " V ", "association": " point ", "component": " scalar "}}]})"));
    // Must be fatal: the lines below index the first filter and the first evaluation, which may
    // not exist after a failed decode.
    ASSERT_FALSE(draft.err) << draft.err.text();
    // An Error is true when it holds a refusal, so this expects the untrimmed draft to be
    // rejected. The blank before the id "c1" is already enough for that.
    EXPECT_TRUE(ValidateRecipeDraft(draft.value.Filters, draft.value.Evaluations, parsed(k3D)));
    const RecipeDraft n = NormalizeRecipeDraft(draft.value.Filters, draft.value.Evaluations);
    // False means accepted. The domains are listed as 2, 1 while the manifest has 1, 2, so their
    // order does not matter to the validator.
    EXPECT_FALSE(ValidateRecipeDraft(n.Filters, n.Evaluations, parsed(k3D)));
    // Comparing the serialised text covers the order of members and the absence of unset ones as
    // well as the values: no normal was given, and none is written, not even as null.
    EXPECT_EQ(json::to_string(viewFilterJSON(n.Filters[0])),
              R"({"id":"c1","type":"clip","origin":[1,2,3],"label":"Cut"})");
    // The ids stay in the order 2, 1: normalisation neither sorts them nor touches other numbers.
    // The label inside the scope's origin is trimmed like those at the top.
    EXPECT_EQ(json::to_string(evaluationJSON(n.Evaluations[0])),
              R"({"id":"a","label":"A","kind":"reduction","operator":"average","support":"volume",)"
              R"("source":{"kind":"canonical_result"},"scope":{"kind":"top_domains","ids":[2,1],)"
              R"("origin":{"kind":"selection","label":"L"}},)"
              R"("field":{"name":"V","association":"point","component":"scalar"}})");
    EXPECT_EQ(draft.value.Filters[0].ID, " c1 ") << "the input is not changed";
}

// Sealing turns a recipe into one exact text that can be hashed, so differences in layout must
// vanish while the content and its order stay.
TEST(RecipeDraft, SealingIsStableAndNeedsAnObject)
{
    // The normal is written with 1.0 here and must come out as 1, so the spelling of a number in
    // the draft does not reach the sealed text.
    const auto draft =
        decodeRecipeDraft(parsed(filters(R"({"id": "c", "type": "clip", "normal": [0, 0, 1.0]})")));
    ASSERT_FALSE(draft.err);
    // The projection is passed as JSON text. This one has blanks around and inside it; the next
    // call passes the same members without them.
    const auto first =
        MarshalRecipe(draft.value.Filters, draft.value.Evaluations, R"( {"b": 1, "a": [true]} )");
    const auto second =
        MarshalRecipe(draft.value.Filters, draft.value.Evaluations, R"({"b":1,"a":[true]})");
    ASSERT_FALSE(first.err) << first.err.text();
    // The projection is rewritten compactly but its members keep their order, "b" before "a", and
    // are not sorted. Evaluations appear as an empty array although the draft had none. Any change
    // to this string also changes the hash of the recipe.
    EXPECT_EQ(
        first.value,
        R"({"schema_version":1,"postprocessing":{"b":1,"a":[true]},)"
        R"("view":{"filters":[{"id":"c","type":"clip","normal":[0,0,1]}]},"evaluations":[]})");
    // Equal hashes are what the shared format is for: two projections that differ only in blanks
    // give the same bytes and so the same SHA-256.
    EXPECT_EQ(Sha256::hex_of(first.value), Sha256::hex_of(second.value));

    // A projection made only of blanks counts as not given and is sealed as an empty object. This
    // differs from the text "null", which is refused below.
    const auto empty = MarshalRecipe({}, {}, "  ");
    EXPECT_EQ(empty.value,
              R"({"schema_version":1,"postprocessing":{},"view":{"filters":[]},"evaluations":[]})");
    // The sealed text has to be readable by the strict spec decoder, even with every part empty.
    const auto spec = decodeRecipeSpec(parsed(empty.value));
    ASSERT_FALSE(spec.err);
    EXPECT_EQ(spec.value.SchemaVersion, 1);
    // Valid JSON of the wrong type and the unfinished "{" get the same text, so a caller cannot
    // tell a syntax error from a wrong type by the message.
    for (const char* bad : {"null", "[]", "3", "{", "\"x\""}) {
        const auto refused = MarshalRecipe({}, {}, bad);
        EXPECT_EQ(refused.err.text(),
                  "invalid derivation recipe: postprocessing projection must be an object")
            << bad;
        // Sealing reports the same error value as validation, so a caller can handle both refusals
        // with one test.
        EXPECT_TRUE(refused.err.is(errInvalidDerivationRecipe()));
    }
}

// These drafts fail before any manifest is involved. An unknown member is refused at each depth
// tried here: in a filter, in an evaluation's source and at the top level.
TEST(RecipeDraft, DecodingRefusesUnknownMembers)
{
    // Without "x" this is the plain clip filter that the verdict table accepts, so the extra
    // member is the reason for the refusal.
    EXPECT_TRUE(
        decodeRecipeDraft(parsed(R"({"view": {"filters": [{"id": "c", "type": "clip", "x": 1}]}})"))
            .err);
    // The unknown member sits one level deeper, inside the source. The odd kind "k" is not the
    // decoder's concern: an unknown source kind such as "file" decodes and is left to the
    // validator.
    EXPECT_TRUE(decodeRecipeDraft(
                    parsed(R"({"evaluations": [{"id": "a", "source": {"kind": "k", "y": 1}}]})"))
                    .err);
    // Here the member is known but its value is not a whole number. The fraction is refused, not
    // rounded to 1 or 2.
    EXPECT_TRUE(
        decodeRecipeDraft(parsed(R"({"view": {"filters": [{"id": "c", "levels": 1.5}]}})")).err);
    // An empty array does not excuse an unknown name: the member is refused even though it carries
    // nothing.
    EXPECT_TRUE(decodeRecipeDraft(parsed(R"({"extra": []})")).err);
}

// The id is the given prefix, an underscore and 32 digits.
TEST(RandomID, PrefixAndThirtyTwoHexDigits)
{
    const std::string a = randomID("op"), b = randomID("op");
    // For "op" that makes 2 + 1 + 32 = 35 characters; a longer prefix would change the total.
    EXPECT_EQ(a.size(), 35u);
    // Searching backwards from position 0 can match only at the very start, so this tests for the
    // prefix and nothing later in the string.
    EXPECT_EQ(a.rfind("op_", 0), 0u);
    // The search starts at index 3, just after "op_", because neither "o", "p" nor the underscore
    // is a hex digit. Finding nothing means that the rest is made of digits and lowercase letters
    // a to f; uppercase would fail.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 3), std::string::npos);
    // Two calls with the same prefix must differ, so the digits cannot depend on the prefix alone.
    EXPECT_NE(a, b);
}

} // namespace
} // namespace kor::derivation
