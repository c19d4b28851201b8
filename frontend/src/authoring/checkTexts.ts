// The client-side checks' messages in the interface language, and those of a value's own checks
// (its time expression, the switch of its value type), of the authoring command engine's and the
// store's refusals. These are written as the rules' Chinese texts (tests and callers compare them
// as they stand); the views show them through this table, and a store's message made for a view
// reads it through `shownText`: the fixed texts by their Chinese form, the ones with numbers or
// names by their pattern.
import { interfaceLanguage } from "../i18n/interfaceLanguage";

type Pair = readonly [en: string, fr: string];

const FIXED: Record<string, Pair> = {
  "仅支持 schema_version=2": ["Only schema_version=2 is supported", "Seul schema_version=2 est pris en charge"],
  "仅支持 mesh_bound 作者模式": ["Only the mesh_bound authoring mode is supported", "Seul le mode de saisie mesh_bound est pris en charge"],
  "维度必须为 2 或 3": ["The dimension must be 2 or 3", "La dimension doit être 2 ou 3"],
  "问题类型不在已恢复 Solver 契约中": ["The problem type is not in the solver's contract", "Le type de problème n’est pas dans le contrat du solveur"],
  "当前问题类型不支持所选模型维度": ["The problem type does not support the model's dimension", "Le type de problème ne prend pas en charge la dimension du modèle"],
  "迭代求解器类型无效": ["Invalid iterative solver", "Solveur itératif non valide"],
  "最大迭代次数必须为正整数": ["The maximum number of iterations must be a positive integer", "Le nombre maximal d’itérations doit être un entier positif"],
  "容差必须大于 0": ["The tolerance must be above 0", "La tolérance doit être supérieure à 0"],
  "直接求解器类型无效": ["Invalid direct solver", "Solveur direct non valide"],
  "耦合问题需要次场求解配置": ["A coupled problem needs the second field's solver settings", "Un problème couplé demande les réglages du solveur du second champ"],
  "耦合类型与问题类型或维度不匹配": ["The coupling does not match the problem type or dimension", "Le couplage ne correspond pas au type de problème ou à la dimension"],
  "结构场需要原初方程": ["The structural field needs the primal formulation", "Le champ structurel demande la formulation primale"],
  "QMS-FVBR 耦合需要固定网格和频域结构求解": ["The QMS-FVBR coupling needs a fixed mesh and a frequency-domain structural solve", "Le couplage QMS-FVBR demande un maillage fixe et une résolution structurelle fréquentielle"],
  "磁力耦合需要固定网格和静态求解": ["The magnetic force coupling needs a fixed mesh and a static solve", "Le couplage des forces magnétiques demande un maillage fixe et une résolution statique"],
  "瞬态热场需要有效时间步与步数": ["The transient thermal field needs a valid time step and step count", "Le champ thermique transitoire demande un pas de temps et un nombre de pas valides"],
  "当前 Solver 要求 HCT 时间步数不少于 QMST 时间步数": ["The solver needs at least as many HCT time steps as QMST ones", "Le solveur demande au moins autant de pas HCT que de pas QMST"],
  "参数 id 必须非空且唯一": ["A parameter id must be non-empty and unique", "L’identifiant d’un paramètre doit être non vide et unique"],
  "采样数必须为正整数": ["The sample count must be a positive integer", "Le nombre d’échantillons doit être un entier positif"],
  "采样范围必须递增": ["The sampling range must increase", "La plage d’échantillonnage doit être croissante"],
  "坐标系 ID 必须唯一且名称非空": ["A coordinate system's id must be unique and its name non-empty", "L’identifiant d’un repère doit être unique et son nom non vide"],
  "原点和旋转必须包含三个有限数值": ["The origin and the rotation need three finite numbers", "L’origine et la rotation demandent trois nombres finis"],
  "材料 id 必须非空且唯一": ["A material id must be non-empty and unique", "L’identifiant d’un matériau doit être non vide et unique"],
  "当前 3D 静电 Solver 的张量介电常数未通过方程及 D 场数值验收，请使用标量介电常数": ["The 3D electrostatic solver's tensor permittivity has not passed its equation and D-field checks: use a scalar permittivity", "La permittivité tensorielle du solveur électrostatique 3D n’a pas passé ses vérifications d’équation et de champ D : utilisez une permittivité scalaire"],
  "材料引用不存在": ["The referenced material does not exist", "Le matériau référencé n’existe pas"],
  "局部坐标系引用不存在": ["The referenced local coordinate system does not exist", "Le repère local référencé n’existe pas"],
  "局部材料坐标需要数值标量、对角分量或完整张量": ["Local material axes need a numeric scalar, diagonal components or a full tensor", "Les axes locaux d’un matériau demandent un scalaire numérique, des composantes diagonales ou un tenseur complet"],
  "局部激励坐标需要常量笛卡尔向量，二维向量的坐标系须保持 XY 平面": ["Local source axes need a constant Cartesian vector; a 2D vector's system must keep the XY plane", "Les axes locaux d’une source demandent un vecteur cartésien constant ; le repère d’un vecteur 2D doit garder le plan XY"],
  "二维运动坐标系须保持 XY 平面和正 Z 方向，原点 Z 为零": ["A 2D motion's coordinate system must keep the XY plane and +Z, with its origin at Z = 0", "Le repère d’un mouvement 2D doit garder le plan XY et +Z, origine à Z = 0"],
  "请选择电势或至少一个位移分量并填写有限数值": ["Choose the potential or at least one displacement component and give finite values", "Choisissez le potentiel ou au moins une composante de déplacement et donnez des valeurs finies"],
  "请选择至少一个位移分量并填写有限数值；旧标量值不能确定约束方向": ["Choose at least one displacement component and give finite values; a former scalar value does not fix the constraint's direction", "Choisissez au moins une composante de déplacement et donnez des valeurs finies ; une ancienne valeur scalaire ne fixe pas la direction"],
  "此激励需要边界面，请重新选择边界面；旧的体选择不能自动转换": ["This source needs boundary faces: choose them again; a former body selection is not converted", "Cette source demande des faces de frontière : choisissez-les à nouveau ; une ancienne sélection de volumes n’est pas convertie"],
  "边界电流密度需要标量和方向；原向量不能自动确定法向分量": ["A boundary current density needs a scalar and a direction; the former vector does not give the normal component", "Une densité de courant de frontière demande un scalaire et une direction ; l’ancien vecteur ne donne pas la composante normale"],
  "三维电流密度表达式需要 X、Y、Z 三个非空分量": ["A 3D current density expression needs non-empty X, Y and Z components", "Une expression de densité de courant 3D demande des composantes X, Y et Z non vides"],
  "当前三维热求解器的热源表达式 t 未通过随时间推进验证，请勿将其作为时变热源使用": ["The 3D thermal solver's heat source expression in t has not passed its time-stepping checks: do not use it as a time-varying source", "L’expression en t de la source de chaleur du solveur thermique 3D n’a pas passé ses vérifications en temps : ne l’utilisez pas comme source variable"],
  "二维 QMS/QMST 电流密度使用标量 Jz；旧向量的 X、Y 分量须为 0，不能自动丢弃非零分量": ["A 2D QMS/QMST current density is the scalar Jz; a former vector's X and Y components must be 0 (non-zero ones are not dropped)", "Une densité de courant QMS/QMST 2D est le scalaire Jz ; les composantes X et Y d’un ancien vecteur doivent être nulles (elles ne sont pas supprimées)"],
  "当前问题类型和维度不支持运动赋值": ["The problem type and dimension take no motion", "Le type de problème et la dimension n’acceptent aucun mouvement"],
  "当前 Solver 契约每个模型只支持一个给定运动方向": ["The solver takes one given motion per model", "Le solveur accepte un seul mouvement imposé par modèle"],
  "转速扫描须使用二维 QMS 全局 Z 轴和有效的转速参数": ["A speed scan needs 2D QMS, the global Z axis and a valid speed parameter", "Un balayage de vitesse demande la QMS 2D, l’axe Z global et un paramètre de vitesse valide"],
  "当前模型维度不支持该运动轴": ["The model's dimension does not support this motion axis", "La dimension du modèle ne prend pas en charge cet axe de mouvement"],
  "每步运动增量必须为非零有限数": ["The motion's increment per step must be a finite non-zero number", "L’incrément de mouvement par pas doit être un nombre fini non nul"],
  "运动步数必须为正整数": ["The motion's step count must be a positive integer", "Le nombre de pas du mouvement doit être un entier positif"],
  "运动步数必须与瞬态求解时间步数一致": ["The motion's step count must equal the transient solve's time steps", "Le nombre de pas du mouvement doit égaler celui de la résolution transitoire"],
  "运动参考点必须包含三个有限坐标": ["The motion's reference point needs three finite coordinates", "Le point de référence du mouvement demande trois coordonnées finies"],
  "初始位置仅适用于二维转动": ["An initial position applies to 2D rotation only", "Une position initiale ne s’applique qu’à la rotation 2D"],
  "当前热场只开放绝热（零热流）；非零热流尚未通过数值验证": ["The thermal field offers only the adiabatic (zero flux) condition; a non-zero flux has not passed its numerical checks", "Le champ thermique n’offre que la condition adiabatique (flux nul) ; un flux non nul n’a pas passé ses vérifications"],
  "当前物理问题仅支持原初方程，请选择原初方程": ["This physics supports the primal formulation only: choose it", "Cette physique ne prend en charge que la formulation primale : choisissez-la"],
  "所属物理场未启用": ["The owning physics is not enabled", "La physique propriétaire n’est pas activée"],
  "当前问题类型和维度不支持初始值赋值": ["The problem type and dimension take no initial value", "Le type de problème et la dimension n’acceptent aucune valeur initiale"],
  "all 作用域不应包含成员": ["An \"all\" scope holds no members", "Une portée « all » ne contient aucun membre"],
  "请选择当前网格区域": ["Choose regions of the current mesh", "Choisissez des régions du maillage actuel"],
  "direct 作用域至少需要一个成员": ["A direct scope needs at least one member", "Une portée directe demande au moins un membre"],
  "region_tag 必须为正整数": ["region_tag must be a positive integer", "region_tag doit être un entier positif"],
  "同一作用域内 region_tag 不能重复": ["A region_tag appears once per scope", "Un region_tag n’apparaît qu’une fois par portée"],
  "作用域类型必须为 all 或 direct": ["The scope kind must be all or direct", "Le type de portée doit être all ou direct"],
  "网格已更换，请重新选择作用区域": ["The mesh was replaced: choose the regions again", "Le maillage a été remplacé : choisissez à nouveau les régions"],
  "耦合至少需要一个场量输出": ["A coupling needs at least one field output", "Un couplage demande au moins une sortie de champ"],
  "结果请求 id 必须非空且唯一": ["A result request id must be non-empty and unique", "L’identifiant d’une demande de résultat doit être non vide et unique"],
  // a value's own checks (the time expression of a boundary value, the switch of its value type)
  "边界表达式不能为空": ["The expression must not be empty", "L’expression ne doit pas être vide"],
  "边界表达式包含不支持的字符": ["The expression holds characters that are not supported", "L’expression contient des caractères non pris en charge"],
  "边界表达式括号不匹配": ["The expression's parentheses do not match", "Les parenthèses de l’expression ne correspondent pas"],
  "请先修正公式并等待计算结果，再切换输入类型": ["Correct the formula and wait for its value before switching the input type", "Corrigez la formule et attendez sa valeur avant de changer le type d’entrée"],
  "采样参数引用不存在": ["The referenced sampling parameter does not exist", "Le paramètre d’échantillonnage référencé n’existe pas"],
  // the command engine's refusals
  "问题类型和维度在创建项目时已确认，不可修改": ["The problem type and the dimension were set when the project was made and cannot change", "Le type de problème et la dimension ont été fixés à la création du projet et ne peuvent pas changer"],
  "此激励暂不能生成运行输入": ["This source cannot be written into a run's input yet", "Cette source ne peut pas encore être écrite dans les entrées d’un calcul"],
  "当前物理类型不支持该边界": ["The physics type does not support this boundary", "Le type de physique ne prend pas en charge cette frontière"],
  "此激励需要多个作用域，请在属性面板中分别指定": ["This source needs several scopes: set each one in the properties panel", "Cette source demande plusieurs portées : définissez chacune dans le panneau des propriétés"],
  "材料 ID 已存在或为空": ["The material id is empty or exists already", "L’identifiant du matériau est vide ou existe déjà"],
  "材料名称不能为空": ["The material name must not be empty", "Le nom du matériau ne doit pas être vide"],
  "材料分配引用无效": ["The material assignment refers to no valid material", "L’affectation de matériau ne désigne aucun matériau valide"],
  "请选择当前网格": ["Choose the current mesh", "Choisissez le maillage courant"],
  "网格版本已改变，请重新选择区域": ["The mesh version changed: choose the regions again", "La version du maillage a changé : choisissez à nouveau les régions"],
  "请选择当前类型的有效网格区域": ["Choose valid mesh regions of this kind", "Choisissez des régions de maillage valides de ce type"],
  // the mesh request's refusal and the mesh task's stages
  "局部加密引用属于其他几何版本，请重新选择。": ["A local refinement refers to another geometry version: choose again.", "Un raffinement local désigne une autre version de la géométrie : choisissez à nouveau."],
  "正在检查网格几何…": ["Checking the mesh geometry…", "Vérification de la géométrie du maillage…"],
  "正在映射区域与加密对象…": ["Mapping the regions and refinement objects…", "Mise en correspondance des régions et des objets de raffinement…"],
  "正在划分网格…": ["Meshing…", "Maillage en cours…"],
  // the store's refusals
  "请先设置可用的计算网格，再编辑材料、物理条件或结果控制": ["Set up a usable calculation mesh before editing materials, physics conditions or result controls", "Définissez un maillage de calcul utilisable avant de modifier les matériaux, les conditions physiques ou le contrôle des résultats"],
  "工程内容已改变，请重新预览方案": ["The project changed: preview the plan again", "Le projet a changé : prévisualisez à nouveau le plan"],
  "请等待集合保存完成": ["Wait until the collections are saved", "Attendez la fin de l’enregistrement des collections"],
  "请先选择仿真": ["Choose a simulation first", "Choisissez d’abord une simulation"],
  "保存期间仿真上下文发生变化": ["The simulation changed during the save", "La simulation a changé pendant l’enregistrement"],
  "保存失败": ["Saving failed", "L’enregistrement a échoué"],
  "无项目参数": ["The project has no parameters", "Le projet n’a pas de paramètres"],
  "加载失败": ["Loading failed", "Le chargement a échoué"],
  "创建失败": ["Creating failed", "La création a échoué"],
  "请求超时": ["The request timed out", "La requête a expiré"],
  "网络错误，请检查连接": ["Network error: check the connection", "Erreur réseau : vérifiez la connexion"],
  "发生未知错误": ["An unknown error occurred", "Une erreur inconnue s’est produite"],
};

const KIND_WORDS: Record<string, Pair> = { 边界条件: ["boundary condition", "la condition aux limites"], 激励源: ["source", "la source"], 端口: ["port", "le port"], 外部电路: ["external circuit", "le circuit externe"] };

// The texts with numbers or names: the Chinese pattern and the English and French forms of its groups.
const PATTERNS: readonly [RegExp, (m: RegExpMatchArray) => Pair][] = [
  [/^网格域 (\S+)（网格区域 #(\S+)）尚未分配材料$/u, (m) => [`Mesh domain ${m[1]} (mesh region #${m[2]}) has no material yet`, `Le domaine de maillage ${m[1]} (région de maillage #${m[2]}) n’a pas encore de matériau`]],
  [/^运动域 (.+) 已由前一项 Motion 控制$/u, (m) => [`Motion domains ${m[1]} are already moved by an earlier motion`, `Les domaines de mouvement ${m[1]} sont déjà déplacés par un mouvement précédent`]],
  [/^加速度和总力需要 (\d+) 个方向分量；原标量值不能自动推断方向$/u, (m) => [`Acceleration and total force need ${m[1]} direction components; a former scalar value does not give the direction`, `L’accélération et la force totale demandent ${m[1]} composantes ; une ancienne valeur scalaire ne donne pas la direction`]],
  [/^边界表达式仅支持时间变量 t，不支持变量 (.+)$/u, (m) => [`The expression takes the time variable t only, not the variable ${m[1]}`, `L’expression n’accepte que la variable de temps t, pas la variable ${m[1]}`]],
  [/^未找到材料 (.+)$/u, (m) => [`Material ${m[1]} not found`, `Matériau ${m[1]} introuvable`]],
  [/^当前问题类型和维度不支持(边界条件|激励源|端口|外部电路) (.*)$/u, (m) => [`The problem type and dimension do not support the ${KIND_WORDS[m[1]][0]} ${m[2]}`.trimEnd(), `Le type de problème et la dimension ne prennent pas en charge ${KIND_WORDS[m[1]][1]} ${m[2]}`.trimEnd()]],
];

/** A check's message in the interface language (as written for Chinese, and for a text the table does not know). */
export function checkText(message: unknown, language: string): string {
  const text = String(message ?? "");
  if (language === "zh") return text;
  const pick = (pair: Pair) => (language === "fr" ? pair[1] : pair[0]);
  const fixed = FIXED[text];
  if (fixed) return pick(fixed);
  for (const [pattern, make] of PATTERNS) {
    const m = text.match(pattern);
    if (m) return pick(make(m));
  }
  return text;
}

/** A message made now for a view, in the interface language of now. */
export const shownText = (message: unknown): string => checkText(message, interfaceLanguage());

/** Every fixed Chinese message the table knows (for the unit test that checks the checks against it). */
export const KNOWN_CHECK_TEXTS: readonly string[] = Object.keys(FIXED);
