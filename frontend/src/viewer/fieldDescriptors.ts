// The fields a loaded data set offers the user: named point arrays, then cell
// arrays, without the renderer's internal arrays and the bookkeeping arrays of
// the mesh (domain ids, references, entity ids). A 3-component array becomes a
// vector field "Mag_<name>" over its magnitudes.

export type FieldLocation = "point" | "cell";

export interface FieldDescriptor {
  name: string;
  arrayName: string;
  dataType: "scalar" | "vector";
  components: number;
  range: [number, number];
  /** Of a vector field: the range of each component. */
  componentRanges?: [number, number][];
  unit: string;
  description: string;
  location: FieldLocation;
}

/** What the field list needs of a data array and a data set (the toolkit's shapes). */
export interface DataArrayLike {
  getName(): string;
  getNumberOfComponents(): number;
  getData(): ArrayLike<number>;
}
interface FieldDataLike {
  getArrays(): DataArrayLike[];
  getArrayByName?(name: string): DataArrayLike | null;
}
export interface DataSetLike {
  getPointData(): FieldDataLike;
  getCellData(): FieldDataLike;
}

export const MAGNITUDE_PREFIX = "Mag_";
export const POINT_AVERAGE_SUFFIX = "__point_average";
export const DISPLAY_PREFIX = "__kor_display_";
export const REFLECTION_SIDE = "__reflection_side";
export const GLYPH_SCALAR = "glyph_mag";

export const DOMAIN_ID_ARRAYS = ["domainID", "DomainID", "domain_id", "dom_id", "mask"];
const BOOKKEEPING_ARRAYS = new Set([
  ...DOMAIN_ID_ARRAYS,
  "facet_refs",
  "edge_refs",
  "node_refs",
  "volume_cell_id",
  "CellEntityIds",
  "cell_id",
  "threshold_cell_count",
  "vtkOriginalCellIds",
  "vtkOriginalPointIds",
]);

export function isInternalArray(name: string): boolean {
  return name.startsWith(MAGNITUDE_PREFIX) || name.endsWith(POINT_AVERAGE_SUFFIX) || name.startsWith(DISPLAY_PREFIX) || name === REFLECTION_SIDE || name === GLYPH_SCALAR;
}

export function isBookkeepingArray(name: string): boolean {
  return BOOKKEEPING_ARRAYS.has(name);
}

/** Minimum and maximum of the finite values (NaN when there are none). */
export function finiteRange(values: ArrayLike<number>): [number, number] {
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return lo <= hi ? [lo, hi] : [NaN, NaN];
}

/**
 * Spread below which a range is a uniform field's rounding noise, relative to
 * the values' size: some tens of units in the last place of single precision,
 * since a field derived from single-precision values (a gradient, averaged to
 * the points) carries their rounding magnified (a uniform 10 kV/m field of a
 * box spread over ±1e-6 of its value).
 */
export const UNIFORM_RELATIVE_SPREAD = 1e-5;

/**
 * A data range as shown: the middle value at both ends when the spread is
 * rounding noise, so that a uniform field maps to one colour.
 */
export function shownDataRange(min: number, max: number): [number, number] {
  if (!Number.isFinite(min) || !Number.isFinite(max) || max < min) return [min, max];
  if (max - min > UNIFORM_RELATIVE_SPREAD * Math.max(Math.abs(min), Math.abs(max))) return [min, max];
  const middle = min + (max - min) / 2;
  return [middle, middle];
}

/** Magnitudes of a 3-component array's tuples. */
export function magnitudes(values: ArrayLike<number>, components = 3): Float32Array {
  const n = Math.floor(values.length / components);
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const x = values[i * components];
    const y = values[i * components + 1];
    const z = values[i * components + 2];
    out[i] = Math.sqrt(x * x + y * y + z * z);
  }
  return out;
}

/** The range of each component of an array of `components`-tuples (NaN where none is finite). */
export function componentRanges(values: ArrayLike<number>, components = 3): [number, number][] {
  const lo = new Array<number>(components).fill(Infinity);
  const hi = new Array<number>(components).fill(-Infinity);
  for (let i = 0; i + components <= values.length; i += components) {
    for (let c = 0; c < components; c++) {
      const v = values[i + c];
      if (v < lo[c]) lo[c] = v;
      if (v > hi[c]) hi[c] = v;
    }
  }
  return lo.map((l, c) => (l <= hi[c] ? [l, hi[c]] : [NaN, NaN]));
}

/** Vector fields get the ranges of their components from the data set's array of the same name. */
export function withComponentRanges(fields: FieldDescriptor[], data: DataSetLike | null): FieldDescriptor[] {
  if (!data) return fields;
  return fields.map((field) => {
    if (field.dataType !== "vector" || field.componentRanges) return field;
    const plain = field.arrayName.startsWith(MAGNITUDE_PREFIX) ? field.arrayName.slice(MAGNITUDE_PREFIX.length) : field.arrayName;
    const arrays = (field.location === "cell" ? data.getCellData() : data.getPointData()).getArrays();
    const array = arrays.find((a) => a.getName() === plain && a.getNumberOfComponents() === 3);
    return array ? { ...field, componentRanges: componentRanges(array.getData()) } : field;
  });
}

/** The field list of a data set whose document names no fields. */
export function fieldsFromData(data: DataSetLike): FieldDescriptor[] {
  const fields: FieldDescriptor[] = [];
  const add = (location: FieldLocation, arrays: DataArrayLike[]) => {
    const seen = new Set<string>();
    // "Mag_<name>" is the renderer's own magnitude array only beside a 3-component <name>;
    // a result file may carry a magnitude of that name as a field of its own.
    const vectors = new Set(arrays.filter((a) => a.getNumberOfComponents() === 3).map((a) => a.getName()));
    const derived = (name: string) => (name.startsWith(MAGNITUDE_PREFIX) ? vectors.has(name.slice(MAGNITUDE_PREFIX.length)) : isInternalArray(name));
    for (const array of arrays) {
      const name = array.getName();
      if (!name || derived(name) || isBookkeepingArray(name)) continue;
      const components = array.getNumberOfComponents();
      if (components === 3) {
        const fieldName = MAGNITUDE_PREFIX + name;
        if (seen.has(fieldName)) continue;
        seen.add(fieldName);
        const range = finiteRange(magnitudes(array.getData()));
        if (!Number.isFinite(range[0])) continue;
        fields.push({ name: fieldName, arrayName: fieldName, dataType: "vector", components: 3, range, unit: "", description: fieldName, location });
      } else if (components === 1) {
        const range = finiteRange(array.getData());
        if (!Number.isFinite(range[0])) continue;
        fields.push({ name, arrayName: name, dataType: "scalar", components: 1, range, unit: "", description: name, location });
      }
    }
  };
  add("point", data.getPointData().getArrays());
  add("cell", data.getCellData().getArrays());
  return withComponentRanges(fields, data);
}

interface DocumentField {
  name?: unknown;
  arrayName?: unknown;
  dataType?: unknown;
  components?: unknown;
  range?: unknown;
  unit?: unknown;
  description?: unknown;
  location?: unknown;
}

/** A result document (a text `version` beginning with "2.") names its fields; other documents do not. */
export function fieldsFromDocument(document: unknown): FieldDescriptor[] | null {
  const doc = document as { version?: unknown; fields?: unknown } | null;
  if (!doc || typeof doc.version !== "string" || !doc.version.startsWith("2.") || !Array.isArray(doc.fields)) return null;
  return (doc.fields as DocumentField[])
    .filter((f) => typeof f?.name === "string" && f.name)
    .map((f) => {
      const name = f.name as string;
      const range = Array.isArray(f.range) && f.range.length === 2 && f.range.every((v) => typeof v === "number") ? (f.range as [number, number]) : ([0, 1] as [number, number]);
      return {
        name,
        arrayName: typeof f.arrayName === "string" && f.arrayName ? f.arrayName : name,
        dataType: f.dataType === "vector" ? "vector" : "scalar",
        components: typeof f.components === "number" ? f.components : 1,
        range,
        unit: typeof f.unit === "string" ? f.unit : "",
        description: typeof f.description === "string" && f.description ? f.description : name,
        location: f.location === "cell" ? "cell" : "point",
      };
    });
}

/** The informative fields: finite ranges with max ≥ min. */
export function informativeFields(fields: FieldDescriptor[]): FieldDescriptor[] {
  return fields.filter((f) => Number.isFinite(f.range[0]) && Number.isFinite(f.range[1]) && f.range[1] >= f.range[0] && !isBookkeepingArray(f.arrayName));
}
