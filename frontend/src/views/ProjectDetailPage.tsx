// The project page behind a tab: owns the set-up of the tab's workspace store
// (initialisation, leave guard, saves at unload) and shows the loading overlay
// until the workspace is assembled.
import { observer } from "mobx-react-lite";
import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { useParams } from "react-router";
import { localText, type LocalTextName } from "../i18n/localTexts";
import { useT } from "../i18n/useT";
import { Button, ProgressBar, Spinner } from "../kit/controls";
import { appStore } from "../stores/appStore";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import { ProjectDetailProvider } from "./projectDetailContext";
import { JobRefreshBanner } from "./project/JobRefreshBanner";
import { PreflightDialog } from "./project/PreflightDialog";
import { ProjectViewportFrame } from "./project/ProjectViewportFrame";
import { RunBar } from "./project/RunBar";
import { SidebarDialogs } from "./project/SimulationDialogs";
import { WorkflowSidebar, type SidebarDialog } from "./project/WorkflowSidebar";
import { WorkspaceViewportHost } from "./project/WorkspaceViewportHost";
import { StatusFooter } from "./StatusFooter";
import { useAiProjectContext } from "./project/useAiProjectContext";

export { ProjectDetailProvider, useProjectDetailStore } from "./projectDetailContext";

// The assistant panel and its Markdown renderer load with its first opening.
const AiPanel = lazy(() => import("./ai/AiPanel").then((m) => ({ default: m.AiPanel })));

// The entry transition of a project opened from its card loads with the first such opening.
const ProjectEntryTransition = lazy(() => import("./project/ProjectEntryTransition").then((m) => ({ default: m.ProjectEntryTransition })));

/** The loading figure: the tag, the texts, and the error with a retry. */
const LoadingFigure = observer(function LoadingFigure({ store }: { store: ProjectDetailStore }) {
  const text = (name: LocalTextName<"projectLoading">) => localText(appStore.ui.language, "projectLoading", name);
  const error = store.record.workspaceInitializationError;
  const name = (store.record.project?.name as string | undefined) ?? "";
  return (
    <div data-testid="project-loading-overlay" data-state={error ? "failed" : "loading"}>
      <div className="flex w-[420px] max-w-[90vw] flex-col items-center gap-3 text-center">
        <div className="text-xs font-semibold tracking-widest text-ink-dim" data-testid="project-overlay-tag">
          {`${text("tag")} / ${store.projectId.slice(0, 8).toUpperCase()}`}
        </div>
        {name && <div className="text-base font-semibold text-ink">{name}</div>}
        <div className="text-lg font-semibold text-ink">{error ? text("failure") : text("title")}</div>
        <div className={error ? "break-words text-sm text-danger" : "text-sm text-ink-dim"} data-testid="project-overlay-detail">
          {error ?? text("subtitle")}
        </div>
        {error ? (
          <Button variant="primary" icon="refresh" data-testid="project-overlay-retry" onClick={() => void store.initializeWorkspace().catch(() => {})}>
            {text("retry")}
          </Button>
        ) : (
          <div className="w-full">
            <ProgressBar label={text("title")} />
          </div>
        )}
      </div>
    </div>
  );
});

/**
 * The loading overlay, while the workspace is not ready or, for a project
 * opened from its card, until the entry transition is complete.
 */
const LoadingOverlay = observer(function LoadingOverlay({ store }: { store: ProjectDetailStore }) {
  const tabs = appStore.tabs;
  // The record names this project only when it was opened from its card.
  const [entry] = useState(() => (tabs.openTransition.active?.projectId === store.projectId ? tabs.openTransition.active : null));
  const [complete, setComplete] = useState(!entry);
  const onComplete = useCallback(() => setComplete(true), []);
  if (entry && !complete) {
    const fallback = !store.record.workspaceReady && <div className="absolute inset-0 z-20 bg-canvas" />;
    return (
      <Suspense fallback={fallback}>
        <ProjectEntryTransition entry={entry} ready={store.record.workspaceReady} finish={tabs.openTransition.finish} onComplete={onComplete}>
          <LoadingFigure store={store} />
        </ProjectEntryTransition>
      </Suspense>
    );
  }
  if (store.record.workspaceReady) return null;
  return (
    <div className="absolute inset-0 z-20 flex items-center justify-center bg-canvas">
      <LoadingFigure store={store} />
    </div>
  );
});

/**
 * The page once the workspace is assembled: the workflow sidebar, the
 * viewport frame (the viewport area behind the properties panel) with the run
 * bar, and the dialogs.
 */
const WorkspaceBody = observer(function WorkspaceBody() {
  const [dialog, setDialog] = useState<SidebarDialog | null>(null);
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="project-workspace">
      <JobRefreshBanner />
      <div className="flex min-h-0 flex-1">
        <WorkflowSidebar onDialog={setDialog} />
        <main className="flex min-w-0 flex-1 flex-col">
          <ProjectViewportFrame>
            <WorkspaceViewportHost />
          </ProjectViewportFrame>
          <RunBar />
        </main>
      </div>
      <PreflightDialog />
      <SidebarDialogs dialog={dialog} onClose={() => setDialog(null)} />
    </div>
  );
});

export const ProjectDetailPage = observer(function ProjectDetailPage() {
  const t = useT();
  const { projectId = "" } = useParams();
  // One workspace store per open project tab, created on its first visit;
  // none for a tab that is gone (closed, or its project deleted).
  const tab = appStore.tabs.projectTabs.find((t) => t.projectId === projectId);
  const store = tab ? appStore.tabs.getProjectStore(projectId) : null;
  useAiProjectContext(store, projectId);

  useEffect(() => {
    if (!store) return;
    const flush = () => store.authoring.flushSaveParamsSync();
    window.addEventListener("beforeunload", flush);
    // The tab takes the project's name once its record is read, also when
    // the workspace itself then fails to load (a tab opened by its address
    // or restored from the settings has only a placeholder title).
    const showName = (loaded: boolean) => () => {
      const name = store.record.project?.name;
      if (store.isDisposed) return;
      if (typeof name === "string" && name) appStore.tabs.setProjectTitle(projectId, name);
      else if (loaded) appStore.tabs.setProjectTitle(projectId, projectId);
    };
    void store.initializeWorkspace(projectId).then(showName(true), showName(false));
    const release = appStore.tabs.registerLeaveGuard(projectId, () => store.prepareWorkspaceLeave());
    return () => {
      window.removeEventListener("beforeunload", flush);
      flush();
      release();
    };
  }, [store, projectId]);

  if (!store) {
    return (
      <div className="flex flex-1 items-center justify-center" data-testid="project-page">
        <Spinner size={24} label={t("common.loading")} />
      </div>
    );
  }
  return (
    <ProjectDetailProvider value={store}>
      <div className="flex min-h-0 flex-1 flex-col" data-testid="project-page">
        <div className="relative flex min-h-0 flex-1">
          {store.record.workspaceReady && <WorkspaceBody />}
          <LoadingOverlay key={projectId} store={store} />
        </div>
        <StatusFooter />
        {appStore.ai.open && (
          <Suspense fallback={null}>
            <AiPanel />
          </Suspense>
        )}
      </div>
    </ProjectDetailProvider>
  );
});
