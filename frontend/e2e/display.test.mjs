// The result display controls in headless Chromium against the real backend:
// the capacitor solved for E_Field and the potential. Arrows of the field in
// the map's colour, their size, back to the cloud; the grey map; the
// potential's log scale (disabled on a range from 0, geometric ticks and
// colours from 0.5, off again when the range is reset); the volume threshold
// keeping one half of the gap and, inverted, the other.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { BACKGROUND, colourNear, exportedPicture, LONG, modelBox, openProject, solvedCapacitor, TURBO_MIDDLE, viewportReady } from "./capacitor.mjs";
import { installedToolArgs, screenshotPath, suiteResources, waitFor } from "./harness.mjs";

const env = suiteResources({ backendArgs: installedToolArgs() });

const near = (a, b, tolerance) => a.every((c, i) => Math.abs(c - b[i]) <= tolerance);

/** Pixels within 12 of a colour, as a share of a box's area. */
function shareOf({ width, data }, box, colour) {
  let n = 0;
  for (let y = box.top; y <= box.bottom; y++) {
    for (let x = box.left; x <= box.right; x++) {
      const i = (y * width + x) * 4;
      if (near([data[i], data[i + 1], data[i + 2]], colour, 12)) n++;
    }
  }
  return n / ((box.right - box.left + 1) * (box.bottom - box.top + 1));
}

const boxCentre = (box) => [Math.round((box.left + box.right) / 2), Math.round((box.top + box.bottom) / 2)];

describe("result display controls against the real backend", () => {
  test("arrows, colour map, log scale and threshold on the solved capacitor", async () => {
    const { projectId, jobId } = await solvedCapacitor(env, ["E_Field", "Potential"]);
    const { context, page, consoleLines } = await openProject(env, projectId);
    await page.getByTestId("workflow-step-run-results").click();
    await page.getByTestId(`tree-node-job-${jobId}`).click();
    await viewportReady(page, consoleLines, "display-0-failed");
    await page.getByTestId(`tree-node-result-field-${jobId}-cell-E_Field`).click();
    await page.getByTestId("result-display-controls").waitFor(LONG);
    await page.getByTestId("locked-field").waitFor(LONG);
    assert.equal(await page.getByTestId("legend-field").innerText(), "|E_Field|");

    // The cloud: the model in the map's colour of a uniform 5000 V/m.
    const cloud = (await exportedPicture(page)).picture;
    const model = modelBox(cloud);
    assert.ok(near(colourNear(cloud, ...boxCentre(model)), TURBO_MIDDLE, 10), "the cloud in the map's middle colour");

    // Arrows alone: in the map's colour over a faint grey reference, a small share of the model.
    await page.getByTestId("presentation-arrows").click();
    const arrows = await waitFor("the arrows", async () => {
      const { picture } = await exportedPicture(page);
      const share = shareOf(picture, model, TURBO_MIDDLE);
      return share > 0.02 && share < 0.6 ? { picture, share } : null;
    });
    await page.getByTestId("viewport-canvas").screenshot({ path: screenshotPath("display-1-arrows") });
    assert.ok(!near(colourNear(arrows.picture, model.left + 2, model.top + 2, 1), TURBO_MIDDLE, 30), "the surface is no longer coloured");
    const legendBox = await page.getByTestId("color-legend").boundingBox();
    const canvasBox = await page.getByTestId("viewport-canvas").boundingBox();
    assert.ok(legendBox.x > canvasBox.x + canvasBox.width / 2, "the legend right of the viewport's centre");

    // Size 2: longer arrows cover more of the model.
    await page.getByTestId("arrow-size").fill("2");
    await waitFor("longer arrows", async () => shareOf((await exportedPicture(page)).picture, model, TURBO_MIDDLE) > arrows.share * 1.5);
    await page.getByTestId("viewport-canvas").screenshot({ path: screenshotPath("display-2-arrows-size-2") });

    // Back to the cloud, then the grey map.
    await page.getByTestId("presentation-cloud").click();
    await waitFor("the coloured surface again", async () => shareOf((await exportedPicture(page)).picture, model, TURBO_MIDDLE) > 0.8);
    await page.getByTestId("colormap-button").click();
    await page.locator('[data-colormap="grayscale"][role="option"]').click();
    await waitFor("grey pixels", async () => {
      const [r, g, b] = colourNear((await exportedPicture(page)).picture, ...boxCentre(model));
      return Math.abs(r - g) <= 3 && Math.abs(g - b) <= 3 && !near([r, g, b], BACKGROUND, 12);
    });

    // The potential, 0 V to 10 V across the gap: log scale needs a positive range.
    await page.getByTestId(`tree-node-result-field-${jobId}-point-Potential`).click();
    await page.locator('[data-testid="locked-field"]', { hasText: "Potential" }).waitFor(LONG);
    const logSwitch = page.getByRole("switch", { name: "Log scale" });
    assert.equal(await logSwitch.isDisabled(), true);
    await page.getByText("Log scale requires a positive color range.").waitFor(LONG);
    await page.getByTestId("color-range-min").fill("0.5");
    await page.getByTestId("color-range-min").press("Enter");
    await waitFor("log scale offered", async () => !(await logSwitch.isDisabled()));
    await logSwitch.click();
    await waitFor("geometric ticks", async () => (await page.getByTestId("legend-tick").allInnerTexts()).join(" / ") === "10.00 / 4.729 / 2.236 / 1.057 / 0.5000");
    // 5 V at mid-gap sits at log(5 / 0.5) / log(10 / 0.5) = 0.77 of the grey map (linear: 0.47).
    const expected = [0, 1, 2].map(() => Math.round(255 * (Math.log(10) / Math.log(20))));
    let seen = null;
    await waitFor("log colours", async () => {
      const { picture } = await exportedPicture(page);
      seen = colourNear(picture, ...boxCentre(modelBox(picture)));
      return near(seen, expected, 16);
    }).catch((error) => {
      throw new Error(`${error.message}: ${seen} at mid-gap against ${expected}`);
    });
    await page.getByTestId("viewport-canvas").screenshot({ path: screenshotPath("display-3-log-scale") });
    // Resetting the range to 0 … 10 turns log scale off.
    await page.getByTestId("color-range-reset").click();
    await waitFor("log scale off", async () => (await logSwitch.getAttribute("aria-checked")) === "false");
    assert.equal(await page.getByTestId("legend-footer").innerText(), "Point data");

    // The threshold: 0 V to 5 V with every point inside keeps the half at the 0 V plate.
    await page.getByRole("switch", { name: "Threshold filter" }).click();
    await page.getByTestId("threshold-rule-all").click();
    await page.getByTestId("threshold-range-max").fill("5");
    await page.getByTestId("threshold-range-max").press("Enter");
    const half = await waitFor("half the model", async () => {
      if ((await page.getByTestId("threshold-status").getAttribute("data-status")) !== "ready") return null;
      const box = modelBox((await exportedPicture(page)).picture);
      const ratio = (box.bottom - box.top) / (model.bottom - model.top);
      return ratio > 0.4 && ratio < 0.6 ? box : null;
    });
    await page.getByTestId("viewport-canvas").screenshot({ path: screenshotPath("display-4-threshold") });
    // Cells the threshold removed cannot be hovered; those it kept can.
    const scale = (await exportedPicture(page)).picture.width / canvasBox.width;
    const status = page.getByTestId("viewport-status");
    const hoverAt = async (y) => page.mouse.move(canvasBox.x + (half.left + half.right) / 2 / scale, canvasBox.y + y / scale);
    const removedY = half.top - model.top > model.bottom - half.bottom ? (model.top + half.top) / 2 : (half.bottom + model.bottom) / 2;
    await hoverAt((half.top + half.bottom) / 2);
    await waitFor("a kept cell hovered", async () => (await status.getAttribute("data-hovered-cell")) !== "");
    await hoverAt(removedY);
    await waitFor("nothing hovered where the cells were removed", async () => (await status.getAttribute("data-hovered-cell")) === "");
    await page.mouse.move(canvasBox.x + 2, canvasBox.y + canvasBox.height - 2);
    await page.getByRole("switch", { name: "Invert range" }).click();
    await waitFor("the other half", async () => {
      if ((await page.getByTestId("threshold-status").getAttribute("data-status")) !== "ready") return null;
      const box = modelBox((await exportedPicture(page)).picture);
      const ratio = (box.bottom - box.top) / (model.bottom - model.top);
      return ratio > 0.4 && ratio < 0.6 && Math.abs(box.top - half.top) > (model.bottom - model.top) / 4;
    });
    // The overview tab names the field and its run.
    await page.getByTestId("result-tab-overview").click();
    assert.match(await page.getByTestId("result-identity").innerText(), /Output quantity: Potential/);
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});
