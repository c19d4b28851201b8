// The physics fields a new simulation is made of: which combinations give a
// problem type, the default name of the new simulation, and the name a
// simulation is shown by.
import { PROBLEM_TYPES, problemCapabilities, type Family } from "./physicsCatalog";

export type FieldIssue = "empty" | "fieldDimension" | "couplingDimension" | "combination";

const FAMILIES: Family[] = ["electric", "magnetic", "thermal", "mechanical"];

/** The single-physics types offered as fields, grouped by family in order. */
export function physicsFieldGroups(): { family: Family; fields: string[] }[] {
  return FAMILIES.map((family) => ({
    family,
    fields: PROBLEM_TYPES.filter((t) => !t.value.startsWith("mp-") && t.family === family).map((t) => t.value),
  }));
}

const available = (type: string, dimension: number) => problemCapabilities(type, dimension)?.dimension === dimension;

/** A problem type for the fields at the dimension, or the issue that stops it. */
export function combineFields(fields: string[], dimension: 2 | 3): { problemType: string } | { issue: FieldIssue } {
  if (fields.length === 0) return { issue: "empty" };
  if (fields.some((f) => !available(f, dimension))) return { issue: "fieldDimension" };
  if (fields.length === 1) return { problemType: fields[0] };
  const set = new Set(fields);
  const pair = (a: string, b: string) => fields.length === 2 && set.has(a) && set.has(b);
  const coupled = (type: string) => (available(type, dimension) ? { problemType: type } : { issue: "couplingDimension" as const });
  if (pair("qms", "fvbr")) return coupled("mp-qms-fvbr");
  for (const [field, type] of [["sc", "mp-sc-hct"], ["qms", "mp-qms-hct"], ["qmst", "mp-qmst-hct"]] as const) {
    if (pair("hct", field)) return coupled(type);
  }
  if (pair("ms", "elst")) return coupled("mp-ms-elst");
  return { issue: "combination" };
}

/** Field labels joined by " + ", the dimension, and the first number no simulation name uses. */
export function defaultSimulationName(fieldLabels: string[], dimension: number, emptyTitle: string, existingNames: string[]): string {
  const stem = `${fieldLabels.length ? fieldLabels.join(" + ") : emptyTitle} · ${dimension}D`;
  const taken = new Set(existingNames.map((n) => n.trim()));
  for (let n = 1; ; n++) if (!taken.has(`${stem} · ${n}`)) return `${stem} · ${n}`;
}

/** The name the backend gives the simulation of a project it migrated or made from a case; it stays stored so. */
export const MIGRATED_SIMULATION_NAME = "仿真 1";

/**
 * The name a simulation is shown by: the migrated default in the page's
 * language (the simulations' title and the number 1), any other name as stored.
 */
export function simulationDisplayName(name: unknown, simulationsTitle: string): string {
  const stored = typeof name === "string" ? name : "";
  return stored === MIGRATED_SIMULATION_NAME ? `${simulationsTitle} 1` : stored;
}
