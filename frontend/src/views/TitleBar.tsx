// The window's title bar: shortcuts, project tabs, drag area, window buttons.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import {
  closeWindow,
  setShellLeavePath,
  minimizeWindow,
  startWindowDrag,
  toggleMaximizeWindow,
  watchWindowState,
  type WindowState,
} from "../bootstrap/shell";
import { useT } from "../i18n/useT";
import { cx, Icon } from "../kit/controls";
import { appStore } from "../stores/appStore";
import { HOME_KEY, type ProjectTab } from "../stores/workspaceTabsStore";
import { frameText, idSuffix } from "./frameTexts";
import { RenameDialog } from "./ProjectDialogs";

export const TitleBar = observer(function TitleBar() {
  const t = useT();
  const { tabs, ui } = appStore;
  const language = ui.language;
  const navigate = useNavigate();
  const location = useLocation();
  const [win, setWin] = useState<WindowState>({ focused: true, maximized: false });
  const [renaming, setRenaming] = useState<ProjectTab | null>(null);

  useEffect(() => watchWindowState(setWin), []);

  const goHome = async (path: "/projects" | "/cases") => {
    if (!(await tabs.prepareActiveLeave(HOME_KEY))) return;
    tabs.activate(HOME_KEY);
    navigate(path);
  };

  const openTab = async (tab: ProjectTab) => {
    const path = tabs.pathFor(tab.key);
    if (tabs.activeKey === tab.key) {
      if (location.pathname + location.search !== path) navigate(path);
      return;
    }
    if (!(await tabs.prepareActiveLeave(tab.key))) return;
    tabs.activate(tab.key);
    navigate(path);
  };

  const closeTab = async (tab: ProjectTab) => {
    const wasActive = tabs.activeKey === tab.key;
    if (wasActive && !(await tabs.prepareActiveLeave(HOME_KEY))) return;
    const next = tabs.close(tab.key);
    if (wasActive) navigate(tabs.pathFor(next));
  };

  const onCloseWindow = async () => {
    if (await tabs.prepareActiveLeave(HOME_KEY)) void closeWindow();
  };

  // A close request from the window manager runs the same leave path.
  useEffect(() => {
    setShellLeavePath(() => tabs.prepareActiveLeave(HOME_KEY));
    return () => setShellLeavePath(null);
  }, [tabs]);

  // Ctrl+Tab / Ctrl+Shift+Tab cycle tabs, Ctrl+W closes the active one.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (renaming || event.altKey || event.metaKey || !event.ctrlKey) return;
      const key = event.key.toLowerCase();
      if (key === "tab") {
        event.preventDefault();
        const list = tabs.tabs;
        if (list.length < 2) return;
        const at = list.findIndex((tab) => tab.key === tabs.activeKey);
        const next = list[(at + (event.shiftKey ? -1 : 1) + list.length) % list.length];
        if (next.kind === "home") void goHome("/projects");
        else void openTab(next);
      } else if (key === "w") {
        event.preventDefault();
        const active = tabs.activeTab;
        if (active.kind === "project") void closeTab(active);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const projectTabs = tabs.projectTabs;
  const titleCount = new Map<string, number>();
  for (const tab of projectTabs) titleCount.set(tab.title, (titleCount.get(tab.title) ?? 0) + 1);
  const path = location.pathname;

  return (
    <header
      aria-label={t("app.shell.workspaceTabs")}
      className={cx("flex h-[42px] shrink-0 select-none items-stretch border-b border-line bg-surface", !win.focused && "opacity-80")}
      data-testid="title-bar"
    >
      <div role="group" aria-label={t("app.shell.workspaceShortcuts")} className="flex items-center gap-0.5 px-1.5">
        {(
          [
            ["/projects", "home", frameText(language, "projects")],
            ["/cases", "travel_explore", frameText(language, "cases")],
          ] as const
        ).map(([target, icon, label]) => (
          <button
            key={target}
            type="button"
            aria-label={label}
            title={label}
            aria-current={(target === "/projects" ? path === "/projects" : path === "/cases") ? "page" : undefined}
            onClick={() => void goHome(target)}
            className={cx(
              "kor-focus-ring flex h-8 w-8 items-center justify-center rounded-kor text-ink-dim hover:bg-raised hover:text-ink",
              (target === "/projects" ? path === "/projects" : path === "/cases") && "bg-primary/15 text-primary",
            )}
          >
            <Icon name={icon} />
          </button>
        ))}
      </div>
      <div className="kor-scrollbar flex min-w-0 items-stretch overflow-x-auto" role="tablist">
        {projectTabs.map((tab) => {
          const active = tabs.activeKey === tab.key;
          const twin = (titleCount.get(tab.title) ?? 0) > 1;
          return (
            <div
              key={tab.key}
              role="tab"
              aria-selected={active}
              data-testid="project-tab"
              title={twin ? `${tab.title} · ${tab.projectId}` : tab.title}
              onClick={() => void openTab(tab)}
              onDoubleClick={() => setRenaming(tab)}
              className={cx(
                "group relative flex w-[132px] min-w-[132px] max-w-[260px] shrink-0 cursor-default items-center gap-1.5 border-r border-line px-2.5 text-sm sm:w-auto",
                active ? "bg-canvas text-ink" : "text-ink-dim hover:bg-raised",
              )}
            >
              {active && <span className="absolute inset-x-0 top-0 h-[3px] bg-primary" />}
              <Icon name="deployed_code" className="!text-[16px]" />
              <span className="truncate">{tab.title}</span>
              {twin && <span className="kor-mono-num shrink-0 text-xs text-ink-faint">#{idSuffix(tab.projectId)}</span>}
              <button
                type="button"
                aria-label={frameText(language, "rename")}
                title={frameText(language, "rename")}
                onClick={(e) => {
                  e.stopPropagation();
                  setRenaming(tab);
                }}
                className="invisible ml-auto flex h-5 w-5 shrink-0 items-center justify-center rounded text-ink-faint hover:bg-line hover:text-ink group-hover:visible"
              >
                <Icon name="edit" className="!text-[14px]" />
              </button>
              <button
                type="button"
                aria-label={frameText(language, "closeTab")}
                title={frameText(language, "closeTab")}
                disabled={tabs.transitionPending}
                onClick={(e) => {
                  e.stopPropagation();
                  void closeTab(tab);
                }}
                className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-ink-faint hover:bg-line hover:text-ink disabled:opacity-40"
              >
                <Icon name="close" className="!text-[14px]" />
              </button>
            </div>
          );
        })}
      </div>
      {tabs.transitionError && (
        <div role="alert" title={tabs.transitionError} className="my-2 ml-2 flex max-w-xs items-center gap-1 truncate rounded-full bg-danger/15 px-2 text-xs text-danger">
          <Icon name="error" className="!text-[14px]" />
          <span className="truncate">
            {frameText(language, "switchFailed")}
            {tabs.transitionError}
          </span>
        </div>
      )}
      <div
        className="min-w-[44px] flex-1"
        data-testid="drag-area"
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          if (e.detail >= 2) void toggleMaximizeWindow();
          else void startWindowDrag();
        }}
      />
      {ui.desktopEnv === "dev" && path !== "/cases" && (
        <span title={t("app.shell.devVersion")} className="my-auto mr-2 rounded bg-warning/20 px-1.5 py-0.5 font-mono text-[10px] font-bold text-warning">
          DEV
        </span>
      )}
      <div role="group" aria-label={t("app.shell.windowControls")} className="flex items-stretch">
        <button type="button" aria-label={frameText(language, "minimize")} title={frameText(language, "minimize")} onClick={() => void minimizeWindow()} className="flex w-11 items-center justify-center text-ink-dim hover:bg-raised">
          <Icon name="remove" className="!text-[18px]" />
        </button>
        <button
          type="button"
          aria-label={frameText(language, win.maximized ? "restore" : "maximize")}
          title={frameText(language, win.maximized ? "restore" : "maximize")}
          onClick={() => void toggleMaximizeWindow()}
          className="flex w-11 items-center justify-center text-ink-dim hover:bg-raised"
        >
          <Icon name={win.maximized ? "filter_none" : "crop_square"} className="!text-[16px]" />
        </button>
        <button type="button" aria-label={frameText(language, "closeWindow")} title={frameText(language, "closeWindow")} onClick={() => void onCloseWindow()} className="flex w-11 items-center justify-center text-ink-dim hover:bg-[#c42b1c] hover:text-white">
          <Icon name="close" className="!text-[18px]" />
        </button>
      </div>
      <RenameDialog
        open={renaming !== null}
        initialName={renaming?.title ?? ""}
        onClose={() => setRenaming(null)}
        onSubmit={async (name) => {
          if (renaming) await tabs.renameProject(renaming.projectId, name);
        }}
      />
    </header>
  );
});
