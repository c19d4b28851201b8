// The condition marker meshes of the shown mesh generation: its boundary,
// edge and point previews (those it names), loaded through the shared
// loader, each with the group index of its cells and the geometry its
// badges anchor on.
import { buildGroupIndex, type GroupIndex } from "./meshGroups";
import { cellCount, parsePolyData, type PolyData } from "./polyDataOps";
import { loadResource } from "./resourceLoader";
import { previewFileUrl, shownGeneration, type PreviewRole, type SceneStoreLike } from "./viewportScene";

export type MarkerRole = Exclude<PreviewRole, "result">;
export const MARKER_ROLES: MarkerRole[] = ["boundary", "edge", "point"];
export const MARKER_UNAVAILABLE = "Condition marker mesh is unavailable";

export interface MarkerMesh {
  index: GroupIndex;
  cellPoints(cell: number): number[];
  point(id: number): number[];
}

/** A data set's cells as a marker: its group index and point lookups. */
export function markerMesh(data: PolyData): MarkerMesh {
  const cellArrays = new Map<string, ArrayLike<number>>();
  for (const array of data.getCellData().getArrays()) if (array.getNumberOfComponents() === 1) cellArrays.set(array.getName(), array.getData());
  const index = buildGroupIndex({ cellArrays, vertCount: cellCount(data.getVerts()), lineCount: cellCount(data.getLines()), cellCount: data.getNumberOfCells() });
  const cells: number[][] = [];
  for (const array of [data.getVerts(), data.getLines(), data.getPolys()]) {
    const values = array?.getData() ?? [];
    for (let at = 0; at < values.length; at += values[at] + 1) cells.push(Array.from({ length: values[at] }, (_, k) => values[at + 1 + k]));
  }
  const points = data.getPoints().getData();
  return { index, cellPoints: (c) => cells[c] ?? [], point: (id) => [points[3 * id], points[3 * id + 1], points[3 * id + 2]] };
}

/** The marker previews the shown generation names, by role. */
export function markerUrls(store: SceneStoreLike): { role: MarkerRole; url: string }[] {
  const generation = shownGeneration(store);
  if (!generation || !store.record.activeSimulationId) return [];
  const out: { role: MarkerRole; url: string }[] = [];
  for (const role of MARKER_ROLES) {
    const url = previewFileUrl(store.projectId, store.record.activeSimulationId, generation, role);
    if (url) out.push({ role, url });
  }
  return out;
}

/** Loads the markers; a named marker that cannot be loaded fails the whole set. */
export async function loadMarkerMeshes(urls: readonly { role: MarkerRole; url: string }[], signal: AbortSignal, owner: string): Promise<Map<MarkerRole, MarkerMesh>> {
  const out = new Map<MarkerRole, MarkerMesh>();
  for (const { role, url } of urls) {
    let resource;
    try {
      resource = await loadResource({ kind: "project_mesh", mode: "mesh_preview", url, label: "Marker" }, signal, owner);
    } catch (error) {
      if (error instanceof Error && error.name === "AbortError") throw error;
      throw new Error(MARKER_UNAVAILABLE);
    }
    if (!resource) throw new Error(MARKER_UNAVAILABLE);
    try {
      out.set(role, markerMesh(parsePolyData(resource.data)));
    } catch {
      throw new Error(MARKER_UNAVAILABLE);
    }
  }
  return out;
}
