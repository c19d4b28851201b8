// The air shell of a result: the domains of the result set's materials that
// are drawn see-through (air, vacuum: an appearance below full opacity),
// shown in their appearance's colour at the user's air opacity instead of in
// the field's colours, and the cells of a drawn data set that belong to them.
import type { ThresholdFilter } from "../stores/resultDisplay";
import { isFlatBounds, materialAppearance } from "./displayRules";
import { DOMAIN_ID_ARRAYS } from "./fieldDescriptors";
import { cellCount, type PolyData } from "./polyDataOps";

/** A region's array name for the cell array that names a cell's domain, whichever name the data gives it. */
export const DOMAIN_ARRAY = "domainID";

export interface TransparentRegion {
  arrayName: string;
  values: number[];
  visual: { color: [number, number, number]; opacity: number };
}

/** A material of a result set: its name and the domains it covers. */
export interface ResultMaterial {
  name?: string | null;
  domain_ids?: readonly number[] | null;
}

/**
 * The see-through regions of a result: none for a 2-D result, while a
 * threshold cuts along a slice plane, or when no material with domains is
 * solid (air alone is no shell: hiding it would hide the whole field); else
 * one per see-through material with domains, at the air opacity.
 */
export function transparentRegions(materials: readonly ResultMaterial[] | null | undefined, airOpacity: number, facts: { bounds: readonly number[] | null; threshold: ThresholdFilter | null }): TransparentRegion[] {
  if (!materials?.length || isFlatBounds(facts.bounds) || facts.threshold?.plane) return [];
  const regions: TransparentRegion[] = [];
  for (const material of materials) {
    const appearance = materialAppearance({ name: material.name ?? "" });
    const values = (material.domain_ids ?? []).filter((id) => Number.isInteger(id));
    if ((appearance.opacity ?? 1) < 1 && values.length > 0) regions.push({ arrayName: DOMAIN_ARRAY, values, visual: { color: appearance.color, opacity: airOpacity } });
  }
  const solid = materials.some((m) => (materialAppearance({ name: m.name ?? "" }).opacity ?? 1) >= 1 && (m.domain_ids ?? []).some((id) => Number.isInteger(id)));
  return solid ? regions : [];
}

/** A region's cell array: for the domain array, the first of its names the data holds (the post-processing tool writes "mask"). */
function regionArray(data: PolyData, name: string) {
  const cells = data.getCellData();
  const found = name === DOMAIN_ARRAY ? DOMAIN_ID_ARRAYS.find((n) => cells.getArrayByName(n)) : name;
  return found ? cells.getArrayByName(found) : null;
}

/** The cells of the data set (ids of the whole data set) whose value in a region's array is one of its values, per region. */
export function regionCells(data: PolyData, regions: readonly TransparentRegion[]): number[][] {
  return regions.map((region) => {
    const array = regionArray(data, region.arrayName);
    if (!array || array.getNumberOfComponents() !== 1) return [];
    const wanted = new Set(region.values);
    const values = array.getData();
    const cells: number[] = [];
    for (let c = 0; c < values.length; c += 1) if (wanted.has(values[c])) cells.push(c);
    return cells;
  });
}

/**
 * Of the regions' cells, those their shells draw. The surface holds a face
 * between two domains once for each, on the same corners: where the other
 * copy belongs to a domain drawn in the field's colours, or to an earlier
 * shell cell, the shell leaves its own out, so that the face is blended once.
 */
export function shellCells(data: PolyData, cells: readonly number[][]): number[][] {
  if (cells.every((list) => list.length === 0)) return cells.map(() => []);
  const first = cellCount(data.getVerts()) + cellCount(data.getLines());
  const keys: string[] = [];
  const polys: ArrayLike<number> = data.getPolys().getData();
  for (let i = 0; i < polys.length; i += polys[i] + 1) keys.push(Array.from({ length: polys[i] }, (_c, k) => polys[i + 1 + k]).sort((a, b) => a - b).join(","));
  const inShell = new Set(cells.flat());
  const drawn = new Set(keys.filter((_key, p) => !inShell.has(first + p)));
  return cells.map((list) =>
    list.filter((cell) => {
      const key = keys[cell - first];
      if (key === undefined) return true;
      if (drawn.has(key)) return false;
      drawn.add(key);
      return true;
    }),
  );
}
