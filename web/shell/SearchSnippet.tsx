import { cutSnippet } from "./snippet";

export interface SearchSnippetProps {
  text: string;
  query: string;
}

/** A hit's text from shortly before the first query word, with that word marked. */
export function SearchSnippet({ text, query }: SearchSnippetProps) {
  const parts = cutSnippet(text, query);
  if (parts === null) return <>{text}</>;
  return (
    <>
      {parts.cut && "…"}
      {parts.before}
      <mark>{parts.match}</mark>
      {parts.after}
    </>
  );
}
