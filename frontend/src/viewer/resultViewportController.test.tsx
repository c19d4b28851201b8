// The controller's loading road with a stand-in viewport handle (no WebGL in
// the test environment): a refused resource shows the backend's text and
// retries; a loaded one reaches the handle; no source clears the scene.
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ProjectDetailStore } from "../stores/projectDetailStore";
import { clearResourceCache } from "./resourceLoader";
import { useResultViewportController } from "./ResultViewport";
import type { ViewportHandle } from "./viewportHandle";

function fakeHandle() {
  const handle: ViewportHandle & { loads: string[]; scalarLayer: (boolean | undefined)[]; clears: number } = {
    containerRef: () => {},
    isReady: true,
    dataVersion: 0,
    renderError: null,
    adapter: null,
    loads: [],
    scalarLayer: [],
    clears: 0,
    loadData(resource, options) {
      handle.loads.push(resource.source.url ?? "");
      handle.scalarLayer.push(options.showScalarField);
    },
    clearData() {
      handle.clears++;
    },
    updateSource() {},
    resetCamera() {},
    captureImage: () => null,
    retryRendering() {},
  };
  return handle;
}

function resultStore(url: string): ProjectDetailStore {
  const store = new ProjectDetailStore("p1");
  const view = { active_result_set: { canonical: { resource_id: "set:canonical", render_url: url, artifact_id: "a1", version: "v1" }, series: [] } };
  act(() => {
    store.jobs.jobs = [{ job_id: "j1", status: "DONE" }];
    store.jobs.jobViews.set("j1", view);
    store.jobs.activeResultJobId = "j1";
    store.viewport.viewportMode = "scalar_result";
  });
  return store;
}

beforeEach(() => clearResourceCache());
afterEach(() => vi.unstubAllGlobals());

describe("result viewport controller", () => {
  test("a refused representation: the canvas error with the backend's text; retry loads it", async () => {
    let answer = { status: 503, body: JSON.stringify({ detail: "preview conversion unavailable" }) };
    const fetchMock = vi.fn(async () => ({
      ok: answer.status === 200,
      status: answer.status,
      headers: new Headers(),
      text: async () => answer.body,
      arrayBuffer: async () => new TextEncoder().encode(answer.body).buffer,
    }));
    vi.stubGlobal("fetch", fetchMock);
    const store = resultStore("/api/artifacts/a1/representations/vtp?identity=x");
    const handle = fakeHandle();
    const { result } = renderHook(() => useResultViewportController(store, handle));
    await waitFor(() => expect(result.current.error).toBe("HTTP 503 (/api/artifacts/a1/representations/vtp?identity=x): preview conversion unavailable"));
    expect(handle.loads).toEqual([]);
    expect(handle.clears).toBeGreaterThan(0);
    expect(result.current.legend).toBeNull();

    answer = { status: 200, body: "<VTKFile/>" };
    act(() => result.current.retry());
    await waitFor(() => expect(handle.loads).toEqual(["/api/artifacts/a1/representations/vtp?identity=x"]));
    expect(result.current.error).toBeNull();
    expect(result.current.loading).toBe(false);
    // A scalar result is shown coloured (the field layer is switched on with the load).
    expect(handle.scalarLayer).toEqual([true]);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  test("without a shown result the scene is cleared and nothing is requested", async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    const store = new ProjectDetailStore("p1");
    const handle = fakeHandle();
    const { result } = renderHook(() => useResultViewportController(store, handle));
    await waitFor(() => expect(handle.clears).toBe(1));
    expect(result.current.source.kind).toBe("empty");
    expect(result.current.transport).toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
