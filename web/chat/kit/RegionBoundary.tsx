import { Component, type ErrorInfo, type ReactNode } from "react";
import { errorText } from "./errorText";

interface Props {
  /** Names the region in the console report. */
  region: string;
  /** The region's own class, so that the fallback takes the region's place in the layout. */
  className?: string;
  /** A change of this value (another chat opened) gives the region a new try. */
  resetKey?: unknown;
  children: ReactNode;
}

interface State {
  failed: boolean;
  key: unknown;
}

/**
 * Keeps a render error inside one region of the window: that region shows the generic error text,
 * the rest of the window goes on working.
 */
export class RegionBoundary extends Component<Props, State> {
  state: State = { failed: false, key: this.props.resetKey };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return props.resetKey !== state.key ? { failed: false, key: props.resetKey } : null;
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`The ${this.props.region} failed to render`, error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className={["region-error", this.props.className].filter(Boolean).join(" ")} role="alert">
        {errorText(null)}
      </div>
    );
  }
}
