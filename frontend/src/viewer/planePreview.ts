// The outline of a slice or clip plane being edited: the rectangle that
// covers the data bounds projected onto the plane, 4 % larger on each side,
// a cross at the origin (half-size max(4 % of the smaller side, 1 % of the
// larger)) and the normal as a line from the origin. Pure geometry: line
// segments as point pairs.

export type Vec3 = [number, number, number];

export interface PlanePreview {
  origin: readonly number[];
  normal: readonly number[];
  bounds: readonly number[] | null;
}

const dot = (a: readonly number[], b: readonly number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: readonly number[], b: readonly number[]): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const scaled = (a: readonly number[], s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const added = (...vs: (readonly number[])[]): Vec3 => [vs.reduce((s, v) => s + v[0], 0), vs.reduce((s, v) => s + v[1], 0), vs.reduce((s, v) => s + v[2], 0)];
function unit(v: readonly number[]): Vec3 | null {
  const n = Math.hypot(v[0], v[1], v[2]);
  return n > 0 && Number.isFinite(n) ? [v[0] / n, v[1] / n, v[2] / n] : null;
}

/** Two unit vectors spanning the plane of a unit normal. */
export function planeAxes(n: Vec3): [Vec3, Vec3] {
  // The coordinate axis least aligned with the normal starts the basis.
  const a = Math.abs(n[0]) <= Math.abs(n[1]) && Math.abs(n[0]) <= Math.abs(n[2]) ? [1, 0, 0] : Math.abs(n[1]) <= Math.abs(n[2]) ? [0, 1, 0] : [0, 0, 1];
  const u = unit(cross(n, a))!;
  return [u, cross(n, u)];
}

/** The segments of the preview, or none for an invalid plane. */
export function planePreviewSegments(plane: PlanePreview): [Vec3, Vec3][] | null {
  const n = unit(plane.normal);
  const o = plane.origin;
  if (!n || o.length < 3 || !o.slice(0, 3).every(Number.isFinite)) return null;
  const [u, v] = planeAxes(n);
  const b = plane.bounds && plane.bounds.length >= 6 && plane.bounds.every(Number.isFinite) ? plane.bounds : [o[0] - 1, o[0] + 1, o[1] - 1, o[1] + 1, o[2] - 1, o[2] + 1];
  let [u0, u1, v0, v1] = [Infinity, -Infinity, Infinity, -Infinity];
  for (const x of [b[0], b[1]])
    for (const y of [b[2], b[3]])
      for (const z of [b[4], b[5]]) {
        const d = [x - o[0], y - o[1], z - o[2]];
        u0 = Math.min(u0, dot(d, u));
        u1 = Math.max(u1, dot(d, u));
        v0 = Math.min(v0, dot(d, v));
        v1 = Math.max(v1, dot(d, v));
      }
  const du = 0.04 * (u1 - u0);
  const dv = 0.04 * (v1 - v0);
  [u0, u1, v0, v1] = [u0 - du, u1 + du, v0 - dv, v1 + dv];
  const at = (s: number, t: number) => added(o, scaled(u, s), scaled(v, t));
  const corners = [at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)];
  const segments: [Vec3, Vec3][] = corners.map((c, i) => [c, corners[(i + 1) % 4]]);
  const small = Math.min(u1 - u0, v1 - v0);
  const large = Math.max(u1 - u0, v1 - v0);
  const half = Math.max(0.04 * small, 0.01 * large);
  const centre: Vec3 = [o[0], o[1], o[2]];
  segments.push([added(centre, scaled(u, -half)), added(centre, scaled(u, half))], [added(centre, scaled(v, -half)), added(centre, scaled(v, half))]);
  segments.push([centre, added(centre, scaled(n, 0.15 * large))]);
  return segments;
}
