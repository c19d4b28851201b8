// Draft rules of the number inputs: what a partial entry may look like, when a
// draft is complete, stepping and formatting.

const PARTIAL_PLAIN = /^[+-]?\d*\.?\d*$/;
const PARTIAL_SCIENTIFIC = /^[+-]?\d*\.?\d*(?:[eE][+-]?\d*)?$/;
const COMPLETE_PLAIN = /^[+-]?(?:\d+\.?\d*|\.\d+)$/;
const COMPLETE_SCIENTIFIC = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** Whether the typed text may stand as a draft (partial entries allowed). */
export function acceptsDraft(text: string, scientific: boolean): boolean {
  return (scientific ? PARTIAL_SCIENTIFIC : PARTIAL_PLAIN).test(text);
}

/** The number of a complete draft, or null. */
export function parseCompleteDraft(text: string, scientific: boolean): number | null {
  const t = text.trim();
  if (!(scientific ? COMPLETE_SCIENTIFIC : COMPLETE_PLAIN).test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** Expands an exponent of the number's text form into zeros (1e-7 → 0.0000001). */
export function formatPlain(value: number): string {
  const text = String(value);
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!m) return text;
  const [, sign, lead, frac = "", expText] = m;
  const exp = Number(expText);
  const digits = lead + frac;
  if (exp < 0) return `${sign}0.${"0".repeat(-exp - 1)}${digits}`;
  const pointAt = 1 + exp;
  if (digits.length <= pointAt) return sign + digits + "0".repeat(pointAt - digits.length);
  return `${sign}${digits.slice(0, pointAt)}.${digits.slice(pointAt)}`;
}

export const inExponentRange = (value: number) => value !== 0 && (Math.abs(value) < 1e-3 || Math.abs(value) >= 1e4);

/** Scientific form: exponent notation without "+" in the exponent range, else plain. */
export function formatScientific(value: number): string {
  if (!inExponentRange(value)) return formatPlain(value);
  return value.toExponential().replace("e+", "e");
}

/** Coefficient (6 significant digits) and exponent for the "× 10ⁿ" display. */
export function coefficientAndExponent(value: number): { coefficient: string; exponent: number } {
  const [c, e] = value.toExponential().split("e");
  return { coefficient: String(Number(Number(c).toPrecision(6))), exponent: Number(e) };
}

export interface StepOptions {
  step?: number | "any";
  min?: number;
  max?: number;
}

/** One arrow step from the draft (else the value, else 0), rounded and clamped. */
export function stepValue(draft: string, value: number | null, direction: 1 | -1, options: StepOptions, scientific: boolean): number {
  const rawStep = options.step === "any" ? 1 : options.step;
  const step = typeof rawStep === "number" && rawStep > 0 ? rawStep : 1;
  const parsed = parseCompleteDraft(draft, scientific);
  const base = parsed ?? value ?? 0;
  let next = Number((base + direction * step).toPrecision(15));
  if (options.min !== undefined) next = Math.max(options.min, next);
  if (options.max !== undefined) next = Math.min(options.max, next);
  return next;
}
