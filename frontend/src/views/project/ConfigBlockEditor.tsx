// The generic editor of a parameters block without an editor of its own, and
// the reason view of an empty result node.
import { observer } from "mobx-react-lite";
import type { Json } from "../../authoring/commandEngine";
import type { TreeNode } from "../../authoring/projectTree";
import { useT } from "../../i18n/useT";
import { IconButton, Switch, TextInput } from "../../kit/controls";
import { NumberInput } from "../../kit/NumberInput";
import { useProjectDetailStore } from "../projectDetailContext";
import { childPointer } from "./editorDispatch";

/** The value a JSON Pointer addresses, or undefined. */
export function readPointer(root: Json, pointer: string): Json {
  if (!pointer || pointer === "/") return root;
  let value = root;
  for (const raw of pointer.split("/").slice(1)) {
    if (value === null || typeof value !== "object") return undefined;
    value = value[raw.replace(/~1/g, "/").replace(/~0/g, "~")];
  }
  return value;
}

export const ConfigBlockEditor = observer(function ConfigBlockEditor({ node }: { node: TreeNode }) {
  const store = useProjectDetailStore();
  const path = node.jsonPath ?? "";
  return (
    <div data-testid="config-block-editor">
      <BlockValue value={readPointer(store.authoring.params, path)} path={path} readOnly={!!node.data?.readOnly} />
    </div>
  );
});

const BlockValue = observer(function BlockValue({ value, path, readOnly }: { value: Json; path: string; readOnly: boolean }) {
  const store = useProjectDetailStore();
  const t = useT();
  if (value === undefined || value === null) return <div className="text-sm text-ink-dim">{t("projectDetail.properties.noProperties")}</div>;
  if (Array.isArray(value)) {
    const editable = path.endsWith("/items") && !readOnly;
    const block = path.slice(0, -"/items".length);
    return (
      <div className="flex flex-col gap-2">
        {value.map((item, i) => (
          <div key={i} className="rounded-kor border border-line p-2" data-testid="config-block-card">
            <div className="mb-1 flex items-center gap-1 text-xs text-ink-dim">
              <span className="flex-1">{`#${i + 1}`}</span>
              {editable && (
                <>
                  <IconButton icon="arrow_upward" size={24} disabled={i === 0} label={t("projectDetail.properties.itemsMoveUp", { index: i + 1 })} onClick={() => store.moveItemInJsonItemsBlock(block, i, -1)} />
                  <IconButton icon="arrow_downward" size={24} disabled={i === value.length - 1} label={t("projectDetail.properties.itemsMoveDown", { index: i + 1 })} onClick={() => store.moveItemInJsonItemsBlock(block, i, 1)} />
                  <IconButton icon="content_copy" size={24} label={t("projectDetail.properties.itemsDuplicate", { index: i + 1 })} onClick={() => store.duplicateItemInJsonItemsBlock(block, i)} />
                  <IconButton icon="delete" size={24} label={t("projectDetail.properties.itemsRemove", { index: i + 1 })} onClick={() => store.removeItemFromJsonItemsBlock(block, i)} />
                </>
              )}
            </div>
            <BlockValue value={item} path={childPointer(path, i)} readOnly={readOnly} />
          </div>
        ))}
        {editable && (
          <button type="button" className="self-start text-sm text-primary" onClick={() => store.addItemToJsonItemsBlock(block)}>
            {t("projectDetail.properties.itemsAdd")}
          </button>
        )}
      </div>
    );
  }
  if (typeof value === "object") {
    const keys = Object.keys(value);
    if (keys.length === 0) return <div className="text-sm text-ink-dim">{t("projectDetail.properties.noProperties")}</div>;
    const hasItems = Array.isArray(value.items);
    return (
      <div className="flex flex-col gap-1.5">
        {keys.map((key) => {
          const child = value[key];
          const nested = child !== null && typeof child === "object";
          const childReadOnly = readOnly || (hasItems && key === "num");
          return nested ? (
            <section key={key} className="flex flex-col gap-1">
              <div className="text-xs font-semibold text-ink-dim">{key}</div>
              <BlockValue value={child} path={childPointer(path, key)} readOnly={childReadOnly} />
            </section>
          ) : (
            <div key={key} className="grid grid-cols-[88px_minmax(0,1fr)] items-center gap-2">
              <span className="truncate text-xs text-ink-dim" title={key}>
                {key}
              </span>
              <Leaf value={child} path={childPointer(path, key)} readOnly={childReadOnly} label={key} />
            </div>
          );
        })}
      </div>
    );
  }
  return <Leaf value={value} path={path} readOnly={readOnly} label={path} />;
});

function Leaf({ value, path, readOnly, label }: { value: Json; path: string; readOnly: boolean; label: string }) {
  const store = useProjectDetailStore();
  if (!readOnly && typeof value === "boolean") {
    return <Switch checked={value} label={label} onChange={(on: boolean) => store.updateParamByJsonPath(path, on)} />;
  }
  if (!readOnly && typeof value === "number") {
    return <NumberInput aria-label={label} value={value} onChange={(number) => store.updateParamByJsonPath(path, number ?? 0)} />;
  }
  if (!readOnly && typeof value === "string") {
    return <TextInput aria-label={label} value={value} onChange={(e) => store.updateParamByJsonPath(path, e.target.value)} />;
  }
  return <span className="truncate text-sm text-ink">{JSON.stringify(value)}</span>;
}

export function ReasonView({ node }: { node: TreeNode }) {
  const t = useT();
  const reason = node.data?.reasonKey ? t(String(node.data.reasonKey)) : node.label;
  return (
    <div className="flex flex-col gap-2" data-testid="reason-view">
      <div className="rounded-kor border border-warning/40 bg-warning/10 p-2 text-sm">
        <div className="font-semibold text-warning">{t("projectDetail.properties.reason")}</div>
        <div className="text-ink">{reason}</div>
      </div>
      {node.data?.nextActionKey && (
        <div className="rounded-kor border border-line p-2 text-sm">
          <div className="font-semibold text-ink-dim">{t("projectDetail.properties.nextStep")}</div>
          <div className="text-ink">{t(String(node.data.nextActionKey))}</div>
        </div>
      )}
    </div>
  );
}
