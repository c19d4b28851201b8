// The run bar under the viewport: the calculation mesh, the run button with
// the active job's progress, and the "More tools" menu (test VTK file, tour).
import { observer } from "mobx-react-lite";
import { useState } from "react";
import { inShell, openDialog } from "../../bootstrap/shell";
import { isActiveJobStatus } from "../../authoring/workflow";
import { useT } from "../../i18n/useT";
import { Button, IconButton, ProgressBar } from "../../kit/controls";
import { appStore } from "../../stores/appStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { testVtkPathProblem } from "./treeRows";

const VTK_FILTER = [{ name: "VTK", extensions: ["vtk", "vtu", "vtp"] }];

export const RunBar = observer(function RunBar() {
  const store = useProjectDetailStore();
  const t = useT();
  const [menuOpen, setMenuOpen] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);
  const mesh = store.mesh.projectAssets?.mesh;
  const generation = (mesh?.generations ?? []).find((g: any) => g?.id === mesh?.active) as any;
  const meshName = generation?.name || mesh?.active || null;
  const activeJob = store.jobs.jobs.find((job) => isActiveJobStatus(job?.status));
  const hasErrors = store.authoring.validateParams().some((issue) => issue.severity === "error");
  const disabled = !store.calculationMeshReady || !store.record.activeSimulationId || store.record.simulationSwitching || store.jobs.submittingRun;

  const run = () => {
    if (hasErrors) store.openValidationCheck();
    else if (store.record.calculationFormOpen) store.selectWorkflowStep("run-results");
    else store.beginCalculation();
  };

  const testVtk = async () => {
    setMenuOpen(false);
    if (!inShell()) return setAlert(t("projectDetail.header.testVtkDesktopOnly"));
    let path: string | null;
    try {
      path = await openDialog(VTK_FILTER);
    } catch {
      return setAlert(t("projectDetail.header.testVtkPickerFailed"));
    }
    if (!path) return store.setTestVtkPath("");
    const problem = testVtkPathProblem(path);
    if (problem) return setAlert(t(problem));
    setAlert(null);
    store.setTestVtkPath(path);
  };

  return (
    <div className="flex h-12 shrink-0 items-center gap-3 border-t border-line bg-surface px-3" data-testid="run-bar">
      <div className="flex min-w-0 items-center gap-2 text-sm">
        <span className="text-ink-dim">{t("projectDetail.workspace.calculationMesh")}:</span>
        <span className="truncate text-ink" data-testid="run-bar-mesh">
          {meshName ?? t("projectDetail.workspace.noMesh")}
        </span>
        <Button size="sm" variant="ghost" onClick={() => store.selectWorkflowStep("mesh")}>
          {t(meshName ? "projectDetail.workspace.changeMesh" : "projectDetail.workspace.selectMesh")}
        </Button>
      </div>
      {store.viewport.testVtkPath && (
        <div className="flex min-w-0 items-center gap-1 text-xs text-info">
          <span className="truncate">{t("projectDetail.header.testVtkActive", { path: store.viewport.testVtkPath })}</span>
          <IconButton icon="close" size={24} label={t("projectDetail.header.closeTestVtk")} onClick={() => store.setTestVtkPath("")} />
        </div>
      )}
      {alert && (
        <div role="alert" className="truncate text-xs text-warning">
          {alert}
        </div>
      )}
      <div className="flex-1" />
      {store.currentWorkflowStep !== "run-results" && <SubmissionDiagnostics />}
      {activeJob && (
        <div className="w-40">
          <ProgressBar value={typeof activeJob.progress === "number" ? activeJob.progress : null} label={t("projectDetail.tree.status.running")} />
        </div>
      )}
      <div className="relative">
        <IconButton icon="more_vert" label={t("project.moreTools")} aria-expanded={menuOpen} onClick={() => setMenuOpen(!menuOpen)} />
        {menuOpen && (
          <div role="menu" className="absolute bottom-full right-0 z-40 mb-2 w-[200px] rounded-kor border border-line bg-overlay py-1 shadow-lg">
            <button type="button" role="menuitem" className="block w-full px-3 py-1.5 text-left text-sm text-ink hover:bg-raised" onClick={() => void testVtk()}>
              {t("projectDetail.header.testVtk")}
            </button>
            {store.viewport.testVtkPath && (
              <button type="button" role="menuitem" className="block w-full px-3 py-1.5 text-left text-sm text-ink hover:bg-raised" onClick={() => (setMenuOpen(false), store.setTestVtkPath(""))}>
                {t("projectDetail.header.closeTestVtk")}
              </button>
            )}
            <button type="button" role="menuitem" className="block w-full px-3 py-1.5 text-left text-sm text-ink hover:bg-raised" onClick={() => (setMenuOpen(false), appStore.tour.start("detail"))}>
              {t("tour.replay")}
            </button>
          </div>
        )}
      </div>
      <Button variant="primary" icon="play_arrow" disabled={disabled} busy={store.jobs.submittingRun} data-testid="run-button" data-tour="run-button" onClick={run}>
        {store.jobs.submittingRun ? t("projectDetail.header.submiting") : t(store.record.calculationFormOpen ? "projectDetail.workspace.editCalculation" : "projectDetail.workspace.addCalculation")}
      </Button>
    </div>
  );
});

/** Beside the run button: the last submission's error, or its diagnostics in a popover with "Run anyway". */
const SubmissionDiagnostics = observer(function SubmissionDiagnostics() {
  const store = useProjectDetailStore();
  const t = useT();
  const [open, setOpen] = useState(false);
  const diagnostics = store.jobs.submitRunDiagnostics ?? [];
  if (diagnostics.length === 0) {
    return store.jobs.submitRunError ? (
      <div role="alert" className="max-w-[320px] truncate text-xs text-danger" title={store.jobs.submitRunError} data-testid="submit-error">
        {store.jobs.submitRunError}
      </div>
    ) : null;
  }
  const failed = !store.jobs.submitRunForced;
  return (
    <div className="relative">
      <Button size="sm" variant={failed ? "danger" : "ghost"} icon={failed ? "error" : "warning"} data-testid="submit-diagnostics" onClick={() => setOpen(!open)}>
        {t(failed ? "projectDetail.header.submitFailedCount" : "projectDetail.header.forcedRunWarnings", { count: diagnostics.length })}
      </Button>
      {open && (
        <div className="fixed inset-0 z-40" onPointerDown={() => setOpen(false)} onKeyDown={(e) => e.key === "Escape" && setOpen(false)}>
          <div
            role="dialog"
            aria-label={t("projectDetail.header.diagnosticsTitle")}
            className="absolute bottom-16 right-4 w-[420px] max-w-[90vw] rounded-kor border border-line bg-overlay p-3 shadow-lg"
            data-testid="submit-diagnostics-popover"
            onPointerDown={(e) => e.stopPropagation()}
          >
            <div className="mb-1 text-sm font-semibold text-ink">{t("projectDetail.header.diagnosticsTitle")}</div>
            {failed && <div className="mb-2 text-xs text-ink-dim">{t("projectDetail.header.diagnosticsHint")}</div>}
            <ul className="flex max-h-[40vh] flex-col gap-1 overflow-y-auto">
              {diagnostics.map((d, i) => (
                <li key={i} className={d?.severity === "warning" ? "text-xs text-warning" : "text-xs text-danger"}>
                  <code>{String(d?.code ?? "")}</code>
                  {d?.path ? <span className="text-ink-dim">{` @ ${d.path}`}</span> : null}
                  <div className="text-ink">{String(d?.message ?? "")}</div>
                </li>
              ))}
            </ul>
            <div className="mt-3 flex justify-end gap-2">
              <Button size="sm" onClick={() => setOpen(false)}>
                {t("common.close")}
              </Button>
              {failed && (
                <Button
                  size="sm"
                  variant="primary"
                  disabled={store.jobs.submittingRun}
                  data-testid="run-anyway"
                  onClick={() => {
                    setOpen(false);
                    void store.submitRun(store.record.calculationName.trim() || undefined, true);
                  }}
                >
                  {t("projectDetail.header.runAnyway")}
                </Button>
              )}
            </div>
          </div>
        </div>
      )}
    </div>
  );
});
