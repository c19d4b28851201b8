// The quantities a study's result requests may ask for, per problem type and
// dimension; the technical arrays of result files that are never offered;
// and the label keys of quantities.
import type { Json } from "./json";
import { baseProblemType } from "./physicsCatalog";

export interface QuantityOption {
  value: string;
  label: string;
}

const FIELD_ORDER = [
  "nodeForce", "Potential", "B_Field", "Mag_B", "J_Field", "Mag_J", "H_Field", "Mag_H", "A_Field", "Displacement_Field", "von_Mises_Stress",
  "E_Field", "Jz", "Stress", "Mag_E", "Mag_D", "D_Field", "Strain", "Magnetic_Scalar_Potential",
  "ComplexMag_H", "ComplexMag_B", "ComplexMag_E", "ComplexMag_D", "ComplexMag_J", "Tracing", "Mag_ParticleDrvingForce", "Mag_ParticleDrag",
  "Temperature", "Loss",
] as const;

const FIELD_LABELS: Record<string, string> = {
  nodeForce: "节点力 (nodeForce)",
  Potential: "势 (Potential)",
  B_Field: "磁通密度 (B_Field)",
  Mag_B: "磁通密度模 (Mag_B)",
  J_Field: "电流密度 (J_Field)",
  Mag_J: "电流密度模 (Mag_J)",
  H_Field: "磁场强度 (H_Field)",
  Mag_H: "磁场强度模 (Mag_H)",
  A_Field: "磁矢势 (A_Field)",
  Displacement_Field: "位移场 (Displacement_Field)",
  von_Mises_Stress: "von Mises 等效应力 (von_Mises_Stress)",
  E_Field: "电场强度 (E_Field)",
  Jz: "电流密度 z 分量 (Jz)",
  Stress: "应力 (Stress)",
  Mag_E: "电场强度模 (Mag_E)",
  Mag_D: "电位移模 (Mag_D)",
  D_Field: "电位移 (D_Field)",
  Strain: "应变 (Strain)",
  Magnetic_Scalar_Potential: "磁标势 (Magnetic_Scalar_Potential)",
  Temperature: "温度 (Temperature)",
  Loss: "损耗 (Loss)",
};

export const GLOBAL_QUANTITIES: readonly QuantityOption[] = [
  { value: "Total_OhmLoss", label: "总欧姆损耗 (Total_OhmLoss)" },
  { value: "energy", label: "能量 (Energy)" },
  { value: "Force", label: "力 (Force)" },
  { value: "Torque", label: "转矩 (Torque)" },
  { value: "nodeForce", label: "节点力 (nodeForce)" },
  { value: "Flux", label: "磁通量 (Flux)" },
  { value: "Core_Loss", label: "铁损密度 (Core_Loss)" },
  { value: "Total_Core_Loss", label: "总铁心损耗 (Total_Core_Loss)" },
  { value: "Total_Core_Loss_BrBt", label: "径向/切向总铁心损耗 (Total_Core_Loss_BrBt)" },
  { value: "EMF", label: "感应电动势 (EMF)" },
];

const E = ["E_Field", "Mag_E", "ComplexMag_E"];
const D = ["D_Field", "Mag_D", "ComplexMag_D"];
const H = ["H_Field", "Mag_H", "ComplexMag_H"];
const B = ["B_Field", "Mag_B", "ComplexMag_B"];
const J3 = ["J_Field", "Mag_J", "ComplexMag_J"];
const J2 = ["J_Field", "Jz", "Mag_J", "ComplexMag_J"];
const M = ["Displacement_Field", "Strain", "Stress", "von_Mises_Stress"];

/** Field quantities by base problem type: [2-D, 3-D]; null where the dimension has none. */
const FIELD_CANDIDATES: Record<string, [string[] | null, string[] | null]> = {
  es: [["Potential", ...E, ...D], ["Potential", ...E, ...D]],
  qes: [["Potential", ...E, ...D], ["Potential", ...E, ...D]],
  qest: [["Potential", ...E, ...D], null],
  sc: [["Potential", ...E, ...D, ...J2, "Loss"], ["Potential", ...E, ...D, ...J3, "Loss"]],
  ms: [["A_Field", ...H, ...B, ...J2, "Loss"], ["Magnetic_Scalar_Potential", ...H, ...B, ...J3, "Loss", "nodeForce"]],
  qms: [["A_Field", ...H, ...B, ...J2, "Loss"], ["Potential", "Magnetic_Scalar_Potential", ...H, ...B, ...E, ...D, ...J3, "Loss"]],
  qmst: [["A_Field", ...H, ...B, ...E, ...J2, "Loss"], ["Potential", "Magnetic_Scalar_Potential", ...H, ...B, ...E, ...D, ...J3, "Loss"]],
  hcs: [["Temperature"], ["Temperature"]],
  hct: [["Temperature"], ["Temperature"]],
  elst: [M, [...M, "nodeForce"]],
  eldt: [M, M],
  fvbr: [M, M],
  ma: [null, M],
  pzef: [null, ["Displacement_Field"]],
};

const ALLOWED_FIELDS: Record<2 | 3, ReadonlySet<string>> = {
  2: new Set(["Potential", "Temperature", "A_Field", ...H, ...B, ...E, ...D, "J_Field", "Jz", "Mag_J", "ComplexMag_J", "Loss", ...M]),
  3: new Set(["nodeForce", "Potential", "Magnetic_Scalar_Potential", "Temperature", ...H, ...B, ...E, ...D, ...J3, "Loss", ...M, "Tracing", "Mag_ParticleDrvingForce", "Mag_ParticleDrag"]),
};
const GLOBAL_TYPES: Record<2 | 3, ReadonlySet<string>> = {
  2: new Set(["es", "sc", "ms", "qms", "qmst", "qes", "qest", "hcs", "hct", "elst", "fvbr", "eldt"]),
  3: new Set(["es", "sc", "ms", "qms", "qmst", "qes", "hcs", "hct", "elst", "fvbr", "eldt", "ma"]),
};
const ELECTRIC_TYPES = new Set(["es", "sc", "ms", "qms", "qmst"]);
const MAGNETIC_TYPES = new Set(["ms", "qms", "qmst"]);

const fieldLabel = (id: string) => FIELD_LABELS[id] ?? id;
const dimensionOf = (value: unknown): 2 | 3 | null => (Number(value) === 2 ? 2 : Number(value) === 3 ? 3 : null);

export function normalizeQuantity(name: unknown): string {
  const trimmed = String(name ?? "").trim();
  const lower = trimmed.toLowerCase();
  return lower === "temp" ? "Temperature" : lower === "force" ? "Force" : lower === "torque" ? "Torque" : trimmed;
}

const HIDDEN_NAMES = new Set(["__reflection_side", "mask", "domainid", "domain_id", "dom_id", "facet_refs", "edge_refs", "node_refs", "vtkoriginalcellids", "vtkoriginalpointids"]);

export function isHiddenArray(name: unknown): boolean {
  const text = String(name ?? "");
  return text.startsWith("__kor_display_") || HIDDEN_NAMES.has(text.toLowerCase());
}

/** A result field worth offering: not a technical array, and with a valid range. */
export function isDisplayableField(field: Json): boolean {
  if (!field || isHiddenArray(field.array_name ?? field.name)) return false;
  const range = field.range;
  if (!Array.isArray(range) || range.length < 2) return false;
  const [low, high] = range.map(Number);
  return Number.isFinite(low) && Number.isFinite(high) && high >= low;
}

/** The field matches a name (a vector also as "Mag_" + name) and, when given, the location. */
export function fieldMatches(field: Json, name: string, location?: string | null): boolean {
  if (location && field?.association !== location && field?.location !== location) return false;
  const names = [field?.array_name, field?.name].filter((n) => typeof n === "string");
  if (names.includes(name)) return true;
  const vector = field?.data_type === "vector" || Number(field?.components) > 1;
  return vector && names.some((n) => `Mag_${n}` === name);
}

export interface FieldOptionSettings {
  dimension?: unknown;
  formulation?: unknown;
  inplaneE?: boolean;
  includeResultFields?: boolean;
}

export function fieldQuantityOptions(problemType: unknown, resultFields: Json[] | null, options: FieldOptionSettings = {}): QuantityOption[] {
  const base = baseProblemType(String(problemType ?? "").trim().toLowerCase());
  const dimension = dimensionOf(options.dimension);
  const [two, three] = FIELD_CANDIDATES[base] ?? [null, null];
  const candidates = new Set(dimension === 2 ? (two ?? []) : dimension === 3 ? (three ?? []) : [...(two ?? []), ...(three ?? [])]);
  const formulation = String(options.formulation ?? "").trim().toLowerCase();
  const kept = FIELD_ORDER.filter((id) => {
    if (!candidates.has(id)) return false;
    if (dimension && !ALLOWED_FIELDS[dimension].has(id)) return false;
    if (id.startsWith("ComplexMag_") && base !== "qes" && base !== "qms") return false;
    if (dimension === 2) {
      if (id === "Temperature" && formulation && formulation !== "primal") return false;
      if (id === "A_Field" && (options.inplaneE || formulation === "dual")) return false;
    }
    if (dimension === 3 && formulation) {
      if (id === "Potential" && formulation !== "primal") return false;
      if (id === "Magnetic_Scalar_Potential" && formulation !== "dual") return false;
    }
    return true;
  });
  const out: QuantityOption[] = kept.map((id) => ({ value: id, label: fieldLabel(id) }));
  if (options.includeResultFields) {
    for (const field of resultFields ?? []) {
      if (!isDisplayableField(field)) continue;
      const value = String(field.array_name ?? field.name);
      if (out.some((o) => o.value === value)) continue;
      if (dimension && !ALLOWED_FIELDS[dimension].has(value)) continue;
      const name = String(field.name ?? value);
      out.push({ value, label: name !== value ? `${name} (${value})` : value });
    }
  }
  return out;
}

export function globalQuantityOptions(dimension: unknown, problemType: unknown): QuantityOption[] {
  const dim = dimensionOf(dimension);
  if (!dim) return [...GLOBAL_QUANTITIES];
  const allowed = (id: string) => dim === 2 || (id !== "Total_Core_Loss_BrBt" && id !== "EMF");
  const type = baseProblemType(String(problemType ?? "").trim().toLowerCase());
  if (!type) return GLOBAL_QUANTITIES.filter((q) => allowed(q.value));
  if (!GLOBAL_TYPES[dim].has(type)) return [];
  const set = new Set(["energy", "Core_Loss", "Total_Core_Loss"]);
  if (dim === 2) set.add("Total_Core_Loss_BrBt");
  if (ELECTRIC_TYPES.has(type)) ["Torque", "Force", "nodeForce"].forEach((q) => set.add(q));
  if (type !== "es" && ELECTRIC_TYPES.has(type)) set.add("Total_OhmLoss");
  if ((dim === 2 && ELECTRIC_TYPES.has(type)) || (dim === 3 && MAGNETIC_TYPES.has(type))) set.add("Flux");
  if (dim === 2 && ELECTRIC_TYPES.has(type)) set.add("EMF");
  return GLOBAL_QUANTITIES.filter((q) => set.has(q.value));
}

const isGlobalKind = (kind: unknown) => kind === "GlobalQuantity" || kind === "global";

export function defaultQuantity(problemType: unknown, kind: unknown, dimension: unknown, options: FieldOptionSettings = {}): string {
  if (isGlobalKind(kind)) {
    const offered = globalQuantityOptions(dimension, problemType);
    return offered.some((q) => q.value === "energy") ? "energy" : (offered[0]?.value ?? "energy");
  }
  const offered = fieldQuantityOptions(problemType, null, { ...options, dimension });
  return offered.some((q) => q.value === "Displacement_Field") ? "Displacement_Field" : (offered[0]?.value ?? "");
}

export function isQuantityOffered(problemType: unknown, kind: unknown, quantity: unknown, dimension: unknown, options: FieldOptionSettings = {}): boolean {
  const name = normalizeQuantity(quantity);
  const offered = isGlobalKind(kind) ? globalQuantityOptions(dimension, problemType) : fieldQuantityOptions(problemType, null, { ...options, dimension });
  return offered.some((q) => q.value === name);
}

const MAGNETIC_POTENTIAL_TYPES = new Set(["ms", "qms", "qmst"]);
const ELECTRIC_POTENTIAL_TYPES = new Set(["es", "qes", "qest", "sc", "dc", "ec"]);

export function quantityLabelKey(quantity: string, problemType: unknown): string {
  const type = String(problemType ?? "");
  if (quantity === "Potential") {
    if (MAGNETIC_POTENTIAL_TYPES.has(type)) return "resultField.quantity.MagneticPotential";
    if (ELECTRIC_POTENTIAL_TYPES.has(type)) return "resultField.quantity.ElectricPotential";
    return "resultField.quantity.Potential";
  }
  if (quantity === "Force" || quantity === "Torque") return `resultField.quantity.${quantity.toLowerCase()}`;
  if (/ Table$/.test(quantity)) return `resultField.quantity.${quantity.replaceAll(" ", "_")}`;
  return `resultField.quantity.${quantity}`;
}

export const CORE_LOSS_QUANTITIES: ReadonlySet<string> = new Set(["Core_Loss", "Total_Core_Loss", "Total_Core_Loss_BrBt"]);

/** Absent coefficients, or finite kh, kc, ke with kc_stein finite in 3-D and absent in 2-D. */
export function coreLossCoefficientsValid(coefficients: Json, dimension: unknown): boolean {
  if (coefficients === undefined || coefficients === null) return true;
  if (typeof coefficients !== "object") return false;
  const finite = (v: unknown) => typeof v === "number" && Number.isFinite(v);
  if (!["kh", "kc", "ke"].every((k) => finite(coefficients[k]))) return false;
  return dimensionOf(dimension) === 3 ? finite(coefficients.kc_stein) : coefficients.kc_stein === undefined;
}
