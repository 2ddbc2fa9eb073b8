// Turns the text of the pupil-list dialog into the names to create: one pupil per line,
// named exactly as the line is written.

/**
 * The names of a pasted or typed list. Lines end at a line feed, a carriage return and line
 * feed, or a lone carriage return, and the break characters never reach a name. A line that
 * holds nothing but blanks counts as empty: pasted lists often end with such lines, and a
 * pupil with an invisible name could not be told apart in the side menu.
 */
export function namesFromList(text: string): string[] {
  return text.split(/\r\n|\n|\r/).filter((line) => line.trim() !== '');
}
