// The result display of a half model shown as a test file, in headless
// Chromium: a slab x in [-0.2, 0], y and z in [0, 1], cut at x = 0, coloured
// by a point scalar T = 3y − 10x that varies across and along it.
// Symmetry: the cut face is clicked in the opening view, the whole previewed
// and confirmed; seen face on, the whole is the half plus its mirror image:
// the original half's pixels stay, the other half is the original flipped
// about the plane's column, and the legend is the same.
// Threshold: the viewport's own (a test file has no artifact) keeps the
// cells that reach T ≥ 2.5, and inverted the others. With the display panel
// open, the canvas's corner above it shows the background.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { decodePng, screenshotPath, suiteResources, waitFor } from "./harness.mjs";
import { writeHalfSlab } from "./fixtureMesh.mjs";
import { distance, isBackground, openTestFile, pixel, steadyModel } from "./testFile.mjs";

const LONG = { timeout: 60_000 };
const fixtureDir = mkdtempSync(join(tmpdir(), "ombrelix-test-file-display-"));
const fixturePath = join(fixtureDir, "half-slab.vtp");
process.env.APP_LOCAL_PREVIEW_ALLOWED_ROOTS = fixtureDir;
const env = suiteResources();
after(() => rmSync(fixtureDir, { recursive: true, force: true }));

writeHalfSlab(fixturePath);

/** The smallest colour distance between a pixel and the pixels of a row within one pixel of a column (rounding of the mirror column). */
const nearest = (shot, colour, x, y) => Math.min(...[-1, 0, 1].map((d) => distance(colour, pixel(shot, x + d, y))));

/** The legend's title and tick texts. */
const legendTexts = (page) => page.getByTestId("color-legend").evaluate((legend) => [...legend.querySelectorAll('[data-testid="legend-field"], [data-testid="legend-tick"]')].map((e) => e.textContent));

/**
 * The screenshot's pixels (device pixels of the page) between the open
 * display panel's left part and the orientation cube, from 150 to 10 CSS
 * pixels above the panel, that are not the canvas's background: this corner
 * of the canvas stays drawn while the panel is open.
 */
async function cornerOffBackground(page, png) {
  const shot = await decodePng(page, png);
  const panel = await page.getByTestId("display-panel").boundingBox();
  const scale = shot.width / page.viewportSize().width;
  const off = [];
  for (let y = panel.y - 150; y <= panel.y - 10; y += 10)
    for (let x = panel.x + 4; x <= panel.x + 100; x += 12) if (!isBackground(pixel(shot, x * scale, y * scale))) off.push([Math.round(x), Math.round(y)]);
  return off;
}

describe("the display of a half model shown as a test file", () => {
  test("pick the cut face, preview, confirm: the whole is the half and its mirror image, the legend unchanged", async () => {
    const { context, page, consoleLines } = await openTestFile(env, "Symmetry", fixturePath);
    try {
      const canvas = page.getByTestId("viewport-canvas");
      await page.getByTestId("color-legend").waitFor(LONG);
      const legendOfHalf = await legendTexts(page);
      const panel = page.getByTestId("display-panel-toggle");
      const whole = page.getByRole("switch", { name: "Show the whole model" });
      const phase = (name) => page.locator(`[data-testid="symmetry-section"][data-phase="${name}"]`).waitFor(LONG);

      // The opening view looks at the cut face (x = 0, facing +x) from (1, 1, 0.78): the ray through the middle of the picture meets it.
      const opening = await steadyModel(page, canvas, "the half model in the opening view");
      await panel.click();
      await whole.click();
      await phase("picking");
      await panel.click();
      const { rect, box, scale } = opening;
      await canvas.click({ position: { x: (rect.left + rect.right) / 2 / scale, y: (rect.top + rect.bottom) / 2 / scale } });
      await panel.click();
      await phase("preview");
      assert.deepEqual(await cornerOffBackground(page, await page.screenshot({ path: screenshotPath("symmetry-0-preview") })), [], "the canvas's corner above the panel is drawn");
      await page.getByTestId("symmetry-confirm").click();
      await phase("none");
      await panel.click();
      assert.ok(box.width > 0);

      // Face on, looking down z: the mirror across x = 0 is a flip of the picture's columns about the plane's column.
      await page.locator('[data-cube-target="FRONT"]').click();
      const full = await steadyModel(page, canvas, "the whole model face on", (r) => r.bottom - r.top > 200);
      await canvas.screenshot({ path: screenshotPath("symmetry-1-whole") });
      assert.deepEqual(await legendTexts(page), legendOfHalf, "the legend is that of the half");

      await panel.click();
      await whole.click();
      await panel.click();
      const half = await steadyModel(page, canvas, "the half model face on", (r) => r.right - r.left < (full.rect.right - full.rect.left) * 0.75);
      await canvas.screenshot({ path: screenshotPath("symmetry-2-half") });

      // The half fills one side of the whole's rectangle; the plane's column is the whole's middle.
      const w = full.rect;
      const h = half.rect;
      const axis = (w.left + w.right) / 2;
      const halfWidth = (w.right - w.left) / 2;
      assert.ok(Math.abs(h.right - h.left - halfWidth) <= 3, `the half is half as wide: ${h.right - h.left} of ${w.right - w.left}`);
      const originalOnLeft = Math.abs(h.left - w.left) <= 3;
      assert.ok(originalOnLeft || Math.abs(h.right - w.right) <= 3, "the half lies on one side of the whole");

      let kept = 0;
      let flipped = 0;
      let emptyBefore = 0;
      let samples = 0;
      // Inner samples, 4 device pixels off the outline and the plane's column, where the edge lines are drawn.
      for (let y = w.top + 4; y <= w.bottom - 4; y += 3) {
        for (let d = 4; d <= halfWidth - 4; d += 2) {
          const original = Math.round(originalOnLeft ? axis - d : axis + d);
          const mirrored = Math.round(originalOnLeft ? axis + d : axis - d);
          const colour = pixel(half.shot, original, y);
          if (isBackground(colour)) continue;
          samples += 1;
          if (nearest(full.shot, colour, original, y) < 16) kept += 1;
          if (nearest(full.shot, colour, mirrored, y) < 16) flipped += 1;
          if (isBackground(pixel(half.shot, mirrored, y))) emptyBefore += 1;
        }
      }
      assert.ok(samples > 2000, `enough samples on the model: ${samples}`);
      assert.ok(kept / samples > 0.97, `the original half is unchanged: ${kept} of ${samples}`);
      assert.ok(flipped / samples > 0.95, `the other half is the original flipped: ${flipped} of ${samples}`);
      assert.ok(emptyBefore / samples > 0.97, `the other half was empty before: ${emptyBefore} of ${samples}`);
      // The field varies across the half: a flip that kept the colours in place would not pass.
      const across = distance(pixel(half.shot, Math.round(originalOnLeft ? axis - 6 : axis + 6), (w.top + w.bottom) / 2), pixel(half.shot, Math.round(originalOnLeft ? w.left + 6 : w.right - 6), (w.top + w.bottom) / 2));
      assert.ok(across > 40, `the colours change across the half: ${across}`);
      await waitFor("the legend", async () => (JSON.stringify(await legendTexts(page)) === JSON.stringify(legendOfHalf) ? true : null));
    } catch (error) {
      await page.screenshot({ path: screenshotPath("symmetry-failed") }).catch(() => {});
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });

  test("the threshold over a test file keeps the cells in the range, inverted the others", async () => {
    const { context, page, consoleLines } = await openTestFile(env, "Threshold", fixturePath);
    try {
      const canvas = page.getByTestId("viewport-canvas");
      await page.locator('[data-cube-target="FRONT"]').click();
      const before = await steadyModel(page, canvas, "the half model face on", (r) => r.bottom - r.top > 200);
      const { rect } = before;
      const [w, h] = [rect.right - rect.left, rect.bottom - rect.top];
      // x grows to the right and y upwards: T ≈ 0.6 near the bottom right, ≈ 4.4 near the top left.
      const low = [rect.right - 0.15 * w, rect.bottom - 0.1 * h];
      const high = [rect.left + 0.15 * w, rect.top + 0.1 * h];
      assert.ok(!isBackground(pixel(before.shot, ...low)) && !isBackground(pixel(before.shot, ...high)), "both points on the model");

      await page.getByTestId("display-panel-toggle").click();
      await page.getByRole("switch", { name: "Threshold filter" }).click();
      const min = page.getByTestId("threshold-range-min");
      await min.fill("2.5");
      await min.press("Enter");
      assert.deepEqual(await cornerOffBackground(page, await page.screenshot({ path: screenshotPath("test-file-threshold-0-panel") })), [], "the canvas's corner above the panel is drawn");
      await page.getByTestId("display-panel-toggle").click();
      const kept = await waitFor("the low cells left out", async () => {
        const shot = await steadyModel(page, canvas, "the thresholded model");
        return isBackground(pixel(shot.shot, ...low)) ? shot : null;
      });
      await canvas.screenshot({ path: screenshotPath("test-file-threshold-1-kept") });
      assert.ok(distance(pixel(kept.shot, ...high), pixel(before.shot, ...high)) < 16, "the high cells keep their colour");

      await page.getByTestId("display-panel-toggle").click();
      await page.getByRole("switch", { name: "Invert range" }).click();
      await page.getByTestId("display-panel-toggle").click();
      const inverted = await waitFor("the high cells left out", async () => {
        const shot = await steadyModel(page, canvas, "the inverted threshold");
        return isBackground(pixel(shot.shot, ...high)) ? shot : null;
      });
      await canvas.screenshot({ path: screenshotPath("test-file-threshold-2-inverted") });
      assert.ok(distance(pixel(inverted.shot, ...low), pixel(before.shot, ...low)) < 16, "the low cells are back in their colour");
    } catch (error) {
      await page.screenshot({ path: screenshotPath("test-file-threshold-failed") }).catch(() => {});
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
