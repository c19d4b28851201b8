// The rules of the plane editor of a slice or clip: the span and step of
// each position slider, the slider of the offset along the normal over the
// model's extent, moving the origin along the normal, the centre of the
// extent, and the model extent's flatness (which caps streamline seeds).
// Values are rounded to 6 decimals.

export type Vec3 = [number, number, number];
export type Extent = readonly number[] | null;

const round6 = (x: number) => Math.round(x * 1e6) / 1e6;
const validExtent = (e: Extent): e is readonly number[] => !!e && e.length >= 6 && e.slice(0, 6).every(Number.isFinite);

/** The normal as a unit vector; a zero normal counts as [0, 0, 1]. */
export function unitNormal(normal: readonly number[]): Vec3 {
  const n = Math.hypot(normal[0], normal[1], normal[2]);
  return n > 0 && Number.isFinite(n) ? [normal[0] / n, normal[1] / n, normal[2] / n] : [0, 0, 1];
}

export interface SliderSpan {
  min: number;
  max: number;
  step: number;
}

/** The slider of one coordinate of the origin. */
export function positionSpan(axis: 0 | 1 | 2, origin: readonly number[], extent: Extent): SliderSpan {
  if (!validExtent(extent)) {
    const a = Math.max(20, Math.ceil(Math.max(...origin.slice(0, 3).map((x) => Math.abs(x)))));
    return { min: -a, max: a, step: 0.1 };
  }
  const lo = extent[2 * axis];
  const hi = extent[2 * axis + 1];
  const size = hi - lo > 0 ? hi - lo : 20;
  return { min: round6(Math.min(lo, origin[axis])), max: round6(Math.max(hi, origin[axis])), step: round6(Math.max(size / 200, size / 10_000, 0.001)) };
}

/** The projection of the origin onto the unit normal. */
export const offsetOf = (origin: readonly number[], normal: readonly number[]) => {
  const n = unitNormal(normal);
  return origin[0] * n[0] + origin[1] * n[1] + origin[2] * n[2];
};

/** The offset slider: over the projections of the extent's corners, widened to hold the current offset. */
export function offsetSpan(origin: readonly number[], normal: readonly number[], extent: Extent): SliderSpan {
  const n = unitNormal(normal);
  const current = offsetOf(origin, n);
  if (!validExtent(extent)) {
    const a = Math.max(20, Math.ceil(Math.abs(current)));
    return { min: -a, max: a, step: 0.1 };
  }
  let min = Infinity;
  let max = -Infinity;
  for (const x of [extent[0], extent[1]])
    for (const y of [extent[2], extent[3]])
      for (const z of [extent[4], extent[5]]) {
        const p = x * n[0] + y * n[1] + z * n[2];
        min = Math.min(min, p);
        max = Math.max(max, p);
      }
  min = Math.min(min, current);
  max = Math.max(max, current);
  const size = max - min > 0 ? max - min : 20;
  return { min: round6(min), max: round6(max), step: round6(Math.max(size / 200, size / 10_000, 0.001)) };
}

/** The origin moved along the unit normal to a new offset; its part across the normal stays. */
export function withOffset(origin: readonly number[], normal: readonly number[], offset: number): Vec3 {
  const n = unitNormal(normal);
  const shift = offset - offsetOf(origin, n);
  return [round6(origin[0] + shift * n[0]), round6(origin[1] + shift * n[1]), round6(origin[2] + shift * n[2])];
}

export function extentCentre(extent: Extent): Vec3 {
  if (!validExtent(extent)) return [0, 0, 0];
  return [round6((extent[0] + extent[1]) / 2), round6((extent[2] + extent[3]) / 2), round6((extent[4] + extent[5]) / 2)];
}

/** Flat: a z extent of at most 1e-9 × max(largest extent, 1) with positive x and y extents. */
export function isPlanarExtent(extent: Extent): boolean {
  if (!validExtent(extent)) return false;
  const [dx, dy, dz] = [extent[1] - extent[0], extent[3] - extent[2], extent[5] - extent[4]];
  return dz <= 1e-9 * Math.max(dx, dy, dz, 1) && dx > 0 && dy > 0;
}

/** The most streamline seeds: 80 on a flat model, else 2048. */
export const streamlinePointLimit = (extent: Extent) => (isPlanarExtent(extent) ? 80 : 2048);
