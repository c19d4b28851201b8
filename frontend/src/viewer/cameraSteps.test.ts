import { describe, expect, it, test } from "vitest";
import {
  axisArrow,
  clampStepIndex,
  cubeMatrix,
  cubeTargetName,
  cubeTargets,
  cubeViewUp,
  faceDirection,
  faceTowardsViewer,
  FACE_NAMES,
  normalize,
  easeOutCubic,
  interpolateDirection,
  orbit,
  orthogonalUp,
  panStep,
  rotateStep,
  SteppedWheel,
  viewChangeDuration,
  viewOrientation,
  viewTransition,
  wheelPixels,
  zoomStep,
  type CameraState,
  type OrbitStep,
  type ViewOrientation,
  type Vec3,
} from "./cameraSteps";

const close = (a: readonly number[], b: readonly number[], digits = 9) => a.forEach((x, i) => expect(x).toBeCloseTo(b[i], digits));
const FRONT: ViewOrientation = { direction: [0, 0, 1], viewUp: [0, 1, 0] };
const camera = (overrides: Partial<CameraState> = {}): CameraState => ({
  position: [0, 0, 10],
  focalPoint: [0, 0, 0],
  viewUp: [0, 1, 0],
  parallelProjection: false,
  parallelScale: 1,
  viewAngle: 90,
  ...overrides,
});

describe("orientation cube", () => {
  it("maps faces to view directions and names the 26 views by signed axes", () => {
    expect(faceDirection("top")).toEqual([0, 1, 0]);
    expect(faceDirection("FRONT")).toEqual([0, 0, 1]);
    expect(faceDirection("LEFT")).toEqual([-1, 0, 0]);
    expect(faceDirection("BACK")).toEqual([0, 0, -1]);
    expect(faceDirection("side")).toBeNull();
    const targets = cubeTargets();
    expect(targets.map((t) => t.kind).sort()).toEqual([...Array(8).fill("corner"), ...Array(12).fill("edge"), ...Array(6).fill("face")]);
    const corner = targets.find((t) => t.name === "−X +Y +Z")!;
    close(corner.direction, [-1 / Math.sqrt(3), 1 / Math.sqrt(3), 1 / Math.sqrt(3)]);
    expect(targets.some((t) => t.name === "+X −Z" && t.kind === "edge")).toBe(true);
  });

  it("names the view a direction looks along, none part way through a turn", () => {
    const up = orbit(FRONT, "up");
    const cases: [readonly number[], string | null][] = [
      [FRONT.direction, "+Z"],
      [up.direction, "+Y +Z"],
      [orbit(orbit(up, "up"), "right").direction, "+X +Y"],
      [[-1 / Math.sqrt(3), -1 / Math.sqrt(3), 1 / Math.sqrt(3)], "−X −Y +Z"],
      [viewTransition(FRONT, up, 0.5).direction, null],
      [viewTransition(FRONT, up, 0.9).direction, null],
    ];
    for (const [direction, name] of cases) expect(cubeTargetName(direction)).toBe(name);
  });

  it("turns the cube by the rows right, −up and direction", () => {
    expect(cubeMatrix(FRONT)).toBe("matrix3d(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)");
    expect(cubeMatrix({ direction: [0, 1, 0], viewUp: cubeViewUp([0, 1, 0]) })).toBe("matrix3d(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1)");
    // Orbited 45° right: the +X face turns towards the viewer and to the right, the +Z face to the left.
    const s = Math.round(Math.SQRT1_2 * 1e6) / 1e6;
    expect(cubeMatrix(orbit(FRONT, "right"))).toBe(`matrix3d(${s}, 0, ${s}, 0, 0, -1, 0, 0, -${s}, 0, ${s}, 0, 0, 0, 0, 1)`);
  });

  it("gives an arrow pointing at the viewer angle 0 and the x arrow of the front view angle 0 at full length", () => {
    expect(axisArrow(FRONT, 2)).toEqual({ angle: 0, length: 0 });
    const x = axisArrow(FRONT, 0);
    expect(x.angle).toBe(0);
    expect(x.length).toBeGreaterThan(40);
    expect(axisArrow(FRONT, 1).angle).toBeCloseTo(-90, 9);
  });
});

describe("camera steps", () => {
  it.each<[OrbitStep, OrbitStep]>([
    ["up", "down"],
    ["left", "right"],
    ["clockwise", "counterclockwise"],
  ])("orbiting %s eight times returns to the start, and %s undoes one step", (step, back) => {
    let view: ViewOrientation = { direction: [0.6, 0, 0.8], viewUp: [0, 1, 0] };
    for (let i = 0; i < 8; i += 1) view = orbit(view, step);
    close(view.direction, [0.6, 0, 0.8]);
    close(view.viewUp, [0, 1, 0]);
    const there = orbit(orbit(view, step), back);
    close(there.direction, [0.6, 0, 0.8]);
  });

  it("orbits 45 degrees about the view-up and the right axis", () => {
    close(orbit(FRONT, "right").direction, [Math.SQRT1_2, 0, Math.SQRT1_2]);
    const up = orbit(FRONT, "up");
    close(up.direction, [0, Math.SQRT1_2, Math.SQRT1_2]);
    expect(Math.abs(up.direction[0] * up.viewUp[0] + up.direction[1] * up.viewUp[1] + up.direction[2] * up.viewUp[2])).toBeLessThan(1e-12);
    close(orbit(FRONT, "clockwise").viewUp, [-Math.SQRT1_2, Math.SQRT1_2, 0]);
  });

  it("makes the view-up orthogonal, with z or y when degenerate", () => {
    close(orthogonalUp([0, 0, 1], [0, 1, 1]), [0, 1, 0]);
    expect(orthogonalUp([1, 0, 0], [2, 0, 0])).toEqual([0, 0, 1]);
    close(orthogonalUp([0, 0, 1], [0, 0, 1]), [0, 1, 0]);
    expect(viewOrientation(camera())).toEqual(FRONT);
  });

  it("rotates half a turn for a drag of the element's height and keeps the distance", () => {
    const turned = rotateStep(camera(), 100, 0, 100);
    close(turned.position, [0, 0, -10]);
    const tilted = rotateStep(camera(), 0, 50, 100);
    close(tilted.position, [0, 10, 0]);
    close(tilted.viewUp, [0, 0, -1]);
  });

  it("pans by the view's half height per half element", () => {
    // Perspective 90°: half height = distance = 10.
    const moved = panStep(camera(), 50, 0, 100);
    close(moved.focalPoint, [-10, 0, 0]);
    close(moved.position, [-10, 0, 10]);
    close(panStep(camera({ parallelProjection: true, parallelScale: 2 }), 0, 25, 100).focalPoint, [0, 1, 0]);
  });

  it("zooms towards the zoom point in perspective, at the cursor otherwise", () => {
    const f = Math.exp(0.0015 * 100);
    const centre = { x: 50, y: 50, width: 100, height: 100 };
    const towards = zoomStep(camera(), 100, centre, [0, 0, 2]);
    close(towards.position, [0, 0, 2 + 8 * f]);
    close(towards.focalPoint, [0, 0, 2 - 2 * f]);
    close(zoomStep(camera(), 100, centre).position, [0, 0, 10 * f]);
    const parallel = zoomStep(camera({ parallelProjection: true, parallelScale: 2 }), -100, { x: 100, y: 50, width: 100, height: 100 });
    expect(parallel.parallelScale).toBeCloseTo(2 / f, 12);
    close(parallel.focalPoint, [2 * (1 - 1 / f), 0, 0]);
  });

  it("counts wheel lines and pages and steps every 80 pixels", () => {
    expect(wheelPixels({ deltaY: 3, deltaMode: 1 }, 500)).toBe(48);
    expect(wheelPixels({ deltaY: -1, deltaMode: 2 }, 500)).toBe(-500);
    expect(wheelPixels({ deltaY: 7, deltaMode: 0 }, 500)).toBe(7);
    const wheel = new SteppedWheel();
    expect([wheel.push(48), wheel.push(48), wheel.push(100), wheel.push(-300)]).toEqual([0, 1, 1, -3]);
    expect([clampStepIndex(5, 3), clampStepIndex(-1, 3), clampStepIndex(4, 1)]).toEqual([2, 0, 0]);
  });

  it("interpolates directions: near, opposite and in between", () => {
    close(interpolateDirection([0, 0, 1], [1, 0, 0], 0.5), [Math.SQRT1_2, 0, Math.SQRT1_2]);
    const half = interpolateDirection([0, 0, 1], [0, 0, -1], 0.5);
    expect(Math.abs(half[2])).toBeLessThan(1e-12);
    close(interpolateDirection([0, 0, 1], [0, 0, -1], 1), [0, 0, -1]);
    close(interpolateDirection([0, 0, 1], [0, 0.01, 1], 0), [0, 0, 1]);
  });

  it("a view change eases out over 190 ms (none with reduced motion), its up kept orthogonal", () => {
    expect([viewChangeDuration(false), viewChangeDuration(true)]).toEqual([190, 0]);
    expect([easeOutCubic(0), easeOutCubic(0.5), easeOutCubic(1), easeOutCubic(2)]).toEqual([0, 0.875, 1, 1]);
    const TOP: ViewOrientation = { direction: [0, 1, 0], viewUp: [0, 0, -1] };
    expect(viewTransition(FRONT, TOP, 0)).toEqual(FRONT);
    expect(viewTransition(FRONT, TOP, 1)).toEqual(TOP);
    // Halfway in time is 87.5 % of the 90° turn.
    const half = viewTransition(FRONT, TOP, 0.5);
    const angle = 0.875 * (Math.PI / 2);
    close(half.direction, [0, Math.sin(angle), Math.cos(angle)]);
    close(half.viewUp, [0, Math.cos(angle), -Math.sin(angle)]);
    // Turning to the back: every step stays a unit direction with an orthogonal unit up.
    const BACK: ViewOrientation = { direction: [0, 0, -1], viewUp: [0, 1, 0] };
    for (const t of [0.1, 0.3, 0.6, 0.9]) {
      const v = viewTransition(FRONT, BACK, t);
      expect(Math.hypot(...v.direction)).toBeCloseTo(1, 12);
      expect(Math.hypot(...v.viewUp)).toBeCloseTo(1, 12);
      expect(v.direction[0] * v.viewUp[0] + v.direction[1] * v.viewUp[1] + v.direction[2] * v.viewUp[2]).toBeCloseTo(0, 9);
    }
  });
});

describe("faces towards the viewer", () => {
  const seen = (direction: Vec3) =>
    Object.values(FACE_NAMES)
      .filter((face) => faceTowardsViewer(face, { direction: normalize(direction), viewUp: cubeViewUp(normalize(direction)) }))
      .sort();
  test.each([
    { direction: [0, 0, 1] as Vec3, faces: ["FRONT"] },
    { direction: [0, 0, -1] as Vec3, faces: ["BACK"] },
    { direction: [0, 1, 0] as Vec3, faces: ["TOP"] },
    { direction: [1, 0, 1] as Vec3, faces: ["FRONT", "RIGHT"] },
    { direction: [1, 1, 1] as Vec3, faces: ["FRONT", "RIGHT", "TOP"] },
    { direction: [-1, -1, -1] as Vec3, faces: ["BACK", "BOTTOM", "LEFT"] },
  ])("looking from $direction shows $faces", ({ direction, faces }) => {
    expect(seen(direction)).toEqual(faces);
  });
  test("an unknown face is never shown", () => {
    expect(faceTowardsViewer("SIDE", { direction: [0, 0, 1], viewUp: [0, 1, 0] })).toBe(false);
  });
});
