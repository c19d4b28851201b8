// Building new polygonal data sets from typed arrays: cells in the toolkit's
// layout (count, point ids, ...), point and cell arrays gathered by index
// lists. The filters of the viewport (plane cut, threshold, warp, explosion)
// make their outputs through these.
import vtkCellArray from "@kitware/vtk.js/Common/Core/CellArray";
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import type { PolyData } from "./polyDataOps";

export type CellKind = "verts" | "lines" | "polys" | "strips";
export const CELL_KINDS: CellKind[] = ["verts", "lines", "polys", "strips"];

type TypedArray = Float32Array | Float64Array | Int8Array | Uint8Array | Int16Array | Uint16Array | Int32Array | Uint32Array;
type TypedArrayConstructor = { new (length: number): TypedArray };

export function cellArrayOf(data: PolyData, kind: CellKind) {
  switch (kind) {
    case "verts":
      return data.getVerts();
    case "lines":
      return data.getLines();
    case "polys":
      return data.getPolys();
    default:
      return data.getStrips();
  }
}

/** The cell lists of every kind in cell-id order (vertices, lines, polygons, strips). */
export function forEachCellOfKinds(data: PolyData, visit: (kind: CellKind, cellId: number, offset: number, size: number, list: ArrayLike<number>) => void): void {
  let cellId = 0;
  for (const kind of CELL_KINDS) {
    const cells = cellArrayOf(data, kind);
    const list = cells ? cells.getData() : [];
    for (let i = 0; i < list.length; ) {
      const size = list[i];
      visit(kind, cellId++, i + 1, size, list);
      i += size + 1;
    }
  }
}

/** A new array of the same element type as the source, gathering tuples by index (−1 leaves a zero tuple). */
export function gatherTuples(values: ArrayLike<number>, components: number, indices: ArrayLike<number>): TypedArray {
  const Type = ArrayBuffer.isView(values) ? ((values as TypedArray).constructor as TypedArrayConstructor) : Float64Array;
  const out = new Type(indices.length * components);
  for (let i = 0; i < indices.length; i++) {
    const from = indices[i];
    if (from < 0) continue;
    for (let c = 0; c < components; c++) out[i * components + c] = values[from * components + c];
  }
  return out;
}

/** Copies every array of one field data into another, gathered by the index list. */
export function gatherFieldData(from: ReturnType<PolyData["getCellData"]>, to: ReturnType<PolyData["getCellData"]>, indices: ArrayLike<number>, skip: (name: string) => boolean = () => false): void {
  for (const array of from.getArrays()) {
    const name = array.getName();
    if (skip(name)) continue;
    const components = array.getNumberOfComponents();
    to.addArray(vtkDataArray.newInstance({ name, numberOfComponents: components, values: gatherTuples(array.getData(), components, indices) as never }));
  }
}

/** Copies the active attribute names (scalars, vectors, normals, tensors) of a field data where the arrays are present. */
export function copyActiveAttributes(from: ReturnType<PolyData["getCellData"]>, to: ReturnType<PolyData["getCellData"]>): void {
  const pairs: [() => unknown, (name: string) => unknown][] = [
    [() => from.getScalars?.(), (name) => to.setActiveScalars?.(name)],
    [() => from.getVectors?.(), (name) => to.setActiveVectors?.(name)],
    [() => from.getNormals?.(), (name) => to.setActiveNormals?.(name)],
    [() => from.getTensors?.(), (name) => to.setActiveTensors?.(name)],
  ];
  for (const [get, set] of pairs) {
    const array = get() as { getName(): string } | null | undefined;
    const name = array?.getName();
    if (name && to.getArrayByName(name)) set(name);
  }
}

export interface CellLists {
  verts?: number[] | Uint32Array;
  lines?: number[] | Uint32Array;
  polys?: number[] | Uint32Array;
  strips?: number[] | Uint32Array;
}

/** A data set over the given points (x, y, z per point) and cell lists. */
export function newPolyData(points: Float32Array | Float64Array, cells: CellLists): PolyData {
  const out = vtkPolyData.newInstance();
  out.getPoints().setData(points, 3);
  const set = {
    verts: (c: ReturnType<typeof vtkCellArray.newInstance>) => out.setVerts(c),
    lines: (c: ReturnType<typeof vtkCellArray.newInstance>) => out.setLines(c),
    polys: (c: ReturnType<typeof vtkCellArray.newInstance>) => out.setPolys(c),
    strips: (c: ReturnType<typeof vtkCellArray.newInstance>) => out.setStrips(c),
  };
  for (const kind of CELL_KINDS) {
    const list = cells[kind];
    if (list && list.length) set[kind](vtkCellArray.newInstance({ values: list instanceof Uint32Array ? list : Uint32Array.from(list) }));
  }
  return out;
}

/** The point coordinate type of a data set (new points keep its precision). */
export function pointArrayType(data: PolyData): typeof Float32Array | typeof Float64Array {
  return data.getPoints().getData() instanceof Float64Array ? Float64Array : Float32Array;
}

/** The diagonal of a data set's bounds (0 for an empty one). */
export function diagonalOf(data: PolyData): number {
  const b = data.getBounds();
  const d = Math.hypot(b[1] - b[0], b[3] - b[2], b[5] - b[4]);
  return Number.isFinite(d) ? d : 0;
}
