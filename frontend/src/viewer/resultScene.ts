// What the mesh and result viewport shows, worked out from the workspace
// store without the toolkit: the scene source and its kind, the units of the
// result fields, the playback transport and the colour legend.
import type { ResultDisplayState } from "../stores/resultDisplay";
import type { FieldDescriptor } from "./fieldDescriptors";
import { DEFAULT_COLOR_MAP } from "./colorMapChoices";
import type { SceneSource } from "./resourceLoader";

type Json = Record<string, any>;

/** The store fields the scene depends on. */
export interface SceneStore {
  projectId: string;
  viewport: { viewportMode: string; testVtkUrl: string | null; testVtkPath: string | null };
  resultVtuUrl: string | null;
  activeResultResourceVersion: string | null;
  activeResultArtifactId: string | null;
  jobs: {
    activeResultJobId: string | null;
    activeResultFieldIdentity: string | null;
    activeResultFieldAssociation: string | null;
    activeResultSeries: Json | null;
    resultFrames: Json[];
    resultFrameIndex: number;
    resultPlaybackActive: boolean;
    resultPlaybackSpeed: number;
    jobViews: Map<string, Json>;
    jobs: Json[];
  };
  resultDisplay: ResultDisplayState;
}

export type SceneKind = "empty" | "postprocess" | "result" | "geometry" | "mesh";

export const EMPTY_SOURCE: SceneSource = { kind: "empty" };

/** The scene source: a test file, the shown frame of the active result, else nothing. */
export function sceneSource(store: SceneStore): SceneSource {
  if (store.viewport.testVtkUrl) {
    return { kind: "job_result", mode: "scalar_result", url: store.viewport.testVtkUrl, label: "Test VTK", jobId: null, resourceVersion: null, artifactId: null };
  }
  if (store.viewport.viewportMode === "scalar_result" && store.resultVtuUrl) {
    return {
      kind: "job_result",
      mode: "scalar_result",
      url: store.resultVtuUrl,
      label: "Result",
      jobId: store.jobs.activeResultJobId,
      resourceVersion: store.activeResultResourceVersion,
      artifactId: store.activeResultArtifactId,
    };
  }
  return EMPTY_SOURCE;
}

export function sceneKind(source: SceneSource): SceneKind {
  if (source.kind === "empty") return "empty";
  if (source.kind === "job_result") return source.mode === "postprocess_result" ? "postprocess" : "result";
  return source.geometryPreview ? "geometry" : "mesh";
}

const plainName = (name: string) => name.replace(/^Mag_/, "").trim().toLowerCase();

/**
 * The unit of a field from the job's active result set: the unit of a field
 * series of that field (and location), else of a result-set field entry.
 */
export function fieldUnit(view: Json | null | undefined, field: Pick<FieldDescriptor, "arrayName" | "name" | "location">): string {
  const set = view?.active_result_set;
  if (!set) return "";
  const names = new Set([plainName(field.arrayName), plainName(field.name)]);
  const matches = (name: unknown, association: unknown) => typeof name === "string" && names.has(plainName(name)) && (!association || association === field.location);
  for (const series of set.series ?? []) {
    if (matches(series?.field_name, series?.field_association) && typeof series?.field_unit === "string" && series.field_unit) return series.field_unit;
  }
  for (const entry of set.fields ?? []) {
    if (matches(entry?.name, entry?.association) && typeof entry?.unit === "string" && entry.unit) return entry.unit;
  }
  return "";
}

/** Frame values: "—" when not finite, exponent form with 3 decimals below 0.001 and from 1e5, else 6 significant digits. */
export function formatFrameValue(value: unknown): string {
  const v = typeof value === "number" ? value : Number.NaN;
  if (!Number.isFinite(v)) return "—";
  const m = Math.abs(v);
  if (m > 0 && (m < 0.001 || m >= 1e5)) return v.toExponential(3);
  return String(Number(v.toPrecision(6)));
}

export interface TransportRecord {
  heading: string;
  position: string;
  frameCount: number;
  frameIndex: number;
  playing: boolean;
  speed: number;
  series: { id: string; label: string }[];
  activeSeriesId: string | null;
  frames: { index: number; label: string }[];
}

function parameterText(series: Json | null, frame: Json | undefined): string | null {
  const name = series?.parameter?.name ?? series?.parameter?.label;
  if (!name || frame?.parameter_value === undefined) return null;
  const unit = series?.parameter?.unit;
  return `${name} = ${formatFrameValue(frame.parameter_value)}${unit ? ` ${unit}` : ""}`;
}

/** The playback transport, for a job with two or more result frames. */
export function transportRecord(store: SceneStore): TransportRecord | null {
  const frames = store.jobs.resultFrames;
  if (frames.length < 2 || sceneSource(store).kind === "empty") return null;
  const series = store.jobs.activeResultSeries;
  const seriesFrames: Json[] = series?.frames ?? [];
  const index = Math.max(0, store.jobs.resultFrameIndex);
  const frameEntry = (i: number) => seriesFrames.find((f) => f?.resource?.resource_id === frames[i]?.resource_id);
  const position = `${index + 1} / ${frames.length}`;
  const view = store.jobs.activeResultJobId ? store.jobs.jobViews.get(store.jobs.activeResultJobId) : null;
  const allSeries: Json[] = (view?.active_result_set?.series ?? []).filter((s: Json) => s?.kind === "field_frames");
  return {
    heading: parameterText(series, frameEntry(index)) ?? position,
    position,
    frameCount: frames.length,
    frameIndex: index,
    playing: store.jobs.resultPlaybackActive,
    speed: store.jobs.resultPlaybackSpeed,
    series: allSeries.length > 1 ? allSeries.map((s) => ({ id: String(s.id), label: String(s.label || s.id) })) : [],
    activeSeriesId: series?.id ?? null,
    frames: frames.map((f, i) => ({ index: i, label: parameterText(series, frameEntry(i)) ?? (f?.label ? String(f.label) : `Frame ${i + 1}`) })),
  };
}

export interface LegendRecord {
  field: FieldDescriptor;
  range: [number, number];
  colormapId: string;
  logScale: boolean;
  component: number;
  smooth: boolean;
}

/** The colour legend of a scalar result with its field shown coloured. */
/**
 * The legend: a scalar result's coloured field; in the post-processing scene
 * the field the selected derived view is coloured by (Turbo, linear).
 */
export function legendRecord(display: ResultDisplayState, kind: SceneKind, overlay: { field: FieldDescriptor | null; range: [number, number] | null } | null = null): LegendRecord | null {
  if (kind === "postprocess") {
    if (!overlay?.field || !overlay.range) return null;
    return { field: overlay.field, range: overlay.range, colormapId: DEFAULT_COLOR_MAP, logScale: false, component: -1, smooth: false };
  }
  const field = display.selectedField;
  if (kind !== "result" || !display.hasData || !display.renderLayers.scalarField || !display.scalarColoring || !field) return null;
  return {
    field,
    range: display.colorRange,
    colormapId: display.colormapId,
    logScale: display.logScaleShown,
    component: field.dataType === "vector" ? display.resultFieldComponent : -1,
    smooth: display.smoothCellScalars,
  };
}

/** Frames to fetch ahead: during playback the next three (wrapping), else the previous and the next. */
export function prefetchFrames(frames: Json[], index: number, playing: boolean): Json[] {
  const n = frames.length;
  if (n < 2 || index < 0) return [];
  const steps = playing ? [1, 2, 3] : [-1, 1];
  const picked = new Map<number, Json>();
  for (const step of steps) {
    const i = (((index + step) % n) + n) % n;
    if (i !== index) picked.set(i, frames[i]);
  }
  return [...picked.values()];
}
