// The geometry editor's catalog of feature operations: kinds with their
// display names, icons and defaults, the industry presets, the tool palettes
// and hints, the kind sets and the dependency rule between operations. The
// operation list goes to the backend unchanged, so an operation is a plain
// JSON record; lengths are millimetres and angles degrees.
import { invokeCommand } from "../bootstrap/shell";
import type { DialogFilter } from "../bootstrap/shell";
import { inLanguage } from "../i18n/inLanguage";
import { interfaceLanguage } from "../i18n/interfaceLanguage";

type EnFr = readonly [en: string, fr: string];

/** A text written in Chinese in the catalog, in the interface language when read (as written without a translation). */
function shown(zh: string, table: Readonly<Record<string, EnFr>>, key: string = zh): string {
  const other = table[key];
  return other ? inLanguage(interfaceLanguage(), { zh, en: other[0], fr: other[1] }) : zh;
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
  label: string;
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
  preset: { label: "预设模型", icon: "view_in_ar", defaults: () => ({}) },
  box: { label: "长方体", icon: "deployed_code", defaults: () => ({ origin: at0(), size: [20, 20, 20] }) },
  cylinder: { label: "圆柱", icon: "database", defaults: () => ({ origin: at0(), axis: zAxis(), radius: 10, height: 20 }) },
  sphere: { label: "球体", icon: "language", defaults: () => ({ origin: at0(), radius: 10 }) },
  extrude: { label: "草图 / 拉伸", icon: "extrude", defaults: () => ({ profile: defaultRectangle(), length: 10 }) },
  planar_face: { label: "二维区域", icon: "crop_square", defaults: () => ({ profile: defaultRectangle() }) },
  translate: { label: "移动", icon: "open_with", defaults: () => ({ offset: [10, 0, 0] }) },
  rotate: { label: "旋转", icon: "rotate_90_degrees_cw", defaults: () => ({ origin: at0(), axis: zAxis(), angle: 45 }) },
  duplicate: { label: "复制", icon: "content_copy", defaults: () => ({ name: "区域副本", offset: [10, 0, 0] }) },
  mirror: { label: "镜像", icon: "flip", defaults: () => ({ name: "镜像区域", origin: at0(), angle: 0 }) },
  linear_pattern: { label: "矩形阵列", icon: "grid_view", defaults: () => ({ name: "矩形阵列", offset: [20, 0, 0], count: 3 }) },
  circular_pattern: { label: "环形阵列", icon: "blur_circular", defaults: () => ({ name: "环形阵列", origin: at0(), angle: 90, count: 4 }) },
  offset_region: { label: "轮廓偏移", icon: "open_in_full", defaults: () => ({ name: "偏移区域", distance: 2 }) },
  union: { label: "并集", icon: "join", defaults: () => ({}) },
  subtract: { label: "差集", icon: "content_cut", defaults: () => ({}) },
  subtract_keep_tool: { label: "扣除并保留", icon: "difference", defaults: () => ({}) },
  intersect: { label: "交集", icon: "join_inner", defaults: () => ({}) },
  fillet: { label: "圆角", icon: "rounded_corner", defaults: () => ({ edges: [], amount: 1 }) },
  chamfer: { label: "倒角", icon: "pentagon", defaults: () => ({ edges: [], amount: 1 }) },
  push_face: { label: "推拉平面", icon: "expand", defaults: () => ({ distance: 5 }) },
  delete_body: { label: "删除实体", icon: "delete", defaults: () => ({}) },
  remove_hole: { label: "去孔", icon: "block", defaults: () => ({ faces: [] }) },
  remove_blend: { label: "去圆角 / 倒角", icon: "line_curve", defaults: () => ({ faces: [] }) },
  remove_faces: { label: "删除面并补合", icon: "layers_clear", defaults: () => ({ faces: [] }) },
  fill_opening: { label: "开口补面", icon: "select_all", defaults: () => ({ edges: [], tolerance: DEFAULT_TOLERANCE }) },
  sew: { label: "缝合曲面", icon: "join", defaults: () => ({ tools: [], tolerance: DEFAULT_TOLERANCE }) },
  repair_shape: { label: "修复几何", icon: "build", defaults: () => ({ tolerance: DEFAULT_TOLERANCE }) },
  repair_gas_domain: { label: "修复气体域", icon: "auto_fix_high", defaults: () => ({ tools: [] }) },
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

// The kinds' names in English and French (the Chinese ones are in KINDS).
const KIND_LABELS: Record<string, EnFr> = {
  preset: ["Preset model", "Modèle prédéfini"],
  box: ["Box", "Pavé"],
  cylinder: ["Cylinder", "Cylindre"],
  sphere: ["Sphere", "Sphère"],
  extrude: ["Sketch / extrude", "Esquisse / extrusion"],
  planar_face: ["2D region", "Région 2D"],
  translate: ["Move", "Déplacer"],
  rotate: ["Rotate", "Pivoter"],
  duplicate: ["Duplicate", "Dupliquer"],
  mirror: ["Mirror", "Symétrie"],
  linear_pattern: ["Linear pattern", "Réseau linéaire"],
  circular_pattern: ["Circular pattern", "Réseau circulaire"],
  offset_region: ["Offset outline", "Décaler le contour"],
  union: ["Union", "Union"],
  subtract: ["Subtract", "Soustraction"],
  subtract_keep_tool: ["Subtract and keep", "Soustraire et conserver"],
  intersect: ["Intersect", "Intersection"],
  fillet: ["Fillet", "Congé"],
  chamfer: ["Chamfer", "Chanfrein"],
  push_face: ["Push/pull face", "Pousser/tirer une face"],
  delete_body: ["Delete body", "Supprimer le corps"],
  remove_hole: ["Remove hole", "Supprimer le trou"],
  remove_blend: ["Remove fillet / chamfer", "Supprimer congé / chanfrein"],
  remove_faces: ["Delete faces and heal", "Supprimer des faces et reboucher"],
  fill_opening: ["Fill opening", "Boucher l’ouverture"],
  sew: ["Sew surfaces", "Coudre les surfaces"],
  repair_shape: ["Repair geometry", "Réparer la géométrie"],
  repair_gas_domain: ["Repair gas domain", "Réparer le domaine gazeux"],
};

// The default names of the copying kinds' results in English and French (the Chinese ones are in
// KINDS' defaults).
const DEFAULT_NAMES: Record<string, EnFr> = {
  区域副本: ["Region copy", "Copie de région"],
  镜像区域: ["Mirrored region", "Région symétrique"],
  矩形阵列: ["Linear pattern", "Réseau linéaire"],
  环形阵列: ["Circular pattern", "Réseau circulaire"],
  偏移区域: ["Offset region", "Région décalée"],
};

/** A kind's name in the interface language. */
export const kindLabel = (kind: string): string => (KINDS[kind] ? shown(KINDS[kind].label, KIND_LABELS, kind) : kind);

/** Whether `name` is a kind's default name in any language (a name made on another language's page counts). */
export function isKindLabel(name: unknown, kind: string): boolean {
  const info = KINDS[kind];
  return !!info && (name === info.label || (KIND_LABELS[kind] ?? []).includes(String(name)));
}

export interface PresetInfo {
  group: string;
  name: string;
  description: string;
}

export const PRESETS: Record<string, PresetInfo> = {
  annular_coil: { group: "线圈", name: "圆环线圈", description: "圆柱形绕组区域，可设置内外半径与轴向高度。" },
  rectangular_coil: { group: "线圈", name: "矩形线圈", description: "带矩形窗口的绕组区域，可设置外形与绕组厚度。" },
  ring_core: { group: "磁路", name: "环形磁芯", description: "闭合环形磁路，可设置内外半径与厚度。" },
  u_core: { group: "磁路", name: "U 形磁芯", description: "双柱与底部磁轭组成的开口磁芯，开口朝 +Y。" },
  e_core: { group: "磁路", name: "E 形磁芯", description: "三柱与底部磁轭组成的开口磁芯，开口朝 +Y。" },
  air_box: { group: "空气域", name: "盒形空气域", description: "按当前模型外包尺寸留出余量，扣除内部零件并保留原实体。" },
  air_sphere: { group: "空气域", name: "球形空气域", description: "围绕当前模型生成球形外域，扣除内部零件并保留原实体。" },
};
export const PRESET_GROUPS = ["线圈", "磁路", "空气域"];

const PRESET_TEXTS: Record<string, EnFr> = {
  线圈: ["Coils", "Bobines"],
  磁路: ["Magnetic circuits", "Circuits magnétiques"],
  空气域: ["Air domains", "Domaines d’air"],
  圆环线圈: ["Annular coil", "Bobine annulaire"],
  矩形线圈: ["Rectangular coil", "Bobine rectangulaire"],
  环形磁芯: ["Ring core", "Noyau torique"],
  "U 形磁芯": ["U core", "Noyau en U"],
  "E 形磁芯": ["E core", "Noyau en E"],
  盒形空气域: ["Air box", "Boîte d’air"],
  球形空气域: ["Air sphere", "Sphère d’air"],
  "圆柱形绕组区域，可设置内外半径与轴向高度。": ["A cylindrical winding region with inner and outer radius and axial height.", "Une zone de bobinage cylindrique, avec rayons intérieur et extérieur et hauteur axiale."],
  "带矩形窗口的绕组区域，可设置外形与绕组厚度。": ["A winding region with a rectangular window, with its outline and winding thickness.", "Une zone de bobinage à fenêtre rectangulaire, avec son contour et l’épaisseur du bobinage."],
  "闭合环形磁路，可设置内外半径与厚度。": ["A closed ring-shaped magnetic circuit with inner and outer radius and thickness.", "Un circuit magnétique annulaire fermé, avec rayons intérieur et extérieur et épaisseur."],
  "双柱与底部磁轭组成的开口磁芯，开口朝 +Y。": ["An open core of two legs and a bottom yoke, open towards +Y.", "Un noyau ouvert de deux colonnes et d’une culasse en bas, ouvert vers +Y."],
  "三柱与底部磁轭组成的开口磁芯，开口朝 +Y。": ["An open core of three legs and a bottom yoke, open towards +Y.", "Un noyau ouvert de trois colonnes et d’une culasse en bas, ouvert vers +Y."],
  "按当前模型外包尺寸留出余量，扣除内部零件并保留原实体。": ["A box around the model's bounds with a margin; the parts inside are subtracted and kept as bodies.", "Une boîte autour de l’encombrement du modèle avec une marge ; les pièces intérieures sont soustraites et conservées."],
  "围绕当前模型生成球形外域，扣除内部零件并保留原实体。": ["A sphere around the model; the parts inside are subtracted and kept as bodies.", "Une sphère autour du modèle ; les pièces intérieures sont soustraites et conservées."],
};

/** A preset group's, name's or description's text in the interface language. */
export const presetText = (text: string): string => shown(text, PRESET_TEXTS);
export const AIR_PRESETS = new Set(["air_box", "air_sphere"]);
export const ROUND_PRESETS = new Set(["annular_coil", "ring_core"]);

export interface ToolGroup {
  title: string;
  kinds: string[];
}

export const TOOL_GROUPS_3D: ToolGroup[] = [
  { title: "行业模型", kinds: ["preset"] },
  { title: "创建", kinds: ["box", "cylinder", "sphere", "extrude"] },
  { title: "变换", kinds: ["translate", "rotate"] },
  { title: "布尔运算", kinds: ["union", "subtract", "intersect"] },
  { title: "局部编辑", kinds: ["fillet", "chamfer", "push_face", "delete_body"] },
  { title: "简化", kinds: ["remove_hole", "remove_blend", "remove_faces"] },
  { title: "修复", kinds: ["repair_gas_domain", "fill_opening", "sew", "repair_shape"] },
];

export const TOOL_GROUPS_2D: ToolGroup[] = [
  { title: "参数草图", kinds: ["planar_face"] },
  { title: "变换", kinds: ["translate", "rotate", "duplicate", "mirror"] },
  { title: "阵列", kinds: ["linear_pattern", "circular_pattern"] },
  { title: "轮廓", kinds: ["offset_region"] },
  { title: "布尔运算", kinds: ["union", "subtract", "subtract_keep_tool", "intersect"] },
  { title: "编辑", kinds: ["delete_body"] },
];

const HINTS: Record<string, string> = {
  remove_hole: "点选孔的内壁面，去除孔并补平表面。",
  remove_blend: "点选圆角或倒角面，恢复为尖角。",
  remove_faces: "点选要删除的面，相邻面延伸补合。",
  fill_opening: "点选开口的完整边环，生成补面封闭开口。",
  sew: "选择相邻曲面，在容差内缝合为连续壳体。",
  repair_shape: "在容差内修复无效的面、边与缝隙。",
  repair_gas_domain: "选择气体域，自动扣除与其他实体重叠的部分并保留内部零件。",
  preset: "选择行业预设模型，调整参数后生成几何。",
  fillet: "点选实体的边，拖动箭头或输入数值调整尺寸。",
  chamfer: "点选实体的边，拖动箭头或输入数值调整尺寸。",
  push_face: "点选平面后拖动箭头：正值外推，负值内切；按住 Shift 以 1 mm 吸附。",
  union: "选择主体后连续点选工具体，可一次合并多个实体。",
  subtract: "选择主体与工具体；工具体在运算后被消耗。",
  intersect: "选择主体与工具体；工具体在运算后被消耗。",
  subtract_keep_tool: "从主体中扣除工具区域并保留内部区域，以便单独赋予材料。",
  extrude: "编辑草图轮廓后拖动箭头拉伸；按住 Shift 以整毫米吸附，Esc 撤回拖动。",
  planar_face: "在画布上绘制闭合轮廓，生成二维区域。",
  duplicate: "复制所选区域并按位移放置副本，原区域保留。",
  mirror: "按通过一点的镜像轴生成镜像区域，原区域保留。",
  linear_pattern: "按步距与总数量生成矩形阵列副本。",
  circular_pattern: "绕阵列中心按步进角度生成环形阵列副本。",
  offset_region: "将区域轮廓向外（正值）或向内（负值）偏移。",
  rotate: "拖动旋转环或输入角度旋转实体；按住 Shift 以 15° 吸附。",
  translate: "拖动箭头或输入位移移动实体；按住 Shift 以整毫米吸附，Esc 撤回拖动。",
  delete_body: "点选要删除的实体。",
};
const GENERAL_HINT = "选择对象并设置参数，自动生成预览。";

const HINTS_EN_FR: Record<string, EnFr> = {
  remove_hole: ["Click the hole's inner wall: the hole is removed and the surface closed.", "Cliquez la paroi intérieure du trou : le trou est supprimé et la surface refermée."],
  remove_blend: ["Click a fillet or chamfer face: the sharp corner comes back.", "Cliquez une face de congé ou de chanfrein : l’arête vive revient."],
  remove_faces: ["Click the faces to delete: the neighbouring faces extend to close the gap.", "Cliquez les faces à supprimer : les faces voisines s’étendent pour refermer."],
  fill_opening: ["Click the whole edge loop of an opening: a face closes it.", "Cliquez toute la boucle d’arêtes d’une ouverture : une face la referme."],
  sew: ["Choose adjacent surfaces: they are sewn into one shell within the tolerance.", "Choisissez des surfaces voisines : elles sont cousues en une coque dans la tolérance."],
  repair_shape: ["Repairs invalid faces, edges and gaps within the tolerance.", "Répare les faces, arêtes et interstices non valides dans la tolérance."],
  repair_gas_domain: ["Choose the gas domain: its overlap with other bodies is subtracted and the parts inside are kept.", "Choisissez le domaine gazeux : son recouvrement avec les autres corps est soustrait et les pièces intérieures conservées."],
  preset: ["Choose an industry preset, set its parameters, and the geometry is made.", "Choisissez un modèle prédéfini, réglez ses paramètres, et la géométrie est créée."],
  fillet: ["Click the body's edges, then drag the arrow or enter a value for the size.", "Cliquez les arêtes du corps, puis faites glisser la flèche ou saisissez la taille."],
  chamfer: ["Click the body's edges, then drag the arrow or enter a value for the size.", "Cliquez les arêtes du corps, puis faites glisser la flèche ou saisissez la taille."],
  push_face: ["Click a planar face, then drag the arrow: positive pushes out, negative cuts in; hold Shift to snap to 1 mm.", "Cliquez une face plane, puis faites glisser la flèche : positif pousse, négatif creuse ; Maj aimante au millimètre."],
  union: ["Choose the main body, then click tool bodies one after another to join several at once.", "Choisissez le corps principal, puis cliquez les corps outils l’un après l’autre pour en réunir plusieurs."],
  subtract: ["Choose the main body and the tool body; the tool body is used up.", "Choisissez le corps principal et le corps outil ; le corps outil est consommé."],
  intersect: ["Choose the main body and the tool body; the tool body is used up.", "Choisissez le corps principal et le corps outil ; le corps outil est consommé."],
  subtract_keep_tool: ["Subtracts the tool's region from the main body and keeps the inner region, so that it can take its own material.", "Soustrait la zone de l’outil du corps principal et conserve la zone intérieure, pour lui donner son propre matériau."],
  extrude: ["Edit the sketch's outline, then drag the arrow to extrude; hold Shift to snap to whole millimetres, Esc undoes the drag.", "Modifiez le contour de l’esquisse, puis faites glisser la flèche pour extruder ; Maj aimante au millimètre, Échap annule le glissement."],
  planar_face: ["Draw a closed outline on the canvas to make a 2D region.", "Dessinez un contour fermé sur le canevas pour créer une région 2D."],
  duplicate: ["Copies the chosen region and places the copy by an offset; the original stays.", "Copie la région choisie et place la copie par un décalage ; l’originale reste."],
  mirror: ["Mirrors the region about an axis through a point; the original stays.", "Crée la symétrique de la région par un axe passant par un point ; l’originale reste."],
  linear_pattern: ["Makes a linear pattern of copies by step and count.", "Crée un réseau linéaire de copies selon le pas et le nombre."],
  circular_pattern: ["Makes a circular pattern of copies about the centre by angle step.", "Crée un réseau circulaire de copies autour du centre selon le pas angulaire."],
  offset_region: ["Offsets the region's outline outwards (positive) or inwards (negative).", "Décale le contour de la région vers l’extérieur (positif) ou l’intérieur (négatif)."],
  rotate: ["Drag the rotation ring or enter an angle to rotate the body; hold Shift to snap to 15°.", "Faites glisser l’anneau ou saisissez un angle pour pivoter le corps ; Maj aimante à 15°."],
  translate: ["Drag an arrow or enter an offset to move the body; hold Shift to snap to whole millimetres, Esc undoes the drag.", "Faites glisser une flèche ou saisissez un décalage pour déplacer le corps ; Maj aimante au millimètre, Échap annule le glissement."],
  delete_body: ["Click the body to delete.", "Cliquez le corps à supprimer."],
  "": ["Choose the objects and set the parameters; the preview follows.", "Choisissez les objets et réglez les paramètres ; l’aperçu suit."],
};

/** A kind's hint in the interface language. */
export const toolHint = (kind: string): string => (HINTS[kind] ? shown(HINTS[kind], HINTS_EN_FR, kind) : shown(GENERAL_HINT, HINTS_EN_FR, ""));

const GROUP_TITLES: Record<string, EnFr> = {
  行业模型: ["Industry models", "Modèles métier"],
  创建: ["Create", "Créer"],
  变换: ["Transform", "Transformer"],
  布尔运算: ["Booleans", "Booléens"],
  局部编辑: ["Local edits", "Modifications locales"],
  简化: ["Simplify", "Simplifier"],
  修复: ["Repair", "Réparer"],
  参数草图: ["Parametric sketch", "Esquisse paramétrique"],
  阵列: ["Patterns", "Réseaux"],
  轮廓: ["Outline", "Contour"],
  编辑: ["Edit", "Modifier"],
};

/** A tool group's title in the interface language. */
export const toolGroupTitle = (title: string): string => shown(title, GROUP_TITLES);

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
  const op: Operation = { id: uuid(), kind, ...(info ? info.defaults() : {}) };
  if (typeof op.name === "string") op.name = shown(op.name, DEFAULT_NAMES);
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
  const op: Operation = { id: uuid(), kind: "preset", preset, name: PRESETS[preset] ? presetText(PRESETS[preset].name) : kindLabel("preset"), origin: at0() };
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
