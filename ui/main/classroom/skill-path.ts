// The way down a classroom's skill tree chosen in chained lists: a domain, one of its main
// skills, then one of that main skill's skills. Choosing above clears what was chosen below.
import { computed, ref, watch } from 'vue';
import { Database } from '../../shared/database';
import type { ClassroomTree } from '../../shared/skill-model';
import { ignoreReported } from '../notify';
import { useLatestRequest } from '../use-latest-request';

export function useSkillPath() {
  const tree = ref<ClassroomTree | null>(null);
  const domainId = ref<string | null>(null);
  const mainSkillId = ref<string | null>(null);
  const skillId = ref<string | null>(null);

  const domains = computed(() => tree.value ?? []);
  const domain = computed(() => domains.value.find((node) => node.id === domainId.value) ?? null);
  const mainSkills = computed(() => domain.value?.skills ?? []);
  const mainSkill = computed(() => mainSkills.value.find((node) => node.id === mainSkillId.value) ?? null);
  const skills = computed(() => mainSkill.value?.skills ?? []);
  const skill = computed(() => skills.value.find((node) => node.id === skillId.value) ?? null);

  watch(domainId, () => {
    mainSkillId.value = null;
  });
  watch(mainSkillId, () => {
    skillId.value = null;
  });

  function clear(): void {
    domainId.value = null;
    mainSkillId.value = null;
    skillId.value = null;
  }

  // Each opening of a dialog reads the tree again; an answer for an earlier one is dropped.
  const startReading = useLatestRequest();

  /**
   * Clears the choice and reads the classroom's tree again; true once this read's tree is in
   * place, false when a later read has begun meanwhile or there is no classroom.
   */
  async function load(classroomId: string | null | undefined): Promise<boolean> {
    const isLatest = startReading();
    clear();
    tree.value = null;
    if (typeof classroomId !== 'string') return false;
    const db = await Database.get();
    // A classroom without skills has its failure shown by the repository: no domain is offered.
    const read = await db.getClassroomSkillsTree(classroomId).catch(ignoreReported);
    if (!isLatest()) return false;
    tree.value = read ?? [];
    return true;
  }

  return { tree, domainId, mainSkillId, skillId, domains, domain, mainSkills, mainSkill, skills, skill, clear, load };
}

export type SkillPath = ReturnType<typeof useSkillPath>;
