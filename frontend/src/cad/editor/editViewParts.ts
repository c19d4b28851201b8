// The three.js pieces of the geometry editor's canvas that hold no view state:
// the palette of the handle and the reference frame, operand ghosts, the
// frame's axes and grid, the moved body's transform and the handle's anchors;
// and the canvas's props and controller.
import type { MutableRefObject } from "react";
import * as THREE from "three";
import type { CameraState, Vec3 } from "../../viewer/cameraSteps";
import { BODY_BASE_COLOR } from "../display/palette";
import { bodyLines, faceTriangles, rgbOf, type EditBody } from "./editBodies";
import type { EditEvent, SelectionRef } from "./CadEditorStore";
import { planeSquare, referenceFrame } from "./editViewRules";

export type Json = Record<string, any>;
/** The scene's running manipulation, as loosely typed as the scene it comes in. */
export type Manipulation = Json[string];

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

export const FOV = 38;
export const AXIS_COLORS = [0xc54444, 0x25804e, 0x316cce];
export const RING_COLORS = [0xc94c4c, 0x25875b, 0x397bd4];
/** The move handle's parts: arrows 0–2, plane squares 3 + the normal axis, and the free-moving centre. */
export const FREE_MOVE = 6;
export const BUTTON_COLORS = ["#dc5252", "#28a46a", "#488bd8"];
export const ROLE_TINT: Record<string, number> = { target: 0x75aaff, tool: 0xffc05a };
export const ROLE_GHOST: Record<string, number> = { target: 0x3b82f6, tool: 0xf59e0b };
export const SELECTED_TINT = 0x14c7ff;
export const HOVER_TINT = 0x7fd8ff;
export const AXES = ["X", "Y", "Z"];
export const UNIT: Vec3[] = [
  [1, 0, 0],
  [0, 1, 0],
  [0, 0, 1],
];
export const TOOLTIP = "handleTooltip";

/** A drawn body: a model body of the instanced display, or an operand ghost with a mesh of its own. */
export interface BodyView extends EditBody {
  mesh: THREE.Mesh | null;
  material: THREE.MeshStandardMaterial | null;
  ghost: boolean;
}

export interface Drag {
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

/** The handle of the running operation as drawn: the store's manipulation, its shown value, its origin and the world size of a pixel there. */
export interface HandleState {
  m: Manipulation;
  value: number | number[];
  origin: THREE.Vector3;
  s: number;
}

export type FrameInfo = ReturnType<typeof referenceFrame>;

/** The calls the view makes when its props change. */
export interface EditViewApi {
  rebuild(): void;
  refresh(): void;
  frame(): void;
}

export type EditMenu = { x: number; y: number; reference: SelectionRef | null };

/** The view's refs and state setters the canvas reads and writes. */
export interface EditViewLink {
  propsRef: MutableRefObject<CadEditViewProps>;
  api: MutableRefObject<EditViewApi | null>;
  controllerRef: MutableRefObject<EditViewController | null>;
  dragRef: MutableRefObject<Drag | null>;
  liveValue: MutableRefObject<number | number[] | null>;
  chosenAxis: MutableRefObject<number | null>;
  setOverlay(overlay: Json): void;
  setEntry(entry: { text: string; invalid: boolean } | null): void;
  setMenu(menu: EditMenu | null): void;
  setWarning(warning: string | null): void;
  setWalkText(text: string): void;
}


/** An input body outside the model: a see-through mesh in its role's colour with its edges. */
export function buildGhost(body: Json, role: string): BodyView {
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

export function disposeObject(root: THREE.Object3D): void {
  root.traverse((o) => {
    const m = o as THREE.Mesh;
    m.geometry?.dispose?.();
    const mat = m.material as THREE.Material | THREE.Material[] | undefined;
    if (Array.isArray(mat)) mat.forEach((x) => x.dispose());
    else mat?.dispose?.();
  });
}

export function handleTransform(handle: Json): THREE.Matrix4 | null {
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

/** The handle's world anchor: the translate origin follows the value. */
export const translateTip = (origin: THREE.Vector3, value: number[], baseline: number[]) => origin.clone().add(new THREE.Vector3(value[0] - baseline[0], value[1] - baseline[1], value[2] - baseline[2]));

/**
 * The move handle's plane squares (handle index 3 + the plane's normal axis): only XY in planar
 * mode, and none seen edge-on.
 */
export const handlePlanes = (tip: THREE.Vector3, s: number, planar: boolean, eye: THREE.Vector3) =>
  (planar ? [2] : [0, 1, 2])
    .filter((n) => {
      const view = planar ? new THREE.Vector3(0, 0, -1) : tip.clone().sub(eye).normalize();
      return Math.abs(view.dot(new THREE.Vector3(...UNIT[n]))) >= 0.15;
    })
    .map((n) => ({ part: 3 + n, normal: n, corners: planeSquare(tip.toArray(), 90 * s, n).map((c) => new THREE.Vector3(...(c as Vec3))) }));

/** Draws the reference frame (axes, origin, grid) sized to the model's box into `frameRoot`. */
export function buildReferenceFrame(frameRoot: THREE.Group, modelBox: THREE.Box3): FrameInfo {
  disposeObject(frameRoot);
  frameRoot.clear();
  const box = modelBox.isEmpty() ? null : { min: modelBox.min.toArray(), max: modelBox.max.toArray() };
  const frameInfo = referenceFrame(box);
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
  return frameInfo;
}

/** Shows or hides the frame's axes and grid. */
export function showFrameParts(frameRoot: THREE.Group, flags: { axes?: boolean; grid?: boolean }): void {
  const axes = frameRoot.getObjectByName("axes");
  const grid = frameRoot.getObjectByName("grid");
  if (axes) axes.visible = flags.axes !== false;
  if (grid) grid.visible = flags.grid !== false;
}
