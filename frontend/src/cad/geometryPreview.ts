// The plain geometry preview of the CAD viewport, shown when the geometry has
// no assembly view: the preview's VTK PolyData (vertices, lines, polygons,
// each carrying its CAD entity in the cell array "CellEntityIds") becomes
// point, curve and face pieces, and the faces (fan-triangulated) with the
// curve segments one grey body.
import * as THREE from "three";
import { parsePolyData, type PolyData } from "../viewer/polyDataOps";

export const PREVIEW_MSG = {
  noEntityIds: "Geometry preview has no CAD entity IDs",
  noSurfaces: "Geometry preview has no surfaces",
} as const;

export const PREVIEW_COLOR = 0x94a3b8;
const CURVE_COLOR = 0x475569;

/** The preview's cells: flat point coordinates and VTK cell arrays ([n, id0 … idn-1] repeated). */
export interface PreviewCells {
  points: ArrayLike<number>;
  verts: ArrayLike<number>;
  lines: ArrayLike<number>;
  polys: ArrayLike<number>;
  /** One entity id per cell, vertices first, then lines, then polygons; null when the array is missing. */
  entityIds: ArrayLike<number> | null;
}

export interface PreviewPieces {
  points: { entityId: number; position: [number, number, number] }[];
  curves: { entityId: number; polyline: number[] }[];
  /** The faces' triangles: coordinates, indices, and each triangle's entity id. */
  faces: { positions: Float32Array; indices: Uint32Array; triangleEntityIds: Int32Array };
}

function eachCell(cells: ArrayLike<number>, visit: (ids: number[]) => void): number {
  let n = 0;
  for (let at = 0; at < cells.length; n++) {
    const size = cells[at];
    const ids: number[] = [];
    for (let k = 1; k <= size; k++) ids.push(cells[at + k]);
    visit(ids);
    at += size + 1;
  }
  return n;
}

/** Splits the preview into its pieces; throws with the preview's messages when ids or faces are missing. */
export function previewPieces(cells: PreviewCells): PreviewPieces {
  const entity = cells.entityIds;
  if (!entity) throw new Error(PREVIEW_MSG.noEntityIds);
  const p = cells.points;
  const at = (id: number): [number, number, number] => [p[3 * id], p[3 * id + 1], p[3 * id + 2]];
  const out: PreviewPieces = { points: [], curves: [], faces: { positions: new Float32Array(0), indices: new Uint32Array(0), triangleEntityIds: new Int32Array(0) } };
  let cell = 0;
  eachCell(cells.verts, (ids) => {
    const entityId = Math.round(Number(entity[cell++]));
    for (const id of ids) out.points.push({ entityId, position: at(id) });
  });
  eachCell(cells.lines, (ids) => {
    const entityId = Math.round(Number(entity[cell++]));
    if (ids.length >= 2) out.curves.push({ entityId, polyline: ids.flatMap(at) });
  });
  const indices: number[] = [];
  const triangleIds: number[] = [];
  eachCell(cells.polys, (ids) => {
    const entityId = Math.round(Number(entity[cell++]));
    for (let k = 1; k + 1 < ids.length; k++) {
      indices.push(ids[0], ids[k], ids[k + 1]);
      triangleIds.push(entityId);
    }
  });
  if (indices.length === 0) throw new Error(PREVIEW_MSG.noSurfaces);
  out.faces = { positions: Float32Array.from(p), indices: Uint32Array.from(indices), triangleEntityIds: Int32Array.from(triangleIds) };
  return out;
}

const cellData = (array: { getData(): ArrayLike<number> } | null | undefined): ArrayLike<number> => array?.getData() ?? [];

/** The pieces of parsed preview data. */
export function polyDataPieces(data: PolyData): PreviewPieces {
  const ids = data.getCellData().getArrayByName("CellEntityIds");
  return previewPieces({
    points: data.getPoints().getData() as ArrayLike<number>,
    verts: cellData(data.getVerts()),
    lines: cellData(data.getLines()),
    polys: cellData(data.getPolys()),
    entityIds: ids ? (ids.getData() as ArrayLike<number>) : null,
  });
}

/** The pieces of a preview file's bytes. */
export const previewPiecesOf = (bytes: Uint8Array): PreviewPieces => polyDataPieces(parsePolyData(bytes));

/** The grey body of the pieces: the faces lit, the curve segments drawn over them. */
export function previewObject(pieces: PreviewPieces): { object: THREE.Group; dispose(): void } {
  const group = new THREE.Group();
  group.name = "geometry-preview";
  const surface = new THREE.BufferGeometry();
  surface.setAttribute("position", new THREE.BufferAttribute(pieces.faces.positions, 3));
  surface.setIndex(new THREE.BufferAttribute(pieces.faces.indices, 1));
  surface.computeVertexNormals();
  const material = new THREE.MeshStandardMaterial({ color: PREVIEW_COLOR, side: THREE.DoubleSide, polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1 });
  group.add(new THREE.Mesh(surface, material));
  const segments: number[] = [];
  for (const { polyline } of pieces.curves) for (let k = 0; k + 5 < polyline.length; k += 3) segments.push(...polyline.slice(k, k + 6));
  const lines = new THREE.BufferGeometry();
  lines.setAttribute("position", new THREE.Float32BufferAttribute(segments, 3));
  const lineMaterial = new THREE.LineBasicMaterial({ color: CURVE_COLOR });
  group.add(new THREE.LineSegments(lines, lineMaterial));
  return {
    object: group,
    dispose() {
      surface.dispose();
      material.dispose();
      lines.dispose();
      lineMaterial.dispose();
    },
  };
}
