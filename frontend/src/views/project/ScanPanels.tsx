// The "parameter-scan" block's panels: the geometry scan (dimensions of the
// CAD history, one geometry, simulation, mesh and run per point) and the
// parameter scan (study values on the current mesh, one job per point).
// Both store their definition in the simulation parameters.
import { toJS } from "mobx";
import { observer } from "mobx-react-lite";
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../api/client";
import { getCadDocument } from "../../api/routes";
import { currentHistoryStep, geometryScanTargets, geometryTargetKey, GeometryScanFailure, type GeometryScanTarget } from "../../authoring/geometryScan";
import { parseNumberList, scanAxisValues, scanPointCount, scanTargetCandidates, scanTargetKey, type ScanCandidate } from "../../authoring/scanPoints";
import { useT } from "../../i18n/useT";
import { Button } from "../../kit/controls";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { runGeometryScan, type PointProgress } from "../../stores/geometryScanOps";

type Json = Record<string, any>;
const round14 = (x: number) => Number(x.toPrecision(14));
const field = "w-full rounded border border-line bg-surface px-2 py-1 text-xs text-ink aria-[invalid=true]:border-danger";

/** The axis rewritten for another sampling kind, from its current values. */
export function switchSampling(axis: Json, kind: "values" | "range" | "increments"): Json {
  const v = scanAxisValues(axis);
  const { sampling: _sampling, values: _values, ...rest } = axis;
  if (kind === "values") return { ...rest, values: v };
  if (kind === "range") {
    const start = v[0] ?? 0;
    const end = v.length ? v[v.length - 1] : start + 10;
    const step = v.length >= 2 ? (v[v.length - 1] - v[0]) / (v.length - 1) || 1 : 1;
    return { ...rest, sampling: { kind: "range", start, end, step } };
  }
  const increments = v.length >= 2 ? v.slice(1).map((x, i) => round14(x - v[i])) : [1];
  return { ...rest, sampling: { kind: "increments", start: v[0] ?? 0, increments } };
}

function ListField({ label, value, onChange, onInvalid }: { label: string; value: number[]; onChange(v: number[]): void; onInvalid(bad: boolean): void }) {
  const t = useT();
  const [text, setText] = useState(value.join(", "));
  const [bad, setBad] = useState(false);
  useEffect(() => {
    if (!bad) setText(value.join(", "));
  }, [value.join(",")]);
  return (
    <label className="flex flex-col gap-0.5 text-xs text-ink-dim">
      {label}
      <input
        className={field}
        aria-invalid={bad}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          try {
            const list = parseNumberList(text);
            setBad(false);
            onInvalid(false);
            onChange(list);
          } catch {
            setBad(true);
            onInvalid(true);
          }
        }}
      />
      {bad && <span className="text-danger">{t("projectDetail.scan.invalidValue")}</span>}
    </label>
  );
}

function NumberInput({ label, value, onChange }: { label: string; value: number; onChange(v: number): void }) {
  const [text, setText] = useState(String(value));
  return (
    <label className="flex flex-col gap-0.5 text-xs text-ink-dim">
      {label}
      <input
        className={field}
        inputMode="decimal"
        value={text}
        aria-invalid={!Number.isFinite(Number(text)) || text.trim() === ""}
        onChange={(e) => {
          setText(e.target.value);
          const n = Number(e.target.value);
          if (e.target.value.trim() !== "" && Number.isFinite(n)) onChange(n);
        }}
      />
    </label>
  );
}

/** The sampling editor of one cartesian axis. */
export function AxisSampling({ axis, onChange, onInvalid }: { axis: Json; onChange(axis: Json): void; onInvalid(bad: boolean): void }) {
  const t = useT();
  const kind: "values" | "range" | "increments" = axis.sampling?.kind === "range" ? "range" : axis.sampling?.kind === "increments" ? "increments" : "values";
  const values = scanAxisValues(axis);
  const s = axis.sampling ?? {};
  return (
    <div className="flex flex-col gap-1">
      <select className={field} aria-label={t("projectDetail.scan.samplingMode")} value={kind} onChange={(e) => onChange(switchSampling(axis, e.target.value as typeof kind))}>
        <option value="values">{t("projectDetail.scan.values")}</option>
        <option value="range">{t("projectDetail.scan.range")}</option>
        <option value="increments">{t("projectDetail.scan.increments")}</option>
      </select>
      {kind === "values" && <ListField label={t("projectDetail.scan.values")} value={axis.values ?? []} onInvalid={onInvalid} onChange={(v) => onChange({ ...axis, values: v })} />}
      {kind === "range" && (
        <div className="grid grid-cols-3 gap-1">
          <NumberInput label={t("projectDetail.scan.start")} value={s.start} onChange={(v) => onChange({ ...axis, sampling: { ...s, start: v } })} />
          <NumberInput label={t("projectDetail.scan.end")} value={s.end} onChange={(v) => onChange({ ...axis, sampling: { ...s, end: v } })} />
          <NumberInput label={t("projectDetail.scan.step")} value={s.step} onChange={(v) => onChange({ ...axis, sampling: { ...s, step: v } })} />
        </div>
      )}
      {kind === "increments" && (
        <>
          <NumberInput label={t("projectDetail.scan.start")} value={s.start} onChange={(v) => onChange({ ...axis, sampling: { ...s, start: v } })} />
          <ListField label={t("projectDetail.scan.increments")} value={s.increments ?? []} onInvalid={onInvalid} onChange={(v) => onChange({ ...axis, sampling: { ...s, increments: v } })} />
          <span className="text-xs text-ink-faint">{t("projectDetail.scan.incrementsHelp")}</span>
        </>
      )}
      {axis.sampling &&
        (values.length === 0 ? (
          <span className="text-xs text-danger">{t("projectDetail.scan.invalidRange")}</span>
        ) : (
          <span className="text-xs text-ink-dim">{`${t("projectDetail.scan.values")}: ${values.slice(0, 8).join(", ")}${values.length > 8 ? " …" : ""}`}</span>
        ))}
    </div>
  );
}

const rowsText = (rows: number[][] | undefined) => (rows ?? []).map((r) => r.join(", ")).join("\n");
function parseRows(text: string): number[][] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => parseNumberList(line));
}

const GEOMETRY_STAGES: Record<string, string> = { geometry: "geometryScan.geometry", mesh: "geometryScan.mesh", needsReview: "geometryScan.needsReview", submitted: "geometryScan.submitted", failed: "geometryScan.failed" };

export const GeometryScanPanel = observer(function GeometryScanPanel({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const simulation = store.record.activeSimulation;
  const geometryId: string | undefined = simulation?.geometry?.geometry_id;
  const generation = simulation?.geometry?.generation;
  const [document, setDocument] = useState<Json | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [rows, setRows] = useState("");
  const [invalid, setInvalid] = useState<Record<number, boolean>>({});
  const [progress, setProgress] = useState<{ index: number; total: number; point: PointProgress }[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [choice, setChoice] = useState("");
  const stop = useRef(false);
  useEffect(() => {
    if (!geometryId) return;
    let live = true;
    getCadDocument(store.projectId, geometryId)
      .then((answer: Json) => live && setDocument(answer?.document ?? null))
      .catch((e) => live && setLoadError(errorText(e)));
    return () => {
      live = false;
    };
  }, [store.projectId, geometryId, String(generation)]);
  const item = (store.record.geometryLibrary?.items ?? []).find((i: Json) => i.id === geometryId);
  const libraryGeneration = item?.generation?.id ?? item?.generation;
  const fresh = { geometry_id: geometryId, generation, document_version: document?.version, mode: "cartesian", axes: [], rows: [] };
  // A plain copy: the edits below build the next scan from it.
  const scan: Json = toJS(store.authoring.params?.geometry_scan) ?? fresh;
  useEffect(() => setRows(rowsText(scan.rows)), [JSON.stringify(scan.rows ?? [])]);
  if (!geometryId || !document) return loadError ? <p className="text-xs text-danger">{loadError}</p> : null;
  const targets: GeometryScanTarget[] = geometryScanTargets(currentHistoryStep(document), t("geometryScan.fields"));
  const stale = String(libraryGeneration ?? generation) !== String(generation) || scan.geometry_id !== geometryId || String(scan.generation) !== String(generation) || scan.document_version !== document.version;
  const store_ = (next: Json) => store.updateParamByJsonPath("/geometry_scan", next);
  const axes: Json[] = scan.axes ?? [];
  const used = new Set(axes.map((a) => geometryTargetKey(a.target ?? {})));
  const free = targets.filter((tg) => !used.has(geometryTargetKey(tg)));
  const rowsMode = scan.mode === "rows";
  const count = scanPointCount(rowsMode ? { ...scan, rows: (() => { try { return parseRows(rows); } catch { return scan.rows ?? []; } })() } : scan);
  const busy = store.jobs.submittingRun;
  const canRun = !stale && !store.record.simulationSwitching && !busy && axes.length > 0 && !(scan.mode !== "rows" && Object.values(invalid).some(Boolean));
  const labelOf = (axis: Json) => targets.find((tg) => geometryTargetKey(tg) === geometryTargetKey(axis.target ?? {}))?.label ?? null;
  const run = async () => {
    setError(null);
    let next = scan;
    if (rowsMode) {
      try {
        next = { ...scan, rows: parseRows(rows) };
      } catch (e) {
        setError(errorText(e));
        return;
      }
    }
    store_(next);
    setProgress([]);
    stop.current = false;
    try {
      await runGeometryScan(store, next, {
        stopped: () => stop.current,
        disposed: () => store.isDisposed,
        progress: (index, total, point) => setProgress((list) => [...list.filter((p) => p.index !== index), { index, total, point }]),
      });
    } catch (e) {
      setError(e instanceof GeometryScanFailure ? t(`geometryScan.${e.code}`) : errorText(e));
    }
  };
  return (
    <section className="flex flex-col gap-2" data-testid="geometry-scan-panel">
      <h3 className="text-sm font-semibold text-ink">{t("geometryScan.title")}</h3>
      <p className="text-xs text-ink-dim">{t("geometryScan.help")}</p>
      {stale && (
        <div className="rounded border border-warning/40 bg-warning/10 p-2 text-xs text-warning" role="status">
          {t("geometryScan.staleSource")}
          {String(libraryGeneration ?? generation) === String(generation) && (
            <Button className="ml-2" onClick={() => store_(fresh)}>
              {t("geometryScan.reset")}
            </Button>
          )}
        </div>
      )}
      <fieldset disabled={stale} className="flex flex-col gap-2">
        <select className={field} aria-label={t("projectDetail.scan.mode")} value={scan.mode ?? "cartesian"} onChange={(e) => store_({ ...scan, mode: e.target.value })}>
          <option value="cartesian">{t("projectDetail.scan.cartesian")}</option>
          <option value="rows">{t("projectDetail.scan.rows")}</option>
        </select>
        <div className="flex gap-1">
          <select className={field} aria-label={t("geometryScan.target")} value={choice} onChange={(e) => setChoice(e.target.value)}>
            <option value="" />
            {free.map((tg) => (
              <option key={geometryTargetKey(tg)} value={geometryTargetKey(tg)}>
                {tg.label}
              </option>
            ))}
          </select>
          <Button
            disabled={!choice}
            onClick={() => {
              const tg = free.find((x) => geometryTargetKey(x) === choice);
              if (!tg) return;
              const target = { id: tg.id, property: tg.property, ...(tg.component !== undefined ? { component: tg.component } : {}) };
              store_({ ...scan, axes: [...axes, { target, values: [tg.value] }], rows: (scan.rows ?? []).map((r: number[]) => [...r, tg.value]) });
              setChoice("");
            }}
          >
            Add target
          </Button>
        </div>
        {axes.map((axis, i) => (
          <div key={i} className="flex flex-col gap-1 rounded border border-line p-2">
            <div className="flex items-center gap-1 text-xs">
              <span className="flex-1 font-semibold text-ink">{`${i + 1}. ${labelOf(axis) ?? t("geometryScan.invalidTarget")}`}</span>
              <button type="button" aria-label={t("projectDetail.scan.remove")} onClick={() => store_({ ...scan, axes: axes.filter((_, j) => j !== i), rows: (scan.rows ?? []).map((r: number[]) => r.filter((_, j) => j !== i)) })}>
                ×
              </button>
            </div>
            {!rowsMode && <AxisSampling axis={axis} onInvalid={(bad) => setInvalid({ ...invalid, [i]: bad })} onChange={(next) => store_({ ...scan, axes: axes.map((a, j) => (j === i ? next : a)) })} />}
          </div>
        ))}
        {rowsMode && (
          <label className="flex flex-col gap-0.5 text-xs text-ink-dim">
            {t("projectDetail.scan.rowHelp")}
            <textarea
              className={`${field} h-24 font-mono`}
              value={rows}
              onChange={(e) => setRows(e.target.value)}
              onBlur={() => {
                try {
                  store_({ ...scan, rows: parseRows(rows) });
                  setError(null);
                } catch (e) {
                  setError(errorText(e));
                }
              }}
            />
          </label>
        )}
        <div className="text-xs text-ink-dim">{`Planned runs ${count}`}</div>
        <div className="flex gap-2">
          <Button variant="primary" disabled={!canRun} onClick={() => void run()}>
            Create scan simulations
          </Button>
          {busy && <Button onClick={() => (stop.current = true)}>Stop further submissions</Button>}
        </div>
      </fieldset>
      {error && (
        <div className="text-xs text-danger" role="alert">
          {error}
        </div>
      )}
      <ol className="flex flex-col gap-0.5 text-xs text-ink-dim">
        {progress.map((p) => (
          <li key={p.index} className={p.point.stage === "failed" ? "text-danger" : ""}>
            {`${p.index + 1}/${p.total} · ${t(GEOMETRY_STAGES[p.point.stage])}${p.point.message ? ` · ${p.point.message}` : ""}`}
          </li>
        ))}
      </ol>
    </section>
  );
});

export const ParameterScanPanel = observer(function ParameterScanPanel({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const scan: Json = toJS(store.authoring.params?.scan) ?? { mode: "cartesian", axes: [], rows: [] };
  const candidates: ScanCandidate[] = scanTargetCandidates(store.authoring.params ?? {});
  const [choice, setChoice] = useState("");
  const [rows, setRows] = useState(rowsText(scan.rows));
  const [invalid, setInvalid] = useState<Record<number, boolean>>({});
  const [error, setError] = useState<string | null>(null);
  const [submitted, setSubmitted] = useState(0);
  const stop = useRef(false);
  const axes: Json[] = scan.axes ?? [];
  const used = new Set(axes.map((a) => scanTargetKey(a.target ?? {})));
  const free = candidates.filter((c) => !used.has(scanTargetKey(c.target)));
  const candidateOf = (axis: Json) => candidates.find((c) => scanTargetKey(c.target) === scanTargetKey(axis.target ?? {}));
  const missing = axes.some((a) => !candidateOf(a));
  const rowsMode = scan.mode === "rows";
  const count = scanPointCount(scan);
  const save = (next: Json) => store.updateParamByJsonPath("/scan", next);
  const busy = store.jobs.submittingRun;
  const file = useRef<HTMLInputElement>(null);
  const storeRows = (text: string): boolean => {
    try {
      const parsed = parseRows(text);
      if (parsed.some((r) => r.length !== axes.length)) {
        setError(t("projectDetail.scan.rowHelp"));
        return false;
      }
      save({ ...scan, rows: parsed });
      setError(null);
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    }
  };
  const canRun = !busy && !error && !missing && !(!rowsMode && Object.values(invalid).some(Boolean)) && Number.isSafeInteger(count) && count >= 1;
  return (
    <section className="flex flex-col gap-2" data-testid="parameter-scan-panel">
      <h3 className="text-sm font-semibold text-ink">{t("projectDetail.scan.title")}</h3>
      <p className="text-xs text-ink-dim">{t("projectDetail.scan.help")}</p>
      <select className={field} aria-label={t("projectDetail.scan.mode")} value={scan.mode ?? "cartesian"} onChange={(e) => save({ ...scan, mode: e.target.value })}>
        <option value="cartesian">{t("projectDetail.scan.cartesian")}</option>
        <option value="rows">{t("projectDetail.scan.rows")}</option>
      </select>
      <div className="flex gap-1">
        <select className={field} aria-label={t("projectDetail.scan.target")} value={choice} onChange={(e) => setChoice(e.target.value)}>
          <option value="" />
          {free.map((c) => (
            <option key={scanTargetKey(c.target)} value={scanTargetKey(c.target)}>
              {c.label}
            </option>
          ))}
        </select>
        <Button
          disabled={!choice}
          onClick={() => {
            const c = free.find((x) => scanTargetKey(x.target) === choice);
            if (!c) return;
            save({ ...scan, axes: [...axes, { target: c.target, values: [c.value] }], rows: (scan.rows ?? []).map((r: number[]) => [...r, c.value]) });
            setChoice("");
          }}
        >
          Add target
        </Button>
      </div>
      {axes.map((axis, i) => {
        const c = candidateOf(axis);
        return (
          <div key={i} className="flex flex-col gap-1 rounded border border-line p-2 text-xs">
            <div className="flex items-center gap-1">
              <span className="flex-1 font-semibold text-ink">{`${i + 1}. ${c?.label ?? `${axis.target?.id ?? ""} · ${axis.target?.property ?? ""}`}`}</span>
              <button type="button" aria-label={t("projectDetail.scan.remove")} onClick={() => save({ ...scan, axes: axes.filter((_, j) => j !== i), rows: (scan.rows ?? []).map((r: number[]) => r.filter((_, j) => j !== i)) })}>
                ×
              </button>
            </div>
            {c && <span className="text-ink-dim">{t("projectDetail.scan.currentValue", { value: c.value })}</span>}
            {axis.target?.kind === "material" && <span className="text-ink-faint">{t("projectDetail.scan.sharedMaterialHelp")}</span>}
            {!rowsMode && <AxisSampling axis={axis} onInvalid={(bad) => setInvalid({ ...invalid, [i]: bad })} onChange={(next) => save({ ...scan, axes: axes.map((a, j) => (j === i ? next : a)) })} />}
          </div>
        );
      })}
      {rowsMode && (
        <>
          <textarea className={`${field} h-24 font-mono`} aria-label={t("projectDetail.scan.rowHelp")} value={rows} onChange={(e) => setRows(e.target.value)} onBlur={() => storeRows(rows)} />
          <input
            ref={file}
            type="file"
            accept=".csv,.txt,.tsv"
            className="hidden"
            onChange={async (e) => {
              const chosen = e.target.files?.[0];
              e.target.value = "";
              if (!chosen) return;
              const text = await chosen.text();
              setRows(text);
              storeRows(text);
            }}
          />
          <Button className="self-start" onClick={() => file.current?.click()}>
            {t("projectDetail.scan.import")}
          </Button>
        </>
      )}
      {missing && <div className="text-xs text-warning">{t("projectDetail.scan.missing")}</div>}
      <div className="text-xs text-ink-dim">{`Planned runs ${Number.isFinite(count) ? count : 0} · Submitted ${submitted}`}</div>
      {error && (
        <div className="text-xs text-danger" role="alert">
          {error}
        </div>
      )}
      <div className="flex gap-2">
        <Button
          variant="primary"
          disabled={!canRun}
          onClick={async () => {
            if (rowsMode && !storeRows(rows)) return;
            stop.current = false;
            setSubmitted(0);
            try {
              await store.submitScanRuns(setSubmitted, () => stop.current);
            } catch (e) {
              setError(errorText(e));
            }
          }}
        >
          {t("projectDetail.scan.run")}
        </Button>
        {busy && <Button onClick={() => (stop.current = true)}>Stop further submissions</Button>}
      </div>
    </section>
  );
});

export const ScanPanels = observer(function ScanPanels({ store }: { store: ProjectDetailStore }) {
  return (
    <div className="flex flex-col gap-4">
      <GeometryScanPanel store={store} />
      <ParameterScanPanel store={store} />
    </div>
  );
});

export default ScanPanels;
