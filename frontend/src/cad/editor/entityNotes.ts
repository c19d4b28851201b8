// The entity list's notes on what the edit view cannot draw: shapes without
// faces that the model keeps as references, and faces whose tessellation has
// no triangles (their topology stays and the geometry check finds them).
type Json = Record<string, any>;

const triangulated = (face: Json) => Array.isArray(face?.indices) && face.indices.length >= 3;

/** The names of the model's references and the number of its bodies' faces without triangles. */
export function entityListNotes(model: Json | null | undefined): { references: string[]; untriangulated: number } {
  const references = (Array.isArray(model?.references) ? model!.references : []).map((r: Json) => String(r?.name ?? ""));
  const geometries = model?.geometries;
  const shared = (id: unknown): Json | undefined =>
    geometries && typeof geometries === "object" ? (Array.isArray(geometries) ? geometries.find((g: Json) => g?.id === id) : geometries[String(id)]) : undefined;
  let untriangulated = 0;
  for (const body of model?.bodies ?? []) {
    // An instanced body counts its shared geometry's faces, without placing them.
    const geometry = body?.geometry !== undefined ? shared(body.geometry) : undefined;
    const faces: Json[] = (geometry ? geometry.faces : body?.faces) ?? [];
    for (const face of faces) if (!triangulated(face)) untriangulated++;
  }
  return { references, untriangulated };
}
