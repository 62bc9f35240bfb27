// Build settings baked into the bundle by the web build.
declare const __VYNTRA_SETTINGS__: {
  serviceDomain: string;
  serviceHost: string;
  mediaHost: string;
  gifDomain: string;
};

export const settings = __VYNTRA_SETTINGS__;
