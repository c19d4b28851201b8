// The application frame: title bar, the simple header off the product pages,
// and the routed views.
import { observer } from "mobx-react-lite";
import { lazy, Suspense, useEffect } from "react";
import { Link, Navigate, Route, Routes, useLocation } from "react-router";
import { inShell } from "../bootstrap/shell";
import { useT } from "../i18n/useT";
import { cx } from "../kit/controls";
import { appStore } from "../stores/appStore";
import { ProjectDetailPage } from "./ProjectDetailPage";
import { ProjectsHome } from "./ProjectsHome";
import { SettingsPage } from "./SettingsPages";
import { TitleBar } from "./TitleBar";
import { UpdateBanner } from "./UpdateBanner";
import { MissingToolsBar } from "./MissingToolsBar";
import { GuidedTour } from "./startup/GuidedTour";
import { StartupSplash } from "./startup/StartupSplash";

// The case library loads with its first visit.
const CasesPage = lazy(() => import("./CasesPage").then((m) => ({ default: m.CasesPage })));

const SETTINGS_PAGES = ["general", "appearance", "paths", "storage", "ai", "about"];

const SimpleHeader = observer(function SimpleHeader() {
  const t = useT();
  const healthy = appStore.ui.healthy;
  return (
    <div className="flex h-10 shrink-0 items-center gap-4 border-b border-line bg-surface px-4 text-sm">
      <Link to="/projects" className="text-ink-dim hover:text-ink">
        {t("app.nav.projects")}
      </Link>
      <Link to="/settings" className="text-ink-dim hover:text-ink">
        {t("app.nav.settings")}
      </Link>
      <span className={cx("ml-auto", healthy ? "text-success" : "text-danger")}>{t(healthy ? "app.health.ok" : "app.health.bad")}</span>
    </div>
  );
});

/** Starts the application's services once the frame is mounted. */
function useApplicationStart(): void {
  useEffect(() => {
    const stop = appStore.ui.startHealthMonitoring();
    const updates = new AbortController();
    void appStore.ui.checkForUpdates(updates.signal);
    void appStore.ai.loadConfig();
    void appStore.ai.loadSession();
    let live = true;
    void appStore.ui.loadUserPreferences().then(async () => {
      if (!live) return;
      await appStore.tour.load();
      // Completion is remembered by the shell only: outside it the tour starts from the help button.
      if (live && inShell() && !appStore.tour.completed) appStore.tour.start("list");
    });
    return () => {
      live = false;
      updates.abort();
      stop();
    };
  }, []);
}

export const App = observer(function App() {
  const location = useLocation();
  const path = location.pathname;
  useApplicationStart();

  useEffect(() => {
    appStore.tabs.syncLocation(path);
  }, [path]);

  const productPage = path.startsWith("/projects") || path.startsWith("/settings") || path === "/cases";
  // Until the stored language is in place (its texts loaded) only the splash shows: no view shows
  // a text, or makes one for a store, in the default language first.
  return (
    <div className="flex h-full flex-col bg-canvas text-ink" data-testid="app-frame">
      {appStore.ui.preferencesLoaded && (
        <>
          <TitleBar />
          <UpdateBanner />
          <MissingToolsBar />
          {!productPage && <SimpleHeader />}
          <div className="flex min-h-0 flex-1 flex-col">
            <Routes>
              <Route path="/" element={<Navigate to="/projects" replace />} />
              <Route path="/projects" element={<ProjectsHome />} />
              <Route path="/projects/:projectId" element={<ProjectDetailPage />} />
              <Route
                path="/cases"
                element={
                  <Suspense fallback={null}>
                    <CasesPage />
                  </Suspense>
                }
              />
              <Route path="/settings" element={<Navigate to="/settings/general" replace />} />
              {SETTINGS_PAGES.map((page) => (
                <Route key={page} path={`/settings/${page}`} element={<SettingsPage pageName={page} />} />
              ))}
              <Route path="*" element={<Navigate to="/projects" replace />} />
            </Routes>
          </div>
          <GuidedTour />
        </>
      )}
      <StartupSplash />
    </div>
  );
});
