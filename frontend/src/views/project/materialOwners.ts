// The materials that own the mesh's domains, for the region list's rows and
// the collections tab's reuse of a collection by a material.
import type { Json } from "../../authoring/commandEngine";
import { scopeTags } from "../../authoring/pickScopes";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";

/** The material owning each domain tag of the binding's generation (the last assignment wins). */
export function materialOwners(store: ProjectDetailStore): Map<number, { id: string; name: string }> {
  const binding = store.mesh.meshBindingStatus?.binding ?? null;
  const names = new Map<string, string>((store.authoring.params?.materials ?? []).map((m: Json) => [String(m?.id), String(m?.name || m?.id)]));
  const owners = new Map<number, { id: string; name: string }>();
  for (const a of store.authoring.params?.assignments?.materials ?? []) {
    if ((a?.scope?.entity_level ?? "domain") !== "domain" || !names.has(String(a?.material_id))) continue;
    for (const tag of scopeTags(a.scope, binding, "domain")) owners.set(tag, { id: String(a.material_id), name: names.get(String(a.material_id))! });
  }
  return owners;
}
