import { describe, expect, test } from "vitest";
import { applyCommands, type AuthoringContent, type Command } from "./commandEngine";
import {
  coreLossCoefficientsValid,
  defaultQuantity,
  fieldMatches,
  fieldQuantityOptions,
  globalQuantityOptions,
  isDisplayableField,
  isHiddenArray,
  isQuantityOffered,
  normalizeQuantity,
  quantityLabelKey,
} from "./resultQuantities";

const values = (options: { value: string }[]) => options.map((o) => o.value);

describe("quantity catalogs", () => {
  test.each([
    ["es 2-D", "es", 2, {}, ["Potential", "E_Field", "Mag_E", "Mag_D", "D_Field"]],
    ["2-D ms dual drops A_Field", "ms", 2, { formulation: "dual" }, ["B_Field", "Mag_B", "J_Field", "Mag_J", "H_Field", "Mag_H", "Jz", "Loss"]],
    ["2-D ms in-plane E drops A_Field", "ms", 2, { inplaneE: true }, ["B_Field", "Mag_B", "J_Field", "Mag_J", "H_Field", "Mag_H", "Jz", "Loss"]],
    ["3-D ms both: neither potential", "ms", 3, { formulation: "both" }, ["nodeForce", "B_Field", "Mag_B", "J_Field", "Mag_J", "H_Field", "Mag_H", "Loss"]],
    ["qms 2-D offers ComplexMag_B", "qms", 2, {}, ["B_Field", "Mag_B", "J_Field", "Mag_J", "H_Field", "Mag_H", "A_Field", "Jz", "ComplexMag_H", "ComplexMag_B", "ComplexMag_J", "Loss"]],
    ["3-D elst offers nodeForce", "elst", 3, {}, ["nodeForce", "Displacement_Field", "von_Mises_Stress", "Stress", "Strain"]],
    ["2-D elst does not", "elst", 2, {}, ["Displacement_Field", "von_Mises_Stress", "Stress", "Strain"]],
    ["qest has none in 3-D", "qest", 3, {}, []],
    ["a coupled type uses its base", "mp-qmst-hct", 2, {}, ["B_Field", "Mag_B", "J_Field", "Mag_J", "H_Field", "Mag_H", "A_Field", "E_Field", "Jz", "Mag_E", "Loss"]],
  ])("%s", (_, type, dimension, options, expected) => {
    expect(values(fieldQuantityOptions(type, null, { dimension, ...options }))).toEqual(expected);
  });

  test("ComplexMag_B: qms yes, ms and qmst no; Temperature and Loss come last; labels", () => {
    for (const [type, offered] of [["qms", true], ["ms", false], ["qmst", false]] as const) {
      expect(isQuantityOffered(type, "FieldQuantity", "ComplexMag_B", 3)).toBe(offered);
    }
    const sc = fieldQuantityOptions("sc", null, { dimension: 2 });
    expect(sc[sc.length - 1]).toEqual({ value: "Loss", label: "损耗 (Loss)" });
    expect(sc.find((o) => o.value === "Mag_E")?.label).toBe("电场强度模 (Mag_E)");
  });

  test("result fields join the offer: displayable ones only, named with their array", () => {
    const fields = [
      { name: "Electric field", array_name: "E_custom", range: [0, 1] },
      { name: "domain_id", range: [1, 3] },
      { name: "__kor_display_mask", range: [0, 1] },
      { name: "broken", range: [2, 1] },
      { name: "E_Field", array_name: "E_Field", range: [0, 5] },
    ];
    const options = fieldQuantityOptions("es", fields, { includeResultFields: true });
    expect(options.slice(-1)).toEqual([{ value: "E_custom", label: "Electric field (E_custom)" }]);
  });

  test.each([
    [3, "qmst", ["energy", "Force", "Torque", "nodeForce", "Flux", "Core_Loss", "Total_Core_Loss"].concat(["Total_OhmLoss"])],
    [2, "es", ["energy", "Force", "Torque", "nodeForce", "Flux", "Core_Loss", "Total_Core_Loss", "Total_Core_Loss_BrBt", "EMF"]],
    [3, "pzef", []],
    [3, "", ["Total_OhmLoss", "energy", "Force", "Torque", "nodeForce", "Flux", "Core_Loss", "Total_Core_Loss"]],
    [null, "ms", ["Total_OhmLoss", "energy", "Force", "Torque", "nodeForce", "Flux", "Core_Loss", "Total_Core_Loss", "Total_Core_Loss_BrBt", "EMF"]],
  ])("global quantities in %s-D for %s", (dimension, type, expected) => {
    expect(new Set(values(globalQuantityOptions(dimension, type)))).toEqual(new Set(expected));
  });

  test("defaults, normalisation, label keys, hidden arrays, matches and core-loss coefficients", () => {
    expect([defaultQuantity("es", "FieldQuantity", 2), defaultQuantity("elst", "FieldQuantity", 2), defaultQuantity("es", "GlobalQuantity", 2), defaultQuantity("pzef", "GlobalQuantity", 3)]).toEqual([
      "Potential",
      "Displacement_Field",
      "energy",
      "energy",
    ]);
    expect(["temp", " FORCE ", "torque", "Mag_E"].map(normalizeQuantity)).toEqual(["Temperature", "Force", "Torque", "Mag_E"]);
    expect([quantityLabelKey("Potential", "ms"), quantityLabelKey("Potential", "es"), quantityLabelKey("Potential", "hcs"), quantityLabelKey("Torque", "ms"), quantityLabelKey("Inductance Table", "ms")]).toEqual([
      "resultField.quantity.MagneticPotential",
      "resultField.quantity.ElectricPotential",
      "resultField.quantity.Potential",
      "resultField.quantity.torque",
      "resultField.quantity.Inductance_Table",
    ]);
    expect(["vtkOriginalCellIds", "Dom_ID", "__kor_display_x", "Mask_B"].map(isHiddenArray)).toEqual([true, true, true, false]);
    expect(isDisplayableField({ name: "V", range: [Number.NaN, 1] })).toBe(false);
    expect(fieldMatches({ name: "E", array_name: "E", components: 3, association: "cell" }, "Mag_E", "cell")).toBe(true);
    expect(fieldMatches({ name: "E", array_name: "E", components: 3, association: "cell" }, "Mag_E", "point")).toBe(false);
    expect([coreLossCoefficientsValid(undefined, 2), coreLossCoefficientsValid({ kh: 1, kc: 0, ke: 0 }, 2), coreLossCoefficientsValid({ kh: 1, kc: 0, ke: 0 }, 3), coreLossCoefficientsValid({ kh: 1, kc: 0, ke: 0, kc_stein: 2 }, 2)]).toEqual([true, true, false, false]);
  });
});

describe("result-request commands", () => {
  const content = (requests: unknown[] = []): AuthoringContent => ({
    params: { model: { problem_type: "es", dimension: 2 }, solver: { formulation: { kind: "primal" } }, assignments: { boundaries: [{ id: "result-request-1" }] } },
    resultControl: { schema_version: 2, requests },
  });
  const run = (base: AuthoringContent, ...commands: Command[]) => {
    const outcome = applyCommands(base, commands, null);
    if (!outcome.ok) throw new Error(outcome.diagnostic.message);
    return outcome.draft.resultControl.requests;
  };

  test("the default request of the study skips ids that assignments use", () => {
    expect(run(content(), { type: "add_default_result_request" })).toEqual([
      { id: "result-request-2", kind: "field", name: "Potential", quantity: "Potential", target: { kind: "all_domains" }, sampling: { kind: "static" }, phase: 0 },
    ]);
    expect(run(content(), { type: "add_default_result_request", kind: "GlobalQuantity" })[0]).toMatchObject({ kind: "global", quantity: "energy" });
    expect(run(content(), { type: "add_default_result_request" })[0]).not.toHaveProperty("physics");
  });

  test("quantity, scope, add, duplicate, move and delete", () => {
    const base = content([{ id: "r1", kind: "global", quantity: "Core_Loss", name: "Core_Loss", core_loss_method: "steinmetz", core_loss_coefficients: { kh: 1, kc: 0, ke: 0 } }]);
    expect(run(base, { type: "set_result_quantity", index: 0, kind: "GlobalQuantity", quantity: "torque" })[0]).toEqual({ id: "r1", kind: "global", quantity: "Torque", name: "Torque" });
    expect(run(base, { type: "set_result_quantity", index: 0, kind: "GlobalQuantity", quantity: "Total_Core_Loss" })[0].core_loss_method).toBe("steinmetz");
    expect(run(base, { type: "set_result_scope", index: 0, scope: { kind: "direct", members: [1] } })[0].target).toEqual({ kind: "scope", scope: { kind: "direct", members: [1] } });
    expect(run(base, { type: "set_result_scope", index: 0, scope: null })[0].target).toEqual({ kind: "all_domains" });
    expect(run(base, { type: "update_result_request", index: 0, field: "core_loss_method" })[0]).not.toHaveProperty("core_loss_method");
    const added = run(base, { type: "add_result_request", request: { kind: "FieldQuantity", quantity: " temp " } });
    expect(added[1]).toEqual({ kind: "field", quantity: "Temperature", id: "result-request-2", name: "Temperature" });
    const two = run(base, { type: "duplicate_result_request", index: 0 });
    expect(two.map((r: { id: string }) => r.id)).toEqual(["r1", "result-request-2"]);
    expect(run({ ...base, resultControl: { requests: two } }, { type: "move_result_request", index: 1, direction: -1 }).map((r: { id: string }) => r.id)).toEqual(["result-request-2", "r1"]);
    expect(run(base, { type: "delete_result_request", index: 0 })).toEqual([]);
  });

  test.each([
    ["moving the first request up", { type: "move_result_request", index: 0, direction: -1 }],
    ["deleting at index -1", { type: "delete_result_request", index: -1 }],
    ["updating a missing index", { type: "update_result_request", index: 4, field: "name", value: "x" }],
  ])("%s changes nothing", (_, command) => {
    const base = content([{ id: "r1", kind: "field", quantity: "Mag_E", name: "Mag_E" }]);
    const outcome = applyCommands(base, [command as Command], null);
    expect(outcome.ok && outcome.draft.resultControl).toEqual(base.resultControl);
  });
});
