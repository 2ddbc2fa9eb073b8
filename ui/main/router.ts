// The three routes of the main window, with path-based history.
import { createRouter, createWebHistory, type Router } from 'vue-router';
import HomeView from './shell/HomeView.vue';

// The classroom page is the screen a start usually ends on: the start fetches its code while
// it reads the data, instead of after.
export const loadClassroomView = () => import('./classroom/ClassroomView.vue');

export function createMainRouter(): Router {
  return createRouter({
    // The page's <base> element is the router's base: "/" in the desktop window, the run's
    // path prefix in browser mode.
    history: createWebHistory(),
    routes: [
      { path: '/', name: 'home', component: HomeView },
      // The desktop window opens the entry page by its file name.
      { path: '/index.html', redirect: '/' },
      { path: '/:classroomId', name: 'classroom', component: loadClassroomView, props: true },
      {
        path: '/:classroomId/:studentId/synthese',
        name: 'synthesis',
        component: () => import('./synthesis/SynthesisView.vue'),
        props: true,
      },
      { path: '/:classroomId/:studentId', name: 'student', component: () => import('./student/StudentView.vue'), props: true },
    ],
  });
}
