// @vitest-environment node
// The highlight manager over a drawer that records what it is asked to draw.
import { describe, expect, it } from "vitest";
import { HighlightManager, type EntryLook, type EntryRole, type HighlightDrawer } from "./highlightManager";
import { highlightStyle, type HighlightSpec } from "./meshGroups";

function recorder() {
  const log: string[] = [];
  const drawn: { spec: HighlightSpec; role: EntryRole; look: EntryLook }[] = [];
  const drawer: HighlightDrawer = {
    create(spec, role, look) {
      log.push(`create ${role} ${spec.key} [${spec.cellIds.join(",")}]`);
      const entry = { spec, role, look };
      drawn.push(entry);
      return {
        recolor: (color) => log.push(`recolor ${spec.key} ${color.join(",")}`),
        remove: () => {
          log.push(`remove ${spec.key}`);
          drawn.splice(drawn.indexOf(entry), 1);
        },
      };
    },
    requestRender: () => undefined,
  };
  return { drawer, log, drawn };
}

const spec = (key: string, cells: number[], role: "selected" | "hover" = "selected", shape: "surface" | "line" | "point" = "surface", extra: Partial<HighlightSpec> = {}): HighlightSpec => ({
  key,
  kind: "face",
  cellIds: cells,
  ...highlightStyle(role, shape),
  ...extra,
});

describe("highlights", () => {
  it("creates new requests, recolours changed colours, rebuilds changed cells and removes dropped keys", () => {
    const { drawer, log } = recorder();
    const manager = new HighlightManager(drawer);
    manager.applyHighlights([spec("a", [1, 2]), spec("b", [3])]);
    manager.applyHighlights([{ ...spec("a", [1, 2]), color: [1, 0, 0] }, spec("b", [3, 4])]);
    manager.applyHighlights([spec("b", [3, 4])]);
    expect(log).toEqual(["create highlight a [1,2]", "create highlight b [3]", "recolor a 1,0,0", "remove b", "create highlight b [3,4]", "remove a"]);
    expect(manager.size).toBe(1);
  });

  it("an unchanged hover does nothing", () => {
    const { drawer, log } = recorder();
    const manager = new HighlightManager(drawer);
    expect(manager.setHover(spec("hovered:face:5", [5], "hover"))).toBe(true);
    expect(manager.setHover(spec("hovered:face:5", [5], "hover"))).toBe(false);
    expect(log).toEqual(["create hover hovered:face:5 [5]"]);
  });
});

describe("hover over a highlight", () => {
  it("a surface hover over a selected face keeps only its outline", () => {
    const { drawer, drawn } = recorder();
    const manager = new HighlightManager(drawer);
    manager.applyHighlights([spec("selected", [4, 5, 6])]);
    manager.setHover(spec("hovered", [5], "hover"));
    const hover = drawn.find((d) => d.role === "hover")!;
    expect(hover.look).toEqual({ surfaceVisible: false, outlineColor: null });
    manager.setHover(spec("hovered", [7], "hover"));
    expect(drawn.find((d) => d.role === "hover")!.look.surfaceVisible).toBe(true);
  });

  it.each([
    { name: "a point hover over the same point", hover: spec("h", [], "hover", "point", { pointId: 3 }), highlight: spec("s", [], "selected", "point", { pointId: 3 }) },
    { name: "an edge hover over the same edge", hover: spec("h", [], "hover", "line", { edgePointIds: [7, 2] }), highlight: spec("s", [], "selected", "line", { edgePointIds: [2, 7] }) },
    { name: "a line hover within a line highlight", hover: spec("h", [8], "hover", "line"), highlight: spec("s", [8, 9], "selected", "line") },
  ])("$name takes the highlight's colour, outlined in the hover colour", ({ hover, highlight }) => {
    const { drawer, drawn } = recorder();
    const manager = new HighlightManager(drawer);
    manager.applyHighlights([highlight]);
    manager.setHover(hover);
    const shown = drawn.find((d) => d.role === "hover")!;
    expect(shown.spec.color).toEqual(highlight.color);
    expect(shown.look.outlineColor).toEqual(hover.color);
  });

  it("a line hover over a surface highlight is not covered; the hover follows a highlight that arrives later", () => {
    const { drawer, drawn } = recorder();
    const manager = new HighlightManager(drawer);
    manager.applyHighlights([spec("s", [8, 9])]);
    manager.setHover(spec("h", [8], "hover", "line"));
    expect(drawn.find((d) => d.role === "hover")!.look.outlineColor).toBeNull();
    manager.applyHighlights([spec("s", [8, 9]), spec("line", [8], "selected", "line")]);
    expect(drawn.find((d) => d.role === "hover")!.look.outlineColor).toEqual(highlightStyle("hover", "line").color);
  });
});

describe("the ghost layer", () => {
  it("takes its cells out of every highlight while it exists", () => {
    const { drawer, drawn } = recorder();
    const manager = new HighlightManager(drawer);
    manager.applyHighlights([spec("a", [1, 2, 3]), spec("b", [2])]);
    manager.setGhost({ ...spec("viewport-occluders", [2, 3]), ...highlightStyle("occluder", "surface") });
    expect(drawn.map((d) => `${d.role} ${d.spec.key} ${d.spec.cellIds}`).sort()).toEqual(["ghost viewport-occluders 2,3", "highlight a 1"]);
    manager.setGhost(null);
    expect(drawn.map((d) => `${d.spec.key} ${d.spec.cellIds}`).sort()).toEqual(["a 1,2,3", "b 2"]);
  });
});
