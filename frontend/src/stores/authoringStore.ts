// The active simulation's authoring document: the parameters and result
// control with their versions, the named-selection catalog, and the timers
// and promises of their background saves. Edits run through the command
// engine here; what they need of the simulation and its mesh comes through
// a narrow context the project store passes.
import { makeAutoObservable, observable, runInAction, toJS } from "mobx";
import { apiBase, errorText, seg, sessionFetch } from "../api/client";
import { saveSimulationAuthoring } from "../api/routes";
import {
  FIXED_TYPE_MESSAGE,
  applyCommands,
  fixedTypeChanged,
  meshDependentChange,
  sameJson,
  shareUnchanged,
  type AuthoringContent,
  type Command,
  type Json,
  type MeshBinding,
} from "../authoring/commandEngine";
import { checkAuthoring, type AuthoringDiagnostic } from "../authoring/authoringChecks";
import { shownText } from "../authoring/checkTexts";

export const SAVE_DELAY_MS = 700;
/** Browsers refuse keep-alive bodies over 64 KiB; bodies above this go without the flag. */
export const KEEPALIVE_BODY_LIMIT = 60 * 1024;
export const MESH_NOT_READY_MESSAGE = "请先设置可用的计算网格，再编辑材料、物理条件或结果控制";
export const CONTENT_CHANGED_MESSAGE = "工程内容已改变，请重新预览方案";
export const VERSION_UNAVAILABLE = "Project authoring version is unavailable";

export const emptyResultControl = () => ({ schema_version: 2, requests: [] as Json[] });

/** An edit version, or null for a missing one or the zero time (no edit since the last revision). */
const usableEditVersion = (v: unknown): string | null => (typeof v === "string" && v && !v.startsWith("0001-01-01") ? v : null);
/** A plain deep copy of observable state. */
const clone = <T>(value: T): T => structuredClone(toJS(value));

/** What the document's edits and saves read of the simulation and its mesh. */
export interface AuthoringContext {
  readonly projectId: string;
  readonly activeSimulationId: string | null;
  /** The simulation records; a save writes its versions into the saved one. */
  readonly simulations: Json[];
  /** The binding the commands are checked against, and whether the calculation mesh is ready. */
  readonly binding: MeshBinding | null;
  readonly meshReady: boolean;
  /** The mesh settings record that travels with each save. */
  readonly meshSettings: Json;
  /** Called once a new document is adopted (the tree is built again). */
  documentChanged(): void;
}

/** The authoring area and the calls of the project store on it that operations elsewhere use. */
export interface AuthoringHost {
  readonly authoring: AuthoringStore;
  updateParamByJsonPath(path: string, value: Json): void;
  prepareRunAuthoring(): Promise<{ expectedAuthoringVersion: string; authoredSnapshot: Json }>;
  assignmentScopeHasMember(kind: string, id: string, slot: string, tag: number): boolean;
  toggleAssignmentScopeMember(kind: string, id: string, slot: string, tag: number): boolean;
  updateAssignmentScope(kind: string, id: string, slot: string, scope: Json): boolean;
  isMaterialEntityTagAssigned(materialId: string, tag: number, level?: string): boolean;
  materialAssignedEntityTags(materialId: string, level?: string): number[];
  setMaterialEntityTags(materialId: string, level: string, tags: readonly number[]): boolean;
  toggleMaterialEntityTag(materialId: string, tag: number, level?: string): boolean;
  toggleNamedSelectionMember(id: string, tag: number): boolean;
  updateNamedSelection(id: string, patch: Json): boolean;
}

export class AuthoringStore {
  params: Json = null;
  resultControl: Json = emptyResultControl();
  authoringVersion: string | null = null;
  authoringEditVersion: string | null = null;
  authoringEditRevision = 0;
  authoringSavedRevision = 0;
  paramsLoading = false;
  paramsError: string | null = null;
  paramsSaveError: string | null = null;
  resultControlSaveError: string | null = null;
  resultControlDirty = false;
  saveParamsTimer: ReturnType<typeof setTimeout> | null = null;
  paramsSavePromise: Promise<void> | null = null;
  selectionCatalog: Json = null;
  saveSelectionsTimer: ReturnType<typeof setTimeout> | null = null;
  selectionsSavePromise: Promise<void> | null = null;
  selectionsSaveError: string | null = null;
  /** A geometry upload marked the selections: the next preview regeneration refreshes them. */
  selectionsNeedRefresh = false;
  selectionsError: string | null = null;
  /** Source tags hidden through the selections' visibility toggles. */
  hiddenSelectionTags = new Set<number>();

  constructor(private readonly context: AuthoringContext) {
    makeAutoObservable<this, "context">(
      this,
      {
        context: false,
        // Replaced whole on every change, never edited in place: kept as plain values.
        params: observable.ref,
        resultControl: observable.ref,
        // Observed: the save indicator follows them.
        saveParamsTimer: observable.ref,
        paramsSavePromise: observable.ref,
        saveSelectionsTimer: observable.ref,
        selectionsSavePromise: observable.ref,
      },
      { autoBind: true },
    );
  }

  /** A simulation's document as read (`record` its simulation record), nothing edited since. */
  installDocument(reply: Json, record: Json): void {
    this.params = reply?.params ?? null;
    this.resultControl = reply?.result_control ?? emptyResultControl();
    // The read answer carries the versions in its simulation record.
    this.authoringVersion = reply?.authoring_version ?? record?.authoring_version ?? null;
    this.authoringEditVersion = usableEditVersion(reply?.edit_version ?? record?.edit_version) ?? this.authoringVersion;
    this.authoringEditRevision = 0;
    this.authoringSavedRevision = 0;
    this.resultControlDirty = false;
    this.paramsSaveError = null;
    this.selectionCatalog = reply?.selections ?? {
      schema_version: 1,
      geometry_generation_id: "",
      model_dimension: record?.dimension ?? this.params?.model?.dimension ?? 3,
      items: [],
    };
  }

  /** The versions of a simulation record the backend answered for the document. */
  adoptVersions(record: Json): void {
    this.authoringVersion = record.authoring_version;
    this.authoringEditVersion = usableEditVersion(record.edit_version) ?? record.authoring_version;
  }

  /** No document: the workspace has no simulation. */
  clearDocument(): void {
    this.params = null;
    this.resultControl = emptyResultControl();
    this.authoringVersion = null;
    this.authoringEditVersion = null;
    this.authoringEditRevision = 0;
    this.authoringSavedRevision = 0;
    this.paramsError = null;
    this.paramsSaveError = null;
    this.resultControlSaveError = null;
    this.resultControlDirty = false;
    this.selectionCatalog = null;
  }

  get hasPendingSave(): boolean {
    return (
      this.authoringEditRevision !== this.authoringSavedRevision ||
      this.saveParamsTimer !== null ||
      this.paramsSavePromise !== null ||
      this.saveSelectionsTimer !== null ||
      this.selectionsSavePromise !== null ||
      this.resultControlDirty
    );
  }

  get isParamsBlank(): boolean {
    return !!this.params && typeof this.params === "object" && Object.keys(this.params).length === 0;
  }

  // --- authoring edits --------------------------------------------------------------

  getAuthoringDraft(): AuthoringContent | null {
    if (!this.params) return null;
    return { params: clone(this.params), resultControl: clone(this.resultControl) };
  }

  /** Runs commands through the engine; null when refused or when nothing changed needs no save. */
  dispatchAuthoring(commands: Command[]): { affectedIds: string[] } | null {
    if (!this.params) return null;
    // The engine edits a copy of its own: the document as it stands is the base, and the draft is adopted as made.
    const base: AuthoringContent = { params: this.params, resultControl: this.resultControl };
    const outcome = applyCommands(base, commands, this.context.binding);
    if (!outcome.ok) return null;
    // What the commands left as it was keeps its objects: the views and the tree see what changed.
    const draft: AuthoringContent = { params: shareUnchanged(base.params, outcome.draft.params), resultControl: shareUnchanged(base.resultControl, outcome.draft.resultControl) };
    if (!this.context.meshReady && meshDependentChange(base, draft)) return null;
    if (draft.params !== base.params || draft.resultControl !== base.resultControl) this.adoptAuthoringDraft(draft);
    return { affectedIds: outcome.affectedIds };
  }

  /** A draft made elsewhere (the assistant's plans) from `base`, checked against the document and copied in. */
  acceptAuthoringDraft(next: AuthoringContent, base: AuthoringContent): void {
    const current = { params: this.params, resultControl: this.resultControl };
    if (!this.context.meshReady && meshDependentChange(current, next)) throw new Error(MESH_NOT_READY_MESSAGE);
    if (!sameJson(current, base)) throw new Error(CONTENT_CHANGED_MESSAGE);
    if (fixedTypeChanged(current.params, next.params)) throw new Error(FIXED_TYPE_MESSAGE);
    this.adoptAuthoringDraft({ params: clone(next.params), resultControl: clone(next.resultControl) });
  }

  /** Makes a checked draft the document (the store holds it from now on), with its tree and a save. */
  private adoptAuthoringDraft(next: AuthoringContent): void {
    if (!sameJson(this.resultControl, next.resultControl)) this.resultControlDirty = true;
    this.params = next.params;
    this.resultControl = next.resultControl;
    this.context.documentChanged();
    this.scheduleSaveParams();
  }

  // --- background saves

  scheduleSaveParams(): void {
    if (!this.context.projectId || !this.context.activeSimulationId || !this.params) return;
    this.authoringEditRevision += 1;
    if (this.saveParamsTimer !== null) clearTimeout(this.saveParamsTimer);
    this.saveParamsTimer = setTimeout(() => void this.flushSaveParams(), SAVE_DELAY_MS);
  }

  cancelSaveTimer(): boolean {
    if (this.saveParamsTimer === null) return false;
    clearTimeout(this.saveParamsTimer);
    this.saveParamsTimer = null;
    return true;
  }

  /** One save now; its error stays in paramsSaveError. */
  async flushSaveParams(): Promise<void> {
    if (!this.params) return;
    this.cancelSaveTimer();
    try {
      await this.saveOnce();
    } catch {
      // recorded in paramsSaveError
    }
  }

  async waitForPendingParamsSave(): Promise<void> {
    while (this.paramsSavePromise) {
      const pending = this.paramsSavePromise;
      try {
        await pending;
      } catch {
        // the caller reads paramsSaveError
      }
      if (this.paramsSavePromise === pending) break;
    }
  }

  private saveBody(): Json {
    const body: Json = {
      expected_authoring_version: this.authoringEditVersion ?? this.authoringVersion,
      params: this.params,
      result_control: this.resultControl,
      mesh_settings: this.context.meshSettings ?? undefined,
    };
    if (this.selectionCatalog) body.selections = this.selectionCatalog;
    return body;
  }

  private saveOnce(): Promise<void> {
    const simulationId = this.context.activeSimulationId;
    if (!this.context.projectId || !simulationId || !this.params) return Promise.reject(new Error("请先选择仿真"));
    const params = clone(this.params);
    const resultControl = clone(this.resultControl);
    const mesh_settings = this.context.meshSettings ?? undefined;
    const selections = this.selectionCatalog ? clone(this.selectionCatalog) : undefined;
    const revision = this.authoringEditRevision;
    const resultControlText = JSON.stringify(resultControl);
    const previous = this.paramsSavePromise;
    const task = (async () => {
      if (previous) {
        try {
          await previous;
        } catch {
          // its error is in paramsSaveError
        }
        if (this.paramsSaveError) throw new Error(this.paramsSaveError);
      }
      const expected = this.authoringEditVersion ?? this.authoringVersion;
      if (!expected) throw new Error(VERSION_UNAVAILABLE);
      if (this.context.activeSimulationId !== simulationId) throw new Error("保存期间仿真上下文发生变化");
      const body: Json = { expected_authoring_version: expected, params, result_control: resultControl };
      if (mesh_settings) body.mesh_settings = mesh_settings;
      if (selections) body.selections = selections;
      const answer: Json = await saveSimulationAuthoring(this.context.projectId, simulationId, body);
      runInAction(() => {
        if (this.context.activeSimulationId !== simulationId) return;
        this.authoringVersion = answer?.authoring_version ?? null;
        this.authoringEditVersion = answer?.edit_version ?? answer?.authoring_version ?? null;
        const entry = this.context.simulations.find((s) => s?.simulation_id === simulationId);
        if (entry) {
          entry.authoring_version = this.authoringVersion;
          entry.edit_version = this.authoringEditVersion;
        }
        this.authoringSavedRevision = revision;
        this.paramsSaveError = null;
        this.resultControlSaveError = null;
            if (JSON.stringify(this.resultControl) === resultControlText) this.resultControlDirty = false;
      });
    })();
    const tracked = task.catch((error) => {
      runInAction(() => {
        this.cancelSaveTimer();
        this.paramsSaveError = errorText(error) || shownText("保存失败");
      });
      throw error;
    });
    this.paramsSavePromise = tracked;
    return tracked.finally(() => {
      runInAction(() => {
        if (this.paramsSavePromise === tracked) this.paramsSavePromise = null;
      });
    });
  }

  /** Returns once everything is saved, or throws the first save error. */
  async saveAuthoring(): Promise<void> {
    if (!this.context.projectId || !this.params) throw new Error("无项目参数");
    let freshSaveRun = false;
    for (;;) {
      if (this.paramsSavePromise) await this.waitForPendingParamsSave();
      if (this.paramsSaveError) {
        // An error recorded by an earlier attempt (a time-out, a dropped
        // connection) gets one fresh save; its failure is final.
        if (freshSaveRun) throw new Error(this.paramsSaveError);
        freshSaveRun = true;
        this.cancelSaveTimer();
        await this.saveOnce();
        continue;
      }
      const hadTimer = this.cancelSaveTimer();
      if (!hadTimer && this.authoringEditRevision === this.authoringSavedRevision && !this.resultControlDirty) {
        if (!this.authoringVersion) throw new Error(VERSION_UNAVAILABLE);
        return;
      }
      await this.saveOnce();
    }
  }

  /** Selections travel with the authoring: an authoring save, awaited; its failure is the selections' error. */
  async persistSelections(): Promise<void> {
    this.selectionsSaveError = null;
    const task = (async () => {
      this.scheduleSaveParams();
      await this.saveAuthoring();
    })();
    this.selectionsSavePromise = task;
    try {
      await task;
    } catch (error) {
      runInAction(() => (this.selectionsSaveError = errorText(error) || shownText("保存失败")));
    } finally {
      runInAction(() => {
        if (this.selectionsSavePromise === task) this.selectionsSavePromise = null;
      });
    }
  }

  /**
   * The save at unload: sent without waiting. Keep-alive requests are refused
   * by browsers above 64 KiB, so larger bodies go as plain requests (best effort).
   */
  flushSaveParamsSync(): void {
    if (!this.context.projectId || !this.context.activeSimulationId || !this.params) return;
    const pending = this.saveParamsTimer !== null || this.authoringEditRevision !== this.authoringSavedRevision || this.resultControlDirty;
    if (!pending) return;
    this.cancelSaveTimer();
    const body = JSON.stringify(this.saveBody());
    const keepalive = new TextEncoder().encode(body).length <= KEEPALIVE_BODY_LIMIT;
    if (!keepalive) console.warn(`authoring save at unload: ${body.length} bytes, sent without keep-alive`);
    const url = `${apiBase()}/projects/${seg(this.context.projectId)}/simulations/${seg(this.context.activeSimulationId)}/authoring`;
    sessionFetch(url, { method: "PUT", body, headers: { "Content-Type": "application/json" }, keepalive }).catch(() => {});
  }

  // --- tree and navigation -----------------------------------------------------------

  /** The diagnostics of the client-side checks; none without a document. */
  validateParams(): AuthoringDiagnostic[] {
    return this.authoringDiagnostics;
  }

  /** Computed once per document and binding, however many views ask. */
  get authoringDiagnostics(): AuthoringDiagnostic[] {
    if (!this.params) return [];
    return checkAuthoring({ params: this.params, resultControl: this.resultControl }, this.context.binding);
  }

  /** Appends the default field request of the study and selects its tree node. */
  // --- result requests (each edit is one command list to the engine) --------------------

  getResultRequests(): Json[] {
    return Array.isArray(this.resultControl?.requests) ? this.resultControl.requests : [];
  }

  updateResultRequest(index: number, field: string, value: Json): boolean {
    return !!this.dispatchAuthoring([{ type: "update_result_request", index, field, value }]);
  }

  setResultRequestQuantityFields(index: number, kind: string, quantity: string): boolean {
    return !!this.dispatchAuthoring([{ type: "set_result_quantity", index, kind, quantity }]);
  }

  addDefaultResultRequest(kind = "FieldQuantity", physics?: string | null): boolean {
    return !!this.dispatchAuthoring([{ type: "add_default_result_request", kind, physics: physics ?? null }]);
  }

  /** A null scope covers all regions. */
  setResultRequestScope(index: number, scope: Json | null): boolean {
    return !!this.dispatchAuthoring([{ type: "set_result_scope", index, scope }]);
  }

  addResultRequest(request: Json): boolean {
    return !!this.dispatchAuthoring([{ type: "add_result_request", request }]);
  }

  deleteResultRequest(index: number): boolean {
    return !!this.dispatchAuthoring([{ type: "delete_result_request", index }]);
  }

  duplicateResultRequest(index: number): boolean {
    return !!this.dispatchAuthoring([{ type: "duplicate_result_request", index }]);
  }

  moveResultRequest(index: number, direction: number): boolean {
    return !!this.dispatchAuthoring([{ type: "move_result_request", index, direction }]);
  }

  /** The unload save of the result control, only when it changed. */
  flushSaveResultControlSync(): void {
    if (this.resultControlDirty) this.flushSaveParamsSync();
  }

  async flushSaveResultControl(): Promise<void> {
    if (this.resultControlDirty) await this.flushSaveParams();
  }
}
