// The evaluation of the global parameters and the constant expressions of
// sources and boundaries: the backend evaluates the authoring parameters
// 250 ms after their last change (a newer change aborts a pending request);
// readers see an answer or an error only while its snapshot is current.
import { makeAutoObservable, runInAction } from "mobx";
import { errorText, isCancelled } from "../api/client";
import { previewParameters } from "../api/routes";
import type { Json } from "../authoring/commandEngine";

export const PREVIEW_DELAY_MS = 250;

/** Whether the parameters need an evaluation: global parameters, or a constant expression in a source or boundary. */
export function needsEvaluation(params: Json): boolean {
  if (Array.isArray(params?.global_parameters) && params.global_parameters.length > 0) return true;
  const lists = [...(params?.assignments?.sources ?? []), ...(params?.assignments?.boundaries ?? [])];
  return lists.some((a: Json) => JSON.stringify(a?.properties ?? {}).includes('"constant_expression"'));
}

export class ParameterPreviewState {
  /** The snapshot of the parameters last asked for. */
  snapshot: string | null = null;
  answer: { snapshot: string; evaluation: Json; error: string | null } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private controller: AbortController | null = null;

  constructor(private readonly projectId: string) {
    makeAutoObservable<this, "timer" | "controller">(this, { timer: false, controller: false }, { autoBind: true });
  }

  /** Schedules an evaluation of these parameters, unless the same snapshot is current. */
  update(params: Json): void {
    if (!this.projectId || !params || !needsEvaluation(params)) {
      this.cancel();
      this.snapshot = null;
      return;
    }
    const snapshot = JSON.stringify(params);
    if (snapshot === this.snapshot) return;
    this.cancel();
    this.snapshot = snapshot;
    this.timer = setTimeout(() => void this.send(snapshot), PREVIEW_DELAY_MS);
  }

  private async send(snapshot: string): Promise<void> {
    this.timer = null;
    const controller = new AbortController();
    this.controller = controller;
    try {
      const evaluation = await previewParameters(this.projectId, JSON.parse(snapshot), controller.signal);
      runInAction(() => {
        if (this.snapshot === snapshot) this.answer = { snapshot, evaluation, error: null };
      });
    } catch (error) {
      if (isCancelled(error)) return;
      runInAction(() => {
        if (this.snapshot === snapshot) this.answer = { snapshot, evaluation: null, error: errorText(error) };
      });
    } finally {
      if (this.controller === controller) this.controller = null;
    }
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.controller?.abort();
    this.controller = null;
  }

  /** The evaluation of the current snapshot, else null. */
  get evaluation(): Json {
    return this.answer && this.answer.snapshot === this.snapshot ? this.answer.evaluation : null;
  }

  get error(): string | null {
    return this.answer && this.answer.snapshot === this.snapshot ? this.answer.error : null;
  }

  /** The evaluated numbers of one source or boundary by field key. */
  assignmentValues(kind: "source" | "boundary", id: string): Record<string, number> | undefined {
    const map = this.evaluation?.[kind === "source" ? "source_values" : "boundary_values"];
    return map?.[id];
  }

  dispose(): void {
    this.cancel();
  }
}
