// The named mesh region edit: one region of the active mesh generation edited
// at a time (its members picked in the viewport, or a rename), guarded when
// leaving, and saved through the mesh region route after the authoring. A
// 409 answer reads the authoring again and keeps the edit open when nothing
// else moved, so the user can save once more.
import { runInAction } from "mobx";
import { ApiError, errorText } from "../api/client";
import { getSimulationAuthoring, saveMeshRegion } from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import type { EntityLevel, SelectionMode } from "../authoring/pickScopes";
import { localText, type LocalTextName } from "../i18n/localTexts";
import { interfaceLanguage } from "../i18n/interfaceLanguage";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { ViewportHost } from "./viewportStore";


/** A message of the region edit in the interface language at the time it is raised. */
export const regionText = (name: LocalTextName<"meshRegionEdit">) => localText(interfaceLanguage(), "meshRegionEdit", name);

const uuid = () => (typeof crypto !== "undefined" && crypto.randomUUID ? crypto.randomUUID() : `region-${Date.now()}-${Math.random().toString(16).slice(2)}`);
const original = (name: string, tags: readonly number[]) => JSON.stringify([name, [...tags].sort((a, b) => a - b)]);
const activeGeneration = (store: MeshHost) => store.mesh.projectAssets?.mesh?.active ?? null;

/** Asks the viewport to open the mesh-region panel (on a tab when given). */
export function requestMeshRegionPanel(store: MeshHost, tab?: "entities" | "collections"): void {
  if (tab) store.mesh.meshRegionTab = tab;
  store.mesh.meshRegionPanelRequest += 1;
}

/** Opens the edit of a region (an existing one by id, else a new one); false when an edit cannot start now. */
export function beginMeshRegionEdit(store: ProjectRecordHost & MeshHost & ViewportHost, region: { id?: string; name: string; level: EntityLevel; tags: number[] }, mode: "members" | "rename", ownerItemID: string): boolean {
  const generationID = activeGeneration(store);
  const simulationID = store.record.activeSimulationId;
  if (store.mesh.meshRegionDraft !== null || store.mesh.meshRegionSaving || !simulationID || !generationID) return false;
  if (store.calculationMeshReadiness !== "ready" || store.mesh.meshBindingStatus?.binding?.mesh_generation_id !== generationID) return false;
  store.mesh.meshRegionDraft = {
    id: region.id ?? uuid(),
    name: region.name,
    level: region.level,
    tags: [...region.tags],
    mode,
    simulationID,
    generationID,
    ownerItemID,
    original: original(region.name, region.tags),
    selectionMode: store.viewport.viewportInteraction.selectionFilter,
    pickSession: store.viewport.viewportPickSession,
  };
  store.mesh.meshRegionError = null;
  requestMeshRegionPanel(store, "collections");
  store.setViewportPickTarget({ kind: "mesh-region", ownerItemId: ownerItemID, simulationId: simulationID, generationId: generationID, entityLevel: region.level });
  if (mode === "rename") store.finishViewportPicking();
  return true;
}

export function setMeshRegionDraftName(store: MeshHost, name: string): void {
  if (store.mesh.meshRegionDraft && !store.mesh.meshRegionSaving) store.mesh.meshRegionDraft = { ...store.mesh.meshRegionDraft, name };
}

/** Restores the pick session and selection mode from before the edit (not while saving). */
export function cancelMeshRegionEdit(store: MeshHost & ViewportHost): void {
  const draft = store.mesh.meshRegionDraft;
  if (!draft || store.mesh.meshRegionSaving) return;
  store.mesh.meshRegionDraft = null;
  store.mesh.meshRegionError = null;
  store.viewport.viewportPickSession = draft.pickSession ?? null;
  store.viewport.viewportInteraction.setSelectionFilter(draft.selectionMode as SelectionMode);
}

/** True when leaving may go on: no edit, or an unchanged one (closed silently). */
export function leaveMeshRegionEdit(store: MeshHost & ViewportHost): boolean {
  const draft = store.mesh.meshRegionDraft;
  if (store.mesh.meshRegionSaving) return false;
  if (!draft) return true;
  if (original(draft.name, draft.tags) !== draft.original) {
    store.mesh.meshRegionError = regionText("unsaved");
    requestMeshRegionPanel(store);
    return false;
  }
  cancelMeshRegionEdit(store);
  return true;
}

function adoptAnswer(store: ProjectRecordHost & AuthoringHost & MeshHost, answer: Json, simulationId: string): void {
  if (answer?.mesh) store.mesh.projectAssets = { ...(store.mesh.projectAssets ?? { mesh: null }), mesh: answer.mesh };
  const simulation = answer?.simulation;
  if (!simulation) return;
  store.authoring.authoringVersion = simulation.authoring_version ?? store.authoring.authoringVersion;
  store.authoring.authoringEditVersion = simulation.edit_version ?? simulation.authoring_version ?? store.authoring.authoringEditVersion;
  const at = store.record.simulations.findIndex((s) => s?.simulation_id === simulationId);
  if (at >= 0) store.record.simulations[at] = { ...store.record.simulations[at], ...simulation };
}

/** The authoring read again after a 409, adopted when the simulation, mesh and edit version did not move; true when adopted. */
async function rereadAfterConflict(store: ProjectRecordHost & AuthoringHost & MeshHost, simulationID: string, stillCurrent: () => boolean, edit: string | null): Promise<boolean> {
  try {
    const reread: Json = await getSimulationAuthoring(store.projectId, simulationID);
    if (!stillCurrent() || store.authoring.authoringEditVersion !== edit) return false;
    runInAction(() => adoptAnswer(store, { mesh: reread?.mesh, simulation: reread?.simulation ?? { authoring_version: reread?.authoring_version, edit_version: reread?.edit_version } }, simulationID));
    return true;
  } catch {
    return false;
  }
}

/**
 * Sends one region edit of the active generation (after the authoring is
 * saved); `stored` runs with the answer adopted. On a 409 the authoring is
 * read again, and `conflict` gives the message when it was adopted.
 */
async function sendRegionEdit(store: ProjectRecordHost & AuthoringHost & MeshHost, simulationID: string, generationID: string, body: Json, stored: () => void, conflict: (message: string) => string): Promise<boolean> {
  store.mesh.meshRegionSaving = true;
  store.mesh.meshRegionError = null;
  const stillCurrent = () => !store.isDisposed && store.record.activeSimulationId === simulationID && activeGeneration(store) === generationID;
  let edit: string | null = null;
  try {
    await store.authoring.saveAuthoring();
    if (!stillCurrent()) throw new Error(regionText("meshChanged"));
    edit = store.authoring.authoringEditVersion;
    const answer: Json = await saveMeshRegion(store.projectId, simulationID, generationID, { ...body, expected_authoring_version: store.authoring.authoringEditVersion ?? store.authoring.authoringVersion });
    // A late answer is dropped, and the save ends with it (a flag left on would refuse every later leave).
    if (!stillCurrent()) throw new Error(regionText("meshChanged"));
    runInAction(() => {
      adoptAnswer(store, answer, simulationID);
      store.mesh.meshRegionSaving = false;
      stored();
    });
    return true;
  } catch (error) {
    let message = errorText(error);
    if (error instanceof ApiError && error.status === 409 && stillCurrent() && (await rereadAfterConflict(store, simulationID, stillCurrent, edit))) message = conflict(message);
    runInAction(() => {
      store.mesh.meshRegionError = message;
      store.mesh.meshRegionSaving = false;
    });
    return false;
  }
}

/** Saves the edit: the authoring first, then the region; true when it was stored and the edit closed. */
export async function saveMeshRegionEdit(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost): Promise<boolean> {
  const draft = store.mesh.meshRegionDraft;
  if (!draft || store.mesh.meshRegionSaving) return false;
  if (draft.simulationID !== store.record.activeSimulationId || draft.generationID !== activeGeneration(store)) {
    store.mesh.meshRegionError = regionText("meshChangedEdit");
    return false;
  }
  if (!String(draft.name).trim()) {
    store.mesh.meshRegionError = regionText("nameMissing");
    return false;
  }
  const body: Json = { id: draft.id, name: String(draft.name).trim(), entity_level: draft.level };
  if (draft.mode === "members") body.region_tags = [...new Set<number>(draft.tags)].sort((a, b) => a - b);
  const closed = () => {
    store.mesh.meshRegionDraft = null;
    store.viewport.viewportPickSession = draft.pickSession ?? null;
  };
  return sendRegionEdit(store, draft.simulationID, draft.generationID, body, closed, () => regionText("catalogueUpdated"));
}

/** Deletes a collection of the active generation (no edit open); the scopes that adopted it keep their members. */
export async function deleteMeshRegion(store: ProjectRecordHost & AuthoringHost & MeshHost, region: { id: string; name: string; entity_level: string }): Promise<boolean> {
  const simulationID = store.record.activeSimulationId;
  const generationID = activeGeneration(store);
  if (store.mesh.meshRegionDraft !== null || store.mesh.meshRegionSaving || !simulationID || !generationID) return false;
  return sendRegionEdit(store, simulationID, generationID, { id: region.id, name: region.name, entity_level: region.entity_level, delete: true }, () => undefined, (message) => message);
}
