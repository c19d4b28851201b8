// What the model may propose and how a proposal becomes a change plan: the
// validation of operations, patches and mesh suggestions, their dry run on a
// copy of the study, the local safe candidates, the merge with the model's
// plan, and the executor that applies an accepted plan all or nothing.
import { shownText } from "../authoring/checkTexts";
import { applyCommands, scopeSlots, type AuthoringContent, type Command, type MeshBinding } from "../authoring/commandEngine";
import { planMessage } from "./assistantTexts";

type Json = any;

export const MATERIAL_FIELDS = ["sigma", "mu_r", "eps_r", "Norm_Br", "Number_turns", "YoungsModulus", "PoissonsRatio", "rho", "Cp", "k", "alpha", "epsilon_rad", "m", "v"];
export const SOLVER_FIELDS = ["frequency.value", "linear.algorithm", "linear.max_iterations", "linear.tolerance", "modal_count", "time.dt", "time.steps"];
export const GLOBAL_FIELDS = ["unit", "dimension", "thickness", "nr_sym"];
export const MESH_FIELDS = ["global_size", "element_order", "min_size", "max_size", "smoothing", "curvature_elements"];

export type OperationKind = "create_material" | "assign_material" | "create_boundary" | "create_source";
export interface Operation {
  kind: OperationKind;
  reason: string;
  ref?: string;
  name?: string;
  properties?: Record<string, number>;
  selection_id?: string;
  material_ref?: string;
  material_id?: string;
  type?: string;
  value?: number | string;
  direction?: number;
  num_turns?: number;
}
export interface ParamPatch {
  block: "material" | "solver" | "global";
  id?: string;
  field: string;
  value: number | string | boolean;
  reason: string;
}
export interface MeshSuggestion {
  field: string;
  value: number;
  reason: string;
}
export interface PatchChange {
  patch: ParamPatch;
  oldValue: unknown;
  newValue: unknown;
  error?: string;
}
export type PartStatus = "ready" | "applying" | "applied" | "failed";
export interface PlanPart<T> {
  changes: T[];
  status: PartStatus;
  accepted: boolean;
  error?: string;
}
export interface ChangePlan {
  id: string;
  target: string;
  summary: string;
  blockers: string[];
  operations: PlanPart<Operation>;
  parameters: PlanPart<PatchChange>;
  mesh: PlanPart<{ suggestion: MeshSuggestion }>;
}
export interface CaseCard {
  kind: "case";
  caseId: string;
  name: string;
  reason: string;
}
export interface ToolEffects {
  operations: Operation[];
  patches: PatchChange[];
  mesh: MeshSuggestion[];
  attachments: CaseCard[];
}
export const noEffects = (): ToolEffects => ({ operations: [], patches: [], mesh: [], attachments: [] });

const isObject = (v: unknown): v is Record<string, Json> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// Validation: anything that does not match is dropped.

export function validOperation(raw: unknown): Operation | null {
  if (!isObject(raw) || !text(raw.reason)) return null;
  const op = raw as Json;
  switch (op.kind) {
    case "create_material": {
      if (!text(op.ref) || !text(op.name) || !isObject(op.properties)) return null;
      const entries = Object.entries(op.properties);
      if (!entries.length || !entries.every(([k, v]) => MATERIAL_FIELDS.includes(k) && finite(v))) return null;
      return { kind: op.kind, ref: op.ref, name: op.name, properties: { ...op.properties }, reason: op.reason };
    }
    case "assign_material":
      if (!text(op.selection_id) || !(text(op.material_ref) || text(op.material_id))) return null;
      return {
        kind: op.kind,
        selection_id: op.selection_id,
        ...(text(op.material_ref) ? { material_ref: op.material_ref } : {}),
        ...(text(op.material_id) ? { material_id: op.material_id } : {}),
        reason: op.reason,
      };
    case "create_boundary":
    case "create_source": {
      const types = op.kind === "create_boundary" ? ["Dirichlet", "Neumann"] : ["Current", "Heat_Source"];
      if (!types.includes(op.type) || typeof op.selection_id !== "string" || typeof op.name !== "string") return null;
      if (!(finite(op.value) || typeof op.value === "string")) return null;
      const out: Operation = { kind: op.kind, type: op.type, selection_id: op.selection_id, name: op.name, value: op.value, reason: op.reason };
      if (op.kind === "create_source" && finite(op.direction)) out.direction = op.direction;
      if (op.kind === "create_source" && finite(op.num_turns)) out.num_turns = op.num_turns;
      return out;
    }
    default:
      return null;
  }
}

export function validPatch(raw: unknown): ParamPatch | null {
  if (!isObject(raw) || !text(raw.reason) || typeof raw.field !== "string") return null;
  const value = raw.value;
  if (!(finite(value) || typeof value === "string" || typeof value === "boolean")) return null;
  if (raw.block === "material") {
    if (raw.id !== undefined && typeof raw.id !== "string") return null;
  } else if (raw.block !== "solver" && raw.block !== "global") return null;
  return { block: raw.block, ...(typeof raw.id === "string" ? { id: raw.id } : {}), field: raw.field, value, reason: raw.reason };
}

export function validMeshSuggestion(raw: unknown): MeshSuggestion | null {
  if (!isObject(raw) || !MESH_FIELDS.includes(raw.field) || !finite(raw.value) || !text(raw.reason)) return null;
  return { field: raw.field, value: raw.value, reason: raw.reason };
}

const validList = <T>(list: unknown, check: (x: unknown) => T | null): T[] =>
  (Array.isArray(list) ? list : []).map(check).filter((x): x is T => x !== null);

// Patches

const readPath = (root: Json, path: string) => path.split(".").reduce((node, key) => (isObject(node) ? node[key] : undefined), root);

/** The engine command of one patch, or its error. */
export function patchToCommand(params: Json, patch: ParamPatch | null): { command: Command } | { error: string } {
  if (!patch) return { error: planMessage("invalidPatch") };
  const { block, field, value } = patch;
  if (block === "material") {
    if (!text(patch.id)) return { error: planMessage("materialPatchNeedsId") };
    if (!MATERIAL_FIELDS.includes(field)) return { error: planMessage("unsupportedField", { field }) };
    if (!finite(value)) return { error: planMessage("materialFieldNotFinite") };
    if (!(params?.materials ?? []).some((m: Json) => m?.id === patch.id)) return { error: planMessage("materialNotFound", { id: patch.id }) };
    return { command: { type: "set_material_field", id: patch.id, field, value } };
  }
  const list = block === "solver" ? SOLVER_FIELDS : GLOBAL_FIELDS;
  if (!list.includes(field)) return { error: planMessage("unsupportedField", { field }) };
  const wantsText = field === "unit" || field === "linear.algorithm";
  if (wantsText ? typeof value !== "string" : !finite(value)) return { error: planMessage("fieldTypeMismatch", { field }) };
  if (block === "global") {
    if (field === "dimension") {
      if (value !== 2 && value !== 3) return { error: planMessage("badDimension") };
      return { command: { type: "set_problem", problem_type: params?.model?.problem_type, dimension: value } };
    }
    return { command: { type: "set_model_field", field, value } };
  }
  const solver = params?.solver ?? {};
  const iterative = solver?.linear?.kind === "iterative";
  switch (field) {
    case "frequency.value":
      if (solver?.frequency?.kind !== "constant") return { error: planMessage("noFieldPath", { field }) };
      return { command: { type: "set_frequency", value } };
    case "linear.algorithm":
      return { command: { type: iterative ? "set_iterative_solver" : "set_direct_solver", field: "algorithm", value } };
    case "linear.max_iterations":
    case "linear.tolerance":
      if (!iterative) return { error: planMessage("noFieldPath", { field }) };
      return { command: { type: "set_iterative_solver", field: field.slice("linear.".length), value } };
    case "modal_count":
      return { command: { type: "set_modal_count", value } };
    default:
      if (!isObject(solver?.time)) return { error: planMessage("noFieldPath", { field }) };
      return { command: { type: "set_time_field", field: field.slice("time.".length), value } };
  }
}

function oldValueOf(params: Json, patch: ParamPatch): unknown {
  if (patch.block === "material") return (params?.materials ?? []).find((m: Json) => m?.id === patch.id)?.properties?.[patch.field];
  if (patch.block === "global") return params?.model?.[patch.field];
  return readPath(params?.solver, patch.field);
}

/** Applies the patches in order; any failure leaves the content as it was. */
export function applyPatches(content: AuthoringContent, patches: ParamPatch[], binding: MeshBinding | null): { content: AuthoringContent; changes: PatchChange[]; error?: string } {
  let current = content;
  const changes: PatchChange[] = [];
  for (const patch of patches) {
    const made = patchToCommand(current.params, patch);
    const oldValue = oldValueOf(current.params, patch);
    if ("error" in made) return { content, changes: [...changes, { patch, oldValue, newValue: patch.value, error: made.error }], error: made.error };
    const outcome = applyCommands(current, [made.command], binding);
    if (!outcome.ok) return { content, changes: [...changes, { patch, oldValue, newValue: patch.value, error: shownText(outcome.diagnostic.message) }], error: shownText(outcome.diagnostic.message) };
    if (patch.field === "dimension" && Number(outcome.draft.params?.model?.dimension) !== patch.value) {
      const error = planMessage("dimensionUnsupported");
      return { content, changes: [...changes, { patch, oldValue, newValue: patch.value, error }], error };
    }
    current = outcome.draft;
    changes.push({ patch, oldValue, newValue: patch.block === "material" ? oldValueOf(current.params, patch) : patch.value });
  }
  return { content: current, changes };
}

// Operations

export interface SelectionCatalog {
  geometry_generation_id?: string;
  items?: { id: string; name?: string; entity_level?: string; members?: { source_tag: number }[] }[];
}
export type PlanBinding = MeshBinding & { mode?: string; geometry_generation_id?: string };

/** The physical tags of a selection's members at a level, or the failure text. */
function mappedScope(selectionId: string | undefined, level: string, catalog: SelectionCatalog | null, binding: PlanBinding | null): { scope: Json } | { error: string } {
  const selection = catalog?.items?.find((s) => s.id === selectionId);
  if (!selection || !selection.members?.length) return { error: planMessage("emptySelection") };
  if ((selection.entity_level ?? "domain") !== level) return { error: planMessage("selectionLevel", { level }) };
  if (!binding || binding.mode !== "cad_bound" || !binding.geometry_generation_id || binding.geometry_generation_id !== catalog?.geometry_generation_id) {
    return { error: planMessage("selectionUnmapped") };
  }
  const entries = (binding.entries ?? []).filter((e) => e.entity_level === level);
  const tags: number[] = [];
  for (const member of selection.members) {
    const entry = entries.find((e) => e.source_tag === member.source_tag);
    if (!entry) return { error: planMessage("selectionPartlyUnmapped") };
    tags.push(entry.physical_tag);
  }
  const sorted = [...new Set(tags)].sort((a, b) => a - b);
  return {
    scope: { kind: "direct", ...(level === "domain" ? {} : { entity_level: level }), mesh_generation_id: binding.mesh_generation_id ?? "", members: sorted.map((region_tag) => ({ region_tag })) },
  };
}

/** Runs the operations in order on a copy; the first failure returns the content unchanged with its error. */
export function applyOperations(content: AuthoringContent, operations: Operation[], catalog: SelectionCatalog | null, binding: PlanBinding | null): { content: AuthoringContent; error?: string } {
  let current = content;
  const refs = new Map<string, string>();
  const run = (command: Command): string | null => {
    const outcome = applyCommands(current, [command], binding);
    if (!outcome.ok) return shownText(outcome.diagnostic.message);
    current = outcome.draft;
    return null;
  };
  for (const op of operations) {
    let failure: string | null = null;
    if (op.kind === "create_material") {
      if (refs.has(op.ref!)) return { content, error: planMessage("duplicateMaterialRef", { ref: op.ref }) };
      const before = new Set((current.params?.materials ?? []).map((m: Json) => m?.id));
      failure = run({ type: "create_material", material: { name: op.name, properties: { ...op.properties } } });
      if (!failure) refs.set(op.ref!, (current.params.materials as Json[]).find((m) => !before.has(m?.id))?.id);
    } else if (op.kind === "assign_material") {
      const mapped = mappedScope(op.selection_id, "domain", catalog, binding);
      if ("error" in mapped) return { content, error: mapped.error };
      const materialId = op.material_ref ? refs.get(op.material_ref) : op.material_id;
      if (!materialId || !(current.params?.materials ?? []).some((m: Json) => m?.id === materialId)) return { content, error: planMessage("badMaterialReference") };
      failure = run({ type: "assign_material", material_id: materialId, scope: mapped.scope, entity_level: "domain" });
    } else {
      const kind = op.kind === "create_source" ? "source" : "boundary";
      const dimension = Number(current.params?.model?.dimension) === 2 ? 2 : 3;
      const problem = String(current.params?.model?.problem_type ?? "");
      const slots = scopeSlots(kind, op.type!, problem, dimension);
      const level = op.type === "Current" && dimension === 3 && slots.includes("boundary") ? "boundary" : slots.length === 1 ? slotLevel(slots[0], kind) : null;
      if (!level) return { content, error: planMessage("sourceNeedsScopes") };
      const mapped = mappedScope(op.selection_id, level, catalog, binding);
      if ("error" in mapped) return { content, error: mapped.error };
      const properties: Json = { v_type: typeof op.value === "string" ? "expression" : "scalar const", value: op.value };
      if (op.type === "Current") Object.assign(properties, { direction: op.direction ?? 1, num_turns: op.num_turns ?? 1 });
      failure = run({ type: "create_feature", kind, feature: op.type, name: op.name, scope: mapped.scope, properties });
    }
    if (failure) return { content, error: failure };
  }
  return { content: current };
}

// The level of a feature's single slot: named slots say it, the plain scope
// of a boundary is the boundary level and that of a source the domains.
function slotLevel(slot: string, kind: string): string {
  if (slot === "boundary" || slot === "domain") return slot;
  return kind === "boundary" ? "boundary" : "domain";
}

// Safe candidates, found without the model

export const DEFAULT_MATERIALS: { ref: string; name: string; properties: Record<string, number>; pattern: string[] }[] = [
  { ref: "air", name: "Air", properties: { sigma: 0, mu_r: 1, eps_r: 1 }, pattern: ["air", "空气", "vacuum", "真空", "gap", "气隙"] },
  { ref: "copper", name: "Cu-Copper", properties: { sigma: 5.998e7, mu_r: 1, eps_r: 1, rho: 8940 }, pattern: ["cu", "copper", "铜", "coil", "绕组", "线圈", "conductor", "导体"] },
  { ref: "aluminum", name: "Al-Aluminum", properties: { sigma: 3.526e7, mu_r: 1, eps_r: 1, rho: 2700 }, pattern: ["al", "aluminum", "aluminium", "铝"] },
];

export function safeCandidates(params: Json, catalog: SelectionCatalog | null, binding: PlanBinding | null): { operations: Operation[]; patches: ParamPatch[]; blockers: string[] } {
  const operations: Operation[] = [];
  const patches: ParamPatch[] = [];
  const blockers: string[] = [];
  const linear = params?.solver?.linear;
  const tolerance = linear?.tolerance;
  if (linear?.kind === "iterative" && finite(tolerance) && tolerance > 0 && tolerance <= 1e-10) {
    patches.push({ block: "solver", field: "linear.tolerance", value: 1e-8, reason: planMessage("toleranceTooTight", { tolerance }) });
  }
  const materials: Json[] = params?.materials ?? [];
  const assigned: Json[] = params?.assignments?.materials ?? [];
  const unassigned: { id: string; name: string }[] = [];
  if (!assigned.some((a) => a?.scope?.kind === "all") && binding && binding.geometry_generation_id === catalog?.geometry_generation_id) {
    const generation = binding.mesh_generation_id;
    const covered = new Set(assigned.filter((a) => a?.scope?.kind === "direct" && a.scope.mesh_generation_id === generation).flatMap((a) => (a.scope.members ?? []).map((m: Json) => Number(m?.region_tag))));
    const domains = (binding.entries ?? []).filter((e) => e.entity_level === "domain");
    for (const s of catalog?.items ?? []) {
      if ((s.entity_level ?? "domain") !== "domain" || !s.members?.length) continue;
      const regions = s.members.map((m) => domains.find((e) => e.source_tag === m.source_tag));
      if (regions.every((r) => r && !covered.has(r.physical_tag))) unassigned.push({ id: s.id, name: s.name ?? s.id });
    }
  }
  const noMaterials = materials.length === 0;
  const proposed = new Set<string>();
  const propose = (ref: string) => {
    if (proposed.has(ref)) return;
    const d = DEFAULT_MATERIALS.find((m) => m.ref === ref)!;
    proposed.add(ref);
    operations.unshift({ kind: "create_material", ref: d.ref, name: d.name, properties: { ...d.properties }, reason: planMessage("defaultMaterialReason") });
  };
  if (noMaterials) DEFAULT_MATERIALS.slice().reverse().forEach((d) => propose(d.ref));
  const airListed: { id: string; name: string }[] = [];
  for (const s of unassigned) {
    const lower = s.name.toLowerCase();
    const match = DEFAULT_MATERIALS.find((d) => d.pattern.some((p) => lower.includes(p)));
    if (match) {
      const existing = materials.find((m) => String(m?.name ?? "").toLowerCase() === match.name.toLowerCase());
      if (!existing && !proposed.has(match.ref)) propose(match.ref);
      operations.push({ kind: "assign_material", selection_id: s.id, ...(existing ? { material_id: existing.id } : { material_ref: match.ref }), reason: planMessage("regionNameMatch", { name: s.name }) });
    } else {
      const air = materials.find((m) => /air|空气/i.test(String(m?.name ?? "")));
      if (!air && !proposed.has("air")) propose("air");
      operations.push({ kind: "assign_material", selection_id: s.id, ...(air ? { material_id: air.id } : { material_ref: "air" }), reason: planMessage("airFirstReason") });
      airListed.push(s);
    }
  }
  if (airListed.length) blockers.push(planMessage("airListed", { regions: airListed.map((s) => `${s.name}(${s.id})`).join("、") }));
  const lists = params?.assignments ?? {};
  if (!(lists.sources ?? []).length) blockers.push(planMessage("sourceUnknown"));
  if (!(lists.boundaries ?? []).length) blockers.push(planMessage("boundaryUnknown"));
  return { operations, patches, blockers };
}

// Merging the model's plan with the candidates

const operationKey = (op: Operation) => (op.kind === "create_material" ? `create_material:${op.ref ?? op.name}` : `${op.kind}:${op.selection_id}`);
const patchKey = (p: ParamPatch) => `${p.block}|${p.field}|${p.id ?? ""}`;
const DROPPED_BLOCKER = /后处理|post-?process|Temperature.*(矢量|vector)|矢量分量|分量不匹配|component mismatch|契约无法|无法通过.*契约|contract cannot/i;
const MATERIAL_BLOCKER = /材料.*(未创建|缺失|不存在)|未创建.*材料|no material/i;

export interface ModelPlan {
  summary?: string;
  blockers?: string[];
  operations?: Operation[];
  patches?: ParamPatch[];
  mesh?: MeshSuggestion[];
}

export function mergePlan(model: ModelPlan, candidates: { operations: Operation[]; patches: ParamPatch[]; blockers: string[] }): Required<ModelPlan> {
  const operations = [...(model.operations ?? [])];
  const opKeys = new Set(operations.map(operationKey));
  for (const op of candidates.operations) if (!opKeys.has(operationKey(op))) (opKeys.add(operationKey(op)), operations.push(op));
  const patches = [...(model.patches ?? [])];
  const patchKeys = new Set(patches.map(patchKey));
  for (const p of candidates.patches) if (!patchKeys.has(patchKey(p))) (patchKeys.add(patchKey(p)), patches.push(p));
  const createsMaterial = operations.some((o) => o.kind === "create_material");
  const blockers = [...new Set([...(model.blockers ?? []), ...candidates.blockers].map((b) => String(b).trim()).filter(Boolean))].filter(
    (b) => !DROPPED_BLOCKER.test(b) && !(createsMaterial && MATERIAL_BLOCKER.test(b)),
  );
  const mesh = [...(model.mesh ?? [])];
  let summary = String(model.summary ?? "").trim();
  if ((operations.length || patches.length || mesh.length) && (!summary || /没有可(安全)?执行|无可执行|nothing (is )?executable/i.test(summary))) summary = planMessage("defaultSummary");
  return { summary, blockers, operations, patches, mesh };
}

/** The model's JSON plan: its first fenced block, the text itself, or the span from the first "{" to the last "}". */
export function readJsonPlan(raw: string): Json | null {
  const tries: string[] = [];
  const fenced = /```(?:json)?\s*\n?([\s\S]*?)```/.exec(raw);
  if (fenced) tries.push(fenced[1]);
  tries.push(raw);
  const first = raw.indexOf("{");
  const last = raw.lastIndexOf("}");
  if (first >= 0 && last > first) tries.push(raw.slice(first, last + 1));
  for (const candidate of tries) {
    try {
      const parsed = JSON.parse(candidate.trim());
      if (isObject(parsed)) return parsed;
    } catch {
      // next form
    }
  }
  return null;
}

export const validOperations = (list: unknown) => validList(list, validOperation);
export const validPatches = (list: unknown) => validList(list, validPatch);
export const validMesh = (list: unknown) => validList(list, validMeshSuggestion);

let planCounter = 0;
const part = <T>(changes: T[]): PlanPart<T> => ({ changes, status: "ready", accepted: false });

/** A plan of the changes and blockers for the target; none without either. */
export function makeChangePlan(target: string, summary: string, blockers: string[], effects: Pick<ToolEffects, "operations" | "patches" | "mesh">): ChangePlan | null {
  if (!effects.operations.length && !effects.patches.length && !effects.mesh.length && !blockers.length) return null;
  planCounter += 1;
  return {
    id: `ai-plan-${Date.now().toString(36)}-${planCounter}`,
    target,
    summary,
    blockers,
    operations: part(effects.operations),
    parameters: part(effects.patches),
    mesh: part(effects.mesh.map((suggestion) => ({ suggestion }))),
  };
}

export const PLAN_SECTIONS = ["operations", "parameters", "mesh"] as const;
export type PlanSection = (typeof PLAN_SECTIONS)[number];

export const planHasExecutableChanges = (plan: ChangePlan) => PLAN_SECTIONS.some((s) => plan[s].changes.length > 0);

// The executor of accepted plans

export interface PlanHost {
  getTarget: () => string | null;
  getAuthoringDraft: () => AuthoringContent | null;
  /** Null when accepted, else why not. */
  acceptAuthoring: (draft: AuthoringContent, base: AuthoringContent) => string | null;
  saveAuthoring: () => Promise<string | null>;
  validateParams: (params: Json) => string | null;
  getSelectionCatalog: () => SelectionCatalog | null;
  getMeshBinding: () => PlanBinding | null;
  validateMeshSetting: (field: string, value: number) => string | null;
  fillMeshSetting: (field: string, value: number) => string | null;
}

export type PlanExecutor = (plan: ChangePlan, scope: "all" | PlanSection) => Promise<{ ok: true } | { ok: false; error: string }>;

export function changePlanExecutor(host: PlanHost): PlanExecutor {
  const fail = (error: string) => ({ ok: false as const, error });
  const validateMesh = (plan: ChangePlan) => {
    for (const { suggestion } of plan.mesh.changes) {
      const error = host.validateMeshSetting(suggestion.field, suggestion.value);
      if (error) return error;
    }
    return null;
  };
  const fillMesh = (plan: ChangePlan) => {
    if (!plan.mesh.changes.length) return planMessage("noMeshSettings");
    const invalid = validateMesh(plan);
    if (invalid) return invalid;
    for (const { suggestion } of plan.mesh.changes) {
      const error = host.fillMeshSetting(suggestion.field, suggestion.value);
      if (error) return error || planMessage("meshFillFailed");
    }
    plan.mesh.accepted = true;
    return null;
  };
  const applyStudy = async (plan: ChangePlan, withOps: boolean, withParams: boolean): Promise<string | null> => {
    const base = host.getAuthoringDraft();
    if (!base) return shownText("无项目参数");
    let content = base;
    const opsPending = withOps && !plan.operations.accepted && plan.operations.changes.length > 0;
    const paramsPending = withParams && !plan.parameters.accepted && plan.parameters.changes.length > 0;
    if (withOps && !withParams && !opsPending) return planMessage("noOperations");
    if (withParams && !withOps && !paramsPending) return planMessage("noPatches");
    if (opsPending) {
      const done = applyOperations(content, plan.operations.changes, host.getSelectionCatalog(), host.getMeshBinding());
      if (done.error) return done.error;
      content = done.content;
    }
    if (paramsPending) {
      const recorded = plan.parameters.changes.find((c) => c.error);
      if (recorded) return recorded.error!;
      const done = applyPatches(content, plan.parameters.changes.map((c) => c.patch), host.getMeshBinding());
      if (done.error) return done.error;
      content = done.content;
    }
    const invalid = host.validateParams(content.params);
    if (invalid) return invalid;
    const refused = host.acceptAuthoring(content, base);
    if (refused) return refused;
    if (opsPending) plan.operations.accepted = true;
    if (paramsPending) plan.parameters.accepted = true;
    const saveError = await host.saveAuthoring();
    return saveError ? saveError || shownText("保存失败") : null;
  };
  return async (plan, scope) => {
    if (plan.target !== host.getTarget()) return fail(planMessage("targetChanged"));
    if (scope === "all") {
      const pending = PLAN_SECTIONS.filter((s) => plan[s].changes.length > 0 && plan[s].status !== "applied");
      if (!pending.length) return fail(planMessage("nothingToApply"));
      if (pending.includes("mesh")) {
        const invalid = validateMesh(plan);
        if (invalid) return fail(invalid);
      }
      if (pending.includes("operations") || pending.includes("parameters")) {
        const error = await applyStudy(plan, pending.includes("operations"), pending.includes("parameters"));
        if (error) return fail(error);
      }
      if (pending.includes("mesh")) {
        const error = fillMesh(plan);
        if (error) return fail(error);
      }
      return { ok: true };
    }
    if (scope === "operations" || scope === "parameters") {
      const error = await applyStudy(plan, scope === "operations", scope === "parameters");
      return error ? fail(error) : { ok: true };
    }
    if (scope === "mesh") {
      const error = fillMesh(plan);
      return error ? fail(error) : { ok: true };
    }
    return fail(`不支持的方案范围 ${scope as string}`);
  };
}
