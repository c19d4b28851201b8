import { describe, expect, test } from "vitest";
import { sameUpTo } from "./useAiProjectContext";

describe("the assistant context's comparison", () => {
  const params = { materials: [{ id: "air" }] };
  const entries = [{ physical_tag: 1 }];
  const context = (p: unknown, e: unknown, extra: object = {}) => ({ projectId: "p", jobId: null, data: { params: p, mesh_binding: { entries: e, mode: "ready" }, ...extra } });

  test.each([
    ["a fresh context over the same document and binding", context(params, entries), true],
    ["a replaced document of equal content counts as a change", context({ materials: [{ id: "air" }] }, entries), false],
    ["a replaced binding", context(params, [...entries]), false],
    ["a new key", context(params, entries, { lastLogLines: ["x"] }), false],
    ["a key left out", { projectId: "p", jobId: null, data: { params, mesh_binding: { entries } } }, false],
  ])("%s", (_name, other, same) => {
    expect(sameUpTo(context(params, entries), other, 3)).toBe(same);
  });

  test("primitives, null and arrays against objects", () => {
    expect(sameUpTo(null, null, 3)).toBe(true);
    expect(sameUpTo(null, {}, 3)).toBe(false);
    expect(sameUpTo([], {}, 3)).toBe(false);
    expect(sameUpTo({ a: NaN }, { a: NaN }, 3)).toBe(true);
  });
});
