// @vitest-environment node
// The derivation workspace over a scripted gateway, on fake timers: drafts
// and their baseline, application, the poll's outcomes, cancellation and
// disposal.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Json } from "../authoring/commandEngine";
import { DerivationWorkspace, DerivationWorkspaces, MISSING_OPERATION_TICKS, type DerivationGateway } from "./derivationWorkspace";

const RESULT_SET = {
  id: "rs1",
  dimension: 2,
  domain_ids: [1],
  supports: [{ kind: "boundary", ids: [1, 2, 3, 4] }],
  fields: [
    { name: "Potential", association: "point", components: 1, role: "physical" },
    { name: "E_Field", association: "cell", components: 3, role: "physical" },
  ],
  analysis_capabilities: [{ id: "reduction.average", kind: "reduction", operator: "average", source_kinds: ["canonical_result"], supports: ["surface", "line"] }],
};
const revision = (id: string, operation: string, filters: Json[] = []) => ({ id, state: "READY", operation_id: operation, result_set_id: "rs1", view: { filters }, evaluation_specs: [] });
const jobView = (active: Json, operations: Json[] = []) => ({ job: { id: "j" }, status: "DONE", active_result_set: RESULT_SET, derivation: { active_revision: active, latest_revision: active }, operations });
const SLICE = { id: "s1", type: "slice", label: "Slice", origin: [0, 0, 0], normal: [1, 0, 0] };
const derive = (state: string, attempts: Json[] = []) => ({ id: "op2", kind: "DERIVE", state, attempts });

/** A gateway whose reads answer the scripted views in turn (an Error entry fails that read); the last one repeats. */
function scripted(initial: Json, reads: (Json | Error)[] = [], reply: Json = { operation_id: "op2", state: "PENDING" }) {
  const calls = { submit: [] as Json[], read: 0, cancel: [] as string[], published: [] as Json[] };
  let view = initial;
  const gateway: DerivationGateway = {
    currentView: () => view,
    submit: async (recipe) => {
      calls.submit.push(recipe);
      if (reply instanceof Error) throw reply;
      return reply;
    },
    read: async () => {
      const next = reads[Math.min(calls.read, reads.length - 1)];
      calls.read += 1;
      if (next instanceof Error) throw next;
      return next;
    },
    cancel: async (id) => {
      calls.cancel.push(id);
      return { state: "CANCEL_REQUESTED", operation_id: id };
    },
    publish: (next) => {
      calls.published.push(next);
      view = next;
    },
  };
  return { gateway, calls, setView: (next: Json) => (view = next) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("draft", () => {
  it("puts in place, drops duplicates, removes, points the editor and discards to the baseline", async () => {
    const { gateway } = scripted(jobView(revision("r1", "op1", [SLICE, { ...SLICE, id: "s2" }])));
    const w = new DerivationWorkspace("j", gateway);
    expect(w.model.draft.dirty).toBe(false);
    expect(await w.perform({ type: "draft.view.put", filter: { ...SLICE, label: "Cut" } })).toEqual({ status: "draft-updated" });
    expect(w.model.draft.recipe.view.filters.map((f: Json) => [f.id, f.label])).toEqual([["s1", "Cut"], ["s2", "Slice"]]);
    expect(w.model.draft.editor).toEqual({ kind: "view", id: "s1" });
    expect(w.model.draft).toMatchObject({ dirty: true, canApply: true, canDiscard: true });
    await w.perform({ type: "draft.view.remove", id: "s1" });
    expect(w.model.draft.editor).toBeNull();
    expect(await w.perform({ type: "draft.evaluation.put", evaluation: { label: "no id" } })).toEqual({ status: "invalid-intent" });
    expect(await w.perform({ type: "draft.discard" })).toEqual({ status: "draft-discarded" });
    expect(w.model.draft.recipe.view.filters).toHaveLength(2);
    expect(w.model.draft.dirty).toBe(false);
  });

  it("follows a new revision while clean; a dirty draft becomes stale and cannot be applied until discarded", async () => {
    const { gateway, setView } = scripted(jobView(revision("r1", "op1")));
    const w = new DerivationWorkspace("j", gateway);
    setView(jobView(revision("r2", "opX", [SLICE])));
    expect(w.model.draft).toMatchObject({ baseRevisionId: "r2", dirty: false, stale: false });
    expect(w.model.draft.recipe.view.filters).toEqual([SLICE]);
    await w.perform({ type: "draft.view.put", filter: { ...SLICE, id: "s3" } });
    setView(jobView(revision("r3", "opY")));
    expect(w.model.draft).toMatchObject({ stale: true, canApply: false });
    expect(await w.perform({ type: "derivation.apply" })).toEqual({ status: "stale-draft" });
    await w.perform({ type: "draft.discard" });
    expect(w.model.draft).toMatchObject({ baseRevisionId: "r3", stale: false });
  });

  it("reports the recipe's issues and refuses to apply them", async () => {
    const { gateway, calls } = scripted(jobView(revision("r1", "op1")));
    const w = new DerivationWorkspace("j", gateway);
    await w.perform({ type: "draft.view.put", filter: { ...SLICE, normal: [0, 0, 0] } });
    expect(w.model.draft.issues).toEqual([{ code: "view_filter_invalid", path: "view.filters[0]", detail: "invalid_normal" }]);
    expect(await w.perform({ type: "derivation.apply" })).toMatchObject({ status: "invalid-draft" });
    expect(calls.submit).toHaveLength(0);
  });
});

describe("apply", () => {
  it("answers not-dirty without a request for a draft equal to the published recipe", async () => {
    const { gateway, calls } = scripted(jobView(revision("r1", "op1", [SLICE])));
    const w = new DerivationWorkspace("j", gateway);
    await w.perform({ type: "draft.view.put", filter: { ...SLICE, normal: [1, 0, 0], origin: [0, 0, 0] } });
    expect(await w.perform({ type: "derivation.apply" })).toEqual({ status: "not-dirty" });
    expect(calls.submit).toHaveLength(0);
  });

  it("a READY answer for an already derived recipe reads the job view once", async () => {
    const done = jobView(revision("r9", "op9", [SLICE]));
    const { gateway, calls } = scripted(jobView(revision("r1", "op1")), [done], { operation_id: "op9", revision_id: "r9", state: "READY" });
    const w = new DerivationWorkspace("j", gateway);
    await w.perform({ type: "draft.view.put", filter: SLICE });
    expect(await w.perform({ type: "derivation.apply" })).toEqual({ status: "ready", operationId: "op9", revisionId: "r9" });
    expect(calls.read).toBe(1);
    expect(calls.published).toEqual([done]);
    expect(w.model.draft).toMatchObject({ baseRevisionId: "r9", dirty: false, editor: null });
  });

  it("a failed submission is a transport failure of the submit", async () => {
    const { gateway } = scripted(jobView(revision("r1", "op1")), [], new Error("derivation unavailable"));
    const w = new DerivationWorkspace("j", gateway);
    await w.perform({ type: "draft.view.put", filter: SLICE });
    expect(await w.perform({ type: "derivation.apply" })).toEqual({ status: "failed", failure: { kind: "transport", action: "submit", operationId: null, message: "derivation unavailable" } });
    expect(w.model.execution.phase).toBe("failed");
  });
});

describe("polling", () => {
  const base = jobView(revision("r1", "op1"));
  const after = (op: Json, active: Json = revision("r1", "op1")) => jobView(active, [op]);
  const ready = after(derive("SUCCEEDED"), revision("r2", "op2", [SLICE]));
  const failure = new Error("network down");

  it.each<[string, (Json | Error)[], Json, number]>([
    ["PENDING, RUNNING, then SUCCEEDED completes as ready", [after(derive("PENDING")), after(derive("RUNNING")), ready], { status: "ready", operationId: "op2", revisionId: "r2" }, 3],
    ["CANCELED ends as canceled", [after(derive("CANCELED"))], { status: "canceled" }, 1],
    [
      "FAILED gives the operation's failure from its last attempt",
      [after(derive("FAILED", [{ error_message: "field array not found: B", reason_code: "TOOL_FAILED" }]))],
      { status: "failed", failure: { kind: "operation", action: "derive", operationId: "op2", reasonCode: "TOOL_FAILED", message: "field array not found: B" } },
      1,
    ],
    ["two failed reads do not end it", [failure, failure, ready], { status: "ready", operationId: "op2", revisionId: "r2" }, 3],
    ["three failed reads in a row end it with a read failure", [failure, failure, failure], { status: "failed", failure: { kind: "transport", action: "read", operationId: "op2", message: "network down" } }, 3],
    ["a success without its revision is an inconsistent result", [after(derive("SUCCEEDED"))], { status: "failed", failure: { kind: "inconsistent-result", action: "read", operationId: "op2", reasonCode: "READY_REVISION_UNAVAILABLE" } }, 1],
  ])("%s", async (_, reads, expected, readCount) => {
    const { gateway, calls } = scripted(base, reads);
    const w = new DerivationWorkspace("j", gateway);
    await w.perform({ type: "draft.view.put", filter: SLICE });
    const phases: string[] = [];
    const result = w.perform({ type: "derivation.apply" });
    for (let i = 0; i < 10 && calls.read < readCount; i++) {
      await vi.advanceTimersByTimeAsync(w.pollIntervalMs);
      phases.push(w.model.execution.phase);
    }
    expect(await result).toEqual(expected);
    expect(calls.read).toBe(readCount);
    await vi.advanceTimersByTimeAsync(10 * w.pollIntervalMs);
    expect(calls.read, "no read after the end").toBe(readCount);
  });

  it(`gives a lost operation up after ${MISSING_OPERATION_TICKS} reads without it, naming it; one sighting starts the count again`, async () => {
    const lost = jobView(revision("r1", "op1"), []);
    const reads = [...Array(MISSING_OPERATION_TICKS - 1).fill(lost), after(derive("RUNNING")), ...Array(MISSING_OPERATION_TICKS).fill(lost)];
    const { gateway, calls } = scripted(base, reads);
    const w = new DerivationWorkspace("j", gateway);
    await w.perform({ type: "draft.view.put", filter: SLICE });
    const result = w.perform({ type: "derivation.apply" });
    await vi.advanceTimersByTimeAsync(3 * MISSING_OPERATION_TICKS * w.pollIntervalMs);
    expect(await result).toEqual({
      status: "failed",
      failure: { kind: "operation", action: "derive", operationId: "op2", reasonCode: "OPERATION_MISSING", message: "derivation operation op2 is missing from the job view" },
    });
    expect(calls.read).toBe(2 * MISSING_OPERATION_TICKS);
  });

  it("reads at most four times a second, and never after disposal", async () => {
    const { gateway, calls } = scripted(base, [after(derive("RUNNING"))]);
    const w = new DerivationWorkspace("j", gateway);
    await w.perform({ type: "draft.view.put", filter: SLICE });
    const result = w.perform({ type: "derivation.apply" });
    await vi.advanceTimersByTimeAsync(10_000);
    // One read at once, then one per 250 ms after the previous ended.
    expect(calls.read).toBeLessThanOrEqual(41);
    w.dispose();
    expect(await result).toEqual({ status: "disposed" });
    const reads = calls.read;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls.read).toBe(reads);
    expect(await w.perform({ type: "draft.discard" })).toEqual({ status: "disposed" });
  });

  it("a workspace made while the job view shows a running derivation starts in its phase and follows it", async () => {
    const { gateway, calls } = scripted(after(derive("RUNNING")), [after(derive("RUNNING")), ready]);
    const w = new DerivationWorkspace("j", gateway);
    expect(w.model.execution).toMatchObject({ phase: "running", operation: "op2", isBusy: true, canCancel: true });
    await vi.advanceTimersByTimeAsync(2 * w.pollIntervalMs);
    expect(calls.read).toBe(2);
    expect(w.model.execution.phase).toBe("idle");
    expect(w.model.draft.baseRevisionId).toBe("r2");
  });
});

describe("cancel", () => {
  it("a cancel during submission is sent right after the reply arrives", async () => {
    let answer: (reply: Json) => void = () => {};
    const { gateway, calls } = scripted(jobView(revision("r1", "op1")), [jobView(revision("r1", "op1"), [derive("CANCELED")])]);
    gateway.submit = () => new Promise((resolve) => (answer = resolve));
    const w = new DerivationWorkspace("j", gateway);
    await w.perform({ type: "draft.view.put", filter: SLICE });
    const result = w.perform({ type: "derivation.apply" });
    expect(await w.perform({ type: "derivation.cancel" })).toEqual({ status: "cancel-requested", operationId: null });
    expect(w.model.execution.phase).toBe("canceling");
    expect(calls.cancel).toEqual([]);
    answer({ operation_id: "op2", state: "PENDING" });
    await vi.advanceTimersByTimeAsync(w.pollIntervalMs);
    expect(calls.cancel).toEqual(["op2"]);
    expect(await result).toEqual({ status: "canceled" });
  });

  it("sends once, refuses without a running operation, and a failed cancel allows another attempt", async () => {
    const running = jobView(revision("r1", "op1"), [derive("RUNNING")]);
    const { gateway, calls } = scripted(jobView(revision("r1", "op1")), [running]);
    const w = new DerivationWorkspace("j", gateway);
    expect(await w.perform({ type: "derivation.cancel" })).toEqual({ status: "not-running" });
    await w.perform({ type: "draft.view.put", filter: SLICE });
    void w.perform({ type: "derivation.apply" });
    await vi.advanceTimersByTimeAsync(w.pollIntervalMs);
    gateway.cancel = async () => {
      throw new Error("operation is not cancelable");
    };
    expect(await w.perform({ type: "derivation.cancel" })).toMatchObject({ status: "failed", failure: { kind: "transport", action: "cancel" } });
    expect(w.model.execution.phase).toBe("running");
    gateway.cancel = async (id) => {
      calls.cancel.push(id);
      return {};
    };
    expect(await w.perform({ type: "derivation.cancel" })).toEqual({ status: "cancel-requested", operationId: "op2" });
    expect(await w.perform({ type: "derivation.cancel" })).toEqual({ status: "cancel-requested", operationId: "op2" });
    expect(calls.cancel).toEqual(["op2"]);
    w.dispose();
  });
});

describe("workspaces of a project", () => {
  it("one per job, made on first use, all disposed by a reset", () => {
    const made: string[] = [];
    const workspaces = new DerivationWorkspaces((jobId) => {
      made.push(jobId);
      return scripted(jobView(revision("r1", "op1"))).gateway;
    });
    const a = workspaces.forJob("a");
    expect(workspaces.forJob("a")).toBe(a);
    workspaces.forJob("b");
    expect(made).toEqual(["a", "b"]);
    workspaces.reset();
    expect(a.disposed).toBe(true);
    expect(workspaces.forJob("a")).not.toBe(a);
  });
});
