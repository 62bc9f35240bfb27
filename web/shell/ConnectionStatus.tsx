import { isDnd } from "../state/store";
import { useAppStore } from "../state/useAppStore";
import { connectionLine } from "./connection";

/** The connection line under the user's name. */
export function ConnectionStatus() {
  const status = useAppStore((s) => s.status);
  const dnd = useAppStore(isDnd);
  const line = connectionLine(status, dnd);
  return <div className={line.className}>{line.text}</div>;
}
