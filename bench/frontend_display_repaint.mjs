#!/usr/bin/env node
// Style and visibility changes on a large result in headless Chromium
// (WebGL2 on SwiftShader): a generated two-domain square of about 10^6
// triangles, served by the real backend as a local preview file (the
// desktop's "Test VTK" road), is opened; then each change is made from the
// display panel and timed in the page from the click to the end of the
// second animation frame after it (the repaint is drawn in the first).
//   node bench/frontend_display_repaint.mjs [triangles]     (after npm run build in frontend/; default 1000000)
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { emulatedBridgeScript, launchBrowser, startBackend, startPageServer } from "../frontend/e2e/harness.mjs";

const wanted = Number(process.argv[2] ?? 1_000_000);

/** Points, triangles, a point field "V" and the cell array "domainID" (1 left of x = 0.5, else 2), raw appended. */
function twoDomainSquare(triangleCount) {
  const n = Math.max(1, Math.round(Math.sqrt(triangleCount / 2)));
  const side = n + 1;
  const coordinates = new Float32Array(side * side * 3);
  const values = new Float32Array(side * side);
  for (let p = 0; p < side * side; p++) {
    const x = (p % side) / n;
    const y = Math.floor(p / side) / n;
    coordinates[3 * p] = x;
    coordinates[3 * p + 1] = y;
    values[p] = x * x + y;
  }
  const cells = 2 * n * n;
  const connectivity = new Int32Array(3 * cells);
  const offsets = new Int32Array(cells);
  const domains = new Int32Array(cells);
  for (let q = 0; q < n * n; q++) {
    const a = Math.floor(q / n) * side + (q % n);
    connectivity.set([a, a + 1, a + side + 1, a, a + side + 1, a + side], 6 * q);
    offsets[2 * q] = 6 * q + 3;
    offsets[2 * q + 1] = 6 * q + 6;
    domains[2 * q] = domains[2 * q + 1] = q % n < n / 2 ? 1 : 2;
  }
  const blocks = [coordinates, values, domains, connectivity, offsets];
  const starts = [];
  let at = 0;
  for (const b of blocks) {
    starts.push(at);
    at += 4 + b.byteLength;
  }
  const array = (type, name, components, k) => `<DataArray type="${type}" Name="${name}" NumberOfComponents="${components}" format="appended" offset="${starts[k]}"/>`;
  const xml =
    `<?xml version="1.0"?>\n<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian" header_type="UInt32"><PolyData>` +
    `<Piece NumberOfPoints="${side * side}" NumberOfVerts="0" NumberOfLines="0" NumberOfStrips="0" NumberOfPolys="${cells}">` +
    `<Points>${array("Float32", "Points", 3, 0)}</Points><PointData Scalars="V">${array("Float32", "V", 1, 1)}</PointData>` +
    `<CellData>${array("Int32", "domainID", 1, 2)}</CellData><Polys>${array("Int32", "connectivity", 1, 3)}${array("Int32", "offsets", 1, 4)}</Polys>` +
    `</Piece></PolyData>\n<AppendedData encoding="raw">\n_`;
  const chunks = [Buffer.from(xml, "latin1")];
  for (const b of blocks) {
    const length = Buffer.alloc(4);
    length.writeUInt32LE(b.byteLength);
    chunks.push(length, Buffer.from(b.buffer));
  }
  chunks.push(Buffer.from("\n</AppendedData></VTKFile>\n", "latin1"));
  return { bytes: Buffer.concat(chunks), cells };
}

const folder = mkdtempSync(join(tmpdir(), "kor-bench-repaint-"));
process.env.APP_LOCAL_PREVIEW_ALLOWED_ROOTS = folder;
const backend = await startBackend();
const pages = await startPageServer(backend);
const browser = await launchBrowser();
const figures = [];
let cells = 0;
try {
  const square = twoDomainSquare(wanted);
  cells = square.cells;
  const path = join(folder, "two-domains.vtp");
  writeFileSync(path, square.bytes);
  const headers = { "X-Ombrelix-Session": backend.token, "Content-Type": "application/json" };
  const project = await (await fetch(`${backend.baseUrl}/api/projects`, { method: "POST", headers, body: JSON.stringify({ name: "Repaint bench" }) })).json();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: backend.baseUrl, token: backend.token, preferences: { language: "en" } }) });
  await context.addInitScript({
    content: `(() => { const inner = window.__TAURI_INTERNALS__.invoke; window.__TAURI_INTERNALS__.invoke = (cmd, args) => cmd === "plugin:dialog|open" ? Promise.resolve(${JSON.stringify(path)}) : inner(cmd, args); })();`,
  });
  const page = await context.newPage();
  await page.goto(`${pages.origin}/projects/${project.projectId}`);
  await page.getByTestId("run-bar").waitFor({ timeout: 60_000 });
  await page.getByRole("button", { name: "More tools" }).click();
  await page.getByRole("menuitem", { name: "Test VTK" }).click();
  await page.locator('[data-testid="result-viewport"][data-state="ready"], [data-testid="result-viewport"][data-state="error"]').waitFor({ timeout: 180_000 });
  if ((await page.getByTestId("result-viewport").getAttribute("data-state")) === "error") throw new Error(await page.getByTestId("viewport-error-text").innerText());
  await page.waitForTimeout(3000);

  // One change: the click and the two frames after it, timed in the page.
  const timed = (selector) =>
    page.evaluate(async (s) => {
      const target = document.querySelector(s);
      if (!target) throw new Error(`no ${s}`);
      const started = performance.now();
      target.click();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - started;
    }, selector);
  const box = await page.getByTestId("viewport-canvas").boundingBox();
  // A pick in the model's middle (the model sits right of the docked panel) selects a domain to hide.
  await page.mouse.click(box.x + box.width * 0.62, box.y + box.height / 2);
  await page.getByTestId("display-panel-toggle").click();
  for (let round = 0; round < 3; round++) {
    for (const [label, selector] of [
      ["wireframe", '[data-representation="wireframe"]'],
      ["solid", '[data-representation="surface"]'],
      ["mesh edges", '[role="switch"][aria-label="Mesh edges"]'],
      ["mesh edges back", '[role="switch"][aria-label="Mesh edges"]'],
    ]) {
      figures.push({ label, ms: await timed(selector) });
    }
    if (await page.getByTestId("hide-picked").count()) {
      figures.push({ label: "hide a domain", ms: await timed('[data-testid="hide-picked"]') });
      figures.push({ label: "restore it", ms: await timed('[data-testid="hidden-entities"] button') });
      await page.mouse.click(box.x + box.width * 0.62, box.y + box.height / 2);
      await page.getByTestId("hide-picked").waitFor({ timeout: 60_000 });
    }
  }
  await context.close();
} finally {
  await browser.close();
  await pages.close();
  await backend.stop();
  backend.cleanup();
  rmSync(folder, { recursive: true, force: true });
}
console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
console.log(`${cells} triangles: repaint after each change (goal 33 ms, one frame at 30 frames/s)`);
const byLabel = new Map();
for (const f of figures) byLabel.set(f.label, [...(byLabel.get(f.label) ?? []), f.ms]);
for (const [label, list] of byLabel) console.log(`  ${label}: ${list.map((ms) => ms.toFixed(0)).join(", ")} ms`);
