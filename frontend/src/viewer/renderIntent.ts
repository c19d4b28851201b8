// The render intent: a plain description of what the viewport shows, computed
// from the result display whenever one of its values changes.
import type { FilterPipeline, ResultDisplayState, RenderLayers, ThresholdFilter } from "../stores/resultDisplay";
import type { DisplacementScale, SymmetrySigns } from "./displayRules";
import type { SceneSource } from "./resourceLoader";
import { DEFAULT_COLOR_MAP } from "./colorMapChoices";
import { FOCUS_CONTEXT_COLOR, type DerivedFocus } from "./derivedFocus";
import { MAGNITUDE_PREFIX } from "./fieldDescriptors";
import { vectorGlyphRequest, vectorRepresentationSource, type VectorGlyphRequest } from "./glyphRequest";
import { SEE_THROUGH } from "./meshRegionView";
import { transparentRegions, type ResultMaterial, type TransparentRegion } from "./transparentRegions";

export type Coloring =
  | { kind: "none"; color?: [number, number, number] }
  | {
      kind: "scalar";
      arrayName: string;
      association: "point" | "cell";
      range: [number, number];
      colormap: string;
      logScale: boolean;
      smoothCellScalars: boolean;
      component: number;
      surfaceEnabled?: boolean;
      /** The region kept in the field's colours; the other cells are drawn in `contextColor`. */
      focus?: DerivedFocus & { contextColor: [number, number, number] };
      /** Domains drawn see-through in their own colour (the air shell) instead of in the field's colours. */
      transparentRegions?: TransparentRegion[];
    };

export interface RenderIntent {
  source: SceneSource;
  representation: "surface" | "wireframe" | "points";
  opacity: number;
  edgeStyle: "all" | "boundary" | "feature" | "none";
  edgeAppearance?: { color: [number, number, number]; opacity: number };
  layers: RenderLayers;
  coloring: Coloring;
  picking: { mode: "none" };
  filters: FilterPipeline | null;
  deformation: DeformationIntent | null;
  explosion: ExplosionIntent | null;
  /** The mirror image drawn with the (filtered) data, across the symmetry plane. */
  reflection: SymmetrySigns | null;
  glyph: GlyphIntent | null;
  authoringVector: null;
  locations: [number, number, number][];
  hiddenCells: number[];
}

/** The displacement field shown deformed by scale × its value, the undeformed outline with it or not. */
export interface DeformationIntent {
  field: string;
  scale: number;
  reference: boolean;
  contextOpacity: number;
}

/** The mesh domains pulled apart along an axis (the groups are the loaded data's domains, resolved by the adapter). */
export interface ExplosionIntent {
  amount: number;
  axis: 0 | 1 | 2;
  hiddenGroups: string[];
}

/** What the intent needs beyond the result display: the displacement display of the shown result, the mesh explosion and a derived value's focus. */
export interface SceneExtras {
  displacement?: DisplacementScale | null;
  explosion?: ExplosionIntent | null;
  focus?: DerivedFocus | null;
  /** The project mesh seen through: its selected regions are highlighted over a faint context. */
  seeThrough?: boolean;
  /** The materials of the shown result's set, with their domains. */
  materials?: readonly ResultMaterial[] | null;
}

/** The result under the derived views of the post-processing scene. */
export const POSTPROCESS_SCENE_OPACITY = 0.1;

/** Cells without a displacement, around the deformed ones. */
export const DEFORMATION_CONTEXT_OPACITY = 0.08;

export interface GlyphIntent extends Omit<VectorGlyphRequest, "filter"> {
  association: "point" | "cell";
  filter?: ThresholdFilter;
}

/** The colour of the surface under arrows shown alone. */
export const ARROW_REFERENCE_COLOR: [number, number, number] = [0.65, 0.68, 0.71];

const isScalarResult = (source: SceneSource) => source.kind === "job_result" && source.mode === "scalar_result";

/** The vector representation the arrows are drawn from: of the shown result's artifact, for the selected 3-component field. */
export function glyphSource(display: ResultDisplayState, source: SceneSource) {
  if (!display.arrowsShown) return null;
  return vectorRepresentationSource({ kind: source.kind, mode: source.mode, artifactId: source.artifactId }, display.selectedField, true, display.smoothCellScalars);
}

/** The arrows: none without a representation, or while a volume threshold is not ready. */
export function glyphIntent(display: ResultDisplayState, source: SceneSource): GlyphIntent | null {
  const field = display.selectedField;
  const representation = glyphSource(display, source);
  const threshold = display.thresholdFilter;
  if (!field || !representation || (threshold?.volume && display.thresholdStatus !== "ready")) return null;
  const request = vectorGlyphRequest(field, true, {
    sourceKey: representation.key,
    smoothCellScalars: display.smoothCellScalars,
    magnitudeWeightedDensity: display.glyph.magnitudeWeightedDensity,
    scale: display.glyph.scale,
    maxCount: display.glyph.maxCount,
    lengthMode: display.glyph.lengthMode,
    component: display.resultFieldComponent,
  });
  if (!request) return null;
  const plain = field.arrayName.startsWith(MAGNITUDE_PREFIX) ? field.arrayName.slice(MAGNITUDE_PREFIX.length) : field.arrayName;
  // The request was made without a filter; the threshold entry goes on as it stands.
  const settings: Omit<VectorGlyphRequest, "filter"> = request;
  return { ...settings, field: plain, association: field.location, ...(threshold?.volume ? { filter: threshold } : {}) };
}

/** Scalar colouring: the user's switch, the scalar-field layer and a selected field; else none. A focus keeps its region in colour. */
export function scalarColoring(display: ResultDisplayState, allowsScalarField: boolean, focus: DerivedFocus | null = null): Coloring {
  const field = display.selectedField;
  if (!allowsScalarField || !display.scalarColoring || !display.renderLayers.scalarField || !field) return { kind: "none" };
  return {
    kind: "scalar",
    arrayName: field.arrayName,
    association: field.location,
    range: display.colorRange,
    colormap: display.colormapId || DEFAULT_COLOR_MAP,
    logScale: display.logScaleShown,
    smoothCellScalars: display.smoothCellScalars,
    component: field.dataType === "vector" ? display.resultFieldComponent : -1,
    // Arrows alone: the surface stays as a faint grey reference.
    surfaceEnabled: !(display.arrowsShown && display.resultFieldPresentation === "arrows"),
    ...(focus ? { focus: { ...focus, contextColor: FOCUS_CONTEXT_COLOR } } : {}),
  };
}

/**
 * The deformation to draw: a job result in scalar-result mode with data and
 * a displacement display, the display switched on; the scale is the
 * automatic or the user's factor times the field's unit scale.
 */
export function deformationIntent(display: ResultDisplayState, source: SceneSource, displacement: DisplacementScale | null | undefined): DeformationIntent | null {
  const deformation = display.resultDeformation;
  if (!isScalarResult(source) || !display.hasData || !displacement || !deformation.enabled) return null;
  const factor = deformation.mode === "auto" ? displacement.autoFactor : deformation.factor;
  const scale = factor * displacement.unitScale;
  if (!Number.isFinite(scale)) return null;
  return { field: displacement.field, scale, reference: deformation.reference, contextOpacity: DEFORMATION_CONTEXT_OPACITY };
}

/** The store's pipeline when it holds a filter, else none. */
export const activePipeline = (display: ResultDisplayState): FilterPipeline | null => (display.pipeline.filters.length > 0 ? display.pipeline : null);

/** The scalar colouring with the result's see-through regions at the user's air opacity, when it has any. */
function withAirShell(coloring: Coloring, display: ResultDisplayState, materials: SceneExtras["materials"]): Coloring {
  if (coloring.kind !== "scalar") return coloring;
  const regions = transparentRegions(materials, display.resultAirOpacity, { bounds: display.dataBounds, threshold: display.thresholdFilter });
  return regions.length > 0 ? { ...coloring, transparentRegions: regions } : coloring;
}

export function buildRenderIntent(display: ResultDisplayState, source: SceneSource, extras: SceneExtras = {}): RenderIntent {
  const scalarResult = isScalarResult(source);
  const coloring = withAirShell(scalarColoring(display, scalarResult, extras.focus ?? null), display, extras.materials);
  const arrowsAlone = coloring.kind === "scalar" && coloring.surfaceEnabled === false;
  const edges = display.resultEdges;
  const deformation = deformationIntent(display, source, extras.displacement);
  const explosion = extras.explosion && extras.explosion.amount > 0 ? extras.explosion : null;
  // The post-processing scene draws the result faint, as a surface without mesh edges unless the user asked for them.
  const postprocess = source.kind === "job_result" && source.mode === "postprocess_result";
  const layers = { ...display.renderLayers, ...(postprocess && !display.renderLayersTouched.has("meshEdges") ? { meshEdges: false } : {}) };
  if (extras.seeThrough) {
    const off = Object.fromEntries(Object.keys(layers).map((k) => [k, false])) as unknown as RenderLayers;
    return {
      source,
      representation: "surface",
      opacity: SEE_THROUGH.opacity,
      edgeStyle: "feature",
      edgeAppearance: { color: SEE_THROUGH.edgeColor, opacity: SEE_THROUGH.edgeOpacity },
      layers: { ...off, surface: true, meshEdges: true },
      coloring: { kind: "none", color: SEE_THROUGH.color },
      picking: { mode: "none" },
      filters: activePipeline(display),
      deformation: null,
      explosion,
      reflection: null,
      glyph: null,
      authoringVector: null,
      locations: [],
      hiddenCells: [],
    };
  }
  return {
    source,
    representation: postprocess ? "surface" : display.representation,
    opacity: postprocess ? POSTPROCESS_SCENE_OPACITY : arrowsAlone ? display.resultReferenceOpacity : deformation ? display.resultDeformation.opacity : display.opacity,
    edgeStyle: display.edgeStyle,
    // Over a result, the mesh edges and model boundaries are the result's own edge settings.
    edgeAppearance: scalarResult ? { color: [0, 0, 0], opacity: edges.opacity } : undefined,
    layers: scalarResult ? { ...display.renderLayers, meshEdges: edges.mesh, outline: edges.boundary } : layers,
    coloring,
    picking: { mode: "none" },
    filters: activePipeline(display),
    deformation,
    explosion,
    reflection: scalarResult ? display.shownReflection : null,
    glyph: coloring.kind === "scalar" ? glyphIntent(display, source) : null,
    authoringVector: null,
    locations: [],
    hiddenCells: [],
  };
}
