import * as THREE from "three";
import { describe, expect, test } from "vitest";
import { cadAreaPick } from "../areaPickTargets";
import { createProgressiveCadDisplay, displayAddressKey, type ProgressiveCadDisplay } from "./cadDisplay";
import type { DrawnBatch } from "./instancedBodies";
import { mesh, plateBuffer } from "./testPlate";
import { createCadIdPass, decodePickId, encodePickId, faceIndexOfVertices, PICK_ID_LIMIT, PICK_MSG, pickIdsInPixels, type IdRenderer } from "./pickIdPass";

describe("pick numbers as colours", () => {
  test.each([1, 255, 256, 65535, 65536, 0x123456, PICK_ID_LIMIT])("%i goes through RGB and back", (id) => {
    const rgba = new Uint8Array(4);
    encodePickId(id, rgba);
    expect([decodePickId(rgba[0], rgba[1], rgba[2]), rgba[3]]).toEqual([id, 255]);
  });

  test.each([-1, PICK_ID_LIMIT + 1, 1.5, NaN])("%s is refused", (id) => expect(() => encodePickId(id, new Uint8Array(4))).toThrow(RangeError));

  test("the numbers in a picture: each once, on a pixel among its own; lines of depth ties and the background left out", () => {
    // 70000 fills a 3 × 3 block, 7 a line down the middle and a pixel, 9 a strip two pixels wide at the right border.
    const picture = [
      [70000, 70000, 70000, 7, 0, 9, 9],
      [70000, 70000, 70000, 7, 0, 9, 9],
      [70000, 70000, 70000, 7, 7, 9, 9],
      [0, 0, 0, 7, 0, 9, 9],
    ];
    const pixels = new Uint8Array(4 * 7 * 4);
    picture.flat().forEach((id, i) => encodePickId(id, pixels, 4 * i));
    expect([...pickIdsInPixels(pixels, 7, 4)].sort((a, b) => a - b)).toEqual([9, 70000]);
    // At the picture's border what lies outside does not count against a number.
    expect([...pickIdsInPixels(pixels.subarray(0, 4), 1, 1)]).toEqual([70000]);
  });
});

describe("face index of vertices", () => {
  test("vertices shared by two faces are copied for the second; triangles in no face get the count", () => {
    // Face 0: triangles 0 and 1; face 1: triangle 2, sharing vertices 1 and 2; triangle 3 in no face.
    const split = faceIndexOfVertices([0, 1, 2, 0, 2, 3, 1, 4, 2, 5, 6, 7], 8, [
      { firstTriangle: 0, triangleCount: 2 },
      { firstTriangle: 2, triangleCount: 1 },
    ]);
    expect([...split.index!]).toEqual([0, 1, 2, 0, 2, 3, 8, 4, 9, 5, 6, 7]);
    expect(split.source).toEqual([1, 2]);
    expect([...split.face]).toEqual([0, 0, 0, 0, 1, 2, 2, 2, 1, 1]);
    expect(faceIndexOfVertices([0, 1, 2, 3, 4, 5], 6, [{ firstTriangle: 0, triangleCount: 1 }, { firstTriangle: 1, triangleCount: 1 }]).index).toBeNull();
  });
});

const place = (x: number, z: number) => [1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, z];

/** The test plate placed twice, "front" at z = 1 above "back" at z = 0, and an air plate "air" beside them. */
function display(): ProgressiveCadDisplay {
  const occurrences: [string, string, number, number][] = [
    ["front", "plate", 0, 1],
    ["back", "plate", 0, 0],
    ["air", "shell", 2, 0],
  ];
  const assembly = {
    rootDefinitionId: "asm",
    definitions: {
      asm: { children: occurrences.map(([o, d, x, z]) => ({ definitionId: d, occurrenceId: o, localMatrix3x4: place(x, z) })), bodies: [] },
      plate: { children: [], bodies: [{ bodyId: 1 }] },
      shell: { children: [], bodies: [{ bodyId: 1 }] },
    },
  };
  const ids = new Map([[displayAddressKey([], "asm"), "root"]]);
  for (const [o, d] of occurrences) {
    ids.set(displayAddressKey([o], d), o);
    ids.set(displayAddressKey([o], d, 1), `${o}-body`);
    for (const f of [1, 2]) ids.set(displayAddressKey([o], d, 1, f), `${o}-f${f}`);
  }
  const out = createProgressiveCadDisplay({ geometries: 0, materials: 0 });
  out.append({ assembly, display: { definitions: { plate: { mesh }, shell: { mesh, appearance: "air" } } }, binaries: new Map([["meshes/plate.bin", plateBuffer()]]), nodeIDsByDisplayAddress: ids });
  return out;
}

/** The number the pass gave body `id` (plus the face index of triangle `triangle`, with faces) in the scene it renders. */
function numberOf(scene: THREE.Scene, batches: readonly DrawnBatch[], id: string, triangle?: number): number {
  const batch = batches.find((b) => b.slots.some((r) => r.id === id))!;
  const mesh = scene.children.find((m) => (m as THREE.InstancedMesh).instanceMatrix === batch.mesh.instanceMatrix) as THREE.InstancedMesh;
  const geometry = mesh.geometry;
  const base = geometry.getAttribute("pickBase").getX(batch.slots.findIndex((r) => r.id === id));
  return triangle === undefined ? base : base + geometry.getAttribute("pickFace").getX(geometry.index!.getX(3 * triangle + 2));
}

/** A renderer of device pixel ratio 2 on a 200 × 200 canvas whose render shows the numbers `paint` gives in bands side by side. */
function fakeRenderer(paint: (scene: THREE.Scene) => number[]) {
  const seen = { views: [] as unknown[], reads: [] as number[][], targets: [] as THREE.WebGLRenderTarget[], disposed: [] as THREE.WebGLRenderTarget[], geometries: [] as THREE.BufferGeometry[], freed: [] as THREE.BufferGeometry[] };
  let current: THREE.WebGLRenderTarget | null = null;
  const clear = { color: new THREE.Color(0x123456), alpha: 1 };
  let drawn: number[] = [];
  const renderer = {
    getPixelRatio: () => 2,
    getDrawingBufferSize: (v: THREE.Vector2) => v.set(400, 400),
    getRenderTarget: () => current,
    setRenderTarget(target: THREE.WebGLRenderTarget | null) {
      current = target;
      if (target && !seen.targets.includes(target)) {
        seen.targets.push(target);
        target.addEventListener("dispose", () => seen.disposed.push(target));
      }
    },
    getClearColor: (c: THREE.Color) => c.copy(clear.color),
    getClearAlpha: () => clear.alpha,
    setClearColor(color: THREE.ColorRepresentation, alpha = 1) {
      clear.color.set(color);
      clear.alpha = alpha;
    },
    render(scene: THREE.Scene, camera: THREE.PerspectiveCamera) {
      seen.views.push({ ...camera.view });
      for (const m of scene.children) {
        const geometry = (m as THREE.Mesh).geometry;
        seen.geometries.push(geometry);
        geometry.addEventListener("dispose", () => seen.freed.push(geometry));
      }
      drawn = paint(scene);
    },
    readRenderTargetPixels(_target: unknown, _x: number, _y: number, width: number, height: number, pixels: Uint8Array) {
      seen.reads.push([width, height]);
      // The numbers side by side in bands of whole columns.
      for (let i = 0; i < width * height; ++i) encodePickId(drawn[Math.floor(((i % width) * drawn.length) / width)], pixels, 4 * i);
    },
  };
  return { renderer: renderer as unknown as IdRenderer, seen, clear };
}

// Down the z axis from z = 10 with a 90° field of view on the 200 × 200 canvas.
function camera(): THREE.PerspectiveCamera {
  const c = new THREE.PerspectiveCamera(90, 1, 1, 100);
  c.position.set(1, 0.5, 10);
  c.lookAt(1, 0.5, 0);
  c.updateProjectionMatrix();
  c.updateMatrixWorld();
  return c;
}
const ALL = { left: 0, top: 0, right: 200, bottom: 200 };

describe("the area pick's ID render pass", () => {
  test("bodies: of two stacked instances only the one drawn in front is taken; see-through bodies hide nothing; one read of the rectangle", () => {
    const d = display();
    const pass = createCadIdPass();
    const { renderer, seen, clear } = fakeRenderer((scene) => [0, numberOf(scene, d.instanced.batches, "front-body")]);
    const view = { pass, renderer, camera: camera(), width: 200, height: 200 };
    expect(cadAreaPick(d, view, ALL, false, new Set())).toEqual(["front-body", "air-body"]);
    // The rectangle in device pixels, rendered alone; the target freed, the renderer's state as before.
    expect(cadAreaPick(d, view, { left: 90.2, top: 95, right: 120, bottom: 105.1 }, false, new Set())).toEqual(["front-body", "air-body"]);
    expect(seen.views[1]).toMatchObject({ enabled: true, fullWidth: 400, fullHeight: 400, offsetX: 180, offsetY: 190, width: 60, height: 21 });
    expect(seen.reads).toEqual([[400, 400], [60, 21]]);
    expect(seen.disposed).toEqual(seen.targets);
    expect([renderer.getRenderTarget(), clear.color.getHex(), clear.alpha]).toEqual([null, 0x123456, 1]);
    // The pass's geometries are freed without the display's position buffers they shared.
    const displayed = new Set(d.instanced.batches.map((b) => b.geometry.getAttribute("position")));
    expect(seen.freed).toEqual(seen.geometries);
    expect(seen.geometries.some((g) => displayed.has(g.getAttribute("position") as THREE.BufferAttribute))).toBe(false);
    // Hidden, the front body leaves the back one in front; nothing drawn takes nothing but the air.
    d.state(null, new Set(["front"]), null);
    const shown = fakeRenderer((scene) => [numberOf(scene, d.instanced.batches, "back-body")]);
    expect(cadAreaPick(d, { ...view, renderer: shown.renderer }, ALL, false, new Set(["front"]))).toEqual(["back-body", "air-body"]);
    expect(cadAreaPick(d, { ...view, renderer: fakeRenderer(() => [0]).renderer }, ALL, false, new Set())).toEqual(["air-body"]);
    pass.dispose();
  });

  test("faces: the numbers of each instance's faces map to their ids, also across vertices the faces share", () => {
    const d = display();
    const pass = createCadIdPass();
    // The front plate's right face (triangle 2) and the back plate's left face (triangle 1) are drawn.
    const { renderer } = fakeRenderer((scene) => [numberOf(scene, d.instanced.batches, "front-body", 2), numberOf(scene, d.instanced.batches, "back-body", 1)]);
    const picked = cadAreaPick(d, { pass, renderer, camera: camera(), width: 200, height: 200 }, ALL, true, new Set());
    expect(picked.sort()).toEqual(["air-f1", "air-f2", "back-f1", "front-f2"]);
    pass.dispose();
  });

  test("a rectangle off the canvas renders nothing; more entities than numbers is an error", () => {
    const d = display();
    const pass = createCadIdPass();
    const { renderer, seen } = fakeRenderer(() => [1]);
    expect(pass.visibleIn(renderer, camera(), d.instanced.batches, d.facesByBody, { left: 300, top: 0, right: 400, bottom: 100 }, false).size).toBe(0);
    expect(seen.reads).toEqual([]);
    const batch = d.instanced.batches.find((b) => !b.transparent)!;
    // Counted before anything is made: slots that hold only their number.
    const many = { ...batch, slots: { length: PICK_ID_LIMIT + 1, 0: batch.slots[0] } as unknown as DrawnBatch["slots"] };
    expect(() => pass.visibleIn(renderer, camera(), [many], d.facesByBody, ALL, false)).toThrow(PICK_MSG.tooMany);
    expect(seen.targets).toEqual([]);
    pass.dispose();
  });
});
