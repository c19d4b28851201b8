import { describe, expect, it } from "vitest";
import { buildSurfaceIndex, LEAF_SIZE, NODE_STRIDE, TRIANGLE_STRIDE, triangulate } from "./surfaceIndex";

const mesh = (points: number[], polys: number[], cellIdOffset = 0) => ({
  points: Float64Array.from(points),
  polys: Uint32Array.from(polys),
  cellIdOffset,
});
const cellIds = (triangles: Float64Array) => Array.from({ length: triangles.length / TRIANGLE_STRIDE }, (_, i) => triangles[i * TRIANGLE_STRIDE]);

// Unit square corners 0..3 and a point 4 on the line through 0 and 1.
const SQUARE = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0];

describe("surface triangulation", () => {
  it.each([
    ["a quad gives a fan of two triangles of one cell", [4, 0, 1, 2, 3], 5, [5, 5]],
    ["a polygon of fewer than three points gives none but counts", [2, 0, 1, 3, 0, 1, 2], 0, [1]],
    ["a degenerate triangle is dropped", [3, 0, 1, 4, 3, 0, 1, 2], 0, [1]],
    ["a corner outside the points drops its triangle only", [4, 0, 1, 2, 9, 3, 0, 2, 3], 0, [0, 1]],
    ["a missing first point drops the whole polygon", [4, 9, 0, 1, 2, 3, 0, 1, 2], 0, [1]],
    ["a count running past the end stops the walk", [3, 0, 1, 2, 5, 0, 1, 2], 0, [0]],
  ])("%s", (_, polys, offset, expected) => {
    expect(cellIds(triangulate(mesh(SQUARE, polys, offset)))).toEqual(expected);
  });

  it("keeps the corners in fan order", () => {
    const triangles = triangulate(mesh(SQUARE, [4, 0, 1, 2, 3]));
    expect(Array.from(triangles.subarray(10, 20))).toEqual([0, 0, 0, 0, 1, 1, 0, 0, 1, 0]);
  });

  it("drops a triangle with a non-finite corner", () => {
    expect(cellIds(triangulate(mesh([...SQUARE, NaN, 0, 0], [3, 0, 1, 5, 3, 0, 1, 2])))).toEqual([1]);
  });
});

// A strip of n unit squares along x, each split into two triangles.
function strip(n: number) {
  const points: number[] = [];
  for (let i = 0; i <= n; i += 1) points.push(i, 0, 0, i, 1, 0);
  const polys: number[] = [];
  for (let i = 0; i < n; i += 1) polys.push(4, 2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1);
  return mesh(points, polys);
}

function node(nodes: Float64Array, i: number) {
  const at = i * NODE_STRIDE;
  return { min: Array.from(nodes.subarray(at, at + 3)), max: Array.from(nodes.subarray(at + 3, at + 6)), left: nodes[at + 6], right: nodes[at + 7], first: nodes[at + 8], count: nodes[at + 9] };
}

describe("surface index", () => {
  it("has no nodes for a mesh without triangles", () => {
    const snapshot = buildSurfaceIndex(mesh(SQUARE, [2, 0, 1]));
    expect([snapshot.triangles.length, snapshot.nodes.length, snapshot.ids.length]).toEqual([0, 0, 0]);
  });

  it("without the tree holds every triangle in one leaf", () => {
    const { nodes } = buildSurfaceIndex(strip(20), false);
    expect(nodes.length).toBe(NODE_STRIDE);
    expect(node(nodes, 0)).toEqual({ min: [0, 0, 0], max: [20, 1, 0], left: -1, right: -1, first: 0, count: 40 });
  });

  it("splits along the longest axis into preorder leaves of at most twelve that cover every triangle once", () => {
    const snapshot = buildSurfaceIndex(strip(50));
    const count = snapshot.nodes.length / NODE_STRIDE;
    const seen: number[] = [];
    const walk = (i: number, expectedIndex: { next: number }) => {
      expect(i).toBe(expectedIndex.next);
      expectedIndex.next += 1;
      const n = node(snapshot.nodes, i);
      if (n.left < 0) {
        expect(n.count).toBeGreaterThan(0);
        expect(n.count).toBeLessThanOrEqual(LEAF_SIZE);
        for (let k = n.first; k < n.first + n.count; k += 1) {
          const t = snapshot.ids[k];
          seen.push(t);
          // Every corner of the leaf's triangles lies inside the leaf box.
          for (let c = 0; c < 9; c += 1) {
            const x = snapshot.triangles[t * TRIANGLE_STRIDE + 1 + c];
            expect(x).toBeGreaterThanOrEqual(n.min[c % 3]);
            expect(x).toBeLessThanOrEqual(n.max[c % 3]);
          }
        }
        return;
      }
      expect(n.count).toBe(0);
      walk(n.left, expectedIndex);
      walk(n.right, expectedIndex);
      // Split on x, the longest extent: the left box ends where the right begins.
      expect(node(snapshot.nodes, n.left).max[0]).toBeLessThanOrEqual(node(snapshot.nodes, n.right).max[0]);
    };
    const order = { next: 0 };
    walk(0, order);
    expect(order.next).toBe(count);
    expect(seen.sort((a, b) => a - b)).toEqual(Array.from({ length: 100 }, (_, i) => i));
    expect(node(snapshot.nodes, 0).left).toBe(1);
  });
});
