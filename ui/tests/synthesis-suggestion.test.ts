// The levels Pivoine suggests on the end-of-cycle synthesis, read from a small cycle of
// records: which skills bear on which item, and the share of them acquired; how the form's
// lines meet the built-in models; and a stored synthesis read back.
import { describe, expect, it } from 'vitest';
import { withEarlierSynthesis, withSuggestions } from '../main/synthesis/synthesis-form';
import { builtInModels } from '../shared/models';
import { normalizedTitle, suggestSynthesis, type CycleSkill } from '../shared/synthesis/suggestion';
import { currentSynthesisModel, firstNameOf, modelItems, type SynthesisModel } from '../shared/synthesis/synthesis-model';
import { emptySynthesis, parseSynthesis } from '../shared/synthesis/synthesis-record';

const model: SynthesisModel = {
  id: 'test',
  title: 'Synthèse',
  introduction: '',
  reference: '',
  mainSkillsOnNoItem: [],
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
      ecrit: [1, 3, null], // one of three, the earlier year's included: too little to say
      temps: [0, 1, null], // none recorded acquired: nothing suggested, never "not yet"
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

  // The notebook records acquisitions, not failures: what was not validated may not have been
  // looked at, so no share ever suggests "ne réussit pas encore".
  it.each([
    [0, 34, null],
    [0, 1, null],
    [1, 5, null],
    [3, 8, null],
    [2, 5, 'on-the-way'],
    [2, 3, 'on-the-way'],
    [5, 7, 'on-the-way'],
    [3, 4, 'often'],
    [1, 1, 'often'],
    [34, 34, 'often'],
  ] as const)('%i acquired of %i suggests %s', (acquired, total, level) => {
    const skills = Array.from({ length: total }, (_, index) =>
      skill(gs, langage, "L'oral : Oser entrer en communication", `Compétence ${index}`, index < acquired),
    );
    expect(suggestSynthesis(model, skills).get('oral')).toMatchObject({ acquired, total, level });
  });

  it('takes over only the levels suggested, into empty rows, and an earlier synthesis only where nothing is written', () => {
    // A child the notebook says little about: nothing is ticked for it.
    const nothing = suggestSynthesis(model, [skill(gs, langage, "L'oral : Oser entrer en communication", 'Je parle', false)]);
    expect(withSuggestions(emptySynthesis(), nothing).levels).toEqual({});
    const some = suggestSynthesis(model, cycle);
    const ticked = { ...emptySynthesis(), levels: { temps: 'on-the-way' as const } };
    expect(withSuggestions(ticked, some).levels).toEqual({ temps: 'on-the-way', oral: 'often' });

    const earlier = { ...emptySynthesis(), levels: { temps: 'often' as const, espace: 'not-yet' as const }, texts: { langage: 'Avant', 'explorer-monde': 'Curieux' } };
    const now = { ...emptySynthesis(), levels: { temps: 'on-the-way' as const }, texts: { langage: 'Maintenant', 'outils-pensee': ' ' } };
    expect(withEarlierSynthesis(now, earlier)).toMatchObject({
      levels: { temps: 'on-the-way', espace: 'not-yet' },
      texts: { langage: 'Maintenant', 'explorer-monde': 'Curieux' },
    });
    // Nothing of a form this version does not know is taken.
    expect(withEarlierSynthesis(now, { ...earlier, laterForm: 'un-modele-futur' })).toBe(now);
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
});

// Every line of the form must get a figure from every built-in model, and two lines must never
// count the same skills (they would always show the same figure). A skill the teacher adds
// under a main skill must still reach a line, so each main skill also holds one such skill.
describe('the lines of the form and the built-in models', () => {
  const form = currentSynthesisModel;
  const onNoItem = form.mainSkillsOnNoItem.map(normalizedTitle);
  const feeding = (item: (typeof form.domains)[number]['items'][number]) =>
    [...item.mainSkills, ...(item.skillsNamed ?? []).map((part) => part.mainSkill)].map(normalizedTitle);

  it.each([...builtInModels.keys()])('%s', (name) => {
    const tree = builtInModels.get(name)!;
    const skills: CycleSkill[] = tree.skills.flatMap((domain) =>
      domain.skills.flatMap((main) =>
        [...main.skills.map((one) => one.title), `Une compétence ajoutée sous « ${main.title} »`].map((title) => skill('year', domain.title, main.title, title, false)),
      ),
    );
    const found = suggestSynthesis(form, skills);
    const counted = new Set([...found.values()].flatMap((suggestion) => suggestion.skills.map((one) => one.title)));

    // Every main skill reaches a line with all its skills, or stands on the list of those that reach none.
    const mains = tree.skills.flatMap((domain) => domain.skills.map((main) => main.title));
    const reachingNone = mains.filter((main) => skills.some((one) => one.main === main && !counted.has(one.title.trim())));
    expect(reachingNone.map(normalizedTitle)).toEqual(mains.map(normalizedTitle).filter((main) => onNoItem.includes(main)));
    expect(mains.filter((main) => onNoItem.includes(normalizedTitle(main)) && skills.some((one) => one.main === main && counted.has(one.title.trim())))).toEqual([]);

    // Every line is reached by some main skill of the model.
    const titles = new Set(mains.map(normalizedTitle));
    expect(modelItems(form).filter((item) => !feeding(item).some((main) => titles.has(main))).map((item) => item.id)).toEqual([]);

    // No two lines count the same skills.
    const sets = [...found].map(([id, suggestion]) => [id, suggestion.skills.map((one) => one.title).sort().join('\n')] as const);
    const same = sets.flatMap(([id, set], at) => sets.slice(at + 1).filter(([, other]) => other === set).map(([other]) => `${id} = ${other}`));
    expect(same).toEqual([]);
  });
});

describe('the first name of the level columns', () => {
  it.each([
    ['Léa Martin', 'Léa'],
    ['MARTIN Léa', 'Léa'],
    ['DE LA FONTAINE Jean-Pierre', 'Jean-Pierre'],
    ['  Zoé  ', 'Zoé'],
    ['LÉA', 'LÉA'],
    ['', ''],
  ])('%j gives %j', (name, first) => {
    expect(firstNameOf(name)).toBe(first);
  });
});

describe('a stored synthesis read back', () => {
  it('keeps what belongs to its model, keeps aside the levels and texts of lines it no longer has, and drops the rest', () => {
    const stored = JSON.stringify({
      model: currentSynthesisModel.id,
      levels: { 'langage-oral': 'often', temps: 'not-yet', 'vivant-matiere-objets': 'often', espace: 'toujours' },
      texts: { langage: 'Aime raconter', 'vivre-ensemble': 'Aide les autres', 'explorer-monde': 42 },
      retiredLevels: { 'regle-collective': 'on-the-way', temps: 'often' },
      firstName: ' Léa ',
      date: '2026-06-20',
    });
    const read = parseSynthesis(stored);
    expect(read).toEqual({
      model: currentSynthesisModel.id,
      levels: { 'langage-oral': 'often', temps: 'not-yet' },
      texts: { langage: 'Aime raconter' },
      retiredLevels: { 'vivant-matiere-objets': 'often', 'regle-collective': 'on-the-way' },
      retiredTexts: { 'vivre-ensemble': 'Aide les autres' },
      firstName: 'Léa',
      date: '2026-06-20',
    });
    // Written back and read again, nothing is lost.
    expect(parseSynthesis(JSON.stringify(read))).toEqual(read);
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
