#!/usr/bin/env node
// A scope pick of 1 000 faces in headless Chromium against the real
// backend: the capacitor mesh imported, its mesh binding answered with 1 000
// more boundary regions (intercepted), one Dirichlet plate being edited; each
// run picks every boundary with the scope editor's "Select all" and measures
// from the click until the first animation frame that shows the member list
// holding every member (goal: that very frame, within 16.7 ms), then clears
// the scope, N times.
//   node bench/frontend_scope_pick.mjs [N]     (after npm run build in frontend/)
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { emulatedBridgeScript, launchBrowser, startBackend, startPageServer } from "../frontend/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 10);
const FACES = 1000;
const mesh = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../backend/app/tests/data/meshes/capacitor.prbmsh"));
const backend = await startBackend();
const pages = await startPageServer(backend);
const browser = await launchBrowser();
const samples = [];
let frames = 0;
let expected = 0;
try {
  const headers = { "X-Ombrelix-Session": backend.token };
  const call = async (path, init = {}) => {
    const json = init.body && !(init.body instanceof FormData);
    const res = await fetch(`${backend.baseUrl}/api${path}`, { ...init, headers: { ...headers, ...(json ? { "Content-Type": "application/json" } : {}) } });
    if (!res.ok) throw new Error(`${init.method ?? "GET"} ${path}: HTTP ${res.status} ${await res.text()}`);
    return res.json();
  };
  const { projectId } = await call("/projects", { method: "POST", body: JSON.stringify({ name: "Scope bench" }) });
  const form = new FormData();
  for (const [k, v] of Object.entries({ name: "plates", problem_type: "es", dimension: "2" })) form.append(k, v);
  form.append("file", new Blob([mesh]), "capacitor.prbmsh");
  const sim = (await call(`/projects/${projectId}/simulations/import`, { method: "POST", body: form })).simulation_id;
  const state = await call(`/projects/${projectId}/simulations/${sim}/authoring`);
  const generation = state.mesh.active;
  const params = {
    schema_version: 2,
    mode: "mesh_bound",
    model: { dimension: 2, problem_type: "es", unit: "mm" },
    solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
    parameters: [],
    materials: [{ id: "air", name: "Air", properties: { eps_r: 1 } }],
    assignments: {
      materials: [{ id: "m-air", name: "Air", material_id: "air", scope: { kind: "all" }, domain_flags: {} }],
      boundaries: [{ id: "b-plate", name: "Plate", feature: "Dirichlet", scope: { kind: "direct", mesh_generation_id: generation, members: [] }, properties: { v_type: "scalar const", value: 0 } }],
      sources: [],
      ports: [],
      circuits: [],
      motions: [],
      initial_values: [],
    },
  };
  await call(`/projects/${projectId}/simulations/${sim}/authoring`, {
    method: "PUT",
    body: JSON.stringify({ expected_authoring_version: state.simulation.authoring_version, params, result_control: { schema_version: 2, requests: [] } }),
  });

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: backend.baseUrl, token: backend.token, preferences: { language: "en" } }) });
  // The binding of the imported mesh with 1 000 more boundary regions.
  await context.route(`**/api/projects/${projectId}/simulations/${sim}/meshes/*/binding`, async (route) => {
    const answer = await route.fetch();
    const binding = await answer.json();
    const extra = Array.from({ length: FACES }, (_, i) => ({ entity_level: "boundary", physical_tag: 1000 + i, solver_tag: 1000 + i, source_tag: 1000 + i }));
    binding.entries = [...binding.entries, ...extra];
    expected = new Set(binding.entries.filter((e) => e.entity_level === "boundary").map((e) => e.physical_tag)).size;
    await route.fulfill({ response: answer, json: binding });
  });
  const page = await context.newPage();
  await page.goto(`${pages.origin}/projects/${projectId}`);
  await page.getByTestId("project-workspace").waitFor({ timeout: 60_000 });
  await page.locator('[data-testid="startup-splash"]').waitFor({ state: "detached", timeout: 60_000 });
  await page.getByTestId("workflow-step-physics").click({ timeout: 60_000 });
  await page.getByTestId("tree-node-assignment-b-plate").click({ timeout: 60_000 });
  const field = page.getByTestId("scope-field-scope");
  await field.getByTestId("scope-edit-button").click({ timeout: 60_000 });
  await field.locator('[data-testid="scope-editor"][data-active="true"]').waitFor({ timeout: 60_000 });
  for (let i = 0; i < runs; i++) {
    const sample = await page.evaluate(async (count) => {
      const editor = document.querySelector('[data-testid="scope-field-scope"] [data-testid="scope-editor"]');
      const button = [...editor.querySelectorAll("button")].find((b) => b.textContent === "Select all");
      const started = performance.now();
      button.click();
      let frame = 0;
      for (;;) {
        await new Promise((r) => requestAnimationFrame(r));
        frame += 1;
        // The list renders the rows in view; it must hold every member and show its first rows.
        const list = editor.querySelector('[data-testid="scope-members"]');
        if (list?.getAttribute("data-count") === String(count) && list.querySelector('li[aria-posinset="1"]')) return { ms: performance.now() - started, frame };
        if (frame > 600) throw new Error("the member list never showed every face");
      }
    }, expected);
    samples.push(sample.ms);
    frames = Math.max(frames, sample.frame);
    await field.getByRole("button", { name: "Clear scope", exact: true }).click();
    await field.getByTestId("scope-empty").waitFor({ timeout: 60_000 });
  }
  await context.close();
} finally {
  await browser.close();
  await pages.close();
  await backend.stop();
  backend.cleanup();
}
const sorted = [...samples].sort((a, b) => a - b);
console.log(`${runs} picks of ${expected} boundary faces into one scope, load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
console.log(`click to the frame showing every member: median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms, at most ${frames} frame(s) (goal: the first frame, 16.7 ms)`);
