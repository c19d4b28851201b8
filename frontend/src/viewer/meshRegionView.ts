// What the mesh-region list's marks make of the drawn project mesh: the
// cells of a level's regions, the hidden cells under an isolation, the
// bounds that frame regions, and the highlights of a hovered row and of the
// see-through view of the list's selection.
import type { MeshBinding } from "../authoring/commandEngine";
import { levelIndex } from "../authoring/pickScopes";
import { focusBounds, highlightStyle, levelKind, type GroupIndex, type HighlightShape, type HighlightSpec } from "./meshGroups";

const REGION_GROUP = /^(domain|bc|edge|point):/;

/** The region groups (domains, boundaries, edges, points) a drawn data set holds. */
export function regionGroupKeys(index: GroupIndex): Set<string> {
  return new Set([...index.groups.keys()].filter((key) => REGION_GROUP.test(key)));
}

/** The group keys of regions of a level: every solver tag of each physical tag. */
export function regionGroups(binding: MeshBinding | null, level: string, tags: readonly number[]): string[] {
  if (!binding) return [];
  const groups = levelIndex(binding, level).groups;
  return tags.flatMap((tag) => groups.get(tag) ?? []);
}

/** The drawn cells of group keys ("cell:" keys are single cells). */
export function groupCells(groups: Iterable<string>, index: GroupIndex): Set<number> {
  const cells = new Set<number>();
  for (const group of groups) {
    if (group.startsWith("cell:")) cells.add(Number(group.slice(5)));
    else for (const c of index.groups.get(group) ?? []) cells.add(c);
  }
  return cells;
}

/** The hidden cells: those of the hidden groups and, with an isolation (its groups), every cell of a region group outside it. */
export function meshHiddenCells(hidden: Iterable<string>, index: GroupIndex, isolated: readonly string[] | null): Set<number> {
  const cells = groupCells(hidden, index);
  if (!isolated) return cells;
  const kept = groupCells(isolated, index);
  for (const [key, list] of index.groups) {
    if (!REGION_GROUP.test(key)) continue;
    for (const c of list) if (!kept.has(c)) cells.add(c);
  }
  return cells;
}

/** The box [x0, x1, y0, y1, z0, z1] of the cells' points; null without any. */
export function cellsBox(cells: Iterable<number>, cellPoints: (cell: number) => ArrayLike<number>, point: (id: number) => ArrayLike<number>): number[] | null {
  const box = [Infinity, -Infinity, Infinity, -Infinity, Infinity, -Infinity];
  for (const cell of cells) {
    const ids = cellPoints(cell);
    for (let i = 0; i < ids.length; i += 1) {
      const p = point(ids[i]);
      for (let axis = 0; axis < 3; axis += 1) {
        box[2 * axis] = Math.min(box[2 * axis], p[axis]);
        box[2 * axis + 1] = Math.max(box[2 * axis + 1], p[axis]);
      }
    }
  }
  return Number.isFinite(box[0]) ? box : null;
}

/** The bounds the camera fits to frame cells within data of the given bounds; null without cells drawn. */
export function frameBounds(cells: Iterable<number>, geometry: { cellPoints: (cell: number) => ArrayLike<number>; point: (id: number) => ArrayLike<number> }, dataBounds: readonly number[]): number[] | null {
  const box = cellsBox(cells, (c) => geometry.cellPoints(c), (id) => geometry.point(id));
  return box ? focusBounds(box, dataBounds) : null;
}

/** The see-through view of the mesh: a faint grey context with grey edges, its regions shown at their own opacity. */
export const SEE_THROUGH = { color: [0.72, 0.72, 0.72] as [number, number, number], opacity: 0.08, regionOpacity: 0.22, edgeColor: [0.55, 0.55, 0.55] as [number, number, number], edgeOpacity: 0.35 };

const shapeOfLevel = (dimension: number, level: string): { kind: "face" | "volume"; shape: HighlightShape } => {
  const kind = levelKind(dimension, level);
  return { kind: kind === "volume" ? "volume" : "face", shape: kind === "point" ? "point" : kind === "curve" ? "line" : "surface" };
};

/** The highlight of the rows hovered in the list. */
export function regionHoverSpec(cells: readonly number[], dimension: number, level: string): HighlightSpec {
  const { kind, shape } = shapeOfLevel(dimension, level);
  return { key: "mesh-region-tree-hover", kind, cellIds: cells, ...highlightStyle("hover", shape), outline: shape === "surface" };
}

/** The list's selection in the see-through view: context target with its outline (the silhouette of volumes), at the region opacity. */
export function seeThroughSpec(cells: readonly number[], dimension: number, level: string): HighlightSpec {
  const { kind, shape } = shapeOfLevel(dimension, level);
  const style = highlightStyle("context-target", shape);
  return { key: "mesh-region-transparent", kind, cellIds: cells, ...style, opacity: shape === "surface" ? SEE_THROUGH.regionOpacity : style.opacity, outline: true, ...(kind === "volume" ? { outlineMode: "silhouette" as const } : {}) };
}
