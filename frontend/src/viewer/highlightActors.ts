// The toolkit's side of the highlight manager: each highlight request drawn
// as unlit, flat, unpickable actors in front of coincident surfaces. Cells
// of polygons draw a copy of those polygons with an outline (the set's
// boundary, or its view-dependent silhouette, redrawn with the camera);
// vertex and line cells draw points or lines with a dark rim; a point draws
// a small sphere, an edge a line. Data sets and silhouette structures of
// equal cell lists are shared between entries.
import vtkActor from "@kitware/vtk.js/Rendering/Core/Actor";
import vtkCellArray from "@kitware/vtk.js/Common/Core/CellArray";
import vtkMapper from "@kitware/vtk.js/Rendering/Core/Mapper";
import vtkPoints from "@kitware/vtk.js/Common/Core/Points";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import vtkSphereSource from "@kitware/vtk.js/Filters/Sources/SphereSource";
import type { DrawnEntry, EntryLook, EntryRole, HighlightDrawer } from "./highlightManager";
import type { HighlightSpec } from "./meshGroups";
import { cellCount, polygonStarts, subsetPolygons, type PolyData } from "./polyDataOps";
import type { RenderContext } from "./renderContext";
import { SilhouetteStructure } from "./silhouette";

type Rgb = [number, number, number];
type Actor = ReturnType<typeof vtkActor.newInstance>;

const BLACK: Rgb = [0, 0, 0];
const WHITE: Rgb = [1, 1, 1];
export const POINT_SPHERE_RADIUS = 0.05;
/** Line offset units that put the hover's silhouette in front of everything it outlines. */
const FRONT_LINE_UNITS = -66000;

/** Offset units of a point or line highlight's rim and body: in front of the model's lines (8 units). */
const RIM_UNITS = -12;
const BODY_UNITS = -16;

function inFront(actor: Actor, units: number): void {
  const mapper = actor.getMapper()!;
  mapper.setRelativeCoincidentTopologyLineOffsetParameters(-3, units);
  mapper.setRelativeCoincidentTopologyPointOffsetParameters(-3, units);
}

/** Bodies take a recolour's colour and opacity, outlines its colour only, rims neither. */
type AddActor = (actor: Actor, part: "body" | "outline" | "rim") => void;

interface SharedSet {
  refs: number;
  polygons: PolyData | null;
  structure: SilhouetteStructure | null;
}

/** Segments (six coordinates each) as a line data set. */
function segmentLines(segments: Float64Array): PolyData {
  const n = segments.length / 6;
  const lines = new Uint32Array(3 * n);
  for (let i = 0; i < n; i += 1) lines.set([2, 2 * i, 2 * i + 1], 3 * i);
  const data = vtkPolyData.newInstance();
  const points = vtkPoints.newInstance();
  points.setData(Float32Array.from(segments), 3);
  data.setPoints(points);
  data.setLines(vtkCellArray.newInstance({ values: lines }));
  return data;
}

/** Vertex or line cells of the data set as their own data set (cell ids below the polygon offset). */
function lowerSubset(data: PolyData, cells: readonly number[]): { data: PolyData; kind: "points" | "lines" } {
  const verts = cellCount(data.getVerts());
  const out: number[] = [];
  let lines = false;
  const vertData = data.getVerts()?.getData() ?? new Uint32Array();
  const lineData = data.getLines()?.getData() ?? new Uint32Array();
  const vertStarts = polygonStarts(vertData);
  const lineStarts = polygonStarts(lineData);
  for (const cell of cells) {
    const [values, at] = cell < verts ? [vertData, vertStarts[cell]] : [lineData, lineStarts[cell - verts]];
    if (at === undefined) continue;
    if (cell >= verts) lines = true;
    for (let k = 0; k <= values[at]; k += 1) out.push(values[at + k]);
  }
  const subset = vtkPolyData.newInstance();
  subset.setPoints(data.getPoints());
  const array = vtkCellArray.newInstance({ values: Uint32Array.from(out) });
  if (lines) subset.setLines(array);
  else subset.setVerts(array);
  return { data: subset, kind: lines ? "lines" : "points" };
}

export class VtkHighlightDrawer implements HighlightDrawer {
  private shared = new Map<string, SharedSet>();
  private silhouettes = new Set<() => void>();
  private subscription: { unsubscribe(): void } | null = null;

  constructor(
    private readonly ctx: RenderContext,
    /** The drawn data set, its polygon part and the cell id of the part's first polygon. */
    private readonly source: () => { data: PolyData; part: PolyData; offset: number } | null,
  ) {}

  requestRender(): void {
    this.ctx.requestRender();
  }

  dispose(): void {
    this.subscription?.unsubscribe();
    this.subscription = null;
    this.silhouettes.clear();
    this.shared.clear();
  }

  create(spec: HighlightSpec, role: EntryRole, look: EntryLook): DrawnEntry | null {
    const source = this.source();
    if (!source) return null;
    const actors: Actor[] = [];
    const bodies: Actor[] = [];
    const outlines: Actor[] = [];
    const release: (() => void)[] = [];
    const add: AddActor = (actor, part) => {
      actors.push(actor);
      if (part === "body") bodies.push(actor);
      else if (part === "outline") outlines.push(actor);
    };
    const points = source.data.getPoints().getData();
    const at = (id: number): Rgb => [points[3 * id], points[3 * id + 1], points[3 * id + 2]];
    if (spec.kind === "point" && spec.pointId !== undefined) {
      const sphere = vtkSphereSource.newInstance({ center: at(spec.pointId), radius: POINT_SPHERE_RADIUS, thetaResolution: 16, phiResolution: 12 });
      add(this.actor(sphere.getOutputData(), spec.color, spec.opacity), "body");
    } else if (spec.edgePointIds && spec.edgePointIds.length === 2) {
      const [a, b] = spec.edgePointIds;
      add(this.actor(segmentLines(Float64Array.from([...at(a), ...at(b)])), spec.color, spec.opacity, spec.lineWidth ?? 4), "body");
    } else {
      const lower = spec.cellIds.filter((c) => c < source.offset);
      const polygons = spec.cellIds.filter((c) => c >= source.offset);
      if (lower.length > 0) this.lowerActors(source.data, lower, spec, look, add);
      if (polygons.length > 0) this.polygonActors(polygons, spec, role, look, add, release);
    }
    if (actors.length === 0) return null;
    for (const actor of actors) this.ctx.renderer.addActor(actor);
    return {
      recolor: (color, opacity) => {
        for (const actor of outlines) actor.getProperty().setColor(...color);
        for (const actor of bodies) {
          actor.getProperty().setColor(...color);
          // A surface drawn without its surface (outline only) stays so.
          if (actor.getProperty().getOpacity() === 0 && opacity > 0 && !look.surfaceVisible) continue;
          actor.getProperty().setOpacity(opacity);
          actor.setForceTranslucent(opacity < 1);
        }
      },
      remove: () => {
        for (const actor of actors) this.ctx.renderer.removeActor(actor);
        for (const done of release) done();
      },
    };
  }

  /**
   * The rim is opaque and the body in front of it: two translucent layers at one depth would be
   * averaged by the order-independent translucent pass (a dim band of half the colour). Both lie
   * in front of the model's own lines and outline.
   */
  private lowerActors(data: PolyData, cells: number[], spec: HighlightSpec, look: EntryLook, add: AddActor): void {
    const subset = lowerSubset(data, cells);
    const rim = look.outlineColor ?? BLACK;
    const points = subset.kind === "points";
    const [size, width] = [spec.pointSize ?? 10, spec.lineWidth ?? 4];
    const rimActor = this.actor(subset.data, rim, 1, points ? undefined : width + 3, points ? size + 4 : undefined);
    const bodyActor = this.actor(subset.data, spec.color, spec.opacity, points ? undefined : width, points ? size : undefined);
    inFront(rimActor, RIM_UNITS);
    inFront(bodyActor, BODY_UNITS);
    add(rimActor, "rim");
    add(bodyActor, "body");
  }

  private polygonActors(cells: number[], spec: HighlightSpec, role: EntryRole, look: EntryLook, add: AddActor, release: (() => void)[]): void {
    const key = cells.join(",");
    const set = this.sharedSet(key, release);
    const source = this.source()!;
    set.polygons ??= subsetPolygons(source.part, cells.map((c) => c - source.offset));
    const surface = this.actor(set.polygons, spec.color, look.surfaceVisible ? spec.opacity : 0);
    surface.getProperty().setRepresentationToSurface();
    add(surface, "body");
    if (role === "ghost" || !(role === "hover" || spec.outline)) return;
    set.structure ??= this.structure(set.polygons);
    const structure = set.structure;
    const silhouette = spec.outlineMode === "silhouette" || (role === "hover" && !spec.outline);
    const color = role === "hover" && !spec.outline ? WHITE : spec.color;
    const [halo, line] = role === "hover" && !spec.outline ? [[6, 0.12], [4, 1]] : [[7, 0.28], [3, 0.96]];
    const front = role === "hover";
    const haloActor = this.actor(segmentLines(silhouette ? structure.segments(this.view()) : structure.boundarySegments()), color, halo[1], halo[0], undefined, front);
    const lineActor = this.actor(haloActor.getMapper()!.getInputData() as PolyData, color, line[1], line[0], undefined, front);
    const part = spec.outline ? "outline" : "rim";
    add(haloActor, part);
    add(lineActor, part);
    if (!silhouette) return;
    const redraw = () => {
      const lines = segmentLines(structure.segments(this.view()));
      haloActor.getMapper()!.setInputData(lines);
      lineActor.getMapper()!.setInputData(lines);
    };
    this.silhouettes.add(redraw);
    this.subscription ??= this.ctx.renderer.getActiveCamera().onModified(() => {
      for (const r of this.silhouettes) r();
    });
    release.push(() => this.silhouettes.delete(redraw));
  }

  private sharedSet(key: string, release: (() => void)[]): SharedSet {
    let set = this.shared.get(key);
    if (!set) this.shared.set(key, (set = { refs: 0, polygons: null, structure: null }));
    set.refs += 1;
    release.push(() => {
      set!.refs -= 1;
      if (set!.refs <= 0) this.shared.delete(key);
    });
    return set;
  }

  /** The welded edge structure of polygons; points within 1e-9 of the data's diagonal are one. */
  private structure(polygons: PolyData): SilhouetteStructure {
    const polys = polygons.getPolys().getData();
    const list: number[][] = [];
    for (let at = 0; at < polys.length; at += polys[at] + 1) list.push(Array.from({ length: polys[at] }, (_, k) => polys[at + 1 + k]));
    const b = polygons.getBounds();
    const diagonal = Math.hypot(b[1] - b[0], b[3] - b[2], b[5] - b[4]);
    return new SilhouetteStructure(polygons.getPoints().getData(), list, 1e-9 * Math.max(diagonal, 1e-300));
  }

  private view() {
    const camera = this.ctx.renderer.getActiveCamera();
    return camera.getParallelProjection() ? { position: camera.getPosition(), parallelDirection: camera.getDirectionOfProjection() } : { position: camera.getPosition() };
  }

  private actor(data: PolyData, color: Rgb, opacity: number, lineWidth?: number, pointSize?: number, front = false): Actor {
    const mapper = vtkMapper.newInstance();
    mapper.setInputData(data);
    mapper.setScalarVisibility(false);
    mapper.setResolveCoincidentTopologyToPolygonOffset();
    mapper.setRelativeCoincidentTopologyPolygonOffsetParameters(-3, -6);
    mapper.setRelativeCoincidentTopologyLineOffsetParameters(-3, front ? FRONT_LINE_UNITS : -6);
    mapper.setRelativeCoincidentTopologyPointOffsetParameters(-3, -6);
    const actor = vtkActor.newInstance();
    actor.setMapper(mapper);
    actor.setPickable(false);
    const property = actor.getProperty();
    property.setColor(...color);
    property.setOpacity(opacity);
    property.setLighting(false);
    property.setInterpolationToFlat();
    if (lineWidth) property.setLineWidth(lineWidth);
    if (pointSize) property.setPointSize(pointSize);
    actor.setForceTranslucent(opacity < 1);
    return actor;
  }
}
