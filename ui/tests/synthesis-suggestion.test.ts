// The levels Pivoine suggests on the end-of-cycle synthesis, read from a small cycle of
// records: which skills bear on which item, and the share of them acquired.
import { describe, expect, it } from 'vitest';
import { builtInModels } from '../shared/models';
import { suggestSynthesis, type CycleSkill } from '../shared/synthesis/suggestion';
import { currentSynthesisModel, modelItems, type SynthesisModel } from '../shared/synthesis/synthesis-model';
import { parseSynthesis } from '../shared/synthesis/synthesis-record';

const model: SynthesisModel = {
  id: 'test',
  title: 'Synthèse',
  reference: '',
  domains: [
    {
      id: 'langage',
      title: 'Mobiliser le langage dans toutes ses dimensions',
      treeTitles: ['Mobiliser le langage dans toutes ses dimensions'],
      items: [
        { id: 'oral', title: 'Langage oral', mainSkills: ["L'oral : Oser entrer en communication"] },
        { id: 'ecrit', title: "Découverte de l'écrit", mainSkills: ["L'écrit : Découvrir le principe alphabétique"] },
        { id: 'rien', title: 'Mémorisation', mainSkills: ['Une compétence principale absente'] },
      ],
    },
    {
      id: 'monde',
      title: 'Explorer le monde',
      treeTitles: ['Explorer le monde'],
      items: [{ id: 'temps', title: 'Temps', mainSkills: ['Se repérer dans le temps'] }],
    },
  ],
};

const langage = 'Mobiliser le langage dans toutes ses dimensions';
const skill = (student: string, domain: string, main: string, title: string, valid: boolean): CycleSkill => ({ student, domain, main, title, valid });

describe('the suggested levels of the synthesis', () => {
  const gs = 'gs';
  const ms = 'ms';
  const cycle: CycleSkill[] = [
    skill(gs, langage, "L'oral : Oser entrer en communication", 'Je parle en groupe', true),
    skill(gs, langage, "L'oral : Oser entrer en communication", 'Je raconte', true),
    // The built-in tree of one year spells a title with a trailing mark and another apostrophe.
    skill(gs, langage, 'L’écrit : Découvrir le principe alphabétique&', 'Je reconnais les lettres', false),
    skill(gs, langage, "L'écrit : Découvrir le principe alphabétique", 'J’écris mon prénom', false),
    // Acquired the year before only: it counts once, as acquired.
    skill(ms, langage, "L'écrit : Découvrir le principe alphabétique", 'J’écris mon prénom ', true),
    skill(ms, langage, "L'écrit : Découvrir le principe alphabétique", 'Je connais des sons', false),
    skill(gs, 'Explorer le monde', 'Se repérer dans le temps', 'Je connais les jours', false),
  ];

  it('gives the share of acquired skills among those that bear on each item', () => {
    const found = suggestSynthesis(model, cycle);
    const summary = Object.fromEntries([...found].map(([id, s]) => [id, [s.acquired, s.total, s.level]]));
    expect(summary).toEqual({
      oral: [2, 2, 'often'], // all acquired
      ecrit: [1, 3, 'not-yet'], // one of three, the earlier year's included
      temps: [0, 1, 'not-yet'], // none acquired
    });
    // An item no skill bears on has no suggestion at all.
    expect(found.has('rien')).toBe(false);
    // The skills shown on hover: acquired first, each once.
    expect(found.get('ecrit')?.skills).toEqual([
      { title: 'J’écris mon prénom', valid: true },
      { title: 'Je reconnais les lettres', valid: false },
      { title: 'Je connais des sons', valid: false },
    ]);
  });

  it.each([
    [1, 5, 'not-yet'],
    [2, 5, 'on-the-way'],
    [2, 3, 'on-the-way'],
    [3, 4, 'often'],
  ] as const)('%i acquired of %i suggests %s', (acquired, total, level) => {
    const skills = Array.from({ length: total }, (_, index) =>
      skill(gs, langage, "L'oral : Oser entrer en communication", `Compétence ${index}`, index < acquired),
    );
    expect(suggestSynthesis(model, skills).get('oral')?.level).toBe(level);
  });

  it('reads a tree of its own through the domain of the same title, and nothing else', () => {
    const own = [
      skill('own', 'Explorer le monde ', 'Les saisons', 'Je nomme les saisons', true),
      skill('own', 'Explorer le monde', 'Les jours', 'Je dis les jours', false),
      skill('own', 'Mes ateliers', 'Puzzles', 'Je fais un puzzle', true),
    ];
    const found = suggestSynthesis(model, own);
    expect(found.get('temps')).toMatchObject({ acquired: 1, total: 2 });
    // The domain's other items, and the items of domains the tree does not have, get nothing.
    expect([...found.keys()]).toEqual(['temps']);
  });

  it('maps every item of the form to main skills the built-in models hold', () => {
    const mains = new Set<string>();
    for (const builtIn of builtInModels.values()) {
      for (const domain of builtIn.skills) for (const main of domain.skills) mains.add(main.title.replace(/[.&]+$/, '').replace('’', "'"));
    }
    const unknown = modelItems(currentSynthesisModel).flatMap((item) => item.mainSkills.filter((main) => !mains.has(main)));
    expect(unknown).toEqual([]);
    expect(modelItems(currentSynthesisModel).filter((item) => item.mainSkills.length === 0)).toEqual([]);
  });
});

describe('a stored synthesis read back', () => {
  it('keeps what belongs to its model and drops the rest', () => {
    const stored = JSON.stringify({
      model: currentSynthesisModel.id,
      levels: { 'langage-oral': 'often', temps: 'not-yet', inconnu: 'often', espace: 'toujours' },
      texts: { langage: 'Aime raconter', ailleurs: 'x', 'explorer-monde': 42 },
      date: '2026-06-20',
    });
    expect(parseSynthesis(stored)).toEqual({
      model: currentSynthesisModel.id,
      levels: { 'langage-oral': 'often', temps: 'not-yet' },
      texts: { langage: 'Aime raconter' },
      date: '2026-06-20',
    });
  });

  it.each([null, '', 'pas du JSON', '[1]', '{"levels":{"temps":"often"}}'])('%j reads as an empty synthesis', (text) => {
    expect(parseSynthesis(text)).toEqual({ model: currentSynthesisModel.id, levels: {}, texts: {}, date: '' });
  });

  it('marks a synthesis of a form it does not know, and keeps nothing of it', () => {
    expect(parseSynthesis('{"model":"un-modele-futur","levels":{"temps":"often"}}')).toEqual({
      model: currentSynthesisModel.id,
      levels: {},
      texts: {},
      date: '',
      laterForm: 'un-modele-futur',
    });
  });
});
