// What Pivoine suggests for each item of the synthesis, from the child's records of the
// whole cycle: the share of acquired skills among those that bear on the item. The teacher
// decides; the suggestion only shows which level the notebook points to, and why.
import type { SynthesisItem, SynthesisLevel, SynthesisModel } from './synthesis-model';

/** One skill of one of the child's years, with the domain and main skill it sits under. */
export interface CycleSkill {
  /** The pupil row of that year. */
  student: string;
  domain: string;
  main: string;
  title: string;
  valid: boolean;
}

export interface SuggestedSkill {
  title: string;
  valid: boolean;
}

export interface Suggestion {
  acquired: number;
  total: number;
  level: SynthesisLevel;
  /** The skills counted, acquired ones first. */
  skills: SuggestedSkill[];
}

// Below two skills in five the item is not yet reached; from three in four it is reached often.
const onTheWayFrom = 0.4;
const oftenFrom = 0.75;

export function levelOfShare(acquired: number, total: number): SynthesisLevel {
  const share = acquired / total;
  if (share >= oftenFrom) return 'often';
  return share >= onTheWayFrom ? 'on-the-way' : 'not-yet';
}

// Titles typed over several years differ in case, blanks, apostrophes and a trailing stop.
export function normalizedTitle(title: string): string {
  return title
    .replace(/[’ʼ]/g, "'")
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[\s.&;:,]+$/, '')
    .toLocaleLowerCase('fr');
}

/**
 * The suggestion of every item that some skill bears on, by item id. A year whose tree holds
 * a main skill named by the model is read through the main skills; a year of another tree
 * through its domains whose titles match the form's. A skill met in several years counts
 * once, acquired when it was acquired in any of them.
 */
export function suggestSynthesis(model: SynthesisModel, skills: readonly CycleSkill[]): Map<string, Suggestion> {
  const mappedMains = new Set(model.domains.flatMap((domain) => domain.items.flatMap((item) => item.mainSkills.map(normalizedTitle))));
  const yearsByMain = new Set(skills.filter((skill) => mappedMains.has(normalizedTitle(skill.main))).map((skill) => skill.student));

  const bearing = new Map<string, Map<string, SuggestedSkill>>();
  const add = (item: SynthesisItem, skill: CycleSkill) => {
    let found = bearing.get(item.id);
    if (!found) bearing.set(item.id, (found = new Map()));
    const key = `${normalizedTitle(skill.main)}\u0000${normalizedTitle(skill.title)}`;
    const known = found.get(key);
    if (known) known.valid ||= skill.valid;
    else found.set(key, { title: skill.title.trim(), valid: skill.valid });
  };

  for (const domain of model.domains) {
    const domainTitles = new Set(domain.treeTitles.map(normalizedTitle));
    for (const item of domain.items) {
      const mains = new Set(item.mainSkills.map(normalizedTitle));
      for (const skill of skills) {
        const bears = yearsByMain.has(skill.student) ? mains.has(normalizedTitle(skill.main)) : domainTitles.has(normalizedTitle(skill.domain));
        if (bears) add(item, skill);
      }
    }
  }

  const suggestions = new Map<string, Suggestion>();
  for (const [itemId, found] of bearing) {
    const counted = [...found.values()].sort((a, b) => Number(b.valid) - Number(a.valid));
    const acquired = counted.filter((skill) => skill.valid).length;
    suggestions.set(itemId, { acquired, total: counted.length, level: levelOfShare(acquired, counted.length), skills: counted });
  }
  return suggestions;
}
