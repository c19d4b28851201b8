// The study definition's editors: the project definition and global
// settings, the formulation panel with its equations and advanced options,
// the solver settings of an uncoupled physics and of a coupled one, the
// coupling relations with the load-domain scope, and the physics overview.
import { observer } from "mobx-react-lite";
import { structuralDomains } from "../../authoring/pickScopes";
import type { Command, Json } from "../../authoring/commandEngine";
import {
  baseProblemType,
  coupledPhysics,
  DIRECT_ALGORITHM,
  ITERATIVE_ALGORITHMS,
  MODEL_LENGTH_UNITS,
  problemCapabilities,
  problemTypeEntry,
  UNAUTHORED_CAPABILITIES,
  UNIT_PREFERENCE_CHOICES,
  featureLabelKey,
  type FormulationKind,
} from "../../authoring/physicsCatalog";
import { displayUnitOfPreference, preferenceOfDisplayUnit } from "../../authoring/quantityUnits";
import { freeParameterId } from "../../authoring/assignmentValues";
import { checkText } from "../../authoring/checkTexts";
import { useT } from "../../i18n/useT";
import { appStore } from "../../stores/appStore";
import { Button, Icon, cx } from "../../kit/controls";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { COMPACT_EQUATIONS, EQUATION_TYPES, EquationBlock, FULL_EQUATIONS, SymbolsHelp, TimeOrFrequencySymbol } from "./equations";
import { CoordinateSystemEditor, usedCoordinateSystems } from "./GlobalParameters";
import { CollectionReuse, levelRegions, Note, NumberField, PanelSection, QuantityField, ScopeEditor, SelectField, SwitchRow } from "./panelKit";
import { usePanelText } from "./panelTexts";

type T = ReturnType<typeof useT>;
const MODE_LABELS: Record<string, string> = {
  steady: "projectDetail.physicsCapability.modeSteady",
  harmonic: "projectDetail.physicsCapability.modeHarmonic",
  transient: "projectDetail.physicsCapability.modeTransient",
  modal: "projectDetail.physicsCapability.modeModal",
};
const FAMILY_LABELS: Record<string, string> = {
  electric: "projectDetail.physicsCapability.familyElectric",
  magnetic: "projectDetail.physicsCapability.familyMagnetic",
  thermal: "projectDetail.physicsCapability.familyThermal",
  mechanical: "projectDetail.physicsCapability.familyMechanical",
};
const dimensionOf = (params: Json) => (Number(params?.model?.dimension) === 2 ? 2 : 3);
const physicsName = (physics: string | null | undefined, t: T) => {
  const entry = physics ? problemTypeEntry(physics) : undefined;
  return entry ? t(entry.labelKey) : (physics ?? "");
};

// --- project definition and global settings ---------------------------------------------

export const ProjectDefinitionEditor = observer(function ProjectDefinitionEditor({ globalField }: { globalField?: string | null }) {
  const store = useProjectDetailStore();
  const t = useT();
  const params = store.authoring.params ?? {};
  const field = globalField ?? null;
  if (field === "UnitSettings") return <UnitSettings store={store} />;
  if (field === "coupling")
    return (
      <Note tone="warning">
        {`${t("projectDetail.properties.coupling")} · ${t("projectDetail.properties.unavailable")}: ${t("projectDetail.physicsCapability.multiphysicsBlocked")}`}
      </Note>
    );
  if (field === "nr_sym" || field === "thickness") {
    const value = params.model?.[field];
    return (
      <div className="flex flex-col gap-2">
        <NumberField
          label={t(field === "nr_sym" ? "projectDetail.properties.nrSym" : "projectDetail.properties.thickness")}
          integer={field === "nr_sym"}
          value={typeof value === "number" ? value : null}
          onChange={(v) => store.updateGlobalField(field, v === null ? undefined : v)}
        />
        <Note>{t(field === "nr_sym" ? "projectDetail.properties.nrSymHelp" : "projectDetail.properties.thicknessHelp")}</Note>
      </div>
    );
  }
  if (field && field !== "ProblemType" && field !== "Dimension") return <Note>{t("projectDetail.properties.selectSetting")}</Note>;
  const type = String(params.model?.problem_type ?? "");
  const entry = problemTypeEntry(type);
  return (
    <div className="flex flex-col gap-3" data-testid="project-definition">
      <PanelSection title={t("project.definitionTitle")}>
        <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
          <dt className="text-ink-dim">{t("projectDetail.properties.problemType")}</dt>
          <dd className="text-ink">{entry ? t(entry.labelKey) : type}</dd>
          <dt className="text-ink-dim">{t("projectDetail.properties.dimension")}</dt>
          <dd className="text-ink">{t(dimensionOf(params) === 2 ? "project.dimension2d" : "project.dimension3d")}</dd>
          {entry && (
            <>
              <dt className="text-ink-dim">{t("projectDetail.physicsCapability.analysisMode")}</dt>
              <dd className="text-ink">{t(MODE_LABELS[entry.analysisMode])}</dd>
            </>
          )}
        </dl>
        <p className="flex items-center gap-1 text-xs text-ink-faint">
          <Icon name="lock" className="!text-[14px]" />
          {t(store.record.activeSimulationId ? "projectDetail.workspace.definitionHint" : "project.definitionLocked")}
        </p>
      </PanelSection>
      {!field && (
        <PanelSection title={t("project.editableSettings")}>
          {[
            ["global-unit", t("projectDetail.tree.label.unit"), t("project.viewSettings")],
            ["global-parameters", t("projectDetail.globalParameters.title"), String((params.global_parameters ?? []).length)],
            ["parameter-scan", t("projectDetail.scan.title"), t("project.viewSettings")],
          ].map(([id, label, value]) => (
            <button key={id} type="button" className="kor-focus-ring flex items-center justify-between rounded-kor border border-line px-2 py-1.5 text-sm hover:border-line-strong" onClick={() => void store.selectItemForPanel(id)}>
              <span className="text-ink">{label}</span>
              <span className="text-xs text-ink-dim">{value}</span>
            </button>
          ))}
        </PanelSection>
      )}
    </div>
  );
});

const UnitSettings = observer(function UnitSettings({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const prefs = { temperature: "K", time: "s", frequency: "Hz", angle: "deg", ...(store.authoring.params?.unit_preferences ?? {}) };
  const label = (u: string) => (u === "deg" ? "° (deg)" : displayUnitOfPreference(u));
  const choice = (key: string, field: string, values: readonly string[], value: string) => (
    <SelectField key={field} label={t(key)} value={value} options={values.map((u) => ({ value: u, label: label(u) }))} onChange={(v) => store.updateGlobalField(field, v)} />
  );
  return (
    <div className="flex flex-col gap-2" data-testid="unit-settings">
      <Note>{t("projectDetail.properties.unitSettingsIntro")}</Note>
      {choice("projectDetail.properties.geometryLengthUnit", "Unit", MODEL_LENGTH_UNITS, String(store.authoring.params?.model?.unit ?? "m"))}
      {choice("projectDetail.properties.temperatureUnit", "TemperatureUnit", UNIT_PREFERENCE_CHOICES.temperature, prefs.temperature)}
      {choice("projectDetail.properties.timeUnit", "TimeUnit", UNIT_PREFERENCE_CHOICES.time, prefs.time)}
      {choice("projectDetail.properties.frequencyUnit", "FrequencyUnit", UNIT_PREFERENCE_CHOICES.frequency, prefs.frequency)}
      {choice("projectDetail.properties.angleUnit", "AngleUnit", UNIT_PREFERENCE_CHOICES.angle, prefs.angle)}
      <Note>{t("projectDetail.properties.unitHelp")}</Note>
    </div>
  );
});

// --- formulation -------------------------------------------------------------------------

/** The formulation cards a study offers: a coupled study those of its kind, else the type's in its dimension. */
export function offeredFormulations(type: string, dimension: number, coupledKind?: string | null): ("primal" | "dual")[] {
  const kinds: FormulationKind[] = coupledKind ? [coupledKind as FormulationKind] : (problemCapabilities(type, dimension)?.formulations ?? ["primal"]);
  const out: ("primal" | "dual")[] = [];
  if (kinds.includes("primal") || kinds.includes("both")) out.push("primal");
  if (kinds.includes("dual") || kinds.includes("both")) out.push("dual");
  return out;
}

/** The kind after toggling a card: one offered formulation sets it; else on gives "both", off leaves the other. */
export function toggledFormulation(offered: readonly string[], kind: string, card: "primal" | "dual", on: boolean): string | null {
  if (offered.length === 1) return card;
  const active = kind === "both" ? ["primal", "dual"] : [kind];
  if (on) return active.includes(card) ? kind : "both";
  if (!active.includes(card) || active.length === 1) return null;
  return card === "primal" ? "dual" : "primal";
}

export const FormulationPanel = observer(function FormulationPanel({ includeAdvanced = true, coupled = false }: { includeAdvanced?: boolean; coupled?: boolean }) {
  const store = useProjectDetailStore();
  const t = useT();
  const params = store.authoring.params ?? {};
  const dimension = dimensionOf(params);
  const solverPath = coupled ? "/coupling/solver" : "/solver";
  const solver = coupled ? params.coupling?.solver : params.solver;
  const type = coupled ? (coupledPhysics(params) ?? "") : baseProblemType(String(params.model?.problem_type ?? ""));
  const kind = String(solver?.formulation?.kind ?? "primal");
  const offered = offeredFormulations(coupled ? type : String(params.model?.problem_type ?? ""), dimension, coupled ? kind : null);
  const active = kind === "both" ? ["primal", "dual"] : [kind];
  const set = (path: string, value: Json) => store.updateParamByJsonPath(`${solverPath}/${path}`, value);
  const hasEquations = EQUATION_TYPES.has(type);
  return (
    <div className="flex flex-col gap-3" data-testid="formulation-panel">
      <fieldset className="flex flex-col gap-2">
        <legend className="mb-1 text-xs font-semibold text-ink-dim">{t("projectDetail.properties.formulation")}</legend>
        {offered.map((card) => {
          const on = active.includes(card);
          const fixed = coupled || (on && active.length === 1 && offered.length > 1);
          return (
            <label key={card} className={cx("flex cursor-pointer flex-col gap-1 rounded-kor border p-2", on ? "border-primary" : "border-line")} data-testid={`formulation-${card}`}>
              <span className="flex items-center gap-2 text-sm text-ink">
                <input
                  type="checkbox"
                  checked={on}
                  disabled={fixed}
                  onChange={(e) => {
                    const next = toggledFormulation(offered, kind, card, e.target.checked);
                    if (next && next !== kind) set("formulation/kind", next);
                  }}
                />
                {t(card === "primal" ? "projectDetail.properties.formulationPrimal" : "projectDetail.properties.formulationDual")}
              </span>
              {hasEquations && <EquationBlock lines={COMPACT_EQUATIONS[type]?.[card] ?? []} />}
            </label>
          );
        })}
      </fieldset>
      {hasEquations && (
        <details className="text-xs text-ink-dim">
          <summary className="cursor-pointer">{t("projectDetail.formula.fullEquations")}</summary>
          <p className="mt-1">{t("projectDetail.formula.compactHelp")}</p>
          {offered.map((card) =>
            (FULL_EQUATIONS[type]?.[card] ?? []).length ? (
              <div key={card} className="mt-2">
                <p className="font-medium text-ink">{`${t(card === "primal" ? "projectDetail.properties.formulationPrimal" : "projectDetail.properties.formulationDual")} · ${t("projectDetail.formula.documentEquation")}`}</p>
                <EquationBlock lines={FULL_EQUATIONS[type][card]} />
                {(type === "qms" || type === "qes") && <p>{t("projectDetail.formula.timeDomainReference")}</p>}
              </div>
            ) : null,
          )}
          <SymbolsHelp type={type} />
        </details>
      )}
      {hasEquations && (type === "qms" || type === "qes") && <Note>{t("projectDetail.formula.timeReferenceShort")}</Note>}
      {!coupled && <Note>{t(offered.length === 1 ? "projectDetail.properties.onlyPrimal" : "projectDetail.properties.formulationHelp")}</Note>}
      {includeAdvanced && !coupled && <AdvancedFormulation store={store} />}
    </div>
  );
});

const AdvancedFormulation = observer(function AdvancedFormulation({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const params = store.authoring.params ?? {};
  const f = params.solver?.formulation ?? {};
  const set = (field: string, value: Json) => store.updateParamByJsonPath(`/solver/formulation/${field}`, value);
  const systems: Json[] = params.coordinate_systems ?? [];
  const axis: number[] = Array.isArray(f.symmetry_axis_coordinates) ? f.symmetry_axis_coordinates : [0, 0, 0, 1];
  return (
    <PanelSection title={t("projectDetail.properties.advancedFormulation")}>
      {dimensionOf(params) === 3 ? (
        <>
          <SwitchRow label={t("projectDetail.physicsCapability.bioelectromagnetic")} checked={!!params.solver?.bioelectromagnetic_enabled} onChange={(v) => store.updateParamByJsonPath("/solver/bioelectromagnetic_enabled", v)} />
          <SwitchRow label={t("projectDetail.properties.epGauge")} checked={!!f.ep_gauge} onChange={(v) => set("ep_gauge", v)} />
        </>
      ) : (
        <>
          <SwitchRow label={t("projectDetail.properties.formulationAxisymmetric")} checked={!!f.axisymmetric} onChange={(v) => set("axisymmetric", v)} />
          {f.axisymmetric && (
            <div className="flex flex-col gap-1">
              <span className="text-xs text-ink-dim">{t("projectDetail.properties.symmetryAxisCoordinates")}</span>
              <div className="grid grid-cols-4 gap-1">
                {axis.map((v, i) => (
                  <NumberField key={i} label={`axis[${i}]`} value={v} onChange={(n) => set("symmetry_axis_coordinates", axis.map((x, j) => (j === i ? (n ?? 0) : x)))} />
                ))}
              </div>
            </div>
          )}
          <SwitchRow label={t("projectDetail.properties.inplaneE")} checked={!!f.inplane_e} onChange={(v) => set("inplane_e", v)} />
          <SwitchRow label={t("projectDetail.properties.planeStrain")} checked={!!f.plane_strain} onChange={(v) => set("plane_strain", v)} />
        </>
      )}
      <details>
        <summary className="cursor-pointer text-sm text-ink">{`${t("projectDetail.coordinates.title")} · ${systems.length}`}</summary>
        <CoordinateSystemEditor systems={systems} usedIDs={usedCoordinateSystems(params)} lengthUnit={String(params.model?.unit ?? "m")} onChange={(list) => store.updateParamByJsonPath("/coordinate_systems", list)} hideHeading />
      </details>
    </PanelSection>
  );
});

// --- solver settings --------------------------------------------------------------------

/** The field switches of a physics by analysis mode and dimension. */
export function solverFieldSwitches(type: string, dimension: number): { frequency: boolean; time: boolean; initialValue: boolean; podAcceleration: boolean; modalCount: boolean } {
  const mode = problemTypeEntry(type)?.analysisMode;
  return {
    frequency: mode === "harmonic",
    time: mode === "transient",
    initialValue: mode === "transient" && dimension === 3,
    podAcceleration: mode === "transient" && dimension === 3,
    modalCount: mode === "modal" && dimension === 3,
  };
}

/** The commands that switch the frequency to a parameter: reference the first frequency parameter, else create one. */
export function frequencyParameterCommands(params: Json): Command[] {
  const parameters: Json[] = params?.parameters ?? [];
  const current = params?.solver?.frequency;
  const referenced = parameters.find((p) => p?.id === current?.parameter_id && p?.kind === "frequency");
  const existing = referenced ?? parameters.find((p) => p?.kind === "frequency");
  if (existing) return [{ type: "set_frequency", value: { parameter_id: existing.id } }];
  const f = current?.kind === "constant" && Number(current.value) > 0 ? Number(current.value) : 50;
  const id = freeParameterId(parameters, "frequency");
  return [
    { type: "upsert_parameter", parameter: { id, name: id, kind: "frequency", unit: "Hz", sampling: { kind: "uniform", range: [f, 2 * f], samples: 2 } } },
    { type: "set_frequency", value: { parameter_id: id } },
  ];
}

/** dt for an end time over the step count, or null when either is not positive. */
export const stepFromEndTime = (end: number | null, steps: number) => (end !== null && end > 0 && steps > 0 ? end / steps : null);

export const SolverSettingsEditor = observer(function SolverSettingsEditor({ field }: { field?: string | null }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const params = store.authoring.params ?? {};
  const solver = params.solver ?? {};
  const type = String(params.model?.problem_type ?? "");
  const switches = solverFieldSwitches(type, dimensionOf(params));
  const prefs = { time: "s", frequency: "Hz", ...(params.unit_preferences ?? {}) };
  const timeUnit = displayUnitOfPreference(prefs.time);
  const frequencyUnit = displayUnitOfPreference(prefs.frequency);
  const showFrequency = switches.frequency && !!solver.frequency && (!field || field === "frequency");
  const showTime = switches.time && !!solver.time && (!field || field === "time");
  const showModal = switches.modalCount && (!field || field === "modal");
  const showLinear = !field || field === "linear";
  if (field && !showFrequency && !showTime && !showModal && !showLinear) return <Note>{t("projectDetail.properties.selectSetting")}</Note>;
  const frequencyParams = (params.parameters ?? []).filter((p: Json) => p?.kind === "frequency");
  const time = solver.time ?? {};
  const linear = solver.linear ?? {};
  return (
    <div className="flex flex-col gap-4" data-testid="solver-settings">
      {!field && <FormulationPanel includeAdvanced={false} />}
      {showFrequency && (
        <PanelSection title={t("projectDetail.tree.label.frequency")}>
          <SelectField
            label={t("projectDetail.properties.frequencyMode")}
            value={solver.frequency?.kind === "parameter" ? "parameter" : "constant"}
            options={[
              { value: "constant", label: t("projectDetail.properties.frequencyConstant") },
              { value: "parameter", label: t("projectDetail.properties.frequencyParameter") },
            ]}
            onChange={(v) => {
              if (v === "parameter") store.authoring.dispatchAuthoring(frequencyParameterCommands(params));
              else {
                const p = (params.parameters ?? []).find((x: Json) => x?.id === solver.frequency?.parameter_id);
                const f = Number(p?.sampling?.range?.[0]);
                store.updateSolverField("Frequency", "", f > 0 ? f : 50);
              }
            }}
          />
          {solver.frequency?.kind === "parameter" ? (
            frequencyParams.length > 1 && (
              <SelectField label={t("projectDetail.properties.frequencyParameter")} value={String(solver.frequency.parameter_id ?? "")} options={frequencyParams.map((p: Json) => ({ value: String(p.id), label: `${p.name} (${p.id})` }))} onChange={(id) => store.updateSolverField("Frequency", "", { param: id })} />
            )
          ) : (
            <QuantityField label={t("projectDetail.properties.frequency")} quantity="frequency" value={Number(solver.frequency?.value ?? 50)} unit={frequencyUnit} onUnitChange={(u) => store.updateGlobalField("FrequencyUnit", preferenceOfDisplayUnit(u))} onChange={(v) => v !== null && store.updateSolverField("Frequency", "", v)} />
          )}
          <TimeOrFrequencySymbol kind="frequency" unit={frequencyUnit} />
        </PanelSection>
      )}
      {showTime && (
        <PanelSection title={t("projectDetail.tree.label.timeStepping")}>
          <TimeOrFrequencySymbol kind="time" unit={timeUnit} />
          <QuantityField label={t("projectDetail.properties.timeStep")} quantity="time" value={Number(time.dt ?? 0)} unit={timeUnit} onUnitChange={(u) => store.updateGlobalField("TimeUnit", preferenceOfDisplayUnit(u))} onChange={(v) => v !== null && store.updateSolverField("time", "dt", v)} />
          <NumberField label={ft("timeSteps")} integer value={Number(time.steps ?? 0)} onChange={(v) => v !== null && store.updateSolverField("time", "steps", v)} />
          <NumberField
            label={t("projectDetail.properties.endTime")}
            unit="s"
            value={Number(time.dt ?? 0) * Number(time.steps ?? 0)}
            onChange={(v) => {
              const dt = stepFromEndTime(v, Number(time.steps ?? 0));
              if (dt !== null) store.updateSolverField("time", "dt", dt);
            }}
          />
          <Note>{t("projectDetail.properties.endTimeHelp")}</Note>
          <SwitchRow label={t("projectDetail.properties.setFromMotion")} checked={!!time.set_from_motion} onChange={(v) => store.updateSolverField("time", "set_from_motion", v)} />
          {switches.initialValue && <NumberField label={t("projectDetail.properties.timeInitialParameter")} integer value={Number(time.initial_value ?? 0)} onChange={(v) => store.updateSolverField("time", "initial value", v ?? 0)} />}
          {switches.initialValue && <Note>{t("projectDetail.properties.timeInitialParameterHelp")}</Note>}
          {switches.podAcceleration && <NumberField label={t("projectDetail.properties.podAcceleration")} integer value={typeof time.pod_based_acceleration === "number" ? time.pod_based_acceleration : null} onChange={(v) => store.updateSolverField("time", "POD based acceleration", v ?? undefined)} />}
        </PanelSection>
      )}
      {showModal && (
        <PanelSection title={t("projectDetail.properties.modalCount")}>
          <NumberField label={t("projectDetail.properties.modalCount")} integer value={typeof solver.modal_count === "number" ? solver.modal_count : null} onChange={(v) => v !== null && store.updateSolverField("solver", "num_modal", v)} />
        </PanelSection>
      )}
      {showLinear && (
        <PanelSection title={t("projectDetail.properties.linearSolver")}>
          <LinearSolverFields linear={linear} onKind={(k) => store.updateSolverField("type", "type", k)} onField={(f, v) => store.updateSolverField(linear.kind === "direct" ? "direct" : "iterative", f, v)} showRestart />
        </PanelSection>
      )}
    </div>
  );
});

function LinearSolverFields({ linear, onKind, onField, showRestart }: { linear: Json; onKind: (kind: string) => void; onField: (field: string, value: Json) => void; showRestart?: boolean }) {
  const t = useT();
  const iterative = linear?.kind === "iterative";
  return (
    <>
      <SelectField
        label={t("projectDetail.properties.solverType")}
        value={iterative ? "iterative" : "direct"}
        options={[
          { value: "iterative", label: t("projectDetail.properties.solver.iterative") },
          { value: "direct", label: t("projectDetail.properties.solver.direct") },
        ]}
        onChange={onKind}
      />
      {iterative ? (
        <>
          <SelectField label={t("projectDetail.properties.iteratorType")} value={String(linear.algorithm ?? "")} options={ITERATIVE_ALGORITHMS.map((a) => ({ value: a, label: a }))} onChange={(v) => onField("algorithm", v)} />
          <NumberField label={t("projectDetail.properties.maxIterations")} integer value={typeof linear.max_iterations === "number" ? linear.max_iterations : null} onChange={(v) => v !== null && onField("max_iterations", v)} />
          <NumberField label={t("projectDetail.properties.tolerance")} scientific value={typeof linear.tolerance === "number" ? linear.tolerance : null} onChange={(v) => v !== null && onField("tolerance", v)} />
          {showRestart && linear.algorithm === "gmres" && <NumberField label={t("projectDetail.properties.gmresRestart")} integer value={typeof linear.gmres_restart === "number" ? linear.gmres_restart : null} onChange={(v) => onField("gmres_restart", v ?? undefined)} />}
        </>
      ) : (
        <SelectField label={t("projectDetail.properties.directSolverType")} value={DIRECT_ALGORITHM} options={[{ value: DIRECT_ALGORITHM, label: DIRECT_ALGORITHM }]} onChange={(v) => onField("algorithm", v)} />
      )}
    </>
  );
}

export const CoupledSolverEditor = observer(function CoupledSolverEditor() {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const params = store.authoring.params ?? {};
  const solver = params.coupling?.solver;
  if (!solver) return null;
  const set = (path: string, value: Json) => store.authoring.dispatchAuthoring([{ type: "set_params_leaf", path: `/coupling/solver/${path}`, value }]);
  const prefs = { time: "s", frequency: "Hz", ...(params.unit_preferences ?? {}) };
  const time = solver.time;
  const linear = solver.linear ?? {};
  return (
    <div className="flex flex-col gap-4" data-testid="coupled-solver">
      <FormulationPanel coupled includeAdvanced={false} />
      {params.model?.problem_type === "mp-qms-fvbr" && solver.frequency?.kind === "constant" && (
        <PanelSection title={t("projectDetail.tree.label.frequency")}>
          <QuantityField label={t("projectDetail.properties.frequency")} quantity="frequency" value={Number(solver.frequency.value ?? 0)} unit={displayUnitOfPreference(prefs.frequency)} onUnitChange={(u) => store.updateGlobalField("FrequencyUnit", preferenceOfDisplayUnit(u))} onChange={(v) => v !== null && set("frequency/value", v)} />
        </PanelSection>
      )}
      {params.coupling?.kind === "joule_heating" && time && (
        <PanelSection title={t("projectDetail.tree.label.timeStepping")}>
          <QuantityField label={t("projectDetail.properties.timeStep")} quantity="time" value={Number(time.dt ?? 0)} unit={displayUnitOfPreference(prefs.time)} onUnitChange={(u) => store.updateGlobalField("TimeUnit", preferenceOfDisplayUnit(u))} onChange={(v) => v !== null && set("time/dt", v)} />
          <NumberField label={ft("timeSteps")} integer value={Number(time.steps ?? 0)} onChange={(v) => v !== null && set("time/steps", v)} />
          <NumberField
            label={t("projectDetail.properties.endTime")}
            unit="s"
            value={Number(time.dt ?? 0) * Number(time.steps ?? 0)}
            onChange={(v) => {
              const dt = stepFromEndTime(v, Number(time.steps ?? 0));
              if (dt !== null) set("time/dt", dt);
            }}
          />
          <Note>{t("projectDetail.properties.endTimeHelp")}</Note>
          <NumberField label={t("projectDetail.properties.timeInitialParameter")} value={Number(time.initial_value ?? 0)} onChange={(v) => set("time/initial_value", v ?? 0)} />
        </PanelSection>
      )}
      <PanelSection title={t("projectDetail.properties.linearSolver")}>
        <LinearSolverFields
          linear={linear}
          onKind={(k) => set("linear", k === "direct" ? { kind: "direct", algorithm: "mumps" } : { kind: "iterative", algorithm: "ssorcg", max_iterations: 1000, tolerance: 1e-12 })}
          onField={(f, v) => set(`linear/${f}`, v)}
        />
      </PanelSection>
    </div>
  );
});

// --- couplings -----------------------------------------------------------------------------

const COUPLING_KINDS: Record<string, { label: string; mechanism: string; direction: string }> = {
  joule_heating: { label: "projectDetail.coupling.jouleHeating", mechanism: "projectDetail.coupling.jouleMechanism", direction: "projectDetail.coupling.weak" },
  magnetic_force: { label: "projectDetail.coupling.magneticForce", mechanism: "projectDetail.coupling.magneticMechanism", direction: "projectDetail.coupling.oneWay" },
};

function couplingRelations(params: Json): { id: string; kind: string; source: string; target: string }[] {
  const kind = params?.coupling?.kind;
  if (!kind) return [];
  return [{ id: kind === "joule_heating" ? "joule-heating-coupling" : "magnetic-force-coupling", kind, source: baseProblemType(String(params.model?.problem_type ?? "")), target: coupledPhysics(params) ?? "" }];
}

export const CouplingRelations = observer(function CouplingRelations({ relationId }: { relationId?: string | null }) {
  const store = useProjectDetailStore();
  const t = useT();
  const relations = couplingRelations(store.authoring.params);
  const chosen = relations.find((r) => r.id === relationId);
  if (!chosen) {
    return (
      <div className="flex flex-col gap-2" data-testid="coupling-relations">
        <Note>{t("projectDetail.coupling.listHelp")}</Note>
        {relations.length === 0 && <Note>{t("projectDetail.coupling.empty")}</Note>}
        {relations.map((r) => (
          <button key={r.id} type="button" className="kor-focus-ring rounded-kor border border-line p-2 text-left text-sm hover:border-line-strong" onClick={() => void store.selectItemForPanel(r.id)}>
            <div className="font-medium text-ink">{t(COUPLING_KINDS[r.kind]?.label ?? r.kind)}</div>
            <div className="text-xs text-ink-dim">{`${physicsName(r.source, t)} → ${physicsName(r.target, t)}`}</div>
          </button>
        ))}
      </div>
    );
  }
  const info = COUPLING_KINDS[chosen.kind];
  return (
    <div className="flex flex-col gap-3" data-testid="coupling-detail">
      <div className="text-sm text-ink">{`${physicsName(chosen.source, t)} → ${physicsName(chosen.target, t)} · ${info ? t(info.direction) : ""}`}</div>
      <Note>{t(store.authoring.params?.model?.problem_type === "mp-qms-fvbr" ? "projectDetail.coupling.magneticVibrationMechanism" : (info?.mechanism ?? ""))}</Note>
      {chosen.kind === "magnetic_force" && <LoadDomainScope />}
      <Button variant="ghost" onClick={() => void store.selectItemForPanel("result-control")}>
        {t("projectDetail.coupling.outputSettings")}
      </Button>
    </div>
  );
});

/** The load domains of a magnetic-force coupling: the material-assigned domains flagged for force. */
export const LoadDomainScope = observer(function LoadDomainScope({ summary = false }: { summary?: boolean }) {
  const store = useProjectDetailStore();
  const t = useT();
  const params = store.authoring.params ?? {};
  if (!params.coupling) return null;
  const binding = store.mesh.meshBindingStatus?.binding ?? null;
  const generation = binding?.mesh_generation_id ?? "";
  const domains = structuralDomains(params, generation);
  if (summary) {
    return (
      <div className="flex flex-col gap-1 text-xs" data-testid="load-domain-summary">
        <Note>{t("projectDetail.coupling.sharedScope")}</Note>
        <span className="text-ink">{`${t("projectDetail.coupling.scope")} · ${domains.selected.length}`}</span>
        {domains.stale && <Note tone="warning">{t("projectDetail.coupling.staleScope")}</Note>}
        {domains.selected.length === 0 && <Note tone="warning">{t("projectDetail.coupling.selectScope")}</Note>}
        <Button size="sm" onClick={() => void store.selectItemForPanel("magnetic-force-coupling")}>
          {t("projectDetail.coupling.editScope")}
        </Button>
      </div>
    );
  }
  const ready = store.calculationMeshReady;
  const busy = !ready || store.mesh.meshRegionDraft !== null || store.mesh.meshRegionSaving;
  const session = store.viewport.viewportPickSession;
  const active = !!session?.active && session.target.kind === "structural-domain";
  const { hidden } = levelRegions(store, "domain");
  const D = dimensionOf(params);
  const writeForce = (tags: number[]) => {
    const picked = new Set(tags);
    const addTags = tags.filter((tg) => !domains.selected.includes(tg));
    const removeTags = domains.selected.filter((tg) => !picked.has(tg));
    if (addTags.length) store.applyMeshPick(addTags, true);
    if (removeTags.length) store.applyMeshPick(removeTags, false);
  };
  return (
    <div className="flex flex-col gap-2" data-testid="load-domain-scope">
      <Note>{t("projectDetail.coupling.scopeHelp")}</Note>
      {!ready && <Note tone="warning">{t("projectDetail.coupling.meshRequired")}</Note>}
      {domains.stale && <Note tone="warning">{t("projectDetail.coupling.staleScope")}</Note>}
      <ScopeEditor
        dimension={D}
        availableDimensions={[D]}
        availableIds={domains.available}
        selectedIds={domains.selected}
        hiddenIds={hidden}
        active={active}
        disabled={busy}
        title={t("projectDetail.coupling.scope")}
        unavailableHint={t("projectDetail.coupling.materialRequired")}
        onActivate={() => {
          const owner = store.record.selectedItemId ?? "magnetic-force-coupling";
          if (store.record.activeSimulationId) store.setViewportPickTarget({ kind: "structural-domain", ownerItemId: owner, simulationId: store.record.activeSimulationId, generationId: generation, entityLevel: "domain" });
        }}
        onFinish={() => store.completeViewportPicking()}
        onRemove={(id) => writeForce(domains.selected.filter((x) => x !== id))}
        onSelectAll={writeForce}
        onClear={writeForce}
      />
      {ready && domains.selected.length === 0 && <Note tone="warning">{t("projectDetail.coupling.selectScope")}</Note>}
      <details>
        <summary className="cursor-pointer text-xs text-ink-dim">{t("projectDetail.coupling.useCollection")}</summary>
        <CollectionReuse level="domain" scope={null} stale={false} disabled={busy} onAdopt={(tags) => writeForce(tags.filter((tg) => domains.available.includes(tg)))} />
      </details>
    </div>
  );
});

// --- physics overview ----------------------------------------------------------------------

const countFor = (params: Json, list: string, physics: string, base: string) => (params?.assignments?.[list] ?? []).filter((a: Json) => (a?.physics ?? base) === physics).length;

export const PhysicsOverview = observer(function PhysicsOverview({ physics }: { physics?: string | null }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const params = store.authoring.params ?? {};
  const type = String(params.model?.problem_type ?? "");
  const base = baseProblemType(type);
  const coupled = coupledPhysics(params);
  const dimension = dimensionOf(params);
  if (physics) return <PhysicsDetail physics={physics} dimension={dimension} />;
  const fields = [base, ...(coupled ? [coupled] : [])];
  const issues = store.authoring.validateParams().filter((d) => d.severity === "error" && !String(d.message ?? "").startsWith("网格已更换"));
  const generation = store.mesh.meshBindingStatus?.binding?.mesh_generation_id ?? "";
  const force = structuralDomains(params, generation);
  return (
    <div className="flex flex-col gap-3" data-testid="physics-overview">
      <Note>{t("projectDetail.physicsSummary.help")}</Note>
      <div className="flex gap-2">
        <Button size="sm" variant="ghost" onClick={() => store.selectWorkflowStep("mesh")}>
          {t("projectDetail.tree.label.mesh")}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => store.selectWorkflowStep("materials")}>
          {t("projectDetail.tree.label.materials")}
        </Button>
      </div>
      {fields.map((f) => {
        const boundaries = countFor(params, "boundaries", f, base);
        return (
          <button key={f} type="button" className="kor-focus-ring rounded-kor border border-line p-2 text-left hover:border-line-strong" onClick={() => void store.selectItemForPanel(`physics-field-${f}`)}>
            <div className="text-sm font-medium text-ink">{physicsName(f, t)}</div>
            <div className="text-xs text-ink-dim">{ft("conditionsCount", { boundaries, sources: countFor(params, "sources", f, base) })}</div>
            {coupled && (f === "elst" || f === "fvbr") && boundaries === 0 && <Note tone="warning">{t("projectDetail.physicsSummary.constraints")}</Note>}
          </button>
        );
      })}
      {params.coupling && (
        <button type="button" className="kor-focus-ring rounded-kor border border-line p-2 text-left hover:border-line-strong" onClick={() => void store.selectItemForPanel(couplingRelations(params)[0]?.id ?? "coupling-relations")}>
          <div className="text-sm font-medium text-ink">{t("projectDetail.physicsAuthoring.coupling")}</div>
          {params.coupling.kind === "magnetic_force" ? (
            force.selected.length ? <div className="text-xs text-ink-dim">{ft("forceDomains", { count: force.selected.length })}</div> : <Note tone="warning">{t("projectDetail.coupling.selectScope")}</Note>
          ) : (
            <div className="text-xs text-ink-dim">{t(COUPLING_KINDS[params.coupling.kind]?.label ?? String(params.coupling.kind))}</div>
          )}
        </button>
      )}
      {issues.length > 0 && (
        <PanelSection title={`${ft("configurationIssues")} · ${issues.length}`}>
          {issues.map((issue, i) => (
            <button key={`${issue.path}-${i}`} type="button" className="rounded-kor border border-danger/40 p-2 text-left text-xs text-danger" onClick={() => store.focusAuthoringIssue(issue.path)}>
              {issue.message ? checkText(issue.message, appStore.ui.language) : issue.path}
            </button>
          ))}
        </PanelSection>
      )}
      <Button variant="ghost" onClick={() => void store.selectItemForPanel("result-control")}>
        {t("projectDetail.coupling.outputSettings")}
      </Button>
    </div>
  );
});

const PhysicsDetail = observer(function PhysicsDetail({ physics, dimension }: { physics: string; dimension: number }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const caps = problemCapabilities(physics, dimension);
  const field = store.record.treeData.find((n) => n.id === "physics")?.children?.find((n) => n.id === `physics-field-${physics}`);
  if (!caps) return <Note tone="warning">{`${t("projectDetail.physicsCapability.unsupportedProblem")} ${physics || "—"}`}</Note>;
  const chips = (types: string[], verified?: string[]) =>
    types.length ? (
      <div className="flex flex-wrap gap-1">
        {types.map((f) => {
          const key = featureLabelKey(f, physics, dimension);
          const unverified = verified && !verified.includes(f);
          return (
            <span key={f} className={cx("rounded-full border px-2 py-0.5 text-[11px]", unverified ? "border-warning/50 text-warning" : "border-line text-ink-dim")}>
              {`${key ? t(key) : f}${unverified ? ` · ${t("projectDetail.physicsCapability.unknown")}` : ""}`}
            </span>
          );
        })}
      </div>
    ) : (
      <span className="text-xs text-ink-faint">—</span>
    );
  return (
    <div className="flex flex-col gap-3" data-testid="physics-detail">
      <div className="flex flex-col gap-1">
        {(field?.children ?? []).map((child) => (
          <Button key={child.id} size="sm" variant="ghost" className="justify-start" onClick={() => void store.selectItemForPanel(child.id)}>
            {child.label}
          </Button>
        ))}
      </div>
      <details>
        <summary className="cursor-pointer text-xs text-ink-dim">{t("projectDetail.physicsSummary.helpDetails")}</summary>
        <div className="mt-2 flex flex-col gap-2 text-xs">
          <div className="rounded-kor border border-line p-2">
            <div className="text-sm font-medium text-ink">{t(caps.labelKey)}</div>
            <div className="text-ink-dim">{`${physics} · ${dimension}D · ${t("projectDetail.physicsCapability.available")}`}</div>
            <div className="text-ink-dim">{`${t(FAMILY_LABELS[caps.family])} · ${t(MODE_LABELS[caps.analysisMode])}`}</div>
          </div>
          <div className="font-medium text-ink">{t("projectDetail.physicsCapability.boundaries")}</div>
          {chips(caps.boundaryTypes)}
          <div className="font-medium text-ink">{t("projectDetail.physicsCapability.sources")}</div>
          {chips(caps.sourceTypes, caps.verifiedSourceTypes)}
          <div className="font-medium text-ink">{t("projectDetail.physicsCapability.ports")}</div>
          {chips(caps.portTypes)}
          {chips(caps.circuitTypes)}
          <div className="text-ink-dim">{caps.initialValues ? ft("configurable") : "—"}</div>
          {UNAUTHORED_CAPABILITIES.map((c) => (
            <Note key={c.id} tone="warning">{`${t(c.labelKey)} · ${t(c.evidenceKey)}: ${t(c.detailKey)}`}</Note>
          ))}
        </div>
      </details>
    </div>
  );
});
