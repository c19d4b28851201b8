// The CAD assembly of the project's relevant geometry: built or read from the
// backend, re-read while its tasks are processing, dropped when it answers for
// a geometry or simulation that is no longer current.
import { runInAction } from "mobx";
import { cancelCadAssemblyTask, ensureCadAssembly, getCadAssembly, refinementPreviewUrl } from "../api/routes";
import { errorText, isCancelled } from "../api/client";
import type { Json } from "../authoring/commandEngine";
import { removeSeededSizes } from "./namedSelectionOps";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { MeshHost } from "./meshStore";
import type { CadAssemblyHost } from "./cadAssemblyStore";
import type { ViewportHost } from "./viewportStore";

export const CAD_ASSEMBLY_REREAD_MS = 750;
const CAD_FILE = /\.(step|stp|brep|iges|igs)$/i;
const SIMULATION_GEOMETRY_ITEMS = new Set(["simulation-geometry", "mesh"]);
const SIMULATION_GEOMETRY_TYPES = new Set(["selection", "selections", "topology", "topology_group", "mesh"]);
const SCOPE_TARGETS = new Set(["material", "assignment"]);

const isCadFile = (item: Json) => [item?.original_name, item?.source_name, item?.name].some((n) => typeof n === "string" && CAD_FILE.test(n));

interface Relevant {
  item: Json;
  generation: string;
  simulationId: string | null;
}

/**
 * The geometry the assembly belongs to, or null when it is not a CAD file. A
 * material or assignment scope picks on the simulation's geometry, whose
 * topology links give the parts their uses.
 */
export function relevantCadGeometry(store: ProjectRecordHost & ViewportHost): Relevant | null {
  const items: Json[] = store.record.geometryLibrary?.items ?? [];
  const selected = store.selectedItem;
  const scopeTarget = SCOPE_TARGETS.has(String(store.viewport.viewportPickSession?.target?.kind ?? ""));
  const simulationSide = !!store.record.activeSimulationId && !!selected && (SIMULATION_GEOMETRY_ITEMS.has(selected.id) || SIMULATION_GEOMETRY_TYPES.has(selected.type) || scopeTarget);
  const id = simulationSide ? store.record.activeSimulation?.geometry?.geometry_id : store.record.geometryLibrary?.active_id;
  const item = items.find((i) => i?.id === id);
  if (!item) return null;
  if (!isCadFile(item)) return null;
  const generation = simulationSide ? store.record.activeSimulation?.geometry?.generation : (item.generation?.id ?? item.generation);
  return { item, generation: String(generation ?? ""), simulationId: simulationSide ? store.record.activeSimulationId : null };
}

const PREVIEW_FILE = "refinement_preview.vtk";

/**
 * The VTP address of the simulation geometry's preview, drawn by the CAD
 * viewport when there is no assembly view; null when the geometry's
 * generation lists no preview file.
 */
export function cadGeometryPreviewUrl(store: ProjectRecordHost): string | null {
  const geometry = store.record.activeSimulation?.geometry;
  if (!store.record.activeSimulationId || !geometry?.geometry_id || !geometry.generation) return null;
  const item = (store.record.geometryLibrary?.items ?? []).find((i: Json) => i?.id === geometry.geometry_id);
  if (!(item?.files ?? []).some((f: Json) => f?.name === PREVIEW_FILE)) return null;
  return `${refinementPreviewUrl(store.projectId, store.record.activeSimulationId, String(geometry.generation))}?format=vtp`;
}

/** Some geometry of the library is a CAD file, so the assembly viewport can be shown. */
export const hasCadGeometry = (store: ProjectRecordHost): boolean => (store.record.geometryLibrary?.items ?? []).some(isCadFile);

/**
 * The answer repeats the view held: same view id and the same fields besides
 * the nodes (which one view id fixes), with as many nodes.
 */
export function sameCadAssemblyView(held: Json, answer: Json): boolean {
  if (!held?.view_id || held.view_id !== answer?.view_id) return false;
  const keys = new Set([...Object.keys(held), ...Object.keys(answer)]);
  keys.delete("nodes");
  for (const key of keys) if (JSON.stringify(held[key]) !== JSON.stringify(answer[key])) return false;
  return Object.keys(held.nodes ?? {}).length === Object.keys(answer.nodes ?? {}).length;
}

// The answer text each view was parsed from.
const viewTexts = new WeakMap<object, string>();

/**
 * Decodes an assembly answer; a text equal to the one the held view was
 * parsed from gives the held view itself, without parsing again (a large
 * view's parse takes a good part of a second).
 */
export function decodeCadAssemblyView(held: Json): (text: string) => Json {
  return (text) => {
    if (held && typeof held === "object" && viewTexts.get(held) === text) return held;
    const view = JSON.parse(text);
    if (view && typeof view === "object") viewTexts.set(view, text);
    return view;
  };
}

const processing = (assembly: Json) => Object.values(assembly?.state ?? {}).some((s) => s === "processing");

export async function loadCadAssembly(store: ProjectRecordHost & CadAssemblyHost & ViewportHost, options: { ensure?: boolean } = {}): Promise<void> {
  const relevant = relevantCadGeometry(store);
  const load = store.cad.nextCadAssemblyLoad();
  if (!relevant) {
    runInAction(() => store.cad.clearCadAssembly());
    return;
  }
  const current = () => !store.isDisposed && store.cad.cadAssemblyLoadNumber === load && sameGeometry(relevantCadGeometry(store), relevant);
  try {
    const simulationId = relevant.simulationId ?? undefined;
    const decode = decodeCadAssemblyView(store.cad.cadAssembly);
    const assembly: Json = options.ensure ? await ensureCadAssembly(store.projectId, simulationId, undefined, decode) : await getCadAssembly(store.projectId, simulationId, undefined, decode);
    if (!current()) return;
    // An unchanged view keeps the object held, so nothing drawn from it runs again.
    const unchanged = sameCadAssemblyView(store.cad.cadAssembly, assembly);
    runInAction(() => {
      store.cad.cadAssemblyError = null;
      if (unchanged) return;
      const before = store.cad.cadAssembly?.geometry;
      const after = assembly?.geometry;
      if (before && (before.geometry_item_id !== after?.geometry_item_id || before.generation_id !== after?.generation_id || before.simulation_id !== after?.simulation_id)) {
        store.cad.hiddenCadAssemblyNodeIDs.clear();
        store.cad.selectedCadAssemblyNodeID = null;
      }
      store.cad.cadAssembly = assembly;
    });
    if (processing(assembly)) store.scheduleCadAssemblyReread(load, () => void (current() && loadCadAssembly(store)));
  } catch (error) {
    if (!current() || isCancelled(error)) return;
    runInAction(() => (store.cad.cadAssemblyError = errorText(error)));
  }
}

const sameGeometry = (a: Relevant | null, b: Relevant) => !!a && a.item.id === b.item.id && a.generation === b.generation && a.simulationId === b.simulationId;

/** Forgets the assembly and cancels its running task; the outcome of the cancel is ignored. */
export function resetCadAssembly(store: ProjectRecordHost & MeshHost & CadAssemblyHost): void {
  store.cad.nextCadAssemblyLoad();
  const taskId = store.cad.cadAssembly?.task_id;
  store.cad.clearCadAssembly();
  store.cad.cadAssemblyBoundarySeed = null;
  store.cad.cadAssemblyFocusRequest = null;
  removeSeededSizes(store);
  if (typeof taskId === "string" && taskId) void cancelCadAssemblyTask(store.projectId, taskId).catch(() => {});
}
