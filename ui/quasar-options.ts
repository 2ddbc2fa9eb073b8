// Quasar set-up shared by both windows: French texts and the notification service.
import { Notify, type QuasarPluginOptions } from 'quasar';
import quasarLangFr from 'quasar/lang/fr';

export const quasarOptions: Partial<QuasarPluginOptions> = {
  lang: quasarLangFr,
  plugins: { Notify },
};
