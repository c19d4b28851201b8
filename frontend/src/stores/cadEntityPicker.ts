// The picker the geometry view uses when a click hits a CAD entity while a
// scope is being edited: which kind of entity counts, whether one is a
// member, and toggling or setting members through the store's own scope
// operations (named selection members, material tags, assignment scopes).
import { directScope, slotEntityLevel } from "../authoring/pickScopes";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { ViewportHost } from "./viewportStore";

type Json = any;

export type CadEntityKind = "point" | "curve" | "face" | "volume";

export interface CadEntityPicker {
  kind: CadEntityKind;
  label: string;
  isMember(sourceTag: number): boolean;
  toggle(sourceTag: number): boolean;
  /** Adds or removes several entities at once. */
  set(sourceTags: readonly number[], add: boolean): boolean;
}

const KINDS: CadEntityKind[] = ["point", "curve", "face", "volume"];

function levelDimension(level: string, dimension: number): number {
  if (level === "domain") return dimension;
  if (level === "boundary") return dimension - 1;
  if (level === "edge") return Math.max(0, dimension - 2);
  return 0;
}

const sorted = (tags: Iterable<number>) => [...new Set(tags)].sort((a, b) => a - b);
const changed = (current: readonly number[], tags: readonly number[], add: boolean) => {
  const next = new Set(current);
  for (const t of tags) if (add) next.add(t);
  else next.delete(t);
  return sorted(next);
};

/** The picker of the active pick session, or null when CAD entities do not feed its scope. */
export function cadEntityPicker(store: AuthoringHost & MeshHost & ViewportHost): CadEntityPicker | null {
  const session = store.viewport.viewportPickSession;
  const target = session?.active ? session.target : null;
  const catalog: Json = store.authoring.selectionCatalog;
  const dimension = Number(catalog?.model_dimension);
  if (!target || (dimension !== 2 && dimension !== 3)) return null;
  if (target.kind !== "selection" && target.kind !== "material" && target.kind !== "assignment") return null;
  const kind = KINDS[levelDimension(target.entityLevel, dimension)];

  if (target.kind === "selection") {
    const id = target.selectionId;
    const item = (): Json => (catalog?.items ?? []).find((s: Json) => s?.id === id);
    const members = (): number[] => (item()?.members ?? []).map((m: Json) => Number(m?.source_tag));
    return {
      kind,
      label: String(item()?.name ?? id),
      isMember: (tag) => members().includes(tag),
      toggle: (tag) => store.toggleNamedSelectionMember(id, tag),
      set: (tags, add) => store.updateNamedSelection(id, { members: changed(members(), tags, add).map((source_tag) => ({ source_tag })) }),
    };
  }

  const binding: Json = store.mesh.meshBindingStatus?.binding ?? null;
  if (!binding || binding.geometry_generation_id !== catalog.geometry_generation_id) return null;
  const level = target.entityLevel;
  // A CAD source tag maps to the region of the target's level made from it; unmapped entities are -1, never a member.
  const regionOf = (sourceTag: number): number => (binding.entries ?? []).find((e: Json) => e?.entity_level === level && e?.source_tag === sourceTag)?.physical_tag ?? -1;
  const mapped = (tags: readonly number[]) => tags.map(regionOf).filter((t) => t >= 0);

  if (target.kind === "material") {
    const id = target.materialId;
    const material = (store.authoring.params?.materials ?? []).find((m: Json) => m?.id === id);
    return {
      kind,
      label: material?.name ? String(material.name) : `ID: ${id}`,
      isMember: (tag) => {
        const region = regionOf(tag);
        return region >= 0 && store.isMaterialEntityTagAssigned(id, region, level);
      },
      toggle: (tag) => {
        const region = regionOf(tag);
        return region >= 0 && store.toggleMaterialEntityTag(id, region, level);
      },
      set: (tags, add) => store.setMaterialEntityTags(id, level, changed(store.materialAssignedEntityTags(id, level), mapped(tags), add)),
    };
  }

  const { assignmentKind, assignmentId, slot } = target;
  const assignment = (): Json => (store.authoring.params?.assignments?.[LISTS[assignmentKind] ?? ""] ?? []).find((a: Json) => a?.id === assignmentId);
  return {
    kind,
    label: String(assignment()?.name || assignmentId),
    isMember: (tag) => {
      const region = regionOf(tag);
      return region >= 0 && store.assignmentScopeHasMember(assignmentKind, assignmentId, slot, region);
    },
    toggle: (tag) => {
      const region = regionOf(tag);
      return region >= 0 && store.toggleAssignmentScopeMember(assignmentKind, assignmentId, slot, region);
    },
    set: (tags, add) => {
      const scope = assignment()?.[slot];
      const current = scope?.kind === "direct" && scope.mesh_generation_id === binding.mesh_generation_id ? (scope.members ?? []).map((m: Json) => Number(m?.region_tag)) : [];
      const next = directScope("domain", binding.mesh_generation_id, changed(current, mapped(tags), add));
      const own = scope?.entity_level ?? (slotEntityLevel(assignmentKind, slot, null) === level ? undefined : level);
      if (own) next.entity_level = own;
      return store.updateAssignmentScope(assignmentKind, assignmentId, slot, next);
    },
  };
}

const LISTS: Record<string, string> = { material: "materials", boundary: "boundaries", source: "sources", port: "ports", circuit: "circuits", motion: "motions", initial_value: "initial_values" };
