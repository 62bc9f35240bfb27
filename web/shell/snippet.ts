// The excerpt of a message search hit: where the first query word starts a word in the text,
// and how much of the text before it is shown. Positions are indices into the original text,
// and cuts fall only between whole characters (no surrogate pair or emoji sequence is split).

/** Characters shown before the matched word. */
export const SNIPPET_LEAD = 20;

export interface SnippetParts {
  /** True when text before the excerpt was left out ("…" is shown). */
  cut: boolean;
  before: string;
  match: string;
  after: string;
}

const WORD_CHAR = /[\p{L}\p{N}]/u;
const NON_WORD_RUN = /[^\p{L}\p{N}]+/u;

/** The query's words, lower-cased, in order. */
export function queryWords(query: string): string[] {
  return lowerCase(query)
    .split(NON_WORD_RUN)
    .filter((word) => word !== "");
}

/** Lower-cases code point by code point, so that each result index maps back to the original. */
function lowerCase(text: string): string {
  let out = "";
  for (const ch of text) out += ch.toLowerCase();
  return out;
}

interface LoweredText {
  lower: string;
  /** For each code unit of `lower`, the index of the original code point it came from. */
  origin: number[];
}

function lowerWithOrigins(text: string): LoweredText {
  let lower = "";
  const origin: number[] = [];
  let index = 0;
  for (const ch of text) {
    const low = ch.toLowerCase();
    for (let i = 0; i < low.length; i++) origin.push(index);
    lower += low;
    index += ch.length;
  }
  return { lower, origin };
}

/** The code point that ends just before `index` (handles a preceding surrogate pair). */
function charBefore(text: string, index: number): string {
  if (index <= 0) return "";
  const last = text.charCodeAt(index - 1);
  if (last >= 0xdc00 && last <= 0xdfff && index >= 2) {
    const lead = text.charCodeAt(index - 2);
    if (lead >= 0xd800 && lead <= 0xdbff) return text.slice(index - 2, index);
  }
  return text.slice(index - 1, index);
}

function atWordStart(text: string, index: number): boolean {
  return index === 0 || !WORD_CHAR.test(charBefore(text, index));
}

/** Start offsets of the text's user-perceived characters, plus the text's length at the end. */
function boundaries(text: string): number[] {
  const out: number[] = [];
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });
    for (const part of segmenter.segment(text)) out.push(part.index);
  } else {
    let index = 0;
    for (const ch of text) {
      out.push(index);
      index += ch.length;
    }
  }
  out.push(text.length);
  return out;
}

/** Position and length (in the original text) of the first query word found at a word start. */
export function findFirstWord(text: string, words: string[]): { start: number; end: number } | null {
  const { lower, origin } = lowerWithOrigins(text);
  for (const word of words) {
    let from = 0;
    for (;;) {
      const at = lower.indexOf(word, from);
      if (at < 0) break;
      const start = origin[at];
      // The match must begin where an original character begins, at a word start.
      if ((at === 0 || origin[at - 1] !== start) && atWordStart(text, start)) {
        // The end of the original character that the word's last code unit came from.
        const lastChar = origin[at + word.length - 1];
        const end = lastChar + charLength(text, lastChar);
        return { start, end };
      }
      from = at + 1;
    }
  }
  return null;
}

function charLength(text: string, index: number): number {
  const code = text.codePointAt(index);
  return code !== undefined && code > 0xffff ? 2 : 1;
}

/**
 * The excerpt for `text` and `query`, or null when no query word starts a word in the text
 * (then the whole text is shown unmarked).
 */
export function cutSnippet(text: string, query: string): SnippetParts | null {
  const words = queryWords(query);
  if (words.length === 0) return null;
  const found = findFirstWord(text, words);
  if (found === null) return null;
  const marks = boundaries(text);
  // Snap the mark outwards to whole characters.
  let start = found.start;
  let end = found.end;
  let first = 0;
  while (first + 1 < marks.length && marks[first + 1] <= start) first++;
  start = marks[first];
  let last = first;
  while (last < marks.length - 1 && marks[last] < end) last++;
  end = marks[last];
  const from = marks[Math.max(0, first - SNIPPET_LEAD)];
  return {
    cut: from > 0,
    before: text.slice(from, start),
    match: text.slice(start, end),
    after: text.slice(end),
  };
}
