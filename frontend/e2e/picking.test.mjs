// Picking and the view tools in headless Chromium (WebGL2 on SwiftShader):
// the backend serves a generated 20 000-cell two-material .vtp through its
// local preview route, shown as a test file; hover, pick, probe, hiding a
// material and the orientation cube are checked on screenshots and on the
// viewport's readouts.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { decodePng, installedToolArgs, screenshotPath, suiteResources, waitFor } from "./harness.mjs";
import { distance, isBackground, openTestFile, pixel, steadyModel } from "./testFile.mjs";
import { coarseCellAt, potential, writeFixtureMesh } from "./fixtureMesh.mjs";

const LONG = { timeout: 60_000 };
const HOVER = [194, 210, 222];
const fixtureDir = mkdtempSync(join(tmpdir(), "ombrelix-picking-"));
const fixturePath = join(fixtureDir, "two-materials.vtp");
const fixture = writeFixtureMesh(fixturePath);
// The backend reads local previews only below its allowed roots.
process.env.APP_LOCAL_PREVIEW_ALLOWED_ROOTS = fixtureDir;
const env = suiteResources({ backendArgs: installedToolArgs() });
after(() => rmSync(fixtureDir, { recursive: true, force: true }));

describe("viewport picking on a two-material result", () => {
  test("hover, pick, probe, hide a material and turn the view", async () => {
    const { context, page, consoleLines } = await openTestFile(env, "Picking", fixturePath);
    try {
      const canvas = page.getByTestId("viewport-canvas");
      const shoot = async () => decodePng(page, await canvas.screenshot());
      // The model's rectangle once the layout and the camera have settled and been drawn.
      const { shot: front, rect, box, scale } = await steadyModel(page, canvas, "a steady picture of the model", (r) => r.bottom - r.top > 200);
      await canvas.screenshot({ path: screenshotPath("picking-1-front") });
      // Screen point of a model point (CSS pixels in the canvas).
      const at = (x, y) => ({ x: (rect.left + x * (rect.right - rect.left)) / scale, y: (rect.top + (1 - y) * (rect.bottom - rect.top)) / scale });

      // Hover over a coarse triangle: its cell in the status bar, the hover colour in the picture.
      const hoverPoint = [0.5 + 0.05 * 2.33, 0.7 + 0.1 * 0.67];
      const hoverScreen = at(...hoverPoint);
      const before = pixel(front, hoverScreen.x * scale, hoverScreen.y * scale);
      await page.mouse.move(box.x + hoverScreen.x, box.y + hoverScreen.y);
      const status = page.getByTestId("viewport-status");
      await waitFor("the hovered cell", async () => (await status.getAttribute("data-hovered-cell")) === String(coarseCellAt(...hoverPoint)));
      const hovered = await waitFor("the hover colour", async () => {
        const c = pixel(await shoot(), hoverScreen.x * scale, hoverScreen.y * scale);
        return distance(c, HOVER) < distance(before, HOVER) - 40 ? c : null;
      });
      assert.match(await page.getByTestId("viewport-status-text").innerText(), new RegExp(`cell #${coarseCellAt(...hoverPoint)}$`));
      await canvas.screenshot({ path: screenshotPath("picking-2-hover") });

      // A click picks the cell under the pointer.
      const pickPoint = [0.5 + 0.05 * 5.67, 0.5 + 0.1 * 0.33];
      const pickScreen = at(...pickPoint);
      await page.mouse.move(box.x + pickScreen.x, box.y + pickScreen.y);
      await page.mouse.down();
      await page.mouse.up();
      await waitFor("the picked cell", async () => (await status.getAttribute("data-selected-cell")) === String(coarseCellAt(...pickPoint)));
      await canvas.screenshot({ path: screenshotPath("picking-3-selected") });

      // Hiding the picked cell's material leaves the background at that point.
      await page.getByTestId("display-panel-toggle").click();
      await page.getByTestId("hide-picked").click();
      await page.locator('[data-hidden-domain="2"]').waitFor(LONG);
      await page.mouse.move(box.x + 5, box.y + box.height - 60);
      const hidden = await waitFor("the hidden material", async () => {
        const shot = await shoot();
        return isBackground(pixel(shot, pickScreen.x * scale, pickScreen.y * scale)) ? shot : null;
      });
      const fine = pixel(hidden, at(0.45, 0.5).x * scale, at(0.45, 0.5).y * scale);
      assert.ok(!isBackground(fine), `the other material stays drawn: ${fine}`);
      await canvas.screenshot({ path: screenshotPath("picking-4-hidden") });
      await page.getByRole("button", { name: "Restore all" }).click();
      await waitFor("the material shown again", async () => !isBackground(pixel(await shoot(), pickScreen.x * scale, pickScreen.y * scale)));
      await page.getByTestId("display-panel-toggle").click();

      // The probe reads the file's point field at the picked position.
      await page.getByTestId("tool-probe").click();
      const probeScreen = at(0.4141, 0.2718);
      await page.mouse.move(box.x + probeScreen.x, box.y + probeScreen.y);
      await page.mouse.down();
      await page.mouse.up();
      const value = page.getByTestId("probe-value");
      await value.waitFor(LONG);
      const position = JSON.parse(await page.getByTestId("probe-position").getAttribute("data-position"));
      const sampled = Number(await value.getAttribute("data-value"));
      const expected = potential(position[0], position[1]);
      assert.ok(Math.abs(sampled - expected) <= 1e-6 * Math.abs(expected), `probe ${sampled} against ${expected} at ${position}`);
      assert.ok(Math.abs(position[0] - 0.4141) < 0.01 && Math.abs(position[1] - 0.2718) < 0.01, `probe position ${position}`);
      await page.screenshot({ path: screenshotPath("picking-5-probe") });
      await page.getByTestId("tool-probe").click();

      // The orientation cube: orbit up, then the top face looks along +Y, edge-on to the flat model.
      // The face is clicked once the cube shows the orbit's view (before, its top face is edge-on) and
      // on its middle line, half a pixel above the box of the turned frame that holds the faces,
      // where Chromium gave clicks to that frame.
      await page.getByRole("button", { name: "Orbit up" }).click();
      await page.locator('[data-region="orientation-cube"][data-view="+Y +Z"]').waitFor(LONG);
      const topFace = page.locator('[data-cube-target="TOP"]');
      const faceBox = await topFace.boundingBox();
      const frameBox = await topFace.locator("xpath=..").boundingBox();
      await page.mouse.click(faceBox.x + faceBox.width / 2, frameBox.y - 0.5);
      await page.locator('[data-region="orientation-cube"][data-view="+Y"]').waitFor(LONG);
      const corner = at(0.75, 0.75);
      const top = await waitFor("the top view", async () => {
        const shot = await shoot();
        let differing = 0;
        for (let i = 0; i < shot.data.length; i += 4 * 37) if (distance([shot.data[i], shot.data[i + 1], shot.data[i + 2]], [front.data[i], front.data[i + 1], front.data[i + 2]]) > 30) differing += 1;
        return isBackground(pixel(shot, corner.x * scale, corner.y * scale)) && differing > (shot.data.length / (4 * 37)) * 0.05 ? shot : null;
      });
      assert.ok(!isBackground(pixel(front, corner.x * scale, corner.y * scale)), "the front view drew the model there");
      assert.ok(top);
      await canvas.screenshot({ path: screenshotPath("picking-6-top") });
      assert.equal(fixture.cells, 20000);
      assert.ok(hovered);
    } catch (error) {
      await page.screenshot({ path: screenshotPath("picking-failed") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
