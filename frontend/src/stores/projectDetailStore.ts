// The workspace store of one open project tab: the root of its area stores
// (record and tree, authoring document, mesh, CAD assembly, jobs and results,
// viewport), each owning its state and the actions on it alone. The root makes
// them, passes each what it reads of another, owns the life cycle (loading,
// polling, disposal) and holds the operations that change several areas; the
// operation modules take the areas they use, so none of them imports it.
import { makeAutoObservable, observable, reaction, runInAction, toJS } from "mobx";
import { errorText, isCancelled, isLocalFilePath } from "../api/client";
import {
  cancelOperation,
  copySimulation,
  createSimulation,
  deleteSimulation,
  getProject,
  getProjectWorkspace,
  getSimulationAuthoring,
  getJobView,
  getSimulationMeshBinding,
  importSimulationMesh,
  listSimulationJobViews,
  renameSimulation,
  requestDerivation,
  setSimulationGeometry,
} from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import { shownText } from "../authoring/checkTexts";
import { meshFormFromSettings, meshSettingsFromForm } from "../authoring/meshSettings";
import { simulationDisplayName } from "../authoring/simulationFields";
import type { TreeNode } from "../authoring/projectTree";
import { shownResource } from "../authoring/resultFrames";
import { effectiveHiddenGroups, type EntityLevel, type PickContext, type PickTarget, type SelectionMode } from "../authoring/pickScopes";
import type { OverlayArtifact, ResultField } from "../authoring/treeNavigation";
import { createIntervalPoller, type IntervalPoller } from "../authoring/intervalPoller";
import { jobSummary } from "../authoring/jobSummary";
import { isDoneJobStatus, type StepStatus } from "../authoring/workflow";
import { translate, type Translator } from "../i18n/translate";
import { displacementScale, type DisplacementScale } from "../viewer/displayRules";
import * as edits from "./authoringEditOps";
import * as cad from "./cadAssemblyOps";
import * as names from "./namedSelectionOps";
import * as regionEdits from "./meshRegionEditOps";
import type { CadEditorStore } from "../cad/editor/CadEditorStore";
import type { EntityLevel as SelectionLevel } from "../authoring/namedSelections";
import * as geometry from "./geometryModelOps";
import * as meshOps from "./meshGenerationOps";
import * as preparation from "./geometryPreparationOps";
import * as pick from "./pickSessionOps";
import { ParameterPreviewState } from "./parameterPreview";
import * as tree from "./projectTreeOps";
import { derivedFocus, type DerivedFocus } from "../viewer/derivedFocus";
import type { DerivedSceneFacts } from "../viewer/viewportScene";
import { DerivationWorkspaces } from "./derivationWorkspace";
import { ResultDisplayState } from "./resultDisplay";
import * as runs from "./runOps";
import * as nav from "./treeNavigationOps";
import type { ViewportPick } from "./viewportInteraction";
import { AuthoringStore, MESH_NOT_READY_MESSAGE, VERSION_UNAVAILABLE, type AuthoringContext, type AuthoringHost } from "./authoringStore";
import { CadAssemblyStore, type CadAssemblyHost } from "./cadAssemblyStore";
import { JobsStore, type JobsHost } from "./jobsStore";
import { MeshStore, type LoadedCadTopology, type MeshHost, type MeshReadiness } from "./meshStore";
import { ProjectRecordStore, cadTopologyKey, type ProjectRecordHost } from "./projectRecordStore";
import { ViewportStore, type ViewportHost } from "./viewportStore";

export const SELECTIONS_SAVING_MESSAGE = "请等待集合保存完成";
const MESH_DEPENDENT_ITEMS = new Set(["material", "assignments", "assignment", "result_control", "result_request"]);

/** A plain deep copy of observable state. */
const clone = <T>(value: T): T => structuredClone(toJS(value));

export class ProjectDetailStore implements ProjectRecordHost, AuthoringHost, MeshHost, CadAssemblyHost, JobsHost, ViewportHost {
  static readonly JOB_POLL_INTERVAL_MS = 3000;
  /** What the viewport's data offers and how it is shown. */
  readonly resultDisplay = new ResultDisplayState();
  readonly record = new ProjectRecordStore();
  readonly jobs = new JobsStore();
  readonly viewport = new ViewportStore();
  readonly cad = new CadAssemblyStore();
  readonly mesh = new MeshStore(() => this.authoring.scheduleSaveParams());
  readonly authoring: AuthoringStore;
  /** The backend's evaluation of the global parameters and constant expressions. */
  readonly parameterPreview: ParameterPreviewState;
  /** The derivation workspaces of the jobs, one per job (made on first use). */
  readonly resultAnalysis: DerivationWorkspaces = new DerivationWorkspaces((jobId) => ({
    currentView: () => this.jobs.jobViews.get(jobId) ?? null,
    submit: (recipe, signal) => requestDerivation(jobId, recipe.view, recipe.evaluations, signal),
    read: (signal) => getJobView(jobId, signal),
    cancel: (operationId, signal) => cancelOperation(jobId, operationId, signal),
    publish: (view) => this.publishJobView(view),
  }));
  /** The geometry edit workspace of this project, made on first use (its module loads on demand). */
  cadEditor: CadEditorStore | null = null;
  isDisposed = false;

  private controller = new AbortController();
  private jobsController: AbortController | null = null;
  private jobPoller: IntervalPoller;
  private initialization: Promise<void> | null = null;
  /** Raised by every context load: an answer of an older load is dropped. */
  private contextLoad = 0;
  private stopTreeRelabel: () => void;

  constructor(
    readonly projectId: string,
    /** The texts of the interface language (tree labels). */
    readonly t: Translator = (key, values) => translate("zh", key, values),
  ) {
    this.parameterPreview = new ParameterPreviewState(projectId);
    this.authoring = new AuthoringStore(this.authoringContext());
    makeAutoObservable<this, "controller" | "jobsController" | "jobPoller" | "initialization" | "contextLoad" | "stopTreeRelabel">(
      this,
      {
        projectId: false,
        t: false,
        resultDisplay: false,
        record: false,
        jobs: false,
        viewport: false,
        mesh: false,
        cad: false,
        authoring: false,
        resultAnalysis: false,
        parameterPreview: false,
        cadEditor: observable.ref,
        controller: false,
        jobsController: false,
        jobPoller: false,
        initialization: false,
        contextLoad: false,
        stopTreeRelabel: false,
      },
      { autoBind: true },
    );
    this.jobPoller = createIntervalPoller({
      intervalMs: ProjectDetailStore.JOB_POLL_INTERVAL_MS,
      tick: async () => {
        if (this.isDisposed || !this.jobs.jobsNeedPolling) return "stop";
        await this.loadJobs();
        return this.isDisposed || !this.jobs.jobsNeedPolling ? "stop" : undefined;
      },
      onTimerChange: (timer) => (this.jobs.jobPollTimer = timer),
    });
    // Tree labels are texts of `t`, which reads the interface language: a switch makes them again
    // (a tree built from no document holds none).
    this.stopTreeRelabel = reaction(
      () => this.t("projectDetail.authored.selection.title"),
      () => {
        if (this.authoring.params) this.buildTree();
      },
    );
  }

  /** What the document reads of the simulation and its mesh, read when asked. */
  private authoringContext(): AuthoringContext {
    const root = this;
    return {
      projectId: this.projectId,
      get activeSimulationId() {
        return root.record.activeSimulationId;
      },
      get simulations() {
        return root.record.simulations;
      },
      get binding() {
        return root.mesh.meshBindingStatus?.binding ?? null;
      },
      get meshReady() {
        return root.calculationMeshReady;
      },
      get meshSettings() {
        return root.meshSettings;
      },
      documentChanged: () => root.buildTree(),
    };
  }

  // --- derived values -----------------------------------------------------------

  get calculationMeshReadiness(): MeshReadiness {
    const active = this.mesh.projectAssets?.mesh?.active;
    if (!this.record.activeSimulationId || !active) return "missing";
    const generations = this.mesh.projectAssets?.mesh?.generations ?? [];
    const binding = this.mesh.meshBindingStatus?.binding;
    const dimension = Number(this.authoring.params?.model?.dimension);
    const ready =
      generations.some((g) => g?.id === active) &&
      this.mesh.meshBindingStatus?.status === "ready" &&
      binding?.mesh_generation_id === active &&
      Number(binding?.model_dimension) === dimension &&
      !this.record.simulationSwitching &&
      !this.mesh.meshClearInProgress;
    return ready ? "ready" : "unavailable";
  }

  get calculationMeshReady(): boolean {
    return this.calculationMeshReadiness === "ready";
  }

  /** Tree items of these types need a ready mesh to be edited. */
  isMeshDependentItem(type: string): boolean {
    return MESH_DEPENDENT_ITEMS.has(type);
  }

  /** The mesh settings record that travels with each save. */
  get meshSettings(): Json {
    if (!this.mesh.meshForm) return null;
    return meshSettingsFromForm(this.mesh.meshForm, Number(this.authoring.params?.model?.dimension ?? this.record.activeSimulation?.dimension ?? 3));
  }

  // --- loading --------------------------------------------------------------------

  async loadProject(): Promise<void> {
    if (this.isDisposed) return;
    this.record.loading = true;
    this.record.error = null;
    try {
      const record = await getProject(this.projectId, this.controller.signal);
      runInAction(() => {
        if (this.isDisposed) return;
        this.record.project = record as Record<string, unknown>;
        this.record.loading = false;
      });
    } catch (error) {
      runInAction(() => {
        if (this.isDisposed || isCancelled(error)) return;
        this.record.error = errorText(error) || "Failed to load project";
        this.record.loading = false;
      });
    }
  }

  /** Loads the project and its workspace once; a second call joins the running one. */
  initializeWorkspace(projectId: string = this.projectId): Promise<void> {
    if (this.isDisposed) return Promise.resolve();
    if (projectId !== this.projectId) {
      return Promise.reject(new Error(`Project workspace ${this.projectId} cannot load ${projectId}`));
    }
    if (this.record.workspaceReady) return Promise.resolve();
    if (this.initialization) return this.initialization;
    const run = async () => {
      runInAction(() => {
        this.record.workspaceLoading = true;
        this.record.workspaceInitializationError = null;
      });
      try {
        await this.loadProject();
        if (this.record.error) throw new Error(this.record.error);
        const workspace: Json = await getProjectWorkspace(this.projectId, this.controller.signal);
        if (this.isDisposed) return;
        runInAction(() => {
          if (workspace?.project) this.record.project = workspace.project;
          this.record.geometryLibrary = workspace?.geometry_library ?? workspace?.geometry ?? null;
          this.record.simulations = Array.isArray(workspace?.simulations) ? workspace.simulations : [];
        });
        const first = this.record.simulations[0]?.simulation_id;
        if (first) await this.loadSimulationContext(first);
        else this.installEmptyContext();
        await this.loadCadAssembly({ ensure: true });
        if (this.authoring.paramsError) throw new Error(this.authoring.paramsError);
        runInAction(() => {
          if (!this.isDisposed) this.record.workspaceReady = true;
        });
      } catch (error) {
        if (!this.isDisposed && !isCancelled(error)) {
          runInAction(() => (this.record.workspaceInitializationError = errorText(error)));
          throw error;
        }
      } finally {
        runInAction(() => (this.record.workspaceLoading = false));
        this.initialization = null;
      }
    };
    this.initialization = run();
    return this.initialization;
  }

  installEmptyContext(): void {
    this.record.activeSimulationId = null;
    this.authoring.clearDocument();
    this.mesh.projectAssets = { geometry: this.record.geometryLibrary, mesh: null };
    this.mesh.meshBindingStatus = null;
    this.mesh.meshForm = null;
    this.mesh.facetRefs = null;
    this.stopJobPolling();
    this.jobs.installJobViews([], null);
    this.buildTree();
  }

  /**
   * Fetches a simulation's authoring and, beside it, its job views, and installs
   * both; an answer for a context left meanwhile is dropped. A failing job list
   * is kept as the jobs' refresh error and does not fail the context.
   */
  async loadSimulationContext(simulationId: string): Promise<void> {
    const load = ++this.contextLoad;
    this.authoring.paramsLoading = true;
    const signal = this.controller.signal;
    const jobs = listSimulationJobViews(this.projectId, simulationId, signal).then(
      (views) => ({ views, error: null as string | null }),
      (error) => ({ views: null, error: isCancelled(error) ? null : errorText(error) }),
    );
    // The active generation's binding, read once the authoring names it.
    const authoring = (getSimulationAuthoring(this.projectId, simulationId, signal) as Promise<Json>).then(async (reply) => {
      const generation = reply?.mesh?.active;
      if (!generation) return { reply, binding: null };
      const binding = await getSimulationMeshBinding(this.projectId, simulationId, String(generation), signal).catch((error) =>
        isCancelled(error) ? Promise.reject(error) : { status: "unavailable", binding: null, error: errorText(error) },
      );
      return { reply, binding };
    });
    try {
      const [{ reply, binding }, jobReply] = await Promise.all([authoring, jobs]);
      runInAction(() => {
        if (this.isDisposed || load !== this.contextLoad) return;
        const changed = simulationId !== this.record.activeSimulationId;
        if (changed) this.record.calculationFormOpen = false;
        this.jobs.installJobViews(jobReply.views ?? [], jobReply.error);
        this.installAuthoring(simulationId, reply, binding);
        this.authoring.paramsLoading = false;
        this.authoring.paramsError = null;
      });
      this.startJobPolling();
    } catch (error) {
      runInAction(() => {
        if (load !== this.contextLoad) return;
        this.authoring.paramsLoading = false;
        if (!this.isDisposed && !isCancelled(error)) this.authoring.paramsError = errorText(error);
      });
    }
  }

  private installAuthoring(simulationId: string, reply: Json, binding: MeshStore["meshBindingStatus"]): void {
    const switched = simulationId !== this.record.activeSimulationId;
    const record = reply?.simulation ?? this.record.simulations.find((s) => s?.simulation_id === simulationId) ?? { simulation_id: simulationId };
    const index = this.record.simulations.findIndex((s) => s?.simulation_id === simulationId);
    if (index >= 0) this.record.simulations[index] = { ...this.record.simulations[index], ...record };
    else this.record.simulations.push(record);
    this.record.activeSimulationId = simulationId;
    this.authoring.installDocument(reply, record);
    this.mesh.projectAssets = { geometry: this.record.geometryLibrary, mesh: reply?.mesh ?? null };
    this.mesh.meshForm = reply?.mesh_settings ? meshFormFromSettings(reply.mesh_settings) : null;
    this.mesh.meshBindingStatus = binding;
    this.viewport.resetPicking();
    this.activateProjectMeshPreview();
    if (switched) {
      preparation.resetSimulationGeometryPreview(this);
      this.mesh.forgetSimulationReads();
      meshOps.resumeMeshTask(this);
    }
    this.buildTree();
  }

  /** Switches the active simulation after saving the current one's edits. */
  async switchSimulation(simulationId: string): Promise<void> {
    if (simulationId === this.record.activeSimulationId || this.record.simulationSwitching) return;
    this.record.simulationSwitching = true;
    this.record.simulationContextError = null;
    try {
      await this.prepareWorkspaceLeave();
      runs.cancelAllRetries(this);
      await this.loadSimulationContext(simulationId);
      if (this.authoring.paramsError) throw new Error(this.authoring.paramsError);
    } catch (error) {
      runInAction(() => (this.record.simulationContextError = errorText(error)));
      throw error;
    } finally {
      runInAction(() => (this.record.simulationSwitching = false));
    }
  }

  // --- simulations: create, rename, copy ----------------------------------------------

  /** Creates a simulation from an imported mesh or a geometry model and switches to it. */
  async createSimulation(
    input: { name: string; problem_type: string; dimension: number } & ({ file: Blob } | { geometry_id: string }),
  ): Promise<Json> {
    await this.prepareWorkspaceLeave();
    const name = input.name.trim();
    const record: Json =
      "file" in input
        ? await importSimulationMesh(this.projectId, { name, problem_type: input.problem_type, dimension: input.dimension, file: input.file })
        : await createSimulation(this.projectId, { name, problem_type: input.problem_type, dimension: input.dimension, source_kind: "geometry", geometry_id: input.geometry_id });
    return this.adoptSimulation(record);
  }

  private activeVersion(): string {
    const version = this.authoring.authoringEditVersion ?? this.authoring.authoringVersion;
    if (!this.record.activeSimulationId || !version) throw new Error(VERSION_UNAVAILABLE);
    return version;
  }

  async renameActiveSimulation(name: string): Promise<void> {
    await this.prepareWorkspaceLeave();
    const simulationId = this.record.activeSimulationId!;
    const record: Json = await renameSimulation(this.projectId, simulationId, { expected_authoring_version: this.activeVersion(), name: name.trim() });
    runInAction(() => {
      const index = this.record.simulations.findIndex((s) => s?.simulation_id === simulationId);
      if (index >= 0) this.record.simulations[index] = record;
      if (this.record.activeSimulationId === simulationId && record?.authoring_version) {
        this.authoring.adoptVersions(record);
      }
    });
  }

  async copyActiveSimulation(name: string): Promise<Json> {
    await this.prepareWorkspaceLeave();
    const record: Json = await copySimulation(this.projectId, this.record.activeSimulationId!, { expected_authoring_version: this.activeVersion(), name: name.trim() });
    return this.adoptSimulation(record);
  }

  /** Appends a new simulation and switches to it; a copy answers the whole authoring state around its record. */
  private async adoptSimulation(answer: Json): Promise<Json> {
    const record = answer?.simulation?.simulation_id ? answer.simulation : answer;
    const id = record?.simulation_id;
    if (!id) throw new Error("simulation record without simulation_id");
    runInAction(() => {
      if (!this.record.simulations.some((s) => s?.simulation_id === id)) this.record.simulations.push(record);
    });
    await this.switchSimulation(id);
    return record;
  }

  /** Deletes the active simulation after saving its edits; the workspace falls back to the empty context. */
  async deleteActiveSimulation(): Promise<void> {
    const simulationId = this.record.activeSimulationId;
    if (!simulationId || this.record.simulationSwitching || this.jobs.submittingRun || this.mesh.meshClearInProgress) return;
    try {
      await this.prepareWorkspaceLeave();
      await deleteSimulation(this.projectId, simulationId, { expected_authoring_version: this.activeVersion() });
      runInAction(() => {
        this.stopJobPolling();
        this.record.simulations = this.record.simulations.filter((s) => s?.simulation_id !== simulationId);
        this.installEmptyContext();
      });
    } catch (error) {
      runInAction(() => (this.record.simulationContextError = errorText(error)));
      throw error;
    }
  }

  /** Reloads the active simulation's context; its failure is thrown. */
  async reloadSimulationContext(): Promise<void> {
    if (!this.record.activeSimulationId) return;
    await this.loadSimulationContext(this.record.activeSimulationId);
    if (this.authoring.paramsError) throw new Error(this.authoring.paramsError);
  }

  /** Binds the active simulation to a geometry model's generation, then reloads its context. */
  async rebindActiveSimulation(geometryId: string, generation: string): Promise<void> {
    await this.prepareWorkspaceLeave();
    await setSimulationGeometry(this.projectId, this.record.activeSimulationId!, { expected_authoring_version: this.activeVersion(), geometry_id: geometryId, generation });
    await this.reloadSimulationContext();
  }

  // --- geometry upload and mesh generations -------------------------------------------

  uploadGeometryFile(file: File): Promise<void> {
    return meshOps.uploadGeometryFile(this, file);
  }
  uploadMeshFile(file: File): Promise<void> {
    return meshOps.uploadMeshFile(this, file);
  }
  generateMeshFromGeometry(request?: Json): Promise<void> {
    return meshOps.generateMeshFromGeometry(this, request);
  }
  cancelMeshGeneration(): Promise<void> {
    return meshOps.cancelMeshGeneration(this);
  }
  clearMesh(generationId?: string): Promise<void> {
    return meshOps.clearMesh(this, generationId);
  }
  selectCalculationMesh(generationId: string): Promise<void> {
    return meshOps.selectCalculationMesh(this, generationId);
  }
  previewSimulationMesh(generationId: string): Promise<void> {
    return meshOps.previewSimulationMesh(this, generationId);
  }
  loadMeshInfo(): Promise<void> {
    return meshOps.loadActiveMeshInfo(this);
  }
  /** Reads the active geometry item's CAD topology unless it is held already (`force` rereads it). */
  loadCadTopology(force = false): Promise<void> {
    return import("./topologyLoaders").then((m) => m.loadCadTopology(this, force));
  }
  loadProjectFiles(): Promise<void> {
    return import("./projectFilesOps").then((m) => m.loadProjectFiles(this));
  }
  generateGeometryPreview(): Promise<void> {
    return import("./projectFilesOps").then((m) => m.generateGeometryPreview(this));
  }
  loadFacetRefs(): Promise<void> {
    return import("./topologyLoaders").then((m) => m.loadFacetRefs(this));
  }
  /** The CAD topology of the active library item when it was read for that item, else null. */
  get cadTopology(): LoadedCadTopology | null {
    const held = this.mesh.publicCadTopology;
    return held && held.key === cadTopologyKey(this) ? held.topology : null;
  }
  /** The error of the last topology read for the active library item. */
  get cadTopologyError(): string | null {
    const held = this.mesh.publicCadTopology;
    return held && held.key === cadTopologyKey(this) ? held.error : null;
  }
  get abortSignal(): AbortSignal {
    return this.controller.signal;
  }
  get simulationHasGeometry(): boolean {
    return meshOps.simulationHasGeometry(this);
  }
  /** Manual sizing without a global size starts from the current preset's. */
  setMeshGenerationSizingMode(mode: "auto" | "manual"): void {
    const form = this.mesh.ensureMeshForm();
    const preset = Number(this.meshSizePresets?.[form.sizePreset]?.global_size);
    const manualGlobalSize = mode === "manual" && form.manualGlobalSize === null && preset > 0 ? preset : form.manualGlobalSize;
    this.mesh.setMeshForm({ sizingMode: mode, manualGlobalSize });
  }
  /** The size presets ("coarse", "standard", "fine") of the prepared geometry, else of the CAD assembly. */
  get meshSizePresets(): Json {
    const preview = this.mesh.simulationGeometryPreview;
    return (
      preview?.topology?.mesh_size_presets ??
      preview?.progress?.mesh_size_presets ??
      this.cad.cadAssembly?.mesh_size_presets ??
      this.cad.cadAssembly?.assembly?.mesh_size_presets ??
      null
    );
  }
  loadSimulationGeometryPreview(force = false): Promise<void> {
    return preparation.loadSimulationGeometryPreview(this, force);
  }
  /** Whether the prepared geometry's topology is there to pick refinement targets from. */
  get meshRefinementTopology(): Json {
    const preview = this.mesh.simulationGeometryPreview;
    return preview?.state === "ready" && preview.key === preparation.geometryPreviewKey(this) ? preview.topology : null;
  }
  /** The prepared CAD topology of the active simulation's geometry: its entity tags and face volumes. */
  get simulationCadTopology(): Json {
    const info = this.meshRefinementTopology;
    const e = info?.entities;
    return e ? { volumes: e.volumes ?? [], faces: e.faces ?? [], curves: e.curves ?? [], points: e.points ?? [], face_volumes: info.topology?.face_volumes ?? {} } : null;
  }
  /** Prepares the simulation's geometry for its named regions (a failed or ready one again when forced). */
  prepareNamedSelectionGeometry(force = false): Promise<void> {
    return preparation.loadSimulationGeometryPreview(this, force);
  }
  /** The picked ids of the mesh-refinement target, sorted and limited to its available ids; refused while a mesh is generated. */
  setMeshRefinementSelectedIds(ids: readonly number[]): boolean {
    const session = this.viewport.viewportPickSession;
    if (this.mesh.meshGenerationInProgress || session?.target.kind !== "mesh-refinement") return false;
    const available = new Set(session.target.availableIds);
    const selectedIds = [...new Set(ids)].filter((id) => available.has(id)).sort((a, b) => a - b);
    this.viewport.viewportPickSession = { ...session, target: { ...session.target, selectedIds } };
    return true;
  }

  // --- geometry models ------------------------------------------------------------------

  createGeometryModel(name: string, modelDimension: 2 | 3): Promise<void> {
    return geometry.createModel(this, name, modelDimension);
  }

  copyGeometryItem(geometryId: string, name: string): Promise<void> {
    return geometry.copyModel(this, geometryId, name);
  }

  renameGeometryItem(geometryId: string, name: string): Promise<void> {
    return geometry.renameModel(this, geometryId, name);
  }

  deleteGeometryItem(geometryId: string): Promise<boolean> {
    return geometry.deleteModel(this, geometryId);
  }

  // --- panel edits as commands ---------------------------------------------------------

  updateParamByJsonPath(path: string, value: Json) {
    return edits.updateParamByJsonPath(this, path, value);
  }
  addItemToJsonItemsBlock(path: string) {
    return edits.addItemToJsonItemsBlock(this, path);
  }
  addParametricItem() {
    return edits.addParametricItem(this);
  }
  removeItemFromJsonItemsBlock(path: string, index: number) {
    return edits.removeItemFromJsonItemsBlock(this, path, index);
  }
  duplicateItemInJsonItemsBlock(path: string, index: number) {
    return edits.duplicateItemInJsonItemsBlock(this, path, index);
  }
  moveItemInJsonItemsBlock(path: string, index: number, direction: number) {
    return edits.moveItemInJsonItemsBlock(this, path, index, direction);
  }
  updateGlobalField(field: string, value: Json) {
    return edits.updateGlobalField(this, field, value);
  }
  updateMaterialField(index: number, field: string, value: Json) {
    return edits.updateMaterialField(this, index, field, value);
  }
  updateSolverField(block: string, field: string, value: Json) {
    return edits.updateSolverField(this, block, field, value);
  }
  importMaterialsFromLibrary(entries: { props: Json; fallbackName?: string }[]): void {
    edits.importMaterialsFromLibrary(this, entries);
  }
  /** The mesh domains without a material: one per physical and solver tag, from the client-side checks. */
  get missingMaterialDomains(): { physicalTag: number; solverTag: number }[] {
    const seen = new Set<string>();
    const out: { physicalTag: number; solverTag: number }[] = [];
    for (const issue of this.authoring.validateParams()) {
      const target = issue.target;
      if (target?.kind !== "mesh-domain") continue;
      const key = `${target.physicalTag}:${target.solverTag}`;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push({ physicalTag: target.physicalTag, solverTag: target.solverTag });
    }
    return out;
  }
  /** Focuses the repair of one unassigned mesh domain (the first material's editor shows it). */
  startMaterialRepair(domain: { physicalTag: number; solverTag: number }): void {
    const first = this.authoring.params?.materials?.[0];
    if (first?.id) void this.selectItem(`material:${first.id}`);
    this.record.setMeshValidationFocus({ kind: "mesh-domain", ...domain });
  }
  deleteMaterial(index: number): void {
    edits.deleteMaterial(this, index);
  }

  // --- pick sessions and assignments -----------------------------------------------------

  setViewportPickTarget(target: PickTarget): boolean {
    return pick.setViewportPickTarget(this, target);
  }
  finishViewportPicking(): void {
    pick.finishViewportPicking(this);
  }
  /** Ends picking when the user is done (the same as finishing). */
  completeViewportPicking(): void {
    pick.finishViewportPicking(this);
  }
  clearViewportPickSession(): void {
    pick.clearViewportPickSession(this);
  }
  activeViewportPickInfo(evenInModelMode = false): PickTarget | null {
    return pick.activeViewportPickInfo(this, evenInModelMode);
  }
  get meshPickContext(): PickContext | null {
    return pick.meshPickContext(this);
  }
  applyMeshPick(tags: readonly number[], add: boolean, replace = false): void {
    pick.applyMeshPick(this, tags, add, replace);
  }
  /** A viewport click in a running session toggles its region; true when used. */
  /** An area pick of the viewport's region groups; true when a session took it. */
  applyMeshAreaPick(groups: readonly string[], add: boolean): boolean {
    return pick.applyMeshAreaPick(this, groups, add);
  }
  handleViewportPick(p: ViewportPick | null): boolean {
    return pick.handleViewportPick(this, p);
  }
  updateAssignmentScope(kind: string, id: string, slot: string, scope: Json): boolean {
    return pick.updateAssignmentScope(this, kind, id, slot, scope);
  }
  toggleAssignmentScopeMember(kind: string, id: string, slot: string, tag: number): boolean {
    return pick.toggleAssignmentScopeMember(this, kind, id, slot, tag);
  }
  assignmentScopeHasMember(kind: string, id: string, slot: string, tag: number): boolean {
    return pick.assignmentScopeHasMember(this, kind, id, slot, tag);
  }
  setAssignmentSlotLevel(kind: string, id: string, slot: string, level: EntityLevel): boolean {
    return pick.setAssignmentSlotLevel(this, kind, id, slot, level);
  }
  materialAssignedEntityTags(materialId: string, level = "domain"): number[] {
    return pick.materialAssignedEntityTags(this, materialId, level);
  }
  isMaterialEntityTagAssigned(materialId: string, tag: number, level = "domain"): boolean {
    return pick.isMaterialEntityTagAssigned(this, materialId, tag, level);
  }
  toggleMaterialEntityTag(materialId: string, tag: number, level = "domain"): boolean {
    return pick.toggleMaterialEntityTag(this, materialId, tag, level);
  }
  setMaterialEntityTags(materialId: string, level: string, tags: readonly number[]): boolean {
    return pick.setMaterialEntityTags(this, materialId, level, tags);
  }
  addMaterialAssignment(materialId?: string): string | null {
    return pick.addMaterialAssignment(this, materialId);
  }
  getAssignments(kind: string): Json[] {
    return pick.getAssignments(this, kind);
  }
  findAssignment(kind: string, id: string): Json {
    return pick.getAssignments(this, kind).find((a) => a?.id === id) ?? null;
  }
  addAssignment(kind: string, physics?: string | null): string | null {
    return pick.addAssignment(this, kind, physics);
  }
  updateAssignment(kind: string, id: string, patch: Json): boolean {
    return pick.updateAssignment(this, kind, id, patch);
  }
  changeAssignmentFeature(kind: string, id: string, feature: string): boolean {
    return pick.changeAssignmentFeature(this, kind, id, feature);
  }
  deleteAssignment(kind: string, id: string): boolean {
    return pick.deleteAssignment(this, kind, id);
  }
  get unavailableSelectionModes(): SelectionMode[] {
    return pick.unavailableSelectionModes(this);
  }
  setSelectionMode(mode: SelectionMode): void {
    pick.setSelectionMode(this, mode);
  }
  setViewportInteractionMode(mode: "model" | "scope"): void {
    pick.setViewportInteractionMode(this, mode);
  }
  /** What the viewport highlights of the pick target: an assignment slot's or a request's scope, a region collection's draft, a material pick. */
  get highlightPickTarget(): { kind: string; materialPick?: boolean; draft?: Json; assignment?: { id: string; slot: string; scope: Json; entityLevel?: string } | null; request?: { id: string; scope: Json } | null } | null {
    const target = this.activeViewportPickInfo(true);
    if (!target) return null;
    if (target.kind === "mesh-region") {
      const draft = this.mesh.meshRegionDraft;
      if (!draft) return { kind: target.kind };
      return { kind: target.kind, draft: { kind: "direct", mesh_generation_id: draft.generationID, entity_level: draft.level, members: draft.tags.map((tag: number) => ({ region_tag: tag })) } };
    }
    if (target.kind === "assignment") {
      const scope = this.findAssignment(target.assignmentKind, target.assignmentId)?.[target.slot] ?? null;
      return { kind: target.kind, assignment: { id: target.assignmentId, slot: target.slot, scope, entityLevel: target.entityLevel } };
    }
    if (target.kind === "result-request") {
      const request = (this.authoring.resultControl?.requests ?? []).find((r: Json) => r?.id === target.requestId);
      return { kind: target.kind, request: { id: target.requestId, scope: request?.target?.kind === "scope" ? request.target.scope : null } };
    }
    return { kind: target.kind };
  }

  /** The mesh the region list's marks belong to: the active mesh generation. */
  get meshRegionSourceKey(): string {
    return this.mesh.projectAssets?.mesh?.active ?? "";
  }
  /** The hidden region groups of the shown mesh, with an isolation and fully hidden parents. */
  get effectiveHiddenMeshGroups(): Set<string> {
    return effectiveHiddenGroups(this.viewport.viewportInteraction.hiddenGroups, this.mesh.meshBindingStatus?.binding ?? null, this.viewport.meshRegionIsolation, this.meshRegionSourceKey, null);
  }
  hideMeshRegions(keys: readonly string[]): void {
    pick.hideMeshRegions(this, keys);
  }
  showMeshRegions(keys: readonly string[]): void {
    pick.showMeshRegions(this, keys);
  }
  isolateMeshRegions(level: string, tags: readonly number[]): void {
    pick.isolateMeshRegions(this, level, tags);
  }
  /** Shows every hidden region and ends an isolation. */
  showAllMeshRegions(): void {
    pick.showAllMeshRegions(this);
  }
  locateMeshRegions(level: string, tags: readonly number[]): void {
    pick.locateMeshRegions(this, level, tags);
  }
  hoverMeshRegions(level: string, tags: readonly number[] | null): void {
    pick.hoverMeshRegions(this, level, tags);
  }
  setMeshRegionTransparentView(on: boolean): void {
    pick.setMeshRegionTransparentView(this, on);
  }
  startNamedRegionPreview(regionId: string, level: string, tags: readonly number[]): void {
    pick.startNamedRegionPreview(this, regionId, level, tags);
  }

  /** What a run submission needs: everything saved, and the version it was saved under. */
  async prepareRunAuthoring(): Promise<{ expectedAuthoringVersion: string; authoredSnapshot: Json }> {
    if (!this.calculationMeshReady) throw new Error(MESH_NOT_READY_MESSAGE);
    await this.prepareWorkspaceLeave();
    if (!this.authoring.params || !this.authoring.authoringVersion) throw new Error(VERSION_UNAVAILABLE);
    return {
      expectedAuthoringVersion: this.authoring.authoringVersion,
      authoredSnapshot: { params: clone(this.authoring.params), result_control: clone(this.authoring.resultControl) },
    };
  }

  /**
   * The leave guard (before a simulation switch, a tab change and a run):
   * refused while a mesh-region draft is unsaved; saves the authoring
   * document, then every pending selections save, then the document again.
   */
  async prepareWorkspaceLeave(): Promise<void> {
    if (this.mesh.meshRegionDraft !== null || this.mesh.meshRegionSaving) throw new Error(this.mesh.meshRegionError || SELECTIONS_SAVING_MESSAGE);
    if (this.authoring.params) await this.authoring.saveAuthoring();
    for (;;) {
      if (this.authoring.saveSelectionsTimer !== null) {
        clearTimeout(this.authoring.saveSelectionsTimer);
        runInAction(() => (this.authoring.saveSelectionsTimer = null));
        await this.authoring.persistSelections();
      } else if (this.authoring.selectionsSavePromise) {
        await this.authoring.selectionsSavePromise.catch(() => {});
      } else break;
    }
    if (this.authoring.selectionsSaveError) throw new Error(this.authoring.selectionsSaveError);
    if (this.authoring.params) await this.authoring.saveAuthoring();
  }

  submitRun(name?: string, force = false): Promise<void> {
    return runs.submitRun(this, name, force);
  }

  submitScanRuns(progress: (done: number) => void, cancelled: () => boolean): Promise<void> {
    return runs.submitScanRuns(this, progress, cancelled);
  }

  cancelJob(jobId: string): Promise<void> {
    return runs.cancelJob(this, jobId);
  }

  async cancelSelectedJob(): Promise<void> {
    if (this.jobs.selectedJobId) await this.cancelJob(this.jobs.selectedJobId);
  }

  retryRuntimeOperation(jobId: string, operationId: string): Promise<void> {
    return runs.retryRuntimeOperation(this, jobId, operationId);
  }

  deleteJob(jobId: string): Promise<void> {
    return runs.deleteJob(this, jobId);
  }

  /** Selects a job; a job has its result activated. */
  selectJob(jobId: string | null): void {
    this.jobs.selectedJobId = jobId;
    if (jobId !== null) this.activateResult(jobId, undefined, null);
  }

  /** Jobs in the order of the job views, each with the view's status and queue position. */
  /** A job view read outside the job list (a derivation's poll) replaces the held one; the run-and-results tree follows. */
  publishJobView(view: Json): void {
    const jobId = view?.job?.id;
    if (this.isDisposed || !jobId || !this.jobs.jobViews.has(String(jobId))) return;
    this.jobs.jobViews.set(String(jobId), view);
    this.jobs.jobs = this.jobs.jobs.map((job) => (job?.job_id === jobId ? jobSummary(view) : job));
    this.refreshRunResultsTree();
  }

  /** Reloads the active simulation's jobs; a failure keeps the last known list. */
  async loadJobs(): Promise<void> {
    const simulationId = this.record.activeSimulationId;
    if (!simulationId || this.isDisposed) return;
    this.jobsController?.abort();
    const controller = new AbortController();
    this.jobsController = controller;
    this.jobs.jobsLoading = true;
    try {
      const views = await listSimulationJobViews(this.projectId, simulationId, controller.signal);
      runInAction(() => {
        if (this.isDisposed || this.record.activeSimulationId !== simulationId) return;
        this.jobs.installJobViews(views, null);
        this.refreshRunResultsTree();
        this.activateCaseResult();
      });
    } catch (error) {
      runInAction(() => {
        if (this.isDisposed || isCancelled(error) || this.record.activeSimulationId !== simulationId) return;
        this.jobs.jobsLoadError = errorText(error) || "Failed to load jobs";
      });
    } finally {
      runInAction(() => {
        if (this.jobsController === controller) {
          this.jobsController = null;
          this.jobs.jobsLoading = false;
        }
      });
    }
  }

  /** A project made from a case shows its first finished result until the user picks one. */
  private activateCaseResult(): void {
    if (!this.record.project?.source_case_id || this.jobs.activeResultJobId) return;
    const job = this.jobs.jobs.find((j) => isDoneJobStatus(j?.status) && this.jobs.jobViews.get(String(j?.job_id))?.active_result_set?.canonical);
    if (job) this.activateResult(String(job.job_id), this.jobs.jobViews.get(String(job.job_id))?.active_result_set?.canonical?.resource_id, null);
  }

  /** One tick JOB_POLL_INTERVAL_MS after the previous one ended, while a job needs polling. */
  startJobPolling(): void {
    this.stopJobPolling();
    if (this.isDisposed || !this.jobs.jobsNeedPolling) return;
    this.jobPoller.start();
  }

  stopJobPolling(): void {
    this.jobPoller.stop();
    this.jobsController?.abort();
    this.jobsController = null;
    this.jobs.jobsLoading = false;
  }

  private get shownResultResource(): Json {
    if (this.viewport.viewportMode !== "scalar_result") return null;
    return shownResource(this.jobs.activeResult, this.jobs.activeResultPath);
  }

  /** The URL the viewport loads, only in scalar-result mode for a finished job. */
  get resultVtuUrl(): string | null {
    const entry = this.shownResultResource;
    return entry?.render_url ?? entry?.url ?? null;
  }

  get activeResultResourceVersion(): string | null {
    return this.shownResultResource?.version ?? null;
  }

  get activeResultArtifactId(): string | null {
    return this.shownResultResource?.artifact_id ?? null;
  }

  /** The displacement display of the shown result (its field, units and automatic factor), or none. */
  get displacementDisplay(): DisplacementScale | null {
    if (this.viewport.viewportMode !== "scalar_result") return null;
    const view = this.jobs.activeResultJobId ? this.jobs.jobViews.get(this.jobs.activeResultJobId) : null;
    return displacementScale(this.resultDisplay.selectedField, view?.active_result_set, this.activeResultArtifactId, this.resultDisplay.dataBounds);
  }

  /** What the viewport's scene reads of the selected derived value's job: its result set, the value, its spec and the draft being edited. */
  get derivedSceneFacts(): DerivedSceneFacts | null {
    const item = this.selectedItem;
    if (item?.type !== "derived_value" && item?.type !== "derived_values") return null;
    const jobId: string | null = item.data?.jobId ?? null;
    if (!jobId) return null;
    const model = this.resultAnalysis.forJob(jobId).model;
    const valueId = item.type === "derived_value" ? (item.data?.derivedValueId ?? null) : null;
    const revision = model.published.activeRevision;
    const editor = model.draft.editor?.kind === "evaluation" && (valueId === null || model.draft.editor.id === valueId) ? model.draft.editor.id : null;
    const evaluation = editor ? model.draft.recipe.evaluations.find((e: Json) => e?.id === editor) : null;
    const session = this.viewport.derivedValueRegionPickSession;
    return {
      resultSet: this.jobs.jobViews.get(jobId)?.active_result_set ?? null,
      value: valueId ? ((revision?.values ?? []).find((v: Json) => v?.id === valueId)?.result ?? null) : null,
      spec: valueId ? ((revision?.evaluation_specs ?? []).find((e: Json) => e?.id === valueId) ?? null) : null,
      draft: evaluation ? { evaluation, resultSetId: model.draft.baseResultSetId, stale: model.draft.stale } : null,
      activePath: this.jobs.activeResultPath,
      regionPickActive: (scopeKind) => session?.jobId === jobId && session.scopeKind === scopeKind,
    };
  }

  /** The region the viewport focuses for the selected derived value, or none (display mode "all", no region, another job shown). */
  get derivedFocusRegion(): DerivedFocus | null {
    if (this.viewport.derivedValueDisplayMode === "all") return null;
    const item = this.selectedItem;
    if (item?.type !== "derived_value") return null;
    const jobId: string | null = item.data?.jobId ?? null;
    const valueId = item.data?.derivedValueId ?? null;
    if (!jobId || jobId !== this.jobs.activeResultJobId) return null;
    const revision = this.resultAnalysis.forJob(jobId).model.published.activeRevision;
    const value = (revision?.values ?? []).find((v: Json) => v?.id === valueId);
    return derivedFocus({
      selectedType: item.type,
      jobId,
      activeResultJobId: this.jobs.activeResultJobId,
      testFileShown: !!this.viewport.testVtkPath,
      result: value?.result ?? null,
      dimension: this.jobs.jobViews.get(jobId)?.active_result_set?.dimension ?? null,
    });
  }

  // --- calculation and the preflight check -------------------------------------------

  /** [project, simulation, active mesh generation, geometry, geometry generation]; null without a simulation. */
  get authoringTarget(): string | null {
    if (!this.projectId || !this.record.activeSimulationId) return null;
    const geometry = this.record.activeSimulation?.geometry ?? {};
    return JSON.stringify([this.projectId, this.record.activeSimulationId, this.mesh.projectAssets?.mesh?.active ?? "", geometry.geometry_id ?? "", geometry.generation ?? ""]);
  }

  get validationCheckOpen(): boolean {
    return this.record.validationCheckTarget !== null && this.record.validationCheckTarget === this.authoringTarget && !this.record.simulationSwitching;
  }

  openValidationCheck(): void {
    this.record.validationCheckTarget = this.authoringTarget;
  }

  focusAuthoringIssue(path: string): void {
    this.record.authoringIssueFocus = { target: this.authoringTarget, path, version: (this.record.authoringIssueFocus?.version ?? 0) + 1 };
  }

  /** Opens the run form (or the preflight check when the document has an error). */
  beginCalculation(): void {
    if (!this.record.activeSimulationId || !this.calculationMeshReady || this.record.simulationSwitching || this.jobs.submittingRun) return;
    if (this.authoring.validateParams().some((issue) => issue.severity === "error")) {
      this.openValidationCheck();
      return;
    }
    if (!this.record.calculationFormOpen) this.record.calculationName = `${simulationDisplayName(this.record.activeSimulation?.name, this.t("simulation.title"))} · ${this.jobs.jobs.length + 1}`;
    this.record.calculationFormOpen = true;
    this.activateProjectMeshPreview();
    this.viewport.geometryPreviewPreferred = false;
    this.selectWorkflowStep("run-results");
  }

  // --- CAD assembly --------------------------------------------------------------------

  loadCadAssembly(options: { ensure?: boolean } = {}): Promise<void> {
    return cad.loadCadAssembly(this, options);
  }

  resetCadAssembly(): void {
    cad.resetCadAssembly(this);
  }

  scheduleCadAssemblyReread(load: number, reread: () => void): void {
    if (load !== this.cad.cadAssemblyLoadNumber || this.isDisposed) return;
    this.cad.cadAssemblyRereadTimer = setTimeout(reread, cad.CAD_ASSEMBLY_REREAD_MS);
  }

  /** Applies a pick on an assembly node to the active pick target (the mesh refinement's entities on it, or its resolved scope). */
  pickCadAssemblyNode(nodeId: string, toggle = false): Promise<import("./cadNodePick").CadNodePickResult> {
    return import("./cadNodePick").then((m) => m.pickCadAssemblyNode(this, nodeId, toggle));
  }
  /** An area pick of assembly nodes: their entities added to (or removed from) the active target at once. */
  pickCadAssemblyNodes(nodeIds: readonly string[], add: boolean): Promise<import("./cadNodePick").CadNodePickResult> {
    return import("./cadNodePick").then((m) => m.pickCadAssemblyNodes(this, nodeIds, add));
  }
  prepareCadAssemblyUse(nodeId: string, use: "material_domain" | "boundary_pick" | "mesh_domain"): Promise<Json> {
    return names.prepareCadAssemblyUse(this, nodeId, use);
  }

  setCadAssemblyMeshSize(size: number | null): void {
    names.setCadAssemblyMeshSize(this, size);
  }

  // --- named selections ----------------------------------------------------------------

  addNamedSelection(level: SelectionLevel, name?: string): string | null {
    return names.addNamedSelection(this, level, name);
  }

  updateNamedSelection(id: string, patch: Json): boolean {
    return names.updateNamedSelection(this, id, patch);
  }

  setNamedSelectionLevel(id: string, level: SelectionLevel, options: { clearMembers?: boolean } = {}): string {
    return names.setNamedSelectionLevel(this, id, level, options);
  }

  toggleNamedSelectionMember(id: string, tag: number): boolean {
    return names.toggleNamedSelectionMember(this, id, tag);
  }

  toggleNamedSelectionVisibility(id: string): void {
    names.toggleNamedSelectionVisibility(this, id);
  }

  deleteNamedSelection(id: string): void {
    names.deleteNamedSelection(this, id);
  }

  addCadNodeToSelection(nodeId: string, selectionId?: string): Promise<string | null> {
    return names.addCadNodeToSelection(this, nodeId, selectionId);
  }

  /** The geometry edit workspace, loading its module the first time. */
  async ensureCadEditor(): Promise<CadEditorStore> {
    if (this.cadEditor) return this.cadEditor;
    const { CadEditorStore } = await import("../cad/editor/CadEditorStore");
    if (!this.cadEditor) {
      const editor = new CadEditorStore(
        () => (this.isDisposed ? null : this.projectId),
        () => geometry.reloadLibrary(this),
      );
      runInAction(() => (this.cadEditor = editor));
    }
    return this.cadEditor!;
  }

  // --- named mesh regions ------------------------------------------------------------

  beginMeshRegionEdit(region: { id?: string; name: string; level: EntityLevel; tags: number[] }, mode: "members" | "rename", ownerItemID: string): boolean {
    return regionEdits.beginMeshRegionEdit(this, region, mode, ownerItemID);
  }

  /** Asks the viewport to open the mesh-region panel, on a tab when given. */
  requestMeshRegionPanel(tab?: "entities" | "collections"): void {
    regionEdits.requestMeshRegionPanel(this, tab);
  }

  setMeshRegionDraftName(name: string): void {
    regionEdits.setMeshRegionDraftName(this, name);
  }

  cancelMeshRegionEdit(): void {
    regionEdits.cancelMeshRegionEdit(this);
  }

  leaveMeshRegionEdit(): boolean {
    return regionEdits.leaveMeshRegionEdit(this);
  }

  saveMeshRegionEdit(): Promise<boolean> {
    return regionEdits.saveMeshRegionEdit(this);
  }

  deleteMeshRegion(region: { id: string; name: string; entity_level: string }): Promise<boolean> {
    return regionEdits.deleteMeshRegion(this, region);
  }

  buildTree(): void {
    tree.buildTree(this);
  }
  refreshRunResultsTree(): void {
    tree.refreshRunResultsTree(this);
  }
  get selectedItem(): TreeNode | null {
    return nav.selectedItem(this);
  }
  get currentWorkflowStep(): string {
    return nav.currentWorkflowStep(this);
  }
  get currentWorkflowChildren(): TreeNode[] {
    return nav.currentWorkflowChildren(this);
  }
  workflowStepStatus(stepId: string): StepStatus {
    return nav.workflowStepStatus(this, stepId);
  }
  selectWorkflowStep(stepId: string): void {
    nav.selectWorkflowStep(this, stepId);
  }
  selectItem(id: string): Promise<void> {
    return nav.selectItem(this, id);
  }
  selectItemForPanel(id: string): Promise<void> {
    return nav.selectItemForPanel(this, id);
  }
  activateResult(jobId: string, path?: string | null, field?: ResultField | null): void {
    nav.activateResult(this, jobId, path, field);
  }
  toggleItemVisibility(id: string): void {
    nav.toggleItemVisibility(this, id);
  }
  setHighlightedArtifactId(id: string | null): void {
    nav.setHighlightedArtifactId(this, id);
  }
  highlightFirstPostprocessArtifact(kinds: readonly string[], jobId?: string | null, filterId?: string | null): string | null {
    return nav.highlightFirstPostprocessArtifact(this, kinds, jobId, filterId);
  }
  focusDerivedViewArtifact(kinds: readonly string[], jobId?: string | null, filterId?: string | null): Promise<string | null> {
    return nav.focusDerivedViewArtifact(this, kinds, jobId, filterId);
  }
  get selectedRenderableJobArtifact(): OverlayArtifact | null {
    return nav.selectedRenderableJobArtifact(this);
  }
  get activeOverlayArtifacts(): OverlayArtifact[] {
    return nav.activeOverlayArtifacts(this);
  }
  toggleCategoryCollapsed(id: string): void {
    nav.toggleCategoryCollapsed(this, id);
  }
  collapseAllCategories(): void {
    nav.collapseAllCategories(this);
  }
  /**
   * The add button of an addable node: materials open the material library, a
   * result request adds the default field request and selects it.
   */
  addTreeItem(node: TreeNode): void {
    this.record.treeActionError = null;
    if (node.addable === "material") this.record.openMaterialLibrary();
    else if (node.addable === "result_request") this.addDefaultResultRequestAndSelect();
    else void this.selectItemForPanel(node.id);
  }

  addDefaultResultRequestAndSelect(kind = "FieldQuantity", physics?: string | null): void {
    if (!this.calculationMeshReady) {
      this.record.treeActionError = shownText(MESH_NOT_READY_MESSAGE);
      return;
    }
    const before = new Set(this.authoring.getResultRequests().map((r: Json) => r?.id));
    const added = this.authoring.addDefaultResultRequest(kind, physics);
    const request = this.authoring.getResultRequests().find((r: Json) => !before.has(r?.id));
    if (added && request) void this.selectItemForPanel(`result-request:${request.id}`);
  }

  /** Shows a local VTK file in the viewport; an empty path ends the test. False when the path is refused. */
  setTestVtkPath(path: string): boolean {
    const trimmed = path.trim();
    if (!trimmed) {
      this.viewport.testVtkPath = null;
      if (!this.jobs.activeResultJobId) this.viewport.viewportMode = "mesh_preview";
      return true;
    }
    if (!isLocalFilePath(trimmed) || !/\.(vtk|vtu|vtp)$/i.test(trimmed)) return false;
    this.viewport.testVtkPath = trimmed;
    this.viewport.testVtkLoadVersion += 1;
    this.viewport.viewportMode = "scalar_result";
    return true;
  }

  /** Back to the project mesh: no preview generation, no active result, no test file. */
  activateProjectMeshPreview(): void {
    this.viewport.previewMeshGenerationId = null;
    this.jobs.stopResultPlayback();
    this.jobs.selectedJobId = null;
    this.jobs.activeResultJobId = null;
    this.jobs.activeResultPath = null;
    this.jobs.activeResultSeriesId = null;
    this.jobs.activeResultFieldIdentity = null;
    this.viewport.viewportMode = "mesh_preview";
    this.viewport.testVtkPath = null;
  }

  dispose(): void {
    if (this.isDisposed) return;
    this.isDisposed = true;
    this.stopTreeRelabel();
    this.cadEditor?.dispose();
    this.authoring.cancelSaveTimer();
    if (this.authoring.saveSelectionsTimer !== null) clearTimeout(this.authoring.saveSelectionsTimer);
    this.authoring.saveSelectionsTimer = null;
    this.stopJobPolling();
    meshOps.stopMeshTaskFollower(this);
    preparation.stopPreparationPoll(this);
    runs.cancelAllRetries(this);
    this.jobs.stopResultPlayback();
    this.cad.nextCadAssemblyLoad();
    this.parameterPreview.dispose();
    this.resultAnalysis.reset();
    nav.setHighlightedArtifactId(this, null);
    this.controller.abort();
  }
}
