// A derived value's region drawn over the shown result from a data set of
// its own (the result set's canonical resource for domains, its boundary or
// edge support for boundaries and edges): the cells of that data set whose
// group (domain id, facet or edge reference) the region names, highlighted
// in the selected style. The data set itself is neither drawn nor picked.
import { focusCells, type DerivedFocus } from "./derivedFocus";
import { VtkHighlightDrawer } from "./highlightActors";
import { HighlightManager } from "./highlightManager";
import { buildGroupIndex, highlightStyle, type HighlightSpec } from "./meshGroups";
import { cellCount, cellTable, parsePolyData, polygonPart, type PolyData } from "./polyDataOps";
import type { RenderContext } from "./renderContext";

export const REGION_KEY = "derived-region";

/**
 * The highlights of a region's cells of a data set whose polygons start at
 * `polygonOffset`: its points and lines drawn as lines, its polygons as an
 * outlined surface; none without cells.
 */
export function regionHighlights(cells: Iterable<number>, polygonOffset: number): HighlightSpec[] {
  const sorted = [...cells].sort((a, b) => a - b);
  const lower = sorted.filter((c) => c < polygonOffset);
  const polygons = sorted.filter((c) => c >= polygonOffset);
  const specs: HighlightSpec[] = [];
  if (lower.length) specs.push({ key: `${REGION_KEY}:lines`, kind: "edge", cellIds: lower, ...highlightStyle("selected", "line") });
  if (polygons.length) specs.push({ key: `${REGION_KEY}:faces`, kind: "face", cellIds: polygons, ...highlightStyle("selected", "surface"), outline: true });
  return specs;
}

export class RegionLayer {
  private shown: { data: PolyData; highlights: HighlightManager; drawer: VtkHighlightDrawer } | null = null;

  constructor(private readonly ctx: RenderContext) {}

  /**
   * Shows the region's cells of the data set in the bytes of a ".vtp"; null
   * bytes remove it. Returns the number of highlighted cells (0 when the data
   * set has none of the region's groups). A parse failure is thrown and the
   * shown region stays.
   */
  show(bytes: Uint8Array | null, region: DerivedFocus | null): number {
    const data = bytes && region ? parsePolyData(bytes) : null;
    this.clear();
    if (!data || !region) return 0;
    const offset = cellCount(data.getVerts()) + cellCount(data.getLines());
    const part = polygonPart(data);
    const drawer = new VtkHighlightDrawer(this.ctx, () => ({ data, part, offset }));
    const highlights = new HighlightManager(drawer);
    const cells = focusCells(buildGroupIndex(cellTable(data)).groups, region);
    highlights.applyHighlights(regionHighlights(cells, offset));
    this.shown = { data, highlights, drawer };
    return cells.size;
  }

  clear(): void {
    if (!this.shown) return;
    this.shown.highlights.clear();
    this.shown.drawer.dispose();
    this.shown = null;
    this.ctx.requestRender();
  }
}
