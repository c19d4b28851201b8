// @vitest-environment node
// Badge anchors and their layout around a model's projected bounds.
import { describe, expect, it } from "vitest";
import { anchorPoint, BADGE_GAP, chooseSide, layoutBadges, leaderPath, packAlong, type LayoutItem, type Rect } from "./badgeLayout";

const AREA: Rect = { x: 0, y: 0, width: 800, height: 600 };
const BOUNDS: Rect = { x: 300, y: 200, width: 200, height: 200 };
const badge = (key: string, x: number, y: number, priority = 0): LayoutItem => ({ key, anchor: { x, y }, width: 180, height: 32, priority });
const overlapping = (a: Rect, b: Rect, gap = 0) => a.x < b.x + b.width + gap && b.x < a.x + a.width + gap && a.y < b.y + b.height + gap && b.y < a.y + a.height + gap;

describe("anchors", () => {
  // Line cells along x: cell i joins points i and i + 1 at y = 0.
  const line = (n: number) => ({ cells: Array.from({ length: n }, (_, i) => i), cellPoints: (c: number) => [c, c + 1], point: (id: number) => [id, 0, 0] });

  it.each([
    { name: "a straight boundary: its middle segment", cells: 10, anchor: [4.5, 0, 0] },
    { name: "1030 cells are sampled every third: still the middle", cells: 1030, anchor: [513.5, 0, 0] },
  ])("$name", ({ cells, anchor }) => {
    expect(anchorPoint(line(cells))).toEqual(anchor);
  });

  it("an L-shaped boundary anchors on the boundary, not at its box centre", () => {
    const pts = [[0, 0, 0], [2, 0, 0], [4, 0, 0], [4, 2, 0], [4, 4, 0]];
    const a = anchorPoint({ cells: [0, 1, 2, 3], cellPoints: (c) => [c, c + 1], point: (id) => pts[id] })!;
    expect([[1, 0, 0], [3, 0, 0], [4, 1, 0], [4, 3, 0]]).toContainEqual(a);
    expect(anchorPoint({ cells: [], cellPoints: () => [], point: () => [0, 0, 0] })).toBeNull();
  });
});

describe("sides and packing", () => {
  it.each([
    { anchor: [520, 300], previous: undefined, side: "right" },
    { anchor: [400, 180], previous: undefined, side: "top" },
    { anchor: [290, 390], previous: undefined, side: "left" },
    { name: "kept within 0.15 of the best", anchor: [505, 180], previous: "right", side: "right" },
    { name: "left beyond 0.15", anchor: [470, 150], previous: "right", side: "top" },
  ] as const)("an anchor at $anchor (previous $previous) goes $side", ({ anchor, previous, side }) => {
    expect(chooseSide({ x: anchor[0], y: anchor[1] }, BOUNDS, previous)).toBe(side);
  });

  it("packs wanted starts as close as the sizes allow (pool-adjacent violators)", () => {
    expect(packAlong([0, 5, 10], [32, 32, 32])).toEqual([-35, 5, 45]);
    // The last two share the push: 15 px each way.
    expect(packAlong([0, 100, 110], [32, 32, 32])).toEqual([0, 85, 125]);
    expect(packAlong([0, 200], [32, 32])).toEqual([0, 200]);
  });
});

describe("layout", () => {
  it("stacks the badges of a side without overlap, each at least the gap from the next, near its anchor", () => {
    const items = [badge("a", 510, 300), badge("b", 510, 305), badge("c", 510, 310)];
    const { placed, overflow } = layoutBadges({ items, area: AREA, obstacles: [], bounds: BOUNDS });
    expect(overflow).toBeNull();
    const rects = items.map((i) => placed.get(i.key)!);
    expect(rects.every((p) => p.side === "right" && p.rect.x === 518)).toBe(true);
    for (let i = 0; i < 3; i += 1) for (let j = i + 1; j < 3; j += 1) expect(overlapping(rects[i].rect, rects[j].rect, BADGE_GAP - 1e-9)).toBe(false);
    expect(rects[1].rect.y + 16).toBeCloseTo(305, 6);
  });

  it("moves a badge past an obstacle in its way", () => {
    const obstacle = { x: 600, y: 280, width: 100, height: 40 };
    const { placed } = layoutBadges({ items: [badge("a", 510, 300)], area: AREA, obstacles: [obstacle], bounds: BOUNDS });
    const rect = placed.get("a")!.rect;
    expect(overlapping(rect, obstacle, BADGE_GAP - 1e-9)).toBe(false);
    expect(rect.y).toBe(obstacle.y + obstacle.height + BADGE_GAP);
  });

  it("a side without room sends its badge to the next side; nothing fitting is overflow", () => {
    const wide = { x: 100, y: 200, width: 600, height: 200 };
    const moved = layoutBadges({ items: [badge("a", 705, 300)], area: AREA, obstacles: [], bounds: wide });
    expect(moved.placed.get("a")?.side).toBe("bottom");
    const full = layoutBadges({ items: [badge("a", 400, 300)], area: AREA, obstacles: [], bounds: { x: 0, y: 0, width: 800, height: 600 } });
    expect(full.placed.size).toBe(0);
    expect(full.overflow).toEqual({ keys: ["a"], bounds: { x: 0, y: 0, width: 180 } });
  });

  it("a badge with a priority takes its place first", () => {
    // Only one badge fits below a model that fills the area but a strip at the bottom.
    const bounds = { x: 0, y: 0, width: 800, height: 540 };
    const area = { x: 0, y: 0, width: 300, height: 600 };
    const { placed, overflow } = layoutBadges({ items: [badge("plain", 150, 530), badge("active", 160, 530, 1)], area, obstacles: [], bounds });
    expect([...placed.keys()]).toEqual(["active"]);
    expect(overflow?.keys).toEqual(["plain"]);
  });

  it("leaders end at the badge's near edge, with an elbow unless aligned", () => {
    const right = { side: "right" as const, rect: { x: 518, y: 284, width: 180, height: 32 } };
    expect(leaderPath({ x: 500, y: 300 }, right)).toEqual([{ x: 500, y: 300 }, { x: 518, y: 300 }]);
    expect(leaderPath({ x: 500, y: 250 }, right)).toEqual([{ x: 500, y: 250 }, { x: 506, y: 300 }, { x: 518, y: 300 }]);
  });
});
