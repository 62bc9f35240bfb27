import type { Message } from "../service/types";
import { gifBody } from "../state/controller/display";
import { gifBoxSize } from "./pictureBox";

/** A GIF from the provider's own image domain; anything else shows as the text "GIF". */
export function GifView({ m }: { m: Message }) {
  const body = gifBody(m);
  if (!body) return <div className="text">GIF</div>;
  const size = gifBoxSize(body.w, body.h);
  const title = typeof body.title === "string" ? body.title : "";
  return (
    <div className="image-box gif-box" style={{ width: size.width, height: size.height }} title={title}>
      <img src={body.url} alt={title !== "" ? title : "GIF"} draggable={false} />
    </div>
  );
}
