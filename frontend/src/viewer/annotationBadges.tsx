// Condition badges pinned to the model: the category colours and filter, the
// label shortening, the badge drawing (an SVG made only by react-dom's
// static-markup renderer, so typed names arrive escaped), the pointer hit
// test of a placed badge and the overflow list's placement.
import { renderToStaticMarkup } from "react-dom/server";

export type Tone = "blue" | "cyan" | "amber" | "violet" | "slate";
export type AnnotationCategory = "boundary" | "source" | "port";

export const TONE_COLORS: Record<Tone, string> = { blue: "#2563eb", cyan: "#0891b2", amber: "#c56a13", violet: "#7c3aed", slate: "#64748b" };
const CATEGORY_TONES: Record<AnnotationCategory, Tone> = { boundary: "blue", source: "amber", port: "violet" };
export const CATEGORY_LABEL_KEYS: Record<AnnotationCategory, string> = {
  boundary: "projectDetail.tree.label.boundaryAssignments",
  source: "projectDetail.tree.label.sourceAssignments",
  port: "projectDetail.tree.label.portAssignments",
};

/** The colour of an assignment kind; none for a material. */
export function categoryColor(kind: string): string | null {
  if (kind === "material") return null;
  return TONE_COLORS[CATEGORY_TONES[kind as AnnotationCategory] ?? "slate"];
}

export function categoryTone(kind: string): Tone {
  return CATEGORY_TONES[kind as AnnotationCategory] ?? "slate";
}

export interface Annotation {
  key: string;
  cellIds: number[];
  anchorCellIds?: number[];
  placement?: string;
  active: boolean;
  tone: Tone;
  glyph: string;
  label: string;
  detail: string;
  role: string;
  count?: number;
  group: { key: string; label: string };
  targetItemId: string;
  showLabel: boolean;
}

export interface AnnotationFilter {
  mode: "all" | "category" | "selected";
  categories: Record<AnnotationCategory, boolean>;
}

export const DEFAULT_ANNOTATION_FILTER: AnnotationFilter = { mode: "category", categories: { boundary: true, source: true, port: true } };

/** The annotations shown: unchecked categories hidden, then the mode's rule. */
export function filterAnnotations<T extends { group: { key: string }; active: boolean }>(annotations: readonly T[], filter: AnnotationFilter, currentCategory: string | null): T[] {
  return annotations.filter((a) => {
    if (filter.categories[a.group.key as AnnotationCategory] === false) return false;
    if (filter.mode === "selected") return a.active;
    if (filter.mode === "category" && currentCategory) return a.group.key === currentCategory;
    return true;
  });
}

export function annotationCounts(annotations: readonly { group: { key: string } }[]): Record<AnnotationCategory, number> {
  const counts = { boundary: 0, source: 0, port: 0 };
  for (const a of annotations) if (a.group.key in counts) counts[a.group.key as AnnotationCategory] += 1;
  return counts;
}

// --- label shortening -------------------------------------------------------------

const units = (ch: string) => ((ch.codePointAt(0) ?? 0) > 255 ? 2 : 1);
const widthOf = (chars: readonly string[]) => chars.reduce((sum, ch) => sum + units(ch), 0);
const TAIL_UNITS = 6;

/** Keeps a label within the limit (units: 2 per character above code 255) as front, "…" and a tail of at most 6 units. */
export function shortenBadgeLabel(label: string, limit: number): string {
  const chars = Array.from(label);
  if (widthOf(chars) <= limit) return label;
  const tail: string[] = [];
  let tailUnits = 0;
  for (let i = chars.length - 1; i >= 0 && tailUnits + units(chars[i]) <= TAIL_UNITS; i -= 1) {
    tail.unshift(chars[i]);
    tailUnits += units(chars[i]);
  }
  const front: string[] = [];
  let total = tailUnits + 1;
  for (const ch of chars.slice(0, chars.length - tail.length)) {
    if (total + units(ch) > limit) break;
    front.push(ch);
    total += units(ch);
  }
  return `${front.join("")}…${tail.join("")}`;
}

export function shortenBadgeDetail(detail: string): string {
  const chars = Array.from(detail);
  return chars.length > 32 ? `${chars.slice(0, 31).join("")}…` : detail;
}

// --- badge drawing ----------------------------------------------------------------

export const BADGE_HEIGHT = 32;
export const BADGE_ANCHOR = 16;
export const badgeWidth = (showLabel: boolean) => (showLabel ? 248 : 180);

// Outline glyphs in a 24-unit box.
const GLYPHS: Record<string, string> = {
  port: "M4 5h10v14H4z M22 12h-12 M13 9l-3 3 3 3",
  voltage: "M13 2 5 14h6l-1 8 8-12h-6z",
  current: "M12 3a9 9 0 1 0 0.01 0 M7 12h10 M14 9l3 3-3 3",
  charge: "M12 3a9 9 0 1 0 0.01 0 M12 8v8 M8 12h8",
  magnet: "M6 4v9a6 6 0 0 0 12 0V4 M6 8h4 M14 8h4",
  coil: "M3 12c0-4 4-4 4 0s4 4 4 0 4-4 4 0 4 4 4 0 M3 12v6 M21 12v6",
  heat: "M7 16c-2-3 2-5 0-8 M12 16c-2-3 2-5 0-8 M17 16c-2-3 2-5 0-8 M4 20h16",
  force: "M4 4h16 M8 4v14 M5 15l3 3 3-3 M16 4v14 M13 15l3 3 3-3",
  field: "M3 6h15 M15 3l3 3-3 3 M3 12h15 M15 9l3 3-3 3 M3 18h15 M15 15l3 3-3 3",
  constraint: "M6 3H3v18h3 M8 12h12 M17 9l3 3-3 3",
  direction: "M4 4v16 M4 12h15 M16 9l3 3-3 3",
  exchange: "M4 8h15 M16 5l3 3-3 3 M20 16H5 M8 13l-3 3 3 3",
  link: "M10 14a4 4 0 0 1 0-6l2-2a4 4 0 0 1 6 6l-1 1 M14 10a4 4 0 0 1 0 6l-2 2a4 4 0 0 1-6-6l1-1",
  plus: "M12 5v14 M5 12h14",
};

export function glyphPath(glyph: string): string {
  return GLYPHS[glyph] ?? GLYPHS.plus;
}

const FONT = "Segoe UI, Microsoft YaHei, sans-serif";

/** The badge as SVG markup, twice the CSS size, made by the static-markup renderer. */
export function badgeSvg(annotation: Pick<Annotation, "tone" | "glyph" | "label" | "detail" | "role" | "active" | "showLabel">, hovered: boolean): string {
  const width = badgeWidth(annotation.showLabel);
  const tone = TONE_COLORS[annotation.tone] ?? TONE_COLORS.slate;
  const fillOpacity = hovered ? 0.12 : annotation.active ? 0.18 : 0;
  const strokeWidth = annotation.active || hovered ? 2.5 : 1.5;
  const label = shortenBadgeLabel(annotation.label, annotation.showLabel ? 30 : 20);
  return renderToStaticMarkup(
    <svg xmlns="http://www.w3.org/2000/svg" width={width * 2} height={BADGE_HEIGHT * 2} viewBox={`0 0 ${width} ${BADGE_HEIGHT}`}>
      <rect x={1} y={1} width={width - 2} height={BADGE_HEIGHT - 2} rx={7} fill="#ffffff" />
      <rect x={1} y={1} width={width - 2} height={BADGE_HEIGHT - 2} rx={7} fill={tone} fillOpacity={fillOpacity} stroke={tone} strokeWidth={strokeWidth} />
      <g transform="translate(6 6) scale(0.8333)" fill="none" stroke={tone} strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round">
        <path d={glyphPath(annotation.glyph)} />
      </g>
      <text x={34} y={annotation.showLabel ? 14 : 20} fontSize={11} fontWeight={600} fontFamily={FONT} fill="#334155">
        {label}
      </text>
      {annotation.showLabel ? (
        <text x={34} y={26} fontSize={10} fontFamily={FONT} fill="#334155">
          {shortenBadgeDetail(annotation.detail)}
        </text>
      ) : null}
      {annotation.role ? (
        <text x={3} y={9} fontSize={8} fontWeight={700} fontFamily={FONT} fill={tone}>
          {annotation.role}
        </text>
      ) : null}
    </svg>,
  );
}

export interface BadgeTexture {
  image: string;
  hoverImage: string;
  width: number;
  height: number;
  anchorX: number;
  anchorY: number;
}

const svgDataUrl = (markup: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;

export function badgeTexture(annotation: Annotation): BadgeTexture {
  return {
    image: svgDataUrl(badgeSvg(annotation, false)),
    hoverImage: svgDataUrl(badgeSvg(annotation, true)),
    width: badgeWidth(annotation.showLabel),
    height: BADGE_HEIGHT,
    anchorX: BADGE_ANCHOR,
    anchorY: BADGE_ANCHOR,
  };
}

/** Label of a badge's button: label, detail and role joined by " · ". */
export function badgeAccessibleLabel(annotation: Pick<Annotation, "label" | "detail" | "role">): string {
  return [annotation.label, annotation.detail, annotation.role].filter(Boolean).join(" · ");
}

// --- placement and hit test -------------------------------------------------------

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * A pointer hovers a badge inside its rectangle and within 6 px of the
 * rectangle shrunk by 7 px on each side (its rounded outline).
 */
export function badgeHit(rect: Rect, x: number, y: number): boolean {
  if (x < rect.x || y < rect.y || x > rect.x + rect.width || y > rect.y + rect.height) return false;
  const inner = { x0: rect.x + 7, y0: rect.y + 7, x1: rect.x + rect.width - 7, y1: rect.y + rect.height - 7 };
  const dx = Math.max(inner.x0 - x, 0, x - inner.x1);
  const dy = Math.max(inner.y0 - y, 0, y - inner.y1);
  return Math.hypot(dx, dy) <= 6;
}

/** The overflow list's box: above the summary in the lower half of the viewport. */
export function overflowListPlacement(bounds: { x: number; y: number; width: number }, viewport: { width: number; height: number }) {
  const width = Math.min(280, viewport.width - 24);
  const left = Math.max(12, Math.min(bounds.x, viewport.width - 12 - width));
  const maxHeight = Math.min(260, viewport.height / 2 - 24);
  const upwards = bounds.y > viewport.height / 2;
  return { left, width, maxHeight, upwards, top: upwards ? null : bounds.y + 36, bottom: upwards ? viewport.height - bounds.y : null };
}
