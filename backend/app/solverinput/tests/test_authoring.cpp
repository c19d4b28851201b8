// The authoring document's decoding and re-encoding, the capability table,
// the seed documents of every capability row, and the rebinding of scopes.
#include "AuthoringCapabilities.h"
#include "AuthoringDocument.h"

#include "JsonText.h"

#include <gtest/gtest.h>

using namespace kor::solverinput;
using kor::json::Value;

namespace {

// The check inside is an EXPECT because ASSERT needs a void function. A malformed literal
// therefore marks the test as failed, but the test still goes on with whatever value the parser
// returned.
Value doc(const std::string& text)
{
    auto r = kor::json::parse(text);
    EXPECT_FALSE(r.err) << r.err.text();
    return r.value;
}

// The first decoding test reads this text member by member, so edits here must be matched there.
// It holds edge values on purpose: nr_sym 0, a null frequency, an unknown top-level key "ignored",
// and one direct scope beside one "all" scope.
const char* kDocument = R"({
  "schema_version": 2, "mode": "mesh_bound", "ignored": {"deep": [1]},
  "model": {"dimension": 2, "problem_type": "ms", "unit": "mm", "nr_sym": 0, "thickness": 1.5},
  "unit_preferences": {"temperature": "K", "time": "s", "frequency": "Hz", "angle": "deg"},
  "solver": {"formulation": {"kind": "primal", "symmetry_axis_coordinates": [0, 0, 0, 1]},
             "linear": {"kind": "direct", "algorithm": "mumps"}, "frequency": null},
  "parameters": [{"id": "p", "name": "p", "kind": "custom", "sampling": {"kind": "uniform", "range": [0, 1], "samples": 3}}],
  "materials": [{"id": "iron", "name": "Iron", "properties": {"mu_r": 1000}}],
  "assignments": {"materials": [{"id": "a1", "material_id": "iron", "scope": {"kind": "direct", "mesh_generation_id": "m-1",
                  "members": [{"region_tag": 1}]}, "domain_flags": {"is_coreloss": false, "is_eddycurrent": true,
                  "is_force": false, "is_stranded": false}}],
                  "boundaries": [], "sources": [{"id": "s1", "feature": "Coil2d", "scope": {"kind": "all"}, "properties": {"value": 2}}],
                  "ports": [], "circuits": [], "motions": [], "initial_values": []},
  "coupling": {"kind": "magnetic_force", "solver": {"formulation": {"kind": "primal"}, "linear": {"kind": "direct", "algorithm": "mumps"}}}
})";

} // namespace

// Spot checks on typed members come first, then a round trip through the encoder. Both parts are
// needed: the two texts compared at the end have each passed the decoder, so a member it lost on
// the first reading would be missing from both and go unnoticed there.
TEST(AuthoringDocument, DecodesTypedRecordsAndReencodes)
{
    const auto d = decodeParamsDocument(doc(kDocument));
    ASSERT_FALSE(d.err) << d.err.text();
    const ParamsAuthoringDocumentV2& p = d.value;
    EXPECT_EQ(p.Model.NrSym, 0); // 0 is a set value
    ASSERT_TRUE(p.Solver.Formulation.SymmetryAxisCoordinates);
    // A null member decodes like an absent one: the optional stays unset.
    EXPECT_FALSE(p.Solver.Frequency);
    // ASSERT rather than EXPECT, because the lines below dereference the optional lists and would
    // be undefined on an unset one.
    ASSERT_TRUE(p.Parameters);
    ASSERT_TRUE(p.Assignments.Materials);
    EXPECT_TRUE(p.Assignments.Materials->at(0).Flags->IsEddycurrent);
    EXPECT_EQ(p.Assignments.Materials->at(0).Scope.Members.at(0).RegionTag, 1);
    // Material properties stay plain JSON, so they are compared as a value with a freshly parsed
    // literal.
    EXPECT_EQ(p.Materials->at(0).Properties, doc(R"({"mu_r": 1000})"));
    ASSERT_TRUE(p.Coupling);
    // Re-encoding and decoding again gives the same document.
    const auto again = decodeParamsDocument(encodeParamsDocument(p));
    ASSERT_FALSE(again.err) << again.err.text();
    EXPECT_EQ(kor::json::to_string(encodeParamsDocument(again.value)),
              kor::json::to_string(encodeParamsDocument(p)));
    // Keys the record does not have are dropped on decoding, nested content included, so they
    // cannot reappear in the encoded text.
    EXPECT_EQ(kor::json::to_string(encodeParamsDocument(p)).find("ignored"), std::string::npos);
}

// A document the round-trip fuzzer found: its tolerance -0e12 (negative
// zero) and its other numbers re-encode into a document that decodes to
// the same bytes.
TEST(AuthoringDocument, NegativeZeroReencodesToTheSameBytes)
{
    // The misspelt keys belong to the input and must stay. Decoding still succeeds because unknown
    // keys are passed over and missing members are no type error. The tolerance sits under a
    // correctly spelt key, so it does reach the typed record.
    const auto d = decodeParamsDocument(doc(
        R"json({"schema_vepsion":2,"mode":"mesh_bound","model":{"dimension":2,"problemYtype":"ms","unit":"mm","nr_sym":1},"unit_preferekind":{"temperature":"K","time":"s","frequency":"Hz","angle":"deg"},"solver":{"formulation":{"kind":"primal"},"linear":{"kind":"iterative","ahirgtolm":"ssorcg","max_iterations":1000,"tolerance":-0e12},"time":{"dt":2,"steps":10}},"parameters":[{"id":"time","name":"time","kind":"time","unit":"s","sampling":{"kind":"uniform","range":[0,20],"sampbbbbbbbbbbbbbbbbbbbbbbbles":11}}],"materials":[{"id":"m","name":"Iron","pvoperties":{"mu_r":1000}}],"assignments":{"materials":[{"id":"a","material_id":"m","scope":{"kiroperty":"mu_r"},"values":[1,2]}]},"requests":[{"id":"r","kind":"field","quantity":"B","target":{"kind":"scope","scope":{"kind":"all"}},"sampAing":{"kind":"sequence","start":1,"end":3},"core]loss_coefficients":{"kh":1,"kc":null}}]}
)json"));
    ASSERT_FALSE(d.err) << d.err.text();
    // Unlike the round trip above, this one goes through text and the parser again, so it also
    // covers how numbers are written and read back.
    const std::string text = kor::json::to_string(encodeParamsDocument(d.value));
    const auto again = decodeParamsDocument(doc(text));
    ASSERT_FALSE(again.err) << again.err.text();
    EXPECT_EQ(kor::json::to_string(encodeParamsDocument(again.value)), text);
}

// Absent content and wrongly typed content are kept apart here. An empty list is set and empty and
// a null list is unset, a difference the document check needs to report a missing collection; a
// value of the wrong type fails the decoding.
TEST(AuthoringDocument, RequiredListsAndTypeErrors)
{
    auto d = decodeParamsDocument(doc(R"({"parameters": []})"));
    ASSERT_FALSE(d.err);
    EXPECT_TRUE(d.value.Parameters && d.value.Parameters->empty());
    d = decodeParamsDocument(doc(R"({"parameters": null})"));
    ASSERT_FALSE(d.err);
    EXPECT_FALSE(d.value.Parameters);
    // One wrong type per text: a string and a fraction where integers belong, a list where a scope
    // object belongs, two coordinates for an origin, and a list as the whole document.
    for (const char* bad : {R"({"schema_version": "2"})", R"({"model": {"dimension": 2.5}})",
                            R"({"assignments": {"materials": [{"scope": []}]}})",
                            R"({"coordinate_systems": [{"origin": [1, 2]}]})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(decodeParamsDocument(doc(bad)).err);
    }
    // The result-control document has its own decoder. The phase is a list here and is kept as
    // JSON, while each coefficient is optional on its own: the null kh stays unset beside kc = 1.
    const auto rc = decodeResultControlDocument(
        doc(R"({"schema_version": 2, "requests": [{"id": "r", "kind": "global",
        "quantity": "Energy", "target": {"kind": "scope", "scope": {"kind": "all"}}, "sampling": {"kind": "static"},
        "phase": [1, 2], "core_loss_coefficients": {"kh": null, "kc": 1}}]})"));
    ASSERT_FALSE(rc.err) << rc.err.text();
    EXPECT_EQ(*rc.value.Requests[0].Phase, doc("[1, 2]"));
    EXPECT_FALSE(rc.value.Requests[0].CoreLossCoefficients_->Kh);
    EXPECT_EQ(rc.value.Requests[0].CoreLossCoefficients_->Kc, 1.0);
}

// Where a whole set is compared, a feature added to that row must be added here as well. The other
// checks ask about single members and tolerate additions.
TEST(AuthoringCapabilities, EffectiveSets)
{
    const physicsCapability* qms = findPhysicsCapability("qms");
    ASSERT_TRUE(qms);
    auto c = effectiveAuthoringCapability(3, *qms);
    EXPECT_EQ(c.Boundaries, (std::set<std::string>{"Dirichlet", "Neumann"}));
    EXPECT_EQ(c.Ports, (std::set<std::string>{"L_Port"}));
    EXPECT_EQ(c.Sources, (std::set<std::string>{"Current", "CurrentDensity", "PermanentMagnet",
                                                "FluxDensity", "Voltage", "Coil"}));
    // The same row gives other sets in the other dimension: 2-D has the matching boundary and
    // loses the port that 3-D offers.
    c = effectiveAuthoringCapability(2, *qms);
    EXPECT_TRUE(c.Boundaries.count("matching_boundary"));
    EXPECT_TRUE(c.Ports.empty());
    const physicsCapability* ms = findPhysicsCapability("ms");
    EXPECT_EQ(effectiveAuthoringCapability(2, *ms).Circuits, (std::set<std::string>{"RL"}));
    EXPECT_TRUE(effectiveAuthoringCapability(3, *ms).Boundaries.count("bem"));
    EXPECT_TRUE(effectiveAuthoringCapability(3, *ms).Circuits.empty());
    // Pins the number of rows, so adding or removing a problem type means changing this number
    // too.
    EXPECT_EQ(physicsCapabilityTable().size(), 18u);
    EXPECT_EQ(sourceEntityLevel("HeatFlux"), "boundary");
    EXPECT_EQ(sourceEntityLevel("Coil"), "domain");
    // Scale and offset lead to the base unit: 2 GPa is 2 · 1e9 Pa, and 0 degC lies at 273.15 K.
    // Units with different offsets still count as compatible when they measure the same quantity,
    // as K and degC do.
    EXPECT_DOUBLE_EQ(findParameterUnit("GPa")->Scale, 1e9);
    EXPECT_EQ(findParameterUnit("degC")->Offset, 273.15);
    EXPECT_TRUE(unitsCompatible(*findParameterUnit("K"), *findParameterUnit("degC")));
    EXPECT_EQ(globalParameterFieldUnit("boundary.hct.Mixed.Mix:Neumann"), "W/(m^2*K)");
    EXPECT_EQ(boundaryExpressionUnit("ma.Dirichlet.z"), "m");
    EXPECT_TRUE(isScanTarget("motion", "reference_point"));
    // The time variable has to stand as a name of its own. In "2*pi*t" it does; in "theta" and
    // "t_0" the letter is part of a longer name and does not count.
    EXPECT_TRUE(expressionUsesTime("sin(2*pi*t)"));
    EXPECT_FALSE(expressionUsesTime("theta + t_0"));
    EXPECT_FALSE(isValidGlobalParameterName("2x"));
}

// Every row is tried in both dimensions, and the expected values are derived from the row's own
// fields. A new row is thus covered without an edit, unless its seed departs from one of the rules
// below.
TEST(SeedDocuments, EveryCapabilityRow)
{
    for (const physicsCapability& entry : physicsCapabilityTable()) {
        for (const std::int64_t dim : {2, 3}) {
            SCOPED_TRACE(entry.ProblemType + " " + std::to_string(dim));
            const auto seed = NewProjectParams(entry.ProblemType, dim);
            // A dimension the row lacks must give an error with exactly this text. The continue is
            // needed because there is no document to decode.
            if (!capabilityAllowsDimension(entry, dim)) {
                ASSERT_TRUE(seed.err);
                EXPECT_EQ(seed.err.text(),
                          "unsupported problem type and dimension: " + entry.ProblemType + " / " +
                              std::to_string(dim) + "D");
                continue;
            }
            ASSERT_FALSE(seed.err) << seed.err.text();
            const auto typed = decodeParamsDocument(seed.value);
            ASSERT_FALSE(typed.err) << typed.err.text();
            const ParamsAuthoringDocumentV2& d = typed.value;
            EXPECT_EQ(d.SchemaVersion, 2);
            EXPECT_EQ(d.Mode, "mesh_bound");
            EXPECT_EQ(d.Model.Dimension, dim);
            EXPECT_EQ(d.Model.ProblemType, entry.ProblemType);
            EXPECT_EQ(d.Model.Unit, "mm");
            EXPECT_EQ(d.Solver.Linear.Algorithm, "ssorcg");
            EXPECT_EQ(d.Solver.Linear.Tolerance, 1e-12);
            // Frequency and time each follow the regime in both directions: a seed that carries a
            // block its regime does not use fails as well.
            EXPECT_EQ(d.Solver.Frequency.has_value(), entry.Regime == "harmonic");
            EXPECT_EQ(d.Solver.Time.has_value(), entry.Regime == "transient");
            if (d.Solver.Time) {
                // In 3-D the time block has an initial value; in 2-D it must be unset.
                EXPECT_EQ(d.Solver.Time->InitialValue.has_value(), dim == 3);
            }
            EXPECT_EQ(d.Solver.Formulation.Kind,
                      entry.ProblemType == "mp-qms-fvbr" ? "both" : "primal");
            const bool coupled = entry.ProblemType.starts_with("mp-");
            EXPECT_EQ(d.Coupling.has_value(), coupled);
            // The dash matters: "mp-qms-hct" ends in "-hct", but the plain code "hct" does not and
            // so is not taken for a coupled heating problem.
            const bool joule = entry.ProblemType.ends_with("-hct");
            if (coupled) {
                EXPECT_EQ(d.Coupling->Kind, joule ? "joule_heating" : "magnetic_force");
            }
            // One initial value is seeded for a thermal row that supports initial values and for
            // each heating coupling; the other seeds have an empty list, which must still be set
            // because it is dereferenced here.
            const bool thermalInitial = (entry.Family == "thermal" && entry.InitialValues) || joule;
            EXPECT_EQ(d.Assignments.InitialValues->size(), thermalInitial ? 1u : 0u);
            // "mp-qms-hct" is named by its code, so it expects a time parameter whatever regime
            // its row states.
            const bool timeParameter =
                entry.Regime == "transient" || entry.ProblemType == "mp-qms-hct";
            EXPECT_EQ(d.Parameters->size(), timeParameter ? 1u : 0u);
            EXPECT_TRUE(d.Materials && d.Materials->empty());
        }
    }
    EXPECT_EQ(NewProjectParams("ma", 2).err.text(),
              "unsupported problem type and dimension: ma / 2D");
    // Counts the members of the raw JSON, because the typed record would hide an extra key. Two
    // members fit the rule above that a 2-D time block has no initial value.
    EXPECT_EQ(
        kor::json::to_string(
            NewProjectParams("hct", 2).value.find("solver")->find("time")->members().size() == 2
                ? Value(true)
                : Value(false)),
        "true");
}

namespace {

// All bindings made here share one geometry generation. Rebinding needs that, since source tags
// are what links the entries of two meshes.
MeshBinding cadBinding(const std::string& generation, std::vector<MeshBindingEntry> entries)
{
    MeshBinding b;
    b.SchemaVersion = 1;
    b.Mode = kModeCADBound;
    b.GeometryGenerationID = "g-000001";
    b.MeshGenerationID = generation;
    b.ModelDimension = 3;
    b.Entries = std::move(entries);
    return b;
}

} // namespace

// A region tag is translated through the source tag at its own level. Domain tag 1 leads to source
// 10 and then to new tag 2, while boundary tag 1 leads to source 30 and then to 7. Using tag 1 at
// both levels shows that the level takes part in the lookup.
TEST(ScopeRebinding, TranslatesWholeScopesOnly)
{
    // Old mesh: domain physical tags 1, 2 for source tags 10, 20; the new
    // mesh numbers them the other way round.
    const MeshBinding old =
        cadBinding("m-1", {{"domain", 10, 1, 1}, {"domain", 20, 2, 2}, {"boundary", 30, 1, 5}});
    const MeshBinding next =
        cadBinding("m-2", {{"domain", 20, 1, 1}, {"domain", 10, 2, 2}, {"boundary", 30, 7, 5}});
    // The entries stay the same as in the old binding, so its tag 1 could be translated; the
    // differing geometry generation is what must prevent it.
    MeshBinding foreign = old;
    foreign.GeometryGenerationID = "g-000009";
    foreign.MeshGenerationID = "m-3";
    // The lambda captures the bindings by reference, which holds as long as it is used inside this
    // test. Any id other than the two known ones is answered as not found.
    const MeshBindingLookup lookup = [&](const std::string& id) {
        if (id == "m-1")
            return BindingLookupResult{old, true, {}};
        if (id == "m-3")
            return BindingLookupResult{foreign, true, {}};
        return BindingLookupResult{{}, false, {}};
    };
    // The note on the first member has to survive the translation. Tag 9 in the first source has
    // no entry in the old binding.
    Value params = doc(R"({"assignments": {
        "materials": [{"scope": {"kind": "direct", "mesh_generation_id": "m-1", "members": [{"region_tag": 1, "note": "x"}, {"region_tag": 2}]}}],
        "boundaries": [{"scope": {"kind": "direct", "mesh_generation_id": "m-1", "members": [{"region_tag": 1}]}}],
        "sources": [{"scope": {"kind": "direct", "mesh_generation_id": "m-1", "members": [{"region_tag": 1}, {"region_tag": 9}]}},
                    {"scope": {"kind": "all"}}, {"scope": {"kind": "direct", "mesh_generation_id": "m-3", "members": [{"region_tag": 1}]}}],
        "initial_values": [{"scope": {"kind": "direct", "mesh_generation_id": "m-1", "members": [{"region_tag": 1}]}}]}})");
    const std::string rc = R"({"requests":[{"target":{"kind":"all_domains"}}],"schema_version":2})";
    const auto r = RebindAuthoringMeshScopes(params, rc, lookup, next);
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value, rc); // untouched, byte for byte
    // The scopes were rebound in place, so the results are read from params itself; the returned
    // value is the result-control text.
    const Value& a = *params.find("assignments");
    // Members keep their places and are not sorted by the new tags: 1, 2 becomes 2, 1.
    EXPECT_EQ(
        kor::json::to_string(*a.find("materials")->items()[0].find("scope")),
        R"({"kind":"direct","members":[{"note":"x","region_tag":2},{"region_tag":1}],"mesh_generation_id":"m-2"})");
    EXPECT_EQ(
        kor::json::to_string(*a.find("boundaries")->items()[0].find("scope")->find("members")),
        R"([{"region_tag":7}])");
    // A member without a unique entry keeps the whole scope; "all", another
    // geometry and initial values are never rebound.
    EXPECT_EQ(a.find("sources")->items()[0].find("scope")->find("mesh_generation_id")->text(),
              "m-1");
    EXPECT_EQ(a.find("sources")->items()[2].find("scope")->find("mesh_generation_id")->text(),
              "m-3");
    // This scope names a tag that a domain or boundary scope could translate; the list it stands
    // in is what excludes it.
    EXPECT_EQ(
        a.find("initial_values")->items()[0].find("scope")->find("mesh_generation_id")->text(),
        "m-1");

    // Domain tag 2 leads to source 20 and then to new tag 1. The params value is an empty object
    // here, so missing assignments must be accepted.
    const std::string scoped =
        R"({"requests":[{"target":{"kind":"scope","scope":{"kind":"direct","mesh_generation_id":"m-1","members":[{"region_tag":2}]}}}]})";
    Value none = Value::map();
    const auto r2 = RebindAuthoringMeshScopes(none, scoped, lookup, next);
    ASSERT_FALSE(r2.err);
    // A text with a rebound scope is written anew with its keys in byte order, so "members" now
    // precedes "mesh_generation_id"; a text without changes comes back as it was.
    EXPECT_EQ(
        r2.value,
        R"({"requests":[{"target":{"kind":"scope","scope":{"kind":"direct","members":[{"region_tag":1}],"mesh_generation_id":"m-2"}}}]})");
    EXPECT_TRUE(RebindAuthoringMeshScopes(none, "{", lookup, next).err);
}
