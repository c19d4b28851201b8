// The CAD assembly view of the project: the assembly read from the backend,
// its hidden and selected nodes, and the seeds the last picks on it made.
// Reading the assembly and resolving a node for a use need the project and
// the viewport: the project store does them.
import { makeAutoObservable, observable } from "mobx";
import type { Json } from "../authoring/commandEngine";
import { isNodeHidden, isolateNode, showNode, type SeedRow } from "../authoring/namedSelections";

/** The CAD assembly area and the calls of the project store on it that operations elsewhere use. */
export interface CadAssemblyHost {
  readonly cad: CadAssemblyStore;
  loadCadAssembly(options?: { ensure?: boolean }): Promise<void>;
  scheduleCadAssemblyReread(load: number, reread: () => void): void;
  prepareCadAssemblyUse(nodeId: string, use: "material_domain" | "boundary_pick" | "mesh_domain"): Promise<Json>;
}

export class CadAssemblyStore {
  cadAssembly: Json = null;
  cadAssemblyError: string | null = null;
  cadAssemblyLoadNumber = 0;
  cadAssemblyRereadTimer: ReturnType<typeof setTimeout> | null = null;
  hiddenCadAssemblyNodeIDs = new Set<string>();
  selectedCadAssemblyNodeID: string | null = null;
  /** A request to fit the assembly viewport to a node; the serial makes a repeat a new request. */
  cadAssemblyFocusRequest: { nodeID: string; serial: number } | null = null;
  /** Allowed source tags of the last boundary pick seed. */
  cadAssemblyBoundarySeed: number[] | null = null;
  /** Entities of the last mesh seed, and the local mesh size seeded on them. */
  cadAssemblyMeshSeed: { entity_dim: number; source_tag: number }[] | null = null;
  cadAssemblyMeshSize: number | null = null;
  /** The local-size rows seeding added, removed again by the next seed or reset. */
  cadAssemblySeededRows: SeedRow[] = [];

  constructor() {
    // An assembly view of 10^4 parts holds 10^5 nodes: a plain value, replaced whole on each read.
    makeAutoObservable<this, "nodes">(this, { cadAssembly: observable.ref, cadAssemblyRereadTimer: false, nodes: false }, { autoBind: true });
  }

  /** A new load number: answers of older loads are dropped. */
  nextCadAssemblyLoad(): number {
    if (this.cadAssemblyRereadTimer !== null) clearTimeout(this.cadAssemblyRereadTimer);
    this.cadAssemblyRereadTimer = null;
    return ++this.cadAssemblyLoadNumber;
  }

  clearCadAssembly(): void {
    this.cadAssembly = null;
    this.cadAssemblyError = null;
    this.hiddenCadAssemblyNodeIDs.clear();
    this.selectedCadAssemblyNodeID = null;
  }

  selectCadAssemblyNode(id: string | null): void {
    this.selectedCadAssemblyNodeID = id;
  }

  private get nodes(): Record<string, Json & { id: string }> {
    return this.cadAssembly?.nodes ?? {};
  }

  isCadAssemblyNodeHidden(id: string): boolean {
    return isNodeHidden(this.nodes, this.hiddenCadAssemblyNodeIDs, id);
  }

  setCadAssemblyNodeHidden(id: string, hidden: boolean): void {
    this.hiddenCadAssemblyNodeIDs = hidden ? new Set([...this.hiddenCadAssemblyNodeIDs, id]) : showNode(this.nodes, this.hiddenCadAssemblyNodeIDs, id);
  }

  isolateCadAssemblyNode(id: string): void {
    if (this.nodes[id]?.kind === "cad_face") return;
    this.hiddenCadAssemblyNodeIDs = isolateNode(this.nodes, this.cadAssembly?.root_node_ids ?? [], this.hiddenCadAssemblyNodeIDs, id);
    this.focusCadAssemblyNode(id);
  }

  showAllCadAssemblyNodes(): void {
    this.hiddenCadAssemblyNodeIDs = new Set();
  }

  focusCadAssemblyNode(id: string): void {
    this.cadAssemblyFocusRequest = { nodeID: id, serial: (this.cadAssemblyFocusRequest?.serial ?? 0) + 1 };
  }

  clearCadAssemblyBoundaryFilter(): void {
    this.cadAssemblyBoundarySeed = null;
  }
}
