// Geometry of the two vector charts: layouts, domains, paths, ticks, labels
// and the oblique projection of the surface chart.

export type Density = "compact" | "panel" | "full";

export interface CurvePoint {
  id: string;
  x: number;
  y: number | null;
}

export interface CurveSeries {
  id: string;
  label?: string;
  points: CurvePoint[];
}

export interface Axis {
  label?: string;
  unit?: string;
}

export interface Layout {
  width: number;
  height: number;
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export const LAYOUTS: Record<Density, Layout> = {
  full: { width: 640, height: 320, left: 66, right: 616, top: 24, bottom: 266 },
  panel: { width: 300, height: 220, left: 58, right: 282, top: 18, bottom: 174 },
  compact: { width: 216, height: 56, left: 4, right: 212, top: 6, bottom: 50 },
};

export const SERIES_COLOURS = ["primary", "info", "success", "warning", "danger"] as const;

/** Exponent form with 3 decimals for tiny or huge values, else 5 significant digits. */
export function formatChartNumber(value: number): string {
  const a = Math.abs(value);
  if (a !== 0 && (a < 1e-3 || a >= 1e5)) return value.toExponential(3);
  return String(Number(value.toPrecision(5)));
}

export function axisTitle(axis: Axis | undefined): string {
  const label = axis?.label?.trim() ?? "";
  const unit = axis?.unit?.trim() ?? "";
  if (label && unit) return `${label} [${unit}]`;
  if (label) return label;
  return unit ? `[${unit}]` : "";
}

/** The value range padded by `fraction` of its span; a flat range widened by 5 % (±1 at 0). */
export function paddedDomain(values: number[], fraction: number): [number, number] | null {
  const finite = values.filter(Number.isFinite);
  if (!finite.length) return null;
  let lo = Math.min(...finite);
  let hi = Math.max(...finite);
  if (lo === hi) {
    const w = lo === 0 ? 1 : Math.abs(lo) * 0.05;
    return [lo - w, hi + w];
  }
  const pad = (hi - lo) * fraction;
  lo -= pad;
  hi += pad;
  return [lo, hi];
}

export function ticks([lo, hi]: [number, number], count = 5): number[] {
  return Array.from({ length: count }, (_, i) => lo + ((hi - lo) * i) / (count - 1));
}

export interface CurveGeometry {
  layout: Layout;
  xDomain: [number, number];
  yDomain: [number, number];
  paths: { id: string; d: string; colour: (typeof SERIES_COLOURS)[number] }[];
  sx: (x: number) => number;
  sy: (y: number) => number;
}

const r2 = (v: number) => Number(v.toFixed(2));

export function curveGeometry(series: CurveSeries[], density: Density = "full"): CurveGeometry | null {
  const layout = LAYOUTS[density];
  const xs = series.flatMap((s) => s.points.map((p) => p.x));
  const ys = series.flatMap((s) => s.points.map((p) => p.y).filter((y): y is number => y !== null));
  const xDomain = paddedDomain(xs, 0.02);
  const yDomain = paddedDomain(ys, 0.08);
  if (!xDomain || !yDomain) return null;
  const sx = (x: number) => layout.left + ((x - xDomain[0]) / (xDomain[1] - xDomain[0])) * (layout.right - layout.left);
  const sy = (y: number) => layout.bottom - ((y - yDomain[0]) / (yDomain[1] - yDomain[0])) * (layout.bottom - layout.top);
  const paths = series.map((s, i) => {
    let d = "";
    let pen = false;
    for (const p of s.points) {
      if (p.y === null || !Number.isFinite(p.y) || !Number.isFinite(p.x)) {
        pen = false;
        continue;
      }
      d += `${d ? " " : ""}${pen ? "L" : "M"}${r2(sx(p.x))} ${r2(sy(p.y))}`;
      pen = true;
    }
    return { id: s.id, d, colour: SERIES_COLOURS[i % SERIES_COLOURS.length] };
  });
  return { layout, xDomain, yDomain, paths, sx, sy };
}

export const SURFACE_GRID_ERROR = "Surface grid dimensions must match z[y.length][x.length].";
export const SURFACE_AXIS_ERROR = "Surface x/y axes must contain only finite values.";

export interface SurfaceCell {
  xIndex: number;
  yIndex: number;
  points: [number, number][];
  depth: number;
  opacity: number;
}

export interface SurfaceGeometry {
  cells: SurfaceCell[];
  project: (nx: number, ny: number, nz: number) => [number, number];
  base: [number, number][];
}

const normaliser = (values: number[]) => {
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  return (v: number) => (hi === lo ? 0.5 : (v - lo) / (hi - lo));
};

export function surfaceGeometry(x: number[], y: number[], z: (number | null)[][]): SurfaceGeometry | null {
  if (z.length !== y.length || z.some((row) => row.length !== x.length)) throw new Error(SURFACE_GRID_ERROR);
  if (x.length < 2 || y.length < 2) return null;
  if (![...x, ...y].every(Number.isFinite)) throw new Error(SURFACE_AXIS_ERROR);
  const zs = z.flat().filter((v): v is number => v !== null && Number.isFinite(v));
  if (!zs.length) return null;
  const nxOf = normaliser(x);
  const nyOf = normaliser(y);
  const nzOf = normaliser(zs);
  const project = (nx: number, ny: number, nz: number): [number, number] => [
    300 + (nx - ny) * 210,
    205 + (nx + ny - 1) * 58 - (nz - 0.5) * 132,
  ];
  const cells: SurfaceCell[] = [];
  for (let j = 0; j + 1 < y.length; j++) {
    for (let i = 0; i + 1 < x.length; i++) {
      const corners: [number, number][] = [
        [i, j],
        [i + 1, j],
        [i + 1, j + 1],
        [i, j + 1],
      ];
      const values = corners.map(([ci, cj]) => z[cj][ci]);
      if (values.some((v) => v === null || !Number.isFinite(v))) continue;
      const nzs = (values as number[]).map(nzOf);
      const points = corners.map(([ci, cj], k) => project(nxOf(x[ci]), nyOf(y[cj]), nzs[k]));
      const mean = nzs.reduce((a, b) => a + b, 0) / 4;
      const depth = (nxOf(x[i]) + nxOf(x[i + 1])) / 2 + (nyOf(y[j]) + nyOf(y[j + 1])) / 2;
      cells.push({ xIndex: i, yIndex: j, points, depth, opacity: 0.22 + 0.68 * mean });
    }
  }
  cells.sort((a, b) => a.depth - b.depth);
  const base: [number, number][] = [project(0, 0, 0), project(1, 0, 0), project(1, 1, 0), project(0, 1, 0)];
  return { cells, project, base };
}
