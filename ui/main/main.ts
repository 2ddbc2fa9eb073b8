// Creates the main window's user interface. The order matters: the store and the routes
// exist before Quasar and the screens, and the event bus before the first screen.
import { createApp } from 'vue';
import { Quasar } from 'quasar';
import '../assets/styles';
import { quasarOptions } from '../quasar-options';
import { afterFirstScreen, markStartup } from '../shared/host';
import { installStore } from '../shared/store';
import App from './App.vue';
import { createEmitter, emitterKey } from './event-bus';
import { failureText, notifyError } from './notify';
import { createMainRouter } from './router';

// Every module above has been evaluated.
markStartup('evaluated');
const app = createApp(App);
installStore(app);
app.use(createMainRouter());
app.use(Quasar, quasarOptions);
app.provide(emitterKey, createEmitter());

// Whatever fails without a handler of its own still reaches the teacher.
app.config.errorHandler = (failure) => notifyError(failureText(failure));
window.addEventListener('unhandledrejection', (event) => {
  event.preventDefault();
  notifyError(failureText(event.reason));
});

app.mount('#app');
markStartup('mounted');
// No first screen shows a domain's icon: their sheet is read after that screen is drawn.
void afterFirstScreen()
  .then(() => import('../assets/icon-font-sheets'))
  .catch((failure: unknown) => console.error('the icon sheets could not be read', failure));
document.title = 'Pivoine';
