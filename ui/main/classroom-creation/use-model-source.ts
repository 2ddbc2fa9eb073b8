// The skill models a new classroom may take: the built-in ones, or the trees of the
// classrooms that exist, with one of them selected.
import { computed, ref, type Ref } from 'vue';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import type { SkillModel } from '../../shared/skill-model';
import { notifyUnreported } from '../notify';
import { useLatestRequest } from '../use-latest-request';

function firstName(map: ReadonlyMap<string, SkillModel>): string {
  return map.keys().next().value ?? '';
}

export function useModelSource(builtIn: () => ReadonlyMap<string, SkillModel> = () => builtInModels) {
  const useExistingTree = ref(false);
  const models = ref(builtIn()) as Ref<ReadonlyMap<string, SkillModel>>;
  const modelName = ref(firstName(models.value));
  const modelNames = computed(() => [...models.value.keys()]);
  const selectedModel = computed(() => models.value.get(modelName.value));

  // Each change of source cancels the answer of the one before, so a slow answer never
  // replaces the built-in models after the checkbox was turned off again.
  const startSourceRequest = useLatestRequest();

  async function changeSource(useExisting: boolean): Promise<void> {
    useExistingTree.value = useExisting;
    const isLatest = startSourceRequest();
    if (!useExisting) {
      models.value = builtIn();
      modelName.value = firstName(models.value);
      return;
    }
    try {
      const db = await Database.get();
      const fromDatabase = await db.getModelsFromDatabase();
      if (!isLatest()) return;
      models.value = fromDatabase;
      modelName.value = firstName(fromDatabase);
    } catch (failure) {
      if (!isLatest()) return;
      // The built-in models stay on offer, so the checkbox must say so.
      useExistingTree.value = false;
      notifyUnreported(failure);
    }
  }

  return { useExistingTree, models, modelName, modelNames, selectedModel, changeSource };
}
