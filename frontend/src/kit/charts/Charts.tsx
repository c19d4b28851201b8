// Light vector charts of global results and derived values.
import type { KeyboardEvent } from "react";
import {
  axisTitle,
  curveGeometry,
  formatChartNumber,
  surfaceGeometry,
  ticks,
  type Axis,
  type CurveSeries,
  type Density,
} from "./chartMath";

export type ChartEvent =
  | { kind: "curve-activate"; seriesId: string; pointId: string }
  | { kind: "surface-focus"; xIndex: number; yIndex: number }
  | { kind: "clear-focus" };

const activateKeys = (handler: () => void) => (event: KeyboardEvent) => {
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    handler();
  }
};

export function CurveChart({
  label,
  series,
  xAxis,
  yAxis,
  density = "full",
  focusedPoint,
  onEvent,
}: {
  label: string;
  series: CurveSeries[];
  xAxis?: Axis;
  yAxis?: Axis;
  density?: Density;
  focusedPoint?: { seriesId: string; pointId: string };
  onEvent?: (event: ChartEvent) => void;
}) {
  const geometry = curveGeometry(series, density);
  if (!geometry) return null;
  const { layout, sx, sy, paths } = geometry;
  const xTitle = axisTitle(xAxis);
  const yTitle = axisTitle(yAxis);
  const showAxes = density !== "compact";
  return (
    <svg viewBox={`0 0 ${layout.width} ${layout.height}`} role="img" aria-label={label} className="w-full">
      {showAxes &&
        ticks(geometry.yDomain).map((v, i) => (
          <g key={`y${i}`}>
            <line x1={layout.left} x2={layout.right} y1={sy(v)} y2={sy(v)} className="stroke-line" strokeWidth={1} />
            <text x={layout.left - 6} y={sy(v) + 3} textAnchor="end" className="fill-ink-faint text-[10px]">
              {formatChartNumber(v)}
            </text>
          </g>
        ))}
      {showAxes &&
        ticks(geometry.xDomain).map((v, i) => (
          <text key={`x${i}`} x={sx(v)} y={layout.bottom + 14} textAnchor="middle" className="fill-ink-faint text-[10px]">
            {formatChartNumber(v)}
          </text>
        ))}
      {paths.map((p) => (
        <path key={p.id} d={p.d} fill="none" strokeWidth={1.6} className={`stroke-${p.colour}`} />
      ))}
      {series.map((s, si) =>
        s.points.map((p) => {
          if (p.y === null || !Number.isFinite(p.y) || !Number.isFinite(p.x)) return null;
          const focused = focusedPoint?.seriesId === s.id && focusedPoint.pointId === p.id;
          const text = [label, s.label || s.id, `${xTitle} ${formatChartNumber(p.x)}`.trim(), `${yTitle} ${p.y === null ? "—" : formatChartNumber(p.y)}`.trim()].join(", ");
          const activate = () => onEvent?.({ kind: "curve-activate", seriesId: s.id, pointId: p.id });
          return (
            <circle
              key={`${s.id}:${p.id}`}
              cx={sx(p.x)}
              cy={sy(p.y)}
              r={focused ? 4 : 2.5}
              tabIndex={0}
              role="button"
              aria-label={text}
              className={`fill-${paths[si].colour} outline-none`}
              onClick={activate}
              onKeyDown={activateKeys(activate)}
            />
          );
        }),
      )}
      {showAxes && xTitle && (
        <text x={(layout.left + layout.right) / 2} y={layout.height - 4} textAnchor="middle" className="fill-ink-dim text-[11px]">
          {xTitle}
        </text>
      )}
      {showAxes && yTitle && (
        <text x={12} y={(layout.top + layout.bottom) / 2} textAnchor="middle" transform={`rotate(-90 12 ${(layout.top + layout.bottom) / 2})`} className="fill-ink-dim text-[11px]">
          {yTitle}
        </text>
      )}
    </svg>
  );
}

export function SurfaceChart({
  label,
  x,
  y,
  z,
  focusedCell,
  onEvent,
}: {
  label: string;
  x: number[];
  y: number[];
  z: (number | null)[][];
  focusedCell?: { xIndex: number; yIndex: number };
  onEvent?: (event: ChartEvent) => void;
}) {
  const geometry = surfaceGeometry(x, y, z);
  if (!geometry) return null;
  const { cells, base, project } = geometry;
  const pts = (list: [number, number][]) => list.map(([a, b]) => `${a.toFixed(2)},${b.toFixed(2)}`).join(" ");
  const origin = project(0, 0, 0);
  return (
    <svg viewBox="0 0 640 360" role="img" aria-label={label} className="w-full" onMouseLeave={() => onEvent?.({ kind: "clear-focus" })}>
      <polygon points={pts(base)} fill="none" strokeDasharray="4 3" className="stroke-line-strong" />
      {([
        [1, 0, 0],
        [0, 1, 0],
        [0, 0, 1],
      ] as const).map(([a, b, c], i) => {
        const [ex, ey] = project(a, b, c);
        return <line key={i} x1={origin[0]} y1={origin[1]} x2={ex} y2={ey} className="stroke-ink-faint" />;
      })}
      {cells.map((cell) => {
        const focused = focusedCell?.xIndex === cell.xIndex && focusedCell.yIndex === cell.yIndex;
        const focus = () => onEvent?.({ kind: "surface-focus", xIndex: cell.xIndex, yIndex: cell.yIndex });
        return (
          <polygon
            key={`${cell.xIndex}:${cell.yIndex}`}
            points={pts(cell.points)}
            tabIndex={0}
            fillOpacity={cell.opacity}
            strokeWidth={focused ? 2.5 : 0.6}
            className={focused ? "fill-primary stroke-ink outline-none" : "fill-primary stroke-primary outline-none"}
            onFocus={focus}
            onMouseEnter={focus}
            onBlur={() => onEvent?.({ kind: "clear-focus" })}
          />
        );
      })}
    </svg>
  );
}
