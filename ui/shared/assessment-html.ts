// The pupil's assessment ("Bilan") is HTML from the rich-text editor. Whatever is shown or
// put back into the editor goes through here first: a text carried over from another
// program or edited by hand in the database must not run a script or load anything.
import DOMPurify from 'dompurify';

// What the editor produces: blocks, line breaks and the inline styles of its tools.
const allowedTags = [
  'p', 'div', 'br', 'span', 'b', 'strong', 'i', 'em', 'u', 's', 'strike', 'del',
  'ul', 'ol', 'li', 'blockquote', 'font', 'sub', 'sup', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
];
const allowedAttributes = ['style', 'align', 'color', 'face', 'size'];
// A style may still fetch through url(), image-set() or @import.
const loadsSomething = /url\s*\(|image-set\s*\(|@import|expression\s*\(/i;

let purifier: ReturnType<typeof DOMPurify> | null = null;

function configuredPurifier(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  purifier = DOMPurify(window);
  purifier.addHook('uponSanitizeAttribute', (_node, data) => {
    if (data.attrName === 'style' && loadsSomething.test(data.attrValue)) data.keepAttr = false;
  });
  return purifier;
}

export function sanitizeAssessment(html: unknown): string {
  if (typeof html !== 'string' || html === '') return '';
  return configuredPurifier().sanitize(html, {
    ALLOWED_TAGS: allowedTags,
    ALLOWED_ATTR: allowedAttributes,
    ALLOW_DATA_ATTR: false,
  });
}

/** Whether an assessment says nothing: no text once its tags and blanks are set aside. */
export function isEmptyAssessment(html: unknown): boolean {
  if (typeof html !== 'string') return true;
  return html.replace(/<[^>]*>/g, '').replace(/&nbsp;|&#160;|\s/g, '') === '';
}
