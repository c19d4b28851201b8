// The rules of the result outputs panels: the physics a request belongs to
// and its solver options, the sampling sources of a parameter, a request's
// candidate parameters with their ranges and sample counts, the stored
// sampling of each mode, the clamping of sample numbers, the owning-physics
// change as one batch, and the coefficient record of core-loss requests.
import type { Command, Json } from "./commandEngine";
import { baseProblemType, coupledPhysics, problemTypeEntry } from "./physicsCatalog";
import { CORE_LOSS_QUANTITIES, defaultQuantity, isQuantityOffered, type FieldOptionSettings } from "./resultQuantities";

const listOf = (v: Json): Json[] => (Array.isArray(v) ? v : []);
const isObject = (v: Json): boolean => typeof v === "object" && v !== null && !Array.isArray(v);

export const outputType = (request: Json): "GlobalQuantity" | "FieldQuantity" => (request?.kind === "global" ? "GlobalQuantity" : "FieldQuantity");
export const modelDimension = (params: Json): 2 | 3 => (Number(params?.model?.dimension) === 2 ? 2 : 3);
export const basePhysics = (params: Json): string => baseProblemType(String(params?.model?.problem_type ?? ""));

/** The physics of a request: its own in a coupled model, else the base physics. */
export function requestPhysics(params: Json, request: Json): string {
  const coupled = coupledPhysics(params);
  return coupled && typeof request?.physics === "string" && request.physics ? request.physics : basePhysics(params);
}

/** The solver deciding formulation options: the coupling's for the coupled physics. */
export function physicsOptions(params: Json, physics: string): FieldOptionSettings {
  const coupled = coupledPhysics(params);
  const solver = coupled && physics === coupled ? (params?.coupling?.solver ?? {}) : (params?.solver ?? {});
  return { dimension: modelDimension(params), formulation: solver?.formulation?.kind, inplaneE: !!solver?.formulation?.inplane_e };
}

export function requestQuantityValid(params: Json, request: Json): boolean {
  const physics = requestPhysics(params, request);
  return isQuantityOffered(physics, outputType(request), request?.quantity, modelDimension(params), physicsOptions(params, physics));
}

/** The commands of an owning-physics change: the physics, and the default quantity when the current one is not valid there. */
export function ownerChangeCommands(params: Json, index: number, request: Json, physics: string): Command[] {
  const commands: Command[] = [{ type: "update_result_request", index, field: "physics", value: physics }];
  const type = outputType(request);
  const options = physicsOptions(params, physics);
  if (!isQuantityOffered(physics, type, request?.quantity, modelDimension(params), options)) {
    commands.push({ type: "set_result_quantity", index, kind: type, quantity: defaultQuantity(physics, type, modelDimension(params), options) });
  }
  return commands;
}

// --- sampling ----------------------------------------------------------------------------

export interface SamplingSource {
  kind: "solver-time" | "thermal-time" | "frequency" | "motion";
  nodeId: string;
}

const timeSettings = (time: Json): { dt: number; steps: number } | null => {
  if (!isObject(time)) return null;
  const dt = Number(time.dt);
  const steps = Number(time.steps);
  return Number.isFinite(dt) && Number.isInteger(steps) && steps >= 0 ? { dt, steps } : null;
};
const analysisMode = (physics: string) => problemTypeEntry(physics)?.analysisMode;

/** Where a parameter's samples are set, each with the tree node that edits it. */
export function samplingSources(params: Json, parameter: Json): SamplingSource[] {
  const sources: SamplingSource[] = [];
  const type = String(params?.model?.problem_type ?? "");
  const mode = analysisMode(type) ?? analysisMode(basePhysics(params));
  if (parameter?.name === "time") {
    if (mode === "transient" && timeSettings(params?.solver?.time)) sources.push({ kind: "solver-time", nodeId: "problem-description" });
    if (params?.coupling?.kind === "joule_heating" && timeSettings(params.coupling.solver?.time)) sources.push({ kind: "thermal-time", nodeId: "thermal-solver" });
  }
  const frequency = params?.solver?.frequency;
  if (mode === "harmonic" && frequency?.kind === "parameter" && frequency.parameter_id === parameter?.id) sources.push({ kind: "frequency", nodeId: "problem-description" });
  const motions = listOf(params?.assignments?.motions);
  const moving = (parameter?.name === "angle" || parameter?.name === "displacement") && motions.some((m) => m?.properties?.mode !== "speed_scan");
  const scanned = motions.some((m) => m?.properties?.mode === "speed_scan" && m.properties.speed_parameter_id === parameter?.id);
  if (moving || scanned) sources.push({ kind: "motion", nodeId: "motion-assignments" });
  return sources;
}

export interface SamplingCandidate {
  parameter: Json;
  min: number;
  max: number;
  samples: number;
  unit: string;
  source: SamplingSource | null;
}

/** The sources a request's physics may use: in a joule-heating coupling the coupled physics only the thermal time, the base physics all others. */
function ownSources(params: Json, request: Json, parameter: Json): SamplingSource[] {
  const all = samplingSources(params, parameter);
  if (params?.coupling?.kind !== "joule_heating") return all;
  const thermal = requestPhysics(params, request) === coupledPhysics(params);
  return all.filter((s) => (s.kind === "thermal-time") === thermal);
}

/** The parameters a request may be sampled on, each with its range, sample count and source. */
export function samplingCandidates(params: Json, request: Json): SamplingCandidate[] {
  const named = request?.sampling?.parameter_id;
  const out: SamplingCandidate[] = [];
  for (const parameter of listOf(params?.parameters)) {
    const sources = ownSources(params, request, parameter);
    if (parameter?.id !== named && sources.length === 0) continue;
    const source = sources[0] ?? null;
    const time = source?.kind === "solver-time" ? timeSettings(params.solver.time) : source?.kind === "thermal-time" ? timeSettings(params.coupling.solver.time) : null;
    const range = listOf(parameter?.sampling?.range);
    const samples = time ? time.steps + 1 : Math.max(1, Math.round(Number(parameter?.sampling?.samples ?? listOf(parameter?.sampling?.values).length) || 1));
    out.push({
      parameter,
      min: time ? 0 : Number(range[0] ?? 0),
      max: time ? time.dt * time.steps : Number(range[1] ?? range[0] ?? 0),
      samples,
      unit: String(parameter?.unit ?? (time ? "s" : "")),
      source,
    });
  }
  return out;
}

/** The request's parameter, else (with solver time settings) the one named "time", else the first. */
export function currentCandidate(params: Json, request: Json, candidates: SamplingCandidate[]): SamplingCandidate | null {
  const named = candidates.find((c) => c.parameter?.id === request?.sampling?.parameter_id);
  if (named) return named;
  const timed = timeSettings(params?.solver?.time) || timeSettings(params?.coupling?.solver?.time);
  return (timed ? candidates.find((c) => c.parameter?.name === "time") : undefined) ?? candidates[0] ?? null;
}

export type SamplingMode = "static" | "single" | "sequence";

/** The stored sampling of a mode on a candidate; static without one. */
export function samplingFor(mode: SamplingMode, candidate: SamplingCandidate | null): Json {
  if (mode === "static" || !candidate) return { kind: "static" };
  const parameter_id = candidate.parameter.id;
  if (mode === "single") return { kind: "single", parameter_id, sample: 1 };
  return { kind: "sequence", parameter_id, start: 1, end: candidate.samples, stride: 1 };
}

const clampInt = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Math.round(v)));

/** A sampling with one field set, sample numbers rounded and kept in range. */
export function withSamplingField(sampling: Json, field: "sample" | "start" | "end" | "stride", value: number, samples: number): Json {
  const limit = Math.max(1, samples);
  const bound = field === "stride" ? Number.MAX_SAFE_INTEGER : limit;
  return { ...sampling, [field]: clampInt(value, 1, bound) };
}

// --- core loss ---------------------------------------------------------------------------

export const isCoreLossRequest = (request: Json): boolean => request?.kind === "global" && CORE_LOSS_QUANTITIES.has(String(request?.quantity));

export const coreLossFields = (dimension: number): string[] => (dimension === 3 ? ["kh", "kc", "ke", "kc_stein"] : ["kh", "kc", "ke"]);

/** The whole coefficient record after one edit: the defaults, the stored values, then the change. */
export function coreLossRecord(stored: Json, dimension: number, field: string, value: number): Json {
  const defaults = Object.fromEntries(coreLossFields(dimension).map((k) => [k, 0]));
  return { ...defaults, ...(isObject(stored) ? stored : {}), [field]: value };
}

/** The label of a parameter: its kind's label when its name is its kind. */
export function parameterLabel(parameter: Json, kindLabel: (kind: string) => string): string {
  const name = String(parameter?.name ?? parameter?.id ?? "");
  return parameter?.kind && name === parameter.kind ? kindLabel(String(parameter.kind)) : name;
}
