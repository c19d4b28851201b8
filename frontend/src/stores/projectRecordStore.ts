// The project record of one workspace tab and its tree: the project, its
// simulations and files, the tree with its selection and panels. Loading the
// workspace, switching simulations and building the tree span the other
// areas: the project store does them.
import { makeAutoObservable, observable } from "mobx";
import type { Json } from "../authoring/commandEngine";
import { initialTreeData, type TreeNode } from "../authoring/projectTree";
import type { Translator } from "../i18n/translate";

/** The project record and tree, and the calls of the project store that operations elsewhere use. */
export interface ProjectRecordHost {
  readonly record: ProjectRecordStore;
  readonly isDisposed: boolean;
  readonly projectId: string;
  /** The texts of the interface language (tree labels). */
  readonly t: Translator;
  readonly abortSignal: AbortSignal;
  readonly selectedItem: TreeNode | null;
  reloadSimulationContext(): Promise<void>;
  loadProjectFiles(): Promise<void>;
  prepareWorkspaceLeave(): Promise<void>;
  buildTree(): void;
  refreshRunResultsTree(): void;
  selectItem(id: string): Promise<void>;
  selectItemForPanel(id: string): Promise<void>;
  selectWorkflowStep(stepId: string): void;
}

export class ProjectRecordStore {
  project: Record<string, unknown> | null = null;
  loading = false;
  error: string | null = null;
  workspaceLoading = false;
  workspaceReady = false;
  workspaceInitializationError: string | null = null;
  simulations: Json[] = [];
  activeSimulationId: string | null = null;
  simulationSwitching = false;
  simulationContextError: string | null = null;
  geometryLibrary: Json = null;
  geometryMessage: string | null = null;
  /** The project's file names, their versions and sizes (read without an active simulation). */
  projectFiles: string[] = [];
  projectFileVersions: Record<string, string> = {};
  projectFileSizes: Record<string, number> = {};
  /** The material library dialog. */
  materialLibraryOpen = false;
  treeData: TreeNode[] = initialTreeData();
  selectedItemId: string | null = null;
  collapsedCategories = new Set<string>();
  activeWorkflowStepId: string | null = null;
  workflowOverviewMode = false;
  highlightedArtifactId: string | null = null;
  highlightedArtifactClearTimer: ReturnType<typeof setTimeout> | null = null;
  meshValidationFocus: Json = null;
  validationCheckTarget: string | null = null;
  authoringIssueFocus: { target: string | null; path: string; version: number } | null = null;
  calculationFormOpen = false;
  calculationName = "";
  treeActionError: string | null = null;

  constructor() {
    // The tree is replaced whole on every build, never edited in place: a plain value (the
    // tree keeps the objects of unchanged nodes from one build to the next).
    makeAutoObservable(this, { treeData: observable.ref, highlightedArtifactClearTimer: false }, { autoBind: true });
  }

  get activeSimulation(): Json {
    return this.simulations.find((s) => s?.simulation_id === this.activeSimulationId) ?? null;
  }

  setProjectRecord(fields: Record<string, unknown>): void {
    this.project = { ...(this.project ?? {}), ...fields };
  }

  setMeshValidationFocus(focus: Json): void {
    this.meshValidationFocus = focus;
  }

  openMaterialLibrary(): void {
    this.materialLibraryOpen = true;
  }

  closeMaterialLibrary(): void {
    this.materialLibraryOpen = false;
  }

  closeValidationCheck(): void {
    this.validationCheckTarget = null;
  }

  setCalculationName(name: string): void {
    this.calculationName = name;
  }

  closeCalculationForm(): void {
    this.calculationFormOpen = false;
  }

  /** The end of a highlight's two seconds: cleared only if it is still the highlighted one. */
  clearHighlightedArtifact(id: string): void {
    if (this.highlightedArtifactId === id) this.highlightedArtifactId = null;
    this.highlightedArtifactClearTimer = null;
  }

  isCategoryCollapsed(id: string): boolean {
    return this.collapsedCategories.has(id);
  }

  setTreeActionError(text: string | null): void {
    this.treeActionError = text;
  }

  setWorkflowOverviewMode(on: boolean): void {
    this.workflowOverviewMode = on;
  }
}

/** The key of the active library item's CAD topology ("" without a project or an active item). */
export function cadTopologyKey(store: Pick<ProjectRecordHost, "projectId" | "record">): string {
  const library = store.record.geometryLibrary;
  const item: Json = (library?.items ?? []).find((i: Json) => i?.id === library?.active_id);
  if (!store.projectId || !item) return "";
  return `${store.projectId}\n${item.id}\n${item.generation?.id ?? item.generation ?? ""}`;
}
