// The rules of the mesh panel's rule editor: local sizes and distance
// refinements kept as JSON texts in the mesh form. A rule names entities of
// the prepared geometry by dimension and id; on an "occt" topology it also
// carries their CAD references and the geometry generation they belong to,
// so that a rule of an older generation is known to need reselection.
import type { Json } from "./commandEngine";
import { parseDistanceRefinements, parseLocalSizes, strengthSize, type ParsedList } from "./meshGeneration";
import { levelDimension } from "./pickScopes";
import type { MeshForm } from "./meshSettings";

export type RuleMode = "distance" | "local";

export interface LocalSizeRule {
  entity_dim: number;
  entity_ids: number[];
  size: number;
  cad_generation?: string;
  cad_entities?: Json[];
}

export interface DistanceRule {
  entity_dim: number;
  entity_ids: number[];
  size_min: number;
  size_max: number;
  dist_min: number;
  dist_max: number;
  sampling?: number;
  cad_generation?: string;
  cad_entities?: Json[];
}

export type MeshRule = LocalSizeRule | DistanceRule;

const ENTITY_LISTS = ["points", "curves", "faces", "volumes"] as const;
const KIND_KEYS = ["mesh.refine.point", "mesh.refine.edge", "mesh.refine.face", "mesh.local.volume"];
export const DEFAULT_SAMPLING = 100;

export const isDistanceRule = (rule: MeshRule): rule is DistanceRule => "size_min" in rule;
export const ruleTextOf = (form: MeshForm, mode: RuleMode): string => (mode === "distance" ? form.distanceRefinementsText : form.localSizesText);
export const parseRules = (mode: RuleMode, text: string): ParsedList => (mode === "distance" ? parseDistanceRefinements(text) : parseLocalSizes(text));
export const ruleKindKey = (dimension: number): string => KIND_KEYS[dimension] ?? KIND_KEYS[3];
/** The size a rule asks for near its entities. */
export const targetSize = (rule: MeshRule): number => (isDistanceRule(rule) ? rule.size_min : rule.size);

/** The ids of the topology's entities of one dimension. */
export function availableIds(topology: Json, dimension: number): number[] {
  const list = topology?.entities?.[ENTITY_LISTS[dimension]];
  return Array.isArray(list) ? list.filter((id: unknown): id is number => Number.isInteger(id) && (id as number) > 0) : [];
}

/** The levels a rule may pick: points, curves and faces; volumes for local sizes of a 3-D model. */
export const ruleLevels = (mode: RuleMode, modelDimension: number): number[] => (mode === "local" && modelDimension === 3 ? [0, 1, 2, 3] : [0, 1, 2]);

/** The strength sizes Light, Medium and Strong: s(2), s(4), s(8). */
export const strengthSizes = (reference: number, minSize: number | null): [number, number, number] => [
  strengthSize(reference, 2, minSize),
  strengthSize(reference, 4, minSize),
  strengthSize(reference, 8, minSize),
];

/** A strength button is off when its size is not positive, or above a refinement's far size. */
export const strengthDisabled = (rule: MeshRule, size: number): boolean => !(size > 0) || (isDistanceRule(rule) && size > rule.size_max);

/** A new rule at medium strength: a local size on the model's top level, or a face refinement reaching twice the reference. */
export function newRule(mode: RuleMode, reference: number, minSize: number | null, modelDimension: number): MeshRule {
  const size = strengthSize(reference, 4, minSize);
  if (mode === "local") return { entity_dim: modelDimension === 2 ? 2 : 3, entity_ids: [], size };
  return { entity_dim: 2, entity_ids: [], size_min: size, size_max: reference, dist_min: 0, dist_max: 2 * reference, sampling: DEFAULT_SAMPLING };
}

/** Sets the near size of a rule. */
export const withTargetSize = (rule: MeshRule, size: number): MeshRule => (isDistanceRule(rule) ? { ...rule, size_min: size } : { ...rule, size });

const refKey = (ref: Json): string =>
  JSON.stringify([Array.isArray(ref?.occurrence_path) ? ref.occurrence_path : [], String(ref?.definition_id ?? ""), Number(ref?.entity_dim), Number(ref?.entity_id)]);

/** Whether the rule's numbers cannot be trusted on an "occt" topology: no CAD references, or those of another generation. */
export function needsReselection(rule: Json, topology: Json, generation: string | null): boolean {
  if (topology?.authority !== "occt") return false;
  return !Array.isArray(rule?.cad_entities) || rule.cad_entities.length === 0 || rule.cad_generation !== generation;
}

/** The ids an edit starts from: the rule's own, or on an "occt" topology those its CAD references map to now. */
export function editIds(rule: MeshRule, topology: Json, generation: string | null): number[] {
  if (topology?.authority !== "occt") return [...rule.entity_ids];
  if (rule.cad_generation !== generation || !Array.isArray(rule.cad_entities)) return [];
  const byRef = new Map<string, number>();
  for (const [key, ref] of Object.entries(topology?.cad_references ?? {})) {
    const [dim, id] = key.split(":").map(Number);
    if (dim === rule.entity_dim) byRef.set(refKey(ref), id);
  }
  const ids = rule.cad_entities.map((ref) => byRef.get(refKey(ref))).filter((id): id is number => id !== undefined);
  return [...new Set(ids)].sort((a, b) => a - b);
}

export type RuleCheck = { ok: true } | { ok: false; reason: "selectFirst" | "invalid" };

/** The edited rule is valid when the list with it parses and every id it names is available. */
export function checkRule(mode: RuleMode, rules: MeshRule[], index: number | null, rule: MeshRule, available: readonly number[]): RuleCheck {
  if (rule.entity_ids.length === 0) return { ok: false, reason: "selectFirst" };
  const known = new Set(available);
  if (!rule.entity_ids.every((id) => known.has(id))) return { ok: false, reason: "invalid" };
  return parseRules(mode, JSON.stringify(placed(rules, index, rule))).kind === "list" ? { ok: true } : { ok: false, reason: "invalid" };
}

const placed = (rules: MeshRule[], index: number | null, rule: MeshRule): MeshRule[] =>
  index === null ? [...rules, rule] : rules.map((r, i) => (i === index ? rule : r));

/** The form after applying an edited rule (new when index is null). */
export function applyRule(form: MeshForm, mode: RuleMode, rules: MeshRule[], index: number | null, edited: MeshRule, ids: number[], topology: Json, generation: string | null): MeshForm {
  let rule: MeshRule = { ...edited, entity_ids: [...ids].sort((a, b) => a - b) };
  if (topology?.authority === "occt") {
    const refs = topology?.cad_references ?? {};
    rule = { ...rule, cad_generation: generation ?? "", cad_entities: rule.entity_ids.map((id) => refs[`${rule.entity_dim}:${id}`]).filter((r) => r !== undefined) };
  }
  const list = placed(rules, index, rule);
  const text = list.length ? JSON.stringify(list) : "";
  const next: MeshForm = mode === "distance" ? { ...form, distanceRefinementsText: text } : { ...form, localSizesText: text };
  const firstRefinement = mode === "distance" && rules.length === 0;
  const volumeSize = mode === "local" && rule.entity_dim === 3;
  const firstVolumeSize = volumeSize && !rules.some((r, i) => i !== index && r.entity_dim === 3);
  if (firstRefinement || firstVolumeSize) next.extendFromBoundary = false;
  if ((mode === "distance" || volumeSize) && next.algorithm3D !== null && next.algorithm3D !== 1 && next.algorithm3D !== 10) next.algorithm3D = 1;
  return next;
}

/** The form without rule index. */
export function deleteRule(form: MeshForm, mode: RuleMode, rules: MeshRule[], index: number): MeshForm {
  const list = rules.filter((_, i) => i !== index);
  const text = list.length ? JSON.stringify(list) : "";
  return mode === "distance" ? { ...form, distanceRefinementsText: text } : { ...form, localSizesText: text };
}

export interface SizeProfile {
  /** Polyline x0,y0 x1,y1 ... of the size against the distance. */
  points: string;
  nearY: number;
  farY: number;
  zoneX: number;
}

/** The size transition drawing (280 x 70): near size up to the fine zone, then a linear rise to the far size at the end distance. */
export function sizeProfile(near: number, far: number, zone: number, end: number): SizeProfile | null {
  if (!(near > 0 && near <= far && zone >= 0 && end > zone)) return null;
  const nearY = 55 - (36 * near) / far;
  const farY = 19;
  const zoneX = 12 + (240 * zone) / end;
  return { points: `12,${nearY} ${zoneX},${nearY} 252,${farY}`, nearY, farY, zoneX };
}

export interface NamedRegion {
  id: string;
  name: string;
  members: number[];
}

/** A region member: {source_tag} as the backend writes it, or a bare tag. */
const memberTag = (m: Json): number => (typeof m === "number" ? m : Number(m?.source_tag));

/** The named regions of the prepared geometry whose members are all entities of this dimension that can be picked. */
export function regionsAtLevel(topology: Json, dimension: number, modelDimension: number): NamedRegion[] {
  const items = topology?.named_regions?.items;
  if (!Array.isArray(items)) return [];
  const available = new Set(availableIds(topology, dimension));
  return items
    .filter((r: Json) => Array.isArray(r?.members) && r.members.length > 0 && levelDimension(String(r.entity_level ?? "domain"), modelDimension) === dimension)
    .map((r: Json) => ({ id: String(r.id), name: String(r.name ?? r.id), members: r.members.map(memberTag) }))
    .filter((r: NamedRegion) => r.members.every((id) => available.has(id)));
}
