// The AI assistant's store: the relay configuration, the conversation, the
// panel, consent for project context and the change plans it proposes. One
// request runs at a time; answers of a superseded request are dropped.
import { makeAutoObservable, observable, runInAction } from "mobx";
import { ApiError, errorText } from "../api/client";
import { getAIConfig, getAISession, listCases, putAISession, saveAIConfig, testAIConnection, type AIConfig, type AIConfigForm } from "../api/routes";
import { buildContext, type ContextData, type ManifestEntry } from "../ai/context";
import type { CaseCandidate } from "../ai/instructions";
import type { CaseCard, ChangePlan, PlanExecutor, PlanSection, ToolEffects } from "../ai/plans";
import { AI_TEXT, planText, serviceText } from "../ai/assistantTexts";
import { CANCELLED_TEXT, runChatTask, SELF_TEST_DEADLINE_MS, type ChatRequest } from "../ai/service";

/** The request flows' helpers, loaded with the first request. */
const loadEngine = () => import("../ai/engine");
const PLAN_SECTIONS = ["operations", "parameters", "mesh"] as const;

type Json = any;

export const MAX_SAVED_MESSAGES = 50;
export const SESSION_SAVE_DELAY_MS = 500;
export const REQUEST_TIMEOUT_MS = 45_000;
export const LONG_REQUEST_TIMEOUT_MS = 90_000;
export const MAX_TOOL_ITERATIONS = 5;
export const HISTORY_LIMIT = 20;
export const PROMPT_VERSION = "v20";

export type PanelTab = "simple" | "agent" | "recommend";
export type AiMode = "chat" | "recommend" | "diagnose" | "suggest";

export interface AiMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  surface: "engineering" | "onboarding";
  projectId?: string;
  attachments?: CaseCard[];
  usage?: number;
  streaming?: boolean;
  changePlan?: ChangePlan | null;
}

export interface ProjectContext {
  projectId: string;
  authoringTarget: string | null;
  projectName?: string;
  problemType?: string;
  jobId?: string | null;
  jobStatus?: string | null;
  data?: ContextData;
}

let messageCounter = 0;
const messageId = () => `ai-${Date.now().toString(36)}-${++messageCounter}`;

const CRASH_CODES = /3221226505|0xC0000409|STATUS_STACK_BUFFER_OVERRUN/i;

type Parked = { kind: "chat"; text: string; history: Json[] } | { kind: "diagnose" | "plan" | "suggest"; label?: string };

export class AiStore {
  configured = false;
  configLoading = false;
  contextConsent: "ask" | "off" = "ask";
  open = false;
  panelTab: PanelTab = "simple";
  mode: AiMode = "chat";
  streaming = false;
  messages: AiMessage[] = [];
  projectContext: ProjectContext | null = null;
  consentedProjectIds: string[] = [];
  pendingManifest: ManifestEntry[] | null = null;
  pendingKind: Parked["kind"] | null = null;
  pendingChatTurn: Parked | null = null;
  pendingDiagnoseData: ContextData | null = null;
  requestGeneration = 0;
  abortController: AbortController | null = null;
  error: string | null = null;
  debugInfo: string | null = null;
  changePlanExecutor: PlanExecutor | null = null;
  sessionLoaded = false;
  saveSessionTimer: ReturnType<typeof setTimeout> | null = null;

  private timeoutTimer: ReturnType<typeof setTimeout> | null = null;
  private sessionLoading = false;

  constructor(private readonly casesSource: (signal?: AbortSignal) => Promise<CaseCandidate[]> = defaultCases) {
    makeAutoObservable<this, "timeoutTimer" | "sessionLoading" | "casesSource">(
      this,
      { timeoutTimer: false, sessionLoading: false, casesSource: false, abortController: false, saveSessionTimer: false, changePlanExecutor: false, projectContext: observable.ref },
      { autoBind: true },
    );
  }

  get visibleMessages(): AiMessage[] {
    if (this.panelTab === "recommend") return this.messages.filter((m) => m.surface === "onboarding");
    const project = this.projectContext?.projectId;
    return this.messages.filter((m) => m.surface === "engineering" && (m.projectId ?? undefined) === (project ?? undefined));
  }

  get agentView(): boolean {
    return this.panelTab === "agent" && this.projectContext !== null;
  }

  // Configuration

  private takeConfig(config: AIConfig | null | undefined): void {
    this.configured = config?.configured === true;
    this.contextConsent = config?.context_consent === "off" ? "off" : "ask";
  }

  /** Reads the relay settings; a failure counts as not configured. */
  async loadConfig(): Promise<AIConfig | null> {
    this.configLoading = true;
    try {
      const config = await getAIConfig();
      runInAction(() => this.takeConfig(config));
      return config;
    } catch {
      runInAction(() => this.takeConfig(null));
      return null;
    } finally {
      runInAction(() => (this.configLoading = false));
    }
  }

  /** Sends the settings form; the key travels in the request only and is not kept. */
  async saveConfig(form: AIConfigForm): Promise<AIConfig> {
    const config = await saveAIConfig(form);
    runInAction(() => this.takeConfig(config));
    return config;
  }

  testConnection(): Promise<{ ok: boolean; error?: string }> {
    return testAIConnection();
  }

  async runSelfTest(): Promise<void> {
    this.debugInfo = null;
    try {
      const { body } = await runChatTask({ mode: "chat", messages: [{ role: "user", content: "reply with exactly: OK" }] }, undefined, SELF_TEST_DEADLINE_MS);
      const { answerText } = await loadEngine();
      const answer = answerText(body?.choices?.[0]?.message);
      runInAction(() => (this.debugInfo = answer.slice(0, 120)));
    } catch (error) {
      runInAction(() => (this.debugInfo = errorText(error)));
    }
  }

  // Panel

  openPanel(mode: AiMode = "chat"): void {
    this.open = true;
    if (mode === "recommend") this.setPanelTab("recommend");
    else if (mode === "chat") this.setPanelTab(this.projectContext ? "agent" : "simple");
    else {
      this.panelTab = "agent";
      this.mode = mode;
    }
    this.messages = this.messages.filter((m) => m.role !== "assistant" || m.streaming || m.content.trim() !== "");
  }

  setPanelTab(tab: PanelTab): void {
    this.panelTab = tab;
    this.mode = tab === "recommend" ? "recommend" : "chat";
  }

  /** Closing the panel stops the running turn, so that no task polling outlives it. */
  closePanel(): void {
    this.open = false;
    if (this.streaming) this.forceIdle(AI_TEXT.cancelledFill);
  }

  // Request lifecycle

  private beginRequest(timeoutMs: number): { generation: number; signal: AbortSignal; message: AiMessage } {
    this.abortController?.abort();
    this.clearTimeoutTimer();
    this.requestGeneration += 1;
    const generation = this.requestGeneration;
    const controller = new AbortController();
    this.abortController = controller;
    this.streaming = true;
    this.error = null;
    this.debugInfo = null;
    const message = this.append({ role: "assistant", content: "", streaming: true });
    this.timeoutTimer = setTimeout(() => {
      if (generation !== this.requestGeneration) return;
      runInAction(() => {
        this.streaming = false;
        const m = this.find(message.id);
        if (m) {
          if (!m.content.trim()) m.content = AI_TEXT.timeoutFill;
          m.streaming = false;
        }
        this.error = AI_TEXT.timeout(Math.round(timeoutMs / 1000));
        this.requestGeneration += 1;
      });
      controller.abort();
      this.scheduleSaveSession();
    }, timeoutMs);
    return { generation, signal: controller.signal, message };
  }

  private endRequest(generation: number, messageIdOf: string, fallback: string): void {
    if (generation !== this.requestGeneration) return;
    this.clearTimeoutTimer();
    this.streaming = false;
    this.abortController = null;
    const m = this.find(messageIdOf);
    if (m) {
      if (!m.content.trim()) m.content = fallback;
      m.streaming = false;
    }
    this.scheduleSaveSession();
  }

  private failRequest(generation: number, messageIdOf: string, error: unknown): void {
    if (generation !== this.requestGeneration) return;
    const m = this.find(messageIdOf);
    const cancelled = error instanceof Error && error.message === CANCELLED_TEXT;
    if (cancelled) {
      if (m && !m.content.trim()) m.content = AI_TEXT.cancelledFill;
    } else {
      const text = serviceText(errorText(error));
      this.error = text;
      if (m && !m.content.trim()) m.content = AI_TEXT.failedFill(text);
    }
    this.endRequest(generation, messageIdOf, AI_TEXT.cancelledFill);
  }

  private clearTimeoutTimer(): void {
    if (this.timeoutTimer !== null) clearTimeout(this.timeoutTimer);
    this.timeoutTimer = null;
  }

  forceIdle(text?: string): void {
    this.requestGeneration += 1;
    this.abortController?.abort();
    this.abortController = null;
    this.clearTimeoutTimer();
    this.streaming = false;
    this.clearParked();
    for (const m of this.messages) {
      if (!m.streaming) continue;
      if (!m.content.trim()) m.content = text || AI_TEXT.stoppedFill;
      m.streaming = false;
    }
    this.scheduleSaveSession();
  }

  cancel(): void {
    if (this.streaming) this.forceIdle(AI_TEXT.cancelledFill);
  }

  private clearParked(): void {
    this.pendingManifest = null;
    this.pendingKind = null;
    this.pendingChatTurn = null;
    this.pendingDiagnoseData = null;
  }

  private find(id: string): AiMessage | undefined {
    return this.messages.find((m) => m.id === id);
  }

  private append(fields: Pick<AiMessage, "role" | "content"> & Partial<AiMessage>): AiMessage {
    const surface = this.panelTab === "recommend" ? "onboarding" : "engineering";
    const message: AiMessage = {
      id: messageId(),
      surface,
      ...(surface === "engineering" && this.projectContext ? { projectId: this.projectContext.projectId } : {}),
      ...fields,
    };
    this.messages.push(message);
    return this.find(message.id)!;
  }

  private contextAllowed(): boolean {
    const project = this.projectContext?.projectId;
    return this.contextConsent !== "off" && !!project && this.consentedProjectIds.includes(project);
  }

  // Conversation

  async send(text: string, mode: "chat" | "recommend" = this.mode === "recommend" ? "recommend" : "chat"): Promise<void> {
    const trimmed = text.trim();
    if (!trimmed || this.pendingManifest) return;
    if (this.streaming) this.forceIdle(AI_TEXT.forcedStop);
    const history = this.visibleMessages
      .filter((m) => m.content.trim())
      .slice(-HISTORY_LIMIT)
      .map((m) => ({ role: m.role, content: m.content }));
    this.append({ role: "user", content: trimmed });
    if (mode === "chat" && this.agentView && this.contextConsent === "ask" && !this.contextAllowed()) {
      const { manifest } = buildContext(this.projectContext?.data);
      if (!manifest.length) {
        this.append({ role: "assistant", content: AI_TEXT.paramsLoading });
        this.scheduleSaveSession();
        return;
      }
      this.pendingManifest = manifest;
      this.pendingKind = "chat";
      this.pendingChatTurn = { kind: "chat", text: trimmed, history };
      return;
    }
    if (mode === "recommend") await this.recommendFlow(trimmed, history);
    else await this.chatFlow(trimmed, history);
  }

  private async chatFlow(text: string, history: Json[]): Promise<void> {
    const withTools = this.agentView;
    const allowed = this.contextAllowed();
    const { generation, signal, message } = this.beginRequest(REQUEST_TIMEOUT_MS);
    let usage = 0;
    try {
      const { TOOLS, answerText, chatInstruction, makeChangePlan, noEffects, runTool } = await loadEngine();
      const messages: Json[] = [{ role: "system", content: chatInstruction(withTools) }, ...history, { role: "user", content: text }];
      const effects = noEffects();
      for (let iteration = 0; iteration < MAX_TOOL_ITERATIONS; iteration++) {
        const request: ChatRequest = { mode: "chat", messages, ...(withTools ? { tools: TOOLS, tool_choice: "auto" as const } : {}) };
        const { body } = await runChatTask(request, signal);
        if (generation !== this.requestGeneration) return;
        usage += Number(body?.usage?.total_tokens ?? 0);
        const answer = body?.choices?.[0]?.message ?? {};
        const calls = (Array.isArray(answer.tool_calls) ? answer.tool_calls : []).filter((c: Json) => c?.id && c?.function?.name);
        if (calls.length) {
          messages.push({ role: "assistant", content: answer.content ?? "", tool_calls: calls });
          for (const call of calls) {
            const result = await runTool(call.function.name, call.function.arguments ?? "", {
              projectContext: this.projectContext,
              contextAllowed: allowed,
              signal,
              listCases: this.casesSource,
            });
            if (generation !== this.requestGeneration) return;
            mergeEffects(effects, result.effects);
            messages.push({ role: "tool", tool_call_id: call.id, content: result.content });
          }
          continue;
        }
        const content = answerText(answer) || (hasEffects(effects) ? AI_TEXT.suggestionsReady : AI_TEXT.emptyFill);
        runInAction(() => {
          const m = this.find(message.id);
          if (!m) return;
          m.content = content;
          m.usage = usage || undefined;
          if (effects.attachments.length) m.attachments = effects.attachments;
          m.changePlan = makeChangePlan(this.projectContext?.authoringTarget ?? "", content, [], effects);
        });
        this.endRequest(generation, message.id, AI_TEXT.emptyFill);
        return;
      }
      runInAction(() => {
        const m = this.find(message.id);
        if (m && !m.content.trim()) m.content = AI_TEXT.tooManyRounds;
      });
      this.endRequest(generation, message.id, AI_TEXT.emptyFill);
    } catch (error) {
      runInAction(() => this.failRequest(generation, message.id, error));
    }
  }

  private async recommendFlow(text: string, history: Json[]): Promise<void> {
    const { generation, signal, message } = this.beginRequest(REQUEST_TIMEOUT_MS);
    try {
      const { answerText, formatCaseList, parseRecommendReply, recommendInstruction, searchCases } = await loadEngine();
      const cases = await this.casesSource(signal);
      const candidates = searchCases(text, cases, 5);
      const { body } = await runChatTask(
        { mode: "recommend", messages: [{ role: "system", content: recommendInstruction(formatCaseList(candidates)) }, ...history, { role: "user", content: text }], response_format: { type: "json_object" } },
        signal,
      );
      if (generation !== this.requestGeneration) return;
      const answer = body?.choices?.[0]?.message ?? {};
      const parsed = parseRecommendReply(typeof answer.content === "string" ? answer.content : answerText(answer));
      const known = new Set(cases.map((c) => c.case_id));
      runInAction(() => {
        const m = this.find(message.id);
        if (!m) return;
        m.content = parsed.reply.trim() || AI_TEXT.noExplanation;
        m.attachments = parsed.attachments.filter((a) => known.has(a.caseId));
        m.usage = Number(body?.usage?.total_tokens ?? 0) || undefined;
      });
      this.endRequest(generation, message.id, AI_TEXT.noExplanation);
    } catch (error) {
      runInAction(() => this.failRequest(generation, message.id, error));
    }
  }

  clearMessages(): void {
    if (this.streaming) this.forceIdle(AI_TEXT.stoppedFill);
    const visible = new Set(this.visibleMessages.map((m) => m.id));
    this.messages = this.messages.filter((m) => !visible.has(m.id));
    void this.saveSession();
  }

  // Diagnosis, optimisation plan, suggestion

  requestDiagnose(label?: string): void {
    this.startProjectRequest("diagnose", label ?? AI_TEXT.diagnoseLabel, AI_TEXT.diagnoseNeedsContext);
  }

  requestOptimizationPlan(label?: string): void {
    this.startProjectRequest("plan", label ?? AI_TEXT.planLabel, AI_TEXT.planNeedsContext);
  }

  requestSuggest(): void {
    this.startProjectRequest("suggest", undefined, null);
  }

  private startProjectRequest(kind: "diagnose" | "plan" | "suggest", label: string | undefined, refusal: string | null): void {
    if (!this.projectContext || this.streaming) return;
    this.openPanel(kind === "suggest" ? "suggest" : kind === "plan" ? "chat" : "diagnose");
    this.panelTab = "agent";
    if (label) this.append({ role: "user", content: label });
    if (this.contextConsent === "off") {
      if (refusal) {
        this.append({ role: "assistant", content: refusal });
        this.scheduleSaveSession();
        return;
      }
      void this.suggestFlow(false);
      return;
    }
    if (this.contextAllowed()) {
      void this.runParked({ kind });
      return;
    }
    this.pendingManifest = buildContext(this.projectContext.data).manifest;
    this.pendingKind = kind;
    this.pendingChatTurn = { kind };
    this.pendingDiagnoseData = this.projectContext.data ?? null;
  }

  private runParked(parked: Parked): Promise<void> {
    if (parked.kind === "chat") return this.chatFlow(parked.text, parked.history);
    if (parked.kind === "diagnose") return this.diagnoseFlow();
    if (parked.kind === "plan") return this.planFlow();
    return this.suggestFlow(true);
  }

  confirmPending(): void {
    const parked = this.pendingChatTurn;
    const project = this.projectContext?.projectId;
    if (!parked || !project) return;
    if (!this.consentedProjectIds.includes(project)) this.consentedProjectIds.push(project);
    this.clearParked();
    this.scheduleSaveSession();
    void this.runParked(parked);
  }

  dismissPending(): void {
    if (!this.pendingChatTurn) return;
    this.clearParked();
    this.append({ role: "assistant", content: AI_TEXT.notSent });
    this.scheduleSaveSession();
  }

  /** Requests {mode, instruction, user text} with the JSON answer format, once more without it after an API error. */
  private async jsonTask(request: ChatRequest, signal: AbortSignal): Promise<Json> {
    try {
      return (await runChatTask({ ...request, response_format: { type: "json_object" } }, signal)).body;
    } catch (error) {
      if (!(error instanceof ApiError)) throw error;
      return (await runChatTask(request, signal)).body;
    }
  }

  private async diagnoseFlow(): Promise<void> {
    const { generation, signal, message } = this.beginRequest(LONG_REQUEST_TIMEOUT_MS);
    const data = this.projectContext?.data;
    const target = this.projectContext?.authoringTarget ?? "";
    try {
      const { answerText, applyPatches, diagnoseInstruction, makeChangePlan, mergePlan, readJsonPlan, safeCandidates, TASK_REQUEST, validOperations, validPatches } = await loadEngine();
      const { contextText } = buildContext(data);
      const candidates = safeCandidates(data?.params, data?.selections ?? null, data?.mesh_binding ?? null);
      const hasCandidates = candidates.operations.length + candidates.patches.length > 0;
      const body = await this.jsonTask(
        {
          mode: "diagnose",
          messages: [
            { role: "system", content: diagnoseInstruction(contextText, hasCandidates ? candidates : null) },
            { role: "user", content: TASK_REQUEST.diagnose },
          ],
          max_tokens: 8192,
        },
        signal,
      );
      if (generation !== this.requestGeneration) return;
      const raw = answerText({ content: body?.choices?.[0]?.message?.content, reasoning_content: body?.choices?.[0]?.message?.reasoning_content });
      const json = readJsonPlan(String(body?.choices?.[0]?.message?.content ?? raw));
      const model = json
        ? { summary: String(json.diagnosis ?? json.summary ?? ""), blockers: stringList(json.blockers), operations: validOperations(json.operations), patches: validPatches(json.patches) }
        : { summary: "", blockers: [], operations: [], patches: [] };
      const merged = mergePlan(model, candidates);
      const preview = data?.params ? applyPatches({ params: data.params, resultControl: { schema_version: 2 } }, merged.patches, null).changes : [];
      const shown = diagnosisText(model.summary, json !== null, data, merged.operations.length + preview.length > 0, merged.blockers);
      runInAction(() => {
        const m = this.find(message.id);
        if (!m) return;
        m.content = shown;
        m.usage = Number(body?.usage?.total_tokens ?? 0) || undefined;
        m.changePlan = makeChangePlan(target, shown, merged.blockers, { operations: merged.operations, patches: preview, mesh: [] });
      });
      this.endRequest(generation, message.id, AI_TEXT.unstructured);
    } catch (error) {
      runInAction(() => this.failRequest(generation, message.id, error));
    }
  }

  private async planFlow(): Promise<void> {
    const { generation, signal, message } = this.beginRequest(LONG_REQUEST_TIMEOUT_MS);
    const target = this.projectContext?.authoringTarget ?? "";
    try {
      const { makeChangePlan, mergePlan, planInstruction, readJsonPlan, runTool, safeCandidates, TASK_REQUEST, validMesh, validOperations, validPatches } = await loadEngine();
      const data = this.projectContext?.data;
      const { contextText } = buildContext(data);
      const candidates = safeCandidates(data?.params, data?.selections ?? null, data?.mesh_binding ?? null);
      const hasCandidates = candidates.operations.length + candidates.patches.length > 0;
      const body = await this.jsonTask(
        { mode: "chat", messages: [{ role: "system", content: planInstruction(contextText, hasCandidates ? candidates : null) }, { role: "user", content: TASK_REQUEST.plan }] },
        signal,
      );
      if (generation !== this.requestGeneration) return;
      const answer = body?.choices?.[0]?.message ?? {};
      const call = (answer.tool_calls ?? []).find((c: Json) => c?.function?.name === "propose_engineering_change_plan");
      const json = readJsonPlan(String(call?.function?.arguments ?? answer.content ?? "")) ?? {};
      const merged = mergePlan(
        { summary: String(json.summary ?? ""), blockers: stringList(json.blockers), operations: validOperations(json.operations), patches: validPatches(json.patches), mesh: validMesh(json.mesh) },
        candidates,
      );
      const result = await runTool("propose_engineering_change_plan", JSON.stringify(merged), {
        projectContext: this.projectContext,
        contextAllowed: this.contextAllowed(),
        signal,
        listCases: this.casesSource,
      });
      if (generation !== this.requestGeneration) return;
      const outcome = JSON.parse(result.content);
      runInAction(() => {
        const m = this.find(message.id);
        if (!m) return;
        m.usage = Number(body?.usage?.total_tokens ?? 0) || undefined;
        if (!outcome.ok) {
          const blockers = stringList(outcome.blockers);
          m.content = outcome.summary && blockers[0] ? AI_TEXT.toConfirm(outcome.summary, planText(blockers[0])) : AI_TEXT.planFailed(planText(outcome.error));
          return;
        }
        const plan = makeChangePlan(target, outcome.summary || AI_TEXT.planTitle, stringList(outcome.blockers), result.effects);
        m.changePlan = plan;
        m.content = plan ? AI_TEXT.planReady(outcome.summary || AI_TEXT.planTitle) : AI_TEXT.noPlanItems;
      });
      this.endRequest(generation, message.id, AI_TEXT.noPlanItems);
    } catch (error) {
      runInAction(() => this.failRequest(generation, message.id, error));
    }
  }

  private async suggestFlow(withContext: boolean): Promise<void> {
    const { generation, signal, message } = this.beginRequest(REQUEST_TIMEOUT_MS);
    const data = withContext ? this.projectContext?.data : undefined;
    const target = this.projectContext?.authoringTarget ?? "";
    try {
      const { applyPatches, makeChangePlan, readJsonPlan, suggestInstruction, TASK_REQUEST, validMesh, validPatches } = await loadEngine();
      const { contextText } = buildContext(data);
      const { body } = await runChatTask(
        {
          mode: "suggest",
          messages: [{ role: "system", content: suggestInstruction(contextText) }, { role: "user", content: TASK_REQUEST.suggest }],
          response_format: { type: "json_object" },
          max_tokens: 2000,
        },
        signal,
      );
      if (generation !== this.requestGeneration) return;
      const json = readJsonPlan(String(body?.choices?.[0]?.message?.content ?? ""));
      const patches = json ? validPatches(json.patches) : [];
      const preview = data?.params ? applyPatches({ params: data.params, resultControl: { schema_version: 2 } }, patches, null).changes : [];
      runInAction(() => {
        const m = this.find(message.id);
        if (!m) return;
        m.content = json ? String(json.reply ?? "") : AI_TEXT.unstructured;
        m.changePlan = makeChangePlan(target, m.content, [], { operations: [], patches: preview, mesh: json ? validMesh(json.mesh) : [] });
      });
      this.endRequest(generation, message.id, AI_TEXT.unstructured);
    } catch (error) {
      runInAction(() => this.failRequest(generation, message.id, error));
    }
  }

  // Project

  setProjectContext(context: ProjectContext | null): void {
    const before = this.projectContext;
    const changed = before?.projectId !== context?.projectId || before?.authoringTarget !== context?.authoringTarget;
    if (changed && before) {
      if (this.streaming) this.forceIdle(AI_TEXT.sourceSwitched);
      this.clearParked();
      this.error = null;
      this.debugInfo = null;
    }
    this.projectContext = context;
    if (this.open && this.panelTab !== "recommend") this.setPanelTab(context ? "agent" : "simple");
  }

  setChangePlanExecutor(executor: PlanExecutor | null): void {
    this.changePlanExecutor = executor;
  }

  async applyChangePlan(plan: ChangePlan, scope: "all" | PlanSection): Promise<void> {
    if (scope !== "all" && !(PLAN_SECTIONS as readonly string[]).includes(scope)) throw new Error(`不支持的方案范围 ${scope as string}`);
    const parts = scope === "all" ? PLAN_SECTIONS.filter((s) => plan[s].changes.length > 0 && plan[s].status !== "applied") : [scope];
    const executor = this.changePlanExecutor;
    if (!executor || !parts.length || PLAN_SECTIONS.some((s) => plan[s].status === "applying")) return;
    if (parts.every((s) => plan[s].status === "applied")) return;
    for (const s of parts) plan[s].status = "applying";
    const outcome = await executor(plan, scope);
    runInAction(() => {
      for (const s of parts) {
        plan[s].status = outcome.ok ? "applied" : "failed";
        plan[s].error = outcome.ok ? undefined : outcome.error || AI_TEXT.applyFailed;
      }
    });
  }

  // Persistence

  async loadSession(): Promise<void> {
    if (this.sessionLoaded || this.sessionLoading) return;
    this.sessionLoading = true;
    try {
      const stored = await getAISession();
      runInAction(() => {
        const messages = (Array.isArray(stored?.messages) ? stored.messages : [])
          .filter((m: Json) => (m?.role === "user" || m?.role === "assistant") && typeof m.content === "string")
          .filter((m: Json) => m.role !== "assistant" || m.content.trim() !== "")
          .map((m: Json) => ({
            id: String(m.id ?? messageId()),
            role: m.role,
            content: m.content,
            surface: m.surface === "onboarding" ? "onboarding" : "engineering",
            ...(m.projectId ? { projectId: String(m.projectId) } : {}),
            ...(Array.isArray(m.attachments) ? { attachments: m.attachments } : {}),
            ...(typeof m.usage === "number" ? { usage: m.usage } : {}),
            streaming: false,
          })) as AiMessage[];
        this.messages = [...messages, ...this.messages];
        const consented = Array.isArray(stored?.consented_projects) ? stored.consented_projects.filter((p: unknown): p is string => typeof p === "string") : [];
        this.consentedProjectIds = [...new Set([...consented, ...this.consentedProjectIds])];
      });
    } catch {
      // A conversation that cannot be read starts empty.
    } finally {
      runInAction(() => {
        this.sessionLoaded = true;
        this.sessionLoading = false;
      });
    }
  }

  scheduleSaveSession(): void {
    if (!this.sessionLoaded) return;
    if (this.saveSessionTimer !== null) clearTimeout(this.saveSessionTimer);
    this.saveSessionTimer = setTimeout(() => {
      this.saveSessionTimer = null;
      void this.saveSession();
    }, SESSION_SAVE_DELAY_MS);
  }

  async flushSaveSession(): Promise<void> {
    if (this.saveSessionTimer === null) return;
    clearTimeout(this.saveSessionTimer);
    this.saveSessionTimer = null;
    await this.saveSession();
  }

  async saveSession(): Promise<void> {
    if (!this.sessionLoaded) return;
    const messages = this.messages.slice(-MAX_SAVED_MESSAGES).map((m) => ({
      id: m.id,
      role: m.role,
      content: m.content,
      surface: m.surface,
      projectId: m.projectId,
      attachments: m.attachments ?? [],
      usage: m.usage,
    }));
    try {
      await putAISession({ messages, consented_projects: [...this.consentedProjectIds] });
    } catch {
      // Kept in memory; the next change saves again.
    }
  }
}

async function defaultCases(signal?: AbortSignal): Promise<CaseCandidate[]> {
  const list = await listCases(signal);
  return list.map((c) => ({
    case_id: String(c.case_id ?? ""),
    name: String(c.name ?? ""),
    description: String(c.description ?? ""),
    category: String(c.category ?? ""),
    tags: Array.isArray(c.tags) ? c.tags.filter((t: unknown): t is string => typeof t === "string") : [],
  }));
}

const stringList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((b): b is string => typeof b === "string" && b.trim() !== "") : []);
const hasEffects = (e: ToolEffects) => e.operations.length + e.patches.length + e.mesh.length + e.attachments.length > 0;

function mergeEffects(into: ToolEffects, from: ToolEffects): void {
  into.operations.push(...from.operations);
  into.patches.push(...from.patches);
  into.mesh.push(...from.mesh);
  into.attachments.push(...from.attachments);
}

// A diagnosis that claims to create sources or boundaries, or to solve again, by itself (the
// assistant only proposes changes), in Chinese, English or French.
const CLAIMS_AUTO: readonly RegExp[] = [
  /自动(创建|生成|补齐).*(激励|边界|求解)|重新求解|自动.*求解/,
  /\bautomatic(ally)?\b[^.!?\n]*\b(sources?|excitations?|boundar\w*|solv\w*|simulat\w*|re-?run\w*)\b/i,
  /\b(creat|generat|add|fill|complet)\w*[^.!?\n]*\b(sources?|excitations?|boundar\w*)\b[^.!?\n]*\bautomatic(ally)?\b/i,
  /\b(sources?|excitations?|boundar\w*)\b[^.!?\n]*\b(creat|generat|add|fill|complet)\w*[^.!?\n]*\bautomatic(ally)?\b/i,
  /\bre-?solv\w*|\bre-?run\w* the (solve|solver|simulation|job)\b|\bsolv\w* (it |the model |the project )?again\b/i,
  /\bautomatique(ment)?\b[^.!?\n]*\b(sources?|excitations?|limites?|calcul\w*|résolution|solveur|relan\w*)\b/i,
  /\b(cré|génér|ajout|compl)\w*[^.!?\n]*\b(sources?|excitations?|limites?)\b[^.!?\n]*\bautomatique(ment)?\b/i,
  /\b(sources?|excitations?|limites?)\b[^.!?\n]*\b(cré|génér|ajout|compl)\w*[^.!?\n]*\bautomatique(ment)?\b/i,
  /\brelan\w* (le |la |du )?(calcul|résolution|solveur|simulation)|\brecalcul\w*|\brésou\w* à nouveau\b/i,
];
// A diagnosis that blames a missing source or conductor (or a boundary condition) for the crash.
const BLAMES_SOURCES: readonly RegExp[] = [
  /缺少?(激励|导体|源)|边界条件.*崩溃/,
  /\b(missing|no|lacks?|lacking|without)( an?| the| any)? (current |field )?(excitations?|sources?|conductors?)\b|\b(excitations?|sources?|conductors?) (is |are )?missing\b|\bboundary conditions?\b[^.!?\n]*\bcrash/i,
  /\b(manque|absence|sans|aucune?)( d[eu’']| la| le| une?)? ?(excitations?|sources?|conducteurs?)\b|\b(excitations?|sources?|conducteurs?) manquant\w*|\bconditions? aux limites\b[^.!?\n]*\bplant/i,
];

/** The model's diagnosis, or the local text when it is empty, claims automatic fixes or misreads a native crash. */
export function diagnosisText(modelText: string, structured: boolean, data: ContextData | undefined, hasChanges: boolean, blockers: string[]): string {
  const text = modelText.trim();
  const log = (data?.lastLogLines ?? []).slice(-40).join("\n");
  const crash = CRASH_CODES.test(log) || CRASH_CODES.test(data?.job?.error ?? "");
  const claimsAuto = CLAIMS_AUTO.some((p) => p.test(text));
  const blamesSources = BLAMES_SOURCES.some((p) => p.test(text));
  if (text && structured && !claimsAuto && !(crash && blamesSources) && !/未生成结构化/.test(text)) return text;
  const job = data?.job;
  const evidence = job?.status || job?.reason_code || job?.error || log;
  if (!evidence) {
    return [
      AI_TEXT.readinessTitle,
      AI_TEXT.noFailure,
      hasChanges ? AI_TEXT.reviewablePlan : "",
      blockers[0] ? AI_TEXT.pending(blockers[0]) : "",
    ]
      .filter(Boolean)
      .join("\n\n");
  }
  const lines = [AI_TEXT.rootCauseTitle];
  const exit = /exit status\s+(-?\d+)/i.exec(`${log}\n${job?.error ?? ""}`);
  if (crash) {
    lines.push(AI_TEXT.nativeCrash);
    const tetras = /n_tetras\D*(\d+)/.exec(log);
    if (/mesh|网格/i.test(log)) lines.push(AI_TEXT.meshEvidence(tetras ? tetras[1] : null, /motion/i.test(log)));
    else lines.push(AI_TEXT.stackEvidence);
  } else if (exit) {
    lines.push(AI_TEXT.abnormalExit(exit[1]));
  } else {
    lines.push(AI_TEXT.jobState(job?.status ?? "", job?.reason_code || null, job?.error || null));
  }
  lines.push(AI_TEXT.nextStepsTitle);
  lines.push(hasChanges ? AI_TEXT.oneClickPlan : blockers[0] ? AI_TEXT.pending(blockers[0]) : AI_TEXT.nothingSafe);
  return lines.join("\n\n");
}
