// Material property values: the form of a stored value (scalar, diagonal,
// full tensor, expression, B-H curve), each form's default, the alternative
// quantities (resistivity, absolute permittivity and permeability) and their
// exact conversions, the B-H curve file reader, the library template of a
// simulation material, and the texts a value is shown with.
import type { Json } from "./commandEngine";

export const EPSILON_0 = 8.8541878188e-12;
export const MU_0 = 1.25663706127e-6;

export type ValueField = "sigma" | "mu_r" | "eps_r";
export type ValueMode = "scalar" | "diagonal" | "tensor" | "expression" | "bh_curve";
export type Representation = "canonical" | "alternative";

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function valueMode(value: unknown): ValueMode {
  if (Array.isArray(value)) return value.length === 9 ? "tensor" : "diagonal";
  if (value && typeof value === "object") {
    if ((value as Json).v_type === "expression") return "expression";
    if ((value as Json).bh_curve) return "bh_curve";
  }
  return "scalar";
}

/** The modes a field offers; the alternative representation has only the numeric ones. */
export function modesFor(field: ValueField, dimension: number, representation: Representation = "canonical"): ValueMode[] {
  const modes: ValueMode[] = ["scalar", "diagonal", "tensor"];
  if (representation === "alternative") return modes;
  if ((field === "mu_r" || field === "sigma") && dimension === 3) modes.push("expression");
  if (field === "mu_r") modes.push("bh_curve");
  return modes;
}

/** The default stored value of a mode, built from the fill value w. */
export function modeDefault(mode: ValueMode, w: number): Json {
  switch (mode) {
    case "diagonal":
      return [w, w, w];
    case "tensor":
      return [w, 0, 0, 0, w, 0, 0, 0, w];
    case "expression":
      return { v_type: "expression", value: String(w) };
    case "bh_curve":
      return { bh_curve: { B: [0, 1], H: [0, 1000], num: 2 } };
    default:
      return w;
  }
}

export const fillValue = (field: ValueField, representation: Representation = "canonical"): number =>
  representation === "alternative" ? (field === "sigma" ? 1 : field === "eps_r" ? EPSILON_0 : MU_0) : field === "sigma" ? 0 : 1;

/** A finite number or a list of 3 or 9 finite numbers. */
export function isNumericValue(value: unknown): value is number | number[] {
  return finite(value) || (Array.isArray(value) && (value.length === 3 || value.length === 9) && value.every(finite));
}

function invert3(m: number[]): number[] | null {
  const [a, b, c, d, e, f, g, h, i] = m;
  const det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (!Number.isFinite(det) || det === 0) return null;
  const inv = [e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g, c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d].map((x) => x / det);
  return inv.every(Number.isFinite) ? inv : null;
}

/** Resistivity from conductivity and back: the same inverse both ways. */
function inverse(value: number | number[]): number | number[] | null {
  if (typeof value === "number") return value === 0 ? null : 1 / value;
  if (value.length === 9) return invert3(value);
  if (value.some((x) => x === 0)) return null;
  return value.map((x) => 1 / x);
}

function scale(value: number | number[], factor: number): number | number[] {
  return typeof value === "number" ? value * factor : value.map((x) => x * factor);
}

const allFinite = (value: number | number[]) => (typeof value === "number" ? Number.isFinite(value) : value.every(Number.isFinite));

/** The alternative quantity of a stored value; null when it cannot be converted. */
export function toAlternative(field: ValueField, value: unknown): number | number[] | null {
  if (!isNumericValue(value)) return null;
  const out = field === "sigma" ? inverse(value) : scale(value, field === "eps_r" ? EPSILON_0 : MU_0);
  return out !== null && allFinite(out) ? out : null;
}

/** The stored value of an entry in the alternative quantity; null when it cannot be stored. */
export function fromAlternative(field: ValueField, value: unknown): number | number[] | null {
  if (!isNumericValue(value)) return null;
  const out = field === "sigma" ? inverse(value) : scale(value, 1 / (field === "eps_r" ? EPSILON_0 : MU_0));
  return out !== null && allFinite(out) ? out : null;
}

/** Pairs of H (A/m) and B (T), one per line; comments and lines without two numbers are skipped. */
export function parseBhCurveText(text: string): { B: number[]; H: number[]; num: number } | null {
  const B: number[] = [];
  const H: number[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith("#") || line.startsWith("//")) continue;
    const fields = line.split(/[\s,;]+/).filter(Boolean);
    if (fields.length < 2) continue;
    const h = Number(fields[0]);
    const b = Number(fields[1]);
    if (!Number.isFinite(h) || !Number.isFinite(b)) continue;
    H.push(h);
    B.push(b);
  }
  return H.length < 2 ? null : { B, H, num: H.length };
}

/** A material's library template: by library id and source, else the only entry of the same trimmed name. */
export function matchTemplate(material: Json, entries: Json[]): Json {
  const props = material?.properties ?? {};
  if (props.library_id !== undefined) {
    const exact = entries.find((e) => e?.material_id === props.library_id && e?.source === props.library_source);
    if (exact) return exact;
  }
  const name = String(material?.name ?? "").trim();
  const same = entries.filter((e) => String(e?.name ?? "").trim() === name);
  return same.length === 1 ? same[0] : null;
}

/** What a library entry hands to the simulation. */
export function templateItem(entry: Json): { props: Json; fallbackName: string } {
  return {
    props: { ...(entry?.props ?? {}), category: entry?.category, library_id: entry?.material_id, library_source: entry?.source },
    fallbackName: String(entry?.name ?? ""),
  };
}

/** Whether any property is a parameter reference. */
export const hasParameterReference = (props: Json): boolean =>
  Object.values(props ?? {}).some((v) => !!v && typeof v === "object" && !Array.isArray(v) && "global_parameter_id" in (v as object));

/** The body of a custom material saved from a simulation material. */
export function customMaterialBody(name: string, props: Json): Json {
  const { category, library_id: _id, library_source: _source, ...rest } = props ?? {};
  return { category: typeof category === "string" ? category.trim() : "", props: { ...rest, name: name.trim() } };
}

/** A number of a summary tile: exponential with 2 decimals when very large or small. */
export function tileNumber(x: number): string {
  const a = Math.abs(x);
  return a >= 1e6 || (a > 0 && a < 0.001) ? x.toExponential(2) : String(x);
}

/** A number of the library preview: exponential with 4 decimals when very large or small. */
export function previewNumber(x: number): string {
  const a = Math.abs(x);
  return a >= 1e6 || (a > 0 && a < 1e-4) ? x.toExponential(4) : String(x);
}

/** A library entry matches a search by name, id, category and the category's label. */
export function entryMatches(entry: Json, search: string, categoryLabel: (c: string) => string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  const category = String(entry?.category ?? "");
  return `${entry?.name ?? ""} ${entry?.material_id ?? ""} ${category} ${category ? categoryLabel(category) : ""}`.toLowerCase().includes(needle);
}

// --- the library's working copy ----------------------------------------------------------

export interface WorkingCopy {
  /** Null for a material not saved yet. */
  materialId: string | null;
  name: string;
  category: string;
  props: Json;
}

export const blankWorkingCopy = (): WorkingCopy => ({ materialId: null, name: "", category: "", props: { sigma: 0, mu_r: 1, eps_r: 1 } });

export const workingCopyOf = (entry: Json): WorkingCopy => ({
  materialId: String(entry?.material_id ?? ""),
  name: String(entry?.name ?? ""),
  category: String(entry?.category ?? ""),
  props: structuredClone(entry?.props ?? {}),
});

/** What a working copy is saved as. */
export const savedForm = (copy: WorkingCopy): Json => ({ category: copy.category.trim(), props: { ...copy.props, name: copy.name.trim() } });

/** A new copy is always changed; another is changed when its saved form differs from the shown entry's. */
export function workingCopyChanged(copy: WorkingCopy | null, entry: Json): boolean {
  if (!copy) return false;
  if (copy.materialId === null || copy.materialId !== String(entry?.material_id ?? "")) return true;
  const original = { category: String(entry?.category ?? ""), props: { ...(entry?.props ?? {}), name: String(entry?.name ?? "") } };
  return JSON.stringify(savedForm(copy)) !== JSON.stringify(original);
}

// --- updating simulation materials from library templates ----------------------------------

const BOOKKEEPING = new Set(["category", "visual", "library_id", "library_source"]);
const sameValue = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export interface PropertyChange {
  field: string;
  before: unknown;
  after: unknown;
  kind: "added" | "removed" | "changed";
}

/** The key of a library record: its source and id. */
export const templateKey = (entry: Json): string => `${entry?.source ?? ""}:${entry?.material_id ?? ""}`;

/**
 * A material's properties after taking a library record's: the record's own
 * properties, the material's category and appearance, the record as origin.
 */
export function updatePreview(material: Json, record: Json): { changes: PropertyChange[]; properties: Json; changed: boolean } {
  const before: Json = material?.properties ?? {};
  const properties: Json = {};
  for (const [key, value] of Object.entries(record?.props ?? {})) if (!BOOKKEEPING.has(key) && key !== "name") properties[key] = structuredClone(value);
  for (const key of ["category", "visual"]) if (before[key] !== undefined) properties[key] = structuredClone(before[key]);
  properties.library_id = record?.material_id;
  properties.library_source = record?.source;
  const keys = [...new Set([...Object.keys(before), ...Object.keys(properties)])].filter((k) => !BOOKKEEPING.has(k)).sort();
  const changes: PropertyChange[] = [];
  for (const field of keys) {
    const had = before[field] !== undefined;
    const has = properties[field] !== undefined;
    if (had && has && sameValue(before[field], properties[field])) continue;
    changes.push({ field, before: before[field], after: properties[field], kind: !has ? "removed" : !had ? "added" : "changed" });
  }
  const changed = [...new Set([...Object.keys(before), ...Object.keys(properties)])].some((k) => !sameValue(before[k], properties[k]));
  return { changes, properties, changed };
}

/** One set_material_field command per property that differs (a missing one is removed). */
export function updateCommands(material: Json, properties: Json): Json[] {
  const before: Json = material?.properties ?? {};
  return [...new Set([...Object.keys(before), ...Object.keys(properties)])]
    .filter((k) => !sameValue(before[k], properties[k]))
    .map((field) => ({ type: "set_material_field", id: material.id, field, value: properties[field] }));
}
