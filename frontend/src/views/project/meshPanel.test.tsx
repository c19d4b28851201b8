import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { runInAction } from "mobx";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { translate } from "../../i18n/translate";
import { appStore } from "../../stores/appStore";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { ProjectDetailProvider } from "../projectDetailContext";
import { MeshPanel } from "./MeshPanel";

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
let mesher: Record<string, unknown>;
let calls: { method: string; url: string }[];
let geometryInfo: () => Response;

beforeEach(() => {
  appStore.ui.setLanguage("en");
  calls = [];
  mesher = { ok: true, driver: "gmsh-file" };
  geometryInfo = () => new Response(JSON.stringify({ error: "not found" }), { status: 404 });
  vi.stubGlobal("fetch", vi.fn(async (url: string, init: RequestInit = {}) => {
    calls.push({ method: init.method ?? "GET", url });
    if (url.endsWith("/health")) return new Response(JSON.stringify({ status: "ok", deps: { mesher } }));
    if (url.includes("/geometry-info")) return geometryInfo();
    if (url.endsWith("/mesh_info.json")) return new Response(JSON.stringify({ n_points: 1234, n_cells: 5678, cell_types: ["tetrahedron"], file_name: "mesh.vtk" }));
    return new Response(JSON.stringify({ error: "not found" }), { status: 404 });
  }));
});

afterEach(() => {
  appStore.ui.setLanguage("zh");
  vi.unstubAllGlobals();
});

function meshStore(withGeometry = true): ProjectDetailStore {
  const store = new ProjectDetailStore("p1", en);
  store.record.simulations = [{ simulation_id: "s1", name: "box", dimension: 3, ...(withGeometry ? { geometry: { geometry_id: "geo-1", generation: "g2", source_name: "box.step" } } : {}) }];
  store.record.activeSimulationId = "s1";
  store.authoring.params = { model: { dimension: 3, problem_type: "es", unit: "m" } };
  store.mesh.projectAssets = {
    mesh: {
      active: "gen-1",
      generations: [
        { id: "gen-1", name: "Mesh 1", source_kind: "generated", parent_geometry: "g2", files: [{ name: "mesh.msh", size: 10 }, { name: "generated_mesh.msh", size: 5 }, { name: "r_preview.vtk", size: 5 }] },
        { id: "gen-0", generated_from: "old.step", source_kind: "generated", parent_geometry: "g1", files: [] },
      ],
    } as any,
  };
  return store;
}

const show = (store: ProjectDetailStore) =>
  render(
    <MemoryRouter>
      <ProjectDetailProvider value={store}>
        <MeshPanel />
      </ProjectDetailProvider>
    </MemoryRouter>,
  );

describe("the mesh panel", () => {
  test("a mesher that is not Gmsh disables generation with its reason", async () => {
    mesher = { ok: true, driver: "netgen-file" };
    show(meshStore());
    await screen.findByText(en("mesh.gmshRequired"));
    expect((screen.getByTestId("mesh-generate") as HTMLButtonElement).disabled).toBe(true);
  });

  test("without geometry the upload zone is open and generation needs geometry", async () => {
    show(meshStore(false));
    await waitFor(() => expect(screen.getByTestId("mesher-status").textContent).toContain("Gmsh"));
    expect(screen.getByTestId("mesh-drop-zone")).toBeTruthy();
    expect((screen.getByTestId("mesh-generate") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId("mesh-generate").title).toBe("Upload geometry first, or import a mesh file directly");
  });

  test("manual sizing needs a global size; entering one enables generation", async () => {
    const store = meshStore();
    show(store);
    await waitFor(() => expect((screen.getByTestId("mesh-generate") as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: en("mesh.sizing.manual") }));
    expect((screen.getByTestId("mesh-generate") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getAllByText(en("mesh.sizing.required")).length).toBeGreaterThan(0);
    act(() => store.mesh.setMeshGenerationGlobalSize(0.2));
    expect((screen.getByTestId("mesh-generate") as HTMLButtonElement).disabled).toBe(false);
  });

  test("distance refinements or a volume local size leave Default, Delaunay and HXT among the 3-D algorithms", async () => {
    const store = meshStore();
    show(store);
    const select = () => within(screen.getByTestId("mesh-advanced")).getByLabelText(en("projectDetail.properties.meshGenerationAlgorithm3d")) as HTMLSelectElement;
    const options = () => Array.from(select().options).map((o) => o.textContent);
    expect(options()).toEqual(["Default", "Delaunay", "Frontal", "MMG3D", "HXT"]);
    act(() => store.mesh.setMeshGenerationListText("localSizesText", JSON.stringify([{ entity_dim: 3, entity_ids: [1], size: 0.1 }])));
    expect(options()).toEqual(["Default", "Delaunay", "HXT"]);
    act(() => store.mesh.setMeshGenerationListText("localSizesText", ""));
    act(() => store.mesh.setMeshGenerationListText("distanceRefinementsText", JSON.stringify([{ entity_dim: 2, entity_ids: [1], size_min: 0.1, size_max: 1, dist_min: 0, dist_max: 1 }])));
    expect(options()).toEqual(["Default", "Delaunay", "HXT"]);
  });

  test("a CAD assembly seed shows its entity count; its size seeds local-size rows, and a non-positive entry removes them", async () => {
    const store = meshStore();
    show(store);
    await waitFor(() => expect(screen.getByTestId("mesher-status").textContent).toContain("Gmsh"));
    expect(screen.queryByTestId("mesh-cad-seed")).toBeNull();
    act(() => {
      store.cad.cadAssemblyMeshSeed = [{ entity_dim: 2, source_tag: 7 }, { entity_dim: 2, source_tag: 3 }, { entity_dim: 3, source_tag: 1 }];
    });
    const block = await screen.findByTestId("mesh-cad-seed");
    expect(block.textContent).toContain(en("projectDetail.properties.meshCadAssemblySeed", { count: 3 }));
    const input = within(screen.getByTestId("mesh-cad-seed-size")).getByRole("textbox") as HTMLInputElement;
    const enter = (text: string) => {
      fireEvent.change(input, { target: { value: text } });
      fireEvent.blur(input);
    };
    enter("0.05");
    expect(store.cad.cadAssemblyMeshSize).toBe(0.05);
    expect(JSON.parse(store.mesh.meshForm!.localSizesText)).toEqual([
      { entity_dim: 2, entity_ids: [3, 7], size: 0.05 },
      { entity_dim: 3, entity_ids: [1], size: 0.05 },
    ]);
    enter("-1");
    expect([store.cad.cadAssemblyMeshSize, store.mesh.meshForm!.localSizesText]).toEqual([null, ""]);
  });

  test("the active card: counts, provenance and only mesh-like files; another generation previews with its own card", async () => {
    const store = meshStore();
    show(store);
    const card = screen.getByTestId("mesh-active-card");
    await waitFor(() => expect(within(card).getByTestId("mesh-card-counts").textContent).toBe("1,234 nodes · 5,678 cells · Tetrahedra · Generated"));
    expect(within(card).getByText(en("geometry.meshCurrent"))).toBeTruthy();
    expect(within(card).getAllByRole("link").map((a) => a.textContent)).toEqual(["mesh.msh (10 B)"]);
    fireEvent.click(screen.getByText(/old\.step · gen-0/));
    const preview = await screen.findByTestId("mesh-preview-card");
    expect(within(preview).getByText(en("mesh.panel.previewOnly"))).toBeTruthy();
    // The older parent geometry generation gives no provenance line.
    expect(within(preview).queryByText(en("geometry.meshCurrent"))).toBeNull();
    expect(store.viewport.previewMeshGenerationId).toBe("gen-0");
    expect(screen.queryByTestId("mesh-footer")).toBeNull();
  });

  test("a failed generation shows its message, the overlap hint and retry", async () => {
    const store = meshStore();
    show(store);
    runInAction(() => {
      store.mesh.meshGenerationFailed = true;
      store.mesh.meshGenerationMessage = "Gmsh meshing failed: KOR_OVERLAPPING_VOLUMES 1 2";
    });
    const failed = await screen.findByTestId("mesh-generation-failed");
    expect(within(failed).getByText(en("mesh.prepare.overlap"))).toBeTruthy();
    expect(within(failed).getByText(/KOR_OVERLAPPING_VOLUMES 1 2/)).toBeTruthy();
  });
});

describe("the rule editor", () => {
  const presets = { coarse: { global_size: 0.2, min_size: 0, max_size: 0.2 }, standard: { global_size: 0.12, min_size: 0, max_size: 0.12 }, fine: { global_size: 0.075, min_size: 0, max_size: 0.075 } };
  const ref = (id: number) => ({ occurrence_path: [], definition_id: "box", entity_dim: 2, entity_id: id });
  const topology = {
    generated_from: "box.step",
    geometry_generation_id: "g2",
    authority: "occt",
    entities: { points: [1], curves: [1, 2], faces: [4, 5, 6], volumes: [1] },
    cad_references: { "2:4": ref(4), "2:5": ref(5), "2:6": ref(6) },
    mesh_size_presets: presets,
    named_regions: { items: [{ id: "r1", name: "Plates", entity_level: "boundary", members: [{ source_tag: 4 }, { source_tag: 6 }] }] },
  };

  test("a preparation the backend cannot do shows its error and leaves no rule to add", async () => {
    geometryInfo = () => new Response(JSON.stringify({ error: "not available in this build" }), { status: 501 });
    show(meshStore());
    expect((await screen.findByTestId("mesh-preparation-error")).textContent).toBe("not available in this build");
    expect(screen.getByText(en("mesh.prepare.failed"))).toBeTruthy();
    expect(screen.getByText(en("mesh.refine.needsTopology"))).toBeTruthy();
    expect((await screen.findByTestId("mesh-rule-add") as HTMLButtonElement).disabled).toBe(true);
  });

  test("a refinement picked from a named region is applied with its CAD references and listed as a card", async () => {
    geometryInfo = () => new Response(JSON.stringify(topology));
    const store = meshStore();
    runInAction(() => (store.record.selectedItemId = "mesh"));
    show(store);
    const add = await screen.findByTestId("mesh-rule-add");
    await waitFor(() => expect((add as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(add);
    const editor = screen.getByTestId("mesh-rule-editor");
    expect(within(editor).getByTestId("mesh-rule-status").textContent).toBe(en("mesh.refine.selectFirst"));
    expect((within(editor).getByTestId("mesh-rule-apply") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(editor).getByRole("combobox", { name: "Copy members from a named region" }), { target: { value: "r1" } });
    expect(store.viewport.viewportPickSession?.target).toMatchObject({ kind: "mesh-refinement", entityDimension: 2, selectedIds: [4, 6] });
    fireEvent.click(within(editor).getByRole("button", { name: en("mesh.refine.strong") }));
    fireEvent.click(within(editor).getByTestId("mesh-rule-apply"));
    const card = screen.getByTestId("mesh-rule-card");
    expect(card.textContent).toContain("Face · 4, 6");
    expect(card.textContent).toContain("Target size 0.015 m · Influence distance 0.24 m");
    expect(JSON.parse(store.mesh.meshForm!.distanceRefinementsText)).toEqual([
      { entity_dim: 2, entity_ids: [4, 6], size_min: 0.015, size_max: 0.12, dist_min: 0, dist_max: 0.24, sampling: 100, cad_generation: "g2", cad_entities: [ref(4), ref(6)] },
    ]);
    expect(store.mesh.meshForm!.extendFromBoundary).toBe(false);
    expect(store.viewport.viewportPickSession).toBeNull();
    expect(screen.getByText(en("mesh.panel.refinementCount", { count: 1 }))).toBeTruthy();
  });
});
