import { describe, expect, it, vi } from "vitest";

describe("surface raycaster worker", () => {
  it("answers a mesh with the index, handing its three buffers over", async () => {
    const listeners: ((event: { data: unknown }) => void)[] = [];
    const posted: { message: { triangles: Float64Array; nodes: Float64Array; ids: Uint32Array }; transfer: Transferable[] }[] = [];
    vi.stubGlobal("self", {
      addEventListener: (_: string, listener: (event: { data: unknown }) => void) => listeners.push(listener),
      postMessage: (message: never, transfer: Transferable[]) => posted.push({ message, transfer }),
    });
    await import("./surfaceRaycaster.worker");
    vi.unstubAllGlobals();
    const mesh = { points: Float64Array.from([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0]), polys: Uint32Array.from([4, 0, 1, 2, 3]), cellIdOffset: 3 };
    listeners[0]({ data: mesh });
    listeners[0]({ data: mesh });
    expect(posted).toHaveLength(2);
    const { message, transfer } = posted[0];
    expect(Array.from(message.triangles.filter((_, i) => i % 10 === 0))).toEqual([3, 3]);
    expect(message.nodes.length).toBe(10);
    expect(transfer).toEqual([message.triangles.buffer, message.nodes.buffer, message.ids.buffer]);
    expect(posted[1].message).toEqual(message);
  });
});
