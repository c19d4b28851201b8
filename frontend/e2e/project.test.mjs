// The project page in headless Chromium against the real backend.
import assert from "node:assert/strict";
import { resolve } from "node:path";
import { describe, test } from "node:test";
import { emulatedBridgeScript, frontendDir, installedToolArgs, openPage, screenshotPath, splashGone, suiteResources, waitFor } from "./harness.mjs";

const LONG = { timeout: 60_000 };
const CAPACITOR_MESH = resolve(frontendDir, "../backend/app/tests/data/meshes/capacitor.prbmsh");
// Without the preview tool (which the start-up bar does not name): the mesh preview's refusal is checked.
const env = suiteResources({ backendArgs: installedToolArgs({ preview: false }) });

/** Distinct colours among a grid of pixels of a screenshot: a blank page has one. */
async function distinctColours(page, png) {
  return page.evaluate(async (bytes) => {
    const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(bitmap, 0, 0);
    const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const seen = new Set();
    for (let y = 0; y < bitmap.height; y += 4) for (let x = 0; x < bitmap.width; x += 4) {
      const i = (y * bitmap.width + x) * 4;
      seen.add(`${data[i]},${data[i + 1]},${data[i + 2]}`);
    }
    return seen.size;
  }, [...png]);
}

/** A backend route read directly, with the session header. */
async function backendJson(path) {
  const res = await fetch(`${env.backend.baseUrl}${path}`, { headers: { "X-Ombrelix-Session": env.backend.token } });
  assert.equal(res.status, 200, `${path}: HTTP ${res.status}`);
  return res.json();
}


async function simulationAction(page, action) {
  await page.getByRole("button", { name: "Simulation actions" }).click();
  await page.getByRole("menuitem", { name: action }).click();
}

describe("project page against the real backend", () => {
  test("a project's simulations: import the capacitor mesh, rename, copy, switch, reload", async () => {
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
    const { page, consoleLines } = await openPage(context);
    await page.goto(env.pages.origin + "/projects");
    await page.locator('[data-testid="empty-state"]').waitFor(LONG);
    await page.getByTestId("new-project").click();
    await page.locator("#project-name-input").fill("Plates");
    await page.getByTestId("name-dialog-submit").click();

    // The workspace of a new project: the sidebar without simulations, the run bar without mesh.
    await page.getByTestId("project-workspace").waitFor(LONG);
    const projectId = new URL(page.url()).pathname.split("/").pop();
    await page.getByText("No simulations yet").waitFor(LONG);
    assert.equal(await page.getByTestId("run-bar-mesh").innerText(), "No mesh");
    await page.locator('[data-testid="engine-state"][data-state="connected"]', { hasText: "Local engine connected" }).waitFor(LONG);

    // The simulation dialog: import the mesh as an electrostatic 2-D study named "plates".
    await page.getByTestId("create-simulation").click();
    const dialog = page.getByTestId("simulation-dialog");
    await dialog.waitFor(LONG);
    await dialog.getByTestId("source-import").check();
    await dialog.getByTestId("dimension-2").check();
    await dialog.getByTestId("pick-fields").click();
    await dialog.getByTestId("field-es").check();
    await dialog.getByTestId("mesh-file").setInputFiles(CAPACITOR_MESH);
    assert.equal(await dialog.getByTestId("simulation-name-input").inputValue(), "capacitor");
    await dialog.getByTestId("simulation-name-input").fill("plates");
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("p1-simulation-dialog") });
    await page.getByTestId("dialog-submit").click();
    await dialog.waitFor({ state: "detached", ...LONG });

    // The tree lists the simulation with its workflow steps and its mesh.
    const names = page.getByTestId("simulation-name");
    await waitFor("the simulation in the sidebar", async () => (await names.allInnerTexts()).join("|") === "plates");
    await page.getByTestId("workflow-steps").waitFor(LONG);
    await page.getByTestId("workflow-step-mesh").click();
    await page.locator('[data-testid^="tree-node-mesh-generation-"]').first().waitFor(LONG);
    assert.notEqual(await page.getByTestId("run-bar-mesh").innerText(), "No mesh");
    // This backend has no preview tool: the mesh preview is refused with its text and a retry that asks
    // again, the card beside the docked properties panel.
    const refusal = page.getByTestId("viewport-error-text");
    await refusal.waitFor(LONG);
    assert.match(await refusal.innerText(), /preview conversion unavailable$/);
    const panelBox = await page.getByTestId("properties-panel").boundingBox();
    const retryBox = await page.getByTestId("viewport-retry").boundingBox();
    assert.ok(retryBox.x > panelBox.x + panelBox.width, "the retry button is not under the panel");
    const previewRequests = [];
    page.on("request", (r) => r.url().includes("/files/mesh_result.vtk") && previewRequests.push(r.url()));
    await page.getByTestId("viewport-retry").click();
    await waitFor("the preview asked again", async () => previewRequests.length > 0);
    await refusal.waitFor(LONG);
    const png = await page.screenshot({ path: screenshotPath("p2-project-workspace") });
    assert.ok((await distinctColours(page, png)) > 3, "the page is not blank");
    await page.getByTestId("workflow-sidebar").waitFor(LONG);
    await page.getByTestId("run-bar").waitFor(LONG);

    // Rename, then copy: two simulations, the copy active.
    await simulationAction(page, "Rename simulation");
    await page.getByTestId("simulation-name-input").fill("plates A");
    await page.getByTestId("dialog-submit").click();
    await waitFor("the renamed simulation", async () => (await names.allInnerTexts()).join("|") === "plates A");
    await simulationAction(page, "Copy simulation");
    assert.equal(await page.getByTestId("simulation-name-input").inputValue(), "plates A — 2");
    await page.getByTestId("dialog-submit").click();
    await waitFor("two simulations", async () => (await names.allInnerTexts()).join("|") === "plates A|plates A — 2");
    const listed = await backendJson(`/api/projects/${projectId}/simulations`);
    assert.deepEqual(listed.map((s) => s.name), ["plates A", "plates A — 2"]);
    const [first, copy] = listed.map((s) => s.simulation_id);
    await page.locator(`[data-testid="simulation-${copy}"] [data-testid="workflow-steps"]`).waitFor(LONG);

    // Switch back to the first one and edit its study: the imported mesh is
    // ready (its binding is read), so the result control's add button adds
    // the default field request, saved in the background.
    await page.locator(`[data-testid="simulation-${first}"] [data-testid="simulation-name"]`).click();
    await page.locator(`[data-testid="simulation-${first}"] [data-testid="workflow-steps"]`).waitFor(LONG);
    await page.getByLabel("Overview").click();
    // The add button shows while the pointer is over its row.
    await page.getByTestId("tree-node-result-control").hover();
    await page.getByTestId("tree-node-result-control").getByRole("button", { name: "Add", exact: true }).click();
    const request = page.getByTestId("tree-node-result-request:result-request-1");
    await request.waitFor(LONG);
    // The properties panel shows the request's editor with the study's default quantity.
    const editor = page.locator('[data-testid="properties-body"][data-editor="result-request"] [data-testid="result-request-editor"]');
    await editor.waitFor(LONG);
    assert.equal(await editor.getByTestId("result-request-quantity").inputValue(), "Potential");
    const requests = async () => (await backendJson(`/api/projects/${projectId}/simulations/${first}/authoring`)).result_control.requests;
    await waitFor("the request saved in the background", async () => (await requests()).length === 1);
    assert.deepEqual((await requests()).map((r) => [r.id, r.kind, r.quantity]), [["result-request-1", "field", "Potential"]]);
    await page.screenshot({ path: screenshotPath("p2b-study-edit") });

    // A reload keeps both simulations, opens the first, and shows the saved edit.
    await page.reload();
    await page.getByTestId("project-workspace").waitFor(LONG);
    await waitFor("both simulations after the reload", async () => (await names.allInnerTexts()).join("|") === "plates A|plates A — 2");
    await page.locator(`[data-testid="simulation-${first}"] [data-testid="workflow-steps"]`).waitFor(LONG);
    await page.getByLabel("Overview").click();
    await request.waitFor(LONG);
    assert.equal(await page.getByTestId("project-tab").getByText("Plates", { exact: true }).count(), 1, "the tab is named after the project");

    // Deleting the active simulation: the other one is left, in the page and in the backend.
    await simulationAction(page, "Delete simulation");
    await page.getByTestId("dialog-submit").click();
    await waitFor("one simulation after the delete", async () => (await names.allInnerTexts()).length === 1);
    assert.deepEqual((await backendJson(`/api/projects/${projectId}/simulations`)).map((s) => s.simulation_id), [copy]);
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("p3-two-simulations") });
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });

  test("a project that cannot be opened keeps the overlay with the backend's error and a retry", async () => {
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
    const { page } = await openPage(context);
    const workspaceRequests = [];
    page.on("request", (r) => {
      if (/\/api\/projects\/[^/]+(\/workspace)?$/.test(new URL(r.url()).pathname)) workspaceRequests.push(r.url());
    });
    await page.goto(env.pages.origin + "/projects/00000000dead");
    const overlay = page.locator('[data-testid="project-loading-overlay"][data-state="failed"]');
    await overlay.waitFor(LONG);
    assert.equal(await page.getByTestId("project-overlay-tag").innerText(), "PROJECT / 00000000");
    await overlay.getByText("Project failed to load").waitFor(LONG);
    assert.equal(await page.getByTestId("project-workspace").count(), 0);
    const before = workspaceRequests.length;
    await page.getByTestId("project-overlay-retry").click();
    await waitFor("a second load", () => workspaceRequests.length > before);
    await overlay.waitFor(LONG);
    await splashGone(page);
    await page.screenshot({ path: screenshotPath("p4-project-overlay-failed") });
    await context.close();
  });

  test("opening a project from its card: the card's image moves into the loading overlay, which hands off to the workspace", async () => {
    const made = await fetch(`${env.backend.baseUrl}/api/projects`, {
      method: "POST",
      headers: { "X-Ombrelix-Session": env.backend.token, "Content-Type": "application/json" },
      body: JSON.stringify({ name: "Preview card" }),
    }).then((r) => r.json());
    const projectId = made.projectId ?? made.project_id;
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
    const { page } = await openPage(context);
    await page.goto(env.pages.origin + "/projects");
    // A stored preview image: a gradient drawn by the page, stored through the backend.
    const png = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(640, 360);
      const ctx = canvas.getContext("2d");
      const gradient = ctx.createLinearGradient(0, 0, 640, 360);
      gradient.addColorStop(0, "#1d4ed8");
      gradient.addColorStop(1, "#f97316");
      ctx.fillStyle = gradient;
      ctx.fillRect(0, 0, 640, 360);
      return [...new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer())];
    });
    const saved = await fetch(`${env.backend.baseUrl}/api/projects/${projectId}/preview`, {
      method: "PUT",
      headers: { "X-Ombrelix-Session": env.backend.token, "Content-Type": "image/png" },
      body: new Uint8Array(png),
    });
    assert.equal(saved.status, 200);
    await page.reload();
    const card = page.locator(`[data-testid="project-card"][data-project-id="${projectId}"]`);
    const cardImage = card.locator("[data-preview-art] img");
    await cardImage.waitFor(LONG);
    const cardUrl = await cardImage.getAttribute("src");
    assert.match(cardUrl, /^blob:/);
    await page.locator('[data-testid="startup-splash"]').waitFor({ state: "detached", ...LONG });

    await card.dblclick();
    const transition = page.getByTestId("project-entry-transition");
    await transition.waitFor(LONG);
    // The anchor shows the card's own image, 360 x 216 once it has moved.
    assert.equal(await page.getByTestId("project-entry-image").getAttribute("src"), cardUrl);
    await page.screenshot({ path: screenshotPath("p5-project-entry-transition") });
    // The settled anchor, while the overlay hands off (only a picture: a loaded machine may miss it).
    await page
      .locator('[data-testid="project-entry-transition"][data-settled="true"]')
      .waitFor({ timeout: 5_000 })
      .then(() => page.screenshot({ path: screenshotPath("p5-project-entry-settled") }), () => undefined);
    await page.getByTestId("project-workspace").waitFor(LONG);
    await transition.waitFor({ state: "detached", ...LONG });
    // Finished: the overlay is gone and the retained image is released.
    assert.equal(await page.getByTestId("project-loading-overlay").count(), 0);
    await waitFor("the card image released", () =>
      page.evaluate((url) => fetch(url).then(() => false, () => true), cardUrl),
    );
    await page.screenshot({ path: screenshotPath("p6-project-entry-complete") });

    await context.close();
  });
});
