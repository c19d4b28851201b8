// The geometry editor's operation form and transform card texts in the
// interface language. A fixed text is looked up by its Chinese form, the one
// the Chinese page and the unit tests show; a text with values is a function.

import { inLanguage } from "../../i18n/inLanguage";
import { interfaceLanguage } from "../../i18n/interfaceLanguage";

type EnFr = readonly [en: string, fr: string];

const say = (zh: string, en: string, fr: string): string => inLanguage(interfaceLanguage(), { zh, en, fr });

const TEXTS: Record<string, EnFr> = {
  气体域候选: ["Gas domain candidate", "Domaine gazeux candidat"],
  "主体（蓝色）": ["Main body (blue)", "Corps principal (bleu)"],
  源区域: ["Source region", "Région source"],
  目标实体: ["Target body", "Corps cible"],
  新特征: ["New feature", "Nouvelle fonction"],
  编辑特征: ["Edit feature", "Modifier la fonction"],
  " 仅创建几何；材料、匝数与激励在仿真设置中指定。": [" Only the geometry is made; materials, turns and excitation are set in the simulation.", " Seule la géométrie est créée ; matériaux, spires et excitation se règlent dans la simulation."],
  留空沿用目标对象名称: ["Leave empty to keep the target's name", "Laissez vide pour garder le nom de la cible"],
  从模型树或视图选择: ["Choose in the model tree or the view", "Choisissez dans l’arbre du modèle ou la vue"],
  选择区域: ["Choose a region", "Choisir une région"],
  选择实体: ["Choose a body", "Choisir un corps"],
  "工具区域（橙色）": ["Tool region (orange)", "Région outil (orange)"],
  "工具体（橙色）": ["Tool body (orange)", "Corps outil (orange)"],
  "从蓝色区域扣除橙色区域；橙色区域保留，可单独赋材料。": ["Subtracts the orange region from the blue one; the orange region is kept and can take its own material.", "Soustrait la région orange de la bleue ; la région orange est conservée et peut recevoir son propre matériau."],
  "从蓝色主体中扣除橙色工具体。": ["Subtracts the orange tool body from the blue main body. ", "Soustrait le corps outil orange du corps principal bleu. "],
  "只保留主体与工具体的重叠部分。": ["Keeps only where the main body and the tool body overlap. ", "Ne garde que le recouvrement du corps principal et du corps outil. "],
  "确定后两者由结果实体替代。": ["Once confirmed, the result replaces both.", "Une fois validé, le résultat remplace les deux."],
  "正在点选工具实体…": ["Picking the tool body…", "Choix du corps outil…"],
  点选工具实体: ["Pick the tool body", "Choisir le corps outil"],
  "其他待缝合曲面（可多选）": ["Other surfaces to sew (several allowed)", "Autres surfaces à coudre (plusieurs possibles)"],
  "工具区域（橙色，可多选）": ["Tool regions (orange, several allowed)", "Régions outils (orange, plusieurs possibles)"],
  "工具体（橙色，可多选）": ["Tool bodies (orange, several allowed)", "Corps outils (orange, plusieurs possibles)"],
  搜索零件名称或对象编号: ["Search a part's name or object number", "Rechercher le nom d’une pièce ou un numéro d’objet"],
  "正在点选目标…": ["Picking the target…", "Choix de la cible…"],
  重新选择目标: ["Choose the target again", "Choisir à nouveau la cible"],
  "修复 / 缝合容差 (mm)": ["Repair / sewing tolerance (mm)", "Tolérance de réparation / couture (mm)"],
  镜像轴通过点: ["Point on the mirror axis", "Point de l’axe de symétrie"],
  阵列中心: ["Pattern centre", "Centre du réseau"],
  "底面圆心 (mm)，沿 +Z 延伸": ["Bottom centre (mm), extending along +Z", "Centre de la base (mm), s’étendant selon +Z"],
  "球心 (mm)": ["Centre (mm)", "Centre (mm)"],
  "外形最小角点 (mm)": ["Lowest corner (mm)", "Coin minimal (mm)"],
  "原点 / 旋转中心 (mm)": ["Origin / rotation centre (mm)", "Origine / centre de rotation (mm)"],
  "外宽 X (mm)": ["Outer width X (mm)", "Largeur extérieure X (mm)"],
  "外高 Y (mm)": ["Outer height Y (mm)", "Hauteur extérieure Y (mm)"],
  "厚度 Z (mm)": ["Thickness Z (mm)", "Épaisseur Z (mm)"],
  "尺寸 (mm)": ["Size (mm)", "Dimensions (mm)"],
  "内半径 (mm)": ["Inner radius (mm)", "Rayon intérieur (mm)"],
  "绕组厚度 (mm)": ["Winding thickness (mm)", "Épaisseur du bobinage (mm)"],
  "磁柱 / 磁轭宽度 (mm)": ["Leg / yoke width (mm)", "Largeur de colonne / culasse (mm)"],
  复制位移: ["Copy offset", "Décalage de la copie"],
  相邻副本步距: ["Step between copies", "Pas entre copies"],
  "相对位移 ΔX / ΔY / ΔZ (mm)": ["Offset ΔX / ΔY / ΔZ (mm)", "Décalage ΔX / ΔY / ΔZ (mm)"],
  "总数量（含原区域）": ["Total count (the original included)", "Nombre total (original compris)"],
  "原区域保留。": ["The original region is kept. ", "La région d’origine est conservée. "],
  "阵列副本作为一个可统一赋材的区域组；相交副本须先处理重叠才能划网。": ["The copies form one region group that takes one material; overlapping copies must be resolved before meshing.", "Les copies forment un groupe de régions d’un seul matériau ; les copies qui se recouvrent doivent être traitées avant le maillage."],
  "正值向外、负值向内。偏移结果与原区域有重叠，划网前须选择需要保留的域并做布尔处理。带孔区域请先偏移外轮廓。": ["Positive goes outwards, negative inwards. The result overlaps the original region: before meshing, choose the domain to keep and apply a Boolean. For a region with holes, offset the outer outline first.", "Positif vers l’extérieur, négatif vers l’intérieur. Le résultat recouvre la région d’origine : avant le maillage, choisissez le domaine à garder et appliquez une opération booléenne. Pour une région trouée, décalez d’abord le contour extérieur."],
  "新区域可单独选择与赋材。": ["The new region can be chosen and given a material on its own.", "La nouvelle région peut être choisie et recevoir un matériau à part."],
  轴方向: ["Axis direction", "Direction de l’axe"],
  "请点击模型上的旋转中心…": ["Click the rotation centre on the model…", "Cliquez le centre de rotation sur le modèle…"],
  在视图中点选旋转中心: ["Pick the rotation centre in the view", "Choisir le centre de rotation dans la vue"],
  "外半径 (mm)": ["Outer radius (mm)", "Rayon extérieur (mm)"],
  "半径 (mm)": ["Radius (mm)", "Rayon (mm)"],
  "高度 (mm)": ["Height (mm)", "Hauteur (mm)"],
  "镜像轴与 X 轴夹角 (°)": ["Angle of the mirror axis to X (°)", "Angle de l’axe de symétrie avec X (°)"],
  "相邻副本步进角度 (°)": ["Angle between copies (°)", "Angle entre copies (°)"],
  "角度 (°)": ["Angle (°)", "Angle (°)"],
  "圆角半径 (mm)": ["Fillet radius (mm)", "Rayon du congé (mm)"],
  "倒角距离 (mm)": ["Chamfer distance (mm)", "Distance du chanfrein (mm)"],
  "偏移距离 (mm，正值向外)": ["Offset distance (mm, positive outwards)", "Distance de décalage (mm, positive vers l’extérieur)"],
  "推拉距离 (mm，负值向内)": ["Push/pull distance (mm, negative inwards)", "Distance pousser/tirer (mm, négative vers l’intérieur)"],
  "草图原点 (mm)": ["Sketch origin (mm)", "Origine de l’esquisse (mm)"],
  "拉伸长度 (mm)": ["Extrusion length (mm)", "Longueur d’extrusion (mm)"],
  "⟳ 旋转": ["⟳ Rotate", "⟳ Pivoter"],
  "↔ 移动": ["↔ Move", "↔ Déplacer"],
  请选择实体: ["Choose a body", "Choisissez un corps"],
  "正在点选…": ["Picking…", "Choix en cours…"],
  点选中心: ["Pick the centre", "Choisir le centre"],
  "旋转中心 (mm)": ["Rotation centre (mm)", "Centre de rotation (mm)"],
  重置角度: ["Reset the angle", "Remettre l’angle à zéro"],
  重置位移: ["Reset the offset", "Remettre le décalage à zéro"],
  "轴向偏移 (mm)": ["Axial offset (mm)", "Décalage axial (mm)"],
  "左下 X (mm)": ["Lower left X (mm)", "Bas gauche X (mm)"],
  "左下 Y (mm)": ["Lower left Y (mm)", "Bas gauche Y (mm)"],
  "宽度 (mm)": ["Width (mm)", "Largeur (mm)"],
  "圆心 X (mm)": ["Centre X (mm)", "Centre X (mm)"],
  "圆心 Y (mm)": ["Centre Y (mm)", "Centre Y (mm)"],
  更换预设: ["Change the preset", "Changer de modèle prédéfini"],
  交换主体与工具体: ["Swap main and tool body", "Échanger corps principal et corps outil"],
  显示更多: ["Show more", "Afficher plus"],
  连续点选合并实体: ["Pick bodies to join one after another", "Choisir les corps à réunir l’un après l’autre"],
  查看合并结果: ["See the joined result", "Voir le résultat de l’union"],
  继续选择: ["Keep picking", "Continuer le choix"],
  查看处理结果: ["See the result", "Voir le résultat"],
  使用包围盒中心: ["Use the bounding box centre", "Prendre le centre de la boîte englobante"],
  清空: ["Clear", "Vider"],
  在模型中改选气体域: ["Choose another gas domain in the model", "Choisir un autre domaine gazeux dans le modèle"],
  实体中心: ["Body centre", "Centre du corps"],
  取消: ["Cancel", "Annuler"],
  结束操作: ["Finish the operation", "Terminer l’opération"],
  取消计算: ["Cancel the computation", "Annuler le calcul"],
  圆心对齐到孔口: ["Align the centre to a hole", "Aligner le centre sur un trou"],
  手动选择基准圆边: ["Pick the reference circular edge", "Choisir l’arête circulaire de référence"],
  结果对象名称: ["Result object's name", "Nom de l’objet résultat"],
  "仅处理曲面。主体包含多张面时也可单独缝合；剩余开口可在几何检查中定位。": ["Works on surfaces only. A main body of several faces can be sewn alone; openings left are found by the geometry check.", "Ne traite que des surfaces. Un corps principal de plusieurs faces peut être cousu seul ; les ouvertures restantes se trouvent avec le contrôle de la géométrie."],
  "以实际缝隙选择容差，保留参与计算的气隙。补面与缝合后的闭合壳将转为实体。": ["Choose the tolerance from the real gaps and keep the air gaps the computation needs. Closed shells after filling and sewing become solids.", "Choisissez la tolérance d’après les interstices réels et gardez les entrefers utiles au calcul. Les coques fermées après bouchage et couture deviennent des solides."],
  "拖动旋转环或角度标签；Shift 按 15° 吸附，Esc 撤回。改变轴或中心会重新定义当前旋转。": ["Drag the rotation ring or the angle label; Shift snaps to 15°, Esc undoes. Changing the axis or centre redefines the current rotation.", "Faites glisser l’anneau de rotation ou l’étiquette d’angle ; Maj aimante à 15°, Échap annule. Changer l’axe ou le centre redéfinit la rotation en cours."],
  "点击边加选，再次点击移除。拖动视图箭头调整尺寸，点击尺寸标签精确输入。": ["Click an edge to add it, click again to remove it. Drag the arrow in the view for the size; click the size label to type it.", "Cliquez une arête pour l’ajouter, à nouveau pour la retirer. Faites glisser la flèche de la vue pour la taille ; cliquez l’étiquette pour la saisir."],
  "拖动视图中的箭头进行拉伸。松手后生成预览，尺寸框可精确微调。": ["Drag the arrow in the view to extrude. The preview comes on release; the size fields fine-tune it.", "Faites glisser la flèche de la vue pour extruder. L’aperçu vient au relâchement ; les champs de taille l’ajustent."],
  结果: ["Result", "Résultat"],
  创建新实体: ["Create a new body", "Créer un nouveau corps"],
  合并到实体: ["Join to a body", "Réunir à un corps"],
  从实体切除: ["Cut from a body", "Retrancher d’un corps"],
  "确认上方对象代表气体域。自动扣除与其他实体重叠的部分，所有内部零件仍保留，可分别赋予材料。": ["Confirm that the object above is the gas domain. Its overlap with other bodies is subtracted; all the parts inside are kept and can take their own materials.", "Vérifiez que l’objet ci-dessus est le domaine gazeux. Son recouvrement avec les autres corps est soustrait ; toutes les pièces intérieures sont conservées et peuvent recevoir leurs matériaux."],
  "未选对象时按体积预选候选；可以改选后重新预览。组合对象内按体积最大的实体作为气体域，请确认此规则符合模型用途。": ["Without a chosen object the candidate is chosen by volume; choose another and preview again. Within a compound the largest body by volume is the gas domain: check that this rule fits the model.", "Sans objet choisi, le candidat est pris selon le volume ; choisissez-en un autre et relancez l’aperçu. Dans un composé, le plus grand corps en volume est le domaine gazeux : vérifiez que cette règle convient au modèle."],
  自定义轴与中心: ["Custom axis and centre", "Axe et centre personnalisés"],
  "结束保留预览 · 保存发布几何": ["Finishing keeps the preview · saving publishes the geometry", "Terminer garde l’aperçu · enregistrer publie la géométrie"],
  "拖动中 Esc 撤回本次拖动": ["Esc during a drag undoes the drag", "Échap pendant un glissement annule le glissement"],
  "圆柱默认使用底面圆心；点击孔口圆边完成对齐。保持实体方向，位置确认后可执行并集。": ["A cylinder uses its bottom centre; click the hole's circular edge to align. The body keeps its orientation; once placed, it can be joined.", "Un cylindre prend le centre de sa base ; cliquez l’arête circulaire du trou pour aligner. Le corps garde son orientation ; une fois placé, il peut être réuni."],
  "闭合轮廓生成 XY 平面上的二维区域。": ["A closed outline makes a 2-D region in the XY plane.", "Un contour fermé crée une région 2D dans le plan XY."],
  "顶点、圆弧与草图约束": ["Vertices, arcs and sketch constraints", "Sommets, arcs et contraintes d’esquisse"],
};

/** A fixed text of the operation form, given by its Chinese form, in the interface language. */
export function op(zh: string): string {
  const other = TEXTS[zh];
  return other ? say(zh, other[0], other[1]) : zh;
}

const plural = (n: number, en: string) => `${n} ${en}${n === 1 ? "" : "s"}`;
const pluriel = (n: number, fr: string) => `${n} ${fr}${n > 1 ? "s" : ""}`;

// The form's texts with values, in the interface language when called.
export const OP = {
  voids: (n: number) => say(` 当前扣除 ${n} 个实体；请确认外域完整包围模型。`, ` ${plural(n, "body").replace("bodys", "bodies")} subtracted now; check that the outer domain encloses the whole model.`, ` ${n} corps soustrait${n > 1 ? "s" : ""} ; vérifiez que le domaine extérieur entoure tout le modèle.`),
  featureInput: (id: string) => say(`${id}（特征输入）`, `${id} (feature input)`, `${id} (entrée de la fonction)`),
  body: (i: number) => say(`实体 ${i}`, `Body ${i}`, `Corps ${i}`),
  joined: (n: number, planar: boolean) =>
    say(
      `已选 ${n} 个${planar ? "区域" : "实体"}。合并主体与所有工具，结果替代这些输入对象。`,
      `${planar ? plural(n, "region") : plural(n, "body").replace("bodys", "bodies")} chosen. The main body and every tool are joined; the result replaces these inputs.`,
      `${planar ? pluriel(n, "région") : `${n} corps`} choisi${n > 1 ? "s" : ""}. Le corps principal et tous les outils sont réunis ; le résultat remplace ces entrées.`,
    ),
  entitiesChosen: (n: number, edges: boolean) =>
    say(`已选择 ${n} 个${edges ? "边" : "面"}，点击模型加选或移除。`, `${plural(n, edges ? "edge" : "face")} chosen; click the model to add or remove.`, `${pluriel(n, edges ? "arête" : "face")} choisie${n > 1 ? "s" : ""} ; cliquez le modèle pour ajouter ou retirer.`),
  rotateAbout: (axis: string) => say(`绕 ${axis} 轴旋转`, `Rotate about ${axis}`, `Pivoter autour de ${axis}`),
  axis: (axis: string) => say(`${axis} 轴`, `${axis} axis`, `Axe ${axis}`),
  edgesChosen: (n: number) => say(`已选 ${n} 条边`, `${plural(n, "edge")} chosen`, `${pluriel(n, "arête")} choisie${n > 1 ? "s" : ""}`),
  edge: (id: unknown) => say(`边 ${id} ×`, `Edge ${id} ×`, `Arête ${id} ×`),
  face: (id: unknown) => say(`面 ${id} ×`, `Face ${id} ×`, `Face ${id} ×`),
  pushFace: (face: unknown) =>
    face == null
      ? say("面 未选取 · 本工具修改平面，正值外推、负值内切。", "No face chosen · this tool moves a planar face: positive pushes out, negative cuts in.", "Aucune face choisie · cet outil déplace une face plane : positif pousse, négatif creuse.")
      : say(`面 ${face} · 本工具修改平面，正值外推、负值内切。`, `Face ${face} · this tool moves a planar face: positive pushes out, negative cuts in.`, `Face ${face} · cet outil déplace une face plane : positif pousse, négatif creuse.`),
  gasVolumes: (before: string, after: string) => say(`对象体积：${before} → ${after} mm³`, `Object volume: ${before} → ${after} mm³`, `Volume de l’objet : ${before} → ${after} mm³`),
  rotationCentre: (at: string) => say(`旋转中心 · mm ${at}`, `Rotation centre · mm ${at}`, `Centre de rotation · mm ${at}`),
  snap: (rotate: boolean) => say(`按住 Shift · ${rotate ? "15°" : "1 mm"} 吸附`, `Hold Shift · snaps to ${rotate ? "15°" : "1 mm"}`, `Maintenir Maj · aimante à ${rotate ? "15°" : "1 mm"}`),
  direction: (at: string) => say(`正方向：${at}；负值反向。`, `Positive direction: ${at}; negative goes the other way.`, `Sens positif : ${at} ; négatif en sens inverse.`),
  sketchOrigin: (axis: string) => say(`草图原点 ${axis} (mm)`, `Sketch origin ${axis} (mm)`, `Origine de l’esquisse ${axis} (mm)`),
};
