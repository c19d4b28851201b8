// The CAD assembly view of the project: the assembly read from the backend,
// its hidden and selected nodes, and the seeds the last picks on it made.
import type { Json } from "../authoring/commandEngine";
import type { SeedRow } from "../authoring/namedSelections";

export interface CadAssemblyState {
  // CAD assembly
  cadAssembly: Json;
  cadAssemblyError: string | null;
  cadAssemblyLoadNumber: number;
  cadAssemblyRereadTimer: ReturnType<typeof setTimeout> | null;
  hiddenCadAssemblyNodeIDs: Set<string>;
  selectedCadAssemblyNodeID: string | null;
  /** A request to fit the assembly viewport to a node; the serial makes a repeat a new request. */
  cadAssemblyFocusRequest: { nodeID: string; serial: number } | null;
  /** Allowed source tags of the last boundary pick seed. */
  cadAssemblyBoundarySeed: number[] | null;
  /** Entities of the last mesh seed, and the local mesh size seeded on them. */
  cadAssemblyMeshSeed: { entity_dim: number; source_tag: number }[] | null;
  cadAssemblyMeshSize: number | null;
  /** The local-size rows seeding added, removed again by the next seed or reset. */
  cadAssemblySeededRows: SeedRow[];
}

/** The CadAssemblyState members and the calls on them that operations elsewhere use. */
export interface CadAssemblyStore extends CadAssemblyState {
  clearCadAssembly(): void;
  loadCadAssembly(options?: { ensure?: boolean }): Promise<void>;
  nextCadAssemblyLoad(): number;
  scheduleCadAssemblyReread(load: number, reread: () => void): void;
  selectCadAssemblyNode(id: string | null): void;
  prepareCadAssemblyUse(nodeId: string, use: "material_domain" | "boundary_pick" | "mesh_domain"): Promise<Json>;
}

export function initialCadAssemblyState(): CadAssemblyState {
  return {
    cadAssembly: null,
    cadAssemblyError: null,
    cadAssemblyLoadNumber: 0,
    cadAssemblyRereadTimer: null,
    hiddenCadAssemblyNodeIDs: new Set<string>(),
    selectedCadAssemblyNodeID: null,
    cadAssemblyFocusRequest: null,
    cadAssemblyBoundarySeed: null,
    cadAssemblyMeshSeed: null,
    cadAssemblyMeshSize: null,
    cadAssemblySeededRows: [],
  };
}
