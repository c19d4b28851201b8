// @vitest-environment node
import { describe, expect, it } from "vitest";
import { planePreviewSegments } from "./planePreview";

describe("plane preview", () => {
  it("outlines the bounds projected on the plane, 4 % larger on each side, with the cross and the normal", () => {
    // The box [0, 10] × [0, 2] × [0, 0] seen by the plane z = 0 through (5, 1, 0).
    const segments = planePreviewSegments({ origin: [5, 1, 0], normal: [0, 0, 2], bounds: [0, 10, 0, 2, 0, 0] })!;
    expect(segments).toHaveLength(7);
    const corners = segments.slice(0, 4).map(([a]) => a);
    const xs = corners.map((c) => c[0]);
    const ys = corners.map((c) => c[1]);
    // 4 % of 10 and of 2 on each side.
    expect(Math.min(...xs)).toBeCloseTo(-0.4, 12);
    expect(Math.max(...xs)).toBeCloseTo(10.4, 12);
    expect(Math.min(...ys)).toBeCloseTo(-0.08, 12);
    expect(Math.max(...ys)).toBeCloseTo(2.08, 12);
    for (const c of corners) expect(c[2]).toBeCloseTo(0, 12);
    // The cross: half-size max(4 % of the smaller side 2.16, 1 % of the larger 10.8) = 0.108.
    const [cross] = segments.slice(4, 5);
    expect(Math.hypot(...cross[1].map((v, k) => v - cross[0][k])) / 2).toBeCloseTo(0.108, 12);
    // The normal leaves the origin along +z.
    const normal = segments[6];
    expect(normal[0]).toEqual([5, 1, 0]);
    expect(normal[1][2]).toBeGreaterThan(0);
  });

  it("draws nothing for a zero normal or an origin that is not finite", () => {
    expect(planePreviewSegments({ origin: [0, 0, 0], normal: [0, 0, 0], bounds: null })).toBeNull();
    expect(planePreviewSegments({ origin: [NaN, 0, 0], normal: [1, 0, 0], bounds: null })).toBeNull();
  });
});
