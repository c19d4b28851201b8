// Whether the project-level mesh has what the backend's mesh-info and
// facet-refs routes answer from, so that the page asks only for what exists:
// an active project mesh file (its side files are made on request), else the
// side files already among the project's files.
import type { Json } from "../authoring/commandEngine";

const FACET_REFS_FILE = "facet_refs.json";

function hasActiveMeshFile(assets: Json): boolean {
  const file = assets?.mesh?.active_mesh_file;
  return typeof file === "string" && file.trim() !== "";
}

/** A mesh information side file as the backend looks for it (a preview's own excluded). */
function isMeshInfoFile(name: string): boolean {
  const lower = name.toLowerCase();
  return (lower === "mesh_info.json" || lower.endsWith(".kor_mesh.json")) && !lower.endsWith("_preview.vtk.kor_mesh.json");
}

export const projectMeshInfoExists = (assets: Json, files: readonly string[]): boolean => hasActiveMeshFile(assets) || files.some(isMeshInfoFile);

export const projectFacetRefsExist = (assets: Json, files: readonly string[]): boolean => hasActiveMeshFile(assets) || files.includes(FACET_REFS_FILE);
