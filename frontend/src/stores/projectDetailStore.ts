// The workspace store of one open project tab. This build keeps the project
// record only; the workspace itself (simulations, jobs, viewers) comes later.
import { makeAutoObservable, runInAction } from "mobx";
import { errorText, isCancelled } from "../api/client";
import { getProject } from "../api/routes";

export class ProjectDetailStore {
  project: Record<string, unknown> | null = null;
  loading = false;
  error = "";
  disposed = false;
  private controller = new AbortController();

  constructor(readonly projectId: string) {
    makeAutoObservable<this, "controller">(this, { projectId: false, controller: false }, { autoBind: true });
  }

  async load(): Promise<void> {
    if (this.disposed) return;
    this.loading = true;
    this.error = "";
    try {
      const record = await getProject(this.projectId, this.controller.signal);
      runInAction(() => {
        if (this.disposed) return;
        this.project = record;
        this.loading = false;
      });
    } catch (error) {
      runInAction(() => {
        if (this.disposed || isCancelled(error)) return;
        this.error = errorText(error);
        this.loading = false;
      });
    }
  }

  setProjectRecord(fields: Record<string, unknown>): void {
    this.project = { ...(this.project ?? {}), ...fields };
  }

  /** The leave guard: nothing unsaved in this build. */
  async prepareWorkspaceLeave(): Promise<void> {}

  dispose(): void {
    this.disposed = true;
    this.controller.abort();
  }
}
