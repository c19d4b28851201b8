// The mesh side of the active simulation: its binding and generations, the
// mesh generation form and task, uploads, the mesh-region editor, and the
// prepared geometry and CAD topology the mesh is made from.
import type { Json, MeshBinding } from "../authoring/commandEngine";
import type { IntervalPoller } from "../authoring/intervalPoller";
import type { MeshForm } from "../authoring/meshSettings";

export type MeshReadiness = "missing" | "ready" | "unavailable";

/** The prepared geometry of the active simulation, tied to the key it was asked for. */
export interface GeometryPreviewState {
  key: string;
  state: "loading" | "ready" | "failed";
  progress: Json;
  topology: Json;
  error: string | null;
}

/** The CAD topology as the views and the viewport read it: entity tags and adjacency maps. */
export interface LoadedCadTopology {
  points: number[];
  curves: number[];
  faces: number[];
  volumes: number[];
  face_volumes: Record<string, number[]>;
  face_curves: Record<string, number[]>;
  curve_points: Record<string, number[]>;
}

export interface MeshState {
  /** The mesh-region editor's unsaved draft; leaving is refused while one exists. */
  meshRegionDraft: Json;
  meshRegionSaving: boolean;
  meshRegionError: string | null;
  /** The tab the mesh-region list of the viewport's topology control shows. */
  meshRegionTab: "entities" | "collections";
  /** Counts the requests to open the mesh-region panel (the viewport's topology control opens on each). */
  meshRegionPanelRequest: number;
  /** The active generation's binding ("ready"), or "unavailable" with the route's error text. */
  meshBindingStatus: { status: string; mode?: string; binding?: MeshBinding | null; error?: string } | null;
  projectAssets: { geometry?: Json; mesh: { active?: string | null; active_mesh_file?: string; generations?: { id: string; name?: string }[] } | null } | null;
  meshClearInProgress: boolean;
  /** The mesh generation form, refilled from the stored record; null while the simulation has none. */
  meshForm: MeshForm | null;
  /** The active simulation's prepared geometry: its topology, or the preparation progress while it loads. */
  simulationGeometryPreview: GeometryPreviewState | null;
  geometryUploadInProgress: boolean;
  geometryUploadMessage: string | null;
  meshUploadInProgress: boolean;
  meshUploadMessage: string | null;
  meshClearMessage: string | null;
  meshGenerationInProgress: boolean;
  meshGenerationMessage: string | null;
  meshGenerationTaskId: string | null;
  meshGenerationFailed: boolean;
  meshGenerationCancelInProgress: boolean;
  /** The running mesh task of each simulation. */
  simulationTaskIds: Map<string, string>;
  meshTaskFollower: IntervalPoller | null;
  /** The mesher driver of the backend's health answer; it chooses the mesher's message texts. */
  mesherDriver: string | null;
  meshInfo: Json;
  geometryPreviewGenerating: boolean;
  /** The project mesh's facet references ({`facet_refs`, …}); null until read or when unreadable. */
  facetRefs: Json;
  /** The CAD topology of the active library item, with the key it was read for; null until read. */
  publicCadTopology: { key: string; topology: LoadedCadTopology | null; error: string | null } | null;
  previewMeshInfo: Json;
  previewMeshError: string | null;
}

/** The MeshState members and the calls on them that operations elsewhere use. */
export interface MeshStore extends MeshState {
  readonly calculationMeshReadiness: MeshReadiness;
  readonly calculationMeshReady: boolean;
  readonly meshRefinementTopology: Json;
  readonly simulationCadTopology: Json;
  ensureMeshForm(): MeshForm;
  setMeshGenerationListText(list: "localSizesText" | "distanceRefinementsText" | "boundaryLayersText", text: string): void;
  setMeshRefinementSelectedIds(ids: readonly number[]): boolean;
  loadSimulationGeometryPreview(force?: boolean): Promise<void>;
  loadFacetRefs(): Promise<void>;
  loadCadTopology(force?: boolean): Promise<void>;
  installCadTopology(key: string, topology: LoadedCadTopology | null, error: string | null): void;
}

export function initialMeshState(): MeshState {
  return {
    meshRegionDraft: null,
    meshRegionSaving: false,
    meshRegionError: null,
    meshRegionTab: "entities",
    meshRegionPanelRequest: 0,
    meshBindingStatus: null,
    projectAssets: null,
    meshClearInProgress: false,
    meshForm: null,
    simulationGeometryPreview: null,
    geometryUploadInProgress: false,
    geometryUploadMessage: null,
    meshUploadInProgress: false,
    meshUploadMessage: null,
    meshClearMessage: null,
    meshGenerationInProgress: false,
    meshGenerationMessage: null,
    meshGenerationTaskId: null,
    meshGenerationFailed: false,
    meshGenerationCancelInProgress: false,
    simulationTaskIds: new Map<string, string>(),
    meshTaskFollower: null,
    mesherDriver: null,
    meshInfo: null,
    geometryPreviewGenerating: false,
    facetRefs: null,
    publicCadTopology: null,
    previewMeshInfo: null,
    previewMeshError: null,
  };
}
