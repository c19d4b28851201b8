import { afterEach, describe, expect, test } from "vitest";
import { setInterfaceLanguageSource } from "../../i18n/interfaceLanguage";
import { TEXTS as ASSEMBLY_TEXT } from "../CadAssemblyViewport";
import { isKindLabel, kindLabel, presetDescription, presetGroupTitle, presetName, toolGroupTitle, toolHint } from "../featureCatalog";
import { MSG, PICK_MSG } from "../featureRules";
import { DT, ruleText } from "./drawTexts";
import { activityText, EDIT_TEXT } from "./editTexts";
import { OP } from "./operationTexts";
import { WS } from "./workspaceTexts";

afterEach(() => setInterfaceLanguageSource(() => "zh"));

describe("the geometry editor's texts in the interface language", () => {
  // Counts take the singular for one in English and below two in French; labels and rule
  // messages arrive in Chinese and show in the interface language.
  test.each([
    ["zh", () => DT.freedom(1), "草图可求解 · 剩余 1 个自由度"],
    ["en", () => DT.freedom(1), "The sketch solves · 1 degree of freedom left"],
    ["en", () => DT.freedom(0), "The sketch solves · 0 degrees of freedom left"],
    ["fr", () => DT.freedom(0), "L’esquisse se résout · 0 degré de liberté restant"],
    ["fr", () => DT.freedom(3), "L’esquisse se résout · 3 degrés de liberté restants"],
    ["en", () => DT.lineFromTo(2, 3), "Line 2 → 3"],
    ["fr", () => DT.dragHandle("圆角半径"), "Poignée : rayon du congé"],
    ["en", () => DT.dragHandle("倒角距离"), "Chamfer distance drag handle"],
    ["en", () => DT.dragHandle("其他"), "Distance drag handle"],
    ["zh", () => DT.dragHandle("圆角半径"), "拖动圆角半径手柄"],
    ["fr", () => DT.distanceEntry("倒角距离"), "Distance du chanfrein (mm)"],
    ["en", () => DT.distanceEntry(""), "Distance (mm)"],
    ["zh", () => ruleText(MSG.target), "请选择目标实体"],
    ["en", () => ruleText(MSG.target), "Choose the target body"],
    ["fr", () => ruleText(PICK_MSG.planar), "Choisissez une face plane du corps cible"],
    ["en", () => ruleText("容差必须大于 0"), "The tolerance must be above 0"],
    ["en", () => ruleText("backend said no"), "backend said no"],
    ["en", () => OP.voids(1), " 1 body subtracted now; check that the outer domain encloses the whole model."],
    ["fr", () => OP.voids(2), " 2 corps soustraits ; vérifiez que le domaine extérieur entoure tout le modèle."],
    ["fr", () => OP.voids(1), " 1 corps soustrait ; vérifiez que le domaine extérieur entoure tout le modèle."],
    ["en", () => OP.joined(1, true), "1 region chosen. The main body and every tool are joined; the result replaces these inputs."],
    ["fr", () => OP.joined(1, true), "1 région choisi. Le corps principal et tous les outils sont réunis ; le résultat remplace ces entrées."],
    ["fr", () => OP.joined(3, false), "3 corps choisis. Le corps principal et tous les outils sont réunis ; le résultat remplace ces entrées."],
    ["zh", () => OP.joined(3, false), "已选 3 个实体。合并主体与所有工具，结果替代这些输入对象。"],
    ["en", () => OP.entitiesChosen(1, true), "1 edge chosen; click the model to add or remove."],
    ["fr", () => OP.entitiesChosen(1, false), "1 face choisie ; cliquez le modèle pour ajouter ou retirer."],
    ["en", () => OP.entitiesChosen(2, false), "2 faces chosen; click the model to add or remove."],
    ["fr", () => OP.edgesChosen(0), "0 arête choisie"],
    ["en", () => OP.edgesChosen(0), "0 edges chosen"],
    ["en", () => OP.pushFace(null), "No face chosen · this tool moves a planar face: positive pushes out, negative cuts in."],
    ["fr", () => OP.pushFace(4), "Face 4 · cet outil déplace une face plane : positif pousse, négatif creuse."],
    ["en", () => OP.snap(true), "Hold Shift · snaps to 15°"],
    ["en", () => WS.bodyCount(1, false), "1 body"],
    ["en", () => ASSEMBLY_TEXT.stillLoading(1), "1 body shown, still loading…"],
    ["fr", () => ASSEMBLY_TEXT.stillLoading(1), "1 corps affiché, chargement en cours…"],
    ["fr", () => ASSEMBLY_TEXT.stillLoading(4), "4 corps affichés, chargement en cours…"],
    ["fr", () => kindLabel("planar_face"), "Région 2D"],
    ["en", () => kindLabel("no_such_kind"), "no_such_kind"],
    ["zh", () => presetGroupTitle("airDomains"), "空气域"],
    ["en", () => presetName("u_core"), "U core"],
    ["fr", () => presetDescription("air_sphere"), "Une sphère autour du modèle ; les pièces intérieures sont soustraites et conservées."],
    ["en", () => presetDescription("no_such_preset"), ""],
    ["fr", () => toolGroupTitle("localEdits"), "Modifications locales"],
    ["en", () => toolHint("delete_body"), "Click the body to delete."],
    ["zh", () => toolHint("no_such_kind"), "选择对象并设置参数，自动生成预览。"],
    ["fr", () => activityText("saving"), "Enregistrement de la géométrie…"],
    ["en", () => activityText("idle"), undefined],
    ["en", () => EDIT_TEXT.planarName("circle"), "Circle region"],
    ["en", () => EDIT_TEXT.edgesPicked(1), "1 edge picked · click to add or remove · the preview follows each change"],
    ["fr", () => EDIT_TEXT.edgesPicked(2), "2 arêtes choisies · cliquez pour ajouter ou retirer · l’aperçu suit chaque modification"],
    ["en", () => EDIT_TEXT.pick(true, "face"), "Choose the tool object's face"],
    ["fr", () => EDIT_TEXT.pick(false, "edge"), "Choisissez l’arête de l’objet cible"],
    ["zh", () => EDIT_TEXT.pick(false, "body"), "请选择目标对象"],
    ["en", () => EDIT_TEXT.downstream(1), "An upstream change broke the face or edge references of 1 downstream feature: choose it again."],
    ["en", () => EDIT_TEXT.downstream(2), "An upstream change broke the face or edge references of 2 downstream features: choose each again."],
    ["fr", () => EDIT_TEXT.downstream(1), "Une modification amont a rompu les références de face ou d’arête de 1 fonction aval : choisissez-les à nouveau une à une."],
    ["en", () => EDIT_TEXT.repairStep(1, 1), "Choose downstream reference 1/1 again"],
    ["fr", () => EDIT_TEXT.exportTitle("step"), "Exporter le modèle en STEP"],
    ["fr", () => EDIT_TEXT.exportName("stl"), "modele.stl"],
    ["fr", () => WS.bodyCount(1, true), "1 région"],
    ["en", () => WS.filter("edge", true), "Selects: boundary line"],
    ["fr", () => WS.filter("body", false), "Choix : corps"],
    ["zh", () => WS.filter("other", false), "选择：边"],
    ["en", () => WS.facesPicked(1), " · 1 face picked"],
    ["en", () => WS.untriangulated(1), "1 face without shown triangles; the topology is kept, and the geometry check finds it."],
    ["en", () => WS.untriangulated(2), "2 faces without shown triangles; the topology is kept, and the geometry check finds them."],
    ["fr", () => WS.untriangulated(1), "1 face sans triangles affichés ; la topologie est conservée, le contrôle de la géométrie la retrouve."],
    ["fr", () => WS.referenceNodes(1), "1 nœud de référence sans face conservé."],
    ["en", () => WS.referenceNodes(3), "3 reference nodes without faces kept."],
    ["en", () => WS.checked(1, 1), "1 object checked; 1 finding."],
    ["fr", () => WS.checked(2, 1), "2 objets contrôlés ; 1 résultat."],
    ["fr", () => WS.regionSet(true, 1), "Ensemble de faces · 1 membre"],
    ["fr", () => WS.showMore(1), "Afficher 50 de plus (1 restants)"],
    ["en", () => WS.selectedScope(null), "Selected object (choose one first)"],
    ["en", () => WS.refreshFailed("down", false), "The geometry is saved, but refreshing the project view failed: down. Click “Retry the refresh” at the top to restore the view."],
  ])("%s: %s", (language, text, expected) => {
    setInterfaceLanguageSource(() => language);
    expect(text()).toBe(expected);
  });

  test("a kind's default name in any language counts as that kind's, whatever the interface language", () => {
    setInterfaceLanguageSource(() => "en");
    expect(["长方体", "Box", "Pavé", "Cylinder", "box", ""].map((name) => isKindLabel(name, "box"))).toEqual([true, true, true, false, false, false]);
    expect(isKindLabel("Box", "no_such_kind")).toBe(false);
  });
});
