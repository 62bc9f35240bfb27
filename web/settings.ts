// Build settings baked into the bundle by the web build.
declare const __VYNTRA_SETTINGS__: {
  serviceDomain: string;
  serviceHost: string;
  mediaHost: string;
  gifDomain: string;
};

export const settings = __VYNTRA_SETTINGS__;

/**
 * The dev service's port in a development build (one whose service host is on `localhost`, where
 * the dev service also serves the GIF provider's pictures); null in a release build or when the
 * service listens on the default port.
 */
export function developmentPort(serviceHost: string = settings.serviceHost): string | null {
  let url: URL;
  try {
    url = new URL("https://" + serviceHost);
  } catch {
    return null;
  }
  return url.hostname === "localhost" && url.port !== "" ? url.port : null;
}
