// @vitest-environment node
// The display controls' rules and their record over a result display: range
// steps and clamping, log scale's guard, components with their own ranges,
// the threshold entry and the request it sends to the backend, arrows in the intent.
import { describe, expect, it } from "vitest";
import { ResultDisplayState } from "../stores/resultDisplay";
import type { FieldDescriptor } from "./fieldDescriptors";
import { buildRenderIntent } from "./renderIntent";
import {
  changedThreshold,
  clampRangeBound,
  factorAt,
  factorPosition,
  logScaleAvailable,
  newThreshold,
  rangeStep,
  resultControlRecord,
  thresholdSpec,
  volumeThresholdRequest,
  withThreshold,
  withoutThreshold,
} from "./resultControls";

const potential: FieldDescriptor = { name: "Potential", arrayName: "Potential", dataType: "scalar", components: 1, range: [0, 10], unit: "V", description: "Potential", location: "point" };
const field: FieldDescriptor = {
  name: "Mag_B",
  arrayName: "Mag_B",
  dataType: "vector",
  components: 3,
  range: [0, 2],
  componentRanges: [
    [-1, 1],
    [-2, 0.5],
    [0, 0],
  ],
  unit: "T",
  description: "Mag_B",
  location: "cell",
};
const result = { kind: "job_result" as const, mode: "scalar_result", url: "/r", jobId: "j", resourceVersion: "v", artifactId: "art" };

function display(fields: FieldDescriptor[] = [potential, field]) {
  const d = new ResultDisplayState();
  d.setData(true, [0, 1, 0, 1, 0, 0]);
  d.setAvailableFields(fields);
  d.setRenderLayer("scalarField", true, false);
  return d;
}

describe("colour range", () => {
  it.each([
    { name: "a lower bound below the data is raised to it", which: "min" as const, value: -5, want: [0, 8] },
    { name: "a lower bound at the upper one stays a step below it", which: "min" as const, value: 8, want: [7.95, 8] },
    { name: "an upper bound above the data is lowered to it", which: "max" as const, value: 20, want: [2, 10] },
    { name: "an upper bound under the lower one stays a step above it", which: "max" as const, value: 1, want: [2, 2.05] },
    { name: "not a number keeps the range", which: "max" as const, value: Number.NaN, want: [2, 8] },
  ])("$name", ({ which, value, want }) => {
    const got = clampRangeBound(which, value, [2, 8], [0, 10]);
    got.forEach((x, i) => expect(x).toBeCloseTo(want[i], 12));
  });

  it("steps 1/200 of the data range; log scale only on a positive, non-empty range", () => {
    expect(rangeStep([0, 10])).toBe(0.05);
    expect([logScaleAvailable([0, 1]), logScaleAvailable([0.5, 10]), logScaleAvailable([-1, 1]), logScaleAvailable([3, 3])]).toEqual([false, true, false, false]);
  });

  it("log scale is refused on [0, 10], taken from 0.5, and dropped when the range is reset", () => {
    const d = display();
    d.selectField("Potential", "point");
    d.setLogScale(true);
    expect(d.logScale).toBe(false);
    d.setColorRange([0.5, 10]);
    d.setLogScale(true);
    expect(resultControlRecord({ resultDisplay: d, viewport: { viewportMode: "scalar_result" }, activeResultArtifactId: "art" }).logScale).toBe(true);
    d.setColorRange(null);
    expect(d.logScale).toBe(false);
    expect(buildRenderIntent(d, result).coloring).toMatchObject({ logScale: false, range: [0, 10] });
  });

  it("each component of a vector has its own range; switching drops a typed range", () => {
    const d = display();
    d.selectField("Mag_B", "cell");
    expect(d.dataRange).toEqual([0, 2]);
    d.setColorRange([0.5, 1]);
    d.setResultFieldComponent(1);
    expect(d.colorRange).toEqual([-2, 0.5]);
    d.setResultFieldComponent(2);
    expect(d.dataRange).toEqual([0, 0]);
    d.setResultFieldComponent(7);
    expect(d.resultFieldComponent).toBe(2);
  });
});

describe("threshold entry", () => {
  it("turned on for a cell field uses whole cells whatever was chosen, replaces an older threshold, last and active", () => {
    const older = { ...newThreshold(potential, [0, 1], true), id: "field-view-threshold" as const };
    const slice = { type: "slice", id: "s1" };
    const start = { filters: [older as never, slice], activeIndex: 0 };
    const next = withThreshold(start, changedThreshold(newThreshold(field, [0, 2], true), { boundary: "interpolated" }, "cell"));
    expect(next.filters.map((f) => f.type)).toEqual(["slice", "threshold"]);
    expect(next.activeIndex).toBe(1);
    expect(next.filters[1]).toMatchObject({ field: "Mag_B", min: 0, max: 2, volume: true, boundary: "cells", reference: "hidden", pointRule: "intersects", invert: false });
    expect(withoutThreshold(next)).toEqual({ filters: [slice], activeIndex: 0 });
    expect(withoutThreshold({ filters: [older as never], activeIndex: 0 })).toEqual({ filters: [], activeIndex: -1 });
  });

  it("sends a point-located vector Mag_B with component 2 as field B, association point, component 2", () => {
    const pointField = { ...field, location: "point" as const };
    expect(thresholdSpec({ ...newThreshold(pointField, [0.1, 0.2], true), pointRule: "all" }, pointField, 2)).toEqual({
      field: "B",
      association: "point",
      component: 2,
      min: 0.1,
      max: 0.2,
      invert: false,
      boundary: "cells",
      point_rule: "all",
    });
    // A scalar sends component −1; a cell field always whole cells.
    expect(thresholdSpec({ ...newThreshold(potential, [0, 5], true), boundary: "interpolated" }, potential, 1)).toMatchObject({ component: -1, boundary: "interpolated" });
    expect(thresholdSpec({ ...newThreshold(field, [0, 1], true), boundary: "interpolated" }, field, -1)).toMatchObject({ boundary: "cells" });
  });

  it("is fetched only for a volume threshold of a job result with an artifact", () => {
    const d = display();
    d.selectField("Potential", "point");
    expect(volumeThresholdRequest(d, result)).toBeNull();
    d.setPipeline(withThreshold(d.pipeline, { ...newThreshold(potential, [0, 5], true), reference: "shell" }));
    const request = volumeThresholdRequest(d, result)!;
    expect(request.reference).toBe("shell");
    expect(request.url.startsWith("/api/artifacts/art/representations/threshold-vtp?spec=")).toBe(true);
    expect(JSON.parse(decodeURIComponent(request.url.split("spec=")[1]))).toMatchObject({ field: "Potential", min: 0, max: 5 });
    expect(volumeThresholdRequest(d, { ...result, artifactId: null })).toBeNull();
    d.setPipeline(withThreshold(d.pipeline, newThreshold(potential, [0, 5], false)));
    expect(volumeThresholdRequest(d, result)).toBeNull();
  });
});

describe("arrows in the render intent", () => {
  it("arrows alone: no surface colours, the reference opacity, the vector samples of the cell field", () => {
    const d = display();
    d.selectField("Mag_B", "cell");
    d.setResultFieldPresentation("arrows");
    const intent = buildRenderIntent(d, result);
    expect(intent.coloring).toMatchObject({ kind: "scalar", surfaceEnabled: false });
    expect(intent.opacity).toBe(0.12);
    expect(intent.glyph).toMatchObject({ sourceKey: "art:cell", field: "B", association: "cell", maxCount: 1024, scale: 1, lengthMode: "uniform", component: -1 });
    d.setSmoothCellScalars(true);
    expect(buildRenderIntent(d, result).glyph?.sourceKey).toBe("art:smooth");
  });

  it("combined keeps the surface coloured; cloud, a scalar, colouring off or no artifact draw no arrows", () => {
    const d = display();
    d.selectField("Mag_B", "cell");
    expect(buildRenderIntent(d, result)).toMatchObject({ coloring: { surfaceEnabled: true }, opacity: 1 });
    expect(buildRenderIntent(d, result).glyph).not.toBeNull();
    expect(buildRenderIntent(d, { ...result, artifactId: null }).glyph).toBeNull();
    d.setResultFieldPresentation("cloud");
    expect(buildRenderIntent(d, result).glyph).toBeNull();
    d.setResultFieldPresentation("arrows");
    d.setScalarColoring(false);
    expect(buildRenderIntent(d, result).glyph).toBeNull();
    d.setScalarColoring(true);
    d.selectField("Potential", "point");
    expect(buildRenderIntent(d, result).glyph).toBeNull();
  });

  it("a glyph limit of 100000 is shown and used as 16384; a volume threshold not ready holds the arrows back", () => {
    const d = display();
    d.selectField("Mag_B", "cell");
    d.setGlyph({ maxCount: 100000 });
    expect(resultControlRecord({ resultDisplay: d, viewport: { viewportMode: "scalar_result" }, activeResultArtifactId: "art" }).glyph.maxCount).toBe(16384);
    d.setPipeline(withThreshold(d.pipeline, newThreshold(field, [0, 1], true)));
    d.setThresholdStatus("updating");
    expect(buildRenderIntent(d, result).glyph).toBeNull();
    d.setThresholdStatus("ready");
    expect(buildRenderIntent(d, result).glyph?.filter).toMatchObject({ type: "threshold", volume: true });
  });
});

describe("deformation in the render intent", () => {
  const displacement: FieldDescriptor = { ...field, name: "Mag_Displacement_Field", arrayName: "Mag_Displacement_Field", location: "point", range: [0, 0.002] };
  // A displacement in mm on a model in m: unit scale 0.001; auto factor 25 (5 % of a 1 m diagonal over 2 mm).
  const scale = { field: "Mag_Displacement_Field", unit: "mm", unitScale: 0.001, autoFactor: 25, maxDisplacement: 2 };

  it.each([
    ["auto: the automatic factor × the unit scale", { enabled: true, mode: "auto" as const }, 25 * 0.001],
    ["manual: the user's factor × the unit scale", { enabled: true, mode: "manual" as const, factor: 3 }, 3 * 0.001],
    ["true scale", { enabled: true, mode: "manual" as const, factor: 1 }, 0.001],
  ])("%s", (_, change, expected) => {
    const d = display([displacement]);
    d.setData(true, [0, 1, 0, 0, 0, 0]);
    d.setResultDeformation(change);
    const intent = buildRenderIntent(d, result, { displacement: scale });
    expect(intent.deformation).toMatchObject({ field: "Mag_Displacement_Field", reference: true, contextOpacity: 0.08 });
    expect(intent.deformation!.scale).toBeCloseTo(expected, 15);
    expect(intent.opacity).toBe(0.72);
  });

  it("needs the switch, a job result in scalar mode and a displacement display; refuses factors that are not positive", () => {
    const d = display([displacement]);
    d.setData(true, null);
    expect(buildRenderIntent(d, result, { displacement: scale }).deformation).toBeNull();
    d.setResultDeformation({ enabled: true });
    expect(d.resultFieldPresentation).toBe("cloud");
    expect(buildRenderIntent(d, result, { displacement: null }).deformation).toBeNull();
    expect(buildRenderIntent(d, { kind: "project_mesh", mode: "mesh_preview", url: "/m" }, { displacement: scale }).deformation).toBeNull();
    for (const factor of [0, -1, NaN]) d.setResultDeformation({ mode: "manual", factor });
    expect(d.resultDeformation.factor).toBe(1);
  });

  it("places factors on the logarithmic slider: an auto factor of 50 spans 1 … 500 and position 50 is 22.36", () => {
    expect(factorAt(0, 50)).toBe(1);
    expect(factorAt(100, 50)).toBe(500);
    expect(factorAt(50, 50)).toBe(22.36);
    expect(factorPosition(22.36, 50)).toBeCloseTo(50, 2);
    expect(factorPosition(1e6, 50)).toBe(100);
  });
});

const temperature: FieldDescriptor = { name: "Temperature", arrayName: "Temperature", dataType: "scalar", components: 1, range: [290, 350], unit: "K", description: "Temperature", location: "point" };

describe("symmetry expansion", () => {
  const SOLID = [0, 1, 0, 1, 0, 1];
  const e: FieldDescriptor = { ...field, name: "Mag_E_Field", arrayName: "Mag_E_Field" };
  const record = (d: ResultDisplayState, viewportMode = "scalar_result") => resultControlRecord({ resultDisplay: d, viewport: { viewportMode }, activeResultArtifactId: "art" });

  it("pick, preview and confirm: the mirror is drawn in the preview and after confirming, not while picking", () => {
    const d = display([temperature]);
    d.setData(true, SOLID);
    const symmetry = () => record(d).symmetry!;
    expect(d.pickSymmetryPlane([0, 0, 0], [1, 0, 0])).toBe(false);
    symmetry().beginPick();
    expect([symmetry().phase, buildRenderIntent(d, result).reflection]).toEqual(["picking", null]);
    expect(d.pickSymmetryPlane([0, 0, 0], [0, 0, 0])).toBe(false);
    expect(d.pickSymmetryPlane([1, 2, 3], [-1, 1e-14, 0])).toBe(true);
    expect(symmetry().phase).toBe("preview");
    // The normal of a face on a coordinate plane is taken as the axis.
    expect(buildRenderIntent(d, result).reflection).toMatchObject({ origin: [1, 2, 3], normal: [-1, 0, 0] });
    symmetry().confirm();
    expect([symmetry().phase, symmetry().settings.enabled]).toEqual([null, true]);
    // Picking again hides the mirror, which would cover the cut face; cancelling gives the whole back.
    symmetry().beginPick();
    expect(buildRenderIntent(d, result).reflection).toBeNull();
    symmetry().cancel();
    expect(buildRenderIntent(d, result).reflection).toMatchObject({ normal: [-1, 0, 0] });
    // Only a scalar result is mirrored, and only a shown result offers the section.
    expect(buildRenderIntent(d, { kind: "project_mesh", mode: "mesh_preview", url: "/m" }).reflection).toBeNull();
    expect(record(d, "mesh_preview").symmetry).toBeNull();
    // A flat result has no cut face to pick.
    d.setData(true, [0, 1, 0, 1, 0, 0]);
    expect(record(d).symmetry).toBeNull();
  });

  it("each result keeps its own settings; another result ends a running pick", () => {
    const d = display([temperature]);
    d.setData(true, SOLID);
    d.setSymmetryContext("p:j1:rs1");
    d.beginSymmetryPick();
    d.pickSymmetryPlane([0, 0, 0], [1, 0, 0]);
    d.confirmSymmetry();
    d.setSymmetryContext("p:j2:rs2");
    expect([d.symmetry.enabled, d.symmetry.plane]).toEqual([false, null]);
    d.beginSymmetryPick();
    d.setSymmetryContext("p:j1:rs1");
    expect([d.symmetryPhase, d.symmetry.enabled, d.symmetry.plane?.normal]).toEqual([null, true, [1, 0, 0]]);
    expect(d.symmetryViews.get("p:j2:rs2")).toEqual({ enabled: false, plane: null, showPlane: false, magneticRule: null });
  });

  it("a cancelled first pick leaves the expansion off with no plane", () => {
    const d = display([temperature]);
    d.setData(true, SOLID);
    d.beginSymmetryPick();
    d.pickSymmetryPlane([0, 0, 0], [0, 1, 0]);
    d.cancelSymmetry();
    expect([d.symmetry.plane, d.symmetry.enabled, d.symmetryPhase]).toEqual([null, false, null]);
  });

  it("an electromagnetic field waits for the magnetic rule: no confirmation and no mirror until it is chosen", () => {
    const d = display([e]);
    d.setData(true, SOLID);
    d.beginSymmetryPick();
    d.pickSymmetryPlane([0, 0, 0], [0, 0, 1]);
    expect(record(d).symmetry!.needsMagneticRule).toBe(true);
    expect(buildRenderIntent(d, result).reflection).toBeNull();
    d.confirmSymmetry();
    expect(d.symmetryPhase).toBe("preview");
    d.updateSymmetry({ magneticRule: "tangent" });
    expect(buildRenderIntent(d, result).reflection?.vectorSigns.E_Field).toBe(1);
    d.confirmSymmetry();
    expect(d.symmetry.enabled).toBe(true);
  });
});

describe("threshold availability", () => {
  it.each([
    ["a result with an artifact: the backend's volume threshold", { viewport: { viewportMode: "scalar_result" }, activeResultArtifactId: "art" }, true, true],
    ["a test file: the viewport's own threshold", { viewport: { viewportMode: "scalar_result", testVtkUrl: "/api/local-preview?path=a.vtp" }, activeResultArtifactId: null }, false, true],
    ["a test file over an active result: still the viewport's own", { viewport: { viewportMode: "scalar_result", testVtkUrl: "/api/local-preview?path=a.vtp" }, activeResultArtifactId: "art" }, false, true],
    ["a result without an artifact", { viewport: { viewportMode: "scalar_result" }, activeResultArtifactId: null }, false, false],
    ["the mesh", { viewport: { viewportMode: "mesh_preview" }, activeResultArtifactId: "art" }, false, false],
  ])("%s", (_name, store, volume, available) => {
    const record = resultControlRecord({ resultDisplay: display(), ...store });
    expect([record.volumeThresholdAvailable, record.thresholdAvailable]).toEqual([volume, available]);
  });
});
