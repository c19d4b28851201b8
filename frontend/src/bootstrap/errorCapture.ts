// Client error reports to the backend, the action trail of recent clicks and
// the global error listeners.
import { apiBase, timedFetch } from "../api/client";

export interface TrailEntry {
  at: string;
  target: string;
}

export interface ClientErrorReport {
  message: string;
  stack?: string;
  component?: string;
  component_stack?: string;
  url?: string;
}

export const TRAIL_LIMIT = 20;
/** Browsers refuse keep-alive bodies over 64 KiB; reports stay below this. */
export const REPORT_BYTE_LIMIT = 60 * 1024;
const TRUNCATED = "...(truncated)";

const trail: TrailEntry[] = [];

export function actionTrail(): TrailEntry[] {
  return trail.map((e) => ({ ...e }));
}

export function recordAction(target: string): void {
  trail.push({ at: new Date().toISOString(), target });
  if (trail.length > TRAIL_LIMIT) trail.shift();
}

const byteLength = (text: string) => new TextEncoder().encode(text).length;

/** Cuts the longer of stack and component stack until the report fits. */
function fitReport(report: Record<string, unknown>): Record<string, unknown> {
  const out = { ...report };
  for (let guard = 0; guard < 64; guard++) {
    const size = byteLength(JSON.stringify(out));
    if (size <= REPORT_BYTE_LIMIT) break;
    const field = String(out.stack ?? "").length >= String(out.component_stack ?? "").length ? "stack" : "component_stack";
    const text = String(out[field] ?? "");
    if (!text) break;
    const keep = Math.max(0, text.length - (size - REPORT_BYTE_LIMIT) - TRUNCATED.length - 16);
    out[field] = keep > 0 ? text.slice(0, keep) + TRUNCATED : TRUNCATED;
  }
  return out;
}

/** Completes, sends (keep-alive, 5 s) and returns the pretty JSON of the report. */
export function reportClientError(report: ClientErrorReport): string {
  const full = fitReport({
    message: report.message,
    ...(report.stack ? { stack: report.stack } : {}),
    component: report.component,
    component_stack: report.component_stack,
    url: report.url ?? (typeof location !== "undefined" ? location.pathname : ""),
    occurred_at: new Date().toISOString(),
    user_agent: typeof navigator !== "undefined" ? navigator.userAgent : "",
    actions: actionTrail(),
  });
  const body = JSON.stringify(full);
  timedFetch(`${apiBase()}/client-errors`, {
    method: "POST",
    body,
    headers: { "Content-Type": "application/json" },
    keepalive: true,
    timeout: 5_000,
  }).catch(() => {});
  return JSON.stringify(full, null, 2);
}

function labelOf(el: Element): string {
  return (
    el.getAttribute("aria-label") ||
    el.getAttribute("title") ||
    el.getAttribute("data-testid") ||
    el.textContent?.trim() ||
    ""
  );
}

/** The trail text of a clicked element, or null when it is not a control. */
export function clickTarget(start: EventTarget | null): string | null {
  const el = start instanceof Element ? start.closest('button, a, [role="button"], [role="treeitem"]') : null;
  if (!el) return null;
  return `${el.tagName.toLowerCase()}: ${labelOf(el).slice(0, 120)}`;
}

export function installGlobalErrorCapture(): () => void {
  const onError = (event: ErrorEvent) => {
    reportClientError({
      message: event.message || "Unknown window error",
      stack: event.error instanceof Error ? event.error.stack : undefined,
      component: "window.error",
      component_stack: `${event.filename ?? ""}:${event.lineno ?? ""}:${event.colno ?? ""}`,
    });
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    const reason = event.reason;
    reportClientError({
      message: reason instanceof Error ? reason.message : String(reason),
      stack: reason instanceof Error ? reason.stack : undefined,
      component: "unhandledrejection",
    });
  };
  const onClick = (event: MouseEvent) => {
    const target = clickTarget(event.target);
    if (target !== null) recordAction(target);
  };
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  document.addEventListener("click", onClick, true);
  return () => {
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
    document.removeEventListener("click", onClick, true);
    trail.length = 0;
  };
}
