// The six built-in curriculum models: order, names, domain looks, per-domain counts and the
// titles that are easy to get wrong.
import { describe, expect, it } from 'vitest';
import { builtInModels } from '../../shared/models';
import type { SkillModel } from '../../shared/skill-model';

const domains = [
  ['Mobiliser le langage dans toutes ses dimensions', '#C40000', 'fa-solid fa-comment'],
  ["Agir, s'exprimer, comprendre à travers l'activité physique", '#F233D1', 'fa-solid fa-person-running'],
  ["Agir, s'exprimer, comprendre à travers l'activité artistique", '#7E02B8', 'fa-solid fa-paintbrush'],
  ['Acquérir les premiers outils mathématiques', '#FFD43B', 'fa-solid fa-calculator'],
  ['Explorer le monde', '#0FE523', 'fa-solid fa-earth-europe'],
  ['Apprendre ensemble et vivre ensemble', '#146EBE', 'fa-solid fa-people-group'],
];

// Main skills / skills per domain.
const counts: Record<string, [number, number][]> = {
  'Petite section': [[10, 32], [8, 12], [8, 16], [3, 32], [8, 27], [2, 3]],
  'Moyenne section': [[10, 17], [8, 11], [8, 11], [3, 29], [8, 19], [2, 3]],
  'Grande section': [[10, 41], [8, 18], [8, 9], [3, 35], [8, 32], [2, 2]],
};

const model = (name: string): SkillModel => builtInModels.get(name)!;
const skillTitles = (m: SkillModel) => m.skills.flatMap((d) => d.skills.flatMap((s) => s.skills.map((k) => k.title)));
const mainSkillTitles = (m: SkillModel) => m.skills.map((d) => d.skills.map((s) => s.title));

describe('built-in models', () => {
  it('are offered in order with their titles', () => {
    expect([...builtInModels.keys()]).toEqual([
      'Petite section', 'Moyenne section', 'Grande section',
      'Petite section (vide)', 'Moyenne section (vide)', 'Grande section (vide)',
    ]);
    expect([...builtInModels.values()].map((m) => m.title)).toEqual([
      'Petite section', 'Moyenne section', 'Grande section', 'Petite section', 'Moyenne section', 'Grande section',
    ]);
  });

  it('use the six domains with their colours and icons, the empty models stopping after the fifth', () => {
    for (const [name, m] of builtInModels) {
      const expected = name.endsWith('(vide)') ? domains.slice(0, 5) : domains;
      expect(m.skills.map((d) => [d.title, d.color, d.icon]), name).toEqual(expected);
    }
  });

  it.each(Object.entries(counts))('%s has the listed main skills and skills per domain', (name, perDomain) => {
    expect(model(name).skills.map((d) => [d.skills.length, d.skills.reduce((n, s) => n + s.skills.length, 0)])).toEqual(perDomain);
  });

  it('share main skills across the full models, bar the "&" of Grande section', () => {
    const ps = mainSkillTitles(model('Petite section'));
    expect(mainSkillTitles(model('Moyenne section'))).toEqual(ps);
    const gs = mainSkillTitles(model('Grande section'));
    expect(gs[0][5]).toBe("L'écrit : Découvrir le principe alphabétique&");
    expect(ps[0][5]).toBe("L'écrit : Découvrir le principe alphabétique");
    gs[0][5] = ps[0][5];
    expect(gs).toEqual(ps);
  });

  it('give the three empty models the same 38 main skills and no skill', () => {
    const empty = ['Petite section (vide)', 'Moyenne section (vide)', 'Grande section (vide)'].map(model);
    for (const m of empty) {
      expect(mainSkillTitles(m)).toEqual(mainSkillTitles(empty[0]));
      expect(mainSkillTitles(m).flat()).toHaveLength(38);
      expect(skillTitles(m)).toEqual([]);
    }
    expect(mainSkillTitles(empty[0])[1]).toEqual([
      "Agir dans l'espace, sur la durée et sur les objets",
      'Adapter ses équilibres et ses déplacements à des environnements et contraintes variées',
      "Communiquer avec les autres au travers d'actions à visée expressive ou artistique",
      'Collaborer, coopérer, s\'opposer',
    ]);
  });

  it('keep the exact texts: blanks, typographic apostrophes, full stops, duplicates', () => {
    const ms = skillTitles(model('Moyenne section'));
    expect(ms).toContain("Je nomme les différentes parties d'une plante.  ");
    expect(ms).toContain('Je représente quelque chose d’identifiable.');
    expect(ms).toContain('Je dessine à l’aide d’un modèle.');
    expect(ms).toContain('J associe des formes géométriques identiques');
    const ps = skillTitles(model('Petite section'));
    expect(ps[0]).toBe('Je communique avec des gestes.');
    expect(ps).toContain('J\'estime des quantités en utilisant les termes « beaucoup », « pas beaucoup », « pas du tout ».');
    expect(ps).toContain("J'ai réussi à prendre suelement un marron à la fois dans le panier");
    // One text under two main skills stays two nodes.
    expect(ps.filter((t) => t === "J'ai réussi à placer les lettres de mon prénom dans le bon ordre")).toHaveLength(2);
    const gs = skillTitles(model('Grande section'));
    expect(gs.filter((t) => t === 'Je sais réaliser un puzzle de 36 pièces.')).toHaveLength(2);
    expect(gs[gs.length - 1]).toBe('Je sais travailler en autonomie.');
    // No title picked up stray quotes or blanks at its start.
    for (const m of builtInModels.values()) {
      for (const title of [...skillTitles(m), ...mainSkillTitles(m).flat()]) {
        expect(title).not.toMatch(/^\s|"/);
      }
    }
  });

  it('have main skills without skills in the full models ("Nager")', () => {
    const physical = model('Petite section').skills[1].skills;
    expect(physical.find((s) => s.title === 'Nager')?.skills).toEqual([]);
  });
});
