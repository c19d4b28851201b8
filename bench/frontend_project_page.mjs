#!/usr/bin/env node
// Time to an interactive project page in headless Chromium against the real
// backend: a project of 10 simulations (each imported from the capacitor
// mesh, outside the timing) is opened by its address N times; measured from
// navigation until the workflow steps of the active simulation are shown.
//   node bench/frontend_project_page.mjs [N]     (after npm run build in frontend/)
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { emulatedBridgeScript, launchBrowser, startBackend, startPageServer, waitFor } from "../frontend/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 10);
const SIMULATIONS = 10;
const mesh = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../backend/app/tests/data/meshes/capacitor.prbmsh"));
const backend = await startBackend();
const pages = await startPageServer(backend);
const browser = await launchBrowser();
const samples = [];
try {
  const headers = { "X-Ombrelix-Session": backend.token };
  const created = await (await fetch(`${backend.baseUrl}/api/projects`, { method: "POST", headers: { ...headers, "Content-Type": "application/json" }, body: JSON.stringify({ name: "Bench" }) })).json();
  const projectId = created.projectId ?? created.project_id;
  for (let i = 1; i <= SIMULATIONS; i++) {
    const form = new FormData();
    for (const [k, v] of Object.entries({ name: `plates ${i}`, problem_type: "es", dimension: "2" })) form.append(k, v);
    form.append("file", new Blob([mesh]), "capacitor.prbmsh");
    const answer = await fetch(`${backend.baseUrl}/api/projects/${projectId}/simulations/import`, { method: "POST", headers, body: form });
    if (answer.status !== 201) throw new Error(`import ${i}: HTTP ${answer.status}`);
  }
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: backend.baseUrl, token: backend.token }) });
    const page = await context.newPage();
    await page.goto(`${pages.origin}/projects/${projectId}`);
    await page.getByTestId("workflow-steps").waitFor({ timeout: 60_000 });
    samples.push(await waitFor("the navigation timing", () => page.evaluate(() => performance.now())));
    if ((await page.getByTestId("simulation-name").count()) !== SIMULATIONS) throw new Error("not every simulation is listed");
    await context.close();
  }
} finally {
  await browser.close();
  await pages.close();
  await backend.stop();
  backend.cleanup();
}
const sorted = [...samples].sort((a, b) => a - b);
console.log(`${runs} openings of a project of ${SIMULATIONS} simulations, load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
console.log(`workflow steps shown: median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms, max ${sorted[sorted.length - 1].toFixed(0)} ms (goal 1000 ms)`);
