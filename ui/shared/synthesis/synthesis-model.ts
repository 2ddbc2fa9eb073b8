// The forms of the end-of-cycle synthesis, kept as data: each model file holds its legal
// reference, its domains and items under ids that never change, and for every item the
// main skills of the built-in curriculum models that bear on it. A stored synthesis names
// its model, so a later form can be added beside this one without touching what is stored.
import finMaternelle2015 from './fin-maternelle-2015.json';

export interface SynthesisItem {
  id: string;
  title: string;
  /** Titles of the built-in models' main skills that bear on the item. */
  mainSkills: string[];
}

export interface SynthesisDomain {
  id: string;
  /** Its number on the form; the part without one is printed unnumbered. */
  number?: number;
  title: string;
  /** Domain titles of a classroom's tree that stand for this domain. */
  treeTitles: string[];
  items: SynthesisItem[];
}

export interface SynthesisModel {
  id: string;
  title: string;
  reference: string;
  domains: SynthesisDomain[];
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

/** The first word of a pupil's name as the teacher typed it ("Léa" of "Léa Martin"). */
export function firstNameOf(name: string): string {
  return name.trim().split(/\s+/)[0] ?? '';
}
