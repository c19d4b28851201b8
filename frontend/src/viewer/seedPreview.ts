// The seeds of a streamline being edited, drawn in the viewport: for a flat
// model a point mark (a circle of 1.8 % of the diagonal in the z plane with
// a cross 1.7 times its radius), else the seed surface (circle or rectangle
// across its normal, filled, with a centre cross and the normal as a line),
// and the seed points: the centre, then a low-discrepancy sample of the
// shape (radical inverses in bases 2 and 3). Pure geometry.
import { planeAxes, type Vec3 } from "./planePreview";

export interface SeedPreview {
  shape: "point" | "circle" | "rectangle" | "sphere";
  center: readonly number[];
  normal: readonly number[];
  radius: number;
  width: number;
  height: number;
  /** The seed count, 1..96 drawn (default 20). */
  points: number;
  bounds: readonly number[] | null;
  planar: boolean;
}

export interface SeedPreviewGeometry {
  /** Polylines of the outline, cross and normal. */
  lines: Vec3[][];
  /** A filled polygon of the seed surface, or none. */
  fill: Vec3[] | null;
  seeds: Vec3[];
}

export const SEED_PREVIEW_COLOR: [number, number, number] = [0.02, 0.72, 0.76];
export const SEED_FILL_OPACITY = 0.62;
const SEGMENTS = 48;
const MAX_PREVIEW_SEEDS = 96;

/** The radical inverse of k in a base: its digits mirrored behind the point. */
export function radicalInverse(k: number, base: number): number {
  let value = 0;
  let f = 1 / base;
  for (let n = k; n > 0; n = Math.floor(n / base), f /= base) value += (n % base) * f;
  return value;
}

const at = (c: readonly number[], u: Vec3, v: Vec3, a: number, b: number): Vec3 => [c[0] + a * u[0] + b * v[0], c[1] + a * u[1] + b * v[1], c[2] + a * u[2] + b * v[2]];

function unit(v: readonly number[]): Vec3 | null {
  const n = Math.hypot(v[0], v[1], v[2]);
  return n > 0 && Number.isFinite(n) ? [v[0] / n, v[1] / n, v[2] / n] : null;
}

const diagonalOf = (b: readonly number[] | null) => (b && b.length >= 6 ? Math.hypot(b[1] - b[0], b[3] - b[2], b[5] - b[4]) : 0);

function circle(c: readonly number[], u: Vec3, v: Vec3, r: number): Vec3[] {
  return Array.from({ length: SEGMENTS + 1 }, (_, i) => at(c, u, v, r * Math.cos((2 * Math.PI * i) / SEGMENTS), r * Math.sin((2 * Math.PI * i) / SEGMENTS)));
}

/** The preview's outline, fill and seed points; none for a centre or size that is not finite. */
export function seedPreviewGeometry(preview: SeedPreview): SeedPreviewGeometry | null {
  const c = preview.center;
  if (c.length < 3 || !c.slice(0, 3).every(Number.isFinite)) return null;
  const count = Math.min(MAX_PREVIEW_SEEDS, Math.max(1, Math.round(Number.isFinite(preview.points) ? preview.points : 20)));
  const flat = preview.planar || preview.shape === "point";
  const normal: Vec3 = flat ? [0, 0, 1] : (unit(preview.normal) ?? [0, 0, 1]);
  const [u, v] = flat ? ([[1, 0, 0], [0, 1, 0]] as [Vec3, Vec3]) : planeAxes(normal);
  const lines: Vec3[][] = [];
  const seeds: Vec3[] = [[c[0], c[1], c[2]]];
  const sample = (place: (a: number, b: number) => Vec3) => {
    for (let k = 1; k < count; k += 1) seeds.push(place(radicalInverse(k, 2), radicalInverse(k, 3)));
  };
  const cross = (half: number, a = u, b = v) => {
    lines.push([at(c, a, b, -half, 0), at(c, a, b, half, 0)], [at(c, a, b, 0, -half), at(c, a, b, 0, half)]);
  };
  if (flat) {
    const mark = 0.018 * (diagonalOf(preview.bounds) || 1);
    lines.push(circle(c, u, v, mark));
    cross(1.7 * mark);
    const r = Number.isFinite(preview.radius) && preview.radius > 0 ? preview.radius : mark;
    sample((a, b) => at(c, u, v, r * Math.sqrt(a) * Math.cos(2 * Math.PI * b), r * Math.sqrt(a) * Math.sin(2 * Math.PI * b)));
    return { lines, fill: null, seeds };
  }
  if (preview.shape === "sphere") {
    const r = preview.radius;
    if (!(r > 0) || !Number.isFinite(r)) return null;
    const axes: Vec3[] = [[1, 0, 0], [0, 1, 0], [0, 0, 1]];
    lines.push(circle(c, axes[0], axes[1], r), circle(c, axes[1], axes[2], r), circle(c, axes[2], axes[0], r));
    cross(0.15 * r, axes[0], axes[1]);
    return { lines, fill: null, seeds };
  }
  let outline: Vec3[];
  let size: number;
  if (preview.shape === "rectangle") {
    const [w, h] = [preview.width / 2, preview.height / 2];
    if (!(w > 0 && h > 0) || !Number.isFinite(w + h)) return null;
    outline = [at(c, u, v, -w, -h), at(c, u, v, w, -h), at(c, u, v, w, h), at(c, u, v, -w, h), at(c, u, v, -w, -h)];
    size = Math.min(w, h);
    sample((a, b) => at(c, u, v, (2 * a - 1) * w, (2 * b - 1) * h));
  } else {
    const r = preview.radius;
    if (!(r > 0) || !Number.isFinite(r)) return null;
    outline = circle(c, u, v, r);
    size = r;
    sample((a, b) => at(c, u, v, r * Math.sqrt(a) * Math.cos(2 * Math.PI * b), r * Math.sqrt(a) * Math.sin(2 * Math.PI * b)));
  }
  lines.push(outline);
  cross(0.25 * size);
  lines.push([[c[0], c[1], c[2]], [c[0] + size * normal[0], c[1] + size * normal[1], c[2] + size * normal[2]]]);
  return { lines, fill: outline.slice(0, -1), seeds };
}
