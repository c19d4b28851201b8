// What the derived-view and derived-value panels share: the job's
// derivation workspace as the panels read it, the failure box (the last
// good revision is kept), the stop button, the status text of a derivation
// state and the texts the dictionaries do not hold.
import { observer } from "mobx-react-lite";
import { useMemo } from "react";
import type { Json } from "../../authoring/commandEngine";
import { localText, type LocalTextName } from "../../i18n/localTexts";
import { useT } from "../../i18n/useT";
import { Button } from "../../kit/controls";
import { appStore } from "../../stores/appStore";
import type { DerivationWorkspace, WorkspaceModel } from "../../stores/derivationWorkspace";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";

type Translate = ReturnType<typeof useT>;

export type ResultTextKey = LocalTextName<"derivation">;

/** The panels' own texts in the interface language, placeholders "{name}" filled. */
export function useResultText(): (key: ResultTextKey, values?: Record<string, string | number>) => string {
  const language = appStore.ui.language;
  return useMemo(
    () => (key, values) => {
      let text = localText(language, "derivation", key);
      for (const [name, value] of Object.entries(values ?? {})) text = text.replaceAll(`{${name}}`, String(value));
      return text;
    },
    [language],
  );
}

/** The job's workspace and its model, read by the panels. */
export function useDerivation(store: ProjectDetailStore, jobId: string): { workspace: DerivationWorkspace; model: WorkspaceModel } {
  const workspace = store.resultAnalysis.forJob(jobId);
  return { workspace, model: workspace.model };
}

/**
 * The text of a failed derivation: the failure's message or reason code,
 * else the latest revision's error when it failed; known tool texts read
 * as the dictionary's.
 */
export function failureText(model: WorkspaceModel, t: Translate): string | null {
  const failure = model.diagnostics.failure as Json;
  const latest = model.published.latestRevision;
  const raw: string | null = failure ? (failure.message ?? failure.reasonCode ?? null) : latest?.state === "FAILED" ? (latest.error_message ?? latest.reason_code ?? null) : null;
  if (!raw) return null;
  const missing = "field array not found:";
  const at = raw.indexOf(missing);
  if (at >= 0) return `${t("projectDetail.properties.outputQuantity")} ${raw.slice(at + missing.length).trim()} ${t("projectDetail.properties.missing")}`;
  if (raw.includes("no convergence residual data found in solver logs")) return t("projectDetail.properties.noConvergenceData");
  if (raw.includes("postprocess command not configured")) return t("projectDetail.properties.postprocessCommandNotConfigured");
  return raw;
}

export const FailureBox = observer(function FailureBox({ model }: { model: WorkspaceModel }) {
  const t = useT();
  const text = failureText(model, t);
  if (!text) return null;
  return (
    <div className="rounded-kor border border-danger/40 bg-danger/10 px-3 py-2 text-xs text-danger" role="alert" data-testid="derivation-failure">
      <div>{text}</div>
      {model.published.activeRevision && <div className="mt-1 text-ink-dim">{t("projectDetail.properties.derivedViewLastGoodPreserved")}</div>}
    </div>
  );
});

export function StopButton({ workspace, model }: { workspace: DerivationWorkspace; model: WorkspaceModel }) {
  const t = useT();
  if (!model.execution.canCancel) return null;
  return (
    <Button size="sm" variant="secondary" icon="stop_circle" data-testid="derivation-stop" onClick={() => void workspace.perform({ type: "derivation.cancel" })}>
      {t("projectDetail.properties.cancelDerivedViewGeneration")}
    </Button>
  );
}

/** The status text of a derivation state. */
export function derivationStatusText(state: string | null | undefined, t: Translate): string {
  switch (state) {
    case "available":
      return t("projectDetail.tree.status.postprocessAvailable");
    case "failed":
      return t("projectDetail.tree.status.postprocessFailed");
    case "missing":
      return t("projectDetail.properties.missing");
    case "partial":
      return t("projectDetail.properties.partialAvailable");
    case "no_data":
      return t("projectDetail.footer.noData");
    case "not_started":
    case null:
    case undefined:
    case "":
      return t("projectDetail.tree.status.postprocessNotStarted");
    default:
      return state;
  }
}

/** The local form of a time text, or the text itself when it is no valid date. */
export function localTime(text: unknown): string {
  if (typeof text !== "string" || !text) return "";
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleString();
}
