// @vitest-environment node
// Silhouettes of small hand-made sets: a unit cube whose faces repeat their
// corner points (as previews do), a flat square with a flipped triangle.
import { describe, expect, it } from "vitest";
import { SilhouetteStructure } from "./silhouette";

/** The unit cube as six outward quads, each with its own four points. */
function cube(): { points: number[]; polygons: number[][] } {
  const faces = [
    [[1, 0, 0], [1, 1, 0], [1, 1, 1], [1, 0, 1]],
    [[0, 0, 0], [0, 0, 1], [0, 1, 1], [0, 1, 0]],
    [[0, 1, 0], [0, 1, 1], [1, 1, 1], [1, 1, 0]],
    [[0, 0, 0], [1, 0, 0], [1, 0, 1], [0, 0, 1]],
    [[0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]],
    [[0, 0, 0], [0, 1, 0], [1, 1, 0], [1, 0, 0]],
  ];
  const points: number[] = [];
  const polygons = faces.map((corners) => corners.map((c) => (points.push(...c), points.length / 3 - 1)));
  return { points, polygons };
}

const segmentCount = (s: Float64Array) => s.length / 6;

/** The segments as sorted "x,y,z-x,y,z" texts, each with its smaller end first. */
const segmentSet = (s: Float64Array) => {
  const out: string[] = [];
  for (let i = 0; i < s.length; i += 6) {
    const ends = [s.slice(i, i + 3).join(","), s.slice(i + 3, i + 6).join(",")].sort();
    out.push(ends.join("-"));
  }
  return out.sort();
};

describe("silhouette of a cube", () => {
  const { points, polygons } = cube();
  const structure = new SilhouetteStructure(points, polygons);

  it.each([
    { name: "face on, in perspective: the front square", view: { position: [0.5, 0.5, 10] }, count: 4 },
    { name: "face on, parallel: the front square", view: { position: [0, 0, 0], parallelDirection: [0, 0, -1] }, count: 4 },
    { name: "from a corner: the hexagon", view: { position: [10, 10, 10] }, count: 6 },
  ])("$name", ({ view, count }) => {
    expect(segmentCount(structure.segments(view))).toBe(count);
  });

  it("welds the repeated corner points (12 edges, 8 points), so no face edge counts as a boundary", () => {
    expect(structure.edgeCount).toBe(12);
    expect(structure.positions.length / 3).toBe(8);
  });

  it("a part of the cube also outlines its own boundary", () => {
    const front = new SilhouetteStructure(points, [polygons[4]]);
    expect(segmentCount(structure.boundarySegments())).toBe(0);
    expect(segmentSet(front.boundarySegments())).toEqual(segmentSet(structure.segments({ position: [0.5, 0.5, 10] })));
    expect(segmentSet(front.segments({ position: [0.5, 0.5, -10] }))).toEqual(segmentSet(structure.segments({ position: [0.5, 0.5, 10] })));
  });
});

describe("flat sets", () => {
  // The unit square as two triangles sharing the diagonal 0-2.
  const points = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0];
  it.each([
    { name: "consistently oriented: the four sides", polygons: [[0, 1, 2], [0, 2, 3]], count: 4 },
    { name: "one triangle flipped: the seam is left out", polygons: [[0, 1, 2], [0, 3, 2]], count: 4 },
  ])("$name", ({ polygons, count }) => {
    const s = new SilhouetteStructure(points, polygons);
    expect(segmentCount(s.segments({ position: [0.5, 0.5, 5] }))).toBe(count);
    expect(segmentCount(s.segments({ position: [0.5, 0.5, -5] }))).toBe(count);
  });

  it("a fold (normals at 90 degrees) seen from one side shows its crease only when one half faces away", () => {
    // Two unit squares along the x axis, the second folded up about x = 1.
    const fold = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1];
    const s = new SilhouetteStructure(fold, [[0, 1, 2, 3], [1, 4, 5, 2]]);
    // From above both halves face the viewer (the folded one edge-on to its left): only the outer boundary.
    expect(segmentCount(s.segments({ position: [0.2, 0.5, 10] }))).toBe(6);
    // From beyond the fold, low, the folded half faces away: the crease is a silhouette too.
    expect(segmentCount(s.segments({ position: [10, 0.5, 0.5] }))).toBe(7);
  });

  it("welds points within the tolerance", () => {
    const near = [0, 0, 0, 1, 0, 0, 1, 1, 0, 1 + 1e-12, 1, 0, 0, 1, 0];
    expect(new SilhouetteStructure(near, [[0, 1, 2], [0, 3, 4]], 1e-9).edgeCount).toBe(5);
    expect(new SilhouetteStructure(near, [[0, 1, 2], [0, 3, 4]]).edgeCount).toBe(6);
  });
});
