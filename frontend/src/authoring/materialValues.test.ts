import { describe, expect, test } from "vitest";
import {
  blankWorkingCopy,
  updateCommands,
  updatePreview,
  customMaterialBody,
  workingCopyChanged,
  workingCopyOf,
  entryMatches,
  EPSILON_0,
  fromAlternative,
  matchTemplate,
  modeDefault,
  modesFor,
  MU_0,
  parseBhCurveText,
  tileNumber,
  toAlternative,
  valueMode,
} from "./materialValues";

describe("value forms", () => {
  test.each([
    [5, "scalar"], [[1, 2, 3], "diagonal"], [[1, 0, 0, 0, 1, 0, 0, 0, 1], "tensor"], [{ v_type: "expression", value: "1+x" }, "expression"],
    [{ bh_curve: { B: [0, 1], H: [0, 10], num: 2 } }, "bh_curve"], [{ global_parameter_id: "p1" }, "scalar"], ["text", "scalar"],
  ])("%j is read as %s", (value, mode) => expect(valueMode(value)).toBe(mode));

  test("the modes offered per field, dimension and representation", () => {
    expect(modesFor("mu_r", 3)).toEqual(["scalar", "diagonal", "tensor", "expression", "bh_curve"]);
    expect(modesFor("sigma", 2)).toEqual(["scalar", "diagonal", "tensor"]);
    expect(modesFor("eps_r", 3)).toEqual(["scalar", "diagonal", "tensor"]);
    expect(modesFor("mu_r", 3, "alternative")).toEqual(["scalar", "diagonal", "tensor"]);
    expect([modeDefault("tensor", 2), modeDefault("expression", 0)]).toEqual([[2, 0, 0, 0, 2, 0, 0, 0, 2], { v_type: "expression", value: "0" }]);
  });
});

describe("alternative quantities", () => {
  test("resistivity is the inverse of conductivity: scalar, diagonal and full tensor, and back", () => {
    expect(toAlternative("sigma", 4)).toBe(0.25);
    expect(toAlternative("sigma", [2, 4, 5])).toEqual([0.5, 0.25, 0.2]);
    const sigma = [2, 1, 0, 1, 3, 0, 0, 0, 4];
    const rho = toAlternative("sigma", sigma) as number[];
    // ρ·σ is the identity.
    const product = [0, 1, 2].flatMap((r) => [0, 1, 2].map((c) => rho[r * 3] * sigma[c] + rho[r * 3 + 1] * sigma[3 + c] + rho[r * 3 + 2] * sigma[6 + c]));
    product.forEach((x, k) => expect(x).toBeCloseTo(k % 4 === 0 ? 1 : 0, 12));
    (fromAlternative("sigma", rho) as number[]).forEach((x, k) => expect(x).toBeCloseTo(sigma[k], 12));
  });

  test.each([
    ["zero resistivity", "sigma", 0],
    ["a zero diagonal entry", "sigma", [1, 0, 2]],
    ["a singular tensor", "sigma", [1, 2, 3, 2, 4, 6, 0, 0, 1]],
    ["a text", "mu_r", "abc"],
    ["a list of 2", "eps_r", [1, 2]],
  ])("%s is not converted", (_name, field, value) => {
    expect(fromAlternative(field as "sigma", value)).toBeNull();
    expect(toAlternative(field as "sigma", value)).toBeNull();
  });

  test("absolute permittivity and permeability scale by ε0 and μ0", () => {
    expect(toAlternative("eps_r", 2)).toBeCloseTo(2 * EPSILON_0, 24);
    expect(fromAlternative("mu_r", [MU_0, 2 * MU_0, 4 * MU_0])).toEqual([1, 2, 4]);
  });
});

describe("B-H curve files", () => {
  test("comments, blank and short lines are skipped; H comes first", () => {
    expect(parseBhCurveText("0 0\n# header\n\n// note\n500;0.8\n1000, 1.2\nx y\n7\n")).toEqual({ H: [0, 500, 1000], B: [0, 0.8, 1.2], num: 3 });
  });
  test("one valid line is refused", () => expect(parseBhCurveText("0 0\n# only one\n")).toBeNull());
});

describe("library templates", () => {
  const entries = [
    { material_id: "cu", source: "builtin", name: "Copper" },
    { material_id: "u1", source: "user", name: "Copper " },
    { material_id: "fe", source: "builtin", name: "Iron" },
  ];
  test.each([
    ["by library id and source", { name: "whatever", properties: { library_id: "u1", library_source: "user" } }, "u1"],
    ["by the single trimmed name", { name: "  Iron ", properties: {} }, "fe"],
    ["no match when two entries carry the name", { name: "Copper", properties: {} }, null],
    ["no match at all", { name: "Air", properties: {} }, null],
  ])("%s", (_name, material, id) => expect(matchTemplate(material, entries)?.material_id ?? null).toBe(id));

  test("a custom material's body drops the library bookkeeping and carries the trimmed name", () => {
    expect(customMaterialBody(" Steel ", { sigma: 1, category: " conductor ", library_id: "x", library_source: "builtin" })).toEqual({
      category: "conductor",
      props: { sigma: 1, name: "Steel" },
    });
  });

  test("search by name, id, category and its label; the tile numbers", () => {
    const label = (c: string) => (c === "conductor" ? "Conducteur" : c);
    expect(entryMatches({ name: "Copper", material_id: "cu", category: "conductor" }, " conducteur ", label)).toBe(true);
    expect(entryMatches({ name: "Copper", material_id: "cu" }, "iron", label)).toBe(false);
    expect([tileNumber(5.8e7), tileNumber(1), tileNumber(0.0005), tileNumber(0)]).toEqual(["5.80e+7", "1", "5.00e-4", "0"]);
  });
});

describe("the library's working copy", () => {
  const entry = { material_id: "u1", name: "Steel", category: "magnetic", props: { mu_r: 100 } };
  test.each([
    ["a new copy", () => blankWorkingCopy(), true],
    ["an untouched copy", () => workingCopyOf(entry), false],
    ["a name differing only in blanks", () => ({ ...workingCopyOf(entry), name: " Steel " }), false],
    ["a changed category", () => ({ ...workingCopyOf(entry), category: "conductor" }), true],
    ["a changed property", () => ({ ...workingCopyOf(entry), props: { mu_r: 200 } }), true],
    ["a copy of another entry", () => ({ ...workingCopyOf(entry), materialId: "u2" }), true],
  ])("%s → changed %s", (_name, copy, changed) => expect(workingCopyChanged(copy(), entry)).toBe(changed));
});

describe("updates from library templates", () => {
  const material = { id: "m1", name: "Copper", properties: { sigma: 5e7, k: 400, category: "conductor", visual: { color: "#c80" } } };
  const record = { material_id: "cu", source: "builtin", props: { name: "Copper", sigma: 5.8e7, mu_r: 1, category: "metal" } };
  test("the changes, sorted, beside the kept category and appearance and the new origin", () => {
    const preview = updatePreview(material, record);
    expect(preview.changes).toEqual([
      { field: "k", before: 400, after: undefined, kind: "removed" },
      { field: "mu_r", before: undefined, after: 1, kind: "added" },
      { field: "sigma", before: 5e7, after: 5.8e7, kind: "changed" },
    ]);
    expect(preview.properties).toEqual({ sigma: 5.8e7, mu_r: 1, category: "conductor", visual: { color: "#c80" }, library_id: "cu", library_source: "builtin" });
    expect(updateCommands(material, preview.properties).map((c) => [c.field, c.value])).toEqual([
      ["sigma", 5.8e7], ["k", undefined], ["mu_r", 1], ["library_id", "cu"], ["library_source", "builtin"],
    ]);
  });
  test("only the origin differs: no property change, yet an update", () => {
    const preview = updatePreview({ id: "m1", properties: { sigma: 1 } }, { material_id: "x", source: "user", props: { sigma: 1 } });
    expect([preview.changes, preview.changed]).toEqual([[], true]);
    const same = updatePreview({ id: "m1", properties: { sigma: 1, library_id: "x", library_source: "user" } }, { material_id: "x", source: "user", props: { sigma: 1 } });
    expect(same.changed).toBe(false);
  });
});
