import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { setAppConfig } from "../bootstrap/config";
import { getJobView, listProjectJobViews, listSimulationJobViews } from "./routes";

// The job view lists that the workspace polls are read so that the browser
// revalidates the copy it holds (a 304 of the backend reuses it); the one
// job view and other reads keep the default cache.
const fetchMock = vi.fn();

beforeEach(() => {
  vi.stubGlobal("fetch", fetchMock);
  setAppConfig(undefined);
  fetchMock.mockImplementation(async (url: string) => {
    const view = { job: { id: "j1" }, status: "DONE", operations: [] };
    return new Response(JSON.stringify(url.endsWith("/view") ? view : [view]), { status: 200 });
  });
});

afterEach(() => {
  fetchMock.mockReset();
  vi.unstubAllGlobals();
});

test.each([
  ["the simulation's list", () => listSimulationJobViews("p1", "sim-1"), "/api/projects/p1/simulations/sim-1/job-views", "no-cache"],
  ["the project's list", () => listProjectJobViews("p1"), "/api/projects/p1/job-views", "no-cache"],
  ["one job view", () => getJobView("j1").then((v) => [v]), "/api/jobs/j1/view", undefined],
])("%s is read with the cache mode it polls with", async (_name, read, path, cache) => {
  const views = await read();
  expect(views.map((v) => [v.job.id, v.status])).toEqual([["j1", "DONE"]]);
  expect(fetchMock).toHaveBeenCalledTimes(1);
  const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
  expect([url.endsWith(path), init.method, init.cache]).toEqual([true, "GET", cache]);
});
