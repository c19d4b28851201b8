// The sketch profile editor of the extrusion and planar-region forms: the
// profile's kind and plane, a small square canvas to click or drag
// vertices, the vertex table, arc segments of outlines, geometric
// constraints and the backend's sketch solver.
import { useRef, useState } from "react";
import { errorText } from "../../api/client";
import { solveCadSketch } from "../../api/routes";
import type { Json, SketchProfile } from "../featureCatalog";
import { arcThrough, SKETCH_PLANES, twiceSignedArea } from "../sketchGeometry";
import { dt, DT, type DrawText } from "./drawTexts";

export const CONSTRAINTS: { kind: string; menu: DrawText; short: DrawText; wire?: boolean }[] = [
  { kind: "horizontal", menu: "horizontal", short: "horizontal" },
  { kind: "vertical", menu: "vertical", short: "vertical" },
  { kind: "coincident", menu: "coincident", short: "coincident" },
  { kind: "distance", menu: "distance", short: "distance" },
  { kind: "fixed", menu: "fixedPoint", short: "fixed" },
  { kind: "parallel", menu: "twoLinesParallel", short: "parallel" },
  { kind: "perpendicular", menu: "twoLinesPerpendicular", short: "vertical" },
  { kind: "radius", menu: "arcRadius", short: "radius", wire: true },
  { kind: "diameter", menu: "arcDiameter", short: "diameter", wire: true },
  { kind: "tangent", menu: "lineTangentToArc", short: "tangent", wire: true },
];
/** A constraint kind's short name in a constraint's row; the kind itself when unknown. */
function shortName(kind: string): string {
  const short = CONSTRAINTS.find((x) => x.kind === kind)?.short;
  return short ? dt(short) : kind;
}
const VALUED = new Set(["distance", "radius", "diameter"]);
const ARC_KINDS = new Set(["radius", "diameter", "tangent"]);

/** How many vertices a constraint kind takes. */
export const vertexCount = (kind: string) => (kind === "radius" || kind === "diameter" ? 0 : kind === "fixed" ? 1 : kind === "parallel" || kind === "perpendicular" ? 4 : 2);

const round3 = (v: number) => Math.round(v * 1000) / 1000;

/** The SVG path of a profile (y negated for display): straight edges, or arcs through their middle points. */
export function profilePath(points: number[][], segments: Json[] | undefined, wire: boolean): string {
  if (points.length === 0) return "";
  const y = (p: number[]) => -p[1];
  let d = `M ${points[0][0]} ${y(points[0])}`;
  points.forEach((p, i) => {
    const next = points[(i + 1) % points.length];
    const seg = wire ? segments?.[i] : undefined;
    const arc = seg?.kind === "arc" && Array.isArray(seg.through) ? arcThrough(p, seg.through, next) : null;
    if (arc && Math.abs(twiceSignedArea(p, seg!.through, next)) >= 1e-10) {
      const large = Math.abs(arc.sweep) > Math.PI ? 1 : 0;
      // Display y is flipped, so a counter-clockwise arc is drawn clockwise.
      const sweep = arc.sweep > 0 ? 0 : 1;
      d += ` A ${arc.radius} ${arc.radius} 0 ${large} ${sweep} ${next[0]} ${y(next)}`;
    } else d += ` L ${next[0]} ${y(next)}`;
  });
  return `${d} Z`;
}

function planeOf(profile: SketchProfile): "xy" | "xz" | "yz" {
  const n = profile.normal ?? [0, 0, 1];
  if (n[2] === 1) return "xy";
  if (n[1] === -1) return "xz";
  return "yz";
}

const field = "w-full rounded border border-line bg-surface px-1.5 py-0.5 text-xs text-ink";

function Num({ label, value, onChange, disabled }: { label: string; value: number; onChange(v: number): void; disabled?: boolean }) {
  const [text, setText] = useState<string | null>(null);
  return (
    <label className="flex min-w-0 flex-col text-[11px] text-ink-dim">
      <span className="truncate">{label}</span>
      <input
        className={field}
        inputMode="decimal"
        aria-label={label}
        disabled={disabled}
        value={text ?? String(value)}
        onChange={(e) => {
          setText(e.target.value);
          const n = Number(e.target.value);
          if (e.target.value.trim() !== "" && Number.isFinite(n)) onChange(n);
        }}
        onBlur={() => setText(null)}
      />
    </label>
  );
}

export interface ProfileEditorProps {
  profile: SketchProfile;
  onChange(profile: SketchProfile): void;
  fixedPlane?: boolean;
  disabled?: boolean;
}

export function ProfileEditor({ profile, onChange, fixedPlane, disabled }: ProfileEditorProps) {
  const [drawing, setDrawing] = useState(false);
  const [range, setRange] = useState(50);
  const [solving, setSolving] = useState(false);
  const [solved, setSolved] = useState<{ profile: string; dof: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [kind, setKind] = useState("horizontal");
  const [vertices, setVertices] = useState<number[]>([0, 1, 2, 3]);
  const [arc, setArc] = useState<number | null>(null);
  const [value, setValue] = useState(10);
  const svg = useRef<SVGSVGElement>(null);
  const drag = useRef<number | null>(null);
  const points = profile.points ?? [];
  const wire = profile.kind === "wire";
  const segments: Json[] = profile.segments ?? [];
  const constraints: Json[] = profile.constraints ?? [];
  const arcs = segments.map((s, i) => (s?.kind === "arc" ? i : -1)).filter((i) => i >= 0);
  const set = (patch: Partial<SketchProfile>) => onChange({ ...profile, ...patch });
  const setPoints = (next: number[][]) => set({ points: next });

  const toPlane = (event: { clientX: number; clientY: number }) => {
    const box = svg.current!.getBoundingClientRect();
    const x = ((event.clientX - box.left) / box.width) * 2 * range - range;
    const y = range - ((event.clientY - box.top) / box.height) * 2 * range;
    return [round3(x), round3(y)];
  };
  const kinds = CONSTRAINTS.filter((c) => wire || !c.wire);
  const need = vertexCount(kind);
  const current = JSON.stringify(profile);

  const solve = async () => {
    setSolving(true);
    setError(null);
    try {
      const answer: Json = await solveCadSketch({ points, constraints, segments });
      const next = { ...profile, points: answer.points ?? points };
      setSolved({ profile: JSON.stringify(next), dof: Number(answer.degrees_of_freedom ?? 0) });
      onChange(next);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSolving(false);
    }
  };

  return (
    <div className="flex flex-col gap-2 text-xs" data-testid="cad-profile-editor">
      <div className="grid grid-cols-2 gap-1">
        <label className="flex flex-col text-[11px] text-ink-dim">
          {dt("sketchType")}
          <select
            className={field}
            value={profile.kind}
            disabled={disabled}
            onChange={(e) => {
              const k = e.target.value as SketchProfile["kind"];
              onChange({ ...profile, kind: k, constraints: [], center: profile.center ?? [0, 0], radius: typeof profile.radius === "number" && profile.radius > 0 ? profile.radius : 10 });
            }}
          >
            <option value="polygon">{dt("closedPolygon")}</option>
            <option value="circle">{dt("circle")}</option>
            <option value="wire">{dt("linesAndArcsOutline")}</option>
          </select>
        </label>
        {!fixedPlane && (
          <label className="flex flex-col text-[11px] text-ink-dim">
            {dt("sketchPlane")}
            <select className={field} value={planeOf(profile)} disabled={disabled} onChange={(e) => set({ ...SKETCH_PLANES[e.target.value as "xy" | "xz" | "yz"] })}>
              <option value="xy">{dt("xyPlane")}</option>
              <option value="xz">{dt("xzPlane")}</option>
              <option value="yz">{dt("yzPlane")}</option>
            </select>
          </label>
        )}
      </div>
      {profile.kind === "circle" ? (
        <div className="grid grid-cols-3 gap-1">
          <Num label={dt("centreX")} value={profile.center?.[0] ?? 0} disabled={disabled} onChange={(v) => set({ center: [v, profile.center?.[1] ?? 0] })} />
          <Num label={dt("centreY")} value={profile.center?.[1] ?? 0} disabled={disabled} onChange={(v) => set({ center: [profile.center?.[0] ?? 0, v] })} />
          <Num label={dt("radius")} value={profile.radius ?? 10} disabled={disabled} onChange={(v) => set({ radius: v })} />
        </div>
      ) : (
        <>
          <div className="flex items-center gap-1">
            <button
              type="button"
              className="rounded border border-line px-2 py-0.5 disabled:opacity-50"
              disabled={disabled}
              onClick={() => {
                if (drawing) setDrawing(false);
                else {
                  set({ points: [], constraints: [], segments: [] });
                  setDrawing(true);
                }
              }}
            >
              {drawing ? dt("finishOutline") : dt("drawAgain")}
            </button>
            <button
              type="button"
              className="rounded border border-line px-2 py-0.5 disabled:opacity-50"
              disabled={disabled}
              onClick={() =>
                set({
                  kind: "polygon",
                  points: [
                    [0, 0],
                    [20, 0],
                    [20, 10],
                    [0, 10],
                  ],
                  constraints: [
                    { kind: "horizontal", points: [0, 1] },
                    { kind: "vertical", points: [1, 2] },
                    { kind: "horizontal", points: [2, 3] },
                    { kind: "vertical", points: [3, 0] },
                  ],
                  segments: [],
                })
              }
            >
              {dt("rectangle")}
            </button>
            <span className="ml-auto text-ink-dim">{dt("rangePlusMinus")}</span>
            <input className="w-14 rounded border border-line px-1 py-0.5" inputMode="decimal" aria-label={dt("rangePlusMinus")} value={range} onChange={(e) => setRange(Math.max(1, Number(e.target.value) || 1))} />
          </div>
          <svg
            ref={svg}
            viewBox={`${-range} ${-range} ${2 * range} ${2 * range}`}
            className={`aspect-square w-full rounded border border-line bg-white ${drawing ? "cursor-crosshair" : ""}`}
            role="img"
            aria-label={dt("sketchHint")}
            data-testid="cad-sketch-canvas"
            onPointerDown={(e) => {
              if (disabled) return;
              if (drawing) {
                setPoints([...points, toPlane(e)]);
                return;
              }
            }}
            onPointerMove={(e) => {
              if (drag.current === null) return;
              const p = toPlane(e);
              setPoints(points.map((q, i) => (i === drag.current ? p : q)));
            }}
            onPointerUp={() => (drag.current = null)}
            onPointerLeave={() => (drag.current = null)}
          >
            <line x1={-range} y1={0} x2={range} y2={0} stroke="#c54444" strokeWidth={range / 200} opacity={0.5} />
            <line x1={0} y1={-range} x2={0} y2={range} stroke="#25804e" strokeWidth={range / 200} opacity={0.5} />
            {points.length >= 2 && <path d={profilePath(points, segments, wire)} fill="#bfdbfe" fillOpacity={0.7} stroke="#000" strokeWidth={range / 150} data-testid="cad-sketch-path" />}
            {points.map((p, i) => (
              <g
                key={i}
                onPointerDown={(e) => {
                  if (drawing || disabled) return;
                  e.stopPropagation();
                  (e.currentTarget.ownerSVGElement as SVGSVGElement | null)?.setPointerCapture?.(e.pointerId);
                  drag.current = i;
                }}
              >
                <circle cx={p[0]} cy={-p[1]} r={range / 40} fill="#f59e0b" stroke="#fff" strokeWidth={range / 300} />
                <text x={p[0] + range / 30} y={-p[1] - range / 30} fontSize={range / 12} fill="#374151">
                  {i + 1}
                </text>
              </g>
            ))}
          </svg>
          <p className="text-ink-dim">{drawing ? dt("polygonHint") : dt("dragVerticesHint")}</p>
          <div className="flex max-h-48 flex-col gap-1 overflow-y-auto">
            {points.map((p, i) => (
              <div key={i} className="grid grid-cols-2 gap-1">
                <Num label={DT.vertexAxis(i + 1, "X")} value={p[0]} disabled={disabled} onChange={(v) => setPoints(points.map((q, j) => (j === i ? [v, q[1]] : q)))} />
                <Num label={DT.vertexAxis(i + 1, "Y")} value={p[1]} disabled={disabled} onChange={(v) => setPoints(points.map((q, j) => (j === i ? [q[0], v] : q)))} />
              </div>
            ))}
          </div>
          {wire && points.length >= 2 && (
            <div className="flex flex-col gap-1">
              {points.map((p, i) => {
                const next = points[(i + 1) % points.length];
                const seg = segments[i];
                const isArc = seg?.kind === "arc";
                return (
                  <div key={i} className="flex flex-col gap-1">
                    <select
                      className={field}
                      aria-label={DT.segment(i + 1)}
                      value={isArc ? "arc" : "line"}
                      disabled={disabled}
                      onChange={(e) => {
                        const next2 = [...segments];
                        while (next2.length < points.length) next2.push({ kind: "line" });
                        next2[i] = e.target.value === "arc" ? { ...next2[i], kind: "arc", through: Array.isArray(seg?.through) ? seg.through : [(p[0] + next[0]) / 2, (p[1] + next[1]) / 2 + 5] } : { ...next2[i], kind: "line" };
                        set({ segments: next2 });
                      }}
                    >
                      <option value="line">{DT.lineFromTo(i + 1, ((i + 1) % points.length) + 1)}</option>
                      <option value="arc">{dt("threePointArc")}</option>
                    </select>
                    {isArc && (
                      <div className="grid grid-cols-2 gap-1">
                        {[0, 1].map((a) => (
                          <Num
                            key={a}
                            label={DT.arcMiddle(i + 1, a ? "Y" : "X")}
                            value={seg.through[a]}
                            disabled={disabled}
                            onChange={(v) => set({ segments: segments.map((s, j) => (j === i ? { ...s, through: a ? [s.through[0], v] : [v, s.through[1]] } : s)) })}
                          />
                        ))}
                      </div>
                    )}
                  </div>
                );
              })}
              <p className="text-ink-dim">{dt("arcHint")}</p>
            </div>
          )}
          <fieldset className="flex flex-col gap-1 rounded border border-line p-2">
            <legend className="px-1 font-semibold text-ink-dim">{dt("geometricConstraints")}</legend>
            <select className={field} aria-label={dt("constraintType")} value={kind} disabled={disabled} onChange={(e) => (setKind(e.target.value), setVertices([0, 1, 2, 3]), setArc(arcs[0] ?? null))}>
              {kinds.map((c) => (
                <option key={c.kind} value={c.kind}>
                  {dt(c.menu)}
                </option>
              ))}
            </select>
            <div className="grid grid-cols-4 gap-1">
              {Array.from({ length: need }, (_, k) => (
                <select key={k} className={field} aria-label={DT.constraintVertex(k + 1)} value={vertices[k]} disabled={disabled} onChange={(e) => setVertices(vertices.map((v, j) => (j === k ? Number(e.target.value) : v)))}>
                  {points.map((_, i) => (
                    <option key={i} value={i}>{DT.vertex(i + 1)}</option>
                  ))}
                </select>
              ))}
            </div>
            {ARC_KINDS.has(kind) && (
              <select className={field} aria-label={dt("arcSegment")} value={arc ?? ""} disabled={disabled} onChange={(e) => setArc(e.target.value === "" ? null : Number(e.target.value))}>
                <option value="">{dt("chooseArc")}</option>
                {arcs.map((i) => (
                  <option key={i} value={i}>{DT.piece(i + 1)}</option>
                ))}
              </select>
            )}
            {kind === "tangent" && <p className="text-ink-dim">{dt("tangentVerticesHint")}</p>}
            {VALUED.has(kind) && <Num label={dt("constraintDistance")} value={value} disabled={disabled} onChange={setValue} />}
            <button
              type="button"
              className="self-start rounded border border-line px-2 py-0.5 disabled:opacity-50"
              disabled={disabled || points.length < 2}
              onClick={() => {
                const c: Json = { kind, points: vertices.slice(0, need) };
                if (VALUED.has(kind)) c.value = value;
                if (ARC_KINDS.has(kind) && arc !== null) c.arc = arc;
                if (kind === "fixed") c.position = points[vertices[0]] ?? [0, 0];
                set({ constraints: [...constraints, c] });
              }}
            >
              {dt("addConstraint")}
            </button>
            {constraints.map((c, i) => (
              <div key={i} className="flex items-center gap-1">
                <span className="flex-1">{`${shortName(c.kind)} · ${(c.points ?? []).map((v: number) => v + 1).join(", ")}${VALUED.has(c.kind) ? ` = ${c.value} mm` : ""}`}</span>
                <button type="button" aria-label={DT.removeConstraint(i + 1)} disabled={disabled} onClick={() => set({ constraints: constraints.filter((_, j) => j !== i) })}>
                  ×
                </button>
              </div>
            ))}
          </fieldset>
          <button type="button" className="self-start rounded border border-line px-2 py-0.5 disabled:opacity-50" disabled={disabled || solving || points.length < 2} onClick={() => void solve()}>
            {solving ? dt("solving") : dt("solveUpdateSketch")}
          </button>
          {solved && solved.profile === current && <div className="text-ink-dim">{solved.dof === 0 ? dt("sketchFullyConstrained") : DT.freedom(solved.dof)}</div>}
          {error && (
            <div className="text-danger" role="alert">
              {error}
            </div>
          )}
        </>
      )}
    </div>
  );
}
