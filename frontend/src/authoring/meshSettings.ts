// The mesh generation form of a simulation and its stored record
// (`mesh_settings`), which travels with every authoring save: how a record
// read back refills the form, and the record a form gives.
import type { Json } from "./commandEngine";

export interface MeshForm {
  name: string;
  sizingMode: "auto" | "manual";
  sizePreset: string;
  outputFormat: string;
  manualGlobalSize: number | null;
  minSize: number | null;
  elementOrder: number;
  extendFromBoundary: boolean;
  optimize: boolean;
  recombineAll: boolean;
  optimizeNetgen: boolean;
  saveAll: boolean;
  /** Size, algorithm, smoothing and curvature fields: none until chosen. */
  maxSize: number | null;
  algorithm2D: number | null;
  algorithm3D: number | null;
  smoothing: number | null;
  curvature: number | null;
  localSizesText: string;
  distanceRefinementsText: string;
  boundaryLayersText: string;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const flag = (v: unknown, fallback: boolean): boolean => (typeof v === "boolean" ? v : fallback);

/** A draft text, else the request's list as indented JSON, else empty. */
function listText(draft: unknown, list: unknown): string {
  if (typeof draft === "string") return draft;
  return Array.isArray(list) ? JSON.stringify(list, null, 2) : "";
}

export function meshFormFromSettings(record: Json): MeshForm {
  const request = record?.request ?? {};
  const draft = record?.draft ?? {};
  const globalSize = num(request.global_size);
  const mode = request.sizing_mode === "manual" || request.sizing_mode === "auto" ? request.sizing_mode : globalSize !== null ? "manual" : "auto";
  return {
    name: text(record?.name) ?? "",
    sizingMode: mode,
    sizePreset: text(request.size_preset) || "standard",
    outputFormat: text(request.output_format) || "vtk",
    manualGlobalSize: num(draft.manual_global_size) ?? globalSize,
    minSize: num(request.min_size),
    elementOrder: num(request.element_order) ?? 1,
    extendFromBoundary: flag(request.extend_from_boundary, true),
    optimize: flag(request.optimize, true),
    recombineAll: flag(request.recombine_all, false),
    optimizeNetgen: flag(request.optimize_netgen, false),
    saveAll: flag(request.save_all, false),
    maxSize: null,
    algorithm2D: null,
    algorithm3D: null,
    smoothing: null,
    curvature: null,
    localSizesText: listText(draft.local_sizes_text, request.local_sizes),
    distanceRefinementsText: listText(draft.distance_refinements_text, request.distance_refinements),
    boundaryLayersText: listText(draft.boundary_layers_text, request.boundary_layers),
  };
}

/** The record saved with the authoring; the global size only in manual sizing. */
export function meshSettingsFromForm(form: MeshForm, modelDimension: number): Json {
  const request: Json = {
    sizing_mode: form.sizingMode,
    size_preset: form.sizePreset,
    mesh_dimension: modelDimension,
    output_format: form.outputFormat,
  };
  if (form.sizingMode === "manual" && form.manualGlobalSize !== null) request.global_size = form.manualGlobalSize;
  if (form.minSize !== null) request.min_size = form.minSize;
  return {
    name: form.name,
    request,
    draft: {
      manual_global_size: form.manualGlobalSize,
      local_sizes_text: form.localSizesText,
      distance_refinements_text: form.distanceRefinementsText,
      boundary_layers_text: form.boundaryLayersText,
    },
  };
}
