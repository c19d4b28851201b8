import { describe, expect, test } from "vitest";
import { applyScanPoint, geometryScanPointName, geometryScanTargets, geometryTargetKey, GeometryScanFailure, validateGeometryScan } from "./geometryScan";
import { scanPointValues } from "./scanPoints";
import { MESH_POLL_FAILURES, waitForMeshTask } from "../stores/geometryScanOps";

const LABELS = "Size|Radius|Height|Inner radius|Wall|Offset|Angle|Extrusion length|Distance";
const step = [
  { id: "b", kind: "box", name: "Core", size: [20, 10, 5] },
  { id: "f", kind: "fillet", target: "b", edges: [1], amount: 1 },
  { id: "e", kind: "extrude", length: 10 },
  { id: "r", kind: "rotate", target: "b", angle: 30 },
];
const targets = geometryScanTargets(step, LABELS);
const axis = (id: string, property: string, values: number[], component?: number) => ({ target: { id, property, ...(component === undefined ? {} : { component }) }, values });

describe("geometry scan targets", () => {
  test("a three-number field gives three targets; units and labels by field", () => {
    expect(targets.map((t) => [geometryTargetKey(t), t.label, t.positive])).toEqual([
      ['["b","size",0]', "Core · Size X [mm]", true],
      ['["b","size",1]', "Core · Size Y [mm]", true],
      ['["b","size",2]', "Core · Size Z [mm]", true],
      ['["f","amount",null]', "fillet · Distance [mm]", true],
      ['["e","length",null]', "extrude · Extrusion length [mm]", false],
      ['["r","angle",null]', "rotate · Angle [°]", false],
    ]);
  });
});

describe("geometry scan validation", () => {
  const fails = (scan: unknown) => {
    try {
      validateGeometryScan(scan as never, targets);
      return null;
    } catch (error) {
      return (error as GeometryScanFailure).code;
    }
  };

  test.each([
    ["no axes", { mode: "cartesian", axes: [] }, "invalidPoints"],
    ["a vanished target", { mode: "cartesian", axes: [axis("zz", "size", [1], 0)] }, "invalidTarget"],
    ["a target twice", { mode: "cartesian", axes: [axis("f", "amount", [1]), axis("f", "amount", [2])] }, "invalidTarget"],
    ["a fillet amount of 0", { mode: "cartesian", axes: [axis("f", "amount", [1, 0])] }, "invalidValues"],
    ["an extrusion length of 0", { mode: "cartesian", axes: [axis("e", "length", [0])] }, "invalidValues"],
    ["an extrusion length of −5", { mode: "cartesian", axes: [axis("e", "length", [-5])] }, null],
    ["a negative angle", { mode: "cartesian", axes: [axis("r", "angle", [-30])] }, null],
    ["a row with a missing value", { mode: "rows", axes: [axis("f", "amount", []), axis("e", "length", [])], rows: [[1, 2], [3]] }, "invalidPoints"],
  ])("%s", (_name, scan, code) => expect(fails(scan)).toBe(code));

  test("two axes of 3 and 4 values give 12 points, the second varying fastest; points are named and applied", () => {
    const scan = { mode: "cartesian", axes: [axis("b", "size", [20, 30, 40], 0), axis("e", "length", [1, 2, 3, 4])] };
    expect(fails(scan)).toBeNull();
    expect([scanPointValues(scan, 0), scanPointValues(scan, 1), scanPointValues(scan, 4), scanPointValues(scan, 11)]).toEqual([[20, 1], [20, 2], [30, 1], [40, 4]]);
    expect(geometryScanPointName("Motor", scan, 5, 12)).toBe("Motor · 6/12 · 30, 2");
    const applied = applyScanPoint(step, scan, 5);
    expect([applied[0].size, applied[2].length, step[0].size]).toEqual([[30, 10, 5], 2, [20, 10, 5]]);
  });
});

describe("mesh task wait", () => {
  const control = (stopAfter = Infinity) => {
    let reads = 0;
    return { reads: () => reads, count: () => ++reads, stopped: () => reads >= stopAfter, disposed: () => false };
  };

  test("a task that never ends is left when the scan's stop flag is set", async () => {
    const c = control(3);
    const result = await waitForMeshTask(async () => (c.count(), { status: "RUNNING" }), c, 0);
    expect([result, c.reads()]).toEqual([null, 3]);
  });

  test("disposal ends the wait before the next read", async () => {
    let disposed = false;
    let reads = 0;
    const result = await waitForMeshTask(async () => ((disposed = ++reads === 2), { status: "RUNNING" }), { stopped: () => false, disposed: () => disposed }, 0);
    expect([result, reads]).toEqual([null, 2]);
  });

  test(`${MESH_POLL_FAILURES} failed reads in a row end the point with the last error; a good read resets the count`, async () => {
    let reads = 0;
    const flaky = async () => {
      reads += 1;
      // Nine failures, one answer, then failures only.
      if (reads === 10) return { status: "RUNNING" };
      throw new Error(`status route failed (${reads})`);
    };
    await expect(waitForMeshTask(flaky, { stopped: () => false, disposed: () => false }, 0)).rejects.toThrow("status route failed (20)");
    expect(reads).toBe(20);
  });

  test("a finished task is answered; a failed one fails with its error", async () => {
    const running = { stopped: () => false, disposed: () => false };
    const answers = [{ status: "QUEUED" }, { status: "DONE", id: "t" }];
    expect(await waitForMeshTask(async () => answers.shift()!, running, 0)).toEqual({ status: "DONE", id: "t" });
    await expect(waitForMeshTask(async () => ({ status: "FAILED", error: "gmsh crashed" }), running, 0)).rejects.toThrow("gmsh crashed");
  });
});
