// A pick on a node of the CAD assembly (a click in the assembly viewport or
// on a row of the structure panel) while a scope is edited: a mesh
// refinement takes the prepared topology's entities of its dimension that
// lie on the node; a material, assignment or named selection takes the
// source tags the backend resolves for the node, through the CAD entity
// picker. Loaded with the first such pick.
import { runInAction } from "mobx";
import { errorText } from "../api/client";
import type { Json } from "../authoring/commandEngine";
import { levelDimension } from "../authoring/pickScopes";
import { cadEntityPicker } from "./cadEntityPicker";
import { simulationGeometryGeneration } from "./meshGenerationOps";
import type { ProjectDetailStore } from "./projectDetailStore";

export type CadNodeUse = "material_domain" | "boundary_pick";

/** The use a pick target asks of a node, or null when node picks do not serve it. */
export function cadNodeUse(target: Json | null): CadNodeUse | null {
  if (!target || target.kind === "mesh-refinement") return null;
  if (target.kind === "material" || target.entityLevel === "domain") return "material_domain";
  if (target.entityLevel === "boundary") return "boundary_pick";
  return null;
}

const ENTITY_LISTS = ["points", "curves", "faces", "volumes"];

const samePath = (a: unknown, b: unknown) =>
  Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => String(x) === String(b[i]));

/** The node and every node below it. */
function subtree(nodes: Record<string, Json>, id: string): Set<string> {
  const out = new Set<string>();
  const stack = [id];
  while (stack.length) {
    const at = stack.pop()!;
    if (out.has(at) || !nodes[at]) continue;
    out.add(at);
    for (const child of nodes[at].children ?? []) stack.push(String(child));
  }
  return out;
}

/**
 * The entity ids of dimension `dimension` of the prepared topology that lie on
 * a node: for a face node the reference of that face (same definition, face
 * and occurrence path), otherwise every entity owned by the node or a node
 * below it; limited to `available`, sorted.
 */
export function refinementCandidates(topology: Json, nodes: Record<string, Json>, nodeId: string, dimension: number, available: readonly number[]): number[] {
  const node = nodes[nodeId];
  if (!node) return [];
  const references: Record<string, Json> = topology?.cad_references ?? {};
  const owners: Record<string, unknown> = topology?.cad_owners ?? {};
  const ref: Json = node.display_ref ?? {};
  const below = node.kind === "cad_face" ? null : subtree(nodes, nodeId);
  const allowed = new Set(available);
  const out = new Set<number>();
  const keys = new Set([...Object.keys(references), ...Object.keys(owners)]);
  for (const key of keys) {
    const [dim, tag] = key.split(":").map(Number);
    if (dim !== dimension || !allowed.has(tag)) continue;
    if (below) {
      const list = owners[key];
      if (Array.isArray(list) && list.some((owner) => below.has(String(owner)))) out.add(tag);
    } else {
      const r = references[key];
      if (r && String(r.definition_id) === String(ref.definition_id) && Number(r.entity_id) === Number(ref.face_id) && samePath(r.occurrence_path, ref.occurrence_path)) out.add(tag);
    }
  }
  return [...out].sort((a, b) => a - b);
}

export interface CadNodePickResult {
  /** False when the active target does not take node picks (the node is then just selected). */
  handled: boolean;
  /** The number of entities added (negative: removed), when something changed. */
  changed?: number;
  /** The scope's label (the entity picker's). */
  label?: string;
  error?: string;
}

const same = (tags: readonly number[], isMember: (t: number) => boolean) => tags.length > 0 && tags.every(isMember);

const PICKER_KINDS = ["point", "curve", "face", "volume"];

/**
 * A material or condition scope from a node the backend does not resolve (its
 * assembly has no topology links): the prepared topology's entities of the
 * scope's kind on the node, through the CAD entity picker.
 */
function pickByTopology(store: ProjectDetailStore, nodes: Record<string, Json>, nodeId: string, toggle: boolean): CadNodePickResult {
  const picker = cadEntityPicker(store);
  const topology = store.meshRefinementTopology;
  const dimension = picker ? PICKER_KINDS.indexOf(picker.kind) : -1;
  const list = dimension >= 0 ? topology?.entities?.[ENTITY_LISTS[dimension]] : null;
  if (!picker || !Array.isArray(list)) return { handled: true, changed: 0 };
  const tags = refinementCandidates(topology, nodes, nodeId, dimension, list.map(Number));
  if (tags.length === 0) return { handled: true, changed: 0 };
  const remove = toggle && same(tags, (t) => picker.isMember(t));
  const ok = runInAction(() => picker.set(tags, !remove));
  if (ok) runInAction(() => store.selectCadAssemblyNode(nodeId));
  return { handled: true, changed: ok ? (remove ? -tags.length : tags.length) : 0, label: picker.label };
}

/**
 * Applies a pick on an assembly node to the active pick target. A mesh
 * refinement's entities, and with `toggle` a scope's, are removed when all of
 * them are in it already, otherwise added. A result for a pick session left
 * meanwhile is dropped.
 */
export async function pickCadAssemblyNode(store: ProjectDetailStore, nodeId: string, toggle = false): Promise<CadNodePickResult> {
  const session = store.viewportPickSession;
  const target: Json = session?.active ? session.target : null;
  const nodes: Record<string, Json> = store.cadAssembly?.nodes ?? {};
  if (!target || !nodes[nodeId]) return { handled: false };

  if (target.kind === "mesh-refinement") {
    if (target.simulationId !== store.activeSimulationId || target.geometryGenerationId !== simulationGeometryGeneration(store)) {
      return { handled: true, error: store.t("projectDetail.authored.topology.pickTargetChanged") };
    }
    const candidates = refinementCandidates(store.meshRefinementTopology, nodes, nodeId, target.entityDimension, target.availableIds);
    if (candidates.length === 0) return { handled: true, changed: 0 };
    const selected = new Set<number>(target.selectedIds);
    const remove = same(candidates, (t) => selected.has(t));
    for (const t of candidates) if (remove) selected.delete(t);
    else selected.add(t);
    const ok = runInAction(() => store.setMeshRefinementSelectedIds([...selected]));
    return ok ? { handled: true, changed: remove ? -candidates.length : candidates.length } : { handled: true, changed: 0 };
  }

  const use = cadNodeUse(target);
  // A named region's members are source tags of the prepared topology: unless the node resolves to its
  // domains, the topology's CAD references and owners place them on the node.
  if (target.kind === "selection" && !(use === "material_domain" && nodes[nodeId]?.capabilities?.material_domain)) {
    const topology = store.meshRefinementTopology;
    const catalog: Json = store.selectionCatalog;
    const item: Json = (catalog?.items ?? []).find((s: Json) => s?.id === target.selectionId);
    const d = Number(catalog?.model_dimension);
    if (!item || !topology?.entities || (d !== 2 && d !== 3)) return { handled: true, changed: 0 };
    const dimension = levelDimension(String(item.entity_level), d);
    const list = topology.entities[ENTITY_LISTS[dimension]];
    const available = Array.isArray(list) ? list.map(Number) : [];
    const tags = refinementCandidates(topology, nodes, nodeId, dimension, available);
    if (tags.length === 0) return { handled: true, changed: 0 };
    const members = new Set<number>((item.members ?? []).map((m: Json) => Number(m?.source_tag)));
    const remove = toggle && same(tags, (t) => members.has(t));
    for (const t of tags) if (remove) members.delete(t);
    else members.add(t);
    const ok = runInAction(() => store.updateNamedSelection(item.id, { members: [...members].sort((a, b) => a - b).map((source_tag) => ({ source_tag })) }));
    if (ok) runInAction(() => store.selectCadAssemblyNode(nodeId));
    return { handled: true, changed: ok ? (remove ? -tags.length : tags.length) : 0, label: String(item.name ?? item.id) };
  }

  if (!use) return { handled: false };
  if (!nodes[nodeId]?.capabilities?.[use]) return pickByTopology(store, nodes, nodeId, toggle);
  try {
    const answer: Json = await store.prepareCadAssemblyUse(nodeId, use);
    if (store.viewportPickSession !== session) return { handled: true, changed: 0 };
    if (answer?.kind !== "direct_scope") return { handled: true, changed: 0 };
    const tags: number[] = (answer.source_tags ?? []).map(Number).filter((t: number) => Number.isInteger(t) && t > 0);
    const picker = cadEntityPicker(store);
    if (!picker || tags.length === 0) return { handled: true, changed: 0 };
    const remove = toggle && same(tags, (t) => picker.isMember(t));
    const ok = runInAction(() => picker.set(tags, !remove));
    if (ok) runInAction(() => store.selectCadAssemblyNode(nodeId));
    return { handled: true, changed: ok ? (remove ? -tags.length : tags.length) : 0, label: picker.label };
  } catch (error) {
    const text = errorText(error);
    return { handled: true, error: text === "stale_pick_session" ? store.t("projectDetail.authored.topology.pickTargetChanged") : text };
  }
}
