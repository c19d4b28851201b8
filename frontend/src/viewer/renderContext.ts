// The render context of one viewport: the toolkit's render window in a
// container, the base data set with its display and pick actors, mesh edges
// and outline, field colouring through the colour maps, camera fitting with
// insets, our camera navigation on the shared input layer (the toolkit's
// interactor is not used), coalesced rendering and image capture.
import "@kitware/vtk.js/Rendering/Profiles/Geometry";
import "@kitware/vtk.js/Rendering/OpenGL/RenderWindow";
import vtkActor from "@kitware/vtk.js/Rendering/Core/Actor";
import vtkColorTransferFunction from "@kitware/vtk.js/Rendering/Core/ColorTransferFunction";
import vtkLight from "@kitware/vtk.js/Rendering/Core/Light";
import vtkMapper from "@kitware/vtk.js/Rendering/Core/Mapper";
import vtkRenderWindow from "@kitware/vtk.js/Rendering/Core/RenderWindow";
import vtkRenderer from "@kitware/vtk.js/Rendering/Core/Renderer";
import { ColorMode, ScalarMode } from "@kitware/vtk.js/Rendering/Core/Mapper/Constants";
import { FieldAssociations } from "@kitware/vtk.js/Common/DataModel/DataSet/Constants";
import type { CameraState, Vec3 } from "./cameraSteps";
import { applyFieldColors, DEFAULT_COLOR_MAP, type LookupTableLike } from "./colorMaps";
import { shownDataRange } from "./fieldDescriptors";
import { buildInteractionProxy, carryArray, edgeCoverage, isSoftwareRenderer, proxyTriangles, stillEdgeTriangles, surfaceMeasures, type InteractionProxy } from "./interactionProxy";
import { arrayRange, cellCount, displayArray, edgeLines, outlineLines, parsePolyData, polygonPart, subsetLines, subsetPolygons, type ColorByField, type PolyData } from "./polyDataOps";
import { bindCameraInput, type InputBinding } from "./viewportInput";

export type { ColorByField } from "./polyDataOps";

export const BACKGROUND: [number, number, number] = [243 / 255, 244 / 255, 245 / 255];
export const BASE_COLOR: [number, number, number] = [79 / 255, 124 / 255, 166 / 255];
/** The base data around a threshold's cells. */
export const SHELL_COLOR: [number, number, number] = [0.65, 0.67, 0.7];
export const SHELL_OPACITY = 0.12;

export type Representation = "points" | "wireframe" | "surface";
export type EdgeStyle = "all" | "boundary" | "feature" | "none";

export interface DisplaySettings {
  representation: string;
  edgeStyle: EdgeStyle;
  opacity: number;
}

export interface LayerFlags {
  meshEdges: boolean;
  outline: boolean;
  points?: boolean;
  volumes?: boolean;
}

export interface Insets {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export interface RenderLoadTiming {
  parseMs: number;
  cellBuildMs: number;
  sceneMs: number;
  renderSubmitMs: number;
}

type Actor = ReturnType<typeof vtkActor.newInstance>;
type Mapper = ReturnType<typeof vtkMapper.newInstance>;

const now = () => performance.now();

let softwareWebGL: boolean | null = null;

/** Whether this page's WebGL draws on the CPU (asked once, on a canvas of its own). */
function drawsOnCpu(): boolean {
  if (softwareWebGL !== null) return softwareWebGL;
  softwareWebGL = false;
  try {
    const gl = document.createElement("canvas").getContext("webgl2");
    if (gl) {
      const info = gl.getExtension("WEBGL_debug_renderer_info");
      softwareWebGL = isSoftwareRenderer(String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER)));
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    }
  } catch {
    // No answer: drawn as on a graphics card.
  }
  return softwareWebGL;
}

/** Mesh edges that would cover more pixels than the surface they lie on are not drawn. */
export const MAX_EDGE_COVERAGE = 1;

export class RenderContext {
  readonly renderWindow = vtkRenderWindow.newInstance();
  readonly renderer = vtkRenderer.newInstance({ background: BACKGROUND });
  readonly view;
  polydata: PolyData | null = null;
  displayData: PolyData | null = null;
  edgeStyle: EdgeStyle = "none";
  insets: Insets = { left: 0, right: 0, top: 0, bottom: 0 };
  lastLoadTiming: RenderLoadTiming | null = null;

  private displayMapper = vtkMapper.newInstance();
  private displayActor = vtkActor.newInstance();
  private pickMapper = vtkMapper.newInstance();
  private pickActor = vtkActor.newInstance();
  private edgeActor: Actor | null = null;
  private outlineActor: Actor | null = null;
  private lookupTable = vtkColorTransferFunction.newInstance();
  private layers: LayerFlags = { meshEdges: false, outline: false };
  private edgeAppearance = { color: [0, 0, 0] as [number, number, number], opacity: 1 };
  private frame = 0;
  private disposed = false;
  private resizeObserver: ResizeObserver | null = null;
  private readonly software = drawsOnCpu();
  private measures: ReturnType<typeof surfaceMeasures> | null = null;
  private proxy: InteractionProxy | null | undefined;
  private proxyTimer: ReturnType<typeof setTimeout> | null = null;
  private shownArray: { name: string; association: "point" | "cell" } | null = null;
  private interacting = false;
  private loading = false;
  /** The polygon part of the base data before hidden cells are left out. */
  private fullDisplayData: PolyData | null = null;
  private processed: { data: PolyData; reference: "hidden" | "shell" } | null = null;
  /** The data drawn after the viewport's filters, deformation and explosion (else the processed or base data). */
  private filtered: PolyData | null = null;
  /** Cells drawn by a decoration instead of the surface (still picked). */
  private suppressedCells: ReadonlySet<number> = new Set();
  private decorations = new Map<string, Actor>();
  private pickDataListeners = new Set<() => void>();
  private shellActor: Actor | null = null;
  private hiddenCells: ReadonlySet<number> = new Set();
  private previewCells: ReadonlySet<number> = new Set();
  private lastColoring: ColorByField | null = null;
  private lastPlainColor: [number, number, number] | undefined;
  /** The colour of the data without a field: blue-grey surfaces, black lines. */
  private baseColor: [number, number, number] = BASE_COLOR;
  private cameraInput: InputBinding | null = null;
  /** The world point a wheel zoom aims at under a cursor (set by the picking layer), or none. */
  private zoomPointAt: ((x: number, y: number) => Vec3 | null) | null = null;

  constructor(readonly container: HTMLElement) {
    this.renderWindow.addRenderer(this.renderer);
    this.view = this.renderWindow.newAPISpecificView("WebGL");
    // Multisampling costs a CPU rasteriser more than the rest of a frame: the
    // context is made here without it, and the toolkit's own request for the
    // canvas's context later returns this one.
    if (this.software) this.canvas?.getContext("webgl2", { antialias: false, preserveDrawingBuffer: false, depth: true, alpha: true, powerPreference: "high-performance" });
    this.view.setContainer(container);
    this.renderWindow.addView(this.view);
    this.cameraInput = bindCameraInput(
      container,
      { read: () => this.cameraState(), write: (camera) => this.setCameraState(camera) },
      { onDrag: () => this.beginInteraction(), onEnd: () => this.endInteraction(), zoomPoint: (x, y) => this.zoomPointAt?.(x, y) ?? null },
    );
    this.renderer.getActiveCamera().onModified(() => this.updateEdgeVisibility());
    const cameraLight = vtkLight.newInstance({ intensity: 0.65 });
    cameraLight.setLightTypeToCameraLight();
    cameraLight.setPosition(-0.5, 0.8, 1);
    cameraLight.setFocalPoint(0, 0, 0);
    const headLight = vtkLight.newInstance({ intensity: 0.3 });
    headLight.setLightTypeToHeadLight();
    this.renderer.addLight(cameraLight);
    this.renderer.addLight(headLight);
    this.pickActor.setMapper(this.pickMapper);
    this.pickActor.setVisibility(false);
    this.displayActor.setMapper(this.displayMapper);
    this.displayActor.setPickable(false);
    this.resize();
    if (typeof ResizeObserver !== "undefined") {
      this.resizeObserver = new ResizeObserver(() => this.resize());
      this.resizeObserver.observe(container);
    }
  }

  get canvas(): HTMLCanvasElement | null {
    return (this.view.getCanvas?.() as HTMLCanvasElement | null) ?? null;
  }

  resize(): void {
    if (this.disposed) return;
    const box = this.container.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.floor(box.width * ratio));
    const height = Math.max(1, Math.floor(box.height * ratio));
    this.view.setSize(width, height);
    this.updateEdgeVisibility();
    this.requestRender();
  }

  /** One render per animation frame, however many are asked for. */
  requestRender(): void {
    if (this.disposed || this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      if (!this.disposed) this.renderWindow.render();
    });
  }

  /**
   * The cells of the pick data that the hardware selector finds drawn in a
   * rectangle of display pixels (origin at the bottom left), depth-tested:
   * only the nearest cell of each pixel counts. The pick actor alone is
   * drawn for the selection (other props are not pickable).
   */
  selectCellsInArea(x0: number, y0: number, x1: number, y1: number): number[] {
    if (this.disposed || !this.polydata) return [];
    const selector = this.view.createSelector();
    selector.setFieldAssociation(FieldAssociations.FIELD_ASSOCIATION_CELLS);
    selector.setCaptureZValues(true);
    selector.attach(this.view, this.renderer);
    selector.setArea(Math.round(Math.min(x0, x1)), Math.round(Math.min(y0, y1)), Math.round(Math.max(x0, x1)), Math.round(Math.max(y0, y1)));
    this.pickActor.setVisibility(true);
    try {
      const cells = new Set<number>();
      for (const node of selector.select() ?? []) {
        if (node.getProperties().prop !== this.pickActor) continue;
        const ids = node.getSelectionList() as ArrayLike<number>;
        for (let i = 0; i < ids.length; i += 1) cells.add(Number(ids[i]));
      }
      return [...cells].sort((a, b) => a - b);
    } finally {
      this.pickActor.setVisibility(false);
      selector.delete();
      this.requestRender();
    }
  }

  renderNow(): void {
    if (this.disposed) return;
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.renderWindow.render();
  }

  private removeDataActors(): void {
    for (const actor of [this.displayActor, this.pickActor, this.edgeActor, this.outlineActor]) if (actor) this.renderer.removeActor(actor);
    this.edgeActor = null;
    this.outlineActor = null;
    this.displayMapper.setInputData(null as never);
    this.pickMapper.setInputData(null as never);
    this.polydata = null;
    this.displayData = null;
    this.measures = null;
    this.proxy = undefined;
    this.shownArray = null;
    this.interacting = false;
    this.loading = false;
    if (this.proxyTimer) clearTimeout(this.proxyTimer);
    this.proxyTimer = null;
    this.fullDisplayData = null;
    this.processed = null;
    this.filtered = null;
    this.suppressedCells = new Set();
    this.setDecorations([]);
    if (this.shellActor) this.renderer.removeActor(this.shellActor);
    this.shellActor = null;
  }

  clear(): void {
    this.removeDataActors();
    this.requestRender();
  }

  /**
   * Loads the bytes as the base data set; a parse failure removes everything
   * and is rethrown. `prepare` runs before the one render of the load (the
   * caller's colouring is drawn in that first frame).
   */
  loadBaseData(bytes: Uint8Array, display: DisplaySettings, layers: LayerFlags, resetCamera: boolean, prepare?: () => void): RenderLoadTiming {
    this.removeDataActors();
    try {
      const t0 = now();
      const data = parsePolyData(bytes);
      const t1 = now();
      try {
        data.buildCells();
      } catch (error) {
        console.warn("[vtk-context] buildCells failed:", error);
      }
      const t2 = now();
      this.polydata = data;
      this.fullDisplayData = polygonPart(data);
      this.displayData = this.visiblePart();
      this.measures = surfaceMeasures(this.displayData as PolyData);
      this.displayMapper.setInputData(this.displayData);
      this.pickMapper.setInputData(data);
      const property = this.displayActor.getProperty();
      property.setAmbient(0.38);
      property.setDiffuse(0.62);
      property.setSpecular(0.08);
      property.setSpecularPower(24);
      property.setPointSize(7);
      property.setLineWidth(2);
      property.setEdgeVisibility(false);
      const hasPolys = cellCount(data.getPolys()) + cellCount(data.getStrips()) > 0;
      this.baseColor = hasPolys ? BASE_COLOR : [0, 0, 0];
      property.setColor(...this.baseColor);
      this.colorByField(null);
      this.renderer.addActor(this.displayActor);
      this.renderer.addActor(this.pickActor);
      this.edgeStyle = display.edgeStyle;
      // Whether edges are drawn depends on the camera: decided once it is placed.
      this.loading = true;
      this.setDisplay(display);
      this.setLayers(layers);
      if (resetCamera) this.resetCamera();
      else this.renderer.resetCameraClippingRange();
      this.loading = false;
      this.updateEdgeVisibility();
      prepare?.();
      const t3 = now();
      this.renderNow();
      const t4 = now();
      this.lastLoadTiming = { parseMs: t1 - t0, cellBuildMs: t2 - t1, sceneMs: t3 - t2, renderSubmitMs: t4 - t3 };
      // The proxy of a large surface is made after the first frame, before the first drag needs it.
      if (this.measures.triangles > proxyTriangles(this.software)) this.proxyTimer = setTimeout(() => this.interactionProxy(), 250);
      return this.lastLoadTiming;
    } catch (error) {
      console.error("[vtk-context] 加载网格数据失败:", error);
      this.removeDataActors();
      throw error;
    }
  }

  setDisplay(display: DisplaySettings): void {
    const property = this.displayActor.getProperty();
    if (display.representation === "points") property.setRepresentationToPoints();
    else if (display.representation === "wireframe") property.setRepresentationToWireframe();
    else property.setRepresentationToSurface();
    const opacity = Math.min(1, Math.max(0, display.opacity));
    property.setOpacity(opacity);
    this.displayActor.setForceTranslucent(opacity < 1);
    if (display.edgeStyle !== this.edgeStyle) {
      this.edgeStyle = display.edgeStyle;
      this.rebuildEdges();
    }
    if (this.edgeActor) this.blendOverSurface(this.edgeActor);
    this.requestRender();
  }

  setEdgeAppearance(color: [number, number, number], opacity: number): void {
    this.edgeAppearance = { color, opacity };
    if (this.edgeActor) {
      this.edgeActor.getProperty().setColor(...color);
      this.edgeActor.getProperty().setOpacity(opacity);
      this.blendOverSurface(this.edgeActor);
    }
    this.requestRender();
  }

  /**
   * Faint lines over an opaque surface are blended in the opaque pass, drawn
   * after the surface (the context blends by source alpha throughout): the
   * toolkit's order-independent translucent pass would cost more than the
   * whole rest of a frame on a software renderer. Over a translucent surface
   * they go through that pass with it.
   */
  private blendOverSurface(actor: Actor): void {
    const translucent = actor.getProperty().getOpacity() < 1;
    const surfaceOpaque = !this.displayActor.getForceTranslucent() && this.displayActor.getProperty().getOpacity() >= 1;
    actor.setForceOpaque(translucent && surfaceOpaque);
    actor.setForceTranslucent(translucent && !surfaceOpaque);
  }

  setLayers(layers: LayerFlags): void {
    const changed = layers.meshEdges !== this.layers.meshEdges || layers.outline !== this.layers.outline;
    this.layers = { ...layers };
    if (changed || !this.edgeActor) this.rebuildEdges();
    if (layers.outline && !this.outlineActor && this.displayData) {
      this.outlineActor = this.lineActor(outlineLines(this.displayData), 2, [0, 0, 0], 1);
      this.renderer.addActor(this.outlineActor);
    }
    this.outlineActor?.setVisibility(layers.outline);
    this.requestRender();
  }

  private lineActor(lines: PolyData, width: number, color: [number, number, number], opacity: number): Actor {
    const mapper: Mapper = vtkMapper.newInstance();
    mapper.setInputData(lines);
    mapper.setScalarVisibility(false);
    mapper.setResolveCoincidentTopologyToPolygonOffset();
    mapper.setRelativeCoincidentTopologyLineOffsetParameters(-4, -8);
    const actor = vtkActor.newInstance();
    actor.setMapper(mapper);
    actor.setPickable(false);
    const property = actor.getProperty();
    property.setColor(...color);
    property.setLineWidth(width);
    property.setLighting(false);
    property.setOpacity(opacity);
    this.blendOverSurface(actor);
    return actor;
  }

  private rebuildEdges(): void {
    if (this.edgeActor) this.renderer.removeActor(this.edgeActor);
    this.edgeActor = null;
    this.updateEdgeVisibility();
  }

  /** The camera's world length of one pixel at the focal point. */
  private worldPerPixel(): number {
    const camera = this.renderer.getActiveCamera();
    const height = Math.max(1, this.container.getBoundingClientRect().height);
    if (camera.getParallelProjection()) return (2 * camera.getParallelScale()) / height;
    return (2 * camera.getDistance() * Math.tan((camera.getViewAngle() * Math.PI) / 360)) / height;
  }

  /** Whether all mesh edges at this zoom would cover less than the surface (boundary edges always do). */
  edgesReadable(): boolean {
    if (this.edgeStyle === "boundary" || !this.measures) return true;
    return edgeCoverage(this.measures, this.worldPerPixel()) <= MAX_EDGE_COVERAGE;
  }

  /** Mesh edges are drawn when asked, readable and the camera is still; they are built the first time they are drawn. */
  private updateEdgeVisibility(): void {
    const data = this.displayData;
    if (this.disposed || this.loading || !data || !this.layers.meshEdges || this.edgeStyle === "none") return;
    const shown = !this.interacting && this.edgesReadable();
    if (shown && !this.edgeActor) {
      const style = this.edgeStyle === "boundary" ? "boundary" : "all";
      this.edgeActor = this.lineActor(edgeLines(data, style), 1, this.edgeAppearance.color, this.edgeAppearance.opacity);
      this.renderer.addActor(this.edgeActor);
    }
    this.edgeActor?.setVisibility(shown);
  }

  private interactionProxy(): InteractionProxy | null {
    if (this.proxyTimer) clearTimeout(this.proxyTimer);
    this.proxyTimer = null;
    if (this.proxy === undefined && this.displayData && this.measures) {
      this.proxy = this.measures.triangles > proxyTriangles(this.software) ? buildInteractionProxy(this.displayData, proxyTriangles(this.software) / 2, this.measures) : null;
    }
    return this.proxy ?? null;
  }

  /**
   * The camera starts moving: a surface of more than a few thousand triangles
   * is drawn without its mesh edges, a large one through its proxy.
   */
  private beginInteraction(): void {
    if (this.interacting || !this.displayData || !this.measures || this.measures.triangles <= stillEdgeTriangles(this.software)) return;
    this.interacting = true;
    this.edgeActor?.setVisibility(false);
    const proxy = this.interactionProxy();
    const shown = this.shownArray;
    if (proxy && (!shown || carryArray(proxy, this.displayData, shown.name, shown.association))) this.displayMapper.setInputData(proxy.data);
  }

  /** The camera stops: the full surface and its edges again. */
  private endInteraction(): void {
    if (!this.interacting) return;
    this.interacting = false;
    if (this.displayData && this.displayMapper.getInputData() !== this.displayData) this.displayMapper.setInputData(this.displayData);
    this.updateEdgeVisibility();
    this.requestRender();
  }

  /**
   * The data set picks and highlights refer to: the processed data while one
   * is drawn (a threshold's cells, numbered on their own), else the base.
   */
  get pickData(): PolyData | null {
    return this.filtered ?? this.processed?.data ?? this.polydata;
  }

  /** What the viewport's filters start from: the processed data while one is drawn, else the base. */
  get filterInput(): PolyData | null {
    return this.processed?.data ?? this.polydata;
  }

  /** Calls back whenever the pick data changes (a load, a clear, a processed data set in or out). */
  onPickDataChange(listener: () => void): () => void {
    this.pickDataListeners.add(listener);
    return () => this.pickDataListeners.delete(listener);
  }

  private pickDataChanged(): void {
    for (const listener of [...this.pickDataListeners]) listener();
  }

  /**
   * The polygons drawn: those of the pick data (the processed data's when
   * there is one, else the base's polygon part) less the hidden and preview
   * cells (cell ids of the pick data); a data set without polygons, its lines
   * less those.
   */
  private visiblePart(): PolyData | null {
    const data = this.pickData;
    const full = this.filtered ? polygonPart(this.filtered) : this.processed ? polygonPart(this.processed.data) : this.fullDisplayData;
    if (!full || !data || (this.hiddenCells.size === 0 && this.previewCells.size === 0 && this.suppressedCells.size === 0)) return full;
    const shown = (cell: number) => !this.hiddenCells.has(cell) && !this.previewCells.has(cell) && !this.suppressedCells.has(cell);
    if (cellCount(full.getPolys()) === 0) {
      // Without polygons the lines are drawn, less the hidden ones.
      const verts = cellCount(full.getVerts());
      const lines = cellCount(full.getLines());
      const kept: number[] = [];
      for (let i = 0; i < lines; i += 1) if (shown(verts + i)) kept.push(i);
      return kept.length === lines ? full : subsetLines(full, kept);
    }
    const offset = cellCount(data.getVerts()) + cellCount(data.getLines());
    const keep: number[] = [];
    for (let i = 0, n = cellCount(full.getPolys()); i < n; i += 1) if (shown(offset + i)) keep.push(i);
    return subsetPolygons(full, keep);
  }

  /**
   * The data drawn and picked in place of the processed or base data (the
   * output of the viewport's filters), or none. Hidden cells stay: the
   * explosion keeps cell ids.
   */
  setFilteredData(data: PolyData | null): void {
    if (data === this.filtered) return;
    this.filtered = data;
    this.suppressedCells = new Set();
    this.rebuildVisiblePart();
    this.pickDataChanged();
  }

  /** Cells of the pick data left out of the surface because a decoration draws them. */
  setSuppressedCells(cells: ReadonlySet<number>): void {
    if (cells.size === 0 && this.suppressedCells.size === 0) return;
    this.suppressedCells = new Set(cells);
    this.rebuildVisiblePart();
  }

  /**
   * Plain unlit-free grey shapes drawn with the data (the deformation's
   * context cells and undeformed outline): one actor per key, replaced
   * whenever the list is set.
   */
  setDecorations(list: readonly { key: string; data: PolyData; color: [number, number, number]; opacity: number }[]): void {
    for (const [key, actor] of this.decorations) {
      this.renderer.removeActor(actor);
      this.decorations.delete(key);
    }
    for (const item of list) {
      const mapper = vtkMapper.newInstance();
      mapper.setInputData(item.data);
      mapper.setScalarVisibility(false);
      const actor = vtkActor.newInstance();
      actor.setMapper(mapper);
      actor.setPickable(false);
      actor.getProperty().setColor(...item.color);
      actor.getProperty().setOpacity(item.opacity);
      actor.setForceTranslucent(item.opacity < 1);
      this.renderer.addActor(actor);
      this.decorations.set(item.key, actor);
    }
    this.requestRender();
  }

  /** Leaves the given cells (data set cell ids) out of the drawn surface, its edges and outline. */
  setHiddenCells(cells: ReadonlySet<number>): void {
    if (cells.size === 0 && this.hiddenCells.size === 0) return;
    this.hiddenCells = new Set(cells);
    this.rebuildVisiblePart();
  }

  /**
   * Cells the interaction preview shows through (the occluders of a depth
   * stack): left out of the drawn surface, drawn by the preview's ghost.
   */
  setPreviewCells(cells: ReadonlySet<number>): void {
    if (cells.size === 0 && this.previewCells.size === 0) return;
    this.previewCells = new Set(cells);
    this.rebuildVisiblePart();
  }

  /**
   * A data set drawn in place of the base (a threshold's cells), or none; with
   * "shell" the base stays as a faint grey shell around it.
   */
  setProcessedData(data: PolyData | null, reference: "hidden" | "shell" = "hidden"): void {
    if (!data && !this.processed) return;
    this.processed = data ? { data, reference } : null;
    if (this.shellActor) this.renderer.removeActor(this.shellActor);
    this.shellActor = null;
    if (data && reference === "shell" && this.fullDisplayData) {
      const mapper = vtkMapper.newInstance();
      mapper.setInputData(this.fullDisplayData);
      mapper.setScalarVisibility(false);
      this.shellActor = vtkActor.newInstance();
      this.shellActor.setMapper(mapper);
      this.shellActor.setPickable(false);
      this.shellActor.getProperty().setColor(...SHELL_COLOR);
      this.shellActor.getProperty().setOpacity(SHELL_OPACITY);
      this.renderer.addActor(this.shellActor);
    }
    // Hidden and preview cells were the previous pick data's; filters start again from the new data.
    this.hiddenCells = new Set();
    this.previewCells = new Set();
    this.filtered = null;
    this.suppressedCells = new Set();
    this.rebuildVisiblePart();
    this.pickDataChanged();
  }

  private rebuildVisiblePart(): void {
    if (!this.polydata) return;
    const drawn = this.pickData!;
    this.baseColor = cellCount(drawn.getPolys()) + cellCount(drawn.getStrips()) > 0 ? BASE_COLOR : [0, 0, 0];
    this.displayData = this.visiblePart();
    this.measures = surfaceMeasures(this.displayData as PolyData);
    this.proxy = undefined;
    this.displayMapper.setInputData(this.displayData as PolyData);
    if (this.outlineActor) this.renderer.removeActor(this.outlineActor);
    this.outlineActor = null;
    this.setLayers(this.layers);
    this.rebuildEdges();
    this.colorByField(this.lastColoring, this.lastPlainColor);
  }

  /** Colours the surface by a field, or, given none, shows one colour (the base colour by default) with lighting. */
  colorByField(request: ColorByField | null, plainColor?: [number, number, number]): void {
    this.lastColoring = request;
    this.lastPlainColor = plainColor;
    const property = this.displayActor.getProperty();
    const data = this.displayData;
    const shown = request && data ? displayArray(data, request) : null;
    this.shownArray = shown;
    if (shown && this.interacting && this.proxy) carryArray(this.proxy, data!, shown.name, shown.association);
    if (!request || !data || !shown) {
      this.displayMapper.setScalarVisibility(false);
      property.setColor(...(plainColor ?? this.baseColor));
      property.setLighting(true);
      this.requestRender();
      return;
    }
    const dataRange = arrayRange(data, shown.name, shown.association);
    const range = request.range ?? (dataRange ? shownDataRange(dataRange[0], dataRange[1]) : [0, 1]);
    const table = this.lookupTable;
    applyFieldColors(table as unknown as LookupTableLike, request.colormap ?? DEFAULT_COLOR_MAP, range, !!request.logScale);
    this.displayMapper.setLookupTable(table);
    this.displayMapper.setUseLookupTableScalarRange(true);
    this.displayMapper.setColorModeToMapScalars?.();
    this.displayMapper.setColorMode(ColorMode.MAP_SCALARS);
    this.displayMapper.setScalarMode(shown.association === "cell" ? ScalarMode.USE_CELL_FIELD_DATA : ScalarMode.USE_POINT_FIELD_DATA);
    this.displayMapper.setColorByArrayName(shown.name);
    this.displayMapper.setScalarVisibility(true);
    property.setLighting(false);
    this.requestRender();
  }

  /** Looks at bounds (x0, x1, y0, y1, z0, z1) from the current direction. */
  fitBounds(bounds: readonly number[]): void {
    this.renderer.resetCamera(bounds as [number, number, number, number, number, number]);
    this.renderer.resetCameraClippingRange();
    this.requestRender();
  }

  /** Fits the data within the insets. */
  resetCamera(): void {
    const data = this.polydata;
    const camera = this.renderer.getActiveCamera();
    if (data) {
      const [x0, x1, y0, y1, z0, z1] = data.getBounds();
      const flat = z1 - z0 <= 1e-9 * Math.max(x1 - x0, y1 - y0, 1e-30);
      camera.setFocalPoint(0, 0, 0);
      if (flat) {
        camera.setPosition(0, 0, 1);
        camera.setViewUp(0, 1, 0);
      } else {
        camera.setPosition(1, 1, 0.78);
        camera.setViewUp(0, 0, 1);
      }
      this.renderer.resetCamera(data.getBounds());
      if (flat) this.fitRectangle(x1 - x0, y1 - y0);
    } else this.renderer.resetCamera();
    const box = this.container.getBoundingClientRect();
    const width = Math.max(1, box.width);
    const height = Math.max(1, box.height);
    const { left, right, top, bottom } = this.insets;
    const fx = Math.max(0.05, (width - left - right) / width);
    const fy = Math.max(0.05, (height - top - bottom) / height);
    const fit = Math.min(fx, fy, 1);
    camera.setWindowCenter((right - left) / width, (top - bottom) / height);
    if (camera.getParallelProjection()) camera.setParallelScale(camera.getParallelScale() / fit);
    else camera.dolly(fit);
    this.renderer.resetCameraClippingRange();
    this.requestRender();
  }

  /**
   * Flat data seen face on: the camera distance that fits its rectangle into
   * the view with a 5 % margin (the bounding sphere would leave a long thin
   * model small).
   */
  private fitRectangle(spanX: number, spanY: number): void {
    const camera = this.renderer.getActiveCamera();
    const box = this.container.getBoundingClientRect();
    const aspect = Math.max(1e-6, box.width / Math.max(1, box.height));
    const half = (Math.max(spanY, spanX / aspect) / 2) * 1.05;
    if (!(half > 0)) return;
    if (camera.getParallelProjection()) {
      camera.setParallelScale(half);
      return;
    }
    const distance = half / Math.tan((camera.getViewAngle() * Math.PI) / 360);
    const focal = camera.getFocalPoint();
    const direction = camera.getDirectionOfProjection();
    camera.setPosition(focal[0] - direction[0] * distance, focal[1] - direction[1] * distance, focal[2] - direction[2] * distance);
  }

  setInsets(insets: Insets): void {
    this.insets = { left: Math.max(0, insets.left), right: Math.max(0, insets.right), top: Math.max(0, insets.top), bottom: Math.max(0, insets.bottom) };
  }

  /** Renders, then returns the canvas (or its inner rectangle inside the crop insets, CSS pixels) as a PNG data URL. */
  captureDataUrl(cropInsets?: Insets): string | null {
    try {
      this.renderNow();
      const canvas = this.canvas;
      if (!canvas || canvas.width === 0 || canvas.height === 0) return null;
      if (!cropInsets) return canvas.toDataURL("image/png");
      const scale = canvas.width / Math.max(1, canvas.clientWidth || canvas.width);
      const left = Math.min(canvas.width - 1, Math.max(0, Math.round(cropInsets.left * scale)));
      const top = Math.min(canvas.height - 1, Math.max(0, Math.round(cropInsets.top * scale)));
      const width = Math.max(1, canvas.width - left - Math.max(0, Math.round(cropInsets.right * scale)));
      const height = Math.max(1, canvas.height - top - Math.max(0, Math.round(cropInsets.bottom * scale)));
      const out = document.createElement("canvas");
      out.width = width;
      out.height = height;
      out.getContext("2d")?.drawImage(canvas, left, top, width, height, 0, 0, width, height);
      return out.toDataURL("image/png");
    } catch {
      return null;
    }
  }

  cameraState(): CameraState {
    const camera = this.renderer.getActiveCamera();
    return {
      position: [...camera.getPosition()] as Vec3,
      focalPoint: [...camera.getFocalPoint()] as Vec3,
      viewUp: [...camera.getViewUp()] as Vec3,
      parallelProjection: camera.getParallelProjection(),
      parallelScale: camera.getParallelScale(),
      viewAngle: camera.getViewAngle(),
    };
  }

  /** Places the camera and draws the next frame; a pan or rotate draws the large surface through its stand-in. */
  setCameraState(state: CameraState): void {
    const camera = this.renderer.getActiveCamera();
    camera.setPosition(...state.position);
    camera.setFocalPoint(...state.focalPoint);
    camera.setViewUp(...state.viewUp);
    if (state.parallelProjection) camera.setParallelScale(state.parallelScale);
    this.renderer.resetCameraClippingRange();
    this.requestRender();
  }

  setZoomPoint(provider: ((x: number, y: number) => Vec3 | null) | null): void {
    this.zoomPointAt = provider;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.frame) cancelAnimationFrame(this.frame);
    if (this.proxyTimer) clearTimeout(this.proxyTimer);
    this.resizeObserver?.disconnect();
    this.removeDataActors();
    this.cameraInput?.dispose();
    this.cameraInput = null;
    this.view.delete();
    this.renderWindow.delete();
    this.container.replaceChildren();
  }
}
