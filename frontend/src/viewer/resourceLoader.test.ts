import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  RESOURCE_CACHE_LIMIT,
  clearResourceCache,
  loadResource,
  prefetchResource,
  releaseResourceOwner,
  resolveResourceUrl,
  resourceCacheKey,
  resourceCacheStats,
  type SceneSource,
} from "./resourceLoader";

const MiB = 1024 * 1024;

interface Served {
  status?: number;
  bytes?: number;
  headers?: Record<string, string>;
  body?: string;
}

/** A fetch stand-in: answers by URL, counts requests, can hold answers until released. */
function fakeServer(routes: Record<string, Served>) {
  const requests: string[] = [];
  const gates: (() => void)[] = [];
  let held = false;
  const fetchMock = vi.fn(async (url: string, init?: RequestInit) => {
    requests.push(url);
    if (held) {
      await new Promise<void>((resolve, reject) => {
        gates.push(resolve);
        init?.signal?.addEventListener("abort", () => {
          const e = new Error("aborted");
          e.name = "AbortError";
          reject(e);
        });
      });
    }
    const route = routes[url.split("?")[0]] ?? { status: 404, body: "not found" };
    const status = route.status ?? 200;
    const data = new Uint8Array(route.bytes ?? 4);
    return {
      ok: status >= 200 && status < 300,
      status,
      headers: new Headers(route.headers ?? {}),
      arrayBuffer: async () => data.buffer,
      text: async () => route.body ?? "",
      json: async () => JSON.parse(route.body ?? "null"),
    } as unknown as Response;
  });
  return {
    fetchMock,
    requests,
    hold() {
      held = true;
    },
    release() {
      held = false;
      for (const g of gates.splice(0)) g();
    },
  };
}

const job = (url: string, extra: Partial<SceneSource> = {}): SceneSource => ({ kind: "job_result", mode: "scalar_result", url, jobId: "j1", resourceVersion: "v1", artifactId: "a1", ...extra });
const mesh = (url: string): SceneSource => ({ kind: "project_mesh", mode: "mesh_preview", url });

let server: ReturnType<typeof fakeServer>;
function serve(routes: Record<string, Served>) {
  server = fakeServer(routes);
  vi.stubGlobal("fetch", server.fetchMock);
}

beforeEach(() => clearResourceCache());
afterEach(() => vi.unstubAllGlobals());

describe("cache keys and side-file addresses", () => {
  test.each([
    [{ kind: "empty" } as SceneSource, "empty"],
    [job("/r.vtp"), "job_result:j1:v1:a1:/r.vtp"],
    [job("/r.vtp", { jobId: null, resourceVersion: undefined, artifactId: "" }), "job_result:no-job:no-version:no-hash:/r.vtp"],
    [mesh("/m.vtp"), "project_mesh:/m.vtp"],
  ])("%o -> %s", (source, key) => expect(resourceCacheKey(source)).toBe(key));

  test.each([
    ["/api/projects/p/files/mesh/a.vtp", "https://x/y.json", "https://x/y.json"],
    ["/api/projects/p/files/mesh/a.vtp", "/abs.json", "/abs.json"],
    ["/api/projects/p/files/mesh/a.vtp?v=2", "info dir/a b.json", "/api/projects/p/files/mesh/info%20dir/a%20b.json"],
    ["/api/files/gen1/deep/a.vtp", "side.json", "/api/files/gen1/side.json"],
    ["/api/artifacts/abc/representations/vtp", "side.json", null],
  ])("%s + %s", (base, relative, expected) => expect(resolveResourceUrl(base, relative)).toBe(expected));
});

describe("loadResource", () => {
  test("concurrent callers share one download; the next load comes from memory without a request", async () => {
    serve({ "/r.vtp": { bytes: 10 } });
    server.hold();
    const first = loadResource(job("/r.vtp"), undefined, "p1");
    const second = loadResource(job("/r.vtp"), undefined, "p1");
    server.release();
    const [a, b] = await Promise.all([first, second]);
    expect(server.requests).toEqual(["/r.vtp"]);
    expect(a?.timing.cache).toBe("request");
    expect(a?.timing.requestMs).toBeTypeOf("number");
    expect(b?.timing.cache).toBe("shared");
    expect(b?.timing.requestMs).toBeUndefined();
    expect(b?.data).toBe(a?.data);
    const third = await loadResource(job("/r.vtp"));
    expect(third?.timing.cache).toBe("memory");
    expect(third?.data).toBe(a?.data);
    expect(server.requests).toHaveLength(1);
  });

  test("an empty source loads nothing", async () => {
    serve({});
    expect(await loadResource({ kind: "empty" })).toBeNull();
    expect(server.requests).toEqual([]);
  });

  test("aborting one waiter rejects it alone; the other still receives the data", async () => {
    serve({ "/r.vtp": { bytes: 8 } });
    server.hold();
    const controller = new AbortController();
    const aborted = loadResource(job("/r.vtp"), controller.signal);
    const kept = loadResource(job("/r.vtp"));
    controller.abort();
    await expect(aborted).rejects.toMatchObject({ name: "AbortError" });
    server.release();
    expect((await kept)?.data.byteLength).toBe(8);
    expect(server.requests).toHaveLength(1);
    const already = new AbortController();
    already.abort();
    await expect(loadResource(job("/r.vtp"), already.signal)).rejects.toMatchObject({ name: "AbortError" });
  });

  test("a failed answer rejects with the status, the address and the backend's text", async () => {
    serve({ "/bad.vtp": { status: 503, body: JSON.stringify({ detail: "post-processing tool unavailable" }) } });
    await expect(loadResource(job("/bad.vtp"))).rejects.toThrow("HTTP 503 (/bad.vtp): post-processing tool unavailable");
    expect(resourceCacheStats().entries).toBe(0);
  });

  test("no-store answers are returned but not cached", async () => {
    serve({ "/live.vtp": { headers: { "Cache-Control": "no-cache, No-Store" } } });
    await loadResource(job("/live.vtp"));
    await loadResource(job("/live.vtp"));
    expect(server.requests).toHaveLength(2);
  });

  test("least recently used entries go until the new one fits in 512 MiB; a larger one is never cached", async () => {
    serve({ "/a": { bytes: 200 * MiB }, "/b": { bytes: 200 * MiB }, "/c": { bytes: 100 * MiB }, "/d": { bytes: 100 * MiB }, "/huge": { bytes: 600 * MiB } });
    await loadResource(job("/a"));
    await loadResource(job("/b"));
    await loadResource(job("/c"));
    await loadResource(job("/a")); // a is now the most recently used
    await loadResource(job("/d")); // 600 + 100 > 512: b goes first
    expect(resourceCacheStats().bytes).toBe(400 * MiB);
    expect(resourceCacheStats().bytes).toBeLessThanOrEqual(RESOURCE_CACHE_LIMIT);
    server.requests.length = 0;
    await loadResource(job("/a"));
    await loadResource(job("/c"));
    await loadResource(job("/d"));
    expect(server.requests).toEqual([]);
    await loadResource(job("/b"));
    expect(server.requests).toEqual(["/b"]);

    const huge = await loadResource(job("/huge"));
    expect(huge?.data.byteLength).toBe(600 * MiB);
    expect(resourceCacheStats().bytes).toBeLessThanOrEqual(RESOURCE_CACHE_LIMIT);
    await loadResource(job("/huge"));
    expect(server.requests.filter((u) => u === "/huge")).toHaveLength(2);
  });

  test("releasing the last owner of a download aborts it and drops cached entries", async () => {
    serve({ "/slow.vtp": {}, "/kept.vtp": {}, "/shared.vtp": {} });
    await loadResource(job("/kept.vtp"), undefined, "p1");
    await loadResource(job("/shared.vtp"), undefined, "p1");
    await loadResource(job("/shared.vtp"), undefined, "p2");
    server.hold();
    const slow = loadResource(job("/slow.vtp"), undefined, "p1");
    releaseResourceOwner("p1");
    await expect(slow).rejects.toMatchObject({ name: "AbortError" });
    expect(resourceCacheStats().inFlight).toBe(0);
    server.release();
    server.requests.length = 0;
    await loadResource(job("/shared.vtp"));
    expect(server.requests).toEqual([]);
    await loadResource(job("/kept.vtp"));
    expect(server.requests).toEqual(["/kept.vtp"]);
  });

  test("side files: fetched for other sources, never for job results or project meshes", async () => {
    serve({
      "/api/projects/p/files/x/a.vtp": { headers: { "X-Mesh-Info-Url": "a.json" } },
      "/api/projects/p/files/x/a.json": { body: '{"cells":3}' },
      "/r.vtp": { headers: { "X-Mesh-Info-Url": "/side.json" } },
    });
    const other = await loadResource({ kind: "overlay" as never, url: "/api/projects/p/files/x/a.vtp" });
    expect(other?.topologyStatus).toBe("loaded");
    expect(other?.topology).toEqual({ cells: 3 });
    const meshed = await loadResource(mesh("/api/projects/p/files/x/a.vtp"));
    expect(meshed?.topologyStatus).toBe("missing");
    expect(meshed?.topologyUrl).toBe("/api/projects/p/files/x/a.json");
    const result = await loadResource(job("/r.vtp"));
    expect(result?.topologyStatus).toBe("missing");
    expect(server.requests.filter((u) => u.endsWith(".json"))).toEqual(["/api/projects/p/files/x/a.json"]);
  });

  test("prefetch starts one download, swallows errors, and skips cached keys", async () => {
    serve({ "/r.vtp": {} });
    prefetchResource(job("/r.vtp"));
    prefetchResource(job("/r.vtp"));
    expect((await loadResource(job("/r.vtp")))?.timing.cache).toBe("shared");
    prefetchResource(job("/r.vtp"));
    prefetchResource(job("/missing.vtp"));
    await new Promise((r) => setTimeout(r, 0));
    expect(server.requests).toEqual(["/r.vtp", "/missing.vtp"]);
  });
});
