// The home tab and one tab per open project, the active tab, leave guards and
// the workspace session that the desktop shell keeps across restarts.
import { comparer, makeAutoObservable, observable, reaction, runInAction } from "mobx";
import { renameProject } from "../api/routes";
import { inShell, invokeCommand } from "../bootstrap/shell";
import type { Translator } from "../i18n/translate";
import { ProjectDetailStore } from "./projectDetailStore";
import { releaseProjectResources } from "./resourceCache";

export const HOME_KEY = "home";

export interface HomeTab {
  key: typeof HOME_KEY;
  kind: "home";
  closeable: false;
}

export interface ProjectTab {
  key: string;
  kind: "project";
  projectId: string;
  title: string;
  closeable: true;
}

export type WorkspaceTab = HomeTab | ProjectTab;

export interface WorkspaceSession {
  projects: { projectId: string; title: string }[];
  activeKey: string;
}

export interface LeaveGuard {
  projectId: string;
  run: () => Promise<void> | void;
}

export const projectTabKey = (projectId: string) => `project:${projectId}`;

/** A project opened from a card of the projects list: the card image's screen rectangle and its image. */
export interface ProjectOpenEntry {
  projectId: string;
  sourceRect: { left: number; top: number; width: number; height: number };
  imageUrl: string | null;
}

/**
 * The project-open transition record. The card keeps its object URL while
 * it is shown; a card that goes away during the transition leaves the URL to
 * the record, which releases it when the transition finishes.
 */
export class ProjectOpenTransition {
  active: ProjectOpenEntry | null = null;
  private retained: string | null = null;

  constructor() {
    makeAutoObservable<this, "retained">(this, { active: observable.ref, retained: false }, { autoBind: true });
  }

  start(entry: ProjectOpenEntry): void {
    this.finish();
    this.active = entry;
  }

  /** True when the transition shows this image: the record releases it then. */
  retain(imageUrl: string): boolean {
    if (this.active?.imageUrl !== imageUrl) return false;
    this.retained = imageUrl;
    return true;
  }

  finish(): void {
    if (this.retained) URL.revokeObjectURL(this.retained);
    this.retained = null;
    this.active = null;
  }
}

const HOME_TAB: HomeTab = { key: HOME_KEY, kind: "home", closeable: false };

export class WorkspaceTabsStore {
  tabs: WorkspaceTab[] = [HOME_TAB];
  activeKey: string = HOME_KEY;
  transitionPending = false;
  transitionError = "";
  projectNameChange: { projectId: string; name: string; updated_at?: string } | null = null;
  leaveGuard: LeaveGuard | null = null;
  projectStores = new Map<string, ProjectDetailStore>();
  projectCameraViews = new Map<string, unknown>();
  readonly openTransition = new ProjectOpenTransition();
  private saveChain: Promise<void> = Promise.resolve();
  private tabPaths = new Map<string, string>();

  /** The texts of the interface language, for the project stores this creates. */
  constructor(private readonly t?: Translator) {
    makeAutoObservable<this, "saveChain" | "tabPaths" | "t">(
      this,
      { leaveGuard: observable.ref, openTransition: false, projectStores: false, projectCameraViews: false, saveChain: false, tabPaths: false, t: false },
      { autoBind: true },
    );
  }

  get activeTab(): WorkspaceTab {
    return this.tabs.find((t) => t.key === this.activeKey) ?? HOME_TAB;
  }

  get projectTabs(): ProjectTab[] {
    return this.tabs.filter((t): t is ProjectTab => t.kind === "project");
  }

  get session(): WorkspaceSession {
    return {
      projects: this.projectTabs.map((t) => ({ projectId: t.projectId, title: t.title })),
      activeKey: this.activeKey,
    };
  }

  /** Desktop only: reopens the stored tabs; returns the path to show. */
  async restoreSession(path: string): Promise<string> {
    if (!inShell()) return path;
    try {
      const session = await invokeCommand<WorkspaceSession | null>("get_workspace_session");
      runInAction(() => {
        for (const p of session?.projects ?? []) {
          if (p && typeof p.projectId === "string" && p.projectId) this.openProject(p.projectId, p.title);
        }
        const key = session?.activeKey ?? HOME_KEY;
        this.activeKey = this.tabs.some((t) => t.key === key) ? key : HOME_KEY;
        if (path !== "/" && path !== "/projects") this.syncLocation(path);
      });
      return path === "/" || path === "/projects" ? this.pathFor(this.activeKey) : path;
    } catch (error) {
      console.error("restore workspace session failed:", error);
      return path;
    }
  }

  /** Desktop only: saves the session now and whenever tabs or the active key change. */
  observeSession(): () => void {
    if (!inShell()) return () => {};
    return reaction(
      () => this.session,
      (session) => {
        this.saveChain = this.saveChain
          .then(() => invokeCommand("save_workspace_session", { session }))
          .then(
            () => undefined,
            (error) => console.error("save workspace session failed:", error),
          );
      },
      { fireImmediately: true, equals: comparer.structural },
    );
  }

  /** Records the address path for the active tab and follows project paths. */
  syncLocation(path: string): void {
    const m = /^\/projects\/([^/]+)\/?$/.exec(path);
    if (m) {
      let id: string;
      try {
        id = decodeURIComponent(m[1]);
      } catch {
        id = m[1];
      }
      this.openProject(id);
    } else {
      this.activeKey = HOME_KEY;
    }
    this.tabPaths.set(this.activeKey, path);
  }

  openProject(projectId: string, title?: string): void {
    const key = projectTabKey(projectId);
    const trimmed = title?.trim() ?? "";
    const existing = this.tabs.find((t): t is ProjectTab => t.key === key && t.kind === "project");
    if (existing) {
      if (trimmed) existing.title = trimmed;
    } else {
      this.tabs.push({
        key,
        kind: "project",
        projectId,
        title: trimmed || `Project ${projectId.slice(0, 8)}`,
        closeable: true,
      });
    }
    this.activeKey = key;
    this.transitionError = "";
  }

  setProjectTitle(projectId: string, name: string, updatedAt?: string): void {
    const tab = this.projectTabs.find((t) => t.projectId === projectId);
    if (tab) tab.title = name;
    this.projectStores.get(projectId)?.record?.setProjectRecord({ name, ...(updatedAt ? { updated_at: updatedAt } : {}) });
    this.projectNameChange = { projectId, name, updated_at: updatedAt };
  }

  async renameProject(projectId: string, name: string): Promise<void> {
    const reply = await renameProject(projectId, name.trim());
    runInAction(() => this.setProjectTitle(projectId, reply?.name ?? name.trim(), reply?.updated_at));
  }

  getProjectStore(projectId: string): ProjectDetailStore {
    let store = this.projectStores.get(projectId);
    if (!store) {
      store = new ProjectDetailStore(projectId, this.t);
      this.projectStores.set(projectId, store);
    }
    return store;
  }

  getProjectCameraView(projectId: string): unknown {
    return this.projectCameraViews.get(projectId);
  }

  setProjectCameraView(projectId: string, view: unknown): void {
    this.projectCameraViews.set(projectId, view);
  }

  registerLeaveGuard(projectId: string, run: LeaveGuard["run"]): () => void {
    const guard: LeaveGuard = { projectId, run };
    this.leaveGuard = guard;
    return () => {
      runInAction(() => {
        if (this.leaveGuard === guard) this.leaveGuard = null;
      });
    };
  }

  /** Runs the active project's leave guard before leaving for `targetKey`. */
  async prepareActiveLeave(targetKey: string): Promise<boolean> {
    const active = this.activeTab;
    const guard = this.leaveGuard;
    if (targetKey === active.key || active.kind === "home" || !guard || guard.projectId !== active.projectId) return true;
    this.transitionPending = true;
    this.transitionError = "";
    try {
      await guard.run();
      runInAction(() => (this.transitionPending = false));
      return true;
    } catch (error) {
      runInAction(() => {
        this.transitionPending = false;
        this.transitionError = error instanceof Error ? error.message : String(error);
      });
      return false;
    }
  }

  activate(key: string): void {
    if (!this.tabs.some((t) => t.key === key)) return;
    this.activeKey = key;
    this.transitionError = "";
  }

  /** Closes a project tab; returns the new active key. */
  close(key: string): string {
    const index = this.tabs.findIndex((t) => t.key === key);
    const tab = this.tabs[index];
    if (!tab || tab.kind !== "project") return this.activeKey;
    this.projectStores.get(tab.projectId)?.dispose();
    this.projectStores.delete(tab.projectId);
    this.projectCameraViews.delete(tab.projectId);
    releaseProjectResources(tab.projectId);
    this.tabPaths.delete(key);
    if (this.leaveGuard?.projectId === tab.projectId) this.leaveGuard = null;
    this.tabs.splice(index, 1);
    if (this.activeKey === key) {
      const next = this.tabs[index] ?? this.tabs[index - 1] ?? HOME_TAB;
      this.activeKey = next.key;
    }
    return this.activeKey;
  }

  /** Closes the project's tab if one is open (the project is gone). */
  forgetProject(projectId: string): void {
    this.close(projectTabKey(projectId));
  }

  pathFor(key: string): string {
    const tab = this.tabs.find((t) => t.key === key);
    return tab?.kind === "project" ? `/projects/${encodeURIComponent(tab.projectId)}` : "/projects";
  }
}
