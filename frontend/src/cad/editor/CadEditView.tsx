// The geometry editor's canvas: draws the edit scene of the editor store (the
// working model, operand ghosts, selection, the reference frame and grid,
// the running operation's handle) with three.js and turns pointer and key
// input into edit events. It never changes the model: a drag moves the
// followed body on screen and reports values; the store decides.
import { useEffect, useRef, useState } from "react";
import { useT } from "../../i18n/useT";
import * as THREE from "three";
import { bindCameraInput, bindInput } from "../../viewer/viewportInput";
import { SteppedWheel, wheelPixels, type CameraState, type Vec3 } from "../../viewer/cameraSteps";
import { addLightRig, BODY_BASE_COLOR, SCENE_BACKGROUND } from "../display/palette";
import { edgeCircle } from "../featureHandles";
import { checkPick, type PickScene } from "../featureRules";
import { bodyLines, buildEditBodies, faceTriangles, flat, mixTint, rgbOf, surfaceHits, type EditBody, type EditModelDisplay } from "./editBodies";
import { dt, DT, ruleText } from "./drawTexts";
import { addEditMarkers, labelEditMarkers } from "./editMarkers";
import type { EditEvent, SelectionRef } from "./CadEditorStore";
import { aboutPivot, entryName, entryValue, ENTRY_HINT, fitDistance, freeDragValue, gridCaption, handleLabel, handleName, insideConvex, movedAxis, ORBIT_CENTRE_MS, orthoZoom, planeDragValue, planeSquare, referenceFrame, snapAngle, snapLength } from "./editViewRules";

type Json = Record<string, any>;

export interface EditViewController {
  fit(reference?: SelectionRef | null): void;
  orient(direction: Vec3): void;
  getCamera(): CameraState;
  setCamera(camera: CameraState): void;
  focus(reference: SelectionRef): void;
  capture(): string;
  /** Looks along `direction` (focal point to camera) with `viewUp`; ignored when planar. */
  setView(direction: Vec3, viewUp: Vec3): void;
  /** Calls `listener` after each rendered frame; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export interface CadEditViewProps {
  scene: Json;
  planar: boolean;
  initialCamera?: CameraState | null;
  referenceDisplay?: { axes: boolean; grid: boolean };
  onEvent(event: EditEvent): void;
  onController?(controller: EditViewController | null): void;
  onFilterChange?(filter: "body" | "face" | "edge"): void;
}

const FOV = 38;
const AXIS_COLORS = [0xc54444, 0x25804e, 0x316cce];
const RING_COLORS = [0xc94c4c, 0x25875b, 0x397bd4];
/** The move handle's parts: arrows 0–2, plane squares 3 + the normal axis, and the free-moving centre. */
const FREE_MOVE = 6;
const BUTTON_COLORS = ["#dc5252", "#28a46a", "#488bd8"];
const ROLE_TINT: Record<string, number> = { target: 0x75aaff, tool: 0xffc05a };
const ROLE_GHOST: Record<string, number> = { target: 0x3b82f6, tool: 0xf59e0b };
const SELECTED_TINT = 0x14c7ff;
const HOVER_TINT = 0x7fd8ff;
const AXES = ["X", "Y", "Z"];
const UNIT: Vec3[] = [
  [1, 0, 0],
  [0, 1, 0],
  [0, 0, 1],
];
const TOOLTIP = "点击输入尺寸，拖动或方向键微调；Shift 吸附；Esc 撤回";

/** A drawn body: a model body of the instanced display, or an operand ghost with a mesh of its own. */
interface BodyView extends EditBody {
  mesh: THREE.Mesh | null;
  material: THREE.MeshStandardMaterial | null;
  ghost: boolean;
}

interface Drag {
  kind: "translate" | "rotate" | "distance";
  axis: number | null;
  start: { x: number; y: number };
  last: { x: number; y: number };
  startValue: number | number[];
  value: number | number[];
  raw: number;
  begun: boolean;
  fromLabel: boolean;
  /** A plane drag's plane (through the handle at the press) and the point pressed on it. */
  plane?: { plane: THREE.Plane; from: THREE.Vector3 } | null;
}

/** An input body outside the model: a see-through mesh in its role's colour with its edges. */
function buildGhost(body: Json, role: string): BodyView {
  const drawn = faceTriangles(body.faces ?? [], body.edges ?? [], rgbOf(body.color, BODY_BASE_COLOR));
  const material = new THREE.MeshStandardMaterial({
    color: ROLE_GHOST[role] ?? 0x20bdb5,
    roughness: 0.55,
    metalness: 0.05,
    side: THREE.DoubleSide,
    transparent: true,
    opacity: 0.13,
    depthWrite: false,
    polygonOffset: true,
    polygonOffsetFactor: 1,
    polygonOffsetUnits: 1,
  });
  const mesh = new THREE.Mesh(drawn.geometry, material);
  mesh.userData.bodyId = body.id;
  const lines = bodyLines(drawn, body.id, 0.3);
  lines.group.add(mesh);
  return { ...lines, id: String(body.id), placement: new THREE.Matrix4(), base: rgbOf(body.color, BODY_BASE_COLOR), mesh, material, faceOfTriangle: drawn.faceOfTriangle, faces: body.faces ?? [], ghost: true };
}

function disposeObject(root: THREE.Object3D): void {
  root.traverse((o) => {
    const m = o as THREE.Mesh;
    m.geometry?.dispose?.();
    const mat = m.material as THREE.Material | THREE.Material[] | undefined;
    if (Array.isArray(mat)) mat.forEach((x) => x.dispose());
    else mat?.dispose?.();
  });
}


function handleTransform(handle: Json): THREE.Matrix4 | null {
  if (handle.kind === "translate") {
    const v = handle.value as number[];
    const b = (handle.baseline as number[] | undefined) ?? [0, 0, 0];
    return new THREE.Matrix4().makeTranslation(v[0] - b[0], v[1] - b[1], v[2] - b[2]);
  }
  if (handle.kind === "rotate") {
    const angle = ((Number(handle.value) - Number(handle.baseline ?? 0)) * Math.PI) / 180;
    const o = new THREE.Vector3(...(handle.origin as Vec3));
    const axis = new THREE.Vector3(...(handle.axis as Vec3)).normalize();
    return new THREE.Matrix4().makeTranslation(o.x, o.y, o.z).multiply(new THREE.Matrix4().makeRotationAxis(axis, angle)).multiply(new THREE.Matrix4().makeTranslation(-o.x, -o.y, -o.z));
  }
  return null;
}

export default function CadEditView(props: CadEditViewProps) {
  const t = useT();
  const host = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const api = useRef<{ rebuild(): void; refresh(): void; frame(): void } | null>(null);
  const [overlay, setOverlay] = useState<Json>({});
  const [entry, setEntry] = useState<{ text: string; invalid: boolean } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; reference: SelectionRef | null } | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const [walkText, setWalkText] = useState("");
  const dragRef = useRef<Drag | null>(null);
  const liveValue = useRef<number | number[] | null>(null);
  const chosenAxis = useRef<number | null>(null);
  const controllerRef = useRef<EditViewController | null>(null);

  useEffect(() => {
    const element = host.current!;
    const planar = propsRef.current.planar;
    const renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer: true });
    renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
    renderer.autoClear = false;
    renderer.domElement.style.display = "block";
    element.appendChild(renderer.domElement);
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(SCENE_BACKGROUND);
    addLightRig(scene);
    const handleScene = new THREE.Scene();
    addLightRig(handleScene);
    const perspective = new THREE.PerspectiveCamera(FOV, 1, 0.01, 1e6);
    perspective.up.set(0, 0, 1);
    perspective.position.set(80, -100, 80);
    const ortho = new THREE.OrthographicCamera(-1, 1, 1, -1, 0.01, 1e6);
    ortho.up.set(0, 1, 0);
    ortho.position.set(0, 0, 100);
    const camera: THREE.PerspectiveCamera | THREE.OrthographicCamera = planar ? ortho : perspective;
    const focal = new THREE.Vector3();
    camera.lookAt(focal);
    // The orbit pivot: the nearest surface point under the press that starts a rotate drag.
    let pivot: THREE.Vector3 | null = null;
    // The rotation-centre marker, shown at the orbit centre for a while after each fit or orbit; the
    // circle-centre marker, a crosshair on the hovered circular edge's centre while circles are picked.
    const { centre: centreMarker, circle: circleMarker } = addEditMarkers(element);
    let centreAt: THREE.Vector3 | null = null;
    let centreTimer: ReturnType<typeof setTimeout> | undefined;
    const showCentre = (at: THREE.Vector3) => {
      centreAt = at.clone();
      clearTimeout(centreTimer);
      centreTimer = setTimeout(() => {
        centreAt = null;
        centreMarker.classList.add("hidden");
      }, ORBIT_CENTRE_MS);
    };
    const bodiesRoot = new THREE.Group();
    const frameRoot = new THREE.Group();
    const overlayRoot = new THREE.Group();
    scene.add(bodiesRoot, frameRoot, overlayRoot);
    const handleRoot = new THREE.Group();
    handleScene.add(handleRoot);
    let bodies: BodyView[] = [];
    // The model's bodies in the instanced display; ghosts are meshes of their own.
    let model: EditModelDisplay | null = null;
    const ghostMeshes = () => bodies.filter((b) => b.mesh && b.group.visible).map((b) => b.mesh!);
    let modelBox = new THREE.Box3();
    let built = false;
    let builtKey = "";
    let hover: SelectionRef | null = null;
    // An Alt+wheel walk through every pick under the pointer; the bodies in front become see-through occluders.
    let walk: { picks: SelectionRef[]; index: number } | null = null;
    let walkKey = "";
    const wheel = new SteppedWheel();
    let hoverHandle: number | null = null;
    let frame = 0;
    let frameInfo = referenceFrame(null);
    const listeners = new Set<() => void>();

    const size = () => ({ width: Math.max(1, element.clientWidth), height: Math.max(1, element.clientHeight) });
    const aspect = () => size().width / size().height;

    const readCamera = (): CameraState => ({
      position: camera.position.toArray() as Vec3,
      focalPoint: focal.toArray() as Vec3,
      viewUp: camera.up.toArray() as Vec3,
      parallelProjection: planar,
      parallelScale: planar ? 1 / ortho.zoom : 1,
      viewAngle: FOV,
    });
    const writeCamera = (state: CameraState) => {
      if (!planar && pivot) state = aboutPivot(readCamera(), state, pivot.toArray() as Vec3);
      if (planar) {
        focal.set(state.focalPoint[0], state.focalPoint[1], 0);
        camera.position.set(focal.x, focal.y, 100);
        camera.up.set(0, 1, 0);
        ortho.zoom = 1 / Math.min(1e5, Math.max(1e-3, state.parallelScale || 1));
      } else {
        camera.position.fromArray(state.position);
        focal.fromArray(state.focalPoint);
        camera.up.fromArray(state.viewUp);
        const distance = camera.position.distanceTo(focal);
        perspective.near = Math.max(distance / 1000, 1e-4);
        perspective.far = Math.max(distance * 100, 10);
      }
      camera.lookAt(focal);
      camera.updateProjectionMatrix();
      render();
    };

    /** World height of one pixel at a point's view depth. */
    const pixelWorld = (p: THREE.Vector3) => {
      const h = size().height;
      if (planar) return 2 / ortho.zoom / h;
      const depth = Math.max(1e-6, p.clone().sub(camera.position).dot(camera.getWorldDirection(new THREE.Vector3())));
      return (2 * depth * Math.tan((FOV * Math.PI) / 360)) / h;
    };
    const project = (p: THREE.Vector3) => {
      const v = p.clone().project(camera);
      const { width, height } = size();
      return { x: ((v.x + 1) / 2) * width, y: ((1 - v.y) / 2) * height, behind: v.z > 1 };
    };

    const resize = () => {
      const { width, height } = size();
      renderer.setSize(width, height, false);
      renderer.domElement.style.width = `${width}px`;
      renderer.domElement.style.height = `${height}px`;
      perspective.aspect = width / height;
      perspective.updateProjectionMatrix();
      ortho.left = -aspect();
      ortho.right = aspect();
      ortho.updateProjectionMatrix();
      render();
    };

    const fitBox = (box: THREE.Box3) => {
      if (box.isEmpty()) {
        if (bodies.some((b) => !b.ghost)) return;
        box = new THREE.Box3(new THREE.Vector3(-10, -10, 0), new THREE.Vector3(20, 20, 20));
      }
      if (planar) {
        const c = box.getCenter(new THREE.Vector3());
        focal.set(c.x, c.y, 0);
        camera.position.set(c.x, c.y, 100);
        ortho.zoom = orthoZoom(box.max.x - box.min.x, box.max.y - box.min.y, aspect());
      } else {
        const sphere = box.getBoundingSphere(new THREE.Sphere());
        const direction = camera.position.clone().sub(focal);
        const dir = direction.lengthSq() > 0 ? direction.normalize() : new THREE.Vector3(80, -100, 80).normalize();
        const distance = fitDistance(sphere.radius, FOV, aspect());
        focal.copy(sphere.center);
        camera.position.copy(sphere.center).addScaledVector(dir, distance);
        perspective.near = distance / 1000;
        perspective.far = distance * 100;
      }
      camera.lookAt(focal);
      camera.updateProjectionMatrix();
      showCentre(focal);
      render();
    };
    const boxOf = (reference?: SelectionRef | null) => {
      const box = new THREE.Box3();
      for (const b of bodies) {
        if (!b.group.visible || (reference && b.id !== reference.bodyId)) continue;
        box.union(b.box.clone().applyMatrix4(b.group.matrixWorld));
      }
      const m = propsRef.current.scene.manipulation;
      if (!reference && m?.kind === "distance" && Array.isArray(m.outline)) {
        for (const line of m.outline) for (const p of line) box.expandByPoint(new THREE.Vector3(...(p as Vec3)));
      }
      return box;
    };

    // --- reference frame -----------------------------------------------------------
    const buildFrame = () => {
      disposeObject(frameRoot);
      frameRoot.clear();
      const box = modelBox.isEmpty() ? null : { min: modelBox.min.toArray(), max: modelBox.max.toArray() };
      frameInfo = referenceFrame(box);
      const length = frameInfo.axisLength;
      const axes = new THREE.Group();
      axes.name = "axes";
      for (let a = 0; a < 3; ++a) {
        const end = new THREE.Vector3(...UNIT[a]).multiplyScalar(length);
        const g = new THREE.BufferGeometry().setFromPoints([new THREE.Vector3(), end]);
        axes.add(new THREE.Line(g, new THREE.LineBasicMaterial({ color: AXIS_COLORS[a], transparent: true, opacity: 0.45 })));
        const hidden = new THREE.Line(g.clone(), new THREE.LineDashedMaterial({ color: AXIS_COLORS[a], transparent: true, opacity: 0.45, dashSize: 0.025 * length, gapSize: 0.02 * length, depthFunc: THREE.GreaterDepth, depthWrite: false }));
        hidden.computeLineDistances();
        axes.add(hidden);
        const cone = new THREE.Mesh(new THREE.ConeGeometry(0.018 * length, 0.07 * length, 16), new THREE.MeshBasicMaterial({ color: AXIS_COLORS[a], transparent: true, opacity: 0.45 }));
        cone.position.copy(new THREE.Vector3(...UNIT[a]).multiplyScalar(0.965 * length));
        cone.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), new THREE.Vector3(...UNIT[a]));
        axes.add(cone);
      }
      const origin = new THREE.Mesh(new THREE.SphereGeometry(0.015 * length, 12, 8), new THREE.MeshBasicMaterial({ color: 0x52657a }));
      axes.add(origin);
      frameRoot.add(axes);
      const grid = new THREE.GridHelper(frameInfo.size, 30, 0xa5b5c5, 0xa5b5c5);
      grid.name = "grid";
      grid.rotation.x = Math.PI / 2;
      grid.position.set(frameInfo.centre[0], frameInfo.centre[1], 0);
      const gm = grid.material as THREE.LineBasicMaterial;
      gm.transparent = true;
      gm.opacity = 0.24;
      gm.depthWrite = false;
      frameRoot.add(grid);
      applyFrameFlags();
    };
    const applyFrameFlags = () => {
      const flags = propsRef.current.referenceDisplay ?? propsRef.current.scene.referenceFrame ?? { axes: true, grid: true };
      const axes = frameRoot.getObjectByName("axes");
      const grid = frameRoot.getObjectByName("grid");
      if (axes) axes.visible = flags.axes !== false;
      if (grid) grid.visible = flags.grid !== false;
    };

    // --- model ------------------------------------------------------------------------
    const rebuild = () => {
      const sc = propsRef.current.scene;
      for (const b of bodies) if (b.ghost) disposeObject(b.group);
      model?.dispose();
      bodiesRoot.clear();
      bodies = [];
      const roles = new Map<string, string>((sc.bodyRoles ?? []).map((r: Json) => [String(r.bodyId), String(r.role)]));
      model = buildEditBodies(sc.model);
      bodiesRoot.add(model.instanced.root);
      // The bodies of each instanced mesh, for the browser tests.
      element.dataset.instances = model.instanced.batches.map((b) => b.records.length).join(" ");
      for (const body of model.bodies) {
        bodies.push({ ...body, mesh: null, material: null, ghost: false });
        bodiesRoot.add(body.group);
      }
      const modelIds = new Set(model.bodies.map((b) => b.id));
      for (const body of sc.inputModel?.bodies ?? []) {
        if (modelIds.has(String(body.id))) continue;
        const role = roles.get(String(body.id));
        const view = buildGhost(body, role ?? "other");
        if (sc.selectedEdges) view.edges.forEach((e) => (e.visible = false));
        bodies.push(view);
        bodiesRoot.add(view.group);
      }
      bodiesRoot.updateMatrixWorld(true);
      modelBox = new THREE.Box3();
      for (const b of bodies) if (!b.ghost) modelBox.union(b.box.clone().applyMatrix4(b.placement));
      buildFrame();
      hover = null;
      walk = null;
      if (!built) {
        built = true;
        fitBox(boxOf());
        const initial = propsRef.current.initialCamera;
        if (initial && (!planar || (initial.parallelProjection && Math.abs(initial.position[2] - initial.focalPoint[2]) > 0.99 * Math.hypot(...initial.position.map((p, i) => p - initial.focalPoint[i]))))) writeCamera(initial);
      } else if (bodies.length === 0 && sc.manipulation?.kind === "distance") fitBox(boxOf());
      refresh();
    };

    // --- selection display and the handle --------------------------------------------
    const refresh = () => {
      const sc = propsRef.current.scene;
      const hidden: ReadonlySet<string> = sc.hiddenBodies ?? new Set();
      const roles = new Map<string, string>((sc.bodyRoles ?? []).map((r: Json) => [String(r.bodyId), String(r.role)]));
      const regionBodies = new Set((sc.regionMembers ?? []).filter((m: Json) => m.kind === "body").map((m: Json) => String(m.bodyId)));
      const sel: SelectionRef | null = sc.selection ?? null;
      const selectedEdges = new Set<string>((sc.selectedEdges?.ids ?? []).map((x: unknown) => `${sc.selectedEdges.bodyId}:${x}`));
      const m = sc.manipulation;
      const transform = m && m.bodyId && !dragRef.current ? handleTransform({ ...m, value: liveValue.current ?? m.value }) : m && m.bodyId ? handleTransform({ ...m, value: dragRef.current!.value }) : null;
      disposeObject(overlayRoot);
      overlayRoot.clear();
      const key = JSON.stringify([sc.key, sc.filter, [...hidden].sort()]);
      if (walk && key !== walkKey) walk = null;
      const current = walk ? walk.picks[walk.index] : null;
      setWalkText(walk ? `${walk.index + 1}/${walk.picks.length}` : "");
      const occluders = new Set(walk ? walk.picks.slice(0, walk.index).map((p) => p.bodyId).filter((id) => id !== current!.bodyId) : []);
      // The instanced display: hidden bodies, the walk's occluders, then each body's tint and the moved body's transform.
      const instanced = model?.instanced;
      instanced?.state(new Set(bodies.filter((b) => !b.ghost && hidden.has(b.id)).map((b) => b.id)), null, null);
      instanced?.setOccluders([...occluders]);
      for (const b of bodies) {
        b.group.visible = !hidden.has(b.id);
        if (b.ghost) continue;
        const occluding = occluders.has(b.id);
        for (const e of b.edges) e.visible = !occluding;
        const moved = transform && m.bodyId === b.id ? transform : null;
        instanced?.transform(b.id, moved);
        b.group.matrix.copy(moved ? moved.clone().multiply(b.placement) : b.placement);
        b.group.matrixWorldNeedsUpdate = true;
        if (occluding) continue;
        const record = instanced?.byID.get(b.id);
        const role = roles.get(b.id);
        let tint = { color: [1, 1, 1] as [number, number, number], opacity: 0 };
        if (role && role !== "result") tint = mixTint(tint, ROLE_TINT[role] ?? 0x50ffdc, 0.45);
        if (regionBodies.has(b.id)) tint = mixTint(tint, SELECTED_TINT, 0.55);
        if (sel && sel.bodyId === b.id && sel.kind === "body") tint = mixTint(tint, SELECTED_TINT, 0.16);
        else if (hover && hover.bodyId === b.id && hover.kind === "body") tint = mixTint(tint, HOVER_TINT, 0.3);
        if (record) {
          record.tint.setRGB(...tint.color);
          record.tintOpacity = tint.opacity;
        }
        for (const e of b.edges) {
          const key = `${b.id}:${e.userData.edgeId}`;
          const mat = e.material as THREE.LineBasicMaterial;
          const selected = selectedEdges.has(key) || (sel?.kind === "edge" && sel.bodyId === b.id && String(sel.entityId) === String(e.userData.edgeId));
          const hovered = hover?.kind === "edge" && hover.bodyId === b.id && String(hover.entityId) === String(e.userData.edgeId);
          mat.color.set(selected ? SELECTED_TINT : hovered ? HOVER_TINT : 0x000000);
          mat.depthTest = !selected;
          e.renderOrder = selected ? 5 : 0;
        }
        // Face overlays: selected or region faces, the hovered face.
        const faceRefs: { id: string | number; hoverOnly: boolean }[] = [];
        for (const r of [sel, ...(sc.regionMembers ?? [])]) if (r && r.kind === "face" && String(r.bodyId) === b.id) faceRefs.push({ id: r.entityId, hoverOnly: false });
        if (hover?.kind === "face" && hover.bodyId === b.id && !faceRefs.some((f) => String(f.id) === String(hover!.entityId))) faceRefs.push({ id: hover.entityId!, hoverOnly: true });
        for (const f of faceRefs) {
          const face = b.faces.find((x) => String(x.id) === String(f.id));
          if (!face) continue;
          const g = new THREE.BufferGeometry();
          g.setAttribute("position", new THREE.Float32BufferAttribute(flat(face.positions), 3));
          g.setIndex(Array.from(face.indices ?? []));
          const overlay = new THREE.Mesh(g, new THREE.MeshBasicMaterial({ color: f.hoverOnly ? HOVER_TINT : SELECTED_TINT, transparent: true, opacity: f.hoverOnly ? 0.35 : 0.55, side: THREE.DoubleSide, depthWrite: false, polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -2 }));
          overlay.matrixAutoUpdate = false;
          overlay.matrix.copy(b.group.matrix);
          overlayRoot.add(overlay);
        }
      }
      instanced?.invalidate();
      bodiesRoot.updateMatrixWorld(true);
      applyFrameFlags();
      buildHandle();
      render();
    };

    const handleState = () => {
      const m = propsRef.current.scene.manipulation;
      if (!m) return null;
      const value = dragRef.current?.value ?? liveValue.current ?? m.value;
      const origin = new THREE.Vector3(...(m.origin as Vec3));
      const s = pixelWorld(origin);
      return { m, value, origin, s };
    };

    /** The handle's world anchor: the translate origin follows the value. */
    const translateTip = (origin: THREE.Vector3, value: number[], baseline: number[]) => origin.clone().add(new THREE.Vector3(value[0] - baseline[0], value[1] - baseline[1], value[2] - baseline[2]));
    /**
     * The move handle's plane squares (handle index 3 + the plane's normal axis): only XY in planar
     * mode, and none seen edge-on.
     */
    const translatePlanes = (tip: THREE.Vector3, s: number) =>
      (planar ? [2] : [0, 1, 2])
        .filter((n) => {
          const view = planar ? new THREE.Vector3(0, 0, -1) : tip.clone().sub(camera.position).normalize();
          return Math.abs(view.dot(new THREE.Vector3(...UNIT[n]))) >= 0.15;
        })
        .map((n) => ({ part: 3 + n, normal: n, corners: planeSquare(tip.toArray(), 90 * s, n).map((c) => new THREE.Vector3(...(c as Vec3))) }));

    const buildHandle = () => {
      disposeObject(handleRoot);
      handleRoot.clear();
      const h = handleState();
      if (!h) return;
      const { m, value, origin, s } = h;
      const enabled = m.enabled !== false;
      const fade = enabled ? 1 : 0.4;
      if (m.kind === "translate") {
        const base = (m.baseline as number[]) ?? [0, 0, 0];
        const tip = translateTip(origin, value as number[], base);
        const L = 90 * s;
        for (let a = 0; a < 3; ++a) {
          if (planar && a === 2) continue;
          const dir = new THREE.Vector3(...UNIT[a]);
          const hot = hoverHandle === a || dragRef.current?.axis === a;
          const color = hot ? 0xffd24a : RING_COLORS[a];
          const g = new THREE.BufferGeometry().setFromPoints([tip, tip.clone().addScaledVector(dir, L)]);
          handleRoot.add(new THREE.Line(g, new THREE.LineBasicMaterial({ color, linewidth: 2, transparent: true, opacity: fade, depthTest: false })));
          const shaft = new THREE.Mesh(new THREE.CylinderGeometry(0.025 * L, 0.025 * L, L, 8), new THREE.MeshBasicMaterial({ color, transparent: true, opacity: fade, depthTest: false }));
          shaft.position.copy(tip.clone().addScaledVector(dir, L / 2));
          shaft.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), dir);
          handleRoot.add(shaft);
          const cone = new THREE.Mesh(new THREE.ConeGeometry(0.08 * L, 0.22 * L, 16), new THREE.MeshBasicMaterial({ color, transparent: true, opacity: fade, depthTest: false }));
          cone.position.copy(tip.clone().addScaledVector(dir, L));
          cone.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), dir);
          handleRoot.add(cone);
        }
        for (const { part, normal, corners } of translatePlanes(tip, s)) {
          const hot = hoverHandle === part || dragRef.current?.axis === part;
          const g = new THREE.BufferGeometry().setFromPoints(corners);
          g.setIndex([0, 1, 2, 0, 2, 3]);
          handleRoot.add(new THREE.Mesh(g, new THREE.MeshBasicMaterial({ color: hot ? 0xffd24a : RING_COLORS[normal], transparent: true, opacity: (hot ? 0.7 : 0.4) * fade, side: THREE.DoubleSide, depthTest: false, depthWrite: false })));
          handleRoot.add(new THREE.LineLoop(new THREE.BufferGeometry().setFromPoints(corners), new THREE.LineBasicMaterial({ color: hot ? 0xffd24a : RING_COLORS[normal], transparent: true, opacity: fade, depthTest: false })));
        }
        const free = hoverHandle === FREE_MOVE || dragRef.current?.axis === FREE_MOVE;
        const centre = new THREE.Mesh(new THREE.SphereGeometry(0.07 * L, 12, 8), new THREE.MeshBasicMaterial({ color: free ? 0xffd24a : 0xdce5ed, depthTest: false }));
        centre.position.copy(tip);
        handleRoot.add(centre);
        const moved = (value as number[]).some((v, i) => v !== base[i]);
        if (moved) {
          handleRoot.add(new THREE.Line(new THREE.BufferGeometry().setFromPoints([origin, tip]), new THREE.LineBasicMaterial({ color: 0x607a91, depthTest: false })));
          for (const line of m.outline ?? []) {
            const pts = (line as number[][]).map((p) => new THREE.Vector3(...(p as Vec3)));
            if (pts.length < 2) continue;
            const ghost = new THREE.Line(new THREE.BufferGeometry().setFromPoints(pts), new THREE.LineBasicMaterial({ color: 0x8799aa, transparent: true, opacity: 0.32 }));
            overlayRoot.add(ghost);
          }
        }
      } else if (m.kind === "rotate") {
        const R = 90 * s;
        const principal = UNIT.findIndex((u) => Math.abs(new THREE.Vector3(...u).dot(new THREE.Vector3(...(m.axis as Vec3)).normalize())) > 0.9999);
        const rings = planar ? [2] : [0, 1, 2];
        for (const a of rings) {
          const active = principal === a;
          const ring = new THREE.Mesh(new THREE.TorusGeometry(R, 0.045 * R, 8, 64), new THREE.MeshBasicMaterial({ color: hoverHandle === a ? 0x647585 : RING_COLORS[a], transparent: true, opacity: (active ? 1 : 0.55) * fade, depthTest: false }));
          ring.position.copy(origin);
          ring.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), new THREE.Vector3(...UNIT[a]));
          handleRoot.add(ring);
          if (active) {
            const angle = Math.max(-2 * Math.PI, Math.min(2 * Math.PI, (Number(value) * Math.PI) / 180));
            if (Math.abs(angle) > 1e-6) {
              const arc = new THREE.Mesh(new THREE.TorusGeometry(R, 0.09 * R, 8, 64, Math.abs(angle)), new THREE.MeshBasicMaterial({ color: new THREE.Color(RING_COLORS[a]).lerp(new THREE.Color(0xffffff), 0.42), depthTest: false }));
              arc.position.copy(origin);
              arc.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), new THREE.Vector3(...UNIT[a]));
              if (angle < 0) arc.rotateZ(angle);
              handleRoot.add(arc);
            }
          }
        }
        if (principal < 0) {
          const ring = new THREE.Mesh(new THREE.TorusGeometry(R, 0.045 * R, 8, 64), new THREE.MeshBasicMaterial({ color: 0x20bdb5, depthTest: false }));
          ring.position.copy(origin);
          ring.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), new THREE.Vector3(...(m.axis as Vec3)).normalize());
          handleRoot.add(ring);
        }
        const centre = new THREE.Mesh(new THREE.SphereGeometry(0.105 * R, 12, 8), new THREE.MeshBasicMaterial({ color: 0xdce5ed, depthTest: false }));
        centre.position.copy(origin);
        handleRoot.add(centre);
      } else {
        const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
        const L = Math.max(54 * s, Math.abs(Number(value)));
        const end = origin.clone().addScaledVector(axis, Number(value) >= 0 ? L : -L);
        const color = hoverHandle !== null || dragRef.current ? 0xffd24a : 0x20bdb5;
        handleRoot.add(new THREE.Line(new THREE.BufferGeometry().setFromPoints([origin, end]), new THREE.LineBasicMaterial({ color, depthTest: false })));
        const cone = new THREE.Mesh(new THREE.ConeGeometry(0.12 * 54 * s, 0.28 * 54 * s, 16), new THREE.MeshBasicMaterial({ color, transparent: true, opacity: fade, depthTest: false }));
        cone.position.copy(end);
        cone.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), Number(value) >= 0 ? axis : axis.clone().negate());
        handleRoot.add(cone);
        if (m.showPreview) {
          const shift = axis.clone().multiplyScalar(Number(value));
          if (m.face) {
            const g = new THREE.BufferGeometry();
            g.setAttribute("position", new THREE.Float32BufferAttribute(flat(m.face.positions), 3));
            g.setIndex(Array.from(m.face.indices ?? []));
            const mesh = new THREE.Mesh(g, new THREE.MeshBasicMaterial({ color: 0x20bdb5, transparent: true, opacity: 0.35, side: THREE.DoubleSide, depthWrite: false }));
            mesh.position.copy(shift);
            overlayRoot.add(mesh);
          } else if (Array.isArray(m.outline?.[0]) && m.outline[0].length >= 3) {
            const pts = (m.outline[0] as number[][]).map((p) => new THREE.Vector3(...(p as Vec3)));
            const top = pts.map((p) => p.clone().add(shift));
            const wall: number[] = [];
            for (let i = 0; i < pts.length; ++i) {
              const a = pts[i];
              const b = pts[(i + 1) % pts.length];
              const c = top[(i + 1) % pts.length];
              const d = top[i];
              wall.push(...a.toArray(), ...b.toArray(), ...c.toArray(), ...a.toArray(), ...c.toArray(), ...d.toArray());
            }
            const g = new THREE.BufferGeometry();
            g.setAttribute("position", new THREE.Float32BufferAttribute(wall, 3));
            overlayRoot.add(new THREE.Mesh(g, new THREE.MeshBasicMaterial({ color: 0x20bdb5, transparent: true, opacity: 0.18, side: THREE.DoubleSide, depthWrite: false })));
            const lines = new THREE.Group();
            lines.add(new THREE.LineLoop(new THREE.BufferGeometry().setFromPoints(pts), new THREE.LineBasicMaterial({ color: 0x20bdb5 })));
            lines.add(new THREE.LineLoop(new THREE.BufferGeometry().setFromPoints(top), new THREE.LineBasicMaterial({ color: 0x20bdb5 })));
            const step = pts.length <= 12 ? 1 : 8;
            const links: THREE.Vector3[] = [];
            for (let i = 0; i < pts.length; i += step) links.push(pts[i], top[i]);
            lines.add(new THREE.LineSegments(new THREE.BufferGeometry().setFromPoints(links), new THREE.LineBasicMaterial({ color: 0x20bdb5 })));
            overlayRoot.add(lines);
          }
        }
      }
    };

    /** Where the handle label, the toolbar and the axis buttons go (screen pixels). */
    const placeOverlays = () => {
      const sc = propsRef.current.scene;
      const next: Json = { caption: null, label: null, axisButtons: [], toolbar: null, axisLabels: [] };
      const flags = propsRef.current.referenceDisplay ?? sc.referenceFrame ?? { axes: true, grid: true };
      if (flags.grid !== false) next.caption = gridCaption(frameInfo.spacing);
      if (flags.axes !== false) {
        for (let a = 0; a < (planar ? 2 : 3); ++a) {
          const p = project(new THREE.Vector3(...UNIT[a]).multiplyScalar(1.08 * frameInfo.axisLength));
          if (!p.behind) next.axisLabels.push({ text: AXES[a], x: p.x, y: p.y, color: BUTTON_COLORS[a] });
        }
        const o = project(new THREE.Vector3());
        if (!o.behind) next.axisLabels.push({ text: "(0, 0, 0)", x: o.x, y: o.y + 16, color: "#52657a", wide: true });
      }
      const h = handleState();
      if (h) {
        const { m, value, origin, s } = h;
        const { width, height } = size();
        let anchor = project(origin);
        if (m.kind === "translate") {
          const base = (m.baseline as number[]) ?? [0, 0, 0];
          const tip = translateTip(origin, value as number[], base);
          anchor = project(tip);
          const mid = project(origin.clone().add(tip).multiplyScalar(0.5));
          const moved = (value as number[]).some((v, i) => v !== base[i]);
          anchor = moved ? { x: mid.x, y: mid.y + 0.55 * 54 * 1.35, behind: mid.behind } : { x: anchor.x, y: anchor.y + 45, behind: anchor.behind };
          const tp = project(tip);
          next.tip = tp;
          next.planes = translatePlanes(tip, s).map(({ part, corners }) => {
            const c = project(corners.reduce((sum, q) => sum.add(q), new THREE.Vector3()).multiplyScalar(0.25));
            return `${part}:${Math.round(c.x)},${Math.round(c.y)}`;
          });
          next.axisButtons = [0, 1, 2]
            .filter((a) => !(planar && a === 2))
            .map((a) => {
              const dir = new THREE.Vector3(...UNIT[a]);
              const end = project(tip.clone().addScaledVector(dir, 90 * s));
              const along = camera.getWorldDirection(new THREE.Vector3()).dot(dir);
              return { axis: a, x: end.x + (end.x - tp.x) * 0.25, y: end.y + (end.y - tp.y) * 0.25, hidden: Math.abs(along) > 0.99 || end.behind, name: DT.moveAlong(AXES[a]) };
            });
        } else if (m.kind === "rotate") {
          const p = project(origin);
          anchor = { x: Math.min(width - 48, Math.max(48, p.x + 90 + 54)), y: Math.min(height - 22, Math.max(22, p.y)), behind: p.behind };
          const rowY = Math.min(height - 18, p.y + 143);
          next.axisButtons = (planar ? [2] : [0, 1, 2]).map((a, i, all) => ({ axis: a, x: p.x + (i - (all.length - 1) / 2) * 30, y: rowY, hidden: false, name: DT.rotateAbout(AXES[a]), rotation: true }));
        } else {
          const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
          const L = Math.max(54 * s, Math.abs(Number(value)));
          anchor = project(origin.clone().addScaledVector(axis, 1.3 * (Number(value) >= 0 ? L : -L)));
        }
        next.label = { x: anchor.x, y: anchor.y, hidden: anchor.behind, text: handleLabel({ kind: m.kind, value, label: m.label }, chosenAxis.current), name: handleName(m), enabled: m.enabled !== false, kind: m.kind, axis: m.axis };
      }
      const sel: SelectionRef | null = sc.selection ?? null;
      if (sel && (sc.contextActions ?? []).length > 0 && !sc.manipulation) {
        const body = bodies.find((b) => b.id === sel.bodyId);
        if (body) {
          const box = body.box.clone().applyMatrix4(body.group.matrixWorld);
          const point = sel.point ? new THREE.Vector3(...(sel.point as Vec3)) : box.getCenter(new THREE.Vector3());
          const p = project(point);
          let top = Infinity;
          for (let c = 0; c < 8; ++c) top = Math.min(top, project(new THREE.Vector3(c & 1 ? box.max.x : box.min.x, c & 2 ? box.max.y : box.min.y, c & 4 ? box.max.z : box.min.z)).y);
          const { width, height } = size();
          const modelBody = (sc.model?.bodies ?? []).find((b: Json) => String(b.id) === sel.bodyId);
          next.toolbar = { x: Math.min(width - 90, Math.max(90, p.x)), y: Math.min(height - 82, Math.max(48, top - 84)), hidden: p.behind, title: typeof modelBody?.name === "string" && modelBody.name.trim() ? modelBody.name.trim() : dt("所选对象"), actions: sc.contextActions };
        }
      }
      setOverlay(next);
    };

    const render = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        buildHandle();
        model?.instanced.update(camera, size().height);
        renderer.clear();
        renderer.render(scene, camera);
        renderer.clearDepth();
        renderer.render(handleScene, camera);
        placeOverlays();
        if (centreAt) {
          const at = centreAt.clone().project(camera);
          const { width, height } = size();
          centreMarker.style.left = `${((at.x + 1) / 2) * width}px`;
          centreMarker.style.top = `${((1 - at.y) / 2) * height}px`;
          centreMarker.classList.toggle("hidden", at.z > 1);
        }
        const sc = propsRef.current.scene;
        const circle = sc.circlePick && hover?.kind === "edge" ? edgeCircle(sc.model, hover.bodyId, hover.entityId) : null;
        const at = circle ? new THREE.Vector3(...(circle.center as Vec3)).project(camera) : null;
        if (at && at.z <= 1) {
          const { width, height } = size();
          circleMarker.style.left = `${((at.x + 1) / 2) * width}px`;
          circleMarker.style.top = `${((1 - at.y) / 2) * height}px`;
        }
        circleMarker.classList.toggle("hidden", !at || at.z > 1);
        circleMarker.dataset.center = circle ? circle.center.map((v) => Number(v.toFixed(6))).join(",") : "";
        for (const listener of listeners) listener();
      });
    };

    // --- picking --------------------------------------------------------------------
    const rayAt = (x: number, y: number) => {
      const box = renderer.domElement.getBoundingClientRect();
      const raycaster = new THREE.Raycaster();
      raycaster.setFromCamera(new THREE.Vector2(((x - box.left) / box.width) * 2 - 1, -((y - box.top) / box.height) * 2 + 1), camera);
      const distance = planar ? 100 : camera.position.distanceTo(focal);
      raycaster.params.Line = { threshold: planar ? Math.max((2 / ortho.zoom) * 0.006, 1e-5) : Math.max(distance * 0.003, 1e-5) };
      return raycaster;
    };
    const pickAt = (x: number, y: number, kind: "body" | "face" | "edge"): SelectionRef | null => {
      const sc = propsRef.current.scene;
      const raycaster = rayAt(x, y);
      const visible = bodies.filter((b) => b.group.visible);
      if (kind === "edge") {
        const hits = raycaster.intersectObjects(visible.flatMap((b) => b.edges.filter((e) => e.visible)), false);
        const surface = surfaceHits(model, [], raycaster, false)[0]?.hit;
        const hit = hits.find((h) => !surface || h.distance <= surface.distance * 1.02 + 1e-6);
        if (!hit) return null;
        return { sceneKey: sc.key, bodyId: String(hit.object.userData.bodyId), kind: "edge", entityId: hit.object.userData.edgeId, point: hit.point.toArray() };
      }
      const found = surfaceHits(model, ghostMeshes(), raycaster, false)[0];
      return found ? surfaceRef(found, kind) : null;
    };
    /** Every pick under the pointer, nearest first, each once. */
    const pickAllAt = (x: number, y: number, kind: "body" | "face" | "edge"): SelectionRef[] => {
      const sc = propsRef.current.scene;
      const raycaster = rayAt(x, y);
      const visible = bodies.filter((b) => b.group.visible);
      const refs =
        kind === "edge"
          ? raycaster.intersectObjects(visible.flatMap((b) => b.edges), false).map((hit): SelectionRef => ({ sceneKey: sc.key, bodyId: String(hit.object.userData.bodyId), kind, entityId: hit.object.userData.edgeId, point: hit.point.toArray() }))
          : surfaceHits(model, ghostMeshes(), raycaster, true).map((found) => surfaceRef(found, kind));
      const out: SelectionRef[] = [];
      for (const ref of refs) if (!out.some((o) => sameRef(o, ref))) out.push(ref);
      return out;
    };
    /** The pick reference of a surface hit: the body, with the face of the hit triangle for faces. */
    const surfaceRef = (found: { bodyId: string; hit: THREE.Intersection }, kind: "body" | "face" | "edge"): SelectionRef => {
      const body = bodies.find((b) => b.id === found.bodyId);
      const ref: SelectionRef = { sceneKey: propsRef.current.scene.key, bodyId: found.bodyId, kind, point: found.hit.point.toArray() };
      if (kind === "face" && body && typeof found.hit.faceIndex === "number") ref.entityId = body.faceOfTriangle[found.hit.faceIndex];
      return ref;
    };
    const endWalk = () => {
      if (!walk) return false;
      walk = null;
      wheel.reset();
      refresh();
      return true;
    };
    const enabled = () => propsRef.current.scene.selectionInput?.enabled !== false;
    const sameRef = (a: SelectionRef | null, b: SelectionRef | null) => (a?.bodyId ?? null) === (b?.bodyId ?? null) && a?.kind === b?.kind && String(a?.entityId ?? "") === String(b?.entityId ?? "");

    // --- handle hit test and drags -----------------------------------------------------
    const local = (event: { clientX: number; clientY: number }) => {
      const box = renderer.domElement.getBoundingClientRect();
      return { x: event.clientX - box.left, y: event.clientY - box.top };
    };
    const segmentDistance = (p: { x: number; y: number }, a: { x: number; y: number }, b: { x: number; y: number }) => {
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      const l2 = dx * dx + dy * dy;
      const t = l2 > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2)) : 0;
      return Math.hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
    };
    /** The handle part under a pointer: an axis index (translate, rotate) or 0 (distance), else null. */
    const hitHandle = (event: { clientX: number; clientY: number }): number | null => {
      const h = handleState();
      if (!h || h.m.enabled === false) return null;
      const p = local(event);
      const { m, value, origin, s } = h;
      if (m.kind === "translate") {
        const tip = translateTip(origin, value as number[], (m.baseline as number[]) ?? [0, 0, 0]);
        const a0 = project(tip);
        // The centre sphere moves freely in the view plane.
        if (Math.hypot(p.x - a0.x, p.y - a0.y) <= 8) return FREE_MOVE;
        let best: number | null = null;
        let bestD = 10;
        for (let a = 0; a < 3; ++a) {
          if (planar && a === 2) continue;
          const d = segmentDistance(p, a0, project(tip.clone().addScaledVector(new THREE.Vector3(...UNIT[a]), 90 * s)));
          if (d < bestD) {
            bestD = d;
            best = a;
          }
        }
        if (best !== null) return best;
        return translatePlanes(tip, s).find(({ corners }) => insideConvex(p, corners.map(project)))?.part ?? null;
      }
      if (m.kind === "rotate") {
        const R = 90 * s;
        let best: number | null = null;
        let bestD = 10;
        for (const a of planar ? [2] : [0, 1, 2]) {
          const n = new THREE.Vector3(...UNIT[a]);
          const u = new THREE.Vector3(...UNIT[(a + 1) % 3]);
          const v = n.clone().cross(u);
          for (let k = 0; k < 128; ++k) {
            const t = (2 * Math.PI * k) / 128;
            const q = project(origin.clone().addScaledVector(u, R * Math.cos(t)).addScaledVector(v, R * Math.sin(t)));
            const d = Math.hypot(q.x - p.x, q.y - p.y);
            if (d < bestD) {
              bestD = d;
              best = a;
            }
          }
        }
        return best;
      }
      const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
      const L = Math.max(54 * s, Math.abs(Number(value)));
      const end = origin.clone().addScaledVector(axis, Number(value) >= 0 ? L : -L);
      return segmentDistance(p, project(origin), project(end)) <= 10 ? 0 : null;
    };

    const emit = (phase: "begin" | "update" | "end" | "cancel", value: number | number[]) => {
      const m = propsRef.current.scene.manipulation;
      if (!m) return;
      propsRef.current.onEvent({ kind: "manipulation", id: m.id, sceneKey: m.sceneKey, phase, value });
    };

    /** Millimetres per pixel along a world direction at a point, and that direction on screen. */
    const screenAxis = (origin: THREE.Vector3, dir: THREE.Vector3) => {
      const a = project(origin);
      const unit = 100 * pixelWorld(origin);
      const b = project(origin.clone().addScaledVector(dir, unit));
      let dx = b.x - a.x;
      let dy = b.y - a.y;
      let len = Math.hypot(dx, dy);
      if (len < 4) {
        dx = 0;
        dy = -1;
        len = 1;
        return { dx, dy, mmPerPx: pixelWorld(origin) };
      }
      return { dx: dx / len, dy: dy / len, mmPerPx: unit / len };
    };

    const startDrag = (event: { clientX: number; clientY: number }, axis: number | null, fromLabel: boolean): boolean => {
      const h = handleState();
      if (!h || h.m.enabled === false) return false;
      const p = local(event);
      let plane: Drag["plane"] = null;
      if (h.m.kind === "translate" && axis !== null && axis >= 3) {
        const tip = translateTip(h.origin, h.value as number[], (h.m.baseline as number[]) ?? [0, 0, 0]);
        const normal = axis === FREE_MOVE ? camera.getWorldDirection(new THREE.Vector3()) : new THREE.Vector3(...UNIT[axis - 3]);
        const onPlane = new THREE.Plane().setFromNormalAndCoplanarPoint(normal, tip);
        const from = rayAt(event.clientX, event.clientY).ray.intersectPlane(onPlane, new THREE.Vector3());
        if (!from) return false;
        plane = { plane: onPlane, from };
      }
      dragRef.current = { kind: h.m.kind, axis, start: p, last: p, startValue: h.value, value: h.value, raw: h.m.kind === "translate" ? 0 : Number(h.value), begun: false, fromLabel, plane };
      return true;
    };
    const moveDrag = (event: PointerEvent) => {
      const drag = dragRef.current;
      const h = handleState();
      if (!drag || !h) return;
      const p = local(event);
      if (!drag.begun) {
        if (Math.hypot(p.x - drag.start.x, p.y - drag.start.y) <= 4) return;
        drag.begun = true;
        emit("begin", drag.startValue);
      }
      const { m, origin } = h;
      if (drag.kind === "translate" && drag.plane && drag.axis !== null) {
        // A plane square: the pointer's travel on the plane, in both of its axes.
        const box = renderer.domElement.getBoundingClientRect();
        const to = rayAt(p.x + box.left, p.y + box.top).ray.intersectPlane(drag.plane.plane, new THREE.Vector3());
        if (to && drag.axis === FREE_MOVE) {
          const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0).normalize();
          const up = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1).normalize();
          const value = freeDragValue(drag.startValue as number[], drag.plane.from.toArray(), to.toArray(), right.toArray(), up.toArray(), event.shiftKey);
          // A planar model moves in its plane only.
          drag.value = planar ? [value[0], value[1], (drag.startValue as number[])[2]] : value;
        } else if (to) drag.value = planeDragValue(drag.startValue as number[], drag.plane.from.toArray(), to.toArray(), drag.axis - 3, event.shiftKey);
        chosenAxis.current = null;
      } else if (drag.kind === "translate") {
        const axis = drag.axis ?? 0;
        const dir = new THREE.Vector3(...UNIT[axis]);
        const sa = screenAxis(origin, dir);
        const mm = ((p.x - drag.start.x) * sa.dx + (p.y - drag.start.y) * sa.dy) * sa.mmPerPx;
        const v = [...(drag.startValue as number[])];
        v[axis] = snapLength(v[axis] + mm, event.shiftKey);
        drag.value = v;
        chosenAxis.current = axis;
      } else if (drag.kind === "rotate") {
        const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
        const plane = new THREE.Plane().setFromNormalAndCoplanarPoint(axis, origin);
        const box = renderer.domElement.getBoundingClientRect();
        const onPlane = (q: { x: number; y: number }) => {
          const ray = rayAt(q.x + box.left, q.y + box.top).ray;
          if (Math.abs(ray.direction.dot(axis)) < 0.15) return null;
          const hit = ray.intersectPlane(plane, new THREE.Vector3());
          return hit ? hit.sub(origin) : null;
        };
        const v0 = drag.fromLabel ? null : onPlane(drag.last);
        const v1 = drag.fromLabel ? null : onPlane(p);
        if (v0 && v1 && v0.lengthSq() > 0 && v1.lengthSq() > 0) drag.raw += (Math.atan2(axis.dot(v0.clone().cross(v1)), v0.dot(v1)) * 180) / Math.PI;
        else drag.raw += (p.x - drag.last.x) * 0.5;
        drag.value = snapAngle(drag.raw, event.shiftKey);
      } else {
        const axis = new THREE.Vector3(...(m.axis as Vec3)).normalize();
        const sa = screenAxis(origin, axis);
        const mm = ((p.x - drag.start.x) * sa.dx + (p.y - drag.start.y) * sa.dy) * sa.mmPerPx;
        drag.value = snapLength(Number(drag.startValue) + mm, event.shiftKey);
      }
      drag.last = p;
      emit("update", drag.value);
      refresh();
    };
    const endDrag = () => {
      const drag = dragRef.current;
      dragRef.current = null;
      if (!drag) return;
      if (drag.begun) {
        liveValue.current = drag.value;
        emit("end", drag.value);
      } else if (drag.fromLabel) openEntry();
      refresh();
    };
    const cancelDrag = () => {
      const drag = dragRef.current;
      dragRef.current = null;
      if (drag?.begun) emit("cancel", drag.startValue);
      refresh();
    };

    const openEntry = () => {
      const h = handleState();
      if (!h) return;
      if (h.m.kind === "translate" && movedAxis(h.value as number[], chosenAxis.current) === null) return;
      const axis = h.m.kind === "translate" ? movedAxis(h.value as number[], chosenAxis.current)! : null;
      const current = axis !== null ? (h.value as number[])[axis] : Number(h.value);
      setEntry({ text: String(Number(current.toFixed(4))), invalid: false });
    };

    // --- input bindings --------------------------------------------------------------------
    const cameraBinding = bindCameraInput(
      renderer.domElement,
      { read: readCamera, write: writeCamera },
      {
        rotationEnabled: () => !planar,
        onRotate: () => showCentre(pivot ?? focal),
        onEnd: () => (pivot = null),
      },
    );
    const input = bindInput(renderer.domElement, {
      manipulation: {
        begin(event) {
          const hit = hitHandle(event);
          if (hit === null) return false;
          const m = propsRef.current.scene.manipulation;
          if (m?.kind === "rotate") {
            const principal = UNIT.findIndex((u) => Math.abs(new THREE.Vector3(...u).dot(new THREE.Vector3(...(m.axis as Vec3)).normalize())) > 0.9999);
            if (hit !== principal) {
              propsRef.current.onEvent({ kind: "rotation-axis", id: m.id, sceneKey: m.sceneKey, axis: UNIT[hit] });
              return false;
            }
          }
          return startDrag(event, m?.kind === "translate" ? hit : null, false);
        },
        move: moveDrag,
        end: endDrag,
        cancel: cancelDrag,
        active: () => dragRef.current !== null,
        hover(event) {
          const hit = hitHandle(event);
          renderer.domElement.style.cursor = hit !== null ? "grab" : "";
          if (hit !== hoverHandle) {
            hoverHandle = hit;
            render();
          }
          return hit !== null;
        },
        key(event) {
          if (event.key === "Escape" && dragRef.current) {
            cancelDrag();
            return true;
          }
          return false;
        },
      },
      selection: {
        start(event) {
          if (planar || event.button !== 0 || event.shiftKey) return void (pivot = null);
          const hit = surfaceHits(model, [], rayAt(event.clientX, event.clientY), false)[0]?.hit;
          pivot = hit ? hit.point.clone() : null;
        },
        wheel(event) {
          if (!event.altKey || !enabled()) return false;
          const sc = propsRef.current.scene;
          const steps = wheel.push(wheelPixels(event, size().height));
          if (!walk) {
            const picks = pickAllAt(event.clientX, event.clientY, sc.filter ?? "body").filter((p) => !checkPick(sc as PickScene, p));
            if (picks.length === 0) return true;
            walk = { picks, index: 0 };
            walkKey = JSON.stringify([sc.key, sc.filter, [...(sc.hiddenBodies ?? [])].sort()]);
          } else walk.index = Math.min(walk.picks.length - 1, Math.max(0, walk.index + steps));
          hover = walk.picks[walk.index];
          refresh();
          return true;
        },
        move(event) {
          if (!enabled() || walk) return;
          const sc = propsRef.current.scene;
          const candidate = pickAt(event.clientX, event.clientY, sc.filter ?? "body");
          let next = candidate;
          const reason = candidate ? checkPick(sc as PickScene, candidate) : null;
          if (reason) next = null;
          setWarning(reason);
          if (sameRef(next, hover)) return;
          hover = next;
          refresh();
        },
        click(event) {
          if (event.button === 2) return;
          if (!enabled()) return;
          const sc = propsRef.current.scene;
          const walked = walk ? walk.picks[walk.index] : null;
          if (walked) endWalk();
          propsRef.current.onEvent({ kind: "selection", reference: walked ?? pickAt(event.clientX, event.clientY, sc.filter ?? "body") });
        },
        leave() {
          if (walk) walk = null;
          if (!hover) return;
          hover = null;
          setWarning(null);
          refresh();
        },
        clear() {
          if (!hover) return;
          hover = null;
          refresh();
        },
        key(event) {
          if (event.key === "Escape") {
            if (!endWalk()) propsRef.current.onEvent({ kind: "dismiss" });
          }
          else if (event.key === "Home") fitBox(boxOf());
          else if (event.key === "f" || event.key === "F") fitBox(boxOf(hover ?? propsRef.current.scene.selection ?? null));
        },
      },
    });
    const onContextMenu = (event: MouseEvent) => {
      event.preventDefault();
      const p = local(event);
      setMenu({ x: p.x, y: p.y, reference: pickAt(event.clientX, event.clientY, "body") });
    };
    renderer.domElement.addEventListener("contextmenu", onContextMenu);

    const controller: EditViewController = {
      fit: (reference) => fitBox(boxOf(reference ?? null)),
      orient: (direction) => {
        if (planar) return;
        const distance = camera.position.distanceTo(focal);
        camera.position.copy(focal).addScaledVector(new THREE.Vector3(...direction).normalize(), distance);
        camera.lookAt(focal);
        render();
      },
      getCamera: readCamera,
      setCamera: writeCamera,
      focus: (reference) => fitBox(boxOf(reference)),
      setView: (direction, viewUp) => {
        if (planar) return;
        const distance = camera.position.distanceTo(focal);
        camera.position.copy(focal).addScaledVector(new THREE.Vector3(...direction).normalize(), distance);
        camera.up.set(...viewUp);
        camera.lookAt(focal);
        render();
      },
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      capture: () => {
        renderer.clear();
        renderer.render(scene, camera);
        renderer.clearDepth();
        renderer.render(handleScene, camera);
        return renderer.domElement.toDataURL("image/png");
      },
    };
    controllerRef.current = controller;
    (controller as Json).rotationCentre = (point: number[] | null) => {
      const target = point ? new THREE.Vector3(...(point as Vec3)) : new THREE.Vector3();
      const offset = camera.position.clone().sub(focal);
      focal.copy(target);
      camera.position.copy(target).add(offset);
      camera.lookAt(focal);
      render();
    };
    api.current = {
      rebuild,
      refresh,
      frame: render,
    };
    const observer = new ResizeObserver(resize);
    observer.observe(element);
    resize();
    rebuild();
    builtKey = "";
    void builtKey;
    propsRef.current.onController?.(controller);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      clearTimeout(centreTimer);
      centreMarker.remove();
      circleMarker.remove();
      observer.disconnect();
      cameraBinding.dispose();
      input.dispose();
      renderer.domElement.removeEventListener("contextmenu", onContextMenu);
      propsRef.current.onController?.(null);
      for (const b of bodies) if (b.ghost) disposeObject(b.group);
      model?.dispose();
      disposeObject(frameRoot);
      disposeObject(overlayRoot);
      disposeObject(handleRoot);
      renderer.dispose();
      renderer.domElement.remove();
      api.current = null;
      controllerRef.current = null;
    };
  }, [props.planar]);

  const { scene } = props;
  const m = scene.manipulation;
  // The model display follows the model; selection, hiding and the handle only refresh it.
  useEffect(() => {
    liveValue.current = null;
    api.current?.rebuild();
  }, [scene.model, scene.inputModel]);
  useEffect(() => {
    if (!dragRef.current) liveValue.current = null;
    api.current?.refresh();
  }, [scene.selection, scene.hiddenBodies, scene.regionMembers, scene.selectedEdges, scene.bodyRoles, m?.id, m?.kind, JSON.stringify(m?.value), m?.enabled, props.referenceDisplay?.axes, props.referenceDisplay?.grid]);
  // A new manipulation ends a running drag without events and closes the entry.
  useEffect(() => {
    dragRef.current = null;
    chosenAxis.current = null;
    setEntry(null);
  }, [m?.id, m?.sceneKey, m?.kind]);
  useEffect(() => setMenu(null), [scene.key]);
  // The markers made with the view follow a language switch (a new `t`).
  useEffect(() => {
    if (host.current) labelEditMarkers(host.current);
  }, [t]);

  const emitCommitted = (value: number) => {
    if (!m) return;
    let next: number | number[] = value;
    if (m.kind === "translate") {
      const axis = movedAxis(m.value as number[], chosenAxis.current) ?? 0;
      next = [...(m.value as number[])];
      next[axis] = value;
    }
    if (JSON.stringify(next) === JSON.stringify(m.value)) return;
    for (const phase of ["begin", "update", "end"] as const) props.onEvent({ kind: "manipulation", id: m.id, sceneKey: m.sceneKey, phase, value: phase === "begin" ? m.value : next });
  };
  const commitEntry = () => {
    if (!entry || !m) return;
    const value = entryValue(entry.text, m);
    if (value === null) {
      setEntry({ ...entry, invalid: true });
      return;
    }
    setEntry(null);
    emitCommitted(value);
  };
  const keyStep = (event: React.KeyboardEvent, axis: number | null) => {
    if (!m || m.enabled === false) return;
    if (event.key === "Enter" && axis === null) {
      event.preventDefault();
      return;
    }
    const sign = event.key === "ArrowRight" || event.key === "ArrowUp" ? 1 : event.key === "ArrowLeft" || event.key === "ArrowDown" ? -1 : 0;
    if (!sign) return;
    event.preventDefault();
    const step = m.kind === "rotate" ? (event.shiftKey ? 15 : 1) : event.shiftKey ? 1 : 0.1;
    let next: number | number[];
    if (m.kind === "translate") {
      const a = axis ?? movedAxis(m.value as number[], chosenAxis.current) ?? 0;
      chosenAxis.current = a;
      next = [...(m.value as number[])];
      next[a] = Number((next[a] + sign * step).toFixed(6));
    } else next = Number((Number(m.value) + sign * step).toFixed(6));
    for (const phase of ["begin", "update", "end"] as const) props.onEvent({ kind: "manipulation", id: m.id, sceneKey: m.sceneKey, phase, value: phase === "begin" ? m.value : next });
  };

  const label = overlay.label;
  const toolbar = overlay.toolbar;
  const controller = controllerRef.current as (EditViewController & { rotationCentre?(p: number[] | null): void }) | null;
  const closeMenu = (run: () => void) => () => {
    setMenu(null);
    run();
  };
  return (
    <div className="relative h-full w-full select-none overflow-hidden" data-testid="cad-edit-view" data-scene={scene.key} data-handle={m ? `${m.kind}:${JSON.stringify(m.value)}` : ""} data-walk={walkText} data-handle-tip={overlay.tip ? `${Math.round(overlay.tip.x)},${Math.round(overlay.tip.y)}` : ""} data-handle-planes={(overlay.planes ?? []).join(" ")}>
      <div ref={host} className="absolute inset-0" />
      {overlay.caption && (
        <div className="pointer-events-none absolute left-3 top-2 text-xs text-ink-dim" data-testid="cad-grid-caption">
          {overlay.caption}
        </div>
      )}
      {(overlay.axisLabels ?? []).map((l: Json) => (
        <div key={l.text} className="pointer-events-none absolute flex items-center justify-center text-xs font-semibold" style={{ left: l.x - (l.wide ? 45 : 14), top: l.y - (l.wide ? 11 : 14), width: l.wide ? 90 : 28, height: l.wide ? 22 : 28, color: l.color }}>
          {l.text}
        </div>
      ))}
      {label && !label.hidden && (
        <>
          {entry ? (
            <input
              autoFocus
              className={`absolute z-10 w-28 -translate-x-1/2 -translate-y-1/2 rounded border bg-surface px-2 py-0.5 text-xs ${entry.invalid ? "border-danger text-danger" : "border-line"}`}
              style={{ left: label.x, top: label.y }}
              inputMode="decimal"
              aria-label={entryName(m, movedAxis(Array.isArray(m.value) ? m.value : [0, 0, 0], chosenAxis.current))}
              aria-invalid={entry.invalid}
              title={entry.invalid ? dt(ENTRY_HINT) : undefined}
              value={entry.text}
              onChange={(e) => setEntry({ text: e.target.value, invalid: false })}
              onKeyDown={(e) => {
                if (e.key === "Enter") commitEntry();
                else if (e.key === "Escape") {
                  e.stopPropagation();
                  setEntry(null);
                }
              }}
              onBlur={commitEntry}
              data-testid="cad-handle-entry"
            />
          ) : (
            <button
              type="button"
              className="absolute z-10 -translate-x-1/2 -translate-y-1/2 whitespace-pre rounded bg-slate-800/90 px-2 py-0.5 text-xs font-semibold text-white shadow-panel disabled:opacity-50"
              style={{ left: label.x, top: label.y }}
              title={dt(TOOLTIP)}
              aria-label={label.name}
              disabled={!label.enabled}
              onDoubleClick={() => {
                const h = m;
                if (h) setEntry({ text: String(Array.isArray(h.value) ? h.value[movedAxis(h.value, chosenAxis.current) ?? 0] : h.value), invalid: false });
              }}
              onClick={() => {
                if (m && !(m.kind === "translate" && movedAxis(m.value as number[], chosenAxis.current) === null)) setEntry({ text: String(Array.isArray(m.value) ? m.value[movedAxis(m.value, chosenAxis.current) ?? 0] : m.value), invalid: false });
              }}
              onKeyDown={(e) => keyStep(e, null)}
              data-testid="cad-handle-label"
            >
              {label.text}
            </button>
          )}
          {entry?.invalid && (
            <div className="absolute z-10 -translate-x-1/2 rounded bg-surface px-2 py-0.5 text-xs text-danger shadow-panel" style={{ left: label.x, top: label.y + 16 }} role="alert">
              {dt(ENTRY_HINT)}
            </div>
          )}
          {(overlay.axisButtons ?? [])
            .filter((b: Json) => !b.hidden)
            .map((b: Json) => {
              const active = b.rotation && m?.axis && Math.abs(m.axis[b.axis]) > 0.9999;
              return (
                <button
                  key={b.axis}
                  type="button"
                  className="absolute z-10 flex -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded bg-surface/90 text-xs font-bold shadow-panel disabled:opacity-50"
                  style={{ left: b.x, top: b.y, width: 26, height: 23, color: BUTTON_COLORS[b.axis], border: active ? `2px solid ${BUTTON_COLORS[b.axis]}` : "1px solid transparent" }}
                  aria-label={b.name}
                  title={b.name}
                  disabled={!label.enabled}
                  onClick={() => {
                    if (b.rotation && m) props.onEvent({ kind: "rotation-axis", id: m.id, sceneKey: m.sceneKey, axis: UNIT[b.axis] });
                    else chosenAxis.current = b.axis;
                  }}
                  onKeyDown={(e) => keyStep(e, b.rotation ? null : b.axis)}
                >
                  {AXES[b.axis]}
                </button>
              );
            })}
        </>
      )}
      {toolbar && !toolbar.hidden && (
        <div className="kor-card absolute z-10 flex -translate-x-1/2 items-center gap-1 p-1 text-xs shadow-panel" style={{ left: toolbar.x, top: toolbar.y }} data-testid="cad-selection-toolbar">
          <span className="max-w-[140px] truncate px-1 font-semibold text-ink">{`▣ ${toolbar.title}`}</span>
          {toolbar.actions.map((a: Json) => (
            <button key={a.id} type="button" className="rounded px-2 py-1 hover:bg-primary/10" onClick={() => props.onEvent({ kind: "context-command", id: a.id })}>
              {`${a.id === "translate" ? "↔" : a.id === "rotate" ? "⟳" : "◇"} ${a.label}`}
            </button>
          ))}
        </div>
      )}
      <div className="absolute bottom-10 right-3 z-10 flex flex-col gap-1 rounded bg-surface/90 p-1 text-xs shadow-panel" role="toolbar" aria-label={t("cae.contextMenu.viewport")} data-testid="cad-edit-filters">
        {(["volume", "face", "edge", "point"] as const).map((f) => {
          const filter = f === "volume" ? "body" : f;
          const on = scene.filter === filter;
          return (
            <button
              key={f}
              type="button"
              aria-pressed={on}
              disabled={f === "point" || scene.selectionInput?.enabled === false}
              className={`rounded px-2 py-0.5 disabled:opacity-40 ${on ? "bg-primary text-white" : "text-ink-dim"}`}
              onClick={() => f !== "point" && props.onFilterChange?.(filter as "body" | "face" | "edge")}
            >
              {t(`cae.modeLabel.${f}`)}
            </button>
          );
        })}
      </div>
      {warning && <div className="pointer-events-none absolute bottom-2 left-3 text-xs text-warning">{ruleText(warning)}</div>}
      {menu && (
        <div className="kor-card absolute z-20 min-w-[180px] p-1 text-sm shadow-panel" style={{ left: menu.x, top: menu.y }} role="menu" data-testid="cad-edit-menu">
          <div className="px-2 py-1 text-xs text-ink-dim">{t("cae.contextMenu.viewport")}</div>
          {menu.reference && <MenuItem label={t("cae.contextMenu.focusTarget")} onClick={closeMenu(() => controller?.fit(menu.reference))} />}
          <MenuItem label={dt("以此处为旋转中心")} disabled={!menu.reference?.point} onClick={closeMenu(() => controller?.rotationCentre?.(menu.reference?.point ?? null))} />
          <MenuItem label={dt("以世界原点为旋转中心")} onClick={closeMenu(() => controller?.rotationCentre?.(null))} />
          <MenuItem label={t("cae.contextMenu.fitView")} onClick={closeMenu(() => controller?.fit(null))} />
          <MenuItem
            label={t("cae.contextMenu.exportImage")}
            onClick={closeMenu(() => {
              const url = controller?.capture();
              if (!url) return;
              const link = document.createElement("a");
              link.href = url;
              link.download = "kor-render.png";
              link.click();
            })}
          />
        </div>
      )}
    </div>
  );
}

function MenuItem({ label, onClick, disabled }: { label: string; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" role="menuitem" disabled={disabled} className="block w-full rounded px-2 py-1 text-left hover:bg-primary/10 disabled:opacity-40" onClick={onClick}>
      {label}
    </button>
  );
}
