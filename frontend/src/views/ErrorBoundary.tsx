// Top-level error boundary: reports the error and shows a card with the
// diagnostic log that can be copied.
import { observer } from "mobx-react-lite";
import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { reportClientError } from "../bootstrap/errorCapture";
import { useT } from "../i18n/useT";
import { appStore } from "../stores/appStore";

const LOG_TEXTS = {
  zh: { block: "诊断日志（全选复制）", area: "诊断日志", copy: "复制日志", copied: "日志已复制", failed: "复制失败，请展开诊断日志后手动复制。" },
  en: { block: "Diagnostic log (select all to copy)", area: "Diagnostic log", copy: "Copy log", copied: "Log copied", failed: "Copy failed. Expand the diagnostic log and copy it manually." },
  fr: {
    block: "Journal de diagnostic (tout sélectionner pour copier)",
    area: "Journal de diagnostic",
    copy: "Copier le journal",
    copied: "Journal copié",
    failed: "Échec de la copie. Développez le journal et copiez-le manuellement.",
  },
} as const;

const ErrorCard = observer(function ErrorCard({ error, log }: { error: Error; log: string | null }) {
  const t = useT();
  const texts = LOG_TEXTS[appStore.ui.language] ?? LOG_TEXTS.en;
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
              <summary className="cursor-pointer text-ink">{texts.block}</summary>
              <textarea
                readOnly
                aria-label={texts.area}
                value={log}
                onFocus={(e) => e.currentTarget.select()}
                className="mt-2 h-48 w-full rounded-kor border border-line bg-inset p-2 font-mono text-xs text-ink"
              />
            </details>
            <div className="mt-3 flex items-center gap-3">
              <button type="button" onClick={() => void copy()} className="kor-focus-ring h-control rounded-kor border border-line bg-raised px-3 text-sm text-ink">
                {texts.copy}
              </button>
              <span className="text-xs text-ink-dim" role="status">
                {status === "copied" ? texts.copied : status === "failed" ? texts.failed : ""}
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
