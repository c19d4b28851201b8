// What a large surface is drawn with while the camera moves: its polygons
// clustered on a grid of cubic bins (each bin's points become their mean
// point; triangles left with three distinct bins are kept once), a few tens of
// thousands of triangles whatever the data set's size. Arrays are carried over
// on demand: a kept triangle takes the values of the first cell that made it,
// a bin point the mean of its points. Also the coverage of the mesh edges (how
// many line pixels the edge set draws per pixel of the surface) and the
// names of WebGL renderers that draw on the CPU.
import vtkCellArray from "@kitware/vtk.js/Common/Core/CellArray";
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import type { PolyData } from "./polyDataOps";

/** Renderer names of WebGL implementations that rasterise on the CPU. */
export function isSoftwareRenderer(name: string): boolean {
  return /swiftshader|llvmpipe|softpipe|software|basic render driver/i.test(name);
}

/**
 * Surfaces of more triangles than this are drawn through their interaction
 * proxy while the camera moves; a CPU rasteriser draws about a million
 * triangles a second.
 */
export function proxyTriangles(software: boolean): number {
  return software ? 40_000 : 2_000_000;
}

/** Surfaces of more triangles than this are drawn without their mesh edges while the camera moves. */
export function stillEdgeTriangles(software: boolean): number {
  return software ? 8_000 : 1_000_000;
}

export interface InteractionProxy {
  data: PolyData;
  /** The source cell of each proxy triangle. */
  sourceCell: Uint32Array;
  /** The proxy point of each source point (−1: used by no polygon). */
  pointBin: Int32Array;
  binCounts: Uint32Array;
}

/** Fans of the polygons of a cell array: visit(cell, a, b, c) per triangle. */
function forEachTriangle(cells: ArrayLike<number>, visit: (cell: number, a: number, b: number, c: number) => void): void {
  let cell = 0;
  for (let i = 0; i < cells.length; ) {
    const size = cells[i];
    for (let j = 2; j < size; j++) visit(cell, cells[i + 1], cells[i + j], cells[i + j + 1]);
    i += size + 1;
    cell++;
  }
}

function triangleArea(p: ArrayLike<number>, a: number, b: number, c: number): number {
  const ux = p[b * 3] - p[a * 3];
  const uy = p[b * 3 + 1] - p[a * 3 + 1];
  const uz = p[b * 3 + 2] - p[a * 3 + 2];
  const vx = p[c * 3] - p[a * 3];
  const vy = p[c * 3 + 1] - p[a * 3 + 1];
  const vz = p[c * 3 + 2] - p[a * 3 + 2];
  const x = uy * vz - uz * vy;
  const y = uz * vx - ux * vz;
  const z = ux * vy - uy * vx;
  return Math.sqrt(x * x + y * y + z * z) / 2;
}

const MEASURED_POLYGONS = 20_000;

/**
 * The polygons' total area and half their total perimeter (each inner edge
 * counted once), estimated from at most 20 000 polygons taken evenly, and the
 * exact number of triangles of their fans.
 */
export function surfaceMeasures(data: PolyData): { area: number; edgeLength: number; triangles: number } {
  const p = data.getPoints().getData();
  const cells = data.getPolys()?.getData() ?? [];
  const polygons = data.getPolys()?.getNumberOfCells() ?? 0;
  const step = Math.max(1, Math.floor(polygons / MEASURED_POLYGONS));
  let area = 0;
  let perimeter = 0;
  let triangles = 0;
  let measured = 0;
  for (let i = 0, cell = 0; i < cells.length; cell++) {
    const size = cells[i];
    if (size >= 3) triangles += size - 2;
    if (cell % step === 0 && size >= 3) {
      measured++;
      const first = cells[i + 1];
      for (let j = 0; j < size; j++) {
        const a = cells[i + 1 + j];
        const b = cells[i + 1 + ((j + 1) % size)];
        const dx = p[b * 3] - p[a * 3];
        const dy = p[b * 3 + 1] - p[a * 3 + 1];
        const dz = p[b * 3 + 2] - p[a * 3 + 2];
        perimeter += Math.sqrt(dx * dx + dy * dy + dz * dz);
        if (j >= 1 && j + 1 < size) area += triangleArea(p, first, a, b);
      }
    }
    i += size + 1;
  }
  const scale = measured > 0 ? polygons / measured : 0;
  return { area: area * scale, edgeLength: (perimeter * scale) / 2, triangles };
}

/**
 * Line pixels of the edge set per pixel of the surface at a scale of
 * `worldPerPixel` (one-pixel lines, surface seen face on); above 1 the
 * edges veil the whole surface.
 */
export function edgeCoverage(measures: { area: number; edgeLength: number }, worldPerPixel: number): number {
  if (!(measures.area > 0) || !(worldPerPixel > 0)) return 0;
  return (measures.edgeLength * worldPerPixel) / measures.area;
}

/** The stand-in of a surface of more than `targetTriangles` triangles (null for a smaller one). */
export function buildInteractionProxy(source: PolyData, targetTriangles: number, measures = surfaceMeasures(source)): InteractionProxy | null {
  if (measures.triangles <= targetTriangles || !(measures.area > 0)) return null;
  const p = source.getPoints().getData();
  const cells = source.getPolys().getData();
  const pointCount = source.getNumberOfPoints();
  // A triangulated surface has about twice as many triangles as points, and
  // a bin of side h holds the points of about h² of its area.
  const h = Math.sqrt((2 * measures.area) / targetTriangles);
  const [x0, x1, y0, y1, z0] = source.getBounds();
  const nx = Math.floor((x1 - x0) / h) + 1;
  const ny = Math.floor((y1 - y0) / h) + 1;
  const pointBin = new Int32Array(pointCount).fill(-1);
  const bins = new Map<number, number>();
  const sums: number[] = [];
  const counts: number[] = [];
  const binOf = (q: number) => {
    let bin = pointBin[q];
    if (bin >= 0) return bin;
    const key = Math.floor((p[q * 3] - x0) / h) + nx * (Math.floor((p[q * 3 + 1] - y0) / h) + ny * Math.floor((p[q * 3 + 2] - z0) / h));
    bin = bins.get(key) ?? -1;
    if (bin < 0) {
      bin = counts.length;
      bins.set(key, bin);
      sums.push(0, 0, 0);
      counts.push(0);
    }
    pointBin[q] = bin;
    sums[bin * 3] += p[q * 3];
    sums[bin * 3 + 1] += p[q * 3 + 1];
    sums[bin * 3 + 2] += p[q * 3 + 2];
    counts[bin]++;
    return bin;
  };
  for (let i = 0; i < cells.length; ) {
    const size = cells[i];
    for (let j = 1; j <= size; j++) binOf(cells[i + j]);
    i += size + 1;
  }
  const binCount = counts.length;
  // A triangle is kept once: its sorted bins as one exact number while the
  // cube of the bin count stays below 2^53, else as text.
  const numeric = binCount < 2 ** 17;
  const kept = new Set<number | string>();
  const triangles: number[] = [];
  const sourceCell: number[] = [];
  forEachTriangle(cells, (cell, a, b, c) => {
    const [i, j, k] = [pointBin[a], pointBin[b], pointBin[c]];
    if (i === j || j === k || i === k) return;
    const lo = Math.min(i, j, k);
    const hi = Math.max(i, j, k);
    const mid = i + j + k - lo - hi;
    const key = numeric ? (lo * binCount + mid) * binCount + hi : `${lo},${mid},${hi}`;
    if (kept.has(key)) return;
    kept.add(key);
    triangles.push(3, i, j, k);
    sourceCell.push(cell);
  });
  const points = new Float32Array(binCount * 3);
  for (let b = 0; b < binCount; b++) for (let c = 0; c < 3; c++) points[b * 3 + c] = sums[b * 3 + c] / counts[b];
  const data = vtkPolyData.newInstance();
  data.getPoints().setData(points, 3);
  data.setPolys(vtkCellArray.newInstance({ values: Uint32Array.from(triangles) }));
  return { data, sourceCell: Uint32Array.from(sourceCell), pointBin, binCounts: Uint32Array.from(counts) };
}

/** Copies the named array of the source onto the proxy unless it is there; false when the source lacks it. */
export function carryArray(proxy: InteractionProxy, source: PolyData, name: string, association: "point" | "cell"): boolean {
  const into = association === "cell" ? proxy.data.getCellData() : proxy.data.getPointData();
  if (into.getArrayByName(name)) return true;
  const array = (association === "cell" ? source.getCellData() : source.getPointData()).getArrayByName(name);
  if (!array) return false;
  const n = array.getNumberOfComponents();
  const values = array.getData();
  let out: Float32Array;
  if (association === "cell") {
    out = new Float32Array(proxy.sourceCell.length * n);
    proxy.sourceCell.forEach((cell, k) => {
      for (let c = 0; c < n; c++) out[k * n + c] = values[cell * n + c];
    });
  } else {
    const sums = new Float64Array(proxy.binCounts.length * n);
    proxy.pointBin.forEach((bin, q) => {
      if (bin < 0) return;
      for (let c = 0; c < n; c++) sums[bin * n + c] += values[q * n + c];
    });
    out = new Float32Array(sums.length);
    for (let i = 0; i < sums.length; i++) out[i] = sums[i] / proxy.binCounts[Math.floor(i / n)];
  }
  into.addArray(vtkDataArray.newInstance({ name, numberOfComponents: n, values: out }));
  return true;
}
