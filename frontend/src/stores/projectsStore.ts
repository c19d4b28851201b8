// The project list of the home tab and its creation dialog.
import { makeAutoObservable, runInAction } from "mobx";
import { shownText } from "../authoring/checkTexts";
import { createProject, deleteProject, listProjects, type ProjectSummary } from "../api/routes";
import type { Translator } from "../i18n/translate";
import type { WorkspaceTabsStore } from "./workspaceTabsStore";

export const byModifiedDesc = (a: ProjectSummary, b: ProjectSummary) =>
  (b.updated_at || b.created_at || "").localeCompare(a.updated_at || a.created_at || "");

/** The default name followed by the first number not yet taken. */
export function suggestName(base: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  for (let n = 1; ; n++) {
    const candidate = `${base} ${n}`;
    if (!names.has(candidate)) return candidate;
  }
}

export class ProjectsStore {
  projects: ProjectSummary[] = [];
  loading = true;
  error = "";
  modalOpen = false;
  modalName = "";
  creating = false;
  modalError = "";

  constructor(
    private readonly tabs: WorkspaceTabsStore,
    private readonly t: Translator,
  ) {
    makeAutoObservable<this, "tabs" | "t">(this, { tabs: false, t: false }, { autoBind: true });
  }

  get canCreate(): boolean {
    return this.modalName.trim() !== "";
  }

  async loadProjects(): Promise<void> {
    this.loading = true;
    try {
      const projects = await listProjects();
      runInAction(() => {
        this.projects = [...projects].sort(byModifiedDesc);
        this.error = "";
        this.loading = false;
      });
    } catch (error) {
      console.error("listProjects failed:", error);
      runInAction(() => {
        this.error = (error instanceof Error && error.message) || shownText("加载失败");
        this.projects = [];
        this.loading = false;
      });
    }
  }

  openModal(): void {
    this.modalName = suggestName(this.t("project.defaultProjectName"), this.projects.map((p) => p.name));
    this.modalError = "";
    this.modalOpen = true;
  }

  setModalName(name: string): void {
    this.modalName = name;
    this.modalError = "";
  }

  closeModal(): void {
    if (this.creating) return;
    this.modalOpen = false;
  }

  /** Creates the project; returns its id, or null on failure. */
  async createNewProject(): Promise<string | null> {
    const name = this.modalName.trim();
    if (!name) {
      this.modalError = this.t("project.nameRequired");
      return null;
    }
    this.creating = true;
    this.modalError = "";
    try {
      const created = await createProject(name);
      runInAction(() => {
        this.creating = false;
        this.modalOpen = false;
      });
      await this.loadProjects();
      return created.projectId;
    } catch (error) {
      runInAction(() => {
        this.creating = false;
        this.modalError = (error instanceof Error && error.message) || shownText("创建失败");
      });
      return null;
    }
  }

  /** Deletes the project, closes its tab and drops it from the list; errors are rethrown. */
  async deleteProject(id: string): Promise<void> {
    await deleteProject(id);
    runInAction(() => {
      this.projects = this.projects.filter((p) => p.project_id !== id);
      this.tabs.forgetProject(id);
    });
  }

  applyNameChange(change: { projectId: string; name: string; updated_at?: string } | null): void {
    if (!change) return;
    const entry = this.projects.find((p) => p.project_id === change.projectId);
    if (!entry) return;
    entry.name = change.name;
    if (change.updated_at) entry.updated_at = change.updated_at;
  }

  /** Puts a copied or imported project in the list. */
  replaceProjects(projects: ProjectSummary[]): void {
    this.projects = [...projects].sort(byModifiedDesc);
  }
}
