import { afterEach, describe, expect, test, vi } from "vitest";
import { CAD_ASSEMBLY_REREAD_MS, decodeCadAssemblyView, hasCadGeometry } from "./cadAssemblyOps";
import { ProjectDetailStore } from "./projectDetailStore";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Answers the assembly routes in order; records "METHOD path?query". */
function stubAssembly(answers: unknown[]) {
  const calls: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      calls.push(`${init.method ?? "GET"} ${url.replace(/^.*\/projects\/p1/, "")}`);
      const body = answers.length > 1 ? answers.shift() : answers[0];
      return new Response(JSON.stringify(body), { status: 200 });
    }),
  );
  return calls;
}

function storeWith(name: string) {
  const store = new ProjectDetailStore("p1");
  store.record.geometryLibrary = { active_id: "g1", items: [{ id: "g1", original_name: name, generation: { id: "gen-1" } }] };
  return store;
}

describe("CAD assembly", () => {
  test("a STEP geometry is built with ensure and read again while a task is processing", async () => {
    vi.useFakeTimers();
    const calls = stubAssembly([
      { view_id: "v", task_id: "t", state: { build: "processing" }, geometry: { geometry_item_id: "g1" } },
      { view_id: "v", state: { build: "ready" }, geometry: { geometry_item_id: "g1" } },
    ]);
    const store = storeWith("motor.STEP");
    await store.loadCadAssembly({ ensure: true });
    expect(calls).toEqual(["POST /cad-assembly"]);
    await vi.advanceTimersByTimeAsync(CAD_ASSEMBLY_REREAD_MS);
    expect(calls).toEqual(["POST /cad-assembly", "GET /cad-assembly"]);
    expect(store.cad.cadAssembly?.state).toEqual({ build: "ready" });
    await vi.advanceTimersByTimeAsync(10 * CAD_ASSEMBLY_REREAD_MS);
    expect(calls).toHaveLength(2);
  });

  test.each([
    ["no pick target", null, ""],
    ["a material scope", { kind: "material", materialId: "m1", entityLevel: "domain" }, "?simulation_id=s1"],
    ["a boundary scope", { kind: "assignment", assignmentId: "b1", entityLevel: "boundary" }, "?simulation_id=s1"],
  ])("with %s the assembly is the library's or the simulation's", async (_, target, query) => {
    const calls = stubAssembly([{ view_id: "v", state: { build: "ready" } }]);
    const store = storeWith("box.step");
    store.record.activeSimulationId = "s1";
    store.record.simulations = [{ simulation_id: "s1", geometry: { geometry_id: "g1", generation: "gen-1" } }] as never;
    store.record.treeData = [{ id: "material:m1", type: "material", label: "Air" }] as never;
    store.record.selectedItemId = "material:m1";
    store.viewport.viewportPickSession = target ? ({ target, active: false } as never) : null;
    await store.loadCadAssembly({ ensure: true });
    expect(calls).toEqual([`POST /cad-assembly${query}`]);
  });

  test("a geometry that is not a CAD file clears the assembly without a request", async () => {
    const calls = stubAssembly([{}]);
    const store = storeWith("plates.prbmsh");
    store.cad.cadAssembly = { view_id: "old" };
    await store.loadCadAssembly({ ensure: true });
    expect([calls.length, store.cad.cadAssembly]).toEqual([0, null]);
  });

  test("an answer of an older load, or after the geometry changed, is dropped; errors are kept as text", async () => {
    let release!: (r: Response) => void;
    const calls: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn((url: string) => {
        calls.push(url);
        return calls.length === 1 ? new Promise<Response>((r) => (release = r)) : Promise.resolve(new Response(JSON.stringify({ error: "assembly: not available in this build" }), { status: 501 }));
      }),
    );
    const store = storeWith("a.igs");
    const slow = store.loadCadAssembly({ ensure: true });
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    await store.loadCadAssembly();
    release(new Response(JSON.stringify({ view_id: "stale" }), { status: 200 }));
    await slow;
    expect([store.cad.cadAssembly, store.cad.cadAssemblyError]).toEqual([null, "assembly: not available in this build"]);
  });

  const held = { view_id: "v", task_id: "t", state: { assembly: "ready", display: "ready" }, geometry: { geometry_item_id: "g1" }, nodes: { a: { id: "a" }, b: { id: "b" } }, root_node_ids: ["a"] };
  test.each([
    ["the same view", {}, true],
    ["the same view, keys in another order", { state: { display: "ready", assembly: "ready" } }, false],
    ["another view id", { view_id: "w" }, false],
    ["another state", { state: { assembly: "ready", display: "processing" } }, false],
    ["another task", { task_id: "t2" }, false],
    ["a message added", { message: "partly read" }, false],
    ["a node more", { nodes: { ...held.nodes, c: { id: "c" } } }, false],
    ["other roots", { root_node_ids: ["b"] }, false],
  ])("an answer with %s keeps the view held: %s", async (_, change: Record<string, unknown>, kept) => {
    stubAssembly([{ ...structuredClone(held), ...change }]);
    const store = storeWith("motor.step");
    store.cad.cadAssembly = held;
    store.cad.cadAssemblyError = "earlier failure";
    store.cad.selectedCadAssemblyNodeID = "a";
    await store.loadCadAssembly({ ensure: true });
    expect([store.cad.cadAssembly === held, store.cad.cadAssembly?.view_id, store.cad.cadAssemblyError, store.cad.selectedCadAssemblyNodeID]).toEqual([kept, change.view_id ?? "v", null, "a"]);
  });

  test("an answer of the text the held view was read from is the held view, not parsed again; any other text is parsed", async () => {
    const first = { view_id: "v", state: { assembly: "ready", display: "ready" }, geometry: { geometry_item_id: "g1" }, nodes: { a: { id: "a", name: "Part ä" } }, root_node_ids: ["a"] };
    const texts = [JSON.stringify(first), JSON.stringify(first), JSON.stringify({ ...first, message: "partly read" }), JSON.stringify(first)];
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(texts.shift(), { status: 200 })),
    );
    const parse = vi.spyOn(JSON, "parse");
    const store = storeWith("motor.step");
    const held: unknown[] = [];
    for (let i = 0; i < 4; i++) {
      await store.loadCadAssembly({ ensure: true });
      held.push(store.cad.cadAssembly);
    }
    const parsed = parse.mock.calls.length;
    parse.mockRestore();
    // Read, repeated (the same object), changed (parsed: a new object), back to the first text (parsed again: the held view is the changed one).
    expect([held[1] === held[0], held[2] === held[1], held[3] === held[2], parsed]).toEqual([true, false, false, 3]);
    expect([held[0], held[2], held[3]]).toEqual([first, { ...first, message: "partly read" }, first]);
    // A decoder of no held view, or of a view not read from a text, parses.
    expect([decodeCadAssemblyView(null)("{\"view_id\":\"v\"}"), decodeCadAssemblyView({ view_id: "v" })("{\"view_id\":\"v\"}")]).toEqual([{ view_id: "v" }, { view_id: "v" }]);
  });

  test.each([
    [[{ original_name: "motor.STEP" }], true],
    [[{ source_name: "x.brep" }], true],
    [[{ name: "plates.prbmsh" }, { name: "case.IGES" }], true],
    [[{ name: "plates.prbmsh" }, { original_name: "step.stl" }], false],
    [[], false],
  ])("library %j has a CAD geometry: %s", (items, expected) => {
    const store = new ProjectDetailStore("p1");
    store.record.geometryLibrary = { items };
    expect(hasCadGeometry(store)).toBe(expected);
  });
});
