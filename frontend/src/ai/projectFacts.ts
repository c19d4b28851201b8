// What the assistant's project context adds to the study: a summary of the
// prepared geometry's entities and the tail of a job's solver log. Loaded
// with the first project whose context needs them.
import { reaction, runInAction } from "mobx";
import { readTextResource, solverLogArtifact } from "../api/client";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import type { LoadedCadTopology } from "../stores/meshStore";
import { contextJob, type BackgroundFacts } from "./contextFacts";

type Json = any;

/** The lines of the solver log tail kept for the assistant. */
export const LOG_TAIL_LINES = 200;

const positiveIds = (list: unknown): number[] => (Array.isArray(list) ? list.map(Number).filter((n) => Number.isInteger(n) && n > 0) : []);

/**
 * The geometry entity summary: the positive facet references of the mesh and
 * the CAD faces that bound exactly one volume, and the CAD volumes; none when
 * both are empty. The CAD entities come from the project's CAD topology, else
 * from the simulation's prepared topology. The facet references are those of
 * the project mesh and those of the active mesh generation's information (a
 * simulation's own mesh has only the latter).
 */
export function geometrySummary(
  prepared: Json,
  cad: LoadedCadTopology | null = null,
  facetRefs: Json = null,
  meshInfo: Json = null,
): { boundary_geo_ids: number[]; volume_geo_ids: number[] } | undefined {
  const faceVolumes: Json = cad?.face_volumes ?? prepared?.topology?.face_volumes ?? {};
  const faces = positiveIds(cad ? cad.faces : prepared?.entities?.faces).filter((face) => positiveIds(faceVolumes[String(face)]).length === 1);
  const references = [...positiveIds(facetRefs?.facet_refs), ...positiveIds(meshInfo?.facet_refs)];
  const boundary = [...new Set([...references, ...faces])].sort((a, b) => a - b);
  const volumes = [...new Set(positiveIds(cad ? cad.volumes : prepared?.entities?.volumes))].sort((a, b) => a - b);
  return boundary.length || volumes.length ? { boundary_geo_ids: boundary, volume_geo_ids: volumes } : undefined;
}

/** The last lines of a solver log (CR LF and CR become LF; a trailing empty line is dropped). */
export async function readLogTail(url: string, signal: AbortSignal): Promise<string[]> {
  const lines = (await readTextResource(url, "solver.log", signal)).replace(/\r\n?/g, "\n").split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return lines.slice(-LOG_TAIL_LINES);
}

/**
 * Keeps the facts up to date: the context job's log tail, read while the
 * panel is open, once per job, log and status (a failed read leaves the job's
 * own lines); the summary of each prepared topology. Returns the stop.
 */
export function followProjectFacts(store: ProjectDetailStore, panelOpen: () => boolean, facts: BackgroundFacts): () => void {
  const read = new Set<string>();
  let reading: AbortController | null = null;
  const stopLog = reaction(
    () => {
      const job: Json = panelOpen() ? contextJob(store) : null;
      const url = job ? solverLogArtifact(store.jobs.jobViews.get(String(job.job_id)))?.url : null;
      return job && url ? `${job.job_id}\n${url}\n${job.status}` : null;
    },
    (key) => {
      reading?.abort();
      reading = null;
      if (!key || read.has(key)) return;
      const [jobId, url] = key.split("\n");
      const controller = (reading = new AbortController());
      readLogTail(url, controller.signal).then(
        (lines) => {
          if (controller.signal.aborted) return;
          read.add(key);
          runInAction(() => facts.logs.set(jobId, lines));
        },
        () => undefined,
      );
    },
    { fireImmediately: true },
  );
  // The CAD topology and the facet references are read once the panel opens.
  const stopReads = reaction(
    () => panelOpen(),
    (open) => {
      if (!open) return;
      void store.loadCadTopology();
      void store.loadFacetRefs();
    },
    { fireImmediately: true },
  );
  const stopGeometry = reaction(
    () => ({ prepared: store.meshRefinementTopology, cad: store.cadTopology, facetRefs: store.mesh.facetRefs, meshInfo: store.mesh.meshInfo }),
    ({ prepared, cad, facetRefs, meshInfo }) => {
      const summary = geometrySummary(prepared, cad, facetRefs, meshInfo);
      if (prepared || cad || facetRefs || meshInfo) runInAction(() => (facts.geometry = { topology: prepared, summary }));
    },
    { fireImmediately: true },
  );
  return () => {
    stopLog();
    stopGeometry();
    stopReads();
    reading?.abort();
  };
}
