import { describe, expect, test } from "vitest";
import { meshFormFromSettings, meshSettingsFromForm } from "./meshSettings";

describe("mesh form refill", () => {
  test("a record without output format and with a global size refills vtk and manual sizing", () => {
    const form = meshFormFromSettings({ name: "fine", request: { global_size: 0.5 } });
    expect([form.outputFormat, form.sizingMode, form.manualGlobalSize, form.sizePreset, form.name]).toEqual(["vtk", "manual", 0.5, "standard", "fine"]);
  });

  test("defaults of an empty record: auto sizing, order 1, the fixed flags, no optional fields, empty texts", () => {
    const form = meshFormFromSettings({});
    expect(form).toMatchObject({
      sizingMode: "auto",
      elementOrder: 1,
      extendFromBoundary: true,
      optimize: true,
      recombineAll: false,
      optimizeNetgen: false,
      saveAll: false,
      maxSize: null,
      algorithm2D: null,
      algorithm3D: null,
      smoothing: null,
      curvature: null,
      localSizesText: "",
    });
  });

  test("texts come from the draft, else the request's lists as indented JSON; the draft's global size wins", () => {
    const form = meshFormFromSettings({
      request: { sizing_mode: "manual", global_size: 2, local_sizes: [{ id: 1, size: 0.1 }], boundary_layers: [] },
      draft: { manual_global_size: 1.5, distance_refinements_text: "[oops" },
    });
    expect(form.manualGlobalSize).toBe(1.5);
    expect(form.localSizesText).toBe('[\n  {\n    "id": 1,\n    "size": 0.1\n  }\n]');
    expect([form.distanceRefinementsText, form.boundaryLayersText]).toEqual(["[oops", "[]"]);
  });

  test("the record of a form: the global size only in manual mode; a round trip keeps the form", () => {
    const manual = meshFormFromSettings({ name: "m", request: { sizing_mode: "manual", global_size: 3, min_size: 0.2, output_format: "msh" } });
    const record = meshSettingsFromForm(manual, 2);
    expect(record.request).toEqual({ sizing_mode: "manual", size_preset: "standard", mesh_dimension: 2, output_format: "msh", global_size: 3, min_size: 0.2 });
    expect(meshFormFromSettings(record)).toEqual(manual);
    const auto = meshSettingsFromForm({ ...manual, sizingMode: "auto" }, 3);
    expect("global_size" in auto.request).toBe(false);
    expect(auto.draft.manual_global_size).toBe(3);
  });
});
