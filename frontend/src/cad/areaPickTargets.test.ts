import * as THREE from "three";
import { describe, expect, test } from "vitest";
import { rectOf, groupsInRect } from "../viewer/boxPick";
import { cadAreaCentres, cameraProjection } from "./areaPickTargets";

// A camera at z = 10 looking down -z with a 90° field of view on a 200 × 200 canvas: at the origin's depth
// one world unit is 10 px, the origin at the canvas's middle.
function camera() {
  const c = new THREE.PerspectiveCamera(90, 1, 1, 100);
  c.position.set(0, 0, 10);
  c.lookAt(0, 0, 0);
  c.updateProjectionMatrix();
  return c;
}

describe("area picks in the CAD assembly viewport", () => {
  test("the projection of known points, and none behind the camera or past its far plane", () => {
    const project = cameraProjection(camera(), 200, 200);
    const at = (x: number, y: number, z: number) => {
      const p = project([x, y, z]);
      return p && [Math.round(p.x * 1e6) / 1e6 + 0, Math.round(p.y * 1e6) / 1e6 + 0];
    };
    expect([at(0, 0, 0), at(5, 0, 0), at(0, 5, 0), at(-10, -10, 0)]).toEqual([[100, 100], [150, 100], [100, 50], [0, 200]]);
    // Half the distance to the camera doubles the offset.
    expect(at(2, 0, 5)).toEqual([140, 100]);
    expect([at(0, 0, 20), at(0, 0, -200)]).toEqual([null, null]);
  });

  test("bodies, or faces, by the middle of their bounds; hidden ones and empty bounds are left out", () => {
    const boxes: Record<string, THREE.Box3> = {
      b1: new THREE.Box3(new THREE.Vector3(0, 0, 0), new THREE.Vector3(2, 2, 2)),
      b2: new THREE.Box3(new THREE.Vector3(4, 0, 0), new THREE.Vector3(6, 2, 0)),
      b3: new THREE.Box3(),
      "b1/face:1": new THREE.Box3(new THREE.Vector3(0, 0, 2), new THREE.Vector3(2, 2, 2)),
      "b1/face:2": new THREE.Box3(new THREE.Vector3(0, 0, 0), new THREE.Vector3(2, 0, 2)),
    };
    const display = {
      bounds: (id?: string) => boxes[id ?? ""] ?? new THREE.Box3(),
      faceTargets: new Map(["b1/face:1", "b1/face:2"].map((id) => [id, { id, bodyID: "b1", firstTriangle: 0, triangleCount: 2 }])),
      instanced: { byID: new Map<string, unknown>([["b1", {}], ["b2", {}], ["b3", {}]]) },
    } as unknown as Parameters<typeof cadAreaCentres>[0];
    expect([...cadAreaCentres(display, false, new Set())]).toEqual([
      ["b1", [1, 1, 1]],
      ["b2", [5, 1, 0]],
    ]);
    expect([...cadAreaCentres(display, false, new Set(["b2"]))].map(([id]) => id)).toEqual(["b1"]);
    expect([...cadAreaCentres(display, true, new Set(["b1/face:2"]))]).toEqual([["b1/face:1", [1, 1, 2]]]);

    // Through the camera: b1's centre at (111.1, 88.9) px, b2's at (150, 90); a rectangle over the left half takes b1.
    const centres = cadAreaCentres(display, false, new Set());
    expect(groupsInRect(centres, cameraProjection(camera(), 200, 200), rectOf({ x: 0, y: 0 }, { x: 130, y: 200 }))).toEqual(["b1"]);
    expect(groupsInRect(centres, cameraProjection(camera(), 200, 200), rectOf({ x: 100, y: 80 }, { x: 160, y: 95 }))).toEqual(["b1", "b2"]);
  });
});
