import { defineConfig } from 'vitest/config';

// One page, one script, one stylesheet and the opener module, all served from memory by the
// program; small images are inlined as data addresses so nothing else needs to be stored.
export default defineConfig({
  base: '/',
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    target: 'es2022',
    assetsInlineLimit: 8192,
    modulePreload: false,
    sourcemap: false,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
