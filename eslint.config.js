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
    rules: {
      ...reactHooks.configs.recommended.rules,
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
    files: ["**/*.js", "**/*.mjs"],
    ...tseslint.configs.disableTypeChecked,
  },
);
