import { readFileSync, readdirSync } from 'node:fs';
import { posix } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import vue from '@vitejs/plugin-vue';
import { quasar, transformAssetUrls } from '@quasar/vite-plugin';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// Trims the font sheets before they are bundled, to keep the program small:
// Font Awesome lists a TrueType fallback after each WOFF2 file, and every web
// view we ship in reads WOFF2; Roboto comes in nine script subsets, and French
// text needs only the Latin ones.
const robotoSubsetsKept = new Set(['latin', 'latin-ext']);

function trimFontSheets(): Plugin {
  return {
    name: 'pivoine:trim-font-sheets',
    enforce: 'pre',
    transform(code, id) {
      if (/@fortawesome[\\/]fontawesome-free[\\/].*\.css$/.test(id)) {
        return { code: code.replace(/,\s*url\([^)]*\.ttf["']?\)\s*format\(["']truetype["']\)/g, ''), map: null };
      }
      if (/[\\/]roboto-font[\\/]roboto-font\.css$/.test(id)) {
        const blocks = code.split(/(?=\/\*\s*[\w-]+\s*\*\/\s*@font-face)/);
        const kept = blocks.filter((block) => {
          const subset = /^\/\*\s*([\w-]+)\s*\*\//.exec(block)?.[1];
          return subset === undefined || robotoSubsetsKept.has(subset);
        });
        return { code: kept.join(''), map: null };
      }
      return null;
    },
  };
}

// The pages' Quasar sheet (assets/quasar-sheet.sass) holds the sheets of the parts of Quasar
// the pages are built with and no others. A page that comes to use another part stops the build
// here, rather than showing it unstyled.
function checkQuasarSheet(): Plugin {
  const quasarSource = here('node_modules/quasar/src/');
  return {
    name: 'pivoine:check-quasar-sheet',
    apply: 'build',
    generateBundle(_options, bundle) {
      const imports = (text: string) => [...text.matchAll(/^@import '(.+)'$/gm)].map((found) => found[1]);
      const imported = new Set(imports(readFileSync(here('assets/quasar-sheet.sass'), 'utf8')).map((file) => file.replace(/^quasar\/src\//, '')));
      // Quasar's own helpers, variables and core sheets, as its index names them, are all there.
      const core = imports(readFileSync(quasarSource + 'css/index.sass', 'utf8'))
        .filter((file) => file.startsWith('./'))
        .map((file) => `css/${file.slice(2)}`)
        .filter((file) => !imported.has(file));
      const parts = new Set<string>();
      for (const output of Object.values(bundle)) {
        if (output.type !== 'chunk') continue;
        for (const id of output.moduleIds) {
          const part = /[\\/]quasar[\\/]src[\\/]((?:components|composables|directives|plugins)[\\/][^\\/]+)[\\/]/.exec(id);
          if (part) parts.add(part[1].replaceAll('\\', '/'));
        }
      }
      const missing = [...parts]
        .flatMap((part) =>
          readdirSync(quasarSource + part, { recursive: true, encoding: 'utf8' })
            .filter((name) => name.endsWith('.sass'))
            .map((name) => `${part}/${name.replaceAll('\\', '/')}`),
        )
        .filter((file) => !imported.has(file));
      missing.push(...core);
      if (missing.length > 0) this.error(`assets/quasar-sheet.sass lacks the sheets of parts of Quasar the pages use: ${missing.join(', ')}`);
    },
  };
}

// A built file as seen from another one (both named from the output's top).
const relativeTo = (from: string, file: string) => posix.relative(posix.dirname(from), file);

// The pages are served at "/" by the desktop window and under a run's path prefix in browser
// mode, so no built file names its neighbours from the top: the entry pages name theirs from
// their <base> element (the build's "/", or the prefix that browser mode puts ahead of it),
// style sheets and scripts from where they themselves are.
function urlFromBase(fileName: string, { hostType }: { hostType: 'js' | 'css' | 'html' }) {
  return hostType === 'html' ? fileName : { relative: true };
}

// The policy's img-src has no data: source, so a picture written into a style
// sheet as a data: URL (Quasar has one) would never show; write it out as a file.
function dataUrlsToFiles(): Plugin {
  return {
    name: 'pivoine:data-urls-to-files',
    enforce: 'post',
    apply: 'build',
    generateBundle(_options, bundle) {
      const written = new Map<string, string>();
      for (const output of Object.values(bundle)) {
        if (output.type !== 'asset' || !output.fileName.endsWith('.css')) continue;
        output.source = String(output.source).replace(
          /url\(\s*["']?data:image\/(png|gif|jpeg|svg\+xml);base64,([A-Za-z0-9+/=]+)["']?\s*\)/g,
          (_match, type: string, data: string) => {
            let fileName = written.get(data);
            if (!fileName) {
              const extension = type === 'svg+xml' ? 'svg' : type === 'jpeg' ? 'jpg' : type;
              const reference = this.emitFile({ type: 'asset', name: `inline.${extension}`, source: Buffer.from(data, 'base64') });
              fileName = this.getFileName(reference);
              written.set(data, fileName);
            }
            return `url(${relativeTo(output.fileName, fileName)})`;
          },
        );
      }
    },
  };
}

export default defineConfig({
  root: here('.'),
  base: '/',
  // The cover photographs live at the repository's top level and are served at "/classroom.jpg" etc.
  publicDir: here('../public'),
  experimental: { renderBuiltUrl: urlFromBase },
  plugins: [
    trimFontSheets(),
    checkQuasarSheet(),
    dataUrlsToFiles(),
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
    // Each page reads the sheets of its own parts, and a part loaded later brings its sheet.
    cssCodeSplit: true,
    chunkSizeWarningLimit: 2048,
    rolldownOptions: {
      // Sass compiling Quasar's sheet dominates the build; the timing report says only that.
      checks: { pluginTimings: false },
      input: {
        main: here('index.html'),
        print: here('src-print/index.html'),
      },
    },
  },
});
