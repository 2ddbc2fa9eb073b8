// What a new school year proposes: the section after the one ending, and the new name.
import { describe, expect, it } from 'vitest';
import { nextClassroomName, nextSection, nextSectionFirst, sectionOf } from '../main/school-year/next-section';
import { newYearDoneText } from '../main/school-year/new-year-done';
import { builtInModels } from '../shared/models';

describe('the next section', () => {
  it.each([
    // name, model the tree was made from, section found, next section
    ['Les Coccinelles', 'Petite section', 'Petite section', 'Moyenne section'],
    ['Petite section B', 'Moyenne section', 'Moyenne section', 'Grande section'], // the tree wins over the name
    ['Les Renards', 'Grande section', 'Grande section', undefined],
    ['MS Les Renards', 'Moyenne section (vide)', 'Moyenne section', 'Grande section'], // no skill: the name tells
    ['PS-MS', 'Petite section (vide)', undefined, undefined], // two sections named: no guess
    ['Ma classe', undefined, undefined, undefined],
  ])('%s made from %s is %s, followed by %s', (name, model, section, next) => {
    const tree = model === undefined ? undefined : builtInModels.get(model);
    expect(sectionOf(name, tree, builtInModels)).toBe(section);
    expect(nextSection(sectionOf(name, tree, builtInModels))).toBe(next);
  });

  it('is offered first, the other models keeping their order', () => {
    expect([...nextSectionFirst(builtInModels, 'Grande section').keys()]).toEqual([
      'Grande section',
      'Petite section',
      'Moyenne section',
      'Petite section (vide)',
      'Moyenne section (vide)',
      'Grande section (vide)',
    ]);
    expect(nextSectionFirst(builtInModels, undefined)).toBe(builtInModels);
  });

  // Never the former name unchanged: both are listed side by side once the old one is archived.
  it.each([
    ['Petite section Les Coccinelles', 'Petite section', 'Moyenne section Les Coccinelles'],
    ['PS Les Coccinelles', 'Petite section', 'MS Les Coccinelles'],
    ['Les Coccinelles', 'Petite section', 'Les Coccinelles (Moyenne section)'],
    ['Les Coccinelles (Moyenne section)', 'Moyenne section', 'Les Coccinelles (Grande section)'],
    ['PSYCHO', 'Petite section', 'PSYCHO (Moyenne section)'],
    ['Les Lutins 2025/2026', 'Petite section', 'Les Lutins 2026/2027'],
    ['PS Les Lutins 2025/2026', 'Petite section', 'MS Les Lutins 2026/2027'],
    ['Les Renards', 'Grande section', 'Les Renards 2026/2027'],
    ['Ma classe', undefined, 'Ma classe 2026/2027'],
  ] as const)('proposes %s (%s) as %s', (name, section, next) => {
    expect(nextClassroomName(name, section, nextSection(section), 2026)).toBe(next);
  });
});

describe('what the teacher reads once the new year is written', () => {
  it.each([
    [
      { going: 2, staying: 1, destination: 'MS Les Lutins', from: 'PS Les Lutins', archived: true },
      "2 élèves inscrits en MS Les Lutins. L'ancienne classe « PS Les Lutins » est archivée : elle reste consultable dans Paramètres, onglet « Archives ». L'élève non coché y reste.",
    ],
    [
      { going: 1, staying: 0, destination: 'GS B', from: 'MS B', archived: false },
      "1 élève inscrit en GS B. L'ancienne classe « MS B » reste dans vos classes.",
    ],
    [
      { going: 3, staying: 2, destination: 'CP', from: 'GS', archived: false },
      "3 élèves inscrits en CP. L'ancienne classe « GS » reste dans vos classes. Les 2 élèves non cochés y restent.",
    ],
  ])('%o', (done, text) => {
    expect(newYearDoneText(done)).toBe(text);
  });
});
