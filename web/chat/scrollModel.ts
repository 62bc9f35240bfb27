// Scrolling rules of the message list, as pure decisions over the container's measures.

/** Closer to the bottom than this counts as being at the bottom. */
export const BOTTOM_BAND_PX = 80;
/** Scrolling up more than this past the last automatic bottom scroll stops following. */
export const STICK_SLACK_PX = 2;
/** Older history is asked for when the offset is below this. */
export const LOAD_OLDER_PX = 200;

export interface ScrollMeasures {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export function atBottom(m: ScrollMeasures): boolean {
  return m.scrollHeight - m.scrollTop - m.clientHeight < BOTTOM_BAND_PX;
}

export interface ScrollDecision {
  stick: boolean;
  /** Content grew under a stuck view: go back to the bottom. */
  toBottom: boolean;
  loadOlder: boolean;
}

/** What one scroll event decides, given whether the list followed the bottom and the last bottom mark. */
export function onScrollDecision(m: ScrollMeasures, stick: boolean, bottomMark: number): ScrollDecision {
  const bottom = atBottom(m);
  const nextStick = bottom || (stick && m.scrollTop >= bottomMark - STICK_SLACK_PX);
  return { stick: nextStick, toBottom: nextStick && !bottom, loadOlder: m.scrollTop < LOAD_OLDER_PX };
}

/** The first page does not fill the pane: there is nothing to scroll, so older pages come without a scroll. */
export function needsMoreToFill(m: ScrollMeasures): boolean {
  return m.scrollHeight <= m.clientHeight + 1;
}
