// Pages whose views come with later work: they say so, nothing pretends.
import { useT } from "../i18n/useT";
import { EmptyState } from "../kit/controls";
import { ProductShell } from "../kit/ProductShell";
import { useHomeNav } from "./homeNav";

export function CasesPage() {
  const t = useT();
  const nav = useHomeNav();
  return (
    <ProductShell title={t("project.publicCases")} nav={nav}>
      <EmptyState icon="construction" title={t("project.publicCases")} description={t("project.devInProgress")} />
    </ProductShell>
  );
}
