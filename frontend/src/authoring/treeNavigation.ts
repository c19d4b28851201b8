// What navigating the project tree decides, as pure functions of the tree and
// the job views: the series and frame a result activation lands on, and the
// 3-D overlay a job file node draws.
import type { Json } from "./commandEngine";
import { walkNodes, type TreeNode } from "./projectTree";

export interface ResultField {
  identity?: string | null;
  association?: string | null;
  seriesId?: string | null;
}

export interface ResultActivation {
  seriesId: string | null;
  path: string | null;
  /** Present only when a field was given (null included). */
  fieldIdentity?: string | null;
  fieldAssociation?: string | null;
}

const blankless = (v: unknown): string | null => (typeof v === "string" && v.trim() ? v : null);
const sameName = (a: unknown, b: unknown) => String(a ?? "").trim().toLowerCase() === String(b ?? "").trim().toLowerCase();

/** The field-frames series of a job view's active result set. */
export function fieldSeries(view: Json): Json[] {
  const series = view?.active_result_set?.series;
  return Array.isArray(series) ? series.filter((s: Json) => s?.kind === "field_frames") : [];
}

function seriesMatches(series: Json, field: ResultField): boolean {
  if (!sameName(series?.field_name, field.identity)) return false;
  return !field.association || series?.field_association === field.association;
}

/**
 * Where activating a job's result lands. `field` undefined keeps the field,
 * null lets the series decide.
 */
export function resolveResultActivation(view: Json, currentSeriesId: string | null, path: string | null | undefined, field: ResultField | null | undefined): ResultActivation {
  const all = fieldSeries(view);
  const current = all.find((s) => s?.id === currentSeriesId) ?? null;
  let series: Json = null;
  if (field?.seriesId) series = all.find((s) => s?.id === field.seriesId) ?? null;
  else if (field) series = current && seriesMatches(current, field) ? current : (all.find((s) => seriesMatches(s, field)) ?? null);
  else series = current ?? all[0] ?? null;
  const frames: Json[] = Array.isArray(series?.frames) ? series.frames : [];
  const frame = frames.find((f) => f?.resource?.resource_id === path) ?? frames[0] ?? null;
  const canonical = view?.active_result_set?.canonical?.resource_id ?? null;
  const out: ResultActivation = {
    seriesId: series?.id ?? null,
    path: frame?.resource?.resource_id ?? blankless(path) ?? canonical ?? null,
  };
  if (field !== undefined) {
    out.fieldIdentity = blankless(field?.identity) ?? blankless(series?.field_name) ?? null;
    out.fieldAssociation = blankless(field?.association) ?? blankless(series?.field_association) ?? null;
  }
  return out;
}

export interface OverlayArtifact {
  jobId: string;
  path: string;
  url: string;
  label: string;
  kind: string;
  renderRole: "overlay_3d";
  overlayKind: "slice" | "streamlines";
  presentationKey: string;
  presentation: Json;
  volumeGlyphs: boolean;
  version: string | null;
  artifactId: string | null;
}

const OVERLAY_KINDS: Record<string, "slice" | "streamlines"> = {
  slice: "slice",
  clip: "slice",
  contour: "slice",
  streamline: "streamlines",
  streamlines: "streamlines",
};

/** The 3-D overlay of a job file node, or null. */
export function overlayArtifactOf(node: TreeNode | null, fallbackJobId: string | null, presentations: ReadonlyMap<string, Json>): OverlayArtifact | null {
  if (!node || node.type !== "job_file") return null;
  const d = node.data ?? {};
  const resourceId = blankless(d.resourceId);
  const jobId = blankless(d.jobId) ?? fallbackJobId;
  if (!resourceId || !jobId) return null;
  const url = blankless(d.renderUrl);
  const format = String(d.resourceFormat ?? "").toLowerCase();
  const kind = String(d.artifactKind ?? "");
  const overlayKind = OVERLAY_KINDS[kind];
  if (!url || (format !== "vtp" && format !== "vtk") || !overlayKind) return null;
  const presentationKey = `${jobId}:${blankless(d.filterId) ?? blankless(d.artifactRole) ?? resourceId}`;
  return {
    jobId,
    path: resourceId,
    url,
    label: node.label,
    kind,
    renderRole: "overlay_3d",
    overlayKind,
    presentationKey,
    presentation: presentations.get(presentationKey) ?? null,
    volumeGlyphs: kind === "clip" && String(d.artifactRole ?? "").endsWith(".vtu"),
    version: blankless(d.resourceVersion),
    artifactId: blankless(d.artifactId),
  };
}

/** The first artifact node of the kinds (of the job when given), preferring the filter id. */
export function firstArtifactNode(tree: readonly TreeNode[], kinds: readonly string[], jobId?: string | null, filterId?: string | null): TreeNode | null {
  if (kinds.length === 0) return null;
  const candidates: TreeNode[] = [];
  walkNodes(tree, (n) => {
    if (!kinds.includes(String(n.data?.artifactKind ?? ""))) return;
    if (jobId && n.data?.jobId !== jobId) return;
    candidates.push(n);
  });
  return (filterId ? candidates.find((n) => n.data?.filterId === filterId) : undefined) ?? candidates[0] ?? null;
}
