// Picked CAD curves and points drawn over the assembly in the "selected"
// style: the manifest's curve polylines and point positions of each
// referenced occurrence, taken to world coordinates by the occurrence
// matrices; curves as screen-space fat lines, points as round sprites.
import * as THREE from "three";
import { LineMaterial } from "three/examples/jsm/lines/LineMaterial.js";
import { LineSegments2 } from "three/examples/jsm/lines/LineSegments2.js";
import { LineSegmentsGeometry } from "three/examples/jsm/lines/LineSegmentsGeometry.js";
import { expandOccurrences } from "./cadDisplay";
import { highlightStyle } from "./palette";

type Json = Record<string, any>;

/** A prepared topology's reference of an entity: its definition, its id there and the occurrence path. */
export interface CadEntityRef {
  definition_id?: unknown;
  entity_id?: unknown;
  occurrence_path?: unknown;
}

export interface EntityPositions {
  /** Segment ends, six numbers a segment. */
  segments: number[];
  /** Three numbers a point. */
  points: number[];
}

const samePath = (a: readonly string[], b: unknown) => Array.isArray(b) && a.length === b.length && a.every((x, i) => x === String(b[i]));

/** World positions of the referenced curves and points; references the manifest does not hold are left out. */
export function pickedEntityPositions(assembly: Json, nodeIDs: Map<string, string>, curves: readonly CadEntityRef[], points: readonly CadEntityRef[]): EntityPositions {
  const out: EntityPositions = { segments: [], points: [] };
  let occurrences: ReturnType<typeof expandOccurrences>;
  try {
    occurrences = expandOccurrences(assembly, nodeIDs);
  } catch {
    return out;
  }
  const p = new THREE.Vector3();
  const q = new THREE.Vector3();
  const place = (ref: CadEntityRef, list: "curves" | "points", key: "curveId" | "pointId", emit: (entry: Json, matrix: THREE.Matrix4) => void) => {
    const definitionId = String(ref.definition_id);
    const occurrence = (occurrences.get(definitionId) ?? []).find((o) => samePath(o.path, ref.occurrence_path));
    const entry = (assembly?.definitions?.[definitionId]?.[list] ?? []).find((e: Json) => Number(e?.[key]) === Number(ref.entity_id));
    if (occurrence && entry) emit(entry, occurrence.matrix);
  };
  for (const ref of curves)
    place(ref, "curves", "curveId", (curve, matrix) => {
      const line: unknown = curve.polyline;
      if (!Array.isArray(line) || line.length < 6 || line.length % 3 !== 0 || !line.every(Number.isFinite)) return;
      for (let i = 0; i + 5 < line.length; i += 3) {
        p.set(line[i], line[i + 1], line[i + 2]).applyMatrix4(matrix);
        q.set(line[i + 3], line[i + 4], line[i + 5]).applyMatrix4(matrix);
        out.segments.push(p.x, p.y, p.z, q.x, q.y, q.z);
      }
    });
  for (const ref of points)
    place(ref, "points", "pointId", (point, matrix) => {
      const at: unknown = point.position;
      if (!Array.isArray(at) || at.length !== 3 || !at.every(Number.isFinite)) return;
      p.set(at[0], at[1], at[2]).applyMatrix4(matrix);
      out.points.push(p.x, p.y, p.z);
    });
  return out;
}

export interface EntityOverlay {
  object: THREE.Group;
  dispose(): void;
}

const srgb = (rgb: readonly number[]) => new THREE.Color().setRGB(rgb[0], rgb[1], rgb[2], THREE.SRGBColorSpace);

/** The overlay of picked curves and points, drawn in front of the bodies; `width`, `height` the viewport in pixels. */
export function createEntityOverlay(positions: EntityPositions, width: number, height: number): EntityOverlay {
  const group = new THREE.Group();
  group.name = "cad-picked-entities";
  group.raycast = () => {};
  const disposables: { dispose(): void }[] = [];
  if (positions.segments.length) {
    const style = highlightStyle("selected", "line");
    const geometry = new LineSegmentsGeometry();
    geometry.setPositions(positions.segments);
    const material = new LineMaterial({ color: srgb(style.color), linewidth: style.lineWidth ?? 4, transparent: true, opacity: style.opacity, depthTest: false, depthWrite: false, toneMapped: false, worldUnits: false });
    material.resolution.set(width, height);
    const line = new LineSegments2(geometry, material);
    line.renderOrder = 90;
    line.frustumCulled = false;
    line.raycast = () => {};
    group.add(line);
    disposables.push(geometry, material);
  }
  if (positions.points.length) {
    const style = highlightStyle("selected", "point");
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute("position", new THREE.Float32BufferAttribute(positions.points, 3));
    const material = new THREE.PointsMaterial({ color: srgb(style.color), size: style.pointSize ?? 13, sizeAttenuation: false, transparent: true, opacity: style.opacity, depthTest: false, depthWrite: false, toneMapped: false });
    const sprites = new THREE.Points(geometry, material);
    sprites.renderOrder = 91;
    sprites.frustumCulled = false;
    sprites.raycast = () => {};
    group.add(sprites);
    disposables.push(geometry, material);
  }
  return {
    object: group,
    dispose: () => {
      group.removeFromParent();
      for (const d of disposables) d.dispose();
    },
  };
}
