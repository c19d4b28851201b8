// The rectangle of an area pick while it is dragged, in the colour of its mode.
import type { AreaBox } from "./boxPick";

export function AreaPickBox({ box }: { box: AreaBox | null }) {
  if (!box) return null;
  const { rect, add } = box;
  return (
    <div
      className={`pointer-events-none absolute border ${add ? "border-primary bg-primary/10" : "border-danger bg-danger/10"}`}
      style={{ left: rect.left, top: rect.top, width: rect.right - rect.left, height: rect.bottom - rect.top }}
      data-testid="viewport-area-pick"
      data-mode={add ? "add" : "remove"}
    />
  );
}
