import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { appStore } from "../../state";
import { Linkify } from "./Linkify";
import { MentionText } from "./MentionText";

const { openLink } = vi.hoisted(() => ({ openLink: vi.fn() }));
vi.mock("../../bridge", () => ({ openLink }));

afterEach(() => {
  cleanup();
  appStore.reset();
  openLink.mockReset();
});

describe("Linkify", () => {
  it("keeps HTML in outside text as text", () => {
    const text = '<img src=x onerror="alert(1)"><b>bold</b> <a href="javascript:alert(2)">x</a>';
    const { container } = render(<Linkify text={text} />);
    expect(container.textContent).toBe(text);
    expect(container.querySelector("img, b, a")).toBeNull();
  });

  it("renders a link as an anchor that opens through openLink", () => {
    const { container } = render(<Linkify text="see https://example.org/x). ok" />);
    const links = container.querySelectorAll("a");
    expect(links).toHaveLength(1);
    expect(links[0].getAttribute("href")).toBe("https://example.org/x");
    expect(links[0].textContent).toBe("https://example.org/x");
    expect(container.textContent).toBe("see https://example.org/x). ok");

    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => {
      links[0].dispatchEvent(click);
    });
    expect(click.defaultPrevented).toBe(true);
    expect(openLink).toHaveBeenCalledExactlyOnceWith("https://example.org/x");
  });

  it("makes no anchor of other schemes", () => {
    const { container } = render(<Linkify text="javascript:alert(1) data:text/html,x file:///etc/passwd" />);
    expect(container.querySelector("a")).toBeNull();
  });

  it("keeps quotes in a link out of its markup", () => {
    const { container } = render(<Linkify text={'https://a.io/"onmouseover="x'} />);
    const link = container.querySelector("a") as HTMLAnchorElement;
    expect(link.getAttributeNames().sort()).toEqual(["href"]);
    fireEvent.click(link);
    expect(openLink).toHaveBeenCalledWith('https://a.io/"onmouseover="x');
  });

  it("highlights mentions in the plain pieces but not inside links", () => {
    const { container } = render(<Linkify text="@anna смотри https://x.io/@bob" />);
    expect([...container.querySelectorAll(".mention")].map((el) => el.textContent)).toEqual(["@anna"]);
    expect(container.querySelector("a")?.textContent).toBe("https://x.io/@bob");
  });
});

describe("MentionText", () => {
  it("marks mentions and the signed-in user's own, and follows a change of user", () => {
    const { container } = render(<MentionText text="@Ivan, @olga и mail@ivan" />);
    const classes = () => [...container.querySelectorAll("span")].map((el) => [el.textContent, el.className]);
    expect(classes()).toEqual([
      ["@Ivan", "mention"],
      ["@olga", "mention"],
    ]);
    act(() => appStore.set({ me: { id: 1, nick: "ivan", name: "", status: "", online: true } }));
    expect(classes()).toEqual([
      ["@Ivan", "mention mention-me"],
      ["@olga", "mention"],
    ]);
    expect(container.textContent).toBe("@Ivan, @olga и mail@ivan");
  });

  it("keeps markup in the text as text", () => {
    const { container } = render(<MentionText text="<script>x</script> @a" />);
    expect(container.querySelector("script")).toBeNull();
    expect(container.textContent).toBe("<script>x</script> @a");
  });
});
