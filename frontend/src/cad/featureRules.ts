// Validation of feature operations and of entity picks, first failure wins.
// The messages are the editor's fixed Chinese texts. "Positive" means finite
// and above 1e-7 mm; the same bound is the smallest usable step or tolerance.
import { AIR_PRESETS, FEATURE_REMOVAL_KINDS, PRESETS, ROUND_PRESETS, type Json } from "./featureCatalog";

const EPS = 1e-7;
const positive = (v: unknown): boolean => typeof v === "number" && Number.isFinite(v) && v > EPS;
const finiteVector = (v: unknown): v is number[] => Array.isArray(v) && v.length > 0 && v.every((x) => typeof x === "number" && Number.isFinite(x));
const norm = (v: number[]) => Math.hypot(...v);
const TARGETLESS = new Set(["box", "sphere", "cylinder", "extrude", "planar_face"]);
const PATTERNS = new Set(["linear_pattern", "circular_pattern"]);
const TOOL_BOOLEANS = new Set(["subtract", "subtract_keep_tool", "intersect"]);
const REPAIRS_WITH_TOLERANCE = new Set(["fill_opening", "sew", "repair_shape"]);

export const MSG = {
  choosePreset: "请选择预设模型",
  badOrigin: "位置必须为有效坐标",
  badSize: "外形尺寸必须大于零",
  badRadii: "内外半径和高度必须大于零",
  innerRadius: "内半径必须小于外半径",
  airRadius: "空气域半径必须大于零",
  wall: "绕组厚度 / 磁柱宽度必须大于零",
  window: "厚度过大，无法形成有效窗口",
  needSize: "请设置外形尺寸",
  target: "请选择目标实体",
  count: "阵列总数量须为 2–100 的整数",
  step: "复制或阵列步距不能为零",
  angleStep: "环形阵列步进角度不能为零",
  unionTools: "请选择至少两个不同的合并实体",
  selfInput: "特征不能将自己的输出作为输入",
  tool: "请选择另一个工具实体",
  faces: "请选择待去除特征的面",
  loop: "请选择一个开口的完整边环",
  tolerance: "修复容差至少为 0.0000001 mm",
  face: "请选择一个平面",
  edges: "请选择至少一条边",
  fillet: "圆角半径必须大于 0",
  chamfer: "倒角距离必须大于 0",
  extrude: "拉伸距离必须非零",
  push: "推拉距离必须非零",
  offset: "轮廓偏移距离必须非零",
  axis: "轴方向必须为非零向量",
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
  disabled: "当前操作暂不接受点选",
  stale: "显示已更新，请重新选择",
  unavailable: "请选择可用的输入实体",
  notInScene: "请选择当前场景中的实体",
  wrongKind: "请选择当前工具要求的实体类型",
  circleSource: "请选择移动实体的圆边",
  circleTarget: "请选择其他实体的孔口圆边",
  notCircle: "请选择圆边；直线或非圆曲线没有精确圆心",
  planar: "请选择目标实体的平面",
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
