// The control record of the result display controls, built from the
// workspace store (every setter forwards to the store's action of the same
// meaning), and the controls' rules: range steps and clamping, log scale's
// availability, the arrow limit, and the threshold entry of the pipeline.
import type {
  FieldPresentation,
  FilterPipeline,
  GlyphDisplay,
  ResultDeformation,
  ResultDisplayState,
  ResultEdges,
  SymmetryPhase,
  SymmetrySettings,
  ThresholdFilter,
  ThresholdStatus,
} from "../stores/resultDisplay";
import { problemTypeEntry } from "../authoring/physicsCatalog";
import { isFlatBounds, symmetryRelation, type DisplacementScale, type SymmetryRelation } from "./displayRules";
import type { FieldDescriptor, FieldLocation } from "./fieldDescriptors";
import { arrowLimit } from "./glyphSamples";

/** The symmetry expansion of a shown result: its settings, the pick's phase and the store's actions. */
export interface SymmetryControl {
  settings: SymmetrySettings;
  phase: SymmetryPhase;
  needsMagneticRule: boolean;
  /** The field whose components the rule's choices name. */
  relation: SymmetryRelation;
  update(change: Partial<SymmetrySettings>): void;
  beginPick(): void;
  confirm(): void;
  cancel(): void;
}

export interface ResultControlRecord {
  hasData: boolean;
  availableFields: FieldDescriptor[];
  selectedField: FieldDescriptor | null;
  selectField(arrayName: string, location: FieldLocation): void;
  scalarColoring: boolean;
  setScalarColoring(on: boolean): void;
  resultFieldPresentation: FieldPresentation;
  setResultFieldPresentation(presentation: FieldPresentation): void;
  resultFieldComponent: number;
  setResultFieldComponent(component: number): void;
  resultReferenceOpacity: number;
  setResultReferenceOpacity(opacity: number): void;
  /** The air shell's opacity; absent for a 2-D result. */
  resultAirOpacity?: number;
  setResultAirOpacity?(opacity: number): void;
  opacity: number;
  setOpacity(opacity: number): void;
  resultEdges: ResultEdges;
  setResultEdges(change: Partial<ResultEdges>): void;
  dataRange: [number, number];
  defaultColorRange: [number, number];
  colorRange: [number, number];
  setColorRange(range: [number, number] | null): void;
  colormapId: string;
  setColormapId(id: string): void;
  logScale: boolean;
  setLogScale(on: boolean): void;
  smoothCellScalars: boolean;
  setSmoothCellScalars(on: boolean): void;
  pipeline: FilterPipeline;
  setPipeline(pipeline: FilterPipeline): void;
  glyph: GlyphDisplay & { field: string | null };
  setGlyph(change: Partial<GlyphDisplay>): void;
  volumeThresholdAvailable: boolean;
  /** The threshold can be switched on: the backend's volume threshold, or the viewport's own over a test file. */
  thresholdAvailable: boolean;
  thresholdStatus: ThresholdStatus;
  dataBounds: number[] | null;
  /** A job result is shown: its displacement field may be shown deformed. */
  offersDeformation: boolean;
  displacementDisplay: DisplacementScale | null;
  deformation: ResultDeformation;
  setDeformation(change: Partial<ResultDeformation>): void;
  /** Present while a 3-D result with data is shown. */
  symmetry: SymmetryControl | null;
}

/** What the record reads of the workspace store. */
export interface ControlStore {
  resultDisplay: ResultDisplayState;
  activeResultArtifactId: string | null;
  displacementDisplay?: DisplacementScale | null;
  /** The viewport's mode and the address of the test file shown, if one is. */
  viewport: { viewportMode: string; testVtkUrl?: string | null };
  /** The study, for its problem type. */
  authoring?: { params?: { model?: { problem_type?: unknown } } | null };
}

export function resultControlRecord(store: ControlStore): ResultControlRecord {
  const d = store.resultDisplay;
  const field = d.selectedField;
  const displacement = store.displacementDisplay ?? null;
  const deforming = !!displacement && d.resultDeformation.enabled && store.viewport.viewportMode === "scalar_result";
  // A test file has no artifact: its threshold is the viewport's own.
  const volume = store.viewport.viewportMode === "scalar_result" && Boolean(store.activeResultArtifactId) && !store.viewport.testVtkUrl;
  return {
    hasData: d.hasData,
    availableFields: d.fields,
    selectedField: field,
    selectField: d.selectField,
    scalarColoring: d.scalarColoringShown,
    setScalarColoring: d.setScalarColoring,
    resultFieldPresentation: d.resultFieldPresentation,
    setResultFieldPresentation: d.setResultFieldPresentation,
    resultFieldComponent: d.resultFieldComponent,
    setResultFieldComponent: d.setResultFieldComponent,
    resultReferenceOpacity: d.resultReferenceOpacity,
    setResultReferenceOpacity: d.setResultReferenceOpacity,
    ...(isFlatBounds(d.dataBounds) ? {} : { resultAirOpacity: d.resultAirOpacity, setResultAirOpacity: d.setResultAirOpacity }),
    // During a deformation the opacity is the deformed surface's.
    opacity: deforming ? d.resultDeformation.opacity : d.opacity,
    setOpacity: deforming ? (opacity: number) => d.setResultDeformation({ opacity }) : d.setOpacity,
    resultEdges: d.resultEdges,
    setResultEdges: d.setResultEdges,
    dataRange: d.dataRange,
    defaultColorRange: d.dataRange,
    colorRange: d.colorRange,
    setColorRange: d.setColorRange,
    colormapId: d.colormapId,
    setColormapId: d.setColormapId,
    logScale: d.logScaleShown,
    setLogScale: d.setLogScale,
    smoothCellScalars: d.smoothCellScalars,
    setSmoothCellScalars: d.setSmoothCellScalars,
    pipeline: d.pipeline,
    setPipeline: d.setPipeline,
    glyph: { ...d.glyph, maxCount: arrowLimit(d.glyph.maxCount), field: field?.arrayName ?? null },
    setGlyph: d.setGlyph,
    volumeThresholdAvailable: volume,
    thresholdAvailable: volume || (store.viewport.viewportMode === "scalar_result" && Boolean(store.viewport.testVtkUrl)),
    thresholdStatus: d.thresholdStatus,
    dataBounds: d.dataBounds,
    offersDeformation: store.viewport.viewportMode === "scalar_result",
    displacementDisplay: displacement,
    deformation: d.resultDeformation,
    setDeformation: d.setResultDeformation,
    // A 2-D result has no cut face to click: the pick takes faces.
    symmetry:
      d.hasData && store.viewport.viewportMode === "scalar_result" && !isFlatBounds(d.dataBounds)
        ? {
            settings: d.symmetry,
            phase: d.symmetryPhase,
            needsMagneticRule: d.symmetryNeedsMagneticRule,
            relation: symmetryRelation(problemTypeEntry(String(store.authoring?.params?.model?.problem_type ?? ""))?.family ?? null, field?.arrayName ?? null),
            update: d.updateSymmetry,
            beginPick: d.beginSymmetryPick,
            confirm: d.confirmSymmetry,
            cancel: d.cancelSymmetry,
          }
        : null,
  };
}

// --- deformation -------------------------------------------------------------------

/** The ends of the factor slider: A = min(1, auto / 10) and S = max(10, auto × 10). */
function factorSpan(autoFactor: number): [number, number] {
  return [Math.min(1, autoFactor / 10), Math.max(10, autoFactor * 10)];
}

/** The slider position (0..100) of a factor on the logarithmic scale between A and S. */
export function factorPosition(factor: number, autoFactor: number): number {
  const [a, s] = factorSpan(autoFactor);
  const position = (100 * Math.log10(factor / a)) / Math.log10(s / a);
  return Number.isFinite(position) ? Math.min(100, Math.max(0, position)) : 0;
}

/** The factor at a slider position, to 4 significant digits. */
export function factorAt(position: number, autoFactor: number): number {
  const [a, s] = factorSpan(autoFactor);
  return Number((a * 10 ** ((Math.log10(s / a) * position) / 100)).toPrecision(4));
}

// --- range -------------------------------------------------------------------------

/** The slider's step: 1/200 of the data range. */
export const rangeStep = ([min, max]: [number, number]) => (max - min) / 200;

/**
 * A typed bound, clamped to the data range and kept one step from the other
 * bound (below the upper one for the lower bound, above the lower one for
 * the upper bound). A value that is not a number keeps the current range.
 */
export function clampRangeBound(which: "min" | "max", value: number, current: [number, number], data: [number, number]): [number, number] {
  if (!Number.isFinite(value)) return current;
  const step = rangeStep(data);
  if (which === "min") return [Math.min(Math.max(value, data[0]), current[1] - step), current[1]];
  return [current[0], Math.max(Math.min(value, data[1]), current[0] + step)];
}

/** Log scale can be switched on: a positive, non-empty colour range. */
export const logScaleAvailable = ([min, max]: [number, number]) => min > 0 && max > min;

// --- threshold ---------------------------------------------------------------------

export const THRESHOLD_ID = "field-view-threshold";

/** A new threshold for the field over a range; a volume threshold (of the backend) when one is available. */
export function newThreshold(field: Pick<FieldDescriptor, "arrayName">, range: [number, number], volume: boolean): ThresholdFilter {
  const filter: ThresholdFilter = { type: "threshold", id: THRESHOLD_ID, field: field.arrayName, min: range[0], max: range[1], invert: false };
  return volume ? { ...filter, volume: true, boundary: "cells", reference: "hidden", pointRule: "intersects" } : filter;
}

/** The pipeline with the filter replacing any threshold, last and active. */
export function withThreshold(pipeline: FilterPipeline, filter: ThresholdFilter): FilterPipeline {
  const filters = [...pipeline.filters.filter((f) => f.type !== "threshold"), filter as unknown as FilterPipeline["filters"][number]];
  return { filters, activeIndex: filters.length - 1 };
}

/** The pipeline without its threshold; the last remaining filter becomes active (−1 for none). */
export function withoutThreshold(pipeline: FilterPipeline): FilterPipeline {
  const filters = pipeline.filters.filter((f) => f.type !== "threshold");
  return { filters, activeIndex: filters.length - 1 };
}

/** A changed copy of the threshold; a cell field always uses whole cells. */
export function changedThreshold(filter: ThresholdFilter, change: Partial<ThresholdFilter>, location: FieldLocation): ThresholdFilter {
  const next = { ...filter, ...change };
  if (next.volume && location === "cell") next.boundary = "cells";
  return next;
}

/** What a volume threshold asks of the backend (its query parameter "spec"). */
export interface ThresholdSpec {
  field: string;
  association: FieldLocation;
  component: number;
  min: number;
  max: number;
  invert: boolean;
  boundary: "cells" | "interpolated";
  point_rule: "intersects" | "all";
  plane?: ThresholdFilter["plane"];
}

/** A vector's magnitude array "Mag_B" is sent as "B" with the chosen component (−1 for the magnitude). */
export function thresholdSpec(filter: ThresholdFilter, field: Pick<FieldDescriptor, "arrayName" | "location" | "dataType">, component: number): ThresholdSpec {
  const name = filter.field.startsWith("Mag_") ? filter.field.slice(4) : filter.field;
  const spec: ThresholdSpec = {
    field: name,
    association: field.location,
    component: field.dataType === "vector" ? component : -1,
    min: filter.min,
    max: filter.max,
    invert: filter.invert,
    boundary: field.location === "point" ? (filter.boundary ?? "cells") : "cells",
    point_rule: filter.pointRule ?? "intersects",
  };
  if (filter.plane) spec.plane = filter.plane;
  return spec;
}

/** The address of the artifact's threshold representation for a threshold request. */
export function thresholdUrl(artifactId: string, spec: ThresholdSpec): string {
  return `/api/artifacts/${encodeURIComponent(artifactId)}/representations/threshold-vtp?spec=${encodeURIComponent(JSON.stringify(spec))}`;
}

/**
 * The volume threshold to fetch: a volume threshold entry, a selected field
 * and a job result with an artifact; else none.
 */
export function volumeThresholdRequest(
  display: Pick<ResultDisplayState, "thresholdFilter" | "selectedField" | "resultFieldComponent">,
  source: { kind: string; mode?: string; artifactId?: string | null },
): { url: string; reference: "hidden" | "shell" } | null {
  const filter = display.thresholdFilter;
  const field = display.selectedField;
  if (!filter?.volume || !field || source.kind !== "job_result" || source.mode !== "scalar_result" || !source.artifactId) return null;
  return { url: thresholdUrl(source.artifactId, thresholdSpec(filter, field, display.resultFieldComponent)), reference: filter.reference ?? "hidden" };
}
