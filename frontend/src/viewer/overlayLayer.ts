// Data sets drawn over the result: the derived views of a job (slices,
// clips, contours as surfaces, streamlines as lines), the live cut of a
// slice being edited, and the outline of a plane being edited. An overlay is
// coloured by its presentation's field, else its first field, through the
// Turbo map over that field's range; without colouring surfaces are blue
// and lines black. Lines are drawn in front of coincident surfaces.
// Streamlines carry the flow animation: black comets (tubes) running along
// them, advanced by one loop for all overlays at most 30 times a second.
import vtkTubeFilter from "@kitware/vtk.js/Filters/General/TubeFilter";
import vtkActor from "@kitware/vtk.js/Rendering/Core/Actor";
import vtkColorTransferFunction from "@kitware/vtk.js/Rendering/Core/ColorTransferFunction";
import vtkMapper from "@kitware/vtk.js/Rendering/Core/Mapper";
import type vtkRenderer from "@kitware/vtk.js/Rendering/Core/Renderer";
import { ColorMode, ScalarMode } from "@kitware/vtk.js/Rendering/Core/Mapper/Constants";
import { applyFieldColors, DEFAULT_COLOR_MAP, type LookupTableLike } from "./colorMaps";
import { newPolyData } from "./dataSetBuild";
import { fieldsFromData, shownDataRange, type FieldDescriptor } from "./fieldDescriptors";
import { advancePhase, comets, flowPaths, type FlowPath } from "./flowPaths";
import { planePreviewSegments, type PlanePreview } from "./planePreview";
import { SEED_FILL_OPACITY, SEED_PREVIEW_COLOR, type SeedPreviewGeometry } from "./seedPreview";
import { arrayRange, cellCount, displayArray, type PolyData } from "./polyDataOps";
import { GlyphLayer } from "./glyphLayer";
import { glyphSamples, type VectorSamples } from "./glyphSamples";
import { overlayGlyphPlan, widenedRange, type OverlayFieldDisplay } from "./overlayGlyphs";
import type { FieldLocation } from "./fieldDescriptors";

export interface OverlayPresentation {
  opacity: number;
  scalarColoring: boolean;
  /** The shown field; a vector field may be drawn as arrows from the view's vector samples. */
  fieldDisplay?: OverlayFieldDisplay | null;
  /** Streamlines only: the comets run (default on) at this speed (0.5..2, default 1). */
  flowAnimation?: boolean;
  flowSpeed?: number;
}

export const DEFAULT_OVERLAY_PRESENTATION: OverlayPresentation = { opacity: 1, scalarColoring: true, fieldDisplay: null, flowAnimation: true, flowSpeed: 1 };
/** At most this many flow renders a second. */
const FLOW_FRAME_MS = 1000 / 30;
export const OVERLAY_SURFACE_COLOR: [number, number, number] = [0.1, 0.55, 0.95];
export const PLANE_PREVIEW_COLOR: [number, number, number] = [0.98, 0.56, 0.12];
export const SLICE_PREVIEW_KEY = "__slice-preview";

export interface OverlayDisplayData {
  fields: FieldDescriptor[];
  field: FieldDescriptor | null;
  range: [number, number] | null;
}

interface Overlay {
  data: PolyData;
  kind: "surface" | "lines";
  actor: ReturnType<typeof vtkActor.newInstance>;
  mapper: ReturnType<typeof vtkMapper.newInstance>;
  table: ReturnType<typeof vtkColorTransferFunction.newInstance>;
  fields: FieldDescriptor[];
  shown: OverlayDisplayData;
  flow?: Flow;
  /** The artifact's vector samples per location (volume glyphs), their arrows and what they were built from. */
  glyphSources: Map<FieldLocation, PolyData>;
  glyphs?: GlyphLayer;
  glyphKey: string;
  lastArrows?: ReturnType<typeof glyphSamples>;
  presentation: OverlayPresentation;
}

/** The points and one vector array of a vector representation (point data), or none. */
export function vectorSamplesOf(data: PolyData, field: string): VectorSamples | null {
  const array = data.getPointData().getArrayByName(field);
  const components = array?.getNumberOfComponents() ?? 0;
  if (!array || (components !== 2 && components !== 3)) return null;
  return { points: data.getPoints().getData(), vectors: array.getData(), components };
}

/** The comets of one streamline overlay. */
interface Flow {
  paths: FlowPath[];
  radius: number;
  phase: number;
  speed: number;
  enabled: boolean;
  tube: ReturnType<typeof vtkTubeFilter.newInstance>;
  actor: ReturnType<typeof vtkActor.newInstance>;
}

/** The point vectors the streamlines follow: the first point array of 3 (or 2) components. */
function flowVectors(data: PolyData): { values: ArrayLike<number>; components: number } | null {
  const pointData = data.getPointData();
  for (let i = 0; i < pointData.getNumberOfArrays(); i += 1) {
    const array = pointData.getArrayByIndex(i);
    const components = array?.getNumberOfComponents() ?? 0;
    if (array && (components === 3 || components === 2) && array.getName() !== "Normals") return { values: array.getData(), components };
  }
  return null;
}

/** The overlay's field: the presentation's, else the first one. */
function chosenField(fields: FieldDescriptor[], presentation: OverlayPresentation): FieldDescriptor | null {
  const wanted = presentation.fieldDisplay;
  if (wanted) {
    const found = fields.find((f) => (f.arrayName === wanted.arrayName || f.name === wanted.arrayName || f.arrayName === `Mag_${wanted.arrayName}`) && f.location === wanted.association);
    if (found) return found;
  }
  return fields[0] ?? null;
}

export class OverlayLayer {
  private overlays = new Map<string, Overlay>();
  private plane: ReturnType<typeof vtkActor.newInstance> | null = null;
  private frame: number | null = null;
  private lastTick = 0;
  private seedActors: ReturnType<typeof vtkActor.newInstance>[] = [];

  constructor(
    private readonly renderer: ReturnType<typeof vtkRenderer.newInstance>,
    private readonly requestRender: () => void,
  ) {}

  keys(): string[] {
    return [...this.overlays.keys()];
  }

  /** Adds (or replaces) an overlay; lines when the data has no polygons or when asked. */
  load(key: string, data: PolyData, kind: "surface" | "lines", presentation: OverlayPresentation = DEFAULT_OVERLAY_PRESENTATION): void {
    this.remove(key);
    const mapper = vtkMapper.newInstance();
    mapper.setInputData(data);
    mapper.setResolveCoincidentTopologyToPolygonOffset();
    mapper.setRelativeCoincidentTopologyLineOffsetParameters(-4, -8);
    mapper.setRelativeCoincidentTopologyPolygonOffsetParameters(-2, -4);
    const actor = vtkActor.newInstance();
    actor.setMapper(mapper);
    const lines = kind === "lines" || cellCount(data.getPolys()) + cellCount(data.getStrips()) === 0;
    actor.getProperty().setLineWidth(3);
    actor.getProperty().setPointSize(5);
    const overlay: Overlay = { data, kind: lines ? "lines" : "surface", actor, mapper, table: vtkColorTransferFunction.newInstance(), fields: fieldsFromData(data as never), shown: { fields: [], field: null, range: null }, glyphSources: new Map(), glyphKey: "", presentation };
    this.overlays.set(key, overlay);
    this.renderer.addActor(actor);
    if (overlay.kind === "lines") overlay.flow = this.newFlow(data) ?? undefined;
    this.present(overlay, presentation);
  }

  private newFlow(data: PolyData): Flow | null {
    const vectors = flowVectors(data);
    const paths = flowPaths(data.getPoints().getData(), data.getLines().getData(), vectors?.values ?? null, vectors?.components ?? 3);
    if (paths.length === 0) return null;
    const b = data.getBounds();
    const diagonal = Math.hypot(b[1] - b[0], b[3] - b[2], b[5] - b[4]);
    const tube = vtkTubeFilter.newInstance({ capping: false, numberOfSides: 10, radius: Math.max(1e-6, 0.0022 * diagonal) });
    const mapper = vtkMapper.newInstance();
    mapper.setInputConnection(tube.getOutputPort());
    mapper.setScalarVisibility(false);
    const actor = vtkActor.newInstance();
    actor.setMapper(mapper);
    actor.setPickable(false);
    const property = actor.getProperty();
    property.setColor(0, 0, 0);
    property.setAmbient(0.58);
    property.setDiffuse(0.24);
    actor.setForceTranslucent(true);
    actor.setVisibility(false);
    this.renderer.addActor(actor);
    return { paths, radius: Math.max(1e-6, 0.0022 * diagonal), phase: 0, speed: 1, enabled: false, tube, actor };
  }

  /** The comets of a flow at its phase. */
  private drawFlow(flow: Flow): void {
    const points: number[] = [];
    const lines: number[] = [];
    for (const path of flow.paths)
      for (const comet of comets(path, flow.phase)) {
        const first = points.length / 3;
        for (const p of comet) points.push(p[0], p[1], p[2]);
        lines.push(comet.length, ...comet.map((_, k) => first + k));
      }
    flow.tube.setInputData(newPolyData(new Float64Array(points), { lines }));
  }

  /** One loop for every running flow: advances and redraws them, at most 30 times a second; stops when none runs. */
  private syncFlowLoop(): void {
    const running = [...this.overlays.values()].some((o) => o.flow?.enabled);
    if (!running || typeof requestAnimationFrame !== "function") {
      if (this.frame !== null && typeof cancelAnimationFrame === "function") cancelAnimationFrame(this.frame);
      this.frame = null;
      return;
    }
    if (this.frame !== null) return;
    this.lastTick = performance.now();
    const tick = (now: number) => {
      this.frame = null;
      const elapsed = now - this.lastTick;
      if (elapsed >= FLOW_FRAME_MS) {
        this.lastTick = now;
        for (const overlay of this.overlays.values()) {
          const flow = overlay.flow;
          if (!flow?.enabled) continue;
          flow.phase = advancePhase(flow.phase, elapsed, flow.speed);
          this.drawFlow(flow);
        }
        this.requestRender();
      }
      if ([...this.overlays.values()].some((o) => o.flow?.enabled)) this.frame = requestAnimationFrame(tick);
    };
    this.frame = requestAnimationFrame(tick);
  }

  setPresentation(key: string, presentation: OverlayPresentation): void {
    const overlay = this.overlays.get(key);
    if (overlay) this.present(overlay, presentation);
  }

  /** The vector samples of a location that the overlay's arrows are drawn from (null forgets them). */
  setGlyphSource(key: string, location: FieldLocation, data: PolyData | null): void {
    const overlay = this.overlays.get(key);
    if (!overlay) return;
    if (data) overlay.glyphSources.set(location, data);
    else overlay.glyphSources.delete(location);
    overlay.glyphKey = "";
    this.present(overlay, overlay.presentation);
  }

  private present(overlay: Overlay, presentation: OverlayPresentation): void {
    overlay.presentation = presentation;
    const { actor, mapper, data } = overlay;
    const property = actor.getProperty();
    const opacity = Math.min(1, Math.max(0.05, presentation.opacity));
    property.setOpacity(opacity);
    actor.setForceTranslucent(opacity < 1);
    const flow = overlay.flow;
    if (flow) {
      flow.enabled = presentation.flowAnimation !== false;
      flow.speed = presentation.flowSpeed ?? 1;
      flow.actor.getProperty().setOpacity(opacity * 0.68);
      flow.actor.setVisibility(flow.enabled);
      if (flow.enabled) this.drawFlow(flow);
      this.syncFlowLoop();
    }
    const field = presentation.scalarColoring ? chosenField(overlay.fields, presentation) : null;
    const shown = field ? displayArray(data, { arrayName: field.arrayName, association: field.location, component: presentation.fieldDisplay?.component ?? -1 }) : null;
    if (!field || !shown) {
      overlay.glyphs?.hide();
      actor.setVisibility(true);
      mapper.setScalarVisibility(false);
      property.setColor(...(overlay.kind === "lines" ? ([0, 0, 0] as [number, number, number]) : OVERLAY_SURFACE_COLOR));
      property.setLighting(overlay.kind !== "lines");
      overlay.shown = { fields: overlay.fields, field: null, range: null };
    } else {
      const raw = arrayRange(data, shown.name, shown.association);
      const plan = overlayGlyphPlan(true, field, presentation.fieldDisplay, new Set(overlay.glyphSources.keys()));
      const arrows = plan.glyph ? this.arrowsOf(overlay, plan.glyph) : null;
      const range = raw ? shownDataRange(...(arrows ? widenedRange(raw, arrows.colorValues) : raw)) : arrows ? shownDataRange(...widenedRange([Infinity, -Infinity], arrows.colorValues)) : ([0, 1] as [number, number]);
      actor.setVisibility(plan.surfaceVisible);
      if (arrows && arrows.count > 0) {
        overlay.glyphs ??= new GlyphLayer(this.renderer);
        overlay.glyphs.setColoring({ colormap: DEFAULT_COLOR_MAP, range, logScale: false });
      } else overlay.glyphs?.hide();
      applyFieldColors(overlay.table as unknown as LookupTableLike, DEFAULT_COLOR_MAP, range, false);
      mapper.setLookupTable(overlay.table);
      mapper.setUseLookupTableScalarRange(true);
      mapper.setColorMode(ColorMode.MAP_SCALARS);
      mapper.setScalarMode(shown.association === "cell" ? ScalarMode.USE_CELL_FIELD_DATA : ScalarMode.USE_POINT_FIELD_DATA);
      mapper.setColorByArrayName(shown.name);
      mapper.setScalarVisibility(true);
      property.setLighting(false);
      overlay.shown = { fields: overlay.fields, field, range };
    }
    this.requestRender();
  }

  /** The arrows of a glyph plan, built again only when the plan or the samples changed. */
  private arrowsOf(overlay: Overlay, glyph: NonNullable<ReturnType<typeof overlayGlyphPlan>["glyph"]>) {
    const source = overlay.glyphSources.get(glyph.location);
    const samples = source ? vectorSamplesOf(source, glyph.field) : null;
    if (!samples) return null;
    const key = JSON.stringify(glyph);
    overlay.glyphs ??= new GlyphLayer(this.renderer);
    if (key !== overlay.glyphKey || !overlay.glyphs.visible) {
      overlay.glyphKey = key;
      const built = glyphSamples(samples, { maxCount: glyph.maxCount, lengthMode: glyph.lengthMode, scale: glyph.scale, component: glyph.component }, [...overlay.data.getBounds()]);
      overlay.glyphs.setSamples(built);
      overlay.lastArrows = built;
    }
    return overlay.lastArrows ?? null;
  }

  displayData(key: string): OverlayDisplayData | null {
    return this.overlays.get(key)?.shown ?? null;
  }

  remove(key: string): void {
    const overlay = this.overlays.get(key);
    if (!overlay) return;
    this.renderer.removeActor(overlay.actor);
    if (overlay.flow) this.renderer.removeActor(overlay.flow.actor);
    overlay.glyphs?.dispose();
    this.overlays.delete(key);
    this.syncFlowLoop();
    this.requestRender();
  }

  clear(): void {
    for (const key of [...this.overlays.keys()]) this.remove(key);
    this.setPlanePreview(null);
    this.setSeedPreview(null);
  }

  /** The seeds of a streamline being edited (cyan outline, fill and points, unlit, not pickable), or none. */
  setSeedPreview(geometry: SeedPreviewGeometry | null): void {
    for (const actor of this.seedActors) this.renderer.removeActor(actor);
    this.seedActors = [];
    if (geometry) {
      const add = (data: PolyData, opacity: number) => {
        const mapper = vtkMapper.newInstance();
        mapper.setInputData(data);
        mapper.setScalarVisibility(false);
        // In front of the surface it lies on (the seeds of a flat model sit in its plane).
        mapper.setResolveCoincidentTopologyToPolygonOffset();
        mapper.setRelativeCoincidentTopologyPolygonOffsetParameters(-2, -4);
        mapper.setRelativeCoincidentTopologyLineOffsetParameters(-4, -8);
        mapper.setRelativeCoincidentTopologyPointOffsetParameters(-4, -8);
        const actor = vtkActor.newInstance();
        actor.setMapper(mapper);
        actor.setPickable(false);
        const property = actor.getProperty();
        property.setColor(...SEED_PREVIEW_COLOR);
        property.setLineWidth(2.5);
        property.setPointSize(5);
        property.setLighting(false);
        property.setOpacity(opacity);
        actor.setForceTranslucent(opacity < 1);
        this.renderer.addActor(actor);
        this.seedActors.push(actor);
      };
      const flat = (list: number[][]) => new Float64Array(list.flatMap((p) => [p[0], p[1], p[2]]));
      if (geometry.fill && geometry.fill.length >= 3) add(newPolyData(flat(geometry.fill), { polys: [geometry.fill.length, ...geometry.fill.map((_, i) => i)] }), SEED_FILL_OPACITY);
      const linePoints = geometry.lines.flat();
      let next = 0;
      const lines = geometry.lines.flatMap((line) => {
        const ids = line.map(() => next++);
        return [ids.length, ...ids];
      });
      add(newPolyData(flat(linePoints), { lines }), 1);
      add(newPolyData(flat(geometry.seeds), { verts: geometry.seeds.flatMap((_, i) => [1, i]) }), 1);
    }
    this.requestRender();
  }

  /** The outline of a plane being edited (orange, unlit, not pickable), or none. */
  setPlanePreview(plane: PlanePreview | null): void {
    if (this.plane) this.renderer.removeActor(this.plane);
    this.plane = null;
    const segments = plane ? planePreviewSegments(plane) : null;
    if (segments) {
      const points = new Float64Array(segments.flatMap(([a, b]) => [...a, ...b]));
      const lines = segments.flatMap((_, i) => [2, 2 * i, 2 * i + 1]);
      const mapper = vtkMapper.newInstance();
      mapper.setInputData(newPolyData(points, { lines }));
      mapper.setScalarVisibility(false);
      this.plane = vtkActor.newInstance();
      this.plane.setMapper(mapper);
      this.plane.setPickable(false);
      this.plane.getProperty().setColor(...PLANE_PREVIEW_COLOR);
      this.plane.getProperty().setLineWidth(2);
      this.plane.getProperty().setLighting(false);
      this.renderer.addActor(this.plane);
    }
    this.requestRender();
  }
}
