// Turns the text of the pupil-list dialog into the names to create: one pupil per line,
// named exactly as the line is written.

/**
 * The names of a pasted or typed list. Lines end at a line feed, a carriage return and line
 * feed, or a lone carriage return, and the break characters never reach a name. Only empty
 * lines are skipped: a line of blanks is a name like any other, kept as typed.
 */
export function namesFromList(text: string): string[] {
  return text.split(/\r\n|\n|\r/).filter((line) => line !== '');
}
