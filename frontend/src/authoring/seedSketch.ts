// The seed surface of a streamline view drawn in the viewport: the in-plane
// axes of a normal, and the size of a circle or rectangle from a picked point.
export type Vec3 = [number, number, number];
export interface SeedGeometry {
  shape: "point" | "circle" | "rectangle";
  center: Vec3;
  normal: Vec3;
  radius?: number;
  width?: number;
  height?: number;
}

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];

/** The unit vector along v, or null for a zero or non-finite vector. */
export function unit(v: Vec3): Vec3 | null {
  const length = Math.hypot(v[0], v[1], v[2]);
  if (!Number.isFinite(length) || length === 0) return null;
  return [v[0] / length, v[1] / length, v[2] / length];
}

/** u and v spanning the plane of the unit normal n: v0 = z unless n is near z, then y. */
export function planeAxes(n: Vec3): { u: Vec3; v: Vec3 } {
  const v0: Vec3 = Math.abs(n[2]) < 0.9 ? [0, 0, 1] : [0, 1, 0];
  const u = unit(cross(v0, n))!;
  return { u, v: cross(n, u) };
}

/** The shape sized so that it reaches the picked point p. */
export function sizeSeedFromPoint(seed: SeedGeometry, p: Vec3): SeedGeometry {
  const { u, v } = planeAxes(seed.normal);
  const offset: Vec3 = [p[0] - seed.center[0], p[1] - seed.center[1], p[2] - seed.center[2]];
  const a = dot(offset, u);
  const b = dot(offset, v);
  if (seed.shape === "rectangle") return { ...seed, width: 2 * Math.abs(a), height: 2 * Math.abs(b) };
  if (seed.shape === "circle") return { ...seed, radius: Math.hypot(a, b) };
  return seed;
}
