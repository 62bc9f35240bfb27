// Test-set faults: slow a route down, answer it with an error, or drop its connection.

export interface FaultRule {
  id: number;
  /** Upper-case HTTP method; any method when absent. */
  method: string | null;
  /** A path prefix such as "/api/chats" or an exact path such as "/api/ws". */
  path: string;
  delay_ms: number;
  /** The status to answer with instead of the route's own reply; none lets the route answer after the delay. */
  status: number | null;
  /** The `error` field of that reply; null sends an empty body. */
  error: string | null;
  /** Destroys the connection without any reply (the client sees a network failure). */
  drop: boolean;
  /** Lets the route do its work, then destroys the connection instead of sending its reply. */
  drop_reply?: boolean;
  /** How many more requests the rule applies to; null for all. */
  times: number | null;
}

export class Faults {
  private rules: FaultRule[] = [];
  private nextId = 1;

  add(rule: Omit<FaultRule, "id">): FaultRule {
    const full = { ...rule, id: this.nextId++ };
    this.rules.push(full);
    return full;
  }

  clear(): void {
    this.rules = [];
  }

  list(): FaultRule[] {
    return this.rules.map((r) => ({ ...r }));
  }

  /** The first rule for this request, counted as used. */
  take(method: string, pathname: string): FaultRule | null {
    const rule = this.rules.find(
      (r) =>
        (r.method === null || r.method === method) && (pathname === r.path || pathname.startsWith(prefixOf(r.path))),
    );
    if (!rule) return null;
    if (rule.times !== null) {
      rule.times -= 1;
      if (rule.times <= 0) this.rules = this.rules.filter((r) => r !== rule);
    }
    return { ...rule };
  }
}

function prefixOf(path: string): string {
  return path.endsWith("/") ? path : `${path}/`;
}
