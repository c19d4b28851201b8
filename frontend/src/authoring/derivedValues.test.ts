// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Json } from "./commandEngine";
import { BYTE_ORDER_MARK, csvFile, csvFileName, formatDerivedNumber, intentOf, intentOptions, tableText } from "./derivedValues";

describe("intents", () => {
  it.each<[Json, string]>([
    [{ kind: "reduction", support: "volume" }, "region_statistics"],
    [{ kind: "point", support: "point" }, "point_value"],
    [{ kind: "measurement", support: "distance" }, "distance_measurement"],
    [{ kind: "measurement", support: "surface" }, "geometry_measurement"],
  ])("%j is %s", (evaluation, intent) => {
    expect(intentOf(evaluation)).toBe(intent);
  });

  it("offers region statistics by the first average option whose support has regions, in the intents' order", () => {
    const set = {
      dimension: 3,
      domain_ids: [],
      supports: [],
      analysis_capabilities: [
        { id: "max", kind: "reduction", operator: "maximum", supports: ["volume"], source_kinds: ["canonical_result"] },
        // Surface in 3-D needs boundary ids, which this result set lacks: volume has "all".
        { id: "avg", kind: "reduction", operator: "average", supports: ["surface", "volume"], source_kinds: ["canonical_result"] },
        { id: "dist", kind: "measurement", operator: "measure", supports: ["distance"], source_kinds: ["canonical_result"] },
      ],
    };
    const options = intentOptions(set);
    expect([...options.keys()]).toEqual(["region_statistics", "distance_measurement"]);
    expect(options.get("region_statistics")).toMatchObject({ capability: { id: "avg" }, support: "volume" });
  });
});

describe("numbers", () => {
  it.each<[unknown, string]>([
    [123456, "1.234560e+5"],
    [0.0005, "5.000000e-4"],
    [3.14159265358979, "3.1415927"],
    [10, "10"],
    [0, "0"],
    [-0.00123, "-0.00123"],
    [NaN, "NaN"],
    [Infinity, "Infinity"],
    [null, ""],
  ])("%s reads %s", (value, text) => {
    expect(formatDerivedNumber(value)).toBe(text);
  });
});

describe("table text", () => {
  const series: Json = {
    label: "B/avg",
    parameter: { name: "time", unit: "s" },
    columns: [
      { id: "a", label: "B, mean", unit: "T" },
      { id: "b", label: 'say "hi"' },
    ],
    rows: [
      { index: 0, sample_id: 1, parameter_value: 0.1, values: [{ value: 0.1 + 0.2 }, { value: 1e-20 }] },
      { index: 1, sample_id: 2, values: [{ value: -3 }, { value: null }] },
    ],
  };

  it("writes sample, parameter and columns with their units; a cell holding a comma is quoted in the CSV only", () => {
    expect(tableText(series, ",")).toBe('sample_id,time [s],"B, mean [T]","say ""hi"""\n1,0.1,0.30000000000000004,1e-20\n2,,-3,');
    expect(tableText(series, "\t")).toBe('sample_id\ttime [s]\tB, mean [T]\t"say ""hi"""\n1\t0.1\t0.30000000000000004\t1e-20\n2\t\t-3\t');
  });

  it("gives a measure-only result its label column, and a row without sample ids no sample column", () => {
    const measure = { label: "Area", columns: [], rows: [{ index: 0, measure: { value: 20, unit: "mm^2" } }] };
    expect(tableText(measure, ",")).toBe("Area [mm^2]\n20");
  });

  it.each([
    ["B/avg", "B_avg.csv"],
    ['  a<b>c:d"e\\f|g?h*i  ', "a_b_c_d_e_f_g_h_i.csv"],
    ["   ", "derived-value.csv"],
  ])("the file of %j is %s", (label, name) => {
    expect(csvFileName(label)).toBe(name);
  });

  it("the CSV file starts with a byte-order mark and has the CSV type", () => {
    const file = csvFile(series);
    expect(file.name).toBe("B_avg.csv");
    expect(file.type).toBe("text/csv;charset=utf-8");
    expect(file.text.startsWith(`${BYTE_ORDER_MARK}sample_id,`)).toBe(true);
  });
});
