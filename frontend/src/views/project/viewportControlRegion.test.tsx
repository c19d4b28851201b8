import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { appStore } from "../../stores/appStore";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { assignStoreFields } from "../../stores/storeFields";
import { ProjectDetailProvider } from "../projectDetailContext";
import { ProjectViewportFrame } from "./ProjectViewportFrame";
import ViewportControlRegion, { controlPanelHeight, topologyControlItem } from "./ViewportControlRegion";

afterEach(() => {
  appStore.ui.setLanguage("zh");
  vi.unstubAllGlobals();
});

const ASSEMBLY = { view_id: "v1", state: { assembly: "ready", display: "ready" }, root_node_ids: ["doc"], nodes: { doc: { id: "doc", kind: "document", name: "Box", children: [] } } };
const GENERATION = { id: "m-1", preview_result_file: "mesh_result.vtk", files: [{ name: "mesh_result.vtk", sha256: "abc" }] };

/** A simulation with a calculation mesh preview; `fields` on top. */
function meshStore(fields: Record<string, unknown> = {}): ProjectDetailStore {
  const s = new ProjectDetailStore("p1");
  act(() => assignStoreFields(s, { activeSimulationId: "s1", projectAssets: { mesh: { active: "m-1", generations: [GENERATION] } }, ...fields }));
  return s;
}

describe("the topology control of the mesh viewport", () => {
  test.each([
    ["a mesh with the project's CAD structure", { cadAssembly: ASSEMBLY }, "enabled"],
    ["a mesh without a CAD structure", {}, "enabled"],
    ["a result file", { cadAssembly: ASSEMBLY, testVtkPath: "/tmp/a.vtp" }, "hidden"],
  ])("%s: %s, the mesh-region list", (_, fields, state) => expect(topologyControlItem(meshStore(fields))).toMatchObject({ state, kind: "mesh-regions" }));

  test("the panel height keeps clear of the frame's chrome, and of a colour legend", () => {
    expect([controlPanelHeight(900, false), controlPanelHeight(300, false), controlPanelHeight(900, true), controlPanelHeight(300, true)]).toEqual([636, 160, 258, 80]);
  });

  test("the toggle opens the mesh-region list over the mesh and closes it; an unsaved mesh-region draft keeps it as it is; it closes when the control goes", () => {
    appStore.ui.setLanguage("en");
    vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify(ASSEMBLY))));
    const s = meshStore({ cadAssembly: ASSEMBLY });
    render(
      <ProjectDetailProvider value={s}>
        <ProjectViewportFrame>
          <ViewportControlRegion store={s} />
        </ProjectViewportFrame>
      </ProjectDetailProvider>,
    );
    const toggle = screen.getByTestId("viewport-control-topology");
    expect(screen.queryByTestId("viewport-control-panel")).toBeNull();
    fireEvent.click(toggle);
    const panel = screen.getByTestId("viewport-control-panel");
    expect(panel.dataset.kind).toBe("mesh-regions");
    expect(panel.textContent).toContain("Mesh regions");
    // The English panel shows no Chinese (nor any other CJK) text.
    expect(panel.textContent).not.toMatch(/[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef]/u);
    expect(screen.getByTestId("mesh-region-list").dataset.state).toBe("no-mapping");
    expect(screen.queryByTestId("cad-structure-panel")).toBeNull();
    act(() => void (s.mesh.meshRegionDraft = { name: "set" }));
    fireEvent.click(screen.getByRole("button", { name: "Close Mesh regions" }));
    expect(screen.getByTestId("viewport-control-panel")).toBeTruthy();
    act(() => void (s.mesh.meshRegionDraft = null));
    fireEvent.click(toggle);
    expect(screen.queryByTestId("viewport-control-panel")).toBeNull();
    fireEvent.click(toggle);
    act(() => void (s.viewport.testVtkPath = "/tmp/a.vtp"));
    expect(screen.queryByTestId("viewport-control-topology")).toBeNull();
    act(() => void (s.viewport.testVtkPath = null));
    expect(screen.queryByTestId("viewport-control-panel")).toBeNull();
  });

  test("a request for the mesh-region panel opens the control on its tab, also for a new collection edit; a request while the control is hidden opens nothing", () => {
    vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
    const binding = { mesh_generation_id: "m-1", model_dimension: 3, entries: [{ entity_level: "boundary", physical_tag: 1, solver_tag: 21 }] };
    const s = meshStore({ meshBindingStatus: { status: "ready", binding }, params: { model: { dimension: 3, problem_type: "es" }, assignments: {} }, simulations: [{ simulation_id: "s1" }] });
    render(
      <ProjectDetailProvider value={s}>
        <ProjectViewportFrame>
          <ViewportControlRegion store={s} />
        </ProjectViewportFrame>
      </ProjectDetailProvider>,
    );
    expect(screen.queryByTestId("viewport-control-panel")).toBeNull();
    act(() => s.requestMeshRegionPanel("collections"));
    expect(screen.getByTestId("mesh-region-list").dataset.tab).toBe("collections");
    // A second request keeps it open.
    act(() => s.requestMeshRegionPanel("entities"));
    expect(screen.getByTestId("mesh-region-list").dataset.tab).toBe("entities");
    fireEvent.click(screen.getByTestId("viewport-control-topology"));
    expect(screen.queryByTestId("viewport-control-panel")).toBeNull();
    // Beginning a collection edit asks for its tab; the draft then holds the panel open.
    act(() => void s.beginMeshRegionEdit({ name: "Plates", level: "boundary", tags: [] }, "members", "mesh"));
    expect(screen.getByTestId("mesh-region-draft")).toBeTruthy();
    act(() => s.cancelMeshRegionEdit());
    fireEvent.click(screen.getByTestId("viewport-control-topology"));
    act(() => void (s.viewport.testVtkPath = "/tmp/a.vtp"));
    act(() => s.requestMeshRegionPanel());
    act(() => void (s.viewport.testVtkPath = null));
    expect(screen.queryByTestId("viewport-control-panel")).toBeNull();
  });
});
