// The store side of the project tree: rebuilding it from the workspace state,
// keeping the nodes the user showed and dropping a selection that is gone.
import { buildTreeData, findNode, restoreShownNodes, reuseUnchangedNodes, runResultsSection, shownHiddenNodes, type TreeNode } from "../authoring/projectTree";
import type { ProjectRecordStore } from "./projectRecordState";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { JobsHost } from "./jobsStore";

function clearMissingSelection(store: ProjectRecordStore & JobsHost, tree: TreeNode[]): void {
  if (store.selectedItemId && !findNode(tree, store.selectedItemId)) store.selectedItemId = null;
  if (store.jobs.selectedJobId && !findNode(tree, `job-${store.jobs.selectedJobId}`)) store.jobs.selectedJobId = null;
}

export function buildTree(store: ProjectRecordStore & AuthoringHost & MeshHost & JobsHost): void {
  const shown = shownHiddenNodes(store.treeData);
  const tree = buildTreeData({
    params: store.authoring.params,
    resultControl: store.authoring.resultControl,
    activeSimulationId: store.activeSimulationId,
    geometryLibrary: store.geometryLibrary,
    mesh: store.mesh.projectAssets?.mesh ?? null,
    jobs: store.jobs.jobs,
    jobViews: store.jobs.jobViews,
    diagnostics: store.authoring.validateParams(),
    t: store.t,
    cadTopology: store.simulationCadTopology,
    selections: store.authoring.selectionCatalog,
    cadSource: !!store.activeSimulation?.geometry?.geometry_id,
  });
  restoreShownNodes(tree, shown);
  store.treeData = reuseUnchangedNodes(store.treeData, tree);
  clearMissingSelection(store, tree);
}

export function refreshRunResultsTree(store: ProjectRecordStore & AuthoringHost & MeshHost & JobsHost): void {
  const index = store.treeData.findIndex((n) => n.id === "run-results");
  if (index < 0) return buildTree(store);
  const section = runResultsSection(store.jobs.jobs, store.jobs.jobViews);
  restoreShownNodes([section], shownHiddenNodes([store.treeData[index]]));
  store.treeData = store.treeData.map((n, i) => (i === index ? reuseUnchangedNodes([n], [section])[0] : n));
  clearMissingSelection(store, store.treeData);
}
