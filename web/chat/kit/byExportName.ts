type Module = Record<string, unknown>;

/**
 * Finds a value by its exported name among modules gathered with `import.meta.glob`. A module
 * still being evaluated (an import cycle) throws on access: it is skipped and looked up again on
 * the next call, so only values actually found are remembered.
 */
export function byExportName(modules: Record<string, Module>) {
  const found = new Map<string, unknown>();
  return function provided<T>(name: string, kind: "function" | "object" = "function"): T | null {
    if (found.has(name)) return found.get(name) as T;
    for (const module of Object.values(modules)) {
      let value: unknown;
      try {
        value = module[name];
      } catch {
        continue;
      }
      if (typeof value === kind && value !== null) {
        found.set(name, value);
        return value as T;
      }
    }
    return null;
  };
}
