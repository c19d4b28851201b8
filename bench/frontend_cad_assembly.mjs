#!/usr/bin/env node
// The CAD assembly viewport on a large assembly in headless Chromium (WebGL2
// on SwiftShader): a generated view of D part definitions (a cube of 12 N²
// triangles each, six faces) placed K times on a grid, served to the page
// for the real backend's project through intercepted CAD assembly routes.
// Measured from the click on the geometry node: until the first parts are
// drawn (goal 1 s), until every part is loaded (goal 8 s), then the frames
// per second while the model is dragged round for 3 s (goal 30; the hover
// under the pointer changes per-instance attributes only).
// With OMBRELIX_CAD_BENCH_SERVED=1 the page talks to the backend through the
// page server on its own origin, which answers the CAD assembly routes itself
// over HTTP, each request on its own as a server does; by default the browser
// context's routes answer them, one after another through the test driver
// (so a 17 MB view answer holds up the small answers asked for after it).
//   node bench/frontend_cad_assembly.mjs [definitions occurrences N]   (after npm run build in frontend/)
// Default 100 definitions × 100 occurrences of 12 × 13² = 2028 triangles: 10 000 bodies, about 2 × 10^6 triangles.
import { loadavg } from "node:os";
import { emulatedBridgeScript, launchBrowser, startBackend, startPageServer } from "../frontend/e2e/harness.mjs";

const [D, K, N] = [Number(process.argv[2] ?? 100), Number(process.argv[3] ?? 100), Number(process.argv[4] ?? 13)];

function cubeBuffer(n) {
  const positions = [];
  const indices = [];
  const faceRanges = [];
  for (let f = 0; f < 6; f++) {
    const axis = f >> 1;
    const sign = f & 1 ? -1 : 1;
    const first = indices.length / 3;
    const base = positions.length / 3;
    const u = (axis + 1) % 3;
    const v = (axis + 2) % 3;
    for (let i = 0; i <= n; i++) {
      for (let j = 0; j <= n; j++) {
        const p = [0, 0, 0];
        p[axis] = sign * 0.5;
        p[u] = -0.5 + i / n;
        p[v] = -0.5 + j / n;
        positions.push(...p);
      }
    }
    for (let i = 0; i < n; i++) {
      for (let j = 0; j < n; j++) {
        const a = base + i * (n + 1) + j;
        indices.push(a, a + n + 1, a + n + 2, a, a + n + 2, a + 1);
      }
    }
    faceRanges.push({ bodyId: 1, faceId: f + 1, firstTriangle: first, triangleCount: indices.length / 3 - first });
  }
  const buffer = Buffer.alloc(8 * positions.length + 4 * indices.length);
  let at = 0;
  for (const x of positions) at = buffer.writeFloatLE(x, at);
  // Normals: the position direction is close enough for a benchmark.
  for (const x of positions) at = buffer.writeFloatLE(x, at);
  for (const x of indices) at = buffer.writeUInt32LE(x, at);
  return { buffer, positions: positions.length, indices: indices.length, faceRanges };
}

function generated(projectId) {
  const cube = cubeBuffer(N);
  const side = Math.ceil(Math.sqrt(D * K));
  const nodes = { root: { id: "root", kind: "document", name: "bench", children: [], display_ref: { occurrence_path: [], definition_id: "asm", body_id: null, face_id: null } } };
  const children = [];
  const definitions = { asm: { children, bodies: [] } };
  const displayDefinitions = {};
  for (let d = 0; d < D; d++) {
    const id = `part-${d}`;
    definitions[id] = { children: [], bodies: [{ bodyId: 1, localBounds: [-0.5, -0.5, -0.5, 0.5, 0.5, 0.5] }] };
    displayDefinitions[id] = {
      mesh: {
        uri: `meshes/${id}.bin`,
        byteLength: cube.buffer.length,
        positions: { byteOffset: 0, count: cube.positions },
        normals: { byteOffset: 4 * cube.positions, count: cube.positions },
        indices: { byteOffset: 8 * cube.positions, count: cube.indices },
        bodyRanges: [{ bodyId: 1, firstTriangle: 0, triangleCount: cube.indices / 3 }],
        faceRanges: cube.faceRanges,
      },
    };
    for (let k = 0; k < K; k++) {
      const o = `o-${d}-${k}`;
      const slot = d * K + k;
      children.push({ definitionId: id, occurrenceId: o, localMatrix3x4: [1, 0, 0, 2 * (slot % side), 0, 1, 0, 2 * Math.floor(slot / side), 0, 0, 1, 0] });
      nodes.root.children.push(o);
      const body = `${o}-b`;
      nodes[o] = { id: o, kind: "part_instance", name: o, parent_id: "root", children: [body], display_ref: { occurrence_path: [o], definition_id: id, body_id: null, face_id: null } };
      nodes[body] = { id: body, kind: "body_instance", name: "Body 1", parent_id: o, children: [], display_ref: { occurrence_path: [o], definition_id: id, body_id: 1, face_id: null } };
      for (const f of cube.faceRanges) {
        const face = `${body}-f${f.faceId}`;
        nodes[body].children.push(face);
        nodes[face] = { id: face, kind: "cad_face", name: `Face ${f.faceId}`, parent_id: body, children: [], display_ref: { occurrence_path: [o], definition_id: id, body_id: 1, face_id: f.faceId } };
      }
    }
  }
  const source = { projectId, geometryItemId: "g1", generationId: "gen-1", sourceSha256: "bench" };
  return {
    cube,
    triangles: (D * K * cube.indices) / 3,
    view: {
      view_id: "bench",
      state: { assembly: "ready", display: "ready" },
      geometry: { project_id: projectId, geometry_item_id: "g1", generation_id: "gen-1", simulation_id: "" },
      source_sha256: "bench",
      display_manifest: "cad_display.json",
      nodes,
      root_node_ids: ["root"],
    },
    assembly: { format: "ombrelix-cad-assembly-v1", assemblyArtifactId: "bench", source, rootDefinitionId: "asm", definitions },
    display: { format: "ombrelix-cad-display-v2", assemblyArtifactId: "bench", source: { generationId: "gen-1", sourceSha256: "bench" }, definitions: displayDefinitions },
    library: { version: 1, active_id: "g1", items: [{ id: "g1", name: "bench", original_name: "bench.step", source_name: "bench.step", generation: "gen-1", status: "ready", files: [] }] },
  };
}

const served = process.env.OMBRELIX_CAD_BENCH_SERVED === "1";
const backend = await startBackend();
let pages = null;
let browser = null;
let result = null;
// The CAD assembly answers: the view, the two manifests, and one buffer for every part.
let answers = null;
const answerOf = (url) => {
  const resource = url.pathname.split("/cad-assembly/resources/")[1];
  if (resource === undefined) return { body: answers.view, contentType: "application/json" };
  if (resource === "cad_assembly.json") return { body: answers.assembly, contentType: "application/json" };
  if (resource === "cad_display.json") return { body: answers.display, contentType: "application/json" };
  return { body: answers.buffer, contentType: "application/octet-stream" };
};
try {
  pages = await startPageServer(backend, {
    answer: (req, res, url) => {
      if (!served || !answers || !url.pathname.startsWith(answers.prefix)) return false;
      const { body, contentType } = answerOf(url);
      res.writeHead(200, { "Content-Type": contentType, "Content-Length": body.length, "Cache-Control": "no-store" });
      res.end(body);
      return true;
    },
  });
  browser = await launchBrowser();
  const headers = { "X-Ombrelix-Session": backend.token, "Content-Type": "application/json" };
  const { projectId } = await (await fetch(`${backend.baseUrl}/api/projects`, { method: "POST", headers, body: JSON.stringify({ name: "CAD bench" }) })).json();
  const data = generated(projectId);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: served ? pages.origin : backend.baseUrl, token: backend.token, preferences: { language: "en" } }) });
  await context.route(`**/api/projects/${projectId}/workspace`, async (route) => {
    const answer = await route.fetch();
    await route.fulfill({ response: answer, json: { ...(await answer.json()), geometry_library: data.library } });
  });
  // The answers are written once, as a server holds its files, not stringified per request.
  answers = {
    prefix: `/api/projects/${projectId}/cad-assembly`,
    ...Object.fromEntries(["view", "assembly", "display"].map((k) => [k, Buffer.from(JSON.stringify(data[k]))])),
    buffer: data.cube.buffer,
  };
  if (!served) await context.route(`**/api/projects/${projectId}/cad-assembly**`, (route) => route.fulfill(answerOf(new URL(route.request().url()))));
  const page = await context.newPage();
  await page.goto(`${pages.origin}/projects/${projectId}`);
  await page.getByTestId("project-workspace").waitFor({ timeout: 60_000 });
  await page.locator('[data-testid="startup-splash"]').waitFor({ state: "detached", timeout: 60_000 });
  const started = Date.now();
  await page.getByTestId("workflow-sidebar").getByRole("button", { name: "bench", exact: true }).click();
  await page.locator('[data-testid="cad-assembly-viewport"]:not([data-shown="0"])').waitFor({ timeout: 120_000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const firstMs = Date.now() - started;
  await page.locator(`[data-testid="cad-assembly-viewport"][data-state="ready"][data-shown="${D * K}"]`).waitFor({ timeout: 300_000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const allMs = Date.now() - started;

  const box = await page.getByTestId("cad-assembly-viewport").boundingBox();
  const cx = box.x + box.width * 0.6;
  const cy = box.y + box.height / 2;
  await page.evaluate(() => {
    window.__frames = 0;
    const tick = () => {
      window.__frames++;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  const dragStart = Date.now();
  const frames0 = await page.evaluate(() => window.__frames);
  for (let step = 1; Date.now() - dragStart < 3000; step++) await page.mouse.move(cx + 150 * Math.sin(step / 15), cy + 60 * Math.cos(step / 20));
  const fps = ((await page.evaluate(() => window.__frames)) - frames0) / ((Date.now() - dragStart) / 1000);
  await page.mouse.up();
  result = { firstMs, allMs, fps };
  await context.close();
} finally {
  await browser?.close();
  await pages?.close();
  await backend.stop();
  backend.cleanup();
}
console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
console.log(`${D * K} bodies, ${D} definitions, ${served ? "answered over HTTP" : "answered by the browser's routes"}: first parts ${result.firstMs} ms (goal 1000), all loaded ${result.allMs} ms (goal 8000), orbit ${result.fps.toFixed(1)} frames/s (goal 30)`);
