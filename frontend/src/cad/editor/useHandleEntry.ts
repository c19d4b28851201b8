// The typed entry of the handle's value and its arrow-key steps: each commit
// reports a whole manipulation (begin, update, end) with the new value.
import { useState, type KeyboardEvent } from "react";
import type { EditEvent } from "./CadEditorStore";
import type { Manipulation } from "./editViewParts";
import { entryValue, movedAxis } from "./editViewRules";

export interface HandleEntry {
  entry: { text: string; invalid: boolean } | null;
  setEntry(entry: { text: string; invalid: boolean } | null): void;
  commitEntry(): void;
  keyStep(event: KeyboardEvent, axis: number | null): void;
}

export function useHandleEntry(m: Manipulation, chosenAxis: { current: number | null }, onEvent: (event: EditEvent) => void): HandleEntry {
  const [entry, setEntry] = useState<{ text: string; invalid: boolean } | null>(null);
  const emitCommitted = (value: number) => {
    if (!m) return;
    let next: number | number[] = value;
    if (m.kind === "translate") {
      const axis = movedAxis(m.value as number[], chosenAxis.current) ?? 0;
      next = [...(m.value as number[])];
      next[axis] = value;
    }
    if (JSON.stringify(next) === JSON.stringify(m.value)) return;
    for (const phase of ["begin", "update", "end"] as const) onEvent({ kind: "manipulation", id: m.id, sceneKey: m.sceneKey, phase, value: phase === "begin" ? m.value : next });
  };
  const commitEntry = () => {
    if (!entry || !m) return;
    const value = entryValue(entry.text, m);
    if (value === null) {
      setEntry({ ...entry, invalid: true });
      return;
    }
    setEntry(null);
    emitCommitted(value);
  };
  const keyStep = (event: KeyboardEvent, axis: number | null) => {
    if (!m || m.enabled === false) return;
    if (event.key === "Enter" && axis === null) {
      event.preventDefault();
      return;
    }
    const sign = event.key === "ArrowRight" || event.key === "ArrowUp" ? 1 : event.key === "ArrowLeft" || event.key === "ArrowDown" ? -1 : 0;
    if (!sign) return;
    event.preventDefault();
    const step = m.kind === "rotate" ? (event.shiftKey ? 15 : 1) : event.shiftKey ? 1 : 0.1;
    let next: number | number[];
    if (m.kind === "translate") {
      const a = axis ?? movedAxis(m.value as number[], chosenAxis.current) ?? 0;
      chosenAxis.current = a;
      next = [...(m.value as number[])];
      next[a] = Number((next[a] + sign * step).toFixed(6));
    } else next = Number((Number(m.value) + sign * step).toFixed(6));
    for (const phase of ["begin", "update", "end"] as const) onEvent({ kind: "manipulation", id: m.id, sceneKey: m.sceneKey, phase, value: phase === "begin" ? m.value : next });
  };
  return { entry, setEntry, commitEntry, keyStep };
}
