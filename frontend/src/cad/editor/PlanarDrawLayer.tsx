// The planar drawing layer: over the editor's planar canvas during a
// planar-region draft, the user draws a rectangle, circle, polygon or a
// line/arc outline with snapping to the model's vertices or a grid. It
// follows the edit view's parallel camera, pans and zooms it, and hands the
// built profile to the editor's draft.
import { observer } from "mobx-react-lite";
import { useEffect, useRef, useState } from "react";
import type { CameraState } from "../../viewer/cameraSteps";
import type { Json } from "../featureCatalog";
import { pointAt, pointCount } from "../featureHandles";
import { arcPoints, arcThrough, buildProfile, type DrawTool } from "../sketchGeometry";
import type { CadEditorStore } from "./CadEditorStore";
import { dt, type DrawText } from "./drawTexts";
import type { EditViewController } from "./CadEditView";

export const TOOL_NAMES: Record<DrawTool, DrawText> = { rectangle: "rectangle", circle: "circle", polygon: "polygon", outline: "lineArcOutline" };
export const GRID_STEPS = [0.1, 0.5, 1, 2, 5];
const SNAP_PX = 10;
const MAX_VERTICES = 2000;
const MSG = { degenerate: "degenerateRegion", built: "outlineBuiltHint", pendingArc: "pendingArc" } as const satisfies Record<string, DrawText>;

const round3 = (v: number) => Math.round(v * 1000) / 1000;

/** A plane point snapped: the nearest vertex within the pixel radius, else the grid, else 3 decimals. */
export function snapPoint(p: number[], vertices: number[][], mmPerPx: number, snapping: boolean, grid: number): { point: number[]; source: "vertex" | "grid" | null } {
  if (!snapping) return { point: [round3(p[0]), round3(p[1])], source: null };
  let best: number[] | null = null;
  let bestD = SNAP_PX * mmPerPx;
  for (const v of vertices) {
    const d = Math.hypot(v[0] - p[0], v[1] - p[1]);
    if (d <= bestD) {
      bestD = d;
      best = v;
    }
  }
  if (best) return { point: [best[0], best[1]], source: "vertex" };
  const g = (v: number) => round3(Math.round(v / grid) * grid);
  return { point: [g(p[0]), g(p[1])], source: "grid" };
}

/** The wheel's zoom factor: deltas beyond ±200 count as 200. */
export const wheelZoom = (deltaY: number) => Math.exp(Math.max(-200, Math.min(200, deltaY)) * 0.002);

/** Ends of the model's edges that lie in z = 0, at most 2000. */
function modelVertices(model: Json): number[][] {
  const out: number[][] = [];
  for (const body of model?.bodies ?? []) {
    for (const edge of body.edges ?? []) {
      const n = pointCount(edge.points);
      if (n < 1) continue;
      for (const p of [pointAt(edge.points, 0), pointAt(edge.points, n - 1)]) {
        if (Math.abs(p[2] ?? 0) > 1e-9) continue;
        out.push([p[0], p[1]]);
        if (out.length >= MAX_VERTICES) return out;
      }
    }
  }
  return out;
}

export const PlanarDrawLayer = observer(function PlanarDrawLayer({ editor, tool, controller }: { editor: CadEditorStore; tool: DrawTool; controller: EditViewController | null }) {
  const layer = useRef<HTMLDivElement>(null);
  const [camera, setCamera] = useState<CameraState | null>(null);
  const [size, setSize] = useState({ width: 1, height: 1 });
  const [points, setPoints] = useState<number[][]>([]);
  const [arcs, setArcs] = useState<Record<number, number[]>>({});
  const [pendingArc, setPendingArc] = useState<number[] | null>(null);
  const [arcMode, setArcMode] = useState(false);
  const [cursor, setCursor] = useState<{ point: number[]; source: "vertex" | "grid" | null } | null>(null);
  const [snapping, setSnapping] = useState(true);
  const [grid, setGrid] = useState(1);
  const [built, setBuilt] = useState(false);
  const [message, setMessage] = useState<DrawText | "">("");
  const press = useRef<{ x: number; y: number; point: number[] } | null>(null);
  const pan = useRef<{ x: number; y: number; camera: CameraState } | null>(null);
  const vertices = modelVertices(editor.preview);

  // Follows the edit view's camera every animation frame.
  useEffect(() => {
    let frame = 0;
    const tick = () => {
      const c = controller?.getCamera() ?? null;
      const el = layer.current;
      if (c) setCamera((old) => (old && JSON.stringify(old) === JSON.stringify(c) ? old : c));
      if (el) setSize((old) => (old.width === el.clientWidth && old.height === el.clientHeight ? old : { width: el.clientWidth || 1, height: el.clientHeight || 1 }));
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [controller]);

  const scale = camera?.parallelScale ?? 1;
  const mmPerPx = (2 * scale) / size.height;
  const focal = camera?.focalPoint ?? [0, 0, 0];
  const toPlane = (x: number, y: number) => [focal[0] + (x - size.width / 2) * mmPerPx, focal[1] - (y - size.height / 2) * mmPerPx];
  const toScreen = (p: number[]) => [size.width / 2 + (p[0] - focal[0]) / mmPerPx, size.height / 2 - (p[1] - focal[1]) / mmPerPx];
  const local = (e: { clientX: number; clientY: number }) => {
    const box = layer.current!.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top };
  };
  const snapped = (e: { clientX: number; clientY: number }) => {
    const p = local(e);
    return snapPoint(toPlane(p.x, p.y), vertices, mmPerPx, snapping, grid);
  };
  const draft = editor.activeDraft;
  const ignoring = built || editor.busy;
  const closable = pendingArc === null && points.length >= (tool === "outline" && Object.keys(arcs).length > 0 ? 2 : 3);

  const finish = (drawn: number[][], arcMap: Record<number, number[]>) => {
    // A double click's second press repeats the last point; a return to the start repeats the first.
    const pts = drawn.filter((p, i) => i === 0 || p[0] !== drawn[i - 1][0] || p[1] !== drawn[i - 1][1]);
    if (pts.length > 2 && pts[pts.length - 1][0] === pts[0][0] && pts[pts.length - 1][1] === pts[0][1]) pts.pop();
    const profile = buildProfile(tool, pts, arcMap);
    if (!profile || !draft) {
      setMessage(MSG.degenerate);
      return;
    }
    editor.setDraft({ ...draft, profile });
    setBuilt(true);
    setMessage(MSG.built);
  };
  const close = () => {
    if (pendingArc) {
      setMessage(MSG.pendingArc);
      return;
    }
    finish(points, arcs);
  };
  const undo = () => {
    if (pendingArc) {
      setPendingArc(null);
      return;
    }
    const next = points.slice(0, -1);
    setPoints(next);
    setArcs(Object.fromEntries(Object.entries(arcs).filter(([i]) => Number(i) < next.length - 1)));
  };
  const restart = () => {
    editor.cancelOperation();
    editor.startPlanarDraw(tool);
  };

  const click = (e: React.PointerEvent) => {
    const { point } = snapped(e);
    const p = local(e);
    if (tool === "rectangle" || tool === "circle") {
      if (points.length === 0) {
        setPoints([point]);
        press.current = { ...p, point };
      } else finish([points[0], point], {});
      return;
    }
    const first = points[0] ? toScreen(points[0]) : null;
    const nearFirst = first && Math.hypot(first[0] - p.x, first[1] - p.y) <= SNAP_PX;
    if (nearFirst && tool === "outline" && pendingArc && points.length >= 2) {
      const arcMap = { ...arcs, [points.length - 1]: pendingArc };
      setArcs(arcMap);
      setPendingArc(null);
      finish(points, arcMap);
      return;
    }
    if (nearFirst && closable) return close();
    if (pendingArc) {
      setArcs({ ...arcs, [points.length - 1]: pendingArc });
      setPendingArc(null);
      setPoints([...points, point]);
      return;
    }
    if (tool === "outline" && arcMode && points.length >= 1) {
      setPendingArc(point);
      return;
    }
    setPoints([...points, point]);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      if (target && ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName)) return;
      if (built || (tool !== "polygon" && tool !== "outline")) return;
      if (e.key === "Enter" && closable) {
        e.preventDefault();
        close();
      } else if (e.key === "Backspace") {
        e.preventDefault();
        undo();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const hint = built
    ? dt("outlineMade")
    : tool === "rectangle" || tool === "circle"
      ? dt("dragOrClickTwoPoints")
      : pendingArc
        ? dt("pickArcEnd")
        : dt("clickVerticesHint");

  // The preview, in screen pixels.
  const c = cursor?.point;
  const screen = points.map(toScreen);
  let preview: JSX.Element | null = null;
  if ((tool === "rectangle" || tool === "circle") && points.length === 1 && c) {
    const [a, b] = [toScreen(points[0]), toScreen(c)];
    preview =
      tool === "rectangle" ? (
        <rect x={Math.min(a[0], b[0])} y={Math.min(a[1], b[1])} width={Math.abs(a[0] - b[0])} height={Math.abs(a[1] - b[1])} fill="#20bdb5" fillOpacity={0.12} stroke="#20bdb5" strokeWidth={1.5} />
      ) : (
        <circle cx={a[0]} cy={a[1]} r={Math.hypot(a[0] - b[0], a[1] - b[1])} fill="#20bdb5" fillOpacity={0.12} stroke="#20bdb5" strokeWidth={1.5} />
      );
  } else if (points.length > 0 && !built) {
    const path: string[] = [`M ${screen[0][0]} ${screen[0][1]}`];
    for (let i = 1; i < points.length; ++i) {
      const arc = arcs[i - 1] ? arcThrough(points[i - 1], arcs[i - 1], points[i]) : null;
      if (arc) for (const q of arcPoints(arc)) path.push(`L ${toScreen(q).join(" ")}`);
      else path.push(`L ${screen[i][0]} ${screen[i][1]}`);
    }
    const last = points[points.length - 1];
    let pending = "";
    if (c) {
      const arc = pendingArc ? arcThrough(last, pendingArc, c) : null;
      pending = arc ? `M ${toScreen(last).join(" ")} ${arcPoints(arc).map((q) => `L ${toScreen(q).join(" ")}`).join(" ")}` : `M ${toScreen(last).join(" ")} L ${toScreen(c).join(" ")}`;
    }
    preview = (
      <>
        <path d={path.join(" ")} fill="none" stroke="#20bdb5" strokeWidth={1.5} />
        {pending && <path d={pending} fill="none" stroke="#20bdb5" strokeWidth={1.2} strokeDasharray="5 4" />}
        {screen.map((q, i) => (
          <circle key={i} cx={q[0]} cy={q[1]} r={3.5} fill="#fff" stroke="#20bdb5" strokeWidth={1.2} />
        ))}
        {pendingArc && <circle cx={toScreen(pendingArc)[0]} cy={toScreen(pendingArc)[1]} r={3.5} fill="#f59e0b" />}
      </>
    );
  }
  const cs = c ? toScreen(c) : null;
  const crossColor = cursor?.source === "vertex" ? "#f59e0b" : "#20bdb5";

  return (
    <div
      ref={layer}
      className="absolute inset-0 z-10 cursor-crosshair select-none"
      data-testid="cad-planar-draw"
      data-tool={tool}
      onPointerDown={(e) => {
        if (e.button === 1 || (e.button === 0 && e.shiftKey)) {
          if (camera) pan.current = { ...local(e), camera };
          e.currentTarget.setPointerCapture?.(e.pointerId);
          e.preventDefault();
          return;
        }
        if (e.button !== 0 || ignoring) return;
        click(e);
      }}
      onPointerMove={(e) => {
        if (pan.current && controller) {
          const p = local(e);
          const start = pan.current;
          const dx = (p.x - start.x) * mmPerPx;
          const dy = (p.y - start.y) * mmPerPx;
          const f = start.camera.focalPoint;
          controller.setCamera({ ...start.camera, focalPoint: [f[0] - dx, f[1] + dy, 0], position: [f[0] - dx, f[1] + dy, start.camera.position[2]] });
          return;
        }
        setCursor(snapped(e));
      }}
      onPointerUp={(e) => {
        if (pan.current) {
          pan.current = null;
          return;
        }
        const start = press.current;
        press.current = null;
        if (!start || ignoring || (tool !== "rectangle" && tool !== "circle")) return;
        const p = local(e);
        if (Math.hypot(p.x - start.x, p.y - start.y) > 4) finish([start.point, snapped(e).point], {});
      }}
      onDoubleClick={() => {
        if (!ignoring && (tool === "polygon" || tool === "outline") && closable) close();
      }}
      onWheel={(e) => {
        if (!camera || !controller) return;
        const p = local(e);
        const under = toPlane(p.x, p.y);
        const next = Math.min(1e5, Math.max(1e-3, camera.parallelScale * wheelZoom(e.deltaY)));
        const k = next / camera.parallelScale;
        const focalPoint = [under[0] + (focal[0] - under[0]) * k, under[1] + (focal[1] - under[1]) * k, 0] as CameraState["focalPoint"];
        controller.setCamera({ ...camera, parallelScale: next, focalPoint, position: [focalPoint[0], focalPoint[1], camera.position[2]] });
      }}
      onPointerLeave={() => setCursor(null)}
    >
      <svg className="pointer-events-none absolute inset-0 h-full w-full">
        {preview}
        {cs && (
          <g stroke={crossColor} strokeWidth={1.2}>
            <line x1={cs[0] - 9} y1={cs[1]} x2={cs[0] + 9} y2={cs[1]} />
            <line x1={cs[0]} y1={cs[1] - 9} x2={cs[0]} y2={cs[1] + 9} />
            {cursor?.source === "vertex" && <circle cx={cs[0]} cy={cs[1]} r={6} fill="none" />}
          </g>
        )}
      </svg>
      <div className="kor-card absolute left-3 top-7 flex max-w-[60%] flex-wrap items-center gap-2 p-2 text-xs shadow-panel" onPointerDown={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()} onWheel={(e) => e.stopPropagation()}>
        <span className="font-semibold text-ink">{dt(TOOL_NAMES[tool])}</span>
        <span className="text-ink-dim">{hint}</span>
        <label className="flex items-center gap-1">
          <input type="checkbox" checked={snapping} onChange={(e) => setSnapping(e.target.checked)} />
          {dt("snap")}
        </label>
        <select className="rounded border border-line bg-surface px-1" aria-label={dt("snapGridSpacing")} value={grid} onChange={(e) => setGrid(Number(e.target.value))}>
          {GRID_STEPS.map((g) => (
            <option key={g} value={g}>{`${g} mm`}</option>
          ))}
        </select>
        {tool === "outline" && !built && (
          <span className="flex items-center gap-1" role="group" aria-label={dt("nextSegmentsType")}>
            {[false, true].map((arc) => (
              <button key={String(arc)} type="button" aria-pressed={arcMode === arc} className={`rounded px-1.5 py-0.5 ${arcMode === arc ? "bg-primary text-white" : "border border-line"}`} onClick={() => setArcMode(arc)}>
                {arc ? dt("threePointArc") : dt("line")}
              </button>
            ))}
          </span>
        )}
        {(tool === "polygon" || tool === "outline") && !built && (
          <>
            <button type="button" className="rounded border border-line px-1.5 py-0.5 disabled:opacity-40" disabled={points.length === 0 && !pendingArc} onClick={undo}>
              {dt("undoPoint")}
            </button>
            <button type="button" className="rounded border border-line px-1.5 py-0.5 disabled:opacity-40" disabled={!closable} onClick={close}>
              {dt("closeOutline")}
            </button>
          </>
        )}
        {built && (
          <>
            <button type="button" className="rounded border border-line px-1.5 py-0.5" onClick={restart}>
              {dt("redraw")}
            </button>
            <button type="button" className="rounded bg-primary px-1.5 py-0.5 text-white disabled:opacity-40" disabled={!editor.canFinishOperation} onClick={() => editor.finishOperation()}>
              {dt("finishDrawing")}
            </button>
          </>
        )}
      </div>
      <div className="pointer-events-none absolute bottom-2 left-3 max-w-[70%] truncate rounded bg-surface/90 px-2 py-0.5 text-xs text-ink-dim" data-testid="cad-planar-status">
        {(c ? `X ${c[0].toFixed(3)} · Y ${c[1].toFixed(3)} mm${cursor?.source === "vertex" ? dt("vertexSnapSuffix") : cursor?.source === "grid" ? dt("gridSnapSuffix") : ""}` : dt("xyPlaneUnit")) + (message ? ` · ${dt(message)}` : "")}
      </div>
    </div>
  );
});
