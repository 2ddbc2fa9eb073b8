// How a domain is drawn: its icon name and its colour come from the database as free text.

const styleNames = new Set(['fa-solid', 'fa-regular', 'fa-brands', 'fa-light', 'fa-thin', 'fa-duotone', 'fa-sharp']);

/** "fa-solid fa-NAME" for the first icon name in the stored text, or '' when there is none. */
export function solidIconClass(icon: unknown): string {
  if (typeof icon !== 'string') return '';
  const name = icon.split(/\s+/).find((token) => /^fa-[a-z0-9-]+$/.test(token) && !styleNames.has(token));
  return name ? `fa-solid ${name}` : '';
}
