import { afterEach, describe, expect, test, vi } from "vitest";
import { CadEditorStore } from "./CadEditorStore";
import { EDIT_TEXT } from "./editTexts";

// Stores made by a test, disposed after it so that no preview timer reaches the next test's backend.
const made: CadEditorStore[] = [];
const editor = (published: () => Promise<void> = async () => {}) => {
  const store = new CadEditorStore(() => "p1", published);
  made.push(store);
  return store;
};

afterEach(() => {
  for (const store of made.splice(0)) store.dispose();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const box = { id: "box-1", kind: "box", name: "长方体", origin: [0, 0, 0], size: [20, 20, 20] };
const body = (id: string, x = 0) => ({ id, name: id, matrix: [1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0], bounds: [[x, 0, 0], [x + 20, 20, 20]], faces: [], edges: [] });
const documentOf = (version: number, history: unknown[][] = [[box]]) => ({ schema_version: 1, version, geometry_id: "g1", model_dimension: 3, history, cursor: history.length - 1, regions: [] });

interface Call {
  method: string;
  path: string;
  body: any;
  signal: AbortSignal | null | undefined;
  answer(status: number, body: unknown): void;
}

/** A backend whose answers the test gives one by one; every request waits until answered. */
function backend() {
  const calls: Call[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn((url: string, init: RequestInit = {}) => {
      return new Promise<Response>((resolve, reject) => {
        const signal = init.signal;
        signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        calls.push({
          method: init.method ?? "GET",
          path: url.replace(/^.*\/api/, ""),
          body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
          signal,
          answer: (status, value) => resolve(new Response(JSON.stringify(value), { status })),
        });
      });
    }),
  );
  const next = async (n: number) => {
    await vi.waitFor(() => expect(calls.length).toBeGreaterThanOrEqual(n));
    return calls[n - 1];
  };
  return { calls, next };
}

async function opened(published: () => Promise<void> = async () => {}) {
  const server = backend();
  const store = editor(published);
  const opening = store.open();
  (await server.next(1)).answer(200, { document: documentOf(3), has_geometry: true });
  const first = await server.next(2);
  expect(first.body).toMatchObject({ action: "preview", version: 3, geometry_id: "g1", operations: [box] });
  first.answer(200, { document: documentOf(3), preview: { bodies: [body("box-1")] } });
  await opening;
  expect(store.isOpen).toBe(true);
  return { store, server };
}

describe("edit store sequencing", () => {
  test("a newer evaluation aborts the older one, whose late answer changes nothing", async () => {
    const { store, server } = await opened();
    const older = store.evaluate("preview", [box, { id: "s", kind: "sphere", origin: [0, 0, 0], radius: 10 }]);
    const olderCall = await server.next(3);
    const newer = store.evaluate("preview", [box, { id: "c", kind: "cylinder", origin: [0, 0, 0], axis: [0, 0, 1], radius: 10, height: 20 }]);
    const newerCall = await server.next(4);
    expect(olderCall.signal?.aborted).toBe(true);
    expect(newerCall.signal?.aborted).toBe(false);
    // The older request's answer arrives anyway: it must not replace what the newer one brings.
    olderCall.answer(200, { preview: { bodies: [body("s")] } });
    expect(await older).toBe(false);
    newerCall.answer(200, { preview: { bodies: [body("c")] } });
    expect(await newer).toBe(true);
    expect(store.preview.bodies.map((b: any) => b.id)).toEqual(["c"]);
    expect(store.operations.map((op) => op.id)).toEqual(["box-1", "c"]);
    expect([store.busy, store.error]).toEqual([false, ""]);
  });

  test("an answer after the workspace was closed, or a cancelled evaluation, is dropped", async () => {
    const { store, server } = await opened();
    const running = store.evaluate("preview", [box, { id: "s", kind: "sphere", origin: [0, 0, 0], radius: 10 }]);
    const call = await server.next(3);
    store.cancelEvaluation();
    expect([store.busy, store.error]).toEqual([false, EDIT_TEXT.evaluationCancelled]);
    call.answer(200, { preview: { bodies: [body("s")] } });
    await running;
    expect(store.preview.bodies.map((b: any) => b.id)).toEqual(["box-1"]);
  });

  test("a failed preview keeps the last good model and says so", async () => {
    const { store, server } = await opened();
    const running = store.evaluate("preview", [box, { id: "s", kind: "sphere", origin: [0, 0, 0], radius: 10 }]);
    (await server.next(3)).answer(422, { error: "boolean failed" });
    await running;
    expect([store.error, store.statusText, store.retrySave]).toEqual(["boolean failed", EDIT_TEXT.previewFailed, false]);
    expect(store.preview.bodies.map((b: any) => b.id)).toEqual(["box-1"]);
  });

  test("a commit whose project reload fails keeps the stored geometry; saving again only retries the reload", async () => {
    let reloads = 0;
    const { store, server } = await opened(async () => {
      reloads += 1;
      if (reloads === 1) throw new Error("project reload failed");
    });
    const sphere = { id: "s", kind: "sphere", origin: [0, 0, 0], radius: 10 };
    const preview = store.evaluate("preview", [box, sphere]);
    (await server.next(3)).answer(200, { preview: { bodies: [body("box-1"), body("s", 30)] } });
    await preview;
    expect(store.dirty).toBe(true);
    const saving = store.save();
    const commit = await server.next(4);
    expect(commit.body).toMatchObject({ action: "commit", version: 3, operations: [box, sphere], regions: [] });
    commit.answer(200, { document: documentOf(4, [[box], [box, sphere]]), preview: { bodies: [body("box-1"), body("s", 30)] } });
    expect(await saving).toBe(false);
    expect([store.document?.version, store.dirty, store.refreshError, store.statusText]).toEqual([4, false, "project reload failed", EDIT_TEXT.refreshPending]);
    expect(store.operations.map((op) => op.id)).toEqual(["box-1", "s"]);
    expect(await store.save()).toBe(true);
    expect([reloads, server.calls.length, store.refreshError, store.statusText]).toEqual([2, 4, "", EDIT_TEXT.saved]);
  });

  test("a failed commit keeps the working list and allows a retry", async () => {
    const { store, server } = await opened();
    const sphere = { id: "s", kind: "sphere", origin: [0, 0, 0], radius: 10 };
    const preview = store.evaluate("preview", [box, sphere]);
    (await server.next(3)).answer(200, { preview: { bodies: [body("box-1"), body("s")] } });
    await preview;
    const saving = store.save();
    (await server.next(4)).answer(409, { error: "CAD document changed; reload before editing" });
    expect(await saving).toBe(false);
    expect([store.retrySave, store.statusText, store.canSave]).toEqual([true, EDIT_TEXT.saveFailed, true]);
    expect(store.operations.map((op) => op.id)).toEqual(["box-1", "s"]);
  });
});

describe("drafts", () => {
  test("a translate left at zero offset closes without a request when another operation starts", async () => {
    const { store, server } = await opened();
    store.selection = { sceneKey: store.sceneKey, bodyId: "box-1", kind: "body" };
    store.startOperation("translate");
    // The selection is taken as the first pick: the move waits for a drag or a value.
    expect([store.untouchedTransform, store.statusText, store.activeDraft?.target, store.picking]).toEqual([true, EDIT_TEXT.untouched, "box-1", null]);
    expect(store.startOperation("sphere")).toBe(true);
    expect([store.activeDraft?.kind, server.calls.length]).toEqual(["sphere", 2]);
  });

  test("moving the last operation's body previews locally, with the new bounds", async () => {
    const { store, server } = await opened();
    store.selection = { sceneKey: store.sceneKey, bodyId: "box-1", kind: "body" };
    store.startOperation("translate");
    store.picking = null;
    const draft = { ...store.activeDraft!, offset: [5, 0, 0] };
    store.setDraft(draft);
    await store.previewDraft();
    expect(server.calls.length).toBe(2);
    const moved = store.preview.bodies.find((b: any) => b.id === draft.id);
    expect([moved.bounds, moved.matrix[3], moved.name]).toEqual([[[5, 0, 0], [25, 20, 20]], 5, "box-1"]);
    expect(store.canApply).toBe(true);
    expect(store.applyOperation()).toBe(true);
    expect([store.steps.length, store.stepIndex, store.canUndoOperation]).toEqual([2, 1, true]);
  });

  test("a rotation's centre: the target's bounding-box centre, or a point picked on the model", async () => {
    const { store, server } = await opened();
    store.selection = { sceneKey: store.sceneKey, bodyId: "box-1", kind: "body" };
    store.startOperation("rotate");
    expect([store.activeDraft?.target, store.activeDraft?.origin]).toEqual(["box-1", [10, 10, 10]]);
    store.setDraft({ ...store.activeDraft!, origin: [0, 0, 0] });
    store.useBodyCenter();
    expect(store.activeDraft?.origin).toEqual([10, 10, 10]);
    store.beginPick("center");
    expect([store.picking, store.filter, store.statusText]).toEqual(["center", "face", EDIT_TEXT.pickCentre]);
    // A point without coordinates is not a centre.
    store.select({ sceneKey: store.scene.key, bodyId: "box-1", kind: "face", entityId: 2 });
    expect([store.picking, store.activeDraft?.origin]).toEqual(["center", [10, 10, 10]]);
    store.select({ sceneKey: store.scene.key, bodyId: "box-1", kind: "face", entityId: 2, point: [3, 4, 20] });
    expect([store.picking, store.filter, store.activeDraft?.origin]).toEqual([null, "body", [3, 4, 20]]);
    // Still at angle 0: nothing to evaluate.
    expect(server.calls.length).toBe(2);
  });

  test("a draft that fails validation never reaches the backend", async () => {
    const { store, server } = await opened();
    store.startOperation("sphere");
    store.setDraft({ ...store.activeDraft!, radius: 10 });
    store.setDraft({ ...store.activeDraft!, kind: "fillet", target: "box-1", edges: [] });
    await store.previewDraft();
    expect([store.error, server.calls.length]).toEqual(["请选择至少一条边", 2]);
  });

  test("changing a box that a later fillet references records a pending repair instead of a request", async () => {
    const fillet = { id: "f1", kind: "fillet", target: "box-1", edges: [3], amount: 1 };
    const server = backend();
    const store = editor();
    const opening = store.open();
    (await server.next(1)).answer(200, { document: documentOf(5, [[box, fillet]]) });
    (await server.next(2)).answer(200, { preview: { bodies: [body("f1")] } });
    await opening;
    store.activeDraft = { ...box, size: [30, 20, 20] };
    await store.previewDraft();
    expect([store.error, store.topologyRepair?.indices, server.calls.length]).toEqual([EDIT_TEXT.downstream(1), [1], 2]);
  });
});

describe("downstream reference repair", () => {
  // A box, a fillet on it, a chamfer on the fillet's result and a move of the chamfered body.
  const fillet = { id: "f1", kind: "fillet", target: "box-1", edges: [3], amount: 1 };
  const chamfer = { id: "c1", kind: "chamfer", target: "f1", edges: [2], amount: 0.5 };
  const move = { id: "t1", kind: "translate", target: "c1", offset: [0, 0, 5] };
  const edgy = (id: string) => ({ ...body(id), edges: [{ id: 1, points: [[0, 0, 0], [20, 0, 0]] }, { id: 5, points: [[0, 0, 20], [20, 0, 20]] }] });

  async function pending() {
    const server = backend();
    const store = editor();
    const opening = store.open();
    (await server.next(1)).answer(200, { document: documentOf(5, [[box, fillet, chamfer, move]]) });
    (await server.next(2)).answer(200, { preview: { bodies: [body("t1")] } });
    await opening;
    const grown = { ...box, size: [30, 20, 20] };
    store.activeDraft = { ...grown };
    await store.previewDraft();
    return { store, server, grown };
  }

  test("each invalidated reference is re-picked in turn on the model before it; the last confirm takes the whole repaired list", async () => {
    const { store, server, grown } = await pending();
    // Both edge features downstream of the box lose their references; the move has none.
    expect([store.error, store.topologyRepair?.indices, store.topologyRepair?.active, server.calls.length]).toEqual([EDIT_TEXT.downstream(2), [1, 2], false, 2]);
    expect([store.canFinishOperation, store.canSave]).toEqual([false, false]);

    // Step 1: the model of the changed box alone is the fillet's input.
    const starting = store.beginTopologyRepair();
    const input1 = await server.next(3);
    expect([input1.body.operations, store.activity]).toEqual([[grown], "input"]);
    input1.answer(200, { preview: { bodies: [edgy("box-1")] } });
    await starting;
    const first = store.activeDraft!;
    expect(first.id).not.toBe("f1");
    expect([first.kind, first.target, first.edges, first.amount]).toEqual(["fillet", "box-1", [], 1]);
    expect(store.topologyRepair!.operations.map((op) => [op.id, op.target])).toEqual([["box-1", undefined], [first.id, "box-1"], ["c1", first.id], ["t1", "c1"]]);
    expect([store.topologyRepair!.active, store.picking, store.filter, store.error, store.statusText]).toEqual([true, "target", "edge", "", EDIT_TEXT.repairStep(1, 2)]);
    expect(store.scene.key).toMatch(/:repair:\d+$/);
    expect(store.scene.model.bodies.map((b: any) => b.id)).toEqual(["box-1"]);

    // Without an edge nothing is sent; a picked edge previews the list up to the next repair index.
    await store.previewDraft();
    expect([store.error, server.calls.length]).toEqual(["请选择至少一条边", 3]);
    store.setDraft({ ...store.activeDraft! });
    store.select({ sceneKey: store.scene.key, bodyId: "box-1", kind: "edge", entityId: 5 });
    expect(store.activeDraft!.edges).toEqual([5]);
    expect(store.canApply).toBe(false);
    const previewing = store.previewDraft();
    const preview1 = await server.next(4);
    expect(preview1.body.operations).toEqual([grown, { ...first, edges: [5] }]);
    preview1.answer(200, { preview: { bodies: [edgy(first.id)] } });
    await previewing;
    expect([store.canApply, store.canFinishOperation, store.sceneKey]).toEqual([true, true, expect.stringMatching(/^p1:5:repair:\d+$/)]);
    expect(store.scene.model.bodies.map((b: any) => b.id)).toEqual([first.id]);
    // The working list is untouched until the repair ends.
    expect(store.operations.map((op) => op.id)).toEqual(["box-1", "f1", "c1", "t1"]);

    // Confirming moves on: the chamfer's input is the box and the re-picked fillet.
    expect(store.applyOperation()).toBe(true);
    const input2 = await server.next(5);
    expect(input2.body.operations).toEqual([grown, { ...first, edges: [5] }]);
    input2.answer(200, { preview: { bodies: [edgy(first.id)] } });
    await vi.waitFor(() => expect(store.topologyRepair?.active).toBe(true));
    const second = store.activeDraft!;
    expect([second.kind, second.target, second.edges, second.id === "c1", store.statusText]).toEqual(["chamfer", first.id, [], false, EDIT_TEXT.repairStep(2, 2)]);
    store.select({ sceneKey: store.scene.key, bodyId: first.id, kind: "edge", entityId: 1 });
    const previewing2 = store.previewDraft();
    const preview2 = await server.next(6);
    // At the last index the whole list is evaluated; the move follows the chamfer's new id.
    expect(preview2.body.operations).toEqual([grown, { ...first, edges: [5] }, { ...second, edges: [1] }, { ...move, target: second.id }]);
    preview2.answer(200, { preview: { bodies: [body("t1", 40)] } });
    await previewing2;

    expect(store.applyOperation()).toBe(true);
    expect([store.activeDraft, store.topologyRepair, store.error, store.dirty, store.steps.length, store.stepIndex]).toEqual([null, null, "", true, 2, 1]);
    expect(store.operations).toEqual([grown, { ...first, edges: [5] }, { ...second, edges: [1] }, { ...move, target: second.id }]);
    expect(store.preview.bodies[0].bounds).toEqual([[40, 0, 0], [60, 20, 20]]);
    expect(server.calls.length).toBe(6);
  });

  test("a pending repair is dropped by a further edit of the upstream draft; a failed input keeps it pending; cancelling ends it", async () => {
    const { store, server, grown } = await pending();
    store.setDraft({ ...store.activeDraft!, size: [25, 20, 20] });
    expect([store.topologyRepair, store.error]).toEqual([null, ""]);
    store.activeDraft = { ...grown };
    await store.previewDraft();
    const starting = store.beginTopologyRepair();
    (await server.next(3)).answer(422, { error: "boolean failed" });
    await starting;
    expect([store.topologyRepair?.active, store.error, store.activeDraft?.id, store.busy]).toEqual([false, "boolean failed", "box-1", false]);
    // A second start evaluates the input again and takes the draft.
    const again = store.beginTopologyRepair();
    (await server.next(4)).answer(200, { preview: { bodies: [edgy("box-1")] } });
    await again;
    expect([store.topologyRepair?.active, store.activeDraft?.kind]).toEqual([true, "fillet"]);
    // Cancelling drops the repair and keeps the stored list.
    store.cancelOperation();
    expect([store.topologyRepair, store.activeDraft, store.operations.map((op) => op.id)]).toEqual([null, null, ["box-1", "f1", "c1", "t1"]]);
  });
});

describe("opening and exporting", () => {
  test("a geometry that is not STEP or BREP leaves the workspace closed with the supported-formats text", async () => {
    const server = backend();
    const store = editor();
    const opening = store.open();
    (await server.next(1)).answer(200, { document: documentOf(1) });
    (await server.next(2)).answer(422, { error: "CAD editing requires STEP or BREP input" });
    await opening;
    expect([store.isOpen, store.error]).toEqual([false, EDIT_TEXT.unsupportedInput]);
  });

  test("STL with deviation 0 opens no dialog; a STEP name without extension gets .step, a .stp name stays", async () => {
    const { store, server } = await opened();
    const dialogs: unknown[] = [];
    const chosen = ["/tmp/model", "/tmp/part.stp"];
    (window as any).__TAURI_INTERNALS__ = { invoke: async (cmd: string, args: any) => (dialogs.push([cmd, args.options]), chosen.shift()) };
    (window as any).isTauri = true;
    await store.exportModel("stl", 0);
    expect([store.exportMessage, dialogs.length]).toEqual([EDIT_TEXT.stlDeviation, 0]);
    for (const [n, expected] of [[3, "/tmp/model.step"], [4, "/tmp/part.stp"]] as const) {
      const running = store.exportModel("step");
      const call = await server.next(n);
      expect(call.body).toMatchObject({ path: expected, format: "step", version: 3, geometry_id: "g1", operations: [box] });
      call.answer(200, { path: expected });
      await running;
      expect(store.exportMessage).toBe(EDIT_TEXT.exported(expected));
    }
    expect(dialogs[0]).toEqual(["plugin:dialog|save", { title: "导出模型为 STEP", defaultPath: "模型.step", filters: [{ name: "STEP 模型", extensions: ["step", "stp"] }] }]);
    delete (window as any).__TAURI_INTERNALS__;
    delete (window as any).isTauri;
  });

  test("a region made while a face is selected starts with it and takes the smallest free number", async () => {
    const { store } = await opened();
    store.regions = [{ id: "region-2", name: "面区域 2", kind: "face", members: [] }];
    store.selection = { sceneKey: store.scene.key, bodyId: "box-1", kind: "face", entityId: 4 };
    const id = store.createRegion("face");
    expect(store.regions.find((r) => r.id === id)).toEqual({ id: "region-1", name: "面区域 1", kind: "face", members: [{ body_id: "box-1", entity_id: 4 }] });
    expect(store.selectedRegionId).toBe("region-1");
  });
});

describe("view events", () => {
  test("a move drag: the selection starts the move, begin freezes the scene, cancel restores the draft, end previews locally without the backend", async () => {
    const { store, server } = await opened();
    const key = store.scene.key;
    store.onViewEvent({ kind: "selection", reference: { sceneKey: key, bodyId: "box-1", kind: "body" } });
    expect(store.scene.contextActions.map((a: { id: string }) => a.id)).toEqual(["translate", "rotate"]);
    store.onViewEvent({ kind: "context-command", id: "translate" });
    const draft = store.activeDraft!;
    expect(draft).toMatchObject({ kind: "translate", target: "box-1", offset: [0, 0, 0] });
    expect(store.picking).toBeNull();
    const handle = store.scene.manipulation;
    expect(handle).toMatchObject({ kind: "translate", bodyId: "box-1", value: [0, 0, 0], enabled: true });
    const event = (phase: "begin" | "update" | "end" | "cancel", value: number[]) => store.onViewEvent({ kind: "manipulation", id: draft.id, sceneKey: handle.sceneKey, phase, value });

    event("begin", [0, 0, 0]);
    const frozen = store.scene.key;
    event("update", [7, 0, 0]);
    expect(store.activeDraft!.offset).toEqual([7, 0, 0]);
    expect(store.scene.key).toBe(frozen);
    expect(store.statusText).toBe(EDIT_TEXT.dragging);
    event("cancel", [0, 0, 0]);
    expect(store.activeDraft!.offset).toEqual([0, 0, 0]);
    expect(store.dragStart).toBeNull();

    event("begin", [0, 0, 0]);
    event("update", [12, 0, 0]);
    event("end", [12, 0, 0]);
    await vi.waitFor(() => expect(store.preview.bodies[0].id).toBe(draft.id));
    expect(store.preview.bodies[0].matrix).toEqual([1, 0, 0, 12, 0, 1, 0, 0, 0, 0, 1, 0]);
    expect(store.preview.bodies[0].bounds).toEqual([[12, 0, 0], [32, 20, 20]]);
    expect(store.canApply).toBe(true);
    expect(server.calls.length).toBe(2);
    // A click on empty space finishes the move as an undo step.
    store.onViewEvent({ kind: "selection", reference: null });
    expect(store.activeDraft).toBeNull();
    expect(store.steps.length).toBe(2);
    expect(store.operations.map((op) => op.kind)).toEqual(["box", "translate"]);
  });

  test("handle events of another draft, another scene or while busy change nothing; Escape during a drag reverts it", async () => {
    const { store } = await opened();
    store.startOperation("rotate");
    store.select({ sceneKey: store.scene.key, bodyId: "box-1", kind: "body" });
    const d = store.activeDraft!;
    expect(d.origin).toEqual([10, 10, 10]);
    const sceneKey = store.scene.manipulation.sceneKey;
    store.onViewEvent({ kind: "manipulation", id: "other", sceneKey, phase: "update", value: 30 });
    store.onViewEvent({ kind: "manipulation", id: d.id, sceneKey: "stale", phase: "update", value: 30 });
    expect(store.activeDraft!.angle).toBe(0);
    store.onViewEvent({ kind: "rotation-axis", id: d.id, sceneKey, axis: [1, 0, 0] });
    expect(store.activeDraft!.axis).toEqual([1, 0, 0]);
    store.onViewEvent({ kind: "manipulation", id: d.id, sceneKey: store.scene.manipulation.sceneKey, phase: "begin", value: 0 });
    store.onViewEvent({ kind: "manipulation", id: d.id, sceneKey: store.scene.key, phase: "update", value: 40 });
    expect(store.activeDraft!.angle).toBe(40);
    store.onViewEvent({ kind: "dismiss" });
    expect(store.activeDraft!.angle).toBe(0);
    expect(store.dragStart).toBeNull();
  });

  test("picking: a refused pick sets the rule's message; a boolean picks its target, then its tool", async () => {
    const server = backend();
    const store = editor();
    const opening = store.open();
    (await server.next(1)).answer(200, { document: documentOf(3), has_geometry: true });
    (await server.next(2)).answer(200, { document: documentOf(3), preview: { bodies: [body("a"), body("b", 30)] } });
    await opening;
    store.startOperation("subtract");
    expect(store.picking).toBe("target");
    const key = store.scene.key;
    store.select({ sceneKey: key, bodyId: "a", kind: "face", entityId: 1 });
    expect(store.error).toBe("请选择当前工具要求的实体类型");
    store.select({ sceneKey: store.scene.key, bodyId: "a", kind: "body" });
    expect(store.activeDraft).toMatchObject({ target: "a" });
    expect(store.picking).toBe("tool");
    store.select({ sceneKey: store.scene.key, bodyId: "b", kind: "body" });
    expect(store.activeDraft).toMatchObject({ target: "a", tool: "b" });
    expect(store.picking).toBeNull();
    expect(store.scene.bodyRoles).toEqual([
      { bodyId: "a", role: "target" },
      { bodyId: "b", role: "tool" },
      { bodyId: store.activeDraft!.id, role: "result" },
    ]);
  });
});

describe("geometry check", () => {
  test("findings belong to the scene they were asked for: a newer scene marks them stale, an answer for an older scene is dropped", async () => {
    const { store, server } = await opened();
    const options = { targets: [], short_edge: 0.1, small_face: 0.01 };
    const checking = store.inspectGeometry(options);
    const call = await server.next(3);
    expect(call.body).toMatchObject({ action: "inspect", operations: [box], inspection: options });
    expect(store.statusText).toBe("正在检查几何…");
    const findings = [{ body_id: "box-1", valid: true, solid_count: 1, free_edges: [], issues: [{ code: "short_edge", kind: "edge", entity_id: 3, value: 0.05 }] }];
    call.answer(200, { preview: { bodies: [body("box-1")], inspection: findings } });
    await checking;
    expect(store.currentInspection).toEqual(findings);
    // A move of the box gives a new scene: the findings no longer apply.
    store.startOperation("translate");
    store.select({ sceneKey: store.scene.key, bodyId: "box-1", kind: "body" });
    store.setDraft({ ...store.activeDraft!, offset: [5, 0, 0] });
    await store.previewDraft();
    store.applyOperation();
    expect(store.currentInspection).toBeNull();
    expect(store.inspectionKey).not.toBe("");
  });
});

describe("circle alignment of a move", () => {
  // A pin (cylinder, bottom circle centred on its origin) and a plate whose hole rim faces −Z.
  const pin = { id: "pin", kind: "cylinder", origin: [1, 2, 3], axis: [0, 0, 1], radius: 1, height: 10 };
  const plate = { id: "plate", kind: "box", origin: [25, 0, -5], size: [10, 10, 5] };
  const rim = (id: number, center: number[], axis: number[]) => ({ id, points: [center[0] + 1, center[1], center[2], center[0], center[1] + 1, center[2]], circle: { center, axis, radius: 1 } });
  const bodies = [
    { ...body("pin"), edges: [rim(1, [1, 2, 13], [0, 0, 1]), rim(2, [1, 2, 3], [0, 0, 1]), { id: 3, points: [2, 2, 3, 2, 2, 13] }] },
    { ...body("plate", 25), edges: [rim(5, [30, 5, 0], [0, 0, -1])] },
  ];

  async function moving() {
    const server = backend();
    const store = editor();
    const opening = store.open();
    (await server.next(1)).answer(200, { document: documentOf(3, [[pin, plate]]), has_geometry: true });
    (await server.next(2)).answer(200, { document: documentOf(3, [[pin, plate]]), preview: { bodies } });
    await opening;
    store.onViewEvent({ kind: "selection", reference: { sceneKey: store.scene.key, bodyId: "pin", kind: "body" } });
    store.onViewEvent({ kind: "context-command", id: "translate" });
    expect(store.activeDraft).toMatchObject({ kind: "translate", target: "pin" });
    const pick = (bodyId: string, entityId?: number) => store.onViewEvent({ kind: "selection", reference: { sceneKey: store.scene.key, bodyId, kind: entityId === undefined ? "body" : "edge", entityId } });
    return { store, server, pick };
  }

  test("a cylinder's bottom circle is the source at once; the hole's rim moves its centre there, the axial offset along the rim's positive direction", async () => {
    const { store, server, pick } = await moving();
    store.beginCircleAlignment();
    expect([store.picking, store.filter, store.statusText]).toEqual(["circle-destination", "edge", EDIT_TEXT.circleDestination]);
    expect(store.circleAlignment?.source).toMatchObject({ bodyId: "pin", edgeId: 2, center: [1, 2, 3] });
    expect(store.scene.circlePick).toEqual({ stage: "destination", sourceBodyId: "pin" });
    pick("pin", 1);
    expect(store.error).toBe("请选择其他实体的孔口圆边");
    pick("plate");
    expect(store.error).toBe("请选择当前工具要求的实体类型");
    pick("plate", 5);
    expect([store.picking, store.filter, store.error]).toEqual([null, "body", ""]);
    expect(store.activeDraft!.offset).toEqual([29, 3, -3]);
    // The move previews locally: the pin's bottom centre (1, 2, 3) now sits on the rim's (30, 5, 0).
    await vi.waitFor(() => expect(store.preview.bodies.find((b: any) => b.id === store.activeDraft!.id)?.matrix).toEqual([1, 0, 0, 29, 0, 1, 0, 3, 0, 0, 1, -3]));
    store.setCircleDepth(2);
    expect([store.activeDraft!.offset, store.circleAlignment?.depth]).toEqual([[29, 3, -1], 2]);
    store.setCircleDepth(-1.5);
    expect(store.activeDraft!.offset).toEqual([29, 3, -4.5]);
    // A typed offset ends the alignment.
    store.setDraft({ ...store.activeDraft!, offset: [0, 0, 1] });
    expect(store.circleAlignment).toBeNull();
    expect(server.calls.length).toBe(2);
  });

  test("by hand the source is picked first: it must be a circle of the moving body, the destination a circle of another", async () => {
    const { store, pick } = await moving();
    store.beginCircleAlignment(true);
    expect([store.picking, store.statusText, store.circleAlignment]).toEqual(["circle-source", EDIT_TEXT.circleSource, null]);
    expect(store.scene.circlePick).toEqual({ stage: "source", sourceBodyId: "pin" });
    pick("plate", 5);
    expect(store.error).toBe("请选择移动实体的圆边");
    pick("pin", 3);
    expect(store.error).toBe("请选择圆边；直线或非圆曲线没有精确圆心");
    pick("pin", 1);
    expect([store.picking, store.circleAlignment?.source.center]).toEqual(["circle-destination", [1, 2, 13]]);
    pick("plate", 5);
    expect(store.activeDraft!.offset).toEqual([29, 3, -13]);
    // A drag of the handle ends the alignment; Escape-free restart picks again.
    const handle = store.scene.manipulation;
    store.onViewEvent({ kind: "manipulation", id: store.activeDraft!.id, sceneKey: handle.sceneKey, phase: "begin", value: [29, 3, -13] });
    expect(store.circleAlignment).toBeNull();
    store.onViewEvent({ kind: "manipulation", id: store.activeDraft!.id, sceneKey: handle.sceneKey, phase: "cancel", value: [29, 3, -13] });
    store.beginPick("target");
    expect([store.picking, store.circleAlignment]).toEqual(["target", null]);
  });

  test("a move without target, a rotation, or a box that no cylinder made cannot start from the cylinder rule", async () => {
    const { store } = await moving();
    store.setDraft({ ...store.activeDraft!, target: null });
    store.beginCircleAlignment();
    expect(store.picking).toBeNull();
    store.cancelOperation();
    store.onViewEvent({ kind: "selection", reference: { sceneKey: store.scene.key, bodyId: "plate", kind: "body" } });
    store.onViewEvent({ kind: "context-command", id: "translate" });
    store.beginCircleAlignment();
    expect([store.picking, store.circleAlignment]).toEqual(["circle-source", null]);
    store.cancelOperation();
    store.onViewEvent({ kind: "selection", reference: { sceneKey: store.scene.key, bodyId: "pin", kind: "body" } });
    store.onViewEvent({ kind: "context-command", id: "rotate" });
    store.beginCircleAlignment();
    expect(store.picking).toBeNull();
  });
});

describe("preparation selections", () => {
  test("the result of a face removal or union shows once its draft is previewed and without error; picking then stops", async () => {
    const { store } = await opened();
    store.onViewEvent({ kind: "selection", reference: { sceneKey: store.scene.key, bodyId: "box-1", kind: "body" } });
    expect(store.startOperation("remove_faces")).toBe(true);
    store.picking = "target";
    store.activeDraft = { ...store.activeDraft!, target: "box-1", faces: [3] };
    // Not previewed yet: the draft differs from the stored list.
    store.finishPreparationSelection();
    expect(store.picking).toBe("target");
    store.operations = [...store.operations, JSON.parse(JSON.stringify(store.activeDraft))];
    store.error = "预览失败";
    store.finishPreparationSelection();
    expect(store.picking).toBe("target");
    store.error = "";
    store.finishPreparationSelection();
    expect([store.picking, store.selection]).toEqual([null, null]);
    // A move is not a preparation selection.
    store.cancelOperation();
    store.onViewEvent({ kind: "selection", reference: { sceneKey: store.scene.key, bodyId: "box-1", kind: "body" } });
    store.startOperation("translate");
    store.picking = "target";
    store.operations = [...store.operations, JSON.parse(JSON.stringify(store.activeDraft))];
    store.finishPreparationSelection();
    expect(store.picking).toBe("target");
  });
});

