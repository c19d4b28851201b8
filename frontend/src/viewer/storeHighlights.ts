// The highlight requests of the workspace's selection state, in order: the
// mesh validation focus, the picked mesh entities, a named-region preview,
// the selected material, the structural domains, the selected selection,
// the pick target's draft, refinement, result request and assignment slot,
// the selected entity; then repeated claims are removed. The facts come
// from the workspace store (`highlightFacts`); the parts the store does not
// hold yet (pick sessions and their targets, named-region previews) are
// optional facts.
import {
  dedupeHighlights,
  entityCells,
  highlightStyle,
  levelKind,
  scopeCells,
  type CadTopology,
  type EntityKind,
  type GroupIndex,
  type HighlightShape,
  type HighlightSpec,
  type MeshBinding,
  type Scope,
  type ScopeContext,
} from "./meshGroups";

type Json = Record<string, any>;

export interface MaterialAssignment {
  id?: string;
  material_id?: string;
  scope?: Scope;
  domain_flags?: { is_force?: boolean };
}

export interface SelectionItem {
  id: string;
  entity_level?: string;
  members?: { source_tag: number }[];
}

export interface HighlightFacts {
  binding: MeshBinding | null;
  /** The model dimension (the binding's, else the selection catalog's, else from the CAD topology). */
  dimension: number;
  cad: CadTopology | null;
  geometryPreview?: ScopeContext["geometryPreview"];
  selectedItem: { type: string; data?: Json } | null;
  materialAssignments: readonly MaterialAssignment[];
  selections: readonly SelectionItem[];
  meshValidationFocus?: { physical_tag: number; solver_tag: number } | null;
  selectedEntity?: { kind: EntityKind; id: number } | null;
  /** The pick target of the selected item and its parts, when the workspace has one. */
  pickTarget?: {
    kind: string;
    /** Material picks: the material's selected mesh entities. */
    materialPick?: boolean;
    draft?: Scope | null;
    refinement?: { ids: number[]; entityDimension: number; topology: GroupIndex } | null;
    request?: { id: string; scope: Scope | null } | null;
    assignment?: { id: string; slot: string; scope: Scope | null; entityLevel?: string } | null;
  } | null;
  meshSelection?: { sourceUrl: string; entities: { key: string; kind: string; cellIds: number[]; pointId?: number; edgePointIds?: number[] }[] } | null;
  meshPreviewUrl?: string | null;
  namedRegionPreview?: { id: string; cellIds: number[]; entityKind: EntityKind } | null;
}

const styled = (key: string, kind: string, cells: number[], role: "selected" | "context-target", shape: HighlightShape = "surface", extra: Partial<HighlightSpec> = {}): HighlightSpec => ({
  key,
  kind,
  cellIds: cells,
  ...highlightStyle(role, shape),
  ...extra,
});

const shapeOfKind = (kind: string): HighlightShape => (kind === "point" ? "point" : kind === "curve" || kind === "edge" || kind === "line" ? "line" : "surface");
const renderKindOfLevel = (dimension: number, level: string) => (levelKind(dimension, level) === "volume" ? "volume" : "face");
const unique = (cells: Iterable<number>) => [...new Set(cells)];

/** The domain under mesh validation focus when no material covers it: its cells less the hidden ones. */
export function unassignedDomainCells(facts: HighlightFacts, index: GroupIndex, hidden: ReadonlySet<number>): number[] {
  const focus = facts.meshValidationFocus;
  const binding = facts.binding;
  if (!focus || !binding) return [];
  const entry = binding.entries.find((e) => e.entity_level === "domain" && e.physical_tag === focus.physical_tag && e.solver_tag === focus.solver_tag);
  if (!entry) return [];
  const covered = facts.materialAssignments.some((m) => {
    const scope = m.scope;
    if (!scope) return false;
    if (scope.kind === "all") return true;
    return scope.mesh_generation_id === binding.mesh_generation_id && (scope.members ?? []).some((member) => member.region_tag === focus.physical_tag);
  });
  if (covered) return [];
  return (index.groups.get(`domain:${focus.solver_tag}`) ?? []).filter((c) => !hidden.has(c));
}

/** The highlight requests of the selection state (`meshHighlights`: the drawn source is the project mesh, outside refinement picking). */
export function highlightSpecs(facts: HighlightFacts, index: GroupIndex, hidden: ReadonlySet<number>, meshHighlights: boolean): HighlightSpec[] {
  const context: ScopeContext = { binding: facts.binding, geometryPreview: facts.geometryPreview ?? null };
  const visible = (cells: Iterable<number>) => unique(cells).filter((c) => !hidden.has(c));
  const specs: HighlightSpec[] = [];
  const push = (spec: HighlightSpec) => {
    if (spec.cellIds.length > 0 || spec.pointId !== undefined || spec.edgePointIds) specs.push(spec);
  };
  const planar = facts.dimension === 2;
  const item = facts.selectedItem;
  const target = facts.pickTarget ?? null;

  if (meshHighlights && facts.meshValidationFocus) {
    push(styled(`validation:mesh-domain:${facts.meshValidationFocus.physical_tag}`, planar ? "face" : "volume", unassignedDomainCells(facts, index, hidden), "context-target", "surface", { outline: true }));
  }
  const selection = facts.meshSelection;
  if (meshHighlights && selection && selection.sourceUrl === facts.meshPreviewUrl) {
    for (const entity of selection.entities) {
      const shape = entity.kind === "point" ? "point" : entity.kind === "edge" ? "line" : "surface";
      push(styled(`mesh-selected:${entity.key}`, entity.kind, visible(entity.cellIds), "selected", shape, { pointId: entity.pointId, edgePointIds: entity.edgePointIds }));
    }
  }
  const preview = facts.namedRegionPreview;
  if (meshHighlights && preview) {
    push(styled(`mesh-region-preview:${preview.id}`, preview.entityKind === "volume" ? "volume" : "face", visible(preview.cellIds), "selected", shapeOfKind(preview.entityKind)));
    return specs;
  }
  if (meshHighlights && item?.type === "material" && !target?.materialPick) {
    const materialId = item.data?.materialId;
    const cells = facts.materialAssignments.filter((m) => m.material_id === materialId && m.scope).flatMap((m) => scopeCells(context, index, m.scope!, "domain").cellIds);
    if (materialId !== undefined) push(styled(`material:${materialId}`, renderKindOfLevel(facts.dimension, "domain"), visible(cells), "selected"));
  }
  const view = item?.data?.physicsView;
  if (meshHighlights && (view === "domain" || view === "coupling")) {
    const cells = facts.materialAssignments.filter((m) => m.domain_flags?.is_force && m.scope).flatMap((m) => scopeCells(context, index, m.scope!, "domain").cellIds);
    push(styled("structural-domains", "volume", visible(cells), "selected"));
  }
  if (item?.type === "selection") {
    const chosen = facts.selections.find((s) => s.id === item.data?.selectionId);
    if (chosen) {
      const kind = levelKind(facts.dimension, chosen.entity_level ?? "domain");
      const cells = (chosen.members ?? []).flatMap((m) => entityCells(index, { kind, id: m.source_tag }, facts.cad));
      push(styled(`selection:${chosen.id}`, kind === "volume" ? "volume" : "face", visible(cells), "selected", shapeOfKind(kind)));
    }
  }
  if (target?.kind === "mesh-region" && target.draft) {
    const status = scopeCells(context, index, target.draft, target.draft.entity_level ?? "domain");
    push(styled("mesh-region-draft", status.entityKind === "volume" ? "volume" : "face", visible(status.cellIds), "selected", shapeOfKind(status.entityKind)));
  }
  if (target?.kind === "mesh-refinement" && target.refinement) {
    const kind = (["point", "curve", "face", "volume"] as const)[Math.min(3, Math.max(0, target.refinement.entityDimension))];
    const cells = target.refinement.ids.flatMap((id) => entityCells(target.refinement!.topology, { kind, id }, facts.cad));
    push(styled("mesh-refinement", kind === "volume" ? "volume" : "face", visible(cells), "selected", shapeOfKind(kind)));
  }
  if (target?.kind === "result-request" && target.request) {
    const scope: Scope = target.request.scope ?? { kind: "all" };
    push(styled(`result-request:${target.request.id}`, planar ? "face" : "volume", visible(scopeCells(context, index, scope, "domain").cellIds), "selected"));
  }
  if (target?.kind === "assignment" && target.assignment?.scope) {
    const a = target.assignment;
    const status = scopeCells(context, index, a.scope!, a.entityLevel ?? a.scope!.entity_level ?? "domain");
    push(styled(`assignment:${a.id}:${a.slot}`, status.entityKind === "volume" ? "volume" : "face", visible(status.cellIds), "selected", shapeOfKind(status.entityKind)));
  }
  const entity = facts.selectedEntity;
  if (meshHighlights && entity && entity.id > 0) {
    const shape = entity.kind === "point" ? "point" : entity.kind === "curve" ? "line" : "surface";
    push(styled(`selected:${entity.kind}:${entity.id}`, entity.kind === "volume" ? "volume" : "face", visible(entityCells(index, entity, facts.cad)), "selected", shape));
  }
  return dedupeHighlights(specs, hidden);
}

/** The workspace store fields the highlights read. */
export interface HighlightStoreLike {
  authoring: { params: Json; selectionCatalog: Json };
  mesh: { meshBindingStatus: { binding?: Json | null } | null };
  selectedItem: { type: string; data?: Json } | null;
  record: { meshValidationFocus: Json };
  viewport: { selectedEntity: Json };
  /** The active geometry item's CAD topology, once read. */
  cadTopology?: CadTopology | null;
  /** The pick target's parts, when a session has one. */
  highlightPickTarget?: HighlightFacts["pickTarget"];
}

export function highlightFacts(store: HighlightStoreLike): HighlightFacts {
  const binding = (store.mesh.meshBindingStatus?.binding ?? null) as MeshBinding | null;
  const dimension = Number(binding?.model_dimension ?? store.authoring.selectionCatalog?.model_dimension ?? store.authoring.params?.model?.dimension ?? 3) === 2 ? 2 : 3;
  const focus = store.record.meshValidationFocus;
  const entity = store.viewport.selectedEntity;
  return {
    binding,
    dimension,
    cad: store.cadTopology ?? null,
    selectedItem: store.selectedItem,
    materialAssignments: Array.isArray(store.authoring.params?.assignments?.materials) ? store.authoring.params.assignments.materials : [],
    selections: Array.isArray(store.authoring.selectionCatalog?.items) ? store.authoring.selectionCatalog.items : [],
    meshValidationFocus: focus && Number.isFinite(focus.physical_tag) && Number.isFinite(focus.solver_tag) ? { physical_tag: focus.physical_tag, solver_tag: focus.solver_tag } : null,
    selectedEntity: entity && ["point", "curve", "face", "volume"].includes(entity.kind) && Number.isFinite(entity.id) ? { kind: entity.kind, id: entity.id } : null,
    pickTarget: store.highlightPickTarget ?? null,
  };
}
