// The render intent: a plain description of what the viewport shows, computed
// from the result display whenever one of its values changes.
import type { ResultDisplayState, RenderLayers } from "../stores/resultDisplay";
import type { SceneSource } from "./resourceLoader";
import { DEFAULT_COLOR_MAP } from "./colorMapChoices";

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
  filters: null;
  deformation: null;
  explosion: null;
  reflection: null;
  glyph: null;
  authoringVector: null;
  locations: [number, number, number][];
  hiddenCells: number[];
}

/** The default opacity of mesh edges over a coloured result. */
export const RESULT_EDGE_OPACITY = 0.2;

/** Scalar colouring: the user's switch, the scalar-field layer and a selected field; else none. */
export function scalarColoring(display: ResultDisplayState, allowsScalarField: boolean): Coloring {
  const field = display.selectedField;
  if (!allowsScalarField || !display.scalarColoring || !display.renderLayers.scalarField || !field) return { kind: "none" };
  return {
    kind: "scalar",
    arrayName: field.arrayName,
    association: field.location,
    range: display.colorRange,
    colormap: display.colormapId || DEFAULT_COLOR_MAP,
    logScale: display.logScale,
    smoothCellScalars: display.smoothCellScalars,
    component: field.dataType === "vector" ? display.resultFieldComponent : -1,
  };
}

export function buildRenderIntent(display: ResultDisplayState, source: SceneSource): RenderIntent {
  const scalarResult = source.kind !== "empty" && source.mode === "scalar_result";
  return {
    source,
    representation: display.representation,
    opacity: display.opacity,
    edgeStyle: display.edgeStyle,
    edgeAppearance: scalarResult ? { color: [0, 0, 0], opacity: RESULT_EDGE_OPACITY } : undefined,
    layers: { ...display.renderLayers },
    coloring: scalarColoring(display, scalarResult),
    picking: { mode: "none" },
    filters: null,
    deformation: null,
    explosion: null,
    reflection: null,
    glyph: null,
    authoringVector: null,
    locations: [],
    hiddenCells: [],
  };
}
