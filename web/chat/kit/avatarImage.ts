import { useEffect, useState } from "react";
import { avatarLoader } from "../../state/files/avatarLoader";

interface Loaded {
  id: string;
  url: string;
}

/** The loaded picture of one tile, or null while loading, without an id, or after a failure. */
export function useAvatarImage(fileId: string | null | undefined): string | null {
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    const load = avatarLoader();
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
