// Creates the print window's user interface. It installs a store of its own, like every
// window, but receives what it prints from the main window.
import { createApp } from 'vue';
import { Quasar } from 'quasar';
import '../assets/styles';
import '../assets/icon-font-sheets';
import { quasarOptions } from '../quasar-options';
import { installStore } from '../shared/store';
import AppPrint from './AppPrint.vue';

const app = createApp(AppPrint);
installStore(app);
app.use(Quasar, quasarOptions);
app.mount('#app');
