// What a new school year proposes: the section after the one ending, and the new name.
import { describe, expect, it } from 'vitest';
import { nextClassroomName, nextSection, nextSectionFirst, sectionOf } from '../main/school-year/next-section';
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

  it.each([
    ['Petite section Les Coccinelles', 'Moyenne section Les Coccinelles'],
    ['PS Les Coccinelles', 'MS Les Coccinelles'],
    ['Les Coccinelles', 'Les Coccinelles'],
    ['PSYCHO', 'PSYCHO'],
  ])('renames %s to %s', (name, next) => {
    expect(nextClassroomName(name, 'Petite section', 'Moyenne section')).toBe(next);
  });
});
