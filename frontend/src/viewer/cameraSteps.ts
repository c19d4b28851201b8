// The camera model shared by the 3-D viewports: one step of rotate, pan and
// zoom from pointer input, the 45-degree orbit steps, view orientations and
// their interpolation, wheel units, and the orientation cube's geometry
// (its CSS matrix, axis arrows and the named face, edge and corner views).

export type Vec3 = [number, number, number];

export interface CameraState {
  position: Vec3;
  focalPoint: Vec3;
  viewUp: Vec3;
  parallelProjection: boolean;
  parallelScale: number;
  /** Degrees. */
  viewAngle: number;
}

export interface ViewOrientation {
  /** Unit vector from the focal point to the camera. */
  direction: Vec3;
  /** Unit, orthogonal to the direction. */
  viewUp: Vec3;
}

export const DRAG_THRESHOLD_PX = 4;
export const ORBIT_STEP = Math.PI / 4;
export const WHEEL_LINE_PX = 16;
export const WHEEL_STEP_PX = 80;

const add = (a: readonly number[], b: readonly number[]): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a: readonly number[], b: readonly number[]): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const scale = (a: readonly number[], s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a: readonly number[], b: readonly number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: readonly number[], b: readonly number[]): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const norm = (a: readonly number[]) => Math.hypot(a[0], a[1], a[2]);
export const normalize = (a: readonly number[]): Vec3 => {
  const n = norm(a);
  return n > 0 ? scale(a, 1 / n) : [0, 0, 0];
};

/** Rodrigues' rotation of v by angle about a unit axis. */
export function rotateAbout(v: readonly number[], axis: readonly number[], angle: number): Vec3 {
  const k = normalize(axis);
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return add(add(scale(v, c), scale(cross(k, v), s)), scale(k, dot(k, v) * (1 - c)));
}

/** The given up without its component along the direction; z (y for a steep direction) when degenerate. */
export function orthogonalUp(direction: readonly number[], up: readonly number[]): Vec3 {
  const d = normalize(direction);
  const candidate = sub(up, scale(d, dot(up, d)));
  if (norm(candidate) >= 1e-7) return normalize(candidate);
  const fallback: Vec3 = Math.abs(d[2]) > 0.92 ? [0, 1, 0] : [0, 0, 1];
  return normalize(sub(fallback, scale(d, dot(fallback, d))));
}

export function viewOrientation(camera: Pick<CameraState, "position" | "focalPoint" | "viewUp">): ViewOrientation {
  const direction = normalize(sub(camera.position, camera.focalPoint));
  return { direction, viewUp: orthogonalUp(direction, camera.viewUp) };
}

function frame(camera: CameraState) {
  const d = sub(camera.position, camera.focalPoint);
  const r = normalize(d);
  const up = orthogonalUp(r, camera.viewUp);
  const right = normalize(cross(up, r));
  return { d, r, up, right };
}

/** Rotate by a drag of (dx, dy) pixels on an element h pixels high. */
export function rotateStep(camera: CameraState, dx: number, dy: number, height: number): CameraState {
  const h = Math.max(1, height);
  const { d, up, right } = frame(camera);
  const a = (-Math.PI * dx) / h;
  const b = (-Math.PI * dy) / h;
  const turned = rotateAbout(d, up, a);
  const rightTurned = rotateAbout(right, up, a);
  const direction = rotateAbout(turned, rightTurned, b);
  const viewUp = rotateAbout(up, rightTurned, b);
  return { ...camera, position: add(camera.focalPoint, direction), viewUp: normalize(viewUp) };
}

function viewHalfHeight(camera: CameraState, d: readonly number[]): number {
  return camera.parallelProjection ? camera.parallelScale : norm(d) * Math.tan((camera.viewAngle * Math.PI) / 360);
}

/** Pan by a drag of (dx, dy) pixels. */
export function panStep(camera: CameraState, dx: number, dy: number, height: number): CameraState {
  const h = Math.max(1, height);
  const { d, up, right } = frame(camera);
  const s = viewHalfHeight(camera, d);
  const shift = scale(sub(scale(up, dy), scale(right, dx)), (2 * s) / h);
  return { ...camera, position: add(camera.position, shift), focalPoint: add(camera.focalPoint, shift) };
}

/**
 * Zoom by wheel pixels p at the cursor (x, y) of an element width × height:
 * towards the zoom point in perspective when there is one, else keeping the
 * cursor's spot in view.
 */
export function zoomStep(camera: CameraState, pixels: number, cursor: { x: number; y: number; width: number; height: number }, zoomPoint?: readonly number[] | null): CameraState {
  const f = Math.exp(0.0015 * pixels);
  const { d, up, right } = frame(camera);
  if (!camera.parallelProjection && zoomPoint) {
    const toward = (x: readonly number[]) => add(zoomPoint, scale(sub(x, zoomPoint), f));
    return { ...camera, position: toward(camera.position), focalPoint: toward(camera.focalPoint) };
  }
  const width = Math.max(1, cursor.width);
  const height = Math.max(1, cursor.height);
  const s = viewHalfHeight(camera, d);
  const anchor = add(scale(right, ((2 * cursor.x) / width - 1) * s * (width / height)), scale(up, (1 - (2 * cursor.y) / height) * s));
  const offset = scale(anchor, 1 - f);
  if (camera.parallelProjection) {
    return { ...camera, parallelScale: camera.parallelScale * f, position: add(camera.position, offset), focalPoint: add(camera.focalPoint, offset) };
  }
  const focalPoint = add(camera.focalPoint, offset);
  return { ...camera, focalPoint, position: add(focalPoint, scale(d, f)) };
}

/** Wheel delta in pixels: lines count 16 px, pages the element's height. */
export function wheelPixels(event: { deltaY: number; deltaMode: number }, elementHeight: number): number {
  if (event.deltaMode === 1) return event.deltaY * WHEEL_LINE_PX;
  if (event.deltaMode === 2) return event.deltaY * elementHeight;
  return event.deltaY;
}

/** Accumulates wheel pixels into steps of ±1 per 80 px, keeping the remainder; a change of direction starts the count again. */
export class SteppedWheel {
  private accumulated = 0;
  reset(): void {
    this.accumulated = 0;
  }
  push(pixels: number): number {
    if (Math.sign(pixels) !== 0 && Math.sign(pixels) === -Math.sign(this.accumulated)) this.accumulated = 0;
    this.accumulated += pixels;
    let steps = 0;
    while (Math.abs(this.accumulated) >= WHEEL_STEP_PX) {
      const sign = Math.sign(this.accumulated);
      steps += sign;
      this.accumulated -= sign * WHEEL_STEP_PX;
    }
    return steps;
  }
}

export function clampStepIndex(index: number, length: number): number {
  if (length <= 1) return 0;
  return Math.min(length - 1, Math.max(0, Math.round(index)));
}

export type OrbitStep = "left" | "right" | "up" | "down" | "clockwise" | "counterclockwise";

export function orbit(view: ViewOrientation, step: OrbitStep): ViewOrientation {
  const { direction, viewUp } = view;
  const right = normalize(cross(viewUp, direction));
  switch (step) {
    case "left":
    case "right": {
      const angle = step === "left" ? -ORBIT_STEP : ORBIT_STEP;
      return { direction: normalize(rotateAbout(direction, viewUp, angle)), viewUp };
    }
    case "up":
    case "down": {
      const angle = step === "up" ? -ORBIT_STEP : ORBIT_STEP;
      return { direction: normalize(rotateAbout(direction, right, angle)), viewUp: normalize(rotateAbout(viewUp, right, angle)) };
    }
    default: {
      const angle = step === "clockwise" ? ORBIT_STEP : -ORBIT_STEP;
      return { direction, viewUp: normalize(rotateAbout(viewUp, direction, angle)) };
    }
  }
}

/** The direction a fraction t of the way from a to b (both unit). */
export function interpolateDirection(a: readonly number[], b: readonly number[], t: number): Vec3 {
  const cosine = dot(a, b);
  if (cosine > 0.9995) return normalize(add(scale(a, 1 - t), scale(b, t)));
  if (cosine < -0.9995) {
    const helper: Vec3 = Math.abs(a[0]) < 0.9 ? [1, 0, 0] : [0, 1, 0];
    return normalize(rotateAbout(a, normalize(cross(a, helper)), Math.PI * t));
  }
  const angle = Math.acos(Math.min(1, Math.max(-1, cosine)));
  const s = Math.sin(angle);
  return normalize(add(scale(a, Math.sin((1 - t) * angle) / s), scale(b, Math.sin(t * angle) / s)));
}

/** A view change takes this long, none when the user prefers reduced motion. */
export const VIEW_CHANGE_MS = 190;
export const viewChangeDuration = (reducedMotion: boolean) => (reducedMotion ? 0 : VIEW_CHANGE_MS);
export const easeOutCubic = (t: number) => 1 - (1 - Math.min(1, Math.max(0, t))) ** 3;

/** The orientation a time fraction t (0..1) into an eased view change from one orientation to another. */
export function viewTransition(from: ViewOrientation, to: ViewOrientation, t: number): ViewOrientation {
  const e = easeOutCubic(t);
  if (e >= 1) return to;
  const direction = interpolateDirection(from.direction, to.direction, e);
  return { direction, viewUp: orthogonalUp(direction, interpolateDirection(from.viewUp, to.viewUp, e)) };
}

// --- orientation cube -------------------------------------------------------------

export const CUBE_HALF_SIZE = 29;
export const CUBE_PERSPECTIVE = 420;

const cubeNumber = (x: number) => {
  const rounded = Math.abs(x) < 1e-7 ? 0 : Math.round(x * 1e6) / 1e6;
  return rounded === 0 ? 0 : rounded;
};

/**
 * CSS matrix3d that turns the cube, whose faces sit in world axes, as the
 * camera sees it: world vector w goes to (right·w, −up·w, direction·w) in the
 * CSS frame (y down, z towards the viewer).
 */
export function cubeMatrix(view: ViewOrientation): string {
  const right = normalize(cross(view.viewUp, view.direction));
  const rows = [right, scale(view.viewUp, -1), view.direction];
  // CSS lists the matrix column by column.
  const values = [0, 1, 2].flatMap((c) => [rows[0][c], rows[1][c], rows[2][c], 0]).concat([0, 0, 0, 1]).map(cubeNumber);
  return `matrix3d(${values.join(", ")})`;
}

export interface CubeTarget {
  /** Signed axes, e.g. "+X", "−Y +Z". */
  name: string;
  direction: Vec3;
  kind: "face" | "edge" | "corner";
}

export const FACE_NAMES: Record<string, string> = { "+X": "RIGHT", "−X": "LEFT", "+Y": "TOP", "−Y": "BOTTOM", "+Z": "FRONT", "−Z": "BACK" };

/** The 26 views of the cube: 6 faces, 12 edges, 8 corners. */
export function cubeTargets(): CubeTarget[] {
  const out: CubeTarget[] = [];
  const axes = ["X", "Y", "Z"];
  for (let x = -1; x <= 1; x += 1) {
    for (let y = -1; y <= 1; y += 1) {
      for (let z = -1; z <= 1; z += 1) {
        const v = [x, y, z];
        const nonZero = v.filter((c) => c !== 0).length;
        if (nonZero === 0) continue;
        const name = v
          .map((c, i) => (c === 0 ? "" : `${c > 0 ? "+" : "−"}${axes[i]}`))
          .filter(Boolean)
          .join(" ");
        out.push({ name, direction: normalize(v), kind: nonZero === 1 ? "face" : nonZero === 2 ? "edge" : "corner" });
      }
    }
  }
  return out;
}

/** The name of the cube view that looks along a unit direction, or null between them. */
export function cubeTargetName(direction: readonly number[]): string | null {
  return cubeTargets().find((t) => dot(t.direction, direction) > 1 - 1e-9)?.name ?? null;
}

/** The view direction of a face named RIGHT, LEFT, TOP, BOTTOM, FRONT or BACK. */
export function faceDirection(face: string): Vec3 | null {
  const entry = Object.entries(FACE_NAMES).find(([, name]) => name === face.toUpperCase());
  return entry ? cubeTargets().find((t) => t.name === entry[0])!.direction : null;
}

/**
 * Where each named face sits on the orientation cube, in world axes (y up);
 * the trailing flip keeps its label upright under the cube matrix's y
 * reversal.
 */
export const CUBE_FACE_TRANSFORMS: Record<string, string> = {
  FRONT: "translateZ(29px) scaleY(-1)",
  BACK: "rotateY(180deg) translateZ(29px) scaleY(-1)",
  RIGHT: "rotateY(90deg) translateZ(29px) scaleY(-1)",
  LEFT: "rotateY(-90deg) translateZ(29px) scaleY(-1)",
  TOP: "rotateX(-90deg) translateZ(29px) scaleY(-1)",
  BOTTOM: "rotateX(90deg) translateZ(29px) scaleY(-1)",
};

/**
 * Whether a named cube face turns towards the viewer of a view; a face seen
 * edge-on does not. The cube hides the others itself: a web view that
 * draws its 3-D transforms flattened (WebKitGTK without compositing) would
 * otherwise paint the far faces, mirrored, over the near ones.
 */
export function faceTowardsViewer(face: string, view: ViewOrientation): boolean {
  const normal = faceDirection(face);
  return normal !== null && dot(normal, view.direction) > 1e-9;
}

/** A view-up for looking along a cube direction: +Y, or −Z for the top and +Z for the bottom view. */
export function cubeViewUp(direction: readonly number[]): Vec3 {
  if (Math.abs(direction[1]) > 0.92 && Math.abs(direction[0]) < 1e-9 && Math.abs(direction[2]) < 1e-9) return direction[1] > 0 ? [0, 0, -1] : [0, 0, 1];
  return orthogonalUp(direction, [0, 1, 0]);
}

/**
 * The on-screen angle (degrees) and length of an axis arrow of the cube's
 * edge length, turned with the cube and seen with a 420 px perspective; an
 * arrow shorter than 4 px (pointing at or away from the viewer) gets angle 0.
 */
export function axisArrow(view: ViewOrientation, axis: 0 | 1 | 2, length = 2 * CUBE_HALF_SIZE): { angle: number; length: number } {
  const right = normalize(cross(view.viewUp, view.direction));
  const column = [right, scale(view.viewUp, -1), view.direction][axis];
  const end = scale(column, length);
  const w = CUBE_PERSPECTIVE / (CUBE_PERSPECTIVE - end[2]);
  const dx = end[0] * w;
  const dy = end[1] * w;
  const screenLength = Math.hypot(dx, dy);
  return { angle: screenLength < 4 ? 0 : (Math.atan2(dy, dx) * 180) / Math.PI, length: screenLength };
}
