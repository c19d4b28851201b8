import { afterEach, describe, expect, test, vi } from "vitest";
import { ByteLru, bufferCache, loadBuffers, loadManifests, manifestCache, manifestsPublished, MSG } from "./assemblyResources";

afterEach(() => {
  vi.unstubAllGlobals();
  manifestCache.dropProject("p1");
  bufferCache.dropProject("p1");
});

const source = { projectId: "p1", geometryItemId: "g1", generationId: "gen-1", sourceSha256: "sha" };
const view = {
  view_id: "v1",
  state: { display: "ready" },
  geometry: { project_id: "p1", geometry_item_id: "g1", generation_id: "gen-1", simulation_id: "" },
  source_sha256: "sha",
  nodes: { root: { id: "root", display_ref: { occurrence_path: [], definition_id: "asm", body_id: null, face_id: null } } },
  root_node_ids: ["root"],
};
const assembly = { format: "ombrelix-cad-assembly-v1", assemblyArtifactId: "a1", source, rootDefinitionId: "asm", definitions: {} };
const display = (change: Record<string, unknown> = {}) => ({ format: "ombrelix-cad-display-v2", assemblyArtifactId: "a1", source: { generationId: "gen-1", sourceSha256: "sha" }, definitions: { part: { mesh: { uri: "meshes/part.bin", byteLength: 16 } } }, ...change });

/** Serves the two manifests and a buffer of the given length; records the resource paths asked for. */
function serve(displayManifest: unknown, bufferBytes = 16) {
  const asked: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const path = decodeURIComponent(url.split("/resources/")[1].split("?")[0]);
      asked.push(path);
      if (path === "cad_assembly.json") return new Response(JSON.stringify(assembly));
      if (path === "cad_display.json") return new Response(JSON.stringify(displayManifest));
      return new Response(new Uint8Array(bufferBytes));
    }),
  );
  return asked;
}

describe("assembly resources", () => {
  test("a display manifest naming another assembly artifact is refused", async () => {
    serve(display({ assemblyArtifactId: "other" }));
    await expect(loadManifests("p1", view, new AbortController().signal)).rejects.toThrow(MSG.identity);
  });

  test("a view whose first root is not the root definition's node is refused", async () => {
    serve(display());
    await expect(loadManifests("p1", { ...view, root_node_ids: ["other"] }, new AbortController().signal)).rejects.toThrow(MSG.noRoot);
  });

  const root = (ref: Record<string, unknown>, id = "root") => ({ id, display_ref: { occurrence_path: [], definition_id: "asm", body_id: null, face_id: null, ...ref } });
  test.each([
    ["the root's node", { root: root({}) }, true],
    ["without body and face members", { root: { id: "root", display_ref: { occurrence_path: [], definition_id: "asm" } } }, true],
    ["a later node at the root's address (the index keeps the last)", { root: root({}), copy: root({}, "copy") }, false],
    ["an earlier node at the root's address", { copy: root({}, "copy"), root: root({}) }, true],
    ["a body of the root definition", { root: root({ body_id: 1 }) }, false],
    ["another definition", { root: root({ definition_id: "part" }) }, false],
    ["a path", { root: root({ occurrence_path: ["o1"] }) }, false],
  ])("the first root bound to the root address: %s", async (_name, nodes, bound) => {
    serve(display());
    const loaded = loadManifests("p1", { ...view, nodes }, new AbortController().signal);
    if (!bound) return expect(loaded).rejects.toThrow(MSG.noRoot);
    // The index agrees with the check.
    expect((await loaded).nodeIDs.get(JSON.stringify([[], "asm", null, null]))).toBe("root");
  });

  // An import still running publishes its view before the manifests: nothing is fetched until they are listed.
  const both = ["cad_assembly.json", "cad_display.json", "meshes/part.bin"];
  test.each([
    ["both manifests and a root", { resources: both }, true],
    ["the assembly still processing (no nodes yet)", { resources: [], root_node_ids: [] }, false],
    ["the assembly without a display manifest", { resources: ["cad_assembly.json"] }, false],
    ["a progress snapshot named and listed", { display_manifest: "cad_display_progress.json", resources: ["cad_assembly.json", "cad_display_progress.json"] }, true],
    ["a progress snapshot named but not listed", { display_manifest: "cad_display_progress.json", resources: both }, false],
    ["no root node", { resources: both, root_node_ids: [] }, false],
    ["no resource list", { resources: undefined }, false],
  ])("the manifests published: %s", (_name, change, published) => {
    expect(manifestsPublished({ ...view, ...change })).toBe(published);
  });

  test("a buffer one byte shorter than the manifest says fails with the size message; a good one is cached", async () => {
    serve(display(), 15);
    const manifests = await loadManifests("p1", view, new AbortController().signal);
    await expect(loadBuffers("p1", view, manifests.display, new Set(), new AbortController().signal, () => {})).rejects.toThrow(`${MSG.size}meshes/part.bin`);
    const asked = serve(display(), 16);
    const got: string[] = [];
    await loadBuffers("p1", view, manifests.display, new Set(), new AbortController().signal, (id) => void got.push(id));
    await loadBuffers("p1", view, manifests.display, new Set(), new AbortController().signal, (id) => void got.push(id));
    expect([got, asked]).toEqual([["part", "part"], ["meshes/part.bin"]]);
  });

  test("the byte budget evicts the least recently used entry and refuses one above the budget", () => {
    const lru = new ByteLru<string>(10);
    lru.set("a", "A", 4, "p");
    lru.set("b", "B", 4, "p");
    lru.get("a");
    lru.set("c", "C", 4, "p");
    expect([lru.get("a"), lru.get("b"), lru.get("c")]).toEqual(["A", undefined, "C"]);
    lru.set("big", "X", 11, "p");
    expect([lru.get("big"), lru.size]).toEqual([undefined, 8]);
  });
});
