// What the result dataset and global result views read from a job's active
// result set: the number format of global values, the dataset's counters,
// the shown label of a result, and a global-values series as curves and as
// table rows.
import type { Json } from "../../authoring/commandEngine";
import type { CurveSeries } from "../../kit/charts/chartMath";

const listOf = (v: Json): Json[] => (Array.isArray(v) ? v : []);

/**
 * Exponential with 5 decimals for magnitudes below 0.001 or from 1e5 on,
 * else 7 significant digits without trailing zeros.
 */
export function formatGlobalValue(x: number): string {
  if (!Number.isFinite(x)) return String(x);
  const magnitude = Math.abs(x);
  if (magnitude > 0 && (magnitude < 0.001 || magnitude >= 1e5)) return x.toExponential(5);
  const text = x.toPrecision(7);
  return text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text;
}

/** A value as the views show it: a number formatted, anything else as text. */
export const valueText = (v: Json): string => (typeof v === "number" ? formatGlobalValue(v) : v === null || v === undefined ? "—" : String(v));

export interface DatasetCounts {
  fields: number;
  scalars: number;
  frames: number;
}

/** Solution fields (renderable fields, field series with a frame), scalar results, and the largest frame count (at least 1). */
export function datasetCounts(set: Json): DatasetCounts {
  const series = listOf(set?.series);
  const fieldSeries = series.filter((s) => s?.kind === "field_frames" && listOf(s.frames).length > 0);
  return {
    fields: listOf(set?.fields).filter((f) => f?.renderable === true).length + fieldSeries.length,
    scalars: listOf(set?.globals).length + series.filter((s) => s?.kind === "global_values").length,
    frames: Math.max(1, ...series.map((s) => (Array.isArray(s?.frames) ? s.frames.length : Number.isFinite(s?.frames) ? Number(s.frames) : 0))),
  };
}

export interface FieldChip {
  label: string;
  nodeId: string;
}

/** The solution fields of a dataset with the tree nodes they select. */
export function datasetFieldChips(jobId: string, set: Json): FieldChip[] {
  const enc = encodeURIComponent;
  const chips: FieldChip[] = [];
  for (const field of listOf(set?.fields)) {
    if (field?.renderable !== true) continue;
    const association = field.association === "cell" ? "cell" : "point";
    chips.push({ label: String(field.name), nodeId: `result-field-${jobId}-${enc(association)}-${enc(String(field.name))}` });
  }
  for (const series of listOf(set?.series)) {
    if (series?.kind !== "field_frames" || listOf(series.frames).length === 0) continue;
    chips.push({ label: String(series.label || series.id), nodeId: `result-series-${jobId}-${enc(String(series.id))}` });
  }
  return chips;
}

/**
 * The result's label, except a label that is its quantity's name (in any
 * case) when the catalog labels the quantity: then the catalog's label.
 */
export function shownResultLabel(result: Json, catalogLabel: (quantity: string) => string | null): string {
  const label = String(result?.label ?? result?.id ?? "");
  const quantity = typeof result?.quantity === "string" ? result.quantity : "";
  if (quantity && label.toLowerCase() === quantity.toLowerCase()) return catalogLabel(quantity) ?? label;
  return label;
}

/** The component names of a result: its own, else c1, c2 … for a list value. */
export function componentNames(result: Json, width: number): string[] {
  const names = listOf(result?.components).map((c) => String(typeof c === "object" && c ? (c.name ?? c.id) : c));
  return Array.from({ length: width }, (_, i) => names[i] ?? `c${i + 1}`);
}

/** The width of a series' values: the longest list among them, else one. */
function seriesWidth(series: Json): number {
  const lists = listOf(series?.values).filter((v) => Array.isArray(v?.value));
  return lists.length ? Math.max(...lists.map((v) => v.value.length)) : 0;
}

/** The first unit among a series' values, else its own unit. */
export const seriesUnit = (series: Json): string => String(listOf(series?.values).find((v) => typeof v?.unit === "string" && v.unit)?.unit ?? series?.unit ?? "");

/** One curve per component (label · component) or one curve; points (parameter value, value) with the sample id as point id. */
export function seriesCurves(series: Json, label: string): CurveSeries[] {
  const values = listOf(series?.values);
  const width = seriesWidth(series);
  const point = (v: Json, y: Json) => ({ id: String(v?.sample_id), x: Number(v?.parameter_value), y: typeof y === "number" && Number.isFinite(y) ? y : null });
  if (width === 0) return [{ id: "value", label, points: values.map((v) => point(v, v?.value)) }];
  return componentNames(series, width).map((name, c) => ({
    id: `c${c}`,
    label: `${label} · ${name}`,
    points: values.map((v) => point(v, Array.isArray(v?.value) ? v.value[c] : null)),
  }));
}

export interface SeriesTable {
  columns: string[];
  rows: string[][];
}

const withUnit = (value: Json, unit: Json) => (typeof unit === "string" && unit && value !== null && value !== undefined ? `${valueText(value)} ${unit}` : valueText(value));

/** Columns sample, parameter, then one per component; each value with its unit. */
export function seriesTable(series: Json, sampleHeader: string, valueHeader: string): SeriesTable {
  const width = seriesWidth(series);
  const names = width ? componentNames(series, width) : [valueHeader];
  const parameter = series?.parameter ?? {};
  const columns = [sampleHeader, String(parameter.name ?? ""), ...names];
  const rows = listOf(series?.values).map((v) => {
    const cells = width ? Array.from({ length: width }, (_, c) => (Array.isArray(v?.value) ? v.value[c] : null)) : [v?.value];
    return [String(v?.sample_id ?? ""), withUnit(v?.parameter_value, parameter.unit), ...cells.map((c) => withUnit(c, v?.unit))];
  });
  return { columns, rows };
}

/** A local date and time, or the raw text when it is no valid date. */
export function publishedText(raw: Json): string {
  if (typeof raw !== "string" && typeof raw !== "number") return "";
  const date = new Date(raw);
  return Number.isNaN(date.getTime()) ? String(raw) : date.toLocaleString();
}
