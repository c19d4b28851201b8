// The project page in headless Chromium against the real backend.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { emulatedBridgeScript, openPage, screenshotPath, suiteResources, waitFor } from "./harness.mjs";

const LONG = { timeout: 60_000 };
const env = suiteResources();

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

/**
 * The workspace route's answer replaced by a refusal: the backend opens
 * every project it makes, so the failed overlay is shown on a stand-in.
 */
async function refuseWorkspace(context) {
  await context.route(/\/api\/projects\/[^/]+\/workspace$/, (route) =>
    route.fulfill({
      status: 501,
      contentType: "application/json",
      headers: { "access-control-allow-origin": env.pages.origin },
      body: JSON.stringify({ error: "not available in this build" }),
    }),
  );
}

describe("project page against the real backend", () => {
  test("opening a project: the overlay shows the workspace route's refusal with a retry, no tree, the engine connected", async () => {
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
    await refuseWorkspace(context);
    const { page, consoleLines } = await openPage(context);
    const workspaceRequests = [];
    page.on("request", (r) => {
      if (/\/api\/projects\/[^/]+\/workspace$/.test(new URL(r.url()).pathname)) workspaceRequests.push(r.url());
    });
    await page.goto(env.pages.origin + "/projects");
    await page.locator('[data-testid="empty-state"]').waitFor(LONG);
    await page.getByTestId("new-project").click();
    await page.locator("#project-name-input").fill("Plates");
    await page.getByTestId("name-dialog-submit").click();

    const overlay = page.locator('[data-testid="project-loading-overlay"][data-state="failed"]');
    await overlay.waitFor(LONG);
    const projectId = new URL(page.url()).pathname.split("/").pop();
    assert.match(projectId, /^[0-9a-f]+$/);
    assert.equal(await page.getByTestId("project-overlay-tag").innerText(), `PROJECT / ${projectId.slice(0, 8).toUpperCase()}`);
    assert.match(await page.getByTestId("project-overlay-detail").innerText(), /not available in this build/);
    await overlay.getByText("Project failed to load").waitFor(LONG);
    await overlay.getByText("Plates").waitFor(LONG);
    assert.equal(await page.locator('[data-testid="project-tree"]').count(), 0);
    await page.locator('[data-testid="engine-state"][data-state="connected"]', { hasText: "Local engine connected" }).waitFor(LONG);
    const png = await page.screenshot({ path: screenshotPath("p1-project-overlay-failed") });
    assert.ok((await distinctColours(page, png)) > 3, "the page is not blank");

    // Retry asks the backend again and keeps the overlay with its answer.
    const before = workspaceRequests.length;
    await page.getByTestId("project-overlay-retry").click();
    await waitFor("a second workspace request", () => workspaceRequests.length > before);
    await overlay.waitFor(LONG);
    assert.match(await page.getByTestId("project-overlay-detail").innerText(), /not available in this build/);
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();

    // Opened by its address in a fresh window, the tab takes the project's
    // name from its record although the workspace fails to load.
    const fresh = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await fresh.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
    await refuseWorkspace(fresh);
    const { page: direct } = await openPage(fresh);
    await direct.goto(env.pages.origin + "/projects/" + projectId);
    await direct.locator('[data-testid="project-loading-overlay"][data-state="failed"]').waitFor(LONG);
    await direct.getByText(`Project ${projectId.slice(0, 8)}`, { exact: true }).waitFor({ state: "detached", ...LONG });
    assert.equal(await direct.getByText("Plates", { exact: true }).count(), 2, "the tab and the overlay name the project");
    await fresh.close();
  });
});
