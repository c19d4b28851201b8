// Global parameters (the list, one parameter's editor with rename, value,
// usages and deletion) and local coordinate systems (the selector and the
// editor). Values come from the backend's evaluation of the current
// parameters; every change rewrites the list through one authoring command.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { globalParameterReferences, ParameterRenameError, renameGlobalParameter, renameInProperties } from "../../authoring/authoringChecks";
import { shownText } from "../../authoring/checkTexts";
import type { Command, Json } from "../../authoring/commandEngine";
import { PARAMETER_UNITS, unitLabel } from "../../authoring/physicsCatalog";
import { useT } from "../../i18n/useT";
import { Button, IconButton, TextInput } from "../../kit/controls";
import { MESH_NOT_READY_MESSAGE } from "../../stores/authoringStore";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { NumberField, Note, SelectField } from "./panelKit";

const USAGE_LABELS: Record<string, string> = {
  expression: "projectDetail.globalParameters.expression",
  "Mix:Dirichlet": "projectDetail.authored.assignment.ambientValue",
  "Mix:Neumann": "projectDetail.authored.assignment.transferCoefficient",
  value: "projectDetail.authored.assignment.value",
  k: "projectDetail.option.material.k",
  Cp: "projectDetail.option.material.cp",
  rho: "projectDetail.option.material.density",
  Density: "projectDetail.option.material.density",
  sigma: "projectDetail.option.material.sigma",
  mu_r: "projectDetail.option.material.mu",
  eps_r: "projectDetail.option.material.eps",
  YoungsModulus: "projectDetail.option.material.young",
  PoissonsRatio: "projectDetail.option.material.poisson",
};

const parameterList = (params: Json): Json[] => (Array.isArray(params?.global_parameters) ? params.global_parameters : []);
const significant = (v: number, digits: number) => String(Number(v.toPrecision(digits)));

/** "p" and the smallest whole number from 1 not yet used as a name. */
export function newParameterName(parameters: readonly Json[]): string {
  const names = new Set(parameters.map((p) => p?.name));
  for (let n = 1; ; n++) if (!names.has(`p${n}`)) return `p${n}`;
}

/** Renames a parameter and rewrites expressions, as one command list; the error text when refused. */
export function renameParameter(store: ProjectDetailStore, id: string, name: string): string | null {
  const parameters = parameterList(store.authoring.params);
  const old = parameters.find((p) => p?.id === id);
  if (!old) return null;
  let renamed: Json[];
  try {
    renamed = renameGlobalParameter(parameters, id, name);
  } catch (error) {
    if (error instanceof ParameterRenameError) return "invalid";
    throw error;
  }
  const commands: Command[] = [{ type: "set_params_leaf", path: "/global_parameters", value: renamed }];
  for (const kind of ["source", "boundary"] as const) {
    for (const a of store.getAssignments(kind)) {
      const properties = renameInProperties(a?.properties ?? {}, String(old.name), name);
      if (JSON.stringify(properties) !== JSON.stringify(a?.properties ?? {})) commands.push({ type: "update_assignment", kind, id: a.id, patch: { properties } });
    }
  }
  if (store.authoring.dispatchAuthoring(commands)) return null;
  return commands.length > 1 && !store.calculationMeshReady ? shownText(MESH_NOT_READY_MESSAGE) : "invalid";
}

export const GlobalParametersEditor = observer(function GlobalParametersEditor({ parameterId }: { parameterId?: string | null }) {
  const store = useProjectDetailStore();
  return parameterId ? <ParameterEditor store={store} id={parameterId} /> : <ParameterList store={store} />;
});

function currentValue(store: ProjectDetailStore, id: string): { value: number; unit: string } | null {
  const v = store.parameterPreview.evaluation?.values?.[id];
  return v && typeof v.value === "number" ? { value: v.value, unit: String(v.unit ?? "") } : null;
}

const ParameterList = observer(function ParameterList({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const parameters = parameterList(store.authoring.params);
  const add = () => {
    const parameter = { id: crypto.randomUUID(), name: newParameterName(parameters), expression: "0", unit: "1", description: "" };
    if (store.updateParamByJsonPath("/global_parameters", [...parameters, parameter])) void store.selectItemForPanel(`global-parameter:${parameter.id}`);
  };
  const diagnostics: Json[] = store.parameterPreview.evaluation?.diagnostics ?? [];
  return (
    <div className="flex flex-col gap-3" data-testid="global-parameters">
      <Note>{t("projectDetail.globalParameters.help")}</Note>
      <div>
        <Button variant="primary" icon="add" onClick={add} data-testid="add-parameter">
          {t("projectDetail.globalParameters.add")}
        </Button>
      </div>
      {parameters.length === 0 && <Note>{t("projectDetail.globalParameters.empty")}</Note>}
      <ul className="flex flex-col gap-1">
        {parameters.map((p) => {
          const value = currentValue(store, p.id);
          return (
            <li key={p.id}>
              <button type="button" className="kor-focus-ring flex w-full items-center gap-2 rounded-kor border border-line px-2 py-1.5 text-left text-sm hover:border-line-strong" onClick={() => void store.selectItemForPanel(`global-parameter:${p.id}`)}>
                <span className="font-medium text-ink">{p.name}</span>
                <span className="min-w-0 flex-1 truncate text-xs text-ink-dim">{p.description || p.expression}</span>
                <span className="kor-mono-num shrink-0 text-xs text-ink">{`${value ? significant(value.value, 6) : "—"} ${unitLabel(p.unit ?? "1")}`}</span>
              </button>
            </li>
          );
        })}
      </ul>
      {store.parameterPreview.error && <Note tone="danger">{store.parameterPreview.error}</Note>}
      {diagnostics.map((d, i) => (
        <Note key={i} tone="warning">{`${d.path}: ${d.message}`}</Note>
      ))}
    </div>
  );
});

const ParameterEditor = observer(function ParameterEditor({ store, id }: { store: ProjectDetailStore; id: string }) {
  const t = useT();
  const parameters = parameterList(store.authoring.params);
  const index = parameters.findIndex((p) => p?.id === id);
  const parameter = parameters[index];
  const [name, setName] = useState(String(parameter?.name ?? ""));
  const [nameError, setNameError] = useState<string | null>(null);
  useEffect(() => setName(String(parameter?.name ?? "")), [parameter?.name]);
  if (!parameter) return null;
  const write = (patch: Json) => store.updateParamByJsonPath("/global_parameters", parameters.map((p, i) => (i === index ? { ...p, ...patch } : p)));
  const commitName = () => {
    if (name === parameter.name) return;
    const error = renameParameter(store, id, name);
    if (error) {
      setNameError(error === "invalid" ? t("projectDetail.globalParameters.invalidName") : error);
      setName(String(parameter.name));
    } else setNameError(null);
  };
  const value = currentValue(store, id);
  const own = `params.global_parameters[${index}]`;
  const diagnostics: Json[] = (store.parameterPreview.evaluation?.diagnostics ?? []).filter((d: Json) => String(d?.path ?? "").startsWith(own));
  const usages = globalParameterReferences({ params: store.authoring.params, resultControl: store.authoring.resultControl }, id);
  return (
    <div className="flex flex-col gap-3" data-testid="global-parameter-editor">
      <div className="flex flex-col gap-1">
        <label className="text-xs font-medium text-ink-dim" htmlFor="parameter-name">
          {t("projectDetail.globalParameters.name")}
        </label>
        <TextInput id="parameter-name" value={name} invalid={!!nameError} onChange={(e) => setName(e.target.value)} onBlur={commitName} onKeyDown={(e) => e.key === "Enter" && commitName()} />
        {nameError && <Note tone="danger">{nameError}</Note>}
      </div>
      <div className="flex flex-col gap-1">
        <label className="text-xs font-medium text-ink-dim" htmlFor="parameter-expression">
          {t("projectDetail.globalParameters.expression")}
        </label>
        <TextInput id="parameter-expression" className="font-mono" value={String(parameter.expression ?? "")} onChange={(e) => write({ expression: e.target.value })} />
      </div>
      <SelectField label={t("projectDetail.globalParameters.unit")} value={String(parameter.unit ?? "1")} options={PARAMETER_UNITS.map((u) => ({ value: u, label: unitLabel(u) }))} onChange={(unit) => write({ unit })} />
      <div className="flex flex-col gap-1">
        <label className="text-xs font-medium text-ink-dim" htmlFor="parameter-description">
          {t("projectDetail.globalParameters.description")}
        </label>
        <TextInput id="parameter-description" value={String(parameter.description ?? "")} onChange={(e) => write({ description: e.target.value })} />
      </div>
      <div className="rounded-kor border border-line bg-raised p-2 text-sm" data-testid="parameter-value">
        <div className="text-xs text-ink-dim">{t("projectDetail.globalParameters.currentValue")}</div>
        <div className="kor-mono-num text-ink">{value ? `${significant(value.value, 10)} ${unitLabel(value.unit)}` : (store.parameterPreview.error ?? t("projectDetail.globalParameters.pending"))}</div>
      </div>
      {diagnostics.map((d, i) => (
        <Note key={i} tone="warning">{String(d.message)}</Note>
      ))}
      <Note>{t("projectDetail.globalParameters.expressionHelp")}</Note>
      <div className="flex flex-col gap-1">
        <div className="text-xs font-semibold text-ink-dim">{t("projectDetail.globalParameters.usages", { count: usages.length })}</div>
        {usages.map((u) => (
          <Button key={u.path} size="sm" variant="ghost" className="justify-start" onClick={() => void store.selectItemForPanel(u.nodeId)}>
            {`${u.label} · ${USAGE_LABELS[u.field] ? t(USAGE_LABELS[u.field]) : u.field}`}
          </Button>
        ))}
      </div>
      <div className="flex flex-col gap-1">
        <Button
          variant="danger"
          icon="delete"
          disabled={usages.length > 0}
          onClick={() => {
            if (store.updateParamByJsonPath("/global_parameters", parameters.filter((p) => p?.id !== id))) void store.selectItemForPanel("global-parameters");
          }}
        >
          {t("projectDetail.globalParameters.remove")}
        </Button>
        {usages.length > 0 && <Note>{t("projectDetail.globalParameters.removeHelp")}</Note>}
      </div>
    </div>
  );
});

// --- coordinate systems --------------------------------------------------------------------

export function CoordinateSystemSelect({ systems, value, mixed, onChange, disabled }: { systems: readonly Json[]; value: string | null; mixed?: boolean; onChange: (id: string | null) => void; disabled?: boolean }) {
  const t = useT();
  const known = !value || systems.some((s) => s?.id === value);
  const options = [
    ...(mixed ? [{ value: "__mixed", label: t("projectDetail.properties.material.mixedValue"), disabled: true }] : []),
    { value: "", label: t("projectDetail.coordinates.global") },
    ...systems.map((s) => ({ value: String(s.id), label: String(s.name ?? s.id) })),
    ...(!known ? [{ value: String(value), label: `${t("projectDetail.coordinates.missing")} (${value})` }] : []),
  ];
  return <SelectField label={t("projectDetail.coordinates.frame")} value={mixed ? "__mixed" : (value ?? "")} options={options} disabled={disabled} onChange={(v) => onChange(v || null)} />;
}

/** The ids named by coordinate_system_id of material, source and motion assignments. */
export function usedCoordinateSystems(params: Json): Set<string> {
  const ids = new Set<string>();
  for (const list of ["materials", "sources", "motions"]) for (const a of params?.assignments?.[list] ?? []) if (a?.coordinate_system_id) ids.add(String(a.coordinate_system_id));
  return ids;
}

export function CoordinateSystemEditor({ systems, usedIDs, lengthUnit, onChange, hideHeading }: { systems: readonly Json[]; usedIDs: ReadonlySet<string>; lengthUnit: string; onChange: (list: Json[]) => void; hideHeading?: boolean }) {
  const t = useT();
  const update = (index: number, patch: Json) => onChange(systems.map((s, i) => (i === index ? { ...s, ...patch } : s)));
  const vector = (index: number, field: "origin" | "rotation", axis: number, v: number | null) => {
    const current = Array.isArray(systems[index]?.[field]) ? [...systems[index][field]] : [0, 0, 0];
    current[axis] = v ?? 0;
    update(index, { [field]: current });
  };
  return (
    <div className="flex flex-col gap-3" data-testid="coordinate-systems">
      {!hideHeading && <h3 className="text-sm font-semibold text-ink">{t("projectDetail.coordinates.title")}</h3>}
      <Note>{t("projectDetail.coordinates.help")}</Note>
      {systems.map((s, i) => (
        <div key={String(s.id)} className="flex flex-col gap-2 rounded-kor border border-line p-2">
          <div className="flex items-end gap-2">
            <div className="flex min-w-0 flex-1 flex-col gap-1">
              <label className="text-xs font-medium text-ink-dim">{t("projectDetail.coordinates.name")}</label>
              <TextInput value={String(s.name ?? "")} onChange={(e) => update(i, { name: e.target.value })} />
            </div>
            <IconButton icon="delete" label={t("common.delete")} disabled={usedIDs.has(String(s.id))} onClick={() => onChange(systems.filter((_, j) => j !== i))} />
          </div>
          {usedIDs.has(String(s.id)) && <Note>{t("projectDetail.coordinates.inUse")}</Note>}
          <div className="text-xs text-ink-dim">{`${t("projectDetail.coordinates.origin")} (${lengthUnit})`}</div>
          <div className="grid grid-cols-3 gap-1">
            {["X", "Y", "Z"].map((axis, a) => (
              <NumberField key={axis} label={axis} value={Number(s.origin?.[a] ?? 0)} onChange={(v) => vector(i, "origin", a, v)} />
            ))}
          </div>
          <div className="text-xs text-ink-dim">{`${t("projectDetail.coordinates.rotation")} (°)`}</div>
          <div className="grid grid-cols-3 gap-1">
            {["RX", "RY", "RZ"].map((axis, a) => (
              <NumberField key={axis} label={axis} value={Number(s.rotation?.[a] ?? 0)} onChange={(v) => vector(i, "rotation", a, v)} />
            ))}
          </div>
        </div>
      ))}
      <div>
        <Button icon="add" onClick={() => onChange([...systems, { id: crypto.randomUUID(), name: `${t("projectDetail.coordinates.frame")} ${systems.length + 1}`, origin: [0, 0, 0], rotation: [0, 0, 0] }])}>
          {t("projectDetail.coordinates.add")}
        </Button>
      </div>
    </div>
  );
}
