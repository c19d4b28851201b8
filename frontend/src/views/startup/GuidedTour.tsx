// The guided tour's controller: drives the overlay from the tour state, makes
// the page follow the route, holds a step back until its element exists, and
// hands over from the projects list to the first project's detail tour.
// Nothing is loaded or asked while the tour is closed.
import { observer } from "mobx-react-lite";
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { listProjects } from "../../api/routes";
import { useT } from "../../i18n/useT";
import { appStore } from "../../stores/appStore";
import type { OverlayEvent, OverlayStep } from "./TourOverlay";
import { pageOfPath, readTourTheme, stepsOf, TARGET_POLL_LIMIT, TARGET_POLL_MS, type TourTheme } from "./tourSteps";

const TourOverlay = lazy(() => import("./TourOverlay"));

export const GuidedTour = observer(function GuidedTour() {
  const tour = appStore.tour;
  const t = useT();
  const location = useLocation();
  const navigate = useNavigate();
  const [running, setRunning] = useState(false);
  const [theme, setTheme] = useState<TourTheme | null>(null);
  const handingOver = useRef(false);
  const open = tour.open;
  const page = tour.page;
  const stepIndex = tour.stepIndex;
  const steps = stepsOf(page);

  // The page follows the route while the tour is open.
  useEffect(() => {
    if (open) tour.setPage(pageOfPath(location.pathname));
  }, [open, location.pathname, tour]);

  // The theme is read from the root's tokens whenever the user's theme changes.
  const themeKey = `${appStore.ui.theme}/${appStore.ui.palette}`;
  useEffect(() => {
    if (open) setTheme(readTourTheme());
  }, [open, themeKey]);

  // Run gate: a step shows once its element exists; 60 looks without it complete the tour.
  useEffect(() => {
    if (!open) return;
    const step = steps[stepIndex];
    const present = () => !step || step.target === "body" || document.querySelector(step.target) !== null;
    if (present()) {
      setRunning(true);
      return;
    }
    setRunning(false);
    let looks = 0;
    const timer = setInterval(() => {
      if (present()) {
        clearInterval(timer);
        setRunning(true);
      } else if (++looks >= TARGET_POLL_LIMIT) {
        clearInterval(timer);
        void tour.markCompleted();
      }
    }, TARGET_POLL_MS);
    return () => clearInterval(timer);
  }, [open, page, stepIndex, steps, tour]);

  const handOver = useCallback(async () => {
    if (handingOver.current) return;
    handingOver.current = true;
    setRunning(false);
    try {
      const projects = await listProjects();
      const first = projects[0]?.project_id;
      if (!first) await tour.markCompleted();
      else navigate(`/projects/${first}`);
    } catch {
      await tour.markCompleted();
    } finally {
      handingOver.current = false;
    }
  }, [navigate, tour]);

  const onEvent = useCallback(
    (event: OverlayEvent) => {
      if (!tour.open) return;
      const last = tour.stepIndex >= stepsOf(tour.page).length - 1;
      if (event.type === "step:after") {
        if (event.action === "skip") return void tour.markCompleted();
        if (event.action === "prev") return tour.setStep(Math.max(0, tour.stepIndex - 1));
        if (!last) return tour.setStep(tour.stepIndex + 1);
        if (tour.page === "detail") return void tour.markCompleted();
        return void handOver();
      }
      if (event.status === "skipped") return void tour.markCompleted();
      if (event.status === "finished") {
        if (tour.page === "detail") return void tour.markCompleted();
        if (!handingOver.current) void handOver();
      }
    },
    [handOver, tour],
  );

  const overlaySteps = useMemo<OverlayStep[]>(
    () => steps.map((s) => ({ target: s.target, title: t(s.titleKey), content: t(s.contentKey), placement: s.placement })),
    [steps, t],
  );
  if (!open || !theme) return null;
  return (
    <Suspense fallback={null}>
      <TourOverlay
        steps={overlaySteps}
        stepIndex={Math.min(stepIndex, overlaySteps.length - 1)}
        run={running}
        theme={theme}
        locale={{ back: t("tour.locale.back"), close: t("tour.locale.close"), skip: t("tour.locale.skip"), last: t("tour.locale.last"), next: t("tour.locale.next") }}
        onEvent={onEvent}
      />
    </Suspense>
  );
});
