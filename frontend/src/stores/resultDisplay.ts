// The result display of a project tab: what the loaded data offers (bounds,
// fields) and how the user wants it shown (field, component, presentation,
// colouring switch, colour map, range, log scale, arrows, edges, opacities,
// the threshold filter, representation, layers, the symmetry expansion and
// its plane pick). The render intent is computed from it.
import { makeAutoObservable } from "mobx";
import { DEFAULT_COLOR_MAP, colorMapChoice } from "../viewer/colorMapChoices";
import { needsMagneticRule, symmetrySigns, type MagneticRule, type SymmetrySigns } from "../viewer/displayRules";
import { informativeFields, shownDataRange, type FieldDescriptor, type FieldLocation } from "../viewer/fieldDescriptors";
import { GLYPH_COUNT_DEFAULT } from "../viewer/glyphRequest";

export interface RenderLayers {
  surface: boolean;
  meshEdges: boolean;
  points: boolean;
  volumes: boolean;
  outline: boolean;
  featureEdges: boolean;
  boundaryHighlights: boolean;
  scalarField: boolean;
  contourLines: boolean;
}

export const DEFAULT_RENDER_LAYERS: RenderLayers = {
  surface: true,
  meshEdges: true,
  points: false,
  volumes: false,
  outline: false,
  featureEdges: false,
  boundaryHighlights: true,
  scalarField: false,
  contourLines: false,
};

export type EdgeStyleChoice = "all" | "boundary" | "feature" | "none";

export type FieldPresentation = "cloud" | "arrows" | "combined";

/** The user's arrow settings (the field is always the selected one). */
export interface GlyphDisplay {
  maxCount: number;
  scale: number;
  lengthMode: "uniform" | "magnitude";
  magnitudeWeightedDensity: boolean;
}

export const DEFAULT_GLYPH: GlyphDisplay = { maxCount: GLYPH_COUNT_DEFAULT, scale: 1, lengthMode: "uniform", magnitudeWeightedDensity: false };

/** Edges over a result: mesh edges hidden, model boundaries shown, at 20 % until the user changes them. */
export interface ResultEdges {
  boundary: boolean;
  mesh: boolean;
  opacity: number;
}

export const DEFAULT_RESULT_EDGES: ResultEdges = { boundary: true, mesh: false, opacity: 0.2 };

/** The threshold entry of the filter pipeline. */
export interface ThresholdFilter {
  type: "threshold";
  id: "field-view-threshold";
  field: string;
  min: number;
  max: number;
  invert: boolean;
  volume?: boolean;
  boundary?: "cells" | "interpolated";
  reference?: "hidden" | "shell";
  pointRule?: "intersects" | "all";
  plane?: { kind: "slice" | "clip"; axis: number; position: number } | null;
}

export interface FilterPipeline {
  filters: { type: string; id: string; [key: string]: unknown }[];
  activeIndex: number;
}

export type ThresholdStatus = "" | "updating" | "ready" | "empty" | "failed";

/** The deformation display of a displacement result: the scale mode, the user's factor, the undeformed outline and the deformed surface's opacity. */
export interface ResultDeformation {
  enabled: boolean;
  mode: "auto" | "manual";
  factor: number;
  reference: boolean;
  opacity: number;
}

export const DEFAULT_DEFORMATION: ResultDeformation = { enabled: false, mode: "auto", factor: 1, reference: true, opacity: 0.72 };

/** The symmetry expansion: a half model mirrored across a plane picked on its cut face. */
export interface SymmetrySettings {
  enabled: boolean;
  plane: { origin: [number, number, number]; normal: [number, number, number] } | null;
  showPlane: boolean;
  magneticRule: MagneticRule | null;
}

/** Picking the plane, then previewing the whole before it is confirmed; null outside a pick. */
export type SymmetryPhase = "picking" | "preview" | null;

export const DEFAULT_SYMMETRY: SymmetrySettings = { enabled: false, plane: null, showPlane: false, magneticRule: null };

const finite3 = (v: readonly number[]) => v.length >= 3 && v.slice(0, 3).every(Number.isFinite);

/** The opacity of the surface under arrows shown alone. */
export const DEFAULT_REFERENCE_OPACITY = 0.12;

export class ResultDisplayState {
  hasData = false;
  dataBounds: number[] | null = null;
  availableFields: FieldDescriptor[] = [];
  selectedFieldKey: { arrayName: string; location: FieldLocation } | null = null;
  /** The user's colouring switch. */
  scalarColoring = true;
  colormapId = DEFAULT_COLOR_MAP;
  logScale = false;
  smoothCellScalars = false;
  resultFieldComponent = -1;
  manualColorRange: [number, number] | null = null;
  representation: "surface" | "wireframe" | "points" = "surface";
  opacity = 1;
  edgeStyle: EdgeStyleChoice = "all";
  renderLayers: RenderLayers = { ...DEFAULT_RENDER_LAYERS };
  renderLayersTouched = new Set<keyof RenderLayers>();
  resultFieldPresentation: FieldPresentation = "combined";
  glyph: GlyphDisplay = { ...DEFAULT_GLYPH };
  resultReferenceOpacity = DEFAULT_REFERENCE_OPACITY;
  /** The see-through domains of a 3-D result (air, vacuum): 0 hides them. */
  resultAirOpacity = 0;
  resultEdges: ResultEdges = { ...DEFAULT_RESULT_EDGES };
  pipeline: FilterPipeline = { filters: [], activeIndex: -1 };
  thresholdStatus: ThresholdStatus = "";
  resultDeformation: ResultDeformation = { ...DEFAULT_DEFORMATION };
  symmetry: SymmetrySettings = { ...DEFAULT_SYMMETRY };
  symmetryPhase: SymmetryPhase = null;
  /** The settings a pick started from, restored when it is cancelled. */
  symmetryBeforePick: SymmetrySettings | null = null;
  /** The result the symmetry settings belong to, and the settings kept for the others. */
  symmetryContext = "";
  symmetryViews = new Map<string, SymmetrySettings>();

  constructor() {
    makeAutoObservable(this, { dataBounds: false }, { autoBind: true });
  }

  get fields(): FieldDescriptor[] {
    return informativeFields(this.availableFields);
  }

  get selectedField(): FieldDescriptor | null {
    const key = this.selectedFieldKey;
    if (!key) return null;
    return this.fields.find((f) => f.arrayName === key.arrayName && f.location === key.location) ?? null;
  }

  /** The selected field's range (of the chosen component for a vector); a uniform field's noise collapses to its value. */
  get dataRange(): [number, number] {
    const field = this.selectedField;
    const component = field?.dataType === "vector" ? this.resultFieldComponent : -1;
    const range = component >= 0 ? (field?.componentRanges?.[component] ?? field?.range) : field?.range;
    return range ? shownDataRange(range[0], range[1]) : [0, 1];
  }

  /** Log scale as drawn: only on a positive, non-empty colour range. */
  get logScaleShown(): boolean {
    const [lo, hi] = this.colorRange;
    return this.logScale && lo > 0 && hi > lo;
  }

  /** The threshold entry of the pipeline, when there is one. */
  get thresholdFilter(): ThresholdFilter | null {
    return (this.pipeline.filters.find((f) => f.type === "threshold") as ThresholdFilter | undefined) ?? null;
  }

  /** Arrows are drawn: a 3-component field, colouring on, a presentation other than "cloud". */
  get arrowsShown(): boolean {
    const field = this.selectedField;
    return this.scalarColoringShown && field?.dataType === "vector" && field.components === 3 && this.resultFieldPresentation !== "cloud";
  }

  get colorRange(): [number, number] {
    return this.manualColorRange ?? this.dataRange;
  }

  /** Scalar colouring applies: the user's switch with an informative field selected. */
  get scalarColoringShown(): boolean {
    return this.scalarColoring && this.selectedField !== null;
  }

  /** The selected field is an electromagnetic one and no magnetic rule is chosen: it cannot be mirrored yet. */
  get symmetryNeedsMagneticRule(): boolean {
    const field = this.selectedField;
    return !!field && needsMagneticRule(field.arrayName) && !this.symmetry.magneticRule;
  }

  /**
   * The reflection drawn: while enabled or previewed, with a plane, and a
   * magnetic rule where the field needs one. A pick sees the half model alone,
   * whose cut face the mirror would cover.
   */
  get shownReflection(): SymmetrySigns | null {
    const s = this.symmetry;
    const phase = this.symmetryPhase;
    if (phase === "picking" || !(s.enabled || phase === "preview") || this.symmetryNeedsMagneticRule) return null;
    return symmetrySigns({ ...s, enabled: true });
  }

  /** Changes some symmetry settings; a plane with a bound that is not finite is refused. */
  updateSymmetry(change: Partial<SymmetrySettings>): void {
    const next = { ...this.symmetry, ...change };
    if (next.plane && !(finite3(next.plane.origin) && finite3(next.plane.normal))) return;
    this.symmetry = next;
  }

  /**
   * Another result is shown: a running pick ends, the settings are kept
   * under the old result and those of the new one (else the defaults) come
   * back. The empty context (no result) keeps nothing.
   */
  setSymmetryContext(context: string): void {
    if (context === this.symmetryContext) return;
    this.cancelSymmetry();
    if (this.symmetryContext) this.symmetryViews.set(this.symmetryContext, { ...this.symmetry });
    this.symmetryContext = context;
    this.symmetry = { ...(this.symmetryViews.get(context) ?? DEFAULT_SYMMETRY) };
  }

  beginSymmetryPick(): void {
    if (this.symmetryPhase === null) this.symmetryBeforePick = { ...this.symmetry };
    this.symmetryPhase = "picking";
  }

  /** A picked cut face (a point on it and its normal) becomes the plane and is previewed; a zero normal is refused. */
  pickSymmetryPlane(origin: readonly number[], normal: readonly number[]): boolean {
    if (this.symmetryPhase !== "picking" || !finite3(origin) || !finite3(normal) || Math.hypot(normal[0], normal[1], normal[2]) < 1e-12) return false;
    this.symmetry = { ...this.symmetry, plane: { origin: [origin[0], origin[1], origin[2]], normal: [normal[0], normal[1], normal[2]] } };
    this.symmetryPhase = "preview";
    return true;
  }

  /** The previewed whole is kept: the expansion is on. Refused while a magnetic rule is needed. */
  confirmSymmetry(): void {
    if (this.symmetryPhase !== "preview" || this.symmetryNeedsMagneticRule) return;
    this.symmetry = { ...this.symmetry, enabled: true };
    this.symmetryPhase = null;
    this.symmetryBeforePick = null;
  }

  /** Ends a pick or preview with the settings it started from. */
  cancelSymmetry(): void {
    if (this.symmetryPhase === null) return;
    this.symmetry = this.symmetryBeforePick ?? { ...this.symmetry };
    this.symmetryPhase = null;
    this.symmetryBeforePick = null;
  }

  setData(hasData: boolean, bounds: number[] | null): void {
    this.hasData = hasData;
    this.dataBounds = bounds;
  }

  /** New fields: the remembered field is kept when it is still there, else the first usable one is taken. */
  setAvailableFields(fields: FieldDescriptor[], preferred?: { name: string | null; association: string | null }): void {
    this.availableFields = fields;
    const usable = this.fields;
    const key = this.selectedFieldKey;
    if (key && usable.some((f) => f.arrayName === key.arrayName && f.location === key.location)) return;
    const wanted = preferred?.name?.trim().toLowerCase();
    const byName = wanted
      ? usable.find((f) => [f.name, f.arrayName, f.arrayName.replace(/^Mag_/, "")].some((n) => n.toLowerCase() === wanted) && (!preferred?.association || f.location === preferred.association))
      : undefined;
    const next = byName ?? usable[0] ?? null;
    this.selectedFieldKey = next ? { arrayName: next.arrayName, location: next.location } : null;
    this.manualColorRange = null;
  }

  selectField(arrayName: string, location: FieldLocation): void {
    if (this.selectedFieldKey?.arrayName !== arrayName || this.selectedFieldKey?.location !== location) {
      this.resultFieldComponent = -1;
      this.logScale = false;
      this.manualColorRange = null;
      this.resultDeformation = { ...DEFAULT_DEFORMATION };
    }
    this.selectedFieldKey = { arrayName, location };
  }

  /** −1 for the magnitude, 0..2 for X, Y, Z; each component has its own colour range. */
  setResultFieldComponent(component: number): void {
    if (![-1, 0, 1, 2].includes(component) || component === this.resultFieldComponent) return;
    this.resultFieldComponent = component;
    this.manualColorRange = null;
    this.logScale = false;
  }

  setResultFieldPresentation(presentation: FieldPresentation): void {
    if (presentation === "cloud" || presentation === "arrows" || presentation === "combined") this.resultFieldPresentation = presentation;
  }

  /** Changes some arrow settings, keeping the others. */
  setGlyph(change: Partial<GlyphDisplay>): void {
    const next = { ...this.glyph, ...change };
    if (!(Number.isFinite(next.maxCount) && Number.isFinite(next.scale) && next.scale > 0)) return;
    if (next.lengthMode !== "uniform" && next.lengthMode !== "magnitude") return;
    this.glyph = next;
  }

  setResultReferenceOpacity(opacity: number): void {
    if (Number.isFinite(opacity)) this.resultReferenceOpacity = Math.min(1, Math.max(0, opacity));
  }

  setResultAirOpacity(opacity: number): void {
    if (Number.isFinite(opacity)) this.resultAirOpacity = Math.min(1, Math.max(0, opacity));
  }

  setResultEdges(change: Partial<ResultEdges>): void {
    const next = { ...this.resultEdges, ...change };
    if (!Number.isFinite(next.opacity)) return;
    this.resultEdges = { ...next, opacity: Math.min(1, Math.max(0, next.opacity)) };
  }

  setPipeline(pipeline: FilterPipeline): void {
    const count = pipeline.filters.length;
    this.pipeline = { filters: [...pipeline.filters], activeIndex: Math.min(count - 1, Math.max(-1, Math.trunc(pipeline.activeIndex))) };
  }

  /** A factor that is not finite or not above zero is refused; switching the display on shows the field as a cloud. */
  setResultDeformation(change: Partial<ResultDeformation>): void {
    const next = { ...this.resultDeformation, ...change };
    if (!(Number.isFinite(next.factor) && next.factor > 0) || !Number.isFinite(next.opacity)) return;
    if (next.mode !== "auto" && next.mode !== "manual") return;
    if (next.enabled && !this.resultDeformation.enabled) this.resultFieldPresentation = "cloud";
    this.resultDeformation = { ...next, opacity: Math.min(1, Math.max(0, next.opacity)) };
  }

  setThresholdStatus(status: ThresholdStatus): void {
    this.thresholdStatus = status;
  }

  /** Removes the threshold entry; the last remaining filter becomes active. */
  disableResultThreshold(): void {
    const filters = this.pipeline.filters.filter((f) => f.type !== "threshold");
    this.pipeline = { filters, activeIndex: filters.length - 1 };
  }

  /** The threshold over the whole data range again. */
  resetResultThreshold(): void {
    const filter = this.thresholdFilter;
    if (!filter) return;
    const [min, max] = this.dataRange;
    const filters = [...this.pipeline.filters.filter((f) => f.type !== "threshold"), { ...filter, min, max }];
    this.pipeline = { filters, activeIndex: filters.length - 1 };
  }

  setScalarColoring(on: boolean): void {
    this.scalarColoring = on;
  }

  setColormapId(id: string): void {
    if (colorMapChoice(id)) this.colormapId = id;
  }

  /** Log scale is only taken on a positive, non-empty colour range. */
  setLogScale(on: boolean): void {
    const [lo, hi] = this.colorRange;
    this.logScale = on && lo > 0 && hi > lo;
  }

  setSmoothCellScalars(on: boolean): void {
    this.smoothCellScalars = on;
  }

  /**
   * A range with a bound that is not finite, or min above max, is refused;
   * null returns to the data range. Log scale is dropped by a range that is
   * not positive, so the table is never asked for a logarithm of 0.
   */
  setColorRange(range: [number, number] | null): void {
    if (range && (!Number.isFinite(range[0]) || !Number.isFinite(range[1]) || range[0] > range[1])) return;
    this.manualColorRange = range;
    if (!(this.colorRange[0] > 0 && this.colorRange[1] > this.colorRange[0])) this.logScale = false;
  }

  setRepresentation(representation: "surface" | "wireframe" | "points"): void {
    this.representation = representation;
  }

  setOpacity(opacity: number): void {
    if (Number.isFinite(opacity)) this.opacity = Math.min(1, Math.max(0, opacity));
  }

  setRenderLayer(layer: keyof RenderLayers, on: boolean, byUser = true): void {
    this.renderLayers = { ...this.renderLayers, [layer]: on };
    if (byUser) this.renderLayersTouched.add(layer);
  }

  /** No data: no bounds, no fields, an empty pipeline, the scalar-field layer off. */
  clear(): void {
    this.hasData = false;
    this.dataBounds = null;
    this.availableFields = [];
    this.renderLayers = { ...this.renderLayers, scalarField: false };
    this.pipeline = { filters: [], activeIndex: -1 };
    this.thresholdStatus = "";
    this.cancelSymmetry();
  }
}
