// The preflight check: the document's errors, then its warnings, grouped by
// workflow step; an issue leads to its step and path.
import { observer } from "mobx-react-lite";
import { WORKFLOW_STEPS } from "../../authoring/workflow";
import type { AuthoringDiagnostic } from "../../authoring/authoringChecks";
import { checkText } from "../../authoring/checkTexts";
import { useT } from "../../i18n/useT";
import { appStore } from "../../stores/appStore";
import { Button } from "../../kit/controls";
import { Modal } from "../../kit/Modal";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { diagnosticStep } from "./treeRows";

const stepOrder = (path: string) => WORKFLOW_STEPS.findIndex((s) => s.id === diagnosticStep(path));

/** Issues of one severity, grouped by step in step order. */
export function groupByStep(issues: AuthoringDiagnostic[]): { stepId: string; issues: AuthoringDiagnostic[] }[] {
  const groups = new Map<string, AuthoringDiagnostic[]>();
  for (const issue of [...issues].sort((a, b) => stepOrder(a.path) - stepOrder(b.path))) {
    const step = diagnosticStep(issue.path);
    groups.set(step, [...(groups.get(step) ?? []), issue]);
  }
  return [...groups].map(([stepId, list]) => ({ stepId, issues: list }));
}

function goTo(store: ProjectDetailStore, issue: AuthoringDiagnostic): void {
  store.record.closeValidationCheck();
  store.selectWorkflowStep(diagnosticStep(issue.path));
  store.focusAuthoringIssue(issue.path);
}

export const PreflightDialog = observer(function PreflightDialog() {
  const store = useProjectDetailStore();
  const t = useT();
  if (!store.validationCheckOpen) return null;
  const issues = store.authoring.validateParams();
  const errors = issues.filter((i) => i.severity === "error");
  const warnings = issues.filter((i) => i.severity === "warning");
  const stepLabel = (id: string) => t(WORKFLOW_STEPS.find((s) => s.id === id)?.labelKey ?? id);
  const blocked = errors.length > 0;
  const disabled = store.record.simulationSwitching || store.jobs.submittingRun || (!blocked && !store.calculationMeshReady);
  const act = () => {
    if (blocked) return goTo(store, groupByStep(errors)[0].issues[0]);
    store.record.closeValidationCheck();
    store.beginCalculation();
  };
  const section = (list: AuthoringDiagnostic[], tone: string, heading: string) =>
    list.length > 0 && (
      <div className="flex flex-col gap-2">
        <div className={`text-sm font-semibold ${tone}`}>{`${heading} (${list.length})`}</div>
        {groupByStep(list).map((group) => (
          <div key={group.stepId} className="flex flex-col gap-1">
            {group.issues.map((issue, i) => (
              <button key={`${issue.path}-${i}`} type="button" className="rounded-kor border border-line p-2 text-left hover:bg-raised" onClick={() => goTo(store, issue)}>
                <div className="text-xs text-ink-faint">{stepLabel(group.stepId)}</div>
                <div className="text-sm text-ink">{issue.message ? checkText(issue.message, appStore.ui.language) : issue.path}</div>
                <details className="text-xs text-ink-dim" onClick={(e) => e.stopPropagation()}>
                  <summary>{t("repair.details")}</summary>
                  <code>{issue.path}</code>
                </details>
              </button>
            ))}
          </div>
        ))}
      </div>
    );
  return (
    <Modal
      open
      onClose={() => store.record.closeValidationCheck()}
      title={t("repair.check")}
      description={t(blocked ? "repair.blocked" : "repair.ready")}
      footer={
        <>
          <Button onClick={() => store.record.closeValidationCheck()}>{t("common.close")}</Button>
          <Button variant="primary" disabled={disabled} onClick={act}>
            {t(blocked ? "repair.first" : "projectDetail.workspace.addCalculation")}
          </Button>
        </>
      }
    >
      <div className="flex max-h-[50vh] flex-col gap-4 overflow-y-auto">
        {section(errors, "text-danger", t("repair.blockers", { count: errors.length }))}
        {section(warnings, "text-warning", t("repair.warnings", { count: warnings.length }))}
      </div>
    </Modal>
  );
});
