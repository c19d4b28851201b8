import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ApiError } from "../api/client";
import { answerText, buildContext, parseRecommendReply, PARAMS_LIMIT, queryTokens, searchCases, TRUNCATED_LINE } from "./instructions";
import {
  applyOperations,
  applyPatches,
  changePlanExecutor,
  makeChangePlan,
  mergePlan,
  patchToCommand,
  safeCandidates,
  validMeshSuggestion,
  validOperation,
  validPatch,
  type PlanHost,
} from "./plans";
import { runChatTask } from "./service";
import { runTool } from "./tools";

const fetchMock = vi.fn();
beforeEach(() => vi.stubGlobal("fetch", fetchMock));
afterEach(() => {
  fetchMock.mockReset();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});
const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

// A small 3-D magnetostatic study with one domain selection mapped to region 7.
const params = () => ({
  model: { problem_type: "ms", dimension: 3, unit: "mm" },
  solver: { linear: { kind: "iterative", algorithm: "cg", tolerance: 1e-12, max_iterations: 500 } },
  materials: [{ id: "material-1", name: "Iron", properties: { mu_r: 1000 } }],
  assignments: { materials: [], boundaries: [], sources: [] },
});
const catalog = { geometry_generation_id: "g1", items: [{ id: "sel-coil", name: "Coil", entity_level: "domain", members: [{ source_tag: 3 }] }, { id: "sel-x", name: "Part", entity_level: "domain", members: [{ source_tag: 4 }] }] };
const binding = {
  mode: "cad_bound",
  geometry_generation_id: "g1",
  mesh_generation_id: "m1",
  entries: [
    { entity_level: "domain", physical_tag: 7, source_tag: 3 },
    { entity_level: "domain", physical_tag: 8, source_tag: 4 },
  ],
};

describe("context and search", () => {
  test("a params JSON over the limit is cut, with the truncation line and the full size in the manifest", () => {
    const big = { blob: "x".repeat(30_000) };
    const { contextText, manifest } = buildContext({ params: big });
    const size = JSON.stringify(big).length;
    expect(manifest).toEqual([{ kind: "params", bytes: size, truncated: true }]);
    expect(contextText).toContain(TRUNCATED_LINE);
    const body = contextText.split("```json\n")[1].split("\n```")[0];
    expect(new TextEncoder().encode(body).length).toBe(PARAMS_LIMIT);
  });

  test("only the last 200 log lines are sent; sections keep their order", () => {
    const lines = Array.from({ length: 500 }, (_, i) => `line ${i}`);
    const { contextText, manifest } = buildContext({ job: { status: "FAILED", reason_code: "SOLVER_EXIT" }, lastLogLines: lines, resultControl: {} });
    expect(manifest.map((m) => m.kind)).toEqual(["job", "log", "result_control"]);
    expect(contextText).toContain("line 300");
    expect(contextText).not.toContain("line 299\n");
    expect(contextText.indexOf("## 作业状态")).toBeLessThan(contextText.indexOf("## 求解日志（尾部）"));
  });

  test("query tokens: latin runs and neighbouring ideograph pairs", () => {
    expect(queryTokens("Motor 静磁场")).toEqual(["motor", "静磁", "磁场"]);
  });

  test("case search scores tokens and keeps list order on ties", () => {
    const cases = [
      { case_id: "a", name: "Transformer core", tags: [] },
      { case_id: "b", name: "PM motor", description: "静磁场 cogging", tags: ["motor"] },
      { case_id: "c", name: "Induction motor", tags: [] },
    ];
    expect(searchCases("motor 静磁场", cases, 5).map((c) => c.case_id)).toEqual(["b", "c"]);
    expect(searchCases("", cases, 5)).toEqual([]);
  });

  test.each([
    [{ content: [{ type: "text", text: "Hello " }, { type: "text", text: "world" }] }, "Hello world"],
    [{ content: "", reasoning_content: " thought " }, "thought"],
    [{ content: '{"reply": "shown"}' }, "shown"],
    [{ content: '{"reply": "", "diagnosis": "root cause"}' }, "root cause"],
    [{ content: "{not json, \"reply\"" }, '{not json, "reply"'],
  ])("answer text of %j", (message, text) => {
    expect(answerText(message)).toBe(text);
  });

  test("recommend replies keep case attachments with a case id only", () => {
    const reply = parseRecommendReply(JSON.stringify({ reply: "Try these", attachments: [{ kind: "case", caseId: "a", name: "A", reason: "r" }, { kind: "case", caseId: "" }, { kind: "link" }] }));
    expect(reply).toEqual({ reply: "Try these", attachments: [{ kind: "case", caseId: "a", name: "A", reason: "r" }] });
    expect(parseRecommendReply("plain")).toEqual({ reply: "plain", attachments: [] });
  });
});

describe("plan validation and application", () => {
  test.each([
    ["material patch with a numeric id", { block: "material", id: 3, field: "sigma", value: 1, reason: "r" }, false],
    ["solver patch", { block: "solver", field: "linear.tolerance", value: 1e-8, reason: "r" }, true],
    ["patch without reason", { block: "global", field: "unit", value: "m" }, false],
    ["patch of an unknown block", { block: "mesh", field: "x", value: 1, reason: "r" }, false],
  ])("%s", (_, raw, valid) => {
    expect(validPatch(raw) !== null).toBe(valid);
  });

  test.each([
    [{ kind: "create_material", ref: "cu", name: "Cu", properties: { sigma: 5.8e7 }, reason: "r" }, true],
    [{ kind: "create_material", ref: "cu", name: "Cu", properties: { colour: 1 }, reason: "r" }, false],
    [{ kind: "create_material", ref: "cu", name: "Cu", properties: { sigma: Infinity }, reason: "r" }, false],
    [{ kind: "assign_material", selection_id: "s", reason: "r" }, false],
    [{ kind: "create_source", type: "Current", selection_id: "s", name: "I", value: "2*A", reason: "r" }, true],
    [{ kind: "create_boundary", type: "Robin", selection_id: "s", name: "b", value: 0, reason: "r" }, false],
  ])("operation %j valid: %s", (raw, valid) => {
    expect(validOperation(raw) !== null).toBe(valid);
  });

  test("mesh suggestions need a known field and a finite value", () => {
    expect(validMeshSuggestion({ field: "max_size", value: 2, reason: "r" })).not.toBeNull();
    expect(validMeshSuggestion({ field: "algorithm", value: 2, reason: "r" })).toBeNull();
    expect(validMeshSuggestion({ field: "max_size", value: "2", reason: "r" })).toBeNull();
  });

  test("patch commands: unknown materials, field kinds and missing paths", () => {
    const p = params();
    expect(patchToCommand(p, { block: "material", id: "material-9", field: "sigma", value: 1, reason: "r" })).toEqual({ error: "未找到材料 id=material-9" });
    expect(patchToCommand(p, { block: "solver", field: "linear.tolerance", value: "tight", reason: "r" })).toEqual({ error: "字段类型不匹配: linear.tolerance" });
    expect(patchToCommand(p, { block: "solver", field: "time.dt", value: 1, reason: "r" })).toEqual({ error: "字段路径不存在: time.dt" });
    expect(patchToCommand(p, { block: "global", field: "dimension", value: 4, reason: "r" })).toEqual({ error: "模型维度必须为 2 或 3" });
  });

  test("patches apply all or nothing, recording old and new values", () => {
    const content = { params: params(), resultControl: { schema_version: 2 } };
    const ok = applyPatches(content, [{ block: "solver", field: "linear.tolerance", value: 1e-8, reason: "r" }, { block: "material", id: "material-1", field: "mu_r", value: 2000, reason: "r" }], null);
    expect(ok.error).toBeUndefined();
    expect(ok.changes.map((c) => [c.oldValue, c.newValue])).toEqual([
      [1e-12, 1e-8],
      [1000, 2000],
    ]);
    expect(ok.content.params.solver.linear.tolerance).toBe(1e-8);
    const bad = applyPatches(content, [{ block: "solver", field: "linear.tolerance", value: 1e-8, reason: "r" }, { block: "material", id: "nope", field: "mu_r", value: 1, reason: "r" }], null);
    expect(bad.error).toBe("未找到材料 id=nope");
    expect(bad.content).toBe(content);
  });

  test("operations create and assign through the selection's mapped regions; an unmapped member fails the whole list", () => {
    const content = { params: params(), resultControl: { schema_version: 2 } };
    const done = applyOperations(
      content,
      [
        { kind: "create_material", ref: "cu", name: "Cu-Copper", properties: { sigma: 5.998e7 }, reason: "r" },
        { kind: "assign_material", selection_id: "sel-coil", material_ref: "cu", reason: "r" },
      ],
      catalog,
      binding,
    );
    expect(done.error).toBeUndefined();
    const assigned = done.content.params.assignments.materials;
    expect(assigned).toHaveLength(1);
    expect(assigned[0].scope).toEqual({ kind: "direct", mesh_generation_id: "m1", members: [{ region_tag: 7 }] });
    const unmapped = { ...catalog, items: [{ id: "sel-coil", name: "Coil", entity_level: "domain", members: [{ source_tag: 99 }] }] };
    const failed = applyOperations(content, [{ kind: "create_material", ref: "cu", name: "Cu", properties: { sigma: 1 }, reason: "r" }, { kind: "assign_material", selection_id: "sel-coil", material_ref: "cu", reason: "r" }], unmapped, binding);
    expect(failed.error).toBe("命名几何区域包含未映射到当前网格的实体");
    expect(failed.content).toBe(content);
  });

  test("safe candidates: a too strict tolerance, and defaults by region name on an empty material library", () => {
    const p = { ...params(), materials: [] };
    const c = safeCandidates(p, catalog, binding);
    expect(c.patches).toEqual([expect.objectContaining({ block: "solver", field: "linear.tolerance", value: 1e-8 })]);
    expect(c.operations.filter((o) => o.kind === "create_material").map((o) => o.name)).toEqual(["Air", "Cu-Copper", "Al-Aluminum"]);
    expect(c.operations.filter((o) => o.kind === "assign_material")).toEqual([
      expect.objectContaining({ selection_id: "sel-coil", material_ref: "copper" }),
      expect.objectContaining({ selection_id: "sel-x", material_ref: "air" }),
    ]);
    expect(c.blockers[0]).toContain("Part(sel-x)");
  });

  test("the local tolerance patch stays when the model proposes nothing", () => {
    const merged = mergePlan({}, safeCandidates(params(), catalog, binding));
    expect(merged.patches.map((p) => p.field)).toEqual(["linear.tolerance"]);
    expect(merged.summary).toBe("应用当前可安全执行的优化建议");
  });
});

describe("tools and the plan executor", () => {
  const ctx = (allowed = true) => ({
    projectContext: { projectId: "p", data: { params: params(), selections: catalog, mesh_binding: binding } },
    contextAllowed: allowed,
    listCases: async () => [{ case_id: "motor", name: "PM motor" }],
  });

  test("proposal tools only propose: consent needed, and the effects carry the change", async () => {
    expect(JSON.parse((await runTool("propose_params_patches", JSON.stringify({ patches: [{ block: "solver", field: "linear.tolerance", value: 1e-8, reason: "r" }] }), ctx(false))).content)).toMatchObject({ ok: false });
    const made = await runTool("propose_params_patches", JSON.stringify({ patches: [{ block: "solver", field: "linear.tolerance", value: 1e-8, reason: "r" }] }), ctx());
    expect(JSON.parse(made.content).ok).toBe(true);
    expect(made.effects.patches).toHaveLength(1);
    expect(JSON.parse((await runTool("nope", "[]", ctx())).content)).toEqual({ ok: false, error: "未知工具 nope" });
  });

  test("a change-plan call whose mesh part holds an invalid item leaves that part out with a blocker", async () => {
    const args = { summary: "tune", blockers: [], operations: [], patches: [{ block: "solver", field: "linear.tolerance", value: 1e-8, reason: "r" }], mesh: [{ field: "max_size", value: 1, reason: "r" }, { field: "bogus", value: 1, reason: "r" }] };
    const result = await runTool("propose_engineering_change_plan", JSON.stringify(args), ctx());
    const body = JSON.parse(result.content);
    expect(body.ok).toBe(true);
    expect(body.counts).toEqual({ operations: 0, patches: 1, mesh: 0 });
    expect(body.blockers[0]).toMatch(/^propose_mesh_suggestions 未纳入：/);
  });

  test("case recommendations drop ids outside the case list", async () => {
    const result = await runTool("propose_case_recommendations", JSON.stringify({ cases: [{ caseId: "motor", name: "M", reason: "r" }, { caseId: "ghost", name: "G", reason: "r" }] }), ctx());
    expect(JSON.parse(result.content)).toMatchObject({ ok: true, shown: 1, dropped: ["ghost"] });
    expect(result.effects.attachments.map((a) => a.caseId)).toEqual(["motor"]);
  });

  function host(overrides: Partial<PlanHost> = {}) {
    let content: any = { params: params(), resultControl: { schema_version: 2 } };
    const filled: [string, number][] = [];
    const h: PlanHost = {
      getTarget: () => "t1",
      getAuthoringDraft: () => structuredClone(content),
      acceptAuthoring: (draft) => ((content = draft), null),
      saveAuthoring: async () => null,
      validateParams: () => null,
      getSelectionCatalog: () => catalog,
      getMeshBinding: () => binding,
      validateMeshSetting: (field, value) => (value > 0 ? null : `${field} bad`),
      fillMeshSetting: (field, value) => (filled.push([field, value]), null),
      ...overrides,
    };
    return { h, filled, content: () => content };
  }
  const plan = () =>
    makeChangePlan("t1", "s", [], {
      operations: [{ kind: "create_material", ref: "cu", name: "Cu", properties: { sigma: 1 }, reason: "r" }],
      patches: applyPatches({ params: params(), resultControl: {} }, [{ block: "solver", field: "linear.tolerance", value: 1e-8, reason: "r" }], null).changes,
      mesh: [{ field: "max_size", value: 2, reason: "r" }],
    })!;

  test("'all' applies operations and parameters together, then fills the mesh; a plan of another target is refused", async () => {
    const { h, filled, content } = host();
    const run = changePlanExecutor(h);
    const p = plan();
    expect(await run({ ...p, target: "t0" }, "all")).toEqual({ ok: false, error: "仿真或网格来源已改变，请在当前仿真重新生成方案" });
    expect(await run(p, "all")).toEqual({ ok: true });
    expect(content().params.materials.map((m: any) => m.name)).toEqual(["Iron", "Cu"]);
    expect(content().params.solver.linear.tolerance).toBe(1e-8);
    expect(filled).toEqual([["max_size", 2]]);
  });

  test("an invalid mesh setting fails 'all' before anything is written", async () => {
    const accept = vi.fn(() => null);
    const { h, filled } = host({ acceptAuthoring: accept, validateMeshSetting: () => "element_order must be a whole number" });
    expect(await changePlanExecutor(h)(plan(), "all")).toEqual({ ok: false, error: "element_order must be a whole number" });
    expect(accept).not.toHaveBeenCalled();
    expect(filled).toEqual([]);
  });
});

describe("chat tasks", () => {
  function serve(states: unknown[]) {
    let reads = 0;
    fetchMock.mockImplementation(async (_url: string, init?: RequestInit) => {
      if (init?.method === "POST") return json({ task_id: "t-1" }, 202);
      reads += 1;
      return json(states[Math.min(reads - 1, states.length - 1)]);
    });
    return () => reads;
  }

  test("polls every 500 ms until done", async () => {
    vi.useFakeTimers();
    const reads = serve([{ status: "pending" }, { status: "pending" }, { status: "done", body: { choices: [] } }]);
    const result = runChatTask({ mode: "chat", messages: [] });
    await vi.advanceTimersByTimeAsync(499);
    expect(reads()).toBe(0);
    await vi.advanceTimersByTimeAsync(1_001);
    await expect(result).resolves.toEqual({ body: { choices: [] } });
    expect(reads()).toBe(3);
  });

  test.each([
    ["an error task", [{ status: "error", error: "AI 密钥无效（401），请检查 API Key" }], "AI 密钥无效（401），请检查 API Key", 502],
    ["an error task without text", [{ status: "error" }], "AI 任务失败", 502],
  ])("%s becomes a 502", async (_, states, text, status) => {
    vi.useFakeTimers();
    serve(states);
    const result = runChatTask({ mode: "chat", messages: [] });
    const caught = result.catch((e) => e);
    await vi.advanceTimersByTimeAsync(600);
    const error = await caught;
    expect(error).toBeInstanceOf(ApiError);
    expect([error.message, error.status]).toEqual([text, status]);
  });

  test("the deadline ends the polling", async () => {
    vi.useFakeTimers();
    const reads = serve([{ status: "pending" }]);
    const caught = runChatTask({ mode: "chat", messages: [] }, undefined, 120_000).catch((e) => e);
    await vi.advanceTimersByTimeAsync(121_000);
    expect((await caught).message).toBe("AI 任务超时，请重试");
    const after = reads();
    expect(after).toBeLessThanOrEqual(240);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(reads()).toBe(after);
  });

  test("cancelling ends the polling at once", async () => {
    vi.useFakeTimers();
    const reads = serve([{ status: "pending" }]);
    const controller = new AbortController();
    const caught = runChatTask({ mode: "chat", messages: [] }, controller.signal).catch((e) => e);
    await vi.advanceTimersByTimeAsync(1_200);
    controller.abort();
    expect((await caught).message).toBe("请求已取消");
    const after = reads();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(reads()).toBe(after);
  });
});
