// The condition badges of a study: one annotation per boundary condition,
// source and port, on the cells of its scope in the mesh of its level (the
// boundary, edge or point marker mesh, else the drawn mesh), with its
// category's tone, a glyph chosen from its feature, its name as label and
// its feature (and value) as detail. An annotation is active while its tree
// item is the selected one.
import { CATEGORY_LABEL_KEYS, categoryTone, type Annotation, type AnnotationCategory } from "./annotationBadges";
import { scopeCells, type GroupIndex, type Scope, type ScopeContext } from "./meshGroups";

type Json = Record<string, any>;

const LISTS: { list: string; category: AnnotationCategory; level: string; role: string }[] = [
  { list: "boundaries", category: "boundary", level: "boundary", role: "BC" },
  { list: "sources", category: "source", level: "domain", role: "SRC" },
  { list: "ports", category: "port", level: "boundary", role: "PORT" },
];

// Feature words and their glyphs, first match.
const GLYPHS: [RegExp, string][] = [
  [/voltage/i, "voltage"],
  [/charge/i, "charge"],
  [/coil/i, "coil"],
  [/magnet/i, "magnet"],
  [/fluxdensity|field/i, "field"],
  [/current/i, "current"],
  [/heat|temperature|convection|radiation/i, "heat"],
  [/force|traction|acceleration|pressure/i, "force"],
  [/matching|periodic|symmetr/i, "exchange"],
  [/floating|bem/i, "link"],
  [/neumann|mixed/i, "direction"],
];

/** The glyph of a condition: a port's own, a voltage for an electric Dirichlet value, else by its feature's words. */
export function conditionGlyph(category: AnnotationCategory, feature: string, electric: boolean): string {
  if (category === "port") return "port";
  if (/dirichlet/i.test(feature)) return electric ? "voltage" : "constraint";
  return GLYPHS.find(([pattern]) => pattern.test(feature))?.[1] ?? "plus";
}

const ELECTRIC = /^(es|qes|sc|ec|ed|dc)/;

/** A mesh the badges' cells refer to: its group index and the geometry their anchors are taken from. */
export interface AnnotationMesh {
  index: GroupIndex;
  cellPoints(cell: number): readonly number[];
  point(id: number): readonly number[];
}

export interface AnnotationMeshes {
  drawn: AnnotationMesh;
  boundary?: AnnotationMesh;
  edge?: AnnotationMesh;
  point?: AnnotationMesh;
}

export interface AnnotationInputs {
  params: Json;
  meshes: AnnotationMeshes;
  context: ScopeContext;
  selectedItemId: string | null;
  /** The category label's text (from the dictionary). */
  categoryLabel(key: string): string;
}

function detailOf(a: Json): string {
  const feature = typeof a?.feature === "string" ? a.feature : "";
  const value = a?.properties?.value;
  const shown = typeof value === "number" || typeof value === "string" ? String(value) : "";
  return [feature, shown].filter(Boolean).join(" = ");
}

/** The mesh of a scope's level: its marker when there is one, else the drawn mesh. */
const meshOfLevel = (meshes: AnnotationMeshes, level: string): AnnotationMesh =>
  (level === "boundary" ? meshes.boundary : level === "edge" ? meshes.edge : level === "point" ? meshes.point : undefined) ?? meshes.drawn;

export interface ConditionAnnotations {
  annotations: Annotation[];
  /** The mesh each annotation's cells and anchor refer to, by key. */
  meshOf: Map<string, AnnotationMesh>;
}

/** The annotations of the study's conditions whose scopes have cells in their level's mesh. */
export function conditionAnnotations({ params, meshes, context, selectedItemId, categoryLabel }: AnnotationInputs): ConditionAnnotations {
  const electric = ELECTRIC.test(String(params?.model?.problem_type ?? ""));
  const out: Annotation[] = [];
  const meshOf = new Map<string, AnnotationMesh>();
  for (const { list, category, level, role } of LISTS) {
    const items: Json[] = Array.isArray(params?.assignments?.[list]) ? params.assignments[list] : [];
    for (const a of items) {
      const scope = a?.scope as Scope | undefined;
      if (!scope || typeof a?.id !== "string") continue;
      const mesh = meshOfLevel(meshes, scope.entity_level ?? level);
      const status = scopeCells(context, mesh.index, scope, level);
      if (status.cellIds.length === 0) continue;
      const targetItemId = `assignment-${a.id}`;
      const feature = typeof a.feature === "string" ? a.feature : "";
      meshOf.set(`${category}:${a.id}`, mesh);
      out.push({
        key: `${category}:${a.id}`,
        cellIds: status.cellIds,
        placement: "surface-normal",
        active: selectedItemId === targetItemId,
        tone: categoryTone(category),
        glyph: conditionGlyph(category, feature, electric),
        label: String(a.name ?? a.id),
        detail: detailOf(a),
        role,
        count: Math.max(1, status.memberCount),
        group: { key: category, label: categoryLabel(CATEGORY_LABEL_KEYS[category]) },
        targetItemId,
        showLabel: true,
      });
    }
  }
  return { annotations: out, meshOf };
}
