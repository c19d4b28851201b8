// The AI assistant panel at the right edge: header, the engineering context
// strip and quick actions, consent, the conversation with its case cards and
// change plans, and the composer.
import { observer } from "mobx-react-lite";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { createProjectFromCase } from "../../api/routes";
import { planText } from "../../ai/assistantTexts";
import { planHasExecutableChanges, PLAN_SECTIONS, type ChangePlan, type Operation } from "../../ai/plans";
import type { ManifestEntry } from "../../ai/instructions";
import { useT } from "../../i18n/useT";
import { Button, cx, Icon, IconButton } from "../../kit/controls";
import { appStore } from "../../stores/appStore";
import { PROMPT_VERSION, type AiMessage } from "../../stores/aiStore";
import { AssistantMarkdown } from "./AssistantMarkdown";
import "./assistant.css";

const CONTEXT_LABEL: Record<ManifestEntry["kind"], string> = {
  params: "ai.context.params",
  selections: "ai.context.selections",
  geometry: "ai.context.geometry",
  log: "ai.context.log",
  result_control: "ai.context.resultControl",
  job: "ai.context.job",
};

/** n B below 1024, else KB with one decimal. */
export const manifestSize = (bytes: number) => (bytes < 1024 ? `${bytes} B` : `${(bytes / 1024).toFixed(1)} KB`);

function operationDetail(op: Operation): string {
  if (op.kind === "create_material") return Object.entries(op.properties ?? {}).map(([k, v]) => `${k}=${v}`).join(" · ");
  if (op.kind === "assign_material") return `${op.selection_id} → material ${op.material_ref ?? `#${op.material_id}`}`;
  return `${op.type} · ${op.selection_id} · value=${op.value}`;
}

const ChangePlanCard = observer(function ChangePlanCard({ plan }: { plan: ChangePlan }) {
  const t = useT();
  const ai = appStore.ai;
  const withChanges = PLAN_SECTIONS.filter((s) => plan[s].changes.length > 0);
  const applied = withChanges.filter((s) => plan[s].status === "applied").length;
  const applying = PLAN_SECTIONS.some((s) => plan[s].status === "applying");
  const paramError = plan.parameters.changes.some((c) => c.error);
  const executable = planHasExecutableChanges(plan);
  const allApplied = withChanges.length > 0 && applied === withChanges.length;
  const sectionButton = (section: (typeof PLAN_SECTIONS)[number], label: string, extraDisabled = false) => {
    const status = plan[section].status;
    return (
      <Button size="sm" disabled={status === "applying" || status === "applied" || extraDisabled} onClick={() => void ai.applyChangePlan(plan, section)} data-testid={`plan-apply-${section}`}>
        {status === "applying" ? t("ai.panel.changePlanApplying") : status === "applied" ? t("ai.panel.changePlanApplied") : label}
      </Button>
    );
  };
  return (
    <div className="mt-2 rounded-kor border border-primary/30 bg-primary/5 p-3 text-xs" data-testid="change-plan">
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <div className="font-semibold text-ink">{t("ai.panel.changePlanTitle")}</div>
          <div className="text-ink-dim">{t("ai.panel.changePlanReview")}</div>
          {plan.summary && <div className="mt-1 text-ink">{planText(plan.summary)}</div>}
        </div>
        <span className="rounded bg-raised px-1.5 py-0.5 text-ink-dim">{applied ? `${applied}/${withChanges.length} ${t("ai.panel.changePlanApplied")}` : t("ai.panel.changePlanPending")}</span>
      </div>
      <Button
        className="mt-2 w-full"
        size="sm"
        variant="primary"
        data-testid="plan-apply-all"
        disabled={paramError || applying || allApplied || !executable}
        onClick={() => void ai.applyChangePlan(plan, "all")}
      >
        {applying ? t("ai.panel.changePlanApplying") : allApplied ? t("ai.panel.changePlanApplied") : t("ai.panel.changePlanApplyAll")}
      </Button>
      {(plan.blockers.length > 0 || !executable) && (
        <div className="mt-2 rounded border border-warning/40 bg-warning/10 p-2">
          <div className="font-medium text-warning">{t("ai.panel.changePlanBlockers")}</div>
          {!executable && <div className="text-ink-dim">{t("ai.panel.changePlanNoExecutableHint")}</div>}
          <ul className="list-inside list-disc text-ink">
            {plan.blockers.map((b, i) => (
              <li key={i}>{planText(b)}</li>
            ))}
          </ul>
        </div>
      )}
      {plan.operations.changes.length > 0 && (
        <div className="mt-2">
          <div className="flex items-center gap-2">
            <span className="flex-1 font-medium text-ink">
              {t("ai.panel.changePlanOperations")} ({plan.operations.changes.length})
            </span>
            {sectionButton("operations", t("ai.panel.changePlanApplyOperations"))}
          </div>
          {plan.operations.changes.map((op, i) => (
            <div key={i} className="mt-1 border-l-2 border-line pl-2">
              <div className="text-ink">
                {t(`ai.panel.operation.${op.kind}`)}
                {op.name ? ` · ${op.name}` : ""}
                {op.selection_id ? ` · ${op.selection_id}` : ""}
              </div>
              <div className="text-ink-dim">{planText(op.reason)}</div>
              <div className="font-mono text-ink-faint">{operationDetail(op)}</div>
            </div>
          ))}
          {plan.operations.error && <div className="mt-1 text-danger">{planText(plan.operations.error)}</div>}
          <div className="mt-1 text-ink-faint">{t("ai.panel.changePlanOperationsNotice")}</div>
        </div>
      )}
      {plan.parameters.changes.length > 0 && (
        <div className="mt-2">
          <div className="flex items-center gap-2">
            <span className="flex-1 font-medium text-ink">
              {t("ai.panel.changePlanParameters")} ({plan.parameters.changes.length})
            </span>
            {sectionButton("parameters", paramError ? t("ai.panel.changePlanInvalid") : t("ai.panel.changePlanApplyParameters"), paramError)}
          </div>
          {plan.parameters.changes.map((c, i) => (
            <div key={i} className="mt-1 border-l-2 border-line pl-2">
              <div className="font-mono text-ink">
                {c.patch.block}
                {c.patch.id ? ` #${c.patch.id}` : ""} {c.patch.field}
              </div>
              <div className="text-ink-dim">{planText(c.patch.reason)}</div>
              {c.oldValue !== undefined && <div className="font-mono text-ink-faint">{`${String(c.oldValue)} → ${String(c.newValue)}`}</div>}
              {c.error && <div className="text-danger">{planText(c.error)}</div>}
            </div>
          ))}
          {plan.parameters.error && <div className="mt-1 text-danger">{planText(plan.parameters.error)}</div>}
        </div>
      )}
      {plan.mesh.changes.length > 0 && (
        <div className="mt-2">
          <div className="flex items-center gap-2">
            <span className="flex-1 font-medium text-ink">
              {t("ai.panel.changePlanMesh")} ({plan.mesh.changes.length})
            </span>
            {sectionButton("mesh", t("ai.panel.changePlanFillMesh"))}
          </div>
          {plan.mesh.changes.map(({ suggestion }, i) => (
            <div key={i} className="mt-1 border-l-2 border-line pl-2">
              <div className="font-mono text-ink">
                {suggestion.field} = {suggestion.value}
              </div>
              <div className="text-ink-dim">{planText(suggestion.reason)}</div>
            </div>
          ))}
          {plan.mesh.error && <div className="mt-1 text-danger">{planText(plan.mesh.error)}</div>}
        </div>
      )}
      <div className="mt-2 border-t border-line pt-1 text-ink-faint">{t("ai.panel.changePlanBoundary")}</div>
    </div>
  );
});

const MessageView = observer(function MessageView({ message, engineering, creating, onCreate }: { message: AiMessage; engineering: boolean; creating: string | null; onCreate: (caseId: string, name: string) => void }) {
  const t = useT();
  if (message.role === "user") {
    return (
      <div className="ml-8 rounded-kor bg-primary/10 px-3 py-2" data-testid="ai-message-user">
        <div className="kor-micro-label">{t("ai.panel.userLabel")}</div>
        <div className="whitespace-pre-wrap text-sm text-ink">{message.content}</div>
      </div>
    );
  }
  return (
    <div className="mr-4 rounded-kor border border-line bg-surface px-3 py-2" data-testid="ai-message-assistant">
      <div className="kor-micro-label">{t("ai.panel.assistantLabel")}</div>
      {message.streaming && !message.content ? (
        <div className="text-sm text-ink-dim">{t(engineering ? "ai.panel.thinkingEngineering" : "ai.panel.thinking")}</div>
      ) : (
        <>
          <AssistantMarkdown text={message.content} />
          {message.streaming && <span aria-hidden>▍</span>}
        </>
      )}
      {(message.attachments ?? []).map((card) => (
        <div key={card.caseId} className="mt-2 flex items-center gap-2 rounded-kor border border-line bg-inset p-2 text-xs" data-testid="ai-case-card">
          <div className="min-w-0 flex-1">
            <div className="font-medium text-ink">{card.name}</div>
            <div className="text-ink-dim">{card.reason}</div>
          </div>
          <Button size="sm" disabled={creating !== null} onClick={() => onCreate(card.caseId, card.name)}>
            {creating === card.caseId ? t("ai.panel.creating") : t("ai.panel.caseCreate")}
          </Button>
        </div>
      ))}
      {message.changePlan && <ChangePlanCard plan={message.changePlan} />}
      {!message.streaming && message.usage ? <div className="mt-1 text-[11px] text-ink-faint">~{message.usage} tokens</div> : null}
    </div>
  );
});

export const AiPanel = observer(function AiPanel() {
  const t = useT();
  const ai = appStore.ai;
  const navigate = useNavigate();
  const [draft, setDraft] = useState("");
  const [creating, setCreating] = useState<string | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const messages = ai.visibleMessages;
  const engineering = ai.agentView;
  const recommend = ai.panelTab === "recommend";
  const context = ai.projectContext;

  useEffect(() => {
    if (!ai.open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") ai.closePanel();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [ai, ai.open]);
  const lastContent = messages[messages.length - 1]?.content;
  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages.length, lastContent, ai.panelTab, ai.streaming]);

  if (!ai.open) return null;
  const title = engineering ? t("ai.panel.workspaceTitle") : recommend ? t("ai.panel.onboardingTitle") : t("ai.panel.title");
  const subtitle = engineering ? context?.projectName || context?.projectId : recommend ? t("ai.panel.onboardingSubtitle") : t("ai.panel.chatHint");
  const mode = recommend ? "recommend" : "chat";
  const submit = () => {
    const text = draft.trim();
    if (!text || ai.streaming || ai.pendingManifest) return;
    setDraft("");
    void ai.send(text, mode);
  };
  const createCase = async (caseId: string, name: string) => {
    setCreating(caseId);
    try {
      const made = await createProjectFromCase(caseId, name);
      if (made?.projectId) {
        ai.closePanel();
        navigate(`/projects/${made.projectId}`);
      }
    } catch {
      // The card stays; nothing changed.
    } finally {
      setCreating(null);
    }
  };
  const quickDisabled = ai.streaming || !ai.configured;
  return (
    <aside
      className="fixed bottom-0 right-0 top-9 z-40 flex w-[500px] max-w-[calc(100vw-12px)] flex-col border-l border-line bg-canvas shadow-panel"
      data-testid="ai-panel"
      aria-label={title}
    >
      <header className="flex items-center gap-2 border-b border-line bg-surface px-3 py-2">
        <span className={cx("h-2 w-2 rounded-full", ai.configured ? "bg-success" : "bg-warning")} aria-hidden />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className="truncate font-semibold text-ink">{title}</span>
            <span className="rounded bg-raised px-1 font-mono text-[10px] text-ink-faint">{PROMPT_VERSION}</span>
          </div>
          <div className="truncate text-xs text-ink-dim">{subtitle}</div>
        </div>
        <IconButton icon="delete_sweep" label={t("ai.panel.clear")} onClick={ai.clearMessages} />
        <IconButton icon="close" label={t("ai.panel.close")} onClick={ai.closePanel} data-testid="ai-panel-close" />
      </header>
      {engineering && context && (
        <div className="border-b border-line bg-surface/60 px-3 py-2 text-xs">
          <div className="flex flex-wrap items-center gap-2 text-ink-dim">
            <span>{context.jobStatus ? `${t("ai.panel.currentJob")} · ${context.jobStatus}` : t("ai.panel.noActiveJob")}</span>
            {context.problemType && <span className="rounded bg-raised px-1.5 font-mono">{context.problemType}</span>}
            <span className="text-success">{t("ai.panel.contextConnected")}</span>
          </div>
          <div className="mt-2 flex gap-2">
            <Button size="sm" disabled={quickDisabled} onClick={() => void ai.send(t("ai.panel.quickCheckPrompt"), "chat")}>
              {t("ai.panel.quickCheck")}
            </Button>
            <Button size="sm" disabled={quickDisabled} onClick={() => ai.requestOptimizationPlan(t("ai.panel.quickOptimize"))}>
              {t("ai.panel.quickOptimize")}
            </Button>
            <Button size="sm" disabled={quickDisabled} onClick={() => ai.requestDiagnose(t("ai.panel.quickDiagnose"))}>
              {t("ai.panel.quickDiagnose")}
            </Button>
          </div>
        </div>
      )}
      <div ref={list} className="kor-scrollbar flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3" data-testid="ai-messages">
        {!ai.configured && (
          <div className="rounded-kor border border-warning/40 bg-warning/10 p-3 text-sm" data-testid="ai-not-configured">
            <div className="text-ink">{t("ai.panel.notConfigured")}</div>
            <Button className="mt-2" size="sm" onClick={() => navigate("/settings/ai")}>
              {t("ai.panel.goSettings")}
            </Button>
          </div>
        )}
        {messages.length === 0 && (
          <div className="flex flex-col items-center gap-2 py-10 text-center">
            <Icon name="auto_awesome" className="text-primary !text-[32px]" />
            <div className="font-medium text-ink">{t(engineering ? "ai.panel.readyTitle" : recommend ? "ai.panel.recommendReadyTitle" : "ai.panel.title")}</div>
            <div className="text-xs text-ink-dim">{t(engineering ? "ai.panel.readyDescription" : recommend ? "ai.panel.recommendHint" : "ai.panel.chatHint")}</div>
          </div>
        )}
        {messages.map((m) => (
          <MessageView key={m.id} message={m} engineering={engineering} creating={creating} onCreate={(id, name) => void createCase(id, name)} />
        ))}
        {ai.error && (
          <div role="alert" className="rounded-kor border border-danger/40 bg-danger/10 px-3 py-2 text-xs text-danger" data-testid="ai-error">
            {ai.error}
          </div>
        )}
        {ai.debugInfo && (
          <details className="text-xs text-ink-faint">
            <summary>{t("ai.panel.technicalDetails")}</summary>
            <pre className="whitespace-pre-wrap">{ai.debugInfo}</pre>
          </details>
        )}
      </div>
      {ai.pendingManifest && (
        <div className="border-t border-line bg-surface px-3 py-2 text-xs" data-testid="ai-consent">
          <div className="font-medium text-ink">{t("ai.panel.consentTitle")}</div>
          <div className="mt-1 flex flex-wrap gap-1">
            {ai.pendingManifest.map((item) => (
              <span key={item.kind} className="rounded bg-raised px-1.5 py-0.5 text-ink-dim">
                {t(CONTEXT_LABEL[item.kind])} · {manifestSize(item.bytes)}
                {item.truncated ? ` · ${t("ai.context.truncated")}` : ""}
              </span>
            ))}
          </div>
          <div className="mt-2 flex justify-end gap-2">
            <Button size="sm" onClick={ai.dismissPending}>
              {t("ai.panel.dismiss")}
            </Button>
            <Button size="sm" variant="primary" onClick={ai.confirmPending} data-testid="ai-consent-confirm">
              {t("ai.panel.consentConfirm")}
            </Button>
          </div>
        </div>
      )}
      <div className="border-t border-line bg-surface p-3">
        <div className="mb-1 text-[11px] text-ink-faint">{ai.streaming ? t(engineering ? "ai.panel.thinkingEngineering" : "ai.panel.thinking") : title}</div>
        <textarea
          rows={2}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              submit();
            }
          }}
          placeholder={t(engineering ? "ai.panel.engineeringInputPlaceholder" : "ai.panel.inputPlaceholder")}
          aria-label={t(engineering ? "ai.panel.engineeringInputPlaceholder" : "ai.panel.inputPlaceholder")}
          data-testid="ai-input"
          className="kor-focus-ring w-full resize-none rounded-kor border border-line bg-inset px-2 py-1.5 text-sm text-ink placeholder:text-ink-faint"
        />
        <div className="mt-1 flex items-center gap-2">
          <span className="flex-1 text-[11px] text-ink-faint">{t("ai.panel.sendHint")}</span>
          {ai.streaming ? (
            <Button size="sm" onClick={ai.cancel} data-testid="ai-stop">
              {t("ai.panel.stop")}
            </Button>
          ) : (
            <Button size="sm" variant="primary" disabled={!ai.configured || !draft.trim()} onClick={submit} data-testid="ai-send">
              {t("ai.panel.send")}
            </Button>
          )}
        </div>
        {engineering && <div className="mt-1 text-[11px] text-ink-faint">{t("ai.panel.composerBoundary")}</div>}
      </div>
    </aside>
  );
});
