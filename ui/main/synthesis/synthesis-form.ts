// What the synthesis form does to a record, apart from the screen.
import type { Suggestion } from '../../shared/synthesis/suggestion';
import type { SynthesisLevel } from '../../shared/synthesis/synthesis-model';
import type { SynthesisRecord } from '../../shared/synthesis/synthesis-record';

/** The record with every item left empty given its suggested level; ticked items stay as they are. */
export function withSuggestions(record: SynthesisRecord, suggestions: ReadonlyMap<string, Suggestion>): SynthesisRecord {
  const levels: Record<string, SynthesisLevel> = { ...record.levels };
  for (const [item, suggestion] of suggestions) levels[item] ??= suggestion.level;
  return { ...record, levels };
}

/** The record with `item` at `level`, or cleared when it already was at that level. */
export function toggledLevel(record: SynthesisRecord, item: string, level: SynthesisLevel): SynthesisRecord {
  const levels = { ...record.levels };
  if (levels[item] === level) delete levels[item];
  else levels[item] = level;
  return { ...record, levels };
}

/** "3 acquises sur 5", shown beside a suggestion under the heading "D'après le cahier". */
export function suggestionText(suggestion: Suggestion): string {
  return `${suggestion.acquired} acquise${suggestion.acquired > 1 ? 's' : ''} sur ${suggestion.total}`;
}

// The hover list stays short: the first skills say why, the count says how many more.
const shownSkills = 8;

/** The skills a suggestion used, one a line, with how many more were counted. */
export function suggestionDetail(suggestion: Suggestion): string[] {
  const lines = suggestion.skills.slice(0, shownSkills).map((skill) => `${skill.valid ? '✓' : '✗'} ${skill.title}`);
  const more = suggestion.skills.length - shownSkills;
  if (more > 0) lines.push(`… et ${more} autre${more > 1 ? 's' : ''}`);
  return lines;
}
