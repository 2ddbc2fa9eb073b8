// What the teacher reads once a new school year is written: where the pupils went, what became
// of the former classroom and where to find it, and that the pupils left unticked stayed there.

export interface NewYearDone {
  going: number;
  /** Pupils of the former classroom who were not carried over (unticked, or already gone). */
  staying: number;
  destination: string;
  from: string;
  archived: boolean;
}

const pupils = (count: number, word: string): string => `${count} élève${count > 1 ? 's' : ''} ${word}${count > 1 ? 's' : ''}`;

export function newYearDoneText({ going, staying, destination, from, archived }: NewYearDone): string {
  const sentences = [`${pupils(going, 'inscrit')} en ${destination}.`];
  sentences.push(
    archived
      ? `L'ancienne classe « ${from} » est archivée : elle reste consultable dans Paramètres, onglet « Archives ».`
      : `L'ancienne classe « ${from} » reste dans vos classes.`,
  );
  if (staying > 0) sentences.push(`${staying > 1 ? `Les ${pupils(staying, 'non coché')} y restent` : `L'élève non coché y reste`}.`);
  return sentences.join(' ');
}
