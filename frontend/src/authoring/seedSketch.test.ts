import { describe, expect, test } from "vitest";
import { ProjectDetailStore } from "../stores/projectDetailStore";
import { planeAxes, rayPlanePoint, seedGeometryOf, seedSketchChange, sizeSeedFromPoint, unit, type Vec3 } from "./seedSketch";

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

describe("seed plane", () => {
  test.each([[[0, 0, 1]], [[1, 0, 0]], [[0, 0.6, 0.8]], [[0.3, -0.2, 0.95]]] as [Vec3][])("axes of %j are orthonormal and in the plane", (normal) => {
    const n = unit(normal)!;
    const { u, v } = planeAxes(n);
    for (const [a, b, want] of [[u, u, 1], [v, v, 1], [u, v, 0], [u, n, 0], [v, n, 0]] as [Vec3, Vec3, number][]) expect(dot(a, b)).toBeCloseTo(want, 12);
  });

  test("a circle reaches the picked point; a rectangle gets twice the offsets along u and v", () => {
    // n = z: v0 = y, u = y × z = x, v = z × x = y.
    const circle = sizeSeedFromPoint({ shape: "circle", center: [1, 1, 0], normal: [0, 0, 1] }, [4, 5, 7]);
    expect(circle.radius).toBeCloseTo(5, 12);
    const rect = sizeSeedFromPoint({ shape: "rectangle", center: [0, 0, 0], normal: [0, 0, 1] }, [-1.5, 2, 0]);
    expect([rect.width, rect.height]).toEqual([3, 4]);
    expect(unit([0, 0, 0])).toBeNull();
  });
});

describe("the pointer on the seed plane", () => {
  // [ray origin, ray direction, plane centre, plane normal, the point or null]
  test.each([
    ["straight down onto z = 0", [1, 2, 10], [0, 0, -4], [0, 0, 0], [0, 0, 1], [1, 2, 0]],
    ["slanted onto z = 0", [0, 0, 4], [1, 1, -2], [5, 5, 0], [0, 0, 1], [2, 2, 0]],
    ["onto a tilted plane", [0, 0, 0], [1, 0, 0], [3, 7, -2], [0.6, 0, 0.8], [3 + (0.8 * -2) / 0.6, 0, 0]],
    ["from the plane's far side", [0, 0, -3], [0, 0, 1], [0, 0, 0], [0, 0, 1], [0, 0, 0]],
    ["along the plane", [0, 0, 1], [1, 0, 0], [0, 0, 0], [0, 0, 1], null],
    ["away from the plane", [0, 0, 1], [0, 0, 1], [0, 0, 0], [0, 0, 1], null],
    ["a zero direction", [0, 0, 1], [0, 0, 0], [0, 0, 0], [0, 0, 1], null],
  ] as [string, number[], number[], Vec3, Vec3, Vec3 | null][])("%s", (_name, origin, direction, centre, normal, want) => {
    const got = rayPlanePoint(origin, direction, centre, normal);
    if (want === null) expect(got).toBeNull();
    else got!.forEach((x, i) => expect(x).toBeCloseTo(want[i], 12));
  });

  test("a sketch starts from the filter's seed and gives back only what it draws", () => {
    expect(seedGeometryOf({ seed_center: [1, 2, 0], seed_radius: 0.5 }, true)).toEqual({ shape: "point", center: [1, 2, 0], normal: [0, 0, 1], radius: 0.5, width: 1, height: 1 });
    expect(seedGeometryOf({ seed_shape: "rectangle", seed_center: [0, 0, 1], seed_normal: [1, 0, 0], seed_width: 3, seed_height: 4 }, false)).toMatchObject({ shape: "rectangle", normal: [1, 0, 0], width: 3, height: 4 });
    expect(seedGeometryOf({}, false).shape).toBe("circle");
    const base = { center: [1, 2, 3] as Vec3, normal: [0, 1, 0] as Vec3, radius: 2, width: 5, height: 6 };
    expect(seedSketchChange({ ...base, shape: "point" })).toEqual({ seed_center: [1, 2, 3] });
    expect(seedSketchChange({ ...base, shape: "circle" })).toEqual({ seed_center: [1, 2, 3], seed_shape: "circle", seed_normal: [0, 1, 0], seed_radius: 2 });
    expect(seedSketchChange({ ...base, shape: "rectangle" })).toEqual({ seed_center: [1, 2, 3], seed_shape: "rectangle", seed_normal: [0, 1, 0], seed_width: 5, seed_height: 6 });
  });
});

describe("sketch sessions", () => {
  test("a point seed completes on its centre; a circle previews, completes, and a cancel gives back the start", () => {
    const store = new ProjectDetailStore("p1");
    const start = { shape: "point" as const, center: [0, 0, 0] as Vec3, normal: [0, 0, 1] as Vec3 };
    store.viewport.beginDerivedViewSeedPick(start);
    store.viewport.acceptDerivedViewSeedCenter([1, 2, 3], [0, 0, 2]);
    expect(store.viewport.derivedViewSeedSketchResult).toEqual({ status: "complete", geometry: { ...start, center: [1, 2, 3], normal: [0, 0, 1] } });
    const circle = { ...start, shape: "circle" as const, radius: 1 };
    store.viewport.beginDerivedViewSeedPick(circle);
    store.viewport.acceptDerivedViewSeedCenter([0, 0, 0], [0, 0, 1]);
    store.viewport.previewDerivedViewSeedSize([3, 4, 0]);
    expect([store.viewport.derivedViewSeedSketchResult?.status, store.viewport.derivedViewSeedSketchResult?.geometry.radius]).toEqual(["preview", 5]);
    store.viewport.cancelDerivedViewSeedPick();
    expect(store.viewport.derivedViewSeedSketchResult).toEqual({ status: "cancel", geometry: circle });
    // Closing the editor mid-sketch ends the session without a result; a size before a centre does nothing.
    store.viewport.beginDerivedViewSeedPick(circle);
    expect(store.viewport.derivedViewSeedPickActive).toBe(true);
    store.viewport.completeDerivedViewSeedPick([9, 9, 9]);
    expect([store.viewport.derivedViewSeedSketchSession?.phase, store.viewport.derivedViewSeedSketchResult]).toEqual(["center", null]);
    store.viewport.finishDerivedViewSeedPick();
    expect([store.viewport.derivedViewSeedPickActive, store.viewport.derivedViewSeedSketchResult]).toEqual([false, null]);
  });

  test("region picks keep unique sorted ids and toggle each picked id; a point pick ends with its position", () => {
    const store = new ProjectDetailStore("p1");
    store.viewport.beginDerivedValueRegionPick("j1", "boundaries", [5, 2, 5, 9]);
    expect(store.viewport.derivedValueRegionPickSession?.ids).toEqual([2, 5, 9]);
    store.viewport.acceptDerivedValueRegionPick([9, 3, 3]);
    expect(store.viewport.derivedValueRegionPickResult).toEqual({ jobId: "j1", scopeKind: "boundaries", ids: [2, 3, 5] });
    store.viewport.beginDerivedValuePointPick({ valueId: "v" });
    expect(store.viewport.derivedValueRegionPickSession).toBeNull();
    store.viewport.acceptDerivedValuePointPick([1, 2, 3]);
    expect([store.viewport.derivedValuePointPickTarget, store.viewport.derivedValuePointPickResult]).toEqual([null, { target: { valueId: "v" }, position: [1, 2, 3] }]);
  });
});
