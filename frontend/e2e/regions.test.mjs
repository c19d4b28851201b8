// The simulation's geometry side through the real backend, the geometry
// worker and the CAD inspector: a STEP box's simulation shows its model
// version, its prepared CAD topology (one volume, six faces) and the faces'
// inventory; a region made from one face is saved with the authoring and
// edited in its own panel, and the region list finds it by name.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { capacitorApi, LONG, openProject } from "./capacitor.mjs";
import { areaDrag, decodePng, installedToolArgs, keepEnglishScreenshot, screenshotPath, suiteResources, waitFor } from "./harness.mjs";
import { nextFrames } from "./testFile.mjs";
import { stepBox } from "./cadFixture.mjs";

const GMSH = "/usr/bin/gmsh";
const work = mkdtempSync(join(tmpdir(), "ombrelix-fe-regions-"));
process.env.APP_MESHER_PATH = GMSH;
const env = suiteResources({ backendArgs: installedToolArgs() });
after(() => rmSync(work, { recursive: true, force: true }));
const api = capacitorApi(env);

/** A project with the STEP box (or `boxes`, as `stepBox` takes them) in its library and a 3-D simulation made from it. */
async function boxSimulation(name, boxes = undefined) {
  const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name }) });
  const form = new FormData();
  form.set("file", new Blob([stepBox(work, boxes)]), "box.step");
  await api(`/projects/${projectId}/geometry`, { method: "POST", body: form });
  const geometry = await waitFor("the box in the library", async () => {
    const library = await api(`/projects/${projectId}/geometry`);
    return library?.items?.[0]?.generation ? library.items[0] : null;
  });
  const made = await api(`/projects/${projectId}/simulations`, {
    method: "POST",
    body: JSON.stringify({ name: "box", source_kind: "geometry", geometry_id: geometry.id, problem_type: "es", dimension: 3 }),
  });
  const simulationId = made.simulation_id ?? made.simulation?.simulation_id;
  assert.ok(simulationId, JSON.stringify(made));
  return { projectId, geometry, simulationId };
}

/** The simulation's named-region list, once its catalog is bound to the simulation's geometry. */
async function regionList(page, projectId, geometry, simulationId) {
  await page.getByTestId("workflow-sidebar").getByRole("button", { name: "box", exact: true }).click();
  await page.locator(`[data-testid="simulation-${simulationId}"] [data-testid="workflow-steps"]`).waitFor(LONG);
  await page.getByTestId("tree-node-selections").click();
  const list = page.getByTestId("named-region-list");
  await list.getByTestId("region-state").getByText("Geometry regions editable").waitFor(LONG);
  await waitFor("a bound catalog", async () => (await api(`/projects/${projectId}/simulations/${simulationId}/authoring`))?.selections?.geometry_generation_id === geometry.generation);
  return list;
}

describe("topology and named regions against the real backend", () => {
  test("the box's topology counts one volume and six faces; a region made from one face is saved, listed, found and edited", async () => {
    const { projectId, geometry, simulationId } = await boxSimulation("Regions");

    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      const sidebar = page.getByTestId("workflow-sidebar");
      await sidebar.getByRole("button", { name: "box", exact: true }).click();
      await page.locator(`[data-testid="simulation-${simulationId}"] [data-testid="workflow-steps"]`).waitFor(LONG);

      // The model version the simulation uses.
      await page.getByTestId("tree-node-simulation-geometry").click();
      const version = page.getByTestId("simulation-geometry-view");
      await version.getByText(`Current geometry version: ${geometry.generation}`).waitFor(LONG);
      await version.getByText("Geometry up to date").waitFor(LONG);

      // The prepared topology: one volume, six boundary faces.
      await page.getByTestId("tree-node-topology").click();
      const overview = page.getByTestId("topology-overview");
      await overview.getByText("Volumes").waitFor(LONG);
      await waitFor("the topology counts", async () => (await overview.innerText()).replace(/\s+/g, " ").includes("1 Volumes 6 Boundary faces"));
      assert.match(await page.getByTestId("tree-node-topology-boundary").innerText().then((s) => s.replace(/\s+/g, " ").trim()), /Boundary faces 6$/);
      await page.screenshot({ path: screenshotPath("regions-topology") });

      // The faces' inventory; a region from face 1 is named after it and counted as its user.
      await page.getByTestId("tree-node-topology-boundary").click();
      const group = page.getByTestId("topology-group");
      await group.getByText("Topology face inventory").waitFor(LONG);
      const face = group.getByTestId("topology-entity-1");
      await face.getByText("Not in any region").waitFor(LONG);
      await waitFor("a bound catalog", async () => {
        const authoring = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`);
        return authoring?.selections?.geometry_generation_id === geometry.generation;
      });
      await face.getByRole("button", { name: "Create region" }).click();
      // The new region opens in its editor; back in the inventory the face names it as its user.
      await waitFor("the new region's editor", async () => (await page.getByTestId("named-region-editor").getByTestId("region-name").inputValue().catch(() => "")) === "Topology face #1");
      await page.getByTestId("tree-node-topology-boundary").click();
      await group.getByTestId("topology-entity-1").getByText("Used by: Topology face #1").waitFor(LONG);
      await group.getByTestId("topology-entity-2").getByText("Not in any region").waitFor(LONG);
      await page.screenshot({ path: screenshotPath("regions-face-inventory") });
      const saved = await waitFor("the region saved", async () => {
        const authoring = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`);
        return authoring?.selections?.items?.length === 1 ? authoring.selections : null;
      });
      assert.deepEqual(saved.items[0], { id: "selection-1", name: "Topology face #1", entity_level: "boundary", members: [{ source_tag: 1 }] });

      // The region list: editable, the region with its level and member count, found by name.
      await page.getByTestId("tree-node-selections").click();
      const list = page.getByTestId("named-region-list");
      await list.getByTestId("region-state").getByText("Geometry regions editable").waitFor(LONG);
      await list.getByText("3D · 1 region", { exact: true }).waitFor(LONG);
      await list.getByText("Boundary face · 1 CAD members").waitFor(LONG);
      await list.getByLabel("Search named regions").fill("FACE #1");
      await list.getByTestId("named-region-selection-1").waitFor(LONG);
      await list.getByLabel("Search named regions").fill("rotor");
      await list.getByText("No matching parts").waitFor(LONG);
      await list.getByLabel("Search named regions").fill("");
      await keepEnglishScreenshot(page, "regions-list");

      // The region's editor: renamed, face 3 added through "select all" and the list cleared back to none.
      await list.getByTestId("named-region-selection-1").click();
      const editor = page.getByTestId("named-region-editor");
      await editor.getByText("Boundary face · selection-1").waitFor(LONG);
      assert.equal(await editor.getByTestId("region-editor-status").count(), 0);
      await editor.getByTestId("region-name").fill("Top plate");
      await editor.getByTestId("region-name").press("Enter");
      await page.getByTestId("tree-node-selection-selection-1").getByText("Top plate").waitFor(LONG);
      const members = editor.getByTestId("region-members");
      await members.getByRole("button", { name: "Select all" }).click();
      await waitFor("six members", async () => (await members.getByTestId("scope-members").locator("li").count()) === 6);
      await page.screenshot({ path: screenshotPath("regions-editor") });
      const edited = await waitFor("the edit saved", async () => {
        const authoring = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`);
        const item = authoring?.selections?.items?.[0];
        return item?.name === "Top plate" && item.members.length === 6 ? item : null;
      });
      assert.deepEqual(edited.members.map((m) => m.source_tag), [1, 2, 3, 4, 5, 6]);
      // A type switch of a region with members asks first.
      await members.getByRole("radio", { name: "Edge" }).click();
      const confirm = page.getByRole("dialog");
      await confirm.getByText("This list has 6 entities. Switching type clears them and cannot be undone.").waitFor(LONG);
      await confirm.getByRole("button", { name: "Switch" }).click();
      await editor.getByText("Edge curve · selection-1").waitFor(LONG);
      assert.deepEqual(consoleLines.filter((l) => l.startsWith("pageerror")), []);
    } finally {
      await context.close();
    }
  });
  test("a click on the box in the CAD assembly viewport adds the volume to a domain region being edited, a second click takes it out", async () => {
    const { projectId, geometry, simulationId } = await boxSimulation("Domain region");
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      const list = await regionList(page, projectId, geometry, simulationId);
      await list.getByTestId("create-region-domain").click();
      const editor = page.getByTestId("named-region-editor");
      const members = editor.getByTestId("region-members");
      await members.waitFor(LONG);
      await members.getByTestId("scope-edit-button").click();
      const cadViewport = page.getByTestId("cad-assembly-viewport");
      await cadViewport.waitFor(LONG);
      await page.locator('[data-testid="cad-filter-volume"][aria-pressed="true"]').waitFor(LONG);
      // The status line tells the pick session, not the browsing hint.
      assert.equal(await page.getByTestId("cad-viewport-status").innerText(), "Click to select, Shift-click to add · Ctrl+Drag area pick (with Shift: remove)");
      await waitFor("the box drawn", async () => Number(await cadViewport.getAttribute("data-shown")) > 0);
      const frame = await cadViewport.boundingBox();
      const centre = [frame.x + frame.width / 2, frame.y + frame.height / 2];
      await page.mouse.click(...centre);
      const saved = () => api(`/projects/${projectId}/simulations/${simulationId}/authoring`).then((a) => a?.selections?.items?.[0]);
      await waitFor("the volume a member", async () => (await saved())?.members?.length === 1);
      assert.deepEqual((await saved()).members, [{ source_tag: 1 }]);
      await members.getByTestId("scope-members").locator("li").first().waitFor(LONG);
      await page.screenshot({ path: screenshotPath("regions-domain-picked") });
      await page.mouse.click(...centre);
      await waitFor("the volume taken out", async () => (await saved())?.members?.length === 0);

      // As a region of faces, the click takes the face under the pointer, drawn in the selection colour.
      await members.getByRole("radio", { name: "Face" }).click();
      await waitFor("a face region", async () => (await saved())?.entity_level === "boundary");
      const edit = members.getByTestId("scope-edit-button");
      if (!(await edit.innerText()).includes("Finish")) await edit.click();
      await page.locator('[data-testid="cad-filter-face"][aria-pressed="true"]').waitFor(LONG);
      const pixel = async () => {
        await page.mouse.move(frame.x + 8, frame.y + frame.height - 8);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const shot = await decodePng(page, await cadViewport.screenshot());
        const i = (Math.round(shot.height / 2) * shot.width + Math.round(shot.width / 2)) * 4;
        return [shot.data[i], shot.data[i + 1], shot.data[i + 2]];
      };
      const plain = await pixel();
      await page.mouse.click(...centre);
      await waitFor("the face a member", async () => (await saved())?.members?.length === 1);
      const picked = await waitFor("the face drawn picked", async () => {
        const p = await pixel();
        return Math.abs(p[0] - plain[0]) + Math.abs(p[1] - plain[1]) + Math.abs(p[2] - plain[2]) > 40 ? p : null;
      });
      await page.screenshot({ path: screenshotPath("regions-face-picked") });
      await page.mouse.click(...centre);
      await waitFor("the face taken out", async () => (await saved())?.members?.length === 0);
      await waitFor("the face drawn plain again", async () => {
        const p = await pixel();
        return Math.abs(p[0] - plain[0]) + Math.abs(p[1] - plain[1]) + Math.abs(p[2] - plain[2]) <= 12 && p.join() !== picked.join();
      });
      assert.deepEqual(consoleLines.filter((l) => l.startsWith("pageerror")), []);
    } finally {
      await context.close();
    }
  });

  test("Ctrl and a drag in the CAD assembly viewport add the faces drawn in front whose centres fall in the rectangle to a face region; with Shift they are removed", async () => {
    const { projectId, geometry, simulationId } = await boxSimulation("Area region");
    const { context, page } = await openProject(env, projectId);
    try {
      const list = await regionList(page, projectId, geometry, simulationId);
      await list.getByTestId("create-region-boundary").click();
      const members = page.getByTestId("named-region-editor").getByTestId("region-members");
      await members.waitFor(LONG);
      await members.getByTestId("scope-edit-button").click();
      const cadViewport = page.getByTestId("cad-assembly-viewport");
      await page.locator('[data-testid="cad-filter-face"][aria-pressed="true"]').waitFor(LONG);
      await waitFor("the box drawn", async () => Number(await cadViewport.getAttribute("data-shown")) > 0);
      await cadViewport.getByText(/Ctrl\+/).waitFor(LONG);
      const saved = async () => ((await api(`/projects/${projectId}/simulations/${simulationId}/authoring`))?.selections?.items?.[0]?.members ?? []).map((m) => m.source_tag);
      const frame = await cadViewport.boundingBox();
      /** A drag between two points given as fractions of the viewport's width and height. */
      const at = ([x, y]) => ({ x: frame.x + x * frame.width, y: frame.y + y * frame.height });
      const drag = (a, b, keys) =>
        areaDrag(page, cadViewport, at(a), at(b), keys, async () => {
          if (keys.includes("Shift")) await page.screenshot({ path: screenshotPath("regions-cad-area-remove-drag") });
        });

      // Seen along (0.8, -1, 0.8) (the viewport's first camera, fitted), the faces x = 1 (2), y = 0 (3) and the top (6)
      // are drawn in front; x = 0 (1), y = 1 (4) and the bottom (5) are behind them. Over the whole view: the front three.
      assert.equal(await drag([0.02, 0.12], [0.98, 0.98], ["Control"]), "add");
      let last = null;
      await waitFor("the three front faces in the region", async () => (last = JSON.stringify(await saved())) === "[2,3,6]").catch((e) => {
        throw new Error(`${e.message}: ${last}`);
      });
      await page.screenshot({ path: screenshotPath("regions-cad-area-front-faces") });
      // The faces y = 0 (3) and x = 0 (1) have their centres left of the middle; 1 is not drawn, so only 3 goes.
      assert.equal(await drag([0.02, 0.12], [0.45, 0.98], ["Control", "Shift"]), "remove");
      await waitFor("the left front face taken out", async () => JSON.stringify(await saved()) === "[2,6]");
      await page.screenshot({ path: screenshotPath("regions-cad-area-left-removed") });
      // A press without a drag is a click: it toggles the face under the pointer, the middle's y = 0 (3), nearest the camera.
      await page.keyboard.down("Control");
      await page.mouse.click(frame.x + frame.width / 2, frame.y + frame.height / 2);
      await page.keyboard.up("Control");
      await waitFor("the clicked face back in", async () => JSON.stringify(await saved()) === "[2,3,6]");
    } finally {
      await context.close();
    }
  });

  test("of two boxes one above the other, seen from above, a drag over both takes the upper box's top face, or the upper volume", async () => {
    // z from 0 to 1 and from 2 to 3: looking down z, the upper box covers the lower one.
    const { projectId, geometry, simulationId } = await boxSimulation("Stacked boxes", [
      [0, 0, 0, 1, 1, 1],
      [0, 0, 2, 1, 1, 1],
    ]);
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      const list = await regionList(page, projectId, geometry, simulationId);
      const saved = async (i) => ((await api(`/projects/${projectId}/simulations/${simulationId}/authoring`))?.selections?.items?.[i]?.members ?? []).map((m) => m.source_tag);
      const cadViewport = page.getByTestId("cad-assembly-viewport");
      /** Edits a new region of `level` in `filter` mode from above and drags over the whole view. */
      const dragOverBoth = async (level, filter, shot) => {
        await list.getByTestId(`create-region-${level}`).click();
        const members = page.getByTestId("named-region-editor").getByTestId("region-members");
        await members.waitFor(LONG);
        await members.getByTestId("scope-edit-button").click();
        await page.locator(`[data-testid="cad-filter-${filter}"][aria-pressed="true"]`).waitFor(LONG);
        await waitFor("both boxes drawn", async () => Number(await cadViewport.getAttribute("data-shown")) === 2);
        await page.getByTestId("cad-viewport-orientation").getByRole("button", { name: "Switch to FRONT view" }).click();
        await nextFrames(page);
        const frame = await cadViewport.boundingBox();
        const at = ([x, y]) => ({ x: frame.x + x * frame.width, y: frame.y + y * frame.height });
        assert.equal(await areaDrag(page, cadViewport, at([0.02, 0.12]), at([0.98, 0.98]), ["Control"]), "add");
        await members.getByTestId("scope-members").locator("li").first().waitFor(LONG);
        await page.screenshot({ path: screenshotPath(shot) });
        await members.getByTestId("scope-edit-button").click();
        await page.getByTestId("tree-node-selections").click();
      };
      // Face 12 is the upper box's top (z = 3); every other face is behind it or edge-on.
      await dragOverBoth("boundary", "face", "regions-cad-area-stacked-faces");
      await waitFor("the upper top face alone", async () => JSON.stringify(await saved(0)) === "[12]");
      // Volume 2 is the upper box.
      await dragOverBoth("domain", "volume", "regions-cad-area-stacked-volume");
      await waitFor("the upper volume alone", async () => JSON.stringify(await saved(1)) === "[2]");
      assert.deepEqual(consoleLines.filter((l) => l.startsWith("pageerror") || l.includes("[CadAreaPick]")), []);
    } finally {
      await context.close();
    }
  });
});
