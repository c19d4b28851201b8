// The geometry editor's drawing texts in the interface language: the profile
// editor, the planar drawing layer, the edit view's handles and menus, and the
// feature rules' messages (the rules write them in Chinese, as their tests
// compare them; `ruleText` shows them). A fixed text is looked up by its
// Chinese form; a text with values is a function.

import { shownText } from "../../authoring/checkTexts";
import { inLanguage } from "../../i18n/inLanguage";
import { interfaceLanguage } from "../../i18n/interfaceLanguage";

type EnFr = readonly [en: string, fr: string];

const say = (zh: string, en: string, fr: string): string => inLanguage(interfaceLanguage(), { zh, en, fr });

const TEXTS: Record<string, EnFr> = {
  // The profile editor.
  水平: ["Horizontal", "Horizontale"],
  垂直: ["Vertical", "Verticale"],
  重合: ["Coincident", "Coïncidents"],
  距离: ["Distance", "Distance"],
  固定点: ["Fixed point", "Point fixe"],
  固定: ["Fixed", "Fixe"],
  两线平行: ["Two lines parallel", "Deux droites parallèles"],
  平行: ["Parallel", "Parallèles"],
  两线垂直: ["Two lines perpendicular", "Deux droites perpendiculaires"],
  圆弧半径: ["Arc radius", "Rayon de l’arc"],
  半径: ["Radius", "Rayon"],
  圆弧直径: ["Arc diameter", "Diamètre de l’arc"],
  直径: ["Diameter", "Diamètre"],
  直线与圆弧相切: ["Line tangent to arc", "Droite tangente à l’arc"],
  相切: ["Tangent", "Tangente"],
  草图类型: ["Sketch type", "Type d’esquisse"],
  闭合多边形: ["Closed polygon", "Polygone fermé"],
  圆: ["Circle", "Cercle"],
  "线 / 三点圆弧轮廓": ["Lines / three-point arc outline", "Contour de lignes / arcs par trois points"],
  草图平面: ["Sketch plane", "Plan d’esquisse"],
  "XY 平面": ["XY plane", "Plan XY"],
  "XZ 平面": ["XZ plane", "Plan XZ"],
  "YZ 平面": ["YZ plane", "Plan YZ"],
  "圆心 X": ["Centre X", "Centre X"],
  "圆心 Y": ["Centre Y", "Centre Y"],
  完成轮廓: ["Finish the outline", "Terminer le contour"],
  重新绘制: ["Draw again", "Redessiner"],
  矩形: ["Rectangle", "Rectangle"],
  "范围 ±": ["Range ±", "Étendue ±"],
  "二维草图，点击添加顶点，拖动顶点修改": ["2-D sketch: click to add a vertex, drag a vertex to move it", "Esquisse 2D : cliquez pour ajouter un sommet, faites glisser un sommet pour le déplacer"],
  "依次点击添加顶点，完成后自动闭合。": ["Click to add vertices one after another; the outline closes when finished.", "Cliquez pour ajouter les sommets l’un après l’autre ; le contour se ferme à la fin."],
  "拖动顶点调整草图。尺寸单位 mm；约束在求解和拉伸时生效。": ["Drag the vertices to adjust the sketch. Sizes in mm; constraints apply when solving and extruding.", "Faites glisser les sommets pour ajuster l’esquisse. Tailles en mm ; les contraintes s’appliquent à la résolution et à l’extrusion."],
  三点圆弧: ["Three-point arc", "Arc par trois points"],
  "圆弧通过起点、中间点和终点；顶点列表定义轮廓连接。": ["An arc passes through its start, middle and end points; the vertex list sets how the outline connects.", "Un arc passe par ses points de départ, milieu et fin ; la liste des sommets fixe l’enchaînement du contour."],
  几何约束: ["Geometric constraints", "Contraintes géométriques"],
  约束类型: ["Constraint type", "Type de contrainte"],
  圆弧段: ["Arc segment", "Segment d’arc"],
  选择圆弧: ["Choose an arc", "Choisir un arc"],
  "选择直线的两个顶点，其中一个须为圆弧端点。": ["Choose the line's two vertices; one of them must be an arc's end.", "Choisissez les deux sommets de la droite ; l’un doit être une extrémité d’arc."],
  约束距离: ["Constraint distance", "Distance de la contrainte"],
  添加约束: ["Add the constraint", "Ajouter la contrainte"],
  "求解中…": ["Solving…", "Résolution…"],
  求解并更新草图: ["Solve and update the sketch", "Résoudre et mettre à jour l’esquisse"],
  草图已完全约束: ["The sketch is fully constrained", "L’esquisse est entièrement contrainte"],
  // The planar drawing layer.
  多边形: ["Polygon", "Polygone"],
  "直线／圆弧轮廓": ["Line / arc outline", "Contour lignes / arcs"],
  "需要非零尺寸的闭合区域。": ["Needs a closed region of non-zero size.", "Demande une région fermée de taille non nulle."],
  "轮廓已生成；可在右侧输入精确尺寸，或完成后继续建模。": ["Outline made: enter exact sizes at the right, or finish and keep modelling.", "Contour créé : saisissez les tailles exactes à droite, ou terminez et continuez la modélisation."],
  "请先点选圆弧终点。": ["Pick the arc's end point first.", "Choisissez d’abord l’extrémité de l’arc."],
  轮廓已生成: ["Outline made", "Contour créé"],
  "在画布上拖动，或依次点击两个点": ["Drag on the canvas, or click two points", "Faites glisser sur le canevas, ou cliquez deux points"],
  "点选圆弧终点；可以回到起点闭合": ["Pick the arc's end point; going back to the start closes the outline", "Choisissez l’extrémité de l’arc ; revenir au départ ferme le contour"],
  "依次点击顶点；回到起点、双击或按 Enter 闭合": ["Click the vertices in turn; go back to the start, double-click or press Enter to close", "Cliquez les sommets tour à tour ; revenez au départ, double-cliquez ou appuyez sur Entrée pour fermer"],
  吸附: ["Snap", "Aimanter"],
  吸附网格间距: ["Snap grid spacing", "Pas de la grille d’aimantation"],
  下一段轮廓类型: ["Next segment's type", "Type du segment suivant"],
  直线: ["Line", "Droite"],
  撤销点: ["Undo point", "Annuler le point"],
  闭合轮廓: ["Close the outline", "Fermer le contour"],
  重画: ["Redraw", "Redessiner"],
  完成绘制: ["Finish drawing", "Terminer le dessin"],
  "XY 平面 · 单位 mm": ["XY plane · unit mm", "Plan XY · unité mm"],
  " · 端点": [" · vertex", " · sommet"],
  " · 网格": [" · grid", " · grille"],
  // The edit view.
  "点击输入尺寸，拖动或方向键微调；Shift 吸附；Esc 撤回": ["Click to enter the size; drag or use the arrow keys to adjust; Shift snaps; Esc undoes", "Cliquez pour saisir la taille ; glissez ou utilisez les flèches pour ajuster ; Maj aimante ; Échap annule"],
  几何编辑视图: ["Geometry edit view", "Vue d’édition de la géométrie"],
  旋转中心: ["Rotation centre", "Centre de rotation"],
  "圆心 · 点击圆边对齐": ["Centre · click the circular edge to align", "Centre · cliquez l’arête circulaire pour aligner"],
  所选对象: ["Selected object", "Objet choisi"],
  以此处为旋转中心: ["Rotate about this point", "Pivoter autour de ce point"],
  以世界原点为旋转中心: ["Rotate about the world origin", "Pivoter autour de l’origine du repère"],
  "请输入有效尺寸；圆角半径和倒角距离必须大于 0": ["Enter a valid size; fillet radius and chamfer distance must be above 0", "Saisissez une taille valide ; rayon de congé et distance de chanfrein doivent être supérieurs à 0"],
  "角度 (°)": ["Angle (°)", "Angle (°)"],
  移动数值手柄: ["Move value handle", "Poignée de déplacement"],
  拖动旋转手柄: ["Rotation drag handle", "Poignée de rotation"],
  拖动距离手柄: ["Distance drag handle", "Poignée de distance"],
  圆角半径: ["Fillet radius", "Rayon du congé"],
  倒角距离: ["Chamfer distance", "Distance du chanfrein"],
  // The feature rules' messages.
  请选择预设模型: ["Choose a preset model", "Choisissez un modèle prédéfini"],
  位置必须为有效坐标: ["The position must be valid coordinates", "La position doit être des coordonnées valides"],
  外形尺寸必须大于零: ["The outer sizes must be above zero", "Les dimensions extérieures doivent être supérieures à zéro"],
  内外半径和高度必须大于零: ["The inner and outer radius and the height must be above zero", "Les rayons intérieur et extérieur et la hauteur doivent être supérieurs à zéro"],
  内半径必须小于外半径: ["The inner radius must be below the outer radius", "Le rayon intérieur doit être inférieur au rayon extérieur"],
  空气域半径必须大于零: ["The air domain radius must be above zero", "Le rayon du domaine d’air doit être supérieur à zéro"],
  "绕组厚度 / 磁柱宽度必须大于零": ["The winding thickness / leg width must be above zero", "L’épaisseur du bobinage / la largeur de colonne doit être supérieure à zéro"],
  "厚度过大，无法形成有效窗口": ["Too thick: no valid window is left", "Trop épais : il ne reste pas de fenêtre valide"],
  请设置外形尺寸: ["Set the outer sizes", "Réglez les dimensions extérieures"],
  请选择目标实体: ["Choose the target body", "Choisissez le corps cible"],
  "阵列总数量须为 2–100 的整数": ["The pattern's total count must be a whole number from 2 to 100", "Le nombre total du réseau doit être un entier de 2 à 100"],
  复制或阵列步距不能为零: ["The copy or pattern step cannot be zero", "Le pas de copie ou de réseau ne peut pas être nul"],
  环形阵列步进角度不能为零: ["The circular pattern's angle step cannot be zero", "Le pas angulaire du réseau circulaire ne peut pas être nul"],
  请选择至少两个不同的合并实体: ["Choose at least two different bodies to join", "Choisissez au moins deux corps différents à réunir"],
  特征不能将自己的输出作为输入: ["A feature cannot take its own output as input", "Une fonction ne peut pas prendre sa propre sortie en entrée"],
  请选择另一个工具实体: ["Choose another tool body", "Choisissez un autre corps outil"],
  请选择待去除特征的面: ["Choose the faces of the feature to remove", "Choisissez les faces du détail à supprimer"],
  请选择一个开口的完整边环: ["Choose the whole edge loop of an opening", "Choisissez toute la boucle d’arêtes d’une ouverture"],
  "修复容差至少为 0.0000001 mm": ["The repair tolerance must be at least 0.0000001 mm", "La tolérance de réparation doit être d’au moins 0,0000001 mm"],
  请选择一个平面: ["Choose a planar face", "Choisissez une face plane"],
  请选择至少一条边: ["Choose at least one edge", "Choisissez au moins une arête"],
  "圆角半径必须大于 0": ["The fillet radius must be above 0", "Le rayon du congé doit être supérieur à 0"],
  "倒角距离必须大于 0": ["The chamfer distance must be above 0", "La distance du chanfrein doit être supérieure à 0"],
  拉伸距离必须非零: ["The extrusion distance must not be zero", "La distance d’extrusion ne doit pas être nulle"],
  推拉距离必须非零: ["The push/pull distance must not be zero", "La distance pousser/tirer ne doit pas être nulle"],
  轮廓偏移距离必须非零: ["The outline offset must not be zero", "Le décalage du contour ne doit pas être nul"],
  轴方向必须为非零向量: ["The axis direction must be a non-zero vector", "La direction de l’axe doit être un vecteur non nul"],
  当前操作暂不接受点选: ["The current operation takes no pick", "L’opération en cours n’accepte pas de choix"],
  "显示已更新，请重新选择": ["The view changed: choose again", "L’affichage a changé : choisissez à nouveau"],
  请选择可用的输入实体: ["Choose a usable input body", "Choisissez un corps d’entrée utilisable"],
  请选择当前场景中的实体: ["Choose a body of the current scene", "Choisissez un corps de la scène en cours"],
  请选择当前工具要求的实体类型: ["Choose the kind of entity the current tool asks for", "Choisissez le type d’entité que demande l’outil en cours"],
  请选择移动实体的圆边: ["Choose a circular edge of the body to move", "Choisissez une arête circulaire du corps à déplacer"],
  请选择其他实体的孔口圆边: ["Choose the circular edge of a hole in another body", "Choisissez l’arête circulaire d’un trou d’un autre corps"],
  "请选择圆边；直线或非圆曲线没有精确圆心": ["Choose a circular edge: a line or a non-circular curve has no exact centre", "Choisissez une arête circulaire : une droite ou une courbe non circulaire n’a pas de centre exact"],
  请选择目标实体的平面: ["Choose a planar face of the target body", "Choisissez une face plane du corps cible"],
};

/** A fixed drawing text, given by its Chinese form, in the interface language. */
export function dt(zh: string): string {
  const other = TEXTS[zh];
  return other ? say(zh, other[0], other[1]) : zh;
}

/** A message for the editor's alert: a feature rule's in the interface language, any other through the checks' table. */
export const ruleText = (message: string): string => (TEXTS[message] ? dt(message) : shownText(message));

// The drawing texts with values, in the interface language when called.
export const DT = {
  vertex: (i: number) => say(`顶点 ${i}`, `Vertex ${i}`, `Sommet ${i}`),
  vertexAxis: (i: number, axis: string) => say(`顶点 ${i} ${axis}`, `Vertex ${i} ${axis}`, `Sommet ${i} ${axis}`),
  segment: (i: number) => say(`轮廓段 ${i}`, `Outline segment ${i}`, `Segment du contour ${i}`),
  line: (from: number, to: number) => say(`直线 ${from} → ${to}`, `Line ${from} → ${to}`, `Droite ${from} → ${to}`),
  arcMiddle: (i: number, axis: string) => say(`圆弧 ${i} 中间点 ${axis}`, `Arc ${i} middle point ${axis}`, `Arc ${i} point milieu ${axis}`),
  constraintVertex: (i: number) => say(`约束顶点 ${i}`, `Constrained vertex ${i}`, `Sommet contraint ${i}`),
  piece: (i: number) => say(`段 ${i}`, `Segment ${i}`, `Segment ${i}`),
  removeConstraint: (i: number) => say(`删除约束 ${i}`, `Remove constraint ${i}`, `Supprimer la contrainte ${i}`),
  freedom: (dof: number) => say(`草图可求解 · 剩余 ${dof} 个自由度`, `The sketch solves · ${dof} degree${dof === 1 ? "" : "s"} of freedom left`, `L’esquisse se résout · ${dof} degré${dof > 1 ? "s" : ""} de liberté restant${dof > 1 ? "s" : ""}`),
  moveAlong: (axis: string) => say(`沿 ${axis} 移动`, `Move along ${axis}`, `Déplacer selon ${axis}`),
  rotateAbout: (axis: string) => say(`绕 ${axis} 轴旋转`, `Rotate about ${axis}`, `Pivoter autour de ${axis}`),
  gridCaption: (spacing: string) => say(`XY 参考网格 · ${spacing} mm`, `XY reference grid · ${spacing} mm`, `Grille de référence XY · ${spacing} mm`),
  distanceEntry: (label: string) => `${dt(label || "距离")} (mm)`,
  dragHandle: (label: string) => say(`拖动${label}手柄`, `${dt(label)} drag handle`, `Poignée : ${dt(label).toLowerCase()}`),
};
