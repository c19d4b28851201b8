// The client-side checks of an authoring document: the document rules, the
// physics rules of its problem type, its scopes, the checks against the
// active mesh binding and the result control. The messages are the solver
// contract's fixed Chinese texts. Also the helpers the panels share: the scope
// list, stale scopes, material quantity conversions, the isotropic value of a
// tensor, constant expressions and global parameter renames and references.
import type { AuthoringContent, Json, MeshBinding } from "./commandEngine";
import { SLOT_ORDER } from "./commandEngine";
import { baseProblemType, coupledPhysics, ITERATIVE_ALGORITHMS, problemCapabilities, problemTypeEntry, type ProblemCapabilities } from "./physicsCatalog";
import type { ValidationIssue } from "./workflow";

export interface AuthoringDiagnostic extends ValidationIssue {
  code?: string;
  message?: string;
  /** An unassigned mesh domain the issue is about. */
  target?: { kind: "mesh-domain"; physicalTag: number; solverTag: number };
}

export const EPSILON_0 = 8.8541878188e-12;
export const MU_0 = 1.25663706127e-6;

const isObject = (v: unknown): v is Record<string, Json> => typeof v === "object" && v !== null && !Array.isArray(v);
const listOf = (v: unknown): Json[] => (Array.isArray(v) ? v : []);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const dimensionOf = (params: Json): number => Number(params?.model?.dimension);

// --- shared value forms --------------------------------------------------------------

export const isConstantExpression = (v: unknown): boolean => isObject(v) && typeof v.constant_expression === "string";
export const isGlobalParameterReference = (v: unknown): boolean => isObject(v) && typeof v.global_parameter_id === "string";

/** A constant expression's text, else the value's text form ("0" when absent). */
export function constantExpressionText(v: unknown): string {
  if (isConstantExpression(v)) return (v as Json).constant_expression;
  if (v === undefined || v === null) return "0";
  return typeof v === "string" ? v : JSON.stringify(v);
}

/** A finite number, or a list of 3 or 9 finite numbers. */
export function isNumericMaterialValue(v: unknown): boolean {
  if (finite(v)) return true;
  return Array.isArray(v) && (v.length === 3 || v.length === 9) && v.every(finite);
}

/** The one value of an isotropic 3-vector or 3 × 3 matrix (row by row); null otherwise. */
export function isotropicValue(v: unknown): number | null {
  if (!Array.isArray(v) || !v.every(finite)) return null;
  if (v.length === 3) return v[1] === v[0] && v[2] === v[0] ? v[0] : null;
  if (v.length !== 9) return null;
  for (let i = 0; i < 9; i++) {
    const diagonal = i % 4 === 0;
    if (diagonal ? v[i] !== v[0] : v[i] !== 0) return null;
  }
  return v[0];
}

/** The number of a "scalar const" value, or the z of a Cartesian "vector const" [0, 0, z]; null otherwise. */
export function legacySourceScalar(properties: Json): number | null {
  const value = properties?.value;
  if (properties?.v_type === "scalar const" && finite(value)) return value;
  if (properties?.v_type === "vector const" && Array.isArray(value) && value.length === 3 && value[0] === 0 && value[1] === 0 && finite(value[2])) return value[2];
  return null;
}

export class MaterialConversionError extends Error {
  constructor() {
    super("noninvertible_material");
  }
}

function invert3(m: readonly number[]): number[] {
  const [a, b, c, d, e, f, g, h, i] = m;
  const cof = [e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g, c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d];
  const det = a * cof[0] + b * cof[3] + c * cof[6];
  return cof.map((x) => x / det);
}

/**
 * Converts a material quantity between its canonical and its alternative
 * form: "sigma" between conductivity and resistivity (the inverse), "eps_r"
 * and "mu_r" between relative and absolute (× or ÷ ε₀, μ₀). Throws
 * `MaterialConversionError` when a result is not finite.
 */
export function convertMaterialQuantity(property: string, value: number | readonly number[], toAbsolute: boolean): number | number[] {
  const values = typeof value === "number" ? [value] : [...value];
  let out: number[];
  if (property === "sigma") {
    out = values.length === 9 ? invert3(values) : values.map((x) => 1 / x);
  } else {
    const constant = property === "eps_r" ? EPSILON_0 : MU_0;
    out = values.map((x) => (toAbsolute ? x * constant : x / constant));
  }
  if (!out.every(Number.isFinite)) throw new MaterialConversionError();
  return typeof value === "number" ? out[0] : out;
}

// --- scope list ----------------------------------------------------------------------

export interface ScopeListEntry {
  key: string;
  path: string;
  label: string;
  scope: Json;
  materialId?: string;
}

const LISTS = ["materials", "boundaries", "sources", "ports", "circuits", "motions"] as const;

/** Every scope slot of every assignment (initial values aside) and every scoped result request. */
export function scopeList(content: AuthoringContent): ScopeListEntry[] {
  const params = content.params ?? {};
  const materials = listOf(params.materials);
  const entries: (ScopeListEntry & { owner: string })[] = [];
  for (const list of LISTS) {
    listOf(params.assignments?.[list]).forEach((a, index) => {
      const own = text(a?.name) || String(a?.id ?? "");
      let label = own;
      if (list === "materials") {
        const material = materials.find((m) => m?.id === a?.material_id);
        const materialName = text(material?.name) || String(a?.material_id ?? "");
        label = text(a?.name) && a.name !== materialName ? `${materialName} · ${a.name}` : materialName;
      }
      for (const slot of SLOT_ORDER) {
        if (!isObject(a?.[slot])) continue;
        entries.push({
          key: `${list}:${a?.id}:${slot}`,
          path: `assignments.${list}[${index}].${slot}`,
          label,
          scope: a[slot],
          owner: `${list}:${a?.id}`,
          ...(list === "materials" ? { materialId: a?.material_id } : {}),
        });
      }
    });
  }
  listOf(content.resultControl?.requests).forEach((r, index) => {
    const scope = r?.target?.kind === "scope" ? r.target.scope : null;
    if (!isObject(scope)) return;
    entries.push({ key: `result:${r?.id}:scope`, path: `result_control.requests[${index}].target.scope`, label: text(r?.name) || String(r?.id ?? ""), scope, owner: `result:${r?.id}` });
  });
  const owners = new Map<string, Set<string>>();
  for (const e of entries) owners.set(e.label, (owners.get(e.label) ?? new Set()).add(e.owner));
  return entries.map(({ owner, ...e }) => ((owners.get(e.label)?.size ?? 0) > 1 ? { ...e, label: `${e.label} · ${owner.slice(owner.indexOf(":") + 1)}` } : e));
}

/** The direct scopes that name another mesh generation. */
export function staleScopes(content: AuthoringContent, generation: string): ScopeListEntry[] {
  return scopeList(content).filter((e) => e.scope?.kind === "direct" && e.scope.mesh_generation_id !== generation);
}

// --- global parameters -----------------------------------------------------------------

const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;
const RESERVED_NAMES = new Set(["sqrt", "pi", "t", "time", "x", "y", "z"]);
// Numbers (digits with an optional fraction or a leading point, an optional exponent) and identifiers.
const TOKEN = /(\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|[A-Za-z_][A-Za-z0-9_]*/g;

/** The text with every identifier token `from` replaced by `to`; numbers never match. */
export function replaceNameToken(expression: string, from: string, to: string): string {
  return expression.replace(TOKEN, (token, number) => (number === undefined && token === from ? to : token));
}

/** Whether an expression holds the identifier as a token. */
export function expressionUsesName(expression: string, name: string): boolean {
  for (const match of expression.matchAll(TOKEN)) if (match[1] === undefined && match[0] === name) return true;
  return false;
}

export class ParameterRenameError extends Error {
  constructor() {
    super("invalidName");
  }
}

/** Rewrites every `constant_expression` inside a properties tree. */
function renameInTree(value: Json, from: string, to: string): Json {
  if (Array.isArray(value)) return value.map((v) => renameInTree(v, from, to));
  if (!isObject(value)) return value;
  const out: Json = {};
  for (const [k, v] of Object.entries(value)) out[k] = k === "constant_expression" && typeof v === "string" ? replaceNameToken(v, from, to) : renameInTree(v, from, to);
  return out;
}

/** The global parameters with one renamed and every expression rewritten; throws `ParameterRenameError` for a refused name. */
export function renameGlobalParameter(parameters: readonly Json[], id: string, name: string): Json[] {
  const target = parameters.find((p) => p?.id === id);
  if (!target || !IDENTIFIER.test(name) || RESERVED_NAMES.has(name) || parameters.some((p) => p?.id !== id && p?.name === name)) throw new ParameterRenameError();
  const from = String(target.name ?? "");
  return parameters.map((p) => ({ ...p, ...(p?.id === id ? { name } : {}), expression: replaceNameToken(String(p?.expression ?? "0"), from, name) }));
}

/** The same token rewrite through a properties tree (sources and boundaries). */
export const renameInProperties = renameInTree;

export interface ParameterReference {
  label: string;
  path: string;
  nodeId: string;
  field: string;
}

/** The places that use a global parameter. */
export function globalParameterReferences(content: AuthoringContent, id: string): ParameterReference[] {
  const params = content.params ?? {};
  const parameters = listOf(params.global_parameters);
  const name = String(parameters.find((p) => p?.id === id)?.name ?? "");
  const refs: ParameterReference[] = [];
  parameters.forEach((p, i) => {
    if (p?.id !== id && name && expressionUsesName(String(p?.expression ?? ""), name)) {
      refs.push({ label: String(p?.name ?? p?.id), path: `global_parameters[${i}].expression`, nodeId: `global-parameter:${p?.id}`, field: "expression" });
    }
  });
  const walk = (value: Json, path: string, label: string, nodeId: string, field: string) => {
    if (isObject(value)) {
      if (typeof value.constant_expression === "string" && name && expressionUsesName(value.constant_expression, name)) refs.push({ label, path, nodeId, field });
      for (const [k, v] of Object.entries(value)) if (k !== "constant_expression") walk(v, `${path}.${k}`, label, nodeId, k);
    } else if (Array.isArray(value)) value.forEach((v, i) => walk(v, `${path}[${i}]`, label, nodeId, field));
  };
  const direct = (list: Json[], path: string, node: (x: Json) => string, expressions: boolean) =>
    list.forEach((x, i) => {
      const label = text(x?.name) || String(x?.id ?? "");
      for (const [field, value] of Object.entries(isObject(x?.properties) ? x.properties : {})) {
        const at = `${path}[${i}].properties.${field}`;
        if (isGlobalParameterReference(value) && (value as Json).global_parameter_id === id) refs.push({ label, path: at, nodeId: node(x), field });
        else if (expressions) walk(value, at, label, node(x), field);
      }
    });
  direct(listOf(params.materials), "materials", (m) => `material:${m?.id}`, false);
  direct(listOf(params.assignments?.boundaries), "assignments.boundaries", (a) => `assignment-${a?.id}`, true);
  direct(listOf(params.assignments?.sources), "assignments.sources", (a) => `assignment-${a?.id}`, true);
  direct(listOf(params.assignments?.initial_values), "assignments.initial_values", (a) => `assignment-${a?.id}`, false);
  return refs;
}

// --- the checks ------------------------------------------------------------------------

type Push = (path: string, message: string, severity?: "error" | "warning", target?: AuthoringDiagnostic["target"]) => void;

interface Context {
  params: Json;
  dimension: number;
  type: string;
  base: string;
  coupled: string | null;
  push: Push;
}

const MECHANICAL_FAMILY = (type: string) => problemTypeEntry(type)?.family === "mechanical";
const THERMAL_FAMILY = (type: string) => problemTypeEntry(type)?.family === "thermal";
const constantOrNumber = (v: unknown) => finite(v) || isConstantExpression(v);
const nonEmptyText = (v: unknown) => typeof v === "string" && v.trim() !== "";

function checkDocument(ctx: Context): void {
  const { params, push } = ctx;
  if (params.schema_version !== 2) push("schema_version", "仅支持 schema_version=2");
  if (params.mode !== "mesh_bound") push("mode", "仅支持 mesh_bound 作者模式");
  if (ctx.dimension !== 2 && ctx.dimension !== 3) push("model.dimension", "维度必须为 2 或 3");
  const entry = problemTypeEntry(ctx.type);
  if (!entry) push("model.problem_type", "问题类型不在已恢复 Solver 契约中");
  else if (!entry.supportedDimensions.includes(ctx.dimension as 2 | 3)) push("model", "当前问题类型不支持所选模型维度");
}

function checkLinearSolver(linear: Json, path: string, push: Push): void {
  if (linear?.kind === "iterative") {
    if (!(ITERATIVE_ALGORITHMS as readonly string[]).includes(linear.algorithm)) push(`${path}.algorithm`, "迭代求解器类型无效");
    if (!Number.isInteger(linear.max_iterations) || linear.max_iterations <= 0) push(`${path}.max_iterations`, "最大迭代次数必须为正整数");
    if (!(typeof linear.tolerance === "number" && linear.tolerance > 0)) push(`${path}.tolerance`, "容差必须大于 0");
  } else if (linear?.algorithm !== "mumps") push(`${path}.algorithm`, "直接求解器类型无效");
}

const JOULE_TYPES = new Set(["mp-sc-hct", "mp-qms-hct", "mp-qmst-hct"]);

function checkCoupling(ctx: Context): void {
  const { params, push, type } = ctx;
  if (type.startsWith("mp-") && !params.coupling) push("coupling", "耦合问题需要次场求解配置");
  const coupling = params.coupling;
  if (!isObject(coupling)) return;
  const kind = coupling.kind;
  const magnetic = kind !== "joule_heating";
  const allowed = kind === "joule_heating" ? JOULE_TYPES.has(type) && ctx.dimension === 3 : type === "mp-ms-elst" || (type === "mp-qms-fvbr" && ctx.dimension === 2);
  if (!allowed) push("coupling", "耦合类型与问题类型或维度不匹配");
  const solver = coupling.solver ?? {};
  if (solver?.formulation?.kind !== "primal") push("coupling", "结构场需要原初方程");
  if (magnetic) {
    const timed = isObject(params.solver?.time) || isObject(solver.time);
    const frequency = params.solver?.frequency !== undefined || solver.frequency !== undefined;
    const frequencyWrong = type === "mp-ms-elst" ? frequency : type === "mp-qms-fvbr" ? !frequency : false;
    if (timed || frequencyWrong || listOf(params.assignments?.motions).length > 0) {
      push("coupling", type === "mp-qms-fvbr" ? "QMS-FVBR 耦合需要固定网格和频域结构求解" : "磁力耦合需要固定网格和静态求解");
    }
  } else {
    if (listOf(params.assignments?.motions).length > 0) push("coupling", "磁力耦合需要固定网格和静态求解");
    const time = solver.time;
    if (!(isObject(time) && typeof time.dt === "number" && time.dt > 0 && Number.isInteger(time.steps) && time.steps >= 1)) push("coupling.solver.time", "瞬态热场需要有效时间步与步数");
    else if (type === "mp-qmst-hct" && Number(params.solver?.time?.steps) > time.steps) push("coupling.solver.time.steps", "当前 Solver 要求 HCT 时间步数不少于 QMST 时间步数");
  }
  checkLinearSolver(solver.linear, "coupling.solver.linear", push);
}

function checkParameters(ctx: Context): void {
  const seen = new Set<string>();
  listOf(ctx.params.parameters).forEach((p, i) => {
    const id = text(p?.id);
    if (!id || seen.has(id)) ctx.push(`parameters[${i}].id`, "参数 id 必须非空且唯一");
    seen.add(id);
    const samples = p?.sampling?.samples ?? p?.samples;
    if (samples !== undefined && !(Number.isInteger(samples) && samples >= 1)) ctx.push(`parameters[${i}].sampling.samples`, "采样数必须为正整数");
    const range = p?.sampling?.range;
    if (Array.isArray(range) && !(finite(range[0]) && finite(range[1]) && range[0] < range[1])) ctx.push(`parameters[${i}].sampling.range`, "采样范围必须递增");
  });
}

function checkCoordinateSystems(ctx: Context): Set<string> {
  const ids = new Set<string>();
  listOf(ctx.params.coordinate_systems).forEach((c, i) => {
    const id = text(c?.id).trim();
    if (!id || !text(c?.name).trim() || ids.has(id)) ctx.push(`coordinate_systems[${i}]`, "坐标系 ID 必须唯一且名称非空");
    ids.add(id);
    const triple = (v: unknown) => Array.isArray(v) && v.length === 3 && v.every(finite);
    if (!triple(c?.origin) || !triple(c?.rotation)) ctx.push(`coordinate_systems[${i}]`, "原点和旋转必须包含三个有限数值");
  });
  return ids;
}

/** Rz(c)·Ry(b)·Rx(a) of a rotation in degrees. */
function rotationMatrix(rotation: readonly number[]): number[][] {
  const [a, b, c] = rotation.map((d) => (d * Math.PI) / 180);
  const [ca, sa, cb, sb, cc, sc] = [Math.cos(a), Math.sin(a), Math.cos(b), Math.sin(b), Math.cos(c), Math.sin(c)];
  return [
    [cc * cb, cc * sb * sa - sc * ca, cc * sb * ca + sc * sa],
    [sc * cb, sc * sb * sa + cc * ca, sc * sb * ca - cc * sa],
    [-sb, cb * sa, cb * ca],
  ];
}

const ROTATABLE = new Set(["FluxDensity", "Force", "SurfaceTraction", "PermanentMagnet"]);

/** Whether a source's vector can be expressed in a local system (rotation in degrees). */
function sourceRotatable(source: Json, rotation: readonly number[] | null): boolean {
  const feature = source?.feature;
  const p = source?.properties ?? {};
  if (!ROTATABLE.has(feature)) return false;
  if (feature !== "SurfaceTraction" && p.v_type !== "vector const") return false;
  if (feature === "PermanentMagnet" && p.coordinate_type === "Cylindrical") return false;
  const v = p.value;
  if (!Array.isArray(v) || !(v.length === 2 || v.length === 3) || !v.every(finite)) return false;
  if (v.length === 2) {
    if (feature !== "Force" && feature !== "SurfaceTraction") return false;
    if (rotation) {
      const m = rotationMatrix(rotation);
      if (Math.abs(m[2][0]) > 1e-12 || Math.abs(m[2][1]) > 1e-12) return false;
    }
  }
  return true;
}

const systemRotation = (params: Json, id: string): number[] | null => {
  const r = listOf(params.coordinate_systems).find((c) => c?.id === id)?.rotation;
  return Array.isArray(r) && r.length === 3 && r.every(finite) ? r : null;
};

function checkMaterials(ctx: Context, systems: Set<string>): void {
  const { params, push } = ctx;
  const seen = new Set<string>();
  const materials = listOf(params.materials);
  materials.forEach((m, i) => {
    const id = text(m?.id);
    if (!id || seen.has(id)) push(`materials[${i}].id`, "材料 id 必须非空且唯一");
    seen.add(id);
  });
  listOf(params.assignments?.materials).forEach((a, i) => {
    const path = `assignments.materials[${i}]`;
    const material = materials.find((m) => m?.id === a?.material_id);
    const eps = material?.properties?.eps_r;
    if (ctx.type === "es" && ctx.dimension === 3 && Array.isArray(eps) && isotropicValue(eps) === null) {
      push(`${path}.material_id`, "当前 3D 静电 Solver 的张量介电常数未通过方程及 D 场数值验收，请使用标量介电常数");
    }
    if (!material) push(`${path}.material_id`, "材料引用不存在");
    const system = text(a?.coordinate_system_id);
    if (!system) return;
    if (!systems.has(system)) push(`${path}.coordinate_system_id`, "局部坐标系引用不存在");
    const props = material?.properties ?? {};
    const usable = ["eps_r", "mu_r", "sigma"].every((k) => props[k] === undefined || isNumericMaterialValue(props[k]) || isGlobalParameterReference(props[k]));
    if (!usable) push(`${path}.coordinate_system_id`, "局部材料坐标需要数值标量、对角分量或完整张量");
  });
}

function checkLocalSystems(ctx: Context, systems: Set<string>): void {
  const { params, push } = ctx;
  listOf(params.assignments?.sources).forEach((s, i) => {
    const system = text(s?.coordinate_system_id);
    if (!system) return;
    const path = `assignments.sources[${i}].coordinate_system_id`;
    if (!systems.has(system)) push(path, "局部坐标系引用不存在");
    else if (!sourceRotatable(s, systemRotation(params, system))) push(path, "局部激励坐标需要常量笛卡尔向量，二维向量的坐标系须保持 XY 平面");
  });
  listOf(params.assignments?.motions).forEach((m, i) => {
    const system = text(m?.coordinate_system_id);
    if (!system) return;
    const path = `assignments.motions[${i}].coordinate_system_id`;
    if (!systems.has(system)) {
      push(path, "局部坐标系引用不存在");
      return;
    }
    if (ctx.dimension !== 2) return;
    const c = listOf(params.coordinate_systems).find((x) => x?.id === system);
    const [a, b] = (Array.isArray(c?.rotation) ? c.rotation : [0, 0, 0]).map((d: number) => (Number(d) * Math.PI) / 180);
    if (Math.abs(Math.cos(a) * Math.cos(b) - 1) > 1e-12 || Math.abs(Number(c?.origin?.[2] ?? 0)) > 1e-12) push(path, "二维运动坐标系须保持 XY 平面和正 Z 方向，原点 Z 为零");
  });
}

/** Rule 1: the displacement (and for "pzef" the potential) components of a mechanical Dirichlet boundary. */
function checkMechanicalDirichlet(ctx: Context, b: Json, path: string, physics: string): void {
  const pzef = physics === "pzef";
  const components = ctx.dimension === 2 ? ["x", "y"] : ["x", "y", "z"];
  if (pzef) components.push("e");
  const p = b?.properties ?? {};
  const present = components.filter((c) => p[c] !== undefined);
  const valid = present.length > 0 && present.every((c) => finite(p[c]) || (!pzef && isConstantExpression(p[c])));
  if (!valid) push(ctx, `${path}.properties`, pzef ? "请选择电势或至少一个位移分量并填写有限数值" : "请选择至少一个位移分量并填写有限数值；旧标量值不能确定约束方向");
}

const push = (ctx: Context, path: string, message: string) => ctx.push(path, message);
const scopeLevel = (scope: Json): string => (isObject(scope) && scope.entity_level ? scope.entity_level : "domain");
const usesTimeToken = (v: unknown): boolean => {
  if (typeof v === "string") return expressionUsesName(v, "t");
  if (isObject(v)) return typeof v.constant_expression === "string" && expressionUsesName(v.constant_expression, "t");
  return false;
};

function checkSourceRules(ctx: Context, s: Json, path: string, physics: string): void {
  const type = baseProblemType(physics);
  const p = s?.properties ?? {};
  const feature = s?.feature;
  const qmstExpression = type === "qmst" && p.v_type === "expression" && nonEmptyText(p.value);
  if (ctx.dimension === 3) {
    if (((type === "sc" && feature === "Current") || (type === "qms" && feature === "Voltage")) && scopeLevel(s?.scope) !== "boundary") {
      push(ctx, `${path}.scope`, "此激励需要边界面，请重新选择边界面；旧的体选择不能自动转换");
    }
    if (feature === "CurrentDensity" && scopeLevel(s?.scope) === "boundary") {
      if (!qmstExpression && !(p.v_type === "scalar const" && constantOrNumber(p.value))) push(ctx, `${path}.properties.value`, "边界电流密度需要标量和方向；原向量不能自动确定法向分量");
    } else if (feature === "CurrentDensity" && type === "qmst" && p.v_type === "vector expression") {
      if (!(Array.isArray(p.value) && p.value.length === 3 && p.value.every(nonEmptyText))) push(ctx, `${path}.properties.value`, "三维电流密度表达式需要 X、Y、Z 三个非空分量");
    }
    if (type === "hct" && feature === "Heat_Source" && usesTimeToken(p.value)) push(ctx, `${path}.properties.value`, "当前三维热求解器的热源表达式 t 未通过随时间推进验证，请勿将其作为时变热源使用");
  }
  if (feature === "Acceleration" || feature === "TotalForce") {
    const v = p.value;
    const ok = Array.isArray(v) && v.length === ctx.dimension && (p.v_type === "vector expression" ? v.every(nonEmptyText) : p.v_type === "vector const" && v.every(constantOrNumber));
    if (!ok) push(ctx, `${path}.properties.value`, `加速度和总力需要 ${ctx.dimension} 个方向分量；原标量值不能自动推断方向`);
  }
  const magnetic2d = ctx.dimension === 2 && (type === "qms" || type === "qmst" || physics === "mp-qms-fvbr" || ctx.type === "mp-qms-fvbr");
  if (magnetic2d && (feature === "CurrentDensity" || feature === "BoundaryCurrentDensity")) {
    if (!qmstExpression && !isConstantExpression(p.value) && legacySourceScalar(p) === null) push(ctx, `${path}.properties.value`, "二维 QMS/QMST 电流密度使用标量 Jz；旧向量的 X、Y 分量须为 0，不能自动丢弃非零分量");
  }
}

const KIND_WORDS: Record<string, string> = { boundaries: "边界条件", sources: "激励源", ports: "端口", circuits: "外部电路" };

function featureTypes(caps: ProblemCapabilities | null, list: string): string[] {
  if (!caps) return [];
  if (list === "boundaries") return caps.boundaryTypes;
  if (list === "sources") return caps.sourceTypes;
  if (list === "ports") return caps.portTypes;
  return caps.circuitTypes;
}

function checkMotions(ctx: Context, caps: ProblemCapabilities): void {
  const { params } = ctx;
  const motions = listOf(params.assignments?.motions);
  if (!caps.motion) {
    motions.forEach((_, i) => push(ctx, `assignments.motions[${i}]`, "当前问题类型和维度不支持运动赋值"));
    return;
  }
  if (motions.length > 1) push(ctx, "assignments.motions", "当前 Solver 契约每个模型只支持一个给定运动方向");
  motions.forEach((m, i) => {
    const path = `assignments.motions[${i}].properties`;
    const p = m?.properties ?? {};
    if (p.mode === "speed_scan") {
      const parameter = listOf(params.parameters).find((x) => x?.id === p.speed_parameter_id);
      if (!(ctx.dimension === 2 && ctx.type === "qms" && p.axis === "rotation_z" && !m?.coordinate_system_id && parameter?.kind === "angular_speed")) {
        push(ctx, `${path}.speed_parameter_id`, "转速扫描须使用二维 QMS 全局 Z 轴和有效的转速参数");
      }
      return;
    }
    if (!caps.motionAxes.includes(p.axis)) push(ctx, `${path}.axis`, "当前模型维度不支持该运动轴");
    if (!(finite(p.increment) && p.increment !== 0)) push(ctx, `${path}.increment`, "每步运动增量必须为非零有限数");
    if (!(Number.isInteger(p.steps) && p.steps >= 1)) push(ctx, `${path}.steps`, "运动步数必须为正整数");
    else if (isObject(params.solver?.time) && params.solver.time.steps !== undefined && p.steps !== params.solver.time.steps) push(ctx, `${path}.steps`, "运动步数必须与瞬态求解时间步数一致");
    if (!(Array.isArray(p.reference_point) && p.reference_point.length === 3 && p.reference_point.every(finite))) push(ctx, `${path}.reference_point`, "运动参考点必须包含三个有限坐标");
    if (p.initial_position !== undefined && !(ctx.dimension === 2 && String(p.axis).startsWith("rotation"))) push(ctx, `${path}.initial_position`, "初始位置仅适用于二维转动");
  });
}

function checkPhysics(ctx: Context, caps: ProblemCapabilities): void {
  const { params, base, coupled } = ctx;
  const lists = params.assignments ?? {};
  const coupledCaps = coupled ? problemCapabilities(coupled, ctx.dimension) : null;
  listOf(lists.boundaries).forEach((b, i) => {
    const physics = text(b?.physics) || base;
    const path = `assignments.boundaries[${i}]`;
    if (b?.feature === "Dirichlet" && MECHANICAL_FAMILY(physics)) checkMechanicalDirichlet(ctx, b, path, physics);
    if (b?.feature === "Neumann" && THERMAL_FAMILY(physics) && !(b?.properties?.v_type === "scalar const" && b.properties.value === 0)) {
      push(ctx, `${path}.properties.value`, "当前热场只开放绝热（零热流）；非零热流尚未通过数值验证");
    }
  });
  listOf(lists.sources).forEach((s, i) => checkSourceRules(ctx, s, `assignments.sources[${i}]`, text(s?.physics) || ctx.type));
  const formulation = params.solver?.formulation?.kind;
  if (!caps.formulations.includes(formulation)) push(ctx, "solver.formulation.kind", "当前物理问题仅支持原初方程，请选择原初方程");
  for (const list of ["boundaries", "sources", "ports", "circuits"]) {
    listOf(lists[list]).forEach((a, i) => {
      const path = `assignments.${list}[${i}]`;
      const physics = a?.physics;
      const onCoupled = coupled !== null && physics === coupled;
      if (physics !== undefined && physics !== null && physics !== base && !onCoupled) {
        push(ctx, `${path}.physics`, "所属物理场未启用");
        return;
      }
      const types = featureTypes(onCoupled ? coupledCaps : caps, list);
      if (!types.includes(a?.feature)) push(ctx, `${path}.feature`, `当前问题类型和维度不支持${KIND_WORDS[list]} ${String(a?.feature ?? "")}`);
    });
  }
  checkMotions(ctx, caps);
  if (!caps.initialValues) listOf(lists.initial_values).forEach((_, i) => push(ctx, `assignments.initial_values[${i}]`, "当前问题类型和维度不支持初始值赋值"));
}

const SCOPE_SLOTS: Record<string, readonly string[]> = {
  materials: ["scope"],
  boundaries: ["scope", "master", "slave"],
  sources: ["scope", "positive", "negative", "domain", "boundary"],
  ports: ["panel_0", "panel_1"],
  circuits: ["positive", "negative"],
  motions: ["scope"],
};

function checkScope(ctx: Context, scope: Json, path: string): void {
  const warn = (at: string, message: string) => ctx.push(at, message, "warning");
  if (scope?.kind === "all") {
    if (listOf(scope.members).length > 0) warn(`${path}.members`, "all 作用域不应包含成员");
  } else if (scope?.kind === "direct") {
    if (!text(scope.mesh_generation_id)) ctx.push(`${path}.mesh_generation_id`, "请选择当前网格区域");
    const members = listOf(scope.members);
    if (members.length === 0) warn(`${path}.members`, "direct 作用域至少需要一个成员");
    const seen = new Set<number>();
    members.forEach((m, j) => {
      const tag = m?.region_tag;
      if (!(finite(tag) && tag > 0)) warn(`${path}.members[${j}].region_tag`, "region_tag 必须为正整数");
      else if (seen.has(tag)) warn(`${path}.members[${j}].region_tag`, "同一作用域内 region_tag 不能重复");
      seen.add(tag);
    });
  } else warn(`${path}.kind`, "作用域类型必须为 all 或 direct");
}

function checkScopes(ctx: Context): void {
  for (const [list, slots] of Object.entries(SCOPE_SLOTS)) {
    listOf(ctx.params.assignments?.[list]).forEach((a, i) => {
      for (const slot of slots) if (a?.[slot] !== undefined) checkScope(ctx, a[slot], `assignments.${list}[${i}].${slot}`);
    });
  }
}

const scopeTags = (scope: Json): number[] => listOf(scope?.members).map((m) => m?.region_tag).filter(finite);

function checkBinding(ctx: Context, content: AuthoringContent, binding: MeshBinding): void {
  const generation = binding.mesh_generation_id ?? "";
  for (const e of staleScopes(content, generation)) ctx.push(`${e.path}.mesh_generation_id`, "网格已更换，请重新选择作用区域");
  const entries = binding.entries ?? [];
  const materialScopes = listOf(ctx.params.assignments?.materials).map((a) => a?.scope);
  if (!materialScopes.some((s) => s?.kind === "all")) {
    const covered = new Set(materialScopes.filter((s) => s?.kind === "direct").flatMap(scopeTags));
    for (const e of entries) {
      if (e.entity_level !== "domain" || covered.has(e.physical_tag)) continue;
      const solverTag = e.solver_tag ?? e.physical_tag;
      ctx.push("assignments.materials", `网格域 ${solverTag}（网格区域 #${e.physical_tag}）尚未分配材料`, "error", { kind: "mesh-domain", physicalTag: e.physical_tag, solverTag });
    }
  }
  const domains = entries.filter((e) => e.entity_level === "domain").map((e) => e.physical_tag);
  const controlled = new Set<number>();
  listOf(ctx.params.assignments?.motions).forEach((m, i) => {
    const tags = m?.scope?.kind === "all" ? domains : scopeTags(m?.scope);
    const repeated = [...new Set(tags.filter((t) => controlled.has(t)))];
    if (repeated.length > 0) ctx.push(`assignments.motions[${i}].scope`, `运动域 ${repeated.join(", ")} 已由前一项 Motion 控制`);
    tags.forEach((t) => controlled.add(t));
  });
}

function checkResultControl(ctx: Context, resultControl: Json): void {
  const requests = listOf(resultControl?.requests);
  if (ctx.params.coupling && !requests.some((r) => r?.kind === "field")) ctx.push("result_control.requests", "耦合至少需要一个场量输出");
  const ids = new Set<string>();
  const parameterIds = new Set(listOf(ctx.params.parameters).map((p) => p?.id));
  requests.forEach((r, i) => {
    const path = `result_control.requests[${i}]`;
    if (r?.physics !== undefined && r.physics !== null && r.physics !== ctx.base && r.physics !== ctx.coupled) ctx.push(`${path}.physics`, "所属物理场未启用");
    const id = text(r?.id);
    if (!id || ids.has(id)) ctx.push(`${path}.id`, "结果请求 id 必须非空且唯一");
    ids.add(id);
    const sampled = r?.sampling?.parameter_id;
    if (sampled !== undefined && sampled !== null && !parameterIds.has(sampled)) ctx.push(`${path}.sampling.parameter_id`, "采样参数引用不存在");
  });
}

/** Every diagnostic of the document, in the order of the rules. */
export function checkAuthoring(content: AuthoringContent, binding: MeshBinding | null): AuthoringDiagnostic[] {
  const params = isObject(content.params) ? content.params : {};
  const out: AuthoringDiagnostic[] = [];
  const type = String(params.model?.problem_type ?? "");
  const ctx: Context = {
    params,
    dimension: dimensionOf(params),
    type,
    base: baseProblemType(type),
    coupled: coupledPhysics(params),
    push: (path, message, severity = "error", target) => out.push({ path, message, severity, ...(target ? { target } : {}) }),
  };
  checkDocument(ctx);
  const caps = problemCapabilities(type, ctx.dimension);
  const capsFit = caps && caps.dimension === ctx.dimension ? caps : null;
  if (capsFit) checkPhysics(ctx, capsFit);
  checkLinearSolver(params.solver?.linear, "solver.linear", ctx.push);
  checkCoupling(ctx);
  checkParameters(ctx);
  const systems = checkCoordinateSystems(ctx);
  checkMaterials(ctx, systems);
  checkLocalSystems(ctx, systems);
  checkScopes(ctx);
  if (binding) checkBinding(ctx, { params, resultControl: content.resultControl }, binding);
  checkResultControl(ctx, content.resultControl);
  return out;
}
