// Area (box) picks of mesh regions: a rectangle dragged over the viewport
// takes the regions whose projected centres fall inside it and of which a
// cell is drawn in front inside it (the mesh viewport's hardware selector). A region's
// centre is the mean of its drawn cells' centres, computed once per drawn
// data set; only the projection follows the camera. The gesture (Ctrl or
// Cmd with a left drag, Shift to remove) is shared by the mesh and the CAD
// assembly viewports.
import type { ManipulationHandlers } from "./viewportInput";

export type Vec3 = readonly [number, number, number];
export interface ScreenPoint {
  x: number;
  y: number;
}
export interface ScreenRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The rectangle spanned by two corners, whichever way it was dragged. */
export function rectOf(a: ScreenPoint, b: ScreenPoint): ScreenRect {
  return { left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), right: Math.max(a.x, b.x), bottom: Math.max(a.y, b.y) };
}

export const rectContains = (r: ScreenRect, p: ScreenPoint) => p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;

/** The centre of each group: the mean of its cells' centres (cells without points are skipped). */
export function groupCentres(groups: ReadonlyMap<string, readonly number[]>, cellPoints: (cell: number) => readonly number[], point: (id: number) => Vec3, keep: (key: string) => boolean = () => true): Map<string, Vec3> {
  const out = new Map<string, Vec3>();
  for (const [key, cells] of groups) {
    if (!keep(key)) continue;
    let x = 0;
    let y = 0;
    let z = 0;
    let n = 0;
    for (const cell of cells) {
      const ids = cellPoints(cell);
      if (ids.length === 0) continue;
      let cx = 0;
      let cy = 0;
      let cz = 0;
      for (const id of ids) {
        const p = point(id);
        cx += p[0];
        cy += p[1];
        cz += p[2];
      }
      x += cx / ids.length;
      y += cy / ids.length;
      z += cz / ids.length;
      n += 1;
    }
    if (n > 0) out.set(key, [x / n, y / n, z / n]);
  }
  return out;
}

/** The groups whose centres project inside the rectangle; a centre that does not project (behind the camera) is outside. */
export function groupsInRect(centres: ReadonlyMap<string, Vec3>, project: (world: Vec3) => ScreenPoint | null, rect: ScreenRect): string[] {
  const out: string[] = [];
  for (const [key, centre] of centres) {
    const p = project(centre);
    if (p && rectContains(rect, p)) out.push(key);
  }
  return out;
}

/** The groups among `keys` with a cell among the visible ones (those the area pick found drawn in front). */
export function visibleGroups(keys: readonly string[], groups: ReadonlyMap<string, readonly number[]>, visible: ReadonlySet<number>): string[] {
  return keys.filter((key) => (groups.get(key) ?? []).some((cell) => visible.has(cell)));
}

/** A press that starts an area pick: the left button with Ctrl (or Cmd); Shift with it removes. */
export function areaPickGesture(event: { button: number; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }): { add: boolean } | null {
  if (event.button !== 0 || !(event.ctrlKey || event.metaKey)) return null;
  return { add: !event.shiftKey };
}

/** The smallest area pick (px each way); below it the press is a click. */
export const AREA_MIN_PX = 4;

export interface AreaBox {
  rect: ScreenRect;
  add: boolean;
}

/**
 * The manipulation handlers of an area pick on a canvas: a press the gesture
 * names starts it while `enabled`, the rectangle is drawn while dragging, and
 * the release picks it (or clicks, when it did not move past AREA_MIN_PX).
 */
export function areaPickManipulation(options: {
  local(event: { clientX: number; clientY: number }): ScreenPoint;
  enabled(): boolean;
  draw(box: AreaBox | null): void;
  click(event: PointerEvent): void;
  pick(rect: ScreenRect, add: boolean): void;
}): ManipulationHandlers {
  let area: { start: ScreenPoint; add: boolean } | null = null;
  const rect = (event: PointerEvent) => rectOf(area!.start, options.local(event));
  return {
    begin(event) {
      const gesture = areaPickGesture(event);
      if (!gesture || !options.enabled()) return false;
      area = { start: options.local(event), add: gesture.add };
      options.draw(null);
      return true;
    },
    move(event) {
      if (area) options.draw({ rect: rect(event), add: area.add });
    },
    end(event) {
      if (!area) return;
      const r = rect(event);
      const add = area.add;
      area = null;
      options.draw(null);
      if (r.right - r.left <= AREA_MIN_PX && r.bottom - r.top <= AREA_MIN_PX) options.click(event);
      else options.pick(r, add);
    },
    cancel() {
      area = null;
      options.draw(null);
    },
  };
}
