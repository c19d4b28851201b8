// The one road from the page to the backend's HTTP API: URLs, the session
// header, time-outs, typed errors and the normalisation of job views.
import { shownText } from "../authoring/checkTexts";
import { baseUrl, sessionToken } from "../bootstrap/config";

export interface Diagnostic {
  code: string;
  path?: string;
  message: string;
}

export class ApiError extends Error {
  status: number;
  detail?: string;
  diagnostics?: Diagnostic[];
  constructor(message: string, status: number, detail?: string, diagnostics?: Diagnostic[]) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.detail = detail;
    this.diagnostics = diagnostics;
  }
}

export class TimeoutError extends Error {
  constructor() {
    super("Request timeout");
    this.name = "TimeoutError";
  }
}

export class NetworkError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "NetworkError";
  }
}

export const REQUEST_CANCELLED = "Request cancelled";
export const DEFAULT_TIMEOUT_MS = 30_000;

export function apiBase(): string {
  return `${baseUrl()}/api`;
}

/** Percent-encodes one path identifier. */
export const seg = (id: string | number) => encodeURIComponent(String(id));

export function simulationsBase(projectId: string, simulationId?: string): string {
  const base = `${apiBase()}/projects/${seg(projectId)}/simulations`;
  return simulationId === undefined ? base : `${base}/${seg(simulationId)}`;
}

/** fetch with the session header when a token is configured. */
export function sessionFetch(url: string, options: RequestInit = {}): Promise<Response> {
  const token = sessionToken();
  if (!token) return fetch(url, options);
  const headers = new Headers(options.headers);
  headers.set("X-Ombrelix-Session", token);
  return fetch(url, { ...options, headers });
}

export interface TimedOptions extends RequestInit {
  /** Milliseconds; 0 disables the time-out. Default 30 s. */
  timeout?: number;
}

export async function timedFetch(url: string, options: TimedOptions = {}): Promise<Response> {
  const { timeout = DEFAULT_TIMEOUT_MS, signal: callerSignal, ...rest } = options;
  const controller = new AbortController();
  const forward = () => controller.abort();
  if (callerSignal?.aborted) controller.abort();
  else callerSignal?.addEventListener("abort", forward);
  const timer = timeout > 0 ? setTimeout(() => controller.abort(), timeout) : undefined;
  const headers = new Headers(rest.headers);
  if (!headers.has("Connection")) headers.set("Connection", "keep-alive");
  try {
    return await sessionFetch(url, { ...rest, headers, signal: controller.signal });
  } catch (error) {
    if (controller.signal.aborted) {
      if (callerSignal?.aborted) throw new Error(REQUEST_CANCELLED);
      throw new TimeoutError();
    }
    throw new NetworkError(error instanceof Error ? error.message : String(error));
  } finally {
    callerSignal?.removeEventListener("abort", forward);
    if (timer !== undefined) clearTimeout(timer);
  }
}

function pickErrorText(text: string): { message?: string; diagnostics?: Diagnostic[] } {
  if (!text) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { message: text };
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) {
    return { message: text };
  }
  const body = parsed as Record<string, unknown>;
  let message: string | undefined;
  for (const field of ["detail", "message", "error"]) {
    const value = body[field];
    if (value !== undefined && value !== null && value !== "") {
      message = typeof value === "string" ? value : JSON.stringify(value);
      break;
    }
  }
  const diagnostics = Array.isArray(body.diagnostics) ? (body.diagnostics as Diagnostic[]) : undefined;
  return { message, diagnostics };
}

export interface RequestOptions<T> extends TimedOptions {
  /** Decodes the answer's text in place of JSON.parse. */
  decode?: (text: string) => T;
}

/** timedFetch, then status handling and JSON decoding. */
export async function apiRequest<T = unknown>(url: string, { decode, ...options }: RequestOptions<T> = {}): Promise<T> {
  const controller = new AbortController();
  const callerSignal = options.signal;
  const forward = () => controller.abort();
  if (callerSignal?.aborted) controller.abort();
  else callerSignal?.addEventListener("abort", forward);
  try {
    const response = await timedFetch(url, { ...options, signal: controller.signal });
    if (response.status < 200 || response.status > 299) {
      let text: string;
      try {
        text = await response.text();
      } catch {
        text = "Request failed";
      }
      const { message, diagnostics } = pickErrorText(text);
      throw new ApiError(message ?? `HTTP ${response.status}`, response.status, message, diagnostics);
    }
    return decode ? decode(await response.text()) : ((await response.json()) as T);
  } finally {
    callerSignal?.removeEventListener("abort", forward);
  }
}

/** JSON body helpers: with or without a content type. */
export function jsonBody(method: string, body: unknown, withContentType = true): RequestInit {
  return {
    method,
    body: JSON.stringify(body),
    headers: withContentType ? { "Content-Type": "application/json" } : undefined,
  };
}

/** The text that views show for a failed operation, in the interface language (a backend's text as it came). */
export function errorText(error: unknown): string {
  if (error instanceof ApiError) return error.detail || error.message;
  if (error instanceof TimeoutError) return shownText("请求超时");
  if (error instanceof NetworkError) return shownText("网络错误，请检查连接");
  if (error instanceof Error) return shownText(error.message);
  return shownText("发生未知错误");
}

/**
 * The error's message, then one line per diagnostic. A message that already
 * quotes a diagnostic ("… failed: <code> at <path>: <text>") is cut before it,
 * so that the listed lines do not repeat it.
 */
export function errorWithDiagnostics(error: unknown): string {
  const message = error instanceof Error ? error.message : errorText(error);
  const diagnostics = error instanceof ApiError ? (error.diagnostics ?? []) : [];
  const quoted = diagnostics.map((d) => (d?.code ? message.indexOf(String(d.code)) : -1)).filter((i) => i > 0);
  const headline = quoted.length ? message.slice(0, Math.min(...quoted)).replace(/[\s:;,]+$/, "") : message;
  const lines = [headline || message];
  for (const d of diagnostics) {
    lines.push(`• ${d.code}${d.path ? ` @ ${d.path}` : ""}: ${d.message}`);
  }
  return lines.join("\n");
}

export function isCancelled(error: unknown): boolean {
  return error instanceof Error && error.message === REQUEST_CANCELLED;
}

/** Resource URLs that the backend writes from its own root, made absolute. */
export function absoluteApiUrl(url: string): string {
  if (typeof url !== "string" || !url.startsWith("/api/")) return url;
  const base = baseUrl();
  return base ? base + url : url;
}

export interface ResourceRecord {
  kind?: string;
  url: string;
  render_url?: string;
  label?: string;
  role?: string;
  artifact_id?: string;
  [field: string]: unknown;
}

export function normalizeResource<T extends ResourceRecord | undefined | null>(resource: T): T {
  if (!resource || typeof resource !== "object") return resource;
  const out: ResourceRecord = { ...resource };
  if (out.kind === "streamline") out.kind = "streamlines";
  if (typeof out.url === "string") out.url = absoluteApiUrl(out.url);
  if (typeof out.render_url === "string") out.render_url = absoluteApiUrl(out.render_url);
  return out as T;
}

// Job views are owned by the backend; only the fields normalised here are typed.
type Json = Record<string, any>;

function normalizeRevision(revision: Json | undefined | null): Json | null {
  if (!revision) return null;
  return {
    ...revision,
    evaluation_specs: revision.evaluation_specs ?? [],
    values: (revision.values ?? []).map((v: Json) => ({ ...v, resource: normalizeResource(v.resource) })),
    views: (revision.views ?? []).map(normalizeResource),
    artifacts: (revision.artifacts ?? []).map(normalizeResource),
  };
}

function normalizeResultSet(set: Json): Json {
  const out: Json = {
    ...set,
    domain_ids: set.domain_ids ?? [],
    globals: set.globals ?? [],
    analysis_capabilities: set.analysis_capabilities ?? [],
  };
  if (set.scope_catalog) {
    out.scope_catalog = { ...set.scope_catalog, selections: set.scope_catalog.selections ?? [] };
  }
  if (Array.isArray(set.supports)) {
    out.supports = set.supports.map((s: Json) => ({ ...s, resource: normalizeResource(s.resource) }));
  }
  if (set.canonical) out.canonical = normalizeResource(set.canonical);
  if (set.material_mesh) out.material_mesh = normalizeResource(set.material_mesh);
  if (Array.isArray(set.series)) {
    out.series = set.series.map((entry: Json) => {
      if (entry.kind === "global_values") {
        const g: Json = { ...entry, frames: [] };
        if (entry.value_resource) g.value_resource = normalizeResource(entry.value_resource);
        return g;
      }
      return {
        ...entry,
        values: [],
        frames: (entry.frames ?? []).map((f: Json) => ({ ...f, resource: normalizeResource(f.resource) })),
      };
    });
  }
  return out;
}

export function normalizeJobView(view: Json): Json {
  const out: Json = { ...view };
  if (Array.isArray(view.operations)) {
    out.operations = view.operations.map((op: Json) => ({
      ...op,
      attempts: (op.attempts ?? []).map((attempt: Json) => ({
        ...attempt,
        facts: attempt.facts ?? [],
        artifacts: (attempt.artifacts ?? []).map(normalizeResource),
      })),
    }));
  }
  out.active_result_set = view.active_result_set ? normalizeResultSet(view.active_result_set) : null;
  if (view.derivation) {
    out.derivation = {
      ...view.derivation,
      active_revision: normalizeRevision(view.derivation.active_revision),
      latest_revision: normalizeRevision(view.derivation.latest_revision),
    };
  }
  return out;
}

/** The solver log of a job view's last solve attempt, or null. */
export function solverLogArtifact(view: Json | null | undefined): ResourceRecord | null {
  const solves = (view?.operations ?? []).filter((op: Json) => op.kind === "SOLVE");
  const attempts = solves.length ? (solves[solves.length - 1].attempts ?? []) : [];
  const attempt = attempts.length ? attempts[attempts.length - 1] : undefined;
  return (attempt?.artifacts ?? []).find((a: Json) => a.role === "log/solver.log") ?? null;
}

export async function readTextResource(url: string, label: string, signal?: AbortSignal): Promise<string> {
  const response = await sessionFetch(url, { signal });
  if (!response.ok) throw new Error(`Unable to read ${label}: HTTP ${response.status}`);
  return response.text();
}

/** True for a local file path the user typed (not a web address or an API path). */
export function isLocalFilePath(text: string): boolean {
  if (typeof text !== "string") return false;
  const path = text.trim();
  if (!path) return false;
  if (path.toLowerCase().includes("local-preview?")) return false;
  if (/^https?:\/\//i.test(path)) return false;
  if (path.startsWith("\\\\")) return true;
  if (/^[A-Za-z]:[\\/]/.test(path)) return true;
  if (path.startsWith("/")) return !path.startsWith("/local-preview") && !path.startsWith("/api/");
  return false;
}

export function localPreviewUrl(path: string, options: { vtp?: boolean; loadVersion?: string | number } = {}): string {
  const trimmed = path.trim();
  let url = `${apiBase()}/local-preview?path=${encodeURIComponent(trimmed)}`;
  if (options.vtp && /\.(vtu|vtk)$/i.test(trimmed)) url += "&format=vtp";
  if (options.loadVersion !== undefined && options.loadVersion !== null && options.loadVersion !== "") {
    url += `&load=${options.loadVersion}`;
  }
  return url;
}
