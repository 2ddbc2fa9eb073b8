// The events that cross windows: the print window asks for its data (and for the pupils'
// earlier years once its switch shows them) and sends its settings back, of which only its
// own print choices are taken, and any window may announce an error.
import { onBeforeUnmount } from 'vue';
import { listen } from '../../shared/host';
import { isPlainObject } from '../../shared/json-object';
import { asPrintRequest } from '../../shared/print-request';
import { withPrintSettings } from '../../shared/settings';
import type { AppStore } from '../../shared/store';
import { failureText, notifyError, notifyUnreported } from '../notify';
import { answerEarlierYears, answerPrintData } from './print-data';

/** Subscribes for the life of the window; resolves once every subscription is in place. */
export function useCrossWindowEvents(store: AppStore): Promise<void> {
  const unlisteners: Array<() => void> = [];
  let unmounted = false;
  onBeforeUnmount(() => {
    unmounted = true;
    unlisteners.splice(0).forEach((unlisten) => unlisten());
  });

  const subscriptions = [
    listen<unknown>('get-print-data', (event) => {
      answerPrintData(store, asPrintRequest(event.payload)).catch(notifyUnreported);
    }),
    listen<unknown>('get-earlier-years', (event) => {
      answerEarlierYears(event.payload).catch(notifyUnreported);
    }),
    listen<unknown>('save-settings', (event) => {
      // A record that is not an object would break every screen that reads the settings.
      if (!isPlainObject(event.payload)) {
        notifyError(failureText(new Error('save-settings: the settings record is not an object')));
        return;
      }
      store.setSettings(withPrintSettings(store.settings, event.payload));
    }),
    listen<unknown>('notify-error', (event) => {
      notifyError(typeof event.payload === 'string' ? event.payload : failureText(event.payload));
    }),
  ];
  return Promise.all(subscriptions).then((list) => {
    if (unmounted) list.forEach((unlisten) => unlisten());
    else unlisteners.push(...list);
  });
}
