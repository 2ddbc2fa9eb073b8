// The result record of one pupil's skill as the result card holds and writes it. Its
// members come in the stored order (valid first), and every member has its type whatever
// the stored text held, so the written JSON always reads `"valid":true` or `"valid":false`.
export interface ResultRecord {
  valid: boolean;
  obtainingMonth: string;
  comment: string;
  skillId: string;
  picture: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function resultRecord(from: {
  valid?: unknown;
  obtainingMonth?: unknown;
  comment?: unknown;
  skillId?: unknown;
  picture?: unknown;
}): ResultRecord {
  return {
    valid: from.valid === true,
    obtainingMonth: text(from.obtainingMonth),
    comment: text(from.comment),
    skillId: text(from.skillId),
    picture: text(from.picture),
  };
}
