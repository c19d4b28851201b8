// Derived views and values through the real backend, runnex and the
// post-processing tool's "derive": the capacitor (10 mm × 2 mm, 0 V at y = 0
// and 10 V at y = 2, so V = 5 y) solved on one rank. A slice across the gap
// is drawn in the potential's colours (blue at the 0 V plate, red at 10 V),
// a plane without a normal keeps the last cut, and the generated slice comes
// back from the backend; a region statistic over one boundary equals the sum
// over that boundary's cells worked out by hand, and the CSV export of a
// two-column table parses back to the table shown, and a selected value shows
// its own result with its region's source in the viewport, the boundary drawn
// over the result. Streamlines of E carry
// comets that move while the flow runs and stand still when it is off; their
// seeds are previewed in cyan while edited.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { BACKGROUND, exportedPicture, LONG, modelBox, openProject, solvedCapacitor, viewportReady } from "./capacitor.mjs";
import { installedToolArgs, screenshotPath, suiteResources, waitFor } from "./harness.mjs";

const env = suiteResources({ backendArgs: installedToolArgs() });

/** The cells of a CSV text (quotes and doubled quotes read back). */
function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') (cell += '"'), i++;
      else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") row.push(cell), (cell = "");
    else if (c === "\n") row.push(cell), rows.push(row), (row = []), (cell = "");
    else cell += c;
  }
  row.push(cell);
  rows.push(row);
  return rows;
}

async function openDerivedValues(page, jobId) {
  await page.getByTestId("workflow-step-run-results").click();
  await page.getByTestId(`tree-node-job-${jobId}`).click();
  await page.getByTestId(`tree-node-job-derived-values-${jobId}`).click();
  await page.getByTestId("derived-values").waitFor(LONG);
}

/** Calculates the draft, then opens the published value of that label. */
async function calculate(page, jobId, label) {
  await page.getByTestId("evaluation-label").fill(label);
  const apply = page.getByTestId("evaluation-apply");
  await apply.click();
  await page.getByTestId("derived-values").waitFor(LONG);
  const node = page.locator(`[data-testid^="tree-node-derived-value-${jobId}-"]`, { hasText: label });
  await node.waitFor(LONG);
  await node.click();
  await page.getByTestId("derived-value").waitFor(LONG);
}

/** Sets a range input as a drag would. */
async function slide(page, testId, value) {
  await page.getByTestId(testId).evaluate((input, v) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, String(v));
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
}

const colourAt = ({ width, data }, x, y) => {
  const i = (Math.round(y) * width + Math.round(x)) * 4;
  return [data[i], data[i + 1], data[i + 2]];
};
const offBackground = (c) => Math.abs(c[0] - BACKGROUND[0]) + Math.abs(c[1] - BACKGROUND[1]) + Math.abs(c[2] - BACKGROUND[2]) > 60;

/**
 * The colours along the vertical cut through the model's middle column, at
 * 0.2, 0.6 and 0.85 of its height from the top (8 V, 4 V and 1.5 V; the
 * plane's orange cross and normal sit at half height), each the most
 * coloured pixel within 3 columns.
 */
function cutColours(picture, box) {
  const x = (box.left + box.right) / 2;
  return [0.2, 0.6, 0.85].map((f) => {
    const y = box.top + f * (box.bottom - box.top);
    let best = null;
    for (let dx = -3; dx <= 3; dx++) {
      const c = colourAt(picture, x + dx, y);
      const chroma = Math.max(...c) - Math.min(...c);
      if (!best || chroma > best.chroma) best = { c, chroma };
    }
    return best.c;
  });
}

/** Red-dominated near 10 V, green-blue at 4 V, blue near 0 V, as the Turbo map draws the potential. */
const potentialColours = ([top, middle, bottom]) => top[0] > top[2] + 60 && middle[1] > middle[0] && middle[1] > middle[2] - 40 && bottom[2] > bottom[0] + 60;

describe("derived views against the real backend and post-processing tool", () => {
  test("a slice across the gap shows the potential's colours; a plane without normal keeps the last cut; the generated slice comes back", async () => {
    const { projectId, jobId } = await solvedCapacitor(env, ["E_Field", "Potential"]);
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByTestId("workflow-step-run-results").click();
      // A job submitted without a name is labelled by its id after the "job_" prefix.
      assert.match(jobId, /^job_/);
      await page.getByTestId(`tree-node-job-${jobId}`).getByText(`Run ${jobId.slice(4, 10)}`, { exact: true }).waitFor(LONG);
      await page.getByTestId(`tree-node-job-${jobId}`).click();
      await page.getByTestId(`tree-node-job-derived-views-${jobId}`).click();
      await page.getByTestId("derived-views").waitFor(LONG);
      await viewportReady(page, consoleLines, "views-0-failed");
      // The unsliced result: the faint model of the post-processing scene (once the job's result is shown in it).
      await page.locator('[data-testid="result-viewport"][data-state="ready"][data-mode="postprocess_result"]').waitFor(LONG);
      const collapse = page.getByRole("button", { name: "Collapse panel" });
      const plain = (await exportedPicture(page)).picture;
      const box = modelBox(plain);
      assert.ok(box.right > box.left && box.bottom > box.top, "the model is drawn");
      assert.ok(!potentialColours(cutColours(plain, box)), "no field colours before the slice");

      // A slice across x: its cut runs up the model's middle in the potential's colours.
      await page.getByTestId("derived-view-kind-slice").click();
      await page.getByTestId("filter-draft-editor").waitFor(LONG);
      // The capacitor is drawn in millimetres: so is the plane's position.
      assert.equal(await page.getByTestId("plane-position-unit-X").innerText(), "mm");
      await page.getByTestId("plane-axis-X").click();
      const sliced = await waitFor("the cut in the potential's colours", async () => {
        const { picture } = await exportedPicture(page);
        return potentialColours(cutColours(picture, box)) ? picture : null;
      });
      await page.screenshot({ path: screenshotPath("views-1-slice") });
      const cut = cutColours(sliced, box);

      // No normal: the draft is invalid and the picture keeps the last cut, never blank.
      await slide(page, "plane-normal-X", 0);
      await page.getByText("Enter a non-zero normal").waitFor(LONG);
      assert.equal(await page.getByTestId("filter-submit").isDisabled(), true);
      const kept = (await exportedPicture(page)).picture;
      assert.deepEqual(cutColours(kept, box), cut, "the same cut is drawn");
      assert.ok(offBackground(colourAt(kept, (box.left + box.right) / 2, (box.top + box.bottom) / 2)), "not blank");
      await page.screenshot({ path: screenshotPath("views-2-no-normal") });

      // Generated by the backend: the derived view file appears in the tree and is drawn.
      await page.getByTestId("plane-axis-X").click();
      await page.getByTestId("filter-submit").click();
      const node = page.locator(`[data-testid^="tree-node-postprocess-artifact-${jobId}-filter:"]`);
      await node.waitFor(LONG);
      await page.getByTestId("derived-view-display").waitFor(LONG);
      await waitFor("the generated slice in the potential's colours", async () => potentialColours(cutColours((await exportedPicture(page)).picture, box)));
      if (await collapse.count()) await collapse.first().click();
      await page.screenshot({ path: screenshotPath("views-3-generated") });
    } catch (error) {
      await page.screenshot({ path: screenshotPath("views-failed") });
      throw new Error(`${error.message}\n${consoleLines.slice(-20).join("\n")}`);
    }
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});

/** The centre of the cyan seed pixels of a picture, or null without any. */
function cyanCentre({ width, data }) {
  let [n, sx, sy] = [0, 0, 0];
  for (let i = 0; i < data.length; i += 4)
    if (Math.abs(data[i] - 5) + Math.abs(data[i + 1] - 184) + Math.abs(data[i + 2] - 194) < 60) {
      const p = i / 4;
      n++;
      sx += p % width;
      sy += Math.floor(p / width);
    }
  return n ? { x: sx / n, y: sy / n } : null;
}

/** The number of pixels whose colours differ by more than 30 between two pictures of one size. */
function changedPixels(a, b) {
  let changed = 0;
  for (let i = 0; i < a.data.length; i += 4) if (Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]) > 30) changed++;
  return changed;
}

describe("streamlines against the real backend and post-processing tool", () => {
  test("the generated streamlines of E carry moving comets; with the flow switched off the picture stands still", async () => {
    const { projectId, jobId } = await solvedCapacitor(env, ["E_Field", "Potential"]);
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByTestId("workflow-step-run-results").click();
      await page.getByTestId(`tree-node-job-${jobId}`).click();
      await page.getByTestId(`tree-node-job-derived-views-${jobId}`).click();
      await page.getByTestId("derived-views").waitFor(LONG);
      await viewportReady(page, consoleLines, "streamlines-0-failed");
      await page.getByTestId("derived-view-kind-streamline").click();
      await page.getByTestId("filter-draft-editor").waitFor(LONG);
      // The seeds being edited are previewed in cyan at the seed centre.
      const cyan = (picture) => {
        let n = 0;
        for (let i = 0; i < picture.data.length; i += 4) if (Math.abs(picture.data[i] - 5) + Math.abs(picture.data[i + 1] - 184) + Math.abs(picture.data[i + 2] - 194) < 60) n++;
        return n;
      };
      const seeded = await waitFor("the cyan seed preview", async () => {
        const { picture } = await exportedPicture(page);
        return cyan(picture) > 20 ? picture : null;
      });
      await page.screenshot({ path: screenshotPath("streamlines-0-seeds") });

      // The centre picked on the model: the cyan mark moves to the click, and the filter's centre follows.
      const canvas = page.getByTestId("viewport-canvas");
      const canvasBox = await canvas.boundingBox();
      const scale = seeded.width / canvasBox.width;
      const model = modelBox(seeded);
      const before = cyanCentre(seeded);
      const pick = page.getByTestId("seed-pick");
      assert.match(await pick.innerText(), /Pick center on model/);
      const centreBefore = Number(await page.getByLabel("Seed centre X").inputValue());
      await pick.click();
      await pick.filter({ hasText: "Cancel centre pick" }).waitFor(LONG);
      await page.getByTestId("viewport-status-text").filter({ hasText: "Click to set the seed centre" }).waitFor(LONG);
      const target = { x: model.left + 0.25 * (model.right - model.left), y: model.top + 0.3 * (model.bottom - model.top) };
      await page.mouse.click(canvasBox.x + target.x / scale, canvasBox.y + target.y / scale);
      await page.getByText("Seed center updated from the model.").waitFor(LONG);
      await pick.filter({ hasText: "Pick center on model" }).waitFor(LONG);
      const picked = await waitFor("the seeds at the picked centre", async () => {
        const { picture } = await exportedPicture(page);
        const c = cyanCentre(picture);
        return c && Math.hypot(c.x - target.x, c.y - target.y) < 12 * scale ? picture : null;
      });
      assert.ok(Math.hypot(before.x - target.x, before.y - target.y) > 40 * scale, "the seeds started elsewhere");
      assert.ok(changedPixels(seeded, picked) > 20, "the picture changed");
      assert.ok(cyan(picked) > 20, "the seeds are still drawn");
      const centreX = Number(await page.getByLabel("Seed centre X").inputValue());
      assert.ok(centreX < centreBefore, `the centre moved left of the model's middle (${centreBefore} → ${centreX})`);
      await page.screenshot({ path: screenshotPath("streamlines-0-seed-picked") });
      await page.getByTestId("filter-submit").click();
      await page.locator(`[data-testid^="tree-node-postprocess-artifact-${jobId}-filter:"]`).waitFor(LONG);
      await page.getByTestId("derived-view-display").waitFor(LONG);
      const flow = page.getByRole("switch", { name: "Flow animation" });
      assert.equal(await flow.isChecked(), true, "the flow runs by default");
      await page.getByTestId("streamline-flow-speed").waitFor(LONG);
      const first = (await exportedPicture(page)).picture;
      await waitFor("the comets to move", async () => changedPixels(first, (await exportedPicture(page)).picture) > 20);
      await page.screenshot({ path: screenshotPath("streamlines-1-flow") });

      await flow.click();
      assert.equal(await page.getByTestId("streamline-flow-speed").count(), 0, "no speed without the flow");
      const still = await waitFor("a picture that stands still", async () => {
        const [a, b] = [(await exportedPicture(page)).picture, (await exportedPicture(page)).picture];
        return changedPixels(a, b) === 0 ? b : null;
      });
      assert.equal(changedPixels(still, (await exportedPicture(page)).picture), 0, "no comet moves");
      await page.screenshot({ path: screenshotPath("streamlines-2-still") });
    } catch (error) {
      await page.screenshot({ path: screenshotPath("streamlines-failed") });
      throw new Error(`${error.message}\n${consoleLines.slice(-20).join("\n")}`);
    }
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});

describe("a clip's volume glyphs against the real backend and post-processing tool", () => {
  test("the clipped half of E drawn as arrows differs from its cloud, and the arrows carry the field's colours", async () => {
    const { projectId, jobId } = await solvedCapacitor(env, ["E_Field", "Potential"]);
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByTestId("workflow-step-run-results").click();
      await page.getByTestId(`tree-node-job-${jobId}`).click();
      await page.getByTestId(`tree-node-job-derived-views-${jobId}`).click();
      await page.getByTestId("derived-views").waitFor(LONG);
      await viewportReady(page, consoleLines, "clip-0-failed");
      await page.getByTestId("derived-view-kind-clip").click();
      await page.getByTestId("filter-draft-editor").waitFor(LONG);
      await page.getByTestId("plane-axis-X").click();
      await page.getByTestId("filter-submit").click();
      await page.locator(`[data-testid^="tree-node-postprocess-artifact-${jobId}-filter:"]`).waitFor(LONG);
      await page.getByTestId("derived-view-display").waitFor(LONG);
      assert.equal(await page.getByText("Clip surface (legacy)").count(), 0, "the clip carries volume glyphs");

      // E as a cloud over the clipped half, then as arrows alone and over the cloud.
      const select = page.getByTestId("derived-view-field");
      const value = await select.evaluate((el) => [...el.options].map((o) => o.value).find((v) => v.startsWith("Mag_E_Field::")) ?? "");
      assert.ok(value, "the clip offers E_Field's magnitude");
      await select.selectOption(value);
      await page.getByTestId("derived-view-vector").waitFor(LONG);
      await page.getByTestId("derived-view-presentation-cloud").click();
      const cloud = await waitFor("a steady cloud", async () => {
        const [a, b] = [(await exportedPicture(page)).picture, (await exportedPicture(page)).picture];
        return changedPixels(a, b) === 0 ? b : null;
      });
      await page.screenshot({ path: screenshotPath("clip-1-cloud") });
      const box = modelBox(cloud);
      assert.ok(box.right > box.left && box.bottom > box.top, "the model is drawn");

      await page.getByTestId("derived-view-presentation-arrows").click();
      const arrows = await waitFor("the arrows of E", async () => {
        const { picture } = await exportedPicture(page);
        return changedPixels(cloud, picture) > 200 ? picture : null;
      });
      await page.screenshot({ path: screenshotPath("clip-2-arrows") });
      // Not blank: coloured pixels (the uniform E of the gap in one Turbo colour) remain inside the model.
      let coloured = 0;
      for (let y = box.top; y <= box.bottom; y++)
        for (let x = box.left; x <= box.right; x++) {
          const c = colourAt(arrows, x, y);
          if (Math.max(...c) - Math.min(...c) > 60) coloured++;
        }
      assert.ok(coloured > 50, `the arrows are coloured (${coloured} pixels)`);

      await page.getByTestId("derived-view-presentation-combined").click();
      // Over the gap's uniform E the arrows take the cloud's one colour: only their tips beyond
      // the cloud's edge differ from the cloud alone (about 50 pixels at 1280×800; none without arrows).
      const combined = await waitFor("arrows over the cloud", async () => {
        const { picture } = await exportedPicture(page);
        return changedPixels(arrows, picture) > 200 && changedPixels(cloud, picture) > 20 ? picture : null;
      });
      assert.ok(combined);
      await page.screenshot({ path: screenshotPath("clip-3-combined") });
    } catch (error) {
      await page.screenshot({ path: screenshotPath("clip-failed") });
      throw new Error(`${error.message}\n${consoleLines.slice(-20).join("\n")}`);
    }
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});

describe("derived values against the real backend and post-processing tool", () => {
  test("an integral over one boundary is the hand-computed sum over its cells; the CSV export parses back to the table", async () => {
    const { projectId, jobId } = await solvedCapacitor(env, ["E_Field", "Potential"]);
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await derivedValuesRoad(page, jobId, consoleLines);
    } catch (error) {
      await page.screenshot({ path: screenshotPath("derived-failed") });
      throw new Error(`${error.message}\n${consoleLines.slice(-20).join("\n")}`);
    }
    assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    await context.close();
  });
});

/** The pixels of columns [from, to] whose colours differ by more than 30 between two pictures of one size. */
function changedInColumns(a, b, from, to) {
  let changed = 0;
  for (let y = 0; y < a.height; y++)
    for (let x = Math.max(0, from); x <= Math.min(a.width - 1, to); x++) {
      const i = (y * a.width + x) * 4;
      if (Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]) > 30) changed++;
    }
  return changed;
}

/** The viewport's scene as its data attributes tell it, once it has drawn. */
async function viewportScene(page, consoleLines, shotName) {
  await viewportReady(page, consoleLines, shotName);
  return page.getByTestId("result-viewport").evaluate((v) => ({ source: v.dataset.source, mode: v.dataset.mode, modelDisplay: v.dataset.modelDisplay, region: v.dataset.regionSource }));
}

async function derivedValuesRoad(page, jobId, consoleLines) {
    await openDerivedValues(page, jobId);
    await viewportReady(page, consoleLines, "derived-0-failed");
    await page.screenshot({ path: screenshotPath("derived-1-overview") });

    // Region statistics of the potential over boundary 2, the side x = 10 mm.
    await page.getByTestId("derived-intent-region_statistics").click();
    const editor = page.getByTestId("evaluation-editor");
    await editor.waitFor(LONG);
    await page.getByTestId("evaluation-support").selectOption("line");
    const regions = page.getByTestId("evaluation-regions");
    await regions.getByTestId("scope-members").waitFor(LONG);
    for (const id of [1, 3, 4]) await regions.locator("li", { hasText: `#${id}` }).getByRole("button").last().click();
    const members = (await regions.getByTestId("scope-members").locator("li").allInnerTexts()).map((text) => text.split("\n")[0]);
    assert.deepEqual(members, ["Edge #2"], "only boundary 2 is left");
    await editor.locator('[data-operator="integral"]').click();
    await page.screenshot({ path: screenshotPath("derived-2-editor") });
    await calculate(page, jobId, "Side integral");
    // Boundary 2 is four segments of 0.5 mm at V = 5 y: 0.5 × (1.25 + 3.75 + 6.25 + 8.75) = 10 V·mm.
    const scalar = page.getByTestId("derived-value-scalar");
    await scalar.waitFor(LONG);
    const value = Number(await scalar.getAttribute("data-value"));
    assert.ok(Math.abs(value - 10) < 1e-9, `the integral is ${value}, not 10`);
    // The value's own result coloured by its field, with its boundary's edges as the region source;
    // the full model keeps that scene.
    const fieldScene = { source: "job_result", mode: "scalar_result", modelDisplay: "model", region: "job_result" };
    assert.deepEqual(await viewportScene(page, consoleLines, "derived-3-scene-failed"), fieldScene);
    // Its four segments highlighted over the result.
    await page.locator('[data-testid="result-viewport"][data-region-cells="4"]').waitFor(LONG);
    await page.screenshot({ path: screenshotPath("derived-3-integral") });
    const withRegion = (await exportedPicture(page)).picture;
    await page.getByTestId("derived-value-display-all").click();
    await page.locator('[data-testid="derived-value-display-all"][aria-pressed="true"]').waitFor(LONG);
    assert.deepEqual(await viewportScene(page, consoleLines, "derived-3-scene-failed"), fieldScene);

    // Two expression columns over the whole gap: the potential and twice it, averaged.
    await page.getByTestId(`tree-node-job-derived-values-${jobId}`).click();
    await page.getByTestId("derived-intent-region_statistics").click();
    await editor.waitFor(LONG);
    await page.getByTestId("evaluation-mode-expression").click();
    await editor.getByRole("button", { name: "Add expression column" }).click();
    const columns = editor.getByTestId("expression-column");
    await columns.nth(1).getByTestId("expression-label").fill("Double");
    await columns.nth(1).getByTestId("expression-text").fill("2 * Potential");
    await calculate(page, jobId, "Averages, two columns");
    const table = page.getByTestId("derived-value-table");
    await table.waitFor(LONG);
    const shown = {
      header: await table.locator("thead th").allInnerTexts(),
      rows: await table.locator("tbody tr").evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll("td")].map((c) => c.dataset.value))),
    };
    assert.deepEqual(shown.header, ["Potential", "Double"]);
    // The average of V = 5 y over the gap is 5 V, of 2 V it is 10 V.
    assert.ok(Math.abs(Number(shown.rows[0][0]) - 5) < 1e-9 && Math.abs(Number(shown.rows[0][1]) - 10) < 1e-9, JSON.stringify(shown.rows));
    const download = page.waitForEvent("download");
    await page.getByTestId("derived-value-csv").click();
    const file = await download;
    assert.equal(file.suggestedFilename(), "Averages, two columns.csv");
    const text = readFileSync(await file.path(), "utf8");
    assert.ok(text.startsWith("\ufeff"), "a byte-order mark first");
    const [header, ...rows] = parseCsv(text.slice(1));
    assert.deepEqual({ header, rows }, shown);
    // Expressions over the potential alone, over the whole gap: its colours show the region, no source of its own.
    assert.deepEqual(await viewportScene(page, consoleLines, "derived-4-scene-failed"), { ...fieldScene, region: "none" });
    await page.screenshot({ path: screenshotPath("derived-4-table") });
    // The same result and view without a region: boundary 2, the model's right side, was drawn over it, and nothing else.
    await page.locator('[data-testid="result-viewport"][data-region-cells="0"]').waitFor(LONG);
    const plain = (await exportedPicture(page)).picture;
    const box = modelBox(plain);
    const band = (x) => changedInColumns(withRegion, plain, x - 8, x + 8);
    assert.ok(band(box.right) > 4 * (box.bottom - box.top), `the right side is highlighted (${band(box.right)} pixels changed)`);
    assert.equal(band(box.left), 0, "the left side is not");
    assert.equal(changedInColumns(withRegion, plain, box.left + 10, box.right - 10), 0, "nor the inside");
}
