import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { runInAction } from "mobx";
import { afterEach, describe, expect, test } from "vitest";
import type { Json } from "../../authoring/commandEngine";
import type { TreeNode } from "../../authoring/projectTree";
import { translate } from "../../i18n/translate";
import { appStore } from "../../stores/appStore";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { ProjectDetailProvider } from "../projectDetailContext";
import { GlobalResultView, ResultDatasetView } from "./ResultSets";
import { datasetCounts, formatGlobalValue, seriesCurves, seriesTable, shownResultLabel } from "./resultSets";

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);

afterEach(() => appStore.ui.setLanguage("zh"));

describe("global value format", () => {
  test.each([
    [123456, "1.23456e+5"],
    [0.0005, "5.00000e-4"],
    [3.14159265, "3.141593"],
    [-2.5, "-2.5"],
    [0, "0"],
    [1e5, "1.00000e+5"],
    [99999.99, "99999.99"],
    [0.001, "0.001"],
    [12, "12"],
    [NaN, "NaN"],
  ])("%s shows as %s", (x, shown) => expect(formatGlobalValue(x)).toBe(shown));
});

describe("result set summaries", () => {
  test.each([
    { name: "no series counts one frame", set: { fields: [{ name: "V", renderable: true }, { name: "tag", renderable: false }], globals: [{ id: "C" }] }, counts: { fields: 1, scalars: 1, frames: 1 } },
    {
      name: "field series with frames count as fields, global series as scalars, the longest series gives the frames",
      set: {
        fields: [{ name: "V", renderable: true }],
        globals: [],
        series: [
          { id: "a", kind: "field_frames", frames: [{}, {}, {}] },
          { id: "b", kind: "field_frames", frames: [] },
          { id: "q", kind: "global_values", values: [] },
        ],
      },
      counts: { fields: 2, scalars: 1, frames: 3 },
    },
    { name: "an empty set", set: {}, counts: { fields: 0, scalars: 0, frames: 1 } },
  ])("$name", ({ set, counts }) => expect(datasetCounts(set)).toEqual(counts));

  test.each([
    { result: { label: "energy", quantity: "Energy" }, shown: "catalog energy" },
    { result: { label: "Stored energy", quantity: "energy" }, shown: "Stored energy" },
    { result: { label: "unknown", quantity: "unknown" }, shown: "unknown" },
  ])("label $result.label of $result.quantity shows as $shown", ({ result, shown }) => {
    expect(shownResultLabel(result, (q) => (q.toLowerCase() === "energy" ? "catalog energy" : null))).toBe(shown);
  });

  const vectorSeries: Json = {
    id: "F",
    kind: "global_values",
    components: ["x", "y"],
    parameter: { name: "time", unit: "s" },
    values: [
      { sample_id: 1, parameter_value: 0, value: [1, 2], unit: "N" },
      { sample_id: 2, parameter_value: 0.001, value: [123456, null], unit: "N" },
    ],
  };

  test("a vector series: one curve per component labelled by sample id, a table with units", () => {
    const curves = seriesCurves(vectorSeries, "Force");
    expect(curves.map((c) => c.label)).toEqual(["Force · x", "Force · y"]);
    expect(curves[1].points).toEqual([
      { id: "1", x: 0, y: 2 },
      { id: "2", x: 0.001, y: null },
    ]);
    expect(seriesTable(vectorSeries, "Sample", "Value")).toEqual({
      columns: ["Sample", "time", "x", "y"],
      rows: [
        ["1", "0 s", "1 N", "2 N"],
        ["2", "0.001 s", "1.23456e+5 N", "—"],
      ],
    });
  });

  test("a scalar series: one curve, one value column", () => {
    const series = { id: "E", values: [{ sample_id: 3, parameter_value: 10, value: 0.5 }], parameter: { name: "angle" } };
    expect(seriesCurves(series, "E")).toEqual([{ id: "value", label: "E", points: [{ id: "3", x: 10, y: 0.5 }] }]);
    expect(seriesTable(series, "Sample", "Value")).toEqual({ columns: ["Sample", "angle", "Value"], rows: [["3", "10", "0.5"]] });
  });
});

describe("result set views", () => {
  const set = {
    id: "rs-1",
    published_at: "not a date",
    fields: [{ name: "V", association: "point", renderable: true }],
    globals: [
      { id: "C", label: "Capacitance", quantity: "Capacitance", value: 8.854e-12, unit: "F" },
      { id: "T", label: "Torque", quantity: "Torque", value: [1.5, 2], components: ["x", "y"] },
    ],
    series: [{ id: "q", kind: "global_values", label: "Charge", quantity: "Charge", parameter: { name: "time", unit: "s" }, values: [{ sample_id: 1, parameter_value: 0, value: 2, unit: "C" }] }],
  };
  function mount(node: TreeNode, view: "dataset" | "global") {
    appStore.ui.setLanguage("en");
    const store = new ProjectDetailStore("p1", en);
    runInAction(() => {
      store.jobs.jobs = [{ job_id: "abcdef123", status: "completed" }];
      store.jobs.jobViews.set("abcdef123", { active_result_set: set });
    });
    render(<ProjectDetailProvider value={store}>{view === "dataset" ? <ResultDatasetView node={node} /> : <GlobalResultView node={node} />}</ProjectDetailProvider>);
    return store;
  }

  test("the dataset: run name, counters, field chips and the raw publication text", () => {
    mount({ id: "d", label: "d", type: "result_dataset", data: { jobId: "abcdef123" } }, "dataset");
    const view = screen.getByTestId("result-dataset");
    expect(view.textContent).toContain("Run abcdef");
    expect(["fields", "scalars", "frames"].map((id) => screen.getByTestId(`dataset-count-${id}`).textContent?.match(/^\d+/)?.[0])).toEqual(["1", "3", "1"]);
    expect(screen.getAllByTestId("dataset-field").map((chip) => chip.textContent)).toEqual(["V"]);
    fireEvent.click(screen.getByText(en("projectDetail.properties.advancedResultInfo")));
    expect(view.textContent).toContain("rs-1");
    expect(view.textContent).toContain("not a date");
  });

  test("static values: a number with its unit, components without unit get the badge", () => {
    mount({ id: "g", label: "g", type: "global_result", data: { jobId: "abcdef123", globalId: "C" } }, "global");
    expect(screen.getByTestId("global-value").textContent).toBe("8.85400e-12F");
    expect(screen.queryByTestId("unit-unavailable")).toBeNull();
  });

  test("a static list value shows each component and the unit badge", () => {
    mount({ id: "g", label: "g", type: "global_result", data: { jobId: "abcdef123", globalId: "T" } }, "global");
    expect(screen.getAllByTestId("global-value").map((v) => v.textContent)).toEqual([`x1.5${en("projectDetail.globalSeries.unitUnavailable")}`, `y2${en("projectDetail.globalSeries.unitUnavailable")}`]);
  });

  test("a series: the curve first, the table on switching", async () => {
    mount({ id: "g", label: "g", type: "global_result", data: { jobId: "abcdef123", seriesId: "q", isSeries: true } }, "global");
    expect(screen.getByTestId("global-curve").querySelectorAll("circle")).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getByTestId("global-mode-table")));
    const rows = within(screen.getByTestId("global-table")).getAllByRole("row").map((r) => r.textContent);
    expect(rows).toEqual([`${en("projectDetail.globalSeries.sample")}timeValue`, "10 s2 C"]);
  });
});
