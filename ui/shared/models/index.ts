// The six built-in curriculum models, in the order the classroom creation dialog offers
// them. The trees are data files; only their order and display names live here.
import type { SkillModel } from '../skill-model';
import grandeSectionVide from './grande-section-vide.json';
import grandeSection from './grande-section.json';
import moyenneSectionVide from './moyenne-section-vide.json';
import moyenneSection from './moyenne-section.json';
import petiteSectionVide from './petite-section-vide.json';
import petiteSection from './petite-section.json';

export const builtInModels: ReadonlyMap<string, SkillModel> = new Map<string, SkillModel>([
  ['Petite section', petiteSection],
  ['Moyenne section', moyenneSection],
  ['Grande section', grandeSection],
  ['Petite section (vide)', petiteSectionVide],
  ['Moyenne section (vide)', moyenneSectionVide],
  ['Grande section (vide)', grandeSectionVide],
]);
