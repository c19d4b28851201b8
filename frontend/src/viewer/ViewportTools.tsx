// The viewport's picking and view tools over the render context: hover and
// click picking through the surface raycaster with their highlights, the
// probe and its card, the tool rail, the status bar, the orientation cube
// and the display panel (representation, opacity, edges, outline, hidden
// domains).
import { autorun } from "mobx";
import { observer } from "mobx-react-lite";
import { useEffect, useMemo, useRef, useState } from "react";
import { useT } from "../i18n/useT";
import { Icon, IconButton, Switch } from "../kit/controls";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import type { ViewportPick } from "../stores/viewportInteraction";
import { cubeMatrix, cubeViewUp, faceDirection, FACE_NAMES, orbit, viewOrientation, type OrbitStep, type Vec3, type ViewOrientation } from "./cameraSteps";
import { DOMAIN_ID_ARRAYS } from "./fieldDescriptors";
import { buildGroupIndex, highlightStyle, type GroupIndex, type HighlightSpec } from "./meshGroups";
import { cellCount, polygonPart, type PolyData } from "./polyDataOps";
import type { RenderContext } from "./renderContext";
import { VtkHighlightDrawer } from "./highlightActors";
import { HighlightManager } from "./highlightManager";
import { bindInput } from "./viewportInput";
import { sampleFieldAtFace, ViewportPicking } from "./viewportPicking";
import type { ViewportHandle } from "./ResultViewport";

/** The 4-significant-digit form of coordinates ("-" for non-finite). */
export const formatCoordinate = (x: number) => (Number.isFinite(x) ? String(Number(x.toPrecision(4))) : "-");

interface PickingParts {
  ctx: RenderContext;
  picking: ViewportPicking;
  highlights: HighlightManager;
  drawer: VtkHighlightDrawer;
  index: GroupIndex;
  domains: ArrayLike<number> | null;
  is3d: boolean;
}

function pickingParts(ctx: RenderContext, data: PolyData): PickingParts {
  const picking = new ViewportPicking(ctx);
  picking.attach(data);
  const offset = cellCount(data.getVerts()) + cellCount(data.getLines());
  const part = polygonPart(data);
  const drawer = new VtkHighlightDrawer(ctx, () => ({ data, part, offset: part === data ? 0 : offset }));
  const highlights = new HighlightManager(drawer);
  const cellArrays = new Map<string, ArrayLike<number>>();
  for (const array of data.getCellData().getArrays()) if (array.getNumberOfComponents() === 1) cellArrays.set(array.getName(), array.getData());
  const index = buildGroupIndex({ cellArrays, vertCount: cellCount(data.getVerts()), lineCount: cellCount(data.getLines()), cellCount: data.getNumberOfCells() });
  const domainName = DOMAIN_ID_ARRAYS.find((n) => cellArrays.has(n));
  const bounds = data.getBounds();
  const is3d = bounds[5] - bounds[4] > 1e-9 * Math.max(bounds[1] - bounds[0], bounds[3] - bounds[2], 1e-30);
  return { ctx, picking, highlights, drawer, index, domains: domainName ? cellArrays.get(domainName)! : null, is3d };
}

function cellSpec(key: string, cellId: number, role: "selected" | "hover"): HighlightSpec {
  return { key, kind: "face", cellIds: [cellId], ...highlightStyle(role, "surface"), outline: role === "selected" };
}

export interface ViewportToolsProps {
  store: ProjectDetailStore;
  handle: ViewportHandle;
  canProbe: boolean;
  /** Scene kind of the shown source. */
  scene: "empty" | "result" | "postprocess" | "mesh" | "geometry";
  /** Width covered on the left by a docked panel (CSS pixels). */
  leftInset?: number;
}

export const ViewportTools = observer(function ViewportTools({ store, handle, canProbe, scene, leftInset = 0 }: ViewportToolsProps) {
  const t = useT();
  const interaction = store.viewportInteraction;
  const display = store.resultDisplay;
  const ctx = handle.adapter?.ctx ?? null;
  const [parts, setParts] = useState<PickingParts | null>(null);
  const partsRef = useRef<PickingParts | null>(null);

  // A new data set gets a new index (its worker starts here) and a clean state.
  useEffect(() => {
    interaction.reset();
    const data = ctx?.polydata;
    if (!ctx || !data || !display.hasData) {
      partsRef.current = null;
      setParts(null);
      return;
    }
    const next = pickingParts(ctx, data);
    partsRef.current = next;
    setParts(next);
    return () => {
      next.highlights.clear();
      next.drawer.dispose();
      next.picking.detach();
      ctx.setHiddenCells(new Set());
    };
  }, [ctx, handle.dataVersion, display.hasData, interaction]);

  // Hidden domains leave the drawn surface and the picks.
  useEffect(() => {
    if (!parts) return;
    return autorun(() => {
      const cells = new Set<number>();
      for (const id of interaction.hiddenDomains) for (const c of parts.index.groups.get(`domain:${id}`) ?? []) cells.add(c);
      parts.picking.setHiddenCells(cells);
      parts.ctx.setHiddenCells(cells);
    });
  }, [parts, interaction]);

  // Selection and hover highlights.
  useEffect(() => {
    if (!parts) return;
    const stopSelected = autorun(() => {
      const selected = interaction.selected;
      const probe = interaction.probe;
      const specs: HighlightSpec[] = [];
      if (selected) specs.push(cellSpec(`selected:face:${selected.cellId}`, selected.cellId, "selected"));
      if (probe) specs.push({ ...cellSpec(`probe:${probe.cellId}`, probe.cellId, "selected"), outline: true, opacity: 0 });
      parts.highlights.applyHighlights(specs);
    });
    const stopHover = autorun(() => {
      const hovered = interaction.hovered;
      parts.highlights.setHover(hovered ? cellSpec(`hovered:face:${hovered.cellId}`, hovered.cellId, "hover") : null);
    });
    return () => {
      stopSelected();
      stopHover();
    };
  }, [parts, interaction]);

  // Hover and clicks through the canvas's shared input layer; the wheel zooms towards the surface under the cursor.
  useEffect(() => {
    const element = ctx?.container;
    if (!element || !parts) return;
    const local = (event: { clientX: number; clientY: number }) => {
      const box = element.getBoundingClientRect();
      return { x: event.clientX - box.left, y: event.clientY - box.top };
    };
    const pickAt = (x: number, y: number): ViewportPick | null => {
      const hit = parts.picking.raycastAt(x, y, 1)[0];
      if (!hit) return null;
      const domain = parts.domains ? Math.round(parts.domains[hit.cellId]) : NaN;
      return { cellId: hit.cellId, position: hit.position, normal: hit.normal, distance: hit.distance, domainId: Number.isFinite(domain) ? domain : null };
    };
    const click = (event: PointerEvent) => {
      if (event.button !== 0) return;
      const at = local(event);
      const pick = pickAt(at.x, at.y);
      if (interaction.tool === "probe") {
        if (!pick) return interaction.pinProbe(null);
        const field = display.selectedField;
        const data = ctx.polydata;
        const sample = field && data ? sampleFieldAtFace(data, field.arrayName, pick.cellId, pick.position) : null;
        interaction.pinProbe({ ...pick, arrayName: field?.arrayName ?? null, unit: field?.unit ?? "", sample, anchor: at });
      } else interaction.select(pick);
    };
    const binding = bindInput(element, {
      selection: {
        move: (event) => {
          const at = local(event);
          interaction.setHovered(pickAt(at.x, at.y));
        },
        click,
        clear: () => interaction.setHovered(null),
      },
    });
    ctx.setZoomPoint((x, y) => parts.picking.raycastAt(x, y, 1)[0]?.position ?? null);
    return () => {
      ctx.setZoomPoint(null);
      binding.dispose();
    };
  }, [ctx, parts, interaction, display]);

  if (!ctx || !display.hasData || scene === "empty") return null;
  const hovered = interaction.hovered;
  const resultScene = scene === "result" || scene === "postprocess";
  const status = hovered
    ? `${t(scene === "postprocess" ? "cae.contextMenu.postprocessPosition" : "cae.contextMenu.resultPosition")} · cell #${hovered.cellId}`
    : interaction.tool === "probe"
      ? t("viewport.context.probeHint")
      : resultScene
        ? t("cae.viewport.ready")
        : t("viewport.context.browseHint");
  return (
    <>
      {canProbe && (
        <div className="pointer-events-auto absolute top-3 flex flex-col gap-1 rounded-kor border border-line bg-surface p-1 shadow-panel" style={{ left: Math.max(12, leftInset) }} role="toolbar" aria-label={t("cae.viewport.tools")} data-region="tool-rail">
          <IconButton icon="my_location" label={t("cae.contextMenu.openProbe")} active={interaction.tool === "probe"} aria-pressed={interaction.tool === "probe"} data-testid="tool-probe" onClick={() => interaction.setTool(interaction.tool === "probe" ? "inspect" : "probe")} />
        </div>
      )}
      <div
        className="pointer-events-none absolute bottom-2 flex items-center gap-2 rounded-kor bg-surface/90 px-2 py-1 text-xs text-ink-dim"
        style={{ left: Math.max(12, leftInset) }}
        data-testid="viewport-status"
        data-selected-cell={interaction.selected?.cellId ?? ""}
        data-hovered-cell={hovered?.cellId ?? ""}
      >
        <span className="inline-block h-2 w-2 rounded-full bg-primary" />
        <span data-testid="viewport-status-text">{status}</span>
        <span className="text-ink-faint">{`Home ${t("cae.contextMenu.fitView")}`}</span>
      </div>
      {interaction.tool === "probe" && <ProbeCard store={store} />}
      <OrientationCube ctx={ctx} onReset={handle.resetCamera} />
      <DisplayPanel store={store} is3d={parts?.is3d ?? false} />
    </>
  );
});

// --- probe card ---------------------------------------------------------------------

const CARD = { width: 256, height: 176 };

const ProbeCard = observer(function ProbeCard({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const probe = store.viewportInteraction.probe;
  const frame = useRef<HTMLDivElement | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const parent = frame.current?.parentElement;
    if (parent) setSize({ width: parent.clientWidth, height: parent.clientHeight });
  }, [probe]);
  let style: { left?: number; right?: number; top: number };
  if (probe) {
    const fitsRight = probe.anchor.x + 22 + CARD.width <= size.width - 16;
    const left = fitsRight ? probe.anchor.x + 22 : probe.anchor.x - 22 - CARD.width;
    style = {
      left: Math.min(Math.max(16, left), Math.max(16, size.width - 16 - CARD.width)),
      top: Math.min(Math.max(16, probe.anchor.y - 32), Math.max(16, size.height - CARD.height - 16)),
    };
  } else style = { right: 16, top: 80 };
  const sample = probe?.sample;
  const fieldName = probe?.arrayName ?? store.resultDisplay.selectedField?.arrayName ?? "";
  const value = sample ? (sample.magnitude ?? sample.values[0]) : null;
  return (
    <div ref={frame} className="kor-card pointer-events-auto absolute z-10 flex flex-col gap-1 p-3 text-xs shadow-panel" style={{ ...style, width: CARD.width, minHeight: 96 }} data-testid="probe-card">
      <div className="font-semibold text-ink">{t("cae.probe")}</div>
      {probe ? (
        <>
          <div className="font-mono text-ink" data-testid="probe-position" data-position={JSON.stringify(probe.position)}>
            {`(${probe.position.map(formatCoordinate).join(", ")})`}
          </div>
          <div className="font-mono text-ink-dim">{`d=${formatCoordinate(probe.distance)} · cell #${probe.cellId}`}</div>
          <div className="text-ink" data-testid="probe-value" data-value={value ?? ""}>
            {value === null ? `${fieldName}: -` : `${fieldName}: ${Number(value.toPrecision(6))}${probe.unit ? ` ${probe.unit}` : ""}`}
            {sample && sample.values.length > 1 ? ` (${sample.values.map((v) => Number(v.toPrecision(4))).join(", ")})` : ""}
          </div>
        </>
      ) : (
        <div className="text-ink-dim">{t("cae.probeHint")}</div>
      )}
    </div>
  );
});

// --- orientation cube ---------------------------------------------------------------

// Faces in world axes (y up); the trailing flip keeps their labels upright
// under the cube matrix's y reversal.
const FACE_TRANSFORMS: Record<string, string> = {
  FRONT: "translateZ(29px) scaleY(-1)",
  BACK: "rotateY(180deg) translateZ(29px) scaleY(-1)",
  RIGHT: "rotateY(90deg) translateZ(29px) scaleY(-1)",
  LEFT: "rotateY(-90deg) translateZ(29px) scaleY(-1)",
  TOP: "rotateX(-90deg) translateZ(29px) scaleY(-1)",
  BOTTOM: "rotateX(90deg) translateZ(29px) scaleY(-1)",
};

const ORBIT_LABELS: Record<OrbitStep, string> = {
  left: "cae.orientation.orbitLeft",
  right: "cae.orientation.orbitRight",
  up: "cae.orientation.orbitUp",
  down: "cae.orientation.orbitDown",
  clockwise: "cae.orientation.orbitClockwise",
  counterclockwise: "cae.orientation.orbitCounterclockwise",
};
const ORBIT_ICONS: Record<OrbitStep, string> = { left: "chevron_left", right: "chevron_right", up: "expand_less", down: "expand_more", clockwise: "rotate_right", counterclockwise: "rotate_left" };

function cameraOrientation(ctx: RenderContext): ViewOrientation {
  const camera = ctx.renderer.getActiveCamera();
  return viewOrientation({ position: camera.getPosition() as Vec3, focalPoint: camera.getFocalPoint() as Vec3, viewUp: camera.getViewUp() as Vec3 });
}

/** Looks along a view orientation at the same distance from the focal point. */
export function setCameraView(ctx: RenderContext, view: ViewOrientation): void {
  const camera = ctx.renderer.getActiveCamera();
  const focal = camera.getFocalPoint();
  const distance = camera.getDistance();
  camera.setPosition(focal[0] + view.direction[0] * distance, focal[1] + view.direction[1] * distance, focal[2] + view.direction[2] * distance);
  camera.setViewUp(...view.viewUp);
  ctx.renderer.resetCameraClippingRange();
  ctx.requestRender();
}

function OrientationCube({ ctx, onReset }: { ctx: RenderContext; onReset: () => void }) {
  const t = useT();
  const [view, setView] = useState<ViewOrientation>(() => cameraOrientation(ctx));
  useEffect(() => {
    let frame = 0;
    const subscription = ctx.renderer.getActiveCamera().onModified(() => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setView(cameraOrientation(ctx));
      });
    });
    return () => {
      if (frame) cancelAnimationFrame(frame);
      subscription.unsubscribe();
    };
  }, [ctx]);
  const lookAlong = (face: string) => {
    const direction = faceDirection(face);
    if (direction) setCameraView(ctx, { direction, viewUp: cubeViewUp(direction) });
  };
  const step = (s: OrbitStep) => setCameraView(ctx, orbit(cameraOrientation(ctx), s));
  const names = useMemo(() => Object.values(FACE_NAMES), []);
  return (
    <div
      className="pointer-events-auto absolute right-3 top-3 flex flex-col items-center gap-1 rounded-kor border border-line bg-surface/90 p-2 shadow-panel"
      role="group"
      aria-label={t("cae.orientation.controls")}
      title={t("cae.orientation.instructions")}
      data-region="orientation-cube"
      tabIndex={0}
      onKeyDown={(e) => {
        const keys: Record<string, OrbitStep> = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down", q: "counterclockwise", e: "clockwise" };
        const s = keys[e.key.length === 1 ? e.key.toLowerCase() : e.key];
        if (s) {
          e.preventDefault();
          step(s);
        } else if (e.key === "Home") {
          e.preventDefault();
          onReset();
        }
      }}
    >
      <div className="relative h-[58px] w-[58px]" style={{ perspective: 420 }}>
        <div className="absolute inset-0" style={{ transformStyle: "preserve-3d", transform: cubeMatrix(view) }}>
          {names.map((face) => (
            <button
              key={face}
              type="button"
              className="absolute inset-0 flex items-center justify-center border border-line-strong bg-raised text-[9px] font-semibold text-ink hover:bg-primary/20"
              style={{ transform: FACE_TRANSFORMS[face], backfaceVisibility: "hidden" }}
              aria-label={t("cae.orientation.faceView", { target: face })}
              data-cube-target={face}
              onClick={() => lookAlong(face)}
            >
              {face}
            </button>
          ))}
        </div>
      </div>
      <div className="flex items-center gap-0.5">
        {(["left", "up", "down", "right"] as OrbitStep[]).map((s) => (
          <IconButton key={s} size={24} icon={ORBIT_ICONS[s]} label={t(ORBIT_LABELS[s])} onClick={() => step(s)} />
        ))}
      </div>
      <div className="flex items-center gap-0.5">
        <IconButton size={24} icon={ORBIT_ICONS.counterclockwise} label={t(ORBIT_LABELS.counterclockwise)} onClick={() => step("counterclockwise")} />
        <IconButton size={24} icon="home" label={t("cae.orientation.reset")} data-testid="orientation-home" onClick={onReset} />
        <IconButton size={24} icon={ORBIT_ICONS.clockwise} label={t(ORBIT_LABELS.clockwise)} onClick={() => step("clockwise")} />
      </div>
    </div>
  );
}

// --- display panel ------------------------------------------------------------------

const DisplayPanel = observer(function DisplayPanel({ store, is3d }: { store: ProjectDetailStore; is3d: boolean }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const display = store.resultDisplay;
  const interaction = store.viewportInteraction;
  const picked = interaction.selected;
  const kindLabel = t(is3d ? "cae.entity.kind.volume" : "cae.entity.kind.face");
  const row = "flex items-center justify-between gap-2";
  return (
    <div className="pointer-events-auto absolute right-3 top-[148px] z-20 flex flex-col items-end gap-1" data-region="display-panel">
      <IconButton icon="tune" label={t("cae.display.settings")} active={open} aria-expanded={open} data-testid="display-panel-toggle" onClick={() => setOpen(!open)} />
      {open && (
        <div className="kor-card flex w-60 flex-col gap-2 p-3 text-xs shadow-panel" data-testid="display-panel">
          <div className="font-semibold text-ink">{t("cae.display.model")}</div>
          <div className="flex gap-1" role="group" aria-label={t("cae.display.model")}>
            {(
              [
                ["surface", "cae.display.solid"],
                ["wireframe", "cae.display.wireframe"],
                ["points", "cae.display.pointCloud"],
              ] as const
            ).map(([value, key]) => (
              <button
                key={value}
                type="button"
                aria-pressed={display.representation === value}
                className={`kor-focus-ring flex-1 rounded-kor border px-1 py-0.5 ${display.representation === value ? "border-primary bg-primary/15 text-primary" : "border-line text-ink"}`}
                data-representation={value}
                onClick={() => display.setRepresentation(value)}
              >
                {t(key)}
              </button>
            ))}
          </div>
          <label className={row}>
            <span>{t("cae.display.opacity")}</span>
            <input type="range" min={0} max={1} step={0.01} value={display.opacity} aria-label={t("cae.display.opacity")} onChange={(e) => display.setOpacity(Number(e.target.value))} />
            <span className="w-9 text-right font-mono">{`${Math.round(display.opacity * 100)}%`}</span>
          </label>
          <div className="font-semibold text-ink">{t("cae.display.layers")}</div>
          <div className={row}>
            <span>{t("cae.field.meshEdges")}</span>
            <Switch size="sm" label={t("cae.field.meshEdges")} checked={display.renderLayers.meshEdges} onChange={(on) => display.setRenderLayer("meshEdges", on)} />
          </div>
          <div className={row}>
            <span>{t("cae.display.outline")}</span>
            <Switch size="sm" label={t("cae.display.outline")} checked={display.renderLayers.outline} onChange={(on) => display.setRenderLayer("outline", on)} />
          </div>
          {picked?.domainId != null && (
            <button type="button" className="kor-focus-ring flex items-center gap-1 rounded-kor border border-line px-2 py-1 text-left text-ink" data-testid="hide-picked" onClick={() => interaction.hideDomain(picked.domainId!)}>
              <Icon name="visibility_off" className="!text-[14px]" />
              {`${t("cae.entity.hide")} · ${kindLabel} #${picked.domainId}`}
            </button>
          )}
          {interaction.hiddenDomains.length > 0 && (
            <div className="flex flex-col gap-1" data-testid="hidden-entities">
              <div className={row}>
                <span className="font-semibold text-ink">{t("cae.entity.hiddenPanelTitle", { count: interaction.hiddenDomains.length })}</span>
                <button type="button" className="text-primary" onClick={interaction.showAll}>
                  {t("cae.entity.restoreAll")}
                </button>
              </div>
              {interaction.hiddenDomains.map((id) => (
                <div key={id} className={row} data-hidden-domain={id}>
                  <span>{`${kindLabel} #${id}`}</span>
                  <IconButton size={24} icon="visibility" label={t("cae.entity.show")} onClick={() => interaction.showDomain(id)} />
                </div>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
});
