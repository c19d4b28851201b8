// The value forms of assignment properties without the views: numeric
// coercion, evaluated numbers of parameter expressions, the switches between
// value types (refused when a number they need is not evaluated), the check
// of time expressions and the value types a boundary offers.
import type { Json } from "./commandEngine";
import { problemTypeEntry } from "./physicsCatalog";

export const SWITCH_REFUSED = "请先修正公式并等待计算结果，再切换输入类型";

/** A finite number, a string that parses as one, else the default. */
export function coerceNumber(v: unknown, fallback = 0): number {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    if (Number.isFinite(n)) return n;
  }
  return fallback;
}

/** Evaluated numbers of one assignment's expressions by field key ("value", "value.real", "phase"). */
export type EvaluatedFields = Record<string, number> | undefined;

/** The number a stored value stands for: itself, a numeric text, or its evaluated expression; null when unknown. */
export function evaluatedNumber(v: unknown, evaluated: EvaluatedFields, key: string): number | null {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v))) return Number(v);
  if (v && typeof v === "object" && typeof (v as Json).constant_expression === "string") {
    const n = evaluated?.[key];
    return typeof n === "number" && Number.isFinite(n) ? n : null;
  }
  return null;
}

const expressionText = (v: unknown): string => {
  if (v === undefined || v === null) return "0";
  if (typeof v === "object" && typeof (v as Json).constant_expression === "string") return (v as Json).constant_expression;
  return typeof v === "string" ? v : typeof v === "number" ? String(v) : "0";
};

export type SwitchOutcome = { ok: true; properties: Json } | { ok: false; message: string };

/** The properties after switching the value type; numbers a switch needs must be evaluated. */
export function switchValueType(properties: Json, to: string, evaluated: EvaluatedFields): SwitchOutcome {
  const from = properties?.v_type;
  const next: Json = { ...properties, v_type: to };
  if (from === to) return { ok: true, properties };
  if (from === "complex" && to === "scalar const") {
    const re = evaluatedNumber(properties?.value?.real, evaluated, "value.real");
    const im = evaluatedNumber(properties?.value?.imag, evaluated, "value.imag");
    if (re === null || im === null) return { ok: false, message: SWITCH_REFUSED };
    next.value = Math.hypot(re, im);
    next.phase = (Math.atan2(im, re) * 180) / Math.PI;
    return { ok: true, properties: next };
  }
  if (to === "complex") {
    const value = evaluatedNumber(properties?.value, evaluated, "value");
    const phase = properties?.phase === undefined ? 0 : evaluatedNumber(properties.phase, evaluated, "phase");
    if (value === null || phase === null) return { ok: false, message: SWITCH_REFUSED };
    const rad = (phase * Math.PI) / 180;
    next.value = { real: value * Math.cos(rad), imag: value * Math.sin(rad) };
    delete next.phase;
    return { ok: true, properties: next };
  }
  if (to === "table") next.value = [[0, 0], [1, 0]];
  else if (to === "expression" || to === "scalar time") next.value = expressionText(properties?.value);
  else next.value = 0;
  return { ok: true, properties: next };
}

// --- time expressions -----------------------------------------------------------------------

const FUNCTIONS = new Set(["abs", "acos", "asin", "atan", "ceil", "cos", "cosh", "exp", "floor", "if", "log", "log10", "max", "min", "round", "sin", "sinh", "sqrt", "tan", "tanh"]);
const WORDS = new Set(["and", "false", "not", "or", "pi", "t", "true"]);
const ALLOWED = /^[0-9A-Za-z_+\-*/%^().,\s<>=!?:&|]*$/;

/** The first failure of a scalar time expression, or null when it passes. */
export function timeExpressionProblem(text: string): string | null {
  if (text.trim() === "") return "边界表达式不能为空";
  if (!ALLOWED.test(text)) return "边界表达式包含不支持的字符";
  let depth = 0;
  for (const c of text) {
    if (c === "(") depth++;
    else if (c === ")" && --depth < 0) return "边界表达式括号不匹配";
  }
  if (depth !== 0) return "边界表达式括号不匹配";
  const stripped = text.replace(/(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/g, " ");
  for (const [identifier] of stripped.matchAll(/[A-Za-z_][A-Za-z0-9_]*/g)) {
    const lower = identifier.toLowerCase();
    if (!FUNCTIONS.has(lower) && !WORDS.has(lower)) return `边界表达式仅支持时间变量 t，不支持变量 ${identifier}`;
  }
  return null;
}

// --- value types ------------------------------------------------------------------------------

const NO_VALUE = new Set(["matching_boundary", "floating", "bem"]);

/** The value types a boundary of a feature offers (the current one always included). */
export function boundaryValueTypes(feature: string, problemType: string, dimension: number, current?: string): string[] {
  if (NO_VALUE.has(feature)) return current ? [current] : [];
  const entry = problemTypeEntry(problemType);
  const types = ["scalar const"];
  if (feature !== "Mixed") {
    if (entry?.analysisMode === "transient") types.push("scalar time");
    if (feature === "Dirichlet" && ["es", "qes", "sc"].includes(problemType)) types.push("expression");
    if (feature === "Dirichlet" && entry?.analysisMode === "harmonic") types.push("complex");
    if (feature === "Dirichlet" && dimension === 2) types.push("table");
  }
  if (current && !types.includes(current)) types.push(current);
  return types;
}

/** The next free parameter id: the base, then base-2, base-3, ... */
export function freeParameterId(parameters: readonly Json[], base: string): string {
  const ids = new Set(parameters.map((p) => p?.id));
  if (!ids.has(base)) return base;
  for (let n = 2; ; n++) if (!ids.has(`${base}-${n}`)) return `${base}-${n}`;
}

/** Increment from an end angle: (end − initial) / steps. */
export const incrementFromEndAngle = (end: number, initial: number, steps: number) => (end - initial) / steps;
