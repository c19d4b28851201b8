// Display units of the quantity fields: values are stored in the canonical
// unit (K, s, Hz, degree) and shown in the chosen one; steps convert as
// differences. Also the logarithmic slider's position rule, the display of
// its values and the elapsed-time text.

export type Quantity = "temperature" | "time" | "frequency" | "angle";

const SCALES: Record<Quantity, Record<string, number>> = {
  temperature: { K: 1, "°C": 1 },
  time: { s: 1, ms: 1e-3, μs: 1e-6, ns: 1e-9 },
  frequency: { Hz: 1, kHz: 1e3, MHz: 1e6, GHz: 1e9 },
  angle: { "°": 1, rad: 180 / Math.PI },
};
const OFFSETS: Partial<Record<string, number>> = { "°C": 273.15 };

/** The units of a quantity, canonical first. */
export const quantityUnits = (q: Quantity): string[] => Object.keys(SCALES[q]);

function scaleOf(q: Quantity, unit: string): number {
  const scale = SCALES[q]?.[unit];
  if (scale === undefined) throw new Error(`Unsupported ${q} unit: ${unit}`);
  return scale;
}

/** A value in `unit` as the canonical value; a difference ignores the offset. */
export function toCanonical(q: Quantity, value: number, unit: string, difference = false): number {
  return value * scaleOf(q, unit) + (difference ? 0 : (OFFSETS[unit] ?? 0));
}

/** A canonical value shown in `unit`. */
export function fromCanonical(q: Quantity, value: number, unit: string, difference = false): number {
  return (value - (difference ? 0 : (OFFSETS[unit] ?? 0))) / scaleOf(q, unit);
}

/** The stored preference values ("degC", "us", "deg") as display units, and back. */
const PREFERENCE_UNITS: Record<string, string> = { degC: "°C", us: "μs", deg: "°" };
export const displayUnitOfPreference = (unit: string): string => PREFERENCE_UNITS[unit] ?? unit;
export const preferenceOfDisplayUnit = (unit: string): string => Object.entries(PREFERENCE_UNITS).find(([, v]) => v === unit)?.[0] ?? unit;

// --- logarithmic slider ------------------------------------------------------------------

export const LOG_SLIDER_STEPS = 1000;

/** The slider position of a value (clamped into [min, max]). */
export function logSliderPosition(value: number, min = 1e-4, max = 1e3): number {
  const v = Math.min(max, Math.max(min, value));
  return Math.round(((Math.log10(v) - Math.log10(min)) / (Math.log10(max) - Math.log10(min))) * LOG_SLIDER_STEPS);
}

export function logSliderValue(position: number, min = 1e-4, max = 1e3): number {
  const lo = Math.log10(min);
  return 10 ** (lo + (position / LOG_SLIDER_STEPS) * (Math.log10(max) - lo));
}

/** "0"; exponent form with one decimal at or above 1e3 or below 1e-3; else 3 significant digits. */
export function formatSliderValue(v: number): string {
  if (v === 0) return "0";
  const a = Math.abs(v);
  if (a >= 1e3 || a < 1e-3) return v.toExponential(1);
  return String(Number(v.toPrecision(3)));
}

/** Whole hours, minutes and seconds, leading zero units left out ("1h 2m 3s", "2m 3s", "3s"). */
export function formatElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m ${s}s`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}
