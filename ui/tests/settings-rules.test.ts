import { createHash } from 'node:crypto';
import { describe, expect, test } from 'vitest';
import { saveSettingsCopy, type PasswordFields } from '../main/settings/save-settings-copy';
import { sameFolder } from '../main/settings/same-folder';
import { downloadPath, publishedVersion, rewriteChangelog, siteAddress } from '../main/updates/version-check';
import type { Settings } from '../shared/settings';

// The host's digest form: SHA-256 of the UTF-8 bytes, upper-case hexadecimal.
const sha256 = async (text: string) => createHash('sha256').update(text, 'utf8').digest('hex').toUpperCase();

describe('saving the working copy', () => {
  const stored = createHash('sha256').update('ancien', 'utf8').digest('hex').toUpperCase();
  const fields = (old: string, next: string, confirm: string): PasswordFields => ({ old, next, confirm });

  test.each<[string, Settings, PasswordFields, string, string | undefined]>([
    ['differing new fields save nothing', { password: '' }, fields('', 'a', 'b'), 'mismatch', undefined],
    ['a first password needs no old one', { password: '' }, fields('', 'été', 'été'), 'saved', 'été'],
    ['a record without the field counts as no password', {}, fields('n/a', 'été', 'été'), 'saved', 'été'],
    ['a wrong old password saves nothing', { password: stored }, fields('Ancien', 'x', 'x'), 'wrong-old', undefined],
    ['the right old password lets the new one in', { password: stored }, fields('ancien', 'x', 'x'), 'saved', 'x'],
    ['empty new fields keep the password whatever the old field holds', { password: stored }, fields('faux', '', ''), 'saved', 'ancien'],
  ])('%s', async (_case, working, given, outcome, password) => {
    const committed: Settings[] = [];
    const record = { schoolName: 'École des Lilas', ...working };
    expect(await saveSettingsCopy(record, given, sha256, (saved) => committed.push(saved))).toBe(outcome);
    if (password === undefined) {
      expect(committed).toEqual([]);
    } else {
      expect(committed).toEqual([{ ...record, password: await sha256(password) }]);
      expect(committed[0]).not.toBe(record);
    }
  });
});

describe('the version check', () => {
  test.each([
    ['v1.3.0\n', '1.3.0'],
    ['Version 1.2.2\r\n', '1.2.2'],
    ['  2.0 ', '2.0'],
    ['<html>404</html>', null],
    ['<!DOCTYPE html><html><head><title>Pivoine 2025</title></head><body>Maintenance</body></html>', null],
    ['1.3.0-beta', null],
    ['1..3', null],
    ['.', null],
    ['', null],
  ])('the published text %j reads %j', (text, version) => {
    expect(publishedVersion(text)).toBe(version);
  });

  test('the change list: "## x" lines read "x :", "* x" lines read "- x", the rest stays', () => {
    const sample = '## 1.3.0\r\n* Impression en couleur\n* Correction\nTexte libre\n\n## 1.2.2\n* Première version';
    expect(rewriteChangelog(sample)).toBe(
      '1.3.0 :\r\n- Impression en couleur\n- Correction\nTexte libre\n\n1.2.2 :\n- Première version',
    );
  });

  test.each([
    ['linux', '/downloads/pivoine_1.3.0_amd64.deb'],
    ['darwin', '/downloads/Pivoine_1.3.0_x64.dmg'],
    ['win32', '/downloads/Pivoine_1.3.0_x64_fr-FR.msi'],
  ])('the installer for %s', (system, expected) => {
    expect(downloadPath(system, '1.3.0')).toBe(expected);
    expect(siteAddress('https://site.example/', downloadPath(system, '1.3.0'))).toBe(`https://site.example${expected}`);
  });
});

test.each([
  ['/home/a/data', '/home/a/data/', true],
  ['/home/a/data//', '/home/a/data', true],
  ['/', '/', true],
  ['/home/a/data', '/home/a/Data', false],
  ['/home/a/data2', '/home/a/data/', false],
])('%s and %s name the same folder: %s', (a, b, same) => {
  expect(sameFolder(a, b)).toBe(same);
});
