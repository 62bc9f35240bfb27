// Build settings shared by the web build and the host build. Their defaults live in
// build-settings.json, which CMake reads too; scripts/build hands every setting to both halves.
import defaults from "./build-settings.json";

export interface BuildSettings {
  serviceDomain: string;
  serviceHost: string;
  mediaHost: string;
  gifDomain: string;
}

export function buildSettings(env: NodeJS.ProcessEnv = process.env): BuildSettings {
  return {
    serviceDomain: env.VYNTRA_SERVICE_DOMAIN || defaults.VYNTRA_SERVICE_DOMAIN,
    serviceHost: env.VYNTRA_SERVICE_HOST || defaults.VYNTRA_SERVICE_HOST,
    mediaHost: env.VYNTRA_MEDIA_HOST || defaults.VYNTRA_MEDIA_HOST,
    gifDomain: env.VYNTRA_GIF_DOMAIN || defaults.VYNTRA_GIF_DOMAIN,
  };
}
