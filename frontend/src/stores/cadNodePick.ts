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
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { CadAssemblyHost } from "./cadAssemblyStore";
import type { ViewportHost } from "./viewportStore";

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

/** A node's entities for the active target, with how the target holds and writes them. */
interface NodeTags {
  tags: number[];
  isMember(tag: number): boolean;
  write(tags: readonly number[], add: boolean): boolean;
  label?: string;
  /** A refinement's pick always toggles and leaves the node unselected. */
  refinement?: boolean;
}

/** The CAD entity picker's writing of a node's tags. */
function pickerTags(store: AuthoringHost & MeshHost & ViewportHost, tags: number[]): NodeTags | CadNodePickResult {
  const picker = cadEntityPicker(store);
  if (!picker || tags.length === 0) return { handled: true, changed: 0 };
  return { tags, isMember: (t) => picker.isMember(t), write: (list, add) => picker.set(list, add), label: picker.label };
}

/**
 * A material or condition scope from a node the backend does not resolve (its
 * assembly has no topology links): the prepared topology's entities of the
 * scope's kind on the node, through the CAD entity picker.
 */
function topologyTags(store: AuthoringHost & MeshHost & ViewportHost, nodes: Record<string, Json>, nodeId: string): NodeTags | CadNodePickResult {
  const picker = cadEntityPicker(store);
  const topology = store.meshRefinementTopology;
  const dimension = picker ? PICKER_KINDS.indexOf(picker.kind) : -1;
  const list = dimension >= 0 ? topology?.entities?.[ENTITY_LISTS[dimension]] : null;
  if (!picker || !Array.isArray(list)) return { handled: true, changed: 0 };
  return pickerTags(store, refinementCandidates(topology, nodes, nodeId, dimension, list.map(Number)));
}

/** What a node gives the active target: its entities and their writer, or the answer when it gives nothing. */
async function nodeTags(store: ProjectRecordHost & AuthoringHost & MeshHost & CadAssemblyHost & ViewportHost, session: Json, nodeId: string): Promise<NodeTags | CadNodePickResult> {
  const target: Json = session.target;
  const nodes: Record<string, Json> = store.cad.cadAssembly?.nodes ?? {};
  if (target.kind === "mesh-refinement") {
    if (target.simulationId !== store.record.activeSimulationId || target.geometryGenerationId !== simulationGeometryGeneration(store)) {
      return { handled: true, error: store.t("projectDetail.authored.topology.pickTargetChanged") };
    }
    const selected = () => new Set<number>((store.viewport.viewportPickSession?.target as Json)?.selectedIds ?? []);
    return {
      tags: refinementCandidates(store.meshRefinementTopology, nodes, nodeId, target.entityDimension, target.availableIds),
      isMember: (t) => selected().has(t),
      write: (tags, add) => {
        const next = selected();
        for (const t of tags) add ? next.add(t) : next.delete(t);
        return store.setMeshRefinementSelectedIds([...next]);
      },
      refinement: true,
    };
  }

  const use = cadNodeUse(target);
  // A named region's members are source tags of the prepared topology: unless the node resolves to its
  // domains, the topology's CAD references and owners place them on the node.
  if (target.kind === "selection" && !(use === "material_domain" && nodes[nodeId]?.capabilities?.material_domain)) {
    const topology = store.meshRefinementTopology;
    const catalog: Json = store.authoring.selectionCatalog;
    const item: Json = (catalog?.items ?? []).find((s: Json) => s?.id === target.selectionId);
    const d = Number(catalog?.model_dimension);
    if (!item || !topology?.entities || (d !== 2 && d !== 3)) return { handled: true, changed: 0 };
    const dimension = levelDimension(String(item.entity_level), d);
    const list = topology.entities[ENTITY_LISTS[dimension]];
    const available = Array.isArray(list) ? list.map(Number) : [];
    const members = () => new Set<number>((item.members ?? []).map((m: Json) => Number(m?.source_tag)));
    return {
      tags: refinementCandidates(topology, nodes, nodeId, dimension, available),
      isMember: (t) => members().has(t),
      write: (tags, add) => {
        const next = members();
        for (const t of tags) add ? next.add(t) : next.delete(t);
        return store.updateNamedSelection(item.id, { members: [...next].sort((a, b) => a - b).map((source_tag) => ({ source_tag })) });
      },
      label: String(item.name ?? item.id),
    };
  }

  if (!use) return { handled: false };
  if (!nodes[nodeId]?.capabilities?.[use]) return topologyTags(store, nodes, nodeId);
  try {
    const answer: Json = await store.prepareCadAssemblyUse(nodeId, use);
    if (store.viewport.viewportPickSession !== session) return { handled: true, changed: 0 };
    if (answer?.kind !== "direct_scope") return { handled: true, changed: 0 };
    return pickerTags(store, (answer.source_tags ?? []).map(Number).filter((t: number) => Number.isInteger(t) && t > 0));
  } catch (error) {
    const text = errorText(error);
    return { handled: true, error: text === "stale_pick_session" ? store.t("projectDetail.authored.topology.pickTargetChanged") : text };
  }
}

const outcome = (picked: NodeTags, ok: boolean, count: number): CadNodePickResult => ({ handled: true, changed: ok ? count : 0, ...(picked.label !== undefined ? { label: picked.label } : {}) });

/**
 * Applies a pick on an assembly node to the active pick target. A mesh
 * refinement's entities, and with `toggle` a scope's, are removed when all of
 * them are in it already, otherwise added. A result for a pick session left
 * meanwhile is dropped.
 */
export async function pickCadAssemblyNode(store: ProjectRecordHost & AuthoringHost & MeshHost & CadAssemblyHost & ViewportHost, nodeId: string, toggle = false): Promise<CadNodePickResult> {
  const session = store.viewport.viewportPickSession;
  if (!session?.active || !store.cad.cadAssembly?.nodes?.[nodeId]) return { handled: false };
  const picked = await nodeTags(store, session, nodeId);
  if (!("tags" in picked)) return picked;
  if (picked.tags.length === 0) return { handled: true, changed: 0 };
  const remove = (toggle || !!picked.refinement) && same(picked.tags, (t) => picked.isMember(t));
  const ok = runInAction(() => picked.write(picked.tags, !remove));
  if (ok && !picked.refinement) runInAction(() => store.cad.selectCadAssemblyNode(nodeId));
  return outcome(picked, ok, remove ? -picked.tags.length : picked.tags.length);
}

/**
 * An area pick of several assembly nodes: the entities of all of them added
 * to the active target, or removed, in one change. Dropped when the pick
 * session changes while the nodes resolve.
 */
export async function pickCadAssemblyNodes(store: ProjectRecordHost & AuthoringHost & MeshHost & CadAssemblyHost & ViewportHost, nodeIds: readonly string[], add: boolean): Promise<CadNodePickResult> {
  const session = store.viewport.viewportPickSession;
  const nodes: Record<string, Json> = store.cad.cadAssembly?.nodes ?? {};
  if (!session?.active) return { handled: false };
  let writer: NodeTags | null = null;
  let error: string | undefined;
  const tags = new Set<number>();
  for (const id of nodeIds) {
    if (!nodes[id]) continue;
    const picked = await nodeTags(store, session, id);
    if (store.viewport.viewportPickSession !== session) return { handled: true, changed: 0 };
    if (!("tags" in picked)) {
      if (!picked.handled) return picked;
      error ??= picked.error;
      continue;
    }
    writer ??= picked;
    for (const t of picked.tags) tags.add(t);
  }
  if (!writer || tags.size === 0) return error ? { handled: true, error } : { handled: true, changed: 0 };
  const list = [...tags].sort((a, b) => a - b);
  const ok = runInAction(() => writer!.write(list, add));
  return outcome(writer, ok, add ? list.length : -list.length);
}
