import { describe, expect, it } from "vitest";
import {
  cssColor,
  displacementScale,
  domainMaterialAppearance,
  FLAT_SEED_POINT_MAXIMUM,
  materialAppearance,
  materialOwnership,
  needsMagneticRule,
  newFilter,
  seedPointMaximum,
  symmetrySigns,
  validateFilter,
  type DerivedFilter,
} from "./displayRules";

const FIELDS = [
  { name: "Potential", components: 1 },
  { name: "E_Field", components: 3 },
  { name: "Potential", components: 3 },
];
const CUBE = [0, 2, 0, 2, 0, 2];
const FLAT = [0, 4, 0, 3, 0, 0];

describe("derived-view filters", () => {
  it("builds defaults from the bounds and the fields", () => {
    expect(newFilter("slice", "S", "f1", { bounds: CUBE })).toEqual({ id: "f1", type: "slice", label: "S", origin: [1, 1, 1], normal: [0, 0, 1] });
    expect(newFilter("contour", "C", "f2", { fields: FIELDS, selectedFieldName: "E_Field" })).toMatchObject({ field: "Potential", levels: 10 });
    expect(newFilter("streamline", "L", "f3", { fields: FIELDS, selectedFieldName: "Potential", bounds: CUBE })).toEqual({
      id: "f3",
      type: "streamline",
      label: "L",
      field: "E_Field",
      seed_center: [1, 1, 1],
      seed_radius: 0.34641,
      n_points: 20,
      seed_shape: "circle",
      seed_normal: [0, 0, 1],
    });
    expect(newFilter("clip", "K", null).id).toMatch(/^flt-\d+$/);
    expect(newFilter("streamline", "L", "f4").seed_radius).toBe(1);
  });

  it("gives a streamline on flat data no seed shape but its radius, and 80 seed points at most", () => {
    const flat = newFilter("streamline", "L", "f", { fields: FIELDS, bounds: FLAT });
    expect(flat.seed_shape).toBeUndefined();
    expect(flat.seed_radius).toBe(0.5);
    expect(seedPointMaximum(FLAT)).toBe(FLAT_SEED_POINT_MAXIMUM);
    expect(seedPointMaximum(CUBE)).toBe(2048);
    expect(validateFilter({ ...flat, n_points: 81 }, FIELDS, seedPointMaximum(FLAT))).toBe("invalid_seed_points");
  });

  const stream: DerivedFilter = { id: "s", type: "streamline", label: "", field: "E_Field", seed_shape: "circle", seed_normal: [0, 0, 1], seed_radius: 1, n_points: 20 };
  it.each<[string, DerivedFilter, string | null]>([
    ["a valid slice", { id: "a", type: "slice", label: "", normal: [1, 0, 0] }, null],
    ["a slice without normal (default z)", { id: "a", type: "clip", label: "" }, null],
    ["a zero normal", { id: "a", type: "slice", label: "", normal: [0, 0, 0] }, "invalid_normal"],
    ["a valid streamline", stream, null],
    ["a scalar streamline field", { ...stream, field: "Potential" }, "missing_vector_field"],
    ["an unknown streamline field", { ...stream, field: "B" }, "missing_vector_field"],
    ["a non-finite seed centre", { ...stream, seed_center: [0, NaN, 0] }, "invalid_seed_center"],
    ["a zero seed normal", { ...stream, seed_normal: [0, 0, 0] }, "invalid_seed_normal"],
    ["a rectangle of width 0", { ...stream, seed_shape: "rectangle", seed_width: 0, seed_height: 1 }, "invalid_seed_size"],
    ["a valid rectangle", { ...stream, seed_shape: "rectangle", seed_width: 1, seed_height: 2 }, null],
    ["a circle of radius -1", { ...stream, seed_radius: -1 }, "invalid_seed_radius"],
    ["no shape and no radius", { ...stream, seed_shape: undefined, seed_radius: undefined }, "invalid_seed_radius"],
    ["2.5 seed points", { ...stream, n_points: 2.5 }, "invalid_seed_points"],
    ["0 seed points", { ...stream, n_points: 0 }, "invalid_seed_points"],
    ["2049 seed points", { ...stream, n_points: 2049 }, "invalid_seed_points"],
    ["a valid contour (first entry of a repeated name counts)", { id: "c", type: "contour", label: "", field: "Potential", levels: 3 }, null],
    ["a vector contour field", { id: "c", type: "contour", label: "", field: "E_Field", levels: 3 }, "missing_scalar_field"],
    ["2.5 levels", { id: "c", type: "contour", label: "", field: "Potential", levels: 2.5 }, "invalid_levels"],
    ["0 levels", { id: "c", type: "contour", label: "", field: "Potential", levels: 0 }, "invalid_levels"],
  ])("%s", (_, filter, code) => {
    expect(validateFilter(filter, FIELDS)).toBe(code);
  });
});

describe("displacement scale", () => {
  const field = { arrayName: "Mag_Displacement_Field", location: "point" as const, dataType: "vector" as const, range: [0, 7] };
  const resultSet = {
    coordinate_unit: "m",
    canonical: { artifact_id: "a0" },
    fields: [{ name: "Displacement_Field", association: "point", components: 3, unit: "mm", range: [0, 2] }],
    series: [{ kind: "field_frames", field_unit: "um", field_range: [0, 40], frames: [{ resource: { artifact_id: "a1" } }] }],
  };
  const metre = [0, 0.6, 0, 0.8, 0, 0];

  it("scales a displacement in mm on a model in m with maximum 2 mm over a 1 m diagonal by 25", () => {
    const scale = displacementScale(field, resultSet, "a0", metre);
    expect(scale).toMatchObject({ unit: "mm", unitScale: 0.001, maxDisplacement: 2 });
    expect(scale!.autoFactor).toBeCloseTo(25, 12);
  });

  it("takes the unit and maximum of the frame series that holds the artifact", () => {
    const scale = displacementScale(field, resultSet, "a1", metre);
    expect(scale).toMatchObject({ unit: "um", unitScale: 1e-6, maxDisplacement: 40 });
    expect(scale!.autoFactor).toBeCloseTo(0.05 / (40e-6), 6);
  });

  it.each([
    ["a cell field", { ...field, location: "cell" as const }, resultSet],
    ["another field", { ...field, arrayName: "Mag_E_Field" }, resultSet],
    ["a scalar", { ...field, dataType: "scalar" as const }, resultSet],
    ["no result set", field, null],
    ["an unknown unit", field, { ...resultSet, coordinate_unit: "furlong" }],
  ])("is none for %s", (_, f, set) => {
    expect(displacementScale(f, set, "a0", metre)).toBeNull();
  });

  it("gives factor 1 without a maximum displacement", () => {
    const set = { ...resultSet, fields: [{ ...resultSet.fields[0], range: [0, 0] }] };
    expect(displacementScale({ ...field, range: [0, 0] }, set, "a0", metre)!.autoFactor).toBe(1);
  });
});

describe("symmetry signs", () => {
  const state = (normal: number[], magneticRule: "tangent" | "normal" | null = null) => ({ enabled: true, plane: { origin: [0, 0, 0], normal }, magneticRule });

  it("snaps a nearly axial normal and normalises others", () => {
    expect(symmetrySigns(state([0, 0, 0.9999999999999]))!.normal).toEqual([0, 0, 1]);
    expect(symmetrySigns(state([0, -2, 0]))!.normal).toEqual([0, -1, 0]);
    const n = symmetrySigns(state([1, 1, 0]))!.normal;
    expect(n[0]).toBeCloseTo(Math.SQRT1_2, 15);
  });

  it.each([
    ["disabled", { enabled: false, plane: { origin: [0, 0, 0], normal: [1, 0, 0] } }],
    ["without plane", { enabled: true }],
    ["a tiny normal", state([1e-13, 0, 0])],
    ["a non-finite origin", { enabled: true, plane: { origin: [NaN, 0, 0], normal: [1, 0, 0] } }],
  ])("is none %s", (_, s) => {
    expect(symmetrySigns(s)).toBeNull();
  });

  it.each([
    ["tangent", -1, 1, -1, 1],
    ["normal", 1, -1, 1, -1],
    [null, 1, 1, 1, 1],
  ] as const)("rule %s flips the matching vectors and scalars", (rule, b, e, psi, v) => {
    const signs = symmetrySigns(state([1, 0, 0], rule))!;
    expect([signs.vectorSigns.B_Field, signs.vectorSigns.BC, signs.vectorSigns.E_Field, signs.vectorSigns.JC]).toEqual([b, b, e, e]);
    expect([signs.scalarSigns.Magnetic_Scalar_Potential, signs.scalarSigns.Potential]).toEqual([psi, v]);
  });

  it("names the tensor and vector components", () => {
    const signs = symmetrySigns(state([1, 0, 0]))!;
    expect(signs.vectorComponents.Jz).toEqual({ array: "J_Field", component: 2 });
    expect(signs.tensorComponents.Stress_XX).toEqual({ array: "Stress", component: 0 });
    expect(signs.tensorComponents.Strain_ZY).toEqual({ array: "Strain", component: 7 });
  });

  it.each([
    ["Mag_B_Field", true],
    ["Jz", true],
    ["Mag_Potential", true],
    ["Temperature", false],
    ["Stress_XX", false],
  ])("needs a magnetic rule for %s: %s", (name, expected) => {
    expect(needsMagneticRule(name)).toBe(expected);
  });
});

describe("material appearance", () => {
  it.each([
    ["Cu-ETP", "conductor"],
    ["Winding A", "conductor"],
    ["铜排", "conductor"],
    ["Al 6061", "aluminium"],
    ["housing al", "aluminium"],
    ["al_steel", "magnetic"],
    ["steelal", "magnetic"],
    ["NdFeB N42", "magnet"],
    ["Fe-Si", "magnetic"],
    ["硅钢", "magnetic"],
    ["ABS plastic", "plastic"],
    ["Air gap", "ambient"],
    ["真空", "ambient"],
    ["SiC die", "semiconductor"],
    ["FR4 board", "insulator"],
    ["  unknown  ", "fallback"],
  ])("%s looks like %s", (name, kind) => {
    const expected: Record<string, number[]> = {
      conductor: [0.87, 0.55, 0.28],
      aluminium: [0.8, 0.82, 0.85],
      magnet: [0.3, 0.32, 0.36],
      magnetic: [0.55, 0.58, 0.62],
      plastic: [0.78, 0.78, 0.78],
      ambient: [0.72, 0.86, 1],
      semiconductor: [0.32, 0.36, 0.4],
      insulator: [0.72, 0.74, 0.7],
      fallback: [0.6, 0.6, 0.65],
    };
    expect(materialAppearance({ name }).color).toEqual(expected[kind]);
  });

  it("uses the ambient opacity, an explicit visual first and the category next", () => {
    expect(materialAppearance({ name: "air" }).opacity).toBe(0.12);
    expect(materialAppearance({ name: "copper", visual: { color: [255, 0, 510], opacity: 2 } })).toEqual({ color: [1, 0, 1], metalness: 0.5, roughness: 0.5, opacity: 1 });
    expect(materialAppearance({ name: "copper", visual: { color: [0.2, 0.4] } }).color).toEqual([0.87, 0.55, 0.28]);
    expect(materialAppearance({ name: "X", category: "Magnet" }).metalness).toBe(0.8);
    expect(cssColor([1, 0.5, 0])).toBe("rgb(255, 128, 0)");
  });

  it("gives domain regions the last covering material and tells ownership", () => {
    const binding = { mesh_generation_id: "g2", entries: [{ entity_level: "domain", physical_tag: 1 }, { entity_level: "domain", physical_tag: 2 }, { entity_level: "boundary", physical_tag: 9 }] };
    const materials = [{ id: "cu", name: "Copper" }, { id: "fe", name: "Steel" }];
    const regions = domainMaterialAppearance(binding, materials, [
      { material_id: "fe", scope: { kind: "all" } },
      { material_id: "cu", scope: { kind: "direct", mesh_generation_id: "g2", members: [{ region_tag: 2 }] } },
      { material_id: "cu", scope: { kind: "direct", mesh_generation_id: "g1", members: [{ region_tag: 1 }] } },
      { material_id: "gone", scope: { kind: "all" } },
    ], { fe: { color: [0, 0, 0], metalness: 0, roughness: 0 } });
    expect([...regions.keys()]).toEqual([1, 2]);
    expect(regions.get(1)).toEqual({ materialId: "fe", appearance: { color: [0, 0, 0], metalness: 0, roughness: 0 } });
    expect(regions.get(2)!.materialId).toBe("cu");
    expect([materialOwnership(regions.get(2), "cu"), materialOwnership(regions.get(1), "cu"), materialOwnership({ materialId: null }, "cu")]).toEqual(["current", "other", "unassigned"]);
  });
});
