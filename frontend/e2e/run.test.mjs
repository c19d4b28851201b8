// Runs through the real backend with the real runnex and post-processing
// tool: the capacitor study written through the authoring route (its editors
// come with later work), then Run in the page; the job walks to "DONE" in the
// tree and in its job view. The solves run on one rank.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, test } from "node:test";
import { emulatedBridgeScript, frontendDir, installedToolArgs, openPage, screenshotPath, splashGone, suiteResources, waitFor } from "./harness.mjs";

const LONG = { timeout: 60_000 };
const CAPACITOR_MESH = resolve(frontendDir, "../backend/app/tests/data/meshes/capacitor.prbmsh");
const env = suiteResources({ backendArgs: installedToolArgs() });

async function api(method, path, body) {
  const headers = { "X-Ombrelix-Session": env.backend.token };
  const init = { method, headers };
  if (body instanceof FormData) init.body = body;
  else if (body !== undefined) {
    init.body = JSON.stringify(body);
    headers["Content-Type"] = "application/json";
  }
  const res = await fetch(`${env.backend.baseUrl}/api${path}`, init);
  const text = await res.text();
  assert.ok(res.ok, `${method} ${path}: HTTP ${res.status} ${text}`);
  return JSON.parse(text);
}

/** The capacitor's study: air everywhere, 0 V on boundary 1 and 10 V on `high`, one |E| request. */
function capacitorStudy(generation, high = 3) {
  const scope = (level, tags) => ({ kind: "direct", ...(level === "domain" ? {} : { entity_level: level }), mesh_generation_id: generation, members: tags.map((region_tag) => ({ region_tag })) });
  const plate = (id, tag, value) => ({ id, name: id, feature: "Dirichlet", scope: scope("boundary", [tag]), properties: { v_type: "scalar const", value } });
  return {
    params: {
      schema_version: 2,
      mode: "mesh_bound",
      model: { dimension: 2, problem_type: "es", unit: "mm" },
      unit_preferences: { temperature: "K", time: "s", frequency: "Hz", angle: "deg" },
      solver: { formulation: { kind: "primal" }, linear: { kind: "iterative", algorithm: "ssorcg", max_iterations: 1000, tolerance: 1e-12 } },
      parameters: [],
      materials: [{ id: "air", name: "Air", properties: { epsilon_r: 1 } }],
      assignments: {
        materials: [{ id: "m-air", name: "Air", material_id: "air", scope: scope("domain", [1]), domain_flags: {} }],
        boundaries: [plate("b-low", 1, 0), plate("b-high", high, 10)],
        sources: [],
        ports: [],
        circuits: [],
        motions: [],
        initial_values: [],
      },
    },
    result_control: {
      schema_version: 2,
      requests: [{ id: "result-request-1", kind: "field", name: "Mag_E", quantity: "Mag_E", target: { kind: "all_domains" }, sampling: { kind: "static" }, phase: 0 }],
    },
  };
}

/** A simulation of the capacitor mesh with its study saved; its id. */
async function capacitorSimulation(projectId, name, high) {
  const form = new FormData();
  form.set("name", name);
  form.set("problem_type", "es");
  form.set("dimension", "2");
  form.set("file", new Blob([readFileSync(CAPACITOR_MESH)]), "capacitor.prbmsh");
  const created = await api("POST", `/projects/${projectId}/simulations/import`, form);
  const id = created.simulation_id ?? created.simulation.simulation_id;
  const state = await api("GET", `/projects/${projectId}/simulations/${id}/authoring`);
  await api("PUT", `/projects/${projectId}/simulations/${id}/authoring`, {
    expected_authoring_version: state.simulation.authoring_version,
    ...capacitorStudy(state.mesh.active, high),
  });
  return id;
}

describe("runs against the real backend, runnex and post-processing tool", () => {
  test("Run in the page: the job walks to DONE in the tree and the job view, with its attempts and solver log; a broken study shows the compiler's diagnostics", async (t) => {
    const { projectId } = await api("POST", "/projects", { name: "Capacitor" });
    const plates = await capacitorSimulation(projectId, "plates", 3);
    // Boundary 99 is no region of the mesh.
    const broken = await capacitorSimulation(projectId, "broken", 99);

    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
    const { page, consoleLines } = await openPage(context);
    await page.goto(env.pages.origin + "/projects");
    await page.locator(`[data-testid="project-card"][data-project-id="${projectId}"]`).dblclick();
    await page.getByTestId("project-workspace").waitFor(LONG);
    // Opened from its card: the entry transition hands off to the workspace.
    await page.getByTestId("project-entry-transition").waitFor({ state: "detached", ...LONG });
    await page.locator(`[data-testid="simulation-${plates}"] [data-testid="workflow-steps"]`).waitFor(LONG);

    // Run: the form opens in the properties panel at the run step, named after the simulation.
    const runButton = page.getByTestId("run-button");
    await waitFor("a ready calculation mesh", async () => !(await runButton.isDisabled()));
    await runButton.click();
    const form = page.getByTestId("calculation-form");
    await form.waitFor(LONG);
    assert.equal(await page.getByTestId("calculation-name").inputValue(), "plates · 1");
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("r1-calculation-form") });

    // Every status the job view and the tree badge show is recorded as it appears.
    await page.evaluate(() => {
      window.__korStatuses = { view: [], badge: [] };
      const note = (list, value) => value && list[list.length - 1] !== value && list.push(value);
      const look = () => {
        note(window.__korStatuses.view, document.querySelector('[data-testid="job-status"]')?.textContent?.trim());
        const job = document.querySelector('[data-testid^="tree-node-job-"]');
        note(window.__korStatuses.badge, job?.querySelector("span.rounded")?.textContent?.trim());
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await page.getByTestId("calculation-submit").click();
    const summary = page.getByTestId("job-summary");
    await summary.waitFor(LONG);
    await page.locator('[data-testid="job-summary"][data-status="DONE"]').waitFor({ timeout: 120_000 });
    const jobs = await api("GET", `/projects/${projectId}/simulations/${plates}/job-views`);
    assert.equal(jobs.length, 1);
    const jobId = jobs[0].job.id;
    const badge = page.getByTestId(`tree-node-job-${jobId}`);
    await badge.getByText("Done", { exact: true }).waitFor(LONG);

    const order = ["QUEUED", "RUNNING", "POSTPROCESS", "DONE"];
    const { view, badge: badges } = await page.evaluate(() => window.__korStatuses);
    assert.equal(view[view.length - 1], "DONE", view.join(" → "));
    assert.ok(view.every((s, i) => i === 0 || order.indexOf(s) > order.indexOf(view[i - 1])), `the view walks forward: ${view.join(" → ")}`);
    assert.ok(view.length >= 2 && order.includes(view[0]) && view[0] !== "DONE", `a state before DONE was shown: ${view.join(" → ")}`);
    assert.equal(badges[badges.length - 1], "Done", badges.join(" → "));
    t.diagnostic(`job view: ${view.join(" → ")}; tree badge: ${badges.join(" → ")}`);

    // The run timeline names the solve and the publication, both succeeded.
    const attempts = await summary.getByTestId("job-attempt").evaluateAll((nodes) => nodes.map((n) => `${n.dataset.kind}:${n.dataset.state}`));
    assert.ok(attempts.includes("SOLVE:SUCCEEDED") && attempts.includes("PUBLISH_RESULT:SUCCEEDED"), attempts.join(", "));
    assert.equal(await summary.getByText("Available", { exact: false }).count() > 0, true, "the solve result is available");
    await page.screenshot({ path: screenshotPath("r2-job-done") });

    // The solver log, in its own floating panel.
    await page.getByTestId(`tree-node-job-log-${jobId}`).click();
    const lines = page.getByTestId("job-log-lines");
    await lines.waitFor(LONG);
    assert.ok((await lines.getByRole("listitem").count()) > 3, "the solver log has lines");
    assert.equal(await page.getByTestId("properties-panel").getAttribute("data-mode"), "floating");
    await page.screenshot({ path: screenshotPath("r3-solver-log") });

    // A broken study: the compiler's diagnostics, one per line, and no job.
    await page.locator(`[data-testid="simulation-${broken}"] [data-testid="simulation-name"]`).click();
    await page.locator(`[data-testid="simulation-${broken}"] [data-testid="workflow-steps"]`).waitFor(LONG);
    await waitFor("a ready calculation mesh", async () => !(await runButton.isDisabled()));
    await runButton.click();
    await form.waitFor(LONG);
    await page.getByTestId("calculation-submit").click();
    const error = page.getByTestId("calculation-submit-error");
    await error.waitFor(LONG);
    const text = await error.innerText();
    assert.match(text, /\n• scope\.binding_not_found @ boundary_assignments\[1\]\.scope\.members\[0\]\.region_tag: mesh region tag 99 /, text);
    assert.equal(await form.count(), 1, "the form stays open");
    assert.deepEqual(await api("GET", `/projects/${projectId}/simulations/${broken}/job-views`), []);
    assert.equal(await page.locator('[data-testid^="tree-node-job-"]').count(), 0);
    await page.screenshot({ path: screenshotPath("r4-broken-study") });
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});
