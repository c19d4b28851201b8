import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { CadStructurePanel, ROW_PX, WINDOW_ROWS } from "./CadStructurePanel";

/** A document of `n` parts named "P1".."Pn", each with one body. */
function assembly(n: number) {
  const nodes: Record<string, unknown> = {};
  const parts = Array.from({ length: n }, (_, i) => `p${i + 1}`);
  nodes.doc = { id: "doc", kind: "document", name: "Doc", children: parts };
  for (const p of parts) {
    nodes[p] = { id: p, kind: "part_instance", name: `P${p.slice(1)}`, parent_id: "doc", children: [`${p}b`] };
    nodes[`${p}b`] = { id: `${p}b`, kind: "body_instance", name: "Body 1", parent_id: p, children: [] };
  }
  return { view_id: "v", state: { assembly: "ready", display: "ready" }, root_node_ids: ["doc"], nodes };
}

function panel(n: number) {
  const store = new ProjectDetailStore("p1");
  act(() => void (store.cad.cadAssembly = assembly(n)));
  render(<CadStructurePanel store={store} placement="panel" />);
  return store;
}

const drawnParts = () => screen.queryAllByRole("treeitem").map((r) => r.dataset.testid!.slice("cad-node-".length)).filter((id) => id !== "doc");

describe("the structure panel's rows", () => {
  test("a tree of up to the window's size draws every row", () => {
    panel(WINDOW_ROWS - 1);
    expect(drawnParts()).toHaveLength(WINDOW_ROWS - 1);
  });

  test("a larger tree draws the rows of its scroll window, spaced to the whole height; scrolling and selecting bring others", () => {
    const store = panel(5000);
    const tree = screen.getByRole("tree");
    const heights = () => [...tree.children].map((c) => parseFloat((c as HTMLElement).style.height));
    // The document row and parts P1.. in their numeric order, with 20 rows' margin past the 800 px assumed before a scroll.
    expect(drawnParts().slice(0, 3)).toEqual(["p1", "p2", "p3"]);
    expect(drawnParts()).toHaveLength(800 / ROW_PX + 20 - 1);
    expect(heights().reduce((a, b) => a + b, 0)).toBe(5001 * ROW_PX);
    Object.defineProperty(tree, "clientHeight", { configurable: true, value: 400 });
    tree.scrollTop = 3000 * ROW_PX;
    fireEvent.scroll(tree);
    expect(drawnParts()[0]).toBe(`p${3000 - 20}`);
    expect(heights().reduce((a, b) => a + b, 0)).toBe(5001 * ROW_PX);
    expect(screen.queryByTestId("cad-node-p10")).toBeNull();
    act(() => store.cad.selectCadAssemblyNode("p10"));
    return new Promise<void>((done) =>
      requestAnimationFrame(() => {
        // The selected part's row (row 10 below the document) is scrolled to the middle of the 400 px window.
        expect(tree.scrollTop).toBe(Math.max(0, 10 * ROW_PX - 200));
        done();
      }),
    );
  });
});
