// Texts of the study panels that the dictionaries do not hold: their Chinese
// form is the one the panels' rules quote, with English and French beside it
// so that those interfaces show no Chinese. Placeholders are "{name}".
import { useMemo } from "react";
import { inLanguage, type LanguageTexts } from "../../i18n/inLanguage";
import { appStore } from "../../stores/appStore";

const TEXTS = {
  // the label of the viewport's mesh-region list
  meshRegions: { zh: "网格范围", en: "Mesh regions", fr: "Régions du maillage" },
  // a named region that cannot be used
  regionStaleGeometry: { zh: "几何来源不匹配，无法继承", en: "The geometry source does not match: it cannot be inherited", fr: "La source géométrique ne correspond pas : héritage impossible" },
  regionIncomplete: { zh: "映射不完整，缺少几何实体 {tags}", en: "Incomplete mapping: geometry entities {tags} are missing", fr: "Correspondance incomplète : il manque les entités géométriques {tags}" },
  regionEmpty: { zh: "集合为空", en: "The collection is empty", fr: "La collection est vide" },
  // the unit a speed scan's new speed parameter stores (its values pass as entered)
  rawUnit: { zh: "原始单位", en: "original unit", fr: "unité d’origine" },
  // the body a current terminal's current enters or leaves
  associatedBody: { zh: "电流关联体", en: "Current body", fr: "Corps du courant" },
  noAssociatedBody: { zh: "不指定关联体", en: "No associated body", fr: "Aucun corps associé" },
  chooseAdjacentBody: { zh: "请选择相邻体", en: "Choose an adjacent body", fr: "Choisissez un corps adjacent" },
  chooseTerminalFirst: { zh: "请先选择端子面", en: "Choose the terminal faces first", fr: "Choisissez d’abord les faces du terminal" },
  bodyNumber: { zh: "体 {id}", en: "Body {id}", fr: "Corps {id}" },
  bodyOptionalNote: { zh: "可仅使用端子面。需要指定关联体时，从与端子面相邻的体中选择。", en: "The terminal faces alone are enough. To name a body, choose one adjacent to the terminal faces.", fr: "Les faces du terminal suffisent. Pour désigner un corps, choisissez-en un adjacent aux faces du terminal." },
  bodyChooseNote: { zh: "选择电流流入或流出的体；只列出与全部所选端子面相邻的体。", en: "Choose the body the current enters or leaves; only bodies adjacent to every chosen terminal face are listed.", fr: "Choisissez le corps où le courant entre ou sort ; seuls les corps adjacents à toutes les faces choisies sont listés." },
  bodyNoneNote: { zh: "当前面没有共同相邻体，或面尚未选定。不同关联体请分别创建电流激励。", en: "The faces have no common adjacent body, or none are chosen yet. Create one current source per body.", fr: "Les faces n’ont aucun corps adjacent commun, ou aucune n’est choisie. Créez une source de courant par corps." },
  bodyStale: { zh: "原关联体不再适用于当前端子面，请重新选择。", en: "The former body no longer fits these terminal faces: choose again.", fr: "L’ancien corps ne convient plus à ces faces : choisissez à nouveau." },
  // a magnet's orientation stored in the former form
  legacyAngle: { zh: "旧配置 {value} 尚未确认。请核对相对角度；旧分量不会自动换算。", en: "The former setting {value} is not confirmed yet. Check the relative angle; the former components are not converted.", fr: "L’ancien réglage {value} n’est pas encore confirmé. Vérifiez l’angle relatif ; les anciennes composantes ne sont pas converties." },
  keepSecondAngle: { zh: "沿用第二项角度并改为材料输入", en: "Keep the second angle and switch to the material's input", fr: "Garder le second angle et passer à l’entrée du matériau" },
  // result requests
  outputScopeHint: { zh: "可在画布中逐个点选，或在“网格范围”列表中勾选多个区域。", en: "Pick regions one by one in the view, or check several in the “Mesh regions” list.", fr: "Choisissez les régions une à une dans la vue, ou cochez-en plusieurs dans la liste « Régions du maillage »." },
  ownerPhysics: { zh: "所属物理场", en: "Owning physics", fr: "Physique propriétaire" },
  magnetostaticPhysics: { zh: "静磁场", en: "Magnetostatics", fr: "Magnétostatique" },
  elastostaticPhysics: { zh: "弹性静力场", en: "Elastostatics", fr: "Élastostatique" },
  // scope editor and assignment scopes
  hiddenCounted: { zh: "可操作 {visible} 项，隐藏 {hidden} 项保留", en: "{visible} operable, {hidden} hidden kept", fr: "{visible} modifiables, {hidden} masqués conservés" },
  clearVisible: { zh: "清除可见成员", en: "Clear visible members", fr: "Effacer les membres visibles" },
  hiddenMember: { zh: "已隐藏", en: "Hidden", fr: "Masqué" },
  showFirst: { zh: "请先恢复显示", en: "Show it first", fr: "Affichez-le d'abord" },
  manual: { zh: "手动选择", en: "Manual selection", fr: "Sélection manuelle" },
  scopeEditHint: {
    zh: "在画布或右侧列表中编辑同一范围；切换对象类型会清空当前范围。",
    en: "Edit the scope in the view or in the list; changing the entity type clears it.",
    fr: "Modifiez la portée dans la vue ou dans la liste ; changer de type d'entité la vide.",
  },
  fromCollection: { zh: "从集合选择", en: "From a collection", fr: "Depuis une collection" },
  chooseCollection: { zh: "选择区域集合", en: "Choose a region collection", fr: "Choisir une collection de régions" },
  noCollectionOfKind: { zh: "暂无此类型集合", en: "No collection of this type", fr: "Aucune collection de ce type" },
  collectionsHint: {
    zh: "选择常用区域后保存为集合，下次可以直接复用。",
    en: "Save regions you use often as a collection to reuse them next time.",
    fr: "Enregistrez les régions fréquentes comme collection pour les réutiliser.",
  },
  collectionHidden: {
    zh: "集合可操作 {visible} 项，隐藏 {hidden} 项跳过；当前范围的隐藏成员保留。",
    en: "{visible} of the collection apply, {hidden} hidden are skipped; hidden members of the scope stay.",
    fr: "{visible} de la collection s'appliquent, {hidden} masqués sont ignorés ; les membres masqués de la portée restent.",
  },
  assignToMaterial: { zh: "分配给当前材料", en: "Assign to this material", fr: "Attribuer à ce matériau" },
  previewCollection: { zh: "预览集合", en: "Preview collection", fr: "Aperçu de la collection" },
  endCollectionPreview: { zh: "结束集合预览", en: "End collection preview", fr: "Terminer l'aperçu de la collection" },
  collectionPreviewNote: {
    zh: "网格区域：{tags}。预览不会改变赋值。",
    en: "Mesh regions: {tags}. The preview does not change assignments.",
    fr: "Régions du maillage : {tags}. L'aperçu ne change pas les affectations.",
  },
  addToScope: { zh: "添加到当前范围", en: "Add to the scope", fr: "Ajouter à la portée" },
  replaceScope: { zh: "替换当前范围", en: "Replace the scope", fr: "Remplacer la portée" },
  scopeIsAll: { zh: "当前范围已经是全部区域", en: "The scope already holds every region", fr: "La portée contient déjà toutes les régions" },
  repairStaleFirst: { zh: "请先修复或替换过期范围", en: "Repair or replace the outdated scope first", fr: "Réparez ou remplacez d'abord la portée périmée" },
  adoptedIndependent: {
    zh: "采用后独立调整，集合修改不会自动更新此范围。",
    en: "Once adopted the scope is independent: later changes of the collection do not update it.",
    fr: "Une fois adoptée, la portée est indépendante : les changements de la collection ne la modifient pas.",
  },
  saveAsCollection: { zh: "保存为集合", en: "Save as collection", fr: "Enregistrer comme collection" },
  staleScopeOldMesh: { zh: "范围属于旧网格，请先重新选择", en: "The scope belongs to an older mesh; select it again first", fr: "La portée appartient à un ancien maillage ; resélectionnez-la d'abord" },
  selectRegionsFirst: { zh: "请先选择区域", en: "Select regions first", fr: "Sélectionnez d'abord des régions" },
  manageCollections: { zh: "管理集合", en: "Manage collections", fr: "Gérer les collections" },
  replaceRegionMaterialTitle: { zh: "替换区域材料", en: "Replace region material", fr: "Remplacer le matériau des régions" },
  replaceRegionMaterial: {
    zh: "所选区域已分配给 {names}，是否改为当前材料？",
    en: "The chosen regions belong to {names}. Give them this material instead?",
    fr: "Les régions choisies appartiennent à {names}. Leur donner ce matériau ?",
  },
  // assignment editor
  currentDensityScope: { zh: "电流密度作用范围", en: "Current density scope", fr: "Portée de la densité de courant" },
  domain2d: { zh: "域（面）", en: "Domain (face)", fr: "Domaine (face)" },
  volume3d: { zh: "体", en: "Volume", fr: "Volume" },
  boundary2d: { zh: "边界（线）", en: "Boundary (line)", fr: "Bord (ligne)" },
  face3d: { zh: "面", en: "Face", fr: "Face" },
  boundaryListNote: {
    zh: "同一条件可以选择多个面；不同的约束值请分别创建条件。",
    en: "One condition may hold several faces; create a condition per value.",
    fr: "Une condition peut porter plusieurs faces ; créez une condition par valeur.",
  },
  terminalFaces: {
    zh: "选择施加激励的边界面；旧的体选择需要重新选择边界面。",
    en: "Select the boundary faces the source acts on; old volume selections need the faces chosen again.",
    fr: "Choisissez les faces où la source agit ; les anciennes sélections de volumes doivent être refaites.",
  },
  fixFormulaFirst: {
    zh: "请先修正公式并等待计算结果，再切换输入类型",
    en: "Fix the formula and wait for its value before switching the input type",
    fr: "Corrigez la formule et attendez sa valeur avant de changer le type de saisie",
  },
  mechanicalDirichletHelp: {
    zh: "选择需要约束的位移分量；未选择的方向保持自由。位移单位为 m。",
    en: "Choose the displacement components to constrain; the others stay free. Displacements are in m.",
    fr: "Choisissez les composantes de déplacement à bloquer ; les autres restent libres. Déplacements en m.",
  },
  legacyDisplacement: {
    zh: "旧标量值不能确定约束方向，请重新选择位移分量并填写数值。",
    en: "An old scalar value gives no direction; choose the components and enter their values again.",
    fr: "Une ancienne valeur scalaire ne donne pas de direction ; choisissez les composantes et leurs valeurs.",
  },
  axisConstraint: { zh: "{axis} 位移约束", en: "{axis} displacement", fr: "Déplacement {axis}" },
  forward: { zh: "正向", en: "Forward", fr: "Direct" },
  reverse: { zh: "反向", en: "Reverse", fr: "Inverse" },
  into: { zh: "流入关联体", en: "Into the body", fr: "Entrant dans le corps" },
  outOf: { zh: "流出关联体", en: "Out of the body", fr: "Sortant du corps" },
  chooseDirection: { zh: "请选择电流方向", en: "Choose the current direction", fr: "Choisissez le sens du courant" },
  arrowHelp: { zh: "箭头表示正电流的参考方向。", en: "The arrow shows the reference direction of a positive current.", fr: "La flèche montre le sens de référence d'un courant positif." },
  jz2dNote: { zh: "二维电流密度使用带符号的标量，正负号表示方向。", en: "2-D current density is a signed scalar; its sign gives the direction.", fr: "La densité de courant 2D est un scalaire signé ; le signe donne le sens." },
  jz: { zh: "电流密度 Jz", en: "Current density Jz", fr: "Densité de courant Jz" },
  jzExpression: { zh: "电流密度 Jz 表达式", en: "Current density Jz expression", fr: "Expression de la densité Jz" },
  boundaryDensity: { zh: "边界电流密度", en: "Boundary current density", fr: "Densité de courant de bord" },
  boundaryDensityExpression: { zh: "边界电流密度表达式", en: "Boundary current density expression", fr: "Expression de la densité de bord" },
  boundaryDensityVector: {
    zh: "边界电流密度需要标量和方向；原向量不能自动确定法向分量。",
    en: "A boundary current density needs a scalar and a direction; the old vector gives no normal component.",
    fr: "Une densité de courant de bord demande un scalaire et un sens ; l'ancien vecteur ne donne pas la composante normale.",
  },
  toBoundaryScalar: { zh: "改为边界标量输入", en: "Switch to a boundary scalar", fr: "Passer à un scalaire de bord" },
  jz2dVector: {
    zh: "二维电流密度使用标量 Jz。请将旧向量的 X、Y 分量改为 0；非零分量不会自动丢弃。",
    en: "2-D current density uses a scalar Jz. Set the old vector's X and Y to 0; non-zero components are not dropped.",
    fr: "La densité de courant 2D utilise un scalaire Jz. Mettez X et Y de l'ancien vecteur à 0 ; rien n'est supprimé d'office.",
  },
  scalarMissingDirection: {
    zh: "原标量值 {value} 缺少方向。请填写各分量；修改前保留原始配置。",
    en: "The old scalar {value} has no direction. Enter each component; the old setting stays until you do.",
    fr: "L'ancien scalaire {value} n'a pas de direction. Saisissez chaque composante ; l'ancien réglage reste jusque-là.",
  },
  motionMode: { zh: "运动方式", en: "Motion mode", fr: "Mode de mouvement" },
  prescribed: { zh: "按角度/位移步进", en: "Step by angle or displacement", fr: "Pas d'angle ou de déplacement" },
  speedScan: { zh: "转速扫描", en: "Speed scan", fr: "Balayage de vitesse" },
  speedScanNote: {
    zh: "对所选运动域按全局 Z 轴扫描转速，不执行角度步进。数值按原输入传递。",
    en: "Scans the speed of the chosen domains about the global Z axis, without angle steps. Values pass as entered.",
    fr: "Balaye la vitesse des domaines choisis autour de l'axe Z global, sans pas d'angle. Valeurs transmises telles quelles.",
  },
  speedParameter: { zh: "转速参数", en: "Speed parameter", fr: "Paramètre de vitesse" },
  timeBlank: { zh: "边界表达式不能为空", en: "The expression must not be empty", fr: "L'expression ne doit pas être vide" },
  allEntitiesOfType: { zh: "该类型的全部实体", en: "All entities of this type", fr: "Toutes les entités de ce type" },
  // mesh panel
  geometryRegions: { zh: "几何区域", en: "Geometry regions", fr: "Régions de géométrie" },
  previewUnavailable: {
    zh: "当前后端不提供几何预处理：{error}",
    en: "This backend offers no geometry preparation: {error}",
    fr: "Ce serveur n'offre pas de préparation de la géométrie : {error}",
  },
  oldMeshIds: {
    zh: "已有网格编号配置已保留；编辑时请重新选择 CAD 对象。",
    en: "The mesh numbers of this rule are kept; choose the CAD entities again when editing.",
    fr: "Les numéros de maillage de cette règle sont conservés ; rechoisissez les entités CAO en l'éditant.",
  },
  otherGeometryVersion: {
    zh: "局部加密引用属于其他几何版本，请重新选择。",
    en: "Local refinements refer to another geometry version; choose them again.",
    fr: "Les raffinements locaux visent une autre version de la géométrie ; rechoisissez-les.",
  },
  // material library and editor
  structuralScope: { zh: "结构作用范围", en: "Structural scope", fr: "Portée structurelle" },
  pmNote: {
    zh: "二维柱面永磁体从作用区域材料读取相对磁导率 μr 和剩磁 Br，并计算 Hc。",
    en: "A 2-D cylindrical magnet reads μr and Br from its regions' materials and computes Hc.",
    fr: "Un aimant cylindrique 2D lit μr et Br des matériaux de ses régions et calcule Hc.",
  },
  notSet: { zh: "未设置", en: "not set", fr: "non défini" },
  noMagnetMaterial: {
    zh: "作用区域尚无材料；请先分配永磁材料并填写 μr 和 Br。",
    en: "Its regions have no material yet; assign a magnet material with μr and Br first.",
    fr: "Ses régions n'ont pas encore de matériau ; attribuez d'abord un aimant avec μr et Br.",
  },
  relativeAngle: { zh: "相对角 θ", en: "Relative angle θ", fr: "Angle relatif θ" },
  // study setup, solver settings and physics overview
  timeSteps: { zh: "时间步数", en: "Time steps", fr: "Nombre de pas de temps" },
  configurationIssues: { zh: "配置问题", en: "Configuration issues", fr: "Problèmes de configuration" },
  configurable: { zh: "可配置", en: "Configurable", fr: "Configurable" },
  conditionsCount: {
    zh: "边界/约束 {boundaries} · 激励/载荷 {sources}",
    en: "Boundaries / constraints {boundaries} · Sources / loads {sources}",
    fr: "Bords / contraintes {boundaries} · Sources / charges {sources}",
  },
  forceDomains: { zh: "单向磁力传递 · {count} 个域", en: "One-way magnetic transfer · {count} domains", fr: "Transfert magnétique unidirectionnel · {count} domaines" },
  // mesh panel
  selectedForCalculation: { zh: "已用于计算", en: "Selected for calculation", fr: "Utilisé pour le calcul" },
  meshCounts: { zh: "{points} 个节点 · {cells} 个单元", en: "{points} nodes · {cells} cells", fr: "{points} nœuds · {cells} cellules" },
  geometrySource: { zh: "几何来源", en: "Geometry source", fr: "Source de géométrie" },
  useForCalculation: { zh: "用于计算", en: "Use for calculation", fr: "Utiliser pour le calcul" },
  detailsAndActions: { zh: "详情与操作", en: "Details and actions", fr: "Détails et actions" },
  meshName: { zh: "网格名称", en: "Mesh name", fr: "Nom du maillage" },
  advancedOptions: { zh: "高级选项", en: "Advanced options", fr: "Options avancées" },
  addRefinementRule: { zh: "添加加密规则", en: "Add refinement rule", fr: "Ajouter une règle de raffinement" },
  addSizeRule: { zh: "添加尺寸规则", en: "Add size rule", fr: "Ajouter une règle de taille" },
  editRule: { zh: "编辑", en: "Edit", fr: "Modifier" },
  targetSize: { zh: "目标尺寸", en: "Target size", fr: "Taille cible" },
  influenceDistance: { zh: "影响距离", en: "Influence distance", fr: "Distance d'influence" },
  farSize: { zh: "远场尺寸", en: "Far size", fr: "Taille lointaine" },
  fineZoneWidth: { zh: "细化区宽度", en: "Fine zone width", fr: "Largeur de la zone fine" },
  sampling: { zh: "曲线/曲面采样", en: "Curve/surface sampling", fr: "Échantillonnage courbe/surface" },
  refinementTargets: { zh: "加密对象（多选）", en: "Refinement targets (multiple)", fr: "Cibles du raffinement (multiples)" },
  copyFromRegion: { zh: "从命名区域复制成员", en: "Copy members from a named region", fr: "Copier les membres d'une région nommée" },
  chooseRegion: { zh: "选择同类型的区域", en: "Choose a region of the same kind", fr: "Choisir une région du même type" },
  regionsNote: {
    zh: "来自当前采用的几何版本，可用于局部加密，并随新网格继承。修改区域请在几何编辑器中完成。",
    en: "From the adopted geometry version; usable for local refinement and inherited by new meshes. Change regions in the geometry editor.",
    fr: "De la version de géométrie adoptée ; utilisables pour le raffinement local et hérités par les nouveaux maillages. Modifiez les régions dans l'éditeur de géométrie.",
  },
  regionEntities: { zh: "{count} 个实体", en: "{count} entities", fr: "{count} entités" },
  regionFaces: { zh: "{count} 个面", en: "{count} faces", fr: "{count} faces" },
  regionReselect: { zh: "需要重选", en: "Needs reselection", fr: "À resélectionner" },
  noRegions: { zh: "此几何版本尚未定义区域。", en: "This geometry version defines no regions yet.", fr: "Cette version de géométrie ne définit encore aucune région." },
  cadSeedSize: { zh: "局部尺寸", en: "Local size", fr: "Taille locale" },
  autoSizingFromBounds: {
    zh: "尺寸预设由后端按几何包围盒计算。",
    en: "The backend sizes the preset from the geometry's bounding box.",
    fr: "Le serveur dimensionne le préréglage d'après la boîte englobante de la géométrie.",
  },
} as const satisfies Record<string, LanguageTexts>;

export type PanelText = keyof typeof TEXTS;

export function panelText(language: string, name: PanelText, values: Record<string, unknown> = {}): string {
  let out = inLanguage(language, TEXTS[name]);
  for (const [key, value] of Object.entries(values)) out = out.replace(`{${key}}`, () => String(value));
  return out;
}

/** The panel texts in the interface language. */
export function usePanelText(): (name: PanelText, values?: Record<string, unknown>) => string {
  const language = appStore.ui.language;
  return useMemo(() => (name: PanelText, values?: Record<string, unknown>) => panelText(language, name, values), [language]);
}

export const PANEL_TEXT_NAMES = Object.keys(TEXTS) as PanelText[];

/** The unit word a speed scan stores in its new speed parameter. */
export const RAW_UNIT = TEXTS.rawUnit.zh;

/** A study parameter's unit as the panels show it: the stored raw-unit word in the interface language. */
export function shownParameterUnit(unit: unknown, ft: (name: PanelText) => string): string {
  return unit === RAW_UNIT ? ft("rawUnit") : String(unit ?? "");
}
