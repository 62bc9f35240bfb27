import { callIcons, type CallIconName } from "./callIcons";

export function CallIcon({ name, size = 20 }: { name: CallIconName; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {callIcons[name].map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}
