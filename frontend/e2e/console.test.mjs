// A visit against the real backend that asks only for what exists: the
// projects home, a new project without a simulation, and the imported
// capacitor's mesh leave no failed request in the browser's console.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { LONG, capacitorProject, viewportReady } from "./capacitor.mjs";
import { emulatedBridgeScript, installedToolArgs, openPage, screenshotPath, splashGone, suiteResources } from "./harness.mjs";

const env = suiteResources({ backendArgs: installedToolArgs() });

describe("a clean console", () => {
  test("home → a new project → the capacitor's mesh: no request fails", async () => {
    const { projectId } = await capacitorProject(env);
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
    const { page, consoleLines } = await openPage(context);
    const failed = [];
    page.on("response", (r) => r.status() >= 400 && failed.push(`${r.status()} ${r.request().method()} ${new URL(r.url()).pathname}`));
    try {
      // Home: the capacitor's card has no preview image.
      await page.goto(env.pages.origin + "/projects");
      const card = page.locator(`[data-testid="project-card"][data-project-id="${projectId}"]`);
      await card.waitFor(LONG);
      await splashGone(page);

      // A blank name says why Create is disabled.
      await page.getByTestId("new-project").click();
      await page.locator("#project-name-input").fill("  ");
      const submit = page.getByTestId("name-dialog-submit");
      assert.equal(await submit.isDisabled(), true);
      await page.getByRole("alert").filter({ hasText: "Please enter a project name" }).waitFor(LONG);
      await page.screenshot({ path: screenshotPath("c1-name-required") });

      // A new project: no simulation, no mesh.
      await page.locator("#project-name-input").fill("Empty");
      await submit.click();
      await page.getByTestId("project-workspace").waitFor(LONG);
      await page.getByText("No simulations yet").waitFor(LONG);
      await page.locator('[data-testid="engine-state"][data-state="connected"]').waitFor(LONG);

      // Back home and into the capacitor, then its mesh.
      await page.getByTestId("title-bar").getByRole("button", { name: "My projects", exact: true }).click();
      await card.waitFor(LONG);
      await card.dblclick();
      await page.getByTestId("project-workspace").waitFor(LONG);
      await page.getByTestId("workflow-step-mesh").click();
      await page.locator('[data-testid^="tree-node-mesh-generation-"]').first().waitFor(LONG);
      await viewportReady(page, consoleLines, "c2-mesh-failed");
      await page.getByTestId("project-entry-transition").waitFor({ state: "detached", ...LONG });
      await page.screenshot({ path: screenshotPath("c2-capacitor-mesh") });

      assert.deepEqual(failed, []);
      assert.deepEqual(consoleLines.filter((l) => /Failed to load resource/i.test(l)), []);
    } finally {
      await context.close();
    }
  });
});
