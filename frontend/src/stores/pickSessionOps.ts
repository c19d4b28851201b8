// The workspace store's pick sessions: the target of the selected tree item,
// beginning and finishing a session, the context the viewport picks in, and
// the scope, material and structural-domain changes a pick makes (always as
// authoring commands). Also the assignment operations of the properties
// panel and the viewport's selection modes. The store forwards to these.
import { comparer, reaction } from "mobx";
import type { Command, Json, MeshBinding } from "../authoring/commandEngine";
import {
  assignmentListOf,
  assignmentSlots,
  directScope,
  findAssignment,
  levelIndex,
  levelOfSelectionMode,
  materialPickCommands,
  materialTags,
  meshEntityKey,
  meshPickContext as contextOf,
  sameTarget,
  scopeTags,
  selectionModeOfLevel,
  slotEntityLevel,
  splitStructuralDomains,
  structuralDomains,
  targetOfItem,
  type EntityLevel,
  type PickContext,
  type PickTarget,
  type SelectionMode,
} from "../authoring/pickScopes";
import { coupledPhysics } from "../authoring/physicsCatalog";
import type { ViewportPick } from "./viewportInteraction";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { ViewportHost } from "./viewportStore";

const binding = (store: MeshHost): MeshBinding | null => store.mesh.meshBindingStatus?.binding ?? null;
const modelDimension = (store: AuthoringHost & MeshHost): number => (Number(binding(store)?.model_dimension ?? store.authoring.params?.model?.dimension) === 2 ? 2 : 3);
const generation = (store: MeshHost): string => binding(store)?.mesh_generation_id ?? "";
const MODEL_RETURNING = new Set(["material", "assignment", "result-request", "structural-domain"]);
const NEEDS_MESH = MODEL_RETURNING;

/** The target the selected tree item gives. */
export function selectedItemTarget(store: ProjectRecordHost & AuthoringHost & MeshHost): PickTarget | null {
  return targetOfItem(store.selectedItem, {
    params: store.authoring.params,
    resultControl: store.authoring.resultControl,
    meshReady: store.calculationMeshReady,
    simulationId: store.record.activeSimulationId,
    generationId: binding(store)?.mesh_generation_id ?? null,
    coupled: !!store.authoring.params?.coupling,
    selectionLevel: (id) => (store.authoring.selectionCatalog?.items ?? []).find((s: Json) => s?.id === id)?.entity_level ?? null,
  });
}

/** After a selection: the item's target, inactive; no target drops the session. */
export function syncPickTargetWithSelection(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost): void {
  const target = selectedItemTarget(store);
  const session = store.viewport.viewportPickSession;
  if (!target) {
    if (session && session.target.kind !== "mesh-region") clearViewportPickSession(store);
    return;
  }
  if (session && sameTarget(session.target, target)) return;
  if (session?.active) finishViewportPicking(store);
  store.viewport.viewportPickSession = { target, active: false };
}

/** Begins (or re-activates) a pick session; false when refused. */
export function setViewportPickTarget(store: AuthoringHost & MeshHost & ViewportHost, target: PickTarget): boolean {
  if (store.mesh.meshRegionDraft !== null && target.kind !== "mesh-region") return false;
  if (NEEDS_MESH.has(target.kind) && !store.calculationMeshReady) return false;
  if (store.viewport.viewportInteractionMode === "model") store.viewport.modelSelectionMode = store.viewport.viewportInteraction.selectionFilter;
  const fresh = !sameTarget(store.viewport.viewportPickSession?.target, target);
  store.viewport.viewportInteractionMode = "scope";
  store.viewport.viewportPickSession = { target, active: true };
  if (target.kind === "selection" || target.kind === "mesh-refinement") store.viewport.geometryPreviewPreferred = true;
  store.viewport.hoveredEntity = null;
  store.viewport.previewMeshGenerationId = null;
  const D = modelDimension(store);
  let mode: SelectionMode;
  if (target.kind === "mesh-refinement") mode = (["point", "edge", "face", "volume"] as const)[Math.min(3, Math.max(0, target.entityDimension))];
  else mode = selectionModeOfLevel(target.entityLevel, target.kind === "selection" ? Number(store.authoring.selectionCatalog?.model_dimension ?? D) : D);
  store.viewport.viewportInteraction.setSelectionFilter(mode);
  if (target.kind === "material" && fresh) {
    const b = binding(store);
    store.viewport.meshBrowseSelection = (b?.entries ?? [])
      .filter((e) => e.entity_level === "domain" && materialTags(store.authoring.params, target.materialId, b).includes(e.physical_tag))
      .map((e) => meshEntityKey("domain", e.solver_tag ?? e.physical_tag, D));
  }
  return true;
}

function returnToModel(store: ViewportHost): void {
  store.viewport.viewportInteractionMode = "model";
  if (store.viewport.modelSelectionMode) store.viewport.viewportInteraction.setSelectionFilter(store.viewport.modelSelectionMode);
  store.viewport.modelSelectionMode = null;
  store.viewport.hoveredEntity = null;
  store.viewport.meshRegionHover = null;
  store.viewport.meshRegionFocus = null;
}

/** Ends the session's activity; material, assignment, request and structural targets return to model mode. */
export function finishViewportPicking(store: ViewportHost): void {
  const session = store.viewport.viewportPickSession;
  if (!session) return;
  store.viewport.viewportPickSession = { ...session, active: false };
  if (MODEL_RETURNING.has(session.target.kind)) returnToModel(store);
}

export function clearViewportPickSession(store: ViewportHost): void {
  if (store.viewport.viewportPickSession?.active && MODEL_RETURNING.has(store.viewport.viewportPickSession.target.kind)) returnToModel(store);
  store.viewport.viewportPickSession = null;
}

/** Whether a target still belongs to what is selected. */
function targetValid(store: ProjectRecordHost & AuthoringHost & MeshHost, target: PickTarget): boolean {
  const id = store.record.selectedItemId;
  switch (target.kind) {
    case "assignment":
      if (target.assignmentKind === "material") {
        const a = findAssignment(store.authoring.params, "material", target.assignmentId);
        return !!a && id === `material:${a.material_id}`;
      }
      return id === `assignment-${target.assignmentId}`;
    case "material":
      return id === `material:${target.materialId}`;
    case "result-request":
      return id === `result-request:${target.requestId}`;
    case "selection":
      return id === `selection-${target.selectionId}`;
    case "structural-domain":
      return id === target.ownerItemId && !!store.authoring.params?.coupling;
    case "mesh-region":
      return store.mesh.meshRegionDraft !== null && store.record.activeSimulationId === target.simulationId && store.mesh.projectAssets?.mesh?.active === target.generationId;
    case "mesh-refinement":
      return id === target.ownerItemId && store.record.activeSimulationId === target.simulationId;
  }
}

/** The current target while it is valid; in model mode only when asked for anyway. */
export function activeViewportPickInfo(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost, evenInModelMode = false): PickTarget | null {
  const session = store.viewport.viewportPickSession;
  if (!session || !targetValid(store, session.target)) return null;
  if (store.viewport.viewportInteractionMode === "model" && !evenInModelMode) return null;
  return session.target;
}

/** The context of mesh picks the viewport works in, or null. */
export function meshPickContext(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost): PickContext | null {
  const b = binding(store);
  const D = modelDimension(store);
  const session = store.viewport.viewportPickSession;
  const target = session?.target;
  const shown = target ? (store.mesh.projectAssets?.mesh?.active ?? null) : (store.viewport.previewMeshGenerationId ?? store.mesh.projectAssets?.mesh?.active ?? null);
  const draft = store.mesh.meshRegionDraft;
  return contextOf({
    binding: b,
    shownGenerationId: shown,
    session: session && targetValid(store, session.target) ? session : null,
    regionEditOpen: draft !== null,
    modeLevel: levelOfSelectionMode(store.viewport.viewportInteraction.selectionFilter, D),
    params: store.authoring.params,
    resultControl: store.authoring.resultControl,
    forceDomains: target?.kind === "structural-domain" ? structuralDomains(store.authoring.params, generation(store)) : undefined,
    regionDraftTags: Array.isArray(draft?.tags) ? draft.tags : undefined,
    regionDraftName: typeof draft?.name === "string" ? draft.name : null,
    browseSelection: (level) => {
      const prefix = meshEntityKey(level, 0, D).slice(0, -1);
      return new Set(store.viewport.meshBrowseSelection.filter((k) => k.startsWith(prefix)).map((k) => Number(k.slice(prefix.length))));
    },
  });
}

const run = (store: AuthoringHost, commands: Command[]) => (commands.length ? store.authoring.dispatchAuthoring(commands) : null);

/**
 * A click or box pick of region tags, added or removed; with `replace` the
 * visible members become the tags (hidden members stay), as one change.
 */
export function applyMeshPick(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost, tags: readonly number[], add: boolean, replace = false): void {
  const context = meshPickContext(store);
  if (!context) return;
  const hidden = store.effectiveHiddenMeshGroups;
  const usable = new Set(context.candidates.filter((e) => !hidden.has(groupKeyOf(e))).map((e) => e.physical_tag));
  const picked = tags.filter((t) => usable.has(t));
  if (picked.length === 0 && !replace) return;
  const selected = new Set(replace ? context.selected.filter((t) => !usable.has(t)) : context.selected);
  for (const t of picked) add || replace ? selected.add(t) : selected.delete(t);
  const next = [...selected].sort((a, b) => a - b);
  const target = context.target;
  const gen = generation(store);
  switch (target?.kind) {
    case "structural-domain": {
      const domains = structuralDomains(store.authoring.params, gen);
      const list = splitStructuralDomains(store.authoring.params?.assignments?.materials ?? [], store.authoring.params?.materials ?? [], gen, domains.available, next);
      run(store, [{ type: "set_params_leaf", path: "/assignments/materials", value: list }]);
      return;
    }
    case "mesh-region":
      if (!store.mesh.meshRegionSaving && store.mesh.meshRegionDraft?.mode === "members") store.mesh.meshRegionDraft = { ...store.mesh.meshRegionDraft, tags: next };
      return;
    case "material": {
      // The material's picks are the mesh selection of its level: the next click on a region toggles it back.
      const D = modelDimension(store);
      store.viewport.meshBrowseSelection = context.candidates.filter((e) => selected.has(e.physical_tag)).map((e) => meshEntityKey(context.level, e.solver_tag ?? e.physical_tag, D));
      const dropped = replace ? context.selected.filter((t) => usable.has(t) && !selected.has(t)) : add ? [] : picked;
      const outcome = run(store, materialPickCommands(target.materialId, context.level, gen, add || replace ? picked : [], dropped));
      if (outcome) void store.selectItem(`material:${target.materialId}`);
      return;
    }
    case "result-request": {
      const index = (store.authoring.resultControl?.requests ?? []).findIndex((r: Json) => r?.id === target.requestId);
      if (index >= 0) run(store, [{ type: "set_result_scope", index, scope: { ...directScope("domain", gen, next), entity_level: "domain" } }]);
      return;
    }
    case "assignment":
      updateAssignmentScope(store, target.assignmentKind, target.assignmentId, target.slot, assignmentScope(store, target.assignmentKind, target.assignmentId, target.slot, context.level, next));
      return;
    default: {
      const D = modelDimension(store);
      store.viewport.meshBrowseSelection = context.candidates.filter((e) => selected.has(e.physical_tag)).map((e) => meshEntityKey(context.level, e.solver_tag ?? e.physical_tag, D));
    }
  }
}

const groupKeyOf = (e: { entity_level: string; solver_tag?: number; physical_tag: number }) => `${e.entity_level === "boundary" ? "bc" : e.entity_level}:${e.solver_tag ?? e.physical_tag}`;

/**
 * An area pick in a pick session: the drawn region groups inside the
 * rectangle ("bc:21", ...) that are candidates of the context's level are
 * added or removed together, as one pick; true when a session took it.
 */
export function applyMeshAreaPick(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost, groups: readonly string[], add: boolean): boolean {
  if (!store.viewport.viewportPickSession?.active) return false;
  const context = meshPickContext(store);
  if (!context) return false;
  const keys = new Set(groups);
  applyMeshPick(store, context.candidates.filter((e) => keys.has(groupKeyOf(e))).map((e) => e.physical_tag), add);
  return true;
}

/** A viewport pick in a pick session toggles its region; true when it was used. */
export function handleViewportPick(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost, pick: ViewportPick | null): boolean {
  const session = store.viewport.viewportPickSession;
  if (!pick?.group || !session?.active) return false;
  const context = meshPickContext(store);
  if (!context) return false;
  const [kind, raw] = pick.group.split(":");
  const level = kind === "bc" ? "boundary" : kind;
  if (level !== context.level) return false;
  const entry = context.candidates.find((e) => (e.solver_tag ?? e.physical_tag) === Number(raw));
  if (!entry) return false;
  applyMeshPick(store, [entry.physical_tag], !context.selected.includes(entry.physical_tag));
  return true;
}

// --- assignment scopes -------------------------------------------------------------------

/** The direct scope a slot gets: its generation, sorted members, and the slot's own level when it names one or differs from its default. */
function assignmentScope(store: AuthoringHost & MeshHost, kind: string, id: string, slot: string, level: string, tags: Iterable<number>): Json {
  const current = findAssignment(store.authoring.params, kind, id)?.[slot];
  const scope = directScope("domain", generation(store), tags);
  if (current?.entity_level || level !== slotEntityLevel(kind, slot, null)) scope.entity_level = level;
  return scope;
}

/** Writes a slot's scope; a direct scope must be on the binding's generation with tags of its level (or already members). */
export function updateAssignmentScope(store: AuthoringHost & MeshHost, kind: string, id: string, slot: string, scope: Json): boolean {
  const assignment = findAssignment(store.authoring.params, kind, id);
  if (!assignment) return false;
  const b = binding(store);
  if (scope?.kind === "direct" && Array.isArray(scope.members) && scope.members.length > 0) {
    if (scope.mesh_generation_id !== b?.mesh_generation_id) return false;
    const level = slotEntityLevel(kind, slot, scope);
    const known = b ? levelIndex(b, level).tagSet : new Set<number>();
    const old = new Set(scopeTags(assignment[slot], b, level));
    if (scope.members.some((m: Json) => !known.has(m?.region_tag) && !old.has(m?.region_tag))) return false;
  }
  return !!store.authoring.dispatchAuthoring([{ type: "update_assignment", kind, id, patch: { [slot]: scope } }]);
}

export function assignmentScopeHasMember(store: AuthoringHost & MeshHost, kind: string, id: string, slot: string, tag: number): boolean {
  const a = findAssignment(store.authoring.params, kind, id);
  return !!a && scopeTags(a[slot], binding(store), slotEntityLevel(kind, slot, a[slot])).includes(tag);
}

export function toggleAssignmentScopeMember(store: AuthoringHost & MeshHost, kind: string, id: string, slot: string, tag: number): boolean {
  if (!Number.isInteger(tag) || tag <= 0) return false;
  const a = findAssignment(store.authoring.params, kind, id);
  if (!a) return false;
  const level = slotEntityLevel(kind, slot, a[slot]);
  const tags = new Set(scopeTags(a[slot], binding(store), level));
  tags.has(tag) ? tags.delete(tag) : tags.add(tag);
  return updateAssignmentScope(store, kind, id, slot, assignmentScope(store, kind, id, slot, level, tags));
}

// --- materials ---------------------------------------------------------------------------

export const materialAssignedEntityTags = (store: AuthoringHost & MeshHost, materialId: string, level = "domain") => materialTags(store.authoring.params, materialId, binding(store), level);

export const isMaterialEntityTagAssigned = (store: AuthoringHost & MeshHost, materialId: string, tag: number, level = "domain") => materialAssignedEntityTags(store, materialId, level).includes(tag);

function afterMaterialCommand(store: ProjectRecordHost, materialId: string, outcome: unknown): boolean {
  if (outcome) void store.selectItem(`material:${materialId}`);
  return !!outcome;
}

export function toggleMaterialEntityTag(store: ProjectRecordHost & AuthoringHost & MeshHost, materialId: string, tag: number, level = "domain"): boolean {
  if (!Number.isInteger(tag) || tag <= 0) return false;
  const gen = generation(store);
  const held = isMaterialEntityTagAssigned(store, materialId, tag, level);
  const commands = held ? materialPickCommands(materialId, level, gen, [], [tag]) : materialPickCommands(materialId, level, gen, [...materialAssignedEntityTags(store, materialId, level), tag], []);
  return afterMaterialCommand(store, materialId, run(store, commands));
}

/** Assigns exactly these tags (positive, unique, sorted); an empty list removes the material from every region. */
export function setMaterialEntityTags(store: ProjectRecordHost & AuthoringHost & MeshHost, materialId: string, level: string, tags: readonly number[]): boolean {
  const clean = [...new Set(tags.filter((t) => Number.isInteger(t) && t > 0))].sort((a, b) => a - b);
  const gen = generation(store);
  if (clean.length === 0) return afterMaterialCommand(store, materialId, run(store, [{ type: "remove_material_regions", material_id: materialId, entity_level: level, scope: { kind: "all" } }]));
  const dropped = materialAssignedEntityTags(store, materialId, level).filter((t) => !clean.includes(t));
  return afterMaterialCommand(store, materialId, run(store, materialPickCommands(materialId, level, gen, clean, dropped)));
}

/** A material assignment without a scope: an empty direct scope of the binding's generation, on the named (else first) material. */
export function addMaterialAssignment(store: ProjectRecordHost & AuthoringHost & MeshHost, materialId?: string): string | null {
  const id = materialId ?? store.authoring.params?.materials?.[0]?.id;
  if (!id) return null;
  const outcome = store.authoring.dispatchAuthoring([{ type: "add_material_assignment", material_id: id, scope: directScope("domain", generation(store), []) }]);
  const created = outcome?.affectedIds[0] ?? null;
  if (created) void store.selectItem(`material:${id}`);
  return created;
}

// --- assignments -------------------------------------------------------------------------

export function getAssignments(store: AuthoringHost, kind: string): Json[] {
  const list = store.authoring.params?.assignments?.[assignmentListOf(kind)];
  return Array.isArray(list) ? list : [];
}

/** Creates an assignment and selects it ("assignment-" + id); null when refused. */
export function addAssignment(store: ProjectRecordHost & AuthoringHost, kind: string, physics?: string | null): string | null {
  const command: Command = kind === "boundary" || kind === "source" ? { type: "create_feature", kind, ...(physics ? { physics } : {}) } : { type: "add_assignment", kind };
  const created = store.authoring.dispatchAuthoring([command])?.affectedIds[0] ?? null;
  if (created) void store.selectItemForPanel(`assignment-${created}`);
  return created;
}

export function updateAssignment(store: AuthoringHost, kind: string, id: string, patch: Json): boolean {
  return !!store.authoring.dispatchAuthoring([{ type: "update_assignment", kind, id, patch }]);
}

export function changeAssignmentFeature(store: AuthoringHost & ViewportHost, kind: string, id: string, feature: string): boolean {
  const done = !!store.authoring.dispatchAuthoring([{ type: "change_feature", kind, id, feature }]);
  if (done && store.viewport.viewportPickSession?.target.kind === "assignment" && store.viewport.viewportPickSession.target.assignmentId === id) clearViewportPickSession(store);
  return done;
}

/** Deletes an assignment, drops a session aimed at it and selects its list (or its material). */
export function deleteAssignment(store: ProjectRecordHost & AuthoringHost & ViewportHost, kind: string, id: string): boolean {
  const assignment = findAssignment(store.authoring.params, kind, id);
  if (!assignment || !store.authoring.dispatchAuthoring([{ type: "delete_assignment", kind, id }])) return false;
  const target = store.viewport.viewportPickSession?.target;
  if (target?.kind === "assignment" && target.assignmentId === id) clearViewportPickSession(store);
  const physics = assignment.physics && assignment.physics !== store.authoring.params?.model?.problem_type && assignment.physics === coupledPhysics(store.authoring.params) ? `-${assignment.physics}` : "";
  void store.selectItemForPanel(kind === "material" ? `material:${assignment.material_id}` : `${kind}-assignments${physics}`);
  return true;
}

/** A slot's entity level change: an empty direct scope of that level; a session on the slot follows it. */
export function setAssignmentSlotLevel(store: AuthoringHost & MeshHost & ViewportHost, kind: string, id: string, slot: string, level: EntityLevel): boolean {
  const scope = { ...directScope("domain", generation(store), []), entity_level: level };
  if (!store.authoring.dispatchAuthoring([{ type: "update_assignment", kind, id, patch: { [slot]: scope } }])) return false;
  const target = store.viewport.viewportPickSession?.target;
  if (target?.kind === "assignment" && target.assignmentId === id && target.slot === slot) {
    if (store.viewport.viewportPickSession?.active) setViewportPickTarget(store, { ...target, entityLevel: level });
    else store.viewport.viewportPickSession = { target: { ...target, entityLevel: level }, active: false };
  }
  return true;
}

/** The slots of an assignment, in order. */
export const slotsOf = (store: AuthoringHost, kind: string, assignment: Json) => assignmentSlots(store.authoring.params, kind, assignment);

// --- selection modes and interaction mode -------------------------------------------------

/** The selection modes a target allows (its own), else the picker's, else all. */
export function unavailableSelectionModes(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost): SelectionMode[] {
  const modes: SelectionMode[] = ["point", "edge", "face", "volume"];
  const picker = store.viewport.viewportPickerControls;
  const target = activeViewportPickInfo(store);
  if (picker) return modes.filter((_, d) => !picker.availableDimensions.includes(d));
  if (target && target.kind !== "mesh-refinement") return modes.filter((m) => m !== selectionModeOfLevel(target.entityLevel, modelDimension(store)));
  return [];
}

/** Changes the selection mode: through an active picker's dimension, never while picking a target without one. */
export function setSelectionMode(store: ViewportHost, mode: SelectionMode): void {
  const picker = store.viewport.viewportPickerControls;
  const dimension = ["point", "edge", "face", "volume"].indexOf(mode);
  if (picker) {
    if (picker.availableDimensions.includes(dimension)) picker.onChange(dimension);
    return;
  }
  if (store.viewport.viewportPickSession?.active) return;
  store.viewport.meshRegionHover = null;
  store.viewport.viewportInteraction.setSelectionFilter(mode);
}

export function setViewportInteractionMode(store: AuthoringHost & MeshHost & ViewportHost, mode: "model" | "scope"): void {
  if (store.mesh.meshRegionDraft !== null) return;
  const session = store.viewport.viewportPickSession;
  if (mode === "model") finishViewportPicking(store);
  else if (session) setViewportPickTarget(store, session.target);
  store.viewport.hoveredEntity = null;
  store.viewport.meshRegionHover = null;
  store.viewport.meshRegionFocus = null;
}

// --- hidden regions -----------------------------------------------------------------------

/** The region groups a browse-selection key may stand for ("mesh-boundary" holds 2-D edges as well). */
function browseKeyGroups(key: string): string[] {
  const tag = key.slice(key.indexOf(":") + 1);
  if (key.startsWith("mesh-domain:")) return [`domain:${tag}`];
  if (key.startsWith("mesh-point:")) return [`point:${tag}`];
  if (key.startsWith("mesh-edge:")) return [`edge:${tag}`];
  return [`bc:${tag}`, `edge:${tag}`];
}

/** Hides region groups: hover and focus end, hidden entities leave the browse selection. */
export function hideMeshRegions(store: ViewportHost, keys: readonly string[]): void {
  for (const key of keys) store.viewport.viewportInteraction.hideGroup(key);
  store.viewport.hoveredEntity = null;
  store.viewport.meshRegionHover = null;
  store.viewport.meshRegionFocus = null;
  const hidden = store.effectiveHiddenMeshGroups;
  store.viewport.meshBrowseSelection = store.viewport.meshBrowseSelection.filter((k) => !browseKeyGroups(k).some((g) => hidden.has(g)));
}

/** Shows region groups and their hidden parents. */
export function showMeshRegions(store: MeshHost & ViewportHost, keys: readonly string[]): void {
  const parents = ((binding(store) as Json)?.region_parents ?? {}) as Record<string, string[]>;
  for (const key of keys) {
    store.viewport.viewportInteraction.showGroup(key);
    for (const parent of parents[key] ?? []) store.viewport.viewportInteraction.showGroup(parent);
  }
  const isolation = store.viewport.meshRegionIsolation;
  if (isolation) {
    const shown = (binding(store)?.entries ?? []).filter((e) => e.entity_level === isolation.level && keys.includes(groupKeyOf(e))).map((e) => e.physical_tag);
    store.viewport.meshRegionIsolation = { ...isolation, tags: sortedTags([...isolation.tags, ...shown]) };
  }
}

const sortedTags = (tags: Iterable<number>) => [...new Set(tags)].sort((a, b) => a - b);

/** Shows only these regions of a level of the list's mesh; those hidden are shown again (isolating what stays hidden would show nothing). */
export function isolateMeshRegions(store: ProjectRecordHost & MeshHost & ViewportHost, level: string, tags: readonly number[]): void {
  const b = binding(store);
  if (b) {
    const groups = levelIndex(b, level).groups;
    for (const tag of tags) for (const key of groups.get(tag) ?? []) store.viewport.viewportInteraction.showGroup(key);
  }
  store.viewport.meshRegionIsolation = { sourceKey: store.meshRegionSourceKey, level, tags: sortedTags(tags) };
  store.viewport.hoveredEntity = null;
  watchRegionViewLeave(store);
}

/** Every hidden region shown again, and no isolation. */
export function showAllMeshRegions(store: ViewportHost): void {
  store.viewport.viewportInteraction.showAll();
  store.viewport.meshRegionIsolation = null;
}

let focusSerial = 0;

/** Asks the viewport to frame regions of a level of the list's mesh (again when asked again). */
export function locateMeshRegions(store: ProjectRecordHost & ViewportHost, level: string, tags: readonly number[]): void {
  if (tags.length === 0) return;
  focusSerial += 1;
  store.viewport.meshRegionFocus = { sourceKey: store.meshRegionSourceKey, level, tags: sortedTags(tags), serial: focusSerial };
  watchRegionViewLeave(store);
}

/** The list's rows under the pointer (none: null), highlighted in the viewport. */
export function hoverMeshRegions(store: ProjectRecordHost & ViewportHost, level: string, tags: readonly number[] | null): void {
  const current = store.viewport.meshRegionHover;
  const next = tags && tags.length > 0 ? sortedTags(tags) : null;
  if (!next) store.viewport.meshRegionHover = null;
  else if (!current || current.level !== level || current.sourceKey !== store.meshRegionSourceKey || current.tags.join() !== next.join()) {
    store.viewport.meshRegionHover = { sourceKey: store.meshRegionSourceKey, level, tags: next };
    watchRegionViewLeave(store);
  }
}

export function setMeshRegionTransparentView(store: ProjectRecordHost & ViewportHost, on: boolean): void {
  store.viewport.meshRegionTransparentView = on ? { sourceKey: store.meshRegionSourceKey } : null;
  if (on) watchRegionViewLeave(store);
}

/** Previews a collection's visible regions of a level: picking ends and the project mesh is shown. */
export function startNamedRegionPreview(store: ProjectRecordHost & ViewportHost, regionId: string, level: string, tags: readonly number[]): void {
  finishViewportPicking(store);
  store.activateProjectMeshPreview();
  store.viewport.geometryPreviewPreferred = false;
  store.viewport.meshNamedRegionPreview = { owner: store.record.selectedItemId ?? "", sourceKey: store.meshRegionSourceKey, regionId, level, tags: sortedTags(tags) };
  watchRegionViewLeave(store);
}

const leaveWatched = new WeakSet<object>();

/** While the list marks the viewport, leaving its mesh or the selected item ends the marks (once). */
function watchRegionViewLeave(store: ProjectRecordHost & ViewportHost): void {
  if (leaveWatched.has(store)) return;
  leaveWatched.add(store);
  const stop = reaction(
    () => [store.meshRegionSourceKey, store.record.selectedItemId],
    () => {
      stop();
      leaveWatched.delete(store);
      leaveMeshRegionView(store);
    },
    { equals: comparer.structural },
  );
}

/** Leaving the mesh or the item: no hover, focus, see-through view or collection preview; an isolation of another mesh is dropped. */
export function leaveMeshRegionView(store: ViewportHost): void {
  store.viewport.meshRegionHover = null;
  store.viewport.meshNamedRegionPreview = null;
  store.viewport.meshRegionFocus = null;
  store.viewport.meshRegionTransparentView = null;
  if (store.viewport.meshRegionIsolation && store.viewport.meshRegionIsolation.sourceKey !== store.meshRegionSourceKey) store.viewport.meshRegionIsolation = null;
}
