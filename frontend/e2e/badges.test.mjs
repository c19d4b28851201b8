// Condition badges on the model in headless Chromium against the real
// backend and its preview tool: the capacitor's two plate conditions get a
// badge each, above and below the mesh, anchored on their boundaries (read
// back through the viewport's own boundary-line picking), and a click on a
// badge selects its condition.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { capacitorProject } from "./capacitor.mjs";
import { emulatedBridgeScript, installedToolArgs, openPage, screenshotPath, splashGone, suiteResources, waitFor } from "./harness.mjs";

const LONG = { timeout: 60_000 };
const env = suiteResources({ backendArgs: installedToolArgs() });

const anchorOf = async (badge) => (await badge.getAttribute("data-anchor")).split(",").map(Number);

describe("condition badges", () => {
  test("badges appear at the boundary of the authored condition", async () => {
    const { projectId } = await capacitorProject(env);
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript({ content: emulatedBridgeScript({ baseUrl: env.backend.baseUrl, token: env.backend.token, preferences: { language: "en" } }) });
    const { page, consoleLines } = await openPage(context);
    try {
      await page.goto(`${env.pages.origin}/projects/${projectId}`);
      await page.getByTestId("project-workspace").waitFor(LONG);
      // The top plate's condition: the boundary category's badges on the mesh.
      await page.getByTestId("workflow-step-physics").click();
      await page.getByTestId("tree-node-assignment-b-top").click();
      await page.locator('[data-testid="result-viewport"][data-state="ready"][data-source="project_mesh"]').waitFor(LONG);
      const collapse = page.getByRole("button", { name: "Collapse panel" });
      if (await collapse.count()) await collapse.first().click();
      const top = page.locator('[data-annotation-key="boundary:b-top"]');
      const bottom = page.locator('[data-annotation-key="boundary:b-bottom"]');
      await top.waitFor({ state: "attached", ...LONG });
      await bottom.waitFor({ state: "attached", ...LONG });
      assert.equal(await top.getAttribute("data-active"), "true");
      assert.equal(await bottom.getAttribute("data-active"), "false");
      // The top plate's badge above the mesh, the bottom one's below, once the refit after the collapse settled.
      await waitFor("the badges above and below the mesh", async () => (await top.getAttribute("data-side")) === "top" && (await bottom.getAttribute("data-side")) === "bottom");
      assert.equal(await top.getAttribute("aria-label"), "b-top · Dirichlet = 10 · BC");
      await splashGone(page);
      await page.screenshot({ path: screenshotPath("badges-1-plates") });

      // Each anchor lies on its boundary: with the boundary-line filter the viewport picks boundary 3 and 1 there.
      await page.locator('[data-filter="edge"]').click();
      await page.locator('[data-testid="result-viewport"][data-state="ready"][data-source="project_mesh"]').waitFor(LONG);
      const canvas = await page.getByTestId("viewport-canvas").boundingBox();
      const status = page.getByTestId("viewport-status");
      for (const [badge, boundary] of [
        [top, "mesh-boundary:3"],
        [bottom, "mesh-boundary:1"],
      ]) {
        await waitFor("the badges on the boundary preview", async () => (await badge.count()) === 1);
        const [x, y] = await anchorOf(badge);
        await page.mouse.move(canvas.x + x, canvas.y + y);
        await waitFor(`${boundary} under the anchor`, async () => (await status.getAttribute("data-active-key")) === boundary);
      }
      await page.screenshot({ path: screenshotPath("badges-2-boundary-lines") });

      // A click on the bottom plate's badge selects its condition.
      const box = await page.locator('[data-annotation-key="boundary:b-bottom"]').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.up();
      await waitFor("the bottom plate selected", async () => (await page.locator('[data-annotation-key="boundary:b-bottom"]').getAttribute("data-active")) === "true");
      assert.deepEqual(await page.evaluate(() => window.__korViolations), []);
    } catch (error) {
      await page.screenshot({ path: screenshotPath("badges-failed") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
