// The drag handle an operation offers in the edit view: a move arrow set, a
// rotation ring, or a distance arrow (extrusion length, fillet radius,
// chamfer distance, push/pull distance). The handle only describes where it
// sits and what it changes; the edit view draws it.
import { chineseLocalText } from "../i18n/localTexts";
import type { Json, Operation } from "./featureCatalog";
import { profileFrame, profileOutline3d } from "./sketchGeometry";
import type { PickReference } from "./featureRules";

export interface Handle {
  id: string;
  sceneKey: string;
  kind: "translate" | "rotate" | "distance";
  origin: number[];
  value: number | number[];
  axis?: number[];
  bodyId?: string;
  baseline?: number | number[];
  outline?: number[][][];
  face?: { positions: number[]; indices: number[] };
  /** A distance handle's label, in Chinese as the drawing texts hold it. */
  label?: string;
  showPreview?: boolean;
}

const finite = (v: unknown): v is number[] => Array.isArray(v) && v.length >= 3 && v.slice(0, 3).every((x) => typeof x === "number" && Number.isFinite(x));
const sub = (a: number[], b: number[]) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const add = (a: number[], b: number[]) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const scale = (a: number[], s: number) => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a: number[], b: number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: number[], b: number[]) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const length = (a: number[]) => Math.hypot(a[0], a[1], a[2]);
const unit = (a: number[]) => scale(a, 1 / length(a));

/** Point i of a flat (x, y, z, ...) list or of a list of triples. */
export function pointAt(points: any, i: number): number[] {
  return Array.isArray(points[0]) ? points[i] : [points[3 * i], points[3 * i + 1], points[3 * i + 2]];
}
export const pointCount = (points: any): number => (!Array.isArray(points) ? 0 : Array.isArray(points[0]) ? points.length : Math.floor(points.length / 3));

export function bodyCentre(body: Json): number[] | null {
  const [lo, hi] = body?.bounds ?? [];
  if (!finite(lo) || !finite(hi)) return null;
  return scale(add(lo, hi), 0.5);
}

/** The body that follows a transform handle: the operation's own result when the baseline already has it, else its target. */
function followedBody(op: Operation, model: Json | null, baseline: Operation[], hidden: ReadonlySet<string>) {
  const before = baseline.find((b) => b.id === op.id && b.kind === op.kind && b.target === op.target);
  const bodies: Json[] = model?.bodies ?? [];
  const own = before ? bodies.find((b) => b.id === op.id) : undefined;
  const body = own ?? bodies.find((b) => b.id === op.target);
  if (!body || hidden.has(body.id)) return null;
  return { body, before: own ? before : undefined };
}

const edgePolylines = (body: Json): number[][][] =>
  (body.edges ?? []).map((e: Json) => Array.from({ length: pointCount(e.points) }, (_, i) => pointAt(e.points, i)));

function rotateHandle(op: Operation, model: Json | null, baseline: Operation[], hidden: ReadonlySet<string>): Omit<Handle, "id" | "sceneKey"> | null {
  if (!finite(op.origin) || !finite(op.axis) || length(op.axis) === 0 || typeof op.angle !== "number" || !Number.isFinite(op.angle)) return null;
  const followed = followedBody(op, model, baseline, hidden);
  if (!followed) return null;
  return { kind: "rotate", origin: op.origin, axis: op.axis, value: op.angle, bodyId: followed.body.id, baseline: followed.before?.angle };
}

function translateHandle(op: Operation, model: Json | null, baseline: Operation[], hidden: ReadonlySet<string>): Omit<Handle, "id" | "sceneKey"> | null {
  if (!finite(op.offset)) return null;
  const followed = followedBody(op, model, baseline, hidden);
  if (!followed) return null;
  const back = finite(followed.before?.offset) ? (followed.before!.offset as number[]) : [0, 0, 0];
  const centre = bodyCentre(followed.body) ?? [0, 0, 0];
  return {
    kind: "translate",
    bodyId: followed.body.id,
    value: op.offset,
    baseline: back,
    outline: edgePolylines(followed.body).map((line) => line.map((p) => sub(p, back))),
    origin: sub(centre, back),
  };
}

function extrudeHandle(op: Operation, preview: boolean): Omit<Handle, "id" | "sceneKey"> | null {
  const outline = profileOutline3d(op.profile ?? {});
  if (outline.length < 3) return null;
  const lo = [0, 1, 2].map((a) => Math.min(...outline.map((p) => p[a])));
  const hi = [0, 1, 2].map((a) => Math.max(...outline.map((p) => p[a])));
  return {
    kind: "distance",
    origin: scale(add(lo, hi), 0.5),
    axis: profileFrame(op.profile ?? {}).normal,
    value: typeof op.length === "number" ? op.length : 10,
    outline: [outline],
    showPreview: preview,
  };
}

const TINY = 1e-8;

function edgeHandle(op: Operation, model: Json | null, hidden: ReadonlySet<string>): Omit<Handle, "id" | "sceneKey"> | null {
  const body = (model?.bodies ?? []).find((b: Json) => b.id === op.target);
  if (!body || hidden.has(body.id) || !Array.isArray(op.edges) || op.edges.length === 0) return null;
  const edge = (body.edges ?? []).find((e: Json) => String(e.id) === String(op.edges[0]));
  const n = edge ? pointCount(edge.points) : 0;
  if (n < 2) return null;
  const k = Math.floor((n - 2) / 2);
  const p0 = pointAt(edge.points, k);
  const p1 = pointAt(edge.points, k + 1);
  const anchor = scale(add(p0, p1), 0.5);
  const along = sub(p1, p0);
  if (length(along) === 0) return null;
  const direction = unit(along);
  const centre = bodyCentre(body) ?? anchor;
  const outward = sub(anchor, centre);
  let axis = sub(outward, scale(direction, dot(outward, direction)));
  if (length(axis) < TINY) {
    const least = [0, 1, 2].reduce((best, a) => (Math.abs(direction[a]) < Math.abs(direction[best]) ? a : best), 0);
    const e = [0, 0, 0];
    e[least] = 1;
    axis = sub(e, scale(direction, dot(e, direction)));
  }
  return { kind: "distance", origin: anchor, axis: unit(axis), value: typeof op.amount === "number" ? op.amount : 1, label: chineseLocalText("cadDraw", op.kind === "fillet" ? "filletRadius" : "chamferDistance") };
}

function pushHandle(op: Operation, model: Json | null, hidden: ReadonlySet<string>, hovered: PickReference | null, preview: boolean): Omit<Handle, "id" | "sceneKey"> | null {
  const body = (model?.bodies ?? []).find((b: Json) => b.id === op.target);
  if (!body || hidden.has(body.id) || op.face === undefined || op.face === null) return null;
  const face = (body.faces ?? []).find((f: Json) => String(f.id) === String(op.face));
  if (!face?.planar) return null;
  const indices: number[] = Array.from(face.indices ?? []);
  for (let t = 0; t + 2 < indices.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((j) => pointAt(face.positions, indices[t + j]));
    const normal = cross(sub(b, a), sub(c, a));
    if (length(normal) === 0) continue;
    const onFace = hovered && hovered.bodyId === body.id && hovered.kind === "face" && String(hovered.entityId) === String(face.id) && finite(hovered.point);
    const origin = onFace ? hovered!.point! : scale(add(add(a, b), c), 1 / 3);
    const flat = Array.isArray(face.positions[0]) ? (face.positions as number[][]).flat() : Array.from(face.positions as number[]);
    return { kind: "distance", origin, axis: unit(normal), value: typeof op.distance === "number" ? op.distance : 0, face: { positions: flat, indices }, showPreview: preview };
  }
  return null;
}

/** The handle of `op` in the shown model, or null when it offers none. */
export function operationHandle(
  op: Operation | null,
  model: Json | null,
  baseline: Operation[],
  sceneKey: string,
  hiddenBodies: ReadonlySet<string>,
  hovered: PickReference | null,
  preview: boolean,
): Handle | null {
  if (!op) return null;
  let handle: Omit<Handle, "id" | "sceneKey"> | null = null;
  if (op.kind === "rotate") handle = rotateHandle(op, model, baseline, hiddenBodies);
  else if (op.kind === "translate") handle = translateHandle(op, model, baseline, hiddenBodies);
  else if (op.kind === "extrude") handle = extrudeHandle(op, preview);
  else if (op.kind === "fillet" || op.kind === "chamfer") handle = edgeHandle(op, model, hiddenBodies);
  else if (op.kind === "push_face") handle = pushHandle(op, model, hiddenBodies, hovered, preview);
  return handle ? { ...handle, id: op.id, sceneKey } : null;
}

/** Row-major 3×4 of a translation. */
export const translation3x4 = (d: number[]): number[] => [1, 0, 0, d[0], 0, 1, 0, d[1], 0, 0, 1, d[2]];

/** Row-major 3×4 of a rotation by `degrees` about the line through `origin` along `axis` (Rodrigues). */
export function rotation3x4(origin: number[], axis: number[], degrees: number): number[] {
  const n = Math.hypot(axis[0], axis[1], axis[2]);
  const [x, y, z] = [axis[0] / n, axis[1] / n, axis[2] / n];
  const t = (degrees * Math.PI) / 180;
  const c = Math.cos(t);
  const s = Math.sin(t);
  const k = 1 - c;
  const r = [c + x * x * k, x * y * k - z * s, x * z * k + y * s, y * x * k + z * s, c + y * y * k, y * z * k - x * s, z * x * k - y * s, z * y * k + x * s, c + z * z * k];
  // p' = R (p − o) + o: the translation is o − R o.
  const shift = [0, 1, 2].map((i) => origin[i] - (r[3 * i] * origin[0] + r[3 * i + 1] * origin[1] + r[3 * i + 2] * origin[2]));
  return [r[0], r[1], r[2], shift[0], r[3], r[4], r[5], shift[1], r[6], r[7], r[8], shift[2]];
}

/** a ∘ b of two row-major 3×4 affine matrices. */
export function compose3x4(a: number[], b: number[]): number[] {
  const out = new Array<number>(12);
  for (let i = 0; i < 3; ++i) {
    for (let j = 0; j < 4; ++j) out[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + (j === 3 ? a[4 * i + 3] : 0);
  }
  return out;
}

/** The world box of a box [[min], [max]] under a 3×4 matrix (its eight corners). */
export function transformBox(m: number[], lo: number[], hi: number[]): number[][] {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let c = 0; c < 8; ++c) {
    const p = [c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]];
    for (let i = 0; i < 3; ++i) {
      const v = m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3];
      min[i] = Math.min(min[i], v);
      max[i] = Math.max(max[i], v);
    }
  }
  return [min, max];
}

/** A circular edge's centre and axis, as the alignment uses them. */
export interface AlignmentCircle {
  bodyId: string;
  edgeId: string | number;
  center: number[];
  axis: number[];
}

/** The circle of one edge of a body in a model, or null when the edge is not a circle. */
export function edgeCircle(model: Json, bodyId: string, edgeId: string | number | undefined): AlignmentCircle | null {
  const body = (model?.bodies ?? []).find((b: Json) => b?.id === bodyId);
  const edge = (body?.edges ?? []).find((e: Json) => String(e?.id) === String(edgeId));
  const circle = edge?.circle;
  if (!circle || !finite(circle.center)) return null;
  return { bodyId, edgeId: edge.id, center: circle.center.slice(0, 3), axis: finite(circle.axis) ? circle.axis.slice(0, 3) : [0, 0, 0] };
}

/** A circle axis as a unit vector whose largest-magnitude component is positive; null for a zero axis. */
export function alignmentDirection(axis: number[]): number[] | null {
  if (!finite(axis) || length(axis) === 0) return null;
  let k = 0;
  for (let i = 1; i < 3; ++i) if (Math.abs(axis[i]) > Math.abs(axis[k])) k = i;
  return scale(unit(axis), axis[k] < 0 ? -1 : 1);
}

/**
 * The translation that puts the source circle's centre on the destination's,
 * `depth` further along the destination's direction; orientation is kept.
 * Null when a non-zero depth has no direction to go along.
 */
export function circleAlignmentOffset(source: { center: number[] }, destination: { center: number[]; axis: number[] }, depth: number): number[] | null {
  if (!finite(source.center) || !finite(destination.center) || !Number.isFinite(depth)) return null;
  const offset = sub(destination.center, source.center);
  if (depth === 0) return offset;
  const direction = alignmentDirection(destination.axis);
  return direction ? add(offset, scale(direction, depth)) : null;
}
