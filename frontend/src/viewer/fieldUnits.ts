// SI units of the field quantities a result file names, for legends when
// the result set states none. Potentials depend on the problem type.
const QUANTITY_UNITS: Record<string, string> = {
  E: "V/m",
  E_Field: "V/m",
  D: "C/m^2",
  D_Field: "C/m^2",
  B: "T",
  B_Field: "T",
  H: "A/m",
  H_Field: "A/m",
  J: "A/m^2",
  J_Field: "A/m^2",
  A_Field: "Wb/m",
  Temperature: "K",
  Displacement_Field: "m",
  von_Mises_Stress: "Pa",
  Loss: "W/m^3",
};

const POTENTIAL_UNITS: Record<string, string> = { es: "V", sc: "V", ec: "V", hcs: "K", hct: "K" };

/** The unit of a result array ("Mag_" and "ComplexMag_" magnitudes share their field's), or "". */
export function quantityUnit(arrayName: string, problemType?: string | null): string {
  const name = arrayName.replace(/^(ComplexMag_|Mag_)/, "");
  if (name === "Potential" || name === "V") return POTENTIAL_UNITS[problemType ?? ""] ?? "";
  return QUANTITY_UNITS[name] ?? "";
}
