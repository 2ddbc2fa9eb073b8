// One statistics read per id: read when the component is created and again whenever the id
// changes, keeping only the answer to the latest read. A refused read has been reported by
// the read itself; what it shows is then made from no rows.
import { ref, watch, type Ref } from 'vue';
import { ignoreReported } from '../notify';
import { useLatestRequest } from '../use-latest-request';

export function useStatistic<Row, Shown>(
  id: () => string,
  read: (id: string) => Promise<Row[]>,
  show: (rows: Row[] | undefined) => Shown,
): Ref<Shown | null> {
  // Nothing until the first answer, so that a chart is laid out once, with its figures.
  const shown = ref(null) as Ref<Shown | null>;
  const startReading = useLatestRequest();
  watch(
    id,
    async (current) => {
      const isLatest = startReading();
      const rows = await read(current).catch(ignoreReported);
      if (isLatest()) shown.value = show(rows);
    },
    { immediate: true },
  );
  return shown;
}
