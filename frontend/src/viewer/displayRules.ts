// Rules shared by the result and model viewers: derived-view filters (defaults
// and validation), the automatic displacement scale, the sign rules of fields
// mirrored across a symmetry plane, and the appearance of materials.

type Vec3 = [number, number, number];
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

// --- derived-view filters ---------------------------------------------------------

export type FilterType = "slice" | "clip" | "contour" | "streamline";
export const DERIVED_VIEW_KINDS = ["slice", "clip", "contour", "streamline", "streamlines"] as const;

export interface FieldListEntry {
  name: string;
  components: number;
}

export interface DerivedFilter {
  id: string;
  type: FilterType;
  label: string;
  origin?: Vec3;
  normal?: Vec3;
  field?: string | null;
  levels?: number;
  seed_shape?: "circle" | "rectangle";
  seed_normal?: Vec3;
  seed_center?: Vec3;
  seed_radius?: number;
  seed_width?: number;
  seed_height?: number;
  n_points?: number;
}

export type FilterErrorCode =
  | "invalid_normal"
  | "missing_vector_field"
  | "invalid_seed_center"
  | "invalid_seed_normal"
  | "invalid_seed_size"
  | "invalid_seed_radius"
  | "invalid_seed_points"
  | "missing_scalar_field"
  | "invalid_levels";

export const SEED_POINT_MAXIMUM = 2048;
export const FLAT_SEED_POINT_MAXIMUM = 80;

/** "streamline" for both spellings of the streamline view; other kinds as they are. */
export function filterKindOfResource(kind: string): string {
  return kind === "streamlines" ? "streamline" : kind;
}

/** Repeated names merged, keeping the first entry's component count. */
export function mergeFieldList(fields: readonly FieldListEntry[]): FieldListEntry[] {
  const seen = new Map<string, FieldListEntry>();
  for (const field of fields) if (!seen.has(field.name)) seen.set(field.name, { name: field.name, components: field.components });
  return [...seen.values()];
}

/** Data whose z extent is at most 1e-9 of its largest extent while x and y extents are positive. */
export function isFlatBounds(bounds: readonly number[] | null | undefined): boolean {
  if (!bounds || bounds.length < 6 || !bounds.every(Number.isFinite)) return false;
  const [dx, dy, dz] = [bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4]];
  return dx > 0 && dy > 0 && Math.abs(dz) <= 1e-9 * Math.max(dx, dy, Math.abs(dz));
}

export function seedPointMaximum(bounds: readonly number[] | null | undefined): number {
  return isFlatBounds(bounds) ? FLAT_SEED_POINT_MAXIMUM : SEED_POINT_MAXIMUM;
}

function boundsCentre(bounds: readonly number[] | null | undefined): Vec3 {
  if (!bounds || bounds.length < 6 || !bounds.every(Number.isFinite)) return [0, 0, 0];
  return [(bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2, (bounds[4] + bounds[5]) / 2];
}

export function boundsDiagonal(bounds: readonly number[] | null | undefined): number {
  if (!bounds || bounds.length < 6 || !bounds.every(Number.isFinite)) return 0;
  return Math.hypot(bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4]);
}

export function newFilter(
  type: FilterType,
  label: string,
  id: string | null | undefined,
  context: { fields?: readonly FieldListEntry[]; selectedFieldName?: string | null; bounds?: readonly number[] | null } = {},
): DerivedFilter {
  const fields = mergeFieldList(context.fields ?? []);
  const selected = fields.find((f) => f.name === context.selectedFieldName);
  const centre = boundsCentre(context.bounds);
  const filter: DerivedFilter = { id: id || `flt-${Date.now()}`, type, label };
  if (type === "contour") {
    filter.field = selected?.components === 1 ? selected.name : (fields.find((f) => f.components === 1)?.name ?? null);
    filter.levels = 10;
  } else if (type === "streamline") {
    filter.field = selected && selected.components > 1 ? selected.name : (fields.find((f) => f.components > 1)?.name ?? null);
    filter.seed_center = centre;
    const diagonal = boundsDiagonal(context.bounds);
    filter.seed_radius = diagonal > 0 ? Number((0.1 * diagonal).toPrecision(6)) : 1;
    filter.n_points = 20;
    if (!isFlatBounds(context.bounds)) {
      filter.seed_shape = "circle";
      filter.seed_normal = [0, 0, 1];
    }
  } else {
    filter.origin = centre;
    filter.normal = [0, 0, 1];
  }
  return filter;
}

const finiteVector = (v: unknown): v is number[] => Array.isArray(v) && v.length >= 3 && v.slice(0, 3).every((x) => typeof x === "number" && Number.isFinite(x));
const vectorLength = (v: readonly number[]) => Math.hypot(v[0], v[1], v[2]);
const positive = (x: unknown): boolean => typeof x === "number" && Number.isFinite(x) && x > 0;

/** The first failing rule's code, or null for a valid filter. */
export function validateFilter(filter: DerivedFilter, fields: readonly FieldListEntry[], maximumSeedPoints = SEED_POINT_MAXIMUM): FilterErrorCode | null {
  const field = mergeFieldList(fields).find((f) => f.name === filter.field);
  if (filter.type === "slice" || filter.type === "clip") {
    const normal = filter.normal ?? [0, 0, 1];
    return !finiteVector(normal) || vectorLength(normal) === 0 ? "invalid_normal" : null;
  }
  if (filter.type === "streamline") {
    if (!field || field.components <= 1) return "missing_vector_field";
    if (!finiteVector(filter.seed_center ?? [0, 0, 0])) return "invalid_seed_center";
    if (filter.seed_shape) {
      if (!finiteVector(filter.seed_normal) || vectorLength(filter.seed_normal) === 0) return "invalid_seed_normal";
      if (filter.seed_shape === "rectangle") {
        if (!positive(filter.seed_width) || !positive(filter.seed_height)) return "invalid_seed_size";
      } else if (!positive(filter.seed_radius)) return "invalid_seed_radius";
    } else if (!positive(filter.seed_radius)) return "invalid_seed_radius";
    const n = filter.n_points;
    if (typeof n !== "number" || !Number.isInteger(n) || n < 1 || n > maximumSeedPoints) return "invalid_seed_points";
    return null;
  }
  if (!field || field.components !== 1) return "missing_scalar_field";
  const levels = filter.levels;
  return typeof levels === "number" && Number.isInteger(levels) && levels > 0 ? null : "invalid_levels";
}

// --- displacement display ---------------------------------------------------------

const LENGTH_UNITS: Record<string, number> = { km: 1000, m: 1, cm: 0.01, mm: 0.001, um: 1e-6, "µm": 1e-6, "μm": 1e-6 };
const DISPLACEMENT_FIELD = "Displacement_Field";

export interface DisplacementScale {
  field: string;
  unit: string;
  unitScale: number;
  autoFactor: number;
  maxDisplacement: number;
}

export interface DisplacementFieldInput {
  arrayName: string;
  location: "point" | "cell";
  dataType: "scalar" | "vector";
  range?: readonly number[];
}

const rangeMax = (range: unknown): number | null => (Array.isArray(range) && typeof range[1] === "number" && Number.isFinite(range[1]) ? range[1] : null);

export function displacementScale(field: DisplacementFieldInput | null | undefined, resultSet: Json, artifactId: string | null | undefined, bounds: readonly number[] | null | undefined): DisplacementScale | null {
  if (!field || !resultSet || field.location !== "point" || field.dataType !== "vector") return null;
  const name = field.arrayName.replace(/^Mag_/, "");
  if (name !== DISPLACEMENT_FIELD) return null;
  const series = (resultSet.series ?? []).find(
    (s: Json) => s?.kind === "field_frames" && artifactId != null && (s.frames ?? []).some((f: Json) => f?.resource?.artifact_id === artifactId),
  );
  const isCanonical = artifactId != null && resultSet.canonical?.artifact_id === artifactId;
  const canonicalField = (resultSet.fields ?? []).find((f: Json) => f?.name === name && (f.association ?? "point") === "point" && f.components === 3);
  const unit: string = String((series ? series.field_unit : isCanonical ? canonicalField?.unit : "") ?? "");
  const unitScale = (LENGTH_UNITS[unit] ?? NaN) / (LENGTH_UNITS[resultSet.coordinate_unit ?? "m"] ?? NaN);
  if (!Number.isFinite(unitScale) || unitScale <= 0) return null;
  const maxDisplacement = rangeMax(series?.field_range) ?? rangeMax(canonicalField?.range) ?? rangeMax(field.range) ?? 0;
  const diagonal = boundsDiagonal(bounds);
  const autoFactor = maxDisplacement > 0 && diagonal > 0 ? (0.05 * diagonal) / (maxDisplacement * unitScale) : 1;
  return { field: field.arrayName, unit, unitScale, autoFactor, maxDisplacement };
}

// --- symmetry ---------------------------------------------------------------------

export type MagneticRule = "tangent" | "normal";

export interface SymmetryState {
  enabled: boolean;
  plane?: { origin: readonly number[]; normal: readonly number[] } | null;
  showPlane?: boolean;
  magneticRule?: MagneticRule | null;
}

export interface SymmetrySigns {
  origin: Vec3;
  normal: Vec3;
  vectorSigns: Record<string, number>;
  scalarSigns: Record<string, number>;
  vectorComponents: Record<string, { array: string; component: number }>;
  tensorComponents: Record<string, { array: string; component: number }>;
}

/** R v for a unit normal n (R = I − 2 n nᵀ). */
export function reflect(n: Readonly<Vec3>, x: number, y: number, z: number): [number, number, number] {
  const d = 2 * (n[0] * x + n[1] * y + n[2] * z);
  return [x - d * n[0], y - d * n[1], z - d * n[2]];
}

const MAGNETIC_VECTORS = ["B_Field", "H_Field", "B", "H", "BC"];
const ELECTRIC_VECTORS = ["E_Field", "D_Field", "J_Field", "A_Field", "J", "JC"];
const RULED_NAMES = new Set([...MAGNETIC_VECTORS, ...ELECTRIC_VECTORS, "Potential", "Magnetic_Scalar_Potential", "Jz"]);
const TENSOR_SUFFIXES = ["XX", "XY", "XZ", "YX", "YY", "YZ", "ZX", "ZY", "ZZ"];

export function needsMagneticRule(arrayName: string): boolean {
  return RULED_NAMES.has(arrayName.replace(/^Mag_/, ""));
}

/** The field in whose terms a rule reads: "normal" reverses B's normal component and E's tangential ones, "tangent" the other way round. */
export type SymmetryRelation = "magnetic" | "electric";

const ELECTRIC_NAMES = new Set([...ELECTRIC_VECTORS.filter((name) => name !== "A_Field"), "Potential", "Jz"]);

/**
 * The relation shown for a result: the electric one for electric physics
 * (electrostatics, steady currents and their couplings), which have no
 * magnetic field to decide; the magnetic one for every other known physics;
 * without a known physics, by the field shown.
 */
export function symmetryRelation(family: string | null, arrayName: string | null): SymmetryRelation {
  if (family) return family === "electric" ? "electric" : "magnetic";
  return arrayName && ELECTRIC_NAMES.has(arrayName.replace(/^Mag_/, "")) ? "electric" : "magnetic";
}

export function symmetrySigns(state: SymmetryState | null | undefined): SymmetrySigns | null {
  const plane = state?.plane;
  if (!state?.enabled || !plane || !finiteVector(plane.origin) || !finiteVector(plane.normal)) return null;
  const length = vectorLength(plane.normal);
  if (length < 1e-12) return null;
  let normal = plane.normal.slice(0, 3).map((x) => x / length) as Vec3;
  const axis = normal.findIndex((x) => Math.abs(x) > 1 - 1e-10);
  if (axis >= 0) normal = normal.map((x, i) => (i === axis ? Math.sign(x) : 0)) as Vec3;
  const rule = state.magneticRule ?? null;
  const vectorSigns: Record<string, number> = {};
  for (const name of MAGNETIC_VECTORS) vectorSigns[name] = rule === "tangent" ? -1 : 1;
  for (const name of ELECTRIC_VECTORS) vectorSigns[name] = rule === "normal" ? -1 : 1;
  const scalarSigns = { Magnetic_Scalar_Potential: rule === "tangent" ? -1 : 1, Potential: rule === "normal" ? -1 : 1 };
  const tensorComponents: SymmetrySigns["tensorComponents"] = {};
  for (const array of ["Stress", "Strain"]) TENSOR_SUFFIXES.forEach((s, component) => (tensorComponents[`${array}_${s}`] = { array, component }));
  return {
    origin: plane.origin.slice(0, 3) as Vec3,
    normal,
    vectorSigns,
    scalarSigns,
    vectorComponents: { Jz: { array: "J_Field", component: 2 } },
    tensorComponents,
  };
}

// --- material appearance ----------------------------------------------------------

export interface MaterialAppearance {
  color: Vec3;
  metalness: number;
  roughness: number;
  opacity?: number;
}

const look = (color: Vec3, metalness: number, roughness: number, opacity?: number): MaterialAppearance =>
  opacity === undefined ? { color, metalness, roughness } : { color, metalness, roughness, opacity };

export const CATEGORY_APPEARANCE: Record<string, MaterialAppearance> = {
  conductor: look([0.87, 0.55, 0.28], 0.9, 0.25),
  magnetic: look([0.55, 0.58, 0.62], 0.85, 0.4),
  magnet: look([0.3, 0.32, 0.36], 0.8, 0.5),
  insulator: look([0.72, 0.74, 0.7], 0.05, 0.85),
  semiconductor: look([0.32, 0.36, 0.4], 0.6, 0.5),
  ambient: look([0.72, 0.86, 1], 0, 1, 0.12),
};
export const FALLBACK_APPEARANCE = look([0.6, 0.6, 0.65], 0.3, 0.7);

// Latin words are whole words (letters, digits and "_" join words); the
// prefixes ending with "-" and the Chinese words match anywhere.
const word = (w: string) => new RegExp(`(?<![\\p{L}\\p{N}_])${w}(?![\\p{L}\\p{N}_])`, "iu");
const anywhere = (w: string) => new RegExp(w, "iu");
const NAME_PATTERNS: [RegExp[], MaterialAppearance][] = [
  [[anywhere("copper"), anywhere("winding"), anywhere("cu-"), anywhere("铜"), anywhere("绕组")], CATEGORY_APPEARANCE.conductor],
  [[anywhere("aluminum"), anywhere("aluminium"), word("al"), anywhere("铝")], look([0.8, 0.82, 0.85], 0.85, 0.2)],
  [[anywhere("magnet"), anywhere("ndfeb"), anywhere("永磁"), anywhere("磁体")], CATEGORY_APPEARANCE.magnet],
  [[anywhere("steel"), anywhere("iron"), word("fe"), anywhere("fe-"), anywhere("钢"), anywhere("铁")], CATEGORY_APPEARANCE.magnetic],
  [[anywhere("plastic"), anywhere("polymer"), anywhere("塑料"), anywhere("聚合物")], look([0.78, 0.78, 0.78], 0.05, 0.9)],
  [[anywhere("air"), anywhere("vacuum"), anywhere("空气"), anywhere("气隙"), anywhere("真空")], CATEGORY_APPEARANCE.ambient],
  [[anywhere("silicon"), anywhere("carbide"), anywhere("sic"), anywhere("碳化硅"), anywhere("硅")], CATEGORY_APPEARANCE.semiconductor],
  [[anywhere("fr4"), anywhere("glass"), anywhere("epoxy"), anywhere("ceramic"), anywhere("fiber"), anywhere("绝缘"), anywhere("玻璃"), anywhere("环氧"), anywhere("陶瓷"), anywhere("纤维")], CATEGORY_APPEARANCE.insulator],
];

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));
const copy = (a: MaterialAppearance): MaterialAppearance => ({ ...a, color: [...a.color] as Vec3 });

function explicitAppearance(visual: Json): MaterialAppearance | null {
  const color = visual?.color;
  if (!Array.isArray(color) || color.length < 3 || !color.slice(0, 3).every((x) => typeof x === "number" && Number.isFinite(x))) return null;
  const bytes = color.slice(0, 3).some((x: number) => x > 1);
  const rgb = color.slice(0, 3).map((x: number) => clamp01(bytes ? x / 255 : x)) as Vec3;
  const scalar = (x: unknown, fallback: number) => clamp01(typeof x === "number" && Number.isFinite(x) ? x : fallback);
  const out = look(rgb, scalar(visual.metalness, 0.5), scalar(visual.roughness, 0.5));
  if (typeof visual.opacity === "number" && Number.isFinite(visual.opacity)) out.opacity = clamp01(visual.opacity);
  return out;
}

export function materialAppearance(material: { name?: string | null; visual?: Json; category?: string | null }): MaterialAppearance {
  const explicit = explicitAppearance(material.visual);
  if (explicit) return explicit;
  const name = (material.name ?? "").trim();
  for (const [patterns, appearance] of NAME_PATTERNS) if (patterns.some((p) => p.test(name))) return copy(appearance);
  const category = CATEGORY_APPEARANCE[(material.category ?? "").toLowerCase()];
  return copy(category ?? FALLBACK_APPEARANCE);
}

/** "rgb(r, g, b)" with 0..255 integers, for style sheets. */
export function cssColor(color: readonly number[]): string {
  return `rgb(${color.slice(0, 3).map((x) => Math.round(clamp01(x) * 255)).join(", ")})`;
}

export type MaterialOwnership = "current" | "other" | "unassigned";

export interface BindingLike {
  mesh_generation_id?: string | null;
  entries?: { entity_level?: string; physical_tag?: number; solver_tag?: number }[];
}

/**
 * Domain regions (by physical tag) of the binding with the appearance and
 * material of the last domain-level material assignment that covers them.
 */
export function domainMaterialAppearance(
  binding: BindingLike | null | undefined,
  materials: readonly Json[],
  assignments: readonly Json[],
  overrides: Record<string, MaterialAppearance> = {},
): Map<number, { materialId: string | null; appearance: MaterialAppearance | null }> {
  const regions = new Map<number, { materialId: string | null; appearance: MaterialAppearance | null }>();
  const domainTags = (binding?.entries ?? []).filter((e) => e.entity_level === "domain" && typeof e.physical_tag === "number").map((e) => e.physical_tag as number);
  for (const tag of domainTags) regions.set(tag, { materialId: null, appearance: null });
  for (const assignment of assignments) {
    const material = materials.find((m) => m?.id === assignment?.material_id);
    const scope = assignment?.scope;
    if (!material || !scope) continue;
    const level = scope.entity_level ?? "domain";
    if (level !== "domain") continue;
    let tags: number[];
    if (scope.kind === "all") tags = domainTags;
    else if (scope.kind === "direct" && scope.mesh_generation_id === binding?.mesh_generation_id)
      tags = (scope.members ?? []).map((m: Json) => m?.region_tag).filter((t: unknown) => regions.has(t as number));
    else continue;
    const appearance = overrides[material.id] ?? materialAppearance(material);
    for (const tag of tags) regions.set(tag, { materialId: material.id, appearance });
  }
  return regions;
}

export function materialOwnership(entry: { materialId: string | null } | null | undefined, materialId: string): MaterialOwnership {
  if (!entry?.materialId) return "unassigned";
  return entry.materialId === materialId ? "current" : "other";
}
