// What picked entities of the prepared topology are in the CAD assembly viewport:
// picked faces are their face nodes; a picked volume is every face of the
// body it references (or of the bodies owning it); picked curves and points
// stay references into the assembly manifest, drawn as their own overlay.
import type { CadEntityRef } from "./display/entityOverlays";

type Json = Record<string, any>;

/** Picked entity ids of the prepared topology, all of one dimension. */
export interface PickedIds {
  dimension: number;
  ids: readonly unknown[];
}

export interface PickedCadEntities {
  faceIDs: Set<string>;
  curves: CadEntityRef[];
  points: CadEntityRef[];
}

const pathKey = (path: unknown) => (Array.isArray(path) ? path.map(String).join("/") : "");
const faceKey = (definition: unknown, face: unknown, path: unknown) => `${definition}|${Number(face)}|${pathKey(path)}`;
const bodyKey = (definition: unknown, body: unknown, path: unknown) => `${definition}|${Number(body)}|${pathKey(path)}`;

/** The faces, curves and points to draw as selected for picked entities of the prepared topology. */
export function pickedCadEntities(picks: PickedIds | null, topology: Json | null, nodes: Record<string, Json>): PickedCadEntities {
  const out: PickedCadEntities = { faceIDs: new Set(), curves: [], points: [] };
  if (!picks || !topology) return out;
  const dimension = picks.dimension;
  const references: Record<string, Json> = topology.cad_references ?? {};
  const owners: Record<string, unknown> = topology.cad_owners ?? {};
  const refs = picks.ids.map((tag: unknown) => ({ tag, ref: references[`${dimension}:${tag}`] }));
  if (dimension === 1 || dimension === 0) {
    for (const { ref } of refs) if (ref) (dimension === 1 ? out.curves : out.points).push(ref);
    return out;
  }
  if (dimension === 2) {
    const keys = new Set(refs.filter((r: Json) => r.ref).map(({ ref }: Json) => faceKey(ref.definition_id, ref.entity_id, ref.occurrence_path)));
    for (const [id, node] of Object.entries(nodes)) {
      const d = node?.display_ref;
      if (node?.kind === "cad_face" && d && keys.has(faceKey(d.definition_id, d.face_id, d.occurrence_path))) out.faceIDs.add(id);
    }
    return out;
  }
  if (dimension !== 3) return out;
  const keys = new Set(refs.filter((r: Json) => r.ref).map(({ ref }: Json) => bodyKey(ref.definition_id, ref.entity_id, ref.occurrence_path)));
  const bodies = new Set<string>();
  for (const { tag } of refs) {
    const list = owners[`3:${tag}`];
    if (Array.isArray(list)) for (const owner of list) if (nodes[String(owner)]?.kind === "body_instance") bodies.add(String(owner));
  }
  for (const [id, node] of Object.entries(nodes)) {
    const d = node?.display_ref;
    if (node?.kind === "body_instance" && d && d.face_id == null && keys.has(bodyKey(d.definition_id, d.body_id, d.occurrence_path))) bodies.add(id);
  }
  for (const body of bodies) for (const child of nodes[body]?.children ?? []) if (nodes[String(child)]?.kind === "cad_face") out.faceIDs.add(String(child));
  return out;
}
