import { describe, expect, test } from "vitest";
import { areaPickGesture, areaPickManipulation, groupCentres, groupsInRect, rectContains, rectOf, visibleGroups, type AreaBox, type ScreenRect, type Vec3 } from "./boxPick";

// A known projection: x to the right, y up, 10 px a unit, the origin at (100, 100); points behind the camera (z < 0) do not project.
const project = (w: Vec3) => (w[2] < 0 ? null : { x: 100 + 10 * w[0], y: 100 - 10 * w[1] });

describe("area picks", () => {
  test("of the groups whose centres fall in the rectangle, those with a cell drawn in front there are taken", () => {
    // A front face (cells 0, 1) hides the back face (2, 3) and half of a side face (4, 5).
    const groups = new Map([["bc:front", [0, 1]], ["bc:back", [2, 3]], ["bc:side", [4, 5]], ["bc:outside", [6]]]);
    expect(visibleGroups(["bc:front", "bc:back", "bc:side"], groups, new Set([1, 5, 6]))).toEqual(["bc:front", "bc:side"]);
    expect(visibleGroups(["bc:back", "bc:missing"], groups, new Set([0, 1]))).toEqual([]);
  });

  test("the rectangle of two corners, dragged either way, holds its edges", () => {
    const r = rectOf({ x: 50, y: 80 }, { x: 10, y: 20 });
    expect(r).toEqual({ left: 10, top: 20, right: 50, bottom: 80 });
    expect(rectOf({ x: 10, y: 20 }, { x: 50, y: 80 })).toEqual(r);
    expect([rectContains(r, { x: 10, y: 20 }), rectContains(r, { x: 50, y: 80 }), rectContains(r, { x: 30, y: 19.9 }), rectContains(r, { x: 50.1, y: 50 })]).toEqual([true, true, false, false]);
  });

  test("a group's centre is the mean of its cells' centres", () => {
    const points: Vec3[] = [
      [0, 0, 0],
      [2, 0, 0],
      [0, 2, 0],
      [4, 4, 0],
      [6, 4, 0],
    ];
    const cells = [[0, 1, 2], [3, 4], []];
    const groups = new Map([
      ["bc:1", [0, 1]],
      ["bc:2", [1]],
      ["bc:3", [2]],
      ["cell:9", [0]],
    ]);
    const centres = groupCentres(groups, (c) => cells[c], (id) => points[id], (k) => !k.startsWith("cell:"));
    // Cell 0's centre (2/3, 2/3, 0) and cell 1's (5, 4, 0): their mean.
    expect(centres.get("bc:1")![0]).toBeCloseTo((2 / 3 + 5) / 2, 12);
    expect(centres.get("bc:1")![1]).toBeCloseTo((2 / 3 + 4) / 2, 12);
    expect(centres.get("bc:2")).toEqual([5, 4, 0]);
    // A group whose cells have no points, and one left out, have no centre.
    expect([centres.has("bc:3"), centres.has("cell:9")]).toEqual([false, false]);
  });

  test.each([
    // [rectangle corners, groups inside]
    ["around the left square only", [{ x: 95, y: 95 }, { x: 115, y: 105 }], ["bc:1"]],
    ["around both, dragged from bottom right", [{ x: 170, y: 120 }, { x: 90, y: 40 }], ["bc:1", "bc:2"]],
    ["an edge through a centre counts it", [{ x: 160, y: 50 }, { x: 200, y: 60 }], ["bc:2"]],
    ["over nothing", [{ x: 0, y: 0 }, { x: 20, y: 20 }], []],
  ] as const)("with known projections: %s", (_name, [a, b], inside) => {
    // Centres project to (110, 100), (160, 50); the third is behind the camera, though its x and y fall inside every rectangle here.
    const centres = new Map<string, Vec3>([
      ["bc:1", [1, 0, 0]],
      ["bc:2", [6, 5, 0]],
      ["bc:3", [1, 0, -1]],
    ]);
    expect(groupsInRect(centres, project, rectOf(a, b))).toEqual(inside);
  });

  test("the gesture: Ctrl or Cmd with the left button adds, with Shift removes; otherwise none", () => {
    const press = (button: number, ctrlKey: boolean, metaKey: boolean, shiftKey: boolean) => areaPickGesture({ button, ctrlKey, metaKey, shiftKey });
    expect([press(0, true, false, false), press(0, false, true, false), press(0, true, false, true)]).toEqual([{ add: true }, { add: true }, { add: false }]);
    expect([press(0, false, false, false), press(0, false, false, true), press(2, true, false, false)]).toEqual([null, null, null]);
  });

  test("the drag: an enabled press with the gesture starts it, the move draws the rectangle, the release picks it or, unmoved, clicks", () => {
    let enabled = true;
    const drawn: (AreaBox | null)[] = [];
    const picks: [ScreenRect, boolean][] = [];
    const clicks: number[] = [];
    const handlers = areaPickManipulation({
      // Client points 10 px right of and 20 px below the canvas's corner.
      local: (e) => ({ x: e.clientX - 10, y: e.clientY - 20 }),
      enabled: () => enabled,
      draw: (box) => drawn.push(box),
      click: (e) => clicks.push(e.clientX),
      pick: (rect, add) => picks.push([rect, add]),
    });
    const event = (clientX: number, clientY: number, keys: { ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean } = {}) =>
      ({ button: 0, clientX, clientY, ctrlKey: false, metaKey: false, shiftKey: false, ...keys }) as PointerEvent;

    expect(handlers.begin!(event(50, 60))).toBe(false);
    expect(handlers.begin!(event(50, 60, { ctrlKey: true }))).toBe(true);
    handlers.move!(event(30, 100));
    expect(drawn.at(-1)).toEqual({ rect: { left: 20, top: 40, right: 40, bottom: 80 }, add: true });
    handlers.end!(event(20, 110));
    expect(picks).toEqual([[{ left: 10, top: 40, right: 40, bottom: 90 }, true]]);
    expect(drawn.at(-1)).toBeNull();

    // With Shift it removes; a release within 4 px each way is the click it would have been.
    expect(handlers.begin!(event(50, 60, { metaKey: true, shiftKey: true }))).toBe(true);
    handlers.move!(event(53, 64));
    expect(drawn.at(-1)).toEqual({ rect: { left: 40, top: 40, right: 43, bottom: 44 }, add: false });
    handlers.end!(event(54, 64));
    expect([picks.length, clicks]).toEqual([1, [54]]);

    // A cancelled drag picks nothing; a release without a drag is ignored; a disabled press does not start.
    handlers.begin!(event(50, 60, { ctrlKey: true }));
    handlers.cancel!();
    handlers.end!(event(200, 200));
    enabled = false;
    expect(handlers.begin!(event(50, 60, { ctrlKey: true }))).toBe(false);
    expect([picks.length, clicks.length, drawn.at(-1)]).toEqual([1, 1, null]);
  });
});
