// Panel edits as authoring commands: parameters, global and solver fields,
// materials. Each edit goes through the store's command road (all or
// nothing, then the tree is rebuilt and the save scheduled).
import { toJS } from "mobx";
import type { Command, Json } from "../authoring/commandEngine";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";

export const MATERIAL_CARRIED_KEYS = [
  "sigma", "mu_r", "eps_r", "Norm_Br", "Number_turns", "YoungsModulus", "PoissonsRatio", "rho", "Density", "Cp", "k", "alpha", "epsilon_rad", "Curve_BP", "m", "v", "category", "visual", "library_id", "library_source",
] as const;
const PARAMETER_FIELDS = new Set(["name", "kind", "unit", "samples"]);
const UNIT_FIELDS: Record<string, string> = { TemperatureUnit: "temperature", TimeUnit: "time", FrequencyUnit: "frequency", AngleUnit: "angle" };
const TIME_FIELDS: Record<string, string> = { "initial value": "initial_value", "POD based acceleration": "pod_based_acceleration" };

const parameters = (store: AuthoringHost): Json[] => (Array.isArray(store.authoring.params?.parameters) ? store.authoring.params.parameters : []);
const plainCopy = <T>(value: T): T => structuredClone(toJS(value));
const run = (store: AuthoringHost, commands: Command[]) => store.authoring.dispatchAuthoring(commands);

export function updateParamByJsonPath(store: AuthoringHost, path: string, value: Json) {
  const match = /^\/parameters\/(\d+)\/(\w+)$/.exec(path);
  if (match && PARAMETER_FIELDS.has(match[2])) {
    const parameter = parameters(store)[Number(match[1])];
    if (!parameter) return null;
    return run(store, [{ type: "update_parameter", id: parameter.id, field: match[2], value }]);
  }
  return run(store, [{ type: "set_params_leaf", path, value }]);
}

/** A new scan parameter "parameter-n" (first free n from the count + 1), named after the count + 1. */
export function addParametricItem(store: AuthoringHost) {
  const list = parameters(store);
  const ids = new Set(list.map((p) => p?.id));
  let n = list.length + 1;
  while (ids.has(`parameter-${n}`)) n++;
  const parameter = { id: `parameter-${n}`, name: `parameter_${list.length + 1}`, kind: "custom", sampling: { kind: "uniform", range: [0, 1], samples: 2 } };
  return run(store, [{ type: "upsert_parameter", parameter }]);
}

export function addItemToJsonItemsBlock(store: AuthoringHost, path: string) {
  return path === "/parameters" ? addParametricItem(store) : null;
}

export function removeItemFromJsonItemsBlock(store: AuthoringHost, path: string, index: number) {
  const parameter = path === "/parameters" ? parameters(store)[index] : undefined;
  return parameter ? run(store, [{ type: "remove_parameter", id: parameter.id }]) : null;
}

/** A deep copy with the id "<id>-copy" (then "-copy-2", "-copy-3", ...) and the name "<name> copy". */
export function duplicateItemInJsonItemsBlock(store: AuthoringHost, path: string, index: number) {
  const source = path === "/parameters" ? parameters(store)[index] : undefined;
  if (!source) return null;
  const ids = new Set(parameters(store).map((p) => p?.id));
  let id = `${source.id}-copy`;
  for (let n = 2; ids.has(id); n++) id = `${source.id}-copy-${n}`;
  return run(store, [{ type: "upsert_parameter", parameter: { ...plainCopy(source), id, name: `${source.name} copy` } }]);
}

export function moveItemInJsonItemsBlock(store: AuthoringHost, path: string, index: number, direction: number) {
  const parameter = path === "/parameters" ? parameters(store)[index] : undefined;
  return parameter ? run(store, [{ type: "move_parameter", id: parameter.id, direction }]) : null;
}

export function updateGlobalField(store: AuthoringHost, field: string, value: Json) {
  if (!store.authoring.params || field === "ProblemType" || field === "Dimension") return null;
  if (field === "Unit") return run(store, [{ type: "set_model_field", field: "unit", value }]);
  if (field === "nr_sym" || field === "thickness") return run(store, [{ type: "set_model_field", field, value }]);
  if (UNIT_FIELDS[field]) return run(store, [{ type: "set_unit_preference", field: UNIT_FIELDS[field], value }]);
  return null;
}

export function updateMaterialField(store: AuthoringHost, index: number, field: string, value: Json) {
  const material = store.authoring.params?.materials?.[index];
  return material ? run(store, [{ type: "set_material_field", id: material.id, field, value }]) : null;
}

export function updateSolverField(store: AuthoringHost, block: string, field: string, value: Json) {
  switch (block) {
    case "type":
      return value === "iterative" || value === "direct" ? run(store, [{ type: "set_solver_kind", value }]) : null;
    case "Frequency":
      return run(store, [{ type: "set_frequency", value: typeof value === "object" && value !== null ? { parameter_id: String(value.param) } : value }]);
    case "iterative":
      return run(store, [{ type: "set_iterative_solver", field: field === "type" ? "algorithm" : field === "max_iter" ? "max_iterations" : field, value }]);
    case "direct":
      return run(store, [{ type: "set_direct_solver", value: String(value) }]);
    case "solver":
      return field === "num_modal" ? run(store, [{ type: "set_modal_count", value: Number(value) }]) : null;
    case "time":
      return field === "apply" ? null : run(store, [{ type: "set_time_field", field: TIME_FIELDS[field] ?? field, value }]);
    default:
      return null;
  }
}

/** The carried keys of a library record that are present and not null, deep-copied. */
export function carriedMaterialProperties(props: Json): Record<string, Json> {
  const out: Record<string, Json> = {};
  for (const key of MATERIAL_CARRIED_KEYS) if (props?.[key] !== undefined && props[key] !== null) out[key] = plainCopy(props[key]);
  return out;
}

/**
 * Adds library materials in one command list; an entry named like an existing
 * material (or from the same library record) is refused, also against the
 * entries before it. The last created material is selected.
 */
export function importMaterialsFromLibrary(store: ProjectRecordHost & AuthoringHost, entries: { props: Json; fallbackName?: string }[]): void {
  if (!store.authoring.params || entries.length === 0) return;
  const known: Json[] = [...(store.authoring.params.materials ?? [])];
  const commands: Command[] = [];
  for (const entry of entries) {
    const raw = typeof entry.props?.name === "string" && entry.props.name ? entry.props.name : entry.fallbackName || "Material";
    const name = raw.trim();
    const properties = carriedMaterialProperties(entry.props);
    const duplicate = known.some(
      (m) =>
        String(m?.name ?? "").trim() === name ||
        (properties.library_id !== undefined && m?.properties?.library_id === properties.library_id && m?.properties?.library_source === properties.library_source),
    );
    if (duplicate) throw new Error(`材料“${name}”已存在，请使用已有材料。`);
    const material = { name: raw, properties };
    known.push(material);
    commands.push({ type: "create_material", material });
  }
  const outcome = run(store, commands);
  const created = outcome?.affectedIds.at(-1);
  if (created) void store.selectItem(`material:${created}`);
}

/** Deletes a material and selects the one now at its place (or the last), else the section. */
export function deleteMaterial(store: ProjectRecordHost & AuthoringHost, index: number): void {
  const material = store.authoring.params?.materials?.[index];
  if (!material || !run(store, [{ type: "delete_material", id: material.id }])) return;
  const rest: Json[] = store.authoring.params?.materials ?? [];
  const next = rest[Math.min(index, rest.length - 1)];
  void store.selectItem(next ? `material:${next.id}` : "materials");
}
