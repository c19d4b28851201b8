// The seam between the result display and the render context: owns one
// context and turns each render intent into renderer state.
import { RenderContext, type Insets, type RenderLoadTiming } from "./renderContext";
import type { RenderIntent } from "./renderIntent";

export class VtkRendererAdapter {
  readonly ctx: RenderContext;
  private intent: RenderIntent | null = null;
  private coloringKey = "";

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

  private apply(intent: RenderIntent): void {
    const edge = intent.edgeAppearance ?? { color: [0, 0, 0] as [number, number, number], opacity: 1 };
    this.ctx.setEdgeAppearance(edge.color, edge.opacity);
    this.ctx.setLayers({ meshEdges: intent.layers.meshEdges, outline: intent.layers.outline });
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
    } else this.ctx.colorByField(null);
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
    this.ctx.dispose();
  }
}
