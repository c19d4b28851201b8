// The seam between the result display and the render context: owns one
// context and turns each render intent into renderer state: the data drawn
// after the filter pipeline, its mirror image across a symmetry plane, the
// deformation and the explosion (each kept
// while its inputs stay), the grey context and outline of a deformation, the
// plain context around a derived value's focused region, and the arrows of a vector field (built again only when their source or
// settings change; otherwise only their colours follow the colouring), and
// a derived value's region highlighted from a data set of its own.
import { focusContextCells, type DerivedFocus } from "./derivedFocus";
import { ExplosionCache } from "./explosion";
import { deformationRegions, runPipeline, warp, type DeformationRegions } from "./filterPipeline";
import { GlyphLayer } from "./glyphLayer";
import { glyphMirror, glyphSamples } from "./glyphSamples";
import { buildGroupIndex, domainGroups } from "./meshGroups";
import { OverlayLayer, SLICE_PREVIEW_KEY, vectorSamplesOf, type OverlayDisplayData, type OverlayPresentation } from "./overlayLayer";
import { PlaneCutter } from "./planeCut";
import { RegionLayer } from "./regionLayer";
import { mirroredData } from "./symmetryMirror";
import { regionCells, shellCells } from "./transparentRegions";
import type { PlanePreview } from "./planePreview";
import { seedPreviewGeometry, type SeedPreview } from "./seedPreview";
import { cellCount, cellTable, parsePolyData, polygonPart, subsetPolygons, type PolyData } from "./polyDataOps";
import { RenderContext, SHELL_COLOR, type Insets, type RenderLoadTiming } from "./renderContext";
import { ARROW_REFERENCE_COLOR, type DeformationIntent, type RenderIntent } from "./renderIntent";

/** The undeformed field cells drawn as a grey outline under a deformation. */
export const DEFORMATION_REFERENCE_OPACITY = 0.4;

/** The polygons among the listed cells of a data set (cell ids of the whole data set), as a data set of their own. */
function polygonCells(data: PolyData, cells: readonly number[]): PolyData | null {
  const offset = cellCount(data.getVerts()) + cellCount(data.getLines());
  const polys = cellCount(data.getPolys());
  const keep = cells.map((c) => c - offset).filter((i) => i >= 0 && i < polys);
  return keep.length ? subsetPolygons(polygonPart(data), keep) : null;
}

/** The group index of a data set's cell arrays (domains, boundary and edge references). */
const groupIndexOf = (data: PolyData) => buildGroupIndex(cellTable(data));

/** The domain groups of a data set (its domain-id cell array), for the explosion. */
function domainGroupsOf(data: PolyData): Map<string, number[]> {
  return domainGroups(groupIndexOf(data));
}

export { vectorSamplesOf };

export class VtkRendererAdapter {
  readonly ctx: RenderContext;
  private intent: RenderIntent | null = null;
  private coloringKey = "";
  private glyphs: GlyphLayer | null = null;
  private glyphSource: { key: string; data: PolyData } | null = null;
  private glyphBuildKey = "";
  private readonly cutter = new PlaneCutter();
  private pipelineCache: { input: PolyData; key: string; output: PolyData } | null = null;
  private mirrorCache: { input: PolyData; key: string; output: PolyData } | null = null;
  private warpCache: { input: PolyData; field: string; scale: number; output: PolyData | null } | null = null;
  private regionCache: { input: PolyData; field: string; regions: DeformationRegions | null } | null = null;
  private groupCache = new WeakMap<PolyData, Map<string, number[]>>();
  private readonly explosions = new ExplosionCache();
  private decorationKey: unknown[] = [];
  private readonly overlays: OverlayLayer;
  private readonly previewCutter = new PlaneCutter();
  private readonly regionLayer: RegionLayer;

  constructor(container: HTMLElement) {
    this.ctx = new RenderContext(container);
    this.overlays = new OverlayLayer(this.ctx.renderer, () => this.ctx.requestRender());
    this.regionLayer = new RegionLayer(this.ctx);
  }

  /** The base data set as loaded. */
  get sourceData() {
    return this.ctx.polydata;
  }

  /**
   * Null clears everything; bytes are loaded as base data with the current
   * display. `prepare` gets the loaded data set before the load's render and
   * may return the intent to draw it with.
   */
  setSource(bytes: Uint8Array | null, options: { preserveCamera?: boolean; prepare?: () => RenderIntent | null } = {}): RenderLoadTiming | null {
    this.coloringKey = "";
    this.glyphBuildKey = "";
    this.glyphs?.hide();
    this.pipelineCache = null;
    this.mirrorCache = null;
    this.warpCache = null;
    this.regionCache = null;
    this.explosions.clear();
    this.decorationKey = [];
    if (!bytes) {
      this.overlays.clear();
      this.regionLayer.clear();
      this.ctx.clear();
      return null;
    }
    const intent = this.intent;
    return this.ctx.loadBaseData(
      bytes,
      { representation: intent?.representation ?? "surface", edgeStyle: intent?.edgeStyle ?? "none", opacity: intent?.opacity ?? 1 },
      { meshEdges: intent?.layers.meshEdges ?? false, outline: intent?.layers.outline ?? false, points: false, volumes: false },
      !options.preserveCamera,
      () => {
        const next = options.prepare?.() ?? this.intent;
        if (next) this.render(next);
      },
    );
  }

  render(intent: RenderIntent): void {
    this.intent = intent;
    if (!this.ctx.polydata) return;
    this.ctx.setDisplay({ representation: intent.representation, edgeStyle: intent.edgeStyle, opacity: intent.opacity });
    this.apply(intent);
  }

  /**
   * A data set that replaces the base for display (a volume threshold's
   * cells; "shell" keeps the base as a faint shell), or none. Returns its
   * polygon count; a parse failure is thrown.
   */
  setProcessedSource(bytes: Uint8Array | null, reference: "hidden" | "shell" = "hidden"): number {
    const data = bytes ? parsePolyData(bytes) : null;
    this.ctx.setProcessedData(data, reference);
    this.coloringKey = "";
    if (this.intent) this.render(this.intent);
    return data ? cellCount(data.getPolys()) + cellCount(data.getStrips()) : 0;
  }

  /** The vector representation the arrows are drawn from, under its key (null forgets it). A parse failure is thrown. */
  setGlyphSource(bytes: Uint8Array | null, key: string): void {
    this.glyphSource = bytes ? { key, data: parsePolyData(bytes) } : null;
    this.glyphBuildKey = "";
    if (this.intent) this.render(this.intent);
  }

  /** Arrows when the intent asks for them and their source is here (mirrored with the surface); rebuilt only when source, settings or plane change. */
  private applyGlyphs(intent: RenderIntent): void {
    const glyph = intent.glyph;
    const source = this.glyphSource;
    const coloring = intent.coloring;
    if (!glyph || !source || source.key !== glyph.sourceKey || coloring.kind !== "scalar") {
      this.glyphs?.hide();
      this.glyphBuildKey = "";
      return;
    }
    this.glyphs ??= new GlyphLayer(this.ctx.renderer);
    const reflection = intent.reflection;
    const key = JSON.stringify([glyph, reflection]);
    if (key !== this.glyphBuildKey) {
      this.glyphBuildKey = key;
      const samples = vectorSamplesOf(source.data, glyph.field);
      const bounds = this.ctx.polydata?.getBounds();
      this.glyphs.setSamples(samples ? glyphSamples(samples, glyph, bounds ? [...bounds] : undefined, glyphMirror(reflection, glyph.field)) : null);
    }
    this.glyphs.setColoring({ colormap: coloring.colormap, range: coloring.range, logScale: coloring.logScale });
    this.ctx.requestRender();
  }

  /** The pipeline's output of the input, kept while input and filters stay. */
  private filteredOf(input: PolyData, intent: RenderIntent): PolyData {
    if (!intent.filters) return input;
    const key = JSON.stringify(intent.filters);
    const cached = this.pipelineCache;
    if (cached && cached.input === input && cached.key === key) return cached.output;
    const output = runPipeline(input, intent.filters, this.cutter);
    this.pipelineCache = { input, key, output };
    return output;
  }

  /** The data with its mirror image when the intent asks for one, kept while input and plane stay. */
  private mirroredOf(input: PolyData, intent: RenderIntent): PolyData {
    if (!intent.reflection) return input;
    const key = JSON.stringify(intent.reflection);
    const cached = this.mirrorCache;
    if (cached && cached.input === input && cached.key === key) return cached.output;
    const output = mirroredData(input, intent.reflection);
    this.mirrorCache = { input, key, output };
    return output;
  }

  private warpedOf(input: PolyData, deformation: DeformationIntent): { data: PolyData; regions: DeformationRegions | null } | null {
    const { field, scale } = deformation;
    let w = this.warpCache;
    if (!w || w.input !== input || w.field !== field || w.scale !== scale) w = this.warpCache = { input, field, scale, output: warp(input, field, scale) };
    if (!w.output) return null;
    let r = this.regionCache;
    if (!r || r.input !== input || r.field !== field) r = this.regionCache = { input, field, regions: deformationRegions(input, field) };
    return { data: w.output, regions: r.regions };
  }

  /**
   * Filters, mirror, deformation and explosion, in that order, from the processed or
   * base data; the result is drawn and picked in its place. A deformation
   * without a usable displacement field shows the data undeformed.
   */
  private deriveData(intent: RenderIntent): void {
    const input = this.ctx.filterInput;
    if (!input) return;
    let data = this.mirroredOf(this.filteredOf(input, intent), intent);
    const undeformed = data;
    const warped = intent.deformation ? this.warpedOf(data, intent.deformation) : null;
    if (warped) data = warped.data;
    if (intent.explosion) {
      let groups = this.groupCache.get(data);
      if (!groups) this.groupCache.set(data, (groups = domainGroupsOf(data)));
      const exploded = this.explosions.get(data, { ...intent.explosion, groups, hiddenGroups: intent.explosion.hiddenGroups });
      if (exploded) data = exploded.data;
    }
    this.ctx.setFilteredData(data === input ? null : data);
    this.applyDecorations(intent, data, warped ? { undeformed, regions: warped.regions } : null);
  }

  /**
   * Cells drawn apart from the coloured surface (and left out of it): under a
   * deformation the context cells in grey at the context opacity and, with
   * the reference, the undeformed field cells as a grey outline; with a
   * focus, the cells outside it in the focus's context colour at the
   * intent's opacity; the air shell's domains in their own colour at the
   * air opacity.
   */
  private applyDecorations(intent: RenderIntent, drawn: PolyData, shapes: { undeformed: PolyData; regions: DeformationRegions | null } | null): void {
    const deformation = intent.deformation;
    const surface = intent.coloring.kind === "scalar" && intent.coloring.surfaceEnabled !== false ? intent.coloring : null;
    const focus = surface?.focus;
    const air = surface?.transparentRegions ?? [];
    const key = [drawn, shapes?.undeformed, shapes?.regions, deformation?.reference, deformation?.contextOpacity, focus ? JSON.stringify(focus) : null, focus ? intent.opacity : null, JSON.stringify(air)];
    if (key.length === this.decorationKey.length && key.every((k, i) => k === this.decorationKey[i])) return;
    this.decorationKey = key;
    const list = [];
    const suppressed = new Set<number>();
    if (deformation && shapes?.regions) {
      const { fieldCells, contextCells } = shapes.regions;
      const context = contextCells.length ? polygonCells(drawn, contextCells) : null;
      if (context) list.push({ key: "deformation-context", data: context, color: SHELL_COLOR, opacity: deformation.contextOpacity });
      const reference = deformation.reference ? polygonCells(shapes.undeformed, fieldCells) : null;
      if (reference) list.push({ key: "deformation-reference", data: reference, color: SHELL_COLOR, opacity: DEFORMATION_REFERENCE_OPACITY });
      for (const cell of contextCells) suppressed.add(cell);
    }
    // The air shell: its domains in their own colour at the air opacity (not drawn at 0), never in the field's colours.
    const regions = regionCells(drawn, air);
    const shells = shellCells(drawn, regions);
    regions.forEach((cells, i) => {
      const own = cells.filter((cell) => !suppressed.has(cell));
      const faces = shells[i].filter((cell) => !suppressed.has(cell));
      const shell = air[i].visual.opacity > 0 && faces.length ? polygonCells(drawn, faces) : null;
      if (shell) list.push({ key: `air-shell-${i}`, data: shell, color: air[i].visual.color, opacity: air[i].visual.opacity });
      for (const cell of own) suppressed.add(cell);
    });
    const outside = focus ? focusContextCells(groupIndexOf(drawn).groups, drawn.getNumberOfCells(), focus) : null;
    if (focus && outside) {
      const cells = outside.filter((cell) => !suppressed.has(cell));
      const context = cells.length ? polygonCells(drawn, cells) : null;
      if (context) list.push({ key: "focus-context", data: context, color: focus.contextColor, opacity: intent.opacity });
      for (const cell of cells) suppressed.add(cell);
    }
    this.ctx.setSuppressedCells(suppressed);
    this.ctx.setDecorations(list);
  }

  private apply(intent: RenderIntent): void {
    this.deriveData(intent);
    const edge = intent.edgeAppearance ?? { color: [0, 0, 0] as [number, number, number], opacity: 1 };
    this.ctx.setEdgeAppearance(edge.color, edge.opacity);
    this.ctx.setLayers({ meshEdges: intent.layers.meshEdges, outline: intent.layers.outline });
    this.applyGlyphs(intent);
    const coloring = intent.coloring;
    const key = JSON.stringify(coloring);
    if (key === this.coloringKey) return;
    this.coloringKey = key;
    if (coloring.kind === "scalar" && coloring.surfaceEnabled !== false) {
      this.ctx.colorByField({
        arrayName: coloring.arrayName,
        association: coloring.association,
        range: coloring.range,
        colormap: coloring.colormap,
        logScale: coloring.logScale,
        smoothCellScalars: coloring.smoothCellScalars,
        component: coloring.component,
      });
    } else this.ctx.colorByField(null, coloring.kind === "scalar" ? ARROW_REFERENCE_COLOR : coloring.color);
  }

  // --- overlays and previews -------------------------------------------------------

  /** An overlay from the bytes of a ".vtp" (a parse failure is thrown and nothing is added). */
  loadOverlay(key: string, bytes: Uint8Array, kind: "surface" | "lines", presentation?: OverlayPresentation): void {
    this.overlays.load(key, parsePolyData(bytes), kind, presentation);
  }

  setOverlayPresentation(key: string, presentation: OverlayPresentation): void {
    this.overlays.setPresentation(key, presentation);
  }

  /** The vector samples (bytes of a ".vtp") of an overlay's arrows at a location; a parse failure is thrown. */
  setOverlayGlyphSource(key: string, bytes: Uint8Array | null, location: "point" | "cell"): void {
    this.overlays.setGlyphSource(key, location, bytes ? parsePolyData(bytes) : null);
  }

  /**
   * A derived value's region over the result: the named groups' cells of the
   * data set in the bytes of a ".vtp" highlighted, or none. Returns the
   * number of highlighted cells; a parse failure is thrown.
   */
  setRegionSource(bytes: Uint8Array | null, region: DerivedFocus | null = null): number {
    return this.regionLayer.show(bytes, region);
  }

  removeOverlay(key: string): void {
    this.overlays.remove(key);
  }

  overlayKeys(): string[] {
    return this.overlays.keys().filter((k) => k !== SLICE_PREVIEW_KEY);
  }

  overlayDisplayData(key: string): OverlayDisplayData | null {
    return this.overlays.displayData(key);
  }

  setPlanePreview(plane: PlanePreview | null): void {
    this.overlays.setPlanePreview(plane);
  }

  setSeedPreview(preview: SeedPreview | null): void {
    this.overlays.setSeedPreview(preview ? seedPreviewGeometry(preview) : null);
  }

  /**
   * The live cut of a slice being edited, coloured by the field, or none. A
   * plane that fails (a zero normal) or misses the data keeps the previous
   * cut, so the picture never goes blank. Whether a cut is shown.
   */
  setSlicePreview(plane: { origin: readonly number[]; normal: readonly number[] } | null, field: { arrayName: string; association: "point" | "cell" } | null): boolean {
    const data = this.ctx.filterInput;
    if (!plane || !data) {
      this.overlays.remove(SLICE_PREVIEW_KEY);
      return false;
    }
    try {
      const cut = this.previewCutter.cut(data, plane.origin, plane.normal);
      if (cut.getNumberOfPoints() > 0) {
        this.overlays.load(SLICE_PREVIEW_KEY, cut, "lines", { opacity: 1, scalarColoring: true, fieldDisplay: field ? { ...field, component: -1 } : null });
      }
    } catch (error) {
      console.warn("[Pipeline] Filter slice failed:", error);
    }
    return this.overlays.keys().includes(SLICE_PREVIEW_KEY);
  }

  /** New insets refit a shown model to the space they leave. */
  setInsets(insets: Insets): void {
    const old = this.ctx.insets;
    this.ctx.setInsets(insets);
    const changed = old.left !== this.ctx.insets.left || old.right !== this.ctx.insets.right || old.top !== this.ctx.insets.top || old.bottom !== this.ctx.insets.bottom;
    if (changed && this.ctx.polydata) this.ctx.resetCamera();
  }

  resetCamera(): void {
    this.ctx.resetCamera();
  }

  /** Renders, then the canvas as PNG bytes. */
  async captureImage(): Promise<Uint8Array> {
    this.ctx.renderNow();
    const canvas = this.ctx.canvas;
    if (!canvas) throw new Error("[VtkRendererAdapter] captureImage: no canvas found");
    const blob = await new Promise<Blob | null>((resolve) => {
      // The drawing buffer is read in the same task as the render.
      this.ctx.renderNow();
      canvas.toBlob(resolve, "image/png");
    });
    if (!blob) throw new Error("[VtkRendererAdapter] captureImage: toBlob returned null");
    return new Uint8Array(await blob.arrayBuffer());
  }

  dispose(): void {
    this.overlays.clear();
    this.regionLayer.clear();
    this.glyphs?.dispose();
    this.glyphs = null;
    this.ctx.dispose();
  }
}
