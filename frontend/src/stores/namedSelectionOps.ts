// The store's named selections and CAD assembly node state: selections are
// edited in the catalog and saved with the authoring content; assembly nodes
// are hidden, shown, isolated and selected in the page only; a mesh size with
// a mesh seed adds local-size rows that the next seed or reset removes again.
import { runInAction } from "mobx";
import { errorText } from "../api/client";
import { resolveCadAssembly } from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import {
  changeLevel,
  mergeMembers,
  newSelection,
  nodeSelectionLevel,
  reseedLocalSizes,
  seedRows,
  selectionMessage,
  toggleMember,
  toggleSelectionVisibility,
  topologyDimension,
  type EntityLevel,
  type SelectionCatalog,
  type SelectionItem,
} from "../authoring/namedSelections";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { CadAssemblyHost } from "./cadAssemblyStore";
import type { ViewportHost } from "./viewportStore";

const catalogOf = (store: AuthoringHost): SelectionCatalog | null => store.authoring.selectionCatalog as SelectionCatalog | null;
const simulationGeneration = (store: ProjectRecordHost): string | null => {
  const g = store.record.activeSimulation?.geometry?.generation;
  return store.record.activeSimulationId && g !== undefined && g !== null ? String(g) : null;
};
const staleForSimulation = (store: ProjectRecordHost, catalog: SelectionCatalog) => {
  const g = simulationGeneration(store);
  return g !== null && g !== catalog.geometry_generation_id;
};

function afterChange(store: ProjectRecordHost & AuthoringHost, treeId?: string): void {
  store.authoring.selectionsError = null;
  store.buildTree();
  if (treeId) void store.selectItem(treeId);
  void store.authoring.persistSelections();
}

/**
 * Binds an empty, unbound catalog of a mesh-bound study to the simulation's
 * generation once its topology is prepared, when the topology's dimension is
 * the model's; the model dimension is written and the authoring saved.
 */
export function initialiseSelectionCatalog(store: ProjectRecordHost & AuthoringHost, topology: Json): void {
  const catalog = catalogOf(store);
  const generation = simulationGeneration(store);
  const dimension = topologyDimension(topology?.entities ?? topology);
  if (!catalog || catalog.geometry_generation_id || catalog.items.length || !generation || store.authoring.params?.mode !== "mesh_bound") return;
  if (Number(store.authoring.params?.model?.dimension ?? dimension) !== dimension) return;
  store.authoring.selectionCatalog = { schema_version: 1, geometry_generation_id: generation, model_dimension: dimension, items: [] };
  store.updateParamByJsonPath("/model/dimension", dimension);
  afterChange(store);
}

/** The generation of the library's active item, or null. */
function libraryGeneration(store: ProjectRecordHost): string | null {
  const library: Json = store.record.geometryLibrary;
  const item = (library?.items ?? []).find((i: Json) => i?.id === library?.active_id);
  const g = item?.generation?.id ?? item?.generation;
  return g === undefined || g === null || g === "" ? null : String(g);
}

/**
 * Refreshes selections marked by a geometry change, after the preview is
 * regenerated: without an active simulation in a mesh-bound study, the
 * members refer to the old topology, so every member list is emptied, the
 * catalog takes the new generation and the regeneration error is shown. A
 * simulation keeps its own fixed geometry generation, and its catalog with it.
 */
export function refreshMarkedSelections(store: ProjectRecordHost & AuthoringHost): void {
  if (!store.authoring.selectionsNeedRefresh) return;
  store.authoring.selectionsNeedRefresh = false;
  const catalog = catalogOf(store);
  const generation = libraryGeneration(store);
  if (!catalog || store.record.activeSimulationId || store.authoring.params?.mode !== "mesh_bound" || !generation) return;
  store.authoring.selectionCatalog = { ...catalog, geometry_generation_id: generation, items: catalog.items.map((item) => ({ ...item, members: [] })) };
  store.buildTree();
  if (catalog.items.length) store.authoring.selectionsError = selectionMessage("regenerated");
  if (store.authoring.params) void store.authoring.persistSelections();
}

/** A new selection at a level; its id, or null with the topology error. */
export function addNamedSelection(store: ProjectRecordHost & AuthoringHost, level: EntityLevel, name?: string): string | null {
  const catalog = catalogOf(store);
  const item = catalog && !staleForSimulation(store, catalog) ? newSelection(catalog, level, name) : null;
  if (!catalog || !item) {
    store.authoring.selectionsError = selectionMessage("noTopology");
    return null;
  }
  catalog.items.push(item);
  afterChange(store, `selection-${item.id}`);
  return item.id;
}

/** Name, level or members replaced; member and level changes are refused on an older generation. */
export function updateNamedSelection(store: ProjectRecordHost & AuthoringHost, id: string, patch: Partial<Pick<SelectionItem, "name" | "entity_level" | "members">>): boolean {
  const catalog = catalogOf(store);
  const item = catalog?.items.find((i) => i.id === id);
  if (!catalog || !item) return false;
  if ((patch.members !== undefined || patch.entity_level !== undefined) && staleForSimulation(store, catalog)) {
    store.authoring.selectionsError = selectionMessage("oldGeometry");
    return false;
  }
  if (patch.name !== undefined) item.name = patch.name;
  if (patch.entity_level !== undefined) item.entity_level = patch.entity_level;
  if (patch.members !== undefined) item.members = mergeMembers([], patch.members.map((m) => m.source_tag));
  afterChange(store);
  return true;
}

/** The level change of a selection; "needs-clear" when it has members and clearing was not asked. */
export function setNamedSelectionLevel(store: ProjectRecordHost & AuthoringHost & ViewportHost, id: string, level: EntityLevel, options: { clearMembers?: boolean } = {}): "same" | "needs-clear" | "changed" | "refused" {
  const catalog = catalogOf(store);
  const item = catalog?.items.find((i) => i.id === id);
  if (!catalog || !item) return "refused";
  const change = changeLevel(item, level, options.clearMembers === true);
  if (change.status !== "changed") return change.status;
  if (!updateNamedSelection(store, id, { entity_level: level, members: [] })) return "refused";
  const session = store.viewport.viewportPickSession;
  if (session?.target?.kind === "selection" && (session.target as Json).selectionId === id) {
    store.setViewportPickTarget({ ...(session.target as Json), entityLevel: level } as never);
  }
  return "changed";
}

export function toggleNamedSelectionMember(store: ProjectRecordHost & AuthoringHost, id: string, tag: number): boolean {
  const item = catalogOf(store)?.items.find((i) => i.id === id);
  if (!item) return false;
  return updateNamedSelection(store, id, { members: toggleMember(item.members, tag) });
}

/** Hides every member of a visible selection, else shows them all. */
export function toggleNamedSelectionVisibility(store: AuthoringHost, id: string): void {
  const item = catalogOf(store)?.items.find((i) => i.id === id);
  if (!item) return;
  store.authoring.hiddenSelectionTags = toggleSelectionVisibility(item.members, store.authoring.hiddenSelectionTags);
}

export function deleteNamedSelection(store: ProjectRecordHost & AuthoringHost & ViewportHost, id: string): void {
  const catalog = catalogOf(store);
  if (!catalog || !catalog.items.some((i) => i.id === id)) return;
  catalog.items = catalog.items.filter((i) => i.id !== id);
  const session = store.viewport.viewportPickSession;
  if (session?.target?.kind === "selection" && (session.target as Json).selectionId === id) store.clearViewportPickSession();
  afterChange(store, store.record.selectedItemId === `selection-${id}` ? "selections" : undefined);
}

/**
 * Adds the geometry an assembly node stands for to a selection (a new one
 * named after the node when none is given); the refusal text, or null.
 */
export async function addCadNodeToSelection(store: ProjectRecordHost & AuthoringHost & MeshHost & CadAssemblyHost, nodeId: string, selectionId?: string): Promise<string | null> {
  const view = store.cad.cadAssembly;
  const node = view?.nodes?.[nodeId];
  const simulation = store.record.activeSimulation;
  const geometry = view?.geometry ?? {};
  if (!simulation || geometry.geometry_item_id !== simulation.geometry?.geometry_id || String(geometry.generation_id) !== String(simulation.geometry?.generation)) {
    return fail(store, selectionMessage("notSimulationSource"));
  }
  const given = selectionId ? catalogOf(store)?.items.find((i) => i.id === selectionId) : undefined;
  const level = given?.entity_level ?? nodeSelectionLevel(node);
  if (level !== "domain" && level !== "boundary") return fail(store, selectionMessage("levelRefused"));
  const simulationId = store.record.activeSimulationId;
  const generation = simulationGeneration(store);
  await store.loadSimulationGeometryPreview();
  if (store.record.activeSimulationId !== simulationId || simulationGeneration(store) !== generation) return fail(store, selectionMessage("sourceChanged"));
  let answer: Json;
  try {
    answer = await resolveCadAssembly(store.projectId, { view_id: view.view_id, node_id: nodeId, intent: level === "domain" ? "material_domain" : "boundary_pick" }, simulationId ?? undefined);
  } catch (error) {
    return fail(store, errorText(error));
  }
  if (store.isDisposed || store.record.activeSimulationId !== simulationId || store.cad.cadAssembly?.view_id !== view.view_id) return fail(store, selectionMessage("changedDuringResolve"));
  const tags: number[] = answer?.kind === "direct_scope" ? answer.source_tags ?? [] : answer?.kind === "pick_seed" ? answer.allowed_source_tags ?? [] : [];
  if (tags.length === 0) return fail(store, selectionMessage("noMapping"));
  return runInAction(() => {
    const id = given?.id ?? addNamedSelection(store, level, String(node?.name ?? nodeId));
    const item = id ? catalogOf(store)?.items.find((i) => i.id === id) : undefined;
    if (!item) return fail(store, selectionMessage("cannotCreate"));
    updateNamedSelection(store, item.id, { members: mergeMembers(item.members, tags) });
    void store.selectItem(`selection-${item.id}`);
    return null;
  });
}

function fail(store: AuthoringHost, message: string): string {
  runInAction(() => (store.authoring.selectionsError = message));
  return message;
}

/**
 * A positive mesh size is kept (anything else clears it); with a mesh seed the
 * seeded rows of the local-size list are replaced by rows of the new size.
 */
export function setCadAssemblyMeshSize(store: MeshHost & CadAssemblyHost, size: number | null): void {
  store.cad.cadAssemblyMeshSize = typeof size === "number" && Number.isFinite(size) && size > 0 ? size : null;
  refreshSeededSizes(store);
}

export function refreshSeededSizes(store: MeshHost & CadAssemblyHost): void {
  const form = store.mesh.meshForm;
  if (!form) return;
  const size = store.cad.cadAssemblyMeshSize;
  const rows = size !== null && store.cad.cadAssemblyMeshSeed ? seedRows(store.cad.cadAssemblyMeshSeed, size) : [];
  const next = reseedLocalSizes(form.localSizesText, store.cad.cadAssemblySeededRows, rows);
  if (!next) return;
  store.cad.cadAssemblySeededRows = next.added;
  if (next.text !== form.localSizesText) store.mesh.setMeshGenerationListText("localSizesText", next.text);
}

/** Turns an assembly node into geometry for a use; "stale_generation" or "stale_pick_session" when the view or pick moved on. */
export async function prepareCadAssemblyUse(store: ProjectRecordHost & MeshHost & CadAssemblyHost & ViewportHost, nodeId: string, intent: "material_domain" | "boundary_pick" | "mesh_domain"): Promise<Json> {
  const viewId = store.cad.cadAssembly?.view_id;
  const session = store.viewport.viewportPickSession;
  const answer: Json = await resolveCadAssembly(store.projectId, { view_id: viewId, node_id: nodeId, intent }, store.cad.cadAssembly?.geometry?.simulation_id || undefined);
  if (store.isDisposed || store.cad.cadAssembly?.view_id !== viewId) throw new Error("stale_generation");
  if (intent !== "mesh_domain" && store.viewport.viewportPickSession !== session) throw new Error("stale_pick_session");
  runInAction(() => {
    if (answer?.kind === "pick_seed") store.cad.cadAssemblyBoundarySeed = [...(answer.allowed_source_tags ?? [])];
    if (answer?.kind === "mesh_seed") {
      store.cad.cadAssemblyMeshSeed = (answer.entities ?? []).map((e: Json) => ({ entity_dim: Number(e.entity_dim), source_tag: Number(e.source_tag) }));
      refreshSeededSizes(store);
    }
  });
  return answer;
}

/** Removes exactly the rows that seeding added; rows the user typed stay. */
export function removeSeededSizes(store: MeshHost & CadAssemblyHost): void {
  store.cad.cadAssemblyMeshSeed = null;
  store.cad.cadAssemblyMeshSize = null;
  refreshSeededSizes(store);
  store.cad.cadAssemblySeededRows = [];
}
