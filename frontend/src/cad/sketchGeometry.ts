// Plane geometry of sketch profiles: circular arcs through three points, the
// closed outline of a profile in its plane and in the world, and the profile
// builder that turns drawn points into a profile. Coordinates are millimetres.
import type { Json, SketchProfile } from "./featureCatalog";

export type P2 = [number, number];

/** Twice the signed area of the triangle a, m, b: below 1e-10 in magnitude the points are collinear. */
export const twiceSignedArea = (a: number[], m: number[], b: number[]) => (m[0] - a[0]) * (b[1] - a[1]) - (m[1] - a[1]) * (b[0] - a[0]);
const COLLINEAR = 1e-10;

export interface Arc {
  center: P2;
  radius: number;
  start: number;
  sweep: number;
}

/** The circle through a, m and b, swept from a to b the way that passes m; null when collinear. */
export function arcThrough(a: number[], m: number[], b: number[]): Arc | null {
  const d = 2 * twiceSignedArea(a, m, b);
  if (Math.abs(d) / 2 < COLLINEAR) return null;
  const a2 = a[0] * a[0] + a[1] * a[1];
  const m2 = m[0] * m[0] + m[1] * m[1];
  const b2 = b[0] * b[0] + b[1] * b[1];
  const cx = (a2 * (m[1] - b[1]) + m2 * (b[1] - a[1]) + b2 * (a[1] - m[1])) / d;
  const cy = (a2 * (b[0] - m[0]) + m2 * (a[0] - b[0]) + b2 * (m[0] - a[0])) / d;
  const angle = (p: number[]) => Math.atan2(p[1] - cy, p[0] - cx);
  const start = angle(a);
  const ccw = (t: number) => ((t - start) % (2 * Math.PI) + 2 * Math.PI) % (2 * Math.PI);
  const toMid = ccw(angle(m));
  const toEnd = ccw(angle(b));
  // Counter-clockwise from a reaches m before b exactly when the arc runs counter-clockwise.
  const sweep = toMid < toEnd ? toEnd : toEnd - 2 * Math.PI;
  return { center: [cx, cy], radius: Math.hypot(a[0] - cx, a[1] - cy), start, sweep };
}

/** Points of the arc after its start up to and including its end, max(2, ⌈|sweep| × 16⌉) segments. */
export function arcPoints(arc: Arc): P2[] {
  const n = Math.max(2, Math.ceil(Math.abs(arc.sweep) * 16));
  const out: P2[] = [];
  for (let i = 1; i <= n; ++i) {
    const t = arc.start + (arc.sweep * i) / n;
    out.push([arc.center[0] + arc.radius * Math.cos(t), arc.center[1] + arc.radius * Math.sin(t)]);
  }
  return out;
}

const CIRCLE_POINTS = 64;

/** The closed outline of a profile in its plane (the last point does not repeat the first). */
export function profileOutline2d(profile: Partial<SketchProfile> | null | undefined): P2[] {
  if (!profile) return [];
  if (profile.kind === "circle") {
    const c = profile.center ?? [0, 0];
    const r = typeof profile.radius === "number" ? profile.radius : 10;
    return Array.from({ length: CIRCLE_POINTS }, (_, i) => [c[0] + r * Math.cos((i * Math.PI) / 32), c[1] + r * Math.sin((i * Math.PI) / 32)] as P2);
  }
  const points = (profile.points ?? []).map((p) => [Number(p[0]), Number(p[1])] as P2);
  if (profile.kind !== "wire") return points;
  const out: P2[] = [];
  points.forEach((p, i) => {
    out.push(p);
    const segment: Json | undefined = profile.segments?.[i];
    const next = points[(i + 1) % points.length];
    if (segment?.kind !== "arc" || !Array.isArray(segment.through) || points.length < 2) return;
    const arc = arcThrough(p, segment.through, next);
    if (arc) out.push(...arcPoints(arc).slice(0, -1));
  });
  return out;
}

const normalise = (v: number[]): number[] => {
  const n = Math.hypot(v[0], v[1], v[2]);
  return n > 0 ? [v[0] / n, v[1] / n, v[2] / n] : [0, 0, 0];
};
const cross = (a: number[], b: number[]) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];

/** The profile plane's frame: origin, unit x axis, unit normal and y = normal × x. */
export function profileFrame(profile: Partial<SketchProfile>) {
  const origin = profile.origin ?? [0, 0, 0];
  const x = normalise(profile.x_axis ?? [1, 0, 0]);
  const normal = normalise(profile.normal ?? [0, 0, 1]);
  return { origin, x, normal, y: cross(normal, x) };
}

/** The profile's outline placed in the world. */
export function profileOutline3d(profile: Partial<SketchProfile>): number[][] {
  const { origin, x, y } = profileFrame(profile);
  return profileOutline2d(profile).map(([u, v]) => [0, 1, 2].map((a) => origin[a] + u * x[a] + v * y[a]));
}

export const SKETCH_PLANES: Record<"xy" | "xz" | "yz", { normal: number[]; x_axis: number[] }> = {
  xy: { normal: [0, 0, 1], x_axis: [1, 0, 0] },
  xz: { normal: [0, -1, 0], x_axis: [1, 0, 0] },
  yz: { normal: [1, 0, 0], x_axis: [0, 1, 0] },
};

export type DrawTool = "rectangle" | "circle" | "polygon" | "outline";
const MIN_SIZE = 1e-6;
// The shoelace sum (twice the signed area) below which a polygon has no area.
const MIN_AREA_SUM = 1e-9;

/** Shoelace area of a closed outline (positive counter-clockwise). */
export const outlineArea = (points: number[][]) => {
  let s = 0;
  for (let i = 0; i < points.length; ++i) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    s += a[0] * b[1] - b[0] * a[1];
  }
  return s / 2;
};

const PLANE = { origin: [0, 0, 0], normal: [0, 0, 1], x_axis: [1, 0, 0] };

/**
 * The profile drawn by `tool` from picked plane points (arc middle points by
 * the index of the segment they bend); null for a degenerate drawing.
 */
export function buildProfile(tool: DrawTool, points: number[][], arcs: Record<number, number[]> = {}): SketchProfile | null {
  if (tool === "rectangle") {
    if (points.length < 2) return null;
    const [a, b] = points;
    const x0 = Math.min(a[0], b[0]);
    const x1 = Math.max(a[0], b[0]);
    const y0 = Math.min(a[1], b[1]);
    const y1 = Math.max(a[1], b[1]);
    if (x1 - x0 < MIN_SIZE || y1 - y0 < MIN_SIZE) return null;
    return rectangleProfile(x0, y0, x1 - x0, y1 - y0);
  }
  if (tool === "circle") {
    if (points.length < 2) return null;
    const radius = Math.hypot(points[1][0] - points[0][0], points[1][1] - points[0][1]);
    if (radius < MIN_SIZE) return null;
    return { kind: "circle", ...PLANE, points: [], center: [points[0][0], points[0][1]], radius };
  }
  const vertices = points.map((p) => [p[0], p[1]]);
  if (tool === "polygon") {
    if (vertices.length < 3 || Math.abs(2 * outlineArea(vertices)) < MIN_AREA_SUM) return null;
    return { kind: "polygon", ...PLANE, points: vertices, constraints: [] };
  }
  const segments = vertices.map((_, i) => (arcs[i] ? { kind: "arc", through: [arcs[i][0], arcs[i][1]] } : { kind: "line" }));
  const hasArc = segments.some((s) => s.kind === "arc");
  if (vertices.length < (hasArc ? 2 : 3)) return null;
  if (!hasArc && Math.abs(2 * outlineArea(vertices)) < MIN_AREA_SUM) return null;
  return { kind: "wire", ...PLANE, points: vertices, segments, constraints: [] };
}

/** A rectangle from its lower-left corner and size, held by its four constraints. */
export function rectangleProfile(x: number, y: number, width: number, height: number): SketchProfile {
  return {
    kind: "polygon",
    ...PLANE,
    points: [
      [x, y],
      [x + width, y],
      [x + width, y + height],
      [x, y + height],
    ],
    constraints: [
      { kind: "horizontal", points: [0, 1] },
      { kind: "vertical", points: [1, 2] },
      { kind: "horizontal", points: [2, 3] },
      { kind: "vertical", points: [3, 0] },
    ],
  };
}
