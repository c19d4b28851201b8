// The one loader of viewport data (meshes, previews, result files): concurrent
// callers share one download, results stay in a least-recently-used memory
// cache of at most 512 MiB of bodies, a caller may stop waiting without
// cancelling the shared download, and a project's entries go when its tab closes.
import { sessionFetch } from "../api/client";
import { registerResourceReleaser } from "../stores/resourceCache";
import { printableText } from "./printableText";

export type SceneSourceKind = "empty" | "project_mesh" | "job_result";

export interface SceneSource {
  kind: SceneSourceKind;
  mode?: string;
  url?: string;
  label?: string;
  jobId?: string | null;
  resourceVersion?: string | null;
  artifactId?: string | null;
  overlayKind?: string;
  overlayKey?: string;
  presentation?: unknown;
  volumeGlyphs?: boolean;
  geometryPreview?: boolean;
}

export type TopologyStatus = "missing" | "loaded" | "failed" | "aborted";

export interface LoadTiming {
  cache: "request" | "shared" | "memory";
  waitMs: number;
  requestMs?: number;
  bodyMs?: number;
}

export interface LoadedResource {
  source: SceneSource;
  data: Uint8Array;
  topology: unknown;
  topologyUrl: string | null;
  topologyStatus: TopologyStatus;
  timing: LoadTiming;
}

export const RESOURCE_CACHE_LIMIT = 512 * 1024 * 1024;

/** The cache key of a source. */
export function resourceCacheKey(source: SceneSource | null | undefined): string {
  if (!source || source.kind === "empty") return "empty";
  const url = source.url ?? "";
  if (source.kind === "job_result") {
    return `${source.kind}:${source.jobId || "no-job"}:${source.resourceVersion || "no-version"}:${source.artifactId || "no-hash"}:${url}`;
  }
  return `${source.kind}:${url}`;
}

/** The key by which callers tell overlays apart. */
export function overlayKey(source: SceneSource): string {
  return `${source.jobId ?? ""}:${source.url ?? ""}:${source.overlayKind ?? ""}:${source.resourceVersion ?? ""}:${source.artifactId ?? ""}`;
}

const encodePath = (relative: string) => relative.split("/").map(encodeURIComponent).join("/");

/** The address of a side file named relative to a resource address; null when there is none. */
export function resolveResourceUrl(baseUrl: string, relative: string): string | null {
  if (/^https?:\/\//.test(relative) || relative.startsWith("/")) return relative;
  const queryAt = baseUrl.indexOf("?");
  const base = queryAt >= 0 ? baseUrl.slice(0, queryAt) : baseUrl;
  const files = base.indexOf("/files/");
  if (base.includes("/projects/") && files >= 0) return base.slice(0, base.lastIndexOf("/") + 1) + encodePath(relative);
  if (files >= 0) {
    const rest = base.slice(files + "/files/".length);
    const first = rest.split("/")[0];
    return `${base.slice(0, files)}/files/${first}/${encodePath(relative)}`;
  }
  return null;
}

function abortError(): Error {
  const error = new Error("The operation was aborted.");
  error.name = "AbortError";
  return error;
}

const isAbort = (error: unknown) => error instanceof Error && error.name === "AbortError";

interface Fetched {
  resource: Omit<LoadedResource, "timing">;
  requestMs: number;
  bodyMs: number;
  cacheable: boolean;
}

interface InFlight {
  promise: Promise<Fetched | null>;
  controller: AbortController;
}

interface CacheEntry {
  resource: Omit<LoadedResource, "timing">;
  bytes: number;
}

const memory = new Map<string, CacheEntry>();
const inFlight = new Map<string, InFlight>();
const owners = new Map<string, Set<string>>();
let cachedBytes = 0;

function noStore(response: Response): boolean {
  const header = response.headers.get("Cache-Control") ?? "";
  return header.split(",").some((part) => part.trim().toLowerCase() === "no-store");
}

async function failureText(response: Response, url: string): Promise<string> {
  let detail = "";
  try {
    const text = (await response.text()).trim();
    try {
      const parsed = JSON.parse(text);
      detail = typeof parsed?.detail === "string" ? parsed.detail : typeof parsed?.error === "string" ? parsed.error : text;
    } catch {
      detail = text;
    }
  } catch {
    // the status alone
  }
  const head = `HTTP ${response.status} (${url})`;
  return detail ? `${head}: ${printableText(detail)}` : head;
}

async function fetchTopology(url: string, signal: AbortSignal): Promise<{ topology: unknown; status: TopologyStatus }> {
  try {
    const response = await sessionFetch(url, { signal });
    if (!response.ok) return { topology: null, status: "failed" };
    return { topology: await response.json(), status: "loaded" };
  } catch (error) {
    return { topology: null, status: signal.aborted || isAbort(error) ? "aborted" : "failed" };
  }
}

async function fetchResource(source: SceneSource, signal: AbortSignal): Promise<Fetched | null> {
  if (source.kind === "empty" || !source.url) return null;
  const url = source.url;
  const started = performance.now();
  const response = await sessionFetch(url, { signal });
  const requestMs = performance.now() - started;
  if (!response.ok) throw new Error(await failureText(response, url));
  const bodyStarted = performance.now();
  const data = new Uint8Array(await response.arrayBuffer());
  const bodyMs = performance.now() - bodyStarted;
  let topology: unknown = null;
  let topologyUrl: string | null = null;
  let topologyStatus: TopologyStatus = "missing";
  const infoHeader = source.kind === "job_result" ? null : response.headers.get("X-Mesh-Info-Url");
  if (infoHeader) {
    topologyUrl = resolveResourceUrl(url, infoHeader);
    if (topologyUrl && source.kind !== "project_mesh") {
      const side = await fetchTopology(topologyUrl, signal);
      topology = side.topology;
      topologyStatus = side.status;
    }
  }
  return { resource: { source, data, topology, topologyUrl, topologyStatus }, requestMs, bodyMs, cacheable: !noStore(response) };
}

function insert(key: string, resource: Omit<LoadedResource, "timing">): void {
  const bytes = resource.data.byteLength;
  if (bytes > RESOURCE_CACHE_LIMIT) return;
  const old = memory.get(key);
  if (old) {
    memory.delete(key);
    cachedBytes -= old.bytes;
  }
  for (const [k, entry] of memory) {
    if (cachedBytes + bytes <= RESOURCE_CACHE_LIMIT) break;
    memory.delete(k);
    cachedBytes -= entry.bytes;
  }
  memory.set(key, { resource, bytes });
  cachedBytes += bytes;
}

function startRequest(key: string, source: SceneSource): InFlight {
  const controller = new AbortController();
  const entry: InFlight = { controller, promise: Promise.resolve(null) };
  const settle = () => {
    if (inFlight.get(key) === entry) inFlight.delete(key);
    if (!memory.has(key)) owners.delete(key);
  };
  entry.promise = fetchResource(source, controller.signal).then(
    (fetched) => {
      if (fetched?.cacheable && inFlight.get(key) === entry) insert(key, fetched.resource);
      settle();
      return fetched;
    },
    (error) => {
      settle();
      throw error;
    },
  );
  inFlight.set(key, entry);
  return entry;
}

/** Waits on a shared promise through the caller's own signal. */
function waitThrough<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (error) => {
        signal.removeEventListener("abort", onAbort);
        reject(error);
      },
    );
  });
}

/** Loads a source (null for an empty one); rejects with "AbortError" when `signal` aborts. */
export async function loadResource(source: SceneSource, signal?: AbortSignal, owner?: string): Promise<LoadedResource | null> {
  const started = performance.now();
  if (signal?.aborted) throw abortError();
  const key = resourceCacheKey(source);
  if (key === "empty") return null;
  if (owner) {
    const set = owners.get(key) ?? new Set<string>();
    set.add(owner);
    owners.set(key, set);
  }
  const hit = memory.get(key);
  if (hit) {
    memory.delete(key);
    memory.set(key, hit);
    return { ...hit.resource, timing: { cache: "memory", waitMs: performance.now() - started } };
  }
  const joined = inFlight.get(key);
  const entry = joined ?? startRequest(key, source);
  const fetched = await waitThrough(entry.promise, signal);
  if (!fetched) return null;
  const waitMs = performance.now() - started;
  if (joined) return { ...fetched.resource, timing: { cache: "shared", waitMs } };
  return { ...fetched.resource, timing: { cache: "request", waitMs, requestMs: fetched.requestMs, bodyMs: fetched.bodyMs } };
}

/** Starts loading in the background unless the source is cached or on its way; errors are swallowed. */
export function prefetchResource(source: SceneSource, owner?: string): void {
  const key = resourceCacheKey(source);
  if (key === "empty" || memory.has(key) || inFlight.has(key)) return;
  loadResource(source, undefined, owner).catch(() => {});
}

/** Forgets everything; downloads under way go on, their results are no longer cached. */
export function clearResourceCache(): void {
  memory.clear();
  inFlight.clear();
  owners.clear();
  cachedBytes = 0;
}

/** Forgets an owner; a key it was the last owner of leaves the cache and its download is aborted. */
export function releaseResourceOwner(owner: string): void {
  for (const [key, set] of [...owners]) {
    if (!set.delete(owner) || set.size > 0) continue;
    owners.delete(key);
    const hit = memory.get(key);
    if (hit) {
      memory.delete(key);
      cachedBytes -= hit.bytes;
    }
    const pending = inFlight.get(key);
    if (pending) {
      inFlight.delete(key);
      pending.controller.abort();
    }
  }
}

/** Bytes and entries held, for tests and the timing log. */
export function resourceCacheStats(): { bytes: number; entries: number; inFlight: number } {
  return { bytes: cachedBytes, entries: memory.size, inFlight: inFlight.size };
}

registerResourceReleaser(releaseResourceOwner);
