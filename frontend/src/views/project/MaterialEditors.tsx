// The material views of the properties panel: the materials overview, the
// material editor (parameter summary, region binding), the parameter dialog
// with its property form and value inputs, and the material library dialog
// that adds templates to the simulation.
import { toJS } from "mobx";
import { observer } from "mobx-react-lite";
import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { createMaterial, deleteMaterial as deleteLibraryMaterial, exportMaterials, getMaterial, importMaterials, listMaterials, updateMaterial } from "../../api/routes";
import { openFilesDialog, saveDialog } from "../../bootstrap/shell";
import { errorText } from "../../api/client";
import type { Json } from "../../authoring/commandEngine";
import {
  customMaterialBody,
  entryMatches,
  fillValue,
  fromAlternative,
  hasParameterReference,
  isNumericValue,
  modeDefault,
  modesFor,
  parseBhCurveText,
  previewNumber,
  templateItem,
  tileNumber,
  toAlternative,
  valueMode,
  blankWorkingCopy,
  matchTemplate,
  savedForm,
  templateKey,
  updateCommands,
  updatePreview,
  workingCopyChanged,
  workingCopyOf,
  type Representation,
  type WorkingCopy,
  type ValueField,
  type ValueMode,
} from "../../authoring/materialValues";
import { useT } from "../../i18n/useT";
import { Button, cx, EmptyState, IconButton, TextInput } from "../../kit/controls";
import { CurveChart } from "../../kit/charts/Charts";
import { ConfirmDialog, Modal } from "../../kit/Modal";
import { NumberInput } from "../../kit/NumberInput";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { CoordinateSystemSelect } from "./GlobalParameters";
import { usePanelText } from "./panelTexts";
import { AssignmentScopeField, levelRegions, Note, NumberField, PanelSection, ScopeEditor, SelectField, SwitchRow } from "./panelKit";

type T = ReturnType<typeof useT>;
const CATEGORIES = ["ambient", "conductor", "insulator", "magnet", "magnetic", "semiconductor"];
const categoryLabel = (t: T) => (c: string) => (CATEGORIES.includes(c) ? t(`projectDetail.materialImport.category.${c}`) : c || t("projectDetail.materialImport.category.unspecified"));
const VALUE_LABELS: Record<ValueField, string> = { sigma: "projectDetail.option.material.sigma", mu_r: "projectDetail.option.material.mu", eps_r: "projectDetail.option.material.eps" };
const ALTERNATIVE_LABELS: Record<ValueField, string> = { sigma: "projectDetail.materialInput.resistivity", mu_r: "projectDetail.materialInput.absoluteMu", eps_r: "projectDetail.materialInput.absoluteEpsilon" };
const MODE_LABELS: Record<ValueMode, string> = {
  scalar: "projectDetail.properties.material.modeScalar",
  diagonal: "projectDetail.properties.material.modeDiagonal",
  tensor: "projectDetail.properties.material.modeTensor",
  expression: "projectDetail.properties.material.modeExpression",
  bh_curve: "projectDetail.properties.material.bhCurve",
};

// --- value inputs -----------------------------------------------------------------------

/** The pairs of a curve (B with H or P), with add (0, 0) and per-row delete; num is the longer column's length. */
function CurvePairs({ curve, second, secondLabel, onChange }: { curve: Json; second: "H" | "P"; secondLabel: string; onChange: (curve: { B: number[]; num: number } & Record<string, number[] | number>) => void }) {
  const B: number[] = curve?.B ?? [];
  const other: number[] = curve?.[second] ?? [];
  const rows = Math.max(B.length, other.length);
  const store = (b: number[], o: number[]) => onChange({ B: b, [second]: o, num: Math.max(b.length, o.length) } as never);
  const set = (column: "B" | "other", row: number, v: number | null) => {
    const next = { B: [...B], other: [...other] };
    next[column][row] = v ?? 0;
    store(next.B, next.other);
  };
  return (
    <div className="flex flex-col gap-1">
      <table className="text-xs">
        <thead>
          <tr className="text-ink-dim">
            <th className="text-left">B (T)</th>
            <th className="text-left">{secondLabel}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {Array.from({ length: rows }, (_, row) => (
            <tr key={row}>
              <td><NumberInput size="sm" scientific aria-label={`B #${row + 1}`} value={B[row] ?? null} onChange={(v) => set("B", row, v)} /></td>
              <td><NumberInput size="sm" scientific aria-label={`${second} #${row + 1}`} value={other[row] ?? null} onChange={(v) => set("other", row, v)} /></td>
              <td>
                {rows > 1 && <IconButton icon="delete" label={`#${row + 1}`} size={24} onClick={() => store(B.filter((_, i) => i !== row), other.filter((_, i) => i !== row))} />}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <Button size="sm" className="self-start" onClick={() => store([...B, 0], [...other, 0])}>+</Button>
    </div>
  );
}

/** The B-H pairs of a curve value and a file import. */
function BhCurveEditor({ value, onChange }: { value: Json; onChange: (v: Json) => void }) {
  const t = useT();
  const [error, setError] = useState<string | null>(null);
  const file = useRef<HTMLInputElement>(null);
  const read = async (f: File | undefined) => {
    if (!f) return;
    const parsed = parseBhCurveText(await f.text());
    if (!parsed) return setError(t("projectDetail.properties.material.importBhCurveError"));
    setError(null);
    onChange({ bh_curve: parsed });
  };
  return (
    <div className="flex flex-col gap-1" data-testid="bh-curve-editor">
      <CurveChart
        label="B(H)"
        xAxis={{ label: "H", unit: "A/m" }}
        yAxis={{ label: "B", unit: "T" }}
        series={[{
          id: "bh",
          label: "B(H)",
          points: (value?.bh_curve?.H ?? []).map((h: number, i: number) => ({ id: `#${i + 1}`, x: h, y: value?.bh_curve?.B?.[i] ?? null })),
        }]}
      />
      <CurvePairs curve={value?.bh_curve} second="H" secondLabel="H (A/m)" onChange={(bh_curve) => onChange({ bh_curve })} />
      <Button size="sm" className="self-start" onClick={() => file.current?.click()}>{t("projectDetail.properties.material.importBhCurve")}</Button>
      <input ref={file} type="file" className="hidden" onChange={(e) => void read(e.target.files?.[0])} />
      <Note>{t("projectDetail.properties.material.importBhCurveHint")}</Note>
      {error && <Note tone="danger">{error}</Note>}
    </div>
  );
}

/** The core-loss B-P curve: added with two pairs, edited as pairs, or removed. */
function BpCurveEditor({ value, onChange }: { value: Json; onChange: (v: Json) => void }) {
  const t = useT();
  return (
    <div className="flex flex-col gap-1 rounded-kor border border-line p-2" data-testid="bp-curve-editor">
      <span className="text-xs font-semibold text-ink">{t("projectDetail.properties.material.bpCurve")}</span>
      {value?.bp_curve ? (
        <>
          <CurvePairs curve={value.bp_curve} second="P" secondLabel="P" onChange={(bp_curve) => onChange({ bp_curve })} />
          <button type="button" className="kor-focus-ring self-start text-xs text-danger underline" onClick={() => onChange(null)}>
            {t("common.delete")}
          </button>
        </>
      ) : (
        <Button size="sm" className="self-start" onClick={() => onChange({ bp_curve: { B: [0, 1], P: [0, 1], num: 2 } })}>
          {t("projectDetail.properties.itemsAdd")}
        </Button>
      )}
    </div>
  );
}

/**
 * One of σ, μᵣ, εᵣ: its form, the quantity it is typed in and its fields. An
 * entry that cannot be converted stays on screen, is not stored, and marks the form invalid.
 */
export function MaterialValueInput({ field, value, dimension, onChange, onValidity }: { field: ValueField; value: Json; dimension: number; onChange: (v: Json) => void; onValidity: (valid: boolean) => void }) {
  const t = useT();
  const [representation, setRepresentation] = useState<Representation>("canonical");
  const [draft, setDraft] = useState<Json>(null);
  const [invalid, setInvalid] = useState(false);
  const mode = valueMode(value);
  const numeric = isNumericValue(value);
  const alternative = representation === "alternative";
  const mark = (bad: boolean) => {
    setInvalid(bad);
    onValidity(!bad);
  };
  const shown = alternative ? (draft ?? toAlternative(field, value) ?? (mode === "scalar" ? 0 : mode === "diagonal" ? [0, 0, 0] : Array(9).fill(0))) : value;
  const put = (next: Json) => {
    if (!alternative) {
      mark(false);
      return onChange(next);
    }
    setDraft(next);
    const stored = fromAlternative(field, next);
    if (stored === null) return mark(true);
    mark(false);
    onChange(stored);
  };
  const switchRepresentation = (r: string) => {
    setDraft(null);
    setRepresentation(r as Representation);
    mark(r === "alternative" && toAlternative(field, value) === null);
  };
  const chooseMode = (m: string) => {
    setDraft(null);
    const w = fillValue(field, representation);
    put(modeDefault(m as ValueMode, w));
  };
  const list = Array.isArray(shown) ? (shown as number[]) : [];
  return (
    <div className="flex flex-col gap-1.5 rounded-kor border border-line p-2" data-testid={`material-value-${field}`}>
      <span className="text-xs font-semibold text-ink">{t(VALUE_LABELS[field])}</span>
      <div className="grid grid-cols-2 gap-2">
        <SelectField label={t("projectDetail.materialImport.behavior")} value={mode} options={modesFor(field, dimension, representation).map((m) => ({ value: m, label: t(MODE_LABELS[m]) }))} onChange={chooseMode} />
        {(numeric || alternative) && (
          <SelectField
            label={t("projectDetail.materialInput.representation")}
            value={representation}
            options={[
              { value: "canonical", label: t(VALUE_LABELS[field]) },
              { value: "alternative", label: t(ALTERNATIVE_LABELS[field]) },
            ]}
            onChange={switchRepresentation}
          />
        )}
      </div>
      {alternative && <Note>{t("projectDetail.materialInput.conversionHelp")}</Note>}
      {mode === "scalar" && (
        <NumberInput scientific aria-label={field} value={typeof shown === "number" ? shown : null} invalid={invalid} onChange={(v) => v !== null && put(v)} />
      )}
      {(mode === "diagonal" || mode === "tensor") && (
        <div className={cx("grid gap-1", mode === "tensor" ? "grid-cols-3" : "grid-cols-3")}>
          {list.map((x, i) => (
            <NumberInput key={i} size="sm" scientific aria-label={`${field}[${i}]`} value={x} invalid={invalid} onChange={(v) => v !== null && put(list.map((y, k) => (k === i ? v : y)))} />
          ))}
        </div>
      )}
      {mode === "expression" && (
        <TextInput className="font-mono" aria-label={t("projectDetail.properties.material.expression")} value={String(value?.value ?? "")} onChange={(e) => put({ v_type: "expression", value: e.target.value })} />
      )}
      {mode === "bh_curve" && <BhCurveEditor value={value} onChange={put} />}
      {invalid && <Note tone="danger" testId={`material-value-invalid-${field}`}>{t("projectDetail.materialInput.invalid")}</Note>}
    </div>
  );
}

// --- property form ----------------------------------------------------------------------

type Tab = "electromagnetic" | "mechanical" | "thermal" | "advanced";
const TAB_LABELS: Record<Tab, string> = {
  electromagnetic: "projectDetail.properties.group.electromagnetic",
  mechanical: "projectDetail.properties.group.mechanical",
  thermal: "projectDetail.properties.group.thermal",
  advanced: "projectDetail.properties.material.advanced",
};

/** The material's properties by tab; clearing a number removes the property. */
export function PropertyForm({ props, problemType, dimension, onChange, onValidity }: { props: Json; problemType: string; dimension: number; onChange: (props: Json) => void; onValidity: (valid: boolean) => void }) {
  const t = useT();
  const [tab, setTab] = useState<Tab>(problemType === "hcs" || problemType === "hct" ? "thermal" : "electromagnetic");
  const invalid = useRef(new Set<string>());
  const validity = (field: string) => (valid: boolean) => {
    if (valid) invalid.current.delete(field);
    else invalid.current.add(field);
    onValidity(invalid.current.size === 0);
  };
  const set = (key: string, v: Json) => {
    const next = { ...props };
    if (v === null || v === undefined) delete next[key];
    else next[key] = v;
    onChange(next);
  };
  const densityKey = typeof props?.Density === "number" || (props?.Density && typeof props.Density === "object") ? "Density" : props?.rho !== undefined ? "rho" : "Density";
  const num = (key: string, label: string, hint?: string) => (
    <NumberField key={key} label={t(label)} scientific value={typeof props?.[key] === "number" ? props[key] : null} placeholder={hint} onChange={(v) => set(key, v)} />
  );
  return (
    <div className="flex flex-col gap-2" data-testid="material-property-form">
      <div className="flex gap-1" role="tablist">
        {(Object.keys(TAB_LABELS) as Tab[]).map((k) => (
          <Button key={k} size="sm" role="tab" aria-selected={tab === k} variant={tab === k ? "primary" : "ghost"} onClick={() => setTab(k)}>
            {t(TAB_LABELS[k])}
          </Button>
        ))}
      </div>
      {tab === "electromagnetic" && (
        <>
          {(["sigma", "mu_r", "eps_r"] as ValueField[]).map((f) => (
            <MaterialValueInput key={f} field={f} value={props?.[f] ?? fillValue(f)} dimension={dimension} onChange={(v) => set(f, v)} onValidity={validity(f)} />
          ))}
          <BpCurveEditor value={props?.Curve_BP} onChange={(v) => set("Curve_BP", v)} />
          {num("Norm_Br", "projectDetail.option.material.br")}
          {num("m", "projectDetail.option.material.m")}
          {num("v", "projectDetail.option.material.v")}
        </>
      )}
      {tab === "mechanical" && (
        <>
          {num("YoungsModulus", "projectDetail.option.material.young")}
          {num("PoissonsRatio", "projectDetail.option.material.poisson")}
          {num(densityKey, "projectDetail.option.material.density")}
        </>
      )}
      {tab === "thermal" && (
        <>
          {num("k", "projectDetail.option.material.k")}
          {num("alpha", "projectDetail.option.material.alpha")}
          {problemType === "hcs" ? <Note>{t("projectDetail.properties.thermalSteadyHelp")}</Note> : [num("Cp", "projectDetail.option.material.cp"), num(densityKey, "projectDetail.option.material.density")]}
        </>
      )}
      {tab === "advanced" && (
        <>
          {num("Number_turns", "projectDetail.option.material.turns", t("projectDetail.properties.material.turnsHint"))}
          {num("epsilon_rad", "projectDetail.option.material.radiation")}
        </>
      )}
    </div>
  );
}

// --- the parameter dialog -----------------------------------------------------------------

function MaterialParameterDialog({ material, problemType, dimension, onSave, onClose }: { material: Json; problemType: string; dimension: number; onSave: (name: string, props: Json) => void; onClose: () => void }) {
  const t = useT();
  const [name, setName] = useState(String(material?.name ?? ""));
  const [props, setProps] = useState<Json>(() => structuredClone(toJS(material?.properties ?? {})));
  const [valid, setValid] = useState(true);
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const changed = name.trim() !== String(material?.name ?? "").trim() || JSON.stringify(props) !== JSON.stringify(material?.properties ?? {});
  const references = hasParameterReference(props);
  const edit = (next: Json) => {
    setProps(next);
    setStatus(null);
  };
  const saveCustom = async () => {
    setSaving(true);
    try {
      await createMaterial(customMaterialBody(name, props));
      setStatus(t("projectDetail.properties.saved"));
    } catch (error) {
      setStatus(errorText(error));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Modal
      open
      size="lg"
      onClose={onClose}
      title={t("projectDetail.properties.material.editTitle", { name: String(material?.name ?? "") })}
      footer={
        <div className="flex w-full items-center gap-2">
          <Button size="sm" disabled={saving || !name.trim() || references || !valid} onClick={() => void saveCustom()}>
            {t("projectDetail.materialImport.saveToMine")}
          </Button>
          {status && <span className="text-xs text-ink-dim" data-testid="material-custom-status">{status}</span>}
          <span className="flex-1" />
          <Button size="sm" onClick={onClose}>{t("common.cancel")}</Button>
          <Button size="sm" variant="primary" data-testid="material-save" disabled={!name.trim() || !changed || !valid} onClick={() => onSave(name.trim(), props)}>
            {t("projectDetail.properties.material.saveToProject")}
          </Button>
        </div>
      }
    >
      <div className="flex flex-col gap-3">
        <div className="flex flex-col gap-1">
          <label className="text-xs font-medium text-ink-dim" htmlFor="material-name">{t("projectDetail.properties.name")}</label>
          <TextInput id="material-name" value={name} onChange={(e) => { setName(e.target.value); setStatus(null); }} />
        </div>
        <Note tone="info">{t("projectDetail.properties.material.projectScope")} · {t("projectDetail.properties.material.projectScopeHint")}</Note>
        {references && <Note>{t("projectDetail.globalParameters.libraryHelp")}</Note>}
        <PropertyForm props={props} problemType={problemType} dimension={dimension} onChange={edit} onValidity={setValid} />
      </div>
    </Modal>
  );
}

// --- repair of mesh domains without material ----------------------------------------------

type Domain = { physicalTag: number; solverTag: number };
const focusedDomain = (store: ProjectDetailStore): Domain | null => {
  const focus = store.record.meshValidationFocus;
  if (focus?.kind !== "mesh-domain") return null;
  return store.missingMaterialDomains.find((d) => d.physicalTag === focus.physicalTag && d.solverTag === focus.solverTag) ?? null;
};

/** The unassigned mesh domains, each with its repair. */
const RepairQueue = observer(function RepairQueue() {
  const store = useProjectDetailStore();
  const t = useT();
  const missing = store.missingMaterialDomains;
  if (missing.length === 0) return null;
  return (
    <div className="flex flex-col gap-1 rounded-kor border border-danger/40 bg-danger/10 p-2" data-testid="material-repair-queue">
      <span className="text-xs font-semibold text-danger">{t("projectDetail.properties.material.validationMissingDomains", { count: missing.length })}</span>
      {missing.map((d) => (
        <div key={`${d.physicalTag}:${d.solverTag}`} className="flex items-center gap-2 text-xs text-ink">
          <span className="flex-1">{t("projectDetail.properties.material.validationMissingDomain", { solverTag: d.solverTag, physicalTag: d.physicalTag })}</span>
          <Button size="sm" onClick={() => store.startMaterialRepair(d)}>{t("projectDetail.properties.material.validationStartRepair")}</Button>
        </div>
      ))}
    </div>
  );
});

/** Binds the focused unassigned domain to the current material or a chosen one, then moves to the next. */
const RepairPanel = observer(function RepairPanel({ current }: { current: Json }) {
  const store = useProjectDetailStore();
  const t = useT();
  const [choosing, setChoosing] = useState(false);
  const [chosen, setChosen] = useState("");
  const [failed, setFailed] = useState(false);
  const domain = focusedDomain(store);
  if (!domain) return null;
  const materials: Json[] = store.authoring.params?.materials ?? [];
  const missing = store.missingMaterialDomains;
  const bind = (materialId: string) => {
    const held = store.materialAssignedEntityTags(materialId, "domain");
    const ok = store.setMaterialEntityTags(materialId, "domain", [...held, domain.physicalTag]);
    setFailed(!ok);
    if (!ok) return;
    const next = store.missingMaterialDomains[0];
    store.record.setMeshValidationFocus(next ? { kind: "mesh-domain", ...next } : null);
    setChoosing(false);
    setChosen("");
  };
  return (
    <div className="flex flex-col gap-2 rounded-kor border border-warning/40 bg-warning/10 p-2 text-xs" data-testid="material-repair-panel">
      <div className="flex items-center justify-between">
        <span className="font-semibold uppercase tracking-wide text-warning">{t("projectDetail.properties.material.validationRepairEyebrow")}</span>
        <IconButton icon="close" size={24} label={t("projectDetail.properties.material.validationCancelRepair")} onClick={() => store.record.setMeshValidationFocus(null)} />
      </div>
      <span className="text-sm font-semibold text-ink">{t("projectDetail.properties.material.validationRepairTitle")} · {t("projectDetail.properties.material.validationMissingDomain", { solverTag: domain.solverTag, physicalTag: domain.physicalTag })}</span>
      <span className="text-ink-dim">{t("projectDetail.properties.material.validationRepairHint")}</span>
      {materials.length === 0 ? (
        <Button size="sm" onClick={() => store.record.openMaterialLibrary()}>{t("projectDetail.materialImport.open")}</Button>
      ) : current && !choosing ? (
        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="primary" data-testid="material-repair-bind-current" onClick={() => bind(String(current.id))}>
            {t("projectDetail.properties.material.validationBindCurrent", { material: current.name })}
          </Button>
          {materials.length > 1 && <Button size="sm" onClick={() => setChoosing(true)}>{t("projectDetail.properties.material.validationChooseMaterial")}</Button>}
        </div>
      ) : (
        <div className="flex flex-wrap items-end gap-2">
          <SelectField
            label={t("projectDetail.properties.material.validationChooseMaterial")}
            value={chosen}
            options={[{ value: "", label: t("projectDetail.properties.material.validationMaterialPlaceholder") }, ...materials.map((m) => ({ value: String(m.id), label: String(m.name || m.id) }))]}
            onChange={setChosen}
          />
          <Button size="sm" variant="primary" disabled={!chosen} onClick={() => bind(chosen)}>{t("projectDetail.properties.material.validationBind")}</Button>
          {current && <Button size="sm" variant="ghost" onClick={() => setChoosing(false)}>{t("projectDetail.properties.material.validationUseCurrent")}</Button>}
        </div>
      )}
      {failed && <Note tone="danger">{t("projectDetail.properties.material.validationBindFailed")}</Note>}
      {missing.length > 1 && <span className="text-ink-dim">{t("projectDetail.properties.material.validationRemaining", { count: missing.length - 1 })}</span>}
    </div>
  );
});

// --- updating materials from the library ---------------------------------------------------

const updateAllowed = (store: ProjectDetailStore) =>
  (store.authoring.params?.materials ?? []).length > 0 && store.calculationMeshReadiness === "ready" && store.mesh.meshRegionDraft === null && !store.mesh.meshRegionSaving;

const jsonText = (v: unknown, t: T) => (v === undefined ? t("projectDetail.materialUpdate.unspecified") : JSON.stringify(v, null, 2));

/** Matches the simulation's materials (all, or one) to library templates, previews each update and applies the chosen ones. */
const MaterialUpdateDialog = observer(function MaterialUpdateDialog({ onlyId, onClose }: { onlyId: string | null; onClose: () => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  // The target and the materials as they were when the dialog opened.
  const [recorded] = useState(() => ({
    target: store.authoringTarget,
    materials: (toJS(store.authoring.params?.materials ?? []) as Json[]).filter((m) => !onlyId || m.id === onlyId).map((m) => structuredClone(m)),
  }));
  const [entries, setEntries] = useState<Json[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [choice, setChoice] = useState<Record<string, string>>({});
  const [checked, setChecked] = useState<Set<string>>(new Set());
  const [records, setRecords] = useState<Record<string, Json>>({});
  const [recordErrors, setRecordErrors] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [applied, setApplied] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const fetchRecord = (key: string) => {
    const [source, ...rest] = key.split(":");
    const id = rest.join(":");
    setRecordErrors((e) => ({ ...e, [key]: "" }));
    getMaterial(id).then(
      (d: Json) => setRecords((r) => ({ ...r, [key]: { ...d, source: d?.source ?? source } })),
      (e) => setRecordErrors((errs) => ({ ...errs, [key]: errorText(e) })),
    );
  };
  const load = () => {
    setListError(null);
    listMaterials().then(
      (list: Json[]) => {
        setEntries(list);
        const next: Record<string, string> = {};
        for (const m of recorded.materials) {
          const match = matchTemplate(m, list);
          if (match) next[m.id] = templateKey(match);
        }
        setChoice(next);
        setChecked(new Set(Object.keys(next)));
        for (const key of new Set(Object.values(next))) fetchRecord(key);
      },
      (e) => setListError(errorText(e)),
    );
  };
  useEffect(load, []);
  const previews = recorded.materials.map((m) => {
    const key = choice[m.id];
    const record = key ? records[key] : null;
    return { material: m, key, record, preview: record ? updatePreview(m, record) : null };
  });
  const selectedRows = previews.filter((p) => checked.has(p.material.id) && p.key);
  const count = selectedRows.filter((p) => p.preview?.changed).length;
  const waiting = selectedRows.some((p) => !p.preview);
  const enabled = !busy && entries !== null && (applied || (count > 0 && !waiting));
  const apply = async () => {
    setBusy(true);
    setMessage(null);
    try {
      if (!applied) {
        const current: Json[] = store.authoring.params?.materials ?? [];
        const stale = store.authoringTarget !== recorded.target || selectedRows.some((p) => JSON.stringify(toJS(current.find((m) => m.id === p.material.id))) !== JSON.stringify(p.material));
        if (stale) return setMessage(t("projectDetail.materialUpdate.stale"));
        const commands = selectedRows.flatMap((p) => (p.preview?.changed ? updateCommands(p.material, p.preview.properties) : []));
        if (!updateAllowed(store) || !store.authoring.dispatchAuthoring(commands as never)) return setMessage(t("projectDetail.materialUpdate.unavailable"));
        setApplied(true);
      }
      await store.authoring.saveAuthoring();
      onClose();
    } catch (error) {
      setMessage(`${t("projectDetail.materialUpdate.unsaved")}: ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  };
  const options = (entries ?? []).map((e) => ({
    value: templateKey(e),
    label: `${e.name} · ${t(e.source === "builtin" ? "projectDetail.materialImport.groupDefault" : "projectDetail.materialImport.groupMine")}`,
  }));
  return (
    <Modal
      open
      size="lg"
      title={t("projectDetail.materialUpdate.title")}
      description={`${t("projectDetail.materialUpdate.hint")} · ${t("projectDetail.materialUpdate.replaceHint")}`}
      onClose={() => !busy && onClose()}
      footer={
        <div className="flex w-full items-center gap-2">
          <span className="text-xs text-ink-dim" data-testid="material-update-count">{t("projectDetail.materialUpdate.count", { count })}</span>
          {message && <span className="text-xs text-danger">{message}</span>}
          <span className="flex-1" />
          <Button size="sm" disabled={busy} onClick={onClose}>{t("common.cancel")}</Button>
          <Button size="sm" variant="primary" data-testid="material-update-apply" disabled={!enabled} onClick={() => void apply()}>
            {t(busy ? "projectDetail.materialUpdate.saving" : applied ? "projectDetail.materialUpdate.retrySave" : "projectDetail.materialUpdate.apply")}
          </Button>
        </div>
      }
    >
      {listError ? (
        <div className="flex flex-col gap-1">
          <Note tone="danger">{listError}</Note>
          <Button size="sm" onClick={load}>{t("projectDetail.materialUpdate.retry")}</Button>
        </div>
      ) : entries === null ? (
        <p className="text-xs text-ink-faint">{t("projectDetail.materialImport.loading")}</p>
      ) : (
        <div className="flex max-h-[55vh] flex-col gap-3 overflow-y-auto" data-testid="material-update">
          {previews.map(({ material, key, preview }) => (
            <div key={material.id} className="flex flex-col gap-1.5 rounded-kor border border-line p-2 text-xs" data-testid={`material-update-${material.id}`}>
              <div className="flex items-center gap-2">
                {key && <input type="checkbox" aria-label={material.name} checked={checked.has(material.id)} onChange={() => setChecked((c) => { const n = new Set(c); if (n.has(material.id)) n.delete(material.id); else n.add(material.id); return n; })} />}
                <span className="flex-1 font-semibold text-ink">{material.name}</span>
                <select
                  aria-label={t("projectDetail.materialUpdate.template")}
                  className="kor-focus-ring h-control rounded-kor border border-line bg-inset px-2 text-xs text-ink"
                  value={key ?? ""}
                  onChange={(e) => {
                    const next = e.target.value;
                    setChoice((c) => ({ ...c, [material.id]: next }));
                    if (next) {
                      setChecked((c) => new Set(c).add(material.id));
                      if (!records[next]) fetchRecord(next);
                    }
                  }}
                >
                  <option value="">{t("projectDetail.materialUpdate.choose")}</option>
                  {options.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
                </select>
              </div>
              {!key ? (
                <span className="text-ink-faint">{t("projectDetail.materialUpdate.unmatched")}</span>
              ) : recordErrors[key] ? (
                <div className="flex items-center gap-2">
                  <span className="text-danger">{recordErrors[key]}</span>
                  <Button size="sm" onClick={() => fetchRecord(key)}>{t("projectDetail.materialUpdate.retry")}</Button>
                </div>
              ) : !preview ? (
                <span className="text-ink-faint">{t("projectDetail.materialImport.loading")}</span>
              ) : preview.changes.length === 0 ? (
                <span className="text-ink-dim">{t(preview.changed ? "projectDetail.materialUpdate.originOnly" : "projectDetail.materialUpdate.unchanged")}</span>
              ) : (
                <table className="w-full text-left">
                  <thead className="text-ink-dim">
                    <tr><th>{t("projectDetail.materialUpdate.property")}</th><th>{t("projectDetail.materialUpdate.current")}</th><th>{t("projectDetail.materialUpdate.incoming")}</th><th /></tr>
                  </thead>
                  <tbody>
                    {preview.changes.map((c) => (
                      <tr key={c.field} className="align-top">
                        <td className="font-mono">{c.field}</td>
                        <td><pre className="whitespace-pre-wrap">{jsonText(c.before, t)}</pre></td>
                        <td><pre className="whitespace-pre-wrap">{jsonText(c.after, t)}</pre></td>
                        <td>{t(`projectDetail.materialUpdate.${c.kind}`)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
            </div>
          ))}
        </div>
      )}
    </Modal>
  );
});

/** The update-from-library button of one material or of all. */
export const MaterialUpdateButton = observer(function MaterialUpdateButton({ materialId }: { materialId: string | null }) {
  const store = useProjectDetailStore();
  const t = useT();
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button size="sm" data-testid="material-update-open" disabled={!updateAllowed(store)} onClick={() => setOpen(true)}>
        {t("projectDetail.materialUpdate.open")}
      </Button>
      {open && <MaterialUpdateDialog onlyId={materialId} onClose={() => setOpen(false)} />}
    </>
  );
});

// --- the material editor ------------------------------------------------------------------

const PARTICIPATION_PROBLEMS = new Set(["ms", "qms", "qmst", "mp-ms-elst", "mp-qms-fvbr", "mp-qms-hct", "mp-qmst-hct"]);
const DOMAIN_FLAGS: [string, string][] = [
  ["is_eddycurrent", "projectDetail.authored.assignment.eddyCurrent"],
  ["is_coreloss", "projectDetail.authored.assignment.coreLoss"],
  ["is_force", "projectDetail.authored.assignment.force"],
  ["is_stranded", "projectDetail.authored.assignment.stranded"],
];

/** The value the scoped assignments share, or "mixed". */
function common<T>(values: T[]): T | "mixed" | undefined {
  if (values.length === 0) return undefined;
  return values.every((v) => JSON.stringify(v) === JSON.stringify(values[0])) ? values[0] : "mixed";
}

/** One assignment as the settings scope lists it: the entity type and its members, or all of them. */
function assignmentScopeLabel(a: Json, type: string, allLabel: string): string {
  const scope = a?.scope ?? {};
  if (scope.kind === "all") return `${type} · ${allLabel}`;
  const tags = (scope.members ?? []).map((m: Json) => m?.region_tag).filter((x: unknown) => x !== undefined);
  return `${type} #${tags.slice(0, 3).join(", #")}${tags.length > 3 ? "…" : ""}`;
}

/** Orientation and solver flags of the material's assignments, for all of them or one, each change in one batch. */
const AssignmentSettings = observer(function AssignmentSettings({ material, type }: { material: Json; type: string }) {
  const store = useProjectDetailStore();
  const t = useT();
  const text = usePanelText();
  const [scopeId, setScopeId] = useState("");
  const assignments: Json[] = (store.authoring.params?.assignments?.materials ?? []).filter((a: Json) => a?.material_id === material.id);
  if (assignments.length === 0) return null;
  const scoped = scopeId ? assignments.filter((a) => a.id === scopeId) : assignments;
  const patchAll = (patch: (a: Json) => Json) =>
    store.authoring.dispatchAuthoring(scoped.map((a) => ({ type: "update_assignment", kind: "material", id: a.id, patch: patch(a) })));
  const frame = common(scoped.map((a) => a.coordinate_system_id ?? null));
  const problemType = String(store.authoring.params?.model?.problem_type ?? "");
  return (
    <>
      {assignments.length > 1 && (
        <SelectField
          label={t("projectDetail.properties.material.settingsScope")}
          value={scopeId}
          testId="material-settings-scope"
          options={[{ value: "", label: t("projectDetail.properties.material.allBindings") }, ...assignments.map((a) => ({ value: String(a.id), label: assignmentScopeLabel(a, type, text("allEntitiesOfType")) }))]}
          onChange={setScopeId}
        />
      )}
      <PanelSection title={t("projectDetail.coordinates.material")}>
        <CoordinateSystemSelect
          systems={store.authoring.params?.coordinate_systems ?? []}
          value={frame === "mixed" ? null : ((frame as string | null | undefined) ?? null)}
          mixed={frame === "mixed"}
          onChange={(id) => patchAll(() => ({ coordinate_system_id: id ?? undefined }))}
        />
      </PanelSection>
      {PARTICIPATION_PROBLEMS.has(problemType) && (
        <PanelSection title={t("projectDetail.properties.material.solverParticipation")} testId="material-participation">
          {DOMAIN_FLAGS.map(([key, label]) => {
            const value = common(scoped.map((a) => !!a.domain_flags?.[key]));
            const set = (on: boolean) => patchAll((a) => ({ domain_flags: { ...(a.domain_flags ?? {}), [key]: on } }));
            return value === "mixed" ? (
              <SelectField
                key={key}
                label={t(label)}
                value="mixed"
                options={[
                  { value: "mixed", label: t("projectDetail.properties.material.mixedValue"), disabled: true },
                  { value: "on", label: t("projectDetail.properties.material.enableOption") },
                  { value: "off", label: t("common.off") },
                ]}
                onChange={(v) => set(v === "on")}
              />
            ) : (
              <SwitchRow key={key} label={t(label)} checked={value === true} onChange={set} />
            );
          })}
        </PanelSection>
      )}
    </>
  );
});

function tileText(value: Json, t: T, store: ProjectDetailStore): string {
  if (value && typeof value === "object" && !Array.isArray(value) && "global_parameter_id" in value) {
    const parameter = (store.authoring.params?.parameters ?? []).find((p: Json) => p?.id === value.global_parameter_id);
    return parameter?.name ?? t("projectDetail.globalParameters.missing");
  }
  if (typeof value === "number") return tileNumber(value);
  const mode = valueMode(value);
  if (mode === "bh_curve") return `${t("projectDetail.properties.material.bhCurve")} · ${Number(value?.bh_curve?.num ?? value?.bh_curve?.B?.length ?? 0)}`;
  if (mode === "diagonal" || mode === "tensor" || mode === "expression") return t(MODE_LABELS[mode]);
  return "—";
}

export const MaterialEditor = observer(function MaterialEditor({ index }: { index: number }) {
  const store = useProjectDetailStore();
  const t = useT();
  const [dialog, setDialog] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const text = usePanelText();
  const material = store.authoring.params?.materials?.[index];
  // An issue focused on one of this material's assignment scopes opens that scope's editor.
  const focusPath = store.record.authoringIssueFocus?.path ?? "";
  const focusIndex = /^assignments\.materials\[(\d+)\]\.scope/.exec(focusPath)?.[1];
  const focused = focusIndex !== undefined ? store.authoring.params?.assignments?.materials?.[Number(focusIndex)] : null;
  useEffect(() => {
    if (focused?.material_id === material?.id && focused?.id) setEditingId(String(focused.id));
  }, [store.record.authoringIssueFocus?.version]);
  if (!material) return null;
  const locked = store.mesh.meshRegionDraft !== null || store.mesh.meshRegionSaving;
  const dimension = Number(store.authoring.params?.model?.dimension ?? 3) === 2 ? 2 : 3;
  const problemType = String(store.authoring.params?.model?.problem_type ?? "");
  const { available, hidden } = levelRegions(store, "domain");
  const selected = store.materialAssignedEntityTags(material.id, "domain");
  const session = store.viewport.viewportPickSession?.target;
  const active = !!store.viewport.viewportPickSession?.active && session?.kind === "material" && session.materialId === material.id;
  const own: Json[] = (store.authoring.params?.assignments?.materials ?? []).filter((a: Json) => a?.material_id === material.id);
  const editing = own.find((a) => a.id === editingId) ?? null;
  const currentGeneration = store.mesh.meshBindingStatus?.binding?.mesh_generation_id ?? "";
  const staleAssignments = own.filter((a) => a?.scope?.kind === "direct" && a.scope.mesh_generation_id !== currentGeneration);
  const entityType = t(dimension === 3 ? "projectDetail.properties.geoTypeVolume" : "projectDetail.properties.geoTypeFace");
  const save = (name: string, props: Json) => {
    if (name !== material.name) store.updateMaterialField(index, "name", name);
    if (JSON.stringify(props) !== JSON.stringify(material.properties ?? {})) store.updateParamByJsonPath(`/materials/${index}/properties`, props);
    setDialog(false);
  };
  return (
    <div className="flex flex-col gap-4 p-3" data-testid="material-editor">
      <PanelSection title={t("projectDetail.properties.material.parameterSummary")}>
        <div className="grid grid-cols-3 gap-2">
          {(["sigma", "mu_r", "eps_r"] as ValueField[]).map((f) => (
            <div key={f} className="flex flex-col rounded-kor border border-line bg-raised p-2" data-testid={`material-tile-${f}`}>
              <span className="text-[11px] text-ink-dim">{f === "sigma" ? "σ" : f === "mu_r" ? "μᵣ" : "εᵣ"}</span>
              <span className="truncate text-sm font-semibold text-ink">{tileText(material.properties?.[f], t, store)}</span>
            </div>
          ))}
        </div>
        <div className="flex flex-wrap gap-2">
          <Button size="sm" disabled={locked} data-testid="material-edit-parameters" onClick={() => setDialog(true)}>
            {t("projectDetail.properties.material.editParameters")}
          </Button>
          <MaterialUpdateButton materialId={String(material.id)} />
        </div>
        <Note>{t("projectDetail.properties.material.projectScopeHint")}</Note>
      </PanelSection>
      <PanelSection title={t("projectDetail.properties.material.selectObjects")}>
        <RepairPanel current={material} />
        {focusedDomain(store) ? null : editing ? (
          <div className="flex flex-col gap-1" data-testid="material-assignment-scope">
            <AssignmentScopeField kind="material" assignment={editing} slot="scope" disabled={locked} />
            <Button size="sm" className="self-end" onClick={() => { setEditingId(null); store.finishViewportPicking(); }}>{t("common.close")}</Button>
          </div>
        ) : staleAssignments.length > 0 ? (
          <div className="flex flex-col gap-1" data-testid="material-stale-scopes">
            {staleAssignments.map((a) => (
              <div key={a.id} className="flex items-center gap-2 text-xs">
                <span className="flex-1 text-warning">{assignmentScopeLabel(a, entityType, text("allEntitiesOfType"))} · {t("repair.stale")}</span>
                <Button size="sm" onClick={() => setEditingId(String(a.id))}>{t("viewport.material.editScope")}</Button>
              </div>
            ))}
          </div>
        ) : (
          <ScopeEditor
            dimension={dimension}
            availableDimensions={[dimension]}
            availableIds={available}
            selectedIds={selected}
            hiddenIds={hidden}
            active={active}
            disabled={locked}
            title={t("viewport.material.assignedEntities", { type: t(dimension === 3 ? "projectDetail.properties.geoTypeVolume" : "projectDetail.properties.geoTypeFace") })}
            hint={t("projectDetail.properties.material.selectionHint")}
            entityLabel={(id) => `${t(dimension === 3 ? "projectDetail.properties.geoTypeVolume" : "projectDetail.properties.geoTypeFace")} #${id} · ${material.name}`}
            onActivate={() => store.setViewportPickTarget({ kind: "material", materialId: material.id, entityLevel: "domain" })}
            onFinish={() => store.finishViewportPicking()}
            onRemove={(id) => store.toggleMaterialEntityTag(material.id, id, "domain")}
            onSelectAll={(ids) => store.setMaterialEntityTags(material.id, "domain", ids)}
            onClear={(kept) => store.setMaterialEntityTags(material.id, "domain", kept)}
            testId="material-scope"
          />
        )}
      </PanelSection>
      <AssignmentSettings material={material} type={t(dimension === 3 ? "projectDetail.properties.geoTypeVolume" : "projectDetail.properties.geoTypeFace")} />
      {dialog && <MaterialParameterDialog material={material} problemType={problemType} dimension={dimension} onSave={save} onClose={() => setDialog(false)} />}
    </div>
  );
});

export const MaterialsOverview = observer(function MaterialsOverview() {
  const store = useProjectDetailStore();
  const t = useT();
  const materials: Json[] = store.authoring.params?.materials ?? [];
  return (
    <div className="flex flex-col gap-3 p-3" data-testid="materials-overview">
      <MaterialLibraryDialog />
      {focusedDomain(store) ? <RepairPanel current={null} /> : <RepairQueue />}
      <Note>{t("projectDetail.materialImport.groupHint", { count: materials.length })}</Note>
      <div className="flex flex-wrap gap-2">
        <MaterialUpdateButton materialId={null} />
        <Button size="sm" variant="primary" data-testid="material-library-open" onClick={() => store.record.openMaterialLibrary()}>
          {t("projectDetail.materialImport.open")}
        </Button>
      </div>
      {materials.length === 0 ? (
        <EmptyState icon="category" title={t("projectDetail.materialImport.add")} />
      ) : (
        <ul className="flex flex-col gap-1">
          {materials.map((m, i) => (
            <li
              key={m.id ?? i}
              role="button"
              tabIndex={0}
              className="kor-focus-ring flex items-center gap-2 rounded-kor border border-line px-2 py-1.5 text-sm hover:bg-hover"
              onClick={() => void store.selectItem(`material:${m.id}`)}
              onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), void store.selectItem(`material:${m.id}`))}
            >
              <span className="h-2.5 w-2.5 rounded-full" style={{ background: "rgb(132, 204, 22)" }} />
              <span className="flex-1 truncate text-ink">{m.name || t("projectDetail.store.materialName", { index: i + 1 })}</span>
              <span className="text-xs text-ink-faint">ID: {m.id}</span>
              <IconButton icon="delete" label={t("common.delete")} size={24} onClick={(e) => { e.stopPropagation(); store.deleteMaterial(i); }} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
});

// --- the material library dialog ----------------------------------------------------------

function LibraryPreview({ details, t }: { details: Json; t: T }) {
  const props = details?.props ?? {};
  const show = (v: unknown): string => {
    if (typeof v === "number") return previewNumber(v);
    if (Array.isArray(v)) return v.map((x) => (typeof x === "number" ? previewNumber(x) : String(x))).join(", ");
    if (v && typeof v === "object") return valueMode(v) === "expression" ? String((v as Json).value) : valueMode(v) === "bh_curve" ? t("projectDetail.materialImport.bhCurve") : "—";
    return v === undefined || v === null ? "—" : String(v);
  };
  const rows: [string, unknown][] = [
    [t("projectDetail.properties.name"), details?.name],
    [t("projectDetail.materialImport.category"), categoryLabel(t)(String(details?.category ?? ""))],
    ["σ", props.sigma], ["μᵣ", props.mu_r], ["εᵣ", props.eps_r],
    [t("projectDetail.option.material.young"), props.YoungsModulus], [t("projectDetail.option.material.poisson"), props.PoissonsRatio],
    [t("projectDetail.option.material.density"), props.Density ?? props.rho], [t("projectDetail.option.material.cp"), props.Cp], [t("projectDetail.option.material.k"), props.k],
  ];
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs" data-testid="material-library-preview">
      {rows.map(([k, v]) => (
        <div key={k} className="contents">
          <dt className="text-ink-dim">{k}</dt>
          <dd className="text-ink">{show(v)}</dd>
        </div>
      ))}
    </dl>
  );
}

type Mode = "select" | "manage";

export const MaterialLibraryDialog = observer(function MaterialLibraryDialog() {
  const store = useProjectDetailStore();
  const t = useT();
  const label = categoryLabel(t);
  const [entries, setEntries] = useState<Json[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<string[]>([]);
  const [anchor, setAnchor] = useState<string | null>(null);
  const [shown, setShown] = useState<string | null>(null);
  const [details, setDetails] = useState<any>(null);
  const [busy, setBusy] = useState(false);
  const [mode, setMode] = useState<Mode>("select");
  const [copy, setCopy] = useState<WorkingCopy | null>(null);
  const [copyValid, setCopyValid] = useState(true);
  const [pending, setPending] = useState<(() => void) | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [fileStatus, setFileStatus] = useState<string[]>([]);
  const open = store.record.materialLibraryOpen;
  const load = () => {
    setEntries(null);
    setError(null);
    listMaterials()
      .then((list: Json[]) => {
        setEntries(list);
        const first = list[0]?.material_id ?? null;
        setShown(first);
        setAnchor(first);
        setSelected(first ? [first] : []);
      })
      .catch((e) => setError(errorText(e)));
  };
  useEffect(() => {
    if (!open) return;
    setMode("select");
    setCopy(null);
    setSearch("");
    setSelected([]);
    load();
  }, [open]);
  // The shown entry's details; in manage mode a custom entry becomes the working copy.
  useEffect(() => {
    if (!open || !shown) return setDetails(null);
    let live = true;
    setDetails(null);
    getMaterial(shown).then(
      (d: Json) => {
        if (!live) return;
        setDetails(d);
        if (mode === "manage") setCopy(d?.source === "user" ? workingCopyOf(d) : null);
      },
      (e) => {
        if (!live) return;
        setCopy(null);
        setError(errorText(e));
      },
    );
    return () => {
      live = false;
    };
  }, [open, shown, mode]);
  // Display order: the system group first, then the custom one, both filtered.
  const ordered = useMemo(() => {
    const visible = (entries ?? []).filter((e) => entryMatches(e, search, label));
    return [...visible.filter((e) => e.source === "builtin"), ...visible.filter((e) => e.source !== "builtin")];
  }, [entries, search, label]);
  if (!open) return null;
  const changed = workingCopyChanged(copy, details);
  /** Runs an action that would drop the working copy, asking first when it has changes. */
  const guarded = (action: () => void) => (changed ? setPending(() => action) : action());
  const close = () => guarded(() => store.record.closeMaterialLibrary());
  const adopt = (entry: Json) => {
    const id = String(entry.material_id);
    setEntries((list) => [...(list ?? []).filter((e) => !(e.material_id === id && e.source === entry.source)), entry]);
    setShown(id);
    setSelected([id]);
    setAnchor(id);
    setCopy(workingCopyOf(entry));
  };
  const run = async (task: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await task();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const saveCopy = () =>
    run(async () => {
      if (!copy) return;
      const body = savedForm(copy);
      const answer: Json = copy.materialId ? await updateMaterial(copy.materialId, body) : await createMaterial(body);
      const entry = { ...answer, source: answer?.source ?? "user" };
      setDetails(entry);
      adopt(entry);
    });
  const duplicate = () =>
    run(async () => {
      const answer: Json = await createMaterial({
        category: String(details?.category ?? ""),
        props: { ...(details?.props ?? {}), name: `${details?.name ?? ""} ${t("projectDetail.materialImport.copySuffix")}` },
      });
      const entry = { ...answer, source: answer?.source ?? "user" };
      setDetails(entry);
      adopt(entry);
    });
  const remove = () =>
    run(async () => {
      if (!copy?.materialId) return;
      const id = copy.materialId;
      await deleteLibraryMaterial(id);
      const rest = (entries ?? []).filter((e) => !(e.material_id === id && e.source === "user"));
      setEntries(rest);
      setCopy(null);
      const left = selected.filter((x) => x !== id);
      const next = left.length > 0 ? left : rest[0] ? [String(rest[0].material_id)] : [];
      setSelected(next);
      setShown(next[0] ?? null);
    }).finally(() => setDeleting(false));
  const exportIds = mode === "select" ? selected : shown ? [shown] : [];
  const importFiles = () =>
    run(async () => {
      const paths = await openFilesDialog([{ name: "Materials", extensions: ["json", "zip"] }]);
      if (paths.length === 0) return;
      const answer: Json = await importMaterials(paths);
      const imported: Json[] = (answer?.materials ?? []).map((m: Json) => ({ ...m, source: m?.source ?? "user" }));
      setEntries((list) => [...(list ?? []), ...imported]);
      if (mode === "select" && imported.length > 0) {
        setSearch("");
        const ids = imported.map((m) => String(m.material_id));
        setShown(ids[0]);
        setAnchor(ids[0]);
        setSelected(ids);
      }
      setFileStatus([
        t("projectDetail.materialFiles.imported", { count: imported.length }),
        ...(answer?.errors ?? []).map((e: Json) => `${e?.file}: ${e?.message}`),
      ]);
    });
  const exportFiles = () =>
    run(async () => {
      const path = await saveDialog(exportIds.length === 1 ? "material.json" : "materials.zip", [{ name: "JSON", extensions: ["json"] }, { name: "ZIP", extensions: ["zip"] }]);
      if (!path) return;
      const answer: Json = await exportMaterials(path, exportIds);
      setFileStatus([t("projectDetail.materialFiles.exported", { count: answer?.count ?? exportIds.length, path: answer?.path ?? path })]);
    });
  const click = (entry: Json, e: MouseEvent) => {
    const id = String(entry.material_id);
    if (mode === "manage") return guarded(() => setShown(id));
    if (e.shiftKey && anchor) {
      const ids = ordered.map((x) => String(x.material_id));
      const [a, b] = [ids.indexOf(anchor), ids.indexOf(id)].sort((x, y) => x - y);
      setSelected(a < 0 ? [id] : ids.slice(a, b + 1));
    } else {
      if (e.ctrlKey || e.metaKey) setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
      else setSelected([id]);
      setAnchor(id);
    }
    setShown(id);
  };
  const toggle = (id: string) => setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
  const add = () =>
    run(async () => {
      const chosen = (entries ?? []).filter((e) => selected.includes(String(e.material_id)));
      const items = [];
      for (const entry of chosen) items.push(templateItem(entry.material_id === details?.material_id ? details : await getMaterial(String(entry.material_id))));
      store.importMaterialsFromLibrary(items);
      store.record.closeMaterialLibrary();
    });
  const group = (title: string, list: Json[], empty: string) => (
    <details open className="text-xs">
      <summary className="cursor-pointer select-none py-1 font-semibold text-ink-dim">{title} ({list.length})</summary>
      {list.length === 0 && <p className="px-1 text-ink-faint">{empty}</p>}
      <ul className="flex flex-col">
        {list.map((entry) => {
          const id = String(entry.material_id);
          return (
            <li key={`${entry.source}:${id}`} className={cx("flex items-center gap-2 rounded-kor px-1 py-1", shown === id && "bg-hover")} onClick={(e) => click(entry, e)}>
              {mode === "select" ? (
                <input type="checkbox" aria-label={t("projectDetail.materialImport.selectItem", { name: entry.name })} checked={selected.includes(id)} onClick={(e) => e.stopPropagation()} onChange={() => toggle(id)} />
              ) : (
                <span className={cx("h-2 w-2 rounded-full", entry.source === "user" ? "bg-primary" : "bg-ink-faint")} />
              )}
              <span className="flex-1 truncate text-ink">{entry.name}</span>
            </li>
          );
        })}
      </ul>
    </details>
  );
  const system = ordered.filter((e) => e.source === "builtin");
  const custom = ordered.filter((e) => e.source !== "builtin");
  const shownEntry = (entries ?? []).find((e) => e.material_id === shown);
  const badge =
    mode === "select"
      ? shownEntry ? t(shownEntry.source === "builtin" ? "projectDetail.materialImport.groupDefault" : "projectDetail.materialImport.groupMine") : null
      : copy?.materialId === null ? t("projectDetail.materialImport.newPersonal")
      : copy ? t("projectDetail.materialImport.editablePersonal")
      : t("projectDetail.materialImport.readonlyBuiltin");
  const dimension = Number(store.authoring.params?.model?.dimension ?? 3) === 2 ? 2 : 3;
  const footer =
    mode === "select" ? (
      <div className="flex w-full items-center gap-2">
        {error && entries && <span className="text-xs text-danger">{error}</span>}
        <span className="flex-1" />
        <Button size="sm" onClick={close}>{t("common.close")}</Button>
        <Button size="sm" variant="primary" data-testid="material-library-add" disabled={selected.length === 0 || busy} busy={busy} onClick={() => void add()}>
          {selected.length > 1 ? t("projectDetail.materialImport.applyCount", { count: selected.length }) : t("projectDetail.materialImport.apply")}
        </Button>
      </div>
    ) : (
      <div className="flex w-full items-center gap-2">
        <span className="text-xs text-ink-dim">{changed ? t("projectDetail.materialImport.unsaved") : error}</span>
        <span className="flex-1" />
        <Button size="sm" onClick={() => guarded(() => { setMode("select"); setCopy(null); })}>{t("projectDetail.materialImport.backToSelection")}</Button>
        {copy ? (
          <Button size="sm" variant="primary" data-testid="material-library-save" disabled={!copy.name.trim() || !changed || !copyValid || busy} onClick={() => void saveCopy()}>
            {t(copy.materialId ? "projectDetail.materialImport.saveChanges" : "projectDetail.materialImport.saveToMine")}
          </Button>
        ) : (
          details?.source === "builtin" && (
            <Button size="sm" data-testid="material-library-duplicate" disabled={busy} onClick={() => void duplicate()}>{t("projectDetail.materialImport.duplicate")}</Button>
          )
        )}
      </div>
    );
  return (
    <>
      <Modal open size="lg" title={t("projectDetail.materialImport.title")} description={t("projectDetail.materialImport.hint")} onClose={() => (pending ? undefined : close())} footer={footer}>
        <div className="grid min-h-[320px] grid-cols-[270px_1fr] gap-3" data-testid="material-library" data-mode={mode}>
          <div className="flex min-h-0 flex-col gap-2 overflow-y-auto">
            <TextInput aria-label={t("projectDetail.materialImport.search")} placeholder={t("projectDetail.materialImport.search")} value={search} onChange={(e) => setSearch(e.target.value)} />
            <Button
              size="sm"
              data-testid="material-library-mode"
              onClick={() => (mode === "select" ? (setMode("manage"), setCopy(null)) : guarded(() => { setShown(null); setCopy(blankWorkingCopy()); }))}
            >
              {t(mode === "select" ? "projectDetail.materialImport.manage" : "projectDetail.materialImport.createBlank")}
            </Button>
            <div className="flex flex-col gap-1 rounded-kor border border-line p-1.5" data-testid="material-files">
              <div className="flex gap-1">
                <Button size="sm" disabled={busy} onClick={() => void importFiles()}>{t("projectDetail.materialFiles.import")}</Button>
                <Button size="sm" disabled={busy || exportIds.length === 0} onClick={() => void exportFiles()}>{t("projectDetail.materialFiles.export")}</Button>
              </div>
              <span className="text-[11px] text-ink-faint">{t("projectDetail.materialFiles.hint")}</span>
              {fileStatus.map((line, i) => <span key={i} className="text-[11px] text-ink-dim">{line}</span>)}
            </div>
            {entries === null ? (
              error ? (
                <div className="flex flex-col gap-1">
                  <Note tone="danger">{error}</Note>
                  <Button size="sm" onClick={load}>{t("projectDetail.materialUpdate.retry")}</Button>
                </div>
              ) : (
                <p className="text-xs text-ink-faint">{t("projectDetail.materialImport.loading")}</p>
              )
            ) : (
              <>
                {group(t("projectDetail.materialImport.groupDefault"), system, t("projectDetail.materialImport.empty"))}
                {group(t("projectDetail.materialImport.groupMine"), custom, t("projectDetail.materialImport.mineEmpty"))}
              </>
            )}
          </div>
          <div className="flex min-w-0 flex-col gap-2 overflow-y-auto">
            <div className="flex items-center gap-2">
              <h3 className="flex-1 truncate text-sm font-semibold text-ink">{copy?.name || details?.name || shownEntry?.name || "—"}</h3>
              {badge && <span className="rounded-kor bg-raised px-1.5 py-0.5 text-[11px] text-ink-dim">{badge}</span>}
              {mode === "manage" && copy?.materialId && (
                <IconButton icon="delete" size={24} label={t("projectDetail.materialImport.deleteMine")} onClick={() => setDeleting(true)} />
              )}
            </div>
            {mode === "manage" && copy ? (
              <div className="flex flex-col gap-2" data-testid="material-working-copy">
                <Note>{t("projectDetail.materialImport.personalHint")}</Note>
                <TextInput aria-label={t("projectDetail.properties.name")} autoFocus={copy.materialId === null} value={copy.name} onChange={(e) => setCopy({ ...copy, name: e.target.value })} />
                <SelectField
                  label={t("projectDetail.materialImport.category")}
                  value={copy.category}
                  options={[
                    { value: "", label: t("projectDetail.materialImport.category.unspecified") },
                    ...[...CATEGORIES, ...(copy.category && !CATEGORIES.includes(copy.category) ? [copy.category] : [])].map((c) => ({ value: c, label: label(c) })),
                  ]}
                  onChange={(category) => setCopy({ ...copy, category })}
                />
                <PropertyForm key={copy.materialId ?? "new"} props={copy.props} problemType={String(store.authoring.params?.model?.problem_type ?? "")} dimension={dimension} onChange={(props) => setCopy({ ...copy, props })} onValidity={setCopyValid} />
              </div>
            ) : details ? (
              <>
                <Note>{t(mode === "select" ? "projectDetail.materialImport.previewHint" : "projectDetail.materialImport.builtinHint")}</Note>
                <LibraryPreview details={details} t={t} />
              </>
            ) : (
              <p className="text-xs text-ink-faint">{shown ? t("projectDetail.materialImport.loading") : t("projectDetail.materialImport.selectHint")}</p>
            )}
          </div>
        </div>
      </Modal>
      <ConfirmDialog
        open={pending !== null}
        tone="warning"
        title={t("projectDetail.materialImport.discardConfirmTitle")}
        message={t("projectDetail.materialImport.discardConfirm")}
        detail={t("projectDetail.materialImport.unsavedChanges")}
        confirmLabel={t("projectDetail.materialImport.discardConfirmAction")}
        cancelLabel={t("common.cancel")}
        onCancel={() => setPending(null)}
        onConfirm={() => {
          const action = pending;
          setPending(null);
          setCopy(null);
          action?.();
        }}
      />
      <ConfirmDialog
        open={deleting}
        tone="danger"
        title={t("projectDetail.materialImport.deleteConfirmTitle")}
        message={t("projectDetail.materialImport.deleteConfirm", { name: copy?.name ?? "" })}
        confirmLabel={t("projectDetail.materialImport.deleteConfirmAction")}
        cancelLabel={t("common.cancel")}
        busy={busy}
        onCancel={() => setDeleting(false)}
        onConfirm={() => void remove()}
      />
    </>
  );
});
