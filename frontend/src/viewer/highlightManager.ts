// The highlight manager: which highlight requests are drawn, rebuilt or only
// recoloured, the hover layer (replaced only when its request changes, and
// drawn in the colours of a highlight that already shows the hovered entity)
// and the ghost layer (the occluders of the interaction preview, whose cells
// leave every highlight while it exists). Drawing is the drawer's: one drawn
// entry per request, so this file needs no toolkit.
import { highlightNeedsRebuild, sameHighlight, type HighlightSpec } from "./meshGroups";

type Rgb = [number, number, number];

/** How an entry is drawn beyond its request. */
export interface EntryLook {
  /** A surface hover over a highlighted surface is drawn without its surface (outline only). */
  surfaceVisible: boolean;
  /** The colour of the black outline of points and lines; the hover colour over a highlight. */
  outlineColor: Rgb | null;
}

export interface DrawnEntry {
  recolor(color: Rgb, opacity: number): void;
  remove(): void;
}

export type EntryRole = "highlight" | "hover" | "ghost";

export interface HighlightDrawer {
  create(spec: HighlightSpec, role: EntryRole, look: EntryLook): DrawnEntry | null;
  /** One render at the next animation frame. */
  requestRender(): void;
}

interface Entry {
  spec: HighlightSpec;
  look: EntryLook;
  drawn: DrawnEntry | null;
}

const PLAIN: EntryLook = { surfaceVisible: true, outlineColor: null };

const renderKind = (s: HighlightSpec) => (s.pointSize !== undefined ? "point" : s.lineWidth !== undefined ? "line" : "surface");

const sortedPair = (ids: readonly number[]) => [...ids].sort((a, b) => a - b).join(":");

/** The highlight that already shows a hovered entity: the same point, the same edge, or all its cells in one of the same nature. */
export function coveringHighlight(hover: HighlightSpec, highlights: readonly HighlightSpec[]): HighlightSpec | null {
  if (hover.pointId !== undefined) return highlights.find((h) => h.pointId === hover.pointId) ?? null;
  if (hover.edgePointIds) return highlights.find((h) => h.edgePointIds && sortedPair(h.edgePointIds) === sortedPair(hover.edgePointIds!)) ?? null;
  if (hover.cellIds.length === 0) return null;
  const kind = renderKind(hover);
  return (
    highlights.find((h) => {
      if (h.pointId !== undefined || h.edgePointIds || renderKind(h) !== kind) return false;
      const cells = new Set(h.cellIds);
      return hover.cellIds.every((c) => cells.has(c));
    }) ?? null
  );
}

/**
 * The hover's request and look over the highlights: a point or line hover
 * takes the covering highlight's colour and gets the hover colour as its
 * outline; a surface hover loses its surface and keeps its outline.
 */
export function hoverOver(hover: HighlightSpec, highlights: readonly HighlightSpec[]): { spec: HighlightSpec; look: EntryLook } {
  const cover = coveringHighlight(hover, highlights);
  if (!cover) return { spec: hover, look: PLAIN };
  if (renderKind(hover) === "surface" && hover.pointId === undefined && !hover.edgePointIds) return { spec: hover, look: { surfaceVisible: false, outlineColor: null } };
  return { spec: { ...hover, color: cover.color, opacity: cover.opacity }, look: { surfaceVisible: true, outlineColor: hover.color } };
}

const sameLook = (a: EntryLook, b: EntryLook) =>
  a.surfaceVisible === b.surfaceVisible && (a.outlineColor === b.outlineColor || (!!a.outlineColor && !!b.outlineColor && a.outlineColor.every((x, i) => x === b.outlineColor![i])));

export class HighlightManager {
  private requested: HighlightSpec[] = [];
  private entries = new Map<string, Entry>();
  private hoverRequest: HighlightSpec | null = null;
  private hover: Entry | null = null;
  private ghost: Entry | null = null;

  constructor(private readonly drawer: HighlightDrawer) {}

  get size(): number {
    return this.entries.size + (this.hover ? 1 : 0) + (this.ghost ? 1 : 0);
  }

  /** The requests as drawn (ghost cells removed). */
  get highlights(): HighlightSpec[] {
    return [...this.entries.values()].map((e) => e.spec);
  }

  get ghostCells(): ReadonlySet<number> {
    return new Set(this.ghost?.spec.cellIds ?? []);
  }

  applyHighlights(specs: readonly HighlightSpec[]): void {
    this.requested = [...specs];
    this.sync();
  }

  /** Draws everything again (after the data set's geometry changed). */
  refreshHighlights(): void {
    for (const entry of this.all()) entry.drawn?.remove();
    const ghost = this.ghost?.spec ?? null;
    const hover = this.hoverRequest;
    this.entries.clear();
    this.ghost = null;
    this.hover = null;
    if (ghost) this.ghost = this.draw(ghost, "ghost", PLAIN);
    this.sync();
    if (hover) this.hover = this.drawHover(hover);
    this.drawer.requestRender();
  }

  /** Replaces the hover; an equal request changes nothing. Returns whether it changed. */
  setHover(spec: HighlightSpec | null): boolean {
    if (sameHighlight(this.hoverRequest, spec)) return false;
    this.hoverRequest = spec;
    this.hover?.drawn?.remove();
    this.hover = spec ? this.drawHover(spec) : null;
    this.drawer.requestRender();
    return true;
  }

  setGhost(spec: HighlightSpec | null): void {
    if (sameHighlight(this.ghost?.spec ?? null, spec)) return;
    this.ghost?.drawn?.remove();
    this.ghost = spec && spec.cellIds.length > 0 ? this.draw(spec, "ghost", PLAIN) : null;
    this.sync();
  }

  clear(): void {
    for (const entry of this.all()) entry.drawn?.remove();
    this.entries.clear();
    this.requested = [];
    this.hover = null;
    this.hoverRequest = null;
    this.ghost = null;
    this.drawer.requestRender();
  }

  private all(): Entry[] {
    return [...this.entries.values(), ...(this.hover ? [this.hover] : []), ...(this.ghost ? [this.ghost] : [])];
  }

  private draw(spec: HighlightSpec, role: EntryRole, look: EntryLook): Entry {
    return { spec, look, drawn: this.drawer.create(spec, role, look) };
  }

  private drawHover(spec: HighlightSpec): Entry {
    const { spec: shown, look } = hoverOver(spec, this.highlights);
    return this.draw(shown, "hover", look);
  }

  /** Brings the drawn highlights to the requests less the ghost's cells; the hover follows their colours. */
  private sync(): void {
    const ghost = this.ghostCells;
    const specs = this.requested
      .map((s) => (ghost.size > 0 && s.cellIds.length > 0 ? { ...s, cellIds: s.cellIds.filter((c) => !ghost.has(c)) } : s))
      .filter((s) => s.cellIds.length > 0 || s.pointId !== undefined || !!s.edgePointIds);
    const keys = new Set(specs.map((s) => s.key));
    for (const [key, entry] of this.entries) {
      if (keys.has(key)) continue;
      entry.drawn?.remove();
      this.entries.delete(key);
    }
    for (const spec of specs) {
      const known = this.entries.get(spec.key);
      if (known && !highlightNeedsRebuild(known.spec, spec)) {
        if (!sameHighlight(known.spec, spec)) known.drawn?.recolor(spec.color, spec.opacity);
        known.spec = spec;
        continue;
      }
      known?.drawn?.remove();
      this.entries.set(spec.key, this.draw(spec, "highlight", PLAIN));
    }
    if (this.hoverRequest && this.hover) {
      const next = hoverOver(this.hoverRequest, this.highlights);
      if (!sameHighlight(next.spec, this.hover.spec) || !sameLook(next.look, this.hover.look)) {
        this.hover.drawn?.remove();
        this.hover = this.draw(next.spec, "hover", next.look);
      }
    }
    this.drawer.requestRender();
  }
}
