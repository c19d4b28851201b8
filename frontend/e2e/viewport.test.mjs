// The result viewport in headless Chromium (WebGL2 on SwiftShader) against
// the real backend with the real runnex and post-processing tool: a solved
// capacitor's published |E| is drawn, its legend and colours checked, the
// image exported; a refused resource shows the backend's text and a retry.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, test } from "node:test";
import { decodePng, emulatedBridgeScript, frontendDir, openPage, screenshotPath, solverArgs, suiteResources, waitFor } from "./harness.mjs";

const LONG = { timeout: 60_000 };
const CAPACITOR_MESH = resolve(frontendDir, "../backend/app/tests/data/meshes/capacitor.prbmsh");
const BACKGROUND = [243, 244, 245];
// The Turbo map at the middle of its range: a uniform |E| of 5000 V/m maps to
// the centre of the guarded range [4999.5, 5000.5].
const TURBO_MIDDLE = [62, 230, 160];
const env = suiteResources({ backendArgs: solverArgs() });

async function api(path, init = {}) {
  const headers = { "X-Ombrelix-Session": env.backend.token, ...(init.body && !(init.body instanceof FormData) ? { "Content-Type": "application/json" } : {}), ...(init.headers ?? {}) };
  const res = await fetch(`${env.backend.baseUrl}/api${path}`, { ...init, headers });
  const text = await res.text();
  const body = text ? JSON.parse(text) : null;
  if (!res.ok) throw new Error(`${init.method ?? "GET"} ${path}: HTTP ${res.status} ${text}`);
  return body;
}

/** The capacitor solved through the backend: 0 V and 10 V on plates 2 mm apart, one |E| request. */
async function solvedCapacitor() {
  const project = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Plates" }) });
  const projectId = project.projectId;
  const form = new FormData();
  form.set("name", "plates");
  form.set("problem_type", "es");
  form.set("dimension", "2");
  form.set("file", new Blob([readFileSync(CAPACITOR_MESH)]), "capacitor.prbmsh");
  const simulation = await api(`/projects/${projectId}/simulations/import`, { method: "POST", body: form });
  const sim = simulation.simulation_id;
  const authoring = await api(`/projects/${projectId}/simulations/${sim}/authoring`);
  const generation = authoring.mesh.active;
  const plate = (id, tag, value) => ({
    id,
    name: id,
    feature: "Dirichlet",
    scope: { kind: "direct", mesh_generation_id: generation, members: [{ region_tag: tag }] },
    properties: { v_type: "scalar const", value },
  });
  const params = {
    schema_version: 2,
    mode: "mesh_bound",
    model: { dimension: 2, problem_type: "es", unit: "mm" },
    solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
    parameters: [],
    materials: [{ id: "air", name: "Air", properties: { eps_r: 1 } }],
    assignments: {
      materials: [{ id: "m-air", name: "Gap", material_id: "air", scope: { kind: "all" }, domain_flags: {} }],
      boundaries: [plate("b-bottom", 1, 0), plate("b-top", 3, 10)],
      sources: [],
      ports: [],
      circuits: [],
      motions: [],
      initial_values: [],
    },
  };
  const resultControl = { schema_version: 2, requests: [{ id: "r-e", name: "E field", kind: "field", quantity: "Mag_E", target: { kind: "all_domains" }, sampling: { kind: "static" } }] };
  const saved = await api(`/projects/${projectId}/simulations/${sim}/authoring`, {
    method: "PUT",
    body: JSON.stringify({ expected_authoring_version: simulation.authoring_version, params, result_control: resultControl }),
  });
  const run = await api(`/projects/${projectId}/simulations/${sim}/runs`, {
    method: "POST",
    body: JSON.stringify({ expectedAuthoringVersion: saved.authoring_version, authoredSnapshot: { params, result_control: resultControl } }),
  });
  const jobId = run.jobId;
  assert.ok(jobId, `run answer without a job id: ${JSON.stringify(run)}`);
  const view = await waitFor(
    "the capacitor's job to finish",
    async () => {
      const v = await api(`/jobs/${jobId}/view`);
      if (v.status === "FAILED" || v.status === "CANCELED") throw new Error(`job ${v.status}: ${JSON.stringify(v.job)}`);
      return v.status === "DONE" ? v : null;
    },
    120_000,
  );
  return { projectId, jobId, view };
}

function pictureStats({ width, height, data }) {
  let differing = 0;
  let sum = 0;
  let sumSq = 0;
  const n = width * height;
  for (let i = 0; i < n; i++) {
    const [r, g, b] = [data[i * 4], data[i * 4 + 1], data[i * 4 + 2]];
    if (Math.abs(r - BACKGROUND[0]) + Math.abs(g - BACKGROUND[1]) + Math.abs(b - BACKGROUND[2]) > 12) differing++;
    const lum = 0.299 * r + 0.587 * g + 0.114 * b;
    sum += lum;
    sumSq += lum * lum;
  }
  const mean = sum / n;
  return { differingFraction: differing / n, variance: sumSq / n - mean * mean };
}

/** The most frequent colour of a small window around a point (a mesh edge line may cross the exact pixel). */
function colourNear({ width, data }, x, y, half = 4) {
  const counts = new Map();
  for (let dy = -half; dy <= half; dy++) {
    for (let dx = -half; dx <= half; dx++) {
      const i = ((y + dy) * width + (x + dx)) * 4;
      const key = `${data[i]},${data[i + 1]},${data[i + 2]}`;
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  return [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(",").map(Number);
}

function pngSize(bytes) {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  assert.deepEqual([...bytes.subarray(0, 8)], signature, "a PNG signature");
  assert.equal(bytes.subarray(12, 16).toString("latin1"), "IHDR");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

/** Waits for the result viewport to show data; on failure the page and its console go into the error. */
async function viewportReady(page, consoleLines, shotName) {
  try {
    await page.locator('[data-testid="result-viewport"][data-state="ready"]').waitFor(LONG);
  } catch (error) {
    await page.screenshot({ path: screenshotPath(shotName) });
    const state = await page.evaluate(() => document.body.innerText.slice(0, 2000));
    throw new Error(`${error.message}\nviewport: ${state}\n${consoleLines.join("\n")}`);
  }
}

async function openProject(projectId) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
  const { page, consoleLines } = await openPage(context);
  await page.goto(`${env.pages.origin}/projects/${projectId}`);
  await page.getByTestId("project-workspace").waitFor(LONG);
  return { context, page, consoleLines };
}

describe("result viewport against the real backend", () => {
  test("a solved capacitor: the |E| picture, its legend and colour, the exported image", async () => {
    const { projectId, jobId, view } = await solvedCapacitor();
    assert.ok(view.active_result_set?.canonical?.render_url, "the published result names its representation");
    const { context, page, consoleLines } = await openProject(projectId);

    // Before a result is chosen, the viewport shows no picture as a result.
    assert.equal(await page.locator('[data-testid="result-viewport"][data-state="ready"][data-source="job_result"]').count(), 0);
    await page.getByTestId("workflow-step-run-results").click();
    await page.getByTestId(`tree-node-job-${jobId}`).click();
    await viewportReady(page, consoleLines, "viewport-1-failed");
    // The job's properties panel docks over the viewport's left side; collapsed, the model is refitted to the whole canvas.
    await page.screenshot({ path: screenshotPath("viewport-1-with-panel") });
    await page.getByRole("button", { name: "Collapse panel" }).click();
    await page.getByTestId("color-legend").waitFor(LONG);
    assert.equal(await page.getByTestId("legend-unit").innerText(), "V/m");
    // A uniform field: the range 5000 to 5000, drawn as its one colour and value.
    const legend = page.getByTestId("color-legend");
    assert.deepEqual([await legend.getAttribute("data-min"), await legend.getAttribute("data-max")], ["5000", "5000"]);
    assert.equal(await page.getByTestId("legend-value").innerText(), "5000");
    assert.equal(await page.getByTestId("legend-field").innerText(), "|E|");

    // The picture: wait for a frame that is not blank, then check it.
    const canvas = page.getByTestId("viewport-canvas");
    let last = null;
    const shot = await waitFor("a rendered picture", async () => {
      const decoded = await decodePng(page, await canvas.screenshot());
      last = pictureStats(decoded);
      return last.differingFraction > 0.2 ? decoded : null;
    }).catch(async (error) => {
      await page.screenshot({ path: screenshotPath("viewport-1-blank") });
      throw new Error(`${error.message}: ${JSON.stringify(last)}\n${consoleLines.join("\n")}`);
    });
    await canvas.screenshot({ path: screenshotPath("viewport-1-capacitor-E") });
    await page.screenshot({ path: screenshotPath("viewport-1-capacitor-page") });
    const stats = pictureStats(shot);
    assert.ok(stats.differingFraction > 0.2, `only ${(stats.differingFraction * 100).toFixed(1)} % of the canvas differs from the background`);
    assert.ok(stats.variance > 50, `pixel variance ${stats.variance.toFixed(1)}`);
    const middle = colourNear(shot, Math.floor(shot.width / 2), Math.floor(shot.height / 2));
    for (let c = 0; c < 3; c++) assert.ok(Math.abs(middle[c] - TURBO_MIDDLE[c]) <= 10, `middle pixel ${middle} against the map's ${TURBO_MIDDLE}`);

    // Export image from the viewport menu: kor-render.png, a PNG of the canvas size.
    const size = await page.evaluate(() => {
      const c = document.querySelector('[data-testid="viewport-canvas"] canvas');
      return { width: c.width, height: c.height };
    });
    await canvas.click({ button: "right", position: { x: Math.round(size.width / 2), y: 30 } });
    const download = page.waitForEvent("download");
    await page.getByRole("menuitem", { name: "Export image" }).click();
    const file = await download;
    assert.equal(file.suggestedFilename(), "kor-render.png");
    const bytes = readFileSync(await file.path());
    assert.deepEqual(pngSize(bytes), size);
    const exported = await decodePng(page, bytes);
    assert.ok(pictureStats(exported).differingFraction > 0.2, "the exported image shows the picture");
    await page.locator('[data-testid="viewport-notice"][data-tone="success"]', { hasText: "Image exported" }).waitFor(LONG);

    // A left drag turns the camera: the flat model seen face on becomes narrower.
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 12; step++) await page.mouse.move(box.x + box.width / 2 + step * 20, box.y + box.height / 2);
    await page.mouse.up();
    let turned = null;
    await waitFor("the turned picture", async () => {
      turned = pictureStats(await decodePng(page, await canvas.screenshot()));
      return turned.differingFraction < stats.differingFraction * 0.8;
    }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(turned)} against ${JSON.stringify(stats)}`);
    });

    // A second open of the same result is served from the cache: no new request.
    const representationRequests = [];
    page.on("request", (r) => r.url().includes("/representations/") && representationRequests.push(r.url()));
    // The mesh step shows the project mesh's preview.
    await page.getByTestId("workflow-step-mesh").click();
    await page.locator('[data-testid="result-viewport"][data-state="ready"][data-source="project_mesh"]').waitFor(LONG);
    await page.screenshot({ path: screenshotPath("viewport-2-mesh") });
    await page.getByTestId("workflow-step-run-results").click();
    await page.getByTestId(`tree-node-job-${jobId}`).click();
    await viewportReady(page, consoleLines, "viewport-1-reopen-failed");
    assert.deepEqual(representationRequests, []);
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});
