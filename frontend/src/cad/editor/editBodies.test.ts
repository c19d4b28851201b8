import * as THREE from "three";
import { describe, expect, test } from "vitest";
import { buildEditBodies, mixTint, surfaceHits } from "./editBodies";

// A unit square (face 7, two triangles) with one edge, shared by bodies a and b; body c has a red triangle of its own.
const square = { faces: [{ id: 7, positions: [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0], indices: [0, 1, 2, 0, 2, 3] }], edges: [{ id: 3, points: [[0, 0, 0], [1, 0, 0]] }] };
const A = [1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0];
// A quarter turn about Z, then (0, 20, 5): local (x, y, z) lands at (−y, x + 20, z + 5).
const B = [0, -1, 0, 0, 1, 0, 0, 20, 0, 0, 1, 5];
const model = () => ({
  geometries: { g: square },
  bodies: [
    { id: "a", geometry: "g", matrix: A },
    { id: "b", geometry: "g", matrix: B, color: [0, 128, 0] },
    { id: "c", faces: [{ id: 1, positions: [[0, 0, -3], [2, 0, -3], [0, 2, -3]], indices: [0, 1, 2], color: [255, 0, 0] }], edges: [] },
  ],
});
const m4 = (v: number[]) => new THREE.Matrix4().set(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], 0, 0, 0, 1);
const down = (x: number, y: number) => new THREE.Raycaster(new THREE.Vector3(x, y, 50), new THREE.Vector3(0, 0, -1));

function instanceMatrices(display: ReturnType<typeof buildEditBodies>) {
  return display.instanced.batches.map((b) =>
    Array.from({ length: b.mesh.count }, (_, i) => {
      const m = new THREE.Matrix4();
      b.mesh.getMatrixAt(i, m);
      return m.elements.map((x) => +x.toFixed(9));
    }),
  );
}

describe("the edit view's instanced bodies", () => {
  test("bodies naming one geometry are one instanced mesh with their matrices; a body with its own faces is drawn unmoved", () => {
    const display = buildEditBodies(model());
    const [a, b, c] = ["a", "b", "c"].map((id) => display.instanced.byID.get(id)!);
    expect(a.geometry).toBe(b.geometry);
    expect(c.geometry).not.toBe(a.geometry);
    expect(instanceMatrices(display)).toEqual([[m4(A), m4(B)].map((m) => m.elements.map((x) => +x.toFixed(9))), [new THREE.Matrix4().elements]]);
    // Without face colours the body's colour is the instance colour; face colours are vertex colours.
    expect([a.color?.getHexString(THREE.SRGBColorSpace), b.color?.getHexString(THREE.SRGBColorSpace), c.color, !!c.geometry.getAttribute("color")]).toEqual(["4f7ca6", "008000", null, true]);
    // The shared edge is drawn once per body, placed by its matrix.
    const edge = display.bodies[1].edges[0];
    display.bodies[1].group.updateMatrixWorld(true);
    const ends = [0, 1].map((i) => new THREE.Vector3().fromBufferAttribute(edge.geometry.getAttribute("position") as THREE.BufferAttribute, i).applyMatrix4(edge.matrixWorld).toArray());
    expect(ends).toEqual([[0, 20, 5], [0, 21, 5]]);
    expect(display.bodies.map((x) => x.box.getSize(new THREE.Vector3()).toArray())).toEqual([[1, 1, 0], [1, 1, 0], [2, 2, 0]]);
    display.dispose();
  });

  test("picks find the placed body and the face of the hit triangle; the ghosts' meshes take part by distance", () => {
    const display = buildEditBodies(model());
    const at = (x: number, y: number) => surfaceHits(display, [], down(x, y), false).map((h) => [h.bodyId, display.bodies.find((b) => b.id === h.bodyId)!.faceOfTriangle[h.hit.faceIndex!], h.hit.point.z]);
    expect(at(10.5, 0.25)).toEqual([["a", 7, 0]]);
    // Local (0.75, 0.25) of b, seen at (−0.25, 20.75).
    expect(at(-0.25, 20.75)).toEqual([["b", 7, 5]]);
    expect(at(0.5, 0.5)).toEqual([["c", 1, -3]]);
    expect(at(5, 5)).toEqual([]);
    const ghost = new THREE.Mesh(new THREE.PlaneGeometry(100, 100), new THREE.MeshBasicMaterial({ side: THREE.DoubleSide }));
    ghost.position.z = 2;
    ghost.userData.bodyId = "ghost";
    ghost.updateMatrixWorld();
    expect(surfaceHits(display, [ghost], down(0.6, 0.3), true).map((h) => [h.bodyId, h.hit.point.z])).toEqual([["ghost", 2], ["c", -3]]);
    display.dispose();
  });

  test("hiding, moving and tinting reach the instance data only", () => {
    const display = buildEditBodies(model());
    const { instanced } = display;
    instanced.state(new Set(["a"]), null, null);
    instanced.transform("b", new THREE.Matrix4().makeTranslation(0, 0, 1));
    const b = instanced.byID.get("b")!;
    b.tint.setRGB(1, 0, 0);
    b.tintOpacity = 0.45;
    instanced.invalidate();
    instanced.update();
    const moved = new THREE.Matrix4().makeTranslation(0, 0, 1).multiply(m4(B));
    expect(instanceMatrices(display)[0]).toEqual([moved.elements.map((x) => +x.toFixed(9))]);
    expect(Array.from(instanced.batches[0].highlight.array.slice(0, 4)).map((x) => +x.toFixed(6))).toEqual([1, 0, 0, 0.45]);
    expect(surfaceHits(display, [], down(10.5, 0.25), false)).toEqual([]);
    expect(surfaceHits(display, [], down(-0.25, 20.75), false)[0].hit.point.z).toBeCloseTo(6);
    display.dispose();
  });
});

describe("mixTint", () => {
  const srgb = (hex: number) => [((hex >> 16) & 255) / 255, ((hex >> 8) & 255) / 255, (hex & 255) / 255];
  const lerp = (c: number[], hex: number, w: number) => c.map((x, i) => x + (srgb(hex)[i] - x) * w);
  test.each([
    ["one role tint", [[0x75aaff, 0.45]]],
    ["role, region and selection", [[0xffc05a, 0.45], [0x14c7ff, 0.55], [0x14c7ff, 0.16]]],
    ["region and hover", [[0x14c7ff, 0.55], [0x7fd8ff, 0.3]]],
  ] as [string, [number, number][]][])("%s: one tint equals the successive mixes", (_name, steps) => {
    let tint = { color: [1, 1, 1] as [number, number, number], opacity: 0 };
    for (const [hex, w] of steps) tint = mixTint(tint, hex, w);
    expect(tint.opacity).toBeCloseTo(1 - steps.reduce((p, [, w]) => p * (1 - w), 1), 12);
    for (const base of [[0.31, 0.49, 0.65], [1, 1, 1], [0, 0, 0]]) {
      const expected = steps.reduce((c, [hex, w]) => lerp(c, hex, w), base);
      const got = base.map((x, i) => x + (tint.color[i] - x) * tint.opacity);
      got.forEach((x, i) => expect(x).toBeCloseTo(expected[i], 12));
    }
  });
});
