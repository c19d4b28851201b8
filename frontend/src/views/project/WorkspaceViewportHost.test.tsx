import { act, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { appStore } from "../../stores/appStore";
import { cadGeometryPreviewUrl } from "../../stores/cadAssemblyOps";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { assignStoreFields } from "../../stores/storeFields";
import { ProjectDetailProvider } from "../projectDetailContext";
import { WorkspaceViewportHost, viewportChoice } from "./WorkspaceViewportHost";

afterEach(() => appStore.ui.setLanguage("zh"));

// The CAD geometry view (three.js) stands in as a component that logs its mount.
const mounts = vi.hoisted(() => [] as string[]);
vi.mock("../../cad/CadGeometryView", () => ({
  default: function CadGeometryView() {
    useEffect(() => void mounts.push("viewport"), []);
    return <div data-testid="cad-geometry-view" />;
  },
}));

function store(fields: Record<string, unknown> = {}): ProjectDetailStore {
  const s = new ProjectDetailStore("p1");
  act(() => assignStoreFields(s, fields));
  return s;
}

describe("the viewport choice", () => {
  test("without a simulation: the empty viewport's notice, no retry", () => {
    appStore.ui.setLanguage("en");
    render(
      <ProjectDetailProvider value={store()}>
        <WorkspaceViewportHost />
      </ProjectDetailProvider>,
    );
    expect(screen.getByTestId("viewport-area").dataset.viewport).toBe("mesh-notice");
    expect(screen.getByText("No calculation mesh selected")).toBeTruthy();
    expect(screen.queryByTestId("mesh-notice-retry")).toBeNull();
    expect(screen.getByRole("button", { name: "Upload mesh" })).toBeTruthy();
  });

  test("mesh generations but none bound: unavailable, with a retry and 'Select mesh'", () => {
    appStore.ui.setLanguage("en");
    const s = store({ activeSimulationId: "s1", projectAssets: { mesh: { active: "m-1", generations: [{ id: "m-1" }] } } });
    render(
      <ProjectDetailProvider value={s}>
        <WorkspaceViewportHost />
      </ProjectDetailProvider>,
    );
    expect(screen.getByText("Calculation mesh unavailable")).toBeTruthy();
    expect(screen.getByTestId("mesh-notice-retry")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Select mesh" })).toBeTruthy();
  });

  test("an empty project's geometry view shows the empty state, not a load that never ends", () => {
    appStore.ui.setLanguage("en");
    const tree = [{ id: "simulation-geometry", label: "Geometry model", type: "simulation_geometry", selectable: true }];
    const empty = store({ geometryLibrary: { version: 1, active_id: null, items: [] }, treeData: tree, selectedItemId: "simulation-geometry" });
    act(() => void (empty.mesh.projectAssets = { geometry: empty.record.geometryLibrary, mesh: null }));
    const { unmount } = render(
      <ProjectDetailProvider value={empty}>
        <WorkspaceViewportHost />
      </ProjectDetailProvider>,
    );
    expect(screen.getByTestId("viewport-geometry-placeholder").textContent).toBe("Add or import geometry to create a simulation from it.");
    unmount();
    // With a geometry in the library, its load is awaited.
    const held = store({ geometryLibrary: { active_id: "g1", items: [{ id: "g1", original_name: "part.msh", generation: "gen-1" }] }, treeData: tree, selectedItemId: "simulation-geometry" });
    render(
      <ProjectDetailProvider value={held}>
        <WorkspaceViewportHost />
      </ProjectDetailProvider>,
    );
    expect(screen.getByTestId("viewport-geometry-placeholder").textContent).toBe("Loading this simulation’s geometry…");
  });

  test("a result job, a test file or geometry items pick their viewport", () => {
    expect(viewportChoice(store({ activeResultJobId: "j1", viewportMode: "scalar_result" }))).toBe("result");
    expect(viewportChoice(store({ testVtkPath: "/tmp/a.vtp" }))).toBe("result");
    const geometry = store({ treeData: [{ id: "simulation-geometry", label: "Geometry model", type: "simulation_geometry", selectable: true }], selectedItemId: "simulation-geometry" });
    expect(viewportChoice(geometry)).toBe("geometry-placeholder");
    geometry.cad.cadAssembly = { view_id: "v1", nodes: {}, root_node_ids: [] };
    expect(viewportChoice(geometry)).toBe("cad-assembly");
  });

  test("without an assembly view, a simulation geometry with a preview file is drawn by the CAD viewport from its preview", () => {
    const item = { id: "g1", original_name: "part.msh", generation: "gen-1", files: [{ name: "part.msh" }] };
    const s = store({
      activeSimulationId: "s1",
      treeData: [{ id: "simulation-geometry", label: "Geometry model", type: "simulation_geometry", selectable: true }],
      selectedItemId: "simulation-geometry",
      geometryLibrary: { active_id: "g1", items: [item] },
    });
    act(() => void (s.record.simulations = [{ simulation_id: "s1", geometry: { geometry_id: "g1", generation: "gen-1" } }] as never));
    expect(cadGeometryPreviewUrl(s)).toBeNull();
    expect(viewportChoice(s)).toBe("geometry-placeholder");
    act(() => void (s.record.geometryLibrary = { active_id: "g1", items: [{ ...item, files: [...item.files, { name: "refinement_preview.vtk" }] }] }));
    expect(cadGeometryPreviewUrl(s)).toMatch(/\/projects\/p1\/simulations\/s1\/geometry-preview\/gen-1\/files\/refinement_preview\.vtk\?format=vtp$/);
    expect(viewportChoice(s)).toBe("cad-assembly");
  });

  test("the mesh configuration picking refinement targets is geometry mode: the CAD assembly once loaded, the placeholder before", () => {
    const mesh = store({ activeSimulationId: "s1", treeData: [{ id: "mesh", label: "Mesh", type: "mesh", selectable: true }], selectedItemId: "mesh" });
    const refinement = { kind: "mesh-refinement", ownerItemId: "mesh", simulationId: "s1", geometryGenerationId: "g1", entityDimension: 2, availableIds: [1], selectedIds: [] };
    expect(viewportChoice(mesh)).toBe("mesh-notice");
    act(() => void (mesh.viewport.viewportPickSession = { target: refinement as never, active: true }));
    expect(viewportChoice(mesh)).toBe("geometry-placeholder");
    act(() => void (mesh.cad.cadAssembly = { view_id: "v1", nodes: {}, root_node_ids: [] }));
    expect(viewportChoice(mesh)).toBe("cad-assembly");
    act(() => void (mesh.viewport.viewportPickSession = null));
    expect(viewportChoice(mesh)).toBe("mesh-notice");
  });

  test("with its chunk loaded, the CAD geometry view mounts in the click's commit, before the host makes sure of the assembly", async () => {
    const s = store({
      geometryLibrary: { active_id: "g1", items: [{ id: "g1", original_name: "motor.step", generation: "gen-1" }] },
      cadAssembly: { view_id: "v1", nodes: {}, root_node_ids: [] },
      treeData: [{ id: "geometry-g1", label: "motor", type: "geometry", selectable: true }],
    });
    const fetches = vi.fn(async (_url: string, init: RequestInit = {}) => {
      mounts.push(`${init.method ?? "GET"} assembly`);
      return new Response(JSON.stringify(s.cad.cadAssembly), { status: 200 });
    });
    vi.stubGlobal("fetch", fetches);
    render(
      <ProjectDetailProvider value={s}>
        <WorkspaceViewportHost />
      </ProjectDetailProvider>,
    );
    // A CAD geometry in the library loads the chunk before anything shows it.
    await vi.dynamicImportSettled();
    await act(async () => {});
    act(() => void (s.record.selectedItemId = "geometry-g1"));
    expect(screen.getByTestId("cad-geometry-view")).toBeTruthy();
    expect(mounts).toEqual(["viewport", "POST assembly"]);
    expect(String(fetches.mock.calls[0][0])).toMatch(/\/projects\/p1\/cad-assembly$/);
    vi.unstubAllGlobals();
  });
});
