// A trigger button with its own list box; arrow keys move, Enter picks,
// Escape and presses outside close.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { cx, Icon } from "./controls";

export interface SelectOption<V extends string> {
  value: V;
  label: string;
}

export function Select<V extends string>({
  value,
  options,
  onChange,
  label,
  disabled,
  size = "md",
}: {
  value: V;
  options: SelectOption<V>[];
  onChange: (value: V) => void;
  label: string;
  disabled?: boolean;
  size?: "sm" | "md";
}) {
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [cursor, setCursor] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const current = options.find((o) => o.value === value);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const onViewport = () => setOpen(false);
    document.addEventListener("pointerdown", onPress, true);
    window.addEventListener("resize", onViewport);
    window.addEventListener("scroll", onViewport, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("resize", onViewport);
      window.removeEventListener("scroll", onViewport, true);
    };
  }, [open]);

  const openAt = () => {
    setCursor(Math.max(0, options.findIndex((o) => o.value === value)));
    setOpen(true);
  };

  const onKey = (event: KeyboardEvent) => {
    if (disabled) return;
    if (!open && (event.key === "ArrowDown" || event.key === "Enter" || event.key === " ")) {
      event.preventDefault();
      openAt();
      return;
    }
    if (!open) return;
    if (event.key === "ArrowDown") setCursor((c) => Math.min(options.length - 1, c + 1));
    else if (event.key === "ArrowUp") setCursor((c) => Math.max(0, c - 1));
    else if (event.key === "Enter" || event.key === " ") {
      const option = options[cursor];
      if (option) onChange(option.value);
      setOpen(false);
    } else if (event.key === "Escape") {
      event.stopPropagation();
      setOpen(false);
    } else return;
    event.preventDefault();
  };

  return (
    <div ref={root} className="relative" onKeyDown={onKey}>
      <button
        type="button"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        disabled={disabled}
        onClick={() => (open ? setOpen(false) : openAt())}
        className={cx(
          "kor-focus-ring flex w-full items-center justify-between gap-2 rounded-kor border border-line bg-inset px-2.5 text-left text-ink disabled:opacity-50",
          size === "sm" ? "h-7 text-xs" : "h-control text-sm",
        )}
      >
        <span className="truncate">{current?.label ?? ""}</span>
        <Icon name="expand_more" className="!text-[18px] text-ink-faint" />
      </button>
      {open && (
        <ul
          id={listId}
          role="listbox"
          aria-label={label}
          className="kor-menu-in kor-scrollbar absolute left-0 right-0 z-dialog-menu mt-1 max-h-64 overflow-auto rounded-kor border border-line bg-overlay py-1 shadow-panel"
        >
          {options.map((option, i) => (
            <li
              key={option.value}
              role="option"
              aria-selected={option.value === value}
              onPointerEnter={() => setCursor(i)}
              onClick={() => {
                onChange(option.value);
                setOpen(false);
              }}
              className={cx(
                "cursor-pointer px-2.5 py-1.5 text-sm",
                i === cursor ? "bg-primary/15 text-ink" : "text-ink-dim",
                option.value === value && "font-semibold text-primary",
              )}
            >
              {option.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
