// How a synthesis sheet is cut into A4 pages: between domains only, the signatures kept
// together, and never a page without its domains' headings.
import { describe, expect, it } from 'vitest';
import { sheetPages } from '../../print/synthesis/sheet-pages';

describe('the pages of a synthesis sheet', () => {
  const page = 26;
  it.each([
    ['short texts: one page', [3, 3, 3, 3, 3], 4, [{ domains: [0, 1, 2, 3, 4], footer: true }]],
    ['long texts: the domains that do not fit go on', [6, 6, 6, 6, 6], 4, [{ domains: [0, 1, 2], footer: false }, { domains: [3, 4], footer: true }]],
    ['the signatures alone on the next page', [5, 5, 5, 5], 4, [{ domains: [0, 1, 2, 3], footer: false }, { domains: [], footer: true }]],
    ['a domain taller than a page keeps a page of its own', [30, 3], 4, [{ domains: [0], footer: false }, { domains: [1], footer: true }]],
  ])('%s', (_case, domains, footer, pages) => {
    expect(sheetPages({ top: 3, heading: 1, domains, footer }, page)).toEqual(pages);
  });
});
