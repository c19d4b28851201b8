// The air shell of a 3-D result against the real backend, runnex and the
// post-processing tool: a 40 mm box of air holding a 10 mm dielectric box,
// between plates at 0 V (z = 0) and 100 V (z = 40 mm), its potential shown.
// With the camera left alone, the model display's air shell (hidden, 8 %,
// 30 %) changes only the air's pixels: with the air hidden only the inner
// box's faces are drawn, well inside the shell's extent, all six of them
// (the faces it shares with the air are its own too); at 8 % and 30 % they
// keep their colours (seen through the shell, within the shell's own share of
// the blend), the air around them grows from faint to stronger in the air's
// colour over the same extent, and the legend stays the same.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { BACKGROUND, capacitorStudy, exportedPicture, LONG, modelBox, openProject, solvedCapacitor, viewportReady } from "./capacitor.mjs";
import { boxInBoxPrbmsh } from "./fixtureMesh.mjs";
import { installedToolArgs, screenshotPath, suiteResources, waitFor } from "./harness.mjs";

const env = suiteResources({ backendArgs: installedToolArgs() });

/** Air in the outer box (domain 1), a dielectric in the inner one (domain 2), 0 V on reference 1 and 100 V on reference 2. */
function boxInAirStudy(generation) {
  const study = capacitorStudy(generation, ["Potential"]);
  const domain = (tag) => ({ kind: "direct", mesh_generation_id: generation, members: [{ region_tag: tag }] });
  const { params } = study;
  params.model.dimension = 3;
  params.materials = [...params.materials, { id: "dielectric", name: "Dielectric", properties: { eps_r: 4 } }];
  params.assignments.materials = [
    { id: "m-air", name: "Air", material_id: "air", scope: domain(1), domain_flags: {} },
    { id: "m-inner", name: "Inner box", material_id: "dielectric", scope: domain(2), domain_flags: {} },
  ];
  const [bottom, top] = params.assignments.boundaries;
  top.scope.members = [{ region_tag: 2 }];
  top.properties.value = 100;
  params.assignments.boundaries = [bottom, top];
  return study;
}

const rgb = ({ data }, i) => [data[4 * i], data[4 * i + 1], data[4 * i + 2]];
const away = (a, b) => Math.max(...a.map((c, k) => Math.abs(c - b[k])));
const onBackground = (c) => away(c, BACKGROUND) <= 6;

/** Per pixel: in the inner box's silhouette (off the background while the air is hidden) or not. */
const silhouette = (hidden) => Array.from({ length: hidden.width * hidden.height }, (_, i) => !onBackground(rgb(hidden, i)));

/**
 * The share of a silhouette's convex hull (of its pixel centres) that its
 * pixels cover: a little above 1 for a convex shape drawn whole, as a closed
 * box is; a face left out (the background seen through it) takes its part.
 */
function hullCoverage({ width, height }, inside) {
  const ends = [];
  let covered = 0;
  for (let y = 0; y < height; y++) {
    let first = -1;
    let last = -1;
    for (let x = 0; x < width; x++) {
      if (!inside[y * width + x]) continue;
      covered++;
      if (first < 0) first = x;
      last = x;
    }
    if (first >= 0) ends.push([first, y], [last, y]);
  }
  // Monotone chain over the ends of the rows, then the hull's area.
  ends.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const turn = (o, a, b) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const chain = (points) => {
    const out = [];
    for (const p of points) {
      while (out.length >= 2 && turn(out.at(-2), out.at(-1), p) <= 0) out.pop();
      out.push(p);
    }
    return out.slice(0, -1);
  };
  const hull = [...chain(ends), ...chain([...ends].reverse())];
  let twice = 0;
  for (let i = 0; i < hull.length; i++) {
    const [a, b] = [hull[i], hull[(i + 1) % hull.length]];
    twice += a[0] * b[1] - b[0] * a[1];
  }
  return covered / Math.max(1, Math.abs(twice) / 2);
}

/**
 * How a picture differs from the hidden one: the change inside the inner
 * box's silhouette (its rim of 3 pixels left out, where edges are smoothed)
 * that 95 % of its pixels stay within (the drawn edge lines cross the rest),
 * the pixels outside it now off the background, and their mean change.
 */
function compare(hidden, inside, picture) {
  const { width, height } = hidden;
  const interior = (x, y) => {
    for (let dy = -3; dy <= 3; dy++) for (let dx = -3; dx <= 3; dx++) if (!inside[(y + dy) * width + x + dx]) return false;
    return true;
  };
  const changes = [];
  let air = 0;
  let airChange = 0;
  for (let y = 3; y < height - 3; y++) {
    for (let x = 3; x < width - 3; x++) {
      const i = y * width + x;
      if (inside[i]) {
        if (interior(x, y)) changes.push(away(rgb(picture, i), rgb(hidden, i)));
      } else if (!onBackground(rgb(picture, i))) {
        air++;
        airChange += away(rgb(picture, i), BACKGROUND);
      }
    }
  }
  changes.sort((a, b) => a - b);
  return { innerChange: changes[Math.floor(0.95 * (changes.length - 1))] ?? 0, innerMax: changes.at(-1) ?? 0, air, airChange: air ? airChange / air : 0 };
}

const legend = async (page) => ({
  title: await page.getByTestId("legend-field").innerText(),
  ticks: await page.getByTestId("legend-tick").allInnerTexts(),
  footer: await page.getByTestId("legend-footer").innerText(),
});

describe("the air shell of a 3-D result against the real backend", () => {
  test("hidden, 8 % and 30 % change the air's pixels only, not the inner box's nor the legend", async () => {
    const { projectId, jobId } = await solvedCapacitor(env, ["Potential"], { mesh: boxInBoxPrbmsh(), dimension: 3, study: boxInAirStudy });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await page.getByTestId("workflow-step-run-results").click();
      await page.getByTestId(`tree-node-job-${jobId}`).click();
      await viewportReady(page, consoleLines, "air-shell-0-failed");
      await page.getByTestId(`tree-node-result-field-${jobId}-point-Potential`).click();
      await page.locator('[data-testid="locked-field"]', { hasText: "Potential" }).waitFor(LONG);
      const select = page.getByTestId("air-shell");
      await select.waitFor(LONG);
      assert.equal(await select.inputValue(), "0", "the air is hidden by default");

      // The shell's extent, then hidden again: only the inner box's faces are drawn, well inside it, in the potential's colours.
      await select.selectOption("0.3");
      const shell = await waitFor("the shell drawn", async () => {
        const box = modelBox((await exportedPicture(page)).picture);
        return box.right > box.left ? box : null;
      });
      await select.selectOption("0");
      const hidden = await waitFor("the inner box alone", async () => {
        const { picture } = await exportedPicture(page);
        const box = modelBox(picture);
        return box.right > box.left && box.left > shell.left && box.right < shell.right && box.top > shell.top && box.bottom < shell.bottom ? picture : null;
      });
      await page.getByTestId("viewport-canvas").screenshot({ path: screenshotPath("air-shell-1-hidden") });
      const inside = silhouette(hidden);
      const innerPixels = inside.filter(Boolean).length;
      assert.ok(innerPixels > 1000, `the inner box covers ${innerPixels} pixels`);
      // Closed: the box's silhouette is filled, no face missing where it touches the hidden air.
      const coverage = hullCoverage(hidden, inside);
      assert.ok(coverage >= 0.97, `the inner box covers ${coverage.toFixed(3)} of its silhouette's hull`);
      const shown = await legend(page);
      assert.equal(shown.title, "Potential");

      const seen = [];
      for (const [value, shot] of [
        ["0.08", "air-shell-2-faint"],
        ["0.3", "air-shell-3-translucent"],
      ]) {
        await select.selectOption(value);
        const last = seen.at(-1);
        const { picture, change } = await waitFor(`the air shell at ${value}`, async () => {
          const { picture } = await exportedPicture(page);
          const change = compare(hidden, inside, picture);
          return change.air > innerPixels && (!last || change.airChange > last.change.airChange) ? { picture, change } : null;
        });
        await page.getByTestId("viewport-canvas").screenshot({ path: screenshotPath(shot) });
        seen.push({ value, change });
        // The camera stayed: the shell covers what it covered before.
        const box = modelBox(picture);
        assert.ok(["left", "right", "top", "bottom"].every((k) => Math.abs(box[k] - shell[k]) <= 1), `the shell ${JSON.stringify(box)}, before ${JSON.stringify(shell)}`);
        // Seen through the shell, the inner box keeps its colours within the shell's share of the blend
        // (that opacity of a channel's range, and 8 for lighting and smoothing).
        const allowed = Math.ceil(Number(value) * 255) + 8;
        assert.ok(change.innerChange <= allowed, `at ${value} the inner box changed by ${change.innerChange} (at most ${allowed})`);
        assert.deepEqual(await legend(page), shown, `the legend at ${value}`);
      }
      assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
      console.log(`air shell: hull coverage ${coverage.toFixed(3)}, ${JSON.stringify(seen)}`);
    } catch (error) {
      await page.screenshot({ path: screenshotPath("air-shell-failed") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
