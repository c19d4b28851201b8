// The fixed catalog of the analyses the front end can set up: problem types,
// what each may author per model dimension, units and the defaults of new
// studies. Static data and lookups; nothing here talks to the backend.

export type Family = "electric" | "magnetic" | "thermal" | "mechanical";
export type AnalysisMode = "steady" | "harmonic" | "transient" | "modal";
export type FormulationKind = "primal" | "dual" | "both";
export type Dimension = 2 | 3;

export interface DimensionCapabilities {
  boundaryTypes: string[];
  sourceTypes: string[];
  encodableSourceTypes: string[];
  verifiedSourceTypes: string[];
  sourceEvidence: "unsupported" | "unknown";
  portTypes: string[];
  circuitTypes: string[];
  initialValues: boolean;
  motion: boolean;
  motionAxes: string[];
}

export interface ProblemType {
  value: string;
  name: string;
  nameZh: string;
  labelKey: string;
  family: Family;
  analysisMode: AnalysisMode;
  supportedDimensions: Dimension[];
  formulations: FormulationKind[];
  dimensions: Partial<Record<Dimension, DimensionCapabilities>>;
}

export interface ProblemCapabilities extends DimensionCapabilities, Omit<ProblemType, "dimensions"> {
  dimension: Dimension;
}

const ALL: FormulationKind[] = ["primal", "dual", "both"];
const PRIMAL: FormulationKind[] = ["primal"];
const AXES_2D = ["translation_x", "translation_y", "rotation_z"];
const AXES_3D = ["translation_x", "translation_y", "translation_z", "rotation_x", "rotation_y", "rotation_z"];

/** A capability record; a source type ending in " (v)" is verified. */
function caps(
  boundaryTypes: string[],
  sources: string[],
  extra: { ports?: string[]; circuits?: string[]; initial?: boolean; axes?: string[] } = {},
): DimensionCapabilities {
  const sourceTypes = sources.map((s) => s.replace(" (v)", ""));
  const axes = extra.axes ?? [];
  return {
    boundaryTypes,
    sourceTypes,
    encodableSourceTypes: [...sourceTypes],
    verifiedSourceTypes: sources.filter((s) => s.endsWith(" (v)")).map((s) => s.replace(" (v)", "")),
    sourceEvidence: sourceTypes.length === 0 ? "unsupported" : "unknown",
    portTypes: extra.ports ?? [],
    circuitTypes: extra.circuits ?? [],
    initialValues: extra.initial ?? false,
    motion: axes.length > 0,
    motionAxes: axes,
  };
}

const DNM = ["Dirichlet", "Neumann", "matching_boundary"];
const DN = ["Dirichlet", "Neumann"];
const DMN = ["Dirichlet", "Mixed", "Neumann"];
const D = ["Dirichlet"];
const CHARGES = ["SurfaceCharge", "SurfaceChargeDensity", "Charge", "ChargeDensity"];
const MAG_2D = ["BoundaryCurrent", "BoundaryCurrentDensity", "Current (v)", "CurrentDensity", "Coil2d (v)", "PermanentMagnet (v)", "FluxDensity"];
const MAG_3D = ["Current (v)", "CurrentDensity", "PermanentMagnet (v)", "FluxDensity", "Coil"];
const MAG_3D_V = ["Current (v)", "CurrentDensity", "PermanentMagnet (v)", "FluxDensity", "Voltage", "Coil"];
const MAG_3D_VV = ["Current (v)", "CurrentDensity", "PermanentMagnet (v)", "FluxDensity", "Voltage (v)", "Coil"];
const HEAT = ["Heat_Source (v)", "HeatFlux"];
const MECH = ["Force", "Acceleration", "SurfaceTraction (v)", "TotalForce"];

function type(
  value: string,
  name: string,
  nameZh: string,
  family: Family,
  analysisMode: AnalysisMode,
  formulations: FormulationKind[],
  dimensions: Partial<Record<Dimension, DimensionCapabilities>>,
): ProblemType {
  const supportedDimensions = ([2, 3] as Dimension[]).filter((d) => dimensions[d]);
  const labelKey = `projectDetail.option.problemType.${value.slice(value.lastIndexOf(".") + 1)}`;
  return { value, name, nameZh, labelKey, family, analysisMode, supportedDimensions, formulations, dimensions };
}

export const PROBLEM_TYPES: readonly ProblemType[] = [
  type("es", "Electrostatics", "静电场分析", "electric", "steady", ALL, {
    2: caps(DNM, CHARGES, { ports: ["C_Port"] }),
    3: caps(["Dirichlet", "Neumann", "floating"], CHARGES, { ports: ["C_Port"] }),
  }),
  type("qes", "Frequency-domain Quasi-electrostatics", "频域准静电场分析", "electric", "harmonic", PRIMAL, {
    2: caps(DN, []),
    3: caps(DN, []),
  }),
  type("sc", "Steady Current", "恒定电流场分析", "electric", "steady", ALL, {
    2: caps(DNM, ["BoundaryCurrent", "BoundaryCurrentDensity"]),
    3: caps(DN, ["Current"]),
  }),
  type("ms", "Magnetostatics", "静磁场分析", "magnetic", "steady", ALL, {
    2: caps(DNM, MAG_2D, { ports: ["L_Port"], circuits: ["RL"], axes: AXES_2D }),
    3: caps(["Dirichlet", "Neumann", "bem"], MAG_3D, { ports: ["L_Port"], axes: AXES_3D }),
  }),
  type("mp-qms-hct", "Harmonic Magnetic–Transient Heat Coupling", "频域磁场—瞬态热耦合", "magnetic", "harmonic", ALL, {
    3: caps(DN, MAG_3D_V, { ports: ["L_Port"], initial: true }),
  }),
  type("mp-qms-fvbr", "Harmonic Magnetic–Forced Vibration Coupling", "频域磁场—受迫振动耦合", "magnetic", "harmonic", ["both"], {
    2: caps(DNM, MAG_2D),
  }),
  type("mp-qmst-hct", "Transient Magnetic–Transient Heat Coupling", "瞬态磁场—瞬态热耦合", "magnetic", "transient", ALL, {
    3: caps(DN, MAG_3D_VV, { initial: true }),
  }),
  type("mp-sc-hct", "Electric Current–Transient Heat Coupling", "电流—瞬态热耦合", "electric", "transient", PRIMAL, {
    3: caps(DN, ["Current"], { initial: true }),
  }),
  type("mp-ms-elst", "Magnetostatic–Elastostatic Coupling", "静磁—弹性静力耦合", "magnetic", "steady", ALL, {
    2: caps(DN, MAG_2D.map((s) => (s === "Coil2d (v)" ? "Coil2d" : s)), { ports: ["L_Port"] }),
    3: caps(DN, MAG_3D, { ports: ["L_Port"] }),
  }),
  type("qms", "Frequency-domain Quasi-magnetostatics", "频域准静磁场分析", "magnetic", "harmonic", ALL, {
    2: caps(DNM, MAG_2D, { axes: AXES_2D }),
    3: caps(DN, MAG_3D_V, { ports: ["L_Port"], axes: AXES_3D }),
  }),
  type("qmst", "Transient Quasi-magnetostatics", "时域准静磁场分析", "magnetic", "transient", ALL, {
    2: caps(DNM, MAG_2D, { initial: true, axes: AXES_2D }),
    3: caps(DN, MAG_3D_VV, { initial: true, axes: AXES_3D }),
  }),
  type("hcs", "Steady Heat Field", "稳态热场分析", "thermal", "steady", PRIMAL, { 2: caps(DMN, HEAT), 3: caps(DMN, HEAT) }),
  type("hct", "Transient Heat Field", "瞬态热场分析", "thermal", "transient", PRIMAL, {
    2: caps(DMN, HEAT, { initial: true }),
    3: caps(DMN, HEAT, { initial: true }),
  }),
  type("elst", "Static Mechanics", "静力学分析", "mechanical", "steady", ALL, { 2: caps(D, MECH), 3: caps(D, MECH) }),
  type("eldt", "Transient Dynamics", "瞬态动力学分析", "mechanical", "transient", ALL, {
    2: caps(D, ["Force", "SurfaceTraction"], { initial: true }),
    3: caps(D, ["Force", "SurfaceTraction"], { initial: true }),
  }),
  type("fvbr", "Forced Vibration Response", "受迫振动分析", "mechanical", "harmonic", ALL, {
    2: caps(D, ["Force", "SurfaceTraction"]),
    3: caps(D, ["Force", "Acceleration", "SurfaceTraction", "TotalForce"]),
  }),
  type("ma", "Modal Analysis", "模态分析", "mechanical", "modal", ALL, { 3: caps(D, ["SurfaceTraction"]) }),
  type("pzef", "Frequency-domain Piezoelectric", "频域压电分析", "mechanical", "harmonic", PRIMAL, { 3: caps(D, []) }),
];

const BY_VALUE = new Map(PROBLEM_TYPES.map((t) => [t.value, t]));

export function problemTypeEntry(value: string): ProblemType | undefined {
  return BY_VALUE.get(value);
}

/** The merged record of a type at a dimension; null for an unknown type or an unsupported dimension. */
export function problemCapabilities(value: string, dimension?: unknown): ProblemCapabilities | null {
  const entry = BY_VALUE.get(value);
  if (!entry) return null;
  let dim: Dimension;
  if (dimension === undefined || dimension === null) dim = entry.supportedDimensions.includes(3) ? 3 : entry.supportedDimensions[0];
  else dim = dimension === 2 || dimension === "2" ? 2 : 3;
  const record = entry.dimensions[dim];
  if (!record) return null;
  const key = `${value}/${dim}`;
  let merged = CAPABILITIES.get(key);
  if (!merged) {
    const { dimensions: _omit, ...head } = entry;
    merged = deepFreeze({ ...head, ...structuredClone(record), dimension: dim });
    CAPABILITIES.set(key, merged);
  }
  return merged;
}

// The merged records, made once per type and dimension (the views ask on every drawing) and frozen,
// since every caller shares them.
const CAPABILITIES = new Map<string, ProblemCapabilities>();

function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const member of Object.values(value)) deepFreeze(member);
  }
  return value;
}

/** One record per type for pickers, at dimension 3 where it exists. */
export function problemTypeList(): ProblemCapabilities[] {
  return PROBLEM_TYPES.map((t) => problemCapabilities(t.value) as ProblemCapabilities);
}

const BASE_TYPES: Record<string, string> = {
  "mp-ms-elst": "ms",
  "mp-qms-fvbr": "qms",
  "mp-qms-hct": "qms",
  "mp-sc-hct": "sc",
  "mp-qmst-hct": "qmst",
};

export function baseProblemType(value: string): string {
  return BASE_TYPES[value] ?? value;
}

/** The second physics of a coupled study, or null. */
export function coupledPhysics(params: { coupling?: { kind?: unknown } | null; model?: { problem_type?: unknown } } | null | undefined): string | null {
  const coupling = params?.coupling;
  if (!coupling || typeof coupling !== "object") return null;
  if (coupling.kind === "joule_heating") return "hct";
  return params?.model?.problem_type === "mp-qms-fvbr" ? "fvbr" : "elst";
}

const BOUNDARY_SOURCES = new Set([
  "BoundaryCurrent",
  "BoundaryCurrentDensity",
  "ElectricFieldIntensity",
  "HeatFlux",
  "SurfaceCharge",
  "SurfaceChargeDensity",
  "SurfaceTraction",
  "TotalForce",
]);

export function scopeLevelOfSource(sourceType: string): "boundary" | "domain" {
  return BOUNDARY_SOURCES.has(sourceType) ? "boundary" : "domain";
}

const A = "projectDetail.authored.assignment.";
const CODEC_FEATURES = new Set([
  "Dirichlet", "Neumann", "Robin", "Mixed", "bem", "Heat_Source", "HeatFlux", "ChargeDensity", "Charge",
  "SurfaceCharge", "CurrentDensity", "Current", "Voltage", "PermanentMagnet", "Force", "Acceleration",
  "TotalForce", "MagneticFieldIntensity", "FluxDensity", "ElectricFieldIntensity", "Coil", "Coil2d",
  "MagneticFlux", "MagnetoMotiveForce", "SurfaceChargeDensity", "SurfaceTraction",
]);
const CODEC_EXCEPTIONS: Record<string, string> = {
  matching_boundary: `${A}codecMatching`,
  bem: `${A}codecBem`,
  Heat_Source: `${A}codecHeatSource`,
  floating: "projectDetail.electrostatic.floating",
  BoundaryCurrent: `${A}boundaryCurrent`,
  BoundaryCurrentDensity: `${A}boundaryCurrentDensity`,
  C_Port: `${A}codecCapacitivePort`,
  L_Port: `${A}codecInductivePort`,
  RL: `${A}codecRLCircuit`,
};
const MAGNETIC_2D = new Set(["ms", "qms", "qmst", "mp-ms-elst", "mp-qms-fvbr"]);
const MECHANICAL = new Set(["elst", "eldt", "fvbr", "ma"]);

/** The dictionary key an assignment feature is shown under, or null. */
export function featureLabelKey(feature: string, problemType: string, dimension: unknown, scopeLevel?: string): string | null {
  const dim = dimension === 2 || dimension === "2" ? 2 : 3;
  if (dim === 2 && MAGNETIC_2D.has(problemType)) {
    if (feature === "Current") return `${A}currentZ`;
    if (feature === "CurrentDensity") return scopeLevel === "boundary" ? `${A}boundaryCurrentDensity` : `${A}currentDensityZ`;
    if (feature === "Coil2d") return `${A}windingCurrentZ`;
  }
  if (MECHANICAL.has(problemType)) {
    if (feature === "Dirichlet") return "projectDetail.physicsAuthoring.displacement";
    if (feature === "Force") return `${A}bodyForce`;
    if (feature === "SurfaceTraction") return `${A}boundaryForce`;
  }
  if (problemType === "pzef" && feature === "Dirichlet") return `${A}piezoConstraint`;
  if (problemType === "es") {
    if (feature === "Charge") return `${A}spaceCharge`;
    if (feature === "ChargeDensity") return `${A}spaceChargeDensity`;
  }
  if (problemType === "sc") {
    if (feature === "Dirichlet") return "projectDetail.steadyCurrent.potentialBoundary";
    if (feature === "Neumann") return "projectDetail.steadyCurrent.currentBoundary";
  }
  if (problemType === "hcs" || problemType === "hct") {
    if (feature === "Dirichlet") return "projectDetail.thermal.temperatureBoundary";
    if (feature === "Neumann") return "projectDetail.thermal.insulationBoundary";
    if (feature === "Mixed") return "projectDetail.thermal.convectionBoundary";
  }
  if (CODEC_EXCEPTIONS[feature]) return CODEC_EXCEPTIONS[feature];
  if (CODEC_FEATURES.has(feature)) return `${A}codec${feature}`;
  return null;
}

/** Capabilities shown but never authored. */
export const UNAUTHORED_CAPABILITIES = [
  { id: "multiphysics", labelKey: "projectDetail.physicsCapability.multiphysics", evidence: "observed" },
  { id: "sensitivity", labelKey: "projectDetail.physicsCapability.sensitivity", evidence: "observed" },
  { id: "bioelectromagnetic", labelKey: "projectDetail.physicsCapability.bioelectromagnetic", evidence: "unknown" },
].map((c) => ({
  ...c,
  detailKey: `${c.labelKey}Blocked`,
  evidenceKey: c.evidence === "observed" ? "projectDetail.physicsCapability.observed" : "projectDetail.physicsCapability.unknown",
}));

// Units: exponents of mass, length, time, current, temperature. Prefixes carry
// no scale in the comparison.
type Vector = readonly [number, number, number, number, number];
export const UNIT_DIMENSIONS: Readonly<Record<string, Vector>> = {
  "1": [0, 0, 0, 0, 0],
  A: [0, 0, 0, 1, 0],
  "A/m": [0, -1, 0, 1, 0],
  "A/m^2": [0, -2, 0, 1, 0],
  C: [0, 0, 1, 1, 0],
  "C/m^2": [0, -2, 1, 1, 0],
  "C/m^3": [0, -3, 1, 1, 0],
  GPa: [1, -1, -2, 0, 0],
  Hz: [0, 0, -1, 0, 0],
  "J/(kg*K)": [0, 2, -2, 0, -1],
  "W/(m^2*K)": [1, 0, -3, 0, -1],
  ms: [0, 0, 1, 0, 0],
  K: [0, 0, 0, 0, 1],
  N: [1, 1, -2, 0, 0],
  "N/m^3": [1, -2, -2, 0, 0],
  Pa: [1, -1, -2, 0, 0],
  "S/m": [-1, -3, 3, 2, 0],
  T: [1, 0, -2, -1, 0],
  V: [1, 2, -3, -1, 0],
  "V/m": [1, 1, -3, -1, 0],
  W: [1, 2, -3, 0, 0],
  "W/(m*K)": [1, 1, -3, 0, -1],
  rad: [0, 0, 0, 0, 0],
  s: [0, 0, 1, 0, 0],
  "W/m^2": [1, 0, -3, 0, 0],
  "W/m^3": [1, -1, -3, 0, 0],
  deg: [0, 0, 0, 0, 0],
  degC: [0, 0, 0, 0, 1],
  kHz: [0, 0, -1, 0, 0],
  kW: [1, 2, -3, 0, 0],
  "kg/m^3": [1, -3, 0, 0, 0],
  m: [0, 1, 0, 0, 0],
  "m/s^2": [0, 1, -2, 0, 0],
  mA: [0, 0, 0, 1, 0],
  mm: [0, 1, 0, 0, 0],
};

export function unitsCompatible(a: string, b: string): boolean {
  const va = Object.hasOwn(UNIT_DIMENSIONS, a) ? UNIT_DIMENSIONS[a] : undefined;
  const vb = Object.hasOwn(UNIT_DIMENSIONS, b) ? UNIT_DIMENSIONS[b] : undefined;
  return !!va && !!vb && va.every((x, i) => x === vb[i]);
}

/** Units offered for global parameters, in order; "degC" is shown as "°C". */
export const PARAMETER_UNITS = [
  "1", "A", "A/m", "A/m^2", "C", "C/m^2", "C/m^3", "GPa", "Hz", "J/(kg*K)", "K", "N", "N/m^3", "Pa", "S/m", "T",
  "V", "V/m", "W", "W/(m*K)", "W/(m^2*K)", "W/m^2", "W/m^3", "degC", "kHz", "kW", "kg/m^3", "m", "m/s^2", "mA",
  "mm", "ms", "s",
] as const;

export const unitLabel = (unit: string) => (unit === "degC" ? "°C" : unit);

export const MATERIAL_FIELD_UNITS: Readonly<Record<string, string>> = {
  sigma: "S/m",
  mu_r: "1",
  eps_r: "1",
  PoissonsRatio: "1",
  k: "W/(m*K)",
  Cp: "J/(kg*K)",
  rho: "kg/m^3",
  Density: "kg/m^3",
  YoungsModulus: "Pa",
};

export const SOURCE_AMPLITUDE_UNITS: Readonly<Record<string, string>> = {
  Acceleration: "m/s^2",
  BoundaryCurrent: "A",
  Coil: "A",
  Coil2d: "A",
  Current: "A",
  BoundaryCurrentDensity: "A/m^2",
  CurrentDensity: "A/m^2",
  Charge: "C",
  ChargeDensity: "C/m^3",
  FluxDensity: "T",
  Force: "N/m^3",
  HeatFlux: "W/m^2",
  Heat_Source: "W/m^3",
  PermanentMagnet: "A/m",
  SurfaceCharge: "C",
  SurfaceChargeDensity: "C/m^2",
  SurfaceTraction: "Pa",
  TotalForce: "N",
  Voltage: "V",
};

/** Unit of an authored boundary or source field by kind, problem type, feature and property; null when unitless or unknown. */
export function authoredFieldUnit(kind: string, problemType: string, feature: string, property: string): string | null {
  const thermal = problemType === "hcs" || problemType === "hct";
  if (kind === "boundary") {
    if (problemType === "es" || problemType === "sc") {
      if (property === "value" && feature === "Dirichlet") return "V";
      if (property === "value" && feature === "Neumann") return "V/m";
    }
    if (thermal) {
      if (feature === "Dirichlet" && property === "value") return "K";
      if (feature === "Mixed" && property === "Mix:Dirichlet") return "K";
      if (feature === "Mixed" && property === "Mix:Neumann") return "W/(m^2*K)";
    }
    if (MECHANICAL.has(problemType) && feature === "Dirichlet" && ["x", "y", "z"].includes(property)) return "m";
    return null;
  }
  if (kind === "source") {
    if (property !== "value") return null;
    return SOURCE_AMPLITUDE_UNITS[feature] ?? null;
  }
  if (kind === "initial_value" && problemType === "hct" && property === "value") return "K";
  return null;
}

export const SCAN_PROPERTIES: Readonly<Record<string, readonly string[]>> = {
  boundary: ["value", "value.real", "value.imag", "phase", "Mix:Dirichlet", "Mix:Neumann"],
  frequency: ["value"],
  global_parameter: ["expression"],
  material: ["eps_r", "mu_r", "sigma", "k", "Cp", "rho", "Density", "YoungsModulus", "PoissonsRatio"],
  motion: ["increment", "initial_position", "reference_point"],
  source: ["value", "value.real", "value.imag", "phase", "x", "y", "z", "num_turns"],
};

export const ITERATIVE_ALGORITHMS = ["dpcg", "ssorcg", "gmres", "bicgstab"] as const;
export const DIRECT_ALGORITHM = "mumps";
export const FORMULATION_KINDS: readonly FormulationKind[] = ALL;
export const MODEL_LENGTH_UNITS = ["m", "cm", "mm"] as const;
export const UNIT_PREFERENCE_CHOICES = {
  angle: ["deg", "rad"],
  frequency: ["Hz", "kHz", "MHz", "GHz"],
  temperature: ["K", "degC"],
  time: ["s", "ms", "us", "ns"],
} as const;
export const RESULT_CONTROL_SCHEMA_VERSION = 2;

export const DEFAULTS = {
  unitPreferences: { temperature: "K", time: "s", frequency: "Hz", angle: "deg" },
  frequency: { kind: "constant", value: 50 },
  time: { dt: 2, steps: 10 },
  initialTemperature: 300,
  iterativeSolver: { kind: "iterative", algorithm: "ssorcg", max_iterations: 1000, tolerance: 1e-12 },
  directSolver: { kind: "direct", algorithm: "mumps" },
} as const;
