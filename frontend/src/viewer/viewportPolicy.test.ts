import { describe, expect, it } from "vitest";
import { displayPolicy, meshSceneIntent, pickLevel, renderDataDescriptor, resolveViewportLayers, resultSceneIntent, viewportChrome, type PolicyFacts, type SceneIntent } from "./viewportPolicy";

const meshOptions = { selectionEditing: false, domainHighlights: false, materialColors: true, hasPickTarget: false, meshItemWithGeneration: true };
const MESH = meshSceneIntent("mesh_overview", { url: "/api/m.vtp", kind: "mesh" }, meshOptions);
const GEOMETRY = meshSceneIntent("mesh_overview", { url: "/api/g.vtp", kind: "geometry" }, meshOptions);
const RESULT = resultSceneIntent("/api/r.vtp", "Result", { timeSeries: true });
const NO_RESULT = resultSceneIntent(null, "Result", { timeSeries: false });
const facts = (f: Partial<PolicyFacts> = {}): PolicyFacts => ({ itemType: null, ...f });

describe("display policy per scene intent", () => {
  it.each<[string, SceneIntent, Partial<PolicyFacts>, object]>([
    ["a result", RESULT, { itemType: "result_dataset" }, { task: "result", phase: "browse", muted: false, fixedModel: false, edges: "result", displayPanel: true }],
    ["the mesh with nothing selected", MESH, {}, { task: "mesh", muted: false, edges: "mesh", annotations: { visible: false, currentCategory: null } }],
    ["a boundary assignment", MESH, { itemType: "assignment", assignmentCategory: "boundary" }, { task: "conditions", annotations: { visible: true, currentCategory: "boundary" } }],
    ["a paused selection pick", MESH, { itemType: "selection", hasPickTarget: true, pickSessionActive: false }, { task: "selection", phase: "paused", muted: true }],
    ["an active selection pick", MESH, { itemType: "selection", hasPickTarget: true, pickSessionActive: true }, { phase: "picking", muted: false }],
    ["a material", MESH, { itemType: "material" }, { task: "material", fixedModel: true, materialColors: true, edges: "material" }],
    ["a geometry preview setting", GEOMETRY, { itemType: "solver" }, { task: "settings", edges: "result", controls: expect.objectContaining({ explosion: false, meshCells: false }) }],
    ["an inactive region scope", RESULT, { regionScope: { active: false } }, { phase: "paused", muted: true }],
  ])("%s", (_, intent, f, expected) => {
    expect(displayPolicy(intent, facts(f))).toMatchObject(expected);
  });

  it("draws a muted mesh context at opacity 0.2 with the surface forced on", () => {
    const policy = displayPolicy(MESH, facts({ itemType: "selection", hasPickTarget: true }));
    const out = resolveViewportLayers(MESH, policy, { renderLayers: { surface: false }, opacity: 0.7 });
    expect(out.opacity).toBe(0.2);
    expect(out.layers.surface).toBe(true);
  });

  it("follows the outline preference with mesh edges for the material task, the outline layer off", () => {
    const policy = displayPolicy(MESH, facts({ itemType: "material" }));
    const untouched = resolveViewportLayers(MESH, policy, { renderLayers: { outline: false } });
    expect([untouched.layers.meshEdges, untouched.layers.outline, untouched.controlLayers.outline, untouched.opacity, untouched.edgeStyle]).toEqual([true, false, true, 1, "all"]);
    const off = resolveViewportLayers(MESH, policy, { renderLayers: { outline: false }, outlineTouched: true });
    expect([off.layers.meshEdges, off.layers.outline, off.controlLayers.outline]).toEqual([false, false, false]);
  });

  it("lets the user's choices rule a free result view except the feature edges of a scalar source", () => {
    const policy = displayPolicy(RESULT, facts());
    const out = resolveViewportLayers(RESULT, policy, { renderLayers: { scalarField: false, featureEdges: false, points: true, surface: false }, representation: "wireframe", opacity: 0.4 });
    expect(out.layers).toMatchObject({ scalarField: false, featureEdges: true, points: false, surface: false });
    expect([out.representation, out.opacity, out.edgeStyle]).toEqual(["surface", 0.4, "none"]);
    const mesh = resolveViewportLayers(MESH, displayPolicy(MESH, facts()), { renderLayers: { points: true }, representation: "wireframe" });
    expect([mesh.layers.points, mesh.representation]).toEqual([true, "wireframe"]);
  });
});

describe("viewport chrome", () => {
  it.each<[string, SceneIntent, object]>([
    ["a result with data", RESULT, { canProbe: true, showTimeline: true, topologyControl: "hidden", displayControl: "enabled", showHiddenEntities: false }],
    ["the project mesh", MESH, { canProbe: false, showTimeline: false, topologyControl: "enabled", displayControl: "enabled", showHiddenEntities: true }],
    ["a geometry preview without CAD structure", GEOMETRY, { topologyControl: "hidden", geometryPreview: true }],
    ["no result", NO_RESULT, { canProbe: false, displayControl: "hidden" }],
  ])("%s", (_, intent, expected) => {
    expect(viewportChrome(intent, displayPolicy(intent, facts()), { hasData: true, cadAssemblyActive: false, hasCadStructure: false })).toMatchObject(expected);
  });

  it("disables the display control without data and describes the render data", () => {
    expect(viewportChrome(MESH, displayPolicy(MESH, facts()), { hasData: false, cadAssemblyActive: false, hasCadStructure: false }).displayControl).toBe("disabled");
    expect(renderDataDescriptor(RESULT.source)).toEqual({ kind: "data", url: "/api/r.vtp", format: "vtp" });
    expect(renderDataDescriptor(NO_RESULT.source)).toEqual({ kind: "empty" });
    expect(pickLevel(meshSceneIntent("domain_picking", { url: "/m", kind: "mesh" }, { ...meshOptions, selectionEditing: true }))).toBe("face");
    expect(pickLevel(RESULT)).toBe("none");
  });
});
