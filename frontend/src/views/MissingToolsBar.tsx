// The desktop window's start-up error under the title bar: each program a
// run needs that the backend found missing, with where it was looked for,
// until it is found. In a plain browser (development) the About page's
// system information names them instead.
import { observer } from "mobx-react-lite";
import { inShell } from "../bootstrap/shell";
import { missingRunTools, missingToolText } from "../bootstrap/tools";
import { useT } from "../i18n/useT";
import { appStore } from "../stores/appStore";

export const MissingToolsBar = observer(function MissingToolsBar() {
  const t = useT();
  const missing = missingRunTools(appStore.ui.healthDeps);
  if (!inShell() || missing.length === 0) return null;
  return (
    <div role="alert" className="shrink-0 border-b border-danger/40 bg-danger/10 px-4 py-2 text-sm text-danger" data-testid="missing-tools">
      <span className="font-medium">{t("common.error")}</span>
      <ul className="mt-1 list-disc pl-5">
        {missing.map((tool) => (
          <li key={tool.name} data-tool={tool.name}>
            {missingToolText(tool)}
          </li>
        ))}
      </ul>
    </div>
  );
});
