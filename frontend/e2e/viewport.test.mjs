// The result viewport in headless Chromium (WebGL2 on SwiftShader) against
// the real backend with the real runnex and post-processing tool: a solved
// capacitor's published |E| is drawn, its legend and colours checked, the
// image exported; a refused resource shows the backend's text and a retry.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { colourNear, LONG, modelBox, openProject, pictureStats, pngSize, solvedCapacitor, TURBO_MIDDLE, viewportReady } from "./capacitor.mjs";
import { decodePng, installedToolArgs, screenshotPath, suiteResources, waitFor } from "./harness.mjs";

const env = suiteResources({ backendArgs: installedToolArgs() });

describe("result viewport against the real backend", () => {
  test("a solved capacitor: the |E| picture, its legend and colour, the exported image", async () => {
    const { projectId, jobId, view } = await solvedCapacitor(env);
    assert.ok(view.active_result_set?.canonical?.render_url, "the published result names its representation");
    const { context, page, consoleLines } = await openProject(env, projectId);

    // Before a result is chosen, the viewport shows no picture as a result.
    assert.equal(await page.locator('[data-testid="result-viewport"][data-state="ready"][data-source="job_result"]').count(), 0);
    await page.getByTestId("workflow-step-run-results").click();
    await page.getByTestId(`tree-node-job-${jobId}`).click();
    await viewportReady(page, consoleLines, "viewport-1-failed");
    // The job's properties panel docks over the viewport's left side; collapsed, the model is refitted to the whole canvas.
    await page.screenshot({ path: screenshotPath("viewport-1-with-panel") });
    await page.getByRole("button", { name: "Collapse panel" }).click();
    await page.getByTestId("color-legend").waitFor(LONG);
    assert.equal(await page.getByTestId("legend-unit").innerText(), "(V/m)");
    // A uniform field: the range 5000 to 5000, drawn as its one colour and value.
    const legend = page.getByTestId("color-legend");
    assert.deepEqual([await legend.getAttribute("data-min"), await legend.getAttribute("data-max")], ["5000", "5000"]);
    assert.equal(await page.getByTestId("legend-value").innerText(), "5000 V/m");
    assert.match(await page.getByTestId("legend-uniform").innerText(), /^Constant value:/);
    // The published quantity is the scalar "Mag_E": the legend names it as published.
    assert.equal(await page.getByTestId("legend-field").innerText(), "Mag_E");

    // The picture: wait for a frame that is not blank, then check it.
    const canvas = page.getByTestId("viewport-canvas");
    let last = null;
    const shot = await waitFor("a rendered picture", async () => {
      const decoded = await decodePng(page, await canvas.screenshot());
      last = pictureStats(decoded);
      return last.differingFraction > 0.2 ? decoded : null;
    }).catch(async (error) => {
      await page.screenshot({ path: screenshotPath("viewport-1-blank") });
      throw new Error(`${error.message}: ${JSON.stringify(last)}\n${consoleLines.join("\n")}`);
    });
    await canvas.screenshot({ path: screenshotPath("viewport-1-capacitor-E") });
    await page.screenshot({ path: screenshotPath("viewport-1-capacitor-page") });
    const stats = pictureStats(shot);
    assert.ok(stats.differingFraction > 0.2, `only ${(stats.differingFraction * 100).toFixed(1)} % of the canvas differs from the background`);
    assert.ok(stats.variance > 50, `pixel variance ${stats.variance.toFixed(1)}`);
    const middle = colourNear(shot, Math.floor(shot.width / 2), Math.floor(shot.height / 2));
    for (let c = 0; c < 3; c++) assert.ok(Math.abs(middle[c] - TURBO_MIDDLE[c]) <= 10, `middle pixel ${middle} against the map's ${TURBO_MIDDLE}`);

    // Export image from the viewport menu: kor-render.png, a PNG of the canvas size.
    const size = await page.evaluate(() => {
      const c = document.querySelector('[data-testid="viewport-canvas"] canvas');
      return { width: c.width, height: c.height };
    });
    await canvas.click({ button: "right", position: { x: Math.round(size.width / 2), y: 30 } });
    const download = page.waitForEvent("download");
    await page.getByRole("menuitem", { name: "Export image" }).click();
    const file = await download;
    assert.equal(file.suggestedFilename(), "kor-render.png");
    const bytes = readFileSync(await file.path());
    assert.deepEqual(pngSize(bytes), size);
    const exported = await decodePng(page, bytes);
    // The exported picture is the model fitted whole into the canvas: a fair share of it, no side cut off.
    const exportedShare = pictureStats(exported).differingFraction;
    assert.ok(exportedShare > 0.15 && exportedShare < 0.9, `the model covers ${exportedShare} of the exported image`);
    const fitted = modelBox(exported);
    assert.ok(fitted.left > 0 && fitted.top > 0 && fitted.right < exported.width - 1 && fitted.bottom < exported.height - 1, `the model's box ${JSON.stringify(fitted)} touches the image's edge`);
    // The legend keeps within the 100 px the camera fit leaves at the right, clear of the model.
    const legendBox = await legend.boundingBox();
    const canvasBox = await canvas.boundingBox();
    assert.ok(legendBox.width <= 100, `legend ${legendBox.width} px wide`);
    const modelRight = modelBox(exported).right * (canvasBox.width / exported.width) + canvasBox.x;
    assert.ok(modelRight < legendBox.x, `the model reaches x = ${modelRight}, the legend starts at ${legendBox.x}`);
    await page.locator('[data-testid="viewport-notice"][data-tone="success"]', { hasText: "Image exported" }).waitFor(LONG);

    // A left drag turns the camera: the flat model seen face on becomes narrower.
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 12; step++) await page.mouse.move(box.x + box.width / 2 + step * 20, box.y + box.height / 2);
    await page.mouse.up();
    let turned = null;
    await waitFor("the turned picture", async () => {
      turned = pictureStats(await decodePng(page, await canvas.screenshot()));
      return turned.differingFraction < stats.differingFraction * 0.8;
    }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(turned)} against ${JSON.stringify(stats)}`);
    });

    // A second open of the same result is served from the cache: no new request.
    const representationRequests = [];
    page.on("request", (r) => r.url().includes("/representations/") && representationRequests.push(r.url()));
    // The mesh step shows the project mesh's preview.
    await page.getByTestId("workflow-step-mesh").click();
    await page.locator('[data-testid="result-viewport"][data-state="ready"][data-source="project_mesh"]').waitFor(LONG);
    await page.screenshot({ path: screenshotPath("viewport-2-mesh") });
    await page.getByTestId("workflow-step-run-results").click();
    await page.getByTestId(`tree-node-job-${jobId}`).click();
    await viewportReady(page, consoleLines, "viewport-1-reopen-failed");
    assert.deepEqual(representationRequests, []);
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});
