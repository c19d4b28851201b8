// Data sets drawn over the result: the derived views of a job (slices,
// clips, contours as surfaces, streamlines as lines), the live cut of a
// slice being edited, and the outline of a plane being edited. An overlay is
// coloured by its presentation's field, else its first field, through the
// Turbo map over that field's range; without colouring surfaces are blue
// and lines black. Lines are drawn in front of coincident surfaces.
import vtkActor from "@kitware/vtk.js/Rendering/Core/Actor";
import vtkColorTransferFunction from "@kitware/vtk.js/Rendering/Core/ColorTransferFunction";
import vtkMapper from "@kitware/vtk.js/Rendering/Core/Mapper";
import type vtkRenderer from "@kitware/vtk.js/Rendering/Core/Renderer";
import { ColorMode, ScalarMode } from "@kitware/vtk.js/Rendering/Core/Mapper/Constants";
import { applyFieldColors, DEFAULT_COLOR_MAP, type LookupTableLike } from "./colorMaps";
import { newPolyData } from "./dataSetBuild";
import { fieldsFromData, shownDataRange, type FieldDescriptor } from "./fieldDescriptors";
import { planePreviewSegments, type PlanePreview } from "./planePreview";
import { arrayRange, cellCount, displayArray, type PolyData } from "./polyDataOps";

export interface OverlayPresentation {
  opacity: number;
  scalarColoring: boolean;
  fieldDisplay?: { arrayName: string; association: "point" | "cell"; component: number } | null;
}

export const DEFAULT_OVERLAY_PRESENTATION: OverlayPresentation = { opacity: 1, scalarColoring: true, fieldDisplay: null };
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
    const overlay: Overlay = { data, kind: lines ? "lines" : "surface", actor, mapper, table: vtkColorTransferFunction.newInstance(), fields: fieldsFromData(data as never), shown: { fields: [], field: null, range: null } };
    this.overlays.set(key, overlay);
    this.renderer.addActor(actor);
    this.present(overlay, presentation);
  }

  setPresentation(key: string, presentation: OverlayPresentation): void {
    const overlay = this.overlays.get(key);
    if (overlay) this.present(overlay, presentation);
  }

  private present(overlay: Overlay, presentation: OverlayPresentation): void {
    const { actor, mapper, data } = overlay;
    const property = actor.getProperty();
    const opacity = Math.min(1, Math.max(0.05, presentation.opacity));
    property.setOpacity(opacity);
    actor.setForceTranslucent(opacity < 1);
    const field = presentation.scalarColoring ? chosenField(overlay.fields, presentation) : null;
    const shown = field ? displayArray(data, { arrayName: field.arrayName, association: field.location, component: presentation.fieldDisplay?.component ?? -1 }) : null;
    if (!field || !shown) {
      mapper.setScalarVisibility(false);
      property.setColor(...(overlay.kind === "lines" ? ([0, 0, 0] as [number, number, number]) : OVERLAY_SURFACE_COLOR));
      property.setLighting(overlay.kind !== "lines");
      overlay.shown = { fields: overlay.fields, field: null, range: null };
    } else {
      const raw = arrayRange(data, shown.name, shown.association);
      const range = raw ? shownDataRange(raw[0], raw[1]) : ([0, 1] as [number, number]);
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

  displayData(key: string): OverlayDisplayData | null {
    return this.overlays.get(key)?.shown ?? null;
  }

  remove(key: string): void {
    const overlay = this.overlays.get(key);
    if (!overlay) return;
    this.renderer.removeActor(overlay.actor);
    this.overlays.delete(key);
    this.requestRender();
  }

  clear(): void {
    for (const key of [...this.overlays.keys()]) this.remove(key);
    this.setPlanePreview(null);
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
