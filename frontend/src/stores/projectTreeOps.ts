// The store side of the project tree: rebuilding it from the workspace state,
// keeping the nodes the user showed and dropping a selection that is gone.
import { buildTreeData, findNode, restoreShownNodes, reuseUnchangedNodes, runResultsSection, shownHiddenNodes, type TreeNode } from "../authoring/projectTree";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { JobsHost } from "./jobsStore";

function clearMissingSelection(store: ProjectRecordHost & JobsHost, tree: TreeNode[]): void {
  if (store.record.selectedItemId && !findNode(tree, store.record.selectedItemId)) store.record.selectedItemId = null;
  if (store.jobs.selectedJobId && !findNode(tree, `job-${store.jobs.selectedJobId}`)) store.jobs.selectedJobId = null;
}

export function buildTree(store: ProjectRecordHost & AuthoringHost & MeshHost & JobsHost): void {
  const shown = shownHiddenNodes(store.record.treeData);
  const tree = buildTreeData({
    params: store.authoring.params,
    resultControl: store.authoring.resultControl,
    activeSimulationId: store.record.activeSimulationId,
    geometryLibrary: store.record.geometryLibrary,
    mesh: store.mesh.projectAssets?.mesh ?? null,
    jobs: store.jobs.jobs,
    jobViews: store.jobs.jobViews,
    diagnostics: store.authoring.validateParams(),
    t: store.t,
    cadTopology: store.simulationCadTopology,
    selections: store.authoring.selectionCatalog,
    cadSource: !!store.record.activeSimulation?.geometry?.geometry_id,
  });
  restoreShownNodes(tree, shown);
  store.record.treeData = reuseUnchangedNodes(store.record.treeData, tree);
  clearMissingSelection(store, tree);
}

export function refreshRunResultsTree(store: ProjectRecordHost & AuthoringHost & MeshHost & JobsHost): void {
  const index = store.record.treeData.findIndex((n) => n.id === "run-results");
  if (index < 0) return buildTree(store);
  const section = runResultsSection(store.jobs.jobs, store.jobs.jobViews);
  restoreShownNodes([section], shownHiddenNodes([store.record.treeData[index]]));
  store.record.treeData = store.record.treeData.map((n, i) => (i === index ? reuseUnchangedNodes([n], [section])[0] : n));
  clearMissingSelection(store, store.record.treeData);
}
