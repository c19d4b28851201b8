// The derived values of a job without views: the calculation intent of an
// evaluation and the option behind each intent button, the number form of
// values, scope labels, and the table of a published value as text (tab
// separated for the clipboard, comma separated with a byte-order mark for
// the CSV file) with its file name.
import type { Json } from "./commandEngine";
import { capabilityOptions, scopeOptions, type CapabilityOption } from "./derivationRecipe";

export type Intent = "region_statistics" | "point_value" | "geometry_measurement" | "distance_measurement";
export const INTENTS: Intent[] = ["region_statistics", "point_value", "geometry_measurement", "distance_measurement"];
export const INTENT_ICONS: Record<Intent, string> = {
  region_statistics: "query_stats",
  point_value: "location_on",
  geometry_measurement: "square_foot",
  distance_measurement: "straighten",
};
export const OPERATOR_ICONS: Record<string, string> = {
  average: "avg_pace",
  rms: "waves",
  integral: "ssid_chart",
  maximum: "vertical_align_top",
  minimum: "vertical_align_bottom",
  measure: "straighten",
  point: "location_on",
};
export const SUPPORT_DIMENSION: Record<string, number> = { volume: 3, surface: 2, line: 1, point: 0 };

export function intentOf(evaluation: Pick<Json, "kind" | "support">): Intent {
  if (evaluation?.kind === "reduction") return "region_statistics";
  if (evaluation?.kind === "point") return "point_value";
  return evaluation?.support === "distance" ? "distance_measurement" : "geometry_measurement";
}

const hasRegionChoice = (option: CapabilityOption, set: Json) => scopeOptions(option.support, set).some((o) => o.kind === "all" || o.ids.length > 0);

/**
 * The option behind each intent the result set offers: region statistics
 * take the first "average" option, and with geometry measurements prefer
 * one whose support has a region to choose; otherwise the intent's first.
 */
export function intentOptions(set: Json): Map<Intent, CapabilityOption> {
  const byIntent = new Map<Intent, CapabilityOption[]>();
  for (const option of capabilityOptions(set)) {
    const intent = intentOf({ kind: option.capability.kind, support: option.support });
    byIntent.set(intent, [...(byIntent.get(intent) ?? []), option]);
  }
  const out = new Map<Intent, CapabilityOption>();
  for (const intent of INTENTS) {
    let options = byIntent.get(intent) ?? [];
    if (!options.length) continue;
    if (intent === "region_statistics") {
      const averages = options.filter((o) => o.capability.operator === "average");
      if (averages.length) options = averages;
    }
    const preferred = intent === "region_statistics" || intent === "geometry_measurement" ? options.find((o) => hasRegionChoice(o, set)) : undefined;
    out.set(intent, preferred ?? options[0]);
  }
  return out;
}

/** Non-finite values as their text; exponential with 6 decimals for |x| < 0.001 or ≥ 1e5; else 8 significant digits. */
export function formatDerivedNumber(x: unknown): string {
  if (typeof x !== "number") return x === null || x === undefined ? "" : String(x);
  if (!Number.isFinite(x)) return String(x);
  const a = Math.abs(x);
  if (a > 0 && (a < 0.001 || a >= 1e5)) return x.toExponential(6);
  return String(Number(x.toPrecision(8)));
}

const withUnit = (label: string, unit: unknown) => (unit ? `${label} [${unit}]` : label);

export interface ResultTable {
  header: string[];
  rows: (string | number | null)[][];
  /** Per row: its sample id when the result has sample ids. */
  sampleIds: (number | null)[];
  /** The index of the first value column (after the sample and parameter columns). */
  firstValueColumn: number;
}

/** A value result that carries only a measure per row (no value columns). */
export const measureOnly = (result: Json) => (result?.columns ?? []).length === 0 && (result?.rows ?? []).some((r: Json) => r?.measure);

/** The table of a published value: its header and its cells (numbers kept in full). */
export function resultTable(result: Json): ResultTable {
  const rows: Json[] = Array.isArray(result?.rows) ? result.rows : [];
  const columns: Json[] = Array.isArray(result?.columns) ? result.columns : [];
  const withSamples = rows.some((r) => r?.sample_id !== undefined && r?.sample_id !== null);
  const parameter = result?.parameter?.name ? result.parameter : null;
  const onlyMeasure = measureOnly(result);
  const header = [
    ...(withSamples ? ["sample_id"] : []),
    ...(parameter ? [withUnit(parameter.name, parameter.unit)] : []),
    ...columns.map((c) => withUnit(String(c?.label ?? c?.id ?? ""), c?.unit)),
    ...(onlyMeasure ? [withUnit(String(result?.label ?? ""), rows.find((r) => r?.measure)?.measure?.unit)] : []),
  ];
  const cells = rows.map((row) => [
    ...(withSamples ? [row?.sample_id ?? row?.index ?? null] : []),
    ...(parameter ? [row?.parameter_value ?? null] : []),
    ...columns.map((_, i) => row?.values?.[i]?.value ?? null),
    ...(onlyMeasure ? [row?.measure?.value ?? null] : []),
  ]);
  return { header, rows: cells, sampleIds: rows.map((r) => (withSamples ? (r?.sample_id ?? null) : null)), firstValueColumn: (withSamples ? 1 : 0) + (parameter ? 1 : 0) };
}

/** A cell holding the separator, a line break or a quote is quoted, inner quotes doubled. */
function cellText(value: string | number | null, separator: string): string {
  const text = value === null || value === undefined ? "" : String(value);
  return text.includes(separator) || /[\r\n"]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** The table as text: rows joined by line feeds, cells by the separator. */
export function tableText(result: Json, separator: "\t" | ","): string {
  const { header, rows } = resultTable(result);
  return [header, ...rows].map((row) => row.map((cell) => cellText(cell, separator)).join(separator)).join("\n");
}

export const CSV_TYPE = "text/csv;charset=utf-8";
export const BYTE_ORDER_MARK = "\ufeff";

/** The trimmed label with < > : " / \ | ? * replaced by "_", and ".csv"; "derived-value.csv" for an empty one. */
export function csvFileName(label: unknown): string {
  const name = String(label ?? "")
    .trim()
    .replace(/[<>:"/\\|?*]/g, "_");
  return `${name || "derived-value"}.csv`;
}

/** The CSV file of a value: a byte-order mark, then the comma-separated table. */
export function csvFile(result: Json): { name: string; type: string; text: string } {
  return { name: csvFileName(result?.label), type: CSV_TYPE, text: BYTE_ORDER_MARK + tableText(result, ",") };
}
