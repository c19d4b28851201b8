// @vitest-environment node
// The focused region of a selected derived value: which groups its support
// and scope name, when there is none, the cells left outside it, and the
// focus in the render intent's colouring.
import { describe, expect, it } from "vitest";
import { ResultDisplayState } from "../stores/resultDisplay";
import { derivedFocus, focusContextCells, FOCUS_CONTEXT_COLOR, type DerivedFocusFacts } from "./derivedFocus";
import { buildRenderIntent } from "./renderIntent";

const facts = (result: unknown, extra: Partial<DerivedFocusFacts> = {}): DerivedFocusFacts => ({
  selectedType: "derived_value",
  jobId: "j",
  activeResultJobId: "j",
  testFileShown: false,
  result,
  dimension: 3,
  ...extra,
});

describe("derived value focus", () => {
  it.each([
    ["a volume over everything: every domain", { support: "volume", scope: { kind: "all" } }, 3, { prefix: "domain", ids: null }],
    ["a surface of a 2-D result: domains", { support: "surface", scope: { kind: "all" } }, 2, { prefix: "domain", ids: null }],
    ["a surface of a 3-D result: boundaries", { support: "surface", scope: { kind: "all" } }, 3, { prefix: "bc", ids: null }],
    ["a line: edges", { support: "line", scope: { kind: "all" } }, 3, { prefix: "edge", ids: null }],
    ["the scope kind names the groups, ids once each", { support: "surface", scope: { kind: "boundaries", ids: [4, 2, 4] } }, 3, { prefix: "bc", ids: [4, 2] }],
    ["top domains of a surface support", { support: "surface", scope: { kind: "top_domains", ids: [1] } }, 3, { prefix: "domain", ids: [1] }],
    ["an edge scope", { support: "line", scope: { kind: "edges", ids: [7] } }, 3, { prefix: "edge", ids: [7] }],
    ["a field series over domains", { support: "volume", scope: { kind: "top_domains", ids: [2] }, source: { kind: "field_series" } }, 3, { prefix: "domain", ids: [2] }],
    ["a field series over boundaries: none", { support: "surface", scope: { kind: "boundaries", ids: [2] }, source: { kind: "field_series" } }, 3, null],
    ["a point value: none", { support: "point" }, 3, null],
    ["a distance: none", { support: "distance" }, 3, null],
    ["no published result: none", null, 3, null],
  ])("%s", (_name, result, dimension, expected) => {
    expect(derivedFocus(facts(result, { dimension }))).toEqual(expected);
  });

  it("only for a selected derived value of the shown job without a test file", () => {
    const region = { support: "volume", scope: { kind: "all" } };
    expect(derivedFocus(facts(region, { selectedType: "derived_values" }))).toBeNull();
    expect(derivedFocus(facts(region, { activeResultJobId: "other" }))).toBeNull();
    expect(derivedFocus(facts(region, { testFileShown: true }))).toBeNull();
  });

  it("leaves out the focused groups' cells; a focus on no cell of the data gives none", () => {
    const groups = new Map([
      ["domain:1", [0, 1]],
      ["domain:2", [2, 3]],
      ["bc:1", [4]],
    ]);
    expect(focusContextCells(groups, 6, { prefix: "domain", ids: [2] })).toEqual([0, 1, 4, 5]);
    expect(focusContextCells(groups, 6, { prefix: "domain", ids: null })).toEqual([4, 5]);
    expect(focusContextCells(groups, 6, { prefix: "bc", ids: [9] })).toBeNull();
    expect(focusContextCells(groups, 6, { prefix: "edge", ids: null })).toBeNull();
  });

  it("the colouring carries the focus with its context colour; without one it has none", () => {
    const d = new ResultDisplayState();
    d.setData(true, [0, 1, 0, 1, 0, 0]);
    d.setAvailableFields([{ name: "T", arrayName: "T", dataType: "scalar", components: 1, range: [0, 1], unit: "K", description: "T", location: "point" }]);
    d.setRenderLayer("scalarField", true, false);
    const source = { kind: "job_result" as const, mode: "scalar_result", url: "/r", jobId: "j", resourceVersion: "v", artifactId: "a" };
    const focus = { prefix: "domain" as const, ids: [2] };
    expect(buildRenderIntent(d, source, { focus }).coloring).toMatchObject({ kind: "scalar", focus: { prefix: "domain", ids: [2], contextColor: FOCUS_CONTEXT_COLOR } });
    expect(buildRenderIntent(d, source, { focus: null }).coloring).not.toHaveProperty("focus");
  });
});
