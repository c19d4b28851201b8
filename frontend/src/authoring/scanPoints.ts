// Parameter scan arithmetic: the values of an axis, the number of points and
// the values of one point, and the number lists the scan panels read.
import type { Json } from "./commandEngine";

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
