import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { runInAction } from "mobx";
import { afterEach, describe, expect, test } from "vitest";
import { appStore } from "../../stores/appStore";
import { CadEditorStore } from "./CadEditorStore";
import { entityListNotes } from "./entityNotes";
import { EntityList } from "./GeometryEditorWorkspace";

const tri = (id: number) => ({ id, positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], indices: [0, 1, 2] });
const bare = (id: number) => ({ id, positions: [], indices: [] });
const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0];

afterEach(() => {
  cleanup();
  appStore.ui.setLanguage("zh");
});

describe("the entity list's notes", () => {
  test.each([
    ["no model", null, [], 0],
    ["plain bodies: faces with an empty or missing index list count", { bodies: [{ id: "a", faces: [tri(1), bare(2), { id: 3 }] }, { id: "b", faces: [tri(1)] }] }, [], 2],
    [
      "instances count their shared geometry's faces once each; references are listed by name",
      {
        geometries: [{ id: "1", faces: [tri(1), bare(2), bare(3)], edges: [] }],
        bodies: [{ id: "p", geometry: "1", matrix: identity }, { id: "q", geometry: "1", matrix: identity }],
        references: [{ name: "Reference 1" }, { name: "guide wire" }],
      },
      ["Reference 1", "guide wire"],
      4,
    ],
    ["geometries keyed by id", { geometries: { "7": { faces: [bare(1)] } }, bodies: [{ id: "p", geometry: "7", matrix: identity }] }, [], 1],
  ])("%s", (_name, model, references, untriangulated) => {
    expect(entityListNotes(model as any)).toEqual({ references, untriangulated });
  });
});

describe("the entity list", () => {
  const editorWith = (preview: Record<string, unknown>) => {
    const store = new CadEditorStore(() => "p1", async () => {});
    runInAction(() => {
      store.document = { version: 1, geometry_id: "g", history: [[]], cursor: 0, regions: [], source_name: "plate.brep" };
      store.preview = preview;
      store.sceneKey = "p1:1:1";
    });
    return store;
  };
  const model = {
    bodies: [
      { id: "a", name: "plate", faces: [tri(2), bare(1)], edges: [{ id: 4, points: [] }, { id: 1, points: [] }] },
      { id: "b", name: "pin", faces: [tri(1)], edges: [] },
    ],
    references: [{ name: "Reference 1" }, { name: "axis line" }, { name: "Reference 3" }],
  };
  const names = new Map([["a", "plate"], ["b", "pin"]]);

  test.each([
    ["zh", "3 个无面参考节点已保留。", "1 个面没有显示三角片，已保留拓扑，可通过几何检查定位。"],
    ["en", "3 reference nodes without faces kept.", "1 face without shown triangles; the topology is kept, and the geometry check finds it."],
    ["fr", "3 nœuds de référence sans face conservés.", "1 face sans triangles affichés ; la topologie est conservée, le contrôle de la géométrie la retrouve."],
  ] as const)("the notes show in the interface language (%s), with the counts and the reference names as tooltip", (language, referencesText, untriangulatedText) => {
    appStore.ui.setLanguage(language);
    const editor = editorWith(model);
    render(<EntityList editor={editor} model={model.bodies} names={names} controller={{ current: null }} />);
    const references = screen.getByTestId("cad-reference-note");
    expect(references.textContent).toBe(referencesText);
    expect(references.getAttribute("title")).toBe("Reference 1\naxis line\nReference 3");
    expect(screen.getByTestId("cad-untriangulated-note").textContent).toBe(untriangulatedText);
    editor.dispose();
  });

  test("without references or bare faces there are no notes; a selected edge opens its body and group, sorted by id, and is marked", async () => {
    appStore.ui.setLanguage("en");
    const clean = { bodies: [{ ...model.bodies[0], faces: [tri(2)] }, model.bodies[1]] };
    const editor = editorWith(clean);
    render(<EntityList editor={editor} model={clean.bodies} names={names} controller={{ current: null }} />);
    expect(screen.queryByTestId("cad-reference-note")).toBeNull();
    expect(screen.queryByTestId("cad-untriangulated-note")).toBeNull();
    expect(screen.queryByText("Edges (2)")).toBeNull();
    await act(async () => runInAction(() => (editor.selection = { sceneKey: "p1:1:1", bodyId: "a", kind: "edge", entityId: 4 })));
    const list = screen.getByTestId("cad-entity-list");
    const edges = within(list).getAllByRole("button", { name: /^Edge \d$/ });
    expect(edges.map((e) => [e.textContent, e.getAttribute("data-selected")])).toEqual([["Edge 1", "false"], ["Edge 4", "true"]]);
    // Clicking another edge selects it through the editor.
    await act(async () => fireEvent.click(edges[0]));
    expect(editor.selection).toEqual({ sceneKey: "p1:1:1", bodyId: "a", kind: "edge", entityId: 1 });
    editor.dispose();
  });
});
