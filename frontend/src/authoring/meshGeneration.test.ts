import { describe, expect, test } from "vitest";
import { translate } from "../i18n/translate";
import {
  buildMeshRequest,
  CAD_GENERATION_MISMATCH,
  isGeometryFileName,
  isListedMeshFile,
  isMeshInputName,
  mesherStatus,
  meshTaskStep,
  parseBoundaryLayers,
  parseDistanceRefinements,
  parseLocalSizes,
  sizingSummary,
  strengthSize,
  translateMesherError,
} from "./meshGeneration";
import { meshFormFromSettings } from "./meshSettings";

const t = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
const form = (change = {}) => ({ ...meshFormFromSettings({}), ...change });

describe("file names", () => {
  test.each([
    ["box.STEP", true], ["part.stp", true], ["a.iges", true], ["a.IGS", true], ["shape.brep", true], ["mesh.stl", false], ["step", false],
  ])("geometry %s → %s", (name, accepted) => expect(isGeometryFileName(name)).toBe(accepted));

  test.each([
    ["coil.MSH", true], ["model.unv", true], ["x.mphtxt", true], ["mesh_result.vtk", false], ["mesh_boundary.vtk", false],
    ["part_preview.vtk", false], ["s.vtp", false], ["a.kor_mesh.json", false], ["a.step", false],
  ])("mesh input %s → %s", (name, accepted) => expect(isMeshInputName(name)).toBe(accepted));

  test.each([
    ["generated_mesh.geo", true], ["mesh.msh", true], ["generated_mesh.msh", false], ["surface_preview.vtk", false], ["mesh_info.json", false],
  ])("listed generation file %s → %s", (name, listed) => expect(isListedMeshFile(name)).toBe(listed));
});

describe("refinement lists", () => {
  const good = { entity_dim: 2, entity_ids: [3], size_min: 0.1, size_max: 0.5, dist_min: 0, dist_max: 1 };
  test.each([
    ["", "none"], ["  ", "none"], ["[]", "list"], ["{}", "invalid"], ["[oops", "invalid"],
    [JSON.stringify([{ entity_dim: 3, entity_ids: [1], size: 0.2 }]), "list"],
    [JSON.stringify([{ entity_dim: 4, entity_ids: [1], size: 0.2 }]), "invalid"],
    [JSON.stringify([{ entity_dim: 3, entity_ids: [], size: 0.2 }]), "invalid"],
    [JSON.stringify([{ entity_dim: 3, entity_ids: [0], size: 0.2 }]), "invalid"],
    [JSON.stringify([{ entity_dim: 3, entity_ids: [1], size: 0 }]), "invalid"],
    [JSON.stringify([{ entity_dim: 3, entity_ids: [1], size: 1, cad_entities: ["3:1"] }]), "invalid"],
    [JSON.stringify([{ entity_dim: 3, entity_ids: [1], size: 1, cad_entities: ["3:1"], cad_generation: "g1" }]), "list"],
  ])("local sizes %s → %s", (text, kind) => expect(parseLocalSizes(text).kind).toBe(kind));

  test.each([
    [good, "list"],
    [{ ...good, entity_dim: 3 }, "invalid"],
    [{ ...good, size_max: 0.05 }, "invalid"],
    [{ ...good, dist_max: 0 }, "invalid"],
    [{ ...good, dist_min: -1 }, "invalid"],
    [{ ...good, sampling: 100 }, "list"],
    [{ ...good, sampling: 1.5 }, "invalid"],
  ])("distance refinement %j → %s", (item, kind) => expect(parseDistanceRefinements(JSON.stringify([item])).kind).toBe(kind));

  test.each([
    [{ curves_list: [1], hwall_n: 0.01, thickness: 0.1 }, "list"],
    [{ edges_list: [2], hwall_n: 0.01, thickness: 0.1, ratio: 1.2, quads: true }, "list"],
    [{ curves_list: [], hwall_n: 0.01, thickness: 0.1 }, "invalid"],
    [{ hwall_n: 0.01, thickness: 0.1 }, "invalid"],
    [{ curves_list: [1], hwall_n: 0.01, thickness: 0.1, hfar: 0 }, "invalid"],
  ])("boundary layer %j → %s", (item, kind) => expect(parseBoundaryLayers(JSON.stringify([item])).kind).toBe(kind));
});

describe("the generation request", () => {
  test("an empty list text sends nothing, [] sends an empty list; the fixed fields are forced", () => {
    const outcome = buildMeshRequest(form({ distanceRefinementsText: "[]", elementOrder: 2, saveAll: true }), 3, null, t);
    expect(outcome.ok).toBe(true);
    if (!outcome.ok) return;
    expect(outcome.request).not.toHaveProperty("local_sizes");
    expect(outcome.request.distance_refinements).toEqual([]);
    expect(outcome.request).toMatchObject({ binding_mode: "cad_bound", element_order: 1, save_all: false, mesh_dimension: 3, sizing_mode: "auto" });
    expect(outcome.request).not.toHaveProperty("global_size");
  });

  test("manual sizing sends its global size and the chosen optional fields only", () => {
    const outcome = buildMeshRequest(form({ sizingMode: "manual", manualGlobalSize: 0.4, algorithm3D: 10, smoothing: 3 }), 3, null, t);
    expect(outcome.ok && outcome.request).toMatchObject({ global_size: 0.4, mesh_algorithm_3d: 10, smoothing: 3 });
    expect(outcome.ok && Object.keys(outcome.request)).not.toContain("mesh_algorithm_2d");
  });

  test.each([
    [{ localSizesText: "{}" }, "Invalid local sizes JSON", false],
    [{ distanceRefinementsText: "[{}]" }, "Invalid distance refinements JSON", true],
    [{ boundaryLayersText: "x" }, "Invalid boundary layers JSON", false],
  ])("an invalid list %j stops with %s", (change, message, markFailed) => {
    expect(buildMeshRequest(form(change), 3, null, t)).toEqual({ ok: false, message, markFailed });
  });

  test("refinements carrying CAD entities must belong to the simulation's geometry generation", () => {
    const rule = (generation: string) => JSON.stringify([{ entity_dim: 3, entity_ids: [1], size: 0.1, cad_entities: ["3:a"], cad_generation: generation }]);
    const same = buildMeshRequest(form({ localSizesText: rule("g2") }), 3, "g2", t);
    expect(same.ok && same.request.cad_generation).toBe("g2");
    expect(buildMeshRequest(form({ localSizesText: rule("g1") }), 3, "g2", t)).toEqual({ ok: false, message: CAD_GENERATION_MISMATCH, markFailed: true });
  });
});

describe("mesher messages", () => {
  test.each([
    ["mesher command not configured", "gmsh-file", "Gmsh is not configured"],
    ["mesher not configured", "", t("projectDetail.properties.mesherNotConfigured")],
    ["mesher command not found", "netgen-file", "Netgen was not found"],
    ["unsupported netgen mesher driver x", "gmsh", t("projectDetail.properties.netgenUnsupportedDriver")],
    ["unsupported mesher driver", "gmsh", t("projectDetail.properties.mesherHealthUnsupportedDriverMessage")],
    ["mesher timed out", "gmsh-file", t("projectDetail.properties.gmshTimeout")],
    ["Netgen mesher timed out", "", t("projectDetail.properties.netgenTimeout")],
    ["mesher timed out", "command", t("projectDetail.properties.mesherTimeout")],
    ["gmsh mesher failed: exit 1", "command", "Gmsh meshing failed: gmsh mesher failed: exit 1"],
    ["mesher failed: bad", "command", "Meshing failed: mesher failed: bad"],
    ["the disk is full", "gmsh", "the disk is full"],
  ])("%s (driver %s)", (text, driver, expected) => expect(translateMesherError(text, driver, t)).toBe(expected));

  test.each([
    [{ status: "running", stage: "meshing" }, { kind: "running", message: "正在划分网格…" }],
    [{ status: "QUEUED" }, { kind: "running", message: null }],
    [{ status: "DONE" }, { kind: "done" }],
    [{ status: "FAILED", reason_code: "CANCELLED_BY_USER" }, { kind: "ended", message: "Mesh generation cancelled", failed: false }],
    [{ status: "CANCELED", reason_code: "CANCELLED_BY_USER" }, { kind: "ended", message: "Mesh generation cancelled", failed: false }],
    [{ status: "FAILED", reason_code: "MESHER_FAILED", error: "gmsh mesher failed: x" }, { kind: "ended", message: "Gmsh meshing failed: gmsh mesher failed: x", failed: true }],
    [{ status: "FAILED", reason_code: "MESHER_FAILED" }, { kind: "ended", message: "Mesh generation failed", failed: true }],
    [{ status: "FAILED", reason_code: "VALIDATION_FAILED", error: "x" }, { kind: "ended", message: "Mesh generation validation failed", failed: true }],
    [{ status: "FAILED", reason_code: "RESOURCE_UNAVAILABLE" }, { kind: "ended", message: "Mesh generation resource unavailable", failed: true }],
  ])("task %j", (task, step) => expect(meshTaskStep(task, "gmsh-file", t)).toEqual(step));

  test.each([
    [{ ok: true, driver: " GMSH-file " }, true, null],
    [{ ok: true, driver: "netgen-file" }, false, t("mesh.gmshRequired")],
    [{ ok: false, driver: "gmsh-file", message: "Mesher command not found: /x" }, false, "Gmsh was not found"],
    [{ ok: false, driver: "netgen-file", message: "mesher command not configured" }, false, t("projectDetail.properties.netgenHealthNotConfiguredMessage")],
    [{ ok: false, driver: "gmsh" }, false, t("projectDetail.properties.mesherNotConfigured")],
    [null, false, t("projectDetail.properties.mesherNotConfigured")],
  ])("mesher health %j", (entry, usable, message) => {
    expect(mesherStatus(entry, t)).toMatchObject({ usable, message });
  });
});

describe("sizing", () => {
  const presets = { standard: { global_size: 0.2, max_size: 0.3 }, fine: { global_size: 0.1, max_size: 0.1 } };
  test("auto: the preset's sizes, the minimum from the refinements", () => {
    const summary = sizingSummary(form({ localSizesText: JSON.stringify([{ entity_dim: 3, entity_ids: [1], size: 0.05 }]) }), presets);
    expect(summary).toEqual({ global: 0.2, minimum: 0, maximum: 0.3, reference: 0.2, valid: true });
  });
  test("manual: the global size bounds the maximum; min above max is invalid", () => {
    expect(sizingSummary(form({ sizingMode: "manual", manualGlobalSize: 0.5 }), presets)).toMatchObject({ minimum: 0.5, maximum: 0.5, reference: 0.5, valid: true });
    expect(sizingSummary(form({ sizingMode: "manual", manualGlobalSize: 0.5, minSize: 0.4, maxSize: 0.3 }), presets)?.valid).toBe(false);
  });
  test("no summary without a positive global size", () => {
    expect(sizingSummary(form(), null)).toBeNull();
    expect(sizingSummary(form({ sizingMode: "manual" }), presets)).toBeNull();
  });
  test("strength sizes of a 0.1 reference with minimum 0.02", () => {
    expect([2, 4, 8].map((n) => strengthSize(0.1, n, 0.02))).toEqual([0.05, 0.025, 0.02]);
  });
});
