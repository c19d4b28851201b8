// Validation of feature operations and of entity picks, first failure wins.
// The messages are the editor's fixed texts in Chinese ("local.cadRule."), as
// the editor's alert and the tests take them. "Positive" means finite
// and above 1e-7 mm; the same bound is the smallest usable step or tolerance.
import { chineseLocalText, type LocalTextName } from "../i18n/localTexts";
import { AIR_PRESETS, FEATURE_REMOVAL_KINDS, PRESETS, ROUND_PRESETS, type Json } from "./featureCatalog";

const EPS = 1e-7;
const positive = (v: unknown): boolean => typeof v === "number" && Number.isFinite(v) && v > EPS;
const finiteVector = (v: unknown): v is number[] => Array.isArray(v) && v.length > 0 && v.every((x) => typeof x === "number" && Number.isFinite(x));
const norm = (v: number[]) => Math.hypot(...v);
const TARGETLESS = new Set(["box", "sphere", "cylinder", "extrude", "planar_face"]);
const PATTERNS = new Set(["linear_pattern", "circular_pattern"]);
const TOOL_BOOLEANS = new Set(["subtract", "subtract_keep_tool", "intersect"]);
const REPAIRS_WITH_TOLERANCE = new Set(["fill_opening", "sew", "repair_shape"]);

const rule = (name: LocalTextName<"cadRule">) => chineseLocalText("cadRule", name);

export const MSG = {
  choosePreset: rule("choosePreset"),
  badOrigin: rule("badOrigin"),
  badSize: rule("badSize"),
  badRadii: rule("badRadii"),
  innerRadius: rule("innerRadius"),
  airRadius: rule("airRadius"),
  wall: rule("wall"),
  window: rule("window"),
  needSize: rule("needSize"),
  target: rule("target"),
  count: rule("count"),
  step: rule("step"),
  angleStep: rule("angleStep"),
  unionTools: rule("unionTools"),
  selfInput: rule("selfInput"),
  tool: rule("tool"),
  faces: rule("faces"),
  loop: rule("loop"),
  tolerance: rule("tolerance"),
  face: rule("face"),
  edges: rule("edges"),
  fillet: rule("fillet"),
  chamfer: rule("chamfer"),
  extrude: rule("extrude"),
  push: rule("push"),
  offset: rule("offset"),
  axis: rule("axis"),
} as const;

/** Empty when the preset operation is valid, else its message. */
export function validatePreset(op: Json): string {
  const preset = op.preset;
  if (typeof preset !== "string" || !(preset in PRESETS)) return MSG.choosePreset;
  if (op.origin !== undefined && !finiteVector(op.origin)) return MSG.badOrigin;
  if (op.size !== undefined && !(Array.isArray(op.size) && op.size.length > 0 && op.size.every(positive))) return MSG.badSize;
  if (ROUND_PRESETS.has(preset)) {
    if (!positive(op.radius) || !positive(op.inner_radius) || !positive(op.height)) return MSG.badRadii;
    if (!(op.inner_radius < op.radius)) return MSG.innerRadius;
    return "";
  }
  if (preset === "air_sphere") return positive(op.radius) ? "" : MSG.airRadius;
  if (!Array.isArray(op.size)) return MSG.needSize;
  if (!AIR_PRESETS.has(preset)) {
    if (!positive(op.wall)) return MSG.wall;
    const [width, depth] = op.size;
    const across = preset === "e_core" ? 3 : 2;
    const deep = preset === "rectangular_coil" ? 2 : 1;
    if (!(width > op.wall * across && depth > op.wall * deep)) return MSG.window;
  }
  return "";
}

const nonZero = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v !== 0;

/** Empty when the operation is valid, else the message of its first failed rule. */
export function validateOperation(op: Json): string {
  const kind = op.kind;
  if (kind === "preset") return validatePreset(op);
  if (!TARGETLESS.has(kind) && !(typeof op.target === "string" && op.target)) return MSG.target;
  if (PATTERNS.has(kind) && !(Number.isInteger(op.count) && op.count >= 2 && op.count <= 100)) return MSG.count;
  if ((kind === "duplicate" || kind === "linear_pattern") && !(finiteVector(op.offset) && norm(op.offset) >= EPS)) return MSG.step;
  if (kind === "circular_pattern" && !(typeof op.angle === "number" && Number.isFinite(op.angle) && Math.abs(op.angle) >= EPS)) return MSG.angleStep;
  if (kind === "union") {
    const tools: string[] = [...(Array.isArray(op.tools) ? op.tools : []), ...(typeof op.tool === "string" && op.tool ? [op.tool] : [])];
    if (!tools.some((t) => t !== op.target)) return MSG.unionTools;
    if (tools.includes(op.id)) return MSG.selfInput;
  }
  if (TOOL_BOOLEANS.has(kind) && !(typeof op.tool === "string" && op.tool && op.tool !== op.target)) return MSG.tool;
  if (op.target === op.id || (op.tool !== undefined && op.tool === op.id)) return MSG.selfInput;
  if (FEATURE_REMOVAL_KINDS.has(kind) && !(Array.isArray(op.faces) && op.faces.length > 0)) return MSG.faces;
  if (kind === "fill_opening" && !(Array.isArray(op.edges) && op.edges.length > 0)) return MSG.loop;
  if (REPAIRS_WITH_TOLERANCE.has(kind) && !(typeof op.tolerance === "number" && Number.isFinite(op.tolerance) && op.tolerance >= EPS)) return MSG.tolerance;
  if (kind === "push_face" && (op.face === undefined || op.face === null || op.face === "")) return MSG.face;
  if (kind === "fillet" || kind === "chamfer") {
    if (!(Array.isArray(op.edges) && op.edges.length > 0)) return MSG.edges;
    if (!(typeof op.amount === "number" && Number.isFinite(op.amount) && op.amount > 0)) return kind === "fillet" ? MSG.fillet : MSG.chamfer;
  }
  if (kind === "extrude" && !nonZero(op.length)) return MSG.extrude;
  if (kind === "push_face" && !nonZero(op.distance)) return MSG.push;
  if (kind === "offset_region" && !nonZero(op.distance)) return MSG.offset;
  if (op.axis !== undefined && !(finiteVector(op.axis) && norm(op.axis) > 0)) return MSG.axis;
  return "";
}

export const PICK_MSG = {
  disabled: rule("pickDisabled"),
  stale: rule("pickStale"),
  unavailable: rule("pickUnavailable"),
  notInScene: rule("pickNotInScene"),
  wrongKind: rule("pickWrongKind"),
  circleSource: rule("pickCircleSource"),
  circleTarget: rule("pickCircleTarget"),
  notCircle: rule("pickNotCircle"),
  planar: rule("pickPlanar"),
} as const;

export interface PickReference {
  sceneKey: string;
  bodyId: string;
  kind: "body" | "face" | "edge";
  entityId?: string | number;
  point?: number[];
}

/** What the pick check reads of the scene; bodies carry their faces and edges. */
export interface PickScene {
  key: string;
  model: { bodies: Json[] } | null;
  filter: "body" | "face" | "edge";
  hiddenBodies?: Iterable<string>;
  selectionInput?: { enabled?: boolean; excludedBodyId?: string | null; planarOnly?: boolean };
  circlePick?: { stage: "source" | "destination"; sourceBodyId: string } | null;
}

/** None when the pick is accepted, else the message saying why it is refused. */
export function checkPick(scene: PickScene, pick: PickReference): string | null {
  if (scene.selectionInput?.enabled === false) return PICK_MSG.disabled;
  if (pick.sceneKey !== scene.key) return PICK_MSG.stale;
  const hidden = new Set(scene.hiddenBodies ?? []);
  if (hidden.has(pick.bodyId) || (scene.selectionInput?.excludedBodyId && scene.selectionInput.excludedBodyId === pick.bodyId)) return PICK_MSG.unavailable;
  const body = (scene.model?.bodies ?? []).find((b) => b?.id === pick.bodyId);
  if (!body) return PICK_MSG.notInScene;
  if (pick.kind !== scene.filter) return PICK_MSG.wrongKind;
  if (scene.circlePick) {
    const onSource = pick.bodyId === scene.circlePick.sourceBodyId;
    if (scene.circlePick.stage === "source" && !onSource) return PICK_MSG.circleSource;
    if (scene.circlePick.stage === "destination" && onSource) return PICK_MSG.circleTarget;
    const edge = (body.edges ?? []).find((e: Json) => String(e?.id) === String(pick.entityId));
    if (pick.kind !== "edge" || !edge?.circle) return PICK_MSG.notCircle;
  }
  if (scene.selectionInput?.planarOnly) {
    const face = (body.faces ?? []).find((f: Json) => String(f?.id) === String(pick.entityId));
    if (pick.kind !== "face" || !face?.planar) return PICK_MSG.planar;
  }
  return null;
}
