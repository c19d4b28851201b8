import { fireEvent, render, screen } from "@testing-library/react";
import { runInAction } from "mobx";
import { afterEach, describe, expect, test, vi } from "vitest";
import { scanAxisValues } from "../../authoring/scanPoints";
import { translate } from "../../i18n/translate";
import { appStore } from "../../stores/appStore";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { ParameterScanPanel, switchSampling } from "./ScanPanels";

afterEach(() => {
  appStore.ui.setLanguage("zh");
  vi.unstubAllGlobals();
});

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

describe("parameter scan panel", () => {
  test("an added target and its values are stored in the study's scan", () => {
    appStore.ui.setLanguage("en");
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ error: "not found" }), { status: 404 })));
    const store = new ProjectDetailStore("p1", (key, values) => translate("en", key, values));
    runInAction(() => {
      store.record.simulations = [{ simulation_id: "s1", name: "plates", dimension: 2 }];
      store.record.activeSimulationId = "s1";
      store.authoring.params = { mode: "mesh_bound", model: { dimension: 2, problem_type: "es", unit: "mm" }, materials: [{ id: "air", name: "Air", properties: { eps_r: 1 } }], assignments: {} };
    });
    render(<ParameterScanPanel store={store} />);
    const target = screen.getByLabelText("Parameter") as HTMLSelectElement;
    const option = [...target.options].find((o) => o.text.startsWith("Air · eps_r"))!;
    fireEvent.change(target, { target: { value: option.value } });
    fireEvent.click(screen.getByRole("button", { name: "Add target" }));
    expect(store.authoring.params.scan).toEqual({ mode: "cartesian", axes: [{ target: { kind: "material", id: "air", property: "eps_r" }, values: [1] }], rows: [] });
    const values = screen.getByRole("textbox", { name: "Values" });
    fireEvent.change(values, { target: { value: "1, 2, 4" } });
    fireEvent.blur(values);
    expect(store.authoring.params.scan.axes[0].values).toEqual([1, 2, 4]);
    expect(screen.getByText("Planned runs 3 · Submitted 0")).toBeTruthy();
    store.dispose();
  });
});
