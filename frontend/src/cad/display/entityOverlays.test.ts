import { describe, expect, test } from "vitest";
import { displayAddressKey } from "./cadDisplay";
import { createEntityOverlay, pickedEntityPositions } from "./entityOverlays";

// Two occurrences of one plate definition, the second moved by 10 along x and turned a quarter about z.
const assembly = {
  rootDefinitionId: "asm",
  definitions: {
    asm: {
      children: [
        { definitionId: "plate", occurrenceId: "a", localMatrix3x4: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0] },
        { definitionId: "plate", occurrenceId: "b", localMatrix3x4: [0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0] },
      ],
    },
    plate: {
      children: [],
      curves: [{ curveId: 5, polyline: [0, 0, 0, 1, 0, 0, 1, 2, 0] }, { curveId: 6, polyline: [0, 0] }],
      points: [{ pointId: 7, position: [1, 2, 3] }],
    },
  },
};
const nodeIDs = new Map([
  [displayAddressKey([], "asm"), "root"],
  [displayAddressKey(["a"], "plate"), "a"],
  [displayAddressKey(["b"], "plate"), "b"],
]);
const ref = (id: number, path: string[]) => ({ definition_id: "plate", entity_id: id, occurrence_path: path });

describe("picked curves and points in world coordinates", () => {
  test.each([
    ["a curve of the first occurrence", [ref(5, ["a"])], [], [0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 2, 0], []],
    ["the same curve of the moved one", [ref(5, ["b"])], [], [10, 0, 0, 10, 1, 0, 10, 1, 0, 8, 1, 0], []],
    ["a point of each", [], [ref(7, ["a"]), ref(7, ["b"])], [], [1, 2, 3, 8, 1, 3]],
    ["a short polyline, an unknown curve, occurrence or definition", [ref(6, ["a"]), ref(9, ["a"]), ref(5, ["c"]), { ...ref(5, ["a"]), definition_id: "x" }], [], [], []],
  ])("%s", (_, curves, points, segments, positions) => {
    const out = pickedEntityPositions(assembly, nodeIDs, curves, points);
    expect(out.segments.map((v) => Math.round(v * 1e9) / 1e9 + 0)).toEqual(segments);
    expect(out.points.map((v) => Math.round(v * 1e9) / 1e9 + 0)).toEqual(positions);
  });

  test("an assembly whose walk fails gives nothing; the overlay holds a line and a point layer and frees them", () => {
    expect(pickedEntityPositions({ rootDefinitionId: "none", definitions: {} }, nodeIDs, [ref(5, ["a"])], [])).toEqual({ segments: [], points: [] });
    const overlay = createEntityOverlay(pickedEntityPositions(assembly, nodeIDs, [ref(5, ["a"])], [ref(7, ["a"])]), 800, 600);
    expect(overlay.object.children.map((c) => c.type)).toEqual(["LineSegments2", "Points"]);
    overlay.dispose();
    expect(createEntityOverlay({ segments: [], points: [] }, 800, 600).object.children).toHaveLength(0);
  });
});
