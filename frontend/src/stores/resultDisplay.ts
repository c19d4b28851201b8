// The result display of a project tab: what the loaded data offers (bounds,
// fields) and how the user wants it shown (field, colouring switch, colour
// map, range, representation, layers). The render intent is computed from it.
import { makeAutoObservable } from "mobx";
import { DEFAULT_COLOR_MAP, colorMapChoice } from "../viewer/colorMapChoices";
import { informativeFields, shownDataRange, type FieldDescriptor, type FieldLocation } from "../viewer/fieldDescriptors";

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

  /** The selected field's range; a uniform field's noise collapses to its value. */
  get dataRange(): [number, number] {
    const range = this.selectedField?.range;
    return range ? shownDataRange(range[0], range[1]) : [0, 1];
  }

  get colorRange(): [number, number] {
    return this.manualColorRange ?? this.dataRange;
  }

  /** Scalar colouring applies: the user's switch with an informative field selected. */
  get scalarColoringShown(): boolean {
    return this.scalarColoring && this.selectedField !== null;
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
    }
    this.selectedFieldKey = { arrayName, location };
  }

  setScalarColoring(on: boolean): void {
    this.scalarColoring = on;
  }

  setColormapId(id: string): void {
    if (colorMapChoice(id)) this.colormapId = id;
  }

  setLogScale(on: boolean): void {
    this.logScale = on;
  }

  setSmoothCellScalars(on: boolean): void {
    this.smoothCellScalars = on;
  }

  /** A range with a bound that is not finite, or min above max, is refused; null returns to the data range. */
  setColorRange(range: [number, number] | null): void {
    if (range && (!Number.isFinite(range[0]) || !Number.isFinite(range[1]) || range[0] > range[1])) return;
    this.manualColorRange = range;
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

  /** No data: no bounds, no fields, the scalar-field layer off. */
  clear(): void {
    this.hasData = false;
    this.dataBounds = null;
    this.availableFields = [];
    this.renderLayers = { ...this.renderLayers, scalarField: false };
  }
}
