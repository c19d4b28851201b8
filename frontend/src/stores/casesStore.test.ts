import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { CasesStore, filterCases, formatPackageSize, normalizeCase } from "./casesStore";

const fetchMock = vi.fn();

beforeEach(() => vi.stubGlobal("fetch", fetchMock));
afterEach(() => {
  fetchMock.mockReset();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
const path = (call: unknown[]) => new URL(String(call[0]), "http://x").pathname;
const calls = (route: string) => fetchMock.mock.calls.filter((c) => path(c) === route && (c[1]?.method ?? "GET") === "GET").length;

describe("case texts and filters", () => {
  test.each([
    [null, "—"],
    [0, "1 KB"],
    [300, "1 KB"],
    [524_288, "512 KB"],
    [1024 * 1024 - 1, "1024 KB"],
    [1024 * 1024, "1.0 MB"],
    [3_500_000, "3.3 MB"],
  ])("a package of %s bytes shows %s", (bytes, shown) => {
    expect(formatPackageSize(bytes)).toBe(shown);
  });

  const cases = [
    normalizeCase({ case_id: "a", name: "PM Motor", description: "Cogging torque", category: "magnetic", difficulty: "beginner" }),
    normalizeCase({ case_id: "b", name: "Busbar", description: "Joule heating", category: "thermal", difficulty: "advanced", tags: ["Copper", "DC"] }),
    normalizeCase({ case_id: "c", name: "Transformer", description: "", category: "magnetic", difficulty: "advanced", tags: "bad" }),
  ];

  test.each([
    ["all", "all", "", ["a", "b", "c"]],
    ["magnetic", "all", "", ["a", "c"]],
    ["magnetic", "advanced", "", ["c"]],
    ["all", "all", "  motor ", ["a"]], // a case without tags still matches by name
    ["all", "all", "copper", ["b"]], // by a tag, case-insensitive
    ["all", "all", "heating", ["b"]], // by the description
    ["thermal", "beginner", "", []],
  ])("category %s, difficulty %s, search %j", (category, difficulty, search, ids) => {
    expect(filterCases(cases, category, difficulty, search).map((c) => c.case_id)).toEqual(ids);
  });

  test("tags that are missing or not a list become an empty list", () => {
    expect(cases[0].tags).toEqual([]);
    expect(cases[2].tags).toEqual([]);
  });
});

describe("catalog polling", () => {
  /** Routes answered by the given functions; anything else fails. */
  function serve(routes: Record<string, (init?: RequestInit) => Response | Promise<Response>>) {
    fetchMock.mockImplementation(async (url: string, init?: RequestInit) => {
      const route = `${init?.method ?? "GET"} ${new URL(url, "http://x").pathname}`;
      const answer = routes[route];
      if (!answer) throw new TypeError(`unexpected ${route}`);
      return answer(init);
    });
  }

  test("polls while refreshing, stops and reloads the cases when ready", async () => {
    vi.useFakeTimers();
    const states = ["refreshing", "refreshing", "refreshing", "ready"];
    let listed = 0;
    serve({
      "GET /api/cases": () => json(listed++ === 0 ? [] : [{ case_id: "x", name: "X", category: "magnetic" }]),
      "GET /api/cases/status": () => json({ exists: false, root: "", catalog: { state: states.shift() ?? "ready" } }),
      "POST /api/cases/catalog/refresh": () => json({}, 202),
    });
    const store = new CasesStore();
    await store.loadCases();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(store.caseStatus?.catalog?.state).toBe("ready");
    expect(store.cases.map((c) => c.case_id)).toEqual(["x"]);
    const reads = calls("/api/cases/status");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(calls("/api/cases/status")).toBe(reads);
    store.dispose();
  });

  test("a status that reports error stops polling and shows the error", async () => {
    vi.useFakeTimers();
    serve({
      "GET /api/cases": () => json([]),
      "GET /api/cases/status": () => json({ exists: false, root: "", catalog: { state: "error", error: "signature invalid" } }),
      "POST /api/cases/catalog/refresh": () => json({}, 202),
    });
    const store = new CasesStore();
    await store.loadCases();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(store.caseStatus?.catalog).toEqual({ state: "error", error: "signature invalid" });
    expect(calls("/api/cases/status")).toBe(2); // the load's read and the poll's one
    store.dispose();
  });

  test("a failing status route stops after 10 failures in a row and shows the error", async () => {
    vi.useFakeTimers();
    let status = 0;
    serve({
      "GET /api/cases": () => json([]),
      "GET /api/cases/status": () => (status++ === 0 ? json({ exists: false, root: "", catalog: { state: "refreshing" } }) : json({ error: "catalog store unavailable" }, 500)),
    });
    const store = new CasesStore();
    await store.loadCases();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls("/api/cases/status")).toBe(1 + 10);
    expect(store.caseStatus?.catalog).toEqual({ state: "error", error: "catalog store unavailable" });
    expect(store.catalogPollTimer).toBeNull();

    // Retry asks again and polls anew.
    status = 0;
    fetchMock.mockClear();
    serve({
      "GET /api/cases": () => json([]),
      "GET /api/cases/status": () => json({ exists: false, root: "", catalog: { state: status++ < 1 ? "refreshing" : "ready" } }),
      "POST /api/cases/catalog/refresh": () => json({}, 202),
    });
    await store.refreshCatalog();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(store.caseStatus?.catalog?.state).toBe("ready");
    store.dispose();
  });

  test("disposing the store stops the polling", async () => {
    vi.useFakeTimers();
    serve({
      "GET /api/cases": () => json([]),
      "GET /api/cases/status": () => json({ exists: false, root: "", catalog: { state: "refreshing" } }),
    });
    const store = new CasesStore();
    await store.loadCases();
    await vi.advanceTimersByTimeAsync(2_500);
    store.dispose();
    const reads = calls("/api/cases/status");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(calls("/api/cases/status")).toBe(reads);
  });

  test("a local library is not refreshed; a failed creation keeps the error", async () => {
    serve({
      "GET /api/cases": () => json([{ case_id: "a", name: "A" }]),
      "GET /api/cases/status": () => json({ exists: true, root: "/cases" }),
      "POST /api/cases/a/projects": () => json({ error: "case package unavailable" }, 503),
    });
    const store = new CasesStore();
    await store.loadCases();
    expect(store.caseStatus).toEqual({ exists: true, root: "/cases" });
    expect(fetchMock.mock.calls.some((c) => path(c) === "/api/cases/catalog/refresh")).toBe(false);
    expect(await store.createFromCase("a", "Mine")).toBeNull();
    expect(store.error).toBe("case package unavailable");
    expect(store.creatingCaseId).toBeNull();
    store.dispose();
  });
});
