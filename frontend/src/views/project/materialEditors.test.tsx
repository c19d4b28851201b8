import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { translate } from "../../i18n/translate";
import { appStore } from "../../stores/appStore";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { ProjectDetailProvider } from "../projectDetailContext";
import { MaterialEditor, MaterialsOverview, MaterialValueInput, PropertyForm } from "./MaterialEditors";

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
const LIBRARY = [
  { material_id: "air", name: "Air", source: "builtin", category: "ambient" },
  { material_id: "cu", name: "Copper", source: "builtin", category: "conductor" },
  { material_id: "u1", name: "My steel", source: "user", category: "magnetic" },
  { material_id: "u2", name: "My ferrite", source: "user", category: "magnetic" },
];

let posted: { method: string; url: string; body: any }[];
/** Custom materials the test created, by id. */
const created = new Map<string, any>();
beforeEach(() => {
  appStore.ui.setLanguage("en");
  posted = [];
  created.clear();
  vi.stubGlobal("fetch", vi.fn(async (url: string, init: RequestInit = {}) => {
    const method = init.method ?? "GET";
    if (url.endsWith("/api/materials/import")) {
      posted.push({ method, url, body: JSON.parse(String(init.body)) });
      return new Response(JSON.stringify({ materials: [{ material_id: "u7", name: "Imported ferrite", source: "user" }], errors: [{ file: "/tmp/bad.json", message: "not a material" }] }));
    }
    if (url.endsWith("/api/materials/export")) {
      posted.push({ method, url, body: JSON.parse(String(init.body)) });
      return new Response(JSON.stringify({ count: 2, path: "/tmp/out.zip" }));
    }
    if (url.endsWith("/authoring")) {
      posted.push({ method, url, body: null });
      return new Response(JSON.stringify({ authoring_version: "v2" }));
    }
    if (method !== "GET") {
      const body = typeof init.body === "string" ? JSON.parse(init.body) : null;
      posted.push({ method, url, body });
      const id = method === "POST" ? "u9" : url.split("/").pop()!;
      created.set(id, { material_id: id, source: "user", name: body?.props?.name, category: body?.category, props: body?.props });
      return new Response(JSON.stringify(created.get(id)), { status: method === "POST" ? 201 : 200 });
    }
    const own = created.get(url.split("/").pop()!);
    if (own) return new Response(JSON.stringify(own));
    if (url.endsWith("/api/materials")) return new Response(JSON.stringify(LIBRARY));
    const id = url.split("/").pop();
    const entry = LIBRARY.find((e) => e.material_id === id);
    if (entry) return new Response(JSON.stringify({ ...entry, props: { sigma: id === "cu" ? 5.8e7 : 0, mu_r: 1, eps_r: 1 } }));
    return new Response(JSON.stringify({ error: "not found" }), { status: 404 });
  }));
});

afterEach(() => {
  appStore.ui.setLanguage("zh");
  vi.unstubAllGlobals();
});

function materialStore(materials: unknown[] = []): ProjectDetailStore {
  const store = new ProjectDetailStore("p1", en);
  store.record.simulations = [{ simulation_id: "s1", name: "box" }];
  store.record.activeSimulationId = "s1";
  store.mesh.projectAssets = { mesh: { active: "g", generations: [{ id: "g" }] } };
  store.mesh.meshBindingStatus = { status: "ready", binding: { mesh_generation_id: "g", model_dimension: 3, entries: [{ entity_level: "domain", physical_tag: 1, solver_tag: 1 }] } as any };
  store.authoring.params = { schema_version: 2, mode: "mesh_bound", model: { dimension: 3, problem_type: "es" }, parameters: [{ id: "p1", name: "mu_core", value: 1000 }], materials, assignments: { materials: [] } };
  store.buildTree();
  return store;
}
const withStore = (store: ProjectDetailStore, ui: React.ReactNode) => render(<ProjectDetailProvider value={store}>{ui}</ProjectDetailProvider>);

describe("material value inputs", () => {
  test("a resistivity tensor with determinant 0 is refused and nothing is stored; an invertible one is stored as conductivity", () => {
    const onChange = vi.fn();
    const onValidity = vi.fn();
    render(<MaterialValueInput field="sigma" value={[1, 0, 0, 0, 1, 0, 0, 0, 1]} dimension={3} onChange={onChange} onValidity={onValidity} />);
    fireEvent.change(screen.getByLabelText(en("projectDetail.materialInput.representation")), { target: { value: "alternative" } });
    const entry = (i: number, v: string) => {
      const input = screen.getByLabelText(`sigma[${i}]`);
      fireEvent.change(input, { target: { value: v } });
      fireEvent.blur(input);
    };
    entry(0, "0");
    expect(screen.getByTestId("material-value-invalid-sigma").textContent).toBe(en("projectDetail.materialInput.invalid"));
    expect(onChange).not.toHaveBeenCalled();
    expect(onValidity).toHaveBeenLastCalledWith(false);
    entry(0, "0.5");
    expect(onChange).toHaveBeenLastCalledWith([2, 0, 0, 0, 1, 0, 0, 0, 1]);
    expect(onValidity).toHaveBeenLastCalledWith(true);
  });
});

describe("curves of the property form", () => {
  test("the B-P curve is added with two pairs, grows by a zero pair, and its delete removes the property", () => {
    let props: any = { sigma: 0 };
    const { rerender } = render(<PropertyForm props={props} problemType="ms" dimension={3} onChange={(p) => (props = p)} onValidity={() => {}} />);
    const again = () => rerender(<PropertyForm props={props} problemType="ms" dimension={3} onChange={(p) => (props = p)} onValidity={() => {}} />);
    const editor = () => screen.getByTestId("bp-curve-editor");
    fireEvent.click(within(editor()).getByRole("button", { name: en("projectDetail.properties.itemsAdd") }));
    expect(props.Curve_BP).toEqual({ bp_curve: { B: [0, 1], P: [0, 1], num: 2 } });
    again();
    fireEvent.click(within(editor()).getByRole("button", { name: "+" }));
    expect(props.Curve_BP).toEqual({ bp_curve: { B: [0, 1, 0], P: [0, 1, 0], num: 3 } });
    again();
    fireEvent.click(within(editor()).getByRole("button", { name: en("common.delete") }));
    expect("Curve_BP" in props).toBe(false);
  });
});

describe("the B-H curve of μr", () => {
  test("choosing the curve stores two pairs, drawn as B(H) beside their table", () => {
    let value: any = 1;
    const onChange = (v: any) => (value = v);
    const { rerender } = render(<MaterialValueInput field="mu_r" value={value} dimension={3} onChange={onChange} onValidity={() => {}} />);
    fireEvent.change(screen.getByLabelText(en("projectDetail.materialImport.behavior")), { target: { value: "bh_curve" } });
    expect(value).toEqual({ bh_curve: { B: [0, 1], H: [0, 1000], num: 2 } });
    rerender(<MaterialValueInput field="mu_r" value={value} dimension={3} onChange={onChange} onValidity={() => {}} />);
    expect(screen.getByRole("img", { name: "B(H)" })).toBeTruthy();
    expect((screen.getByLabelText("H #2") as HTMLInputElement).value).toBe("1000");
    // The representation choice is gone: a curve has no alternative quantity.
    expect(screen.queryByLabelText(en("projectDetail.materialInput.representation"))).toBeNull();
  });
});

describe("the material editor", () => {
  test("the summary tiles, and saving as a custom material is refused while μr references a parameter", async () => {
    const store = materialStore([{ id: "m1", name: "Core", properties: { sigma: 5.8e7, mu_r: { global_parameter_id: "p1" }, eps_r: [1, 2, 3] } }]);
    withStore(store, <MaterialEditor index={0} />);
    expect(["sigma", "mu_r", "eps_r"].map((f) => screen.getByTestId(`material-tile-${f}`).textContent)).toEqual(["σ5.80e+7", "μᵣmu_core", `εᵣ${en("projectDetail.properties.material.modeDiagonal")}`]);
    fireEvent.click(screen.getByTestId("material-edit-parameters"));
    const save = await screen.findByRole("button", { name: en("projectDetail.materialImport.saveToMine") });
    expect((save as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId("material-save") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText(en("projectDetail.properties.name")), { target: { value: "Core 2" } });
    fireEvent.click(screen.getByTestId("material-save"));
    expect(store.authoring.params.materials[0].name).toBe("Core 2");
  });
});

describe("settings of the material's assignments", () => {
  test("a flag that differs among the assignments is a mixed select; a choice sets it on all of them in one batch", () => {
    const store = materialStore([{ id: "m1", name: "Iron", properties: { mu_r: 1000 } }]);
    store.authoring.params.model.problem_type = "ms";
    const scope = (tag: number) => ({ kind: "direct", mesh_generation_id: "g", members: [{ region_tag: tag }] });
    store.authoring.params.assignments.materials = [
      { id: "a1", material_id: "m1", scope: scope(1), domain_flags: { is_eddycurrent: true, is_force: false } },
      { id: "a2", material_id: "m1", scope: scope(2), domain_flags: { is_eddycurrent: false, is_force: false } },
    ];
    withStore(store, <MaterialEditor index={0} />);
    const flags = screen.getByTestId("material-participation");
    const eddy = within(flags).getByLabelText(en("projectDetail.authored.assignment.eddyCurrent")) as HTMLSelectElement;
    expect(eddy.value).toBe("mixed");
    const revision = store.authoring.authoringEditRevision;
    fireEvent.change(eddy, { target: { value: "on" } });
    expect(store.authoring.params.assignments.materials.map((a: any) => a.domain_flags.is_eddycurrent)).toEqual([true, true]);
    expect(store.authoring.authoringEditRevision).toBe(revision + 1);
    // Scoped to the second assignment, the force switch changes only that one.
    fireEvent.change(screen.getByTestId("material-settings-scope"), { target: { value: "a2" } });
    fireEvent.click(within(screen.getByTestId("material-participation")).getByRole("switch", { name: en("projectDetail.authored.assignment.force") }));
    expect(store.authoring.params.assignments.materials.map((a: any) => a.domain_flags.is_force)).toEqual([false, true]);
  });
});

describe("scopes of the material's assignments", () => {
  test("a scope of an older mesh is listed to reselect; its editor opens from the row or from an issue focused on it", () => {
    const store = materialStore([{ id: "m1", name: "Iron", properties: {} }]);
    store.authoring.params.assignments.materials = [{ id: "a1", material_id: "m1", scope: { kind: "direct", mesh_generation_id: "old", members: [{ region_tag: 1 }] }, domain_flags: {} }];
    withStore(store, <MaterialEditor index={0} />);
    const stale = screen.getByTestId("material-stale-scopes");
    expect(stale.textContent).toContain(`${en("projectDetail.properties.geoTypeVolume")} #1 · ${en("repair.stale")}`);
    expect(screen.queryByTestId("material-scope")).toBeNull();
    fireEvent.click(within(stale).getByRole("button", { name: en("viewport.material.editScope") }));
    expect(screen.getByTestId("material-assignment-scope")).toBeTruthy();
    fireEvent.click(within(screen.getByTestId("material-assignment-scope")).getByRole("button", { name: en("common.close") }));
    expect(screen.getByTestId("material-stale-scopes")).toBeTruthy();
    act(() => store.focusAuthoringIssue("assignments.materials[0].scope"));
    expect(screen.getByTestId("material-assignment-scope")).toBeTruthy();
  });
});

describe("the material's scope editor", () => {
  test("a material selected but not picking offers to start; started it offers to finish, and finishing ends the session", () => {
    const store = materialStore([{ id: "m1", name: "Air", properties: {} }]);
    act(() => void (store.viewport.viewportPickSession = { target: { kind: "material", materialId: "m1", entityLevel: "domain" }, active: false }));
    withStore(store, <MaterialEditor index={0} />);
    const button = () => within(screen.getByTestId("material-scope")).getByTestId("scope-edit-button");
    expect(button().textContent).not.toContain(en("viewport.scope.finish"));
    expect(screen.getByTestId("material-scope").dataset.active).toBeUndefined();
    fireEvent.click(button());
    expect(store.viewport.viewportPickSession?.active).toBe(true);
    expect(button().textContent).toContain(en("viewport.scope.finish"));
    fireEvent.click(button());
    expect(store.viewport.viewportPickSession?.active).toBe(false);
  });
});

describe("repair of mesh domains without material", () => {
  test("the queue lists each unassigned domain; repair binds it to the current material and the queue empties", async () => {
    const store = materialStore([{ id: "m1", name: "Air", properties: { eps_r: 1 } }]);
    store.mesh.meshBindingStatus = {
      status: "ready",
      binding: { mesh_generation_id: "g", model_dimension: 3, entries: [1, 2].map((t) => ({ entity_level: "domain", physical_tag: t, solver_tag: t })) } as any,
    };
    const { unmount } = withStore(store, <MaterialsOverview />);
    const queue = screen.getByTestId("material-repair-queue");
    expect(within(queue).getAllByRole("button").length).toBe(2);
    fireEvent.click(within(queue).getAllByRole("button")[0]);
    unmount();
    withStore(store, <MaterialEditor index={0} />);
    const panel = screen.getByTestId("material-repair-panel");
    expect(panel.textContent).toContain(en("projectDetail.properties.material.validationRemaining", { count: 1 }));
    expect(screen.queryByTestId("material-scope")).toBeNull();
    fireEvent.click(within(panel).getByTestId("material-repair-bind-current"));
    expect(store.materialAssignedEntityTags("m1")).toEqual([1]);
    // The next unassigned domain is focused, then none is left.
    fireEvent.click(within(screen.getByTestId("material-repair-panel")).getByTestId("material-repair-bind-current"));
    expect(store.materialAssignedEntityTags("m1")).toEqual([1, 2]);
    expect([store.missingMaterialDomains, store.record.meshValidationFocus]).toEqual([[], null]);
    expect(screen.queryByTestId("material-repair-panel")).toBeNull();
    expect(screen.getByTestId("material-scope")).toBeTruthy();
  });
});

describe("the material library", () => {
  test("shift-click across the groups selects in display order; the chosen templates become simulation materials", async () => {
    const store = materialStore();
    withStore(store, <MaterialsOverview />);
    act(() => store.record.openMaterialLibrary());
    const library = await screen.findByTestId("material-library");
    await waitFor(() => expect(within(library).getByText("Copper")).toBeTruthy());
    fireEvent.click(within(library).getByText("Copper"));
    fireEvent.click(within(library).getByText("My steel"), { shiftKey: true });
    const checked = within(library).getAllByRole("checkbox").filter((c) => (c as HTMLInputElement).checked).map((c) => c.getAttribute("aria-label"));
    expect(checked).toEqual(["Copper", "My steel"].map((name) => en("projectDetail.materialImport.selectItem", { name })));
    fireEvent.click(screen.getByTestId("material-library-add"));
    await waitFor(() => expect(store.record.materialLibraryOpen).toBe(false));
    expect(store.authoring.params.materials.map((m: any) => [m.name, m.properties.library_id, m.properties.library_source])).toEqual([
      ["Copper", "cu", "builtin"],
      ["My steel", "u1", "user"],
    ]);
  });
});

describe("managing custom materials", () => {
  test("duplicating Copper creates Copper Copy as the working copy; an edit is saved to it, and closing with changes asks first", async () => {
    const store = materialStore();
    withStore(store, <MaterialsOverview />);
    act(() => store.record.openMaterialLibrary());
    const library = await screen.findByTestId("material-library");
    await waitFor(() => expect(within(library).getByText("Copper")).toBeTruthy());
    fireEvent.click(screen.getByTestId("material-library-mode"));
    fireEvent.click(within(library).getByText("Copper"));
    fireEvent.click(await screen.findByTestId("material-library-duplicate"));
    const copy = await screen.findByTestId("material-working-copy");
    expect(posted[0]).toMatchObject({ method: "POST", body: { category: "conductor", props: { name: "Copper Copy", sigma: 5.8e7 } } });
    expect(library.textContent).toContain(en("projectDetail.materialImport.editablePersonal"));
    const save = screen.getByTestId("material-library-save") as HTMLButtonElement;
    await waitFor(() => expect((within(copy).getByLabelText(en("projectDetail.properties.name")) as HTMLInputElement).value).toBe("Copper Copy"));
    expect(save.disabled).toBe(true);
    fireEvent.change(within(copy).getByLabelText(en("projectDetail.properties.name")), { target: { value: "Copper B" } });
    expect(save.disabled).toBe(false);
    // Closing with changes asks; cancelling keeps the dialog and the copy.
    fireEvent.click(screen.getAllByRole("button", { name: en("projectDetail.materialImport.backToSelection") })[0]);
    expect(screen.getByText(en("projectDetail.materialImport.discardConfirmTitle"))).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: en("common.cancel") }));
    fireEvent.click(save);
    await waitFor(() => expect(posted[1]).toMatchObject({ method: "PUT", url: expect.stringMatching(/\/api\/materials\/u9$/), body: { props: { name: "Copper B" } } }));
  });
});

describe("updates from the library", () => {
  test("a material matched by its origin previews the template's changes; applying sets them and saves", async () => {
    const store = materialStore([
      { id: "m1", name: "Cu", properties: { sigma: 5e7, library_id: "cu", library_source: "builtin" } },
      { id: "m2", name: "Unobtainium", properties: { sigma: 1 } },
    ]);
    store.authoring.authoringVersion = "v1";
    withStore(store, <MaterialsOverview />);
    fireEvent.click(screen.getByTestId("material-update-open"));
    const row = await screen.findByTestId("material-update-m1");
    await waitFor(() => expect(row.textContent).toContain(en("projectDetail.materialUpdate.changed")));
    expect(screen.getByTestId("material-update-m2").textContent).toContain(en("projectDetail.materialUpdate.unmatched"));
    expect(screen.getByTestId("material-update-count").textContent).toBe(en("projectDetail.materialUpdate.count", { count: 1 }));
    fireEvent.click(screen.getByTestId("material-update-apply"));
    await waitFor(() => expect(screen.queryByTestId("material-update")).toBeNull());
    expect(store.authoring.params.materials.map((m: any) => m.properties.sigma)).toEqual([5.8e7, 1]);
    expect(posted.some((c) => c.method === "PUT" && c.url.endsWith("/authoring"))).toBe(true);
  });
});

describe("material files", () => {
  test("imported files join the list as the selection with each file's error; exporting several proposes materials.zip", async () => {
    const calls: { cmd: string; args: any }[] = [];
    (window as any).__TAURI_INTERNALS__ = {
      invoke: async (cmd: string, args: any) => {
        calls.push({ cmd, args });
        return args.options.multiple ? ["/tmp/ferrite.json", "/tmp/bad.json"] : "/tmp/out.zip";
      },
    };
    try {
      const store = materialStore();
      withStore(store, <MaterialsOverview />);
      act(() => store.record.openMaterialLibrary());
      const library = await screen.findByTestId("material-library");
      await waitFor(() => expect(within(library).getByText("Copper")).toBeTruthy());
      const files = within(library).getByTestId("material-files");
      fireEvent.click(within(files).getByRole("button", { name: en("projectDetail.materialFiles.import") }));
      await waitFor(() => expect(files.textContent).toContain("/tmp/bad.json: not a material"));
      expect(files.textContent).toContain(en("projectDetail.materialFiles.imported", { count: 1 }));
      expect(posted[0].body).toEqual({ paths: ["/tmp/ferrite.json", "/tmp/bad.json"] });
      const checkedNames = () => within(library).getAllByRole("checkbox").filter((c) => (c as HTMLInputElement).checked).map((c) => c.getAttribute("aria-label"));
      expect(checkedNames()).toEqual([en("projectDetail.materialImport.selectItem", { name: "Imported ferrite" })]);
      fireEvent.click(within(library).getByText("Copper"), { ctrlKey: true });
      fireEvent.click(within(files).getByRole("button", { name: en("projectDetail.materialFiles.export") }));
      await waitFor(() => expect(files.textContent).toContain(en("projectDetail.materialFiles.exported", { count: 2, path: "/tmp/out.zip" })));
      expect(calls[1].args.options.defaultPath).toBe("materials.zip");
      expect(posted[1].body).toEqual({ path: "/tmp/out.zip", material_ids: ["u7", "cu"] });
    } finally {
      delete (window as any).__TAURI_INTERNALS__;
    }
  });
});
