// A half model and its mirror image across a symmetry plane as one data set:
// the points reflected by R = I − 2 n nᵀ, every cell again on the reflected
// points (polygons in reversed order, so they keep facing outwards), and the
// arrays mirrored as their quantities are: vectors as s · R v, tensors as
// R T R, scalars times their sign, single components of a vector or tensor
// as the component of the mirrored whole (the signs come from
// `symmetrySigns`). The mirrored cells follow the originals in each cell kind.
import vtkCellArray from "@kitware/vtk.js/Common/Core/CellArray";
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import vtkPoints from "@kitware/vtk.js/Common/Core/Points";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import { reflect, type SymmetrySigns } from "./displayRules";
import { MAGNITUDE_PREFIX } from "./fieldDescriptors";
import type { PolyData } from "./polyDataOps";

type Vec3 = readonly [number, number, number];
type Values = Float32Array | Float64Array | Int8Array | Uint8Array | Int16Array | Uint16Array | Int32Array | Uint32Array;
type ValuesType = new (n: number) => Values;
type DataArray = ReturnType<typeof vtkDataArray.newInstance>;
const CELL_KINDS = ["getVerts", "getLines", "getPolys", "getStrips"] as const;
const SETTERS = { getVerts: "setVerts", getLines: "setLines", getPolys: "setPolys", getStrips: "setStrips" } as const;

/** The 3 × 3 reflection R = I − 2 n nᵀ, row-major. */
const reflection = (n: Vec3) => [0, 1, 2].flatMap((i) => [0, 1, 2].map((j) => (i === j ? 1 : 0) - 2 * n[i] * n[j]));

/** R T R of a row-major 3 × 3 tensor (R is symmetric). */
function reflectTensor(r: number[], t: ArrayLike<number>, at: number, out: number[]): void {
  for (let i = 0; i < 3; i += 1)
    for (let j = 0; j < 3; j += 1) {
      let s = 0;
      for (let k = 0; k < 3; k += 1) for (let l = 0; l < 3; l += 1) s += r[3 * i + k] * t[at + 3 * k + l] * r[3 * l + j];
      out[3 * i + j] = s;
    }
}

/** Each tuple of `values` (`components` wide) mirrored, in a new array of the same type. */
function mirroredTuples(name: string, values: Values, components: number, signs: SymmetrySigns, whole: (array: string) => { values: Values; components: number } | null): Values {
  const out = new (values.constructor as ValuesType)(values.length);
  const n = signs.normal;
  const count = values.length / components;
  const bare = name.startsWith(MAGNITUDE_PREFIX) ? null : name;
  if (components === 3 && bare) {
    const s = signs.vectorSigns[bare] ?? 1;
    for (let c = 0; c < count; c += 1) {
      const v = reflect(n, values[3 * c], values[3 * c + 1], values[3 * c + 2]);
      for (let k = 0; k < 3; k += 1) out[3 * c + k] = s * v[k];
    }
    return out;
  }
  if (components === 9 && bare) {
    const r = reflection(n);
    const t = new Array<number>(9);
    for (let c = 0; c < count; c += 1) {
      reflectTensor(r, values, 9 * c, t);
      for (let k = 0; k < 9; k += 1) out[9 * c + k] = t[k];
    }
    return out;
  }
  const part = components === 1 && bare ? (signs.vectorComponents[bare] ?? signs.tensorComponents[bare]) : undefined;
  const source = part ? whole(part.array) : null;
  if (part && source && (source.components === 3 || source.components === 9)) {
    const mirrored = mirroredTuples(part.array, source.values, source.components, signs, whole);
    for (let c = 0; c < count; c += 1) out[c] = mirrored[source.components * c + part.component];
    return out;
  }
  const sign = (components === 1 && bare && signs.scalarSigns[bare]) || 1;
  for (let k = 0; k < values.length; k += 1) out[k] = sign * values[k];
  return out;
}

/** The arrays of one association, each mirrored; `split` cuts the originals into the blocks the mirrored copies follow. */
function mirrorArrays(arrays: DataArray[], signs: SymmetrySigns, split: number[]): DataArray[] {
  const byName = new Map(arrays.map((a) => [a.getName(), { values: a.getData() as Values, components: a.getNumberOfComponents() }]));
  return arrays.map((array) => {
    const components = array.getNumberOfComponents();
    const values = array.getData() as Values;
    const mirrored = mirroredTuples(array.getName(), values, components, signs, (name) => byName.get(name) ?? null);
    const out = new (values.constructor as ValuesType)(2 * values.length);
    let from = 0;
    let at = 0;
    for (const size of split) {
      const end = from + size * components;
      out.set(values.subarray(from, end), at);
      out.set(mirrored.subarray(from, end), at + end - from);
      at += 2 * (end - from);
      from = end;
    }
    return vtkDataArray.newInstance({ name: array.getName(), numberOfComponents: components, values: out as never });
  });
}

/** A cell array followed by its copy on points shifted by `offset`, each cell's points reversed when asked. */
function doubledCells(cells: Values, offset: number, reverse: boolean): Uint32Array {
  const out = new Uint32Array(2 * cells.length);
  for (let k = 0; k < cells.length; k += 1) out[k] = cells[k];
  let k = 0;
  while (k < cells.length) {
    const size = cells[k];
    const at = cells.length + k;
    out[at] = size;
    for (let i = 0; i < size; i += 1) out[at + 1 + i] = offset + cells[k + 1 + (reverse ? size - 1 - i : i)];
    k += size + 1;
  }
  return out;
}

/** The data set with its mirror image across the plane of `signs`. */
export function mirroredData(data: PolyData, signs: SymmetrySigns): PolyData {
  const points = data.getPoints().getData() as Values;
  const count = points.length / 3;
  const both = new Float64Array(2 * points.length);
  const o = signs.origin;
  for (let p = 0; p < count; p += 1) {
    const [x, y, z] = reflect(signs.normal, points[3 * p] - o[0], points[3 * p + 1] - o[1], points[3 * p + 2] - o[2]);
    both.set([points[3 * p], points[3 * p + 1], points[3 * p + 2]], 3 * p);
    both.set([x + o[0], y + o[1], z + o[2]], 3 * (count + p));
  }
  const out = vtkPolyData.newInstance();
  const reflected = vtkPoints.newInstance();
  reflected.setData(both as never, 3);
  out.setPoints(reflected);
  const sizes: number[] = [];
  for (const kind of CELL_KINDS) {
    const cells = data[kind]();
    const values = (cells?.getData() ?? new Uint32Array(0)) as Values;
    sizes.push(cells ? cells.getNumberOfCells() : 0);
    // A strip's order cannot be reversed cell by cell without turning every other triangle.
    out[SETTERS[kind]](vtkCellArray.newInstance({ values: doubledCells(values, count, kind === "getPolys") }));
  }
  for (const array of mirrorArrays(data.getPointData().getArrays(), signs, [count])) out.getPointData().addArray(array);
  for (const array of mirrorArrays(data.getCellData().getArrays(), signs, sizes)) out.getCellData().addArray(array);
  return out;
}
