// The geometry editor workspace's own texts (header, tool ribbon, model
// structure, named regions, properties, geometry check, leave dialog) and
// the project's named-region views' in the interface language. A fixed text is looked up by its Chinese form, the one
// the Chinese page and the unit tests show; a text with values is a function.

import { inLanguage } from "../../i18n/inLanguage";
import { interfaceLanguage } from "../../i18n/interfaceLanguage";

type EnFr = readonly [en: string, fr: string];

const say = (zh: string, en: string, fr: string): string => inLanguage(interfaceLanguage(), { zh, en, fr });

const TEXTS: Record<string, EnFr> = {
  矩形: ["Rectangle", "Rectangle"],
  圆: ["Circle", "Cercle"],
  多边形: ["Polygon", "Polygone"],
  "线／圆弧": ["Lines / arcs", "Lignes / arcs"],
  返回模型结构后继续编辑几何: ["Go back to the model structure to edit the geometry", "Revenez à la structure du modèle pour modifier la géométrie"],
  正在加载或计算: ["Loading or computing", "Chargement ou calcul en cours"],
  请完成当前参数或取消操作: ["Finish the current parameters or cancel the operation", "Terminez les paramètres en cours ou annulez l’opération"],
  需要至少两个区域: ["Needs at least two regions", "Demande au moins deux régions"],
  需要至少两个实体: ["Needs at least two bodies", "Demande au moins deux corps"],
  请先创建区域: ["Create a region first", "Créez d’abord une région"],
  请先创建或导入实体: ["Create or import a body first", "Créez ou importez d’abord un corps"],
  返回工程: ["Back to the project", "Retour au projet"],
  二维几何编辑: ["2-D geometry editing", "Édition de géométrie 2D"],
  几何编辑: ["Geometry editing", "Édition de géométrie"],
  建模: ["Modelling", "Modélisation"],
  撤销: ["Undo", "Annuler"],
  重做: ["Redo", "Rétablir"],
  导出格式: ["Export format", "Format d’exportation"],
  表面偏差: ["Surface deviation", "Écart de surface"],
  "导出完整模型（含隐藏对象），不保存": ["Exports the whole model (hidden objects too) without saving", "Exporte le modèle entier (objets masqués compris) sans enregistrer"],
  导出模型: ["Export model", "Exporter le modèle"],
  重试刷新: ["Retry the refresh", "Réessayer l’actualisation"],
  保存: ["Save", "Enregistrer"],
  保存并返回: ["Save and go back", "Enregistrer et revenir"],
  建模工具: ["Modelling tools", "Outils de modélisation"],
  画布绘制: ["Draw on the canvas", "Dessin sur le canevas"],
  删除区域: ["Delete region", "Supprimer la région"],
  模型结构: ["Model structure", "Structure du modèle"],
  请先确定或取消当前几何操作: ["Confirm or cancel the current geometry operation first", "Validez ou annulez d’abord l’opération géométrique en cours"],
  点击模型添加或移除成员: ["Click the model to add or remove members", "Cliquez le modèle pour ajouter ou retirer des membres"],
  "点击“选择成员”开始": ["Click “Pick members” to start", "Cliquez « Choisir les membres » pour commencer"],
  "创建实体或面区域，定义可复用的几何集合": ["Create a body or face region: a reusable set of geometry", "Créez une région de corps ou de faces : un ensemble de géométrie réutilisable"],
  面: ["face", "face"],
  边: ["edge", "arête"],
  边界线: ["boundary line", "ligne de bord"],
  特征输入预览: ["Feature input preview", "Aperçu des entrées de la fonction"],
  几何检查: ["Geometry check", "Contrôle de la géométrie"],
  "世界原点 (0,0,0) 的 X / Y / Z 参考轴": ["X / Y / Z reference axes at the world origin (0,0,0)", "Axes de référence X / Y / Z à l’origine du repère (0,0,0)"],
  坐标轴: ["Axes", "Axes"],
  "Z=0 平面的 XY 参考网格": ["XY reference grid in the plane Z=0", "Grille de référence XY dans le plan Z=0"],
  网格: ["Grid", "Grille"],
  适配二维区域: ["Fit the 2-D regions", "Cadrer les régions 2D"],
  "● 主体": ["● Main body", "● Corps principal"],
  "● 工具体": ["● Tool body", "● Corps outil"],
  "● 保留结果": ["● Kept result", "● Résultat conservé"],
  透明形状为运算前的输入实体: ["See-through shapes are the input bodies before the operation", "Les formes transparentes sont les corps d’entrée avant l’opération"],
  从一个二维区域开始: ["Start from a 2-D region", "Commencez par une région 2D"],
  从一个几何体开始: ["Start from a solid", "Commencez par un solide"],
  "从顶部选择矩形、圆或轮廓，直接在画布上绘制。": ["Choose a rectangle, circle or outline at the top and draw it on the canvas.", "Choisissez en haut un rectangle, un cercle ou un contour et dessinez-le sur le canevas."],
  "在顶部导入行业预设、创建基本体或绘制草图，": ["At the top, import an industry preset, create a primitive or draw a sketch;", "En haut, importez un modèle prédéfini, créez une primitive ou dessinez une esquisse ;"],
  "调整参数，逐步构建模型。": ["adjust the parameters and build the model step by step.", "réglez les paramètres et construisez le modèle pas à pas."],
  "Shift + 拖动平移 · 滚轮缩放 · 适配二维区域": ["Shift + drag pans · wheel zooms · fit the 2-D regions", "Maj + glisser déplace · molette zoome · cadrer les régions 2D"],
  "拖动旋转 · Shift + 拖动平移 · 滚轮缩放 · 右键设置旋转中心": ["Drag rotates · Shift + drag pans · wheel zooms · right click sets the rotation centre", "Glisser pivote · Maj + glisser déplace · molette zoome · clic droit fixe le centre de rotation"],
  命名区域属性: ["Named region properties", "Propriétés de la région nommée"],
  操作参数: ["Operation parameters", "Paramètres de l’opération"],
  对象属性: ["Object properties", "Propriétés de l’objet"],
  关闭当前工具: ["Close the current tool", "Fermer l’outil en cours"],
  聚焦所选对象: ["Focus the selected object", "Centrer sur l’objet choisi"],
  编辑生成特征: ["Edit the feature that made it", "Modifier la fonction qui l’a créé"],
  选择对象或建模工具: ["Choose an object or a modelling tool", "Choisissez un objet ou un outil de modélisation"],
  "对象属性、工具参数和预览操作将在这里显示。": ["Object properties, tool parameters and preview actions show here.", "Les propriétés de l’objet, les paramètres de l’outil et les actions d’aperçu s’affichent ici."],
  "已保留选择和参数。可减小尺寸或移除部分边后重试。": ["The selection and parameters are kept. Reduce the size or remove some edges and try again.", "Le choix et les paramètres sont conservés. Réduisez la taille ou retirez des arêtes, puis réessayez."],
  "已保留参数，修改后自动重试。": ["The parameters are kept; a change retries by itself.", "Les paramètres sont conservés ; une modification relance le calcul."],
  重试计算: ["Retry the computation", "Relancer le calcul"],
  逐项重选下游引用: ["Choose them again one by one", "Les choisir à nouveau une à une"],
  "确认当前引用后，继续处理下一项。": ["Confirm the current reference, then go on to the next one.", "Validez la référence en cours, puis passez à la suivante."],
  "预览已更新；切换工具或保存时自动应用。": ["The preview is up to date; it is applied when you switch tools or save.", "L’aperçu est à jour ; il est appliqué au changement d’outil ou à l’enregistrement."],
  "完成对象选择和参数后，自动生成预览。": ["Once the objects and parameters are chosen, the preview is made.", "Une fois les objets et paramètres choisis, l’aperçu est calculé."],
  取消计算: ["Cancel the computation", "Annuler le calcul"],
  取消: ["Cancel", "Annuler"],
  确认重选并继续: ["Confirm the new choice and go on", "Valider le nouveau choix et continuer"],
  "区域随几何统一保存。Ctrl+S 保存；划分网格后可用于材料和边界条件。": ["Regions are saved with the geometry. Ctrl+S saves; once meshed they serve materials and boundary conditions.", "Les régions sont enregistrées avec la géométrie. Ctrl+S enregistre ; après maillage, elles servent aux matériaux et aux conditions aux limites."],
  "Ctrl+Z 撤销，Ctrl+Y 重做，Ctrl+S 保存。使用新几何计算前，请重新划分网格。": ["Ctrl+Z undoes, Ctrl+Y redoes, Ctrl+S saves. Mesh again before computing with the new geometry.", "Ctrl+Z annule, Ctrl+Y rétablit, Ctrl+S enregistre. Maillez à nouveau avant de calculer avec la nouvelle géométrie."],
  "放弃未保存的几何更改？": ["Discard the unsaved geometry changes?", "Abandonner les modifications de géométrie non enregistrées ?"],
  "返回后，本轮未保存的几何操作、参数和命名区域修改将丢弃。": ["Going back discards this session's unsaved geometry operations, parameters and named-region changes.", "Revenir abandonne les opérations géométriques, paramètres et modifications de régions nommées non enregistrés de cette session."],
  放弃更改并返回: ["Discard the changes and go back", "Abandonner les modifications et revenir"],
  继续编辑: ["Keep editing", "Continuer la modification"],
  "操作输入 · 在此选择原始拓扑": ["Operation input · pick the original topology here", "Entrée de l’opération · choisissez ici la topologie d’origine"],
  "暂无实体。使用顶部的创建工具开始建模。": ["No bodies yet. Start modelling with the create tools at the top.", "Aucun corps pour l’instant. Commencez avec les outils de création en haut."],
  上一页: ["Previous page", "Page précédente"],
  下一页: ["Next page", "Page suivante"],
  "区域随几何保存，供网格划分使用。": ["Regions are saved with the geometry, for the mesher.", "Les régions sont enregistrées avec la géométrie, pour le maillage."],
  "＋ 实体区域": ["+ Body region", "+ Région de corps"],
  "＋ 面区域": ["+ Face region", "+ Région de faces"],
  搜索区域: ["Search regions", "Rechercher des régions"],
  "选择实体或面后创建区域，也可以先建空区域再添加成员。": ["Choose bodies or faces, then create a region; or create an empty region and add members.", "Choisissez des corps ou des faces, puis créez une région ; ou créez une région vide et ajoutez des membres."],
  待重选: ["To choose again", "À choisir à nouveau"],
  "选择或创建一个区域。": ["Choose or create a region.", "Choisissez ou créez une région."],
  区域名称: ["Region name", "Nom de la région"],
  "几何变化或原有成员无法对应，请检查并重新选择。": ["The geometry changed or former members no longer match: check them and choose again.", "La géométrie a changé ou d’anciens membres ne correspondent plus : vérifiez et choisissez à nouveau."],
  确认当前成员: ["Confirm the current members", "Valider les membres actuels"],
  完成选择: ["Done picking", "Terminer le choix"],
  选择成员: ["Pick members", "Choisir les membres"],
  "点击模型添加成员，再次点击移除。": ["Click the model to add a member; click again to remove it.", "Cliquez le modèle pour ajouter un membre ; cliquez à nouveau pour le retirer."],
  移除成员: ["Remove member", "Retirer le membre"],
  几何无效: ["Invalid geometry", "Géométrie non valide"],
  无效面: ["Invalid face", "Face non valide"],
  无效边: ["Invalid edge", "Arête non valide"],
  "曲面对象，尚未形成实体": ["Surface object, not yet a solid", "Objet surfacique, pas encore un solide"],
  开口自由边: ["Open free edge", "Arête libre ouverte"],
  短边候选: ["Short edge candidate", "Arête courte candidate"],
  小面候选: ["Small face candidate", "Petite face candidate"],
  "阈值必须为非负数，填 0 可关闭相应候选检查。": ["A threshold must be zero or positive; 0 turns that candidate check off.", "Un seuil doit être positif ou nul ; 0 désactive ce contrôle."],
  "检查二维区域的有效性与小特征；区域外轮廓和孔边界是有效边界。": ["Checks that the 2-D regions are valid and looks for small features; outer outlines and hole boundaries are valid boundaries.", "Vérifie la validité des régions 2D et cherche les petits détails ; contours extérieurs et bords de trous sont des bords valides."],
  "检查当前几何的有效性与开口。短边、小面只是简化候选；小气隙等计算特征应保留。": ["Checks the geometry's validity and openings. Short edges and small faces are only candidates for simplification; features that matter to the computation, such as small air gaps, should stay.", "Vérifie la validité de la géométrie et ses ouvertures. Arêtes courtes et petites faces ne sont que des candidates à la simplification ; les détails utiles au calcul, comme les petits entrefers, doivent rester."],
  检查范围: ["Scope of the check", "Portée du contrôle"],
  "全部对象（含隐藏对象）": ["All objects (hidden ones too)", "Tous les objets (masqués compris)"],
  "短边阈值 (mm)": ["Short edge threshold (mm)", "Seuil d’arête courte (mm)"],
  "小面阈值 (mm²)": ["Small face threshold (mm²)", "Seuil de petite face (mm²)"],
  "正在检查…": ["Checking…", "Contrôle en cours…"],
  检查几何: ["Check the geometry", "Contrôler la géométrie"],
  "几何已变化，请重新检查。": ["The geometry changed: check it again.", "La géométrie a changé : contrôlez-la à nouveau."],
  "二维区域有效，未发现低于当前阈值的小特征。": ["The 2-D regions are valid; no small feature below the current thresholds.", "Les régions 2D sont valides ; aucun petit détail sous les seuils actuels."],
  "几何有效，未发现开口或低于当前阈值的小特征。": ["The geometry is valid; no opening and no small feature below the current thresholds.", "La géométrie est valide ; aucune ouverture ni petit détail sous les seuils actuels."],
  // The project's named-region views.
  区域来源已过期: ["Region source out of date", "Source des régions périmée"],
  几何区域可编辑: ["Geometry regions editable", "Régions géométriques modifiables"],
  "正在准备几何…": ["Preparing the geometry…", "Préparation de la géométrie…"],
  等待几何来源: ["Waiting for a geometry source", "En attente d’une source géométrique"],
  重试准备几何: ["Prepare the geometry again", "Préparer à nouveau la géométrie"],
  "请先选择一个仿真。": ["Choose a simulation first.", "Choisissez d’abord une simulation."],
  "该仿真使用导入网格。请在材料或边界条件中直接选择网格区域。": ["This simulation uses an imported mesh: choose mesh regions directly in the materials or boundary conditions.", "Cette simulation utilise un maillage importé : choisissez les régions de maillage directement dans les matériaux ou les conditions aux limites."],
  "区域保存同一类型的几何成员，用于局部网格控制。划分后继承为网格集合，材料和边界条件采用时复制网格成员。": ["A region holds geometry members of one kind, for local mesh control. Meshing turns it into a mesh collection; materials and boundary conditions copy its mesh members when they adopt it.", "Une région réunit des membres géométriques d’un même type, pour le contrôle local du maillage. Le maillage en fait une collection de maillage ; matériaux et conditions aux limites en copient les membres quand ils l’adoptent."],
  搜索命名区域: ["Search named regions", "Rechercher des régions nommées"],
  "区域来源已过期，请采用正确的几何来源并重新选择。": ["The region source is out of date: adopt the right geometry source and choose again.", "La source des régions est périmée : adoptez la bonne source géométrique et choisissez à nouveau."],
  "正在准备所属仿真的几何…": ["Preparing the simulation's geometry…", "Préparation de la géométrie de la simulation…"],
};

/** A fixed text of the workspace, given by its Chinese form, in the interface language. */
export function ws(zh: string): string {
  const other = TEXTS[zh];
  return other ? say(zh, other[0], other[1]) : zh;
}

const plural = (n: number, en: string) => `${n} ${en}${n === 1 ? "" : "s"}`;
const pluriel = (n: number, fr: string) => `${n} ${fr}${n > 1 ? "s" : ""}`;

// The workspace's texts with values, in the interface language when called.
export const WS = {
  bodyCount: (n: number, planar: boolean) => say(`${n} ${planar ? "区域" : "实体"}`, plural(n, planar ? "region" : "body").replace("bodys", "bodies"), planar ? pluriel(n, "région") : `${n} corps`),
  version: (n: number) => say(`版本 ${n}`, `Version ${n}`, `Version ${n}`),
  history: (n: number) => say(`特征历史 ${n}`, `Feature history ${n}`, `Historique des fonctions ${n}`),
  removeFeature: (i: number) => say(`移除特征 ${i}`, `Remove feature ${i}`, `Retirer la fonction ${i}`),
  clickHint: (planar: boolean) => say(`单击选择 · 双击${planar ? "区域" : "实体"}聚焦`, `Click selects · double-click focuses a ${planar ? "region" : "body"}`, `Clic pour choisir · double-clic pour centrer ${planar ? "une région" : "un corps"}`),
  /** The selection filter's line: level "body", "face" or "edge". */
  filter: (level: string, planar: boolean) => {
    const zh = level === "body" ? (planar ? "区域" : "实体") : level === "face" ? "面" : planar ? "边界线" : "边";
    const en = level === "body" ? (planar ? "region" : "body") : level === "face" ? "face" : planar ? "boundary line" : "edge";
    const fr = level === "body" ? (planar ? "région" : "corps") : level === "face" ? "face" : planar ? "ligne de bord" : "arête";
    return say(`选择：${zh}`, `Selects: ${en}`, `Choix : ${fr}`);
  },
  edgesPicked: (n: number) => say(` · 已选 ${n} 条边`, ` · ${plural(n, "edge")} picked`, ` · ${pluriel(n, "arête")} choisie${n > 1 ? "s" : ""}`),
  facesPicked: (n: number) => say(` · 已选 ${n} 个面`, ` · ${plural(n, "face")} picked`, ` · ${pluriel(n, "face")} choisie${n > 1 ? "s" : ""}`),
  entity: (kind: string, id: unknown) => `${ws(kind === "face" ? "面" : "边")} ${id}`,
  area: (value: string) => say(`面积 ${value} mm²`, `Area ${value} mm²`, `Aire ${value} mm²`),
  volume: (value: string) => say(`体积 ${value} mm³`, `Volume ${value} mm³`, `Volume ${value} mm³`),
  facesEdges: (faces: number, edges: number) => say(`面 / 边 ${faces} / ${edges}`, `Faces / edges ${faces} / ${edges}`, `Faces / arêtes ${faces} / ${edges}`),
  refreshFailed: (error: string, dirty: boolean) =>
    say(
      `几何已保存，工程显示刷新失败：${error}。${dirty ? "再次保存时会重试刷新。" : "点击顶部“重试刷新”恢复显示。"}`,
      `The geometry is saved, but refreshing the project view failed: ${error}. ${dirty ? "Saving again retries the refresh." : "Click “Retry the refresh” at the top to restore the view."}`,
      `La géométrie est enregistrée, mais l’actualisation de l’affichage du projet a échoué : ${error}. ${dirty ? "Un nouvel enregistrement relance l’actualisation." : "Cliquez « Réessayer l’actualisation » en haut pour rétablir l’affichage."}`,
    ),
  escape: (transform: boolean) =>
    say(
      `${transform ? "Esc 退出并保留结果；“取消”放弃本次操作。" : "Esc 或“取消”放弃本次操作。"}拖动中按 Esc 撤回本次拖动。`,
      `${transform ? "Esc leaves and keeps the result; “Cancel” drops this operation." : "Esc or “Cancel” drops this operation."} Esc during a drag undoes the drag.`,
      `${transform ? "Échap quitte en gardant le résultat ; « Annuler » abandonne l’opération." : "Échap ou « Annuler » abandonne l’opération."} Échap pendant un glissement annule le glissement.`,
    ),
  referenceNodes: (n: number) => say(`${n} 个无面参考节点已保留。`, `${plural(n, "reference node")} without faces kept.`, `${pluriel(n, "nœud")} de référence sans face conservé${n > 1 ? "s" : ""}.`),
  untriangulated: (n: number) =>
    say(
      `${n} 个面没有显示三角片，已保留拓扑，可通过几何检查定位。`,
      `${plural(n, "face")} without shown triangles; the topology is kept, and the geometry check finds ${n === 1 ? "it" : "them"}.`,
      `${pluriel(n, "face")} sans triangles affichés ; la topologie est conservée, le contrôle de la géométrie ${n > 1 ? "les" : "la"} retrouve.`,
    ),
  regionSet: (face: boolean, n: number) => say(`${face ? "面" : "实体"}集合 · ${n} 个成员`, `${face ? "Face" : "Body"} set · ${plural(n, "member")}`, `Ensemble de ${face ? "faces" : "corps"} · ${pluriel(n, "membre")}`),
  memberFace: (id: unknown) => say(` / 面 ${id}`, ` / face ${id}`, ` / face ${id}`),
  selectedScope: (name: string | null) => say(`所选对象${name ? `：${name}` : "（请先选择）"}`, `Selected object${name ? `: ${name}` : " (choose one first)"}`, `Objet choisi${name ? ` : ${name}` : " (choisissez-en un d’abord)"}`),
  checked: (objects: number, results: number) =>
    say(`已检查 ${objects} 个对象；${results} 项检查结果。`, `${plural(objects, "object")} checked; ${plural(results, "finding")}.`, `${pluriel(objects, "objet")} contrôlé${objects > 1 ? "s" : ""} ; ${pluriel(results, "résultat")}.`),
  simulationOf: (name: string) => say(`所属仿真：${name}`, `Simulation: ${name}`, `Simulation : ${name}`),
  showMore: (left: number) => say(`再显示 50 项（剩余 ${left} 项）`, `Show 50 more (${left} left)`, `Afficher 50 de plus (${left} restants)`),
};
