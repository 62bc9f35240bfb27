import type { Message } from "../service/types";
import { clockTime } from "./kit/time";
import { callRecordText } from "./callText";

export function CallRecordLine({ m, mine }: { m: Message; mine: boolean }) {
  return <div className="call-msg">{"📞 " + callRecordText(m, mine) + " · " + clockTime(m.created_at)}</div>;
}
