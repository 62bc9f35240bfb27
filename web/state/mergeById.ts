/**
 * Every record of both lists, one per `id`, the incoming record winning, ascending by `id`.
 * Returns a new list; neither input is changed.
 */
export function mergeById<T extends { id: number }>(existing: readonly T[], incoming: readonly T[]): T[] {
  const byId = new Map<number, T>();
  for (const record of existing) byId.set(record.id, record);
  for (const record of incoming) byId.set(record.id, record);
  return Array.from(byId.values()).sort((a, b) => a.id - b.id);
}
