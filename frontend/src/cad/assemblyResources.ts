// Loading of a CAD assembly view's resources: the assembly and display
// manifests (checked to belong to the view), the node index by display
// address, and the mesh buffers, at most 6 requests at a time, each handed to
// the caller as it arrives. Manifests and buffers are kept in two byte-budget
// LRU caches shared by all viewports (a manifest counts 4 bytes a character).
import { sessionFetch } from "../api/client";
import { cadAssemblyResourceUrl } from "../api/routes";
import { displayAddressKey } from "./display/cadDisplay";

type Json = Record<string, any>;

export const MSG = {
  identity: "CAD assembly resource identity mismatch",
  noRoot: "CAD assembly view has no renderer binding for its root",
  size: "CAD binary size mismatch: ",
  http: "CAD resource request failed: HTTP ",
} as const;

export const ASSEMBLY_FORMAT = "ombrelix-cad-assembly-v1";
export const DISPLAY_FORMAT = "ombrelix-cad-display-v2";
export const DEFAULT_DISPLAY_MANIFEST = "cad_display.json";
export const MAX_PARALLEL_BUFFERS = 6;

/** Least-recently-used entries under a byte budget; an entry above the budget is not kept. */
export class ByteLru<T> {
  private entries = new Map<string, { value: T; bytes: number; project: string }>();
  private total = 0;
  constructor(readonly budget: number) {}

  get(key: string): T | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry.value;
  }

  set(key: string, value: T, bytes: number, project: string): void {
    this.delete(key);
    if (bytes > this.budget) return;
    this.entries.set(key, { value, bytes, project });
    this.total += bytes;
    for (const [k, e] of this.entries) {
      if (this.total <= this.budget) break;
      this.entries.delete(k);
      this.total -= e.bytes;
    }
  }

  delete(key: string): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    this.entries.delete(key);
    this.total -= entry.bytes;
  }

  dropProject(project: string): void {
    for (const [k, e] of [...this.entries]) if (e.project === project) this.delete(k);
  }

  get size(): number {
    return this.total;
  }
}

export const manifestCache = new ByteLru<Json>(32 * 1024 * 1024);
export const bufferCache = new ByteLru<ArrayBuffer>(64 * 1024 * 1024);

/** Drops every cached resource of a project (when it is released). */
export function releaseProjectResources(projectId: string): void {
  manifestCache.dropProject(projectId);
  bufferCache.dropProject(projectId);
}

const simulationOf = (view: Json): string | undefined => view?.geometry?.simulation_id || undefined;

export function resourceUrl(projectId: string, view: Json, path: string): string {
  return cadAssemblyResourceUrl(projectId, path.replace(/^\//, ""), String(view.view_id), simulationOf(view));
}

async function fetchResource(url: string, signal: AbortSignal): Promise<Response> {
  const response = await sessionFetch(url, { cache: "no-store", signal });
  if (!response.ok) throw new Error(MSG.http + response.status);
  return response;
}

async function manifest(projectId: string, view: Json, path: string, cacheable: boolean, signal: AbortSignal): Promise<Json> {
  const url = resourceUrl(projectId, view, path);
  const cached = cacheable ? manifestCache.get(url) : undefined;
  if (cached) return cached;
  const text = await (await fetchResource(url, signal)).text();
  const value = JSON.parse(text);
  (value as Json).__bytes = 4 * text.length;
  return value;
}

/**
 * The view has published what its drawing starts from: both manifests among
 * its resources and a root node. Before that (an import still running) a
 * request would only fail.
 */
export function manifestsPublished(view: Json | null | undefined): boolean {
  const resources: unknown[] = Array.isArray(view?.resources) ? view.resources : [];
  const displayPath = String(view?.display_manifest || DEFAULT_DISPLAY_MANIFEST);
  return resources.includes("cad_assembly.json") && resources.includes(displayPath) && (view?.root_node_ids ?? []).length > 0;
}

/** Both manifests must be of their formats, name one artifact, and belong to the view's source. */
export function checkIdentity(view: Json, assembly: Json, display: Json): void {
  const g = view?.geometry ?? {};
  const sha = view?.source_sha256 ?? g.source_sha256;
  const a = assembly?.source ?? {};
  const d = display?.source ?? {};
  const ok =
    assembly?.format === ASSEMBLY_FORMAT &&
    display?.format === DISPLAY_FORMAT &&
    assembly.assemblyArtifactId !== undefined &&
    assembly.assemblyArtifactId === display.assemblyArtifactId &&
    (g.project_id === undefined || a.projectId === g.project_id) &&
    a.geometryItemId === g.geometry_item_id &&
    String(a.generationId) === String(g.generation_id) &&
    (sha === undefined || a.sourceSha256 === sha) &&
    (d.generationId === undefined || String(d.generationId) === String(g.generation_id)) &&
    (sha === undefined || d.sourceSha256 === undefined || d.sourceSha256 === sha);
  if (!ok) throw new Error(MSG.identity);
}

/** The view's node ids by display address key. */
export function nodeIDsByDisplayAddress(view: Json): Map<string, string> {
  const out = new Map<string, string>();
  for (const [id, node] of Object.entries<Json>(view?.nodes ?? {})) {
    const ref = node?.display_ref;
    if (!ref) continue;
    out.set(displayAddressKey(ref.occurrence_path ?? [], ref.definition_id, ref.body_id, ref.face_id), node.id ?? id);
  }
  return out;
}

export interface LoadedManifests {
  assembly: Json;
  display: Json;
  nodeIDs: Map<string, string>;
}

// One node index per view object: a view held again (an unchanged answer) keeps its index.
const nodeIndexes = new WeakMap<object, Map<string, string>>();

function nodeIndex(view: Json): Map<string, string> {
  if (!view || typeof view !== "object") return nodeIDsByDisplayAddress(view);
  let index = nodeIndexes.get(view);
  if (!index) nodeIndexes.set(view, (index = nodeIDsByDisplayAddress(view)));
  return index;
}

/** Fetches and checks the two manifests of a view; the node index is built while they download. */
export async function loadManifests(projectId: string, view: Json, signal: AbortSignal): Promise<LoadedManifests> {
  const displayPath = String(view?.display_manifest || DEFAULT_DISPLAY_MANIFEST);
  const displayCacheable = view?.state?.display === "ready" && displayPath === DEFAULT_DISPLAY_MANIFEST;
  const requests = Promise.all([manifest(projectId, view, "cad_assembly.json", true, signal), manifest(projectId, view, displayPath, displayCacheable, signal)]);
  // After the task that asked for them (the caller's other requests go out first).
  await new Promise((r) => setTimeout(r, 0));
  const nodeIDs = nodeIndex(view);
  const [assembly, display] = await requests;
  checkIdentity(view, assembly, display);
  const firstRoot = (view?.root_node_ids ?? [])[0];
  if (firstRoot === undefined || nodeIDs.get(displayAddressKey([], assembly.rootDefinitionId)) !== firstRoot) throw new Error(MSG.noRoot);
  manifestCache.set(resourceUrl(projectId, view, "cad_assembly.json"), assembly, assembly.__bytes ?? 0, projectId);
  if (displayCacheable) manifestCache.set(resourceUrl(projectId, view, displayPath), display, display.__bytes ?? 0, projectId);
  return { assembly, display, nodeIDs };
}

/**
 * Fetches the buffers of the meshed definitions not in `loaded`, at most 6 at
 * a time; `onBuffer` gets each definition with its buffer as it arrives.
 */
export async function loadBuffers(
  projectId: string,
  view: Json,
  display: Json,
  loaded: ReadonlySet<string>,
  signal: AbortSignal,
  onBuffer: (definitionId: string, uri: string, buffer: ArrayBuffer) => Promise<void> | void,
  onRequests?: (inFlight: number) => void,
): Promise<void> {
  const queue = Object.entries<Json>(display?.definitions ?? {}).filter(([id, d]) => d?.mesh && !loaded.has(id));
  let inFlight = 0;
  const worker = async () => {
    for (let next = queue.shift(); next; next = queue.shift()) {
      const [id, definition] = next;
      const uri = String(definition.mesh.uri);
      const url = resourceUrl(projectId, view, uri);
      let buffer = bufferCache.get(url);
      if (!buffer) {
        onRequests?.(++inFlight);
        try {
          buffer = await (await fetchResource(url, signal)).arrayBuffer();
        } finally {
          onRequests?.(--inFlight);
        }
      }
      if (buffer.byteLength !== Number(definition.mesh.byteLength)) throw new Error(MSG.size + uri);
      bufferCache.set(url, buffer, buffer.byteLength, projectId);
      await onBuffer(id, uri, buffer);
    }
  };
  await Promise.all(Array.from({ length: Math.min(MAX_PARALLEL_BUFFERS, queue.length) }, worker));
}
