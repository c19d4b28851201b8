// The left sidebar of the project page: the geometry models and simulations
// of the project, the workflow steps of the active simulation with their
// status (or the whole tree in overview mode), and the issue summary.
import { observer } from "mobx-react-lite";
import { useRef, useState } from "react";
import { WORKFLOW_STEPS, type StepStatus } from "../../authoring/workflow";
import { simulationDisplayName } from "../../authoring/simulationFields";
import { useT } from "../../i18n/useT";
import { Icon, IconButton, Spinner, cx } from "../../kit/controls";
import { appStore } from "../../stores/appStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { ProjectTreeView } from "./ProjectTreeView";
import { MENU_MARGIN, clampMenu } from "./treeRows";

export type SidebarDialog =
  | { kind: "simulation" | "rename" | "copy" | "delete" | "source"; geometryId?: string }
  | { kind: "geometry" }
  | { kind: "geometry-rename" | "geometry-copy" | "geometry-delete"; geometryId: string };

const STEP_STATUS_ICON: Record<StepStatus, { icon: string; tone: string } | null> = {
  attention: { icon: "error", tone: "text-warning" },
  complete: { icon: "check_circle", tone: "text-success" },
  busy: { icon: "progress_activity", tone: "text-primary animate-spin" },
  inactive: null,
};
const GEOMETRY_SECTIONS = new Set(["geometry-source", "simulation-geometry"]);

interface RowMenuItem {
  label: string;
  run: () => void;
  danger?: boolean;
}

function RowMenu({ label, items, disabled }: { label: string; items: RowMenuItem[]; disabled?: boolean }) {
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const anchor = useRef<HTMLSpanElement>(null);
  const open = () => {
    const r = anchor.current!.getBoundingClientRect();
    setAt(clampMenu(r.right, r.bottom, 180, 36 * items.length + MENU_MARGIN, window.innerWidth, window.innerHeight));
  };
  return (
    <>
      <span ref={anchor} className="inline-flex">
        <IconButton icon="more_horiz" label={label} size={24} disabled={disabled} onClick={(e) => (e.stopPropagation(), open())} />
      </span>
      {at && (
        <div className="fixed inset-0 z-40" onPointerDown={() => setAt(null)}>
          <div role="menu" aria-label={label} className="absolute w-[180px] rounded-kor border border-line bg-overlay py-1 shadow-lg" style={at} onPointerDown={(e) => e.stopPropagation()}>
            {items.map((item) => (
              <button
                key={item.label}
                type="button"
                role="menuitem"
                className={cx("block w-full px-3 py-1.5 text-left text-sm hover:bg-raised", item.danger ? "mt-1 border-t border-line text-danger" : "text-ink")}
                onClick={() => {
                  setAt(null);
                  item.run();
                }}
              >
                {item.label}
              </button>
            ))}
          </div>
        </div>
      )}
    </>
  );
}

const StepList = observer(function StepList() {
  const store = useProjectDetailStore();
  const t = useT();
  const current = store.currentWorkflowStep;
  return (
    <ul className="flex flex-col gap-0.5" data-testid="workflow-steps">
      {WORKFLOW_STEPS.map((step) => {
        const status = step.hideStatus ? null : STEP_STATUS_ICON[store.workflowStepStatus(step.id)];
        const active = step.id === current;
        return (
          <li key={step.id}>
            <button
              type="button"
              data-testid={`workflow-step-${step.id}`}
              className={cx("kor-focus-ring flex h-8 w-full items-center gap-2 rounded-kor px-2 text-left text-sm", active ? "bg-primary/10 font-medium text-ink" : "text-ink-dim hover:bg-raised")}
              onClick={() => store.selectWorkflowStep(step.id)}
            >
              <Icon name={step.icon} className={cx("!text-[18px]", step.iconColor)} />
              <span className="flex-1 truncate">{t(step.labelKey)}</span>
              {status && <Icon name={status.icon} className={cx("!text-[16px]", status.tone)} />}
            </button>
            {active && store.currentWorkflowChildren.length > 0 && (
              <div className="ml-3 border-l border-line pl-1">
                <ProjectTreeView nodes={store.currentWorkflowChildren} />
              </div>
            )}
          </li>
        );
      })}
    </ul>
  );
});

const IssueSummary = observer(function IssueSummary() {
  const store = useProjectDetailStore();
  const t = useT();
  const issues = store.authoring.validateParams();
  const errors = issues.filter((i) => i.severity === "error").length;
  const warnings = issues.filter((i) => i.severity === "warning").length;
  return (
    <div className="flex flex-col gap-1 border-t border-line p-2 text-xs">
      {store.record.simulationContextError && (
        <div role="alert" className="rounded-kor bg-danger/10 px-2 py-1 text-danger">
          {store.record.simulationContextError}
        </div>
      )}
      {store.record.treeActionError && (
        <div role="alert" className="rounded-kor bg-warning/10 px-2 py-1 text-warning">
          {store.record.treeActionError}
        </div>
      )}
      {store.record.simulationSwitching && (
        <div className="flex items-center gap-2 text-ink-dim">
          <Spinner size={14} label={t("projectDetail.workspace.switching")} />
          {t("projectDetail.workspace.switching")}
        </div>
      )}
      {errors > 0 && (
        <button type="button" className="text-left text-danger hover:underline" onClick={() => store.openValidationCheck()}>
          {t("repair.blockers", { count: errors })}
        </button>
      )}
      {warnings > 0 && (
        <button type="button" className="text-left text-warning hover:underline" onClick={() => store.openValidationCheck()}>
          {t("repair.warnings", { count: warnings })}
        </button>
      )}
    </div>
  );
});

const AiButton = observer(function AiButton() {
  const t = useT();
  const ai = appStore.ai;
  return <IconButton icon="auto_awesome" label={t("ai.panel.title")} active={ai.open} data-testid="ai-open" onClick={() => (ai.open ? ai.closePanel() : ai.openPanel("chat"))} />;
});

export const WorkflowSidebar = observer(function WorkflowSidebar({ onDialog }: { onDialog: (dialog: SidebarDialog) => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const [expanded, setExpanded] = useState(true);
  const roots = { geometries: useRef<HTMLDivElement>(null), simulations: useRef<HTMLDivElement>(null) };
  const busy = store.record.simulationSwitching || store.jobs.submittingRun;
  const library = store.record.geometryLibrary;
  const items: any[] = library?.items ?? [];

  if (!expanded) {
    const openAt = (root: keyof typeof roots) => {
      setExpanded(true);
      requestAnimationFrame(() => roots[root].current?.scrollIntoView?.({ block: "start" }));
    };
    return (
      <aside className="flex w-11 shrink-0 flex-col items-center gap-1 border-r border-line bg-surface py-2" data-testid="workflow-sidebar" data-tour="workflow-sidebar" data-expanded="false">
        <IconButton icon="left_panel_open" label={t("projectDetail.sidebar.expand")} onClick={() => setExpanded(true)} />
        <IconButton icon="architecture" label={t("projectDetail.workspace.geometries")} onClick={() => openAt("geometries")} />
        <IconButton icon="account_tree" label={t("projectDetail.workspace.simulations")} onClick={() => openAt("simulations")} />
        {store.jobs.jobsLoadError && <Icon name="warning" className="!text-[18px] text-warning" />}
        <AiButton />
      </aside>
    );
  }

  return (
    <aside className="flex w-72 shrink-0 flex-col border-r border-line bg-surface" data-testid="workflow-sidebar" data-tour="workflow-sidebar" data-expanded="true">
      <div className="flex h-10 items-center gap-1 border-b border-line px-2">
        <span className="flex-1 text-xs font-semibold uppercase tracking-wide text-ink-dim">{t("projectDetail.workflow.title")}</span>
        <AiButton />
        <IconButton
          icon="account_tree"
          label={t("projectDetail.workflow.overview")}
          active={store.record.workflowOverviewMode}
          aria-pressed={store.record.workflowOverviewMode}
          onClick={() => store.record.setWorkflowOverviewMode(!store.record.workflowOverviewMode)}
        />
        <IconButton icon="left_panel_close" label={t("projectDetail.sidebar.collapse")} onClick={() => setExpanded(false)} />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-2">
        <div ref={roots.geometries} className="mb-3">
          <div className="flex items-center gap-1 px-1 pb-1">
            <span className="flex-1 text-xs font-semibold text-ink-dim">{t("projectDetail.workspace.geometries")}</span>
            <IconButton icon="upload" label={t("projectDetail.tree.label.sourceGeometry")} size={24} disabled={busy} onClick={() => store.selectWorkflowStep("geometry-source")} />
            <IconButton icon="add" label={t("projectDetail.workspace.newGeometry")} size={24} disabled={busy} onClick={() => onDialog({ kind: "geometry" })} />
          </div>
          {items.map((item) => {
            const name = item.name || item.original_name || item.source_name || item.id;
            return (
              <div key={item.id} className={cx("group flex h-8 items-center gap-2 rounded-kor px-2 text-sm", item.id === library?.active_id ? "text-ink" : "text-ink-dim")}>
                <Icon name="view_in_ar" className="!text-[16px] text-emerald-500" />
                <button type="button" className="flex-1 truncate text-left" disabled={busy} onClick={() => store.selectWorkflowStep("geometry-source")}>
                  {name}
                </button>
                <RowMenu
                  label={t("projectDetail.workspace.geometryActions")}
                  disabled={busy}
                  items={[
                    ...(item.generation ? [{ label: t("simulation.create"), run: () => onDialog({ kind: "simulation", geometryId: item.id }) }] : []),
                    { label: t("projectDetail.workspace.renameGeometry"), run: () => onDialog({ kind: "geometry-rename", geometryId: item.id }) },
                    { label: t("projectDetail.workspace.copyGeometry"), run: () => onDialog({ kind: "geometry-copy", geometryId: item.id }) },
                    { label: t("projectDetail.workspace.deleteGeometry"), danger: true, run: () => onDialog({ kind: "geometry-delete", geometryId: item.id }) },
                  ]}
                />
              </div>
            );
          })}
        </div>
        <div ref={roots.simulations}>
          <div className="flex items-center gap-1 px-1 pb-1">
            <span className="flex-1 text-xs font-semibold text-ink-dim">{t("projectDetail.workspace.simulations")}</span>
            <IconButton icon="add" label={t("simulation.create")} size={24} disabled={busy} data-testid="create-simulation" onClick={() => onDialog({ kind: "simulation" })} />
          </div>
          {store.record.simulations.length === 0 && <div className="px-2 py-1 text-xs text-ink-faint">{t("projectDetail.workspace.noSimulations")}</div>}
          {store.record.simulations.map((sim) => {
            const active = sim.simulation_id === store.record.activeSimulationId;
            return (
              <div key={sim.simulation_id} data-testid={`simulation-${sim.simulation_id}`}>
                <div className={cx("flex h-8 items-center gap-2 rounded-kor px-2 text-sm", active ? "bg-raised font-medium text-ink" : "text-ink-dim hover:bg-raised")}>
                  <Icon name="account_tree" className="!text-[16px] text-primary" />
                  <button
                    type="button"
                    className="flex-1 truncate text-left"
                    data-testid="simulation-name"
                    disabled={busy}
                    onClick={() => (active ? store.selectWorkflowStep("global-settings") : void store.switchSimulation(sim.simulation_id).catch(() => {}))}
                  >
                    {simulationDisplayName(sim.name, t("simulation.title")) || sim.simulation_id}
                  </button>
                  {active && (
                    <RowMenu
                      label={t("projectDetail.workspace.simulationActions")}
                      disabled={busy}
                      items={[
                        { label: t("projectDetail.workspace.renameSimulation"), run: () => onDialog({ kind: "rename" }) },
                        { label: t("projectDetail.workspace.copySimulation"), run: () => onDialog({ kind: "copy" }) },
                        { label: t("projectDetail.workspace.deleteSimulation"), danger: true, run: () => onDialog({ kind: "delete" }) },
                      ]}
                    />
                  )}
                </div>
                {active && (
                  <div className="ml-3 border-l border-line pl-1">
                    {store.record.workflowOverviewMode ? (
                      <ProjectTreeView nodes={store.record.treeData.filter((n) => !GEOMETRY_SECTIONS.has(n.id))} />
                    ) : (
                      <>
                        <ProjectTreeView nodes={store.record.treeData.filter((n) => n.id === "simulation-geometry")} />
                        <StepList />
                      </>
                    )}
                  </div>
                )}
              </div>
            );
          })}
        </div>
      </div>
      <IssueSummary />
    </aside>
  );
});
