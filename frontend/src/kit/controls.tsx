// Small building blocks of every view, over the theme tokens.
import { forwardRef, useState, type ButtonHTMLAttributes, type InputHTMLAttributes, type ReactNode } from "react";

const cx = (...parts: unknown[]) => parts.filter(Boolean).join(" ");
export { cx };

export function Icon({ name, className }: { name: string; className?: string }) {
  return (
    <span className={cx("material-symbols-outlined", className)} aria-hidden="true">
      {name}
    </span>
  );
}

export type SpinnerSize = 14 | 16 | 24;
export type SpinnerTone = "primary" | "muted" | "danger";
const SPINNER_TONE: Record<SpinnerTone, string> = { primary: "border-primary", muted: "border-ink-faint", danger: "border-danger" };

export function Spinner({ size = 16, tone = "primary", label }: { size?: SpinnerSize; tone?: SpinnerTone; label: string }) {
  return (
    <span role="status" aria-label={label} className="inline-flex">
      <span
        className={cx("inline-block animate-spin rounded-full border-2 border-t-transparent", SPINNER_TONE[tone])}
        style={{ width: size, height: size }}
      />
    </span>
  );
}

export type ButtonVariant = "primary" | "secondary" | "danger" | "ghost";
export type ButtonSize = "sm" | "md" | "lg";
const VARIANT: Record<ButtonVariant, string> = {
  primary: "bg-primary text-ink-inverse hover:bg-primary/90 border border-primary",
  secondary: "bg-raised text-ink border border-line hover:border-line-strong",
  danger: "bg-danger text-ink-inverse hover:bg-danger/90 border border-danger",
  ghost: "bg-transparent text-ink-dim hover:bg-raised hover:text-ink border border-transparent",
};
const SIZE: Record<ButtonSize, string> = { sm: "h-7 px-2.5 text-xs", md: "h-control px-3 text-sm", lg: "h-10 px-4 text-sm" };

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: string;
  busy?: boolean;
}

export function Button({ variant = "secondary", size = "md", icon, busy = false, className, children, disabled, ...rest }: ButtonProps) {
  return (
    <button
      type="button"
      {...rest}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      className={cx(
        "kor-focus-ring inline-flex shrink-0 items-center justify-center gap-1.5 whitespace-nowrap rounded-kor font-medium transition-colors disabled:cursor-not-allowed disabled:opacity-50",
        VARIANT[variant],
        SIZE[size],
        className,
      )}
    >
      {busy ? <Icon name="progress_activity" className="animate-spin !text-[18px]" /> : icon ? <Icon name={icon} className="!text-[18px]" /> : null}
      {children}
    </button>
  );
}

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  icon: string;
  label: string;
  size?: 24 | 28;
  active?: boolean;
}

export function IconButton({ icon, label, size = 28, active = false, className, ...rest }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      {...rest}
      className={cx(
        "kor-focus-ring inline-flex shrink-0 items-center justify-center rounded-kor text-ink-dim transition-colors hover:bg-raised hover:text-ink disabled:opacity-40",
        active && "bg-primary/15 text-primary",
        className,
      )}
      style={{ width: size, height: size }}
    >
      <Icon name={icon} className={size === 24 ? "!text-[16px]" : "!text-[18px]"} />
    </button>
  );
}

export interface TextInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "size"> {
  size?: "sm" | "md";
  invalid?: boolean;
}

export const TextInput = forwardRef<HTMLInputElement, TextInputProps>(function TextInput(
  { size = "md", invalid = false, className, ...rest },
  ref,
) {
  return (
    <input
      ref={ref}
      {...rest}
      aria-invalid={invalid || undefined}
      className={cx(
        "kor-focus-ring w-full rounded-kor border bg-inset px-2.5 text-ink placeholder:text-ink-faint",
        size === "sm" ? "h-7 text-xs" : "h-control text-sm",
        invalid ? "border-danger" : "border-line focus:border-primary",
        className,
      )}
    />
  );
});

export function Switch({
  checked,
  onChange,
  label,
  size = "md",
  disabled,
}: {
  checked: boolean;
  onChange: (value: boolean) => void;
  label: string;
  size?: "sm" | "md";
  disabled?: boolean;
}) {
  const w = size === "sm" ? 28 : 36;
  const h = size === "sm" ? 16 : 20;
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={cx("kor-focus-ring relative shrink-0 rounded-full transition-colors disabled:opacity-50", checked ? "bg-primary" : "bg-line-strong")}
      style={{ width: w, height: h }}
    >
      <span
        className="absolute top-0.5 rounded-full bg-surface transition-all"
        style={{ width: h - 4, height: h - 4, left: checked ? w - h + 2 : 2 }}
      />
    </button>
  );
}

export function Field({
  label,
  hint,
  error,
  inline = false,
  children,
  htmlFor,
}: {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  inline?: boolean;
  children: ReactNode;
  htmlFor?: string;
}) {
  return (
    <div className={cx("flex gap-1.5", inline ? "flex-row items-center justify-between" : "flex-col", error && "border-l-2 border-danger pl-2")}>
      <label htmlFor={htmlFor} className="text-xs font-medium text-ink-dim">
        {label}
      </label>
      {children}
      {hint && !error && <p className="text-xs text-ink-faint">{hint}</p>}
      {error && (
        <p role="alert" className="text-xs text-danger">
          {error}
        </p>
      )}
    </div>
  );
}

export function Section({ title, defaultOpen = true, children }: { title: ReactNode; defaultOpen?: boolean; children: ReactNode }) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <section className="border-t border-line first:border-t-0">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="kor-focus-ring flex w-full items-center gap-1 py-2 text-left text-sm font-semibold text-ink"
      >
        <Icon name={open ? "expand_more" : "chevron_right"} />
        {title}
      </button>
      {open && <div className="pb-3">{children}</div>}
    </section>
  );
}

export type Tone = "primary" | "success" | "warning" | "danger";
const BAR_TONE: Record<Tone, string> = { primary: "bg-primary", success: "bg-success", warning: "bg-warning", danger: "bg-danger" };

export function ProgressBar({ value, tone = "primary", label }: { value?: number | null; tone?: Tone; label: string }) {
  const determinate = typeof value === "number" && Number.isFinite(value);
  const clamped = determinate ? Math.min(100, Math.max(0, value)) : undefined;
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={clamped}
      className="relative h-1.5 w-full overflow-hidden rounded-full bg-inset"
    >
      {determinate ? (
        <div className={cx("h-full rounded-full", BAR_TONE[tone])} style={{ width: `${clamped}%` }} />
      ) : (
        <div className={cx("kor-indeterminate absolute h-full w-1/3 rounded-full", BAR_TONE[tone])} />
      )}
    </div>
  );
}

export function EmptyState({ icon, title, description, actions }: { icon: string; title: ReactNode; description?: ReactNode; actions?: ReactNode }) {
  return (
    <div className="flex flex-col items-center justify-center gap-3 px-6 py-12 text-center" data-testid="empty-state">
      <div className="flex h-14 w-14 items-center justify-center rounded-xl border border-line bg-raised text-primary">
        <Icon name={icon} className="!text-[28px]" />
      </div>
      <h2 className="text-base font-semibold text-ink">{title}</h2>
      {description && <p className="max-w-md text-sm text-ink-dim">{description}</p>}
      {actions && <div className="mt-2 flex gap-2">{actions}</div>}
    </div>
  );
}

export type ToastTone = "success" | "warning" | "danger" | "info";
const TOAST_ICON: Record<ToastTone, string> = { success: "check_circle", warning: "warning", danger: "error", info: "info" };
const TOAST_TONE: Record<ToastTone, string> = { success: "text-success", warning: "text-warning", danger: "text-danger", info: "text-info" };

export function Toast({ tone, children, onClose, closeLabel }: { tone: ToastTone; children: ReactNode; onClose?: () => void; closeLabel?: string }) {
  return (
    <div role="status" className="kor-glass-strong flex max-w-lg items-start gap-2 rounded-kor px-3 py-2 text-sm text-ink shadow-panel">
      <Icon name={TOAST_ICON[tone]} className={TOAST_TONE[tone]} />
      <div className="min-w-0 flex-1 break-words">{children}</div>
      {onClose && <IconButton icon="close" label={closeLabel ?? "Close"} size={24} onClick={onClose} />}
    </div>
  );
}

export type VizStatus = "loading" | "empty" | "ready";

export function VisualizationState({
  state,
  loading,
  empty,
  children,
}: {
  state: VizStatus;
  loading: ReactNode;
  empty: ReactNode;
  children: ReactNode;
}) {
  return (
    <div data-viz-state={state} className="relative">
      {state === "loading" ? loading : state === "empty" ? empty : children}
    </div>
  );
}
