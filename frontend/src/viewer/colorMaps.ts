// Colour maps of the result views (the toolkit's preset table, with "Turbo"
// added where it lacks it), their sampling for legends, the scalar range
// guard, vector representation and glyph requests, and the vectors, glyph
// kinds and value labels of source assignments.
import vtkColorMaps from "@kitware/vtk.js/Rendering/Core/ColorTransferFunction/ColorMaps";

import { DEFAULT_COLOR_MAP, colorMapChoice } from "./colorMapChoices";

export { COLOR_MAPS, DEFAULT_COLOR_MAP, colorMapChoice, type ColorMapChoice } from "./colorMapChoices";
export * from "./glyphRequest";

const TURBO_POINTS: [number, number, number, number][] = [
  [0, 0.188, 0.071, 0.231],
  [0.111, 0.255, 0.271, 0.671],
  [0.222, 0.275, 0.459, 0.929],
  [0.333, 0.224, 0.635, 0.988],
  [0.444, 0.106, 0.812, 0.831],
  [0.556, 0.38, 0.988, 0.424],
  [0.667, 0.784, 0.937, 0.204],
  [0.778, 0.969, 0.655, 0.129],
  [0.889, 0.918, 0.31, 0.051],
  [1, 0.565, 0.047, 0],
];

interface Preset {
  Name: string;
  ColorSpace?: string;
  RGBPoints?: number[];
}

if (!vtkColorMaps.getPresetByName("Turbo")) {
  vtkColorMaps.addPreset({ Name: "Turbo", ColorSpace: "RGB", RGBPoints: TURBO_POINTS.flat() } as never);
}

export function presetByName(name: string): Preset | undefined {
  return vtkColorMaps.getPresetByName(name) as Preset | undefined;
}

export interface ColorStop {
  offset: number;
  r: number;
  g: number;
  b: number;
}

/** Evenly spaced stops of a preset (none for an unknown preset or one without points). */
export function colorMapStops(presetName: string, count = 16): ColorStop[] {
  const flat = presetByName(presetName)?.RGBPoints;
  if (!flat || flat.length < 4 || count < 1) return [];
  const points: number[][] = [];
  for (let i = 0; i + 3 < flat.length; i += 4) points.push(flat.slice(i, i + 4));
  const first = points[0][0];
  const last = points[points.length - 1][0];
  const width = last === first ? 1 : last - first;
  const stops: ColorStop[] = [];
  for (let k = 0; k < count; k++) {
    const offset = count === 1 ? 0 : k / (count - 1);
    const position = first + offset * width;
    let i = points.findIndex((p, j) => j + 1 < points.length && position >= p[0] && position <= points[j + 1][0]);
    let a = points[0];
    let b = points[points.length - 1];
    if (i >= 0) {
      a = points[i];
      b = points[i + 1];
    } else i = 0;
    const span = b[0] - a[0];
    const t = span === 0 ? 0 : Math.min(1, Math.max(0, (position - a[0]) / span));
    const channel = (c: number) => Math.round((a[c] + (b[c] - a[c]) * t) * 255);
    stops.push({ offset, r: channel(1), g: channel(2), b: channel(3) });
  }
  return stops;
}

/** A CSS gradient of 16 stops; an unknown id draws the default map. */
export function colorMapGradient(colormapId: string, direction = "to right"): string {
  const choice = colorMapChoice(colormapId) ?? colorMapChoice(DEFAULT_COLOR_MAP)!;
  const stops = colorMapStops(choice.preset).map((s) => `rgb(${s.r},${s.g},${s.b}) ${Math.round(s.offset * 100)}%`);
  return `linear-gradient(${direction}, ${stops.join(", ")})`;
}

/** The range used for mapping: never empty, never non-finite. */
export function safeScalarRange(min: number, max: number): [number, number] {
  if (!Number.isFinite(min) || !Number.isFinite(max)) return [0, 1];
  if (min === max) {
    const h = Math.max(Math.abs(min) * 0.000001, 1);
    return [min - h / 2, min + h / 2];
  }
  return [min, max];
}

export const NAN_COLOR: [number, number, number, number] = [0.65, 0.67, 0.7, 1];

/** The lookup table's side of colouring: what applyColorMap needs of it. */
export interface LookupTableLike {
  applyColorMap(preset: unknown): void;
  setNanColor(r: number, g: number, b: number, a: number): void;
  /** Places the nodes over the range (in log space under a logarithmic scale). */
  setMappingRange(min: number, max: number): void;
  /** 0 linear, 1 logarithmic. */
  setScale?(scale: number): void;
}

export function applyColorMap(table: LookupTableLike, colormapId: string, min: number, max: number): void {
  const choice = colorMapChoice(colormapId);
  if (!choice) return;
  const preset = presetByName(choice.preset);
  if (preset) table.applyColorMap(preset);
  table.setNanColor(...NAN_COLOR);
  const [lo, hi] = safeScalarRange(min, max);
  table.setMappingRange(lo, hi);
}

/**
 * A uniform field (equal range ends): the map's middle colour for every
 * value, so that rounding noise around the value shows no other colour.
 */
export function applyUniformColor(table: LookupTableLike, colormapId: string, value: number): void {
  const choice = colorMapChoice(colormapId);
  if (!choice) return;
  const [r, g, b] = colorAt(colormapId, value, value, value).map((c) => c / 255);
  table.applyColorMap({ Name: choice.preset, ColorSpace: "RGB", RGBPoints: [0, r, g, b, 1, r, g, b] });
  table.setNanColor(...NAN_COLOR);
  const [lo, hi] = safeScalarRange(value, value);
  table.setMappingRange(lo, hi);
}

/**
 * A field's colours: the map over the range, one colour for a one-value
 * range, logarithmic on a positive range when asked. The scale is set before
 * the range: the table places its nodes in the scale's space when the range
 * is set, so a scale switched afterwards reads linear nodes as logarithms.
 */
export function applyFieldColors(table: LookupTableLike, colormapId: string, [min, max]: [number, number], logScale: boolean): void {
  table.setScale?.(logScale && min > 0 && max > min ? 1 : 0);
  if (min === max) applyUniformColor(table, colormapId, min);
  else applyColorMap(table, colormapId, min, max);
}

/** The map's colour (0..255) at a value of a range, as a renderer without lighting draws it. */
export function colorAt(colormapId: string, value: number, min: number, max: number): [number, number, number] {
  const choice = colorMapChoice(colormapId) ?? colorMapChoice(DEFAULT_COLOR_MAP)!;
  const flat = presetByName(choice.preset)?.RGBPoints ?? [];
  const [lo, hi] = safeScalarRange(min, max);
  const points: number[][] = [];
  for (let i = 0; i + 3 < flat.length; i += 4) points.push(flat.slice(i, i + 4));
  if (points.length === 0) return [0, 0, 0];
  const first = points[0][0];
  const last = points[points.length - 1][0];
  const position = first + Math.min(1, Math.max(0, (value - lo) / (hi - lo))) * (last - first);
  let j = points.findIndex((_p, k) => k + 1 < points.length && position <= points[k + 1][0]);
  if (j < 0) j = points.length - 2;
  const a = points[Math.max(0, j)];
  const b = points[Math.min(points.length - 1, j + 1)];
  const t = b[0] === a[0] ? 0 : (position - a[0]) / (b[0] - a[0]);
  return [1, 2, 3].map((c) => Math.round((a[c] + (b[c] - a[c]) * t) * 255)) as [number, number, number];
}

/**
 * Legend ticks and field ranges: "0" for zero; exponent form with 2 decimals
 * from 1e4 and below 0.001; else 4 significant digits ("2.500").
 */
export function formatLegendValue(value: number): string {
  return formatWithDigits(value, 0);
}

/** The legend's format with `extra` more digits in both forms. */
function formatWithDigits(value: number, extra: number): string {
  if (!Number.isFinite(value)) return "—";
  if (value === 0) return "0";
  const exponent = (v: number) => v.toExponential(2 + extra).replace("e+", "e");
  const magnitude = Math.abs(value);
  if (magnitude < 0.001 || magnitude >= 1e4) return exponent(value);
  const text = value.toPrecision(4 + extra);
  // 9999.7 rounds up to 1.000e+4: the exponent form then.
  return text.includes("e") ? exponent(Number(text)) : text;
}

/**
 * Tick labels in the legend's format, with as many more digits as it takes
 * for neighbouring ticks of a narrow range not to read the same: up to 4,
 * which tell apart the ticks of the narrowest range that is not a uniform
 * field's noise and still fit the legend's width.
 */
export function legendTickLabels(values: number[]): string[] {
  let labels = values.map((v) => formatLegendValue(v));
  for (let extra = 1; extra <= 4 && labels.some((l, i) => i > 0 && l === labels[i - 1]); ++extra)
    labels = values.map((v) => formatWithDigits(v, extra));
  return labels;
}

// --- source assignments ----------------------------------------------------------------

export type Vec3 = [number, number, number];

interface Assignment {
  feature?: string;
  value_type?: string;
  coordinate_type?: string;
  coordinate_system_id?: string | null;
  value?: unknown;
}

interface CoordinateSystem {
  id: string;
  origin?: number[];
  rotation?: number[];
}

const VECTOR_FEATURES = new Set(["FluxDensity", "Force", "SurfaceTraction", "PermanentMagnet"]);
const PLANAR_FEATURES = new Set(["Force", "SurfaceTraction"]);
const TINY = 0.000000000001;

export function sourceVector(assignment: Assignment): Vec3 | null {
  const feature = assignment.feature ?? "";
  if (!VECTOR_FEATURES.has(feature)) return null;
  if (feature === "PermanentMagnet" && assignment.coordinate_type === "Cylindrical") return null;
  if (feature !== "SurfaceTraction" && assignment.value_type !== "vector const") return null;
  const value = assignment.value;
  if (!Array.isArray(value) || !value.every((v) => typeof v === "number" && Number.isFinite(v))) return null;
  if (value.length === 3) return [value[0], value[1], value[2]];
  if (value.length === 2 && PLANAR_FEATURES.has(feature)) return [value[0], value[1], 0];
  return null;
}

function rotationRows(system: CoordinateSystem): number[][] {
  const [rx, ry, rz] = (system.rotation ?? [0, 0, 0]).map((d) => (Number(d) * Math.PI) / 180);
  const [s, c] = [Math.sin, Math.cos];
  return [
    [c(rz) * c(ry), c(rz) * s(ry) * s(rx) - s(rz) * c(rx), c(rz) * s(ry) * c(rx) + s(rz) * s(rx)],
    [s(rz) * c(ry), s(rz) * s(ry) * s(rx) + c(rz) * c(rx), s(rz) * s(ry) * c(rx) - c(rz) * s(rx)],
    [-s(ry), c(ry) * s(rx), c(ry) * c(rx)],
  ];
}

export function sourceVectorInFrame(assignment: Assignment, systems: CoordinateSystem[]): Vec3 | null {
  const id = assignment.coordinate_system_id;
  if (!id) return sourceVector(assignment);
  const system = systems.find((s) => s.id === id);
  if (!system) return null;
  const vector = sourceVector(assignment);
  if (!vector) return null;
  const rows = rotationRows(system);
  const planar = Array.isArray(assignment.value) && assignment.value.length === 2;
  if (planar && (Math.abs(rows[2][0]) > TINY || Math.abs(rows[2][1]) > TINY)) return null;
  return rows.map((row) => row[0] * vector[0] + row[1] * vector[1] + row[2] * vector[2]) as Vec3;
}

export function isPlanarFrame(system: CoordinateSystem): boolean {
  const [rx, ry] = (system.rotation ?? [0, 0, 0]).map((d) => (Number(d) * Math.PI) / 180);
  return Math.abs(Math.cos(rx) * Math.cos(ry) - 1) <= TINY && Math.abs(system.origin?.[2] ?? 0) <= TINY;
}

const GLYPH_KINDS: [string, string[]][] = [
  ["voltage", ["Voltage"]],
  ["current", ["Current", "CurrentDensity"]],
  ["charge", ["Charge", "ChargeDensity", "SurfaceChargeDensity"]],
  ["magnet", ["PermanentMagnet"]],
  ["coil", ["Coil", "Coil2d"]],
  ["heat", ["Heat_Source", "HeatFlux"]],
  ["force", ["Force", "TotalForce", "Acceleration", "SurfaceTraction"]],
  ["field", ["FluxDensity", "MagneticFieldIntensity", "MagneticFlux", "MagnetoMotiveForce", "ElectricFieldIntensity"]],
];

export function sourceGlyphKind(feature: string): string {
  return GLYPH_KINDS.find(([, features]) => features.includes(feature))?.[0] ?? "marker";
}

export function sourceValueLabel(assignment: Assignment): string {
  const value = assignment.value as unknown;
  if (typeof value === "string" || typeof value === "number") return String(value);
  if (assignment.value_type === "complex" && value && typeof value === "object") {
    const { real, imag } = value as { real?: unknown; imag?: unknown };
    if (typeof real === "number" && typeof imag === "number") return `${real} ${imag < 0 ? "−" : "+"} ${Math.abs(imag)}i`;
  }
  if (Array.isArray(value) && value.every((v) => typeof v === "number")) {
    const text = `(${value.join(", ")})`;
    return assignment.feature === "FluxDensity" ? `B = ${text} T` : text;
  }
  return "";
}
