// Where avatar pictures come from: the page's shared avatar cache, set once at start-up, so the
// avatar tiles below it need not import the cache's instance.

/** Resolves to the object URL of an avatar's picture. */
export type AvatarLoader = (fileId: string) => Promise<string>;

let loader: AvatarLoader | null = null;

/** Sets the loader; until then (and with null) tiles show initials. */
export function setAvatarLoader(next: AvatarLoader | null): void {
  loader = next;
}

export function avatarLoader(): AvatarLoader | null {
  return loader;
}
