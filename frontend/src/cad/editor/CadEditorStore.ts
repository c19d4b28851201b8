// The geometry edit workspace: a copy of the CAD document's operation list
// edited as drafts, evaluated by the backend ("preview", "inspect") and
// stored ("commit"), with undo steps, regions and export. One request runs
// at a time: each evaluation aborts the previous one, and the sequence
// number drops answers that come late, after a cancel, or for another
// project. A failed preview keeps the last good model shown; a commit whose
// project reload fails keeps the stored geometry and retries only the reload.
import { makeAutoObservable, observable, runInAction } from "mobx";
import { errorText, isCancelled } from "../../api/client";
import { editCadDocument, exportCadDocument, getCadDocument } from "../../api/routes";
import { expandInstances, invalidatedOperations, uuid, newOperation, newPreset, pickTargetKind, CREATION_KINDS, ENTITY_INPUT_KINDS, ENTITY_PICK_KINDS, FEATURE_REMOVAL_KINDS, isKindLabel, kindLabel, saveFileDialog, type Json, type Operation } from "../featureCatalog";
import { bodyCentre, circleAlignmentOffset, compose3x4, edgeCircle, operationHandle, rotation3x4, transformBox, translation3x4, type AlignmentCircle } from "../featureHandles";
import { checkPick, validateOperation, type PickScene } from "../featureRules";
import { activityText, EDIT_TEXT, EXPORT_EXTENSIONS, UNSUPPORTED_INPUT_ERROR } from "./editTexts";

export type Activity = "loading" | "input" | "preview" | "saving" | "refreshing" | "inspecting" | "exporting";
export type Picking = "target" | "tool" | "center" | "circle-source" | "circle-destination";

export interface Region {
  id: string;
  name: string;
  kind: "body" | "face";
  members: { body_id: string; entity_id?: string | number }[];
  needs_reselection?: boolean;
}

export interface SelectionRef {
  sceneKey: string;
  bodyId: string;
  kind: "body" | "face" | "edge";
  entityId?: string | number;
  point?: number[];
}

export interface Step {
  operations: Operation[];
  preview: Json;
  regions: Region[];
  camera?: unknown;
}

export interface EditorController {
  focus(reference: SelectionRef): void;
  getCamera(): unknown;
  setCamera(camera: unknown): void;
}

/** What the edit view sends: picks, Escape, context commands and handle drags. */
export type EditEvent =
  | { kind: "selection"; reference: SelectionRef | null }
  | { kind: "dismiss" }
  | { kind: "context-command"; id: string }
  | { kind: "manipulation"; id: string; sceneKey: string; phase: "begin" | "update" | "end" | "cancel"; value: number | number[] }
  | { kind: "rotation-axis"; id: string; sceneKey: string; axis: number[] };

const BOOLEAN_KINDS = new Set(["union", "subtract", "subtract_keep_tool", "intersect"]);

export const PREVIEW_DEBOUNCE_MS = 300;
const PLANAR_KINDS = new Set(["planar_face", "translate", "rotate", "duplicate", "mirror", "linear_pattern", "circular_pattern", "offset_region", "union", "subtract", "subtract_keep_tool", "intersect", "delete_body"]);
const PLANAR_ONLY = new Set(["planar_face", "duplicate", "mirror", "linear_pattern", "circular_pattern", "offset_region", "subtract_keep_tool"]);
const MULTI_TOPOLOGY = new Set(["remove_hole", "remove_blend", "remove_faces", "fill_opening"]);

const copy = <T>(value: T): T => (value === undefined ? value : JSON.parse(JSON.stringify(value)));
const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const emptyModel = (): Json => ({ bodies: [] });
const finite3 = (v: unknown): v is number[] => Array.isArray(v) && v.length >= 3 && v.slice(0, 3).every((x) => typeof x === "number" && Number.isFinite(x));

function modelOf(preview: Json | null | undefined): Json {
  if (!preview) return emptyModel();
  return expandInstances(preview);
}

export class CadEditorStore {
  regions: Region[] = [];
  selectedRegionId: string | null = null;
  regionPicking = false;
  isOpen = false;
  document: Json | null = null;
  operations: Operation[] = [];
  preview: Json = emptyModel();
  activeDraft: Operation | null = null;
  planarDrawTool: string | null = null;
  inputPreview: Json | null = null;
  inputKey = "";
  picking: Picking | null = null;
  /** A translate's alignment of a circle of its target (source) to another body's circular edge (destination). */
  circleAlignment: { source: AlignmentCircle; destination?: AlignmentCircle; depth: number } | null = null;
  selection: SelectionRef | null = null;
  filter: "body" | "face" | "edge" = "body";
  hiddenBodies = new Set<string>();
  busy = false;
  activity: Activity = "loading";
  exportMessage = "";
  inspection: Json[] = [];
  inspectionKey = "";
  inspectionError = "";
  error = "";
  retrySave = false;
  refreshError = "";
  topologyRepair: { operations: Operation[]; indices: number[]; cursor: number; active: boolean; acceptedDraft: Operation | null; preview: Json | null } | null = null;
  sceneKey = "";
  invalidFields = new Set<string>();
  dragStart: Operation | null = null;
  dragScene: Json | null = null;
  controller: EditorController | null = null;
  steps: Step[] = [];
  stepIndex = 0;
  sessionProject: string | null = null;

  /** Runs a workspace change; the view may replace it to animate entering and leaving. */
  transitionWorkspace: (change: () => void, direction: "enter" | "exit") => void = (change) => change();
  private abort: AbortController | null = null;
  private sequence = 0;
  private previewTimer: ReturnType<typeof setTimeout> | null = null;
  private keys = 0;
  /** The last input model evaluated by request, for the list it was evaluated for. */
  private lastInput: { operations: Operation[]; preview: Json } | null = null;

  constructor(
    private readonly project: () => string | null,
    private readonly published: () => Promise<void>,
  ) {
    makeAutoObservable<this, "abort" | "sequence" | "previewTimer" | "keys" | "lastInput" | "project" | "published">(
      this,
      { transitionWorkspace: false, abort: false, sequence: false, previewTimer: false, keys: false, lastInput: false, project: false, published: false, preview: observable.ref, inputPreview: observable.ref, document: observable.ref, dragScene: observable.ref, topologyRepair: observable.ref },
      { autoBind: true },
    );
  }

  // --- derived flags -------------------------------------------------------------

  get isPlanar(): boolean {
    return Number(this.document?.model_dimension) === 2;
  }

  get currentProject(): string | null {
    return this.sessionProject !== null && this.sessionProject === this.project() ? this.sessionProject : null;
  }

  private storedDraft(): Operation | null {
    const draft = this.activeDraft;
    if (!draft) return null;
    if (this.topologyRepair?.active) return this.topologyRepair.acceptedDraft;
    return this.operations.find((op) => op.id === draft.id) ?? null;
  }

  get draftChanged(): boolean {
    const stored = this.storedDraft();
    return !!this.activeDraft && (!stored || !same(stored, this.activeDraft));
  }

  private historyEntry(): Operation[] {
    const doc = this.document;
    return copy(doc?.history?.[doc?.cursor ?? 0] ?? []);
  }

  get dirty(): boolean {
    return !same(this.operations, this.historyEntry()) || !same(this.regions, this.document?.regions ?? []);
  }

  get selectedRegion(): Region | null {
    return this.regions.find((r) => r.id === this.selectedRegionId) ?? null;
  }

  get edgeOperation(): boolean {
    return this.activeDraft?.kind === "fillet" || this.activeDraft?.kind === "chamfer";
  }

  get multiTopologySelection(): boolean {
    return this.edgeOperation || MULTI_TOPOLOGY.has(this.activeDraft?.kind ?? "");
  }

  get hasUnsavedChanges(): boolean {
    return this.dirty || this.draftChanged || this.invalidFields.size > 0;
  }

  get continuousTransform(): boolean {
    return this.activeDraft?.kind === "translate" || this.activeDraft?.kind === "rotate";
  }

  get untouchedTransform(): boolean {
    const d = this.activeDraft;
    if (!d || !this.continuousTransform || this.operations.some((op) => op.id === d.id)) return false;
    const zero = d.kind === "translate" ? Array.isArray(d.offset) && d.offset.every((x: number) => x === 0) : d.angle === 0;
    return zero && !this.busy && !this.dragStart && this.invalidFields.size === 0 && !this.error && !this.topologyRepair;
  }

  get canApply(): boolean {
    const d = this.activeDraft;
    if (!d || this.draftChanged || this.busy || this.error || this.invalidFields.size > 0 || this.dragStart) return false;
    return !this.picking || (this.picking === "target" && this.multiTopologySelection) || (this.picking === "tool" && d.kind === "union");
  }

  get canFinishOperation(): boolean {
    return !this.activeDraft || this.untouchedTransform || (this.canApply && !(this.topologyRepair && !this.topologyRepair.active));
  }

  get canSave(): boolean {
    return !!this.currentProject && !!this.document && !this.busy && this.canFinishOperation && this.regions.every((r) => r.name.trim() !== "") && (!this.error || this.retrySave);
  }

  get canExport(): boolean {
    return !!this.currentProject && !!this.document && !this.busy && this.canFinishOperation && (this.preview?.bodies ?? []).length > 0;
  }

  get canUndoOperation(): boolean {
    return this.stepIndex > 0;
  }

  get canRedoOperation(): boolean {
    return this.stepIndex + 1 < this.steps.length;
  }

  get canCancelEvaluation(): boolean {
    return this.busy && (this.activity === "preview" || this.activity === "input" || this.activity === "inspecting");
  }

  get circlePicking(): boolean {
    return this.picking === "circle-source" || this.picking === "circle-destination";
  }

  get usesInput(): boolean {
    const d = this.activeDraft;
    if (!d || !this.inputPreview) return false;
    if (this.error && d.kind !== "union" && !this.circlePicking) return false;
    if (this.edgeOperation) return !!this.topologyRepair?.active && !(d.edges ?? []).length;
    const bodies: Json[] = this.preview?.bodies ?? [];
    const missing = !!d.target && !bodies.some((b) => b.id === d.id) && !bodies.some((b) => b.id === d.target);
    return (this.draftChanged && d.kind !== "push_face") || !!this.picking || missing;
  }

  get statusText(): string {
    const d = this.activeDraft;
    if (this.busy) return activityText(this.activity) ?? "";
    const repair = this.topologyRepair;
    if (repair?.active && !this.error) return EDIT_TEXT.repairStep(repair.cursor + 1, repair.indices.length);
    if (this.error) return this.retrySave ? EDIT_TEXT.saveFailed : EDIT_TEXT.previewFailed;
    if (this.refreshError && !this.dirty) return EDIT_TEXT.refreshPending;
    if (this.edgeOperation && (d?.edges ?? []).length > 0) return EDIT_TEXT.edgesPicked(d!.edges.length);
    if (this.picking === "circle-source") return EDIT_TEXT.circleSource;
    if (this.picking === "circle-destination") return EDIT_TEXT.circleDestination;
    if (this.picking === "center") return EDIT_TEXT.pickCentre;
    if (this.picking) return EDIT_TEXT.pick(this.picking === "tool", this.filter);
    if (this.dragStart) return EDIT_TEXT.dragging;
    if (this.untouchedTransform) return EDIT_TEXT.untouched;
    if (d && (this.draftChanged || this.invalidFields.size > 0)) return EDIT_TEXT.waiting;
    if (d) return EDIT_TEXT.ready;
    return this.dirty ? EDIT_TEXT.dirty : EDIT_TEXT.saved;
  }

  /** The operations the view's context menu and toolbar offer for the selection. */
  get contextTools(): string[] {
    const s = this.selection;
    if (!s || this.activeDraft || this.busy || this.hiddenBodies.has(s.bodyId)) return [];
    if (s.kind === "edge") return this.isPlanar ? [] : ["fillet", "chamfer"];
    if (s.kind === "face") {
      if (this.isPlanar) return [];
      const body = (this.preview?.bodies ?? []).find((b: Json) => b.id === s.bodyId);
      const face = (body?.faces ?? []).find((f: Json) => String(f.id) === String(s.entityId));
      return face?.planar ? ["push_face"] : [];
    }
    return this.isPlanar ? ["translate", "rotate", "duplicate", "mirror", "offset_region"] : ["translate", "rotate"];
  }

  /** The scene description the edit view draws. */
  get scene(): Json {
    const input = this.usesInput;
    const repairPreview = this.topologyRepair?.preview && !this.error ? this.topologyRepair.preview : null;
    const key = this.dragScene?.key ?? (input ? this.inputKey : this.sceneKey);
    const model = this.dragScene?.model ?? (input ? this.inputPreview : repairPreview ?? this.preview);
    const d = this.activeDraft;
    const manipulation =
      d && !this.error && (!this.picking || this.edgeOperation) && this.invalidFields.size === 0
        ? operationHandle(d, modelOf(model), this.operations, key, this.hiddenBodies, null, true)
        : null;
    const kind = d?.kind ?? "";
    const roles: { bodyId: string; role: string }[] = [];
    if (d && BOOLEAN_KINDS.has(kind)) {
      if (d.target) roles.push({ bodyId: d.target, role: "target" });
      for (const t of kind === "union" && (d.tools ?? []).length ? d.tools : d.tool ? [d.tool] : []) roles.push({ bodyId: t, role: "tool" });
      roles.push({ bodyId: d.id, role: "result" });
    }
    return {
      kind: "geometry-edit",
      key,
      model: modelOf(model),
      inputModel: d && (this.edgeOperation || BOOLEAN_KINDS.has(kind)) && this.inputPreview ? modelOf(this.inputPreview) : null,
      selectedEdges: d && this.edgeOperation && d.target ? { bodyId: d.target, ids: d.edges ?? [] } : null,
      bodyRoles: roles,
      contextActions: this.contextTools.map((id) => ({ id, label: kindLabel(id) })),
      selection: this.selection?.sceneKey === key ? this.selection : d?.target ? { sceneKey: key, bodyId: d.target, kind: "body" } : null,
      regionMembers: (this.selectedRegion?.members ?? []).map((m) => ({ sceneKey: key, bodyId: m.body_id, kind: m.entity_id !== undefined ? "face" : "body", entityId: m.entity_id })),
      filter: this.filter,
      circlePick: this.circlePicking && d?.target ? { stage: this.picking === "circle-source" ? "source" : "destination", sourceBodyId: d.target } : null,
      hiddenBodies: this.hiddenBodies,
      selectionInput: { enabled: !this.dragStart && (!this.busy || (this.continuousTransform && !this.picking)), planarOnly: this.picking === "target" && d?.kind === "push_face", excludedBodyId: this.picking ? d?.id ?? null : null },
      manipulation: manipulation ? { ...manipulation, enabled: !this.busy } : null,
    };
  }

  // --- request discipline ----------------------------------------------------------

  private begin(activity: Activity): { seq: number; signal: AbortSignal; project: string } | null {
    const project = this.currentProject;
    if (!project) return null;
    this.abort?.abort();
    this.abort = new AbortController();
    this.sequence += 1;
    this.busy = true;
    this.activity = activity;
    return { seq: this.sequence, signal: this.abort.signal, project };
  }

  private current(ticket: { seq: number; project: string }): boolean {
    return ticket.seq === this.sequence && this.currentProject === ticket.project;
  }

  private renewKey(): void {
    this.sceneKey = `${this.sessionProject}:${this.document?.version ?? 0}:${++this.keys}`;
  }

  private newInputKey(): string {
    return `${this.sceneKey}:input:${++this.keys}`;
  }

  private keepExisting(model: Json): void {
    const ids = new Set((model?.bodies ?? []).map((b: Json) => b.id));
    this.hiddenBodies = new Set([...this.hiddenBodies].filter((id) => ids.has(id)));
  }

  /** Evaluates a list ("preview") or stores the working list ("commit"). */
  async evaluate(action: "preview" | "commit", operations: Operation[] = this.operations): Promise<boolean> {
    if (!this.currentProject || !this.document) return false;
    if (action === "commit" && (!this.canSave || !this.finishOperation())) return false;
    const ticket = this.begin(action === "preview" ? "preview" : "saving");
    if (!ticket) return false;
    this.error = "";
    this.retrySave = false;
    const sent = copy(action === "commit" ? this.operations : operations);
    try {
      const answer: Json = await editCadDocument(
        ticket.project,
        { version: this.document.version, geometry_id: this.document.geometry_id, action, operations: sent, ...(action === "commit" ? { regions: copy(this.regions) } : {}) },
        ticket.signal,
      );
      if (!this.current(ticket)) return false;
      runInAction(() => {
        if (action === "commit") {
          this.lastInput = null;
          this.document = answer.document ?? this.document;
          this.regions = copy(this.document?.regions ?? []);
          this.clearTool();
          this.operations = this.historyEntry();
        } else this.operations = sent;
        this.preview = modelOf(answer.preview);
        this.renewKey();
        this.selection = null;
        this.keepExisting(this.preview);
        if (action === "commit") {
          this.steps = [{ operations: copy(this.operations), preview: this.preview, regions: copy(this.regions) }];
          this.stepIndex = 0;
        }
        this.busy = false;
      });
      if (action === "commit") await this.refreshProject(this.sequence);
      return true;
    } catch (error) {
      if (!this.current(ticket) || isCancelled(error)) return false;
      runInAction(() => {
        this.error = errorText(error);
        this.retrySave = action === "commit";
        this.busy = false;
      });
      return false;
    }
  }

  /** Reloads the project after a stored change; a failure is kept in `refreshError`. */
  async refreshProject(sequence = this.sequence): Promise<void> {
    const project = this.currentProject;
    if (!project || sequence !== this.sequence) return;
    this.busy = true;
    this.activity = "refreshing";
    try {
      await this.published();
      runInAction(() => {
        if (sequence !== this.sequence) return;
        this.refreshError = "";
        this.busy = false;
      });
    } catch (error) {
      runInAction(() => {
        if (sequence !== this.sequence) return;
        this.refreshError = errorText(error);
        this.busy = false;
      });
    }
  }

  // --- opening, closing, saving ---------------------------------------------------

  async open(): Promise<void> {
    const project = this.project();
    if (!project || this.busy || this.isOpen) return;
    this.abort?.abort();
    this.sequence += 1;
    const seq = this.sequence;
    this.activity = "loading";
    this.busy = true;
    this.sessionProject = project;
    this.lastInput = null;
    this.refreshError = "";
    this.retrySave = false;
    this.error = "";
    this.clearTool();
    this.steps = [];
    this.stepIndex = 0;
    try {
      const answer: Json = await getCadDocument(project);
      if (seq !== this.sequence || this.currentProject !== project) return;
      runInAction(() => {
        this.document = answer.document ?? null;
        this.regions = copy(this.document?.regions ?? []);
        this.selectedRegionId = null;
        this.operations = this.historyEntry();
        this.busy = false;
      });
      const ok = await this.evaluate("preview", this.operations);
      if (this.currentProject !== project || seq + 1 !== this.sequence) return;
      if (!ok) {
        runInAction(() => {
          if (this.error === UNSUPPORTED_INPUT_ERROR) this.error = EDIT_TEXT.unsupportedInput;
        });
        return;
      }
      this.transitionWorkspace(
        () =>
          runInAction(() => {
            this.isOpen = true;
            this.steps = [{ operations: copy(this.operations), preview: this.preview, regions: copy(this.regions) }];
            this.stepIndex = 0;
          }),
        "enter",
      );
    } catch (error) {
      if (seq !== this.sequence || isCancelled(error)) return;
      runInAction(() => {
        this.error = errorText(error);
        this.busy = false;
      });
    }
  }

  close(): void {
    this.transitionWorkspace(
      () =>
        runInAction(() => {
          this.abort?.abort();
          this.sequence += 1;
          this.isOpen = false;
          this.busy = false;
          this.clearTool();
          this.controller = null;
          this.operations = this.historyEntry();
          this.regions = copy(this.document?.regions ?? []);
          this.selectedRegionId = null;
          this.preview = emptyModel();
          this.steps = [];
          this.lastInput = null;
          this.sessionProject = null;
          this.refreshError = "";
          this.inspection = [];
          this.inspectionKey = "";
        }),
      "exit",
    );
  }

  /** Stores the working list, or only retries a failed reload; true when the save completed. */
  async save(): Promise<boolean> {
    if (!this.canSave || !this.finishOperation()) return false;
    const project = this.currentProject;
    if (this.dirty) await this.evaluate("commit");
    else if (this.refreshError) await this.refreshProject(++this.sequence);
    else return true;
    return this.currentProject === project && !this.error && !this.refreshError && !this.busy;
  }

  async saveAndReturn(): Promise<boolean> {
    const ok = await this.save();
    if (ok) this.close();
    return ok;
  }

  // --- drafts ------------------------------------------------------------------------

  private stopPreviewTimer(): void {
    if (this.previewTimer !== null) clearTimeout(this.previewTimer);
    this.previewTimer = null;
  }

  private schedulePreview(): void {
    this.stopPreviewTimer();
    this.previewTimer = setTimeout(() => {
      this.previewTimer = null;
      void this.previewDraft();
    }, PREVIEW_DEBOUNCE_MS);
  }

  startOperation(kind: string, planarTool?: string): boolean {
    if (this.isPlanar ? !PLANAR_KINDS.has(kind) : PLANAR_ONLY.has(kind)) return false;
    if (this.activeDraft && !this.finishOperation()) return false;
    this.inputPreview = this.preview;
    this.inputKey = this.newInputKey();
    const draft = kind === "preset" ? newPreset("annular_coil", modelOf(this.preview)) : newOperation(kind, this.selection?.bodyId ?? null);
    if (planarTool) {
      draft.name = EDIT_TEXT.planarName(planarTool) ?? draft.name;
      draft.profile = { kind: planarTool === "circle" ? "circle" : planarTool === "outline" ? "wire" : "polygon", origin: [0, 0, 0], normal: [0, 0, 1], x_axis: [1, 0, 0], points: [], center: [0, 0], radius: 0, constraints: [], segments: [] };
      this.planarDrawTool = planarTool;
    }
    if (kind === "translate") draft.offset = [0, 0, 0];
    if (kind === "rotate") draft.angle = 0;
    this.activeDraft = draft;
    this.error = "";
    this.filter = pickTargetKind(kind);
    this.picking = CREATION_KINDS.has(kind) ? null : "target";
    const chosen = this.selection;
    this.selection = null;
    if (chosen && this.picking) this.select({ ...chosen, sceneKey: this.scene.key, kind: chosen.kind === this.filter ? chosen.kind : "body" });
    else if (!this.picking && !planarTool) this.schedulePreview();
    return true;
  }

  setDraft(draft: Operation): void {
    if (this.busy || this.dragStart || !this.activeDraft || draft.id !== this.activeDraft.id) return;
    if (!same(draft.offset, this.activeDraft.offset) || !same(draft.target, this.activeDraft.target)) this.endCircleAlignment();
    this.activeDraft = copy(draft);
    if (this.topologyRepair && !this.topologyRepair.active) this.topologyRepair = null;
    this.error = "";
    this.schedulePreview();
  }

  setFieldValidity(field: string, valid: boolean): void {
    const next = new Set(this.invalidFields);
    if (valid) next.delete(field);
    else next.add(field);
    this.invalidFields = next;
  }

  /** Previews the draft at once (the debounce timer does the same 300 ms after the last change). */
  async previewDraft(): Promise<void> {
    this.stopPreviewTimer();
    const draft = this.activeDraft;
    if (!draft || this.busy || this.dragStart || this.invalidFields.size > 0) return;
    const message = validateOperation(draft);
    if (message) {
      this.error = message;
      return;
    }
    if (this.topologyRepair?.active) return this.previewRepair(draft);
    const stored = this.operations.find((op) => op.id === draft.id);
    if ((!stored && this.untouchedTransform) || (stored && same(stored, draft) && !this.error)) return;
    const index = this.operations.findIndex((op) => op.id === draft.id);
    const candidate = index >= 0 ? this.operations.map((op, i) => (i === index ? copy(draft) : op)) : [...this.operations, copy(draft)];
    const invalid = invalidatedOperations(this.operations, candidate).filter((i) => ENTITY_PICK_KINDS.has(candidate[i].kind));
    if (invalid.length > 0) {
      this.topologyRepair = { operations: candidate, indices: invalid, cursor: 0, active: false, acceptedDraft: null, preview: null };
      this.error = EDIT_TEXT.downstream(invalid.length);
      return;
    }
    const last = index < 0 || index === this.operations.length - 1;
    if (last && this.inputPreview && this.localTransform(draft, candidate)) return;
    await this.evaluate("preview", candidate);
  }

  /** A translate or rotate of the last operation drawn without the backend: its body moved in the input model. */
  private localTransform(draft: Operation, candidate: Operation[]): boolean {
    if (draft.kind !== "translate" && draft.kind !== "rotate") return false;
    const body = (modelOf(this.inputPreview).bodies ?? []).find((b: Json) => b.id === draft.target);
    if (!body || !Array.isArray(body.matrix) || body.matrix.length !== 12) return false;
    let transform: number[];
    if (draft.kind === "translate") {
      if (!finite3(draft.offset)) return false;
      transform = translation3x4(draft.offset);
    } else {
      if (!finite3(draft.origin) || !finite3(draft.axis) || Math.hypot(...draft.axis.slice(0, 3)) === 0 || !Number.isFinite(draft.angle)) return false;
      transform = rotation3x4(draft.origin, draft.axis, draft.angle);
    }
    const matrix = compose3x4(transform, body.matrix);
    const [lo, hi] = body.bounds ?? [[0, 0, 0], [0, 0, 0]];
    const bounds = transformBox(transform, lo, hi);
    const name = !draft.name || draft.name === draft.kind || isKindLabel(draft.name, draft.kind) ? body.name : draft.name;
    const moved: Json = { id: draft.id, name, geometry: body.geometry, color: body.color, appearance: body.appearance, volume: body.volume, matrix, bounds };
    const source = this.inputPreview ?? {};
    const preview = { ...source, inspection: undefined, bodies: (source.bodies ?? []).map((b: Json) => (b.id === body.id ? moved : b)) };
    this.operations = candidate;
    this.preview = source.geometries ? expandInstances(preview) : preview;
    this.renewKey();
    this.selection = null;
    this.keepExisting(this.preview);
    return true;
  }

  /** Makes the previewed draft a new undo step. */
  applyOperation(): boolean {
    if (!this.canApply) return false;
    const repair = this.topologyRepair;
    if (repair?.active) {
      if (repair.cursor + 1 < repair.indices.length) {
        this.topologyRepair = { ...repair, cursor: repair.cursor + 1, active: false, acceptedDraft: null };
        void this.beginTopologyRepair();
        return true;
      }
      this.operations = copy(repair.operations);
      this.preview = repair.preview ?? this.preview;
    }
    const stored = this.steps[this.stepIndex]?.operations ?? [];
    if (same(this.operations, stored)) {
      this.clearTool();
      return true;
    }
    const changed = new Set(this.operations.filter((op) => !same(op, stored.find((s) => s.id === op.id))).map((op) => op.id));
    for (const op of this.operations) if ([op.target, op.tool, ...(op.tools ?? []), ...(op.voids ?? [])].some((id) => changed.has(id))) changed.add(op.id);
    const bodies = new Set((this.preview?.bodies ?? []).map((b: Json) => b.id));
    this.regions = this.regions.map((r) => {
      const members = r.members.filter((m) => !changed.has(m.body_id) && bodies.has(m.body_id));
      return members.length === r.members.length ? r : { ...r, members, needs_reselection: true };
    });
    const step: Step = { operations: copy(this.operations), preview: this.preview, regions: copy(this.regions), camera: this.controller?.getCamera() };
    this.steps = [...this.steps.slice(0, this.stepIndex + 1), step];
    this.stepIndex = this.steps.length - 1;
    this.clearTool();
    return true;
  }

  /** False when the draft cannot finish; an untouched transform is simply closed. */
  finishOperation(): boolean {
    if (!this.activeDraft) return true;
    if (this.untouchedTransform) {
      this.clearTool();
      return true;
    }
    if (!this.canFinishOperation) return false;
    // A repair that moved on to its next reference still holds a draft.
    return this.applyOperation() && !this.activeDraft;
  }

  clearTool(): void {
    this.stopPreviewTimer();
    this.circleAlignment = null;
    this.topologyRepair = null;
    this.activeDraft = null;
    this.planarDrawTool = null;
    this.inputPreview = null;
    this.inputKey = "";
    this.picking = null;
    this.dragStart = null;
    this.dragScene = null;
    this.invalidFields = new Set();
    this.selection = null;
    this.error = "";
  }

  private restore(step: Step | undefined): void {
    if (!step) return;
    this.operations = copy(step.operations);
    this.preview = step.preview;
    this.regions = copy(step.regions);
  }

  cancelOperation(): void {
    this.restore(this.steps[this.stepIndex]);
    this.clearTool();
    this.renewKey();
  }

  undoOperation(): void {
    if (!this.canUndoOperation || !this.finishOperation()) return;
    const left = this.steps[this.stepIndex];
    this.stepIndex -= 1;
    this.restore(this.steps[this.stepIndex]);
    this.renewKey();
    if (left.camera !== undefined) this.controller?.setCamera(left.camera);
  }

  redoOperation(): void {
    if (this.activeDraft || !this.canRedoOperation) return;
    this.stepIndex += 1;
    const step = this.steps[this.stepIndex];
    this.restore(step);
    this.renewKey();
    if (step.camera !== undefined) this.controller?.setCamera(step.camera);
  }

  /** Drops the running evaluation; the last good model stays shown. */
  cancelEvaluation(): void {
    if (!this.canCancelEvaluation) return;
    const inspecting = this.activity === "inspecting";
    this.abort?.abort();
    this.sequence += 1;
    this.busy = false;
    if (inspecting) this.inspectionError = EDIT_TEXT.inspectionCancelled;
    else this.error = EDIT_TEXT.evaluationCancelled;
  }

  toggleVisibility(bodyId: string): void {
    if (this.dragStart && this.activeDraft) {
      this.activeDraft = this.dragStart;
      this.dragStart = null;
      this.dragScene = null;
    }
    const next = new Set(this.hiddenBodies);
    if (next.has(bodyId)) next.delete(bodyId);
    else next.add(bodyId);
    this.hiddenBodies = next;
  }

  setController(controller: EditorController | null): void {
    this.controller = controller;
  }

  // --- picking and view events ------------------------------------------------------

  beginPick(what: Picking): void {
    if (!this.activeDraft || this.busy || this.dragStart) return;
    this.picking = what;
    this.error = "";
    this.filter = what === "center" ? "face" : pickTargetKind(this.activeDraft.kind);
    this.selection = null;
    this.circleAlignment = null;
  }

  /** Ends the circle alignment; circle picking returns to body picking. */
  private endCircleAlignment(): void {
    this.circleAlignment = null;
    if (!this.circlePicking) return;
    this.picking = null;
    this.filter = "body";
  }

  /**
   * Starts aligning the translate's target by a circle: a body made by a cylinder with an origin takes
   * its edge centred there as the source at once; otherwise (or with `reselect`) the source is picked first.
   */
  beginCircleAlignment(reselect = false): void {
    const d = this.activeDraft;
    if (!d || d.kind !== "translate" || !d.target || this.busy || this.dragStart || this.invalidFields.size > 0) return;
    this.stopPreviewTimer();
    this.circleAlignment = null;
    let source: AlignmentCircle | null = null;
    const made = this.operations.find((op) => op.id === d.target);
    if (!reselect && made?.kind === "cylinder" && finite3(made.origin)) {
      const body = (modelOf(this.inputPreview ?? this.preview).bodies ?? []).find((b: Json) => b.id === d.target);
      for (const edge of body?.edges ?? []) {
        const circle = edgeCircle({ bodies: [body] }, d.target, edge.id);
        if (circle && Math.hypot(...circle.center.map((x, i) => x - made.origin[i])) <= 1e-7) {
          source = circle;
          break;
        }
      }
    }
    if (source) this.circleAlignment = { source, depth: 0 };
    this.picking = source ? "circle-destination" : "circle-source";
    this.filter = "edge";
    this.selection = null;
    this.error = "";
  }

  /** The axial offset past the destination centre, along its direction. */
  setCircleDepth(depth: number): void {
    const a = this.circleAlignment;
    const d = this.activeDraft;
    if (!a?.destination || !d || this.busy || this.dragStart || !Number.isFinite(depth)) return;
    const offset = circleAlignmentOffset(a.source, a.destination, depth);
    if (!offset) return;
    this.circleAlignment = { ...a, depth };
    this.activeDraft = { ...copy(d), offset };
    this.error = "";
    this.schedulePreview();
  }

  setFilter(filter: "body" | "face" | "edge"): void {
    if (this.dragStart) return;
    this.filter = filter;
    if (this.picking) this.selection = null;
    else if (this.selection) this.selection = { sceneKey: this.selection.sceneKey, bodyId: this.selection.bodyId, kind: "body", point: this.selection.point };
  }

  /** A pick from the view or a programmatic focus; what it fills depends on the draft and what is being picked. */
  select(reference: SelectionRef | null): void {
    const d = this.activeDraft;
    const scene = this.scene;
    if (d && this.continuousTransform && !this.picking && !this.topologyRepair && !this.dragStart && (!reference || (reference.bodyId !== d.target && reference.bodyId !== d.id))) {
      if (reference && !(scene.model?.bodies ?? []).some((b: Json) => b.id === reference.bodyId)) return;
      if (this.busy && this.activity !== "preview") return;
      const complete = () => {
        if (this.activeDraft?.id !== d.id || this.error) return;
        if (!this.finishOperation()) return;
        if (reference && (this.preview?.bodies ?? []).some((b: Json) => b.id === reference.bodyId)) {
          this.selection = { sceneKey: this.scene.key, bodyId: reference.bodyId, kind: "body", point: reference.point };
          this.startOperation(d.kind);
        }
      };
      if (this.draftChanged && !this.untouchedTransform && !this.busy) void this.previewDraft().then(() => runInAction(complete));
      else if (!this.busy) complete();
      return;
    }
    if (this.busy || this.dragStart) return;
    if (reference && reference.sceneKey !== scene.key) return;
    const region = this.selectedRegion;
    if (this.regionPicking && region && !d) {
      if (!reference || reference.kind !== region.kind) return;
      const message = checkPick(scene as PickScene, reference);
      if (message) {
        this.error = message;
        return;
      }
      const entity = region.kind === "face" ? reference.entityId : undefined;
      const match = (m: Region["members"][number]) => m.body_id === reference.bodyId && String(m.entity_id ?? "") === String(entity ?? "");
      const members = region.members.some(match) ? region.members.filter((m) => !match(m)) : [...region.members, { body_id: reference.bodyId, ...(entity !== undefined ? { entity_id: entity } : {}) }];
      this.updateRegion(region.id, { members });
      this.selection = reference;
      return;
    }
    if (this.picking && reference) {
      const message = checkPick(scene as PickScene, reference);
      if (message) {
        this.error = message;
        return;
      }
    }
    this.selection = reference;
    if (!d || !this.picking || !reference) return;
    const source = this.edgeOperation || BOOLEAN_KINDS.has(d.kind) ? modelOf(this.inputPreview ?? scene.model) : scene.model;
    const body = (source?.bodies ?? []).find((b: Json) => b.id === reference.bodyId);
    if (!body || body.id === d.id) return;
    const draft = copy(d);
    if (this.circlePicking) {
      const circle = reference.kind === "edge" ? edgeCircle(source, body.id, reference.entityId) : null;
      if (!circle) return;
      this.error = "";
      if (this.picking === "circle-source") {
        this.circleAlignment = { source: circle, depth: 0 };
        this.picking = "circle-destination";
        this.selection = null;
        return;
      }
      const alignment = this.circleAlignment;
      if (!alignment) return;
      const offset = circleAlignmentOffset(alignment.source, circle, 0);
      if (!offset) return;
      this.circleAlignment = { source: alignment.source, destination: circle, depth: 0 };
      this.picking = null;
      this.filter = "body";
      this.selection = null;
      draft.offset = offset;
      this.activeDraft = draft;
      void this.previewDraft();
      return;
    }
    if (this.picking === "tool" && d.kind === "union") {
      if (body.id === d.target) return;
      const tools: string[] = draft.tools ?? [];
      draft.tools = tools.includes(body.id) ? tools.filter((t) => t !== body.id) : [...tools, body.id];
      delete draft.tool;
      this.activeDraft = draft;
      this.schedulePreview();
      return;
    }
    if (this.picking === "center") {
      if (!finite3(reference.point)) return;
      draft.origin = reference.point.slice(0, 3);
      this.activeDraft = draft;
      this.picking = null;
      this.filter = pickTargetKind(d.kind);
      void this.previewDraft();
      return;
    }
    if (this.picking === "target" && ENTITY_INPUT_KINDS.has(d.kind)) {
      if (reference.kind !== pickTargetKind(d.kind) || reference.entityId === undefined) return;
      const field = FEATURE_REMOVAL_KINDS.has(d.kind) ? "faces" : "edges";
      const list: (string | number)[] = draft.target === body.id ? draft[field] ?? [] : [];
      draft.target = body.id;
      draft[field] = list.some((x) => String(x) === String(reference.entityId)) ? list.filter((x) => String(x) !== String(reference.entityId)) : [...list, reference.entityId];
      this.activeDraft = draft;
      this.schedulePreview();
      return;
    }
    if (this.picking === "target" && d.kind === "push_face") {
      const face = (body.faces ?? []).find((f: Json) => String(f.id) === String(reference.entityId));
      if (reference.kind !== "face" || !face?.planar) {
        this.error = EDIT_TEXT.planarTargetFace;
        return;
      }
    }
    if (this.picking === "target" && this.edgeOperation && reference.kind !== "edge") return;
    if (this.picking === "target") {
      if (this.edgeOperation) {
        const edges: (string | number)[] = draft.target === body.id ? draft.edges ?? [] : [];
        draft.edges = edges.some((x) => String(x) === String(reference.entityId)) ? edges.filter((x) => String(x) !== String(reference.entityId)) : [...edges, reference.entityId];
      }
      draft.target = body.id;
      if (d.kind === "push_face") draft.face = reference.entityId;
      if (d.kind === "union") draft.tools = (draft.tools ?? []).filter((t: string) => t !== body.id);
      if (d.kind === "rotate") draft.origin = bodyCentre(body) ?? draft.origin;
      if (d.kind === "repair_gas_domain") draft.tools = (modelOf(this.inputPreview ?? this.preview).bodies ?? []).filter((b: Json) => b.id !== body.id && Number(b.volume) > 0).map((b: Json) => b.id);
    } else draft.tool = body.id;
    this.activeDraft = draft;
    const next: Picking | null = d.kind === "union" || (BOOLEAN_KINDS.has(d.kind) && !draft.tool) ? "tool" : this.edgeOperation ? "target" : null;
    this.picking = next;
    if (next === "tool") {
      this.filter = "body";
      this.selection = null;
    }
    if (!next || this.edgeOperation || d.kind === "union") this.schedulePreview();
  }

  /** Escape in the view: reverts a drag, else steps out of picking, the draft or the selection. */
  dismissInteraction(): void {
    const d = this.activeDraft;
    if (this.dragStart && d) {
      this.activeDraft = this.dragStart;
      this.dragStart = null;
      this.dragScene = null;
      return;
    }
    if (d && this.continuousTransform) {
      this.picking = null;
      this.select(null);
      return;
    }
    if (this.busy) return;
    if (this.picking) {
      this.picking = null;
      this.selection = null;
      this.error = "";
    } else if (d) this.cancelOperation();
    else this.selection = null;
  }

  onViewEvent(event: EditEvent): void {
    const d = this.activeDraft;
    if (event.kind === "selection") return this.select(event.reference);
    if (event.kind === "dismiss") return this.dismissInteraction();
    if (event.kind === "context-command") {
      if (this.contextTools.includes(event.id)) this.startOperation(event.id);
      return;
    }
    if (!d || event.id !== d.id || event.sceneKey !== this.scene.key || this.busy) return;
    if (event.kind === "rotation-axis") {
      if (d.kind !== "rotate" || this.dragStart || this.invalidFields.size > 0) return;
      this.activeDraft = { ...copy(d), axis: event.axis.slice(0, 3) };
      void this.previewDraft();
      return;
    }
    if (event.phase === "begin") {
      this.circleAlignment = null;
      this.stopPreviewTimer();
      this.dragScene = { key: this.scene.key, model: this.scene.model };
      this.dragStart = copy(d);
      this.error = "";
      return;
    }
    if (event.phase === "cancel") {
      if (this.dragStart) this.activeDraft = this.dragStart;
      this.dragStart = null;
      this.dragScene = null;
      return;
    }
    const draft = copy(d);
    if (Array.isArray(event.value)) draft.offset = event.value.slice(0, 3);
    else if (d.kind === "rotate") draft.angle = event.value;
    else if (d.kind === "extrude") draft.length = event.value;
    else if (this.edgeOperation) draft.amount = event.value;
    else draft.distance = event.value;
    this.activeDraft = draft;
    if (event.phase === "end") {
      this.dragStart = null;
      this.dragScene = null;
      void this.previewDraft();
    }
  }

  // --- further draft edits ----------------------------------------------------------

  startPlanarDraw(tool: string): boolean {
    if (!this.isPlanar) return false;
    if (this.activeDraft && !this.canFinishOperation) this.cancelOperation();
    return this.startOperation("planar_face", tool);
  }

  /** Edits a stored operation: the model before it becomes the input. */
  async editOperation(index: number): Promise<void> {
    const op = this.operations[index];
    if (!op || this.busy || !this.document || !this.currentProject || !this.finishOperation()) return;
    this.activeDraft = copy(op);
    this.error = "";
    this.invalidFields = new Set();
    this.filter = pickTargetKind(op.kind);
    this.selection = null;
    this.picking = this.multiTopologySelection ? "target" : null;
    const input = await this.inputModel(this.operations.slice(0, index));
    if (!input || (input.ticket && !this.current(input.ticket))) return;
    runInAction(() => {
      this.inputPreview = input.preview;
      this.inputKey = this.newInputKey();
      if (input.ticket) this.busy = false;
    });
  }

  /**
   * The model of the operations before a draft: an undo step's or the last input's preview, else a
   * "preview" request (activity "input"; the caller clears busy with its own changes). Null when it
   * failed (the error is set) or was overtaken.
   */
  private async inputModel(before: Operation[]): Promise<{ preview: Json; ticket: { seq: number; project: string } | null } | null> {
    const cached = this.steps.find((s) => same(s.operations, before))?.preview ?? (this.lastInput && same(this.lastInput.operations, before) ? this.lastInput.preview : null);
    if (cached) return { preview: cached, ticket: null };
    const document = this.document;
    const ticket = this.begin("input");
    if (!ticket || !document) return null;
    try {
      const answer: Json = await editCadDocument(ticket.project, { version: document.version, geometry_id: document.geometry_id, action: "preview", operations: copy(before) }, ticket.signal);
      if (!this.current(ticket)) return null;
      const preview = modelOf(answer.preview);
      this.lastInput = { operations: copy(before), preview };
      return { preview, ticket };
    } catch (error) {
      if (!this.current(ticket) || isCancelled(error)) return null;
      runInAction(() => {
        this.error = errorText(error);
        this.busy = false;
      });
      return null;
    }
  }

  // --- downstream reference repair ------------------------------------------------------

  /**
   * Starts re-picking the references of the repair's current operation: the model before it is its
   * input; the operation gets a new id (later operations follow it), loses its face and its edges and
   * faces, and becomes the draft, picking its target.
   */
  async beginTopologyRepair(): Promise<void> {
    const repair = this.topologyRepair;
    if (!repair || repair.active || this.busy || !this.document || !this.currentProject) return;
    const index = repair.indices[repair.cursor];
    if (index === undefined || !repair.operations[index]) return;
    this.stopPreviewTimer();
    const input = await this.inputModel(repair.operations.slice(0, index));
    if (!input || (input.ticket && !this.current(input.ticket)) || this.topologyRepair !== repair) return;
    runInAction(() => {
      const operations = copy(repair.operations);
      const old = operations[index].id;
      const draft: Operation = { ...operations[index], id: uuid() };
      delete draft.face;
      if (Array.isArray(draft.edges)) draft.edges = [];
      if (Array.isArray(draft.faces)) draft.faces = [];
      operations[index] = draft;
      for (const op of operations.slice(index + 1)) {
        for (const field of ["target", "tool"]) if (op[field] === old) op[field] = draft.id;
        for (const field of ["voids", "tools"]) if (Array.isArray(op[field])) op[field] = op[field].map((id: unknown) => (id === old ? draft.id : id));
      }
      this.topologyRepair = { operations, indices: [...repair.indices], cursor: repair.cursor, active: true, acceptedDraft: null, preview: repair.preview };
      this.activeDraft = copy(draft);
      this.inputPreview = input.preview;
      this.inputKey = `${this.sceneKey}:repair:${++this.keys}`;
      this.selection = null;
      this.invalidFields = new Set();
      this.error = "";
      this.picking = "target";
      this.filter = pickTargetKind(draft.kind);
      if (input.ticket) this.busy = false;
    });
  }

  /**
   * A preview during the repair: the repair's operations with the draft in place, up to the next
   * repair index (all of them at the last); the draft then counts as accepted.
   */
  private async previewRepair(draft: Operation): Promise<void> {
    const repair = this.topologyRepair;
    const document = this.document;
    if (!repair?.active || !document) return;
    if (same(repair.acceptedDraft, draft) && !this.error) return;
    const index = repair.indices[repair.cursor];
    const next = repair.indices[repair.cursor + 1];
    const operations = repair.operations.map((op, i) => (i === index ? copy(draft) : op));
    const sent = copy(next === undefined ? operations : operations.slice(0, next));
    const ticket = this.begin("preview");
    if (!ticket) return;
    this.error = "";
    try {
      const answer: Json = await editCadDocument(ticket.project, { version: document.version, geometry_id: document.geometry_id, action: "preview", operations: sent }, ticket.signal);
      if (!this.current(ticket) || this.topologyRepair !== repair) return;
      runInAction(() => {
        const preview = modelOf(answer.preview);
        this.topologyRepair = { ...repair, operations, acceptedDraft: copy(draft), preview };
        this.sceneKey = `${ticket.project}:${document.version ?? 0}:repair:${++this.keys}`;
        this.selection = null;
        this.keepExisting(preview);
        this.busy = false;
      });
    } catch (error) {
      if (!this.current(ticket) || isCancelled(error)) return;
      runInAction(() => {
        this.error = errorText(error);
        this.busy = false;
      });
    }
  }

  /** Evaluates the list without one operation; success records a new undo step. */
  async removeFeature(index: number): Promise<void> {
    if (this.activeDraft || index < 0 || index >= this.operations.length) return;
    const list = this.operations.filter((_, i) => i !== index);
    if (!(await this.evaluate("preview", list))) return;
    runInAction(() => {
      const step: Step = { operations: copy(this.operations), preview: this.preview, regions: copy(this.regions), camera: this.controller?.getCamera() };
      this.steps = [...this.steps.slice(0, this.stepIndex + 1), step];
      this.stepIndex = this.steps.length - 1;
    });
  }

  selectPreset(preset: string): void {
    const d = this.activeDraft;
    if (!d || d.kind !== "preset" || this.busy || this.dragStart) return;
    this.activeDraft = { ...newPreset(preset, modelOf(this.inputPreview ?? this.preview)), id: d.id };
    this.invalidFields = new Set();
    this.error = "";
    this.schedulePreview();
  }

  /** Shows the previewed result of a face/edge removal or union: picking stops and the selection clears. */
  finishPreparationSelection(): void {
    const d = this.activeDraft;
    if (!d || !(ENTITY_INPUT_KINDS.has(d.kind) || d.kind === "union") || this.draftChanged || this.error || this.busy) return;
    this.picking = null;
    this.selection = null;
  }

  removeEdge(edgeId: string | number): void {
    const d = this.activeDraft;
    if (!d || !this.edgeOperation || this.busy || this.dragStart) return;
    this.activeDraft = { ...copy(d), edges: (d.edges ?? []).filter((e: unknown) => String(e) !== String(edgeId)) };
    this.schedulePreview();
  }

  swapBooleanOperands(): void {
    const d = this.activeDraft;
    if (!d || !BOOLEAN_KINDS.has(d.kind) || !d.target || !d.tool || this.busy || this.dragStart) return;
    this.activeDraft = { ...copy(d), target: d.tool, tool: d.target };
    this.picking = null;
    this.schedulePreview();
  }

  useBodyCenter(): void {
    const d = this.activeDraft;
    if (!d || d.kind !== "rotate" || this.busy || this.dragStart) return;
    const bodies: Json[] = modelOf(this.inputPreview ?? this.preview).bodies ?? [];
    const body = bodies.find((b) => b.id === d.target) ?? bodies.find((b) => b.id === d.id);
    const centre = body ? bodyCentre(body) : null;
    if (!centre) return;
    this.activeDraft = { ...copy(d), origin: centre };
    void this.previewDraft();
  }

  toggleRegionPicking(): void {
    if (!this.selectedRegion || this.activeDraft) return;
    this.regionPicking = !this.regionPicking;
    this.filter = this.selectedRegion.kind === "face" ? "face" : "body";
  }

  // --- regions -------------------------------------------------------------------------

  private recordRegions(): void {
    const step = this.steps[this.stepIndex];
    if (step) step.regions = copy(this.regions);
  }

  createRegion(kind: "body" | "face"): string | null {
    if (this.activeDraft) return null;
    const used = new Set(this.regions.map((r) => r.id));
    let n = 1;
    while (used.has(`region-${n}`)) ++n;
    const s = this.selection;
    const member = s && s.sceneKey === this.scene.key && ((kind === "body" && s.kind === "body") || (kind === "face" && s.kind === "face")) ? [{ body_id: s.bodyId, ...(kind === "face" ? { entity_id: s.entityId } : {}) }] : [];
    const region: Region = { id: `region-${n}`, name: `${kind === "body" ? EDIT_TEXT.bodyRegion : EDIT_TEXT.faceRegion} ${n}`, kind, members: member };
    this.regions = [...this.regions, region];
    this.selectedRegionId = region.id;
    this.recordRegions();
    return region.id;
  }

  selectRegion(id: string | null): void {
    this.selectedRegionId = id;
    this.regionPicking = false;
    const region = this.selectedRegion;
    if (region) this.filter = region.kind === "face" ? "face" : "body";
  }

  updateRegion(id: string, patch: Partial<Region>): void {
    if (this.activeDraft) return;
    this.regions = this.regions.map((r) => (r.id === id ? { ...r, ...patch } : r));
    this.recordRegions();
  }

  removeRegion(id: string): void {
    if (this.activeDraft) return;
    this.regions = this.regions.filter((r) => r.id !== id);
    if (this.selectedRegionId === id) this.selectedRegionId = null;
    this.recordRegions();
  }

  // --- inspection -------------------------------------------------------------------

  /** The findings of the last check when they belong to the shown scene and no draft is open. */
  get currentInspection(): Json[] | null {
    return !this.activeDraft && this.inspectionKey !== "" && this.inspectionKey === this.scene.key ? this.inspection : null;
  }

  /** Checks the working list's bodies (all of them without targets) against the thresholds. */
  async inspectGeometry(options: { targets: string[]; short_edge: number; small_face: number }): Promise<void> {
    if (this.activeDraft || !this.document) return;
    const key = this.scene.key;
    const ticket = this.begin("inspecting");
    if (!ticket) return;
    this.inspectionError = "";
    try {
      const answer: Json = await editCadDocument(
        ticket.project,
        { version: this.document.version, geometry_id: this.document.geometry_id, action: "inspect", operations: copy(this.operations), inspection: { ...options } },
        ticket.signal,
      );
      if (!this.current(ticket)) return;
      runInAction(() => {
        this.busy = false;
        if (this.scene.key !== key) return;
        this.inspection = Array.isArray(answer?.preview?.inspection) ? answer.preview.inspection : [];
        this.inspectionKey = key;
      });
    } catch (error) {
      if (!this.current(ticket) || isCancelled(error)) return;
      runInAction(() => {
        this.inspectionError = errorText(error);
        this.busy = false;
      });
    }
  }

  /** Shows, selects and focuses a finding's body, face or edge. */
  focusInspection(bodyId: string, kind: "body" | "face" | "edge", entityId?: string | number): void {
    if (this.activeDraft || !this.inspection.some((f) => f.body_id === bodyId)) return;
    if (this.hiddenBodies.has(bodyId)) this.toggleVisibility(bodyId);
    this.filter = kind;
    const reference: SelectionRef = { sceneKey: this.scene.key, bodyId, kind, ...(kind !== "body" && entityId !== undefined ? { entityId } : {}) };
    this.selection = reference;
    this.controller?.focus(reference);
  }

  // --- export -----------------------------------------------------------------------

  async exportModel(format = "step", linearDeflection = 0.1): Promise<void> {
    if (!this.canExport) return;
    const extensions = EXPORT_EXTENSIONS[format];
    if (!extensions) return;
    if (format === "stl" && !(Number.isFinite(linearDeflection) && linearDeflection > 0)) {
      this.exportMessage = EDIT_TEXT.stlDeviation;
      return;
    }
    if (!this.finishOperation()) return;
    const project = this.currentProject;
    const seq = ++this.sequence;
    const chosen = await saveFileDialog({ title: EDIT_TEXT.exportTitle(format), defaultPath: EDIT_TEXT.exportName(format), filters: [{ name: EDIT_TEXT.exportFilter(format), extensions }] }).catch(() => null);
    if (!chosen || seq !== this.sequence || this.currentProject !== project || !project || !this.document) return;
    const path = extensions.some((e) => chosen.toLowerCase().endsWith(`.${e}`)) ? chosen : `${chosen}.${format}`;
    const ticket = this.begin("exporting");
    if (!ticket) return;
    try {
      const answer: Json = await exportCadDocument(
        project,
        { version: this.document.version, geometry_id: this.document.geometry_id, operations: copy(this.operations), path, format, ...(format === "stl" ? { linear_deflection: linearDeflection } : {}) },
        ticket.signal,
      );
      if (!this.current(ticket)) return;
      runInAction(() => {
        this.exportMessage = EDIT_TEXT.exported(String(answer?.path ?? path));
        this.busy = false;
      });
    } catch (error) {
      if (!this.current(ticket) || isCancelled(error)) return;
      runInAction(() => {
        this.exportMessage = EDIT_TEXT.exportFailed(errorText(error));
        this.busy = false;
      });
    }
  }

  dispose(): void {
    this.stopPreviewTimer();
    this.abort?.abort();
    this.sequence += 1;
  }
}
