// Rules of named selections (sets of CAD entities saved with the authoring
// content) and of the CAD assembly's node state: identities and names of new
// selections, level changes, member toggles, visibility, hidden and isolated
// assembly nodes, and the local mesh sizes seeded from an assembly node.
import { chineseLocalText, localText, localTextNames, type LocalTextName } from "../i18n/localTexts";
import { interfaceLanguage } from "../i18n/interfaceLanguage";
import type { Json } from "./commandEngine";

export type EntityLevel = "domain" | "boundary" | "edge" | "point";

/** The messages' Chinese texts (the rules' own), by name. */
export const SELECTION_MESSAGES = Object.fromEntries(localTextNames("selection").map((name) => [name, chineseLocalText("selection", name)])) as Record<LocalTextName<"selection">, string>;

/** A selection message in the interface language at the time it is raised. */
export function selectionMessage(name: LocalTextName<"selection">): string {
  return localText(interfaceLanguage(), "selection", name);
}

const LEVEL_NAMES: Record<EntityLevel, string> = {
  domain: "Domain Selection",
  boundary: "Boundary Selection",
  edge: "Edge Selection",
  point: "Point Selection",
};

export interface SelectionCatalog {
  schema_version: 1;
  geometry_generation_id: string;
  model_dimension: number;
  items: SelectionItem[];
}

export interface SelectionItem {
  id: string;
  name: string;
  entity_level: EntityLevel;
  members: { source_tag: number }[];
}

/** "selection-" and the first free number. */
export function nextSelectionId(items: readonly { id: string }[]): string {
  const used = new Set(items.map((i) => i.id));
  let n = 1;
  while (used.has(`selection-${n}`)) ++n;
  return `selection-${n}`;
}

/** The default name of the next selection at a level: its level name and the item count + 1. */
export const defaultSelectionName = (level: EntityLevel, count: number) => `${LEVEL_NAMES[level]} ${count + 1}`;

/** A new selection item, or null when the catalog is not bound to a geometry generation. */
export function newSelection(catalog: SelectionCatalog | null, level: EntityLevel, name?: string): SelectionItem | null {
  if (!catalog || !catalog.geometry_generation_id) return null;
  return { id: nextSelectionId(catalog.items), name: name ?? defaultSelectionName(level, catalog.items.length), entity_level: level, members: [] };
}

/** Members toggled by one tag: positive integers only, kept sorted ascending. */
export function toggleMember(members: readonly { source_tag: number }[], tag: number): { source_tag: number }[] {
  if (!Number.isInteger(tag) || tag <= 0) return members.map((m) => ({ ...m }));
  const tags = new Set(members.map((m) => m.source_tag));
  if (tags.has(tag)) tags.delete(tag);
  else tags.add(tag);
  return [...tags].sort((a, b) => a - b).map((source_tag) => ({ source_tag }));
}

/** Members with the tags merged in, sorted and unique. */
export function mergeMembers(members: readonly { source_tag: number }[], tags: readonly number[]): { source_tag: number }[] {
  const all = new Set(members.map((m) => m.source_tag));
  for (const t of tags) if (Number.isInteger(t) && t > 0) all.add(t);
  return [...all].sort((a, b) => a - b).map((source_tag) => ({ source_tag }));
}

export type LevelChange = { status: "same" } | { status: "needs-clear" } | { status: "changed"; item: SelectionItem };

/** A level change: a selection with members changes only when asked to clear them. */
export function changeLevel(item: SelectionItem, level: EntityLevel, clearMembers: boolean): LevelChange {
  if (item.entity_level === level) return { status: "same" };
  if (item.members.length > 0 && !clearMembers) return { status: "needs-clear" };
  return { status: "changed", item: { ...item, entity_level: level, members: [] } };
}

export type Visibility = "visible" | "hidden" | "mixed";

export function selectionVisibility(members: readonly { source_tag: number }[], hidden: ReadonlySet<number>): Visibility {
  const n = members.filter((m) => hidden.has(m.source_tag)).length;
  if (n === 0) return "visible";
  return n === members.length ? "hidden" : "mixed";
}

/** Hidden tags after a toggle: hides every member when visible, else shows them all. */
export function toggleSelectionVisibility(members: readonly { source_tag: number }[], hidden: ReadonlySet<number>): Set<number> {
  const next = new Set(hidden);
  const hide = selectionVisibility(members, hidden) === "visible";
  for (const m of members) (hide ? next.add(m.source_tag) : next.delete(m.source_tag));
  return next;
}

/** Topology dimension: 3 when it has volumes, else 2. */
export const topologyDimension = (topology: Json) => (Array.isArray(topology?.volumes) && topology.volumes.length > 0 ? 3 : 2);

/** The level of a selection made from an assembly node without a given selection, or null. */
export function nodeSelectionLevel(node: Json): EntityLevel | null {
  if (!node) return null;
  if (node.kind === "cad_face" && !node.capabilities?.material_domain) return "boundary";
  return "domain";
}

// --- CAD assembly nodes ---------------------------------------------------------

export type AssemblyNodes = Record<string, { id: string; parent_id?: string | null; children?: string[]; kind?: string }>;

/** A node is hidden when it or an ancestor is hidden. */
export function isNodeHidden(nodes: AssemblyNodes, hidden: ReadonlySet<string>, id: string): boolean {
  for (let at: string | null | undefined = id, guard = 0; at && guard < 10_000; at = nodes[at]?.parent_id, ++guard) if (hidden.has(at)) return true;
  return false;
}

const ancestors = (nodes: AssemblyNodes, id: string): string[] => {
  const out: string[] = [];
  for (let at = nodes[id]?.parent_id, guard = 0; at && guard < 10_000; at = nodes[at]?.parent_id, ++guard) out.push(at);
  return out;
};

/** Hidden ids after showing a node: the node and all its ancestors shown. */
export function showNode(nodes: AssemblyNodes, hidden: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(hidden);
  for (const at of [id, ...ancestors(nodes, id)]) next.delete(at);
  return next;
}

/** Hidden ids after isolating a node (not a face): every sibling of it and of each ancestor hidden. */
export function isolateNode(nodes: AssemblyNodes, rootIds: readonly string[], hidden: ReadonlySet<string>, id: string): Set<string> {
  const next = showNode(nodes, hidden, id);
  if (nodes[id]?.kind === "cad_face") return new Set(hidden);
  for (const at of [id, ...ancestors(nodes, id)]) {
    const parent = nodes[at]?.parent_id;
    const siblings = parent ? nodes[parent]?.children ?? [] : rootIds;
    for (const s of siblings) if (s !== at) next.add(s);
  }
  return next;
}

// --- mesh size seeds --------------------------------------------------------------

export interface SeedRow {
  entity_dim: number;
  entity_ids: number[];
  size: number;
}

/** The seeded entities grouped by dimension, ids sorted unique, each with the size. */
export function seedRows(entities: readonly { entity_dim: number; source_tag: number }[], size: number): SeedRow[] {
  const byDim = new Map<number, Set<number>>();
  for (const e of entities) {
    if (!byDim.has(e.entity_dim)) byDim.set(e.entity_dim, new Set());
    byDim.get(e.entity_dim)!.add(e.source_tag);
  }
  return [...byDim.entries()].sort((a, b) => a[0] - b[0]).map(([entity_dim, ids]) => ({ entity_dim, entity_ids: [...ids].sort((a, b) => a - b), size }));
}

/**
 * The local-size text with the rows seeded before removed and the new rows
 * appended; null when the text is not a JSON list (nothing changes then).
 * An empty list becomes the empty text.
 */
export function reseedLocalSizes(text: string, previous: readonly SeedRow[], rows: readonly SeedRow[]): { text: string; added: SeedRow[] } | null {
  let list: unknown;
  try {
    list = text.trim() ? JSON.parse(text) : [];
  } catch {
    return null;
  }
  if (!Array.isArray(list)) return null;
  const remove = previous.map((r) => JSON.stringify(r));
  const kept = list.filter((entry) => {
    const at = remove.indexOf(JSON.stringify(entry));
    if (at < 0) return true;
    remove.splice(at, 1);
    return false;
  });
  const next = [...kept, ...rows];
  return { text: next.length ? JSON.stringify(next) : "", added: rows.map((r) => ({ ...r, entity_ids: [...r.entity_ids] })) };
}
