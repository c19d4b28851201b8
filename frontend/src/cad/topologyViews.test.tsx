import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { runInAction } from "mobx";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { findNode } from "../authoring/projectTree";
import { translate } from "../i18n/translate";
import { appStore } from "../stores/appStore";
import { ProjectDetailStore } from "../stores/projectDetailStore";
import { ProjectDetailProvider } from "../views/projectDetailContext";
import { readinessRows } from "./GeometrySourceView";
import { NamedRegionEditor, NamedRegionList, SimulationGeometryView, TopologyGroupView } from "./TopologyViews";

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
let info: Record<string, unknown>;
let saves: any[];
let urls: string[];

beforeEach(() => {
  appStore.ui.setLanguage("en");
  saves = [];
  urls = [];
  info = { generated_from: "plate.brep", geometry_generation_id: "g2", entities: { points: [1, 2, 3, 4], curves: [1, 2, 3, 4, 5], faces: [3, 4], volumes: [] }, topology: { face_volumes: {} } };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      urls.push(`${init.method ?? "GET"} ${url}`);
      if (url.includes("/geometry-info")) return new Response(JSON.stringify(info));
      if (url.includes("/geometry-preparation")) return new Response(JSON.stringify({ stage: "waiting" }));
      if (url.endsWith("/authoring") && init.method === "PUT") {
        saves.push(JSON.parse(String(init.body)));
        return new Response(JSON.stringify({ authoring_version: `v${saves.length}`, edit_version: `v${saves.length}` }));
      }
      return new Response(JSON.stringify({ error: "not found" }), { status: 404 });
    }),
  );
});

afterEach(() => {
  appStore.ui.setLanguage("zh");
  vi.unstubAllGlobals();
});

/** A 2-D mesh-bound study of a plate whose catalog is bound to `bound` ("" when unbound). */
function plateStore(bound = "", items: any[] = []): ProjectDetailStore {
  const store = new ProjectDetailStore("p1", en);
  runInAction(() => {
    store.record.simulations = [{ simulation_id: "s1", name: "plate", dimension: 2, geometry: { geometry_id: "geo-1", generation: "g2", source_name: "plate.brep" } }];
    store.record.activeSimulationId = "s1";
    store.authoring.params = { mode: "mesh_bound", model: { dimension: 2, problem_type: "es", unit: "m" } };
    store.authoring.authoringVersion = "v0";
    store.authoring.selectionCatalog = { schema_version: 1, geometry_generation_id: bound, model_dimension: 2, items };
    store.record.geometryLibrary = { active_id: "geo-1", items: [{ id: "geo-1", name: "Plate", source_name: "plate.brep", generation: "g3" }] };
  });
  return store;
}

const show = (store: ProjectDetailStore, ui: React.ReactNode) => render(<ProjectDetailProvider value={store}>{ui}</ProjectDetailProvider>);

describe("topology inventory and named regions", () => {
  test("a ready preparation binds the unbound catalog; a face's region is named after it and listed as its user; the tree shows the levels and regions", async () => {
    const store = plateStore();
    show(store, <TopologyGroupView store={store} level="domain" />);
    await screen.findByTestId("topology-entity-4");
    expect(store.authoring.selectionCatalog).toMatchObject({ geometry_generation_id: "g2", model_dimension: 2 });
    expect(screen.getByText("Topology face inventory")).toBeTruthy();
    fireEvent.click(within(screen.getByTestId("topology-entity-4")).getByRole("button", { name: "Create region" }));
    expect(store.authoring.selectionCatalog.items).toEqual([{ id: "selection-1", name: "Topology face #4", entity_level: "domain", members: [{ source_tag: 4 }] }]);
    expect(within(screen.getByTestId("topology-entity-4")).getByText("Used by: Topology face #4")).toBeTruthy();
    expect(within(screen.getByTestId("topology-entity-3")).getByText("Not in any region")).toBeTruthy();
    fireEvent.click(screen.getByTestId("topology-create-all"));
    expect(store.authoring.selectionCatalog.items[1]).toMatchObject({ name: "All Topology faces", members: [{ source_tag: 3 }, { source_tag: 4 }] });
    expect(within(screen.getByTestId("topology-entity-4")).getByText("Used by: Topology face #4、All Topology faces")).toBeTruthy();
    const geometry = findNode(store.record.treeData, "simulation-geometry");
    expect(geometry?.children?.map((n) => n.id)).toEqual(["topology", "selections"]);
    expect(findNode(store.record.treeData, "topology")?.children?.map((n) => [n.id, n.data?.entityCount])).toEqual([["topology-domain", 2], ["topology-boundary", 5]]);
    expect(findNode(store.record.treeData, "selection-selection-2")?.label).toBe("All Topology faces");
    await waitFor(() => expect(saves.at(-1)?.selections?.items).toHaveLength(2));
  });

  test("a catalog of an older generation is stale: no region can be created and the editor's members are locked", async () => {
    const store = plateStore("g1", [{ id: "selection-1", name: "Core", entity_level: "domain", members: [{ source_tag: 3 }] }]);
    const list = show(store, <NamedRegionList store={store} />);
    await waitFor(() => expect(store.mesh.simulationGeometryPreview?.state).toBe("ready"));
    expect(screen.getByTestId("region-state").textContent).toBe("Region source out of date");
    for (const level of ["domain", "boundary", "edge"]) expect((screen.getByTestId(`create-region-${level}`) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTestId("create-region-point")).toBeNull();
    expect(screen.getByText("Domain face · 1 CAD members")).toBeTruthy();
    list.unmount();
    show(store, <NamedRegionEditor store={store} selectionId="selection-1" />);
    expect(screen.getByTestId("region-editor-status").textContent).toBe("The region source is out of date: adopt the right geometry source and choose again.");
    expect((within(screen.getByTestId("region-members")).getByTestId("scope-edit-button") as HTMLButtonElement).disabled).toBe(true);
    // Renaming stays allowed.
    fireEvent.change(screen.getByTestId("region-name"), { target: { value: "Iron" } });
    fireEvent.blur(screen.getByTestId("region-name"));
    expect(store.authoring.selectionCatalog.items[0].name).toBe("Iron");
  });

  test("the region list searches by name; a failed preparation offers a forced retry", async () => {
    info = { generated_from: "other.brep", geometry_generation_id: "g2" };
    const store = plateStore("g2", [
      { id: "selection-1", name: "Left Coil", entity_level: "domain", members: [] },
      { id: "selection-2", name: "Shield", entity_level: "boundary", members: [] },
    ]);
    show(store, <NamedRegionList store={store} />);
    await screen.findByText("Geometry preview does not match the simulation source.");
    fireEvent.change(screen.getByLabelText("Search named regions"), { target: { value: "  coil " } });
    expect(within(screen.getByTestId("named-regions")).getAllByRole("button", { name: /Coil|Shield/ }).map((b) => b.dataset.testid)).toEqual(["named-region-selection-1"]);
    fireEvent.change(screen.getByLabelText("Search named regions"), { target: { value: "rotor" } });
    expect(screen.getByText(en("projectDetail.authored.topology.noSearchResults"))).toBeTruthy();
    info = { generated_from: "plate.brep", geometry_generation_id: "g2", entities: { faces: [3], curves: [1] } };
    fireEvent.click(screen.getByRole("button", { name: "Prepare the geometry again" }));
    await waitFor(() => expect(screen.getByTestId("region-state").textContent).toBe("Geometry regions editable"));
    expect((screen.getByTestId("create-region-domain") as HTMLButtonElement).disabled).toBe(false);
  });

  test("switching a region's entity type asks first when it has members and clears them", async () => {
    const store = plateStore("g2", [{ id: "selection-1", name: "Core", entity_level: "domain", members: [{ source_tag: 3 }, { source_tag: 4 }] }]);
    show(store, <NamedRegionEditor store={store} selectionId="selection-1" />);
    await waitFor(() => expect(screen.queryByTestId("region-editor-status")).toBeNull());
    const members = screen.getByTestId("region-members");
    fireEvent.click(within(members).getByRole("radio", { name: en("projectDetail.properties.entityDimEdge") }));
    expect(await screen.findByText("This list has 2 entities. Switching type clears them and cannot be undone.")).toBeTruthy();
    expect(store.authoring.selectionCatalog.items[0].entity_level).toBe("domain");
    fireEvent.click(screen.getByRole("button", { name: en("projectDetail.properties.switchEntityTypeAction") }));
    expect(store.authoring.selectionCatalog.items[0]).toMatchObject({ entity_level: "boundary", members: [] });
    // An empty region switches at once.
    fireEvent.click(within(members).getByRole("radio", { name: en("projectDetail.properties.entityDimPoint") }));
    expect(store.authoring.selectionCatalog.items[0].entity_level).toBe("edge");
    expect(screen.getByText("Edge point · selection-1")).toBeTruthy();
  });
});

describe("simulation geometry view", () => {
  test("the simulation's and the library's generations, a newer one announced", async () => {
    const store = plateStore("g2");
    show(store, <SimulationGeometryView store={store} />);
    // The assembly is asked for at once; its failure (no route here) is shown with a retry.
    await screen.findByRole("button", { name: en("common.retry") });
    expect(urls.some((u) => u.includes("/cad-assembly"))).toBe(true);
    expect(screen.getByText("Current geometry version: g2")).toBeTruthy();
    expect(screen.getByText("Latest geometry version: g3")).toBeTruthy();
    expect(screen.getByTestId("geometry-update-available")).toBeTruthy();
    act(() => {
      store.record.geometryLibrary.items[0].generation = "g2";
      store.record.geometryLibrary = { ...store.record.geometryLibrary };
    });
    expect(screen.getByText(en("projectDetail.workspace.geometryUpToDate"))).toBeTruthy();
    expect((screen.getByTestId("update-geometry-model") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("geometry readiness", () => {
  test("display and picking from the assembly states, assignment ready only for a CAD-bound mesh of the current geometry", () => {
    const store = plateStore("g2");
    const rows = () => readinessRows(store).map((r) => [r.key, r.state, r.action]);
    expect(rows()).toEqual([
      ["geometry.display", "geometry.notPrepared", "common.retry"],
      ["geometry.topology", "geometry.notPrepared", "geometry.prepare"],
      ["geometry.assignment", "geometry.needsMesh", null],
    ]);
    runInAction(() => {
      store.cad.cadAssembly = { view_id: "v", state: { display: "ready", assembly: "processing" } };
      store.mesh.meshBindingStatus = { status: "ready", mode: "cad_bound", binding: null };
      store.mesh.projectAssets = { mesh: { active: "m1", generations: [{ id: "m1", parent_geometry: "g2" }] } } as any;
    });
    expect(rows()).toEqual([
      ["geometry.display", "geometry.ready", null],
      ["geometry.topology", "geometry.preparing", null],
      ["geometry.assignment", "geometry.ready", null],
    ]);
    runInAction(() => {
      store.cad.cadAssemblyError = "HTTP 500";
      store.mesh.projectAssets = { mesh: { active: "m1", generations: [{ id: "m1", parent_geometry: "g1" }] } } as any;
    });
    expect(rows().slice(1)).toEqual([
      ["geometry.topology", "geometry.failed", "geometry.prepare"],
      ["geometry.assignment", "geometry.needsMesh", null],
    ]);
  });
});
