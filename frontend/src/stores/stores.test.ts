import { when } from "mobx";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { en } from "../i18n/en";
import { provideDictionary, type Dictionary } from "../i18n/translate";
import { ProjectsStore, suggestName } from "./projectsStore";
import { ByteBudgetCache } from "./resourceCache";
import { UiStore } from "./uiStore";
import { WorkspaceTabsStore } from "./workspaceTabsStore";

const fetchMock = vi.fn();
const invoke = vi.fn();

function enterShell() {
  (globalThis as any).isTauri = true;
  (globalThis as any).__TAURI_INTERNALS__ = { invoke };
}

beforeEach(() => {
  vi.stubGlobal("fetch", fetchMock);
});

afterEach(() => {
  fetchMock.mockReset();
  invoke.mockReset();
  delete (globalThis as any).isTauri;
  delete (globalThis as any).__TAURI_INTERNALS__;
  vi.unstubAllGlobals();
  vi.useRealTimers();
  provideDictionary("en", en);
});

const healthy = () => new Response(JSON.stringify({ status: "ok", deps: { mesher: { ok: true, driver: "gmsh-file" } }, desktop_env: "dev" }));
const down = () => Promise.reject(new TypeError("Failed to fetch"));

describe("health monitor", () => {
  test("checkHealth sets and clears the health fields", async () => {
    const ui = new UiStore();
    fetchMock.mockImplementationOnce(async () => healthy());
    expect(await ui.checkHealth()).toBe(true);
    expect(ui.healthDeps?.mesher?.driver).toBe("gmsh-file");
    expect(ui.desktopEnv).toBe("dev");
    fetchMock.mockImplementationOnce(down);
    expect(await ui.checkHealth()).toBe(false);
    expect([ui.healthy, ui.healthDeps, ui.desktopEnv]).toEqual([false, null, null]);
  });

  /** Runs the monitor over the given answers, one per 5 s tick. */
  async function run(answers: (() => unknown)[]) {
    vi.useFakeTimers();
    const ui = new UiStore();
    let i = 0;
    fetchMock.mockImplementation(() => (answers[Math.min(i++, answers.length - 1)] as () => Promise<Response>)());
    const stop = ui.startHealthMonitoring();
    for (let tick = 1; tick < answers.length; tick++) await vi.advanceTimersByTimeAsync(5_000);
    stop();
    return { ui, checks: i };
  }

  test("three failures in a row restart the desktop program, in the shell only", async () => {
    enterShell();
    invoke.mockResolvedValue(null);
    const { checks } = await run([down, down, down, down, down]);
    expect(invoke).toHaveBeenCalledWith("restart_app", {});
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(checks).toBe(3); // stops scheduling after the restart
  });

  test("two failures then a healthy answer reset the count", async () => {
    enterShell();
    await run([down, down, async () => healthy(), down, down]);
    expect(invoke).not.toHaveBeenCalled();
  });

  test("a failed restart resets the count and checks go on", async () => {
    enterShell();
    invoke.mockRejectedValue("restart failed");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { checks } = await run([down, down, down, down, down, down, down]);
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(checks).toBeGreaterThanOrEqual(7);
  });

  test("outside the shell it never restarts and keeps checking", async () => {
    const { checks } = await run([down, down, down, down, down, down]);
    expect(invoke).not.toHaveBeenCalled();
    expect(checks).toBeGreaterThanOrEqual(6);
  });

  test("checks never overlap: the next is scheduled after the previous completes", async () => {
    vi.useFakeTimers();
    const ui = new UiStore();
    let open = 0;
    let maxOpen = 0;
    fetchMock.mockImplementation(async () => {
      open++;
      maxOpen = Math.max(maxOpen, open);
      await new Promise((r) => setTimeout(r, 4_000));
      open--;
      return healthy();
    });
    const stop = ui.startHealthMonitoring();
    await vi.advanceTimersByTimeAsync(30_000);
    stop();
    expect(maxOpen).toBe(1);
    expect(fetchMock.mock.calls.length).toBe(4); // 0, 9, 18, 27 s
  });
});

describe("preferences", () => {
  test("invalid persisted values are ignored one by one", async () => {
    enterShell();
    invoke.mockResolvedValue({ theme: "blue", palette: "brand", language: "fr" });
    const ui = new UiStore();
    await ui.loadUserPreferences();
    expect([ui.theme, ui.palette, ui.language]).toEqual(["dark", "brand", "fr"]);
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.getAttribute("data-theme-palette")).toBe("brand");
  });

  test.each([
    ["outside the shell", false, () => undefined, "zh"],
    ["after a failed read", true, () => Promise.reject("no preferences"), "zh"],
    ["with the stored language in place, its texts loaded first", true, () => Promise.resolve({ language: "en" }), "en"],
  ])("the preferences count as loaded %s", async (_, shell, answer, language) => {
    if (shell) enterShell();
    invoke.mockImplementation(answer);
    provideDictionary("en", undefined as unknown as Dictionary);
    const ui = new UiStore();
    let languageWhenLoaded: string | null = null;
    when(() => ui.preferencesLoaded, () => (languageWhenLoaded = ui.language));
    await ui.loadUserPreferences();
    expect([ui.preferencesLoaded, languageWhenLoaded]).toEqual([true, language]);
  });

  test("outside the shell changes apply to the page and nothing is saved", () => {
    const ui = new UiStore();
    ui.setTheme("light");
    ui.setLanguage("en");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(ui.language).toBe("en");
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe("workspace tabs", () => {
  const withTabs = (...ids: string[]) => {
    const tabs = new WorkspaceTabsStore();
    for (const id of ids) tabs.openProject(id, `Project ${id}`);
    return tabs;
  };

  test.each([
    ["the active middle tab activates the one after it", ["a", "b", "c"], "b", "b", "project:c"],
    ["the last tab activates the one before", ["a", "b", "c"], "c", "c", "project:b"],
    ["the only tab falls back to home", ["a"], "a", "a", "home"],
    ["an inactive tab keeps the active one", ["a", "b", "c"], "c", "a", "project:c"],
  ])("closing: %s", (_name, ids, active, closed, expected) => {
    const tabs = withTabs(...ids);
    tabs.activate(`project:${active}`);
    expect(tabs.close(`project:${closed}`)).toBe(expected);
    expect(tabs.activeKey).toBe(expected);
  });

  test("closing disposes the project's store; home is never closed", () => {
    const tabs = withTabs("a");
    const store = tabs.getProjectStore("a");
    tabs.close("project:a");
    expect(store.isDisposed).toBe(true);
    expect(tabs.projectStores.has("a")).toBe(false);
    expect(tabs.close("home")).toBe("home");
    expect(tabs.tabs.length).toBe(1);
  });

  test("openProject reuses a tab and titles a new one from the id", () => {
    const tabs = new WorkspaceTabsStore();
    tabs.openProject("0123456789abcdef");
    expect(tabs.activeTab).toMatchObject({ title: "Project 01234567" });
    tabs.openProject("0123456789abcdef", "  Motor A ");
    expect(tabs.projectTabs).toHaveLength(1);
    expect(tabs.activeTab).toMatchObject({ title: "Motor A" });
  });

  test("a failing leave guard keeps the tab and shows its message", async () => {
    const tabs = withTabs("a", "b");
    tabs.activate("project:a");
    const remove = tabs.registerLeaveGuard("a", async () => {
      throw new Error("unsaved edits could not be saved");
    });
    expect(await tabs.prepareActiveLeave("project:a")).toBe(true);
    expect(await tabs.prepareActiveLeave("project:b")).toBe(false);
    expect(tabs.transitionError).toBe("unsaved edits could not be saved");
    expect(tabs.activeKey).toBe("project:a");
    remove();
    expect(await tabs.prepareActiveLeave("project:b")).toBe(true);
  });

  test("a stale guard remover does not remove a newer guard", () => {
    const tabs = withTabs("a");
    const first = tabs.registerLeaveGuard("a", () => {});
    tabs.registerLeaveGuard("a", () => {});
    first();
    expect(tabs.leaveGuard).not.toBeNull();
  });

  test("restoring a session from '/' goes to the active project's path", async () => {
    enterShell();
    invoke.mockImplementation(async (cmd: string) =>
      cmd === "get_workspace_session"
        ? { projects: [{ projectId: "p1", title: "One" }, { projectId: "p/2", title: "Two" }], activeKey: "project:p/2" }
        : null,
    );
    const tabs = new WorkspaceTabsStore();
    expect(await tabs.restoreSession("/")).toBe("/projects/p%2F2");
    expect(tabs.projectTabs.map((t) => t.title)).toEqual(["One", "Two"]);
  });

  test("restoring with a project path follows the path; outside the shell nothing is read", async () => {
    enterShell();
    invoke.mockResolvedValue({ projects: [{ projectId: "p1", title: "One" }], activeKey: "home" });
    const tabs = new WorkspaceTabsStore();
    expect(await tabs.restoreSession("/projects/p9")).toBe("/projects/p9");
    expect(tabs.activeKey).toBe("project:p9");
    delete (globalThis as any).isTauri;
    invoke.mockClear();
    expect(await new WorkspaceTabsStore().restoreSession("/")).toBe("/");
    expect(invoke).not.toHaveBeenCalled();
  });

  test("the session is saved at start and on every change, one save after another", async () => {
    enterShell();
    const saved: unknown[] = [];
    invoke.mockImplementation(async (_cmd: string, args: { session: unknown }) => {
      saved.push(JSON.parse(JSON.stringify(args.session)));
    });
    const tabs = new WorkspaceTabsStore();
    const stop = tabs.observeSession();
    tabs.openProject("a", "A");
    tabs.activate("home");
    tabs.activate("home");
    await vi.waitFor(() => expect(saved).toHaveLength(3));
    stop();
    expect(saved).toEqual([
      { projects: [], activeKey: "home" },
      { projects: [{ projectId: "a", title: "A" }], activeKey: "project:a" },
      { projects: [{ projectId: "a", title: "A" }], activeKey: "home" },
    ]);
  });
});

describe("projects store", () => {
  const t = (key: string) => (key === "project.defaultProjectName" ? "New Project" : key);

  test("the suggested name takes the first free number", () => {
    expect(suggestName("New Project", ["New Project 1", "New Project 2"])).toBe("New Project 3");
    expect(suggestName("New Project", ["New Project 2"])).toBe("New Project 1");
  });

  test("a blank name is refused without a request", async () => {
    const store = new ProjectsStore(new WorkspaceTabsStore(), t);
    store.setModalName("   ");
    expect(await store.createNewProject()).toBeNull();
    expect(store.modalError).toBe("project.nameRequired");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  test("deleting a project closes its tab and disposes its store", async () => {
    fetchMock.mockImplementation(async () => new Response("{}", { status: 200 }));
    const tabs = new WorkspaceTabsStore();
    tabs.openProject("gone", "Gone");
    const detail = tabs.getProjectStore("gone");
    const store = new ProjectsStore(tabs, t);
    store.replaceProjects([{ project_id: "gone", name: "Gone" }]);
    await store.deleteProject("gone");
    expect(store.projects).toEqual([]);
    expect(tabs.projectTabs).toEqual([]);
    expect(tabs.activeKey).toBe("home");
    expect(detail.isDisposed).toBe(true);
  });

  test("a failed delete keeps the project and its tab and rethrows", async () => {
    fetchMock.mockImplementation(async () => new Response(JSON.stringify({ error: "project is busy" }), { status: 409 }));
    const tabs = new WorkspaceTabsStore();
    tabs.openProject("busy", "Busy");
    const store = new ProjectsStore(tabs, t);
    store.replaceProjects([{ project_id: "busy", name: "Busy" }]);
    await expect(store.deleteProject("busy")).rejects.toThrow("project is busy");
    expect(store.projects).toHaveLength(1);
    expect(tabs.projectTabs).toHaveLength(1);
  });

  test("the list is sorted by modification, else creation, newest first", async () => {
    fetchMock.mockImplementation(
      async () =>
        new Response(
          JSON.stringify([
            { project_id: "a", name: "a", created_at: "2026-01-01", updated_at: "2026-01-02" },
            { project_id: "b", name: "b", created_at: "2026-01-03" },
            { project_id: "c", name: "c", created_at: "2025-01-01", updated_at: "2026-02-01" },
          ]),
        ),
    );
    const store = new ProjectsStore(new WorkspaceTabsStore(), t);
    await store.loadProjects();
    expect(store.projects.map((p) => p.project_id)).toEqual(["c", "b", "a"]);
  });
});

describe("resource cache", () => {
  const MiB = 1024 * 1024;
  test("least recently used entries go first; an entry over the budget is never stored", () => {
    const cache = new ByteBudgetCache<string>(32 * MiB);
    cache.set("/a", "a", 12 * MiB);
    cache.set("/b", "b", 12 * MiB);
    cache.get("/a");
    cache.set("/c", "c", 12 * MiB);
    expect([cache.get("/a"), cache.get("/b"), cache.get("/c")]).toEqual(["a", undefined, "c"]);
    cache.set("/big", "big", 40 * MiB);
    expect(cache.get("/big")).toBeUndefined();
    expect(cache.usedBytes).toBe(24 * MiB);
  });

  test("releasing a project removes only its entries", () => {
    const cache = new ByteBudgetCache<number>(100);
    cache.set("http://127.0.0.1:5100/api/projects/p%201/mesh?x=1", 1, 1);
    cache.set("/api/projects/p%2012/mesh", 2, 1);
    cache.set("/api/artifacts/p%201/", 3, 1);
    cache.releaseProject("p 1");
    expect(cache.size).toBe(2);
  });
});
