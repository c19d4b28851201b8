#!/usr/bin/env node
// The surface raycaster on a large mesh, in Node with the front end's own
// modules (bundled on the fly by esbuild): the index of a wavy square of
// about 10^6 triangles built on a worker thread (the buffers sent and
// returned by transfer, timed from the post to the answer on the main
// thread), then picks through it on the main thread (one view ray each, the
// first 64 hits), against the exhaustive search of the fallback; then the
// viewport's hover query (the hits a query of one candidate asks for, made
// into candidates: a result position, and a mesh region on a model of two
// domains).
//   node bench/frontend_picking.mjs [triangles]     (default 1000000)
import { build } from "../frontend/node_modules/esbuild/lib/main.js";
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Worker } from "node:worker_threads";

const wanted = Number(process.argv[2] ?? 1_000_000);
const here = resolve(new URL(".", import.meta.url).pathname);
const folder = mkdtempSync(join(tmpdir(), "kor-bench-picking-"));
try {
  const outfile = join(folder, "raycaster.mjs");
  await build({
    stdin: {
      contents: `export { buildSurfaceIndex } from "./surfaceIndex"; export { SurfaceRaycaster } from "./surfaceRaycaster"; export { buildCandidates, hitBudget } from "./pickCandidates"; export { cellQueries } from "./cellQueries"; export { buildGroupIndex } from "./meshGroups";`,
      resolveDir: join(here, "../frontend/src/viewer"),
      loader: "ts",
    },
    bundle: true,
    format: "esm",
    platform: "node",
    outfile,
    logLevel: "error",
  });
  const { SurfaceRaycaster, buildCandidates, hitBudget, cellQueries, buildGroupIndex } = await import(outfile);

  const n = Math.max(1, Math.round(Math.sqrt(wanted / 2)));
  const points = new Float64Array((n + 1) * (n + 1) * 3);
  for (let j = 0, p = 0; j <= n; j++) for (let i = 0; i <= n; i++, p++) points.set([i / n, j / n, 0.05 * Math.sin((6 * i) / n) * Math.cos((4 * j) / n)], p * 3);
  const polys = new Uint32Array(n * n * 2 * 4);
  for (let j = 0, k = 0; j < n; j++) {
    for (let i = 0; i < n; i++) {
      const a = j * (n + 1) + i;
      polys.set([3, a, a + 1, a + n + 2, 3, a, a + n + 2, a + n + 1], k);
      k += 8;
    }
  }
  const triangles = 2 * n * n;
  const mesh = { points, polys, cellIdOffset: 0 };

  // The index off the main thread, as the page's worker builds it.
  const worker = new Worker(
    `import { parentPort } from "node:worker_threads";
     const { buildSurfaceIndex } = await import(${JSON.stringify(outfile)});
     parentPort.on("message", (mesh) => {
       const s = buildSurfaceIndex(mesh);
       parentPort.postMessage(s, [s.triangles.buffer, s.nodes.buffer, s.ids.buffer]);
     });`,
    { eval: true, type: "module" },
  );
  await new Promise((r) => setTimeout(r, 200));
  const builds = [];
  let snapshot = null;
  for (let run = 0; run < 3; run++) {
    const copy = { points: points.slice(), polys: polys.slice(), cellIdOffset: 0 };
    const started = performance.now();
    snapshot = await new Promise((resolveAnswer, reject) => {
      worker.once("message", resolveAnswer);
      worker.once("error", reject);
      worker.postMessage(copy, [copy.points.buffer, copy.polys.buffer]);
    });
    builds.push(performance.now() - started);
  }
  await worker.terminate();

  const tree = new SurfaceRaycaster(snapshot);
  let state = 12345;
  const random = () => ((state = (state * 1664525 + 1013904223) % 2 ** 32) / 2 ** 32);
  const rays = Array.from({ length: 2000 }, () => {
    const target = [random(), random(), 0];
    const origin = [0.5 + (random() - 0.5) * 2, 0.5 + (random() - 0.5) * 2, 3];
    return { origin, direction: [target[0] - origin[0], target[1] - origin[1], target[2] - origin[2]] };
  });
  const time = (raycaster, list) => {
    const each = [];
    let hits = 0;
    for (const ray of list) {
      const t0 = performance.now();
      hits += raycaster.intersect(ray).length > 0 ? 1 : 0;
      each.push(performance.now() - t0);
    }
    each.sort((a, b) => a - b);
    return { median: each[Math.floor(each.length / 2)], p99: each[Math.floor(each.length * 0.99)], max: each.at(-1), hits };
  };
  time(tree, rays.slice(0, 200));
  const picks = time(tree, rays);
  const fallback = new SurfaceRaycaster(mesh, false);
  const exhaustive = time(fallback, rays.slice(0, 20));

  // The hover query: the hits of one candidate's budget, made into candidates.
  const domains = new Int32Array(triangles);
  for (let c = 0; c < triangles; c++) domains[c] = (c % (2 * n)) < n ? 1 : 2;
  const table = { cellArrays: new Map([["domainID", domains]]), vertCount: 0, lineCount: 0, cellCount: triangles };
  const queries = cellQueries({ data: table, index: buildGroupIndex(table) });
  const hover = (scene, filter) => {
    const each = [];
    let found = 0;
    for (const ray of rays) {
      const t0 = performance.now();
      const hits = tree.intersect(ray, hitBudget(1));
      found += buildCandidates(hits, queries, { scene, tool: { kind: "inspect" }, filter, planar: true, cad: null, hidden: {} }, 1).length;
      each.push(performance.now() - t0);
    }
    each.sort((a, b) => a - b);
    return { median: each[Math.floor(each.length / 2)], p99: each[Math.floor(each.length * 0.99)], max: each.at(-1), found };
  };
  const resultHover = hover("result", "face");
  const regionHover = hover("mesh", "volume");

  console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
  console.log(`${triangles} triangles: index built on a worker thread in ${builds.map((b) => b.toFixed(0)).join(", ")} ms (goal 2000)`);
  console.log(`  picks through the hierarchy (${rays.length} rays, ${picks.hits} hit): median ${picks.median.toFixed(3)} ms, 99th percentile ${picks.p99.toFixed(3)} ms, max ${picks.max.toFixed(3)} ms (goal 2)`);
  console.log(`  exhaustive fallback (20 rays): median ${exhaustive.median.toFixed(1)} ms`);
  for (const [name, h] of [["result position", resultHover], ["mesh region", regionHover]]) {
    console.log(`  hover query with its candidate (${name}, ${h.found} found): median ${h.median.toFixed(3)} ms, 99th percentile ${h.p99.toFixed(3)} ms, max ${h.max.toFixed(3)} ms (goal 2)`);
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
