// The geometry editor's catalog of feature operations: kinds with their
// icons and defaults, the industry presets, the tool palettes, the kind sets
// and the dependency rule between operations; their names, titles and hints
// are local texts, looked up by the kind's, preset's or group's id. The
// operation list goes to the backend unchanged, so an operation is a plain
// JSON record; lengths are millimetres and angles degrees.
import { invokeCommand } from "../bootstrap/shell";
import type { DialogFilter } from "../bootstrap/shell";
import { interfaceLanguage } from "../i18n/interfaceLanguage";
import { localText, localTextNames, type LocalTextName } from "../i18n/localTexts";
import { LANGUAGES } from "../i18n/translate";

// The catalog's texts ("local.cadFeature."): "kind.<kind>", "defaultName.<kind>",
// "presetGroup.<group>", "preset.<preset>.name" and ".description",
// "toolGroup.<title>", "hint.<kind>" and "hint.general".
const CATALOG_TEXTS = new Set<string>(localTextNames("cadFeature"));

/** The catalog's text of `name` in the language (the interface's by default); undefined when it has none. */
function catalogText(name: string, language: string = interfaceLanguage()): string | undefined {
  return CATALOG_TEXTS.has(name) ? localText(language, "cadFeature", name as LocalTextName<"cadFeature">) : undefined;
}

export type Vec3 = [number, number, number];
export type Json = Record<string, any>;

export interface SketchProfile {
  kind: "polygon" | "circle" | "wire";
  origin: number[];
  normal: number[];
  x_axis: number[];
  points: number[][];
  segments?: Json[];
  constraints?: Json[];
  center?: number[];
  radius?: number;
}

export interface Operation extends Json {
  id: string;
  kind: string;
  name?: string;
}

export interface KindInfo {
  icon: string;
  defaults: () => Json;
}

export const DEFAULT_TOLERANCE = 0.001;

/** The default rectangle profile: 20 × 10 in the XY plane. */
export const defaultRectangle = (): SketchProfile => ({
  kind: "polygon",
  origin: [0, 0, 0],
  normal: [0, 0, 1],
  x_axis: [1, 0, 0],
  points: [
    [0, 0],
    [20, 0],
    [20, 10],
    [0, 10],
  ],
});

const at0 = (): Vec3 => [0, 0, 0];
const zAxis = (): Vec3 => [0, 0, 1];

export const KINDS: Record<string, KindInfo> = {
  preset: { icon: "view_in_ar", defaults: () => ({}) },
  box: { icon: "deployed_code", defaults: () => ({ origin: at0(), size: [20, 20, 20] }) },
  cylinder: { icon: "database", defaults: () => ({ origin: at0(), axis: zAxis(), radius: 10, height: 20 }) },
  sphere: { icon: "language", defaults: () => ({ origin: at0(), radius: 10 }) },
  extrude: { icon: "extrude", defaults: () => ({ profile: defaultRectangle(), length: 10 }) },
  planar_face: { icon: "crop_square", defaults: () => ({ profile: defaultRectangle() }) },
  translate: { icon: "open_with", defaults: () => ({ offset: [10, 0, 0] }) },
  rotate: { icon: "rotate_90_degrees_cw", defaults: () => ({ origin: at0(), axis: zAxis(), angle: 45 }) },
  duplicate: { icon: "content_copy", defaults: () => ({ offset: [10, 0, 0] }) },
  mirror: { icon: "flip", defaults: () => ({ origin: at0(), angle: 0 }) },
  linear_pattern: { icon: "grid_view", defaults: () => ({ offset: [20, 0, 0], count: 3 }) },
  circular_pattern: { icon: "blur_circular", defaults: () => ({ origin: at0(), angle: 90, count: 4 }) },
  offset_region: { icon: "open_in_full", defaults: () => ({ distance: 2 }) },
  union: { icon: "join", defaults: () => ({}) },
  subtract: { icon: "content_cut", defaults: () => ({}) },
  subtract_keep_tool: { icon: "difference", defaults: () => ({}) },
  intersect: { icon: "join_inner", defaults: () => ({}) },
  fillet: { icon: "rounded_corner", defaults: () => ({ edges: [], amount: 1 }) },
  chamfer: { icon: "pentagon", defaults: () => ({ edges: [], amount: 1 }) },
  push_face: { icon: "expand", defaults: () => ({ distance: 5 }) },
  delete_body: { icon: "delete", defaults: () => ({}) },
  remove_hole: { icon: "block", defaults: () => ({ faces: [] }) },
  remove_blend: { icon: "line_curve", defaults: () => ({ faces: [] }) },
  remove_faces: { icon: "layers_clear", defaults: () => ({ faces: [] }) },
  fill_opening: { icon: "select_all", defaults: () => ({ edges: [], tolerance: DEFAULT_TOLERANCE }) },
  sew: { icon: "join", defaults: () => ({ tools: [], tolerance: DEFAULT_TOLERANCE }) },
  repair_shape: { icon: "build", defaults: () => ({ tolerance: DEFAULT_TOLERANCE }) },
  repair_gas_domain: { icon: "auto_fix_high", defaults: () => ({ tools: [] }) },
};

/** Kinds that create a body from nothing: they take no target. */
export const CREATION_KINDS = new Set(["preset", "box", "cylinder", "sphere", "extrude", "planar_face"]);
const NAMED_KINDS = new Set(["box", "cylinder", "sphere", "extrude", "planar_face"]);

export const FEATURE_REMOVAL_KINDS = new Set(["remove_hole", "remove_blend", "remove_faces"]);
export const ENTITY_INPUT_KINDS = new Set([...FEATURE_REMOVAL_KINDS, "fill_opening"]);
export const ENTITY_PICK_KINDS = new Set([...ENTITY_INPUT_KINDS, "fillet", "chamfer", "push_face"]);

export type PickLevel = "body" | "face" | "edge";

export function pickTargetKind(kind: string): PickLevel {
  if (FEATURE_REMOVAL_KINDS.has(kind) || kind === "push_face") return "face";
  if (kind === "fillet" || kind === "chamfer" || kind === "fill_opening") return "edge";
  return "body";
}

/** A kind's name in the interface language. */
export const kindLabel = (kind: string): string => catalogText(`kind.${kind}`) ?? kind;

/** Whether `name` is a kind's default name in any language (a name made on another language's page counts). */
export function isKindLabel(name: unknown, kind: string): boolean {
  return !!KINDS[kind] && LANGUAGES.some((language) => catalogText(`kind.${kind}`, language) === name);
}

export interface PresetInfo {
  group: string;
}

export const PRESETS: Record<string, PresetInfo> = {
  annular_coil: { group: "coils" },
  rectangular_coil: { group: "coils" },
  ring_core: { group: "magneticCircuits" },
  u_core: { group: "magneticCircuits" },
  e_core: { group: "magneticCircuits" },
  air_box: { group: "airDomains" },
  air_sphere: { group: "airDomains" },
};
export const PRESET_GROUPS = ["coils", "magneticCircuits", "airDomains"];
/** A preset group's title in the interface language. */
export const presetGroupTitle = (group: string): string => catalogText(`presetGroup.${group}`) ?? group;
/** A preset's name in the interface language. */
export const presetName = (preset: string): string => catalogText(`preset.${preset}.name`) ?? preset;
/** A preset's description in the interface language; empty for an unknown preset. */
export const presetDescription = (preset: string): string => catalogText(`preset.${preset}.description`) ?? "";
export const AIR_PRESETS = new Set(["air_box", "air_sphere"]);
export const ROUND_PRESETS = new Set(["annular_coil", "ring_core"]);

export interface ToolGroup {
  /** The title's id ("toolGroup.<title>"). */
  title: string;
  kinds: string[];
}

export const TOOL_GROUPS_3D: ToolGroup[] = [
  { title: "industryModels", kinds: ["preset"] },
  { title: "create", kinds: ["box", "cylinder", "sphere", "extrude"] },
  { title: "transform", kinds: ["translate", "rotate"] },
  { title: "booleans", kinds: ["union", "subtract", "intersect"] },
  { title: "localEdits", kinds: ["fillet", "chamfer", "push_face", "delete_body"] },
  { title: "simplify", kinds: ["remove_hole", "remove_blend", "remove_faces"] },
  { title: "repair", kinds: ["repair_gas_domain", "fill_opening", "sew", "repair_shape"] },
];

export const TOOL_GROUPS_2D: ToolGroup[] = [
  { title: "parametricSketch", kinds: ["planar_face"] },
  { title: "transform", kinds: ["translate", "rotate", "duplicate", "mirror"] },
  { title: "patterns", kinds: ["linear_pattern", "circular_pattern"] },
  { title: "outline", kinds: ["offset_region"] },
  { title: "booleans", kinds: ["union", "subtract", "subtract_keep_tool", "intersect"] },
  { title: "edit", kinds: ["delete_body"] },
];

/** A kind's hint in the interface language. */
export const toolHint = (kind: string): string => catalogText(`hint.${kind}`) ?? catalogText("hint.general")!;

/** A tool group's title in the interface language. */
export const toolGroupTitle = (title: string): string => catalogText(`toolGroup.${title}`) ?? title;

/** A fresh operation id (a random UUID). */
export const uuid = (): string =>
  typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
    ? crypto.randomUUID()
    : "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, (c) => {
        const r = (Math.random() * 16) | 0;
        return (c === "x" ? r : (r & 3) | 8).toString(16);
      });

/** Model bodies as far as presets need them: ids and world bounds [[min], [max]]. */
export interface ModelLike {
  bodies?: { id: string; bounds?: number[][] }[];
}

/** A new operation of `kind` with the catalog's defaults; `target` for kinds that take one. */
export function newOperation(kind: string, target?: string | null): Operation {
  if (kind === "preset") return newPreset("annular_coil", null);
  const info = KINDS[kind];
  const name = catalogText(`defaultName.${kind}`);
  const op: Operation = { id: uuid(), kind, ...(name === undefined ? {} : { name }), ...(info ? info.defaults() : {}) };
  if (NAMED_KINDS.has(kind)) op.name = kindLabel(kind);
  if (!CREATION_KINDS.has(kind)) op.target = target ?? "";
  return op;
}

/** Per-axis bounds over all bodies; −20..20 on every axis without bodies. */
function modelBounds(model: ModelLike | null): { min: Vec3; max: Vec3 } {
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  for (const body of model?.bodies ?? []) {
    const [lo, hi] = body.bounds ?? [];
    if (!lo || !hi) continue;
    for (let a = 0; a < 3; ++a) {
      if (Number.isFinite(lo[a])) min[a] = Math.min(min[a], lo[a]);
      if (Number.isFinite(hi[a])) max[a] = Math.max(max[a], hi[a]);
    }
  }
  for (let a = 0; a < 3; ++a) {
    if (!(min[a] <= max[a])) {
      min[a] = -20;
      max[a] = 20;
    }
  }
  return { min, max };
}

/** A preset operation with its defaults; air domains are sized around the current model. */
export function newPreset(preset: string, model: ModelLike | null): Operation {
  const op: Operation = { id: uuid(), kind: "preset", preset, name: PRESETS[preset] ? presetName(preset) : kindLabel("preset"), origin: at0() };
  if (AIR_PRESETS.has(preset)) {
    const { min, max } = modelBounds(model);
    const extent = [0, 1, 2].map((a) => max[a] - min[a]);
    const margin = Math.max(10, 0.25 * Math.max(...extent));
    op.voids = (model?.bodies ?? []).map((b) => b.id);
    if (preset === "air_sphere") {
      op.origin = [0, 1, 2].map((a) => (min[a] + max[a]) / 2) as Vec3;
      op.radius = 0.5 * Math.hypot(extent[0], extent[1], extent[2]) + margin;
    } else {
      op.origin = [0, 1, 2].map((a) => min[a] - margin) as Vec3;
      op.size = extent.map((e) => e + 2 * margin);
    }
  } else if (ROUND_PRESETS.has(preset)) {
    Object.assign(op, { radius: 20, inner_radius: 12, height: 15 });
  } else {
    Object.assign(op, { size: [60, 50, 15], wall: 10 });
  }
  return op;
}

const INPUT_FIELDS = ["target", "tool"] as const;
const LIST_INPUT_FIELDS = ["voids", "tools"] as const;

/** The ids an operation takes as input bodies (target, tool, voids, tools). */
export function operationInputs(op: Json): string[] {
  const ids: string[] = [];
  for (const f of INPUT_FIELDS) if (typeof op[f] === "string" && op[f]) ids.push(op[f]);
  for (const f of LIST_INPUT_FIELDS) if (Array.isArray(op[f])) for (const v of op[f]) if (typeof v === "string") ids.push(v);
  return ids;
}

/**
 * Indices (in the new list) of operations that existed before, take a changed
 * operation as input and pick faces or edges: their picks no longer apply.
 */
export function invalidatedOperations(oldList: Operation[], newList: Operation[]): number[] {
  const before = new Map(oldList.map((op) => [op.id, JSON.stringify(op)]));
  const changed = new Set<string>();
  const result: number[] = [];
  newList.forEach((op, index) => {
    const old = before.get(op.id);
    const usesChanged = operationInputs(op).some((id) => changed.has(id));
    if ((old !== undefined && old !== JSON.stringify(op)) || usesChanged) changed.add(op.id);
    if (old !== undefined && usesChanged && ENTITY_PICK_KINDS.has(op.kind)) result.push(index);
  });
  return result;
}

export const INVALID_INSTANCE = "Invalid CAD preview instance";

const transformPoint = (m: number[], p: number[]): number[] => [
  m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3],
  m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
  m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11],
];
const transformDirection = (m: number[], d: number[]): number[] => [
  m[0] * d[0] + m[1] * d[1] + m[2] * d[2],
  m[4] * d[0] + m[5] * d[1] + m[6] * d[2],
  m[8] * d[0] + m[9] * d[1] + m[10] * d[2],
];

function transformFlat(m: number[], flat: ArrayLike<number>): number[] {
  const out = new Array<number>(flat.length);
  for (let i = 0; i + 2 < flat.length; i += 3) {
    const p = transformPoint(m, [flat[i], flat[i + 1], flat[i + 2]]);
    out[i] = p[0];
    out[i + 1] = p[1];
    out[i + 2] = p[2];
  }
  return out;
}

/** Points given flat (x, y, z, ...) or as [x, y, z] triples, transformed the same way. */
function transformPoints(m: number[], points: any): any {
  if (!Array.isArray(points)) return points;
  if (points.length > 0 && Array.isArray(points[0])) return points.map((p: number[]) => transformPoint(m, p));
  return transformFlat(m, points);
}

/** Faces and edges of a shared geometry placed by a body's 12-number matrix. */
export function placedTopology(geometry: Json, matrix: number[]): { faces: Json[]; edges: Json[] } {
  const faces = (geometry.faces ?? []).map((f: Json) => ({ ...f, positions: transformPoints(matrix, f.positions) }));
  const edges = (geometry.edges ?? []).map((e: Json) => {
    const edge: Json = { ...e, points: transformPoints(matrix, e.points) };
    if (e.circle) {
      edge.circle = { ...e.circle };
      if (Array.isArray(e.circle.center)) edge.circle.center = transformPoint(matrix, e.circle.center);
      if (Array.isArray(e.circle.axis)) edge.circle.axis = transformDirection(matrix, e.circle.axis);
    }
    return edge;
  });
  return { faces, edges };
}

/**
 * Expands an instanced preview in place: each body naming a shared geometry
 * gets `faces` and `edges` computed on first read.
 */
export function expandInstances(preview: Json): Json {
  const geometries: Json | undefined = preview?.geometries;
  if (!geometries || typeof geometries !== "object") return preview;
  for (const body of preview.bodies ?? []) {
    if (body.geometry === undefined || body.faces !== undefined) continue;
    const geometry = Array.isArray(geometries) ? geometries.find((g: Json) => g?.id === body.geometry) ?? geometries[body.geometry] : geometries[body.geometry];
    const matrix = body.matrix;
    if (!geometry || !Array.isArray(matrix) || matrix.length !== 12) throw new Error(INVALID_INSTANCE);
    let placed: { faces: Json[]; edges: Json[] } | null = null;
    const resolve = () => (placed ??= placedTopology(geometry, matrix));
    Object.defineProperty(body, "faces", { configurable: true, enumerable: true, get: () => resolve().faces, set: (v) => Object.defineProperty(body, "faces", { value: v, writable: true, enumerable: true, configurable: true }) });
    Object.defineProperty(body, "edges", { configurable: true, enumerable: true, get: () => resolve().edges, set: (v) => Object.defineProperty(body, "edges", { value: v, writable: true, enumerable: true, configurable: true }) });
  }
  return preview;
}

export interface FileDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
}

/** The dialog plugin's open dialog; the chosen path(s), or null when cancelled. */
export async function openFileDialog(options: FileDialogOptions): Promise<string | string[] | null> {
  const path = await invokeCommand<string | string[] | null>("plugin:dialog|open", { options });
  if (Array.isArray(path)) return path.length ? path : null;
  return typeof path === "string" && path ? path : null;
}

/** The dialog plugin's save dialog; the chosen path, or null when cancelled. */
export async function saveFileDialog(options: FileDialogOptions): Promise<string | null> {
  const path = await invokeCommand<string | null>("plugin:dialog|save", { options });
  return typeof path === "string" && path ? path : null;
}
