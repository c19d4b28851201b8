// The arrows of a derived view's vector field (a clip's volume glyphs): which
// vector representations of the view's artifact are fetched, and, for a
// presentation, whether arrows are drawn from which of them and whether the
// view's surface stays. Free of the toolkit.
import type { FieldDescriptor, FieldLocation } from "./fieldDescriptors";
import { GLYPH_COUNT_DEFAULT } from "./glyphRequest";

export type OverlayFieldPresentation = "cloud" | "arrows" | "combined";

export interface OverlayFieldDisplay {
  arrayName: string;
  association: FieldLocation;
  component: number;
  presentation?: OverlayFieldPresentation;
  lengthMode?: "uniform" | "magnitude";
  scale?: number;
  maxCount?: number;
}

export interface OverlayGlyphPlan {
  /** The arrows to draw (from the representation of `location`), or none. */
  glyph: { field: string; location: FieldLocation; component: number; lengthMode: "uniform" | "magnitude"; scale: number; maxCount: number } | null;
  /** Arrows alone hide the view's surface. */
  surfaceVisible: boolean;
}

const isVector3 = (f: FieldDescriptor | null | undefined) => !!f && f.dataType === "vector" && f.components === 3;

/** The locations of the view's three-component vector fields, each once, points first. */
export function overlayGlyphLocations(fields: readonly FieldDescriptor[]): FieldLocation[] {
  const present = new Set(fields.filter(isVector3).map((f) => f.location));
  return (["point", "cell"] as const).filter((l) => present.has(l));
}

/** The address of an artifact's vector samples at a location. */
export const overlayGlyphUrl = (artifactId: string, location: FieldLocation) => `/api/artifacts/${encodeURIComponent(artifactId)}/representations/vector-vtp?mode=${location}`;

/** The vector array's plain name (a magnitude's "Mag_" dropped). */
const plainName = (f: FieldDescriptor) => (f.arrayName.startsWith("Mag_") && f.dataType === "vector" ? f.arrayName.slice(4) : f.arrayName);

/**
 * Arrows when colouring is on, the shown field is a three-component vector,
 * its presentation is not "cloud" and a representation of its location is
 * loaded; the default presentation is "cloud".
 */
export function overlayGlyphPlan(
  coloring: boolean,
  field: FieldDescriptor | null,
  display: OverlayFieldDisplay | null | undefined,
  loaded: ReadonlySet<FieldLocation>,
): OverlayGlyphPlan {
  const presentation = display?.presentation ?? "cloud";
  if (!coloring || !field || !isVector3(field) || presentation === "cloud" || !loaded.has(field.location)) return { glyph: null, surfaceVisible: true };
  const scale = Number.isFinite(display?.scale) && display!.scale! > 0 ? display!.scale! : 1;
  const maxCount = Number.isFinite(display?.maxCount) && display!.maxCount! > 0 ? Math.round(display!.maxCount!) : GLYPH_COUNT_DEFAULT;
  return {
    glyph: { field: plainName(field), location: field.location, component: display?.component ?? -1, lengthMode: display?.lengthMode === "magnitude" ? "magnitude" : "uniform", scale, maxCount },
    surfaceVisible: presentation !== "arrows",
  };
}

/** A colour range widened to hold the arrows' values. */
export function widenedRange(range: [number, number], values: ArrayLike<number>): [number, number] {
  let [lo, hi] = range;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (!Number.isFinite(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return [lo, hi];
}
