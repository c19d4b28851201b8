// The edit view's pure rules: the reference frame's sizes, the handle
// label, numeric entry checks, snapping of dragged values, and the fit of
// a box into the orthographic and perspective cameras.

import { dt, DT, handleLabelText } from "./drawTexts";

/** The smallest of 1, 2, 5, 10 × 10^floor(log10 t) that is at least t. */
export function nice(t: number): number {
  if (!(t > 0) || !Number.isFinite(t)) return 1;
  const base = 10 ** Math.floor(Math.log10(t));
  for (const m of [1, 2, 5, 10]) if (m * base >= t * (1 - 1e-12)) return m * base;
  return 10 * base;
}

/** Axis length, grid spacing and grid centre for a model box (20 mm extent when empty). */
export function referenceFrame(bounds: { min: number[]; max: number[] } | null) {
  const extent = bounds ? Math.max(...[0, 1, 2].map((a) => bounds.max[a] - bounds.min[a])) : 20;
  const e = extent > 0 && Number.isFinite(extent) ? extent : 20;
  const spacing = nice(e / 10);
  const centre = bounds ? [0, 1].map((a) => Math.round((bounds.min[a] + bounds.max[a]) / 2 / spacing) * spacing) : [0, 0];
  return { axisLength: nice(0.8 * e), spacing, size: 30 * spacing, centre: [centre[0], centre[1], 0] };
}

export const gridCaption = (spacing: number) => DT.gridCaption(String(Number(spacing.toPrecision(8))));

const AXES = ["X", "Y", "Z"];
const fixed2 = (v: number) => (Object.is(v, -0) ? 0 : v).toFixed(2);

export interface HandleLike {
  kind: "translate" | "rotate" | "distance";
  value: number | number[];
  label?: string;
}

/** The one moved axis of a translate (or the chosen one when all are zero), else null. */
export function movedAxis(value: number[], chosen: number | null): number | null {
  const moved = [0, 1, 2].filter((a) => value[a] !== 0);
  if (moved.length === 1) return moved[0];
  if (moved.length === 0) return chosen;
  return null;
}

/** The text of the handle's label. */
export function handleLabel(handle: HandleLike, chosenAxis: number | null = null): string {
  if (handle.kind === "translate") {
    const v = handle.value as number[];
    const axis = movedAxis(v, chosenAxis);
    if (axis !== null) return `Δ${AXES[axis]}  ${v[axis] > 0 ? "+" : ""}${fixed2(v[axis])} mm`;
    return `ΔXYZ  ${v.map(fixed2).join(" / ")} mm`;
  }
  const n = handle.value as number;
  if (handle.kind === "rotate") return `${(Object.is(n, -0) ? 0 : n).toFixed(1)}°`;
  return `${handle.label ? handleLabelText(handle.label) : "↕"} ${fixed2(n)} mm`;
}

export const ENTRY_HINT = "invalidEntry";

/** The number a numeric entry commits, or null when the text is refused. */
export function entryValue(text: string, handle: HandleLike): number | null {
  if (text.trim() === "") return null;
  const v = Number(text);
  if (!Number.isFinite(v)) return null;
  if (handle.kind === "distance" && handle.label && !(v > 0)) return null;
  return v;
}

/** The accessible name of the numeric entry. */
export function entryName(handle: HandleLike, axis: number | null): string {
  if (handle.kind === "translate") return `Δ${AXES[axis ?? 0]} (mm)`;
  if (handle.kind === "rotate") return dt("angleDegrees");
  return DT.distanceEntry(handle.label ?? "");
}

/** The accessible name of the handle. */
export function handleName(handle: HandleLike): string {
  if (handle.kind === "translate") return dt("moveValueHandle");
  if (handle.kind === "rotate") return dt("rotationDragHandle");
  return handle.label ? DT.dragHandle(handle.label) : dt("distanceDragHandle");
}

/** A rotation snapped to 15° steps with Shift. */
export const snapAngle = (degrees: number, shift: boolean) => (shift ? Math.round(degrees / 15) * 15 : degrees);
/** A length snapped to whole millimetres with Shift. */
export const snapLength = (mm: number, shift: boolean) => (shift ? Math.round(mm) : mm);

/** Orthographic fit: the zoom (2 / visible height) for a box's extents and the view's aspect. */
export const orthoZoom = (xExtent: number, yExtent: number, aspect: number) => 2 / Math.max(1.2 * yExtent, (1.2 * xExtent) / Math.max(aspect, 1e-9), 10);

/** Perspective fit: the camera distance for a bounding sphere. */
export function fitDistance(radius: number, fovDegrees: number, aspect: number): number {
  const halfV = (fovDegrees * Math.PI) / 360;
  const halfH = Math.atan(Math.tan(halfV) * aspect);
  return Math.max((radius / Math.sin(Math.min(halfV, halfH))) * 1.2, 0.1);
}

/** How long the rotation-centre marker stays after a fit or an orbit step. */
export const ORBIT_CENTRE_MS = 700;

type V3 = [number, number, number];
const sub = (a: readonly number[], b: readonly number[]): V3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const dot = (a: readonly number[], b: readonly number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const scale = (a: readonly number[], k: number): V3 => [a[0] * k, a[1] * k, a[2] * k];
const unit = (a: readonly number[]): V3 => scale(a, 1 / (Math.hypot(a[0], a[1], a[2]) || 1));
const cross = (a: readonly number[], b: readonly number[]): V3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];

/** The camera's frame: right, up and backwards (from the focal point to the eye). */
function cameraFrame(position: readonly number[], focal: readonly number[], up: readonly number[]): [V3, V3, V3] {
  const back = unit(sub(position, focal));
  const upright = unit(sub(up, scale(back, dot(up, back))));
  return [cross(upright, back), upright, back];
}

/**
 * A rotation step about the focal point (same focal point and distance) made
 * instead about a pivot: the eye and the focal point turn about it by the
 * step's rotation. Pans and zooms pass unchanged.
 */
export function aboutPivot<S extends { position: number[]; focalPoint: number[]; viewUp: number[] }>(before: S, after: S, pivot: readonly number[]): S {
  const d0 = Math.hypot(...sub(before.position, before.focalPoint));
  const d1 = Math.hypot(...sub(after.position, after.focalPoint));
  const moved = Math.hypot(...sub(after.focalPoint, before.focalPoint));
  if (moved > 1e-9 * Math.max(1, d0) || Math.abs(d1 - d0) > 1e-9 * Math.max(1, d0)) return after;
  const from = cameraFrame(before.position, before.focalPoint, before.viewUp);
  const to = cameraFrame(after.position, after.focalPoint, after.viewUp);
  const turn = (v: readonly number[]): V3 => {
    const out: V3 = [0, 0, 0];
    for (let k = 0; k < 3; ++k) {
      const c = dot(v, from[k]);
      for (let i = 0; i < 3; ++i) out[i] += c * to[k][i];
    }
    return out;
  };
  const place = (point: readonly number[]) => {
    const r = turn(sub(point, pivot));
    return [pivot[0] + r[0], pivot[1] + r[1], pivot[2] + r[2]];
  };
  return { ...after, position: place(before.position), focalPoint: place(before.focalPoint) };
}

/** The two in-plane axes of a move handle's plane square, by the plane's normal axis. */
export const planeAxes = (normal: number): [number, number] => [(normal + 1) % 3, (normal + 2) % 3];

/** The corners of a plane square: from 0.18 to 0.42 of the arrow length along both in-plane axes of the tip. */
export function planeSquare(tip: number[], length: number, normal: number): number[][] {
  const [u, v] = planeAxes(normal);
  return [
    [0.18, 0.18],
    [0.42, 0.18],
    [0.42, 0.42],
    [0.18, 0.42],
  ].map(([a, b]) => {
    const p = tip.slice(0, 3);
    p[u] += a * length;
    p[v] += b * length;
    return p;
  });
}

/**
 * A plane drag's offset: the start value moved by the pointer's travel on the plane (from `from` to
 * `to`) in the plane's two axes, each rounded to whole millimetres with Shift; the normal component stays.
 */
export function planeDragValue(start: number[], from: number[], to: number[], normal: number, shift: boolean): number[] {
  const value = start.slice(0, 3);
  for (const a of planeAxes(normal)) value[a] = snapLength(start[a] + to[a] - from[a], shift);
  return value;
}

/** Whether a screen point lies inside a convex polygon of either winding. */
export function insideConvex(p: { x: number; y: number }, polygon: { x: number; y: number }[]): boolean {
  let sign = 0;
  for (let i = 0; i < polygon.length; ++i) {
    const a = polygon[i];
    const b = polygon[(i + 1) % polygon.length];
    const cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    if (cross === 0) continue;
    if (sign === 0) sign = Math.sign(cross);
    else if (Math.sign(cross) !== sign) return false;
  }
  return sign !== 0;
}

const dot3 = (a: number[], b: number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

/**
 * A free move's offset: the start value moved by the pointer's travel on the view plane; with Shift
 * the offset's parts along the view's right and up directions (unit vectors, orthogonal) are rounded
 * to whole millimetres and its part along the view direction is kept.
 */
export function freeDragValue(start: number[], from: number[], to: number[], right: number[], up: number[], shift: boolean): number[] {
  const offset = [0, 1, 2].map((a) => start[a] + to[a] - from[a]);
  if (!shift) return offset;
  const r = dot3(offset, right);
  const u = dot3(offset, up);
  return [0, 1, 2].map((a) => offset[a] - r * right[a] - u * up[a] + Math.round(r) * right[a] + Math.round(u) * up[a]);
}
