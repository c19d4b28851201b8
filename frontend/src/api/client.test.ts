import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setAppConfig } from "../bootstrap/config";
import {
  absoluteApiUrl,
  apiBase,
  ApiError,
  apiRequest,
  errorText,
  errorWithDiagnostics,
  isLocalFilePath,
  localPreviewUrl,
  NetworkError,
  normalizeJobView,
  solverLogArtifact,
  TimeoutError,
} from "./client";

const fetchMock = vi.fn();

beforeEach(() => {
  vi.stubGlobal("fetch", fetchMock);
  setAppConfig(undefined);
});

afterEach(() => {
  fetchMock.mockReset();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** A fetch that never answers but rejects like the browser when aborted. */
function hangingFetch() {
  fetchMock.mockImplementation(
    (_url: string, init: RequestInit) =>
      new Promise((_resolve, reject) => {
        if (init.signal?.aborted) reject(new DOMException("aborted", "AbortError"));
        init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      }),
  );
}

describe("apiRequest errors", () => {
  test.each([
    ["detail wins over error", 400, JSON.stringify({ detail: "bad detail", error: "bad" }), "bad detail"],
    ["message", 409, JSON.stringify({ message: "conflict here" }), "conflict here"],
    ["error only", 501, JSON.stringify({ error: "not available in this build" }), "not available in this build"],
    ["non-JSON body", 502, "Bad Gateway", "Bad Gateway"],
    ["empty body", 500, "", "HTTP 500"],
    ["JSON without text fields", 404, JSON.stringify({ code: "X" }), "HTTP 404"],
  ])("%s", async (_name, status, body, message) => {
    fetchMock.mockResolvedValue(new Response(body, { status }));
    const error: any = await apiRequest("/api/x").catch((e: any) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error.message).toBe(message);
    expect(error.status).toBe(status);
    expect(errorText(error)).toBe(message);
  });

  test("diagnostics are kept and listed", async () => {
    const diagnostics = [{ code: "E1", path: "params.a", message: "bad a" }, { code: "E2", message: "bad b" }];
    fetchMock.mockResolvedValue(new Response(JSON.stringify({ error: "invalid", diagnostics }), { status: 400 }));
    const error: any = await apiRequest("/api/x").catch((e: any) => e);
    expect(error.diagnostics).toEqual(diagnostics);
    expect(errorWithDiagnostics(error)).toBe("invalid\n• E1 @ params.a: bad a\n• E2: bad b");
  });

  test.each([
    // The backend's message quotes the first diagnostic: it is listed once.
    ["compile project revision: solver input validation failed: scope.x at a.b: tag 99 unknown", [{ code: "scope.x", path: "a.b", message: "tag 99 unknown" }], "compile project revision: solver input validation failed\n• scope.x @ a.b: tag 99 unknown"],
    ["failed: E2 at p: two; E1 at q: one", [{ code: "E1", path: "q", message: "one" }, { code: "E2", path: "p", message: "two" }], "failed\n• E1 @ q: one\n• E2 @ p: two"],
    // A message that is only the diagnostic, or does not quote it, stays whole.
    ["E1 at q: one", [{ code: "E1", path: "q", message: "one" }], "E1 at q: one\n• E1 @ q: one"],
    ["refused", [{ code: "E1", message: "one" }], "refused\n• E1: one"],
  ])("errorWithDiagnostics(%j)", (message, diagnostics, expected) => {
    expect(errorWithDiagnostics(new ApiError(message, 400, message, diagnostics as never))).toBe(expected);
  });

  test("a 2xx answer is decoded; a 2xx non-JSON body fails", async () => {
    fetchMock.mockResolvedValueOnce(new Response(JSON.stringify({ ok: true }), { status: 200 }));
    await expect(apiRequest("/api/x")).resolves.toEqual({ ok: true });
    fetchMock.mockResolvedValueOnce(new Response("no json", { status: 200 }));
    await expect(apiRequest("/api/x")).rejects.toThrow(SyntaxError);
  });

  test("a transport failure is a NetworkError", async () => {
    fetchMock.mockRejectedValue(new TypeError("Failed to fetch"));
    const error: any = await apiRequest("/api/x").catch((e: any) => e);
    expect(error).toBeInstanceOf(NetworkError);
    expect(errorText(error)).toBe("网络错误，请检查连接");
  });

  test("the time-out fires a TimeoutError; time-out 0 never does", async () => {
    vi.useFakeTimers();
    hangingFetch();
    const timed = apiRequest("/api/x", { timeout: 1000 }).catch((e: any) => e);
    await vi.advanceTimersByTimeAsync(1000);
    const error = await timed;
    expect(error).toBeInstanceOf(TimeoutError);
    expect(errorText(error)).toBe("请求超时");

    let settled = false;
    const untimed = apiRequest("/api/x", { timeout: 0 }).finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(settled).toBe(false);
    untimed.catch(() => {});
  });

  test("a signal aborted before sending gives 'Request cancelled' and no TimeoutError", async () => {
    hangingFetch();
    const controller = new AbortController();
    controller.abort();
    const error: any = await apiRequest("/api/x", { signal: controller.signal, timeout: 10 }).catch((e: any) => e);
    expect(error).not.toBeInstanceOf(TimeoutError);
    expect(error.message).toBe("Request cancelled");
  });

  test("the session header is sent only with a non-blank token", async () => {
    fetchMock.mockImplementation(async () => new Response("{}", { status: 200 }));
    setAppConfig({ baseUrl: "http://127.0.0.1:5100/", sessionToken: "  " });
    await apiRequest(`${apiBase()}/health`);
    expect(fetchMock.mock.calls[0][0]).toBe("http://127.0.0.1:5100/api/health");
    expect(new Headers(fetchMock.mock.calls[0][1].headers).has("X-Ombrelix-Session")).toBe(false);
    setAppConfig({ baseUrl: "http://127.0.0.1:5100", sessionToken: " abc " });
    await apiRequest(`${apiBase()}/projects`);
    const headers = new Headers(fetchMock.mock.calls[1][1].headers);
    expect(headers.get("X-Ombrelix-Session")).toBe("abc");
    expect(headers.get("Connection")).toBe("keep-alive");
  });
});

describe("URLs", () => {
  test("apiBase and absoluteApiUrl follow the configured base URL", () => {
    expect(apiBase()).toBe("/api");
    expect(absoluteApiUrl("/api/artifacts/a")).toBe("/api/artifacts/a");
    setAppConfig({ baseUrl: "http://127.0.0.1:7000/", sessionToken: "" });
    expect(apiBase()).toBe("http://127.0.0.1:7000/api");
    expect(absoluteApiUrl("/api/artifacts/a")).toBe("http://127.0.0.1:7000/api/artifacts/a");
    expect(absoluteApiUrl("https://example.org/api/x")).toBe("https://example.org/api/x");
    expect(absoluteApiUrl("/other/x")).toBe("/other/x");
  });

  test.each([
    ["C:/models/motor.vtu", true],
    ["D:\\models\\motor.vtu", true],
    ["\\\\server\\share\\a.vtk", true],
    ["/home/user/a.vtk", true],
    ["  /home/user/a.vtk  ", true],
    ["/api/artifacts/1", false],
    ["/local-preview?path=x", false],
    ["http://127.0.0.1:5100/api/local-preview?path=x", false],
    ["https://example.org/a.vtk", false],
    ["relative/a.vtk", false],
    ["   ", false],
    ["", false],
  ])("isLocalFilePath(%j) = %s", (path, expected) => {
    expect(isLocalFilePath(path)).toBe(expected);
  });

  test("localPreviewUrl encodes the path and adds the format and load version", () => {
    expect(localPreviewUrl(" /tmp/a b.VTK ", { vtp: true, loadVersion: 3 })).toBe("/api/local-preview?path=%2Ftmp%2Fa%20b.VTK&format=vtp&load=3");
    expect(localPreviewUrl("/tmp/a.vtp", { vtp: true })).toBe("/api/local-preview?path=%2Ftmp%2Fa.vtp");
    expect(localPreviewUrl("/tmp/a.vtu")).toBe("/api/local-preview?path=%2Ftmp%2Fa.vtu");
  });
});

describe("normalizeJobView", () => {
  test("a view without a result set gets null and empty defaults", () => {
    const view = normalizeJobView({ job_id: "j", operations: [{ kind: "SOLVE", attempts: [{}] }] });
    expect(view.active_result_set).toBeNull();
    expect(view.operations[0].attempts[0]).toEqual({ facts: [], artifacts: [] });
  });

  test("resources are normalised throughout the result set and derivation", () => {
    setAppConfig({ baseUrl: "http://127.0.0.1:7000", sessionToken: "" });
    const view = normalizeJobView({
      operations: [{ kind: "SOLVE", attempts: [{ artifacts: [{ kind: "streamline", url: "/api/artifacts/1", role: "log/solver.log" }] }] }],
      active_result_set: {
        scope_catalog: {},
        supports: [{ resource: { kind: "mesh", url: "/api/a/2" } }],
        canonical: { kind: "field", url: "/api/a/3", render_url: "/api/a/3/render" },
        series: [
          { kind: "global_values", frames: [{ resource: { url: "/api/x" } }], value_resource: { url: "/api/a/4" } },
          { kind: "field", values: [1, 2], frames: [{ resource: { url: "/api/a/5" } }] },
        ],
      },
      derivation: { active_revision: { views: [{ url: "/api/a/6" }] } },
    });
    const set = view.active_result_set;
    expect(set.globals).toEqual([]);
    expect(set.domain_ids).toEqual([]);
    expect(set.analysis_capabilities).toEqual([]);
    expect(set.scope_catalog.selections).toEqual([]);
    expect(set.supports[0].resource.url).toBe("http://127.0.0.1:7000/api/a/2");
    expect(set.canonical.render_url).toBe("http://127.0.0.1:7000/api/a/3/render");
    expect(set.series[0].frames).toEqual([]);
    expect(set.series[0].value_resource.url).toBe("http://127.0.0.1:7000/api/a/4");
    expect(set.series[1].values).toEqual([]);
    expect(set.series[1].frames[0].resource.url).toBe("http://127.0.0.1:7000/api/a/5");
    expect(view.operations[0].attempts[0].artifacts[0].kind).toBe("streamlines");
    expect(view.derivation.active_revision.evaluation_specs).toEqual([]);
    expect(view.derivation.active_revision.views[0].url).toBe("http://127.0.0.1:7000/api/a/6");
    expect(view.derivation.latest_revision).toBeNull();
    expect(solverLogArtifact(view)?.url).toBe("http://127.0.0.1:7000/api/artifacts/1");
    expect(solverLogArtifact({ operations: [] })).toBeNull();
  });
});
