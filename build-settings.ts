// Build settings shared by the web build and the host build (CMake reads the
// same environment variables). Development defaults point at the dev service.
export interface BuildSettings {
  serviceDomain: string;
  serviceHost: string;
  mediaHost: string;
  gifDomain: string;
}

export function buildSettings(env: NodeJS.ProcessEnv = process.env): BuildSettings {
  return {
    serviceDomain: env.VYNTRA_SERVICE_DOMAIN || "localhost",
    serviceHost: env.VYNTRA_SERVICE_HOST || "localhost:8443",
    mediaHost: env.VYNTRA_MEDIA_HOST || "media.localhost:7880",
    gifDomain: env.VYNTRA_GIF_DOMAIN || "gifs.localhost",
  };
}
