// @vitest-environment node
// Arrow samples on generated point sets: the limit, even and weighted
// density, spacing, lengths, directions and colour values, and the arrows'
// mirror images across a symmetry plane.
import { describe, expect, it } from "vitest";
import { symmetrySigns, type MagneticRule } from "./displayRules";
import { arrowLimit, glyphMirror, glyphSamples, sampleSpacing, type GlyphSamples, type VectorSamples } from "./glyphSamples";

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

describe("arrows mirrored across a symmetry plane", () => {
  // Three anchors of B and one without a field (never drawn, on neither half).
  const half: VectorSamples = {
    points: [1, 0, 0, 2, 1, 0, 0, 2, 1, 3, 3, 3],
    vectors: [1, 2, 0, 0, 0, 3, -2, 0, 2, 0, 0, 0],
    components: 3,
  };
  const BOUNDS = [0, 3, 0, 3, 0, 3];
  const signsOf = (rule: MagneticRule | null, origin: number[], normal: number[], enabled = true) => symmetrySigns({ enabled, plane: { origin, normal }, magneticRule: rule });
  const round = (x: number) => Math.round(x * 1e5) / 1e5 + 0;
  /** Arrow k as its anchor and its vector (direction × magnitude, the colour value by magnitude). */
  const arrowAt = (a: GlyphSamples, k: number) => ({
    p: [0, 1, 2].map((i) => round(a.positions[3 * k + i])),
    v: [0, 1, 2].map((i) => round(a.directions[3 * k + i] * a.colorValues[k])),
  });

  // The plane x = 0.5 (its normal given unnormalised): x → 1 − x. The normal
  // rule keeps B's tangential part (R v), the tangent rule keeps its normal
  // part (−R v).
  const X_IMAGES: Record<string, { p: number[]; normal: number[]; tangent: number[] }> = {
    "1,0,0": { p: [0, 0, 0], normal: [-1, 2, 0], tangent: [1, -2, 0] },
    "2,1,0": { p: [-1, 1, 0], normal: [0, 0, 3], tangent: [0, 0, -3] },
    "0,2,1": { p: [1, 2, 1], normal: [2, 0, 2], tangent: [-2, 0, -2] },
  };

  it.each(["normal", "tangent"] as const)("plane x = 0.5, %s rule: the kept arrows, then their hand-computed images", (rule) => {
    const plain = glyphSamples(half, {}, BOUNDS);
    const arrows = glyphSamples(half, {}, BOUNDS, glyphMirror(signsOf(rule, [0.5, 0, 0], [2, 0, 0]), "B_Field"));
    expect(plain.count).toBe(3);
    expect(arrows.count).toBe(6);
    expect(arrows.baseLength).toBe(plain.baseLength);
    for (let k = 0; k < 3; k++) {
      const kept = arrowAt(arrows, k);
      expect(kept).toEqual(arrowAt(plain, k));
      const image = X_IMAGES[kept.p.join(",")];
      expect(arrowAt(arrows, 3 + k)).toEqual({ p: image.p, v: image[rule] });
      expect(arrows.lengths[3 + k]).toBe(arrows.lengths[k]);
    }
  });

  it.each([
    ["normal", -1],
    ["tangent", 1],
  ] as const)("coloured by x, the %s rule gives the image at the origin x = %s", (rule, x) => {
    const arrows = glyphSamples(half, { component: 0 }, BOUNDS, glyphMirror(signsOf(rule, [0.5, 0, 0], [1, 0, 0]), "B_Field"));
    const at = [...Array(arrows.count).keys()].find((k) => k >= 3 && [0, 1, 2].every((i) => arrows.positions[3 * k + i] === 0))!;
    expect(arrows.colorValues[at]).toBe(x);
  });

  it("an oblique plane x = y mirrors a field without a sign rule plainly", () => {
    const one: VectorSamples = { points: [1, 0, 0], vectors: [1, 2, 0], components: 3 };
    const arrows = glyphSamples(one, {}, BOUNDS, glyphMirror(signsOf("tangent", [0, 0, 0], [1, -1, 0]), "Velocity"));
    // p − 2(p·n)n with n = (1, −1, 0)/√2: (1, 0, 0) → (0, 1, 0); v = (1, 2, 0) → (2, 1, 0).
    expect(arrowAt(arrows, 1)).toEqual({ p: [0, 1, 0], v: [2, 1, 0] });
  });

  it("without reflection the arrows are those of the half alone", () => {
    const plain = glyphSamples(half, { lengthMode: "magnitude" }, BOUNDS);
    expect(glyphMirror(signsOf("normal", [0.5, 0, 0], [1, 0, 0], false), "B_Field")).toBeNull();
    expect(glyphSamples(half, { lengthMode: "magnitude" }, BOUNDS, glyphMirror(null, "B_Field"))).toEqual(plain);
  });
});
