#!/usr/bin/env node
// Time to open the material library dialog of 500 built-in materials in
// headless Chromium against the real backend: from the click on the
// overview's library button until both groups list every entry and the
// first entry's details are shown, N times.
//   node bench/frontend_material_library.mjs [N]     (after npm run build in frontend/)
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { emulatedBridgeScript, launchBrowser, startBackend, startPageServer } from "../frontend/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 10);
const ENTRIES = 500;
const library = mkdtempSync(join(tmpdir(), "ombrelix-bench-materials-"));
mkdirSync(library, { recursive: true });
for (let i = 0; i < ENTRIES; i++) {
  const id = `m${String(i).padStart(3, "0")}`;
  writeFileSync(join(library, `${id}.json`), JSON.stringify({ name: `Material ${i}`, sigma: i, mu_r: 1, eps_r: 1, _meta: { category: i % 2 ? "conductor" : "insulator" } }));
}
process.env.APP_MATERIALS_LIBRARY_DIR = library;
const mesh = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../backend/app/tests/data/meshes/capacitor.prbmsh"));
const backend = await startBackend();
const pages = await startPageServer(backend);
const browser = await launchBrowser();
const samples = [];
try {
  const headers = { "X-Ombrelix-Session": backend.token };
  const created = await (await fetch(`${backend.baseUrl}/api/projects`, { method: "POST", headers: { ...headers, "Content-Type": "application/json" }, body: JSON.stringify({ name: "Bench" }) })).json();
  const projectId = created.projectId ?? created.project_id;
  const form = new FormData();
  for (const [k, v] of Object.entries({ name: "plates", problem_type: "es", dimension: "2" })) form.append(k, v);
  form.append("file", new Blob([mesh]), "capacitor.prbmsh");
  const answer = await fetch(`${backend.baseUrl}/api/projects/${projectId}/simulations/import`, { method: "POST", headers, body: form });
  if (answer.status !== 201) throw new Error(`import: HTTP ${answer.status}`);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: backend.baseUrl, token: backend.token, preferences: { language: "en" } }) });
  const page = await context.newPage();
  await page.goto(`${pages.origin}/projects/${projectId}`);
  await page.getByTestId("workflow-step-materials").click({ timeout: 60_000 });
  await page.getByTestId("material-library-open").waitFor({ timeout: 60_000 });
  for (let i = 0; i < runs; i++) {
    const started = await page.evaluate(() => performance.now());
    await page.getByTestId("material-library-open").click();
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="material-library"] input[type="checkbox"]').length === n && !!document.querySelector('[data-testid="material-library-preview"]'), ENTRIES, { timeout: 60_000 });
    samples.push((await page.evaluate(() => performance.now())) - started);
    await page.getByRole("button", { name: "Close", exact: true }).first().click();
    await page.getByTestId("material-library").waitFor({ state: "detached" });
  }
  await context.close();
} finally {
  await browser.close();
  await pages.close();
  await backend.stop();
  backend.cleanup();
  rmSync(library, { recursive: true, force: true });
}
const sorted = [...samples].sort((a, b) => a - b);
console.log(`${runs} openings of a library of ${ENTRIES} materials, load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
console.log(`every entry and the first details shown: median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms, max ${sorted[sorted.length - 1].toFixed(0)} ms (goal 300 ms)`);
