// The forms of the end-of-cycle synthesis, kept as data: each model file holds its legal
// reference, its domains and items under ids that never change, and for every item the
// main skills of the built-in curriculum models that bear on it, wholly or through some of
// their skills. A stored synthesis names its model, so a later form can be added beside this
// one without touching what is stored.
import finMaternelle2015 from './fin-maternelle-2015.json';

/** The skills of one main skill whose title holds a word beginning as one of `words`. */
export interface NamedSkills {
  mainSkill: string;
  words: string[];
}

export interface SynthesisItem {
  id: string;
  title: string;
  /** Titles of the built-in models' main skills whose every skill bears on the item. */
  mainSkills: string[];
  /**
   * Skills of a main skill that several items share, picked by a word of their title: such a
   * skill bears on the items whose words it holds, and on the items holding the whole main
   * skill only when it holds none of them.
   */
  skillsNamed?: NamedSkills[];
}

export interface SynthesisDomain {
  id: string;
  /** Its number on the form. */
  number?: number;
  title: string;
  /** Domain titles of a classroom's tree that stand for this domain. */
  treeTitles: string[];
  items: SynthesisItem[];
}

export interface SynthesisModel {
  id: string;
  title: string;
  /** The text under the title, as the form prints it. */
  introduction: string;
  reference: string;
  domains: SynthesisDomain[];
  /** Main skills of the built-in models that the form has no line for. */
  mainSkillsOnNoItem: string[];
}

export const synthesisModels: ReadonlyMap<string, SynthesisModel> = new Map<string, SynthesisModel>([
  [finMaternelle2015.id, finMaternelle2015],
]);

/** The model new syntheses are written on. */
export const currentSynthesisModel: SynthesisModel = finMaternelle2015;

export function synthesisModel(id: string): SynthesisModel | null {
  return synthesisModels.get(id) ?? null;
}

export function modelItems(model: SynthesisModel): SynthesisItem[] {
  return model.domains.flatMap((domain) => domain.items);
}

/** The three levels of the form, in the order of its columns. */
export const synthesisLevels = ['not-yet', 'on-the-way', 'often'] as const;
export type SynthesisLevel = (typeof synthesisLevels)[number];

/** The column heading of a level, with the child's first name. */
export function levelHeading(level: SynthesisLevel, firstName: string): string {
  const name = firstName.trim() || "L'élève";
  switch (level) {
    case 'not-yet':
      return `${name} ne réussit pas encore`;
    case 'on-the-way':
      return `${name} est en voie de réussite`;
    case 'often':
      return `${name} réussit souvent`;
  }
}

export const strengthsHeading = 'Points forts et besoins à prendre en compte';

// A word written in capitals is taken for the family name, as class lists write it.
const inCapitals = (word: string): boolean => /\p{L}/u.test(word) && word === word.toLocaleUpperCase('fr') && word !== word.toLocaleLowerCase('fr');

/**
 * The first name a pupil's name most likely holds: its first word not written in capitals
 * ("Léa" of "MARTIN Léa" and of "Léa Martin"), else its first word.
 */
export function firstNameOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  return words.find((word) => !inCapitals(word)) ?? words[0] ?? '';
}
