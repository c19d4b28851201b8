// The properties views of a job's published result set: the dataset
// overview (node "result_dataset") and one global result (node
// "global_result"), static with its value or a series as curve and table.
import { observer } from "mobx-react-lite";
import { useState, type ReactNode } from "react";
import type { Json } from "../../authoring/commandEngine";
import type { TreeNode } from "../../authoring/projectTree";
import { quantityLabelKey } from "../../authoring/resultQuantities";
import { jobDisplayName, jobLabel } from "../../authoring/jobSummary";
import { localText, type LocalTextName } from "../../i18n/localTexts";
import { useT } from "../../i18n/useT";
import { CurveChart } from "../../kit/charts/Charts";
import { Icon, cx } from "../../kit/controls";
import { appStore } from "../../stores/appStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { componentNames, datasetCounts, datasetFieldChips, publishedText, seriesCurves, seriesTable, seriesUnit, shownResultLabel, valueText } from "./resultSets";


const listOf = (v: Json): Json[] => (Array.isArray(v) ? v : []);

function useRunName(jobId: string): string {
  const store = useProjectDetailStore();
  const job = store.jobs.jobs.find((j) => j?.job_id === jobId);
  return jobDisplayName(jobLabel(job, jobId), appStore.ui.language);
}

function Advanced({ children }: { children: ReactNode }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  return (
    <div className="flex flex-col gap-1 text-xs">
      <button type="button" aria-expanded={open} className="flex items-center gap-1 self-start text-ink" onClick={() => setOpen(!open)}>
        <Icon name={open ? "expand_more" : "chevron_right"} className="!text-[14px]" />
        {t("projectDetail.properties.advancedResultInfo")}
      </button>
      {open && <div className="flex flex-col gap-1 pl-5 text-ink-dim">{children}</div>}
    </div>
  );
}

export const ResultDatasetView = observer(function ResultDatasetView({ node }: { node: TreeNode }) {
  const store = useProjectDetailStore();
  const t = useT();
  const text = (key: LocalTextName<"resultSets">) => localText(appStore.ui.language, "resultSets", key);
  const jobId = String(node.data?.jobId ?? "");
  const runName = useRunName(jobId);
  const set = store.jobs.jobViews.get(jobId)?.active_result_set ?? null;
  if (!set) return null;
  const counts = datasetCounts(set);
  const counters: [string, number, string][] = [
    [t("projectDetail.tree.label.solutionFields"), counts.fields, "fields"],
    [text("scalarResults"), counts.scalars, "scalars"],
    [text("frames"), counts.frames, "frames"],
  ];
  return (
    <div className="flex flex-col gap-3 text-xs" data-testid="result-dataset">
      <div>
        <div className="text-sm font-semibold text-ink">{t("projectDetail.tree.label.resultDataset")}</div>
        <div className="text-ink-dim">{runName}</div>
        <p className="text-ink-faint">{t("projectDetail.properties.resultDatasetHelp")}</p>
      </div>
      <div className="grid grid-cols-3 gap-2">
        {counters.map(([label, count, id]) => (
          <div key={id} className="kor-card flex flex-col items-center p-2" data-testid={`dataset-count-${id}`}>
            <span className="kor-mono-num text-base font-semibold text-ink">{count}</span>
            <span className="text-center text-ink-dim">{label}</span>
          </div>
        ))}
      </div>
      <div className="flex flex-wrap gap-1">
        {datasetFieldChips(jobId, set).map((chip) => (
          <button key={chip.nodeId} type="button" className="rounded-full border border-line px-2 py-0.5 text-ink hover:border-primary" data-testid="dataset-field" onClick={() => void store.selectItemForPanel(chip.nodeId)}>
            {chip.label}
          </button>
        ))}
      </div>
      <Advanced>
        <div>{`${t("projectDetail.properties.resultSet")}: ${set.id ?? ""}`}</div>
        <div>{`${text("publishedAt")}: ${publishedText(set.published_at)}`}</div>
      </Advanced>
    </div>
  );
});

function InfoTable({ rows }: { rows: [string, string][] }) {
  return (
    <table className="w-full text-xs" data-testid="global-info">
      <tbody>
        {rows.map(([k, v]) => (
          <tr key={k} className="border-t border-line">
            <th className="py-1 pr-2 text-left font-normal text-ink-dim">{k}</th>
            <td className="py-1 text-ink">{v}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function UnitBadge({ unit }: { unit: Json }) {
  const t = useT();
  if (typeof unit === "string" && unit) return <span className="text-ink-dim">{unit}</span>;
  return (
    <span className="rounded bg-warning/10 px-1 text-[11px] text-warning" data-testid="unit-unavailable">
      {t("projectDetail.globalSeries.unitUnavailable")}
    </span>
  );
}

export const GlobalResultView = observer(function GlobalResultView({ node }: { node: TreeNode }) {
  const store = useProjectDetailStore();
  const t = useT();
  const text = (key: LocalTextName<"resultSets">) => localText(appStore.ui.language, "resultSets", key);
  const [mode, setMode] = useState<"curve" | "table">("curve");
  const data = node.data ?? {};
  const jobId = String(data.jobId ?? "");
  const set = store.jobs.jobViews.get(jobId)?.active_result_set ?? null;
  const problemType = store.authoring.params?.model?.problem_type ?? store.authoring.params?.problem_type;
  const catalogLabel = (quantity: string) => {
    const key = quantityLabelKey(quantity, problemType);
    const label = t(key);
    return label !== key ? label : null;
  };
  const isSeries = data.globalResultKind === "series" || data.isSeries === true;
  const id = data.globalResultId ?? (isSeries ? data.seriesId : data.globalId);
  if (!isSeries) {
    const global = listOf(set?.globals).find((g) => (g?.id ?? g?.name) === id);
    if (!global) return null;
    const values: Json[] = Array.isArray(global.value) ? global.value : [global.value];
    const names = Array.isArray(global.value) ? componentNames(global, values.length) : [null];
    return (
      <div className="flex flex-col gap-3 text-xs" data-testid="global-result" data-kind="static">
        <div>
          <div className="text-ink-dim">{t("projectDetail.properties.samplingNone")}</div>
          <div className="text-sm font-semibold text-ink" data-testid="global-label">
            {shownResultLabel(global, catalogLabel)}
          </div>
        </div>
        <div className="kor-card flex flex-col gap-1 p-2">
          {values.map((v, i) => (
            <div key={i} className="flex items-baseline gap-2" data-testid="global-value">
              {names[i] && <span className="text-ink-dim">{names[i]}</span>}
              <span className="kor-mono-num text-base font-semibold text-ink">{valueText(v)}</span>
              <UnitBadge unit={global.unit} />
            </div>
          ))}
        </div>
        <InfoTable
          rows={[
            [text("globalOutput"), String(global.quantity ?? "")],
            [t("projectDetail.properties.samplingMode"), t("projectDetail.properties.samplingNone")],
          ]}
        />
      </div>
    );
  }
  const series = listOf(set?.series).find((s) => s?.kind === "global_values" && s.id === id);
  if (!series) return null;
  const label = shownResultLabel(series, catalogLabel);
  const parameter = series.parameter ?? {};
  const values = listOf(series.values);
  const table = seriesTable(series, t("projectDetail.globalSeries.sample"), text("value"));
  return (
    <div className="flex flex-col gap-3 text-xs" data-testid="global-result" data-kind="series">
      <div>
        <div className="text-ink-dim">{t("projectDetail.properties.sequenceOutput")}</div>
        <div className="text-sm font-semibold text-ink" data-testid="global-label">
          {label}
        </div>
        <div className="text-ink-dim">{`${parameter.name ?? text("parameter")} · ${t("projectDetail.globalSeries.samples", { count: values.length })}`}</div>
      </div>
      <div role="tablist" className="flex gap-1 self-start rounded-kor border border-line p-0.5">
        {(["curve", "table"] as const).map((m) => (
          <button key={m} type="button" role="tab" aria-selected={mode === m} data-testid={`global-mode-${m}`} className={cx("rounded px-2 py-0.5", mode === m ? "bg-primary/10 text-primary" : "text-ink-dim")} onClick={() => setMode(m)}>
            {t(m === "curve" ? "projectDetail.globalSeries.curve" : "projectDetail.globalSeries.table")}
          </button>
        ))}
      </div>
      {values.length === 0 ? (
        <p className="text-ink-faint" data-testid="global-empty">
          {text("noValues")}
        </p>
      ) : mode === "curve" ? (
        <div data-testid="global-curve">
          <CurveChart label={label} series={seriesCurves(series, label)} xAxis={{ label: String(parameter.name ?? ""), unit: parameter.unit }} yAxis={{ label, unit: seriesUnit(series) || undefined }} density="panel" />
        </div>
      ) : (
        <div className="max-h-80 overflow-auto">
          <table className="w-full text-xs" data-testid="global-table">
            <thead>
              <tr>
                {table.columns.map((c, i) => (
                  <th key={i} className="border-b border-line px-1 py-1 text-left font-medium text-ink-dim">
                    {c}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {table.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, c) => (
                    <td key={c} className="kor-mono-num px-1 py-0.5 text-ink">
                      {cell}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <InfoTable
        rows={[
          [text("globalOutput"), String(series.quantity ?? "")],
          [t("projectDetail.properties.samplingMode"), t("projectDetail.properties.sequenceOutput")],
        ]}
      />
    </div>
  );
});
