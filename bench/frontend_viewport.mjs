#!/usr/bin/env node
// The result viewport on a large result in headless Chromium (WebGL2 on
// SwiftShader): a generated .vtp of about 10^6 triangles with a cell field,
// served by the real backend as a local preview file (the desktop's "Test VTK"
// road, the file dialog answered by the emulated shell), is opened; measured
// from the menu click until the viewport shows the data and the next frame
// is drawn, then the frames per second while the model is dragged round for
// 3 s (the page's animation frames).
//   node bench/frontend_viewport.mjs [cells ...]     (after npm run build in frontend/)
// Default cell counts: 1000000 250000 62500.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { emulatedBridgeScript, launchBrowser, startBackend, startPageServer } from "../frontend/e2e/harness.mjs";

const counts = process.argv.slice(2).map(Number).filter((n) => n > 0);
if (counts.length === 0) counts.push(1_000_000, 250_000, 62_500);

/** A square of n x n quads cut into 2 n^2 triangles, raw appended binary, with a cell field "E" (3 components) and a point field "V". */
function generatedVtp(cells) {
  const n = Math.max(1, Math.round(Math.sqrt(cells / 2)));
  const points = new Float32Array((n + 1) * (n + 1) * 3);
  const potential = new Float32Array((n + 1) * (n + 1));
  for (let j = 0, p = 0; j <= n; j++) {
    for (let i = 0; i <= n; i++, p++) {
      points.set([i / n, j / n, 0.05 * Math.sin((6 * i) / n) * Math.cos((4 * j) / n)], p * 3);
      potential[p] = Math.sin((3 * i) / n) + j / n;
    }
  }
  const triangles = 2 * n * n;
  const connectivity = new Int32Array(triangles * 3);
  const offsets = new Int32Array(triangles);
  const field = new Float32Array(triangles * 3);
  let t = 0;
  for (let j = 0; j < n; j++) {
    for (let i = 0; i < n; i++) {
      const a = j * (n + 1) + i;
      for (const tri of [
        [a, a + 1, a + n + 2],
        [a, a + n + 2, a + n + 1],
      ]) {
        connectivity.set(tri, t * 3);
        offsets[t] = (t + 1) * 3;
        field.set([Math.cos((5 * i) / n), Math.sin((7 * j) / n), 0.2], t * 3);
        t++;
      }
    }
  }
  const arrays = [
    ["Points", points, "Float32", 3, null],
    ["PointData", potential, "Float32", 1, "V"],
    ["CellData", field, "Float32", 3, "E"],
    ["connectivity", connectivity, "Int32", 1, "connectivity"],
    ["offsets", offsets, "Int32", 1, "offsets"],
  ];
  let offset = 0;
  const tags = arrays.map(([, data, type, components, name]) => {
    const tag = `<DataArray type="${type}"${name ? ` Name="${name}"` : ""} NumberOfComponents="${components}" format="appended" offset="${offset}"/>`;
    offset += 4 + data.byteLength;
    return tag;
  });
  const head =
    `<?xml version="1.0"?>\n<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian" header_type="UInt32">\n<PolyData>\n` +
    `<Piece NumberOfPoints="${(n + 1) * (n + 1)}" NumberOfVerts="0" NumberOfLines="0" NumberOfStrips="0" NumberOfPolys="${triangles}">\n` +
    `<Points>${tags[0]}</Points>\n<PointData Scalars="V">${tags[1]}</PointData>\n<CellData>${tags[2]}</CellData>\n<Polys>${tags[3]}${tags[4]}</Polys>\n` +
    `</Piece>\n</PolyData>\n<AppendedData encoding="raw">\n_`;
  const parts = [Buffer.from(head, "latin1")];
  for (const [, data] of arrays) {
    const size = Buffer.alloc(4);
    size.writeUInt32LE(data.byteLength);
    parts.push(size, Buffer.from(data.buffer, data.byteOffset, data.byteLength));
  }
  parts.push(Buffer.from("\n</AppendedData>\n</VTKFile>\n", "latin1"));
  return { bytes: Buffer.concat(parts), triangles };
}

const folder = mkdtempSync(join(tmpdir(), "kor-bench-viewport-"));
process.env.APP_LOCAL_PREVIEW_ALLOWED_ROOTS = folder;
const backend = await startBackend();
let pages = null;
let browser = null;
const results = [];
try {
  // The page's port is shared: a run that cannot have it still stops its backend.
  pages = await startPageServer(backend);
  browser = await launchBrowser();
  const headers = { "X-Ombrelix-Session": backend.token, "Content-Type": "application/json" };
  const created = await (await fetch(`${backend.baseUrl}/api/projects`, { method: "POST", headers, body: JSON.stringify({ name: "Viewport bench" }) })).json();
  for (const wanted of counts) {
    const { bytes, triangles } = generatedVtp(wanted);
    const path = join(folder, `result-${triangles}.vtp`);
    writeFileSync(path, bytes);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: backend.baseUrl, token: backend.token, preferences: { language: "en" } }) });
    // The shell's file dialog answers with the generated file.
    await context.addInitScript({
      content: `(() => { const inner = window.__TAURI_INTERNALS__.invoke; window.__TAURI_INTERNALS__.invoke = (cmd, args) => cmd === "plugin:dialog|open" ? Promise.resolve(${JSON.stringify(path)}) : inner(cmd, args); })();`,
    });
    const page = await context.newPage();
    const timings = [];
    page.on("console", async (m) => {
      if (m.text().startsWith("[result-display-timing]")) timings.push(JSON.stringify(await m.args()[1]?.jsonValue()));
    });
    await page.goto(`${pages.origin}/projects/${created.projectId}`);
    await page.getByTestId("run-bar").waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "More tools" }).click();
    const started = Date.now();
    await page.getByRole("menuitem", { name: "Test VTK" }).click();
    await page.locator('[data-testid="result-viewport"][data-state="ready"], [data-testid="result-viewport"][data-state="error"]').waitFor({ timeout: 120_000 });
    // The frame after the state change has been drawn (and read back by the compositor).
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const firstFrameMs = Date.now() - started;
    if ((await page.getByTestId("result-viewport").getAttribute("data-state")) === "error") throw new Error(await page.getByTestId("viewport-error-text").innerText());

    // Rotation: the model dragged round with the left button; frames counted in the page.
    const box = await page.getByTestId("viewport-canvas").boundingBox();
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    await page.evaluate(() => {
      window.__frames = 0;
      const tick = () => {
        window.__frames++;
        window.__frameLoop = requestAnimationFrame(tick);
      };
      window.__frameLoop = requestAnimationFrame(tick);
    });
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    const dragStart = Date.now();
    const frames0 = await page.evaluate(() => window.__frames);
    let step = 0;
    while (Date.now() - dragStart < 3000) {
      step++;
      await page.mouse.move(cx + 150 * Math.sin(step / 15), cy + 60 * Math.cos(step / 20));
    }
    const frames = (await page.evaluate(() => window.__frames)) - frames0;
    const seconds = (Date.now() - dragStart) / 1000;
    await page.mouse.up();
    results.push({ triangles, megabytes: bytes.byteLength / 1e6, firstFrameMs, fps: frames / seconds, timing: timings.at(-1) ?? "" });
    await context.close();
    rmSync(path, { force: true });
  }
} finally {
  await browser?.close();
  await pages?.close();
  await backend.stop();
  backend.cleanup();
  rmSync(folder, { recursive: true, force: true });
}
console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
for (const r of results) {
  console.log(`${r.triangles} triangles (${r.megabytes.toFixed(1)} MB): first frame ${r.firstFrameMs} ms (goal 4000), rotation ${r.fps.toFixed(1)} frames/s (goal 30)`);
  if (r.timing) console.log(`  ${r.timing}`);
}
