// The CAD assembly display built from the backend's display data: the
// occurrence walk of the assembly (matrices, colours, node ids), one body
// geometry per tessellated body sharing its definition's vertex buffers, the
// instanced renderer over every occurrence, face targets with hiding and
// overlays, picking of bodies and faces, and a progressive variant that
// appends definitions as their buffers arrive. A failed build frees what it
// made before the error goes on.
import * as THREE from "three";
import { faceBoundarySegments, type FaceRange } from "./edges";
import { createHoverRibbon, type HoverRibbon } from "./hoverRibbon";
import { createInstancedBodies, type BodyInput, type DrawnBatch, type InstancedBodies } from "./instancedBodies";
import { faceOverlayMaterial } from "./palette";

type Json = Record<string, any>;

export const MSG = {
  matrix: "Invalid CAD occurrence matrix",
  cycle: "CAD assembly definition cycle",
  missingDefinition: "CAD definition missing: ",
  missingNode: "CAD assembly view is missing a renderer node binding",
  missingBinary: "Missing CAD display binary ",
} as const;

export interface Counters {
  geometries: number;
  materials: number;
}

export interface FaceTarget {
  id: string;
  bodyID: string;
  firstTriangle: number;
  triangleCount: number;
}

export interface DisplayView {
  assembly: Json;
  display: Json;
  binaries: Map<string, ArrayBuffer>;
  nodeIDsByDisplayAddress: Map<string, string>;
}

/** The display address key of a node: JSON of [occurrence path, definition, body or null, face or null]. */
export const displayAddressKey = (path: readonly unknown[], definitionId: unknown, bodyId: unknown = null, faceId: unknown = null) =>
  JSON.stringify([path, definitionId, bodyId ?? null, faceId ?? null]);

/** A row-major 3×4 matrix with the row (0, 0, 0, 1) appended. */
export function occurrenceMatrix(values: unknown): THREE.Matrix4 {
  if (!Array.isArray(values) || values.length !== 12 || !values.every((v) => typeof v === "number" && Number.isFinite(v))) throw new Error(MSG.matrix);
  const v = values as number[];
  return new THREE.Matrix4().set(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], 0, 0, 0, 1);
}

interface Occurrence {
  path: string[];
  matrix: THREE.Matrix4;
  ancestors: string[];
  color: THREE.Color | null;
}

const occurrenceCache = new WeakMap<object, Map<string, Occurrence[]>>();

/** Occurrences of every definition, walked once per assembly object from its root. */
export function expandOccurrences(assembly: Json, nodeIDs: Map<string, string>): Map<string, Occurrence[]> {
  const cached = occurrenceCache.get(assembly);
  if (cached) return cached;
  const out = new Map<string, Occurrence[]>();
  const definitions: Json = assembly?.definitions ?? {};
  const walk = (id: string, path: string[], matrix: THREE.Matrix4, ancestors: string[], color: THREE.Color | null, onPath: Set<string>) => {
    if (onPath.has(id)) throw new Error(MSG.cycle);
    const definition = definitions[id];
    if (!definition) throw new Error(MSG.missingDefinition + id);
    const node = nodeIDs.get(displayAddressKey(path, id));
    if (node === undefined) throw new Error(MSG.missingNode);
    const chain = [...ancestors, node];
    if (!out.has(id)) out.set(id, []);
    out.get(id)!.push({ path, matrix, ancestors: chain, color });
    onPath.add(id);
    for (const child of definition.children ?? []) {
      const rgb = child?.styleOverride?.colorRgb;
      const childColor = Array.isArray(rgb) && rgb.length === 3 ? new THREE.Color().setRGB(rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, THREE.SRGBColorSpace) : color;
      walk(String(child.definitionId), [...path, String(child.occurrenceId)], matrix.clone().multiply(occurrenceMatrix(child.localMatrix3x4)), chain, childColor, onPath);
    }
    onPath.delete(id);
  };
  walk(String(assembly?.rootDefinitionId), [], new THREE.Matrix4(), [], null, new Set());
  occurrenceCache.set(assembly, out);
  return out;
}

function slice<T extends Float32Array | Uint32Array | Uint8Array>(Kind: { new (b: ArrayBuffer, o: number, n: number): T; BYTES_PER_ELEMENT: number }, buffer: ArrayBuffer, view: Json | undefined): T | null {
  if (!view) return null;
  const offset = Number(view.byteOffset);
  const count = Number(view.count);
  if (!Number.isInteger(offset) || !Number.isInteger(count) || offset < 0 || count < 0 || offset + count * Kind.BYTES_PER_ELEMENT > buffer.byteLength) throw new Error(`${MSG.missingBinary}range`);
  // Typed views need aligned offsets; copy when the manifest packs arrays unaligned.
  if (offset % Kind.BYTES_PER_ELEMENT === 0) return new Kind(buffer, offset, count);
  return new Kind(buffer.slice(offset, offset + count * Kind.BYTES_PER_ELEMENT), 0, count);
}

interface BodyGeometry {
  geometry: THREE.BufferGeometry;
  edges: THREE.BufferGeometry;
  faces: (FaceRange & { faceId: unknown })[];
}

/** Body geometries of one tessellated definition: shared vertex arrays, own triangle indices. */
function definitionBodies(mesh: Json, buffer: ArrayBuffer, counters: Counters, made: THREE.BufferGeometry[]): Map<string, BodyGeometry> {
  const positions = slice(Float32Array, buffer, mesh.positions)!;
  const normals = slice(Float32Array, buffer, mesh.normals);
  const colours = slice(Uint8Array, buffer, mesh.colors);
  const indices = slice(Uint32Array, buffer, mesh.indices)!;
  const position = new THREE.BufferAttribute(positions, 3);
  const normal = normals ? new THREE.BufferAttribute(normals, 3) : null;
  let colour: THREE.BufferAttribute | null = null;
  if (colours) {
    const linear = new Float32Array(colours.length);
    const c = new THREE.Color();
    for (let i = 0; i + 2 < colours.length; i += 3) {
      c.setRGB(colours[i] / 255, colours[i + 1] / 255, colours[i + 2] / 255, THREE.SRGBColorSpace);
      linear[i] = c.r;
      linear[i + 1] = c.g;
      linear[i + 2] = c.b;
    }
    colour = new THREE.BufferAttribute(linear, 3);
  }
  const out = new Map<string, BodyGeometry>();
  for (const range of mesh.bodyRanges ?? []) {
    const first = Number(range.firstTriangle);
    const count = Number(range.triangleCount);
    const index = indices.slice(3 * first, 3 * (first + count));
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute("position", position);
    if (normal) geometry.setAttribute("normal", normal);
    if (colour) geometry.setAttribute("color", colour);
    geometry.setIndex(new THREE.BufferAttribute(index, 1));
    const box = new THREE.Box3();
    const p = new THREE.Vector3();
    for (let i = 0; i < index.length; ++i) box.expandByPoint(p.fromArray(positions, 3 * index[i]));
    geometry.boundingBox = box;
    geometry.boundingSphere = box.getBoundingSphere(new THREE.Sphere());
    const faces = (mesh.faceRanges ?? [])
      .filter((f: Json) => String(f.bodyId) === String(range.bodyId))
      .map((f: Json) => ({ faceId: f.faceId, firstTriangle: Number(f.firstTriangle) - first, triangleCount: Number(f.triangleCount) }));
    const edges = edgeGeometry(positions, index, faces);
    made.push(geometry, edges);
    counters.geometries += 2;
    out.set(String(range.bodyId), { geometry, edges, faces });
  }
  return out;
}

function edgeGeometry(positions: ArrayLike<number>, index: ArrayLike<number>, faces: readonly FaceRange[]): THREE.BufferGeometry {
  const g = new THREE.BufferGeometry();
  g.setAttribute("position", new THREE.BufferAttribute(faceBoundarySegments(positions, index, faces), 3));
  return g;
}

export interface CadDisplay {
  root: THREE.Group;
  instanced: InstancedBodies;
  faceTargets: Map<string, FaceTarget>;
  facesByBody: Map<string, FaceTarget[]>;
  bounds(id?: string): THREE.Box3;
  /** `pickedIds`: faces a scope being edited holds, drawn as selected. */
  state(selectedId: string | null, hiddenIds: ReadonlySet<string>, hoverId: string | null, pickedIds?: ReadonlySet<string>): void;
  dispose(): void;
}

/** Builds the display of the tessellated definitions of a view. */
export function buildCadDisplay(view: DisplayView, counters: Counters): CadDisplay {
  const made: THREE.BufferGeometry[] = [];
  const overlayMaterials: THREE.Material[] = [];
  let instanced: InstancedBodies | null = null;
  try {
    const occurrences = expandOccurrences(view.assembly, view.nodeIDsByDisplayAddress);
    const inputs: BodyInput[] = [];
    const faceTargets = new Map<string, FaceTarget>();
    const facesByBody = new Map<string, FaceTarget[]>();
    for (const [definitionId, entry] of Object.entries<Json>(view.display?.definitions ?? {})) {
      const mesh = entry?.mesh;
      if (!mesh) continue;
      const buffer = view.binaries.get(String(mesh.uri));
      if (!buffer) throw new Error(MSG.missingBinary + mesh.uri);
      const bodies = definitionBodies(mesh, buffer, counters, made);
      const definition = view.assembly?.definitions?.[definitionId] ?? {};
      const appearance = entry.appearance ?? definition.appearance ?? null;
      for (const occurrence of occurrences.get(definitionId) ?? []) {
        for (const body of definition.bodies ?? []) {
          const geometry = bodies.get(String(body.bodyId));
          if (!geometry) continue;
          const id = view.nodeIDsByDisplayAddress.get(displayAddressKey(occurrence.path, definitionId, body.bodyId));
          if (id === undefined) throw new Error(MSG.missingNode);
          inputs.push({ id, geometry: geometry.geometry, edges: geometry.edges, matrix: occurrence.matrix, ancestors: occurrence.ancestors, color: occurrence.color, appearance });
          const targets: FaceTarget[] = [];
          for (const face of geometry.faces) {
            const faceNode = view.nodeIDsByDisplayAddress.get(displayAddressKey(occurrence.path, definitionId, body.bodyId, face.faceId));
            if (faceNode === undefined) throw new Error(MSG.missingNode);
            const target = { id: faceNode, bodyID: id, firstTriangle: face.firstTriangle, triangleCount: face.triangleCount };
            faceTargets.set(faceNode, target);
            targets.push(target);
          }
          facesByBody.set(id, targets);
        }
      }
    }
    instanced = createInstancedBodies(inputs);
    counters.materials += instanced.materials.length;
    const overlays = new THREE.Group();
    overlays.name = "cad-face-overlays";
    instanced.root.add(overlays);
    return assemble(instanced, overlays, faceTargets, facesByBody, made, overlayMaterials, counters);
  } catch (error) {
    if (instanced) {
      counters.materials -= instanced.materials.length;
      instanced.dispose();
    }
    for (const g of made) g.dispose();
    counters.geometries -= made.length;
    throw error;
  }
}

function assemble(
  instanced: InstancedBodies,
  overlays: THREE.Group,
  faceTargets: Map<string, FaceTarget>,
  facesByBody: Map<string, FaceTarget[]>,
  made: THREE.BufferGeometry[],
  overlayMaterials: THREE.Material[],
  counters: Counters,
): CadDisplay {
  const original = new Map(instanced.records.map((r) => [r.id, { geometry: r.geometry, edges: r.edges }]));
  const hiddenFacesByBody = new Map<string, string>();
  const replaced: THREE.BufferGeometry[] = [];
  const overlayGeometries: THREE.BufferGeometry[] = [];
  let ribbon: HoverRibbon | null = null;
  const selectedMaterial = faceOverlayMaterial("selected");
  const hoverMaterial = faceOverlayMaterial("hover");
  overlayMaterials.push(selectedMaterial, hoverMaterial);
  counters.materials += 2;
  let hidden: ReadonlySet<string> = new Set();

  function hideFaces(hiddenIds: ReadonlySet<string>): void {
    const byBody = new Map<string, FaceTarget[]>();
    for (const id of hiddenIds) {
      const face = faceTargets.get(id);
      if (!face) continue;
      if (!byBody.has(face.bodyID)) byBody.set(face.bodyID, []);
      byBody.get(face.bodyID)!.push(face);
    }
    for (const bodyID of new Set([...byBody.keys(), ...hiddenFacesByBody.keys()])) {
      const faces = byBody.get(bodyID) ?? [];
      const key = faces.map((f) => f.id).sort().join("|");
      if ((hiddenFacesByBody.get(bodyID) ?? "") === key) continue;
      const base = original.get(bodyID)!;
      if (faces.length === 0) {
        hiddenFacesByBody.delete(bodyID);
        instanced.setGeometry(bodyID, base.geometry, base.edges);
        continue;
      }
      hiddenFacesByBody.set(bodyID, key);
      const index = (base.geometry.index!.array as Uint32Array).slice();
      for (const f of faces) for (let t = f.firstTriangle; t < f.firstTriangle + f.triangleCount; ++t) index[3 * t + 1] = index[3 * t + 2] = index[3 * t];
      const geometry = new THREE.BufferGeometry();
      for (const [name, attribute] of Object.entries(base.geometry.attributes)) geometry.setAttribute(name, attribute);
      geometry.setIndex(new THREE.BufferAttribute(index, 1));
      geometry.boundingBox = base.geometry.boundingBox!.clone();
      geometry.boundingSphere = base.geometry.boundingSphere!.clone();
      const hiddenSet = new Set(faces.map((f) => f.id));
      const kept = (facesByBody.get(bodyID) ?? []).filter((f) => !hiddenSet.has(f.id));
      const edges = edgeGeometry(base.geometry.getAttribute("position").array as ArrayLike<number>, index, kept);
      replaced.push(geometry, edges);
      counters.geometries += 2;
      instanced.setGeometry(bodyID, geometry, edges);
    }
  }

  function clearOverlays(): void {
    for (const child of [...overlays.children]) child.removeFromParent();
    for (const g of overlayGeometries) {
      g.setIndex(null);
      for (const name of Object.keys(g.attributes)) g.deleteAttribute(name);
      g.dispose();
    }
    counters.geometries -= overlayGeometries.length;
    overlayGeometries.length = 0;
    ribbon?.dispose();
    ribbon = null;
  }

  function overlay(face: FaceTarget, material: THREE.Material): void {
    const record = instanced.byID.get(face.bodyID)!;
    const base = original.get(face.bodyID)!.geometry;
    const g = new THREE.BufferGeometry();
    for (const [name, attribute] of Object.entries(base.attributes)) g.setAttribute(name, attribute);
    g.setIndex(base.index);
    g.setDrawRange(3 * face.firstTriangle, 3 * face.triangleCount);
    overlayGeometries.push(g);
    counters.geometries += 1;
    const mesh = new THREE.Mesh(g, material);
    mesh.matrixAutoUpdate = false;
    mesh.matrix.copy(record.matrix);
    mesh.renderOrder = 2;
    mesh.raycast = () => {};
    overlays.add(mesh);
  }

  const faceShown = (face: FaceTarget | undefined): face is FaceTarget => !!face && !hidden.has(face.id) && !!instanced.byID.get(face.bodyID)?.visible;

  return {
    root: instanced.root,
    instanced,
    faceTargets,
    facesByBody,
    bounds(id) {
      const face = id !== undefined ? faceTargets.get(id) : undefined;
      if (!face) return instanced.bounds(id);
      const box = new THREE.Box3();
      const record = instanced.byID.get(face.bodyID);
      if (!record?.visible || hidden.has(face.id)) return box;
      const g = original.get(face.bodyID)!.geometry;
      const index = g.index!;
      const position = g.getAttribute("position");
      const p = new THREE.Vector3();
      for (let i = 3 * face.firstTriangle; i < 3 * (face.firstTriangle + face.triangleCount); ++i) box.expandByPoint(p.fromBufferAttribute(position, index.getX(i)).applyMatrix4(record.matrix));
      return box;
    },
    state(selectedId, hiddenIds, hoverId, pickedIds) {
      clearOverlays();
      hidden = hiddenIds;
      hideFaces(hiddenIds);
      const selectedFace = selectedId !== null ? faceTargets.get(selectedId) : undefined;
      const hoverFace = hoverId !== null ? faceTargets.get(hoverId) : undefined;
      const picked = [...(pickedIds ?? [])].map((id) => faceTargets.get(id)).filter((f): f is FaceTarget => !!f && f.id !== selectedFace?.id);
      const pinned = [selectedFace?.bodyID, hoverFace?.bodyID, ...picked.map((f) => f.bodyID)].filter((x): x is string => !!x);
      instanced.state(hiddenIds, selectedFace ? null : selectedId, hoverFace ? null : hoverId, pinned);
      if (faceShown(hoverFace)) {
        const record = instanced.byID.get(hoverFace.bodyID)!;
        ribbon = createHoverRibbon(original.get(hoverFace.bodyID)!.geometry, hoverFace.firstTriangle, hoverFace.triangleCount);
        ribbon.object.matrix.copy(record.matrix);
        overlays.add(ribbon.object);
      }
      if (faceShown(selectedFace) && !instanced.isOccluded(selectedFace.bodyID)) overlay(selectedFace, selectedMaterial);
      for (const face of picked) if (faceShown(face) && face.id !== hoverFace?.id && !instanced.isOccluded(face.bodyID)) overlay(face, selectedMaterial);
      if (faceShown(hoverFace) && hoverFace.id !== selectedFace?.id) overlay(hoverFace, hoverMaterial);
    },
    dispose() {
      clearOverlays();
      counters.materials -= instanced.materials.length + overlayMaterials.length;
      instanced.dispose();
      for (const m of overlayMaterials) m.dispose();
      for (const g of [...made, ...replaced]) g.dispose();
      counters.geometries -= made.length + replaced.length;
    },
  };
}

/** What picking reads of a display, built or progressive. */
export interface Pickable {
  instanced: Pick<InstancedBodies, "pick" | "pickAll">;
  facesByBody: Map<string, FaceTarget[]>;
}

/** The nearest body id on the ray; with `faces`, the id of the face holding the hit triangle (else the body's). */
export function pickCadTarget(display: Pickable, raycaster: THREE.Raycaster, faces = false): string | null {
  const hit = display.instanced.pick(raycaster);
  if (!hit) return null;
  return faces ? faceOf(display, hit.instance.id, hit.hit.faceIndex) : hit.instance.id;
}

function faceOf(display: Pick<Pickable, "facesByBody">, bodyID: string, triangle: number | null | undefined): string {
  if (typeof triangle !== "number") return bodyID;
  const face = (display.facesByBody.get(bodyID) ?? []).find((f) => triangle >= f.firstTriangle && triangle < f.firstTriangle + f.triangleCount);
  return face?.id ?? bodyID;
}

/** Every body (or face) id along the ray, nearest first, each once. */
export function pickAllCadTargets(display: Pickable, raycaster: THREE.Raycaster, faces = false): string[] {
  const out: string[] = [];
  for (const hit of display.instanced.pickAll(raycaster)) {
    const id = faces ? faceOf(display, hit.instance.id, hit.hit.faceIndex) : hit.instance.id;
    if (!out.includes(id)) out.push(id);
  }
  return out;
}

/** World box of the whole assembly from the bodies' `localBounds`; needs no tessellation. */
export function assemblyBounds(assembly: Json): THREE.Box3 {
  const box = new THREE.Box3();
  const definitions: Json = assembly?.definitions ?? {};
  const walk = (id: string, matrix: THREE.Matrix4, depth: number) => {
    const definition = definitions[id];
    if (!definition || depth > 256) return;
    for (const body of definition.bodies ?? []) {
      const b = body?.localBounds;
      if (!Array.isArray(b) || b.length !== 6) continue;
      box.union(new THREE.Box3(new THREE.Vector3(b[0], b[1], b[2]), new THREE.Vector3(b[3], b[4], b[5])).applyMatrix4(matrix));
    }
    for (const child of definition.children ?? []) walk(String(child.definitionId), matrix.clone().multiply(occurrenceMatrix(child.localMatrix3x4)), depth + 1);
  };
  walk(String(assembly?.rootDefinitionId), new THREE.Matrix4(), 0);
  return box;
}

export interface ProgressiveCadDisplay {
  root: THREE.Group;
  faceTargets: Map<string, FaceTarget>;
  facesByBody: Map<string, FaceTarget[]>;
  instanced: {
    byID: Map<string, unknown>;
    /** The batches of every part, as last drawn. */
    readonly batches: readonly DrawnBatch[];
    update(camera?: THREE.Camera, viewportHeightPx?: number): void;
    pick(raycaster: THREE.Raycaster): ReturnType<InstancedBodies["pick"]>;
    pickAll(raycaster: THREE.Raycaster): ReturnType<InstancedBodies["pickAll"]>;
    setOccluders(ids: readonly string[]): void;
    setTransparentContext(on: boolean): void;
    isOccluded(id: string): boolean;
  };
  bounds(id?: string): THREE.Box3;
  state(selectedId: string | null, hiddenIds: ReadonlySet<string>, hoverId: string | null, pickedIds?: ReadonlySet<string>): void;
  append(part: DisplayView): boolean;
  dispose(): void;
}

/** An empty display that takes tessellated definitions as they arrive; the first part's assembly serves all. */
export function createProgressiveCadDisplay(counters: Counters): ProgressiveCadDisplay {
  const root = new THREE.Group();
  root.name = "cad-progressive-display";
  const parts: CadDisplay[] = [];
  const appended = new Set<string>();
  const faceTargets = new Map<string, FaceTarget>();
  const facesByBody = new Map<string, FaceTarget[]>();
  const byID = new Map<string, unknown>();
  let assembly: Json | null = null;
  let disposed = false;
  let current: { selectedId: string | null; hiddenIds: ReadonlySet<string>; hoverId: string | null; pickedIds?: ReadonlySet<string> } = { selectedId: null, hiddenIds: new Set(), hoverId: null };
  let transparent = false;
  let occluders: readonly string[] = [];

  const nearest = (raycaster: THREE.Raycaster) => {
    let best: ReturnType<InstancedBodies["pick"]> = null;
    for (const p of parts) {
      const hit = p.instanced.pick(raycaster);
      if (hit && (!best || hit.hit.distance < best.hit.distance)) best = hit;
    }
    return best;
  };

  return {
    root,
    faceTargets,
    facesByBody,
    instanced: {
      byID,
      get batches() {
        return parts.flatMap((p) => p.instanced.batches);
      },
      update: (camera, height) => parts.forEach((p) => p.instanced.update(camera, height)),
      pick: nearest,
      pickAll: (raycaster) => parts.flatMap((p) => p.instanced.pickAll(raycaster)).sort((a, b) => a.hit.distance - b.hit.distance),
      setOccluders(ids) {
        occluders = [...ids];
        for (const p of parts) p.instanced.setOccluders(ids);
      },
      setTransparentContext(on) {
        transparent = on;
        for (const p of parts) p.instanced.setTransparentContext(on);
      },
      isOccluded: (id) => parts.some((p) => p.instanced.isOccluded(id)),
    },
    bounds(id) {
      const box = new THREE.Box3();
      for (const p of parts) box.union(p.bounds(id));
      return box;
    },
    state(selectedId, hiddenIds, hoverId, pickedIds) {
      current = { selectedId, hiddenIds, hoverId, pickedIds };
      for (const p of parts) p.state(selectedId, hiddenIds, hoverId, pickedIds);
    },
    append(part) {
      if (disposed) return false;
      const fresh = Object.entries<Json>(part.display?.definitions ?? {}).filter(([id, d]) => d?.mesh && !appended.has(id));
      if (fresh.length === 0) return false;
      assembly ??= part.assembly;
      const built = buildCadDisplay({ ...part, assembly, display: { ...part.display, definitions: Object.fromEntries(fresh) } }, counters);
      for (const [id] of fresh) appended.add(id);
      parts.push(built);
      root.add(built.root);
      for (const [id, r] of built.instanced.byID) byID.set(id, r);
      for (const [id, f] of built.faceTargets) faceTargets.set(id, f);
      for (const [id, f] of built.facesByBody) facesByBody.set(id, f);
      built.instanced.setTransparentContext(transparent);
      if (occluders.length) built.instanced.setOccluders(occluders);
      built.state(current.selectedId, current.hiddenIds, current.hoverId, current.pickedIds);
      return true;
    },
    dispose() {
      disposed = true;
      for (const p of parts) p.dispose();
      parts.length = 0;
      root.removeFromParent();
    },
  };
}
