// The geometry editor's fixed Chinese texts of the edit workspace store: the
// status line by activity and state, and the store's messages.

export const ACTIVITY_TEXT: Record<string, string> = {
  loading: "正在打开 CAD…",
  input: "正在准备特征输入…",
  preview: "正在计算预览…",
  saving: "正在保存几何…",
  refreshing: "几何已保存，正在刷新工程…",
  inspecting: "正在检查几何…",
  exporting: "正在导出模型…",
};

export const EDIT_TEXT = {
  repairStep: (i: number, n: number) => `重选下游引用 ${i}/${n}`,
  saveFailed: "保存失败，已应用更改保留，可重试",
  previewFailed: "预览失败，显示最后成功结果",
  refreshPending: "几何已保存，工程显示待刷新",
  edgesPicked: (n: number) => `已选 ${n} 条边 · 点击加选或移除 · 调整后自动预览`,
  circleSource: "点击移动实体的底面圆边，自动识别基准圆心",
  circleDestination: "点击目标孔口圆边，将基准圆心移动到孔口",
  pickCentre: "点选旋转中心",
  pick: (tool: boolean, level: string) => `请选择${tool ? "工具" : "目标"}对象${level === "face" ? "的面" : level === "edge" ? "的边" : ""}`,
  dragging: "拖动中 · Shift 吸附 · Esc 撤回",
  untouched: "拖动手柄或输入数值开始变换",
  waiting: "参数已修改，等待自动预览",
  ready: "预览就绪，可继续编辑或保存",
  dirty: "有未保存更改",
  saved: "已保存",
  downstream: (n: number) => `上游修改使 ${n} 个下游特征的面／边引用失效，请逐项重新选择。`,
  inspectionCancelled: "已取消几何检查",
  evaluationCancelled: "已取消计算；显示最后成功结果",
  unsupportedInput: "当前 CAD 编辑支持 STEP（.step / .stp）和 BREP（.brep）。请导入支持的格式后编辑。",
  stlDeviation: "STL 表面偏差必须大于 0 mm",
  exported: (path: string) => `已导出：${path}`,
  exportFailed: (message: string) => `导出失败：${message}`,
  exportTitle: (format: string) => `导出模型为 ${format.toUpperCase()}`,
  exportName: (format: string) => `模型.${format}`,
  exportFilter: (format: string) => `${format.toUpperCase()} 模型`,
  bodyRegion: "实体区域",
  faceRegion: "面区域",
  planarNames: { rectangle: "矩形区域", circle: "圆形区域", polygon: "多边形区域", outline: "轮廓区域" } as Record<string, string>,
} as const;

/** The backend's refusal of a source it cannot edit. */
export const UNSUPPORTED_INPUT_ERROR = "CAD editing requires STEP or BREP input";

export const EXPORT_EXTENSIONS: Record<string, string[]> = {
  step: ["step", "stp"],
  iges: ["iges", "igs"],
  brep: ["brep"],
  stl: ["stl"],
};
