// The project-level CAD topology of the active geometry item and the facet
// references of the project mesh. Each answer is tied to what it was asked
// for (project, active library item and its generation; the active mesh
// generation) and dropped when that changed meanwhile; a failed read leaves
// null (the topology's error text is kept). Loaded on first use, in its own
// chunk; the store forwards to these.
import { runInAction } from "mobx";
import { errorText, isCancelled } from "../api/client";
import { getCadTopology, getProjectFacetRefs } from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import { cadTopologyKey } from "./projectRecordStore";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { MeshHost } from "./meshStore";
import type { LoadedCadTopology } from "./meshStore";
import { projectFacetRefsExist } from "./projectMeshFiles";

const tags = (list: unknown): number[] => (Array.isArray(list) ? list.map(Number).filter((n) => Number.isInteger(n) && n > 0) : []);

function adjacency(map: unknown): Record<string, number[]> {
  const out: Record<string, number[]> = {};
  if (!map || typeof map !== "object" || Array.isArray(map)) return out;
  for (const [key, list] of Object.entries(map as Record<string, unknown>)) out[key] = tags(list);
  return out;
}

/** The route's answer as lists of positive integer tags and maps of them; anything else is dropped. */
export function normalizeCadTopology(reply: Json): LoadedCadTopology {
  return {
    points: tags(reply?.points),
    curves: tags(reply?.curves),
    faces: tags(reply?.faces),
    volumes: tags(reply?.volumes),
    face_volumes: adjacency(reply?.face_volumes),
    face_curves: adjacency(reply?.face_curves),
    curve_points: adjacency(reply?.curve_points),
  };
}

const topologyLoads = new WeakMap<object, { key: string; promise: Promise<void> }>();

/**
 * Reads the CAD topology of the active geometry item unless it is held for
 * that item already (`force` reads it again); a read for the same item joins
 * the running one.
 */
export function loadCadTopology(store: ProjectRecordHost & MeshHost, force = false): Promise<void> {
  const key = cadTopologyKey(store);
  if (!key) {
    runInAction(() => store.mesh.installCadTopology("", null, null));
    return Promise.resolve();
  }
  const running = topologyLoads.get(store);
  if (running?.key === key) return running.promise;
  if (!force && store.mesh.publicCadTopology && store.mesh.publicCadTopology.key === key) return Promise.resolve();
  const promise: Promise<void> = (async () => {
    try {
      const reply = await getCadTopology(store.projectId, store.abortSignal);
      if (store.isDisposed || cadTopologyKey(store) !== key) return;
      runInAction(() => store.mesh.installCadTopology(key, normalizeCadTopology(reply), null));
    } catch (error) {
      if (store.isDisposed || isCancelled(error) || cadTopologyKey(store) !== key) return;
      runInAction(() => store.mesh.installCadTopology(key, null, errorText(error) || store.t("common.error")));
    }
  })();
  topologyLoads.set(store, { key, promise });
  void promise.then(() => {
    if (topologyLoads.get(store)?.promise === promise) topologyLoads.delete(store);
  });
  return promise;
}

/** The key of the facet references: the project and its active mesh generation. */
const facetKey = (store: ProjectRecordHost & MeshHost) => `${store.projectId}\n${store.record.activeSimulationId ?? ""}\n${store.mesh.projectAssets?.mesh?.active ?? ""}`;

/** Reads the facet references of the project mesh; null when it has none or they cannot be read. */
export async function loadFacetRefs(store: ProjectRecordHost & MeshHost): Promise<void> {
  if (!store.projectId) return;
  const key = facetKey(store);
  const exist = projectFacetRefsExist(store.mesh.projectAssets, store.record.projectFiles);
  const reply: Json = exist ? await getProjectFacetRefs(store.projectId, store.abortSignal).catch(() => null) : null;
  if (store.isDisposed || facetKey(store) !== key) return;
  runInAction(() => (store.mesh.facetRefs = reply && Array.isArray(reply.facet_refs) ? reply : null));
}

/** The distinct positive facet references, sorted. */
export const facetRefIds = (facetRefs: Json): number[] => [...new Set(tags(facetRefs?.facet_refs))].sort((a, b) => a - b);
