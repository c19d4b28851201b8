// @vitest-environment node
// Arrow samples on generated point sets: the limit, even and weighted
// density, spacing, lengths, directions and colour values.
import { describe, expect, it } from "vitest";
import { arrowLimit, glyphSamples, sampleSpacing, type VectorSamples } from "./glyphSamples";

/** An n × n grid of points over [0, 1]², each with the vector field(x, y). */
function grid(n: number, field: (x: number, y: number) => number[], components = 3): VectorSamples {
  const points: number[] = [];
  const vectors: number[] = [];
  for (let j = 0; j < n; j++) {
    for (let i = 0; i < n; i++) {
      const x = (i + 0.5) / n;
      const y = (j + 0.5) / n;
      points.push(x, y, 0);
      vectors.push(...field(x, y).slice(0, components));
    }
  }
  return { points, vectors, components };
}

const UNIT_SQUARE = [0, 1, 0, 1, 0, 0];

describe("arrow limit and spacing", () => {
  it.each([
    [undefined, 1024],
    [100000, 16384],
    [50, 128],
    [4096, 4096],
    [Number.NaN, 1024],
  ])("limit %s is used as %s", (asked, used) => expect(arrowLimit(asked)).toBe(used));

  it.each([
    { name: "square of side 10, 100 samples", bounds: [0, 10, 0, 10, 0, 0], count: 100, spacing: 1 },
    { name: "cube of side 2, 8 samples", bounds: [0, 2, 0, 2, 0, 2], count: 8, spacing: 1 },
    { name: "segment of 5, 5 samples", bounds: [0, 0, 0, 5, 0, 0], count: 5, spacing: 1 },
    { name: "box 4 × 1 × 1e-12 is flat", bounds: [0, 4, 0, 1, 0, 1e-12], count: 16, spacing: 0.5 },
    { name: "one point", bounds: [1, 1, 2, 2, 3, 3], count: 1, spacing: 0 },
  ])("$name", ({ bounds, count, spacing }) => expect(sampleSpacing(bounds, count)).toBeCloseTo(spacing, 12));
});

describe("which samples get an arrow", () => {
  it("keeps every usable sample under the limit, without zero or non-finite vectors", () => {
    const samples = grid(10, (x) => (x < 0.15 ? [0, 0, 0] : [x, 1, 0]));
    const vectors = Array.from(samples.vectors);
    vectors[3 * 55] = Number.NaN;
    samples.vectors = vectors;
    const arrows = glyphSamples(samples, { maxCount: 1024 }, UNIT_SQUARE);
    // A column of 10 zero vectors and one NaN are left out.
    expect(arrows.count).toBe(89);
  });

  it("spreads arrows evenly over space: each quarter of the square gets a quarter of them", () => {
    const arrows = glyphSamples(grid(100, () => [1, 0, 0]), { maxCount: 256 }, UNIT_SQUARE);
    expect(arrows.count).toBeLessThanOrEqual(256);
    expect(arrows.count).toBeGreaterThan(200);
    const quarters = [0, 0, 0, 0];
    for (let k = 0; k < arrows.count; k++) quarters[(arrows.positions[3 * k] < 0.5 ? 0 : 1) + (arrows.positions[3 * k + 1] < 0.5 ? 0 : 2)]++;
    for (const q of quarters) expect(q / arrows.count).toBeCloseTo(0.25, 1);
    const keys = new Set(Array.from({ length: arrows.count }, (_, k) => `${arrows.positions[3 * k]},${arrows.positions[3 * k + 1]}`));
    expect(keys.size).toBe(arrows.count);
  });

  it("weighted by magnitude, a half nine times as strong gets nine tenths of the arrows", () => {
    const arrows = glyphSamples(grid(100, (x) => [x < 0.5 ? 1 : 9, 0, 0]), { maxCount: 1000, magnitudeWeightedDensity: true }, UNIT_SQUARE);
    let strong = 0;
    for (let k = 0; k < arrows.count; k++) if (arrows.positions[3 * k] >= 0.5) strong++;
    expect(arrows.count).toBe(1000);
    expect(strong / arrows.count).toBeCloseTo(0.9, 2);
  });
});

describe("arrow shape and colour", () => {
  it("equal lengths of 0.8 × spacing × size, unit directions, magnitude colours", () => {
    const arrows = glyphSamples(grid(4, () => [3, 4, 0]), { scale: 2 }, UNIT_SQUARE);
    // 16 arrows over the unit square: spacing 1/4.
    expect(arrows.baseLength).toBeCloseTo(0.8 * 0.25 * 2, 12);
    for (let k = 0; k < arrows.count; k++) {
      expect(arrows.lengths[k]).toBeCloseTo(0.4, 6);
      expect([arrows.directions[3 * k], arrows.directions[3 * k + 1], arrows.directions[3 * k + 2]]).toEqual([0.6, 0.8, 0].map(Math.fround));
      expect(arrows.colorValues[k]).toBe(5);
    }
  });

  it("by magnitude, the strongest arrow has the base length and the others their share", () => {
    const arrows = glyphSamples(grid(2, (x, y) => [x < 0.5 ? 1 : 4, y < 0.5 ? 0 : 3, 0]), { lengthMode: "magnitude" }, UNIT_SQUARE);
    const byMagnitude = new Map<number, number>();
    for (let k = 0; k < arrows.count; k++) byMagnitude.set(Math.round(arrows.colorValues[k] * 1e6) / 1e6, arrows.lengths[k]);
    expect(byMagnitude.get(5)).toBeCloseTo(arrows.baseLength, 6);
    expect(byMagnitude.get(1)! / arrows.baseLength).toBeCloseTo(0.2, 6);
    expect(byMagnitude.get(4)! / arrows.baseLength).toBeCloseTo(0.8, 6);
  });

  it("colours by the chosen component with its sign; a 2-component field lies in the plane", () => {
    const arrows = glyphSamples(grid(2, () => [-2, 1], 2), { component: 0 }, UNIT_SQUARE);
    expect(Array.from(arrows.colorValues)).toEqual([-2, -2, -2, -2]);
    expect(arrows.directions[2]).toBe(0);
    expect(arrows.directions[0]).toBeCloseTo(-2 / Math.sqrt(5), 6);
  });
});
