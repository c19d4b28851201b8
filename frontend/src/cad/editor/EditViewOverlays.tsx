// The HTML controls over the geometry editor's canvas: the handle's value label
// with its entry and axis buttons, the selection toolbar, the pick filter bar
// and the canvas's context menu.
import { useT } from "../../i18n/useT";
import type { EditEvent } from "./CadEditorStore";
import { dt } from "./drawTexts";
import { AXES, BUTTON_COLORS, TOOLTIP, UNIT, type EditMenu, type EditViewController, type Json, type Manipulation } from "./editViewParts";
import { entryName, ENTRY_HINT, movedAxis } from "./editViewRules";
import type { HandleEntry } from "./useHandleEntry";

interface HandleControlsProps {
  label: Json;
  axisButtons: Json[];
  m: Manipulation;
  chosenAxis: { current: number | null };
  entry: HandleEntry;
  onEvent(event: EditEvent): void;
}

/** The handle's value label (an entry while typing) and its axis buttons, at the label's place. */
export function EditHandleControls({ label, axisButtons, m, chosenAxis, entry: handleEntry, onEvent }: HandleControlsProps) {
  const { entry, setEntry, commitEntry, keyStep } = handleEntry;
  return (
    <>
      {entry ? (
        <input
          autoFocus
          className={`absolute z-10 w-28 -translate-x-1/2 -translate-y-1/2 rounded border bg-surface px-2 py-0.5 text-xs ${entry.invalid ? "border-danger text-danger" : "border-line"}`}
          style={{ left: label.x, top: label.y }}
          inputMode="decimal"
          aria-label={entryName(m, movedAxis(Array.isArray(m.value) ? m.value : [0, 0, 0], chosenAxis.current))}
          aria-invalid={entry.invalid}
          title={entry.invalid ? dt(ENTRY_HINT) : undefined}
          value={entry.text}
          onChange={(e) => setEntry({ text: e.target.value, invalid: false })}
          onKeyDown={(e) => {
            if (e.key === "Enter") commitEntry();
            else if (e.key === "Escape") {
              e.stopPropagation();
              setEntry(null);
            }
          }}
          onBlur={commitEntry}
          data-testid="cad-handle-entry"
        />
      ) : (
        <button
          type="button"
          className="absolute z-10 -translate-x-1/2 -translate-y-1/2 whitespace-pre rounded bg-slate-800/90 px-2 py-0.5 text-xs font-semibold text-white shadow-panel disabled:opacity-50"
          style={{ left: label.x, top: label.y }}
          title={dt(TOOLTIP)}
          aria-label={label.name}
          disabled={!label.enabled}
          onDoubleClick={() => {
            const h = m;
            if (h) setEntry({ text: String(Array.isArray(h.value) ? h.value[movedAxis(h.value, chosenAxis.current) ?? 0] : h.value), invalid: false });
          }}
          onClick={() => {
            if (m && !(m.kind === "translate" && movedAxis(m.value as number[], chosenAxis.current) === null)) setEntry({ text: String(Array.isArray(m.value) ? m.value[movedAxis(m.value, chosenAxis.current) ?? 0] : m.value), invalid: false });
          }}
          onKeyDown={(e) => keyStep(e, null)}
          data-testid="cad-handle-label"
        >
          {label.text}
        </button>
      )}
      {entry?.invalid && (
        <div className="absolute z-10 -translate-x-1/2 rounded bg-surface px-2 py-0.5 text-xs text-danger shadow-panel" style={{ left: label.x, top: label.y + 16 }} role="alert">
          {dt(ENTRY_HINT)}
        </div>
      )}
      {axisButtons
        .filter((b: Json) => !b.hidden)
        .map((b: Json) => {
          const active = b.rotation && m?.axis && Math.abs(m.axis[b.axis]) > 0.9999;
          return (
            <button
              key={b.axis}
              type="button"
              className="absolute z-10 flex -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded bg-surface/90 text-xs font-bold shadow-panel disabled:opacity-50"
              style={{ left: b.x, top: b.y, width: 26, height: 23, color: BUTTON_COLORS[b.axis], border: active ? `2px solid ${BUTTON_COLORS[b.axis]}` : "1px solid transparent" }}
              aria-label={b.name}
              title={b.name}
              disabled={!label.enabled}
              onClick={() => {
                if (b.rotation && m) onEvent({ kind: "rotation-axis", id: m.id, sceneKey: m.sceneKey, axis: UNIT[b.axis] });
                else chosenAxis.current = b.axis;
              }}
              onKeyDown={(e) => keyStep(e, b.rotation ? null : b.axis)}
            >
              {AXES[b.axis]}
            </button>
          );
        })}
    </>
  );
}

/** The selected body's name and its context commands, above the body. */
export function EditSelectionToolbar({ toolbar, onEvent }: { toolbar: Json; onEvent(event: EditEvent): void }) {
  return (
    <div className="kor-card absolute z-10 flex -translate-x-1/2 items-center gap-1 p-1 text-xs shadow-panel" style={{ left: toolbar.x, top: toolbar.y }} data-testid="cad-selection-toolbar">
      <span className="max-w-[140px] truncate px-1 font-semibold text-ink">{`▣ ${toolbar.title}`}</span>
      {toolbar.actions.map((a: Json) => (
        <button key={a.id} type="button" className="rounded px-2 py-1 hover:bg-primary/10" onClick={() => onEvent({ kind: "context-command", id: a.id })}>
          {`${a.id === "translate" ? "↔" : a.id === "rotate" ? "⟳" : "◇"} ${a.label}`}
        </button>
      ))}
    </div>
  );
}

/** The pick filter: volume, face or edge (points are not offered). */
export function EditFilterBar({ scene, onFilterChange }: { scene: Json; onFilterChange?(filter: "body" | "face" | "edge"): void }) {
  const t = useT();
  return (
    <div className="absolute bottom-10 right-3 z-10 flex flex-col gap-1 rounded bg-surface/90 p-1 text-xs shadow-panel" role="toolbar" aria-label={t("cae.contextMenu.viewport")} data-testid="cad-edit-filters">
      {(["volume", "face", "edge", "point"] as const).map((f) => {
        const filter = f === "volume" ? "body" : f;
        const on = scene.filter === filter;
        return (
          <button
            key={f}
            type="button"
            aria-pressed={on}
            disabled={f === "point" || scene.selectionInput?.enabled === false}
            className={`rounded px-2 py-0.5 disabled:opacity-40 ${on ? "bg-primary text-white" : "text-ink-dim"}`}
            onClick={() => f !== "point" && onFilterChange?.(filter as "body" | "face" | "edge")}
          >
            {t(`cae.modeLabel.${f}`)}
          </button>
        );
      })}
    </div>
  );
}

/** The canvas's context menu: focus, the rotation centre, fit and image export. */
export function EditViewMenu({ menu, controller, onClose }: { menu: EditMenu; controller: (EditViewController & { rotationCentre?(p: number[] | null): void }) | null; onClose(): void }) {
  const t = useT();
  const closeMenu = (run: () => void) => () => {
    onClose();
    run();
  };
  return (
    <div className="kor-card absolute z-20 min-w-[180px] p-1 text-sm shadow-panel" style={{ left: menu.x, top: menu.y }} role="menu" data-testid="cad-edit-menu">
      <div className="px-2 py-1 text-xs text-ink-dim">{t("cae.contextMenu.viewport")}</div>
      {menu.reference && <MenuItem label={t("cae.contextMenu.focusTarget")} onClick={closeMenu(() => controller?.fit(menu.reference))} />}
      <MenuItem label={dt("rotateAboutThisPoint")} disabled={!menu.reference?.point} onClick={closeMenu(() => controller?.rotationCentre?.(menu.reference?.point ?? null))} />
      <MenuItem label={dt("rotateAboutWorldOrigin")} onClick={closeMenu(() => controller?.rotationCentre?.(null))} />
      <MenuItem label={t("cae.contextMenu.fitView")} onClick={closeMenu(() => controller?.fit(null))} />
      <MenuItem
        label={t("cae.contextMenu.exportImage")}
        onClick={closeMenu(() => {
          const url = controller?.capture();
          if (!url) return;
          const link = document.createElement("a");
          link.href = url;
          link.download = "kor-render.png";
          link.click();
        })}
      />
    </div>
  );
}

function MenuItem({ label, onClick, disabled }: { label: string; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" role="menuitem" disabled={disabled} className="block w-full rounded px-2 py-1 text-left hover:bg-primary/10 disabled:opacity-40" onClick={onClick}>
      {label}
    </button>
  );
}
