// The geometry scan's rules: the scannable numeric fields of the current CAD
// history step, their labels and identities, the validation of a scan before
// it runs, the name of each point's simulation and the history step with a
// point's values applied. The sampling arithmetic is the parameter scan's.
import type { Json } from "./commandEngine";
import { scanAxisValues, scanPointCount, scanPointValues } from "./scanPoints";

const SCANNABLE: Record<string, string[]> = {
  box: ["size"],
  cylinder: ["radius", "height"],
  sphere: ["radius"],
  preset: ["size", "radius", "height", "inner_radius", "wall"],
  translate: ["offset"],
  rotate: ["angle"],
  extrude: ["length"],
  fillet: ["amount"],
  chamfer: ["amount"],
  push_face: ["distance"],
};
// Positions in the field label list "Size|Radius|Height|Inner radius|Wall|Offset|Angle|Extrusion length|Distance".
const LABEL_INDEX: Record<string, number> = { size: 0, radius: 1, height: 2, inner_radius: 3, wall: 4, offset: 5, angle: 6, length: 7, distance: 8, amount: 8 };
const AXIS_LETTERS = [" X", " Y", " Z"];
const MAX_POINTS = 10_000;

export interface GeometryScanTarget {
  id: string;
  property: string;
  component?: number;
  unit: "mm" | "deg";
  /** The value must stay above zero. */
  positive: boolean;
  value: number;
  label: string;
}

export type GeometryScanError = "invalidPoints" | "invalidTarget" | "invalidValues" | "staleSource" | "emptyGeometry" | "meshFailed";

export class GeometryScanFailure extends Error {
  constructor(readonly code: GeometryScanError) {
    super(`geometryScan.${code}`);
  }
}

export const geometryTargetKey = (t: { id: string; property: string; component?: number | null }) => JSON.stringify([t.id, t.property, t.component ?? null]);

/** The operations of the document's current history step. */
export const currentHistoryStep = (document: Json): Json[] => (Array.isArray(document?.history?.[document?.cursor ?? 0]) ? document.history[document.cursor ?? 0] : []);

/** Scannable targets of a history step; `fieldLabels` is the "|"-separated dictionary text. */
export function geometryScanTargets(operations: readonly Json[], fieldLabels: string): GeometryScanTarget[] {
  const labels = fieldLabels.split("|");
  const out: GeometryScanTarget[] = [];
  for (const op of operations) {
    for (const property of SCANNABLE[op?.kind] ?? []) {
      const value = op[property];
      const unit = property === "angle" ? "deg" : "mm";
      const positive = !(property === "offset" || property === "angle" || property === "length" || (op.kind === "push_face" && property === "distance"));
      const base = `${op.name || op.kind} · ${labels[LABEL_INDEX[property]] ?? property}`;
      const suffix = ` [${unit === "deg" ? "°" : "mm"}]`;
      if (typeof value === "number") out.push({ id: op.id, property, unit, positive, value, label: base + suffix });
      else if (Array.isArray(value) && value.length === 3 && value.every((v) => typeof v === "number")) {
        value.forEach((v: number, component: number) => out.push({ id: op.id, property, component, unit, positive, value: v, label: base + AXIS_LETTERS[component] + suffix }));
      }
    }
  }
  return out;
}

/** Throws the code of the first failed rule; the targets are those of the current history step. */
export function validateGeometryScan(scan: Json, targets: readonly GeometryScanTarget[]): void {
  const count = scanPointCount(scan);
  if (!Number.isInteger(count) || count < 1 || count > MAX_POINTS) throw new GeometryScanFailure("invalidPoints");
  const axes: Json[] = scan?.axes ?? [];
  const byKey = new Map(targets.map((t) => [geometryTargetKey(t), t]));
  const seen = new Set<string>();
  const chosen = axes.map((axis) => {
    const key = geometryTargetKey(axis?.target ?? {});
    const target = byKey.get(key);
    if (!target || seen.has(key)) throw new GeometryScanFailure("invalidTarget");
    seen.add(key);
    if (scan.mode !== "rows" && scanAxisValues(axis).length === 0) throw new GeometryScanFailure("invalidPoints");
    return target;
  });
  for (let i = 0; i < count; ++i) {
    const values = scanPointValues(scan, i);
    if (!Array.isArray(values) || values.length !== axes.length) throw new GeometryScanFailure("invalidPoints");
    values.forEach((v, a) => {
      const t = chosen[a];
      if (typeof v !== "number" || !Number.isFinite(v) || (t.positive && !(v > 0)) || (t.property === "length" && v === 0)) throw new GeometryScanFailure("invalidValues");
    });
  }
}

/** "<simulation> · i/n · v1, v2". */
export const geometryScanPointName = (simulation: string, scan: Json, index: number, count: number) => `${simulation} · ${index + 1}/${count} · ${scanPointValues(scan, index).join(", ")}`;

/** A deep copy of the history step with point `index`'s values written into their fields. */
export function applyScanPoint(operations: readonly Json[], scan: Json, index: number): Json[] {
  const copy: Json[] = JSON.parse(JSON.stringify(operations));
  const values = scanPointValues(scan, index);
  (scan?.axes ?? []).forEach((axis: Json, a: number) => {
    const t = axis?.target ?? {};
    const op = copy.find((o) => o.id === t.id);
    if (!op) return;
    if (typeof t.component === "number" && Array.isArray(op[t.property])) op[t.property][t.component] = values[a];
    else op[t.property] = values[a];
  });
  return copy;
}
