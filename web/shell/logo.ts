// The application's mark, embedded where the page shows it large (login card, empty chat pane).

export const LOGO_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">' +
  '<rect width="512" height="512" rx="112" fill="#F8EEDB"/>' +
  '<path d="M256 104c-92.8 0-168 63.6-168 142 0 42.4 22 80.4 56.8 106.4L128 408l76.4-28.6A196 196 0 0 0 256 388c92.8 0 168-63.6 168-142S348.8 104 256 104z" fill="#0F3B24"/>' +
  '<path d="M178 188l78 128 78-128" fill="none" stroke="#F4A236" stroke-width="40" stroke-linecap="round" stroke-linejoin="round"/>' +
  "</svg>";

export const logoUrl = "data:image/svg+xml;utf8," + encodeURIComponent(LOGO_SVG);
