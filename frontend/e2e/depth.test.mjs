// Depth picking in headless Chromium (WebGL2 on SwiftShader): two stacked
// squares shown as a test file and seen face on; Alt and the wheel walk
// from the front cell to the one behind it (the front ghosted in the
// picture), a click selects the back cell, the menu carries the depth and
// Escape closes the menu, then the stack; F brings the hovered cell close.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { decodePng, installedToolArgs, screenshotPath, suiteResources, waitFor } from "./harness.mjs";
import { distance, openTestFile, pixel, steadyModel } from "./testFile.mjs";
import { LAYER_CELLS, writeTwoLayerMesh } from "./fixtureMesh.mjs";

const LONG = { timeout: 60_000 };
const fixtureDir = mkdtempSync(join(tmpdir(), "ombrelix-depth-"));
const fixturePath = join(fixtureDir, "two-layers.vtp");
writeTwoLayerMesh(fixturePath);
process.env.APP_LOCAL_PREVIEW_ALLOWED_ROOTS = fixtureDir;
// The desktop window without its start-up error: every tool is there, as installed.
const env = suiteResources({ backendArgs: installedToolArgs() });
after(() => rmSync(fixtureDir, { recursive: true, force: true }));

/** The fraction of sampled pixels within 20 of a colour. */
function share(shot, colour) {
  let near = 0;
  let all = 0;
  for (let i = 0; i < shot.data.length; i += 4 * 13) {
    all += 1;
    if (distance([shot.data[i], shot.data[i + 1], shot.data[i + 2]], colour) < 20) near += 1;
  }
  return near / all;
}

const cellOf = (key) => Number(String(key).split(":").pop());

describe("depth picking through two stacked squares", () => {
  test("Alt+wheel walks to the back cell, the front ghosted; click, menu, Escape; F focuses", async () => {
    const { context, page, consoleLines } = await openTestFile(env, "Depth", fixturePath);
    try {
      // Face on: the camera looks down the z axis at both squares' common centre.
      await page.locator('[data-cube-target="FRONT"]').click();

      const canvas = page.getByTestId("viewport-canvas");
      const shoot = async () => decodePng(page, await canvas.screenshot());
      // The eased turn to the front view has ended and been drawn.
      const square = (r) => Math.abs(r.right - r.left - (r.bottom - r.top)) <= 4 && r.right - r.left > 200;
      const { shot: front, rect, box, scale } = await steadyModel(page, canvas, "a steady face-on picture", square);
      await canvas.screenshot({ path: screenshotPath("depth-1-front") });
      // A point a little off the squares' common centre (off the grid's vertices), in CSS pixels of the canvas.
      const centre = { x: (rect.left + rect.right) / 2 / scale + 7, y: (rect.top + rect.bottom) / 2 / scale + 4 };
      const status = page.getByTestId("viewport-status");
      await page.mouse.move(box.x + centre.x, box.y + centre.y);
      const frontKey = await waitFor("the front cell hovered", async () => {
        const key = await status.getAttribute("data-active-key");
        return key && cellOf(key) < LAYER_CELLS ? key : null;
      });
      const hovered = pixel(await shoot(), centre.x * scale, centre.y * scale);
      // Elsewhere on the front square, away from the hovered cell.
      const aside = { x: centre.x - 0.2 * (rect.right - rect.left) / scale, y: centre.y };
      const asideBefore = pixel(front, aside.x * scale, aside.y * scale);

      // Alt+wheel: 40 px do not step, 40 more step to the back cell.
      await page.keyboard.down("Alt");
      await page.mouse.wheel(0, 40);
      await waitFor("a stack of two at the front", async () => (await status.getAttribute("data-depth")) === "1/2");
      assert.equal(await status.getAttribute("data-active-key"), frontKey);
      await page.mouse.wheel(0, 40);
      await waitFor("the back cell current", async () => (await status.getAttribute("data-depth")) === "2/2");
      await page.keyboard.up("Alt");
      const backKey = await status.getAttribute("data-active-key");
      assert.ok(cellOf(backKey) >= LAYER_CELLS, `the current candidate ${backKey} lies on the back square`);
      assert.equal(await page.getByTestId("viewport-depth-badge").innerText(), "2/2");
      // The front cell is ghosted: the picture there shows the back square; the rest of the front stays.
      const ghosted = await waitFor("the ghosted front cell", async () => {
        const shot = await shoot();
        const c = pixel(shot, centre.x * scale, centre.y * scale);
        return distance(c, hovered) > 60 ? shot : null;
      });
      assert.ok(distance(pixel(ghosted, aside.x * scale, aside.y * scale), asideBefore) < 12, "the rest of the front square is drawn as before");
      await canvas.screenshot({ path: screenshotPath("depth-2-back-through-front") });

      // A click selects the stack's current (back) cell.
      await page.mouse.down();
      await page.mouse.up();
      await waitFor("the back cell selected", async () => (await status.getAttribute("data-selected-cell")) === String(cellOf(backKey)));

      // The menu of the stack's candidate carries its depth; Escape closes it, a second Escape the stack.
      await page.mouse.click(box.x + centre.x, box.y + centre.y, { button: "right" });
      const menu = page.getByTestId("viewport-menu");
      await menu.waitFor(LONG);
      assert.equal(await page.getByTestId("viewport-menu-depth").innerText(), "2/2");
      assert.equal(await page.getByTestId("viewport-menu-title").innerText(), "Result position");
      await page.screenshot({ path: screenshotPath("depth-3-menu") });
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached", ...LONG });
      assert.equal(await status.getAttribute("data-depth"), "2/2");
      await page.keyboard.press("Escape");
      await waitFor("the stack closed", async () => (await status.getAttribute("data-depth")) === "");

      // F brings the hovered cell close: its hover colour, a few pixels before, covers a good part of
      // the picture (the canvas reaches under the docked panel: 2 % of it is a large triangle).
      await page.mouse.move(box.x + aside.x, box.y + aside.y);
      await waitFor("a front cell hovered", async () => cellOf(await status.getAttribute("data-active-key")) < LAYER_CELLS);
      // The hover surface (194, 210, 222) at opacity 0.72 over the front square's colour.
      const hoverColour = asideBefore.map((c, k) => 0.72 * [194, 210, 222][k] + 0.28 * c);
      const before = share(await shoot(), hoverColour);
      await page.keyboard.press("f");
      const focused = await waitFor("the focused cell filling the view", async () => {
        const shot = await shoot();
        return share(shot, hoverColour) > Math.max(0.02, 10 * before) ? shot : null;
      });
      assert.ok(before < 0.002, `before focusing the hovered cell covered ${(before * 100).toFixed(1)} %`);
      assert.ok(focused);
      await canvas.screenshot({ path: screenshotPath("depth-4-focused") });
      assert.deepEqual(await page.evaluate(() => window.__korViolations), []);
    } catch (error) {
      await page.screenshot({ path: screenshotPath("depth-failed") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
