// Mesh generation on the client: which files are geometry or mesh input, the
// refinement lists the user edits as JSON, the request a generation sends,
// the mesher's error texts and a task's states as user messages, and the
// sizing summary of the mesh panel.
import type { Json } from "./commandEngine";
import type { MeshForm } from "./meshSettings";
import type { Translator } from "../i18n/translate";
import { shownText } from "./checkTexts";

const GEOMETRY_EXTENSIONS = [".step", ".stp", ".iges", ".igs", ".brep"];
export const MESH_EXTENSIONS = [".prbmsh", ".unv", ".inp", ".msh", ".vol", ".mesh", ".neu", ".vtk", ".vtu", ".stl", ".nas", ".bdf", ".mphtxt"];

export function isGeometryFileName(name: string): boolean {
  const lower = name.toLowerCase();
  return GEOMETRY_EXTENSIONS.some((ext) => lower.endsWith(ext));
}

/** A project file that is mesh input; our own preview and result files are not. */
export function isMeshInputName(name: string): boolean {
  const lower = name.toLowerCase();
  if (lower === "mesh_result.vtk" || lower === "mesh_boundary.vtk") return false;
  if (lower.endsWith(".vtp") || lower.endsWith(".kor_mesh.json") || lower.endsWith("_preview.vtk")) return false;
  return MESH_EXTENSIONS.some((ext) => lower.endsWith(ext));
}

// --- refinement lists --------------------------------------------------------------

/** An empty text is no list; text that is not a valid list is "invalid". */
export type ParsedList = { kind: "none" } | { kind: "invalid" } | { kind: "list"; items: Json[] };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const positive = (v: unknown): v is number => finite(v) && v > 0;
const isInt = (v: unknown, min: number, max = Infinity): boolean => Number.isInteger(v) && (v as number) >= min && (v as number) <= max;
const positiveIds = (v: unknown): boolean => Array.isArray(v) && v.every((id) => isInt(id, 1));
const nonEmptyIds = (v: unknown): boolean => Array.isArray(v) && v.length > 0 && positiveIds(v);
/** Carried CAD entities come with the text of their geometry generation. */
const cadRefsValid = (item: Record<string, unknown>): boolean =>
  item.cad_entities === undefined || (Array.isArray(item.cad_entities) && typeof item.cad_generation === "string");

function parseList(text: string, valid: (item: Record<string, unknown>) => boolean): ParsedList {
  if (!text.trim()) return { kind: "none" };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { kind: "invalid" };
  }
  if (!Array.isArray(value) || !value.every((item) => isObject(item) && valid(item))) return { kind: "invalid" };
  return { kind: "list", items: value as Json[] };
}

export const parseLocalSizes = (text: string): ParsedList =>
  parseList(text, (r) => isInt(r.entity_dim, 0, 3) && nonEmptyIds(r.entity_ids) && positive(r.size) && cadRefsValid(r));

export const parseDistanceRefinements = (text: string): ParsedList =>
  parseList(
    text,
    (r) =>
      isInt(r.entity_dim, 0, 2) &&
      nonEmptyIds(r.entity_ids) &&
      positive(r.size_min) &&
      finite(r.size_max) && r.size_max >= r.size_min &&
      finite(r.dist_min) && r.dist_min >= 0 &&
      finite(r.dist_max) && r.dist_max > r.dist_min &&
      (r.sampling === undefined || isInt(r.sampling, 0)) &&
      cadRefsValid(r),
  );

export const parseBoundaryLayers = (text: string): ParsedList =>
  parseList(text, (r) => {
    const curves = r.curves_list, edges = r.edges_list;
    if (curves === undefined && edges === undefined) return false;
    if ((curves !== undefined && !positiveIds(curves)) || (edges !== undefined && !positiveIds(edges))) return false;
    const someIds = (Array.isArray(curves) && curves.length > 0) || (Array.isArray(edges) && edges.length > 0);
    return (
      someIds &&
      positive(r.hwall_n) &&
      positive(r.thickness) &&
      (r.hfar === undefined || positive(r.hfar)) &&
      (r.ratio === undefined || positive(r.ratio)) &&
      (r.quads === undefined || typeof r.quads === "boolean")
    );
  });

// --- the request ---------------------------------------------------------------------

export const CAD_GENERATION_MISMATCH = "局部加密引用属于其他几何版本，请重新选择。";

export type MeshRequestOutcome = { ok: true; request: Json } | { ok: false; message: string; markFailed: boolean };

/**
 * The generation request of a form, its lists parsed; refinements carrying CAD
 * entities must all belong to the simulation's geometry generation.
 */
export function buildMeshRequest(form: MeshForm, dimension: number, geometryGeneration: string | null, t: Translator): MeshRequestOutcome {
  const local = parseLocalSizes(form.localSizesText);
  if (local.kind === "invalid") return { ok: false, message: t("projectDetail.properties.meshGenerationLocalSizesInvalid"), markFailed: false };
  const distance = parseDistanceRefinements(form.distanceRefinementsText);
  if (distance.kind === "invalid") return { ok: false, message: t("projectDetail.properties.meshGenerationDistanceRefinementsInvalid"), markFailed: true };
  const layers = parseBoundaryLayers(form.boundaryLayersText);
  if (layers.kind === "invalid") return { ok: false, message: t("projectDetail.properties.meshGenerationBoundaryLayersInvalid"), markFailed: false };
  const request: Json = {
    sizing_mode: form.sizingMode,
    size_preset: form.sizePreset,
    output_format: form.outputFormat,
    mesh_dimension: dimension,
  };
  if (form.sizingMode === "manual" && form.manualGlobalSize !== null) request.global_size = form.manualGlobalSize;
  const optional: [string, unknown][] = [
    ["min_size", form.minSize],
    ["max_size", form.maxSize],
    ["mesh_algorithm_2d", form.algorithm2D],
    ["mesh_algorithm_3d", form.algorithm3D],
  ];
  for (const [key, value] of optional) if (value !== null && value !== undefined) request[key] = value;
  request.element_order = form.elementOrder;
  if (form.smoothing !== null) request.smoothing = form.smoothing;
  if (form.curvature !== null) request.curvature_elements = form.curvature;
  request.extend_from_boundary = form.extendFromBoundary;
  request.recombine_all = form.recombineAll;
  request.optimize = form.optimize;
  request.optimize_netgen = form.optimizeNetgen;
  request.save_all = form.saveAll;
  if (local.kind === "list") request.local_sizes = local.items;
  if (distance.kind === "list") request.distance_refinements = distance.items;
  if (layers.kind === "list") request.boundary_layers = layers.items;
  const carrying = [...(local.kind === "list" ? local.items : []), ...(distance.kind === "list" ? distance.items : [])].filter(
    (item) => Array.isArray(item?.cad_entities),
  );
  if (carrying.length > 0) {
    if (!geometryGeneration || carrying.some((item) => item.cad_generation !== geometryGeneration)) {
      return { ok: false, message: shownText(CAD_GENERATION_MISMATCH), markFailed: true };
    }
    request.cad_generation = geometryGeneration;
  }
  // The backend meshes CAD-bound, first-order, keeping only the domain elements.
  request.binding_mode = "cad_bound";
  request.element_order = 1;
  request.save_all = false;
  return { ok: true, request };
}

// --- mesher messages -----------------------------------------------------------------

type DriverFamily = "gmsh" | "netgen" | "other";
export const driverFamily = (driver: unknown): DriverFamily => {
  const d = String(driver ?? "").trim().toLowerCase();
  return d.startsWith("gmsh") ? "gmsh" : d.startsWith("netgen") ? "netgen" : "other";
};

/** A mesher error as the user reads it; the first rule that matches wins. */
export function translateMesherError(message: string, driver: unknown, t: Translator): string {
  const lower = message.toLowerCase();
  const family = driverFamily(driver);
  const by = (gmsh: string, netgen: string, other: string) =>
    t(`projectDetail.properties.${family === "gmsh" ? gmsh : family === "netgen" ? netgen : other}`, { message });
  if (lower.includes("mesher not configured") || lower.includes("mesher command not configured")) {
    return by("gmshNotConfigured", "netgenNotConfigured", "mesherNotConfigured");
  }
  if (lower.includes("mesher command not found")) return by("gmshNotFound", "netgenNotFound", "mesherNotFound");
  if (lower.includes("unsupported netgen mesher driver")) return t("projectDetail.properties.netgenUnsupportedDriver");
  if (lower.includes("unsupported mesher driver")) return t("projectDetail.properties.mesherHealthUnsupportedDriverMessage");
  const gmshTimeout = lower.includes("gmsh mesher timed out") || lower.includes("gmsh geometry preview timed out");
  if (gmshTimeout || (lower.includes("mesher timed out") && family === "gmsh")) return t("projectDetail.properties.gmshTimeout");
  if (lower.includes("netgen mesher timed out") || (lower.includes("mesher timed out") && family === "netgen")) return t("projectDetail.properties.netgenTimeout");
  if (lower.includes("mesher timed out")) return t("projectDetail.properties.mesherTimeout");
  const gmshFailed = lower.includes("gmsh mesher failed") || lower.includes("gmsh geometry preview failed");
  if (gmshFailed || (lower.includes("mesher failed") && family === "gmsh")) return t("projectDetail.properties.gmshFailed", { message });
  if (lower.includes("netgen mesher failed") || (lower.includes("mesher failed") && family === "netgen")) return t("projectDetail.properties.netgenFailed", { message });
  if (lower.includes("mesher failed")) return t("projectDetail.properties.mesherFailed", { message });
  return message;
}

const STAGE_TEXTS: Record<string, string> = {
  preparing_geometry: "正在检查网格几何…",
  resolving_cad_references: "正在映射区域与加密对象…",
  meshing: "正在划分网格…",
};

/** What one read of a mesh task means for the follower. */
export type TaskStep =
  | { kind: "running"; message: string | null }
  | { kind: "done" }
  | { kind: "ended"; message: string; failed: boolean };

export function meshTaskStep(task: Json, driver: unknown, t: Translator): TaskStep {
  const status = String(task?.status ?? "").toUpperCase();
  if (status === "DONE") return { kind: "done" };
  if (status === "FAILED" || status === "CANCELED") {
    const reason = String(task?.reason_code ?? task?.reasonCode ?? "");
    const error = typeof task?.error === "string" && task.error ? task.error : "";
    const translated = error ? translateMesherError(error, driver, t) : "";
    const generic = t("projectDetail.properties.netgenFailedGeneric");
    const message =
      reason === "MESHER_FAILED" ? translated || generic
      : reason === "CANCELLED_BY_USER" ? t("projectDetail.properties.meshGenerationCancelled")
      : reason === "VALIDATION_FAILED" ? t("projectDetail.properties.meshGenerationValidationFailed")
      : reason === "RESOURCE_UNAVAILABLE" ? t("projectDetail.properties.meshGenerationResourceUnavailable")
      : translated || generic;
    // A user's cancellation is no failure, whichever status carries it.
    return { kind: "ended", message, failed: status === "FAILED" && reason !== "CANCELLED_BY_USER" };
  }
  const stage = typeof task?.stage === "string" ? STAGE_TEXTS[task.stage] ?? null : null;
  return { kind: "running", message: status === "RUNNING" && stage ? shownText(stage) : null };
}

// --- the mesher's health -------------------------------------------------------------

export interface MesherStatus {
  usable: boolean;
  message: string | null;
  driverLabel: string;
}

/** Meshes are generated with Gmsh only; any other state explains itself. */
export function mesherStatus(entry: Json, t: Translator): MesherStatus {
  const driver = String(entry?.driver ?? "").trim().toLowerCase();
  const family = driverFamily(driver);
  const driverLabel = family === "gmsh" ? "Gmsh" : family === "netgen" ? "Netgen" : String(entry?.driver ?? "");
  const gmsh = driver === "gmsh-file" || driver === "gmsh";
  if (entry?.ok === true && gmsh) return { usable: true, message: null, driverLabel };
  if (entry?.ok === true) return { usable: false, message: t("mesh.gmshRequired"), driverLabel };
  const text = typeof entry?.message === "string" ? entry.message : "";
  const lower = text.toLowerCase();
  const message = !text ? t("projectDetail.properties.mesherNotConfigured")
    : lower.includes("mesher command not configured") ? t(family === "gmsh" ? "projectDetail.properties.gmshNotConfigured" : "projectDetail.properties.netgenHealthNotConfiguredMessage")
    : lower.includes("mesher command not found") ? t(family === "gmsh" ? "projectDetail.properties.gmshNotFound" : "projectDetail.properties.netgenHealthNotFoundMessage")
    : lower.includes("unsupported netgen mesher driver") ? t("projectDetail.properties.netgenHealthUnsupportedDriverMessage")
    : lower.includes("unsupported mesher driver") ? t("projectDetail.properties.mesherHealthUnsupportedDriverMessage")
    : text;
  return { usable: false, message, driverLabel };
}

// --- sizing --------------------------------------------------------------------------

export interface SizingSummary {
  global: number;
  minimum: number;
  maximum: number;
  reference: number;
  valid: boolean;
}

/** The sizes a generation would use; null without a positive global size. */
export function sizingSummary(form: MeshForm, presets: Json): SizingSummary | null {
  const auto = form.sizingMode === "auto";
  const preset = presets?.[form.sizePreset] ?? null;
  const global = auto ? Number(preset?.global_size) : (form.manualGlobalSize ?? NaN);
  if (!(global > 0)) return null;
  const sizes: number[] = [auto ? 0 : global];
  const local = parseLocalSizes(form.localSizesText);
  if (local.kind === "list") sizes.push(...local.items.map((r) => Number(r.size)));
  const distance = parseDistanceRefinements(form.distanceRefinementsText);
  if (distance.kind === "list") sizes.push(...distance.items.map((r) => Number(r.size_min)));
  if (auto && form.maxSize !== null) sizes.push(form.maxSize);
  const minimum = form.minSize ?? Math.min(...sizes);
  const presetMax = Number(preset?.max_size);
  const maximum = form.maxSize ?? (auto ? Math.max(Number.isFinite(presetMax) ? presetMax : 0, minimum) : global);
  const reference = Math.max(form.minSize ?? 0, Math.min(global, maximum));
  const valid = auto ? minimum <= maximum : form.minSize === null || form.maxSize === null || form.minSize <= form.maxSize;
  return { global, minimum, maximum, reference, valid };
}

/** A refinement size: the reference over n to 3 significant digits, never below the minimum size. */
export function strengthSize(reference: number, n: number, minSize: number | null): number {
  return Math.max(minSize ?? 0, Number((reference / n).toPrecision(3)));
}

// --- mesh panel helpers ----------------------------------------------------------------

const MESH_LIKE_NAMES = new Set([
  "generated_mesh.settings.json", "generated_mesh.geo", "geometry.step", "geometry.stp", "geometry.iges", "geometry.igs", "geometry.brep",
]);
const MESH_LIKE_EXTENSIONS = [".prbmsh", ".unv", ".inp", ".msh", ".vtk", ".vtu", ".stl", ".nas", ".bdf", ".mphtxt", ".geo"];

/** Files of a generation the panel lists for download. */
export function isListedMeshFile(name: string): boolean {
  const lower = name.toLowerCase();
  if (lower.endsWith("_preview.vtk") || lower === "generated_mesh.msh") return false;
  return MESH_LIKE_NAMES.has(lower) || MESH_LIKE_EXTENSIONS.some((ext) => lower.endsWith(ext));
}

/** A generation's label: its name, its source or its id. */
export const generationLabel = (generation: Json): string =>
  String(generation?.name || generation?.generated_from || generation?.id || "");
