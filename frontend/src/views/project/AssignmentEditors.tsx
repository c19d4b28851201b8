// The assignment views of the properties panel: the list of one kind and the
// editor of one assignment (name, material and flags, feature type, frame,
// scopes, the feature's values). Values may hold parameter expressions
// evaluated by the backend; every change writes the whole properties object.
import { observer } from "mobx-react-lite";
import { useEffect, useState, type ReactNode } from "react";
import { boundaryValueTypes, coerceNumber, freeParameterId, incrementFromEndAngle, switchValueType, timeExpressionProblem, type EvaluatedFields } from "../../authoring/assignmentValues";
import { checkText } from "../../authoring/checkTexts";
import type { Command, Json } from "../../authoring/commandEngine";
import { assignmentSlots, directScope, scopeTags, slotEntityLevel } from "../../authoring/pickScopes";
import { baseProblemType, featureLabelKey, problemCapabilities, problemTypeEntry, authoredFieldUnit, unitLabel } from "../../authoring/physicsCatalog";
import { displayUnitOfPreference, fromCanonical, preferenceOfDisplayUnit, toCanonical } from "../../authoring/quantityUnits";
import { useT } from "../../i18n/useT";
import { Button, Icon, IconButton, TextInput, cx } from "../../kit/controls";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import { BoundaryRelationBlock, PortReferenceBlock, SourceQuantityBlock } from "./equations";
import { CoordinateSystemSelect } from "./GlobalParameters";
import { AssignmentScopeField, Note, NumberField, PanelSection, scopeSummary, SelectField, slotLabelKey, SwitchRow } from "./panelKit";
import { appStore } from "../../stores/appStore";
import { RAW_UNIT, shownParameterUnit, usePanelText } from "./panelTexts";

type T = ReturnType<typeof useT>;
const LISTS: Record<string, string> = { material: "materials", boundary: "boundaries", source: "sources", port: "ports", circuit: "circuits", motion: "motions", initial_value: "initial_values" };
const KIND_INFO: Record<string, { title: string; add: string; icon: string }> = {
  material: { title: "projectDetail.tree.label.materialAssignments", add: "projectDetail.authored.assignment.addMaterial", icon: "category" },
  boundary: { title: "projectDetail.tree.label.boundaryAssignments", add: "projectDetail.authored.assignment.addBoundary", icon: "border_outer" },
  source: { title: "projectDetail.tree.label.sourceAssignments", add: "projectDetail.authored.assignment.addSource", icon: "bolt" },
  port: { title: "projectDetail.tree.label.portAssignments", add: "projectDetail.authored.assignment.addPort", icon: "electrical_services" },
  circuit: { title: "projectDetail.tree.label.circuitAssignments", add: "projectDetail.authored.assignment.addCircuit", icon: "account_tree" },
  motion: { title: "projectDetail.tree.label.motionAssignments", add: "projectDetail.authored.assignment.addMotion", icon: "rotate_right" },
  initial_value: { title: "projectDetail.tree.label.initialValueAssignments", add: "projectDetail.authored.assignment.addInitial", icon: "input_circle" },
};
const PHYSICS_PASSED = new Set(["ms", "elst", "sc", "hct", "qms", "qmst"]);
const MECHANICAL = (type: string) => problemTypeEntry(type)?.family === "mechanical";
const THERMAL = (type: string) => problemTypeEntry(type)?.family === "thermal";
const dimensionOf = (params: Json) => (Number(params?.model?.dimension) === 2 ? 2 : 3);

/** The physics an assignment belongs to: its own, else the base physics (initial values of a Joule-heating study: "hct"). */
export function assignmentPhysics(params: Json, kind: string, a: Json): string {
  if (typeof a?.physics === "string" && a.physics) return a.physics;
  if (kind === "initial_value" && params?.coupling?.kind === "joule_heating") return "hct";
  return baseProblemType(String(params?.model?.problem_type ?? ""));
}

export function featureLabel(feature: string, type: string, dimension: number, t: T, level?: string): string {
  const key = featureLabelKey(feature, type, dimension, level);
  return key ? t(key) : feature;
}

/** Whether the add button of a kind is disabled. */
export function addDisabled(params: Json, kind: string, physics: string): boolean {
  const caps = problemCapabilities(physics, params?.model?.dimension);
  const lists = params?.assignments ?? {};
  switch (kind) {
    case "material":
      return !(params?.materials ?? []).length;
    case "boundary":
      return !caps?.boundaryTypes.length;
    case "source":
      return !caps?.encodableSourceTypes.length;
    case "port":
      return !caps?.portTypes.length;
    case "circuit":
      return !caps?.circuitTypes.length;
    case "motion":
      return !caps?.motionAxes.length || (lists.motions ?? []).length > 0;
    default:
      return !caps?.initialValues || (lists.initial_values ?? []).length > 0;
  }
}

// --- list ----------------------------------------------------------------------------------

export const AssignmentList = observer(function AssignmentList({ kind, physics }: { kind: string; physics?: string | null }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const params = store.authoring.params ?? {};
  const base = baseProblemType(String(params.model?.problem_type ?? ""));
  const coupled = !!params.coupling;
  const field = physics ?? base;
  const info = KIND_INFO[kind] ?? KIND_INFO.boundary;
  const list: Json[] = params.assignments?.[LISTS[kind]] ?? [];
  const rows = list.map((a, index) => ({ a, index })).filter(({ a }) => !coupled || !physics || assignmentPhysics(params, kind, a) === physics);
  const mechanical = MECHANICAL(field);
  const title = mechanical && kind === "boundary" ? t("projectDetail.physicsAuthoring.constraints") : mechanical && kind === "source" ? t("projectDetail.physicsAuthoring.loads") : t(info.title);
  const caps = problemCapabilities(field, params.model?.dimension);
  const issues = store.authoring.validateParams().filter((d) => d.severity === "error");
  const dimension = dimensionOf(params);
  const add = () => {
    if (kind === "material") store.addMaterialAssignment();
    else store.addAssignment(kind, coupled && PHYSICS_PASSED.has(field) && (kind === "boundary" || kind === "source") ? field : null);
  };
  return (
    <div className="flex flex-col gap-3" data-testid="assignment-list" data-kind={kind}>
      <div className="rounded-kor border border-line bg-raised p-2">
        <div className="text-sm font-semibold text-ink">{`${physics && coupled ? `${t(problemTypeEntry(field)?.labelKey ?? field)} · ` : ""}${title}`}</div>
        <div className="text-xs text-ink-dim">{t("projectDetail.authored.assignment.authoredCount", { count: rows.length })}</div>
        <p className="mt-1 text-xs text-ink-faint">{kind === "boundary" ? ft("boundaryListNote") : t("projectDetail.authored.assignment.summary")}</p>
        {kind === "source" && caps?.sourceEvidence === "unknown" && caps.verifiedSourceTypes.length < caps.sourceTypes.length && <Note tone="warning">{t("projectDetail.authored.assignment.sourceUnknown")}</Note>}
      </div>
      <div>
        <Button variant="primary" icon="add" disabled={addDisabled(params, kind, field)} onClick={add} data-testid="add-assignment">
          {t(info.add)}
        </Button>
      </div>
      {rows.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-6 text-center text-xs text-ink-dim">
          <Icon name={info.icon} className="!text-[24px] text-ink-faint" />
          {kind === "motion" && !caps?.motion ? t("projectDetail.authored.assignment.motionLocked") : t("projectDetail.authored.assignment.empty")}
        </div>
      ) : (
        <ul className="flex flex-col gap-1">
          {rows.map(({ a, index }) => {
            const flagged = issues.some((d) => d.path.startsWith(`assignments.${LISTS[kind]}[${index}]`));
            const slots = kind === "initial_value" ? [] : assignmentSlots(params, kind, a);
            const summary =
              kind === "initial_value"
                ? t("projectDetail.authored.assignment.globalInitialValue")
                : slots.map((slot) => `${t(slotLabelKey(slot, slotEntityLevel(kind, slot, a[slot])))}: ${scopeSummary(a[slot], slotEntityLevel(kind, slot, a[slot]), t)}`).join(" · ");
            const axes = field === "elst" && kind === "boundary" && a.feature === "Dirichlet" ? ["x", "y", "z"].map((c) => `${c.toUpperCase()}: ${a.properties?.[c] === undefined ? t("projectDetail.physicsAuthoring.free") : `${typeof a.properties[c] === "number" ? a.properties[c] : (a.properties[c]?.constant_expression ?? "")} m`}`).join(" · ") : null;
            return (
              <li key={String(a.id)}>
                <div
                  role="button"
                  tabIndex={0}
                  className={cx("kor-focus-ring flex items-start gap-2 rounded-kor border p-2 text-left hover:border-line-strong", flagged ? "border-warning" : "border-line")}
                  onClick={() => void store.selectItemForPanel(`assignment-${a.id}`)}
                  onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), void store.selectItemForPanel(`assignment-${a.id}`))}
                  data-testid={`assignment-row-${a.id}`}
                >
                  <div className="min-w-0 flex-1">
                    <div className="truncate text-sm text-ink">{a.name || a.id}</div>
                    <div className="text-xs text-ink-dim">{summary}</div>
                    {axes && <div className="text-xs text-ink-dim">{axes}</div>}
                  </div>
                  {a.feature && <span className="shrink-0 rounded-full border border-line px-2 py-0.5 text-[11px] text-ink-dim">{featureLabel(String(a.feature), field, dimension, t)}</span>}
                  <IconButton
                    icon="delete"
                    size={24}
                    label={t("common.delete")}
                    onClick={(e) => {
                      e.stopPropagation();
                      store.deleteAssignment(kind, a.id);
                    }}
                  />
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
});

// --- editor --------------------------------------------------------------------------------

interface EditorContext {
  store: ProjectDetailStore;
  kind: string;
  a: Json;
  index: number;
  type: string;
  dimension: number;
  evaluated: EvaluatedFields;
  write: (properties: Json) => void;
}

export const AssignmentEditor = observer(function AssignmentEditor({ kind, id }: { kind: string; id: string }) {
  const store = useProjectDetailStore();
  const t = useT();
  const ft = usePanelText();
  const params = store.authoring.params ?? {};
  const list: Json[] = params.assignments?.[LISTS[kind]] ?? [];
  const index = list.findIndex((x) => x?.id === id);
  const a = list[index];
  const [switchError, setSwitchError] = useState<string | null>(null);
  if (!a) return null;
  const type = assignmentPhysics(params, kind, a);
  const dimension = dimensionOf(params);
  const evaluated = kind === "source" || kind === "boundary" ? store.parameterPreview.assignmentValues(kind, id) : undefined;
  const write = (properties: Json) => store.updateAssignment(kind, id, { properties });
  const ctx: EditorContext = { store, kind, a, index, type, dimension, evaluated, write };
  const caps = problemCapabilities(type, dimension);
  const generation = store.mesh.meshBindingStatus?.binding?.mesh_generation_id ?? "";
  const slots = kind === "initial_value" ? [] : assignmentSlots(params, kind, a);
  const currentLevel = a.scope?.entity_level === "boundary" ? "boundary" : "domain";
  return (
    <div className="flex flex-col gap-4" data-testid="assignment-editor" data-kind={kind}>
      {kind === "source" && a.feature === "CurrentDensity" && (
        <SelectField
          label={ft("currentDensityScope")}
          value={currentLevel}
          options={[
            { value: "domain", label: dimension === 2 ? ft("domain2d") : ft("volume3d") },
            { value: "boundary", label: dimension === 2 ? ft("boundary2d") : ft("face3d") },
          ]}
          onChange={(level) => {
            store.clearViewportPickSession();
            store.updateAssignment(kind, id, { scope: { kind: "direct", entity_level: level, mesh_generation_id: generation, members: [] } });
          }}
        />
      )}
      <div className="text-xs text-ink-dim">{t(problemTypeEntry(type)?.labelKey ?? type)}</div>
      <NameField value={String(a.name ?? "")} onCommit={(name) => store.updateAssignment(kind, id, { name })} />
      {kind === "material" && <MaterialDefinition ctx={ctx} />}
      {kind === "boundary" && (
        <SelectField
          label={t("projectDetail.authored.assignment.boundaryCodec")}
          value={String(a.feature ?? "")}
          testId="boundary-type"
          options={[...new Set([...(caps?.boundaryTypes ?? []), String(a.feature ?? "")])].filter(Boolean).map((f) => ({ value: f, label: featureLabel(f, type, dimension, t) }))}
          onChange={(f) => store.changeAssignmentFeature(kind, id, f)}
        />
      )}
      {kind === "source" && (
        <>
          <SelectField
            label={t("projectDetail.authored.assignment.sourceCodec")}
            value={String(a.feature ?? "")}
            options={[...new Set([...(caps?.sourceTypes ?? []), String(a.feature ?? "")])].filter(Boolean).map((f) => ({ value: f, label: featureLabel(f, type, dimension, t, currentLevel), disabled: !!caps && !caps.encodableSourceTypes.includes(f) && f !== a.feature }))}
            onChange={(f) => store.changeAssignmentFeature(kind, id, f)}
          />
          {["elst", "eldt", "fvbr"].includes(type) && <Note>{t(dimension === 2 ? "projectDetail.authored.assignment.forceScope2DHelp" : "projectDetail.authored.assignment.forceScope3DHelp")}</Note>}
          {caps && !caps.encodableSourceTypes.includes(String(a.feature)) && <Note tone="warning">{t("projectDetail.authored.assignment.encodingUnavailableHelp")}</Note>}
        </>
      )}
      {(kind === "material" || (kind === "source" && (a.coordinate_system_id || Array.isArray(a.properties?.value))) || (kind === "motion" && a.properties?.mode !== "speed_scan")) && (
        <div className="flex flex-col gap-1">
          <CoordinateSystemSelect systems={params.coordinate_systems ?? []} value={a.coordinate_system_id ?? null} onChange={(v) => store.updateAssignment(kind, id, { coordinate_system_id: v ?? undefined })} />
          {kind === "motion" && <Note>{t("projectDetail.coordinates.motionHelp")}</Note>}
        </div>
      )}
      {slots.length > 0 && (
        <PanelSection title={t("projectDetail.authored.assignment.scope")} testId="assignment-scope">
          <TerminalNote ctx={ctx} />
          {kind === "port" && <PortRole ctx={ctx} />}
          {slots.map((slot) =>
            kind === "source" && dimension === 3 && a.feature === "Current" && slot === "domain" ? (
              <AssociatedBodyPicker key={slot} ctx={ctx} />
            ) : (
              <AssignmentScopeField key={slot} kind={kind} assignment={a} slot={slot} />
            ),
          )}
        </PanelSection>
      )}
      {kind === "initial_value" && <Note>{t("projectDetail.authored.assignment.globalInitialValue")}</Note>}
      {kind !== "material" && kind !== "port" && (
        <PanelSection title={t(kind === "motion" ? "projectDetail.authored.assignment.advancedProperties" : "projectDetail.authored.assignment.properties")} testId="assignment-properties">
          {kind === "boundary" && <BoundaryRelationBlock type={baseProblemType(type)} feature={String(a.feature ?? "")} kind={params.solver?.formulation?.kind} properties={a.properties} sign={a.properties?.sign} />}
          {kind === "source" && <SourceQuantityBlock type={baseProblemType(type)} feature={String(a.feature ?? "")} dimension={dimension} />}
          {switchError && <Note tone="danger">{checkText(switchError, appStore.ui.language)}</Note>}
          {kind === "boundary" && <BoundaryEditor ctx={ctx} onSwitchError={setSwitchError} />}
          {kind === "source" && <SourceEditor ctx={ctx} onSwitchError={setSwitchError} />}
          {kind === "circuit" && <CircuitEditor ctx={ctx} />}
          {kind === "motion" && <MotionEditor ctx={ctx} />}
          {kind === "initial_value" && <InitialValueEditor ctx={ctx} />}
        </PanelSection>
      )}
    </div>
  );
});

function NameField({ value, onCommit }: { value: string; onCommit: (v: string) => void }) {
  const t = useT();
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <div className="flex flex-col gap-1">
      <label className="text-xs font-medium text-ink-dim" htmlFor="assignment-name">
        {t("projectDetail.coordinates.name")}
      </label>
      <TextInput id="assignment-name" value={text} onChange={(e) => setText(e.target.value)} onBlur={() => text !== value && onCommit(text)} onKeyDown={(e) => e.key === "Enter" && text !== value && onCommit(text)} />
    </div>
  );
}

const MaterialDefinition = observer(function MaterialDefinition({ ctx }: { ctx: EditorContext }) {
  const t = useT();
  const { store, a } = ctx;
  const materials: Json[] = store.authoring.params?.materials ?? [];
  const flags = a.domain_flags ?? {};
  const flag = (key: string, label: string) => <SwitchRow key={key} label={t(label)} checked={!!flags[key]} onChange={(v) => store.updateAssignment("material", a.id, { domain_flags: { ...flags, [key]: v } })} />;
  return (
    <PanelSection title={t("projectDetail.authored.assignment.materialDefinition")}>
      <SelectField
        label={t("projectDetail.authored.assignment.material")}
        value={String(a.material_id ?? "")}
        options={materials.map((m) => ({ value: String(m.id), label: m.name ? String(m.name) : `${t("projectDetail.authored.assignment.material")} ${m.id}` }))}
        onChange={(v) => store.updateAssignment("material", a.id, { material_id: v })}
      />
      {flag("is_eddycurrent", "projectDetail.authored.assignment.eddyCurrent")}
      {flag("is_coreloss", "projectDetail.authored.assignment.coreLoss")}
      {flag("is_force", "projectDetail.authored.assignment.force")}
      {flag("is_stranded", "projectDetail.authored.assignment.stranded")}
    </PanelSection>
  );
});

function TerminalNote({ ctx }: { ctx: EditorContext }) {
  const t = useT();
  const ft = usePanelText();
  const { a, type, dimension } = ctx;
  if (ctx.kind !== "source" || dimension !== 3) return null;
  const base = baseProblemType(type);
  if (a.feature === "Current" && ["ms", "qms", "qmst"].includes(base)) return <Note>{t("projectDetail.authored.assignment.currentTerminalHelp")}</Note>;
  if (a.feature === "Voltage" && base === "qmst") return <Note>{t("projectDetail.authored.assignment.voltageTerminalHelp")}</Note>;
  if ((a.feature === "Current" && base === "sc") || (a.feature === "Voltage" && base === "qms")) return <Note>{ft("terminalFaces")}</Note>;
  return null;
}

const PortRole = observer(function PortRole({ ctx }: { ctx: EditorContext }) {
  const t = useT();
  const { a, store, type, dimension } = ctx;
  const reference = a.feature === "C_Port" && a.role === "reference";
  return (
    <div className="flex flex-col gap-2">
      <PortReferenceBlock reference={reference} />
      <Note>{t(a.feature === "L_Port" ? "projectDetail.authored.assignment.inductivePortHelp" : reference ? "projectDetail.authored.assignment.referencePortHelp" : "projectDetail.authored.assignment.capacitivePortHelp")}</Note>
      {a.feature === "C_Port" && baseProblemType(type) === "es" && dimension === 3 && (
        <SelectField
          label={t("projectDetail.electrostatic.portRole")}
          value={a.role === "reference" ? "reference" : "excited"}
          options={[
            { value: "excited", label: t("projectDetail.electrostatic.excitedPort") },
            { value: "reference", label: t("projectDetail.electrostatic.referencePort") },
          ]}
          onChange={(role) => store.updateAssignment("port", a.id, { role })}
        />
      )}
    </div>
  );
});

/** Bodies adjacent to every selected terminal face, from the binding's region parents. */
export function adjacentBodies(binding: Json, faces: readonly number[]): number[] {
  if (!binding || faces.length === 0) return [];
  const entries: Json[] = binding.entries ?? [];
  const parents: Record<string, string[]> = binding.region_parents ?? {};
  const domainOfKey = (key: string) => entries.find((e) => e.entity_level === "domain" && `domain:${e.solver_tag ?? e.physical_tag}` === key)?.physical_tag;
  let common: number[] | null = null;
  for (const face of faces) {
    const entry = entries.find((e) => e.entity_level === "boundary" && e.physical_tag === face);
    const key = entry ? `bc:${entry.solver_tag ?? entry.physical_tag}` : "";
    const bodies = new Set((parents[key] ?? []).map(domainOfKey).filter((x): x is number => typeof x === "number"));
    common = common === null ? [...bodies] : common.filter((b: number) => bodies.has(b));
  }
  return [...(common ?? [])].sort((x, y) => x - y);
}

const AssociatedBodyPicker = observer(function AssociatedBodyPicker({ ctx }: { ctx: EditorContext }) {
  const { store, a, type } = ctx;
  const binding = store.mesh.meshBindingStatus?.binding ?? null;
  const faces = scopeTags(a.boundary, binding, "boundary");
  const candidates = adjacentBodies(binding, faces);
  const optional = ["qms", "mp-qms-hct", "mp-qms-fvbr"].includes(type) || ["qms"].includes(baseProblemType(type));
  const stored = a.domain?.members?.[0]?.region_tag;
  const generation = binding?.mesh_generation_id ?? "";
  const ft = usePanelText();
  const label = ft(optional ? "noAssociatedBody" : candidates.length ? "chooseAdjacentBody" : "chooseTerminalFirst");
  return (
    <div className="flex flex-col gap-1">
      <SelectField
        label={ft("associatedBody")}
        value={stored !== undefined ? String(stored) : ""}
        options={[{ value: "", label }, ...candidates.map((c) => ({ value: String(c), label: ft("bodyNumber", { id: c }) }))]}
        onChange={(v) => {
          if (!v && optional) store.updateAssignment("source", a.id, { domain: undefined });
          else if (v) store.updateAssignment("source", a.id, { domain: { ...directScope("domain", generation, [Number(v)]), entity_level: "domain" } });
        }}
      />
      <Note>{ft(optional ? "bodyOptionalNote" : candidates.length ? "bodyChooseNote" : "bodyNoneNote")}</Note>
      {stored !== undefined && !candidates.includes(stored) && <Note tone="warning">{ft("bodyStale")}</Note>}
    </div>
  );
});

// --- values --------------------------------------------------------------------------------

const LIST_NAME: Record<string, string> = { source: "sources", boundary: "boundaries" };

/** A field that holds a number or a parameter expression, shown in its display unit; the evaluated value below an expression. */
const EvaluatedField = observer(function EvaluatedField({ ctx, field, label, unit, angle, temperature, value, onChange, testId }: { ctx: EditorContext; field: string; label: string; unit?: string | null; angle?: boolean; temperature?: boolean; value: Json; onChange: (v: Json) => void; testId?: string }) {
  const t = useT();
  const { store } = ctx;
  const prefs = { angle: "deg", temperature: "K", ...(store.authoring.params?.unit_preferences ?? {}) };
  const angleUnit = prefs.angle === "rad" ? "rad" : "°";
  const tempUnit = displayUnitOfPreference(prefs.temperature);
  const quantity = angle ? "angle" : temperature ? "temperature" : null;
  const shownUnit = angle ? angleUnit : temperature ? tempUnit : unit;
  const expression = value && typeof value === "object" && typeof value.constant_expression === "string" ? value.constant_expression : null;
  const toText = () => {
    if (expression !== null) return expression;
    if (typeof value !== "number") return value === undefined || value === null ? "" : String(value);
    return String(quantity ? Number(fromCanonical(quantity, value, shownUnit!).toPrecision(12)) : value);
  };
  const [text, setText] = useState(toText);
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    if (!focused) setText(toText());
  }, [value, shownUnit]); // eslint-disable-line react-hooks/exhaustive-deps
  const id = `evaluated-${field}`;
  const path = `params.assignments.${LIST_NAME[ctx.kind] ?? ctx.kind}[${ctx.index}].properties.${field}`;
  const diagnostic = (store.parameterPreview.evaluation?.diagnostics ?? []).find((d: Json) => d?.path === path);
  const evaluatedValue = ctx.evaluated?.[field];
  return (
    <div className="flex flex-col gap-1" data-testid={testId ?? `field-${field}`}>
      <div className="flex items-end gap-2">
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <label className="text-xs font-medium text-ink-dim" htmlFor={id}>
            {shownUnit && shownUnit !== "1" ? `${label} (${angle ? (angleUnit === "rad" ? "rad" : "°") : unitLabel(shownUnit)})` : label}
          </label>
          <TextInput
            id={id}
            className="kor-mono-num"
            value={text}
            onFocus={() => setFocused(true)}
            onChange={(e) => {
              setText(e.target.value);
              onChange({ constant_expression: e.target.value, ...(angle ? { unit: prefs.angle } : {}) });
            }}
            onBlur={() => {
              setFocused(false);
              const n = Number(text);
              if (text.trim() !== "" && Number.isFinite(n)) onChange(quantity ? toCanonical(quantity, n, shownUnit!) : n);
            }}
          />
        </div>
        {quantity && (
          <SelectField
            label={t("projectDetail.properties.unit")}
            value={shownUnit!}
            options={(angle ? ["°", "rad"] : ["K", "°C"]).map((u) => ({ value: u, label: u }))}
            onChange={(u) => {
              if (angle && expression !== null) onChange({ constant_expression: `(${expression})*${u === "rad" ? "pi/180" : "180/pi"}`, unit: u === "rad" ? "rad" : "deg" });
              store.updateGlobalField(angle ? "AngleUnit" : "TemperatureUnit", angle ? (u === "rad" ? "rad" : "deg") : preferenceOfDisplayUnit(u));
            }}
          />
        )}
      </div>
      {expression !== null &&
        (diagnostic ? (
          <Note tone="danger">{String(diagnostic.message)}</Note>
        ) : store.parameterPreview.error ? (
          <Note tone="danger">{store.parameterPreview.error}</Note>
        ) : typeof evaluatedValue === "number" ? (
          <span className="kor-mono-num text-[11px] text-ink-dim">{`= ${Number(evaluatedValue.toPrecision(8))}${shownUnit && shownUnit !== "1" ? ` ${shownUnit}` : ""}`}</span>
        ) : null)}
    </div>
  );
});

const VALUE_TYPE_LABELS: Record<string, string> = {
  "scalar const": "projectDetail.authored.assignment.valueTypeScalar",
  "scalar time": "projectDetail.option.value.scalarTime",
  "vector const": "projectDetail.option.value.vectorConst",
  expression: "projectDetail.authored.assignment.valueTypeExpression",
  complex: "projectDetail.complex.cartesian",
  table: "projectDetail.authored.assignment.valueTypeTable",
};

/** The value type select and the value's fields. */
function GenericValueEditor({ ctx, types, label, unit, onSwitchError }: { ctx: EditorContext; types: string[]; label?: string; unit?: string | null; onSwitchError: (m: string | null) => void }) {
  const t = useT();
  const p = ctx.a.properties ?? {};
  const vType = String(p.v_type ?? "scalar const");
  const offered = [...new Set([...types, vType])];
  const valueLabel = label ?? t("projectDetail.authored.assignment.value");
  const set = (patch: Json) => ctx.write({ ...p, ...patch });
  return (
    <div className="flex flex-col gap-2">
      {offered.length > 1 && (
        <SelectField
          label={t("projectDetail.authored.assignment.valueType")}
          value={vType}
          options={offered.map((v) => ({ value: v, label: VALUE_TYPE_LABELS[v] ? t(VALUE_TYPE_LABELS[v]) : v }))}
          onChange={(to) => {
            const outcome = switchValueType(p, to, ctx.evaluated);
            if (outcome.ok) {
              onSwitchError(null);
              ctx.write(outcome.properties);
            } else onSwitchError(outcome.message);
          }}
        />
      )}
      {vType === "complex" ? (
        <>
          <div className="grid grid-cols-2 gap-2">
            <EvaluatedField ctx={ctx} field="value.real" label={t("projectDetail.complex.real")} unit={unit} value={p.value?.real} onChange={(v) => set({ value: { ...(p.value ?? {}), real: v } })} />
            <EvaluatedField ctx={ctx} field="value.imag" label={t("projectDetail.complex.imag")} unit={unit} value={p.value?.imag} onChange={(v) => set({ value: { ...(p.value ?? {}), imag: v } })} />
          </div>
          <Note>{t("projectDetail.complex.help")}</Note>
        </>
      ) : vType === "table" ? (
        <TableValue rows={Array.isArray(p.value) ? p.value : [[0, 0]]} onChange={(rows) => set({ value: rows })} />
      ) : vType === "expression" || vType === "scalar time" ? (
        <ExpressionValue label={valueLabel} text={typeof p.value === "string" ? p.value : String(p.value ?? "")} time={vType === "scalar time"} onChange={(value) => set({ value })} />
      ) : (
        <EvaluatedField ctx={ctx} field="value" label={valueLabel} unit={unit} value={p.value} onChange={(value) => set({ value })} testId="value-field" />
      )}
    </div>
  );
}

function ExpressionValue({ label, text, time, onChange }: { label: string; text: string; time: boolean; onChange: (v: string) => void }) {
  const problem = time ? timeExpressionProblem(text) : null;
  return (
    <div className="flex flex-col gap-1">
      <label className="text-xs font-medium text-ink-dim">{label}</label>
      <TextInput className="font-mono" aria-label={label} value={text} onChange={(e) => onChange(e.target.value)} />
      {problem && <Note tone="warning">{checkText(problem, appStore.ui.language)}</Note>}
    </div>
  );
}

function TableValue({ rows, onChange }: { rows: number[][]; onChange: (rows: number[][]) => void }) {
  const t = useT();
  return (
    <div className="flex flex-col gap-1">
      {rows.map((row, i) => (
        <div key={i} className="grid grid-cols-[1fr_1fr_auto] items-end gap-1">
          <NumberField label={`x[${i}]`} value={coerceNumber(row[0])} onChange={(v) => onChange(rows.map((r, j) => (j === i ? [v ?? 0, r[1]] : r)))} />
          <NumberField label={`value[${i}]`} value={coerceNumber(row[1])} onChange={(v) => onChange(rows.map((r, j) => (j === i ? [r[0], v ?? 0] : r)))} />
          <IconButton icon="delete" size={24} label={t("common.delete")} disabled={rows.length <= 1} onClick={() => onChange(rows.filter((_, j) => j !== i))} />
        </div>
      ))}
      <div>
        <Button size="sm" icon="add" onClick={() => onChange([...rows, [0, 0]])}>
          {t("projectDetail.properties.itemsAdd")}
        </Button>
      </div>
    </div>
  );
}

function PhaseField({ ctx }: { ctx: EditorContext }) {
  const p = ctx.a.properties ?? {};
  if (p.v_type === "complex") return null;
  return <EvaluatedField ctx={ctx} field="phase" label="Phase" angle value={p.phase ?? 0} onChange={(phase) => ctx.write({ ...p, phase })} />;
}

// --- boundaries ----------------------------------------------------------------------------

function BoundaryEditor({ ctx, onSwitchError }: { ctx: EditorContext; onSwitchError: (m: string | null) => void }) {
  const t = useT();
  const ft = usePanelText();
  const { a, type, dimension } = ctx;
  const p = a.properties ?? {};
  const feature = String(a.feature ?? "");
  const base = baseProblemType(type);
  const harmonic = problemTypeEntry(type)?.analysisMode === "harmonic";
  const toggle = (component: string, on: boolean) => {
    const next: Json = { ...p, v_type: "scalar const" };
    delete next.value;
    if (on) next[component] = next[component] ?? 0;
    else delete next[component];
    ctx.write(next);
  };
  if (feature === "Dirichlet" && type === "pzef") {
    return (
      <div className="flex flex-col gap-2">
        <Note>{t("projectDetail.authored.assignment.piezoConstraintHelp")}</Note>
        {["e", "x", "y", "z"].map((c) => (
          <label key={c} className="flex items-center gap-2 text-sm text-ink">
            <input type="checkbox" checked={p[c] !== undefined} onChange={(e) => toggle(c, e.target.checked)} />
            {c === "e" ? `${t("projectDetail.authored.assignment.piezoElectricPotential")} e [V]` : `${c.toUpperCase()} [m]`}
          </label>
        ))}
      </div>
    );
  }
  if (feature === "Dirichlet" && MECHANICAL(type)) {
    return (
      <div className="flex flex-col gap-2">
        <Note>{ft("mechanicalDirichletHelp")}</Note>
        {p.value !== undefined && <Note tone="warning">{ft("legacyDisplacement")}</Note>}
        {(dimension === 2 ? ["x", "y"] : ["x", "y", "z"]).map((c) => (
          <div key={c} className="flex flex-col gap-1">
            <label className="flex items-center gap-2 text-sm text-ink">
              <input type="checkbox" checked={p[c] !== undefined} onChange={(e) => toggle(c, e.target.checked)} />
              {ft("axisConstraint", { axis: c.toUpperCase() })}
            </label>
            {p[c] !== undefined && <EvaluatedField ctx={ctx} field={c} label={c.toUpperCase()} unit="m" value={p[c]} onChange={(v) => ctx.write({ ...p, [c]: v })} />}
          </div>
        ))}
      </div>
    );
  }
  if (feature === "bem") return <Note>{t("projectDetail.authored.assignment.bemHelp")}</Note>;
  if (feature === "floating") return <Note>{t("projectDetail.electrostatic.floatingHelp")}</Note>;
  if (feature === "matching_boundary")
    return (
      <SelectField
        label={t("projectDetail.authored.assignment.sign")}
        value={String(p.sign ?? 1) === "-1" ? "-1" : "1"}
        options={[
          { value: "1", label: t("projectDetail.boundary.periodic") },
          { value: "-1", label: t("projectDetail.boundary.antiperiodic") },
        ]}
        onChange={(v) => ctx.write({ ...p, sign: Number(v) })}
      />
    );
  if (feature === "Mixed") {
    const thermal = THERMAL(type);
    return (
      <div className="flex flex-col gap-2">
        <EvaluatedField ctx={ctx} field="Mix:Dirichlet" label={t("projectDetail.authored.assignment.ambientValue")} temperature={thermal} value={p["Mix:Dirichlet"] ?? 300} onChange={(v) => ctx.write({ ...p, "Mix:Dirichlet": v })} />
        <EvaluatedField ctx={ctx} field="Mix:Neumann" label={`${t("projectDetail.authored.assignment.transferCoefficient")}${thermal ? " [W/(m²·K)]" : ""}`} value={p["Mix:Neumann"] ?? 10} onChange={(v) => ctx.write({ ...p, "Mix:Neumann": v })} />
      </div>
    );
  }
  if (feature === "Neumann") {
    if (THERMAL(type)) return <Note>{t("projectDetail.thermal.insulationHelp")}</Note>;
    return (
      <EvaluatedField
        ctx={ctx}
        field="value"
        label={base === "sc" ? t("projectDetail.steadyCurrent.currentBoundary") : t("projectDetail.authored.assignment.value")}
        unit={authoredFieldUnit("boundary", base, feature, "value")}
        value={p.value ?? 0}
        onChange={(value) => ctx.write({ ...p, v_type: "scalar const", value })}
        testId="value-field"
      />
    );
  }
  const types = boundaryValueTypes(feature, base, dimension, p.v_type);
  const label = THERMAL(type) ? t("projectDetail.thermal.temperatureBoundary") : base === "sc" ? `${t("projectDetail.steadyCurrent.potentialBoundary")} (V)` : undefined;
  return (
    <div className="flex flex-col gap-2">
      <GenericValueEditor ctx={ctx} types={types} label={label} unit={label ? null : authoredFieldUnit("boundary", base, feature, "value")} onSwitchError={onSwitchError} />
      {harmonic && feature === "Dirichlet" && <PhaseField ctx={ctx} />}
    </div>
  );
}

// --- sources -------------------------------------------------------------------------------

function VectorComponents({ ctx, count, labels, expression }: { ctx: EditorContext; count: number; labels?: string[]; expression?: boolean }) {
  const t = useT();
  const p = ctx.a.properties ?? {};
  const value: Json[] = Array.isArray(p.value) ? p.value : [];
  const names = labels ?? [t("projectDetail.authored.assignment.vectorX"), t("projectDetail.authored.assignment.vectorY"), t("projectDetail.authored.assignment.vectorZ")];
  const set = (i: number, v: Json) => {
    const next = Array.from({ length: count }, (_, j) => (j === i ? v : (value[j] ?? (expression ? "0" : 0))));
    ctx.write({ ...p, value: next });
  };
  return (
    <div className={cx("grid gap-1", count === 2 ? "grid-cols-2" : "grid-cols-3")}>
      {Array.from({ length: count }, (_, i) =>
        expression ? (
          <ExpressionValue key={i} label={names[i]} text={String(value[i] ?? "")} time={false} onChange={(v) => set(i, v)} />
        ) : (
          <EvaluatedField key={i} ctx={ctx} field={`value[${i}]`} label={names[i]} value={value[i] ?? 0} onChange={(v) => set(i, v)} />
        ),
      )}
    </div>
  );
}

function SourceEditor({ ctx, onSwitchError }: { ctx: EditorContext; onSwitchError: (m: string | null) => void }) {
  const t = useT();
  const ft = usePanelText();
  const { a, type, dimension, store } = ctx;
  const p = a.properties ?? {};
  const feature = String(a.feature ?? "");
  const base = baseProblemType(type);
  const harmonic = problemTypeEntry(type)?.analysisMode === "harmonic";
  const unit = authoredFieldUnit("source", base, feature, "value");
  const typesWithComplex = ["scalar const", "expression", ...(harmonic ? ["complex"] : [])];
  const boundaryScope = a.scope?.entity_level === "boundary";
  const direction = (labels: [string, string] | null) =>
    dimension === 3 && labels ? (
      <SelectField
        label={t("projectDetail.authored.assignment.direction")}
        value={p.direction === 1 || p.direction === -1 ? String(p.direction) : ""}
        options={[...(p.direction === 1 || p.direction === -1 ? [] : [{ value: "", label: ft("chooseDirection"), disabled: true }]), { value: "1", label: labels[0] }, { value: "-1", label: labels[1] }]}
        onChange={(v) => ctx.write({ ...p, direction: Number(v) })}
      />
    ) : (
      <NumberField label={t("projectDetail.authored.assignment.direction")} integer value={coerceNumber(p.direction, 1)} onChange={(v) => ctx.write({ ...p, direction: v ?? 1 })} />
    );
  const turns = <NumberField label={t("projectDetail.authored.assignment.turns")} integer value={coerceNumber(p.num_turns, 1)} onChange={(v) => ctx.write({ ...p, num_turns: v ?? 1 })} />;
  if (feature === "PermanentMagnet" && dimension === 2 && p.coordinate_type === "Cylindrical") {
    const materials: Json[] = store.authoring.params?.materials ?? [];
    const tags = new Set(scopeTags(a.scope, store.mesh.meshBindingStatus?.binding ?? null, "domain"));
    const overlapping = (store.authoring.params?.assignments?.materials ?? []).filter((m: Json) => m?.scope?.kind === "all" || scopeTags(m?.scope, store.mesh.meshBindingStatus?.binding ?? null, "domain").some((tg) => tags.has(tg)));
    const angleValid = typeof p.relative_angle_deg === "number" || (p.relative_angle_deg && typeof p.relative_angle_deg.constant_expression === "string");
    return (
      <div className="flex flex-col gap-2">
        <SelectField label={t("projectDetail.authored.assignment.coordinateSystem")} value="Cylindrical" options={[{ value: "Cartesian", label: t("projectDetail.authored.assignment.cartesian") }, { value: "Cylindrical", label: "Cylindrical" }]} onChange={(v) => v === "Cartesian" && ctx.write({ coordinate_type: "Cartesian", v_type: "vector const", value: [0, 0, 0] })} />
        <Note>{ft("pmNote")}</Note>
        {overlapping.length === 0 ? (
          <Note tone="warning">{ft("noMagnetMaterial")}</Note>
        ) : (
          overlapping.map((m: Json) => {
            const material = materials.find((x) => x?.id === m.material_id);
            const props = material?.properties ?? {};
            return <Note key={String(m.id)}>{`${material?.name ?? m.material_id}：μr=${props.mu_r ?? ft("notSet")}，Br=${props.Norm_Br ?? ft("notSet")} T`}</Note>;
          })
        )}
        <EvaluatedField ctx={ctx} field="relative_angle_deg" label={ft("relativeAngle")} angle value={p.relative_angle_deg ?? 0} onChange={(v) => ctx.write({ ...p, relative_angle_deg: v })} />
        {!angleValid && (
          <div className="flex flex-col gap-1">
            <Note tone="warning">{ft("legacyAngle", { value: JSON.stringify(p.value ?? null) })}</Note>
            <Button size="sm" onClick={() => {
              const { value: _v, v_type: _t, ...rest } = p;
              ctx.write({ ...rest, relative_angle_deg: coerceNumber(Array.isArray(p.value) ? p.value[1] : 0) });
            }}>
              {ft("keepSecondAngle")}
            </Button>
          </div>
        )}
      </div>
    );
  }
  if (["SurfaceTraction", "Force", "Acceleration", "TotalForce"].includes(feature)) {
    const expression = p.v_type === "vector expression";
    return (
      <div className="flex flex-col gap-2">
        <SelectField
          label={t("projectDetail.authored.assignment.valueType")}
          value={expression ? "vector expression" : "vector const"}
          options={[
            { value: "vector const", label: t("projectDetail.option.value.vectorConst") },
            { value: "vector expression", label: t("projectDetail.authored.assignment.valueTypeExpression") },
          ]}
          onChange={(v) => {
            const values: Json[] = Array.isArray(p.value) ? p.value : Array.from({ length: dimension }, () => 0);
            ctx.write({ ...p, v_type: v, value: values.map((x) => (v === "vector expression" ? String(typeof x === "object" && x ? (x.constant_expression ?? 0) : x) : coerceNumber(x))) });
          }}
        />
        {!Array.isArray(p.value) && p.value !== undefined && <Note tone="warning">{ft("scalarMissingDirection", { value: JSON.stringify(p.value) })}</Note>}
        <VectorComponents ctx={ctx} count={dimension} expression={expression} />
      </div>
    );
  }
  if (feature === "FluxDensity") return <VectorComponents ctx={ctx} count={3} />;
  if (feature === "Current" || feature === "BoundaryCurrent") {
    return (
      <div className="flex flex-col gap-2">
        <GenericValueEditor ctx={ctx} types={typesWithComplex} unit={unit} onSwitchError={onSwitchError} />
        {direction(base === "sc" ? [ft("forward"), ft("reverse")] : [ft("into"), ft("outOf")])}
        {dimension === 3 && base !== "sc" && <Note>{ft("arrowHelp")}</Note>}
        {turns}
        <PhaseField ctx={ctx} />
      </div>
    );
  }
  if (feature === "CurrentDensity" && dimension === 3 && boundaryScope) {
    const scalar = p.v_type === "scalar const" && (typeof p.value === "number" || typeof p.value?.constant_expression === "string");
    const qmstExpression = base === "qmst" && p.v_type === "expression";
    if (!scalar && !qmstExpression)
      return (
        <div className="flex flex-col gap-1">
          <Note tone="warning">{ft("boundaryDensityVector")}</Note>
          <Button size="sm" onClick={() => ctx.write({ value: 0, v_type: "scalar const", direction: p.direction ?? 1, num_turns: p.num_turns ?? 1 })}>
            {ft("toBoundaryScalar")}
          </Button>
        </div>
      );
    return (
      <div className="flex flex-col gap-2">
        {base === "qmst" ? <GenericValueEditor ctx={ctx} types={["scalar const", "expression"]} label={qmstExpression ? ft("boundaryDensityExpression") : ft("boundaryDensity")} unit={unit} onSwitchError={onSwitchError} /> : <EvaluatedField ctx={ctx} field="value" label={ft("boundaryDensity")} unit={unit} value={p.value} onChange={(value) => ctx.write({ ...p, value })} />}
        {direction([ft("forward"), ft("reverse")])}
        {turns}
        <PhaseField ctx={ctx} />
      </div>
    );
  }
  const scalarValue = p.v_type === "scalar const" || p.v_type === "expression";
  if ((feature === "CurrentDensity" || feature === "BoundaryCurrentDensity") && dimension === 2 && scalarValue) {
    return (
      <div className="flex flex-col gap-2">
        {base === "qmst" ? (
          <GenericValueEditor ctx={ctx} types={["scalar const", "expression"]} label={p.v_type === "expression" ? ft("jzExpression") : boundaryScope ? ft("boundaryDensity") : ft("jz")} unit={unit} onSwitchError={onSwitchError} />
        ) : (
          <EvaluatedField ctx={ctx} field="value" label={boundaryScope ? ft("boundaryDensity") : ft("jz")} unit={unit} value={p.value} onChange={(value) => ctx.write({ ...p, value })} />
        )}
        <Note>{ft("jz2dNote")}</Note>
        {direction(null)}
        {turns}
        <PhaseField ctx={ctx} />
      </div>
    );
  }
  if (["PermanentMagnet", "CurrentDensity", "BoundaryCurrentDensity"].includes(feature)) {
    const cylindrical = p.coordinate_type === "Cylindrical";
    return (
      <div className="flex flex-col gap-2">
        {dimension === 2 && feature !== "PermanentMagnet" && <Note tone="warning">{ft("jz2dVector")}</Note>}
        {dimension === 3 && base === "qmst" && feature === "CurrentDensity" && (
          <SelectField label={t("projectDetail.authored.assignment.valueType")} value={p.v_type === "vector expression" ? "vector expression" : "vector const"} options={[{ value: "vector const", label: t("projectDetail.option.value.vectorConst") }, { value: "vector expression", label: t("projectDetail.authored.assignment.valueTypeExpression") }]} onChange={(v) => ctx.write({ ...p, v_type: v, value: (Array.isArray(p.value) ? p.value : [0, 0, 0]).map((x: Json) => (v === "vector expression" ? String(x) : coerceNumber(x))) })} />
        )}
        <SelectField
          label={t("projectDetail.authored.assignment.coordinateSystem")}
          value={cylindrical ? "Cylindrical" : "Cartesian"}
          options={[{ value: "Cartesian", label: t("projectDetail.authored.assignment.cartesian") }, ...(feature === "PermanentMagnet" ? [{ value: "Cylindrical", label: "Cylindrical" }] : [])]}
          onChange={(v) => {
            if (v === "Cylindrical" && dimension === 2) ctx.write({ coordinate_type: "Cylindrical", relative_angle_deg: 0 });
            else ctx.write({ ...p, coordinate_type: v });
          }}
        />
        <VectorComponents ctx={ctx} count={3} expression={p.v_type === "vector expression"} labels={cylindrical ? [1, 2, 3].map((i) => t(`projectDetail.authored.assignment.cylindricalComponent${i}`)) : undefined} />
        {feature === "CurrentDensity" && <PhaseField ctx={ctx} />}
      </div>
    );
  }
  if (feature === "Coil2d" || feature === "Voltage")
    return (
      <div className="flex flex-col gap-2">
        <GenericValueEditor ctx={ctx} types={typesWithComplex} unit={unit} onSwitchError={onSwitchError} />
        <PhaseField ctx={ctx} />
      </div>
    );
  return (
    <div className="flex flex-col gap-2">
      <GenericValueEditor ctx={ctx} types={["scalar const", "expression", "table"]} unit={unit} onSwitchError={onSwitchError} />
      {harmonic && <PhaseField ctx={ctx} />}
    </div>
  );
}

// --- circuits, motions and initial values --------------------------------------------------

function CircuitEditor({ ctx }: { ctx: EditorContext }) {
  const t = useT();
  const p = ctx.a.properties ?? {};
  const num = (field: string, label: string, integer = false, fallback = 0): ReactNode => (
    <NumberField key={field} label={label} integer={integer} value={coerceNumber(p[field], fallback)} onChange={(v) => ctx.write({ ...p, [field]: v === null ? fallback : integer ? Math.round(v) : v })} />
  );
  return (
    <div className="grid grid-cols-2 gap-2">
      {num("inductance", t("projectDetail.authored.assignment.inductance"))}
      {num("resistance", t("projectDetail.authored.assignment.resistance"))}
      {num("initial_current", t("projectDetail.authored.assignment.initialCurrent"))}
      {num("pole_num", t("projectDetail.authored.assignment.poleCount"), true, 1)}
      {num("num_turns", t("projectDetail.authored.assignment.turns"), true)}
      {num("winding_linkmode", "winding_linkmode", true)}
      {num("voltage_connection_mode", t("projectDetail.authored.assignment.voltageConnectionMode"), true, 1)}
      {num("phase", "Phase")}
      {num("frequency", t("projectDetail.authored.assignment.frequency"))}
      <SelectField
        label={t("projectDetail.authored.assignment.valueType")}
        value={p.v_type === "expression" ? "expression" : "scalar const"}
        options={[
          { value: "scalar const", label: t("projectDetail.authored.assignment.valueTypeScalar") },
          { value: "expression", label: t("projectDetail.authored.assignment.valueTypeExpression") },
        ]}
        onChange={(v) => ctx.write({ ...p, v_type: v, value: v === "expression" ? "0" : 0 })}
      />
      {p.v_type === "expression" ? <ExpressionValue label={t("projectDetail.authored.assignment.value")} text={String(p.value ?? "")} time={false} onChange={(value) => ctx.write({ ...p, value })} /> : num("value", t("projectDetail.authored.assignment.value"))}
    </div>
  );
}

/** The commands that switch a 2-D motion to a speed scan, creating the angular-speed parameter when none exists. */
export function speedScanCommands(params: Json, motion: Json): Command[] {
  const parameters: Json[] = params?.parameters ?? [];
  const referenced = parameters.find((p) => p?.id === motion?.properties?.speed_parameter_id && p?.kind === "angular_speed");
  const existing = referenced ?? parameters.find((p) => p?.kind === "angular_speed");
  const commands: Command[] = [];
  let id = existing?.id;
  if (!existing) {
    id = freeParameterId(parameters, "speed");
    commands.push({ type: "upsert_parameter", parameter: { id, name: id, kind: "angular_speed", unit: RAW_UNIT, sampling: { kind: "uniform", range: [0, 1200], samples: 7 } } });
  }
  commands.push({ type: "update_assignment", kind: "motion", id: motion.id, patch: { coordinate_system_id: undefined, properties: { ...(motion.properties ?? {}), mode: "speed_scan", axis: "rotation_z", speed_parameter_id: id } } });
  return commands;
}

function MotionEditor({ ctx }: { ctx: EditorContext }) {
  const t = useT();
  const ft = usePanelText();
  const { store, a, type, dimension } = ctx;
  const params = store.authoring.params ?? {};
  const p = a.properties ?? {};
  const speedScan = p.mode === "speed_scan";
  const caps = problemCapabilities(type, dimension);
  const axes = caps?.motionAxes ?? ["rotation_z"];
  const axis = String(p.axis ?? axes[0] ?? "rotation_z");
  const rotation = axis.startsWith("rotation");
  const steps = Math.max(1, Math.round(coerceNumber(p.steps, 1)));
  const increment = coerceNumber(p.increment, 1);
  const dt = Number(params.solver?.time?.dt);
  const transient = problemTypeEntry(type)?.analysisMode === "transient" && dt > 0 && !params.solver?.time?.set_from_motion;
  const parameters: Json[] = params.parameters ?? [];
  const speedIndex = parameters.findIndex((x) => x?.id === p.speed_parameter_id);
  const speedParameter = parameters[speedIndex];
  return (
    <div className="flex flex-col gap-2">
      {dimension === 2 && baseProblemType(type) === "qms" && (
        <SelectField
          label={ft("motionMode")}
          value={speedScan ? "speed_scan" : "prescribed"}
          options={[
            { value: "prescribed", label: ft("prescribed") },
            { value: "speed_scan", label: ft("speedScan") },
          ]}
          onChange={(v) => {
            if (v === "speed_scan") store.authoring.dispatchAuthoring(speedScanCommands(params, a));
            else {
              const { speed_parameter_id: _s, ...rest } = p;
              ctx.write({ ...rest, mode: "prescribed" });
            }
          }}
        />
      )}
      {speedScan ? (
        <>
          <Note>{ft("speedScanNote")}</Note>
          <SelectField label={ft("speedParameter")} value={String(p.speed_parameter_id ?? "")} options={parameters.filter((x) => x?.kind === "angular_speed").map((x) => ({ value: String(x.id), label: String(x.name ?? x.id) }))} onChange={(v) => ctx.write({ ...p, speed_parameter_id: v })} />
          {speedParameter && (
            <div className="grid grid-cols-3 gap-1">
              {[0, 1].map((i) => (
                <NumberField key={i} label={i === 0 ? "min" : "max"} unit={shownParameterUnit(speedParameter.unit, ft)} value={coerceNumber(speedParameter.sampling?.range?.[i])} onChange={(v) => store.updateParamByJsonPath(`/parameters/${speedIndex}/sampling/range`, [0, 1].map((j) => (j === i ? (v ?? 0) : coerceNumber(speedParameter.sampling?.range?.[j]))))} />
              ))}
              <NumberField label="samples" integer value={coerceNumber(speedParameter.sampling?.samples, 1)} onChange={(v) => v !== null && v >= 1 && store.updateParamByJsonPath(`/parameters/${speedIndex}/samples`, Math.round(v))} />
            </div>
          )}
          {speedParameter && !(coerceNumber(speedParameter.sampling?.range?.[0]) < coerceNumber(speedParameter.sampling?.range?.[1])) && <Note tone="warning">{t("projectDetail.properties.parametric.rangeInvalid")}</Note>}
        </>
      ) : (
        <>
          <SelectField
            label={t("projectDetail.properties.motion.type")}
            value={axis}
            options={axes.map((x) => ({ value: x, label: `${t(x.startsWith("rotation") ? "projectDetail.properties.motion.rotation" : "projectDetail.properties.motion.translation")} · ${x.slice(-1).toUpperCase()}` }))}
            onChange={(v) => {
              const next: Json = { ...p, axis: v };
              if (!(dimension === 2 && v.startsWith("rotation"))) delete next.initial_position;
              else next.initial_position = coerceNumber(p.initial_position);
              ctx.write(next);
            }}
          />
          <EvaluatedField ctx={ctx} field="increment" label={t("projectDetail.properties.motion.increment")} angle={rotation} value={p.increment ?? 1} onChange={(v) => ctx.write({ ...p, increment: v })} />
          <NumberField label={t("projectDetail.properties.motion.steps")} integer value={steps} onChange={(v) => v !== null && v >= 1 && ctx.write({ ...p, steps: Math.round(v) })} />
          {transient && (
            <>
              <NumberField label={`${t(rotation ? "projectDetail.properties.motion.angularSpeed" : "projectDetail.properties.motion.linearSpeed")} [${rotation ? (params.unit_preferences?.angle === "rad" ? "rad" : "°") : (params.model?.unit ?? "mm")}/s]`} value={increment / dt} onChange={(v) => v !== null && ctx.write({ ...p, increment: v * dt })} />
              <Note>{`${t("projectDetail.properties.motion.speedHelp")} (Δt = ${dt})`}</Note>
            </>
          )}
          {(rotation || dimension === 3) && (
            <div className="grid grid-cols-3 gap-1">
              {(dimension === 3 ? ["X", "Y", "Z"] : ["X", "Y"]).map((c, i) => (
                <NumberField key={c} label={`${t("projectDetail.properties.motion.refPoint")} ${c}`} value={coerceNumber(p.reference_point?.[i])} onChange={(v) => ctx.write({ ...p, reference_point: [0, 1, 2].map((j) => (j === i ? (v ?? 0) : coerceNumber(p.reference_point?.[j]))) })} />
              ))}
            </div>
          )}
          {dimension === 2 && rotation && (
            <>
              <NumberField label={t("projectDetail.properties.motion.initialAngle")} unit="°" value={coerceNumber(p.initial_position)} onChange={(v) => ctx.write({ ...p, initial_position: v ?? 0 })} />
              <NumberField label={t("projectDetail.properties.motion.endAngle")} unit="°" value={coerceNumber(p.initial_position) + increment * steps} onChange={(v) => v !== null && ctx.write({ ...p, increment: incrementFromEndAngle(v, coerceNumber(p.initial_position), steps) })} />
              <Note>{t("projectDetail.properties.motion.endAngleHelp")}</Note>
            </>
          )}
        </>
      )}
    </div>
  );
}

function InitialValueEditor({ ctx }: { ctx: EditorContext }) {
  const t = useT();
  const { a, store, type } = ctx;
  const thermal = THERMAL(type);
  const prefs = { temperature: "K", ...(store.authoring.params?.unit_preferences ?? {}) };
  const unit = displayUnitOfPreference(prefs.temperature);
  const value = coerceNumber(a.value, thermal ? 300 : 0);
  if (!thermal) return <NumberField label={t("projectDetail.authored.assignment.initialFieldValue")} value={value} onChange={(v) => store.updateAssignment("initial_value", a.id, { value: v ?? 0 })} />;
  return (
    <div className="grid grid-cols-[1fr_auto] items-end gap-2">
      <NumberField label={t("projectDetail.authored.assignment.initialTemperature")} unit={unit} value={fromCanonical("temperature", value, unit)} onChange={(v) => v !== null && store.updateAssignment("initial_value", a.id, { value: toCanonical("temperature", v, unit) })} />
      <SelectField label={t("projectDetail.properties.unit")} value={unit} options={["K", "°C"].map((u) => ({ value: u, label: u }))} onChange={(u) => store.updateGlobalField("TemperatureUnit", preferenceOfDisplayUnit(u))} />
    </div>
  );
}
