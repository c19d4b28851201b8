import { describe, expect, test } from "vitest";
import { snapPoint, wheelZoom } from "./PlanarDrawLayer";

describe("planar drawing", () => {
  test("snapping: a vertex within 10 px wins, else the grid, else 3 decimals", () => {
    const vertices = [
      [10, 10],
      [30, 0],
    ];
    // 0.1 mm per pixel: the vertex 0.8 mm away is 8 px away.
    expect(snapPoint([10.5, 10.6], vertices, 0.1, true, 1)).toEqual({ point: [10, 10], source: "vertex" });
    expect(snapPoint([1.26, 3.1], vertices, 0.1, true, 0.5)).toEqual({ point: [1.5, 3], source: "grid" });
    expect(snapPoint([0.1 * 3 + 0.04, 7.77], [], 0.1, true, 0.1)).toEqual({ point: [0.3, 7.8], source: "grid" });
    expect(snapPoint([1.23456, -2.00049], vertices, 0.1, false, 1)).toEqual({ point: [1.235, -2], source: null });
  });

  test("a wheel delta of 1000 zooms like 200", () => {
    expect(wheelZoom(1000)).toBe(wheelZoom(200));
    expect(wheelZoom(-1000)).toBe(wheelZoom(-200));
    expect(wheelZoom(100)).toBeCloseTo(Math.exp(0.2));
  });
});
