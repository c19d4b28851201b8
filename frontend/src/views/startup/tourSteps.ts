// The guided tour's step lists, the page a route belongs to, and the theme
// read from the root element's tokens.
import type { TourPage } from "../../stores/tourStore";

export interface TourStep {
  target: string;
  titleKey: string;
  contentKey: string;
  placement: "auto" | "center";
}

export const LIST_TOUR: readonly TourStep[] = [
  { target: "body", titleKey: "tour.step.welcome.title", contentKey: "tour.step.welcome.content", placement: "center" },
  { target: '[data-tour="create-project"]', titleKey: "tour.step.create.title", contentKey: "tour.step.create.content", placement: "auto" },
  { target: '[data-tour="project-list"]', titleKey: "tour.step.projectList.title", contentKey: "tour.step.projectList.content", placement: "auto" },
];

export const DETAIL_TOUR: readonly TourStep[] = [
  { target: '[data-tour="workflow-sidebar"]', titleKey: "tour.step.workflow.title", contentKey: "tour.step.workflow.content", placement: "auto" },
  { target: '[data-tour="viewer"]', titleKey: "tour.step.viewer.title", contentKey: "tour.step.viewer.content", placement: "center" },
  { target: '[data-tour="properties-panel"]', titleKey: "tour.step.properties.title", contentKey: "tour.step.properties.content", placement: "auto" },
  { target: '[data-tour="run-button"]', titleKey: "tour.step.run.title", contentKey: "tour.step.run.content", placement: "auto" },
];

export const stepsOf = (page: TourPage | null | undefined): readonly TourStep[] => (page === "detail" ? DETAIL_TOUR : LIST_TOUR);

/** "detail" on "/projects/" and one segment, else "list". */
export const pageOfPath = (path: string): TourPage => (/^\/projects\/[^/]+$/.test(path) ? "detail" : "list");

/** Target look-ups: every 200 ms, 60 looks (12 s) before the tour ends. */
export const TARGET_POLL_MS = 200;
export const TARGET_POLL_LIMIT = 60;

export interface TourTheme {
  surface: string;
  ink: string;
  inkDim: string;
  line: string;
  primary: string;
}

export function readTourTheme(root: Element = document.documentElement): TourTheme {
  const style = getComputedStyle(root);
  const token = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    surface: token("--kor-surface", "#ffffff"),
    ink: token("--kor-ink", "#0f172a"),
    inkDim: token("--kor-ink-dim", "#475569"),
    line: token("--kor-line", "#e2e8f0"),
    primary: `rgb(${token("--kor-primary-rgb", "0 115 165")})`,
  };
}
