// The edit view's working model in the instanced body display: bodies that
// name one shared geometry draw one triangle geometry placed by their
// matrices, bodies with faces of their own draw their own geometry. Each body
// keeps its edges as lines (one geometry per edge of a shared geometry, one
// line object per body) so that edges are picked and coloured one by one.
import * as THREE from "three";
import { pointAt, pointCount } from "../featureHandles";
import { createInstancedBodies, type InstancedBodies } from "../display/instancedBodies";
import { BODY_BASE_COLOR } from "../display/palette";

type Json = Record<string, any>;

export interface EditBody {
  id: string;
  /** The edge lines, placed by `group.matrix` (the transform of a moved body times `placement`). */
  group: THREE.Group;
  /** The body's matrix for a shared geometry, else the identity. */
  placement: THREE.Matrix4;
  base: THREE.Color;
  edges: THREE.LineSegments[];
  /** Triangle index of the drawn geometry → face id. */
  faceOfTriangle: (string | number)[];
  /** Faces in the geometry's own frame (placed by `placement`). */
  faces: Json[];
  /** Bounds in the geometry's own frame. */
  box: THREE.Box3;
}

export interface EditModelDisplay {
  bodies: EditBody[];
  instanced: InstancedBodies;
  dispose(): void;
}

/** A colour of the scene: [r, g, b] in 0..1 or 0..255, or a CSS colour; else the fallback (linear). */
export function rgbOf(color: unknown, fallback: number): THREE.Color {
  if (Array.isArray(color) && color.length >= 3 && color.every((c) => typeof c === "number")) {
    const [r, g, b] = color.map((c: number) => (c > 1 ? c / 255 : c));
    return new THREE.Color().setRGB(r, g, b, THREE.SRGBColorSpace);
  }
  if (typeof color === "string" && color) return new THREE.Color(color);
  return new THREE.Color(fallback);
}

export const flat = (points: any): number[] => (Array.isArray(points?.[0]) ? (points as number[][]).flat() : Array.from(points ?? []));

/** The shared geometry a body names, when it names one and has a valid matrix. */
function sharedOf(model: Json, body: Json): Json | null {
  const geometries = model?.geometries;
  if (body?.geometry === undefined || !geometries || typeof geometries !== "object" || !Array.isArray(body.matrix) || body.matrix.length !== 12) return null;
  const geometry = Array.isArray(geometries) ? (geometries.find((g: Json) => g?.id === body.geometry) ?? geometries[body.geometry]) : geometries[String(body.geometry)];
  return geometry && typeof geometry === "object" ? geometry : null;
}

/** A row-major 3 × 4 matrix as a 4 × 4 one. */
export function placementOf(values: number[]): THREE.Matrix4 {
  const v = values;
  return new THREE.Matrix4().set(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], 0, 0, 0, 1);
}

export interface Triangles {
  geometry: THREE.BufferGeometry;
  faceOfTriangle: (string | number)[];
  faceColours: boolean;
  edges: { id: unknown; geometry: THREE.BufferGeometry }[];
}

/** One triangle geometry of faces (with per-vertex face colours when a face has one) and one line geometry per edge. */
export function faceTriangles(faces: Json[], edges: Json[], base: THREE.Color): Triangles {
  const positions: number[] = [];
  const indices: number[] = [];
  const colours: number[] = [];
  const faceOfTriangle: (string | number)[] = [];
  let faceColours = false;
  for (const face of faces) {
    const offset = positions.length / 3;
    const p = flat(face.positions);
    for (const x of p) positions.push(x);
    const c = face.color ? rgbOf(face.color, BODY_BASE_COLOR) : base;
    if (face.color) faceColours = true;
    for (let i = 0; i < p.length / 3; ++i) colours.push(c.r, c.g, c.b);
    const idx: number[] = Array.from(face.indices ?? []);
    for (let t = 0; t + 2 < idx.length; t += 3) {
      indices.push(idx[t] + offset, idx[t + 1] + offset, idx[t + 2] + offset);
      faceOfTriangle.push(face.id);
    }
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute("position", new THREE.Float32BufferAttribute(positions, 3));
  if (faceColours) geometry.setAttribute("color", new THREE.Float32BufferAttribute(colours, 3));
  geometry.setIndex(indices);
  geometry.computeVertexNormals();
  geometry.computeBoundingBox();
  geometry.computeBoundingSphere();
  const lines: Triangles["edges"] = [];
  for (const edge of edges) {
    const n = pointCount(edge.points);
    if (n < 2) continue;
    const seg: number[] = [];
    for (let i = 0; i + 1 < n; ++i) seg.push(...pointAt(edge.points, i), ...pointAt(edge.points, i + 1));
    const g = new THREE.BufferGeometry();
    g.setAttribute("position", new THREE.Float32BufferAttribute(seg, 3));
    g.computeBoundingBox();
    lines.push({ id: edge.id, geometry: g });
  }
  return { geometry, faceOfTriangle, faceColours, edges: lines };
}

/** A body's edge lines (black, at `opacity`) in a group placed by hand, and its bounds with them. */
export function bodyLines(drawn: Triangles, bodyId: unknown, opacity: number): { group: THREE.Group; edges: THREE.LineSegments[]; box: THREE.Box3 } {
  const group = new THREE.Group();
  group.matrixAutoUpdate = false;
  const edges = drawn.edges.map((e) => {
    const line = new THREE.LineSegments(e.geometry, new THREE.LineBasicMaterial({ color: 0x000000, transparent: opacity < 1, opacity }));
    line.userData = { bodyId, edgeId: e.id };
    group.add(line);
    return line;
  });
  const box = drawn.geometry.boundingBox?.clone() ?? new THREE.Box3();
  for (const e of drawn.edges) if (e.geometry.boundingBox) box.union(e.geometry.boundingBox);
  return { group, edges, box };
}

/**
 * The model's bodies as records of the instanced display (record id = body
 * id). A body with face colours draws them (its colour fills the rest); any
 * other body takes its colour (else #4f7ca6) as its instance colour.
 */
export function buildEditBodies(model: Json | null | undefined): EditModelDisplay {
  const made: THREE.BufferGeometry[] = [];
  const shared = new Map<Json, Triangles>();
  const bodies: EditBody[] = [];
  const inputs: Parameters<typeof createInstancedBodies>[0][number][] = [];
  for (const body of model?.bodies ?? []) {
    const base = rgbOf(body.color, BODY_BASE_COLOR);
    const source = sharedOf(model!, body);
    let drawn: Triangles;
    let faces: Json[];
    let placement = new THREE.Matrix4();
    if (source) {
      // Shared geometries are drawn in their own frame; their faces keep the geometry's colours.
      faces = source.faces ?? [];
      drawn = shared.get(source) ?? faceTriangles(faces, source.edges ?? [], new THREE.Color(BODY_BASE_COLOR));
      if (!shared.has(source)) {
        shared.set(source, drawn);
        made.push(drawn.geometry, ...drawn.edges.map((e) => e.geometry));
      }
      placement = placementOf(body.matrix);
    } else {
      faces = body.faces ?? [];
      placement = new THREE.Matrix4();
      drawn = faceTriangles(faces, body.edges ?? [], base);
      made.push(drawn.geometry, ...drawn.edges.map((e) => e.geometry));
    }
    const id = String(body.id);
    const lines = bodyLines(drawn, body.id, 1);
    lines.group.matrix.copy(placement);
    bodies.push({ ...lines, id, placement, base, faceOfTriangle: drawn.faceOfTriangle, faces });
    const appearance = body.appearance === "air" ? "air" : typeof body.appearance === "string" && body.appearance ? body.appearance : "default";
    inputs.push({ id, geometry: drawn.geometry, edges: null, matrix: placement, ancestors: [], color: drawn.faceColours ? null : base, appearance });
  }
  const instanced = createInstancedBodies(inputs);
  return {
    bodies,
    instanced,
    dispose() {
      instanced.dispose();
      for (const b of bodies) for (const e of b.edges) (e.material as THREE.Material).dispose();
      for (const g of made) g.dispose();
    },
  };
}

/** sRGB components 0..1 of a hex colour (the display mixes its tint after the output conversion). */
const srgb = (hex: number): [number, number, number] => [((hex >> 16) & 255) / 255, ((hex >> 8) & 255) / 255, (hex & 255) / 255];

/**
 * A body's tint after mixing `hex` in by `weight` on top of the tint so far:
 * mix(mix(c, A, a), B, b) = mix(c, T, o) with o = 1 − (1 − a)(1 − b) and
 * T = (A a (1 − b) + B b) / o.
 */
export function mixTint(tint: { color: [number, number, number]; opacity: number }, hex: number, weight: number): { color: [number, number, number]; opacity: number } {
  const opacity = 1 - (1 - tint.opacity) * (1 - weight);
  if (opacity <= 0) return { color: [1, 1, 1], opacity: 0 };
  const c = srgb(hex);
  const keep = (tint.opacity * (1 - weight)) / opacity;
  const add = weight / opacity;
  return { color: [0, 1, 2].map((i) => tint.color[i] * keep + c[i] * add) as [number, number, number], opacity };
}

/** The nearest hit of the instanced bodies and the separate meshes (ghosts), or every hit ordered by distance. */
export function surfaceHits(display: EditModelDisplay | null, meshes: readonly THREE.Object3D[], raycaster: THREE.Raycaster, all: boolean): { bodyId: string; hit: THREE.Intersection }[] {
  const out: { bodyId: string; hit: THREE.Intersection }[] = [];
  if (display) {
    if (all) for (const h of display.instanced.pickAll(raycaster)) out.push({ bodyId: h.instance.id, hit: h.hit });
    else {
      const h = display.instanced.pick(raycaster);
      if (h) out.push({ bodyId: h.instance.id, hit: h.hit });
    }
  }
  for (const hit of raycaster.intersectObjects(meshes as THREE.Object3D[], false)) {
    out.push({ bodyId: String(hit.object.userData.bodyId), hit });
    if (!all) break;
  }
  out.sort((a, b) => a.hit.distance - b.hit.distance);
  return all ? out : out.slice(0, 1);
}
