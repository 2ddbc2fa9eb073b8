// What Pivoine suggests for each item of the synthesis, from the child's records of the
// whole cycle: the share of acquired skills among those that bear on the item. The teacher
// decides; the suggestion only shows which level the notebook points to, and why.
//
// The notebook records what a child acquired, not what the child failed: a skill that is not
// validated may simply not have been looked at. So a suggestion never says "ne réussit pas
// encore", and where too little of an item was recorded acquired it says nothing.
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
  /** The level the notebook points to; null when too little of the item was recorded acquired. */
  level: SynthesisLevel | null;
  /** The skills counted, acquired ones first. */
  skills: SuggestedSkill[];
}

// From two skills in five recorded acquired the item is on the way; from three in four it is
// reached often; below two in five the notebook says too little to suggest anything.
const onTheWayFrom = 0.4;
const oftenFrom = 0.75;

/** The sentence the form shows under its suggestions, saying the rule above. */
export const suggestionRule =
  "Pivoine ne suggère jamais « ne réussit pas encore », car le cahier note ce que l'enfant a acquis et non ce qu'il n'a pas réussi, " +
  "et il ne suggère rien pour une ligne dont moins de deux compétences sur cinq ont été notées acquises pendant le cycle.";

export function levelOfShare(acquired: number, total: number): SynthesisLevel | null {
  const share = total > 0 ? acquired / total : 0;
  if (share >= oftenFrom) return 'often';
  return share >= onTheWayFrom ? 'on-the-way' : null;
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

// The words of a title without accents, so that "denombre" and "dénombre" meet.
const plain = (text: string): string =>
  text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLocaleLowerCase('fr');
const wordsOf = (title: string): string[] => plain(title).split(/[^\p{L}\p{N}]+/u).filter(Boolean);

/** The items one skill, under the main skill `main`, bears on through the model's main skills. */
export function itemsOfSkill(model: SynthesisModel, main: string, title: string): SynthesisItem[] {
  const mainKey = normalizedTitle(main);
  const words = wordsOf(title);
  const items = model.domains.flatMap((domain) => domain.items);
  const named = items.filter((item) =>
    (item.skillsNamed ?? []).some(
      (part) => normalizedTitle(part.mainSkill) === mainKey && part.words.some((word) => words.some((found) => found.startsWith(plain(word)))),
    ),
  );
  if (named.length > 0) return named;
  return items.filter((item) => item.mainSkills.some((mapped) => normalizedTitle(mapped) === mainKey));
}

/** Every main skill title the model names, normalised. */
function mappedMainSkills(model: SynthesisModel): Set<string> {
  const titles = model.domains.flatMap((domain) =>
    domain.items.flatMap((item) => [...item.mainSkills, ...(item.skillsNamed ?? []).map((part) => part.mainSkill)]),
  );
  return new Set(titles.map(normalizedTitle));
}

/**
 * The suggestion of every item that some skill bears on, by item id. A year whose tree holds
 * a main skill named by the model is read through the main skills; a year of another tree
 * through its domains whose titles match the form's. A skill met in several years counts
 * once, acquired when it was acquired in any of them.
 */
export function suggestSynthesis(model: SynthesisModel, skills: readonly CycleSkill[]): Map<string, Suggestion> {
  const mappedMains = mappedMainSkills(model);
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

  // Items in the form's order, so that the map reads as the form does.
  const order = model.domains.flatMap((domain) => domain.items.map((item) => item.id));
  for (const skill of skills) {
    if (yearsByMain.has(skill.student)) {
      for (const item of itemsOfSkill(model, skill.main, skill.title)) add(item, skill);
    } else {
      const domain = model.domains.find((known) => known.treeTitles.some((title) => normalizedTitle(title) === normalizedTitle(skill.domain)));
      for (const item of domain?.items ?? []) add(item, skill);
    }
  }

  const suggestions = new Map<string, Suggestion>();
  for (const itemId of order) {
    const found = bearing.get(itemId);
    if (!found) continue;
    const counted = [...found.values()].sort((a, b) => Number(b.valid) - Number(a.valid));
    const acquired = counted.filter((skill) => skill.valid).length;
    suggestions.set(itemId, { acquired, total: counted.length, level: levelOfShare(acquired, counted.length), skills: counted });
  }
  return suggestions;
}
