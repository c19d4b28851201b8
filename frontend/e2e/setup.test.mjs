// The set-up road through the real backend and gmsh: a STEP box uploaded
// into the project's geometry library from the geometry source view, a
// simulation of it made in the simulation dialog, the mesh generated in the
// mesh panel and followed to its end, the built-in air from the material
// library bound to the box, the solver settings, the top and bottom faces
// picked in the viewport as Dirichlet plates, |E| as the field output, the
// run, its result picture and a derived value (the mean of |E|); the run's
// client-side check lists the study's problems before anything is sent. The
// solve runs on one rank. docs/tutorials/browser-road.md walks these steps.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { capacitorApi, colourNear, LONG, openProject } from "./capacitor.mjs";
import { decodePng, installedToolArgs, keepEnglishScreenshot, screenshotPath, suiteResources, waitFor } from "./harness.mjs";
import { stepBox } from "./cadFixture.mjs";
import { distance, steadyModel } from "./testFile.mjs";

const GMSH = "/usr/bin/gmsh";
// The picked faces' highlight colour.
const SELECTED = [20, 199, 255];
const work = mkdtempSync(join(tmpdir(), "ombrelix-fe-setup-"));
// The backend meshes with Debian's gmsh and reads its built-in materials from this folder.
const library = join(work, "materials");
mkdirSync(library);
writeFileSync(join(library, "air.json"), JSON.stringify({ name: "Air", sigma: 0, mu_r: 1, eps_r: 1, _meta: { category: "ambient" } }));
process.env.APP_MESHER_PATH = GMSH;
process.env.APP_MATERIALS_LIBRARY_DIR = library;
// The CAD assembly of the box (the prepared topology) comes from the built geometry worker and CAD inspector.
// The preview tool turns the generated mesh into the viewport's pictures.
const env = suiteResources({ backendArgs: installedToolArgs() });
after(() => rmSync(work, { recursive: true, force: true }));
const api = capacitorApi(env);

/** Waits until the page's animations (a dialog's opening) have ended. */
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));

describe("set-up against the real backend and gmsh", () => {
  test("a STEP box meshed in the mesh panel, air bound, plates picked on its faces, |E| solved, shown and averaged; the preflight lists an unassigned domain and an empty plate and sends nothing", async () => {
    const { projectId } = await api("/projects", { method: "POST", body: JSON.stringify({ name: "Box" }) });
    const { context, page, consoleLines } = await openProject(env, projectId);
    try {
      // The STEP box uploaded into the project's geometry library from the geometry source view.
      await page.getByRole("button", { name: "Source geometry", exact: true }).first().click();
      await page.locator('input[type="file"][accept=".step,.stp,.iges,.igs,.brep"]').setInputFiles({ name: "box.step", mimeType: "application/step", buffer: stepBox(work) });
      await page.getByTestId("workflow-sidebar").getByText("box.step", { exact: true }).first().waitFor(LONG);
      await keepEnglishScreenshot(page, "s0-geometry-uploaded");
      const geometry = await waitFor("the box in the library", async () => {
        const library = await api(`/projects/${projectId}/geometry`);
        return library?.items?.[0]?.generation ? library : null;
      });

      // A 3-D electrostatic simulation of the box, made in the simulation dialog.
      await page.getByTestId("create-simulation").click();
      const creation = page.getByTestId("simulation-dialog");
      await creation.waitFor(LONG);
      await creation.locator("select").first().selectOption(geometry.items[0].id);
      await creation.getByTestId("pick-fields").click();
      await creation.getByTestId("field-es").check();
      await creation.getByTestId("simulation-name-input").fill("box");
      await page.getByTestId("dialog-submit").click();
      await creation.waitFor({ state: "detached", ...LONG });
      const simulationId = await waitFor("the new simulation", async () => {
        const list = await api(`/projects/${projectId}/simulations`);
        return (Array.isArray(list) ? list : (list?.simulations ?? [])).find((s) => s.name === "box")?.simulation_id;
      });
      await page.locator(`[data-testid="simulation-${simulationId}"] [data-testid="workflow-steps"]`).waitFor(LONG);

      // The mesh panel: no mesh yet, Gmsh as the mesher, the box as geometry source.
      await page.getByTestId("workflow-step-mesh").click();
      const panel = page.getByTestId("mesh-panel");
      await panel.waitFor(LONG);
      await panel.getByTestId("mesher-status").getByText("Gmsh").waitFor(LONG);
      assert.match(await panel.getByTestId("mesh-geometry-source").innerText(), /box\.step/);
      await page.getByText("No mesh yet").waitFor(LONG);
      assert.equal(await page.getByTestId("run-bar-mesh").innerText(), "No mesh");
      await keepEnglishScreenshot(page, "s1-mesh-panel");

      // The preparation route reports the simulation's source; the prepared topology and its size
      // presets come with the geometry information.
      const preparation = await api(`/projects/${projectId}/simulations/${simulationId}/geometry-preparation`);
      assert.equal(preparation.generated_from, geometry.items[0].source_name);
      assert.equal(preparation.geometry_generation_id, geometry.items[0].generation);
      const refinement = panel.getByTestId("mesh-refinement");
      const add = refinement.getByTestId("mesh-rule-add");
      await add.waitFor(LONG);
      await waitFor("the prepared topology", async () => !(await add.isDisabled()));
      await panel.getByText(/Base size: \d/).waitFor(LONG);

      // Manual sizing with a coarse global size keeps the mesh small (the presets fill it at first).
      await panel.getByRole("button", { name: "Manual" }).click();
      const size = panel.getByTestId("mesh-global-size").locator("input");
      assert.notEqual(await size.inputValue(), "", "the standard preset's size");
      await size.fill("0.5");
      await size.blur();

      // A distance refinement on every face of the box, picked from the prepared topology.
      await add.click();
      const ruleEditor = refinement.getByTestId("mesh-rule-editor");
      await ruleEditor.getByText("Select a target first").waitFor(LONG);
      await ruleEditor.getByRole("button", { name: "Select all" }).click();
      await ruleEditor.getByTestId("mesh-rule-profile").waitFor(LONG);
      await ruleEditor.scrollIntoViewIfNeeded();
      await keepEnglishScreenshot(page, "s1b-mesh-refinement-editor");
      // Picking in the CAD assembly viewport that the mesh configuration shows: a click on the box's
      // face under the centre takes that face out of the six, a second click puts it back.
      const targets = ruleEditor.getByTestId("mesh-rule-targets");
      const members = targets.getByTestId("scope-members").locator("li");
      assert.equal(await members.count(), 6);
      // The editor picks from its opening on.
      await ruleEditor.locator('[data-testid="mesh-rule-targets"][data-active="true"]').waitFor(LONG);
      const cadViewport = page.getByTestId("cad-assembly-viewport");
      await cadViewport.waitFor(LONG);
      // The refinement's faces are picked as faces: the volume filter is off while it picks.
      await page.locator('[data-testid="cad-filter-face"][aria-pressed="true"]').waitFor(LONG);
      assert.equal(await page.getByTestId("cad-filter-volume").isDisabled(), true);
      const frame = await cadViewport.boundingBox();
      const centre = [frame.x + frame.width / 2, frame.y + frame.height / 2];
      await waitFor("the box drawn", async () => Number(await cadViewport.getAttribute("data-shown")) > 0);
      await keepEnglishScreenshot(page, "s1b1-refinement-faces-in-cad-viewport");
      await page.mouse.click(...centre);
      await waitFor("one face fewer", async () => (await members.count()) === 5);
      await page.mouse.move(frame.x + 8, frame.y + frame.height - 8);
      await keepEnglishScreenshot(page, "s1b2-refinement-picked-in-cad-viewport");
      await page.mouse.click(...centre);
      await waitFor("the face back", async () => (await members.count()) === 6);
      // Picked curves are drawn too: the box's twelve edges, taken by a click on the box, light up.
      const pickedPixels = async () => {
        const shot = await decodePng(page, await cadViewport.screenshot());
        let count = 0;
        for (let i = 0; i < shot.data.length; i += 4) if (distance([shot.data[i], shot.data[i + 1], shot.data[i + 2]], SELECTED) < 40) count++;
        return count;
      };
      await ruleEditor.getByRole("radio", { name: "Edge", exact: true }).click();
      await waitFor("no edge picked yet", async () => (await members.count()) === 0);
      await page.mouse.move(frame.x + 8, frame.y + frame.height - 8);
      const unpicked = await pickedPixels();
      await page.mouse.click(...centre);
      await waitFor("the box's twelve edges", async () => (await members.count()) === 12);
      await page.mouse.move(frame.x + 8, frame.y + frame.height - 8);
      await waitFor("the edges drawn as picked", async () => (await pickedPixels()) > unpicked + 400);
      await keepEnglishScreenshot(page, "s1b3-refinement-edges-in-cad-viewport");
      await ruleEditor.getByRole("radio", { name: "Face", exact: true }).click();
      await waitFor("no face picked yet", async () => (await members.count()) === 0);
      await ruleEditor.getByRole("button", { name: "Select all" }).click();
      await waitFor("the six faces again", async () => (await members.count()) === 6);
      await ruleEditor.getByTestId("mesh-rule-apply").click();
      const rule = refinement.getByTestId("mesh-rule-card");
      await rule.waitFor(LONG);
      assert.match(await rule.innerText(), /Face · 1, 2, 3, 4, 5, 6/);
      assert.match(await rule.innerText(), /Target size 0\.125 mm · Influence distance 1 mm/);
      await keepEnglishScreenshot(page, "s1c-mesh-refinement");
      // The mesh is generated with the refinement: its CAD references become gmsh's faces.
      await waitFor("generation enabled", async () => !(await panel.getByTestId("mesh-generate").isDisabled()));
      await panel.getByTestId("mesh-generate").click();
      await panel.getByTestId("mesh-generation-message").getByText("Mesh generation completed").waitFor({ timeout: 120_000 });
      const card = panel.getByTestId("mesh-active-card");
      await waitFor("the mesh counts", async () => /[\d,]+ nodes · [\d,]+ cells/.test(await card.getByTestId("mesh-card-counts").innerText()));
      await waitFor("the calculation mesh in the run bar", async () => (await page.getByTestId("run-bar-mesh").innerText()) !== "No mesh");
      await keepEnglishScreenshot(page, "s2-mesh-generated");
      const [meshTask] = await api(`/projects/${projectId}/simulations/${simulationId}/mesh/tasks`);
      const meshed = await api(`/projects/${projectId}/simulations/${simulationId}/mesh/tasks/${meshTask.task_id}`);
      assert.deepEqual(meshed.prepared_request.distance_refinements.map((r) => r.entity_ids.length), [6], "the box's six faces in gmsh's tags");

      // Run before any material is bound: the check lists the unassigned mesh domain and sends nothing.
      const runButton = page.getByTestId("run-button");
      await waitFor("a ready calculation mesh", async () => !(await runButton.isDisabled()));
      await runButton.click();
      const check = page.getByRole("dialog");
      await check.waitFor(LONG);
      const listed = await check.innerText();
      assert.ok(/1 blocking issues/.test(listed) && /Materials\nMesh domain 1 \(mesh region #1\) has no material yet/.test(listed), listed);
      await settled(page);
      await keepEnglishScreenshot(page, "s3-preflight");
      await check.getByRole("button", { name: "Close" }).first().click();
      await check.waitFor({ state: "detached", ...LONG });
      assert.deepEqual(await api(`/projects/${projectId}/simulations/${simulationId}/job-views`), []);

      // Materials: the library's built-in air, added and bound to the box's volume.
      await page.getByTestId("workflow-step-materials").click();
      await page.getByTestId("materials-overview").waitFor(LONG);
      await page.getByTestId("material-library-open").click();
      const dialog = page.getByTestId("material-library");
      await dialog.getByText("Air", { exact: true }).first().waitFor(LONG);
      await dialog.getByTestId("material-library-preview").waitFor(LONG);
      await settled(page);
      await keepEnglishScreenshot(page, "s4-material-library");
      await page.getByTestId("material-library-add").click();
      await dialog.waitFor({ state: "detached", ...LONG });
      const editor = page.getByTestId("material-editor");
      await editor.waitFor(LONG);
      assert.equal(await editor.getByTestId("material-tile-mu_r").innerText(), "μᵣ\n1");
      // The air's volume checked in the mesh-region list ("Mesh regions") that the viewport's topology
      // control opens over the calculation mesh; the check fills the scope as a click in the view does.
      const scope = editor.getByTestId("material-scope");
      await scope.getByTestId("scope-edit-button").click();
      await page.locator('[data-testid="material-scope"][data-active="true"]').waitFor(LONG);
      await page.getByTestId("viewport-control-topology").click();
      const regions = page.getByTestId("viewport-control-panel");
      await waitFor("the list editing the air", async () => (await regions.getByTestId("mesh-region-heading").innerText()) === "Editing · Air");
      const volume = regions.getByRole("checkbox", { name: /^Volume #\d+$/ });
      assert.equal(await volume.count(), 1, "the box's one volume listed");
      await volume.check();
      await waitFor("the volume in the scope", async () => /Volume \(1\)/.test(await scope.innerText()));
      await waitFor("the list counts it", async () => /^Volume · Scope members 1/.test(await regions.getByTestId("mesh-region-count").innerText()));
      await keepEnglishScreenshot(page, "s4b-material-volume-from-mesh-regions");
      await regions.getByRole("button", { name: "Close Mesh regions" }).click();
      await regions.waitFor({ state: "detached", ...LONG });
      await waitFor("the air bound to a volume", async () => {
        const state = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`).catch(() => null);
        return (state?.params?.assignments?.materials ?? []).some((a) => (a.scope?.members ?? []).length > 0);
      });
      await keepEnglishScreenshot(page, "s5-material-editor");

      // The solver settings of the study.
      await page.getByTestId("workflow-step-physics").click();
      await page.getByText("Solver Settings", { exact: true }).click();
      await page.getByTestId("solver-settings").waitFor(LONG);
      await keepEnglishScreenshot(page, "s6-solver-settings");

      // The box's top (z = 1) and bottom (z = 0) faces by their CAD bounds, and their mesh boundaries.
      const info = await api(`/projects/${projectId}/geometry-info`);
      const faceAt = (z) => Number(Object.entries(info.bounds.faces).find(([, b]) => Math.abs(b[2] - z) < 1e-6 && Math.abs(b[5] - z) < 1e-6)[0]);
      const authoring = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`);
      const binding = await api(`/projects/${projectId}/simulations/${simulationId}/meshes/${authoring.mesh.active}/binding`);
      const boundaryOf = (face) => binding.entries.find((e) => e.entity_level === "boundary" && e.source_tag === face);
      const [top, bottom] = [boundaryOf(faceAt(1)), boundaryOf(faceAt(0))];

      // Two Dirichlet plates: 10 V picked on the top face, the second one left empty for now.
      await page.getByTestId("workflow-step-physics").click();
      await page.getByTestId("tree-node-boundary-assignments").click();
      const plate = async (value) => {
        await page.getByTestId("tree-node-boundary-assignments").click();
      await page.getByTestId("assignment-list").getByTestId("add-assignment").click();
        const editor = page.getByTestId("assignment-editor");
        await editor.waitFor(LONG);
        const input = editor.getByTestId("value-field").locator("input");
        await input.fill(String(value));
        await input.blur();
        return editor;
      };
      const canvas = page.getByTestId("viewport-canvas");
      const status = page.getByTestId("viewport-status");
      /** Looks at the box from +z or -z (the cube's FRONT and BACK) and clicks the face in the model's middle. */
      const pickFace = async (editor, face, boundary) => {
      await editor.getByTestId("scope-edit-button").click();
      await editor.locator('[data-testid="scope-editor"][data-active="true"]').waitFor(LONG);
      // The cube's back face is out of reach from the front: four orbits of 45° turn the view round.
      await page.getByRole("button", { name: "Switch to FRONT view", exact: true }).click();
      if (face === "BACK") for (let i = 0; i < 4; i++) await page.getByRole("button", { name: "Orbit up", exact: true }).click();
      await page.locator('[data-testid="result-viewport"][data-state="ready"]').waitFor(LONG);
      // The model's middle on screen (the camera centres it in the part of the canvas the panel leaves free).
      // Once the eased turn has ended and been drawn.
      const { rect, box, scale } = await steadyModel(page, canvas, `a steady ${face} view`);
      const centre = { x: box.x + (rect.left + rect.right) / 2 / scale, y: box.y + (rect.top + rect.bottom) / 2 / scale };
      // Away from the badge's anchor at the face's middle.
      const probe = { x: box.x + (0.75 * rect.left + 0.25 * rect.right) / scale, y: box.y + (0.25 * rect.top + 0.75 * rect.bottom) / scale };
      const colour = async () => colourNear(await decodePng(page, await page.screenshot()), Math.round(probe.x), Math.round(probe.y));
      const member = editor.getByTestId("scope-members").getByText(new RegExp(`#${boundary.physical_tag}$`));
      let before = null;
      // A click lands once the face is under the pointer; one that came while the picking index was rebuilt is repeated.
      await waitFor(`the ${face} face in the scope`, async () => {
        if (await member.count()) return true;
        await page.mouse.move(centre.x, centre.y + 1);
        await page.mouse.move(centre.x, centre.y);
        if ((await status.getAttribute("data-active-key")) !== `mesh-boundary:${boundary.solver_tag}`) return false;
        before ??= await colour();
        await page.mouse.click(centre.x, centre.y);
        return false;
      });
      // Off the model, the picked face keeps the selection colour.
      await page.mouse.move(box.x + 8, box.y + box.height - 8);
      await waitFor("the highlight colour on the picked face", async () => {
        return distance(await colour(), SELECTED) < distance(before, SELECTED) - 40;
      });
      await keepEnglishScreenshot(page, `s7-${face === "FRONT" ? "top" : "bottom"}-plate-picked`);
      await editor.getByTestId("scope-edit-button").click();
    };
    const high = await plate(10);
      // The plate's collection block opens the viewport's region panel on its collections tab.
      await high.getByTestId("manage-collections").first().click();
      const regionPanel = page.getByTestId("viewport-control-panel");
      await regionPanel.locator('[data-testid="mesh-region-list"][data-tab="collections"]').waitFor(LONG);
      await regionPanel.getByText(/^No region collection yet\./).waitFor(LONG);
      await keepEnglishScreenshot(page, "s6b-region-collections-from-plate");
      await regionPanel.getByRole("button", { name: "Close Mesh regions" }).click();
      await regionPanel.waitFor({ state: "detached", ...LONG });
      await pickFace(high, "FRONT", top);
      await keepEnglishScreenshot(page, "s7-top-plate-picked");
      await plate(0);

      // The preflight lists the empty plate; nothing has been sent.
      await page.getByRole("button", { name: /^1 warning/ }).click();
      const warned = page.getByRole("dialog");
      await warned.waitFor(LONG);
      await waitFor("the empty plate in the check", async () => /A direct scope needs at least one member/.test(await warned.innerText()));
      await settled(page);
      await keepEnglishScreenshot(page, "s8-preflight-empty-plate");
      await warned.getByRole("button", { name: "Close" }).first().click();
      await warned.waitFor({ state: "detached", ...LONG });
      assert.deepEqual(await api(`/projects/${projectId}/simulations/${simulationId}/job-views`), []);

      // The second plate takes the bottom face, seen from below.
      await pickFace(page.getByTestId("assignment-editor"), "BACK", bottom);
      await keepEnglishScreenshot(page, "s9-bottom-plate-picked");
      await waitFor("both plates saved", async () => {
        const state = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`);
        const plates = state.params.assignments.boundaries.map((b) => [b.properties?.value, (b.scope?.members ?? []).map((m) => m.region_tag)]);
        return JSON.stringify(plates) === JSON.stringify([[10, [top.physical_tag]], [0, [bottom.physical_tag]]]);
      });

      // |E| as the field output.
      await page.getByTestId("workflow-step-result-control").click();
      await page.getByTestId("result-outputs").waitFor(LONG);
      await page.getByTestId("add-field-output").click();
      const request = page.getByTestId("result-request-editor");
      await request.waitFor(LONG);
      await request.getByTestId("result-request-quantity").selectOption("Mag_E");
      await waitFor("|E| saved as the field output", async () => {
        const state = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`);
        return (state.result_control?.requests ?? []).some((r) => r.quantity === "Mag_E");
      });
      await keepEnglishScreenshot(page, "s10-field-output");

      // Run: the form, the job to its end, and the result picture of |E| in the viewport.
      await runButton.click();
      await page.getByTestId("calculation-form").waitFor(LONG);
      await page.getByTestId("calculation-submit").click();
      await page.locator('[data-testid="job-summary"][data-status="DONE"]').waitFor({ timeout: 120_000 });
      await page.locator('[data-testid="result-viewport"][data-state="ready"]').waitFor(LONG);
      // 10 V across the 1 mm box: a uniform |E| of 10^4 V/m.
      const legend = page.getByTestId("color-legend");
      await legend.waitFor(LONG);
      assert.equal(await legend.getByTestId("legend-field").innerText(), "Mag_E");
      for (const bound of ["data-min", "data-max"]) assert.ok(Math.abs(Number(await legend.getAttribute(bound)) / 1e4 - 1) < 0.01, `${bound} ${await legend.getAttribute(bound)}`);
      // The rounding of the uniform field is no colour scale: one value and its swatch.
      assert.equal(await legend.getByTestId("legend-value").innerText(), "1.00e4 V/m");
      await keepEnglishScreenshot(page, "s11-result");
      // The workspace fits the window, also a smaller one: the document does not scroll, and the
      // run bar and the status footer stay in view below the run's long details.
      for (const size of [{ width: 1280, height: 800 }, { width: 1024, height: 640 }]) {
        await page.setViewportSize(size);
        const fit = await page.evaluate(() => ({
          document: document.documentElement.scrollHeight,
          runBar: document.querySelector('[data-testid="run-bar"]').getBoundingClientRect().bottom <= window.innerHeight,
          footer: document.querySelector('[data-testid="status-footer"]').getBoundingClientRect().bottom,
        }));
        assert.deepEqual(fit, { document: size.height, runBar: true, footer: size.height }, `${size.width}x${size.height}`);
      }
      await keepEnglishScreenshot(page, "s11b-result-small-window");

      // A derived value of the result: the average of |E| over the box is the uniform 10^4 V/m
      // (first-order elements reproduce the linear potential; the result's single-precision
      // values leave a rounding of about 5e-8).
      await page.setViewportSize({ width: 1280, height: 800 });
      const [{ job }] = await api(`/projects/${projectId}/simulations/${simulationId}/job-views`);
      await page.getByTestId(`tree-node-job-derived-values-${job.id}`).click();
      await page.getByTestId("derived-values").waitFor(LONG);
      await page.getByTestId("derived-intent-region_statistics").click();
      const evaluation = page.getByTestId("evaluation-editor");
      await evaluation.waitFor(LONG);
      await evaluation.locator('[data-operator="average"]').click();
      await page.getByTestId("evaluation-label").fill("Mean |E|");
      await page.getByTestId("evaluation-apply").click();
      const derived = page.locator(`[data-testid^="tree-node-derived-value-${job.id}-"]`, { hasText: "Mean |E|" });
      await derived.waitFor(LONG);
      await derived.click();
      const scalar = page.getByTestId("derived-value-scalar");
      await scalar.waitFor(LONG);
      const mean = Number(await scalar.getAttribute("data-value"));
      assert.ok(Math.abs(mean / 1e4 - 1) < 1e-6, `the mean of |E| is ${mean} V/m, not 10^4`);
      await keepEnglishScreenshot(page, "s12-derived-value");
      assert.deepEqual(await page.evaluate(() => window.__korViolations), [], consoleLines.join("\n"));
    } catch (error) {
      await page.screenshot({ path: screenshotPath("setup-failed") });
      throw new Error(`${error.message}\n${consoleLines.join("\n")}`);
    } finally {
      await context.close();
    }
  });
});
