// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Json } from "./commandEngine";
import {
  canonicalJson,
  componentOptions,
  fieldCandidates,
  namedSelections,
  newEvaluation,
  newExpression,
  operatorOptions,
  recipeIssues,
  recipeOfView,
  sameRecipe,
  scopeOptions,
  sourceOptions,
  supportOptions,
  symbolFor,
  validateEvaluation,
} from "./derivationRecipe";

const caps = (sources: string[]) => [
  { id: "reduction.average", kind: "reduction", operator: "average", source_kinds: sources, supports: ["volume", "surface", "line"] },
  { id: "reduction.maximum", kind: "reduction", operator: "maximum", source_kinds: sources, supports: ["volume", "surface"] },
  { id: "point.value", kind: "point", source_kinds: sources, supports: ["point"] },
  { id: "measurement.geometry", kind: "measurement", operator: "measure", source_kinds: ["canonical_result"], supports: ["volume", "surface", "line"] },
  { id: "measurement.distance", kind: "measurement", operator: "measure", source_kinds: ["canonical_result"], supports: ["distance"] },
];
/** A 3-D result set with two domains, boundary and edge supports, a vector field and two series. */
const SET3: Json = {
  id: "rs",
  dimension: 3,
  domain_ids: [1, 2],
  supports: [
    { kind: "boundary", ids: [10, 11] },
    { kind: "edge", ids: [20] },
  ],
  fields: [
    { name: "B", association: "cell", components: 3, role: "physical", unit: "T" },
    { name: "V", association: "point", components: 1, role: "physical" },
    { name: "mask", association: "cell", components: 1, role: "internal" },
  ],
  series: [
    { id: "fixed", kind: "field_frames", topology_policy: "fixed", field_name: "Bt", field_association: "cell", field_components: 3 },
    { id: "moving", kind: "field_frames", topology_policy: "per_frame", field_name: "Bt", field_association: "cell", field_components: 3 },
  ],
  scope_catalog: {
    selections: [
      { id: "s1", name: "Rotor", support: "volume", scope_kind: "top_domains", ids: [1] },
      { id: "s2", name: "Faces", support: "surface", scope_kind: "boundaries", ids: [10] },
    ],
  },
  analysis_capabilities: caps(["canonical_result", "field_series"]),
};
const SET2: Json = { ...SET3, dimension: 2, supports: [{ kind: "boundary", ids: [1, 2] }], domain_ids: [1] };

const average = (extra: Json = {}): Json => ({ id: "v", label: "avg", kind: "reduction", operator: "average", support: "volume", source: { kind: "canonical_result" }, scope: { kind: "all" }, field: { name: "V", association: "point", component: "scalar" }, ...extra });

describe("recipes", () => {
  it("are the active revision's view and evaluations, compared with sorted keys", () => {
    const view = { derivation: { active_revision: { view: { filters: [{ id: "a", type: "slice" }] }, evaluation_specs: [average()] } } };
    const recipe = recipeOfView(view);
    expect(recipe.view.filters).toEqual([{ id: "a", type: "slice" }]);
    expect(recipe.evaluations).toEqual([average()]);
    recipe.view.filters[0].id = "changed";
    expect(view.derivation.active_revision.view.filters[0].id, "a deep copy").toBe("a");
    expect(recipeOfView({})).toEqual({ view: { filters: [] }, evaluations: [] });
    expect(canonicalJson({ b: 1, a: { d: [1, { f: 2, e: 3 }], c: null } })).toBe('{"a":{"c":null,"d":[1,{"e":3,"f":2}]},"b":1}');
    expect(sameRecipe({ view: { filters: [{ type: "slice", id: "x" }] }, evaluations: [] }, { evaluations: [], view: { filters: [{ id: "x", type: "slice" }] } })).toBe(true);
    expect(sameRecipe({ view: { filters: [{ id: "x" }, { id: "y" }] }, evaluations: [] }, { view: { filters: [{ id: "y" }, { id: "x" }] }, evaluations: [] })).toBe(false);
  });
});

describe("what a result set offers", () => {
  it("supports by kind, operator and source; operators of a support; a distance apart from other measurements", () => {
    expect(supportOptions(average(), SET3)).toEqual(["volume", "surface", "line"]);
    expect(supportOptions(average({ operator: "maximum" }), SET3)).toEqual(["volume", "surface"]);
    expect(supportOptions({ kind: "point", support: "point", source: { kind: "field_series", series_id: "fixed" } }, SET3)).toEqual(["point"]);
    expect(supportOptions({ kind: "measurement", operator: "measure", support: "surface" }, SET3)).toEqual(["volume", "surface", "line"]);
    expect(supportOptions({ kind: "measurement", operator: "measure", support: "distance" }, SET3)).toEqual(["distance"]);
    expect(operatorOptions(average({ support: "line" }), SET3)).toEqual(["average"]);
    expect(operatorOptions(average(), SET3)).toEqual(["average", "maximum"]);
  });

  it.each<[string, string, Json, Json, string[]]>([
    ["distance", "distance", SET3, null, ["all"]],
    ["volume", "volume", SET3, null, ["all", "top_domains"]],
    ["surface in 3-D", "surface", SET3, null, ["boundaries"]],
    ["surface in 2-D", "surface", SET2, null, ["all", "top_domains"]],
    ["line in 3-D", "line", SET3, null, ["edges"]],
    ["line in 2-D", "line", SET2, null, ["boundaries"]],
    ["point in 3-D", "point", SET3, null, ["all", "top_domains", "boundaries", "edges"]],
    ["point on a per-frame series", "point", SET3, SET3.series[1], ["all", "top_domains"]],
  ])("scopes of %s", (_, support, set, series, kinds) => {
    expect(scopeOptions(support, set, series).map((o) => o.kind)).toEqual(kinds);
  });

  it("named selections of the support (any for a point), none for a distance", () => {
    const volume = scopeOptions("volume", SET3);
    expect(namedSelections(average(), SET3, volume).map((s) => s.id)).toEqual(["s1"]);
    expect(namedSelections({ support: "point" }, SET3, scopeOptions("point", SET3)).map((s) => s.id)).toEqual(["s1", "s2"]);
    expect(namedSelections({ support: "distance" }, SET3, scopeOptions("distance", SET3))).toEqual([]);
  });

  it("fields, components and sources", () => {
    expect(fieldCandidates(average(), SET3).map((f) => f.name)).toEqual(["B", "V"]);
    expect(fieldCandidates(average({ source: { kind: "field_series", series_id: "fixed" } }), SET3)).toEqual([{ name: "Bt", association: "cell", components: 3, unit: undefined }]);
    expect(componentOptions({ components: 1 })).toEqual(["scalar"]);
    expect(componentOptions({ components: 2 })).toEqual(["magnitude", "x", "y"]);
    expect(componentOptions({ components: 3 }, true)).toEqual(["magnitude", "vector", "x", "y", "z"]);
    const sources = sourceOptions({ scope: { kind: "boundaries" } }, SET3, SET3.analysis_capabilities[0]);
    expect(sources.map((s) => [s.key, s.enabled, s.reason])).toEqual([
      ["canonical", true, undefined],
      ["series:fixed", true, undefined],
      ["series:moving", false, "lower_dimensional_series_requires_fixed_topology"],
    ]);
  });
});

describe("new evaluations and expressions", () => {
  it("fills a reduction, a point and a distance from their option", () => {
    const [avg, , point] = SET3.analysis_capabilities;
    expect(newEvaluation({ capability: avg, support: "volume" }, SET3, "Average", "e1")).toEqual(average({ id: "e1", label: "Average", field: { name: "B", association: "cell", component: "magnitude" } }));
    expect(newEvaluation({ capability: point, support: "point" }, SET3, "P", "e2", [1, 2, 3])).toMatchObject({ kind: "point", point: [1, 2, 3], scope: { kind: "all" } });
    expect(newEvaluation({ capability: SET3.analysis_capabilities[4], support: "distance" }, SET3, "D", "e3", [1, 2, 3])).toMatchObject({ operator: "measure", points: [[1, 2, 3], [2, 2, 3]] });
    expect(newEvaluation({ capability: avg, support: "surface" }, SET3, "S", "e4").scope).toEqual({ kind: "boundaries", ids: [10, 11] });
  });

  it("makes symbols from field names: B-field is B_field, then B_field_2; a vector column shows its magnitude", () => {
    expect(symbolFor("B-field", [])).toBe("B_field");
    expect(symbolFor("B-field", ["B_field"])).toBe("B_field_2");
    expect(symbolFor("2nd", [])).toBe("nd");
    expect(symbolFor("%%", [])).toBe("field");
    expect(newExpression({ name: "B", association: "cell", components: 3 }, ["f1"])).toEqual({
      id: "f2",
      label: "B",
      text: "magnitude(B)",
      bindings: [{ symbol: "B", field: { name: "B", association: "cell", component: "vector" } }],
    });
    expect(newExpression(null)).toEqual({ id: "f1", label: "Expression", text: "", bindings: [] });
  });
});

describe("evaluation validation", () => {
  const expr = (e: Json) => average({ field: undefined, expressions: [{ id: "f1", label: "x", text: "V", bindings: [{ symbol: "V", field: { name: "V", association: "point", component: "scalar" } }], ...e }] });
  it.each<[string, Json, string | null]>([
    ["a valid reduction", average(), null],
    ["an empty label", average({ label: " " }), "name"],
    ["an operator the result set lacks", average({ operator: "rms" }), "capability"],
    ["a series source the capability refuses", { ...average(), kind: "measurement", operator: "measure", source: { kind: "field_series", series_id: "fixed" } }, "capability"],
    ["a scope kind not offered", average({ scope: { kind: "boundaries", ids: [10] } }), "scope"],
    ["repeated ids", average({ scope: { kind: "top_domains", ids: [1, 1] } }), "scope"],
    ["an id not offered", average({ scope: { kind: "top_domains", ids: [3] } }), "scope"],
    ["a distance without two points", { id: "d", label: "d", kind: "measurement", operator: "measure", support: "distance", scope: { kind: "all" }, points: [[0, 0, 0]] }, "points"],
    ["a measurement ends the checks", { id: "m", label: "m", kind: "measurement", operator: "measure", support: "volume", scope: { kind: "all" } }, null],
    ["a point without a point", { id: "p", label: "p", kind: "point", support: "point", scope: { kind: "all" }, field: { name: "V", association: "point", component: "scalar" } }, "point"],
    ["both field and expressions", expr({}) && { ...expr({}), field: { name: "V", association: "point", component: "scalar" } }, "value"],
    ["neither field nor expressions", average({ field: undefined }), "value"],
    ["a vector component for a reduction", average({ field: { name: "B", association: "cell", component: "vector" } }), "field"],
    ["an unknown field", average({ field: { name: "H", association: "cell", component: "x" } }), "field"],
    ["an expression without text", expr({ text: "" }), "expression"],
    ["a symbol that is no identifier", expr({ bindings: [{ symbol: "2x", constant: { value: 1 } }] }), "binding"],
    ["a repeated symbol", expr({ bindings: [{ symbol: "c", constant: { value: 1 } }, { symbol: "c", constant: { value: 2 } }] }), "binding"],
    ["a vector binding is allowed", expr({ bindings: [{ symbol: "B", field: { name: "B", association: "cell", component: "vector" } }] }), null],
    ["a bound field unknown", expr({ bindings: [{ symbol: "H", field: { name: "H", association: "cell", component: "scalar" } }] }), "field"],
    ["a constant that is not finite", expr({ bindings: [{ symbol: "c", constant: { value: Infinity } }] }), "constant"],
  ])("%s", (_, evaluation, problem) => {
    expect(validateEvaluation(evaluation, SET3)).toBe(problem);
  });
});

describe("recipe issues", () => {
  it("names missing and repeated ids, invalid filters, series scopes without fixed topology and invalid evaluations", () => {
    const moving = average({ id: "m", support: "surface", source: { kind: "field_series", series_id: "moving" }, scope: { kind: "boundaries", ids: [10] }, field: { name: "Bt", association: "cell", component: "x" } });
    const issues = recipeIssues(
      {
        view: { filters: [{ id: "a", type: "slice", normal: [0, 0, 0] }, { id: "a", type: "clip" }, { id: " ", type: "clip" }] },
        evaluations: [average(), moving, average({ id: "x", label: "" })],
      },
      SET3,
    );
    expect(issues).toEqual([
      { code: "atom_id_duplicate", path: "view.filters[1].id", detail: 0 },
      { code: "atom_id_required", path: "view.filters[2].id", detail: null },
      { code: "view_filter_invalid", path: "view.filters[0]", detail: "invalid_normal" },
      { code: "field_series_scope_requires_fixed_topology", path: "evaluations[1].scope", detail: { series_id: "moving", topology_policy: "per_frame", scope_kind: "boundaries" } },
      { code: "evaluation_invalid", path: "evaluations[2]", detail: "name" },
    ]);
  });

  it("caps streamline seeds at 80 on a 2-D result set", () => {
    const stream = { id: "s", type: "streamline", field: "B", seed_radius: 1, n_points: 81 };
    expect(recipeIssues({ view: { filters: [stream] }, evaluations: [] }, SET2)).toEqual([{ code: "view_filter_invalid", path: "view.filters[0]", detail: "invalid_seed_points" }]);
    expect(recipeIssues({ view: { filters: [stream] }, evaluations: [] }, SET3)).toEqual([]);
  });
});
