// Types of notebook-fixture.mjs for the page-side end-to-end tests.
export interface FixtureSkill { id: string; title: string }
export interface FixtureMainSkill { id: string; title: string; skills: FixtureSkill[] }
export interface FixtureDomain { id: string; title: string; color: string; icon: string; skills: FixtureMainSkill[] }
export interface FixtureResult { valid: boolean; obtainingMonth: string; comment?: string; picture?: string }
export type FixtureResults = Record<string, FixtureResult>;
export interface FixtureClassroom { id: string; name: string; startYear: number }
export interface FixturePupil { id: string; name: string; evaluation?: string }
export type BatchItem = [string, unknown[]];

export const photographs: string[];
export const months: string[];
export function smallTree(): FixtureDomain[];
export function skillsOf(tree: FixtureDomain[]): FixtureSkill[];
export function smallResults(): FixtureResults;
export function grandeSectionTree(skillCount: number): FixtureDomain[];
export function fullYearResults(tree: FixtureDomain[], pictureCount: number): FixtureResults;
export function placePictures(dataFolder: string, results: FixtureResults, copy?: (source: string, target: string) => void): FixtureResults;
export function classroomBatch(classroom: FixtureClassroom, tree: FixtureDomain[]): BatchItem[];
export function pupilBatch(classroom: FixtureClassroom, pupil: FixturePupil, tree: FixtureDomain[], results: FixtureResults): BatchItem[];
export function earlierYearBatch(pupil: FixturePupil, previous: FixturePupil, earlierClassroom: FixtureClassroom): BatchItem[];
