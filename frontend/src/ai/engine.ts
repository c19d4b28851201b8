// What the assistant's request flows need beyond the store: loaded with the
// first request, so that the instructions, plans and tools stay out of the
// main module.
export {
  answerText,
  chatInstruction,
  diagnoseInstruction,
  formatCaseList,
  parseRecommendReply,
  planInstruction,
  recommendInstruction,
  searchCases,
  suggestInstruction,
  TASK_REQUEST,
} from "./instructions";
export { applyPatches, changePlanExecutor, makeChangePlan, mergePlan, noEffects, readJsonPlan, safeCandidates, validMesh, validOperations, validPatches } from "./plans";
export { runTool, TOOLS } from "./tools";
