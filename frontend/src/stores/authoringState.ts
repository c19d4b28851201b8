// The active simulation's authoring document: the parameters and result
// control with their versions, the named-selection catalog, and the timers
// and promises of their background saves.
import type { Command, Json } from "../authoring/commandEngine";
import type { AuthoringDiagnostic } from "../authoring/authoringChecks";

export const emptyResultControl = () => ({ schema_version: 2, requests: [] as Json[] });

export interface AuthoringState {
  params: Json;
  resultControl: Json;
  authoringVersion: string | null;
  authoringEditVersion: string | null;
  authoringEditRevision: number;
  authoringSavedRevision: number;
  paramsLoading: boolean;
  paramsError: string | null;
  paramsSaveError: string | null;
  resultControlSaveError: string | null;
  resultControlDirty: boolean;
  saveParamsTimer: ReturnType<typeof setTimeout> | null;
  paramsSavePromise: Promise<void> | null;
  selectionCatalog: Json;
  saveSelectionsTimer: ReturnType<typeof setTimeout> | null;
  selectionsSavePromise: Promise<void> | null;
  selectionsSaveError: string | null;
  /** A geometry upload marked the selections: the next preview regeneration refreshes them. */
  selectionsNeedRefresh: boolean;
  selectionsError: string | null;
  /** Source tags hidden through the selections' visibility toggles. */
  hiddenSelectionTags: Set<number>;
}

/** The AuthoringState members and the calls on them that operations elsewhere use. */
export interface AuthoringStore extends AuthoringState {
  readonly hasPendingSave: boolean;
  dispatchAuthoring(commands: Command[]): { affectedIds: string[] } | null;
  updateParamByJsonPath(path: string, value: Json): void;
  saveAuthoring(): Promise<void>;
  prepareRunAuthoring(): Promise<{ expectedAuthoringVersion: string; authoredSnapshot: Json }>;
  persistSelections(): Promise<void>;
  validateParams(): AuthoringDiagnostic[];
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

export function initialAuthoringState(): AuthoringState {
  return {
    params: null,
    resultControl: emptyResultControl(),
    authoringVersion: null,
    authoringEditVersion: null,
    authoringEditRevision: 0,
    authoringSavedRevision: 0,
    paramsLoading: false,
    paramsError: null,
    paramsSaveError: null,
    resultControlSaveError: null,
    resultControlDirty: false,
    saveParamsTimer: null,
    paramsSavePromise: null,
    selectionCatalog: null,
    saveSelectionsTimer: null,
    selectionsSavePromise: null,
    selectionsSaveError: null,
    selectionsNeedRefresh: false,
    selectionsError: null,
    hiddenSelectionTags: new Set<number>(),
  };
}
