// The seam between the result display and the render context: owns one
// context and turns each render intent into renderer state, the arrows of a
// vector field included (built again only when their source or settings
// change; otherwise only their colours follow the colouring).
import { GlyphLayer } from "./glyphLayer";
import { glyphSamples, type VectorSamples } from "./glyphSamples";
import { cellCount, parsePolyData, type PolyData } from "./polyDataOps";
import { RenderContext, type Insets, type RenderLoadTiming } from "./renderContext";
import { ARROW_REFERENCE_COLOR, type RenderIntent } from "./renderIntent";

/** The points and one vector array of the backend's vector representation (point data), or none. */
export function vectorSamplesOf(data: PolyData, field: string): VectorSamples | null {
  const array = data.getPointData().getArrayByName(field);
  const components = array?.getNumberOfComponents() ?? 0;
  if (!array || (components !== 2 && components !== 3)) return null;
  return { points: data.getPoints().getData(), vectors: array.getData(), components };
}

export class VtkRendererAdapter {
  readonly ctx: RenderContext;
  private intent: RenderIntent | null = null;
  private coloringKey = "";
  private glyphs: GlyphLayer | null = null;
  private glyphSource: { key: string; data: PolyData } | null = null;
  private glyphBuildKey = "";

  constructor(container: HTMLElement) {
    this.ctx = new RenderContext(container);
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
    if (!bytes) {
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

  /** Arrows when the intent asks for them and their source is here; rebuilt only when source or settings change. */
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
    const key = JSON.stringify(glyph);
    if (key !== this.glyphBuildKey) {
      this.glyphBuildKey = key;
      const samples = vectorSamplesOf(source.data, glyph.field);
      const bounds = this.ctx.polydata?.getBounds();
      this.glyphs.setSamples(samples ? glyphSamples(samples, glyph, bounds ? [...bounds] : undefined) : null);
    }
    this.glyphs.setColoring({ colormap: coloring.colormap, range: coloring.range, logScale: coloring.logScale });
    this.ctx.requestRender();
  }

  private apply(intent: RenderIntent): void {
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
    this.glyphs?.dispose();
    this.glyphs = null;
    this.ctx.dispose();
  }
}
