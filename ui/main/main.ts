import { createApp } from 'vue';
import { Quasar } from 'quasar';
import '../assets/styles';
import { quasarOptions } from '../quasar-options';
import App from './App.vue';

createApp(App).use(Quasar, quasarOptions).mount('#app');
