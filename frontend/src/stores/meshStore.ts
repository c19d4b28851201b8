// The mesh side of the active simulation: its binding and generations, the
// mesh generation form and task, uploads, the mesh-region editor, and the
// prepared geometry and CAD topology the mesh is made from. Uploads,
// generation and the readiness of the calculation mesh read the simulation
// and its document: they stay with the project store.
import { makeAutoObservable, observable } from "mobx";
import { meshFormFromSettings, type MeshForm } from "../authoring/meshSettings";
import type { Json, MeshBinding } from "../authoring/commandEngine";
import type { IntervalPoller } from "../authoring/intervalPoller";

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

/** The mesh area and the calls of the project store on it that operations elsewhere use. */
export interface MeshHost {
  readonly mesh: MeshStore;
  readonly calculationMeshReadiness: MeshReadiness;
  readonly calculationMeshReady: boolean;
  readonly meshRefinementTopology: Json;
  readonly simulationCadTopology: Json;
  setMeshRefinementSelectedIds(ids: readonly number[]): boolean;
  loadSimulationGeometryPreview(force?: boolean): Promise<void>;
  loadFacetRefs(): Promise<void>;
  loadCadTopology(force?: boolean): Promise<void>;
}

const positiveOrNull = (v: number | null): number | null => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : null);
const positiveIntegerOrNull = (v: number | null): number | null => (Number.isInteger(v) && (v as number) > 0 ? v : null);

export class MeshStore {
  /** The mesh-region editor's unsaved draft; leaving is refused while one exists. */
  meshRegionDraft: Json = null;
  meshRegionSaving = false;
  meshRegionError: string | null = null;
  /** The tab the mesh-region list of the viewport's topology control shows. */
  meshRegionTab: "entities" | "collections" = "entities";
  /** Counts the requests to open the mesh-region panel (the viewport's topology control opens on each). */
  meshRegionPanelRequest = 0;
  /** The active generation's binding ("ready"), or "unavailable" with the route's error text. */
  meshBindingStatus: { status: string; mode?: string; binding?: MeshBinding | null; error?: string } | null = null;
  projectAssets: { geometry?: Json; mesh: { active?: string | null; active_mesh_file?: string; generations?: { id: string; name?: string }[] } | null } | null = null;
  meshClearInProgress = false;
  /** The mesh generation form, refilled from the stored record; null while the simulation has none. */
  meshForm: MeshForm | null = null;
  /** The active simulation's prepared geometry: its topology, or the preparation progress while it loads. */
  simulationGeometryPreview: GeometryPreviewState | null = null;
  geometryUploadInProgress = false;
  geometryUploadMessage: string | null = null;
  meshUploadInProgress = false;
  meshUploadMessage: string | null = null;
  meshClearMessage: string | null = null;
  meshGenerationInProgress = false;
  meshGenerationMessage: string | null = null;
  meshGenerationTaskId: string | null = null;
  meshGenerationFailed = false;
  meshGenerationCancelInProgress = false;
  /** The running mesh task of each simulation. */
  simulationTaskIds = new Map<string, string>();
  meshTaskFollower: IntervalPoller | null = null;
  /** The mesher driver of the backend's health answer; it chooses the mesher's message texts. */
  mesherDriver: string | null = null;
  meshInfo: Json = null;
  geometryPreviewGenerating = false;
  /** The project mesh's facet references ({`facet_refs`, …}); null until read or when unreadable. */
  facetRefs: Json = null;
  /** The CAD topology of the active library item, with the key it was read for; null until read. */
  publicCadTopology: { key: string; topology: LoadedCadTopology | null; error: string | null } | null = null;
  previewMeshInfo: Json = null;
  previewMeshError: string | null = null;

  /** `onFormChange` saves the document that carries the mesh form. */
  constructor(private readonly onFormChange: () => void) {
    makeAutoObservable<this, "onFormChange">(
      this,
      {
        onFormChange: false,
        meshBindingStatus: observable.ref,
        meshTaskFollower: false,
        simulationGeometryPreview: observable.ref,
        publicCadTopology: observable.ref,
        facetRefs: observable.ref,
      },
      { autoBind: true },
    );
  }

  /** Another simulation: its mesh info, facet references and the last messages are not this one's. */
  forgetSimulationReads(): void {
    this.meshInfo = null;
    this.facetRefs = null;
    this.meshGenerationMessage = null;
    this.meshGenerationFailed = false;
    this.meshUploadMessage = null;
    this.meshClearMessage = null;
  }

  installCadTopology(key: string, topology: LoadedCadTopology | null, error: string | null): void {
    this.publicCadTopology = key ? { key, topology, error } : null;
  }

  setMesherDriver(driver: string | null): void {
    this.mesherDriver = driver;
  }

  /** The form of the active simulation; a simulation without a stored record starts from the defaults. */
  ensureMeshForm(): MeshForm {
    if (!this.meshForm) this.meshForm = meshFormFromSettings({});
    return this.meshForm;
  }

  /** Changes the form and saves it with the document. */
  setMeshForm(change: Partial<MeshForm>): void {
    this.meshForm = { ...this.ensureMeshForm(), ...change };
    this.onFormChange();
  }

  setMeshGenerationName(name: string): void {
    this.setMeshForm({ name });
  }

  setMeshGenerationGlobalSize(value: number | null): void {
    this.setMeshForm({ manualGlobalSize: positiveOrNull(value), sizingMode: "manual" });
  }

  setMeshGenerationSizePreset(sizePreset: string): void {
    this.setMeshForm({ sizePreset });
  }

  setMeshGenerationMinSize(value: number | null): void {
    this.setMeshForm({ minSize: positiveOrNull(value) });
  }

  setMeshGenerationMaxSize(value: number | null): void {
    this.setMeshForm({ maxSize: positiveOrNull(value) });
  }

  setMeshGenerationSmoothing(value: number | null): void {
    this.setMeshForm({ smoothing: positiveIntegerOrNull(value) });
  }

  setMeshGenerationCurvatureElements(value: number | null): void {
    this.setMeshForm({ curvature: positiveIntegerOrNull(value) });
  }

  setMeshGenerationAlgorithm2D(value: number | null): void {
    this.setMeshForm({ algorithm2D: positiveIntegerOrNull(value) });
  }

  setMeshGenerationAlgorithm3D(value: number | null): void {
    this.setMeshForm({ algorithm3D: positiveIntegerOrNull(value) });
  }

  setMeshGenerationElementOrder(value: number | null): void {
    this.setMeshForm({ elementOrder: positiveIntegerOrNull(value) ?? 1 });
  }

  setMeshGenerationFlag(flag: "extendFromBoundary" | "recombineAll" | "optimize" | "optimizeNetgen" | "saveAll", value: boolean): void {
    this.setMeshForm({ [flag]: value });
  }

  setMeshGenerationOutputFormat(outputFormat: string): void {
    this.setMeshForm({ outputFormat });
  }

  setMeshGenerationListText(list: "localSizesText" | "distanceRefinementsText" | "boundaryLayersText", text: string): void {
    this.setMeshForm({ [list]: text });
  }

  /** Replaces the mesh form's rule lists and flags as the rule editor applied them. */
  applyMeshRuleForm(form: MeshForm): void {
    if (this.meshGenerationInProgress) return;
    this.setMeshForm(form);
  }

  setMeshRegionTab(tab: "entities" | "collections"): void {
    if (this.meshRegionDraft === null) this.meshRegionTab = tab;
  }
}
