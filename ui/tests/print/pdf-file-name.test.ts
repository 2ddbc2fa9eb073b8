import { describe, expect, test } from 'vitest';
import { pdfFileName } from '../../print/export/pdf-file-name';

describe('the name of an exported notebook', () => {
  test.each([
    ['Léa Martin', 'Grande section', 'Septembre', 'Février', 'Léa Martin - Grande section - Septembre-Février.pdf'],
    // What Linux, FAT or NTFS refuse is replaced; blanks are folded.
    ['Tom "Tomy" B.', 'GS/MS : Les *Lutins*?', 'Mars', 'Juin', 'Tom -Tomy- B - GS-MS - Les -Lutins-- - Mars-Juin.pdf'],
    ['  Zoé\t\nPetit  ', 'CP<1>|a\\b', 'Mars', 'Juin', 'Zoé Petit - CP-1--a-b - Mars-Juin.pdf'],
    // A hidden file, or an empty name, is never made.
    ['..', '...Lutins', 'Mars', 'Juin', 'Élève - Lutins - Mars-Juin.pdf'],
  ])('%j of %j', (pupil, classroom, start, end, expected) => {
    expect(pdfFileName(pupil, classroom, start, end)).toBe(expected);
  });

  test('stays within the bytes a file system allows, cutting between characters', () => {
    const name = pdfFileName('é'.repeat(300), '😀'.repeat(100), 'Septembre', 'Décembre');
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(240);
    expect(name).toMatch(/^é+ - 😀+ - Septembre-Décembre\.pdf$/u);
  });
});
