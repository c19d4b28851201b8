// The properties view of a displayed result field (tree node "result_view"):
// a display tab with the result display controls locked to the node's field,
// and an overview tab with the field's identity, its run and the advanced
// ids. Loaded with the viewer, which the result is shown in.
import { observer } from "mobx-react-lite";
import { useState } from "react";
import type { TreeNode } from "../authoring/projectTree";
import { jobDisplayName, jobLabel } from "../authoring/jobSummary";
import { useT } from "../i18n/useT";
import { Icon, IconButton, cx } from "../kit/controls";
import { appStore } from "../stores/appStore";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import { lockedField, ResultDisplayControls } from "./ResultDisplayControls";
import { resultControlRecord } from "./resultControls";

const COPIED_MS = 1500;

function CopyLine({ label, value }: { label: string; value: string }) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  const copy = () => {
    void navigator.clipboard?.writeText(value).then(() => {
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    });
  };
  return (
    <div className="flex items-center gap-1 text-xs">
      <span className="text-ink-dim">{`${label}:`}</span>
      <span className="min-w-0 flex-1 truncate font-mono text-ink" title={value}>
        {value}
      </span>
      <IconButton size={24} icon={copied ? "check" : "content_copy"} label={copied ? t("cae.entity.copied") : label} onClick={copy} />
    </div>
  );
}

export const ResultView = observer(function ResultView({ store, node }: { store: ProjectDetailStore; node: TreeNode }) {
  const t = useT();
  const [tab, setTab] = useState<"display" | "overview">("display");
  const [advanced, setAdvanced] = useState(false);
  const data = node.data ?? {};
  const jobId: string | null = data.jobId ?? null;
  const job = jobId ? store.jobs.jobs.find((j) => j?.job_id === jobId) : null;
  const runName = jobId ? jobDisplayName(jobLabel(job, jobId), appStore.ui.language) : t("projectDetail.properties.notSelected");
  const identity: string | null = data.fieldIdentity ?? null;
  const renderer = resultControlRecord(store);
  const bound = identity ? lockedField(renderer.availableFields, identity, data.fieldAssociation) : null;
  const tabs = [
    ["display", "projectDetail.properties.resultDisplayTab"],
    ["overview", "projectDetail.properties.resultOverviewTab"],
  ] as const;
  return (
    <div className="flex flex-col gap-3" data-testid="result-view">
      <div role="tablist" aria-label={t("projectDetail.properties.resultPanelTabs")} className="flex gap-1 border-b border-line">
        {tabs.map(([id, key]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            data-testid={`result-tab-${id}`}
            className={cx("kor-focus-ring -mb-px border-b-2 px-2 py-1 text-xs", tab === id ? "border-primary font-semibold text-primary" : "border-transparent text-ink-dim")}
            onClick={() => setTab(id)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      {tab === "display" ? (
        <div className="flex flex-col gap-2">
          <p className="text-xs text-ink-dim">{t("projectDetail.properties.resultDisplayHelp")}</p>
          {jobId && (
            <button type="button" className="self-start text-xs text-primary" onClick={() => void store.selectItemForPanel(`job-derived-views-${jobId}`)}>
              {t("projectDetail.actions.manageDerivedViews")}
            </button>
          )}
          <ResultDisplayControls renderer={renderer} lockedFieldName={identity} lockedFieldAssociation={data.fieldAssociation ?? null} viewportAnalysisHint={t("projectDetail.properties.viewportAnalysisHint")} />
        </div>
      ) : (
        <div className="flex flex-col gap-2 text-xs">
          <div className="kor-card flex flex-col gap-1 p-2" data-testid="result-identity">
            <div className="text-ink-dim">{t("projectDetail.properties.resultFieldIdentity")}</div>
            <div className="font-semibold text-ink">{identity ?? runName}</div>
            <div className="text-ink-dim">{`${t("projectDetail.properties.run")}: ${runName}`}</div>
            {identity && <div className="text-ink-dim">{`${t("projectDetail.properties.outputQuantity")}: ${identity}`}</div>}
            {bound && <div className="text-ink-faint">{t("projectDetail.properties.resultFieldBoundHelp")}</div>}
          </div>
          {(renderer.availableFields.length === 0 || (identity && !bound)) && (
            <div className="rounded-kor border border-warning/40 bg-warning/10 p-2 text-warning" role="status">
              <div className="font-semibold">{t("projectDetail.properties.unavailablePhysicalField")}</div>
              <div>{t("projectDetail.properties.unavailablePhysicalFieldHelp")}</div>
            </div>
          )}
          <button type="button" aria-expanded={advanced} className="flex items-center gap-1 self-start text-ink" onClick={() => setAdvanced(!advanced)}>
            <Icon name={advanced ? "expand_more" : "chevron_right"} className="!text-[14px]" />
            {t("projectDetail.properties.advancedResultInfo")}
          </button>
          {advanced && (
            <div className="flex flex-col gap-1">
              {jobId && <CopyLine label={t("projectDetail.properties.jobId")} value={jobId} />}
              <CopyLine label={t("projectDetail.properties.resultFile")} value={store.jobs.activeResultPath ?? data.path ?? ""} />
            </div>
          )}
        </div>
      )}
    </div>
  );
});

export default ResultView;
