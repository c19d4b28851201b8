// Name dialogs of the projects home: create, rename and copy.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../api/client";
import { useT } from "../i18n/useT";
import { Button, Field, TextInput } from "../kit/controls";
import { Modal } from "../kit/Modal";

export function NameDialog({
  open,
  title,
  description,
  initialName,
  submitLabel,
  busyLabel,
  notice,
  onClose,
  onSubmit,
}: {
  open: boolean;
  title: string;
  description?: string;
  initialName: string;
  submitLabel: string;
  busyLabel?: string;
  notice?: string;
  onClose: () => void;
  /** Resolves when done; a rejection shows its text in the dialog. */
  onSubmit: (name: string) => Promise<void>;
}) {
  const t = useT();
  const [name, setName] = useState(initialName);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setName(initialName);
    setError("");
    setBusy(false);
    requestAnimationFrame(() => input.current?.select());
  }, [open, initialName]);

  // Why submit is disabled: a blank name.
  const missing = name.trim() ? "" : t("project.nameRequired");

  const submit = async () => {
    if (busy || missing) return;
    setBusy(true);
    setError("");
    try {
      await onSubmit(name.trim());
      setBusy(false);
      onClose();
    } catch (e) {
      setBusy(false);
      setError(errorText(e));
    }
  };

  return (
    <Modal
      open={open}
      onClose={() => !busy && onClose()}
      title={title}
      description={description}
      size="sm"
      footer={
        <>
          <Button onClick={onClose} disabled={busy}>
            {t("common.cancel")}
          </Button>
          <Button variant="primary" busy={busy} disabled={!!missing} title={missing || undefined} onClick={() => void submit()} data-testid="name-dialog-submit">
            {busy && busyLabel ? busyLabel : submitLabel}
          </Button>
        </>
      }
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
        className="flex flex-col gap-3"
      >
        {notice && <p className="rounded-kor border border-warning/40 bg-warning/10 px-3 py-2 text-sm text-ink">{notice}</p>}
        <Field label={t("project.projectName")} error={error || missing || undefined} htmlFor="project-name-input">
          <TextInput
            id="project-name-input"
            ref={input}
            data-autofocus
            value={name}
            placeholder={t("project.namePlaceholder")}
            onChange={(e) => setName(e.target.value)}
            invalid={Boolean(error || missing)}
          />
        </Field>
      </form>
    </Modal>
  );
}

export function RenameDialog({
  open,
  initialName,
  onClose,
  onSubmit,
}: {
  open: boolean;
  initialName: string;
  onClose: () => void;
  onSubmit: (name: string) => Promise<void>;
}) {
  const t = useT();
  return (
    <NameDialog
      open={open}
      title={t("project.rename")}
      description={t("project.renameDescription")}
      initialName={initialName}
      submitLabel={t("project.saveName")}
      busyLabel={t("project.nameActionPending")}
      onClose={onClose}
      onSubmit={onSubmit}
    />
  );
}
