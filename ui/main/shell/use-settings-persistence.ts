// Keeps settings.json in step with the store: any change, a replaced record or a field deep
// inside it (a help flag, a cover item), is written at once.
import { watch } from 'vue';
import type { AppStore } from '../../shared/store';
import { notifyUnreported } from '../notify';

export function useSettingsPersistence(store: AppStore): void {
  watch(
    () => store.settings,
    () => {
      // Before loadConfig has found the data folder there is nowhere to write.
      if (!store.dataPath) return;
      // Refused while settings.json is read-only: the refusal tells the teacher why.
      store.saveSettings().catch(notifyUnreported);
    },
    { deep: true },
  );
}
