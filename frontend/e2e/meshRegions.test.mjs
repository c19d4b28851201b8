// The mesh-region list ("Mesh regions") acting on the viewport through the real
// backend: the capacitor's 10 × 2 mm gap imported as two regions, region 1
// its left half and region 2 its right half, browsed in the list. Hovering
// region 1's row tints the left half while the pointer is on it, "Show
// only" region 2 leaves the right half alone in the picture, "Show all"
// brings the whole gap back, and "Locate" region 1 frames the left half: it
// is drawn larger and whole, the right half runs off the picture; with
// region 2 selected, "See selected through" fades the left half.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { BACKGROUND, capacitorMeshText, capacitorProject, colourNear, exportedPicture, LONG, modelBox, openProject, viewportReady } from "./capacitor.mjs";
import { decodePng, installedToolArgs, keepEnglishScreenshot, suiteResources, waitFor } from "./harness.mjs";

const env = suiteResources({ backendArgs: installedToolArgs() });

/** The capacitor's mesh with its triangles right of x = 5 mm in region 2. */
function splitGap() {
  const lines = capacitorMeshText().split("\n");
  const x = new Map();
  let section = "";
  return lines
    .map((line) => {
      const fields = line.trim().split(/\s+/);
      if (/^(Node|Element)\b/.test(fields[0] ?? "")) section = fields[0];
      else if (section === "Node" && fields.length >= 4) x.set(fields[0], Number(fields[1]));
      else if (section === "Element" && fields[1] === "TRI3LIN" && fields.slice(3, 6).every((n) => x.get(n) >= 5)) return line.replace(/^(\s*\d+\s+TRI3LIN\s+)1(\s)/, "$12$2");
      return line;
    })
    .join("\n");
}

describe("the mesh-region list in the viewport", () => {
  test("showing one region alone and locating the other act on the picture", async () => {
    const { projectId } = await capacitorProject(env, ["Mag_E"], { mesh: splitGap() });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      await viewportReady(page, consoleLines, "mesh-regions-not-ready");
      await page.getByTestId("viewport-control-topology").click(LONG);
      const list = page.getByTestId("viewport-control-panel");
      await list.getByTestId("mesh-region-rows").waitFor(LONG);
      // The rows' buttons wait for the drawn preview.
      const isolateRight = list.getByRole("button", { name: /^Show only \S+ #2$/ });
      await waitFor("the preview's regions known to the list", async () => await isolateRight.isEnabled());

      /** The box of the model in the exported picture, once two pictures in a row agree and it passes the check. */
      let last = null;
      const steadyBox = (label, check) =>
        waitFor(label, async () => {
          const { picture } = await exportedPicture(page);
          const box = { ...modelBox(picture), width: picture.width, height: picture.height };
          const same = last && ["left", "right", "top", "bottom"].every((k) => Math.abs(last[k] - box[k]) <= 1);
          last = box;
          return same && check(box) ? box : null;
        });
      const whole = await steadyBox("the whole gap drawn", (b) => b.right - b.left > 100);
      const wholeWidth = whole.right - whole.left;
      const middle = (whole.left + whole.right) / 2;
      await keepEnglishScreenshot(page, "mesh-regions-whole");

      // Hovering region 1's row tints the left half (its centre's colour) until the pointer leaves the row.
      const canvas = page.getByTestId("viewport-canvas");
      const leftCentre = async () => {
        const shot = await decodePng(page, await canvas.screenshot());
        const scale = shot.width / whole.width;
        return colourNear(shot, Math.round((whole.left + wholeWidth / 4) * scale), Math.round(((whole.top + whole.bottom) / 2) * scale)).join(",");
      };
      await page.mouse.move(10, 400);
      const plain = await leftCentre();
      await list.getByTestId("mesh-region-row-1").hover();
      const tinted = await waitFor("the left half tinted", async () => ((await leftCentre()) !== plain ? await leftCentre() : null));
      await keepEnglishScreenshot(page, "mesh-regions-hover-left");
      await page.mouse.move(10, 400);
      await waitFor("the tint gone", async () => (await leftCentre()) === plain);
      assert.notEqual(tinted, plain);

      // Region 2 alone: the right half, in place.
      await isolateRight.click();
      const isolated = await steadyBox("the right half alone", (b) => b.left > middle - 0.1 * wholeWidth);
      assert.ok(Math.abs(isolated.left - middle) <= 0.05 * wholeWidth && Math.abs(isolated.right - whole.right) <= 3, JSON.stringify({ whole, isolated }));
      await keepEnglishScreenshot(page, "mesh-regions-isolated-right");

      await list.getByRole("button", { name: "Show all", exact: true }).click();
      await steadyBox("the whole gap again", (b) => Math.abs(b.left - whole.left) <= 2 && Math.abs(b.right - whole.right) <= 2);

      // Locate region 1: the left half centred and larger, the right half past the picture's edge.
      await list.getByRole("button", { name: /^Locate \S+ #1$/ }).click();
      const framed = await steadyBox("the left half framed", (b) => b.right >= b.width - 2);
      const zoom = (framed.bottom - framed.top) / (whole.bottom - whole.top);
      const facts = JSON.stringify({ whole, framed, zoom });
      assert.ok(zoom > 1.5, `drawn larger: ${facts}`);
      assert.ok(framed.left > 0 && framed.left + (zoom * wholeWidth) / 2 <= framed.width, `the left half within the picture: ${facts}`);
      assert.ok(Math.abs((framed.top + framed.bottom) / 2 - framed.height / 2) < 0.05 * framed.height, `centred across: ${facts}`);
      await keepEnglishScreenshot(page, "mesh-regions-located-left");

      // Region 2 browse-selected and seen through: the left half fades to a faint grey over the background.
      const framedCentre = async () => {
        const { picture } = await exportedPicture(page);
        return colourNear(picture, Math.round(framed.left + (zoom * wholeWidth) / 4), Math.round((framed.top + framed.bottom) / 2));
      };
      const solid = await framedCentre();
      await list.getByRole("checkbox", { name: /^\S+ #2$/ }).check();
      await list.getByRole("button", { name: "See selected through" }).click();
      const faint = await waitFor("the left half faint", async () => {
        const colour = await framedCentre();
        return colour.every((c, i) => Math.abs(c - BACKGROUND[i]) <= 12) ? colour : null;
      });
      assert.ok(solid.some((c, i) => Math.abs(c - BACKGROUND[i]) > 40), `the left half was drawn solid: ${solid} then ${faint}`);
      await keepEnglishScreenshot(page, "mesh-regions-see-through");
    } finally {
      await context.close();
    }
  });
});
