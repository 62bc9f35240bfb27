import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { RegionBoundary } from "./RegionBoundary";

afterEach(cleanup);

function Broken({ when }: { when: boolean }): string {
  if (when) throw new Error("bad record");
  return "список";
}

/** Two regions side by side and a field with typed text outside both. */
function Window({ brokenChat }: { brokenChat: number }) {
  const [chat, setChat] = useState(1);
  const [text, setText] = useState("");
  return (
    <div>
      <RegionBoundary region="sidebar" className="sidebar">
        <button type="button" onClick={() => setChat(chat + 1)}>
          другой чат
        </button>
      </RegionBoundary>
      <RegionBoundary region="chat view" className="chat" resetKey={chat}>
        <Broken when={chat === brokenChat} />
      </RegionBoundary>
      <textarea value={text} onChange={(e) => setText(e.currentTarget.value)} />
    </div>
  );
}

describe("RegionBoundary", () => {
  it("shows the generic error text in the failed region only, and another chat gets a new try", () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = render(<Window brokenChat={1} />);
    const field = container.querySelector("textarea") as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: "черновик" } });

    const failed = screen.getByRole("alert");
    expect(failed.textContent).toBe("Что-то пошло не так");
    expect(failed.className).toBe("region-error chat");
    expect(screen.getByText("другой чат").tagName).toBe("BUTTON");
    expect(field.value).toBe("черновик");

    fireEvent.click(screen.getByText("другой чат"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(container.textContent).toContain("список");
    expect(field.value).toBe("черновик");
    quiet.mockRestore();
  });
});
