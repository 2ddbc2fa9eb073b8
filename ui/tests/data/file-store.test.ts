// Paths inside the data folder (no host needed: these are computed in the page).
import { afterEach, describe, expect, it } from 'vitest';
import { FileStore, pathSeparator } from '../../shared/file-store';

afterEach(() => {
  FileStore.dataPath = '';
});

describe('FileStore paths', () => {
  it('ends the data folder with one separator and builds file paths under it', () => {
    expect(pathSeparator()).toBe('/');
    FileStore.setDataPath('/home/anne/Pivoine');
    expect(FileStore.dataPath).toBe('/home/anne/Pivoine/');
    FileStore.setDataPath('/home/anne/Pivoine/');
    expect(FileStore.dataPath).toBe('/home/anne/Pivoine/');
    expect(FileStore.getFilePath('settings.json')).toBe('/home/anne/Pivoine/settings.json');
    expect(FileStore.getFilePath('a.png', 'pictures')).toBe('/home/anne/Pivoine/pictures/a.png');
  });
});
