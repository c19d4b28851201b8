// What the project viewport shows and how it is picked: its mode, the
// selected and hovered entities, the pick session, the mesh-region marks and
// the derived views' sketches and picks drawn over it. Picks that change the
// authoring document or read the mesh go through the project store.
import { makeAutoObservable, observable } from "mobx";
import { localPreviewUrl } from "../api/client";
import type { Json } from "../authoring/commandEngine";
import type { NamedRegionPreview, PickSession, PickTarget, RegionIsolation, RegionMark, SelectionMode } from "../authoring/pickScopes";
import { sizeSeedFromPoint, unit, type SeedGeometry, type Vec3 } from "../authoring/seedSketch";
import type { SeedPreview } from "../viewer/seedPreview";
import { ViewportInteractionState } from "./viewportInteraction";

/** The viewport area and the calls of the project store on it that operations elsewhere use. */
export interface ViewportHost {
  readonly viewport: ViewportStore;
  readonly meshRegionSourceKey: string;
  readonly effectiveHiddenMeshGroups: Set<string>;
  setViewportPickTarget(target: PickTarget): boolean;
  finishViewportPicking(): void;
  clearViewportPickSession(): void;
  activateProjectMeshPreview(): void;
}

export class ViewportStore {
  readonly viewportInteraction = new ViewportInteractionState();
  viewportMode: "mesh_preview" | "scalar_result" | "postprocess_result" = "mesh_preview";
  testVtkPath: string | null = null;
  testVtkLoadVersion = 0;
  geometryPreviewPreferred = false;
  previewMeshGenerationId: string | null = null;
  selectedEntity: Json = null;
  hoveredEntity: Json = null;
  viewportPickSession: PickSession | null = null;
  viewportInteractionMode: "model" | "scope" = "model";
  /** The selection mode of model mode, kept while a session runs. */
  modelSelectionMode: SelectionMode | null = null;
  /** Browse-selected mesh entities ("mesh-domain:3"); picks without a target change them. */
  meshBrowseSelection: string[] = [];
  /** The active scope editor's selection filter: its dimension, the dimensions it offers and its change callback. */
  viewportPickerControls: { dimension: number; availableDimensions: number[]; onChange: (dimension: number) => void } | null = null;
  // The mesh-region list's marks in the viewport, each on the mesh it names: the hovered rows, the
  // regions to frame (a new serial frames again), the isolation, the see-through view of the list's
  // selection, and the region groups the drawn preview holds.
  meshRegionHover: RegionMark | null = null;
  meshRegionFocus: (RegionMark & { serial: number }) | null = null;
  meshRegionIsolation: RegionIsolation | null = null;
  meshRegionTransparentView: { sourceKey: string } | null = null;
  meshRegionPreviewGroups: { sourceKey: string; groups: ReadonlySet<string> } | null = null;
  /** The collection previewed in the viewport: the item showing it, the mesh, the collection and its visible regions. */
  meshNamedRegionPreview: NamedRegionPreview | null = null;
  overlayPresentations = new Map<string, Json>();
  /** What each drawn overlay shows (its fields, the coloured one and its range), by overlay key. */
  overlayDisplayData = new Map<string, Json>();
  /** The slice or clip plane being edited in a derived view's draft, with the data bounds. */
  derivedViewPlanePreview: { kind: "slice" | "clip"; origin: number[]; normal: number[]; bounds: number[] | null } | null = null;
  /** The exploded view of the project mesh: the amount (0 off … 1) and the axis. */
  meshExplodeView: { amount: number; axis: 0 | 1 | 2 } | null = null;
  // Derived-view sketches and derived-value picks (held by reference)
  derivedViewSeedSketchSession: { phase: "center" | "size"; start: SeedGeometry; geometry: SeedGeometry } | null = null;
  derivedViewSeedSketchResult: { status: "preview" | "complete" | "cancel"; geometry: SeedGeometry } | null = null;
  derivedValuePointPickTarget: Json = null;
  derivedValuePointPickResult: { target: Json; position: Vec3 } | null = null;
  derivedValueRegionPickSession: { jobId: string; scopeKind: string; ids: number[] } | null = null;
  derivedValueRegionPickResult: { jobId: string; scopeKind: string; ids: number[] } | null = null;
  /** The seeds of a streamline being edited, drawn in the viewport. */
  derivedViewSeedPreview: SeedPreview | null = null;
  /** A selected derived value's region in the field's colours with the rest plain ("focus"), or the whole model coloured ("all"). */
  derivedValueDisplayMode: "focus" | "all" = "focus";

  constructor() {
    makeAutoObservable(
      this,
      {
        viewportInteraction: false,
        overlayPresentations: observable.shallow,
        overlayDisplayData: observable.shallow,
        derivedViewSeedSketchSession: observable.ref,
        derivedViewSeedSketchResult: observable.ref,
        derivedValuePointPickTarget: observable.ref,
        derivedValuePointPickResult: observable.ref,
        derivedValueRegionPickSession: observable.ref,
        derivedValueRegionPickResult: observable.ref,
        derivedViewPlanePreview: observable.ref,
        derivedViewSeedPreview: observable.ref,
        viewportPickerControls: observable.ref,
        meshExplodeView: observable.ref,
        meshRegionHover: observable.ref,
        meshNamedRegionPreview: observable.ref,
        meshRegionFocus: observable.ref,
        meshRegionIsolation: observable.ref,
        meshRegionTransparentView: observable.ref,
        meshRegionPreviewGroups: observable.ref,
      },
      { autoBind: true },
    );
  }

  get testVtkUrl(): string | null {
    return this.testVtkPath ? localPreviewUrl(this.testVtkPath, { vtp: true, loadVersion: this.testVtkLoadVersion }) : null;
  }

  setViewportPickerControls(controls: ViewportStore["viewportPickerControls"]): void {
    this.viewportPickerControls = controls;
  }

  endNamedRegionPreview(): void {
    this.meshNamedRegionPreview = null;
  }

  /** The region groups of the drawn preview of a mesh (null: none drawn). */
  setMeshRegionPreviewGroups(value: { sourceKey: string; groups: ReadonlySet<string> } | null): void {
    this.meshRegionPreviewGroups = value;
  }

  setDerivedValueDisplayMode(mode: "focus" | "all"): void {
    if (mode === "focus" || mode === "all") this.derivedValueDisplayMode = mode;
  }

  /** Opacity 0.05..1 and flow speed 0.5..2; defaults opacity 1, colouring on, flow on at speed 1. */
  setOverlayPresentation(key: string, change: Json): void {
    const base = { opacity: 1, scalarColoring: true, flowAnimation: true, flowSpeed: 1, ...(this.overlayPresentations.get(key) ?? {}) };
    const next = { ...base, ...change };
    next.opacity = Math.min(1, Math.max(0.05, Number.isFinite(next.opacity) ? next.opacity : 1));
    next.flowSpeed = Math.min(2, Math.max(0.5, Number.isFinite(next.flowSpeed) ? next.flowSpeed : 1));
    this.overlayPresentations.set(key, next);
  }

  /** Kept only when it changed. */
  setOverlayDisplayData(key: string, data: Json | null): void {
    if (data === null) this.overlayDisplayData.delete(key);
    else if (JSON.stringify(this.overlayDisplayData.get(key)) !== JSON.stringify(data)) this.overlayDisplayData.set(key, data);
  }

  setDerivedViewPlanePreview(preview: ViewportStore["derivedViewPlanePreview"]): void {
    this.derivedViewPlanePreview = preview;
  }

  setDerivedViewSeedPreview(preview: SeedPreview | null): void {
    this.derivedViewSeedPreview = preview;
  }

  /** Amounts are clamped to 0..1; an axis other than 0, 1 or 2 is refused. */
  setMeshExplode(amount: number, axis: number): void {
    if (!Number.isFinite(amount) || ![0, 1, 2].includes(axis)) return;
    this.meshExplodeView = { amount: Math.min(1, Math.max(0, amount)), axis: axis as 0 | 1 | 2 };
  }

  get derivedViewSeedPickActive(): boolean {
    return this.derivedViewSeedSketchSession !== null;
  }

  finishDerivedValuePointPick(): void {
    this.derivedValuePointPickTarget = null;
  }

  clearDerivedValuePointPickResult(): void {
    this.derivedValuePointPickResult = null;
  }

  clearDerivedValueRegionPickResult(): void {
    this.derivedValueRegionPickResult = null;
  }

  /** A new simulation context: no pick session, browse selection, isolation or sketch, and model mode. */
  resetPicking(): void {
    this.viewportPickSession = null;
    this.viewportInteractionMode = "model";
    this.meshBrowseSelection = [];
    this.meshRegionIsolation = null;
    this.clearDerivedSketches();
  }

  // --- derived-view sketches and derived-value picks: short sessions the viewport feeds

  clearDerivedSketches(): void {
    this.derivedViewSeedSketchSession = null;
    this.derivedViewSeedSketchResult = null;
    this.derivedValuePointPickTarget = null;
    this.derivedValuePointPickResult = null;
    this.derivedValueRegionPickSession = null;
    this.derivedValueRegionPickResult = null;
  }

  beginDerivedViewSeedPick(seed: SeedGeometry): void {
    this.derivedValuePointPickTarget = null;
    this.derivedValueRegionPickSession = null;
    this.derivedViewSeedSketchResult = null;
    this.derivedViewSeedSketchSession = { phase: "center", start: seed, geometry: seed };
  }

  /** The picked centre and normal; a point seed is complete, other shapes go on to their size. */
  acceptDerivedViewSeedCenter(center: Vec3, normal: Vec3): void {
    const session = this.derivedViewSeedSketchSession;
    const n = unit(normal);
    if (!session || session.phase !== "center" || !n) return;
    const geometry = { ...session.geometry, center, normal: n };
    if (geometry.shape === "point") {
      this.derivedViewSeedSketchSession = null;
      this.derivedViewSeedSketchResult = { status: "complete", geometry };
      return;
    }
    this.derivedViewSeedSketchSession = { ...session, phase: "size", geometry };
    this.derivedViewSeedSketchResult = { status: "preview", geometry };
  }

  previewDerivedViewSeedSize(point: Vec3): void {
    const session = this.derivedViewSeedSketchSession;
    if (session?.phase !== "size") return;
    this.derivedViewSeedSketchResult = { status: "preview", geometry: sizeSeedFromPoint(session.geometry, point) };
  }

  completeDerivedViewSeedPick(point: Vec3): void {
    const session = this.derivedViewSeedSketchSession;
    if (session?.phase !== "size") return;
    this.derivedViewSeedSketchSession = null;
    this.derivedViewSeedSketchResult = { status: "complete", geometry: sizeSeedFromPoint(session.geometry, point) };
  }

  cancelDerivedViewSeedPick(): void {
    const session = this.derivedViewSeedSketchSession;
    if (!session) return;
    this.derivedViewSeedSketchSession = null;
    this.derivedViewSeedSketchResult = { status: "cancel", geometry: session.start };
  }

  /** Ends the sketch without a result (the editor closed). */
  finishDerivedViewSeedPick(): void {
    this.derivedViewSeedSketchSession = null;
  }

  clearDerivedViewSeedSketchResult(): void {
    this.derivedViewSeedSketchResult = null;
  }

  beginDerivedValuePointPick(target: Json): void {
    this.derivedViewSeedSketchSession = null;
    this.derivedValueRegionPickSession = null;
    this.derivedValuePointPickResult = null;
    this.derivedValuePointPickTarget = target;
  }

  acceptDerivedValuePointPick(position: Vec3): void {
    if (this.derivedValuePointPickTarget === null) return;
    this.derivedValuePointPickResult = { target: this.derivedValuePointPickTarget, position };
    this.derivedValuePointPickTarget = null;
  }

  beginDerivedValueRegionPick(jobId: string, scopeKind: string, ids: number[]): void {
    this.derivedViewSeedSketchSession = null;
    this.derivedValuePointPickTarget = null;
    this.derivedValueRegionPickSession = { jobId, scopeKind, ids: [...new Set(ids)].sort((a, b) => a - b) };
  }

  /** Each picked id goes in or out of the set; the new set is published. */
  acceptDerivedValueRegionPick(picked: number[]): void {
    const session = this.derivedValueRegionPickSession;
    if (!session) return;
    const ids = new Set(session.ids);
    for (const id of new Set(picked)) {
      if (ids.has(id)) ids.delete(id);
      else ids.add(id);
    }
    const next = { ...session, ids: [...ids].sort((a, b) => a - b) };
    this.derivedValueRegionPickSession = next;
    this.derivedValueRegionPickResult = next;
  }

  endDerivedValueRegionPick(): void {
    this.derivedValueRegionPickSession = null;
  }
}
