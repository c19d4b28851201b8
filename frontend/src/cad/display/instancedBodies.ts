// The instanced renderer of CAD body occurrences. Records that share a
// geometry and a surface material are one instanced mesh; selection and hover
// only rewrite per-instance attributes (`cadHighlight`, `cadDepthPriority`),
// never materials. Records smaller than 2 px on screen are culled (1.6 px
// once drawn, so they do not flicker at the edge). Each batch geometry shares
// the body geometry's attributes and index and owns only its instance data.
import * as THREE from "three";
import { createHoverRibbon, type HoverRibbon } from "./hoverRibbon";
import { bodyMaterial, BODY_BASE_COLOR, highlightStyle, OCCLUDER_SURFACE, TRANSPARENT_CONTEXT } from "./palette";

export interface BodyInput {
  id: string;
  geometry: THREE.BufferGeometry;
  edges: THREE.BufferGeometry | null;
  matrix: THREE.Matrix4;
  ancestors: string[];
  color?: THREE.Color | null;
  appearance?: string | null;
}

export interface BodyRecord extends BodyInput {
  baseMatrix: THREE.Matrix4;
  bounds: THREE.Box3;
  sphere: THREE.Sphere;
  visible: boolean;
  drawn: boolean;
  pinned: boolean;
  selected: boolean;
  tint: THREE.Color;
  tintOpacity: number;
}

interface Batch {
  records: BodyRecord[];
  geometry: THREE.BufferGeometry;
  mesh: THREE.InstancedMesh;
  highlight: THREE.InstancedBufferAttribute;
  depth: THREE.InstancedBufferAttribute;
  edges: THREE.LineSegments | null;
  edgeGeometry: THREE.InstancedBufferGeometry | null;
  surface: THREE.Material;
  transparent: boolean;
  slots: BodyRecord[];
  /** The record whose replaced geometry this batch draws (face hiding). */
  owner: BodyRecord | null;
}

/** What an ID render pass reads of a batch: its geometry, instance matrices and the records drawn in its slots. */
export type DrawnBatch = Pick<Batch, "geometry" | "mesh" | "slots" | "transparent">;

export interface PickHit {
  instance: BodyRecord;
  hit: THREE.Intersection;
}

export interface InstancedBodies {
  root: THREE.Group;
  records: BodyRecord[];
  byID: Map<string, BodyRecord>;
  batches: Batch[];
  materials: THREE.Material[];
  update(camera?: THREE.Camera, viewportHeightPx?: number): void;
  state(hiddenIds: ReadonlySet<string>, selectedId: string | null, hoverId: string | null, pinnedIds?: readonly string[]): void;
  bounds(id?: string): THREE.Box3;
  pick(raycaster: THREE.Raycaster): PickHit | null;
  pickAll(raycaster: THREE.Raycaster): PickHit[];
  setGeometry(id: string, geometry: THREE.BufferGeometry, edges: THREE.BufferGeometry | null): void;
  setTransparentContext(on: boolean): void;
  isOccluded(id: string): boolean;
  setOccluders(ids: readonly string[]): void;
  invalidate(): void;
  transform(id: string, matrix: THREE.Matrix4 | null): void;
  dispose(): void;
}

const SURFACE_VERTEX = "attribute vec4 cadHighlight;\nattribute float cadDepthPriority;\nvarying vec4 vCadHighlight;\nvoid main() {";
const DEPTH_SHIFT = "#include <project_vertex>\n\tgl_Position.z -= cadDepthPriority * 0.000001 * gl_Position.w;\n\tvCadHighlight = cadHighlight;";
const TINT = "#include <colorspace_fragment>\n\tgl_FragColor.rgb = mix( gl_FragColor.rgb, vCadHighlight.rgb, vCadHighlight.a );";

/** Reads the per-instance tint (sRGB, mixed after the output conversion) and depth priority. */
function installHighlight(material: THREE.Material, appearance: string | null | undefined): void {
  material.onBeforeCompile = (shader) => {
    shader.vertexShader = shader.vertexShader.replace("void main() {", SURFACE_VERTEX).replace("#include <project_vertex>", DEPTH_SHIFT);
    shader.fragmentShader = shader.fragmentShader.replace("void main() {", "varying vec4 vCadHighlight;\nvoid main() {").replace("#include <colorspace_fragment>", TINT);
  };
  material.customProgramCacheKey = () => `cad-instance-display-highlight-depth:${appearance ?? "default"}`;
}

const EDGE_VERTEX = "#include <project_vertex>";
const EDGE_PROJECT = "vec4 mvPosition = modelViewMatrix * cadInstanceMatrix * vec4( transformed, 1.0 );\n\tgl_Position = projectionMatrix * mvPosition;";

function edgeMaterial(opacity: number): THREE.LineBasicMaterial {
  const material = new THREE.LineBasicMaterial({ color: 0x000000, depthWrite: false, transparent: opacity < 1, opacity });
  material.onBeforeCompile = (shader) => {
    shader.vertexShader = shader.vertexShader.replace("void main() {", "attribute mat4 cadInstanceMatrix;\nvoid main() {").replace(EDGE_VERTEX, EDGE_PROJECT);
  };
  material.customProgramCacheKey = () => "cad-instance-edges";
  return material;
}

function contextMaterial(): THREE.MeshBasicMaterial {
  const material = new THREE.MeshBasicMaterial({ color: TRANSPARENT_CONTEXT.color, opacity: TRANSPARENT_CONTEXT.opacity, transparent: true, depthWrite: false, side: THREE.DoubleSide });
  material.onBeforeCompile = (shader) => {
    shader.vertexShader = shader.vertexShader.replace("#include <color_vertex>", "");
    shader.fragmentShader = shader.fragmentShader.replace("#include <color_fragment>", "");
  };
  material.customProgramCacheKey = () => "cad-transparent-context";
  return material;
}

const hasVertexColors = (g: THREE.BufferGeometry) => !!g.getAttribute("color");

function sharedGeometry(source: THREE.BufferGeometry): THREE.BufferGeometry {
  const g = new THREE.BufferGeometry();
  for (const [name, attribute] of Object.entries(source.attributes)) g.setAttribute(name, attribute);
  g.setIndex(source.index);
  g.boundingBox = source.boundingBox?.clone() ?? null;
  g.boundingSphere = source.boundingSphere?.clone() ?? null;
  return g;
}

/** Frees a batch geometry without freeing the attributes it shares. */
function disposeShared(g: THREE.BufferGeometry, own: readonly string[]): void {
  for (const name of Object.keys(g.attributes)) if (!own.includes(name)) g.deleteAttribute(name);
  g.setIndex(null);
  g.dispose();
}

function worldBounds(record: BodyRecord): void {
  const g = record.geometry;
  if (!g.boundingBox) g.computeBoundingBox();
  if (!g.boundingSphere) g.computeBoundingSphere();
  record.bounds.copy(g.boundingBox!).applyMatrix4(record.matrix);
  record.sphere.copy(g.boundingSphere!).applyMatrix4(record.matrix);
}

const TINT_SELECTED = highlightStyle("selected", "surface");
const TINT_HOVER = highlightStyle("hover", "surface");
const APPEAR_PX = 2;
const KEEP_PX = 1.6;

export function createInstancedBodies(inputs: readonly BodyInput[]): InstancedBodies {
  const root = new THREE.Group();
  root.name = "cad-instanced-bodies";
  const records: BodyRecord[] = inputs.map((input) => {
    const record: BodyRecord = {
      ...input,
      matrix: input.matrix.clone(),
      baseMatrix: input.matrix.clone(),
      bounds: new THREE.Box3(),
      sphere: new THREE.Sphere(),
      visible: true,
      drawn: true,
      pinned: false,
      selected: false,
      tint: new THREE.Color(1, 1, 1),
      tintOpacity: 0,
    };
    worldBounds(record);
    return record;
  });
  const byID = new Map(records.map((r) => [r.id, r]));
  const context = contextMaterial();
  const edgeOpaque = edgeMaterial(1);
  const edgeAir = edgeMaterial(0.4);
  const occluderMaterial = new THREE.MeshBasicMaterial({ color: OCCLUDER_SURFACE.color, opacity: OCCLUDER_SURFACE.opacity, transparent: true, depthWrite: false, side: THREE.DoubleSide });
  const surfaces = new Map<string, THREE.Material>();
  const materials: THREE.Material[] = [context, edgeOpaque, edgeAir, occluderMaterial];

  function surfaceFor(record: BodyRecord): THREE.Material {
    const colored = !!record.color;
    const vertexColors = !!record.appearance && hasVertexColors(record.geometry) && !colored;
    const key = `${record.appearance ?? ""}|${colored}|${vertexColors}`;
    let material = surfaces.get(key);
    if (!material) {
      const base = record.appearance && (colored || hasVertexColors(record.geometry)) ? 0xffffff : BODY_BASE_COLOR;
      material = bodyMaterial(base, record.appearance);
      (material as THREE.MeshStandardMaterial).vertexColors = vertexColors;
      installHighlight(material, record.appearance);
      surfaces.set(key, material);
      materials.push(material);
    }
    return material;
  }

  const batches: Batch[] = [];
  const overrides = new Map<BodyRecord, Batch>();
  const occluders = new Map<BodyRecord, THREE.Mesh>();
  const ribbons = new Map<BodyRecord, HoverRibbon>();
  let transparentContext = false;
  let refresh = true;
  let matricesChanged = true;

  function makeBatch(group: BodyRecord[], source: THREE.BufferGeometry, edges: THREE.BufferGeometry | null, surface: THREE.Material, owner: BodyRecord | null): Batch {
    const capacity = Math.max(1, group.length);
    const geometry = sharedGeometry(source);
    const highlight = new THREE.InstancedBufferAttribute(new Float32Array(4 * capacity), 4).setUsage(THREE.DynamicDrawUsage);
    const depth = new THREE.InstancedBufferAttribute(new Float32Array(capacity), 1).setUsage(THREE.DynamicDrawUsage);
    geometry.setAttribute("cadHighlight", highlight);
    geometry.setAttribute("cadDepthPriority", depth);
    const mesh = new THREE.InstancedMesh(geometry, surface, capacity);
    mesh.frustumCulled = false;
    mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
    mesh.setColorAt(0, new THREE.Color(1, 1, 1));
    mesh.count = 0;
    let edgeObject: THREE.LineSegments | null = null;
    let edgeGeometry: THREE.InstancedBufferGeometry | null = null;
    const transparent = surface.transparent;
    if (edges) {
      edgeGeometry = new THREE.InstancedBufferGeometry();
      edgeGeometry.setAttribute("position", edges.getAttribute("position"));
      edgeGeometry.setAttribute("cadInstanceMatrix", mesh.instanceMatrix);
      edgeGeometry.instanceCount = 0;
      edgeObject = new THREE.LineSegments(edgeGeometry, group[0]?.appearance === "air" ? edgeAir : edgeOpaque);
      edgeObject.renderOrder = 1;
      edgeObject.frustumCulled = false;
      edgeObject.raycast = () => {};
      root.add(edgeObject);
    }
    root.add(mesh);
    const batch: Batch = { records: group, geometry, mesh, highlight, depth, edges: edgeObject, edgeGeometry, surface, transparent, slots: [], owner };
    batches.push(batch);
    return batch;
  }

  // Group by geometry, then by material; transparent materials get one mesh per record.
  const byGeometry = new Map<THREE.BufferGeometry, BodyRecord[]>();
  for (const r of records) {
    if (!byGeometry.has(r.geometry)) byGeometry.set(r.geometry, []);
    byGeometry.get(r.geometry)!.push(r);
  }
  for (const [geometry, group] of byGeometry) {
    const byMaterial = new Map<THREE.Material, BodyRecord[]>();
    for (const r of group) {
      const m = surfaceFor(r);
      if (!byMaterial.has(m)) byMaterial.set(m, []);
      byMaterial.get(m)!.push(r);
    }
    for (const [material, members] of byMaterial) {
      if (material.transparent) for (const r of members) makeBatch([r], geometry, r.edges, material, null);
      else makeBatch(members, geometry, members[0].edges, material, null);
    }
  }

  let frustum: THREE.Frustum | null = null;
  const projection = new THREE.Matrix4();
  const cameraPosition = new THREE.Vector3();

  function isDrawn(r: BodyRecord, pixelsPerUnit: number | null): boolean {
    if (!r.visible) return false;
    if (r.pinned || !frustum) return true;
    if (!frustum.intersectsSphere(r.sphere)) return false;
    if (pixelsPerUnit === null) return true;
    const distance = Math.max(cameraPosition.distanceTo(r.sphere.center), r.sphere.radius);
    const radiusPx = (r.sphere.radius * pixelsPerUnit) / distance;
    return radiusPx >= (r.drawn ? KEEP_PX : APPEAR_PX);
  }

  const instanceColor = new THREE.Color();
  function writeBatch(batch: Batch): void {
    const slots = batch.owner ? (batch.owner.drawn && !occluders.has(batch.owner) ? [batch.owner] : []) : batch.records.filter((r) => r.drawn && !occluders.has(r) && !overrides.has(r));
    const same = slots.length === batch.slots.length && slots.every((r, i) => r === batch.slots[i]);
    if (same && !refresh && !matricesChanged) return;
    const rewriteMatrices = !same || matricesChanged;
    slots.forEach((r, i) => {
      if (rewriteMatrices) batch.mesh.setMatrixAt(i, r.matrix);
      batch.mesh.setColorAt(i, r.appearance && r.color ? r.color : instanceColor.setRGB(1, 1, 1));
      batch.depth.setX(i, r.selected ? 2 : r.tintOpacity > 0 ? 1 : 0);
      batch.highlight.setXYZW(i, r.tint.r, r.tint.g, r.tint.b, r.tintOpacity);
    });
    batch.slots = slots;
    batch.mesh.count = slots.length;
    batch.mesh.visible = slots.length > 0;
    batch.mesh.instanceMatrix.needsUpdate = true;
    if (batch.mesh.instanceColor) batch.mesh.instanceColor.needsUpdate = true;
    batch.depth.needsUpdate = true;
    batch.highlight.needsUpdate = true;
    if (batch.edgeGeometry && batch.edges) {
      batch.edgeGeometry.instanceCount = slots.length;
      batch.edges.visible = slots.length > 0 && !transparentContext;
    }
    if (batch.transparent && rewriteMatrices) batch.mesh.computeBoundingSphere();
  }

  function update(camera?: THREE.Camera, viewportHeightPx?: number): void {
    let pixelsPerUnit: number | null = null;
    if (camera) {
      camera.updateMatrixWorld();
      projection.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
      frustum = (frustum ?? new THREE.Frustum()).setFromProjectionMatrix(projection);
      camera.getWorldPosition(cameraPosition);
      const perspective = camera as THREE.PerspectiveCamera;
      if (perspective.isPerspectiveCamera && viewportHeightPx) pixelsPerUnit = viewportHeightPx / (2 * Math.tan(THREE.MathUtils.degToRad(perspective.fov) / 2));
    } else {
      frustum = null;
    }
    for (const r of records) {
      r.drawn = isDrawn(r, pixelsPerUnit);
      const occluder = occluders.get(r);
      if (occluder) {
        occluder.visible = r.visible;
        occluder.matrix.copy(r.matrix);
      }
      const ribbon = ribbons.get(r);
      if (ribbon) {
        ribbon.object.visible = r.drawn;
        ribbon.object.matrix.copy(r.matrix);
        ribbon.object.matrixWorldNeedsUpdate = true;
      }
    }
    for (const batch of batches) {
      batch.mesh.material = transparentContext ? context : batch.surface;
      writeBatch(batch);
    }
    refresh = false;
    matricesChanged = false;
  }

  function state(hiddenIds: ReadonlySet<string>, selectedId: string | null, hoverId: string | null, pinnedIds: readonly string[] = []): void {
    const pinned = new Set(pinnedIds);
    for (const r of records) {
      const chain = [r.id, ...r.ancestors];
      r.visible = !chain.some((id) => hiddenIds.has(id));
      r.selected = selectedId !== null && chain.includes(selectedId);
      const hovered = hoverId !== null && chain.includes(hoverId);
      r.pinned = r.selected || hovered || pinned.has(r.id);
      const style = r.selected ? TINT_SELECTED : hovered ? TINT_HOVER : null;
      if (style) r.tint.setRGB(style.color[0], style.color[1], style.color[2]);
      r.tintOpacity = r.selected ? 0.78 : hovered ? 0.72 : 0;
      const ribbon = ribbons.get(r);
      if (hovered && !ribbon) {
        const made = createHoverRibbon(r.geometry);
        made.object.matrix.copy(r.matrix);
        root.add(made.object);
        ribbons.set(r, made);
      } else if (!hovered && ribbon) {
        ribbon.dispose();
        ribbons.delete(r);
      }
    }
    refresh = true;
    update();
  }

  function bounds(id?: string): THREE.Box3 {
    const box = new THREE.Box3();
    for (const r of records) if (r.visible && (id === undefined || r.id === id || r.ancestors.includes(id))) box.union(r.bounds);
    return box;
  }

  const probe = new THREE.Mesh(undefined, new THREE.MeshBasicMaterial({ side: THREE.DoubleSide }));
  probe.matrixAutoUpdate = false;
  const hitPoint = new THREE.Vector3();

  function candidates(raycaster: THREE.Raycaster): { record: BodyRecord; distance: number }[] {
    const list: { record: BodyRecord; distance: number }[] = [];
    for (const r of records) {
      if (!r.drawn || !r.visible || r.bounds.isEmpty()) continue;
      if (r.bounds.containsPoint(raycaster.ray.origin)) list.push({ record: r, distance: 0 });
      else if (raycaster.ray.intersectBox(r.bounds, hitPoint)) list.push({ record: r, distance: hitPoint.distanceTo(raycaster.ray.origin) });
    }
    return list.sort((a, b) => a.distance - b.distance);
  }

  function hitsOf(record: BodyRecord, raycaster: THREE.Raycaster): THREE.Intersection[] {
    probe.geometry = record.geometry;
    probe.matrixWorld.copy(record.matrix);
    const hits: THREE.Intersection[] = [];
    probe.raycast(raycaster, hits);
    return hits.sort((a, b) => a.distance - b.distance);
  }

  function pick(raycaster: THREE.Raycaster): PickHit | null {
    let best: PickHit | null = null;
    for (const c of candidates(raycaster)) {
      if (best && c.distance > best.hit.distance) break;
      const [hit] = hitsOf(c.record, raycaster);
      if (hit && (!best || hit.distance < best.hit.distance)) best = { instance: c.record, hit };
    }
    return best;
  }

  function pickAll(raycaster: THREE.Raycaster): PickHit[] {
    const all: PickHit[] = [];
    for (const c of candidates(raycaster)) for (const hit of hitsOf(c.record, raycaster)) all.push({ instance: c.record, hit });
    return all.sort((a, b) => a.hit.distance - b.hit.distance);
  }

  function dropBatch(batch: Batch): void {
    batch.mesh.removeFromParent();
    batch.edges?.removeFromParent();
    disposeShared(batch.geometry, ["cadHighlight", "cadDepthPriority"]);
    if (batch.edgeGeometry) disposeShared(batch.edgeGeometry, []);
    batch.mesh.dispose();
    batches.splice(batches.indexOf(batch), 1);
  }

  function setGeometry(id: string, geometry: THREE.BufferGeometry, edges: THREE.BufferGeometry | null): void {
    const r = byID.get(id);
    if (!r) return;
    const previous = overrides.get(r);
    if (previous) {
      dropBatch(previous);
      overrides.delete(r);
    }
    ribbons.get(r)?.dispose();
    ribbons.delete(r);
    r.geometry = geometry;
    r.edges = edges;
    const occluder = occluders.get(r);
    if (occluder) occluder.geometry = geometry;
    const home = batches.find((b) => !b.owner && b.records.includes(r));
    if (home && geometry.index !== home.geometry.index) overrides.set(r, makeBatch([r], geometry, edges, home.surface, r));
    refresh = true;
    matricesChanged = true;
    update();
  }

  function setOccluders(ids: readonly string[]): void {
    const wanted = new Set(ids.map((id) => byID.get(id)).filter((r): r is BodyRecord => !!r && r.appearance !== "air"));
    for (const [r, mesh] of occluders) {
      if (wanted.has(r)) continue;
      mesh.removeFromParent();
      occluders.delete(r);
    }
    for (const r of wanted) {
      if (occluders.has(r)) continue;
      const mesh = new THREE.Mesh(r.geometry, occluderMaterial);
      mesh.matrixAutoUpdate = false;
      mesh.matrix.copy(r.matrix);
      mesh.raycast = () => {};
      root.add(mesh);
      occluders.set(r, mesh);
    }
    refresh = true;
    update();
  }

  function transform(id: string, matrix: THREE.Matrix4 | null): void {
    const r = byID.get(id);
    if (!r) return;
    r.matrix.copy(matrix ? matrix.clone().multiply(r.baseMatrix) : r.baseMatrix);
    worldBounds(r);
    matricesChanged = true;
  }

  update();
  return {
    root,
    records,
    byID,
    batches,
    materials,
    update,
    state,
    bounds,
    pick,
    pickAll,
    setGeometry,
    setTransparentContext(on) {
      transparentContext = on;
      refresh = true;
      update();
    },
    isOccluded: (id) => {
      const r = byID.get(id);
      return !!r && occluders.has(r);
    },
    setOccluders,
    invalidate() {
      refresh = true;
      matricesChanged = true;
    },
    transform,
    dispose() {
      for (const ribbon of ribbons.values()) ribbon.dispose();
      ribbons.clear();
      for (const mesh of occluders.values()) mesh.removeFromParent();
      occluders.clear();
      for (const batch of [...batches]) dropBatch(batch);
      for (const m of materials) m.dispose();
      (probe.material as THREE.Material).dispose();
      root.removeFromParent();
    },
  };
}
