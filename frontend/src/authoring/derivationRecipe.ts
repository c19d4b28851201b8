// The derivation recipe of a finished job ({view: {filters}, evaluations})
// and the rules the panels edit it by: the recipe of a job view, recipe
// equality by canonical JSON, what a result set offers an evaluation
// (supports, operators, scopes, named selections, fields, components,
// sources), new evaluations and expressions, the validation of an
// evaluation and the issues of a whole recipe before it is applied.
import { mergeFieldList, validateFilter, SEED_POINT_MAXIMUM, FLAT_SEED_POINT_MAXIMUM, type DerivedFilter } from "../viewer/displayRules";
import type { Json } from "./commandEngine";

export interface Recipe {
  view: { filters: Json[] };
  evaluations: Json[];
}

const plainCopy = <T>(value: T): T => JSON.parse(JSON.stringify(value));

export const emptyRecipe = (): Recipe => ({ view: { filters: [] }, evaluations: [] });

/** A deep copy of the active revision's view and evaluations; an empty recipe without one. */
export function recipeOfView(jobView: Json): Recipe {
  const revision = jobView?.derivation?.active_revision;
  if (!revision) return emptyRecipe();
  const view = plainCopy(revision.view ?? {});
  return { view: { ...view, filters: Array.isArray(view.filters) ? view.filters : [] }, evaluations: plainCopy(revision.evaluation_specs ?? []) };
}

/** JSON with the keys of every object sorted. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  if (value && typeof value === "object") {
    const entries = Object.keys(value as object)
      .filter((k) => (value as Json)[k] !== undefined)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${canonicalJson((value as Json)[k])}`);
    return `{${entries.join(",")}}`;
  }
  return JSON.stringify(value ?? null);
}

export const sameRecipe = (a: Recipe, b: Recipe) => canonicalJson(a) === canonicalJson(b);

// --- what a result set offers ---------------------------------------------------------

export type EvaluationKind = "reduction" | "point" | "measurement";
export type ScopeKind = "all" | "top_domains" | "boundaries" | "edges";

export interface Capability {
  id: string;
  kind: EvaluationKind;
  operator?: string;
  supports: string[];
  source_kinds: string[];
}

export interface ScopeOption {
  kind: ScopeKind;
  ids: number[];
}

export interface FieldCandidate {
  name: string;
  association: string;
  components: number;
  unit?: string;
}

export type FieldComponent = "scalar" | "magnitude" | "vector" | "x" | "y" | "z";

const capabilities = (set: Json): Capability[] => (Array.isArray(set?.analysis_capabilities) ? set.analysis_capabilities : []);
const sourceKindOf = (evaluation: Json): string => evaluation?.source?.kind ?? "canonical_result";
const fieldSeries = (set: Json): Json[] => (Array.isArray(set?.series) ? set.series.filter((s: Json) => s?.kind === "field_frames") : []);
const seriesOf = (set: Json, evaluation: Json): Json | null =>
  sourceKindOf(evaluation) === "field_series" ? (fieldSeries(set).find((s) => s.id === evaluation?.source?.series_id) ?? null) : null;
/** The ids of a result set's supports of a kind. */
export const supportIds = (set: Json, kind: "boundary" | "edge"): number[] => {
  const ids = new Set<number>();
  for (const s of Array.isArray(set?.supports) ? set.supports : []) if (s?.kind === kind) for (const id of s.ids ?? []) ids.add(Number(id));
  return [...ids];
};
const is3d = (set: Json) => Number(set?.dimension) === 3;

/** The supports of the capabilities of the evaluation's kind and operator that accept its source; distinct. */
export function supportOptions(evaluation: Json, set: Json): string[] {
  const out: string[] = [];
  const distance = evaluation?.support === "distance";
  for (const c of capabilities(set)) {
    if (c.kind !== evaluation?.kind || !c.source_kinds?.includes(sourceKindOf(evaluation))) continue;
    if (c.kind !== "point" && (c.operator ?? "") !== (evaluation?.operator ?? "")) continue;
    if (c.kind === "measurement" && c.supports.includes("distance") !== distance) continue;
    for (const s of c.supports) if (!out.includes(s)) out.push(s);
  }
  return out;
}

/** The operators of reduction capabilities for the evaluation's support and source (never "measure"). */
export function operatorOptions(evaluation: Json, set: Json): string[] {
  if (evaluation?.kind !== "reduction") return [];
  const out: string[] = [];
  for (const c of capabilities(set)) {
    if (c.kind !== "reduction" || !c.operator || c.operator === "measure") continue;
    if (!c.supports.includes(evaluation.support) || !c.source_kinds.includes(sourceKindOf(evaluation))) continue;
    if (!out.includes(c.operator)) out.push(c.operator);
  }
  return out;
}

/** The regions an evaluation of a support may cover; a series without fixed topology offers no boundaries or edges. */
export function scopeOptions(support: string, set: Json, series: Json | null = null): ScopeOption[] {
  const all: ScopeOption = { kind: "all", ids: [] };
  const domains: ScopeOption[] = (set?.domain_ids ?? []).length ? [{ kind: "top_domains", ids: [...set.domain_ids].map(Number) }] : [];
  const boundaries: ScopeOption = { kind: "boundaries", ids: supportIds(set, "boundary") };
  const edges: ScopeOption = { kind: "edges", ids: supportIds(set, "edge") };
  let options: ScopeOption[];
  if (support === "distance") options = [all];
  else if (support === "volume") options = [all, ...domains];
  else if (support === "surface") options = is3d(set) ? [boundaries] : [all, ...domains];
  else if (support === "line") options = is3d(set) ? [edges] : [boundaries];
  else options = [all, ...domains, boundaries, ...(is3d(set) ? [edges] : [])];
  if (series && series.topology_policy !== "fixed") options = options.filter((o) => o.kind !== "boundaries" && o.kind !== "edges");
  return options;
}

/** The catalog's named selections an evaluation may use: of its support (any for a point) and of an offered scope kind; none for a distance. */
export function namedSelections(evaluation: Json, set: Json, options: ScopeOption[]): Json[] {
  if (evaluation?.support === "distance") return [];
  const kinds = new Set(options.map((o) => o.kind));
  const selections: Json[] = set?.scope_catalog?.selections ?? [];
  return selections.filter((s) => (evaluation?.support === "point" || s?.support === evaluation?.support) && kinds.has(s?.scope_kind));
}

/** A field-series source's own field, else the result set's physical fields. */
export function fieldCandidates(evaluation: Json, set: Json): FieldCandidate[] {
  const series = seriesOf(set, evaluation);
  if (series) return [{ name: series.field_name, association: series.field_association ?? "point", components: Number(series.field_components ?? 1), unit: series.field_unit }];
  return (set?.fields ?? [])
    .filter((f: Json) => f?.role === "physical")
    .map((f: Json) => ({ name: f.name, association: f.association ?? "point", components: Number(f.components ?? 1), unit: f.unit }));
}

export function componentOptions(field: Pick<FieldCandidate, "components"> | null | undefined, allowVector = false): FieldComponent[] {
  if (!field || field.components <= 1) return ["scalar"];
  return ["magnitude", ...(allowVector ? (["vector"] as const) : []), "x", "y", ...(field.components >= 3 ? (["z"] as const) : [])];
}

export const defaultComponent = (field: Pick<FieldCandidate, "components"> | null | undefined): FieldComponent => (field && field.components > 1 ? "magnitude" : "scalar");

export interface SourceOption {
  source: Json;
  key: string;
  label: string;
  enabled: boolean;
  reason?: string;
}

/** The canonical result when the capability accepts it, then every field-frame series when it accepts series. */
export function sourceOptions(evaluation: Json, set: Json, capability: Capability | null): SourceOption[] {
  const out: SourceOption[] = [];
  const accepts = (kind: string) => !capability || capability.source_kinds.includes(kind);
  if (accepts("canonical_result")) out.push({ source: { kind: "canonical_result" }, key: "canonical", label: "canonical", enabled: true });
  if (accepts("field_series")) {
    const lowerDimensional = evaluation?.scope?.kind === "boundaries" || evaluation?.scope?.kind === "edges";
    for (const s of fieldSeries(set)) {
      const blocked = lowerDimensional && s.topology_policy !== "fixed";
      out.push({
        source: { kind: "field_series", series_id: s.id },
        key: `series:${s.id}`,
        label: s.label ?? s.id,
        enabled: !blocked,
        ...(blocked ? { reason: "lower_dimensional_series_requires_fixed_topology" } : {}),
      });
    }
  }
  return out;
}

/** The capability an evaluation uses: same kind and support, the same operator (not for points), accepting its source. */
export function capabilityOf(evaluation: Json, set: Json): Capability | null {
  return (
    capabilities(set).find(
      (c) =>
        c.kind === evaluation?.kind &&
        c.supports.includes(evaluation?.support) &&
        (c.kind === "point" || (c.operator ?? "") === (evaluation?.operator ?? "")) &&
        c.source_kinds.includes(sourceKindOf(evaluation)),
    ) ?? null
  );
}

// --- new evaluations and expressions ---------------------------------------------------

export interface CapabilityOption {
  capability: Capability;
  support: string;
}

/** One option per capability and support. */
export function capabilityOptions(set: Json): CapabilityOption[] {
  return capabilities(set).flatMap((capability) => capability.supports.map((support) => ({ capability, support })));
}

type Vec3 = [number, number, number];

export function newEvaluation(option: CapabilityOption, set: Json, label: string, id = `value-${Date.now()}`, point: Vec3 = [0, 0, 0]): Json {
  const { capability, support } = option;
  const scope = scopeOptions(support, set)[0] ?? { kind: "all", ids: [] };
  const evaluation: Json = { id, label, kind: capability.kind, support, source: { kind: "canonical_result" }, scope: scope.kind === "all" ? { kind: "all" } : { kind: scope.kind, ids: [...scope.ids] } };
  const first = fieldCandidates(evaluation, set)[0];
  const field = first ? { name: first.name, association: first.association, component: defaultComponent(first) } : undefined;
  if (capability.kind === "measurement") {
    evaluation.operator = "measure";
    if (support === "distance") evaluation.points = [[...point], [point[0] + 1, point[1], point[2]]];
  } else if (capability.kind === "point") {
    evaluation.point = [...point];
    if (field) evaluation.field = field;
  } else {
    evaluation.operator = capability.operator;
    if (field) evaluation.field = field;
  }
  return evaluation;
}

/** A symbol from a name: other characters than letters, digits and "_" become "_", leading non-letters go ("field" when empty), "_2", "_3" … while taken. */
export function symbolFor(name: string, taken: Iterable<string>): string {
  const base = name.replace(/[^A-Za-z0-9_]/g, "_").replace(/^[^A-Za-z]+/, "") || "field";
  const used = new Set(taken);
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) if (!used.has(`${base}_${n}`)) return `${base}_${n}`;
}

/** A new expression column: for a field its symbol (or its magnitude) bound to it; without one an empty "Expression". */
export function newExpression(field: FieldCandidate | null, existingIds: Iterable<string> = []): Json {
  const ids = new Set(existingIds);
  let n = 1;
  while (ids.has(`f${n}`)) n++;
  const id = `f${n}`;
  if (!field) return { id, label: "Expression", text: "", bindings: [] };
  const symbol = symbolFor(field.name, []);
  const vector = field.components > 1;
  return { id, label: field.name, text: vector ? `magnitude(${symbol})` : symbol, bindings: [{ symbol, field: { name: field.name, association: field.association, component: vector ? "vector" : "scalar" } }] };
}

// --- validation -------------------------------------------------------------------------

export type EvaluationProblem = "name" | "capability" | "scope" | "points" | "point" | "value" | "field" | "expression" | "binding" | "constant";

const finite3 = (p: unknown): boolean => Array.isArray(p) && p.length === 3 && p.every((x) => typeof x === "number" && Number.isFinite(x));
const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;

function fieldProblem(selection: Json, candidates: FieldCandidate[], allowVector: boolean): boolean {
  const field = candidates.find((f) => f.name === selection?.name && f.association === (selection?.association ?? f.association));
  return !field || !componentOptions(field, allowVector).includes(selection?.component);
}

function scopeProblem(evaluation: Json, set: Json): boolean {
  const scope = evaluation?.scope ?? { kind: "all" };
  const option = scopeOptions(evaluation?.support, set, seriesOf(set, evaluation)).find((o) => o.kind === scope.kind);
  if (!option) return true;
  if (scope.kind === "all") return false;
  const ids: unknown[] = Array.isArray(scope.ids) ? scope.ids : [];
  return ids.length === 0 || new Set(ids).size !== ids.length || !ids.every((id) => option.ids.includes(Number(id)));
}

/** The first failing check of an evaluation against its result set, or null. */
export function validateEvaluation(evaluation: Json, set: Json): EvaluationProblem | null {
  if (!String(evaluation?.label ?? "").trim()) return "name";
  if (!capabilityOf(evaluation, set)) return "capability";
  if (scopeProblem(evaluation, set)) return "scope";
  if (evaluation.kind === "measurement") {
    if (evaluation.support === "distance" && !(Array.isArray(evaluation.points) && evaluation.points.length === 2 && evaluation.points.every(finite3))) return "points";
    return null;
  }
  if (evaluation.kind === "point" && !finite3(evaluation.point)) return "point";
  const hasField = evaluation.field != null;
  const hasExpressions = Array.isArray(evaluation.expressions) && evaluation.expressions.length > 0;
  if (hasField === hasExpressions) return "value";
  const candidates = fieldCandidates(evaluation, set);
  if (hasField) return fieldProblem(evaluation.field, candidates, false) ? "field" : null;
  for (const e of evaluation.expressions) if (!String(e?.id ?? "").trim() || !String(e?.label ?? "").trim() || !String(e?.text ?? "").trim()) return "expression";
  for (const e of evaluation.expressions) {
    const symbols = (e.bindings ?? []).map((b: Json) => b?.symbol);
    if (symbols.some((s: unknown) => typeof s !== "string" || !IDENTIFIER.test(s)) || new Set(symbols).size !== symbols.length) return "binding";
  }
  for (const e of evaluation.expressions) for (const b of e.bindings ?? []) if (b.field && fieldProblem(b.field, candidates, true)) return "field";
  for (const e of evaluation.expressions) for (const b of e.bindings ?? []) if (!b.field && !(typeof b.constant?.value === "number" && Number.isFinite(b.constant.value))) return "constant";
  return null;
}

export interface RecipeIssue {
  code: string;
  path: string;
  detail: unknown;
}

function idIssues(items: Json[], path: string): RecipeIssue[] {
  const issues: RecipeIssue[] = [];
  const first = new Map<string, number>();
  items.forEach((item, i) => {
    const id = typeof item?.id === "string" ? item.id.trim() : "";
    if (!id) issues.push({ code: "atom_id_required", path: `${path}[${i}].id`, detail: null });
    else if (first.has(id)) issues.push({ code: "atom_id_duplicate", path: `${path}[${i}].id`, detail: first.get(id) });
    else first.set(id, i);
  });
  return issues;
}

/** The problems that keep a recipe from being applied to its result set. */
export function recipeIssues(recipe: Recipe, set: Json): RecipeIssue[] {
  const filters = recipe.view?.filters ?? [];
  const evaluations = recipe.evaluations ?? [];
  const issues = [...idIssues(filters, "view.filters"), ...idIssues(evaluations, "evaluations")];
  const fields = mergeFieldList((set?.fields ?? []).map((f: Json) => ({ name: f.name, components: Number(f.components ?? 1) })));
  const maximum = Number(set?.dimension) === 2 ? FLAT_SEED_POINT_MAXIMUM : SEED_POINT_MAXIMUM;
  filters.forEach((filter, i) => {
    const reason = validateFilter(filter as DerivedFilter, fields, maximum);
    if (reason) issues.push({ code: "view_filter_invalid", path: `view.filters[${i}]`, detail: reason });
  });
  evaluations.forEach((evaluation, i) => {
    const series = seriesOf(set, evaluation);
    const kind = evaluation?.scope?.kind;
    const topology = !!series && series.topology_policy === "per_frame" && (kind === "boundaries" || kind === "edges");
    if (topology) issues.push({ code: "field_series_scope_requires_fixed_topology", path: `evaluations[${i}].scope`, detail: { series_id: series.id, topology_policy: series.topology_policy, scope_kind: kind } });
    const reason = validateEvaluation(evaluation, set);
    if (reason && !(reason === "scope" && topology)) issues.push({ code: "evaluation_invalid", path: `evaluations[${i}]`, detail: reason });
  });
  return issues;
}
