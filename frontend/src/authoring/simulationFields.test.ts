import { expect, test } from "vitest";
import { combineFields, defaultSimulationName, physicsFieldGroups } from "./simulationFields";

test.each([
  [[], 2, { issue: "empty" }],
  [["ma"], 2, { issue: "fieldDimension" }],
  [["ms"], 2, { problemType: "ms" }],
  [["ms", "elst"], 2, { problemType: "mp-ms-elst" }],
  [["elst", "ms"], 3, { problemType: "mp-ms-elst" }],
  [["sc", "hct"], 2, { issue: "couplingDimension" }],
  [["sc", "hct"], 3, { problemType: "mp-sc-hct" }],
  [["hct", "qmst"], 3, { problemType: "mp-qmst-hct" }],
  [["qms", "fvbr"], 2, { problemType: "mp-qms-fvbr" }],
  [["qms", "fvbr"], 3, { issue: "couplingDimension" }],
  [["ms", "elst", "hct"], 3, { issue: "combination" }],
  [["es", "hcs"], 3, { issue: "combination" }],
])("fields %j in %i-D", (fields, dimension, outcome) => expect(combineFields(fields, dimension as 2 | 3)).toEqual(outcome));

test("fields are the single-physics types by family", () => {
  const groups = physicsFieldGroups();
  expect(groups.map((g) => g.family)).toEqual(["electric", "magnetic", "thermal", "mechanical"]);
  expect(groups[0].fields).toEqual(["es", "qes", "sc"]);
  expect(groups.flatMap((g) => g.fields).some((f) => f.startsWith("mp-"))).toBe(false);
});

test("the default name takes the first free number", () => {
  const taken = ["Electrostatics · 2D · 1", " Electrostatics · 2D · 2 "];
  expect(defaultSimulationName(["Electrostatics"], 2, "Simulation", taken)).toBe("Electrostatics · 2D · 3");
  expect(defaultSimulationName(["Magnetostatics", "Static Mechanics"], 3, "Simulation", [])).toBe("Magnetostatics + Static Mechanics · 3D · 1");
  expect(defaultSimulationName([], 3, "Simulation", [])).toBe("Simulation · 3D · 1");
});
