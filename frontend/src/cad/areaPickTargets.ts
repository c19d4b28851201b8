// The targets of an area pick in the CAD assembly viewport: the centre of
// each shown body (or face, with the face filter) as the middle of its
// bounds, and their projection into the canvas's CSS pixels. A target is
// taken when its centre is inside the rectangle (the mesh viewport's test)
// and the ID render pass finds it drawn in front somewhere inside it.
import * as THREE from "three";
import { groupsInRect, type ScreenPoint, type ScreenRect, type Vec3 } from "../viewer/boxPick";
import type { ProgressiveCadDisplay } from "./display/cadDisplay";
import type { CadIdPass, IdRenderer } from "./display/pickIdPass";

/** The centres of the shown bodies, or faces; hidden ids, and those with empty bounds (hidden bodies), are left out. */
export function cadAreaCentres(display: Pick<ProgressiveCadDisplay, "bounds" | "faceTargets" | "instanced">, faces: boolean, hidden: ReadonlySet<string>): Map<string, Vec3> {
  const out = new Map<string, Vec3>();
  const ids = faces ? display.faceTargets.keys() : display.instanced.byID.keys();
  const centre = new THREE.Vector3();
  for (const id of ids) {
    if (hidden.has(id)) continue;
    const box = display.bounds(id);
    if (box.isEmpty()) continue;
    box.getCenter(centre);
    out.set(id, [centre.x, centre.y, centre.z]);
  }
  return out;
}

/** A projection of world points into a canvas of `width` × `height` CSS pixels; null behind the camera or past its far plane. */
export function cameraProjection(camera: THREE.Camera, width: number, height: number): (world: Vec3) => ScreenPoint | null {
  camera.updateMatrixWorld();
  const p = new THREE.Vector3();
  return (world) => {
    p.set(world[0], world[1], world[2]).applyMatrix4(camera.matrixWorldInverse);
    if (p.z >= 0) return null;
    p.applyMatrix4(camera.projectionMatrix);
    if (p.z > 1) return null;
    return { x: ((p.x + 1) / 2) * width, y: ((1 - p.y) / 2) * height };
  };
}

/**
 * The bodies (or faces) an area pick over `rect` (CSS pixels of a `width` ×
 * `height` canvas) takes: shown, centre inside, and drawn in front there.
 */
export function cadAreaPick(
  display: Pick<ProgressiveCadDisplay, "bounds" | "faceTargets" | "facesByBody" | "instanced">,
  view: { pass: Pick<CadIdPass, "visibleIn">; renderer: IdRenderer; camera: THREE.PerspectiveCamera; width: number; height: number },
  rect: ScreenRect,
  faces: boolean,
  hidden: ReadonlySet<string>,
): string[] {
  const inside = groupsInRect(cadAreaCentres(display, faces, hidden), cameraProjection(view.camera, view.width, view.height), rect);
  if (inside.length === 0) return [];
  const drawn = view.pass.visibleIn(view.renderer, view.camera, display.instanced.batches, display.facesByBody, rect, faces);
  return inside.filter((id) => drawn.has(id));
}
