// For tests: sets fields of a project store by name, each on the area store
// that holds it (a name no area holds goes on the project store itself).
import type { ProjectDetailStore } from "./projectDetailStore";

const AREAS = ["record", "jobs", "viewport", "mesh", "cad", "authoring"] as const;

export function assignStoreFields(store: ProjectDetailStore, fields: Record<string, unknown>): void {
  for (const [key, value] of Object.entries(fields)) {
    const area = AREAS.find((name) => key in store[name]);
    Object.assign(area ? store[area] : store, { [key]: value });
  }
}
