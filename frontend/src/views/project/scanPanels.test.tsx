import { describe, expect, test } from "vitest";
import { scanAxisValues } from "../../authoring/scanPoints";
import { switchSampling } from "./ScanPanels";

describe("scan axis sampling switch", () => {
  test("values become a range or increments and back, keeping the target", () => {
    const axis = { target: { id: "b", property: "radius" }, values: [2, 4, 6, 8] };
    expect(switchSampling(axis, "range")).toEqual({ target: axis.target, sampling: { kind: "range", start: 2, end: 8, step: 2 } });
    expect(switchSampling(axis, "increments")).toEqual({ target: axis.target, sampling: { kind: "increments", start: 2, increments: [2, 2, 2] } });
    expect(scanAxisValues(switchSampling(axis, "range"))).toEqual([2, 4, 6, 8]);
    expect(switchSampling(switchSampling(axis, "increments"), "values")).toEqual(axis);
  });

  test("one value or none: a step of 1, a default end 10 above the start, increments [1]", () => {
    expect(switchSampling({ values: [5] }, "range")).toEqual({ sampling: { kind: "range", start: 5, end: 5, step: 1 } });
    expect(switchSampling({ values: [] }, "range")).toEqual({ sampling: { kind: "range", start: 0, end: 10, step: 1 } });
    expect(switchSampling({ values: [3, 3] }, "range").sampling.step).toBe(1);
    expect(switchSampling({ values: [0.1, 0.3] }, "increments").sampling.increments).toEqual([0.2]);
    expect(switchSampling({ values: [] }, "increments")).toEqual({ sampling: { kind: "increments", start: 0, increments: [1] } });
  });
});
