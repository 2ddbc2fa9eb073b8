// Which skills a printed notebook shows, and in what order. The four layouts present the
// same selection: the valid skills obtained within the chosen period, nothing else.
import { schoolYearMonths, type StudentTree } from '../../shared/skill-model';

export type PrintDomain = StudentTree[number];
export type PrintMainSkill = PrintDomain['skills'][number];
export type PrintSkill = PrintMainSkill['skills'][number];

/** A skill to print, with the domain and main skill it belongs to. */
export interface PrintedSkill {
  skill: PrintSkill;
  mainSkill: PrintMainSkill;
  domain: PrintDomain;
}

export interface MonthGroup {
  month: string;
  skills: PrintedSkill[];
}

export interface DomainRows {
  domain: PrintDomain;
  skills: PrintedSkill[];
}

export interface Period {
  startPeriod?: unknown;
  endPeriod?: unknown;
}

/** The month's place in the school year, September 0 to August 11; -1 for anything else. */
export function monthPosition(month: unknown): number {
  return typeof month === 'string' ? schoolYearMonths.indexOf(month) : -1;
}

/**
 * A skill is printed when it is valid and its month lies within the period. A skill without
 * a month is never printed, even when the period itself names no month.
 */
export function isPrinted(skill: PrintSkill, period: Period): boolean {
  if (skill.valid !== true) return false;
  const position = monthPosition(skill.obtainingMonth);
  return position >= 0 && position >= monthPosition(period.startPeriod) && position <= monthPosition(period.endPeriod);
}

// The tree comes from another window: a level without its list reads as empty.
function listOf<T>(value: T[] | undefined | null): T[] {
  return Array.isArray(value) ? value : [];
}

/** The printed skills of the given domains, in tree order. */
export function printedSkills(domains: readonly PrintDomain[], period: Period): PrintedSkill[] {
  const printed: PrintedSkill[] = [];
  for (const domain of domains) {
    for (const mainSkill of listOf(domain.skills)) {
      for (const skill of listOf(mainSkill.skills)) {
        if (isPrinted(skill, period)) printed.push({ skill, mainSkill, domain });
      }
    }
  }
  return printed;
}

/** The printed skills grouped by month, September first; each group keeps the tree order. */
export function monthGroups(domains: readonly PrintDomain[], period: Period): MonthGroup[] {
  const groups = new Map<string, PrintedSkill[]>();
  for (const printed of printedSkills(domains, period)) {
    const month = printed.skill.obtainingMonth;
    const group = groups.get(month);
    if (group) group.push(printed);
    else groups.set(month, [printed]);
  }
  return [...groups.entries()]
    .map(([month, skills]) => ({ month, skills }))
    .sort((a, b) => monthPosition(a.month) - monthPosition(b.month));
}

/** For each domain that has printed skills, in tree order: its skills in month order. */
export function domainRows(domains: readonly PrintDomain[], period: Period): DomainRows[] {
  const rows: DomainRows[] = [];
  for (const domain of domains) {
    // Array.prototype.sort is stable: skills of one month keep their tree order.
    const skills = printedSkills([domain], period).sort(
      (a, b) => monthPosition(a.skill.obtainingMonth) - monthPosition(b.skill.obtainingMonth),
    );
    if (skills.length > 0) rows.push({ domain, skills });
  }
  return rows;
}
