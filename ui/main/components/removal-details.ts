// What the deletion of a classroom or of a pupil touches, said before the teacher confirms:
// one school year of the children, never their other years, except those that came with a
// notebook file for a child who goes on to no later year (they have no one left to belong to).

const received = (count: number): string => (count === 1 ? "l'année reçue" : `les ${count} années reçues`);

export function classroomRemovalDetail(importedYears: number): string {
  const kept =
    importedYears === 0
      ? "Les autres années scolaires des enfants restent, celles d'avant comme celles d'après."
      : `Les autres années scolaires des enfants restent, sauf ${received(importedYears)} avec le carnet d'un enfant inscrit dans aucune année suivante, qui ${importedYears === 1 ? 'part' : 'partent'} avec lui.`;
  return `Ses élèves y sont supprimés avec leurs résultats, bilans et synthèses de cette année. ${kept}`;
}

export function pupilRemovalDetail(importedYears: number): string {
  const kept =
    importedYears === 0
      ? 'Ses autres années scolaires restent.'
      : `Ses années dans vos autres classes restent ; ${received(importedYears)} avec son carnet ${importedYears === 1 ? 'part' : 'partent'} avec lui.`;
  return `Seule son année dans cette classe est supprimée, avec ses résultats, son bilan et sa synthèse. ${kept}`;
}
