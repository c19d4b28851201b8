// Top-level error boundary: reports the error and shows a card with the
// diagnostic log that can be copied.
import { observer } from "mobx-react-lite";
import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { reportClientError } from "../bootstrap/errorCapture";
import { localText, type LocalTextName } from "../i18n/localTexts";
import { useT } from "../i18n/useT";
import { appStore } from "../stores/appStore";

const ErrorCard = observer(function ErrorCard({ error, log }: { error: Error; log: string | null }) {
  const t = useT();
  const text = (name: LocalTextName<"errorLog">) => localText(appStore.ui.language, "errorLog", name);
  const [status, setStatus] = useState<"" | "copied" | "failed">("");
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(log ?? "");
      setStatus("copied");
    } catch {
      setStatus("failed");
    }
  };
  return (
    <div className="flex min-h-full items-center justify-center bg-canvas p-6">
      <div className="kor-card w-full max-w-xl p-6 shadow-panel" role="alert">
        <h1 className="text-lg font-semibold text-danger">{t("error.title")}</h1>
        <p className="mt-2 text-sm text-ink-dim">{t("error.message")}</p>
        <details className="mt-4 text-sm">
          <summary className="cursor-pointer text-ink">{t("error.details")}</summary>
          <pre className="mt-2 whitespace-pre-wrap break-words rounded-kor bg-inset p-2 text-xs text-ink-dim">{error.message}</pre>
        </details>
        {log && (
          <>
            <details className="mt-3 text-sm">
              <summary className="cursor-pointer text-ink">{text("block")}</summary>
              <textarea
                readOnly
                aria-label={text("area")}
                value={log}
                onFocus={(e) => e.currentTarget.select()}
                className="mt-2 h-48 w-full rounded-kor border border-line bg-inset p-2 font-mono text-xs text-ink"
              />
            </details>
            <div className="mt-3 flex items-center gap-3">
              <button type="button" onClick={() => void copy()} className="kor-focus-ring h-control rounded-kor border border-line bg-raised px-3 text-sm text-ink">
                {text("copy")}
              </button>
              <span className="text-xs text-ink-dim" role="status">
                {status === "copied" ? text("copied") : status === "failed" ? text("failed") : ""}
              </span>
            </div>
          </>
        )}
        <button type="button" onClick={() => location.reload()} className="kor-focus-ring mt-5 h-control rounded-kor bg-primary px-4 text-sm font-medium text-ink-inverse">
          {t("error.refresh")}
        </button>
      </div>
    </div>
  );
});

interface BoundaryState {
  error: Error | null;
  log: string | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode; fallback?: ReactNode }, BoundaryState> {
  state: BoundaryState = { error: null, log: null };

  static getDerivedStateFromError(error: Error): Partial<BoundaryState> {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error("Uncaught error:", error);
    const log = reportClientError({
      message: error.message,
      stack: error.stack,
      component: "ErrorBoundary",
      component_stack: info.componentStack ?? "",
    });
    this.setState({ log });
  }

  render(): ReactNode {
    if (!this.state.error) return this.props.children;
    if (this.props.fallback) return this.props.fallback;
    return <ErrorCard error={this.state.error} log={this.state.log} />;
  }
}
