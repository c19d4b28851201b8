// The geometry side of the workspace viewport: the CAD assembly viewport of
// the store's assembly view beside the structure panel at its right, both
// clear of the docked properties panel (`leftInset` pixels at the left).
// Loaded on demand with three.js.
import { observer } from "mobx-react-lite";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import { CadStructurePanel } from "../views/project/CadStructurePanel";
import CadAssemblyViewport from "./CadAssemblyViewport";

const CadGeometryView = observer(function CadGeometryView({ store, leftInset = 0 }: { store: ProjectDetailStore; leftInset?: number }) {
  const view = store.cadAssembly;
  return (
    <div className="absolute inset-y-0 right-0 flex" style={{ left: leftInset }}>
      <div className="relative min-w-0 flex-1">
        <CadAssemblyViewport
          projectId={store.projectId}
          view={view}
          selectedNodeID={store.selectedCadAssemblyNodeID}
          hiddenNodeIDs={store.hiddenCadAssemblyNodeIDs}
          focusRequest={store.cadAssemblyFocusRequest}
          onSelectNode={(id) => store.selectCadAssemblyNode(id)}
          onHideNode={(id) => store.setCadAssemblyNodeHidden(id, true)}
          onIsolateNode={(id) => store.isolateCadAssemblyNode(id)}
          onRestoreHidden={() => store.showAllCadAssemblyNodes()}
        />
      </div>
      <aside className="flex w-64 shrink-0 flex-col border-l border-line bg-surface p-2">
        <CadStructurePanel store={store} placement="panel" viewportActive />
      </aside>
    </div>
  );
});

export default CadGeometryView;
