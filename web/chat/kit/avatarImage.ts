import { useEffect, useState } from "react";

/** Resolves to the object URL of an avatar's picture. */
export type AvatarLoader = (fileId: string) => Promise<string>;

let loadAvatar: AvatarLoader | null = null;

/** Sets where avatar pictures come from (the page's shared avatar cache); until then tiles show initials. */
export function setAvatarLoader(loader: AvatarLoader | null): void {
  loadAvatar = loader;
}

interface Loaded {
  id: string;
  url: string;
}

/** The loaded picture of one tile, or null while loading, without an id, or after a failure. */
export function avatarImage(fileId: string | null | undefined): string | null {
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    const load = loadAvatar;
    if (!fileId || !load) return;
    let current = true;
    load(fileId).then(
      (url) => {
        if (current) setLoaded({ id: fileId, url });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [fileId]);

  // A picture of an earlier id is never shown, not even for the one render before the effect runs.
  return loaded && fileId && loaded.id === fileId ? loaded.url : null;
}
