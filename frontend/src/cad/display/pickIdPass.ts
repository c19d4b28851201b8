// The ID render pass of the CAD assembly viewport's area pick: the drawn
// opaque bodies (or their faces) rendered with pick numbers as colours into
// an offscreen target the size of the rectangle, with depth, and read back
// once; the numbers found inside a region of their own (not on a line of
// depth ties) are what is drawn in front there. Number 0 is the
// background; a number n is stored as RGB (n mod 256, n / 256 mod 256,
// n / 65536). Instances carry their first number as an attribute, faces add
// their index within the body from a per-vertex attribute; see-through
// bodies hide nothing and count as drawn.
import * as THREE from "three";
import type { FaceTarget } from "./cadDisplay";
import type { DrawnBatch } from "./instancedBodies";
import type { ScreenRect } from "../../viewer/boxPick";

/** The largest pick number three 8-bit channels hold. */
export const PICK_ID_LIMIT = 2 ** 24 - 1;

export const PICK_MSG = { tooMany: "Too many CAD entities for one area pick: " } as const;

/** Writes the colour of pick number `id` into `out` at `at` (RGBA bytes, alpha 255). */
export function encodePickId(id: number, out: Uint8Array, at = 0): void {
  if (!Number.isInteger(id) || id < 0 || id > PICK_ID_LIMIT) throw new RangeError(`Pick number out of range: ${id}`);
  out[at] = id & 0xff;
  out[at + 1] = (id >> 8) & 0xff;
  out[at + 2] = (id >> 16) & 0xff;
  out[at + 3] = 0xff;
}

export const decodePickId = (r: number, g: number, b: number): number => r | (g << 8) | (b << 16);

/**
 * The distinct pick numbers of a `width` × `height` RGBA picture, the
 * background (0) left out, each seen on a pixel whose four neighbours inside
 * the picture hold it too: a surface behind another meets it at equal depth
 * along their common silhouette edge and wins lines of pixels there, never
 * a pixel with all its neighbours.
 */
export function pickIdsInPixels(pixels: Uint8Array, width: number, height: number): Set<number> {
  const ids = new Uint32Array(width * height);
  for (let i = 0; i < ids.length; ++i) ids[i] = decodePickId(pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2]);
  const out = new Set<number>();
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = y * width + x;
      const id = ids[i];
      if (id === 0 || out.has(id)) continue;
      const same = (x === 0 || ids[i - 1] === id) && (x === width - 1 || ids[i + 1] === id) && (y === 0 || ids[i - width] === id) && (y === height - 1 || ids[i + width] === id);
      if (same) out.add(id);
    }
  }
  return out;
}

/**
 * The face index of every vertex of an indexed triangle list (faces.length
 * for triangles in no face), with vertices shared by two faces copied so
 * that each has one face. `index` is null when no copy was needed; `source`
 * lists the copied vertices' originals.
 */
export function faceIndexOfVertices(index: ArrayLike<number>, vertexCount: number, faces: readonly Pick<FaceTarget, "firstTriangle" | "triangleCount">[]): { face: Float32Array; index: Uint32Array | null; source: number[] } {
  const triangles = Math.floor(index.length / 3);
  const faceOfTriangle = new Int32Array(triangles).fill(faces.length);
  faces.forEach((f, k) => faceOfTriangle.fill(k, Math.max(0, f.firstTriangle), Math.min(triangles, f.firstTriangle + f.triangleCount)));
  const owner = new Int32Array(vertexCount).fill(-1);
  const copies = new Map<number, number>();
  const source: number[] = [];
  const extraFace: number[] = [];
  let remapped: Uint32Array | null = null;
  for (let t = 0; t < triangles; ++t) {
    const k = faceOfTriangle[t];
    for (let c = 3 * t; c < 3 * t + 3; ++c) {
      const v = index[c];
      if (owner[v] === -1) owner[v] = k;
      if (owner[v] === k) continue;
      const key = v * (faces.length + 1) + k;
      let copy = copies.get(key);
      if (copy === undefined) {
        copy = vertexCount + source.length;
        copies.set(key, copy);
        source.push(v);
        extraFace.push(k);
      }
      remapped ??= Uint32Array.from(index);
      remapped[c] = copy;
    }
  }
  const face = new Float32Array(vertexCount + source.length);
  face.set(owner);
  face.set(extraFace, vertexCount);
  return { face, index: remapped, source };
}

const VERTEX = `
attribute float pickBase;
#ifdef PICK_FACES
attribute float pickFace;
#endif
flat varying float vPickId;
void main() {
  vPickId = pickBase;
#ifdef PICK_FACES
  vPickId += pickFace;
#endif
  #include <begin_vertex>
  #include <project_vertex>
}`;

const FRAGMENT = `
flat varying float vPickId;
void main() {
  float r = mod(vPickId, 256.0);
  float g = mod(floor(vPickId / 256.0), 256.0);
  float b = floor(vPickId / 65536.0);
  gl_FragColor = vec4(r, g, b, 255.0) / 255.0;
}`;

function idMaterial(faces: boolean): THREE.ShaderMaterial {
  return new THREE.ShaderMaterial({ vertexShader: VERTEX, fragmentShader: FRAGMENT, defines: faces ? { PICK_FACES: "" } : {}, side: THREE.DoubleSide });
}

/** What the pass needs of a renderer (a fake one in unit tests). */
export type IdRenderer = Pick<THREE.WebGLRenderer, "getPixelRatio" | "getDrawingBufferSize" | "getRenderTarget" | "setRenderTarget" | "getClearColor" | "getClearAlpha" | "setClearColor" | "render" | "readRenderTargetPixels">;

export interface CadIdPass {
  /** The body ids (or, with `faces`, face ids) drawn in front inside `rect` (CSS pixels of the canvas). */
  visibleIn(renderer: IdRenderer, camera: THREE.PerspectiveCamera, batches: readonly DrawnBatch[], facesByBody: ReadonlyMap<string, readonly FaceTarget[]>, rect: ScreenRect, faces: boolean): Set<string>;
  dispose(): void;
}

/** The rectangle in device pixels of the drawing buffer, clamped to it; null when empty. */
function deviceRect(renderer: IdRenderer, rect: ScreenRect): { x: number; y: number; width: number; height: number; full: THREE.Vector2 } | null {
  const full = renderer.getDrawingBufferSize(new THREE.Vector2());
  const ratio = renderer.getPixelRatio();
  const x = Math.max(0, Math.floor(rect.left * ratio));
  const y = Math.max(0, Math.floor(rect.top * ratio));
  const width = Math.min(full.x, Math.ceil(rect.right * ratio)) - x;
  const height = Math.min(full.y, Math.ceil(rect.bottom * ratio)) - y;
  return width > 0 && height > 0 ? { x, y, width, height, full } : null;
}

/** The pass's own geometry of a batch: the batch's position and index (copies where faces share vertices), the face attribute, the instances' first numbers. */
function idGeometry(batch: DrawnBatch, faceList: readonly FaceTarget[] | null, base: Float32Array): { geometry: THREE.BufferGeometry; shared: string[] } {
  const source = batch.geometry;
  const position = source.getAttribute("position") as THREE.BufferAttribute;
  const geometry = new THREE.BufferGeometry();
  const shared: string[] = [];
  geometry.setAttribute("pickBase", new THREE.InstancedBufferAttribute(base, 1));
  const split = faceList && source.index ? faceIndexOfVertices(source.index.array, position.count, faceList) : null;
  if (split && split.index) {
    const values = position.array as Float32Array;
    const copied = new Float32Array(3 * (position.count + split.source.length));
    copied.set(values.subarray(0, 3 * position.count));
    split.source.forEach((v, i) => copied.copyWithin(3 * (position.count + i), 3 * v, 3 * v + 3));
    geometry.setAttribute("position", new THREE.BufferAttribute(copied, 3));
    geometry.setIndex(new THREE.BufferAttribute(split.index, 1));
  } else {
    geometry.setAttribute("position", position);
    geometry.setIndex(source.index);
    shared.push("position");
  }
  if (split) geometry.setAttribute("pickFace", new THREE.BufferAttribute(split.face, 1));
  return { geometry, shared };
}

/** Frees a pass geometry, keeping the buffers it shares with the display. */
function disposeIdGeometry(geometry: THREE.BufferGeometry, shared: readonly string[]): void {
  for (const name of shared) geometry.deleteAttribute(name);
  if (shared.includes("position")) geometry.setIndex(null);
  geometry.dispose();
}

/** The first numbers of a batch's instances, `stride` each, with the ids they stand for appended to `targets`. */
function numberInstances(batch: DrawnBatch, stride: number, targetsOf: (id: string) => string[], targets: string[]): Float32Array {
  const base = new Float32Array(batch.slots.length);
  batch.slots.forEach((r, i) => {
    base[i] = targets.length;
    const own = targetsOf(r.id);
    for (let k = 0; k < stride; ++k) targets.push(own[Math.min(k, own.length - 1)]);
  });
  return base;
}

/** The pass's instanced mesh of a batch: its own geometry, the batch's instance matrices. */
function idMesh(batch: DrawnBatch, geometry: THREE.BufferGeometry, material: THREE.Material): THREE.InstancedMesh {
  const mesh = new THREE.InstancedMesh(geometry, material, batch.slots.length);
  mesh.instanceMatrix = batch.mesh.instanceMatrix;
  mesh.count = batch.slots.length;
  mesh.frustumCulled = false;
  return mesh;
}

export function createCadIdPass(): CadIdPass {
  const materials = { bodies: idMaterial(false), faces: idMaterial(true) };
  return {
    visibleIn(renderer, camera, batches, facesByBody, rect, faces) {
      const area = deviceRect(renderer, rect);
      const visible = new Set<string>();
      if (!area) return visible;
      const targets: string[] = [""];
      const scene = new THREE.Scene();
      const made: { geometry: THREE.BufferGeometry; shared: string[] }[] = [];
      const targetsOf = (id: string) => (faces ? [...(facesByBody.get(id) ?? []).map((f) => f.id), id] : [id]);
      const strideOf = (batch: DrawnBatch) => (faces ? (facesByBody.get(batch.slots[0].id)?.length ?? 0) + 1 : 1);
      const numbers = batches.reduce((n, b) => (b.transparent || b.slots.length === 0 ? n : n + b.slots.length * strideOf(b)), 0);
      if (numbers > PICK_ID_LIMIT) throw new Error(PICK_MSG.tooMany + numbers);
      const target = new THREE.WebGLRenderTarget(area.width, area.height, { depthBuffer: true, type: THREE.UnsignedByteType, format: THREE.RGBAFormat });
      const previous = { target: renderer.getRenderTarget(), color: renderer.getClearColor(new THREE.Color()), alpha: renderer.getClearAlpha() };
      try {
        for (const batch of batches) {
          if (batch.slots.length === 0) continue;
          if (batch.transparent) {
            for (const r of batch.slots) for (const id of targetsOf(r.id)) visible.add(id);
            continue;
          }
          const faceList = faces ? (facesByBody.get(batch.slots[0].id) ?? []) : null;
          const piece = idGeometry(batch, faceList, numberInstances(batch, strideOf(batch), targetsOf, targets));
          made.push(piece);
          scene.add(idMesh(batch, piece.geometry, faces ? materials.faces : materials.bodies));
        }
        if (scene.children.length === 0) return visible;
        const view = camera.clone();
        view.setViewOffset(area.full.x, area.full.y, area.x, area.y, area.width, area.height);
        renderer.setRenderTarget(target);
        renderer.setClearColor(0x000000, 0);
        renderer.render(scene, view);
        const pixels = new Uint8Array(4 * area.width * area.height);
        renderer.readRenderTargetPixels(target, 0, 0, area.width, area.height, pixels);
        for (const id of pickIdsInPixels(pixels, area.width, area.height)) if (id < targets.length) visible.add(targets[id]);
        return visible;
      } finally {
        renderer.setRenderTarget(previous.target);
        renderer.setClearColor(previous.color, previous.alpha);
        target.dispose();
        for (const piece of made) disposeIdGeometry(piece.geometry, piece.shared);
      }
    },
    dispose() {
      materials.bodies.dispose();
      materials.faces.dispose();
    },
  };
}
