// How a synthesis sheet falls onto A4 pages. The sheet is laid out in units of the paper's
// width, so the heights measured on screen, taken as centimetres of a 19 cm wide sheet, are
// those of the paper. Page breaks fall between domains only; every page that holds domains
// starts with the row of level headings, and the date and signatures stay together.

/** The heights, in centimetres of paper, of the blocks of one sheet. */
export interface SheetHeights {
  /** Title, introduction and the school and pupil line, on the first page only. */
  top: number;
  /** The row of level headings, repeated at the top of each page's grid. */
  heading: number;
  /** Each domain with its items and text, in the form's order. */
  domains: number[];
  /** The date and the signature boxes. */
  footer: number;
}

export interface SheetPage {
  /** Indexes of the domains on the page. */
  domains: number[];
  footer: boolean;
}

export function sheetPages(heights: SheetHeights, pageHeight: number): SheetPage[] {
  const pages: SheetPage[] = [];
  let page: SheetPage = { domains: [], footer: false };
  let used = heights.top;
  heights.domains.forEach((domain, index) => {
    // The first domain of a page stays on it even when too tall: the next page would be no better.
    if (page.domains.length > 0 && used + domain > pageHeight) {
      pages.push(page);
      page = { domains: [], footer: false };
      used = 0;
    }
    if (page.domains.length === 0) used += heights.heading;
    used += domain;
    page.domains.push(index);
  });
  if (used + heights.footer > pageHeight && page.domains.length > 0) {
    pages.push(page);
    page = { domains: [], footer: false };
  }
  page.footer = true;
  pages.push(page);
  return pages;
}
