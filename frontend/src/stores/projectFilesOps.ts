// The project's files and the infos read with them, and the regeneration of
// the geometry preview. With an active simulation the files come with its
// mesh state; without one the file list, assets, geometry library, mesh info
// and facet references are read (the last two only when the project has a
// mesh of its own), silently keeping what fails. Loaded on
// first use; the store forwards to these.
import { runInAction } from "mobx";
import { errorText } from "../api/client";
import { generateGeometryPreview as requestGeometryPreview, getProjectAssets, getProjectGeometry, getProjectMeshInfo, listProjectFiles } from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import { installLibrary, refreshMeshState } from "./meshGenerationOps";
import { refreshMarkedSelections } from "./namedSelectionOps";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { CadAssemblyHost } from "./cadAssemblyStore";
import { projectMeshInfoExists } from "./projectMeshFiles";

const PREVIEW_MESH_INFO = /_preview\.vtk$/i;
const silently = <T,>(promise: Promise<T>): Promise<T | null> => promise.catch(() => null);

/** The file list as names, versions (else the modification time) and sizes. */
export function projectFileFacts(files: readonly Json[]): { names: string[]; versions: Record<string, string>; sizes: Record<string, number> } {
  const names: string[] = [];
  const versions: Record<string, string> = {};
  const sizes: Record<string, number> = {};
  for (const file of files) {
    const name = typeof file?.name === "string" ? file.name : "";
    if (!name) continue;
    names.push(name);
    const version = file.version ?? file.modified_at ?? file.mtime;
    if (version !== undefined && version !== null) versions[name] = String(version);
    if (Number.isFinite(Number(file.size))) sizes[name] = Number(file.size);
  }
  return { names, versions, sizes };
}

/** Reloads the project's files and infos; answers for another project or simulation are dropped. */
export async function loadProjectFiles(store: ProjectRecordHost & AuthoringHost & MeshHost): Promise<void> {
  const projectId = store.projectId;
  const simulationId = store.record.activeSimulationId;
  if (!projectId) return;
  const current = () => !store.isDisposed && store.projectId === projectId && store.record.activeSimulationId === simulationId;
  if (simulationId) {
    const library = await silently(getProjectGeometry(projectId, store.abortSignal));
    if (library && current()) runInAction(() => installLibrary(store, library));
    if (current()) await refreshMeshState(store).catch(() => undefined);
    return;
  }
  const files = await silently(listProjectFiles(projectId, store.abortSignal));
  if (files && current()) {
    const facts = projectFileFacts(files);
    runInAction(() => {
      store.record.projectFiles = facts.names;
      store.record.projectFileVersions = facts.versions;
      store.record.projectFileSizes = facts.sizes;
    });
  }
  const [assets, library] = await Promise.all([silently(getProjectAssets(projectId, store.abortSignal)), silently(getProjectGeometry(projectId, store.abortSignal))]);
  if (!current()) return;
  runInAction(() => {
    if (assets) store.mesh.projectAssets = { ...assets, mesh: assets.mesh ?? null };
    if (library) installLibrary(store, library);
  });
  // The mesh information is asked for only when the project has a mesh of its own.
  const meshInfo = projectMeshInfoExists(store.mesh.projectAssets, store.record.projectFiles) ? await silently(getProjectMeshInfo(projectId, store.abortSignal)) : null;
  if (!current()) return;
  runInAction(() => (store.mesh.meshInfo = meshInfo && !PREVIEW_MESH_INFO.test(String(meshInfo.file_name ?? "")) ? meshInfo : null));
  await store.loadFacetRefs();
}

/** The identity a preview request is tied to: the project, the active library item and its generation. */
const previewKey = (store: ProjectRecordHost) => {
  const library: Json = store.record.geometryLibrary;
  const item = (library?.items ?? []).find((i: Json) => i?.id === library?.active_id);
  return JSON.stringify([store.projectId, library?.active_id ?? null, item?.generation?.id ?? item?.generation ?? null]);
};

/**
 * Asks the backend for a new geometry preview, once at a time; then the
 * returned library, the files, the CAD topology and the assembly are read
 * again, and selections a geometry upload marked are refreshed. Results for another project, item
 * or generation are dropped; a failure is shown in the geometry message.
 */
export async function generateGeometryPreview(store: ProjectRecordHost & AuthoringHost & MeshHost & CadAssemblyHost): Promise<void> {
  if (!store.projectId || !store.record.geometryLibrary?.items?.length || store.mesh.geometryPreviewGenerating) return;
  const key = previewKey(store);
  const current = () => !store.isDisposed && previewKey(store) === key;
  store.mesh.geometryPreviewGenerating = true;
  try {
    const answer = await requestGeometryPreview(store.projectId, store.abortSignal);
    if (!current()) return;
    runInAction(() => {
      installLibrary(store, answer);
      store.mesh.geometryUploadMessage = null;
    });
    await loadProjectFiles(store);
    await Promise.all([store.loadCadTopology(true), store.loadCadAssembly({ ensure: true })]);
    runInAction(() => {
      refreshMarkedSelections(store);
      store.buildTree();
    });
  } catch (error) {
    if (current()) runInAction(() => (store.mesh.geometryUploadMessage = store.t("projectDetail.properties.geometryPreviewFailed", { message: errorText(error) || store.t("common.error") })));
  } finally {
    runInAction(() => (store.mesh.geometryPreviewGenerating = false));
  }
}
