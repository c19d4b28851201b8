// What the project viewport shows and how it is picked: its mode, the
// selected and hovered entities, the pick session, the mesh-region marks and
// the derived views' sketches and picks drawn over it.
import type { Json } from "../authoring/commandEngine";
import type { NamedRegionPreview, PickSession, PickTarget, RegionIsolation, RegionMark, SelectionMode } from "../authoring/pickScopes";
import type { SeedGeometry, Vec3 } from "../authoring/seedSketch";
import type { SeedPreview } from "../viewer/seedPreview";
import type { ViewportInteractionState } from "./viewportInteraction";

export interface ViewportState {
  viewportMode: "mesh_preview" | "scalar_result" | "postprocess_result";
  testVtkPath: string | null;
  testVtkLoadVersion: number;
  geometryPreviewPreferred: boolean;
  previewMeshGenerationId: string | null;
  selectedEntity: Json;
  hoveredEntity: Json;
  viewportPickSession: PickSession | null;
  viewportInteractionMode: "model" | "scope";
  /** The selection mode of model mode, kept while a session runs. */
  modelSelectionMode: SelectionMode | null;
  /** Browse-selected mesh entities ("mesh-domain:3"); picks without a target change them. */
  meshBrowseSelection: string[];
  /** The active scope editor's selection filter: its dimension, the dimensions it offers and its change callback. */
  viewportPickerControls: { dimension: number; availableDimensions: number[]; onChange: (dimension: number) => void } | null;
  // The mesh-region list's marks in the viewport, each on the mesh it names: the hovered rows, the
  // regions to frame (a new serial frames again), the isolation, the see-through view of the list's
  // selection, and the region groups the drawn preview holds.
  meshRegionHover: RegionMark | null;
  meshRegionFocus: (RegionMark & { serial: number }) | null;
  meshRegionIsolation: RegionIsolation | null;
  meshRegionTransparentView: { sourceKey: string } | null;
  meshRegionPreviewGroups: { sourceKey: string; groups: ReadonlySet<string> } | null;
  /** The collection previewed in the viewport: the item showing it, the mesh, the collection and its visible regions. */
  meshNamedRegionPreview: NamedRegionPreview | null;
  overlayPresentations: Map<string, Json>;
  /** What each drawn overlay shows (its fields, the coloured one and its range), by overlay key. */
  overlayDisplayData: Map<string, Json>;
  /** The slice or clip plane being edited in a derived view's draft, with the data bounds. */
  derivedViewPlanePreview: { kind: "slice" | "clip"; origin: number[]; normal: number[]; bounds: number[] | null } | null;
  /** The exploded view of the project mesh: the amount (0 off … 1) and the axis. */
  meshExplodeView: { amount: number; axis: 0 | 1 | 2 } | null;
  // Derived-view sketches and derived-value picks (held by reference)
  derivedViewSeedSketchSession: { phase: "center" | "size"; start: SeedGeometry; geometry: SeedGeometry } | null;
  derivedViewSeedSketchResult: { status: "preview" | "complete" | "cancel"; geometry: SeedGeometry } | null;
  derivedValuePointPickTarget: Json;
  derivedValuePointPickResult: { target: Json; position: Vec3 } | null;
  derivedValueRegionPickSession: { jobId: string; scopeKind: string; ids: number[] } | null;
  derivedValueRegionPickResult: { jobId: string; scopeKind: string; ids: number[] } | null;
  /** The seeds of a streamline being edited, drawn in the viewport. */
  derivedViewSeedPreview: SeedPreview | null;
  /** A selected derived value's region in the field's colours with the rest plain ("focus"), or the whole model coloured ("all"). */
  derivedValueDisplayMode: "focus" | "all";
}

/** The ViewportState members and the calls on them that operations elsewhere use. */
export interface ViewportStore extends ViewportState {
  readonly viewportInteraction: ViewportInteractionState;
  readonly meshRegionSourceKey: string;
  readonly effectiveHiddenMeshGroups: Set<string>;
  setViewportPickTarget(target: PickTarget): boolean;
  finishViewportPicking(): void;
  clearViewportPickSession(): void;
  activateProjectMeshPreview(): void;
}

export function initialViewportState(): ViewportState {
  return {
    viewportMode: "mesh_preview",
    testVtkPath: null,
    testVtkLoadVersion: 0,
    geometryPreviewPreferred: false,
    previewMeshGenerationId: null,
    selectedEntity: null,
    hoveredEntity: null,
    viewportPickSession: null,
    viewportInteractionMode: "model",
    modelSelectionMode: null,
    meshBrowseSelection: [],
    viewportPickerControls: null,
    meshRegionHover: null,
    meshRegionFocus: null,
    meshRegionIsolation: null,
    meshRegionTransparentView: null,
    meshRegionPreviewGroups: null,
    meshNamedRegionPreview: null,
    overlayPresentations: new Map<string, Json>(),
    overlayDisplayData: new Map<string, Json>(),
    derivedViewPlanePreview: null,
    meshExplodeView: null,
    derivedViewSeedSketchSession: null,
    derivedViewSeedSketchResult: null,
    derivedValuePointPickTarget: null,
    derivedValuePointPickResult: null,
    derivedValueRegionPickSession: null,
    derivedValueRegionPickResult: null,
    derivedViewSeedPreview: null,
    derivedValueDisplayMode: "focus",
  };
}
