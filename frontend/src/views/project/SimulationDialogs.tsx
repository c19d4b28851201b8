// The dialogs of the workflow sidebar: creating a simulation (from a geometry
// model or an imported mesh) with its physics fields, renaming, copying,
// deleting and re-binding the active simulation, and creating, renaming,
// copying and deleting geometry models. Every submit saves pending edits first
// (the store operations prepare the leave).
import { observer } from "mobx-react-lite";
import { useState } from "react";
import { problemTypeEntry } from "../../authoring/physicsCatalog";
import { combineFields, defaultSimulationName, physicsFieldGroups, simulationDisplayName } from "../../authoring/simulationFields";
import { errorText } from "../../api/client";
import { localText } from "../../i18n/localTexts";
import { useT } from "../../i18n/useT";
import { Button, Field, IconButton, TextInput, cx } from "../../kit/controls";
import { Modal } from "../../kit/Modal";
import { appStore } from "../../stores/appStore";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { useProjectDetailStore } from "../projectDetailContext";
import type { SidebarDialog } from "./WorkflowSidebar";

const FAMILY_KEYS: Record<string, string> = {
  electric: "projectDetail.physicsCapability.familyElectric",
  magnetic: "projectDetail.physicsCapability.familyMagnetic",
  thermal: "projectDetail.physicsCapability.familyThermal",
  mechanical: "projectDetail.physicsCapability.familyMechanical",
};

/** Library items with a generation whose status is not "empty". */
export function usableGeometryModels(library: any): any[] {
  return (library?.items ?? []).filter((item: any) => item?.generation && item.generation.status !== "empty");
}

const itemName = (item: any) => item?.name || item?.original_name || item?.source_name || "";
const modelDimensionOf = (item: any): 2 | 3 => (Number(item?.generation?.model_dimension ?? item?.model_dimension ?? item?.document?.model_dimension) === 2 ? 2 : 3);

/** Runs a dialog's submit: busy while it runs, its error shown, closed on success. */
function useSubmit(onClose: () => void) {
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async (work: () => Promise<unknown>) => {
    if (running) return;
    setRunning(true);
    setError(null);
    try {
      await work();
      onClose();
    } catch (e) {
      setError(errorText(e) || String(e));
    } finally {
      setRunning(false);
    }
  };
  return { running, error, submit };
}

function DialogFooter({ running, title, disabled, onCancel, onSubmit, danger }: { running: boolean; title: string; disabled?: boolean; onCancel: () => void; onSubmit: () => void; danger?: boolean }) {
  const t = useT();
  return (
    <>
      <Button onClick={onCancel} disabled={running}>
        {t("common.cancel")}
      </Button>
      <Button variant={danger ? "danger" : "primary"} busy={running} disabled={disabled || running} data-testid="dialog-submit" onClick={onSubmit}>
        {running ? t("project.creating") : title}
      </Button>
    </>
  );
}

const ErrorLine = ({ error }: { error: string | null }) =>
  error ? (
    <div role="alert" className="break-words text-sm text-danger" data-testid="dialog-error">
      {error}
    </div>
  ) : null;

/** The usable geometry models as a select, led by the "choose" option. */
function GeometrySelect({ models, value, onChange }: { models: any[]; value: string; onChange: (id: string) => void }) {
  const t = useT();
  return (
    <Field label={t("projectDetail.workspace.source")}>
      <select className="h-control rounded-kor border border-line bg-inset px-2 text-sm text-ink" value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">{t("projectDetail.workspace.chooseGeometry")}</option>
        {models.map((m) => (
          <option key={m.id} value={m.id}>
            {itemName(m)}
          </option>
        ))}
      </select>
    </Field>
  );
}

// --- creating a simulation ----------------------------------------------------------

const CreateSimulationDialog = observer(function CreateSimulationDialog({ geometryId, onClose }: { geometryId?: string; onClose: () => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const models = usableGeometryModels(store.record.geometryLibrary);
  const [source, setSource] = useState<"geometry" | "import">(models.length ? "geometry" : "import");
  const [modelId, setModelId] = useState(geometryId ?? "");
  const model = models.find((m) => m.id === modelId) ?? null;
  const [dimension, setDimension] = useState<2 | 3>(model ? modelDimensionOf(model) : 3);
  const [fields, setFields] = useState<string[]>([]);
  const [picking, setPicking] = useState(false);
  const [file, setFile] = useState<File | null>(null);
  const [name, setName] = useState("");
  const { running, error, submit } = useSubmit(onClose);
  const fieldLabel = (f: string) => t(problemTypeEntry(f)?.labelKey ?? f);
  const outcome = combineFields(fields, dimension);
  const issue = "issue" in outcome ? outcome.issue : null;
  const defaultName = defaultSimulationName(fields.map(fieldLabel), dimension, t("simulation.title"), store.record.simulations.map((s) => String(s?.name ?? "")));
  const model2d = source === "geometry" && model && modelDimensionOf(model) === 2;
  const ready = !issue && (source === "import" ? !!file : !!model);

  const chooseModel = (id: string) => {
    setModelId(id);
    const chosen = models.find((m) => m.id === id);
    if (chosen) setDimension(modelDimensionOf(chosen));
  };
  const toggleField = (f: string) => setFields(fields.includes(f) ? fields.filter((x) => x !== f) : [...fields, f]);
  const run = () =>
    submit(async () => {
      if ("issue" in outcome) return;
      const finalName = name.trim() || defaultName;
      if (source === "import") await store.createSimulation({ name: finalName, problem_type: outcome.problemType, dimension, file: file! });
      else await store.createSimulation({ name: finalName, problem_type: outcome.problemType, dimension, geometry_id: model!.id });
    });

  return (
    <Modal
      open
      size="lg"
      onClose={() => !running && onClose()}
      title={t("simulation.create")}
      footer={<DialogFooter running={running} title={t("simulation.create")} disabled={!ready} onCancel={onClose} onSubmit={() => void run()} />}
    >
      <div className="flex flex-col gap-4" data-testid="simulation-dialog">
        <Field label={t("simulation.creation.source")}>
          <div className="flex gap-4 text-sm">
            <label className={cx("flex items-center gap-2", !models.length && "opacity-50")}>
              <input type="radio" name="source" checked={source === "geometry"} disabled={!models.length} onChange={() => setSource("geometry")} />
              {t("simulation.creation.geometry")}
            </label>
            <label className="flex items-center gap-2">
              <input type="radio" name="source" data-testid="source-import" checked={source === "import"} onChange={() => setSource("import")} />
              {t("simulation.creation.import")}
            </label>
          </div>
          {!models.length && <div className="text-xs text-ink-faint">{t("simulation.creation.noGeometry")}</div>}
        </Field>
        {source === "geometry" ? (
          <GeometrySelect models={models} value={modelId} onChange={chooseModel} />
        ) : (
          <Field label={t("simulation.inputFile")}>
            <input
              type="file"
              accept=".prbmsh"
              data-testid="mesh-file"
              className="text-sm text-ink"
              onChange={(e) => {
                const chosen = e.target.files?.[0] ?? null;
                setFile(chosen);
                if (chosen && !name.trim()) setName(chosen.name.replace(/\.prbmsh$/i, ""));
              }}
            />
          </Field>
        )}
        <Field label={t("projectDetail.tree.label.dimension")}>
          <div className="flex gap-4 text-sm">
            {([2, 3] as const).map((d) => (
              <label key={d} className={cx("flex items-center gap-2", d === 3 && model2d && "opacity-50")}>
                <input type="radio" name="dimension" data-testid={`dimension-${d}`} checked={dimension === d} disabled={d === 3 && !!model2d} onChange={() => setDimension(d)} />
                {t(d === 2 ? "project.dimension2d" : "project.dimension3d")}
              </label>
            ))}
          </div>
        </Field>
        <Field label={t("simulation.creation.fields")}>
          <div className="flex flex-col gap-2">
            <ul className="flex flex-wrap gap-2">
              {fields.map((f) => {
                const unavailable = combineFields([f], dimension).hasOwnProperty("issue");
                return (
                  <li key={f} className="flex items-center gap-1 rounded-kor border border-line px-2 py-0.5 text-sm text-ink">
                    {fieldLabel(f)}
                    {unavailable && <span className="text-xs text-warning">{t("simulation.creation.dimensionUnavailable", { dimension })}</span>}
                    <IconButton icon="close" size={24} label={t("simulation.creation.remove", { field: fieldLabel(f) })} onClick={() => toggleField(f)} />
                  </li>
                );
              })}
            </ul>
            <div>
              <Button size="sm" icon={picking ? "check" : "add"} data-testid="pick-fields" onClick={() => setPicking(!picking)}>
                {t(picking ? "simulation.creation.done" : "simulation.creation.add")}
              </Button>
            </div>
            {picking && (
              <div className="grid grid-cols-2 gap-3 rounded-kor border border-line p-3">
                {physicsFieldGroups().map((group) => (
                  <div key={group.family} className="flex flex-col gap-1">
                    <div className="text-xs font-semibold text-ink-dim">{t(FAMILY_KEYS[group.family])}</div>
                    {group.fields.map((f) => {
                      const chosen = fields.includes(f);
                      const blocked = !chosen && fields.length > 0 && "issue" in combineFields([...fields, f], dimension);
                      return (
                        <label key={f} className={cx("flex items-center gap-2 text-sm", blocked && "opacity-50")} title={blocked ? t("simulation.creation.cannotCombine") : undefined}>
                          <input type="checkbox" data-testid={`field-${f}`} checked={chosen} disabled={blocked} onChange={() => toggleField(f)} />
                          {fieldLabel(f)}
                        </label>
                      );
                    })}
                  </div>
                ))}
              </div>
            )}
            <div className={cx("text-xs", issue && issue !== "empty" ? "text-warning" : "text-ink-dim")} data-testid="field-issue">
              {t(`simulation.creation.${issue ?? "ready"}`)}
            </div>
          </div>
        </Field>
        <Field label={t("projectDetail.workspace.name")}>
          <TextInput value={name} placeholder={defaultName} data-testid="simulation-name-input" onChange={(e) => setName(e.target.value)} />
        </Field>
        <ErrorLine error={error} />
      </div>
    </Modal>
  );
});

// --- the active simulation: rename, copy, delete, source ----------------------------------

const ActiveSimulationDialog = observer(function ActiveSimulationDialog({ kind, onClose }: { kind: "rename" | "copy" | "delete" | "source"; onClose: () => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  // Rename and copy start from the name as shown.
  const current = simulationDisplayName(store.record.activeSimulation?.name, t("simulation.title"));
  const [name, setName] = useState(kind === "copy" ? `${current} — 2` : current);
  const models = usableGeometryModels(store.record.geometryLibrary);
  const [modelId, setModelId] = useState(store.record.activeSimulation?.geometry?.geometry_id ?? "");
  const { running, error, submit } = useSubmit(onClose);
  const titles = {
    rename: "projectDetail.workspace.renameSimulation",
    copy: "projectDetail.workspace.copySimulation",
    delete: "projectDetail.workspace.deleteSimulation",
    source: "projectDetail.workspace.adoptGeometry",
  };
  const title = t(titles[kind]);
  const model = models.find((m) => m.id === modelId);
  const disabled = (kind === "rename" || kind === "copy") && !name.trim() ? true : kind === "source" && !model;
  const run = (s: ProjectDetailStore) =>
    submit(async () => {
      if (kind === "delete") await s.deleteActiveSimulation();
      else if (kind === "rename") await s.renameActiveSimulation(name);
      else if (kind === "copy") await s.copyActiveSimulation(name);
      else await s.rebindActiveSimulation(model!.id, String(model!.generation?.id ?? model!.generation));
    });
  return (
    <Modal
      open
      onClose={() => !running && onClose()}
      title={title}
      footer={<DialogFooter running={running} title={title} danger={kind === "delete"} disabled={disabled} onCancel={onClose} onSubmit={() => void run(store)} />}
    >
      <div className="flex flex-col gap-3" data-testid={`simulation-${kind}-dialog`}>
        {kind === "delete" && <p className="text-sm text-ink">{t("projectDetail.workspace.deleteHint")}</p>}
        {(kind === "rename" || kind === "copy") && (
          <Field label={t("projectDetail.workspace.name")}>
            <TextInput value={name} autoFocus data-testid="simulation-name-input" onChange={(e) => setName(e.target.value)} />
          </Field>
        )}
        {kind === "source" && (
          <GeometrySelect models={models} value={modelId} onChange={setModelId} />
        )}
        <ErrorLine error={error} />
      </div>
    </Modal>
  );
});

// --- geometry models ------------------------------------------------------------------

const NewGeometryDialog = observer(function NewGeometryDialog({ onClose }: { onClose: () => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const [name, setName] = useState("");
  const [dimension, setDimension] = useState<2 | 3>(3);
  const { running, error, submit } = useSubmit(onClose);
  const title = t("projectDetail.workspace.newGeometry");
  return (
    <Modal
      open
      onClose={() => !running && onClose()}
      title={title}
      footer={<DialogFooter running={running} title={title} disabled={!name.trim()} onCancel={onClose} onSubmit={() => void submit(() => store.createGeometryModel(name, dimension))} />}
    >
      <div className="flex flex-col gap-3">
        <Field label={t("projectDetail.workspace.name")}>
          <TextInput value={name} autoFocus onChange={(e) => setName(e.target.value)} />
        </Field>
        <div className="flex gap-4 text-sm text-ink">
          <label className="flex items-center gap-2">
            <input type="radio" name="geometry-dimension" checked={dimension === 2} onChange={() => setDimension(2)} />
            {`${t("project.dimension2d")} · ${localText(appStore.ui.language, "simulationDialogs", "planarRegion")}`}
          </label>
          <label className="flex items-center gap-2">
            <input type="radio" name="geometry-dimension" checked={dimension === 3} onChange={() => setDimension(3)} />
            {`${t("project.dimension3d")} · ${localText(appStore.ui.language, "simulationDialogs", "solid")}`}
          </label>
        </div>
        <ErrorLine error={error} />
      </div>
    </Modal>
  );
});

const GeometryItemDialog = observer(function GeometryItemDialog({ kind, geometryId, onClose }: { kind: "rename" | "copy" | "delete"; geometryId: string; onClose: () => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const item = (store.record.geometryLibrary?.items ?? []).find((i: any) => i?.id === geometryId);
  const [name, setName] = useState(kind === "copy" ? `${itemName(item)} — 2` : itemName(item));
  const { running, error, submit } = useSubmit(onClose);
  const title = t({ rename: "projectDetail.workspace.renameGeometry", copy: "projectDetail.workspace.copyGeometry", delete: "projectDetail.workspace.deleteGeometry" }[kind]);
  const run = () =>
    submit(async () => {
      if (kind === "rename") return store.renameGeometryItem(geometryId, name);
      if (kind === "copy") return store.copyGeometryItem(geometryId, name);
      if (!(await store.deleteGeometryItem(geometryId))) throw new Error(store.record.geometryMessage || t("common.error"));
    });
  return (
    <Modal
      open
      onClose={() => !running && onClose()}
      title={title}
      footer={<DialogFooter running={running} title={title} danger={kind === "delete"} disabled={!item || (kind !== "delete" && !name.trim())} onCancel={onClose} onSubmit={() => void run()} />}
    >
      <div className="flex flex-col gap-3">
        {kind === "delete" ? (
          <p className="text-sm text-ink">{`${itemName(item)} — ${t("projectDetail.workspace.deleteGeometryHint")}`}</p>
        ) : (
          <Field label={t("projectDetail.workspace.name")}>
            <TextInput value={name} autoFocus onChange={(e) => setName(e.target.value)} />
          </Field>
        )}
        <ErrorLine error={error} />
      </div>
    </Modal>
  );
});

export function SidebarDialogs({ dialog, onClose }: { dialog: SidebarDialog | null; onClose: () => void }) {
  if (!dialog) return null;
  switch (dialog.kind) {
    case "simulation":
      return <CreateSimulationDialog geometryId={dialog.geometryId} onClose={onClose} />;
    case "rename":
    case "copy":
    case "delete":
    case "source":
      return <ActiveSimulationDialog kind={dialog.kind} onClose={onClose} />;
    case "geometry":
      return <NewGeometryDialog onClose={onClose} />;
    default:
      return <GeometryItemDialog kind={dialog.kind.replace("geometry-", "") as "rename" | "copy" | "delete"} geometryId={dialog.geometryId} onClose={onClose} />;
  }
}
