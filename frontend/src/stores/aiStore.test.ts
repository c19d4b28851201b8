import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
// The flows load their helpers on demand: loaded here once, they resolve at once.
import "../ai/engine";
import { setInterfaceLanguageSource } from "../i18n/interfaceLanguage";
import { AiStore, diagnosisText } from "./aiStore";

const fetchMock = vi.fn();
beforeEach(() => vi.stubGlobal("fetch", fetchMock));
afterEach(() => {
  fetchMock.mockReset();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});
const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

/** A relay whose tasks stay pending until `finish` is called; counts task reads. */
function relay() {
  const state = { reads: 0, started: [] as any[], answer: null as unknown, sessions: [] as any[] };
  fetchMock.mockImplementation(async (url: string, init?: RequestInit) => {
    const path = new URL(url, "http://x").pathname;
    if (path === "/api/ai/chat-task" && init?.method === "POST") {
      state.started.push(JSON.parse(String(init.body)));
      return json({ task_id: `t${state.started.length}` }, 202);
    }
    if (path.startsWith("/api/ai/chat-task/")) {
      state.reads += 1;
      return json(state.answer ? { status: "done", body: state.answer } : { status: "pending" });
    }
    if (path === "/api/ai/session" && init?.method === "PUT") {
      state.sessions.push(JSON.parse(String(init.body)));
      return json({});
    }
    if (path === "/api/ai/session") return json({ messages: [], consented_projects: [] });
    throw new TypeError(`unexpected ${path}`);
  });
  return state;
}
const reply = (content: string) => ({ choices: [{ message: { content } }], usage: { total_tokens: 12 } });

function projectStore() {
  const ai = new AiStore(async () => [{ case_id: "motor", name: "PM motor" }]);
  ai.configured = true;
  ai.setProjectContext({ projectId: "p1", authoringTarget: "t", data: { params: { model: { problem_type: "ms" } } } });
  ai.openPanel("chat");
  return ai;
}

describe("assistant store", () => {
  test("one task read per 500 ms while a turn runs; closing the panel ends the polling", async () => {
    vi.useFakeTimers();
    const r = relay();
    const ai = new AiStore();
    ai.openPanel("chat");
    void ai.send("hello", "chat");
    await vi.advanceTimersByTimeAsync(2_600);
    expect(r.reads).toBe(5);
    ai.closePanel();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(r.reads).toBe(5);
    expect(ai.streaming).toBe(false);
    expect(ai.messages[1].content).toBe("（已取消）");
  });

  test("sending while a request runs stops the old one first", async () => {
    vi.useFakeTimers();
    const r = relay();
    const ai = new AiStore();
    ai.openPanel("chat");
    void ai.send("first", "chat");
    await vi.advanceTimersByTimeAsync(1_000);
    void ai.send("second", "chat");
    r.answer = reply("answer two");
    await vi.advanceTimersByTimeAsync(600);
    expect(ai.messages.map((m) => m.content)).toEqual(["first", "上一次请求未结束，已强制停止后重试", "second", "answer two"]);
    expect(ai.messages[3].usage).toBe(12);
  });

  test("a time-out at 45 s leaves the time-out text even when the task finishes later", async () => {
    vi.useFakeTimers();
    const r = relay();
    const ai = new AiStore();
    ai.openPanel("chat");
    void ai.send("slow", "chat");
    await vi.advanceTimersByTimeAsync(45_000);
    expect(ai.error).toBe("请求超时（45 秒）");
    r.answer = reply("too late");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(ai.messages[1].content).toBe("（请求超时，请重试）");
    expect(ai.streaming).toBe(false);
  });

  test("with consent 'ask' the first agent turn waits; confirming runs it and the next runs at once", async () => {
    vi.useFakeTimers();
    const r = relay();
    const ai = projectStore();
    await ai.send("check my study", "chat");
    expect(ai.pendingManifest?.map((m) => m.kind)).toEqual(["params"]);
    expect(r.started).toHaveLength(0);
    await ai.send("ignored while waiting", "chat");
    expect(ai.messages.filter((m) => m.role === "user")).toHaveLength(1);
    r.answer = reply("done");
    ai.confirmPending();
    await vi.advanceTimersByTimeAsync(600);
    expect(r.started).toHaveLength(1);
    expect(r.started[0].tools.length).toBe(8);
    expect(ai.consentedProjectIds).toEqual(["p1"]);
    void ai.send("again", "chat");
    await vi.advanceTimersByTimeAsync(600);
    expect(r.started).toHaveLength(2);
    expect(ai.pendingManifest).toBeNull();
  });

  test("dismissing a parked turn sends nothing and says so", async () => {
    relay();
    const ai = projectStore();
    await ai.send("check", "chat");
    ai.dismissPending();
    expect(ai.messages.at(-1)?.content).toBe("未上传工程上下文，本轮未执行工程分析或参数修改。");
    expect(ai.pendingManifest).toBeNull();
  });

  test("recommendations naming an unknown case are dropped", async () => {
    vi.useFakeTimers();
    const r = relay();
    const ai = new AiStore(async () => [{ case_id: "motor", name: "PM motor" }]);
    ai.openPanel("recommend");
    r.answer = reply(JSON.stringify({ reply: "Two picks", attachments: [{ kind: "case", caseId: "motor", name: "M", reason: "fits" }, { kind: "case", caseId: "ghost", name: "G", reason: "?" }] }));
    void ai.send("motor", "recommend");
    await vi.advanceTimersByTimeAsync(600);
    const answer = ai.messages.at(-1)!;
    expect(answer.surface).toBe("onboarding");
    expect(answer.content).toBe("Two picks");
    expect(answer.attachments?.map((a) => a.caseId)).toEqual(["motor"]);
  });

  test("saved sessions keep the last 50 messages; on reload empty assistant messages are gone", async () => {
    vi.useFakeTimers();
    const r = relay();
    const ai = new AiStore();
    await ai.loadSession();
    for (let i = 0; i < 60; i++) ai.messages.push({ id: `m${i}`, role: "user", content: `q${i}`, surface: "engineering" });
    ai.scheduleSaveSession();
    await vi.advanceTimersByTimeAsync(500);
    expect(r.sessions[0].messages).toHaveLength(50);
    expect(r.sessions[0].messages[0].content).toBe("q10");

    fetchMock.mockImplementation(async () =>
      json({ messages: [{ id: "a", role: "user", content: "q" }, { id: "b", role: "assistant", content: "  " }, { id: "c", role: "assistant", content: "ok", surface: "onboarding" }], consented_projects: ["p9"] }),
    );
    const again = new AiStore();
    await again.loadSession();
    expect(again.messages.map((m) => [m.id, m.surface])).toEqual([
      ["a", "engineering"],
      ["c", "onboarding"],
    ]);
    expect(again.consentedProjectIds).toEqual(["p9"]);
  });

  test("switching the simulation stops a running request", async () => {
    vi.useFakeTimers();
    const r = relay();
    const ai = projectStore();
    ai.consentedProjectIds.push("p1");
    void ai.send("go", "chat");
    await vi.advanceTimersByTimeAsync(600);
    ai.setProjectContext({ projectId: "p1", authoringTarget: "t2", data: {} });
    expect(ai.streaming).toBe(false);
    const reads = r.reads;
    await vi.advanceTimersByTimeAsync(3_000);
    expect(r.reads).toBe(reads);
    expect(ai.messages.at(-1)?.content).toBe("已切换仿真或网格来源，原请求已停止");
  });

  test("diagnosis and plans need project context when consent is off", () => {
    relay();
    const ai = projectStore();
    ai.contextConsent = "off";
    ai.requestDiagnose();
    expect(ai.messages.map((m) => m.content)).toEqual(["诊断作业", "诊断作业需要读取当前工程上下文，请先在 AI 设置中允许工程上下文。"]);
  });

  test.each([
    ["zh", "诊断作业", "请诊断当前作业", "界面语言：中文"],
    ["en", "Diagnose the job", "Diagnose the current job", "界面语言：英语（English）"],
    ["fr", "Diagnostiquer le calcul", "Diagnostiquez le calcul en cours", "界面语言：法语（français）"],
  ])("a diagnosis on the %s page asks the model in the page's language", async (language, label, request, line) => {
    vi.useFakeTimers();
    setInterfaceLanguageSource(() => language);
    try {
      const r = relay();
      const ai = projectStore();
      ai.consentedProjectIds = ["p1"];
      ai.requestDiagnose(label);
      await vi.advanceTimersByTimeAsync(600);
      const [system, user] = r.started[0].messages;
      expect(system.content).toContain(line);
      expect(user.content.startsWith(request)).toBe(true);
      expect(ai.messages[0].content).toBe(label);
    } finally {
      setInterfaceLanguageSource(() => "zh");
    }
  });
});

describe("the diagnosis guard", () => {
  const failed = { job: { status: "failed", reason_code: "solver_failed" }, lastLogLines: ["assembling"] };
  const crashed = { job: { status: "failed" }, lastLogLines: ["mesh loaded n_tetras=5120", "exit code 0xC0000409"] };
  afterEach(() => setInterfaceLanguageSource(() => "zh"));

  // Each row: a reply that claims an automatic fix (or, for a crash, blames a missing source) and one that does not.
  test.each([
    ["zh", failed, "已自动创建激励，并将重新求解。", "线圈区域没有分配材料，请先为它分配铜。", "## 首要根因"],
    ["en", failed, "I automatically created the missing current source and will re-run the solve.", "The coil region has no material: assign copper to it first.", "## Main root cause"],
    ["en", failed, "The boundary was added automatically.", "The automatically generated mesh is too coarse near the air gap.", "## Main root cause"],
    ["fr", failed, "J’ai créé automatiquement la source de courant et je relance le calcul.", "La région de la bobine n’a pas de matériau : affectez-lui d’abord du cuivre.", "## Cause principale"],
    ["fr", failed, "La condition aux limites a été ajoutée automatiquement.", "Le maillage généré automatiquement est trop grossier près de l’entrefer.", "## Cause principale"],
    ["zh", crashed, "求解器崩溃是因为缺少激励。", "求解器在读取运动设置时原生崩溃。", "## 首要根因"],
    ["en", crashed, "The solver crashed because the coil is missing a source.", "The solver crashed natively while reading the motion settings.", "## Main root cause"],
    ["fr", crashed, "Le solveur a planté : il manque une excitation sur la bobine.", "Le solveur a planté nativement à la lecture des réglages de mouvement.", "## Cause principale"],
  ])("in %s (%#): the claim gives way to the local text, the plain reply stays", (language, data, claim, plain, title) => {
    setInterfaceLanguageSource(() => language);
    const local = diagnosisText("", true, data, false, []);
    expect(local.startsWith(title)).toBe(true);
    expect(diagnosisText(claim, true, data, false, [])).toBe(local);
    expect(diagnosisText(plain, true, data, false, [])).toBe(plain);
  });
});
