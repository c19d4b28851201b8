// The derived values of a finished job in the properties panel: the
// overview with its calculation choices (node "derived_values"), the
// evaluation editor in steps (what, where, how, name) with its expression
// columns, and the view of one published value (node "derived_value"):
// its result card, table or curve, copy and CSV export, edit and delete.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import type { Json } from "../../authoring/commandEngine";
import {
  capabilityOf,
  componentOptions,
  defaultComponent,
  fieldCandidates,
  namedSelections,
  newEvaluation,
  newExpression,
  operatorOptions,
  scopeOptions,
  sourceOptions,
  supportOptions,
  symbolFor,
  validateEvaluation,
  type FieldCandidate,
} from "../../authoring/derivationRecipe";
import { csvFile, formatDerivedNumber, INTENT_ICONS, INTENTS, intentOf, intentOptions, OPERATOR_ICONS, resultTable, SUPPORT_DIMENSION, tableText } from "../../authoring/derivedValues";
import { useT } from "../../i18n/useT";
import { CurveChart } from "../../kit/charts/Charts";
import { Button, cx, Icon, IconButton, TextInput } from "../../kit/controls";
import { ConfirmDialog } from "../../kit/Modal";
import { NumberInput } from "../../kit/NumberInput";
import type { DerivationWorkspace, WorkspaceModel } from "../../stores/derivationWorkspace";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { FailureBox, localTime, StopButton, useDerivation, useResultText } from "./derivationShared";
import { Note, PanelSection, ScopeEditor, SelectField } from "./panelKit";
import { shownParameterUnit, usePanelText } from "./panelTexts";

type Vec3 = [number, number, number];
type Translate = ReturnType<typeof useT>;

const jobDone = (store: ProjectDetailStore, jobId: string) => store.jobs.jobs.find((j) => j?.job_id === jobId)?.status === "DONE";
const resultSetOf = (store: ProjectDetailStore, jobId: string): Json => store.jobs.jobViews.get(jobId)?.active_result_set ?? null;
const fieldKey = (f: { name: string; association: string }) => `${f.name}::${f.association}`;

function boundsCentre(bounds: readonly number[] | null): Vec3 {
  if (!bounds || bounds.length < 6 || !bounds.every(Number.isFinite)) return [0, 0, 0];
  return [(bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2, (bounds[4] + bounds[5]) / 2];
}

/** The scope's label: its kind, and its ids unless it covers everything. */
function scopeLabel(scope: Json, t: Translate): string {
  const kind = scope?.kind ?? "all";
  const label = t(`projectDetail.derivedValue.scope.${kind}`);
  return kind === "all" ? label : `${label} · ${(scope?.ids ?? []).join(", ")}`;
}

// --- overview -------------------------------------------------------------------------------

export const DerivedValuesPanel = observer(function DerivedValuesPanel({ jobId }: { jobId: string }) {
  const store = useProjectDetailStore();
  const t = useT();
  const rt = useResultText();
  const { workspace, model } = useDerivation(store, jobId);
  const set = resultSetOf(store, jobId);
  const editorId = model.draft.editor?.kind === "evaluation" ? model.draft.editor.id : null;
  const editing = editorId ? model.draft.recipe.evaluations.find((e: Json) => e?.id === editorId) : null;
  if (editing) return <EvaluationEditor jobId={jobId} evaluation={editing} workspace={workspace} model={model} />;
  if (!set) return <Note testId="derived-values-unavailable">{t("projectDetail.derivedValue.unavailable")}</Note>;
  const busy = model.execution.isBusy;
  const options = intentOptions(set);
  const values: Json[] = model.published.activeRevision?.values ?? [];
  const hasFields = (set.fields ?? []).some((f: Json) => f?.role === "physical");
  const ready = jobDone(store, jobId) && model.availability.status === "available" && !busy;
  const choose = (intent: (typeof INTENTS)[number]) => {
    const option = options.get(intent)!;
    const evaluation = newEvaluation(option, set, t(`projectDetail.derivedValue.intent.${intent}`), undefined, boundsCentre(store.resultDisplay.dataBounds));
    void workspace.perform({ type: "draft.evaluation.put", evaluation });
  };
  return (
    <div className="flex flex-col gap-3 p-3 text-sm" data-testid="derived-values">
      <div className="flex items-center gap-2">
        <span className={cx("h-2 w-2 rounded-full", busy ? "animate-pulse bg-primary" : "bg-success")} />
        <span className="flex-1 font-semibold text-ink">{busy ? rt("calculating") : rt("derivedValues")}</span>
        <span className="text-xs text-ink-dim" data-testid="derived-values-count">
          {rt("publishedCount", { count: values.length })}
        </span>
        <StopButton workspace={workspace} model={model} />
      </div>
      <p className="text-xs text-ink-dim">{t("projectDetail.derivedValue.help")}</p>
      {options.size === 0 ? (
        <Note>{t("projectDetail.derivedValue.capabilitiesUnavailable")}</Note>
      ) : (
        <PanelSection title={t("projectDetail.derivedValue.chooseIntent")}>
          <div className="grid grid-cols-2 gap-2">
            {INTENTS.filter((intent) => options.has(intent)).map((intent) => {
              const measurement = intent === "geometry_measurement" || intent === "distance_measurement";
              return (
                <button
                  key={intent}
                  type="button"
                  data-testid={`derived-intent-${intent}`}
                  disabled={!ready || (!measurement && !hasFields)}
                  onClick={() => choose(intent)}
                  className="kor-focus-ring flex flex-col items-start gap-1 rounded-kor border border-line p-2 text-left hover:border-primary disabled:opacity-50"
                >
                  <span className="flex items-center gap-1 font-medium text-ink">
                    <Icon name={INTENT_ICONS[intent]} className="!text-[18px] text-primary" />
                    {t(`projectDetail.derivedValue.intent.${intent}`)}
                  </span>
                  <span className="text-[11px] text-ink-dim">{t(`projectDetail.derivedValue.intent.${intent}.help`)}</span>
                </button>
              );
            })}
          </div>
        </PanelSection>
      )}
      <FailureBox model={model} />
    </div>
  );
});

// --- evaluation editor ------------------------------------------------------------------------

function Step({ number, title, children }: { number: number; title: string; children: React.ReactNode }) {
  return (
    <section className="flex flex-col gap-2 rounded-kor border border-line p-2" data-testid={`evaluation-step-${number}`}>
      <div className="flex items-center gap-2 text-xs font-semibold text-ink">
        <span className="flex h-5 w-5 items-center justify-center rounded-full bg-primary/15 text-primary">{number}</span>
        {title}
      </div>
      {children}
    </section>
  );
}

/** The capability of the evaluation's kind, support and operator, whatever its source. */
function capabilityForSource(evaluation: Json, set: Json) {
  return capabilityOf({ ...evaluation, source: { kind: "canonical_result" } }, set) ?? capabilityOf(evaluation, set);
}

const EvaluationEditor = observer(function EvaluationEditor({ jobId, evaluation, workspace, model, onDelete }: { jobId: string; evaluation: Json; workspace: DerivationWorkspace; model: WorkspaceModel; onDelete?: () => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const rt = useResultText();
  const set = resultSetOf(store, jobId);
  const [applyError, setApplyError] = useState<string | null>(null);
  const put = (change: Json) => void workspace.perform({ type: "draft.evaluation.put", evaluation: { ...evaluation, ...change } });
  const intent = intentOf(evaluation);
  const busy = model.execution.isBusy;
  const measurement = evaluation.kind === "measurement";
  const distance = intent === "distance_measurement";
  const problem = validateEvaluation(evaluation, set);

  // Picked points and regions of this evaluation replace its own; each result is used once.
  const pointPick = store.viewport.derivedValuePointPickResult;
  const regionPick = store.viewport.derivedValueRegionPickResult;
  useEffect(() => {
    if (!pointPick || pointPick.target?.jobId !== jobId || pointPick.target?.evaluationId !== evaluation.id) return;
    const slot = pointPick.target.slot as "point" | "point_a" | "point_b";
    const position = [...pointPick.position] as Vec3;
    if (slot === "point") put({ point: position });
    else put({ points: slot === "point_a" ? [position, evaluation.points?.[1] ?? position] : [evaluation.points?.[0] ?? position, position] });
    store.viewport.clearDerivedValuePointPickResult();
  }, [pointPick]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!regionPick || regionPick.jobId !== jobId) return;
    put({ scope: { kind: regionPick.scopeKind, ids: [...regionPick.ids], origin: { kind: "viewport_pick" } } });
    store.viewport.clearDerivedValueRegionPickResult();
  }, [regionPick]); // eslint-disable-line react-hooks/exhaustive-deps
  // Leaving the editor ends the picks it started.
  useEffect(
    () => () => {
      store.viewport.finishDerivedValuePointPick();
      store.viewport.endDerivedValueRegionPick();
      store.viewport.clearDerivedValuePointPickResult();
      store.viewport.clearDerivedValueRegionPickResult();
    },
    [store],
  );

  const apply = async () => {
    setApplyError(null);
    const result = await workspace.perform({ type: "derivation.apply" });
    if (result.status === "failed") setApplyError(null);
    else if (result.status !== "ready" && result.status !== "canceled" && result.status !== "disposed") setApplyError(result.status);
  };
  let step = 0;
  return (
    <div className="flex flex-col gap-3 p-3 text-sm" data-testid="evaluation-editor" data-evaluation-id={evaluation.id}>
      <div className="flex items-start gap-2">
        <Icon name={INTENT_ICONS[intent]} className="!text-[22px] text-primary" />
        <div className="min-w-0 flex-1">
          <div className="font-semibold text-ink">{t(`projectDetail.derivedValue.intent.${intent}`)}</div>
          <div className="text-xs text-ink-dim">{t(`projectDetail.derivedValue.intent.${intent}.help`)}</div>
        </div>
        {set?.coordinate_unit && <span className="text-xs text-ink-faint">{`xyz · ${set.coordinate_unit}`}</span>}
      </div>
      {!measurement && (
        <Step number={++step} title={rt("whatStep")}>
          <SourceSelect evaluation={evaluation} set={set} put={put} />
          <ValueEditor evaluation={evaluation} set={set} put={put} />
        </Step>
      )}
      {distance ? (
        <Step number={++step} title={rt("whereStep")}>
          {[0, 1].map((i) => (
            <CoordinateBlock
              key={i}
              title={rt(i === 0 ? "startPoint" : "endPoint")}
              value={evaluation.points?.[i] ?? [0, 0, 0]}
              target={{ jobId, evaluationId: evaluation.id, slot: i === 0 ? "point_a" : "point_b" }}
              onChange={(p) => put({ points: i === 0 ? [p, evaluation.points?.[1] ?? p] : [evaluation.points?.[0] ?? p, p] })}
            />
          ))}
        </Step>
      ) : (
        <Step number={++step} title={rt("whereStep")}>
          {measurement && <SourceSelect evaluation={evaluation} set={set} put={put} />}
          <RegionEditor jobId={jobId} evaluation={evaluation} set={set} put={put} />
          {evaluation.kind === "point" && (
            <CoordinateBlock title={t("projectDetail.derivedValue.point")} value={evaluation.point ?? [0, 0, 0]} target={{ jobId, evaluationId: evaluation.id, slot: "point" }} onChange={(p) => put({ point: p })} />
          )}
        </Step>
      )}
      {evaluation.kind === "reduction" && (
        <Step number={++step} title={rt("howStep")}>
          <div className="flex flex-wrap gap-1" role="group">
            {operatorOptions(evaluation, set).map((operator) => (
              <button
                key={operator}
                type="button"
                aria-pressed={evaluation.operator === operator}
                data-operator={operator}
                onClick={() => put({ operator })}
                className={cx("kor-focus-ring flex items-center gap-1 rounded-kor border px-2 py-1 text-xs", evaluation.operator === operator ? "border-primary bg-primary/15 text-primary" : "border-line text-ink")}
              >
                <Icon name={OPERATOR_ICONS[operator] ?? "functions"} className="!text-[16px]" />
                {t(`projectDetail.derivedValue.operator.${operator}`)}
              </button>
            ))}
          </div>
        </Step>
      )}
      <Step number={++step} title={rt("nameStep")}>
        <TextInput aria-label={rt("nameStep")} data-testid="evaluation-label" value={evaluation.label ?? ""} onChange={(e) => put({ label: e.target.value })} />
      </Step>
      {problem && (
        <Note tone="warning" testId="evaluation-problem">
          {`${rt("validation")}${t("projectDetail.derivedValue.validation")}${problem}`}
        </Note>
      )}
      {applyError && !busy && <Note tone="danger">{applyError}</Note>}
      <FailureBox model={model} />
      <div className="flex flex-wrap justify-end gap-2">
        {onDelete && (
          <Button variant="ghost" icon="delete" disabled={busy} onClick={onDelete}>
            {t("projectDetail.derivedValue.remove")}
          </Button>
        )}
        {model.execution.canCancel ? (
          <StopButton workspace={workspace} model={model} />
        ) : (
          <Button variant="secondary" disabled={!model.draft.canDiscard} onClick={() => void workspace.perform({ type: "draft.discard" })}>
            {t("common.cancel")}
          </Button>
        )}
        <Button variant="primary" icon="calculate" data-testid="evaluation-apply" busy={busy} disabled={busy || !model.draft.canApply || !!problem} onClick={() => void apply()}>
          {busy ? t("projectDetail.derivedValue.generating") : rt("calculate")}
        </Button>
      </div>
    </div>
  );
});

function SourceSelect({ evaluation, set, put }: { evaluation: Json; set: Json; put: (change: Json) => void }) {
  const t = useT();
  const options = sourceOptions(evaluation, set, capabilityForSource(evaluation, set));
  if (options.length <= 1) return null;
  const current = evaluation.source?.kind === "field_series" ? `series:${evaluation.source.series_id}` : "canonical";
  const choose = (key: string) => {
    const option = options.find((o) => o.key === key);
    if (!option) return;
    const next = { ...evaluation, source: option.source };
    const first = fieldCandidates(next, set)[0];
    if (Array.isArray(evaluation.expressions)) put({ source: option.source, expressions: [newExpression(first ?? null)] });
    else put({ source: option.source, field: first ? { name: first.name, association: first.association, component: defaultComponent(first) } : undefined });
  };
  return (
    <SelectField
      label={t("projectDetail.properties.resultSource")}
      value={current}
      testId="evaluation-source"
      onChange={choose}
      options={options.map((o) => ({
        value: o.key,
        disabled: !o.enabled,
        label: o.key === "canonical" ? t("projectDetail.derivedValue.canonical") : `${t("projectDetail.derivedValue.series")} · ${o.label}${o.enabled ? "" : ` · ${t("projectDetail.derivedValue.fixedTopologyRequired")}`}`,
      }))}
    />
  );
}

/** Field mode (a field and its component) or expression mode (columns). */
function ValueEditor({ evaluation, set, put }: { evaluation: Json; set: Json; put: (change: Json) => void }) {
  const t = useT();
  const candidates = fieldCandidates(evaluation, set);
  const expressionMode = Array.isArray(evaluation.expressions);
  const first = candidates[0] ?? null;
  const field = candidates.find((f) => f.name === evaluation.field?.name && f.association === evaluation.field?.association) ?? null;
  const mode = (expressions: boolean) => {
    if (expressions === expressionMode) return;
    if (expressions) put({ field: undefined, expressions: [newExpression(first)] });
    else put({ expressions: undefined, field: first ? { name: first.name, association: first.association, component: defaultComponent(first) } : undefined });
  };
  return (
    <>
      <div className="flex gap-1" role="group">
        {[false, true].map((expressions) => (
          <button
            key={String(expressions)}
            type="button"
            aria-pressed={expressions === expressionMode}
            data-testid={`evaluation-mode-${expressions ? "expression" : "field"}`}
            onClick={() => mode(expressions)}
            className={cx("kor-focus-ring flex-1 rounded-kor border px-2 py-1 text-xs", expressions === expressionMode ? "border-primary bg-primary/15 text-primary" : "border-line text-ink")}
          >
            {t(`projectDetail.derivedValue.mode.${expressions ? "expression" : "field"}`)}
          </button>
        ))}
      </div>
      {expressionMode ? (
        <ExpressionColumns expressions={evaluation.expressions} candidates={candidates} onChange={(expressions) => put({ expressions })} />
      ) : (
        <>
          <SelectField
            label={t("projectDetail.derivedValue.field")}
            value={field ? fieldKey(field) : ""}
            testId="evaluation-field"
            onChange={(key) => {
              const next = candidates.find((f) => fieldKey(f) === key);
              if (next) put({ field: { name: next.name, association: next.association, component: defaultComponent(next) } });
            }}
            options={candidates.map((f) => ({ value: fieldKey(f), label: [f.name, f.association, f.unit].filter(Boolean).join(" · ") }))}
          />
          {field && (
            <SelectField
              label={t("projectDetail.derivedValue.component")}
              value={evaluation.field?.component ?? defaultComponent(field)}
              testId="evaluation-component"
              onChange={(component) => put({ field: { ...evaluation.field, component } })}
              options={componentOptions(field).map((c) => ({ value: c, label: t(`projectDetail.derivedValue.component.${c}`) }))}
            />
          )}
        </>
      )}
    </>
  );
}

/** Each column's label, text and bindings, with the variables of the fields and the quick functions. */
function ExpressionColumns({ expressions, candidates, onChange }: { expressions: Json[]; candidates: FieldCandidate[]; onChange: (expressions: Json[]) => void }) {
  const t = useT();
  const rt = useResultText();
  const change = (i: number, next: Json) => onChange(expressions.map((e, k) => (k === i ? next : e)));
  const append = (text: string, addition: string) => (text.trim() ? `${text} ${addition}` : addition);
  return (
    <div className="flex flex-col gap-2" data-testid="expression-columns">
      {expressions.map((expression, i) => {
        const symbols = (expression.bindings ?? []).map((b: Json) => b.symbol);
        const first = symbols[0] ?? "x";
        const addField = (f: FieldCandidate) => {
          const symbol = symbolFor(f.name, symbols);
          const vector = f.components > 1;
          const term = vector ? `magnitude(${symbol})` : symbol;
          change(i, {
            ...expression,
            bindings: [...(expression.bindings ?? []), { symbol, field: { name: f.name, association: f.association, component: vector ? "vector" : "scalar" } }],
            text: expression.text?.trim() ? `${expression.text} + ${term}` : term,
          });
        };
        const addConstant = () => {
          let n = 1;
          while (symbols.includes(`c${n}`)) n++;
          change(i, { ...expression, bindings: [...(expression.bindings ?? []), { symbol: `c${n}`, constant: { value: 1 } }], text: expression.text?.trim() ? `${expression.text} + c${n}` : `c${n}` });
        };
        return (
          <div key={expression.id ?? i} className="flex flex-col gap-1 rounded-kor border border-line p-2" data-testid="expression-column">
            <div className="flex items-center gap-2">
              <span className="font-mono text-xs text-primary">{`f${i + 1}`}</span>
              <TextInput aria-label={t("projectDetail.derivedValue.expression")} data-testid="expression-label" value={expression.label ?? ""} onChange={(e) => change(i, { ...expression, label: e.target.value })} />
              {expressions.length > 1 && <IconButton icon="delete" size={24} label={t("common.delete")} onClick={() => onChange(expressions.filter((_, k) => k !== i))} />}
            </div>
            <textarea
              rows={3}
              aria-label={t("projectDetail.derivedValue.expression")}
              data-testid="expression-text"
              className="kor-focus-ring w-full rounded-kor border border-line bg-inset px-2 py-1 font-mono text-xs text-ink"
              value={expression.text ?? ""}
              onChange={(e) => change(i, { ...expression, text: e.target.value })}
            />
            <div className="flex flex-wrap gap-1">
              {candidates.map((f) => (
                <button key={fieldKey(f)} type="button" className="rounded-kor border border-line px-1.5 text-[11px] text-ink" onClick={() => addField(f)}>
                  {`${f.name} (${f.unit || "1"})`}
                </button>
              ))}
              {["pi", "e"].map((name) => (
                <button key={name} type="button" className="rounded-kor border border-line px-1.5 font-mono text-[11px]" onClick={() => change(i, { ...expression, text: append(expression.text ?? "", name) })}>
                  {name}
                </button>
              ))}
              {["abs", "sqrt", "magnitude", "x", "y", "z"].map((name) => (
                <button key={name} type="button" className="rounded-kor border border-line px-1.5 font-mono text-[11px]" onClick={() => change(i, { ...expression, text: append(expression.text ?? "", `${name}(${first})`) })}>
                  {name}
                </button>
              ))}
              {["minimum", "maximum"].map((name) => (
                <button key={name} type="button" className="rounded-kor border border-line px-1.5 font-mono text-[11px]" onClick={() => change(i, { ...expression, text: append(expression.text ?? "", `${name}(${first}, 0)`) })}>
                  {name}
                </button>
              ))}
              <button type="button" className="rounded-kor border border-line px-1.5 text-[11px]" onClick={addConstant}>
                {`+ ${t("projectDetail.derivedValue.constant")}`}
              </button>
            </div>
            {(expression.bindings ?? []).map((binding: Json, k: number) => (
              <div key={k} className="flex items-center gap-1 text-xs" data-testid="expression-binding">
                <TextInput
                  aria-label={t("projectDetail.derivedValue.variable")}
                  className="!w-20 font-mono"
                  value={binding.symbol ?? ""}
                  onChange={(e) => change(i, { ...expression, bindings: expression.bindings.map((b: Json, j: number) => (j === k ? { ...b, symbol: e.target.value } : b)) })}
                />
                {binding.constant ? (
                  <NumberInput
                    size="sm"
                    aria-label={t("projectDetail.derivedValue.constant")}
                    value={binding.constant.value}
                    onChange={(value) => change(i, { ...expression, bindings: expression.bindings.map((b: Json, j: number) => (j === k ? { ...b, constant: { ...b.constant, value } } : b)) })}
                  />
                ) : (
                  <select
                    aria-label={t("projectDetail.derivedValue.component")}
                    className="kor-focus-ring h-7 min-w-0 flex-1 rounded-kor border border-line bg-inset px-1 text-xs"
                    value={binding.field?.component ?? "scalar"}
                    onChange={(e) => change(i, { ...expression, bindings: expression.bindings.map((b: Json, j: number) => (j === k ? { ...b, field: { ...b.field, component: e.target.value } } : b)) })}
                  >
                    {componentOptions(candidates.find((f) => f.name === binding.field?.name) ?? null, true).map((c) => (
                      <option key={c} value={c}>{`${binding.field?.name} · ${t(`projectDetail.derivedValue.component.${c}`)}`}</option>
                    ))}
                  </select>
                )}
                <IconButton icon="close" size={24} label={t("common.delete")} onClick={() => change(i, { ...expression, bindings: expression.bindings.filter((_: Json, j: number) => j !== k) })} />
              </div>
            ))}
          </div>
        );
      })}
      <Button size="sm" variant="ghost" icon="add" onClick={() => onChange([...expressions, newExpression(candidates[0] ?? null, expressions.map((e) => e.id))])}>
        {rt("addColumn")}
      </Button>
    </div>
  );
}

/** The region of an evaluation: the support (entity type), the region kind, a named selection, the picked ids. */
const RegionEditor = observer(function RegionEditor({ jobId, evaluation, set, put }: { jobId: string; evaluation: Json; set: Json; put: (change: Json) => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const rt = useResultText();
  const series = evaluation.source?.kind === "field_series" ? ((set?.series ?? []).find((s: Json) => s.id === evaluation.source.series_id) ?? null) : null;
  const options = scopeOptions(evaluation.support, set, series);
  const scope = evaluation.scope ?? { kind: "all" };
  const supports = supportOptions(evaluation, set).filter((s) => s !== "point" && s !== "distance");
  const session = store.viewport.derivedValueRegionPickSession;
  const picking = !!session && session.jobId === jobId;
  const pointLike = evaluation.kind === "point";
  const scopeFor = (support: string): { kind: string; ids?: number[] } => {
    const first = scopeOptions(support, set, series)[0] ?? { kind: "all", ids: [] };
    return first.kind === "all" ? { kind: "all" } : { kind: first.kind, ids: [...first.ids] };
  };
  const changeSupport = (support: string) => {
    if (pointLike || support === evaluation.support) return;
    const wasPicking = picking;
    store.viewport.endDerivedValueRegionPick();
    const next = scopeFor(support);
    put({ support, scope: next });
    if (wasPicking && next.kind !== "all") store.viewport.beginDerivedValueRegionPick(jobId, next.kind, next.ids ?? []);
  };
  const setIds = (ids: number[]) => put({ scope: { kind: scope.kind, ids: [...new Set(ids)].sort((a, b) => a - b), origin: { kind: "viewport_pick" } } });
  const supportSelect = supports.length > 1 && !pointLike && (
    <SelectField
      label={rt("entityType")}
      value={evaluation.support}
      testId="evaluation-support"
      onChange={changeSupport}
      options={supports.map((s) => ({ value: s, label: t(`projectDetail.derivedValue.support.${s}`) }))}
    />
  );
  if (options.length === 1 && options[0].kind === "all") {
    return (
      <>
        {supportSelect}
        <div className="text-xs text-ink-dim">{`${t("projectDetail.derivedValue.region")} = ${t("projectDetail.derivedValue.scope.all")}`}</div>
      </>
    );
  }
  const current = options.find((o) => o.kind === scope.kind) ?? null;
  const selections = namedSelections(evaluation, set, options);
  return (
    <>
      {supportSelect}
      <SelectField
        label={t("projectDetail.derivedValue.regionLevel")}
        value={scope.kind}
        testId="evaluation-scope-kind"
        onChange={(kind) => {
          store.viewport.endDerivedValueRegionPick();
          const option = options.find((o) => o.kind === kind);
          if (option) put({ scope: option.kind === "all" ? { kind: "all" } : { kind: option.kind, ids: [...option.ids] } });
        }}
        options={options.map((o) => ({ value: o.kind, label: t(`projectDetail.derivedValue.scope.${o.kind}`) }))}
      />
      {selections.length > 0 && (
        <SelectField
          label={t("projectDetail.derivedValue.namedSelection")}
          value={scope.origin?.kind === "named_selection" ? scope.origin.selection_id : ""}
          onChange={(id) => {
            const s = selections.find((x) => x.id === id);
            if (s) put({ scope: { kind: s.scope_kind, ids: [...s.ids], origin: { kind: "named_selection", selection_id: s.id, label: s.name } } });
          }}
          options={[{ value: "", label: "—" }, ...selections.map((s) => ({ value: s.id, label: `${s.name} · ${s.ids.length}`, disabled: s.ids.length === 0 }))]}
        />
      )}
      {current && current.kind !== "all" && (
        <ScopeEditor
          testId="evaluation-regions"
          dimension={SUPPORT_DIMENSION[evaluation.support] ?? 3}
          availableDimensions={pointLike ? [] : supports.map((s) => SUPPORT_DIMENSION[s]).filter((d) => d !== undefined)}
          availableIds={current.ids}
          selectedIds={scope.ids ?? []}
          active={picking}
          title={rt("selectedRegions")}
          hint={t("projectDetail.derivedValue.pointSelectHint")}
          onActivate={() => store.viewport.beginDerivedValueRegionPick(jobId, scope.kind, scope.ids ?? [])}
          onFinish={() => store.viewport.endDerivedValueRegionPick()}
          onRemove={(id) => setIds((scope.ids ?? []).filter((x: number) => x !== id))}
          onSelectAll={(ids) => setIds(ids)}
          onClear={(kept) => setIds(kept)}
          onDimensionChange={(d) => {
            const support = supports.find((s) => SUPPORT_DIMENSION[s] === d);
            if (support) changeSupport(support);
          }}
        />
      )}
    </>
  );
});

/** X, Y and Z of a point with the pick button that toggles point picking for its slot. */
const CoordinateBlock = observer(function CoordinateBlock({ title, value, target, onChange }: { title: string; value: Vec3; target: Json; onChange: (p: Vec3) => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const rt = useResultText();
  const active = store.viewport.derivedValuePointPickTarget;
  const picking = !!active && active.evaluationId === target.evaluationId && active.slot === target.slot;
  return (
    <div className="flex flex-col gap-1" data-testid={`coordinate-${target.slot}`}>
      <span className="text-xs font-medium text-ink-dim">{title}</span>
      <div className="grid grid-cols-3 gap-1">
        {(["X", "Y", "Z"] as const).map((axis, k) => (
          <NumberInput
            key={axis}
            size="sm"
            scientific
            aria-label={`${title} ${axis}`}
            value={value[k]}
            onChange={(v) => {
              if (v === null) return;
              const next = [...value] as Vec3;
              next[k] = v;
              onChange(next);
            }}
          />
        ))}
      </div>
      <Button size="sm" variant={picking ? "primary" : "ghost"} icon="my_location" disabled={!store.resultDisplay.hasData} onClick={() => (picking ? store.viewport.finishDerivedValuePointPick() : store.viewport.beginDerivedValuePointPick(target))}>
        {picking ? t("projectDetail.derivedValue.cancelPointPick") : rt("pickCoordinate")}
      </Button>
    </div>
  );
});

// --- one derived value --------------------------------------------------------------------------

function download(name: string, type: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export const DerivedValueView = observer(function DerivedValueView({ jobId, valueId }: { jobId: string; valueId: string }) {
  const store = useProjectDetailStore();
  const t = useT();
  const rt = useResultText();
  const ft = usePanelText();
  const { workspace, model } = useDerivation(store, jobId);
  const [copied, setCopied] = useState(false);
  const [confirm, setConfirm] = useState(false);
  const [chart, setChart] = useState<"curve" | "table">("curve");
  const busy = model.execution.isBusy;
  const editing = model.draft.editor?.kind === "evaluation" && model.draft.editor.id === valueId ? model.draft.recipe.evaluations.find((e: Json) => e?.id === valueId) : null;
  const revision = model.published.activeRevision;
  const value = (revision?.values ?? []).find((v: Json) => v?.id === valueId);
  const spec = (revision?.evaluation_specs ?? []).find((e: Json) => e?.id === valueId) ?? null;
  const remove = async () => {
    setConfirm(false);
    const removed = await workspace.perform({ type: "draft.evaluation.remove", id: valueId });
    if (removed.status === "draft-updated") await workspace.perform({ type: "derivation.apply" });
  };
  const dialog = (
    <ConfirmDialog
      open={confirm}
      tone="danger"
      title={t("projectDetail.derivedValue.removeTitle")}
      message={t("projectDetail.derivedValue.removeConfirm")}
      detail={spec ? `${spec.label} · ${t(`projectDetail.derivedValue.support.${spec.support}`)} · ${scopeLabel(spec.scope, t)}` : undefined}
      confirmLabel={t("projectDetail.derivedValue.remove")}
      cancelLabel={t("common.cancel")}
      onConfirm={() => void remove()}
      onCancel={() => setConfirm(false)}
    />
  );
  if (editing)
    return (
      <>
        <EvaluationEditor jobId={jobId} evaluation={editing} workspace={workspace} model={model} onDelete={() => setConfirm(true)} />
        {dialog}
      </>
    );
  if (!value?.result) return <Note testId="derived-value-none">{t("projectDetail.derivedValue.noResult")}</Note>;
  const result = value.result;
  const table = resultTable(result);
  const columns: Json[] = result.columns ?? [];
  const rows: Json[] = result.rows ?? [];
  const single = result.kind === "scalar" && rows.length === 1 && (rows[0]?.values ?? []).length === 1;
  const seriesResult = result.source?.kind === "field_series" && result.parameter?.name && columns.length > 0;
  // Series over lines, or over surfaces of a 3-D result, show their own regions; points and distances have none.
  const seriesRegion = result.source?.kind === "field_series" && (result.support === "line" || (result.support === "surface" && store.jobs.jobViews.get(jobId)?.active_result_set?.dimension === 3));
  const regional = result.support !== "point" && result.support !== "distance";
  const copy = async () => {
    await navigator.clipboard.writeText(tableText(result, "\t"));
    setCopied(true);
    setTimeout(() => setCopied(false), 1500);
  };
  const exportCsv = () => {
    const file = csvFile(result);
    download(file.name, file.type, file.text);
  };
  return (
    <div className="flex flex-col gap-3 p-3 text-sm" data-testid="derived-value" data-value-id={valueId}>
      <div className="text-xs text-ink-dim">{t(spec?.field || spec?.expressions ? "projectDetail.derivedValue.sourceFieldDisplay" : "projectDetail.derivedValue.meshDisplay")}</div>
      {seriesRegion ? (
        <div className="text-xs text-ink-dim">{t("projectDetail.derivedValue.seriesRegionDisplay")}</div>
      ) : regional ? (
        <div className="flex items-center justify-between gap-2">
          <span className="text-xs text-ink-dim">{t("projectDetail.derivedValue.modelDisplay")}</span>
          <div className="flex gap-1" role="group" aria-label={t("projectDetail.derivedValue.modelDisplay")}>
            {(["focus", "all"] as const).map((mode) => (
              <button
                key={mode}
                type="button"
                aria-pressed={store.viewport.derivedValueDisplayMode === mode}
                data-testid={`derived-value-display-${mode}`}
                onClick={() => store.viewport.setDerivedValueDisplayMode(mode)}
                className={cx("kor-focus-ring rounded-kor border px-2 py-0.5 text-xs", store.viewport.derivedValueDisplayMode === mode ? "border-primary bg-primary/15 text-primary" : "border-line text-ink")}
              >
                {t(mode === "focus" ? "projectDetail.derivedValue.focusRegion" : "projectDetail.derivedValue.fullModel")}
              </button>
            ))}
          </div>
        </div>
      ) : null}
      <section className="flex flex-col gap-1 rounded-kor border border-line p-3" data-testid="derived-value-card">
        <div className="text-xs uppercase text-ink-faint">{t("projectDetail.derivedValue.result")}</div>
        <div className="font-semibold text-ink">{result.label}</div>
        <div className="text-xs text-ink-dim">{`${t(`projectDetail.derivedValue.support.${result.support}`)} · ${scopeLabel(result.scope, t)}`}</div>
        {result.status === "partial" && <span className="text-xs text-warning">{t("projectDetail.derivedValue.partial")}</span>}
        {single ? (
          <div className="mt-1 font-mono text-2xl text-ink" data-testid="derived-value-scalar" data-value={String(rows[0].values[0].value)}>
            {`${formatDerivedNumber(rows[0].values[0].value)}${columns[0]?.unit ? ` ${columns[0].unit}` : ""}`}
          </div>
        ) : seriesResult && chart === "curve" ? (
          <CurveChart
            label={result.label}
            xAxis={{ label: result.parameter.name, unit: shownParameterUnit(result.parameter.unit, ft) }}
            yAxis={{ label: columns[0]?.label, unit: columns[0]?.unit }}
            density="panel"
            series={[{ id: "c0", points: rows.filter((r) => Number.isFinite(r?.parameter_value)).map((r) => ({ id: String(r.sample_id ?? r.index), x: r.parameter_value, y: r.values?.[0]?.value ?? null })) }]}
          />
        ) : (
          <ResultTableView result={result} table={table} />
        )}
        {seriesResult && (
          <div className="flex gap-1">
            {(["curve", "table"] as const).map((kind) => (
              <Button key={kind} size="sm" variant={chart === kind ? "primary" : "ghost"} onClick={() => setChart(kind)}>
                {rt(kind)}
              </Button>
            ))}
          </div>
        )}
      </section>
      <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs" data-testid="derived-value-info">
        {result.parameter?.name && (
          <>
            <dt className="text-ink-dim">{rt("sampleAxis")}</dt>
            <dd>{`${result.parameter.name}${result.parameter.unit ? ` · ${shownParameterUnit(result.parameter.unit, ft)}` : ""}`}</dd>
          </>
        )}
        <dt className="text-ink-dim">{rt("rowsLabel")}</dt>
        <dd data-testid="derived-value-rows">{rows.length}</dd>
        <dt className="text-ink-dim">{rt("generatedAtLabel")}</dt>
        <dd>{localTime(revision?.published_at)}</dd>
      </dl>
      <FailureBox model={model} />
      <div className="flex flex-wrap gap-2">
        <Button size="sm" icon={copied ? "check" : "content_copy"} data-testid="derived-value-copy" onClick={() => void copy()}>
          {copied ? t("projectDetail.derivedValue.copied") : t("projectDetail.derivedValue.copyTsv")}
        </Button>
        <Button size="sm" icon="download" data-testid="derived-value-csv" onClick={exportCsv}>
          {t("projectDetail.derivedValue.exportCsv")}
        </Button>
        <Button size="sm" icon="edit" disabled={busy || !spec} onClick={() => spec && void workspace.perform({ type: "draft.evaluation.put", evaluation: spec })}>
          {rt("editRecalculate")}
        </Button>
        <Button size="sm" variant="danger" icon="delete" disabled={busy || !spec} onClick={() => setConfirm(true)}>
          {rt("deleteValue")}
        </Button>
      </div>
      {dialog}
    </div>
  );
});

/** The value table: sample, parameter, one column per expression; cells with non-finite samples in the warning colour. */
function ResultTableView({ result, table }: { result: Json; table: ReturnType<typeof resultTable> }) {
  const rows: Json[] = result.rows ?? [];
  const offset = table.firstValueColumn;
  return (
    <div className="max-h-80 overflow-auto">
      <table className="w-full text-xs" data-testid="derived-value-table">
        <thead>
          <tr>
            {table.header.map((h) => (
              <th key={h} className="border-b border-line px-1 py-0.5 text-left font-medium text-ink-dim">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {table.rows.map((cells, r) => (
            <tr key={r}>
              {cells.map((cell, c) => {
                const sample = rows[r]?.values?.[c - offset];
                const warn = sample && sample.non_finite_value_count > 0;
                return (
                  <td key={c} className={cx("border-b border-line/50 px-1 py-0.5 font-mono", warn ? "text-warning" : "text-ink")} title={sample ? `${sample.finite_value_count}/${sample.value_count}` : undefined} data-value={cell === null ? "" : String(cell)}>
                    {typeof cell === "number" ? formatDerivedNumber(cell) : (cell ?? "")}
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
