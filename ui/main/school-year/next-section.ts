// What the new school year proposes: the section after the one ending (Petite → Moyenne →
// Grande), its model first among those on offer, and a name for the new classroom.
import { schoolYearLabel } from '../../shared/school-year-label';
import type { SkillModel } from '../../shared/skill-model';

export const sections = ['Petite section', 'Moyenne section', 'Grande section'] as const;
export type Section = (typeof sections)[number];

// The short names teachers give their classrooms ("PS Les Coccinelles").
const shortNames: Record<Section, RegExp> = {
  'Petite section': /\b(petite|ps)\b/i,
  'Moyenne section': /\b(moyenne|ms)\b/i,
  'Grande section': /\b(grande|gs)\b/i,
};

function skillTitles(model: Pick<SkillModel, 'skills'>): Set<string> {
  return new Set(model.skills.flatMap((domain) => domain.skills.flatMap((main) => main.skills.map((skill) => skill.title))));
}

/**
 * The section of a classroom: the built-in model sharing most skill titles with its tree
 * (the one it was most likely made from), else a section its name mentions alone.
 */
export function sectionOf(
  name: string,
  tree: Pick<SkillModel, 'skills'> | undefined,
  models: ReadonlyMap<string, SkillModel>,
): Section | undefined {
  if (tree) {
    const titles = skillTitles(tree);
    let best: { section: Section; shared: number } | undefined;
    for (const section of sections) {
      const model = models.get(section);
      if (!model) continue;
      const shared = [...skillTitles(model)].filter((title) => titles.has(title)).length;
      if (shared > 0 && (!best || shared > best.shared)) best = { section, shared };
    }
    if (best) return best.section;
  }
  const named = sections.filter((section) => shortNames[section].test(name));
  return named.length === 1 ? named[0] : undefined;
}

export function nextSection(section: Section | undefined): Section | undefined {
  if (section === undefined) return undefined;
  return sections[sections.indexOf(section) + 1];
}

/** The models on offer with the next section's model moved first, the others in their order. */
export function nextSectionFirst(
  models: ReadonlyMap<string, SkillModel>,
  next: Section | undefined,
): ReadonlyMap<string, SkillModel> {
  const first = next === undefined ? undefined : models.get(next);
  if (!first || next === undefined) return models;
  return new Map([[next, first], ...[...models].filter(([name]) => name !== next)]);
}

// The former name with its section moved on, if it names one.
function withNextSection(name: string, from: Section | undefined, to: Section | undefined): string {
  if (!from || !to) return name;
  const long = new RegExp(from, 'i');
  if (long.test(name)) return name.replace(long, to);
  const short = (section: Section) => section[0] + 'S';
  const abbreviation = new RegExp(`\\b${short(from)}\\b`);
  return abbreviation.test(name) ? name.replace(abbreviation, short(to)) : name;
}

/**
 * The name proposed for the new classroom, never the former one unchanged (both are listed
 * side by side once the old one is archived): its section word moved on, or its school year;
 * else the next section, or the new school year, added to it.
 */
export function nextClassroomName(name: string, from: Section | undefined, to: Section | undefined, startYear: number): string {
  let next = withNextSection(name, from, to);
  const ending = schoolYearLabel(startYear - 1);
  if (next.includes(ending)) next = next.replace(ending, schoolYearLabel(startYear));
  if (next !== name) return next;
  return to ? `${name} (${to})` : `${name} ${schoolYearLabel(startYear)}`;
}
