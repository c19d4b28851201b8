// The result outputs of a study in the properties panel: the overview of
// the requests (node "result_control") with its add block, and the editor of
// one request (node "result_request"): owning physics, name, type, quantity,
// phase, core loss, modal order, output scope and sampling.
import { observer } from "mobx-react-lite";
import { useState } from "react";
import type { Json } from "../../authoring/commandEngine";
import { coupledPhysics, problemTypeEntry } from "../../authoring/physicsCatalog";
import { displayUnitOfPreference, preferenceOfDisplayUnit } from "../../authoring/quantityUnits";
import {
  basePhysics,
  coreLossFields,
  coreLossRecord,
  currentCandidate,
  isCoreLossRequest,
  modelDimension,
  outputType,
  ownerChangeCommands,
  parameterLabel,
  physicsOptions,
  requestPhysics,
  requestQuantityValid,
  samplingCandidates,
  samplingFor,
  withSamplingField,
  type SamplingMode,
} from "../../authoring/resultOutputs";
import { coreLossCoefficientsValid, defaultQuantity, fieldQuantityOptions, globalQuantityOptions, quantityLabelKey } from "../../authoring/resultQuantities";
import { localText } from "../../i18n/localTexts";
import { useT } from "../../i18n/useT";
import { shownParameterUnit, usePanelText } from "./panelTexts";
import { appStore } from "../../stores/appStore";
import { Button, Icon, cx } from "../../kit/controls";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { CollectionReuse, levelRegions, Note, NumberField, QuantityField, ScopeEditor, SelectField, type Option } from "./panelKit";

type T = ReturnType<typeof useT>;
type PanelTexts = ReturnType<typeof usePanelText>;

const PARAMETER_KIND_KEYS: Record<string, string> = {
  angle: "projectDetail.properties.parametric.angle",
  angular_speed: "projectDetail.properties.parametric.angularSpeed",
  displacement: "projectDetail.properties.parametric.displacement",
  frequency: "projectDetail.properties.parametric.frequency",
  custom: "projectDetail.properties.parametric.custom",
};

/** The label of a physics: the owning-physics names of the two structural physics, else the catalog's. */
function physicsLabel(physics: string, t: T, ft: PanelTexts): string {
  if (physics === "ms") return ft("magnetostaticPhysics");
  if (physics === "elst") return ft("elastostaticPhysics");
  const entry = problemTypeEntry(physics);
  return entry ? t(entry.labelKey) : physics;
}

function quantityLabel(quantity: string, physics: string, t: T): string {
  const key = quantityLabelKey(quantity, physics);
  const label = t(key);
  return label !== key ? label : quantity;
}

const requestsOf = (store: ProjectDetailStore): Json[] => store.authoring.getResultRequests();
const scopeOf = (request: Json): Json => (request?.target?.kind === "scope" ? (request.target.scope ?? null) : null);

function scopeText(request: Json, t: T): string {
  const scope = scopeOf(request);
  if (scope?.kind === "direct") return t("projectDetail.authored.assignment.directScope", { count: Array.isArray(scope.members) ? scope.members.length : 0 });
  return t("projectDetail.properties.allRegions");
}

// --- overview ------------------------------------------------------------------------------

export const ResultOutputsOverview = observer(function ResultOutputsOverview() {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const params = store.authoring.params ?? {};
  const base = basePhysics(params);
  const coupled = coupledPhysics(params);
  const [owner, setOwner] = useState<string>(base);
  const physics = coupled && owner === coupled ? coupled : base;
  const dimension = modelDimension(params);
  const requests = requestsOf(store);
  const noField = fieldQuantityOptions(physics, null, physicsOptions(params, physics)).length === 0;
  const noGlobal = globalQuantityOptions(dimension, physics).length === 0;
  const add = (kind: "FieldQuantity" | "GlobalQuantity") => store.addDefaultResultRequestAndSelect(kind, coupled ? physics : null);
  const row = (request: Json) => {
    const index = requests.indexOf(request);
    const own = requestPhysics(params, request);
    const global = request?.kind === "global";
    return (
      <button
        key={String(request?.id ?? index)}
        type="button"
        data-testid="result-output-row"
        data-invalid={!requestQuantityValid(params, request) || undefined}
        className={cx("flex items-center gap-2 rounded-kor border px-2 py-1 text-left text-xs hover:bg-raised", requestQuantityValid(params, request) ? "border-line" : "border-warning")}
        onClick={() => void store.selectItem(`result-request:${request?.id}`)}
      >
        <Icon name={global ? "summarize" : "functions"} className="!text-[16px] text-ink-dim" />
        <span className="min-w-0 flex-1 truncate text-ink">{request?.name || quantityLabel(String(request?.quantity ?? ""), own, t)}</span>
        <span className="shrink-0 text-ink-faint">{scopeText(request, t)}</span>
      </button>
    );
  };
  const groups: [string, Json[]][] = [];
  if (coupled) {
    const named = requests.map((r) => requestPhysics(params, r));
    for (const p of [base, coupled, ...named]) if (!groups.some(([g]) => g === p)) groups.push([p, requests.filter((r) => requestPhysics(params, r) === p)]);
  }
  return (
    <div className="flex flex-col gap-3 text-xs" data-testid="result-outputs">
      <div className="text-sm font-semibold text-ink">{`Result control entries (${requests.length})`}</div>
      <div className="flex flex-col gap-2 rounded-kor border border-line p-2">
        {coupled && (
          <SelectField
            label={t("projectDetail.physicsSummary.outputOwner", { field: physicsLabel(physics, t, ft) })}
            value={physics}
            options={[base, coupled].map((p) => ({ value: p, label: physicsLabel(p, t, ft) }))}
            onChange={setOwner}
            testId="result-output-owner"
          />
        )}
        <div className="flex gap-2">
          <Button size="sm" variant="secondary" icon="functions" disabled={noField} onClick={() => add("FieldQuantity")} data-testid="add-field-output">
            Field output
          </Button>
          <Button size="sm" variant="secondary" icon="summarize" disabled={noGlobal} onClick={() => add("GlobalQuantity")} data-testid="add-global-output">
            Global output
          </Button>
        </div>
        {store.record.treeActionError && <Note tone="danger">{store.record.treeActionError}</Note>}
      </div>
      {requests.length === 0 ? (
        <Note testId="result-outputs-empty">{t("projectDetail.properties.resultControlEmpty")}</Note>
      ) : coupled ? (
        groups.map(([p, list]) => (
          <div key={p} className="flex flex-col gap-1" data-testid={`result-output-group-${p}`}>
            <div className="font-semibold text-ink-dim">{physicsLabel(p, t, ft)}</div>
            {list.length ? list.map(row) : <span className="text-ink-faint">{t("projectDetail.physicsSummary.noOutputs")}</span>}
          </div>
        ))
      ) : (
        <div className="flex flex-col gap-1">{requests.map(row)}</div>
      )}
    </div>
  );
});

// --- one request ---------------------------------------------------------------------------

export const ResultRequestEditor = observer(function ResultRequestEditor({ index }: { index: number }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const params = store.authoring.params;
  const request = requestsOf(store)[index];
  if (!request || !params) return null;
  const coupled = coupledPhysics(params);
  const base = basePhysics(params);
  const physics = requestPhysics(params, request);
  const dimension = modelDimension(params);
  const options = physicsOptions(params, physics);
  const type = outputType(request);
  const resultFields: Json[] = store.jobs.activeResultJobId ? (store.jobs.jobViews.get(store.jobs.activeResultJobId)?.active_result_set?.fields ?? []) : [];
  const quantities = type === "GlobalQuantity" ? globalQuantityOptions(dimension, physics) : fieldQuantityOptions(physics, resultFields, { ...options, includeResultFields: true });
  const quantityOptions: Option[] = quantities.map((q) => ({ value: q.value, label: quantityLabel(q.value, physics, t) === q.value ? q.label : quantityLabel(q.value, physics, t) }));
  if (!quantities.some((q) => q.value === request.quantity)) quantityOptions.unshift({ value: String(request.quantity ?? ""), label: `${request.quantity ?? ""} · ${t("projectDetail.properties.invalidQuantityOption")}` });
  const angleUnit = displayUnitOfPreference(String(params.unit_preferences?.angle ?? "deg"));
  const phase = Number(request.phase);
  const coefficients = request.core_loss_coefficients;
  return (
    <div className="flex flex-col gap-3 text-xs" data-testid="result-request-editor">
      {coupled && (
        <SelectField
          label={ft("ownerPhysics")}
          value={physics}
          options={[base, coupled].map((p) => ({ value: p, label: physicsLabel(p, t, ft) }))}
          onChange={(p) => store.authoring.dispatchAuthoring(ownerChangeCommands(params, index, request, p))}
          testId="result-request-physics"
        />
      )}
      <NameField value={String(request.name ?? "")} onCommit={(v) => store.authoring.updateResultRequest(index, "name", v)} />
      <SelectField
        label={t("projectDetail.properties.outputType")}
        value={type}
        options={[
          { value: "FieldQuantity", label: "Field output" },
          { value: "GlobalQuantity", label: "Global output" },
        ]}
        onChange={(v) => store.authoring.setResultRequestQuantityFields(index, v, defaultQuantity(physics, v, dimension, options))}
        testId="result-request-type"
      />
      <SelectField label={t("projectDetail.properties.outputQuantity")} value={String(request.quantity ?? "")} options={quantityOptions} onChange={(v) => store.authoring.setResultRequestQuantityFields(index, type, v)} testId="result-request-quantity" />
      {!requestQuantityValid(params, request) && <Note tone="warning">{t("projectDetail.properties.invalidQuantityHelp")}</Note>}
      {type === "FieldQuantity" && !coupled && (
        <QuantityField
          label={t("projectDetail.properties.phase")}
          quantity="angle"
          value={Number.isFinite(phase) ? phase : 0}
          unit={angleUnit}
          onUnitChange={(u) => store.updateGlobalField("AngleUnit", preferenceOfDisplayUnit(u))}
          onChange={(v) => store.authoring.updateResultRequest(index, "phase", v !== null && Number.isFinite(v) ? v : 0)}
        />
      )}
      {isCoreLossRequest(request) && (
        <div className="flex flex-col gap-2 rounded-kor border border-line p-2" data-testid="core-loss">
          <div className="font-semibold text-ink">{t("projectDetail.properties.coreLoss")}</div>
          <NumberField label={t("projectDetail.properties.coreLossMethod")} integer value={Number.isFinite(Number(request.core_loss_method)) ? Number(request.core_loss_method) : 0} onChange={(v) => v !== null && store.authoring.updateResultRequest(index, "core_loss_method", Math.round(v))} />
          {coreLossFields(dimension).map((k) => (
            <NumberField
              key={k}
              label={t(k === "kc_stein" ? "projectDetail.properties.coreLossKcStein" : `projectDetail.properties.coreLoss${k[0].toUpperCase()}${k.slice(1)}`)}
              scientific
              value={typeof coefficients?.[k] === "number" ? coefficients[k] : 0}
              onChange={(v) => v !== null && store.authoring.updateResultRequest(index, "core_loss_coefficients", coreLossRecord(coefficients, dimension, k, v))}
              testId={`core-loss-${k}`}
            />
          ))}
          {!coreLossCoefficientsValid(coefficients, dimension) && <Note tone="warning">{t("projectDetail.properties.coreLossInvalid")}</Note>}
        </div>
      )}
      {dimension === 3 && (!coupled || params.coupling?.kind === "joule_heating") && (
        <NumberField label={t("projectDetail.properties.modalOrder")} integer value={Number.isFinite(Number(request.modal_order)) ? Number(request.modal_order) : null} onChange={(v) => v !== null && store.authoring.updateResultRequest(index, "modal_order", Math.round(v))} />
      )}
      <OutputScope index={index} request={request} />
      <OutputSampling index={index} request={request} />
      <Button size="sm" variant="ghost" icon="delete" onClick={() => store.authoring.deleteResultRequest(index) && void store.selectItem("result-control")} data-testid="result-request-delete">
        {t("projectDetail.tree.delete")}
      </Button>
    </div>
  );
});

function NameField({ value, onCommit }: { value: string; onCommit: (v: string) => void }) {
  const t = useT();
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft !== null && draft !== value) onCommit(draft);
    setDraft(null);
  };
  return (
    <label className="flex flex-col gap-1">
      <span className="text-xs font-medium text-ink-dim">{t("projectDetail.properties.name")}</span>
      <input
        className="kor-focus-ring h-control rounded-kor border border-line bg-inset px-2 text-sm text-ink"
        value={draft ?? value}
        data-testid="result-request-name"
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => e.key === "Enter" && commit()}
      />
    </label>
  );
}

const OutputScope = observer(function OutputScope({ index, request }: { index: number; request: Json }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const binding = store.mesh.meshBindingStatus?.binding ?? null;
  const D = modelDimension(store.authoring.params);
  const generation = binding?.mesh_generation_id ?? "";
  const scope = scopeOf(request);
  const stale = scope?.kind === "direct" && scope.mesh_generation_id !== generation;
  const { available, hidden } = levelRegions(store, "domain");
  const members: number[] = scope?.kind === "direct" && !stale ? (scope.members ?? []).map((m: Json) => Number(m?.region_tag)).filter(Number.isFinite) : [];
  const selected = !scope || scope.kind === "all" ? available : members;
  const disabled = store.mesh.meshRegionDraft !== null || store.mesh.meshRegionSaving;
  const write = (tags: number[]) => {
    if (!binding) return;
    const sorted = [...new Set(tags)].sort((a, b) => a - b);
    store.authoring.setResultRequestScope(index, { kind: "direct", entity_level: "domain", mesh_generation_id: generation, members: sorted.map((region_tag) => ({ region_tag })) });
  };
  const session = store.viewport.viewportPickSession;
  const active = !!session?.active && session.target?.kind === "result-request" && session.target.requestId === request.id;
  return (
    <div className="flex flex-col gap-2" data-testid="result-output-scope" data-scope-path={`result_control.requests[${index}].target`}>
      <div className="font-semibold text-ink">{t("projectDetail.properties.outputScope")}</div>
      {stale && <Note tone="warning">{t("repair.stale")}</Note>}
      <SelectField
        label={t("projectDetail.authored.assignment.scope")}
        value={scope?.kind === "direct" ? "current" : "all"}
        disabled={disabled}
        options={[
          { value: "all", label: t("projectDetail.properties.allRegions") },
          { value: "current", label: t("projectDetail.authored.assignment.directScope", { count: members.length }) },
        ]}
        onChange={(v) => {
          if (v === "all") {
            if (hidden.size === 0) store.authoring.setResultRequestScope(index, null);
            else write([...available]);
          } else if (scope?.kind !== "direct") write([]);
        }}
        testId="result-scope-mode"
      />
      <CollectionReuse level="domain" scope={scope} stale={stale} disabled={disabled} onAdopt={(tags, replace) => write(replace ? tags : [...selected, ...tags])} />
      <ScopeEditor
        dimension={D}
        availableDimensions={[D]}
        availableIds={available}
        selectedIds={selected}
        hiddenIds={hidden}
        active={active}
        needsReselection={stale}
        disabled={disabled}
        hint={ft("outputScopeHint")}
        unavailableHint={t("projectDetail.properties.meshRegionUnavailable")}
        onActivate={() => store.setViewportPickTarget({ kind: "result-request", requestId: request.id, entityLevel: "domain" })}
        onFinish={() => store.completeViewportPicking()}
        onRemove={(id) => write(selected.filter((tag) => tag !== id))}
        onSelectAll={write}
        onClear={write}
      />
    </div>
  );
});

const OutputSampling = observer(function OutputSampling({ index, request }: { index: number; request: Json }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const params = store.authoring.params;
  const candidates = samplingCandidates(params, request);
  const current = currentCandidate(params, request, candidates);
  const sampling = request.sampling ?? { kind: "static" };
  const mode: SamplingMode = sampling.kind === "single" || sampling.kind === "sequence" ? sampling.kind : "static";
  const kindLabel = (kind: string) => (kind === "time" ? localText(appStore.ui.language, "resultOutputs", "time") : t(PARAMETER_KIND_KEYS[kind] ?? kind));
  const setSampling = (next: Json) => store.authoring.updateResultRequest(index, "sampling", next);
  const modes: Option[] = [{ value: "static", label: t("projectDetail.properties.samplingNone") }];
  if (candidates.length) modes.push({ value: "single", label: t("projectDetail.properties.samplingSingle") }, { value: "sequence", label: t("projectDetail.properties.samplingSequence") });
  const samples = current?.samples ?? 1;
  return (
    <div className="flex flex-col gap-2" data-testid="result-output-sampling">
      <div className="font-semibold text-ink">{t("projectDetail.properties.samplingSettings")}</div>
      <SelectField label={t("projectDetail.properties.samplingMode")} value={mode} options={modes} onChange={(v) => setSampling(samplingFor(v as SamplingMode, current))} testId="result-sampling-mode" />
      {mode !== "static" && current && (
        <>
          <SelectField
            label={t("projectDetail.properties.sequenceParameter")}
            value={String(current.parameter.id)}
            options={candidates.map((c) => ({ value: String(c.parameter.id), label: `${parameterLabel(c.parameter, kindLabel)} · ${c.samples}` }))}
            onChange={(id) => setSampling(samplingFor(mode, candidates.find((c) => String(c.parameter.id) === id) ?? null))}
            testId="result-sampling-parameter"
          />
          <div className="text-ink-dim" data-testid="result-sampling-range">{`${current.min} – ${current.max} ${shownParameterUnit(current.unit, ft)} · ${t("projectDetail.globalSeries.samples", { count: samples })}`}</div>
          {current.source ? (
            <Button size="sm" variant="ghost" icon="edit" onClick={() => void store.selectItem(current.source!.nodeId)}>
              {t("projectDetail.properties.editSamplingSource")}
            </Button>
          ) : (
            <RangeEditor parameter={current.parameter} />
          )}
          {mode === "single" ? (
            <NumberField label="Sample ID" integer value={Number(sampling.sample ?? 1)} onChange={(v) => v !== null && setSampling(withSamplingField(sampling, "sample", v, samples))} testId="result-sampling-sample" />
          ) : (
            <div className="grid grid-cols-3 gap-1">
              <NumberField label={t("projectDetail.properties.sequenceStartSample")} integer value={Number(sampling.start ?? 1)} onChange={(v) => v !== null && setSampling(withSamplingField(sampling, "start", v, samples))} testId="result-sampling-start" />
              <NumberField label={t("projectDetail.properties.sequenceEndSample")} integer value={Number(sampling.end ?? samples)} onChange={(v) => v !== null && setSampling(withSamplingField(sampling, "end", v, samples))} testId="result-sampling-end" />
              <NumberField label={t("projectDetail.properties.sequenceStride")} integer value={Number(sampling.stride ?? 1)} onChange={(v) => v !== null && setSampling(withSamplingField(sampling, "stride", v, samples))} testId="result-sampling-stride" />
            </div>
          )}
        </>
      )}
    </div>
  );
});

/** The range and sample count of a parameter that no solver setting drives. */
const RangeEditor = observer(function RangeEditor({ parameter }: { parameter: Json }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const range: Json[] = Array.isArray(parameter?.sampling?.range) ? parameter.sampling.range : [0, 1];
  const write = (field: string, value: Json) => store.authoring.dispatchAuthoring([{ type: "update_parameter", id: parameter.id, field, value }]);
  return (
    <div className="grid grid-cols-3 gap-1" data-testid="result-sampling-range-editor">
      {[0, 1].map((i) => (
        <NumberField
          key={i}
          label={t(i === 0 ? "projectDetail.properties.parametric.rangeMin" : "projectDetail.properties.parametric.rangeMax")}
          unit={shownParameterUnit(parameter?.unit, ft)}
          value={Number(range[i] ?? 0)}
          onChange={(v) => v !== null && write("range", [0, 1].map((j) => (j === i ? v : Number(range[j] ?? 0))))}
        />
      ))}
      <NumberField label={t("projectDetail.properties.parametric.numSamples")} integer value={Number(parameter?.sampling?.samples ?? 1)} onChange={(v) => v !== null && v >= 1 && write("samples", Math.round(v))} />
    </div>
  );
});
