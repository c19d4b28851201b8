// The region of a selected derived value that the viewport keeps in the
// field's colours while the rest of the model is drawn in a plain context
// colour: the groups of its support ("domain", "bc" or "edge") named by its
// scope, all of them for a scope over everything.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

export type FocusPrefix = "domain" | "bc" | "edge";

/** The focused groups: `ids` null takes every group with the prefix. */
export interface DerivedFocus {
  prefix: FocusPrefix;
  ids: number[] | null;
}

/** The colour of the cells outside a focus. */
export const FOCUS_CONTEXT_COLOR: [number, number, number] = [0.78, 0.8, 0.82];

export interface DerivedFocusFacts {
  /** The selected tree node's type and job. */
  selectedType: string | null;
  jobId: string | null;
  activeResultJobId: string | null;
  testFileShown: boolean;
  /** The published result of the selected value ({support, scope, source}), or none. */
  result: Json;
  /** The spatial dimension of the job's active result set. */
  dimension: number | null;
}

export type RegionScopeKind = "top_domains" | "boundaries" | "edges";

const SCOPE_PREFIX: Record<RegionScopeKind, FocusPrefix> = { top_domains: "domain", boundaries: "bc", edges: "edge" };

/** The group prefix of a region kind's cells: domain ids, boundary (facet) or edge references. */
export const scopePrefix = (kind: RegionScopeKind): FocusPrefix => SCOPE_PREFIX[kind];

/** The region kind of a result's scope; a scope over everything takes its support's: volumes (and surfaces of a 2-D result) the domains, surfaces the boundaries, else edges. */
export function regionScopeKind(result: Json, dimension: number | null): RegionScopeKind {
  const kind = typeof result?.scope?.kind === "string" ? result.scope.kind : "all";
  if (kind === "top_domains" || kind === "boundaries" || kind === "edges") return kind;
  if (kind !== "all") return "edges";
  const support = result?.support;
  return support === "volume" || (support === "surface" && dimension === 2) ? "top_domains" : support === "surface" ? "boundaries" : "edges";
}

/** The focus of the selected derived value's region, or none (points and distances have no region). */
export function derivedFocus(facts: DerivedFocusFacts): DerivedFocus | null {
  if (facts.selectedType !== "derived_value" || !facts.jobId || facts.jobId !== facts.activeResultJobId || facts.testFileShown) return null;
  const result = facts.result;
  const support = typeof result?.support === "string" ? result.support : null;
  if (!support || support === "point" || support === "distance") return null;
  const scope = result.scope ?? { kind: "all" };
  const kind = typeof scope.kind === "string" ? scope.kind : "all";
  const prefix = scopePrefix(regionScopeKind(result, facts.dimension));
  if (result.source?.kind === "field_series" && prefix !== "domain") return null;
  if (kind === "all") return { prefix, ids: null };
  const ids: number[] = (Array.isArray(scope.ids) ? scope.ids : []).filter((id: unknown): id is number => typeof id === "number" && Number.isInteger(id));
  return { prefix, ids: [...new Set(ids)] };
}

/** The cells of a data set that a focus names, given its groups ("domain:3" → cells). */
export function focusCells(groups: ReadonlyMap<string, readonly number[]>, focus: DerivedFocus): Set<number> {
  const focused = new Set<number>();
  const take = (key: string) => {
    for (const cell of groups.get(key) ?? []) focused.add(cell);
  };
  if (focus.ids === null) {
    for (const key of groups.keys()) if (key.startsWith(`${focus.prefix}:`)) take(key);
  } else for (const id of focus.ids) take(`${focus.prefix}:${id}`);
  return focused;
}

/**
 * The cells outside a focus among a data set's `cellCount` cells, given its
 * groups; none when the focus names no cell of the data.
 */
export function focusContextCells(groups: ReadonlyMap<string, readonly number[]>, cellCount: number, focus: DerivedFocus): number[] | null {
  const focused = focusCells(groups, focus);
  if (focused.size === 0) return null;
  const context: number[] = [];
  for (let cell = 0; cell < cellCount; cell += 1) if (!focused.has(cell)) context.push(cell);
  return context;
}
