import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import vue from '@vitejs/plugin-vue';
import { quasar, transformAssetUrls } from '@quasar/vite-plugin';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// Font Awesome's sheets list a TrueType fallback after each WOFF2 file; every
// web view we ship in reads WOFF2, so the fallback would only grow the program.
function dropTrueTypeFallbacks(): Plugin {
  return {
    name: 'pivoine:drop-truetype-fallbacks',
    enforce: 'pre',
    transform(code, id) {
      if (!/@fortawesome[\\/]fontawesome-free[\\/].*\.css$/.test(id)) return null;
      return { code: code.replace(/,\s*url\([^)]*\.ttf["']?\)\s*format\(["']truetype["']\)/g, ''), map: null };
    },
  };
}

export default defineConfig({
  root: here('.'),
  base: '/',
  // The cover photographs live at the repository's top level and are served at "/classroom.jpg" etc.
  publicDir: here('../public'),
  plugins: [
    dropTrueTypeFallbacks(),
    vue({ template: { transformAssetUrls } }),
    quasar({ sassVariables: here('assets/quasar-variables.sass') }),
  ],
  build: {
    outDir: here('dist'),
    emptyOutDir: true,
    assetsDir: 'assets',
    // The pages' policy allows no data: URLs, so fonts and pictures must stay files.
    assetsInlineLimit: 0,
    sourcemap: false,
    cssCodeSplit: false,
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      input: {
        main: here('index.html'),
        print: here('src-print/index.html'),
      },
    },
  },
});
