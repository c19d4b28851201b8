// @vitest-environment node
// The streamlines' flow: paths turned to run with the field, the 256-path
// limit taken evenly, short and broken lines dropped, the comets' spans
// along a bent path, and the phase's clamped step.
import { describe, expect, it } from "vitest";
import { advancePhase, comets, COMET_SPAN, flowPaths, MAX_FLOW_PATHS } from "./flowPaths";

// Two lines along x: points 0-1-2 and 3-4.
const points = [0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 3, 1, 0];
const lines = [3, 0, 1, 2, 2, 3, 4];

describe("flow paths", () => {
  it("keeps a line that runs with its vectors and reverses one that runs against them", () => {
    const vectors = [1, 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0, 0];
    const [a, b] = flowPaths(points, lines, vectors);
    expect(a.points).toEqual([
      [0, 0, 0],
      [1, 0, 0],
      [2, 0, 0],
    ]);
    expect(a.arc).toEqual([0, 1, 2]);
    expect(b.points).toEqual([
      [3, 1, 0],
      [0, 1, 0],
    ]);
    expect(b.length).toBe(3);
    // Offsets spread by the golden ratio over the cell index.
    expect([a.offset, b.offset]).toEqual([0, 0.6180339887498949]);
  });

  it("two-component vectors; without vectors the order stays", () => {
    expect(flowPaths(points, lines, [-1, 0, -1, 0, -1, 0, 1, 0, 1, 0], 2)[0].points[0]).toEqual([2, 0, 0]);
    expect(flowPaths(points, lines, null)[0].points[0]).toEqual([0, 0, 0]);
  });

  it("drops single points, repeated points and ids out of range", () => {
    const paths = flowPaths(points, [1, 0, 2, 1, 1, 2, 3, 99], null);
    expect(paths).toEqual([]);
  });

  it("takes at most 256 lines, evenly over the list", () => {
    const many: number[] = [];
    const pts: number[] = [];
    for (let i = 0; i < 1000; i += 1) {
      pts.push(0, i, 0, 1, i, 0);
      many.push(2, 2 * i, 2 * i + 1);
    }
    const paths = flowPaths(pts, many, null);
    expect(paths).toHaveLength(MAX_FLOW_PATHS);
    expect(paths[1].points[0][1]).toBe(Math.floor(1000 / MAX_FLOW_PATHS));
  });
});

describe("comets", () => {
  // An L-shaped path of length 2: (0,0) → (1,0) → (1,1).
  const [path] = flowPaths([0, 0, 0, 1, 0, 0, 1, 1, 0], [3, 0, 1, 2], null);

  it("four comets a quarter apart, each COMET_SPAN of the path long, following the bend", () => {
    const shown = comets(path, 0.5);
    expect(shown).toHaveLength(4);
    // Heads at phases 0.5, 0.75, 0, 0.25 (offset 0): the first sits on the corner's far side.
    const heads = shown.map((c) => c[c.length - 1]);
    expect(heads[0]).toEqual([1, 0, 0]);
    expect(heads[1][0]).toBe(1);
    expect(heads[1][1]).toBeCloseTo(0.5);
    // The comet over the corner passes through it.
    const over = comets(path, 0.5 + COMET_SPAN / 2)[0];
    expect(over).toContainEqual([1, 0, 0]);
    const [tail, head] = [over[0], over[over.length - 1]];
    expect(1 - tail[0] + head[1]).toBeCloseTo(COMET_SPAN * 2);
  });

  it("a comet at phase 0 keeps a head of 1e-4 of the path and no tail behind the start", () => {
    const first = comets(path, 0)[0];
    expect(first[0]).toEqual([0, 0, 0]);
    expect(first[first.length - 1][0]).toBeCloseTo(2e-4);
  });
});

describe("phase", () => {
  // Elapsed time counts at most 100 ms; the speed is clamped to 0.5..2; the phase wraps at 1.
  it.each([
    [0, 60, 1, 0.01],
    [0, 600, 1, 100 / 6000],
    [0, 60, 0.1, 0.005],
    [0, 60, 9, 0.02],
    [0.99, 100, 2, 0.99 + 200 / 6000 - 1],
  ])("from %d after %d ms at speed %d", (phase, elapsed, speed, expected) => {
    expect(advancePhase(phase, elapsed, speed)).toBeCloseTo(expected, 12);
  });
});
