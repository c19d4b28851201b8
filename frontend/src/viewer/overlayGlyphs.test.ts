import { describe, expect, test } from "vitest";
import type { FieldDescriptor } from "./fieldDescriptors";
import { overlayGlyphLocations, overlayGlyphPlan, overlayGlyphUrl, widenedRange, type OverlayFieldDisplay } from "./overlayGlyphs";

const field = (arrayName: string, location: "point" | "cell", components = 3): FieldDescriptor => ({
  name: arrayName,
  arrayName,
  dataType: components > 1 ? "vector" : "scalar",
  components,
  range: [0, 1],
  unit: "",
  description: "",
  location,
});

describe("volume glyphs of a derived view", () => {
  test("the representations fetched: one per location of a three-component vector field", () => {
    expect(overlayGlyphLocations([field("Potential", "point", 1), field("Mag_E", "cell", 3), field("E", "cell", 3), field("B2", "point", 2)])).toEqual(["cell"]);
    expect(overlayGlyphLocations([field("E", "cell"), field("H", "point")])).toEqual(["point", "cell"]);
    expect(overlayGlyphLocations([])).toEqual([]);
    expect(overlayGlyphUrl("a/b", "cell")).toBe("/api/artifacts/a%2Fb/representations/vector-vtp?mode=cell");
  });

  const both = new Set(["point", "cell"] as const);
  const arrows: OverlayFieldDisplay = { arrayName: "E", association: "cell", component: -1, presentation: "arrows" };
  // [case, colouring, field, display, loaded, arrows drawn from, surface kept]
  test.each([
    ["arrows alone", true, field("E", "cell"), arrows, both, "cell", false],
    ["arrows over the surface", true, field("E", "cell"), { ...arrows, presentation: "combined" }, both, "cell", true],
    ["the cloud", true, field("E", "cell"), { ...arrows, presentation: "cloud" }, both, null, true],
    ["no presentation chosen is the cloud", true, field("E", "cell"), { ...arrows, presentation: undefined }, both, null, true],
    ["colouring off", false, field("E", "cell"), arrows, both, null, true],
    ["a scalar field", true, field("Potential", "point", 1), arrows, both, null, true],
    ["a two-component field", true, field("B", "point", 2), arrows, both, null, true],
    ["no representation of the field's location yet", true, field("E", "cell"), arrows, new Set(["point"] as const), null, true],
    ["no field", true, null, arrows, both, null, true],
  ] as const)("%s", (_name, coloring, f, display, loaded, from, surface) => {
    const plan = overlayGlyphPlan(coloring, f, display, loaded);
    expect([plan.glyph?.location ?? null, plan.surfaceVisible]).toEqual([from, surface]);
  });

  test("the arrows' settings: the plain vector name, defaults for missing or bad values", () => {
    const plan = overlayGlyphPlan(true, field("Mag_E", "cell"), { ...arrows, scale: -2, maxCount: Number.NaN, lengthMode: undefined }, both);
    expect(plan.glyph).toEqual({ field: "E", location: "cell", component: -1, lengthMode: "uniform", scale: 1, maxCount: 1024 });
    const set = overlayGlyphPlan(true, field("E", "point"), { ...arrows, association: "point", component: 2, scale: 2.5, maxCount: 256.4, lengthMode: "magnitude" }, both);
    expect(set.glyph).toEqual({ field: "E", location: "point", component: 2, lengthMode: "magnitude", scale: 2.5, maxCount: 256 });
  });

  test("the colour range takes in the arrows' values, skipping non-finite ones", () => {
    expect(widenedRange([1, 2], [0.5, 1.5, Number.NaN, 3, Infinity])).toEqual([0.5, 3]);
    expect(widenedRange([1, 2], [])).toEqual([1, 2]);
  });
});
