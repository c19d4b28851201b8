// The derivation workspace of one finished job: the baseline (the recipe of
// the job view's active revision), the user's draft with its editor target,
// and the application of the draft as a DERIVE operation: submission, the
// poll of the job view (every 250 ms after the previous read ended),
// cancellation and the failures reported. Answers of a superseded
// application or of a disposed workspace are dropped.
import { makeAutoObservable, runInAction } from "mobx";
import { errorText } from "../api/client";
import type { Json } from "../authoring/commandEngine";
import { recipeIssues, recipeOfView, sameRecipe, type Recipe, type RecipeIssue } from "../authoring/derivationRecipe";
import { createIntervalPoller, type IntervalPoller } from "../authoring/intervalPoller";

export type Phase = "idle" | "submitting" | "pending" | "running" | "canceling" | "failed" | "canceled";
const BUSY = new Set<Phase>(["submitting", "pending", "running", "canceling"]);
const CANCELLABLE = new Set<Phase>(["submitting", "pending", "running"]);

export type Failure =
  | { kind: "transport"; action: "submit" | "read" | "cancel"; operationId: string | null; message: string }
  | { kind: "operation"; action: "derive"; operationId: string; reasonCode: string | null; message: string }
  | { kind: "inconsistent-result"; action: "read"; operationId: string | null; reasonCode: "READY_REVISION_UNAVAILABLE" };

export interface DerivationGateway {
  /** The job view the store holds now. */
  currentView(): Json | null;
  submit(recipe: Recipe, signal: AbortSignal): Promise<Json>;
  read(signal: AbortSignal): Promise<Json>;
  cancel(operationId: string, signal: AbortSignal): Promise<Json>;
  /** The store takes the view read (and refreshes its tree). */
  publish(view: Json): void;
}

export type Intent =
  | { type: "draft.view.put"; filter: Json }
  | { type: "draft.view.remove"; id: string }
  | { type: "draft.evaluation.put"; evaluation: Json }
  | { type: "draft.evaluation.remove"; id: string }
  | { type: "draft.discard" }
  | { type: "derivation.apply" }
  | { type: "derivation.cancel" };

export type ActionResult =
  | { status: "draft-updated" | "draft-discarded" | "canceled" | "disposed" | "busy" | "invalid-intent" | "result-set-unavailable" | "stale-draft" | "not-dirty" | "not-running" }
  | { status: "invalid-draft"; issues: RecipeIssue[] }
  | { status: "ready"; operationId: string | null; revisionId: string | null }
  | { status: "cancel-requested"; operationId: string | null }
  | { status: "failed"; failure: Failure };

export type Availability = { status: "available"; resultSetId: string } | { status: "unavailable"; reason: "legacy-job" | "result-set-unavailable" | "job-view-unavailable" };

export interface WorkspaceModel {
  availability: Availability;
  draft: {
    baseRevisionId: string | null;
    baseResultSetId: string | null;
    recipe: Recipe;
    editor: { kind: "view" | "evaluation"; id: string } | null;
    dirty: boolean;
    stale: boolean;
    issues: RecipeIssue[];
    canApply: boolean;
    canDiscard: boolean;
  };
  execution: { phase: Phase; operation: string | null; isBusy: boolean; canCancel: boolean };
  published: { activeRevision: Json | null; latestRevision: Json | null };
  diagnostics: { failure: Failure | null };
}

/** Reads without the operation before a lost operation is given up (10 s at 250 ms). */
export const MISSING_OPERATION_TICKS = 40;
export const READ_FAILURE_LIMIT = 3;
export const OPERATION_MISSING = "OPERATION_MISSING";

/** A plain deep copy of JSON data (drafts are observable, and their items may hold observable parts). */
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value ?? null));
const activeRevisionOf = (view: Json) => view?.derivation?.active_revision ?? null;
const revisionIdOf = (view: Json): string | null => activeRevisionOf(view)?.id ?? null;
const resultSetOf = (view: Json) => view?.active_result_set ?? null;

/** A DERIVE operation of the view that is pending or running (a cancel may be requested). */
function runningDerive(view: Json): Json | null {
  const ops: Json[] = Array.isArray(view?.operations) ? view.operations : [];
  return ops.find((op) => op?.kind === "DERIVE" && ["PENDING", "RUNNING", "CANCEL_REQUESTED"].includes(op.state)) ?? null;
}

function runningPhase(op: Json, cancelRequested: boolean): Phase {
  if (cancelRequested || op.state === "CANCEL_REQUESTED" || op.cancel_requested_at) return "canceling";
  return op.state === "RUNNING" ? "running" : "pending";
}

/** The failure of an operation: its last attempt's, else the latest revision's when it belongs to the operation. */
function operationFailure(view: Json, op: Json): Failure {
  const attempts: Json[] = Array.isArray(op?.attempts) ? op.attempts : [];
  const last = attempts[attempts.length - 1];
  const latest = view?.derivation?.latest_revision;
  const source = last && (last.error_message || last.reason_code) ? last : latest?.operation_id === op.id ? latest : last;
  return { kind: "operation", action: "derive", operationId: op.id, reasonCode: source?.reason_code ?? null, message: source?.error_message ?? `derivation ${String(op.state).toLowerCase()}` };
}

export class DerivationWorkspace {
  pollIntervalMs = 250;
  lastView: Json | null = null;
  baseRecipe: Recipe;
  baseRevisionId: string | null;
  baseResultSetId: string | null;
  baseResultSet: Json | null;
  draftRecipe: Recipe;
  editorTarget: { kind: "view" | "evaluation"; id: string } | null = null;
  execution: { phase: Phase; operationId: string | null } = { phase: "idle", operationId: null };
  failure: Failure | null = null;
  generation = 0;
  disposed = false;
  cancelRequested = false;
  cancelSent = false;
  private poller: IntervalPoller | null = null;
  private pollDone: ((result: ActionResult) => void) | null = null;
  private controller = new AbortController();

  constructor(
    readonly jobId: string,
    private readonly gateway: DerivationGateway,
  ) {
    const view = gateway.currentView();
    this.baseRecipe = recipeOfView(view);
    this.baseRevisionId = revisionIdOf(view);
    this.baseResultSet = resultSetOf(view);
    this.baseResultSetId = this.baseResultSet?.id ?? null;
    this.draftRecipe = copy(this.baseRecipe);
    // A derivation already running is followed to its end.
    const running = runningDerive(view);
    if (running) this.execution = { phase: runningPhase(running, false), operationId: running.id };
    makeAutoObservable<this, "gateway" | "poller" | "pollDone" | "controller">(this, { jobId: false, gateway: false, poller: false, pollDone: false, controller: false }, { autoBind: true });
    if (running) void this.poll(this.generation, running.id, null);
  }

  get view(): Json | null {
    return this.gateway.currentView() ?? this.lastView;
  }

  private outdated(view: Json): boolean {
    return revisionIdOf(view) !== this.baseRevisionId || (resultSetOf(view)?.id ?? null) !== this.baseResultSetId;
  }

  get dirty(): boolean {
    return !sameRecipe(this.draftRecipe, this.baseRecipe);
  }

  /** The own phase while busy, else that of a DERIVE operation the job view shows running. */
  get effectiveExecution(): { phase: Phase; operationId: string | null } {
    if (BUSY.has(this.execution.phase)) return this.execution;
    const running = runningDerive(this.view);
    return running ? { phase: runningPhase(running, false), operationId: running.id } : this.execution;
  }

  get availability(): Availability {
    const view = this.view;
    if (!view) return { status: "unavailable", reason: "job-view-unavailable" };
    if (view.legacy) return { status: "unavailable", reason: "legacy-job" };
    const set = resultSetOf(view);
    return set ? { status: "available", resultSetId: set.id } : { status: "unavailable", reason: "result-set-unavailable" };
  }

  get model(): WorkspaceModel {
    const view = this.view;
    const availability = this.availability;
    const dirty = this.dirty;
    const outdated = this.outdated(view);
    const stale = outdated && dirty;
    // Outdated and clean: the current revision is both baseline and draft.
    const current = outdated && !dirty;
    const recipe = current ? recipeOfView(view) : this.draftRecipe;
    const set = current ? resultSetOf(view) : this.baseResultSet;
    const issues = recipeIssues(recipe, set);
    const execution = this.effectiveExecution;
    const busy = BUSY.has(execution.phase);
    return {
      availability,
      draft: {
        baseRevisionId: current ? revisionIdOf(view) : this.baseRevisionId,
        baseResultSetId: current ? (set?.id ?? null) : this.baseResultSetId,
        recipe,
        editor: current ? null : this.editorTarget,
        dirty,
        stale,
        issues,
        canApply: availability.status === "available" && dirty && !stale && issues.length === 0 && !busy,
        canDiscard: dirty && !busy,
      },
      execution: { phase: execution.phase, operation: execution.operationId, isBusy: busy, canCancel: CANCELLABLE.has(execution.phase) },
      published: { activeRevision: activeRevisionOf(view), latestRevision: view?.derivation?.latest_revision ?? null },
      diagnostics: { failure: this.failure },
    };
  }

  /** A clean draft whose baseline is outdated follows the current view. */
  private rebaseIfClean(): void {
    const view = this.view;
    if (!this.dirty && this.outdated(view)) this.resetBaseline(view);
  }

  private resetBaseline(view: Json): void {
    this.baseRecipe = recipeOfView(view);
    this.baseRevisionId = revisionIdOf(view);
    this.baseResultSet = resultSetOf(view);
    this.baseResultSetId = this.baseResultSet?.id ?? null;
    this.draftRecipe = copy(this.baseRecipe);
    this.editorTarget = null;
  }

  async perform(intent: Intent): Promise<ActionResult> {
    if (this.disposed) return { status: "disposed" };
    this.rebaseIfClean();
    switch (intent?.type) {
      case "draft.view.put":
        return this.putItem("view", intent.filter);
      case "draft.evaluation.put":
        return this.putItem("evaluation", intent.evaluation);
      case "draft.view.remove":
        return this.removeItem("view", intent.id);
      case "draft.evaluation.remove":
        return this.removeItem("evaluation", intent.id);
      case "draft.discard":
        if (this.model.execution.isBusy) return { status: "busy" };
        this.resetBaseline(this.view);
        return { status: "draft-discarded" };
      case "derivation.apply":
        return this.apply();
      case "derivation.cancel":
        return this.cancel();
      default:
        return { status: "invalid-intent" };
    }
  }

  private items(kind: "view" | "evaluation"): Json[] {
    return kind === "view" ? this.draftRecipe.view.filters : this.draftRecipe.evaluations;
  }

  private setItems(kind: "view" | "evaluation", items: Json[]): void {
    this.draftRecipe = kind === "view" ? { ...this.draftRecipe, view: { ...this.draftRecipe.view, filters: items } } : { ...this.draftRecipe, evaluations: items };
  }

  /** Replaces the item of the same id in place (dropping its duplicates), else appends it; the editor points at it. */
  private putItem(kind: "view" | "evaluation", item: Json): ActionResult {
    if (this.model.execution.isBusy) return { status: "busy" };
    const id = typeof item?.id === "string" ? item.id : "";
    if (!id || typeof item !== "object") return { status: "invalid-intent" };
    const added = copy(item);
    const items = this.items(kind);
    const at = items.findIndex((x) => x?.id === id);
    const next = at < 0 ? [...items, added] : items.flatMap((x, i) => (i === at ? [added] : x?.id === id ? [] : [x]));
    this.setItems(kind, next);
    this.editorTarget = { kind, id };
    return { status: "draft-updated" };
  }

  private removeItem(kind: "view" | "evaluation", id: string): ActionResult {
    if (this.model.execution.isBusy) return { status: "busy" };
    if (typeof id !== "string" || !id) return { status: "invalid-intent" };
    this.setItems(
      kind,
      this.items(kind).filter((x) => x?.id !== id),
    );
    if (this.editorTarget?.kind === kind && this.editorTarget.id === id) this.editorTarget = null;
    return { status: "draft-updated" };
  }

  private fail(generation: number, failure: Failure): ActionResult {
    if (generation !== this.generation || this.disposed) return { status: "disposed" };
    this.execution = { phase: "failed", operationId: failure.operationId };
    this.failure = failure;
    return { status: "failed", failure };
  }

  private async apply(): Promise<ActionResult> {
    const model = this.model;
    if (model.execution.isBusy) return { status: "busy" };
    if (model.availability.status !== "available") return { status: "result-set-unavailable" };
    if (model.draft.stale) return { status: "stale-draft" };
    if (model.draft.issues.length) return { status: "invalid-draft", issues: model.draft.issues };
    if (!model.draft.dirty) return { status: "not-dirty" };
    const generation = ++this.generation;
    this.execution = { phase: "submitting", operationId: null };
    this.failure = null;
    this.cancelRequested = false;
    this.cancelSent = false;
    let reply: Json;
    try {
      reply = await this.gateway.submit(copy(this.draftRecipe), this.controller.signal);
    } catch (error) {
      return runInAction(() => this.fail(generation, { kind: "transport", action: "submit", operationId: null, message: errorText(error) }));
    }
    if (generation !== this.generation || this.disposed) return { status: "disposed" };
    const operationId: string | null = reply?.operation_id ?? null;
    const revisionId: string | null = reply?.revision_id ?? null;
    runInAction(() => {
      this.execution = { phase: reply?.state === "CANCEL_REQUESTED" || this.cancelRequested ? "canceling" : "pending", operationId };
    });
    if (reply?.state === "READY") return this.readOnce(generation, operationId, revisionId);
    if (this.cancelRequested && !this.cancelSent && operationId) await this.sendCancel(generation, operationId);
    if (generation !== this.generation || this.disposed) return { status: "disposed" };
    return operationId ? this.poll(generation, operationId, revisionId) : this.fail(generation, { kind: "transport", action: "submit", operationId: null, message: "derivation answer without an operation" });
  }

  /** The recipe was already derived: one read of the job view. */
  private async readOnce(generation: number, operationId: string | null, revisionId: string | null): Promise<ActionResult> {
    let view: Json;
    try {
      view = await this.gateway.read(this.controller.signal);
    } catch (error) {
      return runInAction(() => this.fail(generation, { kind: "transport", action: "read", operationId, message: errorText(error) }));
    }
    if (generation !== this.generation || this.disposed) return { status: "disposed" };
    return runInAction(() => {
      this.lastView = view;
      this.gateway.publish(view);
      return this.completeReady(generation, view, operationId, revisionId);
    });
  }

  /** The published revision must be READY and belong to the operation (or be the one the reply named). */
  private completeReady(generation: number, view: Json, operationId: string | null, revisionId: string | null): ActionResult {
    const active = activeRevisionOf(view);
    const ours = active && active.state === "READY" && ((operationId && active.operation_id === operationId) || (revisionId && active.id === revisionId));
    if (!ours) return this.fail(generation, { kind: "inconsistent-result", action: "read", operationId, reasonCode: "READY_REVISION_UNAVAILABLE" });
    this.resetBaseline(view);
    this.execution = { phase: "idle", operationId };
    return { status: "ready", operationId, revisionId: active.id };
  }

  /**
   * Reads the job view at once and then every interval after the previous
   * read ended, until the operation ends, three reads in a row fail, or
   * the operation stays missing for MISSING_OPERATION_TICKS reads.
   */
  private poll(generation: number, operationId: string, revisionId: string | null): Promise<ActionResult> {
    this.poller?.stop();
    this.pollDone?.({ status: "disposed" });
    return new Promise<ActionResult>((resolve) => {
      let missing = 0;
      let settled = false;
      const finish = (result: ActionResult) => {
        if (settled) return;
        settled = true;
        if (this.pollDone === finish) this.pollDone = null;
        resolve(result);
      };
      this.pollDone = finish;
      const superseded = () => generation !== this.generation || this.disposed;
      this.poller = createIntervalPoller({
        intervalMs: () => this.pollIntervalMs,
        immediate: true,
        maxRetries: READ_FAILURE_LIMIT,
        tick: async () => {
          const view = await this.gateway.read(this.controller.signal);
          if (superseded()) {
            finish({ status: "disposed" });
            return "stop";
          }
          return runInAction(() => {
            this.lastView = view;
            this.gateway.publish(view);
            const op = (view?.operations ?? []).find((o: Json) => o?.id === operationId);
            if (!op) {
              missing += 1;
              if (missing < MISSING_OPERATION_TICKS) return undefined;
              const message = `derivation operation ${operationId} is missing from the job view`;
              finish(this.fail(generation, { kind: "operation", action: "derive", operationId, reasonCode: OPERATION_MISSING, message }));
              return "stop";
            }
            missing = 0;
            if (op.state === "PENDING" || op.state === "RUNNING" || op.state === "CANCEL_REQUESTED") {
              this.execution = { phase: runningPhase(op, this.cancelRequested), operationId };
              return undefined;
            }
            if (op.state === "SUCCEEDED") finish(this.completeReady(generation, view, operationId, revisionId));
            else if (op.state === "CANCELED") {
              this.execution = { phase: "canceled", operationId };
              finish({ status: "canceled" });
            } else finish(this.fail(generation, operationFailure(view, op)));
            return "stop";
          });
        },
        onRetriesExhausted: (error) => runInAction(() => finish(this.fail(generation, { kind: "transport", action: "read", operationId, message: errorText(error) }))),
      });
      this.poller.start();
    });
  }

  private get polling(): boolean {
    return this.pollDone !== null;
  }

  private async sendCancel(generation: number, operationId: string): Promise<ActionResult> {
    try {
      await this.gateway.cancel(operationId, this.controller.signal);
    } catch (error) {
      return runInAction(() => {
        if (generation !== this.generation || this.disposed) return { status: "disposed" as const };
        // Another attempt is allowed.
        this.cancelRequested = false;
        this.execution = { phase: "running", operationId };
        this.failure = { kind: "transport", action: "cancel", operationId, message: errorText(error) };
        return { status: "failed" as const, failure: this.failure };
      });
    }
    return runInAction(() => {
      this.cancelSent = true;
      return { status: "cancel-requested" as const, operationId };
    });
  }

  private async cancel(): Promise<ActionResult> {
    const own = this.execution;
    if (own.phase === "submitting" && !own.operationId) {
      this.cancelRequested = true;
      this.execution = { phase: "canceling", operationId: null };
      return { status: "cancel-requested", operationId: null };
    }
    const operationId = BUSY.has(own.phase) && own.operationId ? own.operationId : (runningDerive(this.view)?.id ?? null);
    if (!operationId) return { status: "not-running" };
    if (this.cancelSent) return { status: "cancel-requested", operationId };
    this.cancelRequested = true;
    this.execution = { phase: "canceling", operationId };
    const generation = this.generation;
    const result = await this.sendCancel(generation, operationId);
    if (result.status === "cancel-requested" && !this.polling && !this.disposed) void this.poll(generation, operationId, null);
    return result;
  }

  /** Stops polling, answers a pending poll with "disposed" and ignores every later reply. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.poller?.stop();
    this.poller = null;
    this.controller.abort();
    this.pollDone?.({ status: "disposed" });
    this.pollDone = null;
  }
}

/** The workspaces of a project's jobs: one per job, made on first use, all disposed together. */
export class DerivationWorkspaces {
  private workspaces = new Map<string, DerivationWorkspace>();

  constructor(private readonly gatewayFor: (jobId: string) => DerivationGateway) {}

  forJob(jobId: string): DerivationWorkspace {
    let workspace = this.workspaces.get(jobId);
    if (!workspace) {
      workspace = new DerivationWorkspace(jobId, this.gatewayFor(jobId));
      this.workspaces.set(jobId, workspace);
    }
    return workspace;
  }

  reset(): void {
    for (const workspace of this.workspaces.values()) workspace.dispose();
    this.workspaces.clear();
  }
}
