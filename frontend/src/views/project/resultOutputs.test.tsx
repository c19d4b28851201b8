import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { runInAction } from "mobx";
import { afterEach, describe, expect, test } from "vitest";
import type { Json } from "../../authoring/commandEngine";
import { coreLossRecord, currentCandidate, ownerChangeCommands, samplingCandidates, samplingFor, samplingSources, withSamplingField } from "../../authoring/resultOutputs";
import { coreLossCoefficientsValid } from "../../authoring/resultQuantities";
import { translate } from "../../i18n/translate";
import { appStore } from "../../stores/appStore";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { ProjectDetailProvider } from "../projectDetailContext";
import { RAW_UNIT } from "./panelTexts";
import { ResultOutputsOverview, ResultRequestEditor } from "./ResultOutputs";

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);

afterEach(() => appStore.ui.setLanguage("zh"));

const transient: Json = {
  model: { problem_type: "qmst", dimension: 2 },
  solver: { time: { dt: 0.001, steps: 100 } },
  parameters: [
    { id: "time", name: "time", kind: "time", unit: "s", sampling: { kind: "uniform", range: [0, 0.05], samples: 51 } },
    { id: "p1", name: "gap", kind: "custom", sampling: { kind: "uniform", range: [1, 3], samples: 5 } },
  ],
};

describe("sampling rules", () => {
  test("a transient study offers the time axis 0 – 0.1 with 101 samples from the solver settings", () => {
    const candidates = samplingCandidates(transient, { kind: "field", sampling: { kind: "static" } });
    expect(candidates.map((c) => [c.parameter.id, c.min, c.max, c.samples, c.source?.nodeId])).toEqual([["time", 0, 0.1, 101, "problem-description"]]);
    expect(currentCandidate(transient, {}, candidates)?.parameter.id).toBe("time");
  });

  test("a parameter the request names is a candidate with its own range even without a source", () => {
    const request = { sampling: { kind: "single", parameter_id: "p1", sample: 2 } };
    const candidates = samplingCandidates(transient, request);
    expect(candidates.map((c) => [c.parameter.id, c.min, c.max, c.samples, c.source])).toEqual([
      ["time", 0, 0.1, 101, { kind: "solver-time", nodeId: "problem-description" }],
      ["p1", 1, 3, 5, null],
    ]);
    expect(currentCandidate(transient, request, candidates)?.parameter.id).toBe("p1");
  });

  test.each([
    { name: "steady study: no time source", params: { ...transient, model: { problem_type: "es", dimension: 2 } }, parameter: transient.parameters[0], kinds: [] },
    { name: "harmonic frequency on the parameter", params: { model: { problem_type: "qes", dimension: 2 }, solver: { frequency: { kind: "parameter", parameter_id: "f" } } }, parameter: { id: "f", name: "f" }, kinds: ["frequency"] },
    { name: "harmonic frequency on another parameter", params: { model: { problem_type: "qes", dimension: 2 }, solver: { frequency: { kind: "parameter", parameter_id: "g" } } }, parameter: { id: "f", name: "f" }, kinds: [] },
    { name: "a prescribed motion drives angle", params: { model: { problem_type: "ms", dimension: 3 }, assignments: { motions: [{ properties: { mode: "prescribed" } }] } }, parameter: { id: "a", name: "angle" }, kinds: ["motion"] },
    { name: "a speed scan drives only its speed parameter", params: { model: { problem_type: "qms", dimension: 2 }, assignments: { motions: [{ properties: { mode: "speed_scan", speed_parameter_id: "w" } }] } }, parameter: { id: "a", name: "angle" }, kinds: [] },
    { name: "a speed scan's speed parameter", params: { model: { problem_type: "qms", dimension: 2 }, assignments: { motions: [{ properties: { mode: "speed_scan", speed_parameter_id: "w" } }] } }, parameter: { id: "w", name: "speed" }, kinds: ["motion"] },
    { name: "joule heating: the thermal time", params: { model: { problem_type: "mp-sc-hct", dimension: 3 }, coupling: { kind: "joule_heating", solver: { time: { dt: 1, steps: 4 } } } }, parameter: { id: "t", name: "time" }, kinds: ["thermal-time"] },
  ])("$name", ({ params, parameter, kinds }) => expect(samplingSources(params, parameter).map((s) => s.kind)).toEqual(kinds));

  test("joule heating: the thermal physics samples the thermal time, the base physics does not", () => {
    const params = { model: { problem_type: "mp-sc-hct", dimension: 3 }, coupling: { kind: "joule_heating", solver: { time: { dt: 0.5, steps: 4 } } }, parameters: [{ id: "t", name: "time", kind: "time" }] };
    expect(samplingCandidates(params, { physics: "hct" }).map((c) => [c.max, c.samples])).toEqual([[2, 5]]);
    expect(samplingCandidates(params, { physics: "sc" })).toEqual([]);
  });

  test("modes store their sampling; sample numbers are rounded and kept in range", () => {
    const candidate = samplingCandidates(transient, {})[0];
    expect([samplingFor("static", candidate), samplingFor("single", candidate), samplingFor("sequence", candidate), samplingFor("sequence", null)]).toEqual([
      { kind: "static" },
      { kind: "single", parameter_id: "time", sample: 1 },
      { kind: "sequence", parameter_id: "time", start: 1, end: 101, stride: 1 },
      { kind: "static" },
    ]);
    const sequence = { kind: "sequence", parameter_id: "time", start: 1, end: 10, stride: 1 };
    expect(withSamplingField(sequence, "end", 500, 101).end).toBe(101);
    expect(withSamplingField(sequence, "start", 0, 101).start).toBe(1);
    expect(withSamplingField(sequence, "stride", 2.6, 101).stride).toBe(3);
    expect(withSamplingField({ kind: "single", sample: 1 }, "sample", 200, 11).sample).toBe(11);
  });
});

describe("core loss and the owning physics", () => {
  test.each([
    { coefficients: undefined, dimension: 2, valid: true },
    { coefficients: { kh: 1, kc: 2, ke: 3 }, dimension: 2, valid: true },
    { coefficients: { kh: 1, kc: 2, ke: 3, kc_stein: 0 }, dimension: 2, valid: false },
    { coefficients: { kh: 1, kc: 2, ke: 3 }, dimension: 3, valid: false },
    { coefficients: { kh: 1, kc: NaN, ke: 3, kc_stein: 1 }, dimension: 3, valid: false },
  ])("coefficients $coefficients in $dimension-D valid: $valid", ({ coefficients, dimension, valid }) => expect(coreLossCoefficientsValid(coefficients, dimension)).toBe(valid));

  test("an edit writes the whole record: defaults, stored values, the change", () => {
    expect(coreLossRecord({ kh: 2 }, 2, "ke", 5)).toEqual({ kh: 2, kc: 0, ke: 5 });
    expect(coreLossRecord(undefined, 3, "kc_stein", 1)).toEqual({ kh: 0, kc: 0, ke: 0, kc_stein: 1 });
  });

  const coupled: Json = { model: { problem_type: "mp-ms-elst", dimension: 2 }, coupling: { kind: "magnetic_force" } };
  test.each([
    { name: "a quantity unknown to the new physics takes its default in the same batch", request: { kind: "field", quantity: "B_Field" }, to: "elst", extra: 1 },
    { name: "a quantity the new physics knows is kept", request: { kind: "global", quantity: "energy" }, to: "elst", extra: 0 },
  ])("$name", ({ request, to, extra }) => {
    const commands = ownerChangeCommands(coupled, 0, request, to);
    expect(commands[0]).toEqual({ type: "update_result_request", index: 0, field: "physics", value: to });
    expect(commands.length - 1).toBe(extra);
    if (extra) expect(commands[1]).toMatchObject({ type: "set_result_quantity", index: 0, kind: "FieldQuantity" });
  });
});

describe("result outputs panels", () => {
  function study(params: Json, requests: Json[]) {
    appStore.ui.setLanguage("en");
    const store = new ProjectDetailStore("p1", en);
    runInAction(() => {
      store.record.simulations = [{ simulation_id: "s1", name: "plates" }];
      store.record.activeSimulationId = "s1";
      store.authoring.authoringVersion = "v1";
      store.authoring.params = params;
      store.authoring.resultControl = { schema_version: 2, requests };
      store.mesh.projectAssets = { mesh: { active: "m1", generations: [{ id: "m1" }] } };
      store.mesh.meshBindingStatus = {
        status: "ready",
        binding: { mesh_generation_id: "m1", model_dimension: params.model.dimension, entries: [1, 2, 3].map((tag) => ({ entity_level: "domain", physical_tag: tag, solver_tag: tag })) },
      } as never;
      store.buildTree();
    });
    return store;
  }
  const show = (store: ProjectDetailStore, ui: JSX.Element) => render(<ProjectDetailProvider value={store}>{ui}</ProjectDetailProvider>);

  test("the overview: count, add buttons, rows with scope summary and the warning border of an invalid quantity", async () => {
    const store = study({ model: { problem_type: "es", dimension: 2 } }, [
      { id: "r1", kind: "field", name: "E", quantity: "E_Field", target: { kind: "all_domains" }, sampling: { kind: "static" } },
      { id: "r2", kind: "field", name: "B", quantity: "B_Field", target: { kind: "scope", scope: { kind: "direct", entity_level: "domain", mesh_generation_id: "m1", members: [{ region_tag: 2 }] } } },
    ]);
    show(store, <ResultOutputsOverview />);
    expect(screen.getByTestId("result-outputs").textContent).toContain("Result control entries (2)");
    const rows = screen.getAllByTestId("result-output-row");
    expect(rows.map((r) => [r.textContent?.replace(/^(functions|summarize)/, ""), r.dataset.invalid ?? null])).toEqual([
      [`E${en("projectDetail.properties.allRegions")}`, null],
      [`B${en("projectDetail.authored.assignment.directScope", { count: 1 })}`, "true"],
    ]);
    await act(async () => fireEvent.click(screen.getByTestId("add-global-output")));
    expect(store.authoring.getResultRequests()[2]).toMatchObject({ kind: "global", quantity: "energy" });
    expect(store.record.selectedItemId).toBe(`result-request:${store.authoring.getResultRequests()[2].id}`);
  });

  test("a coupled overview groups the requests by physics", () => {
    const store = study({ model: { problem_type: "mp-ms-elst", dimension: 2 }, coupling: { kind: "magnetic_force" } }, [{ id: "r1", kind: "field", quantity: "Displacement_Field", physics: "elst" }]);
    show(store, <ResultOutputsOverview />);
    expect(within(screen.getByTestId("result-output-group-ms")).getByText(en("projectDetail.physicsSummary.noOutputs"))).toBeTruthy();
    expect(within(screen.getByTestId("result-output-group-elst")).getAllByTestId("result-output-row")).toHaveLength(1);
  });

  test("the editor: sampling modes, the clamped sequence end, and the scope between all and direct", async () => {
    const store = study(transient, [{ id: "r1", kind: "field", name: "B", quantity: "B_Field", target: { kind: "all_domains" }, sampling: { kind: "static" } }]);
    show(store, <ResultRequestEditor index={0} />);
    await act(async () => fireEvent.change(screen.getByTestId("result-sampling-mode"), { target: { value: "sequence" } }));
    expect(store.authoring.getResultRequests()[0].sampling).toEqual({ kind: "sequence", parameter_id: "time", start: 1, end: 101, stride: 1 });
    expect(screen.getByTestId("result-sampling-range").textContent).toBe("0 – 0.1 s · 101 samples");
    const end = within(screen.getByTestId("result-sampling-end")).getByRole("textbox");
    await act(async () => {
      fireEvent.change(end, { target: { value: "400" } });
      fireEvent.blur(end);
    });
    expect(store.authoring.getResultRequests()[0].sampling.end).toBe(101);
    await act(async () => fireEvent.change(screen.getByTestId("result-scope-mode"), { target: { value: "current" } }));
    expect(store.authoring.getResultRequests()[0].target).toEqual({ kind: "scope", scope: { kind: "direct", entity_level: "domain", mesh_generation_id: "m1", members: [] } });
    await act(async () => fireEvent.click(screen.getByText(en("projectDetail.properties.selectAll"))));
    expect(store.authoring.getResultRequests()[0].target.scope.members).toEqual([{ region_tag: 1 }, { region_tag: 2 }, { region_tag: 3 }]);
    await act(async () => fireEvent.change(screen.getByTestId("result-scope-mode"), { target: { value: "all" } }));
    expect(store.authoring.getResultRequests()[0].target).toEqual({ kind: "all_domains" });
  });

  test("a speed scan's speed parameter shows its stored unit word in the interface language", () => {
    const speedScan: Json = {
      model: { problem_type: "qms", dimension: 2 },
      parameters: [{ id: "speed", name: "speed", kind: "angular_speed", unit: RAW_UNIT, sampling: { kind: "uniform", range: [0, 1200], samples: 7 } }],
      assignments: { motions: [{ id: "m1", properties: { mode: "speed_scan", axis: "rotation_z", speed_parameter_id: "speed" } }] },
    };
    const store = study(speedScan, [{ id: "r1", kind: "field", name: "B", quantity: "B_Field", target: { kind: "all_domains" }, sampling: { kind: "single", parameter_id: "speed", sample: 1 } }]);
    show(store, <ResultRequestEditor index={0} />);
    expect(screen.getByTestId("result-sampling-range").textContent).toBe("0 – 1200 original unit · 7 samples");
  });

  test("a 2-D core-loss request edits kh, kc, ke (no kc_stein) as one record; a stored kc_stein is invalid", async () => {
    const store = study({ model: { problem_type: "ms", dimension: 2 } }, [{ id: "r1", kind: "global", quantity: "Total_Core_Loss", core_loss_coefficients: { kh: 1, kc: 0, ke: 0, kc_stein: 2 } }]);
    show(store, <ResultRequestEditor index={0} />);
    expect(screen.queryByTestId("core-loss-kc_stein")).toBeNull();
    expect(screen.getByTestId("core-loss").textContent).toContain(en("projectDetail.properties.coreLossInvalid"));
    const ke = within(screen.getByTestId("core-loss-ke")).getByRole("textbox");
    await act(async () => {
      fireEvent.change(ke, { target: { value: "4" } });
      fireEvent.blur(ke);
    });
    expect(store.authoring.getResultRequests()[0].core_loss_coefficients).toEqual({ kh: 1, kc: 0, ke: 4, kc_stein: 2 });
  });
});
