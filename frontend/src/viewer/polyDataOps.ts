// Data-set operations of the renderer that need no window: parsing the VTK
// XML PolyData bytes, the polygon part and polygon subsets, edge and outline
// line sets, point averages of cell arrays and the displayed (magnitude,
// component, smooth) arrays, created once per data set.
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import vtkCellArray from "@kitware/vtk.js/Common/Core/CellArray";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import vtkXMLPolyDataReader from "@kitware/vtk.js/IO/XML/XMLPolyDataReader";
import { DISPLAY_PREFIX, MAGNITUDE_PREFIX, POINT_AVERAGE_SUFFIX, finiteRange, magnitudes } from "./fieldDescriptors";
import type { DrawnDataSet } from "./meshGroups";
import { printableText } from "./printableText";

export interface ColorByField {
  arrayName: string;
  range?: [number, number] | null;
  colormap?: string;
  logScale?: boolean;
  smoothCellScalars?: boolean;
  association: "point" | "cell";
  component?: number;
}

export type PolyData = ReturnType<typeof vtkPolyData.newInstance>;
type DataArray = ReturnType<typeof vtkDataArray.newInstance>;


export const NOT_POLYDATA = "The data is not a VTK PolyData file with points";

const RAW_OPEN = new TextEncoder().encode('<AppendedData encoding="raw">');
const RAW_CLOSE = new TextEncoder().encode("</AppendedData>");
const NEWLINE = 10;
const isBlank = (b: number) => b === 32 || b === 9 || b === 13;

/** Where `tag` starts in `bytes` (the first or, from the end, the last occurrence); −1 when absent. */
function findTag(bytes: Uint8Array, tag: Uint8Array, fromEnd: boolean): number {
  let at = fromEnd ? bytes.lastIndexOf(tag[0]) : bytes.indexOf(tag[0]);
  while (at >= 0) {
    let k = 1;
    while (k < tag.length && bytes[at + k] === tag[k]) k += 1;
    if (k === tag.length) return at;
    at = fromEnd ? (at > 0 ? bytes.lastIndexOf(tag[0], at - 1) : -1) : bytes.indexOf(tag[0], at + 1);
  }
  return -1;
}

/** Only blanks between the previous line break (or the start) and `at`. */
function beginsLine(bytes: Uint8Array, at: number): boolean {
  let k = at - 1;
  while (k >= 0 && isBlank(bytes[k])) k -= 1;
  return k < 0 || bytes[k] === NEWLINE;
}

/**
 * The reader finds raw appended data only when its tag begins a line and
 * its end tag follows a line break; writers may put both on the lines of
 * their neighbours ("…</PolyData><AppendedData encoding="raw">_…"). A line
 * break before either tag moves no byte of the data block (its offsets
 * count from the "_"), so the bytes get one where it is missing.
 */
export function withAppendedLineBreaks(bytes: Uint8Array): Uint8Array {
  const open = findTag(bytes, RAW_OPEN, false);
  if (open < 0) return bytes;
  const close = findTag(bytes, RAW_CLOSE, true);
  const breaks = [!beginsLine(bytes, open) ? open : -1, close > open && bytes[close - 1] !== NEWLINE ? close : -1].filter((at) => at >= 0);
  if (breaks.length === 0) return bytes;
  const out = new Uint8Array(bytes.length + breaks.length);
  let from = 0;
  breaks.forEach((at, i) => {
    out.set(bytes.subarray(from, at), from + i);
    out[at + i] = NEWLINE;
    from = at;
  });
  out.set(bytes.subarray(from), from + breaks.length);
  return out;
}

/** Parses the bytes of a VTK XML PolyData file; throws when they are not one (the reader's reason in printable text). */
export function parsePolyData(bytes: Uint8Array): PolyData {
  const input = withAppendedLineBreaks(bytes);
  const buffer = input.byteOffset === 0 && input.byteLength === input.buffer.byteLength ? (input.buffer as ArrayBuffer) : (input.slice().buffer as ArrayBuffer);
  const reader = vtkXMLPolyDataReader.newInstance();
  let ok: unknown;
  try {
    ok = (reader.parseAsArrayBuffer as (b: ArrayBuffer) => unknown)(buffer);
  } catch (error) {
    throw new Error(`${NOT_POLYDATA}: ${printableText(error instanceof Error ? error.message : String(error))}`);
  }
  const data = reader.getOutputData(0) as PolyData | undefined;
  if (ok === false || !data || data.getNumberOfPoints() === 0) throw new Error(NOT_POLYDATA);
  return data;
}

export const cellCount = (cells: ReturnType<PolyData["getPolys"]>) => (cells ? cells.getNumberOfCells() : 0);

/** A data set's one-component cell arrays and its cell counts, as the group index reads them. */
export function cellTable(data: PolyData): DrawnDataSet {
  const cellArrays = new Map<string, ArrayLike<number>>();
  for (const array of data.getCellData().getArrays()) if (array.getNumberOfComponents() === 1) cellArrays.set(array.getName(), array.getData());
  return { cellArrays, vertCount: cellCount(data.getVerts()), lineCount: cellCount(data.getLines()), cellCount: data.getNumberOfCells() };
}

/** The polygons of a data set with their cell arrays sliced to them; the data set itself when it has nothing else. */
export function polygonPart(data: PolyData): PolyData {
  const verts = cellCount(data.getVerts());
  const lines = cellCount(data.getLines());
  const polys = cellCount(data.getPolys());
  if (polys === 0 || verts + lines === 0) return data;
  const part = vtkPolyData.newInstance();
  part.setPoints(data.getPoints());
  part.setPolys(data.getPolys());
  for (const array of data.getPointData().getArrays()) part.getPointData().addArray(array);
  const start = verts + lines;
  for (const array of data.getCellData().getArrays()) {
    const n = array.getNumberOfComponents();
    const values = array.getData() as unknown as { subarray(a: number, b: number): ArrayLike<number> };
    part.getCellData().addArray(vtkDataArray.newInstance({ name: array.getName(), numberOfComponents: n, values: values.subarray(start * n, (start + polys) * n) as never }));
  }
  return part;
}

/**
 * A data set of vertex and line cells with its vertices and only the kept
 * lines (indices among the lines), the cell arrays cut to match.
 */
export function subsetLines(data: PolyData, keep: readonly number[]): PolyData {
  const starts: number[] = [];
  forEachCell(data.getLines(), (offset) => starts.push(offset - 1));
  const lines = data.getLines().getData();
  const out: number[] = [];
  for (const i of keep) {
    const at = starts[i];
    if (at !== undefined) for (let k = 0; k <= lines[at]; k += 1) out.push(lines[at + k]);
  }
  const subset = vtkPolyData.newInstance();
  subset.setPoints(data.getPoints());
  subset.setVerts(data.getVerts());
  subset.setLines(vtkCellArray.newInstance({ values: Uint32Array.from(out) }));
  for (const array of data.getPointData().getArrays()) subset.getPointData().addArray(array);
  const verts = cellCount(data.getVerts());
  copyCellArrays(data, subset, [...Array(verts).keys(), ...keep.filter((i) => starts[i] !== undefined).map((i) => verts + i)]);
  return subset;
}

/** Adds the source's cell arrays to the target, with the values of the listed cells in order. */
export function copyCellArrays(source: PolyData, target: PolyData, cells: readonly number[]): void {
  for (const array of source.getCellData().getArrays()) {
    const n = array.getNumberOfComponents();
    const values = array.getData();
    const picked = new Float64Array(cells.length * n);
    cells.forEach((cell, j) => {
      for (let c = 0; c < n; c += 1) picked[j * n + c] = values[cell * n + c];
    });
    target.getCellData().addArray(vtkDataArray.newInstance({ name: array.getName(), numberOfComponents: n, values: picked }));
  }
}

/** Where each polygon starts in a VTK cell array (at its count). */
export function polygonStarts(polys: ArrayLike<number>): Uint32Array {
  const starts: number[] = [];
  for (let at = 0; at < polys.length; at += polys[at] + 1) starts.push(at);
  return Uint32Array.from(starts);
}

/** The polygons at the given indices with their cell arrays; points and point data are shared. */
export function subsetPolygons(part: PolyData, indices: readonly number[]): PolyData {
  const polys = part.getPolys().getData();
  const starts = polygonStarts(polys);
  const out: number[] = [];
  for (const i of indices) {
    const at = starts[i];
    if (at === undefined) continue;
    for (let k = 0; k <= polys[at]; k += 1) out.push(polys[at + k]);
  }
  const subset = vtkPolyData.newInstance();
  subset.setPoints(part.getPoints());
  subset.setPolys(vtkCellArray.newInstance({ values: Uint32Array.from(out) }));
  for (const array of part.getPointData().getArrays()) subset.getPointData().addArray(array);
  copyCellArrays(part, subset, indices);
  return subset;
}

/** Visits the point lists of every cell of a cell array. */
function forEachCell(cells: ReturnType<PolyData["getPolys"]> | null, visit: (offset: number, size: number, data: ArrayLike<number>) => void): void {
  if (!cells) return;
  const data = cells.getData();
  for (let i = 0; i < data.length; ) {
    const size = data[i];
    visit(i + 1, size, data);
    i += size + 1;
  }
}

/** Polygon edges as sorted keys a × n + b (a < b), one entry per use. */
function polygonEdgeKeys(data: PolyData): Float64Array {
  const n = data.getNumberOfPoints();
  let total = 0;
  forEachCell(data.getPolys(), (_o, size) => (total += size));
  const keys = new Float64Array(total);
  let k = 0;
  forEachCell(data.getPolys(), (offset, size, cells) => {
    for (let j = 0; j < size; j++) {
      const a = cells[offset + j];
      const b = cells[offset + ((j + 1) % size)];
      keys[k++] = a < b ? a * n + b : b * n + a;
    }
  });
  keys.sort();
  return keys;
}

function linesFromKeys(data: PolyData, keys: number[] | Float64Array): PolyData {
  const n = data.getNumberOfPoints();
  const cells = new Uint32Array(keys.length * 3);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const a = Math.floor(key / n);
    cells[i * 3] = 2;
    cells[i * 3 + 1] = a;
    cells[i * 3 + 2] = key - a * n;
  }
  const out = vtkPolyData.newInstance();
  out.setPoints(data.getPoints());
  out.setLines(vtkCellArray.newInstance({ values: cells }));
  return out;
}

/** Every polygon edge once plus the segments of the line cells ("all"), or the edges of one polygon only ("boundary"). */
export function edgeLines(data: PolyData, style: "all" | "boundary"): PolyData {
  const keys = polygonEdgeKeys(data);
  const picked: number[] = [];
  for (let i = 0; i < keys.length; ) {
    let j = i + 1;
    while (j < keys.length && keys[j] === keys[i]) j++;
    if (style === "all" || j - i === 1) picked.push(keys[i]);
    i = j;
  }
  if (style === "all") {
    const n = data.getNumberOfPoints();
    forEachCell(data.getLines(), (offset, size, cells) => {
      for (let j = 0; j + 1 < size; j++) {
        const a = cells[offset + j];
        const b = cells[offset + j + 1];
        picked.push(a < b ? a * n + b : b * n + a);
      }
    });
  }
  return linesFromKeys(data, picked);
}

/** The bounds of the points the cells use (a subset shares its whole data set's points), else of all points. */
function usedBounds(data: PolyData): number[] {
  const bounds = [Infinity, -Infinity, Infinity, -Infinity, Infinity, -Infinity];
  const points = data.getPoints().getData();
  for (const cells of [data.getVerts(), data.getLines(), data.getPolys(), data.getStrips()])
    forEachCell(cells, (offset, size, list) => {
      for (let j = 0; j < size; j++)
        for (let c = 0; c < 3; c++) {
          const v = points[3 * list[offset + j] + c];
          bounds[2 * c] = Math.min(bounds[2 * c], v);
          bounds[2 * c + 1] = Math.max(bounds[2 * c + 1], v);
        }
    });
  return bounds[0] <= bounds[1] ? bounds : data.getBounds();
}

/** The outline: edges used by one polygon, else the bounding rectangle or box of the cells. */
export function outlineLines(data: PolyData): PolyData {
  const boundary = edgeLines(data, "boundary");
  if (cellCount(boundary.getLines()) > 0) return boundary;
  const [x0, x1, y0, y1, z0, z1] = usedBounds(data);
  const corners: number[] = [];
  for (const z of [z0, z1]) for (const y of [y0, y1]) for (const x of [x0, x1]) corners.push(x, y, z);
  const flatAxis = [x1 - x0, y1 - y0, z1 - z0].findIndex((s) => s <= 1e-12);
  const box = [0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7];
  const pairs: number[] = [];
  for (let i = 0; i < box.length; i += 2) {
    const [a, b] = [box[i], box[i + 1]];
    const bitsA = [a & 1, (a >> 1) & 1, (a >> 2) & 1];
    const bitsB = [b & 1, (b >> 1) & 1, (b >> 2) & 1];
    if (flatAxis >= 0 && (bitsA[flatAxis] || bitsB[flatAxis])) continue;
    pairs.push(2, a, b);
  }
  const out = vtkPolyData.newInstance();
  out.getPoints().setData(Float32Array.from(corners), 3);
  out.setLines(vtkCellArray.newInstance({ values: Uint32Array.from(pairs) }));
  return out;
}

/** The mean of the cell values of every cell that uses a point; unused points keep 0. */
export function pointAverage(data: PolyData, values: ArrayLike<number>, components: number): Float32Array {
  const n = data.getNumberOfPoints();
  const sums = new Float64Array(n * components);
  const counts = new Uint32Array(n);
  let cell = 0;
  for (const cells of [data.getVerts(), data.getLines(), data.getPolys(), data.getStrips()]) {
    forEachCell(cells, (offset, size, list) => {
      for (let j = 0; j < size; j++) {
        const p = list[offset + j];
        counts[p]++;
        for (let c = 0; c < components; c++) sums[p * components + c] += values[cell * components + c];
      }
      cell++;
    });
  }
  const out = new Float32Array(n * components);
  for (let p = 0; p < n; p++) {
    if (counts[p] === 0) continue;
    for (let c = 0; c < components; c++) out[p * components + c] = sums[p * components + c] / counts[p];
  }
  return out;
}

function fieldData(data: PolyData, association: "point" | "cell") {
  return association === "cell" ? data.getCellData() : data.getPointData();
}

function addArray(data: PolyData, association: "point" | "cell", name: string, values: Float32Array, components = 1): DataArray {
  const array = vtkDataArray.newInstance({ name, numberOfComponents: components, values });
  fieldData(data, association).addArray(array);
  return array;
}

/**
 * The array that colouring shows, created once per data set: the plain array,
 * a vector's magnitude ("Mag_" names) or component, and for smooth cell data
 * the point-averaged copy. Null when the array is missing.
 */
export function displayArray(data: PolyData, request: Pick<ColorByField, "arrayName" | "association" | "smoothCellScalars" | "component">): { name: string; association: "point" | "cell" } | null {
  const { arrayName, association } = request;
  const smooth = association === "cell" && !!request.smoothCellScalars;
  const plain = arrayName.startsWith(MAGNITUDE_PREFIX) ? arrayName.slice(MAGNITUDE_PREFIX.length) : arrayName;
  const source = fieldData(data, association).getArrayByName(plain) ?? fieldData(data, association).getArrayByName(arrayName);
  if (!source) return null;
  const components = source.getNumberOfComponents();
  const component = request.component ?? -1;
  const wantsVector = arrayName.startsWith(MAGNITUDE_PREFIX) || components === 3;
  let name = source.getName();
  let values: ArrayLike<number> = source.getData();
  let width = components;
  if (wantsVector && components === 3) {
    name = component === -1 && !smooth ? MAGNITUDE_PREFIX + plain : `${DISPLAY_PREFIX}${association}_${smooth ? "smooth" : "raw"}_${component}_${plain}`;
    if (smooth) {
      const averageName = plain + POINT_AVERAGE_SUFFIX;
      const average = data.getPointData().getArrayByName(averageName) ?? addArray(data, "point", averageName, pointAverage(data, values, 3), 3);
      values = average.getData();
    }
    const location = smooth ? "point" : association;
    if (!fieldData(data, location).getArrayByName(name)) {
      let shown: Float32Array;
      if (component === -1) shown = magnitudes(values);
      else {
        shown = new Float32Array(values.length / 3);
        for (let i = 0; i < shown.length; i++) shown[i] = values[i * 3 + component];
      }
      addArray(data, location, name, shown);
    }
    return { name, association: location };
  }
  if (width !== 1) return null;
  if (smooth) {
    name = plain + POINT_AVERAGE_SUFFIX;
    if (!data.getPointData().getArrayByName(name)) addArray(data, "point", name, pointAverage(data, values, 1));
    return { name, association: "point" };
  }
  width = 1;
  return { name, association };
}

/** The range of a shown array's values (finite values only). */
export function arrayRange(data: PolyData, name: string, association: "point" | "cell"): [number, number] | null {
  const array = fieldData(data, association).getArrayByName(name);
  if (!array) return null;
  const range = finiteRange(array.getData());
  return Number.isFinite(range[0]) ? range : null;
}

