import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import type { Json, MeshBinding } from "../../authoring/commandEngine";
import { appStore } from "../../stores/appStore";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { ProjectDetailProvider } from "../projectDetailContext";
import MeshRegionList, { filterRows, regionRows, type RegionRow } from "./MeshRegionList";
import { materialOwners } from "./materialOwners";
import { CollectionReuse } from "./panelKit";

afterEach(() => appStore.ui.setLanguage("zh"));

const G = "gen-1";
const direct = (...tags: number[]) => ({ kind: "direct", mesh_generation_id: G, members: tags.map((region_tag) => ({ region_tag })) });

/** A ready 3-D mesh: `domains` volumes and `faces` boundaries (solver tags offset by 100 and 200). */
function readyStore(domains: number, faces: number, params: Json = {}, namedRegions: Json[] = []): ProjectDetailStore {
  const binding: MeshBinding = {
    mesh_generation_id: G,
    model_dimension: 3,
    entries: [
      ...Array.from({ length: domains }, (_, i) => ({ entity_level: "domain", physical_tag: i + 1, solver_tag: 101 + i })),
      ...Array.from({ length: faces }, (_, i) => ({ entity_level: "boundary", physical_tag: i + 1, solver_tag: 201 + i })),
    ],
  };
  const store = new ProjectDetailStore("p1");
  store.record.simulations = [{ simulation_id: "s1", name: "box" }];
  store.record.activeSimulationId = "s1";
  store.authoring.authoringVersion = "v1";
  store.mesh.projectAssets = { mesh: { active: G, generations: [{ id: G, named_regions: namedRegions } as never] } };
  store.mesh.meshBindingStatus = { status: "ready", binding };
  store.authoring.params = {
    schema_version: 2,
    mode: "mesh_bound",
    model: { dimension: 3, problem_type: "es" },
    solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
    materials: [
      { id: "air", name: "Air", properties: { eps_r: 1 } },
      { id: "iron", name: "Iron", properties: { eps_r: 1 } },
    ],
    assignments: { materials: [], boundaries: [], sources: [], ports: [], circuits: [], motions: [], initial_values: [] },
    ...params,
  };
  return store;
}

function show(store: ProjectDetailStore) {
  return render(
    <ProjectDetailProvider value={store}>
      <MeshRegionList store={store} />
    </ProjectDetailProvider>,
  );
}

const materialOwnersOf = (store: ProjectDetailStore) => [...materialOwners(store)].map(([tag, owner]) => [tag, owner.id]);
const rowsShown = () => within(screen.getByTestId("mesh-region-rows")).queryAllByRole("checkbox").map((c) => c.getAttribute("aria-label"));

describe("the mesh-region list of the topology control", () => {
  test("without a binding for the shown mesh it says the mesh has no region mapping", () => {
    const store = readyStore(1, 6);
    store.mesh.meshBindingStatus = { status: "ready", binding: { ...store.mesh.meshBindingStatus!.binding!, mesh_generation_id: "other" } };
    show(store);
    expect(screen.getByTestId("mesh-region-list").textContent).toBe("当前网格没有可用的区域映射。请选择当前仿真的计算网格；普通预览文件不能直接作为条件范围。");
  });

  test("an assignment being picked: its faces listed, a check writes the slot's scope as a click does, a hidden face cannot be checked, clearing keeps it", () => {
    const store = readyStore(1, 6);
    const id = store.addAssignment("boundary")!;
    act(() => void store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" }));
    show(store);
    expect(screen.getByTestId("mesh-region-heading").textContent).toMatch(/^正在编辑 · .+ · /);
    expect(screen.getByText("勾选直接更新当前范围，与画布点选同步。")).toBeTruthy();
    expect(rowsShown()).toEqual(["面 #1", "面 #2", "面 #3", "面 #4", "面 #5", "面 #6"]);
    fireEvent.click(screen.getByRole("checkbox", { name: "面 #5" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "面 #2" }));
    expect(store.findAssignment("boundary", id).scope).toEqual(direct(2, 5));
    expect(screen.getByTestId("mesh-region-count").textContent).toBe("面 · 范围成员 2 项");
    fireEvent.click(screen.getByRole("button", { name: "隐藏 面 #2" }));
    expect((screen.getByRole("checkbox", { name: "面 #2" }) as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByTestId("mesh-region-count").textContent).toBe("面 · 范围成员 2 项 · 其中 1 项已隐藏");
    fireEvent.click(screen.getByTestId("mesh-region-clear"));
    expect(store.findAssignment("boundary", id).scope.members).toEqual([{ region_tag: 2 }]);
    // Finishing ends the session; the list then browses.
    fireEvent.click(screen.getByTestId("mesh-region-finish"));
    expect(store.viewport.viewportPickSession?.active).toBe(false);
    expect(screen.getByText("选择仅用于查看，不改变材料或条件。")).toBeTruthy();
  });

  test("browsing: checks change the browse selection only; the members-only filter and the search narrow the rows", () => {
    appStore.ui.setLanguage("en");
    const store = readyStore(3, 0, {}, [{ id: "r1", name: "Coils", entity_level: "domain", region_tags: [2, 3], status: "ok" }]);
    act(() => store.viewport.viewportInteraction.setSelectionFilter("volume"));
    show(store);
    fireEvent.click(screen.getByRole("checkbox", { name: "Volume #3" }));
    expect(store.viewport.meshBrowseSelection).toEqual(["mesh-domain:103"]);
    expect(store.authoring.params.assignments.materials).toEqual([]);
    fireEvent.click(screen.getByRole("checkbox", { name: /Browse selection only/ }));
    expect(rowsShown()).toEqual(["Volume #3"]);
    fireEvent.click(screen.getByRole("button", { name: "Show all to add members" }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "coils" } });
    expect(rowsShown()).toEqual(["Volume #2", "Volume #3"]);
    expect(screen.getByTestId("mesh-region-row-2").textContent).toContain("Coils");
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "nothing" } });
    expect(screen.getByTestId("mesh-region-empty").textContent).toBe("No matching region.");
  });

  test("250 faces: pages of 100, and select filtered takes every visible filtered face on all pages", () => {
    const store = readyStore(1, 250);
    const id = store.addAssignment("boundary")!;
    act(() => void store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" }));
    act(() => store.hideMeshRegions(["bc:201"]));
    show(store);
    expect(rowsShown()).toHaveLength(100);
    expect(screen.getByTestId("mesh-region-pages").textContent).toContain("1 / 3");
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    expect(rowsShown()).toHaveLength(50);
    expect(rowsShown()[0]).toBe("面 #201");
    fireEvent.click(screen.getByTestId("mesh-region-filtered"));
    expect(store.findAssignment("boundary", id).scope.members).toHaveLength(249);
    expect(screen.getByTestId("mesh-region-filtered").textContent).toBe("取消筛选项 (249)");
    fireEvent.click(screen.getByTestId("mesh-region-filtered"));
    expect(store.findAssignment("boundary", id).scope.members).toEqual([]);
  });

  test("a material picks domains: rows name their owner, the coverage filter counts them, the unassigned are shown alone", () => {
    appStore.ui.setLanguage("en");
    const store = readyStore(4, 0, { assignments: { materials: [{ id: "a1", material_id: "iron", scope: direct(2) }], boundaries: [] } });
    act(() => {
      store.record.selectedItemId = "material:air";
      store.setViewportPickTarget({ kind: "material", materialId: "air", entityLevel: "domain" });
    });
    show(store);
    fireEvent.click(screen.getByRole("checkbox", { name: "Volume #1" }));
    expect(screen.getByTestId("mesh-region-row-1").textContent).toContain("Air · Current material");
    expect(screen.getByTestId("mesh-region-row-2").textContent).toContain("Iron");
    const coverage = screen.getByTestId("mesh-region-coverage");
    expect([...coverage.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["All (4)", "Unassigned (2)", "Current material (1)", "Other materials (1)"]);
    fireEvent.change(coverage, { target: { value: "unassigned" } });
    expect(rowsShown()).toEqual(["Volume #3", "Volume #4"]);
    // The viewport shows the unassigned domains only.
    fireEvent.click(screen.getByRole("button", { name: "Show unassigned only" }));
    expect(store.viewport.meshRegionIsolation).toEqual({ sourceKey: G, level: "domain", tags: [3, 4] });
  });

  test("an open collection edit shows on the collections tab and the tabs are locked", () => {
    const store = readyStore(1, 6);
    expect(store.beginMeshRegionEdit({ name: "Plates", level: "boundary", tags: [1] }, "members", "mesh")).toBe(true);
    show(store);
    expect(screen.getByTestId("mesh-region-list").dataset.tab).toBe("collections");
    expect(screen.getAllByRole("tab").every((t) => (t as HTMLButtonElement).disabled)).toBe(true);
    expect(screen.getByTestId("mesh-region-draft").textContent).toContain("面 · 1 个成员");
  });
});

describe("the list's reactions in the viewport", () => {
  /** The drawn preview of the mesh holds these region groups. */
  const drawn = (store: ProjectDetailStore, ...groups: string[]) => act(() => store.viewport.setMeshRegionPreviewGroups({ sourceKey: G, groups: new Set(groups) }));
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

  test("rows locate, isolate and hover their regions; a region the preview lacks is noted and can only be checked", () => {
    const store = readyStore(1, 4);
    const id = store.addAssignment("boundary")!;
    act(() => void store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" }));
    show(store);
    expect(screen.getByTestId("mesh-region-preview-note").textContent).toBe("正在等待网格预览，范围列表仍可编辑。");
    expect(button("定位 面 #1").disabled).toBe(true);
    drawn(store, "domain:101", "bc:201", "bc:202", "bc:203");
    expect(screen.queryByTestId("mesh-region-preview-note")).toBeNull();
    const row4 = screen.getByTestId("mesh-region-row-4");
    expect(within(row4).getByRole("img").getAttribute("title")).toBe("当前预览不包含该范围的几何；仍可按真实区域编号选择。");
    expect([button("定位 面 #4").disabled, button("只显示 面 #4").disabled, (screen.getByRole("checkbox", { name: "面 #4" }) as HTMLInputElement).disabled]).toEqual([true, true, false]);
    expect([button("定位 面 #2").title, button("只显示 面 #2").title]).toEqual(["定位", "只显示此项"]);
    fireEvent.click(button("定位 面 #2"));
    expect(store.viewport.meshRegionFocus).toMatchObject({ sourceKey: G, level: "boundary", tags: [2] });
    fireEvent.click(button("只显示 面 #3"));
    expect(store.viewport.meshRegionIsolation).toEqual({ sourceKey: G, level: "boundary", tags: [3] });
    expect((screen.getByRole("checkbox", { name: "面 #2" }) as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(button("显示全部"));
    expect(store.viewport.meshRegionIsolation).toBeNull();
    fireEvent.mouseEnter(screen.getByTestId("mesh-region-row-3"));
    expect(store.viewport.meshRegionHover).toEqual({ sourceKey: G, level: "boundary", tags: [3] });
    fireEvent.mouseLeave(screen.getByTestId("mesh-region-rows"));
    expect(store.viewport.meshRegionHover).toBeNull();
    // A preview without the level's regions (the domains' alone).
    drawn(store, "domain:101");
    expect(screen.getByTestId("mesh-region-preview-note").textContent).toBe("当前类型暂不可在模型中点选，可在列表中选择。");
  });

  test("the footer locates, isolates and sees through the selected regions the preview holds", () => {
    const store = readyStore(1, 4);
    const id = store.addAssignment("boundary")!;
    act(() => void store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" }));
    drawn(store, "bc:201", "bc:202", "bc:203");
    show(store);
    for (const name of ["透明查看已选", "定位已选", "只显示已选"]) expect(button(name).disabled).toBe(true);
    for (const tag of [1, 3, 4]) fireEvent.click(screen.getByRole("checkbox", { name: `面 #${tag}` }));
    fireEvent.click(button("隐藏 面 #1"));
    // Face 1 is hidden and face 4 not drawn: face 3 is what the footer acts on.
    fireEvent.click(button("定位已选"));
    expect(store.viewport.meshRegionFocus?.tags).toEqual([3]);
    fireEvent.click(button("只显示已选"));
    expect(store.viewport.meshRegionIsolation?.tags).toEqual([3]);
    fireEvent.click(button("透明查看已选"));
    expect([store.viewport.meshRegionTransparentView, button("透明查看已选").getAttribute("aria-pressed")]).toEqual([{ sourceKey: G }, "true"]);
    fireEvent.click(button("透明查看已选"));
    expect(store.viewport.meshRegionTransparentView).toBeNull();
  });

  test("the page and scroll are kept per mesh and target; a face picked alone in the view brings its page", () => {
    const store = readyStore(1, 250);
    const id = store.addAssignment("boundary")!;
    act(() => void store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" }));
    const first = show(store);
    fireEvent.click(button("下一页"));
    const list = screen.getByTestId("mesh-region-rows");
    list.scrollTop = 120;
    fireEvent.scroll(list);
    first.unmount();
    const second = show(store);
    expect(screen.getByTestId("mesh-region-pages").textContent).toContain("2 / 3");
    expect(screen.getByTestId("mesh-region-rows").scrollTop).toBe(120);
    // Browsing is another target: it starts on its first page.
    act(() => store.finishViewportPicking());
    expect(screen.getByTestId("mesh-region-pages").textContent).toContain("1 / 3");
    act(() => void store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" }));
    expect(screen.getByTestId("mesh-region-pages").textContent).toContain("2 / 3");
    // A pick in the view (not in the list) of face 230 turns to the third page.
    act(() => store.applyMeshPick([230], true));
    expect(screen.getByTestId("mesh-region-pages").textContent).toContain("3 / 3");
    expect(screen.getByRole("checkbox", { name: "面 #230" })).toBeTruthy();
    second.unmount();
  });
});

test("a scope's collection block asks for the region panel on its collections tab, with collections or without", () => {
  for (const regions of [[], [{ id: "r1", name: "Coils", entity_level: "domain", region_tags: [1], status: "ok" }]]) {
    const store = readyStore(1, 0, {}, regions);
    const { unmount } = render(
      <ProjectDetailProvider value={store}>
        <CollectionReuse level="domain" scope={null} stale={false} onAdopt={() => {}} />
      </ProjectDetailProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "管理集合" }));
    expect([store.mesh.meshRegionPanelRequest, store.mesh.meshRegionTab]).toEqual([1, "collections"]);
    unmount();
  }
});

describe("the rows and their filters", () => {
  const row = (tag: number, fields: Partial<RegionRow> = {}): RegionRow => ({ tag, groupKey: `domain:${tag}`, hidden: false, selected: false, collections: [], ...fields });
  test.each([
    ["number", { query: "12" }, [12]],
    ["kind word and number", { query: "Volume 3" }, [3]],
    ["collection name", { query: "stator" }, [3]],
    ["owner name", { query: "cop" }, [12]],
    ["members only", { onlySelected: true }, [7]],
    ["unassigned", { coverage: "unassigned" as const }, [3, 7]],
    ["current material", { coverage: "current" as const, materialId: "cu" }, [12]],
    ["other materials", { coverage: "other" as const, materialId: "fe" }, [12]],
  ])("by %s", (_, filter, tags) => {
    const rows = [row(3, { collections: ["Stator"], owner: null }), row(7, { selected: true, owner: null }), row(12, { owner: { id: "cu", name: "Copper" } })];
    expect(filterRows(rows, { query: "", kindWord: "Volume", onlySelected: false, coverage: "all", ...filter }).map((r) => r.tag)).toEqual(tags);
  });

  test("one row per region tag, in tag order", () => {
    const store = readyStore(0, 0);
    store.mesh.meshBindingStatus!.binding!.entries = [
      { entity_level: "domain", physical_tag: 2, solver_tag: 5 },
      { entity_level: "domain", physical_tag: 1, solver_tag: 4 },
      { entity_level: "domain", physical_tag: 2, solver_tag: 6 },
    ];
    store.viewport.viewportInteraction.setSelectionFilter("volume");
    expect(regionRows(store).map((r) => [r.tag, r.groupKey])).toEqual([
      [1, "domain:4"],
      [2, "domain:5"],
    ]);
  });
});

describe("the collections manager", () => {
  const plates = { id: "r1", name: "Plates", entity_level: "boundary", region_tags: [2, 3], status: "ok" };
  const coils = { id: "r2", name: "Coils", entity_level: "domain", region_tags: [2], status: "ok" };
  function manager(params: Json = {}, regions: Json[] = [plates, coils]) {
    const store = readyStore(2, 6, params, regions);
    store.mesh.setMeshRegionTab("collections");
    return store;
  }
  const open = (name: string) => fireEvent.click(within(screen.getByTestId("mesh-region-collection-rows")).getByText(name));

  test("a new collection: of a kind the binding has, empty, or from the visible selection of the scope being picked", () => {
    const store = manager();
    const id = store.addAssignment("boundary")!;
    act(() => void store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" }));
    show(store);
    const kind = screen.getByRole("combobox", { name: "新集合类型" }) as HTMLSelectElement;
    expect([[...kind.options].map((o) => o.textContent), kind.value]).toEqual([["体", "面"], "boundary"]);
    // Without a visible selection the current one cannot be saved.
    expect((screen.getByRole("button", { name: "保存当前选择" }) as HTMLButtonElement).disabled).toBe(true);
    act(() => {
      store.applyMeshPick([2, 5], true);
      store.hideMeshRegions(["bc:202"]);
    });
    fireEvent.click(screen.getByRole("button", { name: "保存当前选择" }));
    expect([store.mesh.meshRegionDraft?.level, store.mesh.meshRegionDraft?.tags, store.mesh.meshRegionDraft?.mode]).toEqual(["boundary", [5], "members"]);
    act(() => store.cancelMeshRegionEdit());
    fireEvent.change(screen.getByRole("combobox", { name: "新集合类型" }), { target: { value: "domain" } });
    fireEvent.click(screen.getByRole("button", { name: "新建集合" }));
    expect([store.mesh.meshRegionDraft?.level, store.mesh.meshRegionDraft?.tags, store.mesh.meshRegionDraft?.name]).toEqual(["domain", [], ""]);
    expect(screen.getByTestId("mesh-region-draft").textContent).toContain("体 · 0 个成员");
  });

  test("the search finds collections by name; an opened one hides and shows its regions and starts its rename or member edit", () => {
    const store = manager();
    store.viewport.viewportInteraction.setSelectionFilter("volume");
    show(store);
    fireEvent.change(screen.getByRole("searchbox", { name: "搜索集合名称" }), { target: { value: "pla" } });
    expect(within(screen.getByTestId("mesh-region-collection-rows")).getAllByRole("button").map((b) => b.textContent)).toEqual(["Plates面 · 2"]);
    open("Plates");
    const opened = screen.getByTestId("mesh-region-collection-open");
    expect((within(opened).getByRole("button", { name: "显示" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(opened).getByRole("button", { name: "隐藏" }));
    expect([...store.viewport.viewportInteraction.hiddenGroups].sort()).toEqual(["bc:202", "bc:203"]);
    fireEvent.click(within(opened).getByRole("button", { name: "显示" }));
    expect(store.viewport.viewportInteraction.hiddenGroups).toEqual([]);
    // Browsing the volumes, the faces' collection cannot be located; browsing the faces, it frames its shown regions.
    expect((within(opened).getByRole("button", { name: "定位" }) as HTMLButtonElement).title).toBe("进入成员编辑后可定位此类型");
    act(() => {
      store.viewport.viewportInteraction.setSelectionFilter("face");
      store.hideMeshRegions(["bc:202"]);
    });
    fireEvent.click(within(opened).getByRole("button", { name: "定位" }));
    expect([store.viewport.meshRegionFocus?.level, store.viewport.meshRegionFocus?.tags]).toEqual(["boundary", [3]]);
    fireEvent.click(within(opened).getByRole("button", { name: "改名" }));
    expect([store.mesh.meshRegionDraft?.id, store.mesh.meshRegionDraft?.mode, store.mesh.meshRegionDraft?.name]).toEqual(["r1", "rename", "Plates"]);
    // Back from the edit, the collection is still open.
    act(() => store.cancelMeshRegionEdit());
    fireEvent.click(screen.getByRole("button", { name: "编辑成员" }));
    expect([store.mesh.meshRegionDraft?.mode, store.mesh.meshRegionDraft?.tags]).toEqual(["members", [2, 3]]);
  });

  test("the opened collection previews its visible regions until it is ended, closed or another is opened", () => {
    const store = manager();
    const id = store.addAssignment("boundary")!;
    act(() => {
      store.record.selectedItemId = `assignment-${id}`;
      store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" });
      store.hideMeshRegions(["bc:202"]);
    });
    show(store);
    open("Plates");
    fireEvent.click(screen.getByRole("button", { name: "预览集合" }));
    expect(store.viewport.meshNamedRegionPreview).toMatchObject({ regionId: "r1", level: "boundary", tags: [3] });
    expect(store.viewport.viewportPickSession?.active).toBe(false);
    expect(screen.getByTestId("mesh-region-collection-open").textContent).toContain("网格区域：3。预览不会改变赋值。");
    fireEvent.click(screen.getByRole("button", { name: "结束集合预览" }));
    expect(store.viewport.meshNamedRegionPreview).toBeNull();
    for (const leave of [() => open("Plates"), () => open("Coils")]) {
      if (!screen.queryByTestId("mesh-region-collection-open")) open("Plates");
      fireEvent.click(screen.getByRole("button", { name: "预览集合" }));
      expect(store.viewport.meshNamedRegionPreview?.regionId).toBe("r1");
      leave();
      expect(store.viewport.meshNamedRegionPreview).toBeNull();
    }
  });

  test("the opened collection adds to or replaces the scope being picked at its level, and says so at another", () => {
    const store = manager();
    const id = store.addAssignment("boundary")!;
    act(() => {
      store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" });
      store.applyMeshPick([1, 6], true);
      store.hideMeshRegions(["bc:206"]);
    });
    show(store);
    open("Plates");
    fireEvent.click(screen.getByRole("button", { name: "添加到当前范围" }));
    expect(store.findAssignment("boundary", id).scope).toEqual(direct(1, 2, 3, 6));
    act(() => store.applyMeshPick([2, 3], false));
    // Replacing keeps the hidden member.
    fireEvent.click(screen.getByRole("button", { name: "替换当前范围" }));
    expect(store.findAssignment("boundary", id).scope).toEqual(direct(2, 3, 6));
    open("Coils");
    expect(screen.getByText("当前范围类型不同，可编辑此集合；采用前请切换到对应类型的范围。")).toBeTruthy();
  });

  test("for a material the opened collection assigns its domains, asking first when another material holds some", () => {
    const store = manager({ assignments: { materials: [{ id: "a1", material_id: "iron", scope: direct(2) }], boundaries: [] } });
    act(() => {
      store.record.selectedItemId = "material:air";
      store.setViewportPickTarget({ kind: "material", materialId: "air", entityLevel: "domain" });
    });
    show(store);
    open("Coils");
    fireEvent.click(screen.getByRole("button", { name: "分配给当前材料" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain("所选区域已分配给 Iron，是否改为当前材料？");
    fireEvent.click(within(dialog).getByRole("button", { name: "分配给当前材料" }));
    expect(materialOwnersOf(store)).toEqual([[2, "air"]]);
  });

  test("a scope's collection block saves the scope's visible members as a new collection, not an empty or stale scope", () => {
    const store = manager();
    const block = (scope: Json, stale = false) =>
      render(
        <ProjectDetailProvider value={store}>
          <CollectionReuse level="boundary" scope={scope} stale={stale} onAdopt={() => {}} />
        </ProjectDetailProvider>,
      );
    const save = () => screen.getByTestId("save-as-collection") as HTMLButtonElement;
    let shown = block(direct());
    expect([save().disabled, save().title]).toEqual([true, "请先选择区域"]);
    shown.unmount();
    shown = block(direct(4), true);
    expect([save().disabled, save().title]).toEqual([true, "范围属于旧网格，请先重新选择"]);
    shown.unmount();
    block(direct(4, 1));
    fireEvent.click(save());
    expect([store.mesh.meshRegionDraft?.level, store.mesh.meshRegionDraft?.tags, store.mesh.meshRegionDraft?.name]).toEqual(["boundary", [1, 4], ""]);
  });
});
