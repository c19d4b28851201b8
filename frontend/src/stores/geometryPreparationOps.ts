// The prepared geometry of the active simulation: its geometry information
// (the topology the rule editor picks from) and, while that loads, the
// backend's preparation progress, polled 250 ms after the start and then
// every second. The poll ends with the load, a switch of simulation or
// geometry generation, or the store's disposal; answers for a key that is
// no longer current are dropped.
import { runInAction } from "mobx";
import { errorText, isCancelled } from "../api/client";
import { getGeometryPreparation, getSimulationGeometryInfo } from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import { initialiseSelectionCatalog } from "./namedSelectionOps";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";

export const PREPARATION_FIRST_POLL_MS = 250;
export const PREPARATION_POLL_MS = 1000;
export const PREVIEW_MISMATCH = "Geometry preview does not match the simulation source.";

const timers = new WeakMap<object, ReturnType<typeof setTimeout>>();

/** The simulation, geometry item and generation the preview is of; null without geometry. */
export function geometryPreviewKey(store: ProjectRecordHost): string | null {
  const geometry = store.record.activeSimulation?.geometry;
  if (!store.record.activeSimulationId || !geometry?.generation) return null;
  return `${store.record.activeSimulationId}|${geometry.geometry_id ?? ""}|${geometry.generation}`;
}

const current = (store: ProjectRecordHost & MeshHost, key: string) => !store.isDisposed && store.mesh.simulationGeometryPreview?.key === key;
const loading = (store: ProjectRecordHost & MeshHost, key: string) => current(store, key) && store.mesh.simulationGeometryPreview?.state === "loading";

export function stopPreparationPoll(store: object): void {
  const timer = timers.get(store);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(store);
}

/** A progress record counts when it is of this source and generation and says more than "waiting". */
export function takesProgress(progress: Json, sourceName: string, generation: string): boolean {
  if (progress?.generated_from !== sourceName || progress?.geometry_generation_id !== generation) return false;
  return progress?.stage !== "waiting" || !!progress?.mesh_size_presets;
}

function schedulePoll(store: ProjectRecordHost & MeshHost, key: string, simulationId: string, geometry: Json, delay: number): void {
  stopPreparationPoll(store);
  timers.set(
    store,
    setTimeout(async () => {
      timers.delete(store);
      if (!loading(store, key)) return;
      const progress = await getGeometryPreparation(store.projectId, simulationId).catch(() => null);
      runInAction(() => {
        if (!loading(store, key)) return;
        if (takesProgress(progress, String(geometry.source_name ?? ""), String(geometry.generation))) store.mesh.simulationGeometryPreview = { ...store.mesh.simulationGeometryPreview!, progress };
        schedulePoll(store, key, simulationId, geometry, PREPARATION_POLL_MS);
      });
    }, delay),
  );
}

/** Loads the active simulation's geometry preview; a ready or failed one is kept unless forced. */
export async function loadSimulationGeometryPreview(store: ProjectRecordHost & AuthoringHost & MeshHost, force = false): Promise<void> {
  const key = geometryPreviewKey(store);
  const previous = store.mesh.simulationGeometryPreview;
  if (!key || (previous?.key === key && (previous.state === "loading" || !force))) return;
  const simulationId = store.record.activeSimulationId!;
  const geometry = store.record.activeSimulation.geometry;
  store.mesh.simulationGeometryPreview = { key, state: "loading", progress: null, topology: null, error: null };
  schedulePoll(store, key, simulationId, geometry, PREPARATION_FIRST_POLL_MS);
  try {
    const info = await getSimulationGeometryInfo(store.projectId, simulationId);
    runInAction(() => {
      if (!current(store, key)) return;
      const matches = info?.generated_from === geometry.source_name && info?.geometry_generation_id === geometry.generation;
      store.mesh.simulationGeometryPreview = matches
        ? { ...store.mesh.simulationGeometryPreview!, state: "ready", topology: info, error: null }
        : { ...store.mesh.simulationGeometryPreview!, state: "failed", error: PREVIEW_MISMATCH };
      if (matches) initialiseSelectionCatalog(store, info);
      store.buildTree();
    });
  } catch (error) {
    runInAction(() => {
      if (!current(store, key)) return;
      const message = (!isCancelled(error) && errorText(error)) || store.t("common.error");
      store.mesh.simulationGeometryPreview = { ...store.mesh.simulationGeometryPreview!, state: "failed", error: message };
    });
  } finally {
    // A newer load owns the poll when the key has changed meanwhile.
    if (current(store, key)) stopPreparationPoll(store);
  }
}

/** Drops the preview (switch of simulation or geometry). */
export function resetSimulationGeometryPreview(store: MeshHost): void {
  stopPreparationPoll(store);
  store.mesh.simulationGeometryPreview = null;
}
