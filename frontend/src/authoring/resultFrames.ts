// The frames of a job's active result: its field series, the active series,
// the frame list and the resource the viewport loads.
import type { Json } from "./commandEngine";
import { isDoneJobStatus } from "./workflow";
import { fieldSeries } from "./treeNavigation";

export interface ActiveResult {
  job: Json;
  view: Json;
  seriesId: string | null;
  fieldIdentity: string | null;
  fieldAssociation: string | null;
}

const sameName = (a: unknown, b: unknown) => String(a ?? "").trim().toLowerCase() === String(b ?? "").trim().toLowerCase();

/** The field series of a job whose status is "DONE". */
export function jobFieldSeries(job: Json, view: Json): Json[] {
  return isDoneJobStatus(job?.status) ? fieldSeries(view) : [];
}

/** The chosen series, else the first of the remembered field, else the first. */
export function activeSeries(active: ActiveResult): Json {
  const all = jobFieldSeries(active.job, active.view);
  const chosen = all.find((s) => s?.id === active.seriesId);
  if (chosen) return chosen;
  if (active.fieldIdentity) {
    const byField = all.find((s) => sameName(s?.field_name, active.fieldIdentity) && (!active.fieldAssociation || s?.field_association === active.fieldAssociation));
    if (byField) return byField;
  }
  return all[0] ?? null;
}

/** Frame resources of the active series without repeated ids; else the canonical resource alone. */
export function resultFrames(active: ActiveResult): Json[] {
  const series = activeSeries(active);
  if (!series) {
    const canonical = active.view?.active_result_set?.canonical;
    return canonical ? [canonical] : [];
  }
  const seen = new Set<string>();
  const frames: Json[] = [];
  for (const frame of series.frames ?? []) {
    const resource = frame?.resource;
    const id = resource?.resource_id;
    if (!resource || seen.has(id)) continue;
    seen.add(id);
    frames.push(resource);
  }
  return frames;
}

/** The index of the shown frame, 0 when none is chosen, -1 without frames. */
export function frameIndex(frames: Json[], path: string | null): number {
  if (frames.length === 0) return -1;
  const index = frames.findIndex((f) => f?.resource_id === path);
  return index >= 0 ? index : 0;
}

/** The resource entry the viewport loads: the shown frame, else the canonical resource. */
export function shownResource(active: ActiveResult, path: string | null): Json {
  if (!isDoneJobStatus(active.job?.status)) return null;
  const frame = resultFrames(active).find((f) => f?.resource_id === path);
  return frame ?? active.view?.active_result_set?.canonical ?? null;
}
