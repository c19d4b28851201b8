// @vitest-environment node
import { relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { importCircles, importGraph, readSources } from "./importCircles.mjs";

const names = (groups) => groups.map((g) => g.map((p) => p.split("/").pop()));

describe("import circles", () => {
  it("finds each circle once, type-only and dynamic imports included, and nothing in a chain", () => {
    const sources = [
      { path: "/x/a.ts", text: 'import { b } from "./b";' },
      { path: "/x/b.ts", text: 'import type { C } from "./sub/c";' },
      { path: "/x/sub/c.ts", text: 'export { a } from "../a";\nimport x from "react";' },
      { path: "/x/d.tsx", text: 'const e = () => import("./e");' },
      { path: "/x/e.ts", text: 'import { d } from "./d.tsx";' },
      { path: "/x/f.ts", text: 'import { a } from "./a";\nimport { g } from "./g";' },
      { path: "/x/g.ts", text: "export const g = 1;" },
      { path: "/x/self.ts", text: 'import { s } from "./self";' },
    ];
    expect(names(importCircles(importGraph(sources))).sort()).toEqual([["a.ts", "b.ts", "c.ts"], ["d.tsx", "e.ts"], ["self.ts"]]);
  });

  it("finds none among the front end's sources", () => {
    const src = fileURLToPath(new URL("../src", import.meta.url));
    const circles = importCircles(importGraph(readSources(src))).map((g) => g.map((p) => relative(src, p)));
    expect(circles).toEqual([]);
  });
});
