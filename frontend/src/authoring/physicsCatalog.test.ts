import { describe, expect, test } from "vitest";
import {
  authoredFieldUnit,
  baseProblemType,
  coupledPhysics,
  featureLabelKey,
  problemCapabilities,
  problemTypeList,
  scopeLevelOfSource,
  unitsCompatible,
} from "./physicsCatalog";
import { en } from "../i18n/en";

describe("problem capabilities", () => {
  test.each([
    ["ma", 2, null],
    ["ma", undefined, 3],
    ["mp-qms-fvbr", undefined, 2],
    ["mp-qms-fvbr", 3, null],
    ["es", "2", 2],
    ["es", 2, 2],
    ["es", 4, 3],
    ["es", "x", 3],
    ["es", undefined, 3],
    ["nope", 2, null],
  ])("%s at %s", (type, dim, expected) => {
    const record = problemCapabilities(type, dim);
    expect(record?.dimension ?? null).toBe(expected);
  });

  test("records per dimension", () => {
    const es2 = problemCapabilities("es", 2)!;
    expect(es2.boundaryTypes).toEqual(["Dirichlet", "Neumann", "matching_boundary"]);
    expect(problemCapabilities("es", 3)!.boundaryTypes).toContain("floating");
    expect(es2.portTypes).toEqual(["C_Port"]);
    expect(es2.labelKey).toBe("projectDetail.option.problemType.es");
    const ms2 = problemCapabilities("ms", 2)!;
    expect(ms2.verifiedSourceTypes).toEqual(["Current", "Coil2d", "PermanentMagnet"]);
    expect(ms2.circuitTypes).toEqual(["RL"]);
    expect(ms2.motionAxes).toEqual(["translation_x", "translation_y", "rotation_z"]);
    expect(problemCapabilities("mp-ms-elst", 2)!.verifiedSourceTypes).not.toContain("Coil2d");
    expect(problemCapabilities("qmst", 3)!.verifiedSourceTypes).toContain("Voltage");
    expect(problemCapabilities("qms", 3)!.verifiedSourceTypes).not.toContain("Voltage");
    expect(problemCapabilities("hct", 2)!.initialValues).toBe(true);
    expect(problemCapabilities("hcs", 2)!.initialValues).toBe(false);
    for (const type of ["qes", "pzef"]) {
      const r = problemCapabilities(type)!;
      expect([r.sourceTypes, r.sourceEvidence]).toEqual([[], "unsupported"]);
    }
    expect(problemCapabilities("es")!.sourceEvidence).toBe("unknown");
  });

  test("the picker list has every type once, at dimension 3 where it exists", () => {
    const list = problemTypeList();
    expect(list).toHaveLength(18);
    expect(list.find((r) => r.value === "mp-qms-fvbr")!.dimension).toBe(2);
    expect(list.find((r) => r.value === "es")!.dimension).toBe(3);
    // The records are shared by every caller: a change to one is refused and does not reach the catalog.
    expect(() => list[0].boundaryTypes.push("x")).toThrow(TypeError);
    expect(() => Object.assign(list[0], { dimension: 2 })).toThrow(TypeError);
    expect(problemCapabilities(list[0].value)!.boundaryTypes).not.toContain("x");
    expect(problemCapabilities(list[0].value)).toBe(list[0]);
  });

  test("every problem type's name is in the dictionary under its label key", () => {
    for (const r of problemTypeList()) expect(en[r.labelKey], r.labelKey).toBeTruthy();
  });
});

test.each([
  ["mp-ms-elst", "ms"],
  ["mp-qms-fvbr", "qms"],
  ["mp-qms-hct", "qms"],
  ["mp-sc-hct", "sc"],
  ["mp-qmst-hct", "qmst"],
  ["hct", "hct"],
])("base type of %s is %s", (type, base) => expect(baseProblemType(type)).toBe(base));

test("coupled physics", () => {
  expect(coupledPhysics({ model: { problem_type: "ms" } })).toBeNull();
  expect(coupledPhysics({ coupling: { kind: "joule_heating" } })).toBe("hct");
  expect(coupledPhysics({ coupling: { kind: "x" }, model: { problem_type: "mp-qms-fvbr" } })).toBe("fvbr");
  expect(coupledPhysics({ coupling: { kind: "x" }, model: { problem_type: "mp-ms-elst" } })).toBe("elst");
});

test.each([
  ["BoundaryCurrent", "boundary"],
  ["SurfaceTraction", "boundary"],
  ["TotalForce", "boundary"],
  ["Current", "domain"],
  ["Heat_Source", "domain"],
])("scope level of %s", (type, level) => expect(scopeLevelOfSource(type)).toBe(level));

test.each([
  ["Current", "ms", 2, "domain", "projectDetail.authored.assignment.currentZ"],
  ["Current", "ms", 3, "domain", "projectDetail.authored.assignment.codecCurrent"],
  ["CurrentDensity", "qms", 2, "boundary", "projectDetail.authored.assignment.boundaryCurrentDensity"],
  ["CurrentDensity", "qms", 2, "domain", "projectDetail.authored.assignment.currentDensityZ"],
  ["Coil2d", "mp-qms-fvbr", "2", "domain", "projectDetail.authored.assignment.windingCurrentZ"],
  ["Dirichlet", "elst", 3, "boundary", "projectDetail.physicsAuthoring.displacement"],
  ["Force", "ma", 3, "domain", "projectDetail.authored.assignment.bodyForce"],
  ["Dirichlet", "pzef", 3, "boundary", "projectDetail.authored.assignment.piezoConstraint"],
  ["Charge", "es", 2, "domain", "projectDetail.authored.assignment.spaceCharge"],
  ["Neumann", "sc", 2, "boundary", "projectDetail.steadyCurrent.currentBoundary"],
  ["Mixed", "hct", 3, "boundary", "projectDetail.thermal.convectionBoundary"],
  ["matching_boundary", "es", 2, "boundary", "projectDetail.authored.assignment.codecMatching"],
  ["floating", "es", 3, "boundary", "projectDetail.electrostatic.floating"],
  ["RL", "ms", 2, "domain", "projectDetail.authored.assignment.codecRLCircuit"],
  ["Dirichlet", "es", 2, "boundary", "projectDetail.authored.assignment.codecDirichlet"],
  ["Whatever", "es", 2, "boundary", null],
])("label key of %s in %s %s-D at %s", (feature, type, dim, level, key) =>
  expect(featureLabelKey(feature, type, dim, level)).toBe(key),
);

describe("units", () => {
  test.each([
    ["kW", "W", true],
    ["degC", "K", true],
    ["deg", "1", true],
    ["mm", "m", true],
    ["ms", "s", true],
    ["GPa", "Pa", true],
    ["Pa", "N", false],
    ["T", "V", false],
    ["furlong", "furlong", false],
    ["toString", "toString", false],
  ])("%s and %s compatible: %s", (a, b, ok) => expect(unitsCompatible(a, b)).toBe(ok));

  test.each([
    ["boundary", "es", "Dirichlet", "value", "V"],
    ["boundary", "sc", "Neumann", "value", "V/m"],
    ["boundary", "hcs", "Mixed", "Mix:Neumann", "W/(m^2*K)"],
    ["boundary", "hct", "Mixed", "Mix:Dirichlet", "K"],
    ["boundary", "elst", "Dirichlet", "z", "m"],
    ["source", "hcs", "Heat_Source", "value", "W/m^3"],
    ["source", "ms", "PermanentMagnet", "value", "A/m"],
    ["initial_value", "hct", "", "value", "K"],
    ["boundary", "ms", "Dirichlet", "value", null],
  ])("unit of %s %s %s.%s", (kind, type, feature, prop, unit) =>
    expect(authoredFieldUnit(kind, type, feature, prop)).toBe(unit),
  );
});

describe("feature labels", () => {
  test("every boundary, source, port and circuit type of every problem type has a dictionary text", () => {
    const missing: string[] = [];
    for (const entry of problemTypeList()) {
      for (const dimension of entry.supportedDimensions) {
        const caps = problemCapabilities(entry.value, dimension)!;
        for (const feature of [...caps.boundaryTypes, ...caps.sourceTypes, ...caps.portTypes, ...caps.circuitTypes]) {
          const key = featureLabelKey(feature, entry.value, dimension);
          if (!key || !Object.hasOwn(en, key)) missing.push(`${entry.value} ${dimension}D ${feature} → ${key}`);
        }
      }
    }
    expect(missing).toEqual([]);
  });
});
