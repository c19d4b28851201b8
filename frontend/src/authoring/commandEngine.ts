// The one road by which a study's authoring content changes: a list of typed
// commands applied to a copy, all or nothing, then checked.
import {
  DEFAULTS,
  baseProblemType,
  coupledPhysics,
  problemCapabilities,
  problemTypeEntry,
} from "./physicsCatalog";
import type { Json } from "./json";
import { CORE_LOSS_QUANTITIES, defaultQuantity, normalizeQuantity } from "./resultQuantities";

export type { Json };
export interface AuthoringContent {
  params: Json;
  resultControl: Json;
}
export interface Diagnostic {
  path: string;
  message: string;
}
export interface CommandResult {
  paramsChanged: boolean;
  resultControlChanged: boolean;
  affectedIds?: string[];
  diagnostic?: Diagnostic;
}
export interface MeshBinding {
  mesh_generation_id?: string;
  model_dimension?: number;
  entries?: { entity_level: string; physical_tag: number; solver_tag?: number; source_tag?: number }[];
}
export type Command = { type: string } & Record<string, Json>;
export type ApplyOutcome =
  | { ok: true; draft: AuthoringContent; affectedIds: string[] }
  | { ok: false; diagnostic: Diagnostic };

export const FIXED_TYPE_MESSAGE = "问题类型和维度在创建项目时已确认，不可修改";
export const ASSIGNMENT_LISTS = ["materials", "boundaries", "sources", "ports", "circuits", "motions", "initial_values"] as const;
const KIND_LIST: Record<string, string> = {
  boundary: "boundaries",
  source: "sources",
  port: "ports",
  circuit: "circuits",
  motion: "motions",
  initial_value: "initial_values",
  material: "materials",
};

// The documents are JSON data: arrays and plain objects are copied member by member (several times
// faster than structuredClone for a scope of 10^3 members); anything else goes through structuredClone.
function copy<T>(value: T): T {
  if (typeof value !== "object" || value === null) return value;
  if (Array.isArray(value)) return value.map(copy) as T;
  const proto = Object.getPrototypeOf(value);
  if (proto !== Object.prototype && proto !== null) return structuredClone(value);
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) {
    const member = copy((value as Record<string, unknown>)[key]);
    // A "__proto__" member of parsed JSON stays a member, never the copy's prototype.
    if (key === "__proto__") Object.defineProperty(out, key, { value: member, enumerable: true, writable: true, configurable: true });
    else out[key] = member;
  }
  return out as T;
}
const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

const isPlain = (v: unknown): v is Record<string, unknown> => {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

/**
 * `next` (a draft of the engine's own, shared with nothing) with every member equal to the one at the
 * same place in `base` replaced by the base's object, and `base` itself when the whole is equal: an
 * edit then leaves the untouched parts of the document as they were, objects included. Both are
 * documents that are replaced, never edited in place.
 */
export function shareUnchanged<T>(base: T, next: T): T {
  if (base === next) return base;
  if (Array.isArray(base) && Array.isArray(next)) {
    let equal = base.length === next.length;
    for (let i = 0; i < next.length; i++) {
      if (i < base.length) next[i] = shareUnchanged(base[i], next[i]);
      equal &&= next[i] === base[i];
    }
    return equal ? base : next;
  }
  if (isPlain(base) && isPlain(next)) {
    const keys = Object.keys(next);
    let equal = keys.length === Object.keys(base).length;
    for (const key of keys) {
      if (!Object.hasOwn(base, key)) {
        equal = false;
        continue;
      }
      const member = shareUnchanged(base[key], next[key]);
      // A "__proto__" member of parsed JSON is defined (an assignment would set the prototype).
      if (key === "__proto__") Object.defineProperty(next, key, { value: member, enumerable: true, writable: true, configurable: true });
      else (next as Record<string, unknown>)[key] = member;
      equal &&= member === base[key];
    }
    return equal ? base : next;
  }
  return next;
}
const isObject = (v: unknown): v is Record<string, Json> => typeof v === "object" && v !== null && !Array.isArray(v);
const NONE: CommandResult = { paramsChanged: false, resultControlChanged: false };
const CHANGED: CommandResult = { paramsChanged: true, resultControlChanged: false };
const fail = (path: string, message: string): CommandResult => ({ ...NONE, diagnostic: { path, message } });
/** The refusal of a command type that the engine does not know, followed by the type. */
const UNKNOWN_COMMAND = "unknown command";

function setOrRemove(target: Record<string, Json>, field: string, value: Json): boolean {
  if (value === undefined) {
    if (!(field in target)) return false;
    delete target[field];
    return true;
  }
  if (same(target[field], value)) return false;
  target[field] = copy(value);
  return true;
}

const modelDimension = (params: Json): 2 | 3 => (params?.model?.dimension === 2 || params?.model?.dimension === "2" ? 2 : 3);
const problemType = (params: Json): string => String(params?.model?.problem_type ?? "");

function assignments(params: Json): Record<string, Json[]> {
  if (!isObject(params.assignments)) params.assignments = {};
  for (const list of ASSIGNMENT_LISTS) if (!Array.isArray(params.assignments[list])) params.assignments[list] = [];
  return params.assignments;
}

/** Prefix, hyphen and the first number n = 1, 2, ... not among the ids. */
export function firstFreeId(prefix: string, used: Iterable<string>): string {
  const taken = new Set(used);
  for (let n = 1; ; n++) if (!taken.has(`${prefix}-${n}`)) return `${prefix}-${n}`;
}

function assignmentIds(params: Json): string[] {
  const lists = isObject(params.assignments) ? params.assignments : {};
  return ASSIGNMENT_LISTS.flatMap((list) => (Array.isArray(lists[list]) ? lists[list].map((a: Json) => String(a?.id)) : []));
}

// --- scope slots -------------------------------------------------------------

export const SLOT_ORDER = ["scope", "master", "slave", "positive", "negative", "domain", "boundary", "panel_0", "panel_1"] as const;
const CURRENT_BOUNDARY_DOMAIN = new Set(["ms", "qms", "qmst", "mp-ms-elst", "mp-qms-fvbr", "mp-qms-hct", "mp-qmst-hct"]);

/** The scope slots of an assignment, in their fixed order. */
export function scopeSlots(kind: string, feature: string, type: string, dimension: number): string[] {
  if (kind === "initial_value") return [];
  if (kind === "circuit") return ["positive", "negative"];
  if (kind === "port") return feature === "L_Port" ? ["panel_0", "panel_1"] : ["panel_0"];
  if (kind === "boundary" && feature === "matching_boundary") return ["master", "slave"];
  if (kind === "source") {
    if (feature === "Coil2d") return ["positive", "negative"];
    if (dimension === 3 && feature === "Current" && CURRENT_BOUNDARY_DOMAIN.has(type)) return ["domain", "boundary"];
    if (dimension === 3 && feature === "Voltage" && type === "qmst") return ["domain", "boundary"];
  }
  return ["scope"];
}

function boundaryScopeSource(feature: string, type: string, dimension: number): boolean {
  return (
    dimension === 3 &&
    ((feature === "Current" && (type === "sc" || type === "mp-sc-hct")) ||
      (feature === "Voltage" && ["qms", "mp-qms-hct", "mp-qms-fvbr"].includes(type)))
  );
}

function optionalSlot(kind: string, feature: string, type: string, dimension: number, slot: string): boolean {
  if (kind === "circuit" && slot === "negative") return true;
  return kind === "source" && dimension === 3 && feature === "Current" && slot === "domain" && ["qms", "mp-qms-hct", "mp-qms-fvbr"].includes(type);
}

function defaultSlots(kind: string, feature: string, type: string, dimension: number, generation: string): Record<string, Json> {
  const slots: Record<string, Json> = {};
  for (const slot of scopeSlots(kind, feature, type, dimension)) {
    if (optionalSlot(kind, feature, type, dimension, slot)) continue;
    const scope: Json = { kind: "direct", mesh_generation_id: generation, members: [] };
    if (slot === "scope" && kind === "source" && boundaryScopeSource(feature, type, dimension)) scope.entity_level = "boundary";
    slots[slot] = scope;
  }
  return slots;
}

// --- default properties ------------------------------------------------------

const MECHANICAL = new Set(["elst", "eldt", "fvbr", "ma"]);

export function defaultFeatureProperties(kind: string, feature: string, type: string, dimension: number): Record<string, Json> {
  const zeros = () => Array.from({ length: dimension }, () => 0);
  if (kind === "boundary") {
    if (feature === "floating" || feature === "bem") return {};
    if (feature === "matching_boundary") return { sign: 1 };
    if (feature === "Mixed") return { "Mix:Dirichlet": 300, "Mix:Neumann": 10, v_type: "scalar const" };
    if (type === "pzef") return { v_type: "scalar const", e: 0 };
    if (MECHANICAL.has(baseProblemType(type))) return { v_type: "scalar const", x: 0, y: 0, ...(dimension === 3 ? { z: 0 } : {}) };
    return { v_type: "scalar const", value: 0 };
  }
  switch (feature) {
    case "SurfaceTraction":
      return { value: zeros() };
    case "Force":
    case "Acceleration":
    case "TotalForce":
      return { v_type: "vector const", value: zeros() };
    case "FluxDensity":
      return { v_type: "vector const", value: [0, 0, 0] };
    case "CurrentDensity":
      if (dimension === 2) return { v_type: "scalar const", value: 0, phase: 0 };
      return { coordinate_type: "Cartesian", v_type: "vector const", value: [0, 0, 0], phase: 0 };
    case "BoundaryCurrentDensity":
      if (dimension === 2) return { v_type: "scalar const", value: 0, phase: 0 };
      return { v_type: "scalar const", value: 0 };
    case "PermanentMagnet":
      return { coordinate_type: "Cartesian", v_type: "vector const", value: [0, 0, 0] };
    case "Coil2d":
    case "Voltage":
      return { v_type: "expression", value: "0" };
    case "Current":
    case "BoundaryCurrent":
      return { direction: 1, num_turns: 1, phase: 0, v_type: "scalar const", value: 0 };
    default:
      return { v_type: "scalar const", value: 0 };
  }
}

// --- features ----------------------------------------------------------------

function physicsCheck(params: Json, kind: string, physics: Json): { type: string; diagnostic?: undefined } | (CommandResult & { type?: undefined }) {
  const base = baseProblemType(problemType(params));
  const coupled = coupledPhysics(params);
  if (physics !== undefined && physics !== null && physics !== base && physics !== coupled) {
    return fail(`assignments.${kind}`, "所属物理场未启用");
  }
  return { type: physics ?? problemType(params) };
}

function allowedFeatures(type: string, kind: string, dimension: number): string[] {
  const caps = problemCapabilities(type, dimension);
  if (!caps) return [];
  return kind === "boundary" ? caps.boundaryTypes : caps.sourceTypes;
}

function refusedFeature(kind: string): CommandResult {
  return fail(`assignments.${kind}`, kind === "source" ? "此激励暂不能生成运行输入" : "当前物理类型不支持该边界");
}

function createFeature(params: Json, cmd: Command, binding: MeshBinding | null): CommandResult {
  const kind = cmd.kind === "source" ? "source" : "boundary";
  const checked = physicsCheck(params, kind, cmd.physics);
  if (checked.diagnostic) return checked;
  const dimension = modelDimension(params);
  const allowed = allowedFeatures(checked.type ?? "", kind, dimension);
  const feature = cmd.feature ?? allowed[0];
  if (!feature || !allowed.includes(feature)) return refusedFeature(kind);
  const type = problemType(params);
  const slotType = cmd.physics ?? type;
  const record: Json = {
    id: firstFreeId(kind, assignmentIds(params)),
    name: "",
    feature,
    ...defaultSlots(kind, feature, slotType, dimension, binding?.mesh_generation_id ?? ""),
    properties: { ...defaultFeatureProperties(kind, feature, slotType, dimension), ...(isObject(cmd.properties) ? copy(cmd.properties) : {}) },
  };
  if (cmd.physics !== undefined && cmd.physics !== null) record.physics = cmd.physics;
  if (cmd.scope !== undefined && cmd.scope !== null) {
    const slots = scopeSlots(kind, feature, slotType, dimension);
    const target = slots.includes("boundary") && feature === "Current" ? "boundary" : slots.length === 1 ? slots[0] : null;
    if (!target) return fail(`assignments.${kind}`, "此激励需要多个作用域，请在属性面板中分别指定");
    const scope = copy(cmd.scope);
    if (target === "scope" && boundaryScopeSource(feature, slotType, dimension) && isObject(scope) && !scope.entity_level) scope.entity_level = "boundary";
    record[target] = scope;
  }
  const list = assignments(params)[KIND_LIST[kind]];
  record.name =
    typeof cmd.name === "string" && cmd.name ? cmd.name : kind === "boundary" ? `${feature} Boundary ${list.length + 1}` : `${feature} ${list.length + 1}`;
  list.push(record);
  return { ...CHANGED, affectedIds: [record.id] };
}

function changeFeature(params: Json, cmd: Command, binding: MeshBinding | null): CommandResult {
  const kind = cmd.kind === "source" ? "source" : "boundary";
  const list = assignments(params)[KIND_LIST[kind]];
  const record = list.find((a) => a?.id === cmd.id);
  if (!record || record.feature === cmd.feature) return NONE;
  const checked = physicsCheck(params, kind, record.physics);
  if (checked.diagnostic) return checked;
  const dimension = modelDimension(params);
  if (!allowedFeatures(checked.type ?? "", kind, dimension).includes(cmd.feature)) return refusedFeature(kind);
  const slotType = record.physics ?? problemType(params);
  const oldFeature = String(record.feature ?? "");
  if (kind === "source" && typeof record.name === "string" && record.name.startsWith(`${oldFeature} `)) {
    const number = record.name.slice(oldFeature.length + 1);
    if (/^[1-9][0-9]*$/.test(number)) record.name = `${cmd.feature} ${number}`;
  }
  for (const slot of SLOT_ORDER) delete record[slot];
  Object.assign(record, {
    feature: cmd.feature,
    ...defaultSlots(kind, cmd.feature, slotType, dimension, binding?.mesh_generation_id ?? ""),
    properties: defaultFeatureProperties(kind, cmd.feature, slotType, dimension),
  });
  return { ...CHANGED, affectedIds: [record.id] };
}

function addAssignment(params: Json, cmd: Command, binding: MeshBinding | null): CommandResult {
  const type = problemType(params);
  const dimension = modelDimension(params);
  const caps = problemCapabilities(type, dimension);
  if (!caps) return NONE;
  const lists = assignments(params);
  const generation = binding?.mesh_generation_id ?? "";
  let record: Json = null;
  if (cmd.kind === "port" && caps.portTypes[0]) {
    const feature = caps.portTypes[0];
    record = {
      id: firstFreeId("port", assignmentIds(params)),
      name: `${feature} ${lists.ports.length + 1}`,
      feature,
      ...defaultSlots("port", feature, type, dimension, generation),
      properties: {},
    };
  } else if (cmd.kind === "circuit" && caps.circuitTypes[0] === "RL") {
    record = {
      id: firstFreeId("circuit", assignmentIds(params)),
      name: `RL Circuit ${lists.circuits.length + 1}`,
      feature: "RL",
      ...defaultSlots("circuit", "RL", type, dimension, generation),
      properties: {
        inductance: 0, resistance: 0, initial_current: 0, pole_num: 1, num_turns: 0,
        winding_linkmode: 0, voltage_connection_mode: 1, v_type: "scalar const", value: 0,
      },
    };
  } else if (cmd.kind === "initial_value" && lists.initial_values.length === 0) {
    const ivType = params.coupling?.kind === "joule_heating" ? "hct" : type;
    if (!problemCapabilities(ivType, dimension)?.initialValues) return NONE;
    const thermal = problemTypeEntry(ivType)?.family === "thermal";
    record = { id: firstFreeId("initial", assignmentIds(params)), name: "Initial Value", scope: { kind: "all" }, value: thermal ? DEFAULTS.initialTemperature : 0 };
  } else if (cmd.kind === "motion" && caps.motionAxes[0] && lists.motions.length === 0) {
    const steps = Number(params.solver?.time?.steps);
    record = {
      id: firstFreeId("motion", assignmentIds(params)),
      name: `Motion ${lists.motions.length + 1}`,
      scope: { kind: "direct", mesh_generation_id: generation, members: [] },
      properties: { axis: caps.motionAxes[0], increment: 1, steps: Number.isFinite(steps) && steps > 0 ? steps : 1, reference_point: [0, 0, 0] },
    };
  }
  if (!record) return NONE;
  lists[KIND_LIST[cmd.kind]].push(record);
  return { ...CHANGED, affectedIds: [record.id] };
}

function updateAssignment(params: Json, cmd: Command): CommandResult {
  const list = assignments(params)[KIND_LIST[cmd.kind]];
  const record = list?.find((a) => a?.id === cmd.id);
  if (!record || !isObject(cmd.patch)) return NONE;
  let changed = false;
  for (const [field, value] of Object.entries(cmd.patch)) changed = setOrRemove(record, field, value) || changed;
  return changed ? { ...CHANGED, affectedIds: [record.id] } : NONE;
}

function deleteAssignment(params: Json, cmd: Command): CommandResult {
  const lists = assignments(params);
  const name = KIND_LIST[cmd.kind];
  const list = lists[name];
  if (!list) return NONE;
  const kept = list.filter((a) => a?.id !== cmd.id);
  if (kept.length === list.length) return NONE;
  lists[name] = kept;
  return { ...CHANGED, affectedIds: [cmd.id] };
}

// --- materials ---------------------------------------------------------------

function createMaterial(params: Json, cmd: Command): CommandResult {
  if (!Array.isArray(params.materials)) params.materials = [];
  const material = isObject(cmd.material) ? copy(cmd.material) : {};
  const ids = params.materials.map((m: Json) => String(m?.id));
  const id = material.id ?? firstFreeId("material", ids);
  if (typeof id !== "string" || !id || ids.includes(id)) return fail("materials", "材料 ID 已存在或为空");
  if (typeof material.name !== "string" || !material.name.trim()) return fail(`materials.${id}.name`, "材料名称不能为空");
  params.materials.push({ ...material, id });
  return { ...CHANGED, affectedIds: [id] };
}

function setMaterialField(params: Json, cmd: Command): CommandResult {
  const material = (params.materials ?? []).find((m: Json) => m?.id === cmd.id);
  if (!material) return fail("materials", `未找到材料 ${cmd.id}`);
  if (cmd.field === "name") {
    const old = material.name;
    if (old === cmd.value) return NONE;
    material.name = cmd.value;
    for (const a of assignments(params).materials) {
      if (a?.material_id === cmd.id && (a.name === old || a.name === `${old} Application`)) a.name = `${cmd.value} Application`;
    }
    return { ...CHANGED, affectedIds: [cmd.id] };
  }
  if (!isObject(material.properties)) material.properties = {};
  return setOrRemove(material.properties, cmd.field, cmd.value) ? { ...CHANGED, affectedIds: [cmd.id] } : NONE;
}

function deleteMaterial(params: Json, cmd: Command): CommandResult {
  const materials: Json[] = params.materials ?? [];
  if (!materials.some((m) => m?.id === cmd.id)) return NONE;
  params.materials = materials.filter((m) => m?.id !== cmd.id);
  const lists = assignments(params);
  lists.materials = lists.materials.filter((a) => a?.material_id !== cmd.id);
  return { ...CHANGED, affectedIds: [cmd.id] };
}

const levelOf = (scope: Json): string => (isObject(scope) && scope.entity_level ? scope.entity_level : "domain");
const membersOf = (scope: Json): number[] =>
  isObject(scope) && Array.isArray(scope.members) ? scope.members.map((m: Json) => Number(m?.region_tag)) : [];
const sortedUnique = (tags: number[]) => [...new Set(tags)].sort((a, b) => a - b);

function directScope(level: string, generation: string, tags: number[]): Json {
  return {
    kind: "direct",
    ...(level === "domain" ? {} : { entity_level: level }),
    mesh_generation_id: generation,
    members: sortedUnique(tags).map((region_tag) => ({ region_tag })),
  };
}

function materialRegions(params: Json, cmd: Command, binding: MeshBinding | null): CommandResult {
  const material = (params.materials ?? []).find((m: Json) => m?.id === cmd.material_id);
  if (!material) return fail("assignments.materials", "材料分配引用无效");
  const lists = assignments(params);
  if (cmd.type === "add_material_assignment") {
    const id = firstFreeId("material", assignmentIds(params));
    lists.materials.push({
      id,
      name: `${material.name} Application`,
      material_id: material.id,
      scope: copy(cmd.scope),
      domain_flags: { is_coreloss: false, is_eddycurrent: false, is_force: false, is_stranded: false },
    });
    return { ...CHANGED, affectedIds: [id] };
  }
  const generation = binding?.mesh_generation_id;
  if (!generation) return fail("assignments.materials.scope", "请选择当前网格");
  const scope = cmd.scope;
  if (isObject(scope) && scope.kind === "direct" && scope.mesh_generation_id !== generation) {
    return fail("assignments.materials.scope.mesh_generation_id", "网格版本已改变，请重新选择区域");
  }
  const level = String(cmd.entity_level ?? "domain");
  const available = new Set((binding?.entries ?? []).filter((e) => e.entity_level === level).map((e) => e.physical_tag));
  const requested = sortedUnique(isObject(scope) && scope.kind === "all" ? [...available] : membersOf(scope));
  if (requested.length === 0 || requested.some((t) => !available.has(t))) {
    return fail("assignments.materials.scope.members", "请选择当前类型的有效网格区域");
  }
  const assign = cmd.type === "assign_material";
  const request = new Set(requested);
  const unassigned = new Set(requested);
  const touched: string[] = [];
  const kept: Json[] = [];
  let remembered: Json = null;
  for (const a of lists.materials) {
    const tags = membersOf(a?.scope);
    const meets = tags.some((t) => request.has(t));
    const otherGeneration = !isObject(a?.scope) || a.scope.kind !== "direct" || a.scope.mesh_generation_id !== generation;
    if (levelOf(a?.scope) !== level || otherGeneration || !meets || (!assign && a.material_id !== material.id)) {
      kept.push(a);
      continue;
    }
    if (assign && a.material_id === material.id) {
      kept.push(a);
      for (const t of tags) unassigned.delete(t);
      continue;
    }
    const rest = tags.filter((t) => !request.has(t));
    touched.push(a.id);
    if (rest.length > 0) {
      kept.push({ ...a, scope: directScope(level, generation, rest) });
      continue;
    }
    const exact = same(sortedUnique(tags), requested);
    if (assign && exact && (!remembered || (remembered.material_id !== material.id && a.material_id === material.id))) remembered = a;
  }
  if (assign && unassigned.size > 0) {
    const remaining = [...unassigned];
    if (remembered && remaining.length === requested.length) {
      kept.push({
        ...remembered,
        material_id: material.id,
        name: remembered.material_id === material.id ? remembered.name : `${material.name} Application`,
        scope: directScope(level, generation, remaining),
      });
      if (!touched.includes(remembered.id)) touched.push(remembered.id);
    } else {
      const id = firstFreeId("material", [...assignmentIds(params)]);
      kept.push({
        id,
        name: `${material.name} Application`,
        material_id: material.id,
        scope: directScope(level, generation, remaining),
        domain_flags: { is_coreloss: false, is_eddycurrent: false, is_force: false, is_stranded: false },
      });
      touched.push(id);
    }
  }
  if (touched.length === 0) return NONE;
  lists.materials = kept;
  return { ...CHANGED, affectedIds: touched };
}

// --- parameters, time and rotation -------------------------------------------

function namedParameter(params: Json, name: string, kind: string, unit: string, end: number, samples: number): Json {
  if (!Array.isArray(params.parameters)) params.parameters = [];
  let parameter = params.parameters.find((p: Json) => p?.name === name);
  if (!parameter) {
    const ids = new Set(params.parameters.map((p: Json) => p?.id));
    let id = name;
    for (let n = 2; ids.has(id); n++) id = `${name}-${n}`;
    parameter = { id, name };
    params.parameters.push(parameter);
  }
  Object.assign(parameter, { kind, unit, sampling: { kind: "uniform", range: [0, end], samples } });
  return parameter;
}

/** Lowers requests sampled on the parameter to its sample count; true when any moved. */
function clampRequests(params: Json, content: AuthoringContent, parameter: Json): boolean {
  const requests: Json[] = content.resultControl?.requests ?? [];
  const limit = Math.max(1, Math.round(Number(parameter?.sampling?.samples) || 1));
  let changed = false;
  for (const r of requests) {
    const s = r?.sampling;
    if (!isObject(s) || s.parameter_id !== parameter.id) continue;
    let own = limit;
    if (parameter.kind === "time" && params.coupling?.kind === "joule_heating" && r.physics === "hct") {
      own = Number(params.coupling?.solver?.time?.steps) + 1 || limit;
    }
    for (const field of s.kind === "single" ? ["sample"] : ["start", "end"]) {
      if (typeof s[field] === "number" && s[field] > own) {
        s[field] = own;
        changed = true;
      }
    }
  }
  return changed;
}

function timeSync(params: Json, content: AuthoringContent): boolean {
  const time = params.coupling?.kind === "joule_heating" ? params.coupling?.solver?.time : params.solver?.time;
  if (!isObject(time)) return false;
  const dt = Number(time.dt);
  const steps = Number(time.steps);
  if (!(dt > 0) || !(steps >= 1)) return false;
  return clampRequests(params, content, namedParameter(params, "time", "time", "s", dt * steps, steps + 1));
}

function rotationSync(params: Json, content: AuthoringContent): boolean {
  if (params.model?.problem_type !== "ms" || modelDimension(params) !== 3) return false;
  const motion = (params.assignments?.motions ?? []).find(
    (m: Json) => m?.properties?.axis === "rotation_z" && m.properties.mode !== "speed_scan",
  );
  const increment = Number(motion?.properties?.increment);
  const steps = motion?.properties?.steps;
  if (!motion || !Number.isFinite(increment) || !Number.isInteger(steps) || steps < 1) return false;
  return clampRequests(params, content, namedParameter(params, "angle", "angle", "deg", increment * steps, steps + 1));
}

function updateParameter(params: Json, content: AuthoringContent, cmd: Command): CommandResult {
  const parameter = (params.parameters ?? []).find((p: Json) => p?.id === cmd.id);
  if (!parameter) return NONE;
  let changed: boolean;
  if (cmd.field === "samples" || cmd.field === "range") {
    if (!isObject(parameter.sampling)) parameter.sampling = {};
    changed = setOrRemove(parameter.sampling, cmd.field, cmd.value);
  } else changed = setOrRemove(parameter, cmd.field, cmd.value);
  const clamped = clampRequests(params, content, parameter);
  return changed || clamped ? { paramsChanged: changed, resultControlChanged: clamped, affectedIds: [cmd.id] } : NONE;
}

function removeParameter(params: Json, content: AuthoringContent, cmd: Command): CommandResult {
  const list: Json[] = params.parameters ?? [];
  if (!list.some((p) => p?.id === cmd.id)) return NONE;
  params.parameters = list.filter((p) => p?.id !== cmd.id);
  if (params.solver?.frequency?.kind === "parameter" && params.solver.frequency.parameter_id === cmd.id) {
    params.solver.frequency = { ...DEFAULTS.frequency };
  }
  let resultControlChanged = false;
  for (const r of content.resultControl?.requests ?? []) {
    if (r?.sampling?.parameter_id === cmd.id) {
      r.sampling = { kind: "static" };
      resultControlChanged = true;
    }
  }
  return { paramsChanged: true, resultControlChanged, affectedIds: [cmd.id] };
}

function moveParameter(params: Json, cmd: Command): CommandResult {
  const list: Json[] = params.parameters ?? [];
  const from = list.findIndex((p) => p?.id === cmd.id);
  const to = from + Number(cmd.direction);
  if (from < 0 || !Number.isInteger(to) || to < 0 || to >= list.length || to === from) return NONE;
  const [moved] = list.splice(from, 1);
  list.splice(to, 0, moved);
  return CHANGED;
}

// --- leaf writes and solver ---------------------------------------------------

function setParamsLeaf(params: Json, content: AuthoringContent, cmd: Command): CommandResult {
  const path = String(cmd.path ?? "");
  const steps = path.split("/").slice(1).map((s) => s.replace(/~1/g, "/").replace(/~0/g, "~"));
  if (steps.length === 0) return NONE;
  let target: Json = params;
  const container = (v: Json): boolean => isObject(v) || Array.isArray(v);
  for (const step of steps.slice(0, -1)) {
    target = container(target) ? target[step] : undefined;
    if (!container(target)) return NONE;
  }
  if (!setOrRemove(target, steps[steps.length - 1], cmd.value)) return NONE;
  const clamped = path.startsWith("/coupling/solver/time") ? timeSync(params, content) : false;
  return { paramsChanged: true, resultControlChanged: clamped };
}

function solverObject(params: Json): Record<string, Json> {
  if (!isObject(params.solver)) params.solver = {};
  return params.solver;
}

function setProblem(params: Json, content: AuthoringContent, cmd: Command): CommandResult {
  const dimension = cmd.dimension === 2 || cmd.dimension === "2" ? 2 : 3;
  const entry = problemTypeEntry(String(cmd.problem_type));
  if (!entry || !entry.supportedDimensions.includes(dimension)) return NONE;
  const before = JSON.stringify(params);
  if (!isObject(params.model)) params.model = {};
  params.model.dimension = dimension;
  params.model.problem_type = entry.value;
  delete params.model.nr_sym;
  delete params.model.thickness;
  const solver = solverObject(params);
  if (isObject(solver.formulation)) solver.formulation = { kind: solver.formulation.kind };
  if (entry.analysisMode === "harmonic") solver.frequency ??= { ...DEFAULTS.frequency };
  else delete solver.frequency;
  if (entry.analysisMode === "transient") solver.time ??= { ...DEFAULTS.time };
  else delete solver.time;
  if (isObject(solver.time)) {
    if (dimension === 3) solver.time.initial_value ??= 0;
    else {
      delete solver.time.initial_value;
      delete solver.time.pod_based_acceleration;
    }
  }
  if (!(entry.value === "ma" && dimension === 3)) delete solver.modal_count;
  const clamped = timeSync(params, content);
  return JSON.stringify(params) === before ? { ...NONE, resultControlChanged: clamped } : { paramsChanged: true, resultControlChanged: clamped };
}

function solverCommand(params: Json, content: AuthoringContent, cmd: Command): CommandResult {
  const solver = solverObject(params);
  const before = JSON.stringify(params);
  let clamped = false;
  switch (cmd.type) {
    case "set_model_field":
      if (!isObject(params.model)) params.model = {};
      setOrRemove(params.model, cmd.field, cmd.value);
      break;
    case "set_unit_preference":
      params.unit_preferences = { ...DEFAULTS.unitPreferences, ...(isObject(params.unit_preferences) ? params.unit_preferences : {}) };
      setOrRemove(params.unit_preferences, cmd.field, cmd.value);
      break;
    case "set_formulation_field":
      if (!isObject(solver.formulation)) solver.formulation = {};
      setOrRemove(solver.formulation, cmd.field, cmd.value);
      break;
    case "set_solver_kind":
      solver.linear = cmd.kind === "direct" ? { ...DEFAULTS.directSolver } : { ...DEFAULTS.iterativeSolver };
      break;
    case "set_frequency":
      solver.frequency =
        typeof cmd.value === "number" ? { kind: "constant", value: cmd.value } : { kind: "parameter", parameter_id: cmd.value?.parameter_id };
      break;
    case "set_iterative_solver":
      if (solver.linear?.kind !== "iterative") return NONE;
      setOrRemove(solver.linear, cmd.field, cmd.value);
      if (cmd.field === "algorithm" && cmd.value !== "gmres") delete solver.linear.gmres_restart;
      break;
    case "set_direct_solver":
      if (solver.linear?.kind !== "direct") return NONE;
      solver.linear.algorithm = cmd.value;
      break;
    case "set_modal_count":
      setOrRemove(solver, "modal_count", cmd.value);
      break;
    case "set_time_field":
      if (!isObject(solver.time)) return NONE;
      setOrRemove(solver.time, cmd.field, cmd.value);
      clamped = timeSync(params, content);
      break;
    case "upsert_parameter": {
      if (!Array.isArray(params.parameters)) params.parameters = [];
      const index = params.parameters.findIndex((p: Json) => p?.id === cmd.parameter?.id);
      if (index >= 0) params.parameters[index] = copy(cmd.parameter);
      else params.parameters.push(copy(cmd.parameter));
      break;
    }
  }
  const paramsChanged = JSON.stringify(params) !== before;
  return { paramsChanged, resultControlChanged: clamped };
}

// --- the engine ---------------------------------------------------------------

// --- result requests ----------------------------------------------------------

function requestList(content: AuthoringContent): Json[] {
  if (!isObject(content.resultControl)) content.resultControl = { schema_version: 2, requests: [] };
  if (!Array.isArray(content.resultControl.requests)) content.resultControl.requests = [];
  return content.resultControl.requests;
}

/** The first "result-request-n" used by no assignment and no request. */
function newRequestId(content: AuthoringContent): string {
  return firstFreeId("result-request", [...assignmentIds(content.params), ...requestList(content).map((r) => String(r?.id))]);
}

const validIndex = (list: Json[], index: unknown): index is number => Number.isInteger(index) && (index as number) >= 0 && (index as number) < list.length;

function addDefaultRequest(content: AuthoringContent, cmd: Command): void {
  const params = content.params;
  const kind = cmd.kind ?? "FieldQuantity";
  const physics = typeof cmd.physics === "string" && cmd.physics ? cmd.physics : null;
  const coupled = physics !== null && isObject(params.coupling) && coupledPhysics(params) === physics;
  const solver = coupled ? (params.coupling.solver ?? {}) : (params.solver ?? {});
  const quantity = defaultQuantity(physics ?? problemType(params), kind, modelDimension(params), {
    formulation: solver?.formulation?.kind,
    inplaneE: !!solver?.formulation?.inplane_e,
  });
  if (!quantity) return;
  const global = kind === "GlobalQuantity";
  const request: Json = { id: newRequestId(content) };
  if (physics) request.physics = physics;
  Object.assign(request, { kind: global ? "global" : "field", name: quantity, quantity, target: { kind: "all_domains" }, sampling: { kind: "static" } });
  if (!global) request.phase = 0;
  requestList(content).push(request);
}

function resultRequestCommand(content: AuthoringContent, cmd: Command): CommandResult {
  const list = requestList(content);
  const before = JSON.stringify(content.resultControl);
  switch (cmd.type) {
    case "update_result_request":
      if (validIndex(list, cmd.index) && isObject(list[cmd.index])) setOrRemove(list[cmd.index], String(cmd.field), cmd.value);
      break;
    case "set_result_quantity":
      if (validIndex(list, cmd.index) && isObject(list[cmd.index])) {
        const request = list[cmd.index];
        const quantity = normalizeQuantity(cmd.quantity);
        request.kind = cmd.kind === "GlobalQuantity" ? "global" : "field";
        request.quantity = quantity;
        request.name = quantity;
        if (!(request.kind === "global" && CORE_LOSS_QUANTITIES.has(quantity))) {
          delete request.core_loss_method;
          delete request.core_loss_coefficients;
        }
      }
      break;
    case "add_default_result_request":
      addDefaultRequest(content, cmd);
      break;
    case "set_result_scope":
      if (validIndex(list, cmd.index) && isObject(list[cmd.index])) {
        list[cmd.index].target = cmd.scope ? { kind: "scope", scope: copy(cmd.scope) } : { kind: "all_domains" };
      }
      break;
    case "add_result_request": {
      const request: Json = isObject(cmd.request) ? copy(cmd.request) : {};
      request.kind = request.kind === "global" || request.kind === "GlobalQuantity" ? "global" : "field";
      request.quantity = normalizeQuantity(request.quantity);
      if (!request.id) request.id = newRequestId(content);
      if (!request.name) request.name = request.quantity;
      list.push(request);
      break;
    }
    case "delete_result_request":
      if (validIndex(list, cmd.index)) list.splice(cmd.index, 1);
      break;
    case "duplicate_result_request":
      if (validIndex(list, cmd.index)) list.splice(cmd.index + 1, 0, { ...copy(list[cmd.index]), id: newRequestId(content) });
      break;
    case "move_result_request": {
      const to = Number(cmd.index) + Number(cmd.direction);
      if (validIndex(list, cmd.index) && validIndex(list, to) && Math.abs(Number(cmd.direction)) === 1) {
        [list[cmd.index], list[to]] = [list[to], list[cmd.index]];
      }
      break;
    }
  }
  return { paramsChanged: false, resultControlChanged: JSON.stringify(content.resultControl) !== before };
}

const ASSIGNMENT_COMMANDS = new Set([
  "add_assignment", "update_assignment", "delete_assignment", "create_feature", "change_feature",
  "add_material_assignment", "assign_material", "remove_material_regions",
]);

function applyOne(content: AuthoringContent, cmd: Command, binding: MeshBinding | null): CommandResult {
  const params = content.params;
  switch (cmd?.type) {
    case "set_material_field":
      return setMaterialField(params, cmd);
    case "delete_material":
      return deleteMaterial(params, cmd);
    case "create_material":
      return createMaterial(params, cmd);
    case "set_params_leaf":
      return setParamsLeaf(params, content, cmd);
    case "move_parameter":
      return moveParameter(params, cmd);
    case "add_assignment":
      return addAssignment(params, cmd, binding);
    case "update_assignment":
      return updateAssignment(params, cmd);
    case "delete_assignment":
      return deleteAssignment(params, cmd);
    case "create_feature":
      return createFeature(params, cmd, binding);
    case "change_feature":
      return changeFeature(params, cmd, binding);
    case "add_material_assignment":
    case "assign_material":
    case "remove_material_regions":
      return materialRegions(params, cmd, binding);
    case "set_problem":
      return setProblem(params, content, cmd);
    case "update_parameter":
      return updateParameter(params, content, cmd);
    case "remove_parameter":
      return removeParameter(params, content, cmd);
    case "set_model_field":
    case "set_unit_preference":
    case "set_formulation_field":
    case "set_solver_kind":
    case "set_frequency":
    case "set_iterative_solver":
    case "set_direct_solver":
    case "set_modal_count":
    case "set_time_field":
    case "upsert_parameter":
      return solverCommand(params, content, cmd);
    case "update_result_request":
    case "set_result_quantity":
    case "add_default_result_request":
    case "set_result_scope":
    case "add_result_request":
    case "delete_result_request":
    case "duplicate_result_request":
    case "move_result_request":
      return resultRequestCommand(content, cmd);
    default:
      return fail("command", `${UNKNOWN_COMMAND}: ${String(cmd?.type)}`);
  }
}

/** Applies the commands to a copy of the content, all or nothing. */
export function applyCommands(content: AuthoringContent, commands: Command[], binding: MeshBinding | null): ApplyOutcome {
  const draft: AuthoringContent = { params: copy(content.params) ?? {}, resultControl: copy(content.resultControl) ?? null };
  const affected: string[] = [];
  for (const cmd of commands) {
    const result = applyOne(draft, cmd, binding);
    if (result.diagnostic) return { ok: false, diagnostic: result.diagnostic };
    if (ASSIGNMENT_COMMANDS.has(cmd.type) && (result.paramsChanged || result.resultControlChanged)) rotationSync(draft.params, draft);
    for (const id of result.affectedIds ?? []) if (!affected.includes(id)) affected.push(id);
  }
  if (fixedTypeChanged(content.params, draft.params)) return { ok: false, diagnostic: { path: "model", message: FIXED_TYPE_MESSAGE } };
  return { ok: true, draft, affectedIds: affected };
}

export function fixedTypeChanged(before: Json, after: Json): boolean {
  return problemType(before) !== problemType(after) || modelDimension(before) !== modelDimension(after);
}

/** Whether two contents differ in what needs a ready mesh to edit. */
export function meshDependentChange(before: AuthoringContent, after: AuthoringContent): boolean {
  return (
    !same(before.params?.materials, after.params?.materials) ||
    !same(before.params?.assignments, after.params?.assignments) ||
    !same(before.resultControl, after.resultControl)
  );
}

export { same as sameJson };
