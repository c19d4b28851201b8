// The geometry models of the project: creating, copying, renaming and
// deleting them through the backend; each answer's library replaces the
// store's. The store forwards to these.
import { runInAction } from "mobx";
import { errorText } from "../api/client";
import { copyGeometry, createGeometryModel, deleteGeometry, getProjectGeometry, renameGeometry } from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { MeshHost } from "./meshStore";
import type { CadAssemblyHost } from "./cadAssemblyStore";

/** Takes a geometry library from an answer that is the library or carries it. */
function adoptLibrary(store: ProjectRecordHost & MeshHost, answer: Json): void {
  const library = Array.isArray(answer?.items) ? answer : (answer?.library ?? answer?.geometry ?? null);
  if (!library || !Array.isArray(library.items)) return;
  store.record.geometryLibrary = library;
  if (store.mesh.projectAssets) store.mesh.projectAssets = { ...store.mesh.projectAssets, geometry: library };
  store.buildTree();
}

export async function createModel(store: ProjectRecordHost & MeshHost, name: string, modelDimension: 2 | 3): Promise<void> {
  await store.prepareWorkspaceLeave();
  const answer = await createGeometryModel(store.projectId, name.trim(), modelDimension);
  runInAction(() => adoptLibrary(store, answer));
  store.selectWorkflowStep("geometry-source");
}

export async function copyModel(store: ProjectRecordHost & MeshHost, geometryId: string, name: string): Promise<void> {
  const item = (store.record.geometryLibrary?.items ?? []).find((i: Json) => i?.id === geometryId);
  await store.prepareWorkspaceLeave();
  const answer = await copyGeometry(store.projectId, geometryId, {
    name: name.trim(),
    expected_generation: item?.generation?.id ?? item?.generation,
    expected_document_version: item?.document_version ?? item?.generation?.document_version,
  });
  runInAction(() => adoptLibrary(store, answer));
  store.selectWorkflowStep("geometry-source");
}

export async function renameModel(store: ProjectRecordHost & MeshHost, geometryId: string, name: string): Promise<void> {
  await store.prepareWorkspaceLeave();
  const answer = await renameGeometry(store.projectId, geometryId, name.trim());
  runInAction(() => adoptLibrary(store, answer));
}

/** False with `geometryMessage` set when the backend refuses (a model still in use). */
export async function deleteModel(store: ProjectRecordHost & MeshHost, geometryId: string): Promise<boolean> {
  try {
    await store.prepareWorkspaceLeave();
    const answer = await deleteGeometry(store.projectId, geometryId);
    runInAction(() => {
      store.record.geometryMessage = null;
      adoptLibrary(store, answer);
    });
    return true;
  } catch (error) {
    runInAction(() => (store.record.geometryMessage = errorText(error)));
    return false;
  }
}

/** Reads the library again after the geometry editor stored a change, then the CAD assembly of the new generation. */
export async function reloadLibrary(store: ProjectRecordHost & MeshHost & CadAssemblyHost): Promise<void> {
  const answer = await getProjectGeometry(store.projectId);
  if (store.isDisposed) return;
  runInAction(() => adoptLibrary(store, answer));
  await store.loadCadAssembly({ ensure: true });
}
