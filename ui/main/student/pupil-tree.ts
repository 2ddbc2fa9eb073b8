// The pupil's tree as the pupil page shows it: the repository's tree with, on every domain
// and main skill, how many skills below it are valid and how many there are.
import type { DomainNode, MainSkillNode, StudentSkillNode, StudentTree } from '../../shared/skill-model';
import { domainDepth, mainSkillDepth, skillDepth } from '../../shared/skill-model';

interface Counted {
  validated: number;
  skillsCount: number;
}

export type CountedMainSkill = MainSkillNode<StudentSkillNode> & Counted;
export type CountedDomain = DomainNode<CountedMainSkill> & Counted;
export type PupilTree = CountedDomain[];
export type PupilNode = CountedDomain | CountedMainSkill | StudentSkillNode;

/** Adds the counters, computed once: a single result's change does not update them. */
export function countResults(tree: StudentTree): PupilTree {
  return tree.map((domain) => {
    const mainSkills = domain.skills.map((mainSkill) => ({
      ...mainSkill,
      validated: mainSkill.skills.filter((skill) => skill.valid === true).length,
      skillsCount: mainSkill.skills.length,
    }));
    return {
      ...domain,
      skills: mainSkills,
      validated: mainSkills.reduce((sum, node) => sum + node.validated, 0),
      skillsCount: mainSkills.reduce((sum, node) => sum + node.skillsCount, 0),
    };
  });
}

export function findNode(tree: PupilTree, id: string): PupilNode | null {
  for (const domain of tree) {
    if (domain.id === id) return domain;
    for (const mainSkill of domain.skills) {
      if (mainSkill.id === id) return mainSkill;
      for (const skill of mainSkill.skills) if (skill.id === id) return skill;
    }
  }
  return null;
}

export const isSkill = (node: PupilNode): node is StudentSkillNode => node.depth === skillDepth;
export const isDomain = (node: PupilNode): node is CountedDomain => node.depth === domainDepth;
export const isMainSkill = (node: PupilNode): node is CountedMainSkill => node.depth === mainSkillDepth;
