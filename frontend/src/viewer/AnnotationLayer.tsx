// The condition badges over the viewport: each annotation's anchor on the
// model, projected on every camera change, resize or change of the overlay
// regions, the badges laid out around the model with their leaders, an
// invisible button per placed badge for keyboard and assistive use, the
// pointer's hit test on the badges' rounded outlines, and the overflow menu
// of the badges that fit nowhere. The badge images are the SVG textures of
// annotationBadges (made only by the static-markup renderer).
import { useEffect, useMemo, useRef, useState } from "react";
import { badgeAccessibleLabel, badgeHit, badgeTexture, glyphPath, overflowListPlacement, TONE_COLORS, type Annotation } from "./annotationBadges";
import { layoutBadges, leaderPath, type LayoutResult, type Placed, type Rect } from "./badgeLayout";
import type { RenderContext } from "./renderContext";

export interface AnnotationLayerProps {
  ctx: RenderContext;
  annotations: readonly Annotation[];
  /** Each annotation's anchor on the model (world coordinates), by key. */
  anchors: ReadonlyMap<string, readonly number[] | null>;
  /** Width covered on the left by the docked panel. */
  leftInset: number;
  onHover(annotation: Annotation | null): void;
  onActivate(annotation: Annotation): void;
  labels: { boundEntities: string; more: string };
}

type Point = { x: number; y: number };

/** Screen position (CSS pixels in the canvas) of a world point; null behind the camera or outside the depth range. */
function project(ctx: RenderContext, world: readonly number[]): Point | null {
  const canvas = ctx.canvas;
  if (!canvas) return null;
  const ratio = canvas.width / Math.max(1, canvas.clientWidth || canvas.width);
  const d = ctx.view.worldToDisplay(world[0], world[1], world[2], ctx.renderer) as number[];
  if (!(d[2] >= 0 && d[2] <= 1)) return null;
  return { x: d[0] / ratio, y: (canvas.height - d[1]) / ratio };
}

/** The model's projected bounds: the box of its eight projected corners. */
function projectedBounds(ctx: RenderContext): Rect | null {
  const b = ctx.polydata?.getBounds();
  if (!b) return null;
  const xs: number[] = [];
  const ys: number[] = [];
  for (const x of [b[0], b[1]]) for (const y of [b[2], b[3]]) for (const z of [b[4], b[5]]) {
    const p = project(ctx, [x, y, z]);
    if (p) xs.push(p.x), ys.push(p.y);
  }
  if (xs.length === 0) return null;
  return { x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys) };
}

const contentKey = (annotations: readonly Annotation[]) =>
  JSON.stringify(annotations.map((a) => [a.key, a.active, a.tone, a.glyph, a.label, a.detail, a.role, a.count, a.showLabel, a.cellIds.length, a.cellIds[0], a.cellIds[a.cellIds.length - 1]]));

interface Shown {
  layout: LayoutResult;
  anchors: Map<string, Point>;
  size: { width: number; height: number };
}

export function AnnotationLayer({ ctx, annotations, anchors, leftInset, onHover, onActivate, labels }: AnnotationLayerProps) {
  const key = contentKey(annotations);
  const list = useMemo(() => annotations, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  const textures = useMemo(() => new Map(list.map((a) => [a.key, badgeTexture(a)])), [list]);
  const layer = useRef<HTMLDivElement | null>(null);
  const previous = useRef(new Map<string, Placed>());
  const [shown, setShown] = useState<Shown | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  const buttons = useRef(new Map<string, HTMLButtonElement>());

  // A new annotation set clears the hover.
  useEffect(() => {
    setHovered(null);
    onHover(null);
  }, [list]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const root = ctx.container.parentElement;
    let frame = 0;
    const relayout = () => {
      frame = 0;
      const box = ctx.container.getBoundingClientRect();
      const bounds = projectedBounds(ctx);
      if (!bounds || box.width === 0) return setShown(null);
      const screen = new Map<string, Point>();
      for (const a of list) {
        const world = anchors.get(a.key);
        const at = world ? project(ctx, world) : null;
        if (at) screen.set(a.key, at);
      }
      const area = { x: leftInset + 12, y: 12, width: Math.max(0, box.width - leftInset - 24), height: Math.max(0, box.height - 24) };
      const obstacles: Rect[] = [];
      for (const region of root?.querySelectorAll<HTMLElement>("[data-region]") ?? []) {
        const name = region.dataset.region;
        if (name === "menu" || name === "annotations" || layer.current?.contains(region)) continue;
        const r = region.getBoundingClientRect();
        if (r.width > 0 && r.height > 0) obstacles.push({ x: r.left - box.left, y: r.top - box.top, width: r.width, height: r.height });
      }
      const items = list
        .filter((a) => screen.has(a.key))
        .map((a) => ({ key: a.key, anchor: screen.get(a.key)!, width: textures.get(a.key)!.width, height: textures.get(a.key)!.height, priority: a.active ? 1 : 0 }));
      const layout = layoutBadges({ items, area, obstacles, bounds, previous: previous.current });
      previous.current = layout.placed;
      setShown({ layout, anchors: screen, size: { width: box.width, height: box.height } });
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(relayout);
    };
    schedule();
    const camera = ctx.renderer.getActiveCamera().onModified(schedule);
    const resize = typeof ResizeObserver !== "undefined" ? new ResizeObserver(schedule) : null;
    resize?.observe(ctx.container);
    for (const region of root?.querySelectorAll<HTMLElement>("[data-region]") ?? []) resize?.observe(region);
    // Regions that come and go, open or change their style move the obstacles; the badges' own changes do not count.
    const mutations = new MutationObserver((records) => {
      if (records.some((r) => !layer.current?.contains(r.target))) schedule();
    });
    if (root) mutations.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ["style", "class", "open"] });
    root?.addEventListener("transitionend", schedule);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      camera.unsubscribe();
      resize?.disconnect();
      mutations.disconnect();
      root?.removeEventListener("transitionend", schedule);
    };
  }, [ctx, list, anchors, textures, leftInset]);

  // The pointer hovers a badge inside its rounded outline; changes are reported once.
  useEffect(() => {
    const move = (event: PointerEvent) => {
      const box = ctx.container.getBoundingClientRect();
      const x = event.clientX - box.left;
      const y = event.clientY - box.top;
      let next: string | null = null;
      for (const [k, placed] of shown?.layout.placed ?? []) if (badgeHit(placed.rect, x, y)) next = k;
      // Set at once, not at the next render: a press may follow the move before it.
      for (const [k, button] of buttons.current) button.style.pointerEvents = k === next ? "auto" : "none";
      setHovered((current) => {
        if (current !== next) onHover(list.find((a) => a.key === next) ?? null);
        return next;
      });
    };
    window.addEventListener("pointermove", move);
    return () => window.removeEventListener("pointermove", move);
  }, [ctx, shown, list, onHover]);

  if (!shown) return null;
  const byKey = new Map(list.map((a) => [a.key, a]));
  const overflow = shown.layout.overflow;
  return (
    <div ref={layer} className="pointer-events-none absolute inset-0 z-[5]" data-region="annotations" data-testid="annotation-layer">
      <svg className="absolute inset-0 h-full w-full overflow-visible" aria-hidden="true">
        {[...shown.layout.placed].map(([k, placed]) => {
          const a = byKey.get(k)!;
          const anchor = shown.anchors.get(k)!;
          const path = leaderPath(anchor, placed);
          const tone = TONE_COLORS[a.tone];
          return (
            <g key={k}>
              <polyline points={path.map((p) => `${p.x},${p.y}`).join(" ")} fill="none" stroke={tone} strokeWidth={1.5} />
              <circle cx={anchor.x} cy={anchor.y} r={4} fill="#ffffff" stroke={tone} strokeWidth={1.5} />
            </g>
          );
        })}
      </svg>
      {[...shown.layout.placed].map(([k, placed]) => {
        const a = byKey.get(k)!;
        const texture = textures.get(k)!;
        const anchor = shown.anchors.get(k)!;
        const label = badgeAccessibleLabel(a);
        return (
          <div key={k} className="absolute" style={{ left: placed.rect.x, top: placed.rect.y, width: placed.rect.width, height: placed.rect.height }}>
            <img src={hovered === k ? texture.hoverImage : texture.image} alt="" width={texture.width} height={texture.height} draggable={false} />
            <button
              ref={(element) => {
                if (element) buttons.current.set(k, element);
                else buttons.current.delete(k);
              }}
              type="button"
              className="kor-focus-ring absolute inset-0 rounded-[7px] bg-transparent"
              style={{ pointerEvents: hovered === k ? "auto" : "none" }}
              aria-label={label}
              title={`${label} · ${labels.boundEntities}: ${a.count ?? 1}`}
              data-annotation-key={k}
              data-side={placed.side}
              data-anchor={`${anchor.x.toFixed(1)},${anchor.y.toFixed(1)}`}
              data-active={a.active ? "true" : "false"}
              onFocus={() => {
                setHovered(k);
                onHover(a);
              }}
              onBlur={() => {
                setHovered(null);
                onHover(null);
              }}
              onClick={() => onActivate(a)}
            />
          </div>
        );
      })}
      {overflow && <OverflowMenu keys={overflow.keys} bounds={overflow.bounds} viewport={shown.size} annotations={byKey} labels={labels} onHover={onHover} onActivate={onActivate} />}
    </div>
  );
}

function OverflowMenu({
  keys,
  bounds,
  viewport,
  annotations,
  labels,
  onHover,
  onActivate,
}: {
  keys: string[];
  bounds: { x: number; y: number; width: number };
  viewport: { width: number; height: number };
  annotations: Map<string, Annotation>;
  labels: AnnotationLayerProps["labels"];
  onHover(a: Annotation | null): void;
  onActivate(a: Annotation): void;
}) {
  const details = useRef<HTMLDetailsElement | null>(null);
  const place = overflowListPlacement(bounds, viewport);
  const entries = keys.map((k) => annotations.get(k)!).filter(Boolean);
  const groups = new Map<string, Annotation[]>();
  for (const a of entries) (groups.get(a.group.key) ?? groups.set(a.group.key, []).get(a.group.key)!).push(a);
  const close = () => {
    if (details.current) details.current.open = false;
    details.current?.querySelector("summary")?.focus();
    onHover(null);
  };
  return (
    <details ref={details} className="pointer-events-auto absolute" style={{ left: bounds.x, top: bounds.y }} data-testid="annotation-overflow" onKeyDown={(e) => e.key === "Escape" && close()}>
      <summary className="kor-card cursor-pointer list-none px-2 py-1 text-xs text-ink shadow-panel">{`+${entries.length} · ${labels.more}`}</summary>
      <div
        className="kor-card fixed overflow-y-auto p-1 text-xs shadow-panel"
        style={{ position: "absolute", left: place.left - bounds.x, width: place.width, maxHeight: place.maxHeight, ...(place.upwards ? { bottom: 36 } : { top: 36 }) }}
      >
        {[...groups].map(([group, items]) => (
          <div key={group}>
            <div className="px-2 py-1 font-semibold text-ink-dim">{`${items[0].group.label} · ${items.length}`}</div>
            {items.map((a) => (
              <button
                key={a.key}
                type="button"
                className="kor-focus-ring flex w-full items-center gap-1 rounded-kor px-2 py-1 text-left text-ink hover:bg-inset"
                style={a.active ? { backgroundColor: `${TONE_COLORS[a.tone]}18` } : undefined}
                onPointerEnter={() => onHover(a)}
                onPointerLeave={() => onHover(null)}
                onFocus={() => onHover(a)}
                onClick={() => {
                  close();
                  onActivate(a);
                }}
              >
                <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke={TONE_COLORS[a.tone]} strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
                  <path d={glyphPath(a.glyph)} />
                </svg>
                <span>{a.role ? `${a.role} · ${a.label}` : a.label}</span>
              </button>
            ))}
          </div>
        ))}
      </div>
    </details>
  );
}
