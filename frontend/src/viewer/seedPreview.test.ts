// @vitest-environment node
// The streamline seed preview: radical inverses, the seed sample inside the
// circle or rectangle across its normal, the flat model's point mark, and
// previews that cannot be drawn.
import { describe, expect, it } from "vitest";
import { radicalInverse, seedPreviewGeometry, type SeedPreview } from "./seedPreview";

const preview = (change: Partial<SeedPreview> = {}): SeedPreview => ({
  shape: "circle",
  center: [1, 2, 3],
  normal: [0, 0, 2],
  radius: 0.5,
  width: 2,
  height: 1,
  points: 20,
  bounds: [0, 10, 0, 10, 0, 10],
  planar: false,
  ...change,
});

describe("seed preview", () => {
  it("radical inverses in bases 2 and 3", () => {
    expect([1, 2, 3, 4, 5].map((k) => radicalInverse(k, 2))).toEqual([0.5, 0.25, 0.75, 0.125, 0.625]);
    expect([1, 2, 3, 4].map((k) => radicalInverse(k, 3))).toEqual([1 / 3, 2 / 3, 1 / 9, 4 / 9]);
  });

  it("a circle: the centre first, every seed inside the disc and across the normal; filled, with cross and normal", () => {
    const g = seedPreviewGeometry(preview())!;
    expect(g.seeds).toHaveLength(20);
    expect(g.seeds[0]).toEqual([1, 2, 3]);
    for (const s of g.seeds) {
      expect(s[2]).toBeCloseTo(3, 12);
      expect(Math.hypot(s[0] - 1, s[1] - 2)).toBeLessThanOrEqual(0.5 + 1e-12);
    }
    expect(g.fill).not.toBeNull();
    // Outline, two cross arms, the normal of the radius' length along +z.
    expect(g.lines).toHaveLength(4);
    expect(g.lines[3]).toEqual([
      [1, 2, 3],
      [1, 2, 3.5],
    ]);
  });

  it("a rectangle across x: seeds inside its width and height on the plane x = 1", () => {
    const g = seedPreviewGeometry(preview({ shape: "rectangle", normal: [1, 0, 0], points: 200 }))!;
    expect(g.seeds).toHaveLength(96);
    for (const s of g.seeds) expect(s[0]).toBeCloseTo(1, 12);
    const spans = [1, 2].map((axis) => Math.max(...g.seeds.map((s) => s[axis])) - Math.min(...g.seeds.map((s) => s[axis])));
    // Width and height lie along the plane's two axes (in some order): the sample fills most of both.
    expect(Math.max(...spans)).toBeLessThanOrEqual(2 + 1e-12);
    expect(Math.min(...spans)).toBeLessThanOrEqual(1 + 1e-12);
    expect(Math.min(...spans)).toBeGreaterThan(0.8);
  });

  it("a flat model: a mark of 1.8 % of the diagonal in the z plane with its cross, no fill", () => {
    const g = seedPreviewGeometry(preview({ planar: true, shape: "point", bounds: [0, 3, 0, 4, 0, 0], center: [1, 1, 0], points: 1 }))!;
    expect(g.fill).toBeNull();
    expect(g.seeds).toEqual([[1, 1, 0]]);
    const mark = 0.018 * 5;
    for (const p of g.lines[0]) expect(Math.hypot(p[0] - 1, p[1] - 1)).toBeCloseTo(mark, 12);
    expect(g.lines[1]).toEqual([
      [1 - 1.7 * mark, 1, 0],
      [1 + 1.7 * mark, 1, 0],
    ]);
  });

  it.each([
    ["a centre that is not finite", { center: [Number.NaN, 0, 0] }],
    ["a circle without radius", { radius: 0 }],
    ["a rectangle without height", { shape: "rectangle" as const, height: 0 }],
  ])("nothing for %s", (_name, change) => {
    expect(seedPreviewGeometry(preview(change))).toBeNull();
  });
});
