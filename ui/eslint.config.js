import js from '@eslint/js';
import globals from 'globals';

// The page's lint: the recommended rules, unused names and loose equality as
// errors. The page runs in the window's browser; its tests run under Node and
// hand functions to the browser (page.evaluate), so they see both sets of names.
export default [
  js.configs.recommended,
  {
    files: ['src/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: globals.browser,
    },
  },
  {
    files: ['test/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.node, ...globals.browser },
    },
  },
  {
    files: ['src/**/*.js', 'test/**/*.js'],
    rules: {
      // Leaving one member out of a copy ({ sku, ...resto }) is not an unused name.
      'no-unused-vars': ['error', { caughtErrors: 'all', ignoreRestSiblings: true }],
      eqeqeq: ['error', 'always'],
    },
  },
];
