// One function per backend operation. Each takes the identifiers, the body
// values and an optional abort signal, and returns the decoded answer.
import {
  apiBase,
  apiRequest,
  jsonBody,
  normalizeJobView,
  normalizeResource,
  seg,
  sessionFetch,
  simulationsBase,
} from "./client";

type Json = Record<string, any>;
type Signal = AbortSignal | undefined;

const NONE = 0;
const S5 = 5_000;
const S10 = 10_000;
const S15 = 15_000;
const S30 = 30_000;
const S60 = 60_000;

const api = (path: string) => apiBase() + path;
const project = (id: string) => api(`/projects/${seg(id)}`);
const query = (params: Record<string, string | number | undefined | null>) => {
  const parts = Object.entries(params)
    .filter(([, v]) => v !== undefined && v !== null && v !== "")
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`);
  return parts.length ? `?${parts.join("&")}` : "";
};

function get<T = Json>(url: string, timeout: number, signal: Signal, decode?: (text: string) => T): Promise<T> {
  return apiRequest<T>(url, { method: "GET", timeout, signal, decode });
}

/**
 * A job view list, polled while jobs run: the browser revalidates the copy it
 * holds on every read (the backend tags each list), so an unchanged list comes
 * back as a bodiless 304 and the copy is used.
 */
const getJobViewList = (url: string, signal: Signal) => apiRequest<Json[] | null>(url, { method: "GET", timeout: S30, signal, cache: "no-cache" });

/** JSON body with content type (the default) or the same text without one. */
function send<T = Json>(method: string, url: string, body: unknown, timeout: number, signal: Signal, contentType = true, decode?: (text: string) => T): Promise<T> {
  if (body === undefined) return apiRequest<T>(url, { method, timeout, signal, decode });
  return apiRequest<T>(url, { ...jsonBody(method, body, contentType), timeout, signal });
}

function form<T = Json>(url: string, fields: Record<string, string | Blob>, timeout: number, signal: Signal): Promise<T> {
  const data = new FormData();
  for (const [k, v] of Object.entries(fields)) data.append(k, v);
  return apiRequest<T>(url, { method: "POST", body: data, timeout, signal });
}

const list = <T>(value: T[] | null | undefined): T[] => value ?? [];
const views = (value: Json[] | null | undefined) => list(value).map((v) => normalizeJobView(v));
const withSource = (m: Json) => ({ ...m, source: m.source ?? "builtin" });

// System, storage, mesher
export const getHealth = (signal?: Signal) => get(api("/health"), S5, signal);
export const getMesherStatus = (signal?: Signal) => get(api("/mesher"), S5, signal);
export const setMesherDriver = (driver: string, path?: string, signal?: Signal) =>
  send("PUT", api("/mesher"), path ? { driver, path } : { driver }, S10, signal);
export const getSystemInfo = (signal?: Signal) => get(api("/system"), S5, signal);
export const checkUpdate = (signal?: Signal) => get(api("/system/check-update"), S10, signal);
export const getStorageUsage = (signal?: Signal) => get(api("/storage"), S15, signal);
export const clearStorageCache = (signal?: Signal) => send("DELETE", api("/storage/cache"), undefined, S30, signal);

// AI relay
export interface AIConfig {
  configured: boolean;
  provider: string;
  base_url: string;
  chat_model: string;
  diagnose_model: string;
  context_consent: "ask" | "off";
  api_key_masked: string;
}
export interface AIConfigForm {
  provider: string;
  base_url: string;
  chat_model: string;
  diagnose_model: string;
  context_consent: "ask" | "off";
  /** Sent only when a new key was typed. */
  api_key?: string;
}
export interface ChatTaskState {
  status: "pending" | "done" | "error";
  body?: Json;
  error?: string;
}
export const getAIConfig = (signal?: Signal) => get<AIConfig>(api("/ai/config"), S30, signal);
export const saveAIConfig = (form: AIConfigForm, signal?: Signal) => send<AIConfig>("PUT", api("/ai/config"), form, S30, signal);
export const testAIConnection = (signal?: Signal) => send<{ ok: boolean; error?: string }>("POST", api("/ai/test"), {}, S60, signal);
export const getAISession = (signal?: Signal) => get<{ messages?: Json[]; consented_projects?: string[] }>(api("/ai/session"), S30, signal);
export const putAISession = (session: { messages: Json[]; consented_projects: string[] }, signal?: Signal) =>
  send("PUT", api("/ai/session"), session, S30, signal);
export const startChatTask = (request: Json, signal?: Signal) => send<{ task_id: string }>("POST", api("/ai/chat-task"), request, S30, signal);
export const getChatTask = (taskId: string, signal?: Signal) => get<ChatTaskState>(api(`/ai/chat-task/${seg(taskId)}`), S30, signal);

// Projects, files, geometry, CAD assembly
export interface ProjectSummary {
  project_id: string;
  name: string;
  created_at?: string;
  updated_at?: string;
  problem_definitions?: { problem_type: string; dimension: number }[];
  latest_job?: { status?: string } | null;
  job_count?: number;
  /** Whether the project has a stored preview image. */
  has_preview?: boolean;
}

export const listProjects = async (signal?: Signal) => list(await get<ProjectSummary[] | null>(api("/projects"), S30, signal));
export const createProject = (name: string, signal?: Signal) => send<{ projectId: string }>("POST", api("/projects"), { name }, S30, signal);
export const getProject = (id: string, signal?: Signal) => get(project(id), S30, signal);
export const renameProject = (id: string, name: string, signal?: Signal) =>
  send<{ name: string; updated_at: string }>("PUT", project(id), { name }, S30, signal);
export const copyProject = (id: string, name: string, signal?: Signal) =>
  send<{ projectId: string }>("POST", `${project(id)}/copy`, { name }, NONE, signal);
export const deleteProject = (id: string, signal?: Signal) => send("DELETE", project(id), undefined, S30, signal);

/** Raw image request without caching; 404 gives null. */
async function rawImage(url: string, what: string, signal: Signal): Promise<Blob | null> {
  const response = await sessionFetch(url, { cache: "no-store", signal });
  if (response.status === 404) return null;
  if (!response.ok) throw new Error(`${what} request failed: HTTP ${response.status}`);
  return response.blob();
}

export const getProjectPreview = (id: string, signal?: Signal) => rawImage(`${project(id)}/preview`, "project preview", signal);
export async function saveProjectPreview(id: string, png: Blob | ArrayBuffer, signal?: Signal): Promise<void> {
  const response = await sessionFetch(`${project(id)}/preview`, {
    method: "PUT",
    body: png,
    headers: { "Content-Type": "image/png" },
    signal,
  });
  if (!response.ok) throw new Error(`save project preview failed: HTTP ${response.status}`);
}
export const exportProject = (id: string, path: string, signal?: Signal) => send("POST", `${project(id)}/export`, { path }, NONE, signal);

export interface CaseMetadata {
  case_id: string;
  name: string;
  description?: string;
  category?: string;
  tags?: string[];
  difficulty?: string;
}
export const exportCaseCandidate = (
  id: string,
  request: { path: string; preview_path?: string; preset_job_id: string; metadata: CaseMetadata },
  signal?: Signal,
) =>
  send(
    "POST",
    `${project(id)}/export-case`,
    {
      path: request.path,
      preview_path: request.preview_path ?? "",
      preset_job_id: request.preset_job_id,
      metadata: {
        case_id: request.metadata.case_id,
        name: request.metadata.name,
        description: request.metadata.description ?? "",
        category: request.metadata.category ?? "other",
        tags: request.metadata.tags ?? [],
        difficulty: request.metadata.difficulty ?? "beginner",
      },
    },
    S30,
    signal,
  );
export const importProject = (request: { path: string; name?: string; as_copy?: boolean }, signal?: Signal) =>
  send<{ projectId: string }>("POST", api("/projects/import"), request, NONE, signal);
export const getProjectAuthoring = (id: string, signal?: Signal) => get(`${project(id)}/authoring`, S30, signal);
export const previewParameters = (id: string, params: unknown, signal?: Signal) => send("POST", `${project(id)}/authoring/parameters/preview`, { params }, S30, signal);
export const listProjectFiles = async (id: string, signal?: Signal) => list(await get<Json[] | null>(`${project(id)}/files`, NONE, signal));
export const getProjectGeometry = (id: string, signal?: Signal) => get(`${project(id)}/geometry`, S30, signal);
export const uploadProjectGeometry = (id: string, file: Blob, signal?: Signal) => form(`${project(id)}/geometry`, { file }, NONE, signal);
export const createGeometryModel = (id: string, name: string, modelDimension = 3, signal?: Signal) =>
  send("POST", `${project(id)}/geometry/models`, { name, model_dimension: modelDimension }, S30, signal);
export const copyGeometry = (
  id: string,
  geometryId: string,
  body: { name: string; expected_generation?: unknown; expected_document_version?: unknown },
  signal?: Signal,
) => send("POST", `${project(id)}/geometry/${seg(geometryId)}/copy`, body, S30, signal);
export const renameGeometry = (id: string, geometryId: string, name: string, signal?: Signal) =>
  send("PUT", `${project(id)}/geometry/${seg(geometryId)}`, { name }, S30, signal);
export const setActiveGeometry = (id: string, geometryId: string, signal?: Signal) =>
  send("PUT", `${project(id)}/geometry/active`, { id: geometryId }, S30, signal, false);
export const deleteGeometry = (id: string, geometryId: string, signal?: Signal) =>
  send("DELETE", `${project(id)}/geometry/${seg(geometryId)}`, undefined, S30, signal);
export const generateGeometryPreview = (id: string, signal?: Signal) => send("POST", `${project(id)}/geometry/preview`, undefined, NONE, signal);
export const getProjectAssets = (id: string, signal?: Signal) => get(`${project(id)}/assets`, S30, signal);
export const getProjectMeshInfo = (id: string, signal?: Signal) => get(`${project(id)}/mesh-info`, S30, signal);
export const getProjectFacetRefs = (id: string, signal?: Signal) => get(`${project(id)}/facet-refs`, S30, signal);
export const getCadTopology = (id: string, signal?: Signal) => get(`${project(id)}/cad-topology`, NONE, signal);
// `decode` may answer a text it has seen with the view already made of it.
export const ensureCadAssembly = (id: string, simulationId?: string, signal?: Signal, decode?: (text: string) => Json) =>
  send("POST", `${project(id)}/cad-assembly${query({ simulation_id: simulationId })}`, undefined, NONE, signal, true, decode);
export const getCadAssembly = (id: string, simulationId?: string, signal?: Signal, decode?: (text: string) => Json) =>
  get(`${project(id)}/cad-assembly${query({ simulation_id: simulationId })}`, NONE, signal, decode);
export const resolveCadAssembly = (id: string, request: unknown, simulationId?: string, signal?: Signal) =>
  send("POST", `${project(id)}/cad-assembly/resolve${query({ simulation_id: simulationId })}`, request, S30, signal);
export const cancelCadAssemblyTask = (id: string, taskId: string, signal?: Signal) =>
  send<void>("POST", `${project(id)}/cad-assembly/tasks/${seg(taskId)}/cancel`, undefined, S30, signal);
export const cadAssemblyResourceUrl = (id: string, resourcePath: string, viewId: string, simulationId?: string) =>
  `${project(id)}/cad-assembly/resources/${resourcePath.split("/").map(encodeURIComponent).join("/")}${query({
    view_id: viewId,
    simulation_id: simulationId,
  })}`;
export const listProjectJobViews = async (id: string, signal?: Signal) => views(await getJobViewList(`${project(id)}/job-views`, signal));
export const getJobSolverInput = (id: string, jobId: string, inputName: string, signal?: Signal) =>
  get(`${project(id)}/jobs/${seg(jobId)}/inputs/${seg(inputName)}`, S30, signal);
export const deleteProjectJob = (id: string, jobId: string, signal?: Signal) =>
  send("DELETE", `${project(id)}/jobs/${seg(jobId)}`, undefined, S30, signal);

// Simulations, meshes, runs
const sim = simulationsBase;
type Versioned = { expected_authoring_version: unknown };

export const getProjectWorkspace = (id: string, signal?: Signal) => get(`${project(id)}/workspace`, S30, signal);
export const listSimulations = (id: string, signal?: Signal) => get<Json[]>(sim(id), S30, signal);
export const createSimulation = (id: string, record: Json, signal?: Signal) => send("POST", sim(id), record, S30, signal);
export const importSimulationMesh = (
  id: string,
  fields: { name: string; problem_type: string; dimension: number; file: Blob },
  signal?: Signal,
) =>
  form(`${sim(id)}/import`, { name: fields.name, problem_type: fields.problem_type, dimension: String(fields.dimension), file: fields.file }, S30, signal);
export const renameSimulation = (id: string, simId: string, body: Versioned & { name: string }, signal?: Signal) =>
  send("PUT", sim(id, simId), body, S30, signal);
export const deleteSimulation = (id: string, simId: string, body: Versioned, signal?: Signal) => send("DELETE", sim(id, simId), body, S30, signal);
export const copySimulation = (id: string, simId: string, body: Versioned & { name: string }, signal?: Signal) =>
  send("POST", `${sim(id, simId)}/copy`, body, S30, signal);
export const setSimulationGeometry = (id: string, simId: string, body: Versioned & Json, signal?: Signal) =>
  send("PUT", `${sim(id, simId)}/geometry`, body, S30, signal);
export const getSimulationGeometryInfo = (id: string, simId: string, signal?: Signal) =>
  get(`${sim(id, simId)}/geometry-info?preview=1`, NONE, signal);
export const getGeometryPreparation = (id: string, simId: string, signal?: Signal) => get(`${sim(id, simId)}/geometry-preparation`, S30, signal);
export const refinementPreviewUrl = (id: string, simId: string, generationId: string) =>
  `${sim(id, simId)}/geometry-preview/${seg(generationId)}/files/refinement_preview.vtk`;
export const getSimulationAuthoring = (id: string, simId: string, signal?: Signal) => get(`${sim(id, simId)}/authoring`, S30, signal);
export const saveSimulationAuthoring = (id: string, simId: string, body: Versioned & { params: unknown; result_control: unknown } & Json, signal?: Signal) =>
  send("PUT", `${sim(id, simId)}/authoring`, body, S30, signal);
export const importMeshFile = (id: string, simId: string, file: Blob, expectedVersion: string, signal?: Signal) =>
  form(`${sim(id, simId)}/meshes/import`, { file, expected_authoring_version: expectedVersion }, S30, signal);
export const selectActiveMesh = (id: string, simId: string, body: Versioned & { generation_id: string }, signal?: Signal) =>
  send("PUT", `${sim(id, simId)}/meshes/active`, body, S30, signal);
export const meshFileUrl = (id: string, simId: string, generationId: string, fileName: string) =>
  `${sim(id, simId)}/meshes/${seg(generationId)}/files/${seg(fileName)}`;
export const getMeshInfo = (id: string, simId: string, generationId: string, signal?: Signal) =>
  get(meshFileUrl(id, simId, generationId, "mesh_info.json"), S30, signal);
export async function getSimulationMeshBinding(id: string, simId: string, generationId: string, signal?: Signal) {
  const binding = await get(`${sim(id, simId)}/meshes/${seg(generationId)}/binding`, S30, signal);
  return { status: "ready" as const, mode: binding?.mode, binding };
}
export const saveMeshRegion = (id: string, simId: string, generationId: string, region: Versioned & Json, signal?: Signal) =>
  send("PUT", `${sim(id, simId)}/meshes/${seg(generationId)}/regions`, region, S30, signal);
export const generateMesh = (id: string, simId: string, body: Versioned & { mesh: unknown; name?: string }, signal?: Signal) =>
  send("POST", `${sim(id, simId)}/meshes/generate`, body, NONE, signal);
export const listMeshTasks = (id: string, simId: string, signal?: Signal) => get(`${sim(id, simId)}/mesh/tasks`, S30, signal);
export const getMeshTask = (id: string, simId: string, taskId: string, signal?: Signal) => get(`${sim(id, simId)}/mesh/tasks/${seg(taskId)}`, S30, signal);
export const cancelMeshTask = (id: string, simId: string, taskId: string, signal?: Signal) =>
  send("POST", `${sim(id, simId)}/mesh/tasks/${seg(taskId)}/cancel`, undefined, S30, signal);
export const deleteMesh = (id: string, simId: string, generationId: string, body: Versioned, signal?: Signal) =>
  send("DELETE", `${sim(id, simId)}/meshes/${seg(generationId)}`, body, S30, signal);
export const submitSimulationRun = (id: string, simId: string, request: Json, signal?: Signal) =>
  send<{ jobId: string; revisionId: string; paramsSignature: string }>("POST", `${sim(id, simId)}/runs`, request, S30, signal);
export const listSimulationJobViews = async (id: string, simId: string, signal?: Signal) =>
  views(await getJobViewList(`${sim(id, simId)}/job-views`, signal));

// Jobs, artifacts, previews, cases, materials, CAD documents
export const getJobView = async (jobId: string, signal?: Signal) => normalizeJobView(await get(api(`/jobs/${seg(jobId)}/view`), S30, signal));
export const getJobParameters = (jobId: string, signal?: Signal) => get(api(`/jobs/${seg(jobId)}/parameters`), S30, signal);
export const requestDerivation = (jobId: string, view: unknown, evaluations: unknown[] = [], signal?: Signal) =>
  send("POST", api(`/jobs/${seg(jobId)}/derivations`), { view, evaluations }, S30, signal);
export const retryOperation = (jobId: string, operationId: string, signal?: Signal) =>
  send("POST", api(`/jobs/${seg(jobId)}/operations/${seg(operationId)}/retry`), undefined, S30, signal);
export const cancelOperation = (jobId: string, operationId: string, signal?: Signal) =>
  send("POST", api(`/jobs/${seg(jobId)}/operations/${seg(operationId)}/cancel`), undefined, S30, signal);
export const vectorVtpUrl = (artifactId: string, mode: string) =>
  api(`/artifacts/${seg(artifactId)}/representations/vector-vtp${query({ mode })}`);
export const thresholdVtpUrl = (artifactId: string, spec: unknown) =>
  api(`/artifacts/${seg(artifactId)}/representations/threshold-vtp${query({ spec: JSON.stringify(spec) })}`);
export const listCases = async (signal?: Signal) => list(await get<Json[] | null>(api("/cases"), S30, signal));
export const getCasePreview = (caseId: string, signal?: Signal) => rawImage(api(`/cases/${seg(caseId)}/preview`), "case preview", signal);
export const getCaseStatus = (signal?: Signal) => get(api("/cases/status"), S30, signal);
export const refreshCaseCatalog = async (signal?: Signal): Promise<void> => {
  await send("POST", api("/cases/catalog/refresh"), undefined, S30, signal);
};
export const createProjectFromCase = (caseId: string, name: string, signal?: Signal) =>
  send<{ projectId: string }>("POST", api(`/cases/${seg(caseId)}/projects`), { name }, S30, signal);
export const listMaterials = async (signal?: Signal) => list(await get<Json[] | null>(api("/materials"), S30, signal)).map(withSource);
export const getMaterial = async (materialId: string, signal?: Signal) => withSource(await get(api(`/materials/${seg(materialId)}`), S30, signal));
export const createMaterial = (material: Json, signal?: Signal) => send("POST", api("/materials"), material, S30, signal, false);
export const updateMaterial = (materialId: string, material: Json, signal?: Signal) =>
  send("PUT", api(`/materials/${seg(materialId)}`), material, S30, signal, false);
export const deleteMaterial = async (materialId: string, signal?: Signal): Promise<void> => {
  await send("DELETE", api(`/materials/${seg(materialId)}`), undefined, S30, signal);
};
export const importMaterials = (paths: string[], signal?: Signal) => send("POST", api("/materials/import"), { paths }, S60, signal, false);
export const exportMaterials = (path: string, materialIds: string[], signal?: Signal) =>
  send("POST", api("/materials/export"), { path, material_ids: materialIds }, S60, signal, false);
export const getCadDocument = (id: string, geometryId?: string, signal?: Signal) =>
  get(`${project(id)}/cad-document${query({ geometry_id: geometryId })}`, S30, signal);
export const editCadDocument = (
  id: string,
  body: { version: unknown; geometry_id?: string; action: string; operations?: unknown; inspection?: unknown; regions?: unknown },
  signal?: Signal,
) => send("POST", `${project(id)}/cad-document`, body, NONE, signal, false);
export const exportCadDocument = (
  id: string,
  body: { version: unknown; geometry_id?: string; operations?: unknown; path: string; format?: string; linear_deflection?: number },
  signal?: Signal,
) => send("POST", `${project(id)}/cad-document/export`, { ...body, format: body.format ?? "step" }, NONE, signal, false);
export const solveCadSketch = (sketch: Json, signal?: Signal) => send("POST", api("/cad-sketch/solve"), sketch, S30, signal, false);

/** Normalised resource of a job-view record (other views read it directly). */
export { normalizeResource };
