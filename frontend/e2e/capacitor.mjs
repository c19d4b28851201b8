// The solved capacitor of the result browser tests and the picture checks
// they share: the study written through the authoring route, solved by the
// real backend with runnex and the post-processing tool (one rank), opened
// in a page; the share of a picture that differs from the background, the
// model's box, the colour near a point, a PNG's size.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { decodePng, emulatedBridgeScript, frontendDir, openPage, screenshotPath, waitFor } from "./harness.mjs";

export const LONG = { timeout: 60_000 };
const CAPACITOR_MESH = resolve(frontendDir, "../backend/app/tests/data/meshes/capacitor.prbmsh");
export const BACKGROUND = [243, 244, 245];
// The Turbo map at the middle of its range: a uniform |E| of 5000 V/m maps to
// the centre of the guarded range [4999.5, 5000.5].
export const TURBO_MIDDLE = [62, 230, 160];

export function capacitorApi(env) {
  return async function api(path, init = {}) {
    const headers = { "X-Ombrelix-Session": env.backend.token, ...(init.body && !(init.body instanceof FormData) ? { "Content-Type": "application/json" } : {}), ...(init.headers ?? {}) };
    const res = await fetch(`${env.backend.baseUrl}/api${path}`, { ...init, headers });
    const text = await res.text();
    const body = text ? JSON.parse(text) : null;
    if (!res.ok) throw new Error(`${init.method ?? "GET"} ${path}: HTTP ${res.status} ${text}`);
    return body;
  };
}

const fieldRequest = (quantity) => ({ id: `r-${quantity}`, name: quantity, kind: "field", quantity, target: { kind: "all_domains" }, sampling: { kind: "static" } });

/** The study of the capacitor's mesh generation: air in the gap, 0 V on boundary 1 (bottom) and 10 V on boundary 3 (top), a field request per quantity. */
export function capacitorStudy(generation, quantities = ["Mag_E"]) {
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
  return { params, resultControl: { schema_version: 2, requests: quantities.map(fieldRequest) } };
}

/** The capacitor's mesh file (its text). */
export const capacitorMeshText = () => readFileSync(CAPACITOR_MESH, "utf8");

/**
 * A project with the imported capacitor and its study saved: its ids, the
 * study and the saved authoring version. `study` (generation → {params,
 * resultControl}) and `problemType` give another study on the same mesh,
 * `mesh` (a file's text) another mesh of the same plates, or of `dimension`.
 */
export async function capacitorProject(env, quantities = ["Mag_E"], { problemType = "es", study = (generation) => capacitorStudy(generation, quantities), mesh = null, dimension = 2 } = {}) {
  const api = capacitorApi(env);
  const project = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Plates" }) });
  const projectId = project.projectId;
  const form = new FormData();
  form.set("name", "plates");
  form.set("problem_type", problemType);
  form.set("dimension", String(dimension));
  form.set("file", new Blob([mesh ?? readFileSync(CAPACITOR_MESH)]), "capacitor.prbmsh");
  const simulation = await api(`/projects/${projectId}/simulations/import`, { method: "POST", body: form });
  const sim = simulation.simulation_id;
  const authoring = await api(`/projects/${projectId}/simulations/${sim}/authoring`);
  const { params, resultControl } = study(authoring.mesh.active);
  const saved = await api(`/projects/${projectId}/simulations/${sim}/authoring`, {
    method: "PUT",
    body: JSON.stringify({ expected_authoring_version: simulation.authoring_version, params, result_control: resultControl }),
  });
  return { projectId, simulationId: sim, params, resultControl, authoringVersion: saved.authoring_version };
}

/** The capacitor solved through the backend: 0 V and 10 V on plates 2 mm apart, one field request per quantity (or another study, as for `capacitorProject`). */
export async function solvedCapacitor(env, quantities = ["Mag_E"], options = {}) {
  const api = capacitorApi(env);
  const { projectId, simulationId: sim, params, resultControl, authoringVersion } = await capacitorProject(env, quantities, options);
  const run = await api(`/projects/${projectId}/simulations/${sim}/runs`, {
    method: "POST",
    body: JSON.stringify({ expectedAuthoringVersion: authoringVersion, authoredSnapshot: { params, result_control: resultControl } }),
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

export function pictureStats({ width, height, data }) {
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

/** The bounding box (pixels) of what differs from the background. */
export function modelBox({ width, height, data }) {
  const box = { left: width, right: -1, top: height, bottom: -1 };
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (Math.abs(data[i] - BACKGROUND[0]) + Math.abs(data[i + 1] - BACKGROUND[1]) + Math.abs(data[i + 2] - BACKGROUND[2]) <= 12) continue;
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y);
      box.bottom = Math.max(box.bottom, y);
    }
  }
  return box;
}

/** The most frequent colour of a small window around a point (a mesh edge line may cross the exact pixel). */
export function colourNear({ width, data }, x, y, half = 4) {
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

export function pngSize(bytes) {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  assert.deepEqual([...bytes.subarray(0, 8)], signature, "a PNG signature");
  assert.equal(bytes.subarray(12, 16).toString("latin1"), "IHDR");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

/** Waits for the result viewport to show data; on failure the page and its console go into the error. */
export async function viewportReady(page, consoleLines, shotName) {
  try {
    await page.locator('[data-testid="result-viewport"][data-state="ready"]').waitFor(LONG);
  } catch (error) {
    await page.screenshot({ path: screenshotPath(shotName) });
    const state = await page.evaluate(() => document.body.innerText.slice(0, 2000));
    throw new Error(`${error.message}\nviewport: ${state}\n${consoleLines.join("\n")}`);
  }
}

/** An empty Dirichlet boundary "b-pick" of a mesh generation, for a scope to be picked. */
export const emptyPickedBoundary = (generation) => ({ id: "b-pick", name: "Picked", feature: "Dirichlet", scope: { kind: "direct", mesh_generation_id: generation, members: [] }, properties: { v_type: "scalar const", value: 5 } });

/** Opens the scope editor of the boundary "b-pick" in the physics step and waits for the viewport; the scope field. */
export async function editPickedScope(page, consoleLines, shotName) {
  await page.getByTestId("workflow-step-physics").click(LONG);
  await page.getByTestId("tree-node-assignment-b-pick").click(LONG);
  const field = page.getByTestId("scope-field-scope");
  await field.getByTestId("scope-edit-button").click(LONG);
  await field.locator('[data-testid="scope-editor"][data-active="true"]').waitFor(LONG);
  await viewportReady(page, consoleLines, shotName);
  return field;
}

/** The region tags the saved authoring holds in the scope of "b-pick". */
export async function savedPickedMembers(env, projectId, simulationId) {
  const state = await capacitorApi(env)(`/projects/${projectId}/simulations/${simulationId}/authoring`);
  return (state.params.assignments.boundaries.find((b) => b.id === "b-pick")?.scope?.members ?? []).map((m) => m.region_tag);
}

/** The project's page in a new browser context, in English unless `language` says otherwise. */
export async function openProject(env, projectId, { language = "en" } = {}) {
  // The window's start-up bar names the programs the backend lacks: the suite's backend, given
  // every program this build has, lacks none, so that the pictures show the page without the bar.
  const { missing_tools: missing } = await capacitorApi(env)("/system");
  assert.deepEqual(missing, [], `programs the backend lacks: ${JSON.stringify(missing)}`);
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language } }) });
  const { page, consoleLines } = await openPage(context);
  await page.goto(`${env.pages.origin}/projects/${projectId}`);
  await page.getByTestId("project-workspace").waitFor(LONG);
  // Pictures are read once the start-up splash has left the window.
  await page.locator('[data-testid="startup-splash"]').waitFor({ state: "detached", ...LONG });
  return { context, page, consoleLines };
}

/** The canvas as "Export image" downloads it (the picture alone, without the page's overlays), decoded. */
export async function exportedPicture(page) {
  const canvas = page.getByTestId("viewport-canvas");
  const box = await canvas.boundingBox();
  await canvas.click({ button: "right", position: { x: Math.round(box.width / 2), y: 30 } });
  const download = page.waitForEvent("download");
  await page.getByRole("menuitem", { name: "Export image" }).click();
  const bytes = readFileSync(await (await download).path());
  return { bytes, picture: await decodePng(page, bytes) };
}

