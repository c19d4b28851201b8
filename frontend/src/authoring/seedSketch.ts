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

/**
 * Where a ray (origin, direction) meets the plane through `center` across
 * `normal`; null when it runs along the plane or the plane lies behind it.
 */
export function rayPlanePoint(origin: readonly number[], direction: readonly number[], center: Vec3, normal: Vec3): Vec3 | null {
  const d: Vec3 = [direction[0], direction[1], direction[2]];
  const along = dot(d, normal);
  const length = Math.hypot(d[0], d[1], d[2]) * Math.hypot(normal[0], normal[1], normal[2]);
  if (!Number.isFinite(along) || length === 0 || Math.abs(along) <= 1e-12 * length) return null;
  const t = dot([center[0] - origin[0], center[1] - origin[1], center[2] - origin[2]], normal) / along;
  if (!Number.isFinite(t) || t < 0) return null;
  return [origin[0] + t * d[0], origin[1] + t * d[1], origin[2] + t * d[2]];
}

/** The seed a sketch of a streamline filter starts from: a point on a flat model, else its shape (circle unless a rectangle). */
export function seedGeometryOf(filter: Record<string, unknown>, planar: boolean): SeedGeometry {
  const vec = (v: unknown, fallback: Vec3): Vec3 => (Array.isArray(v) && v.length === 3 ? [Number(v[0]), Number(v[1]), Number(v[2])] : fallback);
  const radius = Number(filter.seed_radius ?? 1);
  return {
    shape: planar ? "point" : filter.seed_shape === "rectangle" ? "rectangle" : "circle",
    center: vec(filter.seed_center, [0, 0, 0]),
    normal: vec(filter.seed_normal, [0, 0, 1]),
    radius,
    width: Number(filter.seed_width ?? 2 * radius),
    height: Number(filter.seed_height ?? 2 * radius),
  };
}

/** The filter fields a finished sketch replaces: the centre and, unless a point, shape, normal and radius or width and height. */
export function seedSketchChange(geometry: SeedGeometry): Record<string, unknown> {
  const center = [...geometry.center];
  if (geometry.shape === "point") return { seed_center: center };
  const normal = [...geometry.normal];
  if (geometry.shape === "rectangle") return { seed_center: center, seed_shape: "rectangle", seed_normal: normal, seed_width: geometry.width, seed_height: geometry.height };
  return { seed_center: center, seed_shape: "circle", seed_normal: normal, seed_radius: geometry.radius };
}
