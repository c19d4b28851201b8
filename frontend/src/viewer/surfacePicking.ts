// The page side of the surface raycaster: on attach a module worker builds
// the hierarchy from copies of the polygon arrays; a query before its answer
// is served by the exhaustive search over the same triangles. A late answer
// of a replaced worker is dropped; detaching ends a running worker.
import { SurfaceRaycaster, type Ray, type RayHit } from "./surfaceRaycaster";
import type { SurfaceIndexSnapshot, SurfaceMesh } from "./surfaceIndex";

export interface WorkerLike {
  onmessage: ((event: MessageEvent<SurfaceIndexSnapshot>) => void) | null;
  onerror: ((event: Event) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
}

export type WorkerFactory = () => WorkerLike | null;

export function startIndexWorker(): WorkerLike | null {
  if (typeof Worker === "undefined") return null;
  return new Worker(new URL("./surfaceRaycaster.worker.ts", import.meta.url), { type: "module", name: "surfaceRaycaster" }) as unknown as WorkerLike;
}

export class SurfacePicking {
  private mesh: SurfaceMesh | null = null;
  private raycaster: SurfaceRaycaster | null = null;
  private worker: WorkerLike | null = null;
  /** Resolves when the worker's index replaced the fallback (or the worker failed). */
  indexReady: Promise<boolean> = Promise.resolve(false);

  constructor(private readonly createWorker: WorkerFactory = startIndexWorker) {}

  /** True once the hierarchy built by the worker serves the queries. */
  get hasTree(): boolean {
    return this.treeFromWorker;
  }
  private treeFromWorker = false;

  attach(mesh: SurfaceMesh): void {
    this.detach();
    this.mesh = mesh;
    if (mesh.polys.length === 0) return;
    let worker: WorkerLike | null = null;
    try {
      worker = this.createWorker();
    } catch {
      worker = null;
    }
    if (!worker) return;
    this.worker = worker;
    const points = mesh.points.slice();
    const polys = mesh.polys.slice();
    this.indexReady = new Promise<boolean>((resolve) => {
      worker!.onmessage = (event) => {
        worker!.terminate();
        if (this.worker !== worker) return resolve(false);
        this.worker = null;
        this.raycaster = new SurfaceRaycaster(event.data);
        this.treeFromWorker = true;
        resolve(true);
      };
      worker!.onerror = () => {
        worker!.terminate();
        if (this.worker === worker) this.worker = null;
        resolve(false);
      };
    });
    worker.postMessage({ points, polys, cellIdOffset: mesh.cellIdOffset }, [points.buffer, polys.buffer]);
  }

  detach(): void {
    this.worker?.terminate();
    this.worker = null;
    this.mesh = null;
    this.raycaster = null;
    this.treeFromWorker = false;
  }

  intersect(ray: Ray, limit?: number): RayHit[] {
    if (!this.raycaster) {
      if (!this.mesh) return [];
      this.raycaster = new SurfaceRaycaster(this.mesh, false);
    }
    return this.raycaster.intersect(ray, limit);
  }
}
