// Parameter scan arithmetic: the values of an axis, the number of points and
// the values of one point, and the number lists the scan panels read.
import type { Json } from "./commandEngine";
import { MATERIAL_FIELD_UNITS, SCAN_PROPERTIES, authoredFieldUnit } from "./physicsCatalog";

const MAX_AXIS_VALUES = 10_000;
const round14 = (x: number) => Number(x.toPrecision(14));

/** The values of one axis: its sampling's, else its own list; none for a sampling that cannot be written out. */
export function scanAxisValues(axis: Json): number[] {
  const sampling = axis?.sampling;
  if (!sampling) return Array.isArray(axis?.values) ? axis.values : [];
  const start = Number(sampling.start);
  if (!Number.isFinite(start)) return [];
  if (sampling.kind === "range") {
    const end = Number(sampling.end);
    const step = Number(sampling.step);
    const count = Math.floor((end - start) / step + 1e-10) + 1;
    if (!Number.isFinite(end) || !Number.isFinite(step) || step === 0 || !Number.isFinite(count) || count < 1 || count > MAX_AXIS_VALUES) return [];
    return Array.from({ length: count }, (_, k) => round14(start + k * step));
  }
  const increments = Array.isArray(sampling.increments) ? sampling.increments : [];
  if (increments.length === 0 || increments.length >= MAX_AXIS_VALUES) return [];
  const values = [round14(start)];
  let value = start;
  for (const raw of increments) {
    const step = Number(raw);
    value += step;
    if (!Number.isFinite(step) || !Number.isFinite(value)) return [];
    values.push(round14(value));
  }
  return values;
}

const axesOf = (scan: Json): Json[] => (Array.isArray(scan?.axes) ? scan.axes : []);

export function scanPointCount(scan: Json): number {
  const axes = axesOf(scan);
  if (axes.length === 0) return 0;
  if (scan?.mode === "rows") return Array.isArray(scan.rows) ? scan.rows.length : 0;
  return axes.reduce((n, axis) => n * scanAxisValues(axis).length, 1);
}

/** The values of point `index`: a row in rows mode, else mixed-radix digits with the last axis fastest. */
export function scanPointValues(scan: Json, index: number): number[] {
  if (scan?.mode === "rows") return Array.isArray(scan.rows?.[index]) ? scan.rows[index] : [];
  const axes = axesOf(scan);
  const values = new Array<number>(axes.length);
  let rest = index;
  for (let a = axes.length - 1; a >= 0; a--) {
    const list = scanAxisValues(axes[a]);
    values[a] = list[rest % list.length];
    rest = Math.floor(rest / list.length);
  }
  return values;
}

export function parseNumberList(text: string): number[] {
  const trimmed = text.trim();
  if (!trimmed) return [];
  return trimmed.split(/[\s,;，；]+/).filter(Boolean).map((piece) => {
    const value = Number(piece);
    if (!Number.isFinite(value)) throw new Error("Every entry must be a finite number");
    return value;
  });
}

/** The run name of a scan point: "<Scan point> i/n · id.property=value, ...". */
export function scanPointName(label: string, scan: Json, index: number, count: number): string {
  const values = scanPointValues(scan, index);
  const parts = axesOf(scan).map((axis, a) => `${axis?.target?.id ?? axis?.target?.kind}.${axis?.target?.property}=${values[a]}`);
  return `${label} ${index + 1}/${count} · ${parts.join(", ")}`;
}

export interface ScanTarget {
  kind: string;
  id?: string;
  property: string;
  component?: number;
}
export interface ScanCandidate {
  target: ScanTarget;
  label: string;
  value: number;
  unit: string | null;
}

/** The key of a scan target: the JSON text of [kind, id or "", property, component or null]. */
export const scanTargetKey = (target: ScanTarget): string => JSON.stringify([target.kind, target.id ?? "", target.property, target.component ?? null]);

const SCANNED_ASSIGNMENTS: [string, string][] = [
  ["boundary", "boundaries"],
  ["source", "sources"],
  ["motion", "motions"],
];

/** The numbers of the study that a scan axis may vary, with their labels and units. */
export function scanTargetCandidates(params: Json): ScanCandidate[] {
  const out: ScanCandidate[] = [];
  const type = String(params?.model?.problem_type ?? "");
  const modelUnit = typeof params?.model?.unit === "string" ? params.model.unit : "m";
  const push = (kind: string, id: string | undefined, base: string, property: string, raw: unknown, unit: string | null) => {
    const suffix = unit ? ` [${unit}]` : "";
    const label = `${base} · ${property}${suffix}`;
    if (typeof raw === "number" && Number.isFinite(raw)) out.push({ target: { kind, id, property }, label, value: raw, unit });
    else if (Array.isArray(raw)) {
      raw.forEach((v, i) => {
        if (typeof v === "number" && Number.isFinite(v)) out.push({ target: { kind, id, property, component: i }, label: `${label} [${i}]`, value: v, unit });
      });
    }
  };
  const read = (properties: Json, property: string) => {
    const component = /^value\.(\w+)$/.exec(property);
    return component ? properties?.value?.[component[1]] : properties?.[property];
  };
  for (const material of Array.isArray(params?.materials) ? params.materials : []) {
    for (const property of SCAN_PROPERTIES.material) {
      push("material", material?.id, String(material?.name ?? material?.id ?? ""), property, material?.properties?.[property], MATERIAL_FIELD_UNITS[property] ?? null);
    }
  }
  for (const [kind, list] of SCANNED_ASSIGNMENTS) {
    for (const a of Array.isArray(params?.assignments?.[list]) ? params.assignments[list] : []) {
      for (const property of SCAN_PROPERTIES[kind]) {
        if (property === "phase" && a?.properties?.v_type === "complex") continue;
        let unit: string | null;
        if (property === "phase") unit = "deg";
        else if (kind === "motion") unit = property === "reference_point" || String(a?.axis ?? "").startsWith("translation_") ? modelUnit : "deg";
        else unit = authoredFieldUnit(kind, type, String(a?.feature ?? ""), property);
        push(kind, a?.id, String(a?.name || a?.id || ""), property, read(a?.properties, property), unit);
      }
    }
  }
  for (const p of Array.isArray(params?.global_parameters) ? params.global_parameters : []) {
    const value = Number(p?.expression);
    const unit = typeof p?.unit === "string" && p.unit ? p.unit : null;
    out.push({ target: { kind: "global_parameter", id: p?.id, property: "expression" }, label: `${p?.name ?? p?.id}${unit ? ` (${unit})` : ""}`, value: Number.isFinite(value) ? value : 0, unit });
  }
  const frequency = params?.solver?.frequency;
  if (frequency?.kind === "constant") {
    for (const property of SCAN_PROPERTIES.frequency) push("frequency", undefined, "Frequency", property, frequency[property], "Hz");
  }
  return out;
}
