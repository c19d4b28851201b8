import { describe, expect, test } from "vitest";
import { ResultDisplayState } from "../stores/resultDisplay";
import type { FieldDescriptor } from "./fieldDescriptors";
import { quantityUnit } from "./fieldUnits";
import { buildRenderIntent } from "./renderIntent";
import { fieldUnit, formatFrameValue, legendRecord, prefetchFrames, sceneSource, transportRecord, type SceneStore } from "./resultScene";

const magE: FieldDescriptor = { name: "Mag_E", arrayName: "Mag_E", dataType: "scalar", components: 1, range: [5000, 5000], unit: "V/m", description: "Mag_E", location: "point" };
const vectorB: FieldDescriptor = { name: "Mag_B", arrayName: "Mag_B", dataType: "vector", components: 3, range: [0, 2], unit: "T", description: "Mag_B", location: "cell" };

const frame = (i: number) => ({ resource_id: `set:frame-${i}`, render_url: `/api/artifacts/a${i}/representations/vtp`, artifact_id: `a${i}`, version: "v", label: `Step ${i}` });

function storeWith(overrides: Partial<SceneStore> = {}, jobs: Partial<SceneStore["jobs"]> = {}, viewport: Partial<SceneStore["viewport"]> = {}): SceneStore {
  return {
    projectId: "p",
    resultVtuUrl: "/api/artifacts/a0/representations/vtp?identity=x",
    activeResultResourceVersion: "v1",
    activeResultArtifactId: "a0",
    resultDisplay: new ResultDisplayState(),
    ...overrides,
    jobs: {
      activeResultJobId: "j1",
      activeResultFieldIdentity: null,
      activeResultFieldAssociation: null,
      activeResultSeries: null,
      resultFrames: [],
      resultFrameIndex: -1,
      resultPlaybackActive: false,
      resultPlaybackSpeed: 1,
      jobViews: new Map(),
      jobs: [],
      ...jobs,
    },
    viewport: { viewportMode: "scalar_result", testVtkUrl: null, testVtkPath: null, ...viewport },
  };
}

describe("scene source", () => {
  test("a shown result, a test file, else nothing; never an empty scene as a result", () => {
    expect(sceneSource(storeWith())).toEqual({ kind: "job_result", mode: "scalar_result", url: "/api/artifacts/a0/representations/vtp?identity=x", label: "Result", jobId: "j1", resourceVersion: "v1", artifactId: "a0" });
    expect(sceneSource(storeWith({ resultVtuUrl: null })).kind).toBe("empty");
    expect(sceneSource(storeWith({}, {}, { viewportMode: "mesh_preview" })).kind).toBe("empty");
    expect(sceneSource(storeWith({}, {}, { testVtkUrl: "/api/local-preview?path=%2Fa.vtp" }))).toMatchObject({ kind: "job_result", url: "/api/local-preview?path=%2Fa.vtp", jobId: null });
  });
});

describe("field units", () => {
  const view = {
    active_result_set: {
      series: [{ kind: "field_frames", field_name: "B", field_association: "cell", field_unit: "T" }],
      fields: [{ name: "Mag_E", association: "point", unit: "V/m" }],
    },
  };
  test.each([
    [{ arrayName: "Mag_B", name: "Mag_B", location: "cell" as const }, "T"],
    [{ arrayName: "Mag_B", name: "Mag_B", location: "point" as const }, ""],
    [{ arrayName: "Mag_E", name: "Mag_E", location: "point" as const }, "V/m"],
    [{ arrayName: "V", name: "V", location: "point" as const }, ""],
  ])("from the result set: %o -> %s", (field, unit) => expect(fieldUnit(view, field)).toBe(unit));

  test("a quantity's SI unit when the result set names none", () => {
    expect(fieldUnit(null, { arrayName: "Mag_E", name: "Mag_E", location: "point" })).toBe("");
    expect(quantityUnit("Mag_E")).toBe("V/m");
    expect(quantityUnit("ComplexMag_B")).toBe("T");
    expect(quantityUnit("Potential", "es")).toBe("V");
    expect(quantityUnit("Potential", "ms")).toBe("");
    expect(quantityUnit("unknown")).toBe("");
  });
});

describe("playback transport", () => {
  const series = {
    id: "s1",
    parameter: { name: "I", unit: "A" },
    frames: [0, 1, 2, 3].map((i) => ({ parameter_value: [0, 0.0005, 2.5, 123456][i], resource: frame(i) })),
  };
  test("a job with one frame shows no transport and prefetches nothing", () => {
    expect(transportRecord(storeWith({}, { resultFrames: [frame(0)], resultFrameIndex: 0 }))).toBeNull();
    expect(prefetchFrames([frame(0)], 0, false)).toEqual([]);
  });

  test("heading with the parameter value and unit, position, frame labels", () => {
    const record = transportRecord(storeWith({}, { resultFrames: [0, 1, 2, 3].map(frame), resultFrameIndex: 2, activeResultSeries: series }))!;
    expect(record.heading).toBe("I = 2.5 A");
    expect(record.position).toBe("3 / 4");
    expect(record.frames.map((f) => f.label)).toEqual(["I = 0 A", "I = 5.000e-4 A", "I = 2.5 A", "I = 1.235e+5 A"]);
    const plain = transportRecord(storeWith({}, { resultFrames: [0, 1].map(frame), resultFrameIndex: 0 }))!;
    expect(plain.heading).toBe("1 / 2");
    expect(plain.frames.map((f) => f.label)).toEqual(["Step 0", "Step 1"]);
  });

  test.each([
    [NaN, "—"],
    [0, "0"],
    [1.23456789, "1.23457"],
    [0.000123, "1.230e-4"],
    [100000, "1.000e+5"],
    [99999.94, "99999.9"],
  ])("frame value %d reads %s", (value, text) => expect(formatFrameValue(value)).toBe(text));

  test("prefetch: the neighbours, or the next three while playing (wrapping, not the shown one)", () => {
    const frames = [0, 1, 2, 3, 4].map(frame);
    expect(prefetchFrames(frames, 0, false).map((f) => f.resource_id)).toEqual(["set:frame-4", "set:frame-1"]);
    expect(prefetchFrames(frames, 3, true).map((f) => f.resource_id)).toEqual(["set:frame-4", "set:frame-0", "set:frame-1"]);
    expect(prefetchFrames(frames.slice(0, 2), 1, true).map((f) => f.resource_id)).toEqual(["set:frame-0"]);
  });
});

describe("result display, legend and render intent", () => {
  test("fields arrive: the remembered field is looked up, else the first usable one", () => {
    const display = new ResultDisplayState();
    display.setAvailableFields([vectorB, magE], { name: "E", association: "point" });
    expect(display.selectedField?.arrayName).toBe("Mag_E");
    display.setAvailableFields([vectorB, { ...magE, range: [NaN, NaN] }]);
    expect(display.selectedField?.arrayName).toBe("Mag_B");
    display.setAvailableFields([]);
    expect(display.selectedField).toBeNull();
  });

  test("the legend and the scalar colouring need data, the scalar-field layer, the switch and a field", () => {
    const display = new ResultDisplayState();
    display.setAvailableFields([magE]);
    const source = { kind: "job_result" as const, mode: "scalar_result", url: "/r" };
    expect(legendRecord(display, "result")).toBeNull();
    expect(buildRenderIntent(display, source).coloring).toEqual({ kind: "none" });
    display.setData(true, [0, 1, 0, 1, 0, 0]);
    display.setRenderLayer("scalarField", true, false);
    expect(legendRecord(display, "result")).toMatchObject({ range: [5000, 5000], colormapId: "turbo", field: { unit: "V/m" } });
    expect(buildRenderIntent(display, source)).toMatchObject({
      coloring: { kind: "scalar", arrayName: "Mag_E", association: "point", range: [5000, 5000], colormap: "turbo", component: -1 },
      edgeAppearance: { color: [0, 0, 0], opacity: 0.2 },
      // Over a result the mesh edges start hidden and the model boundaries shown.
      layers: { meshEdges: false, outline: true, scalarField: true },
    });
    expect(legendRecord(display, "mesh")).toBeNull();
    display.setScalarColoring(false);
    expect(legendRecord(display, "result")).toBeNull();
    expect(buildRenderIntent(display, source).coloring.kind).toBe("none");
  });

  test.each([
    [[4999.9995, 5000.0005], [5000, 5000]],
    [[-2.0000001, -1.9999999], [-2, -2]],
    [[9999.99, 10000.01], [10000, 10000]],
    [[9999.9, 10000.1], [9999.9, 10000.1]],
    [[1e-12, 1e-12], [1e-12, 1e-12]],
    [[0, 0], [0, 0]],
    [[4999, 5001], [4999, 5001]],
    [[0, 1e-9], [0, 1e-9]],
    [[-1e-3, 1e-3], [-1e-3, 1e-3]],
  ])("a field of range %j is shown over %j (rounding noise of a uniform field collapses)", (range, shown) => {
    const display = new ResultDisplayState();
    display.setAvailableFields([{ ...magE, range: range as [number, number] }]);
    const [lo, hi] = display.colorRange;
    expect(lo).toBeCloseTo(shown[0], 9);
    expect(hi).toBeCloseTo(shown[1], 9);
    expect(lo === hi).toBe(shown[0] === shown[1]);
  });

  test("colour range: a manual range until refused or reset; the colour map by known id only", () => {
    const display = new ResultDisplayState();
    display.setAvailableFields([vectorB]);
    display.setColorRange([0.5, 1]);
    expect(display.colorRange).toEqual([0.5, 1]);
    display.setColorRange([2, 1]);
    display.setColorRange([0, Infinity]);
    expect(display.colorRange).toEqual([0.5, 1]);
    display.setColorRange(null);
    expect(display.colorRange).toEqual([0, 2]);
    display.setColormapId("viridis");
    display.setColormapId("nope");
    expect(display.colormapId).toBe("viridis");
  });
});
