// The rules of viewport pick sessions that fill authoring scopes, without
// the store: entity levels and dimensions, pick targets of tree items, the
// pick context the viewport gets (candidates, selection, label), the
// commands a pick turns into, the split of structural domains and the
// hidden mesh region groups. Region tags are the binding's physical tags;
// the displayed mesh numbers its regions by solver tag.
import type { Command, Json, MeshBinding } from "./commandEngine";
import { scopeSlots } from "./commandEngine";
import { localText, type LocalTextName } from "../i18n/localTexts";

export type EntityLevel = "domain" | "boundary" | "edge" | "point";
export type SelectionMode = "point" | "edge" | "face" | "volume";
export const SELECTION_MODES: readonly SelectionMode[] = ["point", "edge", "face", "volume"];
export const CAD_KINDS = ["point", "curve", "face", "volume"] as const;

export type PickTarget =
  | { kind: "assignment"; assignmentKind: string; assignmentId: string; slot: string; entityLevel: EntityLevel }
  | { kind: "material"; materialId: string; entityLevel: "domain" }
  | { kind: "result-request"; requestId: string; entityLevel: "domain" }
  | { kind: "selection"; selectionId: string; entityLevel: EntityLevel }
  | { kind: "structural-domain"; ownerItemId: string; simulationId: string; generationId: string; entityLevel: "domain" }
  | { kind: "mesh-region"; ownerItemId: string; simulationId: string; generationId: string; entityLevel: EntityLevel }
  | { kind: "mesh-refinement"; ownerItemId: string; simulationId: string; geometryGenerationId: string; entityDimension: number; availableIds: number[]; selectedIds: number[] };

export interface PickSession {
  target: PickTarget;
  active: boolean;
}

export type BindingEntry = NonNullable<MeshBinding["entries"]>[number];

/** The topological dimension of a level in a model of dimension D. */
export function levelDimension(level: string, D: number): number {
  if (level === "domain") return D;
  if (level === "boundary") return D - 1;
  if (level === "edge") return Math.max(0, D - 2);
  return 0;
}

/** The level of a dimension: D domain, D − 1 boundary; 1 in 3-D edge; 0 point in 3-D, edge in 2-D. */
export function dimensionLevel(dimension: number, D: number): EntityLevel | null {
  if (dimension === D) return "domain";
  if (dimension === D - 1) return "boundary";
  if (D === 3 && dimension === 1) return "edge";
  if (dimension === 0) return D === 3 ? "point" : "edge";
  return null;
}

export const selectionModeOfLevel = (level: string, D: number): SelectionMode => SELECTION_MODES[levelDimension(level, D)] ?? "volume";
export const levelOfSelectionMode = (mode: SelectionMode, D: number): EntityLevel | null => dimensionLevel(SELECTION_MODES.indexOf(mode), D);

/** "bc" for boundaries, else the level name, then ":" and the solver tag. */
export const regionGroupKey = (entry: { entity_level: string; solver_tag?: number; physical_tag: number }) =>
  `${entry.entity_level === "boundary" ? "bc" : entry.entity_level}:${entry.solver_tag ?? entry.physical_tag}`;

/** The key of a browse-selected mesh entity ("mesh-domain:3", "mesh-edge:2" for 3-D edges, "mesh-boundary:5"). */
export function meshEntityKey(level: string, solverTag: number, D: number): string {
  const word = level === "domain" ? "mesh-domain" : level === "point" ? "mesh-point" : level === "edge" && D === 3 ? "mesh-edge" : "mesh-boundary";
  return `${word}:${solverTag}`;
}

/** Two targets are the same when their kind and identifying fields agree. */
export function sameTarget(a: PickTarget | null | undefined, b: PickTarget | null | undefined): boolean {
  if (!a || !b || a.kind !== b.kind) return false;
  switch (a.kind) {
    case "assignment": {
      const o = b as typeof a;
      return a.assignmentKind === o.assignmentKind && a.assignmentId === o.assignmentId && a.slot === o.slot && a.entityLevel === o.entityLevel;
    }
    case "material":
      return a.materialId === (b as typeof a).materialId;
    case "result-request":
      return a.requestId === (b as typeof a).requestId;
    case "selection":
      return a.selectionId === (b as typeof a).selectionId && a.entityLevel === (b as typeof a).entityLevel;
    case "structural-domain":
    case "mesh-region": {
      const o = b as typeof a;
      return a.ownerItemId === o.ownerItemId && a.simulationId === o.simulationId && a.generationId === o.generationId && a.entityLevel === o.entityLevel;
    }
    case "mesh-refinement": {
      const o = b as typeof a;
      return a.ownerItemId === o.ownerItemId && a.simulationId === o.simulationId && a.geometryGenerationId === o.geometryGenerationId && a.entityDimension === o.entityDimension;
    }
  }
}

const LIST_OF_KIND: Record<string, string> = { boundary: "boundaries", source: "sources", port: "ports", circuit: "circuits", motion: "motions", initial_value: "initial_values", material: "materials" };
export const assignmentListOf = (kind: string) => LIST_OF_KIND[kind] ?? kind;

export function findAssignment(params: Json, kind: string, id: string): Json {
  const list = params?.assignments?.[assignmentListOf(kind)];
  return Array.isArray(list) ? (list.find((a: Json) => a?.id === id) ?? null) : null;
}

const SOURCE_BOUNDARY_SLOTS = new Set(["boundary", "master", "slave", "panel_0", "panel_1"]);

/** The level a slot holds when its scope names none: boundaries and ports are faces; others domains. */
export function slotLevel(kind: string, slot: string): EntityLevel {
  if (kind === "boundary" || kind === "port" || SOURCE_BOUNDARY_SLOTS.has(slot)) return "boundary";
  return "domain";
}

export function assignmentSlots(params: Json, kind: string, assignment: Json): string[] {
  return scopeSlots(kind, String(assignment?.feature ?? ""), String(assignment?.physics ?? params?.model?.problem_type ?? ""), Number(params?.model?.dimension) === 2 ? 2 : 3);
}

export function slotEntityLevel(kind: string, slot: string, scope: Json): EntityLevel {
  const level = scope?.entity_level;
  return level === "domain" || level === "boundary" || level === "edge" || level === "point" ? level : slotLevel(kind, slot);
}

export interface TargetFacts {
  params: Json;
  resultControl: Json;
  meshReady: boolean;
  simulationId: string | null;
  generationId: string | null;
  coupled: boolean;
  selectionLevel?: (id: string) => EntityLevel | null;
}

/** The pick target a tree item gives, or null. */
export function targetOfItem(item: { id: string; type: string; data?: Json } | null, facts: TargetFacts): PickTarget | null {
  if (!item) return null;
  const d = item.data ?? {};
  const needsMesh = item.type === "material" || item.type === "assignment" || item.type === "result_request" || d.physicsView === "domain" || d.physicsView === "coupling";
  if (needsMesh && !facts.meshReady) return null;
  if (facts.coupled && (d.physicsView === "domain" || (d.physicsView === "coupling" && d.couplingKind === "magnetic_force"))) {
    if (!facts.simulationId || !facts.generationId) return null;
    return { kind: "structural-domain", ownerItemId: item.id, simulationId: facts.simulationId, generationId: facts.generationId, entityLevel: "domain" };
  }
  if (item.type === "result_request") {
    const request = (facts.resultControl?.requests ?? [])[Number(d.requestIndex)];
    return request?.id ? { kind: "result-request", requestId: String(request.id), entityLevel: "domain" } : null;
  }
  if (item.type === "selection" && typeof d.selectionId === "string") {
    const level = facts.selectionLevel?.(d.selectionId) ?? "domain";
    return { kind: "selection", selectionId: d.selectionId, entityLevel: level };
  }
  if (item.type === "material" && typeof d.materialId === "string" && Number.isInteger(d.materialIndex)) return { kind: "material", materialId: d.materialId, entityLevel: "domain" };
  if (item.type === "assignment" && typeof d.assignmentId === "string") {
    const kind = String(d.assignmentKind);
    const assignment = findAssignment(facts.params, kind, d.assignmentId);
    const slot = assignment ? assignmentSlots(facts.params, kind, assignment)[0] : undefined;
    if (!slot) return null;
    return { kind: "assignment", assignmentKind: kind, assignmentId: d.assignmentId, slot, entityLevel: slotEntityLevel(kind, slot, assignment[slot]) };
  }
  return null;
}

// --- scopes and the pick context --------------------------------------------------------

function sortedUnique(tags: Iterable<number>): number[] {
  const list = Array.isArray(tags) ? tags : [...tags];
  // Scopes are written sorted: a list already ascending without repeats is copied as it stands.
  let ascending = true;
  for (let i = 1; i < list.length && ascending; i++) ascending = list[i - 1] < list[i];
  return ascending ? list.slice() : [...new Set(list)].sort((a, b) => a - b);
}
const membersOf = (scope: Json): number[] => (Array.isArray(scope?.members) ? scope.members.map((m: Json) => Number(m?.region_tag)).filter(Number.isFinite) : []);

/** The tags a scope covers on a binding: a direct scope of the binding's generation its members, another generation none, "all" every tag of the level. */
export function scopeTags(scope: Json, binding: MeshBinding | null, level: string): number[] {
  if (!scope || !binding) return [];
  if (scope.kind === "all") return [...levelIndex(binding, level).tags];
  if (scope.kind === "direct" && scope.mesh_generation_id === binding.mesh_generation_id) return sortedUnique(membersOf(scope));
  return [];
}

/** A direct scope on a generation, members sorted ascending, with the level unless it is "domain". */
export function directScope(level: string, generation: string, tags: Iterable<number>): Json {
  return { kind: "direct", ...(level === "domain" ? {} : { entity_level: level }), mesh_generation_id: generation, members: sortedUnique(tags).map((region_tag) => ({ region_tag })) };
}

export interface PickContextInput {
  binding: MeshBinding | null;
  /** The generation the viewport shows (the active mesh, or the preview generation without a target). */
  shownGenerationId: string | null;
  session: PickSession | null;
  regionEditOpen: boolean;
  /** The level of the current selection mode in the binding's dimension (the material selection mode for materials). */
  modeLevel: EntityLevel | null;
  params: Json;
  resultControl: Json;
  /** Material and coupled-study facts. */
  forceDomains?: { available: number[]; selected: number[] };
  regionDraftTags?: number[];
  regionDraftName?: string | null;
  /** Solver tags of the browse selection per level. */
  browseSelection?: (level: string) => ReadonlySet<number>;
}

export interface PickContext {
  level: EntityLevel;
  candidates: BindingEntry[];
  selected: number[];
  label: string;
  target: PickTarget | null;
}

const COUNTED = new Set(["assignment", "material", "structural-domain", "result-request", "mesh-region"]);

// The target's label: the rules' Chinese texts, with English and French beside them.

/** The label of a pick target in the interface language (Chinese when none is given). */
export function pickContextLabel(target: PickTarget | null, input: Pick<PickContextInput, "params" | "regionDraftName">, language = "zh"): string {
  const text = (name: LocalTextName<"pickContext">) => localText(language, "pickContext", name);
  switch (target?.kind) {
    case "structural-domain":
      return text("structural");
    case "mesh-region":
      return input.regionDraftName ? `${text("editCollection")}${input.regionDraftName}` : text("newCollection");
    case "result-request":
      return text("output");
    case "assignment":
      return String(findAssignment(input.params, target.assignmentKind, target.assignmentId)?.name || text("condition"));
    case "material":
      return String((input.params?.materials ?? []).find((m: Json) => m?.id === target.materialId)?.name || text("material"));
    default:
      return text("browse");
  }
}

/** The viewport's input for mesh picks, or null when the binding is not for the shown generation. */
export function meshPickContext(input: PickContextInput): PickContext | null {
  const binding = input.binding;
  if (!binding || !input.shownGenerationId || binding.mesh_generation_id !== input.shownGenerationId) return null;
  const counts = input.session && (input.session.active || input.regionEditOpen) && COUNTED.has(input.session.target.kind);
  const target = counts ? input.session!.target : null;
  const level: EntityLevel | null = target && target.kind !== "material" && target.kind !== "mesh-refinement" ? (target as { entityLevel: EntityLevel }).entityLevel : input.modeLevel;
  if (!level) return null;
  let candidates = (binding.entries ?? []).filter((e) => e.entity_level === level).sort((a, b) => a.physical_tag - b.physical_tag);
  if (target?.kind === "structural-domain") {
    const available = new Set(input.forceDomains?.available ?? []);
    candidates = candidates.filter((e) => available.has(e.physical_tag));
  }
  let selected: number[];
  switch (target?.kind) {
    case "structural-domain":
      selected = input.forceDomains?.selected ?? [];
      break;
    case "mesh-region":
      selected = input.regionDraftTags ?? [];
      break;
    case "result-request": {
      const request = (input.resultControl?.requests ?? []).find((r: Json) => r?.id === target.requestId);
      selected = request?.target?.kind === "scope" ? scopeTags(request.target.scope, binding, "domain") : candidates.map((e) => e.physical_tag);
      break;
    }
    case "assignment":
      selected = scopeTags(findAssignment(input.params, target.assignmentKind, target.assignmentId)?.[target.slot], binding, level);
      break;
    default: {
      const browse = input.browseSelection?.(level) ?? new Set<number>();
      selected = candidates.filter((e) => browse.has(e.solver_tag ?? e.physical_tag)).map((e) => e.physical_tag);
    }
  }
  return { level, candidates, selected: sortedUnique(selected), label: pickContextLabel(target, input), target };
}

// --- commands of a pick --------------------------------------------------------------------

/** The material's assignment commands for a picked set: assign the added tags, remove the dropped ones. */
export function materialPickCommands(materialId: string, level: string, generation: string, added: number[], removed: number[]): Command[] {
  const out: Command[] = [];
  if (added.length) out.push({ type: "assign_material", material_id: materialId, entity_level: level, scope: directScope(level, generation, added) });
  if (removed.length) out.push({ type: "remove_material_regions", material_id: materialId, entity_level: level, scope: directScope(level, generation, removed) });
  return out;
}

/** The tags a material holds at a level on the binding's generation. */
export function materialTags(params: Json, materialId: string, binding: MeshBinding | null, level = "domain"): number[] {
  const tags: number[] = [];
  for (const a of params?.assignments?.materials ?? []) {
    if (a?.material_id !== materialId) continue;
    const own = (a?.scope?.entity_level ?? "domain") === level;
    if (own) tags.push(...scopeTags(a.scope, binding, level));
  }
  return sortedUnique(tags);
}

/**
 * The material assignments after a structural-domain pick: those wholly
 * picked or not at all only change `is_force`; a partly picked one splits,
 * the old id keeping the part of its old flag and a new "<id>-structural"
 * (with "-copy" until free) taking the rest with the opposite flag.
 */
export function splitStructuralDomains(assignments: readonly Json[], materials: readonly Json[], generation: string, available: readonly number[], picked: readonly number[]): Json[] {
  const pickedSet = new Set(picked.filter((t) => available.includes(t)));
  const availableSet = new Set(available);
  const ids = new Set(assignments.map((a) => String(a?.id)));
  const out: Json[] = [];
  for (const a of assignments) {
    const scope = a?.scope;
    const domainLevel = (scope?.entity_level ?? "domain") === "domain";
    const materialKnown = materials.some((m) => m?.id === a?.material_id);
    const current = scope?.kind === "direct" && scope.mesh_generation_id === generation;
    if (!domainLevel || !materialKnown || !current) {
      out.push(a);
      continue;
    }
    const tags = membersOf(scope);
    if (tags.some((t) => !availableSet.has(t))) {
      out.push(a);
      continue;
    }
    const inside = tags.filter((t) => pickedSet.has(t));
    const outside = tags.filter((t) => !pickedSet.has(t));
    const flags = { ...(a.domain_flags ?? {}) };
    if (inside.length === 0 || outside.length === 0) {
      out.push({ ...a, domain_flags: { ...flags, is_force: inside.length > 0 } });
      continue;
    }
    const old = !!flags.is_force;
    const keep = old ? inside : outside;
    const other = old ? outside : inside;
    let id = `${a.id}-structural`;
    while (ids.has(id)) id += "-copy";
    ids.add(id);
    out.push({ ...a, scope: directScope("domain", generation, keep) });
    out.push({ ...a, id, scope: directScope("domain", generation, other), domain_flags: { ...flags, is_force: !old } });
  }
  return out;
}

/** Available structural domains (covered by material assignments of known materials on the generation) and the force-flagged ones. */
export function structuralDomains(params: Json, generation: string): { available: number[]; selected: number[]; stale: boolean } {
  const available: number[] = [];
  const selected: number[] = [];
  let stale = false;
  const materials = params?.materials ?? [];
  for (const a of params?.assignments?.materials ?? []) {
    const scope = a?.scope;
    if ((scope?.entity_level ?? "domain") !== "domain" || !materials.some((m: Json) => m?.id === a?.material_id)) continue;
    if (scope?.kind === "direct" && scope.mesh_generation_id !== generation) {
      stale = true;
      continue;
    }
    if (scope?.kind !== "direct") continue;
    const tags = membersOf(scope);
    available.push(...tags);
    if (a?.domain_flags?.is_force) selected.push(...tags);
  }
  return { available: sortedUnique(available), selected: sortedUnique(selected), stale };
}

// --- hidden regions -----------------------------------------------------------------------

/** Regions of one level of a mesh (its generation id is the source key). */
export interface RegionMark {
  sourceKey: string;
  level: string;
  tags: number[];
}

export type RegionIsolation = RegionMark;

/** A previewed region collection: its visible regions, the collection and the item that shows it. */
export interface NamedRegionPreview extends RegionMark {
  owner: string;
  regionId: string;
}

/** The group keys hidden on a source: the stored set, regions outside an isolation, and parents whose children of one level are all hidden. */
export function effectiveHiddenGroups(stored: readonly string[], binding: MeshBinding | null, isolation: RegionIsolation | null, sourceKey: string, storedSourceKey: string | null): Set<string> {
  const hidden = new Set(storedSourceKey === null || storedSourceKey === sourceKey ? stored : []);
  const entries = binding?.entries ?? [];
  if (isolation && isolation.sourceKey === sourceKey) {
    const kept = new Set(isolation.tags);
    for (const e of entries) if (e.entity_level === isolation.level && !kept.has(e.physical_tag)) hidden.add(regionGroupKey(e));
  }
  const parents = (binding as Json)?.region_parents;
  if (parents && typeof parents === "object") {
    const children = new Map<string, Map<string, string[]>>();
    for (const [child, list] of Object.entries(parents as Record<string, string[]>)) {
      const level = child.slice(0, child.indexOf(":"));
      for (const parent of Array.isArray(list) ? list : []) {
        const byLevel = children.get(parent) ?? new Map<string, string[]>();
        byLevel.set(level, [...(byLevel.get(level) ?? []), child]);
        children.set(parent, byLevel);
      }
    }
    for (const [parent, byLevel] of children) {
      if (parent.startsWith("domain:")) continue;
      if ([...byLevel.values()].some((list) => list.length > 0 && list.every((c) => hidden.has(c)))) hidden.add(parent);
    }
  }
  return hidden;
}

/** The tags of a list that are not hidden at a level. */
export function visibleTags(tags: readonly number[], level: string, binding: MeshBinding | null, hidden: ReadonlySet<string>): number[] {
  if (!binding) return [...tags];
  const first = levelIndex(binding, level).firstGroup;
  return tags.filter((t) => {
    const group = first.get(t);
    return group === undefined || !hidden.has(group);
  });
}

/** The regions of one level of a binding, looked up without scanning its entries. */
export interface LevelIndex {
  /** The level's physical tags, sorted, without repeats. */
  tags: readonly number[];
  tagSet: ReadonlySet<number>;
  /** The group keys of each tag's entries. */
  groups: ReadonlyMap<number, readonly string[]>;
  /** The group key of each tag's first entry. */
  firstGroup: ReadonlyMap<number, string>;
}

const levelIndexes = new WeakMap<object, Map<string, LevelIndex>>();

/** The index of a level, built once per binding (bindings are replaced, never edited). */
export function levelIndex(binding: MeshBinding, level: string): LevelIndex {
  let byLevel = levelIndexes.get(binding);
  if (!byLevel) levelIndexes.set(binding, (byLevel = new Map()));
  let index = byLevel.get(level);
  if (!index) {
    const groups = new Map<number, string[]>();
    for (const e of binding.entries ?? []) {
      if (e.entity_level !== level) continue;
      const list = groups.get(e.physical_tag);
      if (list) list.push(regionGroupKey(e));
      else groups.set(e.physical_tag, [regionGroupKey(e)]);
    }
    const tags = [...groups.keys()].sort((a, b) => a - b);
    index = { tags, tagSet: new Set(tags), groups, firstGroup: new Map([...groups].map(([t, g]) => [t, g[0]])) };
    byLevel.set(level, index);
  }
  return index;
}

/** The tags of a level with an entry among the hidden groups. */
export function hiddenLevelTags(binding: MeshBinding | null, level: string, hidden: ReadonlySet<string>): Set<number> {
  const out = new Set<number>();
  if (!binding || hidden.size === 0) return out;
  for (const [tag, groups] of levelIndex(binding, level).groups) if (groups.some((g) => hidden.has(g))) out.add(tag);
  return out;
}
