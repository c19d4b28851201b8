import { describe, expect, it } from "vitest";
import { buildSurfaceIndex, type SurfaceIndexSnapshot, type SurfaceMesh } from "./surfaceIndex";
import { SurfacePicking, type WorkerLike } from "./surfacePicking";
import { SurfaceRaycaster } from "./surfaceRaycaster";

const mesh = (points: number[], polys: number[], cellIdOffset = 0): SurfaceMesh => ({ points: Float64Array.from(points), polys: Uint32Array.from(polys), cellIdOffset });

// Unit square in z = 0 as one quad (cell 0) and a unit triangle in z = 1 (cell 1).
const STACK = mesh([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1], [4, 0, 1, 2, 3, 3, 4, 5, 6]);

// A closed UV sphere of quads and a cloud of random triangles inside it.
function randomMesh(seed: number): SurfaceMesh {
  let state = seed;
  const random = () => ((state = (state * 1664525 + 1013904223) % 2 ** 32) / 2 ** 32);
  const points: number[] = [];
  const polys: number[] = [];
  const rings = 12;
  const segments = 16;
  for (let i = 0; i <= rings; i += 1) {
    for (let j = 0; j < segments; j += 1) {
      const theta = (Math.PI * i) / rings;
      const phi = (2 * Math.PI * j) / segments;
      points.push(Math.sin(theta) * Math.cos(phi), Math.sin(theta) * Math.sin(phi), Math.cos(theta));
    }
  }
  for (let i = 0; i < rings; i += 1) {
    for (let j = 0; j < segments; j += 1) {
      const at = (r: number, s: number) => r * segments + (s % segments);
      polys.push(4, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  for (let k = 0; k < 150; k += 1) {
    const base = points.length / 3;
    for (let c = 0; c < 3; c += 1) points.push(random() - 0.5, random() - 0.5, random() - 0.5);
    polys.push(3, base, base + 1, base + 2);
  }
  return mesh(points, polys, 7);
}

describe("surface raycaster", () => {
  it("finds the same hits with the hierarchy as with the exhaustive search on random rays", () => {
    const data = randomMesh(42);
    const tree = new SurfaceRaycaster(data);
    const flat = new SurfaceRaycaster(data, false);
    expect(tree.triangleCount).toBe(flat.triangleCount);
    let state = 7;
    const random = () => ((state = (state * 22695477 + 1) % 2 ** 32) / 2 ** 32) * 2 - 1;
    let hits = 0;
    for (let r = 0; r < 500; r += 1) {
      const origin = [3 * random(), 3 * random(), 3 * random()];
      const ray = { origin, direction: [random() - origin[0], random() - origin[1], random() - origin[2]] };
      const a = tree.intersect(ray);
      const b = flat.intersect(ray);
      expect(a.map((h) => h.cellId)).toEqual(b.map((h) => h.cellId));
      if (a.length > 0) {
        expect(a[0].distance).toBeCloseTo(b[0].distance, 12);
        hits += 1;
      }
    }
    expect(hits).toBeGreaterThan(300);
  });

  it("reports stacked cells in depth order with position, unit normal and one hit per cell", () => {
    const hits = new SurfaceRaycaster(STACK).intersect({ origin: [0.25, 0.25, 5], direction: [0, 0, -2] });
    expect(hits.map((h) => [h.cellId, h.distance])).toEqual([
      [1, 4],
      [0, 5],
    ]);
    expect(hits[0].position).toEqual([0.25, 0.25, 1]);
    expect(hits[1].normal).toEqual([0, 0, 1]);
    // Through the quad's diagonal, shared by its two triangles.
    expect(new SurfaceRaycaster(STACK).intersect({ origin: [0.6, 0.6, -1], direction: [0, 0, 1] }).map((h) => h.cellId)).toEqual([0]);
    expect(new SurfaceRaycaster(STACK).intersect({ origin: [0.25, 0.25, 5], direction: [0, 0, -1] }, 1)).toHaveLength(1);
  });

  it.each([
    ["a zero direction", { origin: [0.5, 0.5, 1], direction: [0, 0, 0] }, []],
    ["a non-finite direction", { origin: [0.5, 0.5, 1], direction: [0, NaN, 1] }, []],
    ["a ray parallel to the slabs outside them", { origin: [2, 0.5, 0.5], direction: [0, 1, 0] }, []],
    ["a ray in the square's plane", { origin: [-1, 0.5, 0], direction: [1, 0, 0] }, []],
    ["an origin on the square crossing it", { origin: [0.5, 0.25, 0], direction: [0, 0, 1] }, [[0, 0], [1, 1]]],
    ["maximum distance 0", { origin: [0.5, 0.25, 0], direction: [0, 0, 1], maxDistance: 0 }, [[0, 0]]],
    ["maximum distance short of the second", { origin: [0.25, 0.25, 3], direction: [0, 0, -1], maxDistance: 2.5 }, [[1, 2]]],
    ["a negative maximum distance counts as 0", { origin: [0.5, 0.25, 0], direction: [0, 0, 1], maxDistance: -3 }, [[0, 0]]],
  ])("%s", (_, ray, expected) => {
    expect(new SurfaceRaycaster(STACK).intersect(ray).map((h) => [h.cellId, h.distance])).toEqual(expected);
  });

  it("answers nothing for a mesh without triangles or a limit of 0", () => {
    expect(new SurfaceRaycaster(mesh([0, 0, 0], [1, 0])).intersect({ origin: [0, 0, 1], direction: [0, 0, -1] })).toEqual([]);
    expect(new SurfaceRaycaster(STACK).intersect({ origin: [0.25, 0.25, 5], direction: [0, 0, -1] }, 0)).toEqual([]);
  });
});

class FakeWorker implements WorkerLike {
  onmessage: WorkerLike["onmessage"] = null;
  onerror: WorkerLike["onerror"] = null;
  posted: { message: SurfaceMesh; transfer: Transferable[] }[] = [];
  terminated = false;
  postMessage(message: unknown, transfer: Transferable[]) {
    this.posted.push({ message: message as SurfaceMesh, transfer });
  }
  terminate() {
    this.terminated = true;
  }
  answer(snapshot: SurfaceIndexSnapshot) {
    this.onmessage?.({ data: snapshot } as MessageEvent<SurfaceIndexSnapshot>);
  }
}

/** Picking whose workers are fakes, kept in start order. */
function withFakeWorkers() {
  const workers: FakeWorker[] = [];
  const picking = new SurfacePicking(() => {
    workers.push(new FakeWorker());
    return workers[workers.length - 1];
  });
  return { workers, picking };
}

describe("surface picking", () => {
  const ray = { origin: [0.25, 0.25, 5], direction: [0, 0, -1] };

  it("sends copies, answers with the exhaustive search until the index arrives, then uses it", async () => {
    const { workers, picking } = withFakeWorkers();
    picking.attach(STACK);
    const sent = workers[0].posted[0];
    expect(sent.message.points).not.toBe(STACK.points);
    expect(sent.transfer).toEqual([sent.message.points.buffer, sent.message.polys.buffer]);
    expect(picking.intersect(ray).map((h) => h.cellId)).toEqual([1, 0]);
    expect(picking.hasTree).toBe(false);
    workers[0].answer(buildSurfaceIndex(sent.message));
    expect(await picking.indexReady).toBe(true);
    expect(workers[0].terminated).toBe(true);
    expect(picking.hasTree).toBe(true);
    expect(picking.intersect(ray).map((h) => h.cellId)).toEqual([1, 0]);
  });

  it("drops the late answer of a replaced worker and keeps working after a worker error", async () => {
    const { workers, picking } = withFakeWorkers();
    picking.attach(STACK);
    const first = workers[0];
    picking.attach(mesh([0, 0, 0, 1, 0, 0, 0, 1, 0], [3, 0, 1, 2], 4));
    expect(first.terminated).toBe(true);
    first.answer(buildSurfaceIndex(STACK));
    expect(picking.hasTree).toBe(false);
    expect(picking.intersect(ray).map((h) => h.cellId)).toEqual([4]);
    workers[1].onerror?.(new Event("error"));
    expect(await picking.indexReady).toBe(false);
    expect(workers[1].terminated).toBe(true);
    expect(picking.intersect(ray).map((h) => h.cellId)).toEqual([4]);
    picking.detach();
    expect(picking.intersect(ray)).toEqual([]);
  });

  it("picks without workers", () => {
    const picking = new SurfacePicking(() => null);
    picking.attach(STACK);
    expect(picking.intersect(ray).map((h) => h.cellId)).toEqual([1, 0]);
  });
});
