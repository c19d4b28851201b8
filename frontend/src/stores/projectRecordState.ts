// The project record of one workspace tab and its tree: the project, its
// simulations and files, the tree with its selection and panels. The project
// store owns this state; the operations on other state read it through
// ProjectRecordStore.
import type { Json } from "../authoring/commandEngine";
import { initialTreeData, type TreeNode } from "../authoring/projectTree";
import type { Translator } from "../i18n/translate";

export interface ProjectRecordState {
  isDisposed: boolean;
  project: Record<string, unknown> | null;
  loading: boolean;
  error: string | null;
  workspaceLoading: boolean;
  workspaceReady: boolean;
  workspaceInitializationError: string | null;
  simulations: Json[];
  activeSimulationId: string | null;
  simulationSwitching: boolean;
  simulationContextError: string | null;
  geometryLibrary: Json;
  geometryMessage: string | null;
  /** The project's file names, their versions and sizes (read without an active simulation). */
  projectFiles: string[];
  projectFileVersions: Record<string, string>;
  projectFileSizes: Record<string, number>;
  /** The material library dialog. */
  materialLibraryOpen: boolean;
  treeData: TreeNode[];
  selectedItemId: string | null;
  collapsedCategories: Set<string>;
  activeWorkflowStepId: string | null;
  workflowOverviewMode: boolean;
  highlightedArtifactId: string | null;
  highlightedArtifactClearTimer: ReturnType<typeof setTimeout> | null;
  meshValidationFocus: Json;
  validationCheckTarget: string | null;
  authoringIssueFocus: { target: string | null; path: string; version: number } | null;
  calculationFormOpen: boolean;
  calculationName: string;
  treeActionError: string | null;
}

/** The ProjectRecordState members and the calls on them that operations elsewhere use. */
export interface ProjectRecordStore extends ProjectRecordState {
  readonly projectId: string;
  /** The texts of the interface language (tree labels). */
  readonly t: Translator;
  readonly abortSignal: AbortSignal;
  readonly activeSimulation: Json;
  readonly selectedItem: TreeNode | null;
  reloadSimulationContext(): Promise<void>;
  loadProjectFiles(): Promise<void>;
  prepareWorkspaceLeave(): Promise<void>;
  buildTree(): void;
  refreshRunResultsTree(): void;
  selectItem(id: string): Promise<void>;
  selectItemForPanel(id: string): Promise<void>;
  selectWorkflowStep(stepId: string): void;
  setWorkflowOverviewMode(on: boolean): void;
  clearHighlightedArtifact(id: string): void;
}

export function initialProjectRecordState(): ProjectRecordState {
  return {
    isDisposed: false,
    project: null,
    loading: false,
    error: null,
    workspaceLoading: false,
    workspaceReady: false,
    workspaceInitializationError: null,
    simulations: [],
    activeSimulationId: null,
    simulationSwitching: false,
    simulationContextError: null,
    geometryLibrary: null,
    geometryMessage: null,
    projectFiles: [],
    projectFileVersions: {},
    projectFileSizes: {},
    materialLibraryOpen: false,
    treeData: initialTreeData(),
    selectedItemId: null,
    collapsedCategories: new Set<string>(),
    activeWorkflowStepId: null,
    workflowOverviewMode: false,
    highlightedArtifactId: null,
    highlightedArtifactClearTimer: null,
    meshValidationFocus: null,
    validationCheckTarget: null,
    authoringIssueFocus: null,
    calculationFormOpen: false,
    calculationName: "",
    treeActionError: null,
  };
}

/** The key of the active library item's CAD topology ("" without a project or an active item). */
export function cadTopologyKey(store: Pick<ProjectRecordStore, "projectId" | "geometryLibrary">): string {
  const library = store.geometryLibrary;
  const item: Json = (library?.items ?? []).find((i: Json) => i?.id === library?.active_id);
  if (!store.projectId || !item) return "";
  return `${store.projectId}\n${item.id}\n${item.generation?.id ?? item.generation ?? ""}`;
}
