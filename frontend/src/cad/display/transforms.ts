// Transforms behind the edit handles: a rotation about an axis line, the
// drag transform of a handle relative to its baseline, the signed angle
// between two vectors about an axis, and the snap of a dragged point to whole
// millimetres (in the camera plane, or along named world axes).
import * as THREE from "three";

export interface AxisRotation {
  origin: number[];
  axis: number[];
  value: number;
}

/** Rotation by `value` degrees about the line through `origin` along `axis`. */
export function rotationAboutAxis({ origin, axis, value }: AxisRotation): THREE.Matrix4 {
  const o = new THREE.Vector3(origin[0], origin[1], origin[2]);
  const a = new THREE.Vector3(axis[0], axis[1], axis[2]).normalize();
  const rotation = new THREE.Matrix4().makeRotationAxis(a, THREE.MathUtils.degToRad(value));
  return new THREE.Matrix4().makeTranslation(o.x, o.y, o.z).multiply(rotation).multiply(new THREE.Matrix4().makeTranslation(-o.x, -o.y, -o.z));
}

export interface DragHandle {
  kind: string;
  origin: number[];
  axis?: number[];
  value: number | number[];
  baseline?: number | number[];
}

/** The transform the body follows during a drag; identity for handles that move nothing. */
export function dragTransform(handle: DragHandle): THREE.Matrix4 {
  if (handle.kind === "translate" && Array.isArray(handle.value)) {
    const base = Array.isArray(handle.baseline) ? handle.baseline : [0, 0, 0];
    return new THREE.Matrix4().makeTranslation(handle.value[0] - base[0], handle.value[1] - base[1], handle.value[2] - base[2]);
  }
  if (handle.kind === "rotate" && typeof handle.value === "number" && handle.axis) {
    const turn = rotationAboutAxis({ origin: handle.origin, axis: handle.axis, value: handle.value });
    if (typeof handle.baseline === "number") turn.multiply(rotationAboutAxis({ origin: handle.origin, axis: handle.axis, value: handle.baseline }).invert());
    return turn;
  }
  return new THREE.Matrix4();
}

/** atan2(axis · (a × b), a · b) in degrees. */
export function signedAngleDegrees(a: THREE.Vector3, b: THREE.Vector3, axis: THREE.Vector3): number {
  return THREE.MathUtils.radToDeg(Math.atan2(axis.dot(new THREE.Vector3().crossVectors(a, b)), a.dot(b)));
}

/** Snaps a point to whole units: in the camera plane through `origin` ("XYZ"), else along the named world axes. */
export function snapToUnitGrid(point: THREE.Vector3, origin: THREE.Vector3, mode: string, cameraQuaternion: THREE.Quaternion): THREE.Vector3 {
  if (mode === "XYZ") {
    const right = new THREE.Vector3(1, 0, 0).applyQuaternion(cameraQuaternion);
    const up = new THREE.Vector3(0, 1, 0).applyQuaternion(cameraQuaternion);
    const d = point.clone().sub(origin);
    return origin.clone().addScaledVector(right, Math.round(d.dot(right))).addScaledVector(up, Math.round(d.dot(up)));
  }
  const out = origin.clone();
  if (mode.includes("X")) out.x = Math.round(point.x);
  if (mode.includes("Y")) out.y = Math.round(point.y);
  if (mode.includes("Z")) out.z = Math.round(point.z);
  return out;
}
