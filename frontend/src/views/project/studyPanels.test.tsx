import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { runInAction } from "mobx";
import { afterEach, describe, expect, test, vi } from "vitest";
import { speedScanCommands } from "./AssignmentEditors";
import { AssignmentEditor } from "./AssignmentEditors";
import { boundaryValueTypes, incrementFromEndAngle, switchValueType, timeExpressionProblem, SWITCH_REFUSED } from "../../authoring/assignmentValues";
import type { Json } from "../../authoring/commandEngine";
import { formatElapsed, formatSliderValue, logSliderPosition, toCanonical, fromCanonical } from "../../authoring/quantityUnits";
import { translate } from "../../i18n/translate";
import { appStore } from "../../stores/appStore";
import { ParameterPreviewState, PREVIEW_DELAY_MS } from "../../stores/parameterPreview";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { ProjectDetailProvider } from "../projectDetailContext";
import { boundaryRelations, formulationsInUse, sourceQuantity, SymbolLine, EquationLine } from "./equations";
import { newParameterName, renameParameter } from "./GlobalParameters";
import { AssignmentScopeField } from "./panelKit";
import { CoupledSolverEditor, FormulationPanel, frequencyParameterCommands, offeredFormulations, stepFromEndTime, toggledFormulation } from "./StudyPanels";

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
const G = "gen-1";
const direct = (...tags: number[]) => ({ kind: "direct", mesh_generation_id: G, members: tags.map((region_tag) => ({ region_tag })) });

afterEach(() => {
  appStore.ui.setLanguage("zh");
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function study(params: Json = {}): ProjectDetailStore {
  const store = new ProjectDetailStore("p1", en);
  store.record.simulations = [{ simulation_id: "s1", name: "box" }];
  store.record.activeSimulationId = "s1";
  store.authoring.authoringVersion = "v1";
  store.mesh.projectAssets = { mesh: { active: G, generations: [{ id: G }] } };
  store.mesh.meshBindingStatus = {
    status: "ready",
    binding: { mesh_generation_id: G, model_dimension: 3, entries: [1, 2, 3].map((t) => ({ entity_level: "boundary", physical_tag: t, solver_tag: t })) },
  };
  store.authoring.params = {
    schema_version: 2,
    mode: "mesh_bound",
    model: { dimension: 3, problem_type: "es" },
    solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
    materials: [],
    assignments: { boundaries: [{ id: "b1", name: "Top", feature: "Dirichlet", scope: direct(1), properties: { v_type: "scalar const", value: 1 } }] },
    ...params,
  };
  store.buildTree();
  return store;
}
const withStore = (store: ProjectDetailStore, ui: React.ReactNode) => render(<ProjectDetailProvider value={store}>{ui}</ProjectDetailProvider>);

describe("quantity units and the small inputs", () => {
  test.each([
    ["temperature", 25, "°C", false, 298.15],
    ["temperature", 1, "°C", true, 1],
    ["time", 5, "ms", false, 0.005],
    ["frequency", 2, "kHz", false, 2000],
    ["angle", Math.PI, "rad", false, 180],
  ] as const)("%s %s %s (difference %s) is %s canonical", (q, v, unit, diff, canonical) => {
    expect(toCanonical(q, v, unit, diff)).toBeCloseTo(canonical, 12);
    expect(fromCanonical(q, canonical, unit, diff)).toBeCloseTo(v, 12);
  });

  test("an unknown unit is refused by name; the slider and elapsed texts", () => {
    expect(() => toCanonical("time", 1, "fortnight")).toThrow("Unsupported time unit: fortnight");
    expect([logSliderPosition(0.01), logSliderPosition(1e-9), logSliderPosition(1e9)]).toEqual([286, 0, 1000]);
    expect([formatSliderValue(0), formatSliderValue(1234), formatSliderValue(0.0005), formatSliderValue(0.12345)]).toEqual(["0", "1.2e+3", "5.0e-4", "0.123"]);
    expect([formatElapsed(3_723_000), formatElapsed(123_000), formatElapsed(3_400)]).toEqual(["1h 2m 3s", "2m 3s", "3s"]);
  });
});

describe("value type switches", () => {
  test("3 + 4j to a constant gives 5 at 53.13°; back to complex uses the value and the phase", () => {
    const out = switchValueType({ v_type: "complex", value: { real: 3, imag: 4 } }, "scalar const", undefined);
    expect(out.ok && out.properties.value).toBe(5);
    expect(out.ok && out.properties.phase).toBeCloseTo(53.13010235415598, 12);
    const back = switchValueType({ v_type: "scalar const", value: 2, phase: 90 }, "complex", undefined);
    expect(back.ok && back.properties.value.real).toBeCloseTo(0, 12);
    expect(back.ok && back.properties.value.imag).toBeCloseTo(2, 12);
  });

  test.each([
    ["complex with an unevaluated part", { v_type: "complex", value: { real: { constant_expression: "a" }, imag: 0 } }, "scalar const", undefined],
    ["a constant expression not yet evaluated", { v_type: "scalar const", value: { constant_expression: "v0*2" } }, "complex", { phase: 0 }],
  ])("%s is refused with the message", (_n, properties, to, evaluated) => {
    expect(switchValueType(properties, to, evaluated)).toEqual({ ok: false, message: SWITCH_REFUSED });
  });

  test("an evaluated expression may switch; tables and expressions take their forms", () => {
    const evaluated = switchValueType({ v_type: "scalar const", value: { constant_expression: "v0" } }, "complex", { value: 4 });
    expect(evaluated.ok && evaluated.properties.value).toEqual({ real: 4, imag: 0 });
    expect(switchValueType({ v_type: "scalar const", value: 5 }, "table", undefined)).toMatchObject({ ok: true, properties: { value: [[0, 0], [1, 0]] } });
    expect(switchValueType({ v_type: "scalar const", value: 5 }, "expression", undefined)).toMatchObject({ ok: true, properties: { value: "5" } });
    expect(switchValueType({ v_type: "expression", value: "t" }, "scalar const", undefined)).toMatchObject({ ok: true, properties: { value: 0 } });
  });

  test("boundary value types per physics", () => {
    expect(boundaryValueTypes("Dirichlet", "es", 3)).toEqual(["scalar const", "expression"]);
    expect(boundaryValueTypes("Dirichlet", "qms", 2)).toEqual(["scalar const", "complex", "table"]);
    expect(boundaryValueTypes("Mixed", "hct", 3)).toEqual(["scalar const"]);
    expect(boundaryValueTypes("matching_boundary", "ms", 2)).toEqual([]);
  });

  test.each([
    ["sin(2*pi*50*t)", null],
    ["if(t<1, 0, 1)", null],
    ["sin(2*pi*f*t)", "边界表达式仅支持时间变量 t，不支持变量 f"],
    ["sin(2*pi*t", "边界表达式括号不匹配"],
    [")t(", "边界表达式括号不匹配"],
    ["  ", "边界表达式不能为空"],
    ["t$2", "边界表达式包含不支持的字符"],
  ])("time expression %j → %s", (text, problem) => expect(timeExpressionProblem(text)).toBe(problem));

  test("a refused switch in the editor shows the message and writes nothing", async () => {
    appStore.ui.setLanguage("en");
    const store = study({
      model: { dimension: 3, problem_type: "qes" },
      assignments: { boundaries: [{ id: "b1", name: "Top", feature: "Dirichlet", scope: direct(1), properties: { v_type: "complex", value: { real: { constant_expression: "a" }, imag: 0 } } }] },
    });
    withStore(store, <AssignmentEditor kind="boundary" id="b1" />);
    const select = screen.getByLabelText(en("projectDetail.authored.assignment.valueType"));
    await act(async () => fireEvent.change(select, { target: { value: "scalar const" } }));
    // The English page shows the refusal in English; the switch returns the rule's text as written.
    expect(screen.getByText("Correct the formula and wait for its value before switching the input type")).toBeTruthy();
    expect(screen.queryByText(SWITCH_REFUSED)).toBeNull();
    expect(store.authoring.params.assignments.boundaries[0].properties.v_type).toBe("complex");
    store.dispose();
  });
});

describe("motions", () => {
  test("a speed scan creates 'speed', or 'speed-2' when another parameter holds the id", () => {
    const motion = { id: "m", properties: { axis: "rotation_z", increment: 1, steps: 1 } };
    const [created] = speedScanCommands({ parameters: [] }, motion);
    expect(created.parameter).toMatchObject({ id: "speed", kind: "angular_speed", sampling: { range: [0, 1200], samples: 7 } });
    expect(speedScanCommands({ parameters: [{ id: "speed", kind: "custom" }] }, motion)[0].parameter.id).toBe("speed-2");
    const [only] = speedScanCommands({ parameters: [{ id: "w", kind: "angular_speed" }] }, motion);
    expect(only).toMatchObject({ type: "update_assignment", patch: { properties: { mode: "speed_scan", speed_parameter_id: "w" } } });
    expect(incrementFromEndAngle(90, 0, 10)).toBe(9);
  });

  test.each([
    ["zh", "min (原始单位)"],
    ["en", "min (original unit)"],
    ["fr", "min (unité d’origine)"],
  ] as const)("the unit word a speed scan stores shows in the interface language (%s)", (language, label) => {
    const motion = { id: "m1", name: "rotor", scope: { kind: "direct", mesh_generation_id: G, members: [{ region_tag: 1 }] }, properties: { axis: "rotation_z" } };
    const [created, switched] = speedScanCommands({ parameters: [] }, motion);
    const store = study({ model: { dimension: 2, problem_type: "qms" }, parameters: [created.parameter], assignments: { motions: [{ ...motion, ...switched.patch }] } });
    appStore.ui.setLanguage(language);
    withStore(store, <AssignmentEditor kind="motion" id="m1" />);
    expect(screen.getByText(label)).toBeTruthy();
    store.dispose();
  });
});

describe("equations and formulations", () => {
  test("the relations of homogeneous boundaries", () => {
    expect(boundaryRelations("qes", "Neumann", "primal", { v_type: "scalar const", value: 0 }).sections[0].lines).toEqual(["n · d = 0", "n · j = 0"]);
    const both = boundaryRelations("ms", "Dirichlet", "both", { v_type: "scalar const", value: 1 });
    expect(both.sections.map((s) => s.lines)).toEqual([["n · b = 0", "n × a = 0"], ["n × h = 0", "ϕ = 0"]]);
    expect(both.leading).toEqual(["projectDetail.formula.nonzeroBoundary"]);
    expect(boundaryRelations("es", "matching_boundary", "primal", {}, -1).sections[0].lines).toEqual(["F_slave = −F_master"]);
    expect(boundaryRelations("hct", "Dirichlet", "primal", {}).sections).toEqual([]);
    expect(sourceQuantity("ms", "CurrentDensity", 2)).toEqual({ symbol: "j_z", unit: "A/m²", note: null });
    expect(sourceQuantity("qmst", "Current", 3)).toEqual({ symbol: "I(t)", unit: "A", note: "projectDetail.formula.transient" });
  });

  test.each([
    ["es", 3, ["primal", "dual"]],
    ["qes", 3, ["primal"]],
    ["hcs", 3, ["primal"]],
    ["mp-qms-fvbr", 2, ["primal", "dual"]],
  ])("%s in %iD offers %j", (type, dimension, offered) => expect(offeredFormulations(type, dimension)).toEqual(offered));

  test("toggling cards: on gives both, off leaves the other, the only active card stays", () => {
    expect(toggledFormulation(["primal", "dual"], "primal", "dual", true)).toBe("both");
    expect(toggledFormulation(["primal", "dual"], "both", "dual", false)).toBe("primal");
    expect(toggledFormulation(["primal", "dual"], "primal", "primal", false)).toBeNull();
    expect(toggledFormulation(["primal"], "dual", "primal", true)).toBe("primal");
    expect(formulationsInUse("both")).toEqual(["primal", "dual"]);
  });

  test("MathML is built as elements: a unit holding markup shows as text", () => {
    const hostile = "<img src=x onerror=alert(1)>";
    const { container } = render(
      <div>
        <SymbolLine symbol="εᵣ" unit={hostile} />
        <EquationLine label="curl((1/μ) curl a) + σ(∂a/∂t + grad v) = j_s" />
      </div>,
    );
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toContain(hostile);
    const [math] = [...container.querySelectorAll("math")];
    expect(math.namespaceURI).toBe("http://www.w3.org/1998/Math/MathML");
    // The time derivative is an overdot, the operator names upright, the vectors bold.
    expect(container.querySelectorAll("mover").length).toBe(1);
    expect([...container.querySelectorAll('mi[mathvariant="normal"]')].map((e) => e.textContent)).toEqual(["curl", "curl", "grad"]);
    expect([...container.querySelectorAll("msub")].map((e) => e.textContent)).toEqual(["εr", "js"]);
  });

  test("the formulation panel of a thermal study shows no equations; of es both cards with compact forms", () => {
    appStore.ui.setLanguage("en");
    const thermal = study({ model: { dimension: 3, problem_type: "hcs" } });
    const { unmount } = withStore(thermal, <FormulationPanel />);
    expect(screen.queryAllByTestId("equation")).toHaveLength(0);
    unmount();
    const es = study();
    withStore(es, <FormulationPanel includeAdvanced={false} />);
    expect(screen.getAllByTestId(/^formulation-(primal|dual)$/).map((e) => e.getAttribute("data-testid"))).toEqual(["formulation-primal", "formulation-dual"]);
    act(() => fireEvent.click(within(screen.getByTestId("formulation-dual")).getByRole("checkbox")));
    expect(es.authoring.params.solver.formulation.kind).toBe("both");
    thermal.dispose();
    es.dispose();
  });
});

describe("solver settings", () => {
  test("end time over the steps; the frequency parameter is created or referenced", () => {
    expect([stepFromEndTime(30, 10), stepFromEndTime(0.5, 100), stepFromEndTime(0, 10)]).toEqual([3, 0.005, null]);
    const created = frequencyParameterCommands({ solver: { frequency: { kind: "constant", value: 60 } }, parameters: [] });
    expect(created[0].parameter).toEqual({ id: "frequency", name: "frequency", kind: "frequency", unit: "Hz", sampling: { kind: "uniform", range: [60, 120], samples: 2 } });
    expect(frequencyParameterCommands({ solver: { frequency: { kind: "constant", value: 0 } }, parameters: [{ id: "frequency", kind: "custom" }] })[0].parameter.id).toBe("frequency-2");
    expect(frequencyParameterCommands({ solver: {}, parameters: [{ id: "f1", kind: "frequency" }] })).toEqual([{ type: "set_frequency", value: { parameter_id: "f1" } }]);
  });

  test("switching the coupled linear solver to iterative restores 1000 iterations and 1e-12", () => {
    appStore.ui.setLanguage("en");
    const store = study({
      model: { dimension: 3, problem_type: "mp-sc-hct" },
      coupling: { kind: "joule_heating", solver: { formulation: { kind: "primal" }, linear: { kind: "iterative", algorithm: "gmres", max_iterations: 7, tolerance: 1 }, time: { dt: 1, steps: 2 } } },
    });
    withStore(store, <CoupledSolverEditor />);
    const kind = screen.getByLabelText(en("projectDetail.properties.solverType"));
    act(() => fireEvent.change(kind, { target: { value: "direct" } }));
    act(() => fireEvent.change(kind, { target: { value: "iterative" } }));
    expect(store.authoring.params.coupling.solver.linear).toEqual({ kind: "iterative", algorithm: "ssorcg", max_iterations: 1000, tolerance: 1e-12 });
    store.dispose();
  });
});

describe("scopes in the panel", () => {
  test("a scope of another mesh generation needs reselection", () => {
    appStore.ui.setLanguage("en");
    const store = study();
    const stale = { id: "b1", feature: "Dirichlet", scope: { ...direct(1), mesh_generation_id: "gen-0" } };
    withStore(store, <AssignmentScopeField kind="boundary" assignment={stale} slot="scope" />);
    expect(screen.getAllByText(en("repair.stale")).length).toBeGreaterThan(0);
    store.dispose();
  });

  test("'all' with partly hidden regions stores a direct scope of all of them; without hidden ones {kind all}", async () => {
    appStore.ui.setLanguage("en");
    const store = study();
    const a = () => store.authoring.params.assignments.boundaries[0];
    const { rerender } = withStore(store, <AssignmentScopeField kind="boundary" assignment={a()} slot="scope" />);
    runInAction(() => store.viewport.viewportInteraction.hideGroup("bc:2"));
    rerender(
      <ProjectDetailProvider value={store}>
        <AssignmentScopeField kind="boundary" assignment={a()} slot="scope" />
      </ProjectDetailProvider>,
    );
    act(() => fireEvent.change(screen.getByLabelText(en("projectDetail.authored.assignment.scope")), { target: { value: "all" } }));
    expect(a().scope).toEqual(direct(1, 2, 3));
    runInAction(() => store.viewport.viewportInteraction.showAll());
    rerender(
      <ProjectDetailProvider value={store}>
        <AssignmentScopeField kind="boundary" assignment={a()} slot="scope" />
      </ProjectDetailProvider>,
    );
    act(() => fireEvent.change(screen.getByLabelText(en("projectDetail.authored.assignment.scope")), { target: { value: "current" } }));
    act(() => fireEvent.change(screen.getByLabelText(en("projectDetail.authored.assignment.scope")), { target: { value: "all" } }));
    expect(a().scope).toEqual({ kind: "all" });
    store.dispose();
  });
});

describe("a long member list", () => {
  test("renders the rows in view of 1 000 members, scrolls through them, and selects all in one command", () => {
    appStore.ui.setLanguage("en");
    const store = study();
    const tags = Array.from({ length: 1000 }, (_, i) => i + 1);
    store.mesh.meshBindingStatus = { status: "ready", binding: { mesh_generation_id: G, model_dimension: 3, entries: tags.map((t) => ({ entity_level: "boundary", physical_tag: t, solver_tag: t })) } };
    const a = () => store.authoring.params.assignments.boundaries[0];
    const { rerender } = withStore(store, <AssignmentScopeField kind="boundary" assignment={a()} slot="scope" />);
    act(() => fireEvent.click(screen.getByRole("button", { name: en("projectDetail.properties.selectAll") })));
    expect(a().scope).toEqual(direct(...tags));
    rerender(
      <ProjectDetailProvider value={store}>
        <AssignmentScopeField kind="boundary" assignment={a()} slot="scope" />
      </ProjectDetailProvider>,
    );
    const list = screen.getByTestId("scope-members");
    expect(list.getAttribute("data-count")).toBe("1000");
    const shown = () => within(list).getAllByRole("listitem").map((li) => Number(li.getAttribute("aria-posinset")));
    expect(shown()[0]).toBe(1);
    expect(shown().length).toBeLessThan(40);
    // Scrolled to row 600 (24 px rows), that row and its neighbours are the ones rendered.
    act(() => {
      list.scrollTop = 599 * 24;
      fireEvent.scroll(list);
    });
    expect(shown()).toContain(600);
    expect(shown()).not.toContain(1);
    expect(within(list).getByText("Face #600")).toBeTruthy();
    // Padding keeps the whole list's height: rows above and below stand in as space.
    expect(parseFloat(list.style.paddingTop) + shown().length * 24 + parseFloat(list.style.paddingBottom)).toBe(1000 * 24);
    store.dispose();
  });
});

describe("global parameters", () => {
  test("new names fill the first gap; renames rewrite whole identifiers; reserved names are refused", () => {
    expect(newParameterName([{ name: "p1" }, { name: "p3" }])).toBe("p2");
    const store = study({
      global_parameters: [
        { id: "a", name: "p1", expression: "1", unit: "1" },
        { id: "b", name: "q", expression: "2*p1+p10", unit: "1" },
      ],
      assignments: { boundaries: [{ id: "b1", feature: "Dirichlet", scope: direct(1), properties: { v_type: "scalar const", value: { constant_expression: "p1/2" } } }] },
    });
    expect(renameParameter(store, "a", "time")).toBe("invalid");
    expect(renameParameter(store, "a", "k")).toBeNull();
    expect(store.authoring.params.global_parameters.map((p: Json) => p.expression)).toEqual(["1", "2*k+p10"]);
    expect(store.authoring.params.assignments.boundaries[0].properties.value).toEqual({ constant_expression: "k/2" });
    store.dispose();
  });

  test("two quick edits 100 ms apart send one preview request", async () => {
    vi.useFakeTimers();
    const fetchMock = vi.fn(async () => new Response(JSON.stringify({ values: { a: { value: 3, unit: "1" } }, diagnostics: [] })));
    vi.stubGlobal("fetch", fetchMock);
    const preview = new ParameterPreviewState("p1");
    preview.update({ global_parameters: [{ id: "a", name: "p1", expression: "1" }] });
    await vi.advanceTimersByTimeAsync(100);
    preview.update({ global_parameters: [{ id: "a", name: "p1", expression: "3" }] });
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS + 10);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(JSON.parse(String((fetchMock.mock.calls[0] as unknown[])[1] && ((fetchMock.mock.calls[0] as unknown[])[1] as RequestInit).body)).params.global_parameters[0].expression).toBe("3");
    expect(preview.evaluation?.values?.a?.value).toBe(3);
    preview.update({ global_parameters: [{ id: "a", name: "p1", expression: "4" }] });
    expect(preview.evaluation).toBeNull();
    preview.dispose();
  });
});
