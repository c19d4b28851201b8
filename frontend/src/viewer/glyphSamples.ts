// The arrows of a vector field, without the toolkit: which samples of the
// backend's vector representation get an arrow (at most the arrow limit,
// spread evenly over space or denser where the field is strong), their
// directions, lengths and colour values. The base length is the spacing
// the kept samples would have if they filled the data's bounds evenly.
// Across a symmetry plane the kept arrows are followed by their mirror
// images.

import { reflect, type SymmetrySigns } from "./displayRules";
import { GLYPH_COUNT_DEFAULT, GLYPH_COUNT_RANGE } from "./glyphRequest";

export interface VectorSamples {
  /** xyz per sample. */
  points: ArrayLike<number>;
  /** `components` values per sample (2 or 3; a missing z is 0). */
  vectors: ArrayLike<number>;
  components: number;
}

export interface GlyphLayout {
  maxCount?: number;
  magnitudeWeightedDensity?: boolean;
  lengthMode?: "uniform" | "magnitude";
  /** Arrow size factor of the controls (0.5 to 3). */
  scale?: number;
  /** −1 colours by magnitude, 0..2 by that component. */
  component?: number;
}

/** A symmetry plane (unit normal) and the sign its mirror image gives the field's vectors. */
export interface GlyphMirror {
  origin: readonly [number, number, number];
  normal: readonly [number, number, number];
  sign: number;
}

/** The mirror of a field's arrows across the plane of `signs` (none without a plane); the field is named without "Mag_". */
export function glyphMirror(signs: SymmetrySigns | null, field: string): GlyphMirror | null {
  return signs && { origin: signs.origin, normal: signs.normal, sign: signs.vectorSigns[field] ?? 1 };
}

export interface GlyphSamples {
  count: number;
  positions: Float32Array;
  /** Unit directions. */
  directions: Float32Array;
  /** World lengths. */
  lengths: Float32Array;
  /** What the colour map reads: the magnitude or the chosen component. */
  colorValues: Float32Array;
  baseLength: number;
}

/** Arrows take this share of the spacing between neighbouring samples, so that they do not touch. */
export const ARROW_SPACING_SHARE = 0.8;

/** The arrow limit of the controls: the default for a missing one, clamped to 128..16384. */
export function arrowLimit(maxCount: number | null | undefined): number {
  const n = typeof maxCount === "number" && Number.isFinite(maxCount) ? Math.round(maxCount) : GLYPH_COUNT_DEFAULT;
  return Math.min(GLYPH_COUNT_RANGE.max, Math.max(GLYPH_COUNT_RANGE.min, n));
}

function vectorAt(samples: VectorSamples, i: number): [number, number, number] {
  const c = samples.components;
  const v = samples.vectors;
  return [v[i * c], v[i * c + 1], c > 2 ? v[i * c + 2] : 0];
}

/** Bounds [xmin, xmax, ymin, ymax, zmin, zmax] of the samples' points. */
export function sampleBounds(points: ArrayLike<number>): number[] {
  const b = [Infinity, -Infinity, Infinity, -Infinity, Infinity, -Infinity];
  for (let i = 0; i + 2 < points.length; i += 3) {
    for (let a = 0; a < 3; a++) {
      const x = points[i + a];
      if (x < b[2 * a]) b[2 * a] = x;
      if (x > b[2 * a + 1]) b[2 * a + 1] = x;
    }
  }
  return b;
}

/**
 * The spacing of `count` samples spread evenly over the bounds: (measure /
 * count)^(1/d) over the d axes with an extent (a flat model is an area, a
 * line a length); 0 without extent.
 */
export function sampleSpacing(bounds: readonly number[], count: number): number {
  const extents = [bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4]].filter((e) => Number.isFinite(e));
  const largest = Math.max(0, ...extents);
  const spanned = extents.filter((e) => e > 1e-9 * largest);
  if (spanned.length === 0 || count < 1) return 0;
  const measure = spanned.reduce((p, e) => p * e, 1);
  return Math.pow(measure / count, 1 / spanned.length);
}

/**
 * Evenly over space: the bounds cut into about `limit` equal cells, in each
 * the sample nearest the cell's centre; when more cells are occupied than
 * the limit allows, every k-th of them in cell order.
 */
function evenIndices(samples: VectorSamples, candidates: number[], limit: number, bounds: readonly number[]): number[] {
  const h = sampleSpacing(bounds, limit);
  if (!(h > 0)) return candidates.slice(0, limit);
  const dims = [0, 1, 2].map((a) => Math.max(1, Math.ceil((bounds[2 * a + 1] - bounds[2 * a]) / h)));
  const best = new Map<number, { index: number; distance: number }>();
  const p = samples.points;
  for (const i of candidates) {
    let cell = 0;
    let distance = 0;
    for (let a = 2; a >= 0; a--) {
      const t = (p[3 * i + a] - bounds[2 * a]) / h;
      const k = Math.min(dims[a] - 1, Math.max(0, Math.floor(t)));
      cell = cell * dims[a] + k;
      distance += (t - k - 0.5) ** 2;
    }
    const kept = best.get(cell);
    if (!kept || distance < kept.distance) best.set(cell, { index: i, distance });
  }
  const chosen = [...best.entries()].sort((a, b) => a[0] - b[0]).map(([, v]) => v.index);
  return strided(chosen, limit);
}

/** `limit` entries spread evenly through a list (all of it when it is short enough). */
function strided<T>(list: T[], limit: number): T[] {
  if (list.length <= limit) return list;
  const out: T[] = [];
  for (let j = 0; j < limit; j++) out.push(list[Math.floor(((j + 0.5) * list.length) / limit)]);
  return out;
}

/**
 * Denser where the field is strong: systematic sampling along the running
 * sum of magnitudes (a sample is taken where the sum crosses (j + ½) ×
 * total / limit), so a sample's chance grows with its magnitude; a strong
 * sample crossed twice is kept once.
 */
function weightedIndices(candidates: number[], magnitude: Float64Array, limit: number): number[] {
  if (candidates.length <= limit) return candidates;
  let total = 0;
  for (const i of candidates) total += magnitude[i];
  const step = total / limit;
  const out: number[] = [];
  let running = 0;
  let j = 0;
  for (const i of candidates) {
    running += magnitude[i];
    let taken = false;
    while (j < limit && (j + 0.5) * step <= running) {
      if (!taken) out.push(i);
      taken = true;
      j++;
    }
  }
  return out;
}

/** Samples with a finite, non-zero vector, and every sample's magnitude. */
function candidatesOf(samples: VectorSamples): { candidates: number[]; magnitude: Float64Array } {
  const n = Math.min(Math.floor(samples.points.length / 3), Math.floor(samples.vectors.length / samples.components));
  const magnitude = new Float64Array(n);
  const candidates: number[] = [];
  for (let i = 0; i < n; i++) {
    const [x, y, z] = vectorAt(samples, i);
    const m = Math.hypot(x, y, z);
    const at = [0, 1, 2].every((a) => Number.isFinite(samples.points[3 * i + a]));
    if (Number.isFinite(m) && m > 0 && at) {
      magnitude[i] = m;
      candidates.push(i);
    }
  }
  return { candidates, magnitude };
}

/**
 * The arrows for a vector representation under the given layout; with a
 * mirror, the kept arrows and then their images p − 2((p − o)·n)n with the
 * vectors s · R v (the spacing stays that of the kept half).
 */
export function glyphSamples(samples: VectorSamples, layout: GlyphLayout = {}, dataBounds?: readonly number[], mirror?: GlyphMirror | null): GlyphSamples {
  const limit = arrowLimit(layout.maxCount);
  const { candidates, magnitude } = candidatesOf(samples);
  const bounds = dataBounds ?? sampleBounds(samples.points);
  const chosen = layout.magnitudeWeightedDensity ? weightedIndices(candidates, magnitude, limit) : evenIndices(samples, candidates, limit, bounds);
  const kept = chosen.length;
  const count = mirror ? 2 * kept : kept;
  const spacing = sampleSpacing(bounds, Math.max(1, kept));
  const baseLength = ARROW_SPACING_SHARE * (spacing > 0 ? spacing : 1) * (layout.scale ?? 1);
  let largest = 0;
  for (const i of chosen) largest = Math.max(largest, magnitude[i]);
  const out: GlyphSamples = {
    count,
    positions: new Float32Array(3 * count),
    directions: new Float32Array(3 * count),
    lengths: new Float32Array(count),
    colorValues: new Float32Array(count),
    baseLength,
  };
  const component = layout.component ?? -1;
  const put = (k: number, p: readonly number[], v: readonly number[], m: number) => {
    for (let a = 0; a < 3; a++) {
      out.positions[3 * k + a] = p[a];
      out.directions[3 * k + a] = v[a] / m;
    }
    out.lengths[k] = layout.lengthMode === "magnitude" ? (baseLength * m) / largest : baseLength;
    out.colorValues[k] = component >= 0 && component < 3 ? v[component] : m;
  };
  chosen.forEach((i, k) => {
    const p = [samples.points[3 * i], samples.points[3 * i + 1], samples.points[3 * i + 2]];
    const v = vectorAt(samples, i);
    put(k, p, v, magnitude[i]);
    if (!mirror) return;
    const { origin: o, normal: n, sign } = mirror;
    const q = reflect(n, p[0] - o[0], p[1] - o[1], p[2] - o[2]).map((x, a) => x + o[a]);
    put(kept + k, q, reflect(n, ...v).map((x) => sign * x), magnitude[i]);
  });
  return out;
}
