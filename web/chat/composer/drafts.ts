// The composer's unsent text per chat. Held outside the component, so that a chat view that is
// drawn again from scratch (after a render error, say) gives the user back what they typed; the
// texts belong to one signed-in user and are forgotten when another signs in.

const texts = new Map<number, string>();
let owner: number | null = null;

/** The drafts of the signed-in user `userId`; another user's drafts are dropped first. */
export function draftsOf(userId: number | null): Map<number, string> {
  if (userId !== owner) {
    texts.clear();
    owner = userId;
  }
  return texts;
}
