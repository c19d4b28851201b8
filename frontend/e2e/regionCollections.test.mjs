// The region collections manager through the real backend, on the imported
// capacitor (bottom plate boundary 1, top plate boundary 3): the top plate's
// scope is saved as a collection and named, the collection is renamed in the
// manager, adopted into an empty plate being picked, previewed, and deleted;
// each step is read back from the simulation's mesh record.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { capacitorApi, capacitorProject, capacitorStudy, LONG, openProject, viewportReady } from "./capacitor.mjs";
import { decodePng, installedToolArgs, keepEnglishScreenshot, suiteResources, waitFor } from "./harness.mjs";

// The selection colour the previewed regions are drawn in.
const SELECTED = [20, 199, 255];

const env = suiteResources({ backendArgs: installedToolArgs() });
const api = capacitorApi(env);

describe("region collections", () => {
  test("a scope saved as a collection is renamed, adopted into another scope, previewed and deleted in the manager", async () => {
    const study = (generation) => {
      const s = capacitorStudy(generation);
      s.params.assignments.boundaries.push({ id: "b-pick", name: "Picked", feature: "Dirichlet", scope: { kind: "direct", mesh_generation_id: generation, members: [] }, properties: { v_type: "scalar const", value: 5 } });
      return s;
    };
    const { projectId, simulationId } = await capacitorProject(env, ["Mag_E"], { study });
    const { context, page, consoleLines } = await openProject(env, projectId);
    const collections = async () => {
      const state = await api(`/projects/${projectId}/simulations/${simulationId}/authoring`);
      const generation = state.mesh.generations.find((g) => g.id === state.mesh.active);
      return (generation.named_regions ?? []).map((r) => [r.name, r.entity_level, r.region_tags]);
    };
    const picked = async () => ((await api(`/projects/${projectId}/simulations/${simulationId}/authoring`)).params.assignments.boundaries.find((b) => b.id === "b-pick").scope.members ?? []).map((m) => m.region_tag);
    try {
      await page.getByTestId("workflow-step-physics").click(LONG);
      await page.getByTestId("tree-node-assignment-b-top").click(LONG);
      await viewportReady(page, consoleLines, "collections-not-ready");
      /** Waits until the top plate's line (the only region drawn so) shows in the selection colour. */
      const topPlateDrawn = (what) =>
        waitFor(what, async () => {
          const { data } = await decodePng(page, await page.getByTestId("viewport-canvas").screenshot());
          let selected = 0;
          for (let i = 0; i < data.length; i += 4) if (SELECTED.every((c, k) => Math.abs(data[i + k] - c) <= 24)) selected += 1;
          return selected > 300;
        });
      await page.getByTestId("scope-field-scope").getByTestId("save-as-collection").click(LONG);
      const panel = page.getByTestId("viewport-control-panel");
      const draft = panel.getByTestId("mesh-region-draft");
      await draft.getByText(/^Edge · 1 member$/).waitFor(LONG);
      await draft.getByRole("textbox", { name: "Collection name" }).fill("Top");
      await topPlateDrawn("the draft's member drawn as selected");
      await keepEnglishScreenshot(page, "collections-new-from-scope");
      await draft.getByRole("button", { name: "Save collection" }).click();
      await waitFor("the collection stored", async () => JSON.stringify(await collections()) === JSON.stringify([["Top", "boundary", [3]]]));

      // Renamed in the manager.
      const manager = panel.getByTestId("mesh-region-collections");
      await manager.getByRole("button", { name: /^Top/ }).click();
      await manager.getByTestId("mesh-region-collection-open").getByRole("button", { name: "Rename", exact: true }).click();
      await draft.getByRole("textbox", { name: "Collection name" }).fill("Top plate");
      await draft.getByRole("button", { name: "Save collection" }).click();
      await waitFor("the collection renamed", async () => JSON.stringify(await collections()) === JSON.stringify([["Top plate", "boundary", [3]]]));

      // Adopted into the empty plate while it is picked.
      await panel.getByRole("button", { name: "Close Mesh regions" }).click();
      await panel.waitFor({ state: "detached", ...LONG });
      await page.getByTestId("tree-node-assignment-b-pick").click(LONG);
      const field = page.getByTestId("scope-field-scope");
      await field.getByTestId("scope-edit-button").click(LONG);
      await field.locator('[data-testid="scope-editor"][data-active="true"]').waitFor(LONG);
      await field.getByTestId("manage-collections").click();
      await manager.getByRole("button", { name: /^Top plate/ }).click();
      const opened = manager.getByTestId("mesh-region-collection-open");
      await opened.getByRole("button", { name: "Add to the scope" }).click();
      await waitFor("the plate holds the collection's boundary", async () => JSON.stringify(await picked()) === "[3]");
      await keepEnglishScreenshot(page, "collections-adopted");

      // Previewed: picking ends, the note names the regions, the scope is left as it is.
      await opened.getByRole("button", { name: "Preview collection" }).click();
      await opened.getByText("Mesh regions: 3. The preview does not change assignments.").waitFor(LONG);
      await field.locator('[data-testid="scope-editor"]:not([data-active])').waitFor(LONG);
      await viewportReady(page, consoleLines, "collections-preview-not-ready");
      // The domain view draws the previewed top plate's line in the selection colour.
      await topPlateDrawn("the previewed plate drawn as selected");
      await keepEnglishScreenshot(page, "collections-preview");
      await opened.getByRole("button", { name: "End collection preview" }).click();
      await opened.getByRole("button", { name: "Preview collection" }).waitFor(LONG);
      assert.equal(JSON.stringify(await picked()), "[3]");

      // Deleted after its confirmation; the adopted scope keeps its member.
      await opened.getByRole("button", { name: "Delete", exact: true }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("Materials and condition scopes that adopted it stay as they are.").waitFor(LONG);
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
      await keepEnglishScreenshot(page, "collections-delete-confirm");
      await dialog.getByRole("button", { name: "Delete", exact: true }).click();
      await waitFor("the collection deleted", async () => (await collections()).length === 0);
      await manager.getByText(/^No region collection yet\./).waitFor(LONG);
      assert.equal(JSON.stringify(await picked()), "[3]");
      assert.deepEqual(consoleLines.filter((l) => l.startsWith("pageerror")), []);
    } finally {
      await context.close();
    }
  });
});
