import vtkColorTransferFunction from "@kitware/vtk.js/Rendering/Core/ColorTransferFunction";
import { describe, expect, test } from "vitest";
import {
  COLOR_MAPS,
  applyColorMap,
  applyFieldColors,
  applyUniformColor,
  colorAt,
  colorMapGradient,
  colorMapStops,
  formatLegendValue,
  isPlanarFrame,
  presetByName,
  safeScalarRange,
  sourceGlyphKind,
  sourceValueLabel,
  sourceVector,
  sourceVectorInFrame,
  vectorGlyphRequest,
  vectorRepresentationSource,
  type FieldLike,
} from "./colorMaps";

describe("colour maps", () => {
  test("every choice names a preset of the table; Turbo is added with its ten points", () => {
    for (const choice of COLOR_MAPS) expect(presetByName(choice.preset), choice.preset).toBeTruthy();
    expect(presetByName("Turbo")?.RGBPoints).toHaveLength(40);
  });

  test("colorMapStops samples evenly and interpolates between control points", () => {
    const stops = colorMapStops("Turbo", 3);
    expect(stops.map((s) => s.offset)).toEqual([0, 0.5, 1]);
    expect(stops[0]).toMatchObject({ r: 48, g: 18, b: 59 }); // 0.188, 0.071, 0.231 × 255
    expect(stops[2]).toMatchObject({ r: 144, g: 12, b: 0 });
    // 0.5 lies in [0.444, 0.556]: halfway between (0.106, 0.812, 0.831) and (0.38, 0.988, 0.424).
    expect(stops[1]).toMatchObject({ r: Math.round(0.243 * 255), g: Math.round(0.9 * 255), b: Math.round(0.6275 * 255) });
    expect(colorMapStops("Turbo")).toHaveLength(16);
    expect(colorMapStops("no such preset")).toEqual([]);
  });

  test("the gradient of an unknown id is Turbo's", () => {
    const turbo = colorMapGradient("turbo");
    expect(colorMapGradient("nope")).toBe(turbo);
    expect(turbo.startsWith("linear-gradient(to right, rgb(48,18,59) 0%, ")).toBe(true);
    expect(turbo.endsWith("rgb(144,12,0) 100%)")).toBe(true);
    expect(turbo.split("rgb(")).toHaveLength(17);
    expect(colorMapGradient("grayscale", "to top")).toMatch(/^linear-gradient\(to top, /);
  });

  test.each([
    [5, 5, [4.5, 5.5]],
    [0, 0, [-0.5, 0.5]],
    [5000, 5000, [4999.5, 5000.5]],
    [2e7, 2e7, [2e7 - 10, 2e7 + 10]],
    [-3, -1, [-3, -1]],
    [-7, -7, [-7.5, -6.5]],
    [NaN, 1, [0, 1]],
    [0, Infinity, [0, 1]],
  ])("safeScalarRange(%d, %d)", (min, max, expected) => expect(safeScalarRange(min, max)).toEqual(expected));

  test("applyColorMap sets the preset, the NaN colour and the guarded range; an unknown id does nothing", () => {
    const calls: string[] = [];
    const table = {
      applyColorMap: (p: { Name: string }) => calls.push(`preset ${p.Name}`),
      setNanColor: (...c: number[]) => calls.push(`nan ${c.join(",")}`),
      setMappingRange: (a: number, b: number) => calls.push(`range ${a},${b}`),
    };
    applyColorMap(table as never, "coolwarm", 5, 5);
    expect(calls).toEqual(["preset Cool to Warm", "nan 0.65,0.67,0.7,1", "range 4.5,5.5"]);
    calls.length = 0;
    applyColorMap(table as never, "unknown", 0, 1);
    expect(calls).toEqual([]);
  });

  test("applyUniformColor: one colour, the map's middle, over the guarded range", () => {
    const presets: { RGBPoints: number[] }[] = [];
    const ranges: number[][] = [];
    const table = { applyColorMap: (p: { RGBPoints: number[] }) => presets.push(p), setNanColor: () => {}, setMappingRange: (a: number, b: number) => ranges.push([a, b]) };
    applyUniformColor(table as never, "turbo", 5000);
    const [x0, r0, g0, b0, x1, r1, g1, b1] = presets[0].RGBPoints;
    expect([x0, x1]).toEqual([0, 1]);
    expect([r0, g0, b0]).toEqual([r1, g1, b1]);
    expect([r0, g0, b0].map((c) => Math.round(c * 255))).toEqual([62, 230, 160]);
    expect(ranges).toEqual([[4999.5, 5000.5]]);
  });

  test("colorAt: the map's colour at a value, the middle of an equal range at its centre", () => {
    expect(colorAt("turbo", 5000, 5000, 5000)).toEqual([62, 230, 160]);
    expect(colorAt("turbo", 0, 0, 10)).toEqual([48, 18, 59]);
    expect(colorAt("turbo", 99, 0, 10)).toEqual([144, 12, 0]);
  });

  test.each([
    [5000, "5000"],
    [4999.5, "5000"],
    [0, "0"],
    [-0, "0"],
    [2.5, "2.500"],
    [-2.5, "-2.500"],
    [0.001, "0.001000"],
    [0.0009876, "9.88e-4"],
    [9999, "9999"],
    [9999.7, "1.00e4"],
    [10000, "1.00e4"],
    [123456, "1.23e5"],
    [-0.000012, "-1.20e-5"],
    [1 / 3, "0.3333"],
    [NaN, "—"],
  ])("legend value %d reads %s", (value, text) => expect(formatLegendValue(value)).toBe(text));
});

describe("field colours on the toolkit's table", () => {
  const colour = (table: ReturnType<typeof vtkColorTransferFunction.newInstance>, x: number) => {
    const rgb = [0, 0, 0];
    table.getColor(x, rgb);
    return rgb.map((c) => c * 255);
  };
  // The table interpolates in single steps of its own; one unit of 255 covers the rounding.
  const near = (a: number[], b: number[]) => a.forEach((c, i) => expect(Math.abs(c - b[i])).toBeLessThanOrEqual(1));

  test("log scale on [1, 100] puts 10 at the map's middle; linear puts 50.5 there", () => {
    const table = vtkColorTransferFunction.newInstance();
    applyFieldColors(table as never, "turbo", [1, 100], true);
    near(colour(table, 10), colorAt("turbo", 0.5, 0, 1));
    near(colour(table, 100), colorAt("turbo", 1, 0, 1));
    applyFieldColors(table as never, "turbo", [1, 100], false);
    near(colour(table, 50.5), colorAt("turbo", 0.5, 0, 1));
    near(colour(table, 10), colorAt("turbo", 9 / 99, 0, 1));
  });

  test("log scale on a range from 0 is drawn linear; a one-value range is one colour", () => {
    const table = vtkColorTransferFunction.newInstance();
    applyFieldColors(table as never, "turbo", [0, 10], true);
    near(colour(table, 5), colorAt("turbo", 0.5, 0, 1));
    applyFieldColors(table as never, "viridis", [3, 3], true);
    near(colour(table, 2.9999999), colour(table, 3.0000001));
  });
});

describe("vector glyph requests", () => {
  const vector: FieldLike = { arrayName: "Mag_E", dataType: "vector", components: 3, location: "cell" };
  const scalar: FieldLike = { arrayName: "V", dataType: "scalar", components: 1, location: "point" };
  const job = { kind: "job_result", mode: "scalar_result", artifactId: "abc" };

  test("representation source: mode by location and smoothing, only for a result with an artifact", () => {
    expect(vectorRepresentationSource(job, vector, true, false)).toEqual({ key: "abc:cell", mode: "cell", url: "/api/artifacts/abc/representations/vector-vtp?mode=cell" });
    expect(vectorRepresentationSource(job, vector, true, true)?.mode).toBe("smooth");
    expect(vectorRepresentationSource(job, { ...vector, location: "point" }, true, true)?.mode).toBe("point");
    expect(vectorRepresentationSource(job, scalar, true, false)).toBeNull();
    expect(vectorRepresentationSource({ ...job, artifactId: null }, vector, true, false)).toBeNull();
    expect(vectorRepresentationSource({ ...job, mode: "mesh_preview" }, vector, true, false)).toBeNull();
    expect(vectorRepresentationSource(job, vector, false, false)).toBeNull();
  });

  test("a glyph request needs a key and a 3-component field; defaults filled in", () => {
    expect(vectorGlyphRequest(vector, true, {})).toBeNull();
    expect(vectorGlyphRequest(scalar, true, { sourceKey: "k" })).toBeNull();
    expect(vectorGlyphRequest(vector, true, { sourceKey: "k" })).toEqual({
      sourceKey: "k",
      field: "Mag_E",
      smoothCellScalars: false,
      magnitudeWeightedDensity: false,
      scale: 1,
      maxCount: 1024,
      lengthMode: "uniform",
      component: -1,
    });
  });
});

describe("source vectors", () => {
  const force = { feature: "Force", value_type: "vector const", value: [3, 4] };
  test.each([
    [force, [3, 4, 0]],
    [{ feature: "FluxDensity", value_type: "vector const", value: [0, 0, 1.2] }, [0, 0, 1.2]],
    [{ feature: "FluxDensity", value_type: "vector const", value: [1, 2] }, null],
    [{ feature: "SurfaceTraction", value_type: "expression", value: [1, 2] }, [1, 2, 0]],
    [{ feature: "Force", value_type: "expression", value: [1, 2] }, null],
    [{ feature: "PermanentMagnet", value_type: "vector const", coordinate_type: "Cylindrical", value: [1, 0, 0] }, null],
    [{ feature: "Force", value_type: "vector const", value: [1, NaN] }, null],
    [{ feature: "Voltage", value_type: "vector const", value: [1, 2, 3] }, null],
  ])("sourceVector %o", (assignment, expected) => expect(sourceVector(assignment)).toEqual(expected));

  test("a planar force in a frame turned about x gives no vector; a turn about z rotates it", () => {
    const systems = [
      { id: "cx", rotation: [90, 0, 0] },
      { id: "cz", rotation: [0, 0, 90] },
    ];
    expect(sourceVectorInFrame({ ...force, coordinate_system_id: "cx" }, systems)).toBeNull();
    const turned = sourceVectorInFrame({ ...force, coordinate_system_id: "cz" }, systems)!;
    expect(turned[0]).toBeCloseTo(-4, 12);
    expect(turned[1]).toBeCloseTo(3, 12);
    expect(sourceVectorInFrame({ ...force, coordinate_system_id: "missing" }, systems)).toBeNull();
    expect(sourceVectorInFrame(force, systems)).toEqual([3, 4, 0]);
    expect(isPlanarFrame(systems[1])).toBe(true);
    expect(isPlanarFrame(systems[0])).toBe(false);
    expect(isPlanarFrame({ id: "o", rotation: [0, 0, 0], origin: [0, 0, 1] })).toBe(false);
  });

  test("glyph kinds and value labels", () => {
    expect(["Voltage", "CurrentDensity", "SurfaceChargeDensity", "Coil2d", "HeatFlux", "TotalForce", "ElectricFieldIntensity", "Other"].map(sourceGlyphKind)).toEqual([
      "voltage",
      "current",
      "charge",
      "coil",
      "heat",
      "force",
      "field",
      "marker",
    ]);
    expect(sourceValueLabel({ value_type: "complex", value: { real: 2, imag: -3 } })).toBe("2 − 3i");
    expect(sourceValueLabel({ value_type: "complex", value: { real: 2, imag: 3 } })).toBe("2 + 3i");
    expect(sourceValueLabel({ feature: "FluxDensity", value: [0, 1.2] })).toBe("B = (0, 1.2) T");
    expect(sourceValueLabel({ feature: "Force", value: [3, 4] })).toBe("(3, 4)");
    expect(sourceValueLabel({ value: "10*V" })).toBe("10*V");
    expect(sourceValueLabel({ value: { x: 1 } })).toBe("");
  });
});
