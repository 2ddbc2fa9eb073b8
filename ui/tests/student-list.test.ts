import { describe, expect, test } from 'vitest';
import { namesFromList } from '../main/pupils/student-list';

describe('names of a pupil list', () => {
  test.each([
    ['four lines with an empty one and a repeated name', 'Léa\n\nNoé\nLéa', ['Léa', 'Noé', 'Léa']],
    ['Windows line breaks and a lone carriage return', 'Léa\r\nNoé\rZoé\r\n', ['Léa', 'Noé', 'Zoé']],
    ['blanks around a name are kept', ' Léa \nNoé', [' Léa ', 'Noé']],
    ['only empty lines', '\n\n\r\n', []],
    ['a single name', 'Léa', ['Léa']],
  ])('%s', (_name, text, names) => {
    expect(namesFromList(text)).toEqual(names);
  });
});
