// A STEP box uploaded into an empty project through the real backend and the
// geometry worker: before the upload the geometry view shows the empty
// project's notice; after it the CAD assembly viewport draws the box once the
// import has published it, without a reload of the page.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { BACKGROUND, capacitorApi, LONG, openProject } from "./capacitor.mjs";
import { decodePng, installedToolArgs, screenshotPath, suiteResources, waitFor } from "./harness.mjs";
import { stepBox } from "./cadFixture.mjs";

const work = mkdtempSync(join(tmpdir(), "ombrelix-fe-cad-upload-"));
const env = suiteResources({ backendArgs: installedToolArgs() });
after(() => rmSync(work, { recursive: true, force: true }));
const api = capacitorApi(env);

/** Share of the picture's pixels that are not the scene's background. */
function modelShare({ data }) {
  let n = 0;
  for (let i = 0; i < data.length; i += 4) if (Math.abs(data[i] - BACKGROUND[0]) + Math.abs(data[i + 1] - BACKGROUND[1]) + Math.abs(data[i + 2] - BACKGROUND[2]) > 60) n++;
  return n / (data.length / 4);
}

describe("a CAD upload drawn without a reload", () => {
  test("an empty project's geometry view shows its notice; the uploaded STEP box is drawn once its import is published", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Upload" }) });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByRole("button", { name: "Source geometry", exact: true }).first().click();
      const placeholder = page.getByTestId("viewport-geometry-placeholder");
      await placeholder.getByText("Add or import geometry to create a simulation from it.").waitFor(LONG);
      await page.screenshot({ path: screenshotPath("cad-upload-empty") });

      await page.locator('input[type="file"][accept=".step,.stp,.iges,.igs,.brep"]').setInputFiles({ name: "box.step", mimeType: "application/step", buffer: stepBox(work) });
      await page.getByTestId("workflow-sidebar").getByText("box.step", { exact: true }).first().click(LONG);
      const viewport = page.locator('[data-testid="cad-assembly-viewport"][data-state="ready"][data-shown="1"]');
      await viewport.waitFor(LONG);
      const canvas = viewport.locator("canvas");
      await waitFor("the box drawn", async () => modelShare(await decodePng(page, await canvas.screenshot())) > 0.02);
      await page.screenshot({ path: screenshotPath("cad-upload-drawn") });
      assert.equal(await page.getByTestId("cad-viewport-note").count(), 0, "no failure note");
      assert.deepEqual(
        consoleLines.filter((l) => l.startsWith("pageerror")),
        [],
      );
    } catch (error) {
      await page.screenshot({ path: screenshotPath("cad-upload-failure") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
