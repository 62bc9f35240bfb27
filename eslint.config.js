// Lint rules for the web client, the dev service, the end-to-end tests and the benchmarks' pages.
// The import zones keep each folder of web/ importing only downwards, as web/README.md draws it.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import { importX, createNodeResolver } from "eslint-plugin-import-x";

const screens = ["./web/chat", "./web/shell", "./web/calls"];

export default tseslint.config(
  { ignores: ["node_modules/", "dist/", "build/", "build-*/", ".devservice/", "host/", "web/public/"] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    settings: {
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".mjs"] })],
    },
    plugins: { "import-x": importX, "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // React's rules of hooks. The React Compiler's own rules (refs, purity, effects) stay off: the
      // client is not compiled by it, and the windowed lists read their refs during render on purpose.
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // The host's commands reject with a text, not an Error; the bridge and its stand-ins keep that contract.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // A leading underscore marks a parameter that a signature needs and the body does not use.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" },
      ],
      // node:test's test() and describe() return promises that the runner itself awaits.
      "@typescript-eslint/no-floating-promises": [
        "error",
        {
          allowForKnownSafeCalls: [
            { from: "package", package: "node:test", name: ["test", "describe", "it", "suite", "before", "after"] },
          ],
        },
      ],
      // An async function without await still turns a throw into a rejected promise, which the
      // callers of our promise-returning interfaces rely on.
      "@typescript-eslint/require-await": "off",
      "import-x/no-cycle": "error",
      "import-x/no-restricted-paths": [
        "error",
        {
          zones: [
            {
              target: "./web/bridge",
              from: ["./web/service", "./web/state", ...screens],
              message: "the desktop bridge is the bottom layer",
            },
            {
              target: "./web/service",
              from: ["./web/state", ...screens],
              message: "the service client imports only the bridge",
            },
            {
              target: "./web/state",
              from: screens,
              except: ["./CallController.ts", "./sounds.ts"],
              message: "the store and controller sit below the screens (the call controller is theirs)",
            },
            {
              target: "./web/chat/kit",
              from: ["./web/chat", "./web/shell", "./web/calls"],
              except: ["./kit"],
              message: "chat/kit is the screens' shared bottom",
            },
          ],
        },
      ],
    },
  },
  {
    // Tests hand methods of mocks to expect(), which never calls them, and read JSON, mock calls and
    // page values whose shape the assertions that follow check.
    files: ["**/*.test.ts", "**/*.test.tsx"],
    rules: {
      "@typescript-eslint/unbound-method": "off",
      "@typescript-eslint/no-unsafe-assignment": "off",
      "@typescript-eslint/no-unsafe-argument": "off",
      "@typescript-eslint/no-unsafe-return": "off",
      "@typescript-eslint/no-unsafe-member-access": "off",
      "@typescript-eslint/restrict-template-expressions": "off",
      // A test may drive a module through the layers above it (the boundary checks through the controller).
      "import-x/no-restricted-paths": "off",
    },
  },
  {
    // The dev service has no React: werift's use* functions are not hooks.
    files: ["devservice/**"],
    rules: { "react-hooks/rules-of-hooks": "off" },
  },
  {
    files: ["**/*.js", "**/*.mjs"],
    ...tseslint.configs.disableTypeChecked,
  },
  {
    // Run by Node, drawing in Chromium through a page it opens.
    files: ["web/bridge/tools/renderBadgeBase.mjs"],
    languageOptions: {
      globals: { URL: "readonly", process: "readonly", Image: "readonly", document: "readonly", console: "readonly" },
    },
  },
  {
    files: ["web/calls/noiseWorklet.js"],
    languageOptions: {
      globals: {
        AudioWorkletProcessor: "readonly",
        registerProcessor: "readonly",
        sampleRate: "readonly",
        console: "readonly",
      },
    },
  },
);
