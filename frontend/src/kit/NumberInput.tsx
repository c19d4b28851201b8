// Plain and scientific number inputs: the draft text and the published number
// are held apart so partial entries survive typing.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { cx } from "./controls";
import {
  acceptsDraft,
  coefficientAndExponent,
  formatPlain,
  formatScientific,
  inExponentRange,
  parseCompleteDraft,
  stepValue,
  type StepOptions,
} from "./numberDraft";

export interface NumberInputProps extends StepOptions {
  value: number | null;
  onChange: (value: number | null) => void;
  scientific?: boolean;
  disabled?: boolean;
  readOnly?: boolean;
  invalid?: boolean;
  id?: string;
  "aria-label"?: string;
  size?: "sm" | "md";
}

export function NumberInput({ value, onChange, scientific = false, disabled, readOnly, invalid, size = "md", ...rest }: NumberInputProps) {
  const format = scientific ? formatScientific : formatPlain;
  const text = (v: number | null) => (v === null || v === undefined ? "" : format(v));
  const [draft, setDraft] = useState(() => text(value));
  const [focused, setFocused] = useState(false);
  const published = useRef<number | null>(value);

  useEffect(() => {
    if (focused && value === published.current) return;
    published.current = value;
    setDraft(text(value));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);

  const publish = (next: number | null) => {
    if (next === published.current) return;
    published.current = next;
    onChange(next);
  };

  const onText = (next: string) => {
    if (!acceptsDraft(next, scientific)) return;
    setDraft(next);
    const n = parseCompleteDraft(next, scientific);
    if (n !== null) publish(n);
  };

  const onBlur = () => {
    setFocused(false);
    if (draft.trim() === "") {
      if (value !== null) publish(null);
      return;
    }
    const n = parseCompleteDraft(draft, scientific);
    if (n === null) setDraft(text(value));
    else if (scientific) setDraft(formatScientific(n));
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (disabled || readOnly) return;
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    const next = stepValue(draft, value, event.key === "ArrowUp" ? 1 : -1, rest, scientific);
    setDraft(format(next));
    publish(next);
  };

  const showPower = scientific && !focused && value !== null && inExponentRange(value);
  const power = showPower ? coefficientAndExponent(value) : null;

  return (
    <div className="relative">
      <input
        id={rest.id}
        aria-label={rest["aria-label"]}
        inputMode="decimal"
        value={draft}
        disabled={disabled}
        readOnly={readOnly}
        aria-invalid={invalid || undefined}
        onChange={(e) => onText(e.target.value)}
        onFocus={() => setFocused(true)}
        onBlur={onBlur}
        onKeyDown={onKey}
        className={cx(
          "kor-focus-ring kor-mono-num w-full rounded-kor border bg-inset px-2.5 text-ink",
          size === "sm" ? "h-7 text-xs" : "h-control text-sm",
          invalid ? "border-danger" : "border-line focus:border-primary",
          power && "text-transparent",
        )}
      />
      {power && (
        <span className="kor-mono-num pointer-events-none absolute inset-y-0 left-2.5 flex items-center text-sm text-ink" data-testid="number-power">
          {power.coefficient} × 10<sup>{power.exponent}</sup>
        </span>
      )}
    </div>
  );
}
